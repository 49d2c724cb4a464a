// Check functions: each takes a freshly built op and returns the op to use in
// its place. Argument errors are queued compile errors; the op comes back so
// that parsing goes on.
#include "op_internal.h"

extern "C" {

// Counts the glob ops that are turned into sub calls: the value goes into such a call as its last
// argument and is then raised, so the first site carries 0 and the next 1. A glob that stays a
// built-in op takes no number.
I32 ZV_glob_index = 0;

// Services of other areas.
OP *Zorv_pmruntime(OP *o, OP *expr, bool isreg);
I32 Zorv_mode_from_discipline(const char *s, STRLEN len);

} // extern "C"

namespace {

constexpr U32 S_WARN_PRECEDENCE = 33;
constexpr U32 S_WARN_REGEXP = 20;
constexpr U32 S_LOADMOD_NOIMPORT = 2;
constexpr U32 S_HINT_FILETEST_ACCESS = 0x400000;

// Reads op_first without looking at OPf_KIDS. A caller must test that flag first or know that the
// op's type has a kid, as with the pushmark that heads an argument list.
inline OP *S_first(const OP *o) { return cUNOPx(o)->op_first; }

// A check that refuses its op outright dies: the op and its operands have no
// owner left, so they go first (the message is made before, as it may quote them).
ZORV_NORETURN void S_croak_freeing(OP *o, const char *pat, ...) ZORV_PRINTF(2, 3);
void S_croak_freeing(OP *o, const char *pat, ...) {
    // A mortal scalar, because the croak does not return and nothing here could release the
    // message afterwards.
    SV *msg = Zorv_newSVpvn_flags("", 0, SVs_TEMP);
    va_list args;
    va_start(args, pat);
    Zorv_sv_vsetpvfn(msg, pat, strlen(pat), &args, nullptr, 0, nullptr);
    va_end(args);
    Zorv_op_free(o);
    Zorv_croak("%-p", (void *)msg);
}

OP *S_too_many_arguments(OP *o, const char *name) {
    Zorv_yyerror(Zorv_form("Too many arguments for %s", name));
    return o;
}

OP *S_too_few_arguments(OP *o, const char *name) {
    Zorv_yyerror(Zorv_form("Not enough arguments for %s", name));
    return o;
}

OP *S_no_fh_allowed(OP *o) {
    Zorv_yyerror(Zorv_form("Missing comma after first argument to %s function", OP_DESC(o)));
    return o;
}

// Counts arguments from 1 and describes the offending op by its own type. It returns nothing,
// since the callers go on to check the remaining arguments after a wrong type.
void S_bad_type(I32 n, const char *t, const char *name, const OP *kid) {
    Zorv_yyerror(Zorv_form("Type of arg %d to %s must be %s (not %s)", (int)n, name, t,
                           OP_DESC(kid)));
}

// A glob's full name, package included even for main.
const char *S_gv_ename(GV *gv) {
    // The name sits in a mortal, so the returned pointer is good only until temporaries are freed.
    // Use it at once in a message and do not store it.
    SV *tmp = Zorv_sv_newmortal();
    Zorv_gv_efullname4(tmp, gv, nullptr, true);
    return SvPVX_const(tmp);
}

// Null and kidless ops pass through unchanged. The result of Zorv_mod is dropped, so each kid
// stays linked where it was, and the next sibling is read after the call.
OP *S_modkids(OP *o, I32 type) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            Zorv_mod(kid, type);
    return o;
}

OP *S_listkids(OP *o) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            Zorv_list(kid);
    return o;
}

OP *S_scalarkids(OP *o) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            Zorv_scalar(kid);
    return o;
}

// Wraps a non-list in a list and nulls it; the op keeps its siblings.
OP *S_force_list_keeping_siblings(OP *o) {
    OP *sib = o ? o->op_sibling : nullptr;
    if (!o || o->op_type != OP_LIST) {
        // The op is cut loose first, as the new list would otherwise run on into its following
        // siblings. They are hung on the list afterwards. A null op gives an empty list.
        if (o)
            o->op_sibling = nullptr;
        o = Zorv_newLISTOP(OP_LIST, 0, o, nullptr);
        o->op_sibling = sib;
    }
    Zorv_op_null(o);
    return o;
}

// A kid replaced in a list of kids keeps the parent's last-kid pointer right.
void S_relink_last(OP *o, const OP *old, OP *now) {
    // With bit 0 of op_private set, op_last is neither read nor written; Zorv_ck_fun and
    // Zorv_ck_spair make the same test. The old kid is only compared by address, and its
    // replacement must be linked into the sibling chain by the caller.
    if (!(o->op_private & 1) && cLISTOPx(o)->op_last == old)
        cLISTOPx(o)->op_last = now;
}

// Tells whether the operand at position numargs, counted from 1, is a handle that the op itself
// creates. A pipe or socket pair makes two, so both positions count; for accept only the first
// does, since the second is the listening socket that must already exist.
bool S_is_handle_constructor(const OP *o, I32 numargs) {
    switch (o->op_type) {
    case OP_PIPE_OP:
    case OP_SOCKPAIR:
        return numargs == 2 || numargs == 1;
    case OP_OPEN:
    case OP_SELECT:
    case OP_SYSOPEN:
    case OP_SOCKET:
    case OP_OPEN_DIR:
    case OP_ACCEPT:
        return numargs == 1;
    default:
        return false;
    }
}

const char *S_pad_compname(PADOFFSET po) {
    // The name comes with its sigil, as in $fh or @list, and the pointer borrows the pad entry's
    // own buffer. An empty, undefined or non-string entry gives null, which callers must test for.
    SV *name = AvARRAY(ZV_comppad_name)[po];
    return name && name != &ZV_sv_undef && SvPOK(name) ? SvPVX_const(name) : nullptr;
}

bool S_is_array_or_hash(const OP *o) {
    return o->op_type == OP_RV2AV || o->op_type == OP_PADAV || o->op_type == OP_RV2HV ||
           o->op_type == OP_PADHV;
}

bool S_is_bareword(const OP *o) {
    return o->op_type == OP_CONST && (o->op_private & OPpCONST_BARE);
}

// The sub of a glob when it is imported (an override of a built-in).
bool S_imported_sub(GV *gv) {
    // The tests run left to right, so null is accepted and the glob's fields are read only once it
    // is known to have a body. A sub merely defined in the package lacks the import flag and does
    // not count as an override; an entry with a nonzero GvCVGEN is refused as well.
    return gv && isGV_with_GP(gv) && GvGP(gv) && GvCV(gv) && !GvCVGEN(gv) &&
           (GvFLAGS(gv) & GVf_IMPORTED_CV);
}

// The handle wrapper of a handle operand: the name a vivified handle gets.
OP *S_wrap_handle(OP *o, OP *kid, I32 numargs) {
    // An operand that must already be a handle gets just the OPf_SPECIAL flag. One the op creates
    // gets OPpDEREF instead, and a name worked out from the variable where one can be found.
    I32 flags = OPf_SPECIAL;
    U8 priv = 0;
    PADOFFSET targ = 0;
    if (S_is_handle_constructor(o, numargs)) {
        const char *name = nullptr;
        STRLEN len = 0;
        flags = 0;
        priv = OPpDEREF;
        if (kid->op_type == OP_PADSV) {
            name = S_pad_compname(kid->op_targ);
            len = name ? strlen(name) : 0;
        } else if (kid->op_type == OP_RV2SV && S_first(kid)->op_type == OP_GV) {
            GV *gv = (GV *)cSVOPx(S_first(kid))->op_sv;
            name = GvNAME(gv);
            len = GvNAMELEN(gv);
        } else if (kid->op_type == OP_AELEM || kid->op_type == OP_HELEM) {
            const OP *agg = S_first(kid);
            const char *brackets = kid->op_type == OP_AELEM ? "[]" : "{}";
            SV *tmpstr = nullptr;
            if (agg) {
                const OP *firstop;
                if ((agg->op_type == OP_RV2AV || agg->op_type == OP_RV2HV) &&
                    (firstop = S_first(agg)) && firstop->op_type == OP_GV) {
                    GV *gv = (GV *)cSVOPx(firstop)->op_sv;
                    tmpstr = Zorv_newSVpvf("%s%c...%c", GvNAME(gv), brackets[0], brackets[1]);
                } else if (agg->op_type == OP_PADAV || agg->op_type == OP_PADHV) {
                    // The + 1 skips the sigil of the pad name, so that an element of a lexical @h
                    // is named h[...], the same as for a package array, whose glob name has no
                    // sigil.
                    if (const char *padname = S_pad_compname(agg->op_targ))
                        tmpstr =
                            Zorv_newSVpvf("%s%c...%c", padname + 1, brackets[0], brackets[1]);
                }
            }
            if (tmpstr) {
                Zorv_sv_2mortal(tmpstr);
                name = SvPVX_const(tmpstr);
                len = SvCUR(tmpstr);
            } else {
                name = "__ANONIO__";
                len = 10;
            }
            // Applies to array and hash elements only: the element is compiled as something the op
            // modifies, since the new handle has to be stored in it.
            Zorv_mod(kid, o->op_type);
        }
        if (name) {
            // The name is kept in a pad temporary whose index travels in the wrapper's op_targ.
            // Without a name, targ stays 0.
            targ = Zorv_pad_alloc(OP_RV2GV, SVs_PADTMP);
            SV *namesv = PAD_SV(targ);
            // Names from the pad begin with a dollar already, while glob names and the bracketed
            // forms do not. So my $fh stays $fh, a package $fh becomes $fh from the glob name fh,
            // and h[...] becomes $h[...].
            if (*name != '$')
                Zorv_sv_setpvn(namesv, "$", 1);
            else
                Zorv_sv_setpvn(namesv, "", 0);
            Zorv_sv_catpvn_flags(namesv, name, len, 0);
        }
    }
    // The operand leaves its sibling chain before it is wrapped, so the wrapper holds this one
    // kid. The caller has saved the sibling and must hang it on the returned op.
    kid->op_sibling = nullptr;
    OP *wrapper = Zorv_newUNOP(OP_RV2GV, flags, Zorv_scalar(kid));
    wrapper->op_targ = targ;
    wrapper->op_private |= priv;
    return wrapper;
}

