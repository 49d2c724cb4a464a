// Exit status rules, the jump to the outermost catch frame and the exit list.
#include <errno.h>
#include <stdlib.h>

#include "interp/lifecycle_internal.h"

extern "C" {

// An exit request becomes a status in ZV_statusvalue, and S_my_exit_jump then unwinds the
// interpreter and jumps with code 2. Zorv_my_exit takes the status from its caller and
// Zorv_my_failure_exit derives one from errno or the earlier status. Zorv_top_env_lost ends the
// process itself, with the stored status only for code 2. Zorv_call_atexit adds function and
// argument pairs to the exit list.
struct exitlistentry *ZV_exitlist = nullptr;
I32 ZV_exitlistlen = 0;
SV *ZV_e_script = nullptr;

void Zorv_dounwind(I32 cxix);

}

ZorvIO *S_error_log() {
    GV *gv = ZV_stderrgv;
    if (gv && SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv) && GvGP(gv) && GvIOp(gv) &&
        IoOFP(GvIOp(gv)))
        return IoOFP(GvIOp(gv));
    return Zorv_ZorvIO_stderr();
}

void S_unwind_to_main_stack() {
    while (ZV_curstack != ZV_mainstack) {
        // The contexts of a stack are popped while it is still the current one; only then is the
        // stack below it switched in.
        Zorv_dounwind(-1);
        ZORVSI *prev = ZV_curstackinfo->si_prev;
        if (!prev) {
            ZorvIO_printf(S_error_log(), "panic: POPSTACK\n");
            Zorv_my_exit(1);
        }
        switch_arg_stack(ZV_curstack, prev->si_stack);
        ZV_curstackinfo = prev;
    }
}

void S_my_exit_jump() {
    if (ZV_e_script) {
        SvREFCNT_dec(ZV_e_script);
        ZV_e_script = nullptr;
    }
    S_unwind_to_main_stack();
    if (ZV_curstackinfo)
        Zorv_dounwind(-1);
    if (ZV_savestack_ix > 0)
        Zorv_leave_scope(0);
    JMPENV_JUMP(2);
}

extern "C" {

void Zorv_my_exit(U32 status) {
    switch (status) {
    case 0:
        ZV_statusvalue = 0;
        ZV_statusvalue_posix = 0;
        break;
    case 1:
        ZV_statusvalue = 1;
        ZV_statusvalue_posix = 1;
        break;
    case (U32)-1:
        ZV_statusvalue = -1;
        break;
    default:
        // Only the low 16 bits are kept: 0x10100 becomes 0x100.
        ZV_statusvalue = (I32)(status & 0xffff);
        break;
    }
    S_my_exit_jump();
}

// Picks a status that is never 0: errno first, then the high byte of the earlier status, then 255.
// With errno 0 and a status of 512, 512 >> 8 gives 2; with both 0 the result is 255.
void Zorv_my_failure_exit(void) {
    int e = errno;
    if (e & 0xff) {
        ZV_statusvalue = e == -1 ? -1 : (e & 0xffff);
    } else {
        I32 s = ZV_statusvalue >> 8;
        if (s & 0xff)
            ZV_statusvalue = s == -1 ? -1 : (s & 0xffff);
        else
            ZV_statusvalue = 255;
    }
    S_my_exit_jump();
}

// Continues an exit whose status is already set, for the callers that caught it.
void Zorv_my_exit_jump(void) {
    S_my_exit_jump();
}

void Zorv_top_env_lost(int code) {
    if (code == 2)
        exit(ZV_statusvalue);
    ZorvIO_printf(Zorv_ZorvIO_stderr(), "panic: top_env\n");
    exit(1);
}

void Zorv_call_atexit(void (*fn)(void *), void *ptr) {
    ZorvRenew(ZV_exitlist, ZV_exitlistlen + 1, struct exitlistentry);
    ZV_exitlist[ZV_exitlistlen].fn = fn;
    ZV_exitlist[ZV_exitlistlen].ptr = ptr;
    ++ZV_exitlistlen;
}

} // extern "C"
