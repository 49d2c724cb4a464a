// Sub definition: native subs and the special-block queues. Named subs with
// bodies arrive with the parser; until then defining one dies.
#include "zorv/zorv.h"

namespace {

constexpr U32 S_XS_DYNAMIC_FILENAME = 0x1;

// A sub named BEGIN runs at once; END, UNITCHECK, CHECK and INIT are queued and
// leave their glob, so that the queue holds the only reference.
void S_process_special_blocks(const char *fullname, GV *gv, CV *cv) {
    const char *colon = strrchr(fullname, ':');
    const char *name = colon ? colon + 1 : fullname;
    if (strcmp(name, "BEGIN") == 0) {
        // The run frees it; whoever defined it may still look at it.
        Zorv_sv_2mortal(SvREFCNT_inc((SV *)cv));
        const I32 oldscope = ZV_scopestack_ix;
        Zorv_push_scope();
        Zorv_save_generic_svref((SV **)&ZV_compiling.cop_filegv);
        Zorv_save_I32((I32 *)&ZV_compiling.cop_line);
        Zorv_av_create_and_push(&ZV_beginav, (SV *)cv);
        GvCV(gv) = nullptr;
        Zorv_call_list(oldscope, ZV_beginav);
        ZV_curcop = &ZV_compiling;
        CopHINTS(&ZV_compiling) = ZV_hints;
        Zorv_pop_scope();
        return;
    }
    if (strcmp(name, "END") == 0) {
        Zorv_av_create_and_unshift_one(&ZV_endav, (SV *)cv);
    } else if (strcmp(name, "UNITCHECK") == 0) {
        Zorv_av_create_and_unshift_one(&ZV_unitcheckav, (SV *)cv);
    } else if (strcmp(name, "CHECK") == 0) {
        if (ZV_main_start)
            Zorv_ck_warner(ZORV_WARN_VOID, "Too late to run CHECK block");
        Zorv_av_create_and_unshift_one(&ZV_checkav, (SV *)cv);
    } else if (strcmp(name, "INIT") == 0) {
        if (ZV_main_start)
            Zorv_ck_warner(ZORV_WARN_VOID, "Too late to run INIT block");
        Zorv_av_create_and_push(&ZV_initav, (SV *)cv);
    } else {
        return;
    }
    GvCV(gv) = nullptr;
}

// Redefining a sub of the autouse package is worth a warning; others are replaced silently.
void S_warn_redefined(const char *name, CV *old) {
    if (!Zorv_ckwarn(ZORV_WARN_REDEFINE))
        return;
    GV *ogv = CvGV(old);
    HV *ostash = ogv ? GvSTASH(ogv) : nullptr;
    const char *oname = ostash ? HvNAME_get(ostash) : nullptr;
    if (!oname || strcmp(oname, "autouse") != 0)
        return;
    const U32 oldline = CopLINE(ZV_curcop);
    if (ZV_parser && ZV_parser->statement_line != 0xFFFFFFFFu)
        CopLINE(ZV_curcop) = ZV_parser->statement_line;
    Zorv_warner(ZORV_WARN_REDEFINE,
                Zorv_cv_const_sv(old) ? "Constant subroutine %s redefined"
                                      : "Subroutine %s redefined",
                name);
    CopLINE(ZV_curcop) = oldline;
}

} // namespace

extern "C" {

CV *Zorv_newXS(const char *name, XSUBADDR_t subaddr, const char *filename) {
    const char *lookup = name ? name : ZV_curstash ? "__ANON__" : "__ANON__::__ANON__";
    GV *gv = Zorv_gv_fetchpv(lookup, GVopt_ADD_MULTI, SVt_PVCV);
    if (!subaddr)
        Zorv_croak("panic: no address for '%s' in '%s'", lookup, filename);

    CV *cv = name ? GvCV(gv) : nullptr;
    if (cv) {
        if (GvCVGEN(gv)) {
            // Only a cached method: not a definition.
            SvREFCNT_dec((SV *)cv);
            cv = nullptr;
        } else if (CvROOT(cv) || (GvFLAGS(gv) & GVf_ASSUMECV)) {
            S_warn_redefined(name, cv);
            SvREFCNT_dec((SV *)cv);
            cv = nullptr;
        }
    }
    if (cv) {
        Zorv_cv_undef(cv); // a bare declaration gets the native function
    } else {
        cv = (CV *)Zorv_newSV_type(SVt_PVCV);
        if (name) {
            GvCV(gv) = cv;
            GvCVGEN(gv) = 0;
            Zorv_mro_method_changed_in(GvSTASH(gv));
        }
    }
    CvGV(cv) = gv;
    (void)Zorv_gv_fetchfile(filename);
    CvFILE(cv) = (char *)filename;
    CvFLAGS(cv) |= CVf_ISXSUB;
    CvXSUB(cv) = subaddr;
    if (name)
        S_process_special_blocks(name, gv, cv);
    else
        CvFLAGS(cv) |= CVf_ANON;
    return cv;
}

CV *Zorv_newXS_flags(const char *name, XSUBADDR_t subaddr, const char *filename, const char *proto,
                     U32 flags) {
    CV *cv = Zorv_newXS(name, subaddr, filename);
    if (flags & S_XS_DYNAMIC_FILENAME) {
        // One buffer owned by the sub: the prototype with its NUL, then the file name.
        const STRLEN plen = proto ? strlen(proto) : 0;
        const STRLEN poff = proto ? plen + 1 : 0;
        const STRLEN flen = strlen(filename);
        char *buf = (char *)Zorv_safesysmalloc(poff + flen + 1);
        if (proto)
            memcpy(buf, proto, plen + 1);
        memcpy(buf + poff, filename, flen + 1);
        if (SvPVX(cv) && SvLEN(cv))
            Zorv_safesysfree(SvPVX(cv));
        SvPVX(cv) = buf;
        SvCUR(cv) = plen;
        SvLEN(cv) = poff + flen + 1;
        if (proto)
            SvFLAGS(cv) |= SVf_POK | SVp_POK;
        else
            SvFLAGS(cv) &= ~(SVf_POK | SVp_POK);
        CvFILE(cv) = buf + poff;
    } else if (proto) {
        Zorv_sv_setpv((SV *)cv, proto);
    }
    return cv;
}

CV *Zorv_newCONSTSUB(HV *stash, const char *name, SV *sv) {
    (void)stash;
    (void)name;
    SvREFCNT_dec(sv);
    Zorv_croak("panic: newCONSTSUB without the op constructors");
}

I32 Zorv_start_subparse(I32 is_format, U32 flags) {
    (void)is_format;
    (void)flags;
    Zorv_croak("panic: start_subparse without a parser");
}

} // extern "C"
