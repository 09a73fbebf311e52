// Classifies a statement text by its first word.
#include <string.h>

#include "exec/statement_kind.h"

#include "zqc_exec.h"

namespace {

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Compares up to n characters without regard to case; a text that ends
// sooner does not match.
bool word_is(const char* p, const char* word, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\0' || upper_ascii(p[i]) != word[i]) return false;
    }
    return true;
}

}  // namespace

int statement_classify(const char* sql) {
    const char* p = sql;
    // Tabs are deliberately not skipped.
    while (*p == ' ' || *p == '\n' || *p == '\r') ++p;

    if (word_is(p, "SELECT", 6)) {
        const char* semi = strchr(sql, ';');
        // Something of substance after the first ';' means several statements.
        if (semi && strlen(semi) > 5) return ZQC_SK_OTHER;
        return ZQC_SK_SELECT;
    }
    if (word_is(p, "INSERT", 6) || word_is(p, "MERGE ", 6) || word_is(p, "REPLAC", 6))
        return ZQC_SK_INSERT;
    if (word_is(p, "UPDATE", 6)) return ZQC_SK_UPDATE;
    if (word_is(p, "DELETE", 6)) return ZQC_SK_DELETE;
    if (word_is(p, "CREATE", 6)) return ZQC_SK_CREATE;
    if (word_is(p, "ALTER ", 6)) return ZQC_SK_ALTER;
    if (word_is(p, "EXEC ", 5) || word_is(p, "EXECUT", 6)) return ZQC_SK_EXEC;
    // The library's own statement names run as queries.
    if (strncmp(p, "STC", 3) == 0) return ZQC_SK_SELECT;
    return ZQC_SK_OTHER;
}
