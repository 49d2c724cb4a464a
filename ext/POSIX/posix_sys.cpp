// System calls on raw descriptors, files and limits, processes and
// identities, and the decoding of wait statuses. Descriptors are plain
// integers here: no interpreter handle is made, read or closed.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix_internal.h"

namespace {

// Wraps POSIX system calls as script-callable subs. A sub checks its argument count through
// xs_args, converts the values with the S_ helpers, makes the call and puts the outcome back on
// the interpreter's stack. Status-like results go through S_status, some go back as plain
// integers, and pipe and uname hand back lists. posix_boot_sys registers the subs by name, so it
// has to run before a script can call them. Besides the stack, the state shared with the
// interpreter is its taint switch and its cached user and group ids.
const char *const S_wait_names[] = {"WEXITSTATUS", "WIFEXITED", "WIFSIGNALED",
                                    "WIFSTOPPED",  "WSTOPSIG",  "WTERMSIG"};

} // namespace

extern "C" {

// The defaults apply only to arguments that were left out. The mode matters only when a file is
// created, and the process umask still narrows it: 0666 under a umask of 022 creates the file as
// 0644.
void XS_POSIX_open(CV *cv) {
    const Args a = xs_args(cv, 1, 3, "filename, flags = O_RDONLY, mode = 0666");
    const char *filename = S_pv(a.arg(0));
    const int flags = a.items > 1 ? S_int(a.arg(1)) : O_RDONLY;
    const mode_t mode = a.items > 2 ? (mode_t)S_mode(a.arg(2)) : 0666;
    // The taint check runs ahead of the open, and only for flags that can write to, create or
    // truncate a file. A plain O_RDONLY call has none of these bits and skips it.
    if (ZV_tainting && (flags & (O_WRONLY | O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_EXCL)))
        Zorv_taint_proper(nullptr, "open");
    xs_return1(a, S_status(open(filename, flags, mode)));
}

void XS_POSIX_close(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "fd");
    xs_return1(a, S_status(close(S_int(a.arg(0)))));
}

void XS_POSIX_dup(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "fd");
    xs_return1(a, S_status(dup(S_int(a.arg(0)))));
}

void XS_POSIX_dup2(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "fd1, fd2");
    // Converted in a statement of its own because C++ does not fix the order in which call
    // arguments are evaluated; this way fd1 is read before fd2.
    const int fd1 = S_int(a.arg(0));
    xs_return1(a, S_status(dup2(fd1, S_int(a.arg(1)))));
}

void XS_POSIX_lseek(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "fd, offset, whence");
    const int fd = S_int(a.arg(0));
    const off_t offset = (off_t)S_i64(a.arg(1));
    const int whence = S_int(a.arg(2));
    // The offset goes back as a plain integer, not through S_status, so a seek to the start yields
    // 0 and a failure yields -1.
    xs_return1(a, S_mortal_iv((IV)lseek(fd, offset, whence)));
}

void XS_POSIX_pipe(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    int fds[2];
    // On failure the script gets an empty list instead of two descriptors, and fds is not read.
    if (pipe(fds) < 0) {
        S_return(a, 0);
        return;
    }
    // Results start at sp[1], read end first and write end second. The stack pointer must finish
    // on the last one, or the caller would see the wrong number of values.
    SV **sp = S_results(a, 2);
    sp[1] = S_mortal_iv(fds[0]);
    sp[2] = S_mortal_iv(fds[1]);
    ZV_stack_sp = sp + 2;
}

