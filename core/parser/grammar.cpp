// The parser driver: runs the grammar's automaton (tables generated from
// grammar.y) on the parser stack of the current parser record, performs each
// rule's action, recovers from syntax errors, and formats compile errors.
#include <stdio.h>

#include "grammar_tables.h"
#include "interp/messages_internal.h"
#include "lexer/lexer_internal.h"
#include "parser/op_internal.h"

namespace {

// Kept apart from 0, which is the end of input. Negative codes from the lexer are turned into 0
// before they are stored, so they can't be mistaken for this mark.
constexpr I32 S_NO_TOKEN = -2;
// These two match the kinds in the generated S_value_kind table. Integers have a kind there too,
// but they own no memory, so nothing here needs to name it.
constexpr int S_KIND_OP = 1;
constexpr int S_KIND_TEXT = 2;
constexpr I32 S_ERROR_LIMIT = 10;
constexpr ptrdiff_t S_NEAR_WINDOW = 200;
// The largest U32, so that the first real line compared with it in the block rules is smaller and
// replaces it.
constexpr U32 S_NO_LINE = 0xFFFFFFFFu;

// Turns a lexer code into the column number the tables use. Zero and negative codes become symbol
// 0, the end of input, and a code past the translate table becomes the undefined symbol instead of
// reading beyond the array.
inline int S_token_symbol(I32 code) {
    if (code <= 0)
        return 0;
    return code <= S_YYMAXUTOK ? S_yytranslate[code] : S_YYUNDEF;
}

// The parse running now, and the parse whose last error was one too many or
// whose die was put off. That one stops at its next step rather than at once:
// then every op and value has an owner that the die frees, none is held only
// by the lexer or an action.
parser *S_running = nullptr;
parser *S_stopping = nullptr;
// What it stops with: a die put off to that step (a croak's message takes the
// queued errors in front, a fatal warning's does not), or null for the limit.
SV *S_stop_message = nullptr;
// Read only when S_stop_message is set: true ends the parse through Zorv_croak, false through
// Zorv_die_with_hook_.
bool S_stop_croaks = false;
// The context the running parse's actions and lexer work in: code they run (a
// BEGIN block, a fold) has frames of its own, and its dies are caught there.
I32 S_running_cxix = -1;
ZORVSI *S_running_si = nullptr;

const char *S_error_file() {
    GV *filegv = CopFILEGV(ZV_curcop);
    // A statement without a file shows the formatter's text for a null string.
    return filegv && isGV_with_GP(filegv) && GvGP(filegv) && GvSV_(filegv) &&
                   SvPOK(GvSV_(filegv))
               ? SvPVX_const(GvSV_(filegv))
               : "(null)";
}

// Inside an eval the errors gathered so far in the error variable go in front of the final line,
// so they are not lost. Outside one the line stands alone.
ZORV_NORETURN void S_too_many_errors() {
    const char *file = S_error_file();
    SV *errsv = ZV_errgv ? GvSV_(ZV_errgv) : nullptr;
    if (ZV_in_eval && errsv && SvPOK(errsv) && SvCUR(errsv))
        Zorv_croak("%-p%s has too many errors.\n", errsv, file);
    Zorv_croak("%s has too many errors.\n", file);
}

ZORV_NORETURN void S_stop() {
    if (!S_stop_message)
        S_too_many_errors();
    if (S_stop_croaks)
        Zorv_croak("%-p", (void *)S_stop_message);
    // The unwinding frees the held message.
    Zorv_die_with_hook_(Zorv_sv_mortalcopy(S_stop_message));
}

// The last reduction installs an eval's root, before the step that stops.
inline void S_stop_if_stopping(const parser *p, OP *outer_root) {
    if (S_stopping != p)
        return;
    // A root that differs from the one seen when Zorv_yyparse began was built by this parse. It is
    // freed and the outer one put back before the die, so that the unwinding doesn't find a
    // half-accepted program.
    if (ZV_in_eval && ZV_eval_root != outer_root) {
        Zorv_op_free(ZV_eval_root);
        ZV_eval_root = outer_root;
        ZV_eval_start = nullptr;
    }
    S_stop();
}

// Whether a die can wait for the running parse's next step: no frame of code
// the parse runs stands in between.
bool S_can_defer_die() {
    const parser *p = ZV_parser;
    return p && p == S_running && cxstack_ix == S_running_cxix && ZV_curstackinfo == S_running_si;
}

// The first reason to stop wins: once the parse is marked as stopping, a later die only raises the
// error count and its message is dropped. The message is copied, as the caller's value may be gone
// by the next step.
void S_defer_die(SV *msv, bool croaks) {
    parser *const p = ZV_parser;
    // Counted as an error: what the action still builds is neither folded nor
    // run (a BEGIN block) before the parse stops.
    ++p->error_count;
    if (S_stopping == p)
        return;
    S_stopping = p;
    S_stop_message = Zorv_newSVsv(msv);
    S_stop_croaks = croaks;
}

// Each stack frame owns one reference to the sub being compiled when it was made, which keeps that
// sub's pad alive for the ops in the frame. S_cv_dec gives it back when the frame goes.
inline CV *S_compcv_ref() {
    return (CV *)(ZV_compcv ? SvREFCNT_inc((SV *)ZV_compcv) : nullptr);
}

inline void S_cv_dec(CV *cv) {
    if (cv)
        SvREFCNT_dec((SV *)cv);
}

// An op tree on the stack was built against its frame's pad. A sub whose
// definition took its pad away (a use's BEGIN block) has none to give.
void S_use_pad_of(CV *cv) {
    // This changes the current sub and pad and does not put the old ones back. It is meant for the
    // freeing paths, where frames of several nested subs are released one after another and each
    // switches to its own pad.
    if (cv && cv != ZV_compcv && CvPADLIST(cv)) {
        ZV_compcv = cv;
        ZV_comppad = (PAD *)AvARRAY(CvPADLIST(cv))[1];
        ZV_curpad = AvARRAY(ZV_comppad);
    }
}

// What a token value nobody will take any more owns.
void S_free_token_value(I32 code, token_value v) {
    const int kind = S_value_kind[S_token_symbol(code)];
    if (kind == S_KIND_OP)
        Zorv_op_free(v.opval);
    else if (kind == S_KIND_TEXT)
        Zorv_safesysfree(v.pval);
}

// The lookahead and the forced tokens of a parse given up: read after the top
// frame was made, so built against its pad.
void S_drop_unread_tokens(parser *p) {
    // A lookahead of 0 or S_NO_TOKEN owns nothing, so without forced tokens there is nothing to
    // free and the pad is left as it is.
    if (p->lookahead <= 0 && !p->forced_count)
        return;
    S_use_pad_of(p->stack_top->compcv);
    if (p->lookahead > 0) {
        S_free_token_value(p->lookahead, p->lookahead_value);
        p->lookahead = S_NO_TOKEN;
    }
    for (I32 i = 0; i < p->forced_count; i++)
        S_free_token_value(p->forced_types[i], p->forced_values[i]);
    p->forced_count = 0;
}

// Whether a frame of the stack takes the error token.
bool S_can_recover(const parser *p) {
    // Looks down the stack without popping anything, with the same test the recovery loop uses
    // later. The answer is needed beforehand because the unread tokens must be freed while the top
    // frame, and so their pad, is still there.
    for (const parser_frame *ps = p->stack_top;; ps--) {
        int yyn = S_yypact[ps->state];
        if (yyn != S_YYPACT_NINF) {
            yyn += S_YYERROR_SYM;
            if (yyn >= 0 && yyn <= S_YYLAST && S_yycheck[yyn] == S_YYERROR_SYM &&
                S_yytable[yyn] > 0)
                return true;
        }
        if (ps == p->stack)
            return false;
    }
}

// The order matters: the save stack is first unwound to where it stood when the frame was made,
// then the frame's pad becomes current, then the value is freed. The reference to the sub goes
// last, because it keeps that pad alive. Error recovery passes true and clears op_latefree first;
// the unwinding after an exception passes false.
void S_release_frame(parser_frame *ps, bool clear_latefree) {
    if (ZV_savestack_ix > ps->savestack_ix)
        Zorv_leave_scope(ps->savestack_ix);
    const int kind = S_value_kind[S_yystos[ps->state]];
    if (kind == S_KIND_OP && ps->val.opval) {
        S_use_pad_of(ps->compcv);
        if (clear_latefree)
            ps->val.opval->op_latefree = 0;
        Zorv_op_free(ps->val.opval);
    } else if (kind == S_KIND_TEXT) {
        Zorv_safesysfree(ps->val.pval);
    }
    S_cv_dec(ps->compcv);
}

// Save-stack destructor: what an exception leaves on the stack of a parse.
void S_clear_yystack(void *arg) {
    // Zorv_yyparse registers this at its start, so it also runs when a parse ends normally. By
    // then stack_top is back at the bottom and only unread tokens can remain.
    parser *p = (parser *)arg;
    if (!p->stack)
        return;
    S_drop_unread_tokens(p);
    if (p->stack_top == p->stack)
        return;
    // If the exception came out of a rule's action, the top reduce_length frames have handed their
    // values to that action, and freeing them here would free them twice. Those frames only give
    // up their sub references; the frames below are released in full.
    parser_frame *ps = p->stack_top;
    // A reduction was running: its frames' values now belong to the action.
    for (I32 i = p->reduce_length; i > 0 && ps > p->stack; i--, ps--)
        S_cv_dec(ps->compcv);
    for (; ps > p->stack; ps--)
        S_release_frame(ps, false);
}

// Every pass over an op tree recurses into the nesting of the source, and the
// parser stack grows with that nesting: past this many frames the source is
// refused, well before any pass can run out of C stack. A plain block nests
// three frames deep, an array constructor one.
constexpr I32 S_MAX_FRAMES = 10000;

ZORV_NORETURN void S_nested_too_deeply() {
    SV *errsv = ZV_errgv ? GvSV_(ZV_errgv) : nullptr;
    if (ZV_in_eval && errsv && SvPOK(errsv) && SvCUR(errsv))
        Zorv_croak("%-pNested too deeply", errsv);
    Zorv_croak("Nested too deeply");
}

void S_grow_stack(parser *p) {
    const ptrdiff_t used = p->stack_top - p->stack;
    // The caller asks for room while one frame is still spare. At the largest size, 10001, that
    // happens when used + 1 reaches 10000, and this test then refuses. A stack of 8000 would
    // double to 16000 and is cut to 10001 instead.
    if (used + 1 >= S_MAX_FRAMES)
        S_nested_too_deeply();
    if (p->stack_size > I32_MAX / 2)
        Zorv_croak("%s", ZV_memory_wrap);
    // The last growth stops at the limit, where the next one refuses.
    const I32 size = p->stack_size * 2 < S_MAX_FRAMES ? p->stack_size * 2 : S_MAX_FRAMES + 1;
    ZorvRenew(p->stack, size, parser_frame);
    p->stack_size = size;
    // The array may have moved, so the top is worked out again from its index. Any frame pointer
    // taken before this call is stale.
    p->stack_top = p->stack + used;
}

// Does not check for room. The loop in Zorv_yyparse makes sure of it at the start of each step,
// and a step pushes at most one frame.
void S_push_frame(parser *p, int state, token_value val) {
    parser_frame *ps = ++p->stack_top;
    ps->val = val;
    ps->state = (I16)state;
    ps->savestack_ix = ZV_savestack_ix;
    ps->compcv = S_compcv_ref();
}

// The flags a sub named like a special block gets, and a use's sub.
void S_mark_special_cv() {
    CvFLAGS(ZV_compcv) |= CVf_UNIQUE;
    SvFLAGS(ZV_compcv) |= SVf_FAKE;
}

// True only for an exact match with one of the plain names, in capitals; a name with a package in
// front is not matched. A null op or one without a string value is not special.
bool S_is_special_block_name(const OP *o) {
    static const char *const names[] = {"BEGIN", "END", "INIT", "CHECK", "UNITCHECK"};
    SV *sv = o ? cSVOPx(o)->op_sv : nullptr;
    if (!sv || !SvPOK(sv))
        return false;
    for (const char *n : names)
        if (strcmp(SvPVX_const(sv), n) == 0)
            return true;
    return false;
}

void S_warn_do_sub() {
    Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "Use of \"do\" to call subroutines is deprecated");
}

