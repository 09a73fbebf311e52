// The kind of a statement text, by its first word (fun_sql_type).
#ifndef ZQC_STATEMENT_KIND_H
#define ZQC_STATEMENT_KIND_H

// Statement_Kind of sql (not NULL).
int statement_classify(const char* sql);

#endif
