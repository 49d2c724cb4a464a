/* What the three parts of Optree share: how an object is made, held and read
 * back, and the result helpers of its native subs. */
#ifndef OPTREE_INTERNAL_H
#define OPTREE_INTERNAL_H

#include <stddef.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace optree {

// What an object designates. Every object the module makes holds what it
// points into: a value object a counted reference to its value, an op object a
// share of its tree's counted root, a magic object a reference to the value
// whose chain holds the record. An accessor takes only such an object, so no
// address it follows can have been freed.
enum Kind { K_SV = 1, K_OP, K_MG, K_RHE, K_HE };

extern const char *const opclassnames[12];
extern const char *const svclassnames[16];
extern const size_t opsizes[12];

int cc_opclass(const OP *o);

// New mortal objects.
SV *sv_object(SV *value);
SV *op_object(const OP *o, OP *root);
SV *mg_object(const MAGIC *mg, SV *owner);
SV *rhe_object(const refcounted_he *h, OP *root);
SV *temp_object(SV *temp); // takes over the caller's count
SV *special_object(IV index);
SV *bare_object(const char *cls, const void *addr); // holds nothing: no accessor takes it
SV *warnings_object(const warnings_bitfield *w);
SV *cop_io_object(const COP *cop);

// What an accessor reads: the address checked live, and for ops and hints
// chains the root that keeps it alive. Dies unless arg is a reference to an
// object of this kind that the module made.
struct Decoded {
    void *addr;
    OP *root;
    SV *owner; // a magic record's value
};
Decoded decode(SV *arg, const char *name, Kind kind);

inline OP *decode_op(SV *arg, OP **root) {
    const Decoded d = decode(arg, "o", K_OP);
    *root = d.root;
    return (OP *)d.addr;
}

// Dies unless the op's record is of one of the classes in mask (bits by class
// code): a field read from a record of another layout could be anything.
void need_opclass(CV *cv, const OP *o, unsigned mask);
// Dies unless the value's body has the field at off of size bytes.
void need_field(CV *cv, SV *sv, size_t off, size_t size);
// Dies unless the value's type is one of those in mask (bits by type).
void need_type(CV *cv, SV *sv, unsigned mask);

#define OPTREE_FIELD(cv, sv, T, f) optree::need_field(cv, sv, offsetof(T, f), sizeof(((T *)0)->f))

// Results through the calling op's target.
inline SV *ret_target(SV *t) {
    if (SvSMAGICAL(t))
        Zorv_mg_set(t);
    return t;
}
inline void ret_iv(const Args &a, IV v) {
    SV *t = xs_target();
    Zorv_sv_setiv(t, v);
    xs_return1(a, ret_target(t));
}
inline void ret_uv(const Args &a, UV v) {
    SV *t = xs_target();
    Zorv_sv_setuv(t, v);
    xs_return1(a, ret_target(t));
}
inline void ret_nv(const Args &a, NV v) {
    SV *t = xs_target();
    Zorv_sv_setnv(t, v);
    xs_return1(a, ret_target(t));
}
inline void ret_pvn(const Args &a, const char *s, STRLEN len) {
    SV *t = xs_target();
    Zorv_sv_setpvn(t, s, len);
    xs_return1(a, ret_target(t));
}
// A copy up to the NUL; null gives undef.
inline void ret_pv(const Args &a, const char *s) {
    SV *t = xs_target();
    Zorv_sv_setpv(t, s);
    xs_return1(a, ret_target(t));
}
inline void ret_bool(const Args &a, bool b) { xs_return1(a, b ? &ZV_sv_yes : &ZV_sv_no); }
inline void ret_sv(const Args &a, SV *sv) { xs_return1(a, sv); }
inline void catpvn(SV *sv, const char *s, STRLEN len) { Zorv_sv_catpvn_flags(sv, s, len, 0); }
inline SV *new_mortal_pvn(const char *s, STRLEN len) { return Zorv_sv_2mortal(Zorv_newSVpvn(s, len)); }

inline Args args1(CV *cv, const char *usage) { return xs_args(cv, 1, 1, usage); }

void register_op_accessors(const char *file);
void register_sv_accessors(const char *file);

} // namespace optree

#endif
