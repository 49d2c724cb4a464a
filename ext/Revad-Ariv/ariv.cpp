// Revad::Ariv: dumps of values and of the main program to standard error,
// reference counts, the glob of a code value, the choice of run loop and the
// statistics of the pads of every compiled sub.
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Gives scripts a view of interpreter internals: dumps of values, reference counts, run loop
// selection and pad usage of compiled subs. Dumps and statistics are written to the interpreter's
// standard error, while the subs return little or nothing. Dump and DumpArray meet in S_dump,
// which applies the package settings. DeadCode walks the value arenas, gives each suitable sub to
// S_dead_code_sub and gathers the figures in Counts. The boot function at the end makes the subs
// callable by name.
IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// The settings of the package variables, read at each dump.
void S_dump(SV *sv, I32 lim) {
    // Either lookup may yield null when the variable does not exist; the limit is then 0 and op
    // dumping stays off.
    SV *pvlim = Zorv_get_sv("Revad::Ariv::pv_limit", 0);
    SV *dumpops = Zorv_get_sv("Revad::Ariv::dump_ops", 0);
    const STRLEN limit = pvlim ? (STRLEN)S_iv(pvlim) : 0;
    const bool ops = dumpops && Zorv_sv_2bool(dumpops);
    // The indent is interpreter-wide and also governs other dumps, so it is saved, set to 2 for
    // this dump and put back.
    const U16 indent = ZV_dumpindent;
    ZV_dumpindent = 2;
    Zorv_do_sv_dump(0, Zorv_ZorvIO_stderr(), sv, 0, lim, ops, limit);
    ZV_dumpindent = indent;
}

void XS_Dump(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "sv, lim=4");
    const I32 lim = a.items > 1 ? (I32)S_iv(a.arg(1)) : 4;
    S_dump(a.arg(0), lim);
    xs_return0(a);
}

void XS_DumpArray(CV *cv) {
    // The -1 stands for no upper bound on the number of values after the limit.
    const Args a = xs_args(cv, 1, -1, "lim, ...");
    const I32 lim = (I32)S_iv(a.arg(0));
    for (I32 i = 1; i < a.items; i++) {
        SV *sv = a.arg(i);
        // Argument 0 is the limit, so argument 1 is printed as element 0. The address shown is
        // that of the value itself.
        ZorvIO_printf(Zorv_ZorvIO_stderr(), "Elt No. %ld  0x%lx\n", (long)(i - 1),
                      (unsigned long)(UV)sv);
        S_dump(sv, lim);
    }
    xs_return0(a);
}

void XS_DumpProg(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    Zorv_warn("dumpindent is %d", (int)ZV_dumpindent);
    // Without a main program tree only the indent message appears.
    if (ZV_main_root)
        Zorv_op_dump(ZV_main_root);
    xs_return0(a);
}

// Reports the count of the argument itself; if that is a reference, the thing it points to is not
// consulted.
void XS_SvREFCNT(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    SV *targ = xs_target();
    Zorv_sv_setiv(targ, (IV)SvREFCNT(a.arg(0)));
    set_magic(targ);
    xs_return1(a, targ);
}

void XS_SvREFCNT_inc(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    // Hands back the same value with its count raised by one and nothing here to lower it again;
    // SvREFCNT_dec is the counterpart.
    xs_return1(a, SvREFCNT_inc(a.arg(0)));
}

void XS_SvREFCNT_dec(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    SV *sv = a.arg(0);
    // The last reference gone, nothing is left to hand back.
    const bool last = SvREFCNT(sv) <= 1;
    // The count had to be read before this call, since afterwards the value may be gone and must
    // not be touched.
    Zorv_sv_free(sv);
    if (last)
        xs_return0(a);
    else
        xs_return1(a, sv);
}

// Pad statistics of one level: references, strings and the argument array.
struct Counts {
    long refs, strings, string_bytes, argsarray, argsstrings;
    void add(const Counts &o) {
        refs += o.refs;
        strings += o.strings;
        string_bytes += o.string_bytes;
        argsarray += o.argsarray;
        argsstrings += o.argsstrings;
    }
};

// True for string-capable types that are not references and have a buffer with a nonzero allocated
// size. Arrays, hashes and code fall outside the type range.
bool S_has_buffer(SV *sv) {
    const svtype t = SvTYPE(sv);
    return ((t >= SVt_PV && t <= SVt_PVMG) || t == SVt_PVLV) && !SvROK(sv) && SvPVX(sv) &&
           SvLEN(sv);
}

// Splits a buffer evenly among its holders, so that a shared string is not counted in full each
// time: 32 bytes with 3 references count as 10. A zero count would divide by zero and yields the
// full size instead.
long S_share(SV *sv) {
    return SvREFCNT(sv) ? (long)(SvLEN(sv) / SvREFCNT(sv)) : (long)SvLEN(sv);
}

