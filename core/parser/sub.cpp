// Sub definition: code values as the compiler builds them, special blocks,
// native and constant subs, and the small constructors for anonymous
// constructors and dereferences.
#include "op_internal.h"

extern "C" {

// Line on which the sub being compiled began. Zorv_start_subparse saves the outer value before
// setting it, so nested subs each see their own, and Zorv_newATTRSUB uses it as the start of the
// range recorded for the debugger.
I32 ZV_subline = 0;
U32 ZV_breakable_sub_gen = 0;

} // extern "C"

namespace {

constexpr U32 S_XS_DYNAMIC_FILENAME = 0x1;
constexpr U32 S_WARN_PROTOTYPE = 35;
// Marks ZV_parser->statement_line as unset; S_finish puts it back after each definition.
constexpr U32 S_NO_LINE = 0xFFFFFFFFu;
// Attributes that a bare declaration may carry. They make Zorv_newATTRSUB ask for a full glob,
// rule out folding to a constant, and survive from a declaration into the later body.
constexpr U16 S_BUILTIN_ATTRS = CVf_METHOD | CVf_LVALUE;

// A plain string without get magic is read in place; anything else goes through the general
// conversion. The in-place result belongs to sv, so it must not be used after sv is freed.
const char *S_pv(SV *sv, STRLEN *len) {
    if ((SvFLAGS(sv) & (SVf_POK | SVs_GMG)) == SVf_POK) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

// The name of the current statement's file, or null.
const char *S_cop_file(const COP *cop) {
    GV *filegv = cop ? CopFILEGV(cop) : nullptr;
    // The result points into the glob's own scalar and is not a copy. Callers that store it in
    // CvFILE take no ownership.
    if (filegv && isGV_with_GP(filegv) && GvGP(filegv) && GvSV_(filegv) && SvPOK(GvSV_(filegv)))
        return SvPVX(GvSV_(filegv));
    return nullptr;
}

// Warnings about a definition point at the line the parser saw it on.
U32 S_use_statement_line() {
    // Returns the line that was current before, and the caller must write it back to ZV_curcop
    // once the warning is out.
    const U32 oldline = CopLINE(ZV_curcop);
    if (ZV_parser && ZV_parser->statement_line != S_NO_LINE)
        CopLINE(ZV_curcop) = ZV_parser->statement_line;
    return oldline;
}

// The root of a body: shared and counted, linked and optimised once.
void S_install_root(CV *cv, OP *root) {
    CvROOT(cv) = root;
    root->op_private |= OPpREFCOUNTED;
    root->op_targ = 1;
    // Linking leaves the start of the chain in the root's own op_next, which is why that field is
    // cleared afterwards: the root runs last, and a null op_next ends the run.
    CvSTART(cv) = S_linklist(root);
    root->op_next = nullptr;
    ZV_peepp(CvSTART(cv));
    // Remembered so that Zorv_cv_undef can drop a share of the tree by count alone when it holds
    // no pattern ops.
    CvNO_PATTERNS(cv) = !S_has_pattern_ops(root);
}

// A sub named BEGIN runs at once; END, UNITCHECK, CHECK and INIT are queued and
// leave their glob, so that the queue holds the only reference.
void S_process_special_blocks(const char *fullname, GV *gv, CV *cv) {
    // Drops the package: both "BEGIN" and "Foo::BEGIN" compare as "BEGIN".
    const char *colon = strrchr(fullname, ':');
    const char *name = colon ? colon + 1 : fullname;
    if (strcmp(name, "BEGIN") == 0) {
        // The run frees it; whoever defined it may still look at it.
        Zorv_sv_2mortal(SvREFCNT_inc((SV *)cv));
        const I32 oldscope = ZV_scopestack_ix;
        Zorv_push_scope();
        // The restore releases both the slot's value and the saved one: the slot
        // takes a reference of its own, whatever the block does to it meanwhile.
        Zorv_save_generic_svref((SV **)&ZV_compiling.cop_filegv);
        SvREFCNT_inc((SV *)ZV_compiling.cop_filegv);
        Zorv_save_I32((I32 *)&ZV_compiling.cop_line);
        Zorv_av_create_and_push(&ZV_beginav, (SV *)cv);
        // The queue has taken over the reference the glob held, so the slot is cleared without a
        // decrement.
        GvCV(gv) = nullptr;
        Zorv_call_list(oldscope, ZV_beginav);
        // The block ran statements of its own; compiling goes on from ZV_compiling, with the hints
        // as they stand after the run.
        ZV_curcop = &ZV_compiling;
        CopHINTS(&ZV_compiling) = ZV_hints;
        Zorv_pop_scope();
        return;
    }
    if (strcmp(name, "END") == 0) {
        // Put at the front, so the block defined last comes first: END blocks A and then B are
        // queued as B, A. UNITCHECK and CHECK do the same, while INIT is pushed at the back and
        // keeps the order of definition.
        Zorv_av_create_and_unshift_one(&ZV_endav, (SV *)cv);
    } else if (strcmp(name, "UNITCHECK") == 0) {
        Zorv_av_create_and_unshift_one(&ZV_unitcheckav, (SV *)cv);
    } else if (strcmp(name, "CHECK") == 0) {
        // A set ZV_main_start only brings a warning; the block is queued all the same.
        if (ZV_main_start)
            Zorv_ck_warner(ZORV_WARN_VOID, "Too late to run CHECK block");
        Zorv_av_create_and_unshift_one(&ZV_checkav, (SV *)cv);
    } else if (strcmp(name, "INIT") == 0) {
        if (ZV_main_start)
            Zorv_ck_warner(ZORV_WARN_VOID, "Too late to run INIT block");
        Zorv_av_create_and_push(&ZV_initav, (SV *)cv);
    } else {
        // An ordinary name returns here, before the glob's slot is cleared, and so stays callable
        // through its glob.
        return;
    }
    GvCV(gv) = nullptr;
}

// Redefining a native sub of the autouse package is worth a warning; others are
// replaced silently.
void S_warn_redefined(const char *name, CV *old) {
    // Must run while the caller still holds old, because the package and the constant value are
    // read from it.
    if (!Zorv_ckwarn(ZORV_WARN_REDEFINE))
        return;
    GV *ogv = CvGV(old);
    HV *ostash = ogv ? GvSTASH(ogv) : nullptr;
    const char *oname = ostash ? HvNAME_get(ostash) : nullptr;
    if (!oname || strcmp(oname, "autouse") != 0)
        return;
    const U32 oldline = S_use_statement_line();
    Zorv_warner(ZORV_WARN_REDEFINE,
                Zorv_cv_const_sv(old) ? "Constant subroutine %s redefined"
                                      : "Subroutine %s redefined",
                name);
    CopLINE(ZV_curcop) = oldline;
}

// A constant sub returns its value itself, whatever it is called with.
void S_const_sv_xsub(CV *cv) {
    // The mark is the slot below the first argument. With a mark of 4, ax is 5 and base is slot 4,
    // so the result lands in slot 5 over the first argument and any others are dropped.
    const I32 ax = pop_mark() + 1;
    SV **base = ZV_stack_base + ax - 1;
    SV *sv = (SV *)CvXSUBANY(cv).xcv_xsubany;
    // Without a value the call returns an empty list.
    if (!sv) {
        ZV_stack_sp = base;
        return;
    }
    // Extending may move the stack, so the code goes on with the returned pointer and not with
    // base.
    SV **sp = extend_arg_stack(base, 1);
    sp[1] = sv;
    ZV_stack_sp = sp + 1;
}

// Attributes other than the built-in ones go to the attributes module at
// compile time: use attributes PACKAGE, \TARGET, ATTRS.
void S_apply_attrs(HV *stash, SV *target, OP *attrs) {
    Zorv_push_scope();
    SV *stashsv = stash && HvNAME_get(stash) ? Zorv_newSVpv(HvNAME_get(stash), 0) : &ZV_sv_no;
    // Each prepend puts its item before what is already there, so the inner call is built first
    // and the list reads package, reference, attributes. The attributes are duplicated because
    // Zorv_newATTRSUB has the originals queued to be freed.
    OP *args = Zorv_prepend_elem(
        OP_LIST, Zorv_newSVOP(OP_CONST, 0, stashsv),
        Zorv_prepend_elem(OP_LIST, Zorv_newSVOP(OP_CONST, 0, Zorv_newRV(target)),
                          S_dup_attrlist(attrs)));
    Zorv_load_module(4, Zorv_newSVpvn("attributes", 10), nullptr, args);
    Zorv_pop_scope();
}

// Common exit of the definition builders. Unwinding to floor restores what Zorv_start_subparse
// saved, the outer ZV_compcv among it, and frees the name, prototype and attribute ops queued
// since. Strings borrowed from those ops are dead after this call.
void S_finish(I32 floor) {
    if (ZV_parser)
        ZV_parser->statement_line = S_NO_LINE;
    Zorv_leave_scope(floor);
}

} // namespace

extern "C" {

// ---- compiling a body ----

I32 Zorv_start_subparse(I32 is_format, U32 flags) {
    // Taken before the first save, so that leaving to this floor undoes them all. The caller has
    // to hand it to the builder that finishes the body.
    const I32 floor = ZV_savestack_ix;
    CV *outside = ZV_compcv;
    Zorv_save_I32(&ZV_subline);
    if (ZV_subname)
        Zorv_save_item(ZV_subname);
    // The outer sub must be on the savestack before ZV_compcv is overwritten.
    Zorv_save_sptr((SV **)&ZV_compcv);
    ZV_compcv = (CV *)Zorv_newSV_type(is_format ? SVt_PVFM : SVt_PVCV);
    CvFLAGS(ZV_compcv) |= (U16)flags;
    ZV_subline = (I32)CopLINE(ZV_curcop);
    CvPADLIST(ZV_compcv) = Zorv_pad_new(PAD_NEW_SAVE | PAD_NEW_SAVE_SUB);
    // This reference is counted. It is later moved to another sub with the pointer, or released by
    // Zorv_cv_undef unless CVf_WEAKOUTSIDE is set.
    CvOUTSIDE(ZV_compcv) = (CV *)SvREFCNT_inc((SV *)outside);
    CvOUTSIDE_SEQ(ZV_compcv) = ZV_cop_seqmax;
    return floor;
}

// Turns a parsed sub into a code value and installs it. A bare prototype may end as a plain scalar
// in the symbol table, a constant body becomes a native sub, a declared sub receives its body in
// place, and otherwise ZV_compcv itself becomes the sub. Each return goes through S_finish, and
// name and ps stay usable up to there because they point into ops or mortals freed later.
CV *Zorv_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block) {
    // For a bare declaration such as sub f($); the glob is left uninitialised, so that a prototype
    // alone can sit in the symbol table entry.
    const I32 fetch_flags = (block || attrs || (CvFLAGS(ZV_compcv) & S_BUILTIN_ATTRS))
                                ? GV_ADDMULTI
                                : GV_ADDMULTI | GV_NOINIT;
    STRLEN namelen = 0;
    const char *name = o ? S_pv(cSVOPx(o)->op_sv, &namelen) : nullptr;
    STRLEN ps_len = 0;
    const char *ps = proto ? S_pv(cSVOPx(proto)->op_sv, &ps_len) : nullptr;

    GV *gv;
    bool has_name;
    if (name) {
        gv = Zorv_gv_fetchsv(cSVOPx(o)->op_sv, fetch_flags, SVt_PVCV);
        has_name = true;
    } else if ((ZV_zorvdb & 0x200) && CopLINE(ZV_curcop)) {
        const char *file = S_cop_file(ZV_curcop);
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpvf("%s[%s:%ld]",
                                               ZV_curstash ? "__ANON__" : "__ANON__::__ANON__",
                                               file ? file : "", (long)CopLINE(ZV_curcop)));
        gv = Zorv_gv_fetchsv(sv, fetch_flags, SVt_PVCV);
        name = SvPVX_const(sv);
        has_name = true;
    } else {
        gv = Zorv_gv_fetchpv(ZV_curstash ? "__ANON__" : "__ANON__::__ANON__", fetch_flags,
                             SVt_PVCV);
        has_name = false;
    }
    // Queued on the savestack, so the op is freed both by S_finish and when an error unwinds past
    // this function.
    if (o)
        Zorv_save_freeop(o);
    if (proto)
        Zorv_save_freeop(proto);
    if (attrs)
        Zorv_save_freeop(attrs);

