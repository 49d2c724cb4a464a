/* The layered I/O interface used by the rest of the interpreter. */
#ifndef ZORV_ZORVIO_H
#define ZORV_ZORVIO_H

#include <stdarg.h>

#include "zorv/types.h"

ZORV_BEGIN_DECLS

void ZorvIO_init(void);
void ZorvIO_destruct(void);
void ZorvIO_cleanup(void);
void ZorvIO_teardown(void);

ZorvIO *Zorv_ZorvIO_stdin(void);
ZorvIO *Zorv_ZorvIO_stdout(void);
ZorvIO *Zorv_ZorvIO_stderr(void);
int Zorv_ZorvIO_close(ZorvIO *f);
int Zorv_ZorvIO_fileno(ZorvIO *f);
SSize_t Zorv_ZorvIO_read(ZorvIO *f, void *buf, Size_t count);
SSize_t Zorv_ZorvIO_write(ZorvIO *f, const void *buf, Size_t count);
int Zorv_ZorvIO_flush(ZorvIO *f);
int ZorvIO_puts(ZorvIO *f, const char *s);
int ZorvIO_printf(ZorvIO *f, const char *fmt, ...) ZORV_PRINTF(2, 3);
int ZorvIO_vprintf(ZorvIO *f, const char *fmt, va_list ap);

/* system operations */
bool Zorv_io_close(IO *io, bool not_implicit);

void Zorv_setdefout(GV *gv);
ZORV_END_DECLS

#endif
