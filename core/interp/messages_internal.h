// The die road shared by the message and warning code.
#ifndef ZORV_INTERP_MESSAGES_INTERNAL_H
#define ZORV_INTERP_MESSAGES_INTERNAL_H

#include "zorv/zorv.h"

// Runs $SIG{__DIE__} when set, then hands the message (NULL: rethrow $@) on.
extern "C" ZORV_NORETURN void Zorv_die_with_hook_(SV *msv);

// A fatal warning of a parse, raised while its lexer or an action may hold ops
// that only C locals know: true when the parse takes the die at its next step,
// where every op has an owner that the die frees (parser/grammar.cpp).
bool S_parse_defers_fatal_warning(SV *msv);

#endif
