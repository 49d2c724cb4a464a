# The integer layer: under its hint the compiler picks the integer ops, for
# the enclosing block only.
use strict;
use warnings;
use Check;

my ($ten, $three, $m7) = (10, 3, -7);
my @cases;
{
    use integer;
    @cases = (
        ['10/3',      10 / 3,          3],
        ['$ten/$three', $ten / $three, 3],
        ['-7/2',      $m7 / 2,         -3],
        ['-7 % 3',    $m7 % 3,         -1],
        ['7 % -3',    7 % -$three,     1],
        ['7.5+1.9',   7.5 + 1.9,       8],
        ['3.7*2',     3.7 * 2,         6],
        ['-7.9 <=> -7.2', -7.9 <=> -7.2, 0],
        ['~0',        ~0,              -1],
        ['1 << 63',   1 << 63,         -9223372036854775808],
        ['2**0.5',    2**0.5,          2**0.5],   # no integer power: stays a double
    );
    my $x = 7;
    $x /= 2;
    push @cases, ['$x /= 2', $x, 3];
    {
        no integer;
        push @cases, ['10/4 under no integer', $ten / 4, 2.5], ['-7 % 3 under no integer', $m7 % 3, 2];
    }
    push @cases, ['back after the inner block', $ten / 4, 2];
}
push @cases, ['outside the block', $ten / 4, 2.5];
is($_->[1], $_->[2], $_->[0]) foreach @cases;

my ($on, $off);
BEGIN { require integer; integer->import; $on = $^H & 1; integer->unimport; $off = $^H & 1 }
is("$on$off", '10', 'import sets bit 0x1 of $^H and unimport clears it');
done_testing();
