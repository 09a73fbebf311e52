// Release of what a connection owns from other families: its bound
// parameter set and the result description of its last PREPARE. Called by
// the close; the owning families provide the bodies.
#ifndef ZQC_CONN_RELEASE_H
#define ZQC_CONN_RELEASE_H

#include "conn_attrs.h"

// Releases bound_params unless the caller made the set; clears the field.
void zqc_release_bound_params(Conn_Attrs* conn);
// Releases prepared_desc; clears the field.
void zqc_release_prepared_desc(Conn_Attrs* conn);

#endif
