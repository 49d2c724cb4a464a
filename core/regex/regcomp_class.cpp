// Bracketed classes: a bitmap for code points 0-255, the named classes tested at
// match time under locale, and a text description of the rest.
#include <string.h>

#include "regcomp_internal.h"

namespace ZORV_RE_NS {

namespace {

// Compiles the inside of a bracketed class into an ANYOF node. S_regclass does the parse and runs
// in a sizing pass, which counts units, and an emitting pass, which fills the node, so both must
// advance by the same amount. Each item becomes bits in a 256-bit map, a locale class bit, lines
// in a text list for higher code points, or a mix of these; the helpers above it decode names and
// escapes and write those forms. At the end a simple class is reduced to a literal or a plain
// bitmap, and otherwise the text list is attached to the program's data.
constexpr I32 NO_CLASS = -1;
// Numbers from here up lie outside the paired range 0-29, where an even number is a class and the
// next odd one its complement. They have no locale class bit, so the helpers below test for them
// by name.
constexpr I32 CLASS_PROPERTY = 32;
constexpr I32 CLASS_VERTWS = 33;
constexpr I32 CLASS_NVERTWS = 34;
constexpr I32 CLASS_HORIZWS = 35;
constexpr I32 CLASS_NHORIZWS = 36;

// Takes the positive number of a class; an odd one falls to the default and matches nothing.
// Callers strip the negation with S_class_positive and compare the result with the sign instead.
// The letter and digit tests are ASCII, so code points 128-255 are in no word, digit or alpha
// class here.
bool S_in_posix(I32 cls, unsigned c) {
    switch (cls) {
    case 0:
        return is_word((int)c);
    case 2:
        // Leaves out 11, the vertical tab, which class 26 below includes; that is why \s and
        // [:space:] have separate numbers.
        return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
    case 4:
        return is_digit((int)c);
    case 6:
        return is_alpha((int)c) || is_digit((int)c);
    case 8:
        return is_alpha((int)c);
    case 10:
        return c < 128;
    case 12:
        return c < 32 || c == 127;
    case 14:
        return c >= 33 && c <= 126;
    case 16:
        return c >= 'a' && c <= 'z';
    case 18:
        return c >= 32 && c <= 126;
    case 20:
        return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
               (c >= 123 && c <= 126);
    case 22:
        return c >= 'A' && c <= 'Z';
    case 24:
        return is_xdigit((int)c);
    case 26:
        return (c >= 9 && c <= 13) || c == 32;
    case 28:
        return c == 9 || c == 32;
    case CLASS_VERTWS:
        return (c >= 10 && c <= 13) || c == 133;
    case CLASS_HORIZWS:
        return c == 9 || c == 32 || c == 160;
    default:
        return false;
    }
}

// The order of the names must follow the class numbers: a class and its complement share the entry
// at cls / 2, so 4 and 5 both give "Digit". A property has no entry and yields null, because its
// text is written where \p is parsed.
const char *S_class_property(I32 cls) {
    static const char *const names[] = {"Word",  "SpaceZorv", "Digit", "Alnum", "Alpha",
                                        "ASCII", "Cntrl",     "Graph", "Lower", "Print",
                                        "Punct", "Upper",     "XDigit", "Space", "Blank"};
    if (cls >= 0 && cls < 30)
        return names[cls / 2];
    if (cls == CLASS_VERTWS || cls == CLASS_NVERTWS)
        return "VertSpace";
    if (cls == CLASS_HORIZWS || cls == CLASS_NHORIZWS)
        return "HorizSpace";
    return nullptr;
}

// Below 30 the low bit is the sign. The vertical and horizontal pairs don't follow that parity (33
// is the positive one, 34 its complement), so they are compared one by one.
bool S_class_negated(I32 cls) {
    return cls < 30 ? (cls & 1) != 0 : cls == CLASS_NVERTWS || cls == CLASS_NHORIZWS;
}

// Clears the low bit for the paired classes, so 5 becomes 4, and maps the two other complements to
// their partners. The rest come back unchanged.
I32 S_class_positive(I32 cls) {
    return cls < 30 ? cls & ~1 : cls == CLASS_NVERTWS ? CLASS_VERTWS
                             : cls == CLASS_NHORIZWS  ? CLASS_HORIZWS
                                                      : cls;
}

// A class may describe a million ranges: its text grows geometrically.
void S_desc_room(SV *listsv) {
    // Keeps at least 64 bytes free before an append. Doubling makes the total copying linear in
    // the final length, where growing by a fixed step would make it quadratic.
    if (SvLEN(listsv) < SvCUR(listsv) + 64)
        Zorv_sv_grow(listsv, 2 * SvLEN(listsv) + 64);
}

bool S_is_c_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// What [:name:] names, or NO_CLASS; the text between the colons may start with "^".
I32 S_posix_name(const char *name, STRLEN len) {
    // The length is tested first, so that an empty name never has its first byte read.
    const bool negated = len && *name == '^';
    if (negated) {
        name++;
        len--;
    }
    static const struct {
        const char *name;
        I32 cls;
    } names[] = {{"word", 0},   {"alpha", 8},  {"space", 26}, {"graph", 14}, {"ascii", 10},
                 {"blank", 28}, {"cntrl", 12}, {"alnum", 6},  {"lower", 16}, {"upper", 22},
                 {"digit", 4},  {"print", 18}, {"punct", 20}, {"xdigit", 24}};
    // Comparing lengths before bytes rejects prefixes: "alp" is not "alpha". "^digit" drops its
    // caret, finds 4 and returns 5, the complement.
    for (const auto &n : names)
        if (strlen(n.name) == len && memcmp(n.name, name, len) == 0)
            return n.cls + (negated ? 1 : 0);
    return NO_CLASS;
}

// [:name:] inside a class; -1 (parse position back where it was) when it is none.
I32 S_regpposixcc(RExC_state *st, char value) {
    char *const end = st->pattern_end;
    char *const s = st->parse_pos;
    // The parse position is already past the "[", so s is the delimiter. Without a delimiter the
    // "[" is an ordinary member of the class.
    if (value != '[' || s + 1 >= end || (*s != ':' && *s != '=' && *s != '.'))
        return NO_CLASS;
    const char c = *s;
    char *t = s + 1;
    while (t < end && *t != c)
        t++;
    // The second delimiter must be followed at once by "]". Otherwise, as in [[:ab], nothing is
    // consumed and the "[" counts as itself.
    if (t >= end || t + 1 >= end || t[1] != ']')
        return NO_CLASS;
    if (c != ':') {
        // The sizing pass lets the reserved forms through as ordinary characters; the emitting
        // pass reaches the same place and dies, after moving the error marker up to the closing
        // bracket.
        if (SIZE_ONLY(st))
            return NO_CLASS;
        st->parse_pos = t + 2;
        while (st->parse_pos < end && *st->parse_pos != ']')
            st->parse_pos++;
        S_vfail_fmt(st, "POSIX syntax [%c %c] is reserved for future extensions", c, c);
    }
    st->parse_pos = t + 2;
    // For "[:^digit:]" s is at the first colon and t seven further on, so the name has 7 - 1 = 6
    // characters, caret included.
    const I32 cls = S_posix_name(s + 1, (STRLEN)(t - s - 1));
    if (cls == NO_CLASS)
        S_vfail_fmt(st, "POSIX class [:%.*s:] unknown", (int)(t - s - 1), s + 1);
    return cls;
}

// Reads the digits after \x, leaving the parse position behind what was consumed. No digits at all
// gives 0.
UV S_class_hex(RExC_state *st) {
    char *const end = st->pattern_end;
    UV value = 0;
    if (st->parse_pos < end && *st->parse_pos == '{') {
        char *close = (char *)memchr(st->parse_pos, '}', (size_t)(end - st->parse_pos));
        if (!close) {
            st->parse_pos++;
            S_vfail(st, "Missing right brace on \\x{}");
        }
        // An underscore is skipped when a hex digit follows; another character ends the number,
        // and the rest up to the brace is ignored. So {1_F} gives 31 and {1Fz9} also gives 31.
        for (char *p = st->parse_pos + 1; p < close; p++) {
            if (is_xdigit(*p)) {
                const UV d = (UV)(is_digit(*p) ? *p - '0' : (*p | 0x20) - 'a' + 10);
                // Saturates at UV_MAX instead of wrapping, and stays there for further digits, so
                // an overlong number cannot turn into a small code point.
                value = value > (UV_MAX >> 4) ? UV_MAX : (value << 4) | d;
            } else if (!(*p == '_' && p + 1 < close && is_xdigit(p[1]))) {
                break;
            }
        }
        st->parse_pos = close + 1;
        return value;
    }
    // Without braces at most two digits are taken: \x414 is 0x41 followed by a literal "4".
    for (int n = 0; n < 2 && st->parse_pos < end && is_xdigit(*st->parse_pos); n++) {
        const char h = *st->parse_pos++;
        value = (value << 4) | (UV)(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    return value;
}

// Counts a bit only when it is newly set, so [aa] still has a count of 1 and can become a literal.
void S_set_bit(regnode *node, UV c, I32 *stored) {
    if (!ANYOF_BIT(node, c)) {
        ANYOF_SET(node, c);
        (*stored)++;
    }
}

// Class n lives in bit n & 7 of byte n >> 3: class 13 is bit 5 of byte 1. Callers pass numbers
// below 30, which fit in four bytes.
void S_set_class_bit(regnode *node, I32 cls) {
    ((U8 *)&ANYOF_NODE(node)->class_bits)[cls >> 3] |= (U8)(1u << (cls & 7));
}

// The members of a named class: under locale its class bit, else the bitmap.
void S_apply_named(RExC_state *st, regnode *node, I32 cls, SV *listsv) {
    const bool negated = S_class_negated(cls);
    const I32 positive = S_class_positive(cls);
    // What belongs to these classes under locale is known only at match time, so no bits are fixed
    // now. The vertical and horizontal classes have no class bit and use the bitmap even then.
    if (LOC(st) && cls < 30) {
        S_set_class_bit(node, cls);
    } else if (cls != CLASS_PROPERTY) {
        // A byte is set when its membership differs from the sign: \D sets every byte that is not
        // an ASCII digit, 128-255 included. These bits are not added to the caller's count.
        for (unsigned c = 0; c < 256; c++)
            if (S_in_posix(positive, c) != negated)
                ANYOF_SET(node, c);
    }
    // The text line goes in besides the bits or class bit, for code points the bitmap cannot hold;
    // \D adds "!utf8::IsDigit".
    if (const char *what = S_class_property(cls)) {
        S_desc_room(listsv);
        Zorv_sv_catpvf(listsv, "%cutf8::Is%s\n", negated ? '!' : '+', what);
    }
}

} // namespace

// Detects a named-class form used as the whole class, as in [:alpha:], where the author of the
// pattern probably wanted double brackets. Expects the parse position on the first delimiter and
// leaves it there after a warning. Only word characters may stand between the delimiters, so
// [:^alpha:] draws no warning.
void S_checkposixcc(RExC_state *st) {
    char *const end = st->pattern_end;
    const char *s = st->parse_pos;
    if (s >= end || (*s != ':' && *s != '=' && *s != '.'))
        return;
    const char c = *s++;
    while (s < end && is_word(*s))
        s++;
    if (s + 1 < end && *s == c && s[1] == ']') {
        S_warn_reg(st, s + 2, REG_WARN, false,
                   "POSIX syntax [%c %c] belongs inside character classes", c, c);
        if (c == '=' || c == '.') {
            // Moves past the closing bracket, so that the error marker shows the whole construct.
            while (st->parse_pos < end && *st->parse_pos++ != ']') {
            }
            S_vfail_fmt(st, "POSIX syntax [%c %c] is reserved for future extensions", c, c);
        }
    }
}

// Entered with the parse position just after "[", and returns with it on the closing "]" or at the
// pattern's end; the caller deals with both. The returned node may be a literal instead of an
// ANYOF. In the sizing pass the node must not be written and listsv is null, hence the emit tests
// throughout.
regnode *S_regclass(RExC_state *st, [[maybe_unused]] U32 depth) {
    RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_parse_msg(st, "clas", depth); re_printf("%4s", "\n"));
    char *const end = st->pattern_end;
    const bool emit = !SIZE_ONLY(st);
    regnode *ret = S_reganode(st, ANYOF, 0);
    U8 cflags = 0;
    if (emit)
        ret->flags = 0;
    if (st->parse_pos < end && *st->parse_pos == '^') {
        st->parse_pos++;
        add_naughty(st, 1);
        cflags |= CLASSf_INVERT;
    }
    // Reserves the bitmap; the two units left out belong to the node and its argument, which
    // S_reganode has counted.
    S_advance_units(st, ANYOF_UNITS - 2);
    SV *listsv = nullptr;
    AV *multi_folds = nullptr;
    if (emit) {
        if (FOLD(st))
            cflags |= CLASSf_FOLD;
        if (LOC(st))
            cflags |= CLASSf_LOCALE;
        memset(ANYOF_NODE(ret)->bitmap, 0, sizeof(ANYOF_NODE(ret)->bitmap));
        // Mortal, so the text is released if an error leaves the compile midway. The descriptor
        // built at the end takes its own reference.
        listsv = Zorv_sv_2mortal(Zorv_newSVpvn("# comment\n", 10));
        if (st->parse_pos < end &&
            (*st->parse_pos == ':' || *st->parse_pos == '=' || *st->parse_pos == '.'))
            S_checkposixcc(st);
    }
    bool need_class_unit = false, named_seen = false, optimize_invert = true;
    // True while prevvalue holds the start of a range whose end is still to be read; that start
    // has not been stored yet.
    bool range = false;
    UV prevvalue = 0, value = 0;
    // Matters only when it ends up as exactly 1. Items with text lines add 2, which rules that
    // out.
    I32 stored = 0;
    char *rangebegin = st->parse_pos;
    bool first = true;
    // A "]" in first place is a member, so []a] holds "]" and "a"; the same goes for one right
    // after the "^".
    while (st->parse_pos < end && (first || *st->parse_pos != ']')) {
        first = false;
        I32 namedclass = NO_CLASS;
        // Left alone while a range is open, so that messages can quote it from its first
        // character.
        if (!range)
            rangebegin = st->parse_pos;
        if (st->is_utf8) {
            STRLEN n = 0;
            value = Zorv_utf8n_to_uvuni((const U8 *)st->parse_pos, (STRLEN)(end - st->parse_pos),
                                        &n, UTF8_ACCEPT_ANY);
            // A decode length of 0 still steps one byte, or the loop would never end.
            st->parse_pos += n ? n : 1;
        } else {
            value = (U8)*st->parse_pos++;
        }
        if (value == '[') {
            namedclass = S_regpposixcc(st, '[');
        } else if (value == '\\' && st->parse_pos >= end) {
            value = 0; // the class is unterminated: its caller says so
        } else if (value == '\\') {
            if (st->is_utf8) {
                STRLEN n = 0;
                value = Zorv_utf8n_to_uvuni((const U8 *)st->parse_pos,
                                            (STRLEN)(end - st->parse_pos), &n, UTF8_ACCEPT_ANY);
                st->parse_pos += n ? n : 1;
            } else {
                value = (U8)*st->parse_pos++;
            }
            bool recode = false;
            switch (value) {
            case 'w':
                namedclass = 0;
                break;
            case 'W':
                namedclass = 1;
                break;
            case 's':
                namedclass = 2;
                break;
            case 'S':
                namedclass = 3;
                break;
            case 'd':
                namedclass = 4;
                break;
            case 'D':
                namedclass = 5;
                break;
            case 'v':
                namedclass = CLASS_VERTWS;
                break;
            case 'V':
                namedclass = CLASS_NVERTWS;
                break;
            case 'h':
                namedclass = CLASS_HORIZWS;
                break;
            case 'H':
                namedclass = CLASS_NHORIZWS;
                break;
            case 'N': {
                UV v = 0;
                if (S_reg_namedseq(st, &v, nullptr))
                    continue; // \N{}: nothing to add
                value = v;
                break;
            }
            case 'p':
            case 'P': {
                const char letter = (char)value;
                if (st->parse_pos >= end)
                    S_vfail_fmt(st, "Empty \\%c{}", letter);
                char *name = st->parse_pos;
                char *after;
                STRLEN n;
                if (*name == '{') {
                    char *close = (char *)memchr(name, '}', (size_t)(end - name));
                    if (!close) {
                        st->parse_pos++;
                        S_vfail_fmt(st, "Missing right brace on \\%c{}", letter);
                    }
                    name++;
                    while (name < close && S_is_c_space(*name))
                        name++;
                    // Nothing but white space between the braces counts as empty. The marker is
                    // moved to the closing brace first.
                    if (name == close) {
                        st->parse_pos = name;
                        S_vfail_fmt(st, "Empty \\%c{}", letter);
                    }
                    n = (STRLEN)(close - name);
                    while (n && S_is_c_space(name[n - 1]))
                        n--;
                    after = close + 1;
                } else {
                    n = 1;
                    after = name + 1;
                }
                if (emit) {
                    char sign = letter == 'p' ? '+' : '!';
                    // A caret inside the name flips the sign, so \P{^Lu} gives "+utf8::Lu", the
                    // same as \p{Lu}.
                    if (*name == '^') {
                        name++;
                        n--;
                        sign = sign == '+' ? '!' : '+';
                        while (n && S_is_c_space(*name)) {
                            name++;
                            n--;
                        }
                    }
                    S_desc_room(listsv);
                    Zorv_sv_catpvf(listsv, "%cutf8::%.*s\n", sign, (int)n, name);
                }
                st->parse_pos = after;
                cflags |= CLASSf_UNICODE;
                // Sends the property down the path of the named classes, for the range checks and
                // the extra unit; S_apply_named then adds nothing, as the text is already written.
                namedclass = CLASS_PROPERTY;
                break;
            }
            case 'n':
                value = '\n';
                break;
            case 'r':
                value = '\r';
                break;
            case 't':
                value = '\t';
                break;
            case 'f':
                value = '\f';
                break;
            case 'b':
                value = '\b';
                break;
            case 'e':
                value = 27;
                break;
            case 'a':
                value = 7;
                break;
            case 'x':
                value = S_class_hex(st);
                recode = true;
                break;
            case 'c':
                if (st->parse_pos < end) {
                    value = control_char((U8)*st->parse_pos++);
                } else {
                    value = 64;
                }
                break;
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                // Steps back so that the digit just read counts as the first of at most three.
                // \1234 gives 0123 = 83 and then a literal "4"; \777 gives 511, beyond the bitmap.
                st->parse_pos--;
                UV v = 0;
                for (int n = 0; n < 3 && st->parse_pos < end && *st->parse_pos >= '0' &&
                                *st->parse_pos <= '7';
                     n++)
                    v = v * 8 + (UV)(*st->parse_pos++ - '0');
                value = v;
                recode = true;
                break;
            }
            default:
                // Only letters are worth a warning; escaped punctuation such as \] or \- is the
                // normal way to write those characters.
                if (emit && value < 128 && is_alpha((int)value))
                    S_warn_reg(st, st->parse_pos, REG_WARN, false,
                               "Unrecognized escape \\%c in character class passed through",
                               (int)value);
                break;
            }
            // Only \x and octal escapes are bytes in the source's encoding; \n and its like
            // already have their final value.
            if (recode && ZV_encoding && value < 0x100) {
                SV *enc = ZV_encoding;
                value = S_reg_recode((char)(U8)value, &enc);
                if (!enc && SIZE_ONLY(st))
                    S_warn_reg(st, st->parse_pos, REG_WARN, false,
                               "Invalid escape in the specified encoding");
            }
        }

        if (namedclass != NO_CLASS) {
            optimize_invert = false;
            need_class_unit = true;
            if (range) {
                // a-\d is no range: a, "-" and the class
                if (emit) {
                    const int w = (int)(st->parse_pos - rangebegin);
                    S_warn_reg(st, st->parse_pos, REG_WARN, false, "False [] range \"%*.*s\"", w,
                               w, rangebegin);
                    // The start of the range was held back when its "-" was seen, so it has to be
                    // stored here, together with the "-", or both would be lost.
                    if (prevvalue < 256) {
                        ANYOF_SET(ret, prevvalue);
                        ANYOF_SET(ret, '-');
                    } else {
                        cflags |= CLASSf_UNICODE;
                        S_desc_room(listsv);
                        Zorv_sv_catpvf(listsv, "%04lx\n%04lx\n", (unsigned long)prevvalue,
                                       (unsigned long)'-');
                    }
                }
                range = false;
            }
            if (emit) {
                // Cleared once, at the first named class: later ones add to the same word, and a
                // class without any reserves no unit for it.
                if (!named_seen)
                    ANYOF_NODE(ret)->class_bits = 0;
                S_apply_named(st, ret, namedclass, listsv);
                if (LOC(st))
                    cflags |= CLASSf_NAMED;
            }
            named_seen = true;
            // The "-" is consumed here, or the next turn would read it as the possible start of
            // another range. Before "]" it is left for that turn, as a plain member.
            if (st->parse_pos + 1 < end && *st->parse_pos == '-' && st->parse_pos[1] != ']') {
                // \d-z: the "-" is a member
                st->parse_pos++;
                if (emit) {
                    const int w = (int)(st->parse_pos - rangebegin);
                    S_warn_reg(st, st->parse_pos, REG_WARN, false, "False [] range \"%*.*s\"", w,
                               w, rangebegin);
                    ANYOF_SET(ret, '-');
                }
            }
            continue;
        }

        if (range) {
            // Equal ends are allowed: [a-a] is just "a".
            if (prevvalue > value) {
                const int w = (int)(st->parse_pos - rangebegin);
                S_vfail_fmt(st, "Invalid [] range \"%*.*s\"", w, w, rangebegin);
            }
        } else {
            prevvalue = value;
            // A "-" right before "]" makes no range. In [a-c-e] the second "-" comes after a
            // finished range and is read as a character, giving a-c, "-" and "e".
            if (st->parse_pos + 1 < end && *st->parse_pos == '-' && st->parse_pos[1] != ']') {
                st->parse_pos++;
                range = true;
                continue;
            }
        }
        if (emit) {
            if (prevvalue < 256) {
                // Only the part below 256 goes into the bitmap: F0-110 (hex) sets F0 to FF, and
                // the text line below carries the full range.
                const UV ceil = value < 256 ? value : 255;
                for (UV c = prevvalue; c <= ceil; c++)
                    S_set_bit(ret, c, &stored);
            }
            // In a UTF-8 pattern low characters get a text line as well as their bit.
            if (value > 255 || st->is_utf8) {
                stored += 2;
                cflags |= CLASSf_UNICODE;
                if (prevvalue < value) {
                    S_desc_room(listsv);
                    // The tab marks a range; a line with a single number is one code point.
                    Zorv_sv_catpvf(listsv, "%04lx\t%04lx\n", (unsigned long)prevvalue,
                                   (unsigned long)value);
                } else if (prevvalue == value) {
                    S_desc_room(listsv);
                    Zorv_sv_catpvf(listsv, "%04lx\n", (unsigned long)value);
                    // Folds are added for single characters, not for the members of a range.
                    if (FOLD(st)) {
                        U8 foldbuf[UTF8_MAXBYTES_CASE + 1];
                        STRLEN foldlen = 0;
                        const UV f = Zorv_to_uni_fold(value, foldbuf, &foldlen);
                        if (f != value) {
                            // The fold is one character when its whole length is what its first
                            // character needs. A fold to "ss" has two bytes where "s" needs one,
                            // so it is kept as a string in multi_folds.
                            if (foldlen == uniskip(f)) {
                                S_desc_room(listsv);
                                Zorv_sv_catpvf(listsv, "%04lx\n", (unsigned long)f);
                            } else {
                                if (!multi_folds)
                                    multi_folds = (AV *)Zorv_newSV_type(SVt_PVAV);
                                SV *fold = Zorv_newSVpvn((const char *)foldbuf, foldlen);
                                SvFLAGS(fold) |= SVf_UTF8;
                                Zorv_av_push(multi_folds, fold);
                            }
                        }
                        // Sigma has three code points, and one simple fold does not link them all:
                        // 3C2 brings in 3A3 and 3C3, and 3A3 brings in 3C3.
                        if (value == 0x3C2) {
                            S_desc_room(listsv);
                            Zorv_sv_catpvf(listsv, "%04lx\n", 0x3A3ul);
                            S_desc_room(listsv);
                            Zorv_sv_catpvf(listsv, "%04lx\n", 0x3C3ul);
                        } else if (value == 0x3A3) {
                            S_desc_room(listsv);
                            Zorv_sv_catpvf(listsv, "%04lx\n", 0x3C3ul);
                        }
                    }
                }
            }
        }
        range = false;
    }
    // Decided in both passes from the same items, so the sizes agree. The flag also keeps a class
    // with named members away from the literal and bitmap shortcuts below.
    if (need_class_unit) {
        cflags |= CLASSf_LARGE;
        S_advance_units(st, 1);
    }
    if (!emit)
        return ret;

