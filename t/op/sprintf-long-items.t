# A conversion with a huge width or precision takes memory in proportion to
# its text: the peak of a child that formats one is about the text's size
# (with the sanitizer's shadow of it), not several times it, and a %g whose
# precision is past the digits a double has needs no room for that precision.
use Check;

my $size = 2**26;
# The child's peak resident size before and after the sprintf, in bytes.
my $child = <<'EOF_CHILD';
sub peak { open my $fh, '<', '/proc/self/status' or die; for (<$fh>) { return $1 * 1024 if /^VmHWM:\s+(\d+)/ } die }
my ($pat, @args) = @ARGV;
my $before = peak();
my $len = length sprintf($pat, @args);
print "$len ", peak() - $before, "\n";
EOF_CHILD
open my $fh, '>', "sprintf-long-items-$$.zv" or die;
print $fh $child;
close $fh;

for my $case (
    # pattern, arguments, text length (0: about 1)
    ['%.*f',    [$size, 1],           $size + 2],
    ['%.*e',    [$size, -1.5],        $size + 7],
    ['%#.*g',   [$size, 1e300],       $size + 1],
    ['%.*G',    [$size, 0.1],         0],
    ['%*.2f',   [$size, 1.5],         $size],
    ['%0*.2e',  [-$size, -1.5],       $size],
    ['%0*.3f',  [$size, -2.5],        $size],
    ['%*d',     [$size, 1],           $size],
    ['%-*s',    [$size, 'a'],         $size],
    # each element padded: the text is not copied as it grows
    ['%v*d',    ['abc', $size / 2],   3 * $size / 2 + 2],
) {
    my ($pat, $args, $want) = @$case;
    my $got = `'$^X' sprintf-long-items-$$.zv '$pat' @$args 2>&1`;
    my ($len, $peak) = $got =~ /^(\d+) (-?\d+)$/ or do { ok(0, "$pat: $got"); next };
    is($len, $want || $len, "$pat gives the whole text");
    my $bound = ($want ? $want * 1.5 : 0) + 16 * 2**20;
    ok($peak < $bound, "$pat peaks near its text") or diag("peak $peak, bound $bound");
}
unlink "sprintf-long-items-$$.zv";

# The text itself, past the digits a double has: zeros before the exponent.
for my $case (
    ['%.1100f',  1,        '1.' . '0' x 1100],
    ['%.1500e',  -1.5,     '-1.5' . '0' x 1499 . 'e+00'],
    ['%#.1500g', 2,        '2.' . '0' x 1499],
    ['%#.1500G', 1e-300,   join('0' x 417 . 'E', split /E/, sprintf('%.1082E', 1e-300))],
    ['%.1500g',  0.1,      sprintf('%.1100g', 0.1)],
    ['%01200.1e', -2.5,    '-' . '0' x 1192 . '2.5e+00'],
    ['%-+1200.1e', 2.5,    '+2.5e+00' . ' ' x 1192],
    ['%01200.1500f', 9**9**9, ' ' x 1197 . 'inf'],
) {
    my ($pat, $v, $want) = @$case;
    is(sprintf($pat, $v), $want, "$pat of $v");
}

done_testing();
