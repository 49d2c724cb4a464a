// The traced engine's own dumps: the program with its optimiser summary, the
// one-node description, the matcher's position line and the start-of-match line.
// Compiled as part of the traced build, so it sees that build's internals.
#include <stdarg.h>
#include <string.h>

#include "regexec_internal.h"

// Turns compiled programs, tries and matcher positions into text and prints it to the
// interpreter's stderr handle through re_printf. re_regprop is the centre: it describes one node
// into a caller's buffer, and the program dump, the optimiser trace and the match trace all add
// offsets and indentation around it. Colours and debug flags are globals loaded by re_debug_begin,
// so that has to run before a dump consults them. Short-lived text sits either in numbered scratch
// slots, which the next user of the slot overwrites, or in mortal buffers, which last until
// temporaries are freed.
#define RS ZV_reg_state

namespace ZORV_RE_NS {

// Read by the dumps here and by the module's slots as re_traced::re_debug_flags; it is only a
// snapshot of the Perl-level variable, current as of the last re_debug_begin.
U32 re_debug_flags;

// Copies the Perl-level flags variable into re_debug_flags. Calling it again on each entry to the
// engine is what lets a script's change to the variable take effect.
void re_debug_begin() {
    // The octal escape stops after three digits, so the name is the control character followed by
    // a literal E; a hex escape would swallow the E. GV_ADD creates the variable on first use.
    SV *const sv = Zorv_get_sv("\022E_DEBUG_FLAGS", GV_ADD);
    if (!sv) {
        re_debug_flags = 0;
        return;
    }
    // A variable without an integer value gets the default written back into it, so later calls
    // and the script itself see the same number.
    if (!SvIOK(sv))
        Zorv_sv_setuv(sv, 0xFF08);
    re_debug_flags = (U32)(SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, 0));
    // re::install zeroes ZV_colorset, so the first call after an install loads the colours afresh
    // and later ones skip the work.
    if (!ZV_colorset)
        Zorv_reginitcolors();
}

void re_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ZorvIO_vprintf(Zorv_ZorvIO_stderr(), fmt, ap);
    va_end(ap);
}

// The pattern that re_peep measures offsets against and describes nodes with. It has to be set
// before re_peep is given a non-null node, since it is dereferenced there without a check.
const REGEXP *re_compiling;

namespace {
// What the previous re_parse_msg line showed, so that a repeated position or node number prints as
// blanks.
const char *lastparse;
I32 lastnum;
} // namespace

// Forgets the previous line. Without it a new pattern that happened to start at the same address
// or number as the last one shown would have its first columns left blank.
void re_parse_reset() {
    lastparse = nullptr;
    lastnum = 0;
}

// Prints one line of the parse trace: the pattern text still ahead, the node number, and the parse
// routine's name indented two columns per level of depth.
void re_parse_msg(const RExC_state *st, const char *name, U32 depth) {
    const char *const parse = st->parse_pos;
    if (parse != lastparse) {
        // At most ten bytes of the remaining text are shown, ending in "..." if cut and "<" if
        // complete.
        int rem = (int)(st->pattern_end - parse);
        const bool cut = rem > 10;
        if (cut)
            rem = 10;
        // The column is 16 wide in both cases: with 3 bytes left it is 2 for " >", 3 of text, and
        // "<" padded to 10 - 3 + 4 = 11. The blank form below uses the same 16.
        re_printf(" >%.*s%-*s", rem, parse, 10 - rem + 4, cut ? "..." : "<");
    } else {
        re_printf("%16s", "");
    }
    // The sizing pass emits nothing, so the number comes from the running unit count there and
    // from the emit pointer in the real pass.
    const I32 num = SIZE_ONLY(st) ? st->unit_count + 1 : (I32)(st->emit_pos - st->emit_start);
    if (num != lastnum)
        re_printf("|%4d", (int)num);
    else
        re_printf("|%4s", "");
    re_printf("|%*s%-4s", (int)(depth * 2), "", name);
    lastnum = num;
    lastparse = parse;
}

// The text lives in a fresh mortal buffer, so two results can be used in one print, but neither
// outlives the next freeing of temporaries.
const char *re_prop(const REGEXP *rx, const regnode *node) {
    SV *const sv = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    re_regprop(rx, sv, node);
    return SvPVX(sv);
}

// Shows one node during optimisation as its offset, its description and the offset of its
// successor. A null node prints nothing, and a successor of 0 means there is none.
void re_peep(const char *str, const regnode *scan, U32 depth) {
    if (!scan)
        return;
    const regnode *const program = REG_PROGRAM(re_compiling)->program;
    const regnode *const next = Zorv_regnext((regnode *)scan);
    re_printf("%*s%s>%3d: %s (%d)\n", (int)(depth * 2), "", str, (int)(scan - program),
              re_prop(re_compiling, scan), next ? (int)(next - program) : 0);
}

// Prints the state of the optimiser's substring study on one line. Null data prints nothing, and
// the substring part appears only once last_found exists.
void re_studydata(const char *str, const study_data *data, U32 depth, bool is_inf) {
    if (!data)
        return;
    re_printf("%*s%sPos:%ld/%ld Flags: 0x%lX Whilem_c: %ld Lcp: %ld %s", (int)(depth * 2), "",
              str, (long)data->pos_min, (long)data->pos_delta, (unsigned long)data->flags,
              (long)data->whilem_c, (long)(data->last_closep ? *data->last_closep : -1),
              is_inf ? "INF " : "");
    // The star marks whichever of the fixed and floating candidates data->longest points at; it is
    // compared by address with the two members, not by content.
    if (data->last_found)
        // The strings by their length: a commit empties one without ending its buffer.
        re_printf("Last:'%.*s' %ld:%ld/%ld %sFixed:'%.*s' @ %ld %sFloat: '%.*s' @ %ld/%ld",
                  (int)SvCUR(data->last_found), SvPVX(data->last_found), (long)data->last_end,
                  (long)data->last_start_min, (long)data->last_start_max,
                  data->longest && data->longest == &data->longest_fixed ? "*" : "",
                  (int)SvCUR(data->longest_fixed), SvPVX(data->longest_fixed),
                  (long)data->offset_fixed,
                  data->longest && data->longest == &data->longest_float ? "*" : "",
                  (int)SvCUR(data->longest_float), SvPVX(data->longest_float),
                  (long)data->offset_float_min,
                  (long)data->offset_float_max);
    re_printf("\n");
}

