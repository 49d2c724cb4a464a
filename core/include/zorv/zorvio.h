/* The layered I/O interface: handles, layer records, layer tables and the public
 * functions that dispatch through them. */
#ifndef ZORV_ZORVIO_H
#define ZORV_ZORVIO_H

#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "zorv/types.h"

typedef int64_t Off_t;
typedef char STDCHAR;
typedef struct clone_params CLONE_PARAMS;

typedef struct ZorvIO_funcs ZorvIO_funcs;
typedef struct ZorvIO_list ZorvIO_list;

/* The common head of every layer record. `next` comes first, so the address of a
 * record is the handle of the stack beneath it. */
struct ZorvIOBase {
    ZorvIOl next;
    ZorvIO_funcs *funcs;
    U32 flags;
};

/* flags of a layer record */
#define ZORVIO_F_EOF 0x00000100u
#define ZORVIO_F_CANWRITE 0x00000200u
#define ZORVIO_F_CANREAD 0x00000400u
#define ZORVIO_F_ERROR 0x00000800u
#define ZORVIO_F_TRUNCATE 0x00001000u
#define ZORVIO_F_APPEND 0x00002000u
#define ZORVIO_F_CRLF 0x00004000u
#define ZORVIO_F_UTF8 0x00008000u
#define ZORVIO_F_UNBUF 0x00010000u
#define ZORVIO_F_WRBUF 0x00020000u
#define ZORVIO_F_RDBUF 0x00040000u
#define ZORVIO_F_LINEBUF 0x00080000u
#define ZORVIO_F_TEMP 0x00100000u
#define ZORVIO_F_OPEN 0x00200000u
#define ZORVIO_F_FASTGETS 0x00400000u
#define ZORVIO_F_TTY 0x00800000u

/* kind bits of a layer table */
#define ZORVIO_K_RAW 0x00000001u
#define ZORVIO_K_BUFFERED 0x00000002u
#define ZORVIO_K_CANCRLF 0x00000004u
#define ZORVIO_K_PSEUDO 0x00000010u
#define ZORVIO_K_UTF8 0x00008000u
#define ZORVIO_K_DESTRUCT 0x00010000u
#define ZORVIO_K_MULTIARG 0x00020000u

/* The layer function table. */
struct ZorvIO_funcs {
    Size_t fsize;
    const char *name;
    Size_t size;
    U32 kind;
    IV (*Pushed)(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab);
    IV (*Popped)(ZorvIO *f);
    ZorvIO *(*Open)(ZorvIO_funcs *tab, ZorvIO_list *layers, IV n, const char *mode, int fd,
                    int imode, int perm, ZorvIO *old, int narg, SV **args);
    IV (*Binmode)(ZorvIO *f);
    SV *(*Getarg)(ZorvIO *f, CLONE_PARAMS *param, int flags);
    IV (*Fileno)(ZorvIO *f);
    ZorvIO *(*Dup)(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags);
    SSize_t (*Read)(ZorvIO *f, void *vbuf, Size_t count);
    SSize_t (*Unread)(ZorvIO *f, const void *vbuf, Size_t count);
    SSize_t (*Write)(ZorvIO *f, const void *vbuf, Size_t count);
    IV (*Seek)(ZorvIO *f, Off_t offset, int whence);
    Off_t (*Tell)(ZorvIO *f);
    IV (*Close)(ZorvIO *f);
    IV (*Flush)(ZorvIO *f);
    IV (*Fill)(ZorvIO *f);
    IV (*Eof)(ZorvIO *f);
    IV (*Error)(ZorvIO *f);
    void (*Clearerr)(ZorvIO *f);
    void (*Setlinebuf)(ZorvIO *f);
    STDCHAR *(*Get_base)(ZorvIO *f);
    SSize_t (*Get_bufsiz)(ZorvIO *f);
    STDCHAR *(*Get_ptr)(ZorvIO *f);
    SSize_t (*Get_cnt)(ZorvIO *f);
    void (*Set_ptrcnt)(ZorvIO *f, STDCHAR *ptr, SSize_t cnt);
};

