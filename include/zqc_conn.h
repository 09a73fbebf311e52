// Connection string, open, reconnect and close.
#ifndef ZQC_CONN_H
#define ZQC_CONN_H

#include "zqc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Conn_Attrs;
struct Ips_Artrs;

int ZQC_OpenConn(const char* conn_str, struct Conn_Attrs** handle);
// Connects to one address of the text's address list: 0 connected and
// logged in; -3 a NULL argument; -8 no address could be connected to;
// -9 the login failed at the address reached (no other one is tried).
// The record is stored in *handle first, and the working list in *list
// before the first connect: the caller releases both, also after a
// failure (ZQC_CloseConn, Release_IpsAttrs).
// seed 2 or more with a list in *list: that list is worked on, starting at
// seed modulo its live addresses. seed -1: the list in *list is released
// and a new one made. Any other seed, or no list: a new list starting at a
// random address; a list *list held is NOT released (the caller still
// owns it). After a failed connect the address moves to the failed ones
// and the next try is at (seed + 3k) modulo the live addresses. Without
// an address list in the text the list holds the SERVER address alone.
int ZQC_OpenConn_Ips(const char* conn_str, int seed, struct Ips_Artrs** list,
                     struct Conn_Attrs** handle);
// Releases a list made by ZQC_OpenConn_Ips and sets *list to NULL; -1 when
// it already held NULL.
int Release_IpsAttrs(struct Ips_Artrs** list);
int ZQC_ReconnectConn(struct Conn_Attrs** handle);
int ZQC_CloseConn(struct Conn_Attrs** handle);
int SetConnStr(void);
int GetConnStr(void);
void zqc_conn_free_server_resources(void);

#ifdef __cplusplus
}
#endif

#endif
