// The native-sub convention as the built-in native subs write it, and the
// subs that universal.cpp registers from the files beside it.
#ifndef ZORV_INTERP_XS_INTERNAL_H
#define ZORV_INTERP_XS_INTERNAL_H

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Both answers are the interpreter's shared scalars, so callers push them without making them
// mortal.
inline SV *S_yes_no(bool b) {
    return b ? &ZV_sv_yes : &ZV_sv_no;
}

} // namespace

extern "C" {
// Arguments and answers travel on the interpreter's argument stack, hence the void results; `cv`
// serves the usage errors.
void XS_utf8_is_utf8(CV *cv);
void XS_utf8_valid(CV *cv);
void XS_utf8_encode(CV *cv);
void XS_utf8_decode(CV *cv);
void XS_utf8_upgrade(CV *cv);
void XS_utf8_downgrade(CV *cv);
void XS_utf8_native_to_unicode(CV *cv);
void XS_utf8_unicode_to_native(CV *cv);

// On a wrong argument count SvREADONLY and SvREFCNT answer undef and the two seed queries take no
// notice; the others croak.
void XS_Internals_SvREADONLY(CV *cv);
void XS_Internals_SvREFCNT(CV *cv);
void XS_Internals_hv_clear_placehold(CV *cv);
void XS_Internals_hash_seed(CV *cv);
void XS_Internals_rehash_seed(CV *cv);
void XS_Internals_HvREHASH(CV *cv);
void XS_ZorvIO_get_layers(CV *cv);

// is_regexp and regexp_pattern examine their argument; the regname subs consult the last match.
void XS_re_is_regexp(CV *cv);
void XS_re_regname(CV *cv);
void XS_re_regnames(CV *cv);
void XS_re_regnames_count(CV *cv);
void XS_re_regexp_pattern(CV *cv);

// The first argument is the tie object, whose referent holds the view flags; `flags` takes none.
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
