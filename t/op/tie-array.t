# Tied arrays: element access, sizing and the array functions call the object.
use Check;

package Logged;
our @log;
sub TIEARRAY { my $class = shift; bless { a => [@_] }, $class }
sub FETCH { push @log, "FETCH $_[1]"; $_[0]{a}[$_[1]] }
sub STORE { push @log, "STORE $_[1] $_[2]"; $_[0]{a}[$_[1]] = $_[2] }
sub FETCHSIZE { push @log, 'FETCHSIZE'; scalar @{$_[0]{a}} }
sub STORESIZE { push @log, "STORESIZE $_[1]"; $#{$_[0]{a}} = $_[1] - 1 }
sub EXTEND {}
sub CLEAR { push @log, 'CLEAR'; @{$_[0]{a}} = () }
sub PUSH { my $s = shift; push @log, "PUSH @_"; push @{$s->{a}}, @_ }
sub POP { push @log, 'POP'; pop @{$_[0]{a}} }
sub SHIFT { push @log, 'SHIFT'; shift @{$_[0]{a}} }
sub UNSHIFT { my $s = shift; push @log, "UNSHIFT @_"; unshift @{$s->{a}}, @_ }
sub SPLICE {
    my ($s, $off, $len, @new) = @_;
    push @log, "SPLICE $off $len @new";
    splice @{$s->{a}}, $off, $len, @new;
}
sub take { my @l = @log; @log = (); join ',', @l }
sub raw { "@{$_[0]{a}}" }

package Sized;
sub TIEARRAY { bless { n => $_[1] }, $_[0] }
sub FETCHSIZE { $_[0]{n} }
sub FETCH { return }

package Nothing;
sub TIEARRAY { bless {}, shift }
sub FETCHSIZE { return }

package main;

my @a;
my $obj = tie @a, 'Logged', 1, 2, 3;
is(scalar(@a), 3, 'the size comes from FETCHSIZE');
is($#a, 2, 'as does the last index');
is(Logged::take(), 'FETCHSIZE,FETCHSIZE', 'once per question');
$a[3] = 5;
is(Logged::take(), 'STORE 3 5', 'an element store passes the index and the value');
my $e = $a[1];
is($e, 2, 'an element read');
is(Logged::take(), 'FETCH 1', 'passes the index');

my @cases = (
    [sub { push @a, 8, 9; return }, 'PUSH 8 9', '1 2 3 5 8 9'],
    [sub { pop @a }, 'POP', '1 2 3 5 8'],
    [sub { shift @a }, 'SHIFT', '2 3 5 8'],
    [sub { unshift @a, 0, 1; return }, 'UNSHIFT 0 1', '0 1 2 3 5 8'],
    [sub { splice @a, 1, 2, 'x' }, 'SPLICE 1 2 x', '0 x 3 5 8'],
);
for my $case (@cases) {
    my ($code, $calls, $after) = @$case;
    $code->();
    is(Logged::take(), $calls, "method call: $calls");
    is($obj->raw, $after, "and its effect: $after");
}
is(pop(@a), 8, 'pop returns what POP gave');
is(shift(@a), 0, 'shift returns what SHIFT gave');
Logged::take();

@a = (4, 5);
is(index(Logged::take(), 'CLEAR,'), 0, 'a list assignment clears first');
is($obj->raw, '4 5', 'then stores the new elements');
$#a = 0;
is(Logged::take(), 'STORESIZE 1', 'assigning the last index runs STORESIZE');
is("@a", '4', 'a tied array interpolates through its methods');
Logged::take();
@a = ();
is(Logged::take(), 'CLEAR', 'emptying runs CLEAR');

{
    $obj->{a} = [1, 2];
    local $a[0] = 'L';
    is($obj->raw, 'L 2', 'local on a tied element stores the new value');
}
is($obj->raw, '1 2', 'and the old one comes back at scope exit');

my @s;
tie @s, 'Sized', 0;
is($#s, -1, 'FETCHSIZE 0 is an empty array');
tie @s, 'Sized', 3;
ok(!defined $s[1], 'a FETCH returning nothing reads as undef');
tie @s, 'Sized', -1;
eval { my $n = $#s };
is(index($@, 'FETCHSIZE returned a negative value at '), 0, 'a negative size dies');
tie @s, 'Sized', 2**33;
is($#s, 2147483647, 'a size past the index range gives the largest index');
tie @s, 'Nothing';
is(scalar(@s), 0, 'FETCHSIZE returning nothing is size 0');

my @self;
eval { tie @self, 'SelfArray' };
is(index($@, 'Self-ties of arrays and hashes are not supported at '), 0, 'no self-tie of an array');
ok(!defined tied(@self), 'the array stays untied');

done_testing();

package SelfArray;
sub TIEARRAY { bless \@self, shift }
