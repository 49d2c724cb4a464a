// Reading one record of $/ from a handle into a value: straight out of the
// handle's buffer when it allows that, else in chunks.
#include <sys/stat.h>

#include "value/gets_internal.h"
#include "value/sv_inline.h"

namespace {

constexpr int S_EOF = -1;
constexpr STRLEN SCRATCH_SIZE = 8192;

// How $/ cuts the input.
struct Separator {
    const char *ptr; // NULL: the whole rest of the file
    STRLEN len;
    char last; // the trigger byte of the copy loops
    bool para;
};

inline bool S_gets_done(const SV *sv, I32 append) {
    return (SSize_t)SvCUR(sv) != (SSize_t)append;
}

inline char *S_result(SV *sv, I32 append) {
    return S_gets_done(sv, append) ? SvPVX(sv) : nullptr;
}

// The integer of $/'s referent, read as the record-length test needs it.
inline IV S_referent_iv(SV *rv) {
    SV *t = SvRV(rv);
    return SvIOK(t) ? SvIVX(t) : Zorv_sv_2iv_flags(t, SVopt_GET_MAGIC);
}

inline UV S_referent_uv(SV *rv) {
    SV *t = SvRV(rv);
    return SvIOK(t) ? SvUVX(t) : Zorv_sv_2uv_flags(t, SVopt_GET_MAGIC);
}

// The separator string in the handle's UTF-8 state.
Separator S_string_separator(ZorvIO *fp) {
    Separator sep{};
    STRLEN len;
    if (ZorvIO_isutf8(fp) == 1) {
        sep.ptr = Zorv_sv_2pvutf8(ZV_rs, &len);
    } else {
        if (SvUTF8(ZV_rs) && !Zorv_sv_utf8_downgrade(ZV_rs, true))
            Zorv_croak("Wide character in $/");
        sep.ptr = SvPOK(ZV_rs)
                      ? SvPVX_const(ZV_rs)
                      : Zorv_sv_2pv_flags(ZV_rs, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
        if (SvPOK(ZV_rs))
            len = SvCUR(ZV_rs);
    }
    sep.len = len;
    return sep;
}

// Whole-file reads of a regular file are sized from what is left of it.
void S_presize_for_file(SV *sv, ZorvIO *fp, I32 append) {
    struct stat st;
    if (fstat(Zorv_ZorvIO_fileno(fp), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const Off_t offset = Zorv_ZorvIO_tell(fp);
    if (offset != (Off_t)-1 && (Off_t)st.st_size + append > offset)
        Zorv_sv_grow(sv, (STRLEN)(st.st_size - offset + append + 1));
}

// Paragraph mode: newlines before a record are dropped. False at end of file.
bool S_skip_newlines(ZorvIO *fp) {
    for (;;) {
        if (Zorv_ZorvIO_eof(fp))
            return false;
        const int c = ZorvIO_getc(fp);
        if (c == '\n')
            continue;
        if (c == S_EOF)
            return false;
        ZorvIO_ungetc(fp, c);
        return true;
    }
}

inline bool S_ends_with_sep(const char *start, const char *end, const Separator &sep) {
    return sep.len <= 1 ||
           ((STRLEN)(end - start) >= sep.len && memcmp(end - sep.len, sep.ptr, sep.len) == 0);
}

// Copies straight out of the handle's buffer. Returns true at end of file.
bool S_fast_read(SV *sv, ZorvIO *fp, I32 append, const Separator &sep) {
    SSize_t cnt = Zorv_ZorvIO_get_cnt(fp);
    SSize_t deferred = 0;
    const SSize_t room = (SSize_t)SvLEN(sv) - append;
    if (room <= cnt + 1) {
        // Short lines from a big buffer should not grow sv to the whole buffer.
        if (cnt > 80 && room > 0 && sep.ptr) {
            deferred = cnt - (room - 1);
            cnt -= deferred;
        } else {
            Zorv_sv_grow(sv, (STRLEN)append + (cnt <= 0 ? 2 : (STRLEN)cnt + 1));
        }
    }
    char *bp = SvPVX(sv) + append;
    STDCHAR *ptr = Zorv_ZorvIO_get_ptr(fp);
    bool at_eof = false;
    for (;;) {
        bool triggered = false;
        if (cnt > 0) {
            if (sep.ptr) {
                // Up to and including the trigger byte, or all that is left.
                const STDCHAR *hit = (const STDCHAR *)memchr(ptr, sep.last, (size_t)cnt);
                const SSize_t n = hit ? hit - ptr + 1 : cnt;
                memcpy(bp, ptr, (size_t)n);
                bp += n;
                ptr += n;
                cnt -= n;
                triggered = hit != nullptr;
            } else {
                memcpy(bp, ptr, (size_t)cnt);
                bp += cnt;
                ptr += cnt;
                cnt = 0;
            }
        }
        if (!triggered) {
            if (deferred) {
                cnt = deferred;
                deferred = 0;
                const STRLEN bpx = (STRLEN)(bp - SvPVX(sv));
                SvCUR(sv) = bpx;
                Zorv_sv_grow(sv, SvLEN(sv) + (STRLEN)append + (STRLEN)cnt + 2);
                bp = SvPVX(sv) + bpx;
                continue;
            }
            Zorv_ZorvIO_set_ptrcnt(fp, ptr, 0);
            const int c = ZorvIO_getc(fp); // refills the buffer
            cnt = Zorv_ZorvIO_get_cnt(fp);
            ptr = Zorv_ZorvIO_get_ptr(fp);
            if (c == S_EOF) {
                at_eof = true;
                break;
            }
            if (cnt < 0)
                cnt = 0;
            const STRLEN bpx = (STRLEN)(bp - SvPVX(sv));
            SvCUR(sv) = bpx;
            Zorv_sv_grow(sv, bpx + (STRLEN)cnt + 2);
            bp = SvPVX(sv) + bpx;
            *bp++ = (char)c;
            if (!sep.ptr || (char)c != sep.last)
                continue;
        }
        if (S_ends_with_sep(SvPVX(sv), bp, sep))
            break;
    }
    if (cnt < 0)
        cnt = 0;
    Zorv_ZorvIO_set_ptrcnt(fp, ptr, cnt + deferred);
    *bp = '\0';
    SvCUR(sv) = (STRLEN)(bp - SvPVX(sv));
    return at_eof;
}

// Reads in chunks of the scratch buffer. Returns true at end of file.
bool S_slow_read(SV *sv, ZorvIO *fp, I32 append, const Separator &sep) {
    STDCHAR buf[SCRATCH_SIZE];
    for (;;) {
        SSize_t cnt;
        int c;
        if (sep.ptr) {
            STDCHAR *bp = buf;
            STDCHAR *const bpe = buf + sizeof buf;
            while ((c = ZorvIO_getc(fp)) != S_EOF && (*bp++ = (STDCHAR)c) != sep.last && bp < bpe)
                ;
            cnt = bp - buf;
        } else {
            cnt = Zorv_ZorvIO_read(fp, buf, sizeof buf);
            c = cnt > 0 ? (U8)buf[cnt - 1] : S_EOF;
        }
        if (cnt < 0)
            cnt = 0;
        if (append)
            Zorv_sv_catpvn_flags(sv, buf, (STRLEN)cnt, SVopt_GET_MAGIC);
        else
            Zorv_sv_setpvn(sv, buf, (STRLEN)cnt);
        if (c == S_EOF)
            return true;
        if (sep.ptr && SvCUR(sv) >= sep.len &&
            memcmp(SvPVX_const(sv) + SvCUR(sv) - sep.len, sep.ptr, sep.len) == 0)
            return false;
        append = -1;
        // A short read at end of file (a terminal's EOF key) must be noticed now.
        if ((STRLEN)cnt < sizeof buf && Zorv_ZorvIO_eof(fp))
            return false;
    }
}

} // namespace

extern "C" {

char *Zorv_sv_gets(SV *sv, ZorvIO *fp, I32 append) {
    if (SvTHINKFIRST(sv))
        Zorv_sv_force_normal_flags(sv, append ? 0 : SVopt_WILL_OVERWRITE);
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    SvFLAGS(sv) &= ~SVp_SCREAM;

    if (!append && gets_newline_rs()) {
        if (char *line = gets_buffered_line(sv, fp))
            return line;
    }

    const bool utf8_handle = ZorvIO_isutf8(fp) == 1;
    if (append) {
        if (utf8_handle) {
            if (!SvUTF8(sv)) {
                Zorv_sv_utf8_upgrade_flags_grow(sv, 0, 0);
                Zorv_sv_pos_u2b(sv, &append, nullptr);
            }
        } else if (SvUTF8(sv)) {
            // A byte record joins a UTF-8 string as characters.
            SV *tmp = Zorv_newSV(0);
            Zorv_sv_gets(tmp, fp, 0);
            Zorv_sv_utf8_upgrade_flags_grow(tmp, 0, 0);
            SvCUR(sv) = (STRLEN)append;
            Zorv_sv_catsv_flags(sv, tmp, SVopt_GET_MAGIC);
            SvREFCNT_dec(tmp);
            return S_result(sv, append);
        }
    }

    pok_only(sv);
    if (utf8_handle)
        SvFLAGS(sv) |= SVf_UTF8;

    Separator sep{};
    if (ZV_curcop == &ZV_compiling || !ZV_rs) {
        sep.ptr = "\n";
        sep.len = 1;
    } else if (!SvOK(ZV_rs)) {
        S_presize_for_file(sv, fp, append);
    } else if (SvROK(ZV_rs) && S_referent_iv(ZV_rs) > 0) {
        const STRLEN recsize = (STRLEN)S_referent_uv(ZV_rs);
        char *buffer = Zorv_sv_grow(sv, recsize + (STRLEN)append + 1);
        SSize_t got = Zorv_ZorvIO_read(fp, buffer + append, recsize);
        if (got < 0)
            got = 0;
        SvCUR(sv) = (STRLEN)got + (STRLEN)append;
        buffer[SvCUR(sv)] = '\0';
        return S_result(sv, append);
    } else if (SvPOK(ZV_rs) && !SvCUR(ZV_rs)) {
        sep.ptr = "\n\n";
        sep.len = 2;
        sep.para = true;
    } else {
        sep = S_string_separator(fp);
    }
    sep.last = sep.len ? sep.ptr[sep.len - 1] : '\0';
    if (sep.ptr && !sep.len)
        sep.ptr = nullptr; // an empty separator string after conversion reads everything

    if (sep.para && !S_skip_newlines(fp))
        return nullptr;

    const bool at_eof =
        ZorvIO_fast_gets(fp) ? S_fast_read(sv, fp, append, sep) : S_slow_read(sv, fp, append, sep);

    if (sep.para && !at_eof) {
        int c;
        while ((c = ZorvIO_getc(fp)) == '\n')
            ;
        ZorvIO_ungetc(fp, c);
    }
    return S_result(sv, append);
}

} // extern "C"
