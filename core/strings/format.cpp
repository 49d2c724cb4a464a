// Picture formats: the picture compiler and the formline op that runs a
// compiled picture against its arguments into the format accumulator.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "zorv/zorv.h"

namespace {

// The opcodes of a compiled picture; the words follow the picture's NUL.
enum : U32 {
    // The words that follow an opcode belong to it: FC_LITERAL and FC_SKIP carry a byte count,
    // FC_FETCH the field's width in the picture, FC_DECIMAL and FC_ZERODECIMAL the number flags,
    // FC_BLANK a repeat word. The other codes stand alone. S_doparseform and the switch in
    // Zorv_pp_formline must agree on this, since a missed operand would be run as an opcode.
    FC_END = 0,
    FC_LINESTART = 1,
    FC_LITERAL = 2,
    FC_SKIP = 3,
    FC_FETCH = 4,
    FC_CHECKLINE = 5,
    FC_CHECKCHOP = 6,
    FC_PAD = 7,
    FC_HALFPAD = 8,
    FC_ITEM = 9,
    FC_CHOP = 10,
    FC_LINES = 11,
    FC_DECIMAL = 12,
    FC_NEWLINE = 13,
    FC_BLANK = 14,
    FC_MORE = 15,
    FC_ZERODECIMAL = 16,
    FC_LINE1 = 17,
};

// The low eight bits hold the count of digits after the point, and the two flags sit above them.
// "@##.##" compiles to width 6 and flags 0x102; "^.##" gives width 4 and flags 0x302.
constexpr U32 NUM_DECIMALS = 0xff;
constexpr U32 NUM_POINT = 0x100;
constexpr U32 NUM_CHOP = 0x200;

// Set on a picture whose program is stored; its 'f' magic clears it.
constexpr U32 S_COMPILED = SVpcv_COMPILED;

enum class S_parse { ok, null_picture, never_ends };

inline bool S_isspace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Operands are stored in 16 bits, and the interpreter masks the words it reads back with the same
// 0xffff.
inline U32 S_u16(SSize_t n) {
    return (U32)n & 0xffff;
}

// The program begins at the first multiple of 4 past the picture's length.
inline STRLEN S_prog_offset(STRLEN len) {
    // The result is at least one past len, so the picture's NUL survives: a length of 5 gives 8,
    // and a length of 8 gives 12. The compiler and the interpreter must compute this from the same
    // picture length.
    return len + 4 - (len % 4);
}

inline U32 S_word(const char *prog, STRLEN ix) {
    U32 w;
    // The program lives inside a string buffer, so each word is copied out rather than read
    // through a U32 pointer, which asks nothing of the address's alignment.
    memcpy(&w, prog + ix * sizeof(U32), sizeof(U32));
    return w;
}

// Compiles the picture in place; the caller raises the errors, so that it can
// restore the picture's read-only flag first.
S_parse S_doparseform(SV *sv) {
    STRLEN len;
    char *s = Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
    if (!len)
        return S_parse::null_picture;

    // This pass counts the characters that can start a field or end a line. It may count too many,
    // which costs a little memory and nothing else.
    STRLEN fields = 0;
    for (STRLEN i = 0; i < len; i++)
        if (s[i] == '\n' || s[i] == '@' || s[i] == '^')
            fields++;
    if (fields > (((STRLEN)-1) / sizeof(U32) - 12) / 10)
        Zorv_croak("%s", ZV_memory_wrap);
    // A text field needs at most ten words: FC_PAD, FC_LITERAL and its count, FC_FETCH and its
    // width, the check, a prepad, FC_ITEM, FC_MORE and FC_CHOP. A line end needs nine, and the 12
    // cover the first FC_LINESTART, the last line and FC_END. Any opcode added to a field must
    // raise the factor.
    const STRLEN maxops = 12 + 10 * fields;
    U32 *fops = (U32 *)Zorv_safesysmalloc(maxops * sizeof(U32));
    U32 *fpc = fops;

    char *const send = s + len;
    // base marks the start of the text not yet emitted, and skipspaces counts the blanks at its
    // end. A line's trailing blanks can thus be skipped instead of printed.
    char *base = s;
    I32 skipspaces = 0;
    bool noblank = false, repeat = false, postspace = false, unchopnum = false;
    // linepc remembers where the current line's FC_LINESTART stands, for the distance that
    // FC_BLANK stores.
    U32 *linepc = fpc;
    *fpc++ = FC_LINESTART;

    char *t = s;
    // The loop runs through send itself, so that the terminating NUL is handled as the end of the
    // last line and flushes what is pending.
    while (t <= send) {
        const char c = *t++;
        switch (c) {
        default:
            skipspaces = 0;
            continue;
        case '~':
            // The tildes become blanks in the picture itself, because they must not be printed.
            // The second one is left for the next turn of the loop, which counts it as an ordinary
            // blank. Reading *t is within the buffer, as the NUL follows the last character.
            if (*t == '~') {
                repeat = true;
                *t = ' ';
            }
            noblank = true;
            t[-1] = ' ';
            [[fallthrough]];
        case ' ':
        case '\t':
            skipspaces++;
            continue;
        case '\0':
            if (t <= send) { // a NUL inside the picture is text
                skipspaces = 0;
                continue;
            }
            [[fallthrough]];
        case '\n': {
            // The line end is counted along with the blanks, so subtracting gives the text alone.
            // For "ab  " and a newline, t - base is 5 and skipspaces is 3, leaving a literal of 2
            // bytes.
            skipspaces++;
            const SSize_t lit = (t - base) - skipspaces;
            if (lit) {
                // The padding to the right of a field is emitted only when text or another field
                // follows on the line; at a line's end it would just be trailing blanks.
                if (postspace)
                    *fpc++ = FC_PAD;
                *fpc++ = FC_LITERAL;
                *fpc++ = S_u16(lit);
            }
            postspace = false;
            // FC_NEWLINE steps over the newline itself, so the skip leaves that one character out.
            // At the final NUL there is no such opcode and the full count is used.
            const I32 skip = c == '\n' ? skipspaces - 1 : skipspaces;
            if (skip) {
                *fpc++ = FC_SKIP;
                *fpc++ = S_u16(skip);
            }
            skipspaces = 0;
            if (c == '\n')
                *fpc++ = FC_NEWLINE;
            // FC_BLANK follows FC_NEWLINE, so that dropping an empty line also drops its newline.
            // Its word is nonzero for '~~' and 0 for a single '~'; the interpreter just tests it
            // for zero.
            if (noblank) {
                *fpc++ = FC_BLANK;
                *fpc = repeat ? S_u16((fpc - linepc) + 1) : 0;
                fpc++;
            }
            // A new line starts only if picture text is left. After a newline in last place t
            // equals send, and moving it past send keeps the NUL from compiling one more, empty
            // line.
            if (t < send) {
                linepc = fpc;
                *fpc++ = FC_LINESTART;
                noblank = repeat = false;
                base = t;
            } else {
                t = send + 1;
            }
            continue;
        }
        case '@':
        case '^': {
            const bool ischop = c == '^';
            if (postspace) {
                *fpc++ = FC_PAD;
                postspace = false;
            }
            // The text before the field is emitted as it is, inner blanks included; the one
            // subtracted is the '@' or '^' itself.
            const SSize_t lit = (t - base) - 1;
            if (lit) {
                *fpc++ = FC_LITERAL;
                *fpc++ = S_u16(lit);
            }
            // From here base points at the field character, so t - base is the field's width with
            // the '@' or '^' counted: "@<<" is 3 wide.
            base = t - 1;
            *fpc++ = FC_FETCH;
            // For '@*' and '^*' the 2 merely moves past the two picture characters, since the
            // value is printed at its own length. '^*' prints one line and chops it off; '@*'
            // prints the whole value.
            if (*t == '*') {
                t++;
                *fpc++ = 2;
                if (ischop) {
                    *fpc++ = FC_LINE1;
                    *fpc++ = FC_CHOP;
                } else {
                    *fpc++ = FC_LINES;
                }
            } else if (*t == '#' || (*t == '.' && t[1] == '#') || (*t == '0' && t[1] == '#')) {
                // A '0' counts as zero padding only when a '#' follows it; otherwise the field is
                // a one-column text field and the '0' is literal text after it.
                const U32 op = *t == '0' ? FC_ZERODECIMAL : FC_DECIMAL;
                if (*t == '0')
                    t++;
                U32 flags = ischop ? NUM_CHOP : 0;
                while (*t == '#')
                    t++;
                if (*t == '.') {
                    const char *f = ++t;
                    while (*t == '#')
                        t++;
                    flags |= NUM_POINT | (U32)(t - f);
                }
                *fpc++ = (U32)(t - base);
                *fpc++ = op;
                *fpc++ = S_u16(flags);
                if (!ischop)
                    unchopnum = true;
            } else {
                // The alignment decides where padding goes: '>' puts all of it before the item,
                // '|' half before and the rest after, and '<' or a bare field all after. postspace
                // delays the part after the item until something follows on the line.
                U32 prepad = 0;
                if (*t == '>') {
                    while (*t == '>')
                        t++;
                    prepad = FC_PAD;
                } else if (*t == '|') {
                    while (*t == '|')
                        t++;
                    prepad = FC_HALFPAD;
                    postspace = true;
                } else {
                    while (*t == '<')
                        t++;
                    postspace = true;
                }
                bool ismore = false;
                // The three dots belong to the field's width, so "^<<..." is 6 wide. FC_MORE
                // writes them over the end of the field when text is left.
                if (t[0] == '.' && t[1] == '.' && t[2] == '.') {
                    t += 3;
                    ismore = true;
                }
                *fpc++ = (U32)(t - base);
                *fpc++ = ischop ? FC_CHECKCHOP : FC_CHECKLINE;
                if (prepad)
                    *fpc++ = prepad;
                *fpc++ = FC_ITEM;
                if (ismore)
                    *fpc++ = FC_MORE;
                if (ischop)
                    *fpc++ = FC_CHOP;
            }
            base = t;
            skipspaces = 0;
            continue;
        }
        }
    }
    *fpc++ = FC_END;

    const STRLEN words = (STRLEN)(fpc - fops);
    const STRLEN at = S_prog_offset(len);
    // Growing may move the buffer, so s is stale from here and the copy goes through buf. The
    // picture's length stays as it was, which leaves the program beyond the string's visible end.
    char *buf = Zorv_sv_grow(sv, at + words * sizeof(U32) + 4);
    memcpy(buf + at, fops, words * sizeof(U32));
    Zorv_safesysfree(fops);
    // The magic is attached once and kept over later compilations. Zorv_pp_formline runs a stored
    // program only when both the magic and the flag are there.
    if (!(SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) && Zorv_mg_find(sv, ZORV_MAGIC_fm)))
        Zorv_sv_magic(sv, nullptr, ZORV_MAGIC_fm, nullptr, 0);
    SvFLAGS(sv) |= S_COMPILED;
    // An '@#' field prints its number without using it up, so a '~~' line with one would never
    // come out empty.
    return unchopnum && repeat ? S_parse::never_ends : S_parse::ok;
}

