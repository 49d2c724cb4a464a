// Constant overloading: handler subs in the compile-time hints hash replace the
// literal constants of their kind while they are compiled.
#include "lexer/lexer_internal.h"

namespace {

// Passes a literal constant to the sub stored for its kind in the compile-time hints hash and
// returns the replacement. S_new_constant finds the handler by key, calls it on a stack level of
// its own, and reports trouble through Zorv_yyerror while still returning a value. The two helpers
// fetch the error scalar and the hints hash, or null when the glob has no body.
SV *S_errsv() {
    GV *gv = ZV_errgv;
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    return GvSV_(gv);
}

HV *S_hints_hash() {
    GV *gv = ZV_hintgv;
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    return GvHV(gv);
}

} // namespace

// Takes over the caller's reference to sv and returns a value the caller owns. Without a usable
// handler that is sv itself, after an error message.
SV *S_new_constant(const char *s, STRLEN len, const char *key, STRLEN keylen, SV *sv, SV *pv,
                   const char *type, STRLEN typelen) {
    const bool charnames = keylen == 9 && memcmp(key, "charnames", 9) == 0;
    const char *const tname = type ? type : "undef";
    const int tlen = type ? (int)typelen : 5;
    HV *table = S_hints_hash();
    if (!table || !(ZV_hints & HINT_LOCALIZE_HH)) {
        Zorv_yyerror(Zorv_form("Constant(%.*s) unknown: %s", tlen, tname,
                               charnames ? "(possibly a missing \"use charnames ...\")" : ""));
        return sv;
    }
    if (charnames && ZV_parser && ZV_parser->error_count > 0) {
        // The compilation has failed already: no handler is called.
        SvREFCNT_dec(sv);
        return &ZV_sv_undef;
    }
    SV **cvp = (SV **)Zorv_hv_common_key_len(table, key, (I32)keylen, HV_ACTION_SLOT, nullptr, 0);
    if (!cvp || !*cvp || !SvOK(*cvp)) {
        Zorv_yyerror(Zorv_form("Constant(%.*s): %s%.*s%s", tlen, tname, "$^H{", (int)keylen, key,
                               "} is not defined"));
        return sv;
    }
    SV *const cv = *cvp;
    // Made mortal before save_tmps, so free_tmps_if_any below does not release it while it may
    // still be needed as the result.
    Zorv_sv_2mortal(sv);
    if (!pv && s)
        pv = Zorv_newSVpvn_flags(s, len, SVs_TEMP);
    SV *const typesv = type && pv ? Zorv_newSVpvn_flags(type, typelen, SVs_TEMP) : &ZV_sv_undef;

    Zorv_push_stack_level(ZORVSI_OVERLOAD);
    Zorv_push_scope();
    save_tmps();
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 3);
    // The handler sees (text, value, type), or the value alone when there is no text.
    if (pv)
        *++sp = pv;
    *++sp = sv;
    if (pv)
        *++sp = typesv;
    ZV_stack_sp = sp;
    // Inside an eval a dying handler is left to that eval; elsewhere G_EVAL catches it and the
    // message becomes a compile error.
    const bool trap = !ZV_in_eval;
    Zorv_call_sv(cv, G_SCALAR | (trap ? G_EVAL : 0));
    SV *res;
    SV *err = trap ? S_errsv() : nullptr;
    if (err && Zorv_sv_true(err)) {
        Zorv_sv_catpvn_flags(err, "Propagated", 10, SVopt_GET_MAGIC);
        STRLEN elen;
        const char *etext = lex_sv_pv(err, &elen);
        Zorv_yyerror(etext);
        ZV_stack_sp--;
        res = SvREFCNT_inc(sv);
    } else {
        // Counted before the temporaries are freed, since the handler's result may be one of them.
        res = SvREFCNT_inc(*ZV_stack_sp--);
    }
    free_tmps_if_any();
    Zorv_pop_scope();
    Zorv_pop_stack_level();

    if (!SvOK(res))
        Zorv_yyerror(Zorv_form("Constant(%.*s): %s%.*s%s", tlen, tname, "Call to &{$^H{",
                               (int)keylen, key, "}} did not return a defined value"));
    return res;
}
