// The compiled half of mro: the C3 linearisation, registered with the
// interpreter as the algorithm "c3", the mro:: inspection functions and the
// lookup behind next::method, next::can and maybe::next::method.
#include <string.h>

#include "zorv/zorv.h"

namespace {

// Declared early because the two refer to each other: the table entry below needs the resolver,
// and the resolver uses the address of c3_alg as its cache key.
AV *S_mro_get_linear_isa_c3(HV *stash, U32 level);

// The resolver takes the recursion level as I32 in the interpreter's table.
AV *S_resolve_c3(HV *stash, I32 level) {
    return S_mro_get_linear_isa_c3(stash, (U32)level);
}

// The address identifies the algorithm: it is compared with mro_which and used to file the results
// in the class's metadata. The 2 is the length of "c3".
const mro_alg c3_alg = {S_resolve_c3, "c3", 2, 0, 0};

struct S_xs {
    I32 ax;
    I32 items;
};

inline S_xs S_args() {
    const I32 ax = pop_mark() + 1;
    return {ax, (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1};
}

inline SV *&S_st(const S_xs &a, I32 i) {
    return ZV_stack_base[a.ax + i];
}

// Drops the arguments and leaves an empty list, which differs from returning undef in list
// context.
inline void S_return0(const S_xs &a) {
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
}

inline void S_return1(const S_xs &a, SV *sv) {
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 1);
    sp[1] = sv;
    ZV_stack_sp = sp + 1;
}

// With lval set, a missing entry is created, so the merge can use HeVAL on the result directly.
// Without it the result may be null and has to be tested.
inline HE *S_fetch_ent(HV *hv, SV *key, bool lval) {
    return (HE *)Zorv_hv_common(hv, key, nullptr, 0, 0, lval ? HV_ACTION_LVALUE : 0, nullptr, 0);
}

// The entry of a class in the reverse-inheritance index, when it is a hash.
HV *S_isarev_of(SV *classname) {
    if (!ZV_isarev)
        return nullptr;
    HE *he = S_fetch_ent(ZV_isarev, classname, false);
    SV *val = he ? HeVAL(he) : nullptr;
    return val && SvTYPE(val) == SVt_PVHV ? (HV *)val : nullptr;
}

// Returns the class's own name followed by its ancestors. The array is the cached one, so callers
// that keep it take a reference of their own.
AV *S_mro_get_linear_isa_c3(HV *stash, U32 level) {
    const HEK *stashhek = HvNAME_HEK(stash);
    if (!stashhek)
        Zorv_croak("Can't linearize anonymous symbol table");
    // Each step to a parent adds one to level. A result is cached at the very end, so with A and B
    // inheriting from each other no cached value stops the descent, and this limit does.
    if (level > 100)
        Zorv_croak("Recursive inheritance detected in package '%s'", HEK_KEY(stashhek));

    mro_meta *meta = HvMROMETA(stash);
    // When c3 is the class's current algorithm its result is at hand in mro_linear_current;
    // otherwise it is looked up under the key c3_alg.
    SV *cached = meta->mro_which == &c3_alg ? meta->mro_linear_current
                                            : Zorv_mro_get_private_data(meta, &c3_alg);
    if (cached)
        return (AV *)cached;

    SV **gvp = (SV **)Zorv_hv_common(stash, nullptr, "ISA", 3, 0, HV_ACTION_SLOT, nullptr, 0);
    AV *isa = nullptr;
    // The slot may be missing or hold something other than a full glob, and GvAV may be read only
    // from the latter. A class without @ISA then ends up with just itself.
    if (gvp && isGV_with_GP(*gvp) && GvGP((GV *)*gvp))
        isa = GvAV((GV *)*gvp);

    AV *retval = nullptr;
    if (isa && AvFILLp(isa) >= 0) {
        // Mortal, with the tails hash, so that a die on the way leaves nothing behind.
        AV *seqs = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
        const I32 isa_items = (I32)AvFILLp(isa) + 1;
        for (I32 i = 0; i < isa_items; i++) {
            SV *item = AvARRAY(isa)[i];
            if (!item)
                item = &ZV_sv_undef;
            HV *item_stash = Zorv_gv_stashsv(item, 0);
            // A parent whose package does not exist still counts, as a sequence of its name alone.
            // If it is the sole parent, retval stays null and the merge below handles it.
            if (!item_stash) {
                AV *one = (AV *)Zorv_newSV_type(SVt_PVAV);
                Zorv_av_push(one, Zorv_newSVsv(item));
                Zorv_av_push(seqs, (SV *)one);
                continue;
            }
            AV *isa_lin = S_mro_get_linear_isa_c3(item_stash, level + 1);
            // Nothing needs merging here: for D with the parent B, whose order is B, A, the result
            // is D, B, A.
            if (isa_items == 1) {
                // A single parent: the class, then the parent's order.
                retval = (AV *)Zorv_newSV_type(SVt_PVAV);
                Zorv_av_extend(retval, (I32)AvFILLp(isa_lin) + 1);
                Zorv_av_push(retval, Zorv_newSVhek(stashhek));
                for (I32 j = 0; j <= AvFILLp(isa_lin); j++)
                    Zorv_av_push(retval, Zorv_newSVsv(AvARRAY(isa_lin)[j]));
                break;
            }
            // The parent's array belongs to its cache, so seqs takes a reference of its own; the
            // array built for a missing package was simply handed over.
            Zorv_av_push(seqs, SvREFCNT_inc((SV *)isa_lin));
        }
        if (!retval) {
            // @ISA goes in as the last sequence, which makes the merge keep the parents in the
            // order they were declared.
            Zorv_av_push(seqs, SvREFCNT_inc((SV *)isa));
            const I32 nseqs = (I32)AvFILLp(seqs) + 1;
            // heads[s] is the index of the next unmerged name in sequence s. It is plain memory,
            // not mortal, so both ways out of the merge have to free it.
            I32 *heads = ZorvNewz(nseqs, I32);

            // How often each name occurs in a sequence after its first element.
            HV *tails = (HV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV));
            for (I32 s = 0; s < nseqs; s++) {
                AV *seq = (AV *)AvARRAY(seqs)[s];
                // The count starts at 1 because the first name is already a head. With D
                // inheriting from B and C, which both inherit from A, the sequences are (B, A),
                // (C, A) and (B, C), giving A 2 and C 1.
                for (I32 j = 1; j <= AvFILLp(seq); j++) {
                    SV *name = AvARRAY(seq)[j];
                    SV *val = HeVAL(S_fetch_ent(tails, name ? name : &ZV_sv_undef, true));
                    if (SvIOK(val))
                        SvIVX(val)++;
                    else
                        Zorv_sv_setiv(val, 1);
                }
            }

            retval = (AV *)Zorv_newSV_type(SVt_PVAV);
            Zorv_av_push(retval, Zorv_newSVhek(stashhek));
            // Each pass takes one class. In the D example B wins first, leaving A at 1 and C at 0;
            // then A is blocked, C wins, and A follows, so the result is D, B, C, A.
            for (;;) {
                SV *cand = nullptr;
                SV *winner = nullptr;
                for (I32 s = 0; s < nseqs; s++) {
                    AV *seq = (AV *)AvARRAY(seqs)[s];
                    if (!seq)
                        continue;
                    SV *seqhead = AvARRAY(seq)[heads[s]];
                    if (!seqhead)
                        seqhead = &ZV_sv_undef;
                    // Once there is a winner, the remaining sequences are visited just to advance
                    // past it. Those before it need no second look: their heads were blocked by a
                    // positive count, so none of them is the winner.
                    if (!winner) {
                        cand = seqhead;
                        HE *tail = S_fetch_ent(tails, cand, false);
                        // A name still in the tail of some sequence must come after another class,
                        // so it cannot be taken yet.
                        if (tail && SvIVX(HeVAL(tail)) > 0)
                            continue;
                        winner = Zorv_newSVsv(cand);
                        Zorv_av_push(retval, winner);
                    }
                    if (Zorv_sv_cmp(seqhead, winner) == 0) {
                        const I32 new_head = ++heads[s];
                        // The sequence is used up. Its reference is dropped and the slot cleared,
                        // so later passes skip it and the mortal seqs does not release it again.
                        if (new_head > AvFILLp(seq)) {
                            SvREFCNT_dec((SV *)seq);
                            AvARRAY(seqs)[s] = nullptr;
                        } else {
                            // The name moves from tail to head, so it counts once less; at 0 it
                            // may be chosen.
                            SV *next = AvARRAY(seq)[new_head];
                            HE *tail = S_fetch_ent(tails, next ? next : &ZV_sv_undef, false);
                            if (tail)
                                SvIVX(HeVAL(tail))--;
                        }
                    }
                }
                // No candidate was seen, so all sequences are used up and the merge is complete.
                if (!cand)
                    break;
                // Names remain but each head is blocked. This happens for the parents (A, B) when
                // B inherits from A: @ISA wants A first, B's order wants B first, and both have a
                // count of 1.
                if (!winner) {
                    // The message is built while retval still exists, as it lists its names. It is
                    // mortal, whereas retval and heads must be released by hand because the croak
                    // does not return.
                    SV *msg = Zorv_sv_2mortal(
                        Zorv_newSVpvf("Inconsistent hierarchy during C3 merge of class '%s':\n\t"
                                      "current merge results [\n",
                                      HEK_KEY(stashhek)));
                    for (I32 i = 0; i <= AvFILLp(retval); i++)
                        Zorv_sv_catpvf(msg, "\t\t%-p,\n", (void *)AvARRAY(retval)[i]);
                    Zorv_sv_catpvf(msg, "\t]\n\tmerging failed on '%-p'", (void *)cand);
                    SvREFCNT_dec((SV *)retval);
                    Zorv_safesysfree(heads);
                    Zorv_croak("%-p", (void *)msg);
                }
            }
            Zorv_safesysfree(heads);
        }
    } else {
        retval = (AV *)Zorv_newSV_type(SVt_PVAV);
        Zorv_av_push(retval, Zorv_newSVhek(stashhek));
    }
    // Scripts get references to this very array from mro::get_linear_isa, so it is made read-only
    // to keep them from changing the cached order.
    SvFLAGS(retval) |= SVf_READONLY;
    return (AV *)Zorv_mro_set_private_data(meta, &c3_alg, (SV *)retval);
}

