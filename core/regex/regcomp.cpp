// The pattern compiler. So far only the quantifier test the lexer asks for.
#include "zorv/zorv.h"

namespace {

inline bool S_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

extern "C" {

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
