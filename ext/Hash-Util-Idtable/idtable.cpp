// Field hashes: hashes keyed by the identity of objects, whose entries go
// when the object dies. A reference used as a key becomes the referent's id
// (its address, cached on it); in "safe" mode the object also gets a trigger,
// a weak reference whose set magic runs when the object dies and deletes the
// id from every field hash recorded in the trigger and from the registry.
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Marks the ext magic that caches an id, so the lookup can tell it from other ext magic on the
// same object.
constexpr U16 IDT_IDCACHE = 0x4944;

// Borrowed pointer: no reference is taken here, so the script half must keep the hash alive, and
// IDT_global must run before anything looks up a trigger.
HV *object_registry; // id -> trigger; the script half owns it
SV *counter;         // what the test callbacks count in (one reference held)

// Returns a borrowed value, or null when the key is absent; a lookup here does not create an
// entry.
SV *S_fetch_ent(HV *hv, SV *key) {
    SV **svp = (SV **)Zorv_hv_common(hv, key, nullptr, 0, 0, HV_ACTION_SLOT, nullptr, 0);
    return svp ? *svp : nullptr;
}

// Consumes the caller's reference to val: the hash takes it over, or it is dropped when the store
// yields no entry. A caller that wants to keep val must add a reference first.
void S_store_ent(HV *hv, SV *key, SV *val) {
    if (!Zorv_hv_common(hv, key, nullptr, 0, 0, HV_ACTION_STORE, val, 0))
        SvREFCNT_dec(val);
}

void S_store(HV *hv, const void *key, I32 len, SV *val) {
    if (!Zorv_hv_common_key_len(hv, (const char *)key, len, HV_ACTION_STORE, val, 0))
        SvREFCNT_dec(val);
}

// Calls the script function in scalar context and takes the hash out of the reference it returns.
// The pointer is read off the stack before the temporaries are freed, because the returned
// reference may itself be one of them. Anything but a hash reference ends in a croak, so callers
// never see null.
HV *IDT_get_ob_reg() {
    HV *ob_reg = nullptr;
    Zorv_push_scope();
    save_tmps();
    push_mark(ZV_stack_sp);
    const I32 items = Zorv_call_pv("Hash::Util::Idtable::_ob_reg", G_SCALAR | G_NOARGS);
    SV **sp = ZV_stack_sp;
    if (items == 1 && *sp && SvROK(*sp) && SvTYPE(SvRV(*sp)) == SVt_PVHV)
        ob_reg = (HV *)SvRV(*sp);
    ZV_stack_sp = sp - items;
    free_tmps_if_any();
    Zorv_pop_scope();
    if (!ob_reg)
        Zorv_croak("Can't get object registry hash");
    return ob_reg;
}

// With 1, 0 or -1 the registry pointer is fetched afresh; other values leave it alone. Boot passes
// 1 and CLONE passes 0.
void IDT_global(I32 how) {
    if (how == 1 || how == 0 || how == -1)
        object_registry = IDT_get_ob_reg();
}

MAGIC *S_idcache(SV *item) {
    // Bodies below SVt_PVMG have no magic list, so SvMAGIC must not be read on them.
    if (SvTYPE(item) < SVt_PVMG)
        return nullptr;
    for (MAGIC *mg = SvMAGIC(item); mg; mg = mg->mg_moremagic)
        if (mg->mg_type == ZORV_MAGIC_ext && mg->mg_private == IDT_IDCACHE)
            return mg;
    return nullptr;
}

// The id of a referent, cached on it for its lifetime.
SV *IDT_obj_id(SV *ref) {
    // The cache is consulted before the address, so an object keeps the id it was first given
    // until IDT_fix_objects replaces it.
    SV *item = SvRV(ref);
    if (MAGIC *mg = S_idcache(item))
        return mg->mg_obj;
    SV *id = Zorv_newSVuv((UV)(uintptr_t)item);
    MAGIC *mg = Zorv_sv_magicext(item, id, ZORV_MAGIC_ext, nullptr, nullptr, 0);
    mg->mg_private = IDT_IDCACHE;
    // The magic now holds its own reference, so the creating one is dropped. The returned id is
    // borrowed from the object and lasts only as long as that magic keeps it.
    SvREFCNT_dec(id);
    return id;
}

