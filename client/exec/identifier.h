// Names that go into command texts as they are: statement and cursor names.
#ifndef ZQC_IDENTIFIER_H
#define ZQC_IDENTIFIER_H

#include <stddef.h>

#include "records/conn_attrs.h"

// name is 1 to max_len letters, digits or '_'.
bool identifier_valid(const char* name, size_t max_len);

// 0 when name is such an identifier; otherwise -3 with the refusal text
// in the connection (what: "statement" or "cursor").
int identifier_check(Conn_Attrs* conn, const char* name, size_t max_len, const char* what);

#endif
