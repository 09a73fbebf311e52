/*
 * Holds the table of the library's error texts and turns an entry into a finished message. An
 * Error_Code is the index into the table, so a new code needs its entry at the same position in
 * both lists. Plain texts and statuses are read straight from the entry, while texts with values
 * go through error_format, which only gathers its arguments and leaves the work to error_vformat.
 * The values passed must match the entry's printf format in number, order and type, since nothing
 * checks them at run time.
 */
#include "base/error_codes.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "zqc_types.h"

namespace {

// In the order of Error_Code.
const Error_Entry kErrors[EC_COUNT] = {
    {"[EC004]Update Prop NetError", 0, ZQC_NET_ERR},
    {"[EC004]Insert Prop NetError", 0, ZQC_NET_ERR},
    {"[EC011]Error in build-connect Sock Failure", 0, ZQC_CANT_CONNECT},
    {"[EC012]Error in build-database-connect LOGIN database Failure", 0, ZQC_LOGIN_FAILED},
    {"[EC013]Error IPS Connect database Failed,sock build failure!\n", 0, ZQC_CANT_CONNECT},
    {"[EC014]IPS LOGIN database Failure,IP is %s  \n", 0, ZQC_LOGIN_FAILED},
    {"[EC023]Error Execute without a default prepare ,or you can ZQC_Execute2 with a "
     "prepare_name value\n", 0, ZQC_ERR},
    {"[EC025]Error ExecuteBatch without  bindparams  \n", 0, ZQC_ERR},
    {"[EC026]Error ExecuteBatch can't surpport a select_sql  \n", 0, ZQC_ERR},
    {"[EC027]Error :%s Close Cursor %s  \n", 200, ZQC_ERR},
    {"[EC0056]when execute sql with output params or return value need bind_params", 0,
     ZQC_OUTPUT_WITHOUT_SET},
    {"[EC051]Error invalid param NO %d out of range paramnum", 80, ZQC_BIND_BAD_NUMBER},
    {"[EC051]Error invalid param NO : %d out of range paramnum : %d ", 80, ZQC_BIND_BAD_NUMBER},
    {"[EC052]Error invalid param type %d", 80, ZQC_BIND_BAD_DIRECTION},
    {"[EC052]Error invalis param type %d", 80, ZQC_BIND_BAD_DIRECTION},
    {"[EC053]Error invalid  param_name :%s out  of prepared ", 100, ZQC_BIND_NO_SUCH_NAME},
    {"[EC054]Error param_no  param seq %d invalid", 80, ZQC_BIND_BAD_VALUE},
    {"[EC055]Error bindparam jump long %d invalid", 80, ZQC_BIND_JUMP_TOO_LONG},
    {"[EC057]Error ExecuteBatch with paramsbind arraysize %d  does not match ArrayCount %d \n", 0,
     ZQC_ERR},
    {"[EC058]Error bindparam unsurpported datatype %d invalid", 80, ZQC_BIND_BAD_TYPE},
    {"[EC059]Error params need values-bind, here params without bindparams-byname or "
     "bindparams-bypos  \n", 0, ZQC_PARAMS_WITHOUT_VALUES},
    {"[EC060]Error params-return value need bind, here params without bindparams inout type is "
     "return value \n", 0, ZQC_PARAMS_WITHOUT_VALUES},
    {"[EC060]Error params-out type need bind, here params without bindparams inout type is out "
     "or inout \n", 0, ZQC_PARAMS_WITHOUT_VALUES},
    {"[EC061]Error out value for param index %d outside the %d bound params \n", 0, ZQC_ERR},
    {"[EC062]Error out or return value of wire type %d has %d bytes \n", 0, ZQC_ERR},
    {"[EC063]Error out or return value of %d bytes cut to its buffer of %d \n", 0, ZQC_TRUNCATED},
    {"[EC080]select result-set is too large please connect to db-server", 0, ZQC_ERR},
    {"[EC097]Error the ReadPos set larger than max_length :%d > :%d", 80, ZQC_ERR},
    {"[EC098]Error the ReadPos set error :%d", 80, ZQC_ERR},
    {"[EC099]Error a LOB parameter of 2 GiB or more cannot be sent", 0, ZQC_ERR},
    {"[EC0103]connection attribute type get error,unknown attribute type\n", 0, ZQC_BAD_HANDLE},
    {"[EC0104]connection attribute type set error,un-supported attribute type\n", 0, ZQC_BAD_HANDLE},
    {"[EC0105]result attribute type get error,unknown attribute type\n", 0, ZQC_BAD_HANDLE},
    {"[EC0106]smart result attribute type get error,unknown attribute type\n", 0, ZQC_BAD_HANDLE},
    {"[EC0110]Error a %s name is 1 to %zu letters, digits or '_' \n", 0, ZQC_BAD_HANDLE},
    {"[EC0111]Error ExecuteBatch with %d rows: a batch carries 1 to %d rows \n", 0, ZQC_ERR},
    {"[EC0112]Error ExecuteBatch with %d parameters: a batch carries at most %d \n", 0, ZQC_ERR},
    {"[EC0113]Connection out of step with the server after a broken reply; reconnect", 0,
     ZQC_NET_ERR},
    {"[EC0114]Error batch of %d rows out of range 0 to %d", 80, ZQC_BIND_BAD_NUMBER},
    {"[EC0115]Error param name of %zu bytes too long", 80, ZQC_BIND_BAD_VALUE},
    {"[EC0116]Error param length %d does not fit its buffer of %d bytes", 80, ZQC_BIND_BAD_VALUE},
    {"[EC0195]Error when RECIEVING ,Net Recieve Error", 0, ZQC_LOGIN_FAILED},
    {"[EC0196]Error Can't finish build connect ,Receives K failed", 0, ZQC_LOGIN_FAILED},
    {"[EC0197]Error when RECONNECT Sock Failure", 0, ZQC_CANT_CONNECT},
    {"[EC0198]Error when LOGIN database Failure", 0, ZQC_LOGIN_FAILED},
    {"fetch reply with a second result layout: its rows were dropped", 0, ZQC_ERR},
};

}  // namespace

