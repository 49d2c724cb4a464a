# The warnings layer: categories on and off, fatal ones, and the queries.
use strict;
use warnings;
use Check;

my @warned;
$SIG{__WARN__} = sub { push @warned, $_[0] };
my $undef;
my $sum = $undef + 1;
is(scalar(@warned), 1, 'use warnings turns the categories on');
is(index($warned[0], 'Use of uninitialized value $undef in addition (+)'), 0, '... with the message');
@warned = ();
{
    no warnings;
    $sum = $undef + 1;
}
is(scalar(@warned), 0, 'no warnings turns them off in its scope');
{
    no warnings 'uninitialized';
    $sum = $undef + 1;
}
is(scalar(@warned), 0, 'no warnings CATEGORY turns one off');
$sum = $undef + 1;
is(scalar(@warned), 1, 'the outer scope keeps them');
{
    use warnings FATAL => 'uninitialized';
    eval { $sum = $undef + 1 };
    is(index($@, 'Use of uninitialized value $undef in addition (+)'), 0, 'FATAL makes them die');
}
eval 'use warnings "nonsense"; 1';
is(index($@, "Unknown warnings category 'nonsense'"), 0, 'an unknown category');

package Reporter;
sub check { return warnings::enabled('void') ? 'on' : 'off' }
package main;
is(Reporter::check(), 'on', 'warnings::enabled sees the caller\'s setting');
{
    no warnings 'void';
    is(Reporter::check(), 'off', '... in each scope');
}
done_testing();
