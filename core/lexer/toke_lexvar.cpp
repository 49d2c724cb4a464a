// The token of a variable name read by the previous call: a lexical of the unit
// being compiled (declared now or before) or a package variable.
#include "lexer/lexer_internal.h"

namespace {

constexpr U16 S_KW_MY = 131;
constexpr U16 S_KW_OUR = 141;
constexpr I32 S_GV_ADDINEVAL = 0x8;

svtype S_type_by_sigil(char sigil) {
    return sigil == '$' ? SVt_PV : sigil == '@' ? SVt_PVAV : SVt_PVHV;
}

OP *S_padany(PADOFFSET off) {
    OP *o = Zorv_newOP(OP_PADANY, 0);
    o->op_targ = off;
    return o;
}

// "sort { my $a; $a <=> $b }" would compare the lexical, not the sort's $a.
void S_check_sort_lexical(const char *name) {
    parser *p = ZV_parser;
    if (p->last_listop_type != OP_SORT || name[0] != '$' || (name[1] != 'a' && name[1] != 'b') ||
        name[2])
        return;
    for (const char *d = ZV_in_eval ? p->prev_token_start : p->line_start;
         d && d < p->buf_end && *d != '\n'; d++) {
        if (strncmp(d, "<=>", 3) == 0 || strncmp(d, "cmp", 3) == 0)
            Zorv_croak("Can't use \"my %s\" in sort comparison", name);
    }
}

} // namespace

I32 S_pending_ident() {
    parser *p = ZV_parser;
    const char pit = p->ident_pending;
    p->ident_pending = 0;
    const char *name = p->tokenbuf;
    const STRLEN len = strlen(name);
    const bool has_colon = strchr(name, ':') != nullptr;
    PADOFFSET off = NOT_IN_PAD;

    if (p->declaring) {
        if (p->declaring == S_KW_OUR) {
            if (has_colon)
                Zorv_yyerror(Zorv_form("No package name allowed for variable %s in \"our\"", name));
            off = Zorv_allocmy(name, len, 0);
        } else {
            if (has_colon)
                Zorv_yyerror(
                    Zorv_form(ZV_no_myglob, p->declaring == S_KW_MY ? "my" : "state", name));
            p->lookahead_value.opval = S_padany(Zorv_allocmy(name, len, 0));
            return TOKEN_LEXICAL_VAR;
        }
    }

    if (!has_colon) {
        // With no unit being compiled there are no lexicals to find.
        if (!p->declaring && ZV_compcv)
            off = Zorv_pad_findmy(name, len, 0);
        if (off != NOT_IN_PAD) {
            SV *namesv = AvARRAY(ZV_comppad_name)[off];
            if (SvPAD_OUR(namesv)) {
                HV *stash = SvOURSTASH(namesv);
                SV *sym = Zorv_newSVhek(HvNAME_HEK(stash));
                Zorv_sv_catpvn_flags(sym, "::", 2, 0);
                Zorv_sv_catpvn_flags(sym, name + 1, len - 1, 0);
                OP *o = Zorv_newSVOP(OP_CONST, 0, sym);
                o->op_private = OPpCONST_ENTERED;
                Zorv_gv_fetchsv(sym, ZV_in_eval ? (GV_ADDMULTI | S_GV_ADDINEVAL) : GV_ADDMULTI,
                                S_type_by_sigil(name[0]));
                p->lookahead_value.opval = o;
                return TOKEN_BAREWORD;
            }
            S_check_sort_lexical(name);
            p->lookahead_value.opval = S_padany(off);
            return TOKEN_LEXICAL_VAR;
        }
    }

    // "@x" in a string where no array @x exists was probably meant literally.
    if (pit == '@' && p->lexer_state != LEXST_CODE && !p->bracket_depth &&
        Zorv_ckwarn(ZORV_WARN_AMBIGUOUS)) {
        GV *gv = Zorv_gv_fetchpvn_flags(name + 1, len - 1, 0, SVt_PVAV);
        const bool missing =
            !gv || !isGV_with_GP(gv) || !GvGP(gv) || (name[0] == '@' ? !GvAV(gv) : !GvHV(gv));
        if (missing && !(len == 2 && (name[1] == '-' || name[1] == '+')))
            Zorv_warner(ZORV_WARN_AMBIGUOUS, "Possible unintended interpolation of %s in string",
                        name);
    }

    I32 flags = ZV_in_eval ? (GV_ADDMULTI | S_GV_ADDINEVAL) : GV_ADD;
    if (name[0] == '%' && len > 2 && name[len - 1] == ':' && name[len - 2] == ':')
        flags = 0; // a package's symbol table is not made by naming it
    // The name is entered first: that may load a module (%!), which may die.
    Zorv_gv_fetchpvn_flags(name + 1, len - 1, flags, S_type_by_sigil(name[0]));
    OP *o = Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpvn(name + 1, len - 1));
    o->op_private = OPpCONST_ENTERED;
    p->lookahead_value.opval = o;
    return TOKEN_BAREWORD;
}
