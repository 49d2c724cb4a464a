// given/when at run time: the given and when frames, break and continue, and
// the smart match with its table of operand kinds.
#include "control/context_internal.h"

namespace {

// The op's own want bits decide the context, and only when they are zero is the enclosing block
// asked. Both enter ops record the result in the frame they push.
inline U8 S_gimme(const OP *o) {
    const U8 w = o->op_flags & OPf_WANT;
    return w ? w : Zorv_block_gimme();
}

// Pops the frames above cxix and resets to that frame without popping it, as
// next does for a loop.
const context_frame *S_reset_to(I32 cxix) {
    if (cxix < cxstack_ix)
        Zorv_dounwind(cxix);
    // The scope depth is noted before cx_reset_top because a drop in ZV_scopestack_ix shows that
    // inner scopes were still open. The slot now at that index holds the save-stack level of the
    // outermost scope dropped, so a single Zorv_leave_scope call undoes the saves of all of them.
    const I32 depth = ZV_scopestack_ix;
    cx_reset_top();
    const context_frame *cx = &cxstack[cxstack_ix];
    if (ZV_scopestack_ix < depth)
        Zorv_leave_scope(ZV_scopestack[ZV_scopestack_ix]);
    ZV_curcop = cx->cx_oldcop;
    return cx;
}

// Leaves a given or when frame; the block yields no value.
OP *S_leave_givwhen() {
    // cx_pop hands back the stack level given to cx_push at entry, and setting ZV_stack_sp to it
    // discards whatever the block left behind. The scope popped last is the one that
    // Zorv_pp_entergiven or Zorv_pp_enterwhen pushed before its frame.
    SV **newsp;
    const context_frame *cx = cx_pop(&newsp);
    ZV_stack_sp = newsp;
    ZV_curpm = cx->cx_oldpm;
    Zorv_pop_scope();
    return ZV_op->op_next;
}

// ---- operand kinds ----

inline SV *S_referent(SV *sv, svtype type) {
    // The referent must have exactly this type. Blessing is not looked at, so callers that treat
    // objects as plain scalars test object_on_left before they come here.
    return SvROK(sv) && SvRV(sv) && SvTYPE(SvRV(sv)) == type ? SvRV(sv) : nullptr;
}

// Accepts a pattern behind a reference as well as the bare pattern itself, and gives null for
// everything else.
inline REGEXP *S_pattern(SV *sv) {
    if (SvROK(sv))
        sv = SvRV(sv);
    return sv && SvTYPE(sv) == SVt_REGEXP ? (REGEXP *)sv : nullptr;
}

// A blessed referent that is not a compiled pattern.
inline bool S_is_object(SV *sv) {
    return SvROK(sv) && SvRV(sv) && SvOBJECT(SvRV(sv)) && SvTYPE(SvRV(sv)) != SVt_REGEXP;
}

inline SV *S_answer(bool yes) {
    return yes ? &ZV_sv_yes : &ZV_sv_no;
}

inline bool S_hv_has(HV *hv, SV *key) {
    return Zorv_hv_common(hv, key, nullptr, 0, 0, HV_ACTION_EXISTS, nullptr, 0) != nullptr;
}

// Callers run Zorv_hv_iterinit first, since this only advances the hash's single shared iterator.
// Null marks the end, which is what stops their while loops.
inline SV *S_next_key(HV *hv) {
    HE *he = Zorv_hv_iternext_flags(hv, 0);
    return he ? Zorv_hv_iterkeysv(he) : nullptr;
}

// ---- the matcher: a match op of our own for a compiled pattern ----

PMOP *S_make_matcher(REGEXP *re) {
    PMOP *m = (PMOP *)Zorv_safesyscalloc(1, sizeof(PMOP));
    m->op_type = OP_MATCH;
    m->op_ppaddr = ZV_ppaddr[OP_MATCH];
    m->op_flags = OPf_WANT_SCALAR | OPf_STACKED;
    // The op holds its own reference to the pattern, separate from the caller's operand.
    m->op_pmregexp = (REGEXP *)SvREFCNT_inc((SV *)re);
    // Registered before the new scope is pushed, so the op belongs to the enclosing scope and
    // outlives the Zorv_pop_scope in S_destroy_matcher. The saved ZV_op belongs to the inner scope
    // and comes back at that pop. Each matcher therefore needs exactly one S_destroy_matcher.
    Zorv_save_freeop((OP *)m);
    Zorv_push_scope();
    save_tmps();
    Zorv_save_op();
    return m;
}

// Pushes sv as the stacked operand, runs the match op in place and pops its answer, leaving the
// stack level as it was. ZV_op stays on the matcher between calls, until S_destroy_matcher
// restores it.
bool S_matcher_matches_sv(PMOP *m, SV *sv) {
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    ZV_op = (OP *)m;
    (void)m->op_ppaddr();
    return SvTRUE(*ZV_stack_sp--);
}

void S_destroy_matcher() {
    // Temporaries go first, while the floor set by save_tmps in S_make_matcher still holds.
    // Popping the scope puts the older floor back.
    free_tmps_if_any();
    Zorv_pop_scope();
}

// Whether any key of hv matches re; a match resets the hash's iterator.
bool S_any_key_matches(HV *hv, REGEXP *re) {
    PMOP *m = S_make_matcher(re);
    bool yes = false;
    Zorv_hv_iterinit(hv);
    while (SV *key = S_next_key(hv)) {
        if (S_matcher_matches_sv(m, key)) {
            Zorv_hv_iterinit(hv);
            yes = true;
            break;
        }
    }
    S_destroy_matcher();
    return yes;
}

// One matcher serves the whole array. Elements that do not exist are skipped rather than matched
// as undef, and an empty array gives false because last is -1.
bool S_any_elem_matches(AV *av, REGEXP *re) {
    PMOP *m = S_make_matcher(re);
    bool yes = false;
    const I32 last = Zorv_av_len(av);
    for (I32 i = 0; i <= last; i++) {
        SV **svp = Zorv_av_fetch(av, i, 0);
        if (svp && S_matcher_matches_sv(m, *svp)) {
            yes = true;
            break;
        }
    }
    S_destroy_matcher();
    return yes;
}

// Whether any existing element of av is a key of hv.
bool S_any_elem_is_key(AV *av, HV *hv) {
    const I32 last = Zorv_av_len(av);
    for (I32 i = 0; i <= last; i++) {
        SV **svp = Zorv_av_fetch(av, i, 0);
        if (svp && S_hv_has(hv, *svp))
            return true;
    }
    return false;
}

// ---- calls of a code operand ----

// One call with one argument (none when arg is NULL) in scalar context, in a
// scope of its own: whether it returned a true value.
bool S_call_truth(SV *code, SV *arg) {
    Zorv_push_scope();
    save_tmps();
    SV **sp = ZV_stack_sp;
    // The mark goes below the argument, so the callee sees one argument, or an empty list when arg
    // is null.
    push_mark(sp);
    if (arg) {
        sp = extend_arg_stack(sp, 1);
        *++sp = arg;
    }
    ZV_stack_sp = sp;
    const I32 n = Zorv_call_sv(code, G_SCALAR);
    // The truth is taken before the temporaries are freed, because the returned value may be one
    // of them.
    const bool yes = n > 0 && SvTRUE(*ZV_stack_sp);
    ZV_stack_sp -= n;
    free_tmps_if_any();
    Zorv_pop_scope();
    return yes;
}

// Any ~~ Code: what the sub returns. A temporary answer outlives the call's
// temporaries and goes with those of the statement.
SV *S_call_answer(SV *code, SV *arg) {
    Zorv_push_scope();
    save_tmps();
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    push_mark(sp);
    *++sp = arg;
    ZV_stack_sp = sp;
    const I32 n = Zorv_call_sv(code, G_SCALAR);
    SV *res = &ZV_sv_no;
    bool temp = false;
    if (n > 0 && *ZV_stack_sp) {
        res = *ZV_stack_sp;
        // A temporary would die in free_tmps_if_any below, so it gets an extra reference first.
        // Once the inner scope is closed, Zorv_sv_2mortal hands that reference to the caller's
        // temporaries. Other values are returned as they are, without a copy.
        temp = SvTEMP(res);
        if (temp)
            SvREFCNT_inc(res);
    }
    ZV_stack_sp -= n;
    free_tmps_if_any();
    Zorv_pop_scope();
    return temp ? Zorv_sv_2mortal(res) : res;
}

// ---- scalar comparisons through the ops' own run functions ----

SV *S_run_binop(OP *(*pp)(void), SV *left, SV *right) {
    // Calls an op's run function directly. The function replaces the two pushed operands by one
    // result, and popping that result leaves the stack at its starting level.
    SV **sp = extend_arg_stack(ZV_stack_sp, 2);
    *++sp = left;
    *++sp = right;
    ZV_stack_sp = sp;
    (void)pp();
    return *ZV_stack_sp--;
}

SV *S_num_eq(SV *left, SV *right) {
    // Follows the integer hint of the current statement, so the comparison behaves like an ==
    // written at the same place.
    const bool integer = ZV_curcop && (ZV_curcop->cop_hints & HINT_INTEGER);
    return S_answer(SvTRUE(S_run_binop(integer ? Zorv_pp_i_eq : Zorv_pp_eq, left, right)));
}

// Numeric comparison needs a number on the right, or a numeric-looking string on the right with a
// number on the left. So 5 against \"5.0\" compares as numbers and matches, while the string \"5\"
// against the string \"5.0\" goes to the string comparison and does not.
SV *S_scalar_match(SV *d, SV *e) {
    if (SvNIOK(e))
        return S_num_eq(d, e);
    if (SvPOK(e) && Zorv_looks_like_number(e) && SvNIOK(d))
        return S_num_eq(d, e);
    return S_run_binop(Zorv_pp_seq, d, e);
}

// ---- the table ----

// Nesting deeper than this is refused: each level is a few C frames, and at
// this depth they fit in the stack that nested run loops leave free.
constexpr I32 S_MAX_MATCH_DEPTH = 5000;

SV *S_match_pair(SV *d, SV *e, HV *seen_this, HV *seen_other, I32 depth);

// Two hashes match when they have the same keys; values are never looked at. Each key of one must
// exist in the other, and the key counts must then agree, which rules out extra keys on the other
// side.
SV *S_hash_hash(HV *this_hv, HV *other_hv) {
    bool tied = false;
    if (Zorv_mg_find((SV *)this_hv, ZORV_MAGIC_tied)) {
        tied = true;
    } else if (Zorv_mg_find((SV *)other_hv, ZORV_MAGIC_tied)) {
        // A tied hash is moved to the side that is iterated, because its stored key count is not
        // relied on. The swap is harmless since the test is symmetric.
        HV *t = this_hv;
        this_hv = other_hv;
        other_hv = t;
        tied = true;
    }
    if (!tied && HvUSEDKEYS(this_hv) != HvUSEDKEYS(other_hv))
        return &ZV_sv_no;
    I32 this_count = 0;
    Zorv_hv_iterinit(this_hv);
    while (SV *key = S_next_key(this_hv)) {
        this_count++;
        if (!S_hv_has(other_hv, key)) {
            // Leaving the loop early would strand the iterator halfway, so it is reset before
            // returning.
            Zorv_hv_iterinit(this_hv);
            return &ZV_sv_no;
        }
    }
    I32 other_count = 0;
    // Still tied here means that both hashes are, so the second one has to be counted by walking
    // it.
    if (Zorv_mg_find((SV *)other_hv, ZORV_MAGIC_tied)) {
        Zorv_hv_iterinit(other_hv);
        while (S_next_key(other_hv))
            other_count++;
    } else {
        other_count = (I32)HvUSEDKEYS(other_hv);
    }
    return S_answer(this_count == other_count);
}

// The key of an element in a seen hash: its address as an integer.
I32 S_addr_key(char (&buf)[24], const SV *elem) {
    // A 64-bit address has at most 20 decimal digits, so with the closing null it takes 21 of the
    // 24 bytes. The length returned excludes the null.
    return (I32)snprintf(buf, sizeof buf, "%lu", (unsigned long)(uintptr_t)elem);
}

void S_seen_store(HV *seen, SV *elem) {
    char buf[24];
    const I32 len = S_addr_key(buf, elem);
    // Only the presence of the key matters. The shared undef gets a reference because the hash
    // will own one to each value it stores.
    Zorv_hv_common_key_len(seen, buf, len, HV_ACTION_STORE, SvREFCNT_inc(&ZV_sv_undef), 0);
}

bool S_seen_has(HV *seen, SV *elem) {
    char buf[24];
    const I32 len = S_addr_key(buf, elem);
    return Zorv_hv_common_key_len(seen, buf, len, HV_ACTION_EXISTS, nullptr, 0) != nullptr;
}

SV *S_array_array(AV *this_av, AV *other_av, HV *seen_this, HV *seen_other, I32 depth) {
    const I32 last = Zorv_av_len(this_av);
    if (last != Zorv_av_len(other_av))
        return &ZV_sv_no;
    // The seen tables are made at the outermost array pair and handed down through S_match_pair,
    // so nested levels share them. As mortals they need no release on the early returns.
    if (!seen_this)
        seen_this = (HV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV));
    if (!seen_other)
        seen_other = (HV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV));
    for (I32 i = 0; i <= last; i++) {
        SV **this_elem = Zorv_av_fetch(this_av, i, 0);
        SV **other_elem = Zorv_av_fetch(other_av, i, 0);
        if (!this_elem || !other_elem) {
            if ((this_elem && SvOK(*this_elem)) || (other_elem && SvOK(*other_elem)))
                return &ZV_sv_no;
            continue;
        }
        // An element met before is not descended into again, which is what ends the comparison of
        // arrays that contain themselves. Such a pair passes only if both sides hold the very same
        // element.
        if (S_seen_has(seen_this, *this_elem) || S_seen_has(seen_other, *other_elem)) {
            if (*this_elem != *other_elem)
                return &ZV_sv_no;
            continue;
        }
        S_seen_store(seen_this, *this_elem);
        S_seen_store(seen_other, *other_elem);
        // The operands keep their sides: the element of the left array is passed as the left
        // operand, and that of the right array as the right.
        if (!SvTRUE(S_match_pair(*other_elem, *this_elem, seen_this, seen_other, depth + 1)))
            return &ZV_sv_no;
    }
    return &ZV_sv_yes;
}

