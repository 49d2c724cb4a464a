// The pattern compiler: the engine choice, the compile driver, the emitters, the
// error forms, and the upper levels of the grammar (groups, alternation, quantifiers).
// The parser runs twice with the same calls: a sizing pass that only counts units,
// then an emission pass into a program of exactly that size.
#include <stdlib.h>
#include <string.h>

#include "regcomp_internal.h"
#include "regtrie.h"

#ifdef ZORV_RE_DEBUGGING
extern "C" const reg_engine my_reg_engine;
#define RE_ENGINE_TABLE (&my_reg_engine)
#else
#define RE_ENGINE_TABLE (&ZV_core_reg_engine)
#endif

#ifndef ZORV_RE_DEBUGGING
extern "C" {
regnode ZV_regdummy;
char *ZV_colors[6];
U8 ZV_colorset;
bool ZV_reg_no_optimise;
}
#endif

namespace ZORV_RE_NS {

namespace {

void S_clear_re(void *rx) {
    Zorv_pregfree((REGEXP *)rx);
}

// A failing emission pass leaves a half-built pattern: it dies with the scope.
void S_register_release(RExC_state *st) {
    if (!SIZE_ONLY(st) && st->rx_value && !st->release_registered) {
        st->release_registered = true;
        Zorv_save_destructor_x(S_clear_re, st->rx_value);
    }
}

// The marker position as an offset into the pattern text.
int S_marker_offset(const RExC_state *st, const char *at) {
    if (at < st->precomp)
        at = st->precomp;
    if (at > st->full_end)
        at = st->full_end;
    return (int)(at - st->precomp);
}

constexpr const char *MARKER_TAIL = " in regex; marked by <-- HERE in m/%.*s <-- HERE %s/";

} // namespace

// ---- errors and warnings ----

void S_fail(RExC_state *st, const char *msg) {
    S_register_release(st);
    const I32 len = (I32)(st->full_end - st->precomp);
    if (len < 128)
        Zorv_croak("%s in regex m/%.*s%s/", msg, (int)len, st->precomp, "");
    Zorv_croak("%s in regex m/%.*s%s/", msg, 117, st->precomp, "...");
}

void S_vfail_at(RExC_state *st, const char *at, const char *msg) {
    S_register_release(st);
    const int off = S_marker_offset(st, at);
    Zorv_croak("%s in regex; marked by <-- HERE in m/%.*s <-- HERE %s/", msg, off, st->precomp,
               st->precomp + off);
}

void S_vfail(RExC_state *st, const char *msg) {
    S_vfail_at(st, st->parse_pos, msg);
}

// A message with arguments of its own, joined to the marker; at most 510 bytes.
void S_vfail_fmt(RExC_state *st, const char *fmt, ...) {
    S_register_release(st);
    SV *msg = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    va_list args;
    va_start(args, fmt);
    Zorv_sv_vcatpvfn(msg, fmt, strlen(fmt), &args, nullptr, 0, nullptr);
    va_end(args);
    const int off = S_marker_offset(st, st->parse_pos);
    Zorv_sv_catpvf(msg, MARKER_TAIL, off, st->precomp, st->precomp + off);
    STRLEN len = SvCUR(msg);
    if (len > 510)
        len = 510;
    Zorv_croak("%.*s", (int)len, SvPVX(msg));
}

void S_warn_reg(RExC_state *st, const char *at, U32 category, bool default_on, const char *fmt,
                ...) {
    if (!(default_on ? Zorv_ckwarn_d(category) : Zorv_ckwarn(category)))
        return;
    SV *msg = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    va_list args;
    va_start(args, fmt);
    Zorv_sv_vcatpvfn(msg, fmt, strlen(fmt), &args, nullptr, 0, nullptr);
    va_end(args);
    const int off = S_marker_offset(st, at);
    Zorv_sv_catpvf(msg, MARKER_TAIL, off, st->precomp, st->precomp + off);
    Zorv_warner(category, "%s", SvPVX(msg));
}

// ---- emitters ----

namespace {

void S_check_room(RExC_state *st, I32 units, U8 type) {
    if (st->emit_pos + units > st->emit_limit)
        Zorv_croak("panic: reg_node overrun trying to emit %d", (int)type);
}

} // namespace

namespace {

// One node of 1 + args units: flags 0xDE until its emitter sets them.
regnode *S_emit(RExC_state *st, U8 type, I32 units) {
    if (SIZE_ONLY(st)) {
        st->unit_count += units;
        return &ZV_regdummy;
    }
    S_check_room(st, units, type);
    regnode *node = st->emit_pos;
    node->flags = 0xDE;
    node->type = type;
    node->next_off = 0;
    st->emit_pos += units;
    RE_TRACE(RE_DEBUG_OFFSET_USERS, re_node_span(st, node, st->parse_pos, st->parse_pos, __LINE__));
    return node;
}

} // namespace

regnode *S_reg_node(RExC_state *st, U8 type) {
    return S_emit(st, type, 1);
}

regnode *S_reganode(RExC_state *st, U8 type, U32 arg) {
    regnode *node = S_emit(st, type, 2);
    if (!SIZE_ONLY(st))
        NODE_ARG(node) = arg;
    return node;
}

regnode *S_reg2Lanode(RExC_state *st, U8 type, U32 arg1, I32 arg2) {
    regnode *node = S_emit(st, type, 3);
    if (!SIZE_ONLY(st)) {
        NODE_ARG(node) = arg1;
        NODE_ARG2(node) = arg2;
    }
    return node;
}

STRLEN S_reguni(const RExC_state *st, UV uv, char *buf) {
    if (!SIZE_ONLY(st))
        return (STRLEN)((char *)Zorv_uvuni_to_utf8_flags((U8 *)buf, uv, 0) - buf);
    return uniskip(uv);
}

void S_reginsert(RExC_state *st, U8 type, regnode *opnd RE_TRACED_PARAM(U32 depth)) {
    RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_parse_msg(st, "inst", depth);
             re_printf(" - %s\n", ZV_reg_name[type]));
    const I32 size = 1 + regarglen[type];
    if (SIZE_ONLY(st)) {
        st->unit_count += size;
        return;
    }
    S_check_room(st, size, type);
    regnode *src = st->emit_pos;
    st->emit_pos += size;
    if (st->group_open_nodes) {
        for (U32 i = 0; i < st->rx->group_count; i++) {
            if (st->group_open_nodes[i] && st->group_open_nodes[i] >= opnd)
                st->group_open_nodes[i] += size;
            if (st->group_close_nodes[i] && st->group_close_nodes[i] >= opnd)
                st->group_close_nodes[i] += size;
        }
    }
    memmove(opnd + size, opnd, (size_t)(src - opnd) * sizeof(regnode));
    opnd->type = type;
    opnd->next_off = 0;
    memset(opnd + 1, 0, (size_t)(size - 1) * sizeof(regnode));
    RE_TRACE(RE_DEBUG_OFFSET_USERS, {
        // The records move with their nodes.
        U32 *const offs = re_offsets(st->prog);
        const size_t at = (size_t)(opnd - st->prog->program);
        memmove(offs + 2 * (at + size) - 1, offs + 2 * at - 1,
                (size_t)(src - opnd) * 2 * sizeof(U32));
        re_offsets_clear(st, opnd, opnd + size);
        re_node_span(st, opnd, st->parse_pos, st->parse_pos, __LINE__);
    });
}

#ifdef ZORV_RE_DEBUGGING
void re_node_set(RExC_state *st, const regnode *node, U32 offset, U32 length, int line) {
    if (SIZE_ONLY(st) || node < st->prog->program + 1 ||
        node >= st->prog->program + 1 + st->prog->proglen)
        return;
    const size_t at = (size_t)(node - st->prog->program);
    U32 *const offs = re_offsets(st->prog);
    if (re_debug_flags & RE_DEBUG_EXTRA_OFFDEBUG) {
        Zorv_warn("** (%d) offset of node %d is %d.\n", line, (int)at, (int)offset);
        Zorv_warn("** (%d) size of node %d is %d.\n", line, (int)at, (int)length);
    }
    offs[2 * at - 1] = offset;
    offs[2 * at] = length;
}

void re_node_span(RExC_state *st, const regnode *node, const char *from, const char *to,
                  int line) {
    re_node_set(st, node, (U32)(from - st->precomp) + 1, to > from ? (U32)(to - from) : 0, line);
}

void re_offsets_clear(RExC_state *st, const regnode *from, const regnode *to) {
    if (SIZE_ONLY(st))
        return;
    U32 *const offs = re_offsets(st->prog);
    for (const regnode *p = from; p < to; p++) {
        const size_t at = (size_t)(p - st->prog->program);
        if (at >= 1 && at <= st->prog->proglen)
            offs[2 * at - 1] = offs[2 * at] = 0;
    }
}
#endif

void S_regtail(RExC_state *st, regnode *p, regnode *val RE_TRACED_PARAM(U32 depth)) {
    if (SIZE_ONLY(st))
        return;
    regnode *scan = p;
#ifdef ZORV_RE_DEBUGGING
    for (;;) {
        regnode *const next = Zorv_regnext(scan);
        RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_parse_msg(st, scan == p ? "tail" : "", depth);
                 re_printf("~ %s (%d) %s %s\n", re_prop(st->rx_value, scan),
                           (int)(scan - st->emit_start), next ? "" : "->",
                           next ? "" : ZV_reg_name[val->type]));
        if (!next)
            break;
        scan = next;
    }
#else
    while (regnode *next = Zorv_regnext(scan))
        scan = next;
#endif
    if (reg_off_by_arg[scan->type])
        NODE_ARG(scan) = (U32)(val - scan);
    else
        scan->next_off = (U16)(val - scan);
}

