// The static callback tables of the magic types.
#include "zorv/zorv.h"

// No static table has a copy, dup or local callback.
#define T(get, set, len, clear, free)                                                              \
    { get, set, len, clear, free, nullptr, nullptr, nullptr }
// Slots are positional, so a null pointer has to hold the place of each absent callback; dropping
// one would shift the later callbacks into the wrong slots.
#define none nullptr

extern "C" {

// In C++ a namespace-scope const has internal linkage, even inside extern "C", unless an earlier
// extern declaration is visible; other source files can link to these tables only through such a
// declaration.
const MGVTBL ZV_vtbl_sv = T(Zorv_magic_get, Zorv_magic_set, Zorv_magic_len, none, none);
const MGVTBL ZV_vtbl_env = T(none, Zorv_magic_set_all_env, none, Zorv_magic_clear_all_env, none);
const MGVTBL ZV_vtbl_envelem = T(none, Zorv_magic_setenv, none, Zorv_magic_clearenv, none);
const MGVTBL ZV_vtbl_sig = T(none, none, none, none, none);
const MGVTBL ZV_vtbl_sigelem =
    T(Zorv_magic_getsig, Zorv_magic_setsig, none, Zorv_magic_clearsig, none);
// The len slot yields the last index, not the count: a FETCHSIZE of 3 gives 2, and 0 gives -1
// returned as U32. Clearing calls CLEAR on the tie object.
const MGVTBL ZV_vtbl_pack = T(none, none, Zorv_magic_sizepack, Zorv_magic_wipepack, none);
// Reading copies the FETCH result into the element's value and storing passes that value to STORE.
// Clearing also writes to the value, since the result of DELETE is copied into it.
const MGVTBL ZV_vtbl_packelem =
    T(Zorv_magic_getpack, Zorv_magic_setpack, none, Zorv_magic_clearpack, none);
const MGVTBL ZV_vtbl_dbline = T(none, Zorv_magic_setdbline, none, none, none);
const MGVTBL ZV_vtbl_isa = T(none, Zorv_magic_setisa, none, Zorv_magic_clearisa, none);
const MGVTBL ZV_vtbl_isaelem = T(none, Zorv_magic_setisa, none, none, none);
const MGVTBL ZV_vtbl_arylen = T(Zorv_magic_getarylen, Zorv_magic_setarylen, none, none, none);
const MGVTBL ZV_vtbl_arylen_p = T(none, none, none, none, Zorv_magic_freearylen_p);
const MGVTBL ZV_vtbl_mglob = T(none, Zorv_magic_setmglob, none, none, none);
const MGVTBL ZV_vtbl_nkeys = T(Zorv_magic_getnkeys, Zorv_magic_setnkeys, none, none, none);
const MGVTBL ZV_vtbl_taint = T(Zorv_magic_gettaint, Zorv_magic_settaint, none, none, none);
const MGVTBL ZV_vtbl_substr = T(Zorv_magic_getsubstr, Zorv_magic_setsubstr, none, none, none);
const MGVTBL ZV_vtbl_vec = T(Zorv_magic_getvec, Zorv_magic_setvec, none, none, none);
const MGVTBL ZV_vtbl_pos = T(Zorv_magic_getpos, Zorv_magic_setpos, none, none, none);
// This table, fm and regexp share one set callback, so a change to it affects all three.
const MGVTBL ZV_vtbl_bm = T(none, Zorv_magic_setregexp, none, none, none);
const MGVTBL ZV_vtbl_fm = T(none, Zorv_magic_setregexp, none, none, none);
const MGVTBL ZV_vtbl_uvar = T(Zorv_magic_getuvar, Zorv_magic_setuvar, none, none, none);
const MGVTBL ZV_vtbl_defelem = T(Zorv_magic_getdefelem, Zorv_magic_setdefelem, none, none, none);
const MGVTBL ZV_vtbl_regexp = T(none, Zorv_magic_setregexp, none, none, none);
const MGVTBL ZV_vtbl_regdata = T(none, none, Zorv_magic_regdata_cnt, none, none);
const MGVTBL ZV_vtbl_regdatum =
    T(Zorv_magic_regdatum_get, Zorv_magic_regdatum_set, none, none, none);
// The same function fills the set and free slots, so it has to work for a store and for teardown
// alike.
const MGVTBL ZV_vtbl_amagic = T(none, Zorv_magic_setamagic, none, none, Zorv_magic_setamagic);
const MGVTBL ZV_vtbl_amagicelem = T(none, Zorv_magic_setamagic, none, none, Zorv_magic_setamagic);
const MGVTBL ZV_vtbl_backref = T(none, none, none, none, Zorv_magic_killbackrefs);
const MGVTBL ZV_vtbl_ovrld = T(none, none, none, none, Zorv_magic_freeovrld);
const MGVTBL ZV_vtbl_utf8 = T(none, Zorv_magic_setutf8, none, none, none);
const MGVTBL ZV_vtbl_collxfrm = T(none, Zorv_magic_setcollxfrm, none, none, none);
const MGVTBL ZV_vtbl_hintselem = T(none, Zorv_magic_sethint, none, Zorv_magic_clearhint, none);
const MGVTBL ZV_vtbl_hints = T(none, none, none, Zorv_magic_clearhints, none);

} // extern "C"

#undef T
#undef none
