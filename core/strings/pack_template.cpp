// The template language that pack and unpack share: the scanner, the letter
// sizes, bracket measuring and the character-mode converters.
#include "strings/pack_internal.h"

namespace {

// Both scanner paths depend on these two lists: S_scan_symbol searches them directly and packclass
// is built from them. They are also printed in the "allowed only after types" message, so a
// changed letter changes that text too.
constexpr const char S_BANG_TYPES[] = "sSiIlLxXnNvV@.";
constexpr const char S_ORDER_TYPES[] = "sSiIlLqQjJfFdDpP(";

inline bool S_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

inline bool S_is_digit(char c) {
    return c >= '0' && c <= '9';
}

// strchr also finds the terminator, so without the test of c a NUL byte in a template would count
// as listed.
inline bool S_in_list(const char *list, char c) {
    return c && strchr(list, c);
}

// Past the comment that starts at pat: after its newline, or the end.
inline const char *S_skip_comment(const char *pat, const char *patend) {
    const void *nl = memchr(pat, '\n', (size_t)(patend - pat));
    return nl ? (const char *)nl + 1 : patend;
}

// The low six bits give the size and the two high bits are flags, so 'w' yields 0x01 | 0x40 | 0x80
// = 0xC1. A result of 0 means that the letter has no plain per-item size and its users must handle
// it themselves.
constexpr U8 S_props_entry(int code) {
    switch (code) {
    case 'c':
    case 'C':
        return 1;
    case 'W':
    case 'U':
        return 1 | PROP_UNPREDICTABLE;
    case 'w':
        return 1 | PROP_UNPREDICTABLE | PROP_NO_CHECKSUM;
    case 's':
    case 'S':
    case 'n':
    case 'v':
        return 2;
    case 'i':
    case 'I':
    case 'l':
    case 'L':
    case 'N':
    case 'V':
        return 4;
    case 'q':
    case 'Q':
    case 'j':
    case 'J':
        return 8;
    case 'f':
        return 4;
    case 'd':
    case 'F':
        return 8;
    // 'P' has no entry because its count does not multiply its size: S_measure_struct adds 8 bytes
    // for it once, whatever the count.
    case 'p':
        return 8 | PROP_NO_CHECKSUM;
    case 's' | PACK_MOD_BANG:
    case 'S' | PACK_MOD_BANG:
        return 2;
    case 'i' | PACK_MOD_BANG:
    case 'I' | PACK_MOD_BANG:
        return 4;
    case 'l' | PACK_MOD_BANG:
    case 'L' | PACK_MOD_BANG:
        return 8;
    case 'n' | PACK_MOD_BANG:
    case 'v' | PACK_MOD_BANG:
        return 2;
    case 'N' | PACK_MOD_BANG:
    case 'V' | PACK_MOD_BANG:
        return 4;
    default:
        return 0;
    }
}

// Does the work of S_in_list in a form that can run at compile time. The loop stops before the
// terminator, so 0 is not listed.
constexpr bool S_listed(const char *list, int c) {
    for (; *list; list++)
        if (*list == c)
            return true;
    return false;
}

// A character may carry several classes. A digit is both DIGIT and COUNT, so S_fast_symbol tests
// DIGIT first and then takes COUNT to mean '*' or '['. '#' is slow both at the start of a symbol
// and after one.
constexpr U8 S_class_entry(int c) {
    U8 k = 0;
    if (S_listed(" \t\n\f\r", c))
        k |= PACK_CLASS_SPACE;
    if (S_listed("#,(", c))
        k |= PACK_CLASS_SLOW_START;
    if (c >= '0' && c <= '9')
        k |= PACK_CLASS_DIGIT | PACK_CLASS_COUNT;
    if (S_listed("!<>", c))
        k |= PACK_CLASS_MOD;
    if (S_listed(S_BANG_TYPES, c))
        k |= PACK_CLASS_BANG_TYPE;
    if (S_listed(S_ORDER_TYPES, c))
        k |= PACK_CLASS_ORDER_TYPE;
    if (S_listed("*[", c))
        k |= PACK_CLASS_COUNT;
    if (S_listed("#/", c))
        k |= PACK_CLASS_AFTER;
    return k;
}

// The reverse of ZV_uuemap: 'A' is 0x41 and gives 33. Space and '`' both give 0, as do characters
// outside the range.
constexpr U8 S_uud_entry(int c) {
    return c > 0x20 && c < 0x60 ? (U8)(c - 0x20) : 0;
}

// Adds the lowest bit and recurses on the rest: 5 is 1 + entry(2), entry(2) is 0 + entry(1), so
// the result is 2.
constexpr U8 S_bits_entry(int b) {
    return b ? (U8)((b & 1) + S_bits_entry(b >> 1)) : 0;
}

// Each macro repeats the one before it four times at growing offsets, so S_R256(f, 0) lists f(0)
// to f(255) and the tables are constant data with no setup at run time.
#define S_R4(f, i) f(i), f(i + 1), f(i + 2), f(i + 3)
#define S_R16(f, i) S_R4(f, i), S_R4(f, i + 4), S_R4(f, i + 8), S_R4(f, i + 12)
#define S_R64(f, i) S_R16(f, i), S_R16(f, i + 16), S_R16(f, i + 32), S_R16(f, i + 48)
#define S_R256(f, i) S_R64(f, i), S_R64(f, i + 64), S_R64(f, i + 128), S_R64(f, i + 192)

// The scan of a nested group or bracket recurses, so a hostile template is
// stopped at the depth that groups may run to anyway.
const char *S_group_end_at(const char *pat, const char *patend, char ender, I32 depth,
                           const pack_symbol *sym) {
    while (pat < patend) {
        const char c = *pat;
        // The wanted closer is tested before anything else. A closer of the other kind is passed
        // over like an ordinary character.
        if (c == ender)
            return pat;
        // Brackets inside a comment must not count, so the comment is skipped whole.
        if (c == '#') {
            pat = S_skip_comment(pat, patend);
            continue;
        }
        if (c == '(' || c == '[') {
            // The depth starts at 0 inside the bracket the caller has already opened, so 100
            // further levels are accepted and the next opener dies.
            if (depth >= PACK_MAX_GROUP_LEVEL) {
                const char *action = sym ? S_pack_action(sym) : "pack/unpack";
                if (c == '(')
                    Zorv_croak("Too deeply nested ()-groups in %s", action);
                Zorv_croak("Too deeply nested []-lengths in %s", action);
            }
            // The inner call returns the position of the closer itself; the + 1 steps past it.
            pat = S_group_end_at(pat + 1, patend, c == '(' ? ')' : ']', depth + 1, sym) + 1;
            continue;
        }
        pat++;
    }
    Zorv_croak("No group ending character '%c' found in template", ender);
}

// Adds count × size to the total, refusing a total that no count could hold.
inline I32 S_measure_add(I32 total, I64 count, I64 size) {
    // Count and size each fit in 31 bits, so their product stays below 2^62 and the sum cannot
    // overflow 64 bits before it is tested.
    const I64 sum = (I64)total + count * size;
    if (sum > I32_MAX)
        Zorv_croak("pack/unpack repeat count overflow");
    return (I32)sum;
}

} // namespace

