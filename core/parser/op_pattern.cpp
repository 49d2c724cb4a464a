// Pattern ops: joining a pattern op with its pattern, replacement and target,
// compiling constant patterns at once, and turning the two character lists of
// a transliteration into its lookup table or Unicode mapping.
#include <stdlib.h>
#include <string.h>

#include "parser/op_internal.h"
#include "zorv/zorv.h"

namespace {

// Completes match, substitution and transliteration ops once their operands are known.
// Zorv_newPMOP makes the bare op and Zorv_pmruntime gives it its pattern, compiled at once if
// constant and otherwise computed by a regcomp op in front of it. A replacement then goes to
// S_pm_replacement, while a transliteration branches off to S_pmtrans, which fills a byte table or
// builds a swash. Zorv_bind_match attaches the left side last, because it reads the
// OPpTRANS_IDENTICAL bit that S_pmtrans leaves behind. Around steps that may die, an S_op_guard
// holds the loose ops and is emptied before its scope is popped.
constexpr U32 S_PMf_COMPILETIME = 0x3F;
constexpr U32 S_RANGE_MARK = 0xFF; // between the ends of a range in a UTF-8 list
// Held in rfirst and rlast once the replacement list has run out; it lies above S_TOP_CODE_POINT.
constexpr UV S_NO_REPLACEMENT = 0xFFFFFFFF;
constexpr UV S_TOP_CODE_POINT = 0x7FFFFFFF;

inline OP *S_first(const OP *o) {
    return cUNOPx(o)->op_first;
}

void S_no_bareword_allowed(const OP *o) {
    Zorv_qerror(Zorv_mess("Bareword \"%-p\" not allowed while \"strict subs\" in use",
                          (void *)cSVOPx(o)->op_sv));
}

// Removes and returns the last element of a list (its pushmark stays).
OP *S_pop_last(OP *list) {
    LISTOP *l = cLISTOPx(list);
    OP *prev = l->op_first;
    // The list must hold at least one element after its first, since the first one stays behind as
    // the new end.
    if (!prev || prev == l->op_last)
        Zorv_croak("panic: pmruntime without a replacement");
    // Siblings are linked in one direction, so the element before the last has to be searched for.
    while (prev->op_sibling != l->op_last)
        prev = prev->op_sibling;
    OP *last = l->op_last;
    prev->op_sibling = nullptr;
    l->op_last = prev;
    return last;
}

// Scratch that a die on the way still frees.
SV *S_scratch(STRLEN len) {
    return Zorv_sv_2mortal(Zorv_newSV(len));
}

// One character of a UTF-8 list; never steps past its end and always moves on.
UV S_list_char(const U8 **sp, const U8 *end, U32 flags) {
    STRLEN ulen = 0;
    const UV c = Zorv_utf8n_to_uvuni(*sp, (STRLEN)(end - *sp), &ulen, flags);
    // A failed decode reports no usable length; counting it as one byte lets the loops over the
    // list finish on malformed input.
    if (!ulen || ulen == (STRLEN)-1)
        ulen = 1;
    *sp += ulen > (STRLEN)(end - *sp) ? (STRLEN)(end - *sp) : ulen;
    return c;
}

// The next character or range of a UTF-8 list. The lexer checks the order of
// byte ranges only; a backward range of wide characters is refused here.
void S_list_range(const U8 **sp, const U8 *end, U32 flags, UV *first, UV *last) {
    const U8 *start = *sp;
    *first = S_list_char(sp, end, flags);
    // Standard UTF-8 has no 0xFF byte, so the mark cannot be mistaken for a character. The bytes
    // of a, the mark and z give first 0x61 and last 0x7A.
    if (*sp < end && **sp == S_RANGE_MARK) {
        const U8 *first_end = (*sp)++;
        const U8 *last_start = *sp;
        *last = *sp < end ? S_list_char(sp, end, flags) : *first;
        if (*last < *first)
            Zorv_croak("Invalid range \"%.*s-%.*s\" in transliteration operator",
                       (int)(first_end - start), (const char *)start, (int)(*sp - last_start),
                       (const char *)last_start);
    } else {
        *last = *first;
    }
}

void S_cat_char(SV *sv, UV uv, UV flags = 0) {
    U8 buf[UTF8_MAXBYTES + 1];
    // The encoder returns the end of what it wrote, which gives the length to append.
    const U8 *end = Zorv_uvuni_to_utf8_flags(buf, uv, flags);
    Zorv_sv_catpvn_flags(sv, (const char *)buf, (STRLEN)(end - buf), 0);
}

// A UTF-8 copy of a byte list.
SV *S_utf8_copy(const U8 *s, STRLEN len) {
    // The copy is mortal, so callers can point into its buffer without having to free it, even if
    // a die cuts them short.
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn((const char *)s, len));
    Zorv_sv_utf8_upgrade_flags_grow(sv, 0, 0);
    return sv;
}

