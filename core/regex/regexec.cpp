// The matcher: the match driver that picks start positions and the node
// interpreter behind it. Choice points push fixed-size records onto an explicit
// stack of slabs, so no pattern ever recurses on the machine stack.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "regexec_internal.h"

namespace ZORV_RE_NS {

namespace {

// Marks a continuation whose first character is not known, so each place has to be tried. It is
// negative to differ from any byte and from the -1 that stands for the end of the subject.
constexpr I32 NEXTCHAR_NONE = -1000;
// Marks a first character that has not been looked up yet. CURLYM puts the lookup off until it
// first tries its continuation.
constexpr I32 NEXTCHAR_UNSET = -1001;
constexpr int SLAB_RECORDS = 50;

// One choice point. The resume state and the subject position are common to all; the union holds
// what the node needs when control returns. Records pushed with PUSH_YES_STATE_GOTO are read
// through u.yes, so their struct must begin with outer_yes. The curly and keeps structs have no
// such member and may be pushed only with PUSH_STATE_GOTO.
struct regmatch_state {
    I32 resume_at;
    // The position when the record was pushed. A failure returns to it, so nodes need not undo a
    // locinput they have moved.
    char *locinput;
    union {
        struct {
            regmatch_state *outer_yes;
        } yes;
        struct {
            regmatch_state *outer_yes;
            U32 lastparen;
            // Height of the save stack before the alternative ran. A failure unwinds to it and so
            // undoes what code blocks localised in between.
            I32 save_ix;
            regnode *next_alt;
        } branch;
        struct {
            regmatch_state *outer_yes;
            U32 lastparen;
            I32 save_ix;
            trie_word *word_list; // null: no scope was opened for it
            U32 words_left;
            const U16 *jump;
            regnode *cont;
            regnode *node;
        } trie;
        struct {
            regmatch_state *outer_yes;
            regmatch_state *prev_inner;
            regmatch_state *outer_loop;
            REGEXP *outer_rx;
            // The state flags that changed when the pattern was switched, as an exclusive or.
            // Applying it a second time switches them back, so one value serves both directions.
            U32 flipped_flags;
            I32 save_ix;
            I32 unwind_ix;
            U32 target_group;
            regnode *cont;
            I32 stuck_depth; // the nesting count before this record
        } eval;
        struct {
            regmatch_state *outer_yes;
            regmatch_state *outer_loop;
            regnode *body;
            regnode *cont;
            I32 save_ix;
            bool minimal;
            // Groups up to this number are left out when the loop saves captures: they were opened
            // before the loop, or had not matched when it began.
            I32 group_floor;
            I32 min;
            I32 max;
            // Number of finished iterations. It starts at -1 because WHILEM adds one before it
            // looks, also on its first visit, when the body has not run yet.
            I32 count;
            // Where the running iteration began. An iteration that ends at the same place matched
            // nothing, and the loop stops there instead of repeating it for ever.
            char *iter_start;
        } curlyx;
        struct {
            regmatch_state *outer_yes;
            regmatch_state *loop_rec;
            I32 save_ix;
            I32 unwind_ix;
            char *prev_iter_start;
            // Together with cache_bit, the place in the position cache to mark if this visit
            // fails. A cache_bit of 0 means there is nothing to mark.
            I32 cache_byte;
            I32 cache_bit;
        } whilem;
        struct {
            regmatch_state *outer_yes;
            I32 want_match;
            I32 as_condition;
            regnode *node;
            // What a verb failing in a look-around's body gives back.
            char *cutpoint;
            I32 save_ix;
            U32 lastparen;
        } ifmatch;
        struct {
            regmatch_state *outer_yes;
            I32 first_char;
            I32 first_char_alt;
            I32 save_ix;
            I32 body_len;
            I32 count;
            bool minimal;
            regnode *body;
            regnode *cont;
            regnode *node;
        } curlym;
        struct {
            I32 paren;
            I32 save_ix;
            I32 first_char;
            I32 first_char_alt;
            char *last_start;
            char *scan_from;
            I32 count;
            I32 min;
            I32 max;
            regnode *body;
            regnode *cont;
        } curly;
        struct {
            regmatch_state *outer_yes;
            regmatch_state *outer_mark;
            SV *verb_name;
            char *mark_pos;
        } mark;
        struct {
            I32 saved_start;
        } keeps;
    } u;
};

// Slabs form a doubly linked list and are not moved or resized, so pointers to records stay valid
// while the stack grows.
struct regmatch_slab {
    regmatch_state states[SLAB_RECORDS];
    regmatch_slab *prev;
    regmatch_slab *next;
};

} // namespace

} // namespace ZORV_RE_NS

using namespace ZORV_RE_NS;

#ifndef ZORV_RE_DEBUGGING
extern "C" {
void *ZV_regmatch_slab;
void *ZV_regmatch_state;
}
#else
// The tracing build only declares these two, so both engines work on one and the same record
// stack.
extern "C" void *ZV_regmatch_slab;
extern "C" void *ZV_regmatch_state;
#endif

