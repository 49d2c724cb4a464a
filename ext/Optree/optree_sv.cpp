// Optree: the accessors of the value classes, of magic records and of hints
// chains.
#include <string.h>

#include "optree_internal.h"
#include "zorv/regexp.h"

using namespace optree;

namespace {

// Turns a type number into one bit, so that a set of types fits in an unsigned and membership is a
// single AND.
constexpr unsigned T(svtype t) { return 1u << t; }
// Bits 0 to 10. This depends on the order of svtype: a new type below the aggregates would need a
// wider mask.
constexpr unsigned T_SCALAR = 0x7ffu; // every type below the aggregates
constexpr unsigned T_GLOB = T(SVt_PVGV) | T(SVt_PVLV);
constexpr unsigned T_CODE = T(SVt_PVCV) | T(SVt_PVFM);
// Types whose value word is a string buffer unless they hold a reference or
// a glob record.
constexpr unsigned T_STRING = T(SVt_PV) | T(SVt_PVIV) | T(SVt_PVNV) | T(SVt_PVMG) |
                              T(SVt_REGEXP) | T(SVt_PVGV) | T(SVt_PVLV) | T_CODE;

// The decoded argument of one accessor call, unpacked into locals by SV_ACCESSOR.
struct SvArg {
    Args a;
    SV *sv;
};

// Decodes the single argument as a value address. Nothing is checked here about the value's type,
// so accessors that read type-specific fields call need_type or OPTREE_FIELD first.
SvArg S_sv_arg(CV *cv, const char *param) {
    SvArg r;
    r.a = args1(cv, param);
    r.sv = (SV *)decode(r.a.arg(0), param, K_SV).addr;
    return r;
}

// Opens the function and leaves its brace open for END_ACCESSOR. The body in between may use cv, a
// and sv. The param text names the argument, and differs by class ("sv", "gv", "io" and so on).
#define SV_ACCESSOR(cls, name, param)                                                              \
    void XS_##cls##_##name(CV *cv) {                                                               \
        const SvArg r = S_sv_arg(cv, param);                                                       \
        const Args &a = r.a;                                                                       \
        SV *const sv = r.sv;
#define END_ACCESSOR }

// The string buffer of sv and how far it may be read, or null.
const char *S_buffer(SV *sv, STRLEN *room) {
    // The value word is shared: for a reference it points to the referent, and for a glob to its
    // record. Those cases are ruled out before the word is taken for a character pointer.
    if (!(T_STRING & T(SvTYPE(sv))) || SvROK(sv) ||
        ((SvTYPE(sv) == SVt_PVGV || SvTYPE(sv) == SVt_PVLV) && isGV_with_GP(sv)))
        return nullptr;
    const char *pv = SvPVX(sv);
    // A pointer counts only if the value is flagged as a string or owns an allocation. The
    // readable room is the allocation when there is one; a buffer with SvLEN 0 is not owned, and
    // then it is the string and its terminator, so SvCUR 5 gives 6.
    if (!pv || !(SvPOKp(sv) || SvLEN(sv)))
        return nullptr;
    *room = SvLEN(sv) ? SvLEN(sv) : SvCUR(sv) + 1;
    return pv;
}

// ---- Optree::SV ----

SV_ACCESSOR(SV, SvTYPE, "sv")
ret_uv(a, SvTYPE(sv));
END_ACCESSOR

// Not counting the reference the asking object itself holds.
SV_ACCESSOR(SV, REFCNT, "sv")
ret_uv(a, SvREFCNT(sv) - 1);
END_ACCESSOR

SV_ACCESSOR(SV, FLAGS, "sv")
ret_uv(a, SvFLAGS(sv));
END_ACCESSOR

SV_ACCESSOR(SV, POK, "sv")
ret_uv(a, SvFLAGS(sv) & SVf_POK);
END_ACCESSOR

SV_ACCESSOR(SV, ROK, "sv")
ret_uv(a, SvFLAGS(sv) & SVf_ROK);
END_ACCESSOR

SV_ACCESSOR(SV, MAGICAL, "sv")
ret_uv(a, SvFLAGS(sv) & SVs_MAGICAL);
END_ACCESSOR

SV_ACCESSOR(SV, object_2svref, "sv")
ret_sv(a, Zorv_sv_2mortal(Zorv_newRV(sv)));
END_ACCESSOR

// ---- Optree::IV ----

SV_ACCESSOR(IV, IV, "sv")
need_type(cv, sv, T_SCALAR);
// A valid integer is read straight from its slot. Otherwise the value is converted, which may run
// get-magic and so is not a pure read.
ret_iv(a, SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC));
END_ACCESSOR

SV_ACCESSOR(IV, IVX, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xiv_u);
ret_iv(a, SvIVX(sv));
END_ACCESSOR

SV_ACCESSOR(IV, UVX, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xiv_u);
ret_uv(a, SvUVX(sv));
END_ACCESSOR

