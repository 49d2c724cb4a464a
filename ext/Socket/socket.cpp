// The compiled half of Socket: textual and packed addresses, the socket
// address records that bind, connect and accept take as strings, and the
// socket constants, installed when the module loads.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

// Lingering off is the complement of lingering, where the headers lack it.
#if defined(SO_LINGER) && !defined(SO_DONTLINGER)
#define SO_DONTLINGER (~SO_LINGER)
#endif

#include "socket_constants.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// The capacity of the path field in bytes, 108 on Linux. sizeof does not evaluate its operand, so
// the null pointer is never followed. Packing cuts a longer path to this size, and unpacking uses
// it as the bound when it looks for a NUL.
const STRLEN S_sun_path_max = sizeof(((struct sockaddr_un *)nullptr)->sun_path);

// The bytes of a value for the functions that refuse a character above 255
// (but under the bytes pragma, which takes the encoded bytes).
const char *S_bytes_or_die(SV *sv, STRLEN *len, const char *name) {
    // Get magic runs before the UTF-8 flag is looked at, because fetching can replace the value
    // and with it the encoding. The read at the end does not ask for magic, so a tied value is not
    // fetched twice.
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (SvUTF8(sv)) {
        const bool bytes = ZV_curcop && (CopHINTS(ZV_curcop) & HINT_BYTES);
        if (!bytes && !Zorv_sv_utf8_downgrade(sv, true))
            Zorv_croak("Wide character in %s", name);
    }
    return Zorv_sv_2pv_flags(sv, len, 0);
}

// Both lengths are narrowed to int because the message formats them with %d, which takes an int
// from the variable arguments.
void S_bad_length(const char *name, STRLEN len, STRLEN want) {
    Zorv_croak("Bad arg length for %s, length is %d, should be %d", name, (int)len, (int)want);
}

// Callers run this before they choose between 4 and 16 address bytes: past it, a family that is
// not AF_INET can be taken for AF_INET6.
void S_check_family(int af, const char *name) {
    if (af != AF_INET && af != AF_INET6)
        Zorv_croak("Bad address family for %s, got %d, should be either AF_INET or AF_INET6", name,
                   af);
}

// Callers pass the address of a local struct or of the resolver's storage, so the bytes have to be
// in the new value before the caller returns.
SV *S_mortal_pvn(const char *s, STRLEN len) {
    return Zorv_sv_2mortal(Zorv_newSVpvn(s, len));
}

} // namespace

extern "C" {

void XS_Socket_constant(CV *cv) {
    Zorv_constant_proxy_xs(cv, "Socket");
}

void XS_Socket_inet_aton(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "host");
    STRLEN len;
    const char *host = Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC);
    struct in_addr ip;
    if (*host && inet_aton(host, &ip)) {
        xs_return1(a, S_mortal_pvn((const char *)&ip, sizeof ip));
        return;
    }
    const struct hostent *he = gethostbyname(host);
    // The four bytes taken below make sense only for an IPv4 entry with at least one address,
    // otherwise the result is undef. They are copied out at once because gethostbyname may reuse
    // its storage on the next call.
    if (he && he->h_addrtype == AF_INET && he->h_length == 4 && he->h_addr_list[0]) {
        xs_return1(a, S_mortal_pvn(he->h_addr_list[0], 4));
        return;
    }
    xs_return1(a, &ZV_sv_undef);
}

void XS_Socket_inet_ntoa(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "ip_address_sv");
    STRLEN len;
    // The bytes are read as unsigned for the %d formatting: 192 seen through a signed char would
    // print as -64.
    const unsigned char *ip =
        (const unsigned char *)S_bytes_or_die(a.arg(0), &len, "Socket::inet_ntoa");
    if (len != 4)
        S_bad_length("Socket::inet_ntoa", len, 4);
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVpvf("%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3])));
}

