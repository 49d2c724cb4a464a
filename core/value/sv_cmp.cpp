// String comparison. Mixed UTF-8 operands arrive with the UTF-8 conversions.
#include "value/sv_inline.h"

namespace {

// A NULL value compares as the empty string.
const char *S_string_of(SV *sv, STRLEN *len) {
    *len = 0;
    if (!sv)
        return "";
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
}

} // namespace

extern "C" {

I32 Zorv_sv_cmp(SV *sv1, SV *sv2) {
    STRLEN len1, len2;
    const char *s1 = S_string_of(sv1, &len1);
    const char *s2 = S_string_of(sv2, &len2);
    if (len1 && len2 && (SvUTF8(sv1) != 0) != (SvUTF8(sv2) != 0))
        Zorv_croak("panic: sv_cmp of mixed UTF-8 strings");
    if (!len1)
        return len2 ? -1 : 0;
    if (!len2)
        return 1;
    const int r = memcmp(s1, s2, len1 < len2 ? len1 : len2);
    if (r)
        return r < 0 ? -1 : 1;
    return len1 < len2 ? -1 : len1 > len2 ? 1 : 0;
}

} // extern "C"
