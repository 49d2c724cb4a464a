// Descriptor reference counts, the life of the layer system and its debug log.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "zorv/zorv.h"

extern "C" {

// Indexed by descriptor. It is allocated with plain realloc, so ZorvIO_teardown must release it
// with plain free.
I32 *ZV_zorvio_fd_refcnt = nullptr;
int ZV_zorvio_fd_refcnt_size = 0;
// Three states: 0 means not looked up yet, a negative value means no log, and a positive one is
// the open log.
int ZV_zorvio_debug_fd = 0;
}

namespace {

// The heap is exhausted: one raw write, no formatting, then exit.
[[noreturn]] void S_refcnt_no_mem() {
    int fd = 2;
    if (ZV_stderrgv && SvTYPE(ZV_stderrgv) == SVt_PVGV && isGV_with_GP(ZV_stderrgv) &&
        GvGP(ZV_stderrgv) && GvIOp(ZV_stderrgv) && IoOFP(GvIOp(ZV_stderrgv))) {
        ZorvIO *f = IoOFP(GvIOp(ZV_stderrgv));
        if (ZorvIOValid(f) && (*f)->funcs && (*f)->funcs->Fileno) {
            int got = (int)(*f)->funcs->Fileno(f);
            if (got >= 0)
                fd = got;
        }
    }
    ssize_t r = write(fd, ZV_no_mem, strlen(ZV_no_mem));
    (void)r;
    Zorv_my_exit(1);
}

void S_refcnt_grow(int fd) {
    const int old = ZV_zorvio_fd_refcnt_size;
    // Rounds up to the next multiple of 16 above fd: 20 gives 16 + 16 = 32, and 32 gives 48. The
    // new size is therefore greater than fd, as the caller's indexing needs.
    const int size = (fd & ~15) + 16;
    ZorvIO_debug("More fds - old=%d, need %d, new=%d\n", old, fd, size);
    void *grown = realloc(ZV_zorvio_fd_refcnt, (size_t)size * sizeof(I32));
    if (!grown)
        S_refcnt_no_mem();
    ZV_zorvio_fd_refcnt = (I32 *)grown;
    ZV_zorvio_fd_refcnt_size = size;
    ZorvIO_debug("Zeroing %p, %d\n", (void *)(ZV_zorvio_fd_refcnt + old), size - old);
    // realloc leaves the added part undefined, and a fresh descriptor must start with a count of
    // 0.
    memset(ZV_zorvio_fd_refcnt + old, 0, (size_t)(size - old) * sizeof(I32));
}

const char *S_cop_file(const COP *cop) {
    GV *gv = cop ? CopFILEGV(cop) : nullptr;
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv) || !GvSV_(gv) || !SvPOK(GvSV_(gv)))
        return nullptr;
    return SvPVX_const(GvSV_(gv));
}

// Decides once per run whether the log is wanted and where it goes.
void S_debug_open() {
    const char *name = getenv("ZORVIO_DEBUG");
    // The name first: without one, start-up is spared four queries of the ids.
    if (!name || !*name || ZV_tainting || getuid() != geteuid() || getgid() != getegid()) {
        ZV_zorvio_debug_fd = -1;
        return;
    }
    ZV_zorvio_debug_fd = open(name, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (ZV_zorvio_debug_fd == 0) {
        // Descriptor 0 would read as "not looked up yet": move it out of the way.
        int moved = fcntl(0, F_DUPFD, 1);
        close(0);
        ZV_zorvio_debug_fd = moved;
    }
}

} // namespace

