// Reference counts and the release of everything a value owns.
#include <dirent.h>

#include <algorithm>

#include "value/sv_inline.h"

#include "zorv/gv.h"
#include "zorv/hv.h"
#include "zorv/mg.h"

extern "C" {
void Zorv_cv_undef(CV *cv);
void Zorv_pregfree2(REGEXP *rx);
void Zorv_mro_method_changed_in(HV *stash);
}

namespace {

// A referent loses one count; a weak reference only leaves the back-reference list.
inline void S_release_referent(SV *sv) {
    SV *target = SvRV(sv);
    if (SvWEAKREF(sv)) {
        Zorv_sv_del_backref(target, sv);
    } else {
        SvREFCNT_dec(target);
    }
}

// What the DESTROY call leaves of its reference to sv: when nobody kept it,
// dropping it must not release sv again.
void S_drop_destroy_ref(SV *sv, SV *tmpref) {
    if (SvREFCNT(tmpref) < 2) {
        SvREFCNT(sv)--;
        SvRV(tmpref) = nullptr;
        SvFLAGS(tmpref) &= ~SVf_ROK;
    }
    SvREFCNT_dec(tmpref);
}

int S_trapped_destroy(SV *sv, CV *destructor, SV *tmpref);

// The DESTROY call of an object: the method comes from the class's overload
// table and runs on a stack level of its own, with dies trapped. A dying
// object's call may jump out (an exit): the code of a jump held back until the
// release has unwound (S_trapped_destroy), or 0.
int S_call_destroy(SV *sv, HV *stash, bool dying) {
    CV *destructor = Zorv_gv_handler(stash, AMG_DESTROY);
    if (!destructor || (CvFLAGS(destructor) & CVf_CONST))
        return 0;
    if (!(CvFLAGS(destructor) & CVf_ISXSUB)) {
        // An empty body runs straight into the sub's leave op.
        const OP *start = CvSTART(destructor);
        if (!start || (start->op_next && start->op_next->op_type == OP_LEAVESUB))
            return 0;
    }
    SV *tmpref = Zorv_newRV(sv);
    SvFLAGS(tmpref) |= SVf_READONLY;
    Zorv_push_scope();
    push_stack_level(ZORVSI_DESTROY);
    SV **sp = extend_arg_stack(ZV_stack_sp, 2);
    push_mark(sp);
    *++sp = tmpref;
    ZV_stack_sp = sp;
    if (dying) {
        if (const int jump = S_trapped_destroy(sv, destructor, tmpref))
            return jump;
    } else {
        Zorv_call_sv((SV *)destructor, G_DISCARD | G_EVAL | G_KEEPERR | G_VOID);
    }
    pop_stack_level();
    Zorv_pop_scope();
    S_drop_destroy_ref(sv, tmpref);
    return 0;
}

// How much machine stack a release may take below its outermost call. A value that
// dies deeper waits in ZV_sv_free_queue and is freed once the stack has unwound to
// that call, so nesting of any depth frees in a loop while shallow data keeps the
// order of plain recursion.
constexpr uintptr_t S_free_stack_room = 256 * 1024;

// The machine stack pointer, read without making the caller keep a frame pointer.
[[gnu::always_inline]] inline uintptr_t S_stack_here() {
    uintptr_t sp;
#if defined(__x86_64__)
    __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
#elif defined(__aarch64__)
    __asm__ volatile("mov %0, sp" : "=r"(sp));
#else
    sp = (uintptr_t)__builtin_frame_address(0);
#endif
    return sp;
}

void S_queue(SV *sv, bool resume);

// The DESTROY of a dying object runs inside a release, which a jump out of it
// would end with the containers it is emptying owned by nobody. So the jump is
// caught here: the object waits in the queue (its DESTROY runs again when it is
// freed), and when only the release lies between this call and the catch frame
// around the release, every value that dies from now on is queued too, so that
// no more code runs, and S_free_queued resumes the jump at the outermost release.
// With program code between (another DESTROY, a tie method) the jump goes on.
[[gnu::noinline]] int S_trapped_destroy(SV *sv, CV *destructor, SV *tmpref) {
    JMPENV *const outer = ZV_top_env;
    OP *const op = ZV_op;
    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    if (ret == 0)
        Zorv_call_sv((SV *)destructor, G_DISCARD | G_EVAL | G_KEEPERR | G_VOID);
    JMPENV_POP;
    if (!ret)
        return 0;
    // The jump has unwound the call's stack level and scope.
    ZV_op = op;
    S_drop_destroy_ref(sv, tmpref);
    S_queue(sv, false);
    if (ZV_sv_free_jump || (uintptr_t)outer < ZV_sv_free_frame || outer->je_mustcatch)
        JMPENV_JUMP(ret);
    ZV_sv_free_jump = ret;
    ZV_sv_free_frame += S_free_stack_room + 1;
    return ret;
}

enum class Clear {
    plain,   // Zorv_sv_clear
    dying,   // a count reached zero: the object may be left to S_resume
    resumed, // DESTROY is done
};

// What Zorv_sv_clear does. When the DESTROY of a dying object let go of values that
// wait in the queue, they may still hold it: whether it lives on is decided once
// they are freed (S_resume).
[[gnu::noinline]] void S_clear(SV *sv, Clear how) {
    const svtype type = SvTYPE(sv);

    if (type <= SVt_IV) {
        if (SvROK(sv))
            S_release_referent(sv);
        SvFLAGS(sv) = (SvFLAGS(sv) & SVf_BREAK) | SV_FREED_FLAGS;
        return;
    }

    if (SvOBJECT(sv) && how != Clear::resumed) {
        if (ZV_defstash && ZV_destroyhook(sv)) {
            const SSize_t queued = ZV_sv_free_queue_ix;
            HV *stash;
            do {
                stash = SvSTASH(sv);
                if (S_call_destroy(sv, stash, how == Clear::dying))
                    return; // queued: the release ends
            } while (SvOBJECT(sv) && SvSTASH(sv) != stash);
            if (SvREFCNT(sv)) {
                if (how == Clear::dying && ZV_sv_free_queue_ix > queued) {
                    S_queue(sv, true);
                    return;
                }
                if (ZV_in_clean_objs)
                    Zorv_croak("DESTROY created new reference to dead object '%s'",
                               HvNAME_get(stash));
                return;
            }
        }
    }
    if (SvOBJECT(sv)) {
        SvREFCNT_dec((SV *)SvSTASH(sv));
        SvSTASH(sv) = nullptr;
        SvFLAGS(sv) &= ~SVs_OBJECT;
        if (type != SVt_PVIO)
            --ZV_sv_objcount;
    }

    if (type >= SVt_PVMG) {
        // A pad name: "our" (PADMY) keeps its package in the magic slot, a typed
        // one (PADTMP) its class in the stash slot; "our Dog $spot" has both.
        const U32 padname = SvFLAGS(sv) & (SVpad_NAME | SVs_PADMY | SVs_PADTMP);
        if (type == SVt_PVMG && (padname & (SVpad_NAME | SVs_PADMY)) == (SVpad_NAME | SVs_PADMY)) {
            SvREFCNT_dec((SV *)SvMAGIC(sv));
            SvMAGIC(sv) = nullptr;
        } else if (SvMAGIC(sv)) {
            Zorv_mg_free(sv);
        }
        if (type == SVt_PVMG &&
            (padname & (SVpad_NAME | SVs_PADTMP)) == (SVpad_NAME | SVs_PADTMP)) {
            SvREFCNT_dec((SV *)SvSTASH(sv));
            SvSTASH(sv) = nullptr;
        }
    }

    bool string_part = true;
    switch (type) {
    case SVt_PVIO: {
        IO *io = (IO *)sv;
        ZorvIO *ifp = IoIFP(io);
        if (ifp && ifp != Zorv_ZorvIO_stdin() && ifp != Zorv_ZorvIO_stdout() &&
            ifp != Zorv_ZorvIO_stderr())
            Zorv_io_close(io, false);
        if (IoDIRP(io) && !(IoFLAGS(io) & IOf_DIR_UNOWNED))
            closedir((DIR *)IoDIRP(io));
        IoDIRP(io) = nullptr;
        Zorv_safesysfree(IoTOP_NAME(io));
        Zorv_safesysfree(IoFMT_NAME(io));
        Zorv_safesysfree(IoBOTTOM_NAME(io));
        break;
    }
    case SVt_REGEXP:
        Zorv_pregfree2((REGEXP *)sv);
        break;
    case SVt_PVCV:
    case SVt_PVFM:
        Zorv_cv_undef((CV *)sv);
        break;
    case SVt_PVHV:
        if ((HV *)sv == ZV_last_swash_hv)
            ZV_last_swash_hv = nullptr;
        Zorv_hv_kill_backrefs((HV *)sv);
        Zorv_hv_undef((HV *)sv);
        string_part = false;
        break;
    case SVt_PVAV:
        if ((AV *)sv == ZV_comppad) {
            ZV_comppad = nullptr;
            ZV_curpad = nullptr;
        }
        Zorv_av_undef((AV *)sv);
        string_part = false;
        break;
    case SVt_PVLV:
        if (LvTYPE(sv) == 'T') {
            HE *he = (HE *)LvTARG(sv);
            SvREFCNT_dec(HeKEY_sv(he));
            HeNEXT(he) = (HE *)ZV_hv_fetch_ent_mh;
            ZV_hv_fetch_ent_mh = he;
        } else if (LvTYPE(sv) != 't') {
            SvREFCNT_dec(LvTARG(sv));
        }
        [[fallthrough]];
    case SVt_PVGV:
        if (isGV_with_GP(sv)) {
            GV *gv = (GV *)sv;
            GP *gp = GvGP(gv);
            if (gp && gp->gp_cv && !gp->gp_cvgen && GvSTASH(gv) && HvNAME_get(GvSTASH(gv)))
                Zorv_mro_method_changed_in(GvSTASH(gv));
            Zorv_gp_free(gv);
            if (GvNAME_HEK(gv))
                Zorv_unshare_hek(GvNAME_HEK(gv));
            if (!(SvFLAGS(sv) & SVf_VALID) && GvSTASH(gv))
                Zorv_sv_del_backref((SV *)GvSTASH(gv), sv);
        }
        if ((GV *)sv == ZV_last_in_gv)
            ZV_last_in_gv = nullptr;
        if ((GV *)sv == ZV_statgv)
            ZV_statgv = nullptr;
        break;
    default:
        break;
    }

    if (string_part && type >= SVt_PV) {
        if (SvOOK(sv)) {
            const char *s = SvPVX_const(sv);
            STRLEN delta = (U8)s[-1];
            if (!delta)
                memcpy(&delta, s - 1 - sizeof(STRLEN), sizeof(STRLEN));
            SvPVX(sv) -= delta;
        }
        if (SvROK(sv)) {
            S_release_referent(sv);
        } else if (SvPVX(sv)) {
            if (SvLEN(sv)) {
                if (type <= SVt_PVMG)
                    zorv_free_pv_block(SvPVX(sv), SvLEN(sv));
                else
                    Zorv_safesysfree(SvPVX(sv));
            } else if (SvIsSHAREDKEY(sv)) {
                Zorv_unshare_hek((HEK *)(SvPVX(sv) - offsetof(HEK, hek_key)));
                SvFLAGS(sv) &= ~SVf_FAKE;
            }
        }
    }

    const body_details &bd = ZV_bodies_by_type[type];
    SvFLAGS(sv) = (SvFLAGS(sv) & SVf_BREAK) | SV_FREED_FLAGS;
    if (type == SVt_PVFM)
        Zorv_safesysfree(SvANY(sv));
    else if (bd.bits & ZORV_BODY_ARENA)
        zorv_del_body_raw(type, (char *)SvANY(sv) + bd.offset);
    SvANY(sv) = nullptr;
}

// An array with nothing to undo but its elements: no magic (ties, weak
// referrers), class, read-only flag or alias-only slots, and not the pad in use.
inline bool S_plain_av(const SV *sv) {
    return SvTYPE(sv) == SVt_PVAV &&
           (SvFLAGS(sv) & (SVpav_REAL | SVf_READONLY | SVf_BREAK | SVs_OBJECT | SVs_MAGICAL)) ==
               SVpav_REAL &&
           !SvMAGIC(sv) && (const AV *)sv != ZV_comppad;
}

// The last count of sv goes: what SvREFCNT_dec does, without the checks of a
// count already at zero when it is not.
inline void S_dec(SV *sv) {
    if (SvREFCNT(sv) > 1) {
        SvREFCNT(sv)--;
    } else if (SvREFCNT(sv) == 1) {
        SvREFCNT(sv) = 0;
        Zorv_sv_free2(sv);
    } else {
        Zorv_sv_free(sv);
    }
}

[[gnu::noinline]] void S_release_plain_av(AV *av);

// What a plain array leaves once its elements are gone: slot block, body and,
// with no count left, head.
inline void S_free_plain_av_parts(AV *av) {
    if (AvALLOC(av))
        zorv_free_av_block(av);
    SvFLAGS(av) = SV_FREED_FLAGS;
    zorv_del_body_raw(SVt_PVAV, (char *)SvANY(av) + ZV_bodies_by_type[SVt_PVAV].offset);
    SvANY(av) = nullptr;
    if (!SvREFCNT(av))
        zorv_del_head((SV *)av);
}

// An element that is the last holder of a plain reference to a plain array that
// has no other owner, within the release's stack room: it and its array go as
// Zorv_sv_free2 would release them, without its dispatch.
inline bool S_release_plain_av_ref(SV *sv) {
    if (SvREFCNT(sv) != 1 ||
        (SvFLAGS(sv) & (SVTYPEMASK | SVf_READONLY | SVf_ROK | SVf_WEAKREF | SVf_BREAK)) !=
            (SVt_IV | SVf_ROK))
        return false;
    SV *target = SvRV(sv);
    if (SvREFCNT(target) != 1 || !S_plain_av(target) ||
        ZV_sv_free_frame - S_stack_here() > S_free_stack_room)
        return false;
    SvREFCNT(sv) = 0;
    SvFLAGS(sv) = SV_FREED_FLAGS;
    SvREFCNT(target) = 0;
    S_release_plain_av((AV *)target);
    zorv_del_head(sv);
    return true;
}

// The release of a plain array as S_clear and Zorv_av_undef do it, without their
// dispatch: each slot emptied, last to first, before its value goes.
[[gnu::noinline]] void S_release_plain_av(AV *av) {
    for (SSize_t i = AvFILLp(av); i >= 0; i--) {
        SV **slot = &AvARRAY(av)[i];
        SV *sv = *slot;
        *slot = &ZV_sv_undef;
        if (sv && !S_release_plain_av_ref(sv))
            S_dec(sv);
    }
    S_free_plain_av_parts(av);
}

inline void S_release(SV *sv) {
    if (S_plain_av(sv)) {
        S_release_plain_av((AV *)sv);
        return;
    }
    S_clear(sv, Clear::dying);
    if (SvREFCNT(sv))
        return; // DESTROY gave it new owners
    zorv_del_head(sv);
}

// Queues a value that died too deep, with a count of the queue's own so that a weak
// reference may still revive it meanwhile; or, to resume, an object whose DESTROY is
// done (marked in the entry's low bit).
[[gnu::noinline]] void S_queue(SV *sv, bool resume) {
    if (ZV_sv_free_queue_ix == ZV_sv_free_queue_max) {
        ZV_sv_free_queue_max = ZV_sv_free_queue_max ? 2 * ZV_sv_free_queue_max : 64;
        ZV_sv_free_queue = (SV **)Zorv_safesysrealloc(ZV_sv_free_queue,
                                                      (size_t)ZV_sv_free_queue_max * sizeof(SV *));
    }
    SvREFCNT(sv)++;
    ZV_sv_free_queue[ZV_sv_free_queue_ix++] = (SV *)((uintptr_t)sv | resume);
}

// The rest of the clear of an object queued once its DESTROY was done: it lives on
// if it still has owners besides the queue.
void S_resume(SV *sv) {
    if (SvREFCNT(sv) > 1) {
        SvREFCNT(sv)--;
        if (ZV_in_clean_objs)
            Zorv_croak("DESTROY created new reference to dead object '%s'",
                       HvNAME_get(SvSTASH(sv)));
        return;
    }
    SvREFCNT(sv) = 0;
    S_clear(sv, Clear::resumed);
    zorv_del_head(sv);
}

// The end of a release that holds back a jump out of a DESTROY: the jump goes
// on, and what waits is left, in the order it died, to the next release or to
// destruction.
void S_resume_jump() {
    const int code = ZV_sv_free_jump;
    ZV_sv_free_jump = 0;
    ZV_sv_free_frame = 0;
    JMPENV_JUMP(code);
}

// Frees what waits, each value in its turn: those queued while one is freed come
// next, in the order they died, as the recursion would have reached them.
[[gnu::noinline]] void S_free_queued() {
    if (ZORV_UNLIKELY(ZV_sv_free_jump))
        S_resume_jump();
    std::reverse(ZV_sv_free_queue, ZV_sv_free_queue + ZV_sv_free_queue_ix);
    while (ZV_sv_free_queue_ix) {
        const uintptr_t entry = (uintptr_t)ZV_sv_free_queue[--ZV_sv_free_queue_ix];
        const SSize_t from = ZV_sv_free_queue_ix;
        if (entry & 1)
            S_resume((SV *)(entry - 1));
        else
            SvREFCNT_dec((SV *)entry);
        std::reverse(ZV_sv_free_queue + from, ZV_sv_free_queue + ZV_sv_free_queue_ix);
        if (ZORV_UNLIKELY(ZV_sv_free_jump)) {
            std::reverse(ZV_sv_free_queue, ZV_sv_free_queue + ZV_sv_free_queue_ix);
            S_resume_jump();
        }
    }
}

// The last count of a plain array goes with the reference that held it, as
// Zorv_sv_free2 would release the array, without its dispatch: the nodes of
// nested anonymous arrays a statement's temporaries free one by one.
inline void S_release_last_plain_av(AV *av) {
    SvREFCNT(av) = 0;
    if (AvFILLp(av) < 0 && !ZV_sv_free_queue_ix) {
        S_free_plain_av_parts(av); // an empty one: nothing nests, nothing waits
        return;
    }
    const uintptr_t here = S_stack_here();
    const uintptr_t outer = ZV_sv_free_frame;
    if (outer > here) {
        if (ZORV_UNLIKELY(outer - here > S_free_stack_room))
            S_queue((SV *)av, false);
        else
            S_release_plain_av(av);
        return;
    }
    // An outermost release: the last elements that something else holds too
    // (the temporaries that built a tree) only lose a count, which runs
    // nothing, so the release needs its frame only from the first that goes.
    SSize_t i = AvFILLp(av);
    SV **const ary = AvARRAY(av);
    for (; i >= 0; i--) {
        SV *const sv = ary[i];
        if (sv && SvREFCNT(sv) <= 1)
            break;
        ary[i] = &ZV_sv_undef;
        if (sv)
            SvREFCNT(sv)--;
    }
    if (i < 0 && !ZV_sv_free_queue_ix) {
        S_free_plain_av_parts(av);
        return;
    }
    AvFILLp(av) = i;
    ZV_sv_free_frame = here;
    S_release_plain_av(av);
    if (ZORV_UNLIKELY(ZV_sv_free_queue_ix != 0))
        S_free_queued();
    ZV_sv_free_frame = 0;
}

} // namespace

