// Writes the error-number library layer from its template, with the error
// names and numbers of the build host.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// Makes a table of error names and numbers from the build host's errno.h and puts it into a
// template where the mark @ERRNO_TABLE@ stands. The template is read whole and the mark replaced
// in memory before the output is opened, so a template without the mark leaves an existing output
// untouched. The exit code is 2 for wrong usage and 1 for a file or template failure.
struct Known {
    const char *name;
    int num;
};

// The operand of # is not expanded while the second n is, so on Linux E(ENOENT) gives {"ENOENT",
// 2}.
#define E(n) {#n, n},
// Names that share a number each keep an entry, as EAGAIN and EWOULDBLOCK do on Linux. Where one
// #ifdef guards several names, the tested name stands for the group: a host that has it but lacks
// another of them fails to compile.
const Known S_known[] = {
    E(EPERM) E(ENOENT) E(ESRCH) E(EINTR) E(EIO) E(ENXIO) E(E2BIG) E(ENOEXEC) E(EBADF)
    E(ECHILD) E(EAGAIN) E(ENOMEM) E(EACCES) E(EFAULT) E(EBUSY) E(EEXIST) E(EXDEV) E(ENODEV)
    E(ENOTDIR) E(EISDIR) E(EINVAL) E(ENFILE) E(EMFILE) E(ENOTTY) E(ETXTBSY) E(EFBIG)
    E(ENOSPC) E(ESPIPE) E(EROFS) E(EMLINK) E(EPIPE) E(EDOM) E(ERANGE) E(EDEADLK)
    E(ENAMETOOLONG) E(ENOLCK) E(ENOSYS) E(ENOTEMPTY) E(ELOOP) E(EWOULDBLOCK) E(ENOMSG)
    E(EIDRM) E(ENOSTR) E(ENODATA) E(ETIME) E(ENOSR) E(ENOLINK) E(EPROTO) E(EMULTIHOP)
    E(EBADMSG) E(EOVERFLOW) E(EILSEQ) E(EUSERS) E(ENOTSOCK) E(EDESTADDRREQ) E(EMSGSIZE)
    E(EPROTOTYPE) E(ENOPROTOOPT) E(EPROTONOSUPPORT) E(EOPNOTSUPP) E(ENOTSUP) E(EAFNOSUPPORT)
    E(EADDRINUSE) E(EADDRNOTAVAIL) E(ENETDOWN) E(ENETUNREACH) E(ENETRESET) E(ECONNABORTED)
    E(ECONNRESET) E(ENOBUFS) E(EISCONN) E(ENOTCONN) E(ETIMEDOUT) E(ECONNREFUSED)
    E(EHOSTUNREACH) E(EALREADY) E(EINPROGRESS) E(ESTALE) E(EDQUOT) E(ECANCELED)
    E(EOWNERDEAD) E(ENOTRECOVERABLE)
#ifdef ENOTBLK
    E(ENOTBLK)
#endif
#ifdef ESHUTDOWN
    E(ESHUTDOWN) E(ETOOMANYREFS) E(EHOSTDOWN) E(ESOCKTNOSUPPORT) E(EPFNOSUPPORT)
#endif
#ifdef EREMOTE
    E(EREMOTE)
#endif
#ifdef ECHRNG
    E(ECHRNG) E(EL2NSYNC) E(EL3HLT) E(EL3RST) E(ELNRNG) E(EUNATCH) E(ENOCSI) E(EL2HLT)
    E(EBADE) E(EBADR) E(EXFULL) E(ENOANO) E(EBADRQC) E(EBADSLT) E(EBFONT) E(ENONET)
    E(ENOPKG) E(EADV) E(ESRMNT) E(ECOMM) E(EDOTDOT) E(ENOTUNIQ) E(EBADFD) E(EREMCHG)
    E(ELIBACC) E(ELIBBAD) E(ELIBSCN) E(ELIBMAX) E(ELIBEXEC) E(ERESTART) E(ESTRPIPE)
    E(EUCLEAN) E(ENOTNAM) E(ENAVAIL) E(EISNAM) E(EREMOTEIO) E(ENOMEDIUM) E(EMEDIUMTYPE)
    E(ENOKEY) E(EKEYEXPIRED) E(EKEYREVOKED) E(EKEYREJECTED)
#endif
#ifdef EDEADLOCK
    E(EDEADLOCK)
#endif
#ifdef ERFKILL
    E(ERFKILL)
#endif
#ifdef EHWPOISON
    E(EHWPOISON)
#endif
};
#undef E

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s template output\n", argv[0]);
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    // Appending by count rather than as a C string keeps any NUL bytes of the template.
    while ((n = fread(buf, 1, sizeof buf, in)) > 0)
        text.append(buf, n);
    fclose(in);

    std::string table;
    for (const Known &k : S_known)
        table += "    " + std::string(k.name) + " => " + std::to_string(k.num) + ",\n";
    // Drops the last newline, so whatever follows the mark in the template comes right after the
    // final comma.
    if (!table.empty())
        table.pop_back();
    const std::string mark = "@ERRNO_TABLE@";
    // Only the first mark is found and replaced; a second one would be copied to the output as
    // text.
    const size_t at = text.find(mark);
    if (at == std::string::npos) {
        fprintf(stderr, "%s: no %s line\n", argv[1], mark.c_str());
        return 1;
    }
    text.replace(at, mark.size(), table);

    FILE *out = fopen(argv[2], "w");
    // The tests run left to right, so nothing is written to a file that did not open. The result
    // of fclose counts too, because buffered data may fail to reach the disk only then.
    if (!out || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
