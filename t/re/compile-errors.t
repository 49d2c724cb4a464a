# Patterns compiled at run time die with the message of their fault, marked
# where the parser stopped.
use Check;

my @cases = (
    ['a)', 'Unmatched ) in regex; marked by <-- HERE in m/a) <-- HERE /'],
    ['a(b', 'Unmatched ( in regex; marked by <-- HERE in m/a( <-- HERE b/'],
    ['[a', 'Unmatched [ in regex; marked by <-- HERE in m/[ <-- HERE a/'],
    ['a**', 'Nested quantifiers in regex; marked by <-- HERE in m/a** <-- HERE /'],
    ['?a', 'Quantifier follows nothing in regex; marked by <-- HERE in m/? <-- HERE a/'],
    ['a{40000}', 'Quantifier in {,} bigger than 32766 in regex; marked by <-- HERE in m/a{ <-- HERE 40000}/'],
    ['a{3,2}', "Can't do {n,m} with n > m in regex; marked by <-- HERE in m/a{3,2} <-- HERE /"],
    ['(a)\2', 'Reference to nonexistent group in regex; marked by <-- HERE in m/(a)\2 <-- HERE /'],
    ['\k<x>(?<y>a)', 'Reference to nonexistent named group in regex; marked by <-- HERE in m/\k<x <-- HERE >(?<y>a)/'],
    ['(?<=', 'Unmatched ( in regex; marked by <-- HERE in m/( <-- HERE ?<=/'],
    ['(?P!x)', 'Sequence (?P!...) not recognized in regex; marked by <-- HERE in m/(?P! <-- HERE x)/'],
    ['(?$x)', 'Sequence (?$...) not implemented in regex; marked by <-- HERE in m/(?$ <-- HERE x)/'],
    ['(?R', 'Sequence (?R) not terminated in regex m/(?R/'],
    ['(?+x)', 'Illegal pattern in regex; marked by <-- HERE in m/(?+x <-- HERE )/'],
    ['(?1x)', 'Expecting close bracket in regex; marked by <-- HERE in m/(?1x <-- HERE )/'],
    ['(?(DEFINE)a|b)', '(?(DEFINE)....) does not allow branches in regex; marked by <-- HERE in m/(?(DEFINE)a| <-- HERE b)/'],
    ['(?(x)a)', 'Unknown switch condition (?(x) in regex; marked by <-- HERE in m/(?(x <-- HERE )a)/'],
    ['(*THEN', 'Unterminated verb pattern in regex; marked by <-- HERE in m/(*THEN <-- HERE /'],
    ['[[:foo:]]', 'POSIX class [:foo:] unknown in regex; marked by <-- HERE in m/[[:foo:] <-- HERE ]/'],
    ['[b-a]', 'Invalid [] range "b-a" in regex; marked by <-- HERE in m/[b-a <-- HERE ]/'],
    ['\p{}', 'Empty \p{} in regex; marked by <-- HERE in m/\p{ <-- HERE }/'],
    ['a(?{ 1 })', "Eval-group not allowed at runtime, use re 'eval' in regex m/a(?{ 1 })/"],
);

for my $c (@cases) {
    my ($text, $want) = @$c;
    my $ok = eval { my $r = qr/$text/; 1 };
    my $err = $@;
    my $at = rindex($err, ' at ');
    $err = substr($err, 0, $at) if $at >= 0;
    is($ok ? 'compiled' : $err, $want, "qr/$text/");
}

# Junk after a long pattern shows its first 117 bytes.
my $long = ('x' x 130) . ')';
eval { my $r = qr/$long/ };
is(substr($@, 0, 140), 'Unmatched ) in regex; marked by <-- HERE in m/' . ('x' x 94), 'a long pattern is shown whole in the marker form');

# A nesting too deep for the parser is an error, not a crash.
my $deep = ('(' x 100000) . (')' x 100000);
eval { my $r = qr/$deep/ };
like_prefix($@, 'Groups nested too deeply in regex');

# A quantifier on a group that can be empty compiles.
ok(eval { my $r = qr/(?:a|)*b/; 1 }, 'an empty alternative under a quantifier compiles');

done_testing();

sub like_prefix {
    my ($got, $want) = @_;
    is(substr($got, 0, length $want), $want, 'too deep');
}
