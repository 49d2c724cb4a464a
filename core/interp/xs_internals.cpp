// The Internals:: native subs (read-only flags, reference counts, restricted
// hashes, hash seeds) and the layer query of a file handle.
#include <cstring>

#include "xs_internal.h"
#include "zorv/zorv.h"

namespace {

// What the first argument designates: the referent of a reference, else the
// value itself (only reachable by calling past the prototype).
SV *S_target(SV *sv) {
    return SvROK(sv) ? SvRV(sv) : sv;
}

// A valid integer is read directly; anything else is converted, with its get magic run.
IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// Growing the stack may move it, so the caller must continue with the returned pointer.
// ZV_stack_sp is not touched and has to be set once the pushing is done.
SV **S_push(SV **sp, SV *sv) {
    sp = extend_arg_stack(sp, 1);
    *++sp = sv;
    return sp;
}

// The extra reference pays for the mortal's later release, so the original owner's count comes out
// unchanged.
SV *S_mortal_inc(SV *sv) {
    return Zorv_sv_2mortal(SvREFCNT_inc(sv));
}

// The glob that the handle argument names, or null.
GV *S_handle_gv(SV *sv) {
    if (isGV_with_GP(sv))
        return (GV *)sv;
    if (SvROK(sv) && isGV_with_GP(SvRV(sv)))
        return (GV *)SvRV(sv);
    // A string is looked up as a handle name without GV_ADD, so that asking about an unknown
    // handle does not create it.
    if (SvPOKp(sv))
        return Zorv_gv_fetchsv(sv, 0, SVt_PVIO);
    return nullptr;
}

} // namespace

extern "C" {

// One argument asks for the flag, two set it by the truth of the second and answer the new state.
void XS_Internals_SvREADONLY(CV *) {
    const Args a = xs_args();
    if (a.items != 1 && a.items != 2) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    SV *target = S_target(a.arg(0));
    if (a.items == 1) {
        xs_return1(a, S_yes_no(SvREADONLY(target)));
        return;
    }
    if (SvTRUE(a.arg(1))) {
        SvFLAGS(target) |= SVf_READONLY;
        xs_return1(a, &ZV_sv_yes);
    } else {
        SvFLAGS(target) &= ~SVf_READONLY;
        xs_return1(a, &ZV_sv_no);
    }
}

// With one argument it answers the count as the caller would see it: a hash held by its variable
// and by the reference passed here has a count of 2 and reports 1. With two arguments it sets the
// count and answers that number without the deduction.
void XS_Internals_SvREFCNT(CV *) {
    const Args a = xs_args();
    if (a.items != 1 && a.items != 2) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    SV *target = S_target(a.arg(0));
    U32 count;
    if (a.items == 1) {
        // Less the reference this call holds; a value passed as itself has none.
        count = SvREFCNT(target) - (target != a.arg(0) ? 1 : 0);
    } else {
        // The count is simply overwritten: nothing is freed here, even at 0, and later releases
        // count down from the new number.
        count = (U32)S_iv(a.arg(1));
        SvREFCNT(target) = count;
    }
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVuv(count)));
}

void XS_Internals_hv_clear_placehold(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "hv");
    SV *sv = a.arg(0);
    // Only a hash can hold placeholders; anything else is a wrong call.
    if (!SvROK(sv) || SvTYPE(SvRV(sv)) != SVt_PVHV)
        Zorv_croak_xs_usage(cv, "hv");
    Zorv_hv_clear_placeholders((HV *)SvRV(sv));
    xs_return0(a);
}

void XS_Internals_hash_seed(CV *) {
    const Args a = xs_args();
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVuv((UV)ZV_hash_seed)));
}

void XS_Internals_rehash_seed(CV *) {
    const Args a = xs_args();
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVuv(ZV_rehash_seed)));
}

void XS_Internals_HvREHASH(CV *) {
    const Args a = xs_args();
    if (a.items == 1 && SvROK(a.arg(0)) && SvTYPE(SvRV(a.arg(0))) == SVt_PVHV) {
        xs_return1(a, S_yes_no(HvREHASH((HV *)SvRV(a.arg(0)))));
        return;
    }
    Zorv_croak("Internals::HvREHASH $hashref");
}

