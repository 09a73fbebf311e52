// Error texts stored in records.
#ifndef ZQC_ERROR_TEXT_H
#define ZQC_ERROR_TEXT_H

#include "conn_attrs.h"

// Replaces the connection's Error_Text with a copy of text (NULL clears it).
void set_conn_error(Conn_Attrs* conn, const char* text);
// Same, taking ownership of a malloc'ed text.
void set_conn_error_owned(Conn_Attrs* conn, char* text);

// The lines a result-set reader prints for a server text in its reply:
// kind 'E'/'F' when verbose_mode & 3, 'W' when verbose_mode & 5, 'M'
// always. The text is only ever an argument, never the format.
void zqc_print_recv_text(const Conn_Attrs* conn, char kind, const char* text);

#endif