// The range order of the complement: by first code point, then by last.
int uvcompare(const void *a, const void *b) {
    const UV *x = (const UV *)a;
    const UV *y = (const UV *)b;
    // Compared rather than subtracted, because the difference of two UVs may not fit the int that
    // qsort expects.
    if (x[0] != y[0])
        return x[0] < y[0] ? -1 : 1;
    if (x[1] != y[1])
        return x[1] < y[1] ? -1 : 1;
    return 0;
}

// The characters and ranges of a UTF-8 list that are not in it, up to 0x7FFFFFFF,
// written as a list of the same form.
SV *S_complement_list(const U8 *t, const U8 *tend, U32 flags) {
    const STRLEN most = (STRLEN)(tend - t);
    // A character takes at least one byte, so there are at most as many pairs as bytes, at two UVs
    // a pair. The extra byte keeps the request above zero for an empty list.
    SV *pairs_sv = S_scratch(2 * most * sizeof(UV) + 1);
    UV *cp = (UV *)SvPVX(pairs_sv);
    size_t n = 0;
    while (t < tend) {
        S_list_range(&t, tend, flags, &cp[2 * n], &cp[2 * n + 1]);
        n++;
    }
    // Once the ranges are sorted, a single pass finds the gaps between them.
    qsort(cp, n, 2 * sizeof(UV), uvcompare);
    SV *transv = S_scratch(most + 32);
    Zorv_sv_setpvn(transv, "", 0);
    const char mark = (char)S_RANGE_MARK;
    // The lowest code point not yet covered. For the list b-d and f, the loop writes 0 to 0x61,
    // then 0x65 alone, and leaves nextmin at 0x67 for the closing range.
    UV nextmin = 0;
    for (size_t j = 0; j < n; j++) {
        const UV val = cp[2 * j];
        if (val > nextmin) {
            S_cat_char(transv, nextmin);
            if (val - nextmin > 1) {
                Zorv_sv_catpvn_flags(transv, &mark, 1, 0);
                S_cat_char(transv, val - 1);
            }
        }
        // nextmin must not move back when ranges overlap: after a-z it is 0x7B, and a following c
        // leaves it there.
        if (cp[2 * j + 1] >= nextmin)
            nextmin = cp[2 * j + 1] + 1;
    }
    // The open end above the last listed range. For an empty list this is the whole span from 0.
    S_cat_char(transv, nextmin);
    Zorv_sv_catpvn_flags(transv, &mark, 1, 0);
    // The top value lies beyond the Unicode maximum of 0x10FFFF, so the encoder is told not to
    // complain.
    S_cat_char(transv, S_TOP_CODE_POINT, UNI_QUIET_ABOVE_MAX);
    return transv;
}

