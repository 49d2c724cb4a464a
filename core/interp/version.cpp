// Version objects: the syntax check, parsing into a blessed hash of parts,
// conversion of values, the three string forms and comparison.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorv/zorv.h"

namespace {

// Whether the hash holds the key (a negative length marks UTF-8 key bytes).
bool key_exists(HV *hv, const char *key, I32 klen) {
    return Zorv_hv_common_key_len(hv, key, klen, HV_ACTION_EXISTS, nullptr, 0) != nullptr;
}

// Largest value a version part may take; scanning caps at it and marks the object with vinf.
constexpr I32 kPartMax = 0x7fffffff;

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Besides the end of the string and white space, a semicolon or closing brace may follow, so a
// version can be checked inside source text.
inline bool ends_version(char c) {
    return c == '\0' || is_space(c) || c == ';' || c == '}';
}

// Needs s and errstr in the enclosing function. It returns the start of the input and sets errstr
// if given; success leaves errstr untouched, so the caller must preset it to null.
#define BADVERSION(msg)                                                                            \
    do {                                                                                           \
        if (errstr)                                                                                \
            *errstr = "Invalid version format (" msg ")";                                          \
        return s;                                                                                  \
    } while (0)

// Returns null for a missing key. No reference is counted, so the value still belongs to the hash.
SV *S_get(HV *hv, const char *key) {
    SV **svp = (SV **)Zorv_hv_common_key_len(hv, key, (I32)strlen(key), HV_ACTION_SLOT, nullptr, 0);
    return svp ? *svp : nullptr;
}

void S_store(HV *hv, const char *key, SV *val) {
    Zorv_hv_common_key_len(hv, key, (I32)strlen(key), HV_ACTION_STORE, val, 0);
}

bool S_has(HV *hv, const char *key) {
    return key_exists(hv, key, (I32)strlen(key));
}

IV S_iv(SV *sv) {
    return Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// The object's hash, after the damage check.
HV *S_object(SV *vs) {
    if (SvROK(vs))
        vs = SvRV(vs);
    // S_parts dereferences without a test and relies on this check having passed first.
    if (!Zorv_vverify(vs))
        Zorv_croak("Invalid version object");
    return (HV *)vs;
}

AV *S_parts(HV *hv) {
    return (AV *)SvRV(S_get(hv, "version"));
}

// A missing element reads as 0, so gaps in the array do no harm to printing or comparing.
IV S_part(AV *av, I32 i) {
    SV **svp = Zorv_av_fetch(av, i, 0);
    return svp ? S_iv(*svp) : 0;
}

} // namespace

extern "C" {

// Checks syntax without building anything: d advances while s keeps the start for errors and
// rescans. The out parameters are optional and are written only on success; sqv is also an input
// that can force the dotted form.
const char *Zorv_prescan_version(const char *s, bool strict, const char **errstr, bool *sqv,
                                 int *ssaw_decimal, int *swidth, bool *salpha) {
    bool qv = sqv ? *sqv : false;
    int saw_decimal = 0;
    bool alpha = false;
    const char *d = s;

    // With the dotted form forced, even "1.2" is read as separate parts and not as a decimal
    // fraction.
    if (qv && is_digit(*d))
        goto dotted_decimal_version;

    if (*d == 'v') {
        d++;
        if (!is_digit(*d))
            BADVERSION("dotted-decimal versions require at least three parts");
        qv = true;
    dotted_decimal_version:
        if (strict && d[0] == '0' && is_digit(d[1]))
            BADVERSION("no leading zeros");
        while (is_digit(*d))
            d++;
        if (*d == '.') {
            saw_decimal++;
            d++;
        } else {
            if (strict)
                BADVERSION("dotted-decimal versions require at least three parts");
            goto version_prescan_finish;
        }
        {
            // i counts the parts after the first and j the digits of the current one. Strict mode
            // wants i to reach 2, so v1.2.3 passes and v1.2 fails.
            int i = 0;
            int j = 0;
            while (is_digit(*d)) {
                i++;
                while (is_digit(*d)) {
                    d++;
                    j++;
                    if (strict && j > 3)
                        BADVERSION("maximum 3 digits between decimals");
                }
                if (*d == '_') {
                    if (strict)
                        BADVERSION("no underscores");
                    if (alpha)
                        BADVERSION("multiple underscores");
                    d++;
                    // Once alpha is set, another underscore or a point is an error, so the
                    // underscore can only set off the last part: v1.2_3 passes, v1.2_3.4 does not.
                    alpha = true;
                } else if (*d == '.') {
                    if (alpha)
                        BADVERSION("underscores before decimal");
                    saw_decimal++;
                    d++;
                } else if (!is_digit(*d)) {
                    break;
                }
                j = 0;
            }
            if (strict && i < 2)
                BADVERSION("dotted-decimal versions require at least three parts");
        }
    } else {
        if (strict) {
            if (*d == '.')
                BADVERSION("0 before decimal required");
            if (*d == '0' && is_digit(d[1]))
                BADVERSION("no leading zeros");
        }
        while (is_digit(*d))
            d++;
        if (*d == '.') {
            saw_decimal++;
            d++;
        } else if (ends_version(*d)) {
            // An empty input, or one with a terminator at once, has no version; plain digits such
            // as "12" are complete as they stand.
            if (d == s)
                BADVERSION("version required");
            goto version_prescan_finish;
        } else if (d == s) {
            BADVERSION("non-numeric data");
        } else if (*d == '_') {
            if (strict)
                BADVERSION("no underscores");
            if (is_digit(d[1]))
                BADVERSION("alpha without decimal");
            BADVERSION("misplaced underscore");
        } else {
            BADVERSION("non-numeric data");
        }

        // Lax mode accepts a bare trailing point as in "1.", while strict mode wants a digit after
        // it.
        if (!is_digit(*d) && (strict || !ends_version(*d)))
            BADVERSION("fractional part required");
        while (is_digit(*d)) {
            d++;
            // A second point shows that the text is dotted after all, as in 1.2.3. Scanning
            // restarts from s in the other branch, this time with qv set.
            if (*d == '.' && is_digit(d[-1])) {
                if (alpha)
                    BADVERSION("underscores before decimal");
                if (strict)
                    BADVERSION("dotted-decimal versions must begin with 'v'");
                d = s;
                qv = true;
                goto dotted_decimal_version;
            }
            if (*d == '_') {
                if (strict)
                    BADVERSION("no underscores");
                if (alpha)
                    BADVERSION("multiple underscores");
                // An underscore must have a digit after it, so "1.2_" is refused.
                if (!is_digit(d[1]))
                    BADVERSION("misplaced underscore");
                d++;
                alpha = true;
            }
        }
    }

version_prescan_finish:
    // Trailing white space is consumed, so the returned pointer may lie beyond the last digit.
    // Something like "1.2abc" is refused just below.
    while (is_space(*d))
        d++;
    if (!is_digit(*d) && !(*d == '\0' || *d == ';' || *d == '}'))
        BADVERSION("non-numeric data");

    if (sqv)
        *sqv = qv;
    if (swidth)
        *swidth = 3;
    if (ssaw_decimal)
        *ssaw_decimal = saw_decimal;
    if (salpha)
        *salpha = alpha;
    return d;
}

// Makes rv a reference to a new "version" hash, fills it from s and returns the first unread
// character. The part array holds integers: the decimal 1.002003 becomes 1, 2, 3, and so does
// v1.2.3.
const char *Zorv_scan_version(const char *s, SV *rv, bool qv) {
    SV *hvsv = Zorv_newSVrv(rv, "version");
    Zorv_sv_upgrade(hvsv, SVt_PVHV);
    HV *hv = (HV *)hvsv;
    SvFLAGS(hv) |= SVphv_SHAREKEYS;
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);

    while (is_space(*s))
        s++;
    const char *errstr = nullptr;
    int saw_decimal = 0;
    int width = 3;
    bool alpha = false;
    bool vinf = false;
    const char *last = Zorv_prescan_version(s, false, &errstr, &qv, &saw_decimal, &width, &alpha);
    if (errstr) {
        // The word "undef" fails the syntax check but is accepted as version 0; other bad text
        // croaks.
        if (strcmp(s, "undef") != 0) {
            // The array is not yet attached to the hash, so it must be released before the croak
            // leaves this function.
            SvREFCNT_dec((SV *)av);
            Zorv_croak("%s", errstr);
        }
    }

    // start keeps a leading 'v' for the "original" text, while s moves past it to the digits.
    const char *start = s;
    if (*s == 'v')
        s++;
    const char *pos = s;
    if (qv)
        S_store(hv, "qv", Zorv_newSViv(1));
    if (alpha)
        S_store(hv, "alpha", Zorv_newSViv(1));

    while (is_digit(*pos))
        pos++;
    // "undef" begins with a letter, so the loop is skipped and s stays at start.
    if (!is_alpha(*pos)) {
        for (;;) {
            I32 rev = 0;
            // Groups after the point of a decimal version weigh their digits 100, 10, 1, so short
            // groups are filled on the right: 1.5 gives 1 and 500. The test s > start leaves out
            // the integer part.
            if (!qv && s > start && saw_decimal == 1) {
                I32 mult = 100;
                for (; s < pos; s++) {
                    if (*s == '_')
                        continue;
                    const I32 orev = rev;
                    rev += (*s - '0') * mult;
                    mult /= 10;
                    if (rev < orev) {
                        Zorv_ck_warner(ZORV_WARN_OVERFLOW, "Integer overflow in version %d",
                                       kPartMax);
                        rev = kPartMax;
                        vinf = true;
                        break;
                    }
                }
            } else {
                // Integer and dotted parts are summed in 64 bits, so passing the limit is seen
                // before the value is narrowed to I32.
                I64 acc = 0;
                for (; s < pos; s++) {
                    if (*s == '_')
                        continue;
                    acc = acc * 10 + (*s - '0');
                    if (acc > kPartMax) {
                        Zorv_ck_warner(ZORV_WARN_OVERFLOW, "Integer overflow in version");
                        acc = kPartMax;
                        vinf = true;
                        break;
                    }
                }
                rev = (I32)acc;
            }
            Zorv_av_push(av, Zorv_newSViv(rev));
            // After an overflow the remaining parts are dropped, and s jumps to the end found by
            // the syntax check so the rest is not reported as unread.
            if (vinf) {
                s = last;
                break;
            }
            if (*pos == '.') {
                s = ++pos;
            } else if (*pos == '_' && is_digit(pos[1])) {
                s = ++pos;
            } else if (*pos == ',' && is_digit(pos[1])) {
                s = ++pos;
            } else if (is_digit(*pos)) {
                s = pos;
            } else {
                s = pos;
                break;
            }
            if (qv) {
                while (is_digit(*pos))
                    pos++;
            } else {
                int digits = 0;
                // An underscore is stepped over without counting as a digit, so 1.2_3 has the
                // single group 2_3, which yields 230.
                while ((is_digit(*pos) || *pos == '_') && digits < 3) {
                    if (*pos != '_')
                        digits++;
                    pos++;
                }
            }
        }
    }
    if (qv) {
        // Dotted versions get at least three parts, so v1.2 is stored as 1, 2, 0. AvFILLp is the
        // last index, hence the + 1.
        for (I32 len = (I32)AvFILLp(av) + 1; len < 3; len++)
            Zorv_av_push(av, Zorv_newSViv(0));
    }

    if (vinf) {
        S_store(hv, "original", Zorv_newSVpvn("v.Inf", 5));
        S_store(hv, "vinf", Zorv_newSViv(1));
    } else if (s > start) {
        SV *orig = Zorv_newSVpvn(start, (STRLEN)(s - start));
        // The dotted form was requested for text with one point and no 'v'. Storing v1.2 in place
        // of 1.2 lets the text be parsed again to the same parts.
        if (qv && saw_decimal == 1 && *start != 'v') {
            SV *v = Zorv_newSVpvn("v", 1);
            Zorv_sv_catpvn_flags(v, SvPVX(orig), SvCUR(orig), 0);
            SvREFCNT_dec(orig);
            orig = v;
        }
        S_store(hv, "original", orig);
    } else {
        // Nothing was read, as with "undef", so the object stands for version 0.
        S_store(hv, "original", Zorv_newSVpvn("0", 1));
        Zorv_av_push(av, Zorv_newSViv(0));
    }
    // The new reference takes over the array's only count, so av is not released here.
    S_store(hv, "version", Zorv_newRV_noinc((SV *)av));

    if (strcmp(s, "undef") == 0)
        s += 5;
    return s;
}

// Turns ver itself into a version object and returns it. The value is first reduced to text,
// chosen by how it is held: number, v-string or ordinary string.
SV *Zorv_upg_version(SV *ver, bool qv) {
    const char *version;
    SV *text;
    MAGIC *mg;
    // A number that also has a string of exactly three bytes is taken from that string and not
    // formatted.
    if (SvNOK(ver) && !(SvPOK(ver) && SvCUR(ver) == 3)) {
        char tbuf[64];
        const char *loc = setlocale(LC_NUMERIC, nullptr);
        // The name is copied because a later setlocale call may overwrite the string returned by
        // this one.
        char *saved = loc ? strdup(loc) : nullptr;
        // The "C" locale guarantees a point as decimal separator; a locale with a comma would
        // yield text the scanner refuses.
        setlocale(LC_NUMERIC, "C");
        // Nine places make three full groups of three digits, so 1.002003 prints as 1.002003000
        // and is trimmed back below.
        int len = snprintf(tbuf, sizeof tbuf, "%.9f", Zorv_sv_2nv(ver));
        if (saved) {
            setlocale(LC_NUMERIC, saved);
            free(saved);
        }
        if (len < 0 || len >= (int)sizeof tbuf)
            len = (int)sizeof tbuf - 1;
        // The point stops this loop before the integer's own zeros: 10.000000000 becomes "10." and
        // then "10".
        while (len > 0 && tbuf[len - 1] == '0')
            len--;
        if (len > 0 && tbuf[len - 1] == '.')
            len--;
        text = Zorv_newSVpvn(tbuf, (STRLEN)len);
    } else if (SvMAGICAL(ver) && (mg = Zorv_mg_find(ver, ZORV_MAGIC_vstring))) {
        text = Zorv_newSVpvn(mg->mg_ptr, (STRLEN)mg->mg_len);
        qv = true;
    } else {
        STRLEN len;
        const char *p = Zorv_sv_2pv_flags(ver, &len, SVopt_GET_MAGIC);
        text = Zorv_newSVpv(p, 0);
    }
    // The text must be separate from ver, because Zorv_scan_version overwrites ver with the new
    // reference. Being mortal, it is released even if the scan croaks.
    Zorv_sv_2mortal(text);
    version = SvPVX(text);
    const char *s = Zorv_scan_version(version, ver, qv);
    // Leftover characters cause a warning, not a failure; the parts read so far stand.
    if (*s != '\0')
        Zorv_ck_warner(ZORV_WARN_MISC, "Version string '%s' contains invalid data; ignoring: '%s'",
                       version, s);
    return ver;
}

// Returns a new scalar and leaves ver as it was. An existing version object is copied part by
// part, so the two share no array; other values are copied and then converted in the copy.
SV *Zorv_new_version(SV *ver) {
    SV *rv = Zorv_newSV(0);
    if (SvROK(ver) && Zorv_sv_derived_from(ver, "version")) {
        HV *src = S_object(ver);
        SV *hvsv = Zorv_newSVrv(rv, "version");
        Zorv_sv_upgrade(hvsv, SVt_PVHV);
        HV *hv = (HV *)hvsv;
        SvFLAGS(hv) |= SVphv_SHAREKEYS;
        if (S_has(src, "qv"))
            S_store(hv, "qv", Zorv_newSViv(1));
        if (S_has(src, "alpha"))
            S_store(hv, "alpha", Zorv_newSViv(1));
        if (SV *w = S_get(src, "width"))
            S_store(hv, "width", Zorv_newSViv(S_iv(w)));
        if (SV *o = S_get(src, "original"))
            S_store(hv, "original", Zorv_newSVsv(o));
        AV *sav = S_parts(src);
        AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
        for (I32 i = 0; i <= AvFILLp(sav); i++)
            Zorv_av_push(av, Zorv_newSViv(S_part(sav, i)));
        S_store(hv, "version", Zorv_newRV_noinc((SV *)av));
        return rv;
    }
    MAGIC *mg;
    if (SvMAGICAL(ver) && (mg = Zorv_mg_find(ver, ZORV_MAGIC_vstring))) {
        const STRLEN len = (STRLEN)mg->mg_len;
        const char *p = mg->mg_ptr;
        // The copy lacks the v-string magic, so the prefix has to carry the dotted meaning: 1.2.3
        // becomes "v1.2.3" before conversion.
        if (len > 0 && is_digit(*p)) {
            Zorv_sv_setpvn(rv, "v", 1);
            Zorv_sv_catpvn_flags(rv, p, len, 0);
        } else {
            Zorv_sv_setpvn(rv, p, len);
        }
    } else {
        Zorv_sv_setsv_flags(rv, ver, SVopt_GET_MAGIC);
    }
    return Zorv_upg_version(rv, false);
}

// Tests the structure, not the class: a hash, or a reference to one, whose "version" entry refers
// to an array. S_parts needs exactly this.
bool Zorv_vverify(SV *vs) {
    if (SvROK(vs))
        vs = SvRV(vs);
    if (SvTYPE(vs) != SVt_PVHV)
        return false;
    SV *v = S_get((HV *)vs, "version");
    return v && SvROK(v) && SvTYPE(SvRV(v)) == SVt_PVAV;
}

// Builds the decimal form: parts 1, 2, 3 give 1.002003, or 1.002_003 if alpha is set. The last
// part is printed outside the loop because the underscore goes before it.
SV *Zorv_vnumify(SV *vs) {
    HV *hv = S_object(vs);
    const bool alpha = S_has(hv, "alpha");
    int width = 3;
    if (SV *w = S_get(hv, "width"))
        width = (int)S_iv(w);
    AV *av = S_parts(hv);
    const I32 len = (I32)AvFILLp(av);
    // len is the last index, not a count, so a negative value means an empty array.
    if (len < 0)
        return Zorv_newSVpvn("0", 1);
    IV digit = S_part(av, 0);
    SV *sv = Zorv_newSVpvf("%d.", (int)(digit < 0 ? -digit : digit));
    for (I32 i = 1; i < len; i++) {
        digit = S_part(av, i);
        // Narrow widths split a part with an underscore: with width 2, 123 prints as 12_3; with
        // width 1, as 1_23.
        if (width < 3) {
            const int denom = (width == 2 ? 10 : 100);
            const int a = (int)(digit < 0 ? -digit : digit);
            Zorv_sv_catpvf(sv, "%0*d_%d", width, a / denom, a % denom);
        } else {
            Zorv_sv_catpvf(sv, "%0*d", width, (int)digit);
        }
    }
    if (len > 0) {
        digit = S_part(av, len);
        if (alpha && width == 3)
            Zorv_sv_catpvn_flags(sv, "_", 1, 0);
        Zorv_sv_catpvf(sv, "%0*d", width, (int)digit);
    } else {
        // A single part still gets a full fraction group, so 1 prints as 1.000.
        Zorv_sv_catpvn_flags(sv, "000", 3, 0);
    }
    return sv;
}

// Builds the dotted form: parts 1, 2, 3 give v1.2.3, or v1.2_3 if alpha is set, with the last part
// again handled after the loop.
SV *Zorv_vnormal(SV *vs) {
    HV *hv = S_object(vs);
    const bool alpha = S_has(hv, "alpha");
    AV *av = S_parts(hv);
    const I32 len = (I32)AvFILLp(av);
    if (len < 0)
        return Zorv_newSVpvn("", 0);
    SV *sv = Zorv_newSVpvf("v%ld", (long)S_part(av, 0));
    for (I32 i = 1; i < len; i++)
        Zorv_sv_catpvf(sv, ".%ld", (long)S_part(av, i));
    if (len > 0) {
        const long digit = (long)S_part(av, len);
        if (alpha)
            Zorv_sv_catpvf(sv, "_%ld", digit);
        else
            Zorv_sv_catpvf(sv, ".%ld", digit);
    }
    // Pads to three parts: a last index of 0 adds .0.0, so 1 prints as v1.0.0, and an index of 1
    // adds one .0.
    for (I32 i = len; i < 2; i++)
        Zorv_sv_catpvn_flags(sv, ".0", 2, 0);
    return sv;
}

SV *Zorv_vstringify(SV *vs) {
    HV *hv = S_object(vs);
    // The text as first written wins over a rebuilt form, so 1.50 is not turned into 1.500.
    if (SV *o = S_get(hv, "original")) {
        if (SvPOK(o))
            return Zorv_newSVsv(o);
        // This is the shared undef value and not a fresh scalar like the other results.
        return &ZV_sv_undef;
    }
    return S_has(hv, "qv") ? Zorv_vnormal(vs) : Zorv_vnumify(vs);
}

// Returns -1, 0 or 1. Both operands must pass S_object, which croaks on a damaged one.
int Zorv_vcmp(SV *lhv, SV *rhv) {
    HV *l = S_object(lhv);
    HV *r = S_object(rhv);
    AV *lav = S_parts(l);
    AV *rav = S_parts(r);
    const bool lalpha = S_has(l, "alpha");
    const bool ralpha = S_has(r, "alpha");
    const I32 l_len = (I32)AvFILLp(lav);
    const I32 r_len = (I32)AvFILLp(rav);
    const I32 m = l_len < r_len ? l_len : r_len;
    int retval = 0;
    I32 i = 0;
    // The first unequal part decides. If the shared parts are all equal, i ends just past them,
    // and the loops below carry on from there.
    while (i <= m && retval == 0) {
        const IV left = S_part(lav, i);
        const IV right = S_part(rav, i);
        if (left < right)
            retval = -1;
        if (left > right)
            retval = 1;
        i++;
    }
    // With the same parts and the same count, an alpha version sorts below a plain one: v1.2_3
    // comes before v1.2.3.
    if (l_len == r_len && retval == 0) {
        if (lalpha && !ralpha)
            retval = -1;
        else if (ralpha && !lalpha)
            retval = 1;
    }
    // Extra parts matter only if one is not zero: 1, 2 equals 1, 2, 0 but is less than 1, 2, 1.
    // The alpha mark is not considered for unequal counts.
    if (l_len != r_len && retval == 0) {
        if (l_len < r_len) {
            while (i <= r_len && retval == 0) {
                if (S_part(rav, i) != 0)
                    retval = -1;
                i++;
            }
        } else {
            while (i <= l_len && retval == 0) {
                if (S_part(lav, i) != 0)
                    retval = 1;
                i++;
            }
        }
    }
    return retval;
}

} // extern "C"