// A hash or array on the left is spread over one call per key or element, and the answer is yes
// only if every call returned true. An empty one gives yes without a call. Anything else, objects
// included, is passed whole, and the sub's own return value is the answer.
SV *S_match_code(SV *d, SV *e, bool object_on_left) {
    if (!object_on_left) {
        if (HV *hv = (HV *)S_referent(d, SVt_PVHV)) {
            // Every key is visited, whatever the answers.
            bool all = true;
            Zorv_hv_iterinit(hv);
            while (SV *key = S_next_key(hv))
                all = S_call_truth(e, key) && all;
            return S_answer(all);
        }
        if (AV *av = (AV *)S_referent(d, SVt_PVAV)) {
            bool all = true;
            const I32 last = Zorv_av_len(av);
            for (I32 i = 0; i <= last; i++) {
                SV **svp = Zorv_av_fetch(av, i, 0);
                // The call stands before && so that it runs even after an earlier false. A missing
                // element becomes a call with no argument.
                all = S_call_truth(e, svp ? *svp : nullptr) && all;
            }
            return S_answer(all);
        }
    }
    return S_call_answer(e, d);
}

SV *S_match_hash(SV *d, HV *this_hv, bool object_on_left) {
    if (!object_on_left) {
        if (!SvOK(d))
            return &ZV_sv_no;
        if (HV *other = (HV *)S_referent(d, SVt_PVHV))
            return S_hash_hash(this_hv, other);
        if (AV *av = (AV *)S_referent(d, SVt_PVAV))
            return S_answer(S_any_elem_is_key(av, this_hv));
        if (REGEXP *re = S_pattern(d))
            return S_answer(S_any_key_matches(this_hv, re));
    }
    // Whatever is left, including an object, is used as a key itself.
    return S_answer(S_hv_has(this_hv, d));
}

