// The save stack and the unwinding of scopes.
#include <stdlib.h>

#include "aggregate/hv_inline.h"
#include "control/context_internal.h"
#include "zorv/zorv.h"

// Records what a running scope changes and puts it back when the scope ends, in one array of
// one-word slots. A pusher writes its payload first and its type tag last, so unwinding pops the
// tag and then the payload in reverse; pusher and matching case must agree on that layout.
// Localisers save the old value and install a fresh one, and unwinding swaps them back. A scope is
// just a base index: leaving it clears plain lexicals quickly, treats a lone sub-call or int entry
// directly, and hands the rest to the general loop.
static_assert(sizeof(ANY) == 8, "a save-stack slot is one word");
// S_restore_re_state steps back this many slots and reads a reg_state from there, so a size
// mismatch would make it start in the wrong slot.
static_assert(sizeof(reg_state) == SAVEt_RE_STATE_SLOTS * sizeof(ANY),
              "the match state fills its entry");

namespace {

// Every fixed-size entry has at most four slots, which one growth step always covers.
inline void S_ss_check(I32 slots) {
    // With index 126, limit 128 and 3 slots wanted, 129 exceeds 128 and the array grows to 196. A
    // larger request than four slots needs Zorv_savestack_grow_cnt instead.
    if (ZV_savestack_ix + slots > ZV_savestack_max)
        Zorv_savestack_grow();
}

// The four push helpers test no limit; the caller runs S_ss_check for the whole entry first, so an
// entry is never split by a reallocation.
inline void S_push_ptr(const void *p) {
    ZV_savestack[ZV_savestack_ix++].any_ptr = (void *)p;
}
inline void S_push_i32(I32 i) {
    ZV_savestack[ZV_savestack_ix++].any_i32 = i;
}
inline void S_push_iv(IV i) {
    ZV_savestack[ZV_savestack_ix++].any_iv = i;
}
inline void S_push_uv(UV u) {
    ZV_savestack[ZV_savestack_ix++].any_uv = u;
}

// The returned slot is already released: its content holds only until the next push, which may
// overwrite it or move the array. Copy the value out before running anything that can save.
inline ANY &S_pop() {
    return ZV_savestack[--ZV_savestack_ix];
}
inline void *S_pop_ptr() {
    return S_pop().any_ptr;
}
inline I32 S_pop_i32() {
    return S_pop().any_i32;
}

// Unwinding reads this layout as p2, i, p1. SAVEt_DELETE and SAVEt_AELEM entries are built here,
// so both of their cases pop in that order.
void S_save_pushptri32ptr(void *p1, I32 i, void *p2, I32 type) {
    S_ss_check(4);
    S_push_ptr(p1);
    S_push_i32(i);
    S_push_ptr(p2);
    S_push_i32(type);
}

inline void S_get_magic(SV *sv) {
    if (sv && SvGMAGICAL(sv))
        Zorv_mg_get(sv);
}

// Set magic of a value being restored: only its container magic acts.
inline void S_restore_setmagic(SV *sv) {
    if (sv && SvSMAGICAL(sv)) {
        // The value 2 marks a restore while set magic runs; Zorv_save_scalar uses 1 while it reads
        // a value about to be localised.
        ZV_localizing = 2;
        Zorv_mg_set(sv);
        ZV_localizing = 0;
    }
}

// The new value of a localised slot, carrying the old value's container magic.
SV *S_save_scalar_at(SV **sptr, I32 flags) {
    // Callers push a counted pointer to the old value before coming here. That is why the slot can
    // be overwritten without a release: in the ordinary case the old value holds two counts, the
    // slot's former one and the entry's, and S_restore_slot later drops one of them.
    SV *osv = *sptr;
    SV *sv = (flags & SAVEf_KEEPOLDELEM) ? osv : (*sptr = Zorv_newSV(0));
    // Types below SVt_PVMG carry no magic, and a glob's magic is not carried over to the new
    // value.
    if (osv && SvTYPE(osv) >= SVt_PVMG && SvMAGIC(osv) && SvTYPE(osv) != SVt_PVGV) {
        // Shifting by four places lays the private IOK, NOK and POK bits over their public
        // counterparts, so the value just fetched through get magic counts as a valid one in the
        // saved scalar.
        if (SvGMAGICAL(osv))
            SvFLAGS(osv) |= (SvFLAGS(osv) & (SVp_IOK | SVp_NOK | SVp_POK)) >> 4;
        if (!(flags & SAVEf_KEEPOLDELEM))
            Zorv_mg_localize(osv, sv, (flags & SAVEf_SETMAGIC) != 0);
    }
    return sv;
}

// A localised element made of a tie proxy lives outside the aggregate: the tmps reap it.
inline void S_mortalize_tied_elem(SV *sv) {
    if (SvRMAGICAL(sv) && Zorv_mg_find(sv, ZORV_MAGIC_tiedelem))
        Zorv_sv_2mortal(sv);
}

// Puts a saved value back into its slot and gives back the entry's references.
void S_restore_slot(SV **slot, SV *old, SV *container) {
    // The slot gets the old value before the current one is released, because that release may run
    // a destructor that looks at the slot. The container goes last, as the slot may live inside
    // it. A plain localised scalar enters with two counts on old and leaves with the slot's one.
    SV *cur = *slot;
    *slot = old;
    SvREFCNT_dec(cur);
    S_restore_setmagic(old);
    SvREFCNT_dec(old);
    SvREFCNT_dec(container);
}

// A lexical at the end of its scope: cleared in place, or replaced when something else
// still holds it.
void S_clear_pad_entry(PADOFFSET off) {
    // Works in three stages: a value that is shared or blessed is swapped for an empty one, a
    // reference is let go, and what remains is emptied in place by type. Each normal way out
    // leaves the lexical marked stale.
    SV **svp = &ZV_curpad[off];
    SV *sv = *svp;
    // A count above one means a closure or reference still uses this value, so emptying it would
    // destroy data seen elsewhere. An object is replaced even at count one, so that its destructor
    // runs on an intact value.
    if (SvREFCNT(sv) > 1 || SvOBJECT(sv)) {
        const U32 padflags = SvFLAGS(sv) & (SVs_PADTMP | SVs_PADMY);
        SV *nsv;
        switch (SvTYPE(sv)) {
        case SVt_PVAV:
        case SVt_PVHV:
            nsv = Zorv_newSV_type(SvTYPE(sv));
            break;
        default:
            nsv = Zorv_newSV(0);
            break;
        }
        *svp = nsv;
        // The pad already holds the replacement at this point, so a destructor started by this
        // release never finds the dying value in the slot.
        SvREFCNT_dec(sv);
        SvFLAGS(nsv) |= padflags | SVs_PADSTALE;
        return;
    }
    // A lexical made read-only during the scope loses that mark, unless SVf_FAKE is set too; the
    // tests below would otherwise send it to the slower path.
    if ((SvFLAGS(sv) & (SVs_PADMY | SVf_FAKE)) == SVs_PADMY)
        SvFLAGS(sv) &= ~SVf_READONLY;
    // Read after the read-only bit may have been dropped, since the choice below depends on the
    // updated flags.
    const U32 f = SvFLAGS(sv);
    if ((f & (SVf_READONLY | SVf_ROK | SVf_FAKE | SVf_WEAKREF)) == SVf_ROK) {
        // A plain reference, the common case: let go of the referent here.
        SV *target = SvRV(sv);
        // The lexical is detached before the referent's count drops: releasing the referent may
        // run code, which must not find a pointer to a value being freed.
        SvRV(sv) = nullptr;
        SvFLAGS(sv) = f & ~SVf_ROK;
        SvREFCNT_dec(target);
    } else if (f & (SVf_READONLY | SVf_ROK | SVf_FAKE)) {
        // Whatever is not a plain strong reference comes here, for example a weak one, whose count
        // must not simply be lowered. The flag asks for the referent to be released at once, not
        // at a later temporaries sweep.
        Zorv_sv_force_normal_flags(sv, SVopt_IMMEDIATE_UNREF);
    }
    // Magic is removed first, so the clearing below acts on the bare container or scalar.
    if (SvMAGICAL(sv))
        Zorv_mg_free(sv);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
        break;
    // AvFILLp is the last index, so 255 means 256 elements, the same threshold as the 256 keys
    // tested for hashes.
    case SVt_PVAV:
        // As a big plain hash below; at level 0 the count added here keeps the
        // pad's release from freeing it.
        if (ZV_op == ZV_main_root && AvFILLp((AV *)sv) >= 255 && Zorv_av_plain_((AV *)sv)) {
            if (ZV_zorv_destruct_level == 0)
                SvREFCNT_inc_simple_NN(sv);
            break;
        }
        Zorv_av_clear((AV *)sv);
        break;
    case SVt_PVHV:
        // The main program's end leaves a big plain hash filled: nothing can reach
        // it again, and the destruction frees it with the pad, or at level 0
        // leaves it to the exit, without the round of freeing clearing would cost.
        if (ZV_op == ZV_main_root && HvTOTALKEYS((HV *)sv) >= 256 && Zorv_hv_plain_((HV *)sv))
            break;
        Zorv_hv_clear((HV *)sv);
        break;
    case SVt_PVCV:
        Zorv_croak("panic: leave_scope pad code");
    default:
        // A string whose start was advanced is moved back to the beginning of its buffer before
        // the flags are cut down, because the buffer is kept for the next use.
        if (SvOOK(sv))
            Zorv_sv_backoff(sv);
        SvFLAGS(sv) &= S_CLEARED_SCALAR_BITS;
        break;
    }
    // Zorv_save_clearsv takes this mark off again when the lexical is next introduced.
    SvFLAGS(sv) |= SVs_PADSTALE;
}

