// Op sets (bit strings with one bit per op type), the registry of op and tag
// names, editing the "Mask" of a compartment, and running code inside one:
// under an op mask, with the compartment's package as the root namespace.
#include "zorv/opnames.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// State shared by the whole module. boot_Opcode fills it before any op set can be made or checked.
struct my_cxt_t {
    HV *tag_registry; // op name -> read-only op number, tag -> read-only op set
    // One bit for each existing op type, with the spare bits of the last byte clear. Subs hand out
    // copies, so it keeps its value.
    SV *full_set;
    // Bytes in an op set, the number of op types divided by 8 and rounded up: 413 types would need
    // 52.
    I32 opset_len;
};

my_cxt_t my_cxt;

// Gives the address of the value's slot, so that callers can fill it. With lval set a missing key
// is created; without it callers must expect null.
SV **S_fetch(HV *hv, const char *key, STRLEN len, bool lval) {
    return (SV **)Zorv_hv_common_key_len(
        hv, key, (I32)len, HV_ACTION_SLOT | (lval ? HV_ACTION_LVALUE : 0), nullptr, 0);
}

// Checks the form only: defined, a string, and of the right length. Bits beyond the last op type
// are not looked at, so code that walks a set stops at ZV_maxo itself. With fatal set a bad set
// croaks, otherwise the result is 0.
int verify_opset(SV *opset, int fatal) {
    const char *err = nullptr;
    if (!SvOK(opset))
        err = "undefined";
    else if (!SvPOK(opset))
        err = "wrong type";
    else if (SvCUR(opset) != (STRLEN)my_cxt.opset_len)
        err = "wrong size";
    if (err && fatal)
        Zorv_croak("Invalid opset: %s", err);
    return !err;
}

// A copy of a valid op set, or a new empty one.
SV *new_opset(SV *old_opset) {
    // The caller owns the new value; the subs below make it mortal, so a later croak does not leak
    // it.
    SV *opset;
    if (old_opset) {
        verify_opset(old_opset, 1);
        opset = Zorv_newSVsv(old_opset);
    } else {
        opset = Zorv_newSV(my_cxt.opset_len);
        // The buffer comes uninitialised. The extra byte is the closing NUL of the string.
        memset(SvPVX(opset), 0, (size_t)my_cxt.opset_len + 1);
        SvCUR(opset) = (STRLEN)my_cxt.opset_len;
        SvPOK_only(opset);
    }
    return opset;
}

// Looks a name or tag up in the registry. The result is the registry's own read-only value, an
// integer for an op and a bit string for a tag, and must not be changed or released.
SV *get_op_bitspec(const char *opname, STRLEN len, int fatal) {
    SV **svp = S_fetch(my_cxt.tag_registry, opname, len, false);
    // An entry can exist and still be undefined, so finding the key is not enough.
    if (svp && SvOK(*svp))
        return *svp;
    if (!fatal)
        return nullptr;
    if (*opname == ':')
        Zorv_croak("Unknown operator tag \"%s\"", opname);
    // S_apply_spec has removed one '!' already, so a second one ends up here, as does any '!'
    // passed to opdesc.
    if (*opname == '!')
        Zorv_croak("Can't negate operators here (\"%s\")", opname);
    // Setting bit 0x20 folds the case, so one range test covers both cases of letters.
    if (((U8)*opname | 0x20) >= 'a' && ((U8)*opname | 0x20) <= 'z')
        Zorv_croak("Unknown operator name \"%s\"", opname);
    Zorv_croak("Unknown operator prefix \"%s\"", opname);
}