// Whether a number needs more digits than its field has.
bool S_num_overflow(NV value, I32 width, I32 flags) {
    const bool neg = value < 0;
    const I32 decimals = flags & (I32)NUM_DECIMALS;
    // What is left of the width after the sign, the point and the decimals is the room for integer
    // digits. Width 6 with two decimals leaves 3, so the limit is 1000. The half unit allows for
    // rounding: 999.996 + 0.005 passes 1000, as it would print as the seven characters "1000.00".
    const I32 intdigits = width - (neg ? 1 : 0) - ((flags & (I32)NUM_POINT) ? 1 : 0) - decimals;
    const NV pwr = pow(10.0, (NV)intdigits);
    const NV eps = 0.5 / pow(10.0, (NV)decimals);
    if (value >= 0)
        return value + eps >= pwr;
    // NaN is neither negative nor at least 0, so it does not count as an overflow.
    return neg && value - eps <= -pwr;
}

// The accumulator while an op writes into it: the output position moves in
// its buffer, which grows whenever a write would pass its end.
struct S_acc {
    SV *sv;
    // t runs ahead of the value's stored length while output is written. settle() or pause() must
    // bring the length up to date before other code uses the value. The line start is kept as an
    // offset because growth may move the buffer.
    char *t;
    STRLEN linemark; // offset of the current output line
    STRLEN reserve;  // extra room asked for with every growth

