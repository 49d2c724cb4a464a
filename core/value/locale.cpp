// Locale state: the case-folding table of LC_CTYPE, the collation generation and
// key sizing of LC_COLLATE, and the switch between the standard and the
// program's own LC_NUMERIC with the local radix string.
#include <ctype.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// Keeps a set of global variables in step with the process locale. Zorv_init_i18nl10n applies the
// environment's locale, copies the names of three categories and passes them to the Zorv_new_
// functions, which cache the names and what follows from them. Zorv_set_numeric_standard and
// Zorv_set_numeric_local then flip LC_NUMERIC between "C" and the cached name, guarded by two
// flags, and reread the radix after a flip. Zorv_mem_collxfrm sizes its buffer from the cached
// growth figures and puts the collation generation before the key, so a key from an earlier locale
// can be recognized.
constexpr U8 S_ascii_other_case(unsigned c) {
    if (c >= 'A' && c <= 'Z')
        return (U8)(c + ('a' - 'A'));
    if (c >= 'a' && c <= 'z')
        return (U8)(c - ('a' - 'A'));
    return (U8)c;
}

struct FoldTable {
    U8 t[256];
};

// What the "C" locale answers, until the first LC_CTYPE change.
constexpr FoldTable S_c_fold() {
    FoldTable f{};
    for (unsigned i = 0; i < 256; i++)
        f.t[i] = S_ascii_other_case(i);
    return f;
}

inline bool S_is_standard_name(const char *name) {
    return strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0;
}

char *S_savepv(const char *s) {
    return Zorv_savepvn(s, (I32)strlen(s));
}

// Some systems answer "CATEGORY=lang_COUNTRY.codeset\n": keep what follows '='.
char *S_stdize_locale(char *locs) {
    char *eq = strchr(locs, '=');
    if (!eq)
        return locs;
    const char *dot = strchr(eq, '.');
    const char *nl = dot ? strchr(dot, '\n') : nullptr;
    // A name with '=' must also have a '.' after it and a newline as its very last character, or
    // the call croaks.
    if (!nl || nl[1] != '\0')
        Zorv_croak("Can't fix broken locale name \"%s\"", locs);
    // For "LC_CTYPE=en_US.UTF-8\n" the length is 11, which leaves "en_US.UTF-8".
    const size_t len = (size_t)(nl - eq - 1);
    // Source and destination overlap in the one buffer, so memcpy would not do.
    memmove(locs, eq + 1, len);
    locs[len] = '\0';
    return locs;
}

// The interpreter's error stream: STDERR's handle when it has one.
ZorvIO *S_error_stream() {
    // Each link is tested before the next one is followed, so a half-built STDERR glob leads to
    // the fallback stream.
    if (ZV_stderrgv && SvTYPE(ZV_stderrgv) == SVt_PVGV && isGV_with_GP(ZV_stderrgv) &&
        GvGP(ZV_stderrgv) && GvIOp(ZV_stderrgv) && IoOFP(GvIOp(ZV_stderrgv)))
        return IoOFP(GvIOp(ZV_stderrgv));
    return Zorv_ZorvIO_stderr();
}

// "UTF-8" or "UTF8" at the front of a code-set or locale name, in any case.
bool S_names_utf8(const char *name) {
    // The length is checked first so that the comparison stays inside a short name.
    const size_t len = strlen(name);
    return (len >= 5 && Zorv_ibcmp(name, "UTF-8", 5) == 0) ||
           (len >= 4 && Zorv_ibcmp(name, "UTF8", 4) == 0);
}

void S_warn_setlocale_failed(const char *lc_all, const char *lang) {
    ZorvIO *err = S_error_stream();
    ZorvIO_printf(err, "zorv: warning: Setting locale failed.\n");
    ZorvIO_printf(err, "zorv: warning: Please check that your locale settings:\n");
    ZorvIO_printf(err, "\tLC_ALL = %c%s%c,\n", lc_all ? '"' : '(', lc_all ? lc_all : "unset",
                  lc_all ? '"' : ')');
    for (char **e = environ; e && *e; e++) {
        // LC_ALL has its own line above and is not listed twice.
        if (strncmp(*e, "LC_", 3) != 0 || strncmp(*e, "LC_ALL=", 7) == 0)
            continue;
        if (const char *p = strchr(*e, '='))
            ZorvIO_printf(err, "\t%.*s = \"%s\",\n", (int)(p - *e), *e, p + 1);
    }
    ZorvIO_printf(err, "\tLANG = %c%s%c\n", lang ? '"' : '(', lang ? lang : "unset",
                  lang ? '"' : ')');
    ZorvIO_printf(err, "    are supported and installed on your system.\n");
}

