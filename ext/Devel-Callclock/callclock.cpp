// Devel::Callclock: DB::sub and DB::goto as native subs that record every sub
// entry, return, goto and unwound level, with the process times in between, and
// write them to a profile file for a report tool to read.
#include <errno.h>
#include <stdlib.h>
#include <sys/times.h>
#include <unistd.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Profiles a program sub by sub. The debugger hooks DB::sub and DB::goto call prof_mark, which
// reads the process clocks, numbers each distinct sub and adds short records to a buffer, or
// straight to the file when buffering is off. One global ProfState carries everything between
// calls. Booting must set up the hash, key and buffer before the header, because the header times
// a probe sub through the same recording path, and it starts the run's clocks only afterwards. A
// full buffer is written by prof_dump_until; END writes the rest, fills in the totals and closes
// the file, which ends recording.
constexpr char S_VERSION[] = "20080331.00";

// Event kinds: the op numbers whose names they carry.
constexpr long S_ENTERSUB = 173;
constexpr long S_LEAVESUB = 174;
constexpr long S_DIE = 178;
constexpr long S_GOTO = 196;
constexpr long S_GV = 7;
constexpr long S_TIME = 307;

// A buffered record is one to four of these.
union Slot {
    // The first slot of a record holds its kind in num, and that kind alone tells how long the
    // record is: four slots for S_TIME and S_GV, two for the others.
    long num;
    // Heap copy owned by an S_GV record until S_drop_buffer frees it.
    char *name;
};

struct ProfState {
    U32 ticks_setting;
    char *out_name;
    ZorvIO *out_handle;
    // Offset of the blank line reserved in the header, where XS_END later writes the totals.
    Off_t header_pos;
    // Slots to collect before writing; 0 writes and flushes each record at once.
    I32 buffer_limit;
    // A forked child inherits the handle and the buffer but has another pid, so S_owner keeps it
    // from writing into its parent's file.
    pid_t owner_pid;
    struct tms start_tms, end_tms;
    clock_t start_real, end_real;
    // Ticks spent writing the profile, taken off the run totals in XS_END.
    long write_user, write_system, write_real;
    // Clock readings at the last recorded change; time records hold differences from these.
    long last_user, last_system, last_real;
    Slot *events;
    I32 events_max, events_len;
    // Maps a sub's address followed by package::name to the id used in the file.
    HV *sub_ids;
    SV *key_value;
    U32 total_marks;
    U32 last_id;
    U32 zorvdb_bits;
    // Number of DB::sub calls in progress, which check_depth compares with the depth saved on
    // entry.
    UV call_depth;
    CV *end_cv;
};

ProfState g_prof_state;

long S_hz() {
    return sysconf(_SC_CLK_TCK);
}

// The sub that $DB::sub names: an address, a name, or the code value itself.
CV *db_get_cv() {
    SV *sv = GvSV_(ZV_DBsub);
    if (sv && SvIOK(sv))
        return (CV *)(uintptr_t)SvIVX(sv);
    if (sv && SvPOK(sv))
        return Zorv_get_cvn_flags(SvPVX(sv), SvCUR(sv), GV_ADD | (SvUTF8(sv) ? SVf_UTF8 : 0));
    if (sv && SvROK(sv))
        return (CV *)SvRV(sv);
    Zorv_croak("Callclock: don't know what subroutine to profile");
}

// Grows by half, for example from 128 to 192 slots, and refuses a size whose byte count would pass
// I32_MAX.
void S_grow(ProfState &g) {
    const I32 max = g.events_max * 3 / 2;
    if ((size_t)max > (size_t)I32_MAX / sizeof(Slot))
        Zorv_croak("%s", ZV_memory_wrap);
    g.events = (Slot *)Zorv_safesysrealloc(g.events, (size_t)max * sizeof(Slot));
    g.events_max = max;
}

// Does no bounds check. prof_mark makes room for ten slots beforehand, the most one mark can add:
// four for time, four for a definition and two for the event.
void S_push(ProfState &g, long num) {
    g.events[g.events_len++].num = num;
}

