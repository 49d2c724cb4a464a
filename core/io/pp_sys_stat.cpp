// stat, lstat and the one-letter file tests. They share one stat cache: the
// record of the last stat or lstat, what it was made on and how it went, which
// the "_" handle and stacked tests reuse without a new system call.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zorv/zorv.h"

extern "C" {

// Written by both stat and lstat calls, so its contents mean something only while ZV_laststatval
// is not negative.
struct stat ZV_statcache;
// The handle the record was made on. It is null when the record came from a file name, which is
// then in ZV_statname, or from a bare I/O reference.
GV *ZV_statgv = nullptr;
// The return value of the last stat. It starts at -1, so a test of "_" before any stat has run
// gives undef instead of reading an empty record.
I32 ZV_laststatval = -1;
// Tells a stat record from an lstat record. -l _ and lstat _ check it, because a record made by
// stat has followed the link and can't say whether the name was one.
U16 ZV_laststype = OP_STAT;

} // extern "C"

namespace {

constexpr U32 WARN_NEWLINE = 9;
constexpr U32 WARN_UNOPENED = 11;
constexpr int AMG_FTEST = 66;
// The bytes -T and -B look at.
constexpr SSize_t TEXT_WINDOW = 512;

// Relies on the file test ops having consecutive codes, from OP_FTRREAD first to OP_FTBINARY last.
// A test op numbered outside that range would not be seen as part of a stack.
inline bool S_is_ftest(const OP *o) {
    return o->op_type >= OP_FTRREAD && o->op_type <= OP_FTBINARY;
}

// The glob a handle operand is: a glob value or a reference to one.
GV *S_handle_of(SV *sv) {
    if (isGV_with_GP(sv))
        return (GV *)sv;
    if (SvROK(sv) && SvRV(sv) && isGV_with_GP(SvRV(sv)))
        return (GV *)SvRV(sv);
    return nullptr;
}

// Accepts null, a value that is not a glob and a glob without a body, and gives null for each, so
// callers can pass whatever S_handle_of or the op gave them.
IO *S_io_of(GV *gv) {
    return gv && isGV_with_GP(gv) && GvGP(gv) ? GvIOp(gv) : nullptr;
}

// The name for warnings, taken from GvEGV where it is set and else from the glob itself. A null
// gv, as an I/O reference gives, becomes an empty string.
const char *S_ename(GV *gv) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return "";
    return GvNAME(GvEGV(gv) ? GvEGV(gv) : gv);
}

