// Source filters, the line reader on top of them, the text of -e switches, and
// byte-order marks and UTF-16 program text.
#include "lexer/lexer_internal.h"

namespace {

// The function of a filter data value, or NULL for anything else (a removed
// filter holds the undefined value).
filter_t S_filter_func(SV *datasv) {
    // The flag says that the directory slot holds a function pointer; without it the slot must not
    // be called.
    if (!datasv || SvTYPE(datasv) != SVt_PVIO || !(IoFLAGS(datasv) & IOf_DIR_UNOWNED))
        return nullptr;
    return reinterpret_cast<filter_t>(IoDIRP(datasv));
}

// The raw bytes of a UTF-16 filter: kept in TOP_GV, owned through '~' magic on
// the data value, since freeing an I/O value leaves that slot alone.
SV *S_utf16_raw(SV *filter) {
    return (SV *)IoTOP_GV(filter);
}

} // namespace

extern "C" {

// The newest filter sits at index 0 and is asked first; a filter reads its own input from idx + 1.
// The array takes over the reference to datasv, and the returned pointer is not counted for the
// caller.
SV *Zorv_filter_add(filter_t funcp, SV *datasv) {
    if (!funcp || !ZV_parser)
        return nullptr;
    parser *p = ZV_parser;
    if (!p->filters)
        p->filters = (AV *)Zorv_newSV_type(SVt_PVAV);
    const bool own = !datasv;
    if (!datasv)
        datasv = Zorv_newSV(0);
    if (SvTYPE(datasv) < SVt_PVIO)
        Zorv_sv_upgrade(datasv, SVt_PVIO);
    if (own && SvOBJECT(datasv)) {
        // No program sees a filter's own record: left an object of IO::File,
        // its release would build that class's method table at start-up.
        SvREFCNT_dec((SV *)SvSTASH(datasv));
        SvSTASH(datasv) = nullptr;
        SvFLAGS(datasv) &= ~SVs_OBJECT;
    }
    IoDIRP(datasv) = reinterpret_cast<void *>(funcp);
    IoFLAGS(datasv) |= IOf_DIR_UNOWNED;
    // Every filter already present moves up by one, so a filter has to use the idx passed to it
    // and not remember one.
    Zorv_av_unshift(p->filters, 1);
    Zorv_av_store(p->filters, 0, datasv);
    return datasv;
}

// Looks at the highest index only, which is the earliest added filter still present. Naming any
// other function dies; an empty list is ignored.
void Zorv_filter_del(filter_t funcp) {
    parser *p = ZV_parser;
    if (!p || !p->filters || AvFILLp(p->filters) < 0)
        return;
    SV *datasv = AvARRAY(p->filters)[AvFILLp(p->filters)];
    if (S_filter_func(datasv) == funcp) {
        // Cleared before the reference is dropped, so that a value still held elsewhere no longer
        // passes for a filter.
        IoFLAGS(datasv) &= ~IOf_DIR_UNOWNED;
        IoDIRP(datasv) = nullptr;
        SvREFCNT_dec(Zorv_av_pop(p->filters));
        return;
    }
    Zorv_die("filter_del can only delete in reverse order (currently)");
}

// Calls the first live filter at idx or above, or reads the source when there is none. A maxlen of
// 0 asks for a line, other values for a block, and a negative one means I32_MAX. The result is
// positive for text, 0 at the end and negative on error.
I32 Zorv_filter_read(I32 idx, SV *buf_sv, I32 maxlen) {
    parser *p = ZV_parser;
    if (!p || !p->filters)
        return -1;
    if (maxlen < 0)
        maxlen = I32_MAX;
    AV *filters = p->filters;
    if (idx < 0)
        idx = 0;
    while (idx <= AvFILLp(filters) && !S_filter_func(AvARRAY(filters)[idx]))
        idx++;
    if (idx <= AvFILLp(filters))
        return S_filter_func(AvARRAY(filters)[idx])(idx, buf_sv, maxlen);

    if (!p->source)
        return -1;
    if (!SvPOKp(buf_sv))
        Zorv_sv_setpvn(buf_sv, "", 0);
    if (maxlen) {
        const STRLEN old_len = SvCUR(buf_sv);
        Zorv_sv_grow(buf_sv, old_len + (STRLEN)maxlen + 1);
        const SSize_t len = Zorv_ZorvIO_read(p->source, SvPVX(buf_sv) + old_len, (Size_t)maxlen);
        if (len <= 0)
            return Zorv_ZorvIO_error(p->source) ? -1 : 0;
        SvCUR(buf_sv) = old_len + (STRLEN)len;
        SvPVX(buf_sv)[SvCUR(buf_sv)] = '\0';
    } else if (!Zorv_sv_gets(buf_sv, p->source, (I32)SvCUR(buf_sv))) {
        return Zorv_ZorvIO_error(p->source) ? -1 : 0;
    }
    // The whole length of the buffer, not just the part added: 10 bytes present and 5 read give
    // 15.
    return (I32)SvCUR(buf_sv);
}

// Hands out one line per call whatever maxlen says. "a\nb" gives "a\n", then "b"; the call after
// that removes the filter and returns 0.
I32 read_e_script(I32 idx, SV *buf_sv, I32 maxlen) {
    (void)idx;
    (void)maxlen;
    const char *p = ZV_e_script ? SvPVX_const(ZV_e_script) : nullptr;
    const STRLEN left = p ? SvCUR(ZV_e_script) : 0;
    const char *nl = left ? (const char *)memchr(p, '\n', left) : nullptr;
    const STRLEN n = nl ? (STRLEN)(nl + 1 - p) : left;
    if (!n) {
        Zorv_filter_del(read_e_script);
        return 0;
    }
    Zorv_sv_catpvn_flags(buf_sv, p, n, 0);
    Zorv_sv_chop(ZV_e_script, p + n);
    return 1;
}

} // extern "C"