#ifdef ZORV_RE_DEBUGGING
// The linker of the alternatives' tails, which also tells whether the chain is
// all literals of one kind (no-ops allowed): that kind, or 0.
U8 S_regtail_study(RExC_state *st, regnode *p, regnode *val, U32 depth) {
    U8 exact = PSEUDO;
    if (SIZE_ONLY(st))
        return exact;
    regnode *scan = p;
    for (;;) {
        regnode *const next = Zorv_regnext(scan);
        if (exact) {
            switch (scan->type) {
            case EXACT:
            case EXACTF:
            case EXACTFL:
                if (exact == PSEUDO)
                    exact = scan->type;
                else if (exact != scan->type)
                    exact = 0;
                break;
            case NOTHING:
                break;
            default:
                exact = 0;
            }
        }
        RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_parse_msg(st, scan == p ? "tsdy" : "", depth);
                 re_printf("~ %s (%d) -> %s\n", re_prop(st->rx_value, scan),
                           (int)(scan - st->emit_start), ZV_reg_name[exact]));
        if (!next)
            break;
        scan = next;
    }
    RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_parse_msg(st, "", depth);
             re_printf("~ attach to %s (%ld) offset to %ld\n", re_prop(st->rx_value, val),
                       (long)(val - st->emit_start), (long)(val - scan)));
    if (reg_off_by_arg[scan->type])
        NODE_ARG(scan) = (U32)(val - scan);
    else
        scan->next_off = (U16)(val - scan);
    return exact;
}
#define REGTAIL_STUDY(st, p, val, depth) S_regtail_study(st, p, val, depth)
#else
#define REGTAIL_STUDY(st, p, val, depth) S_regtail(st, p, val)
#endif

void S_advance_units(RExC_state *st, I32 units) {
    if (SIZE_ONLY(st)) {
        st->unit_count += units;
        return;
    }
    S_check_room(st, units, EXACT);
    st->emit_pos += units;
}

U32 S_add_data(RExC_state *st, U32 n, const char *codes) {
    reg_data *d = st->prog->data;
    const U32 count = d ? d->count : 0;
    d = (reg_data *)Zorv_safesysrealloc(
        d, sizeof(reg_data) + ZorvMulSize_((size_t)count + n - 1, sizeof(void *)));
    d->what = (char *)Zorv_safesysrealloc(count ? d->what : nullptr, (size_t)count + n);
    memcpy(d->what + count, codes, n);
    memset(d->data + count, 0, n * sizeof(void *));
    d->count = count + n;
    st->prog->data = d;
    return count;
}

// ---- lexical helpers ----

bool S_reg_skipcomment(RExC_state *st) {
    char *p = st->parse_pos;
    while (p < st->pattern_end) {
        if (*p++ == '\n') {
            st->parse_pos = p;
            return true;
        }
    }
    st->parse_pos = st->pattern_end;
    st->seen_flags |= SEEN_RUNON_COMMENT;
    return false;
}

void S_skip_space(RExC_state *st) {
    for (;;) {
        char *p = st->parse_pos;
        if (st->pattern_end - p >= 3 && p[0] == '(' && p[1] == '?' && p[2] == '#') {
            p += 3;
            while (p < st->pattern_end && *p != ')')
                p++;
            if (p >= st->pattern_end)
                S_fail(st, "Sequence (?#... not terminated");
            st->parse_pos = p + 1;
            continue;
        }
        if (EXTENDED(st) && p < st->pattern_end) {
            if (is_pat_space(*p)) {
                st->parse_pos = p + 1;
                continue;
            }
            if (*p == '#') {
                S_reg_skipcomment(st);
                continue;
            }
        }
        return;
    }
}

char *S_nextchar(RExC_state *st) {
    char *old = st->parse_pos;
    if (st->parse_pos < st->pattern_end)
        st->parse_pos++;
    S_skip_space(st);
    return old;
}

char *S_regwhite(RExC_state *st, char *p) {
    char *const e = st->pattern_end;
    while (p < e) {
        if (is_pat_space(*p)) {
            p++;
        } else if (*p == '#') {
            bool ended = false;
            while (p < e) {
                if (*p++ == '\n') {
                    ended = true;
                    break;
                }
            }
            if (!ended)
                st->seen_flags |= SEEN_RUNON_COMMENT;
        } else {
            break;
        }
    }
    return p;
}

// Counts of quantifiers and group numbers, held well below overflow.
I32 S_atoi_sat(const char *p, const char *end) {
    I64 n = 0;
    while (p < end && is_digit(*p)) {
        if (n < 1000000000)
            n = n * 10 + (*p - '0');
        p++;
    }
    // Ten digits can pass the largest I32: a wrapped number would read as a
    // group that exists.
    return n > I32_MAX ? I32_MAX : (I32)n;
}

namespace {

bool S_utf8_name_char(const RExC_state *st, const char *p, bool first) {
    const U8 c = (U8)*p;
    if (c < 0x80)
        return first ? is_alpha(c) || c == '_' : is_word(c);
    if (!st->is_utf8 || (CopHINTS(ZV_curcop) & HINT_BYTES))
        return false;
    return first ? Zorv_is_utf8_idcont((const U8 *)p) && !Zorv_is_utf8_digit((const U8 *)p)
                 : Zorv_is_utf8_alnum((const U8 *)p);
}

} // namespace

// Modes: 0 nothing, 1 the name, 2 the group-number list stored for it.
SV *S_reg_scan_name(RExC_state *st, U32 mode) {
    char *const name_start = st->parse_pos;
    char *p = name_start;
    if (p < st->pattern_end && S_utf8_name_char(st, p, true)) {
        do {
            p += st->is_utf8 ? ZV_utf8skip[(U8)*p] : 1;
        } while (p < st->pattern_end && S_utf8_name_char(st, p, false));
        if (p > st->pattern_end)
            p = st->pattern_end;
    }
    st->parse_pos = p;
    switch (mode) {
    case 0:
        return nullptr;
    case 1: {
        SV *name = Zorv_newSVpvn(name_start, (STRLEN)(p - name_start));
        if (!name)
            Zorv_croak("panic: no svname in reg_scan_name");
        if (st->is_utf8)
            SvFLAGS(name) |= SVf_UTF8;
        return Zorv_sv_2mortal(name);
    }
    case 2: {
        if (!st->names_hash)
            S_vfail(st, "Reference to nonexistent named group");
        const I32 klen = (I32)(p - name_start);
        SV **slot = (SV **)Zorv_hv_common_key_len(st->names_hash, name_start,
                                                  st->is_utf8 ? -klen : klen, HV_ACTION_SLOT,
                                                  nullptr, 0);
        if (!slot || !*slot)
            S_vfail(st, "Reference to nonexistent named group");
        return *slot;
    }
    default:
        Zorv_croak("panic: bad flag in reg_scan_name");
    }
}

// ---- alternatives and pieces ----

namespace {

regnode *S_regbranch(RExC_state *st, U32 *flagp, bool first, U32 depth);
regnode *S_regpiece(RExC_state *st, U32 *flagp, U32 depth);

regnode *S_regbranch(RExC_state *st, U32 *flagp, bool first, U32 depth) {
    RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_parse_msg(st, "brnc", depth); re_printf("%4s", "\n"));
    regnode *ret = nullptr;
    regnode *chain = nullptr;
    U32 flags = 0;
    I32 pieces = 0;
    if (!first) {
        if (!SIZE_ONLY(st) && st->long_form_units)
            ret = S_reganode(st, BRANCHJ, 0);
        else
            ret = S_reg_node(st, BRANCH);
        if (SIZE_ONLY(st))
            st->long_form_units += 1;
    }
    *flagp = 0;
    S_skip_space(st);
    while (st->parse_pos < st->pattern_end && *st->parse_pos != '|' && *st->parse_pos != ')') {
        flags &= ~PF_TRYAGAIN;
        regnode *latest = S_regpiece(st, &flags, depth + 1);
        if (!latest) {
            if (flags & PF_TRYAGAIN)
                continue;
            return nullptr;
        }
        if (!ret)
            ret = latest;
        *flagp |= flags & (PF_HASWIDTH | PF_POSTPONED);
        if (!chain) {
            *flagp |= flags & PF_SPSTART;
        } else {
            add_naughty(st, 1);
            S_regtail(st, chain, latest RE_TRACED_ARG(depth + 1));
        }
        chain = latest;
        pieces++;
    }
    if (!chain) {
        chain = S_reg_node(st, NOTHING);
        if (!ret)
            ret = chain;
    }
    if (pieces == 1)
        *flagp |= flags & PF_SIMPLE;
    return ret;
}

// The quantifier bounds of "{n}", "{n,}" or "{n,m}" at the parse position.
void S_parse_count(RExC_state *st, I32 *minp, I32 *maxp) {
    char *p = st->parse_pos + 1;
    char *comma = nullptr;
    while (is_digit(*p) || (*p == ',' && !comma)) {
        if (*p == ',')
            comma = p;
        p++;
    }
    char *const close = p; // at "}", as the count test made sure
    *minp = S_atoi_sat(st->parse_pos + 1, close);
    const char *maxpos = comma ? comma + 1 : st->parse_pos + 1;
    I32 max = S_atoi_sat(maxpos, close);
    if (!max && *maxpos != '0')
        max = QUANT_INF;
    else if (max >= QUANT_INF) {
        st->parse_pos++;
        S_vfail_fmt(st, "Quantifier in {,} bigger than %d", QUANT_INF - 1);
    }
    *maxp = max;
    st->parse_pos = close;
    S_nextchar(st);
}

regnode *S_regpiece(RExC_state *st, U32 *flagp, U32 depth) {
    RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_parse_msg(st, "piec", depth); re_printf("%4s", "\n"));
    char *const origparse = st->parse_pos;
    U32 flags = 0;
    regnode *ret = S_regatom(st, &flags, depth + 1);
    if (!ret) {
        if (flags & PF_TRYAGAIN)
            *flagp |= PF_TRYAGAIN;
        return nullptr;
    }
    const char op = st->parse_pos < st->pattern_end ? *st->parse_pos : '\0';
#ifdef ZORV_RE_DEBUGGING
    const char *const quant_at = st->parse_pos;
