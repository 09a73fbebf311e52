// Connection-string parsing: items of key=value separated by ';' (or ','
// when there is no ';'), keys and switch values compared without case.
#include "session/conn_string.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/out_sink.h"

namespace {

const int kMinText = 5;          // shorter texts are not parsed
const int kMaxItem = 127;        // longer items are ignored (the address list aside)
const int kMaxPart = 63;         // key or value
const int kMaxAddrs = 100;
// Equals kMaxAddrs, so the single growth step in Set_IPS_value makes room for as many addresses as
// it accepts.
const int kFullRoom = 100;

// Trims the space character (only) from both ends of [begin, end).
std::string trim_blanks(const char* begin, const char* end) {
    while (begin < end && *begin == ' ') begin++;
    while (end > begin && end[-1] == ' ') end--;
    return std::string(begin, end);
}

bool equals_any(const std::string& s, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (strcasecmp(s.c_str(), w) == 0) return true;
    return false;
}

// The two word lists are not complements: a value in neither, such as "1", is neither on nor off,
// so it leaves use_ssl at 0 and auto_commit_off at 0.
bool is_on(const std::string& v) { return equals_any(v, {"on", "yes", "true"}); }
bool is_off(const std::string& v) { return equals_any(v, {"off", "false"}); }

// atoi-like (leading blanks, sign, digits; 0 without a digit) without its
// overflow: the value saturates.
long long decimal(const std::string& v) {
    return strtoll(v.c_str(), nullptr, 10);
}

// Clamps a second time, to 32 bits: "3000000000" becomes 2147483647, where a plain cast would turn
// it negative.
int32_t decimal32(const std::string& v) {
    long long n = decimal(v);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return (int32_t)n;
}

// The field's buffer has room for size-1 characters; a longer value is
// ignored whole rather than cut (a cut name selects another object).
void set_text(char* field, size_t size, const std::string& v) {
    if (v.size() >= size) return;
    memset(field, 0, size);
    memcpy(field, v.data(), v.size());
}

// Expects a trimmed key and value from handle_item. Items are applied in text order, so a later
// item for the same field overwrites an earlier one, unless its text is too long for set_text. An
// unknown key falls through the chain and changes nothing.
void apply_item(Conn_Attrs* conn, const std::string& key, const std::string& value) {
    if (key.empty()) return;
    if (equals_any(key, {"DB", "DataBase"})) {
        set_text(conn->database, sizeof conn->database, value);
    } else if (equals_any(key, {"USER", "UID", "USER ID", "USERID"})) {
        set_text(conn->user, sizeof conn->user, value);
    } else if (equals_any(key, {"PWD", "PASSWORD"})) {
        set_text(conn->password, sizeof conn->password, value);
    } else if (equals_any(key, {"PORT"})) {
        conn->port = (uint16_t)(unsigned long long)decimal(value);
    } else if (equals_any(key, {"SERVER", "IP"})) {
        set_text(conn->server_ip, sizeof conn->server_ip, value);
    } else if (equals_any(key, {"AUTO_COMMIT", "auto commit", "autocommit"})) {
        // The field is an off switch: "off" or "false" stores 1, and another value stores 0, which
        // also undoes an earlier off item. return_cursor_id_off and srvcursor_off work the same
        // way.
        conn->auto_commit_off = is_off(value) ? 1 : 0;
    } else if (equals_any(key, {"verbose_mode"})) {
        conn->verbose_mode = decimal32(value);
    } else if (equals_any(key, {"use_ssl", "ssl", "USESSL", "USE SSL"})) {
        conn->use_ssl = is_on(value) ? 1 : 0;
    } else if (equals_any(key, {"CHAR_SET", "CHARACTER_SET", "CHARSET", "CHARACTER SET"})) {
        set_text(conn->char_set, sizeof conn->char_set, value);
    } else if (equals_any(key, {"CURRENT_SCHEMA"})) {
        set_text(conn->current_schema, sizeof conn->current_schema, value);
    } else if (equals_any(key, {"COMPATIBLE_MODE"})) {
        set_text(conn->compatible_mode, sizeof conn->compatible_mode, value);
    } else if (equals_any(key, {"KEYWORD_FILTER"})) {
        set_text(conn->keyword_filter, sizeof conn->keyword_filter, value);
    } else if (equals_any(key, {"TIME_ZONE", "time zone", "timezone"})) {
        // accepted, no effect
    } else if (equals_any(key, {"ISO_LEVEL", "ISO LEVEL", "ISOLEVEL"})) {
        set_text(conn->iso_level, sizeof conn->iso_level, value);
    } else if (equals_any(key, {"RETURN_ROWID", "RETURN ROWID", "RETURN ROW_ID", "RETURN_ROW_ID"})) {
        // accepted, no effect
    } else if (equals_any(key, {"LOB_RET", "LOB RET", "LOBRET"})) {
        conn->lob_ret = 1;
    } else if (equals_any(key, {"LOCKTIMEOUT", "LOCK TIMEOUT", "LOCK_TIMEOUT"})) {
        conn->lock_timeout = decimal32(value);
    } else if (equals_any(key, {"RETURN_CURSOR_ID", "RETURN CURSOR_ID", "RETURN_CURSORID"})) {
        conn->return_cursor_id_off = is_off(value) ? 1 : 0;
    } else if (equals_any(key, {"USE_SRVCURSOR"})) {
        conn->srvcursor_off = is_off(value) ? 1 : 0;
    }
}

// The value [begin, end) of an address-list item.
void take_address_list(Conn_Attrs* conn, const char* begin, const char* end) {
    // The prefix is put back because Set_IPS_value skips four characters without looking at them.
    std::string item = "IPS=";
    item.append(begin, end);
    // Zero-filled because Set_IPS_value may return before it writes a field, and the list is
    // attached even then. It then reads as empty, and make_working_list falls back to the server
    // address.
    Ips_Artrs* list = static_cast<Ips_Artrs*>(calloc(1, sizeof(Ips_Artrs)));
    if (list == nullptr) return;
    Set_IPS_value(list, 20, item.c_str());
    ips_free(conn->ips);  // a later list replaces an earlier one
    conn->ips = list;
    conn->ips_present = 1;
}

// Takes one item as a range inside the copy, with no terminator at its end, so the search is
// bounded by length. An item that is empty, has no '=' or is too long is dropped without an error,
// and parsing goes on.
void handle_item(Conn_Attrs* conn, const char* begin, const char* end) {
    if (begin == end) return;
    const char* eq = static_cast<const char*>(memchr(begin, '=', (size_t)(end - begin)));
    if (eq == nullptr) return;
    std::string key = trim_blanks(begin, eq);
    // The address list is the item whose key is IPS: a value that merely
    // holds "IPS=" (a password, say) must not reroute the connection.
    if (key == "IPS" || key == "ips") {
        // Handled before the length checks, since a list of many addresses easily passes 127
        // characters.
        take_address_list(conn, eq + 1, end);
        return;
    }
    if (end - begin > kMaxItem) return;
    std::string value = trim_blanks(eq + 1, end);
    if ((int)key.size() > kMaxPart || (int)value.size() > kMaxPart) return;
    apply_item(conn, key, value);
    // The value may be a password: leave no copy behind.
    if (!value.empty()) explicit_bzero(&value[0], value.size());
}

}  // namespace

