// Calling a sub: resolving what entersub was given, the frame, pad and @_ of a
// sub with a body, native subs, leaving and return, and the method ops that
// find the sub for a method name.
#include "control/context_internal.h"
#include "value/sv_inline.h"

namespace {

constexpr U32 S_METH_AUTOLOAD = 0x100; // method lookup falls back to AUTOLOAD
constexpr U32 S_METH_CROAK = 0x200;    // method lookup dies when nothing is found
constexpr I32 S_OVERLOAD_TO_CV = 5;    // the &{} conversion
constexpr U32 S_WARN_RECURSION = 18;
constexpr U32 S_DEEP_RECURSION = 100;
constexpr U8 S_LVAL_BITS = OPpLVAL_INTRO | OPpENTERSUB_INARGS;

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
SV *S_method_common(SV *meth, const U32 *hashp) {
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

    if (hashp && stash) {
        // The class's own method, or a cache entry still of this generation.
        HE *he = !SvRMAGICAL(stash) || !Zorv_mg_find((SV *)stash, ZORV_MAGIC_tied)
                     ? hv_shared_key_entry(stash, meth)
                     : nullptr;
        if (!he)
            he = (HE *)Zorv_hv_common(stash, meth, nullptr, 0, 0, 0, nullptr, *hashp);
        if (he) {
            GV *cached = (GV *)HeVAL(he);
            if (cached && SvTYPE(cached) == SVt_PVGV && isGV_with_GP(cached) && GvGP(cached) &&
                GvCV(cached) &&
                (!GvCVGEN(cached) ||
                 GvCVGEN(cached) == ZV_sub_generation + HvMROMETA(stash)->cache_gen))
                return (SV *)GvCV(cached);
        }
    }

    const char *methname = SvPOKp(meth) ? SvPVX_const(meth) : Zorv_sv_2pv_flags(meth, nullptr, 0);
    GV *gv = Zorv_gv_fetchmethod_flags(stash ? stash : (HV *)class_name, methname,
                                       S_METH_AUTOLOAD | S_METH_CROAK);
    if (gv && SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv))
        return (SV *)GvCV(gv);
    return (SV *)gv;
}

// The hash stored with a shared-key string.
inline U32 S_shared_hash(const SV *sv) {
    return HEK_HASH((const HEK *)(SvPVX_const(sv) - HEK_BASESIZE));
}

// Makes room for the arguments in @_, taking back the slots that shifts left in front.
void S_args_grow(AV *av, I32 items) {
    SV **ary = AvALLOC(av);
    if (AvARRAY(av) != ary) {
        AvMAX(av) += AvARRAY(av) - ary;
        AvARRAY(av) = ary;
    }
    if (items > AvMAX(av) + 1) {
        ZorvRenew(ary, items, SV *);
        AvMAX(av) = items - 1;
        AvALLOC(av) = ary;
        AvARRAY(av) = ary;
    }
}

// Puts the arguments above the mark into @_, which has the room, as aliases.
inline void S_alias_args(AV *av, SV **mark, I32 items) {
    SV **ary = AvARRAY(av);
    AvFILLp(av) = items - 1;
    // One at a time: the usual one or two arguments do not pay for a vector loop's set-up.
    for (SV **end = mark + items; mark < end; mark++, ary++) {
        SV *sv = *mark;
        *ary = sv;
        if (sv)
            SvFLAGS(sv) &= ~SVs_TEMP; // the sub must not steal the caller's temporaries
    }
}

// Puts the arguments above the mark into @_, as aliases.
inline void S_fill_args(AV *av, SV **mark, I32 items) {
    if (ZORV_UNLIKELY(items > AvMAX(av) + 1))
        S_args_grow(av, items);
    S_alias_args(av, mark, items);
}

// Opens a scope; the out-of-line call only when the scope stack is full.
inline void S_open_scope() {
    if (ZORV_UNLIKELY(ZV_scopestack_ix == ZV_scopestack_max)) {
        Zorv_push_scope();
        return;
    }
    ZV_scopestack[ZV_scopestack_ix++] = ZV_savestack_ix;
}

// Closes the innermost scope. A sub's scope that holds only its own entry is
// undone here; anything more goes through the general unwinding.
inline void S_close_scope() {
    const I32 oldsave = ZV_scopestack[--ZV_scopestack_ix];
    const I32 top = ZV_savestack_ix;
    if (top == oldsave + 4 && ZV_savestack[top - 1].any_i32 == SAVEt_SUB_ENTER) {
        const ANY *e = ZV_savestack + oldsave;
        ZV_savestack_ix = oldsave;
        PAD *pad = (PAD *)e[1].any_ptr;
        ZV_comppad = pad;
        ZV_curpad = pad ? AvARRAY(pad) : nullptr;
        ZV_tmps_floor = e[0].any_i32;
        if (SV *cv = (SV *)e[2].any_ptr)
            SvREFCNT_dec(cv);
        return;
    }
    if (top > oldsave)
        S_leave_sub_scope(oldsave);
}

// The statement op that starts a body, once a call has seen it there.
OP *S_pp_body_nextstate(void) {
    return Zorv_pp_nextstate();
}

// A body's first op that the call does not run itself; the first call gives a
// body's statement op its own run function.
[[gnu::noinline]] OP *S_body_first_op(OP *start) {
    if (start->op_ppaddr == Zorv_pp_nextstate && start->op_type == OP_NEXTSTATE &&
        Zorv_specialise_ops())
        start->op_ppaddr = S_pp_body_nextstate;
    return start;
}

// The statement op that starts a body finds the stack at the frame's base and no
// temporaries above the floor just raised: the call sets its statement itself,
// unless a loop that traces or counts ops runs it.
inline OP *S_body_start(OP *start) {
    if (ZORV_LIKELY(start->op_ppaddr == S_pp_body_nextstate && ZV_runops == Zorv_runops_standard)) {
        ZV_curcop = (COP *)start;
        ZV_tainted = 0;
        return start->op_next;
    }
    return S_body_first_op(start);
}