#endif
    I32 min = 0, max = QUANT_INF;
    bool counted = false;
    if (op == '{' && Zorv_regcurly(st->parse_pos)) {
        S_parse_count(st, &min, &max);
        counted = true;
    } else if (op != '*' && op != '+' && op != '?') {
        *flagp = flags;
        return ret;
    } else {
        S_nextchar(st);
        *flagp = op != '+' ? PF_HASWIDTH | PF_SPSTART : PF_HASWIDTH;
        if (op == '*' && (flags & PF_SIMPLE)) {
            S_reginsert(st, STAR, ret RE_TRACED_ARG(depth + 1));
            ret->flags = 0;
            add_naughty(st, 4);
        } else if (op == '+' && (flags & PF_SIMPLE)) {
            S_reginsert(st, PLUS, ret RE_TRACED_ARG(depth + 1));
            ret->flags = 0;
            add_naughty(st, 3);
        } else {
            min = op == '+' ? 1 : 0;
            max = op == '?' ? 1 : QUANT_INF;
            counted = true;
        }
    }
    if (counted) {
        if (flags & PF_SIMPLE) {
            add_naughty(st, 2 + st->naughtiness / 2);
            S_reginsert(st, CURLY, ret RE_TRACED_ARG(depth + 1));
        } else {
            regnode *w = S_reg_node(st, WHILEM);
            w->flags = 0;
            S_regtail(st, ret, w RE_TRACED_ARG(depth + 1));
            const bool long_forms = !SIZE_ONLY(st) && st->long_form_units;
            if (long_forms) {
                S_reginsert(st, LONGJMP, ret RE_TRACED_ARG(depth + 1));
                S_reginsert(st, NOTHING, ret RE_TRACED_ARG(depth + 1));
                ret->next_off = 3; // over the LONGJMP
            }
            S_reginsert(st, CURLYX, ret RE_TRACED_ARG(depth + 1));
            if (long_forms)
                ret->next_off = 3;
            S_regtail(st, ret, S_reg_node(st, NOTHING) RE_TRACED_ARG(depth + 1));
            if (SIZE_ONLY(st)) {
                st->whilem_count++;
                st->long_form_units += 3;
            }
            add_naughty(st, st->naughtiness + 4);
        }
        ret->flags = 0;
        if (min > 0)
            *flagp = 0;
        if (max > 0)
            *flagp |= PF_HASWIDTH;
        if (max < min)
            S_vfail(st, "Can't do {n,m} with n > m");
        if (!SIZE_ONLY(st)) {
            CURLY_MIN(ret) = (U16)min;
            CURLY_MAX(ret) = (U16)max;
        }
    }
    RE_TRACE(RE_DEBUG_OFFSET_USERS, re_node_span(st, ret, quant_at, st->parse_pos, __LINE__));
    if (!SIZE_ONLY(st) && !(flags & (PF_HASWIDTH | PF_POSTPONED)) && max > QUANT_INF / 3) {
        const int len = st->parse_pos >= origparse ? (int)(st->parse_pos - origparse) : 0;
        S_warn_reg(st, st->parse_pos, REG_WARN, false, "%.*s matches null string many times", len,
                   origparse);
    }
    if (st->parse_pos < st->pattern_end && *st->parse_pos == '?') {
#ifdef ZORV_RE_DEBUGGING
        const char *const minmod_at = st->parse_pos;
#endif
        S_nextchar(st);
        S_reginsert(st, MINMOD, ret RE_TRACED_ARG(depth + 1));
        RE_TRACE(RE_DEBUG_OFFSET_USERS,
                 re_node_span(st, ret, minmod_at, minmod_at + 1, __LINE__));
        S_regtail(st, ret, ret + 1 RE_TRACED_ARG(depth + 1));
    } else if (st->parse_pos < st->pattern_end && *st->parse_pos == '+') {
        S_nextchar(st);
        S_regtail(st, ret, S_reg_node(st, SUCCEED) RE_TRACED_ARG(depth + 1));
        S_reginsert(st, SUSPEND, ret RE_TRACED_ARG(depth + 1));
        ret->flags = 0;
        S_regtail(st, ret, S_reg_node(st, TAIL) RE_TRACED_ARG(depth + 1));
    }
    if (is_quantifier_start(st->parse_pos, st->pattern_end)) {
        st->parse_pos++;
        S_vfail(st, "Nested quantifiers");
    }
    return ret;
}

// ---- extended constructs ----

regnode *S_regverb(RExC_state *st) {
    char *const start_verb = ++st->parse_pos;
    char *const end = st->pattern_end;
    while (st->parse_pos < end && *st->parse_pos != ')' && *st->parse_pos != ':')
        st->parse_pos += st->is_utf8 ? ZV_utf8skip[(U8)*st->parse_pos] : 1;
    if (st->parse_pos > end)
        st->parse_pos = end;
    const int verb_len = (int)(st->parse_pos - start_verb);
    char *start_arg = nullptr;
    if (st->parse_pos < end && *st->parse_pos == ':') {
        start_arg = ++st->parse_pos;
        while (st->parse_pos < end && *st->parse_pos != ')')
            st->parse_pos++;
        if (st->parse_pos >= end)
            S_vfail(st, "Unterminated verb pattern argument");
        if (start_arg == st->parse_pos)
            start_arg = nullptr;
    } else if (st->parse_pos >= end) {
        S_vfail(st, "Unterminated verb pattern");
    }
    U8 op = 0;
    I32 argok = 0; // 1 optional, -1 required
    U32 internal_arg = 0;
    auto is = [&](const char *name) {
        return (size_t)verb_len == strlen(name) && memcmp(start_verb, name, (size_t)verb_len) == 0;
    };
    if (verb_len == 0 || is("MARK")) {
        op = MARKPOINT;
        argok = -1;
    } else if (is("ACCEPT")) {
        op = ACCEPT;
        argok = 1;
        internal_arg = (U32)st->accept_group;
    } else if (is("COMMIT")) {
        op = COMMIT;
        argok = 1;
    } else if (is("F") || is("FAIL")) {
        op = OPFAIL;
    } else if (is("PRUNE")) {
        op = PRUNE;
        argok = 1;
    } else if (is("SKIP")) {
        op = SKIP;
        argok = 1;
    } else if (is("THEN")) {
        op = CUTGROUP;
        argok = 1;
        st->seen_flags |= SEEN_CUTGROUP;
    } else {
        S_vfail_fmt(st, "Unknown verb pattern '%.*s'", verb_len, start_verb);
    }
    regnode *ret;
    if (argok) {
        if (start_arg && internal_arg)
            S_vfail_fmt(st, "Verb pattern '%.*s' may not have an argument", verb_len, start_verb);
        if (argok < 0 && !start_arg)
            S_vfail_fmt(st, "Verb pattern '%.*s' has a mandatory argument", verb_len, start_verb);
        ret = S_reganode(st, op, internal_arg);
        if (!internal_arg && !SIZE_ONLY(st)) {
            if (start_arg) {
                SV *arg = Zorv_newSVpvn(start_arg, (STRLEN)(st->parse_pos - start_arg));
                if (st->is_utf8)
                    SvFLAGS(arg) |= SVf_UTF8;
                const U32 slot = S_add_data(st, 1, "S");
                st->prog->data->data[slot] = arg;
                NODE_ARG(ret) = slot;
                ret->flags = 0;
            } else {
                ret->flags = 1;
            }
        }
        if (!internal_arg)
            st->seen_flags |= SEEN_VERBARG;
    } else {
        if (start_arg)
            S_vfail_fmt(st, "Verb pattern '%.*s' may not have an argument", verb_len, start_verb);
        ret = S_reg_node(st, op);
    }
    S_nextchar(st);
    return ret;
}

// A group name of the definition forms goes into the name table in the sizing pass.
void S_define_name(RExC_state *st, char term, const char *seqstart) {
    char *const name_start = st->parse_pos;
    SV *name = S_reg_scan_name(st, SIZE_ONLY(st) ? 1 : 0);
    if (st->parse_pos == name_start) {
        if (st->parse_pos < st->pattern_end)
            st->parse_pos++;
        S_vfail_fmt(st, "Sequence (%.*s...) not recognized", (int)(st->parse_pos - seqstart),
                    seqstart);
    }
    if (st->parse_pos >= st->pattern_end || *st->parse_pos != term)
        S_vfail_fmt(st, "Sequence (?%c... not terminated", term == '>' ? '<' : term);
    if (SIZE_ONLY(st)) {
        if (!name)
            Zorv_croak("panic: reg_scan_name returned NULL");
        if (!st->names_hash) {
            st->names_hash = (HV *)Zorv_newSV_type(SVt_PVHV);
            Zorv_save_freesv((SV *)st->names_hash);
        }
        STRLEN klen;
        const char *key = Zorv_sv_2pv_flags(name, &klen, 0);
        SV **slot = (SV **)Zorv_hv_common_key_len(st->names_hash, key,
                                                  SvUTF8(name) ? -(I32)klen : (I32)klen,
                                                  HV_ACTION_SLOT | HV_ACTION_LVALUE, nullptr, 0);
        if (!slot)
            Zorv_croak("panic: paren_name hash element allocation failed");
        if (!*slot)
            *slot = Zorv_newSV(0);
        SV *dat = *slot;
        if (SvTYPE(dat) < SVt_PVMG)
            Zorv_sv_upgrade(dat, SVt_PVMG); // the count lives in the integer slot
        const I32 parno = st->next_group;
        if (SvPOK(dat)) {
            const I32 count = (I32)SvIVX(dat);
            I32 *nums = (I32 *)SvPVX(dat);
            bool present = false;
            for (I32 i = 0; i < count; i++)
                present |= nums[i] == parno;
            if (!present) {
                Zorv_sv_grow(dat, (STRLEN)(count + 1) * sizeof(I32) + 1);
                ((I32 *)SvPVX(dat))[count] = parno;
                SvCUR(dat) = (STRLEN)(count + 1) * sizeof(I32);
                SvIVX(dat) = count + 1;
            }
        } else {
            Zorv_sv_setpvn(dat, (const char *)&parno, sizeof(I32));
            SvIVX(dat) = 1;
            SvFLAGS(dat) |= SVf_IOK | SVp_IOK;
        }
    }
    st->parse_pos++;
}

// A name's group list in an "S" slot, for the named references and conditions.
U32 S_name_slot(RExC_state *st, SV *dat) {
    if (SIZE_ONLY(st))
        return 0;
    const U32 slot = S_add_data(st, 1, "S");
    st->prog->data->data[slot] = SvREFCNT_inc(dat);
    return slot;
}