// True means that the text was split, not that an item was recognised or stored.
bool Phrase_conn_str(const char* text, Conn_Attrs* conn) {
    if (text == nullptr || conn == nullptr) return false;
    size_t len = strlen(text);
    if (len < (size_t)kMinText) return false;
    char sep;
    // A ';' anywhere decides, so the commas in "IPS=a,b;PORT=1" stay inside the address list. In
    // "DB=x,PORT=1" the comma itself separates.
    if (memchr(text, ';', len)) sep = ';';
    else if (memchr(text, ',', len)) sep = ',';
    else return false;

    char* copy = static_cast<char*>(malloc(len + 1));
    if (copy == nullptr) return false;
    memcpy(copy, text, len + 1);
    const char* end = copy + len;
    const char* pos = copy;
    while (pos < end) {
        const char* next = static_cast<const char*>(memchr(pos, sep, (size_t)(end - pos)));
        const char* item_end = next ? next : end;
        handle_item(conn, pos, item_end);
        if (next == nullptr) break;
        pos = next + 1;
    }
    // The copy may hold the password in plain text. explicit_bzero is used because a memset right
    // before free may be optimized away.
    explicit_bzero(copy, len);
    free(copy);
    return true;
}

// Overwrites the list's pointers without freeing them, so it must be given an empty list. Empty
// pieces count and blanks are kept: "IPS=a,,b" makes three addresses, and "IPS=" makes one empty
// one.
bool Set_IPS_value(Ips_Artrs* list, int initial_room, const char* item) {
    if (list == nullptr || item == nullptr) return false;
    const char* rest = item;
    for (int i = 0; i < 4 && *rest; i++) rest++;

    int room = initial_room;
    if (room < 1) room = 1;
    if (room > kFullRoom) room = kFullRoom;
    char** addrs = static_cast<char**>(calloc((size_t)room, sizeof(char*)));
    if (addrs == nullptr) return false;

    int count = 0;
    bool too_many = false;
    const char* pos = rest;
    for (;;) {
        const char* comma = strchr(pos, ',');
        size_t piece = comma ? (size_t)(comma - pos) : strlen(pos);
        // Tested before the growth check, so a full array of 100 never reaches realloc, and growth
        // happens at most once, from a smaller room.
        if (count == kMaxAddrs) {  // a 101st address
            too_many = true;
            break;
        }
        if (count == room) {
            char** grown = static_cast<char**>(realloc(addrs, kFullRoom * sizeof(char*)));
            if (grown == nullptr) break;
            // realloc leaves the added slots unset; with a room of 20, slots 20 to 99 are zeroed
            // here.
            memset(grown + room, 0, (size_t)(kFullRoom - room) * sizeof(char*));
            addrs = grown;
            room = kFullRoom;
        }
        char* copy = static_cast<char*>(malloc(piece + 1));
        if (copy == nullptr) break;
        memcpy(copy, pos, piece);
        copy[piece] = '\0';
        addrs[count++] = copy;
        if (comma == nullptr) break;
        pos = comma + 1;
    }

    if (too_many) {
        out_line("set ips error ");
        // The list keeps 99 addresses; it still gets a failed-address array
        // and a true count, so that no later step divides by zero.
        count--;
        free(addrs[count]);
        addrs[count] = nullptr;
    }
    list->addrs = addrs;
    list->addr_count = count;
    list->addr_current = 0;
    // Zero keeps a parsed list from passing as a working one: is_working_list asks for a
    // live_count of at least 1.
    list->live_count = 0;
    // A zero count still asks for one slot, because calloc of no elements may return null.
    list->failed_addrs = static_cast<char**>(calloc(count > 0 ? (size_t)count : 1, sizeof(char*)));
    return !too_many;
}