// unpack divides by a size with a shift.
constexpr bool S_sizes_are_powers_of_two() {
    // size & (size - 1) is 0 just for 0 and powers of two: 8 & 7 is 0, while 6 & 5 is 4. The
    // second test refuses an entry that has flags but no size, so a nonzero entry implies a
    // nonzero size.
    for (int code = 0; code < 512; code++) {
        const int size = S_props_entry(code) & PROP_SIZE;
        if ((size & (size - 1)) || (S_props_entry(code) && !size))
            return false;
    }
    return true;
}
static_assert(S_sizes_are_powers_of_two());

// The first half holds the plain letters and the second the same letters with PACK_MOD_BANG
// (0x100). The byte-order bits lie above the table, so they must be masked off before indexing.
const U8 packprops[512] = {S_R256(S_props_entry, 0), S_R256(S_props_entry, 256)};
const U8 packclass[256] = {S_R256(S_class_entry, 0)};

extern "C" {
// The 64 digits plus the terminator. Value 0 is written as '`' and any other value v as the
// character 0x20 + v.
const char ZV_uuemap[65] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
const U8 ZV_uudmap[256] = {S_R256(S_uud_entry, 0)};
const U8 ZV_bitcount[256] = {S_R256(S_bits_entry, 0)};
}

namespace {

// Short templates made only of symbols of the common shape, each kept once it is
// seen a second time in a row of calls, so that a loop reads its template once.
constexpr STRLEN S_KNOWN_TEXT = 48;
constexpr int S_KNOWN_SYMBOLS = 16;
constexpr int S_KNOWN_WAYS = 4;

// Reserving a known template's whole output at once is kept to small records.
constexpr STRLEN S_KNOWN_MAX_FIXED = 1024;

// A len of 0 marks a free slot, which is also how the zeroed static array starts. The symbols
// array has one place more than S_KNOWN_SYMBOLS for the end marker.
struct S_known_template {
    STRLEN len;
    bool read; // the symbols below are the template's
    STRLEN fixed_size;
    char text[S_KNOWN_TEXT];
    pack_known_symbol symbols[S_KNOWN_SYMBOLS + 1];
};

S_known_template S_known[S_KNOWN_WAYS];
// Picks the slot to replace in turn. Wrapping round does no harm, since the number of slots
// divides the range of unsigned.
unsigned S_known_next;

// Reads the template by the fast path alone; false when a symbol needs more.
bool S_learn_template(S_known_template *t, const char *pat, const char *patend, U32 flags) {
    pack_symbol scratch;
    memset(&scratch, 0, sizeof scratch);
    scratch.sym_cursor = pat;
    scratch.sym_end = patend;
    scratch.sym_flags = flags;
    // a bound while every symbol packs to a size known from its count alone
    STRLEN fixed = 0;
    bool sized = true;
    // Runs one step beyond S_KNOWN_SYMBOLS, so that a template of exactly 16 symbols still reaches
    // its end marker; a 17th symbol makes it fail.
    for (int i = 0; i <= S_KNOWN_SYMBOLS; i++) {
        const char *before = scratch.sym_cursor;
        const int got = S_fast_symbol(&scratch);
        if (got == PACK_SCAN_SLOW || (got == PACK_SCAN_SYMBOL && i == S_KNOWN_SYMBOLS))
            return false;
        pack_known_symbol *k = &t->symbols[i];
        // The distance covers white space before and after the symbol and a '/', so replaying it
        // in S_next_symbol leaves the cursor where a scan would.
        k->advance = (STRLEN)(scratch.sym_cursor - before);
        k->slash = scratch.sym_flags & PACK_FLAG_SLASH;
        if (got == PACK_SCAN_END) {
            k->count_kind = -1;
            t->fixed_size = sized && fixed <= S_KNOWN_MAX_FIXED ? fixed : 0;
            return true;
        }
        k->code = scratch.sym_code;
        k->count = scratch.sym_count;
        k->count_kind = scratch.sym_count_kind;
        // packprops has 512 entries, and a code with '<' or '>' would index beyond them.
        const I32 code = k->code & ~PACK_MOD_ORDER;
        const U8 props = packprops[code];
        STRLEN size = props & PROP_SIZE;
        // These four letters have no table entry but take one byte per count. Other letters
        // without an entry leave the size at 0, which gives up the bound.
        if (!props) {
            const bool bytes = code == 'a' || code == 'A' || code == 'Z' || code == 'x';
            size = bytes ? 1 : 0;
        }
        // One symbol of unknown size spoils the bound for the whole template, so sized does not
        // turn true again. "A4 n2 l" stays sized: 4 + 2 × 2 + 4 = 12 bytes.
        if (!size || (props & PROP_UNPREDICTABLE) || k->count_kind == COUNT_STAR || k->slash)
            sized = false;
        else
            fixed += (STRLEN)k->count * size;
    }
    return false;
}

// Copies through memcpy because the texts may lie at any alignment.
template <typename T> inline bool S_same_word(const char *a, const char *b) {
    T x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return x == y;
}

// Whether n bytes are the same; short enough that a call to memcmp would cost
// more than the comparison. The last word may overlap the one before it.
inline bool S_same_text(const char *a, const char *b, STRLEN n) {
    if (n >= 8) {
        // Stops before the last word, which is read so that it ends exactly at n. For n = 13 the
        // loop compares bytes 0 to 7 and the return compares 5 to 12.
        for (STRLEN i = 0; i + 8 < n; i += 8)
            if (!S_same_word<U64>(a + i, b + i))
                return false;
        return S_same_word<U64>(a + n - 8, b + n - 8);
    }
    // Two words cover 4 to 7 bytes by overlapping: n = 6 compares bytes 0 to 3 and 2 to 5.
    if (n >= 4)
        return S_same_word<U32>(a, b) && S_same_word<U32>(a + n - 4, b + n - 4);
    for (; n; n--)
        if (*a++ != *b++)
            return false;
    return true;
}

// A known template, read; NULL the first time one is seen, or when it is long
// or holds any other shape.
const S_known_template *S_known_template_of(const char *pat, const char *patend, U32 flags) {
    const STRLEN len = (STRLEN)(patend - pat);
    if (len == 0 || len > S_KNOWN_TEXT)
        return nullptr;
    // a count's digits are read up to the first non-digit, even past the end
    if (S_is_digit(patend[-1]) && S_is_digit(*patend))
        return nullptr;
    // Entries are matched by length and text alone, so pack and unpack share them.
    for (S_known_template &t : S_known) {
        if (t.len != len || !S_same_text(t.text, pat, len))
            continue;
        // The text was stored at an earlier sighting; this is the repeat that makes reading it
        // worthwhile.
        if (!t.read) {
            if (!S_learn_template(&t, pat, patend, flags)) {
                // Frees the slot, since the symbols may be half written and must not be replayed.
                t.len = 0;
                return nullptr;
            }
            t.read = true;
        }
        return &t;
    }
    // A first sighting stores just the text. The symbols left from the previous owner are stale
    // until read is set.
    S_known_template &t = S_known[S_known_next++ % S_KNOWN_WAYS];
    t.len = len;
    t.read = false;
    memcpy(t.text, pat, len);
    return nullptr;
}

} // namespace

