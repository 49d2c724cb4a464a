# Calling context: wantarray and what return gives back in each context.
use Check;

my $ctx;
sub w { $ctx = defined(wantarray) ? (wantarray ? 'list' : 'scalar') : 'void'; return }
my @l = w();      is($ctx, 'list', 'list assignment');
my $s = w();      is($ctx, 'scalar', 'scalar assignment');
w();              is($ctx, 'void', 'statement');
my $t = [w()];    is($ctx, 'list', 'anonymous array');
if (w()) { }      is($ctx, 'scalar', 'condition');
sub inner { w() } my @r = inner(); is($ctx, 'list', 'last statement takes the caller\'s context');
$s = inner();     is($ctx, 'scalar', 'the same, scalar');

sub lst { return (4, 5, 6) }
sub arr { my @x = (4, 5, 6); return @x }
sub last_arr { my @x = (7, 8); @x }
sub none { return }
is(scalar(my @a = lst()), 3, 'list returned in list context');
is(scalar(lst()), 6, 'list in scalar context gives its last element');
is(scalar(arr()), 3, 'array in scalar context gives its size');
is(scalar(last_arr()), 2, 'array as the last value, scalar context');
my @n = none();
is(scalar(@n), 0, 'bare return: empty list');
is(scalar(none()), undef, 'bare return: undef in scalar context');
sub ifv { if ($_[0]) { 'yes' } else { 'no' } }
is(ifv(1) . ifv(0), 'yesno', 'value of the last statement of an if');
sub from_loop { for my $i (1 .. 5) { return $i * 2 if $i == 3 } 0 }
is(from_loop(), 6, 'return out of a loop');
sub from_eval { my $r = eval { return 1; 5 }; "after:$r" }
is(from_eval(), 'after:1', 'return in an eval block leaves the eval only');
sub hl { my %x = (a => 1, b => 2); %x }
my %h = hl();
is($h{b}, 2, 'hash returned as a list');

done_testing();
