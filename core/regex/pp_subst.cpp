// The substitution ops: s/// with a constant replacement done in one op, and
// the substcont op that runs around each evaluation of a code replacement,
// with the match results its frame keeps meanwhile.
#include <string.h>

#include "zorv/zorv.h"

namespace {

// Either bit sends the first search through the engine's intuit hook before the full match is
// tried.
constexpr U32 S_USE_INTUIT = RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML;
constexpr U16 S_TAINT_ALL = 0x1;    // the count and the target
constexpr U16 S_TAINT_TARGET = 0x2; // the target only

// Under the bytes hint a UTF-8 string is treated as plain bytes, so the string's own flag does not
// settle the matter.
inline bool S_do_utf8(const SV *sv) {
    return SvUTF8(sv) && !(ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES));
}

// The flag is set afresh for the subject at hand, because one pattern may serve byte and UTF-8
// strings in turn; the match state gets the same answer.
inline void S_set_match_utf8(REGEXP *rx, bool utf8) {
    if (utf8)
        RX_EXTFLAGS(rx) |= RXf_MATCH_UTF8;
    else
        RX_EXTFLAGS(rx) &= ~RXf_MATCH_UTF8;
    ZV_reg_state.subject_utf8 = utf8;
}

// Unwinds the save stack, which may run destructors, and pushes the result.
OP *S_finish(SV **sp, I32 oldsave, SV *result, OP *next) {
    // What lies above oldsave belongs to this substitution, such as the new string. sp is
    // published first and read back afterwards, since a destructor may move the argument stack.
    if (ZV_savestack_ix > oldsave) {
        ZV_stack_sp = sp;
        Zorv_leave_scope(oldsave);
        sp = ZV_stack_sp;
    }
    sp = extend_arg_stack(sp, 1);
    *++sp = result;
    ZV_stack_sp = sp;
    return next;
}

// One run of the engine; the stack may move while code blocks run.
inline I32 S_exec(SV ***spp, REGEXP *rx, char *s, char *end, char *beg, I32 minend, SV *sv,
                  U32 flags) {
    ZV_stack_sp = *spp;
    const I32 r = RX_ENGINE(rx)->exec(rx, s, end, beg, minend, sv, nullptr, flags);
    *spp = ZV_stack_sp;
    return r;
}

// Appends bytes to the new string; bytes of a byte subject joining a UTF-8
// string become the characters they stand for.
void S_cat_piece(SV *result, const char *s, STRLEN len, bool upgrade) {
    if (!len)
        return;
    // In an upgrade each byte from 0x80 up needs two bytes, so high is the extra room. With none,
    // the bytes read the same in both encodings and a plain append is enough.
    STRLEN high = 0;
    if (upgrade)
        for (STRLEN i = 0; i < len; i++)
            high += (U8)s[i] >> 7;
    if (!high) {
        Zorv_sv_catpvn_flags(result, s, len, 0);
        return;
    }
    // Room is needed for the old text, the new bytes, one more for each high byte, and the NUL.
    // For example, 0xE9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29.
    const STRLEN cur = SvCUR(result);
    char *d = Zorv_sv_grow(result, cur + len + high + 1) + cur;
    for (STRLEN i = 0; i < len; i++) {
        const U8 c = (U8)s[i];
        if (c < 0x80) {
            *d++ = (char)c;
        } else {
            *d++ = (char)(0xC0 | (c >> 6));
            *d++ = (char)(0x80 | (c & 0x3F));
        }
    }
    *d = '\0';
    SvCUR(result) = cur + len + high;
}

// The target takes over the new string's buffer.
void S_take_buffer(SV *targ, SV *result) {
    // The pointer of a chopped string sits past the start of its allocation, and only the start
    // can be freed. Backing off restores it; the length is zeroed first because the old text is no
    // longer wanted.
    if (SvOOK(targ)) {
        SvCUR(targ) = 0;
        Zorv_sv_backoff(targ);
    }
    // A zero here means the target does not own its buffer, which is then left alone.
    if (SvLEN(targ))
        Zorv_safesysfree(SvPVX(targ));
    SvPVX(targ) = SvPVX(result);
    SvCUR(targ) = SvCUR(result);
    SvLEN(targ) = SvLEN(result);
    // The new string gives up the buffer, so freeing it later from the save stack cannot release
    // the text the target now holds.
    SvPVX(result) = nullptr;
    SvCUR(result) = 0;
    SvLEN(result) = 0;
    SvFLAGS(result) &= ~(SVf_POK | SVp_POK | SVf_UTF8);
}