// Drops the buffered records, freeing the names the sub definitions own.
void S_drop_buffer(ProfState &g) {
    // The steps must match the record lengths pushed in prof_mark; otherwise a tick count would be
    // read as a kind, or a number freed as a name.
    for (I32 i = 0; i < g.events_len;) {
        const long kind = g.events[i].num;
        if (kind == S_TIME) {
            i += 4;
        } else if (kind == S_GV) {
            Zorv_safesysfree(g.events[i + 2].name);
            Zorv_safesysfree(g.events[i + 3].name);
            i += 4;
        } else {
            i += 2;
        }
    }
    g.events_len = 0;
}

char S_event_char(long kind) {
    switch (kind) {
    case S_ENTERSUB:
        return '+';
    case S_LEAVESUB:
        return '-';
    case S_GOTO:
        return '*';
    default:
        return '/';
    }
}

// Writes the buffered records, then the time the writing took as the pseudo-sub
// Devel::Callclock::write.
void prof_dump_until(ProfState &g) {
    ZorvIO *out = g.out_handle;
    struct tms t1;
    const clock_t r1 = times(&t1);
    for (I32 i = 0; i < g.events_len;) {
        const long kind = g.events[i].num;
        if (kind == S_TIME) {
            ZorvIO_printf(out, "@ %ld %ld %ld\n", g.events[i + 1].num, g.events[i + 2].num,
                          g.events[i + 3].num);
            i += 4;
        } else if (kind == S_GV) {
            ZorvIO_printf(out, "& %lx %s %s\n", (unsigned long)g.events[i + 1].num,
                          g.events[i + 2].name, g.events[i + 3].name);
            i += 4;
        } else {
            ZorvIO_printf(out, "%c %lx\n", S_event_char(kind), (unsigned long)g.events[i + 1].num);
            i += 2;
        }
    }
    Zorv_ZorvIO_flush(out);
    // The definitions' names are printed from the buffer, so it can only be dropped after the
    // loop.
    S_drop_buffer(g);
    struct tms t2;
    const clock_t r2 = times(&t2);
    // A write during which no clock ticked is left out of the profile.
    if (t2.tms_utime != t1.tms_utime || t2.tms_stime != t1.tms_stime || r2 != r1) {
        const long u = (long)(t2.tms_utime - t1.tms_utime), s = (long)(t2.tms_stime - t1.tms_stime),
                   r = (long)(r2 - r1);
        g.write_user += u;
        g.write_system += s;
        g.write_real += r;
        ZorvIO_printf(out, "+ & Devel::Callclock::write\n@ %ld %ld %ld\n- & Devel::Callclock::write\n",
                      u, s, r);
        // Later differences start after the write, so its cost is not charged again to the next
        // sub.
        g.last_user = (long)t2.tms_utime;
        g.last_system = (long)t2.tms_stime;
        g.last_real = (long)r2;
        Zorv_ZorvIO_flush(out);
    }
}

bool S_owner(const ProfState &g) {
    return getpid() == g.owner_pid;
}

