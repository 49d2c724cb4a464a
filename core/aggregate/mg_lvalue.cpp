// Lvalue, element and cache magic. The proxies (substr, vec, pos, keys, $#array,
// deferred elements), user callbacks and breakpoints arrive with their ops; the
// taint mark, the caches and the back-reference list work already.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_missing(const char *name) {
    Zorv_croak("panic: %s without lvalue and element magic", name);
}

} // namespace

extern "C" {

int Zorv_magic_getnkeys(SV *, MAGIC *) {
    S_missing("magic_getnkeys");
}
int Zorv_magic_setnkeys(SV *, MAGIC *) {
    S_missing("magic_setnkeys");
}
int Zorv_magic_getarylen(SV *, MAGIC *) {
    S_missing("magic_getarylen");
}
int Zorv_magic_setarylen(SV *, MAGIC *) {
    S_missing("magic_setarylen");
}
int Zorv_magic_getpos(SV *, MAGIC *) {
    S_missing("magic_getpos");
}
int Zorv_magic_setpos(SV *, MAGIC *) {
    S_missing("magic_setpos");
}
int Zorv_magic_getsubstr(SV *, MAGIC *) {
    S_missing("magic_getsubstr");
}
int Zorv_magic_setsubstr(SV *, MAGIC *) {
    S_missing("magic_setsubstr");
}
int Zorv_magic_getvec(SV *, MAGIC *) {
    S_missing("magic_getvec");
}
int Zorv_magic_setvec(SV *, MAGIC *) {
    S_missing("magic_setvec");
}
int Zorv_magic_getdefelem(SV *, MAGIC *) {
    S_missing("magic_getdefelem");
}
int Zorv_magic_setdefelem(SV *, MAGIC *) {
    S_missing("magic_setdefelem");
}
int Zorv_magic_getuvar(SV *, MAGIC *) {
    S_missing("magic_getuvar");
}
int Zorv_magic_setuvar(SV *, MAGIC *) {
    S_missing("magic_setuvar");
}
int Zorv_magic_setdbline(SV *, MAGIC *) {
    S_missing("magic_setdbline");
}

// A $#array value that outlives its array reads undef.
int Zorv_magic_freearylen_p(SV *sv, MAGIC *mg) {
    (void)sv;
    if (!ZV_in_clean_all) {
        MAGIC *arylen = Zorv_mg_find(mg->mg_obj, ZORV_MAGIC_arylen);
        if (arylen)
            arylen->mg_obj = nullptr;
    }
    return 0;
}

int Zorv_magic_setmglob(SV *sv, MAGIC *mg) {
    mg->mg_len = -1;
    if (!isGV_with_GP(sv))
        SvFLAGS(sv) &= ~SVp_SCREAM;
    return 0;
}

int Zorv_magic_gettaint(SV *sv, MAGIC *mg) {
    (void)sv;
    if (ZV_localizing != 1 && (mg->mg_len & 1))
        ZV_tainted = 1;
    return 0;
}

int Zorv_magic_settaint(SV *sv, MAGIC *mg) {
    (void)sv;
    if (ZV_tainted)
        mg->mg_len |= 1;
    else
        mg->mg_len &= ~1;
    return 0;
}

int Zorv_magic_killbackrefs(SV *sv, MAGIC *mg) {
    return Zorv_sv_kill_backrefs(sv, (AV *)mg->mg_obj);
}

// A compiled form derived from the old contents is dropped on assignment.
int Zorv_magic_setregexp(SV *sv, MAGIC *mg) {
    const int type = mg->mg_type;
    if (type == ZORV_MAGIC_bm)
        SvFLAGS(sv) &= ~(SVf_TAIL | SVf_VALID);
    else if (type == ZORV_MAGIC_fm)
        SvFLAGS(sv) &= ~SVpcv_COMPILED;
    Zorv_sv_unmagic(sv, type);
    return 0;
}

int Zorv_magic_setcollxfrm(SV *sv, MAGIC *mg) {
    (void)sv;
    if (mg->mg_ptr) {
        Zorv_safesysfree(mg->mg_ptr);
        mg->mg_ptr = nullptr;
        mg->mg_len = -1;
    }
    return 0;
}

int Zorv_magic_setutf8(SV *sv, MAGIC *mg) {
    (void)sv;
    Zorv_safesysfree(mg->mg_ptr);
    mg->mg_ptr = nullptr;
    mg->mg_len = -1;
    return 0;
}

} // extern "C"
