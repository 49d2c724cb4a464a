// Process services: the environment, children on pipes, waiting and the
// child-status rule that close, wait and system share.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zorv/zorv.h"

extern char **environ;

I32 ZV_forkprocess = 0;

namespace {

constexpr U32 WARN_PIPE = 10;
// A fork that keeps failing with EAGAIN gives up after this many tries.
constexpr int FORK_TRIES = 5;

// Forks, waiting out a lack of process slots a bounded number of times.
pid_t S_fork_retry() {
    pid_t pid;
    for (int tries = 1;; tries++) {
        pid = Zorv_my_fork();
        if (pid >= 0 || errno != EAGAIN || tries >= FORK_TRIES)
            return pid;
        Zorv_ck_warner(WARN_PIPE, "Can't fork, trying again in 5 seconds");
        sleep(5);
    }
}

// What a piped close ignores while it waits, and the actions to put back.
struct S_ignored_keys {
    Sigsave_t hstat;
    Sigsave_t istat;
    Sigsave_t qstat;
};

void S_restore_keys(void *p) {
    auto *keys = (S_ignored_keys *)save_alloc_ptr((I32)(intptr_t)p);
    Zorv_rsignal_restore(SIGHUP, &keys->hstat);
    Zorv_rsignal_restore(SIGINT, &keys->istat);
    Zorv_rsignal_restore(SIGQUIT, &keys->qstat);
}

// The child of a forking open is a process of its own: $$ says so.
void S_set_pid_var() {
    GV *gv = Zorv_gv_fetchpvn_flags("$", 1, GV_ADD, SVt_PV);
    SV *sv = GvSVn(gv);
    SvFLAGS(sv) &= ~SVf_READONLY;
    Zorv_sv_setiv(sv, (IV)getpid());
    SvFLAGS(sv) |= SVf_READONLY;
}

// The pid slot of a descriptor, an integer value of its own.
void S_fdpid_set(int fd, IV pid) {
    SV **svp = Zorv_av_fetch(ZV_fdpid, fd, 0);
    if (!svp || !*svp || *svp == &ZV_sv_undef)
        svp = Zorv_av_store(ZV_fdpid, fd, Zorv_newSV(0));
    Zorv_sv_setiv(*svp, pid);
}

void S_fdpid_clear(int fd) {
    SV **svp = Zorv_av_fetch(ZV_fdpid, fd, 0);
    if (svp && *svp && *svp != &ZV_sv_undef) {
        SvREFCNT_dec(*svp);
        *svp = &ZV_sv_undef;
    }
}

IV S_fdpid_get(int fd) {
    SV **svp = Zorv_av_fetch(ZV_fdpid, fd, 0);
    if (!svp || !*svp || *svp == &ZV_sv_undef || SvTYPE(*svp) != SVt_IV || !SvIOK(*svp))
        return -1;
    return SvIVX(*svp);
}

// The common body of the pipe openers: cmd null runs the argument list.
ZorvIO *S_popen(const char *cmd, const char *mode, int n, SV **args) {
    const bool doexec = !cmd || strcmp(cmd, "-") != 0;
    Zorv_ZorvIO_flush(nullptr);
    if (doexec && ZV_tainting) {
        Zorv_taint_env();
        Zorv_taint_proper("Insecure %s%s", "EXEC");
    }
    int p[2];
    if (pipe(p) < 0)
        return nullptr;
    int pp[2] = {-1, -1};
    const bool did_pipes = doexec && pipe(pp) >= 0;
    // The parent keeps p[me]; the child's end goes onto descriptor `it`.
    const int me = *mode == 'w';
    const int it = !me;
    const pid_t pid = S_fork_retry();
    if (pid < 0) {
        const int e = errno;
        close(p[0]);
        close(p[1]);
        if (did_pipes) {
            close(pp[0]);
            close(pp[1]);
        }
        errno = e;
        if (!doexec)
            Zorv_croak("Can't fork: %s", strerror(e));
        return nullptr;
    }
    if (pid == 0) {
        if (did_pipes) {
            close(pp[0]);
            fcntl(pp[1], F_SETFD, FD_CLOEXEC);
        }
        if (p[it] != it) {
            dup2(p[it], it);
            close(p[it]);
            if (p[me] != it)
                close(p[me]);
        } else {
            close(p[me]);
        }
        if (doexec) {
            if (cmd)
                Zorv_do_exec3(cmd, pp[1], did_pipes);
            else
                Zorv_do_aexec5(nullptr, args - 1, args + n - 1, pp[1], did_pipes);
            _exit(1);
        }
        S_set_pid_var();
        ZV_forkprocess = 0;
        return nullptr;
    }
    Zorv_do_execfree();
    if (did_pipes)
        close(pp[1]);
    if (p[it] < p[me]) {
        dup2(p[me], p[it]);
        close(p[me]);
        p[me] = p[it];
    } else {
        close(p[it]);
    }
    S_fdpid_set(p[me], (IV)pid);
    ZV_forkprocess = (I32)pid;
    if (did_pipes) {
        int errkid = 0;
        size_t got = 0;
        while (got < sizeof(int)) {
            const ssize_t r = read(pp[0], (char *)&errkid + got, sizeof(int) - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += (size_t)r;
        }
        close(pp[0]);
        if (got) {
            // The exec failed: the child has told us why and is gone.
            close(p[me]);
            S_fdpid_clear(p[me]);
            if (got != sizeof(int))
                Zorv_croak("panic: kid popen errno read");
            int status;
            while (Zorv_wait4pid((I32)pid, &status, 0) < 0 && errno == EINTR) {
            }
            errno = errkid;
            return nullptr;
        }
    }
    return ZorvIO_fdopen(p[me], mode);
}

} // namespace

extern "C" {

I32 Zorv_my_fflush_all(void) {
    return Zorv_ZorvIO_flush(nullptr);
}

// The library keeps its own copies: a block handed to putenv could never be
// freed once the variable changes again.
void Zorv_my_setenv(const char *nam, const char *val) {
    if (val)
        setenv(nam, val, 1);
    else
        unsetenv(nam);
}

void Zorv_my_clearenv(void) {
    size_t cap = 80;
    char *buf = (char *)Zorv_safesysmalloc(cap);
    while (environ && environ[0]) {
        const char *entry = environ[0];
        const char *eq = strchr(entry, '=');
        const size_t len = eq ? (size_t)(eq - entry) : strlen(entry);
        if (len + 1 > cap) {
            Zorv_safesysfree(buf);
            cap = len + 1;
            buf = (char *)Zorv_safesysmalloc(cap);
        }
        memcpy(buf, entry, len);
        buf[len] = '\0';
        unsetenv(buf);
        if (environ && environ[0] == entry) {
            // An entry unsetenv cannot name (no "=", or an empty name).
            clearenv();
            break;
        }
    }
    Zorv_safesysfree(buf);
}

char *Zorv_getenv_len(const char *name, STRLEN *len) {
    char *val = getenv(name);
    if (val)
        *len = strlen(val);
    return val;
}

ZorvIO *Zorv_my_popen(const char *cmd, const char *mode) {
    return S_popen(cmd, mode, 0, nullptr);
}

ZorvIO *Zorv_my_popen_list(const char *mode, int n, SV **args) {
    return S_popen(nullptr, mode, n, args);
}

I32 Zorv_my_pclose(ZorvIO *ptr) {
    bool close_failed;
    const I32 status = Zorv_my_pclose_status(ptr, &close_failed);
    return close_failed ? -1 : status;
}

I32 Zorv_my_pclose_status(ZorvIO *ptr, bool *close_failed_p) {
    const int fd = Zorv_ZorvIO_fileno(ptr);
    I32 pid = -1;
    if (fd >= 0) {
        pid = (I32)S_fdpid_get(fd);
        S_fdpid_clear(fd);
    }
    const bool close_failed = Zorv_ZorvIO_close(ptr) == -1;
    const int close_errno = errno;
    *close_failed_p = close_failed;
    // A signal handler run by the wait may die: the save stack gives the
    // three dispositions back whichever way we leave.
    Zorv_push_scope();
    const I32 off = Zorv_save_alloc((I32)sizeof(S_ignored_keys), 0);
    {
        auto *keys = (S_ignored_keys *)save_alloc_ptr(off);
        Zorv_rsignal_save(SIGHUP, ZORV_SIG_IGN, &keys->hstat);
        Zorv_rsignal_save(SIGINT, ZORV_SIG_IGN, &keys->istat);
        Zorv_rsignal_save(SIGQUIT, ZORV_SIG_IGN, &keys->qstat);
    }
    Zorv_save_destructor_x(S_restore_keys, (void *)(intptr_t)off);
    int status = 0;
    I32 got;
    do {
        got = Zorv_wait4pid(pid, &status, 0);
    } while (got == -1 && errno == EINTR);
    const int wait_errno = errno;
    Zorv_pop_scope();
    errno = wait_errno;
    if (close_failed) {
        errno = close_errno;
        return got < 0 ? got : status;
    }
    if (got < 0)
        return got;
    if (status == 0)
        return 0;
    errno = 0;
    return status;
}

I32 Zorv_wait4pid(I32 pid, int *statusp, int flags) {
    if (!pid)
        return -1;
    const I32 result = (I32)waitpid((pid_t)pid, statusp, flags);
    if (result < 0 && errno == EINTR) {
        if (ZV_sig_pending)
            Zorv_despatch_signals();
        errno = EINTR;
    }
    return result;
}

pid_t Zorv_my_fork(void) {
    return fork();
}

void Zorv_atfork_lock(void) {}

void Zorv_atfork_unlock(void) {}

int Zorv_my_socketpair(int family, int type, int protocol, int fd[2]) {
    return socketpair(family, type, protocol, fd);
}

void Zorv_set_child_status(int native_status) {
    ZV_statusvalue_posix = native_status;
    if (native_status == -1)
        ZV_statusvalue = -1;
    else if (WIFEXITED(native_status))
        ZV_statusvalue = WEXITSTATUS(native_status) << 8;
    else if (WIFSIGNALED(native_status))
        ZV_statusvalue = (WTERMSIG(native_status) & 0x7f) | (WCOREDUMP(native_status) ? 0x80 : 0);
    else
        ZV_statusvalue = 0;
}

} // extern "C"