extern "C" {

void Zorv_sv_free_queued_(void) {
    if (!ZV_sv_free_queue_ix)
        return;
    ZV_sv_free_frame = S_stack_here();
    S_free_queued();
    ZV_sv_free_frame = 0;
}

SV *Zorv_sv_newref(SV *sv) {
    if (sv)
        SvREFCNT(sv)++;
    return sv;
}

void Zorv_sv_free(SV *sv) {
    if (!sv)
        return;
    if (SvREFCNT(sv) == 0) {
        if (SvFLAGS(sv) & SVf_BREAK)
            return;
        if (ZV_in_clean_all)
            return;
        if (SvREADONLY(sv) && SvIMMORTAL(sv)) {
            SvREFCNT(sv) = SV_IMMORTAL_REFCNT;
            return;
        }
        Zorv_ck_warner_d(ZORV_WARN_INTERNAL,
                         "Attempt to free unreferenced scalar: SV 0x%lx", (unsigned long)sv);
        return;
    }
    if (--SvREFCNT(sv) > 0)
        return;
    Zorv_sv_free2(sv);
}

// What Zorv_sv_free2 does for any value but a plain number or string.
[[gnu::noinline]] static void S_free2_other(SV *sv) {
    const svtype type = SvTYPE(sv);
    // A plain reference to a container or a string, the element of most
    // containers: the referent's own release finds its place in the nesting
    // (a chain of references to references goes the long way, which does), and
    // the head goes after it.
    if (type == SVt_IV &&
        (SvFLAGS(sv) & (SVf_READONLY | SVf_ROK | SVf_WEAKREF | SVf_BREAK)) == SVf_ROK &&
        SvTYPE(SvRV(sv)) != SVt_IV) {
        SV *target = SvRV(sv);
        SvFLAGS(sv) = SV_FREED_FLAGS;
        if (SvREFCNT(target) == 1 && S_plain_av(target))
            S_release_last_plain_av((AV *)target);
        else
            S_dec(target);
        zorv_del_head(sv);
        return;
    }
    if (SvREADONLY(sv)) {
        if (SvIMMORTAL(sv)) {
            SvREFCNT(sv) = SV_IMMORTAL_REFCNT;
            return;
        }
        // A string value that points at a shared key, as a walk over a hash's
        // keys makes them by the thousand: the key loses a user.
        if ((SvFLAGS(sv) & ~SVf_UTF8) ==
                (SVt_PV | SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK) &&
            !SvLEN(sv) && SvPVX(sv)) {
            Zorv_unshare_hek((HEK *)(SvPVX(sv) - offsetof(HEK, hek_key)));
            zorv_del_body_raw(SVt_PV, (char *)SvANY(sv) + ZV_bodies_by_type[SVt_PV].offset);
            zorv_del_head(sv);
            return;
        }
    }
    const uintptr_t here = S_stack_here();
    const uintptr_t outer = ZV_sv_free_frame;
    if (outer > here) { // inside a release: the stack grows down
        if (ZORV_UNLIKELY(outer - here > S_free_stack_room))
            S_queue(sv, false);
        else
            S_release(sv);
        return;
    }
    ZV_sv_free_frame = here;
    S_release(sv);
    if (ZORV_UNLIKELY(ZV_sv_free_queue_ix != 0))
        S_free_queued();
    ZV_sv_free_frame = 0;
}

void Zorv_sv_free2(SV *sv) {
    // Most values that die are plain numbers and strings: no magic, class, referent,
    // offset or shared buffer to undo. (The buffer goes last, so that a call to
    // the heap ends the function and this needs no frame.)
    const svtype type = SvTYPE(sv);
    if (type > SVt_PVNV || (SvFLAGS(sv) & (SVf_READONLY | SVf_ROK | SVf_OOK | SVf_BREAK))) {
        S_free2_other(sv);
        return;
    }
    char *const pv = type >= SVt_PV ? SvPVX(sv) : nullptr;
    const STRLEN len = pv ? SvLEN(sv) : 0;
    if (type >= SVt_NV)
        zorv_del_body_raw(type, (char *)SvANY(sv) + ZV_bodies_by_type[type].offset);
    zorv_del_head(sv);
    if (len)
        zorv_free_pv_block(pv, len);
}

bool Zorv_sv_destroyable(SV *sv) {
    (void)sv;
    return true;
}

void Zorv_sv_clear(SV *sv) {
    S_clear(sv, Clear::plain);
}

} // extern "C"