// The Unicode form: a swash over a mapping list walked from the two lists.
void S_pmtrans_utf8(OP *o, const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen, bool *grows) {
    // A snapshot from before OPpTRANS_IDENTICAL is set below; the four option bits tested here do
    // not change meanwhile.
    const U8 priv = o->op_private;
    const bool complement = priv & OPpTRANS_COMPLEMENT;
    const bool del = priv & OPpTRANS_DELETE;
    const bool squash = priv & OPpTRANS_SQUASH;
    // The op's table goes first: flagged UTF-8, the op is freed as one holding
    // its swash, which a die before the end has not made yet.
    Zorv_safesysfree(cPVOPx(o)->op_pv);
    cPVOPx(o)->op_pv = nullptr;
    // With UTF-8 warnings off, empty, surrogate and other irregular characters are accepted
    // quietly.
    const U32 flags =
        Zorv_ckwarn(ZORV_WARN_UTF8)
            ? 0
            : (UTF8_ACCEPT_EMPTY | UTF8_ACCEPT_FE_FF | UTF8_ACCEPT_SURROGATE | UTF8_ACCEPT_FFFF);
    // One wide list is enough to get here, so the other may still be in bytes and must be
    // converted before the two are walked together.
    if (!(priv & OPpTRANS_FROM_UTF)) {
        SV *copy = S_utf8_copy(t, tlen);
        t = (const U8 *)SvPVX(copy);
        tlen = SvCUR(copy);
    }
    if (!(priv & OPpTRANS_TO_UTF) && rlen) {
        SV *copy = S_utf8_copy(r, rlen);
        r = (const U8 *)SvPVX(copy);
        rlen = SvCUR(copy);
    }
    if (complement) {
        SV *transv = S_complement_list(t, t + tlen, flags);
        t = (const U8 *)SvPVX(transv);
        tlen = SvCUR(transv);
    } else if (!rlen && !del) {
        // An empty replacement without /d maps the characters to themselves, so tr/a-z// just
        // counts.
        r = t;
        rlen = tlen;
    }
    // Marks a mapping that changes nothing, which lets Zorv_bind_match accept a left side that
    // cannot be modified. Squashing can still shorten the string, so it rules this out.
    if (!squash && ((!rlen && !del) || t == r || (tlen == rlen && memcmp(t, r, tlen) == 0)))
        o->op_private |= OPpTRANS_IDENTICAL;

    SV *listsv = S_scratch(64);
    Zorv_sv_setpvn(listsv, "# comment\n", 10);
    const U8 *const tend = t + tlen;
    const U8 *const rend = r + rlen;
    // A first value above the last means the range is used up; starting that way makes the first
    // pass read from both lists.
    UV tfirst = 1, tlast = 0, rfirst = 1, rlast = 0;
    UV max = 0, final = 0;
    bool havefinal = false;
    // Each pass writes one line for the stretch that both current ranges cover. With a-e against
    // A-B and X, the lines map 61-62 to 41, then 63 to 58, and 64-65 get XXXX because the
    // replacements have run out.
    while (t < tend || tfirst <= tlast) {
        if (tfirst > tlast)
            S_list_range(&t, tend, flags, &tfirst, &tlast);
        if (rfirst > rlast) {
            if (r < rend) {
                S_list_range(&r, rend, flags, &rfirst, &rlast);
            } else {
                if (!havefinal) {
                    havefinal = true;
                    // rlast still holds the end of the last range read, which is the last
                    // replacement character, so it must be saved before the next line overwrites
                    // it.
                    final = rlast;
                }
                rfirst = rlast = S_NO_REPLACEMENT;
            }
        }
        const UV tdiff = tlast - tfirst;
        UV diff = tdiff;
        // This branch leaves rfirst alone, so the marker stays in place for the rest of the search
        // list.
        if (rfirst == S_NO_REPLACEMENT) {
            if (diff > 0)
                Zorv_sv_catpvf(listsv, "%04lx\t%04lx\tXXXX\n", (unsigned long)tfirst,
                               (unsigned long)tlast);
            else
                Zorv_sv_catpvf(listsv, "%04lx\t\tXXXX\n", (unsigned long)tfirst);
            // These become the last replacement character when nothing deletes
            // them, which may take more bytes than what it replaces.
            if (!del && rlen && !*grows)
                *grows = uniskip(tfirst) < uniskip(final);
        } else {
            const UV rdiff = rlast - rfirst;
            // The shorter of the two ranges sets the step; what is left of the longer one carries
            // over to the next pass.
            if (rdiff < diff)
                diff = rdiff;
            if (diff > 0)
                Zorv_sv_catpvf(listsv, "%04lx\t%04lx\t%04lx\n", (unsigned long)tfirst,
                               (unsigned long)(tfirst + diff), (unsigned long)rfirst);
            else
                Zorv_sv_catpvf(listsv, "%04lx\t\t%04lx\n", (unsigned long)tfirst,
                               (unsigned long)rfirst);
            // Tracks the largest target value, from which the entry width is chosen below.
            if (rfirst + diff > max)
                max = rfirst + diff;
            if (!*grows)
                *grows = tfirst < rfirst && uniskip(tfirst) < uniskip(rfirst + diff);
            rfirst += diff + 1;
        }
        tfirst += diff + 1;
    }

    // The first value above the targets stands for "not mapped", and /d takes one more. These
    // count towards the width: with a largest target of 0xFF, none is 0x100 and the swash needs 16
    // bits.
    const UV none = ++max;
    if (del)
        ++max;
    const I32 bits = max > 0xFFFF ? 32 : max > 0xFF ? 16 : 8;
    SV *swash = Zorv_swash_init("utf8", "", listsv, bits, (I32)none);
    cSVOPx(o)->op_sv = swash;
    // Stored only when a replacement list that was not empty ran out before the search list and
    // nothing is deleted.
    if (!del && havefinal && rlen)
        Zorv_hv_common_key_len((HV *)SvRV(swash), "FINAL", 5, HV_ACTION_STORE, Zorv_newSVuv(final),
                               0);
}

