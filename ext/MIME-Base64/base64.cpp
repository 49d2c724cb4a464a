// MIME::Base64 and MIME::QuotedPrint: the Base64 and quoted-printable
// content transfer encodings, both directions.
#include <stdio.h>
#include <string.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Indexed by a 6-bit value, 0 to 63; the encoder masks or shifts its operands so that they stay in
// that range.
constexpr char basis_64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// XX and EQ both lie above 63 and have their two top bits set, so one OR over several looked-up
// values shows whether any of them is not a plain digit.
const unsigned char XX = 255; // not of the alphabet
const unsigned char EQ = 254; // the padding "="

// The reverse of basis_64, built at compile time: a byte of input gives its 6-bit value, XX or EQ.
// 'A' gives 0 and '/' gives 63.
struct Index64 {
    unsigned char v[256];
    constexpr Index64() : v() {
        // XX goes in first and the loops below overwrite the 65 bytes that mean something, so line
        // ends and other stray bytes stay XX and the decoder skips them.
        for (int i = 0; i < 256; i++)
            v[i] = XX;
        for (int i = 0; i < 64; i++)
            v[(unsigned char)basis_64[i]] = (unsigned char)i;
        v[(unsigned char)'='] = EQ;
    }
};
constexpr Index64 index_64;

// Length of an encoded line without its end-of-line text. It is a multiple of 4, so a full Base64
// line holds whole groups.
const STRLEN MAX_LINE = 76;

// The end-of-line text: the argument when given and defined, else "\n".
const char *S_eol(const Args &a, I32 i, STRLEN *len) {
    // A defined but empty argument is kept, with length 0. The encoders then break no lines at
    // all.
    if (a.items > i && SvOK(a.arg(i)))
        return Zorv_sv_2pv_flags(a.arg(i), len, SVopt_GET_MAGIC);
    *len = 1;
    return "\n";
}

// The bytes of an encoder's input, downgraded in place from UTF-8.
const unsigned char *S_input(SV *sv, STRLEN *len) {
    // Get magic runs here once; the string fetch at the end passes no flags, so it does not run
    // again.
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    Zorv_sv_utf8_downgrade(sv, false);
    return (const unsigned char *)Zorv_sv_2pv_flags(sv, len, 0);
}

// Spreads 3 bytes over 4 characters and returns the next write position. "Man" is 77, 97, 110,
// which gives the indexes 19, 22, 5, 46 and so "TWFu".
char *S_encode_group(char *r, const unsigned char *s) {
    const unsigned c1 = s[0], c2 = s[1], c3 = s[2];
    r[0] = basis_64[c1 >> 2];
    r[1] = basis_64[((c1 & 0x3) << 4) | (c2 >> 4)];
    r[2] = basis_64[((c2 & 0xF) << 2) | (c3 >> 6)];
    r[3] = basis_64[c3 & 0x3F];
    return r + 4;
}

bool S_isxdigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Valid only for characters that S_isxdigit accepts. Setting bit 0x20 folds upper case to lower,
// so 'F' and 'f' both give 15.
int S_xvalue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Tells which bytes quoted-printable may copy as they are. '=' is left out because it starts an
// escape; tab and space pass here, but encode_qp still escapes them at the end of a line.
bool qp_isplain(unsigned char c) {
    return c == '\t' || (c >= ' ' && c <= '~' && c != '=');
}

} // namespace

