// The socket ops: socket, socketpair, bind, connect, listen, accept, shutdown,
// getsockopt and setsockopt, getsockname and getpeername. Addresses cross as the
// system's packed records; data moves through recv, send and the ordinary I/O ops.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

constexpr U32 S_WARN_UNOPENED = 11;
// The value buffer of getsockopt and the address buffer of getsockname.
constexpr STRLEN S_OPT_BUFFER = 256;
constexpr socklen_t S_ACCEPT_BUFFER = 1024;

IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

OP *S_push(SV **sp, SV *sv) {
    sp = extend_arg_stack(sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *S_push_undef(SV **sp) {
    return S_push(sp, &ZV_sv_undef);
}

IO *S_gv_io(GV *gv) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    return GvIOp(gv);
}

// Dies "Bad symbol for filehandle" for anything but a glob.
IO *S_gv_io_add(GV *gv) {
    if (!S_gv_io(gv))
        Zorv_gv_add_by_type(gv, SVt_PVIO);
    return GvIOp(gv);
}

void S_set_cloexec(int fd) {
    fcntl(fd, F_SETFD, fd > ZV_maxsysfd ? FD_CLOEXEC : 0);
}

// The warning of socket and socketpair: unopened or closed.
void S_report_unopened(GV *gv, IO *io) {
    if (Zorv_ckwarn(ZORV_WARN_pack2(S_WARN_UNOPENED, ZORV_WARN_CLOSED)))
        Zorv_report_evil_fh(gv, io, ZV_op->op_type);
}

// The warning of the ops that need an open socket.
void S_report_closed(GV *gv, IO *io) {
    if (Zorv_ckwarn(ZORV_WARN_CLOSED))
        Zorv_report_evil_fh(gv, io, ZV_op->op_type);
}

// Two streams on one descriptor, so that reading and writing keep their own
// buffers. On failure the handle is left without streams and the descriptor closed.
bool S_make_socket_handle(IO *io, int fd) {
    IoIFP(io) = ZorvIO_fdopen(fd, "r");
    IoOFP(io) = ZorvIO_fdopen(fd, "w");
    IoTYPE(io) = 's';
    if (IoIFP(io) && IoOFP(io))
        return true;
    if (IoIFP(io))
        Zorv_ZorvIO_close(IoIFP(io));
    if (IoOFP(io))
        Zorv_ZorvIO_close(IoOFP(io));
    if (!IoIFP(io) && !IoOFP(io))
        close(fd);
    IoIFP(io) = IoOFP(io) = nullptr;
    return false;
}

// The descriptor of an open socket operand, or -1 after the closed-handle warning.
int S_socket_fd(GV *gv) {
    IO *io = S_gv_io_add(gv);
    if (!IoIFP(io)) {
        S_report_closed(gv, io);
        errno = EBADF;
        return -1;
    }
    return Zorv_ZorvIO_fileno(IoIFP(io));
}

// A mortal string with room for an option value or an address, zero-filled.
SV *S_new_buffer() {
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    char *buffer = Zorv_sv_grow(sv, S_OPT_BUFFER + 1);
    memset(buffer, 0, S_OPT_BUFFER + 1);
    return sv;
}

} // namespace

extern "C" {

OP *Zorv_pp_socket(void) {
    SV **sp = ZV_stack_sp;
    const int protocol = (int)S_iv(*sp--);
    const int type = (int)S_iv(*sp--);
    const int domain = (int)S_iv(*sp--);
    GV *gv = (GV *)*sp--;
    ZV_stack_sp = sp;
    if (!gv) {
        S_report_unopened(gv, nullptr);
        errno = EBADF;
        return S_push_undef(sp);
    }
    IO *io = S_gv_io_add(gv);
    if (IoIFP(io))
        Zorv_do_close(gv, false);
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, "socket");
    const int fd = socket(domain, type, protocol);
    if (fd < 0)
        return S_push_undef(sp);
    if (!S_make_socket_handle(io, fd))
        return S_push_undef(sp);
    S_set_cloexec(fd);
    return S_push(sp, &ZV_sv_yes);
}

