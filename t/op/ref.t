# References: constructors, ref, bless, dereference, symbolic references and
# the refusals of strict refs, prototype and glob elements.
use Check;

my ($sc, @ar, %ha);
is(ref(\$sc), "SCALAR", "scalar");
is(ref(\@ar), "ARRAY", "array");
is(ref(\%ha), "HASH", "hash");
is(ref(sub {}), "CODE", "code");
is(ref(\\1), "REF", "reference");
is(ref(\*STDOUT), "GLOB", "glob");
is(ref(\substr("abc", 1, 1)), "LVALUE", "lvalue");
is(ref(1), "", "not a reference");
is(ref(bless {}, "My::Class"), "My::Class", "blessed");

my @refs = \($sc, @ar);
is(scalar(@refs), "2", "\\(LIST) in list context");
is(ref($refs[1]), "ARRAY", "an aggregate is referenced whole");
my $last = \($sc, @ar);
is(ref($last), "ARRAY", "\\(LIST) in scalar context is the last");

my @warn;
$SIG{__WARN__} = sub { push @warn, $_[0] };
$^W = 1;
my $obj = bless [], "";
is(ref($obj), "main", "blessing into '' gives main");
is(index($warn[0], "Explicit blessing to '' (assuming package main)"), 0, "with a warning");
eval { bless [], [] };
is(index($@, "Attempt to bless into a reference at "), 0, "no class reference");
eval { bless 1, "Foo" };
is(index($@, "Can't bless non-reference value at "), 0, "no plain value");

our @named = (1, 2, 3);
my $name = "named";
is(scalar(@$name), "3", "symbolic array");
push @{"main::fresh"}, 7;
is("@main::fresh", "7", "symbolic lvalue creates the array");
is(${"main::name_" . "x"}, undef, "symbolic scalar");
@warn = ();
my $undef;
my @none = @$undef;
is(scalar(@none), "0", "undef dereferenced in rvalue list context");
is(scalar(@warn), "1", "warns");
push @$undef, 1;
is(ref($undef), "ARRAY", "vivified by push");

{
    use strict;
    my $str = "abc";
    eval { my @x = @$str };
    is($@, "Can't use string (\"abc\") as an ARRAY ref while \"strict refs\" in use at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "strict array");
    my $long = "abcdefghijklmnopqrstuvwxyz0123456789";
    eval { my %x = %$long };
    is(index($@, "Can't use string (\"abcdefghijklmnopqrstuvwxyz012345\"...) as a HASH ref while \"strict refs\" in use"), 0, "strict hash, cut");
    eval { my $x = $$str };
    is(index($@, "Can't use string (\"abc\") as a SCALAR ref while \"strict refs\" in use at"), 0, "strict scalar");
    my $u;
    eval { my @x = @$u };
    is(index($@, "Can't use an undefined value as an ARRAY reference"), 0, "strict undef");
    eval { my $g = *{"STDOUT"} };
    is(index($@, "Can't use string (\"STDOUT\") as a symbol ref while \"strict refs\""), 0, "strict glob");
}
eval { my $h = {}; my @x = @$h };
is(index($@, "Not an ARRAY reference "), 0, "wrong kind");

my $lref = [];
eval { local @$lref };
is(index($@, "Can't localize through a reference at "), 0, "local of an array through a reference");
my $sref = \my $target;
eval { local $$sref };
is(index($@, "Can't localize through a reference at "), 0, "local of a scalar through a reference");

my @len = (1, 2, 3, 4, 5);
is($#len, 4, 'last index');
$#len = 2;
is(scalar(@len), 3, 'assigning the last index truncates');
$#len = 5;
is(scalar(@len), 6, 'and extends');

is(prototype("CORE::length"), "_", "prototype of length");
is(prototype("CORE::push"), "\\@@", "prototype of push");
is(prototype("CORE::if"), undef, "no prototype for if");
eval { prototype("CORE::nosuch") };
is(index($@, "Can't find an opnumber for \"nosuch\" at "), 0, "unknown built-in");

our @gl = (4);
is(ref(*gl{ARRAY}), "ARRAY", "*glob{ARRAY}");
is(*gl{ARRAY}->[0], "4", "the glob's array");
is(*gl{NAME}, "gl", "*glob{NAME}");
is(*gl{PACKAGE}, "main", "*glob{PACKAGE}");
is(*gl{HASH}, undef, "empty slot");

my @subs;
for my $i (1, 2) { push @subs, sub { $i } }
is($subs[0]->() . $subs[1]->(), "12", "each closure captures its own variable");

done_testing();
