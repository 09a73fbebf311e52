// Column values into LOB buffers, inline or fetched by descriptor.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "exec/lob_fetch.h"
#include "records/lob_buffer.h"
#include "values/value_conversion.h"

namespace {

// 13-character name, a separator and at least one character of limit.
enum { LOB_DESCRIPTOR_MIN = 15 };

int report_total(ZelqaLob_* lob, int* length) {
    lob->state = LOB_COMPLETE;
    if (lob->total_length > INT_MAX) {
        // The length is an int: a value this large cannot be reported.
        if (length) *length = 0;
        return ZQC_TRUNCATED;
    }
    if (length) *length = (int)lob->total_length;
    return ZQC_OK;
}

int fill(ZelqaLob_* lob, const char* v, int64_t n, int* length) {
    if (lob_append(lob, v, n) != 0) return ZQC_NO_MEMORY;
    return report_total(lob, length);
}

}  // namespace

int convert_lob(int wire, const char* v, int len, int kind, void* buf, int* length,
                Conn_Attrs* owner) {
    ZelqaLob_* lob = *static_cast<ZelqaLob_**>(buf);
    if (!lob_is_live(lob)) return ZQC_BAD_HANDLE;

    if (owner && owner->lob_ret == 1 && is_lob_wire(wire) && len > 0) {
        const char desc = kind == ZQC_C_BLOB ? 'B' : 'C';
        const char inl = kind == ZQC_C_BLOB ? 'b' : 'c';
        if (v[0] == desc && len >= LOB_DESCRIPTOR_MIN) {
            char* text = static_cast<char*>(malloc((size_t)len + 1));
            if (!text) return ZQC_NO_MEMORY;
            memcpy(text, v, (size_t)len);
            text[len] = 0;
            free(lob->descriptor);
            lob->descriptor = text;
            int rc = ZQGetCLobDesc(owner, lob);
            if (rc != 0) return rc;
            return report_total(lob, length);
        }
        if (v[0] == inl) return fill(lob, v + 1, len - 1, length);
        // A descriptor-mode value in neither form: left alone.
        if (v[0] != desc) return ZQC_OK;
        // Too short to be a descriptor: taken as plain contents below.
    }

    if (!is_byte_type(wire)) {
        if (length) *length = 0;
        return ZQC_NO_CONVERSION;
    }
    return fill(lob, v, len, length);
}
