// Older entry points: each forwards to its current function with the options
// its callers used to get implicitly. Nothing in the core calls them.
#include <math.h>
#include <stdarg.h>

#include "zorv/compat.h"
#include "zorv/zorv.h"

namespace {

// Keeps old call signatures working by supplying the arguments the current functions take in
// addition: option words, null pointers and zeros. Some value readers answer straight from the
// scalar when the wanted form is already there and convert only otherwise. The hash calls meet in
// two common functions, where the action bits decide both the work and the type the result is cast
// to. The old run functions take no arguments and work on the current op, so ZV_op must be set
// before they are called.
constexpr I32 S_GMG = SVopt_GET_MAGIC;
// For the _mg append variants, which ask for set magic after the change as well as get magic
// before it.
constexpr I32 S_GSMG = SVopt_GET_MAGIC | SVopt_SET_MAGIC;

} // namespace

extern "C" {

// ---- values ----

IV Zorv_sv_2iv(SV *sv) { return Zorv_sv_2iv_flags(sv, S_GMG); }
UV Zorv_sv_2uv(SV *sv) { return Zorv_sv_2uv_flags(sv, S_GMG); }
char *Zorv_sv_2pv(SV *sv, STRLEN *lp) { return Zorv_sv_2pv_flags(sv, lp, S_GMG); }
char *Zorv_sv_2pv_nolen(SV *sv) { return Zorv_sv_2pv_flags(sv, nullptr, S_GMG); }
char *Zorv_sv_2pvbyte_nolen(SV *sv) { return Zorv_sv_2pvbyte(sv, nullptr); }
char *Zorv_sv_2pvutf8_nolen(SV *sv) { return Zorv_sv_2pvutf8(sv, nullptr); }

// With SvIOK set, the stored integer is returned and no conversion is called, so get magic is
// requested only on the other path.
IV Zorv_sv_iv(SV *sv) { return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, S_GMG); }
UV Zorv_sv_uv(SV *sv) { return SvIOK(sv) ? SvUVX(sv) : Zorv_sv_2uv_flags(sv, S_GMG); }
NV Zorv_sv_nv(SV *sv) { return SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv); }

// Gives no length, so a caller whose string may hold NUL bytes needs Zorv_sv_pvn instead.
char *Zorv_sv_pv(SV *sv) { return SvPOK(sv) ? SvPVX(sv) : Zorv_sv_2pv_flags(sv, nullptr, S_GMG); }