// Replaces the commonest comparison blocks by flags, so that no block has to run per comparison.
// For example { $b <=> $a } gives OPpSORT_DESCEND and OPpSORT_NUMERIC, and { $a cmp $b } gives no
// flag at all. With any other block the sort op is left as it was.
void S_simplify_sort(OP *o) {
    if (!(o->op_flags & OPf_STACKED))
        return;
    // Done before the shape of the block is looked at, so it holds for every sort with a
    // comparator: a and b count as used more than once even if the program names them a single
    // time.
    GvFLAGS(Zorv_gv_fetchpv("a", GV_ADD | GV_NOTQUAL, SVt_PV)) |= GVf_MULTI;
    GvFLAGS(Zorv_gv_fetchpv("b", GV_ADD | GV_NOTQUAL, SVt_PV)) |= GVf_MULTI;
    // The first kid of the sort is the pushmark, its sibling is the wrapper around the comparator,
    // and the wrapper's first kid is the block itself.
    OP *block = S_first(S_first(o)->op_sibling);
    if (block->op_type != OP_SCOPE)
        return;
    OP *cmp = cLISTOPx(block)->op_last;
    if (cmp->op_type != OP_NCMP && cmp->op_type != OP_I_NCMP && cmp->op_type != OP_SCMP)
        return;
    // Both operands must be $a and $b of the current package, in either order.
    auto var_name = [](const OP *side) -> const char * {
        if (side->op_type != OP_RV2SV || S_first(side)->op_type != OP_GV)
            return nullptr;
        GV *gv = (GV *)cSVOPx(S_first(side))->op_sv;
        // A variable of another package is refused, since sort sets $a and $b of the current
        // package. Lexicals drop out one test earlier, because they are not OP_RV2SV.
        if (GvSTASH(gv) != ZV_curstash)
            return nullptr;
        return GvNAME(gv);
    };
    const char *left = var_name(cBINOPx(cmp)->op_first);
    if (!left || left[1] || (*left != 'a' && *left != 'b'))
        return;
    const bool descending = *left == 'b';
    const char *right = var_name(cBINOPx(cmp)->op_last);
    if (!right || right[1] || *right != (descending ? 'a' : 'b'))
        return;
    // Clearing OPf_STACKED tells Zorv_ck_sort, which tests the flag again after this call, that
    // there is no comparator left to prepare.
    o->op_flags &= ~(OPf_STACKED | OPf_SPECIAL);
    if (descending)
        o->op_private |= OPpSORT_DESCEND;
    if (cmp->op_type == OP_NCMP)
        o->op_private |= OPpSORT_NUMERIC;
    if (cmp->op_type == OP_I_NCMP)
        o->op_private |= OPpSORT_NUMERIC | OPpSORT_INTEGER;
    // The comparator is unhooked from behind the pushmark and then freed. If it was the last kid,
    // because nothing follows it to be sorted, op_last must fall back to the pushmark or it would
    // point at freed memory.
    OP *pushmark = S_first(o);
    OP *kid = pushmark->op_sibling;
    pushmark->op_sibling = kid->op_sibling;
    if (cLISTOPx(o)->op_last == kid)
        cLISTOPx(o)->op_last = pushmark;
    kid->op_sibling = nullptr;
    Zorv_op_free(kid);
}

bool S_is_numcompare(I32 type) {
    switch (type) {
    case OP_LT:
    case OP_I_LT:
    case OP_GT:
    case OP_I_GT:
    case OP_LE:
    case OP_I_LE:
    case OP_GE:
    case OP_I_GE:
    case OP_EQ:
    case OP_I_EQ:
    case OP_NE:
    case OP_I_NE:
    case OP_NCMP:
    case OP_I_NCMP:
        return true;
    default:
        return false;
    }
}

OP *S_ref_array_or_hash(OP *cond) {
    // The array or hash is passed as a reference, so it reaches the op whole and is not flattened
    // into a list. Other operands, and null, come back unchanged.
    if (cond && S_is_array_or_hash(cond))
        return Zorv_newUNOP(OP_REFGEN, 0, Zorv_mod(cond, OP_REFGEN));
    return cond;
}

} // namespace

