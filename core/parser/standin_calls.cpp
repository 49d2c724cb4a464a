// Services of the closures code that sub calls need, as weak definitions that
// the real ones replace at link time.
#include "zorv/zorv.h"

#define S_WEAK __attribute__((weak))

extern "C" {

// The pad of a new recursion depth, built from the one above it: captured,
// state and sub slots are shared, the rest are fresh.
S_WEAK void Zorv_pad_push(PADLIST *padlist, int depth) {
    if (depth <= AvFILLp(padlist))
        return;
    SV **svp = AvARRAY(padlist);
    AV *names = (AV *)svp[0];
    AV *oldpad = (AV *)svp[depth - 1];
    SV **oldpad_ary = AvARRAY(oldpad);
    SV **names_ary = AvARRAY(names);
    const SSize_t names_fill = AvFILLp(names);
    AV *newpad = (AV *)Zorv_newSV_type(SVt_PVAV);
    for (SSize_t ix = AvFILLp(oldpad); ix > 0; ix--) {
        SV *namesv = ix <= names_fill ? names_ary[ix] : nullptr;
        SV *sv;
        if (namesv && namesv != &ZV_sv_undef) {
            const char *name = SvPVX_const(namesv);
            if ((SvFLAGS(namesv) & (SVf_FAKE | SVpad_STATE)) || *name == '&') {
                sv = oldpad_ary[ix] ? SvREFCNT_inc(oldpad_ary[ix]) : &ZV_sv_undef;
            } else {
                sv = *name == '@'   ? Zorv_newSV_type(SVt_PVAV)
                     : *name == '%' ? Zorv_newSV_type(SVt_PVHV)
                                    : Zorv_newSV(0);
                SvFLAGS(sv) |= SVs_PADMY;
            }
        } else {
            sv = Zorv_newSV(0);
            SvFLAGS(sv) |= SVs_PADTMP;
        }
        Zorv_av_store(newpad, (I32)ix, sv);
    }
    AV *args = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_extend(args, 0);
    SvFLAGS(args) = (SvFLAGS(args) & ~SVpav_REAL) | SVpav_REIFY;
    Zorv_av_store(newpad, 0, (SV *)args);
    Zorv_av_store(padlist, depth, (SV *)newpad);
    AvFILLp(padlist) = depth;
}

} // extern "C"
