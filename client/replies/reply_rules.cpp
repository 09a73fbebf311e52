#include "replies/reply_rules.h"

// Every reply ends with 'K' and reads 'E', 'F', 'W' and 'M'; the columns say
// what each does with them and with the kinds it takes besides.
//
// The cursor acknowledgement differs from kAckReply in that its warnings are
// not printed and its error text goes to the caller (a refused CLOSE wraps
// it). The "get lob" reply marks the stream broken at an unknown kind
// without refusing it.

namespace {

// Short names, so that each reply is one row of the table.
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

}  // namespace

//                                Net Error name     kinds  E/F     W/M     W/M status E/F text   unknown   D, U                  I                    EC004
const Reply_Rules kNoQueryReply   = {"recv_noQuery",    "AOP", NONE,   SERVER, ONE,   TO_CONN,   FAULT,    COUNT_IS_STATUS,      INSERT_COUNTED,      true};
const Reply_Rules kProcedureReply = {"recv_noQuery_OP", "AOP", NONE,   SERVER, ONE,   TO_CONN,   FAULT,    COUNT_IS_STATUS,      INSERT_COUNTED,      false};
const Reply_Rules kOneValueReply  = {nullptr,           "AP",  SERVER, SERVER, ONE,   TO_CONN,   FAULT,    COUNT_KIND_IS_STATUS, INSERT_IS_ONE,       false};
const Reply_Rules kResultSetReply = {nullptr,           "A",   RECV,   RECV,   ZERO,  TO_CONN,   FAULT,    COUNT_MAKES_RESULT,   INSERT_MAKES_RESULT, false};
const Reply_Rules kFetchReply     = {nullptr,           "A",   RECV,   RECV,   ZERO,  TO_CONN,   FAULT,    COUNT_DROPPED,        INSERT_DROPPED,      false};
const Reply_Rules kPrepareReply   = {nullptr,           "$A",  NONE,   SERVER, KEEPS, TO_CONN,   FAULT,    COUNT_NOT_ACCEPTED,   INSERT_NOT_ACCEPTED, false};
const Reply_Rules kAckReply       = {nullptr,           "",    NONE,   SERVER, KEEPS, TO_CONN,   FAULT,    COUNT_NOT_ACCEPTED,   INSERT_NOT_ACCEPTED, false};
const Reply_Rules kCursorAckReply = {nullptr,           "",    NONE,   NONE,   KEEPS, TO_CALLER, FAULT,    COUNT_NOT_ACCEPTED,   INSERT_NOT_ACCEPTED, false};
const Reply_Rules kLobReply       = {nullptr,           "A",   NONE,   SERVER, KEEPS, TO_BOTH,   BROKEN,   COUNT_NOT_ACCEPTED,   INSERT_NOT_ACCEPTED, false};
