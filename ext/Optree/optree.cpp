// Optree: the interpreter's op trees and values as objects, the package
// functions that hand out the roots, and the module's boot.
#include <stdio.h>
#include <string.h>

#include "optree_internal.h"
#include "zorv/cop.h"
#include "zorv/utf8.h"

namespace optree {

// The position in this table is the class code that cc_opclass returns, and the same code is the
// bit number in the masks of need_opclass. opsizes below follows the same order, so a change to
// one must be made in all of them. Code 7, for example, is Optree::SVOP here, sizeof(SVOP) there
// and bit 1u << 7 in a mask.
const char *const opclassnames[12] = {
    "Optree::NULL",  "Optree::OP",   "Optree::UNOP",  "Optree::BINOP",
    "Optree::LOGOP", "Optree::LISTOP", "Optree::PMOP", "Optree::SVOP",
    "Optree::PADOP", "Optree::PVOP", "Optree::LOOP",  "Optree::COP",
};

// Indexed directly by SvTYPE, so the order has to match the interpreter's type numbering.
const char *const svclassnames[16] = {
    "Optree::NULL", "Optree::BIND", "Optree::IV",   "Optree::NV",
    "Optree::PV",   "Optree::PVIV", "Optree::PVNV", "Optree::PVMG",
    "Optree::REGEXP", "Optree::GV", "Optree::PVLV", "Optree::AV",
    "Optree::HV",   "Optree::CV",   "Optree::FM",   "Optree::IO",
};

const size_t opsizes[12] = {
    0,           sizeof(OP),     sizeof(UNOP),  sizeof(BINOP), sizeof(LOGOP), sizeof(LISTOP),
    sizeof(PMOP), sizeof(SVOP),  sizeof(PADOP), sizeof(PVOP),  sizeof(LOOP),  sizeof(COP),
};

namespace {

// The special values: an Optree::SPECIAL object holds an index into this list.
SV *const special_list[7] = {
    nullptr, &ZV_sv_undef, &ZV_sv_yes, &ZV_sv_no, (SV *)WARNINGS_ALL, (SV *)WARNINGS_NONE,
    (SV *)WARNINGS_STD,
};

// One flag for the whole module: S_walk reads it at each op, so switching it on inside a called
// method affects the rest of a running walk.
int debug_walk = 0;

// ---- holds ----

// An op object's share of its tree, and the op it designates.
struct OpHold {
    // For a K_RHE hold this is the address of a hints chain rather than of an op; root is still
    // the op tree that keeps it alive.
    void *addr;
    OP *root;
};

// Drops a share of a tree; the last one frees it as a sub's undef would, with
// no pad current (its targets belong to a pad that may be gone).
void S_release_root(OP *root) {
    // A counted root keeps its number of shares in op_targ. With a count of 2 this drops to 1 and
    // the tree stays; with a count of 1 the code below frees it.
    if (root->op_targ > 1) {
        root->op_targ--;
        return;
    }
    // The pad pointer is saved inside a scope of its own, so that popping the scope gives the
    // caller its pad back once the tree is gone.
    Zorv_push_scope();
    Zorv_save_pushptr(ZV_comppad, SAVEt_COMPPAD);
    ZV_comppad = nullptr;
    ZV_curpad = nullptr;
    Zorv_op_free(root);
    Zorv_pop_scope();
}

// Runs as the free entry of S_hold_vtbl and undoes what S_held_object did for op and hints chain
// holds: it frees the OpHold and gives back the share of the root.
int S_hold_free(SV *, MAGIC *mg) {
    if (mg->mg_private == K_OP || mg->mg_private == K_RHE) {
        OpHold *h = (OpHold *)mg->mg_ptr;
        if (h) {
            // The root is copied out and the hold detached before the tree is released, so nothing
            // set off by freeing the tree can reach a freed OpHold.
            OP *root = h->root;
            Zorv_safesysfree(h);
            mg->mg_ptr = nullptr;
            if (root)
                S_release_root(root);
        }
    }
    // For a K_MG hold this pointer is the address of a record that belongs to another value, so it
    // is only forgotten, not freed.
    mg->mg_ptr = nullptr;
    return 0;
}

// The address of this table doubles as the mark of a hold: S_find_hold recognises the module's own
// magic by comparing against it.
const MGVTBL S_hold_vtbl = {nullptr, nullptr, nullptr, nullptr, S_hold_free,
                            nullptr, nullptr, nullptr};

// Types below SVt_PVMG have no magic chain in their body, so the type test must come before
// SvMAGIC is read.
MAGIC *S_find_hold(SV *body) {
    if (SvTYPE(body) < SVt_PVMG)
        return nullptr;
    for (MAGIC *mg = SvMAGIC(body); mg; mg = mg->mg_moremagic)
        if (mg->mg_virtual == &S_hold_vtbl)
            return mg;
    return nullptr;
}

// Gives the address as the hold recorded it, independent of the integer stored in the object. Each
// kind keeps it elsewhere: values in mg_obj, magic records in mg_ptr, ops and hints chains in the
// OpHold.
void *S_hold_addr(const MAGIC *mg) {
    switch (mg->mg_private) {
    case K_SV:
        return mg->mg_obj;
    case K_MG:
        return mg->mg_ptr;
    default:
        return mg->mg_ptr ? ((OpHold *)mg->mg_ptr)->addr : nullptr;
    }
}

// A new mortal reference to a new scalar blessed into cls holding addr.
SV *S_bare_object(const char *cls, const void *addr) {
    // The address is stored as the integer value of the blessed scalar. That integer can be
    // changed like that of another scalar, which is why decode compares it with the hold's copy.
    SV *target = Zorv_sv_newmortal();
    Zorv_sv_setiv(Zorv_newSVrv(target, cls), (IV)addr);
    return target;
}

// Builds on a bare object by attaching hold magic to its body. obj is the value to keep alive, for
// K_SV and K_MG; root is used for K_OP and K_RHE only and must not be null then.
SV *S_held_object(const char *cls, const void *addr, Kind kind, SV *obj, OP *root) {
    SV *target = S_bare_object(cls, addr);
    SV *body = SvRV(target);
    // The magic starts with a null mg_ptr and length 0; the branches below fill the pointer in
    // according to the kind.
    MAGIC *mg = Zorv_sv_magicext(body, obj, ZORV_MAGIC_ext, &S_hold_vtbl, nullptr, 0);
    mg->mg_private = (U16)kind;
    if (kind == K_MG) {
        mg->mg_ptr = (char *)addr;
    } else if (kind == K_OP || kind == K_RHE) {
        OpHold *h = (OpHold *)Zorv_safesysmalloc(sizeof(OpHold));
        h->addr = (void *)addr;
        h->root = root;
        // Each object adds one share, which S_release_root takes back. A tree with a count of 1
        // and two objects on it stands at 3.
        root->op_targ++;
        mg->mg_ptr = (char *)h;
    }
    return target;
}

const char *S_kind_name(Kind kind) {
    switch (kind) {
    case K_SV:
        return "value";
    case K_OP:
        return "op";
    case K_MG:
        return "magic record";
    case K_RHE:
        return "hints chain";
    default:
        return "hash entry";
    }
}

// "Package::name" of a native sub, for messages.
void S_sub_name(const CV *cv, const char **pkg, const char **name) {
    *pkg = "Optree";
    *name = "?";
    // The glob may be absent or already freed while the sub still runs; the message then falls
    // back to "Optree::?".
    GV *gv = CvGV(cv);
    if (gv && !SvIS_FREED(gv) && GvNAME_HEK(gv)) {
        *name = GvNAME(gv);
        HV *stash = GvSTASH(gv);
        if (stash && HvNAME_get(stash))
            *pkg = HvNAME_get(stash);
    }
}

} // namespace

// ---- classes ----

int cc_opclass(const OP *o) {
    // Decides which record layout an op has, because accessors read fields through the matching
    // struct. Code 0 is kept for a null pointer.
    if (!o)
        return 0;
    const U32 flags = o->op_flags;
    // An OP_NULL is classed by whether it has kids: with OPf_KIDS set there is a first kid to
    // read, so it counts as a UNOP, otherwise as a plain OP.
    if (o->op_type == OP_NULL)
        return (flags & OPf_KIDS) ? 2 : 1;
    if (o->op_type == OP_SASSIGN)
        return (o->op_private & OPpASSIGN_BACKWARDS) ? 2 : 3;
    if (o->op_type == OP_AELEMFAST)
        return (flags & OPf_SPECIAL) ? 1 : 7;
    // Class numbers 0 to 10 in ZV_opargs map to the code one higher, since code 0 means no op:
    // class 4 becomes 5, Optree::LISTOP. The exception is 8, and 8 and 11 to 13 need the op's own
    // flags to settle the layout.
    switch ((ZV_opargs[o->op_type] & OA_CLASS_MASK) >> OCSHIFT) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 5;
    case 5:
        return 6;
    case 6:
        return 7;
    case 7:
        return 8;
    case 8:
        // With either UTF bit set the operand is reached through an SVOP, otherwise through a
        // PVOP.
        return (o->op_private & (OPpTRANS_TO_UTF | OPpTRANS_FROM_UTF)) ? 7 : 9;
    case 9:
        return 10;
    case 10:
        return 11;
    case 11:
        return (flags & OPf_KIDS) ? 2 : 1;
    case 12:
        // The order of the tests matters: an op with kids is a UNOP even if OPf_REF is set as
        // well.
        return (flags & OPf_KIDS) ? 2 : (flags & OPf_REF) ? 7 : 1;
    case 13:
        return (flags & OPf_STACKED) ? 2 : (flags & OPf_SPECIAL) ? 1 : 9;
    default:
        // An unknown class is reported and treated as a plain OP, whose fields are common to all
        // ops.
        Zorv_warn("can't determine class of operator %s, assuming BASEOP\n",
                  ZV_op_name[o->op_type]);
        return 1;
    }
}

