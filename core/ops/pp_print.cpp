// print, say and line input through the layered handles; a tied handle hears
// the call through its object's PRINT or READLINE method.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "zorv/zorv.h"
#include "ops/fused_internal.h"
#include "value/gets_internal.h"
#include "value/sv_inline.h"

namespace {

constexpr U32 WARN_GLOB = 4;
constexpr I32 AMG_ITER = 15;

// The I/O value of a handle glob; null for anything else.
IO *S_gv_io(GV *gv) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    return GvIOp(gv);
}

MAGIC *S_tied_mg(IO *io) {
    return io && SvRMAGICAL(io) ? Zorv_mg_find((SV *)io, ZORV_MAGIC_tiedscalar) : nullptr;
}

// The tie object's PRINT gets the items; its answer is the op's result.
OP *S_tied_print(SV **mark, SV **sp, SV **origmark, IO *io, MAGIC *mg) {
    if (mark == origmark) {
        // The default handle was not on the stack: make room for the object.
        const SSize_t markoff = mark - ZV_stack_base;
        sp = extend_arg_stack(sp, 1);
        mark = ZV_stack_base + markoff;
        ++mark;
        memmove(mark + 1, mark, (size_t)(sp - mark + 1) * sizeof(SV *));
        ++sp;
    }
    const bool say = ZV_op->op_type == OP_SAY;
    if (say) {
        Zorv_push_scope();
        // Made first: the restore releases the slot's value.
        SV *ors = Zorv_newSVpvn("\n", 1);
        Zorv_save_generic_svref(&ZV_ors_sv);
        ZV_ors_sv = ors;
    }
    Zorv_tied_handle_method("PRINT", mark, sp, io, mg, G_SCALAR);
    if (say)
        Zorv_pop_scope();
    return ZV_op->op_next;
}

// Makes a scalar target undefined for an input that ended; rcatline keeps it.
void S_end_target(SV *targ, I32 type) {
    if (type == OP_RCATLINE)
        return;
    SV_CHECK_THINKFIRST(targ, 0);
    SvOK_off(targ);
}

SV **S_push_targ(SV **sp, SV *targ) {
    sp = extend_arg_stack(sp, 1);
    *++sp = targ;
    set_magic(targ);
    return sp;
}

[[gnu::always_inline]] inline void S_maybe_taint_line(IO *io, SV *sv) {
    if (IoFLAGS(io) & IOf_UNTAINT)
        return;
    ZV_tainted = 1;
    if (ZV_tainting)
        Zorv_sv_taint(sv);
}

bool S_is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A glob result that still holds a metacharacter names no file: it is a pattern
// that matched nothing.
bool S_unmatched_pattern(SV *sv) {
    static const char metachars[] = "$&*(){}[]'\";\\|?<>~`";
    for (const char *t = SvPVX_const(sv); *t; t++) {
        if (!S_is_ascii_alnum(*t) && strchr(metachars, *t)) {
            struct stat st;
            return lstat(SvPVX_const(sv), &st) < 0;
        }
    }
    return false;
}

void S_shrink_buffer(SV *sv, STRLEN len) {
    SvPVX(sv) = (char *)Zorv_safesysrealloc(SvPVX(sv), len);
    SvLEN(sv) = len;
}

