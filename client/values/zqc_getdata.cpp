// ZQC_GetData: the value request of the client interface, on a Result or
// on a server-cursor reader's current batch.
#include <string.h>

#include "exec/server_cursor.h"
#include "values/value_conversion.h"
#include "zqc_value.h"

extern "C" int ZQC_GetData(void** handle, int column, int c_type, void* buf, int buf_size,
                           int* length) {
    if (!handle || !*handle) return ZQC_BAD_HANDLE;
    int32_t kind;
    memcpy(&kind, *handle, sizeof kind);
    if (kind == ZQC_HK_RESULT)
        return ZQGetData(reinterpret_cast<char**>(handle), column, c_type, buf, buf_size, length);
    if (kind == ZQC_HK_CURSOR_READER) {
        Result* batch = static_cast<Cursor_Reader*>(*handle)->batch;
        if (!batch) return ZQC_BAD_HANDLE;
        return ZQGetData(reinterpret_cast<char**>(&batch), column, c_type, buf, buf_size, length);
    }
    return ZQC_BAD_HANDLE;
}
