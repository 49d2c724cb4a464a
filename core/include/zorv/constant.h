/* Platform constants of the modules. Two shapes share this header:
   - looked up by name at run time: the modules that answer "what is NAME on
     this platform" one name at a time (File::Glob, IPC::SysV, Time::Finetime,
     I18N::Langinfo) each keep a table of their names and register a native
     sub "constant" built on Zorv_constant_xs;
   - installed at load time: the modules whose boot puts every constant into
     their package as a proxy constant (POSIX, Socket, Sys::Syslog, Fcntl),
     from tables that gen_constants writes from the host's headers, with the
     names the host lacks declared without a body and recorded in
     %ExtUtils::Constant::ProxySubs::Missing; their "constant" is built on
     Zorv_constant_proxy_xs. */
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

/* One row of a valued table of load-time constants; the table's kind says
   which member of the value is meant. A null name ends a table. */
typedef struct {
    const char *name;
    I32 len;
    union {
        IV iv;
        UV uv;
        NV nv;
        const char *pv;
    } value;
} Zorv_proxy_entry;

/* One row of a name-only table: the names whose value is the true value, and
   the names this platform does not define. A null name ends a table. */
typedef struct {
    const char *name;
    I32 len;
} Zorv_proxy_name;

/* A module's tables, installed in this order. */
typedef struct {
    const Zorv_proxy_entry *iv;
    const Zorv_proxy_entry *nv;
    const Zorv_proxy_entry *uv;
    const Zorv_proxy_entry *pv;
    const Zorv_proxy_name *yes;
    const Zorv_proxy_name *missing;
} Zorv_proxy_tables;

/* Makes NAME of the package's stash a proxy constant for `value`, whose
   reference passes to the stash; a name that already holds a defined value
   or a glob gets a real constant sub instead. Dies "Couldn't add key '%s' to
   %PACKAGE::" when the entry cannot be made. */
void Zorv_constant_add_symbol(HV *stash, const char *package, const char *name, I32 len, SV *value);

/* The package's hash of missing names in %ExtUtils::Constant::ProxySubs::Missing,
   made on first use; null only when the registry refuses the entry. */
HV *Zorv_constant_missing_hash(const char *package);

/* Installs the tables into %PACKAGE:: (made when absent) and records the
   missing names. The module adds its computed constants after this, then
   increments ZV_sub_generation once. */
void Zorv_constant_install(const char *package, const Zorv_proxy_tables *tables);

/* The body of a load-time module's native sub "constant": one argument, the
   name; returns the text saying why the name has no value. */
void Zorv_constant_proxy_xs(CV *cv, const char *package);

} // extern "C"

#endif