    CV *cv = nullptr;
    if (SvTYPE(gv) != SVt_PVGV) {
        // Only a prototype so far, and at most a prototype before.
        SV *placeholder = (SV *)gv;
        // An earlier declaration left either a prototype string or the integer -1, which stands
        // for no prototype. Anything else in the entry draws the warning.
        if (SvTYPE(placeholder) > SVt_NULL) {
            if (!SvPOK(placeholder) && !(SvIOK(placeholder) && SvIVX(placeholder) == -1))
                Zorv_ck_warner_d(S_WARN_PROTOTYPE, "Runaway prototype");
            Zorv_cv_ckproto_len((CV *)placeholder, nullptr, ps, ps_len);
        }
        // The same encoding is written back: sub f($); stores "$", and sub f; stores -1.
        if (ps)
            Zorv_sv_setpvn(placeholder, ps, ps_len);
        else
            Zorv_sv_setiv(placeholder, -1);
        SvREFCNT_dec((SV *)ZV_compcv);
        ZV_compcv = nullptr;
        S_finish(floor);
        return nullptr;
    }

    // A nonzero GvCVGEN marks a cached method, which does not count as an earlier definition. An
    // anonymous sub has none to find either.
    cv = (!name || GvCVGEN(gv)) ? nullptr : GvCV(gv);
    SV *const_sv = nullptr;
    // Only an empty prototype without attributes qualifies, as in sub PI() { 3 }. Passing a null
    // sub limits the search to constants held in the ops themselves, since the body has no
    // finished pad yet.
    if (block && ps && !ps_len && !attrs && !(CvFLAGS(ZV_compcv) & S_BUILTIN_ATTRS))
        const_sv = Zorv_op_const_sv(block, nullptr);

