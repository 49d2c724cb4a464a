// What the files of the pattern compiler share: the compiler state, the parse
// result flags, the emitters and the error forms. The same files build a second
// time, with tracing, as another engine: ZORV_RE_DEBUGGING renames what would clash.
#ifndef ZORV_REGCOMP_INTERNAL_H
#define ZORV_REGCOMP_INTERNAL_H

#ifdef ZORV_RE_DEBUGGING
/* The traced engine's entry points, which its module puts in its own table. */
#define Zorv_re_compile my_re_compile
#define Zorv_regexec_flags my_regexec
#define Zorv_re_intuit_start my_re_intuit_start
#define Zorv_regclass_swash my_regclass_swash
#endif

#include "zorv/zorv.h"
#include "zorv/regnodes.h"

#ifdef ZORV_RE_DEBUGGING
#define ZORV_RE_NS re_traced
#else
#define ZORV_RE_NS re_core
#endif

extern "C" {
/* The sizing pass emits to this unit. */
extern regnode ZV_regdummy;
extern char *ZV_colors[6];
extern U8 ZV_colorset;
/* Set, the compiler leaves the program as parsed: no minimum length, substrings,
 * anchors or start class, no loop rewrites; look-behind lengths are still measured.
 * For tests that compare matching with and without the optimiser. */
extern bool ZV_reg_no_optimise;
}