// The frame of a plain call and its one save entry, both stacks with the room.
[[gnu::always_inline]] inline context_frame *S_push_sub_frame(CV *cv, const OP *op, U8 taken,
                                                              U8 gimme, SV **mark, I32 olddepth) {
    context_frame *cx =
        cx_push(CXt_SUB | CXp_HASARGS | taken, gimme, mark, op->op_private & S_LVAL_BITS);
    cx->cx_u.sub.cv = cv;
    cx->cx_u.sub.olddepth = olddepth;
    cx->cx_u.sub.retop = op->op_next;

    ANY *ss = ZV_savestack + ZV_savestack_ix;
    ss[0].any_i32 = ZV_tmps_floor;
    ss[1].any_ptr = ZV_comppad;
    if (!olddepth) {
        // One reference goes with the scope, the other with the frame.
        SvREFCNT(cv) += 2;
        ss[2].any_ptr = cv;
    } else {
        ss[2].any_ptr = nullptr;
    }
    ss[3].any_i32 = SAVEt_SUB_ENTER;
    ZV_savestack_ix += 4;
    ZV_tmps_floor = ZV_tmps_ix;
    return cx;
}

// The common call: a sub with a body called with an argument list, no debugger.
// One save entry stands for the temporaries floor, the caller's pad and, on first
// entry, the scope's reference to the sub.
[[gnu::noinline]] OP *S_enter_plain_general(CV *cv, const OP *op, U8 taken) {
    S_open_scope();
    const U8 gimme = (U8)OP_GIMME(op, Zorv_block_gimme());
    SV **mark = ZV_stack_base + pop_mark();
    SV **sp = ZV_stack_sp;
    const I32 items = (I32)(sp - mark);
    const I32 olddepth = (I32)CvDEPTH(cv);
    const I32 depth = olddepth + 1;
    PADLIST *padlist = CvPADLIST(cv);
    // What can run out of memory comes before the frame: the exit that follows
    // must not find a frame half filled.
    if (depth >= 2 && depth > AvFILLp(padlist))
        Zorv_pad_push(padlist, depth);
    if (ZORV_UNLIKELY(ZV_savestack_ix + 4 > ZV_savestack_max))
        Zorv_savestack_grow();
    context_frame *cx = S_push_sub_frame(cv, op, taken, gimme, mark, olddepth);

    CvDEPTH(cv) = (U32)depth;
    PAD *pad = (PAD *)AvARRAY(padlist)[depth];
    ZV_comppad = pad;
    SV **curpad = AvARRAY(pad);
    ZV_curpad = curpad;

    AV *av = (AV *)curpad[0];
    if (AvREAL(av)) {
        Zorv_av_clear(av);
        SvFLAGS(av) = (SvFLAGS(av) & ~SVpav_REAL) | SVpav_REIFY;
    }
    cx->cx_u.sub.savearray = GvAV(ZV_defgv);
    GvAV(ZV_defgv) = (AV *)SvREFCNT_inc((SV *)av);
    cx->cx_u.sub.oldcomppad = pad;
    cx->cx_u.sub.argarray = av;
    S_fill_args(av, mark + 1, items);
    ZV_stack_sp = mark;

    if (ZORV_UNLIKELY((U32)depth == S_DEEP_RECURSION) && Zorv_ckwarn(S_WARN_RECURSION) &&
        !((ZV_zorvdb & 0x1) && ZV_DBsub && GvGP(ZV_DBsub) && cv == GvCV(ZV_DBsub)))
        Zorv_sub_crush_depth(cv);
    return S_body_start(CvSTART(cv));
}

// S_enter_plain_general when nothing needs growing or asking: the op gives the
// context, the pad of the depth exists, @_ owns nothing and has the room, and the
// depth is not the one that warns. Tested before anything changes, so that the
// rest calls nothing.
inline OP *S_enter_plain(CV *cv, const OP *op, U8 taken) {
    const U8 gimme = op->op_flags & OPf_WANT;
    const I32 olddepth = (I32)CvDEPTH(cv);
    const I32 depth = olddepth + 1;
    PADLIST *padlist = CvPADLIST(cv);
    if (ZORV_UNLIKELY(!gimme || depth > AvFILLp(padlist) || (U32)depth == S_DEEP_RECURSION ||
                      ZV_scopestack_ix == ZV_scopestack_max ||
                      ZV_savestack_ix + 4 > ZV_savestack_max ||
                      cxstack_ix >= ZV_curstackinfo->si_cxmax))
        return S_enter_plain_general(cv, op, taken);
    PAD *pad = (PAD *)AvARRAY(padlist)[depth];
    AV *av = (AV *)AvARRAY(pad)[0];
    SV **mark = ZV_stack_base + *ZV_markstack_ptr;
    const I32 items = (I32)(ZV_stack_sp - mark);
    if (ZORV_UNLIKELY(AvREAL(av) || items > AvMAX(av) + 1))
        return S_enter_plain_general(cv, op, taken);

    ZV_scopestack[ZV_scopestack_ix++] = ZV_savestack_ix;
    ZV_markstack_ptr--;
    // Tested above and not changed since: the frame needs no growing here.
    if (cxstack_ix >= ZV_curstackinfo->si_cxmax)
        __builtin_unreachable();
    context_frame *cx = S_push_sub_frame(cv, op, taken, gimme, mark, olddepth);

    CvDEPTH(cv) = (U32)depth;
    ZV_comppad = pad;
    ZV_curpad = AvARRAY(pad);
    cx->cx_u.sub.savearray = GvAV(ZV_defgv);
    GvAV(ZV_defgv) = (AV *)SvREFCNT_inc_simple_NN((SV *)av);
    cx->cx_u.sub.oldcomppad = pad;
    cx->cx_u.sub.argarray = av;
    S_alias_args(av, mark + 1, items);
    ZV_stack_sp = mark;
    return S_body_start(CvSTART(cv));
}

