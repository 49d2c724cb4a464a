// The native subs of package re and the methods behind %+ and %-. They read the
// last match only through its pattern's engine table, so a pattern of another
// engine answers through its own.
#include "xs_internal.h"

namespace {

// Leaves the arguments in place and puts one more value above them.
void xs_push_above(SV *sv) {
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
}

// The pointer is borrowed from the current match op; null means that there is no match to ask
// about.
REGEXP *S_last_match() {
    return ZV_curpm ? ZV_curpm->op_pmregexp : nullptr;
}

// Takes over the reference the engine returned; null becomes the shared undef, which needs no
// release.
SV *S_mortal_or_undef(SV *sv) {
    return sv ? Zorv_sv_2mortal(sv) : &ZV_sv_undef;
}

// The pattern of the last match and the view the tie object holds; false when
// either is missing.
bool S_tied(const Args &a, REGEXP *&rx, U32 &flags) {
    // `flags` is set only when the answer is true. The tie object is read as argument 0, so
    // callers must check the argument count first.
    rx = S_last_match();
    SV *obj = a.arg(0);
    if (!rx || !SvROK(obj))
        return false;
    flags = (U32)Zorv_sv_2iv_flags(SvRV(obj), SVopt_GET_MAGIC);
    return true;
}

// The writing methods: refused at once without a match, else by the engine.
void S_tie_write(CV *cv, I32 want, const char *usage, U32 op, bool localizing_ok) {
    const Args a = xs_args();
    if (a.items != want)
        Zorv_croak_xs_usage(cv, usage);
    REGEXP *rx;
    U32 flags;
    if (!S_tied(a, rx, flags)) {
        // STORE may run while a localized value is being put in place or restored; without a match
        // it then answers undef instead of croaking.
        if (localizing_ok && ZV_localizing) {
            xs_return1(a, &ZV_sv_undef);
            return;
        }
        Zorv_croak("%s", ZV_no_modify);
    }
    // Arguments the method does not have become null: DELETE passes no value, CLEAR neither key
    // nor value.
    SV *key = want > 1 ? a.arg(1) : nullptr;
    SV *value = want > 2 ? a.arg(2) : nullptr;
    // View and operation share one word, and the engine picks both out of it. Whether the write is
    // refused is the engine's decision.
    RX_ENGINE(rx)->named_buff(rx, key, value, flags | op);
}

// The iterating and scalar methods: a mortal answer above the arguments, or undef.
void S_tie_read(CV *cv, I32 want, const char *usage, U32 op) {
    const Args a = xs_args();
    if (a.items != want)
        Zorv_croak_xs_usage(cv, usage);
    REGEXP *rx;
    U32 flags;
    if (!S_tied(a, rx, flags)) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    SV *ret;
    // SCALAR goes through the general entry point, the two key methods through the iterator.
    // FIRSTK hands it no last key; NEXTK hands it the key to continue from.
    if (op == NAMED_SCALAR)
        ret = RX_ENGINE(rx)->named_buff(rx, nullptr, nullptr, flags | op);
    else
        ret = RX_ENGINE(rx)->named_buff_iter(rx, want > 1 ? a.arg(1) : nullptr, flags | op);
    if (!ret) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    xs_push_above(Zorv_sv_2mortal(ret));
}

} // namespace