/* A layer list: index 0 is the bottom layer. */
typedef struct ZorvIO_pair {
    ZorvIO_funcs *funcs;
    SV *arg;
} ZorvIO_pair;

struct ZorvIO_list {
    IV refcount;
    IV used;
    IV allocated;
    ZorvIO_pair *entries;
};

/* The unix layer's record. */
typedef struct ZorvIOUnix {
    struct ZorvIOBase base;
    int fd;
    int open_flags;
} ZorvIOUnix;

/* The buffered layer's record, extended by the other buffering layers. */
typedef struct ZorvIOBuf {
    struct ZorvIOBase base;
    STDCHAR *start;
    STDCHAR *limit;
    STDCHAR *cur;
    Off_t start_pos;
    Size_t size;
    IV spare_word;
} ZorvIOBuf;

/* The crlf layer's record: `hidden_cr` is the byte of the read buffer that holds CR
 * in the file but LF while the reader is shown the pair as that one LF. */
typedef struct ZorvIOCrlf {
    ZorvIOBuf base;
    STDCHAR *hidden_cr;
} ZorvIOCrlf;

/* The stdio layer's record. */
typedef struct ZorvIOStdio {
    struct ZorvIOBase base;
    FILE *stream;
} ZorvIOStdio;

/* The mmap layer's record: the current mapping and the ordinary buffer kept aside
 * while it is in use. */
typedef struct ZorvIOMmap {
    ZorvIOBuf base;
    void *map_addr;
    Size_t map_len;
    STDCHAR *saved_buf;
} ZorvIOMmap;

#define ZorvIOSelf(f, type) ((type *)*(f))
#define ZorvIONext(f) (&(*(f))->next)
#define ZorvIOValid(f) ((f) && *(f))

#ifdef __cplusplus
static_assert(sizeof(struct ZorvIO_funcs) == 224, "layer tables are 224 bytes");
static_assert(offsetof(struct ZorvIOBase, next) == 0, "next is the first field");
#endif

ZORV_BEGIN_DECLS

/* ---- state ---- */
extern ZorvIOl *ZV_zorvio;
extern ZorvIO_list *ZV_known_layers;
extern ZorvIO_list *ZV_def_layerlist;
extern I32 *ZV_zorvio_fd_refcnt;
extern int ZV_zorvio_fd_refcnt_size;
extern int ZV_zorvio_debug_fd;

/* ---- built-in layer tables ---- */
extern ZorvIO_funcs ZorvIO_unix;
extern ZorvIO_funcs ZorvIO_zorvio;
extern ZorvIO_funcs ZorvIO_pending;
extern ZorvIO_funcs ZorvIO_utf8;
extern ZorvIO_funcs ZorvIO_byte;
extern ZorvIO_funcs ZorvIO_raw;
extern ZorvIO_funcs ZorvIO_remove;
extern ZorvIO_funcs ZorvIO_crlf;
extern ZorvIO_funcs ZorvIO_stdio;
extern ZorvIO_funcs ZorvIO_mmap;

/* ---- handles and layers ---- */
ZorvIO *ZorvIO_allocate(void);
ZorvIO *ZorvIO_push(ZorvIO *f, ZorvIO_funcs *tab, const char *mode, SV *arg);
void ZorvIO_pop(ZorvIO *f);
void ZorvIO_define_layer(ZorvIO_funcs *tab);
ZorvIO_funcs *ZorvIO_find_layer(const char *name, STRLEN len, int load);
AV *ZorvIO_get_layers(ZorvIO *f);
SV *ZorvIO_tab_sv(ZorvIO_funcs *tab);
void Zorv_boot_core_ZorvIO(void);

