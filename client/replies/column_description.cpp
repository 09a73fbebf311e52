// Column descriptions of an 'A' block.
#include <stdlib.h>
#include <string.h>

#include "base/wire_type.h"
#include "records/result.h"
#include "replies/rows.h"
#include "wire/transport.h"

// A column name longer than this is no name: the stream is out of step.
static const int32_t kMaxNameLen = 1 << 20;

// The three name pointers all lead into the one allocation made here. Its start is table_name when
// the text has a dot and column_name otherwise, so only that pointer may be freed.
int recv_attr_des_item(Conn_Attrs* conn, FieldInfo* f) {
    int32_t len;
    if (!rh_recv_int32(conn, &len) || len < 0 || len > kMaxNameLen) return ZQC_NET_ERR;
    char* name = static_cast<char*>(calloc((size_t)len + 1, 1));
    if (!name) return ZQC_NO_MEMORY;
    if (!rh_recv(conn, name, len)) {
        free(name);
        return ZQC_ERR;
    }
    // [table.]column[%alias]: the '%' first, then the '.' only before it.
    char* pct = strchr(name, '%');
    if (pct) {
        *pct = 0;
        f->alias_name = pct + 1;
    } else {
        f->alias_name = nullptr;
    }
    // The alias is already cut off here, so a dot inside it is not seen: "t.c%x.y" gives t, c and
    // x.y.
    char* dot = strchr(name, '.');
    if (dot) {
        *dot = 0;
        f->table_name = name;
        f->column_name = dot + 1;
    } else {
        f->table_name = nullptr;
        f->column_name = name;
    }
    int32_t wire, modifier, flags;
    if (!rh_recv_int32(conn, &wire) || !rh_recv_int32(conn, &modifier) ||
        !rh_recv_int32(conn, &flags)) {
        // The name pointers lead into the freed text, so they are cleared with it.
        free(name);
        f->table_name = f->column_name = f->alias_name = nullptr;
        return ZQC_ERR;
    }
    f->wire_type = wire;
    f->c_type = getSQLCType(wire);
    f->modifier = modifier;
    f->flags = flags;
    return 0;
}

int recv_fields_info(Conn_Attrs* conn, Result* r) {
    int32_t n;
    if (!rh_recv_int32(conn, &n) || n < 0 || n > RS_MAX_COLUMNS) return ZQC_NET_ERR;
    // At least one element is asked for, so that NULL means out of memory even with zero columns.
    FieldInfo* fields = static_cast<FieldInfo*>(calloc(n > 0 ? (size_t)n : 1, sizeof(FieldInfo)));
    if (!fields) return ZQC_ERR;
    for (int i = 0; i < n; ++i) {
        if (recv_attr_des_item(conn, &fields[i]) != 0) {
            // Entry i has already released its own name, so only entries 0 to i - 1 still hold
            // one.
            free_fields_info(fields, i);
            r->col_count = 0;
            r->fields = nullptr;
            return ZQC_ERR;
        }
    }
    r->row_size = row_layout(fields, n);
    r->col_count = n;
    r->fields = fields;
    return 0;
}