// The frame, the pad of the new depth and @_ of a sub with a body.
OP *S_enter_body(CV *cv, U8 gimme, bool hasargs) {
    const OP *const op = ZV_op;
    SV **mark = ZV_stack_base + pop_mark();
    SV **sp = ZV_stack_sp;
    const I32 items = (I32)(sp - mark);
    context_frame *cx = cx_push(CXt_SUB, gimme, mark);
    cx->cx_u.sub.cv = cv;
    cx->cx_u.sub.olddepth = (I32)CvDEPTH(cv);
    cx->cx_u.sub.retop = nullptr;
    if (!CvDEPTH(cv)) {
        // One reference goes with the scope, the other with the frame.
        SvREFCNT_inc((SV *)cv);
        SvREFCNT_inc((SV *)cv);
        Zorv_save_pushptr(cv, SAVEt_FREESV);
    }
    cx->cx_u16 = op->op_private & S_LVAL_BITS;
    cx->cx_u.sub.retop = op->op_next;

    PADLIST *padlist = CvPADLIST(cv);
    const I32 depth = (I32)++CvDEPTH(cv);
    if (depth >= 2)
        Zorv_pad_push(padlist, depth);
    S_enter_sub_pad(padlist, depth);

    if (hasargs) {
        AV *av = (AV *)ZV_curpad[0];
        if (AvREAL(av)) {
            Zorv_av_clear(av);
            SvFLAGS(av) = (SvFLAGS(av) & ~SVpav_REAL) | SVpav_REIFY;
        }
        cx->cx_u.sub.savearray = GvAV(ZV_defgv);
        GvAV(ZV_defgv) = (AV *)SvREFCNT_inc((SV *)av);
        cx->cx_u.sub.oldcomppad = ZV_comppad;
        cx->cx_u.sub.argarray = av;
        // Only now: an exit out of a failed pad push above must not undo an @_ never set.
        cx->cx_type |= CXp_HASARGS;
        S_fill_args(av, mark + 1, items);
    }
    ZV_stack_sp = mark;

    // After the frame is complete, so that a warning hook may unwind it.
    if ((U32)depth == S_DEEP_RECURSION && Zorv_ckwarn(S_WARN_RECURSION) &&
        !((ZV_zorvdb & 0x1) && ZV_DBsub && GvGP(ZV_DBsub) && cv == GvCV(ZV_DBsub)))
        Zorv_sub_crush_depth(cv);
    return CvSTART(cv);
}

// Keeps a value alive through the scope exit without making it a temporary.
inline void S_tmps_hold(SV *sv) {
    if (ZV_tmps_ix + 1 >= ZV_tmps_max)
        Zorv_tmps_grow(1);
    ZV_tmps_stack[++ZV_tmps_ix] = SvREFCNT_inc(sv);
}

// The op whose value a sub's body leaves last: a return's last operand, or the
// last statement of the body.
const OP *S_result_producer(const OP *op) {
    if (op->op_type != OP_RETURN) {
        op = (op->op_flags & OPf_KIDS) ? cUNOPx(op)->op_first : nullptr;
        if (!op || op->op_type != OP_LINESEQ)
            return nullptr;
    }
    return (op->op_flags & OPf_KIDS) ? cLISTOPx(op)->op_last : nullptr;
}

// Whether the sub's result, left by the op leaving, is the pad target of the op
// that made it, a value nothing else holds. Only ops whose target may be a
// lexical qualify: their result never depends on what the target held before.
bool S_movable_target(SV *top, const OP *leaving) {
    constexpr U32 S_KEPT =
        SVs_PADTMP | SVs_PADMY | SVs_TEMP | SVs_OBJECT | SVs_MAGICAL | SVf_THINKFIRST |
        SVf_OOK | SVf_BREAK | SVf_OVERLOAD;
    if ((SvFLAGS(top) & S_KEPT) != SVs_PADTMP || SvREFCNT(top) != 1)
        return false;
    const OP *producer = S_result_producer(leaving);
    return producer && (ZV_opargs[producer->op_type] & OA_TARGLEX) && producer->op_targ &&
           !(producer->op_private & OPpTARGET_MY) && ZV_curpad[producer->op_targ] == top &&
           (U8)(SvTYPE(top) - SVt_IV) <= SVt_PVMG - SVt_IV;
}

// Moves a pad slot's value to a new temporary. The slot, a target (kind
// SVs_PADTMP) or a lexical (SVs_PADMY), stays behind as an integer without a
// value: a target's op sets it next without an upgrade, a lexical's leaving
// clears it.
SV *S_move_pad_value(SV *top, U32 kind) {
    SV *sv = zorv_new_head();
    SvFLAGS(sv) = SvFLAGS(top) & ~(kind | SVs_PADSTALE);
    sv->sv_u = top->sv_u;
    SvANY(sv) = SvTYPE(top) == SVt_IV ? zorv_iv_body_of(sv) : SvANY(top);
    SvFLAGS(top) = kind | SVt_IV;
    SvANY(top) = zorv_iv_body_of(top);
    top->sv_u.svu_iv = 0;
    return ZORV_PUSH_TMP(sv);
}

SV *S_move_target(SV *top) {
    return S_move_pad_value(top, SVs_PADTMP);
}

// A lexical holding a plain reference to a value that outlives its release lets
// go of it, ready to be cleared; false for any other. Each is tested in its turn:
// of two referring to one value, the second may hold the last reference.
[[gnu::noinline]] bool S_let_go_plain_ref(SV *sv) {
    SV *target = SvRV(sv);
    if (SvREFCNT(sv) != 1 || (U8)(SvTYPE(sv) - SVt_IV) > SVt_PVMG - SVt_IV ||
        (SvFLAGS(sv) & (S_UNPLAIN_LEXICAL | SVf_WEAKREF)) != SVf_ROK || !target ||
        SvREFCNT(target) == 1)
        return false;
    SvRV(sv) = nullptr;
    SvREFCNT(target)--;
    return true;
}

