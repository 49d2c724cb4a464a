// The open, close, eof, tell, seek and sysseek ops; a tied handle hears each
// of them through its object's method.
#include <errno.h>

#include "zorv/zorv.h"

namespace {

// Each op takes its operands off the interpreter's stack, finds the I/O part behind the glob, and
// then either passes the call to the tied object or does the work on the real handle and pushes
// the result. The tie test comes first because a tied call reuses the operands' own stack slots.
// eof, tell and the seek ops share ZV_last_in_gv: a handle named there is recorded, and eof or
// tell without an operand reads it back. On the untied paths the local sp must be stored in
// ZV_stack_sp before the op returns.
IO *S_gv_io(GV *gv) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    return GvIOp(gv);
}

// A null io and an io without the magic both give null, so callers need only test the result.
MAGIC *S_tied_mg(IO *io) {
    return io && SvRMAGICAL(io) ? Zorv_mg_find((SV *)io, ZORV_MAGIC_tiedscalar) : nullptr;
}

// Whether the unop was given its operand.
inline bool S_maxarg() {
    return ZV_op->op_flags & OPf_KIDS;
}

inline IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// The integer result through the op's target.
SV **S_push_iv(SV **sp, IV value) {
    SV *targ = PAD_SV(ZV_op->op_targ);
    // The value is stored before set_magic runs, because the magic acts on what the target then
    // holds.
    sv_setiv_fast(targ, value);
    set_magic(targ);
    sp = extend_arg_stack(sp, 1);
    *++sp = targ;
    return sp;
}

// The tied method with no operand but the object, put at sp + 1.
OP *S_tied_call0(const char *method, SV **sp, IO *io, MAGIC *mg) {
    sp = extend_arg_stack(sp, 1);
    Zorv_tied_handle_method(method, sp + 1, sp + 1, io, mg, G_SCALAR);
    return ZV_op->op_next;
}

} // namespace

