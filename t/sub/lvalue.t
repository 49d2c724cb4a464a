# Lvalue subs: the call stands for the variable its last value names.
use Check;

my $x = 1;
sub val : lvalue { $x }
val() = 5;
is($x, 5, 'assignment to the call');
val()++;
val() .= 'z';
is($x, '6z', 'modifying operators');
my %h;
sub el : lvalue { $h{ $_[0] } }
el('a') = 3;
is($h{a}, 3, 'a hash element');
my ($p, $q);
sub pq : lvalue { ($p, $q) }
(pq()) = (8, 9);
is("$p $q", '8 9', 'list assignment to a list');
my @a = (1, 2, 3);
sub arr : lvalue { @a }
(arr()) = (7);
is("@a", '7', 'list assignment to an array');
sub m_arg { $_[0] = 'm' }
m_arg(val());
is($x, 'm', 'passed as an argument it is the variable');
for (val()) { $_ = 'L' }
is($x, 'L', 'foreach aliases it');
my $copy = val();
$copy = 'no';
is($x, 'L', 'an rvalue use copies');

# Errors at run time (a constant or the wrong kind of sub is caught at compile time).
*ro = \3;
sub give_ro : lvalue { $ro }
eval { give_ro() = 4 };
is($@, "Can't return a readonly value from lvalue subroutine at lvalue.t line 35.\n", 'read-only value');
sub give_undef : lvalue { undef }
eval { give_undef() = 4 };
is($@, "Can't return undef from lvalue subroutine at lvalue.t line 38.\n", 'undef');
eval { later() = 4 };
is($@, "Can't modify non-lvalue subroutine call at lvalue.t line 40.\n", 'a sub defined later without :lvalue');
sub later { 1 }
eval { (give_ro()) = (4) };
is($@, "Can't return a readonly value from lvalue subroutine at lvalue.t line 43.\n", 'read-only value in list context');

# Errors found at compile time.
my @compile = (
    ['sub c1 : lvalue { 3 }', "Can't modify constant item in lvalue subroutine return at (eval N) line 1, near \"3 }\"\n"],
    ['sub c2 { 1 } c2() = 4;', "Can't modify non-lvalue subroutine call in scalar assignment at (eval N) line 1, at EOF\n"],
    ['sub c3 : lvalue { $x + 1 }', "Can't modify addition (+) in lvalue subroutine return at (eval N) line 1, near \"1 }\"\n"],
);
my $n = 0;
for my $case (@compile) {
    my ($code, $want) = @$case;
    eval $code;
    $n++;
    is($@, join("(eval $n)", split_at($want)), $code);
}
sub split_at { my $s = shift; my $i = index($s, '(eval N)'); (substr($s, 0, $i), substr($s, $i + 8)) }

done_testing();
