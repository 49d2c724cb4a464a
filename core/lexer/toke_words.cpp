// Words: labels, hash keys before "=>", the keyword hook, the keywords with
// their tokens and look-ahead, sub calls, indirect-object method calls, class
// names and plain barewords.
#include "lexer/lexer_internal.h"

extern "C" {
// S_word_token calls through this pointer for a word that was not taken as a hash key or as the
// start of a package name, before it looks the word up as a keyword. C linkage lets code outside
// C++ replace the pointer. It is called without a null check, so it must always point to a
// function.
int (*ZV_keyword_plugin)(char *, STRLEN, OP **) = Zorv_keyword_plugin_standard;
}

namespace {

// Keyword codes, in the order of the keyword table.
// clang-format off
enum : I32 {
    // Numbering starts at 1 so that 0 can mean "no keyword" in S_word_token. Zorv_keyword returns
    // these same numbers, negated for a keyword that a sub may replace, so the order here and in
    // the keyword table must change together. The assertion below checks the last code, which
    // catches an added or dropped name but not two swapped ones.
    KW___FILE__ = 1, KW___LINE__, KW___PACKAGE__, KW___DATA__, KW___END__, KW_AUTOLOAD, KW_BEGIN,
    KW_UNITCHECK, KW_CORE, KW_DESTROY, KW_END, KW_INIT, KW_CHECK, KW_abs, KW_accept, KW_alarm,
    KW_and, KW_atan2, KW_bind, KW_binmode, KW_bless, KW_break, KW_caller, KW_chdir, KW_chmod,
    KW_chomp, KW_chop, KW_chown, KW_chr, KW_chroot, KW_close, KW_closedir, KW_cmp, KW_connect,
    KW_continue, KW_cos, KW_crypt, KW_dbmclose, KW_dbmopen, KW_default, KW_defined, KW_delete,
    KW_die, KW_do, KW_dump, KW_each, KW_else, KW_elsif, KW_endgrent, KW_endhostent, KW_endnetent,
    KW_endprotoent, KW_endpwent, KW_endservent, KW_eof, KW_eq, KW_eval, KW_exec, KW_exists, KW_exit,
    KW_exp, KW_fcntl, KW_fileno, KW_flock, KW_for, KW_foreach, KW_fork, KW_format, KW_formline,
    KW_ge, KW_getc, KW_getgrent, KW_getgrgid, KW_getgrnam, KW_gethostbyaddr, KW_gethostbyname,
    KW_gethostent, KW_getlogin, KW_getnetbyaddr, KW_getnetbyname, KW_getnetent, KW_getpeername,
    KW_getpgrp, KW_getppid, KW_getpriority, KW_getprotobyname, KW_getprotobynumber, KW_getprotoent,
    KW_getpwent, KW_getpwnam, KW_getpwuid, KW_getservbyname, KW_getservbyport, KW_getservent,
    KW_getsockname, KW_getsockopt, KW_given, KW_glob, KW_gmtime, KW_goto, KW_grep, KW_gt, KW_hex,
    KW_if, KW_index, KW_int, KW_ioctl, KW_join, KW_keys, KW_kill, KW_last, KW_lc, KW_lcfirst, KW_le,
    KW_length, KW_link, KW_listen, KW_local, KW_localtime, KW_lock, KW_log, KW_lstat, KW_lt, KW_m,
    KW_map, KW_mkdir, KW_msgctl, KW_msgget, KW_msgrcv, KW_msgsnd, KW_my, KW_ne, KW_next, KW_no,
    KW_not, KW_oct, KW_open, KW_opendir, KW_or, KW_ord, KW_our, KW_pack, KW_package, KW_pipe,
    KW_pop, KW_pos, KW_print, KW_printf, KW_prototype, KW_push, KW_q, KW_qq, KW_qr, KW_quotemeta,
    KW_qw, KW_qx, KW_rand, KW_read, KW_readdir, KW_readline, KW_readlink, KW_readpipe, KW_recv,
    KW_redo, KW_ref, KW_rename, KW_require, KW_reset, KW_return, KW_reverse, KW_rewinddir,
    KW_rindex, KW_rmdir, KW_s, KW_say, KW_scalar, KW_seek, KW_seekdir, KW_select, KW_semctl,
    KW_semget, KW_semop, KW_send, KW_setgrent, KW_sethostent, KW_setnetent, KW_setpgrp,
    KW_setpriority, KW_setprotoent, KW_setpwent, KW_setservent, KW_setsockopt, KW_shift, KW_shmctl,
    KW_shmget, KW_shmread, KW_shmwrite, KW_shutdown, KW_sin, KW_sleep, KW_socket, KW_socketpair,
    KW_sort, KW_splice, KW_split, KW_sprintf, KW_sqrt, KW_srand, KW_stat, KW_state, KW_study,
    KW_sub, KW_substr, KW_symlink, KW_syscall, KW_sysopen, KW_sysread, KW_sysseek, KW_system,
    KW_syswrite, KW_tell, KW_telldir, KW_tie, KW_tied, KW_time, KW_times, KW_tr, KW_truncate, KW_uc,
    KW_ucfirst, KW_umask, KW_undef, KW_unless, KW_unlink, KW_unpack, KW_unshift, KW_untie, KW_until,
    KW_use, KW_utime, KW_values, KW_vec, KW_wait, KW_waitpid, KW_wantarray, KW_warn, KW_when,
    KW_while, KW_write, KW_x, KW_xor, KW_y, KW_COUNT
};
// clang-format on
static_assert(KW_y == 252, "the keyword codes follow the keyword table");

// How a keyword of a family is returned.
enum class fam : U8 {
    // This has the value 0, so a keyword left out of the list in S_make_rules gets this family by
    // zero initialisation and is handled by the second switch in S_keyword_rule.
    special,  // a rule of its own
    uni,      // named unary operator
    uni_dor,  // named unary operator whose operand may be left out
    fun0,     // function without arguments
    lop_term, // list operator, a term follows
    lop_ref,  // list operator, a file handle, block or sub name may come first
    relop,    // string comparison, relational
    eqop,     // string comparison, equality
    loopx,    // loop control
    line_op,  // statement keyword carrying its line
};

// For a line_op, op stays 0 because the token's value is a line number; for the other families tok
// stays 0 because S_keyword_rule picks the token itself.
struct kwrule {
    fam family;
    U16 op;  // the op type the token carries
    U16 tok; // the token of a line_op
};

// The casts are needed because braces refuse to narrow a non-constant I32 to U16. They also cut
// silently, so op types and tokens must fit in 16 bits.
constexpr kwrule S_rule(fam f, I32 op, I32 tok = 0) {
    return kwrule{f, (U16)op, (U16)tok};
}

// The array is wrapped in a struct because a function cannot return a bare array. It is indexed
// directly by the positive keyword code, which leaves slot 0 without a keyword.
struct kwtable {
    kwrule r[KW_COUNT];
};

// Builds the whole table in a constant expression. A keyword needs either an entry here or a case
// in the second switch of S_keyword_rule; with neither it compiles and ends in the panic there. If
// a keyword were listed twice, the later entry would win without notice.
constexpr kwtable S_make_rules() {
    kwtable t{};
    const fam U = fam::uni, D = fam::uni_dor, Z = fam::fun0, L = fam::lop_term, R = fam::lop_ref;
    const struct {
        I32 kw;
        fam f;
        I32 op;
    } list[] = {
        // clang-format off
        {KW_abs, U, OP_ABS}, {KW_alarm, U, OP_ALARM}, {KW_caller, U, OP_CALLER},
        {KW_chdir, U, OP_CHDIR}, {KW_chomp, U, OP_CHOMP}, {KW_chop, U, OP_CHOP},
        {KW_chr, U, OP_CHR}, {KW_chroot, U, OP_CHROOT}, {KW_close, U, OP_CLOSE},
        {KW_closedir, U, OP_CLOSEDIR}, {KW_cos, U, OP_COS}, {KW_dbmclose, U, OP_DBMCLOSE},
        {KW_defined, U, OP_DEFINED}, {KW_delete, U, OP_DELETE}, {KW_each, U, OP_EACH},
        {KW_eof, U, OP_EOF}, {KW_exists, U, OP_EXISTS}, {KW_exit, U, OP_EXIT},
        {KW_exp, U, OP_EXP}, {KW_fileno, U, OP_FILENO}, {KW_getgrgid, U, OP_GGRGID},
        {KW_getgrnam, U, OP_GGRNAM}, {KW_gethostbyname, U, OP_GHBYNAME},
        {KW_getnetbyname, U, OP_GNBYNAME}, {KW_getpeername, U, OP_GETPEERNAME},
        {KW_getpgrp, U, OP_GETPGRP}, {KW_getprotobyname, U, OP_GPBYNAME},
        {KW_getpwnam, U, OP_GPWNAM}, {KW_getpwuid, U, OP_GPWUID},
        {KW_getsockname, U, OP_GETSOCKNAME}, {KW_gmtime, U, OP_GMTIME}, {KW_hex, U, OP_HEX},
        {KW_int, U, OP_INT}, {KW_keys, U, OP_KEYS}, {KW_lc, U, OP_LC},
        {KW_lcfirst, U, OP_LCFIRST}, {KW_length, U, OP_LENGTH}, {KW_localtime, U, OP_LOCALTIME},
        {KW_lock, U, OP_LOCK}, {KW_log, U, OP_LOG}, {KW_lstat, U, OP_LSTAT}, {KW_oct, U, OP_OCT},
        {KW_ord, U, OP_ORD}, {KW_prototype, U, OP_PROTOTYPE}, {KW_quotemeta, U, OP_QUOTEMETA},
        {KW_rand, U, OP_RAND}, {KW_readdir, U, OP_READDIR}, {KW_ref, U, OP_REF},
        {KW_reset, U, OP_RESET}, {KW_rewinddir, U, OP_REWINDDIR}, {KW_rmdir, U, OP_RMDIR},
        {KW_scalar, U, OP_SCALAR}, {KW_sethostent, U, OP_SHOSTENT},
        {KW_setnetent, U, OP_SNETENT}, {KW_setprotoent, U, OP_SPROTOENT},
        {KW_setservent, U, OP_SSERVENT}, {KW_sin, U, OP_SIN}, {KW_sleep, U, OP_SLEEP},
        {KW_sqrt, U, OP_SQRT}, {KW_srand, U, OP_SRAND}, {KW_stat, U, OP_STAT},
        {KW_study, U, OP_STUDY}, {KW_tell, U, OP_TELL}, {KW_telldir, U, OP_TELLDIR},
        {KW_tied, U, OP_TIED}, {KW_uc, U, OP_UC}, {KW_ucfirst, U, OP_UCFIRST},
        {KW_untie, U, OP_UNTIE}, {KW_values, U, OP_VALUES}, {KW_write, U, OP_ENTERWRITE},

        {KW_getc, D, OP_GETC}, {KW_pop, D, OP_POP}, {KW_pos, D, OP_POS},
        {KW_readline, D, OP_READLINE}, {KW_readlink, D, OP_READLINK},
        {KW_readpipe, D, OP_BACKTICK}, {KW_shift, D, OP_SHIFT}, {KW_umask, D, OP_UMASK},
        {KW_undef, D, OP_UNDEF},

        {KW_break, Z, OP_BREAK}, {KW_endgrent, Z, OP_EGRENT}, {KW_endhostent, Z, OP_EHOSTENT},
        {KW_endnetent, Z, OP_ENETENT}, {KW_endprotoent, Z, OP_EPROTOENT},
        {KW_endpwent, Z, OP_EPWENT}, {KW_endservent, Z, OP_ESERVENT}, {KW_fork, Z, OP_FORK},
        {KW_getgrent, Z, OP_GGRENT}, {KW_gethostent, Z, OP_GHOSTENT},
        {KW_getlogin, Z, OP_GETLOGIN}, {KW_getnetent, Z, OP_GNETENT},
        {KW_getppid, Z, OP_GETPPID}, {KW_getprotoent, Z, OP_GPROTOENT},
        {KW_getpwent, Z, OP_GPWENT}, {KW_getservent, Z, OP_GSERVENT},
        {KW_setgrent, Z, OP_SGRENT}, {KW_setpwent, Z, OP_SPWENT}, {KW_time, Z, OP_TIME},
        {KW_times, Z, OP_TMS}, {KW_wait, Z, OP_WAIT}, {KW_wantarray, Z, OP_WANTARRAY},

        {KW_accept, L, OP_ACCEPT}, {KW_atan2, L, OP_ATAN2}, {KW_bind, L, OP_BIND},
        {KW_binmode, L, OP_BINMODE}, {KW_bless, L, OP_BLESS}, {KW_chmod, L, OP_CHMOD},
        {KW_chown, L, OP_CHOWN}, {KW_connect, L, OP_CONNECT}, {KW_crypt, L, OP_CRYPT},
        {KW_dbmopen, L, OP_DBMOPEN}, {KW_die, L, OP_DIE}, {KW_fcntl, L, OP_FCNTL},
        {KW_flock, L, OP_FLOCK}, {KW_formline, L, OP_FORMLINE},
        {KW_gethostbyaddr, L, OP_GHBYADDR}, {KW_getnetbyaddr, L, OP_GNBYADDR},
        {KW_getpriority, L, OP_GETPRIORITY}, {KW_getprotobynumber, L, OP_GPBYNUMBER},
        {KW_getservbyname, L, OP_GSBYNAME}, {KW_getservbyport, L, OP_GSBYPORT},
        {KW_getsockopt, L, OP_GSOCKOPT}, {KW_glob, L, OP_GLOB}, {KW_index, L, OP_INDEX},
        {KW_ioctl, L, OP_IOCTL}, {KW_join, L, OP_JOIN}, {KW_kill, L, OP_KILL},
        {KW_link, L, OP_LINK}, {KW_listen, L, OP_LISTEN}, {KW_mkdir, L, OP_MKDIR},
        {KW_msgctl, L, OP_MSGCTL}, {KW_msgget, L, OP_MSGGET}, {KW_msgrcv, L, OP_MSGRCV},
        {KW_msgsnd, L, OP_MSGSND}, {KW_opendir, L, OP_OPEN_DIR}, {KW_pack, L, OP_PACK},
        {KW_pipe, L, OP_PIPE_OP}, {KW_push, L, OP_PUSH}, {KW_read, L, OP_READ},
        {KW_recv, L, OP_RECV}, {KW_rename, L, OP_RENAME}, {KW_reverse, L, OP_REVERSE},
        {KW_rindex, L, OP_RINDEX}, {KW_seek, L, OP_SEEK}, {KW_seekdir, L, OP_SEEKDIR},
        {KW_select, L, OP_SELECT}, {KW_semctl, L, OP_SEMCTL}, {KW_semget, L, OP_SEMGET},
        {KW_semop, L, OP_SEMOP}, {KW_send, L, OP_SEND}, {KW_setpgrp, L, OP_SETPGRP},
        {KW_setpriority, L, OP_SETPRIORITY}, {KW_setsockopt, L, OP_SSOCKOPT},
        {KW_shmctl, L, OP_SHMCTL}, {KW_shmget, L, OP_SHMGET}, {KW_shmread, L, OP_SHMREAD},
        {KW_shmwrite, L, OP_SHMWRITE}, {KW_shutdown, L, OP_SHUTDOWN}, {KW_socket, L, OP_SOCKET},
        {KW_socketpair, L, OP_SOCKPAIR}, {KW_splice, L, OP_SPLICE}, {KW_split, L, OP_SPLIT},
        {KW_sprintf, L, OP_SPRINTF}, {KW_substr, L, OP_SUBSTR}, {KW_symlink, L, OP_SYMLINK},
        {KW_syscall, L, OP_SYSCALL}, {KW_sysopen, L, OP_SYSOPEN}, {KW_sysread, L, OP_SYSREAD},
        {KW_sysseek, L, OP_SYSSEEK}, {KW_syswrite, L, OP_SYSWRITE}, {KW_tie, L, OP_TIE},
        {KW_truncate, L, OP_TRUNCATE}, {KW_unlink, L, OP_UNLINK}, {KW_unpack, L, OP_UNPACK},
        {KW_unshift, L, OP_UNSHIFT}, {KW_utime, L, OP_UTIME}, {KW_vec, L, OP_VEC},
        {KW_waitpid, L, OP_WAITPID}, {KW_warn, L, OP_WARN},

        {KW_exec, R, OP_EXEC}, {KW_grep, R, OP_GREPSTART}, {KW_map, R, OP_MAPSTART},
        {KW_system, R, OP_SYSTEM},

        {KW_lt, fam::relop, OP_SLT}, {KW_gt, fam::relop, OP_SGT}, {KW_le, fam::relop, OP_SLE},
        {KW_ge, fam::relop, OP_SGE}, {KW_eq, fam::eqop, OP_SEQ}, {KW_ne, fam::eqop, OP_SNE},
        {KW_cmp, fam::eqop, OP_SCMP},

        {KW_last, fam::loopx, OP_LAST}, {KW_next, fam::loopx, OP_NEXT},
        {KW_redo, fam::loopx, OP_REDO}, {KW_dump, fam::loopx, OP_DUMP},
        {KW_goto, fam::loopx, OP_GOTO},
        // clang-format on
    };
    for (const auto &e : list)
        t.r[e.kw] = S_rule(e.f, e.op);
    // These seven sit outside the list because they carry a token instead of an op type, and the
    // list has no column for one.
    t.r[KW_if] = S_rule(fam::line_op, 0, TOKEN_KW_IF);
    t.r[KW_unless] = S_rule(fam::line_op, 0, TOKEN_KW_UNLESS);
    t.r[KW_while] = S_rule(fam::line_op, 0, TOKEN_KW_WHILE);
    t.r[KW_until] = S_rule(fam::line_op, 0, TOKEN_KW_UNTIL);
    t.r[KW_elsif] = S_rule(fam::line_op, 0, TOKEN_KW_ELSIF);
    t.r[KW_given] = S_rule(fam::line_op, 0, TOKEN_KW_GIVEN);
    t.r[KW_when] = S_rule(fam::line_op, 0, TOKEN_KW_WHEN);
    return t;
}

// Being constexpr, the table is filled before the program runs, so no start-up order can expose it
// half built.
constexpr kwtable S_rules = S_make_rules();

constexpr U32 S_HINT_FEATURE = 0x20000;
constexpr U32 S_WARN_BAREWORD = 30;
constexpr U32 S_WARN_PRECEDENCE = 33;
constexpr U32 S_WARN_QW = 36;
constexpr U32 S_WARN_RESERVED = 37;
constexpr U32 S_WARN_ILLEGALPROTO = 47;
// What the keyword hook answers.
constexpr int S_PLUGIN_DECLINE = 0;
// The op from the hook stands for a full statement, so the lexer goes on expecting a new
// statement.
constexpr int S_PLUGIN_STMT = 1;
// The op from the hook stands for a term, so an operator is expected after it.
constexpr int S_PLUGIN_EXPR = 2;
// A code value whose prototype is its string.
inline bool S_has_proto(const CV *cv) {
    // An empty prototype also counts as present. S_plain_word relies on this to tell a sub that
    // takes no arguments from one without a prototype, so the length must be tested separately.
    return SvPOK(cv);
}

// True when a term has just ended. A word is then either an operator, as x can be, or out of
// place.
inline bool S_op_position() {
    return ZV_parser->expect == EXPECT_OPERATOR;
}

// A token that introduces a block.
inline I32 S_preblock(I32 tok, char *s) {
    ZV_parser->expect = EXPECT_BLOCK;
    return lex_plaintok(tok, s);
}

// The named unary operators; s is where the token ends.
I32 S_uni(I32 op, U8 expect, char *s) {
    // Besides returning the token, this records where the operator stood and its op type.
    // S_plain_word compares last_unop_pos with the previous token's start to decide whether the
    // next word may be a file handle.
    parser *p = ZV_parser;
    p->lookahead_value.ival = op;
    p->expect = expect;
    p->bufptr = s;
    p->last_unop_pos = p->token_start;
    p->last_listop_type = (U16)op;
    if (*s == '(')
        return TOKEN_UNARY_PAREN;
    // This only looks ahead: p->bufptr was set before the spaces, so they are read again with the
    // next token. "length (" and "length(" therefore both give TOKEN_UNARY_PAREN.
    s = S_skipspace(s);
    return *s == '(' ? TOKEN_UNARY_PAREN : TOKEN_UNARY;
}

// The string of a word as a constant; UTF-8 when the buffer is and the text is.
void S_set_word_utf8(SV *sv) {
    // Plain ASCII text stays unflagged even in a UTF-8 buffer, since its bytes mean the same
    // either way, and malformed text stays a byte string. "cafe" gets no flag, while the same word
    // with a well-formed accented letter does.
    if (lex_utf() && !Zorv_is_ascii_string((const U8 *)SvPVX_const(sv), SvCUR(sv)) &&
        Zorv_is_utf8_string((const U8 *)SvPVX_const(sv), SvCUR(sv)))
        SvFLAGS(sv) |= SVf_UTF8;
}

// Without a current package the package part has to be spelled out too, which gives the doubled
// name.
void S_anon_subname() {
    Zorv_sv_setpv(ZV_subname, ZV_curstash ? "__ANON__" : "__ANON__::__ANON__");
}

// The body of q, qq, qx and qw.
char *S_quote_word(char *s) {
    // The scanned body is left in p->quoted_text, and the result points behind the closing
    // delimiter. A null result means that no closing delimiter was found, so callers need no test
    // of their own.
    s = S_scan_str(s, false, false);
    if (!s)
        S_missingterm(nullptr);
    return s;
}

// qw: "(" then the list of words, then ")".
I32 S_qw(char *s) {
    parser *p = ZV_parser;
    s = S_quote_word(s);
    p->expect = EXPECT_OPERATOR;
    // Forced tokens come out last in, first out: ")" is queued first, then the word list, and "("
    // is returned directly. For qw(a b) the parser reads "(", a term holding two constants, and
    // ")". The value slot must be filled before the matching S_force_next call.
    S_forced_value_slot()->ival = 0;
    S_force_next(')');
    SV *text = p->quoted_text;
    if (SvCUR(text)) {
        OP *words = nullptr;
        bool warned = false;
        const bool utf8 = SvUTF8(text) && !(CopHINTS(ZV_curcop) & HINT_BYTES);
        const char *d = SvPVX_const(text);
        STRLEN len = SvCUR(text);
        while (len) {
            for (; len && lex_isspace(*d); --len, ++d)
                ;
            // Trailing space ends here. With "a b " the space after b brings len to 0, and without
            // this break an empty third word would be added.
            if (!len)
                break;
            const char *const b = d;
            // The check is made once per word, so after a word has drawn a warning the later words
            // take the plain loop below. The warnings change nothing in the result: the comma or
            // "#" stays part of its word.
            if (!warned && Zorv_ckwarn(S_WARN_QW)) {
                for (; len && !lex_isspace(*d); --len, ++d) {
                    if (*d == ',') {
                        Zorv_warner(S_WARN_QW, "Possible attempt to separate words with commas");
                        warned = true;
                    } else if (*d == '#') {
                        Zorv_warner(S_WARN_QW, "Possible attempt to put comments in qw() list");
                        warned = true;
                    }
                }
            } else {
                for (; len && !lex_isspace(*d); --len, ++d)
                    ;
            }
            SV *sv = Zorv_newSVpvn(b, (STRLEN)(d - b));
            if (utf8)
                SvFLAGS(sv) |= SVf_UTF8;
            words = Zorv_append_elem(OP_LIST, words, Zorv_newSVOP(OP_CONST, 0, S_tokeq(sv)));
        }
        // A body of nothing but spaces has a length yet yields no words. No term is forced then,
        // and the parser sees "()" just as it does for an empty body.
        if (words) {
            S_forced_value_slot()->opval = words;
            S_force_next(TOKEN_TERM);
        }
    }
    // Released only now, because d and b point into this text while the words are cut out. The
    // pointer is cleared so that the next quoted string does not find a freed one.
    SvREFCNT_dec(p->quoted_text);
    p->quoted_text = nullptr;
    p->expect = EXPECT_TERM;
    return lex_plaintok('(', s);
}

// Removes white space from a prototype, warning of what it may not hold.
void S_compact_prototype(SV *proto) {
    // Packs the text in place: n counts the characters kept and never passes the reading position,
    // so nothing unread is overwritten. "$ $ ; @" becomes "$$;@" with n = 4. With the warning
    // category off, this packing is all that happens. The checks themselves never reject a
    // prototype, they only warn.
    char *d = SvPVX(proto);
    const bool warn = Zorv_ckwarn(S_WARN_ILLEGALPROTO);
    bool bad = false, underscore = false, seen_underscore = false, must_be_last = false;
    bool after_greedy = false, in_brackets = false;
    char greedy = 0;
    STRLEN n = 0;
    for (const char *c = d; *c; ++c) {
        if (lex_isspace(*c))
            continue;
        d[n++] = *c;
        if (!warn)
            continue;
        // A slurpy @ or % takes all remaining arguments, so anything kept after it is reported. In
        // "$@$" the "@" sets must_be_last and the second "$" sets after_greedy, which gives
        // "Prototype after '@'".
        if (must_be_last)
            after_greedy = true;
        if (!strchr("$@%*;[]&\\_", *c)) {
            bad = true;
            continue;
        }
        // After "_" only ";" or the end is accepted: "$_;$" passes, while in "_$" the "$" marks
        // the prototype as bad.
        if (underscore) {
            if (*c != ';')
                bad = true;
            underscore = false;
        }
        if (*c == '[') {
            in_brackets = true;
        } else if (*c == ']') {
            in_brackets = false;
        } else if ((*c == '@' || *c == '%') && (n < 2 || d[n - 2] != '\\') && !in_brackets) {
            must_be_last = true;
            greedy = *c;
        } else if (*c == '_') {
            underscore = seen_underscore = true;
        }
    }
    // There is always room for the terminator, because n is at most the old length. The terminator
    // must be written before the warnings print d.
    d[n] = '\0';
    if (after_greedy)
        Zorv_warner(S_WARN_ILLEGALPROTO, "Prototype after '%c' for %-p : %s", greedy,
                    (void *)ZV_subname, d);
    if (bad)
        Zorv_warner(S_WARN_ILLEGALPROTO, "Illegal character %sin prototype for %-p : %s",
                    seen_underscore ? "after '_' " : "", (void *)ZV_subname, d);
    SvCUR(proto) = n;
}

// The header of a sub, a format or a lexical sub; s is after the keyword.
I32 S_sub_header(I32 key, char *s) {
    parser *p = ZV_parser;
    s = S_skipspace(s);
    bool have_name = false;
    U8 attrful;
    STRLEN tboffset = 0;
    // A name may start with an identifier character, with the old package separator "'", or with
    // "::". Anything else means that the sub or format has no name.
    if (lex_isidfirst_lazy(s, lex_utf()) || *s == '\'' || (s[0] == ':' && s[1] == ':')) {
        p->expect = EXPECT_BLOCK;
        attrful = EXPECT_ATTR_BLOCK;
        // The place of the name is kept as an offset from p->token_start, because spaces and a
        // prototype are still to be read before the name is forced. Adding the offset to the
        // current token_start avoids holding a pointer into the line buffer across those reads.
        tboffset = (STRLEN)(s - p->token_start);
        char tmpbuf[sizeof p->tokenbuf];
        STRLEN len;
        char *d = S_scan_word(s, tmpbuf, sizeof tmpbuf, true, &len);
        // ZV_subname is used in messages and should be fully qualified. In package Bar, "foo"
        // becomes "Bar::foo", while "Baz::foo" is taken as it stands.
        if (memchr(tmpbuf, ':', len)) {
            Zorv_sv_setpvn(ZV_subname, tmpbuf, len);
        } else {
            Zorv_sv_setsv_flags(ZV_subname, ZV_curstname, SVopt_GET_MAGIC);
            Zorv_sv_catpvn_flags(ZV_subname, "::", 2, 0);
            Zorv_sv_catpvn_flags(ZV_subname, tmpbuf, len, 0);
        }
        s = S_skipspace(d);
        have_name = true;
    } else {
        if (key == KW_my)
            Zorv_croak("Missing name in \"my sub\"");
        // An anonymous sub is a term, so its block is expected in term position. The "?" is a
        // provisional name for warnings about the prototype; S_anon_subname replaces it once the
        // header has been read.
        p->expect = EXPECT_TERM_BLOCK;
        attrful = EXPECT_ATTR_TERM;
        Zorv_sv_setpvn(ZV_subname, "?", 1);
    }

    // A format has neither prototype nor attributes, so it leaves before those checks. Its name
    // may be missing, in which case no word is forced. The bracket depth is recorded only when "="
    // follows.
    if (key == KW_format) {
        if (*s == '=')
            p->format_brackets = p->bracket_depth + 1;
        if (have_name)
            S_force_word(p->token_start + tboffset, TOKEN_BAREWORD, false, true, true);
        return lex_optok(TOKEN_KW_FORMAT, s);
    }

    bool have_proto = false;
    if (*s == '(') {
        s = S_scan_str(s, false, false);
        if (!s)
            Zorv_croak("Prototype not terminated");
        S_compact_prototype(p->quoted_text);
        have_proto = true;
        s = S_skipspace(s);
    }

    // A single ":" starts attributes, whereas "::" does not. The expect state then changes from
    // the plain block state to the matching attribute state chosen above.
    if (*s == ':' && s[1] != ':') {
        // Only the keyword sub is checked here; formats have returned, and special blocks and "my
        // sub" pass through. A named sub may end at ";" or "}" as a forward declaration, as in
        // "sub foo;", but an anonymous one needs its body or attributes.
        p->expect = attrful;
    } else if (*s != '{' && key == KW_sub) {
        if (!have_name)
            Zorv_croak("Illegal declaration of anonymous subroutine");
        if (*s != ';' && *s != '}')
            Zorv_croak("Illegal declaration of subroutine %-p", (void *)ZV_subname);
    }

    // The prototype is forced before the name so that the name comes out first: the parser reads
    // the sub token, the name, then the prototype. The constant op takes over the string, so
    // p->quoted_text is cleared to leave it a single owner.
    if (have_proto) {
        S_forced_value_slot()->opval = Zorv_newSVOP(OP_CONST, 0, p->quoted_text);
        p->quoted_text = nullptr;
        S_force_next(TOKEN_TERM);
    }
    if (!have_name) {
        S_anon_subname();
        return lex_plaintok(TOKEN_KW_ANONSUB, s);
    }
    // The keyword sub and the special blocks such as BEGIN both end here with TOKEN_KW_SUB; KW_my
    // alone gives the token for a lexical sub.
    S_force_word(p->token_start + tboffset, TOKEN_BAREWORD, false, true, true);
    return lex_plaintok(key == KW_my ? TOKEN_KW_MY_SUB : TOKEN_KW_SUB, s);
}

// What a word that is no keyword names, found through its sub-reference op.
CV *S_named_sub(OP *rv2cv) {
    // The operand is either a constant holding a reference to a sub or a glob whose sub slot is
    // read; any other form gives null. No reference is added to the sub, so the caller must be
    // done with it before freeing what keeps it alive.
    OP *kid = cUNOPx(rv2cv)->op_first;
    if (!kid)
        return nullptr;
    if (kid->op_type == OP_CONST) {
        SV *sv = cSVOPx(kid)->op_sv;
        if (sv && SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV)
            return (CV *)SvRV(sv);
        return nullptr;
    }
    if (kid->op_type == OP_GV)
        return lex_glob_cv((GV *)cSVOPx(kid)->op_sv);
    return nullptr;
}

// The state one word needs while its rules run.
struct word_state {
    // Points into the line buffer, so S_word_token computes it again after the keyword hook has
    // run.
    char *start;          // the word's first character
    GV *gv;               // a glob found for the name, or null
    bool global_override; // gv came from CORE::GLOBAL
    I32 overridden;       // the keyword a sub replaced, or require/do after CORE::
};

// The indirect-object and sub-call decisions for a word that is no keyword;
// s is after the word (and an old-style or "::" package part is still to come).
I32 S_plain_word(word_state &w, char *s) {
    // The tests run from the most to the least specific: package name, indirect object, hash key,
    // call with parentheses, method call, constant, known sub, bareword. The order matters, since
    // "foo =>" must stay a string even if a sub foo exists. From the point where rv2cv is made,
    // each way out must either free it or hand it to the parser.
    parser *p = ZV_parser;
    char *tb = p->tokenbuf;
    STRLEN len = strlen(tb);
    // The character just before the word, needed below to notice "-foo" and "%foo". At the start
    // of the line buffer there is no such character, so 0 is used instead of reading in front of
    // the string.
    const char lastchar =
        (w.start == p->prev_token_start || w.start == SvPVX(p->linestr)) ? '\0' : w.start[-1];
    bool pkgname = false;

    // Appends the rest of a qualified name behind what tokenbuf already holds, within the room
    // that is left. For a name starting with "::" S_word_token passes an empty tokenbuf, so len is
    // 0 and the whole name is read here. A separator with nothing after it is fatal.
    if (*s == '\'' || (s[0] == ':' && s[1] == ':')) {
        STRLEN morelen;
        s = S_scan_word(s, tb + len, sizeof p->tokenbuf - len, true, &morelen);
        if (!morelen)
            Zorv_croak("Bad name after %s%s", tb, *s == '\'' ? "'" : "::");
        len += morelen;
        pkgname = true;
    }

    if (S_op_position()) {
        // A word at the start of a line where an operator was expected suggests that the line
        // before lacks its semicolon. The line number is lowered by one so that the warning names
        // that line, and it must be raised again straight after.
        if (w.start == p->line_start) {
            CopLINE(ZV_curcop)--;
            Zorv_warner(LEX_WARN_SEMICOLON, "%s", ZV_warn_nosemi);
            CopLINE(ZV_curcop)++;
        } else {
            S_no_op("Bareword", s);
        }
    }

    bool is_package = false;
    // A trailing "::" makes the word a package name: "Foo::" has length 5 and is cut to "Foo" with
    // length 3. No sub is looked up for it, even if one is called Foo. The length test leaves a
    // bare "::" alone.
    if (len > 2 && tb[len - 2] == ':' && tb[len - 1] == ':') {
        if (Zorv_ckwarn(S_WARN_BAREWORD) && !Zorv_gv_fetchpvn_flags(tb, len, 0, SVt_PVHV))
            Zorv_warner(S_WARN_BAREWORD, "Bareword \"%s\" refers to nonexistent package", tb);
        len -= 2;
        tb[len] = '\0';
        w.gv = nullptr;
        w.global_override = false;
        is_package = true;
    } else if (!w.gv) {
        w.gv = Zorv_gv_fetchpvn_flags(tb, len, GV_NOADD_NOINIT, SVt_PVCV);
    }

    // If the sub came from CORE::GLOBAL, the op must carry that full name, or the later lookup
    // would search the current package. The hash key branch below has to undo this.
    SV *sv = w.global_override ? Zorv_newSVpvf("CORE::GLOBAL::%s", tb) : Zorv_newSVpvn(tb, len);
    S_set_word_utf8(sv);
    lex_cline();
    OP *word = Zorv_newSVOP(OP_CONST, 0, sv);
    word->op_private = OPpCONST_BARE;
    p->lookahead_value.opval = word;

    if (!is_package) {
        // Both ops share one string, so the second takes its own reference; each can then be freed
        // without harming the other. The copy goes into the sub lookup, while word remains the
        // parser's value.
        OP *wordcopy = Zorv_newSVOP(OP_CONST, 0, SvREFCNT_inc(sv));
        wordcopy->op_private = OPpCONST_BARE;
        OP *rv2cv = Zorv_newCVREF(0, wordcopy);
        CV *cv = S_named_sub(rv2cv);
        bool bareword = false;

        // An indirect object after a list or named unary operator.
        if (p->prev_token_start && p->prev_token_start < p->bufptr &&
            (p->prev_token_start == p->last_listop_pos ||
             p->prev_token_start == p->last_unop_pos) &&
            (p->expect == EXPECT_REF ||
             ((ZV_opargs[p->last_listop_type] >> OASHIFT) & 7) == OA_FILEREF)) {
            // Noted before spaces are skipped because the space decides: in "print foo (1)" an
            // unknown foo is taken as the file handle, in "print foo(1)" as a call.
            const bool immediate_paren = *s == '(';
            s = S_skipspace(s);
            if (lex_isidfirst_lazy(s, lex_utf()) || *s == '$') {
                const I32 t = S_intuit_method(s, w.gv, cv);
                if (t) {
                    Zorv_op_free(rv2cv);
                    return t;
                }
            }
            // After sort, a word without an immediate "(" names the comparison sub, whether or not
            // it is defined yet. After other operators it is a handle only if no sub has that
            // name, and map and grep take none. A lone "_" after a file test or stat operator is
            // accepted in either case.
            const U16 lop = p->last_listop_type;
            if ((!immediate_paren &&
                 (lop == OP_SORT || (!cv && lop != OP_MAPSTART && lop != OP_GREPSTART))) ||
                (tb[0] == '_' && !tb[1] && (ZV_opargs[lop] & OA_CLASS_MASK) == OA_FILESTATOP)) {
                // After a list operator the arguments follow the handle, as in "print LOG $x", so
                // a term comes next. After a unary operator the handle was the whole operand, so
                // an operator comes next.
                p->expect =
                    p->last_listop_pos == p->prev_token_start ? EXPECT_TERM : EXPECT_OPERATOR;
                bareword = true;
            }
        }

        if (!bareword) {
            p->expect = EXPECT_OPERATOR;
            s = S_skipspace(s);

            // A hash key.
            if (s[0] == '=' && s[1] == '>' && !pkgname) {
                Zorv_op_free(rv2cv);
                lex_cline();
                Zorv_sv_setpv(cSVOPx(word)->op_sv, tb);
                S_set_word_utf8(cSVOPx(word)->op_sv);
                return lex_termtok(TOKEN_BAREWORD, s);
            }

            SV *constsv = nullptr;
            if (*s == '(') {
                lex_cline();
                if (cv) {
                    char *d = s + 1;
                    while (lex_isblank(*d))
                        d++;
                    // Empty parentheses after a constant sub are swallowed: for "PI()" s moves
                    // behind ")" and the value is used directly below. Only blanks may stand
                    // between the parentheses; with anything else this stays an ordinary call.
                    if (*d == ')' && (constsv = Zorv_cv_const_sv(cv)))
                        s = d + 1;
                }
                if (!constsv) {
                    // name(...): the parser reads a sub call.
                    p->expect = EXPECT_OPERATOR;
                    S_forced_value_slot()->opval = word;
                    // The parser receives "&", then the word, then the "(" still in the buffer, as
                    // if "&name(...)" had been written. This works without a known sub, so calls
                    // may come before the definition.
                    S_force_next(TOKEN_BAREWORD);
                    Zorv_op_free(rv2cv);
                    p->lookahead_value.ival = 0;
                    return lex_plaintok('&', s);
                }
            }

            if (!constsv) {
                // A method name before an object in a variable or a block.
                if ((*s == '$' || *s == '{') && !cv) {
                    Zorv_op_free(rv2cv);
                    p->last_listop_pos = p->token_start;
                    p->last_listop_type = OP_METHOD;
                    return S_preblock(TOKEN_METHOD_NAME, s);
                }
                // A word that replaces a keyword is meant as a call of that sub, so no method call
                // is guessed for it. S_intuit_method returns 0 when the words do not form one.
                if (!w.overridden && (lex_isidfirst_lazy(s, lex_utf()) || *s == '$')) {
                    const I32 t = S_intuit_method(s, w.gv, cv);
                    if (t) {
                        Zorv_op_free(rv2cv);
                        return t;
                    }
                }
            }

            if (cv) {
                if (lastchar == '-' && !constsv)
                    Zorv_ck_warner_d(ZORV_WARN_AMBIGUOUS, "Ambiguous use of -%s resolved as -&%s()",
                                     tb, tb);
                // A constant sub is folded into its value. The op gives up its reference to the
                // name and takes one to the value, and the private flags are cleared so that the
                // value is not treated as a bareword.
                if (constsv || (constsv = Zorv_cv_const_sv(cv))) {
                    Zorv_op_free(rv2cv);
                    SvREFCNT_dec(cSVOPx(word)->op_sv);
                    cSVOPx(word)->op_sv = SvREFCNT_inc(constsv);
                    word->op_private = 0;
                    return lex_plaintok(TOKEN_BAREWORD, s);
                }
                // From here on the sub reference is the parser's value and the name constant is no
                // longer needed. The call is recorded as the latest list operator, so that the
                // next word is judged as its possible first argument.
                Zorv_op_free(word);
                rv2cv->op_private |= OPpENTERSUB_NOPAREN;
                p->lookahead_value.opval = rv2cv;
                p->last_listop_pos = p->token_start;
                p->last_listop_type = OP_ENTERSUB;
                if (S_has_proto(cv)) {
                    const char *proto = SvPVX_const(cv);
                    // An empty prototype means no arguments, so an operator may follow at once. A
                    // single "$" or "_" makes a unary operator. Longer ones such as "$$" fall
                    // through to the list call at the end.
                    if (!SvCUR(cv))
                        return lex_termtok(TOKEN_SUB_NOARGS, s);
                    if ((*proto == '$' || *proto == '_') && !proto[1])
                        return lex_optok(TOKEN_SUB_UNARY, s);
                    // Leading ";" only mark arguments as optional, so "&@" and ";&@" both accept a
                    // block. Only the local pointer moves; the stored prototype is unchanged.
                    while (*proto == ';')
                        proto++;
                    // For "apply { ... } @list" the braces are the body of an anonymous sub, not a
                    // hash, so the sub name is set for that body and a block is expected.
                    if (*proto == '&' && *s == '{') {
                        S_anon_subname();
                        return S_preblock(TOKEN_SUB_LISTOP, s);
                    }
                }
                // The forced word carries the sub reference as its value, not the name, so the
                // parser calls the sub found here without another lookup.
                S_forced_value_slot()->opval = rv2cv;
                p->expect = EXPECT_TERM;
                S_force_next(TOKEN_BAREWORD);
                return lex_plaintok(TOKEN_PLAIN_CALL, s);
            }

            // Under strict subs the word is only marked, leaving the complaint to whoever uses the
            // op, since its context is not known yet. The warning about reserved words below is
            // then skipped.
            if (ZV_hints & HINT_STRICT_SUBS)
                word->op_private |= OPpCONST_STRICT;
            else
                bareword = true;
        }

        if (bareword) {
            const U16 lop = p->last_listop_type;
            // A word gets here either as a handle or because strict subs is off. With the strict
            // test in this condition, the mark can therefore fall only on words in the handle
            // position.
            if ((lop == OP_PRINT || lop == OP_PRTF || lop == OP_SAY || lop == OP_SYSTEM ||
                 lop == OP_EXEC) &&
                (ZV_hints & HINT_STRICT_SUBS))
                word->op_private |= OPpCONST_STRICT;
            // Words made only of the letters a to z may clash with future keywords: "foo" is
            // reported, "Foo" and "foo1" are not. Names of existing packages and words after "-"
            // are exempt.
            if (lastchar != '-' && Zorv_ckwarn(S_WARN_RESERVED)) {
                const char *d = tb;
                while (*d >= 'a' && *d <= 'z')
                    d++;
                if (!*d && !Zorv_gv_stashpv(tb, 0))
                    Zorv_warner(S_WARN_RESERVED, ZV_warn_reserved, tb);
            }
        }
        Zorv_op_free(rv2cv);
    }

    // lastchar must be tested first, because strchr would also find the terminating 0 of its list
    // and report a word that has nothing before it.
    if (lastchar && strchr("*%&", lastchar) && Zorv_ckwarn_d(ZORV_WARN_AMBIGUOUS)) {
        Zorv_warner(ZORV_WARN_AMBIGUOUS, "Operator or semicolon missing before %c%s", lastchar, tb);
        Zorv_warner(ZORV_WARN_AMBIGUOUS, "Ambiguous use of %c resolved as operator %c", lastchar,
                    lastchar);
    }
    return lex_plaintok(TOKEN_BAREWORD, s);
}

// The value of __FILE__: the file of the current statement.
SV *S_file_value() {
    // Each step down to the name may be absent, so all are checked before the text is read. The
    // result is a new value in both cases, an empty one without a file name, and it passes to the
    // op that holds it.
    GV *gv = CopFILEGV(ZV_curcop);
    if (gv && isGV_with_GP(gv) && GvGP(gv) && GvSV_(gv) && SvPOK(GvSV_(gv)))
        return Zorv_newSVpv(SvPVX_const(GvSV_(gv)), 0);
    return Zorv_newSV(0);
}

// for and foreach: a loop variable must be a scalar.
I32 S_for(char *s) {
    parser *p = ZV_parser;
    // The line is taken before spaces are skipped, so the loop carries the line of its keyword
    // even when the rest follows further down.
    p->lookahead_value.ival = (I32)CopLINE(ZV_curcop);
    s = S_skipspace(s);
    // Only a look-ahead on d: s stays in front of "my" or "our", so those words are read again as
    // tokens of their own. For "my Dog $x" d passes "my" and the class name and must then stand at
    // "$". A loop starting with "(" is not examined.
    if (p->expect == EXPECT_STATEMENT && lex_isidfirst_lazy(s, lex_utf())) {
        char *d = s;
        if (p->buf_end - d >= 3 && strncmp(d, "my", 2) == 0 && lex_isspace(d[2]))
            d += 2;
        else if (p->buf_end - d >= 4 && strncmp(d, "our", 3) == 0 && lex_isspace(d[3]))
            d += 3;
        d = S_skipspace(d);
        if (lex_isidfirst_lazy(d, lex_utf())) {
            d = S_scan_ident(d, p->buf_end, p->tokenbuf, sizeof p->tokenbuf, true);
            d = S_skipspace(d);
        }
        if (*d != '$')
            Zorv_croak("Missing $ on loop variable");
    }
    return lex_optok(TOKEN_KW_FOR, s);
}

I32 S_my(I32 key, char *s) {
    parser *p = ZV_parser;
    // Set before anything else is read, so that the declaration is known while the names after it
    // are lexed. "my sub" leaves for S_sub_header; any other word must be a class name, as in "my
    // Dog $x".
    p->declaring = (U16)key;
    s = S_skipspace(s);
    if (lex_isidfirst_lazy(s, lex_utf())) {
        STRLEN len;
        s = S_scan_word(s, p->tokenbuf, sizeof p->tokenbuf, true, &len);
        if (len == 3 && memcmp(p->tokenbuf, "sub", 3) == 0)
            return S_sub_header(key, s);
        p->declared_class = S_find_in_my_stash(p->tokenbuf, len);
        if (!p->declared_class) {
            char tmpbuf[1024];
            // The position is moved behind the class name so that the error is reported there. The
            // message always fits: 14 characters of text, at most 1000 of the name and the final 0
            // make 1015 of 1024 bytes. Lexing goes on after the error.
            p->bufptr = s;
            snprintf(tmpbuf, sizeof tmpbuf, "No such class %.1000s", p->tokenbuf);
            Zorv_yyerror(tmpbuf);
        }
    }
    p->lookahead_value.ival = 1;
    return lex_optok(TOKEN_KW_MY, s);
}

I32 S_require(word_state &w, char *s) {
    parser *p = ZV_parser;
    s = S_skipspace(s);
    if (lex_isdigit(*s)) {
        // A "v" before a digit is tried as a version first. If s still stands at the "v"
        // afterwards, nothing was taken and the text is read as a module name after all.
        s = S_force_version(s, false);
    } else if (*s != 'v' || !lex_isdigit(s[1]) || (s = S_force_version(s, true), *s == 'v')) {
        // Emptied so that the test after S_force_word can tell whether a word was read; with a
        // quoted file name nothing is left from the keyword. When a name was read, its package is
        // created at once, so that later lookups of that name find it.
        p->tokenbuf[0] = '\0';
        s = S_force_word(s, TOKEN_BAREWORD, true, true, false);
        if (lex_isidfirst_lazy(p->tokenbuf, lex_utf()))
            Zorv_gv_stashpvn(p->tokenbuf, (U32)strlen(p->tokenbuf), GV_ADD);
        else if (*s == '<')
            Zorv_yyerror("<> should be quotes");
    }
    // This is 1 for CORE::require, where S_keyword_rule stored the positive code. A sub that
    // replaces the keyword never leads here, since S_word_token sends it to S_plain_word.
    p->lookahead_value.ival = w.overridden == KW_require ? 1 : 0;
    p->expect = EXPECT_TERM;
    p->bufptr = s;
    p->last_unop_pos = p->token_start;
    p->last_listop_type = OP_REQUIRE;
    S_skipspace(s);
    return TOKEN_KW_REQUIRE;
}

// The rule of keyword k; s is after the word.
I32 S_keyword_rule(word_state &w, I32 k, char *s) {
    parser *p = ZV_parser;
    // k must be a positive code below KW_COUNT, so callers drop the sign first. Families in the
    // table are finished in the first switch; special ones leave it and reach the second.
    const kwrule &r = S_rules.r[k];
    switch (r.family) {
    case fam::uni:
        // chdir without an operand uses $ENV{HOME}, so %ENV is created here even if the program
        // never mentions it.
        if (k == KW_chdir)
            Zorv_gv_fetchpvn_flags("ENV", 3, GV_ADD | GV_NOTQUAL, SVt_PVHV);
        else if (k == KW_write)
            Zorv_gv_fetchpvn_flags("\f", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
        return S_uni(r.op, EXPECT_TERM, s);
    case fam::uni_dor:
        // The operand may be missing, so "//" after such a word has to be read as defined-or and
        // not as an empty pattern: "shift // 0" is shift with a default.
        return S_uni(r.op, EXPECT_TERM_OR_DORDOR, s);
    case fam::fun0:
        p->lookahead_value.ival = r.op;
        p->expect = EXPECT_OPERATOR;
        return lex_plaintok(TOKEN_FUNC_NOARGS, s);
    case fam::lop_term:
        if (k == KW_die || k == KW_warn) {
            ZV_hints |= HINT_BLOCK_SCOPE;
        } else if (k == KW_dbmopen) {
            // The 16 is the length of this name without its terminator and has to change with it.
            Zorv_gv_fetchpvn_flags("DazEVU_Rara::ISA", 16, GV_ADDMULTI, SVt_PVAV);
        }
        return S_lop(r.op, EXPECT_TERM, s);
    case fam::lop_ref:
        // EXPECT_REF is what lets S_plain_word consider the following word as an indirect object.
        return S_lop(r.op, EXPECT_REF, s);
    case fam::relop:
    case fam::eqop:
        p->lookahead_value.ival = r.op;
        return lex_optok(r.family == fam::relop ? TOKEN_OP_RELATIONAL : TOKEN_OP_EQUALITY, s);
    case fam::loopx:
        s = S_force_word(s, TOKEN_BAREWORD, true, false, false);
        p->lookahead_value.ival = r.op;
        return lex_optok(TOKEN_LOOP_CONTROL, s);
    case fam::line_op:
        // The line of the keyword itself is passed on, because the parser may finish the condition
        // only several lines later.
        p->lookahead_value.ival = (I32)CopLINE(ZV_curcop);
        return lex_optok(r.tok, s);
    case fam::special:
        break;
    }

    switch (k) {
    case KW___FILE__:
        p->lookahead_value.opval = Zorv_newSVOP(OP_CONST, 0, S_file_value());
        return lex_termtok(TOKEN_TERM, s);
    case KW___LINE__:
        p->lookahead_value.opval =
            Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpvf("%ld", (long)CopLINE(ZV_curcop)));
        return lex_termtok(TOKEN_TERM, s);
    case KW___PACKAGE__:
        p->lookahead_value.opval = Zorv_newSVOP(OP_CONST, 0,
                                                ZV_curstash && HvNAME_HEK(ZV_curstash)
                                                    ? Zorv_newSVhek(HvNAME_HEK(ZV_curstash))
                                                    : Zorv_newSV(0));
        return lex_termtok(TOKEN_TERM, s);
    case KW___DATA__:
    case KW___END__:
        S_hand_over_data(k == KW___DATA__);
        return LEX_FAKE_EOF;
    case KW_AUTOLOAD:
    case KW_DESTROY:
    case KW_BEGIN:
    case KW_UNITCHECK:
    case KW_CHECK:
    case KW_INIT:
    case KW_END:
        // These names are special only at the start of a statement; elsewhere the word may be a
        // call or a bareword. S_sub_header gets the start of the word and not its end, so that it
        // reads BEGIN itself as the name of the sub.
        if (p->expect == EXPECT_STATEMENT)
            return S_sub_header(k, w.start);
        return S_plain_word(w, s);
    case KW_and:
        return lex_optok(TOKEN_OP_LOW_AND, s);
    case KW_or:
    case KW_xor:
        p->lookahead_value.ival = k == KW_or ? OP_OR : OP_XOR;
        return lex_optok(TOKEN_OP_LOW_OR, s);
    case KW_else:
        return S_preblock(TOKEN_KW_ELSE, s);
    case KW_default:
        return S_preblock(TOKEN_KW_DEFAULT, s);
    case KW_continue:
        // With the switch feature on, continue without a "{" is the statement that leaves a when
        // block and takes no arguments. With the feature off it always introduces a block.
        if ((ZV_hints & S_HINT_FEATURE) && S_feature_is_enabled("switch", 6)) {
            s = S_skipspace(s);
            if (*s != '{') {
                p->lookahead_value.ival = OP_CONTINUE;
                p->expect = EXPECT_OPERATOR;
                return lex_plaintok(TOKEN_FUNC_NOARGS, s);
            }
        }
        return S_preblock(TOKEN_KW_CONTINUE, s);
    case KW_do:
        p->lookahead_value.ival = w.overridden == KW_do ? 1 : 0;
        s = S_skipspace(s);
        // "do {" opens a block that yields a value. Otherwise a word that follows is forced as a
        // name, while a "'" is left alone because it starts a quoted file name rather than a
        // package separator.
        if (*s == '{') {
            p->expect = EXPECT_TERM_BLOCK;
            return lex_plaintok(TOKEN_KW_DO, s);
        }
        if (*s != '\'')
            s = S_force_word(s, TOKEN_BAREWORD, true, true, false);
        p->lookahead_value.ival = w.overridden == KW_do ? 1 : 0;
        return lex_optok(TOKEN_KW_DO, s);
    case KW_eval:
        s = S_skipspace(s);
        // "eval {" traps errors in compiled code, while any other operand is text to be compiled
        // at run time. The op type and the expect state must be chosen together from the same
        // character.
        p->lookahead_value.ival = *s == '{' ? OP_ENTERTRY : OP_ENTEREVAL;
        p->expect = *s == '{' ? EXPECT_TERM_BLOCK : EXPECT_TERM;
        p->bufptr = s;
        p->last_unop_pos = p->token_start;
        if (*s == '(')
            return TOKEN_UNARY_PAREN;
        s = S_skipspace(s);
        return *s == '(' ? TOKEN_UNARY_PAREN : TOKEN_UNARY;
    case KW_for:
    case KW_foreach:
        return S_for(s);
    case KW_format:
    case KW_sub:
        return S_sub_header(k, s);
    case KW_local:
        p->lookahead_value.ival = 0;
        return lex_optok(TOKEN_KW_LOCAL, s);
    case KW_my:
    case KW_our:
    case KW_state:
        return S_my(k, s);
    case KW_m:
        return lex_term_sublex(S_scan_pat(s, OP_MATCH));
    case KW_qr:
        return lex_term_sublex(S_scan_pat(s, OP_QR));
    case KW_s:
        s = S_scan_subst(s);
        if (p->lookahead_value.ival)
            return lex_term_sublex(s);
        return lex_plaintok(1, s); // provokes the syntax error
    case KW_tr:
    case KW_y:
        return lex_term_sublex(S_scan_trans(s));
    case KW_q:
        s = S_quote_word(s);
        // The value tells the later stages what the string becomes: OP_CONST for q, which does not
        // interpolate, and OP_STRINGIFY for qq.
        p->lookahead_value.ival = OP_CONST;
        return lex_term_sublex(s);
    case KW_qq:
        s = S_quote_word(s);
        p->lookahead_value.ival = OP_STRINGIFY;
        if (SvIVX(p->quoted_text) == '\'')
            SvIVX(p->quoted_text) = 0; // qq'...' still interpolates
        return lex_term_sublex(s);
    case KW_qx:
        s = S_quote_word(s);
        S_readpipe_override();
        return lex_term_sublex(s);
    case KW_qw:
        return S_qw(s);
    case KW_no:
    case KW_use:
        s = S_tokenize_use(k == KW_use, s);
        return lex_optok(TOKEN_KW_USE, s);
    case KW_not:
        // A "(" directly after the word or after spaces makes not behave like a function whose
        // argument ends at ")". Without it, not is the low-precedence operator that covers the
        // rest of the expression.
        if (*s == '(' || (s = S_skipspace(s), *s == '(')) {
            p->lookahead_value.ival = OP_NOT;
            p->expect = EXPECT_OPERATOR;
            return lex_plaintok(TOKEN_UNARY_PAREN, s);
        }
        return lex_optok(TOKEN_OP_LOW_NOT, s);
    case KW_open:
        s = S_skipspace(s);
        if (lex_isidfirst_lazy(s, lex_utf())) {
            const char *d = s;
            while (lex_isword_lazy(d, lex_utf()))
                d += lex_char_len(d, lex_utf());
            const char *t = d;
            while (lex_isspace(*t))
                t++;
            // In "open FOO || die" the "||" binds to FOO and not to the result of open. Here d
            // stops behind FOO and t at "|", so the warning suggests open(FOO). "=>" is exempt,
            // and the first test keeps strchr from matching the end of the text. s is not moved.
            if (*t && strchr("|&*+-=!?:.", *t) && !(t[0] == '=' && t[1] == '>') &&
                Zorv_ckwarn_d(S_WARN_PRECEDENCE)) {
                const int n = (int)(d - s);
                Zorv_warner(S_WARN_PRECEDENCE, "Precedence problem: open %.*s should be open(%.*s)",
                            n, s, n, s);
            }
        }
        return S_lop(OP_OPEN, EXPECT_TERM, s);
    case KW_package:
        s = S_force_word(s, TOKEN_BAREWORD, false, true, false);
        s = S_skipspace(s);
        s = S_force_strict_version(s);
        return lex_optok(TOKEN_KW_PACKAGE, s);
    case KW_print:
    case KW_printf:
    case KW_say:
        // tokenbuf still holds the keyword, which the check gets along with the text, so this has
        // to come before anything that reads another word.
        S_checkcomma(s, p->tokenbuf, "filehandle");
        return S_lop(k == KW_print ? OP_PRINT : k == KW_printf ? OP_PRTF : OP_SAY, EXPECT_REF, s);
    case KW_require:
        return S_require(w, s);
    case KW_return:
        p->lookahead_value.ival = OP_RETURN;
        return lex_optok(TOKEN_LISTOP, s);
    case KW_sort:
        S_checkcomma(s, p->tokenbuf, "subroutine name");
        s = S_skipspace(s);
        // An empty argument list, as in "sort;" or "(sort)", is refused outright. Otherwise a
        // leading word is forced as the comparison sub before S_lop returns the operator.
        if (*s == ';' || *s == ')')
            Zorv_croak("sort is now a reserved word");
        p->expect = EXPECT_TERM;
        s = S_force_word(s, TOKEN_BAREWORD, true, true, false);
        return S_lop(OP_SORT, EXPECT_REF, s);
    case KW_x:
        // After a term x repeats it, as in "-" x 3. Anywhere else it is an ordinary name, so a sub
        // called x can still be used.
        if (S_op_position()) {
            p->lookahead_value.ival = OP_REPEAT;
            p->expect = EXPECT_TERM;
            p->bufptr = s;
            return S_ao(TOKEN_OP_MULTIPLY);
        }
        S_check_uni();
        return S_plain_word(w, s);
    case KW_CORE:
        // "CORE::name" asks for the built-in, so the sign that allows a replacement is dropped and
        // no sub is looked up. tokenbuf now holds the name without "CORE::", as the rules expect.
        // require and do are remembered so that their tokens can carry the mark.
        if (s[0] == ':' && s[1] == ':') {
            STRLEN len;
            s = S_scan_word(s + 2, p->tokenbuf, sizeof p->tokenbuf, false, &len);
            I32 k2 = Zorv_keyword(p->tokenbuf, (I32)len, false);
            if (!k2)
                Zorv_croak("CORE::%s is not a keyword", p->tokenbuf);
            if (k2 < 0)
                k2 = -k2;
            else if (k2 == KW_require || k2 == KW_do)
                w.overridden = k2;
            return S_keyword_rule(w, k2, s);
        }
        return S_plain_word(w, s);
    default:
        break;
    }
    // Reached only if a code has neither a table entry nor a case above. Nothing is returned after
    // it, so the call must not come back.
    Zorv_croak("panic: keyword %d without a rule", (int)k);
}

} // namespace