namespace ZORV_RE_NS {

/* Tracing: the statements of RE_DEBUG exist only in the traced build, where they
 * run when the operation's flags word (read at its start) has one of the bits. */
constexpr U32 RE_DEBUG_COMPILE_ANY = 0x0000FF;
constexpr U32 RE_DEBUG_COMPILE_PARSE = 0x000001;
constexpr U32 RE_DEBUG_COMPILE_OPTIMISE = 0x000002;
constexpr U32 RE_DEBUG_COMPILE_TRIE = 0x000004;
constexpr U32 RE_DEBUG_COMPILE_DUMP = 0x000008;
constexpr U32 RE_DEBUG_COMPILE_FLAGS = 0x000010;
constexpr U32 RE_DEBUG_EXECUTE_ANY = 0x00FF00;
constexpr U32 RE_DEBUG_EXECUTE_TRIE = 0x000400;
constexpr U32 RE_DEBUG_EXTRA_TRIE = 0x010000;
constexpr U32 RE_DEBUG_EXTRA_OFFSETS = 0x020000;
constexpr U32 RE_DEBUG_EXTRA_OFFDEBUG = 0x040000;
constexpr U32 RE_DEBUG_EXTRA_STATE = 0x080000;
constexpr U32 RE_DEBUG_EXTRA_OPTIMISE = 0x100000;
constexpr U32 RE_DEBUG_EXTRA_STACK = 0x200000;
constexpr U32 RE_DEBUG_EXTRA_BUFFERS = 0x400000;
constexpr U32 RE_DEBUG_EXTRA_GPOS = 0x800000;
/* The bits whose lines read the nodes' places in the pattern text. */
constexpr U32 RE_DEBUG_OFFSET_USERS =
    RE_DEBUG_EXTRA_TRIE | RE_DEBUG_EXTRA_OFFSETS | RE_DEBUG_EXTRA_OFFDEBUG;

struct RExC_state;
struct study_data;
} // namespace ZORV_RE_NS
struct reg_trie_data;
namespace ZORV_RE_NS {

#ifdef ZORV_RE_DEBUGGING
extern U32 re_debug_flags;
/* Reads ${^RE_DEBUG_FLAGS} (and the colours when unread) for the operation starting. */
void re_debug_begin();
void re_printf(const char *fmt, ...) ZORV_PRINTF(1, 2);
/* "Final program:", the program dump and the summary line. */
void re_dump_program(const REGEXP *rx);
/* The one-line description of a node, into sv. */
void re_regprop(const REGEXP *rx, SV *sv, const regnode *node);
void re_debug_start_match(const REGEXP *rx, bool utf8, const char *start, const char *end,
                          const char *label);
/* The matcher's step line: the subject around the position, then the node. */
void re_trace_step(const REGEXP *rx, const regnode *scan, const regnode *next,
                   const char *locinput, I32 depth);
/* The position line alone, for the trie walks' own lines. */
void re_trace_pos(const char *locinput);
/* Word w (1-based) of a trie node, shown for a message. */
const char *re_trie_word(const REGEXP *rx, const regnode *node, U32 w);
/* A substring for a one-line message: quoted, in colours 0 and 1. */
const char *re_pretty_substr(SV *sv);
/* The parse trace's prefix: the pattern ahead, the node number, the routine. */
void re_parse_msg(const RExC_state *st, const char *name, U32 depth);
void re_parse_reset();
/* The program whose compile is traced, for the node lines of the optimiser. */
extern const REGEXP *re_compiling;
/* "str>num: node (next)" of the optimiser's trace. */
void re_peep(const char *str, const regnode *scan, U32 depth);
/* The study data line of the optimiser's extra trace. */
void re_studydata(const char *str, const study_data *data, U32 depth, bool is_inf);
/* The tables of a trie being built; chars holds the character of each id. */
void re_dump_trie(const reg_trie_data *trie, const UV *chars, bool utf8, U32 depth);
void re_dump_trie_interim_list(const reg_trie_data *trie, const U32 *const *lists, U32 next_free,
                               const UV *chars, bool utf8, U32 depth);
void re_dump_trie_interim_table(const reg_trie_data *trie, U32 next_alloc, const UV *chars,
                                bool utf8, U32 depth);
/* A character shown in one column of a trie table. */
const char *re_trie_char(UV c, bool utf8);
/* A node's description in a mortal, for one message. */
const char *re_prop(const REGEXP *rx, const regnode *node);
/* Where each node's text lies in the pattern: the unit count, then per unit
 * the 1-based offset of its node's text (0: none) and its length. It follows
 * the program's units in the program's own block, so it goes with the program. */
inline U32 *re_offsets(const reg_program *prog) {
    return (U32 *)(prog->program + 1 + prog->proglen);
}
/* The node's text is from..to; line is the recording statement's, for 0x40000. */
void re_node_span(RExC_state *st, const regnode *node, const char *from, const char *to,
                  int line);
void re_node_set(RExC_state *st, const regnode *node, U32 offset, U32 length, int line);
/* Forgets the records of the units from..to-1. */
void re_offsets_clear(RExC_state *st, const regnode *from, const regnode *to);
void re_dump_offsets(const REGEXP *rx);
#define RE_OFFSETS_BYTES(units) ZorvMulSize_(2 * (size_t)(units) + 1, sizeof(U32))
#define RE_TRACE_BEGIN() ZORV_RE_NS::re_debug_begin()
/* Both bits of a pair set. */
#define RE_TRACE_ALL(bits, ...) RE_TRACE_IF((ZORV_RE_NS::re_debug_flags & (bits)) == (bits), __VA_ARGS__)
#define RE_TRACE_IF(cond, ...)                                                                     \
    do {                                                                                           \
        if (cond) {                                                                                \
            __VA_ARGS__;                                                                           \
        }                                                                                          \
    } while (0)
/* An argument that only the traced build passes. */
#define RE_TRACED_PARAM(...) , __VA_ARGS__
#define RE_TRACED_ARG(...) , __VA_ARGS__
#define RE_TRACE(bits, ...)                                                                        \
    do {                                                                                           \
        if (ZORV_RE_NS::re_debug_flags & (bits)) {                                                 \
            __VA_ARGS__;                                                                           \
        }                                                                                          \
    } while (0)
#else
#define RE_OFFSETS_BYTES(units) 0
#define RE_TRACE_BEGIN()                                                                           \
    do {                                                                                           \
    } while (0)
#define RE_TRACE_ALL(bits, ...)                                                                    \
    do {                                                                                           \
    } while (0)
#define RE_TRACE_IF(cond, ...)                                                                     \
    do {                                                                                           \
    } while (0)
#define RE_TRACED_PARAM(...)
#define RE_TRACED_ARG(...)
#define RE_TRACE(bits, ...)                                                                        \
    do {                                                                                           \
    } while (0)
#endif

/* Parse result flags. */
constexpr U32 PF_HASWIDTH = 0x01;
constexpr U32 PF_SIMPLE = 0x02;
constexpr U32 PF_SPSTART = 0x04;
constexpr U32 PF_TRYAGAIN = 0x08;
constexpr U32 PF_POSTPONED = 0x10;

/* What the parse has seen. */
constexpr U32 SEEN_LOOKBEHIND = 0x002;
constexpr U32 SEEN_GPOS = 0x004;
constexpr U32 SEEN_EVAL = 0x008;
constexpr U32 SEEN_CANY = 0x010;
constexpr U32 SEEN_RECURSE = 0x020;
constexpr U32 SEEN_TOP_BRANCHES = 0x040;
constexpr U32 SEEN_VERBARG = 0x080;
constexpr U32 SEEN_CUTGROUP = 0x100;
constexpr U32 SEEN_RUNON_COMMENT = 0x200;

/* engine_flags */
constexpr U32 INTF_SKIP = 0x01;
constexpr U32 INTF_IMPLICIT = 0x02;
constexpr U32 INTF_NAUGHTY = 0x04;
constexpr U32 INTF_VERBARG_SEEN = 0x08;
constexpr U32 INTF_CUTGROUP_SEEN = 0x10;
/* The whole pattern is one literal the start finder alone decides. */
constexpr U32 INTF_LITERAL = 0x20;

constexpr U32 REG_WARN = 20; /* the regexp warning category */

/* Deeper nesting than this is refused rather than run off the machine stack. */
constexpr U32 MAX_NESTING = 4000;

struct RExC_state {
    U32 cur_flags;
    char *precomp;
    char *parse_pos;
    char *pattern_end;
    char *full_end; /* pattern_end while a \p item narrows it */
    REGEXP *rx_value;
    regexp *rx;
    reg_program *prog;
    regnode *emit_pos;
    regnode *emit_limit;
    regnode *emit_start;
    I32 naughtiness;
    bool saw_backref;
    U32 seen_flags;
    I32 unit_count;
    I32 next_group;
    I32 accept_group;
    I32 long_form_units;
    I32 zero_len_count;
    I32 code_block_count;
    I32 whilem_count;
    regnode **group_open_nodes;
    regnode **group_close_nodes;
    regnode *opend;
    HV *names_hash;
    regnode **recursion_nodes;
    I32 recursion_count;
    bool is_utf8;
    bool was_utf8;
    bool release_registered; /* the half-built pattern dies with the scope */
#ifdef ZORV_RE_DEBUGGING
    const char *atom_start; /* where the atom being parsed begins, for its record */
#endif
};

inline bool SIZE_ONLY(const RExC_state *st) {
    return st->emit_pos == &ZV_regdummy;
}
inline bool LOC(const RExC_state *st) {
    return (st->cur_flags & RXf_PMf_LOCALE) != 0;
}
inline bool FOLD(const RExC_state *st) {
    return (st->cur_flags & RXf_PMf_FOLD) != 0;
}
inline bool EXTENDED(const RExC_state *st) {
    return (st->cur_flags & RXf_PMf_EXTENDED) != 0;
}
/* naughtiness is only ever compared with a small bound; keep it from overflowing. */
inline void add_naughty(RExC_state *st, I32 n) {
    st->naughtiness = st->naughtiness > (1 << 24) ? st->naughtiness : st->naughtiness + n;
}

inline bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
inline bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_word(int c) {
    return is_alpha(c) || is_digit(c) || c == '_';
}
inline bool is_xdigit(int c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
/* The five white-space characters of /x (not vertical tab). */
inline bool is_pat_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
/* \cX: the letter upper-cased, then bit 6 flipped. */
inline UV control_char(U8 x) {
    if (x >= 'a' && x <= 'z')
        x = (U8)(x - 32);
    return x ^ 64;
}
inline bool is_quantifier_start(const char *p, const char *end) {
    return p < end && (*p == '*' || *p == '+' || *p == '?' || (*p == '{' && Zorv_regcurly(p)));
}

/* Emitters (regcomp.cpp). */
regnode *S_reg_node(RExC_state *st, U8 type);
regnode *S_reganode(RExC_state *st, U8 type, U32 arg);
regnode *S_reg2Lanode(RExC_state *st, U8 type, U32 arg1, I32 arg2);
STRLEN S_reguni(const RExC_state *st, UV uv, char *buf);
void S_reginsert(RExC_state *st, U8 type, regnode *opnd RE_TRACED_PARAM(U32 depth));
void S_regtail(RExC_state *st, regnode *p, regnode *val RE_TRACED_PARAM(U32 depth));
void S_advance_units(RExC_state *st, I32 units);
U32 S_add_data(RExC_state *st, U32 n, const char *codes);

/* Lexical helpers (regcomp.cpp). */
char *S_nextchar(RExC_state *st);
void S_skip_space(RExC_state *st);
char *S_regwhite(RExC_state *st, char *p);
SV *S_reg_scan_name(RExC_state *st, U32 mode);

/* Errors and warnings (regcomp.cpp). The marker form marks the parse position. */
[[noreturn]] void S_fail(RExC_state *st, const char *msg);
[[noreturn]] void S_vfail(RExC_state *st, const char *msg);
[[noreturn]] void S_vfail_fmt(RExC_state *st, const char *fmt, ...) ZORV_PRINTF(2, 3);
/* A warning in the marker form; default_on for the categories that warn unasked. */
void S_warn_reg(RExC_state *st, const char *at, U32 category, bool default_on, const char *fmt,
                ...) ZORV_PRINTF(5, 6);
[[noreturn]] void S_vfail_at(RExC_state *st, const char *at, const char *msg);

/* The parse levels. */
regnode *S_reg(RExC_state *st, I32 paren, U32 *flagp, U32 depth);
bool S_reg_skipcomment(RExC_state *st);
I32 S_atoi_sat(const char *p, const char *end);
regnode *S_regatom(RExC_state *st, U32 *flagp, U32 depth);
regnode *S_reg_namedseq(RExC_state *st, UV *valuep, U32 *flagp);
UV S_reg_recode(char value, SV **encp);
regnode *S_regclass(RExC_state *st, U32 depth);
void S_checkposixcc(RExC_state *st);

/* ---- the optimiser (regcomp_study.cpp) ---- */

/* Study flags. */
constexpr U32 SCAN_SUBSTR = 0x400;
constexpr U32 SCAN_CLASS_AND = 0x800;
constexpr U32 SCAN_CLASS_OR = 0x1000;
constexpr U32 SCAN_CLASS = SCAN_CLASS_AND | SCAN_CLASS_OR;
constexpr U32 SCAN_WHILEM_VISITED = 0x2000;
constexpr U32 SCAN_TRIE_RESTUDY = 0x4000;
constexpr U32 SCAN_SEEN_ACCEPT = 0x8000;

/* Study data flags. */
constexpr U32 SD_BEFORE_SEOL = 0x1;
constexpr U32 SD_BEFORE_MEOL = 0x2;
constexpr U32 SD_BEFORE_EOL = SD_BEFORE_SEOL | SD_BEFORE_MEOL;
constexpr U32 SD_FIX_BEFORE_SEOL = 0x4;
constexpr U32 SD_FIX_BEFORE_MEOL = 0x8;
constexpr U32 SD_FIX_BEFORE_EOL = SD_FIX_BEFORE_SEOL | SD_FIX_BEFORE_MEOL;
constexpr U32 SD_FLOAT_BEFORE_SEOL = 0x10;
constexpr U32 SD_FLOAT_BEFORE_MEOL = 0x20;
constexpr U32 SD_FLOAT_BEFORE_EOL = SD_FLOAT_BEFORE_SEOL | SD_FLOAT_BEFORE_MEOL;
constexpr U32 SD_IS_INF = 0x40;
constexpr U32 SD_HAS_PAR = 0x80;
constexpr U32 SD_IN_PAR = 0x100;
constexpr U32 SD_HAS_EVAL = 0x200;

/* What a walk collects for its caller. */
struct study_data {
    I32 pos_min;
    I32 pos_delta;
    SV *last_found;
    I32 last_end;
    I32 last_start_min;
    I32 last_start_max;
    SV **longest;
    SV *longest_fixed;
    I32 offset_fixed;
    I32 *minlen_fixed;
    I32 lookbehind_fixed;
    SV *longest_float;
    I32 offset_float_min;
    I32 offset_float_max;
    I32 *minlen_float;
    I32 lookbehind_float;
    U32 flags;
    I32 whilem_c;
    I32 *last_closep;
    regnode_charclass *start_class;
};

I32 S_study_chunk(RExC_state *st, regnode **scanp, I32 *minlenp, I32 *deltap, regnode *last,
                  study_data *data, I32 stopparen, U8 *recursed, regnode_charclass *and_withp,
                  U32 flags, U32 depth);
void S_scan_commit(const RExC_state *st, study_data *data, I32 *minlenp, bool is_inf);
/* A look-behind's body measured: its length goes into the node, or the compile dies. */
void S_set_lookbehind(RExC_state *st, regnode *node, I32 minnext, I32 deltanext);

/* Tries (regcomp_trie.cpp). A run of literal alternatives from first up to last
 * becomes one trie node: 0 when none is made, 1 a trie, 2 a trie whose words
 * continue after their literals, 4 one whose common prefix became a literal. */
U32 S_make_trie(RExC_state *st, regnode *startbranch, regnode *first, regnode *last, regnode *tail,
                U32 word_count, U8 flags, U32 depth);
/* Gives stclass, a copy of the trie node source, the failure table of a scanner. */
void S_make_trie_failtable(RExC_state *st, regnode *source, regnode *stclass, U32 depth);

/* Start classes. */
void S_cl_anything(const RExC_state *st, regnode_charclass *cl);
bool S_cl_is_anything(const regnode_charclass *cl);
void S_cl_init(const RExC_state *st, regnode_charclass *cl);
void S_cl_init_zero(const RExC_state *st, regnode_charclass *cl);
void S_cl_and(regnode_charclass *cl, const regnode_charclass *and_with);
void S_cl_or(const RExC_state *st, regnode_charclass *cl, const regnode_charclass *or_with);

} // namespace ZORV_RE_NS

#endif