extern "C" {

OP *Zorv_ck_null(OP *o) { return o; }

// ---- arguments and prototypes ----

OP *Zorv_ck_fun(OP *o) {
    const I32 type = o->op_type;
    // The operand kinds are packed four bits per argument, the next argument lowest: the low three
    // bits give the kind, and OA_OPTIONAL marks one that may be left out. The loop shifts by four
    // for each argument, so what remains in oa at the end is what was not supplied.
    U32 oa = ZV_opargs[type] >> OASHIFT;
    // A leading handle or block without a comma is accepted only if the first argument is optional
    // and a required one follows it. The optional mark is then removed, as the argument is
    // evidently there.
    if (o->op_flags & OPf_STACKED) {
        if ((oa & OA_OPTIONAL) && (oa >> 4) && !((oa >> 4) & OA_OPTIONAL))
            oa &= ~(U32)OA_OPTIONAL;
        else
            return S_no_fh_allowed(o);
    }
    if (o->op_flags & OPf_KIDS) {
        // tokid is the address of the link that leads to the current kid, so a replacement is
        // stored through it whether the kid is the first or a later one. A pushmark is skipped,
        // live or nulled; a nulled one is known by the old type in op_targ.
        OP **tokid = &cLISTOPx(o)->op_first;
        OP *kid = cLISTOPx(o)->op_first;
        if (kid->op_type == OP_PUSHMARK || (kid->op_type == OP_NULL && kid->op_targ == OP_PUSHMARK)) {
            tokid = &kid->op_sibling;
            kid = kid->op_sibling;
        }
        // Only a pushmark is present, as in a call with empty parentheses. $_ is appended for ops
        // that default to it and then goes through the same checks as a written argument.
        if (!kid && (ZV_opargs[type] & OA_DEFGV)) {
            kid = S_newDEFSVOP();
            *tokid = kid;
            if (!(o->op_private & 1))
                cLISTOPx(o)->op_last = kid;
        }
        I32 numargs = 0;
        // Stops when either the kinds or the kids run out. A kid left over means too many
        // arguments, and a required kind left over means too few.
        while (oa && kid) {
            numargs++;
            OP *sibl = kid->op_sibling;
            switch (oa & 7) {
            case OA_SCALAR:
                // A list where one scalar is wanted.
                if (numargs == 1 && !(oa >> 4) && kid->op_type == OP_LIST && type != OP_SCALAR)
                    return S_too_many_arguments(o, OP_DESC(o));
                Zorv_scalar(kid);
                break;
            case OA_LIST:
                // A list in last place takes everything that remains, so the loop is ended by
                // dropping kid while oa still says OA_LIST. The test for too many arguments then
                // passes, S_listkids gives the kids list context, and the final test accepts the
                // leftover OA_LIST. In push @a, 1, 2 the count is therefore 2, not 3.
                if (oa < 16) {
                    kid = nullptr;
                    continue;
                }
                Zorv_list(kid);
                break;
            case OA_AVREF:
            case OA_HVREF: {
                const bool is_array = (oa & 7) == OA_AVREF;
                if (is_array && (type == OP_PUSH || type == OP_UNSHIFT) && !kid->op_sibling)
                    Zorv_ck_warner(ZORV_WARN_SYNTAX, "Useless use of %s with no values",
                                   OP_DESC(o));
                if (S_is_bareword(kid)) {
                    SV *name = cSVOPx(kid)->op_sv;
                    GV *gv = Zorv_gv_fetchsv(name, GV_ADD, is_array ? SVt_PVAV : SVt_PVHV);
                    OP *newop = is_array ? Zorv_newAVREF(Zorv_newGVOP(OP_GV, 0, gv))
                                         : Zorv_newHVREF(Zorv_newGVOP(OP_GV, 0, gv));
                    if (is_array)
                        Zorv_ck_warner_d(ZORV_WARN_DEPRECATED,
                                         "Array @%-p missing the @ in argument %ld of %s()",
                                         (void *)name, (long)numargs, OP_DESC(o));
                    else
                        Zorv_ck_warner_d(ZORV_WARN_DEPRECATED,
                                         "Hash %%%-p missing the %% in argument %ld of %s()",
                                         (void *)name, (long)numargs, OP_DESC(o));
                    S_relink_last(o, kid, newop);
                    // Freed only after the warning, which prints name: that scalar belongs to the
                    // bareword op. sibl was saved before the switch for the same reason.
                    Zorv_op_free(kid);
                    kid = newop;
                    kid->op_sibling = sibl;
                    *tokid = kid;
                } else if (is_array && kid->op_type != OP_RV2AV && kid->op_type != OP_PADAV) {
                    S_bad_type(numargs, "array", OP_DESC(o), kid);
                } else if (!is_array && kid->op_type != OP_RV2HV && kid->op_type != OP_PADHV) {
                    S_bad_type(numargs, "hash", OP_DESC(o), kid);
                }
                Zorv_mod(kid, type);
                break;
            }
            case OA_CVREF: {
                // The code runs when the op wants it: a chain of its own.
                kid->op_sibling = nullptr;
                // The wrapper's op_next points at itself and so does not lead into the code, which
                // is linked as a separate chain. Zorv_ck_grep expects this OP_NULL around its
                // block or expression and takes it off again to find where the chain starts.
                OP *newop = Zorv_newUNOP(OP_NULL, 0, kid);
                S_linklist(kid);
                newop->op_next = newop;
                S_relink_last(o, kid, newop);
                kid = newop;
                kid->op_sibling = sibl;
                *tokid = kid;
                break;
            }
            case OA_FILEREF:
                if (kid->op_type != OP_GV && kid->op_type != OP_RV2GV) {
                    if (S_is_bareword(kid)) {
                        // The bareword becomes a glob op for the handle of that name, created if
                        // need be. The glob is fetched before the kid is freed, since the name
                        // belongs to the kid.
                        OP *newop = Zorv_newGVOP(
                            OP_GV, 0, Zorv_gv_fetchsv(cSVOPx(kid)->op_sv, GV_ADD, SVt_PVIO));
                        S_relink_last(o, kid, newop);
                        Zorv_op_free(kid);
                        kid = newop;
                    } else if (kid->op_type == OP_READLINE) {
                        // close(<FH>) and the like
                        S_bad_type(numargs, "HANDLE", OP_DESC(o), kid);
                    } else {
                        OP *old = kid;
                        kid = S_wrap_handle(o, kid, numargs);
                        S_relink_last(o, old, kid);
                    }
                    kid->op_sibling = sibl;
                    *tokid = kid;
                }
                Zorv_scalar(kid);
                break;
            case OA_SCALARREF:
                Zorv_mod(Zorv_scalar(kid), type);
                break;
            default:
                break;
            }
            oa >>= 4;
            tokid = &kid->op_sibling;
            kid = kid->op_sibling;
        }
        // Stored only after the loop, because an odd count sets bit 0, which S_relink_last takes
        // to mean that there is no op_last to mend. Zorv_ck_substr reads the count back from these
        // bits.
        o->op_private |= (U8)numargs;
        if (kid)
            return S_too_many_arguments(o, OP_DESC(o));
        S_listkids(o);
    } else if (ZV_opargs[type] & OA_DEFGV) {
        // With no kid at all there is no list to append to, so the op is built anew around $_. The
        // caller must go on with the returned op, since the one passed in is freed.
        Zorv_op_free(o);
        return Zorv_newUNOP(type, 0, S_newDEFSVOP());
    }
    // Optional kinds that were not supplied are dropped until a required one, or nothing, is
    // lowest. An op wanting two scalars and given one is left with OA_SCALAR and fails; a leftover
    // OA_LIST may be empty and passes.
    while (oa & OA_OPTIONAL)
        oa >>= 4;
    if (oa && oa != OA_LIST)
        return S_too_few_arguments(o, OP_DESC(o));
    return o;
}

OP *Zorv_ck_lfun(OP *o) {
    // Read before the check, which may free the op and return another.
    const I32 type = o->op_type;
    return S_modkids(Zorv_ck_fun(o), type);
}

OP *Zorv_ck_rfun(OP *o) {
    const I32 type = o->op_type;
    o = Zorv_ck_fun(o);
    // The flags are tested on the op that Zorv_ck_fun returned, which need not be the one passed
    // in. The kids are treated as operands to be referred to, where Zorv_ck_lfun treats them as
    // operands to be modified.
    if (o->op_flags & OPf_KIDS)
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            Zorv_doref(kid, type, true);
    return o;
}

OP *Zorv_ck_subr(OP *o) {
    // The arguments hang on the op itself or one level down in a list op; a first kid without a
    // sibling means the latter. prev starts at the pushmark and follows one step behind o2, so
    // that a replaced argument can be linked in behind it.
    OP *prev = S_first((S_first(o)->op_sibling) ? o : S_first(o));
    OP *o2 = prev->op_sibling;
    const char *proto = nullptr;
    const char *proto_end = nullptr;
    CV *cv = nullptr;
    GV *namegv = nullptr;
    bool optional = false;
    I32 arg = 0;
    int contextclass = 0;
    const char *e = nullptr;

    o->op_private |= OPpENTERSUB_HASTARG;
    OP *cvop = o2;
    // The last kid is not an argument but the thing called: a sub or a method. The argument loop
    // stops there, and when it is the first kid after the pushmark the call has no arguments.
    while (cvop->op_sibling)
        cvop = cvop->op_sibling;
    if (cvop->op_type == OP_RV2CV) {
        o->op_private |= cvop->op_private & OPpENTERSUB_AMPER;
        Zorv_op_null(cvop);
        OP *tmpop = S_first(cvop);
        // A call written with an ampersand bypasses the prototype, so proto stays null and its
        // arguments get plain list context.
        if (!(o->op_private & OPpENTERSUB_AMPER)) {
            if (tmpop->op_type == OP_GV) {
                GV *gv = (GV *)cSVOPx(tmpop)->op_sv;
                cv = GvGP(gv) && !GvCVGEN(gv) ? GvCV(gv) : nullptr;
                // No sub is known under this name yet, so no prototype can be applied. The flag
                // records on the glob op that the call was compiled before the sub.
                if (!cv)
                    tmpop->op_private |= OPpEARLY_CV;
                else if (SvPOK(cv))
                    namegv = (CvFLAGS(cv) & CVf_ANON) ? gv : CvGV(cv);
            } else if (tmpop->op_type == OP_CONST && cSVOPx(tmpop)->op_sv &&
                       SvROK(cSVOPx(tmpop)->op_sv) &&
                       SvTYPE(SvRV(cSVOPx(tmpop)->op_sv)) == SVt_PVCV) {
                cv = (CV *)SvRV(cSVOPx(tmpop)->op_sv);
                if (SvPOK(cv))
                    namegv = CvGV(cv);
            }
            if (cv && SvPOK(cv)) {
                STRLEN len;
                // A sub's prototype is kept as the string value of the CV itself. proto walks over
                // that buffer, and proto_end is needed to tell when it is used up.
                proto = Zorv_sv_2pv_flags((SV *)cv, &len, SVopt_GET_MAGIC);
                proto_end = proto + len;
            }
        }
    } else if (cvop->op_type == OP_METHOD || cvop->op_type == OP_METHOD_NAMED) {
        // A bareword class name is allowed under strict subs.
        if (o2->op_type == OP_CONST) {
            o2->op_private &= ~OPpCONST_STRICT;
        } else if (o2->op_type == OP_LIST) {
            OP *sib = S_first(o2)->op_sibling;
            if (sib && sib->op_type == OP_CONST)
                sib->op_private &= ~OPpCONST_STRICT;
        }
    }
    // The hint's bit is copied at its own value, so op_private and ZV_hints share that bit, and it
    // has to fit into eight bits. Zorv_ck_rvconst does the same and later tests op_private with
    // the hint constant.
    o->op_private |= (U8)(ZV_hints & HINT_STRICT_REFS);
    if ((ZV_zorvdb & 0x1) && ZV_curstash != ZV_debstash)
        o->op_private |= OPpENTERSUB_DB;

    // Each turn deals with one argument, except that a semicolon or a space in the prototype only
    // moves proto on and takes the same argument again. Running out of prototype with arguments
    // left is an error.
    while (o2 != cvop) {
        if (proto) {
            if (proto >= proto_end)
                return S_too_many_arguments(o, S_gv_ename(namegv));
            switch (*proto) {
            case ';':
                optional = true;
                proto++;
                continue;
            case ' ':
                proto++;
                continue;
            case '_':
                // An underscore may stand only at the end of the prototype or right before the
                // semicolon; $_ is filled in for it below.
                if (proto[1] && proto[1] != ';')
                    goto oops;
                [[fallthrough]];
            case '$':
                proto++;
                arg++;
                Zorv_scalar(o2);
                break;
            case '%':
            case '@':
                // proto stays on this character, so it serves every remaining argument as well.
                // The check for missing arguments after the loop accepts it for the same reason,
                // even if no argument reached it.
                Zorv_list(o2);
                arg++;
                break;
            case '&':
                proto++;
                arg++;
                if (o2->op_type != OP_REFGEN && o2->op_type != OP_UNDEF)
                    S_bad_type(arg, arg == 1 ? "block or sub {}" : "sub {}", S_gv_ename(namegv),
                               o2);
                break;
            case '*':
                proto++;
                arg++;
                // A glob is passed as a reference. The jump lands in the code for backslash
                // prototypes below, where contextclass is still 0 and proto therefore stays where
                // it is.
                if (o2->op_type == OP_RV2GV)
                    goto wrapref;
                if (o2->op_type == OP_CONST) {
                    o2->op_private &= ~OPpCONST_STRICT;
                } else if (o2->op_type == OP_ENTERSUB) {
                    // A bareword taken for a call without parentheses comes back.
                    OP *gvop = S_first(o2);
                    // Walks down to the callee of the inner call: past the nulled list to its last
                    // kid, then to the glob below that. Only a call written without parentheses is
                    // turned back; FH() remains a call and its result is passed.
                    if (gvop && gvop->op_type == OP_NULL && (gvop->op_flags & OPf_KIDS)) {
                        gvop = S_first(gvop);
                        while (gvop && gvop->op_sibling)
                            gvop = gvop->op_sibling;
                        if (gvop && (gvop->op_private & OPpENTERSUB_NOPAREN) &&
                            (gvop->op_flags & OPf_KIDS) && (gvop = S_first(gvop)) &&
                            gvop->op_type == OP_GV) {
                            GV *gv = (GV *)cSVOPx(gvop)->op_sv;
                            OP *sibling = o2->op_sibling;
                            // The name is copied into a new scalar before the call op is freed,
                            // because the glob is reached through that op. The constant then takes
                            // the call's place between prev and the saved sibling.
                            SV *n = Zorv_newSVpvn("", 0);
                            Zorv_gv_fullname4(n, gv, "", false);
                            o2->op_sibling = nullptr;
                            Zorv_op_free(o2);
                            o2 = Zorv_newSVOP(OP_CONST, 0, n);
                            prev->op_sibling = o2;
                            o2->op_sibling = sibling;
                        }
                    }
                }
                Zorv_scalar(o2);
                break;
            case '\\':
                proto++;
                arg++;
            again:
                switch (*proto++) {
                case '[':
                    // Starts a set of accepted kinds. contextclass stays 1 while its letters are
                    // tried, which silences the single-kind errors, and e remembers the closing
                    // bracket. A nested or empty set counts as a malformed prototype.
                    if (contextclass++ == 0) {
                        e = strchr(proto, ']');
                        if (!e || e == proto)
                            goto oops;
                    } else {
                        goto oops;
                    }
                    goto again;
                case ']':
                    if (contextclass) {
                        // Reaching the bracket means that no letter in the set matched. p walks
                        // back to the opening bracket, so for \[$@%] given a plain number the
                        // message reads one of [$@%].
                        const char *end = proto;
                        const char *p = proto - 1;
                        while (*--p != '[') {
                        }
                        contextclass = 0;
                        S_bad_type(arg, Zorv_form("one of %.*s", (int)(end - p), p),
                                   S_gv_ename(namegv), o2);
                    } else {
                        goto oops;
                    }
                    break;
                case '*':
                    if (o2->op_type == OP_RV2GV)
                        goto wrapref;
                    if (!contextclass)
                        S_bad_type(arg, "symbol", S_gv_ename(namegv), o2);
                    break;
                case '&':
                    if (o2->op_type == OP_ENTERSUB)
                        goto wrapref;
                    if (!contextclass)
                        S_bad_type(arg, "subroutine entry", S_gv_ename(namegv), o2);
                    break;
                case '$':
                    if (o2->op_type == OP_RV2SV || o2->op_type == OP_PADSV ||
                        o2->op_type == OP_HELEM || o2->op_type == OP_AELEM)
                        goto wrapref;
                    if (!contextclass)
                        S_bad_type(arg, "scalar", S_gv_ename(namegv), o2);
                    break;
                case '@':
                    if (o2->op_type == OP_RV2AV || o2->op_type == OP_PADAV)
                        goto wrapref;
                    if (!contextclass)
                        S_bad_type(arg, "array", S_gv_ename(namegv), o2);
                    break;
                case '%':
                    if (o2->op_type == OP_RV2HV || o2->op_type == OP_PADHV)
                        goto wrapref;
                    if (!contextclass)
                        S_bad_type(arg, "hash", S_gv_ename(namegv), o2);
                    break;
                wrapref: {
                    // Puts a reference to the argument in its place, keeping the links on both
                    // sides. For \[$@%] and a hash, the $ and @ cases fail in silence, % jumps
                    // here, and proto moves to just behind the bracket so that the next argument
                    // starts with the next item.
                    OP *kid = o2;
                    OP *sib = kid->op_sibling;
                    kid->op_sibling = nullptr;
                    o2 = Zorv_newUNOP(OP_REFGEN, 0, kid);
                    o2->op_sibling = sib;
                    prev->op_sibling = o2;
                    if (contextclass && e) {
                        proto = e + 1;
                        contextclass = 0;
                    }
                    break;
                }
                default:
                    goto oops;
                }
                // Inside a set, a letter that did not match sends control back for the next one
                // with the same argument. wrapref has cleared contextclass, so a match ends the
                // search.
                if (contextclass)
                    goto again;
                break;
            default:
            oops:
                S_croak_freeing(o, "Malformed prototype for %s: %-p", S_gv_ename(namegv),
                                (void *)cv);
            }
        } else {
            Zorv_list(o2);
        }
        // A sub can change its caller's variables through the elements of @_, so every argument is
        // marked as possibly modified, with or without a prototype.
        Zorv_mod(o2, OP_ENTERSUB);
        prev = o2;
        o2 = o2->op_sibling;
    }
    // The arguments ran out exactly at the underscore, so $_ is inserted before the callee. With
    // prototype $_ and one argument, proto has passed the dollar and the call gets two arguments.
    if (o2 == cvop && proto && proto < proto_end && *proto == '_') {
        o2 = S_newDEFSVOP();
        o2->op_sibling = prev->op_sibling;
        prev->op_sibling = o2;
    }
    // What is left of the prototype must be able to match nothing. With $$ and one argument, proto
    // stands on the second dollar, no semicolon has been seen, and the call is reported.
    if (proto && !optional && proto_end > proto && *proto != '@' && *proto != '%' &&
        *proto != ';' && *proto != '_')
        return S_too_few_arguments(o, S_gv_ename(namegv));
    return o;
}

// ---- values and references ----

OP *Zorv_ck_svconst(OP *o) {
    SvFLAGS(cSVOPx(o)->op_sv) |= SVf_READONLY;
    return o;
}

OP *Zorv_ck_anoncode(OP *o) {
    // The sub moves into the pad and the op keeps only its index in op_targ. op_sv is cleared so
    // that the op no longer refers to it.
    cSVOPx(o)->op_targ = Zorv_pad_add_anon(cSVOPx(o)->op_sv, o->op_type);
    cSVOPx(o)->op_sv = nullptr;
    return o;
}

OP *Zorv_ck_rvconst(OP *o) {
    SVOP *kid = (SVOP *)S_first(o);
    o->op_private |= (U8)(ZV_hints & HINT_STRICT_REFS);
    if (o->op_type == OP_RV2CV)
        o->op_private &= ~1;
    if (kid->op_type != OP_CONST)
        return o;
    SV *kidsv = kid->op_sv;
    if (SvROK(kidsv) && SvREADONLY(kidsv)) {
        // A value of a constant sub: its referent must suit the op.
        const svtype rtype = SvTYPE(SvRV(kidsv));
        const char *badtype = nullptr;
        switch (o->op_type) {
        case OP_RV2SV:
            // Relies on the order of the type numbers, in which plain scalar kinds do not go
            // beyond SVt_PVMG; arrays, hashes and code lie above it.
            if (rtype > SVt_PVMG)
                badtype = "a SCALAR";
            break;
        case OP_RV2AV:
            if (rtype != SVt_PVAV)
                badtype = "an ARRAY";
            break;
        case OP_RV2HV:
            if (rtype != SVt_PVHV)
                badtype = "a HASH";
            break;
        case OP_RV2CV:
            if (rtype != SVt_PVCV)
                badtype = "a CODE";
            break;
        default:
            break;
        }
        if (badtype)
            S_croak_freeing(o, "Constant is not %s reference", badtype);
        return o;
    }
    if ((o->op_type == OP_RV2HV || o->op_type == OP_RV2SV) && (ZV_hints & HINT_STRICT_REFS) &&
        SvPOK(kidsv)) {
        // A stash is not vivified at compile time: no strict-refs error for it.
        const char *s = SvPVX_const(kidsv);
        const STRLEN l = SvCUR(kidsv);
        // A name such as Foo:: ends in two colons and so means a package's symbol table. The test
        // for more than one character keeps both reads inside the string.
        if (l > 1 && s[l - 1] == ':' && s[l - 2] == ':')
            o->op_private &= ~HINT_STRICT_REFS;
    }
    if ((o->op_private & HINT_STRICT_REFS) && (kid->op_private & OPpCONST_BARE)) {
        const char *badthing = o->op_type == OP_RV2SV   ? "a SCALAR"
                               : o->op_type == OP_RV2AV ? "an ARRAY"
                               : o->op_type == OP_RV2HV ? "a HASH"
                                                        : nullptr;
        // Only the scalar, array and hash forms are refused under strict refs. For a code op
        // badthing stays null, and the bareword goes on to the glob lookup.
        if (badthing)
            S_croak_freeing(o,
                            "Can't use bareword (\"%-p\") as %s ref while \"strict refs\" in use",
                            (void *)kidsv, badthing);
    }
    // The lexer may already have entered this name; then only look it up.
    const bool entered = kid->op_private & OPpCONST_ENTERED;
    // A code op looks once, with 2 | 1 as its flags. Another op looks with flag 1 and its own
    // type; if that yields nothing, iscv goes from 0 to 1 and a second and last try asks for
    // SVt_PVCV. A name already entered gets one lookup without the adding bit.
    int iscv = o->op_type == OP_RV2CV ? 2 : 0;
    GV *gv;
    do {
        const svtype t = iscv                     ? SVt_PVCV
                         : o->op_type == OP_RV2SV ? SVt_PV
                         : o->op_type == OP_RV2AV ? SVt_PVAV
                         : o->op_type == OP_RV2HV ? SVt_PVHV
                                                  : SVt_PVGV;
        gv = Zorv_gv_fetchsv(kidsv, iscv | (entered ? 0 : 1), t);
    } while (!gv && !entered && !iscv++);
    if (gv) {
        // The constant op becomes a glob op in place, so links to it stay valid. It gives up its
        // name and takes its own reference to the glob; kidsv must not be used after this.
        // Clearing op_private also removes the bareword mark.
        kid->op_type = OP_GV;
        SvREFCNT_dec(kid->op_sv);
        kid->op_sv = SvREFCNT_inc((SV *)gv);
        kid->op_private = 0;
        kid->op_ppaddr = ZV_ppaddr[OP_GV];
    }
    return o;
}

OP *Zorv_ck_spair(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        const I32 type = o->op_type;
        o = S_modkids(Zorv_ck_fun(o), type);
        OP *kid = S_first(o);
        OP *newop = S_first(kid)->op_sibling;
        if (newop) {
            // The one-argument form is chosen only for a single operand whose op is listed as
            // returning a scalar. Arrays, hashes and anything that may yield a list keep the
            // general form. An empty list passes on to the code below, which leaves the kid
            // without kids.
            const I32 ntype = newop->op_type;
            if (newop->op_sibling || !(ZV_opargs[ntype] & OA_RETSCALAR) ||
                S_is_array_or_hash(newop))
                return o;
        }
        // One scalar argument: the one-argument form without the pushmark.
        OP *pushmark = S_first(kid);
        pushmark->op_sibling = nullptr;
        Zorv_op_free(pushmark);
        cUNOPx(kid)->op_first = newop;
        if (!newop)
            kid->op_flags &= ~OPf_KIDS;
        else if (!(kid->op_private & 1))
            cLISTOPx(kid)->op_last = newop;
    }
    // Relies on the numbering of the op types: the one-argument form must directly follow the
    // general one. Keep such pairs adjacent when adding types. The check then runs again, now with
    // the operand kinds of the new type.
    o->op_type = (U16)(o->op_type + 1);
    o->op_ppaddr = ZV_ppaddr[o->op_type];
    return Zorv_ck_fun(o);
}