void S_pack_symbol_init(pack_symbol *sym, const char *pat, const char *patend, U32 flags) {
    // each field by itself: clearing the record compiles to a slow string store
    const S_known_template *t = S_known_template_of(pat, patend, flags);
    // A non-null pointer makes S_next_symbol replay the stored symbols; with null it scans the
    // text from sym_cursor.
    sym->sym_known = t ? t->symbols : nullptr;
    sym->sym_cursor = pat;
    sym->sym_group_begin = nullptr;
    sym->sym_group_end = nullptr;
    sym->sym_code = 0;
    sym->sym_count = 0;
    sym->sym_count_kind = COUNT_DEFAULT;
    sym->sym_flags = flags;
    sym->sym_end = patend;
    sym->sym_level = 0;
    sym->sym_group_start = 0;
    sym->sym_outer = nullptr;
    sym->sym_fixed_size = t ? t->fixed_size : 0;
}

// The first character must be a digit, which is not checked here. There is no end pointer, so a
// non-digit has to follow the number in memory.
const char *S_get_num(const char *pat, I32 *out) {
    I32 len = *pat++ - '0';
    while (S_is_digit(*pat)) {
        // Tested before multiplying, so the next digit cannot overflow. The limit is 214748364,
        // which makes 2147483639 the largest number accepted.
        if (len >= I32_MAX / 10)
            Zorv_croak("pack/unpack repeat count overflow");
        len = len * 10 + (*pat++ - '0');
    }
    *out = len;
    return pat;
}