// Both uses of uvar magic come through here: a field hash passes its key filter as val with a null
// set, a trigger passes IDT_destroy_obj as set with a null val. IDT_get_status relies on that
// difference. The thing argument becomes the magic's object, which for a trigger is its content
// array.
void IDT_add_uvar_magic(SV *sv, I32 (*val)(IV, SV *), I32 (*set)(IV, SV *), IV index, SV *thing) {
    struct uvar_funcs uf;
    uf.uf_val = val;
    uf.uf_set = set;
    uf.uf_index = index;
    Zorv_sv_magic(sv, thing, ZORV_MAGIC_uvar, (const char *)&uf, (I32)sizeof uf);
}

// The content array has two slots: 0 holds the object's id, 1 the table of field hashes to clean.
// Null comes back for a null trigger or one without uvar magic.
AV *IDT_get_trigger_content(SV *trigger) {
    MAGIC *mg = trigger ? Zorv_mg_find(trigger, ZORV_MAGIC_uvar) : nullptr;
    return mg ? (AV *)mg->mg_obj : nullptr;
}

I32 IDT_destroy_obj(IV index, SV *trigger);

SV *IDT_new_trigger(SV *obj, SV *ob_id) {
    // The reference is weakened so that the registry entry does not keep the object alive;
    // otherwise the object would never die and the cleanup would never run.
    SV *trigger = Zorv_sv_rvweaken(Zorv_newRV(SvRV(obj)));
    AV *cont = (AV *)Zorv_newSV_type(SVt_PVAV);
    // The array takes over the reference it is given, while ob_id still belongs to the object's
    // cache, hence the extra count.
    Zorv_av_push(cont, SvREFCNT_inc_simple_NN(ob_id));
    Zorv_av_push(cont, Zorv_newSV_type(SVt_PVHV));
    IDT_add_uvar_magic(trigger, nullptr, IDT_destroy_obj, 0, (SV *)cont);
    SvREFCNT_dec((SV *)cont);
    // The registry takes over the only owned reference to the trigger, so callers get a borrowed
    // pointer.
    S_store_ent(object_registry, ob_id, trigger);
    return trigger;
}

SV *IDT_ask_trigger(SV *ob_id) {
    return S_fetch_ent(object_registry, ob_id);
}

// Finds the trigger or creates it, so an object has one trigger however many field hashes it is
// used in.
SV *IDT_get_trigger(SV *obj, SV *ob_id) {
    SV *trigger = IDT_ask_trigger(ob_id);
    return trigger ? trigger : IDT_new_trigger(obj, ob_id);
}

SV *IDT_get_trigger0(SV *obj, SV *ob_id) {
    return IDT_get_trigger(obj, ob_id);
}

// The trigger must be a real one with its content attached: nothing is checked before slot 1 is
// read.
HV *S_field_tab(SV *trigger) {
    return (HV *)AvARRAY(IDT_get_trigger_content(trigger))[1];
}

// The key is the raw bytes of the field's address (8 bytes where pointers are 64 bits wide), so
// marking the same field twice replaces the entry instead of adding a second.
void IDT_mark_field(SV *trigger, SV *field) {
    S_store(S_field_tab(trigger), &field, (I32)sizeof field, Zorv_newRV(field));
}

// Only an action that may create the key registers the object; a plain
// delete does not.
bool S_would_create_key(IV action) {
    return action != HV_ACTION_DELETE && (action & (HV_ACTION_STORE | HV_ACTION_LVALUE));
}

// Key filter for mode 2. The hash operation leaves its key in the magic's object slot; a reference
// there is swapped for the id, and the operation then continues with that id. When the action may
// create the entry, the field is also noted in the object's trigger, which is created if needed.
I32 IDT_watch_key_safe(IV action, SV *field) {
    MAGIC *mg = Zorv_mg_find(field, ZORV_MAGIC_uvar);
    SV *keysv = mg ? mg->mg_obj : nullptr;
    if (!keysv)
        Zorv_croak("Rogue call of 'IDT_watch_key_safe'");
    if (SvROK(keysv)) {
        SV *ob_id = IDT_obj_id(keysv);
        mg->mg_obj = ob_id;
        if (S_would_create_key(action))
            IDT_mark_field(IDT_get_trigger0(keysv, ob_id), field);
    } else if (S_would_create_key(action)) {
        // The key is already a plain value. If it happens to be the id of a registered object, the
        // field is marked just as if the reference had been used; an unknown id creates no
        // trigger, since there is no object to point one at.
        if (SV *trigger = IDT_ask_trigger(keysv))
            IDT_mark_field(trigger, field);
    }
    return 0;
}

