// The SELECT reader over a server cursor (Handle_Kind 6): the rows of a
// SELECT, one batch of 20000 at a time.
#ifndef ZQC_CURSOR_READER_H
#define ZQC_CURSOR_READER_H

#include <stdint.h>

#include "records/conn_attrs.h"
#include "records/conn_dependents.h"
#include "records/result.h"

enum { CURSOR_NAME_MAX = 63 };

struct Cursor_Reader {
    int32_t Handle_Kind;              // ZQC_HK_CURSOR_READER
    unsigned char open_on_server;     // CLOSE it when the reader is released
    Result* batch;                    // current batch, owned
    char cursor_name[CURSOR_NAME_MAX + 1];  // empty once closed
    unsigned char more_rows;          // the last FETCH was full
    Conn_Attrs* owner;                // set while the cursor is open
    char* Error_Text;                 // the text of a failed CLOSE
    Owner_Link owner_link;            // ties owner to the connection's close
};

// Releases a reader's memory (its batch chain, its text, the record)
// without talking to the server.
void reader_free(Cursor_Reader* rd);

#endif
