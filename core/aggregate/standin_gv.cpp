// Services of other areas that glob creation calls before those areas exist.
// The variables are weak so that the real definitions replace them.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_missing(const char *name, const char *what) {
    Zorv_croak("panic: %s without %s", name, what);
}

} // namespace

extern "C" {

__attribute__((weak)) CV *ZV_compcv = nullptr;
__attribute__((weak)) GV *ZV_defoutgv = nullptr;
__attribute__((weak)) SV *ZV_formfeed = nullptr;
__attribute__((weak)) SV *ZV_patchlevel = nullptr;
__attribute__((weak)) const char *ZV_chopset = " \n-";
__attribute__((weak)) bool ZV_sawampersand = false;
__attribute__((weak)) U32 ZV_zorvdb = 0;

// No signal is known by name until the signal table exists.
__attribute__((weak)) const char *ZV_sig_name[] = {"ZERO", nullptr};
__attribute__((weak)) SV **ZV_psig_ptr = nullptr;
__attribute__((weak)) SV **ZV_psig_name = nullptr;
__attribute__((weak)) U32 *ZV_psig_pend = nullptr;

__attribute__((weak)) CV *Zorv_newCONSTSUB(HV *, const char *, SV *sv) {
    SvREFCNT_dec(sv);
    S_missing("newCONSTSUB", "op constructors");
}

__attribute__((weak)) I32 Zorv_start_subparse(I32, U32) {
    S_missing("start_subparse", "a parser");
}

// No eval is compiled and no parser object counts errors yet.
__attribute__((weak)) void Zorv_qerror(SV *err) {
    if (ZV_errors)
        Zorv_sv_catsv_flags(ZV_errors, err, 0);
    else
        Zorv_warn("%-p", err);
}

__attribute__((weak)) bool Zorv_is_utf8_idcont(const U8 *) {
    S_missing("is_utf8_idcont", "Unicode tables");
}

__attribute__((weak)) bool Zorv_is_utf8_digit(const U8 *) {
    S_missing("is_utf8_digit", "Unicode tables");
}

__attribute__((weak)) SV *Zorv_new_version(SV *) {
    S_missing("new_version", "version objects");
}

__attribute__((weak)) SV *Zorv_upg_version(SV *, bool) {
    S_missing("upg_version", "version objects");
}

__attribute__((weak)) SV *Zorv_vnumify(SV *) {
    S_missing("vnumify", "version objects");
}

} // extern "C"
