// The checks taint mode makes before an operation that outside data could
// steer. Callers test ZV_tainting; these do not.
#include "zorv/zorv.h"

namespace {

// Reports tainted data that could steer an operation. Zorv_taint_env inspects the environment
// hash, then PATH, TERM and a short list of other variables; for each finding it sets ZV_tainted
// and passes a format to Zorv_taint_proper. That function does nothing while the flag is clear,
// and otherwise warns or croaks. Only the alias check puts the flag back afterwards; a finding in
// an entry leaves it set when the report was just a warning.
bool S_term_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || c == '+';
}

} // namespace

extern "C" {

// The first slot takes the caller's text, the second the reason that Zorv_taint_proper picks.
const char ZV_no_security[] = "Insecure dependency in %s%s";

void Zorv_taint_proper(const char *f, const char *s) {
    if (!ZV_tainted)
        return;
    if (!f)
        f = ZV_no_security;
    const char *ug;
    if (ZV_euid != ZV_uid)
        ug = " while running setuid";
    else if (ZV_egid != ZV_gid)
        ug = " while running setgid";
    else if (ZV_taint_warn)
        ug = " while running with -t switch";
    else
        ug = " while running with -T switch";
    // Here the call returns, so callers must be ready to carry on after a report.
    if (ZV_unsafe || ZV_taint_warn) {
        Zorv_ck_warner_d(ZORV_WARN_TAINT, f, s, ug);
        return;
    }
    Zorv_croak(f, s, ug);
}

void Zorv_taint_env(void) {
    if (!ZV_envgv)
        return;
    HV *env = GvHV(ZV_envgv);
    if (!env || !SvMAGICAL((SV *)env) || !Zorv_mg_find((SV *)env, ZORV_MAGIC_env)) {
        const bool was_tainted = ZV_tainted;
        GV *egv = GvEGV(ZV_envgv);
        if (!egv)
            egv = ZV_envgv;
        ZV_tainted = 1;
        // A glob still named ENV cannot tell which variable it shares, so the text stays general;
        // one named FOO gives "%ENV is aliased to %FOO".
        if (GvNAMELEN(egv) == 3 && memcmp(GvNAME(egv), "ENV", 3) == 0)
            Zorv_taint_proper("%%ENV is aliased to %s%s", "another variable");
        else
            Zorv_taint_proper("%%ENV is aliased to %%%s%s", GvNAME(egv));
        ZV_tainted = was_tainted;
    }
    // The hash is created if the glob has none, so the lookups below have one to search.
    env = GvHV(ZV_envgv) ? GvHV(ZV_envgv) : GvHV(Zorv_gv_add_by_type(ZV_envgv, SVt_PVHV));

    SV **svp = (SV **)Zorv_hv_common_key_len(env, "PATH", 4, HV_ACTION_SLOT, nullptr, 0);
    if (svp && *svp) {
        if (SvMAGICAL(*svp) && Zorv_sv_tainted(*svp)) {
            ZV_tainted = 1;
            Zorv_taint_proper("Insecure %s%s", "$ENV{PATH}");
        }
        // A PATH whose value is untainted can still be reported, for a directory flagged on its
        // element magic.
        MAGIC *mg = SvMAGICAL(*svp) ? Zorv_mg_find(*svp, ZORV_MAGIC_envelem) : nullptr;
        if (mg && (mg->mg_flags & MGf_TAINTEDDIR)) {
            ZV_tainted = 1;
            Zorv_taint_proper("Insecure directory in %s%s", "$ENV{PATH}");
        }
    }

    svp = (SV **)Zorv_hv_common_key_len(env, "TERM", 4, HV_ACTION_SLOT, nullptr, 0);
    if (svp && *svp && SvMAGICAL(*svp) && Zorv_sv_tainted(*svp)) {
        // Reading the value must not leave the expression state changed.
        const bool was_tainted = ZV_tainted;
        STRLEN len;
        const char *t = SvPOK(*svp) ? SvPVX(*svp) : nullptr;
        if (t)
            len = SvCUR(*svp);
        else
            t = Zorv_sv_2pv_flags(*svp, &len, SVopt_GET_MAGIC);
        ZV_tainted = was_tainted;
        // A tainted TERM passes if it holds only plain name characters: "xterm-256color" is
        // accepted, while "vt100;x" is reported once, at the semicolon.
        for (const char *e = t + len; t < e; t++) {
            if (!S_term_char((unsigned char)*t)) {
                ZV_tainted = 1;
                Zorv_taint_proper("Insecure $ENV{%s}%s", "TERM");
                break;
            }
        }
    }

    static const char *const misc_env[] = {"IFS", "CDPATH", "ENV", "BASH_ENV"};
    for (const char *name : misc_env) {
        svp = (SV **)Zorv_hv_common_key_len(env, name, (I32)strlen(name), HV_ACTION_SLOT,
                                            nullptr, 0);
        if (svp && *svp != &ZV_sv_undef && SvMAGICAL(*svp) && Zorv_sv_tainted(*svp)) {
            ZV_tainted = 1;
            Zorv_taint_proper("Insecure $ENV{%s}%s", name);
        }
    }
}

} // extern "C"
