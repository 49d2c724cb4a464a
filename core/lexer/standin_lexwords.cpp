// Message texts of other areas that the word rules and the variable tokens
// use; weak, so that the owners' definitions replace them.
#include "lexer/lexer_internal.h"

extern "C" {

__attribute__((weak)) extern const char ZV_warn_reserved[] =
    "Unquoted string \"%s\" may clash with future reserved word";
__attribute__((weak)) extern const char ZV_no_myglob[] = "\"%s\" variable %s can't be in a package";

} // extern "C"
