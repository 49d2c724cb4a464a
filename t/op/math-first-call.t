# Each op that needs the math library, as the first such call of a fresh
# process (the library loads then): the result, and $! as the program set it.
use strict;
use warnings;
use Check;

my @cases = (
    ['sin($v)', 1, '0.841470984807897'],
    ['cos($v)', 1, '0.54030230586814'],
    ['exp($v)', 1, '2.71828182845905'],
    ['log($v)', 10, '2.30258509299405'],
    ['sqrt($v)', 2, '1.4142135623731'],
    ['atan2($v, 2)', 1, '0.463647609000806'],
    ['$v ** 0.5', 2, '1.4142135623731'],
    ['int($v)', -1e20, '-1e+20'],
    ['int($v)', 1e20, '1e+20'],
    ['$v % 7', 1e20, '2'],
    ['unpack("%32d*", pack("d*", $v, 2 * $v))', 1e15, '3998449664'],
    ['(unpack "w", pack "w", 2 ** $v)[0]', 60, '1152921504606846976'],
    ['do { formline("@##.##", $v); $^A }', 3.14159, '  3.14'],
    # The library is in already, loaded for the module.
    ['do { require POSIX; $! = 4; POSIX::floor($v) + sin($v) }', 2.5, '2.59847214410396'],
);
for my $case (@cases) {
    my ($expr, $v, $want) = @$case;
    my $got = `"$^X" -e 'my \$v = shift; \$! = 4; my \$r = $expr; print "\$r ", \$! + 0' -- $v 2>&1`;
    is($got, "$want 4", $expr);
}

# A domain error still sets $! once the library is in.
is(`"$^X" -e 'my \$v = 1e308; \$! = 0; my \$r = \$v ** 2; print \$r, " ", \$! + 0 ? "set" : "clear"' 2>&1`,
   'inf set', 'an overflowing power sets $!');

done_testing();
