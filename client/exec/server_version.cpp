// The "show version" query: a command frame without parameters, and the
// reply read by the one-value reader.
#include "exec/server_version.h"

#include <stdlib.h>
#include <string.h>

#include "exec/single_value.h"
#include "frames/command_frame.h"
#include "values/value_text.h"

namespace {

const char kQuery[] = "show version";

}  // namespace

int server_version_query(Conn_Attrs* conn, std::string* text) {
    text->clear();
    char area[VALUE_WORK_AREA];
    memset(area, 0, sizeof area);
    // Stays -1 when no result set closes and becomes 0 for one without rows; either way the text
    // stays empty.
    int wire_type = -1;
    int status;
    if (conn->sock_fd < 0) return ZQC_NET_ERR;
    // Checked before sending because sendCommand0 returns 0 even when it refuses a broken stream.
    status = stream_usable(conn);
    if (status != 0) return status;
    sendCommand0(conn, kQuery);
    status = recv_Query_One(conn, area, &wire_type);
    // The length-and-copy form: an int32 length, then at offset 4 a pointer to heap bytes that
    // must be freed here.
    if (wire_type >= 100) {
        int32_t len;
        char* copy;
        memcpy(&len, area, sizeof len);
        memcpy(&copy, area + 4, sizeof copy);
        if (copy != nullptr && len > 0) text->assign(copy, (size_t)len);
        free(copy);
    } else if (wire_type > 0) {
        text->assign(area, strnlen(area, sizeof area));
    }
    return status;
}
