// LOB buffers of the client interface.
#ifndef ZQC_LOB_H
#define ZQC_LOB_H

#include "zqc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ZelqaLob_;

int ZQC_Create_Lob(struct ZelqaLob_** out);
// n = -1 marks the contents complete; n = 0 or data NULL does nothing.
int ZQC_Put_Lob_data(struct ZelqaLob_** h, const void* data, int n);
int ZQC_Get_Lob_data(struct ZelqaLob_** h, char* dst, int n);
int ZQC_LobRead_SetPos(struct ZelqaLob_** h, int pos);
int ZQC_LobWrite_SetPos(struct ZelqaLob_** h, int pos);
int ZQC_Reset_Lob(struct ZelqaLob_** h);
int ZQC_Distroy_Lob(struct ZelqaLob_** h);

#ifdef __cplusplus
}
#endif

#endif