// The block's lexicals on top of the stack, as long as each is a plain scalar nothing
// else holds or one holding a reference whose release frees nothing: cleared in place
// (their buffers stay), no code runs, nothing else moves. Each is tested in its turn:
// of two lexicals referring to one value, the second may hold the last reference.
inline void S_clear_plain_lexicals(I32 base) {
    // Caching the array and the pad in locals is sound because nothing in the loop runs program
    // code or pushes entries. Adding such a step would require re-reading both globals.
    ANY *const ss = ZV_savestack;
    SV **const pad = ZV_curpad;
    I32 ix = ZV_savestack_ix;
    // A lexical's entry is two slots, the pad offset at ix - 2 and the tag at ix - 1, so a pass
    // that succeeds lowers the index by two.
    while (ix > base && ss[ix - 1].any_i32 == SAVEt_CLEARSV) {
        SV *sv = pad[ss[ix - 2].any_uv];
        // The unsigned subtraction tests both ends of the range at once: a type one below SVt_IV
        // wraps to 255 and fails just as a type above SVt_PVMG does.
        if (SvREFCNT(sv) != 1 || (U8)(SvTYPE(sv) - SVt_IV) > SVt_PVMG - SVt_IV)
            break;
        if (SvFLAGS(sv) & S_UNPLAIN_LEXICAL) {
            // A plain reference to a value held elsewhere too is let go of here.
            SV *target = SvRV(sv);
            // Goes on only if the reference bit is the sole unplain bit and the reference is not
            // weak. With two lexicals on a value of count 2, the first lowers it to 1; the second
            // then sees 1 and stops, leaving the last release to the general path.
            if ((SvFLAGS(sv) & (S_UNPLAIN_LEXICAL | SVf_WEAKREF)) != SVf_ROK || !target ||
                SvREFCNT(target) == 1)
                break;
            SvRV(sv) = nullptr;
            // A bare decrement is enough, as the test above excluded a count of 1 and so nothing
            // has to be freed.
            SvREFCNT(target)--;
        }
        SvFLAGS(sv) = (SvFLAGS(sv) & S_CLEARED_SCALAR_BITS) | SVs_PADSTALE;
        ix -= 2;
    }
    // The index is published once, also after an early stop. The lexical that stopped the loop is
    // untouched and its entry is still on the stack for S_leave_scope_entries.
    ZV_savestack_ix = ix;
}