SV_ACCESSOR(IV, needs64bits, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xiv_u);
// Narrowed to 32 bits and widened again, the number survives only if it fits a signed 32-bit
// integer: 2147483648 comes back negative and gives 1, while -1 comes back unchanged and gives 0.
const IV iv = SvIVX(sv);
ret_iv(a, iv != (IV)(I32)iv);
END_ACCESSOR

SV_ACCESSOR(IV, packiv, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xiv_u);
const UV uv = SvUVX(sv);
char buf[8];
// Writes the highest byte first, whatever the byte order of the machine: the shift runs from 56
// down to 0, so 258 becomes six zero bytes followed by 1 and 2.
for (int i = 0; i < 8; i++)
    buf[i] = (char)(uv >> (56 - 8 * i));
ret_sv(a, new_mortal_pvn(buf, 8));
END_ACCESSOR

SV_ACCESSOR(IV, RV, "sv")
if (!SvROK(sv))
    Zorv_croak("argument is not SvROK");
// Only reached with SvROK set; without it the same word may be a string pointer and must not be
// followed as a value.
ret_sv(a, sv_object(SvRV(sv)));
END_ACCESSOR

// ---- Optree::NV ----

SV_ACCESSOR(NV, NV, "sv")
need_type(cv, sv, T_SCALAR);
// As with IV above, the slot is read directly when it is valid, and converted otherwise.
ret_nv(a, SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv));
END_ACCESSOR

SV_ACCESSOR(NV, NVX, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xnv_u);
ret_nv(a, SvNVX(sv));
END_ACCESSOR

// The two 32-bit halves of the number slot.
U32 S_half(CV *cv, SV *sv, int which) {
    // Two pairs of methods share these halves: COP_SEQ_RANGE_LOW and PARENT_PAD_INDEX both read
    // half 0, COP_SEQ_RANGE_HIGH and PARENT_FAKELEX_FLAGS half 1. Which pair makes sense depends
    // on the value, and the caller has to know that.
    OPTREE_FIELD(cv, sv, XPVMG, xnv_u);
    U32 h[2];
    // Copied as raw bytes, so the number slot is not read through a pointer of another type. Half
    // 0 is the one at the lower address, which is not the same as the less significant one on
    // every machine.
    memcpy(h, &SvBODY_(XPVMG, sv)->xnv_u, sizeof h);
    return h[which];
}

SV_ACCESSOR(NV, COP_SEQ_RANGE_LOW, "sv")
ret_uv(a, S_half(cv, sv, 0));
END_ACCESSOR

SV_ACCESSOR(NV, COP_SEQ_RANGE_HIGH, "sv")
ret_uv(a, S_half(cv, sv, 1));
END_ACCESSOR

SV_ACCESSOR(NV, PARENT_PAD_INDEX, "sv")
ret_uv(a, S_half(cv, sv, 0));
END_ACCESSOR

SV_ACCESSOR(NV, PARENT_FAKELEX_FLAGS, "sv")
ret_uv(a, S_half(cv, sv, 1));
END_ACCESSOR

// ---- Optree::PV ----

SV_ACCESSOR(PV, PVX, "sv")
STRLEN room = 0;
// Gives the buffer as a C string, ignoring SvCUR: for "ab", a zero byte and "cd" the result is
// "ab". The room limits the search when there is no zero byte.
const char *pv = S_buffer(sv, &room);
if (pv)
    ret_pvn(a, pv, strnlen(pv, room));
else
    ret_pv(a, nullptr);
END_ACCESSOR

SV_ACCESSOR(PV, RV, "sv")
if (!SvROK(sv))
    Zorv_croak("argument is not SvROK");
ret_sv(a, sv_object(SvRV(sv)));
END_ACCESSOR

SV_ACCESSOR(PV, PV, "sv")
SV *out = Zorv_sv_newmortal();
STRLEN room = 0;
// Unlike PVX, this needs a valid string and returns its full length, zero bytes included. Anything
// else leaves out undefined.
const char *pv = SvPOK(sv) ? S_buffer(sv, &room) : nullptr;
if (pv) {
    const STRLEN cur = SvCUR(sv), len = SvLEN(sv);
    // In an owned buffer the length must be smaller than the allocation, as the terminator needs a
    // byte too. With SvLEN 16 a length of 5 is taken as it is, but 16 or more is not believed and
    // the end is searched for within the 16 bytes. An unowned buffer has no size to compare with,
    // so its SvCUR is used.
    Zorv_sv_setpvn(out, pv, len && cur >= len ? strnlen(pv, len) : cur);
    // Without this flag the copied bytes of a UTF-8 string would be read as single-byte
    // characters.
    SvFLAGS(out) |= SvFLAGS(sv) & SVf_UTF8;
}
ret_sv(a, out);
END_ACCESSOR

