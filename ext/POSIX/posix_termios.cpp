// Terminal attribute records (POSIX::Termios) and the terminal control
// functions; all of them work on raw descriptors.
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include "posix_internal.h"

namespace {

// Lets scripts hold a struct termios as an object, read and change its fields, and apply it to a
// terminal. The record lives in allocated memory whose address is kept in the object: new
// allocates it, S_term gets it back for the methods, and DESTROY frees it. The field setters
// change only this memory; getattr fills it from a descriptor and setattr sends it to one, so the
// usual order is new, getattr, setters, setattr. The tc functions, ttyname and ctermid need no
// record.
const char S_TERMIOS[] = "POSIX::Termios";

// The pointer still belongs to the object: callers may read and write through it but must not free
// or keep it. The sub's full name and the argument's name are passed along with the value.
struct termios *S_term(SV *sv, const char *func) {
    return (struct termios *)S_object(sv, func, "termios_ref", S_TERMIOS);
}

// These values index the name and usage tables below and select the word in S_flag_word, so a new
// or moved entry must be matched in each of them.
enum S_Flag { S_IFLAG, S_OFLAG, S_CFLAG, S_LFLAG };

// Returning the address lets the getter and the setter share one selection. S_LFLAG is served by
// the default branch, as any other value would be.
tcflag_t *S_flag_word(struct termios *t, int which) {
    switch (which) {
    case S_IFLAG:
        return &t->c_iflag;
    case S_OFLAG:
        return &t->c_oflag;
    case S_CFLAG:
        return &t->c_cflag;
    default:
        return &t->c_lflag;
    }
}

// Indexed by S_Flag, as are the two tables that follow.
const char *const S_getter_names[] = {"POSIX::Termios::getiflag", "POSIX::Termios::getoflag",
                                      "POSIX::Termios::getcflag", "POSIX::Termios::getlflag"};
const char *const S_setter_names[] = {"POSIX::Termios::setiflag", "POSIX::Termios::setoflag",
                                      "POSIX::Termios::setcflag", "POSIX::Termios::setlflag"};
const char *const S_setter_params[] = {"termios_ref, iflag", "termios_ref, oflag",
                                       "termios_ref, cflag", "termios_ref, lflag"};

void S_get_flag(CV *cv, int which) {
    const Args a = xs_args(cv, 1, 1, "termios_ref");
    struct termios *t = S_term(a.arg(0), S_getter_names[which]);
    // Returned unsigned, so a flag word with its top bit set does not turn negative.
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVuv((UV)*S_flag_word(t, which))));
}

// Replaces the whole word instead of adding bits. To change one flag, a script gets the word,
// alters the bit and sets the result; the terminal notices nothing until setattr.
void S_set_flag(CV *cv, int which) {
    const Args a = xs_args(cv, 2, 2, S_setter_params[which]);
    struct termios *t = S_term(a.arg(0), S_setter_names[which]);
    *S_flag_word(t, which) = (tcflag_t)Zorv_sv_2iv_flags(a.arg(1), SVopt_GET_MAGIC);
    S_return(a, 0);
}

} // namespace

extern "C" {

void XS_POSIX__Termios_new(CV *cv) {
    (void)cv;
    // Called without bounds, so new accepts any number of arguments. The first is converted to a
    // string but its value is dropped: the object is blessed into S_TERMIOS whatever class name
    // was given.
    const Args a = xs_args();
    if (a.items > 0)
        (void)S_pv(a.arg(0));
    // Cleared, so that a record read before any getattr holds no stale bytes.
    struct termios *t = (struct termios *)Zorv_safesysmalloc(sizeof(struct termios));
    memset(t, 0, sizeof *t);
    SV *rv = Zorv_sv_newmortal();
    // Stores the address in the value that rv refers to and blesses it. From here on the object
    // owns the memory, and DESTROY is what releases it.
    Zorv_sv_setref_pv(rv, S_TERMIOS, t);
    xs_return1(a, rv);
}

void XS_POSIX__Termios_DESTROY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "termios_ref");
    SV *sv = a.arg(0);
    // Checked before SvRV is used below, which is meaningful only on a reference.
    if (!SvROK(sv))
        Zorv_croak("%s: %s is not a reference", "POSIX::Termios::DESTROY", "termios_ref");
    // Only an object of this class, or of one derived from it, holds an address that new
    // allocated. Anything else is left alone without an error. The integer in the referent is
    // turned back into the pointer to free.
    if (Zorv_sv_derived_from(sv, S_TERMIOS))
        Zorv_safesysfree((void *)(intptr_t)Zorv_sv_2iv_flags(SvRV(sv), 0));
    S_return(a, 0);
}

