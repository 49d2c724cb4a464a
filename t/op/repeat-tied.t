# A tied repetition count (or repeated value) is fetched once, whatever form
# its value takes.
use Check;

package Counted;
my $fetches = 0;
sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
sub FETCH { $fetches++; ${$_[0]} }
sub STORE { ${$_[0]} = $_[1] }
sub taken { my $n = $fetches; $fetches = 0; $n }

package main;
for my $count ('3', 3, 3.7, ' 3 ', '0', -1) {
    tie my $t, 'Counted', $count; # (before $count is read as a number)
    my $n = $count < 0 ? 0 : int $count;
    my @cases = (
        ['string', sub { 'ab' x $t }, 'ab' x $n],
        ['list', sub { join ',', (1, 2) x $t }, join ',', (1, 2) x $n],
        ['parenthesised list in scalar context', sub { my $s = (7, 8) x $t; $s }, '8' x $n],
        ['assignment', sub { my $s = 'c'; $s x= $t; $s }, 'c' x $n],
    );
    for my $c (@cases) {
        my ($name, $code, $want) = @$c;
        is($code->(), $want, "$name x '$count'");
        is(Counted::taken(), 1, "$name x '$count': one FETCH");
    }
}

{
    tie my $l, 'Counted', 'xy';
    tie my $r, 'Counted', '2';
    is($l x $r, 'xyxy', 'tied string and tied count');
    is(Counted::taken(), 2, 'one FETCH each');
}

done_testing();
