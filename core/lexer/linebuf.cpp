// The line buffer: reading more input, the lexer-buffer interface offered to
// syntax extensions, line directives and the white-space skipper.
#include "lexer/lexer_internal.h"

namespace {

[[noreturn]] void S_internal_error(const char *fn) {
    Zorv_croak("Lexing code internal error (%s)", fn);
}

// The positions of the record as offsets, so that they survive a moving buffer.
struct positions {
    STRLEN bufptr, token_start, prev_token_start, buf_end, line_start;
    STRLEN last_unop, last_listop; // meaningful only when the pointer is set
};

positions S_save_positions(const parser *p) {
    const char *buf = SvPVX_const(p->linestr);
    positions pos;
    pos.bufptr = (STRLEN)(p->bufptr - buf);
    pos.token_start = (STRLEN)(p->token_start - buf);
    pos.prev_token_start = (STRLEN)(p->prev_token_start - buf);
    pos.buf_end = (STRLEN)(p->buf_end - buf);
    pos.line_start = (STRLEN)(p->line_start - buf);
    pos.last_unop = p->last_unop_pos ? (STRLEN)(p->last_unop_pos - buf) : 0;
    pos.last_listop = p->last_listop_pos ? (STRLEN)(p->last_listop_pos - buf) : 0;
    return pos;
}

void S_restore_positions(parser *p, const positions &pos) {
    char *buf = SvPVX(p->linestr);
    p->bufptr = buf + pos.bufptr;
    p->token_start = buf + pos.token_start;
    p->prev_token_start = buf + pos.prev_token_start;
    p->buf_end = buf + pos.buf_end;
    p->line_start = buf + pos.line_start;
    if (p->last_unop_pos)
        p->last_unop_pos = buf + pos.last_unop;
    if (p->last_listop_pos)
        p->last_listop_pos = buf + pos.last_listop;
}

// Makes room for growth more bytes at bufptr; returns bufptr in the new buffer.
char *S_open_gap(parser *p, STRLEN growth) {
    Zorv_lex_grow_linestr(SvCUR(p->linestr) + growth + 1);
    char *bufptr = p->bufptr;
    memmove(bufptr + growth, bufptr, (size_t)(p->buf_end + 1 - bufptr));
    SvCUR(p->linestr) += growth;
    p->buf_end += growth;
    return bufptr;
}

inline bool S_is_continuation(U8 c) {
    return (c & 0xC0) == 0x80;
}

// A Latin-1 character written as two UTF-8 bytes.
inline bool S_is_latin1_pair(const U8 *p, const U8 *e) {
    return (*p == 0xC2 || *p == 0xC3) && p + 1 < e && S_is_continuation(p[1]);
}

} // namespace

void S_fatal_utf8_check(const U8 *s, STRLEN len) {
    Zorv_push_scope();
    Zorv_save_sptr(&ZV_warnhook);
    ZV_warnhook = &ZV_sv_placeholder;
    Zorv_utf8n_to_uvuni(s, len, nullptr, 0);
    Zorv_pop_scope();
}