    if (cv) {
        const bool exists = CvROOT(cv) || CvXSUB(cv);
        if (exists || SvPOK(cv))
            Zorv_cv_ckproto_len(cv, gv, ps, ps_len);
        if (exists || (GvFLAGS(gv) & GVf_ASSUMECV)) {
            if (!block && !attrs) {
                // A repeated declaration: it may only add built-in attributes.
                if (CvFLAGS(ZV_compcv)) {
                    if ((CvFLAGS(ZV_compcv) & CVf_LVALUE) && !(CvFLAGS(cv) & CVf_LVALUE))
                        Zorv_ck_warner(
                            ZORV_WARN_MISC,
                            "lvalue attribute ignored after the subroutine has been defined");
                    // CVf_METHOD can still be added to a defined sub; CVf_LVALUE cannot, because
                    // the existing body was already compiled without it.
                    CvFLAGS(cv) |= CvFLAGS(ZV_compcv) & CVf_METHOD;
                }
                Zorv_save_freesv((SV *)ZV_compcv);
                S_finish(floor);
                return cv;
            }
            SV *old_const = Zorv_cv_const_sv(cv);
            // Replacing a constant by another value, or by something that is not constant, warns
            // even with the redefine category off. With it off, 3 replaced by 3 is silent and 3
            // replaced by 4 is not.
            if (Zorv_ckwarn(ZORV_WARN_REDEFINE) ||
                (old_const && (!const_sv || Zorv_sv_cmp(old_const, const_sv)))) {
                const U32 oldline = S_use_statement_line();
                Zorv_warner(ZORV_WARN_REDEFINE,
                            old_const ? "Constant subroutine %s redefined"
                                      : "Subroutine %s redefined",
                            name);
                CopLINE(ZV_curcop) = oldline;
            }
            // Gives up the glob's reference only, so another holder keeps the old sub alive. The
            // slot is overwritten in whichever branch below installs the new one.
            SvREFCNT_dec((SV *)cv);
            cv = nullptr;
        }
    }

    if (const_sv) {
        // The value is owned by an op in block, which is freed below; the sub needs a reference of
        // its own.
        SvREFCNT_inc(const_sv);
        // A sub that was only declared becomes the constant in place, so references taken to it
        // earlier stay good.
        if (cv) {
            Zorv_sv_setpvn((SV *)cv, "", 0);
            CvXSUBANY(cv).xcv_xsubany = const_sv;
            CvXSUB(cv) = S_const_sv_xsub;
            CvFLAGS(cv) |= CVf_CONST | CVf_ISXSUB;
        } else {
            // Cleared before the call, or Zorv_newXS would find the old sub in the slot and
            // release it a second time.
            GvCV(gv) = nullptr;
            cv = Zorv_newCONSTSUB(nullptr, name, const_sv);
        }
        HV *stash = CvGV(cv) && GvSTASH(CvGV(cv)) ? GvSTASH(CvGV(cv))
                    : CvSTASH(cv)                  ? CvSTASH(cv)
                                                   : ZV_curstash;
        Zorv_mro_method_changed_in(stash);
        Zorv_op_free(block);
        SvREFCNT_dec((SV *)ZV_compcv);
        ZV_compcv = nullptr;
        S_finish(floor);
        return cv;
    }

