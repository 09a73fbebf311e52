// Opens a connection from the connection string in argv[1], prints what
// the open answered and the protocol version the server's login answer
// chose, and closes it.
#include <stdio.h>

#include "conn_attrs.h"
#include "zqc.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s \"SERVER=127.0.0.1;PORT=...;DB=...;USER=...;PWD=...\"\n", argv[0]);
        return 2;
    }
    Conn_Attrs* conn = nullptr;
    int status = ZQC_OpenConn(argv[1], &conn);
    printf("open: status %d\n", status);
    if (conn == nullptr) return 1;
    if (status < 0) {
        printf("error: %s\n", conn->Error_Text ? conn->Error_Text : "(none)");
        ZQC_CloseConn(&conn);
        return 1;
    }
    printf("protocol version: %s\n", conn->version);
    printf("close: status %d\n", ZQC_CloseConn(&conn));
    return 0;
}