// The table after a search string is read only where the buffer holds it.
SV_ACCESSOR(PV, PVBM, "sv")
STRLEN room = 0;
const char *pv = S_buffer(sv, &room);
SV *out = Zorv_sv_newmortal();
if (pv) {
    // The 257 extra bytes are the terminator and the 256-byte table behind it. A 3-byte string
    // therefore needs SvLEN of at least 260 for the table to be included; with less, only the
    // string itself is returned.
    STRLEN n = SvCUR(sv);
    if ((SvFLAGS(sv) & SVf_TYPE_BIT) && SvLEN(sv) >= n + 257)
        n += 257;
    // SvCUR may be larger than what can be read, so the copy is cut to the room.
    Zorv_sv_setpvn(out, pv, n <= room ? n : room);
}
ret_sv(a, out);
END_ACCESSOR

SV_ACCESSOR(PV, LEN, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xpv_len);
ret_uv(a, SvLEN(sv));
END_ACCESSOR

SV_ACCESSOR(PV, CUR, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xpv_cur);
ret_uv(a, SvCUR(sv));
END_ACCESSOR

// ---- Optree::PVMG ----

SV_ACCESSOR(PVMG, MAGIC, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xmg_magic);
// Returns a list: the stack pointer is set below the first argument, which the pushes then
// overwrite. sv was decoded before this, and a value without magic gives an empty list.
ZV_stack_sp = ZV_stack_base + a.ax - 1;
for (const MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = mg_object(mg, sv);
    ZV_stack_sp = sp;
}
END_ACCESSOR

SV_ACCESSOR(PVMG, SvSTASH, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xmg_stash);
ret_sv(a, sv_object((SV *)SvSTASH(sv)));
END_ACCESSOR

// ---- Optree::REGEXP ----

SV *S_precomp(REGEXP *rx) {
    // The compiled pattern is kept wrapped in a group with its flags. For "(?^:abc)" the prefix is
    // 4 and the whole length 8, so the copy starts at byte 4 and takes 8 - 4 - 1 = 3 bytes, "abc";
    // the 1 is the closing parenthesis.
    const STRLEN pre = RX_PRE_PREFIX(rx);
    const STRLEN cur = RX_WRAPLEN(rx);
    // The comparison keeps the unsigned subtraction from wrapping when the wrapped text is no
    // longer than its prefix; the result is then an empty string.
    return new_mortal_pvn(RX_WRAPPED(rx) + pre, cur > pre ? cur - pre - 1 : 0);
}

SV_ACCESSOR(REGEXP, REGEX, "sv")
need_type(cv, sv, T(SVt_REGEXP));
// The address itself as a number, not an object; it holds no reference to the pattern.
ret_iv(a, (IV)sv);
END_ACCESSOR

SV_ACCESSOR(REGEXP, precomp, "sv")
need_type(cv, sv, T(SVt_REGEXP));
ret_sv(a, S_precomp((REGEXP *)sv));
END_ACCESSOR

// ---- Optree::MAGIC ----

struct MgArg {
    Args a;
    MAGIC *mg;
    SV *owner;
};

// The counterpart of SV_ACCESSOR for magic records. A record belongs to the value it hangs on, so
// decoding also yields that owner, which MOREMAGIC passes on to the object for the next record.
#define MG_ACCESSOR(name)                                                                          \
    void XS_MAGIC_##name(CV *cv) {                                                                 \
        const Args a = args1(cv, "mg");                                                            \
        const Decoded d = decode(a.arg(0), "mg", K_MG);                                            \
        MAGIC *const mg = (MAGIC *)d.addr;                                                         \
        SV *const owner = d.owner;                                                                 \
        (void)owner;

MG_ACCESSOR(MOREMAGIC)
ret_sv(a, mg->mg_moremagic ? mg_object(mg->mg_moremagic, owner) : &ZV_sv_undef);
END_ACCESSOR

MG_ACCESSOR(PRIVATE)
ret_uv(a, mg->mg_private);
END_ACCESSOR

MG_ACCESSOR(TYPE)
ret_pvn(a, &mg->mg_type, 1);
END_ACCESSOR

MG_ACCESSOR(FLAGS)
ret_uv(a, mg->mg_flags);
END_ACCESSOR

MG_ACCESSOR(OBJ)
ret_sv(a, sv_object(mg->mg_obj));
END_ACCESSOR

MG_ACCESSOR(REGEX)
if (mg->mg_type != ZORV_MAGIC_qr)
    Zorv_croak("REGEX is only meaningful on r-magic");
// The address of the pattern value as a plain number, as in Optree::REGEXP's REGEX.
ret_iv(a, (IV)mg->mg_obj);
END_ACCESSOR

MG_ACCESSOR(precomp)
if (mg->mg_type != ZORV_MAGIC_qr)
    Zorv_croak("precomp is only meaningful on r-magic");
SV *rx = mg->mg_obj;
// The magic type alone does not prove that the object is a compiled pattern, so its type is
// checked before S_precomp reads it; otherwise the result is undef.
ret_sv(a, rx && SvTYPE(rx) == SVt_REGEXP ? S_precomp((REGEXP *)rx) : Zorv_sv_newmortal());
END_ACCESSOR

MG_ACCESSOR(LENGTH)
ret_iv(a, mg->mg_len);
END_ACCESSOR