    if (cv) {
        // Declared but never defined: the existing sub takes the new body.
        if (block) {
            // Zorv_cv_undef clears these flags, so the attributes given in the declaration are
            // read first and merged with those of the new body.
            const U16 kept = CvFLAGS(cv) & S_BUILTIN_ATTRS;
            Zorv_cv_undef(cv);
            CvFLAGS(cv) = CvFLAGS(ZV_compcv) | kept;
            if (!(CvFLAGS(cv) & CVf_WEAKOUTSIDE))
                SvREFCNT_dec((SV *)CvOUTSIDE(cv));
            CvOUTSIDE(cv) = CvOUTSIDE(ZV_compcv);
            CvOUTSIDE_SEQ(cv) = CvOUTSIDE_SEQ(ZV_compcv);
            // The outer sub and the pad are moved, not shared. Nulling the source keeps the
            // release of ZV_compcv below from taking them along.
            CvOUTSIDE(ZV_compcv) = nullptr;
            CvPADLIST(cv) = CvPADLIST(ZV_compcv);
            CvPADLIST(ZV_compcv) = nullptr;
            // Closures inside the body were compiled with ZV_compcv as their outer sub and have to
            // name cv instead, before ZV_compcv goes away.
            Zorv_pad_fixup_inner_anons(CvPADLIST(cv), ZV_compcv, cv);
            if (ZV_zorvdb & 0x8)
                ++ZV_sub_generation;
        } else {
            CvFLAGS(cv) |= CvFLAGS(ZV_compcv) & S_BUILTIN_ATTRS;
        }
        SvREFCNT_dec((SV *)ZV_compcv);
        // From here on cv and ZV_compcv are the same sub, as they are in the other branch.
        ZV_compcv = cv;
    } else {
        cv = ZV_compcv;
        if (name) {
            // The glob takes over the reference of ZV_compcv. A zero GvCVGEN marks a real
            // definition, and the method caches of the package are told of the change.
            GvCV(gv) = cv;
            GvCVGEN(gv) = 0;
            Zorv_mro_method_changed_in(GvSTASH(gv));
        }
    }
    // A sub that was emptied above has lost its glob and gets it again here; one that was merely
    // declared once more keeps what it has.
    if (!CvGV(cv)) {
        CvGV(cv) = gv;
        CvFILE(cv) = (char *)S_cop_file(ZV_curcop);
        CvSTASH(cv) = ZV_curstash;
    }
    if (attrs) {
        HV *stash = name && GvSTASH(CvGV(cv)) ? GvSTASH(CvGV(cv)) : ZV_curstash;
        // Applying them loads a module, which may die.
        S_op_guard guard = {{block, nullptr, nullptr}};
        Zorv_push_scope();
        S_guard_ops(&guard);
        S_apply_attrs(stash, (SV *)cv, attrs);
        // Disarmed before the scope is popped, since block is still needed for the body below.
        guard = {};
        Zorv_pop_scope();
    }
    if (ps)
        Zorv_sv_setpvn((SV *)cv, ps, ps_len);

    // After a syntax error the body is thrown away but the sub stays declared. BEGIN is the
    // exception: code after it may depend on its effects, so compiling stops, and unless
    // EVAL_KEEPERR is set the errors collected so far are part of the message.
    if (compile_has_errors()) {
        Zorv_op_free(block);
        block = nullptr;
        if (name) {
            const char *colon = strrchr(name, ':');
            const char *last = colon ? colon + 1 : name;
            if (strcmp(last, "BEGIN") == 0) {
                static const char not_safe[] = "BEGIN not safe after errors--compilation aborted";
                if (ZV_in_eval & EVAL_KEEPERR)
                    Zorv_croak("%s", not_safe);
                SV *errsv = GvSVn(ZV_errgv);
                Zorv_sv_catpvn_flags(errsv, not_safe, sizeof not_safe - 1, 0);
                Zorv_croak("%-p", (void *)errsv);
            }
        }
    }
    if (!block) {
        S_finish(floor);
        return cv;
    }

    ZV_breakable_sub_gen++;
    if (CvFLAGS(cv) & CVf_LVALUE) {
        OP *body = Zorv_mod(S_scalarseq(block), OP_LEAVESUBLV);
        block->op_attached = 1;
        S_install_root(cv, Zorv_newUNOP(OP_LEAVESUBLV, 0, body));
    } else {
        // The lvalue branch differs in passing its body through Zorv_mod, so that the last value
        // can be assigned to.
        if (block->op_type == OP_STUB) {
            // sub {} runs one empty statement.
            OP *newblock = Zorv_newSTATEOP(0, nullptr, nullptr);
            Zorv_op_free(block);
            block = newblock;
        } else {
            block->op_attached = 1;
        }
        S_install_root(cv, Zorv_newUNOP(OP_LEAVESUB, 0, S_scalarseq(block)));
    }
    Zorv_pad_tidy((CvFLAGS(cv) & CVf_CLONE) ? padtidy_SUBCLONE : padtidy_SUB);
    // A closure with an empty prototype is marked as a possible constant here. The call relies on
    // CVf_CONST not being set yet and on ZV_comppad_name still being this sub's, so it has to come
    // before S_finish.
    if ((CvFLAGS(cv) & CVf_CLONE) && ps && !ps_len && Zorv_op_const_sv(block, cv))
        CvFLAGS(cv) |= CVf_CONST;

