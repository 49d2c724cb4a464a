// What pack and unpack share: the template scanner, its symbol record and
// the letter table. pack_template.cpp defines these; pack.cpp and unpack.cpp
// run the letters.
#ifndef ZORV_STRINGS_PACK_INTERNAL_H
#define ZORV_STRINGS_PACK_INTERNAL_H

#include <stddef.h>
#include <string.h>

#include "zorv/zorv.h"

// Symbol codes: the letter in the low byte plus modifier bits.
constexpr I32 PACK_MOD_BANG = 0x100;
constexpr I32 PACK_MOD_BIG = 0x200;
constexpr I32 PACK_MOD_LITTLE = 0x400;
constexpr I32 PACK_MOD_ORDER = PACK_MOD_BIG | PACK_MOD_LITTLE;
// Added by pack's callers of the character converter, to pick the warning category.
constexpr I32 PACK_CODE_FROM_PACK = 0x800;

// How a count was written.
constexpr int COUNT_DEFAULT = 0;
constexpr int COUNT_GIVEN = 1;
constexpr int COUNT_STAR = 2;

// sym_flags; 0x200 and 0x400 hold the byte order the enclosing groups impose.
constexpr U32 PACK_FLAG_PACK = 0x01;
constexpr U32 PACK_FLAG_COMMA_WARNED = 0x02;
constexpr U32 PACK_FLAG_SLASH = 0x04;
constexpr U32 PACK_FLAG_DO_UTF8 = 0x08;
constexpr U32 PACK_FLAG_ONE_VALUE = 0x10;
constexpr U32 PACK_FLAG_PARSE_UTF8 = 0x20;
constexpr U32 PACK_FLAG_WAS_UTF8 = 0x40;

// packprops entries.
constexpr U8 PROP_SIZE = 0x3f;
constexpr U8 PROP_UNPREDICTABLE = 0x40;
constexpr U8 PROP_NO_CHECKSUM = 0x80;

// Groups may nest this deep while they run, and groups and brackets in the text.
constexpr I32 PACK_MAX_GROUP_LEVEL = 100;

// Warning categories.
constexpr U32 PACK_WARN_PACK = 16;
constexpr U32 PACK_WARN_UNPACK = 42;

// One symbol of a template that was read before: what the scanner stored, and
// how far it moved the cursor.
struct pack_known_symbol {
    I32 code;
    I32 count;
    int count_kind; // -1 marks the end of the template
    U32 slash;
    STRLEN advance;
};

struct pack_symbol {
    // S_pack_symbol_init sets each field. The fields the scanner writes come
    // first, so that they copy as one block.
    const pack_known_symbol *sym_known; // the symbols still to come of a known template
    const char *sym_cursor;
    const char *sym_group_begin;
    const char *sym_group_end;
    I32 sym_code;
    I32 sym_count;
    int sym_count_kind;
    U32 sym_flags;
    const char *sym_end;
    I32 sym_level;
    STRLEN sym_group_start;
    pack_symbol *sym_outer;
    STRLEN sym_fixed_size; // most bytes a known template packs to as bytes; 0 when not known
};

// Copies what scanning one symbol changes.
inline void S_copy_scanned(pack_symbol *to, const pack_symbol *from) {
    memcpy((void *)to, (const void *)from, offsetof(pack_symbol, sym_end));
}

template <typename T> inline T S_swap(T v) {
    if constexpr (sizeof(T) == 1) {
        return v;
    } else if constexpr (sizeof(T) == 2) {
        return (T)__builtin_bswap16((uint16_t)v);
    } else if constexpr (sizeof(T) == 4) {
        return (T)__builtin_bswap32((uint32_t)v);
    } else {
        static_assert(sizeof(T) == 8);
        return (T)__builtin_bswap64((uint64_t)v);
    }
}

// Packed size of one value by symbol code without its byte-order bits (0-511).
extern const U8 packprops[512];

// A fresh top-level record over [template, end).
void S_pack_symbol_init(pack_symbol *sym, const char *pat, const char *patend, U32 flags);

// "pack" or "unpack", for the messages.
const char *S_pack_action(const pack_symbol *sym);

// Character classes of the template scanner's fast path.
constexpr U8 PACK_CLASS_SPACE = 0x01;
constexpr U8 PACK_CLASS_SLOW_START = 0x02; // '#', ',' and '(' where a symbol starts
constexpr U8 PACK_CLASS_DIGIT = 0x04;
constexpr U8 PACK_CLASS_MOD = 0x08;        // '!', '<' and '>'
constexpr U8 PACK_CLASS_BANG_TYPE = 0x10;  // letters that take '!'
constexpr U8 PACK_CLASS_ORDER_TYPE = 0x20; // letters that take '<' and '>'
constexpr U8 PACK_CLASS_COUNT = 0x40;      // a digit, '*' or '['
constexpr U8 PACK_CLASS_AFTER = 0x80;      // '#' and '/' after a symbol
extern const U8 packclass[256];

// The whole scanner: every shape, its warnings and its errors.
bool S_scan_symbol(pack_symbol *sym);

// Parses decimal digits at pat into *out; returns the position after them.
const char *S_get_num(const char *pat, I32 *out);

constexpr int PACK_SCAN_END = 0;
constexpr int PACK_SCAN_SYMBOL = 1;
constexpr int PACK_SCAN_SLOW = 2;

