#include "records/cursor_reader.h"

#include <stdlib.h>

void zqc_free_reader(Cursor_Reader* rd) {
    zqc_dependent_detach(&rd->owner_link);
    free_result_chain(rd->batch);
    free(rd->Error_Text);
    free(rd);
}