extern "C" {

void XS_MIME__Base64_encode_base64(CV *cv) {
    const Args a = xs_args();
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, "sv, ...");
    STRLEN eollen;
    const char *eol = S_eol(a, 1, &eollen);
    STRLEN len;
    const unsigned char *str = S_input(a.arg(0), &len);

    // Each group of up to 3 bytes makes 4 characters, and each begun line adds one end of line. 58
    // bytes give 80 characters on 2 lines, so 80 + 2 * eollen. Empty input stays at 0 and gets no
    // end of line.
    STRLEN rlen = (len + 2) / 3 * 4;
    if (rlen)
        rlen += ((rlen - 1) / MAX_LINE + 1) * eollen;
    // rlen counts the text alone. The closing NUL goes one byte past it, so this relies on
    // Zorv_newSV to reserve that extra byte.
    SV *result = Zorv_newSV(rlen ? rlen : 1);
    SvPOK_only(result);
    char *r = SvPVX(result);
    // Whole lines of 19 groups (76 characters), then the rest.
    const STRLEN line_bytes = MAX_LINE / 4 * 3;
    while (len >= line_bytes) {
        for (int g = 0; g < 19; g++, str += 3)
            r = S_encode_group(r, str);
        len -= line_bytes;
        memcpy(r, eol, eollen);
        r += eollen;
    }
    // An input that is a multiple of 57 bytes has had its last end of line above and must not get
    // another one here.
    if (len) {
        while (len >= 3) {
            r = S_encode_group(r, str);
            str += 3;
            len -= 3;
        }
        // One or two bytes are left. The missing ones count as zero bits and '=' fills the group:
        // "M" gives "TQ==" and "Ma" gives "TWE=".
        if (len) {
            const unsigned c1 = str[0], c2 = len > 1 ? str[1] : 0;
            *r++ = basis_64[c1 >> 2];
            *r++ = basis_64[((c1 & 0x3) << 4) | (c2 >> 4)];
            *r++ = len > 1 ? basis_64[(c2 & 0xF) << 2] : '=';
            *r++ = '=';
        }
        memcpy(r, eol, eollen);
        r += eollen;
    }
    *r = '\0';
    SvCUR(result) = (STRLEN)(r - SvPVX(result));
    xs_return1(a, Zorv_sv_2mortal(result));
}

// Decodes until the input ends or padding is met; what follows the padding is ignored. Bytes
// outside the alphabet are skipped without a warning.
void XS_MIME__Base64_decode_base64(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    STRLEN len;
    const unsigned char *str = (const unsigned char *)Zorv_sv_2pvbyte(a.arg(0), &len);
    const unsigned char *const end = str + len;
    // Upper bound for the output, since 4 characters give at most 3 bytes. Skipped bytes only make
    // the result shorter, and the real length is set at the end.
    const STRLEN rlen = len * 3 / 4;
    SV *result = Zorv_newSV(rlen ? rlen : 1);
    SvPOK_only(result);
    unsigned char *r = (unsigned char *)SvPVX(result);
    const bool dowarn = ZV_dowarn & G_WARN_ON;

    while (str < end) {
        // Four alphabet characters in a row, the usual case, go at once.
        if (end - str >= 4) {
            const unsigned c0 = index_64.v[str[0]], c1 = index_64.v[str[1]],
                           c2 = index_64.v[str[2]], c3 = index_64.v[str[3]];
            // A single XX or EQ among the four lifts the OR to 64 or more, and the group then goes
            // through the slow path from the same position.
            if ((c0 | c1 | c2 | c3) < 64) {
                r[0] = (unsigned char)(c0 << 2 | c1 >> 4);
                r[1] = (unsigned char)(c1 << 4 | c2 >> 2);
                r[2] = (unsigned char)(c2 << 6 | c3);
                r += 3;
                str += 4;
                continue;
            }
        }
        unsigned char c[4];
        int i = 0;
        // Gathers the next four digits or padding signs, passing over other bytes, so a group may
        // be split by a line end.
        do {
            const unsigned char uc = index_64.v[*str++];
            if (uc != XX)
                c[i++] = uc;
            // The input ended inside or right after a group. With no digit collected this is just
            // trailing line ends and gives no warning; a single digit holds only 6 bits, too few
            // for a byte, and is dropped.
            if (str == end) {
                if (i < 4) {
                    if (i && dowarn)
                        Zorv_warn("Premature end of base64 data");
                    if (i < 2)
                        goto done;
                    // Missing places are filled as if padded, so "TQ" decodes like "TQ==" and the
                    // tests below also end the loop.
                    if (i == 2)
                        c[2] = EQ;
                    c[3] = EQ;
                }
                break;
            }
        } while (i < 4);

        // The first byte needs both of the first two digits, so padding in either place leaves
        // nothing to write.
        if (c[0] == EQ || c[1] == EQ) {
            if (dowarn)
                Zorv_warn("Premature padding of base64 data");
            break;
        }
        *r++ = (unsigned char)(c[0] << 2 | (c[1] & 0x30) >> 4);
        // Padding in the third place means that the group held one byte, in the fourth that it
        // held two. Either one ends the decoding.
        if (c[2] == EQ)
            break;
        *r++ = (unsigned char)((c[1] & 0x0F) << 4 | (c[2] & 0x3C) >> 2);
        if (c[3] == EQ)
            break;
        *r++ = (unsigned char)((c[2] & 0x03) << 6 | c[3]);
    }
done:
    *r = '\0';
    SvCUR(result) = (STRLEN)((char *)r - SvPVX(result));
    xs_return1(a, Zorv_sv_2mortal(result));
}

