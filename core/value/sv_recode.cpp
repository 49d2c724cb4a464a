// Source-encoding hooks: byte strings decoded through the encoding object that
// ${^ENCODING} holds. The interpreter never decodes by itself; it calls the
// object's "decode" and "cat_decode" methods.
#include <string.h>

#include "zorv/zorv.h"

namespace {

// Opens the scope the method runs in: its temporaries are freed here, and the
// caller's match state survives it.
void S_enter_method_scope() {
    Zorv_push_scope();
    save_tmps();
    Zorv_save_re_context();
}

void S_leave_method_scope() {
    free_tmps_if_any();
    Zorv_pop_scope();
}

// Calls the method in scalar context with the arguments; returns its result.
SV *S_call(const char *method, SV *const *args, int n) {
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, n);
    for (int i = 0; i < n; i++)
        *++sp = args[i];
    ZV_stack_sp = sp;
    Zorv_call_method(method, G_SCALAR);
    return *ZV_stack_sp--;
}

} // namespace

extern "C" {

char *Zorv_sv_recode_to_utf8(SV *sv, SV *encoding) {
    if (!(SvPOK(sv) && !SvUTF8(sv) && !(ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES)) &&
          SvROK(encoding)))
        return SvPOKp(sv) ? SvPVX(sv) : nullptr;
    S_enter_method_scope();
    SV *args[2] = {encoding, sv};
    SV *uni = S_call("decode", args, 2);
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(uni, &len, SVopt_GET_MAGIC);
    if (s != SvPVX(sv)) {
        Zorv_sv_grow(sv, len + 1);
        memmove(SvPVX(sv), s, len + 1);
        SvCUR(sv) = len;
    }
    S_leave_method_scope();
    SvFLAGS_on(sv, SVf_UTF8);
    return SvPVX(sv);
}

bool Zorv_sv_cat_decode(SV *dsv, SV *encoding, SV *ssv, int *offset, char *tstr, int tlen) {
    if (!(SvPOK(ssv) && SvPOK(dsv) && SvROK(encoding) && offset))
        Zorv_croak("Invalid argument to sv_cat_decode");
    S_enter_method_scope();
    SV *offsv = Zorv_sv_2mortal(Zorv_newSViv(*offset));
    SV *args[5] = {encoding, dsv, ssv, offsv, Zorv_newSVpvn_flags(tstr, (STRLEN)tlen, SVs_TEMP)};
    SV *result = S_call("cat_decode", args, 5);
    const bool found = Zorv_sv_true(result) != 0;
    *offset = (int)Zorv_sv_2iv_flags(offsv, SVopt_GET_MAGIC);
    S_leave_method_scope();
    return found;
}

} // extern "C"