// Whether leaving the sub's frame, still reserved on top, can run no code: @_ is
// its own and owns nothing, and the scope holds only lexicals that need no more
// than clearing, or than letting go of a reference to a value held elsewhere
// too, above the call's own entry. Those lexicals are cleared on the way, as the
// leaving would clear them first (S_leave_sub_scope): the result is none of them
// and nothing they hold, and clearing them runs no code.
inline bool S_quiet_leave(const context_frame *cx) {
    const AV *args = cx->cx_u.sub.argarray;
    if (CxHASARGS(cx) && (AvREAL(args) || GvAV(ZV_defgv) != args))
        return false;
    const I32 base = ZV_scopestack[ZV_scopestack_ix - 1] + 4;
    const ANY *ss = ZV_savestack;
    SV **const pad = ZV_curpad;
    I32 ix = ZV_savestack_ix;
    while (ix > base && ss[ix - 1].any_i32 == SAVEt_CLEARSV) {
        SV *sv = pad[ss[ix - 2].any_uv];
        if (!S_plain_lexical(sv) && !S_let_go_plain_ref(sv))
            break;
        S_clear_plain_scalar(sv);
        ix -= 2;
    }
    ZV_savestack_ix = ix;
    return ix == base && ss[ix - 1].any_i32 == SAVEt_SUB_ENTER;
}

// The left operand of a caller that reads the result as its right one: a plain
// number that the reading takes as it is, running no code and giving no warning.
inline bool S_left_plain(const context_frame *cx) {
    if (!(cx->cx_type & CXp_TAKEN_RIGHT))
        return true;
    const SV *left = ZV_stack_base[cx->cx_oldsp];
    return left && !(SvFLAGS(left) & (SVs_GMG | SVf_ROK | SVp_POK)) &&
           (SvFLAGS(left) & (SVf_IOK | SVf_NOK));
}

// Whether a movable pad target may itself be the result, with no temporary: a
// number (a copy of it steals no buffer) whose sub outlives the frame's leaving,
// for a caller that copies it at once (the frame says so), so that nothing can
// run the sub again before. The sub's next run sets the target anyway.
inline bool S_hand_over(const CV *cv, const SV *top, const context_frame *cx) {
    if (!(cx->cx_type & CXp_TAKEN) || (SvFLAGS(top) & (SVp_POK | SVf_ROK)) || !cv || ZV_tainting)
        return false;
    // The operator reads its left operand after the leaving: nothing may run
    // before it, and that operand must run nothing either.
    const bool right = cx->cx_type & CXp_TAKEN_RIGHT;
    // Code run by the leaving of a deeper call enters the sub deeper still, and
    // the outer call keeps the sub; an outermost call's leaving must run none.
    if (CvDEPTH(cv) > 1)
        return !right;
    if (right && (!(SvFLAGS(top) & (SVf_IOK | SVf_NOK)) || !S_left_plain(cx)))
        return false;
    return SvREFCNT(cv) > 2 && S_quiet_leave(cx);
}

// Whether a plain integer that is neither a temporary nor a pad's own value (an
// element, a package scalar) may itself be the result, held by the temporaries
// instead of copied: the caller reads it at once, and leaving the frame runs no
// code that could change it first (S_hold_if_quiet tests that last).
inline bool S_hold_over(const CV *cv, const SV *top, const context_frame *cx) {
    constexpr U32 S_NOT_PLAIN_INT = SVs_PADTMP | SVs_PADMY | SVs_TEMP | SVs_OBJECT |
                                    SVs_MAGICAL | SVf_THINKFIRST | SVf_OOK | SVf_BREAK |
                                    SVf_OVERLOAD | SVf_NOK | SVp_NOK | SVf_POK | SVp_POK;
    return (SvFLAGS(top) & (S_NOT_PLAIN_INT | SVf_IOK | SVp_IOK)) == (SVf_IOK | SVp_IOK) &&
           (cx->cx_type & CXp_TAKEN) && (U8)(SvTYPE(top) - SVt_IV) <= SVt_PVMG - SVt_IV &&
           cv && !ZV_tainting && SvREFCNT(cv) > 2 && S_left_plain(cx);
}

[[gnu::noinline]] SV *S_hold_if_quiet(SV *top, const context_frame *cx) {
    if (S_quiet_leave(cx)) {
        S_tmps_hold(top);
        return top;
    }
    return Zorv_sv_mortalcopy(top);
}

// Whether a result is a lexical of the sub that the leaving clears: a plain
// scalar that only the pad holds, whose clearing entry is among those on top of
// the sub's scope, for the pad that is current now and when they are undone.
inline bool S_cleared_lexical(const SV *top) {
    constexpr U32 S_KEPT = SVs_PADTMP | SVs_PADMY | SVs_TEMP | SVs_OBJECT | SVs_MAGICAL |
                           SVf_THINKFIRST | SVf_OOK | SVf_BREAK | SVf_OVERLOAD;
    if ((SvFLAGS(top) & S_KEPT) != SVs_PADMY || SvREFCNT(top) != 1 ||
        (U8)(SvTYPE(top) - SVt_IV) > SVt_PVMG - SVt_IV)
        return false;
    const I32 base = ZV_scopestack[ZV_scopestack_ix - 1];
    const ANY *ss = ZV_savestack;
    for (I32 ix = ZV_savestack_ix; ix > base && ss[ix - 1].any_i32 == SAVEt_CLEARSV; ix -= 2)
        if (ZV_curpad[ss[ix - 2].any_uv] == top)
            return true;
    return false;
}

// A result that is neither a temporary nor a pad target to move; kept out of
// line so that the usual results do not pay for its registers.
[[gnu::noinline]] SV *S_held_or_copied(const CV *cv, SV *top, const context_frame *cx) {
    if (S_hold_over(cv, top, cx))
        return S_hold_if_quiet(top, cx);
    if (S_cleared_lexical(top))
        return S_move_pad_value(top, SVs_PADMY);
    return Zorv_sv_mortalcopy(top);
}

