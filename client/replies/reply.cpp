// The one reply loop and the handling that every reply shares: texts,
// counts, row ids, the end mark and the kinds no reader knows.
#include "replies/reply.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/error_codes.h"
#include "base/message_kind.h"
#include "base/out_sink.h"
#include "frames/command_frame.h"
#include "records/error_text.h"
#include "replies/messages.h"
#include "wire/transport.h"

namespace {

// Errors follow error_print and all other texts notice_print, so a reader can silence one and keep
// the other.
void print_text(const Reply_Rules& rules, const Conn_Attrs* conn, char kind, const char* text) {
    const bool error = is_error_kind(kind);
    switch (error ? rules.error_print : rules.notice_print) {
    case PRINT_NONE:
        return;
    case PRINT_SERVER_LINE:
        out_print(error ? "Server Error %s \n"
                  : kind == MSG_WARNING ? "Server Warning %s \n" : "Server Message %s \n", text);
        return;
    case PRINT_RECV_LINE:
        reply_print_recv_text(conn, kind, text);
        return;
    }
}

// 'E', 'F', 'W', 'M' after its kind byte.
int take_text(Reply* rp, char kind) {
    const Reply_Rules& rules = *rp->rules;
    char* text = nullptr;
    const int r = read_text_message(rp->conn, &text);
    // No text is owned yet at this point, so there is nothing to free.
    if (r != 0) return reply_broken(rp->conn, r);
    print_text(rules, rp->conn, kind, text);
    if (!is_error_kind(kind)) {
        // Under any other notice_status the text is stored but the reply's status stays as it was.
        if (rules.notice_status == NOTICE_STATUS_ONE) reply_status_set(&rp->st, 1);
        else if (rules.notice_status == NOTICE_STATUS_ZERO) reply_status_set(&rp->st, 0);
        conn_set_error_owned(rp->conn, text);
        return REPLY_GOES_ON;
    }
    reply_status_set(&rp->st, ZQC_ERR);
    switch (rules.error_text) {
    case ERROR_TEXT_TO_CONNECTION:
        conn_set_error_owned(rp->conn, text);
        break;
    case ERROR_TEXT_TO_CALLER:
        // A reply may carry several error texts. The earlier one is freed, so the caller receives
        // the last.
        free(rp->error_text);
        rp->error_text = text;
        break;
    case ERROR_TEXT_TO_BOTH:
        free(rp->error_text);
        // The copy is made first, because the connection takes over text itself on the next line.
        rp->error_text = strdup(text);
        conn_set_error_owned(rp->conn, text);
        break;
    }
    return REPLY_GOES_ON;
}

// A count or an id whose bytes did not all come.
int lost(Reply* rp, Error_Code note) {
    // The note is printed and stored only under rules that ask for it. The stream is marked broken
    // either way, since part of the message is missing.
    if (rp->rules->notes_lost_counts) {
        out_line(note == EC_UPDATE_LOST ? "Update Prop NetError  " : "Insert Prop NetError  ");
        conn_set_error(rp->conn, error_text(note));
    }
    return reply_broken(rp->conn, ZQC_NET_ERR);
}

int take_count(Reply* rp, char kind) {
    int32_t count;
    if (!read_count_message(rp->conn, &count)) return lost(rp, EC_UPDATE_LOST);
    // Rows changed cannot be fewer than none: the stream is out of step.
    if (count < 0) return reply_protocol_fault(rp->conn);
    // A count of 5 from 'U' becomes status 5, status 2, or a chained result with affected 5,
    // depending on the rule. Under any other rule it is read and dropped.
    switch (rp->rules->counts) {
    case COUNT_IS_STATUS:
        reply_status_set(&rp->st, count);
        break;
    case COUNT_KIND_IS_STATUS:
        reply_status_set(&rp->st, kind == MSG_DELETE_COUNT ? 3 : 2);
        break;
    case COUNT_MAKES_RESULT: {
        Result* r = new_Result(kind == MSG_DELETE_COUNT ? ZQC_RK_DELETE_COUNT : ZQC_RK_UPDATE_COUNT,
                               nullptr);
        if (!r) return reply_broken(rp->conn, ZQC_NO_MEMORY);
        r->affected = count;
        reply_chain(rp, r);
        break;
    }
    default:
        break;
    }
    return reply_end_after_block(rp, rp->st.status);
}

int take_insert_id(Reply* rp) {
    const Insert_Rule rule = rp->rules->inserts;
    // Under the other rules the id is still read off the stream, but last_insert_id keeps its old
    // value.
    const bool keep = rule == INSERT_COUNTED || rule == INSERT_MAKES_RESULT;
    const int r = reply_read_insert_id(rp->conn, keep);
    // A refused length means the id's bytes are still unread, so nothing after it can be taken as
    // a message. A failed read is reported as a lost id instead.
    if (r == ZQC_ERR) return reply_protocol_fault(rp->conn);
    if (r != 0) return lost(rp, EC_INSERT_LOST);
    // end counts only if 'K' follows this message directly: three ids and then 'K' give 3 under
    // INSERT_COUNTED. If another message comes first, end is dropped and rp->st.status decides.
    int end = rp->st.status;
    switch (rule) {
    case INSERT_COUNTED:
        ++rp->inserts;
        if (!rp->st.failed) end = rp->inserts;
        break;
    case INSERT_IS_ONE:
        if (!rp->st.failed) end = 1;
        break;
    case INSERT_MAKES_RESULT: {
        Result* res = new_Result(ZQC_RK_INSERT_ID, nullptr);
        if (!res) return reply_broken(rp->conn, ZQC_NO_MEMORY);
        // The id comes from the connection, where the read above has just put it. This works only
        // because keep is true for this rule.
        memcpy(res->insert_id, rp->conn->last_insert_id, sizeof res->insert_id);
        // Chaining comes before the counting below, so rp->first exists even when this is the
        // reply's first result.
        reply_chain(rp, res);
        // The first result also counts the ids; a count the server already
        // put at the limit stays there.
        if (rp->first->affected < INT32_MAX) rp->first->affected += 1;
        break;
    }
    default:
        break;
    }
    return reply_end_after_block(rp, end);
}

// 'O' or 'P' where no set takes it: read, dropped, -56.
int drop_output(Reply* rp, char kind) {
    // The value is skipped by its size alone, whatever its type, and a NULL of size 0 skips
    // nothing. The reply then goes on, so later messages are still read up to 'K'.
    Out_Header h;
    int r = read_out_header(rp->conn, kind, &h);
    if (r != 0) return r;
    if (!reply_skip(rp->conn, h.size)) return reply_broken(rp->conn, ZQC_NET_ERR);
    conn_set_error(rp->conn, error_text(EC_OUTPUT_NEEDS_SET));
    reply_status_set(&rp->st, ZQC_OUTPUT_WITHOUT_SET);
    return REPLY_GOES_ON;
}

// Counts and row ids are decided by their own rules, without a look at the kinds string. The zero
// byte is refused by hand because strchr would find the terminator of rules.kinds and accept it.
bool handles(const Reply_Rules& rules, char kind) {
    switch (kind) {
    case MSG_DELETE_COUNT: case MSG_UPDATE_COUNT: return rules.counts != COUNT_NOT_ACCEPTED;
    case MSG_INSERT_ID: return rules.inserts != INSERT_NOT_ACCEPTED;
    case '\0': return false;
    default: return strchr(rules.kinds, kind) != nullptr;
    }
}

int take_message(Reply* rp, const Reply_Handlers& h, char kind) {
    // Texts are taken under every set of rules, so a server error is not mistaken for an unknown
    // kind.
    if (is_text_kind(kind)) return take_text(rp, kind);
    if (!handles(*rp->rules, kind)) {
        switch (rp->rules->unknown) {
        case UNKNOWN_MARKS_BROKEN: return reply_broken(rp->conn, ZQC_NET_ERR);
        case UNKNOWN_BREAKS_PROTOCOL: break;
        }
        return reply_protocol_fault(rp->conn);
    }
    switch (kind) {
    case MSG_DELETE_COUNT: case MSG_UPDATE_COUNT: return take_count(rp, kind);
    case MSG_INSERT_ID: return take_insert_id(rp);
    // block is called without a test for NULL, as is described below. Rules that list these kinds
    // must come with handlers that have them; only output has a fallback.
    case MSG_BLOCK_HEAD: return h.block(rp);
    case MSG_RETURN_VALUE: case MSG_OUT_VALUE:
        return h.output ? h.output(rp, kind) : drop_output(rp, kind);
    case MSG_PARAM_DESC: return h.described(rp);
    default: return reply_protocol_fault(rp->conn);
    }
}

}  // namespace