// ---- objects ----

SV *bare_object(const char *cls, const void *addr) { return S_bare_object(cls, addr); }

// The object carries the index itself in place of an address, and it has no hold, so decode
// refuses it.
SV *special_object(IV index) { return S_bare_object("Optree::SPECIAL", (void *)index); }

SV *sv_object(SV *value) {
    // Compared by address before anything is read through value, since entry 0 is null and the
    // warnings entries are constants cast to a value pointer. A null value thus gives index 0 and
    // &ZV_sv_yes gives index 2.
    for (IV i = 0; i < 7; i++)
        if (value == special_list[i])
            return special_object(i);
    // Stashes, a sub's glob and an outer sub are held uncounted by what names
    // them: one that is gone is no value any more.
    if (SvIS_FREED(value) || SvTYPE(value) >= SVt_LAST)
        return special_object(0);
    return S_held_object(svclassnames[SvTYPE(value)], value, K_SV, value, nullptr);
}

SV *op_object(const OP *o, OP *root) {
    if (!o)
        return S_bare_object(opclassnames[0], nullptr);
    // op_targ is a share count only on a root marked OPpREFCOUNTED. Without that mark no share can
    // be taken, so the object is bare: it shows class and address, but decode will not accept it.
    if (!root || !(root->op_private & OPpREFCOUNTED))
        return S_bare_object(opclassnames[cc_opclass(o)], o);
    return S_held_object(opclassnames[cc_opclass(o)], o, K_OP, nullptr, root);
}