OP *Zorv_ck_delete(OP *o) {
    o = Zorv_ck_fun(o);
    // Drops the argument count that Zorv_ck_fun left here, since the same bits now have to say
    // slice or local.
    o->op_private = 0;
    if (o->op_flags & OPf_KIDS) {
        OP *kid = S_first(o);
        switch (kid->op_type) {
        case OP_ASLICE:
            // OPf_SPECIAL tells an array operand from a hash one, for slices as for single
            // elements. Zorv_ck_exists uses the flag the same way.
            o->op_flags |= OPf_SPECIAL;
            [[fallthrough]];
        case OP_HSLICE:
            o->op_private |= OPpSLICE;
            break;
        case OP_AELEM:
            o->op_flags |= OPf_SPECIAL;
            [[fallthrough]];
        case OP_HELEM:
            break;
        default:
            S_croak_freeing(o, "%s argument is not a HASH or ARRAY element or slice", OP_DESC(o));
        }
        if (kid->op_private & OPpLVAL_INTRO)
            o->op_private |= OPpLVAL_INTRO;
        // The element op must not run by itself, as it would fetch the value. Nulled, it leaves
        // the container and the key for the delete op to work on.
        Zorv_op_null(kid);
    }
    return o;
}

OP *Zorv_ck_exists(OP *o) {
    o = Zorv_ck_fun(o);
    if (o->op_flags & OPf_KIDS) {
        OP *kid = S_first(o);
        if (kid->op_type == OP_ENTERSUB) {
            // For exists &name the call must not be made: Zorv_doref is expected to turn it into a
            // reference to the sub. If it is still a call, the operand was not a plain sub name;
            // with errors already queued the op is let through, as those will be reported.
            Zorv_doref(kid, o->op_type, true);
            if (kid->op_type != OP_RV2CV && !compile_has_errors())
                S_croak_freeing(o, "%s argument is not a subroutine name", OP_DESC(o));
            o->op_private |= OPpEXISTS_SUB;
        } else if (kid->op_type == OP_AELEM) {
            o->op_flags |= OPf_SPECIAL;
        } else if (kid->op_type != OP_HELEM) {
            S_croak_freeing(o, "%s argument is not a HASH or ARRAY element or a subroutine",
                            OP_DESC(o));
        }
        Zorv_op_null(kid);
    }
    return o;
}