    STRLEN used() const { return (STRLEN)(t - SvPVX(sv)); }

    void need(STRLEN n) {
        const STRLEN off = used();
        // One byte more than asked for is kept free for the NUL that pause() and S_finish write
        // without a further check.
        if (off + n + 1 <= SvLEN(sv))
            return;
        SvCUR(sv) = off;
        Zorv_sv_grow(sv, off + n + reserve + 1);
        t = SvPVX(sv) + off;
    }

    // Hands the buffer to a value service and takes the new end back.
    void settle() { SvCUR(sv) = used(); }
    void reload() { t = SvEND(sv); }

    // Program code may run (get-magic, a warning hook) and append to the
    // accumulator itself: leave it whole, and take its end back afterwards.
    void pause() {
        need(0);
        *t = '\0';
        SvCUR(sv) = used();
    }
    void resume() {
        // The code that ran may have taken the buffer away or shortened the string. A missing
        // buffer is made anew, and the line start is pulled back to the end so that stripping or
        // dropping the line cannot begin beyond the text.
        if (!SvPVX(sv)) {
            Zorv_sv_grow(sv, reserve + 1);
            SvCUR(sv) = 0;
        }
        t = SvEND(sv);
        if (linemark > SvCUR(sv))
            linemark = SvCUR(sv);
    }

