// Command output (backticks, qx) and the built-in glob, which expands in
// process through the pattern engine and hands its names to the line reader.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "bsd_glob.h"
#include "ops/pp_internal.h"
#include "zorv/zorv.h"

namespace {

constexpr I32 AMG_ITER = 15;

// csh's glob: braces, ~, backslash quotes, and a pattern that matches
// nothing stands for itself.
constexpr int GLOB_CSH_FLAGS = GLOB_BRACE | GLOB_NOCHECK | GLOB_QUOTE | GLOB_TILDE;

void S_taint_result(SV *sv) {
    if (ZV_tainting)
        Zorv_sv_taint(sv);
}

bool S_glob_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Expands one word and appends its names to the list, each ended by a NUL.
void S_glob_word(const char *word, SV *names) {
    glob_t g;
    bsd_glob(word, GLOB_CSH_FLAGS, nullptr, &g);
    for (int i = 0; i < g.gl_pathc; i++) {
        const char *path = g.gl_pathv[g.gl_offs + i];
        Zorv_sv_catpvn_flags(names, path, strlen(path) + 1, 0);
    }
    bsd_globfree(&g);
}

// The pattern is split into words as the shell splits a command line:
// whitespace separates them, a backslash quotes the next byte, double quotes
// make their text literal; a single quote is an ordinary character.
void S_glob_words(const char *pat, STRLEN len, SV *names) {
    SV *wordsv = Zorv_sv_2mortal(Zorv_newSV(2 * len + 1));
    char *const word = SvPVX(wordsv);
    const char *const end = pat + len;
    const char *s = pat;
    for (;;) {
        while (s < end && S_glob_space(*s))
            s++;
        if (s >= end)
            return;
        char *w = word;
        bool in_quotes = false;
        while (s < end && (in_quotes || !S_glob_space(*s))) {
            const char c = *s++;
            if (c == '"') {
                in_quotes = !in_quotes;
            } else if (c == '\\' && !in_quotes && s < end) {
                *w++ = '\\';
                *w++ = *s++;
            } else if (in_quotes) {
                *w++ = '\\';
                *w++ = c;
            } else {
                *w++ = c;
            }
        }
        *w = '\0';
        S_glob_word(word, names);
    }
}

// An anonymous in-memory file holding the bytes, positioned at its start.
int S_memory_file(const char *buf, STRLEN len) {
    const int fd = memfd_create("glob", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    while (len) {
        const ssize_t w = write(fd, buf, len);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        buf += w;
        len -= (STRLEN)w;
    }
    if (lseek(fd, 0, SEEK_SET) < 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

extern "C" {

OP *Zorv_pp_backtick(void) {
    SV **sp = ZV_stack_sp;
    const U8 gimme = op_gimme(ZV_op);
    SV *targ = S_targ(ZV_op);
    STRLEN len;
    const char *cmd = S_pv(*sp--, &len);
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, "``");
    ZV_stack_sp = sp;

    ZorvIO *fp = Zorv_my_popen(cmd, "r");
    if (!fp) {
        Zorv_set_child_status(-1);
        if (gimme == G_SCALAR) {
            SV_CHECK_THINKFIRST(targ, 0);
            SvOK_off(targ);
            sp = extend_arg_stack(sp, 1);
            *++sp = targ;
        }
        ZV_stack_sp = sp;
        return ZV_op->op_next;
    }
    const char *layers = Zorv_ZorvIO_context_layers("r");
    if (layers && *layers)
        ZorvIO_apply_layers(fp, "r", layers);

    if (gimme == G_VOID) {
        // Read to the end, so that the command is not stopped by a closed pipe.
        char buf[256];
        while (Zorv_ZorvIO_read(fp, buf, sizeof buf) > 0) {
        }
    } else if (gimme == G_SCALAR) {
        Zorv_push_scope();
        Zorv_save_generic_svref(&ZV_rs);
        ZV_rs = SvREFCNT_inc(&ZV_sv_undef);
        Zorv_sv_setpvn(targ, "", 0);
        while (Zorv_sv_gets(targ, fp, (I32)SvCUR(targ))) {
        }
        Zorv_pop_scope();
        sp = extend_arg_stack(sp, 1);
        *++sp = targ;
        S_taint_result(targ);
    } else {
        for (;;) {
            SV *sv = Zorv_sv_2mortal(Zorv_newSV(79));
            if (!Zorv_sv_gets(sv, fp, 0))
                break;
            sp = extend_arg_stack(sp, 1);
            *++sp = sv;
            ZV_stack_sp = sp;
            if (SvLEN(sv) - SvCUR(sv) > 20) {
                SvPVX(sv) = (char *)Zorv_safesysrealloc(SvPVX(sv), SvCUR(sv) + 1);
                SvLEN(sv) = SvCUR(sv) + 1;
            }
            S_taint_result(sv);
        }
    }
    ZV_stack_sp = sp;
    Zorv_set_child_status(Zorv_my_pclose(fp));
    ZV_tainted = 1;
    return ZV_op->op_next;
}

OP *Zorv_pp_glob(void) {
    SV **sp = ZV_stack_sp;
    SV *pattern = sp[-1];
    if (sv_is_overloaded_ref(pattern)) {
        SV *r = Zorv_amagic_call(pattern, &ZV_sv_undef, AMG_ITER, AMGopt_NO_RIGHT | AMGopt_UNARY);
        if (r) {
            --sp;
            SV *targ = (ZV_op->op_flags & OPf_STACKED) ? sp[-1] : S_targ(ZV_op);
            Zorv_sv_setsv_flags(targ, r, SVopt_STANDARD_ASSIGN);
            set_magic(targ);
            *sp = targ;
            ZV_stack_sp = sp;
            return ZV_op->op_next;
        }
    }
    Zorv_push_scope();
    if (ZV_tainting) {
        ZV_tainted = 1;
        Zorv_taint_proper(nullptr, "glob");
    }
    Zorv_save_sptr((SV **)&ZV_last_in_gv);
    ZV_last_in_gv = (GV *)*sp--;
    ZV_stack_sp = sp;
    // The names come back ended by NUL bytes.
    SV *rs = Zorv_newSVpvn("", 1);
    Zorv_save_generic_svref(&ZV_rs);
    ZV_rs = rs;
    OP *next = Zorv_do_readline();
    Zorv_pop_scope();
    return next;
}

// The glob's names, expanded in process, on an in-memory file opened as the
// handle's input; no shell runs.
ZorvIO *Zorv_start_glob(SV *tmpglob, IO *io) {
    STRLEN len;
    const char *pat = S_pv(tmpglob, &len);
    SV *names = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    S_glob_words(pat, len, names);
    const int fd = S_memory_file(SvPVX_const(names), SvCUR(names));
    if (fd < 0)
        return nullptr;
    char mode[32];
    const int mlen = snprintf(mode, sizeof mode, "<&=%d", fd);
    if (!Zorv_do_openn(ZV_last_in_gv, mode, mlen, false, 0, 0, nullptr, nullptr, 0)) {
        const int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    return IoIFP(io);
}

} // extern "C"