// Registers a tag once and for all. A len of 0 means that optag ends with a NUL and is measured
// here.
void put_op_bitspec(const char *optag, STRLEN len, SV *mask) {
    // Comes before the lookup because that creates the key; a bad mask must not leave an empty
    // entry behind.
    verify_opset(mask, 1);
    if (!len)
        len = strlen(optag);
    SV *sv = *S_fetch(my_cxt.tag_registry, optag, len, true);
    if (SvOK(sv))
        Zorv_croak("Opcode tag \"%s\" already defined", optag);
    // The registry keeps a copy, so later changes to the caller's mask do not reach the tag.
    Zorv_sv_setsv_flags(sv, mask, SVopt_GET_MAGIC);
    SvFLAGS(sv) |= SVf_READONLY;
}

// Turns bits of bitmap on or off: one bit for an integer spec, all the bits set in it for an op
// set. bitmap must be opset_len bytes long.
void set_opset_bits(char *bitmap, SV *bitspec, int on, const char *opname) {
    if (SvIOK(bitspec)) {
        const IV myopcode = SvIVX(bitspec);
        if (myopcode >= ZV_maxo || myopcode < 0)
            Zorv_croak("panic: opcode \"%s\" value %d is invalid", opname, (int)myopcode);
        // Eight op types share a byte, lowest bit first. Op 13 is bit 5 of byte 1.
        const int offset = (int)(myopcode >> 3);
        const int bit = (int)(myopcode & 7);
        if (on)
            bitmap[offset] |= (char)(1 << bit);
        else
            bitmap[offset] &= (char)~(1 << bit);
    } else if (SvPOK(bitspec) && SvCUR(bitspec) == (STRLEN)my_cxt.opset_len) {
        const char *specbits = SvPVX(bitspec);
        for (I32 i = 0; i < my_cxt.opset_len; i++) {
            if (on)
                bitmap[i] |= specbits[i];
            else
                bitmap[i] &= (char)~specbits[i];
        }
    } else {
        Zorv_croak("panic: invalid bitspec for \"%s\" (type %u)", opname,
                   (unsigned)SvTYPE(bitspec));
    }
}

// Applies one argument of an op list: a whole op set, or a name or tag that
// a leading '!' turns the other way.
void S_apply_spec(char *bitmap, SV *arg, int on) {
    if (verify_opset(arg, 0)) {
        set_opset_bits(bitmap, arg, on, "(opset)");
        return;
    }
    STRLEN len;
    const char *opname = Zorv_sv_2pv_flags(arg, &len, SVopt_GET_MAGIC);
    // The '!' reverses the caller's direction and is not itself part of the name: "!print" clears
    // the bit while a set is being built, but sets it when on is 0.
    if (*opname == '!') {
        on = !on;
        ++opname;
        --len;
    }
    set_opset_bits(bitmap, get_op_bitspec(opname, len, 1), on, opname);
}

// Marks the ops of a set in ZV_op_mask, which holds one byte per op type, where nonzero means
// masked. It only ever adds; no byte is cleared.
void opmask_add(SV *opset) {
    verify_opset(opset, 1);
    const U8 *bitmask = (const U8 *)SvPVX(opset);
    if (!ZV_op_mask)
        Zorv_croak("Can't add to uninitialised ZV_op_mask");
    for (I32 i = 0; i < my_cxt.opset_len; i++) {
        const U8 bits = bitmask[i];
        if (!bits)
            continue;
        for (int j = 0; j < 8; j++) {
            const I32 myopcode = i * 8 + j;
            // The last byte of a set can have bits beyond the last op type, and these have no
            // place in ZV_op_mask.
            if (myopcode >= ZV_maxo)
                break;
            if (bits & (1 << j))
                ZV_op_mask[myopcode] |= (U8)(1 << j);
        }
    }
}

// Puts a temporary mask in force until the caller's scope is popped. op_mask_buf needs ZV_maxo
// bytes and must outlive that scope.
void opmask_addlocal(SV *opset, U8 *op_mask_buf) {
    U8 *orig_op_mask = ZV_op_mask;
    Zorv_save_vptr(&ZV_op_mask);
    ZV_op_mask = op_mask_buf;
    // Starts from the mask already in force, so a compartment run inside another one can only be
    // stricter.
    if (orig_op_mask)
        memcpy(ZV_op_mask, orig_op_mask, (size_t)ZV_maxo);
    else
        memset(ZV_op_mask, 0, (size_t)ZV_maxo);
    opmask_add(opset);
}

