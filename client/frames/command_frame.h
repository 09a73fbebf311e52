// Command frames to the server and the handling of reply messages that the
// reply readers share.
#ifndef ZQC_COMMAND_FRAME_H
#define ZQC_COMMAND_FRAME_H

#include <stdint.h>

#include "records/conn_attrs.h"

enum {
    FRAME_KIND = '?',
    FRAME_CONTINUE = '.'
};

extern "C" {
// A frame with count word 0, flushed. Always 0: a failed send shows as a
// failed read of the reply.
int sendCommand0(Conn_Attrs* conn, const char* text);
// A frame with count word n, not flushed: the parameter or batch block that
// follows shares the send buffer and the caller flushes.
int sendCommand_n(Conn_Attrs* conn, const char* text, int32_t n);
}

// The continuation request of the 200-row readers, flushed.
int sendContinuation(Conn_Attrs* conn);

// Running status of one reply. The last message that sets a status wins,
// except that once a server error was read no later warning, message or
// count turns the reply back into success.
struct Reply_Status {
    int status;
    bool failed;
};

inline void reply_status_set(Reply_Status* st, int status) {
    if (st->failed && status >= 0) return;
    st->status = status;
    if (status < 0) st->failed = true;
}

// A reply that cannot be followed any further: the stream is marked
// broken. Returns status.
inline int reply_broken(Conn_Attrs* conn, int status) {
    conn->stream_broken = 1;
    return status;
}

// Reads a message kind byte.
bool reply_read_kind(Conn_Attrs* conn, char* kind);

// The byte after a counted message or a result block: 1 when it was 'K'
// (the reply ended), 0 when it was put back for the next read, -4 (the
// stream is then marked broken).
int reply_after_block(Conn_Attrs* conn);

// 'E'/'F'/'W'/'M' for the readers of replies without result sets: the text
// replaces Error_Text; an error makes the status -1, a warning or message is
// printed and makes it 1. 0, or the failure of reading the text (-4, -5),
// which marks the stream broken.
int reply_read_text(Conn_Attrs* conn, char kind, Reply_Status* st);

// Reads and drops count bytes without sizing anything by count.
bool reply_skip(Conn_Attrs* conn, int64_t count);

// 'I' after its kind byte: the row id is read whole; with keep its first
// 31 characters replace last_insert_id. 0; -1 a length no id can have
// (nothing more read); -4 the read failed.
int reply_read_insert_id(Conn_Attrs* conn, bool keep);

// What a reader prints and stores when the body of a 'D'/'U' count or an
// 'I' row id cannot be read, besides marking the stream broken.
struct Reply_Lost_Note {
    const char* printed;
    const char* text;
};

// 'D'/'U' after its kind byte: the count into *count, then the byte after
// the block: 1 the reply ended, 0 more follows, -4 a read failed (the
// stream is marked broken; a failed count read first prints and stores
// the note, when there is one).
int reply_read_count_block(Conn_Attrs* conn, int32_t* count, const Reply_Lost_Note* note);

// 'I' after its kind byte (the row id, kept with keep), then the byte
// after the block: 1 or 0 as above; -4 for a length no id can have (a
// protocol fault) or a failed read (the stream is marked broken, after the
// note for a failed read of the id).
int reply_read_insert_block(Conn_Attrs* conn, bool keep, const Reply_Lost_Note* note);

// The running tally of a reply to a statement: its status and the number
// of row ids read.
struct Reply_Tally {
    Reply_Status st;
    int inserts;
};

// 'D'/'U' (the count becomes the status) or 'I' (the row id is kept and
// counted) after its kind byte, in the reply to a statement. 1 the reply
// ended there and *end holds what the reader returns: the status, or after
// a row id the number of ids when nothing failed; 0 more follows; -4 as for
// the blocks above.
int reply_read_tally(Conn_Attrs* conn, char kind, Reply_Tally* t, const Reply_Lost_Note* note,
                     int* end);

// The text for OUT or return values that came where no set was bound.
extern const char kReplyOutputNeedsParams[];

// 'O' or 'P' after its kind byte, for a reader that has no set to write it
// into: the value is read and dropped, the text above is stored and the
// status becomes -56. 0, or -4 (the stream is then marked broken).
int reply_drop_output(Conn_Attrs* conn, char kind, Reply_Status* st);

// Short replies (OPEN, CLOSE): 'K', possibly after texts. 'W'/'M' replace
// Error_Text; any other kind is an error whose text is handed to the caller
// in *error (owned, NULL when none). 0 'K' without error, -1 an error came,
// -4 the reply could not be read.
int reply_read_ack(Conn_Attrs* conn, char** error);

// The reply broke the protocol: the stream is marked broken, buffered bytes
// are dropped and the socket is shut, so that every later exchange fails at
// once instead of parsing leftovers. Returns -4.
int reply_protocol_fault(Conn_Attrs* conn);

// 0 when the connection's stream can carry an exchange; -4 with a text when
// an earlier reply left it out of step.
int zqc_stream_usable(Conn_Attrs* conn);

// A statement with the connection's bound set, under the caller's lock:
// what zqc_send_with_bound_params returns, or -4 with the text above when
// the stream is out of step (nothing sent, the set consumed).
int zqc_send_statement(Conn_Attrs* conn, const char* text);

#endif
