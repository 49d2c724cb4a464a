// The compiled half of Data::Dumper: Dumpxs turns the values a dumper object
// holds into source text that rebuilds them, shaped by the object's settings.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "zorv/zorv.h"

namespace {

// Values nested deeper than this are refused: each level is a few C frames,
// and at this depth they fit in the stack that nested run loops leave free.
constexpr I32 S_MAX_NESTING = 1000;

// The settings read from the dumper object; strings are null when unset.
struct Style {
    // Mutable, because the walk passes Style by const reference. Unlike *levelp, which restarts at
    // 0 for a top-level value and for a glob slot, this count carries on through glob slots, so it
    // measures the real C recursion.
    mutable I32 nesting; // references being written, one inside the other
    // From 2 up, nested lines are padded to stand under the text that opened them; from 3 up,
    // array elements also get a "#index" line.
    I32 indent;
    // When nonzero, repeated references and glob slots become extra statements on postav, and
    // maxdepth is ignored.
    I32 purity;
    bool deepcopy;
    bool quotekeys;
    // 0 means no limit. It is compared with *levelp, which is 0 for a top-level value, so 1 writes
    // the outer container and turns the references inside it into strings.
    I32 maxdepth;
    SV *pad, *xpad, *sep, *pair, *freezer, *toaster, *bless;
    SV *sortkeys; // null: hash order; &ZV_sv_yes: string order; else a sub
};

// A null or undefined sv reads as the empty string, so an unset setting can be appended without a
// test. Flags of 0 run no get-magic; callers have done that already where it matters.
const char *S_pv(SV *sv, STRLEN *len) {
    if (!sv || !SvOK(sv)) {
        *len = 0;
        return "";
    }
    return Zorv_sv_2pv_flags(sv, len, 0);
}

void S_cat(SV *out, const char *s, STRLEN len) {
    Zorv_sv_catpvn_flags(out, s, len, 0);
}

void S_catsv(SV *out, SV *s) {
    STRLEN len;
    const char *p = S_pv(s, &len);
    S_cat(out, p, len);
}

// The empty literals on both sides make this compile for string literals only, where sizeof counts
// the bytes plus one NUL.
#define S_CATS(out, lit) S_cat(out, "" lit "", sizeof(lit) - 1)

// Appends text count times; a new empty string when sv is null.
SV *sv_x(SV *sv, const char *str, STRLEN len, I32 n) {
    if (!sv)
        sv = Zorv_newSVpvn("", 0);
    if (n > 0) {
        // Reserves the whole run and its NUL at once, so the appends below need not reallocate.
        Zorv_sv_grow(sv, SvCUR(sv) + len * (STRLEN)n + 1);
        for (I32 i = 0; i < n; i++)
            S_cat(sv, str, len);
    }
    return sv;
}

SV *S_spaces(SV *sv, I32 n) {
    return sv_x(sv, " ", 1, n);
}

// Plain ASCII tests, independent of the locale; the underscore counts as a letter.
bool S_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool S_word(char c) {
    return S_alpha(c) || (c >= '0' && c <= '9');
}

// True when the text is not a plain (possibly package-qualified) name.
bool needs_quote(const char *s) {
    // A leading "::" is accepted, so the "::foo" that S_dump_glob makes out of "main::foo" stays
    // bare.
    if (*s == ':') {
        if (s[1] != ':')
            return true;
        s += 2;
    }
    if (!S_alpha(*s))
        return true;
    while (*++s) {
        if (S_word(*s))
            continue;
        // A colon must open a "::" that a letter follows: "a::b" is a name, while "a:b", "a::" and
        // "a::1" need quotes. The step of 2 lands on that letter and the loop's own step passes
        // it.
        if (*s != ':' || s[1] != ':' || !S_alpha(s[2]))
            return true;
        s += 2;
    }
    return false;
}

// Counts the bytes esc_q puts a backslash before. Both must test for the same two characters,
// since S_cat_q sizes its buffer from this count.
STRLEN num_q(const char *s, STRLEN len) {
    STRLEN n = 0;
    for (STRLEN i = 0; i < len; i++)
        if (s[i] == '\'' || s[i] == '\\')
            n++;
    return n;
}

// Needs room at d for len plus num_q(s, len) bytes, writes no NUL, and returns how many
// backslashes it added.
STRLEN esc_q(char *d, const char *s, STRLEN len) {
    STRLEN added = 0;
    for (STRLEN i = 0; i < len; i++) {
        if (s[i] == '\'' || s[i] == '\\') {
            *d++ = '\\';
            added++;
        }
        *d++ = s[i];
    }
    return added;
}

// A single-quoted literal of the bytes.
void S_cat_q(SV *out, const char *s, STRLEN len) {
    const STRLEN cur = SvCUR(out);
    // The 3 covers two quotes and the NUL. The write position comes from the pointer sv_grow
    // returns, as growing may move the buffer. For it's, len is 4 with one escape: 8 bytes are
    // reserved, n is 5, and the text grows by 7.
    char *d = Zorv_sv_grow(out, cur + len + num_q(s, len) + 3) + cur;
    d[0] = '\'';
    const STRLEN n = len + esc_q(d + 1, s, len);
    d[n + 1] = '\'';
    d[n + 2] = '\0';
    SvCUR(out) = cur + n + 2;
}

// Works in two passes: the first bounds the size and looks for characters above 0x7f, the second
// writes a double-quoted literal with \x{...} escapes. Text without such characters goes out
// single-quoted instead. Returns the number of bytes appended.
STRLEN esc_q_utf8(SV *out, const char *src, STRLEN slen) {
    const U8 *s = (const U8 *)src;
    const U8 *const end = s + slen;
    STRLEN grow = 3, wide = 0;
    for (const U8 *p = s; p < end;) {
        STRLEN l;
        const UV k = Zorv_utf8_to_uvchr(p, &l);
        // A decoded length of 0 still moves one byte on, so the loop ends on malformed input too.
        p += l ? l : 1;
        if (k > 0x7f) {
            wide++;
            // Four bytes for \x{ and }, plus an upper bound on the hex digits: U+20AC takes 4 + 4
            // for \x{20ac}.
            grow += 4 + (k <= 0xff          ? 2
                         : k <= 0xfff       ? 3
                         : k <= 0xffff      ? 4
                         : k <= 0xffffffffu ? 8
                                            : 16);
        } else if (k == '\\' || k == '\'' || k == '"' || k == '$' || k == '@') {
            // Counts an escape for characters special in either quoting style; a few bytes too
            // many do no harm.
            grow += 2;
        } else {
            grow += 1;
        }
    }
    const STRLEN start = SvCUR(out);
    Zorv_sv_grow(out, start + grow);
    if (!wide) {
        S_cat_q(out, src, slen);
        return SvCUR(out) - start;
    }
    S_CATS(out, "\"");
    for (const U8 *p = s; p < end;) {
        STRLEN l;
        const UV k = Zorv_utf8_to_uvchr(p, &l);
        p += l ? l : 1;
        if (k > 0x7f) {
            char buf[32];
            const int n = snprintf(buf, sizeof buf, "\\x{%lx}", (unsigned long)k);
            S_cat(out, buf, (STRLEN)n);
        } else {
            const char c = (char)k;
            // Inside double quotes $ and @ would interpolate, so they are escaped as well; a
            // single quote needs nothing here.
            if (c == '"' || c == '\\' || c == '$' || c == '@')
                S_CATS(out, "\\");
            S_cat(out, &c, 1);
        }
    }
    S_CATS(out, "\"");
    return SvCUR(out) - start;
}

// The pattern between qr/ and /: a slash not already escaped gets a backslash,
// so a pattern that holds \/ still reads back as itself.
void S_cat_pattern(SV *out, const char *s, STRLEN len) {
    // run is where the bytes not yet copied begin; backslashes is the length of the unbroken row
    // of backslashes just before s[i].
    STRLEN run = 0, backslashes = 0;
    for (STRLEN i = 0; i < len; i++) {
        // An even count means the backslashes pair off among themselves and the slash is bare. So
        // a/b becomes a\/b, a\/b stays as it is, and in a\\/b the slash does get its own
        // backslash.
        if (s[i] == '/' && backslashes % 2 == 0) {
            S_cat(out, s + run, i - run);
            S_CATS(out, "\\");
            // The slash itself stays in the next run, to be copied after the backslash.
            run = i;
        }
        backslashes = s[i] == '\\' ? backslashes + 1 : 0;
    }
    S_cat(out, s + run, len - run);
}

// Grows by half the present size as well as the fixed amount, so a long dump does not reallocate
// for each small append. With 100 bytes allocated and 70 used, 30 are left and the buffer grows to
// 192.
void S_make_room(SV *out) {
    if (SvLEN(out) - SvCUR(out) < 42)
        Zorv_sv_grow(out, SvLEN(out) + SvLEN(out) / 2 + 42);
}

// True when the code now running has the bytes hint on; strings flagged UTF-8 are then written
// byte by byte in single quotes.
bool S_in_bytes() {
    return ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES);
}

