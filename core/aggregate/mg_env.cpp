// Magic of %ENV, @ISA and %^H (that of %OVERLOAD is with overloading). The
// environment services and the hints chain are not built yet.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_missing(const char *name) {
    Zorv_croak("panic: %s without environment, @ISA and hints magic", name);
}

} // namespace

extern "C" {

int Zorv_magic_setenv(SV *, MAGIC *) {
    S_missing("magic_setenv");
}
int Zorv_magic_clearenv(SV *, MAGIC *) {
    S_missing("magic_clearenv");
}
int Zorv_magic_set_all_env(SV *, MAGIC *) {
    S_missing("magic_set_all_env");
}
int Zorv_magic_clear_all_env(SV *, MAGIC *) {
    S_missing("magic_clear_all_env");
}
int Zorv_magic_sethint(SV *, MAGIC *) {
    S_missing("magic_sethint");
}
int Zorv_magic_clearhint(SV *, MAGIC *) {
    S_missing("magic_clearhint");
}
int Zorv_magic_clearhints(SV *, MAGIC *) {
    S_missing("magic_clearhints");
}

// A change to @ISA or one of its elements: the class's inheritance changed.
int Zorv_magic_setisa(SV *sv, MAGIC *mg) {
    (void)sv;
    if (ZV_dirty)
        return 0;
    // A list assignment runs the array's own set magic once at its end.
    if (mg->mg_type == ZORV_MAGIC_isaelem && (ZV_delaymagic & 0x4))
        return 0;
    return Zorv_magic_clearisa(nullptr, mg);
}

int Zorv_magic_clearisa(SV *sv, MAGIC *mg) {
    if (ZV_dirty)
        return 0;
    if (sv)
        Zorv_av_clear((AV *)sv);
    // The array's record has the glob *ISA as object; an element's has the array.
    SV *obj = mg->mg_obj;
    HV *stash = nullptr;
    if (obj && SvTYPE(obj) == SVt_PVGV) {
        stash = GvSTASH((GV *)obj);
    } else if (obj) {
        MAGIC *amg = Zorv_mg_find(obj, ZORV_MAGIC_isa);
        if (amg && amg->mg_obj && SvTYPE(amg->mg_obj) == SVt_PVGV)
            stash = GvSTASH((GV *)amg->mg_obj);
    }
    if (stash)
        Zorv_mro_isa_changed_in(stash);
    return 0;
}

} // extern "C"