// Three kinds keep something else than a buffer of that length in the pair.
MG_ACCESSOR(PTR)
SV *out = Zorv_sv_newmortal();
const char t = mg->mg_type;
if (mg->mg_ptr && t != ZORV_MAGIC_utf8 && t != ZORV_MAGIC_collxfrm &&
    t != ZORV_MAGIC_regex_global) {
    // The sign of mg_len tells what mg_ptr is. Zero or more is the size of a byte buffer, which is
    // copied; HEf_SVKEY means the pointer is itself a value and is wrapped as an object. Other
    // negative lengths leave the result undefined.
    if (mg->mg_len >= 0)
        Zorv_sv_setpvn(out, mg->mg_ptr, (STRLEN)mg->mg_len);
    else if (mg->mg_len == HEf_SVKEY)
        out = sv_object((SV *)mg->mg_ptr);
}
ret_sv(a, out);
END_ACCESSOR

// ---- Optree::PVLV ----

SV_ACCESSOR(PVLV, TARGOFF, "sv")
need_type(cv, sv, T(SVt_PVLV));
// Cut to 32 bits and returned unsigned, so an offset of -1 would read as 4294967295.
ret_uv(a, (U32)LvTARGOFF(sv));
END_ACCESSOR

SV_ACCESSOR(PVLV, TARGLEN, "sv")
need_type(cv, sv, T(SVt_PVLV));
ret_uv(a, (U32)LvTARGLEN(sv));
END_ACCESSOR

SV_ACCESSOR(PVLV, TYPE, "sv")
need_type(cv, sv, T(SVt_PVLV));
ret_pvn(a, &LvTYPE(sv), 1);
END_ACCESSOR

SV_ACCESSOR(PVLV, TARG, "sv")
need_type(cv, sv, T(SVt_PVLV));
ret_sv(a, sv_object(LvTARG(sv)));
END_ACCESSOR

// ---- Optree::BM ----

SV_ACCESSOR(BM, USEFUL, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xiv_u);
ret_iv(a, BmUSEFUL(sv));
END_ACCESSOR

SV_ACCESSOR(BM, PREVIOUS, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xnv_u);
ret_uv(a, BmPREVIOUS(sv));
END_ACCESSOR

SV_ACCESSOR(BM, RARE, "sv")
OPTREE_FIELD(cv, sv, XPVMG, xnv_u);
ret_uv(a, BmRARE(sv));
END_ACCESSOR

SV_ACCESSOR(BM, TABLE, "sv")
STRLEN room = 0;
const char *pv = SvPOK(sv) ? S_buffer(sv, &room) : nullptr;
SV *out = Zorv_sv_newmortal();
// The table starts one byte after the string's end, past the terminator, and is 256 bytes long.
// With SvCUR 3 it takes up bytes 4 to 259, hence the demand for 260. An unowned buffer has SvLEN
// 0, fails the test and gives undef.
if (pv && SvLEN(sv) >= SvCUR(sv) + 257)
    Zorv_sv_setpvn(out, pv + SvCUR(sv) + 1, 256);
ret_sv(a, out);
END_ACCESSOR

// ---- Optree::GV ----

// The glob record, or null when the value has none.
GP *S_gp(CV *cv, SV *gv) {
    // Refuses values that are no glob type at all, then returns null for those of the right type
    // that carry no record. Callers must handle that null; they turn it into 0, undef or a null
    // object.
    need_type(cv, gv, T_GLOB);
    return isGV_with_GP(gv) ? GvGP((GV *)gv) : nullptr;
}

bool S_named_glob(SV *gv) {
    // Exactly one of the two bits must be set: a value with SVp_POK as well is a string, and its
    // name and package fields are not to be read.
    return (T_GLOB & T(SvTYPE(gv))) && (SvFLAGS(gv) & (SVp_SCREAM | SVp_POK)) == SVp_SCREAM;
}

SV_ACCESSOR(GV, NAME, "gv")
need_type(cv, sv, T_GLOB);
// The name sits in the glob's own body rather than in its record, so this works through
// S_named_glob and does not need S_gp.
const HEK *hek = S_named_glob(sv) ? GvNAME_HEK((GV *)sv) : nullptr;
ret_sv(a, hek ? Zorv_sv_2mortal(Zorv_newSVhek(hek)) : Zorv_sv_newmortal());
END_ACCESSOR

SV_ACCESSOR(GV, is_empty, "gv")
ret_bool(a, !S_gp(cv, sv));
END_ACCESSOR

SV_ACCESSOR(GV, isGV_with_GP, "gv")
ret_bool(a, (SvTYPE(sv) == SVt_PVGV || SvTYPE(sv) == SVt_PVLV) && (SvFLAGS(sv) & 0x8000) &&
                !(SvFLAGS(sv) & SVp_POK));
END_ACCESSOR

SV_ACCESSOR(GV, GP, "gv")
ret_iv(a, (IV)S_gp(cv, sv));
END_ACCESSOR

