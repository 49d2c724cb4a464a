// The bitwise string operation, as far as byte strings go; UTF-8 operands
// wait for the string ops. Weak, so that the real one replaces it.
#include "zorv/zorv.h"

extern "C" {

// Combines two byte strings with AND, XOR or OR and hands the finished buffer to sv. AND stops at
// the shorter operand, while XOR and OR carry the longer one's tail over unchanged, so "abc" with
// "a" gives one byte or three. The result is built apart from the operands, so sv can be left
// itself.
__attribute__((weak)) void Zorv_do_vop(I32 optype, SV *sv, SV *left, SV *right) {
    if (optype != OP_BIT_AND && optype != OP_BIT_XOR && optype != OP_BIT_OR)
        Zorv_croak("panic: do_vop called for op %u (%s)", (unsigned)optype,
                   optype >= 0 && optype < OP_max ? ZV_op_name[optype] : "unknown");
    const bool bytes = ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES);
    if (!bytes && ((SvOK(left) && SvUTF8(left)) || (SvOK(right) && SvUTF8(right))))
        Zorv_croak("panic: bitwise operation on UTF-8 strings");
    if (sv != left || (optype != OP_BIT_AND && !SvOK(sv) && !SvGMAGICAL(sv)))
        Zorv_sv_setpvn(sv, "", 0);
    STRLEN llen, rlen;
    const U8 *l = (const U8 *)Zorv_sv_2pv_flags(left, &llen, 0);
    const U8 *r = (const U8 *)Zorv_sv_2pv_flags(right, &rlen, 0);
    const STRLEN common = llen < rlen ? llen : rlen;
    const STRLEN len = optype == OP_BIT_AND ? common : (llen > rlen ? llen : rlen);
    // The extra byte holds the NUL that the flag given to Zorv_sv_usepvn_flags promises; sv takes
    // over this buffer, so it is not freed here.
    U8 *buf = (U8 *)Zorv_safesysmalloc(len + 1);
    for (STRLEN i = 0; i < common; i++)
        buf[i] = optype == OP_BIT_AND ? (U8)(l[i] & r[i])
                 : optype == OP_BIT_XOR ? (U8)(l[i] ^ r[i])
                                        : (U8)(l[i] | r[i]);
    if (len > common)
        memcpy(buf + common, (llen > rlen ? l : r) + common, len - common);
    buf[len] = '\0';
    Zorv_sv_usepvn_flags(sv, (char *)buf, len, SVopt_HAS_TRAILING_NUL);
    SvPOK_only(sv);
    if (ZV_tainting && ZV_tainted)
        taint_value(sv);
}

} // extern "C"
