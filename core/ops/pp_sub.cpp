// Calling a sub: resolving what entersub was given, calling native subs, and the
// method op that finds the sub for a method name. Subs with op-tree bodies get
// their frames, pads and @_ with the sub-body machinery, which is not here yet.
#include "zorv/zorv.h"

namespace {

constexpr U32 S_METH_AUTOLOAD = 0x100; // method lookup falls back to AUTOLOAD
constexpr U32 S_METH_CROAK = 0x200;    // method lookup dies when nothing is found
constexpr I32 S_OVERLOAD_TO_CV = 5;    // the &{} conversion

[[noreturn]] void S_not_code() {
    Zorv_croak("Not a CODE reference");
}

// The code value behind a reference, through &{} overloading.
CV *S_deref_code(SV *sv) {
    while (SvROK(sv) && SvRV(sv) && (SvFLAGS(SvRV(sv)) & SVf_OVERLOAD)) {
        SV *tmp =
            Zorv_amagic_call(sv, &ZV_sv_undef, S_OVERLOAD_TO_CV, AMGopt_NO_RIGHT | AMGopt_UNARY);
        if (!tmp)
            break;
        if (!SvROK(tmp))
            Zorv_croak("Overloaded dereference did not return a reference");
        if (tmp == sv || SvRV(tmp) == SvRV(sv))
            break;
        sv = tmp;
    }
    SV *target = SvRV(sv);
    if (!target || SvTYPE(target) != SVt_PVCV)
        S_not_code();
    return (CV *)target;
}

// A sub named by a string value.
CV *S_cv_by_name(SV *sv, const OP *op) {
    STRLEN len;
    const char *sym;
    if (SvGMAGICAL(sv)) {
        Zorv_mg_get(sv);
        if (SvROK(sv))
            return S_deref_code(sv);
        if (!SvPOKp(sv))
            Zorv_croak("Can't use an undefined value as %s reference", "a subroutine");
        sym = SvPVX_const(sv);
        len = SvCUR(sv);
    } else {
        sym = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    }
    if (!sym)
        Zorv_croak("Can't use an undefined value as %s reference", "a subroutine");
    if (op->op_private & HINT_STRICT_REFS)
        Zorv_croak(
            "Can't use string (\"%.32s\"%s) as a subroutine ref while \"strict refs\" in use", sym,
            len > 32 ? "..." : "");
    return Zorv_get_cvn_flags(sym, len, GVopt_ADD | (I32)(SvFLAGS(sv) & SVf_UTF8));
}

// The code value to call for a sub that has no body yet: the one its glob holds
// now, or the AUTOLOAD sub of its package; dies when there is neither.
CV *S_defined_cv(CV *cv, GV *gv) {
    while (!cv || !CvROOT(cv)) {
        if (cv) {
            if ((CvFLAGS(cv) & CVf_ANON) || !CvGV(cv))
                Zorv_croak("Undefined subroutine called");
            gv = CvGV(cv);
            CV *now = GvGP(gv) ? GvCV(gv) : nullptr;
            if (now && now != cv) {
                cv = now;
                continue;
            }
        }
        if (!gv)
            S_not_code();
        if (GV *autogv = Zorv_gv_autoload4(GvSTASH(gv), GvNAME(gv), GvNAMELEN(gv), 0)) {
            cv = GvCV(autogv);
            if (!cv)
                S_not_code();
            continue;
        }
        SV *name = Zorv_sv_newmortal();
        Zorv_gv_efullname4(name, gv, nullptr, true);
        Zorv_croak("Undefined subroutine &%-p called", (void *)name);
    }
    return cv;
}

// The sub that the debugger's DB::sub stands in for.
CV *S_debugger_sub(SV **svp, CV *cv) {
    Zorv_get_db_sub(svp, cv);
    if (CvFLAGS(cv) & CVf_ISXSUB)
        ZV_curcopdb = ZV_curcop;
    CV *db = nullptr;
    if (CvFLAGS(cv) & CVf_LVALUE) {
        GV *lsub = Zorv_gv_fetchpv("DB::lsub", GVopt_ADD_MULTI, SVt_PVHV);
        db = GvCV(lsub);
    }
    if (!db)
        db = GvCV(ZV_DBsub);
    if (!db || (!CvROOT(db) && !CvSTART(db)))
        Zorv_croak("No DB::sub routine defined");
    return db;
}

// The class of a blessed object, or of the blessed handle of a glob.
HV *S_object_class(SV *ob, SV *meth) {
    if (ob && SvOBJECT(ob))
        return SvSTASH(ob);
    if (ob && isGV_with_GP(ob) && GvGP(ob)) {
        IO *io = GvIOp((GV *)ob);
        if (io && SvOBJECT(io))
            return SvSTASH(io);
    }
    const char *name = SvPOKp(meth) ? SvPVX_const(meth) : Zorv_sv_2pv_flags(meth, nullptr, 0);
    if ((SvFLAGS(meth) & (SVp_POK | SVp_SCREAM)) == (SVp_POK | SVp_SCREAM) &&
        strcmp(name, "isa") == 0)
        name = "DOES";
    Zorv_croak("Can't call method \"%s\" on unblessed reference", name);
}

// True when a value has no defined part, looking through a bound value.
bool S_is_undef(const SV *sv) {
    if (SvTYPE(sv) == SVt_BIND && sv->sv_u.svu_bind)
        sv = sv->sv_u.svu_bind;
    return !(SvFLAGS(sv) & SVf_VALIDITY);
}

// True when a package name starts like an identifier.
bool S_starts_like_ident(const SV *sv, const char *name) {
    const U8 c = (U8)*name;
    if (c >= 0xC0 && c <= 0xFD && SvUTF8(sv) && !(CopHINTS(ZV_curcop) & HINT_BYTES))
        return Zorv_is_utf8_idcont((const U8 *)name) && !Zorv_is_utf8_digit((const U8 *)name);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The sub a method name resolves to for the invocant, the first argument.
SV *S_method_common(SV *meth) {
    SV **const invp = ZV_stack_base + *ZV_markstack_ptr + 1;
    SV *sv = *invp;
    if (!sv)
        Zorv_croak("Can't call method \"%-p\" on an undefined value", (void *)meth);
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);

    HV *stash = nullptr;
    SV *class_name = nullptr; // a package without a stash: the lookup reports it
    if (SvROK(sv)) {
        stash = S_object_class(SvRV(sv), meth);
    } else {
        if (S_is_undef(sv))
            Zorv_croak("Can't call method \"%-p\" %s", (void *)meth, "on an undefined value");
        STRLEN len;
        const char *name;
        if (SvPOK(sv)) {
            name = SvPVX_const(sv);
            len = SvCUR(sv);
        } else {
            name = Zorv_sv_2pv_flags(sv, &len, 0);
        }
        const I32 klen = SvUTF8(sv) ? -(I32)len : (I32)len;
        SV **cached = name ? (SV **)Zorv_hv_common_key_len(ZV_stashcache, name, klen,
                                                           HV_ACTION_SLOT, nullptr, 0)
                           : nullptr;
        if (cached && *cached && SvIOK(*cached)) {
            stash = (HV *)(intptr_t)SvIVX(*cached);
        } else {
            GV *iogv = name ? Zorv_gv_fetchsv(sv, 0, SVt_PVIO) : nullptr;
            if (iogv && isGV_with_GP(iogv) && GvGP(iogv) && GvIOp(iogv)) {
                *invp = Zorv_sv_2mortal(Zorv_newRV((SV *)iogv));
                stash = S_object_class((SV *)GvIOp(iogv), meth);
            } else {
                if (!name || !S_starts_like_ident(sv, name))
                    Zorv_croak("Can't call method \"%-p\" %s", (void *)meth,
                               S_is_undef(sv) ? "on an undefined value"
                                              : "without a package or object reference");
                stash = Zorv_gv_stashpvn(name, (U32)len, 0);
                if (stash)
                    Zorv_hv_common_key_len(ZV_stashcache, name, klen, HV_ACTION_STORE,
                                           Zorv_newSViv((IV)(intptr_t)stash), 0);
                else
                    class_name = sv;
            }
        }
    }

    const char *methname = SvPOKp(meth) ? SvPVX_const(meth) : Zorv_sv_2pv_flags(meth, nullptr, 0);
    GV *gv = Zorv_gv_fetchmethod_flags(stash ? stash : (HV *)class_name, methname,
                                       S_METH_AUTOLOAD | S_METH_CROAK);
    if (gv && SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv))
        return (SV *)GvCV(gv);
    return (SV *)gv;
}

} // namespace

