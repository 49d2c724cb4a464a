// The magic of the special variables: reading fills the scalar from the
// interpreter state it mirrors, writing pushes the scalar's value back.
#include <errno.h>
#include <grp.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// The lexer_state value at which $^S stops reading undef; it has to agree with what the lexer
// stores there when it is idle.
constexpr U8 S_LEX_NOTPARSING = 11;
constexpr STRLEN S_WARNSIZE = 12;
// The letter U is 0x55, the even bits of a byte. S_warning_bits_set masks with 0xAA, the odd bits,
// so this string counts as having no fatal bit. The extra array element holds the literal's
// terminator, which is not part of the mask.
const char S_WARN_ALLSTRING[S_WARNSIZE + 1] = "UUUUUUUUUUUU";
const char S_WARN_NONESTRING[S_WARNSIZE] = {0};
constexpr U32 S_IOf_FLUSH = 0x04;

// These three are marker pointers, not allocated bitfields: they must be neither freed nor read
// through. Code that touches wb_bits or wb_len has to rule them out first.
inline bool S_is_sentinel(const warnings_bitfield *w) {
    return w == WARNINGS_STD || w == WARNINGS_ALL || w == WARNINGS_NONE;
}

inline IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, 2);
}

inline bool S_is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// True for names made only of digits (the numbered captures).
bool S_all_digits(const char *p) {
    if (!*p)
        return false;
    for (; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// Finds the IO of the selected output handle. The result is null when no handle is selected, when
// it is not a glob with a body, or when the glob has no IO, so callers test it.
IO *S_outio() {
    GV *gv = ZV_defoutgv;
    if (!gv || SvTYPE(gv) != SVt_PVGV || !GvGP(gv))
        return nullptr;
    return GvIOp(gv);
}

// The pattern of the last successful match in the dynamic scope, or null.
inline REGEXP *S_curpm_rx() {
    return ZV_curpm ? ZV_curpm->op_pmregexp : nullptr;
}

// The group number of a numbered capture variable ($1.., $&, the pre- and
// postmatch ones and their long names), or false for any other name.
bool S_capture_number(const char *name, I32 *n) {
    // Groups are numbered as the regexp engine expects them: 0 is the whole match, -2 the text
    // before it and -1 the text after it. *n may be written even when the answer is false, so it
    // counts only together with a true result.
    const char *rest = name + 1;
    switch (*name) {
    case '&':
        *n = 0;
        return !*rest;
    case '`':
        *n = -2;
        return !*rest;
    case '\'':
        *n = -1;
        return !*rest;
    // Control-M followed by "ATCH" is ^MATCH, and control-P below starts ^PREMATCH and ^POSTMATCH.
    // The control byte stands for the first letter, which is why the comparisons begin at the
    // second.
    case '\015':
        *n = 0;
        return !strcmp(rest, "ATCH");
    case '\020':
        *n = !strcmp(rest, "REMATCH") ? -2 : -1;
        return !strcmp(rest, "REMATCH") || !strcmp(rest, "OSTMATCH");
    default:
        break;
    }
    // $0 is the program name and not a capture, so exactly "0" is refused here although it is all
    // digits.
    if (!S_all_digits(name) || !strcmp(name, "0"))
        return false;
    // A number beyond any group count names an unset group.
    I32 v = 0;
    // The limit is tested before multiplying, so v cannot overflow. For ten nines, v is 999999999
    // after nine digits, which is above 214748363, and it sticks at I32_MAX from then on.
    for (const char *p = name; *p; p++)
        v = v > (I32_MAX - 9) / 10 ? I32_MAX : v * 10 + (*p - '0');
    *n = v;
    return true;
}

// The engine that compiled the pattern extracts the group and fills sv. Without a successful match
// in scope the variable reads undef.
void S_capture(SV *sv, I32 n) {
    if (REGEXP *rx = S_curpm_rx())
        RX_ENGINE(rx)->numbered_buff_FETCH(rx, n, sv);
    else
        Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
}

// The group $+ (last matched) or $^N (last closed) names; 0 for none.
inline U32 S_last_group(REGEXP *rx, bool closed) {
    return rx ? (closed ? RX_LASTCLOSEPAREN(rx) : RX_LASTPAREN(rx)) : 0;
}

void S_capture_last(SV *sv, bool closed) {
    REGEXP *rx = S_curpm_rx();
    // Group 0 cannot be meant here, so 0 doubles as the answer for no match and for no group
    // taking part; both give undef.
    const U32 paren = S_last_group(rx, closed);
    if (paren)
        RX_ENGINE(rx)->numbered_buff_FETCH(rx, (I32)paren, sv);
    else
        Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
}

U32 S_capture_length(REGEXP *rx, SV *sv, I32 n) {
    // A negative length would turn into a huge one in the unsigned result, hence the panic.
    const I32 len = RX_ENGINE(rx)->numbered_buff_LENGTH(rx, sv, n);
    if (len < 0)
        Zorv_croak("panic: magic_len: %ld", (long)len);
    return (U32)len;
}

// Builds a value with two faces: the message as its string and errno as its number. With errno 2
// it prints the system's text for that code but compares equal to 2; with errno 0 it is the empty
// string and 0.
void S_set_errno_sv(SV *sv, bool bang) {
    const int saved = errno;
    const int num = saved;
    if (num == 0) {
        Zorv_sv_setpvn(sv, "", 0);
    } else {
        const char *text = strerror(num);
        STRLEN len = strlen(text);
        // Some systems end their messages with white space or a newline, which is trimmed here.
        while (len && S_is_ws(text[len - 1]))
            len--;
        Zorv_sv_setpvn(sv, text, len);
    }
    if (bang && SvPOKp(sv))
        SvFLAGS(sv) |= SVf_POK;
    // The number goes in after Zorv_sv_setpvn, which makes sv a plain string and would drop a
    // number set earlier.
    SvNVX(sv) = (NV)num;
    SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
    // strerror and the string calls may change errno themselves, and reading the variable must not
    // alter what it reports.
    errno = saved;
}

// The string is the given id followed by the supplementary groups, and the number is the id alone.
// With id 100 and groups 100 and 4 the string is "100 100 4" and the number 100.
void S_set_groups_sv(SV *sv, long first) {
    Zorv_sv_setpvf(sv, "%ld", first);
    // The first call asks just for the count. If the second one fails, got is -1 and the loop adds
    // nothing.
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        if ((size_t)n > SIZE_MAX / sizeof(gid_t))
            Zorv_croak("panic: memory wrap");
        gid_t *list = (gid_t *)Zorv_safesysmalloc((size_t)n * sizeof(gid_t));
        const int got = getgroups(n, list);
        for (int i = 0; i < got; i++)
            Zorv_sv_catpvf(sv, " %ld", (long)list[i]);
        Zorv_safesysfree(list);
    }
    SvIVX(sv) = (IV)first;
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
}

void S_warning_bits_get(SV *sv) {
    warnings_bitfield *w = ZV_compiling.cop_warnings;
    if (w == WARNINGS_NONE) {
        Zorv_sv_setpvn(sv, S_WARN_NONESTRING, S_WARNSIZE);
    } else if (w == WARNINGS_STD) {
        Zorv_sv_setpvn(sv, (ZV_dowarn & G_WARN_ON) ? S_WARN_ALLSTRING : S_WARN_NONESTRING,
                       S_WARNSIZE);
    } else if (w == WARNINGS_ALL) {
        HV *bits = Zorv_get_hv("warnings::Bits", 0);
        if (bits) {
            SV **all = (SV **)Zorv_hv_common(bits, nullptr, "all", 3, 0, HV_ACTION_SLOT, nullptr, 0);
            if (all)
                Zorv_sv_setsv_flags(sv, *all, 2);
        } else {
            Zorv_sv_setpvn(sv, S_WARN_ALLSTRING, S_WARNSIZE);
        }
    } else {
        Zorv_sv_setpvn(sv, w->wb_bits, w->wb_len);
    }
    // The mask is raw bytes, so the result is left as a string only: number flags and a UTF-8 mark
    // from an earlier value would make it read differently.
    SvFLAGS(sv) = (SvFLAGS(sv) & ~(SVf_OK | SVf_IVisUV | SVf_UTF8 | 0x80000000u)) | SVf_POK |
                  SVp_POK;
}

void S_free_warnings(warnings_bitfield *w) {
    if (!S_is_sentinel(w))
        Zorv_safesysfree(w);
}

// Chooses the cheapest form for the mask: one of the marker pointers where it fits, otherwise an
// allocated bitfield. Nothing changes while warnings are forced on or off globally.
void S_warning_bits_set(SV *sv) {
    if (ZV_dowarn & (G_WARN_ALL_ON | G_WARN_ALL_OFF))
        return;
    // While `local` is at work the scalar may hold no string yet; that counts as a request for no
    // warnings.
    if (!SvPOK(sv) && ZV_localizing) {
        Zorv_sv_setpvn(sv, S_WARN_NONESTRING, S_WARNSIZE);
        S_free_warnings(ZV_compiling.cop_warnings);
        ZV_compiling.cop_warnings = WARNINGS_NONE;
        return;
    }
    STRLEN len = 0;
    const char *p = Zorv_sv_2pv_flags(sv, &len, 0);
    U8 any = 0, fatal = 0;
    // Two summaries decide the case: any tells whether some bit is set, fatal whether one of the
    // odd bits is. An empty string leaves any at 0, so p[0] is not read for it.
    for (STRLEN i = 0; i < len; i++) {
        any |= (U8)p[i];
        fatal |= (U8)p[i] & 0xAA;
    }
    if (!any) {
        S_free_warnings(ZV_compiling.cop_warnings);
        ZV_compiling.cop_warnings = WARNINGS_NONE;
    } else if (((U8)p[0] & 0x1) && !fatal) {
        S_free_warnings(ZV_compiling.cop_warnings);
        ZV_compiling.cop_warnings = WARNINGS_ALL;
        ZV_dowarn |= G_WARN_ONCE;
    } else {
        warnings_bitfield *w = Zorv_new_warnings_bitfield(ZV_compiling.cop_warnings, p, len);
        ZV_compiling.cop_warnings = w;
        // The length is tested before the fourth byte is read, since the stored mask can be
        // shorter than that.
        if (w->wb_len > 3 && ((U8)w->wb_bits[3] & 0x10))
            ZV_dowarn |= G_WARN_ONCE;
    }
}

// Returns the hash of %^H, creating it on first use, so the hint setters can store without
// checking.
HV *S_hints_hv() {
    GV *gv = ZV_hintgv;
    return GvHV(gv) ? GvHV(gv) : GvHV(Zorv_gv_add_by_type(gv, SVt_PVHV));
}

void S_hint_store(const char *key, const char *s, STRLEN len, U32 utf8) {
    HV *hh = S_hints_hv();
    SV *val = Zorv_newSVpvn_flags(s, len, utf8);
    SV *keysv = Zorv_newSVpvn(key, strlen(key));
    // The hash takes over val, while the key was needed just for the call and is released here.
    SV **slot = (SV **)Zorv_hv_common(hh, keysv, nullptr, 0, 0, HV_ACTION_STORE | HV_ACTION_SLOT, val, 0);
    SvREFCNT_dec(keysv);
    // Storing through Zorv_hv_common runs no set magic. It has to be run by hand, because the
    // element's magic, Zorv_magic_sethint, is what copies the entry into cop_hints_hash, where
    // later lookups search.
    if (slot && *slot)
        set_magic(*slot);
}

// Splits the value at its first NUL into input and output layers. ":utf8", a NUL and ":crlf" make
// 11 bytes with the NUL at offset 5: \"open<\" gets the first 5 bytes and \"open>\" the 11 - 5 - 1
// = 5 after it. Without a NUL the whole value is the input half and the output half is empty.
void S_open_set(SV *sv) {
    STRLEN len = 0;
    const char *p = Zorv_sv_2pv_flags(sv, &len, 2);
    const char *nul = (const char *)memchr(p, '\0', len);
    const U32 utf8 = SvUTF8(sv);
    ZV_hints |= HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT;
    ZV_compiling.cop_hints |= HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT;
    if (nul)
        S_hint_store("open>", nul + 1, (STRLEN)(p + len - nul - 1), utf8);
    else
        S_hint_store("open>", "", 0, utf8);
    S_hint_store("open<", p, nul ? (STRLEN)(nul - p) : len, utf8);
}

void S_arybase_set(SV *sv) {
    const IV base = S_iv(sv);
    // Assigning 0 where no base was ever set needs no entry. Once the hint is on, 0 must be stored
    // like any other value, or the earlier base would stay in force.
    if (!base && !(ZV_compiling.cop_hints & HINT_ARYBASE))
        return;
    ZV_compiling.cop_hints |= HINT_ARYBASE;
    HV *hh = S_hints_hv();
    SV *keysv = Zorv_newSVpvn("$[", 2);
    SV **slot =
        (SV **)Zorv_hv_common(hh, keysv, nullptr, 0, 0, HV_ACTION_STORE | HV_ACTION_SLOT, Zorv_newSViv(base), 0);
    SvREFCNT_dec(keysv);
    if (slot && *slot)
        set_magic(*slot);
    ZV_hints |= HINT_ARYBASE;
}

void S_taint_ids() {
    // Taint mode is only ever switched on here: the result is or-ed in, so ids that become equal
    // again do not end it. Real uid 1000 with effective uid 0 turns it on; a real uid of 0 does
    // not.
    ZV_tainting |= (U8)(ZV_uid && (ZV_euid != ZV_uid || ZV_egid != ZV_gid));
}

// The first number becomes the effective gid and the rest the supplementary groups: \"5 5 6\"
// gives gid 5 and the list 5, 6. The caller still has to pass the gid to the system.
void S_egid_set(SV *sv) {
    STRLEN len = 0;
    const char *p = Zorv_sv_2pv_flags(sv, &len, 2);
    while (S_is_ws(*p))
        p++;
    ZV_egid = (U32)atol(p);
    long maxgrp = sysconf(_SC_NGROUPS_MAX);
    // sysconf returns -1 when it has no limit to report; 32 then bounds the list.
    if (maxgrp < 0)
        maxgrp = 32;
    gid_t *list = nullptr;
    size_t count = 0, room = 0;
    while (*p && !S_is_ws(*p))
        p++;
    while (*p && (long)count < maxgrp) {
        while (S_is_ws(*p))
            p++;
        if (!*p)
            break;
        // The array doubles from 8 entries, and the size is checked before it is multiplied into
        // bytes.
        if (count == room) {
            room = room ? room * 2 : 8;
            if (room > SIZE_MAX / sizeof(gid_t))
                Zorv_croak("panic: memory wrap");
            list = (gid_t *)Zorv_safesysrealloc(list, room * sizeof(gid_t));
        }
        list[count++] = (gid_t)atol(p);
        while (*p && !S_is_ws(*p))
            p++;
    }
    // A value with one number alone leaves the supplementary groups as they are, since the count
    // is then 0.
    if (count)
        (void)setgroups(count, list);
    Zorv_safesysfree(list);
}

// Overwrites the process's own argument area, so tools that list processes show the new name. This
// relies on ZV_origalen being the size of the writable block that starts at ZV_origargv[0].
void S_origargv_set(SV *sv) {
    if (ZV_origalen <= 1 || !ZV_origargv || !ZV_origargv[0])
        return;
    STRLEN len = 0;
    const char *s = Zorv_sv_pvn_force_flags(sv, &len, 2);
    const STRLEN room = ZV_origalen - 1;
    char *area = ZV_origargv[0];
    // With a block of 20 bytes and the name \"abc\", the NUL lands at 3, blanks fill 4 to 19, and
    // the last byte is then made NUL. A name of 19 bytes or more is cut to 19.
    if (len < room) {
        memcpy(area, s, len);
        area[len] = '\0';
        memset(area + len + 1, ' ', ZV_origalen - len - 1);
    } else {
        memcpy(area, s, room);
    }
    area[room] = '\0';
    // The other arguments' text has just been overwritten, so their pointers are cleared.
    for (int i = 1; i < ZV_origargc; i++)
        ZV_origargv[i] = nullptr;
}

// Sets the name and the glob of the format together, so that the two stay in step. The IO owns the
// copied name, and the previous one is freed when it is replaced. The glob is created if it does
// not exist yet.
void S_format_name_set(SV *sv, bool top) {
    IO *io = S_outio();
    if (!io)
        return;
    STRLEN len = 0;
    const char *s = Zorv_sv_2pv_flags(sv, &len, 2);
    char *copy = Zorv_savepvn(s, (I32)len);
    GV *gv = Zorv_gv_fetchsv(sv, GVopt_ADD, SVt_PVIO);
    if (top) {
        Safefree(IoTOP_NAME(io));
        IoTOP_NAME(io) = copy;
        IoTOP_GV(io) = gv;
    } else {
        Safefree(IoFMT_NAME(io));
        IoFMT_NAME(io) = copy;
        IoFMT_GV(io) = gv;
    }
}

void S_format_name_get(SV *sv, bool top) {
    IO *io = S_outio();
    const char *name = io ? (top ? IoTOP_NAME(io) : IoFMT_NAME(io)) : nullptr;
    if (name) {
        Zorv_sv_setpv(sv, name);
        return;
    }
    // With no name set the handle's own name is the default, so STDOUT uses the format STDOUT and,
    // for page tops, STDOUT_TOP.
    GV *gv = ZV_defoutgv;
    if (!gv || SvTYPE(gv) != SVt_PVGV || !GvGP(gv))
        return;
    if (GvEGV(gv))
        gv = GvEGV(gv);
    Zorv_sv_setpvn(sv, GvNAME(gv), GvNAMELEN(gv));
    if (top)
        Zorv_sv_catpvn_flags(sv, "_TOP", 4, 0);
}

} // namespace