namespace ZORV_RE_NS {

#define RS ZV_reg_state
#define SLAB ((regmatch_slab *)ZV_regmatch_slab)

#ifdef ZORV_RE_DEBUGGING
namespace {

// One line of the state stack trace: the record's resume state, marked when it
// is the innermost yes state or the innermost mark.
void re_trace_state(const char *what, const regmatch_state *st, const regmatch_state *yes,
                    const regmatch_state *mark, I32 depth) {
    const bool y = st == yes, m = st == mark;
    re_printf("    %*s%s %s%s%s%s%s\n", (int)(depth * 2), "", what, ZV_reg_name[st->resume_at],
              y || m ? "[" : "", y ? "Y" : "", m ? "M" : "", y || m ? "]" : "");
}

// A push: its line, or with the stack bit the whole stack from the top down.
void re_trace_push(const regmatch_state *st, const regmatch_state *yes,
                   const regmatch_state *mark, I32 depth) {
    if (!(re_debug_flags & RE_DEBUG_EXTRA_STACK)) {
        re_trace_state("push", st, yes, mark, depth);
        return;
    }
    const regmatch_slab *slab = SLAB;
    const regmatch_state *cur = st;
    // Walks down from the newest record, crossing to the last record of the previous slab at each
    // slab's start. The yes chain is followed alongside, so each record that belongs to it is
    // labelled.
    for (I32 d = depth; d >= 0; d--) {
        re_printf("%*s#%-3d %-10s %s\n", (int)(32 + 2 + depth * 2), "", (int)d,
                  ZV_reg_name[cur->resume_at], cur == yes ? "yes" : "");
        if (cur == yes)
            yes = cur->u.yes.outer_yes;
        if (!d)
            break;
        if (cur == &slab->states[0]) {
            slab = slab->prev;
            cur = &slab->states[SLAB_RECORDS - 1];
        } else {
            cur--;
        }
    }
}

// The records a success pops on its way down to the yes state.
void re_trace_yes(const regmatch_state *st, const regmatch_state *yes,
                  const regmatch_state *mark, I32 depth, I32 no_final) {
    const regmatch_slab *slab = SLAB;
    const regmatch_state *cur = st;
    while (cur != yes) {
        if (cur == &slab->states[0]) {
            slab = slab->prev;
            cur = &slab->states[SLAB_RECORDS - 1];
        } else {
            cur--;
        }
        re_trace_state(no_final ? "pop (no final)" : "pop (yes)", cur, yes, mark, depth);
        depth--;
    }
}

} // namespace
#endif

// Moves s by off characters of UTF-8 and stops at lim. Going back, it steps over continuation
// bytes (10xxxxxx) until it reaches a lead byte. A caller that must know whether the full distance
// was covered uses S_reghopmaybe3 instead.
char *S_reghop3(char *s, I32 off, const char *lim) {
    if (off >= 0) {
        while (off-- && s < lim)
            s += ZV_utf8skip[(U8)*s];
    } else {
        while (off++ && s > lim) {
            s--;
            if ((U8)*s & 0x80) {
                while (s > lim && ((U8)*s & 0xC0) == 0x80)
                    s--;
            }
        }
    }
    return s;
}

// Like S_reghop3, but null when lim comes before the distance is covered. The counter tells the
// two cases apart: with off 1 and one character left, the test after the move takes it to -1 and s
// is returned; with off 2 it stops at 0, and the answer is null.
char *S_reghopmaybe3(char *s, I32 off, const char *lim) {
    if (off >= 0) {
        while (off-- && s < lim)
            s += ZV_utf8skip[(U8)*s];
        if (off >= 0)
            return nullptr;
    } else {
        while (off++ && s > lim) {
            s--;
            if ((U8)*s & 0x80) {
                while (s > lim && ((U8)*s & 0xC0) == 0x80)
                    s--;
            }
        }
        if (off <= 0)
            return nullptr;
    }
    return s;
}

namespace {

regmatch_state *S_push_slab() {
    // A slab left over from an earlier push is used again, so moving back and forth over a slab
    // boundary does not allocate each time. The caller has to store the returned record in
    // ZV_regmatch_state itself.
    regmatch_slab *s = SLAB->next;
    if (!s) {
        s = (regmatch_slab *)Zorv_safesysmalloc(sizeof(regmatch_slab));
        s->prev = SLAB;
        s->next = nullptr;
        SLAB->next = s;
    }
    ZV_regmatch_slab = s;
    return &s->states[0];
}

// Frees the slabs after the current one and keeps the current one. It must run when
// ZV_regmatch_slab has been set back to the slab of the interrupted match, otherwise it would keep
// slabs that belong to the finished one.
void S_clear_backtrack_stack(void *) {
    regmatch_slab *s = SLAB->next;
    SLAB->next = nullptr;
    while (s) {
        regmatch_slab *n = s->next;
        Zorv_safesysfree(s);
        s = n;
    }
}

// The capture state of the groups above floor, for a construct that may retry.
I32 S_regcppush(I32 floor) {
    // Writes four entries for each group above floor, then seven for the common state. With floor
    // 0 and two groups that makes 15 entries, and the stored count is 13, as it leaves out itself
    // and the type code. Returns the height of the save stack before the push.
    const I32 groups = RS.paren_size - floor;
    if (groups < 0)
        Zorv_croak("panic: paren_elems_to_push < 0");
    const I32 slots = 4 * groups + 7;
    const I32 before = ZV_savestack_ix;
    if (ZV_savestack_ix + slots > ZV_savestack_max)
        Zorv_savestack_grow_cnt(slots);
    ANY *ss = ZV_savestack;
    I32 ix = ZV_savestack_ix;
    for (I32 p = RS.paren_size; p > floor; p--) {
        RE_TRACE(RE_DEBUG_EXTRA_BUFFERS,
                 re_printf("     saving \\%lu %ld(%ld)..%ld\n", (unsigned long)p,
                           (long)RS.regoffs[p].start,
                           RS.start_tmp[p] ? (long)(RS.start_tmp[p] - RS.bostr) : -1L,
                           (long)RS.regoffs[p].end));
        ss[ix++].any_iv = RS.regoffs[p].end;
        ss[ix++].any_iv = RS.regoffs[p].start;
        ss[ix++].any_ptr = RS.start_tmp[p];
        ss[ix++].any_i32 = p;
    }
    ss[ix++].any_ptr = RS.regoffs;
    ss[ix++].any_i32 = RS.paren_size;
    ss[ix++].any_i32 = (I32)*RS.reglastparen;
    ss[ix++].any_i32 = (I32)*RS.reglastcloseparen;
    ss[ix++].any_ptr = RS.input_pos;
    // This count and the type code must be the topmost two entries, since S_regcppop reads
    // downwards from them.
    ss[ix++].any_i32 = 4 * groups + 5;
    ss[ix++].any_i32 = SAVEt_REGCONTEXT;
    ZV_savestack_ix = ix;
    return before;
}

// Undoes S_regcppush, reading the entries in reverse order. The capture entry must be on top of
// the save stack, so callers unwind to the recorded height first. RS.reglastparen must already
// point into the pattern the captures belong to, because the old values are written through it.
char *S_regcppop(const REGEXP *rx) {
    ANY *ss = ZV_savestack;
    I32 ix = ZV_savestack_ix;
    ix--; // the type code
    I32 count = ss[--ix].any_i32;
    char *input = (char *)ss[--ix].any_ptr;
    *RS.reglastcloseparen = (U32)ss[--ix].any_i32;
    *RS.reglastparen = (U32)ss[--ix].any_i32;
    RS.paren_size = ss[--ix].any_i32;
    RS.regoffs = (regexp_paren_pair *)ss[--ix].any_ptr;
    for (count -= 5; count > 0; count -= 4) {
        const I32 p = ss[--ix].any_i32;
        RS.start_tmp[p] = (char *)ss[--ix].any_ptr;
        RS.regoffs[p].start = (SSize_t)ss[--ix].any_iv;
        const SSize_t end = (SSize_t)ss[--ix].any_iv;
        // Groups above the last matched one do not get their end back. The loop at the end of the
        // function marks them unset.
        if (p <= (I32)*RS.reglastparen)
            RS.regoffs[p].end = end;
        RE_TRACE(RE_DEBUG_EXTRA_BUFFERS,
                 re_printf("     restoring \\%lu to %ld(%ld)..%ld%s\n", (unsigned long)p,
                           (long)RS.regoffs[p].start,
                           RS.start_tmp[p] ? (long)(RS.start_tmp[p] - RS.bostr) : -1L,
                           (long)RS.regoffs[p].end, p > (I32)*RS.reglastparen ? "(no)" : ""));
    }
    ZV_savestack_ix = ix;
    RE_TRACE(RE_DEBUG_EXTRA_BUFFERS, if (*RS.reglastparen + 1 <= RX_NPARENS(rx)) re_printf(
                                         "     restoring \\%ld..\\%ld to undef\n",
                                         (long)(*RS.reglastparen + 1), (long)RX_NPARENS(rx)));
    // Groups that matched after the capture state was saved may still hold offsets. An end of -1
    // makes them unset; the start is cleared as well for groups beyond the restored paren_size,
    // which the saved entries did not cover.
    for (U32 i = *RS.reglastparen + 1; i <= RX_NPARENS(rx); i++) {
        if ((I32)i > RS.paren_size)
            RS.regoffs[i].start = -1;
        RS.regoffs[i].end = -1;
    }
    return input;
}

// The test lets callers pass a height that has already been reached, so that it can be called
// again after the entries are gone.
void S_unwind_to(I32 ix) {
    if (ZV_savestack_ix > ix)
        Zorv_leave_scope(ix);
}

// The first group of a name's list that has matched, or 0.
I32 S_reg_check_named_buff_matched(const REGEXP *rx, const regnode *scan) {
    // The pattern's data holds, for a name, an SV whose string buffer is an array of group numbers
    // and whose integer value is their count. The first number whose group has an end wins.
    reg_data *d = REG_PROGRAM((REGEXP *)rx)->data;
    SV *dat = (SV *)d->data[NODE_ARG(scan)];
    const I32 *nums = (const I32 *)SvPVX(dat);
    const I32 count = (I32)SvIVX(dat);
    for (I32 i = 0; i < count; i++) {
        if ((I32)*RS.reglastparen >= nums[i] && RS.regoffs[nums[i]].end != -1)
            return nums[i];
    }
    return 0;
}

// A CLOSE that ends the group a recursion is in (target) is not skipped.
bool S_skippable(const regnode *n, U32 target) {
    // These nodes either match without consuming, or need their body at least once, so the text
    // behind or inside them must still come first. A CURLY with a minimum of 0 is left out because
    // its body may be skipped. The CLOSE of the recursion's group stops the search: after it the
    // match goes on behind the recursion, not at the following node.
    const U8 t = n->type;
    return t == OPEN || (t == CLOSE && !(target && NODE_ARG(n) == target)) || t == PLUS || t == IFMATCH || t == SUSPEND || t == EVAL ||
           t == MINMOD || t == KEEPS || ZV_regkind[t] == VERB ||
           (ZV_regkind[t] == CURLY && CURLY_MIN(n) > 0);
}

// The text node a continuation starts with, past the nodes that consume nothing
// before it, or null.
const regnode *S_first_text(const regnode *n, U32 target) {
    // Used by the quantifiers to learn which character must follow, so they can skip places where
    // the continuation cannot start. A wrong answer would lose matches, so null is returned as
    // soon as a node is not known to lead to text. A back-reference gives null since its text is
    // known only during the match.
    if (ZV_regkind[n->type] == EXACT)
        return n;
    if (ZV_regkind[n->type] == REF)
        return nullptr;
    while (n && S_skippable(n, target)) {
        const U8 t = n->type;
        if (t == SUSPEND || ZV_regkind[t] == CURLY)
            n = n + 2;
        else if (t == PLUS)
            n = n + 1;
        else if (t == IFMATCH)
            n = n->flags == 0 ? n + 2 : n + NODE_ARG(n);
        else
            n = n->next_off ? n + n->next_off : nullptr;
    }
    return n && ZV_regkind[n->type] == EXACT ? n : nullptr;
}

UV S_decode(const char *p, const char *e, STRLEN *lenp, U32 flags) {
    // The length handed back is at least 1, also at the end of the subject, where the character is
    // 0. Loops that advance by it are therefore sure to end.
    STRLEN avail = (STRLEN)(e - p);
    if (avail > UTF8_MAXBYTES)
        avail = UTF8_MAXBYTES;
    STRLEN len = 0;
    const UV c = avail ? Zorv_utf8n_to_uvuni((const U8 *)p, avail, &len, flags) : 0;
    if (len == 0 || len == (STRLEN)-1)
        len = 1; // a malformed sequence is stepped over a byte at a time
    *lenp = len;
    return c;
}

// The previous character is a word character, for \b.
bool S_word_before(const char *locinput, bool utf8, bool locale, U32 decode_flags) {
    // The start of the subject counts as a non-word character, so \b matches there before a word
    // character.
    if (locinput == RS.bostr)
        return false;
    if (!utf8) {
        const U8 c = (U8)locinput[-1];
        return locale ? S_is_word_lc_at(&c, false) : is_word(c);
    }
    char *p = S_reghop3((char *)locinput, -1, RS.bostr);
    STRLEN len;
    const UV c = S_decode(p, locinput, &len, decode_flags);
    if (locale)
        return c < 256 ? S_is_word_lc_at((const U8 *)p, true) : Zorv_is_uni_alnum_lc(c);
    return Zorv_is_uni_alnum(c);
}

// A quantified single-character group captures its last repetition.
void S_curly_capture(I32 paren, I32 count, char *locinput, bool utf8) {
    // A paren of 0 means that the quantifier captures nothing. With repetitions the group becomes
    // the one character before locinput; with none it is unset through its end alone, and the
    // start keeps its old value.
    if (!paren)
        return;
    if (count) {
        char *prev = utf8 ? S_reghop3(locinput, -1, RS.bostr) : locinput - 1;
        RS.regoffs[paren].start = prev - RS.bostr;
        RS.regoffs[paren].end = locinput - RS.bostr;
        *RS.reglastcloseparen = (U32)paren;
    } else {
        RS.regoffs[paren].end = -1;
    }
}

// A general loop whose body is one capture group and that ran no iteration
// leaves the group unset, as the loops the optimiser makes of such bodies do:
// a value from an earlier pass of an enclosing loop does not stay.
void S_loop_group_unset(const regnode *body, const regnode *whilem) {
    // Applies only if the body is exactly one group: the chain of nodes from OPEN must reach the
    // WHILEM, and the node before that must be the CLOSE of the same number. In /(?:(ab|c)*d)+/ on
    // "abdd" the second outer pass runs the inner loop zero times, so $1 ends up unset and not
    // "ab".
    if (body->type != OPEN)
        return;
    const regnode *last = body;
    const regnode *p;
    while ((p = Zorv_regnext(const_cast<regnode *>(last))) && p != whilem)
        last = p;
    if (p != whilem || last->type != CLOSE || NODE_ARG(last) != NODE_ARG(body))
        return;
    const U32 n = NODE_ARG(body);
    // Both limits are raised so that the group counts as handled: paren_size makes S_regcppush
    // save it, and lastparen makes the unset end the value in force.
    if ((I32)n > RS.paren_size)
        RS.paren_size = (I32)n;
    if (n > *RS.reglastparen)
        *RS.reglastparen = n;
    RS.regoffs[n].end = -1;
}

bool S_word_here(const char *locinput, bool utf8, bool locale) {
    if (locinput >= RS.regeol)
        return false;
    return locale ? S_is_word_lc_at((const U8 *)locinput, utf8)
                  : S_is_word_at((const U8 *)locinput, utf8);
}

// ---- code blocks ----

// A code block may start matches of its own, which work in the same match
// state: the state of the interrupted match comes back when the block returns,
// or when a die unwinds past it. The matches inside get scratch arrays and a
// pattern op of their own. The block may even run the same pattern again (a
// sub whose match calls the sub): that match gets a copy of the capture array
// to fill and replace, and the results of the interrupted one come back.
constexpr U32 KEPT_FLAGS = RXf_COPY_DONE | RXf_MATCH_UTF8 | RXf_TAINTED_SEEN;

// What has to come back after a code block: a full copy of the match state, and the result fields
// of the outermost pattern. It lives on the heap with a destructor on the save stack, which frees
// it both after a normal return and after a die.
struct code_block_guard {
    reg_state saved;
    PAD *comppad;
    SV **curpad;
    REGEXP *top;
    regexp_paren_pair *offs;
    char *subbeg;
    SSize_t sublen;
    U32 lastparen;
    U32 lastcloseparen;
    U32 extflags;
    bool restored;
};

// The scratch arrays are compared with the saved pointers before RS is overwritten: one that
// differs was allocated by a match inside the block, and this is the last moment it can be reached
// and freed.
void S_put_back_match_state(code_block_guard *g) {
    if (RS.start_tmp != g->saved.start_tmp)
        Zorv_safesysfree(RS.start_tmp);
    if (RS.poscache != g->saved.poscache)
        Zorv_safesysfree(RS.poscache);
    if (RS.eval_curpm != g->saved.eval_curpm)
        Zorv_safesysfree(RS.eval_curpm);
    RS = g->saved;
    regexp *const r = ReANY(g->top);
    // Frees the copy of the capture array made for the block, or what an inner match put in its
    // place, and brings the original array back.
    Zorv_safesysfree(r->offs);
    r->offs = g->offs;
    if ((r->extflags & RXf_COPY_DONE) && r->subbeg != g->subbeg)
        Zorv_safesysfree(r->subbeg);
    r->subbeg = g->subbeg;
    r->sublen = g->sublen;
    r->lastparen = g->lastparen;
    r->lastcloseparen = g->lastcloseparen;
    // Only the flags that describe a match result are taken from the saved set; the rest of
    // extflags stays as it is now.
    r->extflags = (r->extflags & ~KEPT_FLAGS) | (g->extflags & KEPT_FLAGS);
    g->restored = true;
}

// A die leaves the block: the pad it ran with is not the one to go on with.
void S_code_block_unwound(void *p) {
    code_block_guard *g = (code_block_guard *)p;
    // After a normal return the state is already back and only the record is left to free.
    // Restoring a second time would free arrays that are in use again.
    if (!g->restored) {
        S_put_back_match_state(g);
        ZV_comppad = g->comppad;
        ZV_curpad = g->curpad;
    }
    Zorv_safesysfree(g);
}

// Runs code block n of rx with the match so far visible; the value it leaves.
// top is the pattern the match was called with.
SV *S_run_code_block(REGEXP *top, REGEXP *rx, U32 n, const char *locinput, SV *success_name) {
    void **const slots = REG_PROGRAM(rx)->data->data;
    OP *const old_op = ZV_op;
    COP *const old_cop = ZV_curcop;
    PAD *const old_comppad = ZV_comppad;
    SV **const old_curpad = ZV_curpad;
    PMOP *const old_curpm = ZV_curpm;
    // The stack may move while the block runs: keep its depth, not a pointer.
    const SSize_t old_sp = ZV_stack_sp - ZV_stack_base;

    // The match so far is visible to the block.
    const SSize_t here = locinput - RS.bostr;
    // Makes pos() inside the block report the current position.
    if (RS.pos_magic)
        RS.pos_magic->mg_len = (I32)here;
    RS.regoffs[0].end = here;

    code_block_guard *g = (code_block_guard *)Zorv_safesysmalloc(sizeof(code_block_guard));
    g->saved = RS;
    g->comppad = old_comppad;
    g->curpad = old_curpad;
    regexp *const r = ReANY(top);
    g->top = top;
    g->offs = r->offs;
    g->subbeg = r->subbeg;
    g->sublen = r->sublen;
    g->lastparen = r->lastparen;
    g->lastcloseparen = r->lastcloseparen;
    g->extflags = r->extflags;
    const size_t pairs = (size_t)r->group_count + 1;
    // The block works on a copy, because a match of the same pattern inside it fills r->offs. The
    // saved state still points to the original array, which stays as it was.
    r->offs = (regexp_paren_pair *)Zorv_safesysmalloc(ZorvMulSize_(pairs, sizeof(regexp_paren_pair)));
    memcpy(r->offs, g->offs, pairs * sizeof(regexp_paren_pair));
    g->restored = false;
    Zorv_save_destructor_x(S_code_block_unwound, g);
    // With null pointers, matches inside the block allocate scratch arrays of their own. If they
    // kept these, they could resize or overwrite arrays the interrupted match still uses.
    RS.start_tmp = nullptr;
    RS.start_tmp_size = 0;
    RS.poscache = nullptr;
    RS.poscache_size = 0;
    RS.eval_curpm = nullptr;

    // An eval inside the block must not jump across the matcher.
    JMPENV *const env = ZV_top_env;
    const bool old_catch = env->je_mustcatch;
    env->je_mustcatch = true;

    ZV_op = (OP *)slots[n];
    PAD *const pad = (PAD *)slots[n + 2];
    // The pad sits two slots after the code. If that slot holds no array, the block runs without a
    // pad.
    if (pad && SvTYPE((SV *)pad) == SVt_PVAV) {
        ZV_comppad = pad;
        ZV_curpad = AvARRAY(pad);
    } else {
        ZV_comppad = nullptr;
        ZV_curpad = nullptr;
    }
    if (success_name)
        Zorv_sv_setsv_flags(Zorv_get_sv("REGMARK", GV_ADD), success_name, SVopt_STANDARD_ASSIGN);

    ZV_runops();

    SV *ret = &ZV_sv_undef;
    // If the stack stands where it was, the block left no value and the result is undef. Depths
    // are compared, not pointers, as the stack may have been reallocated meanwhile.
    if (ZV_stack_sp - ZV_stack_base != old_sp)
        ret = *ZV_stack_sp;
    ZV_stack_sp = ZV_stack_base + old_sp;
    ZV_op = old_op;
    ZV_comppad = old_comppad;
    ZV_curpad = old_curpad;
    ZV_curcop = old_cop;
    ZV_curpm = old_curpm;
    env->je_mustcatch = old_catch;
    S_put_back_match_state(g);
    return ret;
}

// The pattern a postponed block's value stands for, owning one reference: a
// lightweight copy of a compiled pattern it holds, else the value compiled (and
// kept on the value, when it lasts, for the next time).
REGEXP *S_postponed_pattern(SV *ret) {
    REGEXP *found = nullptr;
    if (SvROK(ret)) {
        SV *const target = SvRV(ret);
        if (SvTYPE(target) == SVt_REGEXP) {
            found = (REGEXP *)target;
        } else if (SvSMAGICAL(target)) {
            if (MAGIC *mg = Zorv_mg_find(target, ZORV_MAGIC_qr))
                found = (REGEXP *)mg->mg_obj;
        }
    } else if (SvTYPE(ret) == SVt_REGEXP) {
        found = (REGEXP *)ret;
    } else if (SvSMAGICAL(ret)) {
        if (SvGMAGICAL(ret)) {
            // A value with get magic can read differently each time, so a pattern kept on it from
            // before is dropped and the value is compiled anew.
            Zorv_sv_unmagic(ret, ZORV_MAGIC_qr);
        } else if (MAGIC *mg = Zorv_mg_find(ret, ZORV_MAGIC_qr)) {
            found = (REGEXP *)mg->mg_obj;
        }
    }
    if (found)
        return Zorv_reg_temp_copy(nullptr, found);

    const I32 paren_size = RS.paren_size;
    SV *text = ret;
    if (SvUTF8(ret) && (CopHINTS(ZV_curcop) & HINT_BYTES)) {
        STRLEN len = 0;
        const char *p = Zorv_sv_2pv_flags(ret, &len, SVopt_GET_MAGIC);
        text = Zorv_newSVpvn_flags(p, len, SVs_TEMP);
    }
    REGEXP *re = Zorv_pregcomp(text, 0);
    RS.paren_size = paren_size;
    // The compiled pattern is kept only on a value that lasts and can take it: temporaries vanish,
    // read-only values cannot be changed, and a value with get magic may differ at the next
    // reading.
    if (re && !(SvFLAGS(ret) & (SVs_TEMP | SVs_PADTMP | SVf_READONLY | SVs_GMG)))
        Zorv_sv_magic(ret, (SV *)re, ZORV_MAGIC_qr, nullptr, 0);
    return re;
}

void S_grow_start_tmp(U32 group_count) {
    // Groups are indexed from 1 to group_count, so the array needs one entry more than there are
    // groups. Growing by half and 3 more leaves room for later patterns: 2 groups give 2 * 3 / 2 +
    // 3 = 6 entries.
    if (RS.start_tmp_size > group_count)
        return;
    const U32 size = group_count * 3 / 2 + 3;
    RS.start_tmp =
        (char **)Zorv_safesysrealloc(RS.start_tmp, ZorvMulSize_(size, sizeof(char *)));
    RS.start_tmp_size = size;
}

// The scope a trie opened for its list of accepted words ends (none when list is null).
void S_trie_close(trie_word *list) {
    if (!list)
        return;
    // Pairs with the scope and temporaries opened in the trie walk. It releases the buffer that
    // holds the list, so a chosen word must be copied out before the call.
    free_tmps_if_any();
    Zorv_pop_scope();
}

// One character before p, or null when that passes the start of the subject.
char *S_char_before(char *p) {
    // Used for cut points. The driver's loops step one character on after a failed try, so the cut
    // point has to lie one character before the place where the next try should begin.
    if (RS.subject_utf8)
        return S_reghopmaybe3(p, -1, RS.bostr);
    return p > RS.bostr ? p - 1 : nullptr;
}

} // namespace

// ---- the node interpreter ----

namespace {

// Runs a program from prog_start at RS.input_pos and returns 1 with the end of the match in
// RS.input_pos, or 0. One switch handles both nodes and returns to choice points. A node that has
// alternatives fills st, pushes it and goes on with a target node; "no" pops the newest record and
// resumes it at its fail state, and "yes" drops records down to the innermost yes state and
// resumes that. Success without a yes state ends the match.
I32 S_regmatch(reginfo *info, regnode *prog_start) {
    // The pattern being run: a postponed pattern or a recursion changes it, and
    // the eval records bring the outer one back.
    REGEXP *cur_rx = info->prog;
    const bool do_utf8 = RS.subject_utf8;
    bool utf8_pattern = (RS.state_flags & STATE_UTF8_PATTERN) != 0;
    const U32 decode_flags = Zorv_ckwarn(ZORV_WARN_UTF8) ? 0 : DECODE_LENIENT;
    char *const bostr = RS.bostr;
    char *const regeol = RS.regeol;
    char *const match_start = RS.input_pos;
    // Limit on nested recursions and code blocks that do not move forward: three times the number
    // of groups, but at least 1000. A pattern with 400 groups gets 1200.
    const I32 stuck_limit =
        3 * (I32)RX_NPARENS(cur_rx) > 1000 ? 3 * (I32)RX_NPARENS(cur_rx) : 1000;
    bool then_seen = (ReANY(cur_rx)->engine_flags & INTF_CUTGROUP_SEEN) != 0;
    // Only code blocks change $^R.
    SV *const outer_caret_r =
        (RX_EXTFLAGS(cur_rx) & RXf_EVAL_SEEN) && ZV_replgv ? GvSVn(ZV_replgv) : nullptr;

    regnode *scan = prog_start;
    regnode *next = nullptr;
    regnode *target = nullptr;
    char *locinput = match_start;
    U8 cur_byte;
    regmatch_state *st;
    // The innermost record that wants to hear of a success, such as an independent group or a loop
    // that has to restore its context. Records pushed after it are dropped when that success
    // comes.
    regmatch_state *yes_state = nullptr;
    regmatch_state *cur_curlyx = nullptr;
    // The record of the running recursion or postponed pattern, null in the outermost program. END
    // and the CLOSE of the target group consult it to decide whether the inner run is over.
    regmatch_state *cur_inner = nullptr;
    regmatch_state *cur_mark = nullptr;
    REGEXP *inner_rx = nullptr;
    I32 depth = 0;
    I32 state_num = 0;
    bool minmod_pending = false;
    I32 logical_mode = 0;
    bool cond_result = false;
    // Set to 1 when a verb forbids further alternatives. It is added to the resume state of a yes
    // record, which selects the fail state of that record, so it must hold 0 or 1 and nothing
    // else.
    I32 no_retry = 0;
    bool then_pending = false;
    SV *sought_mark = nullptr;
    SV *fail_name = nullptr;
    SV *success_name = nullptr;
    // The latest group opened. ACCEPT uses it to leave out groups whose OPEN has not been reached.
    I32 last_open_group = 0;
    I32 stuck_depth = 0;
    I32 result = 0;
    I32 n = 0, ln = 0;
    char *s = nullptr;
    STRLEN len = 0;

// The value 0 stands for the end of the subject but also for a NUL byte in it, so nodes that must
// tell them apart compare locinput with regeol as well.
#define NEXTCHR() (cur_byte = locinput < regeol ? (U8)*locinput : 0)
// The group whose CLOSE ends the running recursion, 0 for none.
#define INNER_TARGET() (cur_inner ? cur_inner->u.eval.target_group : 0u)
// RS.input_pos must be set before a push: the push stores the present locinput in the record and
// goes on from RS.input_pos.
#define PUSH_STATE_GOTO(state, node)                                                               \
    do {                                                                                           \
        st->resume_at = (state);                                                                   \
        target = (node);                                                                           \
        goto push_state;                                                                           \
    } while (0)
#define PUSH_YES_STATE_GOTO(state, node)                                                           \
    do {                                                                                           \
        st->resume_at = (state);                                                                   \
        target = (node);                                                                           \
        goto push_yes_state;                                                                       \
    } while (0)
#define sayYES goto yes
#define sayNO goto no
#define GOTO_NODE(node)                                                                            \
    do {                                                                                           \
        scan = (node);                                                                             \
        goto dispatch_scan;                                                                        \
    } while (0)

    NEXTCHR();
    // The first slab is allocated by the first match and stays when that match is over, as
    // S_clear_backtrack_stack frees only the slabs after it.
    if (!ZV_regmatch_slab) {
        regmatch_slab *first = (regmatch_slab *)Zorv_safesysmalloc(sizeof(regmatch_slab));
        first->prev = first->next = nullptr;
        ZV_regmatch_slab = first;
        ZV_regmatch_state = &first->states[0];
    }
    const I32 entry_save_ix = ZV_savestack_ix;
    const auto entry_slab = ZV_regmatch_slab;
    const auto entry_state = ZV_regmatch_state;
    // The save stack undoes its entries in reverse, so both pointers are back at the interrupted
    // match before the destructor frees the slabs beyond them. Swapping the order would make it
    // keep the wrong slab.
    Zorv_save_destructor_x(S_clear_backtrack_stack, nullptr);
    Zorv_save_vptr(&ZV_regmatch_slab);
    Zorv_save_vptr(&ZV_regmatch_state);
    const I32 frame_save_ix = ZV_savestack_ix;
    st = (regmatch_state *)ZV_regmatch_state;
    // A match started from a code block begins above the record of the interrupted match, whose
    // records stay untouched below it.
    if (st == &SLAB->states[SLAB_RECORDS - 1])
        st = S_push_slab();
    else
        st++;
    ZV_regmatch_state = st;
    if (!scan)
        Zorv_croak("corrupted regexp pointers");
    RE_TRACE_IF((re_debug_flags & RE_DEBUG_COMPILE_OPTIMISE) && (re_debug_flags & RE_DEBUG_EXECUTE_ANY),
                re_printf("regmatch start\n"));

dispatch_scan:
    if (!scan)
        Zorv_croak("corrupted regexp pointers");
    // An offset of 0 means that the node has no successor. Nodes with a long jump keep it in their
    // argument instead and work out their own next.
    next = scan->next_off ? scan + scan->next_off : nullptr;
    state_num = scan->type;
    RE_TRACE(RE_DEBUG_EXECUTE_ANY,
             re_trace_step(cur_rx, scan, Zorv_regnext(scan), locinput, depth));
dispatch:
    switch (state_num) {
    case BOL:
    case SBOL:
        if (locinput == bostr)
            break;
        sayNO;
    case MBOL:
        // Matches after a newline, but not at the very end of the subject: in "a\n" there is no
        // line start at offset 2. The comparison with regeol lets a NUL byte count as a character.
        if (locinput == bostr || ((cur_byte || locinput < regeol) && locinput[-1] == '\n'))
            break;
        sayNO;
    case EOS:
        if (locinput == regeol)
            break;
        sayNO;
    case EOL:
    case SEOL:
        // Passes at the end of the subject or in front of a newline; the length test that follows
        // accepts only a newline that is the last character.
        if ((cur_byte && cur_byte != '\n') || (!cur_byte && locinput < regeol))
            sayNO;
        if (regeol - locinput > 1)
            sayNO;
        break;
    case MEOL:
        if ((cur_byte && cur_byte != '\n') || (!cur_byte && locinput < regeol))
            sayNO;
        break;
    case GPOS:
        if (locinput == info->ganch)
            break;
        sayNO;
    case BOUNDL:
    case NBOUNDL:
        RS.state_flags |= STATE_TAINTED;
        /* FALLTHROUGH */
    case BOUND:
    case NBOUND: {
        const bool locale = state_num == BOUNDL || state_num == NBOUNDL;
        const bool before = S_word_before(locinput, do_utf8, locale, decode_flags);
        const bool here = S_word_here(locinput, do_utf8, locale);
        const bool is_bound = state_num == BOUND || state_num == BOUNDL;
        // With equal word status on both sides there is no boundary. BOUND fails when the two are
        // equal and NBOUND when they differ, which this single comparison covers.
        if ((before == here) == is_bound)
            sayNO;
        break;
    }
    case KEEPS:
        // The start of the match moves to this position at once, and the old one is kept to be put
        // back if the rest fails.
        st->u.keeps.saved_start = (I32)RS.regoffs[0].start;
        RS.input_pos = locinput;
        RS.regoffs[0].start = locinput - bostr;
        PUSH_STATE_GOTO(KEEPS_next, next);
    case KEEPS_next_fail:
        RS.regoffs[0].start = st->u.keeps.saved_start;
        sayNO;

    case EXACT: {
        s = STRING(scan);
        ln = scan->flags;
        // Pattern and subject are in different encodings, so characters are compared and not
        // bytes: the byte E9 on one side equals the two bytes C3 A9 on the other.
        if (do_utf8 != utf8_pattern) {
            char *l = locinput;
            const char *const e = s + ln;
            if (do_utf8) {
                while (s < e) {
                    if (l >= regeol)
                        sayNO;
                    const UV c = S_decode(l, regeol, &len, decode_flags);
                    if (c != (U8)*s)
                        sayNO;
                    l += len;
                    s++;
                }
            } else {
                while (s < e) {
                    if (l >= regeol)
                        sayNO;
                    const UV c = S_decode(s, e, &len, decode_flags);
                    if ((U8)*l != c)
                        sayNO;
                    l++;
                    s += len;
                }
            }
            locinput = l;
            NEXTCHR();
            break;
        }
        // The first byte is tested before anything else, as most attempts end there. At the end of
        // the subject cur_byte is 0 and could equal a NUL in the text, which the length test
        // catches.
        if ((U8)*s != cur_byte || regeol - locinput < ln)
            sayNO;
        if (ln > 1 && memcmp(s, locinput, (size_t)ln) != 0)
            sayNO;
        locinput += ln;
        NEXTCHR();
        break;
    }
    case EXACTFL:
        RS.state_flags |= STATE_TAINTED;
        /* FALLTHROUGH */
    case EXACTF: {
        s = STRING(scan);
        ln = scan->flags;
        if (do_utf8 || utf8_pattern) {
            char *e = regeol;
            if (Zorv_ibcmp_utf8(s, nullptr, (UV)ln, utf8_pattern, locinput, &e, 0, do_utf8)) {
                // A text starting "ss" also matches U+00DF.
                if (do_utf8 && ln >= 2 && (s[0] == 's' || s[0] == 'S') &&
                    (s[1] == 's' || s[1] == 'S') && regeol - locinput >= 2 &&
                    (U8)locinput[0] == 0xC3 && (U8)locinput[1] == 0x9F) {
                    locinput += 2;
                    NEXTCHR();
                    break;
                }
                sayNO;
            }
            locinput = e;
            NEXTCHR();
            break;
        }
        const U8 *const fold = state_num == EXACTF ? ZV_fold : (const U8 *)ZV_fold_locale;
        if ((U8)*s != cur_byte && (U8)*s != fold[cur_byte])
            sayNO;
        if (regeol - locinput < ln)
            sayNO;
        if (ln > 1 && zorv_ibcmp_by(s, locinput, ln, fold))
            sayNO;
        locinput += ln;
        NEXTCHR();
        break;
    }
    case REG_ANY:
        // At the end of the subject cur_byte is 0, so the newline test passes and the bounds test
        // shared with SANY decides.
        if (cur_byte == '\n')
            sayNO;
        /* FALLTHROUGH */
    case SANY:
        if (locinput >= regeol)
            sayNO;
        if (do_utf8) {
            locinput += ZV_utf8skip[cur_byte];
            if (locinput > regeol)
                sayNO;
        } else {
            locinput++;
        }
        NEXTCHR();
        break;
    case CANY:
        if (locinput >= regeol)
            sayNO;
        locinput++;
        NEXTCHR();
        break;
    case ANYOF:
        if (do_utf8) {
            // The available length goes in and the matched length comes out, which can span more
            // than one character. If it comes back as 0, one character is taken.
            STRLEN inlen = (STRLEN)(regeol - locinput);
            if (locinput < regeol &&
                S_reginclass(cur_rx, scan, (const U8 *)locinput, &inlen, true)) {
                locinput += inlen ? inlen : ZV_utf8skip[cur_byte];
                if (locinput > regeol)
                    locinput = regeol;
                NEXTCHR();
                break;
            }
        } else if (locinput < regeol &&
                   (scan->flags == 0 ? ANYOF_BIT(scan, cur_byte)
                                     : S_reginclass(cur_rx, scan, (const U8 *)locinput, nullptr,
                                                    false))) {
            locinput++;
            NEXTCHR();
            break;
        }
        // A folding class that contains U+00DF also accepts its folded form "ss" in either case;
        // setting bit 0x20 turns "S" into "s". Both bytes are consumed.
        if (ANYOF_BIT(scan, 0xDF) &&
            (scan->flags & (CLASSf_FOLD | CLASSf_UNICODE)) == (CLASSf_FOLD | CLASSf_UNICODE) &&
            regeol - locinput >= 2 && (locinput[0] | 0x20) == 's' && (locinput[1] | 0x20) == 's') {
            locinput += 2;
            NEXTCHR();
            break;
        }
        sayNO;
    case ALNUML:
    case SPACEL:
    case DIGITL:
    case NALNUML:
    case NSPACEL:
    case NDIGITL:
        RS.state_flags |= STATE_TAINTED;
        /* FALLTHROUGH */
    case ALNUM:
    case SPACE:
    case DIGIT:
    case NALNUM:
    case NSPACE:
    case NDIGIT: {
        if (locinput >= regeol)
            sayNO;
        const U8 kind = ZV_regkind[state_num];
        const bool negated = kind == NALNUM || kind == NSPACE || kind == NDIGIT;
        const bool locale = state_num == ALNUML || state_num == SPACEL || state_num == DIGITL ||
                            state_num == NALNUML || state_num == NSPACEL || state_num == NDIGITL;
        const U8 *p = (const U8 *)locinput;
        bool member;
        if (kind == ALNUM || kind == NALNUM)
            member = locale ? S_is_word_lc_at(p, do_utf8) : S_is_word_at(p, do_utf8);
        else if (kind == SPACE || kind == NSPACE)
            member = locale ? S_is_space_lc_at(p, do_utf8) : S_is_space_at(p, do_utf8);
        else
            member = locale ? S_is_digit_lc_at(p, do_utf8) : S_is_digit_at(p, do_utf8);
        // One test serves both kinds of node: a plain class fails when the character is no member,
        // a negated one when it is.
        if (member == negated)
            sayNO;
        locinput += do_utf8 ? ZV_utf8skip[cur_byte] : 1;
        if (locinput > regeol)
            locinput = regeol;
        NEXTCHR();
        break;
    }
    case VERTWS:
    case HORIZWS:
        len = state_num == VERTWS
                  ? S_vertws_len((const U8 *)locinput, (const U8 *)regeol, do_utf8)
                  : S_horizws_len((const U8 *)locinput, (const U8 *)regeol, do_utf8);
        if (!len)
            sayNO;
        locinput += len;
        NEXTCHR();
        break;
    case NVERTWS:
    case NHORIZWS:
        if (locinput >= regeol)
            sayNO;
        len = state_num == NVERTWS
                  ? S_vertws_len((const U8 *)locinput, (const U8 *)regeol, do_utf8)
                  : S_horizws_len((const U8 *)locinput, (const U8 *)regeol, do_utf8);
        // The helper returns the length of a matching space character, so for the negated node 0
        // is the wanted answer. The step forward is then one whole character.
        if (len)
            sayNO;
        locinput += do_utf8 ? ZV_utf8skip[cur_byte] : 1;
        if (locinput > regeol)
            locinput = regeol;
        NEXTCHR();
        break;
    case LNBREAK:
        len = S_lnbreak_len((const U8 *)locinput, (const U8 *)regeol, do_utf8);
        if (!len)
            sayNO;
        locinput += len;
        NEXTCHR();
        break;
    case CLUMP:
        if (locinput >= regeol)
            sayNO;
        s = S_clump_end(locinput, regeol, do_utf8);
        if (!s || s > regeol)
            sayNO;
        locinput = s;
        NEXTCHR();
        break;
    case FOLDCHAR: {
        UV here = 0;
        len = 0;
        if (do_utf8 && regeol - locinput >= 2) {
            const U8 a = (U8)locinput[0], b = (U8)locinput[1];
            // The three characters are recognised directly from their UTF-8 bytes: C3 9F is
            // U+00DF, CE 90 is U+0390 and CE B0 is U+03B0.
            here = a == 0xC3 && b == 0x9F ? 0xDF : a == 0xCE && b == 0x90 ? 0x390
                                               : a == 0xCE && b == 0xB0 ? 0x3B0
                                                                        : 0;
            len = 2;
        } else if (!do_utf8 && locinput < regeol && cur_byte == 0xDF) {
            here = 0xDF;
            len = 1;
        }
        if (here && here == NODE_ARG(scan)) {
            locinput += len;
            NEXTCHR();
            break;
        }
        // With both sides in bytes, U+00DF matches just itself, not "ss", so the comparison by
        // fold below is skipped.
        if (NODE_ARG(scan) == 0xDF && !do_utf8 && !utf8_pattern)
            sayNO;
        U8 foldbuf[UTF8_MAXBYTES_CASE + 1];
        STRLEN foldlen = 0;
        Zorv_to_uni_fold(NODE_ARG(scan), foldbuf, &foldlen);
        char *e = regeol;
        if (Zorv_ibcmp_utf8((const char *)foldbuf, nullptr, foldlen, true, locinput, &e, 0,
                            do_utf8))
            sayNO;
        locinput = e;
        NEXTCHR();
        break;
    }

    case OPEN:
        n = (I32)NODE_ARG(scan);
        // The start is only noted here; the group's visible offsets change at CLOSE. Until then a
        // back-reference to the group sees what it matched before.
        RS.start_tmp[n] = locinput;
        if (n > RS.paren_size)
            RS.paren_size = n;
        last_open_group = n;
        break;
    case CLOSE:
        n = (I32)NODE_ARG(scan);
        // Raising reglastparen makes the group count as matched for back-references and
        // conditions, and tells a failing choice point which groups it has to unset.
        RS.regoffs[n].start = RS.start_tmp[n] - bostr;
        RS.regoffs[n].end = locinput - bostr;
        if ((U32)n > *RS.reglastparen)
            *RS.reglastparen = (U32)n;
        *RS.reglastcloseparen = (U32)n;
        // The recursion was entered to run this one group, so its CLOSE ends the recursion and the
        // nodes behind it are not run.
        if (cur_inner && (U32)n == cur_inner->u.eval.target_group)
            goto inner_end;
        break;

    case NREFFL:
    case NREFF:
    case NREF:
        // A named reference is turned into a reference to the first group of that name that has
        // matched, then handled by the same code as the numbered ones.
        n = S_reg_check_named_buff_matched(cur_rx, scan);
        if (!n)
            sayNO;
        state_num = state_num == NREF ? REF : state_num == NREFF ? REFF : REFFL;
        goto do_ref;
    case REFFL:
    case REFF:
    case REF:
        n = (I32)NODE_ARG(scan);
    do_ref:
        if (state_num == REFFL)
            RS.state_flags |= STATE_TAINTED;
        // What matches from here depends on the captures, not just on the position, so remembered
        // failures of the position cache do not hold. Refilling the counter switches the cache
        // off; if it runs out again, the cache is cleared before use.
        RS.left_iter = RS.max_iter;
        // A quantified group that ends up matching zero times leaves its end
        // unset and its start as it was: that group is unset too.
        if ((I32)*RS.reglastparen < n || RS.regoffs[n].start == -1 || RS.regoffs[n].end == -1)
            sayNO;
        // A group that matched the empty string is matched by nothing, at any position.
        if (RS.regoffs[n].start == RS.regoffs[n].end)
            break;
        s = bostr + RS.regoffs[n].start;
        if (do_utf8 && state_num != REF) {
            // Under locale too the characters are compared by their lower-case forms.
            char *const e = bostr + RS.regoffs[n].end;
            char *l = locinput;
            while (s < e) {
                if (l >= regeol)
                    sayNO;
                U8 a[UTF8_MAXBYTES_CASE + 1], b[UTF8_MAXBYTES_CASE + 1];
                STRLEN alen = 0, blen = 0;
                Zorv_to_utf8_lower((const U8 *)s, a, &alen);
                Zorv_to_utf8_lower((const U8 *)l, b, &blen);
                // The lower-case forms are compared one character at a time, because the two sides
                // may take different numbers of bytes.
                if (alen != blen || memcmp(a, b, alen) != 0)
                    sayNO;
                s += ZV_utf8skip[(U8)*s];
                l += ZV_utf8skip[(U8)*l];
            }
            if (l > regeol)
                sayNO;
            locinput = l;
            NEXTCHR();
            break;
        }
        {
            const U8 *const fold = state_num == REFF ? ZV_fold : (const U8 *)ZV_fold_locale;
            if ((U8)*s != cur_byte && (state_num == REF || (U8)*s != fold[cur_byte]))
                sayNO;
            ln = (I32)(RS.regoffs[n].end - RS.regoffs[n].start);
            if (locinput + ln > regeol)
                sayNO;
            if (ln > 1 && (state_num == REF    ? memcmp(s, locinput, (size_t)ln) != 0
                           : state_num == REFF ? Zorv_ibcmp(s, locinput, ln) != 0
                                               : Zorv_ibcmp_locale(s, locinput, ln) != 0))
                sayNO;
            locinput += ln;
            NEXTCHR();
        }
        break;

    case NOTHING:
    case TAIL:
    case BACK:
        break;
    case SUCCEED:
        RE_TRACE(RE_DEBUG_EXECUTE_ANY, re_printf("%*s  %ssubpattern success...%s\n", (int)(32 + depth * 2), "",
                                                 ZV_colors[4], ZV_colors[5]));
        // The end position travels through RS.input_pos to the yes record that started this
        // sub-pattern.
        RS.input_pos = locinput;
        sayYES;
    case ACCEPT:
        // Close the groups the verb stands in, as their CLOSE nodes would.
        if (NODE_ARG(scan)) {
            // Follows the chain of nodes from the verb on. Groups numbered above the latest one
            // opened are passed over, and the walk ends at the outermost group the verb stands in,
            // or at the group a recursion was entered for.
            for (regnode *c = scan; c && c->type != END; c = Zorv_regnext(c)) {
                if (c->type != CLOSE)
                    continue;
                const I32 m = (I32)NODE_ARG(c);
                if (m > last_open_group)
                    continue;
                RS.regoffs[m].start = RS.start_tmp[m] - bostr;
                RS.regoffs[m].end = locinput - bostr;
                if ((U32)m > *RS.reglastparen)
                    *RS.reglastparen = (U32)m;
                *RS.reglastcloseparen = (U32)m;
                if ((U32)m == NODE_ARG(scan) ||
                    (cur_inner && (U32)m == cur_inner->u.eval.target_group))
                    break;
            }
        }
        /* FALLTHROUGH */
    case END:
        if (cur_inner)
            goto inner_end;
        // A match that ends before the required position is treated as a failure, so that the
        // matcher goes back and looks for one that ends later.
        if (locinput < info->minend_pos) {
            RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                     re_printf("%sMatch possible, but length=%ld is smaller than requested=%ld, "
                               "failing!%s\n",
                               ZV_colors[4], (long)(locinput - RS.reg_starttry),
                               (long)(info->minend_pos - RS.reg_starttry), ZV_colors[5]));
            sayNO;
        }
        RS.input_pos = locinput;
        sayYES;
    case OPFAIL:
        sayNO;

    // ---- alternation ----
    case BRANCHJ:
        // BRANCHJ is the form for long distances: the offset to the next alternative is in the
        // argument, and the body starts two units on instead of one.
        next = NODE_ARG(scan) ? scan + NODE_ARG(scan) : nullptr;
        st->u.branch.lastparen = *RS.reglastparen;
        st->u.branch.next_alt = next;
        st->u.branch.save_ix = ZV_savestack_ix;
        RS.input_pos = locinput;
        // (*THEN) needs the alternation back when it fails.
        if (then_seen)
            PUSH_YES_STATE_GOTO(BRANCH_next, scan + 2);
        PUSH_STATE_GOTO(BRANCH_next, scan + 2);
    case BRANCH:
        st->u.branch.lastparen = *RS.reglastparen;
        st->u.branch.next_alt = next;
        st->u.branch.save_ix = ZV_savestack_ix;
        RS.input_pos = locinput;
        if (then_seen)
            PUSH_YES_STATE_GOTO(BRANCH_next, scan + 1);
        PUSH_STATE_GOTO(BRANCH_next, scan + 1);
    // Reached only when the record was pushed as a yes state for (*THEN). There is nothing to do
    // here, so the success is passed on outwards.
    case BRANCH_next:
        sayYES;
    case BRANCH_next_fail:
        S_unwind_to(st->u.branch.save_ix);
        // Groups closed inside the failed alternative are unset, so that the next one does not see
        // them.
        for (U32 p = *RS.reglastparen; p > st->u.branch.lastparen; p--)
            RS.regoffs[p].end = -1;
        *RS.reglastparen = st->u.branch.lastparen;
        if (no_retry) {
            // (*THEN) moves on to the next alternative; the other verbs leave
            // none to try.
            if (!then_pending)
                sayNO;
            then_pending = false;
            no_retry = 0;
        }
        // The record was popped and is reused for the next alternative. After the last one,
        // next_alt is no BRANCH and the alternation as a whole fails.
        scan = st->u.branch.next_alt;
        if (scan && (scan->type == BRANCH || scan->type == BRANCHJ))
            goto dispatch_scan;
        RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                 re_printf("%*s  %sBRANCH failed...%s\n", (int)(32 + depth * 2), "", ZV_colors[4],
                           ZV_colors[5]));
        sayNO;

