// The connection record. Owned by the connect/login/close family; every
// other family reads and writes the fields it is named for.
#ifndef ZQC_CONN_ATTRS_H
#define ZQC_CONN_ATTRS_H

#include <semaphore.h>
#include <stdint.h>

#include "zqc_types.h"

struct TuringData;
struct ZQCSParam;
struct Result;
struct Result_Mem;
struct Ips_Artrs;
struct Owner_Link;

// The receive cache takes a large result in few receives: with 8 KiB
// ones a result of 137 MB took 16 700 of them, and the sender stalled on
// the slowly drained socket (a third of the wall time went waiting).
// The record is calloc'ed, so the cache's pages cost nothing until used.
enum { ZQC_SEND_BUF_SIZE = 8192, ZQC_RECV_CACHE_SIZE = 256 * 1024 };

// The protocol version the login asks for and the server's answer settles:
// 301 until a server answers 'K', which makes it a 201 server.
enum Login_Version { LOGIN_V301 = 301, LOGIN_V201 = 201 };

// The version as the login text carries it.
inline const char* login_version_text(int32_t v) { return v == LOGIN_V201 ? "201" : "301"; }

struct Conn_Attrs {
    int32_t Handle_Kind;           // ZQC_HK_CONNECTION
    char database[128];
    char server_ip[32];
    uint16_t port;
    char user[64];
    char password[64];
    char char_set[64];
    char iso_level[64];
    int32_t login_version;         // Login_Version
    char current_schema[64];
    char compatible_mode[64];
    char keyword_filter[64];
    int32_t recv_timeout;          // seconds
    int32_t lock_timeout;
    int32_t use_ssl;
    int32_t auto_commit_off;
    int32_t return_cursor_id_off;
    int32_t lob_ret;
    int32_t verbose_mode;
    unsigned char push_back;       // pushed-back message kind
    unsigned char has_push_back;   // separate flag so that a 0x00 byte is not lost
    int32_t sock_fd;               // -1 = no socket
    sem_t conn_lock;
    int32_t conn_lock_ready;       // conn_lock was initialised
    int32_t send_fill;
    unsigned char send_buf[ZQC_SEND_BUF_SIZE];
    ZQCSParam* bound_params;
    int32_t has_default_stmt;
    char default_stmt_name[20];
    int32_t stmt_counter;
    Result* prepared_desc;
    char* Error_Text;
    unsigned char ips_present;
    Ips_Artrs* ips;
    char last_insert_id[32];
    int32_t srvcursor_off;
    unsigned char recv_cache[ZQC_RECV_CACHE_SIZE];
    int32_t cache_count;
    int32_t cache_pos;
    uint32_t rsa_exponent[8];      // least significant digit first
    uint32_t rsa_modulus[8];
    TuringData* recv_cipher;
    TuringData* send_cipher;
    unsigned char cursor_exhausted;
    // A reply was abandoned mid-way (protocol violation, refused length,
    // failed read): the byte stream is out of step with the server.
    unsigned char stream_broken;
    // Named cursors whose FETCH ran short, newest first, so that only their
    // own further FETCHes are skipped (cursor_exhausted alone would stop
    // every cursor of the connection).
    char exhausted_cursors[8][64];
    // Readers and results that point here (conn_dependents.h).
    Owner_Link* dependents;
    // Row memory of a reader's batch before, set only while the reader
    // fetches the next batch: that batch's rows go into it.
    Result_Mem* spare_row_memory;
};

// Later rows of a batch carry a type byte per element, except towards a
// 201 server.
inline bool conn_batch_type_bytes(const Conn_Attrs* conn) {
    return conn->login_version != LOGIN_V201;
}

#endif
