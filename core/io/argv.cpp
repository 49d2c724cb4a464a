// The ARGV loop: advancing <> to the next file of @ARGV, and in-place editing
// with -i. Names are opened as files, literally ("-" is standard input). An
// edited file's new content goes to a new file beside it, which replaces the
// original only once complete; until then, and after any failure, the
// original stays as it was.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zorv/zorv.h"

extern "C" {

GV *ZV_argvoutgv = nullptr;
AV *ZV_argvout_stack = nullptr;
char *ZV_oldname = nullptr;
mode_t ZV_filemode = 0;
int ZV_lastfd = -1;

} // extern "C"

namespace {

constexpr U32 WARN_INPLACE = 23;

// The edit in progress: the file being replaced, the new file beside it and
// the backup name (null for none).
struct PendingEdit {
    char *orig;
    char *temp;
    char *backup;
};
PendingEdit S_edit = {nullptr, nullptr, nullptr};
bool S_exit_hook = false;

void S_forget_edit() {
    Safefree(S_edit.orig);
    Safefree(S_edit.temp);
    Safefree(S_edit.backup);
    S_edit = {nullptr, nullptr, nullptr};
}

// A new name beside the original: same directory, hidden, unused.
char *S_temp_name(const char *name, unsigned attempt) {
    const char *slash = strrchr(name, '/');
    const size_t dirlen = slash ? (size_t)(slash - name) + 1 : 0;
    char tail[64];
    snprintf(tail, sizeof tail, ".zorvi%ld_%u", (long)getpid(), attempt);
    const size_t taillen = strlen(tail);
    char *s = ZorvNew(dirlen + taillen + 1, char);
    memcpy(s, name, dirlen);
    memcpy(s + dirlen, tail, taillen + 1);
    return s;
}

// The backup name: each "*" of the -i text stands for the file name, else
// the text is a suffix.
char *S_backup_name(const char *name, const char *ext) {
    SV *sv = Zorv_newSVpvn("", 0);
    if (strchr(ext, '*')) {
        for (const char *s = ext; *s; s++) {
            if (*s == '*')
                Zorv_sv_catpv(sv, name);
            else
                Zorv_sv_catpvn_flags(sv, s, 1, 0);
        }
    } else {
        Zorv_sv_catpv(sv, name);
        Zorv_sv_catpv(sv, ext);
    }
    char *r = Zorv_savepvn(SvPVX(sv), (I32)SvCUR(sv));
    SvREFCNT_dec(sv);
    return r;
}

bool S_argvout_open() {
    IO *io = ZV_argvoutgv ? GvIOp(ZV_argvoutgv) : nullptr;
    return io && IoOFP(io);
}

// Writes out the new file and puts it in the original's place: the original
// moves to its backup name first, when there is one.
void S_finish_edit(bool close_handle) {
    if (!S_edit.temp)
        return;
    bool ok = true;
    int err = 0;
    if (S_argvout_open()) {
        ZorvIO *ofp = IoOFP(GvIOp(ZV_argvoutgv));
        if (Zorv_ZorvIO_flush(ofp) != 0 || Zorv_ZorvIO_error(ofp)) {
            ok = false;
            err = errno;
        }
        // Writing may have cleared the set-id bits.
        if (ZV_lastfd != -1 && (ZV_filemode & (S_ISUID | S_ISGID)))
            (void)fchmod(ZV_lastfd, ZV_filemode & 07777);
        if (close_handle && !Zorv_do_close(ZV_argvoutgv, false) && ok) {
            ok = false;
            err = errno;
        }
    }
    if (!ok) {
        Zorv_ck_warner_d(WARN_INPLACE, "Can't do inplace edit on %s: %s", S_edit.orig,
                         strerror(err));
    } else if (S_edit.backup && rename(S_edit.orig, S_edit.backup) < 0) {
        Zorv_ck_warner_d(WARN_INPLACE, "Can't rename %s to %s: %s, skipping file", S_edit.orig,
                         S_edit.backup, strerror(errno));
        ok = false;
    } else if (rename(S_edit.temp, S_edit.orig) < 0) {
        err = errno;
        if (S_edit.backup)
            (void)rename(S_edit.backup, S_edit.orig);
        Zorv_ck_warner_d(WARN_INPLACE, "Can't do inplace edit on %s: %s", S_edit.orig,
                         strerror(err));
        ok = false;
    }
    if (!ok)
        (void)unlink(S_edit.temp);
    S_forget_edit();
}

// At exit an edit still open is finished when the program ended well, and
// dropped (the original kept) when it died.
void S_at_exit(void *) {
    S_exit_hook = false; // the exit list goes with this life of the interpreter
    if (!S_edit.temp)
        return;
    if (ZV_statusvalue == 0) {
        S_finish_edit(false);
    } else {
        (void)unlink(S_edit.temp);
        S_forget_edit();
    }
}

GV *S_stdout_gv() {
    return Zorv_gv_fetchpv("STDOUT", GV_ADD, SVt_PVIO);
}

// Opens the new file of an in-place edit as ARGVOUT; false when it cannot be made.
bool S_open_argvout(const char *name) {
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        char *temp = S_temp_name(name, attempt);
        errno = 0;
        if (Zorv_do_openn(ZV_argvoutgv, temp, (I32)strlen(temp), true, O_WRONLY | O_CREAT | O_EXCL,
                          0600, nullptr, nullptr, 0)) {
            S_edit.temp = temp;
            return true;
        }
        const int e = errno;
        Safefree(temp);
        errno = e;
        if (e != EEXIST)
            return false;
    }
    return false;
}

} // namespace

