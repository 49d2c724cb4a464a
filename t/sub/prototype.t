# Prototypes shape the arguments of the calls compiled after them.
use Check;

sub mygrep(&@) { my $code = shift; my @r; for (@_) { push @r, $_ if $code->() } @r }
my @big = mygrep { $_ > 2 } 1, 2, 3, 4;
is("@big", '3 4', '(&@) called with a block');
@big = mygrep(sub { $_ < 2 }, 1, 2, 3);
is("@big", '1', '(&@) called with sub {}');
sub named_test { $_ eq 'b' }
@big = mygrep(\&named_test, 'a', 'b');
is("@big", 'b', '(&@) called with a reference to a named sub');
sub run_block(&) { $_[0]->() }
is(run_block { 'ran' }, 'ran', '(&) alone');

sub two($$) { "$_[0]|$_[1]" }
my @x = (1, 2, 3);
my @y = (4, 5);
is(two(@x, @y), '3|2', '($$) gives each array scalar context');
is(two('a', 'b'), 'a|b', '($$) with two scalars');

sub count_of(\@) { scalar @{ $_[0] } }
sub push_on(\@@) { my $r = shift; push @$r, @_ }
is(count_of(@x), 3, '(\@) passes the array by reference');
push_on(@y, 6, 7);
is("@y", '4 5 6 7', '(\@@) changes the caller\'s array');
is(&count_of(\@x), 3, '& skips the prototype');

sub set_it(\$) { ${ $_[0] } = 9 }
my $v;
set_it($v);
is($v, 9, '(\$) passes the scalar by reference');
sub kind(\[$@%]) { ref $_[0] }
my (%h, $s);
is(kind(@x) . kind(%h) . kind($s), 'ARRAYHASHSCALAR', '(\[$@%]) takes any of the three');

sub opt(;$) { defined $_[0] ? "got $_[0]" : 'none' }
is(opt(), 'none', '(;$) without an argument');
is(opt(3), 'got 3', '(;$) with one');
sub one($) { $_[0] }
is(one(@x), 3, '($) gives an array scalar context');
sub under(_) { "[$_[0]]" }
$_ = 'dflt';
is(under(), '[dflt]', '(_) defaults to $_');
is(under('x'), '[x]', '(_) with an argument');
sub glob_arg(*) { $_[0] }
is(glob_arg(STDOUT), 'STDOUT', '(*) takes a bareword as its name');
is(prototype('mygrep'), '&@', 'prototype() reads it back');
ok(!defined prototype('two_less'), 'no prototype: undef');
sub two_less { }

done_testing();
