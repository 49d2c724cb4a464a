// What pack and unpack share: the template scanner, its symbol record and
// the letter table. pack_template.cpp defines these; pack.cpp and unpack.cpp
// run the letters.
#ifndef ZORV_STRINGS_PACK_INTERNAL_H
#define ZORV_STRINGS_PACK_INTERNAL_H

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

struct pack_symbol {
    const char *sym_cursor;
    const char *sym_end;
    const char *sym_group_begin;
    const char *sym_group_end;
    I32 sym_code;
    I32 sym_count;
    int sym_count_kind;
    I32 sym_level;
    U32 sym_flags;
    STRLEN sym_group_start;
    pack_symbol *sym_outer;
};

// Packed size of one value by symbol code without its byte-order bits (0-511).
extern const U8 packprops[512];

// A fresh top-level record over [template, end).
void S_pack_symbol_init(pack_symbol *sym, const char *pat, const char *patend, U32 flags);

// "pack" or "unpack", for the messages.
const char *S_pack_action(const pack_symbol *sym);

// Scans the next symbol; false when only white space, comments and commas remain.
bool S_next_symbol(pack_symbol *sym);

// Packed size in bytes of the text from sym_cursor to sym_end.
I32 S_measure_struct(pack_symbol *sym);

// Position of the closing character, skipping nested groups and brackets; nesting
// deeper than PACK_MAX_GROUP_LEVEL dies, naming the record's action when given.
const char *S_group_end(const char *pat, const char *patend, char ender,
                        const pack_symbol *sym = nullptr);

// Parses decimal digits at pat into *out; returns the position after them.
const char *S_get_num(const char *pat, I32 *out);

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