void prof_mark(long kind) {
    ProfState &g = g_prof_state;
    // Nothing is recorded once the profile is closed.
    if (!g.out_handle)
        return;
    const bool buffered = g.buffer_limit != 0;
    if (buffered && g.events_max < g.events_len + 10)
        S_grow(g);
    struct tms t;
    const clock_t r = times(&t);
    const long u = (long)t.tms_utime, s = (long)t.tms_stime, rl = (long)r;
    // When no clock has ticked since the last mark there is no time record, and a call to a known
    // sub costs just two slots.
    if (u != g.last_user || s != g.last_system || rl != g.last_real) {
        if (buffered) {
            S_push(g, S_TIME);
            S_push(g, u - g.last_user);
            S_push(g, s - g.last_system);
            S_push(g, rl - g.last_real);
        } else if (S_owner(g)) {
            ZorvIO_printf(g.out_handle, "@ %ld %ld %ld\n", u - g.last_user, s - g.last_system,
                          rl - g.last_real);
            Zorv_ZorvIO_flush(g.out_handle);
        }
        g.last_user = u;
        g.last_system = s;
        g.last_real = rl;
    }

    CV *cv = db_get_cv();
    GV *gv = CvGV(cv);
    const char *pkg = "(null)", *name = "(null)";
    if (gv && isGV_with_GP(gv)) {
        HV *stash = GvSTASH(gv);
        if (stash && HvNAME_get(stash))
            pkg = HvNAME_get(stash);
        name = GvNAME(gv);
    }
    SV *key = g.key_value;
    // The address separates subs that share a name, and the name separates subs that occupy the
    // same address at different times. The raw address may contain zero bytes, so the key is
    // passed with its length.
    Zorv_sv_setpvn(key, (const char *)&cv, sizeof cv);
    Zorv_sv_catpvn_flags(key, pkg, strlen(pkg), 0);
    Zorv_sv_catpvn_flags(key, "::", 2, 0);
    Zorv_sv_catpvn_flags(key, name, strlen(name), 0);
    // The last argument creates a missing entry, and a still undefined value then means that this
    // sub is new.
    SV **svp = Zorv_hv_fetch(g.sub_ids, SvPVX(key), (I32)SvCUR(key), 1);
    if (!SvOK(*svp)) {
        Zorv_sv_setiv(*svp, (IV)++g.last_id);
        // END's own entry is not recorded. In the owning process its return is not either, since
        // the handle is null by then.
        if (cv == g.end_cv)
            return;
        if (buffered) {
            S_push(g, S_GV);
            S_push(g, (long)g.last_id);
            g.events[g.events_len++].name = Zorv_savepv(pkg);
            g.events[g.events_len++].name = Zorv_savepv(name);
        } else if (S_owner(g)) {
            ZorvIO_printf(g.out_handle, "& %lx %s %s\n", (unsigned long)g.last_id, pkg, name);
            Zorv_ZorvIO_flush(g.out_handle);
        } else {
            // A process that may not write switches the debugger hooks off instead of paying for
            // marks that nobody will read.
            ZV_zorvdb = 0;
        }
    }
    const long id = (long)SvIVX(*svp);
    g.total_marks++;
    if (buffered) {
        S_push(g, kind);
        S_push(g, id);
        // Tested only after a whole record is in, so a dump never splits one and the length may
        // pass the limit by a few slots.
        if (g.events_len > g.buffer_limit) {
            if (S_owner(g)) {
                prof_dump_until(g);
            } else {
                S_drop_buffer(g);
                ZV_zorvdb = 0;
            }
        }
    } else if (S_owner(g)) {
        ZorvIO_printf(g.out_handle, "%c %lx\n", S_event_char(kind), (unsigned long)id);
        Zorv_ZorvIO_flush(g.out_handle);
    } else {
        ZV_zorvdb = 0;
    }
}

// Run when the scope of a DB::sub call is left: levels an exception skipped
// are recorded as unwound.
void check_depth(void *p) {
    ProfState &g = g_prof_state;
    const UV d = (UV)(uintptr_t)p;
    if (g.call_depth == d)
        return;
    if (g.call_depth < d) {
        Zorv_warn("garbled call depth when profiling");
        return;
    }
    // After a normal return the depths are equal. If an exception leaves three calls that began at
    // depth 2, call_depth is still 5 and three marks are made.
    for (UV levels = g.call_depth - d; levels; levels--)
        prof_mark(S_DIE);
    g.call_depth = d;
}

