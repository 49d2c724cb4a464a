// Handle tables, pushing and popping layer records, and the registry of layers.
#include "zorv/zorv.h"

extern "C" {

// Handle slots live in tables of S_TABLE_SLOTS pointers. Slot 0 of a table links to the next table
// and slots 1 to 63 are handles. A handle points to its topmost layer record, or is null while
// free.
ZorvIOl *ZV_zorvio = nullptr;
// Stays null until the first ZorvIO_define_layer, and ZorvIO_cleanup sets it back to null. The
// entries point at the callers' own tables, so a defined table must outlive the list.
ZorvIO_list *ZV_known_layers = nullptr;
}

namespace {

// ZorvIO_destruct and ZorvIO_cleantable walk the same tables with the literals 64 and 63, so a new
// size has to be carried over to them.
constexpr int S_TABLE_SLOTS = 64;

// A NUL-terminated copy of a counted name for the messages (freed with the
// temporaries).
const char *S_pvn(const char *s, STRLEN len) {
    return SvPVX(sv_2mortal(newSVpvn(s, len)));
}

// Searches in order of definition: when two tables share a name, the one defined first wins.
ZorvIO_funcs *S_scan_known(const char *name, STRLEN len) {
    if (!ZV_known_layers)
        return nullptr;
    for (IV i = 0; i < ZV_known_layers->used; i++) {
        ZorvIO_funcs *tab = ZV_known_layers->entries[i].funcs;
        // A counted name may hold a NUL: compare whole lengths, never past the table's name.
        if (strlen(tab->name) == len && memcmp(tab->name, name, len) == 0) {
            // Spares the temporary copy when the log is off. A value of 0, not looked up yet,
            // passes, so that ZorvIO_debug can decide.
            if (ZV_zorvio_debug_fd >= 0)
                ZorvIO_debug("%s => %p\n", S_pvn(name, len), (void *)tab);
            return tab;
        }
    }
    return nullptr;
}

// Loads the module that defines a layer through the library layer "ZorvIO",
// with warnings of the load going only to the debug log.
void S_load_layer_module(const char *name, STRLEN len) {
    SV *pkg = newSVpvs("ZorvIO");
    SV *layer = newSVpvn(name, len);
    static const char hook_name[] = "ZorvIO::Layer::NoWarnings";
    GV *gv = Zorv_gv_fetchpvn_flags(hook_name, sizeof hook_name - 1, 0, SVt_PVCV);
    CV *hook = gv && GvGP(gv) ? GvCV(gv) : nullptr;
    Zorv_push_scope();
    // A load that dies skips the decrement below; the value saved here is put back when the scope
    // is unwound.
    Zorv_save_int(&ZV_in_load_module);
    SV *const old_hook = ZV_warnhook;
    if (hook)
        ZV_warnhook = SvREFCNT_inc((SV *)hook);
    // The jump is caught here so that the old warning hook is restored on the failing path too.
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    if (ret == 0) {
        ZV_in_load_module++;
        Zorv_load_module(0, pkg, nullptr, layer, (SV *)nullptr);
        ZV_in_load_module--;
    }
    JMPENV_POP;
    if (hook) {
        SvREFCNT_dec(ZV_warnhook);
        ZV_warnhook = old_hook;
    }
    // Only now, with the hook restored, does the caught error travel on to the outer level.
    if (ret)
        JMPENV_JUMP(ret);
    Zorv_pop_scope();
}


// The arguments of a native sub: the index of the first and their count.
struct S_xs_args {
    I32 ax;
    I32 items;
};

inline S_xs_args S_xs_start() {
    // The mark is the index just below the first argument. With a mark of 4 and the stack top at
    // 7, ax is 5 and items is 7 - 5 + 1 = 3.
    const I32 ax = pop_mark() + 1;
    return {ax, (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1};
}

inline const char *S_sv_pv(SV *sv, STRLEN *len) {
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, 0);
}

void S_xs_layer_find(CV *) {
    const S_xs_args a = S_xs_start();
    if (a.items < 2)
        Zorv_croak("Usage class->find(name[,load])");
    STRLEN len;
    const char *name = S_sv_pv(ZV_stack_base[a.ax + 1], &len);
    const bool load = a.items > 2 && SvTRUE(ZV_stack_base[a.ax + 2]);
    ZorvIO_funcs *tab = ZorvIO_find_layer(name, len, load);
    // The load may have moved the stack.
    ZV_stack_base[a.ax] = tab ? sv_2mortal(ZorvIO_tab_sv(tab)) : &ZV_sv_undef;
    ZV_stack_sp = ZV_stack_base + a.ax;
}

void S_xs_layer_nowarnings(CV *) {
    const S_xs_args a = S_xs_start();
    if (a.items > 0) {
        STRLEN len;
        const char *msg = S_sv_pv(ZV_stack_base[a.ax], &len);
        ZorvIO_debug("warning:%s\n", msg);
    }
    // Leaves the stack top below the first argument, so the sub returns no values.
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
}

} // namespace

