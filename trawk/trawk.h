// trawk: translates an awk program into a Zorv program.
// Shared declarations of the support library, the node store, the lexer,
// the analysis pass, the emitter and the layout stage.
#pragma once

#include <cstdio>

extern "C" {

// ---- support library ----

struct StrBuf {
    char *text;   // NUL-terminated bytes when text_ok
    double num;   // the number when num_ok
    int cap;      // bytes allocated for text
    int len;      // bytes of text in use
    StrBuf *link; // free list
    char text_ok;
    char num_ok;
};

struct NameEntry {
    NameEntry *next;
    char *key;
    StrBuf *value;
    int hash;
};

struct NameTable {
    NameEntry **array;
    int mask;  // buckets - 1
    int fill;  // non-empty buckets
    int riter; // iterator position
    NameEntry *eiter;
};

NameTable *hnew();
StrBuf *hfetch(NameTable *tb, const char *key);
int hstore(NameTable *tb, const char *key, StrBuf *val);
void hsplit(NameTable *tb);

StrBuf *str_new(int len);
StrBuf *str_make(const char *text);
void str_free(StrBuf *str);
void str_set(StrBuf *str, const char *text);
void str_nset(StrBuf *str, const char *bytes, int len);
void str_numset(StrBuf *str, double num);
void str_sset(StrBuf *to, StrBuf *from);
void str_cat(StrBuf *str, const char *text);
void str_ncat(StrBuf *str, const char *bytes, int len);
void str_scat(StrBuf *to, StrBuf *from);
char *str_2ptr(StrBuf *str);
int str_len(StrBuf *str);
char *str_gets(StrBuf *str, FILE *fp);
void growstr(char **ptr, int *cap, int size);

void *safemalloc(size_t n);
void *saferealloc(void *ptr, size_t n);
void safefree(void *ptr);
char *savestr(const char *text);
int field_number(const char *digits); // -1 when past the largest int
char *cpytill(char *to, const char *from, int delim);
char *cpy2(char *to, const char *from, int delim);
char *instr(const char *text, const char *part);
[[noreturn]] void Myfatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- node store ----

enum {
    OPROG = 1,
    OJUNK,
    OHUNKS,
    ORANGE,
    OPAT,
    OHUNK,
    OPPAREN,
    OPANDAND,
    OPOROR,
    OPNOT,
    OCPAREN,
    OCANDAND,
    OCOROR,
    OCNOT,
    ORELOP,
    ORPAREN,
    OMATCHOP,
    OMPAREN,
    OCONCAT,
    OASSIGN,
    OADD,
    OSUBTRACT,
    OMULT,
    ODIV,
    OMOD,
    OPOSTINCR,
    OPOSTDECR,
    OPREINCR,
    OPREDECR,
    OUMINUS,
    OUPLUS,
    OPAREN,
    OGETLINE,
    OSPRINTF,
    OSUBSTR,
    OSTRING,
    OSPLIT,
    OSNEWLINE,
    OINDEX,
    ONUM,
    OSTR,
    OVAR,
    OFLD,
    ONEWLINE,
    OCOMMENT,
    OCOMMA,
    OSEMICOLON,
    OSCOMMENT,
    OSTATES,
    OSTATE,
    OPRINT,
    OPRINTF,
    OBREAK,
    ONEXT,
    OEXIT,
    OCONTINUE,
    OREDIR,
    OIF,
    OWHILE,
    OFOR,
    OFORIN,
    OVFLD,
    OBLOCK,
    OREGEX,
    OLENGTH,
    OLOG,
    OEXP,
    OSQRT,
    OINT,
    ODO,
    OPOW,
    OSUB,
    OGSUB,
    OMATCH,
    OUSERFUN,
    OUSERDEF,
    OCLOSE,
    OATAN2,
    OSIN,
    OCOS,
    ORAND,
    OSRAND,
    ODELETE,
    OSYSTEM,
    OCOND,
    ORETURN,
    ODEFINED,
    OSTAR
};

union Cell {
    int ival;
    char *cval;
};

enum { OPSMAX = 50000 };
extern Cell ops[OPSMAX];
extern int mop;
extern const char *opname[];

int oper0(int type);
int oper1(int type, int k1);
int oper2(int type, int k1, int k2);
int oper3(int type, int k1, int k2, int k3);
int oper4(int type, int k1, int k2, int k3, int k4);
int oper5(int type, int k1, int k2, int k3, int k4, int k5);
int string(const char *text, int len);
void nodes_reset(); // frees every node: the store starts again

int bl(int stmt, int breaks);
int numary(int name);
int aryrefarg(int name);
int rememberargs(int list);
int fixfargs(int name, int list, int count);
int fixrargs(const char *name, int list, int count);

int yylex();
void yyerror(const char *msg);

// ---- lexer ----

extern StrBuf *linestr;
extern char *bufptr;
extern int line;
extern const char *filename;
extern FILE *rsfp;
extern char *tokenbuf;
extern int tokenbuf_cap;
extern int expectterm;
extern int idtype;
char *scanpat(char *p);
void lex_reset(); // for a new program text in the same process
char *scannum(char *p);

// ---- flags shared by the stages ----

extern int root, begins, ends, in_begin;
extern int need_entire, do_chop, do_split, split_to_array, do_opens, do_fancy_opens;
extern int saw_OFS, saw_ORS, saw_RS, saw_FS, saw_NR, saw_line_op, lval_field;
extern int maxfld, absmaxfld, const_FS, fswitch, old_awk;
extern char *namelist;
extern NameTable *symtab, *curarghash;

// ---- analysis and emission ----

extern int reads_args;
extern int subretnum, realexit, exitval, saw_getline, saw_fh, saw_FNR, saw_argv0, arymax;
extern char **nameary;
extern StrBuf *opens, *subs;
int prewalk(int numit, int level, int node, int *numericptr);
void numericize(int node);
bool string_valued(int node);
// Kinds of values (bits): awk numbers, strings, and text from input.
enum { KIND_NUM = 1, KIND_STR = 2, KIND_INPUT = 4, KIND_ANY = 7, KIND_FRAC = 8 };
void analyse_kinds(int root);
int node_kind(int node);
int node_frac(int node); // a number of it may not be integral
int node_mixed(int node); // a scalar whose values may be of more than one kind
int node_own_scalar(int node); // a scalar of the program's own, no special one
int node_field(int node); // a field, not the record
int fields_mixed(); // the program stores values other than input into fields
bool program_has_hunk(int node);
int kinds_operands(); // NAME=value operands may set the program's variables
int kinds_nr_stored(); // the program assigns NR
int kinds_plain_getline(); // the program reads its input with getline too
int array_mixed(const char *name); // an array whose values may be of more than one kind
int result_mixed(const char *fun); // a function's results may be of more than one kind
int param_count(const char *fun);
int param_node(const char *fun, int i);
void renamed_words(StrBuf *str);
StrBuf *walk(int useval, int level, int node, int *numericptr, int minprec);
void tab(StrBuf *str, int level);
void fixtab(StrBuf *str, int level);
void addsemi(StrBuf *str);
void emit_split(StrBuf *str, int level);

// ---- layout ----

extern int checkers;
void fixup(StrBuf *str);
void putlines(StrBuf *str);

// ---- the stages in order ----

StrBuf *translate();   // parse rsfp, analyse and emit: the finished program
void translate_reset(); // back to the state before the first translation

} // extern "C"

// The parser and its token value, as the parser generator declares them.
int yyparse();
extern int yylval;

// Byte that stands for one source byte the layout stage must not read as a
// mark: it is followed by two lower-case hex digits.
constexpr char ENCODED_BYTE = '\001';
// Doubt mark on a line.
constexpr char DOUBT_BYTE = '\377';

// Node header helpers.
inline int node_type(int n) {
    return ops[n].ival & 255;
}
inline int node_kids(int n) {
    return ops[n].ival >> 8;
}
inline int kid(int n, int i) {
    return ops[n + i].ival;
}

// Grows tokenbuf to hold at least n bytes.
void tokenbuf_need(int n);
