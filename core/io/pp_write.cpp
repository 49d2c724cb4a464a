// write: runs a handle's format in a format frame, then paginates the record
// with the form feed and the handle's top-of-page format.
#include <string.h>

#include "zorv/zorv.h"

namespace {

// Gives null for a missing glob, a value that is no real glob, or a glob without a body or I/O
// value, so callers need a single test.
IO *S_gv_io(GV *gv) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    return GvIOp(gv);
}

inline CV *S_gv_form(GV *gv) {
    return gv && isGV_with_GP(gv) && GvGP(gv) ? GvFORM(gv) : nullptr;
}

// A format that captures outer lexicals runs as a fresh closure each time.
CV *S_runnable(CV *cv) {
    // The clone is made mortal, so no caller has to release it; a format without captures is used
    // as it is.
    if (CvFLAGS(cv) & CVf_CLONE)
        cv = (CV *)Zorv_sv_2mortal((SV *)Zorv_cv_clone(cv));
    return cv;
}

// The glob's name for a message, without "main::".
SV *S_name_of(GV *gv) {
    SV *name = Zorv_sv_newmortal();
    Zorv_gv_efullname4(name, gv, nullptr, false);
    return name;
}

inline bool S_has_text(SV *sv) {
    return SvPOK(sv) && SvCUR(sv);
}

// Pushes the format frame and selects the handle being written.
OP *S_doform(CV *cv, GV *gv, OP *retop) {
    const U8 gimme = (U8)OP_GIMME(ZV_op, Zorv_block_gimme());
    Zorv_push_scope();
    save_tmps();
    context_frame *cx = cx_push(CXt_FORMAT, gimme, ZV_stack_sp);
    // Where Zorv_pp_leavewrite goes on afterwards. For a record's body this is the op after the
    // write; for a header it is the leavewrite op itself, which then runs again for the waiting
    // body.
    cx->cx_u.format.retop = retop;
    cx->cx_u.format.cv = cv;
    cx->cx_u.format.gv = gv;
    cx->cx_u.format.dfoutgv = ZV_defoutgv;
    // The frame holds its own count on the previously selected handle, so it survives until
    // leavewrite selects it again and drops the count.
    SvREFCNT_inc((SV *)ZV_defoutgv);

    // A die inside the format, or in finding its header, must not leave the
    // header's accumulator current for the formline ops that run later.
    Zorv_save_sptr(&ZV_formtarget);
    // Saved before the switch to the format's pad, so that leaving the scope brings the caller's
    // pad back.
    Zorv_save_pushptr(ZV_comppad, SAVEt_COMPPAD);
    ZV_comppad = (PAD *)AvARRAY(CvPADLIST(cv))[1];
    ZV_curpad = AvARRAY(ZV_comppad);

    Zorv_setdefout(gv);
    return CvSTART(cv);
}

// Finds the header format's glob the first time a page needs one; false when
// the handle has none.
bool S_find_top(IO *io, GV *gv) {
    if (IoTOP_GV(io))
        return true;
    // For a handle named OUT this tries OUT_TOP, then "top". If neither exists the name OUT_TOP is
    // kept, so a header defined later under that name is still found.
    if (!IoTOP_NAME(io)) {
        if (!IoFMT_NAME(io))
            IoFMT_NAME(io) = Zorv_savepv(GvNAME(gv));
        SV *topname = Zorv_sv_2mortal(Zorv_newSVpvf("%s_TOP", GvNAME(gv)));
        GV *topgv = Zorv_gv_fetchsv(topname, 0, SVt_PVFM);
        if ((topgv && S_gv_form(topgv)) || !Zorv_gv_fetchpvn_flags("top", 3, GV_NOTQUAL, SVt_PVFM))
            IoTOP_NAME(io) = Zorv_savesvpv(topname);
        else
            IoTOP_NAME(io) = Zorv_savepv("top");
    }
    // The name is remembered at once but the glob only when it has a format, so a failed search is
    // repeated at the next page break.
    GV *topgv = Zorv_gv_fetchpv(IoTOP_NAME(io), 0, SVt_PVFM);
    if (!topgv || !S_gv_form(topgv))
        return false;
    IoTOP_GV(io) = topgv;
    return true;
}

// A record taller than the page: print what fits before the next header.
void S_print_page_full(IO *io, ZorvIO *ofp) {
    SV *acc = ZV_formtarget;
    // With 3 lines left and a 5-line record, the first 3 lines are printed and removed, and the
    // accumulator's count falls to 2. If the text has fewer newlines than that, nothing is
    // printed.
    IV n = IoLINES_LEFT(io);
    const char *s = SvPVX_const(acc);
    const char *const end = s + SvCUR(acc);
    while (n-- > 0) {
        s = (const char *)memchr(s, '\n', (size_t)(end - s));
        if (!s)
            return;
        s++;
    }
    // The length is cut just for the print and then restored, because the chop must work on the
    // whole string to keep the unprinted rest.
    const STRLEN whole = SvCUR(acc);
    SvCUR(acc) = (STRLEN)(s - SvPVX_const(acc));
    Zorv_do_print(acc, ofp);
    SvCUR(acc) = whole;
    Zorv_sv_chop(acc, s);
    FmLINES(acc) -= IoLINES_LEFT(io);
}

} // namespace