    if (has_name) {
        if ((ZV_zorvdb & 0x10) && ZV_curstash != ZV_debstash && ZV_DBsub) {
            const char *file = S_cop_file(ZV_curcop);
            SV *range = Zorv_newSVpvf("%s:%ld-%ld", file ? file : "", (long)ZV_subline,
                                      (long)CopLINE(ZV_curcop));
            SV *full = Zorv_sv_newmortal();
            Zorv_gv_efullname4(full, gv, nullptr, true);
            // A negative length tells the hash code that the key is UTF-8.
            const I32 klen = SvUTF8(full) ? -(I32)SvCUR(full) : (I32)SvCUR(full);
            Zorv_hv_common_key_len(GvHV(ZV_DBsub), SvPVX_const(full), klen, HV_ACTION_STORE,
                                   range, 0);
            GV *postponed = Zorv_gv_fetchpv("DB::postponed", GV_ADDMULTI, SVt_PVHV);
            HV *hv = GvHV(postponed) ? GvHV(postponed)
                                     : GvHV(Zorv_gv_add_by_type(postponed, SVt_PVHV));
            // The debugger is called back with the full name only if that name is a key of
            // %DB::postponed and the sub DB::postponed exists.
            if (HvUSEDKEYS(hv) > 0 &&
                Zorv_hv_common_key_len(hv, SvPVX_const(full), klen, HV_ACTION_EXISTS, nullptr,
                                       0) &&
                GvCV(postponed)) {
                SV **sp = ZV_stack_sp;
                push_mark(sp);
                sp = extend_arg_stack(sp, 1);
                *++sp = full;
                ZV_stack_sp = sp;
                Zorv_call_sv((SV *)GvCV(postponed), G_DISCARD);
            }
        }
        // Comes last because a BEGIN block runs inside this call and needs its finished body, and
        // before S_finish because name is still read.
        if (!compile_has_errors())
            S_process_special_blocks(name, gv, cv);
    }
    S_finish(floor);
    return cv;
}

CV *Zorv_newSUB(I32 floor, OP *o, OP *proto, OP *block) {
    return Zorv_newATTRSUB(floor, o, proto, nullptr, block);
}

// The null name sends Zorv_newATTRSUB down its anonymous path. The code value rides in an
// OP_ANONCODE op, and OP_REFGEN above it yields the reference.
OP *Zorv_newANONATTRSUB(I32 floor, OP *proto, OP *attrs, OP *block) {
    CV *cv = Zorv_newATTRSUB(floor, nullptr, proto, attrs, block);
    return Zorv_newUNOP(OP_REFGEN, 0, Zorv_newSVOP(OP_ANONCODE, 0, (SV *)cv));
}

OP *Zorv_newANONSUB(I32 floor, OP *proto, OP *block) {
    return Zorv_newANONATTRSUB(floor, proto, nullptr, block);
}

void Zorv_newMYSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block) {
    (void)floor;
    // The ops are queued before the croak, so that unwinding frees them.
    if (o)
        Zorv_save_freeop(o);
    if (proto)
        Zorv_save_freeop(proto);
    if (attrs)
        Zorv_save_freeop(attrs);
    if (block)
        Zorv_save_freeop(block);
    Zorv_croak("\"my sub\" not yet implemented");
}

void Zorv_newFORM(I32 floor, OP *o, OP *block) {
    // A format without a name belongs to STDOUT.
    GV *gv = o ? Zorv_gv_fetchsv(cSVOPx(o)->op_sv, GV_ADD, SVt_PVFM)
               : Zorv_gv_fetchpv("STDOUT", GV_ADD | GV_NOTQUAL, SVt_PVFM);
    GvFLAGS(gv) |= GVf_MULTI;
    if (CV *old = GvFORM(gv)) {
        if (Zorv_ckwarn(ZORV_WARN_REDEFINE)) {
            const U32 oldline = S_use_statement_line();
            if (o)
                Zorv_warner(ZORV_WARN_REDEFINE, "Format %-p redefined", (void *)cSVOPx(o)->op_sv);
            else
                Zorv_warner(ZORV_WARN_REDEFINE, "Format STDOUT redefined");
            CopLINE(ZV_curcop) = oldline;
        }
        // The glob's reference goes before the slot is overwritten. Unlike a declared sub, an
        // existing format is not reused.
        SvREFCNT_dec((SV *)old);
    }
    CV *cv = ZV_compcv;
    GvFORM(gv) = cv;
    CvGV(cv) = gv;
    CvFILE(cv) = (char *)S_cop_file(ZV_curcop);
    Zorv_pad_tidy(padtidy_FORMAT);
    S_install_root(cv, Zorv_newUNOP(OP_LEAVEWRITE, 0, S_scalarseq(block)));
    // Freed only now because the redefinition warning prints the name from this op.
    Zorv_op_free(o);
    S_finish(floor);
}

// ---- code values ----

namespace {

// A counted root that others still share: its free only drops a count.
bool S_shared_root(const OP *root) {
    // Reads op_targ as the share count that S_install_root starts at 1. At 2 or more another sub
    // still uses the tree; at 1 the caller holds the last share and the tree must really be freed.
    if (root->op_latefreed || !(root->op_private & OPpREFCOUNTED) || root->op_targ < 2)
        return false;
    switch (root->op_type) {
    case OP_LEAVESUB:
    case OP_LEAVESUBLV:
    case OP_LEAVEWRITE:
        return true;
    default:
        return false;
    }
}

} // namespace