    // ---- look-around and independent groups ----
    case IFMATCH:
    case UNLESSM:
        st->u.ifmatch.want_match = state_num == IFMATCH;
        if (scan->flags) {
            // For a look-behind, flags is the distance in characters. Too little text before this
            // point means the body cannot match: the positive form fails, the negative form
            // succeeds, and a condition takes that as its value.
            s = do_utf8 ? S_reghopmaybe3(locinput, -(I32)scan->flags, bostr)
                        : (locinput - bostr < scan->flags ? nullptr : locinput - scan->flags);
            if (!s) {
                if (logical_mode) {
                    logical_mode = 0;
                    cond_result = !st->u.ifmatch.want_match;
                } else if (st->u.ifmatch.want_match) {
                    sayNO;
                }
                GOTO_NODE(NODE_ARG(scan) ? scan + NODE_ARG(scan) : nullptr);
            }
            RS.input_pos = s;
        } else {
            RS.input_pos = locinput;
        }
        goto do_ifmatch;
    case SUSPEND:
        st->u.ifmatch.want_match = 1;
        RS.input_pos = locinput;
    do_ifmatch:
        st->u.ifmatch.node = scan;
        st->u.ifmatch.as_condition = logical_mode;
        // Saved because a verb inside a look-around may set the cut point, and that must not
        // influence the search outside it.
        st->u.ifmatch.cutpoint = info->cutpoint;
        st->u.ifmatch.save_ix = ZV_savestack_ix;
        st->u.ifmatch.lastparen = *RS.reglastparen;
        logical_mode = 0;
        // Pushed as a yes state: when the body succeeds, the records of the body are dropped with
        // it. That is what makes the group independent, since no alternative inside it can be
        // tried later.
        PUSH_YES_STATE_GOTO(IFMATCH_A, scan + 2);
    case IFMATCH_A_fail:
        if (no_retry) {
            // A verb inside an independent group cuts the whole try; inside a
            // look-around it only fails the look-around, whose body leaves
            // nothing behind: the records it skipped never ran their undo.
            if (st->u.ifmatch.node->type == SUSPEND)
                sayNO;
            no_retry = 0;
            then_pending = false;
            sought_mark = nullptr;
            info->cutpoint = st->u.ifmatch.cutpoint;
            S_unwind_to(st->u.ifmatch.save_ix);
            for (U32 p = *RS.reglastparen; p > st->u.ifmatch.lastparen; p--)
                RS.regoffs[p].end = -1;
            *RS.reglastparen = st->u.ifmatch.lastparen;
        }
        // Turning the wish around lets a failed body share the code for a successful one: a
        // positive look-around now has 0 and fails there, a negative one has 1 and goes on.
        st->u.ifmatch.want_match = !st->u.ifmatch.want_match;
        /* FALLTHROUGH */
    case IFMATCH_A:
        if (st->u.ifmatch.as_condition)
            cond_result = st->u.ifmatch.want_match;
        else if (!st->u.ifmatch.want_match)
            sayNO;
        // An independent group has consumed its text, so the match continues where the body ended.
        // A look-around goes on from where it began.
        if (st->u.ifmatch.node->type == SUSPEND)
            locinput = RS.input_pos;
        else
            locinput = RS.input_pos = st->locinput;
        NEXTCHR();
        scan = st->u.ifmatch.node;
        GOTO_NODE(NODE_ARG(scan) ? scan + NODE_ARG(scan) : nullptr);

