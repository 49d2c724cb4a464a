// Operator overloading: building a class's overload table, finding DESTROY
// through it, and dispatching an operator to a method or a substitute.
#include "zorv/zorv.h"

extern "C" {

// Each table records the value it was built under, so changing this counter forces all of them to
// be rebuilt on next use.
long ZV_amagic_generation = 0;

// The index is the method number, shared by the enum below and by the entries of each table. An
// assigning form directly follows its plain operator, which lets the dispatcher use method +
// assign: "(+" is 30 and "(+=" is 31. Element 0 marks a class that uses overloading and has no
// slot in use.
const char *const ZV_AMG_names[AMG_COUNT] = {
    "()",    "(${}", "(@{}", "(%{}", "(*{}", "(&{}",   "(++",  "(--",  "(bool",   "(0+",
    "(\"\"", "(!",   "(=",   "(abs", "(neg", "(<>",    "(int", "(<",   "(<=",     "(>",
    "(>=",   "(==",  "(!=",  "(lt",  "(le",  "(gt",    "(ge",  "(eq",  "(ne",     "(nomethod",
    "(+",    "(+=",  "(-",   "(-=",  "(*",   "(*=",    "(/",   "(/=",  "(%",      "(%=",
    "(**",   "(**=", "(<<",  "(<<=", "(>>",  "(>>=",   "(&",   "(&=",  "(|",      "(|=",
    "(^",    "(^=",  "(<=>", "(cmp", "(~",   "(atan2", "(cos", "(sin", "(exp",    "(log",
    "(sqrt", "(x",   "(x=",  "(.",   "(.=",  "(~~",    "(-X",  "(qr",  "DESTROY",
};

// Lengths in the same order as the names, with the opening parenthesis counted, so "(+=" is 3.
// Both arrays must be edited together; the assertion below checks the names only.
const U8 ZV_AMG_namelens[AMG_COUNT] = {
    2, 4, 4, 4, 4, 4, 3, 3, 5, 3, 3, 2, 2, 4, 4, 3, 4, 2, 3, 2, 3, 3, 3,
    3, 3, 3, 3, 3, 3, 9, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 3, 4, 3, 4, 3, 4,
    2, 3, 2, 3, 2, 3, 4, 4, 2, 6, 4, 4, 4, 4, 5, 2, 3, 2, 3, 3, 3, 3, 7,
};

} // extern "C"