// "C", "POSIX" or nothing: a name that leaves a category in the standard locale.
bool S_names_standard(const char *name) {
    return !name || !*name || S_is_standard_name(name);
}

// Whether setlocale(LC_ALL, "") would leave every category as it is: all of them
// are in the standard locale and the environment names no other. Loading the
// categories one by one from the environment is most of start-up otherwise.
bool S_environment_keeps_standard(const char *lc_all, const char *lang) {
    if (!S_names_standard(lc_all) || !S_names_standard(lang))
        return false;
    // An LC_ name that no category uses still counts here. That costs a setlocale call at worst
    // and cannot cause one to be left out.
    for (char **e = environ; e && *e; e++) {
        if (strncmp(*e, "LC_", 3) != 0)
            continue;
        const char *eq = strchr(*e, '=');
        if (!eq || !S_names_standard(eq + 1))
            return false;
    }
    // A null request asks without changing anything. The answer is "C" when the categories agree
    // on it.
    const char *now = setlocale(LC_ALL, nullptr);
    return now && strcmp(now, "C") == 0;
}

// A copy of the category's name as setlocale answers it, or NULL.
char *S_locale_copy(int category, const char *request) {
    // setlocale's answer may be overwritten by a later call, hence the copy, which the caller
    // releases with Zorv_safesysfree.
    const char *name = setlocale(category, request);
    return name ? S_savepv(name) : nullptr;
}

} // namespace

extern "C" {

// Owned heap string, replaced by Zorv_new_numeric and given back to setlocale by
// Zorv_set_numeric_local.
char *ZV_numeric_name = nullptr;
// This flag and the next are both true when the program's own locale is the standard one, which
// turns both switch functions into no-ops. The functions here never leave both false.
bool ZV_numeric_standard = true;
bool ZV_numeric_local = true;
// NULL stands for a plain point, so number parsers can test the pointer alone before they look for
// another radix.
SV *ZV_numeric_radix_sv = nullptr;
char *ZV_collation_name = nullptr;
bool ZV_collation_standard = true;
// Grows when the collation name changes or is dropped, and is copied to the front of the keys made
// meanwhile.
U32 ZV_collation_ix = 0;
// Base and multiplier form a linear estimate: a string of n bytes is expected to need base + mult
// * n key bytes.
Size_t ZV_collxfrm_base = 0;
Size_t ZV_collxfrm_mult = 2;
bool ZV_utf8locale = false;

} // extern "C"

namespace {

// Runs during static initialization, so the table is filled without a call to Zorv_init_i18nl10n.
[[maybe_unused]] const bool S_fold_ready = [] {
    constexpr FoldTable c = S_c_fold();
    memcpy(ZV_fold_locale, c.t, sizeof c.t);
    return true;
}();

} // namespace