// Renders one trie character, encoded as UTF-8 or as a single byte. The size limit is the same 6
// or 4 columns that the table dumps use, so their headings line up.
const char *re_trie_char(UV c, bool utf8) {
    SV *const sv = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    U8 buf[UTF8_MAXBYTES + 1];
    STRLEN n = 1;
    if (utf8)
        n = (STRLEN)(Zorv_uvuni_to_utf8(buf, c) - buf);
    else
        buf[0] = (U8)c;
    const int col = utf8 ? 6 : 4;
    return Zorv_pv_pretty(sv, (const char *)buf, n, (STRLEN)col, ZV_colors[0], ZV_colors[1],
                          ESCAPE_FIRSTCHAR | (utf8 ? ESCAPE_UNI : 0));
}

// Prints the finished, packed transition table, one row per state. States run from 1 to statecount
// - 1, and chars is indexed by character id from 1, with entry 0 unused.
void re_dump_trie(const reg_trie_data *trie, const UV *chars, bool utf8, U32 depth) {
    const int col = utf8 ? 6 : 4;
    const int ind = (int)depth * 2 + 2;
    const U32 ucc = trie->uniquecharcount;
    re_printf("%*sChar : %-6s%-6s%-4s ", ind, "", "Match", "Base", "Ofs");
    for (U32 k = 1; k <= ucc; k++)
        re_printf("%*s", col, re_trie_char(chars[k], utf8));
    re_printf("\n%*sState|-----------------------", ind, "");
    for (U32 k = 1; k <= ucc; k++)
        re_printf("%.*s", col, "--------");
    re_printf("\n");
    for (U32 state = 1; state < trie->statecount; state++) {
        const U32 base = trie->states[state].base;
        re_printf("%*s#%4lX|", ind, "", (unsigned long)state);
        if (trie->states[state].wordnum)
            re_printf(" W%4X", (unsigned)trie->states[state].wordnum);
        else
            re_printf("%6s", "");
        re_printf(" @%4lX ", (unsigned long)base);
        if (base) {
            // All states share one trans array, and a state owns only the entries whose check
            // equals its number. The loop finds the first such entry from its base. With ucc 5 and
            // base 3, offsets 0 and 1 are skipped because 3 and 4 are below 5, and offset 2 tests
            // trans[0]. The ucc test comes first because the unsigned subtraction would wrap.
            U32 ofs = 0;
            while (base + ofs < ucc || (base + ofs - ucc < trie->lasttrans &&
                                        trie->trans[base + ofs - ucc].check != state))
                ofs++;
            re_printf("+%2lX[ ", (unsigned long)ofs);
            for (U32 k = 1; k <= ucc; k++) {
                // A target of 0 means no transition on this character and prints as a dot.
                if (const U32 to = trie_transition(trie, trie->states, state, k))
                    re_printf("%*lX", col, (unsigned long)to);
                else
                    re_printf("%*s", col, "   .");
            }
            re_printf("]");
        }
        re_printf("\n");
    }
}

// Prints the list form used while a trie is being built. next_free is one past the last state in
// use, and a state whose list is null simply shows no transitions.
void re_dump_trie_interim_list(const reg_trie_data *trie, const U32 *const *lists, U32 next_free,
                               const UV *chars, bool utf8, U32 depth) {
    const int col = utf8 ? 6 : 4;
    const int ind = (int)depth * 2 + 2;
    re_printf("%*sState :Word | Transition Data\n%*s%s", ind, "", ind, "",
              "------:-----+-----------------\n");
    for (U32 state = 1; state < next_free; state++) {
        re_printf("%*s %4lX :", ind, "", (unsigned long)state);
        if (trie->states[state].wordnum)
            re_printf("W%4x| ", (unsigned)trie->states[state].wordnum);
        else
            re_printf("%5s| ", "");
        // A list is pairs of (id - 1, target); its first pair holds the used count.
        const U32 *const l = lists[state];
        // The count includes the header pair, so two transitions give a count of 3 and i runs over
        // 1 and 2. The default of 1 makes the loop empty.
        const U32 used = l ? l[0] : 1;
        for (U32 i = 1; i < used; i++) {
            // Stored ids are one less than the index into chars, hence the + 1 when looking the
            // character up.
            re_printf("%*s:%3X=%4lX | ", col, re_trie_char(chars[l[2 * i] + 1], utf8),
                      (unsigned)l[2 * i], (unsigned long)l[2 * i + 1]);
            // Wraps the row after every tenth transition.
            if (!(i % 10))
                re_printf("\n%*s| ", (int)(depth * 2 + 14), "");
        }
        re_printf("\n");
    }
}

// Prints the table form used while a trie is being built, where each state owns a full row of ucc
// cells in trans. Cells hold the index of the target's row, not its state number, so both have to
// be converted.
void re_dump_trie_interim_table(const reg_trie_data *trie, U32 next_alloc, const UV *chars,
                                bool utf8, U32 depth) {
    const int col = utf8 ? 6 : 4;
    const int ind = (int)depth * 2 + 2;
    const U32 ucc = trie->uniquecharcount;
    re_printf("%*sChar : ", ind, "");
    for (U32 k = 1; k <= ucc; k++)
        re_printf("%*s", col, re_trie_char(chars[k], utf8));
    re_printf("\n%*sState+-", ind, "");
    for (U32 k = 1; k <= ucc; k++)
        re_printf("%.*s", col, "--------");
    re_printf("\n");
    for (U32 row = 1; row < next_alloc; row += ucc) {
        // Rows start at index 1. With ucc 4, row 5 is state (5 - 1) / 4 + 1 = 2, and a cell
        // holding 9 leads to state 3. A cell of 0 is no transition, which is why index 0 is left
        // out of the rows.
        const U32 state = (row - 1) / ucc + 1;
        re_printf("%*s%4lX : ", ind, "", (unsigned long)state);
        for (U32 k = 0; k < ucc; k++) {
            const U32 nx = trie->trans[row + k].next;
            if (nx)
                re_printf("%*lX", col, (unsigned long)((nx - 1) / ucc + 1));
            else
                re_printf("%*s", col, ".");
        }
        if (!trie->states[state].wordnum)
            re_printf(" (%4lX)\n", (unsigned long)trie->trans[row].check);
        else
            re_printf(" (%4lX) W%4X\n", (unsigned long)trie->trans[row].check,
                      (unsigned)trie->states[state].wordnum);
    }
}