U8 S_ref_type(const RExC_state *st, U8 plain) {
    // REF, NREF: then the /i and /i-with-locale forms follow in the table
    return FOLD(st) ? (U8)(plain + (LOC(st) ? 2 : 1)) : plain;
}

regnode *S_recursion(RExC_state *st, I32 num, U32 *flagp) {
    regnode *ret = S_reg2Lanode(st, GOSUB, (U32)num, 0);
    if (!SIZE_ONLY(st)) {
        if (num > (I32)st->rx->group_count) {
            if (st->parse_pos < st->pattern_end)
                st->parse_pos++;
            S_vfail(st, "Reference to nonexistent group");
        }
        NODE_ARG2(ret) = st->recursion_count;
    }
    st->recursion_count++;
    st->seen_flags |= SEEN_RECURSE;
    *flagp |= PF_POSTPONED;
    S_nextchar(st);
    return ret;
}

regnode *S_code_block(RExC_state *st, bool postponed, U32 *flagp RE_TRACED_PARAM(U32 depth)) {
    st->zero_len_count++;
    st->seen_flags |= SEEN_EVAL;
    char *const code_start = st->parse_pos;
    I32 count = 1;
    while (count && st->parse_pos < st->pattern_end) {
        const char c = *st->parse_pos;
        if (c == '\\') {
            if (st->parse_pos + 1 < st->pattern_end)
                st->parse_pos++;
        } else if (c == '{') {
            count++;
        } else if (c == '}') {
            count--;
        }
        st->parse_pos++;
    }
    if (count || st->parse_pos >= st->pattern_end || *st->parse_pos != ')') {
        st->parse_pos = code_start;
        S_vfail(st, "Sequence (?{...}) not terminated or not {}-balanced");
    }
    U32 n = 0;
    if (SIZE_ONLY(st)) {
        const bool at_runtime = ZV_curcop != &ZV_compiling;
        if (ZV_reginterp_cnt < ++st->code_block_count && at_runtime)
            S_fail(st, "Eval-group not allowed at runtime, use re 'eval'");
        if (ZV_tainting && ZV_tainted)
            S_fail(st, "Eval-group in insecure regular expression");
        if (!at_runtime)
            ZV_cv_has_eval = true;
    } else {
        SV *code = Zorv_sv_2mortal(
            Zorv_newSVpvn(code_start, (STRLEN)(st->parse_pos - 1 - code_start)));
        if (st->is_utf8)
            SvFLAGS(code) |= SVf_UTF8;
        PAD *pad = nullptr;
        OP *root = nullptr;
        Zorv_push_scope();
        Zorv_save_re_context();
        OP *start = Zorv_sv_compile_2op(code, &root, "re", &pad);
        root->op_private |= OPpREFCOUNTED;
        root->op_targ = 1;
        Zorv_pop_scope();
        n = S_add_data(st, 3, "nop");
        st->prog->data->data[n] = start;
        st->prog->data->data[n + 1] = root;
        st->prog->data->data[n + 2] = pad;
    }
    S_nextchar(st);
    if (postponed) {
        *flagp |= PF_POSTPONED;
        regnode *ret = S_reg_node(st, LOGICAL);
        if (!SIZE_ONLY(st))
            ret->flags = 2;
        S_regtail(st, ret, S_reganode(st, EVAL, n) RE_TRACED_ARG(depth + 1));
        return ret;
    }
    return S_reganode(st, EVAL, n);
}

regnode *S_conditional(RExC_state *st, U32 *flagp, U32 depth) {
    char *const end = st->pattern_end;
    regnode *ret;
    bool is_define = false;
    bool check_paren = true;
    char *p = st->parse_pos;
    if (p < end && *p == '?') {
        if (p + 1 < end && (p[1] == '=' || p[1] == '!' || p[1] == '<' || p[1] == '{')) {
            U32 flag = 0;
            ret = S_reg_node(st, LOGICAL);
            if (!SIZE_ONLY(st))
                ret->flags = 1;
            regnode *cond = S_reg(st, 1, &flag, depth + 1);
            if (!cond)
                return nullptr;
            S_regtail(st, ret, cond RE_TRACED_ARG(depth + 1));
            check_paren = false;
        } else {
            S_vfail(st, "Sequence (? incomplete");
        }
    } else if (p < end && (*p == '<' || *p == '\'')) {
        const char open = *p;
        const char term = open == '<' ? '>' : open;
        st->parse_pos++;
        char *const name_start = st->parse_pos;
        SV *dat = S_reg_scan_name(st, SIZE_ONLY(st) ? 0 : 2);
        if (st->parse_pos == name_start || st->parse_pos >= end || *st->parse_pos != term)
            S_vfail_fmt(st, "Sequence (?(%c... not terminated", open);
        st->parse_pos++;
        ret = S_reganode(st, NGROUPP, S_name_slot(st, dat));
    } else if (end - p >= 6 && memcmp(p, "DEFINE", 6) == 0) {
        ret = S_reganode(st, DEFINEP, 0);
        st->parse_pos += 6;
        is_define = true;
    } else if (p < end && *p == 'R') {
        st->parse_pos++;
        I32 parno = 0;
        if (st->parse_pos < end && *st->parse_pos >= '1' && *st->parse_pos <= '9') {
            parno = S_atoi_sat(st->parse_pos, end);
            while (st->parse_pos < end && is_digit(*st->parse_pos))
                st->parse_pos++;
        } else if (st->parse_pos < end && *st->parse_pos == '&') {
            st->parse_pos++;
            SV *dat = S_reg_scan_name(st, SIZE_ONLY(st) ? 0 : 2);
            parno = dat ? *(const I32 *)SvPVX(dat) : 0;
        }
        ret = S_reganode(st, INSUBP, (U32)parno);
    } else if (p < end && *p >= '1' && *p <= '9') {
        const I32 parno = S_atoi_sat(p, end);
        while (st->parse_pos < end && is_digit(*st->parse_pos))
            st->parse_pos++;
        ret = S_reganode(st, GROUPP, (U32)parno);
    } else {
        if (st->parse_pos < end)
            st->parse_pos += st->is_utf8 ? ZV_utf8skip[(U8)*st->parse_pos] : 1;
        if (st->parse_pos > end)
            st->parse_pos = end;
        S_vfail_fmt(st, "Unknown switch condition (?(%.2s", p);
    }
    if (check_paren) {
        if (st->parse_pos >= end || *st->parse_pos != ')')
            S_vfail(st, "Switch condition not recognized");
        S_nextchar(st);
    }
    U32 flags = 0;
    S_regtail(st, ret, S_reganode(st, IFTHEN, 0) RE_TRACED_ARG(depth + 1));
    regnode *br = S_regbranch(st, &flags, true, depth + 1);
    if (!br)
        br = S_reganode(st, LONGJMP, 0);
    else
        S_regtail(st, br, S_reganode(st, LONGJMP, 0) RE_TRACED_ARG(depth + 1));
    bool at_end = st->parse_pos >= end;
    char c = *S_nextchar(st);
    if (flags & PF_HASWIDTH)
        *flagp |= PF_HASWIDTH;
    regnode *lastbr = nullptr;
    if (!at_end && c == '|') {
        if (is_define)
            S_vfail(st, "(?(DEFINE)....) does not allow branches");
        lastbr = S_reganode(st, IFTHEN, 0);
        if (!S_regbranch(st, &flags, true, depth + 1))
            return nullptr;
        S_regtail(st, ret, lastbr RE_TRACED_ARG(depth + 1));
        if (flags & PF_HASWIDTH)
            *flagp |= PF_HASWIDTH;
        at_end = st->parse_pos >= end;
        c = *S_nextchar(st);
    }
    if (at_end)
        S_vfail(st, "Switch (?(condition)... not terminated");
    if (c != ')')
        S_vfail(st, "Switch (?(condition)... contains too many branches");
    regnode *ender = S_reg_node(st, TAIL);
    S_regtail(st, br, ender RE_TRACED_ARG(depth + 1));
    if (lastbr) {
        S_regtail(st, lastbr, ender RE_TRACED_ARG(depth + 1));
        S_regtail(st, lastbr + 2, ender RE_TRACED_ARG(depth + 1));
    } else {
        S_regtail(st, ret, ender RE_TRACED_ARG(depth + 1));
    }
    st->unit_count++;
    return ret;
}

enum : I32 {
    GROUP_TOP = 0,
    GROUP_CAPTURE = '1',
    GROUP_PLAIN = ':',
    GROUP_AHEAD = '=',
    GROUP_NOT_AHEAD = '!',
    GROUP_BEHIND = '<',
    GROUP_NOT_BEHIND = ',',
    GROUP_INDEPENDENT = '>',
};

