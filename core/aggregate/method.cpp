// Method lookup: the class's own stash, its linearised ancestors, then UNIVERSAL,
// with the results cached in the class's globs; SUPER and AUTOLOAD.
#include "zorv/zorv.h"

namespace {

inline SV **S_slot(HV *stash, const char *name, STRLEN len, bool lval) {
    SV **svp = (SV **)Zorv_hv_common(stash, nullptr, name, len, 0,
                                     lval ? HV_ACTION_SLOT | HV_ACTION_LVALUE : HV_ACTION_SLOT,
                                     nullptr, 0);
    return svp && *svp != &ZV_sv_undef ? svp : nullptr;
}

// The entry as a glob with a record, or NULL when it cannot be one.
GV *S_as_glob(SV *entry, HV *stash, const char *name, STRLEN len) {
    if (SvTYPE(entry) != SVt_PVGV)
        Zorv_gv_init((GV *)entry, stash, name, len, 1);
    return isGV_with_GP(entry) && GvGP((GV *)entry) ? (GV *)entry : nullptr;
}

// A sub with a body or a native function, as opposed to a declaration.
inline bool S_has_body(const CV *cv) {
    return CvROOT(cv) != nullptr;
}

inline bool S_is_autoload(const char *name, STRLEN len) {
    return len == 8 && memcmp(name, "AUTOLOAD", 8) == 0;
}

// Caches an inherited sub in the class's glob, unless the glob is shared or the
// sub is a stub (a later definition or AUTOLOAD must not be masked).
void S_cache(GV *topgv, CV *cv, U32 stamp) {
    if (!topgv || GvREFCNT(topgv) != 1 || !cv || !S_has_body(cv))
        return;
    CV *old = GvCV(topgv);
    GvCV(topgv) = (CV *)SvREFCNT_inc((SV *)cv);
    GvCVGEN(topgv) = stamp;
    SvREFCNT_dec((SV *)old);
}

const char *S_pv(SV *sv, STRLEN *len) {
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

HV *S_gv_get_super_pkg(const char *name, I32 len) {
    if (HV *stash = Zorv_gv_stashpvn(name, (U32)len, 0))
        return stash;
    HV *stash = Zorv_gv_stashpvn(name, (U32)len, GVopt_ADD);
    SV **gvp = S_slot(stash, "ISA", 3, true);
    GV *gv = (GV *)*gvp;
    if (!isGV_with_GP(gv))
        Zorv_gv_init(gv, stash, "ISA", 3, 1);
    AV *superisa = GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV));
    GvFLAGS(gv) |= GVf_MULTI;
    HV *curstash = ZV_curcop ? CopSTASH(ZV_curcop) : nullptr;
    SV *parent =
        curstash && HvNAME_HEK(curstash) ? Zorv_newSVhek(HvNAME_HEK(curstash)) : Zorv_newSV(0);
    // The element goes in before the magic, and the change is reported once, as
    // the array's set magic would.
    Zorv_av_push(superisa, parent);
    Zorv_sv_magic((SV *)superisa, (SV *)gv, ZORV_MAGIC_isa, nullptr, 0);
    Zorv_sv_magic(parent, (SV *)superisa, ZORV_MAGIC_isaelem, nullptr, 0);
    Zorv_mro_isa_changed_in(stash);
    return stash;
}

} // namespace