    // ---- conditions ----
    case LOGICAL:
        // Tells the following node how to deliver its result. For a look-around any value means
        // setting cond_result; for a code block 1 means a condition and a higher value a postponed
        // pattern.
        logical_mode = scan->flags;
        break;
    case GROUPP:
        n = (I32)NODE_ARG(scan);
        cond_result = (I32)*RS.reglastparen >= n && RS.regoffs[n].end != -1;
        break;
    case NGROUPP:
        cond_result = S_reg_check_named_buff_matched(cur_rx, scan) != 0;
        break;
    case INSUBP:
        n = (I32)NODE_ARG(scan);
        // Argument 0 asks whether any inner run is active, another value whether it is the
        // recursion into that group.
        cond_result = cur_inner && (n == 0 || cur_inner->u.eval.target_group == (U32)n);
        break;
    case DEFINEP:
        cond_result = false;
        break;
    case IFTHEN:
        // The outcome can depend on groups and code, not only on the position, so the position
        // cache is switched off as for back-references.
        RS.left_iter = RS.max_iter;
        if (cond_result)
            GOTO_NODE(scan + 2);
        // The argument leads to what follows the "yes" part. If that is another IFTHEN it holds
        // the "no" part, whose body starts two units in.
        next = NODE_ARG(scan) ? scan + NODE_ARG(scan) : nullptr;
        if (next && next->type == IFTHEN)
            next = next + 2;
        GOTO_NODE(next);
    case LONGJMP:
        GOTO_NODE(NODE_ARG(scan) ? scan + NODE_ARG(scan) : nullptr);

    // ---- single-character quantifiers ----
    case MINMOD:
        // Applies to the quantifier that follows, which clears the flag when it has read it.
        minmod_pending = true;
        break;
    case STAR:
    case PLUS:
    case CURLY:
    case CURLYN: {
        // Since each repetition is one character, a single record can stand for all of them:
        // giving one back or taking one more only moves the position and the count. The node fixes
        // the limits, finds the character that must follow, then goes to one of three loops:
        // minimal with a known next character, minimal without, or maximal.
        regmatch_state *const rec = st;
        rec->u.curly.paren = 0;
        if (state_num == STAR || state_num == PLUS) {
            rec->u.curly.min = state_num == PLUS;
            rec->u.curly.max = QUANT_INF;
            rec->u.curly.body = scan + 1;
        } else {
            rec->u.curly.min = CURLY_MIN(scan);
            rec->u.curly.max = CURLY_MAX(scan);
            rec->u.curly.body = scan + 2;
            if (state_num == CURLYN) {
                rec->u.curly.paren = scan->flags;
                if (rec->u.curly.paren > RS.paren_size)
                    RS.paren_size = rec->u.curly.paren;
                // The group counts as handled even when there are no repetitions, so that its
                // unset state is what later nodes see.
                if ((U32)rec->u.curly.paren > *RS.reglastparen)
                    *RS.reglastparen = (U32)rec->u.curly.paren;
                rec->u.curly.body = Zorv_regnext(scan + 2);
                // The recursion into this group takes one repetition.
                if (cur_inner && (U32)rec->u.curly.paren == INNER_TARGET())
                    rec->u.curly.min = rec->u.curly.max = 1;
            }
        }
        // A range such as {3,1} can match nothing, so the node fails at once.
        if (rec->u.curly.min > rec->u.curly.max)
            sayNO;
        rec->u.curly.first_char = rec->u.curly.first_char_alt = NEXTCHAR_NONE;
        if (next) {
            if (const regnode *text = S_first_text(next, INNER_TARGET())) {
                const U8 *t = (const U8 *)STRING(text);
                if (!utf8_pattern) {
                    rec->u.curly.first_char = rec->u.curly.first_char_alt = *t;
                    if (text->type == EXACTF)
                        rec->u.curly.first_char_alt = ZV_fold[*t];
                    else if (text->type == EXACTFL)
                        rec->u.curly.first_char_alt = ZV_fold_locale[*t];
                } else if (text->type == EXACTF) {
                    U8 buf[UTF8_MAXBYTES_CASE + 1];
                    STRLEN blen = 0;
                    // A UTF-8 pattern under folding accepts the lower- and upper-case form of the
                    // next character. Both are decoded to code points, because the subject is
                    // compared by character.
                    Zorv_to_utf8_lower(t, buf, &blen);
                    rec->u.curly.first_char =
                        (I32)S_decode((const char *)buf, (const char *)buf + blen, &len,
                                      decode_flags);
                    Zorv_to_utf8_upper(t, buf, &blen);
                    rec->u.curly.first_char_alt =
                        (I32)S_decode((const char *)buf, (const char *)buf + blen, &len,
                                      decode_flags);
                } else {
                    rec->u.curly.first_char = rec->u.curly.first_char_alt = (I32)S_decode(
                        (const char *)t, (const char *)t + text->flags, &len, decode_flags);
                }
            }
        }
        rec->u.curly.cont = next;
        RS.input_pos = locinput;
        if (minmod_pending) {
            minmod_pending = false;
            // S_regrepeat starts at RS.input_pos and leaves it behind the last repetition, so the
            // position has to be stored there before the call and read back after it.
            if (rec->u.curly.min > 0 &&
                S_regrepeat(cur_rx, rec->u.curly.body, rec->u.curly.min) < rec->u.curly.min)
                sayNO;
            rec->u.curly.count = rec->u.curly.min;
            locinput = RS.input_pos;
            NEXTCHR();
            rec->u.curly.save_ix = ZV_savestack_ix;
            if (rec->u.curly.first_char == NEXTCHAR_NONE)
                goto curly_try_min;
            rec->u.curly.scan_from = locinput;
            if (rec->u.curly.max == QUANT_INF) {
                // The last place where a known next character can stand is the last character of
                // the subject, for UTF-8 its lead byte. With a finite maximum it is at most max -
                // min characters further on: for /a{2,5}?b/ that is 3 after the two required ones.
                char *e = regeol - 1;
                if (do_utf8)
                    while (e > locinput && ((U8)*e & 0xC0) == 0x80)
                        e--;
                rec->u.curly.last_start = e;
            } else if (do_utf8) {
                char *e = locinput;
                for (I32 m = rec->u.curly.max - rec->u.curly.min; m > 0 && e < regeol; m--) {
                    char *ne = e + ZV_utf8skip[(U8)*e];
                    if (ne > regeol)
                        break;
                    e = ne;
                }
                rec->u.curly.last_start = e;
            } else {
                const I64 room = (I64)rec->u.curly.max - rec->u.curly.min;
                rec->u.curly.last_start =
                    room < regeol - locinput ? locinput + room : regeol - 1;
            }
            goto curly_scan_known;
        }
        // Takes as many as possible first. Characters are then given back one by one until the
        // rest matches or the minimum is reached.
        rec->u.curly.count = S_regrepeat(cur_rx, rec->u.curly.body, rec->u.curly.max);
        RE_TRACE(RE_DEBUG_EXECUTE_ANY, {
            SV *const prop = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
            re_regprop(cur_rx, prop, rec->u.curly.body);
            re_printf("%*s  %s can match %ld times out of %ld...\n", (int)(32 + depth * 2), "",
                      SvPVX(prop), (long)rec->u.curly.count, (long)rec->u.curly.max);
        });
        locinput = RS.input_pos;
        NEXTCHR();
        if (rec->u.curly.count < rec->u.curly.min)
            sayNO;
        if (rec->u.curly.count > rec->u.curly.min && next && ZV_regkind[next->type] == EOL &&
            next->type != MEOL) {
            // Before an end-of-string anchor, giving characters back cannot help, so the minimum
            // is raised to what was taken. One may be returned if the last character is a newline,
            // as the anchor also matches in front of it. MEOL is left out since it can match at
            // earlier newlines.
            rec->u.curly.min = rec->u.curly.count;
            if (locinput > bostr && locinput[-1] == '\n' && next->type != EOS)
                rec->u.curly.min--;
        }
        rec->u.curly.save_ix = ZV_savestack_ix;
        goto curly_try_max;
    }
    curly_scan_known:
        // Minimal with a test: jump to the next place the continuation can start.
        {
            regmatch_state *const rec = st;
            I32 moved = 0;
            if (do_utf8) {
                // After a failed try locinput already stands one character past scan_from, so the
                // count starts at 1 for that step. The byte branch gets the same number from the
                // difference of the pointers.
                moved = rec->u.curly.scan_from == locinput ? 0 : 1;
                while (locinput <= rec->u.curly.last_start) {
                    const I32 c = (I32)S_decode(locinput, regeol, &len, decode_flags);
                    if (c == rec->u.curly.first_char || c == rec->u.curly.first_char_alt)
                        break;
                    locinput += len;
                    moved++;
                }
            } else {
                while (locinput <= rec->u.curly.last_start && (U8)*locinput != rec->u.curly.first_char &&
                       (U8)*locinput != rec->u.curly.first_char_alt)
                    locinput++;
                moved = (I32)(locinput - rec->u.curly.scan_from);
            }
            if (locinput > rec->u.curly.last_start)
                sayNO;
            if (moved > 0) {
                rec->u.curly.count += moved;
                RS.input_pos = rec->u.curly.scan_from;
                // The search looked only for the next character, so the text skipped on the way
                // still has to be matched by the repeated node. In "aaab" with /a+?b/ the scan
                // goes from offset 1 to the "b" at 3, and two more repetitions are checked.
                if (S_regrepeat(cur_rx, rec->u.curly.body, moved) != moved)
                    sayNO;
            }
            RS.input_pos = locinput;
            NEXTCHR();
            S_curly_capture(rec->u.curly.paren, rec->u.curly.count, locinput, do_utf8);
            if (cur_inner && rec->u.curly.paren && (U32)rec->u.curly.paren == INNER_TARGET())
                goto inner_end;
            PUSH_STATE_GOTO(CURLY_B_min_known, rec->u.curly.cont);
        }
    case CURLY_B_min_known_fail:
        // The capture belongs to the try that has just failed and is unset before the next one
        // makes its own.
        if (st->u.curly.paren && st->u.curly.count)
            RS.regoffs[st->u.curly.paren].end = -1;
        RS.input_pos = locinput;
        S_unwind_to(st->u.curly.save_ix);
        // The next search begins one character on, but the repeated node must also match the
        // character stepped over, so the check has to start here.
        st->u.curly.scan_from = locinput;
        if (locinput >= regeol)
            sayNO;
        locinput += do_utf8 ? ZV_utf8skip[(U8)*locinput] : 1;
        st->u.curly.count++;
        goto curly_scan_known;
    curly_try_min: {
        regmatch_state *const rec = st;
        S_curly_capture(rec->u.curly.paren, rec->u.curly.count, locinput, do_utf8);
        if (cur_inner && rec->u.curly.paren && (U32)rec->u.curly.paren == INNER_TARGET()) {
            RS.input_pos = locinput;
            goto inner_end;
        }
        RS.input_pos = locinput;
        PUSH_STATE_GOTO(CURLY_B_min, rec->u.curly.cont);
    }
    case CURLY_B_min_fail:
        if (st->u.curly.paren && st->u.curly.count)
            RS.regoffs[st->u.curly.paren].end = -1;
        S_unwind_to(st->u.curly.save_ix);
        RS.input_pos = locinput;
        // No character is known that must follow, so the loop takes a single repetition more and
        // tries the rest again.
        if (S_regrepeat(cur_rx, st->u.curly.body, 1) != 1)
            sayNO;
        st->u.curly.count++;
        locinput = RS.input_pos;
        NEXTCHR();
        if (st->u.curly.count <= st->u.curly.max ||
            (st->u.curly.max == QUANT_INF && st->u.curly.count > 0))
            goto curly_try_min;
        sayNO;
    curly_try_max: {
        regmatch_state *const rec = st;
        if (cur_inner && rec->u.curly.paren && (U32)rec->u.curly.paren == INNER_TARGET()) {
            RS.input_pos = locinput;
            goto inner_end;
        }
        if (rec->u.curly.first_char != NEXTCHAR_NONE) {
            I32 c;
            // The end of the subject is given as -1, which equals no first character, so a
            // repetition is returned without trying the rest.
            if (locinput >= regeol)
                c = -1;
            else if (do_utf8)
                c = (I32)S_decode(locinput, regeol, &len, decode_flags);
            else
                c = (U8)*locinput;
            if (c != rec->u.curly.first_char && c != rec->u.curly.first_char_alt)
                goto curly_max_giveback;
        }
        S_curly_capture(rec->u.curly.paren, rec->u.curly.count, locinput, do_utf8);
        RS.input_pos = locinput;
        PUSH_STATE_GOTO(CURLY_B_max, rec->u.curly.cont);
    }
    case CURLY_B_max_fail:
        if (st->u.curly.paren && st->u.curly.count)
            RS.regoffs[st->u.curly.paren].end = -1;
        S_unwind_to(st->u.curly.save_ix);
    curly_max_giveback:
        // Giving one back is a step of one character to the left. For /\w*b/ on "aabc" four are
        // taken; the end and the "c" are rejected by the first-character test, and the rest is
        // tried with a count of 2.
        if (--st->u.curly.count < st->u.curly.min)
            sayNO;
        locinput = do_utf8 ? S_reghop3(locinput, -1, bostr) : locinput - 1;
        RS.input_pos = locinput;
        NEXTCHR();
        goto curly_try_max;

