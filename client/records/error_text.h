// Error texts stored in records.
#ifndef ZQC_ERROR_TEXT_H
#define ZQC_ERROR_TEXT_H

#include <string>

#include "records/conn_attrs.h"

// Replaces the connection's Error_Text with a copy of text (NULL clears it).
void conn_set_error(Conn_Attrs* conn, const char* text);
// Same, taking ownership of a malloc'ed text.
void conn_set_error_owned(Conn_Attrs* conn, char* text);

// Copies the connection's text under its lock (a request on another
// thread replaces it under the same lock); false when there is none.
bool conn_copy_error(Conn_Attrs* conn, std::string* out);

#endif