// The owner is held, not the record, so the record can still be removed from the owner's chain;
// decode checks for that.
SV *mg_object(const MAGIC *mg, SV *owner) {
    return S_held_object("Optree::MAGIC", mg, K_MG, owner, nullptr);
}

// The chain has no count taken on it; it lives as long as the tree under root does. root must be
// non-null and counted.
SV *rhe_object(const refcounted_he *h, OP *root) {
    return S_held_object("Optree::RHE", h, K_RHE, nullptr, root);
}

// For an ordinary value the new object has taken a count of its own, so dropping the caller's
// leaves the object as the owner: 1 becomes 2, then 1 again.
SV *temp_object(SV *temp) {
    SV *obj = sv_object(temp);
    SvREFCNT_dec(temp);
    return obj;
}

// The shared warnings settings, and a null pointer, are matched by address and become SPECIAL
// objects. Other settings are copied into a new string, so that object does not depend on w.
SV *warnings_object(const warnings_bitfield *w) {
    for (IV i = 6; i >= 0; i--)
        if ((SV *)w == special_list[i])
            return special_object(i);
    return temp_object(Zorv_newSVpvn(w->wb_bits, w->wb_len));
}

SV *cop_io_object(const COP *cop) {
    SV *io = Zorv_newSV(0);
    Zorv_emulate_cop_io(cop, io);
    // A bind is looked through only to test whether there is a defined value; the copy below is
    // made from io itself.
    SV *const tested = SvTYPE(io) == SVt_BIND && io->sv_u.svu_bind ? io->sv_u.svu_bind : io;
    SV *obj = SvOK(tested) ? temp_object(Zorv_newSVsv(io)) : special_object(0);
    SvREFCNT_dec(io);
    return obj;
}