// Overwrites the whole record with the settings of the terminal, so changes made by setters before
// this call are lost. Without a descriptor it reads from 0, standard input.
void XS_POSIX__Termios_getattr(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "termios_ref, fd = 0");
    struct termios *t = S_term(a.arg(0), "POSIX::Termios::getattr");
    const int fd = a.items > 1 ? S_int(a.arg(1)) : 0;
    xs_return1(a, S_status(tcgetattr(fd, t)));
}

void XS_POSIX__Termios_setattr(CV *cv) {
    const Args a = xs_args(cv, 1, 3, "termios_ref, fd = 0, optional_actions = 0");
    struct termios *t = S_term(a.arg(0), "POSIX::Termios::setattr");
    const int fd = a.items > 1 ? S_int(a.arg(1)) : 0;
    // The default 0 is TCSANOW on Linux, which applies the change at once without waiting for
    // pending output.
    const int actions = a.items > 2 ? S_int(a.arg(2)) : 0;
    // tcsetattr reports success if it could make any of the changes. A script that needs them all
    // has to call getattr again and compare.
    xs_return1(a, S_status(tcsetattr(fd, actions, t)));
}

void XS_POSIX__Termios_getispeed(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "termios_ref");
    struct termios *t = S_term(a.arg(0), "POSIX::Termios::getispeed");
    // The value is a speed_t as the B constants, such as B9600, define it; it need not equal the
    // rate in bits per second.
    xs_return1(a, S_mortal_iv((IV)cfgetispeed(t)));
}

void XS_POSIX__Termios_getospeed(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "termios_ref");
    struct termios *t = S_term(a.arg(0), "POSIX::Termios::getospeed");
    xs_return1(a, S_mortal_iv((IV)cfgetospeed(t)));
}

void XS_POSIX__Termios_setispeed(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "termios_ref, speed");
    struct termios *t = S_term(a.arg(0), "POSIX::Termios::setispeed");
    // Changes only the record, and expects one of the B constants, not a plain rate. The line
    // itself changes speed with the next setattr.
    xs_return1(a, S_status(cfsetispeed(t, (speed_t)S_int(a.arg(1)))));
}

void XS_POSIX__Termios_setospeed(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "termios_ref, speed");
    struct termios *t = S_term(a.arg(0), "POSIX::Termios::setospeed");
    xs_return1(a, S_status(cfsetospeed(t, (speed_t)S_int(a.arg(1)))));
}

// Registered subs receive nothing but the CV, so each flag has its own small function that
// supplies the selector. The shared work is in S_get_flag and S_set_flag.
void XS_POSIX__Termios_getiflag(CV *cv) {
    S_get_flag(cv, S_IFLAG);
}
void XS_POSIX__Termios_getoflag(CV *cv) {
    S_get_flag(cv, S_OFLAG);
}
void XS_POSIX__Termios_getcflag(CV *cv) {
    S_get_flag(cv, S_CFLAG);
}
void XS_POSIX__Termios_getlflag(CV *cv) {
    S_get_flag(cv, S_LFLAG);
}
void XS_POSIX__Termios_setiflag(CV *cv) {
    S_set_flag(cv, S_IFLAG);
}
void XS_POSIX__Termios_setoflag(CV *cv) {
    S_set_flag(cv, S_OFLAG);
}
void XS_POSIX__Termios_setcflag(CV *cv) {
    S_set_flag(cv, S_CFLAG);
}
void XS_POSIX__Termios_setlflag(CV *cv) {
    S_set_flag(cv, S_LFLAG);
}

void XS_POSIX__Termios_getcc(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "termios_ref, ccix");
    const UV ix = S_uv(a.arg(1));
    struct termios *t = S_term(a.arg(0), "POSIX::Termios::getcc");
    // The index is unsigned, so one comparison covers the range. Valid subscripts run from 0 to
    // NCCS - 1; with an NCCS of 32, 31 is the last and 32 croaks.
    if (ix >= NCCS)
        Zorv_croak("Bad getcc subscript");
    xs_return1(a, S_mortal_iv((IV)t->c_cc[ix]));
}

void XS_POSIX__Termios_setcc(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "termios_ref, ccix, cc");
    const UV ix = S_uv(a.arg(1));
    // The cast keeps only what fits in a cc_t, an unsigned char: 65 stays 65, while 256 becomes 0.
    const cc_t cc = (cc_t)Zorv_sv_2iv_flags(a.arg(2), SVopt_GET_MAGIC);
    struct termios *t = S_term(a.arg(0), "POSIX::Termios::setcc");
    // Must stand before the store, which would otherwise write beyond c_cc into memory outside the
    // array.
    if (ix >= NCCS)
        Zorv_croak("Bad setcc subscript");
    t->c_cc[ix] = cc;
    S_return(a, 0);
}

void XS_POSIX_tcdrain(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "fd");
    // Blocks until the output written to the descriptor has been transmitted, so the script may
    // wait here.
    xs_return1(a, S_status(tcdrain(S_int(a.arg(0)))));
}

void XS_POSIX_tcflow(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "fd, action");
    xs_return1(a, S_status(tcflow(S_int(a.arg(0)), S_int(a.arg(1)))));
}