// Empties a sub but leaves the CV itself in place, so that Zorv_newATTRSUB and Zorv_newXS can fill
// it again under the same address. Body, prototype, glob pointer, pad and constant value go.
void Zorv_cv_undef(CV *cv) {
    if (!(CvFLAGS(cv) & CVf_ISXSUB) && CvROOT(cv)) {
        // The global sweep frees every sub, even one an exit left running.
        if (SvTYPE(cv) == SVt_PVCV && CvDEPTH(cv) && !ZV_in_clean_all)
            Zorv_croak("Can't undef active subroutine");
    }
    OP *root = (CvFLAGS(cv) & CVf_ISXSUB) ? nullptr : CvROOT(cv);
    if (root && CvNO_PATTERNS(cv) && S_shared_root(root)) {
        // A closure's share of its prototype's tree: no op is freed, and none
        // needs forgetting.
        root->op_targ--;
        CvROOT(cv) = nullptr;
        CvSTART(cv) = nullptr;
    } else if (root) {
        // The tree's targets belong to this sub's pad, not the one compiling.
        Zorv_push_scope();
        Zorv_save_pushptr(ZV_comppad, SAVEt_COMPPAD);
        ZV_comppad = nullptr;
        ZV_curpad = nullptr;
        Zorv_op_free(CvROOT(cv));
        CvROOT(cv) = nullptr;
        CvSTART(cv) = nullptr;
        Zorv_pop_scope();
    }
    // The prototype goes as well, so whoever refills the sub has to set it again.
    SvFLAGS(cv) &= ~(SVf_POK | SVp_POK);
    CvGV(cv) = nullptr;
    Zorv_pad_undef(cv);
    // The outer sub is let go only when the CV is being destroyed with no references left. A live
    // one keeps it, and a weak link was never counted.
    if (!SvREFCNT(cv) && CvOUTSIDE(cv)) {
        if (!(CvFLAGS(cv) & CVf_WEAKOUTSIDE))
            SvREFCNT_dec((SV *)CvOUTSIDE(cv));
        CvOUTSIDE(cv) = nullptr;
    }
    // The constant sub owns one reference to its value. Clearing pointer and flag together keeps a
    // second call from releasing it again.
    if (CvFLAGS(cv) & CVf_CONST) {
        SvREFCNT_dec((SV *)CvXSUBANY(cv).xcv_xsubany);
        CvXSUBANY(cv).xcv_xsubany = nullptr;
        CvFLAGS(cv) &= ~CVf_CONST;
    }
    if ((CvFLAGS(cv) & CVf_ISXSUB) && CvXSUB(cv))
        CvXSUB(cv) = nullptr;
    // Runs after the tests on CVf_ISXSUB and CVf_CONST above, which it wipes. CVf_WEAKOUTSIDE
    // stays because it tells whether the CvOUTSIDE that may remain is counted.
    CvFLAGS(cv) &= CVf_WEAKOUTSIDE;
    CvNO_PATTERNS(cv) = 0;
}

// Compares the stored prototype with a new one, where a null p means none. cv may also be a plain
// placeholder scalar: its -1 is not a string and so reads as no prototype. Typical texts are
// "Prototype mismatch: sub main::f ($) vs none" and "Prototype mismatch: sub main::f: none vs
// ($)".
void Zorv_cv_ckproto_len(CV *cv, GV *gv, const char *p, STRLEN len) {
    const bool had = SvPOK(cv);
    if (!had && !p)
        return;
    // Lengths are compared first, so an empty prototype and a missing one stay different.
    if (had && p && SvCUR(cv) == len && memcmp(SvPVX_const(cv), p, len) == 0)
        return;
    if (!Zorv_ckwarn_d(S_WARN_PROTOTYPE))
        return;
    SV *msg = Zorv_sv_newmortal();
    Zorv_sv_setpvn(msg, "Prototype mismatch:", 19);
    if (gv) {
        SV *name = Zorv_sv_newmortal();
        Zorv_gv_efullname4(name, gv, nullptr, true);
        Zorv_sv_catpvf(msg, " sub %-p", (void *)name);
    }
    if (had)
        Zorv_sv_catpvf(msg, " (%.*s)", (int)SvCUR(cv), SvPVX_const(cv));
    else
        Zorv_sv_catpvn_flags(msg, ": none", 6, 0);
    Zorv_sv_catpvn_flags(msg, " vs ", 4, 0);
    if (p)
        Zorv_sv_catpvf(msg, "(%.*s)", (int)len, p);
    else
        Zorv_sv_catpvn_flags(msg, "none", 4, 0);
    Zorv_warner(S_WARN_PROTOTYPE, "%-p", (void *)msg);
}

// ---- native and constant subs ----

CV *Zorv_newXS(const char *name, XSUBADDR_t subaddr, const char *filename) {
    const char *lookup = name ? name : ZV_curstash ? "__ANON__" : "__ANON__::__ANON__";
    GV *gv = Zorv_gv_fetchpv(lookup, GVopt_ADD_MULTI, SVt_PVCV);
    if (!subaddr)
        Zorv_croak("panic: no address for '%s' in '%s'", lookup, filename);

    CV *cv = name ? GvCV(gv) : nullptr;
    if (cv) {
        if (GvCVGEN(gv)) {
            // Only a cached method: not a definition.
            SvREFCNT_dec((SV *)cv);
            cv = nullptr;
        } else if (CvROOT(cv) || CvXSUB(cv) || (GvFLAGS(gv) & GVf_ASSUMECV)) {
            // Warns first, because the release on the next line may free the sub that the warning
            // reads.
            S_warn_redefined(name, cv);
            SvREFCNT_dec((SV *)cv);
            cv = nullptr;
        }
    }
    if (cv) {
        Zorv_cv_undef(cv); // a bare declaration gets the native function
    } else {
        cv = (CV *)Zorv_newSV_type(SVt_PVCV);
        if (name) {
            GvCV(gv) = cv;
            GvCVGEN(gv) = 0;
            Zorv_mro_method_changed_in(GvSTASH(gv));
        }
    }
    CvGV(cv) = gv;
    (void)Zorv_gv_fetchfile(filename);
    // Only the pointer is kept, so filename has to outlive the sub. Zorv_newXS_flags can replace
    // it with a copy the sub owns.
    CvFILE(cv) = (char *)filename;
    CvFLAGS(cv) |= CVf_ISXSUB;
    CvXSUB(cv) = subaddr;
    // A native sub follows the same rules for special names: one called BEGIN runs before this
    // function returns.
    if (name)
        S_process_special_blocks(name, gv, cv);
    else
        CvFLAGS(cv) |= CVf_ANON;
    return cv;
}