extern "C" {

// localeconv describes the locale in force at this moment, so setlocale must come before this
// call.
void Zorv_set_numeric_radix(void) {
    const struct lconv *lc = localeconv();
    if (lc && lc->decimal_point) {
        if (strcmp(lc->decimal_point, ".") == 0) {
            SvREFCNT_dec(ZV_numeric_radix_sv);
            ZV_numeric_radix_sv = nullptr;
        } else if (ZV_numeric_radix_sv) {
            Zorv_sv_setpv(ZV_numeric_radix_sv, lc->decimal_point);
        } else {
            ZV_numeric_radix_sv = Zorv_newSVpv(lc->decimal_point, 0);
        }
        return;
    }
    SvREFCNT_dec(ZV_numeric_radix_sv);
    ZV_numeric_radix_sv = nullptr;
}

void Zorv_new_numeric(const char *newnum) {
    if (!newnum) {
        Zorv_safesysfree(ZV_numeric_name);
        ZV_numeric_name = nullptr;
        ZV_numeric_standard = true;
        ZV_numeric_local = true;
        return;
    }
    if (ZV_numeric_name && strcmp(ZV_numeric_name, newnum) == 0)
        return;
    // The new name is made before the old one is released: if S_stdize_locale croaks, the old name
    // and flags are still intact.
    char *name = S_stdize_locale(S_savepv(newnum));
    Zorv_safesysfree(ZV_numeric_name);
    ZV_numeric_name = name;
    ZV_numeric_standard = S_is_standard_name(newnum);
    ZV_numeric_local = true;
    Zorv_set_numeric_radix();
}

void Zorv_set_numeric_standard(void) {
    if (ZV_numeric_standard)
        return;
    setlocale(LC_NUMERIC, "C");
    ZV_numeric_standard = true;
    ZV_numeric_local = false;
    // The radix is now ".", so this drops the SV and puts the parsers back on their point-only
    // path.
    Zorv_set_numeric_radix();
}

void Zorv_set_numeric_local(void) {
    if (ZV_numeric_local)
        return;
    // The local flag is false only after a switch away from a named, non-standard locale, so the
    // name is set here.
    setlocale(LC_NUMERIC, ZV_numeric_name);
    ZV_numeric_standard = false;
    ZV_numeric_local = true;
    Zorv_set_numeric_radix();
}

void Zorv_new_ctype(const char *newctype) {
    (void)newctype;
    for (int i = 0; i < 256; i++) {
        // isupper, tolower and the others answer for the current LC_CTYPE. The argument is not
        // used, and setlocale must have run already.
        if (isupper(i))
            ZV_fold_locale[i] = (U8)tolower(i);
        else if (islower(i))
            ZV_fold_locale[i] = (U8)toupper(i);
        else
            ZV_fold_locale[i] = (U8)i;
    }
}

void Zorv_new_collate(const char *newcoll) {
    if (!newcoll) {
        if (ZV_collation_name) {
            // Keys made under the dropped name carry the old number and no longer match.
            ++ZV_collation_ix;
            Zorv_safesysfree(ZV_collation_name);
            ZV_collation_name = nullptr;
        }
        ZV_collation_standard = true;
        ZV_collxfrm_base = 0;
        ZV_collxfrm_mult = 2;
        return;
    }
    if (ZV_collation_name && strcmp(ZV_collation_name, newcoll) == 0)
        return;
    char *name = S_stdize_locale(S_savepv(newcoll));
    ++ZV_collation_ix;
    Zorv_safesysfree(ZV_collation_name);
    ZV_collation_name = name;
    ZV_collation_standard = S_is_standard_name(newcoll);
    // How much the library's transformation grows per input character.
    char xbuf[100];
    // With results of 5 for "a" and 7 for "ab" the multiplier is 2 and the base 3. In the "C"
    // locale the results are 1 and 2, which gives 1 and 0.
    const size_t fa = strxfrm(xbuf, "a", sizeof xbuf);
    const size_t fb = strxfrm(xbuf, "ab", sizeof xbuf);
    // The difference is signed so that a shorter result for the longer string shows as below 1 and
    // is refused.
    const SSize_t mult = (SSize_t)fb - (SSize_t)fa;
    if (mult < 1)
        Zorv_croak("strxfrm() gets absurd");
    ZV_collxfrm_base = fa > (size_t)mult ? fa - (size_t)mult : 0;
    ZV_collxfrm_mult = (size_t)mult;
}

char *Zorv_mem_collxfrm(const char *s, STRLEN len, STRLEN *xlen) {
    const STRLEN head = sizeof(ZV_collation_ix);
    // Keeps the division below from dividing by zero.
    const STRLEN mult = ZV_collxfrm_mult ? ZV_collxfrm_mult : 1;
    // Refuses lengths for which the size computed below would wrap around.
    if (len >= (size_t)I32_MAX || len > ((STRLEN)-1 - head - ZV_collxfrm_base - 1) / mult) {
        *xlen = 0;
        return nullptr;
    }
    STRLEN alloc = head + ZV_collxfrm_base + ZV_collxfrm_mult * len + 1;
    char *xbuf = (char *)Zorv_safesysmalloc(alloc);
    memcpy(xbuf, &ZV_collation_ix, head);
    // The library reads NUL-terminated segments; the input need not end in one.
    char *in = (char *)Zorv_safesysmalloc(len + 1);
    memcpy(in, s, len);
    in[len] = '\0';
    STRLEN xout = head;
    // One round handles one NUL-terminated segment: for "a\0b" xin goes from 0 to 2 to 4 and the
    // loop ends.
    for (STRLEN xin = 0; xin < len;) {
        size_t used;
        for (;;) {
            used = strxfrm(xbuf + xout, in + xin, alloc - xout);
            // A result this large is taken as a failure of strxfrm, not as a length to allocate.
            if (used >= (size_t)I32_MAX) {
                Zorv_safesysfree(in);
                Zorv_safesysfree(xbuf);
                *xlen = 0;
                return nullptr;
            }
            // The count leaves out the terminator, so a result equal to the room left did not fit
            // and the segment is done again in a larger buffer.
            if (used < alloc - xout)
                break;
            alloc = 2 * alloc + 1;
            xbuf = (char *)Zorv_safesysrealloc(xbuf, alloc);
        }
        xin += strlen(in + xin) + 1; // embedded NULs are skipped, not collated
        xout += used;
    }
    Zorv_safesysfree(in);
    xbuf[xout] = '\0';
    *xlen = xout - head;
    // The caller owns the buffer, which starts with the generation. *xlen counts the key bytes
    // after it: "abc" in the "C" locale gives 3.
    return xbuf;
}

// Returns 1 when the environment's locale is in force, 0 after falling back to "C", and -1 when
// that failed too.
int Zorv_init_i18nl10n(int printwarn) {
    int ok = 1;
    const char *lc_all = getenv("LC_ALL");
    const char *lang = getenv("LANG");
    char *curctype = nullptr, *curcoll = nullptr, *curnum = nullptr;
    bool failed = !S_environment_keeps_standard(lc_all, lang) && !setlocale(LC_ALL, "");
    if (!failed) {
        // Each category holds what "" named for it now: asking costs no new lookup.
        curctype = S_locale_copy(LC_CTYPE, nullptr);
        curcoll = S_locale_copy(LC_COLLATE, nullptr);
        curnum = S_locale_copy(LC_NUMERIC, nullptr);
        failed = !curctype || !curcoll || !curnum;
    }
    if (!failed) {
        Zorv_new_ctype(curctype);
        Zorv_new_collate(curcoll);
        Zorv_new_numeric(curnum);
    } else {
        const char *bad = getenv("ZORV_BADLANG");
        // A printwarn of 1 can be silenced by ZORV_BADLANG set to "0" or to text that atoi reads
        // as 0; above 1 it cannot.
        const bool warn = printwarn > 1 || (printwarn && (!bad || atoi(bad)));
        if (warn)
            S_warn_setlocale_failed(lc_all, lang);
        // The Zorv_new_ functions are not called on this path, so at first start-up the globals
        // keep their initial values, which describe "C".
        if (setlocale(LC_ALL, "C")) {
            ok = 0;
            if (warn)
                ZorvIO_printf(S_error_stream(),
                              "zorv: warning: Falling back to the standard locale (\"C\").\n");
        } else {
            ok = -1;
            if (warn)
                ZorvIO_printf(
                    S_error_stream(),
                    "zorv: warning: Failed to fall back to the standard locale (\"C\").\n");
        }
        Zorv_safesysfree(curctype);
        Zorv_safesysfree(curcoll);
        Zorv_safesysfree(curnum);
        curctype = S_locale_copy(LC_CTYPE, nullptr);
        curcoll = S_locale_copy(LC_COLLATE, nullptr);
        curnum = S_locale_copy(LC_NUMERIC, nullptr);
    }

    bool utf8 = false;
    if (const char *codeset = nl_langinfo(CODESET)) {
        utf8 = S_names_utf8(codeset);
    } else {
        if (curctype)
            utf8 = S_names_utf8(curctype);
        if (lang)
            utf8 = S_names_utf8(lang);
        if (lc_all)
            utf8 = S_names_utf8(lc_all);
    }
    // The flag is set here but not cleared, so a later call in another locale leaves it on.
    if (utf8)
        ZV_utf8locale = true;

    if (const char *opts = getenv("ZORV_UNICODE")) {
        ZV_unicode = Zorv_parse_unicode_opts(&opts);
        if (ZV_unicode & 0x100)
            ZV_utf8cache = -1;
    } else {
        ZV_unicode = 0;
    }

    Zorv_safesysfree(curctype);
    Zorv_safesysfree(curcoll);
    Zorv_safesysfree(curnum);
    return ok;
}

} // extern "C"