const char *S_pack_action(const pack_symbol *sym) {
    return (sym->sym_flags & PACK_FLAG_PACK) ? "pack" : "unpack";
}

const char *S_group_end(const char *pat, const char *patend, char ender, const pack_symbol *sym) {
    return S_group_end_at(pat, patend, ender, 0, sym);
}

// Starts again from sym_cursor, which S_fast_symbol leaves untouched when it gives up. The loop
// repeats only for separators; any other character becomes one symbol and returns. Unknown letters
// are passed on as codes, and whoever runs them must reject them.
bool S_scan_symbol(pack_symbol *sym) {
    const char *pat = sym->sym_cursor;
    const char *patend = sym->sym_end;
    // The bit describes only the symbol being scanned, so the previous symbol's '/' must not
    // linger.
    sym->sym_flags &= ~PACK_FLAG_SLASH;
    while (pat < patend) {
        const char c = *pat;
        if (S_is_space(c)) {
            pat++;
            continue;
        }
        if (c == '#') {
            pat = S_skip_comment(pat, patend);
            continue;
        }
        if (c == ',') {
            if (!(sym->sym_flags & PACK_FLAG_COMMA_WARNED) && Zorv_ckwarn(PACK_WARN_UNPACK)) {
                Zorv_warner(PACK_WARN_UNPACK, "Invalid type ',' in %s", S_pack_action(sym));
                // Set only when the warning was really issued, so commas seen while the category
                // is off do not use up the single report.
                sym->sym_flags |= PACK_FLAG_COMMA_WARNED;
            }
            pat++;
            continue;
        }

        // The cast keeps a byte of 0x80 or more from being sign-extended into the modifier bits.
        I32 code = (U8)c;
        pat++;
        if (c == '(') {
            if (pat < patend && (S_is_digit(*pat) || *pat == '*' || *pat == '['))
                Zorv_croak("()-group starts with a count in %s", S_pack_action(sym));
            // The body is recorded without its parentheses, and scanning resumes after ')', so
            // modifiers and a count written there apply to the group.
            sym->sym_group_begin = pat;
            sym->sym_group_end = S_group_end(pat, patend, ')', sym);
            if (sym->sym_level >= PACK_MAX_GROUP_LEVEL)
                Zorv_croak("Too deeply nested ()-groups in %s", S_pack_action(sym));
            pat = sym->sym_group_end + 1;
        }

        I32 inherited = 0;
        if ((sym->sym_flags & PACK_MOD_ORDER) && S_in_list(S_ORDER_TYPES, c))
            inherited = (I32)(sym->sym_flags & PACK_MOD_ORDER);

        // Each modifier adds its bit to the letter: "s!<" becomes 0x73 | 0x100 | 0x400 = 0x573.
        while (pat < patend) {
            const char m = *pat;
            I32 bit;
            const char *allowed;
            if (m == '!') {
                bit = PACK_MOD_BANG;
                allowed = S_BANG_TYPES;
            } else if (m == '<' || m == '>') {
                bit = m == '<' ? PACK_MOD_LITTLE : PACK_MOD_BIG;
                allowed = S_ORDER_TYPES;
            } else {
                break;
            }
            if (!S_in_list(allowed, c))
                Zorv_croak("'%c' allowed only after types %s in %s", m, allowed,
                           S_pack_action(sym));
            if (bit & PACK_MOD_ORDER) {
                if (code & (PACK_MOD_ORDER & ~bit))
                    Zorv_croak("Can't use both '<' and '>' after type '%c' in %s", c,
                               S_pack_action(sym));
                if (inherited && inherited != bit)
                    Zorv_croak("Can't use '%c' in a group with different byte-order in %s", m,
                               S_pack_action(sym));
            }
            if (code & bit)
                Zorv_ck_warner(PACK_WARN_UNPACK, "Duplicate modifier '%c' after '%c' in %s", m, c,
                               S_pack_action(sym));
            code |= bit;
            pat++;
        }
        // Merged only after the loop; otherwise an explicit '<' inside a '<' group would be
        // reported as a duplicate.
        code |= inherited;

        if (pat < patend && S_is_digit(*pat)) {
            pat = S_get_num(pat, &sym->sym_count);
            sym->sym_count_kind = COUNT_GIVEN;
        } else if (pat < patend && *pat == '*') {
            pat++;
            // The 0 is only a filler, so code that uses the count must look at sym_count_kind
            // first.
            sym->sym_count = 0;
            sym->sym_count_kind = COUNT_STAR;
        } else if (pat < patend && *pat == '[') {
            const char *inner = pat + 1;
            const char *close = S_group_end(inner, patend, ']', sym);
            I32 count;
            // A leading digit means a plain number that must reach right up to ']'; anything else
            // is a template whose packed size becomes the count, so "x[N2]" means x8.
            if (S_is_digit(*inner)) {
                const char *after = S_get_num(inner, &count);
                if (after != close)
                    Zorv_croak("Malformed integer in [] in %s", S_pack_action(sym));
            } else {
                // Measuring moves the cursor and end and may overwrite the group bounds of the
                // symbol in hand, so the whole record is put back. The result waits in a local
                // until then.
                const pack_symbol saved = *sym;
                sym->sym_cursor = inner;
                sym->sym_end = close;
                count = S_measure_struct(sym);
                *sym = saved;
            }
            sym->sym_count = count;
            sym->sym_count_kind = COUNT_GIVEN;
            pat = close + 1;
        } else {
            sym->sym_count = 1;
            sym->sym_count_kind = COUNT_DEFAULT;
        }

        while (pat < patend) {
            if (S_is_space(*pat))
                pat++;
            else if (*pat == '#')
                pat = S_skip_comment(pat, patend);
            else
                break;
        }
        // The flag goes on the symbol before the '/': in "n/a*" it marks 'n', and 'a*' is the next
        // symbol scanned.
        if (pat < patend && *pat == '/') {
            sym->sym_flags |= PACK_FLAG_SLASH;
            pat++;
            if (pat < patend && (S_is_digit(*pat) || *pat == '*' || *pat == '['))
                Zorv_croak("'/' does not take a repeat count in %s", S_pack_action(sym));
        }

        sym->sym_code = code;
        sym->sym_cursor = pat;
        return true;
    }
    sym->sym_cursor = pat;
    return false;
}