// Key filter for mode 1: it translates references to ids but registers nothing, so entries stay
// behind when the object dies.
I32 IDT_watch_key_id(IV action, SV *field) {
    (void)action;
    MAGIC *mg = Zorv_mg_find(field, ZORV_MAGIC_uvar);
    SV *keysv = mg ? mg->mg_obj : nullptr;
    if (!keysv)
        Zorv_croak("Rogue call of 'IDT_watch_key_id'");
    if (SvROK(keysv))
        mg->mg_obj = IDT_obj_id(keysv);
    return 0;
}

// Inverse of IDT_mode_2func: 1 is the id filter, 2 the safe filter, and 0 stands for any other
// callback, null included.
int IDT_func_2mode(I32 (*val)(IV, SV *)) {
    if (val == IDT_watch_key_id)
        return 1;
    if (val == IDT_watch_key_safe)
        return 2;
    return 0;
}

I32 (*IDT_mode_2func(int mode))(IV, SV *) {
    switch (mode) {
    case 1:
        return IDT_watch_key_id;
    case 2:
        return IDT_watch_key_safe;
    default:
        return nullptr;
    }
}

int IDT_get_status(HV *hash) {
    if (SvTYPE(hash) != SVt_PVHV)
        return 0;
    MAGIC *mg = Zorv_mg_find((SV *)hash, ZORV_MAGIC_uvar);
    if (!mg)
        return 0;
    const struct uvar_funcs *uf = (const struct uvar_funcs *)mg->mg_ptr;
    // A set callback means the magic was not put there by _idtable, so the hash counts as mode 0.
    return uf && !uf->uf_set ? IDT_func_2mode(uf->uf_val) : 0;
}

// The set callback of a trigger: its object died and the weak reference was
// cleared.
I32 IDT_destroy_obj(IV index, SV *trigger) {
    (void)index;
    // Set magic can also run while the reference is still intact, and then nothing may be deleted.
    // During the final sweep of all values the cleanup is skipped as well.
    if (SvROK(trigger) || ZV_in_clean_all)
        return 0;
    AV *cont = IDT_get_trigger_content(trigger);
    if (!cont)
        return 0;
    SV *ob_id = AvARRAY(cont)[0];
    HV *field_tab = (HV *)AvARRAY(cont)[1];
    // The id in slot 0 is a plain value, so the key filters of the fields leave it as it is and
    // the deletes hit the right entries.
    Zorv_hv_iterinit(field_tab);
    while (HE *ent = Zorv_hv_iternext_flags(field_tab, 0)) {
        HV *field = (HV *)SvRV(HeVAL(ent));
        // A plain delete: the key filter must not mark the field again.
        Zorv_hv_common(field, ob_id, nullptr, 0, 0, HV_ACTION_DELETE, nullptr, 0);
    }
    // The trigger is still running its own set magic: it goes with the
    // statement's temporaries, not here.
    Zorv_hv_common(object_registry, ob_id, nullptr, 0, 0, HV_ACTION_DELETE, nullptr, 0);
    return 0;
}

// Re-stores the fields of a trigger under the object's new id.
void IDT_fix_trigger(SV *trigger, SV *new_id) {
    // Each entry moves from the old id to the new one in every marked field. The field table is
    // rebuilt too, because its keys are addresses and the fields may now live elsewhere.
    AV *cont = IDT_get_trigger_content(trigger);
    SV *old_id = AvARRAY(cont)[0];
    HV *field_tab = (HV *)AvARRAY(cont)[1];
    HV *new_tab = (HV *)Zorv_newSV_type(SVt_PVHV);
    Zorv_hv_iterinit(field_tab);
    while (HE *ent = Zorv_hv_iternext_flags(field_tab, 0)) {
        SV *field = SvRV(HeVAL(ent));
        S_store(new_tab, &field, (I32)sizeof field, Zorv_newRV(field));
        SV *val =
            (SV *)Zorv_hv_common((HV *)field, old_id, nullptr, 0, 0, HV_ACTION_DELETE, nullptr, 0);
        // The deleted value is not owned here, so it gains a reference for the store to consume. A
        // field that was marked but no longer has an entry is just carried over to the new table.
        if (val)
            S_store_ent((HV *)field, new_id, SvREFCNT_inc_simple_NN(val));
    }
    // Replaced last, since the loop above still needs old_id and field_tab, which the array owns.
    Zorv_av_store(cont, 0, SvREFCNT_inc_simple_NN(new_id));
    Zorv_av_store(cont, 1, (SV *)new_tab);
}

