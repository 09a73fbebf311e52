// Statement classification by the first word of the text.
#include <gtest/gtest.h>

#include "zqc_exec.h"

namespace {

struct Kind_Case {
    const char* sql;
    int kind;
};

const Kind_Case kCases[] = {
    {"  \r\nupdate t set a=1", SK_UPDATE},
    {"\tupdate t set a=1", SK_OTHER},           // a tab is not skipped
    {"InSeRt into t values(1)", SK_INSERT},
    {"REPLACE INTO t values(1)", SK_INSERT},
    {"MERGE INTO t using s", SK_INSERT},
    {"MERGE\nINTO t", SK_OTHER},                // MERGE needs its blank
    {"delete from t", SK_DELETE},
    {"CREATE TABLE t(a int)", SK_CREATE},
    {"ALTER TABLE t add b int", SK_ALTER},
    {"ALTER\tTABLE t", SK_OTHER},
    {"EXEC p", SK_EXEC},
    {"EXECUTE p(1)", SK_EXEC},
    {"execute p", SK_EXEC},
    {"EXECX p", SK_OTHER},
    {"STC5", SK_SELECT},
    {"  STC12 ", SK_SELECT},
    {"stc5", SK_OTHER},
    {"WITH x as (select 1) select * from x", SK_OTHER},
    {"select 1 from dual;", SK_SELECT},
    {"select 1; ", SK_SELECT},                  // ';' plus one blank
    {"select 1;    ", SK_SELECT},               // five characters from ';'
    {"select 1;     ", SK_OTHER},               // six
    {"select 1;select 2", SK_OTHER},
    {"SELECTED", SK_SELECT},                    // only six characters count
    {"selec", SK_OTHER},                        // shorter than the word
    {"", SK_OTHER},
    {"   ", SK_OTHER},
    {"; select 1", SK_OTHER},
};

TEST(StatementKind, ClassifiesByFirstWord) {
    for (const Kind_Case& c : kCases) EXPECT_EQ(c.kind, fun_sql_type(c.sql)) << '"' << c.sql << '"';
}

TEST(StatementKind, FirstSemicolonCountsEvenBeforeTheWord) {
    // The search for ';' runs over the whole text, leading blanks included.
    EXPECT_EQ(SK_SELECT, fun_sql_type("  select 'a;b'"));
    EXPECT_EQ(SK_OTHER, fun_sql_type("  select 'a;bcdefg'"));
}

}  // namespace
