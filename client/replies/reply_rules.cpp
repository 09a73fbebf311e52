#include "replies/reply_rules.h"

// Every reply ends with 'K' and reads 'E', 'F', 'W' and 'M'; the fields say
// what each does with them and with the kinds it takes besides.
//
// The cursor acknowledgement differs from kAckReply in three ways that are
// kept as they are for now: a kind byte lost to a time-out leaves the
// stream unmarked, an unknown kind is read as an error text, and warnings
// are not printed. The "get lob" reply marks the stream broken at an
// unknown kind without refusing it.

const Reply_Rules kNoQueryReply = {
    "recv_noQuery", LOST_KIND_MARKS_BROKEN, "AOP",
    PRINT_NONE, PRINT_SERVER_LINE, NOTICE_STATUS_ONE, ERROR_TEXT_TO_CONNECTION,
    UNKNOWN_BREAKS_PROTOCOL, COUNT_IS_STATUS, INSERT_COUNTED, true};

const Reply_Rules kProcedureReply = {
    "recv_noQuery_OP", LOST_KIND_MARKS_BROKEN, "AOP",
    PRINT_NONE, PRINT_SERVER_LINE, NOTICE_STATUS_ONE, ERROR_TEXT_TO_CONNECTION,
    UNKNOWN_BREAKS_PROTOCOL, COUNT_IS_STATUS, INSERT_COUNTED, false};

const Reply_Rules kOneValueReply = {
    nullptr, LOST_KIND_MARKS_BROKEN, "AP",
    PRINT_SERVER_LINE, PRINT_SERVER_LINE, NOTICE_STATUS_ONE, ERROR_TEXT_TO_CONNECTION,
    UNKNOWN_BREAKS_PROTOCOL, COUNT_KIND_IS_STATUS, INSERT_IS_ONE, false};

const Reply_Rules kResultSetReply = {
    nullptr, LOST_KIND_MARKS_BROKEN, "A",
    PRINT_RECV_LINE, PRINT_RECV_LINE, NOTICE_STATUS_ZERO, ERROR_TEXT_TO_CONNECTION,
    UNKNOWN_BREAKS_PROTOCOL, COUNT_MAKES_RESULT, INSERT_MAKES_RESULT, false};

const Reply_Rules kFetchReply = {
    nullptr, LOST_KIND_MARKS_BROKEN, "A",
    PRINT_RECV_LINE, PRINT_RECV_LINE, NOTICE_STATUS_ZERO, ERROR_TEXT_TO_CONNECTION,
    UNKNOWN_BREAKS_PROTOCOL, COUNT_DROPPED, INSERT_DROPPED, false};

const Reply_Rules kPrepareReply = {
    nullptr, LOST_KIND_MARKS_BROKEN, "$A",
    PRINT_NONE, PRINT_SERVER_LINE, NOTICE_KEEPS_STATUS, ERROR_TEXT_TO_CONNECTION,
    UNKNOWN_BREAKS_PROTOCOL, COUNT_NOT_ACCEPTED, INSERT_NOT_ACCEPTED, false};

const Reply_Rules kAckReply = {
    nullptr, LOST_KIND_MARKS_BROKEN, "",
    PRINT_NONE, PRINT_SERVER_LINE, NOTICE_KEEPS_STATUS, ERROR_TEXT_TO_CONNECTION,
    UNKNOWN_BREAKS_PROTOCOL, COUNT_NOT_ACCEPTED, INSERT_NOT_ACCEPTED, false};

const Reply_Rules kCursorAckReply = {
    nullptr, LOST_KIND_LEAVES_STREAM, "",
    PRINT_NONE, PRINT_NONE, NOTICE_KEEPS_STATUS, ERROR_TEXT_TO_CALLER,
    UNKNOWN_IS_AN_ERROR_TEXT, COUNT_NOT_ACCEPTED, INSERT_NOT_ACCEPTED, false};

const Reply_Rules kLobReply = {
    nullptr, LOST_KIND_MARKS_BROKEN, "A",
    PRINT_NONE, PRINT_SERVER_LINE, NOTICE_KEEPS_STATUS, ERROR_TEXT_TO_BOTH,
    UNKNOWN_MARKS_BROKEN, COUNT_NOT_ACCEPTED, INSERT_NOT_ACCEPTED, false};