// A plain string without get-magic is read in place. Everything else goes through the conversion,
// which also runs the magic, so calling this twice on a magical value runs its magic twice.
inline const char *S_pv(SV *sv, STRLEN *len) {
    if ((SvFLAGS(sv) & (SVf_POK | SVs_GMG)) == SVf_POK) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

void S_report(GV *gv, IO *io) {
    if (Zorv_ckwarn(WARN_UNOPENED) || Zorv_ckwarn(ZORV_WARN_CLOSED))
        Zorv_report_evil_fh(gv, io, ZV_op->op_type);
}

// Speaks up only if the name holds a newline, which typically means a line of input was used as a
// file name without being chomped. Callers use it after a failure.
void S_newline_warning(const char *name, STRLEN len, const char *what) {
    if (Zorv_ckwarn(WARN_NEWLINE) && memchr(name, '\n', len))
        Zorv_warner(WARN_NEWLINE, "Unsuccessful %s on filename containing newline", what);
}

// fstat of a handle's input stream, else of its directory stream.
I32 S_fstat_io(IO *io) {
    if (io && IoIFP(io))
        return fstat(Zorv_ZorvIO_fileno((ZorvIO *)IoIFP(io)), &ZV_statcache);
    if (io && IoDIRP(io))
        return fstat(Zorv_my_dirfd(IoDIRP(io)), &ZV_statcache);
    return -1;
}

// A handle stat that fills the cache; gv is null for an I/O-handle reference.
I32 S_stat_handle(GV *gv, IO *io) {
    // All four parts of the cache are set together, even if fstat then fails, so that a later "_"
    // never pairs this handle with the name or kind of an earlier stat.
    ZV_laststype = OP_STAT;
    ZV_statgv = gv;
    Zorv_sv_setpvn(ZV_statname, "", 0);
    ZV_laststatval = S_fstat_io(io);
    // Reports only a handle with neither a file nor a directory stream. When a stream exists and
    // fstat itself failed, errno tells the reason and no warning is given.
    if (ZV_laststatval < 0 && !(io && (IoIFP(io) || IoDIRP(io))))
        S_report(gv, io);
    return ZV_laststatval;
}

// A stat or lstat by name that fills the cache.
// flags: SVopt_GET_MAGIC when the name's get-magic is still to run.
I32 S_stat_name(SV *sv, bool link, const char *what, U32 flags = SVopt_GET_MAGIC) {
    // The name is first copied to ZV_statname and the system call uses that copy, so the cache
    // remembers exactly the path that was examined. Later -T _ or a stacked access test looks it
    // up there.
    STRLEN len;
    const char *name = (flags & SVopt_GET_MAGIC) ? S_pv(sv, &len) : Zorv_sv_2pv_flags(sv, &len, 0);
    // The caller may pass ZV_statname itself, and then the name is already in place and must not
    // be copied onto itself.
    if (sv != ZV_statname)
        Zorv_sv_setpvn(ZV_statname, name, len);
    ZV_statgv = nullptr;
    ZV_laststype = link ? OP_LSTAT : OP_STAT;
    const char *path = SvPVX_const(ZV_statname);
    ZV_laststatval = link ? lstat(path, &ZV_statcache) : stat(path, &ZV_statcache);
    if (ZV_laststatval < 0)
        S_newline_warning(path, SvCUR(ZV_statname), what);
    return ZV_laststatval;
}

// Stores the value after making room. The pointer passed in must not be used afterwards: the
// returned one comes from extend_arg_stack and is the new top.
SV **S_push(SV **sp, SV *sv) {
    sp = extend_arg_stack(sp, 1);
    *++sp = sv;
    return sp;
}

OP *S_result(SV *sv) {
    ZV_stack_sp = S_push(ZV_stack_sp, sv);
    return ZV_op->op_next;
}

OP *S_result_bool(bool yes) {
    return S_result(yes ? &ZV_sv_yes : &ZV_sv_no);
}

// An overloaded "-X" on an object operand answers the test. Returns the op to
// go on with when it did.
OP *S_ftest_overload(char letter) {
    // Gives null when the test must be done the usual way: the op has no operand on the stack, the
    // operand is not an overloaded object, or its overloading gave no answer.
    OP *const op = ZV_op;
    if (!(op->op_flags & OPf_KIDS))
        return nullptr;
    SV *arg = *ZV_stack_sp;
    if (!arg || !sv_is_overloaded_ref(arg))
        return nullptr;
    SV *r = Zorv_amagic_call(arg, sv_2mortal(newSVpvn(&letter, 1)), AMG_FTEST, AMGopt_UNARY);
    if (!r)
        return nullptr;
    // Two tests in a row on one object must each be able to ask it. If the first answers true, the
    // object stays on the stack for the second. A false answer replaces it, and the next test's
    // prologue then stops there.
    const OP *next = op->op_next;
    // A true answer leaves the object for the stacked test that follows.
    if (!(next && S_is_ftest(next) && (next->op_private & OPpFT_STACKED) && SvTRUE(r)))
        *ZV_stack_sp = r;
    return op->op_next;
}

// The steps every file test but -l starts with: overloading, then the short
// cut of a stacked test whose previous test failed (its result stays).
OP *S_ftest_prologue(char letter) {
    // A non-null return means the result is already on the stack and the caller must return at
    // once. The order matters: the overload check needs the operand that the stacked branch pops.
    if (OP *next = S_ftest_overload(letter))
        return next;
    if (ZV_op->op_private & OPpFT_STACKED) {
        if (!SvTRUE(*ZV_stack_sp))
            return ZV_op->op_next;
        // Drops the true result of the previous test, so that this test's own result takes its
        // slot and the stack doesn't grow with each stacked test.
        ZV_stack_sp--;
    }
    return nullptr;
}

// The target of the op set to a number and pushed.
OP *S_result_iv(IV value) {
    // The number goes into the op's own pad variable, not a new mortal, so the next run of the
    // same op overwrites it. Set-magic runs after the value is stored.
    SV *targ = PAD_SV(ZV_op->op_targ);
    sv_setiv_fast(targ, value);
    set_magic(targ);
    return S_result(targ);
}

OP *S_result_nv(NV value) {
    SV *targ = PAD_SV(ZV_op->op_targ);
    sv_setnv_fast(targ, value);
    set_magic(targ);
    return S_result(targ);
}

// The current group id is compared first, because the supplementary list need not contain it. The
// list is then fetched in two calls, one for the count and one to fill a buffer of that size.
bool S_ingroup(gid_t testgid, bool effective) {
    if (testgid == (gid_t)(effective ? ZV_egid : ZV_gid))
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    if ((size_t)count > (size_t)-1 / sizeof(gid_t))
        Zorv_croak("panic: memory wrap");
    gid_t *groups = (gid_t *)Zorv_safesysmalloc((size_t)count * sizeof(gid_t));
    // If this second call fails, got is -1, the loop starts at -2 and doesn't run, and the answer
    // is false with the buffer still freed.
    const int got = getgroups(count, groups);
    bool found = false;
    for (int i = got - 1; i >= 0; i--) {
        if (groups[i] == testgid) {
            found = true;
            break;
        }
    }
    Zorv_safesysfree(groups);
    return found;
}

// The system's own test with the effective ids, so that no id is ever swapped.
int S_emulate_eaccess(const char *path, int mode) {
    // Plain access() checks with the real ids. AT_EACCESS makes the kernel use the effective ones,
    // which is what the lowercase -r, -w and -x ask about.
    return faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}

// Whether len bytes at s look like text, by the share of odd bytes.
bool S_looks_like_text(const U8 *s, SSize_t len) {
    const bool locale = ZV_curcop && (ZV_curcop->cop_hints & HINT_LOCALE);
    SSize_t odd = 0;
    for (SSize_t i = 0; i < len; i++) {
        const U8 c = s[i];
        if (!c) {
            // One zero byte settles it: adding len makes odd * 3 at least three times len, so the
            // final comparison fails whatever the other bytes are.
            odd += len;
            break;
        }
        if (c & 0x80) {
            if (locale && isalpha(c))
                continue;
            if (c >= 0xC0 && c <= 0xFD) {
                // A lead byte with all its continuation bytes counts as good text and is skipped
                // whole. For a three-byte character n is 3, two continuation bytes are checked,
                // and i moves on by 2 before the loop adds 1. The test against len - i keeps the
                // reads inside the window.
                const SSize_t n = ZV_utf8skip[c];
                if (n < len - i) {
                    SSize_t j = 1;
                    while (j < n && (s[i + j] & 0xC0) == 0x80)
                        j++;
                    if (j == n) {
                        i += n - 1;
                        continue;
                    }
                }
            }
            // Reached by a high byte that is neither a letter under the locale nor the start of an
            // accepted sequence. Only this byte is counted, and the scan resumes at the one after
            // it.
            odd++;
        } else if (c < 32 && c != 8 && c != '\t' && c != '\n' && c != '\f' && c != '\r' &&
                   c != 27) {
            odd++;
        }
    }
    // Up to a third may be odd. In 512 bytes, 170 odd ones give 510 and pass as text, while 171
    // give 513 and don't.
    return odd * 3 <= len;
}

} // namespace

