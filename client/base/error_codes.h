// The library's own error texts, each once, with the status it goes with.
// A text that carries values is a printf format; its area (when not 0) is
// the buffer it has always been made in, so a long value is cut as before.
#ifndef ZQC_ERROR_CODES_H
#define ZQC_ERROR_CODES_H

#include <stdarg.h>
#include <stddef.h>

enum Error_Code {
    EC_UPDATE_LOST,          // [EC004] the count of 'D'/'U' could not be read
    EC_INSERT_LOST,          // [EC004] the row id of 'I' could not be read
    EC_CONNECT_FAILED,       // [EC011]
    EC_LOGIN_FAILED,         // [EC012]
    EC_NO_ADDRESS,           // [EC013] no address of the list connected
    EC_ADDRESS_LOGIN,        // [EC014] %s: the address reached
    EC_NO_DEFAULT_STMT,      // [EC023]
    EC_BATCH_NO_PARAMS,      // [EC025]
    EC_BATCH_QUERY,          // [EC026]
    EC_CLOSE_CURSOR,         // [EC027] %s %s: the server's text, the cursor
    EC_OUTPUT_NEEDS_SET,     // [EC0056]
    EC_BIND_POSITION,        // [EC051] %d
    EC_BIND_POSITION_OF,     // [EC051] %d %d: position, parameter count
    EC_BIND_DIRECTION,       // [EC052] %d
    EC_BIND_DIRECTION_NAME,  // [EC052] %d, the by-name spelling
    EC_BIND_NO_SUCH_NAME,    // [EC053] %s
    EC_BIND_SEQUENCE,        // [EC054] %d
    EC_BIND_JUMP,            // [EC055] %d
    EC_BATCH_ROWS_DIFFER,    // [EC057] %d %d
    EC_BIND_TYPE,            // [EC058] %d
    EC_UNBOUND_DESCRIBED,    // [EC059]
    EC_RETURN_NEEDS_BIND,    // [EC060] a return value for a set without entries
    EC_OUT_NEEDS_BIND,       // [EC060] an OUT value for a set without entries
    EC_OUT_INDEX,            // [EC061] %d %d
    EC_OUT_SIZE,             // [EC062] %d %d
    EC_OUT_CUT,              // [EC063] %d %d
    EC_RESULT_TOO_LARGE,     // [EC080]
    EC_READ_POS_PAST_END,    // [EC097] %d %d
    EC_READ_POS_BAD,         // [EC098] %d
    EC_LOB_TOO_LONG,         // [EC099]
    EC_CONN_ATTR_GET,        // [EC0103]
    EC_CONN_ATTR_SET,        // [EC0104]
    EC_RESULT_ATTR,          // [EC0105]
    EC_READER_ATTR,          // [EC0106]
    EC_BAD_NAME,             // [EC0110] %s %zu: what is named, the longest name
    EC_BATCH_ROW_COUNT,      // [EC0111] %d %d
    EC_BATCH_PARAM_COUNT,    // [EC0112] %d %d
    EC_OUT_OF_STEP,          // [EC0113]
    EC_BATCH_ROWS_RANGE,     // [EC0114] %d %d
    EC_NAME_TOO_LONG,        // [EC0115] %zu
    EC_BIND_LENGTH,          // [EC0116] %d %d: the IN length, the buffer size
    EC_NO_ANSWER,            // [EC0195]
    EC_REFUSED,              // [EC0196]
    EC_RECONNECT_FAILED,     // [EC0197]
    EC_RELOGIN_FAILED,       // [EC0198]
    EC_SECOND_LAYOUT,        // a FETCH reply with a second column layout
    EC_COUNT
};

struct Error_Entry {
    const char* text;   // the text, or the format of one with values
    size_t area;        // bytes the formatted text is made in (0: as many as it needs)
    int status;         // what the call that stores it answers, as a rule
};

const Error_Entry& error_entry(Error_Code code);
inline const char* error_text(Error_Code code) { return error_entry(code).text; }
inline int error_status(Error_Code code) { return error_entry(code).status; }

// A new malloc'ed text of code with its values (NULL without memory). The
// code, an Error_Code, comes as an int: va_start may only follow a
// parameter of a promoted type.
char* error_format(int code, ...);
char* error_vformat(Error_Code code, va_list ap);

#endif
