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

// The plain @_ that the running binding op (the pushmark that starts
// `my (...) = @_;`) binds from, with the pushmark of its lexicals in *lmark;
// nullptr when the binding must take the ops' own way.
inline AV *S_bind_source(const OP **lmark) {
    const OP *gvop = ZV_op->op_next;
    *lmark = gvop->op_next->op_next;
    AV *av = S_plain_args(gvop);
    return av && (*lmark)->op_type == OP_PUSHMARK ? av : nullptr;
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
[[gnu::always_inline]] inline bool S_copy_plain(SV *dsv, const SV *ssv) {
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

// A lexical that takes a fresh copy: a plain one (see S_plain_target) that is
// fresh (see S_fresh_target), in one test of its flags and count.
inline bool S_fresh_plain(const SV *sv, U32 f) {
    return (f & (SVs_PADSTALE | SVf_THINKFIRST | SVs_MAGICAL | (SVTYPEMASK & ~7u))) ==
               SVs_PADSTALE &&
           (f & SVTYPEMASK) != SVt_BIND && SvREFCNT(sv) == 1;
}

// The copy into a fresh lexical (see S_fresh_target) whose flags, stale mark
// taken off, are d: a plain integer, double or reference, undef or a short plain
// string, as Zorv_sv_setsv_flags makes it; false when it needs the general copy.
[[gnu::always_inline]] inline bool S_copy_fresh(SV *dsv, U32 d, const SV *ssv) {
    constexpr U32 S_IV_SLOT = 1u << SVt_NULL | 1u << SVt_IV | 1u << SVt_PVIV | 1u << SVt_PVNV |
                              1u << SVt_PVMG;
    constexpr U32 S_NV_SLOT = 1u << SVt_NV | 1u << SVt_PVNV | 1u << SVt_PVMG;
    const U32 s = SvFLAGS(ssv);
    const U32 dtype = d & SVTYPEMASK;
    switch (s & SVTYPEMASK) {
    case SVt_NULL:
        SvOK_off(dsv);
        return true;
    case SVt_IV:
        if (s & SVf_IOK) {
            if (!(S_IV_SLOT >> dtype & 1))
                return false;
            if (dtype == SVt_NULL) {
                SvANY(dsv) = zorv_iv_body_of(dsv);
                SvFLAGS(dsv) = d | SVt_IV;
            }
            SvIOK_only(dsv);
            SvIVX(dsv) = SvIVX(ssv);
            SvFLAGS(dsv) |= s & SVf_IVisUV;
            return true;
        }
        if ((s & (SVf_ROK | SVs_MAGICAL)) != SVf_ROK || dtype > SVt_IV)
            return false;
        // The copy is strong whatever the source.
        SvANY(dsv) = zorv_iv_body_of(dsv);
        SvFLAGS(dsv) = (d & ~(U32)(SVTYPEMASK | SVf_OK | SVf_IVisUV)) | SVt_IV | SVf_ROK;
        SvRV(dsv) = SvREFCNT_inc(SvRV(ssv));
        return true;
    case SVt_NV:
        if (!(s & SVf_NOK) || !(S_NV_SLOT >> dtype & 1))
            return false;
        SvNVX(dsv) = SvNVX(ssv);
        SvNOK_only(dsv);
        return true;
    default:
        return S_copy_plain(dsv, ssv);
    }
}

// S_copy_fresh out of line, for the rare paths.
[[gnu::noinline]] bool S_copy_fresh_call(SV *dsv, U32 d, const SV *ssv) {
    return S_copy_fresh(dsv, d, ssv);
}

// Binds the arguments from the i-th on straight into fresh lexicals, from the
// lexical of o on: the values need not be taken first, as no copy can change
// the others.
[[gnu::noinline]] OP *S_bind_fresh(const OP *o, SSize_t i, SV **args, SSize_t items) {
    SV **const pad = ZV_curpad;
    for (; o->op_type == OP_PADSV; o = o->op_next, i++) {
        S_intro(o->op_targ);
        SV *sv = pad[o->op_targ];
        SV *src = i < items && args[i] ? args[i] : &ZV_sv_undef;
        if (!S_copy_fresh_call(sv, SvFLAGS(sv), src))
            Zorv_sv_setsv_flags(sv, src, i < items ? SVopt_STANDARD_ASSIGN : 0);
    }
    ZV_tainted = 0;
    ZV_delaymagic = 0;
    return o->op_next;
}

// The rest of the binding once the copy into the lexical of o, introduced,
// needs the general one.
[[gnu::noinline]] OP *S_bind_fresh_general(const OP *o, SSize_t i, SV **args, SSize_t items) {
    SV *src = i < items && args[i] ? args[i] : &ZV_sv_undef;
    Zorv_sv_setsv_flags(ZV_curpad[o->op_targ], src, i < items ? SVopt_STANDARD_ASSIGN : 0);
    return S_bind_fresh(o->op_next, i + 1, args, items);
}

// The copies from the lexical of o, the i-th, on, all of them introduced, once
// the copy into o's needs the general one.
[[gnu::noinline]] OP *S_copy_introduced(const OP *o, SSize_t i, SV **args, SSize_t items) {
    SV **const pad = ZV_curpad;
    for (bool general = true; o->op_type == OP_PADSV; o = o->op_next, i++, general = false) {
        SV *sv = pad[o->op_targ];
        SV *src = i < items && args[i] ? args[i] : &ZV_sv_undef;
        if (general || !S_copy_fresh_call(sv, SvFLAGS(sv), src))
            Zorv_sv_setsv_flags(sv, src, i < items ? SVopt_STANDARD_ASSIGN : 0);
    }
    ZV_tainted = 0;
    ZV_delaymagic = 0;
    return o->op_next;
}

// The binding when a lexical is not fresh: all of it checked again, the values
// taken first unless every lexical is fresh.
[[gnu::noinline]] OP *S_bind_checked() {
    const OP *lmark;
    AV *av = S_bind_source(&lmark);
    if (!av)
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
        return S_bind_fresh(first, 0, args, items);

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

} // namespace

// The pushmark that starts `my ($a, $b, ...) = @_;` in void context. The common
// case, fresh lexicals and copies that need no general one, in two passes: the
// checks, then the introductions and copies, with one room check for all.
OP *S_pp_bind_args(void) {
    const OP *lmark;
    AV *av = S_bind_source(&lmark);
    if (!av)
        return Zorv_pp_pushmark();
    const OP *const first = lmark->op_next;
    SV **const pad = ZV_curpad;
    SV **const args = AvARRAY(av);
    const SSize_t items = AvFILLp(av) + 1;
    SSize_t n = 0;
    const OP *o = first;
    for (; o->op_type == OP_PADSV; o = o->op_next, n++) {
        const SV *sv = pad[o->op_targ];
        if (!S_fresh_plain(sv, SvFLAGS(sv)))
            return S_bind_checked();
        // Only the values bound are read.
        if (n < items && args[n] && SvGMAGICAL(args[n]))
            return Zorv_pp_pushmark();
    }
    const I32 ix = ZV_savestack_ix;
    if (ZORV_UNLIKELY(ix + 2 * n > ZV_savestack_max))
        return S_bind_fresh(first, 0, args, items);
    ANY *ss = ZV_savestack + ix;
    SSize_t i = 0;
    for (o = first; o->op_type == OP_PADSV; o = o->op_next, i++) {
        const PADOFFSET targ = o->op_targ;
        SV *sv = pad[targ];
        ss[2 * i].any_uv = (UV)targ;
        ss[2 * i + 1].any_i32 = SAVEt_CLEARSV;
        const U32 d = SvFLAGS(sv) & ~SVs_PADSTALE;
        SvFLAGS(sv) = d;
        SV *src = i < items && args[i] ? args[i] : &ZV_sv_undef;
        if (ZORV_UNLIKELY(!S_copy_fresh(sv, d, src))) {
            ZV_savestack_ix = ix + 2 * (I32)(i + 1);
            return S_bind_fresh_general(o, i, args, items);
        }
    }
    ZV_savestack_ix = ix + 2 * (I32)i;
    ZV_tainted = 0;
    ZV_delaymagic = 0;
    return o->op_next;
}

namespace {

// `my (...) = @_;` of N lexicals, as S_pp_bind_args with the passes unrolled:
// the checks, the N introductions in one room check, the copies.
template <int N> OP *S_pp_bind_fixed(void) {
    const OP *lmark;
    AV *av = S_bind_source(&lmark);
    if (!av)
        return Zorv_pp_pushmark();
    SV **const pad = ZV_curpad;
    SV **const args = AvARRAY(av);
    const SSize_t items = AvFILLp(av) + 1;
    PADOFFSET targ[N];
    SV *var[N];
    SV *src[N];
    const OP *o = lmark;
#pragma GCC unroll 4
    for (int j = 0; j < N; j++) {
        o = o->op_next;
        if (o->op_type != OP_PADSV)
            return Zorv_pp_pushmark();
        targ[j] = o->op_targ;
        var[j] = pad[targ[j]];
        if (!S_fresh_plain(var[j], SvFLAGS(var[j])))
            return S_bind_checked();
        src[j] = j < items && args[j] ? args[j] : &ZV_sv_undef;
        if (SvGMAGICAL(src[j]))
            return Zorv_pp_pushmark();
    }
    const I32 ix = ZV_savestack_ix;
    if (ZORV_UNLIKELY(ix + 2 * N > ZV_savestack_max))
        return S_bind_fresh(lmark->op_next, 0, args, items);
    ANY *const ss = ZV_savestack + ix;
#pragma GCC unroll 4
    for (int j = 0; j < N; j++) {
        ss[2 * j].any_uv = (UV)targ[j];
        ss[2 * j + 1].any_i32 = SAVEt_CLEARSV;
        SvFLAGS(var[j]) &= ~SVs_PADSTALE;
    }
    ZV_savestack_ix = ix + 2 * N;
#pragma GCC unroll 4
    for (int j = 0; j < N; j++) {
        if (ZORV_UNLIKELY(!S_copy_fresh(var[j], SvFLAGS(var[j]), src[j]))) {
            const OP *k = lmark->op_next;
            for (int m = 0; m < j; m++)
                k = k->op_next;
            return S_copy_introduced(k, j, args, items);
        }
    }
    ZV_tainted = 0;
    ZV_delaymagic = 0;
    return o->op_next->op_next;
}

// `my $x = shift;` with all its checks, for a lexical that is not fresh.
[[gnu::noinline]] OP *S_shift_arg_checked() {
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
    if (sv != var &&
        (fresh ? !S_copy_fresh_call(var, SvFLAGS(var), sv) : !sv_setsv_plain_number(var, sv)))
        Zorv_sv_setsv_flags(var, sv, SVopt_STANDARD_ASSIGN);
    *++sp = var;
    ZV_stack_sp = sp;
    return padsv->op_next->op_next;
}

// The general copy that ends S_pp_shift_arg.
[[gnu::noinline]] OP *S_shift_copy_general(SV *var, SV *sv, const OP *next) {
    Zorv_sv_setsv_flags(var, sv, SVopt_STANDARD_ASSIGN);
    return (OP *)next;
}

} // namespace

// The glob op that starts `my $x = shift;`: the shift of a plain @_ that owns
// none of its elements into a fresh lexical done here, anything else by
// S_shift_arg_checked.
OP *S_pp_shift_arg(void) {
    const OP *op = ZV_op;
    const OP *padsv = op->op_next->op_next->op_next;
    AV *av = S_plain_args(op);
    SV **sp = ZV_stack_sp;
    if (!av || (SvFLAGS(av) & (SVf_READONLY | SVpav_REAL)) || ZV_stack_max - sp < 1 ||
        padsv->op_type != OP_PADSV)
        return S_shift_arg_checked();
    const PADOFFSET targ = padsv->op_targ;
    SV *var = ZV_curpad[targ];
    const I32 ix = ZV_savestack_ix;
    if (!S_fresh_plain(var, SvFLAGS(var)) || ZORV_UNLIKELY(ix + 2 > ZV_savestack_max))
        return S_shift_arg_checked();
    SV *sv = &ZV_sv_undef;
    if (AvFILLp(av) >= 0) {
        SV **args = AvARRAY(av);
        if (args[0])
            sv = args[0];
        AvARRAY(av) = args + 1;
        AvMAX(av)--;
        AvFILLp(av)--;
    }
    ANY *ss = ZV_savestack + ix;
    ss[0].any_uv = (UV)targ;
    ss[1].any_i32 = SAVEt_CLEARSV;
    ZV_savestack_ix = ix + 2;
    const U32 d = SvFLAGS(var) & ~SVs_PADSTALE;
    SvFLAGS(var) = d;
    *++sp = var;
    ZV_stack_sp = sp;
    const OP *next = padsv->op_next->op_next;
    if (ZORV_UNLIKELY(sv != var && !S_copy_fresh(var, d, sv)))
        return S_shift_copy_general(var, sv, next);
    return (OP *)next;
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
        int n = 1;
        for (const OP *l = S_next(lmark); l != k; l = S_next(l))
            n++;
        o->op_ppaddr = n == 1   ? S_pp_bind_fixed<1>
                       : n == 2 ? S_pp_bind_fixed<2>
                       : n == 3 ? S_pp_bind_fixed<3>
                                : S_pp_bind_args;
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