OP *Zorv_ck_each(OP *o) {
    OP *kid = (o->op_flags & OPf_KIDS) ? S_first(o) : nullptr;
    if (kid) {
        if (kid->op_type == OP_PADAV || kid->op_type == OP_RV2AV) {
            // An array operand selects the array form of the op. This has to come before
            // Zorv_ck_fun, which picks the operand kinds by op_type and would otherwise ask for a
            // hash.
            const I32 new_type = o->op_type == OP_EACH   ? OP_AEACH
                                 : o->op_type == OP_KEYS ? OP_AKEYS
                                 : o->op_type == OP_VALUES ? OP_AVALUES
                                                           : (I32)o->op_type;
            o->op_type = (U16)new_type;
            o->op_ppaddr = ZV_ppaddr[new_type];
        } else if (!(kid->op_type == OP_PADHV || kid->op_type == OP_RV2HV || S_is_bareword(kid))) {
            S_bad_type(1, "hash or array", OP_DESC(o), kid);
            return o;
        }
    }
    return Zorv_ck_fun(o);
}

OP *Zorv_ck_defined(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        switch (S_first(o)->op_type) {
        case OP_PADAV:
        case OP_AASSIGN:
            Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "defined(@array) is deprecated");
            Zorv_ck_warner_d(ZORV_WARN_DEPRECATED,
                             "\t(Maybe you should just omit the defined()?)\n");
            break;
        case OP_RV2HV:
        case OP_PADHV:
            Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "defined(%%hash) is deprecated");
            Zorv_ck_warner_d(ZORV_WARN_DEPRECATED,
                             "\t(Maybe you should just omit the defined()?)\n");
            break;
        default:
            break;
        }
    }
    return Zorv_ck_rfun(o);
}

// ---- operators ----

OP *Zorv_ck_bitop(OP *o) {
    o->op_private = (U8)(ZV_hints & HINT_INTEGER);
    if (!(o->op_flags & OPf_STACKED) &&
        (o->op_type == OP_BIT_OR || o->op_type == OP_BIT_AND || o->op_type == OP_BIT_XOR)) {
        const OP *left = cBINOPx(o)->op_first;
        const OP *right = left->op_sibling;
        // Comparisons bind tighter than the bitwise operators, so $x & $y == 0 means $x & ($y ==
        // 0). The warning is given when either side is a comparison without parentheses; writing
        // ($x & $y) == 0 or parenthesising the comparison avoids it.
        if ((S_is_numcompare(left->op_type) && !(left->op_flags & OPf_PARENS)) ||
            (right && S_is_numcompare(right->op_type) && !(right->op_flags & OPf_PARENS)))
            Zorv_ck_warner(S_WARN_PRECEDENCE, "Possible precedence problem on bitwise %c operator",
                           o->op_type == OP_BIT_OR    ? '|'
                           : o->op_type == OP_BIT_AND ? '&'
                                                      : '^');
    }
    return o;
}

OP *Zorv_ck_concat(OP *o) {
    const OP *kid = S_first(o);
    // In $x . $y . $z the left kid is itself a concatenation with a temporary result, so the outer
    // op can append to it, as .= would. This is ruled out if the inner result goes straight to a
    // lexical, or if its first operand is being modified.
    if (kid->op_type == OP_CONCAT && !(kid->op_private & OPpTARGET_MY) &&
        !(S_first(kid)->op_flags & OPf_MOD))
        o->op_flags |= OPf_STACKED;
    return o;
}

OP *Zorv_ck_repeat(OP *o) {
    // Parentheses on the left ask for list repetition: (1, 2) x 2 gives four elements. Without
    // them the whole op is put in scalar context and repeats a string.
    if (cBINOPx(o)->op_first->op_flags & OPf_PARENS) {
        o->op_private |= OPpREPEAT_DOLIST;
        cBINOPx(o)->op_first = S_force_list_keeping_siblings(cBINOPx(o)->op_first);
    } else {
        Zorv_scalar(o);
    }
    return o;
}

OP *Zorv_ck_smartmatch(OP *o) {
    if (o->op_flags & OPf_SPECIAL)
        return o;
    OP *first = cBINOPx(o)->op_first;
    OP *second = first->op_sibling;
    // The operands are parted before they are wrapped, so that a reference op around the left one
    // cannot take in the right one. The link is restored from the possibly new left op.
    first->op_sibling = nullptr;
    first = cBINOPx(o)->op_first = S_ref_array_or_hash(first);
    second = first->op_sibling = S_ref_array_or_hash(second);
    OP *sides[] = {first, second};
    for (OP *side : sides) {
        if (side && side->op_type == OP_MATCH) {
            // A bare pattern as an operand is to be the thing matched with, not a match run
            // against $_, so the op becomes one that yields the pattern.
            side->op_type = OP_QR;
            side->op_ppaddr = ZV_ppaddr[OP_QR];
        }
    }
    return o;
}

OP *Zorv_ck_sassign(OP *o) {
    OP *kid = S_first(o);
    OP *kkid = kid->op_sibling;
    // In $x = $y + 1 with a lexical $x, the addition can store its result there itself. Left out
    // are an op that already works on a variable, one whose target is already a lexical, and my
    // $x, whose introduction still has to run.
    if ((ZV_opargs[kid->op_type] & OA_TARGLEX) && !(kid->op_flags & OPf_STACKED) &&
        !(kid->op_private & OPpTARGET_MY) && kkid && kkid->op_type == OP_PADSV &&
        !(kkid->op_private & OPpLVAL_INTRO)) {
        // The right side writes its result straight into the lexical.
        if (kid->op_targ)
            Zorv_pad_free(kid->op_targ);
        kid->op_targ = kkid->op_targ;
        // $x's pad slot now belongs to the kid. It is cleared here so that freeing the variable's
        // op does not give the slot up, and the kid is unhooked from the assignment before that is
        // freed too.
        kkid->op_targ = 0;
        kid->op_sibling = nullptr;
        cBINOPx(o)->op_first = nullptr;
        o->op_flags &= ~OPf_KIDS;
        Zorv_op_free(o);
        Zorv_op_free(kkid);
        kid->op_private |= OPpTARGET_MY;
        return kid;
    }
    if (kkid && kkid->op_type == OP_PADSV && (kkid->op_private & OPpLVAL_INTRO)) {
        SV *namesv = AvARRAY(ZV_comppad_name)[kkid->op_targ];
        if (namesv && namesv != &ZV_sv_undef && SvPAD_STATE(namesv)) {
            // state $x = EXPR assigns only while $x is not yet initialised.
            const PADOFFSET target = kkid->op_targ;
            // Private flags are passed to the constructor above the low eight bits, hence the
            // shift. The introducing flag is left out, so this op is a plain read of the variable
            // for the times when the assignment is skipped.
            OP *other =
                Zorv_newOP(OP_PADSV, kkid->op_flags | ((kkid->op_private & ~OPpLVAL_INTRO) << 8));
            OP *first = Zorv_newOP(OP_NULL, 0);
            cBINOPx(o)->op_last = cBINOPx(o)->op_first->op_sibling;
            OP *nullop = Zorv_newCONDOP(0, first, o, other);
            // The constructor returns a wrapper; the conditional itself is reached through the
            // op_next of its condition. It is retyped to OP_ONCE and given the same pad slot as
            // the plain read.
            OP *condop = first->op_next;
            SvFLAGS(PAD_SV(target)) |= SVs_PADSTALE;
            condop->op_type = OP_ONCE;
            condop->op_ppaddr = ZV_ppaddr[OP_ONCE];
            condop->op_targ = target;
            other->op_targ = target;
            return nullop;
        }
    }
    return o;
}

