// Magic of %ENV, @ISA and %^H (that of %OVERLOAD is with overloading).
#include <sys/stat.h>

#include "zorv/zorv.h"

namespace {

constexpr U8 TAINTEDDIR = 0x01;

// An element record's key: bytes, or a key value (length HEf_SVKEY).
const char *S_elem_key(const MAGIC *mg, STRLEN *len) {
    if (mg->mg_len == HEf_SVKEY)
        return Zorv_sv_2pv_flags((SV *)mg->mg_ptr, len, SVopt_GET_MAGIC);
    *len = (STRLEN)mg->mg_len;
    return mg->mg_ptr;
}

// The key of a %^H element as a value; a mortal copy when it is held as bytes.
SV *S_hint_key(const MAGIC *mg) {
    if (mg->mg_len == HEf_SVKEY)
        return (SV *)mg->mg_ptr;
    return Zorv_sv_2mortal(Zorv_newSVpvn_flags(mg->mg_ptr, (STRLEN)mg->mg_len, 0));
}

// Under taint mode: does PATH name a directory that is relative, too long, or
// writable by others?
bool S_path_is_unsafe(const char *s, const char *end) {
    char dir[256];
    while (s < end) {
        I32 len;
        s = Zorv_delimcpy(dir, dir + sizeof dir, s, end, ':', &len);
        if (s < end)
            s++;
        struct stat st;
        if (len >= (I32)sizeof dir || dir[0] != '/' || (stat(dir, &st) == 0 && (st.st_mode & 2)))
            return true;
    }
    return false;
}

} // namespace

extern "C" {

int Zorv_magic_setenv(SV *sv, MAGIC *mg) {
    STRLEN klen;
    const char *key = S_elem_key(mg, &klen);
    STRLEN len = 0;
    const char *text = "";
    if (SvFLAGS(sv) & 0xff00)
        text = Zorv_sv_2pv_flags(sv, &len, 0);
    // The process wants a NUL-terminated name; a key held as bytes may lack it.
    char *name = Zorv_savepvn(key, (I32)klen);
    Zorv_my_setenv(name, text);
    Zorv_safesysfree(name);
    if (ZV_tainting) {
        mg->mg_flags &= ~TAINTEDDIR;
        if (klen == 4 && memcmp(key, "PATH", 4) == 0 && S_path_is_unsafe(text, text + len))
            mg->mg_flags |= TAINTEDDIR;
    }
    return 0;
}

int Zorv_magic_clearenv(SV *, MAGIC *mg) {
    STRLEN klen;
    const char *key = S_elem_key(mg, &klen);
    char *name = Zorv_savepvn(key, (I32)klen);
    Zorv_my_setenv(name, nullptr);
    Zorv_safesysfree(name);
    return 0;
}

// Only `local %ENV` and its scope exit rebuild the environment from the hash.
int Zorv_magic_set_all_env(SV *sv, MAGIC *) {
    if (!ZV_localizing)
        return 0;
    HV *hv = (HV *)sv;
    Zorv_my_clearenv();
    Zorv_hv_iterinit(hv);
    while (HE *entry = Zorv_hv_iternext_flags(hv, 0)) {
        I32 klen;
        const char *key = Zorv_hv_iterkey(entry, &klen);
        SV *val = Zorv_hv_iterval(hv, entry);
        STRLEN vlen;
        const char *text = Zorv_sv_2pv_flags(val, &vlen, SVopt_GET_MAGIC);
        char *name = Zorv_savepvn(key, klen);
        Zorv_my_setenv(name, text);
        Zorv_safesysfree(name);
    }
    return 0;
}

int Zorv_magic_clear_all_env(SV *, MAGIC *) {
    Zorv_my_clearenv();
    return 0;
}

int Zorv_magic_sethint(SV *sv, MAGIC *mg) {
    SV *key = S_hint_key(mg);
    ZV_hints |= HINT_LOCALIZE_HH;
    ZV_compiling.cop_hints_hash = Zorv_refcounted_he_new(ZV_compiling.cop_hints_hash, key, sv);
    return 0;
}

int Zorv_magic_clearhint(SV *, MAGIC *mg) {
    SV *key = S_hint_key(mg);
    ZV_hints |= HINT_LOCALIZE_HH;
    ZV_compiling.cop_hints_hash =
        Zorv_refcounted_he_new(ZV_compiling.cop_hints_hash, key, &ZV_sv_placeholder);
    return 0;
}

int Zorv_magic_clearhints(SV *, MAGIC *) {
    if (ZV_compiling.cop_hints_hash) {
        Zorv_refcounted_he_free(ZV_compiling.cop_hints_hash);
        ZV_compiling.cop_hints_hash = nullptr;
    }
    return 0;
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