// The gate for accessors. It wants a reference whose body carries a hold of the right kind and
// whose integer still equals the held address. An op object passed where K_SV is expected fails on
// the kind; an object whose integer was overwritten fails on the address.
Decoded decode(SV *arg, const char *name, Kind kind) {
    if (!SvROK(arg))
        Zorv_croak("%s is not a reference", name);
    SV *body = SvRV(arg);
    const IV addr = SvIOK(body) ? SvIVX(body) : Zorv_sv_2iv_flags(body, SVopt_GET_MAGIC);
    const MAGIC *mg = S_find_hold(body);
    if (!mg || mg->mg_private != kind || S_hold_addr(mg) != (void *)addr)
        Zorv_croak("%s is not an Optree object for a live %s", name, S_kind_name(kind));
    Decoded d = {(void *)addr, nullptr, nullptr};
    if (kind == K_OP || kind == K_RHE)
        d.root = ((const OpHold *)mg->mg_ptr)->root;
    if (kind == K_MG) {
        // The value lives, but its record may have been taken off since.
        d.owner = mg->mg_obj;
        const MAGIC *m = SvTYPE(d.owner) >= SVt_PVMG ? SvMAGIC(d.owner) : nullptr;
        // The recorded address is only compared with the links of the owner's present chain and is
        // not followed until it has been found there.
        while (m && m != (const MAGIC *)addr)
            m = m->mg_moremagic;
        if (!m)
            Zorv_croak("%s is not an Optree object for a live %s", name, S_kind_name(kind));
    }
    return d;
}

// A mask of (1u << 2) | (1u << 7) lets UNOP and SVOP through. A null op has code 0 and passes only
// if bit 0 is set.
void need_opclass(CV *cv, const OP *o, unsigned mask) {
    const int c = cc_opclass(o);
    if (!(mask & (1u << c))) {
        const char *pkg, *name;
        S_sub_name(cv, &pkg, &name);
        Zorv_croak("%s::%s does not apply to an op of class %s", pkg, name, opclassnames[c]);
    }
}

namespace {

[[noreturn]] void S_wrong_type(CV *cv, SV *sv) {
    const char *pkg, *name;
    S_sub_name(cv, &pkg, &name);
    // need_type can arrive here with a type beyond the table, so the index is cut to 0 to 15: a
    // type of 17 would be named by entry 1.
    Zorv_croak("%s::%s does not apply to a value of class %s", pkg, name,
               svclassnames[SvTYPE(sv) & 15]);
}

} // namespace

void need_type(CV *cv, SV *sv, unsigned mask) {
    // The range test comes first because shifting by a type number as wide as the mask or wider is
    // undefined.
    if (SvTYPE(sv) >= SVt_LAST || !(mask & (1u << SvTYPE(sv))))
        S_wrong_type(cv, sv);
}

// Checks the byte range of a field against what the value's type really allocates, so a field
// common to several types needs no list of them.
void need_field(CV *cv, SV *sv, size_t off, size_t size) {
    const svtype t = SvTYPE(sv);
    bool has = false;
    // A plain integer has its value in the head rather than in a body of its own, so only the
    // integer slot's offset is accepted.
    if (t == SVt_IV)
        has = off == ZORV_BODY_OFF_IVX && size <= sizeof(IV);
    else if (t > SVt_IV && t < SVt_LAST && SvANY(sv)) {
        // The allocated part of a body covers offset up to offset + body_size. With an offset of
        // 16 and a size of 24, a field of 8 bytes at 32 ends at 40 and passes; one at 36 would end
        // at 44 and is refused.
        const body_details &d = ZV_bodies_by_type[t];
        has = off >= d.offset && off + size <= (size_t)d.offset + d.body_size;
    }
    if (!has)
        S_wrong_type(cv, sv);
}

} // namespace optree

