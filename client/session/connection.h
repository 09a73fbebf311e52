// A connection's life: the TCP connect, the login, the opens, the
// reconnect and the close.
#ifndef ZQC_CONNECTION_H
#define ZQC_CONNECTION_H

#include <string>

#include "records/conn_attrs.h"
#include "records/ips_attrs.h"

// Closes the record's socket, if any (an abortive close: SO_LINGER 0).
void conn_close_socket(Conn_Attrs* conn);

// TCP connect to server_ip:port (dotted IPv4 only). Closes an old socket
// first and starts a fresh byte stream.
bool Build_connect(Conn_Attrs* conn);

// Sends the login text and reads the answer. On failure the socket is
// closed and Error_Text holds the login's own text.
bool Login_database(Conn_Attrs* conn);
// Same; detail receives what the caller's text should carry along (the
// server's refusal text, or why the login was refused before sending).
bool Login_database_detail(Conn_Attrs* conn, std::string* detail);

// The single-address open of a new record stored in *handle first: 2, -8,
// -9 (the text in the record), -5 no record.
int conn_open(const char* conn_str, Conn_Attrs** handle);
// The address-list open (ZQC_OpenConn_Ips).
int conn_open_ips(const char* conn_str, int seed, Ips_Artrs** list, Conn_Attrs** handle);

// Connect and log in again on a live record, its lock held: 1, -8, -9.
int Conn_reconnect(Conn_Attrs* conn);

// Releases the record and all it owns; the default statement is
// deallocated first. The lock must be free.
void conn_close(Conn_Attrs* conn);

#endif