// While a sub is compiled, a lexical $_ is what match, subst and trans work on.
OP *Zorv_ck_match(OP *o) {
    constexpr U8 opp_runtime = 0x40;
    if (o->op_type != OP_QR && ZV_compcv) {
        const PADOFFSET offset = Zorv_pad_findmy("$_", 2, 0);
        // Without a lexical $_, or with one declared by our, the op keeps working on the global. A
        // qr op is left out above, as it only builds a pattern and matches nothing yet.
        if (offset != NOT_IN_PAD && !SvPAD_OUR(AvARRAY(ZV_comppad_name)[offset])) {
            o->op_targ = offset;
            o->op_private |= OPpTARGET_MY;
        }
    }
    if (o->op_type == OP_MATCH || o->op_type == OP_QR)
        o->op_private |= opp_runtime;
    return o;
}

// ---- calls, eval and require ----

OP *Zorv_ck_method(OP *o) {
    OP *kid = S_first(o);
    if (kid->op_type != OP_CONST)
        return o;
    SV *sv = cSVOPx(kid)->op_sv;
    STRLEN len;
    const char *method = Zorv_sv_2pv_flags(sv, &len, 0);
    // A name with a package in it, such as Foo::bar or Foo'bar, keeps the general form, since it
    // says where the search is to start. A plain name becomes OP_METHOD_NAMED with a shared key
    // string.
    if (memchr(method, ':', len) || memchr(method, '\'', len))
        return o;
    // A read-only, fake scalar with no buffer length is already a shared key. Clearing the kid's
    // pointer keeps it alive when the op is freed. Otherwise a shared copy is made, with a
    // negative length standing for UTF-8.
    if (SvREADONLY(sv) && SvFAKE(sv) && !SvLEN(sv))
        cSVOPx(kid)->op_sv = nullptr; // already shared: take it over
    else
        sv = Zorv_newSVpvn_share(method, SvUTF8(sv) ? -(I32)len : (I32)len, 0);
    OP *cmop = Zorv_newSVOP(OP_METHOD_NAMED, 0, sv);
    Zorv_op_free(o);
    return cmop;
}

OP *Zorv_ck_eval(OP *o) {
    ZV_hints |= HINT_BLOCK_SCOPE;
    if (o->op_flags & OPf_KIDS) {
        OP *kid = S_first(o);
        if (!kid) {
            o->op_flags &= ~OPf_KIDS;
            Zorv_op_null(o);
        } else if (kid->op_type == OP_LINESEQ || kid->op_type == OP_STUB) {
            // eval BLOCK: an entertry before the block, which becomes the leavetry.
            cUNOPx(o)->op_first = nullptr;
            o->op_flags &= ~OPf_KIDS;
            Zorv_op_free(o);
            // The entry op is built by hand, zeroed, with op_next pointing at itself. It goes in
            // front of the block's statements, and its op_other leads to the leavetry, so that
            // control has a place to go on when the block dies.
            LOGOP *enter = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
            enter->op_type = OP_ENTERTRY;
            enter->op_ppaddr = ZV_ppaddr[OP_ENTERTRY];
            enter->op_private = 0;
            enter->op_next = (OP *)enter;
            o = Zorv_prepend_elem(OP_LINESEQ, (OP *)enter, kid);
            o->op_type = OP_LEAVETRY;
            o->op_ppaddr = ZV_ppaddr[OP_LEAVETRY];
            enter->op_other = o;
            return o;
        } else {
            Zorv_scalar(kid);
            // Code in a string can name variables that the enclosing sub does not otherwise
            // mention, so the sub being compiled is marked as containing such an eval.
            ZV_cv_has_eval = 1;
        }
    } else {
        Zorv_op_free(o);
        return Zorv_newUNOP(OP_ENTEREVAL, 0, S_newDEFSVOP());
    }
    // The text is compiled only at run time, so the hints in force here are kept in op_targ for it
    // to be compiled under.
    o->op_targ = (PADOFFSET)ZV_hints;
    if ((ZV_hints & HINT_LOCALIZE_HH) && ZV_hintgv && GvHV(ZV_hintgv) &&
        (o->op_flags & OPf_KIDS)) {
        // A copy of %^H for the eval to run under.
        OP *hhop = Zorv_newSVOP(OP_HINTSEVAL, 0, (SV *)Zorv_hv_copy_hints_hv(GvHV(ZV_hintgv)));
        S_first(o)->op_sibling = hhop;
        o->op_private |= OPpEVAL_HAS_HH;
    }
    return o;
}

OP *Zorv_ck_require(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        SVOP *kid = (SVOP *)S_first(o);
        if (S_is_bareword((OP *)kid)) {
            // Foo::Bar names the file Foo/Bar.zm.
            SV *sv = kid->op_sv;
            U32 was_readonly = SvREADONLY(sv);
            if (was_readonly) {
                // A shared string must get a buffer of its own before it is edited in place. It
                // then stays writable, while one that was simply read-only gets its flag back at
                // the end. The buffer pointer is read only after this step, as the buffer may have
                // changed.
                if (SvFAKE(sv) || !SvLEN(sv)) {
                    Zorv_sv_force_normal_flags(sv, 0);
                    was_readonly = 0;
                }
                SvFLAGS(sv) &= ~SVf_READONLY;
            }
            char *s = SvPVX(sv);
            char *end = s + SvCUR(sv);
            for (; s < end; s++) {
                if (*s == ':' && s + 1 < end && s[1] == ':') {
                    *s = '/';
                    // Closes the gap left by the second colon. For Foo::Bar the first colon, at
                    // index 3, becomes a slash, the 3 bytes of Bar move from index 5 to 4, and the
                    // length drops from 8 to 7, giving Foo/Bar before the suffix is added.
                    memmove(s + 1, s + 2, (size_t)(end - s - 2));
                    --end;
                }
            }
            SvCUR(sv) = (STRLEN)(end - SvPVX(sv));
            *end = '\0';
            Zorv_sv_catpvn_flags(sv, ".zm", 3, 0);
            SvFLAGS(sv) |= was_readonly;
        }
    }
    GV *gv = nullptr;
    // An imported require in the current package comes first, then one in the global override
    // package. The second lookup accepts only a real glob. An op flagged OPf_SPECIAL skips both
    // and uses the built-in.
    if (!(o->op_flags & OPf_SPECIAL)) {
        gv = Zorv_gv_fetchpv("require", GV_NOTQUAL, SVt_PVCV);
        if (!S_imported_sub(gv)) {
            SV **gvp = ZV_globalstash
                           ? (SV **)Zorv_hv_common_key_len(ZV_globalstash, "require", 7,
                                                           HV_ACTION_SLOT, nullptr, 0)
                           : nullptr;
            gv = gvp && *gvp && SvTYPE(*gvp) == SVt_PVGV ? (GV *)*gvp : nullptr;
        }
    }
    if (S_imported_sub(gv)) {
        OP *kid = (o->op_flags & OPf_KIDS) ? S_first(o) : nullptr;
        // The operand is unhooked before the op is freed, as it goes on to be the argument of the
        // call. In that call the sub comes last, where Zorv_ck_subr looks for it.
        if (kid)
            cUNOPx(o)->op_first = nullptr;
        o->op_flags &= ~OPf_KIDS;
        Zorv_op_free(o);
        return Zorv_newUNOP(
            OP_ENTERSUB, OPf_STACKED,
            Zorv_append_elem(OP_LIST, kid,
                             Zorv_scalar(Zorv_newUNOP(OP_RV2CV, 0, Zorv_newGVOP(OP_GV, 0, gv)))));
    }
    return Zorv_scalar(Zorv_ck_fun(o));
}

OP *Zorv_ck_return(OP *o) {
    const bool lvalue = ZV_compcv && (CvFLAGS(ZV_compcv) & CVf_LVALUE);
    if (!(o->op_flags & OPf_KIDS))
        return o;
    // Starts behind the pushmark. In an lvalue sub each returned expression must be assignable, so
    // it is checked as modified and not merely read.
    for (OP *kid = S_first(o)->op_sibling; kid; kid = kid->op_sibling) {
        if (lvalue) {
            Zorv_mod(kid, OP_LEAVESUBLV);
        } else if (kid->op_type == OP_NULL && (kid->op_flags & OPf_SPECIAL) &&
                   (kid->op_flags & OPf_KIDS)) {
            // return do { ... } gives the block's list.
            OP *leave = S_first(kid);
            if (leave->op_type == OP_LEAVE && (leave->op_flags & OPf_KIDS))
                S_first(leave)->op_flags |= OPf_SPECIAL;
        }
    }
    return o;
}

OP *Zorv_ck_exec(OP *o) {
    if (o->op_flags & OPf_STACKED) {
        o = Zorv_ck_fun(o);
        OP *kid = (o->op_flags & OPf_KIDS) ? S_first(o)->op_sibling : nullptr;
        // In exec {$prog} LIST the program operand may have been wrapped as a handle by
        // Zorv_ck_fun. Nulling the wrapper lets the operand's own value through.
        if (kid && kid->op_type == OP_RV2GV)
            Zorv_op_null(kid);
        return o;
    }
    return S_listkids(o);
}

OP *Zorv_ck_exit(OP *o) { return Zorv_ck_fun(o); }