// The compartment's stash, as _safe_pkg_prep left it.
HV *S_compartment(SV *package) {
    return Zorv_gv_stashsv(package, GV_ADDWARN);
}

// The context the calling op asks for.
I32 S_gimme() {
    // The flags on the op win when they state a context; otherwise the context of the enclosing
    // call is used. Void context counts as scalar.
    const U8 want = ZV_op->op_flags & OPf_WANT;
    if (want)
        return want == OPf_WANT_LIST ? G_ARRAY : G_SCALAR;
    return Zorv_dowantarray() == G_ARRAY ? G_ARRAY : G_SCALAR;
}

} // namespace

extern "C" {

void XS_Opcode__safe_pkg_prep(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "Package");
    Zorv_push_scope();
    HV *hv = S_compartment(a.arg(0));
    // A stash already named "main" is left alone, so a second call changes nothing.
    const char *name = HvNAME_get(hv);
    if (!name || strcmp(name, "main") != 0) {
        // Make the compartment's root think it is main::, with the program's
        // own $_ and @_.
        Zorv_hv_name_set(hv, "main", 4, 0);
        Zorv_hv_common_key_len(hv, "_", 1, HV_ACTION_STORE, SvREFCNT_inc_simple_NN((SV *)ZV_defgv),
                               0);
    }
    Zorv_pop_scope();
    xs_return0(a);
}

// Each global is saved in the scope opened here before it is replaced, and popping the scope puts
// them all back.
void XS_Opcode__safe_call_sv(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "Package, mask, codesv");
    SV *package = a.arg(0);
    SV *mask = a.arg(1);
    SV *codesv = a.arg(2);
    U8 op_mask_buf[OP_max + 100]; // the mask while the code runs: one byte per op type

    Zorv_push_scope();
    opmask_addlocal(mask, op_mask_buf);

    // END blocks compiled inside are dropped with the call.
    Zorv_save_aptr(&ZV_endav);
    ZV_endav = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));

    Zorv_save_hptr(&ZV_defstash);
    // Must be switched before the lookups of "main::" and "INC" below, which are meant to find the
    // compartment's entries and not the program's.
    ZV_defstash = S_compartment(package);
    Zorv_save_hptr(&ZV_curstash);
    ZV_curstash = ZV_defstash;

    // The new root must hold a main:: of its own: itself.
    GV *gv = Zorv_gv_fetchpv("main::", GV_ADDWARN, SVt_PVHV);
    // The glob gives up the count on its old hash and takes a new one on the stash it now points
    // to.
    SvREFCNT_dec((SV *)GvHV(gv));
    GvHV(gv) = (HV *)SvREFCNT_inc_simple_NN((SV *)ZV_defstash);

    // require inside sees the compartment's own %INC.
    HV *dummy_hv = Zorv_save_hash(ZV_incgv);
    GV *inc = Zorv_gv_add_by_type(Zorv_gv_fetchpv("INC", GV_ADD, SVt_PVHV), SVt_PVHV);
    GvHV(ZV_incgv) = (HV *)SvREFCNT_inc_simple_NN((SV *)GvHV(inc));

    // No cached method or stash crosses the boundary.
    ++ZV_sub_generation;
    Zorv_hv_clear(ZV_stashcache);

    // The mark is set just below this sub's own arguments, so the code is called with none and its
    // results land where the results of this sub belong. That is why no xs_return follows.
    SV **sp = ZV_stack_base + a.ax - 1;
    push_mark(sp);
    ZV_stack_sp = sp;
    Zorv_call_sv(codesv, S_gimme() | G_EVAL | G_KEEPERR);
    // The hash that Zorv_save_hash gave was displaced from the glob above, so its count is dropped
    // here.
    SvREFCNT_dec((SV *)dummy_hv);
    Zorv_pop_scope();
}

