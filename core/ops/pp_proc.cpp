// Running other programs and minding children: the exec routines that system,
// exec and piped opens share, and the process ops.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ops/pp_internal.h"
#include "zorv/process.h"

extern "C" {

// The working storage of one exec attempt. Zorv_do_exec3 fills the vector with pointers into
// ZV_Cmd, while Zorv_do_aexec5 fills it with strings borrowed from the argument values, so only
// the two blocks are freed, not the entries.
char **ZV_Argv = nullptr;
char *ZV_Cmd = nullptr;
const char ZV_sh_path[] = "/bin/sh";

} // extern "C"

namespace {

constexpr U32 WARN_EXEC = 7;
// A system that keeps saying EAGAIN is out of processes: give up after this
// many retries rather than waiting forever.
constexpr int S_FORK_RETRIES = 4;

// A fixed ASCII set, whatever the locale; a vertical tab is not in it.
bool S_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool S_is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// errno is read before anything else because the warning and the write may change it, and it is
// put back for the caller at the end.
void S_exec_failed(const char *cmd, int fd, int do_report) {
    const int e = errno;
    if (Zorv_ckwarn(WARN_EXEC))
        Zorv_warner(WARN_EXEC, "Can't exec \"%s\": %s", cmd, strerror(e));
    // The raw int32_t has the size that the read loop of Zorv_pp_system expects at the other end
    // of the pipe.
    if (do_report) {
        const int32_t code = e;
        ssize_t n;
        do
            n = write(fd, &code, sizeof code);
        while (n < 0 && errno == EINTR);
        close(fd);
    }
    errno = e;
}

// What system ignores while it waits, and the actions to put back.
struct ignored_keys {
    Sigsave_t ihand;
    Sigsave_t qhand;
};

// p carries the block's offset on the save stack, not its address; save_alloc_ptr makes the
// pointer only when it is needed.
void S_restore_keys(void *p) {
    auto *keys = (ignored_keys *)save_alloc_ptr((I32)(intptr_t)p);
    Zorv_rsignal_restore(SIGINT, &keys->ihand);
    Zorv_rsignal_restore(SIGQUIT, &keys->qhand);
}

void S_close_status_pipe(void *p) {
    close((int)(intptr_t)p);
}

// The new program starts with the SIGFPE disposition the interpreter itself
// was started with.
int S_execvp(const char *file, char *const *argv) {
    // execvp returns only on failure, so what follows it is the failure path. errno is carried
    // across the restore because callers test it for ENOEXEC and report it.
    Sigsave_t save;
    Zorv_rsignal_save(SIGFPE, ZV_sigfpe_saved, &save);
    const int r = execvp(file, argv);
    const int e = errno;
    Zorv_rsignal_restore(SIGFPE, &save);
    errno = e;
    return r;
}

int S_exec_shell(const char *cmd) {
    Sigsave_t save;
    Zorv_rsignal_save(SIGFPE, ZV_sigfpe_saved, &save);
    const int r = execl(ZV_sh_path, "sh", "-c", cmd, (char *)nullptr);
    const int e = errno;
    Zorv_rsignal_restore(SIGFPE, &save);
    errno = e;
    return r;
}

// Does the command go to the shell before any scan: ". file", "exec ...", or a
// leading variable assignment?
bool S_shell_at_once(const char *s) {
    if (s[0] == '.' && S_is_space(s[1]))
        return true;
    if (!strncmp(s, "exec", 4) && S_is_space(s[4]))
        return true;
    const char *t = s;
    while (S_is_word(*t))
        t++;
    // "FOO=1 make" stops at the '=' after three word characters and goes to the shell; "=x" has no
    // name before the sign and does not.
    return t > s && *t == '=';
}

// The exec with the taint check and the flush that system and exec share; the
// arguments are after mark, led by the program value when the op has one.
bool S_run_command(SV **mark, SV **sp, int fd, int do_report) {
    // The program value sits in the first slot after mark; stepping mark over it leaves the plain
    // argument list.
    if (ZV_op->op_flags & OPf_STACKED) {
        SV *really = *++mark;
        return Zorv_do_aexec5(really, mark, sp, fd, do_report);
    }
    // Only a single argument is parsed as a command line. A list is passed on word for word, with
    // no shell involved.
    if (sp - mark != 1)
        return Zorv_do_aexec5(nullptr, mark, sp, fd, do_report);
    STRLEN len;
    // The string is made from a temporary copy, so the conversion cannot change the operand
    // itself.
    SV *copy = Zorv_sv_2mortal(Zorv_newSVsv(*sp));
    return Zorv_do_exec3(S_pv(copy, &len), fd, do_report);
}

void S_check_taint(SV **mark, SV **sp, const char *what) {
    if (!ZV_tainting)
        return;
    Zorv_taint_env();
    // The strings are thrown away: the conversion is run for its effect on ZV_tainted, and the
    // loop stops once that is set.
    for (SV **p = mark + 1; p <= sp && !ZV_tainted; p++) {
        STRLEN len;
        (void)S_pv(*p, &len);
    }
    Zorv_taint_proper(nullptr, what);
}

// sp is the last entry to keep. Callers pass mark, or sp after popping, so the result takes the
// place of the operands.
OP *S_push_iv(SV **sp, IV v) {
    SV *targ = S_targ(ZV_op);
    Zorv_sv_setiv(targ, v);
    set_magic(targ);
    sp = extend_arg_stack(sp, 1);
    *++sp = targ;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

I32 S_wait_for(I32 pid, int flags) {
    int status = 0;
    I32 r;
    // With this flag set an interrupted wait goes back to the caller; otherwise pending handlers
    // are run and the wait starts again.
    if (ZV_signals & ZORV_SIGNALS_UNSAFE_FLAG) {
        r = Zorv_wait4pid(pid, &status, flags);
    } else {
        while ((r = Zorv_wait4pid(pid, &status, flags)) == -1 && errno == EINTR) {
            if (ZV_sig_pending)
                Zorv_despatch_signals();
        }
    }
    // A result of 0, as a non-blocking wait gives when no child has ended, counts as no status,
    // just like -1.
    Zorv_set_child_status(r > 0 ? status : -1);
    return r;
}

// Puts back the standard error that a " 2>&1" replaced, once the exec failed.
void S_restore_stderr(int &saved) {
    if (saved < 0)
        return;
    const int e = errno;
    dup2(saved, 2);
    close(saved);
    saved = -1;
    errno = e;
}

int S_maxarg() {
    return ZV_op->op_private & 0x0f;
}

} // namespace

extern "C" {

// Nulling both pointers lets this be called again after an exec routine has already freed them.
void Zorv_do_execfree(void) {
    Safefree(ZV_Argv);
    ZV_Argv = nullptr;
    Safefree(ZV_Cmd);
    ZV_Cmd = nullptr;
}

bool Zorv_do_aexec5(SV *really, SV **mark, SV **sp, int fd, int do_report) {
    if (sp <= mark)
        return false;
    // One slot for each argument and one for the null that execvp needs at the end: three
    // arguments take four slots.
    ZV_Argv = ZorvNew((size_t)(sp - mark) + 1, char *);
    char **a = ZV_Argv;
    while (++mark <= sp) {
        STRLEN len;
        *a++ = *mark ? (char *)S_pv(*mark, &len) : (char *)"";
    }
    *a = nullptr;
    const char *file = ZV_Argv[0];
    // A separate program value chooses the file to run, while argv[0] stays the first argument; an
    // empty one is ignored.
    if (really) {
        STRLEN len;
        const char *r = S_pv(really, &len);
        if (*r)
            file = r;
    }
    // The search along PATH makes the environment matter.
    if (ZV_tainting && *file != '/')
        Zorv_taint_env();
    S_execvp(file, ZV_Argv);
    S_exec_failed(file, fd, do_report);
    Zorv_do_execfree();
    return false;
}

bool Zorv_do_exec3(const char *incmd, int fd, int do_report) {
    const size_t cmdlen = strlen(incmd);
    // The scan cuts the text in place, so it works on a copy; buf keeps the start for the free,
    // since cmd moves past leading blanks.
    char *buf = Zorv_savepvn(incmd, (I32)cmdlen);
    char *cmd = buf;
    while (S_is_space(*cmd))
        cmd++;
    // A final " 2>&1" is done here rather than by a shell; the interpreter's
    // own standard error comes back should the exec fail.
    int saved_err = -1;
    bool shell = S_shell_at_once(cmd);
    if (!shell) {
        static const char metachars[] = "$&*(){}[]'\";\\|?<>~`\n";
        for (char *s = cmd; *s; s++) {
            if (*s == ' ' || S_is_word(*s) || !strchr(metachars, *s))
                continue;
            // Only a newline at the very end is dropped; one inside the command needs the shell.
            if (*s == '\n' && !s[1]) {
                *s = '\0';
                break;
            }
            // In "make 2>&1" s is at index 6, the '2' at 5 and a blank at 4; the command is cut
            // back to "make". The test on s - cmd keeps s[-2] inside the text.
            if (*s == '>' && s - cmd >= 2 && s[-1] == '2' && S_is_space(s[-2]) && s[1] == '&' &&
                s[2] == '1') {
                const char *t = s + 3;
                while (*t && S_is_space(*t))
                    t++;
                if (!*t) {
                    // The copy gets a descriptor of 3 or more, and close-on-exec keeps the new
                    // program from inheriting it.
                    saved_err = fcntl(2, F_DUPFD_CLOEXEC, 3);
                    if (dup2(1, 2) != -1) {
                        char *cut = s - 2;
                        while (cut > cmd && S_is_space(cut[-1]))
                            cut--;
                        *cut = '\0';
                        break;
                    }
                    if (saved_err >= 0)
                        close(saved_err);
                    saved_err = -1;
                }
            }
            shell = true;
            break;
        }
    }
    if (!shell) {
        const size_t len = strlen(cmd);
        // Words are densest when single characters alternate with blanks: "a b c" has length 5 and
        // gets 5 / 2 + 2 = 4 slots, for three words and the null.
        ZV_Argv = ZorvNew(len / 2 + 2, char *);
        ZV_Cmd = Zorv_savepvn(cmd, (I32)len);
        char **a = ZV_Argv;
        for (char *s = ZV_Cmd; *s;) {
            while (*s && S_is_space(*s))
                s++;
            if (!*s)
                break;
            *a++ = s;
            while (*s && !S_is_space(*s))
                s++;
            if (*s)
                *s++ = '\0';
        }
        *a = nullptr;
        // A blank command has no first word: nothing is run or reported, and the result is false.
        if (ZV_Argv[0]) {
            S_execvp(ZV_Argv[0], ZV_Argv);
            // The kernel knows no format for the file, as with a script lacking a "#!" line, so
            // the shell gets it. cmd is still whole because the splitting was done on ZV_Cmd, and
            // standard error stays redirected for the shell.
            if (errno == ENOEXEC) {
                shell = true;
            } else {
                // Standard error comes back first, so that the warning goes to the interpreter's
                // own.
                S_restore_stderr(saved_err);
                S_exec_failed(ZV_Argv[0], fd, do_report);
            }
        }
        Zorv_do_execfree();
    }
    if (shell) {
        S_exec_shell(cmd);
        S_restore_stderr(saved_err);
        S_exec_failed(ZV_sh_path, fd, do_report);
    }
    S_restore_stderr(saved_err);
    Safefree(buf);
    return false;
}

OP *Zorv_pp_exec(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    S_check_taint(mark, sp, "exec");
    // A successful exec replaces the process, and output still in its buffers would be lost.
    Zorv_ZorvIO_flush(nullptr);
    const bool value = S_run_command(mark, sp, 0, 0);
    return S_push_iv(mark, value);
}

OP *Zorv_pp_system(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    S_check_taint(mark, sp, "system");
    Zorv_ZorvIO_flush(nullptr);

    int pp[2];
    // Close-on-exec makes a successful exec close the child's write end, so the parent reads end
    // of file; a failed one sends its errno first.
    const bool have_pipe = pipe2(pp, O_CLOEXEC) >= 0;
    pid_t pid;
    int tries = 0;
    // At most five forks are tried, with four sleeps of up to five seconds between them.
    while ((pid = Zorv_my_fork()) < 0 && errno == EAGAIN && tries++ < S_FORK_RETRIES)
        sleep(5);
    if (pid < 0) {
        const int e = errno;
        if (have_pipe) {
            close(pp[0]);
            close(pp[1]);
        }
        errno = e;
        return S_push_iv(mark, -1);
    }
    if (pid == 0) {
        if (have_pipe)
            close(pp[0]);
        S_run_command(mark, sp, have_pipe ? pp[1] : -1, have_pipe);
        // _exit skips the exit handlers and stdio flushing that the child inherited from the
        // parent.
        _exit(-1);
    }

    // A signal handler run by the wait may die: the read end and the two
    // dispositions are given back by the save stack whichever way we leave.
    Zorv_push_scope();
    if (have_pipe) {
        // While the parent held a write end of its own, the read below would never see end of
        // file.
        close(pp[1]);
        Zorv_save_destructor_x(S_close_status_pipe, (void *)(intptr_t)pp[0]);
    }
    // The inner scope covers just the wait, so the signal actions are back before the pipe is
    // read; the outer one closes the pipe after that.
    Zorv_push_scope();
    const I32 off = Zorv_save_alloc((I32)sizeof(ignored_keys), 0);
    {
        auto *keys = (ignored_keys *)save_alloc_ptr(off);
        Zorv_rsignal_save(SIGINT, ZORV_SIG_IGN, &keys->ihand);
        Zorv_rsignal_save(SIGQUIT, ZORV_SIG_IGN, &keys->qhand);
    }
    // Registered only after both actions are saved, so the restore finds a filled block.
    Zorv_save_destructor_x(S_restore_keys, (void *)(intptr_t)off);
    int status = 0;
    I32 result;
    do
        result = Zorv_wait4pid(pid, &status, 0);
    while (result == -1 && errno == EINTR);
    Zorv_pop_scope();
    Zorv_set_child_status(result == -1 ? -1 : status);
    Zorv_do_execfree();

    if (have_pipe) {
        int32_t code = 0;
        size_t got = 0;
        while (got < sizeof code) {
            const ssize_t n = read(pp[0], (char *)&code + got, sizeof code - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        // No bytes mean the exec worked, four are the errno of one that failed, and anything
        // between is a broken message.
        if (got == sizeof code) {
            errno = code;
            Zorv_set_child_status(-1);
        } else if (got) {
            Zorv_croak("panic: kid popen errno read");
        }
    }
    // Leaving the scope closes the pipe, which could change errno.
    const int e = errno;
    Zorv_pop_scope();
    errno = e;
    return S_push_iv(mark, ZV_statusvalue);
}

OP *Zorv_pp_fork(void) {
    SV **sp = ZV_stack_sp;
    // Output left in the buffers would be copied into the child and could be written twice.
    Zorv_ZorvIO_flush(nullptr);
    const pid_t pid = Zorv_my_fork();
    if (pid < 0) {
        sp = extend_arg_stack(sp, 1);
        *++sp = &ZV_sv_undef;
        ZV_stack_sp = sp;
        return ZV_op->op_next;
    }
    if (pid == 0) {
        // The child's "$" variable must show its own process id; the read-only flag is lifted just
        // for that store.
        GV *gv = Zorv_gv_fetchpv("$", GV_ADD | GV_NOTQUAL, SVt_PV);
        SV *sv = GvSVn(gv);
        SvFLAGS(sv) &= ~SVf_READONLY;
        Zorv_sv_setiv(sv, (IV)getpid());
        SvFLAGS(sv) |= SVf_READONLY;
    }
    return S_push_iv(sp, pid);
}

OP *Zorv_pp_wait(void) {
    // A pid of -1 waits for whichever child ends first.
    return S_push_iv(ZV_stack_sp, S_wait_for(-1, 0));
}

OP *Zorv_pp_waitpid(void) {
    SV **sp = ZV_stack_sp;
    // Operands come off in reverse: the flags were pushed last.
    const int flags = (int)S_iv(*sp--);
    const I32 pid = (I32)S_iv(*sp--);
    return S_push_iv(sp, S_wait_for(pid, flags));
}

OP *Zorv_pp_getppid(void) {
    return S_push_iv(ZV_stack_sp, getppid());
}

OP *Zorv_pp_getpgrp(void) {
    SV **sp = ZV_stack_sp;
    // Without an argument 0 stands for the calling process.
    pid_t pid = 0;
    if (S_maxarg())
        pid = (pid_t)S_iv(*sp--);
    return S_push_iv(sp, getpgid(pid));
}

// One argument names the process to make the leader of a group of its own.
OP *Zorv_pp_setpgrp(void) {
    SV **sp = ZV_stack_sp;
    // With no arguments both stay 0, and setpgid(0, 0) makes the caller the leader of its own
    // group.
    pid_t pid = 0, group = 0;
    const int n = S_maxarg();
    if (n >= 2)
        group = (pid_t)S_iv(*sp--);
    if (n >= 1)
        pid = (pid_t)S_iv(*sp--);
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, "setpgrp");
    return S_push_iv(sp, setpgid(pid, group) >= 0);
}

OP *Zorv_pp_getpriority(void) {
    SV **sp = ZV_stack_sp;
    // The stack holds which, then who, so who is popped first.
    const int who = (int)S_iv(*sp--);
    const int which = (int)S_iv(*sp--);
    return S_push_iv(sp, getpriority((__priority_which_t)which, (id_t)who));
}

OP *Zorv_pp_setpriority(void) {
    SV **sp = ZV_stack_sp;
    const int prio = (int)S_iv(*sp--);
    const int who = (int)S_iv(*sp--);
    const int which = (int)S_iv(*sp--);
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, "setpriority");
    // Pushes 1 or 0 for success, not the raw return value of the call.
    return S_push_iv(sp, setpriority((__priority_which_t)which, (id_t)who, prio) >= 0);
}

} // extern "C"