OP *Zorv_ck_glob(OP *o) {
    o = Zorv_ck_fun(o);
    if ((o->op_flags & OPf_KIDS) && !S_first(o)->op_sibling)
        Zorv_append_elem(OP_GLOB, o, S_newDEFSVOP());

    GV *gv = Zorv_gv_fetchpv("glob", GV_NOTQUAL, SVt_PVCV);
    if (!S_imported_sub(gv))
        gv = Zorv_gv_fetchpv("CORE::GLOBAL::glob", 0, SVt_PVCV);
    if (!S_imported_sub(gv)) {
        // Loading runs code, which may die.
        S_op_guard guard = {{o, nullptr, nullptr}};
        Zorv_push_scope();
        S_guard_ops(&guard);
        Zorv_load_module(S_LOADMOD_NOIMPORT, Zorv_newSVpvn("File::Glob", 10), nullptr);
        GV *glob_gv = Zorv_gv_fetchpv("File::Glob::csh_glob", 0, SVt_PVCV);
        if (glob_gv && GvCV(glob_gv)) {
            // Made by the core, not named by the program: never "used only once".
            gv = Zorv_gv_fetchpv("CORE::GLOBAL::glob", GV_ADDMULTI, SVt_PVCV);
            // The override glob gives up any sub it had and takes its own reference to csh_glob.
            // With the import flag set, the test below succeeds, and later glob ops find the sub
            // at their second lookup without loading the module again.
            SvREFCNT_dec((SV *)GvCV(gv));
            GvCV(gv) = (CV *)SvREFCNT_inc((SV *)GvCV(glob_gv));
            GvFLAGS(gv) |= GVf_IMPORTED_CV;
        }
        guard = {};
        Zorv_pop_scope();
    }
    if (S_imported_sub(gv)) {
        // Each call site gets its own index.
        Zorv_append_elem(OP_GLOB, o, Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(ZV_glob_index++)));
        // The glob op is reused as the argument list of the call, with its first kid turned into
        // the pushmark. The outer OP_NULL keeps OP_GLOB in op_targ, so the tree still shows what
        // was written.
        o->op_type = OP_LIST;
        o->op_ppaddr = ZV_ppaddr[OP_LIST];
        OP *mark = S_first(o);
        mark->op_type = OP_PUSHMARK;
        mark->op_ppaddr = ZV_ppaddr[OP_PUSHMARK];
        mark->op_targ = 0;
        o = Zorv_newUNOP(
            OP_ENTERSUB, OPf_STACKED,
            Zorv_append_elem(OP_LIST, o,
                             Zorv_scalar(Zorv_newUNOP(OP_RV2CV, 0, Zorv_newGVOP(OP_GV, 0, gv)))));
        o = Zorv_newUNOP(OP_NULL, 0, o);
        o->op_targ = OP_GLOB;
        return o;
    }
    // Without an override the built-in op needs a handle to read the names through. Each such op
    // gets a generated glob of its own, so that two globs in progress do not share one.
    gv = Zorv_newGVgen("main");
    Zorv_gv_add_by_type(gv, SVt_PVIO);
    Zorv_append_elem(OP_GLOB, o, Zorv_newGVOP(OP_GV, 0, gv));
    S_scalarkids(o);
    return o;
}

// ---- input and output ----

OP *Zorv_ck_eof(OP *o) {
    const I32 type = o->op_type;
    // Plain eof has no kid and is left as it is. With empty parentheses it arrives with an OP_STUB
    // kid, which is how the two are told apart.
    if (!(o->op_flags & OPf_KIDS))
        return o;
    if (S_first(o)->op_type == OP_STUB) {
        // eof() is the end of the whole ARGV stream.
        OP *newop = Zorv_newUNOP(type, OPf_SPECIAL, Zorv_newGVOP(OP_GV, 0, ZV_argvgv));
        Zorv_op_free(o);
        return newop;
    }
    return Zorv_ck_fun(o);
}

OP *Zorv_ck_readline(OP *o) {
    if (o->op_flags & OPf_KIDS)
        return o;
    OP *newop = Zorv_newUNOP(OP_READLINE, 0, Zorv_newGVOP(OP_GV, 0, ZV_argvgv));
    Zorv_op_free(o);
    return newop;
}

OP *Zorv_ck_open(OP *o) {
    HV *table = ZV_hintgv ? GvHV(ZV_hintgv) : nullptr;
    if (table) {
        // The raw and text mode bits are both 0 here: no layer bit results.
        static const char *const keys[] = {"open_IN", "open_OUT"};
        for (const char *key : keys) {
            SV **svp = (SV **)Zorv_hv_common_key_len(table, key, (I32)strlen(key),
                                                     HV_ACTION_SLOT, nullptr, 0);
            if (svp && *svp) {
                STRLEN len;
                const char *d = Zorv_sv_2pv_flags(*svp, &len, SVopt_GET_MAGIC);
                (void)Zorv_mode_from_discipline(d, len);
            }
        }
    }
    if (o->op_type == OP_BACKTICK) {
        if (o->op_flags & OPf_KIDS)
            return o;
        OP *newop = Zorv_newUNOP(OP_BACKTICK, 0, S_newDEFSVOP());
        Zorv_op_free(o);
        return newop;
    }
    if (o->op_flags & OPf_KIDS) {
        // open(FH, ">&", BAREWORD): the bareword names a handle.
        OP *first = S_first(o);
        OP *last = cLISTOPx(o)->op_last;
        OP *mode;
        // Matches exactly the pushmark, the handle, a constant mode beginning with >& and one
        // final bareword, as in open(FH, ">&", STDOUT). Taking away the strict mark lets the
        // bareword stand under strict subs; with further arguments it keeps the mark.
        if (last && S_is_bareword(last) && (last->op_private & OPpCONST_STRICT) &&
            (mode = first->op_sibling) && (mode = mode->op_sibling) &&
            mode->op_type == OP_CONST && SvPOK(cSVOPx(mode)->op_sv) &&
            SvPVX_const(cSVOPx(mode)->op_sv)[0] == '>' &&
            SvPVX_const(cSVOPx(mode)->op_sv)[1] == '&' && last == mode->op_sibling)
            last->op_private &= ~OPpCONST_STRICT;
    }
    return Zorv_ck_fun(o);
}

OP *Zorv_ck_select(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        OP *kid = S_first(o)->op_sibling;
        // Two arguments are enough to choose the system call form. Zorv_ck_fun then checks the
        // count against OP_SSELECT, so the type has to be changed before that call.
        if (kid && kid->op_sibling) {
            // Four arguments: the system call.
            o->op_type = OP_SSELECT;
            o->op_ppaddr = ZV_ppaddr[OP_SSELECT];
            o = Zorv_ck_fun(o);
            // The constructor gives targets by the type it was called with.
            if (!o->op_targ)
                o->op_targ = Zorv_pad_alloc(OP_SSELECT, SVs_PADTMP);
            return o;
        }
    }
    o = Zorv_ck_fun(o);
    OP *kid = (o->op_flags & OPf_KIDS) ? S_first(o)->op_sibling : nullptr;
    if (kid && kid->op_type == OP_RV2GV)
        kid->op_private &= ~HINT_STRICT_REFS;
    return o;
}

OP *Zorv_ck_ftst(OP *o) {
    const I32 type = o->op_type;
    // An op with OPf_REF already holds its handle as a glob, like those built below for a bareword
    // and for standard input, and must not be worked on again.
    if (o->op_flags & OPf_REF)
        return o;
    if ((o->op_flags & OPf_KIDS) && S_first(o)->op_type != OP_STUB) {
        OP *kid = S_first(o);
        const I32 kidtype = kid->op_type;
        if (S_is_bareword(kid)) {
            OP *newop = Zorv_newGVOP(type, OPf_REF,
                                     Zorv_gv_fetchsv(cSVOPx(kid)->op_sv, GV_ADD, SVt_PVIO));
            Zorv_op_free(o);
            return newop;
        }
        if ((ZV_hints & S_HINT_FILETEST_ACCESS) && type >= OP_FTRREAD && type <= OP_FTEEXEC)
            o->op_private |= OPpFT_ACCESS;
        // In -f -w $file the inner test shares this check function, which is how a stacked test is
        // recognised. stat and lstat share it too, but they are not file tests and are left out.
        if (ZV_check[kidtype] == Zorv_ck_ftst && kidtype != OP_STAT && kidtype != OP_LSTAT)
            o->op_private |= OPpFT_STACKED;
        return o;
    }
    Zorv_op_free(o);
    if (type == OP_FTTTY)
        return Zorv_newGVOP(type, OPf_REF, ZV_stdingv);
    return Zorv_newUNOP(type, 0, S_newDEFSVOP());
}

OP *Zorv_ck_chdir(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        OP *kid = S_first(o);
        if (kid && S_is_bareword(kid)) {
            o->op_flags |= OPf_SPECIAL;
            kid->op_private &= ~OPpCONST_STRICT;
        }
    }
    return Zorv_ck_fun(o);
}

OP *Zorv_ck_trunc(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        OP *kid = S_first(o);
        if (kid->op_type == OP_NULL)
            kid = kid->op_sibling;
        if (kid && S_is_bareword(kid)) {
            o->op_flags |= OPf_SPECIAL;
            kid->op_private &= ~OPpCONST_STRICT;
        }
    }
    return Zorv_ck_fun(o);
}

// ---- lists ----

OP *Zorv_ck_sort(OP *o) {
    // Zorv_ck_grep also calls this function to prepare its block, so whatever is meant for sort
    // alone is tied to OP_SORT.
    if (o->op_type == OP_SORT && (ZV_hints & HINT_LOCALIZE_HH) && ZV_hintgv &&
        GvHV(ZV_hintgv)) {
        SV **svp = (SV **)Zorv_hv_common_key_len(GvHV(ZV_hintgv), "sort", 4, HV_ACTION_SLOT,
                                                 nullptr, 0);
        if (svp && *svp) {
            const IV sorthints = Zorv_sv_2iv_flags(*svp, SVopt_GET_MAGIC);
            if (sorthints & 0x1)
                o->op_private |= OPpSORT_QSORT;
            if (sorthints & 0x100)
                o->op_private |= OPpSORT_STABLE;
        }
    }
    // Must come before firstkid is read and OPf_STACKED is tested again, since it may remove the
    // comparator and clear the flag. firstkid is then the first item to be sorted.
    if (o->op_type == OP_SORT && (o->op_flags & OPf_STACKED))
        S_simplify_sort(o);
    OP *firstkid = S_first(o)->op_sibling;
    if ((o->op_flags & OPf_STACKED) && firstkid) {
        OP *kid = S_first(firstkid);
        if (kid->op_type == OP_SCOPE || kid->op_type == OP_LEAVE) {
            OP *k = nullptr;
            S_linklist(kid);
            if (kid->op_type == OP_SCOPE) {
                k = kid->op_next;
                kid->op_next = nullptr;
            } else {
                if (o->op_type == OP_SORT) {
                    // The comparator runs without the block's scope.
                    Zorv_op_null(kid);
                    kid->op_next = kid;
                    for (k = S_first(kid)->op_next; k; k = k->op_next) {
                        if (k->op_next == kid)
                            k->op_next = nullptr;
                        else if (k->op_type == OP_ENTERLOOP || k->op_type == OP_ENTERITER)
                            k = cLOOPx(k)->op_lastop;
                    }
                } else {
                    kid->op_next = nullptr;
                }
                k = S_first(kid);
            }
            // The block hangs outside the main chain of execution, so the optimiser is run on it
            // here, from its own first op.
            ZV_peepp(k);
            if (o->op_type == OP_SORT) {
                Zorv_scalar(firstkid);
                // The sort op runs the comparator itself, so the wrapper points at itself. For
                // grep and map it leads into the block, which Zorv_ck_grep relies on when it links
                // the loop.
                firstkid->op_next = firstkid;
            } else {
                firstkid->op_next = k;
            }
            o->op_flags |= OPf_SPECIAL;
        } else if (kid->op_type == OP_RV2SV || kid->op_type == OP_PADSV) {
            Zorv_op_null(firstkid);
        }
        firstkid = firstkid->op_sibling;
    }
    if (o->op_type == OP_SORT && firstkid)
        Zorv_list(firstkid);
    return o;
}