void XS_Opcode_verify_opset(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "opset, fatal = 0");
    const int fatal = a.items > 1 ? (int)Zorv_sv_2iv_flags(a.arg(1), SVopt_GET_MAGIC) : 0;
    const int ok = verify_opset(a.arg(0), fatal);
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(ok)));
}

void XS_Opcode_invert_opset(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "opset");
    // Works on a copy that has been checked; the caller's set stays as it is.
    SV *opset = Zorv_sv_2mortal(new_opset(a.arg(0)));
    char *bitmap = SvPVX(opset);
    for (I32 i = 0; i < my_cxt.opset_len; i++)
        bitmap[i] = (char)~bitmap[i];
    // Inverting also sets the spare bits of the last byte. With 413 types, 413 & 7 is 5 and the
    // mask 0x1F keeps the five bits in use. With a multiple of 8 there are none to clear.
    if (ZV_maxo & 7)
        bitmap[my_cxt.opset_len - 1] &= (char)~(0xFF << (ZV_maxo & 7));
    xs_return1(a, opset);
}

void XS_Opcode_opset_to_ops(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "opset, desc = 0");
    SV *opset = a.arg(0);
    const int desc = a.items > 1 ? (int)Zorv_sv_2iv_flags(a.arg(1), SVopt_GET_MAGIC) : 0;
    verify_opset(opset, 1);
    const U8 *bitmap = (const U8 *)SvPVX(opset);
    const char **names = desc ? Zorv_get_op_descs() : Zorv_get_op_names();
    // Results are written from the first argument's slot on, so the arguments must have been read
    // by now. Names come out in order of op number.
    SV **sp = ZV_stack_base + a.ax - 1;
    for (I32 i = 0; i < my_cxt.opset_len; i++) {
        const U8 bits = bitmap[i];
        for (int j = 0; bits && j < 8; j++) {
            const I32 myopcode = i * 8 + j;
            if (myopcode < ZV_maxo && (bits & (1 << j))) {
                // The stack may move when it grows, so sp is taken anew from the call.
                sp = extend_arg_stack(sp, 1);
                *++sp = Zorv_sv_2mortal(Zorv_newSVpvn(names[myopcode], strlen(names[myopcode])));
            }
        }
    }
    ZV_stack_sp = sp;
}

void XS_Opcode_opset(CV *cv) {
    const Args a = xs_args(cv, 0, -1, "...");
    // Starts empty and applies the arguments from left to right, so a later one overrides an
    // earlier one: ":all" followed by "!print" gives all ops but that one.
    SV *opset = Zorv_sv_2mortal(new_opset(nullptr));
    for (I32 i = 0; i < a.items; i++)
        S_apply_spec(SvPVX(opset), a.arg(i), 1);
    xs_return1(a, opset);
}

// Serves four subs, told apart by the number that boot_Opcode attached. Bit 0 set means keep the
// present mask, bit 1 set means deny: 0 is permit_only, 1 permit, 2 deny_only and 3 deny.
void XS_Opcode_permit_only(CV *cv) {
    const Args a = xs_args(cv, 1, -1, "safe, ...");
    const IV ix = CvXSUBANY(cv).xcv_xsubany_iv;
    const bool only_these = !(ix & 1);
    const bool permitting = !(ix & 2);
    SV *safe = a.arg(0);
    if (!SvROK(safe) || !SvOBJECT(SvRV(safe)) || SvTYPE(SvRV(safe)) != SVt_PVHV)
        Zorv_croak("Not a Safe object");
    SV *mask = *S_fetch((HV *)SvRV(safe), "Mask", 4, true);
    // A set bit in the mask denies an op, so permit_only starts from the full set and clears bits,
    // while deny_only starts from the empty one and sets them. The other two need a valid mask to
    // be there already.
    if (only_these)
        Zorv_sv_setsv_flags(mask,
                            Zorv_sv_2mortal(new_opset(permitting ? my_cxt.full_set : nullptr)),
                            SVopt_GET_MAGIC);
    else
        verify_opset(mask, 1);
    for (I32 i = 1; i < a.items; i++)
        S_apply_spec(SvPVX(mask), a.arg(i), permitting ? 0 : 1);
    xs_return1(a, &ZV_sv_yes);
}

