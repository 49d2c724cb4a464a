# Walks over the op trees of small subs and of the main program: the ops in
# tree order with their classes, in execution order, and what a few of them
# carry (flags, private bits, pad targets), as the compiler and the peephole
# pass leave them.
use Check;
use Optree qw(svref_2object class main_root main_start walkoptree walkoptree_debug
              OPf_KIDS OPf_STACKED OPf_WANT_SCALAR);

my @seen;
sub Optree::OP::collect { push @seen, class($_[0]) . ":" . $_[0]->name }
sub tree {
    @seen = ();
    walkoptree($_[0], "collect");
    return join " ", @seen;
}
sub exec_order {
    my @names;
    for (my $o = shift; $$o; $o = $o->next) { push @names, $o->name }
    return join " ", @names;
}

sub add1 { $_[0] + 1 }
sub cond { my ($a) = @_; $a ? "y" : "n" }
sub subst { my $s = shift; $s =~ s/a/uc $1/e; $s }
sub loop { my $t = 0; for my $i (1 .. 3) { $t += $i } $t }
sub konst { 2 * 3 }

my @cases = (
    [\&add1,
     "UNOP:leavesub LISTOP:lineseq COP:nextstate BINOP:add UNOP:null UNOP:null SVOP:aelemfast OP:null SVOP:const",
     "nextstate aelemfast const add leavesub"],
    [\&cond,
     "UNOP:leavesub LISTOP:lineseq COP:nextstate BINOP:aassign UNOP:null OP:pushmark UNOP:rv2av SVOP:gv"
     . " UNOP:null OP:pushmark OP:padsv COP:nextstate UNOP:null LOGOP:cond_expr OP:padsv SVOP:const SVOP:const",
     "nextstate pushmark gv rv2av pushmark padsv aassign nextstate padsv cond_expr const leavesub"],
    # The replacement tree comes after the pattern op's own kids.
    [\&subst,
     "UNOP:leavesub LISTOP:lineseq COP:nextstate BINOP:sassign UNOP:shift UNOP:rv2av SVOP:gv OP:padsv"
     . " COP:nextstate PMOP:subst OP:padsv LOGOP:substcont UNOP:null LISTOP:scope OP:null UNOP:uc UNOP:null SVOP:gvsv"
     . " COP:nextstate OP:padsv",
     "nextstate gv rv2av shift padsv sassign nextstate padsv subst nextstate padsv leavesub"],
    [\&loop,
     "UNOP:leavesub LISTOP:lineseq COP:nextstate BINOP:sassign SVOP:const OP:padsv COP:nextstate BINOP:leaveloop"
     . " LOOP:enteriter OP:null UNOP:null OP:pushmark SVOP:const SVOP:const UNOP:null LOGOP:and OP:iter"
     . " LISTOP:lineseq COP:nextstate BINOP:add OP:padsv OP:padsv OP:unstack COP:nextstate OP:padsv",
     "nextstate const padsv sassign nextstate pushmark const const enteriter iter and leaveloop nextstate padsv leavesub"],
    # Folded to one constant.
    [\&konst, "UNOP:leavesub LISTOP:lineseq COP:nextstate SVOP:const", "nextstate const leavesub"],
);
for my $case (@cases) {
    my ($code, $tree, $exec) = @$case;
    my $cv = svref_2object($code);
    my $name = $cv->GV->NAME;
    is(tree($cv->ROOT), $tree, "$name in tree order");
    is(exec_order($cv->START), $exec, "$name in execution order");
}

# What the ops of add1 carry.
{
    my $cv = svref_2object(\&add1);
    my @ops;
    for (my $o = $cv->START; $$o; $o = $o->next) { push @ops, $o }
    my %by = map { $_->name => $_ } @ops;
    is($by{aelemfast}->private, 0, "aelemfast keeps its index 0 in the private bits");
    is($by{aelemfast}->flags & 128, 0, "a package array's aelemfast is not OPf_SPECIAL");
    is(class($by{aelemfast}), "SVOP", "... so it is an SVOP");
    ok($by{add}->targ > 0, "add has a pad target");
    is($by{add}->flags & OPf_KIDS, OPf_KIDS, "add has kids");
    is($by{const}->sv->IV, 1, "the constant of add1 is 1");
    is($by{nextstate}->line, 22, "the statement's line");
    is($by{nextstate}->file, $0, "the statement's file");
    is($by{nextstate}->stashpv, "main", "the statement's package");
    is($by{leavesub}->first->name, "lineseq", "leavesub's first kid");
    is($by{leavesub}->first->children, 2, "lineseq has the statement and the add");
    is(class($by{leavesub}->next), "NULL", "the last op's next is a null op");
    is(${$by{leavesub}->next}, 0, "... whose body is 0");
    is($by{add}->last->name, "const", "add's last kid");
    is(class($by{add}->last->sibling), "NULL", "the last kid's sibling is a null op");
    is($by{add}->ppaddr, "ZV_ppaddr[OP_ADD]", "ppaddr");
    is($by{add}->desc, "addition (+)", "desc");
    is($by{add}->type, Optree::opnumber("add"), "type is the op number");
    is($by{add}->size - $by{const}->size, 8, "a binary record is one pointer more than a value op's");
}

# A sub with a pattern and a loop: their own fields.
{
    my $cv = svref_2object(\&subst);
    my ($pm) = grep { $_->name eq "subst" } svref_2object(\&subst)->START->oplist;
    is($pm->precomp, "a", "precomp");
    is(class($pm->pmreplroot), "LOGOP", "the replacement root of s///e");
    is($pm->pmreplstart->name, "gvsv", "the replacement's first op");
    is(class($pm->pmstash), "SPECIAL", "no package: not a match-once op");
    my @loop = grep { $_->name eq "enteriter" } svref_2object(\&loop)->START->oplist;
    is($loop[0]->lastop->name, "leaveloop", "lastop of a foreach");
    is($loop[0]->nextop->name, "unstack", "nextop");
    is($loop[0]->redoop->name, "nextstate", "redoop: the body's first statement");
}

# oplist lists each op once, side chains after their op, and only once.
{
    my $start = svref_2object(\&cond)->START;
    my @ops = $start->oplist;
    is(join(" ", map { $_->name } @ops),
       "nextstate pushmark gv rv2av pushmark padsv aassign nextstate padsv cond_expr const leavesub const",
       "oplist follows the other branch of cond_expr after it");
    is(scalar(() = $start->oplist), 0, "a second oplist finds nothing");
    is(join("", map { $_->opt } @ops), "0" x @ops, "and every listed op has opt 0");
}

# The main program.
{
    my $root = main_root;
    is($root->name, "leave", "the main program's root");
    is(main_start->name, "enter", "its first op");
    my $n = () = tree($root) =~ /COP:nextstate/g;
    ok($n >= 9, "the walk of the main program reaches its statements");
}

# The walk debug switch calls a method of that name first.
{
    my @dbg;
    sub Optree::OP::walkoptree_debug { push @dbg, $_[0]->name }
    is(walkoptree_debug(), 0, "the switch starts off");
    is(walkoptree_debug(1), 0, "turning it on returns the old state");
    is(walkoptree_debug(0), 1, "a false argument leaves it on");
    tree(svref_2object(\&konst)->ROOT);
    is("@dbg", "leavesub lineseq nextstate const", "walkoptree_debug runs before each op's method");
}

done_testing();
