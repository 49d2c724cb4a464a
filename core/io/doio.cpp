// Opening a glob's handle by the open-mode grammar, closing it (reaping a
// piped child), the end-of-file test, positions and writing one value.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zorv/zorv.h"

// Turns an open request, either a mode string or raw open flags, into a stream stored in a glob's
// IO record, and later closes, tests, positions or prints through such streams. An open first
// detaches whatever the handle held, then parses the mode, gets a stream, classifies its
// descriptor and finally fills the IO record. IoTYPE carries the outcome between the calls: '|'
// makes a close reap a child, '-' leaves a standard stream open, and ' ' marks a closed handle.
// ZV_statbuf is shared state that each successful fstat during an open overwrites. Failures are
// reported through the return value and errno, while malformed modes croak.
struct stat ZV_statbuf;

namespace {

constexpr U32 WARN_NEWLINE = 9;
constexpr U32 WARN_PIPE = 10;
constexpr U32 WARN_UNOPENED = 11;

// White space of the mode grammar: no vertical tab.
inline bool S_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline bool S_idfirst(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Gives null for a null gv, for a value that is not a glob with a body, and for a glob without an
// IO, so callers need a single test.
IO *S_gv_io(GV *gv) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    return GvIOp(gv);
}

const char *S_ename(GV *gv) {
    GV *e = GvEGV(gv) ? GvEGV(gv) : gv;
    return GvNAME(e);
}

// Falls back to the process's stderr stream when the stderr glob has no output stream, so a
// warning still has somewhere to go.
ZorvIO *S_error_log() {
    IO *io = S_gv_io(ZV_stderrgv);
    return io && IoOFP(io) ? IoOFP(io) : Zorv_ZorvIO_stderr();
}

// Step one of an open: a standard handle keeps its stream for the reopen,
// anything else is closed.
void S_close_for_open(GV *gv, IO *io, ZorvIO **saveifp, ZorvIO **saveofp, char *savetype,
                      int *savefd) {
    // The descriptor number is taken before anything is closed, because both the choice of branch
    // and the warning at the end depend on it.
    const int fd = Zorv_ZorvIO_fileno(IoIFP(io));
    int result = 0;
    if (IoTYPE(io) == '-') {
        // The standard stream itself: not ours to close.
    } else if (fd >= 0 && fd <= ZV_maxsysfd) {
        *saveifp = IoIFP(io);
        *saveofp = IoOFP(io);
        *savetype = IoTYPE(io);
        *savefd = fd;
    } else if (IoTYPE(io) == '|') {
        result = Zorv_my_pclose(IoIFP(io));
    } else if (IoOFP(io) && IoOFP(io) != IoIFP(io)) {
        // With separate streams the output side decides the result, since buffered data that
        // cannot be written shows up there; the input side's result is dropped.
        result = Zorv_ZorvIO_close(IoOFP(io));
        Zorv_ZorvIO_close(IoIFP(io));
    } else {
        result = Zorv_ZorvIO_close(IoIFP(io));
    }
    if (result == -1 && fd > ZV_maxsysfd)
        ZorvIO_printf(S_error_log(), "Warning: unable to close filehandle %s properly.\n",
                      S_ename(gv));
    // Cleared in every case, even for a stream that was saved. From here on the caller's saveifp
    // and saveofp are what lead back to it.
    IoOFP(io) = IoIFP(io) = nullptr;
}

ZorvIO *S_openn_files(const char *layers, const char *mode, SV **svp, I32 num_svs) {
    return ZorvIO_openn(layers, mode, -1, 0, 0, nullptr, num_svs, svp);
}

// Returns true when there is nothing to run, with errno set for the caller's failure path. Callers
// skip leading white space first, so a mode such as "|   " also counts as empty.
bool S_missing_command(const char *cmd) {
    if (*cmd)
        return false;
    Zorv_ck_warner(WARN_PIPE, "Missing command in piped open");
    errno = EPIPE;
    return true;
}

// Layers after a pipe's mode; a stream they cannot take is given back.
bool S_pipe_layers(ZorvIO *fp, const char *mode, const char *layers) {
    // A null stream counts as success here: the failed popen is left for the common check after
    // the parse, which then fails the open.
    if (!fp || !*layers || ZorvIO_apply_layers(fp, mode, layers) == 0)
        return true;
    // Closing the pipe waits for the child and may change errno, so the error from applying the
    // layers is kept across it.
    const int e = errno;
    Zorv_my_pclose(fp);
    errno = e;
    return false;
}

// The fdpid slot of a descriptor, made an integer when missing.
SV *S_fdpid_slot(int fd) {
    SV **svp = Zorv_av_fetch(ZV_fdpid, fd, 1);
    if (!*svp || *svp == &ZV_sv_undef)
        svp = Zorv_av_store(ZV_fdpid, fd, Zorv_newSV(0));
    if (!SvIOK(*svp))
        Zorv_sv_setiv(*svp, 0);
    return *svp;
}

} // namespace

