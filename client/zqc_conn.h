// Connection string, open, reconnect and close.
#ifndef ZQC_CONN_H
#define ZQC_CONN_H

#include "zqc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Conn_Attrs;

// After a failed open, *handle can still hold a record; read its error text, then release it with
// ZQC_CloseConn.
int ZQC_OpenConn(const char* conn_str, struct Conn_Attrs** handle);
int ZQC_ReconnectConn(struct Conn_Attrs** handle);
int ZQC_CloseConn(struct Conn_Attrs** handle);
int SetConnStr(void);
int GetConnStr(void);
void zqc_conn_free_server_resources(void);

#ifdef __cplusplus
}
#endif

#endif
