// Placeholder until parameter encoding lands: no parameter bytes travel.
#include "param_encoding.h"

extern "C" {
int send_params(Conn_Attrs*, ZQCSParam*) { return 0; }
void zqc_sendparamS(Conn_Attrs*, ZQCSParam*) {}
int getDBTYPE(int) { return 30; }
void zqc_sendparam(void) {}
}

int zqc_frame_param_count(const ZQCSParam*, bool) { return 0; }