namespace {

// Method numbers the dispatch rules name.
enum : int {
    // These values are indexes into ZV_AMG_names and must follow any reordering there. The
    // dispatcher also relies on M_to_sv to M_to_cv being one unbroken range.
    M_to_sv = 1,
    M_to_cv = 5,
    M_inc = 6,
    M_dec = 7,
    M_bool = 8,
    M_numer = 9,
    M_string = 10,
    M_not = 11,
    M_copy = 12,
    M_abs = 13,
    M_neg = 14,
    M_iter = 15,
    M_int = 16,
    M_lt = 17,
    M_le = 18,
    M_gt = 19,
    M_ge = 20,
    M_eq = 21,
    M_ne = 22,
    M_slt = 23,
    M_sle = 24,
    M_sgt = 25,
    M_sge = 26,
    M_seq = 27,
    M_sne = 28,
    M_nomethod = 29,
    M_add = 30,
    M_add_ass = 31,
    M_subtr = 32,
    M_subtr_ass = 33,
    M_ncmp = 52,
    M_scmp = 53,
    M_repeat = 61,
    M_repeat_ass = 62,
    M_concat = 63,
    M_concat_ass = 64,
    M_ftest = 66,
    M_regexp = 67,
};

// Overloading switched off in a lexical scope.
constexpr U32 S_HINT_NO_AMAGIC = 0x1000000;

// A table without methods is stored with this length only, so it has to cover exactly the fields
// before the entries.
static_assert(OVERLOAD_TABLE_HEAD == 24, "flags, stamp, generation and fallback");
static_assert(sizeof(ZV_AMG_names) / sizeof(ZV_AMG_names[0]) == AMG_COUNT, "every method named");

// A rise in any of the three counters changes the sum: a class at 1 + 1 + 1 has stamp 3, and one
// new sub makes it 4.
U32 S_stamp(HV *stash) {
    const mro_meta *meta = HvMROMETA(stash);
    return ZV_sub_generation + meta->pkg_gen + meta->cache_gen;
}

// Magic exists only from SVt_PVMG upwards, hence the type test. The pointer leads into the magic
// itself and is invalid once Zorv_Gv_AMupdate has replaced the table.
overload_table *S_table_of(HV *stash) {
    MAGIC *mg = SvTYPE(stash) >= SVt_PVMG && SvMAGIC(stash)
                    ? Zorv_mg_find((SV *)stash, ZORV_MAGIC_overload_table)
                    : nullptr;
    return mg ? (overload_table *)mg->mg_ptr : nullptr;
}

bool S_current(HV *stash, const overload_table *t) {
    return t && t->generation == ZV_amagic_generation && t->stamp == S_stamp(stash);
}

inline bool S_overloaded(SV *sv) {
    return sv && sv_is_overloaded_ref(sv) && SvOBJECT(SvRV(sv)) && SvSTASH(SvRV(sv));
}

const char *S_class_name(SV *sv) {
    const char *name = HvNAME_get(SvSTASH(SvRV(sv)));
    return name ? name : "";
}

// The usable table of an operand's class, rebuilt when stale.
overload_table *S_operand_table(SV *sv) {
    if (!S_overloaded(sv))
        return nullptr;
    HV *stash = SvSTASH(SvRV(sv));
    if (!HvNAME_get(stash))
        return nullptr;
    overload_table *t = S_table_of(stash);
    if (!S_current(stash, t)) {
        Zorv_Gv_AMupdate(stash, false);
        // The rebuild removed the old table, so the pointer has to be fetched again.
        t = S_table_of(stash);
    }
    // Without this flag the stored table ends before its entries, so callers may index only what
    // is returned here.
    return t && (t->flags & OVLtab_HAS_METHODS) ? t : nullptr;
}

// For a table still being built, whose references no magic owns yet. Slot 0 is skipped because it
// is not filled.
void S_release_entries(overload_table *t) {
    for (int i = 1; i < AMG_COUNT; i++) {
        SV *e = (SV *)t->entries[i];
        t->entries[i] = nullptr;
        SvREFCNT_dec(e);
    }
}

// A placeholder method of the overload pragma: its own glob is overload::nil.
bool S_is_placeholder(const CV *cv) {
    const GV *gv = CvGV(cv);
    if (!gv || GvNAMELEN(gv) != 3 || memcmp(GvNAME(gv), "nil", 3) != 0 || !GvSTASH(gv))
        return false;
    const char *pkg = HvNAME_get(GvSTASH(gv));
    return pkg && strcmp(pkg, "overload") == 0;
}

inline IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

inline NV S_nv(SV *sv) {
    return SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
}

// Callers pass the number with assign added in, so a failed += is reported as "+=" and not "+".
// The + 1 drops the parenthesis from the stored name.
[[noreturn]] void S_no_method(SV *left, SV *right, int method, int flags) {
    const bool unary = flags & AMGopt_UNARY;
    const bool lo = S_overloaded(left);
    const bool ro = S_overloaded(right);
    Zorv_croak("Operation \"%s\": no method found,%sargument %s%s%s%s", ZV_AMG_names[method] + 1,
               unary ? " " : "\n\tleft ", lo ? "in overloaded package " : "has no overloaded magic",
               lo ? S_class_name(left) : "",
               ro ? ",\n\tright argument in overloaded package "
                  : (unary ? "" : ",\n\tright argument has no overloaded magic"),
               ro ? S_class_name(right) : "");
}

// Calls the method on a stack level of its own and returns its scalar result.
SV *S_call(CV *cv, SV *left, SV *right, int lr, bool assign, int nomethod_of) {
    // The flag is set for the nested run loop only and gets its former value back below.
    JMPENV *env = ZV_top_env;
    const bool oldcatch = env ? env->je_mustcatch : false;
    if (env)
        env->je_mustcatch = true;

    BINOP myop;
    memset(&myop, 0, sizeof myop);
    myop.op_last = (OP *)&myop;
    myop.op_next = nullptr;
    myop.op_flags = OPf_WANT_SCALAR | OPf_STACKED;

    push_stack_level(ZORVSI_OVERLOAD);
    Zorv_push_scope();
    Zorv_save_op();
    ZV_op = (OP *)&myop;
    if ((ZV_zorvdb & 0x1) && ZV_curstash != ZV_debstash)
        myop.op_private |= OPpENTERSUB_DB;

    SV **sp = ZV_stack_sp;
    push_mark(sp);
    // Kept as an offset because the stack may be moved while the method runs, which would leave a
    // saved pointer dangling.
    const SSize_t base = sp - ZV_stack_base;
    // Five slots cover the most that is pushed: two operands, the swap flag, the operator name and
    // the code value.
    sp = extend_arg_stack(sp, 5);
    *++sp = lr > 0 ? right : left;
    *++sp = lr > 0 ? left : right;
    *++sp = lr > 0 ? &ZV_sv_yes : (assign ? &ZV_sv_undef : &ZV_sv_no);
    if (nomethod_of >= 0)
        *++sp = Zorv_newSVpvn_flags(ZV_AMG_names[nomethod_of] + 1,
                                    (STRLEN)ZV_AMG_namelens[nomethod_of] - 1, SVs_TEMP);
    *++sp = (SV *)cv;
    ZV_stack_sp = sp;

    // A null result means there are no further ops to run, as when the sub has already finished;
    // otherwise the loop runs the body.
    if ((ZV_op = ZV_ppaddr[OP_ENTERSUB]()))
        ZV_runops();
    Zorv_pop_scope();

    SV *res = &ZV_sv_undef;
    // A method that returns an empty list leaves the stack at base, and the result stays undef.
    if (ZV_stack_sp - ZV_stack_base > base)
        res = *ZV_stack_sp--;
    pop_stack_level();
    if (env)
        env->je_mustcatch = oldcatch;
    return res;
}

// The copy constructor without a method: a new object of the same class.
SV *S_builtin_copy(SV *left) {
    SV *referent = SvRV(left);
    if (SvROK(referent) || SvTYPE(referent) > SVt_PVMG)
        return nullptr;
    SV *copy = Zorv_newSVsv(referent);
    if (SvTYPE(copy) < SVt_PVMG)
        Zorv_sv_upgrade(copy, SVt_PVMG);
    SvFLAGS(copy) |= SVs_OBJECT | SVf_OVERLOAD;
    // The new object holds its own reference to the class.
    SvSTASH(copy) = (HV *)SvREFCNT_inc((SV *)SvSTASH(referent));
    ++ZV_sv_objcount; // the release of an object counts it off again
    return copy;
}

} // namespace

