// Platform constants of the modules: the table search and native sub of the
// modules that look names up one at a time, and the installation of proxy
// constants and the native sub of the modules that install them at load.
#include <string.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Whether a stash entry already stands for something: a glob, or a defined
// value (for a bound alias, the value it stands for).
bool S_entry_taken(SV *entry) {
    // A glob counts as taken whatever it contains.
    if (isGV_with_GP(entry))
        return true;
    // An alias bound to nothing gives null here and counts as free, like an undefined value.
    const SV *held = SvTYPE(entry) == SVt_BIND ? entry->sv_u.svu_bind : entry;
    return held && SvOK(held);
}

// Creates the key when it is absent and croaks on failure, so callers can dereference the result
// without a test.
SV **S_fetch_entry(HV *stash, const char *package, const char *name, I32 len) {
    SV **slot = (SV **)Zorv_hv_common_key_len(stash, name, len, HV_ACTION_LVALUE | HV_ACTION_SLOT,
                                              nullptr, 0);
    if (!slot)
        Zorv_croak("Couldn't add key '%s' to %%%s::", name, package);
    return slot;
}

// Makes `entry` a reference to `target`, which keeps the reference it came with.
void S_make_ref(SV *entry, SV *target) {
    // The entry must be at least an SVt_IV to hold a reference; a higher type is left as it is.
    if (SvTYPE(entry) < SVt_IV)
        Zorv_sv_upgrade(entry, SVt_IV);
    // What the entry held before is not released here, so both callers first test that it holds no
    // reference.
    SvRV(entry) = target;
    SvFLAGS(entry) |= SVf_ROK;
}

} // namespace

