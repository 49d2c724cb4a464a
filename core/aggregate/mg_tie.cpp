// Tied-variable magic: every access becomes a method call on the tie object, made on
// a stack level of its own so that the op in progress keeps its argument stack.
#include "ops/pp_internal.h"

namespace {

constexpr U32 S_ANY_OK = 0xff00;
constexpr U32 S_SETSV_FLAGS = 0x602;

// The tie object, or a new mortal reference to the tied value when the tie is a self-tie.
SV *S_tie_obj(SV *sv, const MAGIC *mg) {
    return mg->mg_obj ? mg->mg_obj : Zorv_sv_2mortal(Zorv_newRV(sv));
}

// Pushes the object, the element's key (n > 1) and extra (n > 2) and calls the method.
int S_magic_methcall(SV *sv, const MAGIC *mg, const char *method, I32 flags, int n, SV *extra) {
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, n);
    *++sp = S_tie_obj(sv, mg);
    if (n > 1) {
        if (mg->mg_ptr) {
            if (mg->mg_len >= 0)
                *++sp = Zorv_sv_2mortal(Zorv_newSVpvn(mg->mg_ptr, (STRLEN)mg->mg_len));
            else if (mg->mg_len == HEf_SVKEY)
                *++sp = (SV *)mg->mg_ptr;
        } else if (mg->mg_type == ZORV_MAGIC_tiedelem) {
            *++sp = Zorv_sv_2mortal(Zorv_newSViv(mg->mg_len));
        }
    }
    if (n > 2)
        *++sp = extra;
    ZV_stack_sp = sp;
    return (int)Zorv_call_method(method, flags);
}

// A fetch-like call: the method's scalar result is copied into the value.
int S_magic_methpack(SV *sv, const MAGIC *mg, const char *method) {
    Zorv_push_scope();
    save_tmps();
    push_stack_level(ZORVSI_MAGIC);
    if (S_magic_methcall(sv, mg, method, G_SCALAR, 2, nullptr) > 0) {
        SV *ret = *ZV_stack_sp--;
        Zorv_sv_setsv_flags(sv, ret, S_SETSV_FLAGS);
    }
    pop_stack_level();
    free_tmps_if_any();
    Zorv_pop_scope();
    return 0;
}

bool S_key_defined(const SV *sv) {
    if (SvTYPE(sv) == SVt_BIND)
        sv = sv->sv_u.svu_bind;
    return sv && (SvFLAGS(sv) & S_ANY_OK);
}

} // namespace

// An element read as an rvalue needs no proxy: FETCH gets a copy of the key,
// as the proxy would hold it, and its result is copied into a temporary, as
// the proxy's value would be. The object is held as the proxy held it, until
// the statement's temporaries go, so that an untie inside FETCH leaves it.
SV *S_tied_helem_fetch(HV *hv, const MAGIC *mg, SV *keysv) {
    SV *obj = Zorv_sv_2mortal(SvREFCNT_inc(S_tie_obj((SV *)hv, mg)));
    SV *key = Zorv_sv_2mortal(Zorv_newSVsv(keysv));
    SV *result = Zorv_sv_newmortal();
    Zorv_push_scope();
    save_tmps();
    push_stack_level(ZORVSI_MAGIC);
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 2);
    *++sp = obj;
    *++sp = key;
    ZV_stack_sp = sp;
    if (Zorv_call_method("FETCH", G_SCALAR) > 0) {
        SV *ret = *ZV_stack_sp--;
        if (SvGMAGICAL(ret) || isGV_with_GP(ret)) {
            // The proxy, an lvalue, holds a glob as its name; so does its copy.
            SV *held = Zorv_sv_newmortal();
            Zorv_sv_upgrade(held, SVt_PVLV);
            Zorv_sv_setsv_flags(held, ret, S_SETSV_FLAGS);
            ret = held;
        }
        Zorv_sv_setsv_flags(result, ret, S_SETSV_FLAGS);
    }
    pop_stack_level();
    free_tmps_if_any();
    Zorv_pop_scope();
    return result;
}