SV_ACCESSOR(GV, STASH, "gv")
need_type(cv, sv, T_GLOB);
// The package is read under the same condition as the name.
ret_sv(a, sv_object(S_named_glob(sv) ? (SV *)GvSTASH((GV *)sv) : nullptr));
END_ACCESSOR

#define GP_OBJECT(name, field)                                                                     \
    SV_ACCESSOR(GV, name, "gv")                                                                    \
    const GP *gp = S_gp(cv, sv);                                                                   \
    ret_sv(a, sv_object(gp ? (SV *)gp->field : nullptr));                                         \
    END_ACCESSOR

GP_OBJECT(SV, gp_sv)
GP_OBJECT(FORM, gp_form)
GP_OBJECT(AV, gp_av)
GP_OBJECT(HV, gp_hv)
GP_OBJECT(EGV, gp_egv)
GP_OBJECT(CV, gp_cv)

SV_ACCESSOR(GV, IO, "gv")
const GP *gp = S_gp(cv, sv);
// Limited to real globs: an SVt_PVLV that holds a glob record gets a null value here, although the
// other record fields are reported for it.
ret_sv(a, sv_object(gp && SvTYPE(sv) == SVt_PVGV ? (SV *)gp->gp_io : nullptr));
END_ACCESSOR

SV_ACCESSOR(GV, CVGEN, "gv")
const GP *gp = S_gp(cv, sv);
ret_uv(a, gp ? gp->gp_cvgen : 0);
END_ACCESSOR

SV_ACCESSOR(GV, LINE, "gv")
const GP *gp = S_gp(cv, sv);
ret_uv(a, gp ? gp->gp_line : 0);
END_ACCESSOR

SV_ACCESSOR(GV, FILE, "gv")
const GP *gp = S_gp(cv, sv);
ret_pv(a, gp && gp->gp_file_hek ? HEK_KEY(gp->gp_file_hek) : nullptr);
END_ACCESSOR

SV_ACCESSOR(GV, FILEGV, "gv")
const GP *gp = S_gp(cv, sv);
// The record stores only the file's name, so the glob is looked up by that name on each call.
ret_sv(a, sv_object(gp && gp->gp_file_hek ? (SV *)Zorv_gv_fetchfile(HEK_KEY(gp->gp_file_hek))
                                          : nullptr));
END_ACCESSOR

SV_ACCESSOR(GV, GvREFCNT, "gv")
const GP *gp = S_gp(cv, sv);
ret_uv(a, gp ? gp->gp_refcnt : 0);
END_ACCESSOR

SV_ACCESSOR(GV, GvFLAGS, "gv")
need_type(cv, sv, T_GLOB);
// Only the low 8 bits are returned.
ret_uv(a, (U8)GvFLAGS((GV *)sv));
END_ACCESSOR

// ---- Optree::IO ----

#define IO_ACCESSOR(name)                                                                          \
    SV_ACCESSOR(IO, name, "io")                                                                    \
    need_type(cv, sv, T(SVt_PVIO));                                                                \
    IO *const io = (IO *)sv;

IO_ACCESSOR(LINES)
ret_iv(a, IoLINES(io));
END_ACCESSOR

IO_ACCESSOR(PAGE)
ret_iv(a, IoPAGE(io));
END_ACCESSOR

IO_ACCESSOR(PAGE_LEN)
ret_iv(a, IoPAGE_LEN(io));
END_ACCESSOR

IO_ACCESSOR(LINES_LEFT)
ret_iv(a, IoLINES_LEFT(io));
END_ACCESSOR

IO_ACCESSOR(TOP_NAME)
ret_pv(a, IoTOP_NAME(io));
END_ACCESSOR

IO_ACCESSOR(TOP_GV)
ret_sv(a, sv_object((SV *)IoTOP_GV(io)));
END_ACCESSOR

IO_ACCESSOR(FMT_NAME)
ret_pv(a, IoFMT_NAME(io));
END_ACCESSOR

IO_ACCESSOR(FMT_GV)
ret_sv(a, sv_object((SV *)IoFMT_GV(io)));
END_ACCESSOR

IO_ACCESSOR(BOTTOM_NAME)
ret_pv(a, IoBOTTOM_NAME(io));
END_ACCESSOR

IO_ACCESSOR(BOTTOM_GV)
ret_sv(a, sv_object((SV *)IoBOTTOM_GV(io)));
END_ACCESSOR

IO_ACCESSOR(IoTYPE)
ret_pvn(a, &IoTYPE(io), 1);
END_ACCESSOR

IO_ACCESSOR(IoFLAGS)
ret_uv(a, IoFLAGS(io));
END_ACCESSOR