    void fill(char c, STRLEN n) {
        need(n);
        memset(t, c, n);
        t += n;
    }
};

void S_acc_to_utf8(S_acc &acc, bool &targ_is_utf8) {
    // The upgrade works on the stored length and may replace the buffer, so t is saved before it
    // and fetched again afterwards.
    acc.settle();
    Zorv_sv_utf8_upgrade_flags_grow(acc.sv, 0, acc.reserve + 1);
    acc.reload();
    targ_is_utf8 = true;
}

// Appends bytes converted to UTF-8 through a temporary value.
void S_append_upgraded(S_acc &acc, const char *s, STRLEN n) {
    SV *tmp = Zorv_sv_2mortal(Zorv_newSVpvn(s, n));
    Zorv_sv_utf8_upgrade_flags_grow(tmp, 0, 0);
    acc.settle();
    Zorv_sv_catsv_flags(acc.sv, tmp, 0);
    acc.reload();
}

inline void S_finish(S_acc &acc, bool targ_is_utf8, IV lines) {
    acc.need(0);
    *acc.t = '\0';
    SV *sv = acc.sv;
    SvCUR(sv) = acc.used();
    // The UTF-8 flag is set again after SvPOK_only, so it holds whatever that macro leaves of the
    // flags. The line count is added to the accumulator's own, so repetitions and later calls add
    // up.
    SvPOK_only(sv);
    if (targ_is_utf8)
        SvFLAGS(sv) |= SVf_UTF8;
    FmLINES(sv) += lines;
    taint_value(sv);
}

inline U32 S_run_hints() {
    // When the op runs during compilation, the hints in force are those of the code being
    // compiled, not of a finished statement.
    if (ZV_curcop == &ZV_compiling)
        return ZV_hints;
    return ZV_curcop ? CopHINTS(ZV_curcop) : 0;
}

const char *S_item_pv(S_acc &acc, SV *sv, STRLEN *len) {
    // Get-magic or a reference's overloading may run program code, which may itself append to the
    // accumulator. Only then is it closed and reopened around the conversion.
    if (!(SvFLAGS(sv) & (SVs_GMG | SVf_ROK)))
        return Zorv_sv_2pv_flags(sv, len, 0);
    acc.pause();
    const char *s = Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
    acc.resume();
    return s;
}

NV S_item_nv(S_acc &acc, SV *sv) {
    // A value that already holds a double is read directly. Otherwise the same rule as in
    // S_item_pv decides whether the accumulator has to be paused.
    if (SvNOK(sv))
        return SvNVX(sv);
    if (!(SvFLAGS(sv) & (SVs_GMG | SVf_ROK)))
        return Zorv_sv_2nv(sv);
    acc.pause();
    const NV v = Zorv_sv_2nv(sv);
    acc.resume();
    return v;
}

// A '~~' line repeats the whole op, which evaluates its arguments again. A
// repetition that met the very values of the one before (the same values
// holding the same text) and removed nothing from them would repeat for ever:
// the op keeps a fingerprint of its last repetition, and drops the line and
// ends the repeating instead.
struct S_repeat {
    // Both pointers are only compared, not followed, so the record may outlive what they point to.
    // There is one record for the whole program, and each repetition overwrites it.
    const OP *op;
    const SV *acc;
    STRLEN len; // the accumulator's length when the repetition ended
    U64 print;
};
S_repeat S_last_repeat;

inline void S_mix(U64 &h, const void *p, STRLEN n) {
    const unsigned char *b = (const unsigned char *)p;
    // Multiplying after every byte makes the result depend on the order of the bytes as well as on
    // their values.
    for (STRLEN i = 0; i < n; i++)
        h = (h ^ b[i]) * 0x100000001b3ULL;
}

} // namespace

