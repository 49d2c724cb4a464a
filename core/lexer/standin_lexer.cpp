// Services the lexer calls whose own areas are not built yet. Each does what is
// reachable with what exists and otherwise dies with a panic.
#include <stdio.h>

#include "lexer/lexer_internal.h"

extern "C" {

// ---- interpreter state set by switches, eval and the symbol tables ----
bool ZV_minus_n = false;
bool ZV_minus_p = false;
bool ZV_doextract = false;
HV *ZV_debstash = nullptr;
HV *ZV_globalstash = nullptr;

// ---- character classes: ASCII is known, other characters need the tables ----
bool Zorv_is_utf8_alnum(const U8 *p) {
    if (*p >= 0x80)
        Zorv_croak("panic: is_utf8_alnum without Unicode tables");
    return lex_isword((char)*p);
}

bool Zorv_is_utf8_idcont(const U8 *p) {
    if (*p >= 0x80)
        Zorv_croak("panic: is_utf8_idcont without Unicode tables");
    return lex_isword((char)*p);
}

bool Zorv_is_utf8_digit(const U8 *p) {
    if (*p >= 0x80)
        Zorv_croak("panic: is_utf8_digit without Unicode tables");
    return lex_isdigit((char)*p);
}

bool Zorv_is_utf8_mark(const U8 *p) {
    if (*p >= 0x80)
        Zorv_croak("panic: is_utf8_mark without Unicode tables");
    return false;
}

} // extern "C"