// Consumes the record up to sym_end, so a caller that still needs it must save and restore it. For
// "s x!4 N" the total goes 2, 4, 8.
I32 S_measure_struct(pack_symbol *sym) {
    I32 total = 0;
    while (S_next_symbol(sym)) {
        if (sym->sym_count_kind == COUNT_STAR)
            Zorv_croak("Within []-length '*' not allowed in %s", S_pack_action(sym));
        const I32 code = sym->sym_code & ~PACK_MOD_ORDER;
        I64 len = sym->sym_count;
        const I64 size = packprops[code] & PROP_SIZE;
        // Letters marked PROP_UNPREDICTABLE are not refused here; 'w', 'U' and 'W' count as one
        // byte per item.
        if (size) {
            total = S_measure_add(total, len, size);
            continue;
        }
        switch (code) {
        case '%':
            break;
        case '(': {
            // The body is measured once and multiplied, so "(nC)3" adds 3 × 3 = 9. Restoring the
            // record lets the loop go on after the group.
            const pack_symbol saved = *sym;
            sym->sym_cursor = sym->sym_group_begin;
            sym->sym_end = sym->sym_group_end;
            const I32 body = S_measure_struct(sym);
            *sym = saved;
            total = S_measure_add(total, len, body);
            break;
        }
        case 'X' | PACK_MOD_BANG:
            // A count of 0 acts as 1, which avoids dividing by zero and leaves the total as it is.
            if (!len)
                len = 1;
            // Rounds down to a multiple of the count: a total of 7 with X!4 becomes 4.
            total -= (I32)(total % len);
            break;
        case 'X':
            // Keeps the total from going negative, which the remainders and S_measure_add rely on.
            if (total < len)
                Zorv_croak("'X' outside of string in %s", S_pack_action(sym));
            total -= (I32)len;
            break;
        case 'x' | PACK_MOD_BANG: {
            if (!len)
                len = 1;
            // Rounds up to a multiple of the count: a total of 5 with x!4 has remainder 1, so 3
            // bytes are added.
            const I64 rem = total % len;
            if (rem)
                total = S_measure_add(total, len - rem, 1);
            break;
        }
        case 'x':
        case 'A':
        case 'Z':
        case 'a':
            total = S_measure_add(total, len, 1);
            break;
        case 'B':
        case 'b':
            // The count is in bits, eight to a byte, and a partial byte counts whole: b9 takes 2.
            // The hex letters below do the same with two digits to a byte.
            total = S_measure_add(total, (len + 7) / 8, 1);
            break;
        case 'H':
        case 'h':
            total = S_measure_add(total, (len + 1) / 2, 1);
            break;
        case 'P':
            total = S_measure_add(total, 1, 8);
            break;
        case '@':
        case '.':
        case '/':
        case 'u':
        case '@' | PACK_MOD_BANG:
        case '.' | PACK_MOD_BANG:
            Zorv_croak("Within []-length '%c' not allowed in %s", (int)(code & 0xff),
                       S_pack_action(sym));
        default:
            Zorv_croak("Invalid type '%c' in %s", (int)(code & 0xff), S_pack_action(sym));
        }
    }
    return total;
}