// Undoes Zorv_save_hints. The saved hash and chain each arrive with a reference owned by the
// entry, which passes to the glob and to ZV_compiling.
void S_restore_hints(HV *saved_hv, U32 hints, refcounted_he *chain) {
    GV *hintgv = ZV_hintgv;
    // Tests the hints still in force, before they are overwritten: the hash belonging to the
    // ending scope is detached from the glob first and released afterwards.
    if ((ZV_hints & HINT_LOCALIZE_HH) && hintgv && GvHV(hintgv)) {
        HV *hv = GvHV(hintgv);
        GvHV(hintgv) = nullptr;
        SvREFCNT_dec((SV *)hv);
    }
    Zorv_refcounted_he_free(ZV_compiling.cop_hints_hash);
    ZV_compiling.cop_hints_hash = chain;
    ZV_hints = hints;
    if (!hintgv)
        return;
    // The saved hints had a localised hash, so it goes back. A hash still in the glob, possible
    // when the ending scope's hints lacked the flag, is released.
    if (hints & HINT_LOCALIZE_HH) {
        HV *hv = GvHV(hintgv);
        GvHV(hintgv) = saved_hv;
        SvREFCNT_dec((SV *)hv);
    } else if (!GvHV(hintgv)) {
        // The saved hints had no hash of their own and the glob is now empty, so it gets a fresh
        // hash with hints magic; later stores depend on that magic being attached.
        HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
        Zorv_sv_magic((SV *)hv, nullptr, ZORV_MAGIC_hints, nullptr, 0);
        GvHV(hintgv) = hv;
    }
}

void S_restore_arybase(COP *cop, I32 base) {
    // A base of 0 needs no record if none was ever set. Once the flag is on, 0 has to be written
    // like any other base, or the earlier one would stay in effect.
    if (base == 0 && !(cop->cop_hints & HINT_ARYBASE))
        return;
    cop->cop_hints |= HINT_ARYBASE;
    // For the code being compiled the base goes through the hints hash under "$["; for a finished
    // op it is added straight to that op's own hints chain.
    if (cop == &ZV_compiling) {
        if (ZV_hintgv) {
            SV *val = Zorv_newSViv(base);
            HE *he =
                (HE *)Zorv_hv_common(GvHV(ZV_hintgv), nullptr, "$[", 2, 0, HV_ACTION_STORE, val, 0);
            set_magic(val);
            // A store that returns no entry has not taken the value, so its only reference is
            // dropped here.
            if (!he)
                SvREFCNT_dec(val);
        }
        ZV_hints |= HINT_ARYBASE;
    } else {
        SV *key = Zorv_newSVpvn_flags("$[", 2, SVs_TEMP);
        SV *val = Zorv_sv_2mortal(Zorv_newSViv(base));
        cop->cop_hints_hash = Zorv_refcounted_he_new(cop->cop_hints_hash, key, val);
    }
}

void S_restore_re_state() {
    // The tag is already popped, so this step lands on the first slot of the saved state. The
    // slots stay readable since nothing is pushed before the copy below.
    ZV_savestack_ix -= SAVEt_RE_STATE_SLOTS;
    const reg_state *saved = (const reg_state *)&ZV_savestack[ZV_savestack_ix];
    // The buffers allocated inside the scope go; the saved ones come back.
    if (ZV_reg_state.start_tmp != saved->start_tmp)
        Zorv_safesysfree(ZV_reg_state.start_tmp);
    // Equal pointers mean the scope went on using the saved buffer, which must survive; only a
    // different one was allocated inside.
    if (ZV_reg_state.poscache != saved->poscache)
        Zorv_safesysfree(ZV_reg_state.poscache);
    // The copy comes last because the comparisons above need the live state as it was when the
    // scope ended.
    memcpy(&ZV_reg_state, saved, sizeof(reg_state));
}

// Pops a sub call's entry, in the order of the separate entries it stands for: the
// pad, the reference (whose release may run code), the temporaries floor.
inline void S_restore_sub_enter() {
    // The four slots are floor, pad, sub and tag. All are read into locals before the sub is
    // released, as code run by that release may push entries over them.
    ZV_savestack_ix -= 4;
    const ANY *e = &ZV_savestack[ZV_savestack_ix];
    const I32 floor = e[0].any_i32;
    PAD *pad = (PAD *)e[1].any_ptr;
    SV *cv = (SV *)e[2].any_ptr;
    ZV_comppad = pad;
    ZV_curpad = pad ? AvARRAY(pad) : nullptr;
    SvREFCNT_dec(cv);
    ZV_tmps_floor = floor;
}

// These three are marker values and not allocated blocks, so the SAVEt_COMPILE_WARNINGS case must
// not free them.
inline bool S_special_warnings(const warnings_bitfield *w) {
    return w == WARNINGS_STD || w == WARNINGS_ALL || w == WARNINGS_NONE;
}

void S_leave_scope_entries(I32 base);

// Unwinds down to a valid base, the common shapes without the general loop.
inline void S_leave_scope_from(I32 base) {
    // The scope of a sub call that held only plain lexicals: its own entry is the last.
    S_clear_plain_lexicals(base);
    if (ZV_savestack_ix == base)
        return;
    // Exactly four slots left with this tag on top means a single entry remains; with more beneath
    // it, the general loop has to run.
    if (ZV_savestack_ix == base + 4 && ZV_savestack[base + 3].any_i32 == SAVEt_SUB_ENTER) {
        S_restore_sub_enter();
        return;
    }
    // A loop's or block's temporaries floor under its lexicals: nothing runs.
    if (ZV_savestack_ix == base + 3 && ZV_savestack[base + 2].any_i32 == SAVEt_INT) {
        *(int *)ZV_savestack[base + 1].any_ptr = ZV_savestack[base].any_i32;
        // The int entry lies as Zorv_save_int wrote it: value at base, address at base + 1, tag at
        // base + 2. Lowering the index to base drops all three.
        ZV_savestack_ix = base;
        return;
    }
    S_leave_scope_entries(base);
}

} // namespace