extern "C" {

void XS_re_is_regexp(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    xs_return1(a, Zorv_get_re_arg(a.arg(0)) ? &ZV_sv_yes : &ZV_sv_no);
}

void XS_re_regname(CV *cv) {
    const Args a = xs_args();
    if (a.items < 1 || a.items > 2)
        Zorv_croak_xs_usage(cv, "name[, all ]");
    REGEXP *rx = S_last_match();
    if (!rx) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    // All groups of the name are asked for only when a second argument is given and true.
    const U32 view = a.items == 2 && SvTRUE(a.arg(1)) ? NAMED_ALL : NAMED_ONE;
    SV *ret = RX_ENGINE(rx)->named_buff(rx, a.arg(0), nullptr, NAMED_REGNAME | NAMED_FETCH | view);
    xs_return1(a, S_mortal_or_undef(ret));
}

void XS_re_regnames(CV *cv) {
    const Args a = xs_args();
    if (a.items > 1)
        Zorv_croak_xs_usage(cv, "[all]");
    REGEXP *rx = S_last_match();
    if (!rx) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    const U32 view = a.items == 1 && SvTRUE(a.arg(0)) ? NAMED_ALL : NAMED_ONE;
    SV *ret = RX_ENGINE(rx)->named_buff(rx, nullptr, nullptr, NAMED_REGNAMES | view);
    // Must be tested before the dereference below: an engine may have no names to give.
    if (!ret) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    Zorv_sv_2mortal(ret); // released however this ends
    AV *names = (AV *)SvRV(ret);
    const I32 n = Zorv_av_len(names) + 1;
    // Names overwrite the arguments from the first slot up, so `all` has been read before this
    // point.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, n);
    // Each name gets a reference of its own, since the array may be freed along with the mortal
    // `ret` while the names are still on the stack.
    for (I32 i = 0; i < n; i++) {
        SV **entry = Zorv_av_fetch(names, i, 0);
        if (!entry || !*entry)
            Zorv_croak("NULL array element in re::regnames()");
        *++sp = Zorv_sv_2mortal(SvREFCNT_inc(*entry));
    }
    ZV_stack_sp = sp;
}

void XS_re_regnames_count(CV *cv) {
    const Args a = xs_args();
    if (a.items != 0)
        Zorv_croak_xs_usage(cv, "");
    REGEXP *rx = S_last_match();
    if (!rx) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    xs_return1(a, S_mortal_or_undef(
                      RX_ENGINE(rx)->named_buff(rx, nullptr, nullptr, NAMED_REGNAMES_COUNT)));
}

// In list context it answers the pattern text and its modifier letters, otherwise one copy of the
// regexp as a scalar. An argument that is no regexp gives undef in list context and false
// elsewhere.
void XS_re_regexp_pattern(CV *cv) {
    const Args a = xs_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    const bool list = op_gimme(ZV_op) == G_ARRAY;
    REGEXP *rx = Zorv_get_re_arg(a.arg(0));
    if (!rx) {
        xs_return1(a, list ? &ZV_sv_undef : &ZV_sv_no);
        return;
    }
    if (!list) {
        xs_return1(a, Zorv_sv_2mortal(Zorv_newSVsv((SV *)rx)));
        return;
    }
    SV *pattern = Zorv_sv_2mortal(Zorv_newSVpvn(RX_PRECOMP(rx), RX_PRELEN(rx)));
    // The copied bytes do not say how they are encoded, so the flag has to be carried over by
    // hand.
    if (SvUTF8(rx))
        SvFLAGS(pattern) |= SVf_UTF8;
    // A letter's position is its bit number in the flags: m is bit 0, i is bit 2. Flags with bits
    // 0 and 2 set give "mi". Reordering the string would mislabel the modifiers.
    static const char letters[] = "msixp";
    // Has room for every letter at once; the length is passed on, so no terminator is written.
    char mods[sizeof letters];
    STRLEN len = 0;
    for (U32 i = 0; letters[i]; i++)
        if (RX_EXTFLAGS(rx) & (1u << i))
            mods[len++] = letters[i];
    SV *modifiers = Zorv_sv_2mortal(Zorv_newSVpvn(mods, len));
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 2);
    sp[1] = pattern;
    sp[2] = modifiers;
    ZV_stack_sp = sp + 2;
}

void XS_Tie_Hash_NamedCapture_FETCH(CV *cv) {
    const Args a = xs_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "$key, $flags");
    REGEXP *rx;
    U32 flags;
    SV *ret = nullptr;
    // Without a match or a proper tie object `ret` stays null and the read answers undef, where a
    // write would croak.
    if (S_tied(a, rx, flags))
        ret = RX_ENGINE(rx)->named_buff(rx, a.arg(1), nullptr, flags | NAMED_FETCH);
    if (!ret) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    xs_push_above(Zorv_sv_2mortal(ret));
}

// The final true allows a store without a match while localizing; DELETE and CLEAR always croak in
// that case.
void XS_Tie_Hash_NamedCapture_STORE(CV *cv) {
    S_tie_write(cv, 3, "$key, $value, $flags", NAMED_STORE, true);
}

void XS_Tie_Hash_NamedCapture_DELETE(CV *cv) {
    S_tie_write(cv, 2, "$key, $flags", NAMED_DELETE, false);
}

void XS_Tie_Hash_NamedCapture_CLEAR(CV *cv) {
    S_tie_write(cv, 1, "$flags", NAMED_CLEAR, false);
}

void XS_Tie_Hash_NamedCapture_EXISTS(CV *cv) {
    const Args a = xs_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "$key, $flags");
    REGEXP *rx;
    U32 flags;
    if (!S_tied(a, rx, flags)) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    SV *ret = RX_ENGINE(rx)->named_buff(rx, a.arg(1), nullptr, flags | NAMED_EXISTS);
    // Unlike in FETCH, the answer is not made mortal, so the engine must return a scalar whose
    // reference is not the caller's to release.
    xs_push_above(ret ? ret : &ZV_sv_undef);
}

void XS_Tie_Hash_NamedCapture_FIRSTK(CV *cv) {
    S_tie_read(cv, 1, "", NAMED_FIRSTKEY);
}

void XS_Tie_Hash_NamedCapture_NEXTK(CV *cv) {
    S_tie_read(cv, 2, "$lastkey", NAMED_NEXTKEY);
}

void XS_Tie_Hash_NamedCapture_SCALAR(CV *cv) {
    S_tie_read(cv, 1, "", NAMED_SCALAR);
}

// Answers the two view values in a fixed order, single group first and then all groups; callers
// tell them apart by position alone.
void XS_Tie_Hash_NamedCapture_flags(CV *cv) {
    const Args a = xs_args();
    if (a.items != 0)
        Zorv_croak_xs_usage(cv, "");
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 2);
    sp[1] = Zorv_sv_2mortal(Zorv_newSVuv(NAMED_ONE));
    sp[2] = Zorv_sv_2mortal(Zorv_newSVuv(NAMED_ALL));
    ZV_stack_sp = sp + 2;
}

} // extern "C"