// A negative klen marks the key as UTF-8, which is how S_dump_hash passes such keys. The result
// points at the hash's own slot and may be null.
SV **S_hv_slot(HV *hv, const char *key, I32 klen) {
    return (SV **)Zorv_hv_common_key_len(hv, key, klen, HV_ACTION_SLOT, nullptr, 0);
}

// The element name base of an array or hash under name: "->" when the
// subscript would otherwise bind to the wrong thing.
void S_arrow(SV *base, const char *name, STRLEN namelen) {
    // $VAR1 needs the arrow to give $VAR1->[0], while $VAR1->[0] already ends in a subscript and
    // continues as $VAR1->[0][1]. ${$VAR1} also ends in a brace, but that brace is no subscript,
    // so the test on its second character adds the arrow.
    if ((namelen > 0 && name[namelen - 1] != ']' && name[namelen - 1] != '}') ||
        (namelen > 4 && (name[1] == '{' || (name[0] == '\\' && name[2] == '{'))))
        S_CATS(base, "->");
    // A glob slot such as *::foo{ARRAY} ends in a brace yet yields a reference, so its elements
    // are *::foo{ARRAY}->[0]. The minimum of 8 keeps the longest memcmp inside the name.
    if (name[0] == '*' && namelen >= 8 &&
        ((memcmp(name + namelen - 8, "{SCALAR}", 8) == 0) ||
         (memcmp(name + namelen - 7, "{ARRAY}", 7) == 0) ||
         (memcmp(name + namelen - 6, "{HASH}", 6) == 0)))
        S_CATS(base, "->");
}

// Calls method freezer on val in void context, trapping errors.
void S_freeze(SV *val, SV *freezer) {
    Zorv_push_scope();
    save_tmps();
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 1);
    *++sp = val;
    // The global stack pointer must include the pushed argument before the call, or the method
    // would not see it.
    ZV_stack_sp = sp;
    // The method works by its side effects on the object: its result is discarded, and a failure
    // becomes a warning below while the dump goes on.
    Zorv_call_method(SvPVX_const(freezer), G_EVAL | G_VOID | G_DISCARD);
    SV *err = GvSVn(ZV_errgv);
    if (SvTRUE(err))
        Zorv_warn("WARNING(Freezer method call failed): %-p", err);
    free_tmps_if_any();
    Zorv_pop_scope();
}

// The keys the sort sub gives for hv, or null (after the warning).
AV *S_sorted_by_sub(SV *sub, HV *hv) {
    AV *keys = nullptr;
    Zorv_push_scope();
    save_tmps();
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 1);
    *++sp = Zorv_sv_2mortal(Zorv_newRV((SV *)hv));
    ZV_stack_sp = sp;
    const I32 n = Zorv_call_sv(sub, G_SCALAR | G_EVAL);
    if (n) {
        SV *ret = *ZV_stack_sp--;
        if (SvROK(ret) && SvTYPE(SvRV(ret)) == SVt_PVAV)
            keys = (AV *)SvREFCNT_inc(SvRV(ret));
    }
    if (!keys)
        Zorv_warn("Sortkeys subroutine did not return ARRAYREF\n");
    // The array was given its own count above, so it outlives this clean-up. It is made mortal
    // after the scope is popped; done earlier, it would be freed here along with the sub's
    // temporaries.
    free_tmps_if_any();
    Zorv_pop_scope();
    if (keys)
        Zorv_sv_2mortal((SV *)keys);
    return keys;
}

