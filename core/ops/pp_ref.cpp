// Run functions that make references and ask about them: \, sub {}, ref,
// bless, prototype and *glob{THING}.
#include "ops/pp_internal.h"
#include "value/sv_inline.h"

namespace {

// A new mortal reference to a value, or to what stands in for it.
SV *S_refto(SV *sv) {
    SV *referent;
    // With no value at all the reference points at the shared undef, so what comes back is still a
    // valid reference and the caller need not test for NULL.
    if (!sv) {
        referent = &ZV_sv_undef;
    } else if (SvTYPE(sv) == SVt_PVLV && LvTYPE(sv) == 'y') {
        if (LvTARGLEN(sv))
            Zorv_vivify_defelem(sv);
        referent = LvTARG(sv) ? LvTARG(sv) : &ZV_sv_undef;
        SvREFCNT_inc(referent);
    } else if (SvTYPE(sv) == SVt_PVAV) {
        // An array that is not AvREAL holds no counts on its elements, as with @_. A reference can
        // outlive the call that lent them, so the array must take its own counts before one is
        // made.
        if (!AvREAL(sv) && AvREIFY(sv))
            Zorv_av_reify((AV *)sv);
        // Assignment may steal the buffer of a value marked SVs_TEMP. Once a reference holds the
        // value that would empty it behind the reference's back, so the mark goes.
        SvFLAGS_off(sv, SVs_TEMP);
        referent = SvREFCNT_inc(sv);
    } else if (SvFLAGS(sv) & SVs_PADTMP) {
        // an op's target is reused: the reference gets its own copy
        referent = Zorv_newSVsv(sv);
    } else {
        SvFLAGS_off(sv, SVs_TEMP);
        referent = SvREFCNT_inc(sv);
    }
    // The mortal takes over the count gained above without another increment. Freeing the
    // reference therefore gives the referent's count back.
    SV *rv = Zorv_sv_newmortal();
    Zorv_sv_upgrade(rv, SVt_IV);
    SvRV(rv) = referent;
    SvFLAGS_on(rv, SVf_ROK);
    return rv;
}

// The prototype of a built-in from its operand descriptors.
SV *S_core_prototype(I32 type) {
    char str[48];
    size_t n = 0;
    const U32 args = ZV_opargs[type];
    const bool defgv = (args & OA_DEFGV) != 0;
    bool seen_optional = false;
    // Each operand takes four bits, lowest first, and a zero rest ends the list. One round writes
    // at most three characters (';', '\\' and the kind), which the test against the buffer size
    // leaves room for. A required kind 1 followed by an optional kind 1 gives "$;$".
    for (U32 oa = args >> OASHIFT; oa && n + 4 < sizeof str; oa >>= 4) {
        const U32 kind = oa & (OA_OPTIONAL - 1);
        // One ';' covers all later operands, so only the first optional one writes it. Ops that
        // default to $_ get none, because '_' below already says that the operand may be left out.
        if ((oa & OA_OPTIONAL) && !seen_optional && !defgv) {
            seen_optional = true;
            str[n++] = ';';
        }
        if (kind >= OA_AVREF && kind <= OA_SCALARREF && kind != OA_FILEREF)
            str[n++] = '\\';
        str[n++] = "?$@@%&*$"[kind];
    }
    // Only the final '$' can become '_': a lone scalar operand of an OA_DEFGV op gives "_" instead
    // of "$".
    if (defgv && n && str[n - 1] == '$')
        str[n - 1] = '_';
    return Zorv_newSVpvn_flags(str, n, SVs_TEMP);
}

// The length is compared first, so memcmp never reads past a shorter name, and a name that merely
// starts with the word does not match.
inline bool S_is(const char *s, STRLEN len, const char *word) {
    return len == strlen(word) && memcmp(s, word, len) == 0;
}

} // namespace

