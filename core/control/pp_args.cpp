// Binding a sub's arguments to its lexicals: `my (...) = @_;` and `my $x = shift;`
// done by the statement's first op in one step. The peephole pass installs these
// run functions; the ops of the statement stay in place, and anything out of the
// ordinary runs them as they are.
#include "control/context_internal.h"
#include "value/sv_inline.h"

namespace {

// A lexical that takes a plain copy: no magic, not read-only, not a bound alias.
inline bool S_plain_target(const SV *sv) {
    return !(SvFLAGS(sv) & (SVs_MAGICAL | SVf_READONLY)) && SvTYPE(sv) != SVt_BIND &&
           SvTYPE(sv) <= SVt_PVMG;
}

// @_ as the glob op names it, when reading it runs no code: one flag test each
// for a glob with a body and a plain array; rarer kinds take the general ops.
inline AV *S_plain_args(const OP *gvop) {
    GV *gv = (GV *)cSVOPx(gvop)->op_sv;
    if ((SvFLAGS(gv) & (SVp_POK | SVp_SCREAM | SVTYPEMASK)) != (SVp_SCREAM | SVt_PVGV) ||
        !GvGP(gv))
        return nullptr;
    AV *av = GvAV(gv);
    if (!av || (SvFLAGS(av) & (SVTYPEMASK | SVs_MAGICAL)) != SVt_PVAV || ZV_tainting)
        return nullptr;
    return av;
}

// The next op to run once the peephole pass has taken the null ops out of the chain.
const OP *S_next(const OP *o) {
    o = o->op_next;
    while (o && o->op_type == OP_NULL)
        o = o->op_next;
    return o;
}

bool S_is_defgv_rv2av(const OP *gvop) {
    const OP *rv2av = gvop ? S_next(gvop) : nullptr;
    return gvop && gvop->op_type == OP_GV && cSVOPx(gvop)->op_sv == (SV *)ZV_defgv && rv2av &&
           rv2av->op_type == OP_RV2AV && !(rv2av->op_private & (OPpLVAL_INTRO | OPpMAYBE_LVSUB));
}

inline bool S_intro_padsv(const OP *o) {
    return o && o->op_type == OP_PADSV && o->op_private == OPpLVAL_INTRO && o->op_targ;
}

// A lexical not yet introduced in this run of its scope that nothing else holds
// and that holds nothing a copy could free: no argument can be it, and a copy
// into it runs no code.
inline bool S_fresh_target(const SV *sv) {
    return (SvFLAGS(sv) & (SVs_PADSTALE | SVf_THINKFIRST)) == SVs_PADSTALE && SvREFCNT(sv) == 1;
}

// The copy of a plain reference or of a short plain string into a fresh lexical
// (see S_fresh_target), as Zorv_sv_setsv_flags makes it; false when the copy
// needs more: magic, a wide or shared or borrowed string, a lexical without the
// slot or the room.
inline bool S_copy_plain(SV *dsv, const SV *ssv) {
    constexpr STRLEN S_SHORT = 16;
    const U32 s = SvFLAGS(ssv);
    const U32 d = SvFLAGS(dsv);
    if ((s & (SVTYPEMASK | SVf_ROK | SVs_MAGICAL)) == (SVt_IV | SVf_ROK)) {
        if ((d & SVTYPEMASK) > SVt_IV)
            return false;
        // The copy is strong whatever the source.
        SvANY(dsv) = zorv_iv_body_of(dsv);
        SvFLAGS(dsv) = (d & ~(U32)(SVTYPEMASK | SVf_OK | SVf_IVisUV)) | SVt_IV | SVf_ROK;
        SvRV(dsv) = SvREFCNT_inc(SvRV(ssv));
        return true;
    }
    constexpr U32 S_STRING_BITS =
        SVf_OK | SVs_MAGICAL | SVs_TEMP | SVf_FAKE | SVf_OOK | SVf_UTF8 | SVf_ROK;
    const svtype stype = (svtype)(s & SVTYPEMASK);
    const svtype dtype = (svtype)(d & SVTYPEMASK);
    if ((s & S_STRING_BITS) != (SVf_POK | SVp_POK) || stype < SVt_PV || stype > SVt_PVNV ||
        dtype < stype || dtype > SVt_PVNV || (d & SVf_OOK))
        return false;
    const STRLEN len = SvCUR(ssv);
    // One fixed-size copy, of a size both buffers hold.
    const STRLEN chunk = len < 8 ? 8 : S_SHORT;
    if (len >= S_SHORT || SvLEN(ssv) < chunk || SvLEN(dsv) < chunk || !SvPVX(dsv))
        return false;
    char *pv = SvPVX(dsv);
    if (chunk == 8)
        memcpy(pv, SvPVX_const(ssv), 8);
    else
        memcpy(pv, SvPVX_const(ssv), S_SHORT);
    pv[len] = '\0';
    SvCUR(dsv) = len;
    SvFLAGS(dsv) = (d & ~(U32)(SVf_VALIDITY | SVf_IVisUV | SVf_UTF8)) | SVf_POK | SVp_POK;
    return true;
}

// Binds the arguments straight into fresh lexicals: the values need not be taken
// first, as no copy can change the others.
OP *S_bind_fresh(const OP *first, SV **args, SSize_t items) {
    SV **const pad = ZV_curpad;
    const OP *o = first;
    SSize_t i = 0;
    for (; o->op_type == OP_PADSV; o = o->op_next, i++) {
        S_intro(o->op_targ);
        SV *sv = pad[o->op_targ];
        SV *src = i < items && args[i] ? args[i] : &ZV_sv_undef;
        if (!sv_setsv_plain_number(sv, src) && !S_copy_plain(sv, src))
            Zorv_sv_setsv_flags(sv, src, i < items ? SVopt_STANDARD_ASSIGN : 0);
    }
    ZV_tainted = 0;
    ZV_delaymagic = 0;
    return o->op_next;
}

} // namespace