void XS_Socket_sockaddr_family(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sockaddr");
    STRLEN len;
    const char *rec = Zorv_sv_2pvbyte(a.arg(0), &len);
    if (len < 2)
        Zorv_croak("Bad arg length for %s, length is %d, should be at least %d",
                   "Socket::sockaddr_family", (int)len, 2);
    sa_family_t family;
    // The string makes no promise about alignment, so the family is copied out instead of read
    // through a cast pointer.
    memcpy(&family, rec, sizeof family);
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(family)));
}

void XS_Socket_pack_sockaddr_un(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "pathname");
    STRLEN len;
    const char *path = Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC);
    struct sockaddr_un sun;
    // Zeroing gives a path shorter than the field its terminating NUL and keeps stray stack bytes
    // out of the string handed back. A path that fills the field has no NUL.
    memset(&sun, 0, sizeof sun);
    sun.sun_family = AF_UNIX;
    if (len > S_sun_path_max)
        len = S_sun_path_max;
    memcpy(sun.sun_path, path, len);
    // An abstract name (a leading NUL) is exactly as long as it is.
    STRLEN size = sizeof sun;
    // Zeros after an abstract name would count as part of it, so the record stops after len bytes:
    // "\0abc" gives the 2 bytes of the family on Linux plus 4. Other paths, and a lone NUL, yield
    // the full struct.
    if (len > 1 && path[0] == '\0')
        size = offsetof(struct sockaddr_un, sun_path) + len;
    xs_return1(a, S_mortal_pvn((const char *)&sun, size));
}

void XS_Socket_unpack_sockaddr_un(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sun_sv");
    STRLEN len;
    const char *rec = Zorv_sv_2pvbyte(a.arg(0), &len);
    if (len != sizeof(struct sockaddr_un))
        S_bad_length("Socket::unpack_sockaddr_un", len, sizeof(struct sockaddr_un));
    struct sockaddr_un sun;
    memcpy(&sun, rec, sizeof sun);
    if (sun.sun_family != AF_UNIX)
        Zorv_croak("Bad address family for %s, got %d, should be %d", "Socket::unpack_sockaddr_un",
                   (int)sun.sun_family, AF_UNIX);
    STRLEN plen = S_sun_path_max;
    // An ordinary path ends at its first NUL or fills the field, which is why the search is
    // bounded. With a leading NUL the full field is returned, later zeros included.
    if (sun.sun_path[0] != '\0') {
        const void *nul = memchr(sun.sun_path, '\0', S_sun_path_max);
        if (nul)
            plen = (STRLEN)((const char *)nul - sun.sun_path);
    }
    xs_return1(a, S_mortal_pvn(sun.sun_path, plen));
}

void XS_Socket_pack_sockaddr_in(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "port, ip_address_sv");
    const unsigned short port = (unsigned short)Zorv_sv_2uv_flags(a.arg(0), SVopt_GET_MAGIC);
    STRLEN len;
    const char *ip = S_bytes_or_die(a.arg(1), &len, "Socket::pack_sockaddr_in");
    if (len != 4)
        S_bad_length("Socket::pack_sockaddr_in", len, 4);
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    // The record carries the port in network order, so 80 becomes the bytes 0 and 80. The packed
    // address is in that order already and is copied unchanged.
    sin.sin_port = htons(port);
    memcpy(&sin.sin_addr, ip, 4);
    xs_return1(a, S_mortal_pvn((const char *)&sin, sizeof sin));
}

void XS_Socket_unpack_sockaddr_in(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sin_sv");
    STRLEN len;
    const char *rec = Zorv_sv_2pvbyte(a.arg(0), &len);
    if (len != sizeof(struct sockaddr_in))
        S_bad_length("Socket::unpack_sockaddr_in", len, sizeof(struct sockaddr_in));
    struct sockaddr_in sin;
    memcpy(&sin, rec, sizeof sin);
    if (sin.sin_family != AF_INET)
        Zorv_croak("Bad address family for %s, got %d, should be %d", "Socket::unpack_sockaddr_in",
                   (int)sin.sin_family, AF_INET);
    // Two results go back, the port and then the packed address. They are written from the slot at
    // a.ax on, over the argument, whose bytes are already in sin; ZV_stack_sp must end on the last
    // one.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 2);
    *++sp = Zorv_sv_2mortal(Zorv_newSViv(ntohs(sin.sin_port)));
    *++sp = S_mortal_pvn((const char *)&sin.sin_addr, 4);
    ZV_stack_sp = sp;
}