/* ---- layer lists and layer strings ---- */
ZorvIO_list *ZorvIO_list_alloc(void);
void ZorvIO_list_free(ZorvIO_list *list);
void ZorvIO_list_push(ZorvIO_list *list, ZorvIO_funcs *funcs, SV *arg);
ZorvIO_list *ZorvIO_clone_list(ZorvIO_list *proto, CLONE_PARAMS *param);
SV *ZorvIO_arg_fetch(ZorvIO_list *av, IV n);
ZorvIO_funcs *ZorvIO_layer_fetch(ZorvIO_list *av, IV n, ZorvIO_funcs *def);
int ZorvIO_parse_layers(ZorvIO_list *av, const char *names);
ZorvIO_list *ZorvIO_default_layers(void);
void ZorvIO_default_buffer(ZorvIO_list *av);
ZorvIO_funcs *ZorvIO_default_layer(IV n);
int ZorvIO_apply_layera(ZorvIO *f, const char *mode, ZorvIO_list *layers, IV n, IV max);
int ZorvIO_apply_layers(ZorvIO *f, const char *mode, const char *names);
int ZorvIO_binmode(ZorvIO *f, int iotype, int mode, const char *names);
const char *Zorv_ZorvIO_context_layers(const char *mode);
ZorvIO_funcs *ZorvIO_layer_from_ref(SV *sv);
ZorvIO_list *ZorvIO_resolve_layers(const char *layers, const char *mode, int narg, SV **args);
ZorvIO *ZorvIO_openn(const char *layers, const char *mode, int fd, int imode, int perm, ZorvIO *old,
                     int narg, SV **args);

/* ---- base operations ---- */
IV ZorvIOBase_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab);
IV ZorvIOBase_popped(ZorvIO *f);
IV ZorvIOBase_binmode(ZorvIO *f);
IV ZorvIOBase_fileno(ZorvIO *f);
SSize_t ZorvIOBase_read(ZorvIO *f, void *vbuf, Size_t count);
SSize_t ZorvIOBase_unread(ZorvIO *f, const void *vbuf, Size_t count);
IV ZorvIOBase_noop_ok(ZorvIO *f);
IV ZorvIOBase_noop_fail(ZorvIO *f);
IV ZorvIOBase_close(ZorvIO *f);
IV ZorvIOBase_eof(ZorvIO *f);
IV ZorvIOBase_error(ZorvIO *f);
void ZorvIOBase_clearerr(ZorvIO *f);
void ZorvIOBase_setlinebuf(ZorvIO *f);
ZorvIO *ZorvIOBase_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags);
void ZorvIOBase_flush_linebuf(void);
char *ZorvIO_modestr(ZorvIO *f, char *buf);
SV *ZorvIO_sv_dup(SV *arg);
IV ZorvIOUtf8_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab);
IV ZorvIOPop_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab);
IV ZorvIORaw_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab);
ZorvIO *ZorvIORaw_open(ZorvIO_funcs *self, ZorvIO_list *layers, IV n, const char *mode, int fd,
                       int imode, int perm, ZorvIO *old, int narg, SV **args);

/* ---- the unix layer ---- */
int ZorvIOUnix_oflags(const char *mode);
char ZorvIO_intmode2str(int rawmode, char *mode, int *writing);
void ZorvIOUnix_setfd(ZorvIO *f, int fd, int imode);
IV ZorvIOUnix_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab);
ZorvIO *ZorvIOUnix_open(ZorvIO_funcs *self, ZorvIO_list *layers, IV n, const char *mode, int fd,
                        int imode, int perm, ZorvIO *f, int narg, SV **args);
IV ZorvIOUnix_fileno(ZorvIO *f);
ZorvIO *ZorvIOUnix_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags);
SSize_t ZorvIOUnix_read(ZorvIO *f, void *vbuf, Size_t count);
SSize_t ZorvIOUnix_write(ZorvIO *f, const void *vbuf, Size_t count);
IV ZorvIOUnix_seek(ZorvIO *f, Off_t offset, int whence);
Off_t ZorvIOUnix_tell(ZorvIO *f);
IV ZorvIOUnix_close(ZorvIO *f);

/* ---- the buffered and pending layers ---- */
IV ZorvIOBuf_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab);
IV ZorvIOBuf_popped(ZorvIO *f);
ZorvIO *ZorvIOBuf_open(ZorvIO_funcs *self, ZorvIO_list *layers, IV n, const char *mode, int fd,
                       int imode, int perm, ZorvIO *f, int narg, SV **args);