void XS_POSIX_read(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "fd, buffer, nbytes");
    const int fd = S_int(a.arg(0));
    SV *buf = a.arg(1);
    // The buffer may be passed as a variable or as a reference to one; one level of reference is
    // followed.
    if (SvROK(buf))
        buf = SvRV(buf);
    const UV nbytes = S_uv(a.arg(2));
    // Keeps the count within what read can report in its signed result, and keeps the + 1 below
    // from wrapping to zero.
    if (nbytes >= (UV)SSIZE_MAX)
        Zorv_croak("Out of memory!");
    // Must come before the buffer is grown: a value that is, for instance, a reference has to
    // become an ordinary one before its string storage is written to.
    if (SvTHINKFIRST(buf))
        Zorv_sv_force_normal_flags(buf, 0);
    // One byte more than asked for, to hold the closing NUL. With nbytes 10, 11 bytes are
    // reserved; a short read of 4 sets the length to 4 and puts the NUL at index 4.
    char *space = Zorv_sv_grow(buf, (STRLEN)nbytes + 1);
    const ssize_t got = read(fd, space, (size_t)nbytes);
    // A failed read skips this block, so the length and flags of the buffer stay as they were. End
    // of file gives 0 and leaves an empty string.
    if (got >= 0) {
        SvCUR(buf) = (STRLEN)got;
        SvPOK_only(buf);
        SvPVX(buf)[got] = '\0';
        // Bytes from a descriptor come from outside the program, so the buffer is marked tainted
        // when tainting is on.
        if (ZV_tainting)
            Zorv_sv_taint(buf);
    }
    xs_return1(a, S_status((IV)got));
}

void XS_POSIX_write(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "fd, buffer, nbytes");
    const int fd = S_int(a.arg(0));
    STRLEN len;
    const char *buf = S_pv(a.arg(1), &len);
    UV nbytes = S_uv(a.arg(2));
    // Never past the string's end.
    if (nbytes > len)
        nbytes = len;
    // One call only, with no retry: the script gets the count actually written, which may be less
    // than asked. Asking for 10 bytes of a 3-byte string passes 3 to write.
    xs_return1(a, S_status((IV)write(fd, buf, (size_t)nbytes)));
}

void XS_POSIX_mkfifo(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "filename, mode");
    const char *filename = S_pv(a.arg(0));
    const mode_t mode = (mode_t)S_mode(a.arg(1));
    // Unlike open, this call creates something whenever it succeeds, so the check depends on the
    // tainting switch alone.
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, "mkfifo");
    xs_return1(a, S_status(mkfifo(filename, mode)));
}

void XS_POSIX_access(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "filename, mode");
    const char *filename = S_pv(a.arg(0));
    const int mode = (int)S_mode(a.arg(1));
    // access judges by the real user and group ids, not the effective ones, so its answer can
    // differ from that of an actual open in a set-uid program.
    xs_return1(a, S_status(access(filename, mode)));
}

// The script passes the ids first and the path last, while lchown wants the path first. A symbolic
// link is changed itself, not its target.
void XS_POSIX_lchown(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "uid, gid, path");
    const uid_t uid = (uid_t)S_id(a.arg(0));
    const gid_t gid = (gid_t)S_id(a.arg(1));
    const char *path = S_pv(a.arg(2));
    xs_return1(a, S_status(lchown(path, uid, gid)));
}

void XS_POSIX_pathconf(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "filename, name");
    const char *filename = S_pv(a.arg(0));
    xs_return1(a, S_status((IV)pathconf(filename, S_int(a.arg(1)))));
}

void XS_POSIX_fpathconf(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "fd, name");
    const int fd = S_int(a.arg(0));
    xs_return1(a, S_status((IV)fpathconf(fd, S_int(a.arg(1)))));
}

void XS_POSIX_sysconf(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "name");
    // sysconf gives -1 both for an error and for a limit that is not fixed; errno is not cleared
    // here, so both take the same way through S_status. The two pathconf subs work alike.
    xs_return1(a, S_status((IV)sysconf(S_int(a.arg(0)))));
}

void XS_POSIX_tmpnam(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    // A name no file has now: made by creating the file, which is removed
    // again, so that the system's own tmpnam and its guessable names are
    // not needed.
    char name[] = P_tmpdir "/zorvXXXXXX";
    // mkstemp overwrites the X characters in place, which is why name is a writable array and not
    // a pointer to a literal.
    const int fd = mkstemp(name);
    if (fd < 0) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    // The descriptor was needed only to claim the name. Closing it here keeps a call from leaking
    // one descriptor.
    close(fd);
    unlink(name);
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVpv(name, 0)));
}