// Rekeys the whole registry after the objects have moved to new addresses. The ids are copied into
// a list first, because the loop below deletes from and adds to the registry, which must not
// happen during iteration.
void IDT_fix_objects() {
    AV *oblist = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
    Zorv_hv_iterinit(object_registry);
    while (HE *ent = Zorv_hv_iternext_flags(object_registry, 0))
        Zorv_av_push(oblist, Zorv_newSVsv(Zorv_hv_iterkeysv(ent)));
    for (I32 i = 0; i <= AvFILLp(oblist); i++) {
        SV *old_id = AvARRAY(oblist)[i];
        SV *trigger = (SV *)Zorv_hv_common(object_registry, old_id, nullptr, 0, 0, HV_ACTION_DELETE,
                                           nullptr, 0);
        // A trigger whose object is gone is dropped from the registry and not stored again.
        if (!trigger || !SvROK(trigger))
            continue;
        SV *obj = SvRV(trigger);
        SV *new_id = Zorv_sv_2mortal(Zorv_newSVuv((UV)(uintptr_t)obj));
        for (MAGIC *mg = SvTYPE(obj) >= SVt_PVMG ? SvMAGIC(obj) : nullptr; mg;
             mg = mg->mg_moremagic) {
            // The cached id still spells the old address, and IDT_obj_id would go on returning it,
            // so it is replaced before the fields are rekeyed.
            if (mg->mg_type == ZORV_MAGIC_ext && mg->mg_private == IDT_IDCACHE) {
                SV *old = mg->mg_obj;
                mg->mg_obj = SvREFCNT_inc_simple_NN(new_id);
                SvREFCNT_dec(old);
            }
        }
        IDT_fix_trigger(trigger, new_id);
        S_store_ent(object_registry, new_id, SvREFCNT_inc_simple_NN(trigger));
    }
}

I32 IDT_inc_var(IV index, SV *which) {
    (void)index;
    (void)which;
    if (counter)
        Zorv_sv_setiv(counter, Zorv_sv_2iv_flags(counter, 0) + 1);
    return 0;
}

// The test callbacks count in countref's referent.
bool S_test_setup(SV *svref, SV *countref) {
    if (!SvROK(svref) || !SvROK(countref))
        return false;
    SV *old = counter;
    // The new referent is counted before the old one is released, so passing the same counter
    // twice in a row cannot free it.
    counter = SvREFCNT_inc_simple_NN(SvRV(countref));
    SvREFCNT_dec(old);
    Zorv_sv_setiv(counter, 0);
    return true;
}

bool S_is_hash_ref(SV *sv) {
    return SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVHV;
}

} // namespace

extern "C" {

void XS_Hash__Util__Idtable__idtable(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "href, mode");
    SV *href = a.arg(0);
    const int mode = (int)Zorv_sv_2iv_flags(a.arg(1), SVopt_GET_MAGIC);
    int status = 0;
    // Mode 0 or a non-hash argument installs nothing and returns 0. With mode 2,
    // IDT_watch_key_safe is installed and the status read back from the magic is 2.
    if (mode && S_is_hash_ref(href)) {
        IDT_add_uvar_magic(SvRV(href), IDT_mode_2func(mode), nullptr, 0, nullptr);
        status = IDT_get_status((HV *)SvRV(href));
    }
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(status)));
}

void XS_Hash__Util__Idtable_id(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "ref");
    SV *ref = a.arg(0);
    // A non-reference comes back unchanged, so taking the id of an id is harmless. This does not
    // register the object.
    xs_return1(a, SvROK(ref) ? IDT_obj_id(ref) : ref);
}

void XS_Hash__Util__Idtable_id_2obj(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "id");
    SV *trigger = IDT_ask_trigger(a.arg(0));
    // Only registered objects are found: an id that was merely computed, or whose object has died,
    // gives undef. The caller gets a fresh reference, not the weak one.
    xs_return1(a, trigger && SvROK(trigger) ? Zorv_sv_2mortal(Zorv_newRV(SvRV(trigger)))
                                           : &ZV_sv_undef);
}