ZorvIO *ZorvIOBuf_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags);
SSize_t ZorvIOBuf_read(ZorvIO *f, void *vbuf, Size_t count);
SSize_t ZorvIOBuf_unread(ZorvIO *f, const void *vbuf, Size_t count);
SSize_t ZorvIOBuf_write(ZorvIO *f, const void *vbuf, Size_t count);
IV ZorvIOBuf_seek(ZorvIO *f, Off_t offset, int whence);
Off_t ZorvIOBuf_tell(ZorvIO *f);
IV ZorvIOBuf_close(ZorvIO *f);
IV ZorvIOBuf_flush(ZorvIO *f);
IV ZorvIOBuf_fill(ZorvIO *f);
STDCHAR *ZorvIOBuf_get_base(ZorvIO *f);
SSize_t ZorvIOBuf_bufsiz(ZorvIO *f);
STDCHAR *ZorvIOBuf_get_ptr(ZorvIO *f);
SSize_t ZorvIOBuf_get_cnt(ZorvIO *f);
void ZorvIOBuf_set_ptrcnt(ZorvIO *f, STDCHAR *ptr, SSize_t cnt);
IV ZorvIOPending_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab);
SSize_t ZorvIOPending_read(ZorvIO *f, void *vbuf, Size_t count);
IV ZorvIOPending_fill(ZorvIO *f);
IV ZorvIOPending_flush(ZorvIO *f);
IV ZorvIOPending_seek(ZorvIO *f, Off_t offset, int whence);
IV ZorvIOPending_close(ZorvIO *f);
void ZorvIOPending_set_ptrcnt(ZorvIO *f, STDCHAR *ptr, SSize_t cnt);

/* ---- the crlf layer ---- */
IV ZorvIOCrlf_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab);
IV ZorvIOCrlf_binmode(ZorvIO *f);
IV ZorvIOCrlf_flush(ZorvIO *f);
SSize_t ZorvIOCrlf_get_cnt(ZorvIO *f);
void ZorvIOCrlf_set_ptrcnt(ZorvIO *f, STDCHAR *ptr, SSize_t cnt);
SSize_t ZorvIOCrlf_unread(ZorvIO *f, const void *vbuf, Size_t count);
SSize_t ZorvIOCrlf_write(ZorvIO *f, const void *vbuf, Size_t count);

/* ---- the stdio layer and the exchange of handles with system streams ---- */
char *ZorvIOStdio_mode(const char *mode, char *tmode);
IV ZorvIOStdio_pushed(ZorvIO *f, const char *mode, SV *arg, ZorvIO_funcs *tab);
ZorvIO *ZorvIOStdio_open(ZorvIO_funcs *self, ZorvIO_list *layers, IV n, const char *mode, int fd,
                         int imode, int perm, ZorvIO *f, int narg, SV **args);
IV ZorvIOStdio_fileno(ZorvIO *f);
ZorvIO *ZorvIOStdio_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags);
SSize_t ZorvIOStdio_read(ZorvIO *f, void *vbuf, Size_t count);
SSize_t ZorvIOStdio_unread(ZorvIO *f, const void *vbuf, Size_t count);
SSize_t ZorvIOStdio_write(ZorvIO *f, const void *vbuf, Size_t count);
IV ZorvIOStdio_seek(ZorvIO *f, Off_t offset, int whence);
Off_t ZorvIOStdio_tell(ZorvIO *f);
IV ZorvIOStdio_close(ZorvIO *f);
IV ZorvIOStdio_flush(ZorvIO *f);
IV ZorvIOStdio_fill(ZorvIO *f);
IV ZorvIOStdio_eof(ZorvIO *f);
IV ZorvIOStdio_error(ZorvIO *f);
void ZorvIOStdio_clearerr(ZorvIO *f);
void ZorvIOStdio_setlinebuf(ZorvIO *f);
int ZorvIOStdio_invalidate_fileno(FILE *stream);
ZorvIO *ZorvIO_importFILE(FILE *stream, const char *mode);
FILE *ZorvIO_exportFILE(ZorvIO *f, const char *mode);
FILE *ZorvIO_findFILE(ZorvIO *f);
void ZorvIO_releaseFILE(ZorvIO *f, FILE *stream);