// Alternates between a run of plain bytes, copied whole, and one byte that needs an escape or is a
// newline. linelen counts the characters already on the current output line.
void XS_MIME__QuotedPrint_encode_qp(CV *cv) {
    const Args a = xs_args();
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, "sv, ...");
    STRLEN eollen;
    const char *eol = S_eol(a, 1, &eollen);
    const bool binary = a.items > 2 && SvTRUE(a.arg(2));
    STRLEN sv_len;
    const char *beg = (const char *)S_input(a.arg(0), &sv_len);
    const char *const end = beg + sv_len;

    SV *result = Zorv_newSV(sv_len + 1);
    Zorv_sv_setpvn(result, "", 0);
    STRLEN linelen = 0;
    const char *p = beg;
    while (true) {
        const char *p_beg = p;
        while (p < end && qp_isplain((unsigned char)*p))
            p++;
        // Stepping back leaves p on the first trailing blank, which the escape branch takes. Later
        // rounds meet the remaining blanks the same way, so "a", two spaces and a newline become
        // "a=20=20" and the newline.
        if (p == end || *p == '\n') {
            // White space that ends a line is escaped.
            while (p > p_beg && (p[-1] == '\t' || p[-1] == ' '))
                p--;
        }
        STRLEN p_len = (STRLEN)(p - p_beg);
        if (p_len) {
            if (eollen) {
                // When an escape and more text follow, the run may fill only 76 - 4 = 72 columns:
                // "=XX" then ends at 75 and column 76 is free for the "=" of a soft break.
                const STRLEN max_last_line = (p == end || *p == '\n')         ? MAX_LINE
                                             : (p + 1 == end || p[1] == '\n') ? MAX_LINE - 3
                                                                              : MAX_LINE - 4;
                while (p_len + linelen > max_last_line) {
                    // One column is kept for the "=" of the soft break. linelen is at most 75
                    // here, so the subtraction cannot wrap; at 75 nothing is copied and only the
                    // break is written.
                    STRLEN len = MAX_LINE - 1 - linelen;
                    if (len > p_len)
                        len = p_len;
                    Zorv_sv_catpvn_flags(result, p_beg, len, 0);
                    p_beg += len;
                    p_len -= len;
                    Zorv_sv_catpvn_flags(result, "=", 1, 0);
                    Zorv_sv_catpvn_flags(result, eol, eollen, 0);
                    linelen = 0;
                }
            }
            if (p_len) {
                Zorv_sv_catpvn_flags(result, p_beg, p_len, 0);
                linelen += p_len;
            }
        }
        if (p == end)
            break;
        // In binary mode, or without an end-of-line text, a newline is data and falls through to
        // the escape as "=0A".
        if (*p == '\n' && eollen && !binary) {
            Zorv_sv_catpvn_flags(result, eol, eollen, 0);
            p++;
            linelen = 0;
        } else {
            if (eollen && linelen > MAX_LINE - 4) {
                Zorv_sv_catpvn_flags(result, "=", 1, 0);
                Zorv_sv_catpvn_flags(result, eol, eollen, 0);
                linelen = 0;
            }
            char buf[4];
            snprintf(buf, sizeof buf, "=%02X", (unsigned char)*p);
            Zorv_sv_catpvn_flags(result, buf, 3, 0);
            p++;
            linelen += 3;
        }
        // Room is nearly gone, so the final size is projected from the growth so far: 200
        // characters written for 100 of 300 bytes gives 600. p has advanced by now, so the divisor
        // is not 0.
        if (SvLEN(result) > 80 && SvLEN(result) - SvCUR(result) < 3) {
            const STRLEN expected = SvCUR(result) * sv_len / (STRLEN)(p - beg);
            Zorv_sv_grow(result, expected);
        }
    }
    // The last line is unfinished. A soft break ends it without adding a newline to the decoded
    // text.
    if (SvCUR(result) && eollen && linelen) {
        Zorv_sv_catpvn_flags(result, "=", 1, 0);
        Zorv_sv_catpvn_flags(result, eol, eollen, 0);
    }
    xs_return1(a, Zorv_sv_2mortal(result));
}

