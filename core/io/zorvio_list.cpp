// Layer lists, layer strings, the default stack and opening through layers.
#include <errno.h>
#include <stdlib.h>

#include "zorv/zorv.h"

extern "C" {

ZorvIO_list *ZV_def_layerlist = nullptr;
}

namespace {

inline bool S_is_sep(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ':';
}

inline bool S_is_word_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool S_is_word(char c) {
    return S_is_word_start(c) || (c >= '0' && c <= '9');
}

// A NUL-terminated copy of a counted name for the messages.
const char *S_pvn(const char *s, STRLEN len) {
    return SvPVX(sv_2mortal(newSVpvn(s, len)));
}

int S_bad_separator(const char *s) {
    // Picks the quote that differs from the character shown: a single quote appears between double
    // quotes, anything else between single ones.
    const char q = *s == '\'' ? '"' : '\'';
    Zorv_ck_warner(ZORV_WARN_LAYER,
                   "Invalid separator character %c%c%c in ZorvIO layer specification %s", q, *s, q,
                   s);
    errno = EINVAL;
    return -1;
}

// The layers of an existing handle as a list, bottom first, for a reopen.
ZorvIO_list *S_layers_of(ZorvIO *f) {
    // Records link only downwards while a list runs bottom first, so the depth is counted and the
    // stack is walked again from the top for each entry. With three layers, want goes 2, 1, 0 and
    // the bottom layer is pushed first.
    ZorvIO_list *list = ZorvIO_list_alloc();
    IV depth = 0;
    for (ZorvIO *l = f; ZorvIOValid(l); l = ZorvIONext(l))
        depth++;
    for (IV want = depth - 1; want >= 0; want--) {
        ZorvIO *l = f;
        for (IV i = 0; i < want; i++)
            l = ZorvIONext(l);
        ZorvIO_funcs *tab = (*l)->funcs;
        SV *arg = tab->Getarg ? tab->Getarg(l, nullptr, 0) : nullptr;
        ZorvIO_list_push(list, tab, arg);
        // The list took its own count on the argument, so the one from Getarg is given up. A null
        // argument was stored as the undefined value.
        SvREFCNT_dec(arg);
    }
    return list;
}

} // namespace