SV *S_match_array(SV *d, AV *this_av, bool object_on_left, HV *seen_this, HV *seen_other,
                  I32 depth) {
    if (!object_on_left) {
        if (HV *hv = (HV *)S_referent(d, SVt_PVHV))
            return S_answer(S_any_elem_is_key(this_av, hv));
        if (AV *other = (AV *)S_referent(d, SVt_PVAV))
            return S_array_array(this_av, other, seen_this, seen_other, depth);
        if (REGEXP *re = S_pattern(d))
            return S_answer(S_any_elem_matches(this_av, re));
        // An undefined left side matches if some element is undefined or does not exist. The
        // general loop below skips missing elements, so this case has to come before it.
        if (!SvOK(d)) {
            const I32 last = Zorv_av_len(this_av);
            for (I32 i = 0; i <= last; i++) {
                SV **svp = Zorv_av_fetch(this_av, i, 0);
                if (!svp || !SvOK(*svp))
                    return &ZV_sv_yes;
            }
            return &ZV_sv_no;
        }
    }
    const I32 last = Zorv_av_len(this_av);
    for (I32 i = 0; i <= last; i++) {
        SV **svp = Zorv_av_fetch(this_av, i, 0);
        // Each element is matched as a right operand in its own right, with fresh seen tables. For
        // an array that contains itself, the depth passed down is then what stops the recursion.
        if (svp && SvTRUE(S_match_pair(d, *svp, nullptr, nullptr, depth + 1)))
            return &ZV_sv_yes;
    }
    return &ZV_sv_no;
}