// `while (<FH>)` and `while (defined($x = <FH>))` in one run at the target's op: the
// target, the handle, the read, `defined` and the loop's `and`, when the next line lies
// whole in the buffer of a plain handle and the target is a plain string; the loop's
// body comes next. Anything else runs the ops one by one.
template <bool TargPad, bool FhPad> OP *S_pp_readline_loop() {
    const OP *targop = ZV_op;
    const OP *fhop = targop->op_next;
    const OP *andop = fhop->op_next->op_next->op_next;
    SV *targ = TargPad ? PAD_SV(targop->op_targ) : GvSV_((GV *)cSVOPx(targop)->op_sv);
    GV *gv;
    if constexpr (FhPad) {
        SV *h = PAD_SV(fhop->op_targ);
        gv = (SvFLAGS(h) & (SVf_ROK | SVs_GMG)) == SVf_ROK && !SvOBJECT(SvRV(h)) ? (GV *)SvRV(h)
                                                                                 : nullptr;
    } else {
        gv = (GV *)cSVOPx(fhop)->op_sv;
    }
    IO *io;
    if (ZORV_LIKELY(targ && gv) && SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv) && GvGP(gv) &&
        (io = GvIOp(gv)) && !SvRMAGICAL(io) && IoTYPE(io) != '>' &&
        !(SvFLAGS(targ) & (SVf_THINKFIRST | SVs_GMG | SVs_SMG | SVs_RMG)) &&
        SvTYPE(targ) >= SVt_PV && SvTYPE(targ) <= SVt_PVMG && SvLEN(targ) && gets_newline_rs()) {
        const U32 scream = SvFLAGS(targ) & SVp_SCREAM;
        SvFLAGS(targ) &= ~SVp_SCREAM;
        if (gets_buffered_line(targ, IoIFP(io))) {
            ZV_last_in_gv = gv;
            S_maybe_taint_line(io, targ);
            IoLINES(io)++;
            IoFLAGS(io) |= IOf_NOLINE;
            return cLOGOPx(andop)->op_other;
        }
        SvFLAGS(targ) |= scream;
    }
    return TargPad ? Zorv_pp_padsv() : Zorv_pp_gvsv();
}

// The next line of a list read into an array that nothing else holds yet.
[[gnu::always_inline]] inline void S_append_line(AV *into, SV *line) {
    const SSize_t i = AvFILLp(into) + 1;
    if (i > AvMAX(into))
        Zorv_av_extend(into, (I32)i);
    AvARRAY(into)[i] = line;
    AvFILLp(into) = i;
}

// A kept line as Zorv_newSVpvn makes it, from a buffer that holds at least
// avail bytes at s: a short line's buffer is filled in whole words, the bytes
// past the line's end overwritten by its terminator or left as slack.
[[gnu::always_inline]] inline SV *S_new_line(const STDCHAR *s, STRLEN len, STRLEN avail) {
    const STRLEN size = (len + 1 + 7) & ~(STRLEN)7;
    if (size > 64 || size > avail)
        return zorv_new_pv_copy((const char *)s, len, 0);
    SV *const sv = zorv_new_head();
    const body_details &bd = ZV_bodies_by_type[SVt_PV];
    char *const xpv = (char *)zorv_new_body_raw(SVt_PV);
    memset(xpv, 0, bd.body_size);
    SvANY(sv) = xpv - bd.offset;
    char *const d = (char *)Zorv_safesysmalloc(size);
    for (STRLEN i = 0; i < size; i += 8)
        memcpy(d + i, s + i, 8);
    d[len] = '\0';
    sv->sv_u.svu_pv = d;
    SvCUR(sv) = len;
    SvLEN(sv) = size;
    SvFLAGS(sv) = SVt_PV | SVf_POK | SVp_POK;
    return sv;
}

// The short lines of a list read that lie whole in the buffer of a handle of
// bytes whose top layer is the buffered one go into the array straight from
// that buffer, as the read below would store them; the rest is left to it.
[[gnu::noinline]] void S_take_buffered_lines(AV *into, IO *io, ZorvIO *fp) {
    if (!fp || !*fp || (*fp)->funcs != &ZorvIO_zorvio)
        return;
    // $/ is "\n" (the test of gets_newline_rs, kept apart from the scalar read's)
    const SV *rs = ZV_rs;
    if (ZV_curcop != &ZV_compiling && rs &&
        ((SvFLAGS(rs) & (SVf_POK | SVf_ROK)) != SVf_POK || SvCUR(rs) != 1 || *SvPVX_const(rs) != '\n'))
        return;
    ZorvIOBuf *b = (ZorvIOBuf *)*fp;
    if ((b->base.flags & (ZORVIO_F_RDBUF | ZORVIO_F_UTF8)) != ZORVIO_F_RDBUF)
        return;
    bool any = false;
    while (b->cur < b->limit) {
        const STRLEN avail = (STRLEN)(b->limit - b->cur);
        const STDCHAR *hit = nullptr;
#if defined(__SSE2__)
        // the first block without the library call: most lines end in it
        if (avail >= 16) {
            const __m128i v = _mm_loadu_si128((const __m128i *)(const void *)b->cur);
            if (const unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))))
                hit = b->cur + __builtin_ctz(m);
        }
