// Services of other areas that the word rules and the variable tokens call;
// weak, so that the owners' definitions replace them.
#include "lexer/lexer_internal.h"

extern "C" {

__attribute__((weak)) extern const char ZV_warn_reserved[] =
    "Unquoted string \"%s\" may clash with future reserved word";
__attribute__((weak)) extern const char ZV_no_myglob[] = "\"%s\" variable %s can't be in a package";

// The sub-reference op; its check function is the sub definition code's.
__attribute__((weak)) OP *Zorv_newCVREF(I32 flags, OP *o) {
    return Zorv_newUNOP(OP_RV2CV, flags, Zorv_scalar(o));
}

__attribute__((weak)) PADOFFSET Zorv_allocmy(const char *name, STRLEN len, U32 flags) {
    (void)len;
    (void)flags;
    Zorv_croak("panic: allocmy of %s without lexical declarations", name);
}

} // extern "C"