extern "C" {

// Gives `name` its value in the cheapest form open to it: a free stash entry becomes a plain
// reference to the value, while a name already in use gets a full constant sub. The reference that
// came with `value` passes to whichever is made.
void Zorv_constant_add_symbol(HV *stash, const char *package, const char *name, I32 len,
                              SV *value) {
    SV *entry = *S_fetch_entry(stash, package, name, len);
    if (S_entry_taken(entry)) {
        Zorv_newCONSTSUB(stash, name, value);
        return;
    }
    S_make_ref(entry, value);
    // The entry points at this very scalar, so a write to it would change the constant for every
    // user.
    SvFLAGS(value) |= SVf_READONLY;
}

// One registry hash maps a package name to a reference to that package's hash of missing names.
// Zorv_constant_install fills the inner hash and Zorv_constant_proxy_xs searches it; whichever
// comes first creates it. The result is null when the registry or its slot cannot be had, and
// otherwise stays owned by the registry, so callers must not release it.
HV *Zorv_constant_missing_hash(const char *package) {
    HV *registry = Zorv_get_hv("ExtUtils::Constant::ProxySubs::Missing", GV_ADDMULTI);
    if (!registry)
        return nullptr;
    SV **slot = (SV **)Zorv_hv_common_key_len(registry, package, (I32)strlen(package),
                                              HV_ACTION_LVALUE | HV_ACTION_SLOT, nullptr, 0);
    if (!slot)
        return nullptr;
    // A later call for the same package finds the hash made earlier, so names add up over several
    // installs.
    if (SvROK(*slot))
        return (HV *)SvRV(*slot);
    HV *missing = (HV *)Zorv_newSV_type(SVt_PVHV);
    S_make_ref(*slot, (SV *)missing);
    return missing;
}

void Zorv_constant_install(const char *package, const Zorv_proxy_tables *tables) {
    const STRLEN plen = strlen(package);
    HV *stash = Zorv_gv_stashpvn(package, (U32)plen, GV_ADD);
    HV *missing = Zorv_constant_missing_hash(package);
    // A table may be null, which the first test covers, and ends at the entry whose name is null.
    // The loops below follow the same rule.
    for (const Zorv_proxy_entry *e = tables->iv; e && e->name; e++)
        Zorv_constant_add_symbol(stash, package, e->name, e->len, Zorv_newSViv(e->value.iv));
    for (const Zorv_proxy_entry *e = tables->nv; e && e->name; e++)
        Zorv_constant_add_symbol(stash, package, e->name, e->len, Zorv_newSVnv(e->value.nv));
    for (const Zorv_proxy_entry *e = tables->uv; e && e->name; e++)
        Zorv_constant_add_symbol(stash, package, e->name, e->len, Zorv_newSVuv(e->value.uv));
    for (const Zorv_proxy_entry *e = tables->pv; e && e->name; e++)
        Zorv_constant_add_symbol(stash, package, e->name, e->len, Zorv_newSVpv(e->value.pv, 0));
    for (const Zorv_proxy_name *e = tables->yes; e && e->name; e++)
        Zorv_constant_add_symbol(stash, package, e->name, e->len, &ZV_sv_yes);
    // A missing name is both declared in the stash without a body and recorded in the missing
    // hash. The record is what lets Zorv_constant_proxy_xs tell it from a name that was never
    // valid.
    for (const Zorv_proxy_name *e = tables->missing; e && e->name; e++) {
        SV *entry = *S_fetch_entry(stash, package, e->name, e->len);
        if (!S_entry_taken(entry)) {
            // A bodiless declaration with an empty prototype.
            Zorv_sv_setpvn(entry, "", 0);
        } else if (!isGV_with_GP(entry) && SvPOK(entry) && SvCUR(entry) == 0) {
            // Declared so already.
        } else {
            // A name in use cannot take the short string form. A constant sub is built instead and
            // then stripped of its value, its flags and its native body, which leaves a bare
            // declaration.
            CV *cv = Zorv_newCONSTSUB(stash, e->name, &ZV_sv_yes);
            // The value must be released while the sub still points to it; the pointer is cleared
            // below.
            SvREFCNT_dec((SV *)CvXSUBANY(cv).xcv_xsubany);
            CvFLAGS(cv) &= ~(CVf_CONST | CVf_ISXSUB);
            CvXSUB(cv) = nullptr;
            CvXSUBANY(cv).xcv_xsubany = nullptr;
        }
        // A null hash is tolerated until the first missing name, so a package that lacks none
        // still installs.
        if (!missing || !Zorv_hv_common_key_len(missing, e->name, e->len,
                                                HV_ACTION_STORE | HV_ACTION_SLOT, &ZV_sv_yes, 0))
            Zorv_croak("Couldn't add key '%s' to missing_hash", e->name);
    }
}

// Answers a name that has no constant with a message saying why: known but absent on this
// platform, or not valid at all. It never yields a constant's value.
void Zorv_constant_proxy_xs(CV *cv, const char *package) {
    // The mark is the index just below the first argument. With the mark at 4 and the stack top at
    // 5, ax is 5 and items is 5 - 5 + 1 = 1.
    const I32 ax = pop_mark() + 1;
    const I32 items = (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1;
    if (items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    SV *sv = ZV_stack_base[ax];
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    HV *missing = Zorv_constant_missing_hash(package);
    // A negative length marks the key as UTF-8: a flagged name of two bytes is looked up with -2.
    const I32 klen = (SvFLAGS(sv) & SVf_UTF8) ? -(I32)len : (I32)len;
    const bool lacking =
        missing && Zorv_hv_common_key_len(missing, name, klen, HV_ACTION_EXISTS, nullptr, 0);
    SV *msg = lacking ? Zorv_newSVpvf("Your vendor has not defined %s macro %-p, used", package,
                                      (void *)sv)
                      : Zorv_newSVpvf("%-p is not a valid %s macro", (void *)sv, package);
    // The message takes the argument's own slot, so the stack need not grow.
    ZV_stack_base[ax] = Zorv_sv_2mortal(msg);
    ZV_stack_sp = ZV_stack_base + ax;
}

// Scans in table order, and the first match wins. `*iv_return` is written only when ZV_CONSTANT_IV
// is returned; any other kind is handed back as it stands in the table.
int Zorv_constant_lookup(const Zorv_constant_entry *table, size_t count, const char *name,
                         STRLEN len, IV *iv_return) {
    for (size_t i = 0; i < count; i++) {
        const Zorv_constant_entry *e = &table[i];
        // Lengths are compared first, so memcmp never runs beyond the shorter name.
        if (e->len != len || memcmp(e->name, name, len) != 0)
            continue;
        if (e->kind != ZV_CONSTANT_IV)
            return e->kind;
        *iv_return = e->compute ? e->compute() : e->value;
        return ZV_CONSTANT_IV;
    }
    return ZV_CONSTANT_NOTFOUND;
}

void Zorv_constant_xs(CV *cv, const char *module,
                      int (*lookup)(const char *name, STRLEN len, IV *iv_return)) {
    const I32 ax = pop_mark() + 1;
    const I32 items = (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1;
    if (items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    STRLEN len;
    const char *name = Zorv_sv_2pv_flags(ZV_stack_base[ax], &len, SVopt_GET_MAGIC);
    IV iv = 0;
    const int type = lookup(name, len, &iv);
    // Starts one below the first argument, so the answer overwrites it. Room for two is needed by
    // the integer case.
    SV **sp = extend_arg_stack(ZV_stack_base + ax - 1, 2);
    switch (type) {
    case ZV_CONSTANT_NOTFOUND:
        *++sp = Zorv_sv_2mortal(Zorv_newSVpvf("%s is not a valid %s macro", name, module));
        break;
    case ZV_CONSTANT_NOTDEF:
        *++sp = Zorv_sv_2mortal(
            Zorv_newSVpvf("Your vendor has not defined %s macro %s, used", module, name));
        break;
    // Success is two values, undef in the place of an error and then the number; the other cases
    // leave a single message. A caller tells them apart by the first value.
    case ZV_CONSTANT_IV: {
        SV *targ = xs_target();
        Zorv_sv_setiv(targ, iv);
        set_magic(targ);
        *++sp = &ZV_sv_undef;
        *++sp = targ;
        break;
    }
    // Reached by any other kind, since Zorv_constant_lookup passes a table's kind through
    // unchecked.
    default:
        *++sp = Zorv_sv_2mortal(Zorv_newSVpvf(
            "Unexpected return type %d while processing %s macro %s, used", type, module, name));
        break;
    }
    ZV_stack_sp = sp;
}

} // extern "C"
