// Lexical warnings: the per-statement bitfield, the tests and the fatal categories.
#include "interp/messages_internal.h"

extern "C" {
// Consulted by Zorv_ckwarn when there is no current statement or the statement carries
// WARNINGS_STD; a statement with its own setting ignores it.
U8 ZV_dowarn = 0;
}

namespace {

// These values are markers, not real bitfields: they must be ruled out before wb_len or wb_bits is
// read or the pointer is resized.
inline bool S_is_sentinel(const warnings_bitfield *w) {
    return w == WARNINGS_STD || w == WARNINGS_ALL || w == WARNINGS_NONE;
}

// A category takes two bits, four categories to a byte: `which` 0 asks whether it is enabled, 1
// whether it is fatal. Category 23 sits in byte 5, bits 6 and 7. A category past wb_len reads as
// off.
inline bool S_bit(const warnings_bitfield *w, U32 category, U32 which) {
    U32 byte = category / 4;
    if (byte >= w->wb_len)
        return false;
    return (w->wb_bits[byte] >> (2 * (category % 4) + which)) & 1;
}

// `packed` holds up to four category numbers, one per byte, and one enabled category is enough.
// 0x0517 tests 23, then 5. The test comes before the shift so that category 0 alone is still
// looked up. Callers must have dealt with WARNINGS_STD already.
bool S_ckwarn_common(U32 packed) {
    const warnings_bitfield *w = ZV_curcop->cop_warnings;
    if (w == WARNINGS_ALL)
        return true;
    if (w == WARNINGS_NONE)
        return false;
    do {
        if (S_bit(w, packed & 0xff, 0))
            return true;
        packed >>= 8;
    } while (packed);
    return false;
}

bool S_is_fatal(U32 packed) {
    // With this placeholder as the hook, warnings are fatal whatever the statement says.
    if (ZV_warnhook == &ZV_sv_placeholder)
        return true;
    const warnings_bitfield *w = ZV_curcop ? ZV_curcop->cop_warnings : WARNINGS_STD;
    if (S_is_sentinel(w))
        return false;
    // The fatal bit of category 0 stands for every category.
    if (S_bit(w, 0, 1))
        return true;
    // Unused upper bytes merely test category 0 again, which is known not to be fatal by now.
    for (int i = 0; i < 4; i++, packed >>= 8)
        if (S_bit(w, packed & 0xff, 1))
            return true;
    return false;
}

} // namespace

extern "C" {

bool Zorv_ckwarn(U32 w) {
    if (!ZV_curcop || ZV_curcop->cop_warnings == WARNINGS_STD)
        return ZV_dowarn & G_WARN_ON;
    return S_ckwarn_common(w);
}

// Differs from Zorv_ckwarn in the default: without a lexical setting these warnings are on,
// whatever ZV_dowarn holds.
bool Zorv_ckwarn_d(U32 w) {
    if (!ZV_curcop || ZV_curcop->cop_warnings == WARNINGS_STD)
        return true;
    return S_ckwarn_common(w);
}

// Does not ask whether the category is enabled; the ck_ variants do that first. A fatal warning
// that the parser defers is neither thrown nor printed here.
void Zorv_vwarner(U32 err, const char *pat, va_list *args) {
    if (S_is_fatal(err)) {
        SV *msv = Zorv_vmess(pat, args);
        if (S_parse_defers_fatal_warning(msv))
            return;
        Zorv_die_with_hook_(msv);
    }
    Zorv_vwarn(pat, args);
}

void Zorv_warner(U32 err, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_vwarner(err, pat, &args);
    va_end(args);
}

void Zorv_ck_warner(U32 err, const char *pat, ...) {
    if (!Zorv_ckwarn(err))
        return;
    va_list args;
    va_start(args, pat);
    Zorv_vwarner(err, pat, &args);
    va_end(args);
}

void Zorv_ck_warner_d(U32 err, const char *pat, ...) {
    if (!Zorv_ckwarn_d(err))
        return;
    va_list args;
    va_start(args, pat);
    Zorv_vwarner(err, pat, &args);
    va_end(args);
}

// Copies `bits` into a block sized for them. A marker gets a fresh block, while a real bitfield is
// resized and may move, so the caller must go on with the returned pointer and drop the old one.
warnings_bitfield *Zorv_new_warnings_bitfield(warnings_bitfield *buffer, const char *bits,
                                              STRLEN size) {
    const size_t bytes = offsetof(warnings_bitfield, wb_bits) + size;
    if (S_is_sentinel(buffer))
        buffer = (warnings_bitfield *)Zorv_safesysmalloc(bytes);
    else
        buffer = (warnings_bitfield *)Zorv_safesysrealloc(buffer, bytes);
    buffer->wb_len = size;
    memcpy(buffer->wb_bits, bits, size);
    return buffer;
}

} // extern "C"
