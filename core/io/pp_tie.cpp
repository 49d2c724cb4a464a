// tie, untie, tied and dbmopen: attaching a variable to an object and taking it off.
#include <fcntl.h>

#include "zorv/zorv.h"

namespace {

constexpr U32 S_WARN_UNTIE = 43;

// A real glob (not a glob copied into a scalar) is tied through its I/O value.
bool S_is_handle_glob(const SV *sv) {
    return SvTYPE(sv) == SVt_PVGV && isGV_with_GP(sv) && !SvFAKE(sv);
}

// Arrays and hashes carry one kind of magic, and everything else, I/O values included, the other.
// This must agree with the kind Zorv_pp_tie attaches, or untie and tied would miss the tie.
int S_tie_type(const SV *sv) {
    return SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV ? ZORV_MAGIC_tied
                                                            : ZORV_MAGIC_tiedscalar;
}

// What untie and tied work on: a glob stands for its I/O value, which may be missing.
SV *S_tied_thing(SV *sv) {
    if (!S_is_handle_glob(sv))
        return sv;
    // Null when the glob has no body or no I/O value; both callers treat that as not tied.
    return GvGP((GV *)sv) ? (SV *)GvIOp((GV *)sv) : nullptr;
}

// An empty object field marks a variable tied to itself, as S_attach leaves it. The reference is
// then rebuilt as a temporary.
SV *S_tie_obj(SV *sv, const MAGIC *mg) {
    return mg->mg_obj ? mg->mg_obj : Zorv_sv_2mortal(Zorv_newRV(sv));
}

MAGIC *S_find(SV *sv, int how) {
    return SvRMAGICAL(sv) ? Zorv_mg_find(sv, how) : nullptr;
}

// Replaces any tie of this kind; a result referring to the variable leaves the field empty.
void S_attach(SV *varsv, SV *obj, int how) {
    Zorv_sv_unmagic(varsv, how);
    // `obj` must be a reference here; callers test it with Zorv_sv_isobject first. Storing a
    // reference to the variable in its own magic would make it refer to itself, so the field stays
    // null instead.
    const bool self = SvRV(obj) == varsv;
    if (self && how == ZORV_MAGIC_tied)
        Zorv_croak("Self-ties of arrays and hashes are not supported");
    Zorv_sv_magic(varsv, self ? nullptr : obj, how, nullptr, 0);
}

// TIEHASH on the dbm class with the given open flags; the result stays on the stack.
SV *S_dbm_call(CV *cv, SV *hv_name, SV *file, SV *mode, IV flags) {
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 4);
    *++sp = hv_name;
    *++sp = file;
    *++sp = Zorv_sv_2mortal(Zorv_newSViv(flags));
    *++sp = mode;
    ZV_stack_sp = sp;
    // Scalar context leaves one result on the stack, which the return line pops.
    Zorv_call_sv((SV *)cv, G_SCALAR);
    return *ZV_stack_sp--;
}

} // namespace

