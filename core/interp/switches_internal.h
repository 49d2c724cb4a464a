// Helpers shared by the switch, search-list and program-source files.
#ifndef ZORV_INTERP_SWITCHES_INTERNAL_H
#define ZORV_INTERP_SWITCHES_INTERNAL_H

#include "zorv/switches.h"
#include "zorv/zorv.h"

// Blank, tab, newline, form feed and carriage return.
inline bool sw_isspace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool sw_isdigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool sw_isword(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || sw_isdigit(c) || c == '_';
}

// The line reader (declared here until its own header declares it).
extern "C" char *Zorv_sv_gets(SV *sv, ZorvIO *fp, I32 append);

// Adds one directory to @INC (length 0: the string's length).
void S_incpush(const char *dir, STRLEN len, U32 flags);
// Adds each non-empty element of a ":"-separated list.
void S_incpush_use_sep(const char *list, STRLEN len, U32 flags);
// The library directory of the build tree the executable at exe sits in: a new
// value, or null when there is no lib/ directory beside it.
SV *S_build_tree_libdir(const char *exe);
// The install prefix of the built-in directories, a new value: the folder above
// the executable's bin/ when it holds lib/zorv5, else the configured prefix.
SV *S_install_prefix(const char *exe);

#endif