SV *S_match_regex(SV *d, REGEXP *re, bool object_on_left) {
    if (!object_on_left) {
        if (HV *hv = (HV *)S_referent(d, SVt_PVHV))
            return S_answer(S_any_key_matches(hv, re));
        if (AV *av = (AV *)S_referent(d, SVt_PVAV))
            return S_answer(S_any_elem_matches(av, re));
    }
    // Scalars and objects are matched as a single value, which the match op reads from the stack.
    PMOP *m = S_make_matcher(re);
    const bool yes = S_matcher_matches_sv(m, d);
    S_destroy_matcher();
    return S_answer(yes);
}

// L ~~ R by the first rule of the table that applies; depth counts the
// arrays it has descended into.
SV *S_match_pair(SV *d, SV *e, HV *seen_this, HV *seen_other, I32 depth) {
    if (depth > S_MAX_MATCH_DEPTH)
        Zorv_croak("Smart match nested too deeply (more than %d levels)", (int)S_MAX_MATCH_DEPTH);
    // The right operand's overloading comes before every rule of the table. A null result falls
    // through to the ordinary rules.
    if (sv_is_overloaded_ref(e)) {
        if (SV *r = Zorv_amagic_call(d, e, 65, 0))
            return r;
    }
    // Magic runs once for each operand.
    if (SvGMAGICAL(d))
        d = Zorv_sv_mortalcopy(d);
    if (SvGMAGICAL(e))
        e = Zorv_sv_mortalcopy(e);

    if (!SvOK(e))
        return S_answer(!SvOK(d));
    // This has to follow the overload attempt above, so only objects that gave no answer of their
    // own are refused.
    if (S_is_object(e))
        Zorv_croak("Smart matching a non-overloaded object breaks encapsulation");

    // Computed once and passed down so that a blessed hash or array on the left is not opened up
    // by the container rules.
    const bool object_on_left = S_is_object(d);
    if (SvROK(e)) {
        SV *target = SvRV(e);
        switch (SvTYPE(target)) {
        case SVt_PVCV:
            return S_match_code(d, e, object_on_left);
        case SVt_PVHV:
            return S_match_hash(d, (HV *)target, object_on_left);
        case SVt_PVAV:
            return S_match_array(d, (AV *)target, object_on_left, seen_this, seen_other, depth);
        default:
            break;
        }
    }
    if (REGEXP *re = S_pattern(e))
        return S_match_regex(d, re, object_on_left);

    // Overloading on the left is consulted only here, after the code, hash, array and pattern
    // rules have had their turn.
    if (object_on_left) {
        if (sv_is_overloaded_ref(d)) {
            if (SV *r = Zorv_amagic_call(d, e, 65, AMGopt_NO_RIGHT))
                return r;
        }
    } else if (!SvOK(d)) {
        return &ZV_sv_no;
    }
    return S_scalar_match(d, e);
}