// The last steps of every substitution that changed its target: a string,
// UTF-8 when it was (if asked to keep that) or when the new text is.
void S_finish_target(SV *targ, bool keep_utf8, bool utf8, U16 taint_bits) {
    if (keep_utf8)
        SvPOK_only_UTF8(targ);
    else
        SvPOK_only(targ);
    if (utf8)
        SvFLAGS(targ) |= SVf_UTF8;
    // Callers have already raised taint for S_TAINT_ALL; here either bit does it, since both cover
    // the target.
    if (taint_bits)
        ZV_tainted = 1;
    set_magic(targ);
    taint_value(targ);
}

// Gives the pattern back the match results saved in the array.
void S_rxres_restore(UV **state, REGEXP *rx) {
    // A copy the pattern made since the save is freed first, or it would leak once subbeg is
    // overwritten. Ownership then moves back from p[0], which is cleared so that Zorv_rxres_free
    // cannot free the same copy.
    regexp *r = ReANY(rx);
    UV *p = *state;
    if (r->extflags & RXf_COPY_DONE) {
        Zorv_safesysfree(r->subbeg);
        r->extflags &= ~RXf_COPY_DONE;
    }
    if (p[0])
        r->extflags |= RXf_COPY_DONE;
    p[0] = 0;
    r->group_count = (U32)p[1];
    r->subbeg = (char *)p[2];
    r->sublen = (SSize_t)p[3];
    for (U32 i = 0; i <= r->group_count; i++) {
        r->offs[i].start = (SSize_t)p[4 + 2 * (size_t)i];
        r->offs[i].end = (SSize_t)p[5 + 2 * (size_t)i];
    }
}

// The pointer holds only until the frame stack moves, so it is taken again after calls that may
// run other code.
inline subst_frame *S_top_frame() {
    return (subst_frame *)&cxstack[cxstack_ix];
}

} // namespace