bool Set_Item_value(const char* item, char* key, char* value) {
    if (item == nullptr || key == nullptr || value == nullptr) return false;
    const char* eq = strchr(item, '=');
    if (eq == nullptr) return false;
    std::string k = trim_blanks(item, eq);
    std::string v = trim_blanks(eq + 1, item + strlen(item));
    memset(key, 0, 64);
    memset(value, 0, 64);
    // Cut at 63 characters, unlike set_text, which ignores a long value whole; the 64th byte stays
    // zero as the terminator.
    memcpy(key, k.data(), k.size() < 63 ? k.size() : 63);
    memcpy(value, v.data(), v.size() < 63 ? v.size() : 63);
    return true;
}

// src must not lie inside dst, which is zeroed before src is measured. A null src leaves dst empty
// and counts as success.
int zq_strcpy_s(char* dst, int size, const char* src) {
    if (dst == nullptr || size <= 0) return ZQC_TRUNCATED;
    memset(dst, 0, (size_t)size);
    if (src == nullptr) return 0;
    size_t n = strlen(src);
    size_t room = (size_t)size - 1;
    memcpy(dst, src, n < room ? n : room);
    return n < (size_t)size ? 0 : ZQC_TRUNCATED;
}

void zq_strcat_s(char* dst, int size, const char* src) {
    if (dst == nullptr || size <= 0 || src == nullptr) return;
    size_t have = strnlen(dst, (size_t)size);
    if (have >= (size_t)size) return;  // no terminator inside: nothing fits
    // r includes the terminator's byte: "abc" in 8 bytes leaves r at 5, so up to 4 characters are
    // appended.
    size_t r = (size_t)size - have;
    memset(dst + have, 0, r);
    size_t n = strlen(src);
    memcpy(dst + have, src, n < r - 1 ? n : r - 1);
}

