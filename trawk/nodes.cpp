// The node store and the helpers the grammar actions call.
#include "trawk.h"

#include <cstring>

extern "C" {

// Keeps the parse tree in one flat array of cells and builds nodes for the grammar. A node is a
// header cell with the type and kid count, followed by one cell per kid; its index in ops refers
// to it, and 0 means no node. Leaves made by string() own heap copies that nodes_reset frees. The
// argument helpers share curarghash: rememberargs enters a function's parameters, aryrefarg marks
// those used as arrays, fixfargs turns the marks into numbered entries, and fixrargs checks calls
// against them.
Cell ops[OPSMAX];
int mop = 1;

const char *opname[] = {
    "0",        "PROG",    "JUNK",     "HUNKS",    "RANGE",   "PAT",     "HUNK",     "PPAREN",
    "PANDAND",  "POROR",   "PNOT",     "CPAREN",   "CANDAND", "COROR",   "CNOT",     "RELOP",
    "RPAREN",   "MATCHOP", "MPAREN",   "CONCAT",   "ASSIGN",  "ADD",     "SUBTRACT", "MULT",
    "DIV",      "MOD",     "POSTINCR", "POSTDECR", "PREINCR", "PREDECR", "UMINUS",   "UPLUS",
    "PAREN",    "GETLINE", "SPRINTF",  "SUBSTR",   "STRING",  "SPLIT",   "SNEWLINE", "INDEX",
    "NUM",      "STR",     "VAR",      "FLD",      "NEWLINE", "COMMENT", "COMMA",    "SEMICOLON",
    "SCOMMENT", "STATES",  "STATE",    "PRINT",    "PRINTF",  "BREAK",   "NEXT",     "EXIT",
    "CONTINUE", "REDIR",   "IF",       "WHILE",    "FOR",     "FORIN",   "VFLD",     "BLOCK",
    "REGEX",    "LENGTH",  "LOG",      "EXP",      "SQRT",    "INT",     "DO",       "POW",
    "SUB",      "GSUB",    "MATCH",    "USERFUN",  "USERDEF", "CLOSE",   "ATAN2",    "SIN",
    "COS",      "RAND",    "SRAND",    "DELETE",   "SYSTEM",  "COND",    "RETURN",   "DEFINED",
    "STAR",     "89",
};

} // extern "C"

namespace {

// The type sits in the low 8 bits of the header and the kid count above it, hence the limit of
// 255. With mop at 10, a node of two kids takes cells 10 to 12 and mop becomes 13. The kid cells
// are left for the caller to fill.
int S_alloc(int type, int nkids) {
    if (type > 255)
        Myfatal("type > 255 (%d)\n", type);
    if (mop + 1 + nkids > OPSMAX - 1)
        Myfatal("Recompile trawk with larger OPSMAX\n");
    int n = mop;
    ops[n].ival = type + (nkids << 8);
    mop += 1 + nkids;
    return n;
}

// The text of a name leaf.
const char *S_name(int node) {
    return ops[node + 1].cval;
}

} // namespace

