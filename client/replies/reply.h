// The reply layer: one loop reads every reply of the protocol. A reply is a
// run of messages, each opened by a kind byte, ending with 'K'. What a
// reader does with each kind is declared in its Reply_Rules (reply_rules.h);
// what only that reader does (its result blocks, its OUT values, ...) it
// hands in as Reply_Handlers.
#ifndef ZQC_REPLY_H
#define ZQC_REPLY_H

#include <stdint.h>

#include "records/conn_attrs.h"
#include "records/result.h"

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

// How a server text is printed.
enum Text_Print {
    PRINT_NONE,
    // "Server Error %s \n", "Server Warning %s \n", "Server Message %s \n"
    PRINT_SERVER_LINE,
    // "[EC031]..." and "[WC032]..." when verbose_mode asks, "[MC033]..." always
    PRINT_RECV_LINE
};

// What a warning or message does to the status.
enum Notice_Status {
    NOTICE_KEEPS_STATUS,
    NOTICE_STATUS_ONE,
    NOTICE_STATUS_ZERO
};

// Where the text of a server error goes.
enum Error_Text_Goes {
    ERROR_TEXT_TO_CONNECTION,
    ERROR_TEXT_TO_CALLER,       // kept in the reply for the caller; the connection's stays
    ERROR_TEXT_TO_BOTH          // the connection's, and a copy for the caller
};

// A kind byte the reader does not handle.
enum Unknown_Kind {
    UNKNOWN_BREAKS_PROTOCOL,    // the stream is refused from then on (-4)
    UNKNOWN_MARKS_BROKEN        // the stream is marked broken (-4), the socket left open
};

// What 'D' and 'U' do.
enum Count_Rule {
    COUNT_NOT_ACCEPTED,
    COUNT_IS_STATUS,            // the count becomes the status
    COUNT_KIND_IS_STATUS,       // 3 for 'D', 2 for 'U'
    COUNT_MAKES_RESULT,         // a Result of the count joins the reply's chain
    COUNT_DROPPED
};

// What 'I' does.
enum Insert_Rule {
    INSERT_NOT_ACCEPTED,
    INSERT_COUNTED,             // kept as last_insert_id; 'K' right after gives the number of ids
    INSERT_IS_ONE,              // dropped; 'K' right after gives 1
    INSERT_MAKES_RESULT,        // kept, and a Result of the id joins the reply's chain
    INSERT_DROPPED
};

struct Reply_Rules {
    const char* net_error_name;     // "Net Error %s \n" when a kind byte is lost; NULL: silent
    const char* kinds;              // kinds handled besides 'K', texts, counts and ids
    Text_Print error_print;         // 'E', 'F'
    Text_Print notice_print;        // 'W', 'M'
    Notice_Status notice_status;
    Error_Text_Goes error_text;
    Unknown_Kind unknown;
    Count_Rule counts;
    Insert_Rule inserts;
    bool notes_lost_counts;         // a count or id cut short is printed and stored (EC004)
};

// One reply being read.
struct Reply {
    Conn_Attrs* conn;
    const Reply_Rules* rules;
    Reply_Status st;
    int inserts;                    // ids read (INSERT_COUNTED)
    Result* first;                  // the results the reply made, in order
    Result* last;
    char* error_text;               // ERROR_TEXT_TO_CALLER / _BOTH: the last error's text
    bool ended;                     // the reply was read to its end
    int end_status;                 // set by a handler that ends the reply
    int kinds_read;
    void* reader;                   // the reader's own state
};

enum { REPLY_GOES_ON = 0, REPLY_ENDED = 1 };

// A reader's own work. Each handler runs after its kind byte and answers
// REPLY_GOES_ON, REPLY_ENDED (with end_status set), or a fatal -4 / -5 with
// the stream marked.
struct Reply_Handlers {
    int (*block)(Reply* rp);                // 'A'
    int (*output)(Reply* rp, char kind);    // 'O', 'P'; NULL: read and dropped, -56
    int (*described)(Reply* rp);            // '$'
    int (*end)(Reply* rp);                  // 'K' as a kind byte; NULL: the running status
};

void reply_init(Reply* rp, Conn_Attrs* conn, const Reply_Rules& rules, void* reader = nullptr);
// Reads the reply: its status. rp->ended tells a reply read to its end
// from one abandoned midway (the stream then marked broken).
int reply_read(Reply* rp, const Reply_Handlers& h);
// Frees what the reply still holds (the chain and a kept error text).
void reply_release(Reply* rp);
// Appends r to the reply's chain.
void reply_chain(Reply* rp, Result* r);

// The statuses of an exchange that ended part-way: the connection lost, or
// no memory to read on (the rest of the reply is then unread).
inline bool exchange_lost(int status) { return status == ZQC_NET_ERR || status == ZQC_NO_MEMORY; }

// A reply that cannot be followed any further: the stream is marked
// broken. Returns status.
inline int reply_broken(Conn_Attrs* conn, int status) {
    conn->stream_broken = 1;
    return status;
}

// The reply broke the protocol: the stream is refused (rh_refuse_stream)
// and the connection gets the text that says so. Returns -4.
int reply_protocol_fault(Conn_Attrs* conn);

// The lines a result-set reply prints for a server text (PRINT_RECV_LINE):
// kind 'E'/'F' when verbose_mode & 3, 'W' when verbose_mode & 5, 'M'
// always. The text is only ever an argument, never the format.
void reply_print_recv_text(const Conn_Attrs* conn, char kind, const char* text);

// The byte after a counted message or a result block: 1 when it was 'K'
// (the reply ended), 0 when it was put back for the next read, -4 (the
// stream is then marked broken).
int reply_after_block(Conn_Attrs* conn);
// The same for a handler: REPLY_ENDED with end_status = end when it was
// 'K', REPLY_GOES_ON, or -4.
int reply_end_after_block(Reply* rp, int end);

#endif