// The letters of (?imsx-imsx) up to ":" or ")"; returns the group kind to go on
// with, or GROUP_TOP when the modifiers were all of it.
I32 S_modifiers(RExC_state *st, const char *seqstart, U32 *oregflags) {
    constexpr U32 WASTED_O = 1, WASTED_G = 2, WASTED_C = 4;
    U32 posflags = 0, negflags = 0;
    U32 *flagsp = &posflags;
    U32 wasted = 0;
    char *const end = st->pattern_end;
    while (st->parse_pos < end) {
        const char c = *st->parse_pos;
        const bool neg = flagsp == &negflags;
        switch (c) {
        case 'i':
            *flagsp |= RXf_PMf_FOLD;
            break;
        case 'm':
            *flagsp |= RXf_PMf_MULTILINE;
            break;
        case 's':
            *flagsp |= RXf_PMf_SINGLELINE;
            break;
        case 'x':
            *flagsp |= RXf_PMf_EXTENDED;
            break;
        case 'p':
            if (neg) {
                if (SIZE_ONLY(st))
                    S_warn_reg(st, st->parse_pos + 1, REG_WARN, false, "Useless use of (?-p)");
            } else {
                *flagsp |= RXf_PMf_KEEPCOPY;
            }
            break;
        case 'o':
        case 'g':
            if (SIZE_ONLY(st) && Zorv_ckwarn(REG_WARN)) {
                const U32 bit = c == 'o' ? WASTED_O : WASTED_G;
                if (!(wasted & bit)) {
                    wasted |= bit;
                    S_warn_reg(st, st->parse_pos + 1, REG_WARN, false,
                               "Useless (%s%c) - %suse /%c modifier", neg ? "?-" : "?", c,
                               neg ? "don't " : "", c);
                }
            }
            break;
        case 'c':
            if (SIZE_ONLY(st) && Zorv_ckwarn(REG_WARN) && !(wasted & WASTED_C)) {
                wasted |= WASTED_G | WASTED_C;
                S_warn_reg(st, st->parse_pos + 1, REG_WARN, false,
                           "Useless (%sc) - %suse /gc modifier", neg ? "?-" : "?",
                           neg ? "don't " : "");
            }
            break;
        case '-':
            if (neg) {
                st->parse_pos++;
                S_vfail_fmt(st, "Sequence (%.*s...) not recognized",
                            (int)(st->parse_pos - seqstart), seqstart);
            }
            flagsp = &negflags;
            wasted = 0;
            break;
        case ':':
        case ')':
            st->cur_flags = (st->cur_flags | posflags) & ~negflags;
            if (c == ')') {
                *oregflags = (*oregflags | posflags) & ~negflags;
                S_nextchar(st);
                return GROUP_TOP;
            }
            S_nextchar(st);
            return GROUP_PLAIN;
        default:
            st->parse_pos++;
            S_vfail_fmt(st, "Sequence (%.*s...) not recognized", (int)(st->parse_pos - seqstart),
                        seqstart);
        }
        st->parse_pos++;
    }
    return GROUP_PLAIN; // ran off the end: the group is unmatched
}

} // namespace

// ---- groups ----

regnode *S_reg(RExC_state *st, I32 paren, U32 *flagp, U32 depth) {
    RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_parse_msg(st, "reg ", depth); re_printf("%4s", "\n"));
    if (depth > MAX_NESTING)
        S_vfail(st, "Groups nested too deeply");
    U32 oregflags = st->cur_flags;
    char *const group_start = st->parse_pos;
    char *const end = st->pattern_end;
    regnode *ret = nullptr;
    I32 parno = 0;
    bool is_open = false;
    I32 kind = paren ? GROUP_CAPTURE : GROUP_TOP;
    I32 freeze_paren = 0, after_freeze = 0;
    U32 flags = 0;
    *flagp = 0;

    if (paren && st->parse_pos < end && *st->parse_pos == '*')
        return S_regverb(st);
    if (paren && st->parse_pos < end && *st->parse_pos == '?') {
        const char *const seqstart = st->parse_pos;
        st->parse_pos++;
        if (st->parse_pos >= end)
            S_vfail(st, "Sequence (? incomplete");
        const char c = *st->parse_pos++;
        const char next = st->parse_pos < end ? *st->parse_pos : '\0';
        switch (c) {
        case '<':
            if (next == '=' || next == '!') {
                st->seen_flags |= SEEN_LOOKBEHIND;
                st->zero_len_count++;
                kind = next == '=' ? GROUP_BEHIND : GROUP_NOT_BEHIND;
                st->parse_pos++;
                break;
            }
            S_define_name(st, '>', seqstart);
            break;
        case '\'':
            S_define_name(st, '\'', seqstart);
            break;
        case 'P':
            if (next == '<') {
                st->parse_pos++;
                S_define_name(st, '>', seqstart);
                break;
            }
            if (next == '=') {
                st->parse_pos++;
                char *const name_start = st->parse_pos;
                SV *dat = S_reg_scan_name(st, SIZE_ONLY(st) ? 0 : 2);
                if (st->parse_pos == name_start || st->parse_pos >= end || *st->parse_pos != ')')
                    S_vfail_fmt(st, "Sequence %.3s... not terminated", seqstart);
                ret = S_reganode(st, S_ref_type(st, NREF), S_name_slot(st, dat));
                st->saw_backref = true;
                *flagp |= PF_HASWIDTH;
                S_nextchar(st);
                return ret;
            }
            if (next == '>') {
                st->parse_pos++;
                SV *dat = S_reg_scan_name(st, SIZE_ONLY(st) ? 0 : 2);
                return S_recursion(st, dat ? *(const I32 *)SvPVX(dat) : 0, flagp);
            }
            if (st->parse_pos < end)
                st->parse_pos++;
            S_vfail_fmt(st, "Sequence (%.*s...) not recognized", (int)(st->parse_pos - seqstart),
                        seqstart);
        case '&': {
            SV *dat = S_reg_scan_name(st, SIZE_ONLY(st) ? 0 : 2);
            return S_recursion(st, dat ? *(const I32 *)SvPVX(dat) : 0, flagp);
        }
        case '=':
            st->zero_len_count++;
            kind = GROUP_AHEAD;
            break;
        case '!':
            st->zero_len_count++;
            if (next == ')') {
                ret = S_reg_node(st, OPFAIL);
                S_nextchar(st);
                return ret;
            }
            kind = GROUP_NOT_AHEAD;
            break;
        case ':':
            kind = GROUP_PLAIN;
            break;
        case '>':
            kind = GROUP_INDEPENDENT;
            break;
        case '|':
            kind = GROUP_PLAIN;
            freeze_paren = after_freeze = st->next_group;
            break;
        case '$':
        case '@':
            S_vfail_fmt(st, "Sequence (?%c...) not implemented", c);
        case '#':
            while (st->parse_pos < end && *st->parse_pos != ')')
                st->parse_pos++;
            if (st->parse_pos >= end)
                S_fail(st, "Sequence (?#... not terminated");
            S_nextchar(st);
            *flagp = PF_TRYAGAIN;
            return nullptr;
        case '0':
        case 'R':
            if (next != ')')
                S_fail(st, "Sequence (?R) not terminated");
            ret = S_reg_node(st, GOSTART);
            *flagp |= PF_POSTPONED;
            S_nextchar(st);
            return ret;
        case '+':
        case '-':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            if ((c == '+' || c == '-') && !(next >= '1' && next <= '9')) {
                if (c == '+') {
                    st->parse_pos++;
                    S_vfail(st, "Illegal pattern");
                }
                st->parse_pos--; // "-" starts a list of modifiers
                kind = S_modifiers(st, seqstart, &oregflags);
                if (kind == GROUP_TOP) {
                    *flagp = PF_TRYAGAIN;
                    return nullptr;
                }
                break;
            }
            if (c != '+' && c != '-')
                st->parse_pos--;
            I32 num = S_atoi_sat(st->parse_pos, end);
            while (st->parse_pos < end && is_digit(*st->parse_pos))
                st->parse_pos++;
            if (c == '-') {
                num = st->next_group - num;
                if (num < 1) {
                    if (st->parse_pos < end)
                        st->parse_pos++;
                    S_vfail(st, "Reference to nonexistent group");
                }
            } else if (c == '+') {
                num = st->next_group - 1 + num;
            }
            if (st->parse_pos >= end || *st->parse_pos != ')') {
                if (st->parse_pos < end)
                    st->parse_pos++;
                S_vfail(st, "Expecting close bracket");
            }
            return S_recursion(st, num, flagp);
        }
        case '?':
            if (next != '{') {
                if (st->parse_pos < end)
                    st->parse_pos++;
                S_vfail_fmt(st, "Sequence (%.*s...) not recognized",
                            (int)(st->parse_pos - seqstart), seqstart);
            }
            st->parse_pos++;
            return S_code_block(st, true, flagp RE_TRACED_ARG(depth));
        case '{':
            return S_code_block(st, false, flagp RE_TRACED_ARG(depth));
        case '(':
            return S_conditional(st, flagp, depth);
        default:
            st->parse_pos--;
            kind = S_modifiers(st, seqstart, &oregflags);
            if (kind == GROUP_TOP) {
                *flagp = PF_TRYAGAIN;
                return nullptr;
            }
            break;
        }
    }
    if (kind == GROUP_CAPTURE) {
        parno = st->next_group++;
        ret = S_reganode(st, OPEN, (U32)parno);
        RE_TRACE(RE_DEBUG_OFFSET_USERS,
                 re_node_span(st, ret, group_start - 1, st->parse_pos, __LINE__));
        if (!SIZE_ONLY(st)) {
            if (!st->accept_group)
                st->accept_group = parno;
            if ((st->seen_flags & SEEN_RECURSE) && !st->group_open_nodes[parno - 1])
                st->group_open_nodes[parno - 1] = ret;
        }
        is_open = true;
    }

    regnode *br = S_regbranch(st, &flags, true, depth + 1);
    if (!br)
        return nullptr;
    bool have_branch = false;
    if (st->parse_pos < end && *st->parse_pos == '|') {
        if (!SIZE_ONLY(st) && st->long_form_units)
            S_reginsert(st, BRANCHJ, br RE_TRACED_ARG(depth + 1));
        else
            S_reginsert(st, BRANCH, br RE_TRACED_ARG(depth + 1));
        have_branch = true;
        if (SIZE_ONLY(st))
            st->long_form_units += 1;
    } else if (kind == GROUP_PLAIN) {
        *flagp |= flags & PF_SIMPLE;
    }
    if (is_open)
        S_regtail(st, ret, br RE_TRACED_ARG(depth + 1));
    else
        ret = br;
    *flagp |= flags & (PF_SPSTART | PF_HASWIDTH | PF_POSTPONED);
    regnode *lastbr = br;
    while (st->parse_pos < end && *st->parse_pos == '|') {
        if (!SIZE_ONLY(st) && st->long_form_units)
            S_regtail(st, lastbr + 2, S_reganode(st, LONGJMP, 0) RE_TRACED_ARG(depth + 1));
        if (SIZE_ONLY(st))
            st->long_form_units += 2;
        S_nextchar(st);
        if (freeze_paren) {
            if (st->next_group > after_freeze)
                after_freeze = st->next_group;
            st->next_group = freeze_paren;
        }
        br = S_regbranch(st, &flags, false, depth + 1);
        if (!br)
            return nullptr;
        S_regtail(st, lastbr, br RE_TRACED_ARG(depth + 1));
        lastbr = br;
        *flagp |= flags & (PF_SPSTART | PF_HASWIDTH | PF_POSTPONED);
    }

    if (have_branch || kind != GROUP_PLAIN) {
        regnode *ender;
        switch (kind) {
        case GROUP_PLAIN:
            ender = S_reg_node(st, TAIL);
            break;
        case GROUP_CAPTURE:
            ender = S_reganode(st, CLOSE, (U32)parno);
            RE_TRACE(RE_DEBUG_OFFSET_USERS,
                     re_node_span(st, ender, st->parse_pos, st->parse_pos + 1, __LINE__));
            if (!SIZE_ONLY(st)) {
                if (st->seen_flags & SEEN_RECURSE)
                    st->group_close_nodes[parno - 1] = ender;
                if (st->accept_group == parno)
                    st->accept_group = 0;
            }
            break;
        case GROUP_AHEAD:
        case GROUP_NOT_AHEAD:
        case GROUP_BEHIND:
        case GROUP_NOT_BEHIND:
            *flagp &= ~PF_HASWIDTH;
            ender = S_reg_node(st, SUCCEED);
            break;
        case GROUP_INDEPENDENT:
            ender = S_reg_node(st, SUCCEED);
            break;
        default:
            ender = S_reg_node(st, END);
            if (!SIZE_ONLY(st))
                st->opend = ender;
            break;
        }
        S_regtail(st, lastbr, ender RE_TRACED_ARG(depth + 1));
        if (have_branch && !SIZE_ONLY(st)) {
            if (depth == 1)
                st->seen_flags |= SEEN_TOP_BRANCHES;
            for (regnode *b = ret; b; b = Zorv_regnext(b)) {
                if (ZV_regkind[b->type] == BRANCH)
                    REGTAIL_STUDY(st, b + 1, ender, depth + 1);
                else if (ZV_regkind[b->type] == BRANCHJ)
                    REGTAIL_STUDY(st, b + 2, ender, depth + 1);
            }
        }
    }
    if (kind == GROUP_AHEAD || kind == GROUP_NOT_AHEAD || kind == GROUP_BEHIND ||
        kind == GROUP_NOT_BEHIND || kind == GROUP_INDEPENDENT) {
        const U8 type = kind == GROUP_INDEPENDENT                       ? SUSPEND
                        : kind == GROUP_AHEAD || kind == GROUP_BEHIND ? IFMATCH
                                                                        : UNLESSM;
        S_reginsert(st, type, ret RE_TRACED_ARG(depth + 1));
        ret->flags = kind == GROUP_BEHIND || kind == GROUP_NOT_BEHIND ? 1 : 0;
        S_regtail(st, ret, S_reg_node(st, TAIL) RE_TRACED_ARG(depth + 1));
    }
    if (paren) {
        st->cur_flags = oregflags;
        if (st->parse_pos >= end || *S_nextchar(st) != ')') {
            st->parse_pos = group_start;
            S_vfail(st, "Unmatched (");
        }
    } else if (st->parse_pos < end) {
        if (*st->parse_pos == ')') {
            st->parse_pos++;
            S_vfail(st, "Unmatched )");
        }
        S_fail(st, "Junk on end of regexp");
    }
    if (freeze_paren) {
        if (st->next_group > after_freeze)
            after_freeze = st->next_group;
        st->next_group = after_freeze;
    }
    return ret;
}