// The byte form: 256 entries (more for a complement that keeps characters).
void S_pmtrans_bytes(OP *o, const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen, bool *grows) {
    // In the finished table, -1 leaves a byte alone, -2 deletes it, and other values are the
    // replacement.
    const U8 priv = o->op_private;
    const bool del = priv & OPpTRANS_DELETE;
    const bool squash = priv & OPpTRANS_SQUASH;
    short *tbl = (short *)cPVOPx(o)->op_pv;
    if (priv & OPpTRANS_COMPLEMENT) {
        // For a complement, zero means "not decided yet" and -1 marks the listed bytes, which the
        // loop below skips.
        memset(tbl, 0, 256 * sizeof(short));
        for (STRLEN i = 0; i < tlen; i++)
            tbl[t[i]] = -1;
        STRLEN j = 0;
        for (unsigned i = 0; i < 256; i++) {
            if (tbl[i])
                continue;
            if (j >= rlen) {
                // Once the replacements are used up, an unlisted byte is deleted, takes the last
                // replacement, or maps to itself if there was none.
                tbl[i] = del ? -2 : rlen ? (short)r[rlen - 1] : (short)i;
            } else {
                // An ASCII byte takes one byte in UTF-8 and a byte from 128 up takes two, so such
                // a mapping can lengthen a UTF-8 string.
                if (i < 128 && r[j] >= 128)
                    *grows = true;
                tbl[i] = r[j++];
            }
        }
        if (!del) {
            if (!rlen) {
                j = 0;
                if (!squash)
                    o->op_private |= OPpTRANS_IDENTICAL;
            } else if (j >= rlen) {
                // Keeps the last replacement as the single extra entry when the 256 bytes used up
                // the whole list.
                j = rlen - 1;
            } else {
                // More replacements than unlisted bytes: the rest go behind the table. If 2 of 5
                // were used, entry 0x100 holds 3 and entries 0x101 to 0x103 hold the others. The
                // table may move, so op_pv is updated at once.
                tbl = (short *)Zorv_safesysrealloc(tbl, (0x101 + rlen - j) * sizeof(short));
                cPVOPx(o)->op_pv = (char *)tbl;
            }
            // The other two cases do not enlarge the table, so it must arrive with room for at
            // least 0x102 entries.
            tbl[0x100] = (short)(rlen - j);
            for (STRLEN i = 0; i < rlen - j; i++)
                tbl[0x101 + i] = r[j + i];
        }
    } else {
        if (!rlen && !del) {
            r = t;
            rlen = tlen;
            if (!squash)
                o->op_private |= OPpTRANS_IDENTICAL;
        } else if (!squash && rlen == tlen && memcmp(t, r, tlen) == 0) {
            o->op_private |= OPpTRANS_IDENTICAL;
        }
        for (unsigned i = 0; i < 256; i++)
            tbl[i] = -1;
        for (STRLEN i = 0; i < tlen; i++) {
            STRLEN j = i;
            if (j >= rlen) {
                if (del) {
                    // The first mention of a byte wins: in tr/aba/xyz/ the a becomes x, and its
                    // second mention is ignored.
                    if (tbl[t[i]] == -1)
                        tbl[t[i]] = -2;
                    continue;
                }
                // A short replacement list repeats its last character: tr/abc/xy/ maps c to y.
                j = rlen - 1;
            }
            if (tbl[t[i]] == -1) {
                if (t[i] < 128 && r[j] >= 128)
                    *grows = true;
                tbl[t[i]] = r[j];
            }
        }
    }
    if (del && rlen == tlen)
        Zorv_ck_warner(ZORV_WARN_MISC, "Useless use of /d modifier in transliteration operator");
    else if (rlen > tlen)
        Zorv_ck_warner(ZORV_WARN_MISC, "Replacement list is longer than search list");
}

