// Handle operations the print and line-input ops call; the I/O ops' own
// definitions replace them. Writing a value works; opening, closing and the
// glob machinery wait for those ops.
#include "zorv/zorv.h"

extern "C" {

__attribute__((weak)) bool Zorv_do_print(SV *sv, ZorvIO *fp) {
    if (!sv)
        return true;
    if (SvTYPE(sv) == SVt_IV && SvIOK(sv)) {
        if (SvIsUV(sv))
            ZorvIO_printf(fp, "%lu", (unsigned long)SvUVX(sv));
        else
            ZorvIO_printf(fp, "%ld", (long)SvIVX(sv));
        return !Zorv_ZorvIO_error(fp);
    }
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    U8 *tmp = nullptr;
    if (ZorvIO_isutf8(fp)) {
        if (!SvUTF8(sv)) {
            tmp = Zorv_bytes_to_utf8((const U8 *)s, &len);
            s = (const char *)tmp;
        }
    } else if (SvUTF8(sv) && !(CopHINTS(ZV_curcop) & HINT_BYTES)) {
        bool utf8 = true;
        STRLEN blen = len;
        U8 *bytes = Zorv_bytes_from_utf8((const U8 *)s, &blen, &utf8);
        if (utf8) {
            Zorv_ck_warner_d(ZORV_WARN_UTF8, "Wide character in print");
        } else if ((const char *)bytes != s) {
            tmp = bytes;
            s = (const char *)bytes;
            len = blen;
        }
    }
    bool ok = true;
    if (len && Zorv_ZorvIO_write(fp, s, len) == 0)
        ok = false;
    Zorv_safesysfree(tmp);
    return ok && !Zorv_ZorvIO_error(fp);
}

__attribute__((weak)) bool Zorv_do_openn(GV *gv, const char *oname, I32 len, int as_raw, int rawmode,
                                         int rawperm, ZorvIO *supplied_fp, SV **svp, I32 num_svs) {
    (void)gv, (void)oname, (void)len, (void)as_raw, (void)rawmode, (void)rawperm;
    (void)supplied_fp, (void)svp, (void)num_svs;
    Zorv_croak("panic: do_openn without the open op");
}

__attribute__((weak)) bool Zorv_do_close(GV *gv, bool not_implicit) {
    (void)gv, (void)not_implicit;
    Zorv_croak("panic: do_close without the close op");
}

__attribute__((weak)) ZorvIO *Zorv_start_glob(SV *tmpglob, IO *io) {
    (void)tmpglob, (void)io;
    Zorv_croak("panic: start_glob without the glob op");
}

} // extern "C"
