// The uninitialized-value warning, naming the variable that was undefined by
// walking the op tree below the current op.
#include "zorv/zorv.h"

namespace {

// How S_varname finishes a name. NONE leaves it bare, ARRAY and HASH append a subscript and turn
// the sigil into $, and WITHIN puts "within " in front for an aggregate whose element could not be
// located.
enum class Subscript { NONE = 1, ARRAY = 2, HASH = 3, WITHIN = 4 };

// Aggregates larger than this are not searched for the undefined element.
constexpr IV MAX_SEARCH_SIZE = 1000;

// Valid for ops whose op_sv holds a glob. The result can be null, and callers test it before use.
inline GV *S_op_gv(const OP *o) {
    return (GV *)cSVOPx(o)->op_sv;
}
// OPf_KIDS is tested first because op_first has no meaning on an op without children; null then
// stands for an empty child list.
inline OP *S_first(const OP *o) {
    return (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
}
// Used on element ops, or on a null op that replaced one, where the last child is the subscript.
inline OP *S_last(const OP *o) {
    return (o->op_flags & OPf_KIDS) ? cBINOPx(o)->op_last : nullptr;
}
// Null when no pad is current. In match mode uninit_sv is non-null, so a null result here can
// never compare equal to it.
inline SV *S_pad_sv(PADOFFSET targ) {
    return ZV_curpad ? ZV_curpad[targ] : nullptr;
}
inline SV *S_glob_sv(const GV *gv) {
    return GvGP(gv) ? GvSV_(gv) : nullptr;
}
inline AV *S_glob_av(const GV *gv) {
    return GvGP(gv) ? GvAV(gv) : nullptr;
}
inline HV *S_glob_hv(const GV *gv) {
    return GvGP(gv) ? GvHV(gv) : nullptr;
}

inline SV *S_mortal_name(const char *name) {
    return Zorv_newSVpvn_flags(name, strlen(name), SVs_TEMP);
}

// Ops that can give undef for defined arguments: only an exact match names one.
bool S_may_return_undef(unsigned type) {
    // Example: substr past the end of a defined $x gives undef. Blaming $x for being the sole
    // operand would be wrong, so the search below such an op goes on in match mode, where $x is
    // named only if it is the very value reported.
    switch (type) {
    case OP_RV2SV:
    case OP_PROTOTYPE:
    case OP_BACKTICK:
    case OP_UNDEF:
    case OP_NCMP:
    case OP_SMARTMATCH:
    case OP_SUBSTR:
    case OP_AEACH:
    case OP_EACH:
    case OP_UNPACK:
    case OP_SORT:
    case OP_CALLER:
    case OP_PIPE_OP:
    case OP_FILENO:
    case OP_BINMODE:
    case OP_TIED:
    case OP_GETC:
    case OP_SYSOPEN:
    case OP_SYSSEEK:
    case OP_SYSREAD:
    case OP_IOCTL:
    case OP_SEND:
    case OP_SSOCKOPT:
    case OP_GETPEERNAME:
    case OP_READLINK:
    case OP_GMTIME:
    case OP_ALARM:
    case OP_SEMGET:
    case OP_DOFILE:
    case OP_ENTEREVAL:
    case OP_GETLOGIN:
    case OP_CUSTOM:
        return true;
    default:
        // These tests depend on the order of the opcode enum: an op placed between two bounds
        // becomes part of the group.
        return (type >= OP_SOCKET && type <= OP_SHUTDOWN) ||
               (type >= OP_FTRREAD && type <= OP_FTBINARY) ||
               (type >= OP_OPEN_DIR && type <= OP_CLOSEDIR);
    }
}

// The name of a variable: a glob's or a pad entry's, with a subscript.
SV *S_varname(const GV *gv, char sigil, PADOFFSET targ, SV *keyname, I32 index, Subscript kind) {
    // The result is mortal, so callers neither free it nor have to clean up on the early null
    // returns below.
    SV *name = Zorv_sv_newmortal();
    if (gv) {
        const char prefix[2] = {sigil, '\0'};
        Zorv_gv_fullname4(name, gv, prefix, false);
        // Byte 1 is read next, so there must be a sigil and at least one more character.
        if (!SvPOK(name) || SvCUR(name) < 2)
            return nullptr;
        const U8 c = (U8)SvPVX(name)[1];
        // Variables named by a control character are shown in caret form: byte 23 after the sigil
        // becomes ^ and 23 + 64 = 87, which is W, giving $^W.
        if (c <= 26) {
            const char caret[2] = {'^', (char)(c + 64)};
            Zorv_sv_insert_flags(name, 1, 1, caret, 2, 0);
        }
    } else {
        // Without a glob, targ is an index into the pad of the running sub. Entry 0 of its padlist
        // is the array of names; the stored name is copied whole, so the sigil argument plays no
        // part here.
        CV *cv = Zorv_find_runcv(nullptr);
        if (!cv || !CvPADLIST(cv))
            return nullptr;
        SV **names = Zorv_av_fetch(CvPADLIST(cv), 0, 0);
        if (!names || SvTYPE(*names) != SVt_PVAV)
            return nullptr;
        SV **entry = Zorv_av_fetch((AV *)*names, (I32)targ, 0);
        // A pad slot without a non-empty string name cannot be reported, so the warning goes out
        // without a variable.
        if (!entry || !*entry || *entry == &ZV_sv_undef || !SvPOK(*entry) || !SvCUR(*entry))
            return nullptr;
        Zorv_sv_setpvn(name, SvPVX_const(*entry), SvCUR(*entry));
    }
    switch (kind) {
    case Subscript::HASH: {
        STRLEN klen = 0;
        const char *key;
        if (SvPOK(keyname)) {
            key = SvPVX_const(keyname);
            klen = SvCUR(keyname);
        } else {
            key = Zorv_sv_2pv_flags(keyname, &klen, SVopt_CONST_RETURN);
        }
        // The key is made printable in a scratch value, with a limit of 32. The first byte of the
        // name is overwritten, so %h with key a ends up as $h{"a"}.
        SV *tmp = Zorv_sv_newmortal();
        *SvPVX(name) = '$';
        Zorv_sv_catpvf(name, "{%s}", Zorv_pv_display(tmp, key, klen, 0, 32));
        break;
    }
    case Subscript::ARRAY:
        *SvPVX(name) = '$';
        // For @a and index 3 the result is $a[3]. The index is printed signed, so a constant
        // subscript of -1 shows as $a[-1].
        Zorv_sv_catpvf(name, "[%ld]", (long)index);
        break;
    case Subscript::WITHIN:
        // The sigil stays as passed here, so callers must give the one of the aggregate: @a
        // becomes "within @a".
        Zorv_sv_insert_flags(name, 0, 0, "within ", 7, 0);
        break;
    case Subscript::NONE:
        break;
    }
    return name;
}

// The key under which val sits in hv, as a mortal value, or NULL.
SV *S_find_hash_subscript(const HV *hv, const SV *val) {
    // Magical hashes are refused because their stored entries need not be what a read returns; a
    // hash without buckets has nothing to search.
    if (!hv || SvMAGICAL(hv) || !HvARRAY(hv) || HvTOTALKEYS(hv) > MAX_SEARCH_SIZE)
        return nullptr;
    // These shared values can stand in many slots at once, so finding one would not identify an
    // element.
    if (val == &ZV_sv_undef || val == &ZV_sv_placeholder)
        return nullptr;
    HE **array = HvARRAY(hv);
    // HvMAX is the highest bucket index, hence the + 1. The test decrements i afterwards, so the
    // body runs from HvMAX down to 0 without the unsigned counter going wrong.
    for (STRLEN i = HvMAX(hv) + 1; i-- > 0;) {
        for (HE *entry = array[i]; entry; entry = HeNEXT(entry)) {
            // Compared by address, not by content: several elements may be undefined, but one of
            // them is the value reported.
            if (HeVAL(entry) != val)
                continue;
            if (!HeKEY_hek(entry))
                return nullptr;
            // The key is either a value of its own or a shared key record. Both ways yield a
            // separate mortal value that the caller need not free.
            if (HeKLEN(entry) == HEf_SVKEY)
                return Zorv_sv_mortalcopy(HeKEY_sv(entry));
            return Zorv_sv_2mortal(Zorv_newSVhek(HeKEY_hek(entry)));
        }
    }
    return nullptr;
}

// The index at which val sits in av, or -1.
I32 S_find_array_subscript(const AV *av, const SV *val) {
    // AvFILLp is the last index rather than a count, so a negative value means an empty array.
    if (!av || SvMAGICAL(av) || !AvARRAY(av) || AvFILLp(av) > MAX_SEARCH_SIZE || AvFILLp(av) < 0 ||
        val == &ZV_sv_undef)
        return -1;
    SV **svp = AvARRAY(av);
    // Searching from the end reports the highest index if the same value sits in two slots. The
    // size limit keeps the index well inside I32.
    for (SSize_t i = AvFILLp(av); i >= 0; i--)
        if (svp[i] == val)
            return (I32)i;
    return -1;
}

// Declared early because the helpers below and this function call each other. With match false, a
// variable may be named from its position in the tree alone; with match true, it must hold
// uninit_sv itself. The result is a mortal name, or null if nothing can be said.
SV *S_find_uninit_var(const OP *obase, const SV *uninit_sv, bool match);

// Searches the children: one that can matter is followed with the same match
// mode, several are each tried in match mode.
SV *S_scan_kids(const OP *o, const SV *uninit_sv, bool match) {
    const OP *only = nullptr;
    int count = 0;
    // Counting stops at two, since a second candidate already makes position ambiguous. Defined
    // constants, childless null ops and pushmarks are passed over: in $x + 1 the constant drops
    // out and $x is the sole suspect, while $x + $y leaves two.
    for (const OP *kid = o; kid && count < 2; kid = kid->op_sibling) {
        const unsigned type = kid->op_type;
        if ((type == OP_CONST && SvOK(cSVOPx(kid)->op_sv)) ||
            (type == OP_NULL && !(kid->op_flags & OPf_KIDS)) || type == OP_PUSHMARK)
            continue;
        only = kid;
        count++;
    }
    // A sole candidate keeps the caller's mode, so it can be named without comparing values.
    if (count == 1)
        return S_find_uninit_var(only, uninit_sv, match);
    // With several candidates, the first one in sibling order that holds the exact value wins.
    // Constants met again here have no children and yield null.
    for (; o; o = o->op_sibling)
        if (SV *sv = S_find_uninit_var(o, uninit_sv, true))
            return sv;
    return nullptr;
}

// An op without children passes a null list, for which the scan returns null.
inline SV *S_generic(const OP *obase, const SV *uninit_sv, bool match) {
    return S_scan_kids(S_first(obase), uninit_sv, match);
}

// A whole aggregate: name the element that holds the undefined value.
SV *S_whole_aggregate(const OP *obase, const SV *uninit_sv, bool match) {
    const unsigned type = obase->op_type;
    const bool hash = type == OP_PADHV || type == OP_RV2HV;
    const GV *gv = nullptr;
    SV *agg;
    // For a pad aggregate gv stays null, which makes S_varname look the name up by op_targ.
    if (type == OP_PADAV || type == OP_PADHV) {
        agg = S_pad_sv(obase->op_targ);
    } else {
        const OP *first = S_first(obase);
        if (!first)
            return nullptr;
        // The aggregate comes from an expression, as in @$ref, so the search moves on to whatever
        // produced the reference.
        if (first->op_type != OP_GV)
            return S_find_uninit_var(first, uninit_sv, match);
        gv = S_op_gv(first);
        if (!gv)
            return nullptr;
        agg = hash ? (SV *)S_glob_hv(gv) : (SV *)S_glob_av(gv);
    }
    SV *keysv = nullptr;
    I32 index = 0;
    Subscript kind = Subscript::WITHIN;
    if (hash) {
        if ((keysv = S_find_hash_subscript((HV *)agg, uninit_sv)))
            kind = Subscript::HASH;
    } else if ((index = S_find_array_subscript((AV *)agg, uninit_sv)) >= 0) {
        kind = Subscript::ARRAY;
    }
    // In match mode an aggregate that does not contain the value is no suspect. Otherwise it is
    // still reported, as "within @a".
    if (match && kind == Subscript::WITHIN)
        return nullptr;
    return S_varname(gv, hash ? '%' : '@', obase->op_targ, keysv, index, kind);
}

SV *S_aelemfast(const OP *obase, const SV *uninit_sv, bool match) {
    // This op carries its constant index in op_private, so there is no subscript op to inspect.
    const I32 index = obase->op_private;
    const GV *gv = nullptr;
    AV *av;
    // The flag tells the two layouts apart: a pad array found through op_targ, or a glob held by
    // the op itself.
    if (obase->op_flags & OPf_SPECIAL) {
        av = (AV *)S_pad_sv(obase->op_targ);
    } else {
        gv = S_op_gv(obase);
        if (!gv)
            return nullptr;
        av = S_glob_av(gv);
    }
    // Outside match mode the array is not read at all; glob or pad slot and index are enough to
    // build the name.
    if (match) {
        if (!av || SvRMAGICAL(av))
            return nullptr;
        SV **svp = Zorv_av_fetch(av, index, 0);
        if (!svp || *svp != uninit_sv)
            return nullptr;
    }
    return S_varname(gv, '$', obase->op_targ, nullptr, index, Subscript::ARRAY);
}

SV *S_element(const OP *obase, const SV *uninit_sv, bool match) {
    // The element op converting its subscript: the subscript was undefined.
    if (ZV_op == obase)
        return S_find_uninit_var(S_last(obase), uninit_sv, match);
    // From here on the element was fetched for a parent op, so the undefined value is the element.
    // The first child gives the aggregate and the last one the subscript.
    const OP *o = S_first(obase);
    const OP *kid = S_last(obase);
    if (!o)
        return nullptr;
    const GV *gv = nullptr;
    SV *agg = nullptr;
    if (o->op_type == OP_PADAV || o->op_type == OP_PADHV) {
        agg = S_pad_sv(o->op_targ);
    } else if ((o->op_type == OP_RV2AV || o->op_type == OP_RV2HV) && S_first(o) &&
               S_first(o)->op_type == OP_GV) {
        gv = S_op_gv(S_first(o));
        if (!gv)
            return nullptr;
        agg = o->op_type == OP_RV2HV ? (SV *)S_glob_hv(gv) : (SV *)S_glob_av(gv);
    }
    // An aggregate reached through some other expression has no name to print.
    if (!agg)
        return nullptr;
    const bool helem = obase->op_type == OP_HELEM;
    if (kid && kid->op_type == OP_CONST && SvOK(cSVOPx(kid)->op_sv)) {
        SV *key = cSVOPx(kid)->op_sv;
        // The integer is used directly if the constant has one; otherwise it is converted with no
        // flags.
        const I32 index = helem ? 0 : (I32)(SvIOK(key) ? SvIVX(key) : Zorv_sv_2iv_flags(key, 0));
        // A constant subscript is enough to name the element. Match mode adds the check that this
        // slot exists and holds the reported value.
        if (match) {
            if (SvMAGICAL(agg))
                return nullptr;
            if (helem) {
                HE *he = (HE *)Zorv_hv_common((HV *)agg, key, nullptr, 0, 0, 0, nullptr, 0);
                if (!he || HeVAL(he) != uninit_sv)
                    return nullptr;
            } else {
                SV **svp = Zorv_av_fetch((AV *)agg, index, 0);
                if (!svp || *svp != uninit_sv)
                    return nullptr;
            }
        }
        if (helem)
            return S_varname(gv, '%', o->op_targ, key, 0, Subscript::HASH);
        return S_varname(gv, '@', o->op_targ, nullptr, index, Subscript::ARRAY);
    }
    // The value of a computed subscript is not known here, and evaluating it again could have side
    // effects. The aggregate is searched for the undefined value and the subscript derived from
    // where it lies.
    if (helem) {
        if (SV *keysv = S_find_hash_subscript((HV *)agg, uninit_sv))
            return S_varname(gv, '%', o->op_targ, keysv, 0, Subscript::HASH);
    } else {
        const I32 index = S_find_array_subscript((AV *)agg, uninit_sv);
        if (index >= 0)
            return S_varname(gv, '@', o->op_targ, nullptr, index, Subscript::ARRAY);
    }
    if (match)
        return nullptr;
    // WITHIN keeps the sigil, so it has to be right for the aggregate, unlike in the calls above,
    // where $ replaces it.
    const bool array = o->op_type == OP_PADAV || o->op_type == OP_RV2AV;
    return S_varname(gv, array ? '@' : '%', o->op_targ, nullptr, 0, Subscript::WITHIN);
}

SV *S_find_uninit_var(const OP *obase, const SV *uninit_sv, bool match) {
    // Match mode works by comparing addresses, so a null or shared value could not single out a
    // variable.
    if (!obase ||
        (match && (!uninit_sv || uninit_sv == &ZV_sv_undef || uninit_sv == &ZV_sv_placeholder)))
        return nullptr;
    const unsigned type = obase->op_type;
    switch (type) {
    case OP_RV2AV:
    case OP_RV2HV:
    case OP_PADAV:
    case OP_PADHV:
        return S_whole_aggregate(obase, uninit_sv, match);
    case OP_PADSV:
        if (match && S_pad_sv(obase->op_targ) != uninit_sv)
            return nullptr;
        return S_varname(nullptr, '$', obase->op_targ, nullptr, 0, Subscript::NONE);
    case OP_GVSV: {
        const GV *gv = S_op_gv(obase);
        if (!gv || (match && S_glob_sv(gv) != uninit_sv))
            return nullptr;
        return S_varname(gv, '$', 0, nullptr, 0, Subscript::NONE);
    }
    case OP_AELEMFAST:
        return S_aelemfast(obase, uninit_sv, match);
    // exists does not read the element, so the subscript is the suspect. Its child is an element
    // op turned into a null op whose former type is kept in op_targ.
    case OP_EXISTS: {
        const OP *o = S_first(obase);
        if (!o || o->op_type != OP_NULL || !(o->op_targ == OP_AELEM || o->op_targ == OP_HELEM))
            return nullptr;
        return S_find_uninit_var(S_last(o), uninit_sv, match);
    }
    case OP_AELEM:
    case OP_HELEM:
        return S_element(obase, uninit_sv, match);
    case OP_AASSIGN:
        // Only the right-hand side can hold the undefined value.
        return S_find_uninit_var(S_first(obase), uninit_sv, match);
    case OP_OPEN: {
        const OP *o = S_first(obase);
        if (o && o->op_type == OP_PUSHMARK)
            o = o->op_sibling;
        if (!o)
            return nullptr;
        if (!o->op_sibling) {
            // One-argument open reads the scalar of the glob it names.
            if (o->op_type != OP_GV)
                return nullptr;
            const GV *gv = S_op_gv(o);
            if (!gv || (match && S_glob_sv(gv) != uninit_sv))
                return nullptr;
            return S_varname(gv, '$', 0, nullptr, 0, Subscript::NONE);
        }
        return S_generic(obase, uninit_sv, match);
    }
    case OP_MATCH:
    case OP_SUBST:
    case OP_TRANS:
        // Without OPf_STACKED the target is the implied $_, lexical or global, which has no op of
        // its own below this one. If it is not the undefined value, the children are searched.
        if (!(obase->op_flags & OPf_STACKED)) {
            const SV *target = nullptr;
            if (obase->op_private & OPpTARGET_MY)
                target = S_pad_sv(obase->op_targ);
            else if (ZV_defgv && SvTYPE(ZV_defgv) == SVt_PVGV && GvGP(ZV_defgv))
                target = GvSV_(Zorv_gv_add_by_type(ZV_defgv, SVt_NULL));
            if (target && uninit_sv == target)
                return S_mortal_name("$_");
        }
        return S_generic(obase, uninit_sv, match);
    case OP_PRTF:
    case OP_PRINT:
    case OP_SAY: {
        // The file handle cannot be the undefined value.
        const OP *o = S_first(obase);
        // Steps from the pushmark over the handle to the first argument. Match mode is then
        // forced, even for a lone argument.
        if (o && (obase->op_flags & OPf_STACKED) && o->op_type == OP_PUSHMARK)
            o = o->op_sibling ? o->op_sibling->op_sibling : nullptr;
        return S_scan_kids(o, uninit_sv, true);
    }
    case OP_ENTERSUB:
    case OP_GOTO:
        // A native sub has no frame from which to name pad entries.
        return nullptr;
    case OP_FLIP:
    case OP_FLOP: {
        // A range operator may compare a constant with $. without that variable appearing in the
        // op tree, so it is checked before the children.
        GV *gv = Zorv_gv_fetchpvn_flags(".", 1, GV_NOTQUAL, SVt_PV);
        if (gv && S_glob_sv(gv) && S_glob_sv(gv) == uninit_sv)
            return S_mortal_name("$.");
        return S_generic(obase, uninit_sv, match);
    }
    case OP_POS:
        if (!(obase->op_flags & OPf_MOD))
            return nullptr;
        [[fallthrough]];
    case OP_CHOMP:
    case OP_SCHOMP:
        // If $/ holds a reference, the value behind it is read as a record size. No op refers to
        // it, so it is recognised by address.
        if (ZV_rs && SvROK(ZV_rs) && uninit_sv == SvRV(ZV_rs))
            return S_mortal_name("${$/}");
        return S_generic(obase, uninit_sv, match);
    default:
        // Match mode stays on for the whole subtree once set, whether by the caller or by an op of
        // the kind listed above.
        return S_generic(obase, uninit_sv, match || S_may_return_undef(type));
    }
}

} // namespace

extern "C" {

void Zorv_report_uninit(SV *uninit_sv) {
    // Without a current op there is no tree to walk and no description; the message still gets its
    // three strings.
    if (!ZV_op) {
        Zorv_warner(ZORV_WARN_UNINITIALIZED, ZV_warn_uninit, "", "", "");
        return;
    }
    const char *desc = OP_DESC(ZV_op);
    const char *name = "";
    if (uninit_sv) {
        if (SV *varname = S_find_uninit_var(ZV_op, uninit_sv, false)) {
            // The name brings its own leading blank, so a message without a name has no gap. The
            // pointer is taken after the insertion, which may move the buffer, and stays valid for
            // the warning because the value is mortal.
            Zorv_sv_insert_flags(varname, 0, 0, " ", 1, 0);
            name = SvPVX_const(varname);
        }
    }
    Zorv_warner(ZORV_WARN_UNINITIALIZED, ZV_warn_uninit, name, " in ", desc);
}

} // extern "C"