// The SvPOK path writes through lp without a test, so lp must not be null here, unlike in
// Zorv_sv_pv, which takes no length at all.
char *Zorv_sv_pvn(SV *sv, STRLEN *lp) {
    if (SvPOK(sv)) {
        *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Zorv_sv_2pv_flags(sv, lp, S_GMG);
}

// Differs from Zorv_sv_pvn only when SvPOK is off: the conversion then gets 0 instead of S_GMG,
// for callers that have already run get magic or must not run it.
char *Zorv_sv_pvn_nomg(SV *sv, STRLEN *lp) {
    if (SvPOK(sv)) {
        *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Zorv_sv_2pv_flags(sv, lp, 0);
}

// The downgrade works on sv itself, not on a copy, and must come before the read: a pointer taken
// earlier could refer to the old form of the string.
char *Zorv_sv_pvbyte(SV *sv) {
    Zorv_sv_utf8_downgrade(sv, false);
    return Zorv_sv_pv(sv);
}

char *Zorv_sv_pvbyten(SV *sv, STRLEN *lp) {
    Zorv_sv_utf8_downgrade(sv, false);
    return Zorv_sv_pvn(sv, lp);
}

char *Zorv_sv_pvutf8(SV *sv) {
    Zorv_sv_utf8_upgrade_flags_grow(sv, S_GMG, 0);
    return Zorv_sv_pv(sv);
}

// Upgrades before reading, so that both the pointer and the length in lp describe the UTF-8 form.
// The length counts bytes, not characters.
char *Zorv_sv_pvutf8n(SV *sv, STRLEN *lp) {
    Zorv_sv_utf8_upgrade_flags_grow(sv, S_GMG, 0);
    return Zorv_sv_pvn(sv, lp);
}

STRLEN Zorv_sv_utf8_upgrade(SV *sv) { return Zorv_sv_utf8_upgrade_flags_grow(sv, S_GMG, 0); }
char *Zorv_sv_pvn_force(SV *sv, STRLEN *lp) { return Zorv_sv_pvn_force_flags(sv, lp, S_GMG); }
void Zorv_sv_force_normal(SV *sv) { Zorv_sv_force_normal_flags(sv, 0); }
void Zorv_sv_setsv(SV *dsv, SV *ssv) { Zorv_sv_setsv_flags(dsv, ssv, S_GMG); }

void Zorv_sv_catpvn(SV *sv, const char *ptr, STRLEN len) {
    Zorv_sv_catpvn_flags(sv, ptr, len, S_GMG);
}
void Zorv_sv_catpvn_mg(SV *sv, const char *ptr, STRLEN len) {
    Zorv_sv_catpvn_flags(sv, ptr, len, S_GSMG);
}
void Zorv_sv_catsv(SV *dsv, SV *ssv) { Zorv_sv_catsv_flags(dsv, ssv, S_GMG); }
void Zorv_sv_catsv_mg(SV *dsv, SV *ssv) { Zorv_sv_catsv_flags(dsv, ssv, S_GSMG); }

void Zorv_sv_insert(SV *bigstr, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen) {
    Zorv_sv_insert_flags(bigstr, offset, len, little, littlelen, S_GMG);
}

// The buffer is handed over to sv, so the caller must not free it afterwards. With options 0 there
// is no SVopt_HAS_TRAILING_NUL, so the caller makes no promise that ptr[len] is a NUL.
void Zorv_sv_usepvn(SV *sv, char *ptr, STRLEN len) { Zorv_sv_usepvn_flags(sv, ptr, len, 0); }
void Zorv_sv_usepvn_mg(SV *sv, char *ptr, STRLEN len) {
    Zorv_sv_usepvn_flags(sv, ptr, len, SVopt_SET_MAGIC);
}
void Zorv_sv_unref(SV *sv) { Zorv_sv_unref_flags(sv, 0); }

AV *Zorv_newAV(void) { return (AV *)Zorv_newSV_type(SVt_PVAV); }
HV *Zorv_newHV(void) { return (HV *)Zorv_newSV_type(SVt_PVHV); }
IO *Zorv_newIO(void) { return (IO *)Zorv_newSV_type(SVt_PVIO); }

// Does nothing; the cast only marks the parameter as deliberately unused.
void Zorv_sv_nolocking(SV *sv) { (void)sv; }
void Zorv_sv_nounlocking(SV *sv) { (void)sv; }

// ---- hashes: a negative key length means UTF-8 key bytes ----

SV **Zorv_hv_store(HV *hv, const char *key, I32 klen, SV *val, U32 hash) {
    // HV_ACTION_SLOT asks for the address of the value slot, which is what makes the cast to SV **
    // right. Without that bit the result is an entry, as in Zorv_hv_store_ent. A klen of -5 means
    // five bytes of UTF-8 key.
    return (SV **)Zorv_hv_common_key_len(hv, key, klen, HV_ACTION_STORE | HV_ACTION_SLOT, val,
                                         hash);
}

// Here klen is a plain length and its sign has no meaning: a negative I32 cast to STRLEN would
// become a huge length. Whatever needs saying about the key goes in flags.
SV **Zorv_hv_store_flags(HV *hv, const char *key, I32 klen, SV *val, U32 hash, int flags) {
    return (SV **)Zorv_hv_common(hv, nullptr, key, (STRLEN)klen, flags,
                                 HV_ACTION_STORE | HV_ACTION_SLOT, val, hash);
}

// A nonzero lval adds HV_ACTION_LVALUE to the slot request; the result is a slot address either
// way.
SV **Zorv_hv_fetch(HV *hv, const char *key, I32 klen, I32 lval) {
    return (SV **)Zorv_hv_common_key_len(
        hv, key, klen, lval ? HV_ACTION_SLOT | HV_ACTION_LVALUE : HV_ACTION_SLOT, nullptr, 0);
}

// The result is only compared with null and must not be dereferenced, since no slot or entry was
// asked for.
bool Zorv_hv_exists(HV *hv, const char *key, I32 klen) {
    return Zorv_hv_common_key_len(hv, key, klen, HV_ACTION_EXISTS, nullptr, 0) != nullptr;
}

// The caller's flags share one word with the action bits, so they must not contain another
// HV_ACTION_ bit.
SV *Zorv_hv_delete(HV *hv, const char *key, I32 klen, I32 flags) {
    return (SV *)Zorv_hv_common_key_len(hv, key, klen, flags | HV_ACTION_DELETE, nullptr, 0);
}

// The key comes from keysv, so the key pointer is null and its length and flags are 0. Leaving out
// HV_ACTION_SLOT makes the result an HE * rather than a slot address.
HE *Zorv_hv_store_ent(HV *hv, SV *keysv, SV *val, U32 hash) {
    return (HE *)Zorv_hv_common(hv, keysv, nullptr, 0, 0, HV_ACTION_STORE, val, hash);
}

// An action of 0 is a plain lookup; HV_ACTION_LVALUE is added only when lval is nonzero.
HE *Zorv_hv_fetch_ent(HV *hv, SV *keysv, I32 lval, U32 hash) {
    return (HE *)Zorv_hv_common(hv, keysv, nullptr, 0, 0, lval ? HV_ACTION_LVALUE : 0, nullptr,
                                hash);
}

bool Zorv_hv_exists_ent(HV *hv, SV *keysv, U32 hash) {
    return Zorv_hv_common(hv, keysv, nullptr, 0, 0, HV_ACTION_EXISTS, nullptr, hash) != nullptr;
}

SV *Zorv_hv_delete_ent(HV *hv, SV *keysv, I32 flags, U32 hash) {
    return (SV *)Zorv_hv_common(hv, keysv, nullptr, 0, 0, flags | HV_ACTION_DELETE, nullptr, hash);
}

HE *Zorv_hv_iternext(HV *hv) { return Zorv_hv_iternext_flags(hv, 0); }
void Zorv_hv_magic(HV *hv, GV *gv, int how) { Zorv_sv_magic((SV *)hv, (SV *)gv, how, nullptr, 0); }

// ---- globs ----

void Zorv_gv_fullname3(SV *sv, const GV *gv, const char *prefix) {
    Zorv_gv_fullname4(sv, gv, prefix, true);
}
void Zorv_gv_efullname3(SV *sv, const GV *gv, const char *prefix) {
    Zorv_gv_efullname4(sv, gv, prefix, true);
}
// The prefix depends on identity: "*" when sv is the very glob being named, and no prefix when the
// name goes into some other scalar.
void Zorv_gv_fullname(SV *sv, const GV *gv) {
    Zorv_gv_fullname4(sv, gv, sv == (const SV *)gv ? "*" : "", true);
}
void Zorv_gv_efullname(SV *sv, const GV *gv) {
    Zorv_gv_efullname4(sv, gv, sv == (const SV *)gv ? "*" : "", true);
}

GV *Zorv_gv_fetchmethod(HV *stash, const char *name) {
    return Zorv_gv_fetchmethod_autoload(stash, name, 1);
}
// These four differ only in the type code that selects the slot; the scalar slot is requested with
// SVt_NULL, not with a string or number type.
GV *Zorv_gv_SVadd(GV *gv) { return Zorv_gv_add_by_type(gv, SVt_NULL); }
GV *Zorv_gv_AVadd(GV *gv) { return Zorv_gv_add_by_type(gv, SVt_PVAV); }
GV *Zorv_gv_HVadd(GV *gv) { return Zorv_gv_add_by_type(gv, SVt_PVHV); }
GV *Zorv_gv_IOadd(GV *gv) { return Zorv_gv_add_by_type(gv, SVt_PVIO); }

// ---- ops, I/O, processes, pack ----

OP *Zorv_ref(OP *o, I32 type) { return Zorv_doref(o, type, true); }

bool Zorv_do_open(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm,
                  ZorvIO *supplied_fp) {
    return Zorv_do_openn(gv, name, len, as_raw, rawmode, rawperm, supplied_fp, nullptr, 0);
}

// The count passed on is 1 whatever num says, because svs is a single scalar and not an array.
bool Zorv_do_open9(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm,
                   ZorvIO *supplied_fp, SV *svs, I32 num) {
    (void)num;
    // This array lives on the stack, so it is valid only until Zorv_do_openn returns.
    SV *list[1] = {svs};
    return Zorv_do_openn(gv, name, len, as_raw, rawmode, rawperm, supplied_fp, list, 1);
}

int Zorv_do_binmode(ZorvIO *fp, int iotype, int mode) {
    return ZorvIO_binmode(fp, iotype, mode, ":raw");
}

bool Zorv_do_aexec(SV *really, SV **mark, SV **sp) { return Zorv_do_aexec5(really, mark, sp, 0, 0); }
bool Zorv_do_exec(const char *cmd) { return Zorv_do_exec3(cmd, 0, 0); }

// strbeg, new_s and ocnt are accepted but ignored. Nothing is written through new_s, so a caller
// must not read a position back from it.
I32 Zorv_unpack_str(const char *pat, const char *patend, const char *s, const char *strbeg,
                    const char *strend, char **new_s, I32 ocnt, U32 flags) {
    (void)strbeg;
    (void)new_s;
    (void)ocnt;
    return Zorv_unpackstring(pat, patend, s, strend, flags);
}

// next_in_list is left unwritten, so the caller cannot learn from it how many items were used;
// flags has no effect.
void Zorv_pack_cat(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist,
                   SV ***next_in_list, U32 flags) {
    (void)next_in_list;
    (void)flags;
    Zorv_packlist(cat, pat, patend, beglist, endlist);
}

U8 *Zorv_uvuni_to_utf8(U8 *d, UV uv) { return Zorv_uvuni_to_utf8_flags(d, uv, 0); }
bool Zorv_is_utf8_string_loc(const U8 *s, STRLEN len, const U8 **ep) {
    return Zorv_is_utf8_string_loclen(s, len, ep, nullptr);
}
int Zorv_init_i18nl14n(int printwarn) { return Zorv_init_i18nl10n(printwarn); }

int Zorv_fprintf_nocontext(ZorvIO *stream, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    // The result is held in n because va_end has to run before the function returns.
    const int n = ZorvIO_vprintf(stream, format, ap);
    va_end(ap);
    return n;
}

int Zorv_printf_nocontext(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = ZorvIO_vprintf(Zorv_ZorvIO_stdout(), format, ap);
    va_end(ap);
    return n;
}

NV Zorv_huge(void) { return HUGE_VAL; }

// ---- old run functions: the serving one picks its work by the op's type ----

#define S_OLD_PP(old, serving)                                                                     \
    OP *Zorv_pp_##old(void) { return Zorv_##serving(); }

// The second argument carries its own pp_ prefix because keys and values are served by do_kv,
// which has none. This line defines Zorv_pp_dump as a call to Zorv_pp_goto. Since cos, exp, log
// and sqrt all call Zorv_pp_sin, calling one of them while ZV_op is an op of another type does
// that other op's work.
S_OLD_PP(dump, pp_goto)
S_OLD_PP(dofile, pp_require)
S_OLD_PP(dbmclose, pp_untie)
S_OLD_PP(read, pp_sysread)
S_OLD_PP(recv, pp_sysread)
S_OLD_PP(syswrite, pp_send)
S_OLD_PP(seek, pp_sysseek)
S_OLD_PP(fcntl, pp_ioctl)
S_OLD_PP(gsockopt, pp_ssockopt)
S_OLD_PP(getsockname, pp_getpeername)
S_OLD_PP(lstat, pp_stat)
S_OLD_PP(ftrwrite, pp_ftrread)
S_OLD_PP(ftrexec, pp_ftrread)
S_OLD_PP(fteread, pp_ftrread)
S_OLD_PP(ftewrite, pp_ftrread)
S_OLD_PP(fteexec, pp_ftrread)
S_OLD_PP(ftsize, pp_ftis)
S_OLD_PP(ftmtime, pp_ftis)
S_OLD_PP(ftatime, pp_ftis)
S_OLD_PP(ftctime, pp_ftis)
S_OLD_PP(fteowned, pp_ftrowned)
S_OLD_PP(ftzero, pp_ftrowned)
S_OLD_PP(ftsock, pp_ftrowned)
S_OLD_PP(ftchr, pp_ftrowned)
S_OLD_PP(ftblk, pp_ftrowned)
S_OLD_PP(ftfile, pp_ftrowned)
S_OLD_PP(ftdir, pp_ftrowned)
S_OLD_PP(ftpipe, pp_ftrowned)
S_OLD_PP(ftsuid, pp_ftrowned)
S_OLD_PP(ftsgid, pp_ftrowned)
S_OLD_PP(ftsvtx, pp_ftrowned)
S_OLD_PP(ftbinary, pp_fttext)
S_OLD_PP(unlink, pp_chown)
S_OLD_PP(chmod, pp_chown)
S_OLD_PP(utime, pp_chown)
S_OLD_PP(kill, pp_chown)
S_OLD_PP(symlink, pp_link)
S_OLD_PP(localtime, pp_gmtime)
S_OLD_PP(shmget, pp_semget)
S_OLD_PP(msgget, pp_semget)
S_OLD_PP(shmctl, pp_semctl)
S_OLD_PP(msgctl, pp_semctl)
S_OLD_PP(shmread, pp_shmwrite)
S_OLD_PP(msgsnd, pp_shmwrite)
S_OLD_PP(msgrcv, pp_shmwrite)
S_OLD_PP(semop, pp_shmwrite)
S_OLD_PP(ghbyname, pp_ghostent)
S_OLD_PP(ghbyaddr, pp_ghostent)
S_OLD_PP(gnbyname, pp_gnetent)
S_OLD_PP(gnbyaddr, pp_gnetent)
S_OLD_PP(gpbyname, pp_gprotoent)
S_OLD_PP(gpbynumber, pp_gprotoent)
S_OLD_PP(gsbyname, pp_gservent)
S_OLD_PP(gsbyport, pp_gservent)
S_OLD_PP(gpwnam, pp_gpwent)
S_OLD_PP(gpwuid, pp_gpwent)
S_OLD_PP(ggrnam, pp_ggrent)
S_OLD_PP(ggrgid, pp_ggrent)
S_OLD_PP(dor, pp_defined)
S_OLD_PP(dorassign, pp_defined)
S_OLD_PP(andassign, pp_and)
S_OLD_PP(orassign, pp_or)
S_OLD_PP(lcfirst, pp_ucfirst)
S_OLD_PP(slt, pp_sle)
S_OLD_PP(sgt, pp_sle)
S_OLD_PP(sge, pp_sle)
S_OLD_PP(rindex, pp_index)
S_OLD_PP(hex, pp_oct)
S_OLD_PP(pop, pp_shift)
S_OLD_PP(cos, pp_sin)
S_OLD_PP(exp, pp_sin)
S_OLD_PP(log, pp_sin)
S_OLD_PP(sqrt, pp_sin)
S_OLD_PP(bit_xor, pp_bit_or)
S_OLD_PP(rv2hv, pp_rv2av)
S_OLD_PP(keys, do_kv)
S_OLD_PP(values, do_kv)

#undef S_OLD_PP

OP *Zorv_pp_scalar(void) { return ZV_op->op_next; }
// Has no work of its own: it leaves the stack alone and hands back the next op to run.
OP *Zorv_pp_regcmaybe(void) { return ZV_op->op_next; }
OP *Zorv_pp_lineseq(void) { return ZV_op->op_next; }
OP *Zorv_pp_scope(void) { return ZV_op->op_next; }
// There is no return statement, so this relies on Zorv_die not coming back.
OP *Zorv_pp_padany(void) { Zorv_die("NOT IMPL LINE %d", 686); }
// Unlike the pass-through ops above, this one must not be reached at run time, and stops with a
// panic if it is.
OP *Zorv_pp_mapstart(void) { Zorv_die("panic: mapstart"); }

} // extern "C"
