// The built-in engine's reading of the last match: the numbered groups behind
// $1, $&, the prematch and postmatch texts, and the named groups behind %+ and %-.
#include "zorv/zorv.h"

namespace {

// Whether group k took part in the match, looking no further than limit.
inline bool S_group_set(const regexp *r, I32 k, U32 limit) {
    // Both ends must be set. The bounds are tested first, so a negative or too large number does
    // not index offs.
    return k >= 0 && (U32)k <= limit && (U32)k <= r->group_count && r->offs &&
           r->offs[k].start != -1 && r->offs[k].end != -1;
}

// The group numbers of a name: the value's integer counts them, its buffer holds them.
struct S_groups {
    // Borrowed from the name's value, so it must not be freed or outlive that value.
    const I32 *nums;
    I32 count;
};

S_groups S_groups_of(SV *dat) {
    return {(const I32 *)SvPVX(dat), (I32)SvIVX(dat)};
}

// Whether any group of the name took part in the match up to the last closed one.
bool S_name_set(const regexp *r, SV *dat) {
    // A name may belong to several groups. In (?<n>a)|(?<n>b) matched against "b", group 1 is
    // unset but group 2 is set, so the name counts as set.
    const S_groups g = S_groups_of(dat);
    for (I32 i = 0; i < g.count; i++)
        if (S_group_set(r, g.nums[i], r->lastparen))
            return true;
    return false;
}

// Taint magic goes behind the variable's own first record, which must stay first.
void S_taint_target(SV *sv) {
    // With no magic yet there is no first record to protect.
    if (SvTYPE(sv) < SVt_PVMG || !SvMAGIC(sv)) {
        Zorv_sv_taint(sv);
        return;
    }
    MAGIC *first = SvMAGIC(sv);
    // The first record is unhooked while the taint is added, then put in front of whatever chain
    // results. Its magic flags are kept aside and merged back, because the call sees the chain
    // without it.
    const U32 magical = SvFLAGS(sv) & SVs_MAGICAL;
    SvMAGIC(sv) = first->mg_moremagic;
    Zorv_sv_taint(sv);
    first->mg_moremagic = SvMAGIC(sv);
    SvMAGIC(sv) = first;
    SvFLAGS(sv) |= magical;
}

} // namespace

