# The subs layer: a predeclared sub parses as a list operator before its
# body is seen, and one named like an overridable built-in replaces it.
use strict;
use warnings;
use Check;

use subs qw(count hex);
my @got = (count 1, 2, 3);
is("@got", '3', 'a predeclared sub takes a list without parentheses');
is(hex('10'), 'mine 10', 'an imported sub overrides the built-in of its name');
is(CORE::hex('10'), 16, '... which CORE:: still reaches');

sub count { return scalar(@_) }
sub hex { return "mine $_[0]" }

ok(!eval 'package NoDecl; use strict; my @r = (later 1, 2); sub later { 1 } 1',
   'without it the same call does not compile');
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, @_ };
    my $r = eval 'package Plain; sub oct { "mine" } oct("10")';
    is($r, 8, 'a sub merely defined under a built-in\'s name does not override it');
}
is(eval 'package Decl; use subs "oct"; sub oct { "mine" } oct("10")', 'mine', '... declared through subs it does')
    or diag($@);
done_testing();