extern "C" {

// The array holds the owned copy or 0, the group count, the subject pointer and length, then a
// start and an end for group 0 and each numbered group. Two groups need 10 words, the last at
// index 9. A larger group count than the last one saved makes it grow.
void Zorv_rxres_save(UV **state, REGEXP *rx) {
    regexp *r = ReANY(rx);
    const U32 n = r->group_count;
    UV *p = *state;
    if (!p || p[1] < n) {
        const size_t words = ZorvMulSize_((size_t)n, 2) + 6;
        ZorvRenew(p, words, UV);
        *state = p;
    }
    // The array owns the subject copy until it is given back.
    p[0] = (r->extflags & RXf_COPY_DONE) ? (UV)r->subbeg : 0;
    // Without the flag the pattern no longer owns the copy, so a match made by the replacement
    // code does not free it.
    r->extflags &= ~RXf_COPY_DONE;
    p[1] = n;
    p[2] = (UV)r->subbeg;
    p[3] = (UV)r->sublen;
    for (U32 i = 0; i <= n; i++) {
        p[4 + 2 * (size_t)i] = (UV)r->offs[i].start;
        p[5 + 2 * (size_t)i] = (UV)r->offs[i].end;
    }
}

// p[0] is nonzero only between a save and its restore; after a restore just the array itself is
// released.
void Zorv_rxres_free(UV **state) {
    UV *p = *state;
    if (!p)
        return;
    if (p[0])
        Zorv_safesysfree((void *)p[0]);
    Zorv_safesysfree(p);
    *state = nullptr;
}

// Once something matches there are three ways on: edit the target in place, build a new string
// here, or push a frame and let Zorv_pp_substcont loop around the replacement code. With no match
// the result is ZV_sv_no.
OP *Zorv_pp_subst(void) {
    OP *const op = ZV_op;
    PMOP *const rpm = cPMOPx(op);
    PMOP *pm = rpm;
    REGEXP *rx = pm->op_pmregexp;
    SV **sp = ZV_stack_sp;
    // The constant replacement lies above the target on the stack, so it must be popped first.
    SV *const dstr = (rpm->op_pmflags & PMf_CONST) ? *sp-- : nullptr;
    SV *targ;
    if (op->op_flags & OPf_STACKED) {
        targ = *sp--;
    } else if (op->op_private & OPpTARGET_MY) {
        targ = PAD_SV(op->op_targ);
    } else {
        targ = GvSVn(ZV_defgv);
        sp = extend_arg_stack(sp, 1);
    }
    ZV_stack_sp = sp;

    // A shared-key buffer has other users, so the target needs one of its own before any edit.
    if (SvIsSHAREDKEY(targ))
        Zorv_sv_force_normal_flags(targ, 0);
    // Read-only values, real globs and types past SVt_PVLV are refused. A glob marked fake is let
    // through and becomes a string once something matches.
    const svtype type = SvTYPE(targ);
    if (SvREADONLY(targ) || (((type == SVt_PVGV && isGV_with_GP(targ)) || type > SVt_PVLV) &&
                             !(type == SVt_PVGV && SvFAKE(targ))))
        Zorv_die("%s", ZV_no_modify);
    const I32 oldsave = ZV_savestack_ix;

    STRLEN len;
    char *s;
    // A plain string without get magic is read straight from its buffer. Other values go through a
    // conversion that may run code and move the stack, so sp is read again below.
    if ((SvFLAGS(targ) & (SVf_POK | SVf_THINKFIRST | SVs_GMG)) == SVf_POK) {
        len = SvCUR(targ);
        s = SvPVX(targ);
    } else {
        s = Zorv_sv_2pv_flags(targ, &len, SVopt_GET_MAGIC | SVopt_MUTABLE_RETURN);
    }
    sp = ZV_stack_sp;
    // Not yet a string: made one only once something matched.
    bool force_on_match = !SvPOKp(targ) || SvTYPE(targ) == SVt_PVGV;
    // Worked out after the target is read, because its get magic may raise the taint state. A
    // tainted pattern taints count and target; taint that is merely pending reaches the count only
    // with PMf_RETAINT.
    U16 rxtainted =
        ((RX_EXTFLAGS(rx) & RXf_TAINTED) || (ZV_tainted && (rpm->op_pmflags & PMf_RETAINT)))
            ? S_TAINT_ALL
            : 0;
    if (ZV_tainted)
        rxtainted |= S_TAINT_TARGET;
    ZV_tainted = 0;
    S_set_match_utf8(rx, S_do_utf8(targ));

    // At most two passes: the second happens only after force_on_match has turned the target into
    // a string.
    for (;;) {
        if (!s)
            Zorv_die("panic: pp_subst");
        char *strend = s + len;
        // The iteration limit counts characters for UTF-8: a subject of 5 bytes but 3 characters
        // gets 2 * 3 + 10 = 16.
        const STRLEN slen = (RX_EXTFLAGS(rx) & RXf_MATCH_UTF8)
                                ? Zorv_utf8_length((const U8 *)s, (const U8 *)strend)
                                : len;
        // A match may be found twice at a position: once empty, once not.
        const I32 maxiters = slen > (STRLEN)(I32_MAX - 10) / 2 ? I32_MAX : (I32)(2 * slen + 10);
        // An empty pattern stands for the last successful one. pm moves along with rx so that
        // ZV_curpm later names the op holding it, while the options are still read from rpm.
        if (!RX_PRELEN(rx) && ZV_curpm) {
            pm = ZV_curpm;
            rx = pm->op_pmregexp;
        }
        regexp *const r = ReANY(rx);
        // Match variables must show the old text after the target has changed, so groups, code
        // blocks, a temporary target or any use of such variables call for a copy of the subject.
        U32 rflags = (r->group_count || SvTEMP(targ) || ZV_sawampersand ||
                      (r->extflags & (RXf_EVAL_SEEN | RXf_PMf_KEEPCOPY)))
                         ? EXECf_COPY_SUBJECT
                         : 0;
        if ((SvFLAGS(targ) & (SVp_SCREAM | SVf_POK)) == (SVp_SCREAM | SVf_POK))
            rflags |= EXECf_STUDIED;
        char *orig = s;
        // The hook gives a place where a match could start, or null when there can be none, which
        // ends the op without a full match.
        if (r->extflags & S_USE_INTUIT) {
            ZV_reg_state.bostr = orig;
            s = RX_ENGINE(rx)->intuit(rx, targ, s, strend, rflags, nullptr);
            if (!s)
                return S_finish(sp, oldsave, &ZV_sv_no, op->op_next);
        }
        const bool once = !(rpm->op_pmflags & PMf_GLOBAL);

        // The replacement text, in the target's encoding when that is UTF-8.
        const char *c = nullptr;
        STRLEN clen = 0;
        bool doutf8 = false;
        if (dstr) {
            // The upgrade works on a mortal copy, which leaves the replacement itself unchanged.
            // clen is read after it, since high bytes take more room in UTF-8.
            if (S_do_utf8(targ) && !SvUTF8(dstr)) {
                SV *nsv = Zorv_sv_newmortal();
                Zorv_sv_setsv_flags(nsv, dstr, SVopt_STANDARD_ASSIGN);
                if (ZV_encoding)
                    Zorv_sv_recode_to_utf8(nsv, ZV_encoding);
                else
                    Zorv_sv_utf8_upgrade_flags_grow(nsv, 0, 0);
                c = Zorv_sv_2pv_flags(nsv, &clen, 0);
                doutf8 = true;
            } else {
                c = Zorv_sv_2pv_flags(dstr, &clen, SVopt_GET_MAGIC);
                doutf8 = S_do_utf8(dstr);
            }
            sp = ZV_stack_sp;
        }

        if (!S_exec(&sp, rx, s, strend, orig, 0, targ, rflags | EXECf_START_KNOWN))
            return S_finish(sp, oldsave, &ZV_sv_no, op->op_next);
        // Conversion waits until a match is certain. It may move the buffer, so s and len are
        // replaced and the match is run again on the new text.
        if (force_on_match) {
            force_on_match = false;
            ZV_stack_sp = sp;
            s = Zorv_sv_pvn_force_flags(targ, &len, 0);
            sp = ZV_stack_sp;
            continue;
        }

        // A replacement no longer than the shortest possible match fits wherever it goes, as 2
        // bytes do for a match of at least 3. Repeated searches must not need a subject copy,
        // lookbehind must not read overwritten text, and UTF-8 bytes cannot enter a byte target as
        // they are.
        if (c && (SSize_t)clen <= r->minlen_ret && (once || !(rflags & EXECf_COPY_SUBJECT)) &&
            !(r->extflags & RXf_LOOKBEHIND_SEEN) && (!doutf8 || SvUTF8(targ))) {
            // In place: the replacement is never longer than the text it replaces.
            ZV_curpm = pm;
            // Study data describes the old text and no longer holds after the edit.
            SvFLAGS(targ) &= ~SVp_SCREAM;
            SV *result;
            if (once) {
                if (r->extflags & RXf_TAINTED_SEEN)
                    rxtainted |= S_TAINT_TARGET;
                char *m = orig + r->offs[0].start;
                char *d = orig + r->offs[0].end;
                // The shorter side is the one moved. Removing e from "abcdef" leaves 4 bytes
                // before and 1 after, so only f moves and the length becomes 5.
                if (m - orig > strend - d) {
                    // Less text follows the match: shorten from the end.
                    if (clen) {
                        memmove(m, c, clen);
                        m += clen;
                    }
                    const SSize_t tail = strend - d;
                    if (tail > 0) {
                        memmove(m, d, (size_t)tail);
                        m += tail;
                    }
                    *m = '\0';
                    SvCUR(targ) = (STRLEN)(m - orig);
                } else if (const SSize_t head = m - orig) {
                    // The head slides right until it meets the replacement, and the chop drops the
                    // gap in front. In "xabcdef" with abc replaced by Z, d becomes 3, x moves to
                    // 2, and the text from there reads "xZdef".
                    d -= clen;
                    memmove(d - head, orig, (size_t)head);
                    Zorv_sv_chop(targ, d - head);
                    if (clen)
                        memmove(d, c, clen);
                } else {
                    // With the match at the very start there is no head to move: "aab" with aa
                    // replaced by Z loses one byte in front and ends as "Zb".
                    d -= clen;
                    Zorv_sv_chop(targ, d);
                    if (clen)
                        memmove(d, c, clen);
                }
                if (rxtainted & S_TAINT_ALL)
                    ZV_tainted = 1;
                result = &ZV_sv_yes;
            } else {
                // s reads and d writes in one buffer, with d at or behind s. For "ab-ab" with ab
                // replaced by x, the offsets are d 1, s 2 after the first match and d 3, s 5 after
                // the second, giving "x-x".
                I32 iters = 0;
                char *d = orig;
                s = orig;
                for (;;) {
                    if (iters++ > maxiters)
                        Zorv_die("Substitution loop");
                    if (r->extflags & RXf_TAINTED_SEEN)
                        rxtainted |= S_TAINT_TARGET;
                    char *const m = orig + r->offs[0].start;
                    if (m > s) {
                        if (s != d)
                            memmove(d, s, (size_t)(m - s));
                        d += m - s;
                    }
                    if (clen) {
                        memmove(d, c, clen);
                        d += clen;
                    }
                    s = orig + r->offs[0].end;
                    // After an empty match s equals m, and the minimum of 1 makes the next match
                    // end further on instead of being found again at the same spot.
                    if (!S_exec(&sp, rx, s, strend, orig, s == m, targ,
                                EXECf_REPEAT | EXECf_IGNORE_POS))
                        break;
                }
                // If s equals d, the replacements were as long as their matches and the tail is
                // already in place. Otherwise it moves down together with its NUL, hence tail + 1.
                if (s != d) {
                    const size_t tail = (size_t)(strend - s);
                    SvCUR(targ) = (STRLEN)(d - SvPVX(targ)) + tail;
                    memmove(d, s, tail + 1);
                }
                // Raised before the count is written; the target-only bit waits for
                // S_finish_target.
                if (rxtainted & S_TAINT_ALL)
                    ZV_tainted = 1;
                result = Zorv_sv_newmortal();
                Zorv_sv_setiv(result, iters);
            }
            ZV_stack_sp = sp;
            S_finish_target(targ, true, doutf8, rxtainted);
            // Set magic may have moved the stack, so ZV_stack_sp is passed and not the older sp.
            return S_finish(ZV_stack_sp, oldsave, result, op->op_next);
        }

        // A new string: the text before the search start, then match by match.
        if (r->extflags & RXf_TAINTED_SEEN)
            rxtainted |= S_TAINT_TARGET;
        SV *result = Zorv_newSVpvn_flags(orig, (STRLEN)(s - orig), S_do_utf8(targ) ? SVf_UTF8 : 0);
        // The save stack owns the new string, so it is freed on a die as well as on the normal way
        // out.
        Zorv_save_freesv(result);
        ZV_curpm = pm;
        if (!c) {
            const I32 ix = next_frame_index(); // the frames may move
            subst_frame *cx = (subst_frame *)&cxstack[ix];
            cx->cx_type = CXt_SUBST | (once ? CXp_ONCE : 0);
            cx->subst_flags = (U8)rflags;
            cx->taint_bits = rxtainted;
            // Zero marks the first entry to Zorv_pp_substcont, when there is no replacement value
            // to pop yet.
            cx->iterations = 0;
            cx->max_iterations = maxiters;
            // Unwinding to this height when the loop ends also frees the new string.
            cx->save_index = oldsave;
            cx->subject_start = orig;
            cx->result = result;
            cx->target = targ;
            cx->copy_from = s;
            cx->match_start = orig;
            cx->subject_end = strend;
            cx->match_state = nullptr;
            // The replacement code may put another pattern into the op; this reference keeps rx
            // alive until the frame is popped.
            cx->pattern = (REGEXP *)SvREFCNT_inc((SV *)rx);
            Zorv_rxres_save(&cx->match_state, rx);
            ZV_stack_sp = sp;
            return rpm->op_pmreplroot;
        }

        rflags |= EXECf_IGNORE_POS | EXECf_REPEAT;
        // A UTF-8 replacement into a byte target: the whole string becomes UTF-8.
        const bool upgrade = doutf8 && !SvUTF8(result);
        // Only the text gathered so far is converted here; later pieces are converted one at a
        // time in S_cat_piece.
        if (upgrade)
            Zorv_sv_utf8_upgrade_flags_grow(result, 0, 0);
        I32 iters = 0;
        for (;;) {
            if (iters++ > maxiters)
                Zorv_die("Substitution loop");
            if (r->extflags & RXf_TAINTED_SEEN)
                rxtainted |= S_TAINT_TARGET;
            if ((r->extflags & RXf_COPY_DONE) && r->subbeg != orig) {
                // The engine matched a copy of the subject: read on in it.
                s = r->subbeg + (s - orig);
                strend = r->subbeg + (strend - orig);
                // Changed last, because the two lines above measure from the old start.
                orig = r->subbeg;
            }
            char *const m = orig + r->offs[0].start;
            S_cat_piece(result, s, (STRLEN)(m - s), upgrade);
            s = orig + r->offs[0].end;
            if (clen)
                Zorv_sv_catpvn_flags(result, c, clen, 0);
            if (once || !S_exec(&sp, rx, s, strend, orig, s == m, targ, rflags))
                break;
        }
        S_cat_piece(result, s, (STRLEN)(strend - s), upgrade);
        // Read before S_take_buffer, which clears the new string's UTF-8 flag.
        const bool utf8 = doutf8 || SvUTF8(result);
        // The pieces have all been copied by now, so the old buffer that s and strend may point
        // into can go.
        S_take_buffer(targ, result);
        if (rxtainted & S_TAINT_ALL)
            ZV_tainted = 1;
        SV *count = Zorv_sv_newmortal();
        Zorv_sv_setiv(count, iters);
        ZV_stack_sp = sp;
        S_finish_target(targ, false, utf8, rxtainted);
        return S_finish(ZV_stack_sp, oldsave, count, op->op_next);
    }
}

// Entered once before the first evaluation and again after each one. It takes back the match
// results, adds the value just computed, if there is one, and searches on; then it either returns
// to the replacement code or finishes the target and pops the frame.
OP *Zorv_pp_substcont(void) {
    SV **sp = ZV_stack_sp;
    PMOP *const pm = cPMOPx(cLOGOPx(ZV_op)->op_other);
    subst_frame *cx = S_top_frame();
    REGEXP *const rx = cx->pattern;
    regexp *const r = ReANY(rx);
    // The replacement code may have compiled another pattern into the op. An
    // empty pattern stood for the last successful one, which stays another op's.
    REGEXP *const old = pm->op_pmregexp;
    if (old != rx && (!old || RX_PRELEN(old))) {
        SvREFCNT_dec((SV *)old);
        pm->op_pmregexp = (REGEXP *)SvREFCNT_inc((SV *)rx);
    }
    // The replacement code may have matched with this same pattern, so the saved offsets must be
    // back before anything below reads them.
    S_rxres_restore(&cx->match_state, rx);
    S_set_match_utf8(rx, S_do_utf8(cx->target));

    // The first entry comes with a match but no value, so it goes straight to the copying step
    // below.
    if (cx->iterations++) {
        if (cx->iterations > cx->max_iterations)
            Zorv_die("Substitution loop");
        SV *val = *sp--;
        if (!(cx->taint_bits & S_TAINT_TARGET) && ZV_tainting && Zorv_sv_tainted(val))
            cx->taint_bits |= S_TAINT_TARGET;
        ZV_stack_sp = sp;
        Zorv_sv_catsv_flags(cx->result, val, SVopt_GET_MAGIC);
        sp = ZV_stack_sp;
        // Get magic on the value can run code that moves the frames.
        cx = S_top_frame();

        cx->copy_from -= r->gpos_offset;
        char *const s = cx->copy_from;
        bool done = (cx->cx_type & CXp_ONCE) || s < cx->subject_start;
        if (!done) {
            // If the first search was asked to copy the subject, the loop reads on in that copy;
            // otherwise a copy is requested now.
            const U32 flags = EXECf_IGNORE_POS | EXECf_REPEAT |
                              ((cx->subst_flags & EXECf_COPY_SUBJECT) ? 0 : EXECf_COPY_SUBJECT);
            // As in Zorv_pp_subst, an empty match raises the minimum by one so that it is not
            // found again.
            const I32 minend = (s == cx->match_start) + (I32)r->gpos_offset;
            done =
                !S_exec(&sp, rx, s, cx->subject_end, cx->subject_start, minend, cx->target, flags);
            cx = S_top_frame();
        }
        if (done) {
            SV *const targ = cx->target;
            SV *const result = cx->result;
            if (cx->subject_end > s)
                S_cat_piece(result, s, (STRLEN)(cx->subject_end - s),
                            SvUTF8(result) && !SvUTF8(targ));
            // Read before S_take_buffer clears the flag; the frame's taint bits and save index are
            // also put in locals before magic can move the frames.
            const bool utf8 = SvUTF8(result);
            S_take_buffer(targ, result);
            const U16 taint_bits = cx->taint_bits;
            if (taint_bits & S_TAINT_ALL)
                ZV_tainted = 1;
            SV *count = Zorv_sv_newmortal();
            // The entry that finishes replaces nothing new: two matches take three entries, so the
            // count is 3 - 1 = 2.
            Zorv_sv_setiv(count, cx->iterations - 1);
            const I32 save_index = cx->save_index;
            ZV_stack_sp = sp;
            S_finish_target(targ, true, utf8, taint_bits);
            if (ZV_savestack_ix > save_index)
                Zorv_leave_scope(save_index);
            // Destructors run by the unwinding may have moved the frames.
            cx = S_top_frame();
            cxstack_ix--;
            // The restore above cleared p[0], so this frees only the array, and the subject copy
            // stays with the pattern for later match variables.
            Zorv_rxres_free(&cx->match_state);
            SvREFCNT_dec((SV *)cx->pattern);
            sp = extend_arg_stack(ZV_stack_sp, 1);
            *++sp = count;
            ZV_stack_sp = sp;
            return pm->op_next;
        }
    }

    // A match to replace: the text before it goes to the new string, then the
    // replacement code runs with the match's results in view.
    if ((r->extflags & RXf_COPY_DONE) && r->subbeg != cx->subject_start) {
        char *const copy = r->subbeg;
        // The three pointers keep their offsets in the copy; the start changes last because the
        // other two are measured from it.
        cx->copy_from = copy + (cx->copy_from - cx->subject_start);
        cx->subject_end = copy + (cx->subject_end - cx->subject_start);
        cx->subject_start = copy;
    }
    char *const orig = cx->subject_start;
    char *const m = orig + r->offs[0].start;
    cx->match_start = m;
    if (m > cx->copy_from)
        S_cat_piece(cx->result, cx->copy_from, (STRLEN)(m - cx->copy_from),
                    SvUTF8(cx->result) && !SvUTF8(cx->target));
    // The next piece begins after the matched text, which is thereby left out of the new string.
    cx->copy_from = orig + r->offs[0].end;
    SV *const targ = cx->target;
    MAGIC *mg = SvTYPE(targ) >= SVt_PVMG && SvMAGIC(targ)
                    ? Zorv_mg_find(targ, ZORV_MAGIC_regex_global)
                    : nullptr;
    if (!mg)
        mg = Zorv_sv_magicext(targ, nullptr, ZORV_MAGIC_regex_global, &ZV_vtbl_mglob, nullptr, 0);
    // While the replacement code runs, the target's position record holds the match start in
    // bytes, capped at I32_MAX to fit the field.
    const SSize_t pos = m - orig;
    mg->mg_len = pos > I32_MAX ? I32_MAX : (I32)pos;
    if (r->extflags & RXf_TAINTED_SEEN)
        cx->taint_bits |= S_TAINT_TARGET;
    // Saved again on each round, since the replacement code may run this pattern and overwrite its
    // offsets.
    Zorv_rxres_save(&cx->match_state, rx);
    ZV_stack_sp = sp;
    return pm->op_pmreplstart;
}

} // extern "C"