extern "C" {

// -2 asks for the text before the match, -1 for the text after it, 0 for the match and higher
// numbers for groups. If "hello world" matched at 3 to 7, these give "hel", "orld" and "lo w" for
// the first three.
void Zorv_reg_numbered_buff_fetch(REGEXP *rx, I32 paren, SV *sv) {
    const regexp *r = ReANY(rx);
    const char *s = nullptr;
    SSize_t len = -1;
    if (r->subbeg && r->offs) {
        if (paren == -2) {
            if (r->offs[0].start != -1) {
                s = r->subbeg;
                len = r->offs[0].start;
            }
        } else if (paren == -1) {
            if (r->offs[0].end != -1) {
                s = r->subbeg + r->offs[0].end;
                len = r->sublen - r->offs[0].end;
            }
        } else if (S_group_set(r, paren, r->group_count)) {
            s = r->subbeg + r->offs[paren].start;
            len = r->offs[paren].end - r->offs[paren].start;
        }
    }
    // A group that took no part gives undef, unlike one that matched empty text, which gives an
    // empty string.
    if (!s || len < 0) {
        Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
        return;
    }
    // Pending taint is set aside during the copy, so that only the pattern's own taint, tested
    // below, decides for the variable.
    const U8 tainted = ZV_tainted;
    ZV_tainted = 0;
    Zorv_sv_setpvn(sv, s, (STRLEN)len);
    ZV_tainted = tainted;

    // With RXf_CANY_SEEN the subject's encoding is not enough: the captured bytes must themselves
    // form valid UTF-8.
    bool utf8 = r->extflags & RXf_MATCH_UTF8;
    if (utf8 && (r->extflags & RXf_CANY_SEEN))
        utf8 = len == 0 || Zorv_is_utf8_string((const U8 *)s, (STRLEN)len);
    if (utf8)
        SvFLAGS(sv) |= SVf_UTF8;
    else
        SvFLAGS(sv) &= ~SVf_UTF8;

    if (ZV_tainting) {
        // Text from a match that saw taint passes it on and leaves ZV_tainted raised; otherwise
        // the variable loses any taint it had.
        if (r->extflags & RXf_TAINTED_SEEN) {
            ZV_tainted = 1;
            S_taint_target(sv);
        } else {
            Zorv_sv_untaint(sv);
        }
    }
}

void Zorv_reg_numbered_buff_store(REGEXP *rx, I32 paren, SV const *value) {
    (void)rx;
    (void)paren;
    (void)value;
    // Assignment is an error except while localizing, when the store is silently ignored.
    if (!ZV_localizing)
        Zorv_croak("%s", ZV_no_modify);
}

// The length comes from the offsets alone, without copying the text. An unset group gives 0 and,
// if enabled, a warning, for which sv is passed along.
I32 Zorv_reg_numbered_buff_length(REGEXP *rx, const SV *sv, I32 paren) {
    const regexp *r = ReANY(rx);
    SSize_t from;
    SSize_t to;
    if (paren == -2) {
        if (!r->offs || r->offs[0].start == -1 || r->offs[0].start == 0)
            return 0;
        from = 0;
        to = r->offs[0].start;
    } else if (paren == -1) {
        if (!r->offs || r->offs[0].end == -1 || r->sublen - r->offs[0].end <= 0)
            return 0;
        from = r->offs[0].end;
        to = r->sublen;
    } else if (S_group_set(r, paren, r->group_count)) {
        from = r->offs[paren].start;
        to = r->offs[paren].end;
    } else {
        if (Zorv_ckwarn(ZORV_WARN_UNINITIALIZED))
            Zorv_report_uninit((SV *)sv);
        return 0;
    }
    const SSize_t bytes = to - from;
    // Offsets are in bytes, but UTF-8 text is measured in characters: a lone two-byte character
    // gives 1. Bytes that are not valid UTF-8 fall back to the byte count.
    if (bytes > 0 && (r->extflags & RXf_MATCH_UTF8) && r->subbeg) {
        STRLEN chars = 0;
        if (Zorv_is_utf8_string_loclen((const U8 *)r->subbeg + from, (STRLEN)bytes, nullptr,
                                       &chars))
            return (I32)chars;
    }
    return (I32)bytes;
}

SV *Zorv_reg_named_buff(REGEXP *rx, SV *key, SV *value, U32 flags) {
    (void)value;
    // Fetch must be tested first: Zorv_reg_named_buff_exists calls back with NAMED_FETCH added to
    // its flags and would otherwise recurse without end.
    if (flags & NAMED_FETCH)
        return Zorv_reg_named_buff_fetch(rx, key, flags);
    if (flags & (NAMED_STORE | NAMED_DELETE | NAMED_CLEAR))
        Zorv_croak("%s", ZV_no_modify);
    if (flags & NAMED_EXISTS)
        return Zorv_reg_named_buff_exists(rx, key, flags) ? &ZV_sv_yes : &ZV_sv_no;
    // Tested before the scalar case for the same reason, as Zorv_reg_named_buff_scalar calls back
    // with NAMED_REGNAMES added.
    if (flags & NAMED_REGNAMES)
        return Zorv_reg_named_buff_all(rx, flags);
    if (flags & (NAMED_SCALAR | NAMED_REGNAMES_COUNT))
        return Zorv_reg_named_buff_scalar(rx, flags);
    Zorv_croak("panic: Unknown flags %d in named_buff", (int)flags);
}

SV *Zorv_reg_named_buff_iter(REGEXP *rx, const SV *lastkey, U32 flags) {
    (void)lastkey;
    if (flags & NAMED_FIRSTKEY)
        return Zorv_reg_named_buff_firstkey(rx, flags);
    if (flags & NAMED_NEXTKEY)
        return Zorv_reg_named_buff_nextkey(rx, flags);
    Zorv_croak("panic: Unknown flags %d in named_buff_iter", (int)flags);
}

// Returns a new reference for the caller to release, or null. If a name covers groups 1 and 2 and
// only 2 matched "b", a plain fetch gives "b", while NAMED_ALL gives a list of undef and "b".
SV *Zorv_reg_named_buff_fetch(REGEXP *rx, SV *namesv, U32 flags) {
    if (!rx || !ReANY(rx)->names_hash)
        return nullptr;
    const regexp *r = ReANY(rx);
    HE *he = (HE *)Zorv_hv_common(r->names_hash, namesv, nullptr, 0, 0, 0, nullptr, 0);
    if (!he)
        return nullptr;
    const S_groups g = S_groups_of(HeVAL(he));
    const bool all = flags & NAMED_ALL;
    // Held by a mortal reference while the engine fills it, so a die frees it.
    AV *list = nullptr;
    SV *ref = nullptr;
    if (all) {
        list = (AV *)Zorv_newSV_type(SVt_PVAV);
        ref = Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)list));
    }
    for (I32 i = 0; i < g.count; i++) {
        const I32 k = g.nums[i];
        SV *val = nullptr;
        if (S_group_set(r, k, r->group_count)) {
            val = Zorv_newSVpvn("", 0);
            // Going through the engine table lets an engine with its own fetch supply the text.
            r->engine_table->numbered_buff_FETCH(rx, k, val);
            if (!all)
                return val;
        } else if (all) {
            val = Zorv_newSV(0);
        }
        if (all)
            Zorv_av_push(list, val);
    }
    // The mortal reference will be dropped later, so the caller needs a count of its own.
    return all ? SvREFCNT_inc(ref) : nullptr;
}

