/* Memory wrappers, the message road, catch frames, exit and the stacks. */
#ifndef ZORV_INTERP_H
#define ZORV_INTERP_H

#include <stdarg.h>

#include "zorv/context.h"
#include "zorv/globals.h"
#include "zorv/sv.h"

ZORV_BEGIN_DECLS

/* ---- memory wrappers ---- */
void *Zorv_safesysmalloc(size_t size) __attribute__((malloc));
void *Zorv_safesyscalloc(size_t count, size_t size) __attribute__((malloc));
void *Zorv_safesysrealloc(void *where, size_t size);
void Zorv_safesysfree(void *where);
/* What a failed allocation does, for a size no allocation could satisfy. */
ZORV_NORETURN void Zorv_out_of_memory(void);
void *Zorv_malloc(size_t size);
void *Zorv_calloc(size_t count, size_t size);
void *Zorv_realloc(void *where, size_t size);
void Zorv_mfree(void *where);

/* ---- string copies and search ---- */
char *Zorv_savepv(const char *pv);
char *Zorv_savepvn(const char *pv, I32 len);
char *Zorv_savesharedpv(const char *pv);
char *Zorv_savesharedpvn(const char *pv, STRLEN len);
char *Zorv_savesvpv(SV *sv);
char *Zorv_instr(const char *big, const char *little);
char *Zorv_ninstr(const char *big, const char *bigend, const char *little, const char *lend);
char *Zorv_rninstr(const char *big, const char *bigend, const char *little, const char *lend);
char *Zorv_delimcpy(char *to, const char *toend, const char *from, const char *fromend,
                    int delim, I32 *retlen);
void Zorv_repeatcpy(char *to, const char *from, IV len, IV count);
void Zorv_my_swabn(void *ptr, int n);
I32 Zorv_ibcmp(const char *s1, const char *s2, I32 len);
I32 Zorv_ibcmp_locale(const char *s1, const char *s2, I32 len);
/* Case-blind comparison by a fold table (0 when alike); inline, as the pattern
   engine's scans run it at each place they try. */
static inline __attribute__((always_inline)) I32 zorv_ibcmp_by(const char *s1, const char *s2,
                                                               I32 len, const U8 *fold) {
    const U8 *a = (const U8 *)s1;
    const U8 *b = (const U8 *)s2;
    for (I32 i = 0; i < len; i++)
        if (a[i] != b[i] && a[i] != fold[b[i]])
            return 1;
    return 0;
}
void Zorv_fbm_compile(SV *sv, U32 flags);
char *Zorv_fbm_instr(unsigned char *big, unsigned char *bigend, SV *littlestr, U32 flags);
char *Zorv_screaminstr(SV *bigstr, SV *littlestr, I32 start_shift, I32 end_shift, I32 *old_posp,
                       I32 last);
extern const U8 ZV_freq[256];
extern const U8 ZV_fold[256];
extern U8 ZV_fold_locale[256];
/* the study tables of the one studied value */
extern SV *ZV_lastscream;
extern I32 *ZV_screamfirst;
extern I32 *ZV_screamnext;
extern I32 ZV_maxscream;

/* ---- process services and start-up options ---- */
void Zorv_my_clearenv(void);
U32 Zorv_parse_unicode_opts(const char **popt);

/* ---- messages ---- */
/* The text stays valid only until the next message is built (the next statement
 * boundary, or during global destruction the next message). */
char *Zorv_form(const char *pat, ...) ZORV_PRINTF(1, 2);
char *Zorv_vform(const char *pat, va_list *args);
SV *Zorv_mess(const char *pat, ...) ZORV_PRINTF(1, 2);
SV *Zorv_vmess(const char *pat, va_list *args);
void Zorv_write_to_stderr(SV *msv);
void Zorv_report_evil_fh(const GV *gv, const IO *io, I32 op);
ZORV_NORETURN void Zorv_croak(const char *pat, ...) ZORV_PRINTF(1, 2);
ZORV_NORETURN void Zorv_vcroak(const char *pat, va_list *args);
ZORV_NORETURN void Zorv_die(const char *pat, ...) ZORV_PRINTF(1, 2);
void Zorv_warn(const char *pat, ...) ZORV_PRINTF(1, 2);
void Zorv_vwarn(const char *pat, va_list *args);

/* ---- taint checks, seeds and the share hook ---- */
/* The default format of a refused operation. */
extern const char ZV_no_security[];
void Zorv_taint_proper(const char *f, const char *s);
void Zorv_taint_env(void);
U32 Zorv_seed(void);
void Zorv_sv_nosharing(SV *sv);
/* Called for a variable declared :shared; a no-op without threads. */
extern void (*ZV_sharehook)(SV *sv);