// The scope of a sub call: its lexicals that need no more than clearing, then its
// own entry, without the general unwinding when nothing else is left.
void S_leave_sub_scope(I32 base) {
    // Unlike S_leave_scope_from, there is no early return for an empty scope; the general loop
    // then simply ends without a pass. The base must be a real index, as -1 is translated only in
    // Zorv_leave_scope.
    S_clear_plain_lexicals(base);
    if (ZV_savestack_ix == base + 4 && ZV_savestack[base + 3].any_i32 == SAVEt_SUB_ENTER) {
        S_restore_sub_enter();
        return;
    }
    S_leave_scope_entries(base);
}

// The scope of a loop pass: its lexicals that need no more than clearing, then the
// general unwinding only when something else is left. Out of line, so that unstack,
// which runs every pass, stays as small as it is.
[[gnu::noinline]] void S_leave_loop_pass(I32 base) {
    S_leave_scope_from(base);
}

extern "C" {

void Zorv_savestack_grow(void) {
    // Grows by half plus four: 128 becomes 196, then 298. The sum is done in 64 bits so that the
    // limit test sees the true value before it is narrowed to I32.
    const I64 newmax = (I64)ZV_savestack_max * 3 / 2 + 4;
    if (newmax > I32_MAX)
        Zorv_croak("%s", ZV_memory_wrap);
    ZV_savestack =
        (ANY *)Zorv_safesysrealloc(ZV_savestack, ZorvMulSize_((size_t)newmax, sizeof(ANY)));
    // The limit is raised only after the reallocation has returned, so it never promises slots the
    // array lacks. The array may have moved, so slot addresses taken earlier are stale.
    ZV_savestack_max = (I32)newmax;
}

void Zorv_savestack_grow_cnt(I32 need) {
    // Sized from the current index, not from the old limit: index 100 and a need of 50 give 150
    // slots. The caller must therefore count its whole entry, tag included.
    const I64 newmax = (I64)ZV_savestack_ix + need;
    if (newmax > I32_MAX)
        Zorv_croak("%s", ZV_memory_wrap);
    ZV_savestack =
        (ANY *)Zorv_safesysrealloc(ZV_savestack, ZorvMulSize_((size_t)newmax, sizeof(ANY)));
    ZV_savestack_max = (I32)newmax;
}

// ---- generic pushers ----

void Zorv_save_pushptr(void *ptr, I32 type) {
    // No reference is taken here. What the pointer's ownership is depends on the tag, so a caller
    // whose restore case releases the value must hand over a count.
    S_ss_check(2);
    S_push_ptr(ptr);
    S_push_i32(type);
}

void Zorv_save_pushptrptr(void *ptr1, void *ptr2, I32 type) {
    S_ss_check(3);
    S_push_ptr(ptr1);
    S_push_ptr(ptr2);
    S_push_i32(type);
}

void Zorv_save_pushi32ptr(I32 i, void *ptr, I32 type) {
    S_ss_check(3);
    S_push_i32(i);
    S_push_ptr(ptr);
    S_push_i32(type);
}

// ---- variable savers ----

void Zorv_save_int(int *intp) {
    // The int's value lies under its address, because restoring needs the address first and then
    // pops straight into it.
    Zorv_save_pushi32ptr(*intp, intp, SAVEt_INT);
}
void Zorv_save_I8(I8 *bytep) {
    Zorv_save_pushi32ptr(*bytep, bytep, SAVEt_I8);
}
void Zorv_save_I16(I16 *intp) {
    Zorv_save_pushi32ptr(*intp, intp, SAVEt_I16);
}
void Zorv_save_I32(I32 *intp) {
    Zorv_save_pushi32ptr(*intp, intp, SAVEt_I32);
}

void Zorv_save_bool(bool *boolp) {
    S_ss_check(3);
    // Stored through its own union member and read back through the same one in the SAVEt_BOOL
    // case.
    ZV_savestack[ZV_savestack_ix++].any_bool = *boolp;
    S_push_ptr(boolp);
    S_push_i32(SAVEt_BOOL);
}

void Zorv_save_long(long *longp) {
    S_ss_check(3);
    ZV_savestack[ZV_savestack_ix++].any_long = *longp;
    S_push_ptr(longp);
    S_push_i32(SAVEt_LONG);
}

void Zorv_save_iv(IV *ivp) {
    S_ss_check(3);
    S_push_iv(*ivp);
    S_push_ptr(ivp);
    S_push_i32(SAVEt_IV);
}

void Zorv_save_sptr(SV **sptr) {
    // This saver and the four after it take no references: restoring writes the old pointer back
    // and releases neither value. They share one unwinding case, so their layouts must stay
    // identical.
    Zorv_save_pushptrptr(*sptr, sptr, SAVEt_SPTR);
}
void Zorv_save_aptr(AV **aptr) {
    Zorv_save_pushptrptr(*aptr, aptr, SAVEt_APTR);
}
void Zorv_save_hptr(HV **hptr) {
    Zorv_save_pushptrptr(*hptr, hptr, SAVEt_HPTR);
}
void Zorv_save_pptr(char **pptr) {
    Zorv_save_pushptrptr(*pptr, pptr, SAVEt_PPTR);
}
void Zorv_save_vptr(void *ptr) {
    Zorv_save_pushptrptr(*(void **)ptr, ptr, SAVEt_VPTR);
}

void Zorv_save_generic_pvref(char **str) {
    // The old string lies below the address, the reverse of Zorv_save_shared_pvref. Restoring
    // frees the string then in place, but only if it is a different one.
    Zorv_save_pushptrptr(*str, str, SAVEt_GENERIC_PVREF);
}

void Zorv_save_shared_pvref(char **str) {
    Zorv_save_pushptrptr(str, *str, SAVEt_SHARED_PVREF);
}

void Zorv_save_generic_svref(SV **sptr) {
    // Restoring releases both the slot's current value and this extra count. The caller should
    // thus overwrite the slot with a counted value and leave the old count alone: the old value
    // goes from 1 to 2 here and back to 1 at the end.
    Zorv_save_pushptrptr(sptr, SvREFCNT_inc(*sptr), SAVEt_GENERIC_SVREF);
}

// ---- scheduled actions ----

void Zorv_save_freesv(SV *sv) {
    // Hands one of the caller's counts to the scope, which drops it on unwinding.
    Zorv_save_pushptr(sv, SAVEt_FREESV);
}
void Zorv_save_freepv(char *pv) {
    Zorv_save_pushptr(pv, SAVEt_FREEPV);
}
void Zorv_save_freeop(OP *o) {
    Zorv_save_pushptr(o, SAVEt_FREEOP);
}
void Zorv_save_mortalizesv(SV *sv) {
    Zorv_save_pushptr(sv, SAVEt_MORTALIZESV);
}
void Zorv_save_op(void) {
    Zorv_save_pushptr(ZV_op, SAVEt_OP);
}
void Zorv_save_nogv(GV *gv) {
    Zorv_save_pushptr(gv, SAVEt_NOGV);
}

void Zorv_save_destructor(void (*f)(void *), void *p) {
    // The function goes deepest because unwinding pops the argument first and then calls through
    // the slot below it.
    S_ss_check(3);
    ZV_savestack[ZV_savestack_ix++].any_dptr = f;
    S_push_ptr(p);
    S_push_i32(SAVEt_DESTRUCTOR);
}

void Zorv_save_destructor_x(void (*f)(void *), void *p) {
    S_ss_check(3);
    ZV_savestack[ZV_savestack_ix++].any_dxptr = f;
    S_push_ptr(p);
    S_push_i32(SAVEt_DESTRUCTOR_X);
}

// On unwinding the masked bits are replaced by val and the others stay: flags 5 with mask 6 and
// val 2 become 3.
void Zorv_save_set_svflags(SV *sv, U32 mask, U32 val) {
    S_ss_check(4);
    S_push_ptr(sv);
    S_push_i32((I32)mask);
    S_push_i32((I32)val);
    S_push_i32(SAVEt_SET_SVFLAGS);
}

void Zorv_save_delete(HV *hv, char *key, I32 klen) {
    // The key buffer now belongs to the entry and is freed after the deletion, so it must come
    // from the program's allocator. The hash gets a count so it outlives the wait.
    S_save_pushptri32ptr(key, klen, SvREFCNT_inc((SV *)hv), SAVEt_DELETE);
}

void Zorv_save_hdelete(HV *hv, SV *keysv) {
    STRLEN len;
    const char *key;
    if (SvPOK(keysv)) {
        key = SvPVX_const(keysv);
        len = SvCUR(keysv);
    } else {
        key = Zorv_sv_2pv_flags(keysv, &len, SVopt_GET_MAGIC);
    }
    // The sign of the length carries the encoding: a UTF-8 key of five bytes is recorded as -5.
    // The flag is read after the string is obtained, as conversion may set it; the copy below uses
    // the positive byte length.
    const I32 klen = SvUTF8(keysv) ? -(I32)len : (I32)len;
    Zorv_save_delete(hv, Zorv_savepvn(key, (I32)len), klen);
}

void Zorv_save_adelete(AV *av, I32 key) {
    Zorv_save_pushi32ptr(key, SvREFCNT_inc((SV *)av), SAVEt_ADELETE);
}

void Zorv_save_clearsv(SV **svp) {
    S_ss_check(2);
    // An offset is kept instead of an address, and it is applied to whatever pad is current at
    // unwinding. So svp must point into ZV_curpad, and the entry that restores the caller's pad
    // must lie below the lexicals.
    S_push_uv((UV)(svp - ZV_curpad));
    S_push_i32(SAVEt_CLEARSV);
    SvFLAGS(*svp) &= ~SVs_PADSTALE;
}

void Zorv_save_padsv_and_mortalize(PADOFFSET off) {
    S_ss_check(4);
    // The pad is stored along with the offset, so restoring works even when another pad is
    // current. The count taken here passes back to the slot.
    S_push_ptr(SvREFCNT_inc(ZV_curpad[off]));
    S_push_ptr(ZV_comppad);
    S_push_uv(off);
    S_push_i32(SAVEt_PADSV_AND_MORTALIZE);
}

void Zorv_save_item(SV *item) {
    // Saves a copy of the contents and leaves the scalar itself in place; unwinding moves the copy
    // back into it, so pointers to the scalar stay valid.
    Zorv_save_pushptrptr(item, Zorv_newSVsv(item), SAVEt_ITEM);
}

void Zorv_save_list(SV **sarg, I32 maxsarg) {
    // Counts from 1: a maxsarg of 3 saves sarg[1] to sarg[3], leaves sarg[0] alone, and 0 saves
    // nothing.
    for (I32 i = 1; i <= maxsarg; i++) {
        SV *sv = Zorv_newSV(0);
        Zorv_sv_setsv_flags(sv, sarg[i], SVopt_STANDARD_ASSIGN);
        Zorv_save_pushptrptr(sarg[i], sv, SAVEt_ITEM);
    }
}

I32 Zorv_save_alloc(I32 size, I32 pad) {
    // Rounds size plus pad up to whole slots: 20 bytes with a pad of 4 give 23 / 8 + 1 = 3 slots.
    // Two more hold the count and the tag.
    const I32 slots = (I32)(((I64)size + pad - 1) / (I64)sizeof(ANY) + 1);
    if ((I64)ZV_savestack_ix + slots + 2 > ZV_savestack_max)
        Zorv_savestack_grow_cnt(slots + 2);
    // A byte offset into the stack is returned, not a pointer, because later growth may move the
    // array. At index 10 with a pad of 4 it is 84.
    const I32 start = (I32)((I64)pad + (I64)ZV_savestack_ix * (I64)sizeof(ANY));
    ZV_savestack_ix += slots;
    S_push_i32(slots);
    S_push_i32(SAVEt_ALLOC);
    return start;
}

// ---- localisers ----

SV *Zorv_save_scalar(GV *gv) {
    Zorv_gv_add_by_type(gv, SVt_NULL);
    if (SvGMAGICAL(GvSV_(gv))) {
        // Get magic runs before the entry is pushed, so the value being saved is current; the flag
        // tells the handler that a localisation is under way.
        ZV_localizing = 1;
        Zorv_mg_get(GvSV_(gv));
        ZV_localizing = 0;
    }
    SV **sptr = &GvSV_(gv);
    Zorv_save_pushptrptr(SvREFCNT_inc((SV *)gv), SvREFCNT_inc(*sptr), SAVEt_SV);
    return S_save_scalar_at(sptr, SAVEf_SETMAGIC);
}

SV *Zorv_save_svref(SV **sptr) {
    S_get_magic(*sptr);
    // Only the slot's address is kept, with no reference to its owner, so the slot must still
    // exist when the scope ends.
    Zorv_save_pushptrptr(sptr, SvREFCNT_inc(*sptr), SAVEt_SVREF);
    return S_save_scalar_at(sptr, SAVEf_SETMAGIC);
}

AV *Zorv_save_ary(GV *gv) {
    AV *oav = GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV));
    // An array that merely borrows its elements takes references now; otherwise they could be
    // freed while it waits on the stack.
    if (!AvREAL(oav) && AvREIFY(oav))
        Zorv_av_reify(oav);
    Zorv_save_pushptrptr(gv, oav, SAVEt_AV);
    // The glob's own reference to the old array moves to the entry, hence no count change. With
    // the slot empty, the next call creates a new array. Zorv_save_hash works the same way.
    GvAV(gv) = nullptr;
    AV *av = GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV));
    if (SvMAGIC(oav))
        Zorv_mg_localize((SV *)oav, (SV *)av, true);
    return av;
}