extern "C" {

GV *Zorv_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level) {
    bool create = level >= 0;
    if (!stash) {
        create = false;
        stash = Zorv_gv_stashpvn("UNIVERSAL", 9, 0);
        if (!stash)
            return nullptr;
    }
    const HEK *hvname = HvNAME_HEK(stash);
    if (!hvname)
        Zorv_croak("Can't use anonymous symbol table for method lookup");

    const U32 stamp = HvMROMETA(stash)->cache_gen + ZV_sub_generation;

    GV *topgv = nullptr;
    if (SV **gvp = S_slot(stash, name, len, create)) {
        topgv = S_as_glob(*gvp, stash, name, len);
        if (topgv) {
            if (CV *cand = GvCV(topgv)) {
                if (!GvCVGEN(topgv) || GvCVGEN(topgv) == stamp)
                    return topgv;
                GvCV(topgv) = nullptr; // a stale cache entry
                GvCVGEN(topgv) = 0;
                SvREFCNT_dec((SV *)cand);
            } else if (GvCVGEN(topgv) == stamp) {
                return nullptr; // known to be missing
            }
        }
    }

    AV *linear;
    const I32 namelen = HEK_LEN(hvname);
    if (namelen >= 7 && memcmp(HEK_KEY(hvname) + namelen - 7, "::SUPER", 7) == 0)
        linear = Zorv_mro_get_linear_isa(
            Zorv_gv_stashpvn(HEK_KEY(hvname), (U32)(namelen - 7), GVopt_ADD));
    else
        linear = Zorv_mro_get_linear_isa(stash);

    for (I32 i = 1; i <= AvFILLp(linear); i++) {
        SV *linear_sv = AvARRAY(linear)[i];
        HV *cstash = Zorv_gv_stashsv(linear_sv, 0);
        if (!cstash) {
            Zorv_ck_warner(ZORV_WARN_SYNTAX, "Can't locate package %-p for @%s::ISA", linear_sv,
                           HEK_KEY(hvname));
            continue;
        }
        SV **gvp = S_slot(cstash, name, len, false);
        if (!gvp)
            continue;
        GV *candidate = S_as_glob(*gvp, cstash, name, len);
        CV *cand_cv = candidate ? GvCV(candidate) : nullptr;
        if (!cand_cv || GvCVGEN(candidate))
            continue; // nothing there, or only that class's own cache entry
        S_cache(topgv, cand_cv, stamp);
        return candidate;
    }

    if (level == 0 || level == -1) {
        if (GV *candidate = Zorv_gv_fetchmeth(nullptr, name, len, 1)) {
            S_cache(topgv, GvCV(candidate), stamp);
            return candidate;
        }
    }

    if (topgv && GvREFCNT(topgv) == 1)
        GvCVGEN(topgv) = stamp;
    return nullptr;
}

GV *Zorv_gv_fetchmeth_autoload(HV *stash, const char *name, STRLEN len, I32 level) {
    if (GV *gv = Zorv_gv_fetchmeth(stash, name, len, level))
        return gv;
    if (!stash || S_is_autoload(name, len))
        return nullptr;
    GV *agv = Zorv_gv_fetchmeth(stash, "AUTOLOAD", 8, 0);
    if (!agv || !GvCV(agv) || !S_has_body(GvCV(agv)))
        return nullptr;
    // A glob without a sub: calling it goes to AUTOLOAD.
    if (level < 0)
        Zorv_gv_fetchmeth(stash, name, len, 0);
    SV **gvp = S_slot(stash, name, len, level >= 0);
    return gvp ? (GV *)*gvp : nullptr;
}

GV *Zorv_gv_fetchmethod_flags(HV *stash, const char *name, U32 flags) {
    SV *ostash = (SV *)stash; // what AUTOLOAD and the messages name
    if (stash && SvTYPE(stash) < SVt_PVHV)
        stash = nullptr;

    const char *nsplit = nullptr; // the separator before the method name
    const char *origname = name;
    for (const char *n = name; *n; n++) {
        if (*n == '\'') {
            nsplit = n;
            name = n + 1;
        } else if (n[0] == ':' && n[1] == ':') {
            nsplit = n;
            name = n + 2;
            n++;
        }
    }
    const STRLEN pkglen = nsplit ? (STRLEN)(nsplit - origname) : 0;

    if (nsplit) {
        if (pkglen == 5 && memcmp(origname, "SUPER", 5) == 0) {
            HV *cur = ZV_curcop ? CopSTASH(ZV_curcop) : nullptr;
            const char *curname = cur ? HvNAME_get(cur) : nullptr;
            SV *tmpstr = Zorv_sv_2mortal(Zorv_newSVpvf("%s::SUPER", curname ? curname : ""));
            stash = S_gv_get_super_pkg(SvPVX(tmpstr), (I32)SvCUR(tmpstr));
        } else {
            stash = Zorv_gv_stashpvn(origname, (U32)pkglen, 0);
            if (!stash && pkglen >= 7 && memcmp(nsplit - 7, "::SUPER", 7) == 0 &&
                Zorv_gv_stashpvn(origname, (U32)(pkglen - 7), 0))
                stash = S_gv_get_super_pkg(origname, (I32)pkglen);
        }
        ostash = (SV *)stash;
    }

    const STRLEN namelen = strlen(name);
    GV *gv = Zorv_gv_fetchmeth(stash, name, namelen, 0);
    if (!gv) {
        if (strcmp(name, "import") == 0 || strcmp(name, "unimport") == 0)
            return (GV *)&ZV_sv_yes; // importing from a module without import does nothing
        if (flags & GVmeth_AUTOLOAD)
            gv = Zorv_gv_autoload4((HV *)ostash, name, namelen, 1);
        if (!gv && (flags & GVmeth_CROAK)) {
            if (stash)
                Zorv_croak("Can't locate object method \"%s\" via package \"%.*s\"", name,
                           (int)HvNAMELEN_get(stash), HvNAME_get(stash));
            const char *pkg = origname;
            STRLEN plen = pkglen;
            if (!nsplit) {
                if (ostash) {
                    pkg = S_pv(ostash, &plen);
                } else {
                    pkg = "";
                    plen = 0;
                }
            }
            Zorv_croak("Can't locate object method \"%s\" via package \"%.*s\" (perhaps you "
                       "forgot to load \"%.*s\"?)",
                       name, (int)plen, pkg, (int)plen, pkg);
        }
        return gv;
    }

    if (flags & GVmeth_AUTOLOAD) {
        CV *cv = GvCV(gv);
        if (cv && !S_has_body(cv)) {
            // A stub: AUTOLOAD is looked for from the stub's own package.
            GV *stubgv = gv;
            if (!(CvFLAGS(cv) & CVf_ANON)) {
                GV *own = CvGV(cv);
                if (own && isGV_with_GP(own) && GvGP(own) && GvCV(own) == cv)
                    stubgv = own;
            }
            if (GV *autogv = Zorv_gv_autoload4(GvSTASH(stubgv), GvNAME(stubgv),
                                               (STRLEN)GvNAMELEN(stubgv), 1))
                gv = autogv;
        }
    }
    return gv;
}

