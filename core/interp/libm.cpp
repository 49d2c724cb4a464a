// The math library, loaded at the first call of one of its functions: linked
// in, loading it cost every program nine system calls and a dozen page faults
// at start-up, and most programs never call it.
//
// The core's calls bind at link time to the hidden definitions here, each a
// jump through a pointer that leads to a stand-in until the first call loads
// the library. Hidden, they are not exported: a module, and the library
// itself, still reach the library's own functions. The names are those of the
// library's functions the core and the C++ runtime call (frexpl, ldexp and
// modf are in libc too, and come from it); were one missing, the link would
// name the library again, as it is allowed to.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Each function with its parameters and the arguments it passes on.
#define ZORV_LIBM_FUNCTIONS(X)                                                                     \
    X(double, ceil, (double x), (x))                                                               \
    X(double, cos, (double x), (x))                                                                \
    X(double, exp, (double x), (x))                                                                \
    X(double, floor, (double x), (x))                                                              \
    X(double, log, (double x), (x))                                                                \
    X(double, sin, (double x), (x))                                                                \
    X(double, sqrt, (double x), (x))                                                               \
    X(double, atan2, (double x, double y), (x, y))                                                 \
    X(double, fmod, (double x, double y), (x, y))                                                  \
    X(double, pow, (double x, double y), (x, y))                                                   \
    X(int, fegetround, (void), ())                                                                 \
    X(int, fesetround, (int mode), (mode))

namespace {

void S_load();

// Until the library is in, each pointer leads to a stand-in that loads it and
// passes the call on.
#define ZORV_LIBM_FIRST(type, name, params, args)                                                  \
    type S_first_##name params {                                                                   \
        S_load();                                                                                  \
        return S_fn.name args;                                                                     \
    }
#define ZORV_LIBM_POINTER(type, name, params, args) type(*name) params;
#define ZORV_LIBM_INIT(type, name, params, args) S_first_##name,

struct S_libm {
    ZORV_LIBM_FUNCTIONS(ZORV_LIBM_POINTER)
};
extern S_libm S_fn;
ZORV_LIBM_FUNCTIONS(ZORV_LIBM_FIRST)
S_libm S_fn = {ZORV_LIBM_FUNCTIONS(ZORV_LIBM_INIT)};

[[noreturn]] void S_fail(const char *what) {
    (void)!write(2, "zorv: ", 6);
    (void)!write(2, what, strlen(what));
    (void)!write(2, "\n", 1);
    abort();
}

void S_load() {
    // The caller may be about to read errno, which dlopen is not bound to
    // leave alone.
    const int saved = errno;
    void *lib = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        S_fail("cannot load the math library libm.so.6");
    S_libm fn;
#define ZORV_LIBM_SYM(type, name, params, args)                                                    \
    if (!(fn.name = (type(*) params)dlsym(lib, #name)))                                            \
        S_fail("no " #name " in the math library");
    ZORV_LIBM_FUNCTIONS(ZORV_LIBM_SYM)
    S_fn = fn;
    errno = saved;
}

} // namespace

extern "C" {

#define ZORV_LIBM_DEFINE(type, name, params, args)                                                 \
    __attribute__((visibility("hidden"))) type name params;                                        \
    type name params { return S_fn.name args; }
ZORV_LIBM_FUNCTIONS(ZORV_LIBM_DEFINE)

} // extern "C"