// The scalar result of a recursive call: its temporaries are freed first.
[[gnu::noinline]] SV *S_recursive_scalar_result(SV *top, bool movable, bool hand_over) {
    if (movable) {
        // A pad target is not among the temporaries freed here.
        free_tmps_if_any();
        return hand_over ? top : S_move_target(top);
    }
    SvREFCNT_inc(top);
    free_tmps_if_any();
    if (SvTEMP(top))
        return Zorv_sv_2mortal(top);
    SV *copy = Zorv_sv_mortalcopy(top);
    SvREFCNT_dec(top);
    return copy;
}

// The scalar result of a sub: a temporary as it is, a pad target moved, anything
// else copied.
inline SV *S_sub_scalar_result(CV *cv, SV *top, const OP *leaving, const context_frame *cx) {
    if (!top)
        return &ZV_sv_undef;
    const bool movable = S_movable_target(top, leaving);
    if (ZORV_UNLIKELY(cv && CvDEPTH(cv) > 1))
        return S_recursive_scalar_result(
            top, movable,
            movable && (cx->cx_type & (CXp_TAKEN | CXp_TAKEN_RIGHT)) == CXp_TAKEN &&
                S_hand_over(cv, top, cx));
    if (movable)
        return S_hand_over(cv, top, cx) ? top : S_move_target(top);
    return SvTEMP(top) ? top : S_held_or_copied(cv, top, cx);
}

// Copies a sub's results down to the frame's stack position, by context.
void S_copy_sub_results(CV *cv, U8 gimme, SV **newsp, const context_frame *cx) {
    SV **sp = ZV_stack_sp;
    if (gimme == G_SCALAR) {
        SV **mark = newsp + 1;
        if (mark <= sp) {
            *mark = S_sub_scalar_result(cv, *sp, ZV_op, cx);
        } else {
            mark = extend_arg_stack(newsp, 1) + 1;
            *mark = &ZV_sv_undef;
        }
        ZV_stack_sp = mark;
    } else if (gimme == G_ARRAY) {
        for (SV **mark = newsp + 1; mark <= sp; mark++) {
            if (*mark && !SvTEMP(*mark)) {
                *mark = Zorv_sv_mortalcopy(*mark);
                ZV_tainted = 0;
            }
        }
    }
}

// Puts back what the sub's frame on top saved, the frame itself left reserved
// while the results are copied (S_leave_sub_frame pops it); *newsp gets the
// stack position of the call.
inline context_frame *S_sub_frame_restore(SV ***newsp) {
    context_frame *cx = &cxstack[cxstack_ix];
    *newsp = ZV_stack_base + cx->cx_oldsp;
    ZV_curcop = cx->cx_oldcop;
    ZV_markstack_ptr = ZV_markstack + cx->cx_oldmarksp;
    ZV_scopestack_ix = cx->cx_oldscopesp;
    return cx;
}

// Closes the sub's scope and pops its reserved frame; the results are safe by now.
[[gnu::always_inline]] inline void S_leave_sub_frame(I32 cxix, PMOP *newpm) {
    S_close_scope();
    if (ZORV_LIKELY(cxstack_ix == cxix && CxTYPE(&cxstack[cxix]) == CXt_SUB)) {
        S_pop_sub(&cxstack[cxix]);
        cxstack_ix--;
    } else {
        Zorv_dounwind(cxix - 1);
    }
    ZV_curpm = newpm;
}

// The same for a frame that still holds what the caller gets back: its pattern
// and the op to go on with are read before the scope's leaving can run code.
[[gnu::always_inline]] inline OP *S_leave_sub(I32 cxix) {
    const context_frame *cx = &cxstack[cxix];
    PMOP *newpm = cx->cx_oldpm;
    OP *retop = cx->cx_u.sub.retop;
    S_leave_sub_frame(cxix, newpm);
    return retop;
}

[[noreturn]] void S_lvalue_die(I32 cxix, PMOP *newpm, const char *pat, const char *what) {
    S_leave_sub_frame(cxix, newpm);
    if (what)
        Zorv_croak(pat, what);
    Zorv_croak("%s", pat);
}

void S_clear_errsv() {
    SV **svp = &GvSV_(ZV_errgv);
    if (!*svp) {
        *svp = Zorv_newSVpvn("", 0);
    } else if (SvREADONLY(*svp)) {
        SvREFCNT_dec(*svp);
        *svp = Zorv_newSVpvn("", 0);
    } else {
        SV *err = *svp;
        Zorv_sv_setpvn(err, "", 0);
        if (SvMAGICAL(err))
            Zorv_mg_free(err);
        SvFLAGS(err) = (SvFLAGS(err) & ~(SVf_OK | SVf_IVisUV | SVf_UTF8)) | SVf_POK | SVp_POK;
    }
}

[[gnu::noinline]] OP *S_entersub_general(SV *sv, const OP *op);

// The call op; taken is CXp_TAKEN for a call whose caller copies its result at once.
template <U8 Taken> inline OP *S_entersub() {
    const OP *const op = ZV_op;
    SV *sv = *ZV_stack_sp;
    if (sv && (op->op_flags & OPf_STACKED) && !(op->op_private & OPpENTERSUB_DB)) {
        CV *plain = nullptr;
        if (SvTYPE(sv) == SVt_PVGV) {
            if (isGV_with_GP(sv) && GvGP(sv) && !GvCVGEN((GV *)sv))
                plain = GvCV((GV *)sv);
        } else if (SvTYPE(sv) == SVt_PVCV) {
            plain = (CV *)sv;
        } else if (SvTYPE(sv) != SVt_PVAV && SvTYPE(sv) != SVt_PVHV &&
                   (SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) == SVf_ROK && SvRV(sv) &&
                   SvTYPE(SvRV(sv)) == SVt_PVCV && !(SvFLAGS(SvRV(sv)) & SVf_OVERLOAD)) {
            plain = (CV *)SvRV(sv);
        }
        if (plain && CvROOT(plain) && !(CvFLAGS(plain) & CVf_ISXSUB)) {
            ZV_stack_sp--;
            return S_enter_plain(plain, op, Taken);
        }
    }
    return S_entersub_general(sv, op);
}

} // namespace