/* ---- the mmap layer ---- */
IV ZorvIOMmap_map(ZorvIO *f);
IV ZorvIOMmap_unmap(ZorvIO *f);
STDCHAR *ZorvIOMmap_get_base(ZorvIO *f);
IV ZorvIOMmap_fill(ZorvIO *f);
IV ZorvIOMmap_flush(ZorvIO *f);
SSize_t ZorvIOMmap_write(ZorvIO *f, const void *vbuf, Size_t count);
SSize_t ZorvIOMmap_unread(ZorvIO *f, const void *vbuf, Size_t count);
ZorvIO *ZorvIOMmap_dup(ZorvIO *f, ZorvIO *o, CLONE_PARAMS *param, int flags);
IV ZorvIOMmap_close(ZorvIO *f);

/* ---- descriptor counts, life cycle and the debug log ---- */
void ZorvIOUnix_refcnt_inc(int fd);
int ZorvIOUnix_refcnt_dec(int fd);
void ZorvIO_init(void);
void *ZorvIO_clone(void *proto, void *param);
void ZorvIO_destruct(void);
void ZorvIO_cleanup(void);
void ZorvIO_cleantable(ZorvIOl **tablep);
void ZorvIO_teardown(void);
void ZorvIO_debug(const char *fmt, ...) ZORV_PRINTF(1, 2);

/* ---- public functions ---- */
ZorvIO *Zorv_ZorvIO_stdin(void);
ZorvIO *Zorv_ZorvIO_stdout(void);
ZorvIO *Zorv_ZorvIO_stderr(void);
void ZorvIO_stdstreams(void);
int Zorv_ZorvIO_close(ZorvIO *f);
int ZorvIO__close(ZorvIO *f);
int Zorv_ZorvIO_fileno(ZorvIO *f);
SSize_t Zorv_ZorvIO_read(ZorvIO *f, void *buf, Size_t count);
SSize_t Zorv_ZorvIO_unread(ZorvIO *f, const void *buf, Size_t count);
SSize_t Zorv_ZorvIO_write(ZorvIO *f, const void *buf, Size_t count);
int Zorv_ZorvIO_seek(ZorvIO *f, Off_t offset, int whence);
Off_t Zorv_ZorvIO_tell(ZorvIO *f);
int Zorv_ZorvIO_flush(ZorvIO *f);
int Zorv_ZorvIO_fill(ZorvIO *f);
int Zorv_ZorvIO_eof(ZorvIO *f);
int Zorv_ZorvIO_error(ZorvIO *f);
void Zorv_ZorvIO_clearerr(ZorvIO *f);
void Zorv_ZorvIO_setlinebuf(ZorvIO *f);
STDCHAR *Zorv_ZorvIO_get_base(ZorvIO *f);
SSize_t Zorv_ZorvIO_get_bufsiz(ZorvIO *f);
STDCHAR *Zorv_ZorvIO_get_ptr(ZorvIO *f);
SSize_t Zorv_ZorvIO_get_cnt(ZorvIO *f);
void Zorv_ZorvIO_set_ptrcnt(ZorvIO *f, STDCHAR *ptr, SSize_t cnt);
void Zorv_ZorvIO_set_cnt(ZorvIO *f, SSize_t cnt);
int ZorvIO_isutf8(ZorvIO *f);
int ZorvIO_has_base(ZorvIO *f);
int ZorvIO_fast_gets(ZorvIO *f);
int ZorvIO_has_cntptr(ZorvIO *f);
int ZorvIO_canset_cnt(ZorvIO *f);
ZorvIO *ZorvIO_fdopen(int fd, const char *mode);
ZorvIO *ZorvIO_open(const char *path, const char *mode);
ZorvIO *ZorvIO_reopen(const char *path, const char *mode, ZorvIO *f);
ZorvIO *ZorvIO_fdupopen(ZorvIO *f, CLONE_PARAMS *param, int flags);
ZorvIO *ZorvIO_tmpfile(void);
ZORV_NORETURN char *ZorvIO_getname(ZorvIO *f, char *buf);
int ZorvIO_getc(ZorvIO *f);
int ZorvIO_ungetc(ZorvIO *f, int ch);
int ZorvIO_putc(ZorvIO *f, int ch);
int ZorvIO_puts(ZorvIO *f, const char *s);
void ZorvIO_rewind(ZorvIO *f);
int ZorvIO_printf(ZorvIO *f, const char *fmt, ...) ZORV_PRINTF(2, 3);
int ZorvIO_vprintf(ZorvIO *f, const char *fmt, va_list ap);
int ZorvIO_stdoutf(const char *fmt, ...) ZORV_PRINTF(1, 2);
int ZorvIO_vsprintf(char *s, int n, const char *fmt, va_list ap);
int ZorvIO_sprintf(char *s, int n, const char *fmt, ...) ZORV_PRINTF(3, 4);
int ZorvIO_getpos(ZorvIO *f, SV *pos);
int ZorvIO_setpos(ZorvIO *f, SV *pos);
int zorvsio_binmode(FILE *fp, int iotype, int mode);