void XS_IO_IsSTD(CV *cv) {
    // Takes exactly two arguments, so it cannot use the one-argument macro and does the decoding
    // and type check by hand.
    const Args a = xs_args(cv, 2, 2, "io, name");
    SV *namesv = a.arg(1);
    STRLEN len;
    // The name is fetched before the handle is decoded. Turning it into a string may run
    // get-magic, and that is over by the time an address is held.
    const char *name =
        SvPOK(namesv) ? SvPVX(namesv) : Zorv_sv_2pv_flags(namesv, &len, SVopt_GET_MAGIC);
    SV *sv = (SV *)decode(a.arg(0), "io", K_SV).addr;
    ZorvIO *handle;
    // The match is exact and case-sensitive. Any other name croaks, which does not return, so
    // handle is set on every path that goes on.
    if (strcmp(name, "stdin") == 0)
        handle = Zorv_ZorvIO_stdin();
    else if (strcmp(name, "stdout") == 0)
        handle = Zorv_ZorvIO_stdout();
    else if (strcmp(name, "stderr") == 0)
        handle = Zorv_ZorvIO_stderr();
    else
        Zorv_croak("Invalid value '%s'", name);
    // Checked after the name, so when both arguments are wrong the complaint is about the name.
    need_type(cv, sv, T(SVt_PVIO));
    // Compares the input side of the handle by pointer; a duplicate of the same stream is a
    // different handle and gives false.
    ret_bool(a, handle == IoIFP((IO *)sv));
}

// ---- Optree::AV ----

// The last index, through a tied array's size method.
SSize_t S_fill(AV *av) { return SvRMAGICAL(av) ? Zorv_mg_size((SV *)av) : AvFILLp(av); }

// An element of the block, never past its real elements.
SV *S_element(AV *av, SSize_t i) {
    // A tied array may claim more elements than its block holds; those positions give null instead
    // of a read past the end. There is no test for a negative index, so callers must pass 0 or
    // more.
    return i <= AvFILLp(av) && AvARRAY(av) ? AvARRAY(av)[i] : nullptr;
}

// Adds the type check and the typed pointer to SV_ACCESSOR, so bodies can use av at once.
#define AV_ACCESSOR(name)                                                                          \
    SV_ACCESSOR(AV, name, "av")                                                                    \
    need_type(cv, sv, T(SVt_PVAV));                                                                \
    AV *const av = (AV *)sv;

AV_ACCESSOR(FILL)
ret_iv(a, S_fill(av));
END_ACCESSOR

AV_ACCESSOR(MAX)
ret_iv(a, AvMAX(av));
END_ACCESSOR

AV_ACCESSOR(ARRAY)
ZV_stack_sp = ZV_stack_base + a.ax - 1;
// The size is asked for again on each round, which for a tied array means a call to its size
// method every time. An empty array has last index -1 and pushes nothing.
for (SSize_t i = 0; i <= S_fill(av); i++) {
    SV *obj = sv_object(S_element(av, i));
    // The stack pointer is taken after the object is made and stored back at once, since both
    // making the object and growing the stack may move the stack.
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = obj;
    ZV_stack_sp = sp;
}
END_ACCESSOR

void XS_AV_ARRAYelt(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "av, idx");
    SV *idxsv = a.arg(1);
    // The index is cut to 32 bits, so 4294967295 becomes -1 and is then refused as negative. As in
    // IsSTD, the conversion comes before the array is decoded.
    const I32 idx =
        (I32)(U32)(UV)(SvIOK(idxsv) ? SvIVX(idxsv) : Zorv_sv_2iv_flags(idxsv, SVopt_GET_MAGIC));
    SV *sv = (SV *)decode(a.arg(0), "av", K_SV).addr;
    need_type(cv, sv, T(SVt_PVAV));
    AV *av = (AV *)sv;
    SV *elt = nullptr;
    // Negative indexes do not count from the end as they do in the language itself; they give a
    // null value, just like an index past the last element.
    if (idx >= 0) {
        // The size is read once, so a tied array's method runs a single time for both comparisons.
        const SSize_t fill = S_fill(av);
        if (fill >= 0 && idx <= fill)
            elt = S_element(av, idx);
    }
    ret_sv(a, sv_object(elt));
}

// ---- Optree::FM ----

SV_ACCESSOR(FM, LINES, "form")
need_type(cv, sv, T(SVt_PVFM));
ret_iv(a, FmLINES((CV *)sv));
END_ACCESSOR

// ---- Optree::CV ----

#define CV_ACCESSOR(name)                                                                          \
    SV_ACCESSOR(CV, name, "cv")                                                                    \
    need_type(cv, sv, T_CODE);                                                                     \
    CV *const code = (CV *)sv;

CV_ACCESSOR(CONST)
ret_uv(a, CvFLAGS(code) & CVf_CONST);
END_ACCESSOR

CV_ACCESSOR(STASH)
ret_sv(a, sv_object((SV *)CvSTASH(code)));
END_ACCESSOR

// A body's ops belong to its counted root.
OP *S_root(CV *code) { return (CvFLAGS(code) & CVf_ISXSUB) ? nullptr : CvROOT(code); }

CV_ACCESSOR(START)
OP *root = S_root(code);
// The start op is given out only with a root to tie it to; code without one, such as a native
// function, yields a null op.
ret_sv(a, op_object(root ? CvSTART(code) : nullptr, root));
END_ACCESSOR

CV_ACCESSOR(ROOT)
OP *root = S_root(code);
// The root serves as its own owner.
ret_sv(a, op_object(root, root));
END_ACCESSOR