namespace {

// ---- the driver ----

// The units a node takes, so that the program can be walked without its links.
I32 S_node_units(const regnode *p) {
    switch (p->type) {
    case EXACT:
    case EXACTF:
    case EXACTFL:
        return 1 + (p->flags + 3) / 4;
    case ANYOF:
        return (p->flags & CLASSf_LARGE) ? ANYOF_UNITS + 1 : ANYOF_UNITS;
    default:
        return 1 + regarglen[p->type];
    }
}

void S_init_pass(RExC_state *st, U32 flags, char *text, STRLEN len) {
    st->cur_flags = flags;
    st->precomp = st->parse_pos = text;
    st->pattern_end = st->full_end = text + len;
    st->naughtiness = 0;
    st->next_group = 1;
}

void S_sizing_pass(RExC_state *st, U32 flags, char *text, STRLEN len) {
    S_init_pass(st, flags, text, len);
    st->seen_flags = 0;
    st->zero_len_count = len && text[0] == '^' ? -1 : 0;
    st->code_block_count = 0;
    st->saw_backref = false;
    st->unit_count = 0;
    st->accept_group = 0;
    st->long_form_units = 0;
    st->whilem_count = 0;
    st->group_open_nodes = st->group_close_nodes = nullptr;
    st->opend = nullptr;
    st->names_hash = nullptr;
    st->recursion_nodes = nullptr;
    st->recursion_count = 0;
    st->emit_pos = &ZV_regdummy;
}

// The wrapped text: "(?" flags ":" pattern ")", the unset letters after "-".
void S_wrap(RExC_state *st, U32 flags, const char *text, STRLEN len) {
    REGEXP *rx = st->rx_value;
    const U32 std = flags & 0xF;
    const bool has_p = (flags & RXf_PMf_KEEPCOPY) != 0;
    const bool has_runon = (st->seen_flags & SEEN_RUNON_COMMENT) != 0;
    const STRLEN wraplen = len + 8 + (std != 0xF) + has_p + has_runon;
    char *p = Zorv_sv_grow((SV *)rx, wraplen + 1);
    char *const start = p;
    *p++ = '(';
    *p++ = '?';
    if (has_p)
        *p++ = 'p';
    static const char letters[] = "msix";
    for (int i = 0; i < 4; i++)
        if (std & (1u << i))
            *p++ = letters[i];
    if (std != 0xF) {
        *p++ = '-';
        for (int i = 3; i >= 0; i--)
            if (!(std & (1u << i)))
                *p++ = letters[i];
    }
    *p++ = ':';
    const U32 prefix = (U32)(p - start);
    memcpy(p, text, len);
    p += len;
    if (has_runon)
        *p++ = '\n';
    *p++ = ')';
    *p = '\0';
    SvCUR((SV *)rx) = wraplen;
    SvFLAGS(rx) |= SVf_POK | SVp_POK;
    if (st->is_utf8)
        SvFLAGS((SV *)rx) |= SVf_UTF8;
    st->rx->prefix_and_code_count = (prefix << 28) | (st->rx->prefix_and_code_count & 0x0fffffffu);
}

// Without the optimiser only what matching needs is done: look-behind lengths.
void S_measure_lookbehinds(RExC_state *st, I32 *minlenp) {
    regnode *const limit = st->emit_pos;
    for (regnode *p = st->prog->program + 1; p < limit; p += S_node_units(p)) {
        if ((p->type == IFMATCH || p->type == UNLESSM) && p->flags) {
            regnode *body = p + 2;
            I32 delta = 0;
            const I32 len =
                S_study_chunk(st, &body, minlenp, &delta, limit, nullptr, -1, nullptr, nullptr, 0, 1);
            S_set_lookbehind(st, p, len, delta);
        }
    }
    if (st->recursion_nodes) {
        for (regnode *p = st->prog->program + 1; p < limit; p += S_node_units(p))
            if (p->type == GOSUB && NODE_ARG2(p) >= 0 && NODE_ARG2(p) < st->recursion_count)
                st->recursion_nodes[NODE_ARG2(p)] = p;
    }
}

SV *S_new_string() {
    return Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
}

I32 S_string_chars(const RExC_state *st, const SV *sv) {
    if (!st->is_utf8)
        return (I32)SvCUR(sv);
    I32 n = 0;
    for (STRLEN i = 0; i < SvCUR(sv); i++)
        if (((U8)SvPVX(sv)[i] & 0xC0) != 0x80)
            n++;
    return n;
}

// A required substring goes into its entry, prepared for fast search.
void S_store_substr(reg_substr_entry *e, SV *sv, I32 length, I32 offset, const I32 *minlenp,
                    I32 lookbehind, bool tail) {
    SvREFCNT_inc(sv); // the study's strings are mortal
    if (SvUTF8(sv))
        e->utf8_substr = sv;
    else
        e->byte_substr = sv;
    const I32 ml = minlenp ? *minlenp : length;
    const bool marked = (SvFLAGS(sv) & SVf_VALID) && (SvFLAGS(sv) & SVf_TAIL);
    e->end_shift = (I32)((U32)ml - (U32)offset - (U32)length + (U32)marked + (U32)lookbehind);
    Zorv_fbm_compile(sv, tail ? FBM_TAIL_FLAGS : 0);
}

bool S_is_simple_node(U8 type) {
    return type && strchr((const char *)ZV_simple, type) != nullptr;
}

// The first node that decides where a match can start, past the nodes that come
// first without deciding it. Notes an open group, a leading plus and a look-ahead.
regnode *S_first_significant(regnode *first, bool *sawopen, bool *sawplus, bool *sawahead) {
    for (;;) {
        const U8 t = first->type;
        regnode *const next = Zorv_regnext(first);
        RE_TRACE(RE_DEBUG_COMPILE_OPTIMISE,
                 if (t == OPEN || (t == BRANCH && next && next->type != BRANCH) ||
                     (t == IFMATCH && !first->flags) || t == PLUS || t == MINMOD ||
                     (ZV_regkind[t] == CURLY && CURLY_MIN(first) > 0) ||
                     (t == NOTHING && next && ZV_regkind[next->type] != END))
                     re_peep("first:", first, 0));
        if (t == OPEN) {
            *sawopen = true;
            first += 2;
        } else if (t == BRANCH && next && next->type != BRANCH) {
            first += 1;
        } else if (t == IFMATCH && !first->flags) {
            *sawahead = true;
            first += 2;
        } else if (t == PLUS) {
            *sawplus = true;
            first += 1;
        } else if (t == MINMOD) {
            first += 1;
        } else if (ZV_regkind[t] == CURLY && CURLY_MIN(first) > 0) {
            first += 2;
        } else if (t == NOTHING && next && ZV_regkind[next->type] != END) {
            first += 1;
        } else {
            return first;
        }
    }
}

// The optimisation step: minimum length, required substrings, anchoring and the
// start class, from a study of the whole program.
void S_optimise(RExC_state *st, I32 *minlenp) {
    regexp *const r = st->rx;
    reg_program *const prog = st->prog;
    struct reg_substrs *const subs = r->substr_table;
    regnode *const program_end = prog->program + 1 + prog->proglen;
    const RExC_state saved = *st;
    bool restudied = false;
    study_data data;
    memset(&data, 0, sizeof data);

again:
    *minlenp = 0;
    r->minlen = 0;
    memset(subs, 0, sizeof(*subs));
    r->extflags = st->cur_flags;
    prog->start_class = nullptr;
    if (st->is_utf8)
        SvFLAGS((SV *)st->rx_value) |= SVf_UTF8;
    if (st->naughtiness > 9)
        r->engine_flags |= INTF_NAUGHTY;
    if (ZV_reg_no_optimise) {
        S_measure_lookbehinds(st, minlenp);
        *minlenp = 0;
        return;
    }
    memset(&data, 0, sizeof data);
    data.last_end = -1;
    I32 last_close = 0;
    data.last_closep = &last_close;
    regnode_charclass ch_class;
    bool class_computed = false;
    const bool multiline = (r->extflags & RXf_PMf_MULTILINE) != 0;

    if (!(st->seen_flags & SEEN_TOP_BRANCHES)) {
        bool sawopen = false, sawplus = false, sawahead = false;
        regnode *first = S_first_significant(prog->program + 1, &sawopen, &sawplus, &sawahead);
        for (;;) {
            const U8 t = first->type;
            const U8 kind = ZV_regkind[t];
            if (kind == EXACT) {
                if (t != EXACT) // a literal under /i; plain literals make substrings
                    prog->start_class = ANYOF_NODE(first);
            } else if (kind == TRIE) {
                // A trie that starts the pattern is scanned for with its failure table.
                const reg_trie_data *const trie =
                    (const reg_trie_data *)prog->data->data[NODE_ARG(first)];
                if (trie->minlen > 0) {
                    regnode_charclass *const copy = ZorvNewz(1, regnode_charclass);
                    memcpy(copy, first, (t == TRIE ? 2 : 10) * sizeof(regnode));
                    copy->type = (U8)(t + 2);
                    S_make_trie_failtable(st, first, (regnode *)copy, 0);
                    prog->start_class = copy;
                }
            } else if (S_is_simple_node(t) || kind == BOUND || kind == NBOUND) {
                prog->start_class = ANYOF_NODE(first);
            } else if (kind == BOL) {
                r->extflags |= t == MBOL ? RXf_ANCH_MBOL : t == SBOL ? RXf_ANCH_SBOL : RXf_ANCH_BOL;
                first += 1;
                continue;
            } else if (t == GPOS) {
                r->extflags |= RXf_ANCH_GPOS;
                first += 1;
                continue;
            } else if ((!sawopen || !st->saw_backref) && !sawahead && t == STAR &&
                       ZV_regkind[first[1].type] == REG_ANY &&
                       !(r->extflags &
                         (RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL | RXf_ANCH_GPOS)) &&
                       !(st->seen_flags & SEEN_EVAL)) {
                // A leading .* can only start at a line start (or the start with /s);
                // inside a look-ahead it consumes nothing and anchors nothing.
                r->extflags |= first[1].type == REG_ANY ? RXf_ANCH_MBOL : RXf_ANCH_SBOL;
                r->engine_flags |= INTF_IMPLICIT;
                first += 1;
                continue;
            }
            break;
        }
        RE_TRACE(RE_DEBUG_COMPILE_PARSE,
                 if (!restudied) re_printf("first at %ld\n", (long)(first - prog->program)));
        // x+ can only match at the first of a run of x.
        if (sawplus && (!sawopen || !st->saw_backref) && !(st->seen_flags & SEEN_EVAL))
            r->engine_flags |= INTF_SKIP;

        data.longest_fixed = S_new_string();
        data.longest_float = S_new_string();
        data.last_found = S_new_string();
        data.longest = &data.longest_fixed;
        U32 stclass_flag = 0;
        if (!prog->start_class) {
            S_cl_init(st, &ch_class);
            data.start_class = &ch_class;
            stclass_flag = SCAN_CLASS_AND;
            class_computed = true;
        }
        regnode *scan = prog->program + 1;
        I32 fake = 0;
        *minlenp = S_study_chunk(st, &scan, minlenp, &fake, program_end, &data, -1, nullptr,
                                 nullptr, SCAN_SUBSTR | SCAN_WHILEM_VISITED | stclass_flag, 0);
        if ((data.flags & SCAN_TRIE_RESTUDY) && !restudied)
            goto restudy;

        if (st->next_group == 1 && data.longest == &data.longest_fixed &&
            data.last_start_min == 0 && data.last_end > 0 && st->zero_len_count == 0 &&
            !(st->seen_flags & SEEN_VERBARG) &&
            (!(st->seen_flags & SEEN_GPOS) || (r->extflags & RXf_ANCH_GPOS)))
            r->extflags |= RXf_CHECK_ALL;
        S_scan_commit(st, &data, minlenp, false);

        I32 float_len = S_string_chars(st, data.longest_float);
        const bool float_eol = (data.flags & SD_FLOAT_BEFORE_EOL) &&
                               (!(data.flags & SD_FLOAT_BEFORE_MEOL) || multiline);
        const bool same_as_fixed = SvCUR(data.longest_fixed) &&
                                   data.offset_fixed == data.offset_float_min &&
                                   SvCUR(data.longest_fixed) == SvCUR(data.longest_float);
        if ((float_len || float_eol) && !same_as_fixed) {
            reg_substr_entry *e = &subs->substr_float;
            e->min_offset = (I32)((U32)data.offset_float_min - (U32)data.lookbehind_float);
            e->max_offset = data.offset_float_max;
            if (data.offset_float_max < I32_MAX)
                e->max_offset = (I32)((U32)e->max_offset - (U32)data.lookbehind_float);
            S_store_substr(e, data.longest_float, float_len, data.offset_float_min,
                           data.minlen_float, data.lookbehind_float, float_eol);
        } else {
            float_len = 0;
        }

        I32 fixed_len = S_string_chars(st, data.longest_fixed);
        const bool fixed_eol = (data.flags & SD_FIX_BEFORE_EOL) &&
                               (!(data.flags & SD_FIX_BEFORE_MEOL) || multiline);
        if (fixed_len || fixed_eol) {
            reg_substr_entry *e = &subs->substr_anchored;
            e->min_offset = (I32)((U32)data.offset_fixed - (U32)data.lookbehind_fixed);
            S_store_substr(e, data.longest_fixed, fixed_len, data.offset_fixed,
                           data.minlen_fixed, data.lookbehind_fixed, fixed_eol);
        } else {
            fixed_len = 0;
        }

        if (prog->start_class &&
            (prog->start_class->type == REG_ANY || prog->start_class->type == SANY))
            prog->start_class = nullptr;
        const bool anchored_at_0 =
            (subs->substr_anchored.byte_substr || subs->substr_anchored.utf8_substr) &&
            !subs->substr_anchored.min_offset;
        if (!anchored_at_0 && class_computed && !(ch_class.flags & CLASSf_EOS) &&
            !S_cl_is_anything(&ch_class)) {
            const U32 n = S_add_data(st, 1, "f");
            regnode_charclass *copy = ZorvNew(1, regnode_charclass);
            *copy = ch_class;
            prog->data->data[n] = copy;
            prog->start_class = copy;
            r->engine_flags &= ~INTF_SKIP;
        }

        reg_substr_entry *const check = &subs->substr_check;
        if (fixed_len > float_len) {
            *check = subs->substr_anchored;
            check->max_offset = check->min_offset;
            if (r->extflags & (RXf_ANCH_SBOL | RXf_ANCH_GPOS))
                r->extflags |= RXf_NOSCAN;
        } else {
            *check = subs->substr_float;
        }
        SV *const checksv = check->byte_substr ? check->byte_substr : check->utf8_substr;
        if (checksv && !(r->extflags & RXf_ANCH_GPOS)) {
            r->extflags |= RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML;
            if (SvFLAGS(checksv) & SVf_TAIL)
                r->extflags |= RXf_INTUIT_TAIL;
        }
    } else {
        RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_printf("\nMulti Top Level\n"));
        S_cl_init(st, &ch_class);
        data.start_class = &ch_class;
        regnode *scan = prog->program + 1;
        I32 fake = 0;
        *minlenp =
            S_study_chunk(st, &scan, minlenp, &fake, program_end, &data, -1, nullptr, nullptr,
                          SCAN_CLASS_AND | SCAN_WHILEM_VISITED, 0);
        if ((data.flags & SCAN_TRIE_RESTUDY) && !restudied)
            goto restudy;
        if (!(ch_class.flags & CLASSf_EOS) && !S_cl_is_anything(&ch_class)) {
            const U32 n = S_add_data(st, 1, "f");
            regnode_charclass *copy = ZorvNew(1, regnode_charclass);
            *copy = ch_class;
            prog->data->data[n] = copy;
            prog->start_class = copy;
            r->engine_flags &= ~INTF_SKIP;
        }
    }
    return;

restudy:
    // A trie at the top changed the program: study it again from the same state.
    RE_TRACE(RE_DEBUG_COMPILE_OPTIMISE, re_printf("Restudying\n"));
    restudied = true;
    {
        const U32 top = st->seen_flags & SEEN_TOP_BRANCHES;
        *st = saved;
        st->seen_flags = (st->seen_flags & ~SEEN_TOP_BRANCHES) | top;
    }
    goto again; // the first attempt's strings are mortal
}

