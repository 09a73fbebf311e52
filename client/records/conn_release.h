// Release of the result description of a connection's last PREPARE: by the
// close, the reset and a new PREPARE. (The bound parameter set goes through
// params_drop_bound of its own family.)
#ifndef ZQC_CONN_RELEASE_H
#define ZQC_CONN_RELEASE_H

#include "records/conn_attrs.h"

// Releases prepared_desc; clears the field.
void conn_release_prepared_desc(Conn_Attrs* conn);

// The reset of a connection (ZQC_Reset): its bound set dropped and its
// prepared result description released.
void conn_reset(Conn_Attrs* conn);

#endif