namespace {

// Pattern-display escaping, shown in colours 0 and 1.
constexpr U32 PRETTY_RE = ESCAPE_RE | PRETTY_QUOTE | PRETTY_ELLIPSES;

SV *S_scratch(int i) {
    return &ZV_debug_pad[i];
}

// A byte of a class or trie bitmap.
void S_put_byte(SV *sv, int c) {
    // Unprintable bytes come out in octal, so a newline is \12.
    if (c < 32 || c > 126) {
        Zorv_sv_catpvf(sv, "\\%o", c);
        return;
    }
    char buf[2] = {0, 0};
    // These four have a meaning inside a bracketed class, so a backslash marks them as literal
    // members.
    if (c == '-' || c == '\\' || c == ']' || c == '^') {
        buf[0] = '\\';
        buf[1] = (char)c;
        Zorv_sv_catpvn_flags(sv, buf, 2, 0);
        return;
    }
    buf[0] = (char)c;
    Zorv_sv_catpvn_flags(sv, buf, 1, 0);
}

// The set bytes of a bitmap as runs; whether any was shown.
bool S_put_bitmap(SV *sv, const U8 *bitmap) {
    bool any = false;
    int rangestart = -1;
    // Runs one step past the last byte so that a run reaching 255 is still closed; the bound test
    // keeps that extra step from reading beyond the 32 bytes.
    for (int i = 0; i <= 256; i++) {
        const bool set = i < 256 && ((bitmap[i >> 3] >> (i & 7)) & 1);
        if (set) {
            if (rangestart == -1)
                rangestart = i;
            continue;
        }
        if (rangestart == -1)
            continue;
        any = true;
        // A run of up to three bytes is written out, since a dash would save nothing: 97 to 99
        // ends at i = 100 and gives "abc", while 97 to 100 gives "a-d".
        if (i - rangestart <= 3) {
            for (; rangestart < i; rangestart++)
                S_put_byte(sv, rangestart);
        } else {
            S_put_byte(sv, rangestart);
            Zorv_sv_catpvn_flags(sv, "-", 1, 0);
            S_put_byte(sv, i - 1);
        }
        rangestart = -1;
    }
    return any;
}

// The name a group number has in the pattern, or null.
SV *S_group_name(const REGEXP *rx, I32 num) {
    // Each value in this hash packs the group numbers of one name as an I32 array in its string
    // buffer, with their count in its integer slot.
    HV *const names = ReANY(rx)->names_hash;
    if (!names)
        return nullptr;
    Zorv_hv_iterinit(names);
    SV *found = nullptr;
    while (HE *he = Zorv_hv_iternext_flags(names, 0)) {
        SV *const dat = HeVAL(he);
        if (!dat || !SvPOK(dat))
            continue;
        const I32 *nums = (const I32 *)SvPVX(dat);
        // The first match is kept, but the walk goes on to the end, and the iterator is then reset
        // so that the next walk starts from the beginning.
        for (I32 i = 0; i < (I32)SvIVX(dat); i++)
            if (nums[i] == num && !found)
                found = Zorv_hv_iterkeysv(he);
    }
    Zorv_hv_iterinit(names);
    return found;
}

// Prints by length, so the name need not end in a null byte.
void S_cat_name(SV *sv, SV *name) {
    STRLEN len;
    const char *p = Zorv_sv_2pv_flags(name, &len, 0);
    Zorv_sv_catpvf(sv, " '%.*s'", (int)len, p);
}

// Finds the trie behind a node. A plain trie node's argument is the trie's data slot; an
// Aho-Corasick node's argument is the slot of its own record, which in turn holds the trie's slot
// number.
const reg_trie_data *S_trie_of(const REGEXP *rx, const regnode *node) {
    const reg_data *const d = REG_PROGRAM(rx)->data;
    U32 n = NODE_ARG(node);
    if (node->type == AHOCORASICK || node->type == AHOCORASICKC)
        n = ((const reg_ac_data *)d->data[n])->trie;
    return (const reg_trie_data *)d->data[n];
}

// The wide-character map that follows a trie's slot.
HV *S_trie_widemap(const REGEXP *rx, const regnode *node) {
    const reg_data *const d = REG_PROGRAM(rx)->data;
    U32 n = NODE_ARG(node);
    if (node->type == AHOCORASICK || node->type == AHOCORASICKC)
        n = ((const reg_ac_data *)d->data[n])->trie;
    // The bound is tested before the tag, as the trie may occupy the last slot. Any tag other than
    // 'u' means that this trie has no such map.
    return n + 1 < d->count && d->what[n + 1] == 'u' ? (HV *)d->data[n + 1] : nullptr;
}

// Writes a class as bracketed sections: bitmap, named classes, then wider characters. A section
// that printed something closes and opens the next, so a bare a-d class reads "[a-d][]" and its
// inverse "[^a-d][^]".
void S_regprop_class(const REGEXP *rx, SV *sv, const regnode *o) {
    // Indexed by bit number in class_bits, so the order here has to follow the bits: bit 4 is \d
    // and bit 5 its negation \D.
    static const char *const class_names[] = {
        "\\w",        "\\W",         "\\s",        "\\S",         "\\d",        "\\D",
        "[:alnum:]",  "[:^alnum:]",  "[:alpha:]",  "[:^alpha:]",  "[:ascii:]",  "[:^ascii:]",
        "[:cntrl:]",  "[:^cntrl:]",  "[:graph:]",  "[:^graph:]",  "[:lower:]",  "[:^lower:]",
        "[:print:]",  "[:^print:]",  "[:punct:]",  "[:^punct:]",  "[:upper:]",  "[:^upper:]",
        "[:xdigit:]", "[:^xdigit:]", "[:space:]",  "[:^space:]",  "[:blank:]",  "[:^blank:]",
    };
    const U8 flags = o->flags;
    if (flags & CLASSf_LOCALE)
        Zorv_sv_catpvn_flags(sv, "{loc}", 5, 0);
    if (flags & CLASSf_FOLD)
        Zorv_sv_catpvn_flags(sv, "{i}", 3, 0);
    Zorv_sv_catpvf(sv, "[%s", ZV_colors[0]);
    if (flags & CLASSf_INVERT)
        Zorv_sv_catpvn_flags(sv, "^", 1, 0);
    if (S_put_bitmap(sv, ANYOF_NODE(o)->bitmap)) {
        Zorv_sv_catpvf(sv, "%s][%s", ZV_colors[1], ZV_colors[0]);
        if (flags & CLASSf_INVERT)
            Zorv_sv_catpvn_flags(sv, "^", 1, 0);
    }
    if (flags & CLASSf_NAMED) {
        bool any = false;
        const U32 bits = ANYOF_NODE(o)->class_bits;
        for (U32 i = 0; i < sizeof class_names / sizeof class_names[0]; i++) {
            if (bits & (1u << i)) {
                Zorv_sv_catpv(sv, class_names[i]);
                any = true;
            }
        }
        if (any) {
            Zorv_sv_catpvf(sv, "%s][%s", ZV_colors[1], ZV_colors[0]);
            if (flags & CLASSf_INVERT)
                Zorv_sv_catpvn_flags(sv, "^", 1, 0);
        }
    }
    if (flags & CLASSf_UNICODE)
        Zorv_sv_catpvn_flags(sv, "{unicode}", 9, 0);
    else if (flags & CLASSf_UNICODE_ALL)
        Zorv_sv_catpvn_flags(sv, "{unicode_all}", 13, 0);
    if (flags & CLASSf_UNICODE) {
        SV *lv = nullptr;
        // The false argument asks for no initialisation, so a dump does not build the table; lv
        // receives the textual listing, and stays null if there is none.
        SV *const sw = Zorv_regclass_swash(rx, o, false, &lv, nullptr);
        if (lv) {
            if (sw) {
                U8 bitmap[32];
                memset(bitmap, 0, sizeof bitmap);
                // Only the first 256 code points are probed, and the runs found are followed by
                // "..." because the table may hold more.
                for (unsigned c = 0; c < 256; c++) {
                    U8 buf[UTF8_MAXBYTES + 1];
                    const U8 *const e = Zorv_uvuni_to_utf8(buf, c);
                    (void)e;
                    if (Zorv_swash_fetch(sw, buf, true))
                        bitmap[c >> 3] |= (U8)(1u << (c & 7));
                }
                // Each character of the runs as its UTF-8 bytes.
                int rangestart = -1;
                auto put_char = [&](unsigned c) {
                    U8 buf[UTF8_MAXBYTES + 1];
                    const U8 *const e = Zorv_uvuni_to_utf8(buf, c);
                    for (const U8 *p = buf; p < e; p++)
                        S_put_byte(sv, *p);
                };
                // Same run logic as S_put_bitmap, with the extra step at 256, but the members are
                // code points: 0xE9 is written as its two bytes \303\251.
                for (int i = 0; i <= 256; i++) {
                    const bool set = i < 256 && ((bitmap[i >> 3] >> (i & 7)) & 1);
                    if (set) {
                        if (rangestart == -1)
                            rangestart = i;
                        continue;
                    }
                    if (rangestart == -1)
                        continue;
                    if (i - rangestart <= 3) {
                        for (; rangestart < i; rangestart++)
                            put_char((unsigned)rangestart);
                    } else {
                        put_char((unsigned)rangestart);
                        Zorv_sv_catpvn_flags(sv, "-", 1, 0);
                        put_char((unsigned)(i - 1));
                    }
                    rangestart = -1;
                }
                Zorv_sv_catpvn_flags(sv, "...", 3, 0);
            }
            STRLEN len;
            const char *p = Zorv_sv_2pv_flags(lv, &len, 0);
            const char *const end = p + len;
            const char *nl = (const char *)memchr(p, '\n', len);
            // Only the listing after its first newline is shown, joined on one line with spaces
            // for newlines.
            if (nl) {
                const STRLEN before = SvCUR(sv);
                for (const char *q = nl + 1; q < end; q++)
                    Zorv_sv_catpvn_flags(sv, *q == '\n' ? " " : q, 1, 0);
                // Drops the space left by a final newline. The length check ensures that only a
                // space added by this loop is removed.
                if (SvCUR(sv) > before && SvPVX(sv)[SvCUR(sv) - 1] == ' ')
                    SvCUR(sv)--, SvPVX(sv)[SvCUR(sv)] = '\0';
            }
        }
    }
    Zorv_sv_catpvf(sv, "%s]", ZV_colors[1]);
}

// Appends the name of the node type kept in the flags field, then statistics if asked for, then
// the set of starting bytes.
void S_regprop_trie(const REGEXP *rx, SV *sv, const regnode *o) {
    const reg_trie_data *const trie = S_trie_of(rx, o);
    Zorv_sv_catpvf(sv, "-%s", ZV_reg_name[o->flags]);
    if (re_debug_flags & RE_DEBUG_COMPILE_TRIE) {
        UV chars = 0;
        for (U32 i = 0; i < trie->wordcount; i++)
            chars += trie->wordlen[i];
        // The state count is shown less one because state 0 is not a real state; C gives the
        // summed word lengths against the number of distinct characters.
        Zorv_sv_catpvf(sv, "<S:%lu/%ld W:%lu L:%lu/%lu C:%lu/%lu>", (unsigned long)trie->startstate,
                       (long)trie->statecount - 1, (unsigned long)trie->wordcount,
                       (unsigned long)trie->minlen, (unsigned long)trie->maxlen,
                       (unsigned long)chars, (unsigned long)trie->uniquecharcount);
    }
    // The classed types carry the bitmap inside the node itself; the others use the trie's own,
    // which may be null.
    const bool classed = o->type == TRIEC || o->type == AHOCORASICKC;
    const U8 *const bitmap = classed ? trie_node_bitmap(o) : trie->bitmap;
    if (bitmap) {
        Zorv_sv_catpvn_flags(sv, "[", 1, 0);
        S_put_bitmap(sv, bitmap);
        Zorv_sv_catpvn_flags(sv, "]", 1, 0);
    }
}

} // namespace