#endif
        if (!hit && !(hit = (const STDCHAR *)memchr(b->cur, '\n', avail)))
            break;
        const STRLEN n = (STRLEN)(hit + 1 - b->cur);
        if (n >= 1024)
            break;
        S_append_line(into, S_new_line(b->cur, n, avail));
        b->cur += n;
        IoLINES(io)++;
        any = true;
    }
    if (any) {
        IoFLAGS(io) |= IOf_NOLINE;
        if (!(IoFLAGS(io) & IOf_UNTAINT))
            ZV_tainted = 1;
    }
}

SV **S_push_lines(SV **sp, AV *into) {
    sp = extend_arg_stack(sp, 1);
    *++sp = (SV *)into;
    return sp;
}

bool S_plain_run_op(const OP *o, I32 type) {
    return o && o->op_type == type && o->op_ppaddr == ZV_ppaddr[type] && o->op_private == 0;
}

OP *S_do_readline(AV *into);

} // namespace

extern "C" {

OP *Zorv_pp_print(void) {
    SV **sp = ZV_stack_sp;
    SV **origmark = ZV_stack_base + pop_mark();
    SV **mark = origmark;
    GV *gv = (ZV_op->op_flags & OPf_STACKED) ? (GV *)*++mark : ZV_defoutgv;
    IO *io = S_gv_io(gv);
    MAGIC *mg = S_tied_mg(io);
    if (!io && gv && isGV_with_GP(gv) && GvGP(gv) && GvEGV(gv)) {
        IO *eio = S_gv_io(GvEGV(gv));
        if ((mg = S_tied_mg(eio)))
            io = eio;
    }
    if (mg)
        return S_tied_print(mark, sp, origmark, io, mg);

    bool ok = false;
    ZorvIO *fp;
    if (!io) {
        if (Zorv_ckwarn(ZORV_WARN_pack2(11, ZORV_WARN_CLOSED)))
            Zorv_report_evil_fh(gv, io, ZV_op->op_type);
        errno = EBADF;
    } else if (!(fp = IoOFP(io))) {
        if (Zorv_ckwarn(ZORV_WARN_pack2(ZORV_WARN_CLOSED, ZORV_WARN_IO))) {
            if (IoIFP(io))
                Zorv_report_evil_fh(gv, io, -1);
            else if (Zorv_ckwarn(ZORV_WARN_pack2(11, ZORV_WARN_CLOSED)))
                Zorv_report_evil_fh(gv, io, ZV_op->op_type);
        }
        errno = EBADF;
    } else {
        SV *ofs = ZV_ofsgv && isGV_with_GP(ZV_ofsgv) && GvGP(ZV_ofsgv) ? GvSV_(ZV_ofsgv) : nullptr;
        if (ofs && !SvGMAGICAL(ofs) && !SvOK(ofs))
            ofs = nullptr;
        ++mark;
        while (mark <= sp) {
            if (!Zorv_do_print(*mark, fp))
                break;
            ++mark;
            if (ofs && mark <= sp && !Zorv_do_print(ofs, fp)) {
                --mark;
                break;
            }
        }
        if (mark > sp) {
            if (ZV_op->op_type == OP_SAY)
                ok = Zorv_ZorvIO_write(fp, "\n", 1) != 0 && !Zorv_ZorvIO_error(fp);
            else
                ok = !ZV_ors_sv || !SvOK(ZV_ors_sv) || Zorv_do_print(ZV_ors_sv, fp);
            if (ok && (IoFLAGS(io) & IOf_FLUSH) && Zorv_ZorvIO_flush(fp) == -1)
                ok = false;
        }
    }
    sp = extend_arg_stack(origmark, 1);
    *++sp = ok ? &ZV_sv_yes : &ZV_sv_undef;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_readline(void) {
    SV **sp = ZV_stack_sp;
    SV *top = *sp;
    if (sv_is_overloaded_ref(top)) {
        SV *r = Zorv_amagic_call(top, &ZV_sv_undef, AMG_ITER, AMGopt_NO_RIGHT | AMGopt_UNARY);
        if (r) {
            SV *targ = (ZV_op->op_flags & OPf_STACKED) ? sp[-1] : PAD_SV(ZV_op->op_targ);
            Zorv_sv_setsv_flags(targ, r, SVopt_STANDARD_ASSIGN);
            set_magic(targ);
            *sp = targ;
            return ZV_op->op_next;
        }
    }
    ZV_stack_sp = sp - 1;
    GV *gv = (GV *)top;
    if (!isGV_with_GP(gv)) {
        if (SvROK(top) && isGV_with_GP(SvRV(top))) {
            gv = (GV *)SvRV(top);
        } else {
            // A name or another value: the glob that rv2gv makes of it.
            *++ZV_stack_sp = top;
            Zorv_pp_rv2gv();
            gv = (GV *)*ZV_stack_sp--;
        }
    }
    ZV_last_in_gv = gv;
    return Zorv_do_readline();
}

// `$x .= <FH>` fused into one op by the peephole optimiser: the op is the handle's glob op.
OP *Zorv_pp_rcatline(void) {
    ZV_last_in_gv = (GV *)cSVOPx(ZV_op)->op_sv;
    return Zorv_do_readline();
}

OP *Zorv_do_readline(void) { return S_do_readline(nullptr); }

// The readline of `@a = <FH>` with Zorv_pp_aassign_readline_array after it: a plain
// handle's lines go into one new array, pushed alone for the assignment to take,
// rather than onto the argument stack as temporaries each. Anything else is the
// general readline.
OP *Zorv_pp_readline_array(void) {
    SV *top = *ZV_stack_sp;
    if (ZV_tainting || op_gimme(ZV_op) != G_ARRAY || sv_is_overloaded_ref(top))
        return Zorv_pp_readline();
    GV *gv = (GV *)top;
    if (!isGV_with_GP(gv)) {
        if (!SvROK(top) || !isGV_with_GP(SvRV(top)))
            return Zorv_pp_readline();
        gv = (GV *)SvRV(top);
    }
    IO *io = S_gv_io(gv);
    const OP *k = ZV_op->op_next ? ZV_op->op_next->op_next : nullptr;
    AV *ary = nullptr;
    if (k && k->op_type == OP_PADAV)
        ary = (AV *)PAD_SV(k->op_targ);
    else if (k && k->op_type == OP_GV)
        ary = GvAV((GV *)cSVOPx(k)->op_sv);
    if (!io || S_tied_mg(io) || !ary || SvTYPE(ary) != SVt_PVAV || SvMAGICAL(ary) ||
        SvREADONLY(ary) || !AvREAL(ary))
        return Zorv_pp_readline();
    ZV_stack_sp--;
    ZV_last_in_gv = gv;
    return S_do_readline((AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV)));
}

} // extern "C"

