/* Constants looked up by name at run time: the modules that answer "what is
   NAME on this platform" one name at a time (File::Glob, IPC::SysV,
   Time::Finetime, I18N::Langinfo) each keep a table of their names and
   register a native sub "constant" built on Zorv_constant_xs. */
#ifndef ZORV_CONSTANT_H
#define ZORV_CONSTANT_H

#include <stddef.h>

#include "zorv/types.h"

extern "C" {

/* The result code of a lookup. */
typedef enum {
    ZV_CONSTANT_NOTFOUND = 1, /* not a name the module knows */
    ZV_CONSTANT_NOTDEF = 2,   /* a known name the platform does not define */
    ZV_CONSTANT_IV = 3,       /* an integer, stored through the out-parameter */
    ZV_CONSTANT_PV = 6,       /* a string (no lookup of these modules gives it) */
} constant_return_type;

/* One name of a module's table. A name the platform lacks has kind
   ZV_CONSTANT_NOTDEF; a value that is only known at run time has `compute`,
   called at each lookup instead of reading `value`. */
typedef struct {
    const char *name;
    U8 len;
    U8 kind; /* ZV_CONSTANT_IV or ZV_CONSTANT_NOTDEF */
    IV value;
    IV (*compute)(void);
} Zorv_constant_entry;

/* The lookup a module's "constant" function makes over its table: the name
   is `len` bytes, compared exactly; *iv_return is written only for
   ZV_CONSTANT_IV. No allocation, no interpreter calls. */
int Zorv_constant_lookup(const Zorv_constant_entry *table, size_t count, const char *name,
                         STRLEN len, IV *iv_return);

/* The body of a module's native sub "constant": one argument, the name.
   Returns the error text for an unknown or undefined name, else the
   undefined value and the integer. `module` names the module in the texts. */
void Zorv_constant_xs(CV *cv, const char *module,
                      int (*lookup)(const char *name, STRLEN len, IV *iv_return));

} // extern "C"

#endif
