# Closures made and freed, each run with and without the specialised run
# functions, against the output they must give.
use Check;

# A closure that lives to the end: a run that frees everything frees it in the
# global sweep, which may have freed its names already.
my @warned;
$SIG{__WARN__} = sub { push @warned, $_[0] };

my $prog = 'closure-clone.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
root start file main __ANON__ 0 c0 flags seq pads $$ 12
Other::__ANON__ k Other __ANON__ none
depth 4 0
1:1 1:1 11:1 1:1 2:2 2:2 111:1 1:1
qp [] [p q]
k [a2 a1] [k]
rec12 [o0 o1 o2] [] [rec]
xy [] [x]
inside [] self [self]
shared 7 [s]
splice [m2 m3] [m4 m1]
defined
Variable "$x" will not stay shared
a     <a>
b     <b>
done
end []
exit: global
exit: once
END
is("@warned", '', 'nothing warns');
done_testing();