CV_ACCESSOR(GV)
ret_sv(a, sv_object((SV *)CvGV(code)));
END_ACCESSOR

CV_ACCESSOR(FILE)
ret_pv(a, CvFILE(code));
END_ACCESSOR

CV_ACCESSOR(DEPTH)
ret_iv(a, CvDEPTH(code));
END_ACCESSOR

CV_ACCESSOR(PADLIST)
ret_sv(a, sv_object((SV *)CvPADLIST(code)));
END_ACCESSOR

CV_ACCESSOR(OUTSIDE)
ret_sv(a, sv_object((SV *)CvOUTSIDE(code)));
END_ACCESSOR

CV_ACCESSOR(OUTSIDE_SEQ)
ret_uv(a, CvOUTSIDE_SEQ(code));
END_ACCESSOR

CV_ACCESSOR(XSUB)
ret_sv(a, Zorv_sv_2mortal(
              Zorv_newSViv((CvFLAGS(code) & CVf_ISXSUB) ? (IV)CvXSUB(code) : 0)));
END_ACCESSOR

CV_ACCESSOR(XSUBANY)
if (CvFLAGS(code) & CVf_CONST)
    ret_sv(a, sv_object((SV *)CvXSUBANY(code).xcv_xsubany));
else
    ret_sv(a, Zorv_sv_2mortal(Zorv_newSViv(
                  (CvFLAGS(code) & CVf_ISXSUB) ? CvXSUBANY(code).xcv_xsubany_iv : 0)));
END_ACCESSOR

CV_ACCESSOR(CvFLAGS)
ret_uv(a, CvFLAGS(code));
END_ACCESSOR

CV_ACCESSOR(const_sv)
ret_sv(a, sv_object(Zorv_cv_const_sv(code)));
END_ACCESSOR

// ---- Optree::HV ----

#define HV_ACCESSOR(name)                                                                          \
    SV_ACCESSOR(HV, name, "hv")                                                                    \
    need_type(cv, sv, T(SVt_PVHV));                                                                \
    HV *const hv = (HV *)sv;

I32 S_keys(HV *hv) {
    // Deleted keys can stay behind as placeholders that the total still counts: 5 entries with 2
    // placeholders are 3 keys. Their number is kept in the hash's magic, so a hash without magic
    // has none to subtract.
    return (I32)((U32)HvTOTALKEYS(hv) - (U32)(SvMAGIC(hv) ? Zorv_hv_placeholders_get(hv) : 0));
}

HV_ACCESSOR(FILL)
ret_uv(a, HvFILL(hv));
END_ACCESSOR

HV_ACCESSOR(MAX)
ret_uv(a, HvMAX(hv));
END_ACCESSOR

HV_ACCESSOR(KEYS)
ret_iv(a, S_keys(hv));
END_ACCESSOR

HV_ACCESSOR(RITER)
ret_iv(a, *Zorv_hv_riter_p(hv));
END_ACCESSOR

HV_ACCESSOR(NAME)
const HEK *hek = HvNAME_HEK(hv);
ret_pv(a, hek ? HEK_KEY(hek) : nullptr);
END_ACCESSOR

HV_ACCESSOR(ARRAY)
ZV_stack_sp = ZV_stack_base + a.ax - 1;
// With no live keys the iterator is left alone and the list is empty.
if (S_keys(hv) > 0) {
    // This resets the hash's own iterator, so a loop over the same hash that is under way in the
    // caller loses its place.
    Zorv_hv_iterinit(hv);
    char *key;
    I32 klen;
    while (SV *val = Zorv_hv_iternextsv(hv, &key, &klen)) {
        SV *k = new_mortal_pvn(key, (STRLEN)klen);
        SV *v = sv_object(val);
        // Key and value are both made before the room for them is taken. They go on the stack as a
        // flat list of pairs, plain key string first and value object second.
        SV **sp = extend_arg_stack(ZV_stack_sp, 2);
        *++sp = k;
        *++sp = v;
        ZV_stack_sp = sp;
    }
}
END_ACCESSOR

// ---- Optree::HE, Optree::RHE ----

// The module makes no hash-entry object, so these refuse whatever they get.
#define HE_ACCESSOR(name)                                                                          \
    void XS_HE_##name(CV *cv) {                                                                    \
        const Args a = args1(cv, "he");                                                            \
        const HE *he = (const HE *)decode(a.arg(0), "he", K_HE).addr;

HE_ACCESSOR(VAL)
ret_sv(a, sv_object(HeVAL(he)));
END_ACCESSOR

HE_ACCESSOR(HASH)
ret_uv(a, he->hent_hek ? he->hent_hek->hek_hash : 0);
END_ACCESSOR

HE_ACCESSOR(SVKEY_force)
const HEK *hek = he->hent_hek;
// An entry without a key gives the special object 1. A length of HEf_SVKEY means the key bytes
// hold a pointer to a value rather than characters, so that value is returned itself.
if (!hek)
    ret_sv(a, special_object(1));