HV *Zorv_save_hash(GV *gv) {
    HV *ohv = GvHV(Zorv_gv_add_by_type(gv, SVt_PVHV));
    Zorv_save_pushptrptr(gv, ohv, SAVEt_HV);
    GvHV(gv) = nullptr;
    HV *hv = GvHV(Zorv_gv_add_by_type(gv, SVt_PVHV));
    if (SvMAGIC(ohv))
        Zorv_mg_localize((SV *)ohv, (SV *)hv, true);
    return hv;
}

void Zorv_save_gp(GV *gv, I32 empty) {
    GP *old = GvGP(gv);
    Zorv_save_pushptrptr(SvREFCNT_inc((SV *)gv), old, SAVEt_GP);
    // Without empty, the glob and the entry share one body, so it takes a second reference:
    // unwinding frees the glob's one and puts the saved pointer back.
    if (!empty) {
        Zorv_gp_ref(old);
        GvFLAGS(gv) |= GVf_INTRO;
        return;
    }
    // A real sub leaves circulation for the scope.
    if (old->gp_cv && !old->gp_cvgen && GvSTASH(gv))
        Zorv_mro_method_changed_in(GvSTASH(gv));
    GP *gp = Zorv_newGP(gv);
    if (old->gp_io && (IoFLAGS(old->gp_io) & IOf_ARGV)) {
        gp->gp_io = (IO *)Zorv_newSV_type(SVt_PVIO);
        IoFLAGS(gp->gp_io) |= IOf_ARGV | IOf_START;
    }
    if (gv == ZV_errgv)
        gp->gp_sv = Zorv_newSV(0);
    GvGP(gv) = gp;
}