// The pushmark that starts `my ($a, $b, ...) = @_;` in void context.
OP *S_pp_bind_args(void) {
    const OP *op = ZV_op;
    const OP *gvop = op->op_next;
    const OP *lmark = gvop->op_next->op_next;
    AV *av = S_plain_args(gvop);
    if (!av || lmark->op_type != OP_PUSHMARK)
        return Zorv_pp_pushmark();
    const OP *first = lmark->op_next;
    const OP *o = first;
    SV **const pad = ZV_curpad;
    bool fresh = true;
    for (; o->op_type == OP_PADSV; o = o->op_next) {
        const SV *sv = pad[o->op_targ];
        if (!S_plain_target(sv))
            return Zorv_pp_pushmark();
        fresh = fresh && S_fresh_target(sv);
    }
    const SSize_t items = AvFILLp(av) + 1;
    SV **args = AvARRAY(av);
    for (SSize_t i = 0; i < items; i++)
        if (args[i] && SvGMAGICAL(args[i]))
            return Zorv_pp_pushmark();
    if (fresh)
        return S_bind_fresh(first, args, items);

    // The values are taken first, as the list on the stack would hold them: a
    // copy may free a value whose DESTROY changes @_.
    SSize_t n = 0;
    for (o = first; o->op_type == OP_PADSV; o = o->op_next)
        n++;
    SV **const sp = ZV_stack_sp;
    SV **vals = extend_arg_stack(sp, (I32)n) + 1;
    for (SSize_t i = 0; i < n; i++)
        vals[i] = i < items ? AvARRAY(av)[i] : nullptr;
    ZV_stack_sp = vals + n - 1;
    for (o = first; o->op_type == OP_PADSV; o = o->op_next)
        S_intro(o->op_targ);
    SSize_t i = 0;
    for (o = first; o->op_type == OP_PADSV; o = o->op_next, i++) {
        ZV_tainted = 0;
        SV *sv = ZV_curpad[o->op_targ];
        if (i < items) {
            SV *src = vals[i];
            if (!src || src == sv || !sv_setsv_plain_number(sv, src))
                Zorv_sv_setsv_flags(sv, src ? src : &ZV_sv_undef, SVopt_STANDARD_ASSIGN);
        } else {
            Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
        }
    }
    ZV_delaymagic = 0;
    ZV_stack_sp = vals - 1;
    return o->op_next;
}