// Replaces the contents of sv with a description of one node: its type name, then whatever its
// kind keeps in flags, arguments or data slots. Kinds without a branch below show just the name.
void re_regprop(const REGEXP *rx, SV *sv, const regnode *o) {
    Zorv_sv_setpvn(sv, "", 0);
    // Has to come before the name and kind tables are indexed, since a larger type would read past
    // them.
    if (o->type > REGNODE_MAX)
        Zorv_croak("Corrupted regexp opcode %d > %d", (int)o->type, (int)REGNODE_MAX);
    Zorv_sv_catpv(sv, ZV_reg_name[o->type]);
    const U8 k = ZV_regkind[o->type];
    if (k == EXACT) {
        Zorv_sv_catpvn_flags(sv, " ", 1, 0);
        // ESCAPE_NOCLEAR makes the string append to sv; otherwise the node name already written
        // would be lost.
        Zorv_pv_pretty(sv, STRING(o), STR_LEN(o), 60, ZV_colors[0], ZV_colors[1],
                       ESCAPE_NOCLEAR | ESCAPE_UNI_DETECT | PRETTY_LTGT | PRETTY_ELLIPSES);
    } else if (k == TRIE) {
        S_regprop_trie(rx, sv, o);
    } else if (k == CURLY) {
        if (o->type == CURLYN || o->type == CURLYM || o->type == CURLYX)
            Zorv_sv_catpvf(sv, "[%d]", (int)o->flags);
        Zorv_sv_catpvf(sv, " {%d,%d}", (int)CURLY_MIN(o), (int)CURLY_MAX(o));
    } else if (k == WHILEM && o->flags) {
        // Two numbers share the flags byte, low half first: 0x21 prints as [1/2].
        Zorv_sv_catpvf(sv, "[%d/%d]", o->flags & 0xf, o->flags >> 4);
    } else if (k == OPEN || k == CLOSE || k == REF || k == GROUPP || o->type == ACCEPT) {
        Zorv_sv_catpvf(sv, "%d", (int)NODE_ARG(o));
        if (ReANY(rx)->names_hash) {
            // For these types the argument is a data slot, not a group number, so the numbers are
            // read from the slot and the name is looked up by the first of them. The range test
            // relies on the types being numbered consecutively.
            if (o->type >= NREF && o->type <= NREFFL) {
                // The slot holds the numbers of the groups the name stands for.
                SV *const dat = (SV *)REG_PROGRAM(rx)->data->data[NODE_ARG(o)];
                const I32 count = dat && SvPOK(dat) ? (I32)SvIVX(dat) : 0;
                const I32 *nums = count ? (const I32 *)SvPVX(dat) : nullptr;
                for (I32 i = 0; i < count; i++)
                    Zorv_sv_catpvf(sv, "%s%ld", i ? "," : "", (long)nums[i]);
                if (SV *name = count ? S_group_name(rx, nums[0]) : nullptr)
                    S_cat_name(sv, name);
            } else if (SV *name = S_group_name(rx, (I32)NODE_ARG(o))) {
                S_cat_name(sv, name);
            }
        }
    } else if (k == GOSUB) {
        // The second argument is a signed relative distance, hence the forced sign.
        Zorv_sv_catpvf(sv, "%d[%+d]", (int)NODE_ARG(o), (int)NODE_ARG2(o));
    } else if (k == VERB) {
        // Zero flags mean that the verb has an argument, whose text sits in a data slot.
        if (!o->flags) {
            const reg_data *const d = REG_PROGRAM(rx)->data;
            SV *const name = (SV *)d->data[NODE_ARG(o)];
            STRLEN len;
            const char *p = Zorv_sv_2pv_flags(name, &len, 0);
            Zorv_sv_catpvf(sv, ":%.*s", (int)len, p);
        }
    } else if (k == LOGICAL) {
        Zorv_sv_catpvf(sv, "[%d]", (int)o->flags);
    } else if (o->type == IFMATCH || o->type == UNLESSM) {
        // The flags byte holds how far back the assertion starts, shown negative: 2 prints as
        // [-2], and 0 stays [0].
        Zorv_sv_catpvf(sv, "[%d]", -(int)o->flags);
    } else if (k == FOLDCHAR) {
        Zorv_sv_catpvf(sv, "[0x%lX]", (unsigned long)NODE_ARG(o));
    } else if (k == ANYOF) {
        S_regprop_class(rx, sv, o);
    }
}