void XS_DB_sub(CV *cv) {
    (void)cv;
    ProfState &g = g_prof_state;
    SV **mark = ZV_stack_base + pop_mark();
    const UV depth = g.call_depth;
    HV *stash = ZV_curstash;
    const I32 scope = ZV_scopestack_ix;
    const I32 cxix = ZV_curstackinfo->si_cxix;
    Zorv_save_destructor_x(check_depth, (void *)(uintptr_t)depth);
    g.call_depth++;
    prof_mark(S_ENTERSUB);
    // The mark popped above goes back so that the real sub finds the same arguments.
    push_mark(mark);
    const I32 gimme = OP_GIMME(ZV_op, Zorv_block_gimme());
    // G_NODEBUG keeps this call from being sent to DB::sub again, which would recurse without end.
    Zorv_call_sv((SV *)db_get_cv(), gimme | G_NODEBUG);
    ZV_curstash = stash;
    if (ZV_scopestack_ix != scope || ZV_curstackinfo->si_cxix != cxix)
        Zorv_croak("panic: Devel::Callclock inconsistent subroutine return");
    prof_mark(S_LEAVESUB);
    g.call_depth--;
}

void XS_DB_goto(CV *cv) {
    (void)cv;
    SV **mark = ZV_stack_base + pop_mark();
    prof_mark(S_GOTO);
    // Discards the arguments, so nothing is returned.
    ZV_stack_sp = mark;
}

// The cost of the profiler itself: the same calls timed with and without it.
void test_time(long *over_u, long *over_s, long *over_r) {
    ProfState &g = g_prof_state;
    *over_u = *over_s = *over_r = 0;
    CV *probe = Zorv_get_cv("Devel::Callclock::NONESUCH_noxs", 0);
    if (!probe)
        return;
    const I32 limit = g.buffer_limit;
    const U32 marks = g.total_marks, last_id = g.last_id, zorvdb = ZV_zorvdb;
    HV *const stash = ZV_curstash;
    // Forces buffering with a limit the loop cannot reach, because the buffer is emptied before
    // each call. No file writing gets into the timing.
    g.buffer_limit = 1000000;
    long ticks[2][3];
    for (int pass = 0; pass < 2; pass++) {
        ZV_zorvdb = g.zorvdb_bits;
        // Pass 0 is the profiled run and pass 1 the baseline; the overhead is the first minus the
        // second, over 10000 calls each.
        ZV_curstash = pass ? ZV_debstash : ZV_defstash;
        struct tms t1, t2;
        const clock_t r1 = times(&t1);
        for (int i = 0; i < 100; i++)
            for (int j = 0; j < 100; j++) {
                S_drop_buffer(g);
                push_mark(ZV_stack_sp);
                Zorv_call_sv((SV *)probe, G_SCALAR | G_DISCARD);
            }
        const clock_t r2 = times(&t2);
        ZV_curstash = stash;
        ticks[pass][0] = (long)(t2.tms_utime - t1.tms_utime);
        ticks[pass][1] = (long)(t2.tms_stime - t1.tms_stime);
        ticks[pass][2] = (long)(r2 - r1);
    }
    S_drop_buffer(g);
    *over_u = ticks[0][0] - ticks[1][0];
    *over_s = ticks[0][1] - ticks[1][1];
    *over_r = ticks[0][2] - ticks[1][2];
    // The probe's id is not the program's: its first sub is id 1.
    Zorv_hv_clear(g.sub_ids);
    g.last_id = last_id;
    g.buffer_limit = limit;
    g.total_marks = marks;
    ZV_zorvdb = zorvdb;
}

void S_write_header(ProfState &g) {
    ZorvIO *out = g.out_handle;
    ZorvIO_printf(out, "#fOrTyTwO\n");
    ZorvIO_printf(out, "$hz=%ld;\n", S_hz());
    ZorvIO_printf(out, "$XS_VERSION='Callclock %s';\n", S_VERSION);
    ZorvIO_printf(out, "# All values are given in HZ\n");
    long u, s, r;
    test_time(&u, &s, &r);
    ZorvIO_printf(out, "$over_utime=%ld; $over_stime=%ld; $over_rtime=%ld;\n", u, s, r);
    ZorvIO_printf(out, "$over_tests=10000;\n");
    // The totals are known only at the end, so 240 blanks are reserved here. With 64-bit longs the
    // text XS_END puts there needs at most 125 bytes, so it cannot run into PART2.
    g.header_pos = Zorv_ZorvIO_tell(out);
    ZorvIO_printf(out, "%*s\n", 240, "");
    ZorvIO_printf(out, "\n");
    ZorvIO_printf(out, "PART2\n");
    Zorv_ZorvIO_flush(out);
}