extern "C" {

// Finds the operand in one of three places: the op itself for a bareword handle, the cache for a
// stacked test, or the stack. Whatever was on the stack is popped here, so callers just push their
// result.
I32 Zorv_my_stat_flags(U32 flags) {
    SV **sp = ZV_stack_sp;
    GV *gv = nullptr;
    IO *io = nullptr;
    if (ZV_op->op_flags & OPf_REF) {
        gv = (GV *)cSVOPx(ZV_op)->op_sv;
        // Nothing is popped for a handle held by the op, so room is made now for the result the
        // caller will push.
        ZV_stack_sp = extend_arg_stack(sp, 1);
    } else if (ZV_op->op_private & OPpFT_STACKED) {
        // The prologue has already popped the previous result, so the stack is left alone and the
        // last record answers.
        return ZV_laststatval;
    } else {
        SV *sv = *sp;
        ZV_stack_sp = sp - 1;
        gv = S_handle_of(sv);
        if (!gv) {
            if (SvROK(sv) && SvRV(sv) && SvTYPE(SvRV(sv)) == SVt_PVIO)
                return S_stat_handle(nullptr, (IO *)SvRV(sv));
            return S_stat_name(sv, false, "stat", flags);
        }
    }
    // This is the "_" handle: the last stat's result is returned and the cache is not touched.
    if (gv == ZV_defgv)
        return ZV_laststatval;
    io = S_io_of(gv);
    return S_stat_handle(gv, io);
}

I32 Zorv_my_stat(void) {
    return Zorv_my_stat_flags(SVopt_GET_MAGIC);
}

I32 Zorv_my_lstat_flags(U32 flags) {
    static const char no_prev_lstat[] = "The stat preceding -l _ wasn't an lstat";
    if (ZV_op->op_flags & OPf_REF) {
        GV *gv = (GV *)cSVOPx(ZV_op)->op_sv;
        ZV_stack_sp = extend_arg_stack(ZV_stack_sp, 1);
        if (gv == ZV_defgv) {
            // A record left by stat describes the link's target, so answering -l from it would be
            // wrong for every link. That is an error and not a false result.
            if (ZV_laststype != OP_LSTAT)
                Zorv_croak(no_prev_lstat);
            return ZV_laststatval;
        }
        if (Zorv_ckwarn(ZORV_WARN_IO))
            Zorv_warner(ZORV_WARN_IO, "Use of -l on filehandle %s", S_ename(gv));
        return (ZV_laststatval = -1);
    }
    if (ZV_op->op_private & OPpFT_STACKED) {
        // Another test's result: answer from the record it left.
        ZV_stack_sp--;
        if (ZV_laststype != OP_LSTAT && Zorv_ckwarn(ZORV_WARN_IO))
            Zorv_croak(no_prev_lstat);
        return ZV_laststatval;
    }
    // Kind and handle are recorded before the operand is examined, so the cache no longer names an
    // earlier handle if the function leaves early.
    ZV_laststype = OP_LSTAT;
    ZV_statgv = nullptr;
    SV *sv = *ZV_stack_sp--;
    if (SvROK(sv) && SvRV(sv) && isGV_with_GP(SvRV(sv)) && Zorv_ckwarn(ZORV_WARN_IO)) {
        Zorv_warner(ZORV_WARN_IO, "Use of -l on filehandle %s", S_ename((GV *)SvRV(sv)));
        return (ZV_laststatval = -1);
    }
    return S_stat_name(sv, true, "lstat", flags);
}

I32 Zorv_my_lstat(void) {
    return Zorv_my_lstat_flags(SVopt_GET_MAGIC);
}

// Works out access from the mode bits alone, for the case where the system isn't asked. The mode
// is given as an owner bit: S_IRUSR is 0400, and shifting by 3 or 6 turns it into the group's 0040
// or the others' 0004.
bool Zorv_cando(mode_t mode, bool effective, const struct stat *statbufp) {
    const uid_t uid = (uid_t)(effective ? ZV_euid : ZV_uid);
    // Root may read and write whatever the bits say, but may execute a file only if at least one
    // of its three execute bits is set. Directories can always be searched.
    if (uid == 0) {
        if (mode == S_IXUSR)
            return (statbufp->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) ||
                   S_ISDIR(statbufp->st_mode);
        return true;
    }
    // The first class that fits decides alone. With mode 0044 the owner is refused reading
    // although everybody else is allowed, so the checks must not be merged or reordered.
    if (statbufp->st_uid == uid)
        return statbufp->st_mode & mode;
    if (S_ingroup(statbufp->st_gid, effective))
        return statbufp->st_mode & (mode >> 3);
    return statbufp->st_mode & (mode >> 6);
}

OP *Zorv_pp_stat(void) {
    OP *const op = ZV_op;
    const bool is_lstat = op->op_type == OP_LSTAT;
    SV **sp = ZV_stack_sp;
    GV *gv = nullptr;
    IO *io = nullptr;
    bool handle = true;
    bool have_io = false;
    if (op->op_flags & OPf_REF) {
        gv = (GV *)cSVOPx(op)->op_sv;
    } else {
        SV *sv = *sp--;
        ZV_stack_sp = sp;
        gv = S_handle_of(sv);
        if (!gv) {
            if (SvROK(sv) && SvRV(sv) && SvTYPE(SvRV(sv)) == SVt_PVIO) {
                io = (IO *)SvRV(sv);
                have_io = true;
            } else {
                handle = false;
                S_stat_name(sv, is_lstat, "stat");
            }
        }
    }
    if (handle) {
        // True for "_" alone. An I/O reference leaves gv null and must never be mistaken for the
        // cache, hence the have_io test.
        const bool cached = !have_io && gv == ZV_defgv;
        if (is_lstat) {
            if (!cached) {
                // lstat on a real handle warns and then does an ordinary handle stat. That records
                // OP_STAT, so a following lstat _ dies.
                if (Zorv_ckwarn(ZORV_WARN_IO))
                    Zorv_warner(ZORV_WARN_IO, "lstat() on filehandle %s", S_ename(gv));
            } else if (ZV_laststype != OP_LSTAT) {
                Zorv_croak("The stat preceding lstat() wasn't an lstat");
            }
        }
        if (!cached)
            S_stat_handle(gv, have_io ? io : S_io_of(gv));
    }
    sp = ZV_stack_sp;
    const U8 gimme = op_gimme(op);
    const bool ok = ZV_laststatval >= 0;
    // Scalar context gets just true or false, void context nothing. List context gets the thirteen
    // fields, or an empty list after a failure.
    if (gimme != G_ARRAY) {
        if (gimme != G_VOID)
            sp = S_push(sp, ok ? &ZV_sv_yes : &ZV_sv_no);
        ZV_stack_sp = sp;
        return op->op_next;
    }
    if (ok) {
        const struct stat &st = ZV_statcache;
        // Room is made once for all the pushes below, so a field added to the list needs this
        // number raised too.
        sp = extend_arg_stack(sp, 13);
        *++sp = sv_2mortal(newSViv((IV)st.st_dev));
        *++sp = sv_2mortal(newSViv((IV)st.st_ino));
        *++sp = sv_2mortal(newSVuv((UV)st.st_mode));
        *++sp = sv_2mortal(newSVuv((UV)st.st_nlink));
        *++sp = sv_2mortal(newSViv((IV)st.st_uid));
        *++sp = sv_2mortal(newSViv((IV)st.st_gid));
        *++sp = sv_2mortal(newSViv((IV)st.st_rdev));
        *++sp = sv_2mortal(newSViv((IV)st.st_size));
        *++sp = sv_2mortal(newSViv((IV)st.st_atime));
        *++sp = sv_2mortal(newSViv((IV)st.st_mtime));
        *++sp = sv_2mortal(newSViv((IV)st.st_ctime));
        *++sp = sv_2mortal(newSVuv((UV)st.st_blksize));
        *++sp = sv_2mortal(newSVuv((UV)st.st_blocks));
    }
    ZV_stack_sp = sp;
    return op->op_next;
}

// -R -W -X -r -w -x
OP *Zorv_pp_ftrread(void) {
    // Indexed by the distance from OP_FTRREAD, so the letters must stand in the order of the op
    // codes. The three real-id tests come first, which the comparison with OP_FTEREAD below
    // depends on as well.
    static const char letters[] = "RWXrwx";
    const I32 type = ZV_op->op_type;
    if (OP *next = S_ftest_prologue(letters[type - OP_FTRREAD]))
        return next;
    mode_t bit;
    int amode;
    switch (type) {
    case OP_FTRREAD:
    case OP_FTEREAD:
        bit = S_IRUSR;
        amode = R_OK;
        break;
    case OP_FTRWRITE:
    case OP_FTEWRITE:
        bit = S_IWUSR;
        amode = W_OK;
        break;
    default:
        bit = S_IXUSR;
        amode = X_OK;
        break;
    }
    const bool effective = type >= OP_FTEREAD;
    const U8 priv = ZV_op->op_private;
    // With this flag the system is asked about the path, which takes account of things the mode
    // bits don't show, such as access lists or a read-only file system. Without a path, the mode
    // bits below decide.
    if (priv & OPpFT_ACCESS) {
        SV *path_sv = nullptr;
        if (!(priv & OPpFT_STACKED)) {
            path_sv = *ZV_stack_sp--;
        } else if (!ZV_statgv && SvCUR(ZV_statname)) {
            // Stacked on another test: the file that test looked at.
            path_sv = ZV_statname;
        }
        if (path_sv) {
            STRLEN len;
            const char *path = S_pv(path_sv, &len);
            const int r = effective ? S_emulate_eaccess(path, amode) : access(path, amode);
            // A test stacked on this one reads the cache: give it this file's record.
            const OP *next = ZV_op->op_next;
            // access() fills no record, so an extra stat is paid for when a stacked test will read
            // one. It is skipped if the path came from ZV_statname, since the record is then
            // already about that file.
            if (r == 0 && next && S_is_ftest(next) && (next->op_private & OPpFT_STACKED) &&
                path_sv != ZV_statname)
                S_stat_name(path_sv, false, "stat");
            if (r == 0)
                return S_result(&ZV_sv_yes);
            return S_result(r < 0 ? &ZV_sv_undef : &ZV_sv_no);
        }
    }
    if (Zorv_my_stat() < 0)
        return S_result(&ZV_sv_undef);
    return S_result_bool(Zorv_cando(bit, effective, &ZV_statcache));
}

// -e -s -M -A -C
OP *Zorv_pp_ftis(void) {
    static const char letters[] = "esMAC";
    const I32 type = ZV_op->op_type;
    if (OP *next = S_ftest_prologue(letters[type - OP_FTIS]))
        return next;
    if (Zorv_my_stat() < 0)
        return S_result(&ZV_sv_undef);
    switch (type) {
    case OP_FTIS:
        return S_result(&ZV_sv_yes);
    case OP_FTSIZE:
        // An empty file gives 0, which is false but defined, so it can be told from the undef of a
        // failed stat.
        return S_result_iv((IV)ZV_statcache.st_size);
    case OP_FTMTIME:
        // Age in days, counted back from ZV_basetime. A file changed 43200 seconds before it gives
        // 0.5, and one changed after it gives a negative number.
        return S_result_nv(((NV)ZV_basetime - (NV)ZV_statcache.st_mtime) / 86400.0);
    case OP_FTATIME:
        return S_result_nv(((NV)ZV_basetime - (NV)ZV_statcache.st_atime) / 86400.0);
    default:
        return S_result_nv(((NV)ZV_basetime - (NV)ZV_statcache.st_ctime) / 86400.0);
    }
}

// -O -o -z -S -c -b -f -d -p -u -g -k
OP *Zorv_pp_ftrowned(void) {
    static const char letters[] = "OozScbfdpugk";
    const I32 type = ZV_op->op_type;
    if (OP *next = S_ftest_prologue(letters[type - OP_FTROWNED]))
        return next;
    if (Zorv_my_stat() < 0)
        return S_result(&ZV_sv_undef);
    const struct stat &st = ZV_statcache;
    // The file type is a value in these bits, not a set of flags, so it is masked and compared
    // whole. A socket (0140000) contains the bit of a regular file (0100000), and a plain bit test
    // would mix them up.
    const mode_t fmt = st.st_mode & S_IFMT;
    bool yes;
    switch (type) {
    case OP_FTROWNED:
        yes = st.st_uid == (uid_t)ZV_uid;
        break;
    case OP_FTEOWNED:
        yes = st.st_uid == (uid_t)ZV_euid;
        break;
    case OP_FTZERO:
        yes = st.st_size == 0;
        break;
    case OP_FTSOCK:
        yes = fmt == S_IFSOCK;
        break;
    case OP_FTCHR:
        yes = fmt == S_IFCHR;
        break;
    case OP_FTBLK:
        yes = fmt == S_IFBLK;
        break;
    case OP_FTFILE:
        yes = fmt == S_IFREG;
        break;
    case OP_FTDIR:
        yes = fmt == S_IFDIR;
        break;
    case OP_FTPIPE:
        yes = fmt == S_IFIFO;
        break;
    case OP_FTSUID:
        yes = st.st_mode & S_ISUID;
        break;
    case OP_FTSGID:
        yes = st.st_mode & S_ISGID;
        break;
    default:
        yes = st.st_mode & S_ISVTX;
        break;
    }
    return S_result_bool(yes);
}

OP *Zorv_pp_ftlink(void) {
    // The shared prologue is left out because Zorv_my_lstat deals with the stacked case and pops
    // the operand itself.
    if (OP *next = S_ftest_overload('l'))
        return next;
    if (Zorv_my_lstat() < 0)
        return S_result(&ZV_sv_undef);
    return S_result_bool(S_ISLNK(ZV_statcache.st_mode));
}

OP *Zorv_pp_fttty(void) {
    if (OP *next = S_ftest_prologue('t'))
        return next;
    GV *gv = nullptr;
    SV *name = nullptr;
    if (ZV_op->op_flags & OPf_REF) {
        gv = (GV *)cSVOPx(ZV_op)->op_sv;
    } else {
        SV *sv = *ZV_stack_sp--;
        gv = S_handle_of(sv);
        if (!gv) {
            name = sv;
            // Magic is run once here, and the conversion further down passes 0 as its flags so
            // that it doesn't run again.
            if (SvGMAGICAL(sv))
                Zorv_mg_get(sv);
            if (SvOK(sv))
                gv = Zorv_gv_fetchsv(sv, 0, SVt_PVIO);
        }
    }
    int fd;
    IO *io = S_io_of(gv);
    if (io && IoIFP(io)) {
        fd = Zorv_ZorvIO_fileno((ZorvIO *)IoIFP(io));
    } else if (name && SvOK(name)) {
        STRLEN len;
        const char *s = Zorv_sv_2pv_flags(name, &len, 0);
        // What is not an open handle may still be a descriptor number. Only the first character
        // has to be a digit: atoi reads "3x" as 3, while "x3" gives undef.
        if (!(*s >= '0' && *s <= '9'))
            return S_result(&ZV_sv_undef);
        fd = atoi(s);
    } else {
        return S_result(&ZV_sv_undef);
    }
    return S_result_bool(isatty(fd));
}

// -T and -B
OP *Zorv_pp_fttext(void) {
    const bool text = ZV_op->op_type == OP_FTTEXT;
    if (OP *next = S_ftest_prologue(text ? 'T' : 'B'))
        return next;
    GV *gv = nullptr;
    SV *name = nullptr;
    if (ZV_op->op_flags & OPf_REF) {
        gv = (GV *)cSVOPx(ZV_op)->op_sv;
        ZV_stack_sp = extend_arg_stack(ZV_stack_sp, 1);
    } else if (ZV_op->op_private & OPpFT_STACKED) {
        gv = ZV_defgv;
    } else {
        SV *sv = *ZV_stack_sp--;
        gv = S_handle_of(sv);
        if (!gv)
            name = sv;
    }
    // "_" and a stacked test reuse what was last examined, the handle if there is one and else the
    // name. The bytes have to be read anew, because the cache holds just the stat record.
    if (gv == ZV_defgv) {
        if (ZV_statgv)
            gv = ZV_statgv;
        else {
            gv = nullptr;
            name = ZV_statname;
        }
    } else if (gv) {
        // The old record is marked failed before anything is tried, so that an early return for a
        // closed handle doesn't leave "_" answering for another file.
        ZV_statgv = gv;
        ZV_laststatval = -1;
        Zorv_sv_setpvn(ZV_statname, "", 0);
    }

    // Lives at function level because bytes points into it after the branch that fills it has
    // ended.
    U8 local[TEXT_WINDOW];
    const U8 *bytes;
    SSize_t len;
    if (gv) {
        IO *io = S_io_of(gv);
        ZorvIO *fp = io ? (ZorvIO *)IoIFP(io) : nullptr;
        if (!fp) {
            S_report(gv, io);
            // Set after the report, so that nothing done while warning can replace the reason the
            // caller sees.
            errno = EBADF;
            return S_result(&ZV_sv_undef);
        }
        // The test has to look at buffered data without consuming it, which needs a stream that
        // exposes its buffer.
        if (!ZorvIO_has_base(fp))
            Zorv_croak("-T and -B not implemented on filehandles");
        ZV_laststatval = fstat(Zorv_ZorvIO_fileno(fp), &ZV_statcache);
        if (ZV_laststatval < 0)
            return S_result(&ZV_sv_undef);
        if (S_ISDIR(ZV_statcache.st_mode))
            return S_result_bool(!text);
        // With nothing buffered, reading one byte makes the stream fill its buffer, and pushing
        // the byte back leaves the read position where the program had it.
        if (Zorv_ZorvIO_get_cnt(fp) <= 0) {
            const int c = ZorvIO_getc(fp);
            if (c != -1)
                (void)ZorvIO_ungetc(fp, c);
        }
        // Still nothing means end of file. An empty file counts as both text and binary, so -T and
        // -B both say yes.
        if (Zorv_ZorvIO_get_cnt(fp) <= 0)
            return S_result(&ZV_sv_yes);
        len = Zorv_ZorvIO_get_bufsiz(fp);
        if (len > TEXT_WINDOW)
            len = TEXT_WINDOW;
        bytes = (const U8 *)Zorv_ZorvIO_get_base(fp);
    } else {
        ZV_statgv = nullptr;
        ZV_laststype = OP_STAT;
        STRLEN namelen;
        const char *s = S_pv(name, &namelen);
        if (name != ZV_statname)
            Zorv_sv_setpvn(ZV_statname, s, namelen);
        const char *path = SvPVX_const(ZV_statname);
        // Stat first: a FIFO or a device is never opened to be read.
        ZV_laststatval = stat(path, &ZV_statcache);
        if (ZV_laststatval < 0) {
            S_newline_warning(path, SvCUR(ZV_statname), "open");
            return S_result(&ZV_sv_undef);
        }
        len = 0;
        if (S_ISREG(ZV_statcache.st_mode)) {
            ZorvIO *fp = ZorvIO_open(path, "r");
            if (!fp) {
                S_newline_warning(path, SvCUR(ZV_statname), "open");
                return S_result(&ZV_sv_undef);
            }
            // The record is taken again from the open file, so that it describes the file whose
            // bytes are read even if the name was pointed elsewhere since the stat.
            ZV_laststatval = fstat(Zorv_ZorvIO_fileno(fp), &ZV_statcache);
            if (ZV_laststatval < 0) {
                (void)Zorv_ZorvIO_close(fp);
                return S_result(&ZV_sv_undef);
            }
            (void)ZorvIO_binmode(fp, '<', 0, nullptr);
            len = Zorv_ZorvIO_read(fp, local, sizeof local);
            (void)Zorv_ZorvIO_close(fp);
        }
        // No bytes were read: an empty file, or something that was not opened. Both tests then say
        // yes, except that -T says no for a directory.
        if (len <= 0)
            return S_result_bool(!(text && S_ISDIR(ZV_statcache.st_mode)));
        bytes = local;
    }
    const bool looks_text = S_looks_like_text(bytes, len);
    return S_result_bool(text ? looks_text : !looks_text);
}

} // extern "C"