CV *Zorv_newXS_flags(const char *name, XSUBADDR_t subaddr, const char *filename, const char *proto,
                     U32 flags) {
    CV *cv = Zorv_newXS(name, subaddr, filename);
    if (flags & S_XS_DYNAMIC_FILENAME) {
        // One buffer owned by the sub: the prototype with its NUL, then the file name.
        const STRLEN plen = proto ? strlen(proto) : 0;
        // With prototype "$$" and file "a.c", plen is 2, poff is 3 and the buffer has 7 bytes:
        // "$$", NUL, "a.c", NUL. Without a prototype the file name starts at offset 0.
        const STRLEN poff = proto ? plen + 1 : 0;
        const STRLEN flen = strlen(filename);
        char *buf = (char *)Zorv_safesysmalloc(poff + flen + 1);
        if (proto)
            memcpy(buf, proto, plen + 1);
        memcpy(buf + poff, filename, flen + 1);
        // SvLEN is zero for a buffer the sub does not own, which must not be freed here.
        if (SvPVX(cv) && SvLEN(cv))
            Zorv_safesysfree(SvPVX(cv));
        SvPVX(cv) = buf;
        // SvCUR covers the prototype alone, so string readers stop before the file name. An empty
        // prototype has length 0 but still sets the string flags, which sets it apart from none.
        SvCUR(cv) = plen;
        SvLEN(cv) = poff + flen + 1;
        if (proto)
            SvFLAGS(cv) |= SVf_POK | SVp_POK;
        else
            SvFLAGS(cv) &= ~(SVf_POK | SVp_POK);
        CvFILE(cv) = buf + poff;
    } else if (proto) {
        Zorv_sv_setpv((SV *)cv, proto);
    }
    return cv;
}

// Takes over the caller's reference to sv: the pointer is stored without a new count, and
// Zorv_cv_undef releases it later.
CV *Zorv_newCONSTSUB(HV *stash, const char *name, SV *sv) {
    const char *file = S_cop_file(ZV_curcop);
    if (!file)
        file = "";
    Zorv_push_scope();
    // The line and the package are changed below. That must happen to ZV_compiling and not to a
    // statement that is running, and popping the scope puts everything back.
    if (ZV_curcop != &ZV_compiling) {
        Zorv_save_vptr((void *)&ZV_curcop);
        ZV_curcop = &ZV_compiling;
    }
    Zorv_save_I32((I32 *)&CopLINE(ZV_curcop));
    CopLINE(ZV_curcop) = ZV_parser ? ZV_parser->statement_line : S_NO_LINE;
    Zorv_save_hints();
    ZV_hints &= ~HINT_BLOCK_SCOPE;
    // With the package switched, an unqualified name resolves in stash instead of the package
    // being compiled.
    if (stash) {
        Zorv_save_hptr(&ZV_curstash);
        Zorv_save_hptr(&CopSTASH(ZV_curcop));
        ZV_curstash = stash;
        CopSTASH(ZV_curcop) = stash;
    }
    // The empty prototype declares that the sub takes no arguments. The file name is copied
    // because file points into a scalar the sub does not own.
    CV *cv = Zorv_newXS_flags(name, S_const_sv_xsub, file, "", S_XS_DYNAMIC_FILENAME);
    CvXSUBANY(cv).xcv_xsubany = sv;
    CvFLAGS(cv) |= CVf_CONST;
    Zorv_pop_scope();
    return cv;
}

// The value stays owned by the sub; a caller that keeps it needs a reference of its own.
SV *Zorv_cv_const_sv(const CV *cv) {
    if (!cv || (SvTYPE(cv) != SVt_PVCV && SvTYPE(cv) != SVt_PVFM))
        return nullptr;
    return (CvFLAGS(cv) & CVf_CONST) ? (SV *)CvXSUBANY(cv).xcv_xsubany : nullptr;
}

