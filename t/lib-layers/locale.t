# The locale layer sets its hint bit for the enclosing block; under it case
# mapping goes through the C library and its result is tainted.
use strict;
use warnings;
use Check;

sub hints { (caller(0))[8] }
my ($in, $inner, $after);
{
    use locale;
    $in = hints();
    { no locale; $inner = hints(); }
    $after = hints();
}
is($in & 4, 4, 'use locale sets bit 0x4 of the hints');
is($inner & 4, 0, 'no locale clears it in an inner block');
is($after & 4, 4, '... and only there');
is(hints() & 4, 0, 'outside the block it is off');

my $prog = 'use Scalar::Util "tainted"; my $s = "AbC"; my @r = (lc $s, uc $s);'
    . ' { use locale; push @r, lc $s, uc $s } print join(",", @r, map { tainted($_) ? 1 : 0 } @r)';
my $got = `"$^X" -T -e '$prog' 2>&1`;
is($got, 'abc,ABC,abc,ABC,0,0,1,1', 'lc and uc under the hint follow the locale, tainted');
done_testing();