extern "C" {

// Returns the first free slot, chaining a new zeroed table when all are taken, or null when memory
// runs out. The slot is not marked as used: until a layer is pushed on it, the next call returns
// the same one.
ZorvIO *ZorvIO_allocate(void) {
    ZorvIOl **last = &ZV_zorvio;
    for (ZorvIOl *table = ZV_zorvio; table; table = (ZorvIOl *)table[0]) {
        for (int i = 1; i < S_TABLE_SLOTS; i++)
            if (!table[i])
                return &table[i];
        last = (ZorvIOl **)&table[0];
    }
    ZorvIOl *table = (ZorvIOl *)Zorv_calloc(S_TABLE_SLOTS, sizeof(ZorvIOl));
    if (!table)
        return nullptr;
    *last = table;
    return &table[1];
}

ZorvIO *ZorvIO_push(ZorvIO *f, ZorvIO_funcs *tab, const char *mode, SV *arg) {
    if (tab->fsize != sizeof(ZorvIO_funcs))
        Zorv_croak("Layer does not match this zorv");
    // A layer of size 0 gets no record of its own: its Pushed acts on the stack as it stands. A
    // null handle comes back as null.
    if (tab->size == 0) {
        if (f) {
            ZorvIO_debug("ZorvIO_push f=%p %s %s %p\n", (void *)f, tab->name,
                         mode ? mode : "(Null)", (void *)arg);
            if (tab->Pushed && tab->Pushed(f, mode, arg, tab) != 0)
                return nullptr;
        }
        return f;
    }
    if (tab->size < sizeof(ZorvIOBase))
        Zorv_croak("Layer does not match this zorv");
    if (!f)
        return nullptr;
    ZorvIOBase *l = (ZorvIOBase *)Zorv_calloc(1, tab->size);
    if (!l)
        return nullptr;
    // The record is linked before Pushed runs, so Pushed finds it at *f and the layers beneath
    // through next. A failing Pushed is therefore undone with ZorvIO_pop.
    l->next = *f;
    l->funcs = tab;
    *f = l;
    ZorvIO_debug("ZorvIO_push f=%p %s %s %p\n", (void *)f, tab->name, mode ? mode : "(Null)",
                 (void *)arg);
    if (tab->Pushed && tab->Pushed(f, mode, arg, tab) != 0) {
        ZorvIO_pop(f);
        return nullptr;
    }
    return f;
}

void ZorvIO_pop(ZorvIO *f) {
    ZorvIOBase *l = f ? *f : nullptr;
    if (!l)
        return;
    ZorvIO_debug("ZorvIO_pop f=%p %s\n", (void *)f, l->funcs ? l->funcs->name : "(Null)");
    // A nonzero result from Popped leaves the record linked and allocated, so the stack need not
    // be shorter after a call.
    if (l->funcs && l->funcs->Popped && l->funcs->Popped(f) != 0)
        return;
    *f = l->next;
    Zorv_mfree(l);
}

void ZorvIO_define_layer(ZorvIO_funcs *tab) {
    if (!ZV_known_layers)
        ZV_known_layers = ZorvIO_list_alloc();
    ZorvIO_list_push(ZV_known_layers, tab, nullptr);
    ZorvIO_debug("define %s %p\n", tab->name, (void *)tab);
}

// A length of zero, or one that is negative when read as signed, means that the name is
// NUL-terminated.
ZorvIO_funcs *ZorvIO_find_layer(const char *name, STRLEN len, int load) {
    if ((SSize_t)len <= 0)
        len = strlen(name);
    if (ZorvIO_funcs *tab = S_scan_known(name, len))
        return tab;
    // Modules are loaded only once the default list holds two layers, which keeps the search from
    // loading anything while that list is still being started.
    if (load && ZV_subname && ZV_def_layerlist && ZV_def_layerlist->used >= 2) {
        if (ZV_in_load_module)
            Zorv_croak("Recursive call to Zorv_load_module in ZorvIO_find_layer");
        S_load_layer_module(name, len);
        if (ZorvIO_funcs *tab = S_scan_known(name, len))
            return tab;
    }
    if (ZV_zorvio_debug_fd >= 0)
        ZorvIO_debug("Cannot find %s\n", S_pvn(name, len));
    return nullptr;
}

// Builds a flat array from the top layer down, three elements a layer: name, argument, flags. A
// missing name or argument becomes an undefined value, so the groups of three stay aligned.
AV *ZorvIO_get_layers(ZorvIO *f) {
    AV *av = (AV *)newSV_type(SVt_PVAV);
    SSize_t n = 0;
    for (ZorvIO *l = f; ZorvIOValid(l); l = ZorvIONext(l)) {
        ZorvIO_funcs *tab = (*l)->funcs;
        SV *name = tab && tab->name ? newSVpv(tab->name, 0) : newSV(0);
        SV *arg = tab && tab->Getarg ? tab->Getarg(l, nullptr, 0) : nullptr;
        if (!arg)
            arg = newSV(0);
        SV *flags = newSViv((IV)(*l)->flags);
        // The call takes the highest index wanted, not a count: for the second layer n is 3 and
        // indexes 3 to 5 are needed.
        Zorv_av_extend(av, (I32)(n + 2));
        AvARRAY(av)[n++] = name;
        AvARRAY(av)[n++] = arg;
        AvARRAY(av)[n++] = flags;
        AvFILLp(av) = n - 1;
    }
    return av;
}

SV *ZorvIO_tab_sv(ZorvIO_funcs *tab) {
    return Zorv_sv_setref_iv(newSV(0), "ZorvIO::Layer", (IV)(uintptr_t)tab);
}

void Zorv_boot_core_ZorvIO(void) {
    Zorv_newXS("ZorvIO::Layer::find", S_xs_layer_find, "zorvio");
    Zorv_newXS("ZorvIO::Layer::NoWarnings", S_xs_layer_nowarnings, "zorvio");
}

} // extern "C"
