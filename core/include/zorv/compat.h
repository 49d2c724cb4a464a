/* Older entry points kept for modules and embedders written against them: each
 * forwards to its current function with fixed arguments. */
#ifndef ZORV_COMPAT_H
#define ZORV_COMPAT_H

#include <stdarg.h>

#include "zorv/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- values ---- */
IV Zorv_sv_2iv(SV *sv);
UV Zorv_sv_2uv(SV *sv);
char *Zorv_sv_2pv(SV *sv, STRLEN *lp);
/* Gives no length back, so a caller whose string may hold NUL bytes needs Zorv_sv_2pv and its lp
   instead: strlen would stop at the first NUL. */
char *Zorv_sv_2pv_nolen(SV *sv);
char *Zorv_sv_2pvbyte_nolen(SV *sv);
char *Zorv_sv_2pvutf8_nolen(SV *sv);
IV Zorv_sv_iv(SV *sv);
UV Zorv_sv_uv(SV *sv);
NV Zorv_sv_nv(SV *sv);
char *Zorv_sv_pv(SV *sv);
char *Zorv_sv_pvn(SV *sv, STRLEN *lp);
char *Zorv_sv_pvn_nomg(SV *sv, STRLEN *lp);
char *Zorv_sv_pvbyte(SV *sv);
char *Zorv_sv_pvbyten(SV *sv, STRLEN *lp);
char *Zorv_sv_pvutf8(SV *sv);
char *Zorv_sv_pvutf8n(SV *sv, STRLEN *lp);
STRLEN Zorv_sv_utf8_upgrade(SV *sv);
char *Zorv_sv_pvn_force(SV *sv, STRLEN *lp);
void Zorv_sv_force_normal(SV *sv);
void Zorv_sv_setsv(SV *dsv, SV *ssv);
void Zorv_sv_catpvn(SV *sv, const char *ptr, STRLEN len);
void Zorv_sv_catpvn_mg(SV *sv, const char *ptr, STRLEN len);
void Zorv_sv_catsv(SV *dsv, SV *ssv);
void Zorv_sv_catsv_mg(SV *dsv, SV *ssv);
/* offset and len refer to bigstr, littlelen to little. All three have type STRLEN, so swapped
   lengths compile without complaint. */
void Zorv_sv_insert(SV *bigstr, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen);
/* ptr is not const here, unlike in Zorv_sv_catpvn, so C++ code cannot pass a string literal or a
   const buffer without a cast. */
void Zorv_sv_usepvn(SV *sv, char *ptr, STRLEN len);
void Zorv_sv_usepvn_mg(SV *sv, char *ptr, STRLEN len);
void Zorv_sv_unref(SV *sv);
AV *Zorv_newAV(void);
HV *Zorv_newHV(void);
IO *Zorv_newIO(void);
void Zorv_sv_nolocking(SV *sv);
void Zorv_sv_nounlocking(SV *sv);

/* ---- hashes and globs ---- */
SV **Zorv_hv_store(HV *hv, const char *key, I32 klen, SV *val, U32 hash);
/* hash comes before flags here, while Zorv_hv_delete_ent takes flags before hash. Both are
   integers, so the compiler converts swapped arguments silently. */
SV **Zorv_hv_store_flags(HV *hv, const char *key, I32 klen, SV *val, U32 hash, int flags);
SV **Zorv_hv_fetch(HV *hv, const char *key, I32 klen, I32 lval);
bool Zorv_hv_exists(HV *hv, const char *key, I32 klen);
/* The result is the value itself, an SV *, where store and fetch give an SV **. */
SV *Zorv_hv_delete(HV *hv, const char *key, I32 klen, I32 flags);
/* The _ent forms take the key as an SV instead of bytes with a length; store and fetch then return
   the HE rather than an SV **. */
HE *Zorv_hv_store_ent(HV *hv, SV *keysv, SV *val, U32 hash);
HE *Zorv_hv_fetch_ent(HV *hv, SV *keysv, I32 lval, U32 hash);
bool Zorv_hv_exists_ent(HV *hv, SV *keysv, U32 hash);
SV *Zorv_hv_delete_ent(HV *hv, SV *keysv, I32 flags, U32 hash);
HE *Zorv_hv_iternext(HV *hv);
void Zorv_hv_magic(HV *hv, GV *gv, int how);
void Zorv_gv_fullname3(SV *sv, const GV *gv, const char *prefix);
void Zorv_gv_efullname3(SV *sv, const GV *gv, const char *prefix);
void Zorv_gv_fullname(SV *sv, const GV *gv);
void Zorv_gv_efullname(SV *sv, const GV *gv);
GV *Zorv_gv_fetchmethod(HV *stash, const char *name);
GV *Zorv_gv_SVadd(GV *gv);
GV *Zorv_gv_AVadd(GV *gv);
GV *Zorv_gv_HVadd(GV *gv);
GV *Zorv_gv_IOadd(GV *gv);

/* ---- ops, I/O, processes, pack ---- */
OP *Zorv_ref(OP *o, I32 type);
bool Zorv_do_open(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm,
                  ZorvIO *supplied_fp);
/* Takes the seven arguments of Zorv_do_open in the same order, then svs and num. */
bool Zorv_do_open9(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm,
                   ZorvIO *supplied_fp, SV *svs, I32 num);
int Zorv_do_binmode(ZorvIO *fp, int iotype, int mode);
/* The command arrives as a range of SV pointers bounded by mark and sp, where Zorv_do_exec takes a
   single C string. */
