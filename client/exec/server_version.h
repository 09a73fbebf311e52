// The server's version: one "show version" exchange and its one-value reply.
#ifndef ZQC_SERVER_VERSION_H
#define ZQC_SERVER_VERSION_H

#include <string>

#include "records/conn_attrs.h"

// Sends the query and reads the reply (the caller holds conn_lock): the
// first column of the first row of its result set goes into *text (empty
// when no value came). The reply's status: 0 after a result set or a bare
// 'K', 1 after a warning, message or row id, 2 'U', 3 'D', -1 a server
// error (its text stored and printed), -4 network failure or a reply that
// broke the protocol (the stream is then refused until a reconnect), -5.
int server_version_query(Conn_Attrs* conn, std::string* text);

#endif