// Fills the table of a transliteration op from its two lists; both const ops
// are freed.
OP *S_pmtrans(OP *o, OP *expr, OP *repl) {
    ZV_hints |= HINT_BLOCK_SCOPE;
    SV *tstr = cSVOPx(expr)->op_sv;
    SV *rstr = cSVOPx(repl)->op_sv;
    STRLEN tlen, rlen;
    const U8 *t = (const U8 *)Zorv_sv_2pv_flags(tstr, &tlen, SVopt_GET_MAGIC);
    const U8 *r = (const U8 *)Zorv_sv_2pv_flags(rstr, &rlen, SVopt_GET_MAGIC);
    // The two encoding bits must be set before the form is chosen; the Unicode form also reads
    // them to see which list needs converting.
    if (SvUTF8(tstr))
        o->op_private |= OPpTRANS_FROM_UTF;
    if (SvUTF8(rstr))
        o->op_private |= OPpTRANS_TO_UTF;
    bool grows = false;
    // A backward range or a fatal warning dies on the way.
    S_op_guard guard = {{o, expr, repl}};
    Zorv_push_scope();
    S_guard_ops(&guard);
    if (o->op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF))
        S_pmtrans_utf8(o, t, tlen, r, rlen, &grows);
    else
        S_pmtrans_bytes(o, t, tlen, r, rlen, &grows);
    // Emptied before the scope ends, so that its cleanup does not free ops that are still in use.
    guard = {};
    Zorv_pop_scope();
    if (grows)
        o->op_private |= OPpTRANS_GROWS;
    Zorv_op_free(expr);
    Zorv_op_free(repl);
    return o;
}

// Whether a glob is one of the match variables ($&, $`, $', $1.., $+, $-, ^N, ^R).
bool S_is_match_var(GV *gv) {
    const GV *egv = GvEGV(gv) ? GvEGV(gv) : gv;
    // Only the first character of the name is looked at, so $10 qualifies through its 1. The test
    // of c itself is needed because strchr would also find the terminating zero of its string.
    const char c = *GvNAME(egv);
    return c && strchr("&`'123456789+-\016\022", c);
}

