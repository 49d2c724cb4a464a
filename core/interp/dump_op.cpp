// The op-tree dumper: nested blocks, one per op, with ops numbered in run
// order once and for the life of the process.
#include <stdio.h>
#include <string.h>

#include "interp/dump_internal.h"
#include "zorv/zorv.h"

extern "C" {
// Prints an op tree as nested blocks and names jump targets by number. Zorv_do_op_dump first has
// S_sequence walk the op_next chain and its side branches, which stores numbers in ZV_op_sequence
// under each op's address; it then prints the op's fields and calls itself for the kids. Numbering
// must come before printing, because a line such as "===> 7" may point at an op whose block comes
// later. S_sequence_num only reads the table, and pattern ops pass through Zorv_do_pmop_dump for
// their extra block.
HV *ZV_op_sequence = nullptr;
// Holds the last number given. It is raised before use, so the first op gets 1 and 0 is free to
// mean "no number".
U64 ZV_op_seq = 0;
}

namespace {

// Ops are keyed by their address written as a decimal number.
int S_op_key(const OP *o, char *buf, size_t size) {
    return snprintf(buf, size, "%lu", (unsigned long)(UV)o);
}

// Without create a missing op gives null and the table stays as it was. That matters because
// S_sequence takes the mere presence of a slot as a sign that the op has been visited.
SV **S_seq_slot(const OP *o, bool create) {
    char key[32];
    const int len = S_op_key(o, key, sizeof key);
    return (SV **)Zorv_hv_common_key_len(
        ZV_op_sequence, key, len, create ? (HV_ACTION_SLOT | HV_ACTION_LVALUE) : HV_ACTION_SLOT,
        nullptr, 0);
}

void S_number(const OP *o) {
    SV **slot = S_seq_slot(o, true);
    Zorv_sv_setuv(*slot, (UV)++ZV_op_seq);
}

void S_sequence(const OP *o);

// Branch targets may be null or point at OP_NULL ops, which get no number, so the walk starts at
// the first op after them. A branch that ends this way numbers nothing.
void S_sequence_tail(const OP *o) {
    while (o && o->op_type == OP_NULL)
        o = o->op_next;
    S_sequence(o);
}

void S_sequence(const OP *o) {
    if (!o)
        return;
    if (!ZV_op_sequence)
        ZV_op_sequence = (HV *)Zorv_newSV_type(SVt_PVHV);
    const OP *oldop = nullptr;
    for (; o; o = o->op_next) {
        // An op with a slot has been reached before, and the walk that numbered it also deals with
        // what follows it. This ends loops in the op chain as well as branches that rejoin the
        // main line.
        if (S_seq_slot(o, false))
            break;
        switch (o->op_type) {
        case OP_STUB:
            // A stub outside list context counts as an op of its own; in list context it is
            // treated like the structural ops below.
            if ((o->op_flags & OPf_WANT) != OPf_WANT_LIST) {
                S_number(o);
                break;
            }
            [[fallthrough]];
        case OP_NULL:
        case OP_SCALAR:
        case OP_LINESEQ:
        case OP_SCOPE:
            // In mid-chain these ops are passed over without a number, and continue also leaves
            // oldop alone. As the first or last op of a walk they do get one, except for OP_NULL.
            if (oldop && o->op_next)
                continue;
            if (o->op_type != OP_NULL)
                S_number(o);
            break;
        case OP_MATCH:
        case OP_QR:
        case OP_HELEM:
            break;
        case OP_GREPWHILE:
        case OP_MAPWHILE:
        case OP_RANGE:
        case OP_AND:
        case OP_OR:
        case OP_DOR:
        case OP_COND_EXPR:
        case OP_ANDASSIGN:
        case OP_ORASSIGN:
        case OP_DORASSIGN:
            // The op is numbered before its branch is walked, so a branch that leads back here
            // finds the slot and stops. The branch is numbered ahead of op_next: if this op is 3,
            // op_other starts at 4, and the main line goes on with whatever number is free after
            // that.
            S_number(o);
            S_sequence_tail(((const LOGOP *)o)->op_other);
            break;
        case OP_ENTERITER:
        case OP_ENTERLOOP: {
            const LOOP *l = (const LOOP *)o;
            S_number(o);
            // Each exit of the loop is walked in turn; ops shared between them keep the number
            // from the first walk.
            S_sequence_tail(l->op_redoop);
            S_sequence_tail(l->op_nextop);
            S_sequence_tail(l->op_lastop);
            break;
        }
        case OP_SUBST:
            S_number(o);
            S_sequence_tail(((const PMOP *)o)->op_pmreplstart);
            break;
        default:
            S_number(o);
            break;
        }
        oldop = o;
    }
}

// The text after its first character is what the PMFLAGS line shows.
void S_pm_description(SV *d, const PMOP *pm) {
    const U32 pmflags = pm->op_pmflags;
    if (pmflags & PMf_ONCE)
        Zorv_sv_catpvf(d, ",ONCE");
    if (pmflags & PMf_USED)
        Zorv_sv_catpvf(d, ":USED");
    if (REGEXP *rx = pm->op_pmregexp) {
        const U32 x = RX_EXTFLAGS(rx);
        if (x & RXf_TAINTED)
            Zorv_sv_catpvf(d, ",TAINTED");
        // SCANFIRST and ALL describe how the check substring is used, so they're printed only if
        // there is one. substr_table may be null and is tested first.
        if (ReANY(rx)->substr_table && ReANY(rx)->substr_table->substr_check.byte_substr) {
            if (!(x & RXf_NOSCAN))
                Zorv_sv_catpvf(d, ",SCANFIRST");
            if (x & RXf_CHECK_ALL)
                Zorv_sv_catpvf(d, ",ALL");
        }
        if (x & RXf_SKIPWHITE)
            Zorv_sv_catpvf(d, ",SKIPWHITE");
    }
    static const struct {
        U32 bit;
        const char *word;
    } words[] = {
        {PMf_CONST, ",CONST"},       {PMf_KEEP, ",KEEP"},       {PMf_GLOBAL, ",GLOBAL"},
        {PMf_CONTINUE, ",CONTINUE"}, {PMf_RETAINT, ",RETAINT"}, {PMf_EVAL, ",EVAL"},
    };
    for (const auto &w : words)
        if (pmflags & w.bit)
            Zorv_sv_catpvf(d, "%s", w.word);
}

// Lets Zorv_do_pmop_dump print a PMFLAGS line when op_pmflags is 0 but the regexp alone can still
// supply words. The condition must match the one in S_pm_description.
bool S_has_check(const PMOP *pm) {
    REGEXP *rx = pm->op_pmregexp;
    return rx && ReANY(rx)->substr_table && ReANY(rx)->substr_table->substr_check.byte_substr;
}

const char *S_op_name(const OP *o) {
    // Custom ops have no entry in ZV_op_name, so their name is asked for separately.
    return o->op_type == OP_CUSTOM ? Zorv_custom_op_name(o) : ZV_op_name[o->op_type];
}

// A null target prints DONE. A target that exists but was never numbered prints 0.
void S_seq_line(I32 level, ZorvIO *file, const char *label, const OP *o) {
    if (o)
        Zorv_dump_indent(level, file, "%s ===> %lu\n", label, (unsigned long)S_sequence_num(o));
    else
        Zorv_dump_indent(level, file, "%s ===> DONE\n", label);
}

// Used both for live state ops and for ones turned into OP_NULL. Each line is left out when its
// field is empty.
void S_cop_lines(I32 level, ZorvIO *file, const COP *cop) {
    if (cop->cop_line)
        Zorv_dump_indent(level, file, "LINE = %lu\n", (unsigned long)cop->cop_line);
    if (cop->cop_stash && HvNAME_get(cop->cop_stash))
        Zorv_dump_indent(level, file, "PACKAGE = \"%s\"\n", HvNAME_get(cop->cop_stash));
    if (const char *label = Zorv_fetch_cop_label(cop->cop_hints_hash, nullptr, nullptr))
        Zorv_dump_indent(level, file, "LABEL = \"%s\"\n", label);
}

struct S_word {
    U8 bit;
    const char *word;
};

// Words come out in table order, not bit order, and bits without an entry are silently ignored.
template <size_t N> void S_words(SV *d, U8 p, const S_word (&words)[N]) {
    for (const S_word &w : words)
        if (p & w.bit)
            Zorv_sv_catpvf(d, "%s", w.word);
}

void S_ref_kind(SV *d, U8 p) {
    // The two bits form one field: 0x20 is AV, 0x40 is HV and both together are SV. Testing them
    // one by one would print AV and HV for an SV.
    switch (p & 0x60) {
    case 0x60:
        Zorv_sv_catpvf(d, ",SV");
        break;
    case 0x20:
        Zorv_sv_catpvf(d, ",AV");
        break;
    case 0x40:
        Zorv_sv_catpvf(d, ",HV");
        break;
    }
    if (p & 0x08)
        Zorv_sv_catpvf(d, ",MAYBE_LVSUB");
}

// The same op_private bit means different things on different ops: 0x40 is COMMON on OP_AASSIGN
// but BACKWARDS on OP_SASSIGN. The op type must therefore pick the table before any bit is named.
void S_private_words(SV *d, const OP *o) {
    const U8 p = o->op_private;
    const unsigned type = o->op_type;
    // The range test protects the ZV_opargs lookup from types past the built-in ones. Ops with
    // OA_TARGLEX use 0x10 for TARGET_MY and skip the tables below.
    if (type < OP_max && (ZV_opargs[type] & OA_TARGLEX)) {
        S_words(d, p, {{0x10, ",TARGET_MY"}});
    } else {
        switch (type) {
        case OP_LEAVESUB:
        case OP_LEAVESUBLV:
        case OP_LEAVE:
        case OP_LEAVEWRITE:
            S_words(d, p, {{0x40, ",REFCOUNTED"}});
            break;
        case OP_AASSIGN:
            S_words(d, p, {{0x40, ",COMMON"}});
            break;
        case OP_SASSIGN:
            S_words(d, p, {{0x40, ",BACKWARDS"}});
            break;
        case OP_TRANS:
            S_words(d, p,
                    {{0x08, ",SQUASH"},
                     {0x80, ",DELETE"},
                     {0x20, ",COMPLEMENT"},
                     {0x04, ",IDENTICAL"},
                     {0x40, ",GROWS"}});
            break;
        case OP_REPEAT:
            S_words(d, p, {{0x40, ",DOLIST"}});
            break;
        case OP_ENTERSUB:
            S_words(d, p,
                    {{0x08, ",AMPER"},
                     {0x10, ",DB"},
                     {0x20, ",HASTARG"},
                     {0x80, ",NOPAREN"},
                     {0x04, ",INARGS"},
                     {0x40, ",NOMOD"},
                     {0x02, ",STRICT_REFS"},
                     {0x10, ",OUR_INTRO"}});
            break;
        case OP_RV2SV:
        case OP_GVSV:
        case OP_RV2AV:
        case OP_RV2HV:
        case OP_RV2GV:
            S_ref_kind(d, p);
            S_words(d, p, {{0x02, ",STRICT_REFS"}, {0x10, ",OUR_INTRO"}});
            break;
        case OP_AELEM:
        case OP_HELEM:
            S_ref_kind(d, p);
            S_words(d, p, {{0x10, ",LVAL_DEFER"}});
            break;
        case OP_CONST:
            S_words(d, p,
                    {{0x40, ",BARE"},
                     {0x08, ",STRICT"},
                     {0x20, ",ARYBASE"},
                     {0x80, ",WARNING"},
                     {0x10, ",ENTERED"}});
            break;
        case OP_FLIP:
        case OP_FLOP:
            S_words(d, p, {{0x40, ",LINENUM"}});
            break;
        case OP_RV2CV:
            S_words(d, p, {{0x80, ",INTRO"}});
            break;
        case OP_GV:
            S_words(d, p, {{0x20, ",EARLY_CV"}});
            break;
        case OP_LIST:
            S_words(d, p, {{0x40, ",GUESSED"}});
            break;
        case OP_DELETE:
            S_words(d, p, {{0x40, ",SLICE"}});
            break;
        case OP_EXISTS:
            S_words(d, p, {{0x40, ",EXISTS_SUB"}});
            break;
        case OP_SORT:
            S_words(d, p, {{0x01, ",NUMERIC"}, {0x02, ",INTEGER"}, {0x04, ",REVERSE"}});
            break;
        case OP_OPEN:
        case OP_BACKTICK:
            S_words(
                d, p,
                {{0x10, ",IN_RAW"}, {0x20, ",IN_CRLF"}, {0x40, ",OUT_RAW"}, {0x80, ",OUT_CRLF"}});
            break;
        case OP_EXIT:
            S_words(d, p, {{0x80, ",EXIT_VMSISH"}, {0x40, ",HUSH_VMSISH"}});
            break;
        case OP_DIE:
            S_words(d, p, {{0x40, ",HUSH_VMSISH"}});
            break;
        default:
            // File tests are recognised by their check function, not listed one by one. FT_ACCESS
            // applies just to the range from OP_FTRREAD to OP_FTEEXEC, so that range must stay
            // contiguous in the op numbering.
            if (type < OP_max && ZV_check[type] == Zorv_ck_ftst) {
                if (type >= OP_FTRREAD && type <= OP_FTEEXEC)
                    S_words(d, p, {{0x02, ",FT_ACCESS"}});
                S_words(d, p, {{0x04, ",FT_STACKED"}});
            }
            break;
        }
    }
    // Bit 0x80 means INTRO here only together with OPf_MOD, since several ops above use it for
    // something else.
    if ((o->op_flags & OPf_MOD) && (p & 0x80))
        Zorv_sv_catpvf(d, ",INTRO");
}

} // namespace

