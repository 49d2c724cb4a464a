// Optree: the accessors of the op classes.
#include <string.h>

#include "optree_internal.h"
#include "zorv/cop.h"
#include "zorv/regexp.h"

using namespace optree;

namespace {

// Record classes by class code, for need_opclass.
constexpr unsigned C_OP = 1u << 1, C_UNOP = 1u << 2, C_BINOP = 1u << 3, C_LOGOP = 1u << 4,
                   C_LISTOP = 1u << 5, C_PMOP = 1u << 6, C_SVOP = 1u << 7, C_PADOP = 1u << 8,
                   C_PVOP = 1u << 9, C_LOOP = 1u << 10, C_COP = 1u << 11;
// A record of any known class; the methods of Optree::OP take this mask because they read only
// fields of the common op head, or look the class up themselves.
constexpr unsigned C_ANY = C_OP | C_UNOP | C_BINOP | C_LOGOP | C_LISTOP | C_PMOP | C_SVOP | C_PADOP |
                            C_PVOP | C_LOOP | C_COP;
// Classes whose record has op_first. The code reads it through cUNOPx whatever the class, so only
// records that keep op_first in the place UNOP has it may be listed here.
constexpr unsigned C_FIRST = C_UNOP | C_BINOP | C_LOGOP | C_LISTOP | C_PMOP | C_LOOP;
// Narrower than C_FIRST: UNOP and LOGOP records have a first kid but no op_last, so reading it
// there would go wrong.
constexpr unsigned C_LAST = C_BINOP | C_LISTOP | C_PMOP | C_LOOP;

// The decoded argument of one accessor call, kept together so that the macro below can unpack it
// into locals.
struct OpArg {
    Args a;
    OP *o;
    // The root that decode_op found for o. It is handed on to op_object for each op reached from
    // o, so the new object is tied to the same tree.
    OP *root;
};

// Shared entry of the op accessors: takes the single argument, turns it into an op pointer with
// its root, and checks the record class before the caller reads a class-specific field.
OpArg S_op_arg(CV *cv, unsigned classes) {
    OpArg r;
    r.a = args1(cv, "o");
    r.o = decode_op(r.a.arg(0), &r.root);
    // This has to stay ahead of the cUNOPx, cLOOPx and similar casts in the accessor bodies, which
    // do no checking of their own.
    need_opclass(cv, r.o, classes);
    return r;
}

// Opens the function XS_cls_name and leaves its brace open; END_ACCESSOR closes it. The lines
// between are the body and may use a, o and root. Because the name is only pasted into a longer
// one, a keyword such as private works as a method name.
#define OP_ACCESSOR(cls, name, classes)                                                            \
    void XS_##cls##_##name(CV *cv) {                                                               \
        const OpArg r = S_op_arg(cv, classes);                                                     \
        const Args &a = r.a;                                                                       \
        OP *const o = r.o;                                                                         \
        OP *const root = r.root;                                                                   \
        (void)root;
#define END_ACCESSOR }

// ---- Optree::OP ----

OP_ACCESSOR(OP, size, C_ANY)
ret_uv(a, opsizes[cc_opclass(o)]);
END_ACCESSOR

OP_ACCESSOR(OP, next, C_ANY)
ret_sv(a, op_object(o->op_next, root));
END_ACCESSOR

OP_ACCESSOR(OP, sibling, C_ANY)
ret_sv(a, op_object(o->op_sibling, root));
END_ACCESSOR

OP_ACCESSOR(OP, name, C_ANY)
ret_pv(a, OP_NAME(o));
END_ACCESSOR

OP_ACCESSOR(OP, ppaddr, C_ANY)
SV *out = Zorv_sv_2mortal(Zorv_newSVpvn("ZV_ppaddr[OP_", 13));
// For an op named "const" the finished string is "ZV_ppaddr[OP_CONST]". The prefix is 13 bytes
// long, and the same 13 is where the upper-casing below starts.
Zorv_sv_catpv(out, OP_NAME(o));
// The buffer address is fetched only now, since appending the name may have moved it. Bytes
// outside a to z, such as underscores and digits, stay as they are.
for (char *p = SvPVX(out) + 13; *p; p++)
    if (*p >= 'a' && *p <= 'z')
        *p = (char)(*p - 'a' + 'A');
catpvn(out, "]", 1);
ret_sv(a, out);
END_ACCESSOR

OP_ACCESSOR(OP, desc, C_ANY)
ret_pv(a, OP_DESC(o));
END_ACCESSOR

OP_ACCESSOR(OP, targ, C_ANY)
ret_uv(a, (UV)o->op_targ);
END_ACCESSOR

OP_ACCESSOR(OP, type, C_ANY)
ret_uv(a, o->op_type);
END_ACCESSOR

OP_ACCESSOR(OP, opt, C_ANY)
ret_uv(a, o->op_opt);
END_ACCESSOR

OP_ACCESSOR(OP, flags, C_ANY)
ret_uv(a, o->op_flags);
END_ACCESSOR

OP_ACCESSOR(OP, private, C_ANY)
ret_uv(a, o->op_private);
END_ACCESSOR

OP_ACCESSOR(OP, spare, C_ANY)
ret_uv(a, o->op_spare);
END_ACCESSOR

// The first kid of o when its record has one.
const OP *S_first(const OP *o) {
    // Null in gives null out, and so does an op of a class without kids; S_oplist relies on this
    // to chain calls without testing each step.
    return o && ((1u << cc_opclass(o)) & C_FIRST) ? cUNOPx(o)->op_first : nullptr;
}

// Pushes one value on the argument stack. The stack may move when it grows, so the pointer that
// extend_arg_stack returns is the one to use, and the global is updated before anything else can
// push.
void S_push(SV *sv) {
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
}

// Pushes the ops reachable from o in execution order, using op_opt as the mark for "not yet
// visited". The mark is cleared and not set again here, so a later walk over the same ops stops at
// once and the opt method then reads 0 for them.
void S_oplist(OP *o, OP *root) {
    // Stopping at a cleared op ends the walk where paths join. If A is a logop with op_next C and
    // op_other B, and B leads to C, the recursion from A pushes B and C; back in the outer loop C
    // is already cleared, so the list is A, B, C.
    for (; o && o->op_opt; o = o->op_next) {
        // Must come before the recursion below: loop ops lead back to themselves, and an op still
        // marked would be walked without end.
        o->op_opt = 0;
        S_push(op_object(o, root));
        if (o->op_type == OP_SUBST) {
            // With PMf_ONCE the slot holds a package instead of an op, so it must not be walked. A
            // null start is fine, as the loop then ends at once.
            if (!(cPMOPx(o)->op_pmflags & PMf_ONCE))
                S_oplist(cPMOPx(o)->op_pmreplstart, root);
        } else if (o->op_type == OP_SORT) {
            // Both flags together are required before the sort's own ops are looked for under its
            // kids.
            if ((o->op_flags & (OPf_STACKED | OPf_SPECIAL)) == (OPf_STACKED | OPf_SPECIAL)) {
                // The way to that code is the second kid, then two op_first steps down, then
                // op_next of what is found there. If a step is missing, S_first passes null along
                // and nothing is walked.
                const OP *kid = S_first(o);
                kid = kid ? kid->op_sibling : nullptr;
                kid = S_first(S_first(kid));
                if (kid)
                    S_oplist(kid->op_next, root);
            }
        } else {
            // The class comes from two sources, the table by op type and the actual record, and
            // both must agree before a class-specific pointer is read. The 4 and 10 are the shift
            // counts of C_LOGOP and C_LOOP.
            const U32 cls = ZV_opargs[o->op_type] & OA_CLASS_MASK;
            if (cls == OA_LOGOP && cc_opclass(o) == 4)
                S_oplist(cLOGOPx(o)->op_other, root);
            else if (cls == OA_LOOP && cc_opclass(o) == 10) {
                // The three exits are walked ahead of op_next, so their ops come directly after
                // the loop op in the list.
                S_oplist(cLOOPx(o)->op_lastop, root);
                S_oplist(cLOOPx(o)->op_nextop, root);
                S_oplist(cLOOPx(o)->op_redoop, root);
            }
        }
    }
}

// Returns a list, so no ret_ helper is used. The stack pointer is set just below the first
// argument and the pushes overwrite the arguments: with ax 5 it becomes base + 4 and the first op
// lands in slot 5. This is fine because o and root were decoded beforehand.
OP_ACCESSOR(OP, oplist, C_ANY)
ZV_stack_sp = ZV_stack_base + a.ax - 1;
S_oplist(o, root);
END_ACCESSOR

// ---- one field each ----

OP_ACCESSOR(UNOP, first, C_FIRST)
ret_sv(a, op_object(cUNOPx(o)->op_first, root));
END_ACCESSOR

OP_ACCESSOR(BINOP, last, C_LAST)
ret_sv(a, op_object(cBINOPx(o)->op_last, root));
END_ACCESSOR

OP_ACCESSOR(LOGOP, other, C_LOGOP)
ret_sv(a, op_object(cLOGOPx(o)->op_other, root));
END_ACCESSOR

OP_ACCESSOR(LISTOP, children, C_FIRST)
UV n = 0;
// Counts by following the sibling links, so an op whose op_first is null gives 0.
for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
    n++;
ret_uv(a, n);
END_ACCESSOR

OP_ACCESSOR(LOOP, redoop, C_LOOP)
ret_sv(a, op_object(cLOOPx(o)->op_redoop, root));
END_ACCESSOR

OP_ACCESSOR(LOOP, nextop, C_LOOP)
ret_sv(a, op_object(cLOOPx(o)->op_nextop, root));
END_ACCESSOR

OP_ACCESSOR(LOOP, lastop, C_LOOP)
ret_sv(a, op_object(cLOOPx(o)->op_lastop, root));
END_ACCESSOR

// ---- Optree::PMOP ----

OP_ACCESSOR(PMOP, pmreplroot, C_PMOP)
OP *repl = cPMOPx(o)->op_pmreplroot;
// On OP_PUSHRE this slot holds a value rather than an op, hence the cast and sv_object. An empty
// slot there still yields an object, of class Optree::SV with a null address.
if (o->op_type == OP_PUSHRE)
    ret_sv(a, repl ? sv_object((SV *)repl) : bare_object("Optree::SV", nullptr));
else
    ret_sv(a, op_object(repl, root));
END_ACCESSOR

// A match-once op keeps its package in the slot: that is no op to follow.
OP_ACCESSOR(PMOP, pmreplstart, C_PMOP)
const PMOP *pm = cPMOPx(o);
ret_sv(a, op_object((pm->op_pmflags & PMf_ONCE) ? nullptr : pm->op_pmreplstart, root));
END_ACCESSOR

OP_ACCESSOR(PMOP, pmstash, C_PMOP)
const PMOP *pm = cPMOPx(o);
// The counterpart of pmreplstart: the shared slot is a package only under PMf_ONCE, and otherwise
// a null value is passed on.
ret_sv(a, sv_object((pm->op_pmflags & PMf_ONCE) ? (SV *)pm->op_pmstash : nullptr));
END_ACCESSOR

OP_ACCESSOR(PMOP, pmflags, C_PMOP)
ret_uv(a, cPMOPx(o)->op_pmflags);
END_ACCESSOR

OP_ACCESSOR(PMOP, precomp, C_PMOP)
REGEXP *rx = cPMOPx(o)->op_pmregexp;
SV *out = Zorv_sv_newmortal();
// Without a compiled pattern the fresh mortal is returned untouched, so the caller sees undef and
// can tell it from an empty pattern.
if (rx)
    Zorv_sv_setpvn(out, RX_PRECOMP(rx), RX_PRELEN(rx));
ret_sv(a, out);
END_ACCESSOR

OP_ACCESSOR(PMOP, reflags, C_PMOP)
REGEXP *rx = cPMOPx(o)->op_pmregexp;
SV *out = Zorv_sv_newmortal();
if (rx)
    Zorv_sv_setuv(out, RX_EXTFLAGS(rx));
ret_sv(a, out);
END_ACCESSOR

// ---- value, pad and string ops ----

OP_ACCESSOR(SVOP, sv, C_SVOP)
ret_sv(a, sv_object(cSVOPx(o)->op_sv));
END_ACCESSOR

OP_ACCESSOR(SVOP, gv, C_SVOP)
ret_sv(a, sv_object(cSVOPx(o)->op_sv));
END_ACCESSOR

OP_ACCESSOR(PADOP, padix, C_PADOP)
ret_uv(a, (UV)((PADOP *)o)->op_padix);
END_ACCESSOR

// The slot of the current pad; none past its end.
SV *S_pad_slot(const OP *o) {
    const PADOFFSET ix = ((const PADOP *)o)->op_padix;
    // Index 0 means no slot. The upper bound comes from ZV_comppad while the value is read through
    // ZV_curpad, so the answer depends on which pad is current at the time of the call, not on the
    // sub that owns the op.
    if (!ix || !ZV_curpad || !ZV_comppad || (SSize_t)ix > AvFILLp(ZV_comppad))
        return nullptr;
    return ZV_curpad[ix];
}

OP_ACCESSOR(PADOP, sv, C_PADOP)
ret_sv(a, sv_object(S_pad_slot(o)));
END_ACCESSOR

OP_ACCESSOR(PADOP, gv, C_PADOP)
SV *sv = S_pad_slot(o);
// The slot may hold something other than a glob, or a value already freed; both are reported as
// null. The freed test comes before the type is looked at.
ret_sv(a, sv_object(sv && !SvIS_FREED(sv) && SvTYPE(sv) == SVt_PVGV ? sv : nullptr));
END_ACCESSOR

OP_ACCESSOR(PVOP, pv, C_PVOP)
const char *pv = cPVOPx(o)->op_pv;
STRLEN len = 0;
// A translation op keeps a table of 16-bit entries here, which may contain zero bytes, so strlen
// cannot measure it. With complement and no delete, entry 256 tells how many entries follow the
// first 257: a 10 there gives 267 entries, or 534 bytes. In the other cases it is 256 entries, 512
// bytes.
if (o->op_type == OP_TRANS) {
    const short *tbl = (const short *)pv;
    if ((o->op_private & (OPpTRANS_COMPLEMENT | OPpTRANS_DELETE)) == OPpTRANS_COMPLEMENT)
        len = (STRLEN)(short)(257 + tbl[256]) * 2;
    else
        len = 512;
} else if (pv) {
    len = strlen(pv);
}
// A null pointer becomes undef, whereas an empty string stays an empty string.
ret_sv(a, pv ? new_mortal_pvn(pv, len) : Zorv_sv_newmortal());
END_ACCESSOR

// ---- Optree::COP ----

#define COP_ACCESSOR(name)                                                                         \
    OP_ACCESSOR(COP, name, C_COP)                                                                  \
    const COP *cop = (const COP *)o;

COP_ACCESSOR(label)
STRLEN len = 0;
U32 flags = 0;
const char *label = Zorv_fetch_cop_label(cop->cop_hints_hash, &len, &flags);
if (label)
    ret_pvn(a, label, len);
else
    ret_pv(a, nullptr);
END_ACCESSOR

// A statement names its package without counting it.
HV *S_stash(HV *stash) {
    return stash && !SvIS_FREED(stash) && SvTYPE(stash) == SVt_PVHV ? stash : nullptr;
}

COP_ACCESSOR(stashpv)
HV *stash = S_stash(cop->cop_stash);
// The name is read only when SvOOK is set, as a hash without that flag has no place where a name
// could be stored.
ret_pv(a, stash && SvOOK(stash) ? HvNAME_get(stash) : nullptr);
END_ACCESSOR

COP_ACCESSOR(stash)
ret_sv(a, sv_object((SV *)cop->cop_stash));
END_ACCESSOR

COP_ACCESSOR(file)
GV *gv = cop->cop_filegv;
// The file name is the scalar of the statement's file glob, so each link is tested on the way:
// glob, glob record, scalar, and then whether it holds a string.
SV *name = gv && isGV_with_GP(gv) && GvGP(gv) ? GvSV_(gv) : nullptr;
ret_pv(a, name && SvPOK(name) ? SvPVX(name) : nullptr);
END_ACCESSOR

COP_ACCESSOR(filegv)
ret_sv(a, sv_object((SV *)cop->cop_filegv));
END_ACCESSOR

COP_ACCESSOR(cop_seq)
ret_uv(a, cop->cop_seq);
END_ACCESSOR

COP_ACCESSOR(arybase)
IV base = 0;
// The hint bit decides whether the chain is searched at all; without it the base is 0.
if (cop->cop_hints & HINT_ARYBASE) {
    SV *v = Zorv_refcounted_he_fetch(cop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
    // A placeholder marks a deleted key and counts as absent. The value found is cut to 32 bits
    // and sign-extended, so 4294967295 would come out as -1.
    if (v && v != &ZV_sv_placeholder)
        base = (I32)(U32)(UV)(SvIOK(v) ? SvIVX(v) : Zorv_sv_2iv_flags(v, SVopt_GET_MAGIC));
}
ret_iv(a, base);
END_ACCESSOR

COP_ACCESSOR(line)
ret_uv(a, cop->cop_line);
END_ACCESSOR

COP_ACCESSOR(warnings)
ret_sv(a, warnings_object(cop->cop_warnings));
END_ACCESSOR

COP_ACCESSOR(io)
ret_sv(a, cop_io_object(cop));
END_ACCESSOR

COP_ACCESSOR(hints_hash)
ret_sv(a, rhe_object(cop->cop_hints_hash, root));
END_ACCESSOR

COP_ACCESSOR(hints)
ret_uv(a, cop->cop_hints);
END_ACCESSOR

} // namespace

// Makes the accessors callable. An accessor added above stays unreachable until it gets a REG line
// here.
void optree::register_op_accessors(const char *file) {
// Builds both names from the same two words: REG(OP, size) binds Optree::OP::size to XS_OP_size,
// so a misspelt entry fails to compile.
#define REG(cls, name) Zorv_newXS("Optree::" #cls "::" #name, XS_##cls##_##name, file)
    REG(OP, size);
    REG(OP, next);
    REG(OP, sibling);
    REG(OP, name);
    REG(OP, ppaddr);
    REG(OP, desc);
    REG(OP, targ);
    REG(OP, type);
    REG(OP, opt);
    REG(OP, flags);
    REG(OP, private);
    REG(OP, spare);
    REG(OP, oplist);
    REG(UNOP, first);
    REG(BINOP, last);
    REG(LOGOP, other);
    REG(LISTOP, children);
    REG(PMOP, pmreplroot);
    REG(PMOP, pmreplstart);
    REG(PMOP, pmstash);
    REG(PMOP, pmflags);
    REG(PMOP, precomp);
    REG(PMOP, reflags);
    REG(SVOP, sv);
    REG(SVOP, gv);
    REG(PADOP, padix);
    REG(PADOP, sv);
    REG(PADOP, gv);
    REG(PVOP, pv);
    REG(LOOP, redoop);
    REG(LOOP, nextop);
    REG(LOOP, lastop);
    REG(COP, label);
    REG(COP, stashpv);
    REG(COP, stash);
    REG(COP, file);
    REG(COP, filegv);
    REG(COP, cop_seq);
    REG(COP, arybase);
    REG(COP, line);
    REG(COP, warnings);
    REG(COP, io);
    REG(COP, hints_hash);
    REG(COP, hints);
#undef REG
}