// Finds the one value a body returns, or null. Without cv only constants held in ops count. With
// cv the pad is read too, in two modes: before CVf_CONST is set, a captured variable yields
// &ZV_sv_undef as a mere sign that closures may be constant; once it is set, a frozen copy of the
// captured value is returned.
SV *Zorv_op_const_sv(const OP *o, CV *cv) {
    if (!o)
        return nullptr;
    if (o->op_type == OP_LINESEQ && cLISTOPx(o)->op_first) {
        o = cLISTOPx(o)->op_first->op_sibling;
        if (!o)
            return nullptr;
    }
    SV *sv = nullptr;
    for (; o; o = o->op_next) {
        const I32 type = o->op_type;
        // A constant not yet linked points at itself. The first pass stores its value, the second
        // meets the same op again and returns here instead of looping.
        if (sv && o->op_next == o)
            return sv;
        if (o->op_next != o &&
            (type == OP_NEXTSTATE || type == OP_NULL || type == OP_PUSHMARK || type == OP_DBSTATE))
            continue;
        if (type == OP_LEAVESUB || type == OP_RETURN)
            break;
        // A further op after the value means the body does more than return it.
        if (sv)
            return nullptr;
        if (type == OP_CONST && cSVOPx(o)->op_sv) {
            sv = cSVOPx(o)->op_sv;
        } else if (cv && type == OP_CONST) {
            // An op without op_sv keeps its constant in the sub's first pad, at index op_targ.
            AV *pad = (AV *)AvARRAY(CvPADLIST(cv))[1];
            sv = AvARRAY(pad)[o->op_targ];
            if (!sv)
                return nullptr;
        } else if (cv && type == OP_PADSV) {
            AV *pad = (AV *)AvARRAY(CvPADLIST(cv))[1];
            if (CvFLAGS(cv) & CVf_CONST) {
                // A new closure: only a value nothing else holds can be frozen.
                SV *v = AvARRAY(pad)[o->op_targ];
                if (!v || SvREFCNT(v) != 2)
                    return nullptr;
                // The copy is new and belongs to the caller, unlike the constants returned
                // elsewhere, which stay with their op or pad.
                SV *copy = Zorv_newSVsv(v);
                SvFLAGS(copy) |= SVf_READONLY;
                return copy;
            }
            // A fake name entry is a variable captured from an outer sub. One of the sub's own
            // leaves sv null, so the search ends without a value.
            SV *namesv = AvARRAY(ZV_comppad_name)[o->op_targ];
            if (namesv && namesv != &ZV_sv_undef && SvFAKE(namesv))
                sv = &ZV_sv_undef;
        } else {
            return nullptr;
        }
    }
    return sv;
}

// ---- anonymous constructors and dereferences ----

OP *Zorv_newANONLIST(OP *o) { return Zorv_convert(OP_ANONLIST, OPf_SPECIAL, o); }

// Like the array form, it relies on Zorv_convert to turn the list into the constructor op;
// OPf_SPECIAL goes along as a flag.
OP *Zorv_newANONHASH(OP *o) { return Zorv_convert(OP_ANONHASH, OPf_SPECIAL, o); }

// A lexical whose kind was still open is retyped in place and keeps its pad slot. Anything else is
// an expression to dereference, evaluated in scalar context; an array there is accepted with a
// deprecation warning.
OP *Zorv_newAVREF(OP *o) {
    if (o->op_type == OP_PADANY) {
        o->op_type = OP_PADAV;
        o->op_ppaddr = ZV_ppaddr[OP_PADAV];
        return o;
    }
    if (o->op_type == OP_RV2AV || o->op_type == OP_PADAV)
        Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "Using an array as a reference is deprecated");
    return Zorv_newUNOP(OP_RV2AV, 0, Zorv_scalar(o));
}

OP *Zorv_newHVREF(OP *o) {
    if (o->op_type == OP_PADANY) {
        o->op_type = OP_PADHV;
        o->op_ppaddr = ZV_ppaddr[OP_PADHV];
        return o;
    }
    if (o->op_type == OP_RV2HV || o->op_type == OP_PADHV)
        Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "Using a hash as a reference is deprecated");
    return Zorv_newUNOP(OP_RV2HV, 0, Zorv_scalar(o));
}

// Follows the array and hash forms, but no operand type draws a warning.
OP *Zorv_newSVREF(OP *o) {
    if (o->op_type == OP_PADANY) {
        o->op_type = OP_PADSV;
        o->op_ppaddr = ZV_ppaddr[OP_PADSV];
        return o;
    }
    return Zorv_newUNOP(OP_RV2SV, 0, Zorv_scalar(o));
}

OP *Zorv_newCVREF(I32 flags, OP *o) { return Zorv_newUNOP(OP_RV2CV, flags, Zorv_scalar(o)); }

// For map, grep and sort the operand is only wrapped in a null op, not turned into a glob. For
// other types it becomes a glob dereference, and type tells Zorv_doref what the glob is for.
OP *Zorv_newGVREF(I32 type, OP *o) {
    if (type == OP_MAPSTART || type == OP_GREPSTART || type == OP_SORT)
        return Zorv_newUNOP(OP_NULL, 0, o);
    return Zorv_doref(Zorv_newUNOP(OP_RV2GV, OPf_REF, o), type, true);
}

// Turns an op built for a scalar into its array form. op_type and op_ppaddr have to change
// together, since one tells the compiler what the op is and the other is the function that runs
// it. Other ops are returned unchanged after a warning.
OP *Zorv_oopsAV(OP *o) {
    switch (o->op_type) {
    case OP_PADSV:
        o->op_type = OP_PADAV;
        o->op_ppaddr = ZV_ppaddr[OP_PADAV];
        return Zorv_doref(o, OP_RV2AV, true);
    case OP_RV2SV:
        o->op_type = OP_RV2AV;
        o->op_ppaddr = ZV_ppaddr[OP_RV2AV];
        Zorv_doref(o, OP_RV2AV, true);
        break;
    default:
        Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "oops: oopsAV");
        break;
    }
    return o;
}

// Accepts array ops as well as scalar ones, whereas Zorv_oopsAV takes scalars only. An op that is
// already a hash falls to the warning.
OP *Zorv_oopsHV(OP *o) {
    switch (o->op_type) {
    case OP_PADSV:
    case OP_PADAV:
        o->op_type = OP_PADHV;
        o->op_ppaddr = ZV_ppaddr[OP_PADHV];
        return Zorv_doref(o, OP_RV2HV, true);
    case OP_RV2SV:
    case OP_RV2AV:
        o->op_type = OP_RV2HV;
        o->op_ppaddr = ZV_ppaddr[OP_RV2HV];
        Zorv_doref(o, OP_RV2HV, true);
        break;
    default:
        Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "oops: oopsHV");
        break;
    }
    return o;
}

} // extern "C"