void XS_ZorvIO_get_layers(CV *cv) {
    const Args a = xs_args();
    // The handle is followed by name and value pairs, so a valid count is odd. This also
    // guarantees that a.arg(i + 1) exists in the loop below.
    if (a.items < 1 || a.items % 2 == 0)
        Zorv_croak_xs_usage(cv, "filehandle[,args]");
    bool input = true;
    bool details = false;
    // A later pair overrides an earlier one. "input" and "output" drive the same switch in
    // opposite senses, so a false "output" selects the input side.
    for (I32 i = 1; i < a.items; i += 2) {
        STRLEN len;
        const char *name = Zorv_sv_2pv_flags(a.arg(i), &len, SVopt_GET_MAGIC);
        const bool on = SvTRUE(a.arg(i + 1));
        if (len == 5 && name[0] == 'i' && memcmp(name, "input", 5) == 0)
            input = on;
        else if (len == 6 && name[0] == 'o' && memcmp(name, "output", 6) == 0)
            input = !on;
        else if (len == 7 && name[0] == 'd' && memcmp(name, "details", 7) == 0)
            details = on;
        else
            Zorv_croak("get_layers: unknown argument '%s'", name);
    }

    GV *gv = S_handle_gv(a.arg(0));
    IO *io = gv && GvGP(gv) ? GvIOp(gv) : nullptr;
    // Answers are written from the first argument's slot upwards, so the arguments must have been
    // read by now. Without an open handle the answer is an empty list.
    SV **sp = ZV_stack_base + a.ax - 1;
    if (!io) {
        ZV_stack_sp = sp;
        return;
    }
    AV *layers = ZorvIO_get_layers(input ? IoIFP(io) : IoOFP(io));
    // The array lists the top layer first; the answer starts at the bottom.
    for (SSize_t i = AvFILLp(layers) - 2; i >= 0; i -= 3) {
        // Layers come in threes: name, argument, flags. With two layers AvFILLp is 5, so i runs 3,
        // then 0; an empty array starts at -3 and skips the loop.
        SV *name = AvARRAY(layers)[i];
        SV *arg = AvARRAY(layers)[i + 1];
        SV *flags = AvARRAY(layers)[i + 2];
        const bool has_name = name && SvPOK(name);
        const bool has_arg = arg && SvPOK(arg);
        const bool has_flags = flags && SvIOK(flags);
        // Details yield exactly three values per layer, with undef for a gap, so that the caller
        // can count off in threes.
        if (details) {
            sp = S_push(sp, has_name ? S_mortal_inc(name) : &ZV_sv_undef);
            sp = S_push(sp, has_arg ? Zorv_newSVpvn_flags(SvPVX_const(arg), SvCUR(arg),
                                                          SvUTF8(arg) | SVs_TEMP)
                                    : &ZV_sv_undef);
            sp = S_push(sp, has_flags ? S_mortal_inc(flags) : &ZV_sv_undef);
            continue;
        }
        // A layer "encoding" with the argument "utf8" is shown as "encoding(utf8)".
        if (has_name && has_arg)
            sp = S_push(sp, Zorv_sv_2mortal(Zorv_newSVpvf("%-p(%-p)", name, arg)));
        else if (has_name)
            sp = S_push(sp, S_mortal_inc(name));
        else
            sp = S_push(sp, &ZV_sv_undef);
        // The UTF-8 flag appears as an entry of its own after its layer, so the list can be longer
        // than the number of layers.
        if (has_flags && (SvIVX(flags) & ZORVIO_F_UTF8))
            sp = S_push(sp, Zorv_newSVpvn_flags("utf8", 4, SVs_TEMP));
    }
    // The array can go now: what was pushed is a copy, a shared scalar or a value holding its own
    // extra reference.
    SvREFCNT_dec((SV *)layers);
    ZV_stack_sp = sp;
}

} // extern "C"