// The innermost named sub of the context stack, from cxix of the level topsi
// outward; cxix ends one below the frame found.
void S_enclosing_method(ZORVSI *&topsi, I32 &cxix, SV *name, const char *&subname) {
    // Frames running the sub in ZV_DBsub are passed over below, so they are not mistaken for the
    // wrapper or the method.
    const CV *dbcv =
        ZV_DBsub && isGV_with_GP(ZV_DBsub) && GvGP(ZV_DBsub) ? GvCV(ZV_DBsub) : nullptr;
    for (;;) {
        // This level has no frames left, so the search goes on in the one before it. Reaching the
        // main level or the end of the chain means there was no enclosing method.
        while (cxix < 0) {
            if (topsi->si_type == ZORVSI_MAIN || !topsi->si_prev)
                Zorv_croak("next::method/next::can/maybe::next::method must be used in method "
                           "context");
            topsi = topsi->si_prev;
            cxix = topsi->si_cxix;
        }
        const context_frame *cx = &topsi->si_cxstack[cxix];
        if (CxTYPE(cx) != CXt_SUB || (dbcv && cx->cx_u.sub.cv == dbcv)) {
            cxix--;
            continue;
        }
        GV *cvgv = cx->cx_u.sub.cv ? CvGV(cx->cx_u.sub.cv) : nullptr;
        if (!cvgv || SvTYPE(cvgv) != SVt_PVGV) {
            cxix--;
            continue;
        }
        // Writes the full name, such as "Foo::bar", into name. subname will point into that
        // buffer, after the last colon, so it is valid only until name is written again.
        Zorv_gv_efullname4(name, cvgv, nullptr, true);
        const char *colon =
            SvPOK(name) ? (const char *)memrchr(SvPVX(name), ':', SvCUR(name)) : nullptr;
        if (!colon)
            Zorv_croak("next::method/next::can/maybe::next::method cannot find enclosing method");
        subname = colon + 1;
        // Anonymous subs are skipped, so a closure called inside a method finds the named method
        // further out.
        if (SvPVX(name) + SvCUR(name) - subname == 8 && memcmp(subname, "__ANON__", 8) == 0) {
            cxix--;
            continue;
        }
        // Steps past the frame found, so that a second call with the same topsi and cxix continues
        // with the caller.
        cxix--;
        return;
    }
}

} // namespace