void XS_Opcode_opdesc(CV *cv) {
    const Args a = xs_args(cv, 0, -1, "...");
    // The descriptions may outgrow the arguments: work from a copy of them.
    SV **args = (SV **)Zorv_safesysmalloc(((size_t)a.items + 1) * sizeof(SV *));
    Zorv_save_freepv((char *)args);
    for (I32 i = 0; i < a.items; i++)
        args[i] = a.arg(i);
    const char **op_desc = Zorv_get_op_descs();
    SV **sp = ZV_stack_base + a.ax - 1;
    for (I32 i = 0; i < a.items; i++) {
        STRLEN len;
        const char *opname = Zorv_sv_2pv_flags(args[i], &len, SVopt_GET_MAGIC);
        SV *bitspec = get_op_bitspec(opname, len, 1);
        if (SvIOK(bitspec)) {
            const IV myopcode = SvIVX(bitspec);
            if (myopcode < 0 || myopcode >= ZV_maxo)
                Zorv_croak("panic: opcode %d (%s) out of range", (int)myopcode, opname);
            sp = extend_arg_stack(sp, 1);
            *++sp = Zorv_sv_2mortal(Zorv_newSVpvn(op_desc[myopcode], strlen(op_desc[myopcode])));
        } else if (SvPOK(bitspec) && SvCUR(bitspec) == (STRLEN)my_cxt.opset_len) {
            const U8 *bitmap = (const U8 *)SvPVX(bitspec);
            for (I32 b = 0; b < ZV_maxo; b++) {
                if (bitmap[b >> 3] & (1 << (b & 7))) {
                    sp = extend_arg_stack(sp, 1);
                    *++sp = Zorv_sv_2mortal(Zorv_newSVpvn(op_desc[b], strlen(op_desc[b])));
                }
            }
        } else {
            Zorv_croak("panic: invalid bitspec for \"%s\" (type %u)", opname,
                       (unsigned)SvTYPE(bitspec));
        }
    }
    ZV_stack_sp = sp;
}

void XS_Opcode_define_optag(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "optagsv, mask");
    STRLEN len;
    const char *optag = Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC);
    put_op_bitspec(optag, len, a.arg(1));
    xs_return1(a, &ZV_sv_yes);
}

void XS_Opcode_empty_opset(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    xs_return1(a, Zorv_sv_2mortal(new_opset(nullptr)));
}

void XS_Opcode_full_opset(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    // A copy is returned, since the caller may edit its op set in place.
    xs_return1(a, Zorv_sv_2mortal(new_opset(my_cxt.full_set)));
}

void XS_Opcode_opmask_add(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "opset");
    // The mask stays for the rest of the program.
    if (!ZV_op_mask)
        ZV_op_mask = (U8 *)Zorv_safesyscalloc((size_t)ZV_maxo, 1);
    opmask_add(a.arg(0));
    xs_return0(a);
}

void XS_Opcode_opcodes(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    if (S_gimme() == G_ARRAY)
        Zorv_croak("opcodes in list context not yet implemented");
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(ZV_maxo)));
}

void XS_Opcode_opmask(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    SV *opset = Zorv_sv_2mortal(new_opset(nullptr));
    // The reverse of opmask_add: a byte per op type becomes a bit per op type. While no mask has
    // been installed the result is the empty set.
    if (ZV_op_mask) {
        char *bitmap = SvPVX(opset);
        for (I32 i = 0; i < ZV_maxo; i++)
            if (ZV_op_mask[i])
                bitmap[i >> 3] |= (char)(1 << (i & 7));
    }
    xs_return1(a, opset);
}