// The returned array is mortal and holds a count on each key, so the caller frees nothing.
AV *S_sorted_keys(HV *hv) {
    AV *keys = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
    Zorv_hv_iterinit(hv);
    HE *entry;
    while ((entry = Zorv_hv_iternext_flags(hv, 0)))
        Zorv_av_push(keys, SvREFCNT_inc(Zorv_hv_iterkeysv(entry)));
    // Zorv_av_len gives the last index, -1 for an empty array. Fewer than two keys need no sort.
    const I32 n = Zorv_av_len(keys) + 1;
    if (n > 1) {
        const bool locale = ZV_curcop && (ZV_curcop->cop_hints & HINT_LOCALE);
        Zorv_sortsv(AvARRAY(keys), (size_t)n, locale ? Zorv_sv_cmp_locale : Zorv_sv_cmp);
    }
    return keys;
}

// Appends the source text of val to retval. name is the expression that reaches val in the rebuilt
// data; it serves to refer back to val later, and an empty name turns that tracking off. seenhv
// maps addresses to such names, postav collects statements to run after the main one, and apad is
// the padding that aligns continuation lines. It recurses through S_dump_ref, S_dump_array,
// S_dump_hash and S_dump_glob, which share these arguments.
I32 DD_dump(SV *val, const char *name, STRLEN namelen, SV *retval, HV *seenhv, AV *postav,
            I32 *levelp, const Style &st, SV *apad);

// The array contents under name, between the brackets.
void S_dump_array(AV *av, const char *name, STRLEN namelen, SV *retval, HV *seenhv, AV *postav,
                  I32 *levelp, const Style &st, SV *apad, SV *ipad) {
    SV *base = Zorv_sv_2mortal(Zorv_newSVpvn(name, namelen));
    // A name with @ asks for a list in parentheses, and the elements of @x are named $x[0], so the
    // sigil is changed in the copy.
    if (name[0] == '@') {
        S_CATS(retval, "(");
        SvPVX(base)[0] = '$';
    } else {
        S_CATS(retval, "[");
        S_arrow(base, name, namelen);
    }
    S_CATS(base, "[");
    // The name is cut back to this length for each index, so $VAR1->[0] turns into $VAR1->[1]
    // without building it anew.
    const STRLEN baselen = SvCUR(base);
    // What starts a new line: the separator, the user's padding, then the alignment. ipad, the
    // indent for the level, follows it.
    SV *totpad = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    S_catsv(totpad, st.sep);
    S_catsv(totpad, st.pad);
    S_catsv(totpad, apad);
    const I32 last = Zorv_av_len(av);
    for (I32 ix = 0; ix <= last; ix++) {
        // Fetched without creating anything, so dumping a sparse array does not fill its holes;
        // they are written as undef.
        SV **svp = Zorv_av_fetch(av, ix, 0);
        SV *elem = svp && *svp ? *svp : &ZV_sv_undef;
        char num[32];
        const int numlen = snprintf(num, sizeof num, "%ld", (long)ix);
        SvCUR(base) = baselen;
        S_cat(base, num, (STRLEN)numlen);
        S_CATS(base, "]");
        if (st.indent >= 3) {
            S_catsv(retval, totpad);
            S_catsv(retval, ipad);
            S_CATS(retval, "#");
            S_cat(retval, num, (STRLEN)numlen);
        }
        S_catsv(retval, totpad);
        S_catsv(retval, ipad);
        DD_dump(elem, SvPVX_const(base), SvCUR(base), retval, seenhv, postav, levelp, st, apad);
        if (ix < last)
            S_CATS(retval, ",");
    }
    // An empty array stays on one line as []. Otherwise the bracket goes one level further out
    // than the elements, since S_dump_ref has already raised *levelp.
    if (last >= 0) {
        S_catsv(retval, totpad);
        STRLEN xlen;
        const char *x = S_pv(st.xpad, &xlen);
        sv_x(retval, x, xlen, *levelp - 1);
    }
    if (name[0] == '@')
        S_CATS(retval, ")");
    else
        S_CATS(retval, "]");
}