extern "C" {

void XS_mro_get_linear_isa(CV *cv) {
    const S_xs a = S_args();
    if (a.items < 1 || a.items > 2)
        Zorv_croak_xs_usage(cv, "classname [, type ]");
    SV *classname = S_st(a, 0);
    HV *class_stash = Zorv_gv_stashsv(classname, 0);
    AV *lin;
    // An unknown class is not an error: the result is a fresh array holding just the name given.
    // The reference takes over that array, while the cached one at the end gets an added
    // reference.
    if (!class_stash) {
        AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
        Zorv_av_push(av, Zorv_newSVsv(classname));
        S_return1(a, Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)av)));
        return;
    }
    if (a.items > 1) {
        const mro_alg *algo = Zorv_mro_get_from_name(S_st(a, 1));
        if (!algo)
            Zorv_croak("Invalid mro name: '%-p'", (void *)S_st(a, 1));
        // Resolves with the named algorithm from level 0; for "c3" this leads to S_resolve_c3.
        lin = algo->resolve(class_stash, 0);
    } else {
        lin = Zorv_mro_get_linear_isa(class_stash);
    }
    S_return1(a, Zorv_sv_2mortal(Zorv_newRV((SV *)lin)));
}

void XS_mro_set_mro(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "classname, type");
    SV *classname = S_st(a, 0);
    // GV_ADD creates the package if needed, so the order can be set before the class has any code.
    HV *class_stash = Zorv_gv_stashsv(classname, GV_ADD);
    if (!class_stash)
        Zorv_croak("Cannot create class: '%-p'!", (void *)classname);
    Zorv_mro_set_mro(HvMROMETA(class_stash), S_st(a, 1));
    S_return0(a);
}