using namespace optree;

namespace {

// ---- package functions ----

#define OPTREE_SV_ROOT(fn, expr)                                                                   \
    void XS_Optree_##fn(CV *cv) {                                                                  \
        const Args a = xs_args(cv, 0, 0, "");                                                      \
        ret_sv(a, sv_object((SV *)(expr)));                                                        \
    }

// The expression is evaluated at each call, so these show the interpreter's present state; a null
// pointer comes back as SPECIAL index 0.
OPTREE_SV_ROOT(init_av, ZV_initav)
OPTREE_SV_ROOT(check_av, ZV_checkav_save)
OPTREE_SV_ROOT(unitcheck_av, ZV_unitcheckav_save)
OPTREE_SV_ROOT(begin_av, ZV_beginav_save)
OPTREE_SV_ROOT(end_av, ZV_endav)
OPTREE_SV_ROOT(inc_gv, ZV_incgv)
OPTREE_SV_ROOT(main_cv, ZV_main_cv)
OPTREE_SV_ROOT(sv_undef, &ZV_sv_undef)
OPTREE_SV_ROOT(sv_yes, &ZV_sv_yes)
OPTREE_SV_ROOT(sv_no, &ZV_sv_no)
OPTREE_SV_ROOT(curstash, ZV_curstash)
OPTREE_SV_ROOT(defstash, ZV_defstash)
OPTREE_SV_ROOT(formfeed, ZV_formfeed)
OPTREE_SV_ROOT(warnhook, ZV_warnhook)
OPTREE_SV_ROOT(diehook, ZV_diehook)
OPTREE_SV_ROOT(comppadlist, ZV_main_cv ? CvPADLIST(ZV_main_cv)
                                       : ZV_compcv ? CvPADLIST(ZV_compcv) : nullptr)

void XS_Optree_main_root(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    // The main root is both the op shown and the root to hold. Before there is one, the null op
    // gives an Optree::NULL object.
    ret_sv(a, op_object(ZV_main_root, ZV_main_root));
}

void XS_Optree_main_start(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    // The start op is kept alive through the main root, so without a root it is reported as null
    // rather than as an op nothing holds.
    ret_sv(a, op_object(ZV_main_root ? ZV_main_start : nullptr, ZV_main_root));
}

void XS_Optree_amagic_generation(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    ret_iv(a, (IV)ZV_amagic_generation);
}

void XS_Optree_sub_generation(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    ret_iv(a, (IV)ZV_sub_generation);
}

void XS_Optree_dowarn(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    ret_uv(a, (UV)ZV_dowarn);
}

