// The address-list open: a random first address, the next one after each
// failed connect, and the working list handed to the caller.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "base/error_codes.h"
#include "records/conn_record.h"
#include "records/error_text.h"
#include "records/ips_attrs.h"
#include "session/conn_string.h"
#include "session/connection.h"

namespace {

// Working lists made so far in this process.
std::atomic<uint32_t> g_list_counter{0};

// The first index of a new working list. The draw keeps its own state
// (the clock and the list counter, mixed): the process-wide rand() state
// also feeds other key material and is shared by every thread.
uint32_t draw_start(uint32_t count) {
    uint32_t made = g_list_counter.fetch_add(1, std::memory_order_relaxed);
    uint64_t x = (uint64_t)(uint32_t)time(nullptr) + made + 1u;
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return (uint32_t)(x % count);
}

// A copy of the record's parsed list with every address live. Without a
// parsed list (or with an empty one) the record's server address is the
// one address, so that no step divides by zero.
Ips_Artrs* make_working_list(const Conn_Attrs* conn) {
    const Ips_Artrs* parsed = conn->ips;
    bool single = parsed == nullptr || parsed->addrs == nullptr || parsed->addr_count < 1;
    int32_t count = single ? 1 : parsed->addr_count;
    Ips_Artrs* list = static_cast<Ips_Artrs*>(calloc(1, sizeof(Ips_Artrs)));
    if (list == nullptr) return nullptr;
    list->addrs = static_cast<char**>(calloc((size_t)count, sizeof(char*)));
    list->failed_addrs = static_cast<char**>(calloc((size_t)count + 1, sizeof(char*)));
    list->addr_count = count;
    if (list->addrs == nullptr || list->failed_addrs == nullptr) {
        ips_free(list);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        const char* a = single ? conn->server_ip : parsed->addrs[i];
        size_t limit = single ? sizeof conn->server_ip - 1 : (size_t)-1;
        list->addrs[i] = strndup(a ? a : "", limit);
        if (list->addrs[i] == nullptr) {
            ips_free(list);
            return nullptr;
        }
    }
    list->live_count = count;
    return list;
}

// A list handed back by an earlier open: live addresses in its first slots
// and room for the next failed one.
bool is_working_list(const Ips_Artrs* list) {
    return list->addrs != nullptr && list->failed_addrs != nullptr && list->live_count >= 1 &&
           list->live_count <= list->addr_count;
}

// Copies the address into server_ip; an address that does not fit counts
// as one that failed (a cut one would name another host).
bool take_address(Conn_Attrs* conn, const char* addr) {
    if (addr == nullptr || strlen(addr) >= sizeof conn->server_ip) {
        conn->server_ip[0] = '\0';
        return false;
    }
    strcpy(conn->server_ip, addr);
    return true;
}

// Moves addrs[index] to the failed addresses; the last live one fills its
// slot.
void drop_address(Ips_Artrs* list, int32_t index) {
    int32_t last = list->live_count - 1;
    list->failed_addrs[list->addr_count - list->live_count] = list->addrs[index];
    if (index != last) list->addrs[index] = list->addrs[last];
    list->addrs[last] = nullptr;
    list->live_count--;
}

}  // namespace

int conn_open_ips(const char* conn_str, int seed, Ips_Artrs** list, Conn_Attrs** handle) {
    Conn_Attrs* conn = conn_new_record();
    if (conn == nullptr) return ZQC_NO_MEMORY;
    *handle = conn;
    Phrase_conn_str(conn_str, conn);
    // Whatever the text asked for; the record's other defaults (version
    // "301", recv_timeout 1800) no item changes, and each connect starts a
    // clean stream.
    conn->verbose_mode = 1;
    conn->lock_timeout = 300;

    // Unsigned: a caller's seed near the top of the range wraps instead of
    // turning negative.
    uint32_t s = (uint32_t)seed;
    Ips_Artrs* work;
    uint32_t index;
    if (seed >= 2 && *list != nullptr) {
        work = *list;
        if (!is_working_list(work)) {
            conn_set_error(conn, error_text(EC_NO_ADDRESS));
            return ZQC_CANT_CONNECT;
        }
        index = s % (uint32_t)work->live_count;
    } else {
        // A list the variable held is the caller's to release, except for -1.
        if (seed == -1 && *list != nullptr) {
            ips_free(*list);
            *list = nullptr;
        }
        work = make_working_list(conn);
        if (work == nullptr) return ZQC_NO_MEMORY;
        *list = work;
        index = draw_start((uint32_t)work->addr_count);
    }

    for (;;) {
        work->addr_current = (int32_t)index;
        if (take_address(conn, work->addrs[index]) && Build_connect(conn)) break;
        if (work->live_count < 2) {
            conn_set_error(conn, error_text(EC_NO_ADDRESS));
            return ZQC_CANT_CONNECT;
        }
        drop_address(work, (int32_t)index);
        conn_set_error(conn, nullptr);
        s += 3u;
        index = s % (uint32_t)work->live_count;
    }

    if (!Login_database(conn)) {
        conn_set_error_owned(conn, error_format(EC_ADDRESS_LOGIN, conn->server_ip));
        return ZQC_LOGIN_FAILED;
    }
    return 0;
}