// The replacement of a substitution, joined constant or as code behind a
// substcont op.
void S_pm_replacement(PMOP *pm, OP *repl) {
    OP *const o = (OP *)pm;
    OP *curop = nullptr;
    bool has_vars = false;
    // With /e, curop stays null and so never equals repl, which sends the replacement down the
    // code path.
    if (pm->op_pmflags & PMf_EVAL) {
        if (ZV_parser && CopLINE(ZV_curcop) < (U32)ZV_parser->quote_end_line)
            CopLINE(ZV_curcop) = (U32)ZV_parser->quote_end_line;
    } else if (repl->op_type == OP_CONST) {
        curop = repl;
    } else {
        OP *lastop = nullptr;
        // Walks the replacement in execution order. Reaching repl itself means that nothing on the
        // way ruled out evaluating it just once; a break leaves curop short of it.
        for (curop = S_linklist(repl); curop != repl; curop = S_linklist(curop)) {
            const I32 type = curop->op_type;
            if (type == OP_SCOPE || type == OP_LEAVE || (ZV_opargs[type] & OA_DANGEROUS)) {
                if (type == OP_GV) {
                    has_vars = true;
                    // These variables change with each match, so their value cannot be taken
                    // before matching starts.
                    if (S_is_match_var((GV *)cSVOPx(curop)->op_sv))
                        break;
                } else if (type == OP_RV2CV) {
                    break;
                } else if (type == OP_RV2SV || type == OP_RV2AV || type == OP_RV2HV ||
                           type == OP_RV2GV) {
                    // A dereference passes when it directly follows its glob, as in $x. One whose
                    // reference is computed, as in $$x, ends the walk.
                    if (lastop && lastop->op_type != OP_GV)
                        break;
                } else if (type == OP_PADSV || type == OP_PADAV || type == OP_PADHV ||
                           type == OP_PADANY) {
                    has_vars = true;
                } else if (type != OP_PUSHRE) {
                    break;
                }
            }
            lastop = curop;
        }
    }
    REGEXP *re = pm->op_pmregexp;
    // Variables are acceptable here only if the pattern is already compiled and contains no code,
    // since such code could change them between matches.
    if (curop == repl && (!has_vars || (re && !(RX_EXTFLAGS(re) & RXf_EVAL_SEEN)))) {
        pm->op_pmflags |= PMf_CONST;
        // The replacement becomes an ordinary operand, evaluated once ahead of the substitution.
        Zorv_prepend_elem(o->op_type, Zorv_scalar(repl), o);
        return;
    }
    // The replacement looks constant, but the pattern is not known until run time, so the final
    // choice is left open.
    if (curop == repl && !re)
        pm->op_pmflags |= PMf_MAYBE_CONST;
    LOGOP *rcop = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
    rcop->op_type = OP_SUBSTCONT;
    rcop->op_ppaddr = ZV_ppaddr[OP_SUBSTCONT];
    rcop->op_first = Zorv_scalar(repl);
    rcop->op_flags |= OPf_KIDS;
    rcop->op_private = 1;
    rcop->op_other = o;
    rcop->op_next = S_linklist(repl);
    // The replacement's last op leads to the substcont op, whose op_other leads back to the
    // substitution.
    repl->op_next = (OP *)rcop;
    pm->op_pmreplroot = Zorv_scalar((OP *)rcop);
    pm->op_pmreplstart = S_linklist((OP *)rcop);
    // op_next held the start of the replacement for the linking above. The entry point is now in
    // op_pmreplstart, so the link is cleared.
    rcop->op_next = nullptr;
}

} // namespace

