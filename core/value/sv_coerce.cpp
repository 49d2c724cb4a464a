// Coercions of a scalar to what an operation needs (a handle, a sub, a truth
// value, a writable string buffer), `reset` on a package and the taint tests.
#include <stdlib.h>

#include "value/sv_inline.h"

#include "zorv/av.h"
#include "zorv/gv.h"
#include "zorv/hv.h"
#include "zorv/mg.h"

// Turns a scalar into what an operation asks for: an I/O handle, a sub, a truth value or a string
// buffer that may be written to. Handles and subs are reached by following references and globs,
// or by looking the value up as a name. The string functions all go through
// Zorv_sv_pvn_force_flags and then settle the encoding. Package reset walks a stash and empties
// the variables of matching globs, and the taint functions share one bit in the value's taint
// magic.
extern "C" const char ZV_no_usym[] = "Can't use an undefined value as %s reference";

namespace {

constexpr int AMG_TO_CV = 5;

inline bool S_ok(const SV *sv) {
    // A bind stands for the value it is bound to, and with none bound it counts as undefined.
    const SV *defined = SvTYPE(sv) == SVt_BIND ? sv->sv_u.svu_bind : sv;
    return defined && SvOK(defined);
}

inline IO *S_glob_io(const GV *gv) {
    return GvGP(gv) ? GvIOp(gv) : nullptr;
}

// The sub of a glob; a method-cache entry does not count.
inline CV *S_glob_cv(const GV *gv) {
    const GP *gp = GvGP(gv);
    return gp && !gp->gp_cvgen ? gp->gp_cv : nullptr;
}

// The home stash of a glob's effective glob.
inline HV *S_glob_estash(const GV *gv) {
    // Falls back to the glob itself when no effective glob is recorded.
    const GV *egv = GvGP(gv) && GvEGV(gv) ? GvEGV(gv) : gv;
    return GvSTASH(egv);
}

// Declares the stub "sub NAME;" for a glob that has no sub.
void S_declare_stub(GV *gv) {
    Zorv_push_scope();
    SV *name = Zorv_newSV(0);
    Zorv_gv_efullname4(name, gv, nullptr, true);
    // The missing body makes this a declaration only.
    Zorv_newSUB(Zorv_start_subparse(0, 0), Zorv_newSVOP(OP_CONST, 0, name), nullptr, nullptr);
    Zorv_pop_scope();
}

// Undefines a package scalar for `reset`; a reference is only undone.
void S_reset_scalar(SV *sv) {
    // A read-only value is left untouched, while a writable reference is merely dropped.
    if (SvTHINKFIRST(sv)) {
        if (!SvREADONLY(sv) && SvROK(sv))
            Zorv_sv_unref_flags(sv, 0);
        return;
    }
    SvOK_off(sv);
    if (SvTYPE(sv) >= SVt_PV) {
        // The buffer is kept for reuse; only its length and first byte change.
        SvCUR(sv) = 0;
        if (SvPVX(sv))
            *SvPVX(sv) = '\0';
        taint_value(sv);
    }
}

void S_reset_glob(GV *gv) {
    if (SV *sv = GvSV_(gv)) {
        // Read before the reset, because undoing a reference can clear the condition. For such a
        // scalar the glob's array and hash are left alone.
        const bool special = SvTHINKFIRST(sv);
        S_reset_scalar(sv);
        if (special)
            return;
    }
    if (GvAV(gv))
        Zorv_av_clear(GvAV(gv));
    // A hash with a name is a package's symbol table, and clearing it would wipe out that package.
    if (HV *hv = GvHV(gv); hv && !HvNAME_get(hv)) {
        if (gv == ZV_envgv)
            Zorv_my_clearenv();
        Zorv_hv_clear(hv);
    }
}

// Resets every glob of the stash whose name starts with a selected byte.
void S_reset_selected(HV *stash, const bool *todo) {
    HE **array = HvARRAY(stash);
    for (STRLEN i = 0; i <= HvMAX(stash); i++) {
        for (HE *entry = array[i]; entry; entry = HeNEXT(entry)) {
            // An empty name has no first byte to test. The U8 cast keeps the index within 0 to
            // 255.
            if (HeKLEN(entry) <= 0 || !todo[(U8)*HeKEY(entry)])
                continue;
            SV *val = HeVAL(entry);
            // A stash may also hold placeholders and sub stubs that are not globs yet.
            if (!val || SvTYPE(val) != SVt_PVGV || !isGV_with_GP(val) || !GvGP(val))
                continue;
            S_reset_glob((GV *)val);
        }
    }
}

} // namespace

