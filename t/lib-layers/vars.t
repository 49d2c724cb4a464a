# The vars layer: declared package variables pass strict vars; malformed
# names are refused.
use strict;
use warnings;
use Check;

use vars qw($scalar @array %hash);
$scalar = 1;
@array = (2, 3);
%hash = (k => 4);
is("$scalar @array $hash{k}", '1 2 3 4', 'declared variables are the package ones');
is($main::scalar + $main::array[1], 4, '... of the package that asked');
ok(eval 'package Other; use strict; use vars q{@list}; @list = (1); 1', 'in another package') or diag($@);
is("@Other::list", '1', '... they are that package\'s');
ok(!eval 'package Other; use strict; $not_declared = 1; 1', 'what was not declared stays refused');
ok(!eval 'use strict; $main::scalar2 = 1; $scalar2 = 1; 1', '... even when used qualified first');

my @errors = (
    ['use vars q{name}',     q{'name' is not a valid variable name}],
    ['use vars q{$}',        q{'$' is not a valid variable name}],
    ['use vars q{$a[1]}',    q{Can't declare individual elements of hash or array}],
    ['use vars q{$h{k}}',    q{Can't declare individual elements of hash or array}],
    ['use vars q{$Pkg::x}',  q{'$Pkg::x' is not a valid variable name under strict vars}],
    ['use vars q{$a-b}',     q{'$a-b' is not a valid variable name under strict vars}],
);
foreach my $case (@errors) {
    my ($code, $msg) = @$case;
    eval "$code; 1";
    ok($@ =~ /^\Q$msg\E at \(eval \d+\) line 1\.\n/, "refused: $code") or diag($@);
}
ok(eval 'no strict "vars"; use vars q{$Pkg::x}; 1', 'a qualified name without strict vars') or diag($@);
my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, @_ };
    eval 'use vars q{$;}; 1';
    eval 'no warnings; use vars q{$,}; 1';
}
is(scalar(@warned), 1, 'a punctuation variable warns, under warnings only');
ok($warned[0] =~ /^No need to declare built-in vars at \(eval \d+\) line 1\.$/, '... naming the use line') or diag(@warned);
done_testing();
