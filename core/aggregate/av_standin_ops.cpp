// Element access of plain arrays, for the pads and the run functions until the
// array functions arrive. Magical and read-only arrays are not served.
#include "zorv/zorv.h"

namespace {

void S_plain_only(AV *av, const char *what) {
    if (SvMAGICAL(av))
        Zorv_croak("panic: %s of a magical array", what);
}

} // namespace

extern "C" {

SV **Zorv_av_fetch(AV *av, I32 key, I32 lval) {
    S_plain_only(av, "av_fetch");
    if (key < 0) {
        key += (I32)AvFILLp(av) + 1;
        if (key < 0)
            return nullptr;
    }
    SV **ary = AvARRAY(av);
    // A real array marks never-stored slots with the immortal undef.
    const bool empty = key > AvFILLp(av) || !ary[key] || (AvREAL(av) && ary[key] == &ZV_sv_undef);
    if (!empty)
        return &ary[key];
    if (!lval)
        return nullptr;
    return Zorv_av_store(av, key, Zorv_newSV(0));
}

SV **Zorv_av_store(AV *av, I32 key, SV *val) {
    S_plain_only(av, "av_store");
    if (SvREADONLY(av) && key >= AvFILLp(av))
        Zorv_croak("%s", ZV_no_modify);
    if (key < 0) {
        key += (I32)AvFILLp(av) + 1;
        if (key < 0)
            return nullptr;
    }
    if (!val)
        val = &ZV_sv_undef;
    if (key > AvMAX(av))
        Zorv_av_extend(av, key);
    SV **ary = AvARRAY(av);
    if (AvFILLp(av) < key) {
        // Slots between the old fill and the key read as undef.
        for (SSize_t i = AvFILLp(av) + 1; i < key; i++)
            ary[i] = AvREAL(av) ? &ZV_sv_undef : nullptr;
        AvFILLp(av) = key;
    } else if (AvREAL(av)) {
        SvREFCNT_dec(ary[key]);
    }
    ary[key] = val;
    return &ary[key];
}

void Zorv_av_fill(AV *av, I32 fill) {
    S_plain_only(av, "av_fill");
    if (fill < 0)
        fill = -1;
    if (fill <= AvMAX(av)) {
        SSize_t key = AvFILLp(av);
        SV **ary = AvARRAY(av);
        if (AvREAL(av)) {
            while (key > fill) {
                SvREFCNT_dec(ary[key]);
                ary[key--] = &ZV_sv_undef;
            }
        } else {
            while (key < fill)
                ary[++key] = &ZV_sv_undef;
        }
        AvFILLp(av) = fill;
        return;
    }
    Zorv_av_store(av, fill, &ZV_sv_undef);
}

} // extern "C"
