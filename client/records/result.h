// A result received from the server (Handle_Kind 4): column descriptions,
// rows in a segmented row directory, counts of D/U/I messages, and the
// readers that fill it from a reply.
#ifndef ZQC_RESULT_H
#define ZQC_RESULT_H

#include <stdint.h>

#include "records/conn_attrs.h"
#include "records/conn_dependents.h"
#include "records/row_record.h"
#include "zqc_handles.h"

struct Result {
    int32_t Handle_Kind;      // ZQC_HK_RESULT
    int32_t col_count;
    FieldInfo* fields;
    int32_t row_size;
    int32_t row_cursor;       // number of the next row for record_next
    int64_t dir_capacity;
    void** row_dir;           // 1024 slots: [0] -> uint16 segment count, [1..256] segments
    int64_t row_count;
    RhRow* cur_row;
    char* Error_Text;
    Conn_Attrs* owner_conn;
    Result* next_result;
    Result_Mem* mem_pool;
    int32_t result_kind;      // Result_Kind
    int32_t affected;
    char insert_id[32];
    // Cached directory positions, so that appending and stepping do not
    // divide per row: the slot of row fill_row (the next to store) and of
    // row walk_row (the next to step to), each with the slots left in its
    // segment. A cache whose row number is not the current one is ignored.
    RhRow** fill_slot;
    int64_t fill_left;
    int64_t fill_row;
    RhRow** walk_slot;
    int64_t walk_left;
    int64_t walk_row;
    // An 'E'/'F' text came inside the row stream: the reply failed.
    int32_t in_row_error;
    // Ties owner_conn to the connection's close.
    Owner_Link owner_link;
};

enum {
    RS_MAX_COLUMNS = 4000,
    RS_DIR_SLOTS = 1024,
    RS_MAX_SEGMENTS = 256,
    RS_BATCH_ROWS = 20000
};
// Rows a Result can hold.
static const int64_t RS_MAX_ROWS = 1347376000LL;



// Directory. append_record: 0; -1 at the row limit; -5 no memory.
int append_record(Result* r, RhRow* row);
RhRow** nthR(Result* r, long long n);
int record_next(Result* r);

int free_Result(Result* r);
// Frees r and every Result chained after it.
void free_result_chain(Result* r);
int free_fields_info(FieldInfo* f, int n);

// A zero-filled Result of the given kind (NULL when out of memory).
Result* new_Result(int result_kind, Conn_Attrs* owner);

#endif
