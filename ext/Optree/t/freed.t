# Objects keep alive what they point into, and accessors refuse what the
# module did not make: a freed sub's ops, a variable gone out of scope, a
# magic record taken off its value, forged or altered objects, and an accessor
# of one record layout called on another.
use Check;
use Optree qw(svref_2object class main_root walkoptree);

sub dies_with {
    my ($code, $want, $name) = @_;
    eval { $code->(); 1 } and return ok(0, $name);
    (my $msg = $@) =~ s/ at \S+ line \d+\.\n\z//;
    is($msg, $want, $name);
}
sub names {
    my @n;
    for (my $o = shift; $$o; $o = $o->next) { push @n, $o->name }
    return "@n";
}

# The ops of a sub that is undefined, and of one that is redefined, stay
# readable through the objects that were made for them.
{
    eval 'sub gone { my $v = shift; $v * 2 } 1' or die $@;
    my $start = svref_2object(\&gone)->START;
    my $root = svref_2object(\&gone)->ROOT;
    my $before = names($start);
    undef &gone;
    is(class(svref_2object(\&gone)->ROOT), "NULL", "the sub has no body any more");
    # Fill the freed memory with other ops.
    eval 'sub filler' . $_ . ' { my @x = (1) x $_[0]; join ",", @x } 1' for 1 .. 20;
    is(names($start), $before, "its first op still leads through its old ops");
    is($root->first->name, "lineseq", "its root still has its kids");
    my $last = $start;
    $last = $last->next while ${$last->next};
    is($last->name, "leavesub", "down to the end");
}
{
    no warnings 'redefine';
    eval 'sub again { "first" } 1' or die $@;
    my $const = (svref_2object(\&again)->ROOT->first->first->sibling);
    eval 'sub again { "second" } 1' or die $@;
    is($const->sv->PV, "first", "a redefined sub's old constant");
    is(again(), "second", "while the new body runs");
}

# A method that frees the sub being walked does not end the walk early.
{
    eval 'sub victim { my $q = 1; $q + 2 } 1' or die $@;
    my @seen;
    no strict 'refs';
    sub Optree::OP::kill { push @seen, $_[0]->name; undef &victim if @seen == 1 }
    walkoptree(svref_2object(\&victim)->ROOT, "kill");
    is("@seen", "leavesub lineseq nextstate sassign const padsv nextstate add padsv const",
       "the walk goes on over the freed sub's tree");
}

# Value objects hold their value.
{
    my ($o, $e, @a);
    {
        my $s = "gone";
        $o = svref_2object(\$s);
        @a = ("element");
        $e = svref_2object(\@a)->ARRAYelt(0);
    }
    @a = ();
    is($o->PV, "gone", "a lexical that went out of scope");
    is($e->PV, "element", "an element taken out of its array");
    is($e->REFCNT, 0, "no reference but the object's own, which REFCNT leaves out");
    my $h = { k => "v" };
    my %pairs = svref_2object($h)->ARRAY;
    undef $h;
    is($pairs{k}->PV, "v", "a value of a freed hash");
}

# A magic record lives only as long as its value keeps it on its chain.
{
    package Counter;
    sub TIESCALAR { my $n = 0; bless \$n }
    sub FETCH { ${$_[0]}++ }
    package main;
    tie my $t, "Counter";
    my ($mg) = svref_2object(\$t)->MAGIC;
    is($mg->TYPE, "q", "a tied scalar's magic");
    untie $t;
    dies_with(sub { $mg->TYPE }, "mg is not an Optree object for a live magic record",
              "its record after untie");
}

# Forged, altered and mismatched objects.
{
    my $x = "x";
    my $o = svref_2object(\$x);
    my $addr = $$o;
    dies_with(sub { Optree::PV::PV(\$addr) }, "sv is not an Optree object for a live value",
              "a reference to a plain number");
    dies_with(sub { bless(\(my $n = $addr), "Optree::PV")->PV },
              "sv is not an Optree object for a live value", "a forged object");
    my $altered = svref_2object(\$x);
    $$altered = ${main_root()};
    dies_with(sub { $altered->PV }, "sv is not an Optree object for a live value",
              "an object whose address was changed");
    dies_with(sub { Optree::OP::name($o) }, "o is not an Optree object for a live op",
              "a value object given to an op accessor");
    dies_with(sub { Optree::SV::REFCNT(main_root()) }, "sv is not an Optree object for a live value",
              "an op object given to a value accessor");
    dies_with(sub { Optree::SV::REFCNT(Optree::sv_undef()) },
              "sv is not an Optree object for a live value", "a special object");
    dies_with(sub { Optree::OP::name(main_root()->next) }, "o is not an Optree object for a live op",
              "the null op");
    dies_with(sub { Optree::LOGOP::other(main_root()) },
              "Optree::LOGOP::other does not apply to an op of class Optree::LISTOP",
              "a field of another op layout");
    dies_with(sub { Optree::SVOP::sv(main_root()) },
              "Optree::SVOP::sv does not apply to an op of class Optree::LISTOP",
              "a value field of an op without one");
    my $i = 7;
    dies_with(sub { Optree::PV::CUR(svref_2object(\$i)) },
              "Optree::PV::CUR does not apply to a value of class Optree::IV",
              "a string field of a plain integer");
    dies_with(sub { Optree::AV::FILL(svref_2object(\$x)) },
              "Optree::AV::FILL does not apply to a value of class Optree::PV",
              "an array field of a string");
    dies_with(sub { Optree::HE::VAL(svref_2object(\$x)) },
              "he is not an Optree object for a live hash entry", "hash entries are never handed out");
}

# Objects left for the end: the main program's tree and a few values stay held
# through destruction and are let go with their objects.
our @kept = (main_root(), main_root()->first, svref_2object(\%ENV), svref_2object(\&names)->START);

done_testing();