OP *Zorv_pp_sockpair(void) {
    SV **sp = ZV_stack_sp;
    const int protocol = (int)S_iv(*sp--);
    const int type = (int)S_iv(*sp--);
    const int domain = (int)S_iv(*sp--);
    GV *gv2 = (GV *)*sp--;
    GV *gv1 = (GV *)*sp--;
    ZV_stack_sp = sp;
    IO *io1 = gv1 ? S_gv_io_add(gv1) : nullptr;
    IO *io2 = gv2 ? S_gv_io_add(gv2) : nullptr;
    if (!io1 || !io2) {
        if (!io1)
            S_report_unopened(gv1, io1);
        if (!io2)
            S_report_unopened(gv2, io2);
        if (io1 && IoIFP(io1))
            Zorv_do_close(gv1, false);
        if (io2 && IoIFP(io2))
            Zorv_do_close(gv2, false);
        return S_push_undef(sp);
    }
    if (IoIFP(io1))
        Zorv_do_close(gv1, false);
    if (IoIFP(io2))
        Zorv_do_close(gv2, false);
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, "socketpair");
    int fd[2];
    if (socketpair(domain, type, protocol, fd) < 0)
        return S_push_undef(sp);
    const bool ok1 = S_make_socket_handle(io1, fd[0]);
    const bool ok2 = S_make_socket_handle(io2, fd[1]);
    if (!ok1 || !ok2) {
        if (ok1)
            Zorv_do_close(gv1, false);
        if (ok2)
            Zorv_do_close(gv2, false);
        return S_push_undef(sp);
    }
    S_set_cloexec(fd[0]);
    S_set_cloexec(fd[1]);
    return S_push(sp, &ZV_sv_yes);
}

// bind and connect: the op type picks the call.
OP *Zorv_pp_bind(void) {
    SV **sp = ZV_stack_sp;
    SV *addrsv = *sp--;
    GV *gv = (GV *)*sp--;
    ZV_stack_sp = sp;
    const int fd = S_socket_fd(gv);
    if (fd < 0)
        return S_push_undef(sp);
    STRLEN len;
    const char *addr = Zorv_sv_2pv_flags(addrsv, &len, SVopt_GET_MAGIC);
    const bool is_bind = ZV_op->op_type == OP_BIND;
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, is_bind ? "bind" : "connect");
    const int r = is_bind ? bind(fd, (const struct sockaddr *)addr, (socklen_t)len)
                          : connect(fd, (const struct sockaddr *)addr, (socklen_t)len);
    return S_push(sp, r < 0 ? &ZV_sv_undef : &ZV_sv_yes);
}

OP *Zorv_pp_connect(void) {
    return Zorv_pp_bind();
}

OP *Zorv_pp_listen(void) {
    SV **sp = ZV_stack_sp;
    const int backlog = (int)S_iv(*sp--);
    GV *gv = (GV *)*sp--;
    ZV_stack_sp = sp;
    const int fd = S_socket_fd(gv);
    if (fd < 0 || listen(fd, backlog) < 0)
        return S_push_undef(sp);
    return S_push(sp, &ZV_sv_yes);
}