/* system operations */
bool Zorv_io_close(IO *io, bool not_implicit);

void Zorv_setdefout(GV *gv);

/* handle operations of the print and line-input ops */
bool Zorv_do_print(SV *sv, ZorvIO *fp);
bool Zorv_do_openn(GV *gv, const char *oname, I32 len, int as_raw, int rawmode, int rawperm,
                   ZorvIO *supplied_fp, SV **svp, I32 num_svs);
bool Zorv_do_close(GV *gv, bool not_implicit);
bool Zorv_do_eof(GV *gv);
Off_t Zorv_do_tell(GV *gv);
bool Zorv_do_seek(GV *gv, Off_t pos, int whence);
Off_t Zorv_do_sysseek(GV *gv, Off_t pos, int whence);
I32 Zorv_mode_from_discipline(const char *s, STRLEN len);
/* the status of the descriptor an open has just made (the ARGV loop reads it) */
extern struct stat ZV_statbuf;
ZorvIO *Zorv_nextargv(GV *gv);
/* The ARGV loop's state: the glob ARGVOUT, the default output handles of the
 * in-place loops under way, the current file's name, mode and the descriptor
 * of its new file under -i (-1 for none). */
extern GV *ZV_argvoutgv;
extern AV *ZV_argvout_stack;
extern char *ZV_oldname;
extern mode_t ZV_filemode;
extern int ZV_lastfd;
ZorvIO *Zorv_start_glob(SV *tmpglob, IO *io);

/* The stat cache: the record of the last stat or lstat of the stat and lstat
   ops and the file tests, the handle (statgv) or name (ZV_statname) it was
   made on, its result (0 or -1) and which call made it (OP_STAT or OP_LSTAT). */
extern struct stat ZV_statcache;
extern GV *ZV_statgv;
extern I32 ZV_laststatval;
extern U16 ZV_laststype;
/* Stat the running file test's operand into the cache; the result is ZV_laststatval.
   flags: SVopt_GET_MAGIC runs the get-magic of a name operand. */
I32 Zorv_my_stat(void);
I32 Zorv_my_stat_flags(U32 flags);
I32 Zorv_my_lstat(void);
I32 Zorv_my_lstat_flags(U32 flags);
/* Whether the cached ids may read (0400), write (0200) or execute (0100) the file. */
bool Zorv_cando(mode_t mode, bool effective, const struct stat *statbufp);
/* The descriptor of a directory stream (a DIR *). */
int Zorv_my_dirfd(void *dirp);
/* chmod, chown, unlink, utime and kill over the values after mark up to sp:
   the number of them the action succeeded on. */
I32 Zorv_apply(I32 type, SV **mark, SV **sp);

/* A tied handle's method: *objslot gets the tie object, the op's operands follow it up to sp;
   the method's results replace them from objslot on. Returns their number. */
I32 Zorv_tied_handle_method(const char *method, SV **objslot, SV **sp, IO *io, const MAGIC *mg,
                            I32 gimme);
ZORV_END_DECLS

#endif