// The string of an argument, get-magic included.
const char *S_string(SV *sv, STRLEN *len) {
    // The returned pointer belongs to the argument, so a caller that runs other code before it is
    // done must copy the string first.
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return SvPVX(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

void S_call_method(SV *obj, const char *method) {
    // Growing the stack may move it, so the pointer returned here is the one to use. The mark goes
    // below obj, which makes obj the call's only argument.
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    push_mark(sp);
    *++sp = obj;
    ZV_stack_sp = sp;
    Zorv_call_method(method, G_DISCARD);
}

// Each op gets an object of its own: what a method does to the one it was
// given cannot move the walk.
void S_walk(const OP *o, OP *root, const char *method) {
    SV *obj = op_object(o, root);
    if (debug_walk)
        S_call_method(obj, "walkoptree_debug");
    // The method runs on an op before its kids, so an op X with kids A and B is visited as X, A,
    // B.
    S_call_method(obj, method);
    // A null op still gets its method call, on an Optree::NULL object, and the walk ends before
    // its flags would be read.
    if (!o)
        return;
    if (o->op_flags & OPf_KIDS)
        for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
            S_walk(kid, root, method);
    // A match op's replacement is a separate tree that does not hang among the kids, so it is
    // followed on its own. OP_PUSHRE has the same class but its field is not walked as an op tree.
    if (cc_opclass(o) == 6 && o->op_type != OP_PUSHRE && cPMOPx(o)->op_pmreplroot)
        S_walk(cPMOPx(o)->op_pmreplroot, root, method);
}

void XS_Optree_walkoptree(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "opsv, method");
    SV *opsv = a.arg(0);
    STRLEN len;
    const char *m = S_string(a.arg(1), &len);
    // The name is copied because a called method may change the argument. It is cut at the first
    // NUL: "foo\0bar" calls foo.
    SV *method = Zorv_sv_2mortal(Zorv_newSVpvn(m, strnlen(m, len)));
    // Decoded after the method name is read, since get-magic on that argument can run code; the
    // address is then checked right before it is held.
    const Decoded d = decode(opsv, "opsv", K_OP);
    // Keep the tree for the walk, whatever the methods drop.
    SV *keep = op_object((OP *)d.addr, d.root);
    // keep is a mortal, and the method calls may clear mortals before the walk ends. The extra
    // count is handed to the save stack, which drops it when the enclosing scope is left.
    SvREFCNT_inc(keep);
    Zorv_save_freesv(keep);
    S_walk((OP *)d.addr, d.root, SvPVX(method));
    xs_return0(a);
}

void XS_Optree_walkoptree_debug(CV *cv) {
    const Args a = xs_args();
    (void)cv;
    const int old = debug_walk;
    // Only a true argument changes the flag; without one, or with a false one, the call just
    // reports the current value.
    if (a.items > 0 && Zorv_sv_true(a.arg(0)))
        debug_walk = 1;
    ret_iv(a, old);
}

void XS_Optree_address(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    // This is the address of the argument scalar itself, not of something it refers to.
    ret_iv(a, (IV)a.arg(0));
}

void XS_Optree_svref_2object(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    SV *sv = a.arg(0);
    if (!SvROK(sv))
        Zorv_croak("argument is not a reference");
    ret_sv(a, sv_object(SvRV(sv)));
}

void XS_Optree_opnumber(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "name");
    STRLEN len;
    const char *name = S_string(a.arg(0), &len);
    // The name is accepted with or without the prefix, so "pp_null" and "null" give the same
    // number. An unknown name gives -1.
    if (strncmp(name, "pp_", 3) == 0)
        name += 3;
    IV result = -1;
    for (I32 i = 0; i < ZV_maxo; i++)
        if (strcmp(name, ZV_op_name[i]) == 0) {
            result = i;
            break;
        }
    ret_sv(a, Zorv_sv_2mortal(Zorv_newSViv(result)));
}

void XS_Optree_ppname(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "opnum");
    SV *arg = a.arg(0);
    const I32 n = (I32)(SvIOK(arg) ? SvIVX(arg) : Zorv_sv_2iv_flags(arg, SVopt_GET_MAGIC));
    SV *result = Zorv_sv_newmortal();
    // A number outside 0 to ZV_maxo - 1 leaves the new scalar undefined.
    if (n >= 0 && n < ZV_maxo)
        Zorv_sv_setpvf(result, "pp_%s", ZV_op_name[n]);
    ret_sv(a, result);
}

void XS_Optree_hash(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    STRLEN len;
    const char *s = S_string(a.arg(0), &len);
    char buf[24];
    // The buffer has room for "0x", 16 hex digits and the NUL, 19 bytes. The result depends on the
    // running interpreter's hash seed.
    snprintf(buf, sizeof buf, "0x%lx", (unsigned long)key_hash(ZV_hash_seed, s, len));
    ret_sv(a, new_mortal_pvn(buf, strlen(buf)));
}

void XS_Optree_cast_I32(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "i");
    SV *arg = a.arg(0);
    const IV i = SvIOK(arg) ? SvIVX(arg) : Zorv_sv_2iv_flags(arg, SVopt_GET_MAGIC);
    // Keeps the low 32 bits and reads them as signed: 4294967295 becomes -1 and 2147483648 becomes
    // -2147483648.
    ret_iv(a, (IV)(I32)(U32)(UV)i);
}

void XS_Optree_minus_c(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    ZV_minus_c = true;
    xs_return0(a);
}