// The output is never longer than the input, so len bytes are enough.
void XS_MIME__QuotedPrint_decode_qp(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    STRLEN len;
    const char *str = Zorv_sv_2pvbyte(a.arg(0), &len);
    const char *const end = str + len;
    SV *result = Zorv_newSV(len ? len : 1);
    SvPOK_only(result);
    char *r = SvPVX(result);
    const char *whitespace = nullptr;
    while (str < end) {
        // Blanks are held back, with whitespace marking the first, until the next byte shows
        // whether they end a line.
        if (*str == ' ' || *str == '\t') {
            if (!whitespace)
                whitespace = str;
            // Dropping the "\r" leaves held blanks pending, so the "\n" that comes next discards
            // them too. A "\r" without "\n" is ordinary data.
            str++;
        } else if (*str == '\r' && str + 1 < end && str[1] == '\n') {
            str++;
        } else if (*str == '\n') {
            whitespace = nullptr;
            *r++ = *str++;
        } else {
            if (whitespace) {
                while (whitespace < str)
                    *r++ = *whitespace++;
                whitespace = nullptr;
            }
            if (*str == '=') {
                // "=41" gives 4 << 4 | 1, which is 0x41 or "A". An "=" that starts neither an
                // escape nor a soft break is copied as it stands.
                if (str + 2 < end && S_isxdigit(str[1]) && S_isxdigit(str[2])) {
                    *r++ = (char)(S_xvalue(str[1]) << 4 | S_xvalue(str[2]));
                    str += 3;
                } else {
                    // A soft line break: "=", white space, a line end.
                    const char *p = str + 1;
                    while (p < end && (*p == ' ' || *p == '\t'))
                        p++;
                    if (p < end && *p == '\n')
                        str = p + 1;
                    else if (p + 1 < end && *p == '\r' && p[1] == '\n')
                        str = p + 2;
                    else
                        *r++ = *str++;
                }
            } else {
                *r++ = *str++;
            }
        }
    }
    // Blanks at the very end of the input have no line end after them and are kept.
    if (whitespace)
        while (whitespace < str)
            *r++ = *whitespace++;
    *r = '\0';
    SvCUR(result) = (STRLEN)(r - SvPVX(result));
    xs_return1(a, Zorv_sv_2mortal(result));
}

void boot_MIME__Base64(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("3.08");
    Zorv_newXS_flags("MIME::Base64::encode_base64", XS_MIME__Base64_encode_base64, __FILE__, "$;$",
                     0);
    Zorv_newXS_flags("MIME::Base64::decode_base64", XS_MIME__Base64_decode_base64, __FILE__, "$",
                     0);
    // The optional arguments are the end-of-line text and the binary flag, in that order.
    Zorv_newXS_flags("MIME::QuotedPrint::encode_qp", XS_MIME__QuotedPrint_encode_qp, __FILE__,
                     "$;$$", 0);
    Zorv_newXS_flags("MIME::QuotedPrint::decode_qp", XS_MIME__QuotedPrint_decode_qp, __FILE__, "$",
                     0);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