// Gives the last index, not the number of elements, so loops over it run up to and including the
// result. A magical array is asked through its magic because its own fill field may not tell the
// size.
I32 S_last_index(AV *av) {
    return SvRMAGICAL(av) ? Zorv_mg_size((SV *)av) : (I32)AvFILLp(av);
}

void S_dead_code_sub(CV *cv, Counts &grand) {
    ZorvIO *err = Zorv_ZorvIO_stderr();
    Zorv_do_gvgv_dump(0, err, "GVGV::GV", CvGV(cv));
    // A sub that is running has its pads in use, so it is named but adds nothing to the totals.
    if (CvDEPTH(cv)) {
        ZorvIO_printf(err, "  busy\n");
        return;
    }
    AV *padlist = (AV *)CvPADLIST(cv);
    if (!padlist)
        return;
    const I32 last = S_last_index(padlist);
    Counts total = {};
    bool dumpit = false;
    // Starts at 1 because entry 0 of the pad list is not one of the levels measured here.
    for (I32 i = 1; i <= last; i++) {
        Counts level = {};
        AV *pad = (AV *)AvARRAY(padlist)[i];
        // Slot 0 of a pad is taken as its argument array. A missing or empty pad gives null, and
        // the continue below keeps such a level from reaching the pad loop, so pad is not null
        // there.
        AV *args = pad && AvFILLp(pad) >= 0 ? (AV *)AvARRAY(pad)[0] : nullptr;
        if (!args || (SV *)args == &ZV_sv_undef) {
            ZorvIO_printf(err, "    closure-template\n");
            continue;
        }
        // Counts allocated slots, used or not, at 8 bytes each: a highest index of 3 gives 32
        // bytes.
        level.argsarray = (long)(AvMAX(args) + 1) * 8;
        if (AvREAL(args)) {
            for (I32 j = 0; j <= AvFILLp(args); j++) {
                SV *e = AvARRAY(args)[j];
                if (!e)
                    continue;
                if (SvROK(e)) {
                    ZorvIO_printf(err, "     ref in args!\n");
                    level.refs++;
                } else if (S_has_buffer(e)) {
                    level.argsstrings += S_share(e);
                }
            }
        }
        // Starts at 1, since slot 0 was handled above as the argument array.
        for (I32 j = 1; j <= AvFILLp(pad); j++) {
            SV *e = AvARRAY(pad)[j];
            if (!e)
                continue;
            const svtype t = SvTYPE(e);
            if (SvROK(e)) {
                level.refs++;
                Zorv_do_sv_dump(0, err, e, 0, 4, false, 0);
                dumpit = true;
            } else if (t >= SVt_PVAV && t <= SVt_PVIO) {
                level.refs++;
                if (!(SvFLAGS(e) & SVs_PADMY)) {
                    Zorv_do_sv_dump(0, err, e, 0, 4, false, 0);
                    dumpit = true;
                }
            } else if (S_has_buffer(e)) {
                level.strings++;
                level.string_bytes += S_share(e);
            }
        }
        ZorvIO_printf(err,
                      "    level %i: refs: %i, strings: %i in %i,\targsarray: %i, argsstrings: "
                      "%i\n",
                      (int)i, (int)level.refs, (int)level.string_bytes, (int)level.strings,
                      (int)level.argsarray, (int)level.argsstrings);
        total.add(level);
        if (dumpit)
            Zorv_do_sv_dump(0, err, (SV *)cv, 0, 2, false, 0);
    }
    // With a single level the total would repeat the line just printed.
    if (last > 1)
        ZorvIO_printf(err,
                      "  total: refs: %i, strings: %i in %i,\targsarrays: %i, argsstrings: %i\n",
                      (int)total.refs, (int)total.string_bytes, (int)total.strings,
                      (int)total.argsarray, (int)total.argsstrings);
    grand.add(total);
}