void XS_mro_get_mro(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "classname");
    HV *class_stash = Zorv_gv_stashsv(S_st(a, 0), 0);
    SV *name;
    if (class_stash) {
        const mro_alg *which = HvMROMETA(class_stash)->mro_which;
        name = Zorv_newSVpvn_flags(which->name, which->length,
                                   SVs_TEMP | ((which->kflags & HVhek_UTF8) ? SVf_UTF8 : 0));
    } else {
        // A package that does not exist reports "dfs" and is not created by asking.
        name = Zorv_newSVpvn_flags("dfs", 3, SVs_TEMP);
    }
    S_return1(a, name);
}

void XS_mro_get_isarev(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "classname");
    AV *ret = (AV *)Zorv_newSV_type(SVt_PVAV);
    // The mortal reference owns ret from the start, so a die while the names are copied does not
    // leak it.
    SV *rv = Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)ret));
    if (HV *isarev = S_isarev_of(S_st(a, 0))) {
        Zorv_hv_iterinit(isarev);
        while (HE *he = Zorv_hv_iternext_flags(isarev, 0))
            Zorv_av_push(ret, Zorv_newSVsv(Zorv_hv_iterkeysv(he)));
    }
    S_return1(a, rv);
}

void XS_mro_is_universal(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "classname");
    SV *classname = S_st(a, 0);
    STRLEN len;
    const char *pv = Zorv_sv_2pv_flags(classname, &len, SVopt_GET_MAGIC);
    // True for UNIVERSAL itself, and also for a class listed in the index as having UNIVERSAL
    // among its heirs, since everything inherits through that.
    bool yes = len == 9 && memcmp(pv, "UNIVERSAL", 9) == 0;
    if (!yes) {
        HV *isarev = S_isarev_of(classname);
        yes = isarev &&
              Zorv_hv_common(isarev, nullptr, "UNIVERSAL", 9, 0, HV_ACTION_EXISTS, nullptr, 0);
    }
    S_return1(a, yes ? &ZV_sv_yes : &ZV_sv_no);
}