extern "C" {

OP *Zorv_pp_entersub(void) {
    return S_entersub<0>();
}

} // extern "C"

// `$x = f(...)` and `my $x = f(...)`: the call's frame says that the lexical's op
// and the assignment come next, so that the sub may hand over its pad target.
OP *S_pp_entersub_taken(void) {
    return S_entersub<CXp_TAKEN>();
}

// `EXPR + f(...)`, `-` and `*` too: the operator reads the result as its right
// operand at once, the left one on the stack below the call's mark.
OP *S_pp_entersub_taken_right(void) {
    return S_entersub<CXp_TAKEN | CXp_TAKEN_RIGHT>();
}

void S_peep_entersub(OP *o) {
    if (o->op_ppaddr != ZV_ppaddr[OP_ENTERSUB] || (o->op_private & OPpENTERSUB_DB) ||
        (o->op_flags & OPf_WANT) != OPf_WANT_SCALAR)
        return;
    const OP *var = o->op_next;
    while (var && var->op_type == OP_NULL)
        var = var->op_next;
    switch (var ? (I32)var->op_type : (I32)OP_NULL) {
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_MULTIPLY:
    case OP_I_ADD:
    case OP_I_SUBTRACT:
    case OP_I_MULTIPLY:
        if ((var->op_flags & OPf_KIDS) && cBINOPx(var)->op_last == o &&
            cBINOPx(var)->op_first != o)
            o->op_ppaddr = S_pp_entersub_taken_right;
        return;
    default:
        break;
    }
    if (!var || var->op_type != OP_PADSV || (var->op_private & ~OPpLVAL_INTRO))
        return;
    const OP *assign = var->op_next;
    while (assign && assign->op_type == OP_NULL)
        assign = assign->op_next;
    if (!assign || assign->op_type != OP_SASSIGN || cBINOPx(assign)->op_last != var ||
        (assign->op_private & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV)))
        return;
    o->op_ppaddr = S_pp_entersub_taken;
}