extern "C" {

OP *Zorv_pp_enterwrite(void) {
    SV **sp = ZV_stack_sp;
    GV *gv = nullptr;
    // These bits are nonzero when a handle was given. Without one the selected handle is used, and
    // the stack needs a new slot for the result.
    if (ZV_op->op_private & 0xF)
        gv = (GV *)*sp--;
    if (!gv) {
        gv = ZV_defoutgv;
        sp = extend_arg_stack(sp, 1);
    }
    IO *io = S_gv_io(gv);
    if (!io) {
        *++sp = &ZV_sv_no;
        ZV_stack_sp = sp;
        return ZV_op->op_next;
    }
    // A format set on the handle wins; otherwise the one under the handle's own name is used.
    GV *fgv = IoFMT_GV(io) ? IoFMT_GV(io) : gv;
    CV *cv = S_gv_form(fgv);
    if (!cv) {
        SV *name = S_name_of(fgv);
        if (S_has_text(name))
            Zorv_die("Undefined format \"%-p\" called", (void *)name);
        Zorv_die("Not a format reference");
    }
    cv = S_runnable(cv);
    // Cleared for each record, so leavewrite can tell whether this record has already had a
    // header.
    IoFLAGS(io) &= ~IOf_DIDTOP;
    ZV_stack_sp = sp;
    return S_doform(cv, gv, ZV_op->op_next);
}

// Runs once after the body and once more after each header. If the body does not fit, it starts
// the header format and returns; the header's own pass prints the header, and the next pass looks
// at the body again.
OP *Zorv_pp_leavewrite(void) {
    context_frame *cx = &cxstack[cxstack_ix];
    GV *gv = cx->cx_u.format.gv;
    IO *io = S_gv_io(gv);
    ZorvIO *ofp = io ? IoOFP(io) : nullptr;

    // With 2 lines left, a 3-line record needs a new page. The last test lets a finished header
    // through to be printed instead of asking for a header of its own.
    if (ofp && IoLINES_LEFT(io) < FmLINES(ZV_formtarget) && ZV_formtarget != ZV_toptarget) {
        if (!S_find_top(io, gv)) {
            // Without a header format the count simply starts again at a full page, and no form
            // feed is printed.
            IoLINES_LEFT(io) = IoPAGE_LEN(io);
        } else if (!(IoFLAGS(io) & IOf_DIDTOP) || IoLINES_LEFT(io) > 0) {
            // A header has already been printed for this record and the body still does not fit,
            // so it is split across pages.
            if (IoFLAGS(io) & IOf_DIDTOP)
                S_print_page_full(io, ofp);
            // The page number is still 0 before the first header, so output does not begin with a
            // form feed.
            if (IoLINES_LEFT(io) >= 0 && IoPAGE(io) > 0)
                Zorv_do_print(ZV_formfeed, ofp);
            IoLINES_LEFT(io) = IoPAGE_LEN(io);
            IoPAGE(io)++;
            // Switched before S_doform saves this pointer, so leaving the header's scope restores
            // the header accumulator and the code below prints it.
            ZV_formtarget = ZV_toptarget;
            IoFLAGS(io) |= IOf_DIDTOP;
            GV *fgv = IoTOP_GV(io);
            if (!fgv)
                Zorv_die("bad top format reference");
            CV *cv = S_gv_form(fgv);
            if (!cv) {
                SV *name = S_name_of(fgv);
                if (S_has_text(name))
                    Zorv_die("Undefined top format \"%-p\" called", (void *)name);
                Zorv_die("Undefined top format called");
            }
            // Returning to this same op brings control back here when the header ends. The body's
            // frame stays underneath, and its text waits in the body accumulator.
            return S_doform(S_runnable(cv), gv, ZV_op);
        }
    }

    SV **sp;
    cx = cx_pop(&sp);
    ZV_curpm = cx->cx_oldpm;
    OP *const retop = cx->cx_u.format.retop;
    GV *dfout = cx->cx_u.format.dfoutgv;
    Zorv_setdefout(dfout);
    SvREFCNT_dec((SV *)dfout);
    Zorv_pop_scope();

    sp = extend_arg_stack(sp, 1);
    if (!ofp) {
        if (Zorv_ckwarn(ZORV_WARN_pack2(ZORV_WARN_CLOSED, ZORV_WARN_IO))) {
            if (io && IoIFP(io))
                Zorv_report_evil_fh(gv, io, -1);
            else if (Zorv_ckwarn(ZORV_WARN_CLOSED))
                Zorv_report_evil_fh(gv, io, ZV_op->op_type);
        }
        *++sp = &ZV_sv_no;
    } else {
        // Headers and bodies both count: a 60-line page is down to 56 after a 4-line header. The
        // count goes below zero when the text is still too tall after a header, which gives the
        // warning.
        IoLINES_LEFT(io) -= FmLINES(ZV_formtarget);
        if (IoLINES_LEFT(io) < 0 && Zorv_ckwarn(ZORV_WARN_IO))
            Zorv_warner(ZORV_WARN_IO, "page overflow");
        SV *acc = ZV_formtarget;
        if (!Zorv_do_print(acc, ofp)) {
            *++sp = &ZV_sv_no;
        } else {
            // Emptied only after a successful print, ready for the next text; the buffer itself is
            // kept.
            FmLINES(acc) = 0;
            SvCUR(acc) = 0;
            *SvPVX(acc) = '\0';
            if (IoFLAGS(io) & IOf_FLUSH)
                (void)Zorv_ZorvIO_flush(ofp);
            *++sp = &ZV_sv_yes;
        }
    }
    // After a header this turns back to the body still waiting to be printed; after a body it
    // changes nothing.
    ZV_formtarget = ZV_bodytarget;
    ZV_stack_sp = sp;
    return retop;
}

} // extern "C"