extern "C" {

bool Zorv_do_openn(GV *gv, const char *oname, I32 len, int as_raw, int rawmode, int rawperm,
                   ZorvIO *supplied_fp, SV **svp, I32 num_svs) {
    // The IO record is created on the first open of a glob and reused afterwards, which is why an
    // earlier stream has to be dealt with below.
    IO *io = GvIOp(gv);
    if (!io)
        io = GvIOp(Zorv_gv_add_by_type(gv, SVt_PVIO));
    char mode[8] = {0};
    int writing = 0;
    ZorvIO *fp = nullptr;
    int fd;
    bool was_fdopen = false;
    ZorvIO *saveifp = nullptr;
    ZorvIO *saveofp = nullptr;
    // These starting values describe a closed handle. They change only if a standard descriptor is
    // being reopened, so the failure path can restore them without asking which case it was.
    char savetype = ' ';
    int savefd = -1;
    // The layer string of the three-argument forms, handed to the layer code.
    const char *type = nullptr;

    ZV_forkprocess = 1;
    if (IoIFP(io))
        S_close_for_open(gv, io, &saveifp, &saveofp, &savetype, &savefd);

    if (as_raw) {
        if (num_svs)
            Zorv_croak("panic: sysopen with multiple args");
        // Only flags that can write, create or truncate are subject to the taint check; a plain
        // read-only open passes without it.
        if (ZV_tainting && (rawmode & (O_WRONLY | O_RDWR | O_CREAT | O_APPEND | O_TRUNC)))
            Zorv_taint_proper(nullptr, "sysopen");
        // The '#' marks a raw open, and the letters worked out from the flags follow from mode[1]
        // on. The second stream opened near the end has to step over this mark.
        mode[0] = '#';
        IoTYPE(io) = ZorvIO_intmode2str(rawmode | O_LARGEFILE, &mode[1], &writing);
        SV *namesv = sv_2mortal(newSVpvn(oname, (STRLEN)len));
        fp = ZorvIO_openn(nullptr, mode, -1, rawmode | O_LARGEFILE, rawperm, nullptr, 1, &namesv);
    } else {
        // The parse cuts the text by writing NULs into it, so it works on a private copy. The copy
        // is handed to Zorv_save_freepv and not freed here, because control leaves this block
        // through several gotos and croaks.
        char *buf = Zorv_savepvn(oname, len);
        Zorv_save_freepv(buf);
        char *t = buf;
        char *tend = buf + len;
        while (S_space(*t))
            t++;
        while (tend > t && S_space(tend[-1]))
            *--tend = '\0';
        // The command of a pipe in the list forms: the first list value.
        const char *name = nullptr;
        STRLEN nlen = 0;
        if (num_svs) {
            if (SvOK(svp[0]) || SvGMAGICAL(svp[0])) {
                STRLEN l;
                const char *p = Zorv_sv_2pv_flags(svp[0], &l, SVopt_GET_MAGIC);
                char *copy = Zorv_savepvn(p, (I32)l);
                Zorv_save_freepv(copy);
                name = copy;
                nlen = l;
            } else {
                // An undefined command becomes the empty string, which the pipe branches then
                // reject as a missing command.
                name = "";
            }
        }
        SV *namesv;
        // A first guess that the branches below correct. For "ls |" it holds 'l' until the pipe
        // branch stores '|', and for a plain file name it is replaced by '<'.
        IoTYPE(io) = *t;
        if (*t == '+' && (t[1] == '<' || t[1] == '>') &&
            (!num_svs || (tend > t + 1 && tend[-1] != '|'))) {
            if (ZV_tainting)
                Zorv_taint_proper(nullptr, "open");
            // The '+' goes into the second place and the branch chosen next fills the first: "+<f"
            // gives "r+", "+>f" gives "w+" and "+>>f" gives "a+". writing is set here because the
            // '<' branch does not set it.
            mode[1] = *t++;
            writing = 1;
        }
        if (*t == '|') {
            if (num_svs) {
                // With a list the only pipe mode that starts with '|' is "|-"; the command comes
                // from the list and whatever follows the '-' is taken as layers.
                if (t[1] != '-')
                    goto unknown_open_mode;
                t++;
            }
            do {
                t++;
            } while (S_space(*t));
            char *cmd;
            if (!num_svs) {
                cmd = t;
                nlen = (STRLEN)(tend - t);
            } else {
                cmd = (char *)name;
            }
            if (S_missing_command(cmd))
                goto say_false;
            if (ZV_tainting) {
                if (num_svs || strcmp(cmd, "-") != 0)
                    Zorv_taint_env();
                Zorv_taint_proper(nullptr, "piped open");
            }
            // nlen is at least 1 here because an empty command has already been refused. For
            // "|cmd|" the text is "cmd|", which is cut to "cmd" and opened for writing only.
            if (!num_svs && cmd[nlen - 1] == '|') {
                cmd[--nlen] = '\0';
                Zorv_ck_warner(WARN_PIPE, "Can't open bidirectional pipe");
            }
            mode[0] = 'w';
            writing = 1;
            // Two or more values go on as a list of separate arguments, while a single command is
            // passed as one string.
            if (num_svs > 1)
                fp = Zorv_my_popen_list(mode, num_svs, svp);
            else
                fp = Zorv_my_popen(cmd, mode);
            if (num_svs && !S_pipe_layers(fp, mode, t))
                goto say_false;
        } else if (*t == '>') {
            if (ZV_tainting)
                Zorv_taint_proper(nullptr, "open");
            t++;
            if (*t == '>') {
                // Append gets its own type letter, so the later tests for '>' do not apply to it.
                mode[0] = IoTYPE(io) = 'a';
                t++;
            } else {
                mode[0] = 'w';
            }
            writing = 1;
            if (*t == '&')
                goto duplicity;
            while (S_space(*t))
                t++;
            // The '-' must stand alone: ">-" is standard output, but ">-x" names a file called
            // "-x".
            if (*t == '-' && (!t[1] || S_space(t[1]) || t[1] == ':')) {
                t++;
                fp = Zorv_ZorvIO_stdout();
                IoTYPE(io) = '-';
                if (num_svs > 1)
                    Zorv_croak("More than one argument to '>%c' open", '-');
            } else {
                // The two-argument form wraps the rest of the text as a list of one name, so both
                // forms share one call. type stays null there, which also keeps a file name from
                // being judged as a layer string below.
                if (!num_svs) {
                    namesv = newSVpvn_flags(t, (STRLEN)(tend - t), SVs_TEMP);
                    num_svs = 1;
                    svp = &namesv;
                    type = nullptr;
                } else {
                    type = t;
                }
                fp = S_openn_files(type, mode, svp, num_svs);
            }
            // Only a failed open gets here with a suspicious tail. One that starts with neither
            // ':' nor a letter or underscore, such as the "=" of "<=", is an unknown mode;
            // otherwise the open fails in the ordinary way with errno.
            if (!fp && type && *type && *type != ':' && !S_idfirst(*type))
                goto unknown_open_mode;
        } else if (*t == '<') {
            do {
                t++;
            } while (S_space(*t));
            mode[0] = 'r';
            if (*t == '&')
                goto duplicity;
            if (*t == '-' && (!t[1] || S_space(t[1]) || t[1] == ':')) {
                t++;
                fp = Zorv_ZorvIO_stdin();
                IoTYPE(io) = '-';
                if (num_svs > 1)
                    Zorv_croak("More than one argument to '<%c' open", '-');
            } else {
                if (!num_svs) {
                    namesv = newSVpvn_flags(t, (STRLEN)(tend - t), SVs_TEMP);
                    num_svs = 1;
                    svp = &namesv;
                    type = nullptr;
                } else {
                    type = t;
                }
                fp = S_openn_files(type, mode, svp, num_svs);
            }
            if (!fp && type && *type && *type != ':' && !S_idfirst(*type))
                goto unknown_open_mode;
        } else if ((num_svs && t[0] == '-' && t[1] == '|') ||
                   (!num_svs && tend > t + 1 && tend[-1] == '|')) {
            char *cmd;
            if (num_svs) {
                t += 2;
                cmd = (char *)name;
            } else {
                *--tend = '\0';
                // The closing '|' is already cut, and now the blanks before it go too: "ls -l |"
                // ends as "ls -l".
                while (tend > t && S_space(tend[-1]))
                    *--tend = '\0';
                while (S_space(*t))
                    t++;
                cmd = t;
            }
            if (S_missing_command(cmd))
                goto say_false;
            if (ZV_tainting) {
                if (num_svs || strcmp(cmd, "-") != 0)
                    Zorv_taint_env();
                Zorv_taint_proper(nullptr, "piped open");
            }
            mode[0] = 'r';
            if (num_svs > 1)
                fp = Zorv_my_popen_list(mode, num_svs, svp);
            else
                fp = Zorv_my_popen(cmd, mode);
            // Must be set, since a close looks for '|' to decide whether there is a child to reap.
            IoTYPE(io) = '|';
            if (num_svs) {
                while (S_space(*t))
                    t++;
                if (!S_pipe_layers(fp, mode, t))
                    goto say_false;
            }
        } else {
            // With a list the mode has to match one of the forms above. Without one, the text is a
            // file name to read, and a lone "-" is standard input.
            if (num_svs)
                goto unknown_open_mode;
            IoTYPE(io) = '<';
            while (S_space(*t))
                t++;
            mode[0] = 'r';
            if (t[0] == '-' && t[1] == '\0') {
                fp = Zorv_ZorvIO_stdin();
                IoTYPE(io) = '-';
            } else {
                namesv = newSVpvn_flags(t, (STRLEN)(tend - t), SVs_TEMP);
                fp = S_openn_files(nullptr, mode, &namesv, 1);
            }
        }
        // Jumps over the dup code, which is reached only through the gotos in the '<' and '>'
        // branches.
        goto opened;

    duplicity : {
        // t is at the '&' of a dup.
        int dodup = 2;
        t++;
        // '&' asks for a copy of the descriptor and '&=' for the same one: ">&3" ends on a new
        // number, ">&=3" on 3 itself.
        if (*t == '=') {
            dodup = 0;
            t++;
        }
        if (!num_svs && !*t && supplied_fp) {
            fp = supplied_fp;
            goto opened;
        }
        if (num_svs > 1)
            Zorv_croak("More than one argument to '%c&' open", IoTYPE(io));
        while (S_space(*t))
            t++;
        ZorvIO *that_fp = nullptr;
        if (num_svs && (SvIOK(svp[0]) || (SvPOK(svp[0]) && Zorv_looks_like_number(svp[0])))) {
            fd = (int)Zorv_sv_2uv_flags(svp[0], SVopt_GET_MAGIC);
            // The value has been used up as a descriptor number. With the count at zero, type
            // becomes null and the value is not passed on as a file name.
            num_svs = 0;
        } else if (*t >= '0' && *t <= '9') {
            fd = atoi(t);
        } else {
            IO *thatio;
            if (num_svs) {
                thatio = Zorv_sv_2io(svp[0]);
            } else {
                GV *thatgv = Zorv_gv_fetchpvn_flags(t, (STRLEN)(tend - t), 0, SVt_PVIO);
                thatio = S_gv_io(thatgv);
            }
            if (!thatio) {
                errno = EINVAL;
                goto say_false;
            }
            if ((that_fp = IoIFP(thatio))) {
                // Output still buffered in the other stream is written first, so it lands ahead of
                // what goes through the new handle.
                Zorv_ZorvIO_flush(that_fp);
                fd = Zorv_ZorvIO_fileno(that_fp);
                // The type follows the stream being copied and not the mode text, so "<&STDOUT"
                // ends as '>'.
                if (that_fp == Zorv_ZorvIO_stdout() || that_fp == Zorv_ZorvIO_stderr())
                    IoTYPE(io) = '>';
                else if (that_fp == Zorv_ZorvIO_stdin())
                    IoTYPE(io) = '<';
                else if (IoTYPE(thatio) == 's')
                    IoTYPE(io) = 's';
            } else {
                // The other handle exists but is closed; this leads to EBADF below.
                fd = -1;
            }
        }
        type = num_svs ? t : nullptr;
        if (that_fp) {
            fp = ZorvIO_fdupopen(that_fp, nullptr, dodup);
        } else if (fd < 0) {
            errno = EBADF;
        } else {
            // A duplicate made here belongs to this open and is closed again if no stream can be
            // built on it. A shared descriptor belongs to someone else, so it is left alone on
            // failure.
            if (dodup)
                fd = dup(fd);
            else
                was_fdopen = true;
            if (fd >= 0 && !(fp = ZorvIO_openn(type, mode, fd, 0, 0, nullptr, num_svs, svp)) &&
                dodup)
                close(fd);
        }
        if (!fp && type && *type && *type != ':' && !S_idfirst(*type))
            goto unknown_open_mode;
        goto opened;
    }

    unknown_open_mode:
        Zorv_croak("Unknown open() mode '%.*s'", (int)len, oname);
    }

opened:
    if (!fp) {
        if (IoTYPE(io) == '<' && Zorv_ckwarn(WARN_NEWLINE) && memchr(oname, '\n', (size_t)len))
            Zorv_warner(WARN_NEWLINE, "Unsuccessful %s on filename containing newline", "open");
        goto say_false;
    }

    if (Zorv_ckwarn(ZORV_WARN_IO)) {
        if (IoTYPE(io) == '<' && (fp == Zorv_ZorvIO_stdout() || fp == Zorv_ZorvIO_stderr()))
            Zorv_warner(ZORV_WARN_IO, "Filehandle STD%s reopened as %s only for input",
                        fp == Zorv_ZorvIO_stdout() ? "OUT" : "ERR", S_ename(gv));
        else if (IoTYPE(io) == '>' && fp == Zorv_ZorvIO_stdin())
            Zorv_warner(ZORV_WARN_IO, "Filehandle STDIN reopened as %s only for output",
                        S_ename(gv));
    }

    fd = Zorv_ZorvIO_fileno(fp);
    // Pipes and the standard streams keep the type the parse gave them. Others are checked,
    // because a path or descriptor number does not tell whether a socket is behind it.
    if (IoTYPE(io) && IoTYPE(io) != '|' && IoTYPE(io) != '-' && fd >= 0) {
        if (fstat(fd, &ZV_statbuf) < 0) {
            Zorv_ZorvIO_close(fp);
            goto say_false;
        }
        if (S_ISSOCK(ZV_statbuf.st_mode)) {
            IoTYPE(io) = 's';
        } else if (!(ZV_statbuf.st_mode & S_IFMT) && IoTYPE(io) != '>' && IoTYPE(io) != '<') {
            char tmpbuf[256];
            socklen_t buflen = sizeof tmpbuf;
            // For a descriptor without any file type bits, every answer except ENOTSOCK is taken
            // to mean a socket.
            if (getsockname(fd, (struct sockaddr *)tmpbuf, &buflen) >= 0 || errno != ENOTSOCK)
                IoTYPE(io) = 's';
        }
    }

    if (saveifp) {
        // A standard handle keeps its stream and its descriptor number.
        if (saveofp) {
            // Pending output is written while the old descriptor still leads to the old file;
            // after the dup2 it would end up in the new one.
            Zorv_ZorvIO_flush(saveofp);
            if (saveofp != saveifp)
                Zorv_ZorvIO_close(saveofp);
        }
        if (savefd != fd) {
            // Puts the new file under the old number. Reopening STDOUT with the new file on 5
            // makes 1 refer to that file, so code and child processes that use 1 directly follow
            // the change.
            if (dup2(fd, savefd) < 0) {
                Zorv_ZorvIO_close(fp);
                goto say_false;
            }
            SV *from = S_fdpid_slot(fd);
            // The process id noted for the descriptor moves with it, here from slot 5 to slot 1 in
            // the same example, and the old slot is zeroed so that one child is not recorded
            // twice.
            const IV pid = SvIVX(from);
            Zorv_sv_setiv(from, 0);
            Zorv_sv_setiv(S_fdpid_slot(savefd), pid);
            if (was_fdopen) {
                // The shared descriptor must outlive the stream that is closed.
                const int ofd = Zorv_ZorvIO_fileno(fp);
                // Closing fp also closes the number it shares. With "<&=5" a spare copy, say 6, is
                // taken, 5 is closed, 6 is put back onto 5 and then closed. The descriptor flags
                // are read beforehand because dup2 clears close-on-exec.
                const int dupfd = dup(ofd);
                const int coe = fcntl(ofd, F_GETFD);
                Zorv_ZorvIO_close(fp);
                dup2(dupfd, ofd);
                fcntl(ofd, F_SETFD, coe);
                close(dupfd);
            } else {
                Zorv_ZorvIO_close(fp);
            }
        }
        // Work goes on with the old stream, now on the new file, so end-of-file or error marks
        // left from the old one are cleared.
        fp = saveifp;
        Zorv_ZorvIO_clearerr(fp);
        fd = Zorv_ZorvIO_fileno(fp);
    }
    if (fd >= 0) {
        const int e = errno;
        // Descriptors above ZV_maxsysfd close on exec, the others stay open for child programs.
        // With a limit of 2, descriptor 3 is closed and 0 to 2 are inherited. errno is kept, so a
        // successful open does not disturb it here.
        fcntl(fd, F_SETFD, fd > ZV_maxsysfd ? FD_CLOEXEC : 0);
        errno = e;
    }
    IoIFP(io) = fp;
    IoFLAGS(io) &= ~IOf_NOLINE;
    if (writing) {
        // Sockets and character devices get a second stream on the same descriptor, so reading and
        // writing do not share a buffer. Everything else uses one stream for both. ZV_statbuf
        // still describes this open, since type '>' went through the fstat above.
        if (IoTYPE(io) == 's' || (IoTYPE(io) == '>' && fd >= 0 && S_ISCHR(ZV_statbuf.st_mode))) {
            char *s = mode;
            if (*s == 'I' || *s == '#')
                s++;
            *s = 'w';
            if (!(IoOFP(io) = ZorvIO_openn(type, s, fd, 0, 0, nullptr, 0, svp))) {
                Zorv_ZorvIO_close(fp);
                IoIFP(io) = nullptr;
                goto say_false;
            }
        } else {
            IoOFP(io) = fp;
        }
    }
    return true;

say_false:
    // A standard handle gets its saved streams and type back; any other handle ends up closed,
    // with null streams and type ' '.
    IoIFP(io) = saveifp;
    IoOFP(io) = saveofp;
    IoTYPE(io) = savetype;
    return false;
}

// Closes the streams but leaves IoTYPE and the line counters to the caller. With not_implicit
// false, neither $? nor the errno for an unopened handle is set.
bool Zorv_io_close(IO *io, bool not_implicit) {
    bool retval = false;
    if (IoIFP(io)) {
        if (IoTYPE(io) == '|') {
            // Output the child never read still leaves $? its real exit status.
            bool close_failed;
            const I32 status = Zorv_my_pclose_status(IoIFP(io), &close_failed);
            if (not_implicit) {
                // Storing the child status may touch errno, and the caller should see the one left
                // by the close.
                const int close_errno = errno;
                Zorv_set_child_status(status);
                errno = close_errno;
                retval = !close_failed && ZV_statusvalue == 0;
            } else {
                // An implicit close does not judge the child's exit code, so a child that exits
                // with 1 still counts as closed.
                retval = !close_failed && status != -1;
            }
        } else if (IoTYPE(io) == '-') {
            retval = true;
        } else if (IoOFP(io) && IoOFP(io) != IoIFP(io)) {
            // The error mark is read first because the stream is gone after the close. An earlier
            // failed write therefore makes the result false even if the close itself succeeds.
            const bool prev_err = Zorv_ZorvIO_error(IoOFP(io));
            retval = Zorv_ZorvIO_close(IoOFP(io)) != -1 && !prev_err;
            Zorv_ZorvIO_close(IoIFP(io));
        } else {
            const bool prev_err = Zorv_ZorvIO_error(IoIFP(io));
            retval = Zorv_ZorvIO_close(IoIFP(io)) != -1 && !prev_err;
        }
        IoOFP(io) = IoIFP(io) = nullptr;
    } else if (not_implicit) {
        errno = EBADF;
    }
    return retval;
}

// A null gv stands for ZV_argvgv. The type is set to ' ' only after Zorv_io_close has run, since
// that call needs the old type to choose how to close.
bool Zorv_do_close(GV *gv, bool not_implicit) {
    if (!gv)
        gv = ZV_argvgv;
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv)) {
        if (not_implicit)
            errno = EBADF;
        return false;
    }
    IO *io = GvIOp(gv);
    if (!io) {
        if (not_implicit) {
            if (Zorv_ckwarn(WARN_UNOPENED))
                Zorv_report_evil_fh(gv, io, ZV_op ? (I32)ZV_op->op_type : (I32)OP_CLOSE);
            errno = EBADF;
        }
        return false;
    }
    const bool ok = Zorv_io_close(io, not_implicit);
    // An implicit close leaves the counters alone, so line numbers can run on into the next file
    // opened on the handle.
    if (not_implicit) {
        IoLINES(io) = 0;
        IoPAGE(io) = 0;
        IoLINES_LEFT(io) = IoPAGE_LEN(io);
    }
    IoTYPE(io) = ' ';
    return ok;
}