extern "C" {

OP *Zorv_pp_entersub(void) {
    const OP *const op = ZV_op;
    SV **sp = ZV_stack_sp;
    SV *sv = *sp--;
    ZV_stack_sp = sp; // resolving may run code (magic, overloading)
    GV *gv = nullptr;
    CV *cv = nullptr;

    if (!sv)
        S_not_code();
    switch (SvTYPE(sv)) {
    case SVt_PVGV:
        if (!isGV_with_GP(sv) || !GvGP(sv))
            S_not_code();
        gv = (GV *)sv;
        cv = GvCVGEN(gv) ? nullptr : GvCV(gv);
        if (!cv) {
            HV *stash;
            cv = Zorv_sv_2cv(sv, &stash, &gv, 0);
        }
        break;
    case SVt_PVAV:
    case SVt_PVHV:
        S_not_code();
    case SVt_PVCV:
        cv = (CV *)sv;
        break;
    default:
        if (SvROK(sv)) {
            cv = S_deref_code(sv);
        } else if (sv == &ZV_sv_yes) {
            // An absent import or unimport: the call does nothing.
            if (op->op_flags & OPf_STACKED)
                sp = ZV_stack_base + pop_mark();
            ZV_stack_sp = sp;
            return op->op_next;
        } else {
            cv = S_cv_by_name(sv, op);
        }
        break;
    }

    Zorv_push_scope();
    save_tmps();
    if (!cv || !CvROOT(cv))
        cv = S_defined_cv(cv, gv);

    const U8 gimme = (U8)OP_GIMME(op, Zorv_block_gimme());
    if ((op->op_private & OPpENTERSUB_DB) && ZV_DBsub && GvGP(ZV_DBsub) && GvCV(ZV_DBsub) &&
        !(CvFLAGS(cv) & CVf_NODEBUG))
        cv = S_debugger_sub(&sv, cv);

    if (!(CvFLAGS(cv) & CVf_ISXSUB))
        Zorv_croak("panic: entersub of a sub with a body: only native subs run yet");

    const I32 markix = *ZV_markstack_ptr;
    if (!(op->op_flags & OPf_STACKED)) {
        // Called as &name without a list: the caller's @_ are the arguments.
        AV *av = ZV_defgv && GvGP(ZV_defgv) ? GvAV(ZV_defgv) : nullptr;
        const SSize_t items = av ? AvFILLp(av) + 1 : 0;
        if (items > 0) {
            if ((size_t)items > (size_t)I32_MAX / sizeof(SV *))
                Zorv_croak("%s", ZV_memory_wrap);
            sp = extend_arg_stack(ZV_stack_sp, (I32)items);
            memcpy(sp + 1, AvARRAY(av), (size_t)items * sizeof(SV *));
            ZV_stack_sp = sp + items;
        }
    }
    if (ZV_curcopdb) {
        Zorv_save_vptr(&ZV_curcop);
        ZV_curcop = ZV_curcopdb;
        ZV_curcopdb = nullptr;
    }
    CvXSUB(cv)(cv);

    if (gimme == G_SCALAR) {
        SV **slot = ZV_stack_base + markix + 1;
        *slot = slot > ZV_stack_sp ? &ZV_sv_undef : *ZV_stack_sp;
        ZV_stack_sp = slot;
    }
    Zorv_pop_scope();
    return op->op_next;
}

OP *Zorv_pp_method(void) {
    SV **sp = ZV_stack_sp;
    SV *sv = *sp;
    if (SvROK(sv) && SvRV(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV)
        *sp = SvRV(sv);
    else
        *sp = S_method_common(sv);
    return ZV_op->op_next;
}

} // extern "C"