extern "C" {

bool Zorv_lex_bufutf8(void) {
    return (SvUTF8(ZV_parser->linestr) && !(CopHINTS(ZV_curcop) & HINT_BYTES)) ||
           (ZV_hints & HINT_UTF8);
}

char *Zorv_lex_grow_linestr(STRLEN len) {
    parser *p = ZV_parser;
    SV *linestr = p->linestr;
    if (len <= SvLEN(linestr))
        return SvPVX(linestr);
    const positions pos = S_save_positions(p);
    Zorv_sv_grow(linestr, len);
    S_restore_positions(p, pos);
    return SvPVX(linestr);
}

void Zorv_lex_stuff_pvn(const char *pv, STRLEN len, U32 flags) {
    if (flags & ~LEXFLAG_UTF8)
        S_internal_error("lex_stuff_pvn");
    parser *p = ZV_parser;
    const U8 *const src = (const U8 *)pv;
    const U8 *const end = src + len;
    if (Zorv_lex_bufutf8()) {
        if (!(flags & LEXFLAG_UTF8)) {
            STRLEN highhalf = 0;
            for (const U8 *q = src; q != end; q++)
                if (*q >= 0x80)
                    highhalf++;
            if (highhalf) {
                U8 *d = (U8 *)S_open_gap(p, len + highhalf);
                for (const U8 *q = src; q != end; q++) {
                    if (*q >= 0x80) {
                        *d++ = (U8)(0xC0 | (*q >> 6));
                        *d++ = (U8)(0x80 | (*q & 0x3F));
                    } else {
                        *d++ = *q;
                    }
                }
                return;
            }
        }
    } else if (flags & LEXFLAG_UTF8) {
        STRLEN pairs = 0;
        for (const U8 *q = src; q != end; q++) {
            if (*q >= 0xC4)
                Zorv_croak("Lexing code attempted to stuff non-Latin-1 character into "
                           "Latin-1 input");
            if (S_is_latin1_pair(q, end)) {
                q++;
                pairs++;
            } else if (*q >= 0x80) {
                S_fatal_utf8_check(q, (STRLEN)(end - q));
            }
        }
        if (pairs) {
            U8 *d = (U8 *)S_open_gap(p, len - pairs);
            for (const U8 *q = src; q != end; q++) {
                if (S_is_latin1_pair(q, end)) {
                    *d++ = (U8)(((q[0] & 3) << 6) | (q[1] & 0x3F));
                    q++;
                } else {
                    *d++ = *q;
                }
            }
            return;
        }
    }
    char *d = S_open_gap(p, len);
    memcpy(d, pv, len);
}

void Zorv_lex_stuff_sv(SV *sv, U32 flags) {
    if (flags)
        S_internal_error("lex_stuff_sv");
    STRLEN len;
    const char *pv = lex_sv_pv(sv, &len);
    Zorv_lex_stuff_pvn(pv, len, SvUTF8(sv) ? LEXFLAG_UTF8 : 0);
}

void Zorv_lex_unstuff(char *ptr) {
    parser *p = ZV_parser;
    char *buf = p->bufptr;
    if (ptr < buf || ptr > p->buf_end)
        S_internal_error("lex_unstuff");
    const STRLEN n = (STRLEN)(ptr - buf);
    if (!n)
        return;
    memmove(buf, ptr, (size_t)(p->buf_end + 1 - ptr));
    SvCUR(p->linestr) -= n;
    p->buf_end -= n;
}

void Zorv_lex_read_to(char *ptr) {
    parser *p = ZV_parser;
    char *s = p->bufptr;
    if (ptr < s || ptr > p->buf_end)
        S_internal_error("lex_read_to");
    for (; s != ptr; s++) {
        if (*s == '\n') {
            CopLINE(ZV_curcop)++;
            p->line_start = s + 1;
        }
    }
    p->bufptr = ptr;
}

void Zorv_lex_discard_to(char *ptr) {
    parser *p = ZV_parser;
    char *buf = SvPVX(p->linestr);
    if (ptr < buf || ptr > p->bufptr)
        S_internal_error("lex_discard_to");
    const STRLEN n = (STRLEN)(ptr - buf);
    if (!n)
        return;
    if (p->token_start < ptr)
        p->token_start = ptr;
    if (p->prev_token_start < ptr)
        p->prev_token_start = ptr;
    if (p->last_unop_pos && p->last_unop_pos < ptr)
        p->last_unop_pos = nullptr;
    if (p->last_listop_pos && p->last_listop_pos < ptr)
        p->last_listop_pos = nullptr;
    // line_start may lie in the dropped text; it then points at the new start.
    if (p->line_start < ptr)
        p->line_start = ptr;
    memmove(buf, ptr, (size_t)(p->buf_end + 1 - ptr));
    SvCUR(p->linestr) -= n;
    p->buf_end -= n;
    p->bufptr -= n;
    p->token_start -= n;
    p->prev_token_start -= n;
    p->line_start -= n;
    if (p->last_unop_pos)
        p->last_unop_pos -= n;
    if (p->last_listop_pos)
        p->last_listop_pos -= n;
}

bool Zorv_lex_next_chunk(U32 flags) {
    if (flags & ~(LEXFLAG_KEEP_PREVIOUS | LEXFLAG_FAKE_EOF))
        S_internal_error("lex_next_chunk");
    parser *p = ZV_parser;
    SV *linestr = p->linestr;
    positions pos{};
    bool emptied = false;
    if (!(flags & LEXFLAG_KEEP_PREVIOUS) && p->bufptr == p->buf_end) {
        if (p->last_unop_pos != p->buf_end)
            p->last_unop_pos = nullptr;
        if (p->last_listop_pos != p->buf_end)
            p->last_listop_pos = nullptr;
        SvPVX(linestr)[0] = '\0';
        SvCUR(linestr) = 0;
        emptied = true;
    } else {
        pos = S_save_positions(p);
    }
    const STRLEN old_bufend_pos = emptied ? 0 : pos.buf_end;

    bool got_some = false;
    bool at_eof = (flags & LEXFLAG_FAKE_EOF) != 0;
    if (!at_eof && p->source) {
        if (S_filter_gets(linestr, old_bufend_pos)) {
            got_some = true;
            if ((ZV_zorvdb & 0x402) && ZV_curstash != ZV_debstash)
                S_update_debugger_info(nullptr, SvPVX(linestr) + old_bufend_pos,
                                       SvCUR(linestr) - old_bufend_pos);
        } else {
            if (!SvPOK(linestr))
                Zorv_sv_setpvn(linestr, "", 0);
            at_eof = true;
        }
    }
    if (at_eof) {
        if (p->source == Zorv_ZorvIO_stdin())
            Zorv_ZorvIO_clearerr(p->source);
        else if (p->source)
            Zorv_ZorvIO_close(p->source);
        p->source = nullptr;
        ZV_doextract = false;
        if (ZV_in_eval) {
            Zorv_sv_catpvn_flags(linestr, ";", 1, 0);
        } else if (ZV_minus_p) {
            static const char tail[] = ";}continue{print or die qq(-p destination: $!\\n);}";
            Zorv_sv_catpvn_flags(linestr, tail, sizeof tail - 1, 0);
            ZV_minus_p = false;
            ZV_minus_n = false;
        } else if (ZV_minus_n) {
            Zorv_sv_catpvn_flags(linestr, ";}", 2, 0);
            ZV_minus_n = false;
        } else {
            Zorv_sv_catpvn_flags(linestr, ";", 1, 0);
        }
        got_some = true;
    }

    char *buf = SvPVX(linestr);
    if (emptied) {
        p->bufptr = p->token_start = p->prev_token_start = p->line_start = buf;
        if (p->last_unop_pos)
            p->last_unop_pos = buf;
        if (p->last_listop_pos)
            p->last_listop_pos = buf;
    } else {
        S_restore_positions(p, pos);
    }
    p->buf_end = buf + SvCUR(linestr);
    return got_some;
}

I32 Zorv_lex_peek_unichar(U32 flags) {
    if (flags & ~LEXFLAG_KEEP_PREVIOUS)
        S_internal_error("lex_peek_unichar");
    parser *p = ZV_parser;
    if (p->bufptr == p->buf_end && !Zorv_lex_next_chunk(flags))
        return -1;
    const U8 *s = (const U8 *)p->bufptr;
    if (!Zorv_lex_bufutf8())
        return *s;
    if (*s < 0x80)
        return *s;
    if (*s & 0x40) {
        const STRLEN want = ZV_utf8skip[*s];
        while ((STRLEN)(p->buf_end - p->bufptr) < want) {
            if (!Zorv_lex_next_chunk(flags | LEXFLAG_KEEP_PREVIOUS))
                break;
        }
        s = (const U8 *)p->bufptr;
    }
    const STRLEN avail = (STRLEN)(p->buf_end - p->bufptr);
    STRLEN retlen;
    UV c = Zorv_utf8n_to_uvuni(s, avail, &retlen, UTF8_QUIET_CHECK);
    if (retlen == (STRLEN)-1) {
        S_fatal_utf8_check(s, avail);
        c = *s; // the malformation warning is off: the byte stands for itself
    }
    return (I32)c;
}

I32 Zorv_lex_read_unichar(U32 flags) {
    if (flags & ~LEXFLAG_KEEP_PREVIOUS)
        S_internal_error("lex_read_unichar");
    const I32 c = Zorv_lex_peek_unichar(flags);
    if (c == -1)
        return c;
    parser *p = ZV_parser;
    if (c == '\n')
        CopLINE(ZV_curcop)++;
    STRLEN n = 1;
    if (Zorv_lex_bufutf8()) {
        n = ZV_utf8skip[(U8)*p->bufptr];
        const STRLEN avail = (STRLEN)(p->buf_end - p->bufptr);
        if (n > avail)
            n = avail;
    }
    p->bufptr += n;
    return c;
}

void Zorv_lex_read_space(U32 flags) {
    if (flags & ~(LEXFLAG_KEEP_PREVIOUS | LEXFLAG_NO_MORE_INPUT))
        S_internal_error("lex_read_space");
    parser *p = ZV_parser;
    bool need_incline = false;
    char *s = p->bufptr;
    for (;;) {
        const char c = *s;
        if (c == '#') {
            do
                s++;
            while (!(*s == '\n' || (*s == '\0' && s == p->buf_end)));
        } else if (c == '\n') {
            s++;
            p->line_start = s;
            if (s == p->buf_end)
                need_incline = true;
            else
                S_incline(s);
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            s++;
        } else if (c == '\0' && s == p->buf_end) {
            if (flags & LEXFLAG_NO_MORE_INPUT)
                break;
            p->bufptr = s;
            CopLINE(ZV_curcop)++;
            const bool got_more = Zorv_lex_next_chunk(flags & ~LEXFLAG_NO_MORE_INPUT);
            CopLINE(ZV_curcop)--;
            s = p->bufptr;
            if (!got_more)
                break;
            if (need_incline && p->source) {
                S_incline(s);
                need_incline = false;
            }
        } else {
            break;
        }
    }
    p->bufptr = s;
}

} // extern "C"

