// Entry points of zqc_lob.h: LOB buffers.
#include "api/handle_check.h"
#include "records/lob_buffer.h"
#include "zqc_lob.h"

extern "C" {

int ZQC_Create_Lob(ZelqaLob_** out) {
    if (out == nullptr) return ZQC_BAD_HANDLE;
    ZelqaLob_* lob = lob_new();
    if (lob == nullptr) return ZQC_NO_MEMORY;
    *out = lob;
    return ZQC_OK;
}

// Appends n bytes, or ends the writing when n is -1, in which case data is not looked at. Any
// other n below 1, or a null data, changes nothing and returns ZQC_OK.
int ZQC_Put_Lob_data(ZelqaLob_** h, const void* data, int n) {
    ZelqaLob_* lob = handle_check(h, KIND_LOB);
    if (lob == nullptr) return ZQC_OK;
    if (n == -1) {
        lob->state = LOB_COMPLETE;
        return ZQC_OK;
    }
    if (n <= 0 || data == nullptr) return ZQC_OK;
    const int st = lob_append(lob, data, n);
    // Also undoes an earlier LOB_COMPLETE: data put after the -1 call reopens the buffer, and
    // another -1 is needed to complete it.
    lob->state = LOB_WRITING;
    return st;
}

int ZQC_Get_Lob_data(ZelqaLob_** h, char* dst, int n) {
    ZelqaLob_* lob = handle_check(h, KIND_LOB);
    if (lob == nullptr || dst == nullptr || n <= 0) return 0;
    return lob_read(lob, dst, n);
}

int ZQC_LobRead_SetPos(ZelqaLob_** h, int pos) {
    ZelqaLob_* lob = handle_check(h, KIND_LOB);
    if (lob == nullptr) return ZQC_BAD_HANDLE;
    return lob_set_read_pos(lob, pos);
}

int ZQC_LobWrite_SetPos(ZelqaLob_**, int) { return ZQC_OK; }

int ZQC_Reset_Lob(ZelqaLob_** h) {
    ZelqaLob_* lob = handle_check(h, KIND_LOB);
    if (lob != nullptr) lob_empty(lob);
    return ZQC_OK;
}

// Empties the handle after the release, so a second call finds null and returns ZQC_OK without
// freeing twice.
int ZQC_Distroy_Lob(ZelqaLob_** h) {
    ZelqaLob_* lob = handle_check(h, KIND_LOB);
    if (lob == nullptr) return ZQC_OK;
    lob_free(lob);
    *h = nullptr;
    return ZQC_OK;
}

}  // extern "C"