extern "C" {

ZorvIO *Zorv_nextargv(GV *gv) {
    IO *io = GvIOp(gv);
    const bool inplace = ZV_inplace != nullptr;
    if (!ZV_argvoutgv)
        ZV_argvoutgv = Zorv_gv_fetchpv("ARGVOUT", GV_ADD | GV_ADDMULTI, SVt_PVIO);
    if (io && (IoFLAGS(io) & (IOf_ARGV | IOf_START)) == (IOf_ARGV | IOf_START)) {
        IoFLAGS(io) &= ~IOf_START;
        if (inplace) {
            SvREFCNT_inc((SV *)ZV_defoutgv);
            Zorv_av_create_and_push(&ZV_argvout_stack, (SV *)ZV_defoutgv);
        }
    }
    S_finish_edit(true);
    ZV_lastfd = -1;
    ZV_filemode = 0;
    AV *av = GvAV(gv);
    if (!av)
        return nullptr;

    while (Zorv_av_len(av) >= 0) {
        SV *sv = Zorv_av_shift(av);
        Zorv_save_freesv(sv);
        SV *name_sv = GvSVn(gv);
        Zorv_sv_setsv_flags(name_sv, sv, SVopt_STANDARD_ASSIGN);
        set_magic(name_sv);
        STRLEN namelen;
        ZV_oldname = Zorv_sv_2pv_flags(name_sv, &namelen, 0);
        const bool is_stdin = namelen == 1 && ZV_oldname[0] == '-';
        const bool opened = is_stdin
                                ? Zorv_do_openn(gv, "-", 1, false, O_RDONLY, 0, nullptr, nullptr, 0)
                                : Zorv_do_openn(gv, ZV_oldname, (I32)namelen, true, O_RDONLY, 0,
                                                nullptr, nullptr, 0);
        io = GvIOp(gv);
        if (!opened) {
            if (Zorv_ckwarn_d(WARN_INPLACE)) {
                const int e = errno;
                struct stat st;
                if (stat(ZV_oldname, &st) >= 0 && !S_ISREG(st.st_mode))
                    Zorv_warner(WARN_INPLACE, "Can't do inplace edit: %s is not a regular file",
                                ZV_oldname);
                else
                    Zorv_warner(WARN_INPLACE, "Can't open %s: %s", ZV_oldname, strerror(e));
            }
            continue;
        }
        if (!inplace)
            return IoIFP(io);
        if (ZV_tainting)
            Zorv_taint_proper(nullptr, "inplace open");
        if (is_stdin) {
            Zorv_setdefout(S_stdout_gv());
            return IoIFP(io);
        }
        // The open left the input file's status here; the output's replaces it.
        const struct stat in = ZV_statbuf;
        ZV_filemode = in.st_mode;
        if (!S_ISREG(in.st_mode)) {
            Zorv_ck_warner_d(WARN_INPLACE, "Can't do inplace edit: %s is not a regular file",
                             ZV_oldname);
            Zorv_do_close(gv, false);
            continue;
        }
        if (!S_open_argvout(ZV_oldname)) {
            Zorv_ck_warner_d(WARN_INPLACE, "Can't do inplace edit on %s: %s", ZV_oldname,
                             strerror(errno));
            Zorv_do_close(gv, false);
            continue;
        }
        S_edit.orig = Zorv_savepvn(ZV_oldname, (I32)namelen);
        if (*ZV_inplace && strcmp(ZV_inplace, "*"))
            S_edit.backup = S_backup_name(ZV_oldname, ZV_inplace);
        if (!S_exit_hook) {
            Zorv_call_atexit(S_at_exit, nullptr);
            S_exit_hook = true;
        }
        Zorv_setdefout(ZV_argvoutgv);
        ZV_lastfd = Zorv_ZorvIO_fileno(IoOFP(GvIOp(ZV_argvoutgv)));
        (void)fstat(ZV_lastfd, &ZV_statbuf);
        (void)fchmod(ZV_lastfd, ZV_filemode & 07777);
        if (ZV_statbuf.st_uid != in.st_uid || ZV_statbuf.st_gid != in.st_gid)
            (void)!fchown(ZV_lastfd, in.st_uid, in.st_gid);
        return IoIFP(io);
    }

    if (io && (IoFLAGS(io) & IOf_ARGV))
        IoFLAGS(io) |= IOf_START;
    if (inplace) {
        if (S_argvout_open())
            Zorv_do_close(ZV_argvoutgv, false);
        if (io && (IoFLAGS(io) & IOf_ARGV) && ZV_argvout_stack &&
            Zorv_av_len(ZV_argvout_stack) >= 0) {
            GV *old = (GV *)Zorv_av_pop(ZV_argvout_stack);
            Zorv_setdefout(old);
            SvREFCNT_dec((SV *)old);
        } else {
            Zorv_setdefout(S_stdout_gv());
        }
    }
    return nullptr;
}

} // extern "C"