void XS_Optree_save_BEGINs(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    ZV_savebegin = true;
    xs_return0(a);
}

// Looks through a bind to the value behind it, so a bind to an undefined value counts as
// undefined.
bool S_defined(SV *sv) {
    if (SvTYPE(sv) == SVt_BIND && sv->sv_u.svu_bind)
        sv = sv->sv_u.svu_bind;
    return SvOK(sv);
}

// A double-quoted literal: host style (C) or language style.
SV *S_cstring(SV *sv, bool lang) {
    SV *out = Zorv_sv_newmortal();
    // An undefined value gives a bare 0 without quotes, which tells it apart from the empty
    // string's pair of quotes.
    if (!S_defined(sv)) {
        Zorv_sv_setpvn(out, "0", 1);
        return out;
    }
    Zorv_sv_setpvn(out, "\"", 1);
    if (lang && SvUTF8(sv)) {
        SV *disp = Zorv_sv_2mortal(Zorv_newSV(0));
        STRLEN blen;
        (void)S_string(sv, &blen);
        // The limit of 8 output characters per byte leaves room for the escapes: the one byte 0x01
        // can become \x{1}, which is 5 characters.
        const char *s = Zorv_sv_uni_display(disp, sv, 8 * blen, UNI_DISPLAY_QQ);
        for (; *s; s++) {
            if (*s == '"')
                catpvn(out, "\\\"", 2);
            else if (*s == '$')
                catpvn(out, "\\$", 2);
            else if (*s == '@')
                catpvn(out, "\\@", 2);
            else if (*s == '\\') {
                // Escapes that the display made itself are copied as a pair, so their backslash is
                // not doubled, and the second character is skipped. s[1] is tested first because
                // strchr would also find the terminating NUL.
                if (s[1] && strchr("nrftax\\", s[1])) {
                    catpvn(out, s, 2);
                    s++;
                } else
                    catpvn(out, "\\\\", 2);
            } else
                catpvn(out, s, 1);
        }
        catpvn(out, "\"", 1);
        return out;
    }
    STRLEN len;
    const char *s = S_string(sv, &len);
    for (STRLEN i = 0; i < len; i++) {
        const unsigned char c = (unsigned char)s[i];
        char buf[8];
        const char *put = buf;
        // Most escapes are a backslash and one character, so the branches need only set buf[1];
        // the others change n, and put where needed.
        size_t n = 2;
        buf[0] = '\\';
        if (c == '"')
            buf[1] = '"';
        else if (c == '\\')
            buf[1] = '\\';
        else if (lang && (c == '$' || c == '@'))
            buf[1] = (char)c;
        else if (!lang && c == '?' && len - i >= 3 && s[i + 1] == '?') {
            put = "\\077";
            n = 4;
        } else if (c >= 32 && c <= 126) {
            buf[0] = (char)c;
            n = 1;
        } else if (c == '\n')
            buf[1] = 'n';
        else if (c == '\r')
            buf[1] = 'r';
        else if (c == '\t')
            buf[1] = 't';
        else if (c == 7)
            buf[1] = 'a';
        else if (c == 8)
            buf[1] = 'b';
        else if (c == 12)
            buf[1] = 'f';
        else if (!lang && c == 11)
            buf[1] = 'v';
        else {
            // Always three octal digits, so a digit that follows is not taken into the escape:
            // byte 1 and then "2" gives \0012.
            snprintf(buf, sizeof buf, "\\%03o", c);
            n = 4;
        }
        catpvn(out, put, n);
    }
    catpvn(out, "\"", 1);
    return out;
}

void XS_Optree_cstring(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    ret_sv(a, S_cstring(a.arg(0), false));
}

void XS_Optree_zorvstring(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    ret_sv(a, S_cstring(a.arg(0), true));
}