bool Zorv_do_eof(GV *gv) {
    IO *io = S_gv_io(gv);
    if (!io)
        return true;
    if (IoTYPE(io) == '>' && Zorv_ckwarn(ZORV_WARN_IO))
        Zorv_report_evil_fh(gv, io, -2);
    // Looks for unread buffered data first, then reads one character and pushes it back. At the
    // end of a file it returns true, except for ZV_argvgv under an operator flagged OPf_SPECIAL,
    // where Zorv_nextargv moves on and the next file is tested.
    while (IoIFP(io)) {
        ZorvIO *f = IoIFP(io);
        if (ZorvIO_has_cntptr(f) && Zorv_ZorvIO_get_cnt(f) > 0)
            return false;
        // A test for end of file should not leave traces, so errno is restored whether or not a
        // character came back.
        const int saved = errno;
        const int ch = ZorvIO_getc(f);
        if (ch != EOF) {
            ZorvIO_ungetc(f, ch);
            errno = saved;
            return false;
        }
        errno = saved;
        if (ZorvIO_has_cntptr(f) && ZorvIO_canset_cnt(f) && Zorv_ZorvIO_get_cnt(f) < -1)
            Zorv_ZorvIO_set_cnt(f, -1);
        if (!(ZV_op && (ZV_op->op_flags & OPf_SPECIAL)) || gv != ZV_argvgv || !Zorv_nextargv(gv))
            return true;
    }
    return true;
}