namespace {

// Everything but the common call; kept out of line so that the common call does
// not pay for its registers.
[[gnu::noinline]] OP *S_entersub_general(SV *sv, const OP *op) {
    SV **sp = ZV_stack_sp - 1;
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
        // (a tied scalar's FETCH runs in S_cv_by_name, once)
        if ((SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) == SVf_ROK) {
            cv = S_deref_code(sv);
        } else if (sv == &ZV_sv_yes) {
            // An absent import or unimport: the call does nothing. A scalar
            // consumer still gets its one value, so it cannot take another's.
            if (op->op_flags & OPf_STACKED)
                sp = ZV_stack_base + pop_mark();
            if (OP_GIMME(op, Zorv_block_gimme()) == G_SCALAR) {
                sp = extend_arg_stack(sp, 1);
                *++sp = &ZV_sv_undef;
            }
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
        return S_enter_body(cv, gimme, (op->op_flags & OPf_STACKED) != 0);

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

} // namespace

extern "C" {

OP *Zorv_pp_method(void) {
    SV **sp = ZV_stack_sp;
    SV *sv = *sp;
    if (SvGMAGICAL(sv))
        *sp = sv = Zorv_sv_mortalcopy(sv); // one FETCH for the name or the code
    if (SvROK(sv) && SvRV(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV)
        *sp = SvRV(sv);
    else
        *sp = S_method_common(sv, nullptr);
    return ZV_op->op_next;
}

} // extern "C"

namespace {

// The method call that S_pp_method_named_cached did not find recorded.
[[gnu::noinline]] OP *S_method_named_record(method_named_op *mop, HV *stash) {
    SV *meth = mop->op.op_sv;
    if (stash && ((SvRMAGICAL(stash) && Zorv_mg_find((SV *)stash, ZORV_MAGIC_tied)) ||
                  !SvIsSHAREDKEY(meth) || SvLEN(meth)))
        stash = nullptr;
    if (stash) {
        // The class's own method, or an inherited one its glob caches: what the
        // general lookup would find first for this invocant.
        HE *he = hv_shared_key_entry(stash, meth);
        if (!he)
            he = (HE *)Zorv_hv_common(stash, meth, nullptr, 0, 0, 0, nullptr, S_shared_hash(meth));
        if (he) {
            GV *gv = (GV *)HeVAL(he);
            const mro_meta *meta = HvMROMETA(stash);
            if (gv && SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv) && GvGP(gv) && GvCV(gv) &&
                (!GvCVGEN(gv) || GvCVGEN(gv) == ZV_sub_generation + meta->cache_gen)) {
                // An entry of another generation of this class is stale.
                if (mop->seen[0].stash != stash)
                    mop->seen[1] = mop->seen[0];
                mop->seen[0] = {stash, GvCV(gv), meta, ZV_sub_generation,
                                meta->pkg_gen + meta->cache_gen};
                SV **sp = extend_arg_stack(ZV_stack_sp, 1);
                *++sp = (SV *)GvCV(gv);
                ZV_stack_sp = sp;
                return mop->op.op_next;
            }
        }
    }
    return Zorv_pp_method_named();
}

} // namespace

// A method call on an object whose class and method generations are those of
// one of the op's last calls runs the sub found then; any other looks the
// method up as usual and, when the class's own glob gave the sub, records it.
OP *S_pp_method_named_cached(void) {
    method_named_op *mop = (method_named_op *)ZV_op;
    SV *inv = ZV_stack_base[*ZV_markstack_ptr + 1];
    HV *stash = nullptr;
    if (inv && (SvFLAGS(inv) & (SVf_ROK | SVs_GMG)) == SVf_ROK && SvRV(inv) &&
        SvOBJECT(SvRV(inv)) && SvSTASH(SvRV(inv))) {
        stash = SvSTASH(SvRV(inv));
        const U32 sub_gen = ZV_sub_generation;
        for (const method_cache_entry &e : mop->seen)
            if (stash == e.stash && sub_gen == e.sub_gen &&
                e.meta->pkg_gen + e.meta->cache_gen == e.gens) {
                SV **sp = extend_arg_stack(ZV_stack_sp, 1);
                *++sp = (SV *)e.cv;
                ZV_stack_sp = sp;
                return mop->op.op_next;
            }
    }
    return S_method_named_record(mop, stash);
}

extern "C" {

OP *Zorv_pp_method_named(void) {
    SV *meth = cSVOPx(ZV_op)->op_sv;
    const U32 hash = SvIsSHAREDKEY(meth) && !SvLEN(meth) ? S_shared_hash(meth) : 0;
    SV *sv = S_method_common(meth, &hash);
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

} // extern "C"

extern "C" {

namespace {

// Kept out of line so that a multicall's leave, taken once per block run,
// returns before the frame work's register saves.
[[gnu::noinline]] OP *S_leavesub_frame() {
    SV **newsp;
    const I32 cxix = cxstack_ix;
    context_frame *cx = S_sub_frame_restore(&newsp);
    ZV_tainted = 0;
    S_copy_sub_results(cx->cx_u.sub.cv, cx->cx_gimme, newsp, cx);
    return S_leave_sub(cxix);
}

} // namespace

OP *Zorv_pp_leavesub(void) {
    if (CxMULTICALL(&cxstack[cxstack_ix]))
        return nullptr;
    return S_leavesub_frame();
}

OP *Zorv_pp_leavesublv(void) {
    if (CxMULTICALL(&cxstack[cxstack_ix]))
        return nullptr;
    SV **newsp;
    context_frame *cx = cx_pop(&newsp);
    const I32 cxix = ++cxstack_ix;
    const U8 gimme = cx->cx_gimme;
    const U16 lval = cx->cx_u16;
    PMOP *newpm = cx->cx_oldpm;
    OP *retop = cx->cx_u.sub.retop;
    CV *cv = cx->cx_u.sub.cv;
    const bool lvalue_sub = cv && (CvFLAGS(cv) & CVf_LVALUE);
    ZV_tainted = 0;
    SV **sp = ZV_stack_sp;

    if ((lval & OPpENTERSUB_INARGS) && gimme == G_ARRAY && lvalue_sub) {
        // An argument of a call: modification was always allowed there.
        for (SV **mark = newsp + 1; mark <= sp; mark++) {
            SV *sv = *mark;
            if (!sv || SvTEMP(sv))
                continue;
            if (SvFLAGS(sv) & (SVs_PADTMP | SVf_READONLY))
                *mark = Zorv_sv_mortalcopy(sv);
            else
                S_tmps_hold(sv); // a localised element may be deleted by the scope exit
        }
    } else if (lval && !(lval & OPpENTERSUB_INARGS)) {
        if (!lvalue_sub)
            S_lvalue_die(cxix, newpm, "Can't modify non-lvalue subroutine call", nullptr);
        if (gimme == G_SCALAR) {
            SV **mark = newsp + 1;
            if (mark != sp)
                S_lvalue_die(cxix, newpm, "%s returned from lvalue subroutine in scalar context",
                             mark > sp ? "Empty array" : "Array");
            SV *top = *sp;
            const U32 f = SvFLAGS(top);
            const bool refused =
                ((f & (SVs_TEMP | SVs_PADTMP)) || (f & (SVf_READONLY | SVf_FAKE)) == SVf_READONLY) &&
                !(SvRMAGICAL(top) && Zorv_mg_find(top, ZORV_MAGIC_tiedelem));
            if (refused)
                S_lvalue_die(cxix, newpm, "Can't return %s from lvalue subroutine",
                             top == &ZV_sv_undef ? "undef"
                             : SvREADONLY(top)   ? "a readonly value"
                                                 : "a temporary");
            S_tmps_hold(top);
            ZV_stack_sp = mark;
        } else if (gimme == G_ARRAY) {
            for (SV **mark = newsp + 1; mark <= sp; mark++) {
                SV *sv = *mark;
                if (sv != &ZV_sv_undef &&
                    (SvFLAGS(sv) & (SVs_TEMP | SVs_PADTMP | SVf_READONLY)))
                    S_lvalue_die(cxix, newpm, "Can't return a %s from lvalue subroutine",
                                 SvREADONLY(sv) ? "readonly value" : "temporary");
                S_tmps_hold(sv);
            }
        }
    } else {
        S_copy_sub_results(cv, gimme, newsp, cx);
    }
    S_leave_sub_frame(cxix, newpm);
    return retop;
}

} // extern "C"

namespace {
[[gnu::noinline]] OP *S_return_general(SV **mark, I32 cxix);

// The list a return gives back, moved down to the call's position: its
// temporaries as they are, anything else copied.
[[gnu::noinline]] SV **S_return_list(SV **mark, SV **sp, SV **newsp) {
    while (++mark <= sp) {
        SV *sv = *mark;
        if (sv && SvTEMP(sv)) {
            *++newsp = sv;
        } else {
            *++newsp = Zorv_sv_mortalcopy(sv);
            ZV_tainted = 0;
        }
    }
    return newsp;
}
} // namespace

extern "C" {

OP *Zorv_pp_return(void) {
    const I32 cxix = cxstack_ix;
    if (cxix >= 0 && (cxstack[cxix].cx_type & (CXTYPEMASK | CXp_MULTICALL)) == CXt_SUB) {
        // The usual return: from the sub's own body, not from a block or loop inside
        // it. The frame puts the mark stack back, so the mark is only read.
        SV **mark = ZV_stack_base + *ZV_markstack_ptr;
        SV **sp = ZV_stack_sp;
        SV **newsp;
        context_frame *cx = S_sub_frame_restore(&newsp);
        const U8 gimme = cx->cx_gimme;
        ZV_tainted = 0;
        if (gimme == G_SCALAR) {
            if (mark < sp) {
                // The call's position is below the mark: the result has room.
                SV *result = S_sub_scalar_result(cx->cx_u.sub.cv, *sp, ZV_op, cx);
                *++newsp = result;
            } else {
                newsp = extend_arg_stack(newsp, 1);
                *++newsp = &ZV_sv_undef;
            }
        } else if (gimme == G_ARRAY) {
            newsp = S_return_list(mark, sp, newsp);
        }
        ZV_stack_sp = newsp;
        return S_leave_sub(cxix);
    }
    return S_return_general(ZV_stack_base + pop_mark(), cxix);
}

} // extern "C"

namespace {

// A return from a block or loop inside a sub, from an eval, a format or a sort
// block; kept out of line so that the usual return does not pay for its registers.
[[gnu::noinline]] OP *S_return_general(SV **mark, I32 cxix) {
    if (cxix < 0 || CxTYPE(&cxstack[cxix]) != CXt_SUB)
        cxix = S_dopoptosub_at(cxstack, cxix);
    if (cxix < 0) {
        if (CxMULTICALL(&cxstack[0])) {
            // A return inside a sort block ends the comparison.
            Zorv_dounwind(0);
            ZV_stack_base[1] = *ZV_stack_sp;
            ZV_stack_sp = ZV_stack_base + 1;
            return nullptr;
        }
        Zorv_croak("Can't return outside a subroutine");
    }
    if (cxix < cxstack_ix)
        Zorv_dounwind(cxix);
    if (CxMULTICALL(&cxstack[cxix])) {
        const U8 gimme = cxstack[cxix].cx_gimme;
        if (gimme == G_VOID) {
            ZV_stack_sp = ZV_stack_base;
        } else if (gimme == G_SCALAR) {
            ZV_stack_base[1] = *ZV_stack_sp;
            ZV_stack_sp = ZV_stack_base + 1;
        }
        return nullptr;
    }

    SV **newsp;
    context_frame *cx = cx_pop(&newsp);
    const U8 gimme = cx->cx_gimme;
    PMOP *newpm = cx->cx_oldpm;
    bool popsub = false;
    bool clear_errsv = false;
    CV *cv = nullptr;
    OP *retop;
    I32 subix = -1;
    SV **sp = ZV_stack_sp;
    switch (CxTYPE(cx)) {
    case CXt_SUB:
        popsub = true;
        cv = cx->cx_u.sub.cv;
        retop = cx->cx_u.sub.retop;
        subix = ++cxstack_ix; // kept for the sub's undoing after the copy
        break;
    case CXt_EVAL: {
        if (!(ZV_in_eval & EVAL_KEEPERR))
            clear_errsv = true;
        ZV_in_eval = (U8)CxOLD_IN_EVAL(cx);
        const I32 optype = CxOLD_OP_TYPE(cx);
        ZV_eval_root = cx->cx_u.eval.old_eval_root;
        SV *namesv = cx->cx_u.eval.old_namesv;
        if (namesv)
            Zorv_sv_2mortal(namesv);
        retop = cx->cx_u.eval.retop;
        if (CxTRYBLOCK(cx))
            break;
        Zorv_lex_end();
        if (optype == OP_REQUIRE &&
            (mark == sp || (gimme == G_SCALAR && !(*sp && Zorv_sv_2bool(*sp))))) {
            // The file said it failed: forget that it was loaded.
            HV *inc = GvHV(Zorv_gv_add_by_type(ZV_incgv, SVt_PVHV));
            if (namesv)
                Zorv_hv_common(inc, namesv, nullptr, 0, 0, HV_ACTION_DELETE | G_DISCARD, nullptr,
                               0);
            Zorv_croak("%-p did not return a true value", (void *)namesv);
        }
        break;
    }
    case CXt_FORMAT: {
        GV *dfout = cx->cx_u.format.dfoutgv;
        Zorv_setdefout(dfout);
        SvREFCNT_dec((SV *)dfout);
        retop = cx->cx_u.format.retop;
        break;
    }
    default:
        Zorv_croak("panic: return");
    }

    ZV_tainted = 0;
    if (gimme == G_SCALAR) {
        SV *result;
        if (mark < sp)
            result = popsub ? S_sub_scalar_result(cv, *sp, ZV_op, cx)
                            : Zorv_sv_mortalcopy(*sp);
        else
            result = &ZV_sv_undef;
        newsp = extend_arg_stack(newsp, 1);
        *++newsp = result;
    } else if (gimme == G_ARRAY) {
        // The values above the mark move down; the stack holds them already.
        while (++mark <= sp) {
            SV *sv = *mark;
            *++newsp = (popsub && sv && SvTEMP(sv)) ? sv : Zorv_sv_mortalcopy(sv);
            ZV_tainted = 0;
        }
    }
    ZV_stack_sp = newsp;

    if (popsub) {
        S_leave_sub_frame(subix, newpm);
    } else {
        Zorv_pop_scope();
        ZV_curpm = newpm;
    }
    if (clear_errsv)
        S_clear_errsv();
    return retop;
}

} // namespace

extern "C" {

void Zorv_sub_crush_depth(CV *cv) {
    if (CvFLAGS(cv) & CVf_ANON) {
        Zorv_warner(S_WARN_RECURSION, "Deep recursion on anonymous subroutine");
        return;
    }
    SV *name = Zorv_sv_newmortal();
    Zorv_gv_efullname4(name, CvGV(cv), nullptr, true);
    Zorv_warner(S_WARN_RECURSION, "Deep recursion on subroutine \"%-p\"", (void *)name);
}

} // extern "C"