void XS_mro_invalidate_all_method_caches(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 0)
        Zorv_croak_xs_usage(cv, "");
    ZV_sub_generation++;
    S_return0(a);
}

void XS_mro_get_pkg_gen(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "classname");
    HV *class_stash = Zorv_gv_stashsv(S_st(a, 0), 0);
    // A package that does not exist gives 0 rather than an error.
    const IV gen = class_stash ? (IV)HvMROMETA(class_stash)->pkg_gen : 0;
    S_return1(a, Zorv_sv_2mortal(Zorv_newSViv(gen)));
}

void XS_mro__nextcan(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "self, throw_nomethod");
    SV *self = S_st(a, 0);
    SV *flag = S_st(a, 1);
    const bool throw_nomethod = (SvIOK(flag) ? SvIVX(flag) : Zorv_sv_2iv_flags(flag, 0)) != 0;

    // self may be an object or a class name. For a name GV_ADD creates the package, so selfstash
    // can be used even when nothing was defined in it.
    HV *selfstash = Zorv_sv_isobject(self) ? SvSTASH(SvRV(self)) : Zorv_gv_stashsv(self, GV_ADD);
    const char *hvname = selfstash ? HvNAME_get(selfstash) : nullptr;
    if (!hvname)
        Zorv_croak("Can't use anonymous symbol table for method lookup");

    // The first named sub is the wrapper that called us, the second the method.
    ZORVSI *topsi = ZV_curstackinfo;
    I32 cxix = topsi->si_cxix;
    // Both calls below write into this SV. The second replaces the wrapper's name with the
    // method's and sets subname anew, so the lengths must be worked out after it.
    SV *fqname = Zorv_sv_newmortal();
    const char *subname = nullptr;
    S_enclosing_method(topsi, cxix, fqname, subname);
    S_enclosing_method(topsi, cxix, fqname, subname);
    const char *fq = SvPVX(fqname);
    const STRLEN subname_len = (STRLEN)(fq + SvCUR(fqname) - subname);
    // For "Foo::bar" subname starts at offset 5: its length is 8 - 5 = 3, and 5 - 2 = 3
    // characters, without the two colons, give the package "Foo".
    SV *stashname = Zorv_newSVpvn_flags(fq, (STRLEN)(subname - fq - 2), SVs_TEMP);

    mro_meta *selfmeta = HvMROMETA(selfstash);
    // The cache belongs to the object's class and is keyed by the calling method's full name,
    // because the same method can have a different successor in each class that inherits it.
    HV *nmcache = selfmeta->mro_nextmethod;
    if (!nmcache) {
        nmcache = selfmeta->mro_nextmethod = (HV *)Zorv_newSV_type(SVt_PVHV);
    } else if (HE *he = S_fetch_ent(nmcache, fqname, false)) {
        SV *val = HeVAL(he);
        // An entry of &ZV_sv_undef, compared by address, records an earlier search that found
        // nothing; it still has to honour throw_nomethod.
        if (val != &ZV_sv_undef) {
            S_return1(a, Zorv_sv_2mortal(Zorv_newRV(val)));
            return;
        }
        if (throw_nomethod)
            Zorv_croak("No next::method '%-p' found for %s",
                       (void *)Zorv_newSVpvn_flags(subname, subname_len, SVs_TEMP), hvname);
        S_return0(a);
        return;
    }

    // The C3 order is used here whatever algorithm the class has set for ordinary method lookup.
    AV *linear = S_mro_get_linear_isa_c3(selfstash, 0);
    SV **svp = AvARRAY(linear);
    I32 entries = (I32)AvFILLp(linear) + 1;
    // Skips up to and including the calling method's class. For D, B, C, A and a method in B this
    // stops with entries at 2 and svp at C. If the class is not in the list, entries ends at -1,
    // which the > 0 test of the next loop turns into no candidates.
    while (entries--)
        if (Zorv_sv_eq(*svp++, stashname))
            break;
    while (entries-- > 0) {
        SV *linear_sv = *svp++;
        HV *curstash = Zorv_gv_stashsv(linear_sv, 0);
        // A parent named in @ISA but never created gives a warning, and the search goes on with
        // the next class.
        if (!curstash) {
            Zorv_ck_warner(ZORV_WARN_SYNTAX, "Can't locate package %-p for @%s::ISA",
                           (void *)linear_sv, hvname);
            continue;
        }
        SV **gvp = (SV **)Zorv_hv_common(curstash, nullptr, subname, subname_len, 0, HV_ACTION_SLOT,
                                         nullptr, 0);
        if (!gvp)
            continue;
        GV *candidate = (GV *)*gvp;
        // The slot can hold something simpler than a glob, so it is made into one before its sub
        // is read.
        if (SvTYPE(candidate) != SVt_PVGV)
            Zorv_gv_init(candidate, curstash, subname, subname_len, 1);
        // Only a sub of the class itself counts: a parent's method cache entry
        // may not be the next method of this class.
        CV *cand_cv;
        if (SvTYPE(candidate) == SVt_PVGV && GvGP(candidate) && (cand_cv = GvCV(candidate)) &&
            !GvCVGEN(candidate)) {
            // The cache keeps the reference counted here; the one returned to the script is
            // counted separately by Zorv_newRV.
            Zorv_hv_common(nmcache, fqname, nullptr, 0, 0, HV_ACTION_STORE,
                           SvREFCNT_inc((SV *)cand_cv), 0);
            S_return1(a, Zorv_sv_2mortal(Zorv_newRV((SV *)cand_cv)));
            return;
        }
    }
    // The miss is stored before the possible croak, so a repeated call is answered from the cache
    // even when this one dies.
    Zorv_hv_common(nmcache, fqname, nullptr, 0, 0, HV_ACTION_STORE, &ZV_sv_undef, 0);
    if (throw_nomethod)
        Zorv_croak("No next::method '%-p' found for %s",
                   (void *)Zorv_newSVpvn_flags(subname, subname_len, SVs_TEMP), hvname);
    S_return0(a);
}

void boot_mro(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.02");
    static const char file[] = "mro.cpp";
    Zorv_newXS_flags("mro::get_linear_isa", XS_mro_get_linear_isa, file, "$;$", 0);
    Zorv_newXS_flags("mro::set_mro", XS_mro_set_mro, file, "$$", 0);
    Zorv_newXS_flags("mro::get_mro", XS_mro_get_mro, file, "$", 0);
    Zorv_newXS_flags("mro::get_isarev", XS_mro_get_isarev, file, "$", 0);
    Zorv_newXS_flags("mro::is_universal", XS_mro_is_universal, file, "$", 0);
    Zorv_newXS_flags("mro::invalidate_all_method_caches", XS_mro_invalidate_all_method_caches, file,
                     "", 0);
    Zorv_newXS_flags("mro::get_pkg_gen", XS_mro_get_pkg_gen, file, "$", 0);
    Zorv_newXS("mro::_nextcan", XS_mro__nextcan, file);
    // Makes "c3" known to the interpreter. The table is passed by address, which works because
    // c3_alg has static storage.
    Zorv_mro_register(&c3_alg);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