char *S_filter_gets(SV *sv, STRLEN append) {
    parser *p = ZV_parser;
    if (!p->filters)
        return Zorv_sv_gets(sv, p->source, (I32)append);
    // Filters add to what is there, so a fresh line needs the old text cut first. A nonzero append
    // keeps all of sv, whatever its value.
    if (!append)
        SvCUR(sv) = 0;
    return Zorv_filter_read(0, sv, 0) > 0 ? SvPVX(sv) : nullptr;
}

// Without a mark, UTF-16 is recognised by its zero bytes: 00 23 00 21 is "#!" with the high byte
// first, and 23 00 21 00 is the same text reversed.
char *S_skip_bom(char *start) {
    parser *p = ZV_parser;
    U8 *s = (U8 *)start;
    const STRLEN slen = SvCUR(p->linestr);
    switch (s[0]) {
    case 0xFF:
        if (s[1] == 0xFE) {
            // The UTF-32LE mark starts with the same FF FE, so it has to be ruled out before
            // UTF-16 is assumed.
            if (slen >= 4 && s[2] == 0 && s[3] == 0)
                Zorv_croak("Unsupported script encoding UTF-32LE");
            s += 2;
            if ((char *)s < p->buf_end)
                return S_add_utf16_textfilter((char *)s, true);
        }
        break;
    case 0xFE:
        if (s[1] == 0xFF) {
            s += 2;
            if ((char *)s < p->buf_end)
                return S_add_utf16_textfilter((char *)s, false);
        }
        break;
    case 0xEF:
        if (slen > 2 && s[1] == 0xBB && s[2] == 0xBF)
            s += 3;
        break;
    case 0:
        if (slen > 3) {
            if (s[1] == 0) {
                if (s[2] == 0xFE && s[3] == 0xFF)
                    Zorv_croak("Unsupported script encoding UTF-32BE");
            } else if (s[2] == 0 && s[3] != 0) {
                return S_add_utf16_textfilter((char *)s, false);
            }
        }
        [[fallthrough]];
    default:
        if (slen > 3 && s[1] == 0 && s[2] != 0 && s[3] == 0)
            return S_add_utf16_textfilter((char *)s, true);
    }
    return (char *)s;
}

