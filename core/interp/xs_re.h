// The native subs of package re and of the named-capture tie, which
// universal.cpp registers at start-up.
#ifndef ZORV_INTERP_XS_RE_H
#define ZORV_INTERP_XS_RE_H

#include "zorv/zorv.h"

extern "C" {
void XS_re_is_regexp(CV *cv);
void XS_re_regname(CV *cv);
void XS_re_regnames(CV *cv);
void XS_re_regnames_count(CV *cv);
void XS_re_regexp_pattern(CV *cv);

void XS_Tie_Hash_NamedCapture_FETCH(CV *cv);
void XS_Tie_Hash_NamedCapture_STORE(CV *cv);
void XS_Tie_Hash_NamedCapture_DELETE(CV *cv);
void XS_Tie_Hash_NamedCapture_CLEAR(CV *cv);
void XS_Tie_Hash_NamedCapture_EXISTS(CV *cv);
void XS_Tie_Hash_NamedCapture_FIRSTK(CV *cv);
void XS_Tie_Hash_NamedCapture_NEXTK(CV *cv);
void XS_Tie_Hash_NamedCapture_SCALAR(CV *cv);
void XS_Tie_Hash_NamedCapture_flags(CV *cv);
}

#endif