// True when 'U' comes first, comments aside, or when "U0" stands anywhere outside a comment. The
// text is not parsed into symbols, so a leading space already ends the first position: "U" and "a
// U0" qualify, " U" does not.
bool S_need_utf8(const char *pat, const char *patend) {
    bool first = true;
    while (pat < patend) {
        if (*pat == '#') {
            const void *nl = memchr(pat, '\n', (size_t)(patend - pat));
            if (!nl)
                return false;
            // Stops on the newline itself, as the shared pat++ below steps over it.
            pat = (const char *)nl;
        } else if (*pat == 'U') {
            if (first || (pat + 1 < patend && pat[1] == '0'))
                return true;
        } else {
            first = false;
        }
        pat++;
    }
    return false;
}

// Only comments are skipped, so leading white space is returned as the first character. The result
// is 0 when nothing but comments remains.
char S_first_symbol(const char *pat, const char *patend) {
    while (pat < patend) {
        if (*pat != '#')
            return *pat;
        pat = S_skip_comment(pat, patend);
    }
    return 0;
}

bool uni_to_bytes(const char **s, const char *end, char *buf, STRLEN n, I32 code) {
    // With the warnings off, the decoder is told to accept any value; with them on, the first pass
    // stays quiet and only notes that something was malformed.
    const bool utf8_warn = Zorv_ckwarn(ZORV_WARN_UTF8);
    const U32 flags = UTF8_QUIET_CHECK | (utf8_warn ? 0 : UTF8_ACCEPT_ANY);
    const char *from = *s;
    bool malformed = false;
    bool wrapped = false;
    for (; n > 0; n--) {
        // Returns before *s is written, though buf may already hold some of the bytes.
        if (from >= end)
            return false;
        STRLEN retlen;
        UV val = Zorv_utf8n_to_uvuni((const U8 *)from, (STRLEN)(end - from), &retlen, flags);
        if (retlen == (STRLEN)-1 || retlen == 0) {
            // No usable length came back, so the lead byte's nominal length is skipped to keep the
            // loop moving. That may overshoot the end, hence the clamp after the loop.
            from += ZV_utf8skip[*(const U8 *)from];
            malformed = true;
        } else {
            from += retlen;
        }
        // Keeps the low byte, so 0x141 is stored as 0x41.
        if (val >= 0x100) {
            wrapped = true;
            val &= 0xff;
        }
        *buf++ = (char)val;
    }
    if (from > end)
        from = end;
    if (malformed) {
        // Again with warnings, so that the malformations are reported; on a copy,
        // since a warning handler may change the string.
        const U32 loud = utf8_warn ? 0 : UTF8_ACCEPT_ANY;
        const STRLEN span = (STRLEN)(from - *s);
        const char *copy = SvPVX(Zorv_newSVpvn_flags(*s, span, SVs_TEMP));
        for (const char *p = copy, *e = copy + span; p < e; p += ZV_utf8skip[*(const U8 *)p]) {
            STRLEN retlen;
            (void)Zorv_utf8n_to_uvuni((const U8 *)p, (STRLEN)(e - p), &retlen, loud);
        }
    }
    // Warns once per call, however many characters were wrapped.
    if (wrapped) {
        const bool from_pack = code & PACK_CODE_FROM_PACK;
        Zorv_ck_warner(from_pack ? PACK_WARN_PACK : PACK_WARN_UNPACK,
                       "Character(s) in '%c' format wrapped in %s", (int)(code & 0xff),
                       from_pack ? "pack" : "unpack");
    }
    *s = from;
    return true;
}

// Bytes from 0x80 up become two bytes of UTF-8, so out needs room for up to 2 × n; no terminator
// is written. 0xE9 becomes 0xC3 0xA9.
char *S_bytes_to_uni(const U8 *bytes, STRLEN n, char *out) {
    for (const U8 *end = bytes + n; bytes < end; bytes++) {
        const U8 b = *bytes;
        if (b < 0x80) {
            *out++ = (char)b;
        } else {
            *out++ = (char)(0xC0 | (b >> 6));
            *out++ = (char)(0x80 | (b & 0x3F));
        }
    }
    return out;
}