// Marks a pattern that is one literal, found by its first occurrence alone: no
// anchor, group, class or second substring, nothing that must see the subject
// copied. The match run may then look for the literal itself.
void S_mark_literal(RExC_state *st, regexp *r) {
    constexpr U32 bad = RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL | RXf_ANCH_GPOS |
                        RXf_GPOS_SEEN | RXf_CANY_SEEN | RXf_EVAL_SEEN | RXf_PMf_KEEPCOPY |
                        RXf_LOOKBEHIND_SEEN | RXf_INTUIT_TAIL;
    const reg_substrs *const t = r->substr_table;
    if (st->is_utf8 || !(r->extflags & RXf_CHECK_ALL) || (r->extflags & bad) ||
        !(r->extflags & RXf_USE_INTUIT_NOML) || st->next_group != 1 || !t ||
        ((reg_program *)r->engine_private)->start_class)
        return;
    SV *const lit = t->substr_anchored.byte_substr;
    if (!lit || t->substr_check.byte_substr != lit || t->substr_anchored.min_offset ||
        t->substr_check.min_offset || t->substr_check.max_offset || t->substr_float.byte_substr ||
        t->substr_float.utf8_substr || (SvFLAGS(lit) & SVf_TAIL) || r->minlen <= 0 ||
        r->minlen_ret != r->minlen || SvCUR(lit) != (STRLEN)r->minlen)
        return;
    r->engine_flags |= INTF_LITERAL;
}

} // namespace

} // namespace ZORV_RE_NS

