// Tries: a run of literal alternatives becomes one node whose words the matcher
// tests in one walk over the subject, and a trie that starts a pattern gets the
// failure table of a scanner that finds every word in one pass.
#include <string.h>

#include "regcomp_internal.h"
#include "regtrie.h"

namespace ZORV_RE_NS {

namespace {

// Calls f(c) for each character of a word: the bytes of a byte pattern, the
// code points of a UTF-8 one, each character of its case fold under folding.
template <class F>
void S_word_chars(const RExC_state *st, const regnode *noper, bool folding, F f) {
    // A NOTHING node is an empty alternative. It yields no characters, so its word ends at the
    // start state and the minimum length of the trie becomes 0.
    if (noper->type == NOTHING)
        return;
    const U8 *p = (const U8 *)STRING(noper);
    const U8 *const e = p + STR_LEN(noper);
    if (!st->is_utf8) {
        while (p < e)
            f((UV)*p++);
        return;
    }
    while (p < e) {
        STRLEN len = 0;
        UV c = Zorv_utf8n_to_uvuni(p, (STRLEN)(e - p), &len, UTF8_QUIET_CHECK | UTF8_ACCEPT_ANY);
        // A malformed sequence is taken as its single first byte. Without the forced length of 1
        // the pointer would stand still on a zero length, or move by a huge step on the (STRLEN)-1
        // result.
        if (!len || len == (STRLEN)-1) {
            c = *p;
            len = 1;
        }
        p += len;
        if (!folding) {
            f(c);
            continue;
        }
        U8 fold[UTF8_MAXBYTES_CASE + 1];
        STRLEN flen = 0;
        // One character can fold to several, and f is then called once for each of them: U+00DF
        // folds to "ss" and gives two calls. Word lengths counted by the callers are therefore
        // lengths of the folded text, not of the pattern text.
        Zorv_to_uni_fold(c, fold, &flen);
        for (const U8 *q = fold; q < fold + flen;) {
            STRLEN fl = 0;
            UV fc = Zorv_utf8n_to_uvuni(q, (STRLEN)(fold + flen - q), &fl,
                                        UTF8_QUIET_CHECK | UTF8_ACCEPT_ANY);
            if (!fl || fl == (STRLEN)-1) {
                fc = *q;
                fl = 1;
            }
            q += fl;
            f(fc);
        }
    }
}

// The bytes a character below 256 can start a subject with: the byte itself for
// a byte subject, its UTF-8 lead byte for a UTF-8 one, and its other case.
void S_bitmap_char(U8 *bitmap, UV c, bool folding, const U8 *fold) {
    // For 0xE9 this sets bit 0xE9 for a byte subject and bit 0xC3 for a UTF-8 one, whose bytes are
    // C3 A9. Characters 128 to 191 have the lead byte 0xC2, and 192 to 255 have 0xC3. The bitmap
    // may let through a byte that starts no word, which costs a walk; a missing bit would lose a
    // match.
    trie_bitmap_set(bitmap, (U8)c);
    if (folding)
        trie_bitmap_set(bitmap, fold[c]);
    if (c >= 128)
        trie_bitmap_set(bitmap, c < 192 ? 0xC2 : 0xC3);
}

// A list of transitions of one state, for the compiler that keeps no full rows:
// element 0 holds the used count (itself included) and the allocated count.
struct trans_pair {
    U32 id0; // character id - 1
    U32 target;
};

// The table compiler names a state by the offset of its row while it builds, and this turns the
// offset into a state number. With 3 characters the rows start at 1, 4 and 7, which become states
// 1, 2 and 3. Offset 0 means no transition and stays 0.
U32 S_row_state(U32 row, U32 ucc) {
    return row ? (row - 1) / ucc + 1 : 0;
}

// Makes trans hold at least n entries, the new ones zeroed.
void S_trans_reserve(reg_trie_data *trie, U32 *size, U64 n) {
    if (n <= *size)
        return;
    // The doubling below starts from at least 1 and jumps straight to n once it has reached 2^30,
    // so the 32-bit size cannot wrap. For an empty table and n = 5 it goes 1, 2, 4, 8.
    if (n >= ((U64)1 << 31)) // past what the 32-bit bases can address
        Zorv_croak("%s", ZV_memory_wrap);
    U32 grown = *size ? *size : 1;
    while (grown < n)
        grown = grown >= ((U32)1 << 30) ? (U32)n : grown * 2;
    trie->trans = (reg_trie_trans *)Zorv_safesysrealloc(
        trie->trans, ZorvMulSize_(grown, sizeof(reg_trie_trans)));
    // Zeroed entries matter: a next of 0 marks a hole, which the packing of the transition lists
    // looks for and fills.
    memset(trie->trans + *size, 0, (size_t)(grown - *size) * sizeof(reg_trie_trans));
    *size = grown;
}

} // namespace

// Works in passes over the alternatives from first up to, but not including, last. The first pass
// gives each character an id and can still give up; the second builds the states with one of two
// compilers, which both pack into the same trans layout; then a shared prefix is split off and the
// nodes are rewritten. Returns 0 when the alternation is left alone, 2 when some word has a
// continuation of its own, 4 when a prefix was split off, else 1.
U32 S_make_trie(RExC_state *st, regnode *startbranch, regnode *first, regnode *last, regnode *tail,
                U32 word_count, U8 flags, U32 depth) {
    (void)depth;
    RE_TRACE(RE_DEBUG_COMPILE_OPTIMISE,
             re_printf("%*smake_trie start==%d, first==%d, last==%d, tail==%d depth=%d\n",
                       (int)depth * 2 + 2, "", (int)(startbranch - st->emit_start),
                       (int)(first - st->emit_start), (int)(last - st->emit_start),
                       (int)(tail - st->emit_start), (int)depth));
    if (!last || !tail || !word_count)
        return 0;
    const bool folding = flags != EXACT;
    const U8 *const fold = flags == EXACTFL ? (const U8 *)ZV_fold_locale : ZV_fold;
    // The variable is the largest number of table entries for which the full-row compiler is used.
    // It gets the default 65536 unless it already holds an integer, so a value set beforehand is
    // respected.
    SV *const maxbuf = Zorv_get_sv("\022E_TRIE_MAXBUF", GV_ADD);
    if (!SvIOK(maxbuf))
        Zorv_sv_setiv(maxbuf, 65536);

    // First pass: the character ids, the start bitmap and the lengths. Nothing is
    // kept in the pattern until the trie is known to fit its counters.
    U16 *charmap = ZorvNewz(256, U16);
    // A UTF-8 pattern under folding gets no start bitmap. Later steps take a null bitmap to mean
    // that no start byte can be ruled out: no prefix is split off and the node stays a TRIE
    // instead of a TRIEC.
    U8 *bitmap = st->is_utf8 && folding ? nullptr : ZorvNewz(32, U8);
    HV *widecharmap = nullptr;
    // Ids start at 1, so entry 0 is unused. The prefix search reads this array only when there is
    // no widecharmap; then the characters are all below 256 and there cannot be more than 256 ids.
    UV revcharmap[257]; // the character of each id, while every id is below 257
    U32 ucc = 0;
    // Each character of a word can add at most one state, so this total bounds the number of
    // states as well as the size of the full table. It is kept in 64 bits to be compared with the
    // 32-bit limits before anything is narrowed.
    U64 total = 0;
    STRLEN minlen = 0, maxlen = 0;
    bool too_many = false;
    U32 words = 0;
    // Where the literals lie, for the clean-up at the end (the rewrite overwrites some).
    regnode **literals = ZorvNewz(word_count, regnode *);
    Zorv_save_freepv((char *)literals);
    U8 *literal_units = ZorvNewz(word_count, U8);
    Zorv_save_freepv((char *)literal_units);
    for (regnode *cur = first; cur && cur != last; cur = Zorv_regnext(cur)) {
        regnode *const noper = cur + 1;
        STRLEN chars = 0;
        // The test against word_count keeps the two arrays from being overrun when the list holds
        // more alternatives than the caller announced; the mismatch itself makes the function give
        // up after the loop. The unit count is one header unit plus the text rounded up to 4
        // bytes: 5 bytes give 1 + 8 / 4 = 3 units.
        if (words < word_count && ZV_regkind[noper->type] == EXACT) {
            literals[words] = noper;
            literal_units[words] = (U8)(1 + (STR_LEN(noper) + 3) / 4);
        }
        words++;
        if (noper->type != NOTHING) {
            // The raw first byte is set here because S_bitmap_char is called only for characters
            // below 256. For a wide first character its lead byte enters the bitmap through this
            // line alone.
            if (bitmap && STR_LEN(noper))
                trie_bitmap_set(bitmap, (U8)STRING(noper)[0]);
            bool first_char = true;
            S_word_chars(st, noper, folding, [&](UV c) {
                chars++;
                total++;
                if (c < 256) {
                    if (!charmap[c]) {
                        // Ids go into 16-bit fields, so the 65536th distinct character cannot get
                        // one. The flag makes the whole attempt fail after the loop; the counting
                        // in between goes on but its results are not used.
                        if (ucc == 65535) {
                            too_many = true;
                            return;
                        }
                        charmap[c] = (U16)++ucc;
                        // Both cases of a letter share one id, so that /a|A/i needs one transition
                        // and not two.
                        if (folding)
                            charmap[fold[c]] = (U16)ucc;
                        if (ucc <= 256)
                            revcharmap[ucc] = c;
                    }
                    if (first_char && bitmap)
                        S_bitmap_char(bitmap, c, folding, fold);
                } else {
                    if (!widecharmap)
                        widecharmap = (HV *)Zorv_newSV_type(SVt_PVHV);
                    SV **const slot = trie_wide_slot(widecharmap, c, true);
                    if (!slot || !*slot)
                        Zorv_croak("error creating/fetching widecharmap entry for 0x%lX",
                                   (unsigned long)c);
                    // A slot just created holds no integer yet, which marks a wide character seen
                    // for the first time. Wide and narrow characters draw their ids from the same
                    // counter.
                    if (!SvIOK(*slot)) {
                        if (ucc == 65535) {
                            too_many = true;
                            return;
                        }
                        Zorv_sv_setiv(*slot, ++ucc);
                    }
                }
                first_char = false;
            });
        }
        if (cur == first) {
            minlen = maxlen = chars;
        } else {
            if (chars < minlen)
                minlen = chars;
            if (chars > maxlen)
                maxlen = chars;
        }
    }
    // States and transitions are numbered in 32 bits, ids in 16: a trie of more
    // stays an alternation. A table of full rows that would pass 31 bits is not
    // tried; the lists of transitions are packed much smaller.
    const U64 table_size = (U64)ucc * (total + 1) + 1;
    // Last chance to leave the alternation as it is: no node has been changed yet, and the maps
    // are freed here because no trie owns them. A run with no characters at all (ucc is 0) stops
    // here too. For 3 distinct characters and 6 in total, table_size is 3 * 7 + 1 = 22: one row
    // for the root, one for each character, and the unused entry 0.
    if (too_many || !ucc || words != word_count || total + 2 >= ((U64)1 << 31)) {
        Zorv_safesysfree(charmap);
        Zorv_safesysfree(bitmap);
        SvREFCNT_dec((SV *)widecharmap);
        return 0;
    }

    RE_TRACE(RE_DEBUG_COMPILE_TRIE,
             re_printf("%*sTRIE(%s): W:%d C:%d Uq:%d Min:%d Max:%d\n", (int)depth * 2 + 2, "",
                       st->is_utf8 ? "UTF8" : "NATIVE", (int)word_count, (int)total, (int)ucc,
                       (int)minlen, (int)maxlen));
#ifdef ZORV_RE_DEBUGGING
    // The trie's text runs from its first word to the end of its last; the
    // alternatives it replaces lose theirs.
    U32 mjd_offset = 0, mjd_end = 0;
    RE_TRACE(RE_DEBUG_OFFSET_USERS, {
        const U32 *const offs = re_offsets(st->prog);
        for (regnode *cur = first; cur && cur != last; cur = Zorv_regnext(cur)) {
            const size_t a = (size_t)(cur + 1 - st->prog->program);
            if (offs[2 * a - 1] && (!mjd_offset || offs[2 * a - 1] < mjd_offset))
                mjd_offset = offs[2 * a - 1];
            if (offs[2 * a - 1] + offs[2 * a] > mjd_end)
                mjd_end = offs[2 * a - 1] + offs[2 * a];
            if (cur != first)
                re_offsets_clear(st, cur, cur + 1);
        }
    });
    // The character of each id, for the tables of the trace.
    UV *const alpha = ZorvNewz((size_t)ucc + 1, UV);
    Zorv_save_freepv((char *)alpha);
    for (U32 id = 1; id <= ucc && id <= 256; id++)
        alpha[id] = revcharmap[id];
    if (widecharmap) {
        Zorv_hv_iterinit(widecharmap);
        while (HE *he = Zorv_hv_iternext_flags(widecharmap, 0)) {
            I32 klen;
            const char *key = Zorv_hv_iterkey(he, &klen);
            UV c;
            memcpy(&c, key, sizeof c);
            const IV id = SvIOK(HeVAL(he)) ? SvIVX(HeVAL(he)) : 0;
            if (id > 0 && (U32)id <= ucc)
                alpha[id] = c;
        }
    }
#endif
    // Two neighbouring slots are taken: the trie, then its map of wide characters. The matcher
    // finds the second as the node's argument plus one, so they must stay together.
    const U32 slot = S_add_data(st, 2, "tu");
    reg_trie_data *const trie = ZorvNewz(1, reg_trie_data);
    st->prog->data->data[slot] = trie;
    st->prog->data->data[slot + 1] = widecharmap;
    trie->refcount = 1;
    trie->startstate = 1;
    trie->wordcount = word_count;
    trie->charmap = charmap;
    trie->bitmap = bitmap;
    trie->uniquecharcount = (U16)ucc;
    trie->minlen = minlen;
    trie->maxlen = maxlen;
    trie->wordlen = ZorvNewz(word_count, U32);

    // When the run covers the whole alternation, the trie replaces its first BRANCH. Otherwise
    // that BRANCH must stay, because the alternatives after the run are reached from it, and the
    // trie goes into its body one unit further on.
    regnode *convert = first == startbranch && last->type != BRANCH ? startbranch : first + 1;
    regnode *const convert_start = convert;
    regnode *jumper = nullptr, *nextbranch = nullptr;

    auto char_id = [&](UV c) -> U32 {
        U32 id = 0;
        if (c < 256) {
            id = charmap[c];
        } else if (widecharmap) {
            SV **const svp = trie_wide_slot(widecharmap, c, false);
            id = svp && *svp && SvIOK(*svp) ? (U32)SvIVX(*svp) : 0;
        }
        // The second pass feeds the same characters through S_word_chars as the first, so each one
        // must have an id by now. A missing one means the two passes disagree, and going on would
        // index the table with id - 1 = -1.
        if (!id)
            Zorv_croak("panic! In trie construction, no char mapping for %ld", (long)c);
        return id;
    };
    // Word w of alternative cur ends in state s.
    auto record_word = [&](U32 w, U32 s, regnode *cur, U32 chars) {
        const regnode *const noper = cur + 1;
        trie->wordlen[w - 1] = chars;
        regnode *const noper_next = Zorv_regnext((regnode *)noper);
        // The literal is followed by more nodes of its own alternative, so accepting the word must
        // continue there and not at the common tail. The offset is measured from convert, which is
        // why no prefix is split off once a jump exists: that would move convert.
        if (noper_next && noper_next < tail) {
            if (!trie->jump)
                trie->jump = ZorvNewz(word_count + 1, U16);
            trie->jump[w] = (U16)(noper_next - convert);
            if (!jumper)
                jumper = noper_next;
            if (!nextbranch)
                nextbranch = Zorv_regnext(cur);
        }
        // The same word occurs more than once: the later number is hung on the end of a chain. For
        // /foo|bar|foo/ the state keeps word 1 and nextword[1] becomes 3, so the matcher can offer
        // both, in pattern order.
        if (U16 dupe = trie->states[s].wordnum) {
            if (!trie->nextword)
                trie->nextword = ZorvNewz(word_count + 1, U16);
            while (trie->nextword[dupe])
                dupe = trie->nextword[dupe];
            trie->nextword[dupe] = (U16)w;
        } else {
            trie->states[s].wordnum = (U16)w;
        }
    };

    // State 0 stands for no state and state 1 is the root; each further character adds one at
    // most.
    const U32 max_states = (U32)total + 2;
    trie->states = ZorvNewz(max_states, reg_trie_state);
    U32 trans_size;
    // The table is fast to build but has a full row for each possible state, so the lists are used
    // when it would pass the configured size or 31 bits.
    if (table_size >= ((U64)1 << 31) || Zorv_sv_2iv_flags(maxbuf, 0) < (IV)table_size) {
        // Lists of transitions per state, packed afterwards: little memory.
        RE_TRACE(RE_DEBUG_EXTRA_TRIE, re_printf("%*sCompiling trie using list compiler\n",
                                                (int)depth * 2 + 2, ""));
        trans_pair **lists = ZorvNewz(max_states, trans_pair *);
        Zorv_save_freepv((char *)lists);
        auto new_list = [&]() {
            trans_pair *l = ZorvNew(4, trans_pair);
            l[0].id0 = 1;
            l[0].target = 4;
            return l;
        };
        lists[1] = new_list();
        U32 next_free = 2, transcount = 1, w = 0;
        for (regnode *cur = first; cur != last; cur = Zorv_regnext(cur)) {
            U32 s = 1, chars = 0;
            S_word_chars(st, cur + 1, folding, [&](UV c) {
                const U32 id0 = char_id(c) - 1;
                chars++;
                trans_pair *l = lists[s];
                if (l) {
                    // A transition that already exists is followed, which is how words share their
                    // beginnings: /foo|for/ makes states 2, 3 and 4 for "foo", then goes through 2
                    // and 3 again and adds only state 5 for the "r". New states are numbered in
                    // the order they are met, which the prefix search relies on.
                    for (U32 i = 1; i < l[0].id0; i++) {
                        if (l[i].id0 == id0) {
                            s = l[i].target;
                            return;
                        }
                    }
                } else {
                    l = lists[s] = new_list();
                }
                if (l[0].id0 == l[0].target) {
                    l[0].target *= 2;
                    l = lists[s] = (trans_pair *)Zorv_safesysrealloc(
                        l, ZorvMulSize_(l[0].target, sizeof(trans_pair)));
                }
                l[l[0].id0].id0 = id0;
                l[l[0].id0].target = next_free;
                l[0].id0++;
                transcount++;
                s = next_free++;
            });
            record_word(++w, s, cur, chars);
        }
        RE_TRACE_ALL(RE_DEBUG_COMPILE_TRIE | RE_DEBUG_EXTRA_TRIE,
                     re_dump_trie_interim_list(trie, (const U32 *const *)lists, next_free, alpha,
                                               st->is_utf8, depth));
        trie->statecount = next_free;
        trie->states = (reg_trie_state *)Zorv_safesysrealloc(
            trie->states, ZorvMulSize_(next_free, sizeof(reg_trie_state)));
        trans_size = 0;
        S_trans_reserve(trie, &trans_size, transcount);
        U32 tp = 0, zp = 0;
        for (U32 state = 1; state < trie->statecount; state++) {
            trans_pair *const l = lists[state];
            if (!l)
                continue;
            // Only the span from the lowest to the highest used id is stored. An entry is found at
            // base - ucc + id0: with ucc 4, tp 5 and minid 2 the base is 7, and id0 2 lands on
            // entry 5. Since minid is below ucc, base is at least 1, which leaves 0 to say that a
            // state has no transitions.
            U32 minid = l[1].id0, maxid = l[1].id0;
            for (U32 i = 2; i < l[0].id0; i++) {
                if (l[i].id0 < minid)
                    minid = l[i].id0;
                if (l[i].id0 > maxid)
                    maxid = l[i].id0;
            }
            U32 base;
            if (l[0].id0 == 2) {
                // One transition fills the first hole left by the rows before.
                while (zp < tp && trie->trans[zp].next)
                    zp++;
                if (zp < tp) {
                    base = ucc + zp - minid;
                    trie->trans[zp].next = l[1].target;
                    trie->trans[zp].check = state;
                } else {
                    S_trans_reserve(trie, &trans_size, tp + 1);
                    trie->trans[tp].next = l[1].target;
                    trie->trans[tp].check = state;
                    base = ucc + tp - minid;
                    zp = ++tp;
                }
            } else {
                S_trans_reserve(trie, &trans_size, (U64)tp + maxid - minid + 1);
                base = ucc + tp - minid;
                for (U32 i = 1; i < l[0].id0; i++) {
                    reg_trie_trans *const t = &trie->trans[base - ucc + l[i].id0];
                    t->next = l[i].target;
                    // The owner is written beside the target because rows overlap: another state's
                    // row may cover this entry, and the check field tells whose transition it is.
                    t->check = state;
                }
                tp += maxid - minid + 1;
            }
            trie->states[state].base = base;
            Zorv_safesysfree(l);
            lists[state] = nullptr;
        }
        trie->lasttrans = tp + 1;
        S_trans_reserve(trie, &trans_size, trie->lasttrans);
    } else {
        // Full rows of ucc entries, one per state, compressed in place afterwards.
        RE_TRACE(RE_DEBUG_EXTRA_TRIE, re_printf("%*sCompiling trie using table compiler\n",
                                                (int)depth * 2 + 2, ""));
        trans_size = (U32)table_size;
        trie->trans = ZorvNewz(trans_size, reg_trie_trans);
        reg_trie_trans *const trans = trie->trans;
        U32 next_alloc = ucc + 1, w = 0;
        for (regnode *cur = first; cur != last; cur = Zorv_regnext(cur)) {
            U32 s = 1, chars = 0;
            S_word_chars(st, cur + 1, folding, [&](UV c) {
                const U32 id = char_id(c);
                chars++;
                if (!trans[s + id - 1].next) {
                    trans[s + id - 1].next = next_alloc;
                    // While the table is being built, the check field of a row's first entry
                    // serves as a counter. The packing reads it to know when it has copied the
                    // last transition of the row.
                    trans[s].check++; // the row's transition count
                    next_alloc += ucc;
                }
                s = trans[s + id - 1].next;
            });
            record_word(++w, (s - 1) / ucc + 1, cur, chars);
        }
        RE_TRACE_ALL(RE_DEBUG_COMPILE_TRIE | RE_DEBUG_EXTRA_TRIE,
                     re_dump_trie_interim_table(trie, next_alloc, alpha, st->is_utf8, depth));
        trie->statecount = (next_alloc - 1) / ucc + 1;
        // Rows move down into overlapping places; writing never overtakes reading.
        U32 pos = 0, zp = 0;
        for (U32 state = 1; state < trie->statecount; state++) {
            const U32 row = (state - 1) * ucc + 1;
            // The counter is taken out and cleared first, because the packed rows that follow use
            // check for the owning state.
            U32 used = trans[row].check;
            trans[row].check = 0;
            if (!used)
                continue;
            U32 id0 = 0;
            while (!trans[row + id0].next)
                id0++;
            // A lone transition goes into the first hole left by earlier rows, or at the end if
            // there is none. Rows with more transitions are appended whole, gaps included, and it
            // is those gaps that are filled here.
            if (used == 1) {
                while (zp < pos && trans[zp].next)
                    zp++;
                trie->states[state].base = zp + ucc - id0;
                trans[zp].next = S_row_state(trans[row + id0].next, ucc);
                trans[zp].check = state;
                if (zp == pos)
                    pos++;
                continue;
            }
            trie->states[state].base = pos + ucc - id0;
            for (U32 k = id0; used; k++) {
                const U32 nx = trans[row + k].next;
                if (nx)
                    used--;
                trans[pos].next = S_row_state(nx, ucc);
                trans[pos].check = state;
                pos++;
            }
        }
        trie->lasttrans = pos + 1;
        RE_TRACE(RE_DEBUG_EXTRA_TRIE,
                 re_printf("%*sAlloc: %d Orig: %ld elements, Final:%ld. Savings of %%%5.2f\n",
                           (int)depth * 2 + 2, "", (int)table_size, (long)next_alloc, (long)pos,
                           (double)(next_alloc - pos) * 100 / (double)next_alloc));
        trie->states = (reg_trie_state *)Zorv_safesysrealloc(
            trie->states, ZorvMulSize_(trie->statecount, sizeof(reg_trie_state)));
    }
    // The entry past the last one stays in the table: it must name no state.
    trie->trans = (reg_trie_trans *)Zorv_safesysrealloc(
        trie->trans, ZorvMulSize_(trie->lasttrans, sizeof(reg_trie_trans)));
    trie->trans[trie->lasttrans - 1].next = 0;
    trie->trans[trie->lasttrans - 1].check = 0;
    RE_TRACE(RE_DEBUG_EXTRA_TRIE,
             re_printf("%*sStatecount:%lx Lasttrans:%lx\n", (int)depth * 2 + 2, "",
                       (unsigned long)trie->statecount, (unsigned long)trie->lasttrans));
    RE_TRACE_ALL(RE_DEBUG_COMPILE_TRIE | RE_DEBUG_EXTRA_TRIE,
                 re_dump_trie(trie, alpha, st->is_utf8, depth));

    // The first alternative of the run now stands for the whole run.
    if (convert != startbranch)
        first->next_off = (U16)(last - first);

    // A prefix every word shares becomes a literal in front of the trie. Not
    // under folding: one subject character can fold to the prefix's end and the
    // next word character at once (U+FB01 to "fi" for /fi|fo/i), which neither
    // the literal nor the trie would then match.
    STRLEN prefix = 0;
    U16 prefix_units = 0;
    // Without a bitmap, or with wide characters, revcharmap could not give back the characters of
    // the prefix; with jumps, the stored offsets would no longer fit once the trie moved.
    if (trie->bitmap && !widecharmap && !trie->jump && !folding) {
        U32 state = 1;
        // Stepping to state + 1 follows the only transition, since the first word created its
        // states in sequence. For /foo|for/ states 1 and 2 have one way on and state 3 has two, so
        // "fo" becomes the literal and the trie starts in state 3. The loop stops before the last
        // state, which has no transitions.
        for (; state + 1 < trie->statecount; state++) {
            // A word that ends here counts as a way on. Together with one transition that makes
            // two, so the prefix cannot swallow the end of a shorter word, as in /fo|foo/.
            U32 count = trie->states[state].wordnum ? 1 : 0;
            I32 first_ofs = -1;
            for (U32 ofs = 0; ofs < ucc; ofs++) {
                if (!trie_transition(trie, trie->states, state, ofs + 1))
                    continue;
                if (++count > 1) {
                    if (state == 1)
                        break;
                    // The start state has moved past the prefix, so the bitmap is rebuilt for the
                    // characters that can follow it. It is cleared at the second way on, and the
                    // first transition, already passed by then, is added back.
                    if (count == 2) {
                        memset(trie->bitmap, 0, 32);
                        if (first_ofs >= 0)
                            S_bitmap_char(trie->bitmap, revcharmap[first_ofs + 1], folding, fold);
                    }
                    S_bitmap_char(trie->bitmap, revcharmap[ofs + 1], folding, fold);
                }
                first_ofs = (I32)ofs;
            }
            RE_TRACE(RE_DEBUG_EXTRA_TRIE, if (count > 1 && state > 1) {
                re_printf("%*sNew Start State=%lu Class: [", (int)depth * 2 + 2, "",
                          (unsigned long)state);
                for (U32 ofs = 0; ofs < ucc; ofs++)
                    if (trie_transition(trie, trie->states, state, ofs + 1))
                        re_printf("%s", re_trie_char(revcharmap[ofs + 1], false));
                re_printf("]\n");
            });
            if (count != 1 || first_ofs < 0)
                break;
            RE_TRACE(RE_DEBUG_EXTRA_TRIE,
                     re_printf("%*sPrefix State: %lu Idx:%lu Char='%s'\n", (int)depth * 2 + 2, "",
                               (unsigned long)state, (unsigned long)first_ofs,
                               re_trie_char(revcharmap[first_ofs + 1], false)));
            if (!prefix) {
                convert->type = flags;
                STR_LEN(convert) = 0;
            }
            const UV c = revcharmap[first_ofs + 1];
            U8 *const at = (U8 *)STRING(convert) + STR_LEN(convert);
            const STRLEN bytes =
                st->is_utf8 ? (STRLEN)(Zorv_uvuni_to_utf8_flags(at, c, 0) - at) : 1;
            if (!st->is_utf8)
                *at = (U8)c;
            STR_LEN(convert) = (U8)(STR_LEN(convert) + bytes);
            prefix++;
        }
        if (prefix) {
            const U16 units = prefix_units = (U16)(1 + (STR_LEN(convert) + 3) / 4);
            convert->next_off = units;
            trie->startstate = state;
            trie->minlen -= prefix;
            trie->maxlen -= prefix;
            // Nothing is left after the prefix when the words are all the same, as in /foo|foo/.
            // The literal then leads straight to the tail and no trie node is written.
            if (trie->maxlen) {
                convert += units;
            } else {
                convert->next_off = (U16)(tail - convert);
                convert = nullptr; // the run was one word repeated
            }
        }
    }

    U32 node_units = 0;
    if (convert) {
        convert->next_off = (U16)(tail - convert);
        NODE_ARG(convert) = slot;
        if (trie->jump)
            trie->jump[0] = (U16)(nextbranch - convert);
        const regnode *const limit = jumper ? jumper : last;
        // A TRIEC carries the bitmap inside the node: 2 units for the node and 32 / 4 = 8 for the
        // bits, so 10 units must be free before the next live node. It also needs a start state
        // where no word ends, because an empty word matches whatever byte comes next. Otherwise
        // the bitmap stays with the trie and the matcher tests it there.
        if (!trie->states[trie->startstate].wordnum && trie->bitmap && limit - convert >= 10) {
            convert->type = TRIEC;
            memcpy(convert + 2, trie->bitmap, 32);
            Zorv_safesysfree(trie->bitmap);
            trie->bitmap = nullptr;
            node_units = 10;
        } else {
            convert->type = TRIE;
            node_units = 2;
        }
        convert->flags = flags;
    }

    // The literals of the run are dead now: their units become no-ops, so that
    // the program can still be walked unit by unit.
    regnode *const keep_end = convert ? convert + node_units : convert_start + prefix_units;
    for (U32 i = 0; i < word_count; i++) {
        regnode *const lit = literals[i];
        if (!lit)
            continue;
        for (regnode *p = lit; p < lit + literal_units[i]; p++) {
            // Units from convert_start up to keep_end now hold the new literal and trie node and
            // must survive, even where an old literal covered them.
            if (p < convert_start || p >= keep_end) {
                p->flags = 0;
                p->type = OPTIMIZED;
                p->next_off = 0;
            }
        }
    }
    RE_TRACE(RE_DEBUG_OFFSET_USERS, {
        for (U32 i = 0; i < word_count; i++)
            if (literals[i])
                re_offsets_clear(st, literals[i], literals[i] + literal_units[i]);
        re_offsets_clear(st, convert_start, keep_end);
        const U32 mjd_length = mjd_end > mjd_offset ? mjd_end - mjd_offset : 0;
        RE_TRACE(RE_DEBUG_EXTRA_TRIE,
                 re_printf("%*sMJD offset:%lu MJD length:%lu\n", (int)depth * 2 + 2, "",
                           (unsigned long)mjd_offset, (unsigned long)mjd_length));
        if (prefix)
            re_node_set(st, convert_start, mjd_offset, mjd_length, __LINE__);
        if (convert)
            re_node_set(st, convert, mjd_offset, mjd_length, __LINE__);
    });
    return trie->jump ? 2 : trie->startstate > 1 ? 4 : 1;
}

// Builds the failure links in breadth-first order from the finished trie. Each link names the
// state for the longest proper suffix of the text read so far that also starts a word. The trie
// itself is not changed, and the new record refers to it by its data slot.
void S_make_trie_failtable(RExC_state *st, regnode *source, regnode *stclass, U32 depth) {
    (void)depth;
    const U32 tslot = NODE_ARG(source);
    const reg_trie_data *const trie = (const reg_trie_data *)st->prog->data->data[tslot];
    const U32 slot = S_add_data(st, 1, "T");
    NODE_ARG(stclass) = slot;
    reg_ac_data *const aho = ZorvNewz(1, reg_ac_data);
    st->prog->data->data[slot] = aho;
    aho->refcount = 1;
    aho->trie = tslot;
    const U32 sc = trie->statecount;
    // The states are copied because some of them get a word number below that holds for the
    // scanner only: in the trie proper that state ends no word.
    aho->states = ZorvNew(sc, reg_trie_state);
    memcpy(aho->states, trie->states, (size_t)sc * sizeof(reg_trie_state));
    aho->fail = ZorvNewz(sc, U32);
    U32 *const fail = aho->fail;
    U32 *const queue = ZorvNew(sc, U32); // every state is queued once
    U32 head = 0, tail = 0;
    const U32 ucc = trie->uniquecharcount;

    // The root fails to itself during construction, so the search for a suffix is sure to stop
    // there. Both links are set to 0 once the table is finished.
    fail[0] = fail[1] = 1;
    for (U32 id = 1; id <= ucc; id++) {
        if (const U32 t = trie_transition(trie, trie->states, 1, id)) {
            fail[t] = 1;
            queue[tail++] = t;
        }
    }
    while (head < tail) {
        // A state leaves the queue after the shallower ones, so the links the suffix search
        // follows are already set.
        const U32 cur = queue[head++];
        for (U32 id = 1; id <= ucc; id++) {
            const U32 t = trie_transition(trie, trie->states, cur, id);
            if (!t)
                continue;
            // The longest proper suffix that some word continues with this character;
            // the root takes every character it has no transition for.
            U32 f = cur, target;
            do {
                f = fail[f];
                target = trie_transition(trie, trie->states, f, id);
                if (!target && f == 1)
                    target = 1;
            } while (!target);
            fail[t] = target;
            // For the words "abcd" and "bc", the state for "abc" fails to the one for "bc" and
            // takes over word 2, since reading "abc" has also read "bc". A state that ends a word
            // of its own keeps it.
            if (!aho->states[t].wordnum && aho->states[target].wordnum)
                aho->states[t].wordnum = aho->states[target].wordnum;
            queue[tail++] = t;
        }
    }
    RE_TRACE(RE_DEBUG_COMPILE_TRIE, {
        re_printf("%*sStclass Failtable (%lu states): 0", (int)(depth * 2), "", (unsigned long)sc);
        for (U32 q = 1; q < sc; q++)
            re_printf(", %lu", (unsigned long)fail[q]);
        re_printf("\n");
    });
    // A failure at the root leaves the automaton: the scanner looks for a start by other means.
    fail[0] = fail[1] = 0;
    Zorv_safesysfree(queue);
}

} // namespace ZORV_RE_NS
