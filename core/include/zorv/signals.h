/* Signal names and numbers, the per-signal tables of %SIG, delivery and installation. */
#ifndef ZORV_SIGNALS_H
#define ZORV_SIGNALS_H

#include <signal.h>

#include "zorv/types.h"
/* ZORV_NSIG, ZORV_SIG_SIZE and the name and number lists of the build host. */
#include "zorv/signames.h"

/* ZV_signals bits */
#define ZORV_SIGNALS_UNSAFE_FLAG 0x1

/* Counted signals beyond this many without a dispatch are an error. */
#define ZORV_MAX_PENDING_SIGNALS 120

/* A native handler as the interpreter installs it. SIG_DFL, SIG_IGN and SIG_ERR
 * travel cast to this type. */
typedef void (*Sighandler_t)(int sig, siginfo_t *info, void *context);
/* The complete previous action, kept by Zorv_rsignal_save. */
typedef struct sigaction Sigsave_t;

#define ZORV_SIG_DFL ((Sighandler_t)(void (*)(void))SIG_DFL)
#define ZORV_SIG_IGN ((Sighandler_t)(void (*)(void))SIG_IGN)
#define ZORV_SIG_ERR ((Sighandler_t)(void (*)(void))SIG_ERR)

ZORV_BEGIN_DECLS

/* Names (without "SIG") indexed by number up to ZORV_NSIG - 1, then the aliases,
 * then a null pointer; the numbers in the same order. */
extern const char *const ZV_sig_name[ZORV_SIG_SIZE + 1];
extern const int ZV_sig_num[ZORV_SIG_SIZE];

/* ZORV_SIG_SIZE entries each, indexed by signal number; null until %SIG exists. */
extern SV **ZV_psig_ptr;
extern SV **ZV_psig_name;
extern volatile U32 *ZV_psig_pend;

extern U32 ZV_signals;
extern Sighandler_t ZV_csighandlerp;
extern Sighandler_t ZV_sighandlerp;
extern SV *ZV_sig_sv;

/* Allocates the per-signal tables zeroed, or zeroes them when they exist; run
 * when the glob of %SIG is created. */
void Zorv_init_psig_arrays(void);

void Zorv_csighandler(int sig, siginfo_t *info, void *context);
void Zorv_sighandler(int sig, siginfo_t *info, void *context);
I32 Zorv_whichsig(const char *sig);

Sighandler_t Zorv_rsignal(int sig, Sighandler_t handler);
Sighandler_t Zorv_rsignal_state(int sig);
int Zorv_rsignal_save(int sig, Sighandler_t handler, Sigsave_t *save);
int Zorv_rsignal_restore(int sig, Sigsave_t *save);

ZORV_END_DECLS

#endif