extern "C" OP *Zorv_pp_formline(void) {
    SV **sp = ZV_stack_sp;
    SV **const origmark = ZV_stack_base + pop_mark();
    SV **mark = origmark;
    // The picture is the first operand; the values follow it up to sp, and mark walks over them,
    // one for each FC_FETCH.
    SV *form = *++mark;
    const bool in_bytes = S_run_hints() & HINT_BYTES;
    bool chopspace = strchr(ZV_chopset, ' ') != nullptr;
    // The estimate allows three bytes for each byte of the picture, or one under the bytes hint.
    // It is just a growth hint, as every write still asks acc for its room.
    const STRLEN reserve = SvPOK(form) ? SvCUR(form) * (in_bytes ? 1 : 3) + 1 : 0;

    // Compiling rewrites the tildes and grows the buffer, which must not happen to a shared
    // immortal value.
    if (SvIMMORTAL(form))
        form = Zorv_sv_mortalcopy(form);
    if (!(SvFLAGS(form) & S_COMPILED) || SvTYPE(form) < SVt_PVMG || !SvMAGIC(form) ||
        !Zorv_mg_find(form, ZORV_MAGIC_fm)) {
        // The compiler has to write into a picture that is a constant too, so the flag is lifted
        // for the call and put back before an error can leave this function.
        const bool ro = SvREADONLY(form);
        SvFLAGS(form) &= ~SVf_READONLY;
        const S_parse res = S_doparseform(form);
        if (ro)
            SvFLAGS(form) |= SVf_READONLY;
        if (res == S_parse::null_picture)
            Zorv_croak("Null picture in formline");
        if (res == S_parse::never_ends)
            Zorv_die("Repeated format line will never terminate (~~ and @#)");
    }

    S_acc acc;
    acc.sv = ZV_formtarget;
    acc.reserve = reserve;
    STRLEN tlen;
    Zorv_sv_pvn_force_flags(acc.sv, &tlen, SVopt_GET_MAGIC);
    bool targ_is_utf8 = SvUTF8(acc.sv) && !in_bytes;
    Zorv_sv_grow(acc.sv, tlen + reserve + 1);
    acc.t = SvPVX(acc.sv) + tlen;
    acc.linemark = tlen;

    const bool form_utf8 = SvUTF8(form) && !in_bytes;
    const char *pic = SvPVX_const(form);
    const char *const prog = SvPVX_const(form) + S_prog_offset(SvCUR(form));
    STRLEN pc = 0;

    // The check opcodes fill these for the padding, item and chop opcodes after them. itemsize and
    // fieldsize count characters, while chophere and itemend are byte positions in the value:
    // where the text still to come starts and where the value ends.
    SV *sv = nullptr;
    const char *item = nullptr;
    const char *itemend = nullptr;
    const char *chophere = nullptr;
    STRLEN itemsize = 0;
    bool item_is_utf8 = false;
    STRLEN fieldsize = 0;
    bool gotsome = false;
    IV lines = 0;
    const STRLEN startlen = tlen;
    U64 print = 0xcbf29ce484222325ULL;
    bool chopped = false;

    for (;;) {
        const U32 code = S_word(prog, pc++);
        switch (code) {
        case FC_LINESTART:
            // FC_NEWLINE strips blanks back to this offset and FC_BLANK cuts the output back to
            // it, so both need it set before the line's first output.
            acc.linemark = acc.used();
            lines++;
            gotsome = false;
            break;

        case FC_LITERAL: {
            const STRLEN n = S_word(prog, pc++) & 0xffff;
            // The accumulator and the picture must agree in encoding before bytes are copied.
            // Plain picture text is converted for a UTF-8 accumulator, and a UTF-8 picture turns
            // the accumulator into UTF-8 first.
            if (targ_is_utf8 && !SvUTF8(form)) {
                S_append_upgraded(acc, pic, n);
            } else {
                if (form_utf8 && !targ_is_utf8)
                    S_acc_to_utf8(acc, targ_is_utf8);
                acc.need(n);
                memcpy(acc.t, pic, n);
                acc.t += n;
            }
            pic += n;
            break;
        }

        case FC_SKIP:
            pic += S_word(prog, pc++) & 0xffff;
            break;

        case FC_FETCH: {
            const STRLEN w = S_word(prog, pc++);
            pic += w;
            fieldsize = w;
            if (mark < sp) {
                sv = *++mark;
                // The address of the value goes into the fingerprint, not its text. An argument
                // that yields a fresh value at another address thus counts as progress; the check
                // opcodes add the text.
                S_mix(print, &sv, sizeof sv);
            } else {
                sv = &ZV_sv_no;
                if (Zorv_ckwarn(ZORV_WARN_SYNTAX)) {
                    acc.pause();
                    Zorv_warner(ZORV_WARN_SYNTAX, "Not enough format arguments");
                    acc.resume();
                }
            }
            break;
        }

        case FC_CHECKLINE: {
            STRLEN len;
            item = S_item_pv(acc, sv, &len);
            itemend = item + len;
            const char *s = item;
            if (SvUTF8(sv) && !in_bytes) {
                const STRLEN chars = Zorv_utf8_length((const U8 *)item, (const U8 *)itemend);
                // Equal counts mean that the text is plain ASCII, and the byte path below handles
                // that without stepping over characters.
                if (chars != len) {
                    const STRLEN limit =
                        chars > fieldsize ? (STRLEN)((const char *)Zorv_utf8_hop((const U8 *)item,
                                                                                 (I32)fieldsize) -
                                                     item)
                                          : len;
                    const char *lim = item + limit;
                    chophere = lim;
                    while (s < lim) {
                        // Any byte from the blank upwards marks the line as filled, so a value of
                        // blanks alone keeps a '~' line. A newline ends the item, since '@' prints
                        // a single line.
                        if ((U8)*s > 31)
                            gotsome = true;
                        else if (*s == '\n')
                            break;
                        s++;
                    }
                    item_is_utf8 = true;
                    itemsize = Zorv_utf8_length((const U8 *)item, (const U8 *)s);
                    S_mix(print, item, (STRLEN)(lim - item));
                    break;
                }
            }
            item_is_utf8 = false;
            const char *lim = item + (len < fieldsize ? len : fieldsize);
            chophere = lim;
            while (s < lim) {
                if ((U8)*s > 31)
                    gotsome = true;
                else if (*s == '\n')
                    break;
                s++;
            }
            itemsize = (STRLEN)(s - item);
            S_mix(print, item, (STRLEN)(lim - item));
            break;
        }

        case FC_CHECKCHOP: {
            STRLEN len;
            item = S_item_pv(acc, sv, &len);
            itemend = item + len;
            item_is_utf8 = false;
            STRLEN chars = len;
            if (SvUTF8(sv) && !in_bytes) {
                chars = Zorv_utf8_length((const U8 *)item, (const U8 *)itemend);
                item_is_utf8 = chars != len;
            }
            const char *s = item;
            // A value that fits is used up whole unless a carriage return ends it early. Newlines
            // inside it stay in the item and are printed as blanks by FC_ITEM.
            if (chars <= fieldsize) {
                itemsize = chars;
                chophere = itemend;
                while (s < itemend) {
                    if (*s == '\r') {
                        itemsize = item_is_utf8 ? Zorv_utf8_length((const U8 *)item, (const U8 *)s)
                                                : (STRLEN)(s - item);
                        chophere = s;
                        break;
                    }
                    if ((U8)*s++ > 31)
                        gotsome = true;
                }
            } else {
                const char *lim =
                    item_is_utf8 ? (const char *)Zorv_utf8_hop((const U8 *)item, (I32)fieldsize)
                                 : item + fieldsize;
                chophere = lim;
                // chophere ends up at the last place where the text may break, or at the full
                // width if there is none. The byte at lim is looked at when it is white space, so
                // a word that just fills the field stays whole. In a field of 7, "hello world"
                // breaks after "hello", and "well-known" after "well-" if the break set has '-'.
                while (s < lim || (s == lim && S_isspace(*s))) {
                    if (S_isspace(*s)) {
                        if (chopspace)
                            chophere = s;
                        if (*s == '\r')
                            break;
                    } else {
                        if ((U8)*s > 31)
                            gotsome = true;
                        // strchr also finds the terminating NUL, so a NUL in the value is ruled
                        // out first.
                        if (*s && strchr(ZV_chopset, *s))
                            chophere = s + 1;
                    }
                    s++;
                }
                itemsize = item_is_utf8 ? Zorv_utf8_length((const U8 *)item, (const U8 *)chophere)
                                        : (STRLEN)(chophere - item);
            }
            S_mix(print, item, (STRLEN)(chophere - item));
            break;
        }

        case FC_PAD: {
            const SSize_t d = (SSize_t)fieldsize - (SSize_t)itemsize;
            if (d) {
                // Marking the field as filled keeps a later FC_PAD or FC_MORE from padding it a
                // second time.
                fieldsize = itemsize;
                if (d > 0)
                    acc.fill(' ', (STRLEN)d);
            }
            break;
        }

        case FC_HALFPAD: {
            SSize_t d = (SSize_t)fieldsize - (SSize_t)itemsize;
            if (d) {
                // The left half is rounded down and taken off the field, so that the FC_PAD after
                // the item adds the rest. An item of 4 in a field of 7 gets 1 blank before it and
                // 2 after.
                d /= 2;
                fieldsize -= d;
                if (d > 0)
                    acc.fill(' ', (STRLEN)d);
            }
            break;
        }

        case FC_ITEM: {
            const char *s = item;
            if (item_is_utf8) {
                if (!targ_is_utf8)
                    S_acc_to_utf8(acc, targ_is_utf8);
                const char *e = (const char *)Zorv_utf8_hop((const U8 *)s, (I32)itemsize);
                acc.need((STRLEN)(e - s));
                for (STRLEN n = itemsize; n; n--) {
                    const STRLEN skip = ZV_utf8skip[(U8)*s];
                    if (skip == 1) {
                        *acc.t++ = (U8)*s < 32 ? ' ' : *s;
                        s++;
                    } else {
                        memcpy(acc.t, s, skip);
                        acc.t += skip;
                        s += skip;
                    }
                }
            } else if (targ_is_utf8) {
                const STRLEN from = acc.used();
                S_append_upgraded(acc, s, itemsize);
                // Converting leaves bytes below 32 as they are, and bytes of longer characters are
                // at least 0x80, so a byte scan over the new part finds just the control
                // characters.
                for (char *p = SvPVX(acc.sv) + from; p < acc.t; p++)
                    if ((U8)*p < 32)
                        *p = ' ';
            } else {
                acc.need(itemsize);
                for (STRLEN n = 0; n < itemsize; n++)
                    acc.t[n] = (U8)s[n] < 32 ? ' ' : s[n];
                acc.t += itemsize;
            }
            break;
        }

        case FC_CHOP: {
            const char *s = chophere;
            // The white space at the break is removed with the printed text, so the next line
            // starts with a word. It remains if a blank is not among the break characters.
            if (chopspace)
                while (s < itemend && S_isspace(*s))
                    s++;
            // Text was taken from the value, so a repetition makes progress even if its output
            // looks the same; FC_BLANK then skips the fingerprint test.
            if (s != item)
                chopped = true;
            Zorv_sv_chop(sv, s);
            // What is left is a string: a number it held no longer stands for it.
            if (s != item && SvPOKp(sv))
                SvFLAGS(sv) &= ~(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_IVisUV);
            set_magic(sv);
            break;
        }

        case FC_LINE1:
        case FC_LINES: {
            const bool oneline = code == FC_LINE1;
            // The FC_CHOP after FC_LINE1 must remove just the line and its newline. With chopspace
            // on it would also eat the indentation of the next line.
            if (oneline)
                chopspace = false;
            STRLEN len;
            item = S_item_pv(acc, sv, &len);
            itemend = item + len;
            chophere = itemend;
            item_is_utf8 = SvUTF8(sv) && !in_bytes;
            S_mix(print, item, len);
            if (!len)
                break;
            gotsome = true;
            STRLEN copy = len;
            for (const char *s = item; s < itemend; s++) {
                if (*s != '\n')
                    continue;
                if (oneline) {
                    copy = (STRLEN)(s - item);
                    chophere = s + 1;
                    break;
                }
                // FC_LINESTART has counted the first line, so each inner newline adds one. A
                // newline at the very end is left out, because the picture supplies its own:
                // "a\nb\n" copies 3 bytes and adds 1 line.
                if (s + 1 == itemend)
                    copy--;
                else
                    lines++;
            }
            const char *from = item;
            if (targ_is_utf8 && !item_is_utf8) {
                SV *tmp = Zorv_sv_2mortal(Zorv_newSVpvn(item, copy));
                Zorv_sv_utf8_upgrade_flags_grow(tmp, 0, 0);
                from = SvPVX_const(tmp);
                copy = SvCUR(tmp);
            } else if (item_is_utf8 && !targ_is_utf8) {
                S_acc_to_utf8(acc, targ_is_utf8);
            }
            acc.need(copy + reserve);
            memcpy(acc.t, from, copy);
            acc.t += copy;
            break;
        }

        case FC_DECIMAL:
        case FC_ZERODECIMAL: {
            const U32 flags = S_word(prog, pc++) & 0xffff;
            // An undefined value in a '^' number field leaves the line unfilled, so that a '~'
            // line can vanish; an '@' field prints it as a number.
            if ((flags & NUM_CHOP) && !SvOK(sv)) {
                acc.fill(' ', fieldsize);
                break;
            }
            gotsome = true;
            const NV value = S_item_nv(acc, sv);
            S_mix(print, &value, sizeof value);
            if (S_num_overflow(value, (I32)fieldsize, (I32)flags)) {
                acc.fill('#', fieldsize);
                break;
            }
            const char *fmt;
            if (code == FC_DECIMAL)
                fmt = (flags & NUM_POINT) ? "%#*.*f" : "%*.*f";
            else
                fmt = (flags & NUM_POINT) ? "%#0*.*f" : "%0*.*f";
            acc.need(fieldsize + 32);
            const bool local = (S_run_hints() & HINT_LOCALE) && ZV_numeric_standard;
            if (local)
                Zorv_set_numeric_local();
            const STRLEN room = SvLEN(acc.sv) - acc.used();
            snprintf(acc.t, room, fmt, (int)fieldsize, (int)(flags & NUM_DECIMALS), (double)value);
            if (local)
                Zorv_set_numeric_standard();
            // The position moves by the field's width and not by what snprintf returned, so that
            // the columns after it stay in place.
            acc.t += fieldsize;
            break;
        }

        case FC_NEWLINE: {
            pic++;
            char *const line = SvPVX(acc.sv) + acc.linemark;
            // Stripping stops at the line's start, so an empty line cannot eat into the one
            // before.
            while (acc.t > line && acc.t[-1] == ' ')
                acc.t--;
            acc.need(1);
            *acc.t++ = '\n';
            break;
        }

        case FC_BLANK: {
            const U32 again = S_word(prog, pc++) & 0xffff;
            if (gotsome) {
                if (!again)
                    break;
                S_repeat &last = S_last_repeat;
                // Equal start and end lengths show that nothing was appended between the two
                // repetitions. With the same op, accumulator and fingerprint as well, and nothing
                // chopped, another round would print the same line again.
                if (!chopped && last.op == ZV_op && last.acc == acc.sv && last.len == startlen &&
                    last.print == print) {
                    // The line the last repetition printed already: end it.
                    last.op = nullptr;
                    acc.t = SvPVX(acc.sv) + acc.linemark;
                    lines--;
                    break;
                }
                S_finish(acc, targ_is_utf8, lines);
                last = {ZV_op, acc.sv, SvCUR(acc.sv), print};
                ZV_stack_sp = origmark;
                // Control goes back to the op's first operand with the stack emptied to the mark,
                // so the picture and its values are pushed afresh. The rest of the picture has to
                // wait until this line ends its repeating.
                return cLISTOPx(ZV_op)->op_first;
            } else {
                // Nothing was printed on the line, so the output is cut back to its start and the
                // count taken back.
                acc.t = SvPVX(acc.sv) + acc.linemark;
                lines--;
            }
            break;
        }

        case FC_MORE: {
            const char *s = chophere;
            if (chopspace)
                while (s < itemend && S_isspace(*s))
                    s++;
            if (s < itemend) {
                const SSize_t d = (SSize_t)fieldsize - (SSize_t)itemsize;
                if (d) {
                    fieldsize -= d;
                    if (d > 0)
                        acc.fill(' ', (STRLEN)d);
                }
                const char *const start = SvPVX_const(acc.sv);
                // The dots go over the last three characters, unless these are blanks; then they
                // move left to follow the text directly. "ab" padded to 6 becomes "ab... ". Output
                // shorter than three bytes is filled up first.
                STRLEN at = acc.used() >= 3 ? acc.used() - 3 : 0;
                if (acc.used() >= 3 && memcmp(start + at, "   ", 3) == 0)
                    while (at > 0 && S_isspace(start[at - 1]))
                        at--;
                if (at + 3 > acc.used())
                    acc.fill(' ', at + 3 - acc.used());
                memcpy(SvPVX(acc.sv) + at, "...", 3);
            }
            break;
        }

        case FC_END:
            // The op has finished, so a later run must not be taken for a further repetition of
            // this one.
            S_last_repeat.op = nullptr;
            S_finish(acc, targ_is_utf8, lines);
            ZV_stack_sp = origmark;
            *++ZV_stack_sp = &ZV_sv_yes;
            return ZV_op->op_next;

        default: // words past the known codes are skipped
            break;
        }
    }
}