void XS_POSIX_getcwd(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    SV *sv = Zorv_sv_newmortal();
    if (!Zorv_getcwd_sv(sv))
        sv = &ZV_sv_undef;
    xs_return1(a, sv);
}

void XS_POSIX_nice(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "incr");
    const int incr = S_int(a.arg(0));
    // nice can rightly return -1 as the new priority, so errno, cleared beforehand, is what tells
    // failure apart. From priority 0, an increment of -1 that is allowed returns -1 with errno
    // still 0 and counts as success.
    errno = 0;
    const int rc = nice(incr);
    if (rc == -1 && errno != 0) {
        S_return(a, 0);
        return;
    }
    // Only a zero takes the S_status route. A valid -1 must not, because the other subs hand
    // S_status a -1 to mean failure.
    xs_return1(a, rc == 0 ? S_status(0) : S_mortal_iv(rc));
}

void XS_POSIX_setpgid(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "pid, pgid");
    const pid_t pid = (pid_t)S_id(a.arg(0));
    xs_return1(a, S_status(setpgid(pid, (pid_t)S_id(a.arg(1)))));
}

void XS_POSIX_setsid(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    xs_return1(a, S_mortal_iv((IV)setsid()));
}

void XS_POSIX_setuid(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "uid");
    const int rc = setuid((uid_t)S_id(a.arg(0)));
    // The interpreter keeps its own copies of the ids. They are read back from the system, not set
    // from the argument, because setuid may change both ids or only the effective one, depending
    // on privilege. A failed call leaves them alone.
    if (rc >= 0) {
        ZV_uid = (U32)getuid();
        ZV_euid = (U32)geteuid();
    }
    xs_return1(a, S_status(rc));
}

void XS_POSIX_setgid(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "gid");
    const int rc = setgid((gid_t)S_id(a.arg(0)));
    // The same refresh as in setuid, for the real and effective group ids.
    if (rc >= 0) {
        ZV_gid = (U32)getgid();
        ZV_egid = (U32)getegid();
    }
    xs_return1(a, S_status(rc));
}

void XS_POSIX_pause(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    // Comes back only after a signal handler has returned, and then with -1, so there is no
    // success value to expect.
    xs_return1(a, S_status(pause()));
}

void XS_POSIX_abort(CV *cv) {
    (void)xs_args(cv, 0, 0, "");
    abort();
}

void XS_POSIX__exit(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "status");
    // Ends the process at once: atexit handlers do not run and buffered stdio output is not
    // flushed. Nothing is returned to the script.
    _exit(S_int(a.arg(0)));
}

void XS_POSIX_cuserid(CV *cv) {
    // The optional argument is accepted but not read; the name goes into the local buffer. A null
    // result becomes undef.
    const Args a = xs_args(cv, 0, 1, "s = 0");
    char buf[L_cuserid];
    const char *name = cuserid(buf);
    xs_return1(a, name ? Zorv_sv_2mortal(Zorv_newSVpv(name, 0)) : &ZV_sv_undef);
}

void XS_POSIX_uname(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    struct utsname u;
    if (uname(&u) < 0) {
        S_return(a, 0);
        return;
    }
    SV **sp = S_results(a, 5);
    sp[1] = Zorv_sv_2mortal(Zorv_newSVpv(u.sysname, 0));
    sp[2] = Zorv_sv_2mortal(Zorv_newSVpv(u.nodename, 0));
    sp[3] = Zorv_sv_2mortal(Zorv_newSVpv(u.release, 0));
    sp[4] = Zorv_sv_2mortal(Zorv_newSVpv(u.version, 0));
    sp[5] = Zorv_sv_2mortal(Zorv_newSVpv(u.machine, 0));
    ZV_stack_sp = sp + 5;
}