// verbose_mode is a set of bits: 1 prints errors and warnings, 2 errors only, 4 warnings only.
// Messages are printed whatever the mode.
void reply_print_recv_text(const Conn_Attrs* conn, char kind, const char* text) {
    if (text == nullptr) text = "";
    if (is_error_kind(kind)) {
        if (conn->verbose_mode & 3) out_print("[EC031]Error in recv result :%s \n", text);
    } else if (kind == MSG_WARNING) {
        if (conn->verbose_mode & 5) out_print("[WC032]Server Warning in recv result :%s \n", text);
    } else if (kind == MSG_MESSAGE) {
        out_print("[MC033]Server send message :%s \n", text);
    }
}

// Zeroing gives status 0, no results and no error text. Only the address of rules is kept, so they
// must outlive the Reply.
void reply_init(Reply* rp, Conn_Attrs* conn, const Reply_Rules& rules, void* reader) {
    memset(rp, 0, sizeof *rp);
    rp->conn = conn;
    rp->rules = &rules;
    rp->reader = reader;
}

int reply_read(Reply* rp, const Reply_Handlers& h) {
    for (;;) {
        char kind;
        if (!rh_recv_char(rp->conn, &kind)) {
            if (rp->rules->net_error_name) out_print("Net Error %s \n", rp->rules->net_error_name);
            // Whatever kept the byte away (the peer gone, a time-out), the
            // rest of the reply may still come: the stream is out of step.
            rp->conn->stream_broken = 1;
            return ZQC_NET_ERR;
        }
        // Counted before the kind is examined, so even an unknown kind shows that the server
        // answered.
        ++rp->kinds_read;
        if (kind == MSG_END) {
            rp->ended = true;
            // The end handler runs only for a 'K' read here. When a block or count consumed the
            // 'K' itself, the loop returns end_status below and h.end is not called.
            return h.end ? h.end(rp) : rp->st.status;
        }
        const int r = take_message(rp, h, kind);
        // A negative result leaves ended false, which is how a caller such as ack_reply_read knows
        // the reply was not read to its end.
        if (r < 0) return r;
        if (r == REPLY_ENDED) {
            rp->ended = true;
            return rp->end_status;
        }
    }
}