void XS_POSIX_tcflush(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "fd, queue_selector");
    xs_return1(a, S_status(tcflush(S_int(a.arg(0)), S_int(a.arg(1)))));
}

void XS_POSIX_tcsendbreak(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "fd, duration");
    xs_return1(a, S_status(tcsendbreak(S_int(a.arg(0)), S_int(a.arg(1)))));
}

void XS_POSIX_tcgetpgrp(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "fd");
    // A plain integer goes back, so a descriptor that is not the controlling terminal shows as -1.
    xs_return1(a, S_mortal_iv((IV)tcgetpgrp(S_int(a.arg(0)))));
}

void XS_POSIX_tcsetpgrp(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "fd, pgrp_id");
    // Read first, in its own statement, so that the order of the two conversions is fixed.
    const int fd = S_int(a.arg(0));
    xs_return1(a, S_status(tcsetpgrp(fd, (pid_t)S_id(a.arg(1)))));
}

void XS_POSIX_ttyname(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "fd");
    // ttyname may reuse one static buffer for its result, so the name is turned into a script
    // value straight away. A descriptor that is no terminal gives null, and the script gets undef.
    const char *name = ttyname(S_int(a.arg(0)));
    xs_return1(a, name ? Zorv_sv_2mortal(Zorv_newSVpv(name, 0)) : &ZV_sv_undef);
}

void XS_POSIX_ctermid(CV *cv) {
    // The argument s is allowed but not read.
    const Args a = xs_args(cv, 0, 1, "s = 0");
    char buf[L_ctermid];
    // Given a buffer, ctermid fills it and returns its address, so there is no null to test for; a
    // name that cannot be determined comes back as an empty string.
    const char *name = ctermid(buf);
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVpv(name, 0)));
}

void posix_boot_termios(void) {
    Zorv_newXS("POSIX::Termios::new", XS_POSIX__Termios_new, __FILE__);
    Zorv_newXS("POSIX::Termios::DESTROY", XS_POSIX__Termios_DESTROY, __FILE__);
    Zorv_newXS("POSIX::Termios::getattr", XS_POSIX__Termios_getattr, __FILE__);
    Zorv_newXS("POSIX::Termios::setattr", XS_POSIX__Termios_setattr, __FILE__);
    Zorv_newXS("POSIX::Termios::getispeed", XS_POSIX__Termios_getispeed, __FILE__);
    Zorv_newXS("POSIX::Termios::getospeed", XS_POSIX__Termios_getospeed, __FILE__);
    Zorv_newXS("POSIX::Termios::getiflag", XS_POSIX__Termios_getiflag, __FILE__);
    Zorv_newXS("POSIX::Termios::getoflag", XS_POSIX__Termios_getoflag, __FILE__);
    Zorv_newXS("POSIX::Termios::getcflag", XS_POSIX__Termios_getcflag, __FILE__);
    Zorv_newXS("POSIX::Termios::getlflag", XS_POSIX__Termios_getlflag, __FILE__);
    Zorv_newXS("POSIX::Termios::getcc", XS_POSIX__Termios_getcc, __FILE__);
    Zorv_newXS("POSIX::Termios::setispeed", XS_POSIX__Termios_setispeed, __FILE__);
    Zorv_newXS("POSIX::Termios::setospeed", XS_POSIX__Termios_setospeed, __FILE__);
    Zorv_newXS("POSIX::Termios::setiflag", XS_POSIX__Termios_setiflag, __FILE__);
    Zorv_newXS("POSIX::Termios::setoflag", XS_POSIX__Termios_setoflag, __FILE__);
    Zorv_newXS("POSIX::Termios::setcflag", XS_POSIX__Termios_setcflag, __FILE__);
    Zorv_newXS("POSIX::Termios::setlflag", XS_POSIX__Termios_setlflag, __FILE__);
    Zorv_newXS("POSIX::Termios::setcc", XS_POSIX__Termios_setcc, __FILE__);
    Zorv_newXS("POSIX::tcgetpgrp", XS_POSIX_tcgetpgrp, __FILE__);
    Zorv_newXS("POSIX::tcsetpgrp", XS_POSIX_tcsetpgrp, __FILE__);
    Zorv_newXS("POSIX::tcdrain", XS_POSIX_tcdrain, __FILE__);
    Zorv_newXS("POSIX::tcflow", XS_POSIX_tcflow, __FILE__);
    Zorv_newXS("POSIX::tcflush", XS_POSIX_tcflush, __FILE__);
    Zorv_newXS("POSIX::tcsendbreak", XS_POSIX_tcsendbreak, __FILE__);
    Zorv_newXS("POSIX::ctermid", XS_POSIX_ctermid, __FILE__);
    Zorv_newXS("POSIX::ttyname", XS_POSIX_ttyname, __FILE__);
}

} // extern "C"
