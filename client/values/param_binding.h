// Binding values into a parameter set: single values by position or name,
// and the column arrays of a batch.
#ifndef ZQC_PARAM_BINDING_H
#define ZQC_PARAM_BINDING_H

#include <stdint.h>

#include "records/param_set.h"

// The work of the four bind calls on a set: 0 or a negative status; no
// text, except the array routines' EC058 in the set.
int zqc_bindparamsbypos(ZQCSParam* set, int position, int direction, int c_type,
                        void* buf, int buf_size, int* length);
int zqc_bindparamsbyname(ZQCSParam* set, const char* name, int direction, int c_type,
                         void* buf, int buf_size, int* reserved, int* length);
int zqc_bindparamarraybypos(ZQCSParam* set, int position, int paramnum, int direction,
                            int c_type, int rows, char* data, int64_t size, int* lengths);
int zqc_bindparamarraybyname(ZQCSParam* set, const char* name, int paramnum,
                             int direction, int c_type, int rows, char* data, int size,
                             int* lengths);

#endif