using namespace ZORV_RE_NS;

extern "C" {

REGEXP *Zorv_re_compile(SV *pattern, U32 flags) {
    STRLEN len = 0;
    char *text;
    if (SvPOK(pattern)) {
        text = SvPVX(pattern);
        len = SvCUR(pattern);
    } else {
        text = Zorv_sv_2pv_flags(pattern, &len, SVopt_GET_MAGIC);
    }

    RExC_state state;
    memset(&state, 0, sizeof(state));
    RExC_state *st = &state;
    st->is_utf8 = st->was_utf8 = SvUTF8(pattern) != 0;
    RE_TRACE_BEGIN();
    RE_TRACE(RE_DEBUG_COMPILE_ANY,
             re_printf("%sCompiling REx%s %s\n", ZV_colors[4], ZV_colors[5],
                       Zorv_pv_pretty(&ZV_debug_pad[0], text, len, 60, ZV_colors[0],
                                      ZV_colors[1],
                                      ESCAPE_RE | PRETTY_QUOTE | PRETTY_ELLIPSES |
                                          (st->is_utf8 ? ESCAPE_UNI : 0))));

    S_sizing_pass(st, flags, text, len);
    RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_printf("Starting first pass (sizing)\n"); re_parse_reset());
    U32 pflags = 0;
    if (!S_reg(st, 0, &pflags, 1))
        return nullptr;
    if (st->is_utf8 && !st->was_utf8) {
        // An escape needed characters above 255: the text becomes UTF-8.
        RE_TRACE(RE_DEBUG_COMPILE_PARSE,
                 re_printf("UTF8 mismatch! Converting to utf8 for resizing and compile\n"));
        STRLEN ulen = len;
        text = (char *)Zorv_bytes_to_utf8((const U8 *)text, &ulen);
        Zorv_save_freepv(text);
        len = ulen;
        st->was_utf8 = true;
        S_sizing_pass(st, flags, text, len);
        RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_parse_reset());
        if (!S_reg(st, 0, &pflags, 1))
            return nullptr;
    }
    if (st->unit_count >= 65536 && st->long_form_units > 0)
        st->unit_count += st->long_form_units;
    else
        st->long_form_units = 0;
    if (st->whilem_count > 15)
        st->whilem_count = 15;

    REGEXP *rx = (REGEXP *)Zorv_newSV_type(SVt_REGEXP);
    regexp *r = ReANY(rx);
    reg_program *prog = (reg_program *)Zorv_safesyscalloc(
        1, sizeof(reg_program) + ZorvMulSize_((size_t)st->unit_count, sizeof(regnode)) +
               RE_OFFSETS_BYTES(st->unit_count));
    RE_TRACE(RE_DEBUG_EXTRA_OFFSETS,
             re_printf("%s %lu bytes for offset annotations.\n", "Got",
                       (unsigned long)RE_OFFSETS_BYTES(st->unit_count)));
    st->rx_value = rx;
    st->rx = r;
    st->prog = prog;
    r->extflags = flags;
    r->engine_private = prog;
    r->engine_table = RE_ENGINE_TABLE;
    S_wrap(st, flags, text, len);
    r->engine_flags = 0;
    r->group_count = (U32)(st->next_group - 1);
    if (st->seen_flags & SEEN_RECURSE) {
        st->group_open_nodes = ZorvNewz(st->next_group, regnode *);
        Zorv_save_freepv((char *)st->group_open_nodes);
        st->group_close_nodes = ZorvNewz(st->next_group, regnode *);
        Zorv_save_freepv((char *)st->group_close_nodes);
    }

    RE_TRACE(RE_DEBUG_COMPILE_PARSE,
             re_printf("Required size %ld nodes\nStarting second pass (creation)\n",
                       (long)st->unit_count);
             re_parse_reset());
    RE_TRACE(~0u, re_compiling = rx);
    // The emission pass: the counters of the sizing pass stay as they are.
    S_init_pass(st, flags, text, len);
    st->emit_start = prog->program;
    st->emit_pos = prog->program;
    st->emit_limit = prog->program + 1 + st->unit_count;
    prog->proglen = (U32)st->unit_count;
    RE_TRACE(~0u, re_offsets(prog)[0] = prog->proglen);
    r->prefix_and_code_count =
        (r->prefix_and_code_count & 0xf0000000u) | ((U32)st->code_block_count & 0x0fffffffu);
    prog->program[0].flags = PROGRAM_MAGIC;
    prog->program[0].type = 0;
    prog->program[0].next_off = 0;
    st->emit_pos++;
    const I32 recursions = st->recursion_count;
    st->recursion_count = 0;
    if (!S_reg(st, 0, &pflags, 1)) {
        Zorv_pregfree(rx);
        return nullptr;
    }

    r->substr_table = (struct reg_substrs *)Zorv_safesyscalloc(1, sizeof(struct reg_substrs));
    if (recursions) {
        st->recursion_nodes = ZorvNewz(recursions, regnode *);
        Zorv_save_freepv((char *)st->recursion_nodes);
    }
    I32 minlen = 0;
    S_optimise(st, &minlen);
    RE_TRACE(RE_DEBUG_COMPILE_OPTIMISE,
             re_printf("minlen: %ld r->minlen:%ld\n", (long)minlen, (long)r->minlen));

    r->minlen_ret = minlen;
    if (r->minlen < minlen)
        r->minlen = minlen;
    if (st->seen_flags & SEEN_GPOS)
        r->extflags |= RXf_GPOS_SEEN;
    if (st->seen_flags & SEEN_LOOKBEHIND)
        r->extflags |= RXf_LOOKBEHIND_SEEN;
    if (st->seen_flags & SEEN_EVAL)
        r->extflags |= RXf_EVAL_SEEN;
    if (st->seen_flags & SEEN_CANY)
        r->extflags |= RXf_CANY_SEEN;
    if (st->seen_flags & SEEN_VERBARG)
        r->engine_flags |= INTF_VERBARG_SEEN;
    if (st->seen_flags & SEEN_CUTGROUP)
        r->engine_flags |= INTF_CUTGROUP_SEEN;
    r->names_hash = (HV *)SvREFCNT_inc((SV *)st->names_hash);

    regnode *const first = prog->program + 1;
    regnode *const second = prog->program + 2;
    if ((flags & RXf_SPLIT) && len == 1 && text[0] == ' ') {
        r->extflags |= RXf_SKIPWHITE | RXf_WHITE;
    } else if (first->type == NOTHING && second->type == END) {
        r->extflags |= RXf_NULL;
    } else if (first->type == BOL && second->type == END) {
        r->extflags |= RXf_START_ONLY;
    } else if (first->type == PLUS && second->type == SPACE) {
        regnode *after = Zorv_regnext(first);
        if (after && after->type == END)
            r->extflags |= RXf_WHITE;
    }

    for (I32 i = recursions - 1; i >= 0; i--) {
        regnode *node = st->recursion_nodes[i];
        if (node)
            NODE_ARG2(node) = (I32)(st->group_open_nodes[NODE_ARG(node) - 1] - node);
    }
    S_mark_literal(st, r);
    r->offs = ZorvNewz(st->next_group, regexp_paren_pair);
    RE_TRACE(RE_DEBUG_COMPILE_DUMP, re_dump_program(rx));
    RE_TRACE(RE_DEBUG_EXTRA_OFFSETS, re_dump_offsets(rx));
    return rx;
}

#ifndef ZORV_RE_DEBUGGING

// A scope may name another engine (by its table's address) under "regcomp" in %^H.
REGEXP *Zorv_pregcomp(SV *pattern, U32 flags) {
    HV *table = ZV_hintgv ? GvHV(ZV_hintgv) : nullptr;
    if (table) {
        SV **slot =
            (SV **)Zorv_hv_common_key_len(table, "regcomp", 7, HV_ACTION_SLOT, nullptr, 0);
        if (slot && *slot && SvIOK(*slot) && SvIVX(*slot)) {
            const reg_engine *eng = (const reg_engine *)(intptr_t)SvIVX(*slot);
            return eng->comp(pattern, flags);
        }
    }
    return Zorv_re_compile(pattern, flags);
}

void Zorv_reginitcolors(void) {
    const char *env = getenv("ZORV_RE_COLORS");
    char *s = env ? Zorv_savepv(env) : nullptr;
    for (int i = 0; i < 6; i++) {
        if (s && i < 5) {
            ZV_colors[i] = s;
            char *tab = strchr(s, '\t');
            if (tab) {
                *tab = '\0';
                s = tab + 1;
            } else {
                s = nullptr;
            }
        } else if (s) {
            ZV_colors[i] = s;
            s = nullptr;
        } else {
            ZV_colors[i] = (char *)"";
        }
    }
    ZV_colorset = 1;
}

// Whether s starts "{n}", "{n,}" or "{n,m}".
bool Zorv_regcurly(const char *s) {
    if (*s++ != '{')
        return false;
    if (!is_digit(*s))
        return false;
    while (is_digit(*s))
        s++;
    if (*s == ',') {
        s++;
        while (is_digit(*s))
            s++;
    }
    return *s == '}';
}

#endif

} // extern "C"
