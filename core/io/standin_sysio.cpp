// The end-of-file test and the layer-name scan that getc and binmode call; the
// close and end-of-file primitives' own definitions replace them.
#include <errno.h>

#include "zorv/zorv.h"

extern "C" {

__attribute__((weak)) bool Zorv_do_eof(GV *gv) {
    IO *io = gv && isGV_with_GP(gv) && GvGP(gv) ? GvIOp(gv) : nullptr;
    if (!io)
        return true;
    if (IoTYPE(io) == '>' && Zorv_ckwarn(ZORV_WARN_IO))
        Zorv_report_evil_fh(gv, io, -2);
    while (ZorvIO *fp = IoIFP(io)) {
        if (ZorvIO_has_cntptr(fp) && Zorv_ZorvIO_get_cnt(fp) > 0)
            return false;
        const int saved_errno = errno;
        const int ch = ZorvIO_getc(fp);
        if (ch != EOF) {
            ZorvIO_ungetc(fp, ch);
            errno = saved_errno;
            return false;
        }
        errno = saved_errno;
        if (ZorvIO_canset_cnt(fp) && Zorv_ZorvIO_get_cnt(fp) < -1)
            Zorv_ZorvIO_set_cnt(fp, -1);
        if (!(ZV_op->op_flags & OPf_SPECIAL) || gv != ZV_argvgv || !Zorv_nextargv(gv))
            return true;
    }
    return true;
}

// Both open-mode bits are 0 on this system, so no layer name adds one.
__attribute__((weak)) int Zorv_mode_from_discipline(const char *s, STRLEN len) {
    (void)s, (void)len;
    return 0;
}

} // extern "C"