// Moves the rest of the buffer into a new filter as raw bytes and refills linestr with the first
// converted line. The filter's own string holds converted text not yet delivered, IoLINES the byte
// order, and IoPAGE the state: 1 while there may be more, 0 at the end, negative after an error.
char *S_add_utf16_textfilter(char *s, bool reversed) {
    parser *p = ZV_parser;
    SV *filter = Zorv_filter_add(S_utf16_textfilter, nullptr);
    SV *raw = Zorv_newSVpvn(s, (STRLEN)(p->buf_end - s));
    Zorv_sv_magicext(filter, raw, ZORV_MAGIC_ext, nullptr, nullptr, 0);
    // From here the magic's reference keeps raw alive for the pointer stored next.
    SvREFCNT_dec(raw);
    IoTOP_GV(filter) = (GV *)raw;
    Zorv_sv_setpvn(filter, "", 0);
    IoLINES(filter) = reversed;
    IoPAGE(filter) = 1;

    SV *linestr = p->linestr;
    SvCUR(linestr) = 0;
    Zorv_filter_read(0, linestr, 0);
    SvFLAGS(linestr) |= SVf_UTF8;
    // The old text is gone: every position starts again at the converted line.
    char *buf = SvPVX(linestr);
    p->bufptr = p->token_start = p->prev_token_start = p->line_start = buf;
    p->last_unop_pos = p->last_listop_pos = nullptr;
    p->buf_end = buf + SvCUR(linestr);
    return buf;
}

// Delivers a line from the converted text, and reads and converts more from idx + 1 until that
// text holds a newline or the input ends.
I32 S_utf16_textfilter(I32 idx, SV *sv, I32 maxlen) {
    SV *filter = AvARRAY(ZV_parser->filters)[idx];
    SV *raw = S_utf16_raw(filter);
    const bool reverse = IoLINES(filter) != 0;
    IV status = IoPAGE(filter);
    if (maxlen)
        Zorv_croak("panic: utf16_textfilter called in block mode (for %d characters)", (int)maxlen);
    if (status < 0)
        Zorv_croak("panic: utf16_textfilter called after error (status=%ld)", (long)status);
    for (;;) {
        const char *text = SvPVX_const(filter);
        const char *nl = (const char *)memchr(text, '\n', SvCUR(filter));
        if (nl) {
            nl++;
        } else if (status == 0) {
            // Remembers the end, so later calls do not read below again. Leftover text goes out as
            // a last line without a newline, and an empty rest returns 0.
            IoPAGE(filter) = 0;
            nl = text + SvCUR(filter);
        }
        if (nl) {
            const STRLEN got = (STRLEN)(nl - text);
            Zorv_sv_catpvn_flags(sv, text, got, 0);
            Zorv_sv_chop(filter, nl);
            return got ? 1 : 0;
        }

        // A high surrogate waits for its partner, which may come with the next read.
        for (;;) {
            if (status <= 0)
                break;
            const STRLEN have = SvCUR(raw);
            if (have >= 2) {
                // Picks the high byte of the last whole unit: with 6 or 7 bytes held that is index
                // 4, or 5 when reversed. D8 to DB means a high surrogate, so reading goes on.
                const U8 high = (U8)SvPVX_const(raw)[(have & ~(STRLEN)1) - (reverse ? 1 : 2)];
                if (high < 0xD8 || high > 0xDB)
                    break;
            }
            // An odd byte held over asks for 161 instead of 160, so that a full read ends on a
            // whole unit.
            status = Zorv_filter_read(idx + 1, raw, 160 + (I32)(have % 2));
            if (status < 0) {
                IoPAGE(filter) = status;
                return (I32)status;
            }
        }

        const STRLEN units = SvCUR(raw) / 2;
        const STRLEN have = SvCUR(filter);
        // One unit becomes at most three bytes of UTF-8, and a surrogate pair needs four for its
        // two units, so units * 3 plus the closing NUL is enough.
        char *d = Zorv_sv_grow(filter, have + units * 3 + 1);
        I32 newlen = 0;
        U8 *from = (U8 *)SvPVX(raw);
        if (reverse)
            Zorv_utf16_to_utf8_reversed(from, (U8 *)d + have, (I32)(units * 2), &newlen);
        else
            Zorv_utf16_to_utf8(from, (U8 *)d + have, (I32)(units * 2), &newlen);
        SvCUR(filter) = have + (STRLEN)newlen;
        SvPVX(filter)[SvCUR(filter)] = '\0';
        // Half a unit cannot be converted yet; it moves to the front, where the next read appends
        // its other half.
        if (SvCUR(raw) & 1) {
            SvPVX(raw)[0] = SvPVX(raw)[SvCUR(raw) - 1];
            SvCUR(raw) = 1;
        } else {
            SvCUR(raw) = 0;
        }
    }
}