OP *Zorv_pp_accept(void) {
    SV **sp = ZV_stack_sp;
    GV *ggv = (GV *)*sp--;
    GV *ngv = (GV *)*sp--;
    ZV_stack_sp = sp;
    if (!ngv)
        return S_push_undef(sp);
    IO *gio = ggv ? S_gv_io(ggv) : nullptr;
    if (!gio || !IoIFP(gio)) {
        S_report_closed(ggv, gio);
        errno = EBADF;
        return S_push_undef(sp);
    }
    // Vivified before the call, so that a bad operand dies before a descriptor exists.
    IO *nio = S_gv_io_add(ngv);
    union {
        struct sockaddr_storage storage;
        char bytes[S_ACCEPT_BUFFER];
    } addr;
    socklen_t len = sizeof addr;
    const int fd = accept(Zorv_ZorvIO_fileno(IoIFP(gio)), (struct sockaddr *)&addr, &len);
    if (fd < 0)
        return S_push_undef(sp);
    if (IoIFP(nio))
        Zorv_do_close(ngv, false);
    if (!S_make_socket_handle(nio, fd))
        return S_push_undef(sp);
    S_set_cloexec(fd);
    if (len > sizeof addr)
        len = sizeof addr;
    SV *targ = PAD_SV(ZV_op->op_targ);
    Zorv_sv_setpvn(targ, addr.bytes, len);
    set_magic(targ);
    return S_push(sp, targ);
}

OP *Zorv_pp_shutdown(void) {
    SV **sp = ZV_stack_sp;
    const int how = (int)S_iv(*sp--);
    GV *gv = (GV *)*sp--;
    ZV_stack_sp = sp;
    const int fd = S_socket_fd(gv);
    if (fd < 0)
        return S_push_undef(sp);
    SV *targ = PAD_SV(ZV_op->op_targ);
    sv_setiv_fast(targ, shutdown(fd, how) >= 0 ? 1 : 0);
    set_magic(targ);
    return S_push(sp, targ);
}

// getsockopt and setsockopt: the op type picks the call.
OP *Zorv_pp_ssockopt(void) {
    SV **sp = ZV_stack_sp;
    const bool is_get = ZV_op->op_type == OP_GSOCKOPT;
    SV *valsv = is_get ? nullptr : *sp--;
    const int optname = (int)S_iv(*sp--);
    const int level = (int)S_iv(*sp--);
    GV *gv = (GV *)*sp--;
    ZV_stack_sp = sp;
    const int fd = S_socket_fd(gv);
    if (fd < 0)
        return S_push_undef(sp);
    if (is_get) {
        SV *sv = S_new_buffer();
        char *buffer = SvPVX(sv);
        socklen_t len = S_OPT_BUFFER;
        if (getsockopt(fd, level, optname, buffer, &len) < 0)
            return S_push_undef(sp);
        if (len > S_OPT_BUFFER)
            len = S_OPT_BUFFER;
        SvCUR(sv) = len;
        buffer[len] = '\0';
        return S_push(sp, sv);
    }
    if (SvGMAGICAL(valsv))
        Zorv_mg_get(valsv);
    int ivalue;
    const char *buffer;
    STRLEN len;
    if (SvPOKp(valsv)) {
        buffer = Zorv_sv_2pv_flags(valsv, &len, 0);
    } else {
        ivalue = (int)Zorv_sv_2iv_flags(valsv, 0);
        buffer = (const char *)&ivalue;
        len = sizeof ivalue;
    }
    if (setsockopt(fd, level, optname, buffer, (socklen_t)len) < 0)
        return S_push_undef(sp);
    return S_push(sp, &ZV_sv_yes);
}

// getsockname and getpeername: the op type picks the call.
OP *Zorv_pp_getpeername(void) {
    SV **sp = ZV_stack_sp;
    GV *gv = (GV *)*sp--;
    ZV_stack_sp = sp;
    const int fd = S_socket_fd(gv);
    if (fd < 0)
        return S_push_undef(sp);
    SV *sv = S_new_buffer();
    char *buffer = SvPVX(sv);
    socklen_t len = S_OPT_BUFFER;
    const int r = ZV_op->op_type == OP_GETSOCKNAME
                      ? getsockname(fd, (struct sockaddr *)buffer, &len)
                      : getpeername(fd, (struct sockaddr *)buffer, &len);
    if (r < 0)
        return S_push_undef(sp);
    if (len > S_OPT_BUFFER)
        len = S_OPT_BUFFER;
    SvCUR(sv) = len;
    buffer[len] = '\0';
    return S_push(sp, sv);
}

} // extern "C"
