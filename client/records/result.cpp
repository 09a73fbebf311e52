// The Result record, its segmented row directory and its release.
#include <stdlib.h>
#include <string.h>

#include "base/error_codes.h"
#include "base/out_sink.h"
#include "records/result.h"
#include "zqc_types.h"

namespace {

// Each tier begins where the one before it ends: segments 1 to 16 hold 16 times 1000 rows, so the
// next tier starts at row 16000 with segment 17. Segments 129 to 256 bring the total to
// 1347376000, which is RS_MAX_ROWS. A change to one tier shifts the starts of those after it.
struct Tier {
    int64_t first_row;
    int first_segment;
    int64_t segment_rows;
};

// Five tiers of segments; rows never move when the directory grows.
const Tier kTiers[5] = {
    {0, 1, 1000},
    {16000, 17, 10000},
    {176000, 33, 100000},
    {3376000, 65, 1000000},
    {67376000, 129, 10000000},
};

inline const Tier& tier_of_row(int64_t n) {
    int t = 4;
    while (t > 0 && n < kTiers[t].first_row) --t;
    return kTiers[t];
}

inline int64_t segment_rows(int segment) {
    int t = 4;
    while (t > 0 && segment < kTiers[t].first_segment) --t;
    return kTiers[t].segment_rows;
}

inline uint16_t* segment_count(Result* r) { return static_cast<uint16_t*>(r->row_dir[0]); }

// Slot address of row n and the slots left in its segment from there.
inline RhRow** locate(Result* r, int64_t n, int64_t* left) {
    // Row 27000 lies in the second tier: rel is 11000, so the segment is 18, pos is 1000 and 9000
    // slots are left. Nothing is checked here, so the segment of row n must already exist.
    const Tier& t = tier_of_row(n);
    int64_t rel = n - t.first_row;
    int seg = t.first_segment + (int)(rel / t.segment_rows);
    int64_t pos = rel % t.segment_rows;
    if (left) *left = t.segment_rows - pos;
    return static_cast<RhRow**>(r->row_dir[seg]) + pos;
}

int make_directory(Result* r) {
    void** dir = static_cast<void**>(calloc(RS_DIR_SLOTS, sizeof(void*)));
    uint16_t* count = static_cast<uint16_t*>(malloc(sizeof(uint16_t)));
    void* seg = calloc(1000, sizeof(RhRow*));
    // Nothing is stored in r until all three allocations have succeeded. After a failure row_dir
    // is still NULL, and the next append_record tries again.
    if (!dir || !count || !seg) {
        free(dir);
        free(count);
        free(seg);
        return ZQC_NO_MEMORY;
    }
    *count = 1;
    dir[0] = count;
    dir[1] = seg;
    r->row_dir = dir;
    r->dir_capacity = 1000;
    r->fill_slot = static_cast<RhRow**>(seg);
    r->fill_left = 1000;
    r->fill_row = 0;
    return 0;
}

}  // namespace

Result* new_Result(int result_kind, Conn_Attrs* owner) {
    Result* r = static_cast<Result*>(calloc(1, sizeof(Result)));
    if (!r) return nullptr;
    r->Handle_Kind = ZQC_HK_RESULT;
    r->result_kind = result_kind;
    dependent_attach(owner, &r->owner_link, &r->owner_conn);
    return r;
}

int append_record(Result* r, RhRow* row) {
    if (!r->row_dir) {
        int st = make_directory(r);
        if (st) return st;
    }
    // dir_capacity counts the slots of the existing segments, so equality means that the next row
    // needs a new one. At 16000 rows k is 16, and segment 17 adds 10000 slots for a capacity of
    // 26000.
    if (r->row_count == r->dir_capacity) {
        uint16_t* count = segment_count(r);
        int k = *count;
        // On this and the other error returns the row is not stored and row_count stays as it was.
        if (k >= RS_MAX_SEGMENTS) {
            out_line("语句行结果集过大");
            free(r->Error_Text);
            r->Error_Text = strdup(error_text(EC_RESULT_TOO_LARGE));
            return ZQC_ERR;
        }
        int64_t rows = segment_rows(k + 1);
        void* seg = calloc((size_t)rows, sizeof(RhRow*));
        if (!seg) return ZQC_NO_MEMORY;
        r->row_dir[k + 1] = seg;
        *count = (uint16_t)(k + 1);
        r->dir_capacity += rows;
        r->fill_slot = static_cast<RhRow**>(seg);
        r->fill_left = rows;
        r->fill_row = r->row_count;
    }
    if (r->fill_left <= 0 || r->fill_row != r->row_count) {
        r->fill_slot = locate(r, r->row_count, &r->fill_left);
        r->fill_row = r->row_count;
    }
    *r->fill_slot++ = row;
    --r->fill_left;
    ++r->fill_row;
    ++r->row_count;
    return 0;
}

// n is not checked and must lie between 0 and row_count - 1. The cursor and the cached positions
// are left alone.
RhRow** nthR(Result* r, long long n) {
    return locate(r, n, nullptr);
}

int record_next(Result* r) {
    if (!r || r->Handle_Kind != ZQC_HK_RESULT) return ZQC_ERR;
    // The cursor does not move at the end, so further calls keep answering ZQC_NO_MORE until more
    // rows are appended.
    if (r->row_count == 0 || r->row_cursor >= r->row_count) {
        r->cur_row = nullptr;
        return ZQC_NO_MORE;
    }
    // A new Result has walk_left 0, so the first step comes through here. After row 999 it is 0
    // again, and row 1000 is located at the start of segment 2.
    if (r->walk_left <= 0 || r->walk_row != r->row_cursor) {
        r->walk_slot = locate(r, r->row_cursor, &r->walk_left);
        r->walk_row = r->row_cursor;
    }
    r->cur_row = *r->walk_slot++;
    --r->walk_left;
    ++r->walk_row;
    ++r->row_cursor;
    return 0;
}

static void free_names(FieldInfo* f) {
    // Only one pointer is freed, so the three names must share one allocation that starts at
    // table_name, or at column_name when there is no table name.
    free(f->table_name ? f->table_name : f->column_name);
    f->table_name = f->column_name = f->alias_name = nullptr;
}

int free_fields_info(FieldInfo* f, int n) {
    if (f) {
        for (int i = 0; i < n; ++i) free_names(&f[i]);
        free(f);
    }
    return 0;
}

int free_Result(Result* r) {
    if (!r) return 0;
    // The link is embedded in the record, so it has to be undone before the record is freed.
    dependent_detach(&r->owner_link);
    if (r->row_dir) {
        uint16_t* count = segment_count(r);
        int k = count ? *count : 0;
        // Slot 0 is the counter, so segments start at 1. The rows that the slots point to are not
        // freed one by one.
        for (int s = 1; s <= k && s < RS_DIR_SLOTS; ++s) free(r->row_dir[s]);
        free(count);
        free(r->row_dir);
    }
    free_fields_info(r->fields, r->col_count);
    free(r->Error_Text);
    RS_destroy(r->mem_pool);
    free(r);
    return 0;
}

void free_result_chain(Result* r) {
    while (r != nullptr) {
        Result* next = r->next_result;
        free_Result(r);
        r = next;
    }
}