void boot_Opcode(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.15");
    const char *file = __FILE__;
    Zorv_newXS_flags("Opcode::_safe_pkg_prep", XS_Opcode__safe_pkg_prep, file, "$", 0);
    Zorv_newXS_flags("Opcode::_safe_call_sv", XS_Opcode__safe_call_sv, file, "$$$", 0);
    Zorv_newXS_flags("Opcode::verify_opset", XS_Opcode_verify_opset, file, "$;$", 0);
    Zorv_newXS_flags("Opcode::invert_opset", XS_Opcode_invert_opset, file, "$", 0);
    Zorv_newXS_flags("Opcode::opset_to_ops", XS_Opcode_opset_to_ops, file, "$;$", 0);
    Zorv_newXS_flags("Opcode::opset", XS_Opcode_opset, file, ";@", 0);
    static const char *const editors[] = {"Opcode::permit_only", "Opcode::deny",
                                          "Opcode::deny_only", "Opcode::permit"};
    // Runs parallel to editors; the numbers are the bit pairs that XS_Opcode_permit_only takes
    // apart.
    static const I32 editor_ix[] = {0, 3, 2, 1};
    for (int i = 0; i < 4; i++) {
        CV *e = Zorv_newXS_flags(editors[i], XS_Opcode_permit_only, file, "$;@", 0);
        CvXSUBANY(e).xcv_xsubany_iv = editor_ix[i];
    }
    Zorv_newXS_flags("Opcode::opdesc", XS_Opcode_opdesc, file, ";@", 0);
    Zorv_newXS_flags("Opcode::define_optag", XS_Opcode_define_optag, file, "$$", 0);
    Zorv_newXS_flags("Opcode::empty_opset", XS_Opcode_empty_opset, file, "", 0);
    Zorv_newXS_flags("Opcode::full_opset", XS_Opcode_full_opset, file, "", 0);
    Zorv_newXS_flags("Opcode::opmask_add", XS_Opcode_opmask_add, file, "$", 0);
    Zorv_newXS_flags("Opcode::opcodes", XS_Opcode_opcodes, file, "", 0);
    Zorv_newXS_flags("Opcode::opmask", XS_Opcode_opmask, file, "", 0);

    // The length has to be known before the first new_opset or verify_opset, and the registry must
    // exist before the first put_op_bitspec.
    my_cxt.opset_len = (ZV_maxo + 7) / 8;
    my_cxt.tag_registry = (HV *)Zorv_newSV_type(SVt_PVHV);
    const char **op_names = Zorv_get_op_names();
    for (I32 i = 0; i < ZV_maxo; i++) {
        SV *sv = Zorv_newSViv(i);
        // Read-only, because lookups hand out this very value. The registry takes over its only
        // count.
        SvFLAGS(sv) |= SVf_READONLY;
        Zorv_hv_common_key_len(my_cxt.tag_registry, op_names[i], (I32)strlen(op_names[i]),
                               HV_ACTION_STORE, sv, 0);
    }
    put_op_bitspec(":none", 0, Zorv_sv_2mortal(new_opset(nullptr)));
    // Kept for the life of the program, so it is not mortal. The ":all" tag below receives its own
    // copy.
    my_cxt.full_set = new_opset(nullptr);
    char *bitmap = SvPVX(my_cxt.full_set);
    memset(bitmap, 0xFF, (size_t)my_cxt.opset_len - 1);
    // When the number of types is a multiple of 8 the last byte is in full use; the shift by 0
    // would then give 0 instead of 0xFF, so that case is separate.
    bitmap[my_cxt.opset_len - 1] = (ZV_maxo & 7) ? (char)~(0xFF << (ZV_maxo & 7)) : (char)0xFF;
    put_op_bitspec(":all", 0, my_cxt.full_set);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
