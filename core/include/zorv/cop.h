/* The statement op, the warnings bitfield and the hints chain. */
#ifndef ZORV_COP_H
#define ZORV_COP_H

#include "zorv/op.h"

/* Two bits per warning category (enabled, fatal) behind a byte count. */
typedef struct warnings_bitfield {
    STRLEN wb_len;
    char wb_bits[1];
} warnings_bitfield;

/* Sentinels in the warnings slot of a statement. */
#define WARNINGS_STD ((warnings_bitfield *)0)
#define WARNINGS_ALL ((warnings_bitfield *)8)
#define WARNINGS_NONE ((warnings_bitfield *)16)

struct cop {
    BASEOP
    U32 cop_line;
    HV *cop_stash;
    GV *cop_filegv;
    U32 cop_hints;
    U32 cop_seq;
    warnings_bitfield *cop_warnings;
    refcounted_he *cop_hints_hash;
};

/* Hint bits of a statement and of the compilation */
#define HINT_INTEGER 0x00000001
#define HINT_STRICT_REFS 0x00000002
#define HINT_LOCALE 0x00000004
#define HINT_BYTES 0x00000008
#define HINT_ARYBASE 0x00000010
#define HINT_BLOCK_SCOPE 0x00000100
#define HINT_STRICT_SUBS 0x00000200
#define HINT_STRICT_VARS 0x00000400
#define HINT_LATIN1_SEMANTICS 0x00000800
#define HINT_LOCALIZE_HH 0x00020000
#define HINT_RE_TAINT 0x00100000
#define HINT_RE_EVAL 0x00200000
#define HINT_UTF8 0x00800000

/* Compile-time hint bits of ZV_hints read by the lexer. */
#define HINT_NEW_INTEGER 0x1000
#define HINT_NEW_FLOAT 0x2000
#define HINT_NEW_BINARY 0x4000
#define HINT_NEW_STRING 0x8000
#define HINT_NEW_RE 0x10000

#define CopLINE(c) ((c)->cop_line)
#define CopSTASH(c) ((c)->cop_stash)
#define CopFILEGV(c) ((c)->cop_filegv)
#define CopHINTS(c) ((c)->cop_hints)

/* hint bits */
#define HINT_LEXICAL_IO_IN 0x00040000u
#define HINT_LEXICAL_IO_OUT 0x00080000u

#endif
