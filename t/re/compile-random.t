# Random patterns from the characters that matter to the parser: each compiles
# or dies with a message about the pattern, never with anything else, under
# every flag combination.
use Check;

my @atoms = ('a', 'b', '\\', '(', ')', '[', ']', '{', '}', '|', '*', '+', '?', '^', '$',
             '.', '-', ':', '=', '!', '<', '>', "'", '#', ' ', "\n", ',', '0', '1', '2',
             '3', 'x', 'p', 'P', 'N', 'k', 'g', 'U', 'R', '&', 'D', 'E', 'F', 'I', 'd',
             'w', 's', 'c', 'K', '@', "\xdf", "\x{100}", "\x{3a3}", 'i', 'm');
my $seed = 12345;
my ($compiled, $refused, @odd) = (0, 0);
for my $n (1 .. 8000) {
    my $p = '';
    for (0 .. $n % 16) {
        $seed = ($seed * 1103515245 + 12345) % 2147483648;
        $p .= $atoms[($seed >> 8) % @atoms];
    }
    for my $f (0 .. 2) {
        my $r = eval { $f == 0 ? qr/$p/ : $f == 1 ? qr/$p/xi : qr/$p/ms };
        if ($r) {
            $compiled++;
        } elsif (index($@, ' in regex') >= 0) {
            $refused++;
        } else {
            push @odd, $@;
        }
    }
}
ok($compiled > 1000 && $refused > 1000, "both outcomes occur ($compiled, $refused)");
is(scalar(@odd), 0, 'every refusal names the pattern');
diag($_) for @odd[0 .. ($#odd < 4 ? $#odd : 4)];
done_testing();