// Follows the same scheme as S_dump_array, with the keys coming from the hash's iterator, from a
// string sort or from the user's sub.
void S_dump_hash(HV *hv, const char *name, STRLEN namelen, SV *retval, HV *seenhv, AV *postav,
                 I32 *levelp, const Style &st, SV *apad, SV *ipad) {
    SV *base = Zorv_sv_2mortal(Zorv_newSVpvn(name, namelen));
    if (name[0] == '%') {
        S_CATS(retval, "(");
        SvPVX(base)[0] = '$';
    } else {
        S_CATS(retval, "{");
        S_arrow(base, name, namelen);
    }
    S_CATS(base, "{");
    const STRLEN baselen = SvCUR(base);
    SV *totpad = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    S_catsv(totpad, st.sep);
    S_catsv(totpad, st.pad);
    S_catsv(totpad, apad);

    AV *keys = nullptr;
    // &ZV_sv_yes is a marker compared by address, so it must be tested before the branch that
    // calls sortkeys as a sub.
    if (st.sortkeys == &ZV_sv_yes)
        keys = S_sorted_keys(hv);
    else if (st.sortkeys)
        keys = S_sorted_by_sub(st.sortkeys, hv);
    else
        Zorv_hv_iterinit(hv);
    const bool bytes = S_in_bytes();

    I32 i;
    for (i = 0;; i++) {
        SV *keysv, *hval;
        if (st.sortkeys) {
            // When the sub returned no array, keys is null and the loop ends at once, leaving an
            // empty pair of brackets.
            if (!keys || i > Zorv_av_len(keys))
                break;
            SV **svp = Zorv_av_fetch(keys, i, 0);
            keysv = svp && *svp ? *svp : Zorv_sv_newmortal();
            STRLEN klen;
            const char *k = Zorv_sv_2pv_flags(keysv, &klen, SVopt_GET_MAGIC);
            svp = S_hv_slot(hv, k, SvUTF8(keysv) ? -(I32)klen : (I32)klen);
            // The sub may name a key the hash does not have; an empty scalar stands in and is
            // written as undef.
            hval = svp && *svp ? *svp : Zorv_sv_newmortal();
        } else {
            HE *entry = Zorv_hv_iternext_flags(hv, 0);
            if (!entry)
                break;
            keysv = Zorv_hv_iterkeysv(entry);
            hval = Zorv_hv_iterval(hv, entry);
        }
        if (i)
            S_CATS(retval, ",");
        S_catsv(retval, totpad);
        S_catsv(retval, ipad);

        STRLEN klen;
        const char *key = Zorv_sv_2pv_flags(keysv, &klen, 0);
        const bool utf8 = SvUTF8(keysv) && !bytes;
        // An offset and not a pointer, because appending the key may move retval's buffer.
        const STRLEN at = SvCUR(retval);
        STRLEN written;
        if (st.quotekeys || needs_quote(key)) {
            if (utf8)
                esc_q_utf8(retval, key, klen);
            else
                S_cat_q(retval, key, klen);
        } else {
            S_cat(retval, key, klen);
        }
        written = SvCUR(retval) - at;
        SvCUR(base) = baselen;
        // The element's name takes the key just as it was written, quotes and escapes included, so
        // it is valid source in later statements: 'a b' gives $VAR1->{'a b'}.
        S_cat(base, SvPVX_const(retval) + at, written);
        S_CATS(base, "}");
        S_catsv(retval, st.pair);

        SV *newapad = apad;
        if (st.indent >= 2) {
            newapad = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
            S_catsv(newapad, apad);
            // Lines nested in the value are moved right by the key's width and 4 columns more:
            // 'ab' is 4 bytes with its quotes, so 8 spaces. A UTF-8 key counts its own bytes, not
            // the longer escaped text.
            S_spaces(newapad, (I32)((SvUTF8(keysv) ? klen : written) + 4));
        }
        DD_dump(hval, SvPVX_const(base), SvCUR(base), retval, seenhv, postav, levelp, st, newapad);
    }
    if (i) {
        S_catsv(retval, totpad);
        STRLEN xlen;
        const char *x = S_pv(st.xpad, &xlen);
        sv_x(retval, x, xlen, *levelp - 1);
    }
    if (name[0] == '%')
        S_CATS(retval, ")");
    else
        S_CATS(retval, "}");
}

// The seen entry of the address, or null.
AV *S_seen(HV *seenhv, const void *addr) {
    // The key is the raw bytes of the pointer. S_record and the delete in DD_dump build it the
    // same way, and the three must stay in step.
    SV **svp = S_hv_slot(seenhv, (const char *)&addr, (I32)sizeof addr);
    // The hash may be the caller's own, so the shape of an entry is checked before use.
    if (svp && *svp && SvROK(*svp) && SvTYPE(SvRV(*svp)) == SVt_PVAV)
        return (AV *)SvRV(*svp);
    return nullptr;
}

// Takes over the caller's counts on namesv and thing. An entry holds the name at 0 and a reference
// to the value at 1; DD_dump adds a flag at 2 once the value is written. The returned pointer is
// borrowed from seenhv.
AV *S_record(HV *seenhv, const void *addr, SV *namesv, SV *thing) {
    AV *entry = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_push(entry, namesv);
    Zorv_av_push(entry, thing);
    Zorv_hv_common_key_len(seenhv, (const char *)&addr, (I32)sizeof addr, HV_ACTION_STORE,
                           Zorv_newRV_noinc((SV *)entry), 0);
    return entry;
}

void S_dump_glob(SV *val, SV *retval, HV *seenhv, AV *postav, const Style &st) {
    STRLEN len;
    const char *c = Zorv_sv_2pv_flags(val, &len, 0);
    if (len) {
        // Skips the leading * of the glob's text; it is put back through text below.
        c++;
        len--;
    }
    if (len >= 6 && memcmp(c, "main::", 6) == 0) {
        // Drops "main" but keeps its colons, so main::foo becomes ::foo and the output is *::foo.
        // A name that is no plain identifier becomes *{'::a b'}.
        c += 4;
        len -= 4;
    }
    SV *globname = Zorv_sv_2mortal(Zorv_newSVpvn(c, len)); // NUL-terminated for needs_quote
    SV *text = Zorv_sv_2mortal(Zorv_newSVpvn("*", 1));
    if (needs_quote(SvPVX_const(globname))) {
        S_CATS(text, "{");
        S_cat_q(text, SvPVX_const(globname), len);
        S_CATS(text, "}");
    } else {
        S_cat(text, c, len);
    }
    S_catsv(retval, text);
    if (!st.purity)
        return;
    static const char *const slots[] = {"{SCALAR}", "{ARRAY}", "{HASH}"};
    GV *gv = (GV *)val;
    for (int j = 0; j < 3; j++) {
        SV *e = j == 0 ? GvSV_(gv) : j == 1 ? (SV *)GvAV(gv) : (SV *)GvHV(gv);
        // The scalar slot can be there without a defined value; such a slot gets no statement.
        if (!e || (j == 0 && !SvOK(e)))
            continue;
        SV *nname = Zorv_sv_2mortal(Zorv_newSVsv(text));
        Zorv_sv_catpv(nname, slots[j]);
        SV *postentry = Zorv_newSVsv(text);
        S_CATS(postentry, " = ");
        // Pushed before its value is written, so that statements found during the walk below land
        // after it. The array owns the entry from here, while DD_dump goes on appending to it.
        Zorv_av_push(postav, postentry);
        SV *ref = Zorv_sv_2mortal(Zorv_newRV(e));
        SV *newapad = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
        if (st.indent >= 2)
            S_spaces(newapad, (I32)SvCUR(postentry));
        // The slot's value is a statement of its own, so its indentation and level start again at
        // 0.
        I32 nlevel = 0;
        DD_dump(ref, SvPVX_const(nname), SvCUR(nname), postentry, seenhv, postav, &nlevel, st,
                newapad);
    }
}

