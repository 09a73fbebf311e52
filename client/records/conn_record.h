// The connection record's life inside the library: making it, the TCP
// connect, the login and the reconnect.
#ifndef ZQC_CONN_RECORD_H
#define ZQC_CONN_RECORD_H

#include <string>

#include "records/conn_attrs.h"

// A zero-filled record with its defaults (kind 1, lock_timeout 300,
// version "301", verbose_mode 1, recv_timeout 1800, no socket) and its
// lock initialised and free. NULL when out of memory.
Conn_Attrs* zqc_new_conn_record();

// The connection's next statement number, for the names it makes.
uint32_t conn_take_stmt_number(Conn_Attrs* conn);

// Closes the record's socket, if any (an abortive close: SO_LINGER 0).
void zqc_close_socket(Conn_Attrs* conn);

// TCP connect to server_ip:port (dotted IPv4 only). Closes an old socket
// first and starts a fresh byte stream.
bool Build_connect(Conn_Attrs* conn);

// Sends the login text and reads the answer. On failure the socket is
// closed and Error_Text holds the login's own text.
bool Login_database(Conn_Attrs* conn);
// Same; detail receives what the caller's text should carry along (the
// server's refusal text, or why the login was refused before sending).
bool Login_database_detail(Conn_Attrs* conn, std::string* detail);

// Connect and log in again on a live record: 1, -8, -9.
int Conn_reconnect(Conn_Attrs* conn);

#endif