GV *Zorv_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload) {
    return Zorv_gv_fetchmethod_flags(stash, name, autoload ? GVmeth_AUTOLOAD : 0);
}

GV *Zorv_gv_autoload4(HV *stash, const char *name, STRLEN len, I32 method) {
    if (S_is_autoload(name, len))
        return nullptr;
    const char *packname = "";
    STRLEN packlen = 0;
    if (stash) {
        if (SvTYPE(stash) < SVt_PVHV) {
            packname = S_pv((SV *)stash, &packlen);
            stash = nullptr;
        } else if (HvNAME_HEK(stash)) {
            packname = HvNAME_get(stash);
            packlen = (STRLEN)HvNAMELEN_get(stash);
        }
    }

    GV *gv = Zorv_gv_fetchmeth(stash, "AUTOLOAD", 8, 0);
    if (!gv)
        return nullptr;
    CV *cv = GvCV(gv);
    if (!cv || !S_has_body(cv))
        return nullptr;

    if (!method && (GvCVGEN(gv) || GvSTASH(gv) != stash))
        Zorv_ck_warner_d(ZORV_WARN_DEPRECATED,
                         "Use of inherited AUTOLOAD for non-method %s::%.*s() is deprecated",
                         packname, (int)len, name);

    if (CvFLAGS(cv) & CVf_ISXSUB) {
        // A native AUTOLOAD reads the name from its own string slot. The slot then
        // never owns a buffer, so freeing the sub cannot free the caller's name.
        if (SvLEN(cv)) {
            Zorv_safesysfree(SvPVX(cv));
            SvLEN(cv) = 0;
            SvFLAGS(cv) &= ~(SVf_POK | SVp_POK);
        }
        CvSTASH(cv) = stash;
        SvPVX(cv) = const_cast<char *>(name);
        SvCUR(cv) = len;
        return gv;
    }

    // $AUTOLOAD of the package the AUTOLOAD sub was defined in.
    GV *home = CvGV(cv) && isGV_with_GP(CvGV(cv)) ? CvGV(cv) : gv;
    HV *varstash = GvSTASH(home);
    if (!varstash)
        return gv;
    SV **vargvp = S_slot(varstash, "AUTOLOAD", 8, true);
    if (!vargvp)
        return gv;
    GV *vargv = (GV *)*vargvp;
    Zorv_push_scope();
    if (!isGV_with_GP(vargv)) {
        Zorv_gv_init(vargv, varstash, "AUTOLOAD", 8, 0);
        GvSV_(vargv) = Zorv_newSV(0);
    }
    Zorv_pop_scope();
    SV *varsv = GvSVn(vargv);
    Zorv_sv_setpvn(varsv, packname, packlen);
    Zorv_sv_catpvn_flags(varsv, "::", 2, 0);
    Zorv_sv_catpvn_flags(varsv, name, len, 0);
    return gv;
}

} // extern "C"
