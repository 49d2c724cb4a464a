// Services of other areas that calling subs needs, as weak definitions that the
// real ones replace. Each does what is reachable now and otherwise dies.
#include "zorv/zorv.h"

#define S_WEAK __attribute__((weak))

namespace {

// The sub of a stash's glob of that name, without creating anything.
CV *S_stash_sub(HV *stash, const char *name, I32 len) {
    SV **slot = (SV **)Zorv_hv_common_key_len(stash, name, len, HV_ACTION_SLOT, nullptr, 0);
    if (!slot || !*slot || !isGV_with_GP(*slot) || !GvGP((GV *)*slot))
        return nullptr;
    return GvCV((GV *)*slot);
}

bool S_has_parents(HV *stash) {
    SV **slot = (SV **)Zorv_hv_common_key_len(stash, "ISA", 3, HV_ACTION_SLOT, nullptr, 0);
    if (!slot || !*slot || !isGV_with_GP(*slot) || !GvGP((GV *)*slot))
        return false;
    AV *isa = GvAV((GV *)*slot);
    return isa && AvFILLp(isa) >= 0;
}

} // namespace

extern "C" {

S_WEAK CV *ZV_DBcv = nullptr;
S_WEAK COP *ZV_curcopdb = nullptr;
S_WEAK AV *ZV_beginav = nullptr;
S_WEAK AV *ZV_unitcheckav = nullptr;
S_WEAK AV *ZV_checkav = nullptr;
S_WEAK AV *ZV_initav = nullptr;
S_WEAK AV *ZV_endav = nullptr;

// Without inheritance an AUTOLOAD can only be found where none can exist.
S_WEAK GV *Zorv_gv_autoload4(HV *stash, const char *name, STRLEN len, I32 method) {
    (void)method;
    if (!stash)
        return nullptr;
    if (SvTYPE(stash) != SVt_PVHV)
        Zorv_croak("panic: gv_autoload4 of a package name without method lookup");
    if (len == 8 && memcmp(name, "AUTOLOAD", 8) == 0)
        return nullptr;
    HV *universal = Zorv_gv_stashpvn("UNIVERSAL", 9, 0);
    if (S_stash_sub(stash, "AUTOLOAD", 8) || S_has_parents(stash) ||
        (universal && (S_stash_sub(universal, "AUTOLOAD", 8) || S_has_parents(universal))))
        Zorv_croak("panic: gv_autoload4 without method lookup");
    return nullptr;
}

S_WEAK GV *Zorv_gv_fetchmethod_flags(HV *stash, const char *name, U32 flags) {
    (void)stash;
    (void)flags;
    Zorv_croak("panic: gv_fetchmethod_flags \"%s\" without method lookup", name);
}

S_WEAK void Zorv_get_db_sub(SV **svp, CV *cv) {
    (void)svp;
    (void)cv;
    Zorv_croak("panic: get_db_sub without the debugger services");
}

S_WEAK void Zorv_taint_proper(const char *f, const char *s) {
    (void)f;
    if (ZV_tainted)
        Zorv_croak("panic: taint_proper \"%s\" without taint checks", s);
}

S_WEAK void Zorv_call_list(I32 oldscope, AV *paramList) {
    (void)oldscope;
    (void)paramList;
    Zorv_croak("panic: call_list without the special-block runner");
}

} // extern "C"
