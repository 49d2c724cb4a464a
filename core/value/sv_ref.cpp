// References made in place, blessing, the type names of referents, the object
// tests, undoing a reference and turning a fake glob back into a string.
#include "value/sv_inline.h"

#include "zorv/gv.h"
#include "zorv/hv.h"
#include "zorv/mg.h"

namespace {

// The class name of a stash, or NULL when it has none.
inline const HEK *S_class_hek(const HV *stash) {
    return stash ? HvNAME_HEK(const_cast<HV *>(stash)) : nullptr;
}

// The referent of a reference, after get-magic, when it is an object.
SV *S_object_of(SV *sv) {
    if (!sv)
        return nullptr;
    // Magic runs first because it may be what puts the reference into the scalar; the flags tested
    // below are only valid afterwards.
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (!SvROK(sv) || !SvRV(sv))
        return nullptr;
    SV *target = SvRV(sv);
    return SvOBJECT(target) ? target : nullptr;
}

// Releases what rv holds so that it can become a plain reference.
void S_empty_for_ref(SV *rv) {
    const svtype type = SvTYPE(rv);
    if (type >= SVt_PVMG) {
        // The head outlives its contents, so its count is set aside while the body is cleared and
        // put back afterwards for those still holding rv. Zeroed flags also drop the old type,
        // which lets the upgrade start afresh.
        const U32 refcnt = SvREFCNT(rv);
        SvREFCNT(rv) = 0;
        Zorv_sv_clear(rv);
        SvFLAGS(rv) = 0;
        SvREFCNT(rv) = refcnt;
        Zorv_sv_upgrade(rv, SVt_IV);
    } else if (type >= SVt_PV) {
        // The offset has to be undone before the free, which needs the start of the allocated
        // buffer. Types from SVt_PV up to below SVt_PVMG keep their body and lose only the string.
        if (SvOOK(rv))
            Zorv_sv_backoff(rv);
        if (SvLEN(rv) && SvPVX(rv))
            Zorv_safesysfree(SvPVX(rv));
        SvPVX(rv) = nullptr;
        SvLEN(rv) = 0;
        SvCUR(rv) = 0;
    } else if (type != SVt_IV) {
        Zorv_sv_upgrade(rv, SVt_IV);
    }
}

} // namespace