extern "C" {

int Zorv_magic_getpack(SV *sv, MAGIC *mg) {
    // The value now holds what FETCH gave; later passes skip the call until a store.
    if (mg->mg_ptr)
        mg->mg_flags |= MGf_GSKIP;
    return S_magic_methpack(sv, mg, "FETCH");
}

int Zorv_magic_setpack(SV *sv, MAGIC *mg) {
    Zorv_push_scope();
    push_stack_level(ZORVSI_MAGIC);
    S_magic_methcall(sv, mg, "STORE", G_SCALAR | G_DISCARD, 3, sv);
    pop_stack_level();
    Zorv_pop_scope();
    return 0;
}

int Zorv_magic_clearpack(SV *sv, MAGIC *mg) {
    return S_magic_methpack(sv, mg, "DELETE");
}

int Zorv_magic_existspack(SV *sv, const MAGIC *mg) {
    return S_magic_methpack(sv, mg, "EXISTS");
}

U32 Zorv_magic_sizepack(SV *sv, MAGIC *mg) {
    I32 answer = 0;
    Zorv_push_scope();
    save_tmps();
    push_stack_level(ZORVSI_MAGIC);
    if (S_magic_methcall(sv, mg, "FETCHSIZE", G_SCALAR, 2, nullptr) > 0) {
        SV *ret = *ZV_stack_sp--;
        const IV size = SvIOK(ret) ? SvIVX(ret) : Zorv_sv_2iv_flags(ret, SVopt_GET_MAGIC);
        if (size < 0)
            Zorv_croak("FETCHSIZE returned a negative value");
        // A size past the signed range of the answer would wrap into a bogus index.
        answer = size > (IV)I32_MAX ? I32_MAX : (I32)(size - 1);
    }
    pop_stack_level();
    free_tmps_if_any();
    Zorv_pop_scope();
    return (U32)answer;
}

int Zorv_magic_wipepack(SV *sv, MAGIC *mg) {
    Zorv_push_scope();
    push_stack_level(ZORVSI_MAGIC);
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 1);
    *++sp = S_tie_obj(sv, mg);
    ZV_stack_sp = sp;
    const I32 n = Zorv_call_method("CLEAR", G_SCALAR | G_DISCARD);
    (void)n;
    pop_stack_level();
    Zorv_pop_scope();
    return 0;
}

int Zorv_magic_nextpack(SV *sv, MAGIC *mg, SV *key) {
    const bool next = S_key_defined(key);
    Zorv_push_scope();
    save_tmps();
    push_stack_level(ZORVSI_MAGIC);
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 2);
    *++sp = S_tie_obj(sv, mg);
    if (next)
        *++sp = key;
    ZV_stack_sp = sp;
    if (Zorv_call_method(next ? "NEXTKEY" : "FIRSTKEY", G_SCALAR) > 0) {
        SV *ret = *ZV_stack_sp--;
        Zorv_sv_setsv_flags(key, ret, S_SETSV_FLAGS);
    }
    pop_stack_level();
    free_tmps_if_any();
    Zorv_pop_scope();
    return 0;
}

SV *Zorv_magic_scalarpack(HV *hv, MAGIC *mg) {
    SV *obj = S_tie_obj((SV *)hv, mg);
    SV *target = SvROK(obj) ? SvRV(obj) : nullptr;
    HV *stash = target && SvOBJECT(target) ? SvSTASH(target) : nullptr;
    if (!stash || !Zorv_gv_fetchmethod_autoload(stash, "SCALAR", 0)) {
        if (HvEITER_get(hv))
            return &ZV_sv_yes;
        SV *key = Zorv_sv_newmortal();
        Zorv_magic_nextpack((SV *)hv, mg, key);
        Zorv_hv_eiter_set(hv, nullptr);
        return SvOK(key) ? &ZV_sv_yes : &ZV_sv_no;
    }
    SV *ret = &ZV_sv_undef;
    Zorv_push_scope();
    push_stack_level(ZORVSI_MAGIC);
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 1);
    *++sp = obj;
    ZV_stack_sp = sp;
    if (Zorv_call_method("SCALAR", G_SCALAR) > 0)
        ret = *ZV_stack_sp--;
    pop_stack_level();
    Zorv_pop_scope();
    return ret;
}

} // extern "C"
