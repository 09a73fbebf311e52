// The readers of single reply messages, each after its kind byte: texts,
// counts, row ids, and OUT or return values. Column descriptions are read
// by recv_fields_info (records/result.h), rows by recv_record, parameter
// descriptions by recv_params_info2 (prepare_reply.h).
#ifndef ZQC_MESSAGES_H
#define ZQC_MESSAGES_H

#include <stdint.h>

#include "records/conn_attrs.h"

// 'E', 'F', 'W', 'M': the string. 0, -4 (or a refused length), -5.
int read_text_message(Conn_Attrs* conn, char** text);

// 'D', 'U': the int32 count.
bool read_count_message(Conn_Attrs* conn, int32_t* count);

// 'I': the row id is read whole; with keep its first 31 characters replace
// last_insert_id. 0; -1 a length no id can have (nothing more read); -4
// the read failed.
int reply_read_insert_id(Conn_Attrs* conn, bool keep);

// Reads and drops count bytes without sizing anything by count.
bool reply_skip(Conn_Attrs* conn, int64_t count);

// The head of an 'O' (return value) or 'P' (OUT value, after its entry
// index) message.
struct Out_Header {
    int32_t index;      // 'P' only
    int32_t wire;
    int32_t size;       // value bytes; 0 is NULL
};

// 0; -4 a field could not be read (the stream marked broken) or a size no
// value can have (the protocol is broken).
int read_out_header(Conn_Attrs* conn, char kind, Out_Header* h);

// A value decoded from the wire: numbers in host order (DATE as its int32
// days, TIME as its int32 milliseconds), every other type as its bytes.
union Host_Number {
    int8_t i8;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    float f32;
    double f64;
};

struct Out_Value {
    int wire;
    bool is_null;
    int len;
    Host_Number host;
    char* raw;          // malloc'ed bytes of a type without a host number (and a zero)
};

// The value bytes after the header. 0; -1 the size does not fit the wire
// type (the bytes are read and dropped, EC062 stored); -4 / -5 fatal (the
// stream is marked broken). The caller frees v->raw.
int read_out_value(Conn_Attrs* conn, const Out_Header& h, Out_Value* v);

#endif
