// The compiled half of attributes: the built-in attributes of subs (lvalue,
// method) and of variables (shared), and what the script half needs to hand
// the others to the declaring package.
#include <string.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// ax is an index from ZV_stack_base rather than a pointer, so it stays right when the stack is
// moved to grow.
struct S_xs {
    I32 ax;
    I32 items;
};

// Pops the mark, so it must run once per call, before anything else touches the stack. With the
// mark at 4 and the stack top at 7, ax is 5 and items is 3.
inline S_xs S_args() {
    const I32 ax = pop_mark() + 1;
    return {ax, (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1};
}

inline SV *&S_st(const S_xs &a, I32 i) {
    return ZV_stack_base[a.ax + i];
}

// Starts one below the first argument, so the result lands in slot ax. A call without arguments
// has no such slot, hence the extend; its return value must be used because growing may move the
// stack.
inline void S_return1(const S_xs &a, SV *sv) {
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 1);
    sp[1] = sv;
    ZV_stack_sp = sp + 1;
}

void S_return_pvn(const S_xs &a, const char *s, STRLEN len) {
    SV *t = xs_target();
    Zorv_sv_setpvn(t, s, len);
    set_magic(t);
    S_return1(a, t);
}

// Applies the built-in attributes among names[0..count); the others are put
// back at names[0..result) in their order.
I32 modify_SV_attributes(SV *sv, SV **retlist, SV **names, I32 count) {
    I32 nret = 0;
    for (I32 i = 0; i < count; i++) {
        SV *attr = names[i];
        if (!attr)
            break;
        STRLEN len;
        const char *name = Zorv_sv_2pv_flags(attr, &len, SVopt_GET_MAGIC);
        // "-lvalue" becomes "lvalue" with len 6 and negated set. The SV itself is left alone, so
        // an attribute handed back keeps its dash.
        const bool negated = len && *name == '-';
        if (negated) {
            name++;
            len--;
        }
        bool handled = false;
        if (SvTYPE(sv) == SVt_PVCV) {
            if (len == 6 && memcmp(name, "lvalue", 6) == 0) {
                if (negated)
                    CvFLAGS((CV *)sv) &= ~CVf_LVALUE;
                else
                    CvFLAGS((CV *)sv) |= CVf_LVALUE;
                handled = true;
            } else if (len == 6 && memcmp(name, "method", 6) == 0) {
                if (negated)
                    CvFLAGS((CV *)sv) &= ~CVf_METHOD;
                else
                    CvFLAGS((CV *)sv) |= CVf_METHOD;
                handled = true;
            }
        } else if (len == 6 && memcmp(name, "shared", 6) == 0) {
            // The name matches before the sign is looked at, so "-shared" on a variable dies here
            // instead of going back to the caller.
            if (negated)
                Zorv_croak("A variable may not be unshared");
            ZV_sharehook(sv);
            handled = true;
        }
        // The caller passes retlist one slot below names. As nret never exceeds i, a write reaches
        // at most slot i, which has been read already, and no pending name is lost.
        if (!handled)
            retlist[nret++] = attr;
    }
    return nret;
}

} // namespace

extern "C" {

void XS_attributes__modify_attrs(CV *cv) {
    const S_xs a = S_args();
    if (a.items < 1 || !SvROK(S_st(a, 0)))
        Zorv_croak_xs_usage(cv, "@attributes");
    const I32 n = modify_SV_attributes(SvRV(S_st(a, 0)), &S_st(a, 0), &S_st(a, 1), a.items - 1);
    // The unhandled names already sit at ax onwards. For (ref, "lvalue", "Foo") on a sub, n is 1
    // and the top becomes ax; with n at 0 it is ax - 1, the empty list.
    ZV_stack_sp = ZV_stack_base + a.ax + n - 1;
}

void XS_attributes__fetch_attrs(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1 || !SvROK(S_st(a, 0)))
        Zorv_croak_xs_usage(cv, "$reference");
    SV *sv = SvRV(S_st(a, 0));
    SV **sp = ZV_stack_base + a.ax - 1;
    if (SvTYPE(sv) == SVt_PVCV) {
        const U16 flags = CvFLAGS((CV *)sv);
        // Room for both names is made once, ahead of the pushes, which do not check. A referent
        // that is no sub skips this and yields an empty list.
        sp = extend_arg_stack(sp, 2);
        if (flags & CVf_LVALUE)
            *++sp = Zorv_newSVpvn_flags("lvalue", 6, SVs_TEMP);
        if (flags & CVf_METHOD)
            *++sp = Zorv_newSVpvn_flags("method", 6, SVs_TEMP);
    }
    ZV_stack_sp = sp;
}

void XS_attributes__guess_stash(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1 || !SvROK(S_st(a, 0)))
        Zorv_croak_xs_usage(cv, "$reference");
    SV *sv = SvRV(S_st(a, 0));
    HV *stash = nullptr;
    // Blessing is tested first, so a blessed sub reports its class and not the package of its
    // glob.
    if (SvOBJECT(sv)) {
        stash = SvSTASH(sv);
    } else if (SvTYPE(sv) == SVt_PVCV) {
        // A sub with a usable glob reports the glob's package; otherwise the stash recorded in the
        // sub is the fallback.
        GV *gv = CvGV((CV *)sv);
        if (gv && isGV_with_GP(gv) && GvGP(gv) && GvSTASH(gv))
            stash = GvSTASH(gv);
        else
            stash = CvSTASH((CV *)sv);
    } else if (SvTYPE(sv) == SVt_PVGV && isGV_with_GP(sv) && GvGP((GV *)sv)) {
        GV *egv = GvEGV((GV *)sv);
        stash = egv ? GvSTASH(egv) : GvSTASH((GV *)sv);
    }
    if (stash && HvNAME_get(stash))
        S_return_pvn(a, HvNAME_get(stash), (STRLEN)HvNAMELEN_get(stash));
    else
        S_return1(a, &ZV_sv_undef);
}

void XS_attributes_reftype(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "$reference");
    SV *rv = S_st(a, 0);
    // Magic has to run before the SvROK test, since the fetch may be what puts the reference into
    // the scalar.
    if (SvGMAGICAL(rv))
        Zorv_mg_get(rv);
    if (!SvROK(rv))
        Zorv_croak_xs_usage(cv, "$reference");
    const char *name = Zorv_sv_reftype(SvRV(rv), false);
    S_return_pvn(a, name, strlen(name));
}

void boot_attributes(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("0.12");
    static const char file[] = "attributes.cpp";
    // Takes a list of any length, so it has no prototype, unlike the others with their single
    // argument.
    Zorv_newXS("attributes::_modify_attrs", XS_attributes__modify_attrs, file);
    Zorv_newXS_flags("attributes::_fetch_attrs", XS_attributes__fetch_attrs, file, "$", 0);
    Zorv_newXS_flags("attributes::_guess_stash", XS_attributes__guess_stash, file, "$", 0);
    Zorv_newXS_flags("attributes::reftype", XS_attributes_reftype, file, "$", 0);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
