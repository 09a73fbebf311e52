// The readers and results that point at a connection. Each such record
// carries a link; the close walks the connection's links and clears the
// records' pointers, so that a record released or read after its
// connection has gone never reaches the freed connection.
#ifndef ZQC_CONN_DEPENDENTS_H
#define ZQC_CONN_DEPENDENTS_H

#include "records/conn_attrs.h"

struct Owner_Link {
    Owner_Link* prev;
    Owner_Link* next;
    Conn_Attrs* conn;         // the connection whose list holds the link
    Conn_Attrs** owner;       // the record's pointer to it, cleared by the close
    // The closed connection fetched LOB values by descriptor: they can no
    // longer be read.
    unsigned char lost_lob_fetch;
    // The record reads a server cursor, which lives only as long as the
    // connection's server session.
    unsigned char server_cursor;
};

// Points *owner at conn and links the record to conn's list (a NULL conn
// only unlinks it).
void dependent_attach(Conn_Attrs* conn, Owner_Link* link, Conn_Attrs** owner);
// Unlinks the record, when linked, and empties its pointer.
void dependent_detach(Owner_Link* link);
// The close: every linked record loses its pointer to conn.
void conn_detach_dependents(Conn_Attrs* conn);
// A new server session (the reconnect): the records that read a server
// cursor of the old one lose their pointer to conn.
void conn_detach_server_cursors(Conn_Attrs* conn);

#endif