// Call lists put the thing to be called last: invocant, arguments, then the method.
// S_call_with_args keeps the same order with the code reference at the end.
OP *S_method_call(OP *invocant_and_args, OP *method) {
    return Zorv_convert(
        OP_ENTERSUB, OPf_STACKED,
        Zorv_append_elem(OP_LIST, invocant_and_args, Zorv_newUNOP(OP_METHOD, 0, method)));
}

OP *S_call_with_args(OP *args, OP *cvref) {
    return Zorv_newUNOP(OP_ENTERSUB, OPf_STACKED, Zorv_append_elem(OP_LIST, args, cvref));
}

// Rule actions; top is the frame of the right side's last symbol, len its
// length. The result is preset to $1.
token_value S_action(int rule, parser_frame *top, int len, token_value r) {
// The k-th symbol of the right side lies len - k frames below the top. In a rule of length 3,
// OPV(1) is top[-2] and OPV(3) is top[0]. The value kind isn't checked, so the macro must fit what
// the symbol carries.
#define OPV(k) (top[(k)-len].val.opval)
#define IV(k) (top[(k)-len].val.ival)
#define PV(k) (top[(k)-len].val.pval)
    parser *const p = ZV_parser;
    switch (rule) {
    case 2:
        Zorv_newPROG(Zorv_block_end(IV(1), OPV(2)));
        break;
    case 3:
    case 7:
        // Keeps the smaller of the two lines, so a statement holding a block is placed no later
        // than the block's opening. S_NO_LINE is larger than any line and so gives way to it.
        if (p->statement_line > (U32)IV(1))
            p->statement_line = (U32)IV(1);
        r.opval = Zorv_block_end(IV(2), OPV(3));
        break;
    case 4:
        r.ival = Zorv_block_start(1);
        break;
    case 5:
        // The result is the pad offset of a new lexical $_, which travels as an integer until the
        // rule for given passes it on as a PADOFFSET.
        r.ival = (I32)Zorv_allocmy("$_", 2, 0);
        break;
    case 6:
        p->expect = EXPECT_STATEMENT;
        r.ival = Zorv_block_start(1);
        break;
    case 8:
        r.ival = Zorv_block_start(0);
        break;
    case 9:
    case 19:
    case 27:
    case 34:
    case 45:
    case 64:
    case 71:
    case 73:
    case 75:
    case 77:
    case 198:
    case 200:
        r.opval = nullptr;
        break;
    case 11: {
        // Taken before the append, which hands both lists over. Only two real statements joined
        // together set the block scope hint; an empty one on either side does not.
        const bool both = OPV(1) && OPV(2);
        r.opval = Zorv_append_list(OP_LINESEQ, OPV(1), OPV(2));
        ZV_pad_reset_pending = 1;
        if (both)
            ZV_hints |= HINT_BLOCK_SCOPE;
        break;
    }
    case 12:
    case 15:
    case 18:
        r.opval = Zorv_newSTATEOP(0, PV(1), OPV(2));
        break;
    case 16:
        // A label on an empty statement still needs an op to carry it, so a null op is wrapped in
        // a state op. Without a label there is no op at all and the pending line is forgotten.
        if (PV(1)) {
            r.opval = Zorv_newSTATEOP(0, PV(1), Zorv_newOP(OP_NULL, 0));
        } else {
            r.opval = nullptr;
            p->statement_line = S_NO_LINE;
        }
        p->expect = EXPECT_STATEMENT;
        break;
    case 17:
        r.opval = Zorv_newSTATEOP(0, PV(1), OPV(2));
        p->expect = EXPECT_STATEMENT;
        break;
    case 21:
        // In a statement modifier the condition is written last but must be tested first, so the
        // third symbol becomes the left operand: "x if y" is built as y AND x. The rule after it
        // builds "unless" with OR in the same way.
        r.opval = Zorv_newLOGOP(OP_AND, 0, OPV(3), OPV(1));
        break;
    case 22:
        r.opval = Zorv_newLOGOP(OP_OR, 0, OPV(3), OPV(1));
        break;
    case 23:
        r.opval = Zorv_newLOOPOP(OPf_PARENS, 1, Zorv_scalar(OPV(3)), OPV(1));
        break;
    case 24:
        r.opval = Zorv_newLOOPOP(OPf_PARENS, 1, OPV(3), OPV(1));
        break;
    case 25:
        r.opval = Zorv_newFOROP(0, nullptr, (U32)IV(2), nullptr, OPV(3), OPV(1), nullptr);
        break;
    case 26:
        r.opval = Zorv_newWHENOP(OPV(3), Zorv_scope(OPV(1)));
        break;
    case 28:
        if (OPV(2))
            OPV(2)->op_flags |= OPf_PARENS;
        r.opval = Zorv_scope(OPV(2));
        break;
    case 29:
        p->statement_line = (U32)IV(1);
        // The condition gets a state op of its own, after statement_line has been set from the
        // rule's first symbol, so that it has its own place in the source and not just that of the
        // opening test.
        r.opval = Zorv_newCONDOP(0, Zorv_newSTATEOP(OPf_SPECIAL, nullptr, OPV(3)),
                                 Zorv_scope(OPV(5)), OPV(6));
        ZV_hints |= HINT_BLOCK_SCOPE;
        break;
    case 30:
    case 31:
        p->statement_line = (U32)IV(1);
        r.opval = Zorv_block_end(IV(3), Zorv_newCONDOP(0, OPV(4), Zorv_scope(OPV(6)), OPV(7)));
        break;
    case 32:
        r.opval = Zorv_block_end(IV(3), Zorv_newWHENOP(OPV(4), Zorv_scope(OPV(6))));
        break;
    case 33:
        r.opval = Zorv_newWHENOP(nullptr, Zorv_scope(OPV(2)));
        break;
    case 35:
        r.opval = Zorv_scope(OPV(2));
        break;
    case 36:
    case 37:
        p->statement_line = (U32)IV(2);
        r.opval = Zorv_block_end(
            IV(4),
            Zorv_newSTATEOP(0, PV(1),
                            Zorv_newWHILEOP(0, 1, nullptr, IV(2), OPV(5), OPV(8), OPV(9), IV(7))));
        break;
    case 38:
        r.opval = Zorv_block_end(
            IV(4), Zorv_newFOROP(0, PV(1), (U32)IV(2), OPV(5), OPV(7), OPV(9), OPV(10)));
        break;
    case 39:
        r.opval = Zorv_block_end(IV(5),
                                 Zorv_newFOROP(0, PV(1), (U32)IV(2), Zorv_mod(OPV(3), OP_ENTERLOOP),
                                               OPV(6), OPV(8), OPV(9)));
        break;
    case 40:
        r.opval = Zorv_block_end(
            IV(4), Zorv_newFOROP(0, PV(1), (U32)IV(2), nullptr, OPV(5), OPV(7), OPV(8)));
        break;
    case 41: {
        p->statement_line = (U32)IV(2);
        // Both statements own a label: the initialiser's gets a copy.
        char *label2 = OPV(5) && PV(1) ? Zorv_savepv(PV(1)) : nullptr;
        // The loop's step expression goes where the while rules pass their continue block, so one
        // loop builder serves both forms. The initialiser, if there is one, becomes a separate
        // statement in front of the loop, and both lie inside the scope that block_end closes.
        OP *s = Zorv_newSTATEOP(
            0, PV(1),
            Zorv_newWHILEOP(0, 1, nullptr, IV(2), Zorv_scalar(OPV(7)), OPV(12), OPV(10), IV(9)));
        if (OPV(5))
            s = Zorv_append_elem(OP_LINESEQ, Zorv_newSTATEOP(0, label2, OPV(5)), s);
        r.opval = Zorv_block_end(IV(4), s);
        break;
    }
    case 42:
        // A bare block is built as a loop without a condition, with -1 in place of a line, which
        // gives it a loop's label and continue block.
        r.opval = Zorv_newSTATEOP(0, PV(1),
                                  Zorv_newWHILEOP(0, 1, nullptr, -1, nullptr, OPV(2), OPV(3), 0));
        break;
    case 43:
        p->statement_line = (U32)IV(2);
        r.opval = Zorv_block_end(
            IV(4), Zorv_newSTATEOP(0, PV(1),
                                   Zorv_newGIVENOP(OPV(6), Zorv_scope(OPV(8)), (PADOFFSET)IV(5))));
        break;
    case 44:
        // Whether lexicals are waiting to be introduced must be read before the next call, which
        // introduces them.
        r.ival = ZV_min_intro_pending && ZV_max_intro_pending >= ZV_min_intro_pending;
        Zorv_intro_my();
        break;
    case 47: {
        token_value one;
        one.opval = nullptr;
        // A condition left out counts as true: the text "1" goes through the number scanner to
        // give an ordinary constant op.
        Zorv_scan_num("1", &one);
        r.opval = one.opval;
        break;
    }
    case 49:
        r.opval = Zorv_invert(Zorv_scalar(OPV(1)));
        break;
    case 50:
    case 51:
    case 52:
        Zorv_intro_my();
        break;
    case 53:
        r.pval = nullptr;
        break;
    case 61:
        r.opval = Zorv_newOP(OP_NULL, 0);
        break;
    case 62: {
        CV *cv = ZV_compcv;
        // Zorv_newFORM is given a reference of its own, because cv is still examined after the
        // call. When the format lies inside a sub that isn't marked unique, a further reference
        // goes into the current pad.
        SvREFCNT_inc((SV *)cv);
        Zorv_newFORM(IV(2), OPV(3), OPV(4));
        r.opval = nullptr;
        if (CvOUTSIDE(cv) && !(CvFLAGS(CvOUTSIDE(cv)) & CVf_UNIQUE)) {
            SvREFCNT_inc((SV *)cv);
            Zorv_pad_add_anon((SV *)cv, 0);
        }
        break;
    }
    case 65:
        // The new sub was put on the save stack by the rule that started it, and that entry drops
        // one reference when its scope ends. This extra one belongs to the finished definition;
        // without it the sub would be freed at the end of the scope. The rules for named,
        // anonymous and use subs do the same.
        SvREFCNT_inc((SV *)ZV_compcv);
        Zorv_newMYSUB(IV(2), OPV(3), OPV(4), OPV(5), OPV(6));
        r.opval = nullptr;
        break;
    case 66:
        SvREFCNT_inc((SV *)ZV_compcv);
        Zorv_newATTRSUB(IV(2), OPV(3), OPV(4), OPV(5), OPV(6));
        r.opval = nullptr;
        break;
    case 67:
    case 68:
    case 69:
        // The three rules begin a named sub, an anonymous sub and a format, in that order. Each
        // makes a new ZV_compcv, and the save stack owns it until the definition takes its own
        // reference, so a sub abandoned by an error is still freed.
        r.ival = rule == 69 ? Zorv_start_subparse(1, 0)
                            : Zorv_start_subparse(0, rule == 68 ? CVf_ANON : 0);
        Zorv_save_freesv((SV *)ZV_compcv);
        break;
    case 70:
        if (S_is_special_block_name(OPV(1)))
            S_mark_special_cv();
        break;
    case 74:
    case 76:
        r.opval = OPV(2);
        break;
    case 79:
        r.opval = nullptr;
        p->expect = EXPECT_STATEMENT;
        break;
    case 80:
        Zorv_package(OPV(3));
        if (OPV(2))
            Zorv_package_version(OPV(2));
        r.opval = nullptr;
        break;
    case 81:
        S_mark_special_cv();
        break;
    case 82:
        SvREFCNT_inc((SV *)ZV_compcv);
        Zorv_utilize(IV(1), IV(2), OPV(4), OPV(5), OPV(6));
        r.opval = nullptr;
        break;
    case 83:
    case 125:
        r.opval = Zorv_newLOGOP(OP_AND, 0, OPV(1), OPV(3));
        break;
    case 84:
        r.opval = Zorv_newLOGOP(IV(2), 0, OPV(1), OPV(3));
        break;
    case 85:
    case 127:
        r.opval = Zorv_newLOGOP(OP_DOR, 0, OPV(1), OPV(3));
        break;
    case 88:
        r.opval = Zorv_append_elem(OP_LIST, OPV(1), OPV(3));
        break;
    case 90:
        // The handle is put in front of the arguments as a glob reference. The next rule does the
        // same for the form with parentheses, where the opening one moves handle and list along by
        // one symbol.
        r.opval = Zorv_convert(IV(1), OPf_STACKED,
                               Zorv_prepend_elem(OP_LIST, Zorv_newGVREF(IV(1), OPV(2)), OPV(3)));
        break;
    case 91:
        r.opval = Zorv_convert(IV(1), OPf_STACKED,
                               Zorv_prepend_elem(OP_LIST, Zorv_newGVREF(IV(1), OPV(3)), OPV(4)));
        break;
    case 92:
        r.opval = S_method_call(Zorv_prepend_elem(OP_LIST, Zorv_scalar(OPV(1)), OPV(5)), OPV(3));
        break;
    case 93:
        r.opval = S_method_call(Zorv_scalar(OPV(1)), OPV(3));
        break;
    case 94:
        r.opval = S_method_call(Zorv_prepend_elem(OP_LIST, OPV(2), OPV(3)), OPV(1));
        break;
    case 95:
        r.opval = S_method_call(Zorv_prepend_elem(OP_LIST, OPV(2), OPV(4)), OPV(1));
        break;
    case 96:
        r.opval = Zorv_convert(IV(1), 0, OPV(2));
        break;
    case 97:
        r.opval = Zorv_convert(IV(1), 0, OPV(3));
        break;
    case 98:
        // Empty: the braced block is the top frame, the sub's floor below it.
        SvREFCNT_inc((SV *)ZV_compcv);
        // This rule has no symbols of its own, so OPV and IV would point above the stack. The
        // frames are therefore addressed from the top, and their values have to be read before the
        // result is pushed.
        r.opval = Zorv_newANONATTRSUB(top[-1].val.ival, nullptr, nullptr, top[0].val.opval);
        // The block is the sub's body now: a die before the call is reduced
        // must not free it a second time from the stack.
        top[0].val.opval = nullptr;
        break;
    case 99:
        r.opval = Zorv_newUNOP(
            OP_ENTERSUB, OPf_STACKED,
            Zorv_append_elem(OP_LIST, Zorv_prepend_elem(OP_LIST, OPV(4), OPV(5)), OPV(1)));
        break;
    case 102:
        r.opval = Zorv_newBINOP(OP_GELEM, 0, OPV(1), Zorv_scalar(OPV(3)));
        // After a subscript's closing brace the lexer is told that an operator comes next, before
        // the next token is read. The other brace subscripts set this too; the square bracket ones
        // leave it alone.
        p->expect = EXPECT_OPERATOR;
        break;
    case 103:
        r.opval = Zorv_newBINOP(OP_AELEM, 0, Zorv_oopsAV(OPV(1)), Zorv_scalar(OPV(3)));
        break;
    case 104:
        r.opval = Zorv_newBINOP(OP_AELEM, 0, Zorv_doref(Zorv_newAVREF(OPV(1)), OP_RV2AV, 1),
                                Zorv_scalar(OPV(4)));
        break;
    case 105:
        r.opval = Zorv_newBINOP(OP_AELEM, 0, Zorv_doref(Zorv_newAVREF(OPV(1)), OP_RV2AV, 1),
                                Zorv_scalar(OPV(3)));
        break;
    case 106:
        r.opval = Zorv_newBINOP(OP_HELEM, 0, Zorv_oopsHV(OPV(1)), Zorv_jmaybe(OPV(3)));
        p->expect = EXPECT_OPERATOR;
        break;
    case 107:
        r.opval = Zorv_newBINOP(OP_HELEM, 0, Zorv_doref(Zorv_newHVREF(OPV(1)), OP_RV2HV, 1),
                                Zorv_jmaybe(OPV(4)));
        p->expect = EXPECT_OPERATOR;
        break;
    case 108:
        r.opval = Zorv_newBINOP(OP_HELEM, 0, Zorv_doref(Zorv_newHVREF(OPV(1)), OP_RV2HV, 1),
                                Zorv_jmaybe(OPV(3)));
        p->expect = EXPECT_OPERATOR;
        break;
    case 109:
    case 112:
        r.opval = Zorv_newUNOP(OP_ENTERSUB, OPf_STACKED, Zorv_newCVREF(0, Zorv_scalar(OPV(1))));
        break;
    case 110:
        r.opval = S_call_with_args(OPV(4), Zorv_newCVREF(0, Zorv_scalar(OPV(1))));
        break;
    case 111:
        r.opval = S_call_with_args(OPV(3), Zorv_newCVREF(0, Zorv_scalar(OPV(1))));
        break;
    case 113:
        r.opval = Zorv_newSLICEOP(0, OPV(5), OPV(2));
        break;
    case 114:
        r.opval = Zorv_newSLICEOP(0, OPV(4), nullptr);
        break;
    case 115:
        r.opval = Zorv_newASSIGNOP(OPf_STACKED, OPV(1), IV(2), OPV(3));
        break;
    case 116:
    case 118:
    case 119:
    case 120:
    case 121:
    case 122:
    case 123:
        r.opval = Zorv_newBINOP(IV(2), 0, Zorv_scalar(OPV(1)), Zorv_scalar(OPV(3)));
        break;
    case 117: {
        // The left side of a repetition keeps its own context, since a list in parentheses may be
        // repeated as a list. For the other operators of this rule both sides are made scalar.
        OP *left = IV(2) != OP_REPEAT ? Zorv_scalar(OPV(1)) : OPV(1);
        r.opval = Zorv_newBINOP(IV(2), 0, left, Zorv_scalar(OPV(3)));
        break;
    }
    case 124:
        r.opval = Zorv_newRANGE(IV(2), Zorv_scalar(OPV(1)), Zorv_scalar(OPV(3)));
        break;
    case 126:
        r.opval = Zorv_newLOGOP(OP_OR, 0, OPV(1), OPV(3));
        break;
    case 128:
        r.opval = Zorv_bind_match(IV(2), OPV(1), OPV(3));
        break;
    case 129:
        r.opval = Zorv_newUNOP(OP_NEGATE, 0, Zorv_scalar(OPV(2)));
        break;
    case 130:
        r.opval = OPV(2);
        break;
    case 131:
        r.opval = Zorv_newUNOP(OP_NOT, 0, Zorv_scalar(OPV(2)));
        break;
    case 132:
        r.opval = Zorv_newUNOP(OP_COMPLEMENT, 0, Zorv_scalar(OPV(2)));
        break;
    case 133:
        r.opval =
            Zorv_newUNOP(OP_POSTINC, 0, S_mod_guarded(Zorv_scalar(OPV(1)), OP_POSTINC, nullptr));
        break;
    case 134:
        r.opval =
            Zorv_newUNOP(OP_POSTDEC, 0, S_mod_guarded(Zorv_scalar(OPV(1)), OP_POSTDEC, nullptr));
        break;
    case 135:
        r.opval =
            Zorv_newUNOP(OP_PREINC, 0, S_mod_guarded(Zorv_scalar(OPV(2)), OP_PREINC, nullptr));
        break;
    case 136:
        r.opval =
            Zorv_newUNOP(OP_PREDEC, 0, S_mod_guarded(Zorv_scalar(OPV(2)), OP_PREDEC, nullptr));
        break;
    case 137:
        r.opval = Zorv_newANONLIST(OPV(2));
        break;
    case 138:
        r.opval = Zorv_newANONLIST(nullptr);
        break;
    case 139:
        r.opval = Zorv_newANONHASH(OPV(2));
        break;
    case 140:
        r.opval = Zorv_newANONHASH(nullptr);
        break;
    case 141:
        SvREFCNT_inc((SV *)ZV_compcv);
        r.opval = Zorv_newANONATTRSUB(IV(2), OPV(3), OPV(4), OPV(5));
        break;
    case 142:
        r.opval = Zorv_dofile(OPV(2), IV(1));
        break;
    case 143:
        r.opval = Zorv_newUNOP(OP_NULL, OPf_SPECIAL, Zorv_scope(OPV(2)));
        break;
    case 144:
        // The ampersand bit is shifted up by 8 because the constructor takes private flags in the
        // upper byte of its flags argument. This rule and the next set the bit; the two after them
        // build the same calls without it.
        r.opval = Zorv_newUNOP(
            OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED,
            Zorv_prepend_elem(
                OP_LIST, Zorv_scalar(Zorv_newCVREF(OPpENTERSUB_AMPER << 8, Zorv_scalar(OPV(2)))),
                nullptr));
        S_warn_do_sub();
        break;
    case 145:
        r.opval = Zorv_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED,
                               Zorv_append_elem(OP_LIST, OPV(4),
                                                Zorv_scalar(Zorv_newCVREF(OPpENTERSUB_AMPER << 8,
                                                                          Zorv_scalar(OPV(2))))));
        S_warn_do_sub();
        break;
    case 146:
        r.opval =
            Zorv_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED,
                         Zorv_prepend_elem(
                             OP_LIST, Zorv_scalar(Zorv_newCVREF(0, Zorv_scalar(OPV(2)))), nullptr));
        S_warn_do_sub();
        break;
    case 147:
        r.opval = Zorv_newUNOP(
            OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED,
            Zorv_prepend_elem(OP_LIST, OPV(4), Zorv_scalar(Zorv_newCVREF(0, Zorv_scalar(OPV(2))))));
        S_warn_do_sub();
        break;
    case 152:
        r.opval = Zorv_newCONDOP(0, OPV(1), OPV(3), OPV(5));
        break;
    case 153:
        r.opval = Zorv_newUNOP(OP_REFGEN, 0, Zorv_mod(OPV(2), OP_REFGEN));
        break;
    case 155:
    case 192:
        r.opval = Zorv_localize(OPV(2), IV(1));
        break;
    case 156:
    case 193:
        r.opval = Zorv_sawparens(OPV(2));
        break;
    case 157:
    case 194:
        r.opval = Zorv_sawparens(Zorv_newNULLLIST());
        break;
    case 162:
        r.opval = Zorv_newUNOP(OP_AV2ARYLEN, 0, Zorv_doref(OPV(1), OP_AV2ARYLEN, 1));
        break;
    case 164:
        // The pushmark has to come first and the array last: the mark shows where the list of
        // indexes begins, and the slice takes the array from above them. The hash slice is laid
        // out the same way.
        r.opval = Zorv_prepend_elem(
            OP_ASLICE, Zorv_newOP(OP_PUSHMARK, 0),
            Zorv_newLISTOP(OP_ASLICE, 0, Zorv_list(OPV(3)), Zorv_doref(OPV(1), OP_ASLICE, 1)));
        break;
    case 165:
        r.opval = Zorv_prepend_elem(OP_HSLICE, Zorv_newOP(OP_PUSHMARK, 0),
                                    Zorv_newLISTOP(OP_HSLICE, 0, Zorv_list(OPV(3)),
                                                   Zorv_doref(Zorv_oopsHV(OPV(1)), OP_HSLICE, 1)));
        p->expect = EXPECT_OPERATOR;
        break;
    case 167:
        // The one call form here without OPf_STACKED: no argument list was written, not even an
        // empty one. The next rule, for an empty list, sets the flag.
        r.opval = Zorv_newUNOP(OP_ENTERSUB, 0, Zorv_scalar(OPV(1)));
        break;
    case 168:
    case 179:
    case 183:
        r.opval = Zorv_newUNOP(OP_ENTERSUB, OPf_STACKED, Zorv_scalar(OPV(1)));
        break;
    case 169:
        r.opval = S_call_with_args(OPV(3), Zorv_scalar(OPV(1)));
        break;
    case 170:
        r.opval = S_call_with_args(OPV(3), Zorv_scalar(OPV(2)));
        break;
    case 171:
        r.opval = Zorv_newOP(IV(1), OPf_SPECIAL);
        ZV_hints |= HINT_BLOCK_SCOPE;
        break;
    case 172:
        r.opval = Zorv_newLOOPEX(IV(1), OPV(2));
        break;
    case 173:
        r.opval = Zorv_newUNOP(OP_NOT, 0, Zorv_scalar(OPV(2)));
        break;
    case 174:
    case 181:
    case 182:
        r.opval = Zorv_newOP(IV(1), 0);
        break;
    case 175:
    case 176:
        r.opval = Zorv_newUNOP(IV(1), 0, OPV(2));
        break;
    case 177:
        r.opval = Zorv_newOP(OP_REQUIRE, IV(1) ? OPf_SPECIAL : 0);
        break;
    case 178:
        r.opval = Zorv_newUNOP(OP_REQUIRE, IV(1) ? OPf_SPECIAL : 0, OPV(2));
        break;
    case 180:
        r.opval = S_call_with_args(OPV(2), Zorv_scalar(OPV(1)));
        break;
    case 184:
        // "not" with empty parentheses is built as the negation of a constant 0, and so is true.
        // Other functions become an op without operands, flagged as special.
        if (IV(1) == OP_NOT)
            r.opval = Zorv_newUNOP(OP_NOT, 0, Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(0)));
        else
            r.opval = Zorv_newOP(IV(1), OPf_SPECIAL);
        break;
    case 185:
        r.opval = Zorv_newUNOP(IV(1), 0, OPV(3));
        break;
    case 186:
        r.opval = Zorv_pmruntime(OPV(1), OPV(3), true);
        break;
    case 189:
        r.opval = Zorv_newLISTOP(OP_DIE, 0, Zorv_newOP(OP_PUSHMARK, 0),
                                 Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpvn("Unimplemented", 13)));
        break;
    case 191:
        r.opval = Zorv_my_attrs(OPV(2), OPV(3));
        break;
    case 203:
        // The declaration is complete, so the mark is taken off before the attributes step runs,
        // here with no attributes given.
        p->declaring = 0;
        r.opval = Zorv_my_attrs(OPV(1), nullptr);
        break;
    case 204:
        r.opval = Zorv_newCVREF(IV(1), OPV(2));
        break;
    case 205:
        r.opval = Zorv_newSVREF(OPV(2));
        break;
    case 206:
    case 208:
        r.opval = Zorv_newAVREF(OPV(2));
        break;
    case 207:
        r.opval = Zorv_newHVREF(OPV(2));
        break;
    case 209:
        r.opval = Zorv_newGVREF(0, OPV(2));
        break;
    case 210:
    case 211:
        r.opval = Zorv_scalar(OPV(1));
        break;
    case 212:
        r.opval = Zorv_scope(OPV(1));
        break;
    default: // the result is $1
        break;
    }
    return r;