bool Zorv_do_aexec(SV *really, SV **mark, SV **sp);
bool Zorv_do_exec(const char *cmd);
/* The template and the data are both bounded by end pointers, patend and strend, and strbeg is
   passed apart from s, so s need not be where the data begins. */
I32 Zorv_unpack_str(const char *pat, const char *patend, const char *s, const char *strbeg,
                    const char *strend, char **new_s, I32 ocnt, U32 flags);
void Zorv_pack_cat(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist,
                   SV ***next_in_list, U32 flags);
/* No buffer size is passed, so the caller must make sure that d has room for the whole encoding of
   uv: 0x20AC, for example, takes three bytes in UTF-8. */
U8 *Zorv_uvuni_to_utf8(U8 *d, UV uv);
bool Zorv_is_utf8_string_loc(const U8 *s, STRLEN len, const U8 **ep);
int Zorv_init_i18nl14n(int printwarn);
/* The pair 2, 3 gives the positions, counted from one, of the format and of the first variable
   argument. A parameter added in front would raise both; Zorv_printf_nocontext has no stream,
   hence its 1, 2. */
int Zorv_fprintf_nocontext(ZorvIO *stream, const char *format, ...) ZORV_PRINTF(2, 3);
int Zorv_printf_nocontext(const char *format, ...) ZORV_PRINTF(1, 2);
NV Zorv_huge(void);

/* ---- old run functions of ops that now share one ---- */
OP *Zorv_pp_dump(void);
/* These functions have no parameters, so their operands must come from interpreter state, such as
   the argument stack, and the OP pointer is the only direct result. */
OP *Zorv_pp_dofile(void);
OP *Zorv_pp_dbmclose(void);
OP *Zorv_pp_read(void);
OP *Zorv_pp_recv(void);
OP *Zorv_pp_syswrite(void);
OP *Zorv_pp_seek(void);
OP *Zorv_pp_fcntl(void);
OP *Zorv_pp_gsockopt(void);
OP *Zorv_pp_getsockname(void);
OP *Zorv_pp_lstat(void);
OP *Zorv_pp_ftrwrite(void);
OP *Zorv_pp_ftrexec(void);
OP *Zorv_pp_fteread(void);
OP *Zorv_pp_ftewrite(void);
OP *Zorv_pp_fteexec(void);
OP *Zorv_pp_ftsize(void);
OP *Zorv_pp_ftmtime(void);
OP *Zorv_pp_ftatime(void);
OP *Zorv_pp_ftctime(void);
OP *Zorv_pp_fteowned(void);
OP *Zorv_pp_ftzero(void);
OP *Zorv_pp_ftsock(void);
OP *Zorv_pp_ftchr(void);
OP *Zorv_pp_ftblk(void);
OP *Zorv_pp_ftfile(void);
OP *Zorv_pp_ftdir(void);
OP *Zorv_pp_ftpipe(void);
OP *Zorv_pp_ftsuid(void);
OP *Zorv_pp_ftsgid(void);
OP *Zorv_pp_ftsvtx(void);
OP *Zorv_pp_ftbinary(void);
OP *Zorv_pp_unlink(void);
OP *Zorv_pp_chmod(void);
OP *Zorv_pp_utime(void);
OP *Zorv_pp_kill(void);
OP *Zorv_pp_symlink(void);
OP *Zorv_pp_localtime(void);
OP *Zorv_pp_shmget(void);
OP *Zorv_pp_msgget(void);
OP *Zorv_pp_shmctl(void);
OP *Zorv_pp_msgctl(void);
OP *Zorv_pp_shmread(void);
OP *Zorv_pp_msgsnd(void);
OP *Zorv_pp_msgrcv(void);
OP *Zorv_pp_semop(void);
OP *Zorv_pp_ghbyname(void);
OP *Zorv_pp_ghbyaddr(void);
OP *Zorv_pp_gnbyname(void);
OP *Zorv_pp_gnbyaddr(void);
OP *Zorv_pp_gpbyname(void);
OP *Zorv_pp_gpbynumber(void);
OP *Zorv_pp_gsbyname(void);
OP *Zorv_pp_gsbyport(void);
OP *Zorv_pp_gpwnam(void);
OP *Zorv_pp_gpwuid(void);
OP *Zorv_pp_ggrnam(void);
OP *Zorv_pp_ggrgid(void);
OP *Zorv_pp_dor(void);
OP *Zorv_pp_dorassign(void);
OP *Zorv_pp_andassign(void);
OP *Zorv_pp_orassign(void);
OP *Zorv_pp_lcfirst(void);
/* slt, sgt and sge stand here without an sle, so this list must not be taken as a full set of the
   ops. */
OP *Zorv_pp_slt(void);
OP *Zorv_pp_sgt(void);
OP *Zorv_pp_sge(void);
OP *Zorv_pp_rindex(void);
OP *Zorv_pp_hex(void);
OP *Zorv_pp_pop(void);
OP *Zorv_pp_cos(void);
OP *Zorv_pp_exp(void);
OP *Zorv_pp_log(void);
OP *Zorv_pp_sqrt(void);
OP *Zorv_pp_bit_xor(void);
OP *Zorv_pp_rv2hv(void);
OP *Zorv_pp_keys(void);
OP *Zorv_pp_values(void);
/* ops the compiler removes, and two that are never run */
OP *Zorv_pp_scalar(void);
/* Has the same signature as the other run functions, so its address fits the same type of function
   pointer. */
OP *Zorv_pp_regcmaybe(void);
OP *Zorv_pp_lineseq(void);
OP *Zorv_pp_scope(void);
OP *Zorv_pp_padany(void);
OP *Zorv_pp_mapstart(void);

#ifdef __cplusplus
}
#endif

#endif
