// The lookups in the system databases of hosts, networks, protocols, services,
// users and groups, their set and end ops, and getlogin. One run function per
// family serves the lookup by name, by number or address and the next entry; the
// op type says which. Scalar context gives one value, list context the entry.
#include <arpa/inet.h>
#include <errno.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <shadow.h>
#include <string.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// An SV that already holds an integer is read directly. Anything else is converted, with its
// get-magic run first.
IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

const char *S_bytes(SV *sv) {
    return Zorv_sv_2pvbyte(sv, nullptr);
}

bool S_list_context() {
    return op_gimme(ZV_op) == G_ARRAY;
}

// A null field from the C library becomes an empty string, so list results keep their positions.
// The text is copied, which matters because the library may overwrite its record at the next
// lookup.
SV *S_mortal_pv(const char *s) {
    return Zorv_sv_2mortal(Zorv_newSVpvn(s ? s : "", s ? strlen(s) : 0));
}

SV *S_mortal_iv(IV v) {
    return Zorv_sv_2mortal(Zorv_newSViv(v));
}

// Takes an array ended by a null pointer: "a", "b" gives "a b". A null or empty array gives a copy
// of ZV_sv_no, so the caller still has a value of its own to push.
SV *S_space_join_names_mortal(char *const *list) {
    if (!list || !*list)
        return Zorv_sv_mortalcopy(&ZV_sv_no);
    SV *sv = S_mortal_pv(*list);
    for (++list; *list; ++list) {
        Zorv_sv_catpvn_flags(sv, " ", 1, 0);
        Zorv_sv_catpvn_flags(sv, *list, strlen(*list), 0);
    }
    return sv;
}

// A failed host or network lookup leaves the resolver's error in $?.
void S_set_resolver_status() {
    // -1 is kept apart because masking would turn it into 65535.
    ZV_statusvalue = h_errno == -1 ? -1 : (I32)(h_errno & 0xffff);
}

void S_taint(SV *sv) {
    if (ZV_tainting)
        Zorv_sv_taint(sv);
}