void XS_Socket_inet_ntop(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "af, ip_address_sv");
    const int af = (int)Zorv_sv_2iv_flags(a.arg(0), SVopt_GET_MAGIC);
    S_check_family(af, "Socket::inet_ntop");
    STRLEN len;
    const char *ip = Zorv_sv_2pv_flags(a.arg(1), &len, SVopt_GET_MAGIC);
    // A shorter string is taken as its bytes followed by zeros.
    unsigned char addr[16] = {0};
    const STRLEN want = af == AF_INET ? 4 : 16;
    // A longer string is cut to the size of the family. For AF_INET the two bytes 10 and 1 are
    // shown as 10.1.0.0.
    memcpy(addr, ip, len < want ? len : want);
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(af, addr, text, sizeof text))
        text[0] = '\0';
    xs_return1(a, S_mortal_pvn(text, strlen(text)));
}

void XS_Socket_inet_pton(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "af, host");
    const int af = (int)Zorv_sv_2iv_flags(a.arg(0), SVopt_GET_MAGIC);
    S_check_family(af, "Socket::inet_pton");
    STRLEN len;
    const char *host = Zorv_sv_2pv_flags(a.arg(1), &len, SVopt_GET_MAGIC);
    unsigned char addr[16] = {0};
    if (*host && inet_pton(af, host, addr) == 1)
        xs_return1(a, S_mortal_pvn((const char *)addr, sizeof addr));
    else
        xs_return1(a, &ZV_sv_undef);
}

void boot_Socket(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.87_01");
    Zorv_newXS("Socket::constant", XS_Socket_constant, __FILE__);
    Zorv_newXS("Socket::inet_aton", XS_Socket_inet_aton, __FILE__);
    Zorv_newXS("Socket::inet_ntoa", XS_Socket_inet_ntoa, __FILE__);
    Zorv_newXS("Socket::sockaddr_family", XS_Socket_sockaddr_family, __FILE__);
    Zorv_newXS("Socket::pack_sockaddr_un", XS_Socket_pack_sockaddr_un, __FILE__);
    Zorv_newXS("Socket::unpack_sockaddr_un", XS_Socket_unpack_sockaddr_un, __FILE__);
    Zorv_newXS("Socket::pack_sockaddr_in", XS_Socket_pack_sockaddr_in, __FILE__);
    Zorv_newXS("Socket::unpack_sockaddr_in", XS_Socket_unpack_sockaddr_in, __FILE__);
    Zorv_newXS("Socket::inet_ntop", XS_Socket_inet_ntop, __FILE__);
    Zorv_newXS("Socket::inet_pton", XS_Socket_inet_pton, __FILE__);
    Zorv_constant_install("Socket", &S_constant_tables);

    HV *stash = Zorv_gv_stashpvn("Socket", 6, GV_ADD);
    const struct {
        const char *name;
        in_addr_t addr;
    } packed[] = {{"INADDR_ANY", INADDR_ANY},
                  {"INADDR_LOOPBACK", INADDR_LOOPBACK},
                  {"INADDR_NONE", INADDR_NONE},
                  {"INADDR_BROADCAST", INADDR_BROADCAST}};
    for (const auto &p : packed) {
        // The constants are numbers in host order, while packed addresses are bytes in network
        // order: INADDR_LOOPBACK, 0x7f000001, becomes 127, 0, 0, 1 and can be passed to inet_ntoa.
        const in_addr_t net = htonl(p.addr);
        Zorv_constant_add_symbol(stash, "Socket", p.name, (I32)strlen(p.name),
                                 Zorv_newSVpvn((const char *)&net, 4));
    }
    ZV_sub_generation++;
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