extern "C" {

// The new list is empty and belongs to the caller, who gives it up with ZorvIO_list_free.
ZorvIO_list *ZorvIO_list_alloc(void) {
    ZorvIO_list *list = (ZorvIO_list *)Zorv_safesyscalloc(1, sizeof(ZorvIO_list));
    list->refcount = 1;
    return list;
}

// Drops one user; entries and list go only with the last. The default list is shared in this way
// with the opens that use it unchanged.
void ZorvIO_list_free(ZorvIO_list *list) {
    if (!list || --list->refcount > 0)
        return;
    for (IV i = 0; i < list->used; i++)
        SvREFCNT_dec(list->entries[i].arg);
    Zorv_safesysfree(list->entries);
    Zorv_safesysfree(list);
}

void ZorvIO_list_push(ZorvIO_list *list, ZorvIO_funcs *funcs, SV *arg) {
    if (list->used >= list->allocated) {
        list->allocated += 8;
        // Growing may move the entries, so a pointer to an entry does not survive a push.
        ZorvRenew(list->entries, list->allocated, ZorvIO_pair);
    }
    ZorvIO_pair *p = &list->entries[list->used++];
    p->funcs = funcs;
    // The list holds a count of its own, and the caller keeps the one it had. ZorvIO_list_free
    // gives this count back.
    p->arg = SvREFCNT_inc(arg ? arg : &ZV_sv_undef);
}

// The copy has its own entries but shares the argument values with the original, each counted once
// more.
ZorvIO_list *ZorvIO_clone_list(ZorvIO_list *proto, CLONE_PARAMS *param) {
    (void)param;
    if (!proto)
        return nullptr;
    ZorvIO_list *list = ZorvIO_list_alloc();
    for (IV i = 0; i < proto->used; i++)
        ZorvIO_list_push(list, proto->entries[i].funcs, proto->entries[i].arg);
    return list;
}

SV *ZorvIO_arg_fetch(ZorvIO_list *av, IV n) {
    return av->entries[n].arg;
}

// An index outside the list yields def; without a def it is fatal.
ZorvIO_funcs *ZorvIO_layer_fetch(ZorvIO_list *av, IV n, ZorvIO_funcs *def) {
    if (n >= 0 && n < av->used) {
        ZorvIO_debug("Layer %ld is %s\n", (long)n, av->entries[n].funcs->name);
        return av->entries[n].funcs;
    }
    if (!def)
        Zorv_croak("panic: ZorvIO layer array corrupt");
    return def;
}

// Appends the layers named in a string such as ":crlf:utf8" to av. Returns 0 for a null or empty
// string and -1 on an error. Layers read before the error stay in av, so a caller that wants all
// or nothing must throw the list away.
int ZorvIO_parse_layers(ZorvIO_list *av, const char *names) {
    if (!names)
        return 0;
    const char *s = names;
    for (;;) {
        while (S_is_sep(*s))
            s++;
        if (!*s)
            return 0;
        if (!S_is_word_start(*s))
            return S_bad_separator(s);
        const char *name = s;
        while (S_is_word(*s))
            s++;
        const STRLEN llen = (STRLEN)(s - name);
        const char *as = nullptr;
        STRLEN alen = 0;
        if (*s == '(') {
            as = ++s;
            // Parentheses nest, and the argument ends where depth returns to 0. For "x(a(b)c)" the
            // depth runs 1, 2, 1, 0 and the argument is "a(b)c", without the outer pair.
            int depth = 1;
            for (;;) {
                if (!*s) {
                    Zorv_ck_warner(ZORV_WARN_LAYER,
                                   "Argument list not closed for ZorvIO layer \"%s\"",
                                   S_pvn(name, (STRLEN)(s - name)));
                    return -1;
                }
                if (*s == '\\') {
                    // A backslash hides the next character from the depth count but stays in the
                    // argument. When the string ends right after it, the loop comes round to the
                    // unclosed-list error instead of stepping past the NUL.
                    if (!*++s)
                        continue;
                } else if (*s == '(') {
                    depth++;
                } else if (*s == ')' && --depth == 0) {
                    break;
                }
                s++;
            }
            alen = (STRLEN)(s - as);
            s++;
        }
        ZorvIO_funcs *tab = ZorvIO_find_layer(name, llen, 1);
        if (!tab) {
            Zorv_ck_warner(ZORV_WARN_LAYER, "Unknown ZorvIO layer \"%s\"", S_pvn(name, llen));
            return -1;
        }
        SV *arg = as ? newSVpvn(as, alen) : &ZV_sv_undef;
        ZorvIO_list_push(av, tab, arg);
        SvREFCNT_dec(arg);
        // A name or closing parenthesis must be followed by a separator or the end, so "x(a)y" is
        // refused, though x is already in the list.
        if (*s && !S_is_sep(*s))
            return S_bad_separator(s);
    }
}

void ZorvIO_default_buffer(ZorvIO_list *av) {
    // Needs the built-in layers to be defined already, as the result is used without a test.
    ZorvIO_funcs *tab = ZorvIO_find_layer("zorvio", 6, 0);
    ZorvIO_debug("Pushing %s\n", tab->name);
    ZorvIO_list_push(av, tab, &ZV_sv_undef);
}

// Builds the default stack on first use and then returns the same list, which stays owned by
// ZV_def_layerlist. The bottom is "unix"; above it come the layers of the environment variable or,
// without one, the standard buffer. Under tainting the variable is ignored.
ZorvIO_list *ZorvIO_default_layers(void) {
    if (!ZV_def_layerlist) {
        const char *env = ZV_tainting ? nullptr : getenv("ZORVIO");
        ZV_def_layerlist = ZorvIO_list_alloc();
        ZorvIO_funcs *builtins[] = {&ZorvIO_unix,  &ZorvIO_raw,    &ZorvIO_zorvio,
                                    &ZorvIO_stdio, &ZorvIO_crlf,   &ZorvIO_mmap,
                                    &ZorvIO_utf8,  &ZorvIO_remove, &ZorvIO_byte};
        // The tables must be registered before the searches by name below can find them.
        for (ZorvIO_funcs *tab : builtins)
            ZorvIO_define_layer(tab);
        ZorvIO_list_push(ZV_def_layerlist, ZorvIO_find_layer("unix", 4, 0), &ZV_sv_undef);
        if (env)
            ZorvIO_parse_layers(ZV_def_layerlist, env);
        else
            ZorvIO_default_buffer(ZV_def_layerlist);
    }
    // Covers a variable that added nothing, such as one holding only separators: the list then has
    // one entry and still gets its buffer.
    if (ZV_def_layerlist->used < 2)
        ZorvIO_default_buffer(ZV_def_layerlist);
    return ZV_def_layerlist;
}

ZorvIO_funcs *ZorvIO_default_layer(IV n) {
    ZorvIO_list *av = ZorvIO_default_layers();
    // Negative numbers count from the top: with two layers, -1 becomes 1, the upper one.
    if (n < 0)
        n += av->used;
    return ZorvIO_layer_fetch(av, n, &ZorvIO_unix);
}

// Pushes entries n up to but not including max, lowest first. It stops at the first failure and
// leaves the layers already pushed, so cleaning up is the caller's task.
int ZorvIO_apply_layera(ZorvIO *f, const char *mode, ZorvIO_list *layers, IV n, IV max) {
    for (IV i = n; i < max; i++)
        if (!ZorvIO_push(f, layers->entries[i].funcs, mode, layers->entries[i].arg))
            return -1;
    return 0;
}

int ZorvIO_apply_layers(ZorvIO *f, const char *mode, const char *names) {
    if (!f || !names)
        return 0;
    ZorvIO_list *layers = ZorvIO_list_alloc();
    int code = -1;
    // The whole string is parsed before anything is pushed, so a misspelt name leaves the handle
    // untouched.
    if (ZorvIO_parse_layers(layers, names) == 0)
        code = ZorvIO_apply_layera(f, mode, layers, 0, layers->used);
    ZorvIO_list_free(layers);
    return code;
}

// Returns 1 for success and 0 for failure, the reverse of the 0 and -1 that ZorvIO_apply_layers
// gives.
int ZorvIO_binmode(ZorvIO *f, int iotype, int mode, const char *names) {
    ZorvIO_debug("ZorvIO_binmode f=%p %s %c %x %s\n", (void *)f,
                 ZorvIOValid(f) && (*f)->funcs ? (*f)->funcs->name : "(Null)", iotype, mode,
                 names ? names : "(Null)");
    if (names)
        return ZorvIO_apply_layers(f, nullptr, names) == 0;
    return ZorvIO_push(f, &ZorvIO_raw, nullptr, nullptr) != nullptr;
}

const char *Zorv_ZorvIO_context_layers(const char *mode) {
    const COP *cop = ZV_curcop;
    if (!cop)
        return nullptr;
    // A missing mode counts as reading, and "r+" does too, as only the first character is looked
    // at.
    const bool input = !mode || *mode == 'r';
    if (!(cop->cop_hints & (input ? HINT_LEXICAL_IO_IN : HINT_LEXICAL_IO_OUT)))
        return nullptr;
    // The pragma that declares default layers keeps them in the hints chain.
    SV *layers = Zorv_refcounted_he_fetch(cop->cop_hints_hash, nullptr, input ? "open<" : "open>",
                                          5, 0, 0);
    if (!layers || !SvOK(layers))
        return nullptr;
    return Zorv_sv_2pv_flags(layers, nullptr, 0);
}

ZorvIO_funcs *ZorvIO_layer_from_ref(SV *sv) {
    const svtype type = SvTYPE(sv);
    if (type < SVt_PVAV) {
        // Only this kind may load its layer from a module; the others must be defined already, or
        // the result is null.
        ZorvIO_funcs *tab = ZorvIO_find_layer("scalar", 6, 1);
        if (!tab)
            Zorv_ck_warner(ZORV_WARN_LAYER, "Unknown ZorvIO layer \"scalar\"");
        return tab;
    }
    switch (type) {
    case SVt_PVAV:
        return ZorvIO_find_layer("Array", 5, 0);
    case SVt_PVHV:
        return ZorvIO_find_layer("Hash", 4, 0);
    case SVt_PVCV:
        return ZorvIO_find_layer("Code", 4, 0);
    default:
        return nullptr;
    }
}

// Returns the list for an open, with one count that the caller must free, or null when the layer
// string is faulty. A plain reference as first argument replaces the default stack by the layer
// for its type. An explicit string comes before the layers declared in the calling scope.
ZorvIO_list *ZorvIO_resolve_layers(const char *layers, const char *mode, int narg, SV **args) {
    ZorvIO_list *def = ZorvIO_default_layers();
    if (!ZV_zorvio)
        ZorvIO_stdstreams();
    ZorvIO_list *base = def;
    if (narg && args[0] && SvROK(args[0]) && !SvOBJECT(SvRV(args[0]))) {
        if (ZorvIO_funcs *tab = ZorvIO_layer_from_ref(SvRV(args[0]))) {
            base = ZorvIO_list_alloc();
            ZorvIO_list_push(base, tab, &ZV_sv_undef);
        }
    }
    if (!layers || !*layers)
        layers = Zorv_ZorvIO_context_layers(mode);
    if (layers && *layers) {
        // Parsing appends to the list, so the shared default is copied first; a list made above is
        // already private.
        ZorvIO_list *av = base == def ? ZorvIO_clone_list(def, nullptr) : base;
        if (ZorvIO_parse_layers(av, layers) != 0) {
            ZorvIO_list_free(av);
            return nullptr;
        }
        return av;
    }
    if (base == def)
        def->refcount++;
    return base;
}

ZorvIO *ZorvIO_openn(const char *layers, const char *mode, int fd, int imode, int perm, ZorvIO *old,
                     int narg, SV **args) {
    // Compares addresses: only the shared undefined value itself asks for a temporary file, not a
    // variable that happens to be undefined.
    if (!old && narg == 1 && args[0] == &ZV_sv_undef) {
        ZorvIO *f = ZorvIO_tmpfile();
        if (f) {
            if (!layers || !*layers)
                layers = Zorv_ZorvIO_context_layers(mode);
            if (layers && *layers)
                ZorvIO_apply_layers(f, mode, layers);
        }
        return f;
    }
    ZorvIO_list *list =
        ZorvIOValid(old) ? S_layers_of(old) : ZorvIO_resolve_layers(layers, mode, narg, args);
    if (!list)
        return nullptr;
    IV n = list->used - 1;
    // Finds the topmost layer able to open. If only entry 1 of three has an Open, n ends at 1;
    // that layer gets the list and its index, and entry 2 is pushed afterwards.
    while (n >= 0 && !list->entries[n].funcs->Open)
        n--;
    if (n < 0) {
        ZorvIO_list_free(list);
        return old;
    }
    ZorvIO_funcs *tab = list->entries[n].funcs;
    if (narg > 1 && !(tab->kind & ZORVIO_K_MULTIARG))
        Zorv_croak("More than one argument to open(,':%s')", tab->name);
    ZorvIO_debug("openn(%s,'%s','%s',%d,%x,%o,%p,%d,%p)\n", tab->name, layers ? layers : "(Null)",
                 mode, fd, imode, perm, (void *)old, narg, (void *)args);
    // Taken before the call to Open, which receives old and may change it.
    const bool reopen = ZorvIOValid(old);
    if (reopen)
        Zorv_ZorvIO_flush(old);
    ZorvIO *f = tab->Open(tab, list, n, mode, fd, imode, perm, old, narg, args);
    // A reopened handle keeps the layers above the one that opened it.
    if (f && !reopen && n + 1 < list->used) {
        if (ZorvIO_apply_layera(f, mode, list, n + 1, list->used) != 0) {
            // A handle without all the requested layers is not returned: it is closed and the open
            // fails.
            Zorv_ZorvIO_close(f);
            f = nullptr;
        }
    }
    ZorvIO_list_free(list);
    return f;
}

} // extern "C"