    // ---- fixed-length groups ----
    case CURLYM: {
        // Repeats a body of fixed length with one record for all iterations. The length is
        // measured once, after the first iteration, so giving one back is just a step left by that
        // much. CURLYM_A is the return from the body and CURLYM_B the return from the
        // continuation.
        regmatch_state *const rec = st;
        rec->u.curlym.node = scan;
        rec->u.curlym.body = scan + 2;
        if (scan->flags) {
            if ((I32)scan->flags > RS.paren_size)
                RS.paren_size = scan->flags;
            if (scan->flags > *RS.reglastparen)
                *RS.reglastparen = scan->flags;
            // With a capture group the body starts behind its OPEN; the offsets of the group are
            // worked out from the body length before the continuation is tried.
            rec->u.curlym.body = Zorv_regnext(scan + 2);
        }
        rec->u.curlym.cont = next;
        rec->u.curlym.body_len = 0;
        rec->u.curlym.count = 0;
        rec->u.curlym.minimal = minmod_pending;
        minmod_pending = false;
        rec->u.curlym.first_char = NEXTCHAR_UNSET;
        rec->u.curlym.save_ix = ZV_savestack_ix;
        // With a bound of 0 the body is not run first: a minimal loop with minimum 0, or a maximum
        // of 0, goes straight to the continuation.
        if ((rec->u.curlym.minimal ? CURLY_MIN(scan) : CURLY_MAX(scan)) == 0)
            goto curlym_do_b;
    }
    curlym_do_a:
        RS.input_pos = locinput;
        // Success of the body comes back to this same record, which is then pushed again for the
        // next iteration, so the stack does not grow with the count.
        PUSH_YES_STATE_GOTO(CURLYM_A, st->u.curlym.body);
    case CURLYM_A: {
        regmatch_state *const rec = st;
        const I32 bound = rec->u.curlym.minimal ? CURLY_MIN(rec->u.curlym.node)
                                                : CURLY_MAX(rec->u.curlym.node);
        locinput = rec->locinput;
        rec->u.curlym.count++;
        if (rec->u.curlym.count == 1) {
            if (do_utf8) {
                I32 chars = 0;
                for (char *p = locinput; p < RS.input_pos; p += ZV_utf8skip[(U8)*p])
                    chars++;
                rec->u.curlym.body_len = chars;
            } else {
                rec->u.curlym.body_len = (I32)(RS.input_pos - locinput);
            }
            // An empty body would match for ever without moving. Setting the count to the bound
            // ends the iterations at once.
            if (rec->u.curlym.body_len == 0)
                rec->u.curlym.count = bound;
        }
        RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                 re_printf("%*s  CURLYM now matched %ld times, len=%ld...\n", (int)(32 + depth * 2), "",
                           (long)rec->u.curlym.count, (long)rec->u.curlym.body_len));
        locinput = RS.input_pos;
        NEXTCHR();
        if (cur_inner && rec->u.curlym.node->flags &&
            rec->u.curlym.node->flags == INNER_TARGET())
            goto inner_end;
        if (bound == QUANT_INF || rec->u.curlym.count < bound)
            goto curlym_do_a;
        goto curlym_do_b;
    }
    case CURLYM_A_fail:
        S_unwind_to(st->u.curlym.save_ix);
        // The body cannot match once more. A greedy loop with enough iterations goes on to the
        // continuation from where the last complete one ended; a minimal loop needed this one and
        // fails.
        if (no_retry || st->u.curlym.minimal || st->u.curlym.count < CURLY_MIN(st->u.curlym.node) ||
            (cur_inner && st->u.curlym.node->flags &&
             st->u.curlym.node->flags == INNER_TARGET()))
            sayNO;
        goto curlym_do_b;
    curlym_do_b: {
        regmatch_state *const rec = st;
        RS.input_pos = locinput;
        if (rec->u.curlym.first_char == NEXTCHAR_UNSET) {
            rec->u.curlym.first_char = rec->u.curlym.first_char_alt = NEXTCHAR_NONE;
            if (rec->u.curlym.cont) {
                if (const regnode *text = S_first_text(rec->u.curlym.cont, INNER_TARGET())) {
                    // Just the first byte of the following text is compared, also for UTF-8. It is
                    // a quick rejection, and the continuation still checks the whole text.
                    const U8 fc = (U8)*STRING(text);
                    rec->u.curlym.first_char = fc;
                    rec->u.curlym.first_char_alt = text->type == EXACTF    ? ZV_fold[fc]
                                                   : text->type == EXACTFL ? ZV_fold_locale[fc]
                                                                           : fc;
                }
            }
        }
        RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                 re_printf("%*s  CURLYM trying tail with matches=%ld...\n", (int)(32 + depth * 2), "",
                           (long)rec->u.curlym.count));
        if (rec->u.curlym.first_char != NEXTCHAR_NONE) {
            const I32 here = locinput < regeol ? (U8)*locinput : -1;
            if (here != rec->u.curlym.first_char && here != rec->u.curlym.first_char_alt) {
                RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                         re_printf("%*s  CURLYM Fast bail c1=%ld c2=%ld\n", (int)(32 + depth * 2), "",
                                   (long)rec->u.curlym.first_char,
                                   (long)rec->u.curlym.first_char_alt));
                goto curlym_b_fail;
            }
        }
        const U8 paren = rec->u.curlym.node->flags;
        if (paren) {
            if (rec->u.curlym.count > 0) {
                // The group holds the last iteration, so its start lies one body length before the
                // current position.
                char *from = do_utf8 ? S_reghop3(locinput, -rec->u.curlym.body_len, bostr)
                                     : locinput - rec->u.curlym.body_len;
                RS.regoffs[paren].start = from - bostr;
                RS.regoffs[paren].end = locinput - bostr;
            } else {
                RS.regoffs[paren].end = -1;
            }
            if (cur_inner && paren == INNER_TARGET()) {
                if (rec->u.curlym.count > 0)
                    goto inner_end;
                sayNO;
            }
        }
        PUSH_STATE_GOTO(CURLYM_B, rec->u.curlym.cont);
    }
    case CURLYM_B_fail:
        S_unwind_to(st->u.curlym.save_ix);
    curlym_b_fail:
        // A minimal loop takes one iteration more after a failure, up to its maximum. A greedy one
        // gives the last iteration back, down to its minimum.
        if (st->u.curlym.minimal) {
            if (CURLY_MAX(st->u.curlym.node) != QUANT_INF &&
                st->u.curlym.count == CURLY_MAX(st->u.curlym.node))
                sayNO;
            goto curlym_do_a;
        }
        if (st->u.curlym.count == CURLY_MIN(st->u.curlym.node))
            sayNO;
        st->u.curlym.count--;
        locinput = do_utf8 ? S_reghop3(locinput, -st->u.curlym.body_len, bostr)
                           : locinput - st->u.curlym.body_len;
        NEXTCHR();
        goto curlym_do_b;

    // ---- general loops ----
    case CURLYX: {
        // Sets up the record of a loop and hands over to the WHILEM node, which makes the
        // decisions. WHILEM stands directly before the continuation, hence the target next - 1.
        // The body ends at the same WHILEM, so it is visited once before the first iteration and
        // again after each.
        regmatch_state *const rec = st;
        // For a long loop the successor is a jump node. It is followed here so that next - 1 is
        // the WHILEM.
        if (next && next[-1].type == NOTHING && next->type == LONGJMP)
            next = next + NODE_ARG(next);
        rec->u.curlyx.group_floor =
            (I32)scan->flags < (I32)*RS.reglastparen ? scan->flags : (I32)*RS.reglastparen;
        rec->u.curlyx.outer_loop = cur_curlyx;
        cur_curlyx = rec;
        rec->u.curlyx.save_ix = ZV_savestack_ix;
        rec->u.curlyx.min = CURLY_MIN(scan);
        rec->u.curlyx.max = CURLY_MAX(scan);
        rec->u.curlyx.body = scan + 2;
        rec->u.curlyx.cont = next;
        rec->u.curlyx.minimal = minmod_pending;
        minmod_pending = false;
        rec->u.curlyx.count = -1;
        rec->u.curlyx.iter_start = nullptr;
        RS.input_pos = locinput;
        PUSH_YES_STATE_GOTO(CURLYX_end, next - 1);
    }
    case CURLYX_end:
        // Success has passed through the loop; the enclosing loop becomes the current one again
        // for the records further out.
        cur_curlyx = st->u.curlyx.outer_loop;
        sayYES;
    case CURLYX_end_fail:
        S_unwind_to(st->u.curlyx.save_ix);
        cur_curlyx = st->u.curlyx.outer_loop;
        sayNO;
    case WHILEM: {
        regmatch_state *const loop = cur_curlyx;
        if (!loop)
            Zorv_croak("corrupted regexp pointers");
        // The number of iterations completed so far. Each way out through a failure must take this
        // increment back, otherwise the loop would run out of iterations early.
        n = ++loop->u.curlyx.count;
        RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                 re_printf("%*s  whilem: matched %ld out of %ld..%ld\n", (int)(32 + depth * 2), "", (long)n,
                           (long)loop->u.curlyx.min, (long)loop->u.curlyx.max));
        st->u.whilem.prev_iter_start = loop->u.curlyx.iter_start;
        st->u.whilem.cache_byte = st->u.whilem.cache_bit = 0;
        RS.input_pos = locinput;
        if (n < loop->u.curlyx.min) {
            // Below the minimum there is no choice: the body must match again. Captures are not
            // saved, because there is no continuation to try if it fails.
            loop->u.curlyx.iter_start = locinput;
            PUSH_STATE_GOTO(WHILEM_A_pre, loop->u.curlyx.body);
        }
        if (locinput == loop->u.curlyx.iter_start) {
            RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                     re_printf("%*s  whilem: empty match detected, trying continuation...\n",
                               (int)(32 + depth * 2), ""));
            goto whilem_try_cont; // an empty iteration: no more of them
        }
        if (scan->flags) {
            // The high four bits hold how many loops share the position cache and the low four
            // bits the number of this one, from 1. Each subject position has one bit for each such
            // loop.
            const I32 k = scan->flags >> 4, j = scan->flags & 0xF;
            if (!RS.max_iter) {
                const I64 prod = (I64)(regeol - bostr + 1) * k;
                RS.max_iter = prod > 2147483647 ? 2147483647 : (I32)prod;
                RS.left_iter = RS.max_iter;
            }
            // The counter allows as many visits as the cache has bits. More visits than that mean
            // that some loop came to the same position twice, and from then on failures are
            // remembered.
            if (RS.left_iter-- == 0) {
                RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                         re_printf("%swhilem: Detected a super-linear match, switching on "
                                   "caching%s...\n",
                                   ZV_colors[4], ZV_colors[5]));
                const STRLEN size = ((STRLEN)RS.max_iter + 7) / 8;
                if (RS.poscache) {
                    if (RS.poscache_size < size) {
                        RS.poscache = (char *)Zorv_safesysrealloc(RS.poscache, size);
                        RS.poscache_size = size;
                    }
                    memset(RS.poscache, 0, size);
                } else {
                    RS.poscache = (char *)Zorv_safesyscalloc(size, 1);
                    RS.poscache_size = size;
                }
            }
            if (RS.left_iter < 0) {
                // With k = 2 loops, j = 1 and position 3, the bit number is 0 + 3 * 2 = 6, which
                // is bit 6 of byte 0.
                const I64 offset = j - 1 + (I64)(locinput - bostr) * k;
                const I64 byte = offset / 8;
                const I32 mask = 1 << (offset % 8);
                if ((STRLEN)byte < RS.poscache_size) {
                    // A set bit says that this loop has already failed from this position, so
                    // trying again would fail in the same way.
                    if (RS.poscache[byte] & mask) {
                        RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                                 re_printf("%*s  whilem: (cache) already tried at this "
                                           "position...\n",
                                           (int)(32 + depth * 2), ""));
                        // This iteration is not tried: it must not stay counted.
                        loop->u.curlyx.count--;
                        sayNO;
                    }
                    st->u.whilem.cache_byte = (I32)byte;
                    st->u.whilem.cache_bit = mask;
                }
            }
        }
        if (loop->u.curlyx.minimal) {
            st->u.whilem.loop_rec = loop;
            // The continuation lies outside this loop, so the enclosing loop has to be the current
            // one while it runs. loop_rec keeps the way back.
            cur_curlyx = loop->u.curlyx.outer_loop;
            st->u.whilem.save_ix = S_regcppush(loop->u.curlyx.group_floor);
            st->u.whilem.unwind_ix = ZV_savestack_ix;
            if (n == 0)
                S_loop_group_unset(loop->u.curlyx.body, scan);
            PUSH_YES_STATE_GOTO(WHILEM_B_min, loop->u.curlyx.cont);
        }
        if (n < loop->u.curlyx.max) {
            // The captures are saved before the body can change them, and the height after the
            // push is kept so that S_regcppop finds the entry on top again.
            st->u.whilem.save_ix = S_regcppush(loop->u.curlyx.group_floor);
            loop->u.curlyx.iter_start = locinput;
            st->u.whilem.unwind_ix = ZV_savestack_ix;
            PUSH_STATE_GOTO(WHILEM_A_max, loop->u.curlyx.body);
        }
        goto whilem_try_cont;
    }
    whilem_cache_fail:
        // Both the body and the continuation have failed from here. The bit is set so that a later
        // visit at this position can fail at once.
        if (st->u.whilem.cache_bit)
            RS.poscache[st->u.whilem.cache_byte] |= (char)st->u.whilem.cache_bit;
        sayNO;
    case WHILEM_A_min_fail:
        S_unwind_to(st->u.whilem.unwind_ix);
        S_regcppop(cur_rx);
        /* FALLTHROUGH */
    case WHILEM_A_pre_fail:
        // Takes back what the visit changed in the loop's record, so that the iteration before it
        // sees the start and count it left.
        cur_curlyx->u.curlyx.iter_start = st->u.whilem.prev_iter_start;
        cur_curlyx->u.curlyx.count--;
        goto whilem_cache_fail;
    case WHILEM_A_max_fail:
        // The further iteration failed, but the loop may still end here. The count stays as it is,
        // since it describes the iterations completed before the failed one.
        S_unwind_to(st->u.whilem.unwind_ix);
        S_regcppop(cur_rx);
        RS.input_pos = locinput;
        RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                 re_printf("%*s  whilem: failed, trying continuation...\n", (int)(32 + depth * 2), ""));
    whilem_try_cont: {
        regmatch_state *const loop = cur_curlyx;
        // The stored limit stands for "no maximum", so reaching it is reported. The flag keeps the
        // warning to one for each match.
        if (loop->u.curlyx.count >= QUANT_INF && Zorv_ckwarn(REG_WARN) &&
            !(RS.state_flags & STATE_WARNED)) {
            RS.state_flags |= STATE_WARNED;
            Zorv_warner(REG_WARN, "%s limit (%d) exceeded",
                        "Complex regular subexpression recursion", QUANT_INF - 1);
        }
        if (loop->u.curlyx.count == 0)
            S_loop_group_unset(loop->u.curlyx.body, loop->u.curlyx.cont - 1);
        st->u.whilem.loop_rec = loop;
        cur_curlyx = loop->u.curlyx.outer_loop;
        PUSH_YES_STATE_GOTO(WHILEM_B_max, loop->u.curlyx.cont);
    }
    case WHILEM_B_min:
    case WHILEM_B_max:
        // The loop becomes current again before the success goes on to the records below, which
        // belong to its body.
        cur_curlyx = st->u.whilem.loop_rec;
        sayYES;
    case WHILEM_B_max_fail:
        cur_curlyx = st->u.whilem.loop_rec;
        cur_curlyx->u.curlyx.iter_start = st->u.whilem.prev_iter_start;
        cur_curlyx->u.curlyx.count--;
        goto whilem_cache_fail;
    case WHILEM_B_min_fail: {
        regmatch_state *const loop = st->u.whilem.loop_rec;
        cur_curlyx = loop;
        S_unwind_to(st->u.whilem.unwind_ix);
        S_regcppop(cur_rx);
        // A verb has forbidden alternatives, so no further iteration is tried and only the count
        // is put back.
        if (no_retry) {
            loop->u.curlyx.count--;
            sayNO;
        }
        if (loop->u.curlyx.count >= loop->u.curlyx.max) {
            if (loop->u.curlyx.count >= QUANT_INF && Zorv_ckwarn(REG_WARN) &&
                !(RS.state_flags & STATE_WARNED)) {
                RS.state_flags |= STATE_WARNED;
                Zorv_warner(REG_WARN, "%s limit (%d) exceeded",
                            "Complex regular subexpression recursion", QUANT_INF - 1);
            }
            loop->u.curlyx.count--;
            goto whilem_cache_fail;
        }
        RE_TRACE(RE_DEBUG_EXECUTE_ANY, re_printf("%*s  trying longer...\n", (int)(32 + depth * 2), ""));
        RS.input_pos = locinput;
        loop->u.curlyx.iter_start = locinput;
        // The captures were taken off the save stack above, so they are saved afresh before the
        // body runs again.
        st->u.whilem.save_ix = S_regcppush(loop->u.curlyx.group_floor);
        st->u.whilem.unwind_ix = ZV_savestack_ix;
        PUSH_STATE_GOTO(WHILEM_A_min, loop->u.curlyx.body);
    }

    // ---- code blocks ----
    case EVAL: {
        const I32 stuck_before = stuck_depth;
        // Counts inner runs entered at the position where the enclosing one began. A pattern that
        // keeps entering itself without consuming anything is stopped at the limit; any progress
        // sets the count to 0.
        if (cur_inner && cur_inner->locinput == locinput) {
            if (++stuck_depth > stuck_limit)
                Zorv_croak("EVAL without pos change exceeded limit in regex");
        } else {
            stuck_depth = 0;
        }
        SV *const ret =
            S_run_code_block(info->prog, cur_rx, NODE_ARG(scan), locinput, success_name);
        if (logical_mode == 0) {
            // Undone as the matcher unwinds; a successful match copies it out.
            SV *const caret_r = Zorv_save_scalar(ZV_replgv);
            Zorv_sv_setsv_flags(caret_r, ret, SVopt_STANDARD_ASSIGN);
            break;
        }
        if (logical_mode == 1) {
            // The block serves as the test of a conditional, so its value goes to the IFTHEN that
            // follows and $^R is left alone.
            cond_result = SvTRUE(ret);
            logical_mode = 0;
            break;
        }
        logical_mode = 0;
        inner_rx = S_postponed_pattern(ret);
        if (!inner_rx)
            sayNO;
        // Released with the save stack, so that a die inside frees it too.
        Zorv_save_freesv((SV *)inner_rx);
        regexp *const ri = ReANY(inner_rx);
        // The inner pattern borrows the subject buffer of the outer one. Without the copy flag it
        // is not taken for the owner, which would free the buffer a second time.
        ri->extflags &= ~RXf_COPY_DONE;
        ri->subbeg = ReANY(cur_rx)->subbeg;
        ri->sublen = ReANY(cur_rx)->sublen;
        // Group 0 means that no CLOSE ends this run: the inner pattern goes on to its END.
        st->u.eval.target_group = 0;
        st->u.eval.stuck_depth = stuck_before;
        S_grow_start_tmp(ri->group_count);
        target = REG_PROGRAM(inner_rx)->program + 1;
        RE_TRACE(RE_DEBUG_EXECUTE_ANY, re_debug_start_match(inner_rx, do_utf8, locinput, regeol,
                                                            "Matching embedded"));
        goto enter_inner;
    }

    // ---- recursion ----
    case GOSUB:
    case GOSTART:
        st->u.eval.stuck_depth = stuck_depth;
        if (cur_inner && cur_inner->locinput == locinput) {
            // Re-entering what the running recursion entered, where it began.
            // A whole-pattern recursion has no target group and runs the
            // pattern it came from (a postponed pattern runs another one).
            if (state_num == GOSUB ? cur_inner->u.eval.target_group == NODE_ARG(scan)
                                   : cur_inner->u.eval.target_group == 0 &&
                                         cur_inner->u.eval.outer_rx == cur_rx)
                Zorv_croak("Infinite recursion in regex");
            if (++stuck_depth > stuck_limit)
                Zorv_croak("Pattern subroutine nesting without pos change exceeded limit in regex");
        } else {
            stuck_depth = 0;
        }
        inner_rx = cur_rx;
        if (state_num == GOSUB) {
            // The second argument is the distance to the group's OPEN node. The group number is
            // recorded so that its CLOSE can end the recursion.
            target = scan + NODE_ARG2(scan);
            st->u.eval.target_group = NODE_ARG(scan);
        } else {
            target = REG_PROGRAM(cur_rx)->program + 1;
            st->u.eval.target_group = 0;
        }
    enter_inner: {
        // Every capture is saved. A postponed pattern starts with none; a
        // recursion goes on with the groups closed so far, so that a
        // back-reference inside it sees them.
        regmatch_state *const rec = st;
        // Saving must come before the pointers change, since S_regcppush reads the outer captures
        // through them and also stores the array pointer.
        rec->u.eval.save_ix = S_regcppush(0);
        rec->u.eval.unwind_ix = ZV_savestack_ix;
        regexp *const ri = ReANY(inner_rx);
        RS.regoffs = ri->offs;
        RS.reglastparen = &ri->lastparen;
        RS.reglastcloseparen = &ri->lastcloseparen;
        if (state_num != GOSUB && state_num != GOSTART)
            ri->lastparen = ri->lastcloseparen = 0;
        RS.input_pos = locinput;
        RS.paren_size = 0;
        // The position cache is numbered by the loops of one pattern, so it is set up afresh for
        // the inner one. A max_iter of 0 makes the next WHILEM do that.
        RS.max_iter = 0;
        const U32 before = RS.state_flags;
        if (SvUTF8((SV *)inner_rx))
            RS.state_flags |= STATE_UTF8_PATTERN;
        else
            RS.state_flags &= ~STATE_UTF8_PATTERN;
        rec->u.eval.flipped_flags = before ^ RS.state_flags;
        utf8_pattern = (RS.state_flags & STATE_UTF8_PATTERN) != 0;
        rec->u.eval.outer_rx = cur_rx;
        rec->u.eval.outer_loop = cur_curlyx;
        if (RS.eval_state && RS.eval_curpm)
            RS.eval_curpm->op_pmregexp = inner_rx;
        cur_rx = inner_rx;
        then_seen = (ri->engine_flags & INTF_CUTGROUP_SEEN) != 0;
        // The inner run must not see a loop of the outer pattern as its own.
        cur_curlyx = nullptr;
        rec->u.eval.cont = next;
        rec->u.eval.prev_inner = cur_inner;
        cur_inner = rec;
        PUSH_YES_STATE_GOTO(EVAL_AB, target);
    }
    inner_end: {
        // The inner pattern matched: back to the outer one, with its captures as
        // they were; the record keeps the inner state for backtracking into it.
        regmatch_state *const rec = st;
        regmatch_state *const inner = cur_inner;
        RE_TRACE(RE_DEBUG_EXECUTE_ANY, re_printf("%*s  EVAL trying tail ... %lx\n", (int)(32 + depth * 2), "",
                                                 (unsigned long)(UV)inner));
        rec->u.eval.flipped_flags = inner->u.eval.flipped_flags;
        RS.state_flags ^= rec->u.eval.flipped_flags;
        utf8_pattern = (RS.state_flags & STATE_UTF8_PATTERN) != 0;
        // This record keeps the inner context in the same fields where the entering record keeps
        // the outer one. One failure handler can then serve both: it goes back outwards when the
        // inner run fails, and back into the inner run when the continuation fails.
        rec->u.eval.outer_rx = cur_rx;
        cur_rx = inner->u.eval.outer_rx;
        then_seen = (ReANY(cur_rx)->engine_flags & INTF_CUTGROUP_SEEN) != 0;
        if (RS.eval_state && RS.eval_curpm)
            RS.eval_curpm->op_pmregexp = cur_rx;
        rec->u.eval.outer_loop = cur_curlyx;
        cur_curlyx = inner->u.eval.outer_loop;
        // Saves the inner captures, needed if the continuation fails and the inner run is searched
        // for another way to match.
        rec->u.eval.save_ix = S_regcppush(0);
        RS.reglastparen = &ReANY(cur_rx)->lastparen;
        RS.reglastcloseparen = &ReANY(cur_rx)->lastcloseparen;
        rec->u.eval.unwind_ix = ZV_savestack_ix;
        rec->u.eval.target_group = 0;
        RS.input_pos = locinput;
        {
            const I32 top = ZV_savestack_ix;
            // The outer captures lie deeper in the save stack. The top is lowered for a moment to
            // read them where they are and then set back, so the entries above stay for
            // backtracking.
            ZV_savestack_ix = inner->u.eval.unwind_ix;
            S_regcppop(cur_rx);
            ZV_savestack_ix = top;
        }
        rec->u.eval.prev_inner = inner;
        // While the continuation runs, the run around the finished one is the current one.
        cur_inner = inner->u.eval.prev_inner;
        rec->u.eval.stuck_depth = stuck_depth;
        if (stuck_depth)
            stuck_depth--;
        rec->u.eval.cont = inner->u.eval.cont;
        PUSH_YES_STATE_GOTO(EVAL_AB, inner->u.eval.cont);
    }
    case EVAL_AB:
        // The save stack is left as it is: what code blocks localised stays in
        // force until the match ends (or a failure unwinds past it).
        RS.state_flags ^= st->u.eval.flipped_flags;
        utf8_pattern = (RS.state_flags & STATE_UTF8_PATTERN) != 0;
        cur_rx = st->u.eval.outer_rx;
        then_seen = (ReANY(cur_rx)->engine_flags & INTF_CUTGROUP_SEEN) != 0;
        if (RS.eval_state && RS.eval_curpm)
            RS.eval_curpm->op_pmregexp = cur_rx;
        cur_inner = st->u.eval.prev_inner;
        RS.reglastparen = &ReANY(cur_rx)->lastparen;
        RS.reglastcloseparen = &ReANY(cur_rx)->lastcloseparen;
        RS.regoffs = ReANY(cur_rx)->offs;
        cur_curlyx = st->u.eval.outer_loop;
        RS.max_iter = 0;
        stuck_depth = st->u.eval.stuck_depth;
        sayYES;
    case EVAL_AB_fail:
        RS.state_flags ^= st->u.eval.flipped_flags;
        utf8_pattern = (RS.state_flags & STATE_UTF8_PATTERN) != 0;
        cur_rx = st->u.eval.outer_rx;
        then_seen = (ReANY(cur_rx)->engine_flags & INTF_CUTGROUP_SEEN) != 0;
        if (RS.eval_state && RS.eval_curpm)
            RS.eval_curpm->op_pmregexp = cur_rx;
        // The pointers must lead to the right pattern before S_regcppop writes the saved values
        // through them.
        RS.reglastparen = &ReANY(cur_rx)->lastparen;
        RS.reglastcloseparen = &ReANY(cur_rx)->lastcloseparen;
        RS.input_pos = locinput;
        S_unwind_to(st->u.eval.unwind_ix);
        S_regcppop(cur_rx);
        cur_inner = st->u.eval.prev_inner;
        cur_curlyx = st->u.eval.outer_loop;
        RS.max_iter = 0;
        // Back to the nesting of when the record was pushed: failing into a
        // finished recursion enters it again, so the count cannot stay low
        // while the recursion goes ever deeper at one position.
        stuck_depth = st->u.eval.stuck_depth;
        sayNO;

    // ---- backtracking verbs ----
    case COMMIT:
        // If the match fails back over this verb, the driver is sent to the end of the subject.
        // The rest is shared with PRUNE, which forbids alternatives only for the present start.
        info->cutpoint = regeol; // no later start is tried
        /* FALLTHROUGH */
    case PRUNE:
        RS.input_pos = locinput;
        // A flags value of 0 says that the verb has a name; it is in the pattern's data.
        if (!scan->flags)
            fail_name = success_name = (SV *)REG_PROGRAM(cur_rx)->data->data[NODE_ARG(scan)];
        PUSH_STATE_GOTO(COMMIT_next, next);
    case COMMIT_next_fail:
        // Failing back into the verb forbids what was still open before it, so from here on only
        // yes states are resumed, in their fail state.
        no_retry = 1;
        sayNO;
    case MARKPOINT:
        st->u.mark.outer_mark = cur_mark;
        // Marks are chained from the innermost outwards, so that a named SKIP can look for the
        // latest mark of its name. They are pushed as yes states, which are still visited while
        // alternatives are forbidden.
        st->u.mark.verb_name = fail_name = success_name =
            (SV *)REG_PROGRAM(cur_rx)->data->data[NODE_ARG(scan)];
        cur_mark = st;
        st->u.mark.mark_pos = RS.input_pos = locinput;
        PUSH_YES_STATE_GOTO(MARKPOINT_next, next);
    case MARKPOINT_next:
        cur_mark = st->u.mark.outer_mark;
        sayYES;
    case MARKPOINT_next_fail:
        // A named SKIP has failed and this is the mark it asked for. The next try is to begin at
        // the mark, unless the mark lies at the start of this one: then the normal step forward is
        // enough.
        if (sought_mark && Zorv_sv_eq(sought_mark, st->u.mark.verb_name)) {
            RE_TRACE(RE_DEBUG_EXECUTE_ANY, {
                STRLEN nl;
                const char *const nm = Zorv_sv_2pv_flags(sought_mark, &nl, 0);
                re_printf("%*s  %ssetting cutpoint to mark:%.*s...%s\n", (int)(32 + depth * 2), "", ZV_colors[4],
                          (int)nl, nm, ZV_colors[5]);
            });
            if (st->u.mark.mark_pos > match_start)
                info->cutpoint = S_char_before(st->u.mark.mark_pos);
            sought_mark = nullptr;
            fail_name = st->u.mark.verb_name;
        }
        cur_mark = st->u.mark.outer_mark;
        // This mark has been backed out of, so the enclosing mark, if there is one, is again the
        // last one passed.
        success_name = cur_mark ? cur_mark->u.mark.verb_name : nullptr;
        sayNO;
    case SKIP:
        RS.input_pos = locinput;
        if (scan->flags) {
            st->u.mark.verb_name = nullptr;
            // Without a name the skip goes to the place where the verb itself was reached.
            st->u.mark.mark_pos = locinput;
            PUSH_STATE_GOTO(SKIP_next, next);
        } else {
            // A named skip goes back to the mark of that name; without one the
            // verb does nothing.
            SV *const name = (SV *)REG_PROGRAM(cur_rx)->data->data[NODE_ARG(scan)];
            for (regmatch_state *m = cur_mark; m; m = m->u.mark.outer_mark) {
                if (Zorv_sv_eq(m->u.mark.verb_name, name)) {
                    st->u.mark.verb_name = name;
                    PUSH_STATE_GOTO(SKIP_next, next);
                }
            }
        }
        break;
    case SKIP_next_fail:
        if (st->u.mark.verb_name) {
            // The position is not known here. The name is carried along while the yes states fail
            // one after another, until the mark with that name sets the cut point.
            sought_mark = st->u.mark.verb_name;
        } else {
            if (st->u.mark.mark_pos > match_start)
                info->cutpoint = S_char_before(st->u.mark.mark_pos);
            if (cur_mark)
                fail_name = cur_mark->u.mark.verb_name;
        }
        no_retry = 1;
        sayNO;
    case CUTGROUP:
        RS.input_pos = locinput;
        st->u.mark.verb_name = success_name =
            scan->flags ? nullptr : (SV *)REG_PROGRAM(cur_rx)->data->data[NODE_ARG(scan)];
        PUSH_STATE_GOTO(CUTGROUP_next, next);
    case CUTGROUP_next_fail:
        // Both flags are set: no_retry drops the choice points inside the alternative, and
        // then_pending lets the innermost alternation clear it and go on with its next
        // alternative.
        then_pending = true;
        no_retry = 1;
        if (st->u.mark.verb_name)
            fail_name = st->u.mark.verb_name;
        sayNO;

    // ---- tries ----
    case TRIEC:
        // A quick rejection by the first byte, using the bitmap kept in the node. A folding trie
        // on a UTF-8 subject skips the test, as the subject character may fold to a word character
        // with another lead byte.
        if ((scan->flags == EXACT || !do_utf8) &&
            !trie_bitmap_test(trie_node_bitmap(scan), cur_byte))
            sayNO;
        /* FALLTHROUGH */
    case TRIE: {
        reg_data *const d = REG_PROGRAM(cur_rx)->data;
        const reg_trie_data *const trie = (const reg_trie_data *)d->data[NODE_ARG(scan)];
        HV *const wide = (HV *)d->data[NODE_ARG(scan) + 1];
        trie_reader rd;
        // Runs down the trie once and collects the words that end along the way, then tries them
        // one by one in the order of the pattern. A lone word needs neither a list nor, without
        // (*THEN), a record.
        rd.mode = S_trie_read_mode(scan->flags, do_utf8, utf8_pattern);
        rd.decode_flags = decode_flags;
        const reg_trie_state *const states = trie->states;
        U32 state = trie->startstate;
        const U8 *u = (const U8 *)locinput;
        const U8 *const e = (const U8 *)regeol;
        // Only a start byte no word has skips the walk.
        const bool walk = !trie->bitmap || rd.mode == trie_read::fold_utf8 ||
                          trie_bitmap_test(trie->bitmap, cur_byte);
        // Without a walk there can still be a match: an empty word ends in the start state itself.
        if (!walk && !states[state].wordnum) {
            RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                     re_printf("%*s  %sfailed to match trie start class...%s\n",
                               (int)(32 + depth * 2), "", ZV_colors[4], ZV_colors[5]));
            sayNO;
        }
        // The first accepted word is kept here; a second one opens the scope that
        // holds the list of them all.
        trie_word one = {nullptr, 0};
        SV *list_sv = nullptr;
        U32 accepted = 0, room = 0;
        trie_word *list = nullptr;
        while (state) {
            // A word that ends inside the fold of a subject character is no match.
            const U16 ends = rd.pending() ? 0 : states[state].wordnum;
            // The chain gives the further alternatives with the same text. Each is offered
            // separately, as they may continue differently.
            for (U16 w = ends; w; w = trie->nextword ? trie->nextword[w] : 0) {
                if (!accepted) {
                    one.end_pos = (char *)u;
                    one.wordnum = w;
                } else {
                    if (!list_sv) {
                        // The list lives in a temporary of a scope of its own, so a die in a code
                        // block frees it as well. S_trie_close ends that scope when the words are
                        // used up or one has succeeded.
                        Zorv_push_scope();
                        save_tmps();
                        list_sv = Zorv_sv_2mortal(Zorv_newSV(4 * sizeof(trie_word)));
                        SvPOK_only(list_sv);
                        SvCUR(list_sv) = 0;
                        save_tmps();
                        room = (U32)(SvLEN(list_sv) / sizeof(trie_word));
                        list = (trie_word *)SvPVX(list_sv);
                        list[0] = one;
                    }
                    if (accepted == room) {
                        list = (trie_word *)Zorv_sv_grow(list_sv, 2 * room * sizeof(trie_word));
                        room = (U32)(SvLEN(list_sv) / sizeof(trie_word));
                    }
                    list[accepted].end_pos = (char *)u;
                    list[accepted].wordnum = w;
                }
                accepted++;
            }
            // A state without a base has no transitions. At the end of the subject the walk still
            // goes on while the reader holds characters of a fold already begun.
            if (!walk || !states[state].base || (u >= e && !rd.pending()))
                break;
            RE_TRACE(RE_DEBUG_EXECUTE_TRIE,
                     re_printf("%*s  %sState: %4lx Accepted: %4lx ", (int)(32 + depth * 2), "",
                               ZV_colors[4], (unsigned long)state, (unsigned long)accepted));
            STRLEN clen;
            const U32 id = rd.next(trie, wide, u, e, &clen);
            state = trie_transition(trie, states, state, id);
            u += clen;
            RE_TRACE(RE_DEBUG_EXECUTE_TRIE,
                     re_printf("Charid:%3x CP:%4lx After State: %4lx%s\n", (unsigned)id,
                               (unsigned long)rd.cp, (unsigned long)state, ZV_colors[5]));
        }
        if (!accepted) {
            RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                     re_printf("%*s  %sTRIE failed...%s\n", (int)(32 + depth * 2), "",
                               ZV_colors[4], ZV_colors[5]));
            sayNO;
        }
        RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                 re_printf("%*s  %sgot %ld possible matches%s\n", (int)(32 + depth * 2), "",
                           ZV_colors[4], (long)accepted, ZV_colors[5]));
        st->u.trie.jump = trie->jump;
        st->u.trie.cont = next;
        st->u.trie.node = scan;
        if (!list_sv) {
            // One word: without (*THEN) there is nothing to come back to.
            regnode *const to =
                trie->jump && trie->jump[one.wordnum] ? scan + trie->jump[one.wordnum] : next;
            RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                     re_printf("%*s  %sonly one match left: #%d <%s>%s\n", (int)(32 + depth * 2),
                               "", ZV_colors[4], (int)one.wordnum,
                               re_trie_word(cur_rx, scan, one.wordnum), ZV_colors[5]));
            RS.input_pos = one.end_pos;
            // With one word and no (*THEN) there is nothing to return to, so the match continues
            // without a record and a failure goes directly to the choice point before.
            if (!then_seen) {
                locinput = one.end_pos;
                NEXTCHR();
                GOTO_NODE(to);
            }
            if (then_pending) {
                then_pending = false;
                no_retry = 0;
            }
            st->u.trie.word_list = nullptr;
            st->u.trie.words_left = 0;
            st->u.trie.lastparen = *RS.reglastparen;
            st->u.trie.save_ix = ZV_savestack_ix;
            PUSH_YES_STATE_GOTO(TRIE_next, to);
        }
        st->u.trie.word_list = list;
        st->u.trie.words_left = accepted;
        goto trie_first_try;
    }
    case TRIE_next_fail:
        if (st->u.trie.jump) {
            // Words with jumps lead into nodes of their own alternative, which may have set
            // groups; these are unset before the next word is tried.
            S_unwind_to(st->u.trie.save_ix);
            for (U32 p = *RS.reglastparen; p > st->u.trie.lastparen; p--)
                RS.regoffs[p].end = -1;
            *RS.reglastparen = st->u.trie.lastparen;
        }
        // (*THEN) moves on to the next word; the other verbs leave none to try.
        if (no_retry && !then_pending) {
            S_trie_close(st->u.trie.word_list);
            sayNO;
        }
    trie_first_try:
        if (then_pending) {
            then_pending = false;
            no_retry = 0;
        }
        {
            trie_word *const list = st->u.trie.word_list;
            U32 left = st->u.trie.words_left;
            if (!left) {
                S_trie_close(list);
                sayNO;
            }
            if (st->u.trie.jump) {
                st->u.trie.lastparen = *RS.reglastparen;
                st->u.trie.save_ix = ZV_savestack_ix;
            }
            // The earliest alternative first, as the alternation would.
            left--;
            U32 best = 0;
            for (U32 i = 1; i <= left; i++)
                if (list[i].wordnum < list[best].wordnum)
                    best = i;
            const trie_word chosen = list[best];
            list[best] = list[left];
            list[left] = chosen;
            st->u.trie.words_left = left;
            const U16 *const jump = st->u.trie.jump;
            regnode *const to = jump && jump[chosen.wordnum]
                                    ? st->u.trie.node + jump[chosen.wordnum]
                                    : st->u.trie.cont;
            RE_TRACE(RE_DEBUG_EXECUTE_ANY, {
                const char *const word = re_trie_word(cur_rx, st->u.trie.node, chosen.wordnum);
                if (!left)
                    re_printf("%*s  %sonly one match left: #%d <%s>%s\n", (int)(32 + depth * 2),
                              "", ZV_colors[4], (int)chosen.wordnum, word, ZV_colors[5]);
                else
                    re_printf("%*s  %strying alternation #%d <%s> at node #%d %s\n",
                              (int)(32 + depth * 2), "", ZV_colors[4], (int)chosen.wordnum, word,
                              (int)(to - REG_PROGRAM(cur_rx)->program), ZV_colors[5]);
            });
            RS.input_pos = chosen.end_pos;
            // The last word needs no record, so the list is released before going on. The chosen
            // word was copied out of it beforehand.
            if (!left && !then_seen) {
                S_trie_close(list);
                locinput = chosen.end_pos;
                NEXTCHR();
                GOTO_NODE(to);
            }
            PUSH_YES_STATE_GOTO(TRIE_next, to);
        }
    case TRIE_next:
        if (st->u.trie.word_list) {
            // Closing the scope must not take back what a code block left in $^R.
            if (outer_caret_r && GvSV_(ZV_replgv) != outer_caret_r)
                Zorv_sv_setsv_flags(outer_caret_r, GvSV_(ZV_replgv), SVopt_STANDARD_ASSIGN);
            S_trie_close(st->u.trie.word_list);
        }
        sayYES;

    default: {
        // Neither a node type nor a resume state: the program or the stack is damaged, and there
        // is no sensible way to continue.
        char buf[64];
        snprintf(buf, sizeof buf, "%lx %d\n", (unsigned long)(UV)scan, (int)state_num);
        Zorv_ZorvIO_write(Zorv_ZorvIO_stderr(), buf, strlen(buf));
        Zorv_croak("regexp memory corruption");
    }
    }
    // The node matched here: on to the next one.
    GOTO_NODE(next);

