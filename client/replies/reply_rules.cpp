#include "replies/reply_rules.h"

// Every reply ends with 'K' and reads 'E', 'F', 'W' and 'M'; the columns say
// what each does with them and with the kinds it takes besides.
//
// The cursor acknowledgement differs from kAckReply in three ways that are
// kept as they are for now: a kind byte lost to a time-out leaves the
// stream unmarked, an unknown kind is read as an error text, and warnings
// are not printed. The "get lob" reply marks the stream broken at an
// unknown kind without refusing it.

namespace {

// Short names, so that each reply is one row of the table.
constexpr auto MARKS = LOST_KIND_MARKS_BROKEN;
constexpr auto LEAVES = LOST_KIND_LEAVES_STREAM;
constexpr auto NONE = PRINT_NONE;
constexpr auto SERVER = PRINT_SERVER_LINE;
constexpr auto RECV = PRINT_RECV_LINE;
constexpr auto KEEPS = NOTICE_KEEPS_STATUS;
constexpr auto ONE = NOTICE_STATUS_ONE;
constexpr auto ZERO = NOTICE_STATUS_ZERO;
constexpr auto TO_CONN = ERROR_TEXT_TO_CONNECTION;
constexpr auto TO_CALLER = ERROR_TEXT_TO_CALLER;
constexpr auto TO_BOTH = ERROR_TEXT_TO_BOTH;
constexpr auto FAULT = UNKNOWN_BREAKS_PROTOCOL;
constexpr auto BROKEN = UNKNOWN_MARKS_BROKEN;
constexpr auto AS_ERROR = UNKNOWN_IS_AN_ERROR_TEXT;

}  // namespace

//                                Net Error name     lost    kinds  E/F     W/M     W/M status E/F text   unknown   D, U                  I                    EC004
const Reply_Rules kNoQueryReply   = {"recv_noQuery",    MARKS,  "AOP", NONE,   SERVER, ONE,   TO_CONN,   FAULT,    COUNT_IS_STATUS,      INSERT_COUNTED,      true};
const Reply_Rules kProcedureReply = {"recv_noQuery_OP", MARKS,  "AOP", NONE,   SERVER, ONE,   TO_CONN,   FAULT,    COUNT_IS_STATUS,      INSERT_COUNTED,      false};
const Reply_Rules kOneValueReply  = {nullptr,           MARKS,  "AP",  SERVER, SERVER, ONE,   TO_CONN,   FAULT,    COUNT_KIND_IS_STATUS, INSERT_IS_ONE,       false};
const Reply_Rules kResultSetReply = {nullptr,           MARKS,  "A",   RECV,   RECV,   ZERO,  TO_CONN,   FAULT,    COUNT_MAKES_RESULT,   INSERT_MAKES_RESULT, false};
const Reply_Rules kFetchReply     = {nullptr,           MARKS,  "A",   RECV,   RECV,   ZERO,  TO_CONN,   FAULT,    COUNT_DROPPED,        INSERT_DROPPED,      false};
const Reply_Rules kPrepareReply   = {nullptr,           MARKS,  "$A",  NONE,   SERVER, KEEPS, TO_CONN,   FAULT,    COUNT_NOT_ACCEPTED,   INSERT_NOT_ACCEPTED, false};
const Reply_Rules kAckReply       = {nullptr,           MARKS,  "",    NONE,   SERVER, KEEPS, TO_CONN,   FAULT,    COUNT_NOT_ACCEPTED,   INSERT_NOT_ACCEPTED, false};
const Reply_Rules kCursorAckReply = {nullptr,           LEAVES, "",    NONE,   NONE,   KEEPS, TO_CALLER, AS_ERROR, COUNT_NOT_ACCEPTED,   INSERT_NOT_ACCEPTED, false};
const Reply_Rules kLobReply       = {nullptr,           MARKS,  "A",   NONE,   SERVER, KEEPS, TO_BOTH,   BROKEN,   COUNT_NOT_ACCEPTED,   INSERT_NOT_ACCEPTED, false};