extern "C" {

OP *Zorv_newPMOP(I32 type, I32 flags) {
    PMOP *pm = (PMOP *)Zorv_safesyscalloc(1, sizeof(PMOP));
    pm->op_type = (U16)type;
    pm->op_ppaddr = ZV_ppaddr[type];
    pm->op_flags = (U8)flags;
    // As with the loop ops, the second byte of flags goes to op_private.
    pm->op_private = (U8)(flags >> 8);
    if (ZV_hints & HINT_RE_TAINT)
        pm->op_pmflags |= PMf_RETAINT;
    if (ZV_hints & HINT_LOCALE)
        pm->op_pmflags |= PMf_LOCALE;
    if (ZV_op_mask && ZV_op_mask[type]) {
        Zorv_op_free((OP *)pm);
        Zorv_croak("'%s' trapped by operation mask", ZV_op_desc[type]);
    }
    return ZV_check[type]((OP *)pm);
}

// Takes over expr, and for a substitution or transliteration expr must be a list whose last
// element is the replacement. isreg lets a list be taken as the pieces of one pattern.
OP *Zorv_pmruntime(OP *o, OP *expr, bool isreg) {
    PMOP *pm = cPMOPx(o);
    OP *repl = nullptr;
    if (o->op_type == OP_SUBST || o->op_type == OP_TRANS)
        repl = S_pop_last(expr);

    // A list holding just one element after its first op is unwrapped, so a lone constant reaches
    // the compile-time path. The element is cut loose before the list is freed.
    if (isreg && expr->op_type == OP_LIST && cLISTOPx(expr)->op_first &&
        cLISTOPx(expr)->op_first->op_sibling == cLISTOPx(expr)->op_last) {
        OP *list = expr;
        expr = cLISTOPx(list)->op_last;
        cLISTOPx(list)->op_first->op_sibling = nullptr;
        cLISTOPx(list)->op_last = cLISTOPx(list)->op_first;
        Zorv_op_free(list);
    }

    if (o->op_type == OP_TRANS)
        return S_pmtrans(o, expr, repl);

    const bool reglist = isreg && expr->op_type == OP_LIST;
    // The list op itself no longer runs; its pieces are left for the regcomp op, which is marked
    // OPf_STACKED below.
    if (reglist)
        Zorv_op_null(expr);

    ZV_hints |= HINT_BLOCK_SCOPE;

    if (expr->op_type == OP_CONST) {
        U32 flags = pm->op_pmflags & S_PMf_COMPILETIME;
        if (o->op_flags & OPf_SPECIAL)
            flags |= RXf_SPLIT;
        SV *pat = cSVOPx(expr)->op_sv;
        if (SvUTF8(pat) && (CopHINTS(ZV_curcop) & HINT_BYTES)) {
            STRLEN len;
            const char *p = Zorv_sv_2pv_flags(pat, &len, SVopt_GET_MAGIC);
            pat = Zorv_sv_2mortal(Zorv_newSVpvn(p, len));
        }
        // A bad pattern in an eval dies in the pattern compiler.
        S_op_guard guard = {{o, expr, repl}};
        Zorv_push_scope();
        S_guard_ops(&guard);
        pm->op_pmregexp = Zorv_pregcomp(pat, flags);
        guard = {};
        Zorv_pop_scope();
        Zorv_op_free(expr);
    } else {
        const bool re_eval = ZV_hints & HINT_RE_EVAL;
        // The wrapper is left out only when run-time code in patterns is allowed and PMf_KEEP is
        // not set.
        const bool wrapped = (pm->op_pmflags & PMf_KEEP) || !re_eval;
        if (wrapped)
            expr = Zorv_newUNOP(re_eval ? OP_REGCMAYBE : OP_REGCRESET, 0, expr);
        LOGOP *rcop = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
        rcop->op_type = OP_REGCOMP;
        rcop->op_ppaddr = ZV_ppaddr[OP_REGCOMP];
        rcop->op_first = Zorv_scalar(expr);
        rcop->op_flags |=
            (U8)(OPf_KIDS | (re_eval ? OPf_SPECIAL : 0) | (reglist ? OPf_STACKED : 0));
        rcop->op_private = 1;
        rcop->op_other = o;
        if (reglist)
            rcop->op_targ = Zorv_pad_alloc(OP_REGCOMP, SVs_PADTMP);
        // The pattern may bring code with it: closures must capture everything.
        ZV_cv_has_eval = 1;
        // Run order with a wrapper: wrapper op, pattern, regcomp. Without one, the pattern runs
        // first and leads straight to regcomp.
        if (wrapped) {
            S_linklist(expr);
            rcop->op_next = expr;
            S_first(expr)->op_next = (OP *)rcop;
        } else {
            rcop->op_next = S_linklist(expr);
            expr->op_next = (OP *)rcop;
        }
        Zorv_prepend_elem(o->op_type, Zorv_scalar((OP *)rcop), o);
    }

    // Has to follow the pattern step, because the replacement's treatment depends on whether
    // op_pmregexp is set.
    if (repl)
        S_pm_replacement(pm, repl);
    return o;
}

OP *Zorv_bind_match(I32 type, OP *left, OP *right) {
    // A right side that is not an unbound pattern op is wrapped in a match op at the bottom, and
    // the next pass binds the result.
    for (;;) {
        const I32 ltype = left->op_type;
        const I32 rtype = right->op_type;
        const bool ismatchop = rtype == OP_MATCH || rtype == OP_SUBST || rtype == OP_TRANS;
        if ((ltype == OP_RV2AV || ltype == OP_RV2HV || ltype == OP_PADAV || ltype == OP_PADHV) &&
            Zorv_ckwarn(ZORV_WARN_MISC)) {
            const char *desc =
                ZV_op_desc[(rtype == OP_SUBST || rtype == OP_TRANS) ? rtype : OP_MATCH];
            const char *sample = (ltype == OP_RV2AV || ltype == OP_PADAV) ? "@array" : "%hash";
            Zorv_warner(ZORV_WARN_MISC, "Applying %s to %s will act on scalar(%s)", desc, sample,
                        sample);
        }
        if (rtype == OP_CONST && (right->op_private & OPpCONST_BARE) &&
            (right->op_private & OPpCONST_STRICT))
            S_no_bareword_allowed(right);
        if (ismatchop && (right->op_private & OPpTARGET_MY)) {
            right->op_targ = 0;
            right->op_private &= ~OPpTARGET_MY;
        }
        // OPf_STACKED marks a pattern op that already has a left side. One bound earlier, as in $x
        // =~ ($y =~ /a/), is instead treated as an expression that yields a pattern.
        if (ismatchop && !(right->op_flags & OPf_STACKED)) {
            right->op_flags |= OPf_STACKED;
            OP *newleft = left;
            // A substitution or a changing transliteration writes to the left side, which must
            // then be modifiable. A plain match or a counting tr/a-z// also accepts a read-only
            // value.
            if (rtype != OP_MATCH &&
                !(rtype == OP_TRANS && (right->op_private & OPpTRANS_IDENTICAL)))
                newleft = Zorv_mod(left, rtype);
            OP *o = rtype == OP_TRANS
                        ? Zorv_newBINOP(OP_NULL, OPf_STACKED, Zorv_scalar(newleft), right)
                        : Zorv_prepend_elem(rtype, Zorv_scalar(newleft), right);
            if (type == OP_NOT)
                return Zorv_newUNOP(OP_NOT, 0, Zorv_scalar(o));
            return o;
        }
        // A constant pattern is compiled now: its die must free the left side too.
        S_op_guard guard = {{left}};
        Zorv_push_scope();
        S_guard_ops(&guard);
        right = Zorv_pmruntime(Zorv_newPMOP(OP_MATCH, 0), right, false);
        guard = {};
        Zorv_pop_scope();
    }
}

} // extern "C"