void XS_Optree_cchar(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sv");
    STRLEN len;
    const char *s = S_string(a.arg(0), &len);
    // Only the first byte counts; an empty string is treated as byte 0 and gives '\000'.
    const unsigned char c = len ? (unsigned char)s[0] : 0;
    char buf[8] = {'\'', '\\', 0};
    // n is the length before the closing quote: quote, backslash and letter. The default case
    // below sets it anew.
    size_t n = 3;
    switch (c) {
    case '\'':
    case '\\':
        buf[2] = (char)c;
        break;
    case '\n':
        buf[2] = 'n';
        break;
    case '\r':
        buf[2] = 'r';
        break;
    case '\t':
        buf[2] = 't';
        break;
    case 7:
        buf[2] = 'a';
        break;
    case 8:
        buf[2] = 'b';
        break;
    case 12:
        buf[2] = 'f';
        break;
    case 11:
        buf[2] = 'v';
        break;
    default:
        if (c >= 32 && c <= 126) {
            // A printable character takes the place of the prepared backslash, so A gives 'A',
            // three characters in all.
            buf[1] = (char)c;
            n = 2;
        } else {
            // The octal form fills buf[1] to buf[4] and its NUL lands in buf[5], where the closing
            // quote then goes. Byte 200 gives '\310'.
            snprintf(buf + 1, sizeof buf - 1, "\\%03o", c);
            n = 5;
        }
    }
    buf[n++] = '\'';
    ret_sv(a, new_mortal_pvn(buf, n));
}

void XS_Optree_threadsv_names(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    // Takes no arguments and returns an empty list.
    xs_return0(a);
}

struct Constant {
    const char *name;
    IV value;
};

// Filled by including constants.h with a macro that turns each entry into its spelling and its
// value, so a constant added there is defined and exported by the boot loop without a change here.
const Constant S_constants[] = {
#define OPTREE_CONSTANT(name) {#name, (IV)(name)},
#include "constants.h"
#undef OPTREE_CONSTANT
};

} // namespace

extern "C" void boot_Optree(CV *cv) {
    (void)cv;
    // The stack index obtained here has to be passed on to Zorv_xs_boot_epilog at the end.
    const I32 ax = Zorv_xs_boot_begin("1.23");
    const char *file = "Optree.cpp";
// Builds the script name and the C++ function name from one word, so a name without a matching
// XS_Optree_ function does not compile.
#define OPTREE_XS(name) Zorv_newXS("Optree::" #name, XS_Optree_##name, file)
    OPTREE_XS(init_av);
    OPTREE_XS(check_av);
    OPTREE_XS(unitcheck_av);
    OPTREE_XS(begin_av);
    OPTREE_XS(end_av);
    OPTREE_XS(inc_gv);
    OPTREE_XS(main_cv);
    OPTREE_XS(main_root);
    OPTREE_XS(main_start);
    OPTREE_XS(amagic_generation);
    OPTREE_XS(sub_generation);
    OPTREE_XS(comppadlist);
    OPTREE_XS(sv_undef);
    OPTREE_XS(sv_yes);
    OPTREE_XS(sv_no);
    OPTREE_XS(curstash);
    OPTREE_XS(defstash);
    OPTREE_XS(dowarn);
    OPTREE_XS(formfeed);
    OPTREE_XS(warnhook);
    OPTREE_XS(diehook);
    OPTREE_XS(walkoptree);
    OPTREE_XS(walkoptree_debug);
    OPTREE_XS(address);
    OPTREE_XS(svref_2object);
    OPTREE_XS(opnumber);
    OPTREE_XS(ppname);
    OPTREE_XS(hash);
    OPTREE_XS(cast_I32);
    OPTREE_XS(minus_c);
    OPTREE_XS(save_BEGINs);
    OPTREE_XS(cstring);
    OPTREE_XS(zorvstring);
    OPTREE_XS(cchar);
    OPTREE_XS(threadsv_names);
#undef OPTREE_XS
    // The methods on op and value objects are registered by the module's two other parts; both
    // belong to the same boot.
    register_op_accessors(file);
    register_sv_accessors(file);

    HV *stash = Zorv_gv_stashpvn("Optree", 6, GV_ADD);
    AV *export_ok = Zorv_get_av("Optree::EXPORT_OK", GV_ADD);
    for (const Constant &c : S_constants) {
        Zorv_newCONSTSUB(stash, c.name, Zorv_newSViv(c.value));
        // Listing each constant in EXPORT_OK makes it available for import by name on request.
        Zorv_av_push(export_ok, Zorv_newSVpvn(c.name, strlen(c.name)));
    }
    Zorv_xs_boot_epilog(ax);
}