extern "C" {

// Follows references until it meets an I/O value or a glob, and otherwise treats the value as a
// handle name. It croaks rather than return null.
IO *Zorv_sv_2io(SV *sv) {
    for (;;) {
        switch (SvTYPE(sv)) {
        case SVt_PVIO:
            return (IO *)sv;
        case SVt_PVGV:
        case SVt_PVLV:
            if (isGV_with_GP(sv)) {
                GV *gv = (GV *)sv;
                IO *io = S_glob_io(gv);
                if (!io)
                    Zorv_croak("Bad filehandle: %s", GvNAME_HEK(gv) ? HEK_KEY(GvNAME_HEK(gv)) : "");
                return io;
            }
            // A value of these types that holds no glob is handled like any other scalar.
            [[fallthrough]];
        default:
            break;
        }
        if (!S_ok(sv))
            Zorv_croak(ZV_no_usym, "filehandle");
        if (SvROK(sv)) {
            sv = SvRV(sv);
            continue;
        }
        // The flags lack GV_ADD, so an unknown name is not created just by asking for it.
        GV *gv = Zorv_gv_fetchsv(sv, 0, SVt_PVIO);
        IO *io = gv ? S_glob_io(gv) : nullptr;
        if (!io)
            Zorv_croak("Bad filehandle: %-p", (void *)sv);
        return io;
    }
}

// Returns the sub or null, with its home stash in *st and the glob it was found through in *gvp.
// *gvp is null when the sub was given directly or by reference. A nonzero lref asks for a stub to
// be declared if the glob has no sub.
CV *Zorv_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref) {
    // Overloading may replace sv below, but the error message should show what the caller passed.
    SV *const given = sv;
    GV *gv;
    if (!sv) {
        *st = nullptr;
        *gvp = nullptr;
        return nullptr;
    }
    switch (SvTYPE(sv)) {
    case SVt_PVCV:
        *st = CvSTASH(sv);
        *gvp = nullptr;
        return (CV *)sv;
    case SVt_PVHV:
    case SVt_PVAV:
        *st = nullptr;
        *gvp = nullptr;
        return nullptr;
    default:
        break;
    }
    if (SvTYPE(sv) == SVt_PVGV && isGV_with_GP(sv)) {
        gv = (GV *)sv;
        *gvp = gv;
        *st = S_glob_estash(gv);
    } else {
        // Magic runs before the reference test because it may be what supplies the reference.
        if (SvGMAGICAL(sv))
            Zorv_mg_get(sv);
        if (SvROK(sv)) {
            while (sv_is_overloaded_ref(sv)) {
                SV *tmp =
                    Zorv_amagic_call(sv, &ZV_sv_undef, AMG_TO_CV, AMGopt_NO_RIGHT | AMGopt_UNARY);
                if (!tmp)
                    break;
                if (!SvROK(tmp))
                    Zorv_croak("Overloaded dereference did not return a reference");
                // The overload gave back the same reference, and asking again would loop for ever.
                if (tmp == sv || SvRV(tmp) == SvRV(sv))
                    break;
                sv = tmp;
            }
            SV *target = SvRV(sv);
            if (SvTYPE(target) == SVt_PVCV) {
                *gvp = nullptr;
                *st = CvSTASH(target);
                return (CV *)target;
            }
            if (!isGV_with_GP(target))
                Zorv_croak("Not a subroutine reference");
            gv = (GV *)target;
        } else if (isGV_with_GP(sv)) {
            if (SvGMAGICAL(sv))
                Zorv_mg_get(sv);
            gv = (GV *)sv;
        } else {
            gv = Zorv_gv_fetchsv(sv, lref, SVt_PVCV);
        }
        *gvp = gv;
        // The name led to no real glob; *gvp still reports what the lookup gave.
        if (!gv || !isGV_with_GP(gv)) {
            *st = nullptr;
            return nullptr;
        }
        *st = S_glob_estash(gv);
    }
    if (lref && !S_glob_cv(gv)) {
        S_declare_stub(gv);
        if (!S_glob_cv(gv))
            Zorv_croak("Unable to create sub named \"%-p\"",
                       (void *)(S_ok(given) ? given : &ZV_sv_no));
    }
    return S_glob_cv(gv);
}

I32 Zorv_sv_true(SV *sv) {
    if (!sv)
        return 0;
    // The string is tested before any number: "" and "0" are false, but "0.0" and "00" are true
    // even if the value also holds a numeric zero.
    if (SvPOK(sv)) {
        if (!SvANY(sv))
            return 0;
        const STRLEN len = SvCUR(sv);
        return len > 1 || (len == 1 && *SvPVX_const(sv) != '0');
    }
    if (SvIOK(sv))
        return SvIVX(sv) != 0;
    if (SvNOK(sv))
        return SvNVX(sv) != 0.0;
    return Zorv_sv_2bool(sv);
}