I32 S_word_token(char *s) {
    parser *p = ZV_parser;
    word_state w{s, nullptr, false, 0};
    if (s[0] == ':' && s[1] == ':') {
        // A name that starts with "::" is read as a bareword.
        p->tokenbuf[0] = '\0';
        p->bufptr = s;
        return S_plain_word(w, s);
    }
    p->bufptr = s;
    STRLEN len;
    char *d = S_scan_word(s, p->tokenbuf, sizeof p->tokenbuf, false, &len);
    const char *tb = p->tokenbuf;
    // These quote words accept almost any delimiter, ":" included. Hence "s::x:" must not be read
    // as a package name nor "y:a:b:" as a label. They still become plain strings in front of "=>".
    const bool anydelim =
        (len == 1 && strchr("msyq", tb[0])) ||
        (len == 2 && ((tb[0] == 't' && tb[1] == 'r') || (tb[0] == 'q' && strchr("qwxr", tb[1]))));
    // The name continues past "::", so S_plain_word reads the rest, without asking the hook or the
    // keyword table. CORE is let through because its own rule handles the "::".
    if (!anydelim && d[0] == ':' && d[1] == ':' && strcmp(tb, "CORE") != 0)
        return S_plain_word(w, d);

    const char *t = d;
    while (t < p->buf_end && lex_isspace(*t))
        t++;
    // Any word before "=>" is a string, keywords included, so this test precedes both the hook and
    // the keyword lookup. The token ends at d, which leaves "=>" to be read next.
    if (t[0] == '=' && t[1] == '>') {
        OP *o = Zorv_newSVOP(OP_CONST, 0, S_newSV_maybe_utf8(tb, len));
        o->op_private = OPpCONST_BARE;
        p->lookahead_value.opval = o;
        return lex_termtok(TOKEN_BAREWORD, d);
    }

    // The keyword hook may read on through the lexer-buffer interface.
    p->bufptr = d;
    OP *plugged = nullptr;
    const I32 pr = ZV_keyword_plugin(p->tokenbuf, len, &plugged);
    if (pr == S_PLUGIN_DECLINE) {
        // The hook may have made the buffer grow or move while looking ahead, so old pointers into
        // it are dropped and worked out again from p->bufptr. This relies on a declining hook
        // leaving bufptr at the end of the word: the start is then len bytes before it.
        d = p->bufptr;
        s = w.start = d - len;
        p->bufptr = s;
        t = d;
        while (t < p->buf_end && lex_isspace(*t))
            t++;
    } else if (pr == S_PLUGIN_STMT || pr == S_PLUGIN_EXPR) {
        p->lookahead_value.opval = plugged;
        lex_cline();
        p->expect = pr == S_PLUGIN_STMT ? EXPECT_STATEMENT : EXPECT_OPERATOR;
        return pr == S_PLUGIN_STMT ? TOKEN_PLUGIN_STMT : TOKEN_PLUGIN_EXPR;
    } else {
        Zorv_croak("Bad plugin affecting keyword '%s'", p->tokenbuf);
    }

    // The sign carries meaning: 0 is no keyword, a positive code cannot be replaced by a sub, and
    // a negative one can.
    I32 k = Zorv_keyword(tb, (I32)len, false);

    // At the start of a statement a single ":" makes any word a label, even one with a keyword
    // code, so this is tested before the code is used. "::" is ruled out. The name is copied
    // because tokenbuf is overwritten by the next word.
    if (!anydelim && p->expect == EXPECT_STATEMENT && t < p->buf_end && t[0] == ':' &&
        t[1] != ':') {
        p->lookahead_value.pval = Zorv_savepv(tb);
        lex_cline();
        return lex_plaintok(TOKEN_LABEL, (char *)t + 1);
    }

    if (k < 0) {
        GV *ogv = nullptr; // the override
        GV *hgv = nullptr; // a sub the keyword hides
        bool global_entry = false;
        if (!S_op_position() && !(d[0] == ':' && d[1] == ':')) {
            w.gv = Zorv_gv_fetchpvn_flags(tb, len, 0, SVt_PVCV);
            CV *cv = lex_glob_cv(w.gv);
            if (cv) {
                // Only an imported sub replaces a keyword. One defined in the package itself
                // leaves the built-in in force and is merely noted for the ambiguity warning,
                // unless it is marked as a method.
                if (GvFLAGS(w.gv) & GVf_IMPORTED_CV)
                    ogv = w.gv;
                else if (!(CvFLAGS(cv) & CVf_METHOD))
                    hgv = w.gv;
            }
            // CORE::GLOBAL is consulted only if the current package has no replacement of its own,
            // so a local import wins. An entry there counts as a replacement only if it too is an
            // imported sub.
            if (!ogv && ZV_globalstash) {
                constexpr int fetch_slot = 32;
                SV **gvp = (SV **)Zorv_hv_common_key_len(ZV_globalstash, tb, (I32)len, fetch_slot,
                                                         nullptr, 0);
                if (gvp && *gvp) {
                    global_entry = true;
                    GV *g = (GV *)*gvp;
                    if (SvTYPE(g) == SVt_PVGV && GvGP(g) && lex_glob_cv(g) &&
                        (GvFLAGS(g) & GVf_IMPORTED_CV)) {
                        ogv = w.gv = g;
                        w.global_override = true;
                    }
                }
            }
        }
        if (ogv) {
            // k is still negative here. That is enough to stop S_plain_word from guessing a method
            // call, and it can never equal the positive KW_require or KW_do that mark a CORE::
            // prefix.
            w.overridden = k;
            k = 0;
        } else if (w.gv && !global_entry && k == -KW_lock && lex_glob_cv(w.gv)) {
            k = 0; // any sub of that name replaces lock
        } else {
            // The built-in stays, so the sign is dropped to give a valid table index. The glob
            // found during the search is forgotten, and a sub hidden by the keyword gets a
            // warning, except for x and CORE.
            k = -k;
            if (k == KW_dump)
                Zorv_ck_warner(ZORV_WARN_MISC, "dump() better written as CORE::dump()");
            w.gv = nullptr;
            w.global_override = false;
            if (hgv && k != KW_x && k != KW_CORE)
                Zorv_ck_warner(ZORV_WARN_AMBIGUOUS, "Ambiguous call resolved as CORE::%s(), %s",
                               GvNAME(hgv), "qualify as such or use &");
        }
    }
    // k is 0 both for ordinary words and for replaced keywords. In the second case w still holds
    // the glob and the CORE::GLOBAL mark, from which S_plain_word builds the call.
    if (!k)
        return S_plain_word(w, d);
    return S_keyword_rule(w, k, d);
}