void XS_Hash__Util__Idtable_register(CV *cv) {
    const Args a = xs_args(cv, 1, -1, "obj, ...");
    SV *obj = a.arg(0);
    if (!SvROK(obj))
        Zorv_croak("Attempt to register a non-ref");
    SV *result = Zorv_sv_2mortal(Zorv_newRV(SvRV(obj)));
    SV *trigger = IDT_get_trigger(obj, IDT_obj_id(obj));
    // Argument 0 is the object, so the loop stops at 1: with three items it marks arguments 2 and
    // 1. Arguments that are not hash references are ignored.
    for (I32 i = a.items - 1; i > 0; i--) {
        SV *field_ref = a.arg(i);
        if (S_is_hash_ref(field_ref))
            IDT_mark_field(trigger, SvRV(field_ref));
    }
    xs_return1(a, result);
}

void XS_Hash__Util__Idtable_CLONE(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "classname");
    STRLEN len;
    const char *classname = Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC);
    // CLONE is called with each class name, inheriting classes included; the exact match on 19
    // characters keeps the repair to a single run.
    if (len == 19 && memcmp(classname, "Hash::Util::Idtable", 19) == 0) {
        // The registry must be fetched first, as IDT_fix_objects walks whatever object_registry
        // points to.
        IDT_global(0);
        IDT_fix_objects();
    }
    xs_return0(a);
}

void XS_Hash__Util__Idtable__active_fields(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "obj");
    SV *obj = a.arg(0);
    SV **sp = ZV_stack_base + a.ax - 1;
    if (SvROK(obj)) {
        SV *ob_id = IDT_obj_id(obj);
        if (SV *trigger = IDT_ask_trigger(ob_id)) {
            HV *field_tab = S_field_tab(trigger);
            Zorv_hv_iterinit(field_tab);
            while (HE *ent = Zorv_hv_iternext_flags(field_tab, 0)) {
                HV *field = (HV *)SvRV(HeVAL(ent));
                // The table remembers fields that were marked once, even if the entry has since
                // been deleted, so each is asked whether it still holds the id.
                if (Zorv_hv_common(field, ob_id, nullptr, 0, 0, HV_ACTION_EXISTS, nullptr, 0)) {
                    sp = extend_arg_stack(sp, 1);
                    *++sp = Zorv_sv_2mortal(Zorv_newRV((SV *)field));
                }
            }
        }
    }
    ZV_stack_sp = sp;
}

void XS_Hash__Util__Idtable__test_uvar_get(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "svref, countref");
    if (S_test_setup(a.arg(0), a.arg(1)))
        IDT_add_uvar_magic(SvRV(a.arg(0)), IDT_inc_var, nullptr, 0, SvRV(a.arg(1)));
    xs_return0(a);
}

void XS_Hash__Util__Idtable__test_uvar_set(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "svref, countref");
    if (S_test_setup(a.arg(0), a.arg(1)))
        IDT_add_uvar_magic(SvRV(a.arg(0)), nullptr, IDT_inc_var, 0, SvRV(a.arg(1)));
    xs_return0(a);
}

void XS_Hash__Util__Idtable__test_uvar_same(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "svref, countref");
    if (S_test_setup(a.arg(0), a.arg(1)))
        IDT_add_uvar_magic(SvRV(a.arg(0)), IDT_inc_var, IDT_inc_var, 0, nullptr);
    xs_return0(a);
}

void boot_Hash__Util__Idtable(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.04");
    const char *file = __FILE__;
    Zorv_newXS_flags("Hash::Util::Idtable::_idtable", XS_Hash__Util__Idtable__idtable, file, "$$",
                     0);
    Zorv_newXS_flags("Hash::Util::Idtable::id", XS_Hash__Util__Idtable_id, file, "$", 0);
    Zorv_newXS_flags("Hash::Util::Idtable::id_2obj", XS_Hash__Util__Idtable_id_2obj, file, "$", 0);
    Zorv_newXS_flags("Hash::Util::Idtable::register", XS_Hash__Util__Idtable_register, file, "$@",
                     0);
    Zorv_newXS("Hash::Util::Idtable::CLONE", XS_Hash__Util__Idtable_CLONE, file);
    Zorv_newXS("Hash::Util::Idtable::_active_fields", XS_Hash__Util__Idtable__active_fields, file);
    Zorv_newXS("Hash::Util::Idtable::_test_uvar_get", XS_Hash__Util__Idtable__test_uvar_get, file);
    Zorv_newXS("Hash::Util::Idtable::_test_uvar_set", XS_Hash__Util__Idtable__test_uvar_set, file);
    Zorv_newXS("Hash::Util::Idtable::_test_uvar_same", XS_Hash__Util__Idtable__test_uvar_same,
               file);
    // Calls into the script half, so _ob_reg must already be defined when the library is loaded.
    IDT_global(1);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
