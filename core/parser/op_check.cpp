// Check functions: each takes a freshly built op and returns the op to use.
#include "zorv/zorv.h"

namespace {

OP *S_too_many_arguments(OP *o, const char *name) {
    Zorv_yyerror(Zorv_form("Too many arguments for %s", name));
    return o;
}

OP *S_too_few_arguments(OP *o, const char *name) {
    Zorv_yyerror(Zorv_form("Not enough arguments for %s", name));
    return o;
}

} // namespace

extern "C" {

OP *Zorv_ck_null(OP *o) { return o; }

// While a sub is compiled, a lexical $_ is what match, subst and trans work on.
OP *Zorv_ck_match(OP *o) {
    constexpr U8 opp_runtime = 0x40;
    if (o->op_type != OP_QR && ZV_compcv) {
        const PADOFFSET offset = Zorv_pad_findmy("$_", 2, 0);
        if (offset != NOT_IN_PAD && !SvPAD_OUR(AvARRAY(ZV_comppad_name)[offset])) {
            o->op_targ = offset;
            o->op_private |= OPpTARGET_MY;
        }
    }
    if (o->op_type == OP_MATCH || o->op_type == OP_QR)
        o->op_private |= opp_runtime;
    return o;
}

OP *Zorv_ck_svconst(OP *o) {
    SvFLAGS(cSVOPx(o)->op_sv) |= SVf_READONLY;
    return o;
}

// The generic operand check, so far for scalar and list operands; the other
// operand kinds and the default $_ need globs and arrive with them.
OP *Zorv_ck_fun(OP *o) {
    const I32 type = o->op_type;
    U32 oa = ZV_opargs[type] >> OASHIFT;
    if (o->op_flags & OPf_STACKED) {
        if ((oa & OA_OPTIONAL) && (oa >> 4) && !((oa >> 4) & OA_OPTIONAL)) {
            oa &= ~(U32)OA_OPTIONAL;
        } else {
            Zorv_yyerror(Zorv_form("Missing comma after first argument to %s function", OP_DESC(o)));
            return o;
        }
    }
    if (o->op_flags & OPf_KIDS) {
        OP *kid = cLISTOPx(o)->op_first;
        if (kid->op_type == OP_PUSHMARK || (kid->op_type == OP_NULL && kid->op_targ == OP_PUSHMARK))
            kid = kid->op_sibling;
        if (!kid && (ZV_opargs[type] & OA_DEFGV))
            Zorv_croak("panic: ck_fun default $_ for %s", OP_NAME(o));
        I32 numargs = 0;
        while (oa && kid) {
            numargs++;
            switch (oa & 7) {
            case OA_SCALAR:
                if (numargs == 1 && !(oa >> 4) && kid->op_type == OP_LIST && type != OP_SCALAR)
                    return S_too_many_arguments(o, OP_DESC(o));
                Zorv_scalar(kid);
                break;
            case OA_LIST:
                if (oa < 16) {
                    kid = nullptr;
                    continue;
                }
                Zorv_list(kid);
                break;
            default:
                Zorv_croak("panic: ck_fun operand kind %u of %s", (unsigned)(oa & 7), OP_NAME(o));
            }
            oa >>= 4;
            kid = kid->op_sibling;
        }
        o->op_private |= (U8)numargs;
        if (kid)
            return S_too_many_arguments(o, OP_DESC(o));
        for (kid = cLISTOPx(o)->op_first; kid; kid = kid->op_sibling)
            Zorv_list(kid);
    } else if (ZV_opargs[type] & OA_DEFGV) {
        Zorv_croak("panic: ck_fun default $_ for %s", OP_NAME(o));
    }
    while (oa & OA_OPTIONAL)
        oa >>= 4;
    if (oa && oa != OA_LIST)
        return S_too_few_arguments(o, OP_DESC(o));
    return o;
}

// A pattern separator warns before the generic check; patterns arrive later.
OP *Zorv_ck_join(OP *o) {
    const OP *kid = cLISTOPx(o)->op_first->op_sibling;
    if (kid && kid->op_type == OP_MATCH && Zorv_ckwarn(ZORV_WARN_SYNTAX))
        Zorv_croak("panic: ck_join of a pattern separator");
    return Zorv_ck_fun(o);
}

} // extern "C"