// Writes a reference's text; false when it stopped early (a name written
// for a value seen before, or the depth limit), which leaves the seen entry as
// it is.
bool S_dump_ref(SV *val, const char *name, STRLEN namelen, SV *retval, HV *seenhv, AV *postav,
                I32 *levelp, const Style &st, SV *apad, AV *&seenentry) {
    SV *ival = SvRV(val);
    const svtype realtype = SvTYPE(ival);
    const char *realpack = SvOBJECT(ival) ? HvNAME_get(SvSTASH(ival)) : nullptr;

    if (namelen) {
        if (AV *entry = S_seen(seenhv, ival)) {
            SV **svp = Zorv_av_fetch(entry, 0, 0);
            SV *othername = svp ? *svp : nullptr;
            if (!othername || !SvOK(othername)) {
                Zorv_warn("ref name not found for 0x%lx", (unsigned long)(uintptr_t)ival);
                return false;
            }
            STRLEN olen;
            const char *on = Zorv_sv_2pv_flags(othername, &olen, 0);
            // Inside a structure the target may still be under construction and cannot be named
            // yet. An empty placeholder of the same kind holds the place, and a later statement
            // such as $VAR1->{'self'} = $VAR1 puts in the real reference. At level 0 the name can
            // be written directly.
            if (st.purity && *levelp > 0) {
                if (realtype == SVt_PVHV)
                    S_CATS(retval, "{}");
                else if (realtype == SVt_PVAV)
                    S_CATS(retval, "[]");
                else
                    S_CATS(retval, "do{my $o}");
                SV *post = Zorv_newSVpvn(name, namelen);
                S_CATS(post, " = ");
                S_cat(post, on, olen);
                Zorv_av_push(postav, post);
            } else if (name[0] == '@' || name[0] == '%') {
                // A list-style name needs the contents, not a reference: a recorded \@a is written
                // as @a, and any other expression is dereferenced, as in @{$VAR1}.
                if (olen >= 2 && on[0] == '\\' && on[1] == name[0]) {
                    S_cat(retval, on + 1, olen - 1);
                } else {
                    S_cat(retval, name, 1);
                    S_CATS(retval, "{");
                    S_cat(retval, on, olen);
                    S_CATS(retval, "}");
                }
            } else {
                S_cat(retval, on, olen);
            }
            return false;
        }
        SV *namesv;
        // The recorded name must be an expression for the reference: @x is stored as \@x, and *x
        // holding code as \&x.
        if (name[0] == '@' || name[0] == '%') {
            namesv = Zorv_newSVpvn("\\", 1);
            S_cat(namesv, name, namelen);
        } else if (realtype == SVt_PVCV && name[0] == '*') {
            namesv = Zorv_newSVpvn("\\&", 2);
            S_cat(namesv, name + 1, namelen - 1);
        } else {
            namesv = Zorv_newSVpvn(name, namelen);
        }
        // Recorded before the contents are walked, so a cycle that leads back here finds the entry
        // and stops.
        seenentry = S_record(seenhv, ival, namesv, SvREFCNT_inc(val));
    }

    bool is_regex = false, no_bless = false;
    if (realpack && realtype == SVt_REGEXP) {
        is_regex = true;
        // Regexp is the class a qr// literal has by itself, so just other classes get the bless
        // wrapper.
        no_bless = strcmp(realpack, "Regexp") == 0;
    }

    // Writes the reference's string form in quotes in place of its contents. This comes before the
    // counters are raised, so returning here leaves them balanced.
    if (!st.purity && st.maxdepth > 0 && *levelp >= st.maxdepth) {
        STRLEN vlen;
        const char *v = Zorv_sv_2pv_flags(val, &vlen, 0);
        S_CATS(retval, "'");
        S_cat(retval, v, vlen);
        S_CATS(retval, "'");
        return false;
    }

    const bool blessed = realpack && !no_bless;
    if (blessed) {
        STRLEN blen;
        const char *b = S_pv(st.bless, &blen);
        S_cat(retval, b, blen);
        S_CATS(retval, "( ");
        if (st.indent >= 2) {
            // A wider copy, so that the caller's padding is unchanged for the siblings. With the
            // text "bless" the shift is 5 + 2 = 7 columns, the width of "bless( ".
            SV *wider = Zorv_sv_2mortal(Zorv_newSVsv(apad));
            S_spaces(wider, (I32)blen + 2);
            apad = wider;
        }
    }

    // Raised after the early returns, so both counters are lowered again at the end of the
    // function on each normal path.
    if (++st.nesting > S_MAX_NESTING)
        Zorv_croak("Structure nested too deeply to dump (more than %d levels)", (int)S_MAX_NESTING);
    (*levelp)++;
    STRLEN xlen;
    const char *x = S_pv(st.xpad, &xlen);
    // With a null first argument sv_x makes a new string, which this function owns and hands to
    // the temporaries.
    SV *ipad = Zorv_sv_2mortal(sv_x(nullptr, x, xlen, *levelp));

    if (is_regex) {
        STRLEN rlen;
        const char *r = Zorv_sv_2pv_flags(val, &rlen, 0);
        S_CATS(retval, "qr/");
        S_cat_pattern(retval, r, rlen);
        // Relies on the order of the svtype values: the plain scalar types come no later than
        // SVt_PVMG, and the value behind the reference is dumped in turn as ${name}.
        S_CATS(retval, "/");
    } else if (realtype <= SVt_PVMG) {
        SV *inner = Zorv_sv_2mortal(Zorv_newSVpvn("${", 2));
        S_cat(inner, name, namelen);
        S_CATS(inner, "}");
        if (realpack) {
            // The object needs a variable that can be blessed; a backslash before a literal would
            // refer to a constant. The do block makes a fresh one and returns a reference to it.
            S_CATS(retval, "do{\\(my $o = ");
            DD_dump(ival, SvPVX_const(inner), SvCUR(inner), retval, seenhv, postav, levelp, st,
                    apad);
            S_CATS(retval, ")}");
        } else {
            S_CATS(retval, "\\");
            DD_dump(ival, SvPVX_const(inner), SvCUR(inner), retval, seenhv, postav, levelp, st,
                    apad);
        }
    } else if (realtype == SVt_PVGV) {
        SV *inner = Zorv_sv_2mortal(Zorv_newSVpvn("*{", 2));
        S_cat(inner, name, namelen);
        S_CATS(inner, "}");
        S_CATS(retval, "\\");
        DD_dump(ival, SvPVX_const(inner), SvCUR(inner), retval, seenhv, postav, levelp, st, apad);
    } else if (realtype == SVt_PVAV) {
        S_dump_array((AV *)ival, name, namelen, retval, seenhv, postav, levelp, st, apad, ipad);
    } else if (realtype == SVt_PVHV) {
        S_dump_hash((HV *)ival, name, namelen, retval, seenhv, postav, levelp, st, apad, ipad);
    } else if (realtype == SVt_PVCV) {
        // Compiled code is not turned back into source, so a stub that can be called stands in for
        // it.
        S_CATS(retval, "sub { \"DUMMY\" }");
        if (st.purity)
            Zorv_warn("Encountered CODE ref, using dummy placeholder");
    } else {
        Zorv_warn("cannot handle ref type %ld", (long)realtype);
    }

    if (blessed) {
        S_CATS(retval, ", ");
        S_cat_q(retval, realpack, strlen(realpack));
        S_CATS(retval, " )");
        // The method call follows the closing parenthesis, so the rebuilt object is replaced by
        // what that method returns.
        if (st.toaster && SvCUR(st.toaster)) {
            S_CATS(retval, "->");
            S_catsv(retval, st.toaster);
            S_CATS(retval, "()");
        }
    }
    (*levelp)--;
    st.nesting--;
    return true;
}

