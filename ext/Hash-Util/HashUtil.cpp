// The compiled half of Hash::Util: the keys of a restricted hash that plain
// iteration hides (deleted allowed keys, held by placeholders), and a store
// that keeps the value itself instead of a copy.
#include "zorv/zorv.h"

namespace {

struct S_xs {
    I32 ax;
    I32 items;
};

// Pops the call's mark and derives the argument window from it. With the mark at offset 4 and the
// stack top at 7, ax is 5 and items is 3; with the top still at the mark, items is 0.
inline S_xs S_args() {
    const I32 ax = pop_mark() + 1;
    return {ax, (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1};
}

inline SV *&S_st(const S_xs &a, I32 i) {
    return ZV_stack_base[a.ax + i];
}

inline void S_return1(const S_xs &a, SV *sv) {
    // Growing the stack may move it, so only the returned pointer is used afterwards.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 1);
    sp[1] = sv;
    ZV_stack_sp = sp + 1;
}

inline bool S_is_ref_to(SV *sv, svtype type) {
    return SvROK(sv) && SvTYPE(SvRV(sv)) == type;
}

// Pushes the keys of hv, all of them or only the hidden ones.
void S_push_keys(const S_xs &a, HV *hv, bool hidden_only) {
    // Results overwrite the arguments from the first slot on, so hv must have been taken out of
    // its reference before the call.
    SV **sp = ZV_stack_base + a.ax - 1;
    Zorv_hv_iterinit(hv);
    while (HE *he = Zorv_hv_iternext_flags(hv, HV_ITER_WANT_PLACEHOLDERS)) {
        // Hidden keys are recognised by the address of the shared placeholder value, not by its
        // content. An allowed key that exists with an undefined value is therefore not hidden.
        if (hidden_only && HeVAL(he) != &ZV_sv_placeholder)
            continue;
        sp = extend_arg_stack(sp, 1);
        *++sp = Zorv_hv_iterkeysv(he);
    }
    ZV_stack_sp = sp;
}

} // namespace

extern "C" {

void XS_Hash__Util_all_keys(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 3)
        Zorv_croak_xs_usage(cv, "hash, keys, placeholder");
    SV *hash = S_st(a, 0);
    if (!S_is_ref_to(hash, SVt_PVHV))
        Zorv_croak("First argument to all_keys() must be an HASH reference");
    if (!S_is_ref_to(S_st(a, 1), SVt_PVAV))
        Zorv_croak("Second argument to all_keys() must be an ARRAY reference");
    if (!S_is_ref_to(S_st(a, 2), SVt_PVAV))
        Zorv_croak("Third argument to all_keys() must be an ARRAY reference");
    HV *hv = (HV *)SvRV(hash);
    AV *keys = (AV *)SvRV(S_st(a, 1));
    AV *placeholder = (AV *)SvRV(S_st(a, 2));
    // Both arrays are emptied only after all three arguments have passed their checks, so a bad
    // call leaves them untouched.
    Zorv_av_clear(keys);
    Zorv_av_clear(placeholder);
    Zorv_hv_iterinit(hv);
    while (HE *he = Zorv_hv_iternext_flags(hv, HV_ITER_WANT_PLACEHOLDERS)) {
        // The array will own the key, so it needs a reference of its own. If a restricted hash
        // holds a and has had b deleted, keys receives a and placeholder receives b.
        SV *key = SvREFCNT_inc(Zorv_hv_iterkeysv(he));
        Zorv_av_push(HeVAL(he) == &ZV_sv_placeholder ? placeholder : keys, key);
    }
    S_return1(a, hash);
}

void XS_Hash__Util_hidden_ref_keys(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "hash");
    if (!S_is_ref_to(S_st(a, 0), SVt_PVHV))
        Zorv_croak("First argument to hidden_keys() must be an HASH reference");
    S_push_keys(a, (HV *)SvRV(S_st(a, 0)), true);
}

// Legal keys are the present and the hidden ones together, hence no filtering.
void XS_Hash__Util_legal_ref_keys(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "hash");
    if (!S_is_ref_to(S_st(a, 0), SVt_PVHV))
        Zorv_croak("First argument to legal_keys() must be an HASH reference");
    S_push_keys(a, (HV *)SvRV(S_st(a, 0)), false);
}

void XS_Hash__Util_hv_store(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 3)
        Zorv_croak_xs_usage(cv, "hvref, key, val");
    if (!S_is_ref_to(S_st(a, 0), SVt_PVHV))
        Zorv_croak("First argument to hv_store() must be a hash reference");
    HV *hv = (HV *)SvRV(S_st(a, 0));
    // The hash is to own the very value the caller passed, so a reference is added for it; a later
    // change to the caller's variable then shows in the hash.
    SV *val = SvREFCNT_inc(S_st(a, 2));
    if (Zorv_hv_common(hv, S_st(a, 1), nullptr, 0, 0, HV_ACTION_STORE, val, 0)) {
        S_return1(a, &ZV_sv_yes);
        return;
    }
    // Nothing was stored, so the reference added above is given back before false is returned.
    SvREFCNT_dec(val);
    S_return1(a, &ZV_sv_no);
}

void boot_Hash__Util(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("0.07");
    static const char file[] = "HashUtil.cpp";
    // The prototype makes the caller's plain hash and arrays arrive as references, which the type
    // checks in all_keys expect.
    Zorv_newXS_flags("Hash::Util::all_keys", XS_Hash__Util_all_keys, file, "\\%\\@\\@", 0);
    Zorv_newXS("Hash::Util::hidden_ref_keys", XS_Hash__Util_hidden_ref_keys, file);
    Zorv_newXS("Hash::Util::legal_ref_keys", XS_Hash__Util_legal_ref_keys, file);
    Zorv_newXS_flags("Hash::Util::hv_store", XS_Hash__Util_hv_store, file, "\\%$$", 0);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