// Returns 0 for a null op, before any dump has built the table, and for an op without a number. It
// never creates a slot, so asking about an op doesn't stop a later walk from numbering it.
UV S_sequence_num(const OP *o) {
    if (!o || !ZV_op_sequence)
        return 0;
    SV **slot = S_seq_slot(o, false);
    return slot && SvIOK(*slot) ? SvUVX(*slot) : 0;
}

extern "C" {

void Zorv_do_pmop_dump(I32 level, ZorvIO *file, const PMOP *pm) {
    if (!pm) {
        Zorv_dump_indent(level, file, "{}\n");
        return;
    }
    Zorv_dump_indent(level, file, "{\n");
    level++;
    const char ch = (pm->op_pmflags & PMf_ONCE) ? '?' : '/';
    // The pattern is printed by length, with ? as delimiter for a match-once pattern and /
    // otherwise. With no compiled regexp there is no text to show yet.
    if (REGEXP *rx = pm->op_pmregexp)
        Zorv_dump_indent(level, file, "PMf_PRE %c%.*s%c%s\n", ch, (int)RX_PRELEN(rx),
                         RX_PRECOMP(rx), ch, (pm->op_private & 0x40) ? " (RUNTIME)" : "");
    else
        Zorv_dump_indent(level, file, "PMf_PRE (RUNTIME)\n");
    // op_pmreplroot is followed as an op tree only when the op isn't OP_PUSHRE, so keep the type
    // test in front.
    if (pm->op_type != OP_PUSHRE && pm->op_pmreplroot) {
        Zorv_dump_indent(level, file, "PMf_REPL = ");
        Zorv_op_dump(pm->op_pmreplroot);
    }
    if (pm->op_pmflags || S_has_check(pm)) {
        SV *d = Zorv_newSVpvn("", 0);
        S_pm_description(d, pm);
        // The description can be empty, for instance when the only flag set has no word. The + 1
        // would then step past the terminator, hence the length test.
        Zorv_dump_indent(level, file, "PMFLAGS = (%s)\n", SvCUR(d) ? SvPVX_const(d) + 1 : "");
        Zorv_sv_free(d);
    }
    Zorv_dump_indent(level - 1, file, "}\n");
}

void Zorv_pmop_dump(PMOP *pm) {
    Zorv_do_pmop_dump(0, Zorv_ZorvIO_stderr(), pm);
}

// o must not be null: S_sequence would accept it, but the type and name are read without a check.
// level is the depth of the enclosing block, and the fields are printed one step deeper.
void Zorv_do_op_dump(I32 level, ZorvIO *file, const OP *o) {
    // Running this for each kid as well is cheap where the walk from the parent has already
    // numbered it, and it picks up kids that walk didn't reach.
    S_sequence(o);
    Zorv_dump_indent(level, file, "{\n");
    level++;
    const UV seq = S_sequence_num(o);
    if (seq)
        ZorvIO_printf(file, "%-4lu", (unsigned long)seq);
    else
        ZorvIO_printf(file, "    ");
    // The number column has already taken four places, so they come off the indent. With
    // ZV_dumpindent 4 and level 2 that leaves 8 - 4 = 4 blanks, and TYPE lines up with the fields
    // below it.
    ZorvIO_printf(file, "%*sTYPE = %s  ===> ", (int)(level * (I32)ZV_dumpindent - 4), "",
                  S_op_name(o));
    if (o->op_next)
        ZorvIO_printf(file, seq ? "%lu\n" : "(%lu)\n", (unsigned long)S_sequence_num(o->op_next));
    else
        ZorvIO_printf(file, "DONE\n");
    if (o->op_targ) {
        // On an OP_NULL op op_targ holds the type the op had before, so it is shown as a name. The
        // range test keeps a strange value from indexing past ZV_op_name.
        if (o->op_type == OP_NULL) {
            const char *was = o->op_targ < OP_max ? ZV_op_name[o->op_targ] : "?";
            Zorv_dump_indent(level, file, "  (was %s)\n", was);
            if (o->op_targ == OP_NEXTSTATE)
                S_cop_lines(level, file, (const COP *)o);
        } else {
            Zorv_dump_indent(level, file, "TARG = %ld\n", (long)o->op_targ);
        }
    }
    if (o->op_flags || o->op_latefree || o->op_latefreed || o->op_attached) {
        SV *d = Zorv_newSVpvn("", 0);
        static const char *const want[] = {",UNKNOWN", ",VOID", ",SCALAR", ",LIST"};
        // The low two bits always give exactly one word, so the text is never empty and the + 1
        // below just drops the leading comma. Flags 0x06 print as SCALAR,KIDS.
        Zorv_sv_catpvf(d, "%s", want[o->op_flags & 3]);
        S_words(d, o->op_flags,
                {{0x04, ",KIDS"},
                 {0x08, ",PARENS"},
                 {0x40, ",STACKED"},
                 {0x10, ",REF"},
                 {0x20, ",MOD"},
                 {0x80, ",SPECIAL"}});
        if (o->op_latefree)
            Zorv_sv_catpvf(d, ",LATEFREE");
        if (o->op_latefreed)
            Zorv_sv_catpvf(d, ",LATEFREED");
        if (o->op_attached)
            Zorv_sv_catpvf(d, ",ATTACHED");
        Zorv_dump_indent(level, file, "FLAGS = (%s)\n", SvPVX_const(d) + 1);
        Zorv_sv_free(d);
    }
    if (o->op_private) {
        SV *d = Zorv_newSVpvn("", 0);
        S_private_words(d, o);
        // Unlike FLAGS, this text may be empty, as set bits need not have a word for this op type.
        // The line is then left out.
        if (SvCUR(d))
            Zorv_dump_indent(level, file, "PRIVATE = (%s)\n", SvPVX_const(d) + 1);
        Zorv_sv_free(d);
    }
    switch (o->op_type) {
    case OP_GVSV:
    case OP_GV:
    case OP_AELEMFAST:
        // With OPf_SPECIAL set, op_sv isn't read as a glob and no GV line is printed.
        if (!(o->op_flags & OPf_SPECIAL)) {
            if (GV *gv = (GV *)cSVOPx(o)->op_sv) {
                SV *name = Zorv_newSVpvn("", 0);
                Zorv_gv_fullname4(name, gv, nullptr, true);
                Zorv_dump_indent(level, file, "GV = %s\n", SvPVX_const(name));
                Zorv_sv_free(name);
            } else {
                Zorv_dump_indent(level, file, "GV = NULL\n");
            }
        }
        break;
    case OP_CONST:
    case OP_METHOD_NAMED:
    case OP_HINTSEVAL:
        // The text belongs to a mortal SV, so it's used at once and not freed here.
        Zorv_dump_indent(level, file, "SV = %s\n", Zorv_sv_peek(cSVOPx(o)->op_sv));
        break;
    case OP_GREPWHILE:
    case OP_MAPWHILE:
    case OP_RANGE:
    case OP_AND:
    case OP_OR:
    case OP_COND_EXPR:
        S_seq_line(level, file, "OTHER", ((const LOGOP *)o)->op_other);
        break;
    case OP_ENTERLOOP: {
        const LOOP *l = (const LOOP *)o;
        S_seq_line(level, file, "REDO", l->op_redoop);
        S_seq_line(level, file, "NEXT", l->op_nextop);
        S_seq_line(level, file, "LAST", l->op_lastop);
        break;
    }
    case OP_PUSHRE:
    case OP_MATCH:
    case OP_QR:
    case OP_SUBST:
        // The pattern block is nested at this op's field level, between its own fields and its
        // kids.
        Zorv_do_pmop_dump(level, file, (const PMOP *)o);
        break;
    case OP_NEXTSTATE:
    case OP_DBSTATE:
        S_cop_lines(level, file, (const COP *)o);
        break;
    case OP_LEAVESUB:
    case OP_LEAVESUBLV:
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVEWRITE:
    case OP_LEAVEEVAL:
        // With this bit set op_targ serves as a reference count, so the same number also appears
        // in the TARG line above.
        if (o->op_private & 0x40)
            Zorv_dump_indent(level, file, "REFCNT = %lu\n", (unsigned long)o->op_targ);
        break;
    default:
        break;
    }
    // op_first may be read only when OPf_KIDS is set, because an op without kids need not have
    // that field at all. Kids are printed in sibling order, which can differ from the run order
    // their numbers show.
    if (o->op_flags & OPf_KIDS)
        for (const OP *kid = ((const UNOP *)o)->op_first; kid; kid = kid->op_sibling)
            Zorv_do_op_dump(level, file, kid);
    Zorv_dump_indent(level - 1, file, "}\n");
}

void Zorv_op_dump(const OP *o) {
    Zorv_do_op_dump(0, Zorv_ZorvIO_stderr(), o);
}

} // extern "C"
