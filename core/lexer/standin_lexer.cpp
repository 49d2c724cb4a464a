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

} // extern "C"

// ---- switches, start-up state and services of other areas; weak, so that
// their own definitions replace them ----
extern "C" {

__attribute__((weak)) extern const char ZV_warn_nosemi[] = "Semicolon seems to be missing";

__attribute__((weak)) bool Zorv_sv_cat_decode(SV *dsv, SV *encoding, SV *ssv, int *offset,
                                              char *tstr, int tlen) {
    (void)dsv;
    (void)encoding;
    (void)ssv;
    (void)offset;
    (void)tstr;
    (void)tlen;
    Zorv_croak("panic: sv_cat_decode without source-encoding objects");
}

} // extern "C"