void XS_END(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    ProfState &g = g_prof_state;
    if (g.out_handle && S_owner(g)) {
        g.end_real = times(&g.end_tms);
        if (g.buffer_limit)
            prof_dump_until(g);
        ZorvIO *out = g.out_handle;
        // Cleared before the file is closed, so that a later prof_mark returns at once.
        g.out_handle = nullptr;
        Zorv_ZorvIO_seek(out, g.header_pos, SEEK_SET);
        ZorvIO_printf(out, "$rrun_utime=%ld; $rrun_stime=%ld; $rrun_rtime=%ld;",
                      (long)(g.end_tms.tms_utime - g.start_tms.tms_utime) - g.write_user,
                      (long)(g.end_tms.tms_stime - g.start_tms.tms_stime) - g.write_system,
                      (long)(g.end_real - g.start_real) - g.write_real);
        ZorvIO_printf(out, "\n$total_marks=%ld", (long)g.total_marks);
        Zorv_ZorvIO_close(out);
    }
    xs_return0(a);
}

void XS_NONESUCH(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    xs_return0(a);
}

} // namespace

extern "C" void boot_Devel__Callclock(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin(S_VERSION);
    ProfState &g = g_prof_state;
    g.end_cv = Zorv_newXS("Devel::Callclock::END", XS_END, __FILE__);
    Zorv_newXS("Devel::Callclock::NONESUCH", XS_NONESUCH, __FILE__);
    g.buffer_limit = 16384;
    g.events_max = 128;
    if (!ZV_DBsub)
        Zorv_croak("Callclock: run zorv with -d to use Callclock.\n");
    const U8 dowarn = ZV_dowarn;
    // Warnings are off while the two hooks are installed, since they may replace subs that already
    // exist.
    ZV_dowarn = 0;
    Zorv_newXS("DB::sub", XS_DB_sub, __FILE__);
    Zorv_newXS("DB::goto", XS_DB_goto, __FILE__);
    ZV_dowarn = dowarn;
    if (ZV_DBsingle)
        Zorv_sv_setiv(ZV_DBsingle, 0);
    if (const char *s = getenv("ZORV_CALLCLOCK_BUFFER"))
        g.buffer_limit = (I32)atoi(s);
    g.ticks_setting = (U32)S_hz();
    if (const char *s = getenv("ZORV_CALLCLOCK_TICKS"))
        g.ticks_setting = (U32)atoi(s);
    const char *name = getenv("ZORV_CALLCLOCK_OUT_FILE_NAME");
    g.out_name = Zorv_savepv(name ? name : "tmon.out");
    g.out_handle = ZorvIO_open(g.out_name, "w");
    if (!g.out_handle)
        Zorv_croak("Callclock: unable to write '%s', errno = %d\n", g.out_name, errno);
    g.zorvdb_bits = 0xC1;
    g.sub_ids = (HV *)Zorv_newSV_type(SVt_PVHV);
    g.key_value = Zorv_newSV(256);
    Zorv_sv_setpvn(g.key_value, "", 0);
    g.owner_pid = getpid();
    g.events = (Slot *)Zorv_safesysmalloc((size_t)g.events_max * sizeof(Slot));
    g.events_len = 0;
    S_write_header(g);
    // Taken after the header, which keeps the probe calls out of the program's times.
    g.start_real = times(&g.start_tms);
    g.last_user = (long)g.start_tms.tms_utime;
    g.last_system = (long)g.start_tms.tms_stime;
    g.last_real = (long)g.start_real;
    // Set last, when the state that prof_mark relies on is complete.
    ZV_zorvdb = g.zorvdb_bits;
    Zorv_xs_boot_epilog(ax);
}