char *S_skipspace(char *s) {
    parser *p = ZV_parser;
    if (p->format_brackets && p->bracket_depth <= p->format_brackets) {
        while (s < p->buf_end && lex_isblank(*s))
            s++;
        return s;
    }
    const STRLEN bufptr_pos = (STRLEN)(p->bufptr - SvPVX(p->linestr));
    p->bufptr = s;
    U32 flags = LEXFLAG_KEEP_PREVIOUS;
    if (p->sublex_info.sub_in_what || p->lexer_state == LEXST_FORMAT)
        flags |= LEXFLAG_NO_MORE_INPUT;
    Zorv_lex_read_space(flags);
    s = p->bufptr;
    p->bufptr = SvPVX(p->linestr) + bufptr_pos;
    if (p->bufptr < p->line_start)
        p->bufptr = p->line_start;
    return s;
}

namespace {

// The file name held by the statement's file glob, or NULL.
const char *S_cop_file(const COP *cop) {
    GV *gv = CopFILEGV(cop);
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv) || !GvSV_(gv) || !SvPOK(GvSV_(gv)))
        return nullptr;
    return SvPVX_const(GvSV_(gv));
}

// An eval's source lines stay reachable for the debugger under the new name.
void S_alias_eval_lines(const char *cf, const char *name, STRLEN len) {
    constexpr int fetch_slot = 32;
    constexpr int create_slot = 48;
    const STRLEN cflen = strlen(cf);
    char *key = (char *)Zorv_safesysmalloc(cflen + 3);
    key[0] = '_';
    key[1] = '<';
    memcpy(key + 2, cf, cflen + 1);
    Zorv_save_freepv(key);
    SV **gvp =
        (SV **)Zorv_hv_common_key_len(ZV_defstash, key, (I32)(cflen + 2), fetch_slot, nullptr, 0);
    if (!gvp || !*gvp)
        return;
    GV *gv = (GV *)*gvp;
    char *key2 = (char *)Zorv_safesysmalloc(len + 3);
    key2[0] = '_';
    key2[1] = '<';
    memcpy(key2 + 2, name, len);
    key2[len + 2] = '\0';
    Zorv_save_freepv(key2);
    SV **gvp2 =
        (SV **)Zorv_hv_common_key_len(ZV_defstash, key2, (I32)(len + 2), create_slot, nullptr, 0);
    GV *gv2 = gvp2 ? (GV *)*gvp2 : nullptr;
    if (!gv2 || SvTYPE(gv2) == SVt_PVGV || !isGV_with_GP(gv) || !GvGP(gv))
        return;
    Zorv_gv_init(gv2, ZV_defstash, key2, len + 2, 0);
    GvSV_(gv2) = Zorv_newSVpvn(name, len);
    GvHV(gv2) = (HV *)SvREFCNT_inc((SV *)GvHV(gv));
    GvAV(gv2) = (AV *)SvREFCNT_inc((SV *)GvAV(gv));
}

} // namespace

