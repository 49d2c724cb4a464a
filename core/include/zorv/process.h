/* Process services: children on pipes, waiting, exec (the environment setter is in switches.h). */
#ifndef ZORV_PROCESS_H
#define ZORV_PROCESS_H

#include <csignal>

#include "zorv/types.h"
#include "zorv/zorvio.h"

extern "C" {

char *Zorv_getenv_len(const char *name, STRLEN *len);
ZorvIO *Zorv_my_popen(const char *cmd, const char *mode);
ZorvIO *Zorv_my_popen_list(const char *mode, int n, SV **args);
I32 Zorv_my_pclose(ZorvIO *ptr);
/* Zorv_my_pclose, but the child's status even when closing the stream failed,
 * which *close_failed tells (errno is then the close's). */
I32 Zorv_my_pclose_status(ZorvIO *ptr, bool *close_failed);
I32 Zorv_wait4pid(I32 pid, int *statusp, int flags);
pid_t Zorv_my_fork(void);
void Zorv_atfork_lock(void);
void Zorv_atfork_unlock(void);
int Zorv_my_socketpair(int family, int type, int protocol, int fd[2]);

/* $? and the native status from a wait status (-1 stays -1). */
void Zorv_set_child_status(int native_status);

/* The pid of the last piped open's child; 0 in the child of a forking open. */
extern I32 ZV_forkprocess;

/* The exec routines return only when the exec failed (false). */
bool Zorv_do_exec3(const char *cmd, int fd, int do_report);
bool Zorv_do_aexec5(SV *really, SV **mark, SV **sp, int fd, int do_report);
void Zorv_do_execfree(void);
/* The argument vector being prepared for an exec and the command copy its words
 * point into; null outside an exec attempt. */
extern char **ZV_Argv;
extern char *ZV_Cmd;
extern const char ZV_sh_path[];

/* System V IPC: the arguments after mark up to sp are those of the op; -1 (with
 * errno) on failure. */
I32 Zorv_do_ipcget(I32 optype, SV **mark, SV **sp);
I32 Zorv_do_ipcctl(I32 optype, SV **mark, SV **sp);
I32 Zorv_do_msgsnd(SV **mark, SV **sp);
I32 Zorv_do_msgrcv(SV **mark, SV **sp);
I32 Zorv_do_semop(SV **mark, SV **sp);
I32 Zorv_do_shmio(I32 optype, SV **mark, SV **sp);

} // extern "C"

#endif