void Zorv_save_aelem_flags(AV *av, I32 idx, SV **sptr, U32 flags) {
    S_get_magic(*sptr);
    // The index is saved, not the element's address, since the array may be resized in between;
    // unwinding fetches the slot anew.
    S_save_pushptri32ptr(SvREFCNT_inc((SV *)av), idx, SvREFCNT_inc(*sptr), SAVEt_AELEM);
    // A borrowing array reified later must own the saved element too.
    if (!AvREAL(av) && AvREIFY(av))
        SvREFCNT_inc(*sptr);
    S_save_scalar_at(sptr, (I32)flags);
    if (!(flags & SAVEf_KEEPOLDELEM))
        S_mortalize_tied_elem(*sptr);
}

void Zorv_save_helem_flags(HV *hv, SV *key, SV **sptr, U32 flags) {
    S_get_magic(*sptr);
    S_ss_check(4);
    S_push_ptr(SvREFCNT_inc((SV *)hv));
    // The key is copied because the caller's scalar may change before the entry is looked up again
    // at the end of the scope.
    S_push_ptr(Zorv_newSVsv(key));
    S_push_ptr(SvREFCNT_inc(*sptr));
    S_push_i32(SAVEt_HELEM);
    S_save_scalar_at(sptr, (I32)flags);
    if (!(flags & SAVEf_KEEPOLDELEM))
        S_mortalize_tied_elem(*sptr);
}

void Zorv_save_hints(void) {
    refcounted_he *chain = ZV_compiling.cop_hints_hash;
    if (chain)
        chain->refcounted_he_refcnt++;
    // The entry has four slots with a localised hash and three without. Unwinding learns which
    // from the saved hints word, so that word must lie above the hash.
    if (ZV_hints & HINT_LOCALIZE_HH) {
        HV *hv = ZV_hintgv ? GvHV(ZV_hintgv) : nullptr;
        S_ss_check(4);
        S_push_ptr(hv);
        S_push_i32((I32)ZV_hints);
        S_push_ptr(chain);
        S_push_i32(SAVEt_HINTS);
        if (ZV_hintgv)
            GvHV(ZV_hintgv) = Zorv_hv_copy_hints_hv(hv);
    } else {
        Zorv_save_pushi32ptr((I32)ZV_hints, chain, SAVEt_HINTS);
    }
}

// ---- unwinding ----

void Zorv_leave_scope(I32 base) {
    // Lower values than -1 can only come from a damaged index, so the program stops before popping
    // anything.
    if (base < -1)
        Zorv_croak("panic: corrupt saved stack index");
    if (base < 0)
        base = 0; // -1 asks for everything; nothing lives below slot 0
    S_leave_scope_from(base);
}

} // extern "C"