extern "C" {

// Counts one more user of a descriptor, growing the table on demand. Each call needs a matching
// ZorvIOUnix_refcnt_dec.
void ZorvIOUnix_refcnt_inc(int fd) {
    if (fd < 0)
        Zorv_croak("refcnt_inc: fd %d < 0\n", fd);
    if (fd >= ZV_zorvio_fd_refcnt_size)
        S_refcnt_grow(fd);
    const I32 cnt = ++ZV_zorvio_fd_refcnt[fd];
    if (cnt <= 0)
        Zorv_croak("refcnt_inc: fd %d: %d <= 0\n", fd, (int)cnt);
    ZorvIO_debug("refcnt_inc: fd %d refcnt=%d\n", fd, (int)cnt);
}

// Returns the users that remain; at 0 the caller held the last one and may close the descriptor. A
// descriptor that was never counted is fatal here, not ignored.
int ZorvIOUnix_refcnt_dec(int fd) {
    if (fd < 0)
        Zorv_croak("refcnt_dec: fd %d < 0\n", fd);
    if (fd >= ZV_zorvio_fd_refcnt_size)
        Zorv_croak("refcnt_dec: fd %d >= refcnt_size %d\n", fd, ZV_zorvio_fd_refcnt_size);
    if (ZV_zorvio_fd_refcnt[fd] <= 0)
        Zorv_croak("refcnt_dec: fd %d: %d <= 0\n", fd, (int)ZV_zorvio_fd_refcnt[fd]);
    const I32 cnt = --ZV_zorvio_fd_refcnt[fd];
    ZorvIO_debug("refcnt_dec: fd %d refcnt=%d\n", fd, (int)cnt);
    return (int)cnt;
}

void ZorvIO_init(void) {}

void *ZorvIO_clone(void *proto, void *param) {
    (void)param;
    return proto;
}

// Removes only the layers marked ZORVIO_K_DESTRUCT, wherever they sit in a stack, and leaves the
// handles open with their other layers.
void ZorvIO_destruct(void) {
    for (ZorvIOl *table = ZV_zorvio; table; table = (ZorvIOl *)table[0]) {
        for (int i = 1; i < 64; i++) {
            ZorvIO *f = &table[i];
            while (*f) {
                ZorvIO_funcs *tab = (*f)->funcs;
                if (tab && (tab->kind & ZORVIO_K_DESTRUCT)) {
                    ZorvIO_debug("Destruct popping %s\n", tab->name);
                    Zorv_ZorvIO_flush(f);
                    // The pop moves the next record into *f, so f stays where it is; only the
                    // other branch steps down.
                    ZorvIO_pop(f);
                } else {
                    f = ZorvIONext(f);
                }
            }
        }
    }
}

// Closes the handles of the last table first and, within a table, from slot 63 down to 1. The
// recursion has freed the later tables and cleared the link before this one is freed.
void ZorvIO_cleantable(ZorvIOl **tablep) {
    ZorvIOl *table = *tablep;
    if (!table)
        return;
    ZorvIO_cleantable((ZorvIOl **)&table[0]);
    for (int i = 63; i > 0; i--)
        if (table[i])
            Zorv_ZorvIO_close(&table[i]);
    Zorv_mfree(table);
    *tablep = nullptr;
}

void ZorvIO_cleanup(void) {
    ZorvIO_debug("Cleanup layers\n");
    // The standard descriptors outlive the interpreter.
    for (int fd = 0; fd <= 2; fd++)
        ZorvIOUnix_refcnt_inc(fd);
    ZorvIO_cleantable(&ZV_zorvio);
    for (int fd = 0; fd <= 2; fd++)
        ZorvIOUnix_refcnt_dec(fd);
    ZorvIO_list_free(ZV_known_layers);
    // ZorvIO_default_layers and ZorvIO_define_layer build a list when its pointer is null, so
    // freed lists must not stay referenced.
    ZV_known_layers = nullptr;
    ZorvIO_list_free(ZV_def_layerlist);
    ZV_def_layerlist = nullptr;
}

void ZorvIO_teardown(void) {
    if (ZV_zorvio_fd_refcnt) {
        free(ZV_zorvio_fd_refcnt);
        ZV_zorvio_fd_refcnt = nullptr;
        ZV_zorvio_fd_refcnt_size = 0;
    }
}

// Each message is built in full, behind the file and line of the running statement, and then
// written with a single call. The first call settles through S_debug_open whether there is a log.
void ZorvIO_debug(const char *fmt, ...) {
    if (ZORV_LIKELY(ZV_zorvio_debug_fd < 0))
        return;
    if (ZV_zorvio_debug_fd == 0) {
        S_debug_open();
        if (ZV_zorvio_debug_fd <= 0)
            return;
    }
    const char *file = S_cop_file(ZV_curcop);
    SV *sv =
        Zorv_newSVpvf("%s:%ld ", file ? file : "(none)", ZV_curcop ? (long)CopLINE(ZV_curcop) : 0L);
    va_list ap;
    va_start(ap, fmt);
    Zorv_sv_vcatpvfn(sv, fmt, strlen(fmt), &ap, nullptr, 0, nullptr);
    va_end(ap);
    ssize_t r = write(ZV_zorvio_debug_fd, SvPVX_const(sv), SvCUR(sv));
    (void)r;
    SvREFCNT_dec(sv);
}

} // extern "C"