// The six wait-status macros, told apart by the sub's alias index.
void XS_POSIX_WEXITSTATUS(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "status");
    const int status = S_int(a.arg(0));
    IV r;
    // The index was stored at registration and picks the macro. On Linux a status of 256 gives 1
    // for index 0, the exit code, 1 for index 1, exited normally, and 0 for index 2, not killed by
    // a signal.
    switch (CvXSUBANY(cv).xcv_xsubany_iv) {
    case 0:
        r = WEXITSTATUS(status);
        break;
    case 1:
        r = WIFEXITED(status);
        break;
    case 2:
        r = WIFSIGNALED(status);
        break;
    case 3:
        r = WIFSTOPPED(status);
        break;
    case 4:
        r = WSTOPSIG(status);
        break;
    case 5:
        r = WTERMSIG(status);
        break;
    default:
        Zorv_croak("Illegal alias %d for POSIX::W*", (int)CvXSUBANY(cv).xcv_xsubany_iv);
    }
    xs_return1(a, S_mortal_iv(r));
}

void posix_boot_sys(void) {
    // The position in S_wait_names becomes the alias index, so the order of the names must match
    // the case numbers in XS_POSIX_WEXITSTATUS, and the bound must match the number of names.
    for (int i = 0; i < 6; i++) {
        // The longest name, such as POSIX::WIFSIGNALED, takes 18 characters and a NUL; a longer
        // entry would be cut off at 31.
        char name[32];
        snprintf(name, sizeof name, "POSIX::%s", S_wait_names[i]);
        CV *w = Zorv_newXS(name, XS_POSIX_WEXITSTATUS, __FILE__);
        CvXSUBANY(w).xcv_xsubany_iv = i;
    }
    Zorv_newXS("POSIX::open", XS_POSIX_open, __FILE__);
    Zorv_newXS("POSIX::_exit", XS_POSIX__exit, __FILE__);
    Zorv_newXS("POSIX::close", XS_POSIX_close, __FILE__);
    Zorv_newXS("POSIX::dup", XS_POSIX_dup, __FILE__);
    Zorv_newXS("POSIX::dup2", XS_POSIX_dup2, __FILE__);
    Zorv_newXS("POSIX::lseek", XS_POSIX_lseek, __FILE__);
    Zorv_newXS("POSIX::nice", XS_POSIX_nice, __FILE__);
    Zorv_newXS("POSIX::pipe", XS_POSIX_pipe, __FILE__);
    Zorv_newXS("POSIX::read", XS_POSIX_read, __FILE__);
    Zorv_newXS("POSIX::setpgid", XS_POSIX_setpgid, __FILE__);
    Zorv_newXS("POSIX::setsid", XS_POSIX_setsid, __FILE__);
    Zorv_newXS("POSIX::uname", XS_POSIX_uname, __FILE__);
    Zorv_newXS("POSIX::write", XS_POSIX_write, __FILE__);
    Zorv_newXS("POSIX::tmpnam", XS_POSIX_tmpnam, __FILE__);
    Zorv_newXS("POSIX::abort", XS_POSIX_abort, __FILE__);
    Zorv_newXS("POSIX::mkfifo", XS_POSIX_mkfifo, __FILE__);
    Zorv_newXS("POSIX::access", XS_POSIX_access, __FILE__);
    Zorv_newXS("POSIX::cuserid", XS_POSIX_cuserid, __FILE__);
    Zorv_newXS("POSIX::fpathconf", XS_POSIX_fpathconf, __FILE__);
    Zorv_newXS("POSIX::pathconf", XS_POSIX_pathconf, __FILE__);
    Zorv_newXS("POSIX::pause", XS_POSIX_pause, __FILE__);
    Zorv_newXS("POSIX::setgid", XS_POSIX_setgid, __FILE__);
    Zorv_newXS("POSIX::setuid", XS_POSIX_setuid, __FILE__);
    Zorv_newXS("POSIX::sysconf", XS_POSIX_sysconf, __FILE__);
    Zorv_newXS("POSIX::getcwd", XS_POSIX_getcwd, __FILE__);
    Zorv_newXS("POSIX::lchown", XS_POSIX_lchown, __FILE__);
}

} // extern "C"