namespace {

// The units a node takes, so that the dump can step over it.
I32 S_units(const regnode *p) {
    switch (ZV_regkind[p->type]) {
    case EXACT:
        // The text is packed four bytes to a unit after the header and rounded up: 5 bytes take 1
        // + 8 / 4 = 3 units.
        return 1 + (p->flags + 3) / 4;
    case ANYOF:
        return (p->flags & CLASSf_LARGE) ? ANYOF_UNITS + 1 : ANYOF_UNITS;
    default:
        return 1 + regarglen[p->type];
    }
}

// The words of a trie by word number, read back from its states: a walk from
// the start state that follows every transition.
AV *S_trie_words(const REGEXP *rx, const regnode *node) {
    const reg_trie_data *const trie = S_trie_of(rx, node);
    HV *const wide = S_trie_widemap(rx, node);
    const U32 ucc = trie->uniquecharcount;
    // The character of each id.
    UV *const chars = ZorvNewz((size_t)ucc + 1, UV);
    // Hands the buffer to the save stack, so it is released when the enclosing scope ends, even if
    // something below croaks.
    Zorv_save_freepv((char *)chars);
    // Counts down with the exit test at the bottom, because an unsigned counter can never drop
    // below zero.
    for (U32 c = 255;; c--) {
        if (trie->charmap[c])
            chars[trie->charmap[c]] = c; // the lower of two folded bytes wins
        if (!c)
            break;
    }
    if (wide) {
        Zorv_hv_iterinit(wide);
        while (HE *he = Zorv_hv_iternext_flags(wide, 0)) {
            I32 klen;
            const char *key = Zorv_hv_iterkey(he, &klen);
            UV c;
            // The hash key is the raw bytes of a UV; copying them avoids reading a UV through a
            // pointer that may not be aligned.
            memcpy(&c, key, sizeof c);
            const IV id = SvIOK(HeVAL(he)) ? SvIVX(HeVAL(he)) : 0;
            // Ids outside 1 to ucc are ignored, which keeps the write inside chars.
            if (id > 0 && (U32)id <= ucc)
                chars[id] = c;
        }
    }
    const bool utf8 = SvUTF8((SV *)rx) != 0;
    AV *const words = (AV *)Zorv_sv_2mortal((SV *)Zorv_newSV_type(SVt_PVAV));
    // Depth first; the text of the path so far stays in one buffer below len.
    SV *const text = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    // The lambda receives itself as an argument in order to recurse. Recursion goes one level
    // deeper per character of a word.
    auto visit = [&](auto &self, U32 state, STRLEN len) -> void {
        if (state >= trie->statecount)
            return;
        // Several words may end in the same state; nextword chains their numbers and 0 ends the
        // chain. Word numbers start at 1 and the array at 0, and the array takes over each new
        // string.
        for (U32 w = trie->states[state].wordnum; w; w = trie->nextword ? trie->nextword[w] : 0) {
            SV *const word = Zorv_newSVpvn(SvPVX(text), len);
            if (utf8)
                SvFLAGS(word) |= SVf_UTF8;
            Zorv_av_store(words, (I32)w - 1, word);
        }
        for (U32 k = 1; k <= ucc; k++) {
            const U32 to = trie_transition(trie, trie->states, state, k);
            if (!to)
                continue;
            U8 buf[UTF8_MAXBYTES + 1];
            STRLEN n = 1;
            if (utf8)
                n = (STRLEN)(Zorv_uvuni_to_utf8(buf, chars[k]) - buf);
            else
                buf[0] = (U8)chars[k];
            // Cuts off what the previous sibling added. For "ab" and "ac" the text is "ab" when
            // the walk returns to length 1, and is cut to "a" before "c" is appended.
            SvCUR(text) = len;
            Zorv_sv_catpvn_flags(text, (const char *)buf, n, 0);
            self(self, to, len + n);
        }
    };
    visit(visit, trie->startstate, 0);
    return words;
}

// Walks a program recursively, printing a line per node and indenting nested bodies. The one sv is
// shared by all levels, which works because each description is printed before the walk descends.
struct dumper {
    const REGEXP *rx;
    const regnode *start;
    SV *sv;
    // First unit of the current run of optimised-away nodes, or null outside one.
    const regnode *optstart = nullptr;