push_yes_state:
    // Links the record into the chain of yes states, then goes on as a plain push.
    st->u.yes.outer_yes = yes_state;
    yes_state = st;
push_state:
    RE_TRACE(RE_DEBUG_EXTRA_STATE, re_trace_push(st, yes_state, cur_mark, depth));
    depth++;
    st->locinput = locinput;
    if (st == &SLAB->states[SLAB_RECORDS - 1])
        st = S_push_slab();
    else
        st++;
    // The global pointer follows each push, so that a match started by a code block puts its
    // records above this one.
    ZV_regmatch_state = st;
    locinput = RS.input_pos;
    NEXTCHR();
    GOTO_NODE(target);

yes:
    if (yes_state) {
        RE_TRACE(RE_DEBUG_EXTRA_STATE, re_trace_yes(st, yes_state, cur_mark, depth, no_retry));
        // Goes back slab by slab until the yes state lies in the current one, counting the dropped
        // records. From index 3 of one slab to index 48 of the one before, 4 are taken off at the
        // boundary and 1 after it, 5 in all.
        while (yes_state < &SLAB->states[0] || yes_state > &SLAB->states[SLAB_RECORDS - 1]) {
            depth -= (I32)(st - &SLAB->states[0]) + 1;
            ZV_regmatch_slab = SLAB->prev;
            st = &SLAB->states[SLAB_RECORDS - 1];
        }
        depth -= (I32)(st - yes_state);
        st = yes_state;
        yes_state = st->u.yes.outer_yes;
        ZV_regmatch_state = st;
        if (no_retry)
            locinput = st->locinput;
        NEXTCHR();
        // With no_retry set, the record is resumed one state further on, in its fail state. A
        // forbidden retry thus reaches the yes states as a failure, with the position put back as
        // well.
        state_num = st->resume_at + no_retry;
        goto dispatch;
    }
    // The whole pattern matched: the last $^R outlives the unwind at exit.
    if (RS.eval_state && outer_caret_r && GvSV_(ZV_replgv) != outer_caret_r)
        Zorv_sv_setsv_flags(outer_caret_r, GvSV_(ZV_replgv), SVopt_STANDARD_ASSIGN);
    RE_TRACE(RE_DEBUG_EXECUTE_ANY,
             re_printf("%sMatch successful!%s\n", ZV_colors[4], ZV_colors[5]));
    result = 1;
    goto final_exit;