namespace {

// The general unwinding, apart so that the quick cases above stay cheap to call.
[[gnu::noinline]] void S_leave_scope_entries(I32 base) {
    const U8 was_tainted = ZV_tainted;
    // Restore actions may run program code that pushes and pops entries of its own:
    // everything is re-read from the globals after each entry.
    while (ZV_savestack_ix > base) {
        // Each restore action starts untainted, so one action cannot taint the next; the state on
        // entry returns after the loop.
        ZV_tainted = 0;
        const I32 type = S_pop_i32();
        switch (type) {
        case SAVEt_ITEM: {
            SV *copy = (SV *)S_pop_ptr();
            SV *sv = (SV *)S_pop_ptr();
            Zorv_sv_replace(sv, copy);
            S_restore_setmagic(sv);
            break;
        }
        case SAVEt_SV: {
            SV *old = (SV *)S_pop_ptr();
            GV *gv = (GV *)S_pop_ptr();
            S_restore_slot(&GvSV_(gv), old, (SV *)gv);
            break;
        }
        case SAVEt_AV: {
            AV *av = (AV *)S_pop_ptr();
            GV *gv = (GV *)S_pop_ptr();
            // No counts were taken when the glob's array was moved into the entry, so the scope's
            // array is released and the old pointer goes back as it is.
            SvREFCNT_dec((SV *)GvAV(gv));
            GvAV(gv) = av;
            if (SvMAGICAL(av))
                S_restore_setmagic((SV *)av);
            break;
        }
        case SAVEt_HV: {
            HV *hv = (HV *)S_pop_ptr();
            GV *gv = (GV *)S_pop_ptr();
            SvREFCNT_dec((SV *)GvHV(gv));
            GvHV(gv) = hv;
            if (SvMAGICAL(hv))
                S_restore_setmagic((SV *)hv);
            break;
        }
        case SAVEt_INT: {
            int *p = (int *)S_pop_ptr();
            *p = S_pop_i32();
            break;
        }
        case SAVEt_LONG: {
            long *p = (long *)S_pop_ptr();
            *p = S_pop().any_long;
            break;
        }
        case SAVEt_I32: {
            I32 *p = (I32 *)S_pop_ptr();
            *p = S_pop_i32();
            break;
        }
        case SAVEt_IV: {
            IV *p = (IV *)S_pop_ptr();
            *p = S_pop().any_iv;
            break;
        }
        case SAVEt_SPTR:
        case SAVEt_APTR:
        case SAVEt_HPTR:
        case SAVEt_PPTR:
        case SAVEt_VPTR: {
            void **p = (void **)S_pop_ptr();
            *p = S_pop_ptr();
            break;
        }
        case SAVEt_NOGV:
            Zorv_sv_clear((SV *)S_pop_ptr());
            break;
        case SAVEt_SVREF: {
            SV *old = (SV *)S_pop_ptr();
            SV **slot = (SV **)S_pop_ptr();
            S_restore_slot(slot, old, nullptr);
            break;
        }
        case SAVEt_GP: {
            GP *gp = (GP *)S_pop_ptr();
            GV *gv = (GV *)S_pop_ptr();
            Zorv_gp_free(gv);
            GvGP(gv) = gp;
            // A real sub becomes visible again, so cached method lookups of its package are
            // dropped; a package without a name is passed over.
            if (gp->gp_cv && !gp->gp_cvgen && GvSTASH(gv) && HvNAME_get(GvSTASH(gv)))
                Zorv_mro_method_changed_in(GvSTASH(gv));
            SvREFCNT_dec((SV *)gv);
            break;
        }
        case SAVEt_FREESV:
            SvREFCNT_dec((SV *)S_pop_ptr());
            break;
        case SAVEt_FREEOP:
            Zorv_op_free((OP *)S_pop_ptr());
            break;
        case SAVEt_FREEPV:
            Zorv_safesysfree(S_pop_ptr());
            break;
        case SAVEt_CLEARSV:
            S_clear_pad_entry((PADOFFSET)S_pop().any_uv);
            break;
        case SAVEt_DELETE: {
            HV *hv = (HV *)S_pop_ptr();
            const I32 klen = S_pop_i32();
            char *key = (char *)S_pop_ptr();
            // The key is still needed here and the hash must be alive, so both are given up only
            // afterwards.
            Zorv_hv_common_key_len(hv, key, klen, HV_ACTION_DELETE | G_DISCARD, nullptr, 0);
            SvREFCNT_dec((SV *)hv);
            Zorv_safesysfree(key);
            break;
        }
        case SAVEt_DESTRUCTOR: {
            void *p = S_pop_ptr();
            S_pop().any_dptr(p);
            break;
        }
        case SAVEt_DESTRUCTOR_X: {
            void *p = S_pop_ptr();
            S_pop().any_dxptr(p);
            break;
        }
        case SAVEt_REGCONTEXT:
        case SAVEt_ALLOC:
            // The top slot holds the payload's length. After Zorv_save_alloc at index 10 with 3
            // slots, the tag and count are popped from index 15, leaving 13, and subtracting 3
            // gives 10.
            ZV_savestack_ix -= S_pop_i32();
            break;
        case SAVEt_STACK_POS:
            // A position relative to the base is stored because the argument stack may have moved
            // since.
            ZV_stack_sp = ZV_stack_base + S_pop_i32();
            break;
        case SAVEt_I16: {
            I16 *p = (I16 *)S_pop_ptr();
            *p = (I16)S_pop_i32();
            break;
        }
        case SAVEt_AELEM: {
            SV *old = (SV *)S_pop_ptr();
            const I32 idx = S_pop_i32();
            AV *av = (AV *)S_pop_ptr();
            SV **svp = Zorv_av_fetch(av, idx, 1);
            // Takes back the extra count from Zorv_save_aelem_flags if the array still only
            // borrows. If it was reified meanwhile, that count belongs to the array and stays.
            if (!AvREAL(av) && AvREIFY(av))
                SvREFCNT_dec(old);
            if (svp && *svp && *svp != &ZV_sv_undef) {
                // A tied array hands out a temporary proxy it does not own. The added count
                // balances the release of the slot's current value in S_restore_slot; tied hashes
                // get the same below.
                if (SvRMAGICAL(av) && Zorv_mg_find((SV *)av, ZORV_MAGIC_tied))
                    SvREFCNT_inc(*svp);
                S_restore_slot(svp, old, (SV *)av);
                break;
            }
            // With no usable slot the old value cannot go back, and both references held by the
            // entry are dropped.
            SvREFCNT_dec((SV *)av);
            SvREFCNT_dec(old);
            break;
        }
        case SAVEt_HELEM: {
            SV *old = (SV *)S_pop_ptr();
            SV *key = (SV *)S_pop_ptr();
            HV *hv = (HV *)S_pop_ptr();
            HE *he = (HE *)Zorv_hv_common(hv, key, nullptr, 0, 0, HV_ACTION_LVALUE, nullptr, 0);
            SvREFCNT_dec(key);
            if (he && HeVAL(he) && HeVAL(he) != &ZV_sv_undef) {
                if (SvRMAGICAL(hv) && Zorv_mg_find((SV *)hv, ZORV_MAGIC_tied))
                    SvREFCNT_inc(HeVAL(he));
                S_restore_slot(&HeVAL(he), old, (SV *)hv);
                break;
            }
            SvREFCNT_dec((SV *)hv);
            SvREFCNT_dec(old);
            break;
        }
        case SAVEt_OP:
            ZV_op = (OP *)S_pop_ptr();
            break;
        case SAVEt_HINTS: {
            refcounted_he *chain = (refcounted_he *)S_pop_ptr();
            const U32 hints = (U32)S_pop_i32();
            HV *hv = (hints & HINT_LOCALIZE_HH) ? (HV *)S_pop_ptr() : nullptr;
            S_restore_hints(hv, hints, chain);
            break;
        }
        case SAVEt_GENERIC_SVREF: {
            SV *old = (SV *)S_pop_ptr();
            SV **slot = (SV **)S_pop_ptr();
            SV *cur = *slot;
            *slot = old;
            SvREFCNT_dec(cur);
            SvREFCNT_dec(old);
            break;
        }
        case SAVEt_I8: {
            I8 *p = (I8 *)S_pop_ptr();
            *p = (I8)S_pop_i32();
            break;
        }
        case SAVEt_SUB_ENTER:
            // Puts the popped tag back, since S_restore_sub_enter steps over all four slots
            // itself.
            ++ZV_savestack_ix;
            S_restore_sub_enter();
            break;
        case SAVEt_COMPPAD: {
            PAD *pad = (PAD *)S_pop_ptr();
            ZV_comppad = pad;
            ZV_curpad = pad ? AvARRAY(pad) : nullptr;
            break;
        }
        case SAVEt_GENERIC_PVREF: {
            char **p = (char **)S_pop_ptr();
            char *old = (char *)S_pop_ptr();
            if (*p != old) {
                Zorv_safesysfree(*p);
                *p = old;
            }
            break;
        }
        case SAVEt_PADSV_AND_MORTALIZE: {
            const PADOFFSET off = (PADOFFSET)S_pop().any_uv;
            PAD *pad = (PAD *)S_pop_ptr();
            SV *old = (SV *)S_pop_ptr();
            SV **svp = &AvARRAY(pad)[off];
            // The scope's value may still be in use as a result, so it is released later with the
            // temporaries.
            Zorv_sv_2mortal(*svp);
            *svp = old;
            break;
        }
        case SAVEt_MORTALIZESV:
            Zorv_sv_2mortal((SV *)S_pop_ptr());
            break;
        case SAVEt_SHARED_PVREF: {
            char *old = (char *)S_pop_ptr();
            char **p = (char **)S_pop_ptr();
            if (*p != old) {
                // Shared strings come from the system allocator, not from ours.
                free(*p);
                *p = old;
            }
            break;
        }
        case SAVEt_BOOL: {
            bool *p = (bool *)S_pop_ptr();
            *p = S_pop().any_bool;
            break;
        }
        case SAVEt_SET_SVFLAGS: {
            const U32 bits = (U32)S_pop_i32();
            const U32 mask = (U32)S_pop_i32();
            SV *sv = (SV *)S_pop_ptr();
            SvFLAGS(sv) = (SvFLAGS(sv) & ~mask) | bits;
            break;
        }
        case SAVEt_SAVESWITCHSTACK: {
            AV *to = (AV *)S_pop_ptr();
            AV *from = (AV *)S_pop_ptr();
            switch_arg_stack(to, from);
            ZV_curstackinfo->si_stack = from;
            break;
        }
        case SAVEt_COP_ARYBASE: {
            COP *cop = (COP *)S_pop_ptr();
            const I32 arybase = S_pop_i32();
            S_restore_arybase(cop, arybase);
            break;
        }
        case SAVEt_RE_STATE:
            S_restore_re_state();
            break;
        case SAVEt_COMPILE_WARNINGS: {
            warnings_bitfield *saved = (warnings_bitfield *)S_pop_ptr();
            warnings_bitfield *cur = ZV_compiling.cop_warnings;
            // The scope's own warnings block is freed unless it is the saved one or a marker
            // value.
            if (cur != saved && !S_special_warnings(cur))
                Zorv_safesysfree(cur);
            ZV_compiling.cop_warnings = saved;
            break;
        }
        case SAVEt_STACK_CXPOS: {
            const I32 ix = S_pop_i32();
            // The frame is found by index, because Zorv_cxinc may have moved the context stack
            // since the entry was made.
            ZV_curstackinfo->si_cxstack[ix].cx_oldsp = S_pop_i32();
            break;
        }
        case SAVEt_PARSER:
            Zorv_parser_free((parser *)S_pop_ptr());
            break;
        case SAVEt_ADELETE: {
            AV *av = (AV *)S_pop_ptr();
            const I32 idx = S_pop_i32();
            Zorv_av_delete(av, idx, G_DISCARD);
            SvREFCNT_dec((SV *)av);
            break;
        }
        default:
            Zorv_croak("panic: leave_scope inconsistency");
        }
        // Lexicals lying under the entry just handled are cleared in bulk here, without a trip
        // through the switch for each.
        S_clear_plain_lexicals(base);
    }
    ZV_tainted = was_tainted;
}

} // namespace