// Takes R from the stack top and L below it and leaves the answer in their place.
OP *S_do_smartmatch(HV *seen_this, HV *seen_other) {
    // The next op is read first because a matcher points ZV_op at its own op while it runs.
    OP *const next = ZV_op->op_next;
    SV **sp = ZV_stack_sp;
    SV *e = sp[0];
    SV *d = sp[-1] ? sp[-1] : &ZV_sv_undef;
    // Both operands are popped before matching, so nested pushes may reuse their slots; from here
    // on only d and e refer to them. The stack may also be moved by those pushes, which is why sp
    // is taken afresh afterwards.
    ZV_stack_sp = sp - 2;
    SV *res = S_match_pair(d, e, seen_this, seen_other, 0);
    sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = res;
    ZV_stack_sp = sp;
    return next;
}

} // namespace

extern "C" {

OP *Zorv_pp_smartmatch(void) {
    return S_do_smartmatch(nullptr, nullptr);
}

OP *Zorv_pp_entergiven(void) {
    const OP *op = ZV_op;
    const U8 gimme = S_gimme(op);
    Zorv_push_scope();
    save_tmps();
    // The value is popped before cx_push records the stack level, so leaving the block does not
    // bring it back. The topic in the pad receives an assigned copy.
    SV *value = *ZV_stack_sp--;
    SV *topic = PAD_SV(op->op_targ);
    Zorv_sv_setsv_flags(topic, value, SVopt_STANDARD_ASSIGN);
    set_magic(topic);
    context_frame *cx = cx_push(CXt_GIVEN, gimme, ZV_stack_sp);
    cx->cx_u.givwhen.leave_op = cLOGOPx(op)->op_other;
    return op->op_next;
}

OP *Zorv_pp_leavegiven(void) {
    return S_leave_givwhen();
}

OP *Zorv_pp_enterwhen(void) {
    const OP *op = ZV_op;
    const U8 gimme = S_gimme(op);
    // With OPf_SPECIAL set there is no condition on the stack and the block is entered
    // unconditionally. Otherwise the condition is popped, and a false one resumes after the leave
    // op, since no frame has been pushed for it to pop.
    if (!(op->op_flags & OPf_SPECIAL)) {
        SV *cond = *ZV_stack_sp--;
        if (!SvTRUE(cond))
            return cLOGOPx(op)->op_other->op_next;
    }
    Zorv_push_scope();
    save_tmps();
    context_frame *cx = cx_push(CXt_WHEN, gimme, ZV_stack_sp);
    cx->cx_u.givwhen.leave_op = cLOGOPx(op)->op_other;
    return op->op_next;
}

OP *Zorv_pp_leavewhen(void) {
    return S_leave_givwhen();
}

OP *Zorv_pp_continue(void) {
    const I32 cxix = S_dopoptowhen(cxstack_ix);
    if (cxix < 0)
        Zorv_croak("Can't \"continue\" outside a when block");
    // The when frame is kept, because the leave op that runs next pops it.
    return S_reset_to(cxix)->cx_u.givwhen.leave_op;
}

OP *Zorv_pp_break(void) {
    // OPf_SPECIAL separates an implicit break from a written one. It selects the error text, and
    // it alone may act on an enclosing loop.
    const bool implicit = ZV_op->op_flags & OPf_SPECIAL;
    const I32 cxix = S_dopoptogiven(cxstack_ix);
    if (cxix < 0) {
        if (implicit)
            Zorv_croak("Can't use when() outside a topicalizer");
        Zorv_croak("Can't \"break\" outside a given block");
    }
    const bool in_loop = CxTYPE(&cxstack[cxix]) != CXt_GIVEN;
    if (in_loop && !implicit)
        Zorv_croak("Can't \"break\" in a loop topicalizer");
    const context_frame *cx = S_reset_to(cxix);
    // In a loop the implicit break goes on to the next iteration; in a given it goes to the leave
    // op. Either way the frame is still on the stack for the op that follows.
    return in_loop ? cx->cx_u.loop.next_op : cx->cx_u.givwhen.leave_op;
}

} // extern "C"