// Makes the value itself a string and returns its own buffer, unlike a plain fetch, which may
// answer from elsewhere. The pointer holds only until the value is next changed or grown.
char *Zorv_sv_pvn_force_flags(SV *sv, STRLEN *lp, I32 flags) {
    // References are left out here because they are undone further down, after their text has been
    // fetched.
    if ((SvFLAGS(sv) & (SVf_READONLY | SVf_FAKE)) && !SvROK(sv))
        Zorv_sv_force_normal_flags(sv, 0);
    if (SvPOK(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    if (SvREADONLY(sv) && !(flags & SVopt_MUTABLE_RETURN)) {
        if (ZV_op)
            Zorv_croak("Can't coerce readonly %s to string in %s", Zorv_sv_reftype(sv, 0),
                       OP_NAME(ZV_op));
        Zorv_croak("Can't coerce readonly %s to string", Zorv_sv_reftype(sv, 0));
    }
    if ((SvTYPE(sv) > SVt_PVLV && SvTYPE(sv) != SVt_PVFM) || isGV_with_GP(sv)) {
        if (ZV_op)
            Zorv_croak("Can't coerce %s to string in %s", Zorv_sv_reftype(sv, 0), OP_NAME(ZV_op));
        Zorv_croak("Can't coerce %s to string", Zorv_sv_reftype(sv, 0));
    }
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(sv, &len, flags);
    if (lp)
        *lp = len;
    // The text lies outside the value, so it is copied into a buffer of its own, with one byte
    // more for the NUL.
    if (s != SvPVX_const(sv)) {
        if (SvROK(sv))
            Zorv_sv_unref_flags(sv, 0);
        if (SvTYPE(sv) < SVt_PV)
            Zorv_sv_upgrade(sv, SVt_PV);
        char *d = Zorv_sv_grow(sv, len + 1);
        memmove(d, s, len);
        d[len] = '\0';
        SvCUR(sv) = len;
    }
    if (!SvPOK(sv)) {
        // From now on the early return above applies.
        SvFLAGS(sv) |= SVf_POK | SVp_POK;
        taint_value(sv);
    }
    return SvPVX(sv);
}

// The length is not taken from the first call, because the downgrade can shorten the string.
char *Zorv_sv_pvbyten_force(SV *sv, STRLEN *lp) {
    Zorv_sv_pvn_force_flags(sv, nullptr, SVopt_GET_MAGIC);
    Zorv_sv_utf8_downgrade(sv, false);
    if (lp)
        *lp = SvCUR(sv);
    return SvPVX(sv);
}

// Encoding can lengthen the string and move its buffer: byte E9 becomes C3 A9. Length and pointer
// are therefore read afterwards.
char *Zorv_sv_pvutf8n_force(SV *sv, STRLEN *lp) {
    Zorv_sv_pvn_force_flags(sv, nullptr, SVopt_GET_MAGIC);
    Zorv_sv_utf8_upgrade_flags_grow(sv, SVopt_GET_MAGIC, 0);
    if (lp)
        *lp = SvCUR(sv);
    return SvPVX(sv);
}

// Takes a list of first bytes and ranges, so "a-cX" selects names starting with a, b, c or X. An
// empty list resets the match-once patterns instead.
void Zorv_sv_reset(const char *s, HV *stash) {
    if (!stash)
        return;
    if (!*s) {
        // Every match-once pattern of the package may match once more.
        if (MAGIC *mg = Zorv_mg_find((SV *)stash, ZORV_MAGIC_symtab)) {
            PMOP **pmp = (PMOP **)mg->mg_ptr;
            // mg_len counts bytes, so 24 with 8-byte pointers means three patterns. A negative
            // length counts as none.
            const size_t n = mg->mg_len > 0 ? (size_t)mg->mg_len / sizeof(PMOP *) : 0;
            for (size_t i = 0; pmp && i < n; i++)
                pmp[i]->op_pmflags &= ~(U32)PMf_USED;
        }
        return;
    }
    if (!HvARRAY(stash))
        return;
    bool todo[256] = {};
    while (*s) {
        const unsigned first = (U8)*s;
        unsigned last = first;
        if (s[1] == '-') {
            // "x-" at the end selects nothing and ends the list.
            last = (U8)s[2];
            s += s[2] ? 3 : 2;
        } else {
            s++;
        }
        // The counter is wider than a byte; a U8 could never pass 255, and a range ending there
        // would not stop.
        for (unsigned c = first; c <= last; c++)
            todo[c] = true;
        S_reset_selected(stash, todo);
    }
}

SV *Zorv_sv_untaint(SV *sv) {
    // Lower types have no magic field, so the type is checked before SvMAGIC is read.
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        // Only the low bit is cleared; the magic stays attached, and Zorv_sv_tainted then answers
        // false.
        if (MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_taint))
            mg->mg_len &= ~1;
    }
    return sv;
}


bool Zorv_sv_tainted(SV *sv) {
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        const MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_taint);
        if (mg && (mg->mg_len & 1))
            return true;
    }
    return false;
}

} // extern "C"