bool Zorv_reg_named_buff_exists(REGEXP *rx, SV *key, U32 flags) {
    if (!rx || !ReANY(rx)->names_hash)
        return false;
    // With NAMED_ALL a name exists if the pattern declares it, whether or not it matched.
    if (flags & NAMED_ALL)
        return Zorv_hv_common(ReANY(rx)->names_hash, key, nullptr, 0, 0, HV_ACTION_EXISTS, nullptr,
                              0) != nullptr;
    SV *sv = ReANY(rx)->engine_table->named_buff(rx, key, nullptr, flags | NAMED_FETCH);
    if (!sv)
        return false;
    SvREFCNT_dec(sv);
    return true;
}

SV *Zorv_reg_named_buff_firstkey(REGEXP *rx, U32 flags) {
    const regexp *r = ReANY(rx);
    if (!r->names_hash)
        return nullptr;
    Zorv_hv_iterinit(r->names_hash);
    // NAMED_FIRSTKEY is removed because the iterator tests it first and would come straight back
    // here.
    return r->engine_table->named_buff_iter(rx, nullptr, (flags & ~NAMED_FIRSTKEY) | NAMED_NEXTKEY);
}

SV *Zorv_reg_named_buff_nextkey(REGEXP *rx, U32 flags) {
    const regexp *r = ReANY(rx);
    if (!r->names_hash)
        return nullptr;
    // The position is kept in the names hash itself, so each call resumes after the last key;
    // names without a set group are skipped unless NAMED_ALL is given.
    while (HE *he = Zorv_hv_iternext_flags(r->names_hash, 0))
        if ((flags & NAMED_ALL) || S_name_set(r, HeVAL(he)))
            return Zorv_newSVhek(HeKEY_hek(he));
    return nullptr;
}

SV *Zorv_reg_named_buff_scalar(REGEXP *rx, U32 flags) {
    const regexp *r = ReANY(rx);
    if (!r->names_hash)
        return &ZV_sv_undef;
    if (flags & (NAMED_ALL | NAMED_REGNAMES_COUNT))
        return Zorv_newSViv((IV)HvUSEDKEYS(r->names_hash));
    if (flags & NAMED_ONE) {
        SV *ref = r->engine_table->named_buff(rx, nullptr, nullptr, flags | NAMED_REGNAMES);
        // Zorv_av_len gives the last index, so three names give 2 + 1 and an empty list gives 0.
        const I32 n = Zorv_av_len((AV *)SvRV(ref)) + 1;
        SvREFCNT_dec(ref);
        return Zorv_newSViv(n);
    }
    Zorv_croak("panic: Unknown flags %d in named_buff_scalar", (int)flags);
}

// A pattern without names still yields a reference to an empty list. Walking the hash resets the
// iterator that the key functions share.
SV *Zorv_reg_named_buff_all(REGEXP *rx, U32 flags) {
    const regexp *r = ReANY(rx);
    AV *list = (AV *)Zorv_newSV_type(SVt_PVAV);
    if (HV *names = r->names_hash) {
        Zorv_hv_iterinit(names);
        while (HE *he = Zorv_hv_iternext_flags(names, 0))
            if ((flags & NAMED_ALL) || S_name_set(r, HeVAL(he)))
                Zorv_av_push(list, Zorv_newSVhek(HeKEY_hek(he)));
    }
    return Zorv_newRV_noinc((SV *)list);
}

SV *Zorv_reg_qr_package(REGEXP *rx) {
    (void)rx;
    return Zorv_newSVpvn("Regexp", 6);
}

// The entries are positional and must stay in the order of the fields of reg_engine.
const reg_engine ZV_core_reg_engine = {
    Zorv_re_compile,
    Zorv_regexec_flags,
    Zorv_re_intuit_start,
    Zorv_re_intuit_string,
    Zorv_regfree_internal,
    Zorv_reg_numbered_buff_fetch,
    Zorv_reg_numbered_buff_store,
    Zorv_reg_numbered_buff_length,
    Zorv_reg_named_buff,
    Zorv_reg_named_buff_iter,
    Zorv_reg_qr_package,
};

} // extern "C"