I32 DD_dump(SV *val, const char *name, STRLEN namelen, SV *retval, HV *seenhv, AV *postav,
            I32 *levelp, const Style &st, SV *apad) {
    if (!val)
        return 0;
    S_make_room(retval);
    // Fetches a magical value once, here; the reads further down pass flags of 0 and do not
    // trigger the fetch again.
    if (SvGMAGICAL(val))
        Zorv_mg_get(val);
    AV *seenentry = nullptr;
    // The address val is tracked under: the referent for a reference, val itself for a named plain
    // value. It stays null for a plain value without a name.
    const void *id = nullptr;

    // Runs before the object's contents are read, so the dump shows what the freezer left. Objects
    // without the method are passed over silently. An object reached twice is frozen twice, as the
    // seen check comes later.
    if (SvROK(val) && SvOBJECT(SvRV(val)) && st.freezer && SvCUR(st.freezer) &&
        Zorv_gv_fetchmeth(SvSTASH(SvRV(val)), SvPVX_const(st.freezer), SvCUR(st.freezer), -1))
        S_freeze(val, st.freezer);

    if (SvROK(val)) {
        id = SvRV(val);
        if (!S_dump_ref(val, name, namelen, retval, seenhv, postav, levelp, st, apad, seenentry))
            return 1;
    } else {
        if (namelen) {
            id = val;
            if (AV *entry = S_seen(seenhv, val)) {
                SV **on = Zorv_av_fetch(entry, 0, 0);
                SV **done = Zorv_av_fetch(entry, 2, 0);
                // The flag at index 2 tells a finished value from one in progress. For a reference
                // to a plain scalar, S_dump_ref has just recorded this same address; without the
                // flag the text would be ${$VAR1} in place of the scalar's value.
                if (on && *on && SvOK(*on) && done && *done && Zorv_sv_2iv_flags(*done, 0) > 0) {
                    S_CATS(retval, "${");
                    S_catsv(retval, *on);
                    S_CATS(retval, "}");
                    return 1;
                }
                seenentry = entry;
            } else if (val != &ZV_sv_undef) {
                // The name is stored as a reference, \$VAR1->[0], so that wrapping it in ${...}
                // gives the value back.
                SV *namesv = Zorv_newSVpvn("\\", 1);
                S_cat(namesv, name, namelen);
                seenentry = S_record(seenhv, val, namesv, Zorv_newRV(val));
            }
        }
        const U32 flags = SvFLAGS(val);
        bool as_string = false;
        if (flags & SVf_IOK) {
            char buf[128];
            const int n = (flags & SVf_IVisUV)
                              ? snprintf(buf, sizeof buf, "%lu", (unsigned long)SvUVX(val))
                              : snprintf(buf, sizeof buf, "%ld", (long)SvIVX(val));
            // A value with both a number and a string keeps the string if they differ: "007" holds
            // 7, the texts do not match, and '007' is written. "7" is written as the bare number.
            if (flags & SVf_POK) {
                STRLEN plen;
                const char *pv = Zorv_sv_2pv_flags(val, &plen, 0);
                as_string = plen != (STRLEN)n || memcmp(pv, buf, plen) != 0;
            }
            if (!as_string) {
                // Up to ten characters go out bare, sign included: 1234567890 is bare, 12345678901
                // and -1234567890 are quoted.
                if (n > 10) {
                    S_CATS(retval, "'");
                    S_cat(retval, buf, (STRLEN)n);
                    S_CATS(retval, "'");
                } else {
                    S_cat(retval, buf, (STRLEN)n);
                }
            }
        } else if (SvTYPE(val) == SVt_PVGV) {
            S_dump_glob(val, retval, seenhv, postav, st);
        } else if (val == &ZV_sv_undef || !SvOK(val)) {
            S_CATS(retval, "undef");
        } else {
            // Anything defined that has no integer form, a fraction for example, is written as its
            // quoted text.
            as_string = true;
        }
        if (as_string) {
            STRLEN len;
            const char *c = Zorv_sv_2pv_flags(val, &len, 0);
            if (SvUTF8(val) && !S_in_bytes())
                esc_q_utf8(retval, c, len);
            else
                S_cat_q(retval, c, len);
        }
    }

    if (id) {
        // With deepcopy the entry goes once the value is complete, so a later meeting writes it
        // out in full. While the contents are being walked it is still there, and cycles are still
        // caught.
        if (st.deepcopy) {
            Zorv_hv_common_key_len(seenhv, (const char *)&id, (I32)sizeof id,
                                   HV_ACTION_DELETE | G_DISCARD, nullptr, 0);
        } else if (namelen && seenentry) {
            // The last argument of 1 creates the slot if it is missing; this sets the flag that
            // the seen check for plain values reads.
            SV **mark = Zorv_av_fetch(seenentry, 2, 1);
            if (mark)
                Zorv_sv_setiv(*mark, 1);
        }
    }
    return 1;
}