    // Finishes the line that until left open at the start of such a run: a run from 5 to 7 with
    // the next live node at 8 prints "(3 nodes)".
    void clear_optstart(const regnode *node) {
        if (optstart) {
            re_printf(" (%ld nodes)\n", (long)(node - optstart));
            optstart = nullptr;
        }
    }

    // Dumps from node up to last, or through END if last is null, and returns where it stopped,
    // which the caller takes as its next position. Starting op as PSEUDO lets the first test pass.
    const regnode *until(const regnode *node, const regnode *last, I32 indent) {
        U8 op = PSEUDO;
        while (op != END && (!last || node < last)) {
            op = node->type;
            // Dedents before printing, so that a closing node lines up with its opener; the
            // matching increase comes after the opener is printed.
            if (op == CLOSE || op == WHILEM)
                indent--;
            const regnode *const next = Zorv_regnext((regnode *)node);
            bool print = true;
            if (op == OPTIMIZED) {
                // Only the first node of a run is printed, and only with the optimise flag set;
                // the rest are covered by the count.
                if (!optstart && (re_debug_flags & RE_DEBUG_COMPILE_OPTIMISE))
                    optstart = node;
                else
                    print = false;
            } else {
                clear_optstart(node);
            }
            if (print) {
                re_regprop(rx, sv, node);
                re_printf("%4ld:%*s%s", (long)(node - start), (int)(2 * indent + 1), "",
                          SvPVX(sv));
                if (op != OPTIMIZED) {
                    if (!next)
                        re_printf(" (0)");
                    else if (ZV_regkind[op] == BRANCH && ZV_regkind[next->type] != BRANCH)
                        re_printf(" (FAIL)");
                    else
                        re_printf(" (%ld)", (long)(next - start));
                    re_printf("\n");
                }
            }
            if (op == CURLYX || op == OPEN)
                indent++;
            const U8 kind = ZV_regkind[op];
            if (kind == BRANCH) {
                node = until(node + 1, next, indent + 1);
            } else if (kind == BRANCHJ) {
                // The long form keeps its jump in an argument, so the body starts two units on,
                // and a LONGJMP successor is followed to its target. The end is clipped so that a
                // nested dump does not run past its caller's limit.
                const regnode *nnode = next && next->type == LONGJMP ? Zorv_regnext((regnode *)next)
                                                                     : next;
                if (last && nnode > last)
                    nnode = last;
                node = until(node + 2, nnode, indent + 1);
            } else if (op == CURLY) {
                // The operand is a single node, so its size gives the limit. Any units left
                // between it and the successor are skipped afterwards.
                const regnode *const operand = node + 2;
                node = until(operand, operand + S_units(operand), indent + 1);
                if (next && node < next)
                    node = next;
            } else if (op == CURLYN || op == CURLYM) {
                node = until(node + 2, next, indent + 1);
            } else if (op == STAR || op == PLUS) {
                const regnode *const operand = node + 1;
                node = until(operand, operand + S_units(operand), indent + 1);
            } else if (kind == TRIE) {
                node = trie(node, next, last, indent);
            } else if (op == OPTIMIZED) {
                // Moves one unit at a time, so the count printed for the run is in units.
                node += 1;
            } else {
                node += S_units(node);
            }
        }
        // The range may end inside an optimised run, whose line still has to be finished.
        clear_optstart(node);
        return node;
    }

    // Lists a trie's words, each followed by the dump of its own tail if it has one, and returns
    // the node after the trie, clipped to last.
    const regnode *trie(const regnode *node, const regnode *next, const regnode *last,
                        I32 indent) {
        const reg_trie_data *const t = S_trie_of(rx, node);
        AV *const words = S_trie_words(rx, node);
        SV *const pretty = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
        const regnode *nextbranch = nullptr;
        for (U32 w = 0; w < t->wordcount; w++) {
            SV **const word = Zorv_av_fetch(words, (I32)w, 0);
            const char *shown = "???";
            if (word && *word) {
                STRLEN len;
                const char *p = Zorv_sv_2pv_flags(*word, &len, 0);
                shown = Zorv_pv_pretty(pretty, p, len, 60, ZV_colors[0], ZV_colors[1],
                                       PRETTY_LTGT | PRETTY_ELLIPSES |
                                           (SvUTF8(*word) ? ESCAPE_UNI : 0));
            }
            re_printf("%*s%s ", (int)(2 * indent + 6), "", shown);
            if (t->jump) {
                // Distances are measured from the trie node and indexed by word number, hence w +
                // 1. Zero means that the word has no tail of its own and goes on at the trie's
                // successor.
                const U16 dist = t->jump[w + 1];
                re_printf("(%lu)\n", (unsigned long)((dist ? node + dist : next) - start));
                if (dist) {
                    // Entry 0 is the distance to the first remaining branch, which bounds the
                    // first tail; the bound then moves along the branch chain.
                    if (!nextbranch)
                        nextbranch = node + t->jump[0];
                    until(node + dist, nextbranch, indent + 1);
                }
                if (nextbranch && ZV_regkind[nextbranch->type] == BRANCH)
                    nextbranch = Zorv_regnext((regnode *)nextbranch);
            } else {
                re_printf("\n");
            }
        }
        return last && next > last ? last : next;
    }
};

} // namespace