// The common shape of a symbol (a letter, modifiers that need no message, a
// decimal count or '*', white space, '/'): PACK_SCAN_SLOW, with nothing stored,
// for any other shape, which S_scan_symbol reads from the same place.
__attribute__((always_inline)) inline int S_fast_symbol(pack_symbol *sym) {
    const char *pat = sym->sym_cursor;
    const char *const patend = sym->sym_end;
    while (pat < patend && (packclass[(U8)*pat] & PACK_CLASS_SPACE))
        pat++;
    if (pat >= patend) {
        sym->sym_flags &= ~PACK_FLAG_SLASH;
        sym->sym_cursor = pat;
        return PACK_SCAN_END;
    }
    const U8 c = (U8)*pat++;
    const U8 ck = packclass[c];
    if (ck & PACK_CLASS_SLOW_START)
        return PACK_SCAN_SLOW;
    auto cls = [&]() -> U8 { return pat < patend ? packclass[(U8)*pat] : 0; };

    I32 code = c;
    const I32 inherited =
        (ck & PACK_CLASS_ORDER_TYPE) ? (I32)(sym->sym_flags & PACK_MOD_ORDER) : 0;
    U8 k = cls();
    while (k & PACK_CLASS_MOD) {
        const char m = *pat;
        const bool bang = m == '!';
        const I32 bit = bang ? PACK_MOD_BANG : m == '<' ? PACK_MOD_LITTLE : PACK_MOD_BIG;
        if (!(ck & (bang ? PACK_CLASS_BANG_TYPE : PACK_CLASS_ORDER_TYPE)) || (code & bit) ||
            (!bang && ((code & PACK_MOD_ORDER) || (inherited && inherited != bit))))
            return PACK_SCAN_SLOW;
        code |= bit;
        pat++;
        k = cls();
    }
    code |= inherited;

    I32 count = 1;
    int kind = COUNT_DEFAULT;
    if (k & PACK_CLASS_DIGIT) {
        // the digits are read as S_get_num reads them; an overflow dies there
        count = *pat++ - '0';
        while (*pat >= '0' && *pat <= '9') {
            if (count >= I32_MAX / 10)
                return PACK_SCAN_SLOW;
            count = count * 10 + (*pat++ - '0');
        }
        kind = COUNT_GIVEN;
    } else if (k & PACK_CLASS_COUNT) {
        if (*pat != '*')
            return PACK_SCAN_SLOW;
        pat++;
        count = 0;
        kind = COUNT_STAR;
    }

    k = cls();
    while (k & PACK_CLASS_SPACE) {
        pat++;
        k = cls();
    }
    U32 slash = 0;
    if (k & PACK_CLASS_AFTER) {
        if (*pat != '/')
            return PACK_SCAN_SLOW;
        pat++;
        if (cls() & PACK_CLASS_COUNT)
            return PACK_SCAN_SLOW;
        slash = PACK_FLAG_SLASH;
    }

    sym->sym_flags = (sym->sym_flags & ~PACK_FLAG_SLASH) | slash;
    sym->sym_code = code;
    sym->sym_count = count;
    sym->sym_count_kind = kind;
    sym->sym_cursor = pat;
    return PACK_SCAN_SYMBOL;
}

// Scans the next symbol; false when only white space, comments and commas remain.
__attribute__((always_inline)) inline bool S_next_symbol(pack_symbol *sym) {
    if (const pack_known_symbol *known = sym->sym_known) {
        sym->sym_cursor += known->advance;
        sym->sym_flags = (sym->sym_flags & ~PACK_FLAG_SLASH) | known->slash;
        if (known->count_kind < 0)
            return false;
        sym->sym_code = known->code;
        sym->sym_count = known->count;
        sym->sym_count_kind = known->count_kind;
        sym->sym_known = known + 1;
        return true;
    }
    const int got = S_fast_symbol(sym);
    if (got == PACK_SCAN_SLOW)
        return S_scan_symbol(sym);
    return got == PACK_SCAN_SYMBOL;
}

// Packed size in bytes of the text from sym_cursor to sym_end.
I32 S_measure_struct(pack_symbol *sym);

// Position of the closing character, skipping nested groups and brackets; nesting
// deeper than PACK_MAX_GROUP_LEVEL dies, naming the record's action when given.
const char *S_group_end(const char *pat, const char *patend, char ender,
                        const pack_symbol *sym = nullptr);

// unpack's peeks that choose character or byte mode.
bool S_need_utf8(const char *pat, const char *patend);
char S_first_symbol(const char *pat, const char *patend);

// Decodes n characters at *s into bytes (the low byte of each); false, *s unchanged,
// when the string ends first. `code` is the letter, with PACK_CODE_FROM_PACK for pack.
bool uni_to_bytes(const char **s, const char *end, char *buf, STRLEN n, I32 code);

// Writes each byte as one character; returns the new end of out.
char *S_bytes_to_uni(const U8 *bytes, STRLEN n, char *out);

// 'p' and 'P' addresses. pack records every address it writes; unpack reads only
// through one that pack recorded and whose value is still alive and still owns
// that buffer, since reading memory named by outside data is unsafe.
void S_note_packed_pointer(SV *sv, const char *addr);
// That value, or NULL when the address is not such a live buffer.
SV *S_packed_pointer_value(const char *addr);

#endif
