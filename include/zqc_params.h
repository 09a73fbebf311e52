// Parameter binding of the client interface.
#ifndef ZQC_PARAMS_H
#define ZQC_PARAMS_H

#include <stdint.h>

#include "zqc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int ZQC_CreateParams(void** out);
int ZQC_BindParams2Conn(void** conn, void** set);
// buf_size: the size of buf, 0 when not given; never negative (-54). An
// IN value copies *length bytes of buf, which must lie inside buf_size when
// it is given (-54 otherwise, with a text).
int ZQC_BindParamByPos(void** h, int position, int direction, int c_type, void* buf,
                       int buf_size, int* length);
int ZQC_BindParamByName(void** h, const char* name, int direction, int c_type, void* buf,
                        int buf_size, int* reserved, int* length);
int ZQC_BindParamArrayByPos(void** h, int position, int paramnum, int direction,
                            int c_type, int rows, char* data, int64_t size, int* lengths);
int ZQC_BindParamArrayByName(void** h, const char* name, int paramnum, int direction,
                             int c_type, int rows, char* data, int size, int* lengths);
int ZQC_ResetParams(void** h);

#ifdef __cplusplus
}
#endif

#endif
