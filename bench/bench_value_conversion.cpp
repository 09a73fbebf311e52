// Reads every value of an in-memory result through ZQC_GetData, with the
// kinds the Python row builder asks for, and prints ns per value.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/wire_type.h"
#include "records/result.h"
#include "zqc_value.h"

namespace {

// Times value conversion without any network: main lays out eight columns, fills a Result row by
// row from its memory pool, then walks all the rows once per column and converts that one column.
// A last walk without conversion gives the cost of record_next, which the per-column figures
// include and which can be subtracted from them. The setters in the fill loop use fixed column
// numbers, so they must stay in step with the order of the cols table.
double now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// wire is the type the column is stored as, kind the type ZQC_GetData is asked for, and size the
// buffer length passed with it.
struct Col {
    int wire;
    int kind;
    int size;
    const char* name;
};

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? atol(argv[1]) : 1000000;
    const Col cols[] = {
        {5, 5, 400, "INTEGER as 5"},     {6, 6, 400, "BIGINT as 6"},
        {9, 8, 400, "DOUBLE as 8"},      {30, 2, 121, "VARCHAR(20) as 2"},
        {13, 2, 400, "DATETIME as text"}, {7, 9, 400, "NUMERIC as 9"},
        {9, 2, 400, "DOUBLE as text"},   {10, 2, 400, "DATE as text"},
    };
    const int n = (int)(sizeof cols / sizeof cols[0]);
    Result* r = new_Result(4, nullptr);
    r->fields = static_cast<FieldInfo*>(calloc((size_t)n, sizeof(FieldInfo)));
    for (int i = 0; i < n; ++i) {
        r->fields[i].column_name = strdup("c");
        r->fields[i].wire_type = cols[i].wire;
        r->fields[i].c_type = getSQLCType(cols[i].wire);
    }
    // The row size comes from the field types, so these must be set before this call, and
    // createRow_inMemls needs the size for each row.
    r->row_size = row_layout(r->fields, n);
    r->col_count = n;
    r->mem_pool = RS_mem_init();
    for (long k = 0; k < rows; ++k) {
        RhRow* row = createRow_inMemls(r->mem_pool, r->row_size, n);
        setDataI4(row, r->fields, 0, (int)k);
        setDataI8(row, r->fields, 1, k * 1000003LL);
        setDataR8(row, r->fields, 2, k * 0.37);
        char text[32];
        int len = snprintf(text, sizeof text, "name-%ld", k);
        char* p = RS_malloc(r->mem_pool, len);
        memcpy(p, text, (size_t)len + 1);
        // The text columns get their characters from the same pool as the row, and setPtr comes
        // before setDataBin for them.
        setPtr(row, 3);
        setDataBin(row, r->fields, 3, p, len);
        setDataI8(row, r->fields, 4, 1234567890123LL + k * 1000);
        len = snprintf(text, sizeof text, "%ld.25", k);
        p = RS_malloc(r->mem_pool, len);
        memcpy(p, text, (size_t)len + 1);
        setPtr(row, 5);
        setDataBin(row, r->fields, 5, p, len);
        setDataR8(row, r->fields, 6, k * 0.37);
        setDataI4(row, r->fields, 7, (int)(k % 20000));
        append_record(r, row);
    }
    static char area[196609];
    void* h = r;
    long long sink = 0;
    for (int c = 0; c < n; ++c) {
        // Rewinds the result so that each column's pass starts again at the first row.
        r->row_cursor = 0;
        double t0 = now_ns();
        while (record_next(r) == 0) {
            int len = 0;
            ZQC_GetData(&h, c + 1, cols[c].kind, area, cols[c].size, &len);
            // Uses both the length and the output so that the conversion's results are needed; the
            // return value of main depends on the sum.
            sink += len + area[0];
        }
        double t1 = now_ns();
        printf("%-18s %6.1f ns/value (record_next included)\n", cols[c].name, (t1 - t0) / rows);
    }
    r->row_cursor = 0;
    double t0 = now_ns();
    while (record_next(r) == 0) sink += r->cur_row != nullptr;
    printf("%-18s %6.1f ns/row\n", "record_next alone", (now_ns() - t0) / rows);
    free_Result(r);
    return sink == 42 ? 1 : 0;
}