namespace {

// The one line input: with into, the lines of a list read go into that array and it
// alone is pushed at the end.
OP *S_do_readline(AV *into) {
    SV **sp = ZV_stack_sp;
    const I32 type = ZV_op->op_type;
    const U8 gimme = op_gimme(ZV_op);
    GV *gv = ZV_last_in_gv;
    IO *io = S_gv_io(gv);
    SV *targ = (ZV_op->op_flags & OPf_STACKED) ? *sp-- : PAD_SV(ZV_op->op_targ);

    if (MAGIC *mg = S_tied_mg(io)) {
        sp = extend_arg_stack(sp, 1);
        Zorv_tied_handle_method("READLINE", sp + 1, sp + 1, io, mg, gimme);
        if (gimme == G_SCALAR) {
            SV *result = *ZV_stack_sp;
            if (result != targ)
                Zorv_sv_setsv_flags(targ, result, SVopt_STANDARD_ASSIGN | SVopt_NO_STEAL);
            set_magic(targ);
            *ZV_stack_sp = targ;
        }
        return ZV_op->op_next;
    }

    // The common read, a whole buffered line of bytes into a plain target, skips the
    // general checks; anything else (magic, end of buffer, end of file) takes them.
    if (type == OP_READLINE && gimme == G_SCALAR && io && IoTYPE(io) != '>' &&
        !(SvFLAGS(targ) & (SVf_THINKFIRST | SVs_GMG | SVs_SMG | SVs_RMG)) &&
        SvTYPE(targ) >= SVt_PV && SvTYPE(targ) <= SVt_PVMG && SvLEN(targ) && gets_newline_rs()) {
        SvFLAGS(targ) &= ~SVp_SCREAM;
        if (gets_buffered_line(targ, IoIFP(io))) {
            S_maybe_taint_line(io, targ);
            IoLINES(io)++;
            IoFLAGS(io) |= IOf_NOLINE;
            sp = extend_arg_stack(sp, 1);
            *++sp = targ;
            ZV_stack_sp = sp;
            return ZV_op->op_next;
        }
    }

    ZorvIO *fp = nullptr;
    if (io) {
        fp = IoIFP(io);
        if (!fp) {
            if (IoFLAGS(io) & IOf_ARGV) {
                bool opened_stdin = false;
                if (IoFLAGS(io) & IOf_START) {
                    IoLINES(io) = 0;
                    AV *argv = GvAV(gv) ? GvAV(gv) : GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV));
                    if (Zorv_av_len(argv) < 0) {
                        IoFLAGS(io) &= ~IOf_START;
                        ZV_stack_sp = sp;
                        Zorv_do_openn(gv, "-", 1, false, O_RDONLY, 0, nullptr, nullptr, 0);
                        SV *argvsv = GvSVn(gv);
                        Zorv_sv_setpvn(argvsv, "-", 1);
                        set_magic(argvsv);
                        fp = IoIFP(io);
                        opened_stdin = true;
                    }
                }
                if (!opened_stdin) {
                    ZV_stack_sp = sp;
                    fp = Zorv_nextargv(gv);
                    if (!fp)
                        Zorv_do_close(gv, false);
                }
            } else if (type == OP_GLOB) {
                SV *pattern = *sp--;
                ZV_stack_sp = sp;
                fp = Zorv_start_glob(pattern, io);
            }
        } else if (type == OP_GLOB) {
            sp--; // the child of an earlier call is still being read
        } else if (IoTYPE(io) == '>' && Zorv_ckwarn(ZORV_WARN_IO)) {
            Zorv_report_evil_fh(gv, io, -2);
        }
    }
    if (!fp) {
        if ((!io || !(IoFLAGS(io) & IOf_START)) &&
            Zorv_ckwarn(ZORV_WARN_pack2(WARN_GLOB, ZORV_WARN_CLOSED))) {
            if (type == OP_GLOB)
                Zorv_warner(WARN_GLOB, "glob failed (can't start child: %s)", strerror(errno));
            else
                Zorv_report_evil_fh(gv, io, type);
        }
        if (gimme == G_SCALAR) {
            S_end_target(targ, type);
            sp = S_push_targ(sp, targ);
        }
        ZV_stack_sp = into ? S_push_lines(sp, into) : sp;
        return ZV_op->op_next;
    }

    SV *sv;
    I32 offset = 0;
    STRLEN tmplen = 0;
    if (gimme == G_SCALAR) {
        sv = targ;
        STRLEN len;
        if (type == OP_RCATLINE && SvGMAGICAL(sv))
            Zorv_mg_get(sv);
        if (SvROK(sv)) {
            if (type == OP_RCATLINE)
                Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
            else
                Zorv_sv_unref_flags(sv, 0);
        } else if (isGV_with_GP(sv)) {
            Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
        }
        if (SvTYPE(sv) < SVt_PV)
            Zorv_sv_upgrade(sv, SVt_PV);
        tmplen = SvLEN(sv); // whether it had a buffer before this call
        if (!tmplen && !SvREADONLY(sv))
            Zorv_sv_grow(sv, 80);
        if (type == OP_RCATLINE && SvOK(sv)) {
            if (!SvPOK(sv))
                Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
            offset = (I32)SvCUR(sv);
        }
    } else {
        sv = Zorv_sv_2mortal(Zorv_newSV(80));
    }

    for (;;) {
        if (into)
            S_take_buffered_lines(into, io, fp);
        ZV_stack_sp = sp;
        if (!Zorv_sv_gets(sv, fp, offset) &&
            (type == OP_GLOB || gimme != G_SCALAR || SvCUR(sv) || (IoFLAGS(io) & IOf_NOLINE) ||
             !ZV_rs || SvOK(ZV_rs) || Zorv_ZorvIO_error(fp))) {
            Zorv_ZorvIO_clearerr(fp);
            if (IoFLAGS(io) & IOf_ARGV) {
                fp = Zorv_nextargv(gv);
                if (fp)
                    continue;
                Zorv_do_close(gv, false);
            } else if (type == OP_GLOB) {
                if (!Zorv_do_close(gv, false))
                    Zorv_ck_warner(WARN_GLOB, "glob failed (child exited with status %d%s)",
                                   (int)(ZV_statusvalue >> 8),
                                   (ZV_statusvalue & 0x80) ? ", core dumped" : "");
            }
            if (gimme == G_SCALAR) {
                S_end_target(targ, type);
                sp = S_push_targ(sp, targ);
            }
            S_maybe_taint_line(io, sv);
            ZV_stack_sp = into ? S_push_lines(sp, into) : sp;
            return ZV_op->op_next;
        }
        S_maybe_taint_line(io, sv);
        IoLINES(io)++;
        IoFLAGS(io) |= IOf_NOLINE;
        set_magic(sv);
        sp = extend_arg_stack(sp, 1);
        *++sp = sv;
        if (type == OP_GLOB) {
            if (SvCUR(sv) > 0 && ZV_rs && SvPOK(ZV_rs) && SvCUR(ZV_rs) > 0 &&
                SvEND(sv)[-1] == *SvPVX_const(ZV_rs)) {
                SvCUR(sv)--;
                *SvEND(sv) = '\0';
            }
            if (S_unmatched_pattern(sv)) {
                --sp;
                continue;
            }
        } else if (SvUTF8(sv) && Zorv_ckwarn(ZORV_WARN_UTF8)) {
            const U8 *s = (const U8 *)SvPVX_const(sv) + offset;
            const U8 *bad = nullptr;
            if (!Zorv_is_utf8_string_loclen(s, SvCUR(sv) - (STRLEN)offset, &bad, nullptr))
                Zorv_warner(ZORV_WARN_UTF8, "utf8 \"\\x%02X\" does not map to Unicode",
                            bad < (const U8 *)SvEND(sv) ? *bad : 0);
        }
        if (gimme == G_ARRAY) {
            if (SvCUR(sv) < 1024 && type != OP_GLOB) {
                // A short line is kept in a copy that fits and the reading buffer
                // reads the next one: shrinking each reading buffer in place would
                // leave behind every kept line a gap that no later buffer fits.
                SV *line = Zorv_newSVpvn(SvPVX_const(sv), SvCUR(sv));
                SvFLAGS(line) |= SvFLAGS(sv) & SVf_UTF8;
                if (into) {
                    S_append_line(into, line);
                    --sp;
                    continue;
                }
                Zorv_sv_2mortal(line);
                if (ZORV_UNLIKELY(ZV_tainting) && !Zorv_sv_tainted(sv))
                    Zorv_sv_untaint(line);
                *sp = line;
                continue;
            }
            if (SvLEN(sv) - SvCUR(sv) > 20)
                S_shrink_buffer(sv, SvCUR(sv) + 1);
            if (into) {
                // The array holds the buffer now; its temporary entry only lets go.
                SvFLAGS(sv) &= ~SVs_TEMP;
                S_append_line(into, SvREFCNT_inc(sv));
                --sp;
            }
            sv = Zorv_sv_2mortal(Zorv_newSV(80));
            continue;
        }
        if (!tmplen && SvLEN(sv) - SvCUR(sv) > 80)
            S_shrink_buffer(sv, SvCUR(sv) < 60 ? 80 : SvCUR(sv) + 40);
        ZV_stack_sp = sp;
        return ZV_op->op_next;
    }
}

} // namespace