Off_t Zorv_do_tell(GV *gv) {
    IO *io = S_gv_io(gv);
    if (io && IoIFP(io))
        return Zorv_ZorvIO_tell(IoIFP(io));
    if (Zorv_ckwarn(ZORV_WARN_pack2(WARN_UNOPENED, ZORV_WARN_CLOSED)))
        Zorv_report_evil_fh(gv, io, ZV_op->op_type);
    errno = EBADF;
    return -1;
}

bool Zorv_do_seek(GV *gv, Off_t pos, int whence) {
    IO *io = S_gv_io(gv);
    if (io && IoIFP(io))
        return Zorv_ZorvIO_seek(IoIFP(io), pos, whence) >= 0;
    if (Zorv_ckwarn(ZORV_WARN_pack2(WARN_UNOPENED, ZORV_WARN_CLOSED)))
        Zorv_report_evil_fh(gv, io, ZV_op->op_type);
    errno = EBADF;
    return false;
}

Off_t Zorv_do_sysseek(GV *gv, Off_t pos, int whence) {
    IO *io = S_gv_io(gv);
    // Moves the descriptor directly and bypasses the stream, so data already buffered there is
    // neither flushed nor dropped.
    if (io && IoIFP(io))
        return lseek(Zorv_ZorvIO_fileno(IoIFP(io)), pos, whence);
    if (Zorv_ckwarn(ZORV_WARN_pack2(WARN_UNOPENED, ZORV_WARN_CLOSED)))
        Zorv_report_evil_fh(gv, io, ZV_op->op_type);
    errno = EBADF;
    return -1;
}