/* ---- small services ---- */
struct tm;
void Zorv_init_tm(struct tm *ptm);
/* Normalises the fields in place; no time zone is involved. */
void Zorv_mini_mktime(struct tm *ptm);
/* A new heap string (the caller frees it), or null when the output would not fit. */
char *Zorv_my_strftime(const char *fmt, int sec, int min, int hour, int mday, int mon, int year,
                       int wday, int yday, int isdst);
int Zorv_my_snprintf(char *buffer, size_t len, const char *format, ...) ZORV_PRINTF(3, 4);
int Zorv_my_vsnprintf(char *buffer, size_t len, const char *format, va_list ap);
bool Zorv_getcwd_sv(SV *sv);
const char **Zorv_get_op_names(void);
const char **Zorv_get_op_descs(void);
const U32 *Zorv_get_opargs(void);
Zorv_ppaddr_t *Zorv_get_ppaddr(void);
const char *Zorv_get_no_modify(void);
const MGVTBL *Zorv_get_vtbl(int vtbl_id);
void *Zorv_get_context(void);
void Zorv_set_context(void *t);
void Zorv_deb(const char *pat, ...) ZORV_PRINTF(1, 2);
void Zorv_vdeb(const char *pat, va_list *args);
void Zorv_deb_stack_all(void);
I32 Zorv_debstackptrs(void);
I32 Zorv_debstack(void);

/* ---- call-in ---- */
SV *Zorv_get_sv(const char *name, I32 flags);
AV *Zorv_get_av(const char *name, I32 flags);
HV *Zorv_get_hv(const char *name, I32 flags);
CV *Zorv_get_cvn_flags(const char *name, STRLEN len, I32 flags);
CV *Zorv_get_cv(const char *name, I32 flags);
I32 Zorv_call_sv(SV *sv, I32 flags);
I32 Zorv_call_pv(const char *sub_name, I32 flags);
I32 Zorv_call_method(const char *methname, I32 flags);
I32 Zorv_call_argv(const char *sub_name, I32 flags, char **argv);
I32 Zorv_eval_sv(SV *sv, I32 flags);
SV *Zorv_eval_pv(const char *p, I32 croak_on_error);
void Zorv_require_pv(const char *pv);

/* ---- native subs ---- */
ZORV_NORETURN void Zorv_croak_xs_usage(const CV *cv, const char *params);

/* ---- services the call-in interface and sub calls use ---- */
void Zorv_get_db_sub(SV **svp, CV *cv);
void Zorv_call_list(I32 oldscope, AV *paramList);

/* ---- exception delivery (control flow) ---- */
ZORV_NORETURN void Zorv_die_where(SV *msv);
void Zorv_qerror(SV *err);

/* ---- version objects ---- */
SV *Zorv_new_version(SV *ver);
SV *Zorv_upg_version(SV *ver, bool qv);
SV *Zorv_vnumify(SV *vs);
SV *Zorv_vnormal(SV *vs);
const char *Zorv_prescan_version(const char *s, bool strict, const char **errstr, bool *sqv,
                                 int *ssaw_decimal, int *swidth, bool *salpha);
const char *Zorv_scan_version(const char *s, SV *rv, bool qv);
SV *Zorv_vstringify(SV *vs);
bool Zorv_vverify(SV *vs);
int Zorv_vcmp(SV *lhv, SV *rhv);
void Zorv_boot_core_UNIVERSAL(void);
bool Zorv_sv_does(SV *sv, const char *name);

/* ---- the dynamic loader ---- */
void boot_ZuviZidoda(CV *cv);
void dl_private_init(void);
/* The boot sequence every extension module shares. A boot function starts with
   Zorv_xs_boot_begin (pops the mark and checks the compiled-in version against the
   script half's; dies on a mismatch), registers its native subs, and ends with
   Zorv_xs_boot_epilog on the index it got (runs pending UNITCHECK blocks, returns
   true). */
I32 Zorv_xs_boot_begin(const char *xs_version);
void Zorv_xs_version_bootcheck(I32 ax, I32 items, const char *xs_version);
void Zorv_xs_boot_epilog(I32 ax);

/* ---- exit ---- */
ZORV_NORETURN void Zorv_my_exit(U32 status);
ZORV_NORETURN void Zorv_my_failure_exit(void);
ZORV_NORETURN void Zorv_my_exit_jump(void);
void Zorv_call_atexit(void (*fn)(void *), void *ptr);
ZORV_NORETURN void Zorv_top_env_lost(int code);

/* ---- deferred signals ---- */
void Zorv_despatch_signals(void);

