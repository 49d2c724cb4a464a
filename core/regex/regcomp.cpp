// The pattern compiler. So far the engine choice and the quantifier test the lexer asks for.
#include "zorv/zorv.h"

namespace {

inline bool S_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

extern "C" {

// A scope may name another engine (by its table's address) under "regcomp" in %^H.
REGEXP *Zorv_pregcomp(SV *pattern, U32 flags) {
    HV *table = ZV_hintgv ? GvHV(ZV_hintgv) : nullptr;
    if (table) {
        SV **slot =
            (SV **)Zorv_hv_common_key_len(table, "regcomp", 7, HV_ACTION_SLOT, nullptr, 0);
        if (slot && *slot && SvIOK(*slot) && SvIVX(*slot)) {
            const reg_engine *eng = (const reg_engine *)(intptr_t)SvIVX(*slot);
            return eng->comp(pattern, flags);
        }
    }
    return Zorv_re_compile(pattern, flags);
}

// Whether s starts "{n}", "{n,}" or "{n,m}".
bool Zorv_regcurly(const char *s) {
    if (*s++ != '{')
        return false;
    if (!S_digit(*s))
        return false;
    while (S_digit(*s))
        s++;
    if (*s == ',') {
        s++;
        while (S_digit(*s))
            s++;
    }
    return *s == '}';
}

} // extern "C"
