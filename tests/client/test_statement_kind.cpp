// Statement classification by the first word of the text.
#include <gtest/gtest.h>

#include "zqc_exec.h"

namespace {

struct Kind_Case {
    const char* sql;
    int kind;
};

const Kind_Case kCases[] = {
    {"  \r\nupdate t set a=1", ZQC_SK_UPDATE},
    {"\tupdate t set a=1", ZQC_SK_OTHER},           // a tab is not skipped
    {"InSeRt into t values(1)", ZQC_SK_INSERT},
    {"REPLACE INTO t values(1)", ZQC_SK_INSERT},
    {"MERGE INTO t using s", ZQC_SK_INSERT},
    {"MERGE\nINTO t", ZQC_SK_OTHER},                // MERGE needs its blank
    {"delete from t", ZQC_SK_DELETE},
    {"CREATE TABLE t(a int)", ZQC_SK_CREATE},
    {"ALTER TABLE t add b int", ZQC_SK_ALTER},
    {"ALTER\tTABLE t", ZQC_SK_OTHER},
    {"EXEC p", ZQC_SK_EXEC},
    {"EXECUTE p(1)", ZQC_SK_EXEC},
    {"execute p", ZQC_SK_EXEC},
    {"EXECX p", ZQC_SK_OTHER},
    {"STC5", ZQC_SK_SELECT},
    {"  STC12 ", ZQC_SK_SELECT},
    {"stc5", ZQC_SK_OTHER},
    {"WITH x as (select 1) select * from x", ZQC_SK_OTHER},
    {"select 1 from dual;", ZQC_SK_SELECT},
    {"select 1; ", ZQC_SK_SELECT},                  // ';' plus one blank
    {"select 1;    ", ZQC_SK_SELECT},               // five characters from ';'
    {"select 1;     ", ZQC_SK_OTHER},               // six
    {"select 1;select 2", ZQC_SK_OTHER},
    {"SELECTED", ZQC_SK_SELECT},                    // only six characters count
    {"selec", ZQC_SK_OTHER},                        // shorter than the word
    {"", ZQC_SK_OTHER},
    {"   ", ZQC_SK_OTHER},
    {"; select 1", ZQC_SK_OTHER},
};

TEST(StatementKind, ClassifiesByFirstWord) {
    for (const Kind_Case& c : kCases) EXPECT_EQ(c.kind, fun_sql_type(c.sql)) << '"' << c.sql << '"';
}

TEST(StatementKind, FirstSemicolonCountsEvenBeforeTheWord) {
    // The search for ';' runs over the whole text, leading blanks included.
    EXPECT_EQ(ZQC_SK_SELECT, fun_sql_type("  select 'a;b'"));
    EXPECT_EQ(ZQC_SK_OTHER, fun_sql_type("  select 'a;bcdefg'"));
}

}  // namespace
