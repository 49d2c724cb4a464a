// Frame searches of the context stack, shared by the control-flow code.
#ifndef ZORV_CONTEXT_INTERNAL_H
#define ZORV_CONTEXT_INTERNAL_H

#include "zorv/zorv.h"

extern const char *const context_name[12];

I32 S_dopoptosub_at(const context_frame *cxstk, I32 startingblock);
I32 S_dopoptoeval(I32 startingblock);
I32 S_dopoptoloop(I32 startingblock);
I32 S_dopoptolabel(const char *label);
I32 S_dopoptogiven(I32 startingblock);
I32 S_dopoptowhen(I32 startingblock);

// A lexical that the scope's end only clears: a plain scalar nothing else holds,
// so no code runs and nothing else moves.
constexpr U32 S_UNPLAIN_LEXICAL = SVs_OBJECT | SVs_MAGICAL | SVf_THINKFIRST | SVf_OOK;
inline bool S_plain_lexical(const SV *sv) {
    return SvREFCNT(sv) == 1 && (U8)(SvTYPE(sv) - SVt_IV) <= SVt_PVMG - SVt_IV &&
           !(SvFLAGS(sv) & S_UNPLAIN_LEXICAL);
}

// What a scalar lexical keeps when cleared: type, pad and magic state; not its value flags.
constexpr U32 S_CLEARED_SCALAR_BITS = 0x5FFF00FFu;

// Clears a lexical that needs no more than that at its scope's end; its buffer stays.
inline void S_clear_plain_scalar(SV *sv) {
    SvFLAGS(sv) = (SvFLAGS(sv) & S_CLEARED_SCALAR_BITS) | SVs_PADSTALE;
}

// Leaves the scope of a sub call, the quick way when it holds only plain lexicals
// above the call's own entry (aggregate/scope.cpp).
void S_leave_sub_scope(I32 base);

// Leaves the scope of a loop pass, its plain lexicals cleared in place first
// (aggregate/scope.cpp).
void S_leave_loop_pass(I32 base);

// What the lexical's introduction does: it is cleared when the scope ends.
inline void S_intro(PADOFFSET targ) {
    if (ZORV_UNLIKELY(ZV_savestack_ix + 2 > ZV_savestack_max))
        Zorv_savestack_grow();
    ANY *ss = ZV_savestack + ZV_savestack_ix;
    ss[0].any_uv = (UV)targ;
    ss[1].any_i32 = SAVEt_CLEARSV;
    ZV_savestack_ix += 2;
    SvFLAGS(ZV_curpad[targ]) &= ~SVs_PADSTALE;
}

// Makes the pad of a sub's recursion depth current until the scope ends.
inline void S_enter_sub_pad(PADLIST *padlist, I32 depth) {
    Zorv_save_pushptr(ZV_comppad, SAVEt_COMPPAD);
    ZV_comppad = (PAD *)AvARRAY(padlist)[depth];
    ZV_curpad = AvARRAY(ZV_comppad);
}

// Undoes a sub frame's @_ and depth; the frame itself is popped by the caller.
inline void S_pop_sub(context_frame *cx) {
    if (CxHASARGS(cx)) {
        AV *cur = GvAV(ZV_defgv);
        SvREFCNT_dec((SV *)cur);
        GvAV(ZV_defgv) = cx->cx_u.sub.savearray;
        AV *args = cx->cx_u.sub.argarray;
        if (AvREAL(args)) {
            // The sub took @_ over; the next call at this depth gets a fresh one.
            const SSize_t fill = AvFILLp(args);
            SvREFCNT_dec((SV *)args);
            args = (AV *)Zorv_newSV_type(SVt_PVAV);
            Zorv_av_extend(args, (I32)fill);
            SvFLAGS(args) = (SvFLAGS(args) & ~SVpav_REAL) | SVpav_REIFY;
            cx->cx_u.sub.argarray = args;
            AvARRAY(cx->cx_u.sub.oldcomppad)[0] = (SV *)args;
        } else {
            // Slots that shifts left in front are taken back.
            SV **alloc = AvALLOC(args);
            if (AvARRAY(args) != alloc) {
                AvMAX(args) += AvARRAY(args) - alloc;
                AvARRAY(args) = alloc;
            }
            AvFILLp(args) = -1;
        }
    }
    CV *cv = cx->cx_u.sub.cv;
    if (cv) {
        CvDEPTH(cv) = cx->cx_u.sub.olddepth;
        if (!cx->cx_u.sub.olddepth)
            SvREFCNT_dec((SV *)cv);
    }
}

// A method_named op as the op constructor makes it: room for the classes and
// subs of its last calls, kept by the run function the peephole pass gives it
// (the newest first, so that a call site that sees two classes in turn finds both).
// An entry holds the class's method generations as they were then; while
// ZV_sub_generation is what it was, no class has lost its mro_meta since, so
// that the recorded one can be read.
struct method_cache_entry {
    HV *stash;
    CV *cv;
    const mro_meta *meta;
    U32 sub_gen;
    U32 gens; // pkg_gen + cache_gen
};
struct method_named_op {
    SVOP op;
    method_cache_entry seen[2];
};
OP *S_pp_method_named_cached(void);

// A call whose caller copies its scalar result at once, chosen by the peephole pass.
OP *S_pp_entersub_taken(void);
OP *S_pp_entersub_taken_right(void);
void S_peep_entersub(OP *o);

// Argument binding done by a statement's first op, chosen by the peephole pass.
OP *S_pp_bind_args(void);
OP *S_pp_shift_arg(void);
OP *S_pp_arg_elem(void);
void S_peep_bind_args(OP *o);

// The catch frame of the eval-entering ops inside a nested run loop.
OP *S_docatch(OP *start);

#endif