    // The flags test excludes inverted, locale, property and named classes, whose meaning is more
    // than one stored bit.
    if (stored == 1 && (value < 128 || (value < 256 && !st->is_utf8)) &&
        (cflags == 0 || cflags == CLASSf_FOLD)) {
        // One plain character: a literal node instead.
        if (multi_folds)
            SvREFCNT_dec((SV *)multi_folds);
        // Rewinds to the class node and writes the literal over it. The sizing pass counted the
        // full class, so the program ends up shorter than its allowance.
        st->emit_pos = ret;
        regnode *lit = S_reg_node(st, cflags == CLASSf_FOLD ? EXACTF : EXACT);
        lit->flags = 1;
        STRING(lit)[0] = (char)(U8)value;
        // One character and three zero bytes fill the string's unit, which the next line steps
        // over.
        memset(STRING(lit) + 1, 0, 3);
        st->emit_pos += 1;
        return lit;
    }
    // Folding can be settled now when no other flag is set; under locale or with text lines the
    // flag stays for match time.
    if (cflags == CLASSf_FOLD || cflags == (CLASSf_FOLD | CLASSf_INVERT)) {
        U8 folded[32];
        memcpy(folded, ANYOF_NODE(ret)->bitmap, sizeof(folded));
        // Reads the node and writes the copy, so that bits added on the way are not folded in
        // their turn.
        for (unsigned c = 0; c < 256; c++)
            if (ANYOF_BIT(ret, c))
                folded[ZV_fold[c] >> 3] |= (U8)(1u << (ZV_fold[c] & 7));
        memcpy(ANYOF_NODE(ret)->bitmap, folded, sizeof(folded));
        cflags &= (U8)~CLASSf_FOLD;
    }
    // Must come after the folding: once inverted, the map for [^a] contains "A", whose fold would
    // put "a" back.
    if (optimize_invert && cflags == CLASSf_INVERT) {
        for (U8 &b : ANYOF_NODE(ret)->bitmap)
            b = (U8)~b;
        // The inverted bitmap covers 0-255; higher code points are all members of such a class,
        // and this flag replaces the inversion to say so.
        cflags = CLASSf_UNICODE_ALL;
    }
    ret->flags = cflags;
    // Entry 0 is the text, 1 is left empty and 2 holds the multi-character folds or null. The text
    // needs an extra reference because the mortal gives up its own.
    AV *desc = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_store(desc, 0, SvREFCNT_inc(listsv));
    Zorv_av_store(desc, 1, nullptr);
    Zorv_av_store(desc, 2, (SV *)multi_folds);
    const U32 slot = S_add_data(st, 1, "s");
    // The reference takes over the array's only count, so the descriptor belongs to the program's
    // data, and the node finds it through the slot in its argument.
    st->prog->data->data[slot] = Zorv_newRV_noinc((SV *)desc);
    NODE_ARG(ret) = slot;
    return ret;
}

} // namespace ZORV_RE_NS