extern "C" {

// Chooses the loop read above for the `defined` op of a loop condition of that shape.
void Zorv_fuse_readline_loop(OP *def) {
    // (the walk has not yet dropped the null ops that may follow)
    OP *andop = def->op_next;
    while (andop && andop->op_type == OP_NULL && andop->op_ppaddr == ZV_ppaddr[OP_NULL] &&
           andop->op_targ != OP_NEXTSTATE && andop->op_targ != OP_DBSTATE)
        andop = andop->op_next;
    OP *assign = cUNOPx(def)->op_first;
    if (!andop || andop->op_type != OP_AND || andop->op_ppaddr != ZV_ppaddr[OP_AND] || !assign ||
        assign->op_type != OP_NULL || !(assign->op_flags & OPf_KIDS))
        return;
    // The read may also be the last operand of an `||` that the loop's `and` tests,
    // as in trawk's `$Assigns && ... || defined($_ = <>)`: its value reaches the `and`
    // the same way.
    const OP *cond = cLOGOPx(andop)->op_first;
    if (cond && cond != def && cond->op_type == OP_NULL && (cond->op_flags & OPf_KIDS))
        cond = cUNOPx(cond)->op_first;
    if (cond != def && !(cond && cond->op_type == OP_OR && cond->op_ppaddr == ZV_ppaddr[OP_OR] &&
                         cLOGOPx(cond)->op_first && cLOGOPx(cond)->op_first->op_sibling == def &&
                         !def->op_sibling))
        return;
    OP *var = cUNOPx(assign)->op_first;
    OP *rl = var ? var->op_sibling : nullptr;
    if (!rl || rl->op_type != OP_READLINE || rl->op_ppaddr != ZV_ppaddr[OP_READLINE] ||
        !(rl->op_flags & OPf_STACKED) || !(rl->op_flags & OPf_KIDS) || rl->op_next != def)
        return;
    OP *fh = cUNOPx(rl)->op_first;
    if (!fh || fh->op_next != rl || fh->op_sibling)
        return;
    if (var->op_type == OP_NULL && (var->op_flags & OPf_KIDS))
        var = cUNOPx(var)->op_first;
    if (!var || var->op_next != fh)
        return;
    const bool fhpad = S_plain_run_op(fh, OP_PADSV) && fh->op_targ && !(fh->op_flags & OPf_MOD);
    if (!fhpad && !S_plain_run_op(fh, OP_GV))
        return;
    const bool targpad = S_plain_run_op(var, OP_PADSV) && var->op_targ;
    if (!targpad && !S_plain_run_op(var, OP_GVSV))
        return;
    if (targpad)
        var->op_ppaddr = fhpad ? S_pp_readline_loop<true, true> : S_pp_readline_loop<true, false>;
    else
        var->op_ppaddr = fhpad ? S_pp_readline_loop<false, true> : S_pp_readline_loop<false, false>;
    // The loop read finds the `and` as the op after `defined`, as it is once the walk
    // drops the null ops between them.
    def->op_next = andop;
}

} // extern "C"