/* ---- stacks ---- */
ZORVSI *Zorv_new_stackinfo(I32 stitems, I32 cxitems);
SV **Zorv_stack_grow(SV **sp, SV **p, I32 n);
I32 Zorv_cxinc(void);
void Zorv_push_scope(void);
void Zorv_pop_scope(void);
void Zorv_markstack_grow(void);
void Zorv_free_tmps(void);
void Zorv_cx_dump(context_frame *cx);
void Zorv_init_stacks(void);
void Zorv_nuke_stacks(void);

/* ---- the run loop ---- */
extern int (*ZV_runops)(void);
extern int (*ZV_runops_std)(void);
int Zorv_runops_standard(void);
void Zorv_despatch_signals(void);


ZORV_END_DECLS

/* ---- catch frames ---- */
#define dJMPENV JMPENV cur_env

#define JMPENV_PUSH(v)                                  \
    do {                                                \
        cur_env.je_prev = ZV_top_env;                   \
        cur_env.je_ret = sigsetjmp(cur_env.je_buf, 0);  \
        ZV_top_env = &cur_env;                          \
        cur_env.je_mustcatch = false;                   \
        (v) = cur_env.je_ret;                           \
    } while (0)

#define JMPENV_POP (ZV_top_env = cur_env.je_prev)

/* A jump to a frame above the outermost value release in progress ends that release
   (the machine stack grows down); what it queued waits for the next one. */
static inline void zorv_leave_sv_free(void) {
    if (ZV_sv_free_frame && ZV_sv_free_frame < (uintptr_t)ZV_top_env) {
        ZV_sv_free_frame = 0;
        ZV_sv_free_jump = 0;
    }
}

#define JMPENV_JUMP(v)                                  \
    do {                                                \
        if (ZV_top_env->je_prev) {                      \
            zorv_leave_sv_free();                       \
            siglongjmp(ZV_top_env->je_buf, (v));        \
        }                                               \
        Zorv_top_env_lost(v);                           \
    } while (0)

/* ---- stack protocols ---- */
static inline SV **extend_arg_stack(SV **sp, I32 n) {
    if (ZV_stack_max - sp < n)
        sp = Zorv_stack_grow(sp, sp, n);
    return sp;
}

static inline void push_mark(SV **sp) {
    if (++ZV_markstack_ptr == ZV_markstack_max)
        Zorv_markstack_grow();
    *ZV_markstack_ptr = (I32)(sp - ZV_stack_base);
}

static inline I32 pop_mark(void) { return *ZV_markstack_ptr--; }

static inline I32 next_frame_index(void) {
    if (ZV_curstackinfo->si_cxix < ZV_curstackinfo->si_cxmax)
        return ++ZV_curstackinfo->si_cxix;
    return ZV_curstackinfo->si_cxix = Zorv_cxinc();
}

static inline void save_tmps(void) {
    Zorv_save_int(&ZV_tmps_floor);
    ZV_tmps_floor = ZV_tmps_ix;
}

static inline void free_tmps_if_any(void) {
    if (ZV_tmps_ix > ZV_tmps_floor)
        Zorv_free_tmps();
}

static inline void switch_arg_stack(AV *from, AV *to) {
    AvFILLp(from) = ZV_stack_sp - ZV_stack_base;
    ZV_stack_base = AvARRAY(to);
    ZV_stack_max = ZV_stack_base + AvMAX(to);
    ZV_stack_sp = ZV_stack_base + AvFILLp(to);
    ZV_curstack = to;
}

ZORV_BEGIN_DECLS
void Zorv_push_stack_level(I32 kind);
void Zorv_pop_stack_level(void);
ZORV_END_DECLS
#define push_stack_level(k) Zorv_push_stack_level(k)
#define pop_stack_level() Zorv_pop_stack_level()

#define Safefree(p) Zorv_safesysfree((void *)(p))
#define ZorvNew(n, T) ((T *)Zorv_safesysmalloc(ZorvMulSize_((size_t)(n), sizeof(T))))
#define ZorvNewz(n, T) ((T *)Zorv_safesyscalloc((size_t)(n) ? (size_t)(n) : 1, sizeof(T)))
#define ZorvRenew(p, n, T) \
    ((p) = (T *)Zorv_safesysrealloc((void *)(p), ZorvMulSize_((size_t)(n), sizeof(T))))

/* Size of n elements of size s; dies "panic: memory wrap" on overflow. */
static inline size_t ZorvMulSize_(size_t n, size_t s) {
    if (s && n > (size_t)-1 / s)
        Zorv_croak("%s", ZV_memory_wrap);
    return n * s;
}

#endif