extern "C" {

// Returns the new referent, not rv. The count belongs to rv and none is added for the caller; the
// setref functions only fill the scalar in.
SV *Zorv_newSVrv(SV *rv, const char *classname) {
    SV *sv = zorv_new_head();
    // Must come before the emptying, which does nothing for SVt_IV: an old referent would
    // otherwise be overwritten without its count being given up.
    if (SvFLAGS(rv) & (SVf_READONLY | SVf_FAKE | SVf_ROK))
        Zorv_sv_force_normal_flags(rv, SVopt_WILL_OVERWRITE);
    S_empty_for_ref(rv);
    SvFLAGS(rv) &= 0x5fff00ffu;
    if (SvOOK(rv))
        Zorv_sv_backoff(rv);
    SvRV(rv) = sv;
    SvFLAGS(rv) |= SVf_ROK;
    // Comes last because Zorv_sv_bless croaks unless rv is already a reference. A null classname
    // leaves the referent unblessed.
    if (classname)
        Zorv_sv_bless(rv, Zorv_gv_stashpv(classname, GV_ADD));
    return sv;
}

SV *Zorv_sv_setref_pv(SV *rv, const char *classname, void *pv) {
    // A null pointer makes no object: rv becomes undef and classname is ignored. Otherwise the
    // referent holds the address itself as an integer, not what it points to.
    if (!pv) {
        Zorv_sv_setsv_flags(rv, &ZV_sv_undef, SVopt_STANDARD_ASSIGN);
        set_magic(rv);
    } else {
        Zorv_sv_setiv(Zorv_newSVrv(rv, classname), (IV)(intptr_t)pv);
    }
    return rv;
}

SV *Zorv_sv_setref_iv(SV *rv, const char *classname, IV iv) {
    Zorv_sv_setiv(Zorv_newSVrv(rv, classname), iv);
    return rv;
}

SV *Zorv_sv_setref_uv(SV *rv, const char *classname, UV uv) {
    Zorv_sv_setuv(Zorv_newSVrv(rv, classname), uv);
    return rv;
}

SV *Zorv_sv_setref_nv(SV *rv, const char *classname, NV nv) {
    Zorv_sv_setnv(Zorv_newSVrv(rv, classname), nv);
    return rv;
}

SV *Zorv_sv_setref_pvn(SV *rv, const char *classname, const char *pv, STRLEN n) {
    Zorv_sv_setpvn(Zorv_newSVrv(rv, classname), pv, n);
    return rv;
}

// The mark goes on the referent, so every other reference to it sees the new class too.
SV *Zorv_sv_bless(SV *sv, HV *stash) {
    if (!SvROK(sv))
        Zorv_croak("Can't bless non-reference value");
    SV *target = SvRV(sv);
    if (SvFLAGS(target) & (SVs_OBJECT | SVf_READONLY)) {
        // A shared-key scalar can carry the read-only flag without being a constant, so it is made
        // normal before the read-only test.
        if (SvIsSHAREDKEY(target))
            Zorv_sv_force_normal_flags(target, 0);
        if (SvREADONLY(target))
            Zorv_croak("%s", ZV_no_modify);
        // Reblessing takes the object out of the total before it is counted again below: 5 goes to
        // 4 and back to 5. IO referents are left out of both steps.
        if (SvOBJECT(target)) {
            if (SvTYPE(target) != SVt_PVIO)
                --ZV_sv_objcount;
            SvREFCNT_dec((SV *)SvSTASH(target));
            SvSTASH(target) = nullptr;
        }
    }
    if (SvTYPE(target) != SVt_PVIO) {
        ++ZV_sv_objcount;
        if (SvTYPE(target) < SVt_PVMG)
            Zorv_sv_upgrade(target, SVt_PVMG);
    }
    SvFLAGS(target) |= SVs_OBJECT;
    SvSTASH(target) = (HV *)SvREFCNT_inc((SV *)stash);
    // Set or cleared on each bless, since a rebless may move the referent from an overloading
    // class to a plain one.
    if (ZV_amagic_generation && stash && Zorv_Gv_AMupdate(stash, false) == 1)
        SvFLAGS(target) |= SVf_OVERLOAD;
    else
        SvFLAGS(target) &= ~SVf_OVERLOAD;
    if (SvSMAGICAL(target) &&
        (Zorv_mg_find(target, ZORV_MAGIC_ext) || Zorv_mg_find(target, ZORV_MAGIC_uvar)))
        Zorv_mg_set(target);
    return sv;
}

const char *Zorv_sv_reftype(const SV *sv, int ob) {
    if (ob && SvOBJECT(sv)) {
        const HEK *name = S_class_hek(SvSTASH(sv));
        return name ? HEK_KEY(name) : "__ANON__";
    }
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_IV:
    case SVt_NV:
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
        // These types can all hold a reference or a plain value, so magic and flags decide, with
        // the version-string test first.
        if (SvMAGICAL(sv) && Zorv_mg_find(sv, ZORV_MAGIC_vstring))
            return "VSTRING";
        return SvROK(sv) ? "REF" : "SCALAR";
    case SVt_PVLV:
        if (SvROK(sv))
            return "REF";
        return (LvTYPE(sv) == 't' || LvTYPE(sv) == 'T') ? "SCALAR" : "LVALUE";
    case SVt_PVAV:
        return "ARRAY";
    case SVt_PVHV:
        return "HASH";
    case SVt_PVCV:
        return "CODE";
    case SVt_PVGV:
        return isGV_with_GP(sv) ? "GLOB" : "SCALAR";
    case SVt_PVFM:
        return "FORMAT";
    case SVt_PVIO:
        return "IO";
    case SVt_BIND:
        return "BIND";
    case SVt_REGEXP:
        return "REGEXP";
    default:
        return "UNKNOWN";
    }
}