// The code indexes the table directly, so it must lie from 0 to EC_COUNT - 1. The reference is to
// constant static data: it stays valid, and nothing is to be freed.
const Error_Entry& error_entry(Error_Code code) { return kErrors[code]; }

char* error_format(int code, ...) {
    va_list ap;
    va_start(ap, code);
    char* text = error_vformat(static_cast<Error_Code>(code), ap);
    // va_end has to run before the return, so the text is held in a local first.
    va_end(ap);
    return text;
}

// Works in up to two passes: one to measure, if the entry has no fixed area, and one to write. The
// caller still ends ap, but must not read more values from it afterwards. The result belongs to
// the caller, who releases it with free.
char* error_vformat(Error_Code code, va_list ap) {
    const Error_Entry& e = kErrors[code];
    size_t area = e.area;
    // A fixed area skips the measuring: EC_CLOSE_CURSOR, with 200, keeps at most 199 characters
    // and the terminator.
    if (area == 0) {
        va_list probe;
        // Formatting uses up a va_list, so measuring takes a copy and leaves ap at the first value
        // for the real pass.
        va_copy(probe, ap);
        // With no buffer and size 0, vsnprintf writes nothing and returns the length needed.
        // EC_OUT_SIZE with the values 5 and 8 gives 61, so the area becomes 62.
        int n = vsnprintf(nullptr, 0, e.text, probe);
        va_end(probe);
        // A negative n means the format failed; one byte is then requested, so that the size never
        // wraps round.
        area = n < 0 ? 1 : (size_t)n + 1;
    }
    char* text = static_cast<char*>(malloc(area));
    // Writes no more than area bytes, terminator included, so a longer text is cut. Without memory
    // the function returns null.
    if (text != nullptr) vsnprintf(text, area, e.text, ap);
    return text;
}