void S_incline(const char *s) {
    CopLINE(ZV_curcop)++;
    if (*s++ != '#')
        return;
    while (lex_isblank(*s))
        s++;
    if (strncmp(s, "line", 4) != 0)
        return;
    s += 4;
    if (!lex_isblank(*s))
        return;
    while (lex_isblank(*s))
        s++;
    if (!lex_isdigit(*s))
        return;
    U64 number = 0;
    while (lex_isdigit(*s)) {
        if (number <= U32_MAX)
            number = number * 10 + (U64)(*s - '0');
        s++;
    }
    if (!lex_isblank(*s) && *s != '\r' && *s != '\n' && *s != '\0')
        return;
    while (lex_isblank(*s))
        s++;
    const char *name = s;
    const char *t;
    const char *e;
    const char *close = nullptr;
    if (*s == '"') {
        for (const char *q = s + 1; *q && *q != '\n'; q++) {
            if (*q == '"') {
                close = q;
                break;
            }
        }
    }
    if (close) {
        name = s + 1;
        t = close;
        e = close + 1;
    } else {
        t = s;
        while (*t && !lex_isspace(*t))
            t++;
        e = t;
    }
    while (lex_isblank(*e) || *e == '\r' || *e == '\f')
        e++;
    if (*e != '\n' && *e != '\0')
        return;
    if (t > name) {
        const STRLEN len = (STRLEN)(t - name);
        const char *cf = S_cop_file(ZV_curcop);
        if (cf && strlen(cf) > 7 && strncmp(cf, "(eval ", 6) == 0)
            S_alias_eval_lines(cf, name, len);
        GV *gv = (GV *)SvREFCNT_inc((SV *)Zorv_gv_fetchfile_flags(name, len, 0));
        SvREFCNT_dec((SV *)CopFILEGV(ZV_curcop));
        CopFILEGV(ZV_curcop) = gv;
    }
    if (number > U32_MAX)
        number = U32_MAX;
    CopLINE(ZV_curcop) = (U32)number - 1;
}

void S_update_debugger_info(SV *orig_sv, const char *buf, STRLEN len) {
    GV *gv = CopFILEGV(ZV_curcop);
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv) || !GvAV(gv))
        return;
    SV *sv = Zorv_newSV_type(SVt_PVMG);
    if (orig_sv)
        Zorv_sv_setsv_flags(sv, orig_sv, SVopt_STANDARD_ASSIGN);
    else
        Zorv_sv_setpvn(sv, buf, len);
    SvIVX(sv) = 0;
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    Zorv_av_store(GvAV(gv), (I32)CopLINE(ZV_curcop), sv);
}