int Zorv_sv_isobject(SV *sv) {
    return S_object_of(sv) != nullptr;
}

int Zorv_sv_isa(SV *sv, const char *name) {
    SV *target = S_object_of(sv);
    if (!target)
        return 0;
    const HEK *hek = S_class_hek(SvSTASH(target));
    if (!hek)
        return 0;
    // Exact match only; inheritance is not consulted. Comparing lengths first keeps "Foo" (3) from
    // matching "Foo::Bar" (8).
    const size_t len = strlen(name);
    return (size_t)HEK_LEN(hek) == len && memcmp(HEK_KEY(hek), name, len) == 0;
}

void Zorv_sv_unref_flags(SV *ref, U32 flags) {
    SV *target = SvRV(ref);
    // A weak reference holds no count on its target, so only the back-reference entry is removed
    // and nothing is decremented.
    if (SvWEAKREF(ref)) {
        Zorv_sv_del_backref(target, ref);
        SvFLAGS(ref) &= ~(SVf_WEAKREF | SVf_ROK);
        SvRV(ref) = nullptr;
        return;
    }
    // Emptied before the count drops, because freeing the target can run a destructor that must
    // not find it through ref.
    SvRV(ref) = nullptr;
    SvFLAGS(ref) &= ~SVf_ROK;
    // With a count of 2 the target drops to 1 at once. With a count of 1 and no immediate flag it
    // becomes mortal, so it stays usable until the temporaries are freed.
    if (SvREFCNT(target) != 1 || (flags & SVopt_IMMEDIATE_UNREF))
        SvREFCNT_dec(target);
    else
        Zorv_sv_2mortal(target);
}

// A fake glob about to be written becomes a plain scalar holding "*PKG::NAME".
void Zorv_sv_unglob_(SV *sv) {
    GV *gv = (GV *)sv;
    // The name is built now, while the glob still has the stash and name key it comes from; both
    // are released below.
    SV *name = Zorv_sv_newmortal();
    SvFLAGS(sv) &= ~SVf_FAKE;
    Zorv_gv_efullname4(name, gv, "*", true);
    if (GP *gp = GvGP(gv)) {
        // Losing a real sub can change method lookup, so the package's cached methods are
        // invalidated.
        if (gp->gp_cv && !gp->gp_cvgen && GvSTASH(gv) && HvNAME_get(GvSTASH(gv)))
            Zorv_mro_method_changed_in(GvSTASH(gv));
        Zorv_gp_free(gv);
    }
    if (GvSTASH(gv)) {
        Zorv_sv_del_backref((SV *)GvSTASH(gv), sv);
        GvSTASH(gv) = nullptr;
    }
    GvFLAGS(gv) &= ~(STRLEN)GVf_MULTI;
    if (GvNAME_HEK(gv)) {
        Zorv_unshare_hek(GvNAME_HEK(gv));
        GvNAME_HEK(gv) = nullptr;
    }
    SvFLAGS(sv) &= ~SVp_SCREAM;

    // The glob body gives way to a plain magic body; magic and stash move along.
    void *gv_body = SvANY(sv);
    void *mg_body = zorv_new_body_raw(SVt_PVMG);
    // Copies only the leading part that both bodies share, and must precede the release of the
    // glob body.
    memcpy(mg_body, gv_body, sizeof(XPVMG));
    zorv_del_body_raw(SVt_PVGV, gv_body);
    SvANY(sv) = mg_body;
    SvFLAGS(sv) = (SvFLAGS(sv) & ~SVTYPEMASK) | SVt_PVMG;
    // The copied string fields are reset so that the assignment below does not take leftovers for
    // a buffer.
    SvPVX(sv) = nullptr;
    SvCUR(sv) = 0;
    SvLEN(sv) = 0;

    Zorv_sv_setsv_flags(sv, name, 0);
}

} // extern "C"