// The result still belongs to the hash; code that runs later could change or free it, so
// S_string_setting copies it.
SV *S_setting(HV *hv, const char *key) {
    SV **svp = S_hv_slot(hv, key, (I32)strlen(key));
    return svp && *svp ? *svp : nullptr;
}

// A string setting as a private copy: the object may change under a freezer.
SV *S_string_setting(HV *hv, const char *key) {
    SV *sv = S_setting(hv, key);
    if (!sv || !SvOK(sv))
        return nullptr;
    STRLEN len;
    const char *p = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    SV *copy = Zorv_sv_2mortal(Zorv_newSVpvn(p, len));
    // The copy is made from bytes alone, so the UTF-8 flag has to be carried over by hand.
    if (SvUTF8(sv))
        SvFLAGS(copy) |= SVf_UTF8;
    return copy;
}

// The default applies when the key is absent from the object, not when its value is undefined.
I32 S_int_setting(HV *hv, const char *key, I32 dflt) {
    SV *sv = S_setting(hv, key);
    return sv ? (I32)Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC) : dflt;
}

bool S_true_setting(HV *hv, const char *key, bool dflt) {
    SV *sv = S_setting(hv, key);
    return sv ? SvTRUE(sv) : dflt;
}

} // namespace

extern "C" {

// Accepts a ready object, or a package with its values and names, from which it first builds one.
// It then copies the settings, dumps the values one after the other, and puts the finished text on
// the stack: one string per value in list context, a single joined string otherwise.
void XS_Data__Dumper_Dumpxs(CV *cv) {
    const I32 ax = pop_mark() + 1;
    const I32 items = (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1;
    if (items < 1)
        Zorv_croak_xs_usage(cv, "href, ...");
    const bool list = op_gimme(ZV_op) == G_ARRAY;
    SV *href = ZV_stack_base[ax];

    if (!SvROK(href)) {
        if (items < 2)
            Zorv_croak("Usage: Data::Dumper::Dumpxs(PACKAGE, VAL_ARY_REF, [NAME_ARY_REF])");
        // The null third entry marks names that were not given, and the push loop skips it, so new
        // receives two arguments or three.
        SV *args[3] = {href, Zorv_sv_mortalcopy(ZV_stack_base[ax + 1]),
                       items > 2 ? Zorv_sv_mortalcopy(ZV_stack_base[ax + 2]) : nullptr};
        Zorv_push_scope();
        save_tmps();
        SV **sp = ZV_stack_sp;
        push_mark(sp);
        sp = extend_arg_stack(sp, 3);
        for (SV *a : args)
            if (a)
                *++sp = a;
        ZV_stack_sp = sp;
        const I32 n = Zorv_call_method("new", G_SCALAR);
        // Copied before the temporaries are freed, since the returned value may be one of them.
        // The copy is made mortal after the scope is popped, so it lasts for the rest of this
        // call.
        SV *got = n ? Zorv_newSVsv(*ZV_stack_sp--) : nullptr;
        free_tmps_if_any();
        Zorv_pop_scope();
        href = got ? Zorv_sv_2mortal(got) : &ZV_sv_undef;
    }
    if (!SvROK(href) || SvTYPE(SvRV(href)) != SVt_PVHV)
        Zorv_croak("Call to new() method failed to return HASH ref");
    HV *hv = (HV *)SvRV(href);

    Style st;
    st.nesting = 0;
    st.indent = S_int_setting(hv, "indent", 2);
    st.purity = S_int_setting(hv, "purity", 0);
    st.deepcopy = S_true_setting(hv, "deepcopy", false);
    st.quotekeys = S_true_setting(hv, "quotekeys", true);
    st.maxdepth = S_int_setting(hv, "maxdepth", 0);
    st.pad = S_string_setting(hv, "pad");
    st.xpad = S_string_setting(hv, "xpad");
    st.sep = S_string_setting(hv, "sep");
    st.pair = S_string_setting(hv, "pair");
    st.freezer = S_string_setting(hv, "freezer");
    st.toaster = S_string_setting(hv, "toaster");
    st.bless = S_string_setting(hv, "bless");
    SV *apad = S_string_setting(hv, "apad");
    SV *varname = S_string_setting(hv, "varname");
    const bool terse = S_true_setting(hv, "terse", false);
    st.sortkeys = nullptr;
    // A code reference is kept as a private copy and called for each hash; any other true value
    // selects string order.
    if (SV *sk = S_setting(hv, "sortkeys")) {
        if (SvTRUE(sk)) {
            st.sortkeys = (SvROK(sk) && SvTYPE(SvRV(sk)) == SVt_PVCV)
                              ? Zorv_sv_2mortal(Zorv_newSVsv(sk))
                              : &ZV_sv_yes;
        }
    }
    HV *seenhv = nullptr;
    AV *todump = nullptr, *names = nullptr;
    // These three containers get a count of their own, so a freezer or sort sub that changes the
    // object cannot free them during the walk. Making them mortal below gives the counts back,
    // also when the dump dies.
    if (SV *s = S_setting(hv, "seen"); s && SvROK(s) && SvTYPE(SvRV(s)) == SVt_PVHV)
        seenhv = (HV *)SvREFCNT_inc(SvRV(s));
    if (SV *s = S_setting(hv, "todump"); s && SvROK(s) && SvTYPE(SvRV(s)) == SVt_PVAV)
        todump = (AV *)SvREFCNT_inc(SvRV(s));
    if (SV *s = S_setting(hv, "names"); s && SvROK(s) && SvTYPE(SvRV(s)) == SVt_PVAV)
        names = (AV *)SvREFCNT_inc(SvRV(s));
    // Without a seen hash of the caller's, one of our own keeps the walk finite.
    if (!seenhv)
        seenhv = (HV *)Zorv_newSV_type(SVt_PVHV);
    Zorv_sv_2mortal((SV *)seenhv);
    if (todump)
        Zorv_sv_2mortal((SV *)todump);
    if (names)
        Zorv_sv_2mortal((SV *)names);

    // The results are pushed at the end; hold them on a mortal array till then.
    AV *results = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
    AV *postav = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
    SV *retval = Zorv_newSVpvn("", 0);
    Zorv_av_push(results, retval);
    SV *valstr = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    SV *name = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    // Stays -1 when there is nothing to dump, so the loop does not run.
    const I32 imax = todump ? Zorv_av_len(todump) : -1;
    for (I32 i = 0; i <= imax; i++) {
        I32 level = 0;
        // Follow-up statements belong to one value, so the list starts empty for each.
        Zorv_av_clear(postav);
        SV **svp = Zorv_av_fetch(todump, i, 0);
        SV *val = svp && *svp ? *svp : &ZV_sv_undef;
        svp = names ? Zorv_av_fetch(names, i, 0) : nullptr;
        if (svp && *svp && SvOK(*svp)) {
            STRLEN nlen;
            const char *n = Zorv_sv_2pv_flags(*svp, &nlen, SVopt_GET_MAGIC);
            Zorv_sv_setpvn(name, n, nlen);
            if (nlen && n[0] == '*') {
                // A name with * takes the sigil of what the value refers to: *foo becomes @foo for
                // an array, %foo for a hash, and $foo for a plain value. For code the star stays,
                // and S_dump_ref then records \&foo.
                char sigil = '$';
                if (SvROK(val)) {
                    switch (SvTYPE(SvRV(val))) {
                    case SVt_PVAV:
                        sigil = '@';
                        break;
                    case SVt_PVHV:
                        sigil = '%';
                        break;
                    case SVt_PVCV:
                        sigil = '*';
                        break;
                    default:
                        break;
                    }
                }
                SvPVX(name)[0] = sigil;
            } else if (!nlen || n[0] != '$') {
                Zorv_sv_setpvn(name, "$", 1);
                S_cat(name, n, nlen);
            }
        } else {
            // Values without a name are numbered from 1: with a varname of VAR the first is $VAR1.
            Zorv_sv_setpvn(name, "$", 1);
            S_catsv(name, varname);
            char num[32];
            S_cat(name, num, (STRLEN)snprintf(num, sizeof num, "%ld", (long)i + 1));
        }

        SV *newapad = apad;
        if (st.indent >= 2) {
            newapad = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
            S_catsv(newapad, apad);
            // Lines up with the value after "$VAR1 = ": 5 characters of name and 3 for " = " make
            // 8.
            S_spaces(newapad, (I32)SvCUR(name) + 3);
        }
        Zorv_sv_setpvn(valstr, "", 0);
        // Written to a buffer of its own, because whether the assignment is needed is known only
        // after the walk has filled postav.
        DD_dump(val, SvPVX_const(name), SvCUR(name), valstr, seenhv, postav, &level, st, newapad);

        const I32 postlen = Zorv_av_len(postav);
        S_catsv(retval, st.pad);
        // Follow-up statements refer to the variable by name, so their presence forces the full
        // assignment even when terse is set.
        if (postlen >= 0 || !terse) {
            S_catsv(retval, name);
            S_CATS(retval, " = ");
            S_catsv(retval, valstr);
            S_CATS(retval, ";");
        } else {
            S_catsv(retval, valstr);
        }
        S_catsv(retval, st.sep);
        if (postlen >= 0) {
            S_catsv(retval, st.pad);
            for (I32 j = 0; j <= postlen; j++) {
                SV **e = Zorv_av_fetch(postav, j, 0);
                if (e && *e)
                    S_catsv(retval, *e);
                // The stored statements carry no semicolon; it is added between them here and
                // after the last one below.
                if (j < postlen) {
                    S_CATS(retval, ";");
                    S_catsv(retval, st.sep);
                    S_catsv(retval, st.pad);
                }
            }
            S_CATS(retval, ";");
            S_catsv(retval, st.sep);
        }
        // No new string is started after the last value, so in list context the number of results
        // matches the number of values.
        if (list && i < imax) {
            retval = Zorv_newSVpvn("", 0);
            Zorv_av_push(results, retval);
        }
    }
    const I32 nres = list ? Zorv_av_len(results) + 1 : 1;
    // The results overwrite the arguments, starting at the slot of the first. The base is read
    // afresh here, and the returned pointer is used, because calls and growth may move the stack.
    SV **sp = extend_arg_stack(ZV_stack_base + ax - 1, nres);
    for (I32 i = 0; i < nres; i++)
        *++sp = Zorv_sv_2mortal(SvREFCNT_inc(AvARRAY(results)[i]));
    // results holds one empty string even when nothing was dumped; in list context it is taken off
    // again and the list is empty.
    if (list && imax < 0)
        sp--;
    ZV_stack_sp = sp;
}

void boot_Data__Dumper(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("2.125");
    // The prototype asks for one argument and allows two more, which fits both ways of calling
    // Dumpxs.
    Zorv_newXS_flags("Data::Dumper::Dumpxs", XS_Data__Dumper_Dumpxs, __FILE__, "$;$$", 0);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