OP *Zorv_ck_grep(OP *o) {
    const I32 type = o->op_type == OP_GREPSTART ? OP_GREPWHILE : OP_MAPWHILE;
    LOGOP *gwop = nullptr;
    o->op_ppaddr = ZV_ppaddr[OP_GREPSTART];
    if (o->op_flags & OPf_STACKED) {
        o = Zorv_ck_sort(o);
        OP *kid = S_first(o)->op_sibling;
        OP *block = kid && (kid->op_flags & OPf_KIDS) ? S_first(kid) : nullptr;
        if (!block || (block->op_type != OP_SCOPE && block->op_type != OP_LEAVE))
            return S_no_fh_allowed(o);
        OP *last = block;
        for (OP *k = block; k; k = k->op_next)
            last = k;
        gwop = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
        // The end of the block has to lead to the loop op, so that op is allocated here, before it
        // is filled in. OPf_STACKED is then cleared, because Zorv_ck_fun would otherwise look for
        // a leading handle.
        last->op_next = (OP *)gwop;
        o->op_flags &= ~OPf_STACKED;
    }
    OP *kid = S_first(o)->op_sibling;
    if (kid) {
        // map collects whatever list its expression gives, while grep needs just a truth value.
        if (type == OP_MAPWHILE)
            Zorv_list(kid);
        else
            Zorv_scalar(kid);
    }
    o = Zorv_ck_fun(o);
    if (compile_has_errors()) {
        Zorv_safesysfree(gwop);
        return o;
    }
    kid = S_first(o)->op_sibling;
    if (!kid || kid->op_type != OP_NULL)
        Zorv_croak("panic: ck_grep");
    kid = S_first(kid);
    if (!gwop)
        gwop = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
    gwop->op_type = (U16)type;
    gwop->op_ppaddr = ZV_ppaddr[type];
    gwop->op_first = S_listkids(o);
    gwop->op_flags |= OPf_KIDS;
    // Closes the loop: op_other is where the block or expression starts, and its own op_next leads
    // back to the loop op, which takes the next item.
    gwop->op_other = S_linklist(kid);
    kid->op_next = (OP *)gwop;
    const PADOFFSET offset = ZV_compcv ? Zorv_pad_findmy("$_", 2, 0) : NOT_IN_PAD;
    // Without a lexical $_ a pad temporary serves as target and the items go through the global.
    // With one, both ops carry its slot, and OPpGREP_LEX says so.
    if (offset == NOT_IN_PAD || SvPAD_OUR(AvARRAY(ZV_comppad_name)[offset])) {
        o->op_private = gwop->op_private = 0;
        gwop->op_targ = Zorv_pad_alloc(type, SVs_PADTMP);
    } else {
        o->op_private = gwop->op_private = OPpGREP_LEX;
        gwop->op_targ = o->op_targ = offset;
    }
    kid = S_first(o)->op_sibling;
    if (!kid || !kid->op_sibling)
        return S_too_few_arguments((OP *)gwop, OP_DESC(o));
    // Each item is aliased to $_ and can be changed by the block, so the items are marked as
    // modifiable. The block itself, the first kid behind the pushmark, is skipped.
    for (kid = kid->op_sibling; kid; kid = kid->op_sibling)
        Zorv_mod(kid, OP_GREPSTART);
    return (OP *)gwop;
}

OP *Zorv_ck_shift(OP *o) {
    const I32 type = o->op_type;
    if (!(o->op_flags & OPf_KIDS)) {
        // In a sub shift works on @_, elsewhere on @ARGV.
        Zorv_op_free(o);
        GV *gv = !ZV_compcv || (CvFLAGS(ZV_compcv) & CVf_UNIQUE) ? ZV_argvgv : ZV_defgv;
        OP *argop = Zorv_newUNOP(OP_RV2AV, 0, Zorv_scalar(Zorv_newGVOP(OP_GV, 0, gv)));
        return Zorv_newUNOP(type, 0, Zorv_scalar(argop));
    }
    return Zorv_scalar(S_modkids(Zorv_ck_fun(o), type));
}

OP *Zorv_ck_split(OP *o) {
    if (o->op_flags & OPf_STACKED)
        return S_no_fh_allowed(o);
    OP *kid = S_first(o);
    if (kid->op_type != OP_NULL)
        Zorv_croak("panic: ck_split");
    kid = kid->op_sibling;
    OP *old = S_first(o);
    old->op_sibling = nullptr;
    Zorv_op_free(old);
    // The pushmark is gone and the pattern is now the first kid, which the code below counts on:
    // pattern, string, limit.
    cLISTOPx(o)->op_first = kid;
    if (!kid) {
        cLISTOPx(o)->op_first = kid = Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpvn(" ", 1));
        cLISTOPx(o)->op_last = kid;
    }
    if (kid->op_type != OP_MATCH || (kid->op_flags & OPf_STACKED)) {
        // A pattern computed at run time.
        OP *sibl = kid->op_sibling;
        kid->op_sibling = nullptr;
        // Taken down before kid is replaced, as op_last could not be compared with the old op
        // afterwards. The saved sibling is put back on the new pattern op.
        const bool was_last = cLISTOPx(o)->op_last == kid;
        kid = Zorv_pmruntime(Zorv_newPMOP(OP_MATCH, OPf_SPECIAL), kid, false);
        if (was_last)
            cLISTOPx(o)->op_last = kid;
        cLISTOPx(o)->op_first = kid;
        kid->op_sibling = sibl;
    }
    kid->op_type = OP_PUSHRE;
    kid->op_ppaddr = ZV_ppaddr[OP_PUSHRE];
    Zorv_scalar(kid);
    if (cPMOPx(kid)->op_pmflags & PMf_GLOBAL)
        Zorv_ck_warner(S_WARN_REGEXP, "Use of /g modifier is meaningless in split");
    // Missing operands are filled in one after the other, so the op ends up with three kids: split
    // /,/ becomes the pattern, $_ and a limit of 0. Anything after the limit is one argument too
    // many.
    if (!kid->op_sibling)
        Zorv_append_elem(OP_SPLIT, o, S_newDEFSVOP());
    kid = kid->op_sibling;
    Zorv_scalar(kid);
    if (!kid->op_sibling)
        Zorv_append_elem(OP_SPLIT, o, Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(0)));
    kid = kid->op_sibling;
    Zorv_scalar(kid);
    if (kid->op_sibling)
        return S_too_many_arguments(o, OP_DESC(o));
    return o;
}

OP *Zorv_ck_join(OP *o) {
    const OP *kid = (o->op_flags & OPf_KIDS) ? S_first(o)->op_sibling : nullptr;
    if (kid && kid->op_type == OP_MATCH && Zorv_ckwarn(ZORV_WARN_SYNTAX)) {
        REGEXP *re = cPMOPx(kid)->op_pmregexp;
        // Shows the pattern as it was written, so join /,/, @list suggests ",". A pattern without
        // a compiled form is shown as the six letters of STRING.
        const char *pmstr = re ? RX_PRECOMP(re) : "STRING";
        const int len = re ? (int)RX_PRELEN(re) : 6;
        Zorv_warner(ZORV_WARN_SYNTAX, "/%.*s/ should probably be written as \"%.*s\"", len,
                    pmstr, len, pmstr);
    }
    return Zorv_ck_fun(o);
}

OP *Zorv_ck_index(OP *o) {
    if (o->op_flags & OPf_KIDS) {
        OP *kid = S_first(o)->op_sibling;
        if (kid)
            kid = kid->op_sibling;
        // A constant search string, the second argument, is prepared for fast searching once at
        // compile time, so that this need not be done on each call.
        if (kid && kid->op_type == OP_CONST)
            Zorv_fbm_compile(cSVOPx(kid)->op_sv, 0);
    }
    return Zorv_ck_fun(o);
}

OP *Zorv_ck_unpack(OP *o) {
    OP *kid = S_first(o);
    if (kid->op_sibling) {
        kid = kid->op_sibling;
        // With the template alone, $_ is added as the data. This comes before Zorv_ck_fun so that
        // the count is complete when it is checked.
        if (!kid->op_sibling) {
            kid->op_sibling = S_newDEFSVOP();
            cLISTOPx(o)->op_last = kid->op_sibling;
        }
    }
    return Zorv_ck_fun(o);
}

OP *Zorv_ck_substr(OP *o) {
    o = Zorv_ck_fun(o);
    // The low bits hold the argument count that Zorv_ck_fun stored. Four arguments mean that a
    // replacement was given, so the string operand is changed in place and is marked as modified.
    if ((o->op_private & 7) == 4) {
        OP *kid = S_first(o);
        if (kid->op_type == OP_NULL)
            kid = kid->op_sibling;
        if (kid)
            kid->op_flags |= OPf_MOD;
    }
    return o;
}

} // extern "C"