extern "C" {

OP *Zorv_pp_open(void) {
    SV **sp = ZV_stack_sp;
    SV **origmark = ZV_stack_base + pop_mark();
    SV **mark = origmark;
    GV *gv = (GV *)*++mark;
    if (!isGV_with_GP(gv) || !GvGP(gv))
        Zorv_die(ZV_no_usym, "filehandle");
    // A glob that has no I/O part yet skips this block, as it can be neither tied nor in use as a
    // directory.
    if (IO *io = GvIOp(gv)) {
        IoFLAGS(io) &= ~IOf_UNTAINT;
        if (IoDIRP(io))
            Zorv_ck_warner_d(ZORV_WARN_pack2(ZORV_WARN_IO, ZORV_WARN_DEPRECATED),
                             "Opening dirhandle %s also as a file",
                             GvNAME(GvEGV(gv) ? GvEGV(gv) : gv));
        if (MAGIC *mg = S_tied_mg(io)) {
            // mark is still on the handle's slot and sp on the last operand, so OPEN receives the
            // complete argument list.
            Zorv_tied_handle_method("OPEN", mark, sp, io, mg, G_SCALAR);
            return ZV_op->op_next;
        }
    }
    // With open(FH, "<", "f") mark moves on to "<", and mark + 1 with a count of 1 hands over "f".
    // With the handle alone, the text comes from the scalar in the same glob.
    SV *sv = mark < sp ? *++mark : GvSVn(gv);
    STRLEN len;
    const char *tmps = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    const bool ok =
        Zorv_do_openn(gv, tmps, (I32)len, false, 0, 0, nullptr, mark + 1, (I32)(sp - mark));
    sp = origmark;
    // A failed call with ZV_forkprocess at 0 still yields 0, the value by which a forked child
    // knows itself; other failures yield undef.
    if (ok || ZV_forkprocess == 0) {
        sp = S_push_iv(sp, ok ? (IV)ZV_forkprocess : 0);
    } else {
        sp = extend_arg_stack(sp, 1);
        *++sp = &ZV_sv_undef;
    }
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_close(void) {
    SV **sp = ZV_stack_sp;
    // Without an operand the op closes the default output handle and pops nothing.
    GV *gv = S_maxarg() == 0 ? ZV_defoutgv : (GV *)*sp--;
    IO *io = S_gv_io(gv);
    if (MAGIC *mg = S_tied_mg(io))
        return S_tied_call0("CLOSE", sp, io, mg);
    const bool ok = Zorv_do_close(gv, true);
    sp = extend_arg_stack(sp, 1);
    *++sp = ok ? &ZV_sv_yes : &ZV_sv_no;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_eof(void) {
    SV **sp = ZV_stack_sp;
    GV *gv;
    IV which;
    if (ZV_op->op_flags & OPf_SPECIAL) {
        // eof(): the end of the whole ARGV stream.
        if (S_maxarg())
            sp--;
        // The effective glob is preferred, so an aliased ARGV resolves to the glob that really
        // holds the stream.
        gv = ZV_argvgv && GvEGV(ZV_argvgv) ? GvEGV(ZV_argvgv) : ZV_argvgv;
        ZV_last_in_gv = gv;
        which = 2;
    } else if (S_maxarg()) {
        gv = ZV_last_in_gv = (GV *)*sp--;
        which = 1;
    } else {
        gv = ZV_last_in_gv;
        which = 0;
    }
    // Two slots are reserved because a tied EOF call needs one for the object and one for the form
    // of the call.
    sp = extend_arg_stack(sp, 2);
    if (!gv) {
        *++sp = &ZV_sv_no;
        ZV_stack_sp = sp;
        return ZV_op->op_next;
    }
    IO *io = S_gv_io(gv);
    if (MAGIC *mg = S_tied_mg(io)) {
        // EOF learns how it was called: 0 for no operand, 1 for a named handle, 2 for eof().
        sp[2] = sv_2mortal(newSViv(which));
        Zorv_tied_handle_method("EOF", sp + 1, sp + 2, io, mg, G_SCALAR);
        return ZV_op->op_next;
    }
    if (which == 2 && io && !IoIFP(io)) {
        AV *argv = GvAV(gv);
        // Nothing has been read yet and there are no file names, so "-" is opened as the stream
        // and the glob's scalar is set to "-" as well.
        if ((IoFLAGS(io) & IOf_START) && (!argv || Zorv_av_len(argv) < 0)) {
            IoLINES(io) = 0;
            IoFLAGS(io) &= ~IOf_START;
            ZV_stack_sp = sp;
            Zorv_do_openn(gv, "-", 1, false, 0, 0, nullptr, nullptr, 0);
            SV *name = GvSVn(gv);
            Zorv_sv_setpvn(name, "-", 1);
            set_magic(name);
        } else {
            ZV_stack_sp = sp;
            // No further file can be opened, so the whole stream has ended. If one does open,
            // control falls through and Zorv_do_eof tests that file.
            if (!Zorv_nextargv(gv)) {
                sp = ZV_stack_sp;
                *++sp = &ZV_sv_yes;
                ZV_stack_sp = sp;
                return ZV_op->op_next;
            }
        }
        sp = ZV_stack_sp;
    }
    // The stack pointer is stored before the call and read again after it, so a stack that moved
    // meanwhile is still followed.
    ZV_stack_sp = sp;
    const bool at_end = Zorv_do_eof(gv);
    sp = ZV_stack_sp;
    *++sp = at_end ? &ZV_sv_yes : &ZV_sv_no;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_tell(void) {
    SV **sp = ZV_stack_sp;
    if (S_maxarg())
        ZV_last_in_gv = (GV *)*sp--;
    GV *gv = ZV_last_in_gv;
    IO *io = S_gv_io(gv);
    if (MAGIC *mg = S_tied_mg(io))
        return S_tied_call0("TELL", sp, io, mg);
    Off_t pos;
    // With no handle ever used the result is -1, and errno becomes EBADF only if it held no
    // earlier error.
    if (!gv) {
        if (!errno)
            errno = EBADF;
        pos = -1;
    } else {
        pos = Zorv_do_tell(gv);
    }
    ZV_stack_sp = S_push_iv(sp, (IV)pos);
    return ZV_op->op_next;
}

// seek and sysseek.
OP *Zorv_pp_sysseek(void) {
    SV **sp = ZV_stack_sp;
    // Operands come off in reverse order: whence, offset, then the handle.
    const int whence = (int)S_iv(*sp--);
    const Off_t offset = (Off_t)S_iv(*sp--);
    GV *gv = ZV_last_in_gv = (GV *)*sp--;
    IO *io = S_gv_io(gv);
    if (MAGIC *mg = S_tied_mg(io)) {
        // The three popped slots are still there, so sp + 1 to sp + 3 need no extension; offset
        // and whence go back in as plain integers.
        sp[2] = sv_2mortal(newSViv((IV)offset));
        sp[3] = sv_2mortal(newSViv((IV)whence));
        Zorv_tied_handle_method("SEEK", sp + 1, sp + 3, io, mg, G_SCALAR);
        return ZV_op->op_next;
    }
    if (ZV_op->op_type == OP_SEEK) {
        const bool ok = Zorv_do_seek(gv, offset, whence);
        *++sp = ok ? &ZV_sv_yes : &ZV_sv_no;
    } else {
        // Position 0 would read as false, so it is returned as a string that is true yet counts as
        // 0. Only a negative position means failure and gives undef.
        const Off_t sought = Zorv_do_sysseek(gv, offset, whence);
        if (sought < 0)
            *++sp = &ZV_sv_undef;
        else if (sought == 0)
            *++sp = sv_2mortal(newSVpvn("0 but true", 10));
        else
            *++sp = sv_2mortal(newSViv((IV)sought));
    }
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

} // extern "C"
