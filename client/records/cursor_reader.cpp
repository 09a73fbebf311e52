/*
 * Releases a cursor reader after unlinking it from its connection.
 */
#include "records/cursor_reader.h"

#include <stdlib.h>

void reader_free(Cursor_Reader* rd) {
    dependent_detach(&rd->owner_link);
    free_result_chain(rd->batch);
    free(rd->Error_Text);
    free(rd);
}
