// The connection string: key=value items parsed into a connection record,
// the address-list item, and the bounded text helpers.
#ifndef ZQC_CONN_STRING_H
#define ZQC_CONN_STRING_H

#include "records/conn_attrs.h"
#include "records/ips_attrs.h"

// Writes what the text names into conn (and its parsed address list).
// False when the text was too short or had no separator; nothing else
// makes it fail.
bool Phrase_conn_str(const char* text, Conn_Attrs* conn);

// Fills a zero-filled list from an address-list item ("IPS=a,b,..."; its
// first four characters are skipped). False past 100 addresses (99 kept).
bool Set_IPS_value(Ips_Artrs* list, int initial_room, const char* item);

// Splits one item at its first '=' into trimmed key and value (64-byte
// buffers, at most 63 characters each). False when there is no '='.
bool Set_Item_value(const char* item, char* key, char* value);

// Zeroes all size bytes of dst and copies at most size-1 characters of src:
// 0 when all of src fit, -12 when it was cut.
int zq_strcpy_s(char* dst, int size, const char* src);
// Appends at most size-1-strlen(dst) characters of src (zeroing the rest).
void zq_strcat_s(char* dst, int size, const char* src);

#endif