extern "C" {

// Returns 1 if the class overloads an operator, 0 if not, and -1 if a named method can't be
// resolved while destructing. Without destructing, that last case croaks. A current table is kept,
// so repeated calls are cheap.
int Zorv_Gv_AMupdate(HV *stash, bool destructing) {
    const U32 stamp = S_stamp(stash);
    if (overload_table *old = S_table_of(stash)) {
        if (old->generation == ZV_amagic_generation && old->stamp == stamp)
            return (old->flags & OVLtab_OVERLOADS) ? 1 : 0;
        // Every pointer taken from S_table_of for this class is dead from here on.
        Zorv_sv_unmagic((SV *)stash, ZORV_MAGIC_overload_table);
    }

    overload_table amt;
    memset(&amt, 0, sizeof amt);
    amt.generation = ZV_amagic_generation;
    amt.stamp = stamp;
    amt.fallback = FALLBACK_UNSET;

    // Without "()" the class overloads nothing: only DESTROY is looked up.
    int first = AMG_DESTROY;
    // The scalar in the "()" glob carries the fallback setting: true gives FALLBACK_YES, defined
    // but false gives FALLBACK_NEVER, and undef leaves FALLBACK_UNSET.
    if (GV *gv = Zorv_gv_fetchmeth(stash, "()", 2, -1)) {
        SV *sv = GvSV_(gv);
        if (sv && SvTRUE(sv))
            amt.fallback = FALLBACK_YES;
        else if (sv && SvOK(sv))
            amt.fallback = FALLBACK_NEVER;
        first = 1;
    }

    bool filled = false;
    bool have_ovl = false;
    for (int i = first; i < AMG_COUNT; i++) {
        GV *gv = i < AMG_DESTROY ? Zorv_gv_fetchmeth(stash, ZV_AMG_names[i], ZV_AMG_namelens[i], -1)
                                 : Zorv_gv_fetchmeth_autoload(stash, "DESTROY", 7, 0);
        if (!gv)
            continue;
        CV *cv = GvCV(gv);
        if (!cv) {
            // An autoloaded DESTROY: the glob stands for the method.
            amt.entries[i] = (CV *)SvREFCNT_inc((SV *)gv);
            filled = true;
            continue;
        }
        // The operator was given a method by name, and the name is in the glob's scalar. The
        // lookup starts at stash rather than at the class that declared the overload, so a
        // subclass that overrides the named method gets its own one.
        if (S_is_placeholder(cv)) {
            SV *mname = GvSV_(gv);
            GV *ngv = mname && SvPOK(mname) ? Zorv_gv_fetchmethod_autoload(stash, SvPVX(mname), 0)
                                            : nullptr;
            if (!ngv) {
                // The local table has gathered references that no magic will release, so they are
                // dropped before either exit.
                S_release_entries(&amt);
                if (destructing)
                    return -1;
                const char *pkg = HvNAME_get(GvSTASH(CvGV(cv)));
                Zorv_croak("%s method \"%.256s\" overloading \"%s\" in package \"%.256s\"",
                           GvCVGEN(gv) ? "Stub found while resolving" : "Can't resolve",
                           mname && SvPOK(mname) ? SvPVX(mname) : "???",
                           i < AMG_DESTROY ? ZV_AMG_names[i] + 1 : "DESTROY", pkg ? pkg : "");
            }
            cv = (SvTYPE(ngv) == SVt_PVGV && isGV_with_GP(ngv)) ? GvCV(ngv) : nullptr;
        }
        amt.entries[i] = (CV *)SvREFCNT_inc((SV *)cv);
        filled = true;
        if (i < AMG_DESTROY)
            have_ovl = true;
    }

    if (filled) {
        amt.flags = OVLtab_HAS_METHODS | (have_ovl ? OVLtab_OVERLOADS : 0);
        // amt is a local, so the magic is handed its bytes and length. The references in entries
        // go with it and are not dropped here.
        Zorv_sv_magic((SV *)stash, nullptr, ZORV_MAGIC_overload_table, (const char *)&amt,
                      (I32)sizeof amt);
        return have_ovl ? 1 : 0;
    }
    // Storing the bare head records that the class has no methods, so later calls with the same
    // stamp skip all the lookups.
    Zorv_sv_magic((SV *)stash, nullptr, ZORV_MAGIC_overload_table, (const char *)&amt,
                  (I32)OVERLOAD_TABLE_HEAD);
    return 0;
}

// Returns the method for one id as a borrowed pointer, or null. For DESTROY, an unresolvable
// overload elsewhere in the class must not prevent destruction, so a -1 from the update leads to a
// direct lookup by name.
CV *Zorv_gv_handler(HV *stash, I32 id) {
    if (!stash || !HvNAME_get(stash))
        return nullptr;
    overload_table *t = S_table_of(stash);
    if (!S_current(stash, t)) {
        if (Zorv_Gv_AMupdate(stash, id == AMG_DESTROY) == -1 && id == AMG_DESTROY) {
            GV *gv = Zorv_gv_fetchmethod_autoload(stash, "DESTROY", 1);
            return gv && SvTYPE(gv) == SVt_PVGV ? GvCV(gv) : nullptr;
        }
        t = S_table_of(stash);
        if (!S_current(stash, t))
            return nullptr;
    }
    if (!(t->flags & OVLtab_HAS_METHODS))
        return nullptr;
    CV *cv = t->entries[id];
    // The stored glob is only a marker, so the actual lookup is repeated on each call.
    if (cv && SvTYPE(cv) == SVt_PVGV) {
        // Autoloadable: the lookup sets $AUTOLOAD and finds the AUTOLOAD sub.
        GV *gv = Zorv_gv_fetchmethod_autoload(stash, ZV_AMG_names[id], 1);
        return gv && SvTYPE(gv) == SVt_PVGV ? GvCV(gv) : nullptr;
    }
    return cv;
}

// Returns null when the caller should carry on with the built-in operator, and otherwise the
// result. The search goes through the left operand's method, substitutes for a unary operator, the
// right operand's method, a comparison derived from <=> or cmp, and finally nomethod. off
// remembers which slot was chosen, and lr is -1 for a method of the left operand and 1 for one of
// the right.
SV *Zorv_amagic_call(SV *left, SV *right, int method, int flags) {
    int assign = (flags & AMGopt_ASSIGN) ? 1 : 0;
    int off = -1;
    int lr = 0;
    bool force_copy = false;
    bool postprocess = false;
    bool use_nomethod = false;
    CV *cv = nullptr;
    overload_table *ltab = nullptr;
    overload_table *rtab = nullptr;
    overload_table *curtab = nullptr;

    if (ZV_curcop && (CopHINTS(ZV_curcop) & S_HINT_NO_AMAGIC)) {
        SV *lex =
            Zorv_refcounted_he_fetch(ZV_curcop->cop_hints_hash, nullptr, "overloading", 11, 0, 0);
        // No usable value switches off every operator. A string is read as a bitmap by method
        // number: method 10 is bit 2 of byte 1, and numbers beyond its end stay overloaded.
        if (lex == &ZV_sv_placeholder || !SvOK(lex))
            return nullptr;
        if (SvPOK(lex)) {
            const STRLEN byte = (STRLEN)method / 8;
            if (byte < SvCUR(lex) && (((U8)SvPVX(lex)[byte] >> (method % 8)) & 1))
                return nullptr;
        }
    }

    if (!(flags & AMGopt_NO_LEFT) && (ltab = S_operand_table(left))) {
        curtab = ltab;
        cv = ltab->entries[off = method + assign];
        // For +=, slot 31 was tried first; slot 30 is the second choice, unless the class forbids
        // substitutes.
        if (!cv && assign && ltab->fallback > FALLBACK_NEVER)
            cv = ltab->entries[off = method];
    }

    if (cv) {
        lr = -1;
    } else if (ltab && ltab->fallback > FALLBACK_NEVER && (flags & AMGopt_UNARY)) {
        // Substitutes for a unary operator or conversion.
        overload_table *t = ltab;
        // Keeps the first method found: once cv is set, later calls change neither cv nor off.
        auto pick = [&](int m) { return cv ? cv : (cv = t->entries[off = m]); };
        switch (method) {
        case M_inc:
        case M_dec: {
            // ++ becomes += 1, or else + 1, and -- likewise with subtraction. The assigning form
            // changes the object in place, so it needs the copy check; the plain form returns a
            // new value, which postprocessing assigns to left.
            const int plain = method == M_inc ? M_add : M_subtr;
            if (pick(plain + 1))
                force_copy = true;
            else if (pick(plain))
                postprocess = true;
            if (cv) {
                right = &ZV_sv_yes;
                lr = -1;
                assign = 1;
            }
            break;
        }
        case M_bool:
            // The three conversions stand in for one another, each in its own order of preference.
            if (!pick(M_numer))
                pick(M_string);
            break;
        case M_numer:
            if (!pick(M_string))
                pick(M_bool);
            break;
        case M_string:
            if (!pick(M_numer))
                pick(M_bool);
            break;
        case M_not:
            if (!pick(M_bool) && !pick(M_numer))
                pick(M_string);
            // Any conversion gives the truth value, which is negated after the call.
            postprocess = cv != nullptr;
            break;
        case M_copy:
            if (SV *copy = S_builtin_copy(left))
                return copy;
            break;
        case M_abs:
            // Needs a way to compare with zero and a way to negate. A non-negative operand is
            // returned as it is. A negative one goes to neg, or else is subtracted from zero.
            if ((t->entries[M_lt] || t->entries[M_ncmp]) &&
                (t->entries[M_neg] || t->entries[M_subtr])) {
                SV *zero = Zorv_sv_2mortal(Zorv_newSViv(0));
                bool negative;
                if (t->entries[M_lt]) {
                    SV *lessp = Zorv_amagic_call(left, zero, M_lt, AMGopt_NO_RIGHT);
                    negative = lessp && SvTRUE(lessp);
                } else {
                    SV *lessp = Zorv_amagic_call(left, zero, M_ncmp, AMGopt_NO_RIGHT);
                    negative = lessp && S_nv(lessp) < 0;
                }
                if (!negative)
                    return left;
                if ((cv = t->entries[off = M_neg])) {
                    lr = -1;
                } else {
                    cv = t->entries[off = M_subtr];
                    // The operands are exchanged to express 0 - $obj. Since lr is 1, S_call still
                    // passes the object first and sets the swap flag.
                    right = left;
                    left = zero;
                    lr = 1;
                }
            }
            break;
        case M_neg:
            if ((cv = t->entries[off = M_subtr])) {
                right = left;
                left = Zorv_sv_2mortal(Zorv_newSViv(0));
                lr = 1;
            }
            break;
        case M_iter:
        case M_int:
        case M_ftest:
        case M_regexp:
            return nullptr;
        default:
            // Returning the operand itself tells the caller that no dereference method applied.
            if (method >= M_to_sv && method <= M_to_cv)
                return left;
            break;
        }
        if (cv && lr == 0)
            lr = -1;
    } else {
        if (!(flags & AMGopt_NO_RIGHT) && S_overloaded(right)) {
            rtab = S_operand_table(right);
            curtab = rtab;
        }
        // The right operand is asked for the plain form even in an assignment: $x += $obj uses the
        // object's + method.
        if (rtab && (cv = rtab->entries[off = method])) {
            lr = 1;
        } else {
            // Substitutes come from the left class if it allows them, and otherwise from the right
            // one.
            overload_table *subst = nullptr;
            if (ltab && ltab->fallback > FALLBACK_NEVER) {
                subst = ltab;
                lr = -1;
            } else if (rtab && rtab->fallback > FALLBACK_NEVER) {
                subst = rtab;
                lr = 1;
            }
            if (subst) {
                curtab = subst;
                if (!(flags & AMGopt_UNARY)) {
                    off = -1;
                    switch (method) {
                    case M_concat:
                    case M_concat_ass:
                    case M_repeat:
                    case M_repeat_ass:
                        return nullptr; // the built-in operator works on the conversions
                    case M_lt:
                    case M_le:
                    case M_gt:
                    case M_ge:
                    case M_eq:
                    case M_ne:
                        // The three-way result is compared with zero after the call: for $a < $b,
                        // a <=> method returning -1 gives true, and 0 or 1 gives false.
                        off = M_ncmp;
                        postprocess = true;
                        break;
                    case M_slt:
                    case M_sle:
                    case M_sgt:
                    case M_sge:
                    case M_seq:
                    case M_sne:
                        // String comparisons work the same way through cmp.
                        off = M_scmp;
                        postprocess = true;
                        break;
                    default:
                        break;
                    }
                    if (off >= 0)
                        cv = subst->entries[off];
                }
            }
        }
    }

    if (!cv) {
        if (method >= M_to_sv && method <= M_to_cv)
            return left;
        // The left class's nomethod has priority; the second test then reaches that of the right
        // class.
        if (ltab && (cv = ltab->entries[M_nomethod]))
            lr = -1;
        else if (curtab && (cv = curtab->entries[M_nomethod]))
            lr = 1;
        if (!cv) {
            // If the right operand has a table, its fallback decides. Only FALLBACK_YES lets the
            // built-in operator take over; any other setting ends in a croak.
            const overload_table *decide = rtab ? rtab : ltab;
            if (decide && decide->fallback >= FALLBACK_YES)
                return nullptr;
            S_no_method(left, right, method + assign, flags);
        }
        use_nomethod = true;
        off = M_nomethod;
        force_copy = force_copy || assign;
    }

    // A mutating method must not change the other holders of the object.
    if (force_copy || (off == method + assign && (assign || method == M_inc || method == M_dec))) {
        // After $b = $a, the object has two holders. $a += 1 then moves $a to a copy and leaves $b
        // with the old object; a sole holder is changed in place.
        if (SvROK(left) && SvREFCNT(SvRV(left)) > 1) {
            SV *copy = Zorv_amagic_call(left, &ZV_sv_undef, M_copy, AMGopt_NO_RIGHT | AMGopt_UNARY);
            if (copy) {
                SV *old = SvRV(left);
                // The copy arrives with a reference of its own, which left takes over, so only the
                // old referent's count goes down.
                SvRV(left) = copy;
                SvREFCNT_dec(old);
            }
        }
    }

    SV *res = S_call(cv, left, right, lr, assign, use_nomethod ? method + assign : -1);

    if (postprocess) {
        bool ans;
        switch (method) {
        case M_lt:
        case M_slt:
            ans = S_iv(res) < 0;
            break;
        case M_le:
        case M_sle:
            ans = S_iv(res) <= 0;
            break;
        case M_gt:
        case M_sgt:
            ans = S_iv(res) > 0;
            break;
        case M_ge:
        case M_sge:
            ans = S_iv(res) >= 0;
            break;
        case M_eq:
        case M_seq:
            ans = S_iv(res) == 0;
            break;
        case M_ne:
        case M_sne:
            ans = S_iv(res) != 0;
            break;
        case M_inc:
        case M_dec:
            // A method that returned the operand itself has nothing to assign.
            if (left != res)
                Zorv_sv_setsv_flags(left, res, SVopt_GET_MAGIC);
            return left;
        case M_not:
            ans = !SvTRUE(res);
            break;
        default:
            ans = false;
            break;
        }
        return ans ? &ZV_sv_yes : &ZV_sv_no;
    }
    if (method == M_copy) {
        // The copy check installs a bare referent, so the reference returned by a copy method is
        // stripped and the referent gets a count for the caller, matching S_builtin_copy.
        if (!SvROK(res))
            Zorv_croak("Copy method did not return a reference");
        return SvREFCNT_inc(SvRV(res));
    }
    return res;
}

} // extern "C"