// Prints the nodes, then one line of what the optimiser found: required substrings, start class,
// anchors and minimum length.
void re_dump_program(const REGEXP *rx) {
    const regexp *const r = ReANY(rx);
    const reg_program *const prog = REG_PROGRAM(rx);
    SV *const sv = S_scratch(0);
    re_printf("Final program:\n");
    dumper d{rx, prog->program, sv};
    // The walk starts at unit 1; offset 0 is never a node to print, so it can stand for "no
    // successor".
    d.until(prog->program + 1, nullptr, 0);

    SV *const pretty = S_scratch(1);
    const reg_substrs *const t = r->substr_table;
    auto show = [&](SV *s, bool utf8) {
        // A substring with the tail mark carries one extra final byte. It is left out of the text,
        // and the callers print "$" in its place.
        const bool tail = S_substr_tail(s);
        const STRLEN len = SvCUR(s) - (tail ? 1 : 0);
        return Zorv_pv_pretty(pretty, SvPVX(s), len, 30, ZV_colors[0], ZV_colors[1],
                              PRETTY_RE | (utf8 ? ESCAPE_UNI : 0));
    };
    if (t) {
        const reg_substr_entry &an = t->substr_anchored;
        // The byte form is preferred when both encodings of the same substring exist. Each print
        // calls show once, since its result lives in a single slot.
        if (an.byte_substr)
            re_printf("anchored %s%s at %ld ", show(an.byte_substr, false),
                      S_substr_tail(an.byte_substr) ? "$" : "", (long)an.min_offset);
        else if (an.utf8_substr)
            re_printf("anchored utf8 %s%s at %ld ", show(an.utf8_substr, true),
                      S_substr_tail(an.utf8_substr) ? "$" : "", (long)an.min_offset);
        const reg_substr_entry &fl = t->substr_float;
        // The upper offset goes through U32 before widening, so a negative value prints as a
        // 32-bit number and not as a sign-extended 64-bit one.
        if (fl.byte_substr)
            re_printf("floating %s%s at %ld..%lu ", show(fl.byte_substr, false),
                      S_substr_tail(fl.byte_substr) ? "$" : "", (long)fl.min_offset,
                      (unsigned long)(U32)fl.max_offset);
        else if (fl.utf8_substr)
            re_printf("floating utf8 %s%s at %ld..%lu ", show(fl.utf8_substr, true),
                      S_substr_tail(fl.utf8_substr) ? "$" : "", (long)fl.min_offset,
                      (unsigned long)(U32)fl.max_offset);
        const reg_substr_entry &ck = t->substr_check;
        // The check entry shares its pointers with the anchored or the floating one, so comparing
        // pointers tells which was chosen. The same test governs the closing parenthesis, to keep
        // the pair balanced.
        const bool checking = ck.byte_substr || ck.utf8_substr;
        if (checking)
            re_printf(ck.byte_substr == fl.byte_substr && ck.utf8_substr == fl.utf8_substr
                          ? "(checking floating"
                          : "(checking anchored");
        if (r->extflags & RXf_NOSCAN)
            re_printf(" noscan");
        if (r->extflags & RXf_CHECK_ALL)
            re_printf(" isall");
        if (checking)
            re_printf(") ");
    }
    if (prog->start_class) {
        // Reuses the buffer of the node walk, which is finished by now.
        re_regprop(rx, sv, (const regnode *)prog->start_class);
        re_printf("stclass %s ", SvPVX(sv));
    }
    if (r->extflags & (RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL | RXf_ANCH_GPOS)) {
        re_printf("anchored");
        if (r->extflags & RXf_ANCH_BOL)
            re_printf("(BOL)");
        if (r->extflags & RXf_ANCH_MBOL)
            re_printf("(MBOL)");
        if (r->extflags & RXf_ANCH_SBOL)
            re_printf("(SBOL)");
        if (r->extflags & RXf_ANCH_GPOS)
            re_printf("(GPOS)");
        re_printf(" ");
    }
    if (r->extflags & RXf_GPOS_SEEN)
        re_printf("GPOS:%lu ", (unsigned long)r->gpos_offset);
    if (r->engine_flags & INTF_SKIP)
        re_printf("plus ");
    if (r->engine_flags & INTF_IMPLICIT)
        re_printf("implicit ");
    re_printf("minlen %ld ", (long)r->minlen);
    if (r->extflags & RXf_EVAL_SEEN)
        re_printf("with eval ");
    re_printf("\n");
    if (re_debug_flags & RE_DEBUG_COMPILE_FLAGS) {
        re_printf("r->extflags: ");
        if (!r->extflags) {
            re_printf("[none-set]\n");
        } else {
            // The bit number is the index into the name table, which therefore needs 32 entries in
            // bit order.
            for (U32 i = 0; i < 32; i++)
                if (r->extflags & (1u << i))
                    re_printf("%s ", ZV_reg_extflags_name[i]);
            re_printf("\n");
        }
    }
}

// Entry 0 holds the number of units, followed by a position and length pair for each: unit 3 uses
// entries 5 and 6. Units with position 0 or optimised away are skipped.
void re_dump_offsets(const REGEXP *rx) {
    const reg_program *const prog = REG_PROGRAM(rx);
    const U32 *const offs = re_offsets(prog);
    re_printf("Offsets: [%lu]\n\t", (unsigned long)offs[0]);
    for (U32 i = 1; i <= offs[0]; i++)
        if (offs[2 * i - 1] && prog->program[i].type != OPTIMIZED)
            re_printf("%lu:%lu[%lu] ", (unsigned long)i, (unsigned long)offs[2 * i - 1],
                      (unsigned long)offs[2 * i]);
    re_printf("\n");
}