no:
    RE_TRACE(RE_DEBUG_EXECUTE_ANY,
             if (state_num <= REGNODE_MAX && ZV_regkind[state_num] != TRIE)
                 re_printf("%*s  %sfailed...%s\n", (int)(32 + depth * 2), "", ZV_colors[4], ZV_colors[5]));
    if (no_retry) {
        // A verb forbids the alternatives: only the yes states are re-entered.
        if (yes_state)
            goto yes;
        result = 0;
        goto final_exit;
    }
    if (depth) {
        // Pops one record. The position comes from the record, so a node may fail after it has
        // moved locinput. Stepping over a slab's start makes the previous slab current and keeps
        // the later one for reuse.
        if (st == &SLAB->states[0]) {
            ZV_regmatch_slab = SLAB->prev;
            st = &SLAB->states[SLAB_RECORDS - 1];
        } else {
            st--;
        }
        ZV_regmatch_state = st;
        locinput = st->locinput;
        NEXTCHR();
        RE_TRACE(RE_DEBUG_EXTRA_STATE, re_trace_state("pop", st, yes_state, cur_mark, depth));
        depth--;
        if (yes_state == st)
            yes_state = st->u.yes.outer_yes;
        // Each resume state is followed directly by its fail state in the numbering, and both
        // "yes" and "no" depend on that.
        state_num = st->resume_at + 1;
        goto dispatch;
    }
    result = 0;

final_exit:
    if (ReANY(info->prog)->engine_flags & INTF_VERBARG_SEEN) {
        SV *const regerror = Zorv_get_sv("REGERROR", GV_ADD);
        SV *const regmark = Zorv_get_sv("REGMARK", GV_ADD);
        // On success $REGERROR is false and $REGMARK has the name of the last mark, or true
        // without one. On failure $REGERROR has the name of the verb responsible, or true, and
        // $REGMARK is false.
        if (result) {
            fail_name = &ZV_sv_no;
            if (!success_name)
                success_name = &ZV_sv_yes;
        } else {
            if (!fail_name)
                fail_name = &ZV_sv_yes;
            success_name = &ZV_sv_no;
        }
        Zorv_sv_setsv_flags(regerror, fail_name, SVopt_STANDARD_ASSIGN);
        Zorv_sv_setsv_flags(regmark, success_name, SVopt_STANDARD_ASSIGN);
    }
    // When nothing was left on the save stack, the short way saves the cost of a general unwind.
    // The pointers go back first, because the clean-up frees the slabs after the current one.
    if (ZV_savestack_ix == frame_save_ix) {
        // Only the three entries pushed on entry are left: undone here in the
        // order the save stack would undo them.
        ZV_regmatch_state = entry_state;
        ZV_regmatch_slab = entry_slab;
        ZV_savestack_ix = entry_save_ix;
        S_clear_backtrack_stack(nullptr);
    } else {
        S_unwind_to(entry_save_ix);
    }
    return result;

#undef NEXTCHR
#undef INNER_TARGET
#undef PUSH_STATE_GOTO
#undef PUSH_YES_STATE_GOTO
#undef sayYES
#undef sayNO
#undef GOTO_NODE
}

// ---- the driver ----

void S_restore_pos(void *arg) {
    // Does nothing if the set-up is not in force, so both the normal end of a match and the
    // unwinding of a die can call it.
    if (!RS.eval_state)
        return;
    regexp *r = ReANY((REGEXP *)arg);
    // The result copy that was set aside becomes the pattern's own again, flag included, so that
    // the driver can free it or keep it.
    if (RS.outer_subbeg) {
        r->subbeg = RS.outer_subbeg;
        r->sublen = (SSize_t)RS.outer_sublen;
        r->extflags |= RXf_COPY_DONE;
    }
    if (RS.pos_magic)
        RS.pos_magic->mg_len = RS.outer_pos;
    RS.eval_state = 0;
    ZV_curpm = RS.outer_curpm;
}

// The set-up a die unwinds past is undone, when it is still the one in force:
// a match that ran inside a code block leaves its entry behind.
struct code_setup {
    REGEXP *rx;
    PMOP *curpm;
};

void S_code_setup_unwound(void *p) {
    code_setup *const c = (code_setup *)p;
    // The set-up is undone only while this pattern op is still the one in force. A match inside a
    // code block has its own, and the entry it leaves behind must not end the outer match's
    // set-up.
    if (RS.eval_state && RS.eval_curpm == c->curpm)
        S_restore_pos(c->rx);
    Zorv_safesysfree(c);
}

// What code blocks see while the match runs: the subject as $_ with pos() at the
// current position, and $& and the groups of the current try.
void S_setup_code_blocks(reginfo *info) {
    REGEXP *const rx = info->prog;
    regexp *const r = ReANY(rx);
    RS.eval_state = 1;
    // The statements of a block reset the stack to their frame's base: raise it
    // to here, and keep the block's temporaries until the match ends.
    if (cxstack_ix >= 0) {
        context_frame *const cx = &cxstack[cxstack_ix];
        if (ZV_savestack_ix + 3 > ZV_savestack_max)
            Zorv_savestack_grow_cnt(3);
        ZV_savestack[ZV_savestack_ix++].any_i32 = cx->cx_oldsp;
        ZV_savestack[ZV_savestack_ix++].any_i32 = cxstack_ix;
        ZV_savestack[ZV_savestack_ix++].any_i32 = SAVEt_STACK_CXPOS;
        cx->cx_oldsp = (I32)(ZV_stack_sp - ZV_stack_base);
    }
    save_tmps();
    RS.pos_magic = nullptr;
    if (SV *const sv = info->subject) {
        GV *const defgv = ZV_defgv;
        // $_ is localised for the match, unless it is the subject already. The reference count is
        // raised because $_ now holds the subject too.
        if (defgv && GvSV_(defgv) != sv) {
            Zorv_save_generic_svref(&GvSV_(defgv));
            GvSV_(defgv) = SvREFCNT_inc(sv);
        }
        MAGIC *mg = SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)
                        ? Zorv_mg_find(sv, ZORV_MAGIC_regex_global)
                        : nullptr;
        // Without a position so far, the magic is created with -1, which stands for "no position".
        // That is also the value restored afterwards.
        if (!mg) {
            Zorv_sv_magic(sv, nullptr, ZORV_MAGIC_regex_global, nullptr, 0);
            mg = Zorv_mg_find(sv, ZORV_MAGIC_regex_global);
            mg->mg_len = -1;
        }
        RS.pos_magic = mg;
        RS.outer_pos = mg->mg_len;
    }
    if (!RS.eval_curpm)
        RS.eval_curpm = (PMOP *)Zorv_safesyscalloc(1, sizeof(PMOP));
    if (info->subject) {
        code_setup *const c = (code_setup *)Zorv_safesysmalloc(sizeof(code_setup));
        c->rx = rx;
        c->curpm = RS.eval_curpm;
        Zorv_save_destructor_x(S_code_setup_unwound, c);
    }
    RS.eval_curpm->op_pmregexp = rx;
    RS.outer_curpm = ZV_curpm;
    // Makes $& and the groups inside a block refer to the running match. The former op is kept in
    // RS.outer_curpm.
    ZV_curpm = RS.eval_curpm;
    // The copy from the last successful match is put aside and its flag cleared, since subbeg
    // points to the live subject during the match and must not be freed as if it were that copy.
    if (r->extflags & RXf_COPY_DONE) {
        RS.outer_subbeg = r->subbeg;
        RS.outer_sublen = (STRLEN)r->sublen;
        r->extflags &= ~RXf_COPY_DONE;
    } else {
        RS.outer_subbeg = nullptr;
    }
    r->subbeg = RS.bostr;
    r->sublen = RS.regeol - RS.bostr;
}

} // namespace

namespace {

// The capture array set aside while a pattern whose results are visible
// matches. A die while matching (a code block, a property's definition) puts
// it back; the record lives on the save stack, found by its offset.
struct offs_swap {
    regexp *r;
    regexp_paren_pair *old;
    bool live;
};

inline offs_swap *S_offs_record(I32 off) {
    // Looks the record up by offset each time: the save stack can be moved when it grows, which
    // would leave a stored pointer dangling.
    return (offs_swap *)save_alloc_ptr(off);
}

void S_offs_unwound(void *p) {
    offs_swap *const w = S_offs_record((I32)(intptr_t)p);
    // The flag shows whether the swap is still open. After a normal end it is cleared, and the
    // arrays must then be left alone, as the driver has dealt with them.
    if (w->live) {
        w->live = false;
        Zorv_safesysfree(w->r->offs);
        w->r->offs = w->old;
    }
}

// The match ended without a die; the record and its entry leave the save
// stack at once when nothing went on it since (they need no unwinding).
void S_offs_settled(I32 off, I32 base, I32 top) {
    if (ZV_savestack_ix == top)
        ZV_savestack_ix = base;
    else
        S_offs_record(off)->live = false;
}

} // namespace

namespace {

#ifndef ZORV_RE_DEBUGGING
// Whether a program that starts with an alternation may match at p: false
// only when every alternative fails in its leading literals and byte classes.
// Those nodes match one way or not at all and their failure changes nothing,
// so the matcher would fail there as well. (The traced engine shows each
// attempt, so it runs them all.)
bool S_alternatives_may_start(const regnode *alt, const char *p, const char *end) {
    // Tests each alternative without pushing a record and answers true at the first one that
    // cannot be ruled out. It may let a hopeless start through, but must not reject a start where
    // the matcher could succeed.
    const bool do_utf8 = RS.subject_utf8;
    const bool utf8_pattern = (RS.state_flags & STATE_UTF8_PATTERN) != 0;
    for (; alt && alt->type == BRANCH; alt = alt->next_off ? alt + alt->next_off : nullptr) {
        const char *l = p;
        const regnode *n = alt + 1;
        for (;; n += n->next_off) {
            const U8 type = n->type;
            if ((type == EXACT || type == EXACTF) && n->flags == 0)
                return true;
            // Literals are compared here only when both sides use the same encoding. Other
            // combinations reach the last branch, which leaves the decision to the matcher.
            if (type == EXACT && do_utf8 == utf8_pattern) {
                const I32 ln = n->flags;
                if (end - l < ln || memcmp(STRING(n), l, (size_t)ln) != 0)
                    break;
                l += ln;
            } else if (type == EXACTF && !do_utf8 && !utf8_pattern) {
                const I32 ln = n->flags;
                const U8 c = (U8)*STRING(n);
                if (end - l < ln || (c != (U8)*l && c != ZV_fold[(U8)*l]) ||
                    (ln > 1 && zorv_ibcmp_by(STRING(n), l, ln, ZV_fold)))
                    break;
                l += ln;
            } else if (type == ANYOF && !do_utf8 && n->flags == 0) {
                if (l >= end || !ANYOF_BIT(n, (U8)*l))
                    break;
                l++;
            } else {
                return true;
            }
            if (!n->next_off)
                return true;
        }
    }
    // Past the last alternative the alternation fails, as the matcher's does.
    return alt && alt->type == BRANCHJ;
}
#endif

} // namespace

// One attempt at *startpos. On failure *startpos may have been moved to a cut point set by a verb;
// the calling loops then step on from there, which is how the verbs skip starts.
I32 S_regtry(reginfo *info, char **startpos) {
    REGEXP *const rx = info->prog;
    regexp *const r = ReANY(rx);
    info->cutpoint = nullptr;
    // The set-up is made at the first attempt and stays for the later ones of this match.
    if ((r->extflags & RXf_EVAL_SEEN) && !RS.eval_state)
        S_setup_code_blocks(info);
    r->offs[0].start = *startpos - RS.bostr;
    RS.input_pos = *startpos;
    RE_TRACE(RE_DEBUG_EXECUTE_ANY, RS.reg_starttry = *startpos);
    RS.reglastparen = &r->lastparen;
    RS.reglastcloseparen = &r->lastcloseparen;
    // Captures of the attempt before are cleared. A paren_size of 0 means that no group has been
    // opened, so a capture save at the beginning stores none.
    r->lastparen = r->lastcloseparen = 0;
    RS.paren_size = 0;
    RS.regoffs = r->offs;
    S_grow_start_tmp(r->group_count);
    for (U32 i = 1; i <= r->group_count; i++)
        r->offs[i].start = r->offs[i].end = -1;
#ifndef ZORV_RE_DEBUGGING
    // (Verbs report through $REGMARK and $REGERROR at the end of every
    // attempt, and code blocks are left to run as they always did.)
    regnode *const first = REG_PROGRAM(rx)->program + 1;
    if (first->type == BRANCH && !(r->engine_flags & INTF_VERBARG_SEEN) &&
        !(r->extflags & RXf_EVAL_SEEN) &&
        !S_alternatives_may_start(first, *startpos, RS.regeol))
        return 0;
#endif
    const I32 save_ix = ZV_savestack_ix;
    if (S_regmatch(info, REG_PROGRAM(rx)->program + 1)) {
        r->offs[0].end = RS.input_pos - RS.bostr;
        return 1;
    }
    if (info->cutpoint)
        *startpos = info->cutpoint;
    S_unwind_to(save_ix);
    return 0;
}

namespace {

// A copy of a required substring in the other encoding, compiled for search as
// the original was; null when the characters do not fit that encoding.
SV *S_substr_copy(SV *from, bool to_utf8) {
    // Compiling appends the tail newline again, so the copy starts without it.
    const bool tail = S_substr_tail(from);
    SV *sv = Zorv_newSVpvn(SvPVX(from), SvCUR(from) - (tail ? 1 : 0));
    if (to_utf8) {
        Zorv_sv_utf8_upgrade_flags_grow(sv, SVopt_GET_MAGIC, 0);
    } else {
        SvFLAGS(sv) |= SVf_UTF8;
        // Downgrading fails if a character does not fit into a byte. The copy is dropped and the
        // caller remembers that no such form exists.
        if (!Zorv_sv_utf8_downgrade(sv, true)) {
            SvREFCNT_dec(sv);
            return nullptr;
        }
    }
    // Only a substring that was prepared for the fast search is prepared again; its flags about
    // the tail newline are carried over.
    if (SvFLAGS(from) & SVf_VALID)
        Zorv_fbm_compile(sv, BmFLAGS(from) & FBM_TAIL_FLAGS);
    return sv;
}

} // namespace