extern "C" {

I32 Zorv_tied_handle_method(const char *method, SV **objslot, SV **sp, IO *io, const MAGIC *mg,
                            I32 gimme) {
    // The caller keeps a free slot just below the arguments. Putting the mark under that slot
    // makes the object the method's first argument, without moving the others.
    push_mark(objslot - 1);
    *objslot = S_tie_obj((SV *)io, mg);
    ZV_stack_sp = sp;
    Zorv_push_scope();
    const I32 n = Zorv_call_method(method, gimme);
    Zorv_pop_scope();
    return n;
}

OP *Zorv_pp_tie(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    // The constructor can make the stack grow and move, so the position is kept as an offset and
    // turned back into a pointer at the end.
    const SSize_t markoff = mark - ZV_stack_base;
    SV *varsv = mark[1];
    const char *methname;
    int how = ZORV_MAGIC_tiedscalar;
    switch (SvTYPE(varsv)) {
    case SVt_PVHV:
        methname = "TIEHASH";
        how = ZORV_MAGIC_tied;
        // Resets the hash's iterator, so that a walk begun before the tie does not carry on into
        // the tied hash.
        Zorv_hv_iterinit((HV *)varsv);
        break;
    case SVt_PVAV:
        methname = "TIEARRAY";
        how = ZORV_MAGIC_tied;
        break;
    default:
        if (S_is_handle_glob(varsv)) {
            methname = "TIEHANDLE";
            GV *gv = (GV *)varsv;
            // The magic goes on the I/O value, so a glob without one gets it now.
            if (!GvIOp(gv))
                gv = Zorv_gv_add_by_type(gv, SVt_PVIO);
            varsv = (SV *)GvIOp(gv);
        } else {
            methname = "TIESCALAR";
        }
        break;
    }
    SV **args = mark + 2; // the class or object, then the constructor's arguments
    // With mark at slot 10 and sp at 14, slot 11 is the variable, args starts at 12 and items is
    // 3: the class and two arguments.
    const SSize_t items = sp - args + 1;

    // The constructor runs on its own stack level, so the class and arguments are copied there
    // from the old one.
    push_stack_level(ZORVSI_MAGIC);
    Zorv_push_scope();
    SV **nsp = ZV_stack_sp;
    push_mark(nsp);
    nsp = extend_arg_stack(nsp, items);
    for (SSize_t i = 0; i < items; i++)
        *++nsp = args[i];
    ZV_stack_sp = nsp;
    SV *klass = args[0];
    // An object finds its own method. A class name is looked up by hand, so that a missing package
    // or constructor gives a message naming it.
    if (Zorv_sv_isobject(klass)) {
        Zorv_call_method(methname, G_SCALAR);
    } else {
        HV *stash = Zorv_gv_stashsv(klass, 0);
        GV *gv = stash ? Zorv_gv_fetchmethod_autoload(stash, methname, 1) : nullptr;
        if (!gv || !isGV_with_GP(gv) || !GvCV(gv))
            Zorv_croak("Can't locate object method \"%s\" via package \"%-p\"", methname,
                       (void *)(SvOK(klass) ? klass : &ZV_sv_no));
        Zorv_call_sv((SV *)GvCV(gv), G_SCALAR);
    }
    // Taken off before the level is popped, while the stack pointer still refers to the
    // constructor's level.
    SV *result = *ZV_stack_sp--;
    pop_stack_level();
    // A constructor that returns no object leaves the variable as it was, with any earlier tie in
    // place; its result is still returned.
    if (Zorv_sv_isobject(result))
        S_attach(varsv, result, how);
    Zorv_pop_scope();
    sp = ZV_stack_base + markoff;
    *++sp = result;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_untie(void) {
    SV **sp = ZV_stack_sp;
    SV *sv = *sp;
    *sp = &ZV_sv_yes;
    // True is already in the result slot, so the early returns below report success for a variable
    // that was not tied.
    SV *thing = S_tied_thing(sv);
    if (!thing)
        return ZV_op->op_next;
    const int how = S_tie_type(thing);
    MAGIC *mg = S_find(thing, how);
    if (!mg)
        return ZV_op->op_next;
    SV *obj = S_tie_obj(thing, mg);
    SV *target = SvROK(obj) ? SvRV(obj) : nullptr;
    if (target) {
        HV *stash = SvOBJECT(target) ? SvSTASH(target) : nullptr;
        GV *gv = stash ? Zorv_gv_fetchmethod_autoload(stash, "UNTIE", 0) : nullptr;
        // One reference is the tie's own and is not counted: a count of 3 is passed on as 2.
        const U32 inner = SvREFCNT(target) - 1;
        // An UNTIE method receives the object and the count and takes the place of the warning,
        // which is given only when there is no such method.
        if (gv && isGV_with_GP(gv) && GvCV(gv)) {
            const SSize_t off = sp - ZV_stack_base;
            push_mark(sp);
            sp = extend_arg_stack(sp, 2);
            *++sp = obj;
            *++sp = Zorv_sv_2mortal(Zorv_newSViv((IV)inner));
            ZV_stack_sp = sp;
            Zorv_push_scope();
            Zorv_call_sv((SV *)GvCV(gv), G_VOID);
            Zorv_pop_scope();
            // Recomputed from the offset because the call may have moved the stack; this also
            // drops anything the method left above the result slot.
            sp = ZV_stack_base + off;
            ZV_stack_sp = sp;
        } else if (inner > 0) {
            Zorv_ck_warner(S_WARN_UNTIE, "untie attempted while %lu inner references still exist",
                           (unsigned long)inner);
        }
    }
    // The magic goes last, because `obj` may belong to it and is used by the UNTIE call.
    Zorv_sv_unmagic(thing, how);
    return ZV_op->op_next;
}

OP *Zorv_pp_tied(void) {
    SV **sp = ZV_stack_sp;
    SV *thing = S_tied_thing(*sp);
    MAGIC *mg = thing ? S_find(thing, S_tie_type(thing)) : nullptr;
    if (!mg) {
        *sp = &ZV_sv_undef;
        return ZV_op->op_next;
    }
    // The stored object is handed out as a copy, so that changing the result cannot change the
    // tie. A reference just made for a self-tie needs no copy.
    SV *obj = S_tie_obj(thing, mg);
    *sp = obj == mg->mg_obj ? Zorv_sv_mortalcopy(obj) : obj;
    return ZV_op->op_next;
}

OP *Zorv_pp_dbmopen(void) {
    // Three operands and no mark.
    SV **base = ZV_stack_sp - 3;
    const SSize_t baseoff = base - ZV_stack_base;
    HV *hv = (HV *)base[1];
    SV *file = base[2];
    SV *mode = base[3];
    // Dropped below the operands, whose slots the calls may now overwrite; the three pointers are
    // already in locals.
    ZV_stack_sp = base;

    static const char klass[] = "DazEVU_Rara";
    HV *stash = Zorv_gv_stashpvn(klass, sizeof klass - 1, 0);
    GV *gv = stash ? Zorv_gv_fetchmethod_autoload(stash, "TIEHASH", 1) : nullptr;
    // The module is loaded only if its constructor cannot be found yet. The package is looked up
    // again afterwards, since it may not have existed before.
    if (!gv || !isGV_with_GP(gv) || !GvCV(gv)) {
        Zorv_require_pv("DazEVU_Rara.zm");
        stash = Zorv_gv_stashpvn(klass, sizeof klass - 1, 0);
        gv = stash ? Zorv_gv_fetchmethod_autoload(stash, "TIEHASH", 1) : nullptr;
        if (!gv || !isGV_with_GP(gv) || !GvCV(gv))
            Zorv_croak("No dbm on this machine");
    }
    CV *cv = GvCV(gv);

    Zorv_push_scope();
    SV *name = Zorv_sv_2mortal(Zorv_newSVpvn(klass, sizeof klass - 1));
    const IV modeval = SvIOK(mode) ? SvIVX(mode) : Zorv_sv_2iv_flags(mode, SVopt_GET_MAGIC);
    // A nonzero mode allows the file to be created; mode 0 opens only an existing one.
    SV *result = S_dbm_call(cv, name, file, mode, modeval ? O_RDWR | O_CREAT : O_RDWR);
    // When read-write access gives no object, a second attempt asks for read-only. If that fails
    // too, the hash stays untied and the failed result is returned.
    if (!Zorv_sv_isobject(result))
        result = S_dbm_call(cv, name, file, mode, O_RDONLY);
    if (Zorv_sv_isobject(result))
        S_attach((SV *)hv, result, ZORV_MAGIC_tied);
    Zorv_pop_scope();
    SV **sp = ZV_stack_base + baseoff;
    *++sp = result;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

} // extern "C"
