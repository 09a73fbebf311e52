/*
 * Keeps a connection's error text as one owned heap string and prints server texts by kind, errors
 * and warnings depending on verbose_mode bits.
 */
#include "error_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void set_conn_error_owned(Conn_Attrs* conn, char* text) {
    free(conn->Error_Text);
    conn->Error_Text = text;
}

void set_conn_error(Conn_Attrs* conn, const char* text) {
    // The copy is made before the old text is freed, so text may be the current Error_Text itself.
    set_conn_error_owned(conn, text ? strdup(text) : nullptr);
}

void zqc_print_recv_text(const Conn_Attrs* conn, char kind, const char* text) {
    if (text == nullptr) text = "";
    if (kind == 'E' || kind == 'F') {
        if (conn->verbose_mode & 3) printf("[EC031]Error in recv result :%s \n", text);
    } else if (kind == 'W') {
        if (conn->verbose_mode & 5) printf("[WC032]Server Warning in recv result :%s \n", text);
    } else if (kind == 'M') {
        printf("[MC033]Server send message :%s \n", text);
    }
}
