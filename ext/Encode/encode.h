// The conversion trees that the Encode modules share: the built-in encodings
// and the generated table modules lay out their records this way, and each
// module hands its records to the script half's registry the same way.
#ifndef ZORV_EXT_ENCODE_H
#define ZORV_EXT_ENCODE_H

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include "zorv/zorv.h"

// One run of consecutive byte values of a page array.
struct EncodingPage {
    const U8 *out_bytes;            // out_len bytes per value, back to back
    const EncodingPage *next_page;  // the array for the next byte
    U8 min_byte, max_byte;
    U8 out_len;
    U8 in_len; // bytes left of the character, this one counted; 0x80: one-way
};

struct EncodingRecord {
    const EncodingPage *to_utf8;
    const EncodingPage *from_utf8;
    const U8 *rep_character;
    I32 rep_len;
    U8 min_char, max_char;
    const char *const *enc_name;
};

enum {
    ENCODE_CONV_DONE = 0,
    ENCODE_CONV_NO_SPACE = 1,
    ENCODE_CONV_PARTIAL = 2,
    ENCODE_CONV_NO_MAP = 3,
    ENCODE_CONV_APPROX = 4,
    ENCODE_CONV_TERM = 5,
};

// The length of the well-formed character at s (all of whose len bytes are
// there, len from its lead byte) when it is one of the common forms that no
// decoding mode refuses: not a surrogate, U+FFFF, an overlong form or above
// U+10FFFF. 0 for anything that needs the full decoder.
static inline STRLEN encode_plain_utf8_len(const U8 *s, STRLEN len) {
    const U8 c = s[0];
    switch (len) {
    case 2:
        return c >= 0xC2 && (s[1] & 0xC0) == 0x80 ? 2 : 0;
    case 3:
        return c != 0xE0 && c != 0xED && c != 0xEF && (s[1] & 0xC0) == 0x80 &&
                       (s[2] & 0xC0) == 0x80
                   ? 3
                   : 0;
    case 4:
        if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80)
            return 0;
        if (c == 0xF0)
            return s[1] >= 0x90 ? 4 : 0;
        if (c == 0xF4)
            return s[1] < 0x90 ? 4 : 0;
        return c < 0xF4 ? 4 : 0;
    default:
        return 0;
    }
}

// A long result is written once from start to end: asking for huge pages
// for its buffer spares most of the page faults of the first write.
static inline void encode_prefer_huge_pages(SV *sv) {
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = (uintptr_t)2 << 20;
    if (SvLEN(sv) < 8 * huge)
        return;
    const uintptr_t lo = ((uintptr_t)SvPVX(sv) + huge - 1) & ~(huge - 1);
    const uintptr_t hi = ((uintptr_t)SvPVX(sv) + SvLEN(sv)) & ~(huge - 1);
    if (hi > lo)
        (void)madvise((void *)lo, hi - lo, MADV_HUGEPAGE);
#else
    (void)sv;
#endif
}

// Makes the object for a record and hands it, with the record's names, to
// Encode::define_encoding, whose registry keeps it.
static inline void encode_register_record(const EncodingRecord *rec) {
    HV *stash = Zorv_gv_stashpv("Encode::XS", 1);
    SV *obj = Zorv_sv_bless(Zorv_newRV_noinc(Zorv_newSViv((IV)(uintptr_t)rec)), stash);
    Zorv_push_scope();
    save_tmps();
    int n = 0;
    while (rec->enc_name[n])
        n++;
    SV **sp = extend_arg_stack(ZV_stack_sp, n + 1);
    push_mark(sp);
    *++sp = obj;
    for (int i = 0; i < n; i++)
        *++sp = Zorv_sv_2mortal(Zorv_newSVpvn(rec->enc_name[i], strlen(rec->enc_name[i])));
    ZV_stack_sp = sp;
    Zorv_call_pv("Encode::define_encoding", G_SCALAR | G_DISCARD);
    free_tmps_if_any();
    Zorv_pop_scope();
    SvREFCNT_dec(obj);
}

#endif