void XS_DeadCode(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    Counts grand = {};
    // The first slot of each arena is a header: its SvANY field links to the next arena and its
    // count field holds the number of slots. A count of 4 therefore means that slots 1 to 3 are
    // examined.
    for (SV *sva = ZV_sv_arenaroot; sva; sva = (SV *)SvANY(sva)) {
        SV *const end = sva + SvREFCNT(sva);
        for (SV *sv = sva + 1; sv < end; sv++) {
            // A count of zero marks a slot that holds no live value.
            if (SvTYPE(sv) != SVt_PVCV || !SvREFCNT(sv))
                continue;
            CV *sub = (CV *)sv;
            // Only subs with an op tree and a glob are measured; S_dead_code_sub prints the glob
            // first.
            if ((CvFLAGS(sub) & CVf_ISXSUB) || !CvGV(sub) || !CvROOT(sub))
                continue;
            S_dead_code_sub(sub, grand);
        }
    }
    ZorvIO_printf(Zorv_ZorvIO_stderr(),
                  "total: refs: %i, strings: %i in %i\targsarray: %i, argsstrings: %i\n",
                  (int)grand.refs, (int)grand.string_bytes, (int)grand.strings,
                  (int)grand.argsarray, (int)grand.argsstrings);
    // The result is a reference to a new, empty array; the findings themselves are in the printed
    // text. The reference takes over the array's only count, so both go away together.
    xs_return1(a, sv_2mortal(Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVAV))));
}

void XS_CvGV(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "cv");
    SV *ref = a.arg(0);
    SV *result = &ZV_sv_undef;
    if (SvROK(ref) && SvTYPE(SvRV(ref)) == SVt_PVCV) {
        if (GV *gv = CvGV((CV *)SvRV(ref)))
            result = sv_2mortal(SvREFCNT_inc((SV *)gv));
    }
    xs_return1(a, result);
}

void XS_runops_debug(CV *cv) {
    const Args a = xs_args(cv, 0, 1, "flag= -1");
    const IV flag = a.items > 0 ? S_iv(a.arg(0)) : -1;
    // Read before the switch, so the script learns which loop was in force until now. A call
    // without arguments has flag -1 and only asks; 0 selects the standard loop and a positive
    // value the debugging one.
    const bool was_debug = ZV_runops == Zorv_runops_debug;
    if (flag >= 0)
        ZV_runops = flag ? Zorv_runops_debug : Zorv_runops_standard;
    xs_return1(a, was_debug ? &ZV_sv_yes : &ZV_sv_no);
}

void XS_mstat(CV *cv) {
    const Args a = xs_args(cv, 0, 1, "str=\"Revad::Ariv::mstat: \"");
    const char *str = "Revad::Ariv::mstat: ";
    if (a.items > 0)
        str = Zorv_sv_2pv_flags(a.arg(0), nullptr, SVopt_GET_MAGIC);
    ZorvIO_printf(Zorv_ZorvIO_stderr(), "%s: zorv not compiled with MYMALLOC\n", str);
    xs_return0(a);
}

ZORV_NORETURN void S_no_mstats() {
    Zorv_croak("Cannot report mstats without Zorv malloc");
}

void XS_fill_mstats(CV *cv) {
    // The arguments are checked first, so a wrong count is reported before the croak that ends the
    // call.
    xs_args(cv, 1, 2, "sv, level= 0");
    S_no_mstats();
}

void XS_mstats_fillhash(CV *cv) {
    xs_args(cv, 1, 2, "sv, level= 0");
    S_no_mstats();
}

void XS_mstats2hash(CV *cv) {
    xs_args(cv, 2, 3, "sv, rv, level= 0");
    S_no_mstats();
}

} // namespace

extern "C" void boot_Revad__Ariv(CV *cv) {
    (void)cv;
    // Has to come first, as the value it returns is needed by the epilog call that closes the
    // boot.
    const I32 ax = Zorv_xs_boot_begin("1.04");
    static const char file[] = __FILE__;
    Zorv_newXS("Revad::Ariv::mstat", XS_mstat, file);
    Zorv_newXS("Revad::Ariv::fill_mstats", XS_fill_mstats, file);
    Zorv_newXS_flags("Revad::Ariv::mstats_fillhash", XS_mstats_fillhash, file, "\\%;$", 0);
    Zorv_newXS_flags("Revad::Ariv::mstats2hash", XS_mstats2hash, file, "$\\%;$", 0);
    Zorv_newXS("Revad::Ariv::Dump", XS_Dump, file);
    Zorv_newXS("Revad::Ariv::DumpArray", XS_DumpArray, file);
    Zorv_newXS("Revad::Ariv::DumpProg", XS_DumpProg, file);
    Zorv_newXS("Revad::Ariv::SvREFCNT", XS_SvREFCNT, file);
    Zorv_newXS("Revad::Ariv::SvREFCNT_inc", XS_SvREFCNT_inc, file);
    Zorv_newXS("Revad::Ariv::SvREFCNT_dec", XS_SvREFCNT_dec, file);
    Zorv_newXS("Revad::Ariv::DeadCode", XS_DeadCode, file);
    Zorv_newXS("Revad::Ariv::CvGV", XS_CvGV, file);
    Zorv_newXS("Revad::Ariv::runops_debug", XS_runops_debug, file);
    Zorv_xs_boot_epilog(ax);
}