extern "C" {

int oper0(int type) {
    return S_alloc(type, 0);
}

int oper1(int type, int k1) {
    int n = S_alloc(type, 1);
    ops[n + 1].ival = k1;
    return n;
}

int oper2(int type, int k1, int k2) {
    int n = S_alloc(type, 2);
    ops[n + 1].ival = k1;
    ops[n + 2].ival = k2;
    return n;
}

int oper3(int type, int k1, int k2, int k3) {
    int n = S_alloc(type, 3);
    ops[n + 1].ival = k1;
    ops[n + 2].ival = k2;
    ops[n + 3].ival = k3;
    return n;
}

int oper4(int type, int k1, int k2, int k3, int k4) {
    int n = S_alloc(type, 4);
    ops[n + 1].ival = k1;
    ops[n + 2].ival = k2;
    ops[n + 3].ival = k3;
    ops[n + 4].ival = k4;
    return n;
}

int oper5(int type, int k1, int k2, int k3, int k4, int k5) {
    int n = S_alloc(type, 5);
    ops[n + 1].ival = k1;
    ops[n + 2].ival = k2;
    ops[n + 3].ival = k3;
    ops[n + 4].ival = k4;
    ops[n + 5].ival = k5;
    return n;
}

void nodes_reset() {
    // Steps from header to header by kid count, with mop as the end, so it must run before mop
    // goes back to 1.
    for (int n = 1; n < mop; n += 1 + node_kids(n))
        if (node_type(n) == OSTRING)
            safefree(ops[n + 1].cval);
    mop = 1;
}

int string(const char *text, int len) {
    int n = S_alloc(OSTRING, 1);
    // A length of 0 means the whole of text up to its NUL.
    if (!len)
        len = static_cast<int>(strlen(text));
    char *p = static_cast<char *>(safemalloc(len + 1));
    memcpy(p, text, len);
    p[len] = '\0';
    ops[n + 1].cval = p;
    return n;
}

int bl(int stmt, int breaks) {
    if (!stmt)
        return 0;
    // A block with two or more kids is returned unchanged and breaks is not used; one with a
    // single kid is rebuilt around the same statement, so no block is wrapped in another here.
    if (node_type(stmt) == OBLOCK) {
        if (node_kids(stmt) >= 2)
            return stmt;
        return oper2(OBLOCK, kid(stmt, 1), breaks);
    }
    return oper2(OBLOCK, stmt, breaks);
}

int numary(int name) {
    int numarg;
    StrBuf *key = walk(0, 0, name, &numarg, 0);
    str_cat(key, "[]");
    hstore(symtab, key->text, str_make("1"));
    str_free(key);
    return name;
}

int aryrefarg(int name) {
    if (node_type(name) != OSTRING)
        Myfatal("panic: aryrefarg %d, line %d\n", node_type(name), line);
    // A name that is not a parameter has no entry and is left alone.
    StrBuf *val = hfetch(curarghash, S_name(name));
    if (val)
        str_set(val, "*");
    return name;
}

int rememberargs(int list) {
    if (!list)
        return list;
    switch (node_type(list)) {
    case OCOMMA:
        rememberargs(kid(list, 1));
        rememberargs(kid(list, 3));
        break;
    case OVAR:
        hstore(curarghash, S_name(kid(list, 1)), str_make(""));
        break;
    default:
        Myfatal("panic: unknown argument type %d, line %d\n", node_type(list), line);
    }
    return list;
}

// Walks the parameters from left to right, count being the position from 0, and returns the
// position after the last. For f(a, b) with b marked "*", b is at 1: its node becomes OSTAR and
// "f:1" is stored as "*".
int fixfargs(int name, int list, int count) {
    if (!list)
        return count;
    switch (node_type(list)) {
    case OCOMMA:
        count = fixfargs(name, kid(list, 1), count);
        return fixfargs(name, kid(list, 3), count);
    case OVAR: {
        StrBuf *val = hfetch(curarghash, S_name(kid(list, 1)));
        if (val && strcmp(str_2ptr(val), "*") == 0) {
            str_set(val, "");
            ops[list].ival = OSTAR + (node_kids(list) << 8);
            StrBuf *key = str_make(S_name(name));
            char num[16];
            snprintf(num, sizeof num, ":%d", count);
            str_cat(key, num);
            fprintf(stderr, "Adding %s\n", key->text);
            hstore(curarghash, key->text, str_make("*"));
            str_free(key);
        }
        return count + 1;
    }
    default:
        Myfatal("panic: unknown argument type %d, arg %d, line %d\n", node_type(list), count + 1,
                line);
    }
}

int fixrargs(const char *name, int list, int count) {
    if (!list)
        return count;
    if (node_type(list) == OCOMMA) {
        count = fixrargs(name, kid(list, 1), count);
        return fixrargs(name, kid(list, 3), count);
    }
    char key[32];
    StrBuf *k = str_make(name);
    snprintf(key, sizeof key, ":%d", count);
    str_cat(k, key);
    // This is the key fixfargs stored, such as "f:1", so the function's parameters must have been
    // handled before its calls are checked.
    StrBuf *val = hfetch(curarghash, k->text);
    str_free(k);
    if (val && strcmp(str_2ptr(val), "*") == 0) {
        // Only a variable can go by reference. OSTAR passes too, being a variable node that was
        // already changed.
        if (node_type(list) == OVAR || node_type(list) == OSTAR)
            ops[list].ival = OSTAR + (node_kids(list) << 8);
        else
            Myfatal("Can't pass expression by reference as arg %d of %s\n", count + 1, name);
    }
    return count + 1;
}

} // extern "C"