// The glob op that starts `my $x = shift;`.
OP *S_pp_shift_arg(void) {
    const OP *op = ZV_op;
    const OP *shift = op->op_next->op_next;
    const OP *padsv = shift->op_next;
    AV *av = S_plain_args(op);
    SV **sp = ZV_stack_sp;
    if (!av || SvREADONLY(av) || ZV_stack_max - sp < 1 || padsv->op_type != OP_PADSV ||
        !S_plain_target(ZV_curpad[padsv->op_targ]))
        return Zorv_pp_gv();
    SV *sv;
    if (!AvREAL(av)) {
        // The shift of an array without magic that owns none of its elements.
        if (AvFILLp(av) < 0) {
            sv = &ZV_sv_undef;
        } else {
            sv = AvARRAY(av)[0];
            AvARRAY(av)++;
            AvMAX(av)--;
            AvFILLp(av)--;
        }
    } else {
        sv = Zorv_sv_2mortal(Zorv_av_shift(av));
    }
    if (!sv)
        sv = &ZV_sv_undef;
    SV *var = ZV_curpad[padsv->op_targ];
    const bool fresh = S_fresh_target(var);
    S_intro(padsv->op_targ);
    if (sv != var && !sv_setsv_plain_number(var, sv) && !(fresh && S_copy_plain(var, sv)))
        Zorv_sv_setsv_flags(var, sv, SVopt_STANDARD_ASSIGN);
    *++sp = var;
    ZV_stack_sp = sp;
    return padsv->op_next->op_next;
}

// `$_[N]` read as a value: an element that is there and runs no code on reading.
OP *S_pp_arg_elem(void) {
    const OP *op = ZV_op;
    GV *gv = (GV *)cSVOPx(op)->op_sv;
    AV *av = GvGP(gv) ? GvAV(gv) : nullptr;
    SV **sp = ZV_stack_sp;
    if (av && (SvFLAGS(av) & (SVTYPEMASK | SVs_RMG)) == SVt_PVAV &&
        op->op_private <= AvFILLp(av) && ZV_stack_max - sp >= 1) {
        SV *elem = AvARRAY(av)[op->op_private];
        // A borrowed slot may hold a value freed since the call.
        if (elem && elem != &ZV_sv_undef && !(SvFLAGS(elem) & SVs_GMG) && !SvIS_FREED(elem)) {
            *++sp = elem;
            ZV_stack_sp = sp;
            return op->op_next;
        }
    }
    return Zorv_pp_aelemfast();
}

// Chooses one of the run functions above for the op o that may start such a
// statement, or that reads an element of @_; the ops themselves stay as they are.
void S_peep_bind_args(OP *o) {
    if (o->op_type == OP_AELEMFAST) {
        if (!(o->op_flags & (OPf_SPECIAL | OPf_MOD)) && cSVOPx(o)->op_sv == (SV *)ZV_defgv)
            o->op_ppaddr = S_pp_arg_elem;
        return;
    }
    if (o->op_type == OP_PUSHMARK) {
        const OP *gvop = S_next(o);
        if (!S_is_defgv_rv2av(gvop))
            return;
        const OP *rv2av = S_next(gvop);
        if ((rv2av->op_flags & (OPf_REF | OPf_WANT)) != OPf_WANT_LIST || o->op_sibling != rv2av)
            return;
        const OP *lmark = S_next(rv2av);
        if (!lmark || lmark->op_type != OP_PUSHMARK || !S_intro_padsv(S_next(lmark)))
            return;
        const OP *k = S_next(lmark);
        while (S_intro_padsv(S_next(k)))
            k = S_next(k);
        const OP *aassign = S_next(k);
        if (!aassign || aassign->op_type != OP_AASSIGN ||
            (aassign->op_flags & OPf_WANT) != OPf_WANT_VOID ||
            (aassign->op_private & OPpASSIGN_COMMON))
            return;
        const OP *right = cBINOPx(aassign)->op_first;
        const OP *left = cBINOPx(aassign)->op_last;
        if (!right || !(right->op_flags & OPf_KIDS) || cUNOPx(right)->op_first != o || !left ||
            !(left->op_flags & OPf_KIDS) || cUNOPx(left)->op_first != lmark ||
            cLISTOPx(left)->op_last != k)
            return;
        o->op_ppaddr = S_pp_bind_args;
        return;
    }
    if (o->op_type != OP_GV || !S_is_defgv_rv2av(o))
        return;
    const OP *rv2av = S_next(o);
    const OP *shift = S_next(rv2av);
    if (!shift || shift->op_type != OP_SHIFT || !(shift->op_flags & OPf_KIDS) ||
        cUNOPx(shift)->op_first != rv2av || !(rv2av->op_flags & OPf_REF))
        return;
    const OP *padsv = S_next(shift);
    if (!S_intro_padsv(padsv))
        return;
    const OP *sassign = S_next(padsv);
    if (!sassign || sassign->op_type != OP_SASSIGN ||
        (sassign->op_private & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV)) ||
        (sassign->op_flags & OPf_WANT) != OPf_WANT_VOID || cBINOPx(sassign)->op_first != shift ||
        cBINOPx(sassign)->op_last != padsv)
        return;
    o->op_ppaddr = S_pp_shift_arg;
}
