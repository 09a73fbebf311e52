// The "get lob" exchange: the contents behind a LOB descriptor.
#ifndef ZQC_LOB_FETCH_H
#define ZQC_LOB_FETCH_H

#include "records/conn_attrs.h"
#include "records/lob_buffer.h"

// The exchange for lob->descriptor on conn, under conn_lock; appends the
// contents to lob. 0; -1 the server refused (its text in the connection and
// the buffer); -3 a descriptor too short or a command text too long
// (nothing sent); -4 network failure or a reply out of shape (stream marked
// broken); -5 no memory. The value conversion calls it: the one call from
// the values floor up into the commands.
int ZQGetCLobDesc(Conn_Attrs* conn, ZelqaLob_* lob);

#endif