extern "C" {

OP *Zorv_pp_srefgen(void) {
    *ZV_stack_sp = S_refto(*ZV_stack_sp);
    return ZV_op->op_next;
}

OP *Zorv_pp_refgen(void) {
    // The mark is an offset from the stack base and points just below the first item, so items run
    // from mark + 1 to sp, and an empty list has mark == sp.
    SV **mark = ZV_stack_base + pop_mark();
    SV **sp = ZV_stack_sp;
    if (OP_GIMME(ZV_op, Zorv_dowantarray()) == G_ARRAY) {
        const I32 items = (I32)(sp - mark);
        // S_refto makes one mortal for each item, so room for all of them is made at once.
        if (ZV_tmps_ix + items >= ZV_tmps_max)
            Zorv_tmps_grow(items);
        for (SV **p = mark + 1; p <= sp; p++)
            *p = S_refto(*p);
        return ZV_op->op_next;
    }
    // Outside list context only the last item is referenced, and an empty list gives a reference
    // to undef. In that case mark + 1 lies above the stack top, which is why room is asked for,
    // and the returned pointer replaces mark.
    SV *sv = mark < sp ? *sp : &ZV_sv_undef;
    mark = extend_arg_stack(mark, 1);
    mark[1] = S_refto(sv);
    ZV_stack_sp = mark + 1;
    return ZV_op->op_next;
}

OP *Zorv_pp_anoncode(void) {
    CV *cv = (CV *)PAD_SV(ZV_op->op_targ);
    // A sub that captures variables is kept in the pad as a prototype, and each run clones it to
    // bind the current variables. Without CVf_CLONE every run pushes the same CV.
    if (CvFLAGS(cv) & CVf_CLONE)
        cv = (CV *)Zorv_sv_2mortal((SV *)Zorv_cv_clone(cv));
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = (SV *)cv;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

// `sub {...}` of a closure prototype (pushmark, anoncode, refgen), run at the
// pushmark: the new closure goes straight into the reference, with no mortal
// of its own beside the reference's. Anything else runs the ops one by one.
OP *Zorv_pp_anoncode_ref(void) {
    const OP *anon = ZV_op->op_next;
    const OP *refgen = anon->op_next;
    CV *proto = (CV *)PAD_SV(anon->op_targ);
    // The push below has no check of its own, so at least one free slot is required here. The
    // fallback runs only the pushmark, and the two ops after it then do their normal work.
    if (!(CvFLAGS(proto) & CVf_CLONE) || ZORV_UNLIKELY(ZV_stack_max - ZV_stack_sp < 1))
        return Zorv_pp_pushmark();
    SV *cv = (SV *)Zorv_cv_clone(proto);
    SV *rv = Zorv_sv_newmortal();
    // The integer slot the upgrade of a new value gives, without its dispatch.
    SvFLAGS(rv) = (SvFLAGS(rv) & ~SVTYPEMASK) | SVt_IV;
    SvANY(rv) = zorv_iv_body_of(rv);
    // The clone's own count moves into the reference, unlike in S_refto, where the referent gains
    // one. If nothing copies the reference, freeing the mortal frees the closure too.
    SvRV(rv) = cv;
    SvFLAGS_on(rv, SVf_ROK);
    *++ZV_stack_sp = rv;
    // Both following ops are skipped. No mark was pushed on this path, so leaving out refgen,
    // which would pop one, keeps the mark stack balanced.
    return refgen->op_next;
}

OP *Zorv_pp_ref(void) {
    SV *sv = *ZV_stack_sp;
    if (!sv) {
        *ZV_stack_sp = &ZV_sv_no;
        return ZV_op->op_next;
    }
    // The fetch has to come before the SvROK test, since it can turn the value into a reference or
    // into something else.
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (!SvROK(sv)) {
        *ZV_stack_sp = &ZV_sv_no;
        return ZV_op->op_next;
    }
    SV *targ = S_targ(ZV_op);
    Zorv_sv_setpv(targ, Zorv_sv_reftype(SvRV(sv), 1));
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

OP *Zorv_pp_bless(void) {
    HV *stash;
    // The low four bits hold the number of arguments. With only one, the class is the package
    // being run. With two, the class name is popped, so in both cases the reference is on top for
    // the bless and stays there as the result.
    if ((ZV_op->op_private & 0x0f) < 2) {
        stash = CopSTASH(ZV_curcop);
    } else {
        SV *ssv = *ZV_stack_sp--;
        // An overloaded reference may supply a class name as its string, and a magical value is
        // not known until it is fetched, so neither is refused here.
        if (!SvGMAGICAL(ssv) && SvROK(ssv) && !sv_is_overloaded_ref(ssv))
            Zorv_croak("Attempt to bless into a reference");
        STRLEN len;
        const char *ptr = S_pv(ssv, &len);
        if (len == 0)
            Zorv_ck_warner(ZORV_WARN_MISC, "Explicit blessing to '' (assuming package main)");
        // The UTF-8 flag is read after S_pv, because making the string can set it.
        stash = len ? Zorv_gv_stashpvn(ptr, (U32)len, GV_ADD | (SvUTF8(ssv) ? SVf_UTF8 : 0))
                    : Zorv_gv_stashpvn("main", 4, GV_ADD);
    }
    (void)Zorv_sv_bless(*ZV_stack_sp, stash);
    return ZV_op->op_next;
}

OP *Zorv_pp_prototype(void) {
    SV *sv = *ZV_stack_sp;
    SV *ret = &ZV_sv_undef;
    // The prefix takes six bytes, so a length of seven or more guarantees at least one byte of
    // name after it.
    if (SvPOK(sv) && SvCUR(sv) >= 7 && memcmp(SvPVX_const(sv), "CORE::", 6) == 0) {
        const char *name = SvPVX_const(sv) + 6;
        const STRLEN len = SvCUR(sv) - 6;
        // Zero means no such keyword. A positive code answers undef, and only negative codes go on
        // to have a prototype worked out.
        const I32 code = Zorv_keyword(name, (I32)len, true);
        if (!code)
            Zorv_croak("Can't find an opnumber for \"%s\"", name);
        if (code > 0) {
            *ZV_stack_sp = ret;
            return ZV_op->op_next;
        }
        if (S_is(name, len, "chop") || S_is(name, len, "chomp") || S_is(name, len, "exec") ||
            S_is(name, len, "system")) {
            *ZV_stack_sp = ret;
            return ZV_op->op_next;
        }
        if (S_is(name, len, "mkdir")) {
            *ZV_stack_sp = Zorv_newSVpvn_flags("_;$", 3, SVs_TEMP);
            return ZV_op->op_next;
        }
        if (S_is(name, len, "keys") || S_is(name, len, "values") || S_is(name, len, "each")) {
            *ZV_stack_sp = Zorv_newSVpvn_flags("\\[@%]", 5, SVs_TEMP);
            return ZV_op->op_next;
        }
        const char *want = S_is(name, len, "readpipe") ? "backtick" : name;
        I32 type = 0;
        // The name may match either an op's name or its description, and the first hit wins.
        // Reaching OP_max means that no op matched.
        while (type < OP_max && strcmp(ZV_op_name[type], want) && strcmp(ZV_op_desc[type], want))
            type++;
        if (type == OP_max)
            Zorv_croak("Can't find an opnumber for \"%s\"", name);
        ret = S_core_prototype(type);
    }
    HV *stash;
    GV *gv;
    CV *cv = Zorv_sv_2cv(sv, &stash, &gv, 0);
    // A sub keeps its prototype as the string value of its own CV. SvPOK, not the length, tells
    // whether there is one, so an empty prototype gives an empty string.
    if (cv && SvPOK(cv))
        ret = Zorv_newSVpvn_flags(SvPVX_const(cv), SvCUR(cv), SVs_TEMP);
    *ZV_stack_sp = ret;
    return ZV_op->op_next;
}

OP *Zorv_pp_gelem(void) {
    SV *namesv = *ZV_stack_sp--;
    GV *gv = (GV *)*ZV_stack_sp;
    STRLEN len;
    const char *elem = S_pv(namesv, &len);
    // Slots of the glob go into found and are wrapped in a reference at the end; NAME and PACKAGE
    // put a finished string into result. An unknown name or an empty slot leaves both NULL, which
    // gives undef.
    SV *found = nullptr;
    SV *result = nullptr;
    if (isGV_with_GP(gv)) {
        if (S_is(elem, len, "ARRAY")) {
            found = (SV *)GvAV(gv);
        } else if (S_is(elem, len, "HASH")) {
            found = (SV *)GvHV(gv);
        } else if (S_is(elem, len, "FORMAT")) {
            found = (SV *)GvFORM(gv);
        } else if (S_is(elem, len, "IO")) {
            found = (SV *)GvIOp(gv);
        } else if (S_is(elem, len, "FILEHANDLE")) {
            Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "Use of *glob{FILEHANDLE} is deprecated");
            found = (SV *)GvIOp(gv);
        } else if (S_is(elem, len, "CODE")) {
            // A nonzero GvCVGEN marks a cached inherited method, which is not the glob's own sub
            // and so is not reported.
            if (!GvCVGEN(gv))
                found = (SV *)GvCV(gv);
        } else if (S_is(elem, len, "GLOB")) {
            found = (SV *)gv;
        } else if (S_is(elem, len, "SCALAR")) {
            // GvSVn creates a missing scalar, so SCALAR yields a reference even for a glob whose
            // scalar was never used; the other slots are left empty.
            found = GvSVn(gv);
        } else if (S_is(elem, len, "NAME")) {
            result = Zorv_sv_2mortal(Zorv_newSVpvn(GvNAME(gv), GvNAMELEN(gv)));
        } else if (S_is(elem, len, "PACKAGE")) {
            const HV *stash = GvSTASH(gv);
            if (stash && HvNAME_get(stash))
                result = Zorv_sv_2mortal(Zorv_newSVpvn(HvNAME_get(stash), HvNAMELEN_get(stash)));
            else
                result = Zorv_newSVpvn_flags("__ANON__", 8, SVs_TEMP);
        }
    }
    if (found)
        result = Zorv_sv_2mortal(Zorv_newRV(found));
    *ZV_stack_sp = result ? result : &ZV_sv_undef;
    return ZV_op->op_next;
}

} // extern "C"