else if (HEK_LEN(hek) == HEf_SVKEY)
    ret_sv(a, sv_object(*(SV *const *)HEK_KEY(hek)));
else
    ret_sv(a, sv_object(new_mortal_pvn(HEK_KEY(hek), (STRLEN)HEK_LEN(hek))));
END_ACCESSOR

void XS_RHE_HASH(CV *cv) {
    const Args a = args1(cv, "h");
    const refcounted_he *h = (const refcounted_he *)decode(a.arg(0), "h", K_RHE).addr;
    // The chain is flattened into a new hash. The reference takes over the hash's only count
    // instead of adding one, so both go away when the mortal is freed.
    ret_sv(a, Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)Zorv_refcounted_he_chain_2hv(h))));
}

} // namespace

// Makes the value, magic and hints accessors callable, including those that GP_OBJECT generates,
// which have no function of their own to search for by name.
void optree::register_sv_accessors(const char *file) {
// The pasted class and method names must match the accessor's macro arguments; REG(PV, RV) and
// REG(IV, RV) are separate functions, although both do the same.
#define REG(cls, name) Zorv_newXS("Optree::" #cls "::" #name, XS_##cls##_##name, file)
    REG(SV, SvTYPE);
    REG(SV, object_2svref);
    REG(SV, REFCNT);
    REG(SV, FLAGS);
    REG(SV, POK);
    REG(SV, ROK);
    REG(SV, MAGICAL);
    REG(IV, IV);
    REG(IV, IVX);
    REG(IV, UVX);
    REG(IV, needs64bits);
    REG(IV, packiv);
    REG(IV, RV);
    REG(NV, NV);
    REG(NV, NVX);
    REG(NV, COP_SEQ_RANGE_LOW);
    REG(NV, COP_SEQ_RANGE_HIGH);
    REG(NV, PARENT_PAD_INDEX);
    REG(NV, PARENT_FAKELEX_FLAGS);
    REG(PV, PVX);
    REG(PV, RV);
    REG(PV, PV);
    REG(PV, PVBM);
    REG(PV, LEN);
    REG(PV, CUR);
    REG(PVMG, MAGIC);
    REG(PVMG, SvSTASH);
    REG(REGEXP, REGEX);
    REG(REGEXP, precomp);
    REG(MAGIC, MOREMAGIC);
    REG(MAGIC, PRIVATE);
    REG(MAGIC, TYPE);
    REG(MAGIC, FLAGS);
    REG(MAGIC, OBJ);
    REG(MAGIC, REGEX);
    REG(MAGIC, precomp);
    REG(MAGIC, LENGTH);
    REG(MAGIC, PTR);
    REG(PVLV, TARGOFF);
    REG(PVLV, TARGLEN);
    REG(PVLV, TYPE);
    REG(PVLV, TARG);
    REG(BM, USEFUL);
    REG(BM, PREVIOUS);
    REG(BM, RARE);
    REG(BM, TABLE);
    REG(GV, NAME);
    REG(GV, is_empty);
    REG(GV, isGV_with_GP);
    REG(GV, GP);
    REG(GV, STASH);
    REG(GV, SV);
    REG(GV, IO);
    REG(GV, FORM);
    REG(GV, AV);
    REG(GV, HV);
    REG(GV, EGV);
    REG(GV, CV);
    REG(GV, CVGEN);
    REG(GV, LINE);
    REG(GV, FILE);
    REG(GV, FILEGV);
    REG(GV, GvREFCNT);
    REG(GV, GvFLAGS);
    REG(IO, LINES);
    REG(IO, PAGE);
    REG(IO, PAGE_LEN);
    REG(IO, LINES_LEFT);
    REG(IO, TOP_NAME);
    REG(IO, TOP_GV);
    REG(IO, FMT_NAME);
    REG(IO, FMT_GV);
    REG(IO, BOTTOM_NAME);
    REG(IO, BOTTOM_GV);
    REG(IO, IsSTD);
    REG(IO, IoTYPE);
    REG(IO, IoFLAGS);
    REG(AV, FILL);
    REG(AV, MAX);
    REG(AV, ARRAY);
    REG(AV, ARRAYelt);
    REG(FM, LINES);
    REG(CV, CONST);
    REG(CV, STASH);
    REG(CV, START);
    REG(CV, ROOT);
    REG(CV, GV);
    REG(CV, FILE);
    REG(CV, DEPTH);
    REG(CV, PADLIST);
    REG(CV, OUTSIDE);
    REG(CV, OUTSIDE_SEQ);
    REG(CV, XSUB);
    REG(CV, XSUBANY);
    REG(CV, CvFLAGS);
    REG(CV, const_sv);
    REG(HV, FILL);
    REG(HV, MAX);
    REG(HV, KEYS);
    REG(HV, RITER);
    REG(HV, NAME);
    REG(HV, ARRAY);
    REG(HE, VAL);
    REG(HE, HASH);
    REG(HE, SVKEY_force);
    REG(RHE, HASH);
#undef REG
}