extern "C" {

// Dispatches on the first byte of the name held in mg_ptr; a control byte stands for the ^X form,
// and rest tells the short name from the long ones. A name that matches nothing, or whose state is
// not available, leaves sv as it was.
int Zorv_magic_get(SV *sv, MAGIC *mg) {
    const char *name = mg->mg_ptr;
    if (!name)
        return 0;
    const char *rest = name + 1;
    switch (*name) {
    case '\001': // ^A
        if (!*rest) {
            // The copy runs no magic of the accumulator, which would tell
            // that formline put tainted text in it.
            if (ZV_tainting && ZV_bodytarget && Zorv_sv_tainted(ZV_bodytarget))
                ZV_tainted = 1;
            if (ZV_bodytarget)
                Zorv_sv_setsv_flags(sv, ZV_bodytarget, 2);
            else
                Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
        }
        break;
    case '\003': // ^C, ^CHILD_ERROR_NATIVE
        if (!*rest)
            Zorv_sv_setiv(sv, (IV)ZV_minus_c);
        else if (!strcmp(rest, "HILD_ERROR_NATIVE"))
            Zorv_sv_setiv(sv, (IV)ZV_statusvalue_posix);
        break;
    case '\004': // ^D
        // Bit 31, which Zorv_magic_set always adds to ZV_debug, lies outside this mask and so does
        // not show up in the value read.
        if (!*rest)
            Zorv_sv_setiv(sv, (IV)(ZV_debug & 0x3feefff));
        break;
    case '\005': // ^E, ^ENCODING
        if (!*rest)
            S_set_errno_sv(sv, false);
        else if (!strcmp(rest, "NCODING"))
            Zorv_sv_setsv_flags(sv, ZV_encoding ? ZV_encoding : &ZV_sv_undef, 2);
        break;
    case '\006': // ^F
        if (!*rest)
            Zorv_sv_setiv(sv, (IV)ZV_maxsysfd);
        break;
    case '\010': // ^H
        if (!*rest)
            Zorv_sv_setiv(sv, (IV)ZV_hints);
        break;
    case '\011': // ^I
        if (!*rest) {
            if (ZV_inplace)
                Zorv_sv_setpv(sv, ZV_inplace);
            else
                Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
        }
        break;
    case '\015': // ^MATCH
        if (!strcmp(rest, "ATCH"))
            S_capture(sv, 0);
        break;
    case '\016': // ^N
        if (!*rest)
            S_capture_last(sv, true);
        break;
    case '\017': // ^O, ^OPEN
        if (!*rest) {
            Zorv_sv_setpv(sv, ZV_osname);
            // The name is the interpreter's own, so a taint mark left on the scalar is removed.
            if (ZV_tainting)
                Zorv_sv_untaint(sv);
        } else if (!strcmp(rest, "PEN")) {
            Zorv_emulate_cop_io(&ZV_compiling, sv);
        }
        break;
    case '\020': // ^P, ^PREMATCH, ^POSTMATCH
        if (!*rest)
            Zorv_sv_setiv(sv, (IV)ZV_zorvdb);
        else if (!strcmp(rest, "REMATCH") || !strcmp(rest, "OSTMATCH"))
            S_capture(sv, *rest == 'R' ? -2 : -1);
        break;
    case '\023': // ^S
        if (!*rest) {
            // Three answers: undef while code is still being parsed, a true number inside an eval,
            // 0 otherwise. Bit 0x8 of ZV_in_eval is masked out, so that bit alone reads as 0.
            if (ZV_parser && ZV_parser->lexer_state != S_LEX_NOTPARSING)
                Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
            else if (ZV_in_eval)
                Zorv_sv_setiv(sv, (IV)(ZV_in_eval & ~0x8));
            else
                Zorv_sv_setiv(sv, 0);
        }
        break;
    case '\024': // ^T, ^TAINT
        if (!*rest)
            Zorv_sv_setiv(sv, (IV)ZV_basetime);
        else if (!strcmp(rest, "AINT"))
            Zorv_sv_setiv(sv, ZV_tainting ? ((ZV_taint_warn || ZV_unsafe) ? -1 : 1) : 0);
        break;
    case '\025': // ^UNICODE, ^UTF8LOCALE, ^UTF8CACHE
        if (!strcmp(rest, "NICODE"))
            Zorv_sv_setuv(sv, (UV)ZV_unicode);
        else if (!strcmp(rest, "TF8LOCALE"))
            Zorv_sv_setuv(sv, (UV)ZV_utf8locale);
        else if (!strcmp(rest, "TF8CACHE"))
            Zorv_sv_setiv(sv, (IV)ZV_utf8cache);
        break;
    case '\027': // ^W, ^WARNING_BITS
        if (!*rest)
            Zorv_sv_setiv(sv, (ZV_dowarn & G_WARN_ON) ? 1 : 0);
        else if (!strcmp(rest, "ARNING_BITS"))
            S_warning_bits_get(sv);
        break;
    case '+':
        if (!*rest)
            S_capture_last(sv, false);
        break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
    case '9': case '&': case '`': case '\'': {
        I32 n;
        // The name \"0\" also arrives here, but S_capture_number refuses it, so the scalar keeps
        // the value it holds.
        if (S_capture_number(name, &n))
            S_capture(sv, n);
        break;
    }
    case '!':
        if (!*rest)
            S_set_errno_sv(sv, true);
        break;
    case '.':
        // The handle last read may have been closed or replaced since, so each link is checked
        // before the line counter is read.
        if (!*rest && ZV_last_in_gv && SvTYPE(ZV_last_in_gv) == SVt_PVGV && GvGP(ZV_last_in_gv) &&
            GvIOp(ZV_last_in_gv))
            Zorv_sv_setiv(sv, (IV)IoLINES(GvIOp(ZV_last_in_gv)));
        break;
    case '?':
        if (!*rest)
            Zorv_sv_setiv(sv, (IV)ZV_statusvalue);
        break;
    case '^':
        if (!*rest)
            S_format_name_get(sv, true);
        break;
    case '~':
        if (!*rest)
            S_format_name_get(sv, false);
        break;
    case '=':
    case '-':
    case '%':
    case '|':
        if (!*rest) {
            IO *io = S_outio();
            if (!io)
                break;
            if (*name == '=')
                Zorv_sv_setiv(sv, (IV)IoPAGE_LEN(io));
            else if (*name == '-')
                Zorv_sv_setiv(sv, (IV)IoLINES_LEFT(io));
            else if (*name == '%')
                Zorv_sv_setiv(sv, (IV)IoPAGE(io));
            else
                Zorv_sv_setiv(sv, (IoFLAGS(io) & S_IOf_FLUSH) ? 1 : 0);
        }
        break;
    case '[':
        if (!*rest) {
            IV base = 0;
            // The base belongs to the statement being run, not the one being compiled, so it comes
            // from ZV_curcop. The placeholder stands for a deleted entry and counts as 0.
            if (ZV_curcop && (CopHINTS(ZV_curcop) & HINT_ARYBASE)) {
                SV *v = Zorv_refcounted_he_fetch(ZV_curcop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
                if (v && v != &ZV_sv_placeholder)
                    base = S_iv(v);
            }
            Zorv_sv_setiv(sv, base);
        }
        break;
    case '\\':
        // No separator reads as undef: say's temporary one must not stay behind.
        if (!*rest) {
            if (ZV_ors_sv)
                Zorv_sv_copypv(sv, ZV_ors_sv);
            else
                Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
        }
        break;
    case '<':
        if (!*rest)
            Zorv_sv_setiv(sv, (IV)ZV_uid);
        break;
    case '>':
        if (!*rest)
            Zorv_sv_setiv(sv, (IV)ZV_euid);
        break;
    case '(':
        if (!*rest)
            S_set_groups_sv(sv, (long)ZV_gid);
        break;
    case ')':
        if (!*rest)
            S_set_groups_sv(sv, (long)ZV_egid);
        break;
    default:
        break;
    }
    return 0;
}

// The counterpart of Zorv_magic_get: takes the scalar's new value and pushes it into the
// interpreter or the system. Names that are read-only have no case here, so assigning to them
// changes just the scalar. Capture variables share the code at the capture label.
int Zorv_magic_set(SV *sv, MAGIC *mg) {
    const char *name = mg->mg_ptr;
    if (!name)
        return 0;
    const char *rest = name + 1;
    switch (*name) {
    case '\001': // ^A
        if (!*rest) {
            if (!ZV_bodytarget)
                ZV_bodytarget = Zorv_newSV(0);
            Zorv_sv_setsv_flags(ZV_bodytarget, sv, 0x602);
            // The copy may bring a taint mark with it; it is dropped unless the current expression
            // is tainted.
            if (ZV_tainting && !ZV_tainted)
                Zorv_sv_untaint(ZV_bodytarget);
        }
        break;
    case '\003': // ^C
        if (!*rest)
            ZV_minus_c = (U8)S_iv(sv) != 0;
        break;
    case '\004': // ^D
        if (!*rest)
            ZV_debug = (U32)S_iv(sv) | 0x80000000u;
        break;
    case '\005': // ^E, ^ENCODING
        if (!*rest) {
            errno = (int)S_iv(sv);
        } else if (!strcmp(rest, "NCODING")) {
            SV *old = ZV_encoding;
            // A value with get magic may not look defined until it is read, so it is copied as
            // well. Null stands for no encoding.
            ZV_encoding = (SvOK(sv) || SvGMAGICAL(sv)) ? Zorv_newSVsv(sv) : nullptr;
            if (old)
                SvREFCNT_dec(old);
        }
        break;
    case '\006': // ^F
        if (!*rest)
            ZV_maxsysfd = (I32)S_iv(sv);
        break;
    case '\010': // ^H
        if (!*rest)
            ZV_hints = (U32)S_iv(sv);
        break;
    case '\011': // ^I
        if (!*rest) {
            Safefree(ZV_inplace);
            ZV_inplace = nullptr;
            // Undef leaves ZV_inplace null, which Zorv_magic_get reports as undef again.
            if (SvOK(sv)) {
                STRLEN len = 0;
                const char *s = Zorv_sv_2pv_flags(sv, &len, 2);
                ZV_inplace = Zorv_savepvn(s, (I32)len);
            }
        }
        break;
    case '\015': // ^MATCH
        if (!strcmp(rest, "ATCH"))
            goto capture;
        break;
    case '\017': // ^O, ^OPEN
        if (!*rest) {
            Safefree(ZV_osname);
            ZV_osname = nullptr;
            if (SvOK(sv)) {
                // The taint check comes before the copy, so a refused value is not stored;
                // ZV_osname is already null by then.
                if (ZV_tainting)
                    Zorv_taint_proper(nullptr, "assigning to $^O");
                STRLEN len = 0;
                const char *s = Zorv_sv_2pv_flags(sv, &len, 2);
                ZV_osname = Zorv_savepvn(s, (I32)len);
            }
        } else if (!strcmp(rest, "PEN")) {
            S_open_set(sv);
        }
        break;
    case '\020': // ^P, ^PREMATCH, ^POSTMATCH
        if (!*rest) {
            ZV_zorvdb = (U32)S_iv(sv);
            // The debugger's variables are set up once, the first time a nonzero value is
            // assigned.
            if (ZV_zorvdb && !ZV_DBsingle)
                Zorv_init_debugger();
        } else if (!strcmp(rest, "REMATCH") || !strcmp(rest, "OSTMATCH")) {
            goto capture;
        }
        break;
    case '\024': // ^T
        if (!*rest)
            ZV_basetime = (time_t)S_iv(sv);
        break;
    case '\025': // ^UTF8CACHE
        if (!strcmp(rest, "TF8CACHE"))
            ZV_utf8cache = (I8)S_iv(sv);
        break;
    case '\027': // ^W, ^WARNING_BITS
        if (!*rest) {
            // When warnings are forced on or off globally, assigning to $^W has no effect.
            if (!(ZV_dowarn & (G_WARN_ALL_ON | G_WARN_ALL_OFF))) {
                if (S_iv(sv))
                    ZV_dowarn |= G_WARN_ON;
                else
                    ZV_dowarn &= (U8)~G_WARN_ON;
            }
        } else if (!strcmp(rest, "ARNING_BITS")) {
            S_warning_bits_set(sv);
        }
        break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (S_all_digits(name))
            goto capture;
        break;
    case '&': case '`': case '\'':
        if (!*rest)
            goto capture;
        break;
    case '.':
        if (*rest)
            break;
        // `local $.` saves which handle was read last, not a number. On restore (2) that pointer
        // comes back by itself, and writing the scalar here would overwrite the handle's line
        // counter.
        if (ZV_localizing == 1)
            Zorv_save_sptr((SV **)&ZV_last_in_gv);
        else if (ZV_localizing == 2)
            break;
        else if (SvOK(sv) && ZV_last_in_gv && SvTYPE(ZV_last_in_gv) == SVt_PVGV &&
                 GvGP(ZV_last_in_gv) && GvIOp(ZV_last_in_gv))
            IoLINES(GvIOp(ZV_last_in_gv)) = S_iv(sv);
        break;
    case '^':
        if (!*rest)
            S_format_name_set(sv, true);
        break;
    case '~':
        if (!*rest)
            S_format_name_set(sv, false);
        break;
    case '=':
    case '-':
    case '%':
    case '|':
        if (!*rest) {
            IO *io = S_outio();
            if (!io)
                break;
            const IV v = S_iv(sv);
            if (*name == '=') {
                IoPAGE_LEN(io) = v;
            } else if (*name == '-') {
                // The lines left on a page cannot be negative: -3 is stored as 0.
                IoLINES_LEFT(io) = v < 0 ? 0 : v;
            } else if (*name == '%') {
                IoPAGE(io) = v;
            } else if (!v) {
                IoFLAGS(io) &= ~S_IOf_FLUSH;
            } else if (!(IoFLAGS(io) & S_IOf_FLUSH)) {
                if (IoOFP(io))
                    (void)Zorv_ZorvIO_flush(IoOFP(io));
                IoFLAGS(io) |= S_IOf_FLUSH;
            }
        }
        break;
    case '/':
        if (!*rest) {
            // The old separator is released after the new copy exists and is in place, so ZV_rs
            // does not point to a freed value in between.
            SV *old = ZV_rs;
            ZV_rs = Zorv_newSVsv(sv);
            if (old)
                SvREFCNT_dec(old);
        }
        break;
    case '\\':
        if (!*rest) {
            SV *old = ZV_ors_sv;
            ZV_ors_sv = (SvOK(sv) || SvGMAGICAL(sv)) ? Zorv_newSVsv(sv) : nullptr;
            if (old)
                SvREFCNT_dec(old);
        }
        break;
    case '[':
        if (!*rest)
            S_arybase_set(sv);
        break;
    case '?':
        if (!*rest) {
            ZV_statusvalue = (I32)S_iv(sv);
            // Wait statuses fit in 16 bits, so 65792 is stored as 256. -1 is kept whole, because
            // it is a value of its own and would otherwise become 65535.
            if (ZV_statusvalue != -1)
                ZV_statusvalue &= 0xffff;
        }
        break;
    case '!':
        if (!*rest)
            errno = SvIOK(sv) ? (int)SvIVX(sv) : SvOK(sv) ? (int)Zorv_sv_2iv_flags(sv, 2) : 0;
        break;
    case '<':
        if (!*rest) {
            ZV_uid = (U32)S_iv(sv);
            // During a list assignment the system call is put off: the bit records that this id
            // changed, so that real and effective ids set together can be applied in one step. The
            // ids below follow the same scheme with bits of their own.
            if (ZV_delaymagic) {
                ZV_delaymagic |= 0x1;
                break;
            }
            (void)setreuid((uid_t)ZV_uid, (uid_t)-1);
            // The system may refuse the change, so the id is read back and the variable shows what
            // is really in force. The taint test depends on that value and must come after it.
            ZV_uid = (U32)getuid();
            S_taint_ids();
        }
        break;
    case '>':
        if (!*rest) {
            ZV_euid = (U32)S_iv(sv);
            if (ZV_delaymagic) {
                ZV_delaymagic |= 0x2;
                break;
            }
            (void)seteuid((uid_t)ZV_euid);
            ZV_euid = (U32)geteuid();
            S_taint_ids();
        }
        break;
    case '(':
        if (!*rest) {
            ZV_gid = (U32)S_iv(sv);
            if (ZV_delaymagic) {
                ZV_delaymagic |= 0x10;
                break;
            }
            (void)setregid((gid_t)ZV_gid, (gid_t)-1);
            ZV_gid = (U32)getgid();
            S_taint_ids();
        }
        break;
    case ')':
        if (!*rest) {
            // The supplementary groups are set at this point even during a list assignment; just
            // the effective gid itself waits.
            S_egid_set(sv);
            if (ZV_delaymagic) {
                ZV_delaymagic |= 0x20;
                break;
            }
            (void)setegid((gid_t)ZV_egid);
            ZV_egid = (U32)getegid();
            S_taint_ids();
        }
        break;
    case ':':
        if (!*rest) {
            STRLEN len = 0;
            // ZV_chopset points into the scalar's own buffer and is not a copy, so it holds only
            // as long as that buffer does.
            ZV_chopset = Zorv_sv_pvn_force_flags(sv, &len, 2);
        }
        break;
    case '0':
        if (!*rest)
            S_origargv_set(sv);
        else if (S_all_digits(name))
            goto capture;
        break;
    default:
        break;
    }
    return 0;

capture:
    // With a match in scope the engine decides what a store to the group does. Without one the
    // assignment dies, except during `local`, which writes to the variable as part of saving and
    // restoring it.
    if (REGEXP *rx = S_curpm_rx()) {
        I32 n = 0;
        (void)S_capture_number(name, &n);
        RX_ENGINE(rx)->numbered_buff_STORE(rx, n, sv);
    } else if (!ZV_localizing) {
        Zorv_croak("%s", ZV_no_modify);
    }
    return 0;
}

// Finds the length without building the text where the engine can tell it, which spares a copy for
// large captures. The other variables are filled through Zorv_magic_get first and then measured.
U32 Zorv_magic_len(SV *sv, MAGIC *mg) {
    const char *name = mg->mg_ptr;
    I32 n;
    if (name && S_capture_number(name, &n)) {
        if (REGEXP *rx = S_curpm_rx())
            return S_capture_length(rx, sv, n);
        if (Zorv_ckwarn(ZORV_WARN_UNINITIALIZED))
            Zorv_report_uninit(sv);
        return 0;
    }
    if (name && (*name == '+' || *name == '\016') && !name[1]) {
        REGEXP *rx = S_curpm_rx();
        const U32 paren = S_last_group(rx, *name != '+');
        return paren ? S_capture_length(rx, sv, (I32)paren) : 0;
    }
    Zorv_magic_get(sv, mg);
    // A numeric variable has no text yet, so it is converted first: a value of 256 has length 3.
    // An undefined one gives 0.
    if (!SvPOKp(sv) && SvNIOKp(sv))
        (void)Zorv_sv_2pv_flags(sv, nullptr, 0);
    return SvPOKp(sv) ? (U32)SvCUR(sv) : 0;
}

// Gives the highest index of @+ or @-; mg_obj is set for @+ and null for @-. Without a match it is
// -1 in unsigned form, meaning an empty array.
U32 Zorv_magic_regdata_cnt(SV *, MAGIC *mg) {
    REGEXP *rx = S_curpm_rx();
    if (!rx)
        return (U32)-1;
    if (mg->mg_obj) // @+
        return RX_NPARENS(rx);
    const regexp_paren_pair *offs = RX_OFFS(rx);
    // @- ends at the last group that matched. If groups 1 to 3 exist, the last one recorded is 3
    // and it has no offsets, the walk steps down and returns 2 when group 2 has them.
    I32 paren = (I32)RX_LASTPAREN(rx);
    while (paren >= 0 && (offs[paren].start == -1 || offs[paren].end == -1))
        paren--;
    return (U32)paren;
}

int Zorv_magic_regdatum_get(SV *sv, MAGIC *mg) {
    REGEXP *rx = S_curpm_rx();
    if (!rx)
        return 0;
    // mg_len is the index of the element. One outside the pattern's groups, or a group that did
    // not take part, leaves sv untouched.
    const I32 paren = mg->mg_len;
    if (paren < 0 || (U32)paren > RX_NPARENS(rx))
        return 0;
    const regexp_paren_pair &pair = RX_OFFS(rx)[paren];
    if (pair.start == -1 || pair.end == -1)
        return 0;
    SSize_t offset = mg->mg_obj ? pair.end : pair.start;
    // Offsets are stored in bytes but reported in characters, so the characters from the start of
    // the matched string are counted. After one two-byte character, byte offset 2 becomes 1;
    // offset 0 needs no counting.
    if (offset > 0 && (RX_EXTFLAGS(rx) & RXf_MATCH_UTF8) && RX_SUBBEG(rx)) {
        const U8 *s = (const U8 *)RX_SUBBEG(rx);
        offset = (SSize_t)Zorv_utf8_length(s, s + offset);
    }
    Zorv_sv_setiv(sv, (IV)offset);
    return 0;
}

int Zorv_magic_regdatum_set(SV *sv, MAGIC *mg) {
    (void)sv;
    (void)mg;
    Zorv_croak("%s", ZV_no_modify);
}

// Rebuilds the value of ${^OPEN} from the two hint entries that S_open_set stored, input half
// first. With neither hint set the result is undef, which differs from two empty halves.
void Zorv_emulate_cop_io(const COP *c, SV *sv) {
    const U32 hints = CopHINTS(c);
    if (!(hints & (HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT))) {
        Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
        return;
    }
    Zorv_sv_setpvn(sv, "", 0);
    SvFLAGS(sv) &= ~SVf_UTF8;
    if (hints & HINT_LEXICAL_IO_IN) {
        SV *v = Zorv_refcounted_he_fetch(c->cop_hints_hash, nullptr, "open<", 5, 0, 0);
        if (v && v != &ZV_sv_placeholder)
            Zorv_sv_catsv_flags(sv, v, 2);
    }
    // The separator goes in whether or not either half has text, so the result keeps the two-part
    // form that S_open_set takes apart.
    Zorv_sv_catpvn_flags(sv, "", 1, 0);
    if (hints & HINT_LEXICAL_IO_OUT) {
        SV *v = Zorv_refcounted_he_fetch(c->cop_hints_hash, nullptr, "open>", 5, 0, 0);
        if (v && v != &ZV_sv_placeholder)
            Zorv_sv_catsv_flags(sv, v, 2);
    }
}

} // extern "C"