#undef OPV
#undef IV
#undef PV
}

// The place of a compile error when no source text can be quoted.
const char *S_describe_lookahead(const parser *p, int yychar, char *buf, size_t size) {
    // Codes above 255 are the grammar's named tokens and have no single character to show. The
    // caller has already dealt with 0, the end of input.
    if (yychar > 255)
        return "next token ???";
    if (yychar == S_NO_TOKEN) {
        if (p->lexer_state == LEXST_CODE ||
            (p->lexer_state == LEXST_FORCED && p->deferred_state == LEXST_CODE))
            return "at end of line";
        return p->in_pattern ? "within pattern" : "within string";
    }
    // Flipping bit 64 turns a control code into its letter, so 9 is shown as ^I. Codes from 127 up
    // are shown in octal, for example 200 as \310.
    const U8 c = (U8)yychar;
    if (yychar < 32)
        snprintf(buf, size, "next char ^%c", (char)(c ^ 64));
    else if (c < 127)
        snprintf(buf, size, "next char %c", (char)c);
    else
        snprintf(buf, size, "next char \\%03o", (unsigned)c);
    return buf;
}

} // namespace

extern "C" {

I32 Zorv_yyparse(void) {
    // Needs a parser record whose stack already holds a bottom frame with the starting state. A
    // parse can begin inside another, for example from a BEGIN block, so the state shared by this
    // parse's helpers is saved first and comes back when the scope is popped. Returns 0 if the
    // input was accepted and 1 if it was given up.
    parser *const p = ZV_parser;
    Zorv_push_scope();
    Zorv_save_destructor_x(S_clear_yystack, p);
    Zorv_save_vptr(&S_running);
    Zorv_save_vptr(&S_stopping);
    Zorv_save_generic_svref(&S_stop_message);
    Zorv_save_bool(&S_stop_croaks);
    Zorv_save_I32(&S_running_cxix);
    Zorv_save_vptr(&S_running_si);
    S_running = p;
    S_stopping = nullptr;
    S_stop_message = nullptr;
    S_running_cxix = cxstack_ix;
    S_running_si = ZV_curstackinfo;
    OP *const outer_root = ZV_eval_root;
    int state = p->stack_top->state;
    int rule;
    for (;;) {
        // A new state; every step pushes at most one frame.
        p->reduce_length = 0;
        S_stop_if_stopping(p, outer_root);
        // Keeps at least one free slot above the top. A shift needs it for its new frame, and a
        // reduction of an empty rule both reads and fills it.
        if (p->stack_top - p->stack + 1 >= p->stack_size - 1)
            S_grow_stack(p);

        // A state with the NINF mark reduces without looking at a token, so the lexer isn't
        // called. This lets an action change what the lexer expects before the next token is read.
        int yyn = S_yypact[state];
        if (yyn == S_YYPACT_NINF)
            goto default_action;
        if (p->lookahead == S_NO_TOKEN) {
            const I32 code = Zorv_yylex();
            p->lookahead = code < 0 ? 0 : code;
            // The lexer may have put off a die while making this token. The token is already
            // stored as the lookahead, so the unwinding will find and free it.
            S_stop_if_stopping(p, outer_root);
        }
        {
            const int sym = S_token_symbol(p->lookahead);
            // The rows of all states overlap in one table, so the check array must confirm that
            // the entry belongs to this symbol. If it doesn't, the state has no special action for
            // the token and its default applies.
            yyn += sym;
            if (yyn < 0 || yyn > S_YYLAST || S_yycheck[yyn] != sym)
                goto default_action;
        }
        yyn = S_yytable[yyn];
        if (yyn <= 0) {
            // Zero and the NINF mark are errors. Any other negative entry names a rule to reduce
            // by, so -21 means rule 21, and a positive one is the state to shift to.
            if (yyn == 0 || yyn == S_YYTABLE_NINF)
                goto syntax_error;
            rule = -yyn;
            goto reduce;
        }
        if (yyn == S_YYFINAL)
            goto accept;
        // Shift; the end of input stays as the lookahead.
        if (p->lookahead != 0)
            p->lookahead = S_NO_TOKEN;
        // The token was cleared from the lookahead first, so its value now has a single owner, the
        // new frame.
        S_push_frame(p, yyn, p->lookahead_value);
        if (p->error_recovery)
            p->error_recovery--;
        state = yyn;
        continue;

    default_action:
        rule = S_yydefact[state];
        if (rule == 0)
            goto syntax_error;

    reduce : {
        const int len = S_yyr2[rule];
        // Tells S_clear_yystack how many frames have given their values to the action, in case the
        // action dies. It goes back to 0 once the references of those frames are dropped.
        p->reduce_length = len;
        parser_frame *top = p->stack_top;
        // The result starts as the value of the first symbol. For an empty rule that is the spare
        // slot above the top, which holds no meaningful value, so such a rule must set its own
        // result.
        const token_value result = S_action(rule, top, len, top[1 - len].val);
        top = p->stack_top;
        for (int i = 0; i < len; i++)
            S_cv_dec(top[-i].compcv);
        p->reduce_length = 0;
        // A rule of three symbols moves the top down by two and an empty rule moves it up by one,
        // so the result always lands in the lowest slot of the right side.
        top -= len - 1;
        p->stack_top = top;
        top->val = result;
        top->compcv = S_compcv_ref();
        // Recorded after the action, so releasing this frame undoes only what later steps saved.
        // What the action itself saved is undone with an older frame.
        top->savestack_ix = ZV_savestack_ix;
        const int lhs = S_yyr1[rule] - S_YYNTOKENS;
        const int below = top[-1].state;
        const int g = S_yypgoto[lhs] + below;
        // The new state depends on the symbol produced and the state beneath it. If the check
        // array doesn't confirm the pair, the symbol's default state is used.
        state = g >= 0 && g <= S_YYLAST && S_yycheck[g] == below ? S_yytable[g] : S_yydefgoto[lhs];
        top->state = (I16)state;
        continue;
    }

    syntax_error:
        if (!p->error_recovery)
            Zorv_yyerror("syntax error");
        // A value still at 3 means that no token has been shifted since the last error, so the
        // token itself is in the way. It is thrown away and the recovery tried again; otherwise
        // the loop would never advance.
        if (p->error_recovery == 3) {
            if (p->lookahead == 0) {
                // Nothing left to resynchronise on.
                S_cv_dec(p->stack_top->compcv);
                // Cleared so that the reference just dropped can't be dropped a second time.
                p->stack_top->compcv = nullptr;
                while (p->stack_top > p->stack + 1) {
                    parser_frame *ps = --p->stack_top;
                    S_release_frame(ps, true);
                }
                p->stack_top = p->stack;
                goto abandon;
            }
            S_free_token_value(p->lookahead, p->lookahead_value);
            p->lookahead = S_NO_TOKEN;
        }
        // Each shifted token counts this down, and a new syntax error is reported only at 0. One
        // mistake therefore doesn't set off a chain of messages from the tokens right after it.
        p->error_recovery = 3;
        // When no frame takes the error token, the loop below empties the stack. The unread tokens
        // were built against the top frame's pad, so they have to go first.
        if (!S_can_recover(p))
            S_drop_unread_tokens(p);
        // Pops frames until one has a shift on the error token, releasing what each popped frame
        // owns. The bottom frame is tested but never released, and reaching it without a match
        // gives the parse up.
        for (;;) {
            yyn = S_yypact[p->stack_top->state];
            if (yyn != S_YYPACT_NINF) {
                yyn += S_YYERROR_SYM;
                if (yyn >= 0 && yyn <= S_YYLAST && S_yycheck[yyn] == S_YYERROR_SYM &&
                    S_yytable[yyn] > 0)
                    break;
            }
            if (p->stack_top == p->stack)
                goto abandon;
            parser_frame *ps = p->stack_top--;
            S_release_frame(ps, true);
        }
        yyn = S_yytable[yyn];
        if (yyn == S_YYFINAL)
            goto accept;
        // The error token is pushed like any other, but the real lookahead stays, and the next
        // step tries it in the new state.
        S_push_frame(p, yyn, p->lookahead_value);
        state = yyn;
    }

accept:
    // The last action may have put off a die, and no further step would notice it, so it is raised
    // here and not lost behind a successful return.
    S_stop_if_stopping(p, outer_root);
    for (parser_frame *ps = p->stack_top; ps > p->stack; ps--)
        S_cv_dec(ps->compcv);
    // With the top back at the bottom, the destructor that runs on leaving the scope finds no
    // frames to release.
    p->stack_top = p->stack;
    Zorv_pop_scope();
    return 0;

abandon:
    S_stop_if_stopping(p, outer_root);
    Zorv_pop_scope();
    return 1;
}

I32 Zorv_yyerror(const char *s) {
    parser *p = ZV_parser;
    if (!p) {
        // Ops built outside any compilation have no token position to report.
        SV *msv = Zorv_mess("%s", s);
        if (ZV_in_eval & EVAL_WARNONLY)
            Zorv_ck_warner_d(ZORV_WARN_SYNTAX, "%-p", (void *)msv);
        else
            Zorv_qerror(msv);
        return 0;
    }
    // The parse is already going to stop, so further errors would only add noise to the final
    // message.
    if (p == S_stopping)
        return 0;
    const char *where = nullptr;
    const char *context = nullptr;
    STRLEN contlen = 0;
    char where_buf[32];
    const int yychar = p->lookahead;
    // The token before the current one gives a better quotation, but only if it starts less than
    // 200 bytes back and isn't the current token itself.
    const bool near_prev = p->prev_token_start && p->prev_token_start < p->bufptr &&
                           p->bufptr - p->prev_token_start < S_NEAR_WINDOW &&
                           p->prev_token_start != p->token_start;
    char **near = nullptr;
    if (!yychar || (yychar == ';' && !p->source))
        where = "at EOF";
    else if (near_prev)
        near = p->token_start != p->bufptr ? &p->prev_token_start : nullptr;
    else if (p->token_start && p->token_start < p->bufptr &&
             p->bufptr - p->token_start < S_NEAR_WINDOW)
        near = &p->token_start;
    if (near) {
        // near points at the parser's own field, so skipping white space moves that field forward,
        // not just a local copy. The quotation then runs from there up to the lexer's position.
        while (*near < p->bufptr && lex_isspace(**near))
            (*near)++;
        context = *near;
        contlen = (STRLEN)(p->bufptr - *near);
    } else if (!where) {
        where = S_describe_lookahead(p, yychar, where_buf, sizeof where_buf);
    }

    SV *msg = Zorv_newSVpvn_flags(s, strlen(s), SVs_TEMP);
    Zorv_sv_catpvf(msg, " at %s line %ld, ", S_error_file(), (long)CopLINE(ZV_curcop));
    if (context) {
        Zorv_sv_catpvn_flags(msg, "near \"", 6, 0);
        Zorv_sv_catpvn_flags(msg, context, contlen, 0);
        Zorv_sv_catpvn_flags(msg, "\"\n", 2, 0);
    } else {
        Zorv_sv_catpvf(msg, "%s\n", where);
    }
    const I32 line = (I32)CopLINE(ZV_curcop);
    if (p->quote_start_line < p->quote_end_line &&
        (line == p->quote_end_line || line == p->quote_end_line + 1)) {
        Zorv_sv_catpvf(msg, "  (Might be a runaway multi-line %c%c string starting on line %ld)\n",
                       p->quote_open, p->quote_close, (long)p->quote_start_line);
        p->quote_end_line = 0;
    }
    if (ZV_in_eval & EVAL_WARNONLY)
        Zorv_ck_warner_d(ZORV_WARN_SYNTAX, "%-p", msg);
    else
        Zorv_qerror(msg);
    // A declaration cut short by the error must not affect how the names after it are read.
    p->declaring = 0;
    p->declared_class = nullptr;
    if (p->error_count < S_ERROR_LIMIT)
        return 0;
    // Only a parse in the running loop has a next step at which it can stop. For any other parser
    // record the die happens here.
    if (p != S_running)
        S_too_many_errors();
    // No message is stored with the mark, and S_stop takes that to mean that the error limit was
    // reached.
    S_stopping = p;
    return 0;
}

} // extern "C"

void S_croak_at_next_step(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    // If code run by the parse stands in between, the croak happens at once, so that code can
    // catch it. When it is put off, this function returns, and the caller must be able to go on
    // with what it has until the parse takes its next step.
    if (!S_can_defer_die())
        Zorv_vcroak(pat, &args);
    S_defer_die(Zorv_vmess(pat, &args), true);
    va_end(args);
}

bool S_parse_defers_fatal_warning(SV *msv) {
    // False means nothing was done and the caller has to raise the warning's die itself. True
    // means a copy of the message is held, or the parse was already stopping.
    if (!S_can_defer_die())
        return false;
    S_defer_die(msv, false);
    return true;
}

I32 S_yywarn(const char *s) {
    // The flag makes Zorv_yyerror give the same text and position as a warning instead of queuing
    // an error. It is cleared straight after, so later errors count as errors again.
    ZV_in_eval |= EVAL_WARNONLY;
    Zorv_yyerror(s);
    ZV_in_eval &= (U8)~EVAL_WARNONLY;
    return 0;
}
