# Decimal strings as numbers: a plain decimal gives the double that the same
# digits with an exponent give, and where the conversion stops stays the same.
use Check;

sub bits { unpack('H*', pack('d', $_[0])) }

is(sprintf('%.17g', '0.1' + 0), '0.10000000000000001', '0.1');
is(sprintf('%.17g', '-994294.274' + 0), '-994294.27399999998', 'a negative decimal');
is(sprintf('%g', '-0.0' * 1), '-0', 'minus zero');
is(sprintf('%.17g', '9007199254740993' + 0), '9007199254740992', 'past 2^53 rounds to even');
is(sprintf('%.17g', '9007199254740993.0' + 0), '9007199254740992', 'and with a point');
is(sprintf('%.17g', '0.' . '0' x 22 . '1' + 0), '9.9999999999999996e-24', 'a fraction past 22 digits');
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] =~ /isn't numeric/ ? 'numeric' : $_[0] };
    use warnings;
    is(join(',', map { $_ + 0 } '5.', '.5', '1.2.3', " 12.5\n", '007.50', '3.x', '+.25'),
       '5,0.5,1.2,12.5,7.5,3,0.25', 'where the number ends');
    is("@w", 'numeric numeric', 'the trailing text warns');
}

# Against the same digits with an exponent, which take the general scan.
my $seed = 3;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed % $_[0] }
my @bad;
for my $i (1 .. 4000) {
    my $int = join('', map { rnd(10) } 1 .. rnd(12));
    my $frac = join('', map { rnd(10) } 1 .. rnd(12));
    my $s = ($i % 3 ? '' : '-') . $int . ($i % 4 ? ".$frac" : '');
    next if $s eq '' || $s eq '-' || $s eq '.' || $s eq '-.';
    push @bad, $s if bits($s + 0) ne bits("${s}e0" + 0);
}
is("@bad", '', 'random decimals');
@bad = ();
for my $s ('4503599627370496.5', '9007199254740991', '9007199254740992', '9007199254740991.5',
           '0.30000000000000004', '123456789012345678', '1234567890123456789', '12345678901234567890',
           '0.1234567890123456789', '1.7976931348623157', '2.2250738585072014', '0.000000000000000000001',
           '999999999999999.9', '4.35', '0.' . '9' x 18) {
    push @bad, $s if bits($s + 0) ne bits("${s}e0" + 0);
}
is("@bad", '', 'the edges of the short form');

done_testing();