// Announces a match attempt, with pattern and subject each limited to 60. They use separate
// scratch slots because both appear in the same print.
void re_debug_start_match(const REGEXP *rx, bool utf8, const char *start, const char *end,
                          const char *label) {
    const bool rx_utf8 = SvUTF8((SV *)rx) != 0;
    const char *pat = Zorv_pv_pretty(S_scratch(0), RX_PRECOMP(rx), RX_PRELEN(rx), 60,
                                     ZV_colors[0], ZV_colors[1],
                                     PRETTY_RE | (rx_utf8 ? ESCAPE_UNI : 0));
    const char *subj = Zorv_pv_pretty(S_scratch(1), start, (STRLEN)(end - start), 60,
                                      ZV_colors[0], ZV_colors[1],
                                      PRETTY_RE | (utf8 ? ESCAPE_UNI : 0));
    re_printf("%s%s REx%s %s against %s\n", ZV_colors[4], label, ZV_colors[5], pat, subj);
    if (rx_utf8 || utf8)
        re_printf("UTF-8 %s%s%s...\n", rx_utf8 ? "pattern" : "", rx_utf8 && utf8 ? " and " : "",
                  utf8 ? "string" : "");
}

namespace {

// Prints the subject around the current position in three parts: text before this attempt's start,
// text matched since then, and text still ahead. The line is left open after "|".
void S_dump_exec_pos(const char *locinput, bool utf8) {
    const char *const bostr = RS.bostr;
    const char *const regeol = RS.regeol;
    const char *const starttry = RS.reg_starttry ? RS.reg_starttry : bostr;
    const I32 w = (*ZV_colors[0] || *ZV_colors[2] || *ZV_colors[4]) ? 10 : 7;
    const I32 a = regeol - locinput < w ? (I32)(regeol - locinput) : w;
    // Near the end of the subject the unused room goes to the text before: without colours and
    // with 2 bytes left, a is 2 and the prefix 7 - 2 + 5 = 10. It is then capped at the start of
    // the subject.
    I32 pref_len = w - a + 5;
    if (pref_len > locinput - bostr)
        pref_len = (I32)(locinput - bostr);
    // Widens the prefix backwards over continuation bytes, so that it never starts in the middle
    // of a character.
    if (RS.subject_utf8)
        while (pref_len < locinput - bostr && (((U8)locinput[-pref_len]) & 0xC0) == 0x80)
            pref_len++;
    // With position 8, attempt start 5 and a prefix of 5, the first part is 5 - 3 = 2 bytes and
    // the second 3. The clamps cover a position before the attempt's start and a start that lies
    // further back than the prefix.
    I32 pref0_len = pref_len - (I32)(locinput - starttry);
    if (pref0_len > pref_len)
        pref0_len = pref_len;
    if (pref0_len < 0)
        pref0_len = 0;
    const U32 f = ESCAPE_RE | (utf8 ? ESCAPE_UNI : 0);
    const char *const from = locinput - pref_len;
    const char *s0 = Zorv_pv_pretty(S_scratch(0), from, (STRLEN)pref0_len, 60, ZV_colors[4],
                                    ZV_colors[5], f);
    const int len0 = (int)SvCUR(S_scratch(0));
    const char *s1 = Zorv_pv_pretty(S_scratch(1), from + pref0_len,
                                    (STRLEN)(pref_len - pref0_len), 60, ZV_colors[2],
                                    ZV_colors[3], f);
    const int len1 = (int)SvCUR(S_scratch(1));
    const char *s2 = Zorv_pv_pretty(S_scratch(2), locinput, (STRLEN)(regeol - locinput), 10,
                                    ZV_colors[0], ZV_colors[1], f);
    const int len2 = (int)SvCUR(S_scratch(2));
    // Pads short text to 19, so that the node column lines up. The lengths include escapes and
    // colour codes; without colours "> <" marks the position.
    const int tlen = len0 + len1 + len2;
    re_printf("%4ld <%.*s%.*s%s%.*s>%*s|", (long)(locinput - bostr), len0, s0, len1, s1,
              *ZV_colors[0] ? "" : "> <", len2, s2, tlen > 19 ? 0 : 19 - tlen, "");
}

} // namespace

// Prints the position alone and no newline, so the caller has to complete the line.
void re_trace_pos(const char *locinput) {
    S_dump_exec_pos(locinput, RS.subject_utf8);
}

// Prints one matcher step: the position, then the node about to run, indented by depth, with the
// offset of its successor or 0 at the end.
void re_trace_step(const REGEXP *rx, const regnode *scan, const regnode *next,
                   const char *locinput, I32 depth) {
    // CANY works on single bytes, so the subject is shown as bytes for it even when it is UTF-8.
    S_dump_exec_pos(locinput, RS.subject_utf8 && scan->type != CANY);
    SV *const prop = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    re_regprop(rx, prop, scan);
    const regnode *const program = REG_PROGRAM(rx)->program;
    re_printf("%3ld:%*s%s(%ld)\n", (long)(scan - program), (int)(depth * 2), "", SvPVX(prop),
              ZV_regkind[scan->type] == END || !next ? 0L : (long)(next - program));
}

const char *re_trie_word(const REGEXP *rx, const regnode *node, U32 w) {
    AV *const words = S_trie_words(rx, node);
    SV **const word = Zorv_av_fetch(words, (I32)w - 1, 0);
    if (!word || !*word)
        return "???";
    STRLEN len;
    const char *p = Zorv_sv_2pv_flags(*word, &len, 0);
    return Zorv_pv_pretty(S_scratch(2), p, len, 60, ZV_colors[0], ZV_colors[1],
                          ESCAPE_RE | (SvUTF8(*word) ? ESCAPE_UNI : 0));
}

// Shows a required substring without its tail byte. The result shares slot 2 with re_trie_word, so
// it has to be printed before either is called again.
const char *re_pretty_substr(SV *sv) {
    const bool tail = S_substr_tail(sv);
    return Zorv_pv_pretty(S_scratch(2), SvPVX(sv), SvCUR(sv) - (tail ? 1 : 0), 60, ZV_colors[0],
                          ZV_colors[1], PRETTY_RE | (SvUTF8(sv) ? ESCAPE_UNI : 0));
}

} // namespace ZORV_RE_NS