SV *S_substr_form(regexp *r, reg_substr_entry *e, bool utf8) {
    // The other encoding is produced at the first need and kept in the pattern. A byte form equal
    // to &ZV_sv_undef means that no byte subject can contain the substring, and callers have to
    // test for it.
    SV *sv = utf8 ? e->utf8_substr : e->byte_substr;
    if (sv)
        return sv;
    if (utf8)
        S_to_utf8_substr(r);
    else
        S_to_byte_substr(r);
    return utf8 ? e->utf8_substr : e->byte_substr;
}

void S_to_utf8_substr(regexp *r) {
    reg_substrs *const t = r->substr_table;
    for (reg_substr_entry *e : {&t->substr_float, &t->substr_anchored}) {
        if (!e->byte_substr || e->utf8_substr || e->byte_substr == &ZV_sv_undef)
            continue;
        e->utf8_substr = S_substr_copy(e->byte_substr, true);
        // The check entry is one of the two others under a second name, so it has to follow when
        // that entry gets its new form.
        if (e->byte_substr == t->substr_check.byte_substr)
            t->substr_check.utf8_substr = e->utf8_substr;
    }
}

void S_to_byte_substr(regexp *r) {
    reg_substrs *const t = r->substr_table;
    for (reg_substr_entry *e : {&t->substr_float, &t->substr_anchored}) {
        if (!e->utf8_substr || e->byte_substr)
            continue;
        SV *sv = S_substr_copy(e->utf8_substr, false);
        // A character above 255: no byte subject can hold this substring.
        e->byte_substr = sv ? sv : SvREFCNT_inc(&ZV_sv_undef);
        if (e->utf8_substr == t->substr_check.utf8_substr)
            t->substr_check.byte_substr = e->byte_substr;
    }
}

} // namespace ZORV_RE_NS

extern "C" {

// Finds a start and runs attempts with S_regtry. The kinds of pattern are tested from the most to
// the least restrictive: anchored, anchored at \G, led by a run of one character, with a required
// substring, with a start class, and finally each position in turn. Returns 1 with the offsets and
// subject stored in the pattern, or 0 with earlier results left in place.
I32 Zorv_regexec_flags(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *sv,
                       void *data, U32 flags) {
    regexp *const r = rx ? ReANY(rx) : nullptr;
    if (!r || !stringarg)
        Zorv_croak("NULL regexp parameter");
    const bool do_utf8 = SvUTF8(sv) && !(CopHINTS(ZV_curcop) & HINT_BYTES);
    if (do_utf8)
        r->extflags |= RXf_MATCH_UTF8;
    else
        r->extflags &= ~RXf_MATCH_UTF8;
    RS.subject_utf8 = do_utf8;
    const bool multiline = (r->extflags & RXf_PMf_MULTILINE) != 0;
    reg_program *const prog = REG_PROGRAM(rx);
    const I32 check_min =
        r->substr_table && r->substr_table->substr_check.min_offset < 0
            ? r->substr_table->substr_check.min_offset
            : 0;
    RE_TRACE_BEGIN();
    RE_TRACE(RE_DEBUG_EXECUTE_ANY, re_debug_start_match(rx, do_utf8, stringarg, strend, "Matching"));
    // A negative offset of the check substring lowers the length demanded here, so that such a
    // subject is not turned away too early.
    if (strend - stringarg < (SSize_t)r->minlen + check_min) {
        RE_TRACE(RE_DEBUG_EXECUTE_ANY, re_printf("String too short [regexec_flags]...\n"));
        return 0;
    }
    if (prog->program[0].flags != PROGRAM_MAGIC)
        Zorv_croak("corrupted regexp program");

    RS.state_flags = SvUTF8((SV *)rx) ? STATE_UTF8_PATTERN : 0;
    // Cleared for each match: eval_state so that code blocks are set up again, max_iter so that
    // the position cache is sized for this subject.
    RS.eval_state = 0;
    RS.max_iter = 0;
    reginfo info;
    info.prog = rx;
    info.startpos = stringarg;
    info.minend_pos = stringarg + minend;
    info.subject = sv;
    info.ganch = strbeg;
    info.cutpoint = nullptr;
    RS.bostr = strbeg;
    RS.regeol = strend;
    char *s = stringarg;

    // Works out where \G stands: from the start argument when the caller says to ignore pos(),
    // else from pos() of the subject, else from the data argument, else the start of the string.
    if (r->extflags & RXf_GPOS_SEEN) {
        MAGIC *mg;
        if (flags & EXECf_IGNORE_POS) {
            info.ganch = stringarg + r->gpos_offset;
            RE_TRACE(RE_DEBUG_EXTRA_GPOS,
                     re_printf("GPOS IGNOREPOS: reginfo.ganch = startpos + %lx\n",
                               (unsigned long)r->gpos_offset));
        } else if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) &&
                   (mg = Zorv_mg_find(sv, ZORV_MAGIC_regex_global)) && mg->mg_len >= 0) {
            info.ganch = strbeg + mg->mg_len;
            RE_TRACE(RE_DEBUG_EXTRA_GPOS, re_printf("GPOS MAGIC: reginfo.ganch = strbeg + %ld\n",
                                                    (long)mg->mg_len));
            if (r->extflags & RXf_ANCH_GPOS) {
                if (s > info.ganch)
                    return 0;
                // With an anchored \G the match has to begin a fixed distance before it. If that
                // lies before the string, no match is possible.
                s = info.ganch - r->gpos_offset;
                RE_TRACE(RE_DEBUG_EXTRA_GPOS, re_printf("GPOS ANCH_GPOS: s = ganch - %lx\n",
                                                        (unsigned long)r->gpos_offset));
                if (s < strbeg)
                    return 0;
            }
        } else if (data) {
            info.ganch = strbeg + (intptr_t)data;
            RE_TRACE(RE_DEBUG_EXTRA_GPOS, re_printf("GPOS DATA: reginfo.ganch= strbeg + %lx\n",
                                                    (unsigned long)(intptr_t)data));
        } else {
            info.ganch = strbeg;
            RE_TRACE(RE_DEBUG_EXTRA_GPOS, re_printf("GPOS: reginfo.ganch = strbeg\n"));
        }
    }

    // A failed attempt must not disturb the results that $1 shows now.
    regexp_paren_pair *swap = nullptr;
    I32 guard = -1, guard_base = 0, guard_top = 0;
    // The captures now visible belong to this same pattern. The attempts write into a fresh array,
    // and the old one is freed on success or put back on failure.
    if (ZV_curpm && ZV_curpm->op_pmregexp == rx) {
        swap = r->offs;
        r->offs = ZorvNewz((size_t)r->group_count + 1, regexp_paren_pair);
        guard_base = ZV_savestack_ix;
        guard = Zorv_save_alloc((I32)sizeof(offs_swap), 0);
        *S_offs_record(guard) = {r, swap, true};
        Zorv_save_destructor_x(S_offs_unwound, (void *)(intptr_t)guard);
        guard_top = ZV_savestack_ix;
    }

    {
        reg_substrs *const t = r->substr_table;
        // Where the start search left a studied subject: the driver goes on from there.
        char *scream_olds = nullptr;
        I32 scream_pos = -1;
        study_search_state d = {&scream_olds, &scream_pos};
        if (!(flags & EXECf_START_KNOWN) && t &&
            (t->substr_check.byte_substr || t->substr_check.utf8_substr)) {
            // Moves s to the first place that the required substring and the start class allow.
            // Null means that no place in the subject qualifies.
            s = Zorv_re_intuit_start(rx, sv, s, strend, flags, &d);
            if (!s)
                goto failed;
        }
        const I32 minlen = r->minlen;
        const bool studied = (flags & EXECf_STUDIED) && ZV_screamfirst;

        if (r->extflags & (RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL)) {
            // An anchored pattern gets its first try at the very beginning. Without multi-line
            // matching or an implicit anchor there is no second place to try.
            if (s == stringarg && S_regtry(&info, &s))
                goto got_it;
            if (!multiline && !(r->engine_flags & INTF_IMPLICIT) && !(r->extflags & RXf_ANCH_MBOL))
                goto failed;
            // One past the last start that leaves room for minlen characters.
            char *const past = S_hop(strend, -(minlen ? minlen - 1 : 0), strbeg, do_utf8);
            if (t && (t->substr_check.byte_substr || t->substr_check.utf8_substr)) {
                if (s != stringarg && S_regtry(&info, &s))
                    goto got_it;
                for (;;) {
                    if (s >= past)
                        goto failed;
                    s = S_hop(s, 1, strend, do_utf8);
                    // The start search leaps to the next line start worth trying, so lines without
                    // the required substring are not attempted.
                    if (r->extflags & (RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML)) {
                        s = Zorv_re_intuit_start(rx, sv, s, strend, flags, nullptr);
                        if (!s)
                            goto failed;
                    }
                    if (S_regtry(&info, &s))
                        goto got_it;
                }
            }
            while (s + 1 < past) {
                // Each place directly after a newline is a line start. For a minimum length of 3,
                // past is two characters before the end, so the last start tried still has three
                // characters to match.
                if (*s++ == '\n' && S_regtry(&info, &s))
                    goto got_it;
            }
            goto failed;
        }

        if ((r->extflags & RXf_ANCH_GPOS) && (r->extflags & RXf_GPOS_SEEN)) {
            if (info.ganch - strbeg >= (SSize_t)r->gpos_offset) {
                s = info.ganch - r->gpos_offset;
                if (S_regtry(&info, &s))
                    goto got_it;
            }
            goto failed;
        }

        if (t && (t->substr_anchored.byte_substr || t->substr_anchored.utf8_substr) &&
            (r->engine_flags & INTF_SKIP)) {
            // The pattern starts with a run of one character: after a failed try
            // the rest of that run cannot start a match either.
            SV *must = S_substr_form(r, &t->substr_anchored, do_utf8);
            if (!must || must == &ZV_sv_undef)
                goto failed;
            const char ch = SvPVX(must)[0];
            while (s < strend) {
                if (*s == ch) {
                    if (S_regtry(&info, &s))
                        goto got_it;
                    // The rest of the run is passed over, and the step after it is valid because
                    // the character there differs from ch. On "aaab" a failed try at offset 0
                    // moves to the "b" at 3 and goes on at 4.
                    do
                        s += do_utf8 ? ZV_utf8skip[(U8)*s] : 1;
                    while (s < strend && *s == ch);
                }
                s++;
            }
            goto failed;
        }

        // A floating substring is used here only when its greatest offset is less than the text
        // left; otherwise it would not narrow the starts.
        if (t && ((t->substr_anchored.byte_substr || t->substr_anchored.utf8_substr) ||
                  ((t->substr_float.byte_substr || t->substr_float.utf8_substr) &&
                   (SSize_t)t->substr_float.max_offset < strend - s))) {
            I32 back_max, back_min;
            SV *must;
            if (t->substr_anchored.byte_substr || t->substr_anchored.utf8_substr) {
                must = S_substr_form(r, &t->substr_anchored, do_utf8);
                back_max = back_min = t->substr_anchored.min_offset;
            } else {
                must = S_substr_form(r, &t->substr_float, do_utf8);
                back_min = t->substr_float.min_offset;
                back_max = t->substr_float.max_offset;
            }
            if (!must || must == &ZV_sv_undef)
                goto failed;
            const bool tail = S_substr_tail(must);
            const I32 mlen = (do_utf8 ? (I32)Zorv_utf8_length((const U8 *)SvPVX(must),
                                                              (const U8 *)SvPVX(must) + SvCUR(must))
                                      : (I32)SvCUR(must)) -
                             (tail ? 1 : 0);
            // The last start from which the substring still fits into the subject. Searching
            // beyond it cannot find anything.
            char *const last =
                back_min < 0 ? strend : S_hop(strend, -(mlen + back_min), strbeg, do_utf8);
            // The next start not yet tried.
            char *next = s;
            // An iterator of its own: the start search's has passed the occurrence it found.
            I32 own_pos = -1;
            while (s <= last) {
                char *const from = S_hopc(s, back_min, strbeg, strend, do_utf8);
                char *found;
                if (studied && (SvFLAGS(must) & SVf_VALID)) {
                    found = Zorv_screaminstr(sv, must, (I32)(from - strbeg), 0, &own_pos, 0);
                    if (found && (r->extflags & RXf_COPY_DONE))
                        found = strbeg + (found - SvPVX(sv));
                } else {
                    found = Zorv_fbm_instr((U8 *)from, (U8 *)strend, must,
                                           multiline ? FBM_MULTILINE : 0);
                }
                if (!found)
                    goto failed;
                // The earliest start this occurrence allows, if the subject reaches back that far.
                char *first;
                if (back_max < 0)
                    first = S_hopc(found, -back_max, strbeg, strend, do_utf8);
                else if (do_utf8)
                    first = S_reghopmaybe3(found, -back_max, strbeg);
                else
                    first = found - strbeg >= back_max ? found - back_max : nullptr;
                char *const stop = S_hopc(found, -back_min, strbeg, strend, do_utf8);
                // For a substring "bc" at offset 1 and the subject "xxabcd" the occurrence at 3
                // allows just the start 2, so offsets 0 and 1 are not tried. With a range of
                // offsets each start from first to stop is tried, but none before next, where an
                // attempt has already been made.
                s = first && first >= next ? first : next;
                for (;;) {
                    if (S_regtry(&info, &s))
                        goto got_it;
                    if (s >= stop)
                        break;
                    s += do_utf8 ? ZV_utf8skip[(U8)*s] : 1;
                }
                if (s >= strend)
                    goto failed;
                // Starts up to here are done. The search goes on for the next occurrence that a
                // later start could use.
                next = s += do_utf8 ? ZV_utf8skip[(U8)*s] : 1;
            }
            goto failed;
        }

        if (regnode *c = (regnode *)prog->start_class) {
            const U8 kind = ZV_regkind[c->type];
            // Only the last possible start is brought forward; the matcher itself reads up to
            // RS.regeol, which keeps the true end.
            if (minlen && kind != EXACT && kind != TRIE && c->type != CANY)
                strend = S_hop(strend, -(minlen - 1), RS.bostr, do_utf8);
            if (S_find_byclass(rx, c, s, strend, &info))
                goto got_it;
            goto failed;
        }

        // No narrowing but the tail: no match can start where the floating
        // substring no longer fits.
        SSize_t trim = 0;
        if (t && (t->substr_float.byte_substr || t->substr_float.utf8_substr)) {
            SV *fl = S_substr_form(r, &t->substr_float, do_utf8);
            if (!fl || fl == &ZV_sv_undef)
                goto failed;
            const char *const little = SvPVX(fl);
            const SSize_t len = (SSize_t)SvCUR(fl);
            char *last = nullptr;
            if (studied && (SvFLAGS(fl) & SVf_VALID)) {
                last = Zorv_screaminstr(sv, fl, (I32)(s - strbeg), 0, &scream_pos, 1);
                if (!last)
                    last = scream_olds;
                else if (r->extflags & RXf_COPY_DONE)
                    last = strbeg + (last - SvPVX(sv));
            } else if (S_substr_tail(fl) &&
                       (strend - strbeg >= len - 1 &&
                        memcmp(strend - len + 1, little, (size_t)len - 1) == 0)) {
                last = strend - len + 1;
            } else if (S_substr_tail(fl) && !multiline) {
                // The newline kept at the end of the substring is optional in the subject. Both
                // endings are tried, with the newline missing and with it present, before the
                // general search from the right is used for multi-line patterns.
                last = strend - strbeg >= len && memcmp(strend - len, little, (size_t)len) == 0
                           ? strend - len
                           : nullptr;
            } else {
                last = len ? Zorv_rninstr(s, strend, little, little + len) : strend;
            }
            if (!last)
                goto failed;
            // A start must lie at least min_offset before the last occurrence, so the end for
            // starts is moved back by that much.
            trim = strend - last + t->substr_float.min_offset;
        }
        // The minimum length also keeps starts away from the end, and the larger of the two limits
        // counts.
        if (minlen && trim < minlen)
            trim = minlen - 1;
        strend -= trim;
        if (do_utf8) {
            for (;;) {
                if (S_regtry(&info, &s))
                    goto got_it;
                if (s >= strend)
                    break;
                s += ZV_utf8skip[(U8)*s];
            }
        } else {
            // The test follows the attempt, so the position at strend is tried too. Without this
            // an empty match at the end would be missed.
            do {
                if (S_regtry(&info, &s))
                    goto got_it;
            } while (s++ < strend);
        }
        goto failed;
    }

got_it:
    if (guard >= 0)
        S_offs_settled(guard, guard_base, guard_top);
    Zorv_safesysfree(swap);
    if (RS.state_flags & STATE_TAINTED)
        r->extflags |= RXf_TAINTED_SEEN;
    else
        r->extflags &= ~RXf_TAINTED_SEEN;
    // Runs before the subject is stored below, because it puts back the copy of the last match
    // together with its flag, and that copy is what has to be freed or kept.
    if (RS.eval_state)
        S_restore_pos(rx);
    if (r->names_hash)
        Zorv_hv_iterinit(r->names_hash);
    // The caller matches the same subject again and keeps what it stored the first time.
    if (flags & EXECf_REPEAT)
        return 1;
    if (r->extflags & RXf_COPY_DONE) {
        Zorv_safesysfree(r->subbeg);
        r->extflags &= ~RXf_COPY_DONE;
    }
    // RS.regeol is used since strend may have been moved back while looking for a start.
    r->sublen = RS.regeol - strbeg;
    if (flags & EXECf_COPY_SUBJECT) {
        r->extflags |= RXf_COPY_DONE;
        // The copy keeps $1 and the like valid when the subject is changed later. One byte more is
        // allocated for the closing NUL.
        r->subbeg = (char *)Zorv_safesysmalloc((size_t)r->sublen + 1);
        memcpy(r->subbeg, strbeg, (size_t)r->sublen);
        r->subbeg[r->sublen] = '\0';
    } else {
        r->subbeg = strbeg;
    }
    return 1;
failed:
    RE_TRACE(RE_DEBUG_EXECUTE_ANY, re_printf("%sMatch failed%s\n", ZV_colors[4], ZV_colors[5]));
    if (RS.eval_state)
        S_restore_pos(rx);
    if (guard >= 0)
        S_offs_settled(guard, guard_base, guard_top);
    // The attempts wrote into the substitute array, which is thrown away so that $1 shows the
    // results of the last successful match.
    if (swap) {
        Zorv_safesysfree(r->offs);
        r->offs = swap;
    }
    return 0;
}

#ifndef ZORV_RE_DEBUGGING
// A short form of Zorv_regexec_flags. A nosave of 0 asks for a copy of the subject, and other
// values leave the pattern pointing into the caller's string.
I32 Zorv_pregexec(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *screamer,
                  U32 nosave) {
    return Zorv_regexec_flags(rx, stringarg, strend, strbeg, minend, screamer, nullptr,
                              nosave ? 0 : EXECf_COPY_SUBJECT);
}
#endif

} // extern "C"