// Whoever wants to keep the results or the error text must take them out and clear the fields
// first, as ack_reply_read does with error_text.
void reply_release(Reply* rp) {
    free_result_chain(rp->first);
    rp->first = rp->last = nullptr;
    free(rp->error_text);
    rp->error_text = nullptr;
}

// Results keep the order in which their messages came. last points into the chain that first owns,
// so only first is freed.
void reply_chain(Reply* rp, Result* r) {
    if (rp->last) rp->last->next_result = r;
    else rp->first = r;
    rp->last = r;
}

int reply_protocol_fault(Conn_Attrs* conn) { return stream_refuse_out_of_step(conn); }

// end is stored only when 'K' came. Otherwise 0 lets the loop go on, and a negative code stops it.
int reply_end_after_block(Reply* rp, int end) {
    const int after = reply_after_block(rp->conn);
    if (after == 1) {
        rp->end_status = end;
        return REPLY_ENDED;
    }
    return after;
}

int reply_after_block(Conn_Attrs* conn) {
    char c;
    if (!rh_recv_char(conn, &c)) return reply_broken(conn, ZQC_NET_ERR);
    if (c == MSG_END) return 1;
    // The byte is the kind of the next message, so it goes back for the loop to read. A 'K' is
    // consumed instead, and the caller must not read on after a 1.
    rh_push_back(conn, (unsigned char)c);
    return 0;
}