bool Zorv_do_print(SV *sv, ZorvIO *fp) {
    if (!sv)
        return true;
    // Plain integers are printed without building a string. The unsigned case matters for large
    // values: with a 64-bit long, 18446744073709551615 would come out as -1 through "%ld".
    if (SvTYPE(sv) == SVt_IV && SvIOK(sv)) {
        if (SvIsUV(sv))
            ZorvIO_printf(fp, "%lu", (unsigned long)SvUVX(sv));
        else
            ZorvIO_printf(fp, "%ld", (long)SvIVX(sv));
        return !Zorv_ZorvIO_error(fp);
    }
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    U8 *tmp = nullptr;
    if (ZorvIO_isutf8(fp)) {
        if (!SvUTF8(sv)) {
            // The stream expects UTF-8, so byte strings are widened: the single byte E9 becomes C3
            // A9 and len grows from 1 to 2.
            tmp = Zorv_bytes_to_utf8((const U8 *)s, &len);
            s = (const char *)tmp;
        }
    } else if (SvUTF8(sv) && !(CopHINTS(ZV_curcop) & HINT_BYTES)) {
        bool utf8 = true;
        STRLEN blen = len;
        // Tries to narrow the text to bytes, C3 A9 back to E9. If a character does not fit in one
        // byte, utf8 stays true and the UTF-8 bytes are written as they are, with a warning.
        U8 *bytes = Zorv_bytes_from_utf8((const U8 *)s, &blen, &utf8);
        if (utf8) {
            Zorv_ck_warner_d(ZORV_WARN_UTF8, "Wide character in print");
        } else if ((const char *)bytes != s) {
            // The call may hand back s itself, which belongs to the value; tmp takes only a new
            // buffer, because it is freed below.
            tmp = bytes;
            s = (const char *)bytes;
            len = blen;
        }
    }
    bool ok = true;
    // An empty string skips the write, as a count of 0 would otherwise be read as a failure.
    if (len && Zorv_ZorvIO_write(fp, s, len) == 0)
        ok = false;
    Zorv_safesysfree(tmp);
    return ok && !Zorv_ZorvIO_error(fp);
}

// No layer name maps to an open-mode bit on this platform; the scan only
// walks the names.
I32 Zorv_mode_from_discipline(const char *s, STRLEN len) {
    if (!s)
        return 0;
    const char *end = s + len;
    while (s < end) {
        if (*s == ':') {
            const char *w = s + 1;
            STRLEN wl = 0;
            if (end - w >= 3 && memcmp(w, "raw", 3) == 0)
                wl = 3;
            else if (end - w >= 4 && memcmp(w, "crlf", 4) == 0)
                wl = 4;
            // A name counts only when it ends at the end of the text, at white space or at a
            // colon, so ":raw:crlf" matches twice and ":rawx" does not.
            if (wl && (w + wl == end || S_space(w[wl]) || w[wl] == ':')) {
                s = w + wl;
                continue;
            }
            // Steps past the colon so that the loop below stops at the next one; without this the
            // scan would stay on the same colon forever.
            s = w;
        } else if (S_space(*s)) {
            s++;
            continue;
        }
        while (s < end && *s != ':')
            s++;
    }
    return 0;
}

} // extern "C"