// The scalar result: a new mortal that stays undef when nothing was found.
OP *S_push_scalar(SV **sp, SV *value) {
    sp = extend_arg_stack(sp, 1);
    *++sp = value ? value : Zorv_sv_newmortal();
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

// Room for all values is made first, so the loop needs no check of its own. count must match the
// array the caller built.
OP *S_push_list(SV **sp, SV *const *values, int count) {
    sp = extend_arg_stack(sp, count);
    for (int i = 0; i < count; i++)
        *++sp = values[i];
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

// The empty list of a failed lookup. Storing sp is still needed, since that is what removes the
// arguments the caller popped from its local copy.
OP *S_push_nothing(SV **sp) {
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *S_push_yes(SV **sp) {
    sp = extend_arg_stack(sp, 1);
    *++sp = &ZV_sv_yes;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

// The set ops of the network families take a stay-open flag and give true in its place.
// The function is a template argument, so called directly: a library function's
// address kept in the program is looked up by the loader at every start.
template <void (*set)(int)> OP *S_set_with_flag() {
    // The flag's slot is reused for the result, so the stack neither grows nor shrinks. Ops
    // without an argument go through S_push_yes, which makes room first.
    SV **sp = ZV_stack_sp;
    set((int)S_iv(*sp));
    *sp = &ZV_sv_yes;
    return ZV_op->op_next;
}

} // namespace

extern "C" {

// Arguments are popped from the local sp and the global pointer is set by the push helpers or at
// the end, so every path out has to go through one of these.
OP *Zorv_pp_ghostent(void) {
    SV **sp = ZV_stack_sp;
    const I32 which = ZV_op->op_type;
    struct hostent *h;
    if (which == OP_GHBYNAME) {
        const char *name = S_bytes(*sp--);
        h = gethostbyname(name);
    } else if (which == OP_GHBYADDR) {
        // The last argument is on top, so the address type comes off before the address.
        const int type = (int)S_iv(*sp--);
        STRLEN len;
        const char *addr = Zorv_sv_2pvbyte(*sp--, &len);
        // The address is the packed binary form, four bytes for IPv4, and may hold zero bytes.
        // That is why its length is passed along and not measured.
        h = gethostbyaddr(addr, (socklen_t)len, type);
    } else {
        h = gethostent();
    }
    // Done before the context is looked at, so $? is set for scalar and list callers alike.
    // Running off the end of gethostent comes through here too.
    if (!h)
        S_set_resolver_status();
    if (!S_list_context()) {
        if (!h)
            return S_push_scalar(sp, nullptr);
        // Scalar context answers with what the caller didn't have: a lookup by name gives the
        // first address, the others give the name.
        if (which != OP_GHBYNAME)
            return S_push_scalar(sp, S_mortal_pv(h->h_name));
        if (!h->h_addr_list || !h->h_addr_list[0])
            return S_push_scalar(sp, nullptr);
        return S_push_scalar(
            sp, Zorv_sv_2mortal(Zorv_newSVpvn(h->h_addr_list[0], (STRLEN)h->h_length)));
    }
    if (!h)
        return S_push_nothing(sp);
    SV *head[4] = {S_mortal_pv(h->h_name), S_space_join_names_mortal(h->h_aliases),
                   S_mortal_iv(h->h_addrtype), S_mortal_iv(h->h_length)};
    sp = extend_arg_stack(sp, 4);
    for (SV *sv : head)
        *++sp = sv;
    // Addresses follow the four fixed fields, one value each, so a host with two addresses returns
    // six values. Room is made one by one because their number isn't known beforehand.
    if (h->h_addr_list) {
        for (char **addr = h->h_addr_list; *addr; addr++) {
            sp = extend_arg_stack(sp, 1);
            *++sp = Zorv_sv_2mortal(Zorv_newSVpvn(*addr, (STRLEN)h->h_length));
        }
    }
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_gnetent(void) {
    SV **sp = ZV_stack_sp;
    const I32 which = ZV_op->op_type;
    struct netent *n;
    if (which == OP_GNBYNAME) {
        n = getnetbyname(S_bytes(*sp--));
    } else if (which == OP_GNBYADDR) {
        const int type = (int)S_iv(*sp--);
        // Network numbers are in host byte order in this interface, here and in n_net, so unlike
        // the service ports they are not swapped.
        const uint32_t net = (uint32_t)S_iv(*sp--);
        n = getnetbyaddr(net, type);
    } else {
        n = getnetent();
    }
    if (!n)
        S_set_resolver_status();
    if (!S_list_context()) {
        if (!n)
            return S_push_scalar(sp, nullptr);
        if (which == OP_GNBYNAME)
            return S_push_scalar(sp, S_mortal_iv((IV)n->n_net));
        return S_push_scalar(sp, S_mortal_pv(n->n_name));
    }
    if (!n)
        return S_push_nothing(sp);
    SV *values[4] = {S_mortal_pv(n->n_name), S_space_join_names_mortal(n->n_aliases),
                     S_mortal_iv(n->n_addrtype), S_mortal_iv((IV)n->n_net)};
    return S_push_list(sp, values, 4);
}

OP *Zorv_pp_gprotoent(void) {
    SV **sp = ZV_stack_sp;
    const I32 which = ZV_op->op_type;
    struct protoent *p;
    // h_errno belongs to the host and network lookups, so a failure here doesn't touch $?.
    if (which == OP_GPBYNAME)
        p = getprotobyname(S_bytes(*sp--));
    else if (which == OP_GPBYNUMBER)
        p = getprotobynumber((int)S_iv(*sp--));
    else
        p = getprotoent();
    if (!S_list_context()) {
        if (!p)
            return S_push_scalar(sp, nullptr);
        if (which == OP_GPBYNAME)
            return S_push_scalar(sp, S_mortal_iv(p->p_proto));
        return S_push_scalar(sp, S_mortal_pv(p->p_name));
    }
    if (!p)
        return S_push_nothing(sp);
    SV *values[3] = {S_mortal_pv(p->p_name), S_space_join_names_mortal(p->p_aliases),
                     S_mortal_iv(p->p_proto)};
    return S_push_list(sp, values, 3);
}

OP *Zorv_pp_gservent(void) {
    SV **sp = ZV_stack_sp;
    const I32 which = ZV_op->op_type;
    struct servent *s;
    if (which == OP_GSBYNAME || which == OP_GSBYPORT) {
        const char *proto = S_bytes(*sp--);
        // An empty protocol is passed as null, which the library takes to mean any protocol.
        if (!*proto)
            proto = nullptr;
        if (which == OP_GSBYNAME) {
            const char *name = S_bytes(*sp--);
            s = getservbyname(name, proto);
        } else {
            // The library wants and returns ports in network byte order. Port 80 becomes 20480 on
            // a little-endian machine, and ntohs turns s_port back to 80 in the results below.
            const int port = htons((uint16_t)S_iv(*sp--));
            s = getservbyport(port, proto);
        }
    } else {
        s = getservent();
    }
    if (!S_list_context()) {
        if (!s)
            return S_push_scalar(sp, nullptr);
        if (which == OP_GSBYNAME)
            return S_push_scalar(sp, S_mortal_iv(ntohs((uint16_t)s->s_port)));
        return S_push_scalar(sp, S_mortal_pv(s->s_name));
    }
    if (!s)
        return S_push_nothing(sp);
    SV *values[4] = {S_mortal_pv(s->s_name), S_space_join_names_mortal(s->s_aliases),
                     S_mortal_iv(ntohs((uint16_t)s->s_port)), S_mortal_pv(s->s_proto)};
    return S_push_list(sp, values, 4);
}

OP *Zorv_pp_gpwent(void) {
    SV **sp = ZV_stack_sp;
    const I32 which = ZV_op->op_type;
    struct passwd *pw;
    if (which == OP_GPWNAM)
        pw = getpwnam(S_bytes(*sp--));
    else if (which == OP_GPWUID)
        pw = getpwuid((uid_t)S_iv(*sp--));
    else
        pw = getpwent();
    // The scalar answer is given before the shadow lookup, so that extra work is done in list
    // context alone.
    if (!S_list_context()) {
        if (!pw)
            return S_push_scalar(sp, nullptr);
        if (which == OP_GPWNAM)
            return S_push_scalar(sp, S_mortal_iv((IV)pw->pw_uid));
        return S_push_scalar(sp, S_mortal_pv(pw->pw_name));
    }
    if (!pw)
        return S_push_nothing(sp);
    // The shadow entry, where this process may read it; a refusal leaves $! alone.
    const char *password = pw->pw_passwd;
    // getspnam usually fails with a permission error for ordinary users. Without the restore
    // below, a successful lookup would appear to have set an error.
    const int saved_errno = errno;
    if (struct spwd *shadow = getspnam(pw->pw_name))
        if (shadow->sp_pwdp)
            password = shadow->sp_pwdp;
    errno = saved_errno;
    SV *passwd_sv = S_mortal_pv(password);
    // Password, gecos and shell are the fields that get marked when tainting is on. The name, the
    // ids and the home directory are not.
    S_taint(passwd_sv);
    // This host's account record has no age and no comment field.
    SV *gecos_sv = S_mortal_pv(pw->pw_gecos);
    S_taint(gecos_sv);
    SV *shell_sv = S_mortal_pv(pw->pw_shell);
    S_taint(shell_sv);
    // The two empty strings hold places 4 and 5, so that gecos stays at index 6, the directory at
    // 7 and the shell at 8 for code that picks fields by position.
    SV *values[9] = {S_mortal_pv(pw->pw_name),
                     passwd_sv,
                     S_mortal_iv((IV)pw->pw_uid),
                     S_mortal_iv((IV)pw->pw_gid),
                     S_mortal_pv(""),
                     S_mortal_pv(""),
                     gecos_sv,
                     S_mortal_pv(pw->pw_dir),
                     shell_sv};
    return S_push_list(sp, values, 9);
}

OP *Zorv_pp_ggrent(void) {
    SV **sp = ZV_stack_sp;
    const I32 which = ZV_op->op_type;
    struct group *gr;
    if (which == OP_GGRNAM)
        gr = getgrnam(S_bytes(*sp--));
    else if (which == OP_GGRGID)
        gr = getgrgid((gid_t)S_iv(*sp--));
    else
        gr = getgrent();
    if (!S_list_context()) {
        if (!gr)
            return S_push_scalar(sp, nullptr);
        if (which == OP_GGRNAM)
            return S_push_scalar(sp, S_mortal_iv((IV)gr->gr_gid));
        return S_push_scalar(sp, S_mortal_pv(gr->gr_name));
    }
    if (!gr)
        return S_push_nothing(sp);
    // The members are one value, joined by spaces, so the list has four values however many
    // members the group has.
    SV *values[4] = {S_mortal_pv(gr->gr_name), S_mortal_pv(gr->gr_passwd),
                     S_mortal_iv((IV)gr->gr_gid), S_space_join_names_mortal(gr->gr_mem)};
    return S_push_list(sp, values, 4);
}

OP *Zorv_pp_shostent(void) {
    return S_set_with_flag<sethostent>();
}

OP *Zorv_pp_snetent(void) {
    return S_set_with_flag<setnetent>();
}

OP *Zorv_pp_sprotoent(void) {
    return S_set_with_flag<setprotoent>();
}

OP *Zorv_pp_sservent(void) {
    return S_set_with_flag<setservent>();
}

OP *Zorv_pp_ehostent(void) {
    endhostent();
    return S_push_yes(ZV_stack_sp);
}

OP *Zorv_pp_enetent(void) {
    endnetent();
    return S_push_yes(ZV_stack_sp);
}

OP *Zorv_pp_eprotoent(void) {
    endprotoent();
    return S_push_yes(ZV_stack_sp);
}

OP *Zorv_pp_eservent(void) {
    endservent();
    return S_push_yes(ZV_stack_sp);
}

// setpwent takes no stay-open flag, unlike the network set functions, so nothing is popped and
// true is pushed as a new value.
OP *Zorv_pp_spwent(void) {
    setpwent();
    return S_push_yes(ZV_stack_sp);
}

OP *Zorv_pp_epwent(void) {
    endpwent();
    return S_push_yes(ZV_stack_sp);
}

OP *Zorv_pp_sgrent(void) {
    setgrent();
    return S_push_yes(ZV_stack_sp);
}

OP *Zorv_pp_egrent(void) {
    endgrent();
    return S_push_yes(ZV_stack_sp);
}

OP *Zorv_pp_getlogin(void) {
    SV **sp = ZV_stack_sp;
    const char *name = getlogin();
    if (!name)
        return S_push_scalar(sp, &ZV_sv_undef);
    // The name is copied into the op's own pad variable, because getlogin returns storage that a
    // later call may overwrite.
    SV *targ = PAD_SV(ZV_op->op_targ);
    Zorv_sv_setpvn(targ, name, strlen(name));
    set_magic(targ);
    return S_push_scalar(sp, targ);
}

} // extern "C"
