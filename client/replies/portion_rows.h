// Rows of a result block in procedure and one-value replies: a first
// portion of 200 rows, then one continuation request for the rest.
#ifndef ZQC_PORTION_ROWS_H
#define ZQC_PORTION_ROWS_H

#include "records/result.h"

enum { PORTION_ROWS = 200 };

// Reads the rows of an 'A' block whose descriptions r already holds, and
// the byte after them. The server sends every row without waiting; the
// continuation is sent once, when 200 rows came and the reply goes on.
// *last_portion: rows of the last 200-row portion (0 to 200);
// *rows_failed: a row met the row limit or an error text came among them.
// 1 'K' ended the reply; 0 another message follows (put back); -4 or -5
// when the reply cannot be followed (the stream is then marked broken).
int read_portioned_rows(Conn_Attrs* conn, Result* r, int* last_portion, bool* rows_failed);

struct Reply;

// An 'A' block of a reply after its kind byte: a new result with the
// block's descriptions and its rows read as above; a failure among the rows
// fails the reply. 1 when 'K' closed it, and *closed owns the result; 0 the
// reply goes on (the result is dropped); -5 it could not be made, -4 the
// descriptions could not be read (a protocol fault) or as above.
int reply_portioned_block(Reply* rp, Result** closed, int* last_portion);

#endif
