# length and substr on long UTF-8 strings: the position cache must answer as a
# fresh count would, in any order of access and after the string changes.
use Check;

my @unit = (0x61, 0xe9, 0x263a, 0x10348);    # 1, 2, 3 and 4 bytes
my $unit = join '', "a", "\x{e9}", "\x{263a}", "\x{10348}";

# Offsets 0 .. n-1 in a scrambled order that visits each of them.
sub scrambled {
    my $n = shift;
    my @order;
    my $k = 0;
    for (my $i = 0; $i < $n; $i++) {
        $k = ($k + 7919) % $n;
        push @order, $k;
    }
    return @order;
}

# Checks every offset of $s (made of $reps copies of the unit) in the given order.
sub check_offsets {
    my ($s, $reps, $what, @order) = @_;
    my $bad = 0;
    for my $i (@order) {
        my $got = ord(substr($s, $i, 1));
        if ($got != $unit[$i % 4]) {
            diag("$what: offset $i gave $got");
            $bad++;
            last;
        }
        my $two = substr($s, $i, 2);
        my $want_len = $i + 1 < 4 * $reps ? 2 : 1;
        if (length($two) != $want_len) {
            diag("$what: two characters at $i gave " . length($two));
            $bad++;
            last;
        }
    }
    ok(!$bad, $what);
}

sub battery {
    my $mode = shift;
    my $reps = 250;
    my $s = $unit x $reps;
    my $n = 4 * $reps;
    is(length($s), $n, "$mode: length");
    is(length($s), $n, "$mode: length again");
    my @fwd;
    for (my $i = 0; $i < $n; $i++) { push @fwd, $i }
    my @back = reverse @fwd;
    check_offsets($s, $reps, "$mode: forwards", @fwd);
    check_offsets($s, $reps, "$mode: backwards", @back);
    check_offsets($s, $reps, "$mode: scrambled", scrambled($n));
    is(substr($s, $n - 1), "\x{10348}", "$mode: last character");
    is(substr($s, -5, 2), "\x{10348}a", "$mode: negative offset");
    is(substr($s, $n), '', "$mode: offset at the end is empty");

    $s .= $unit;
    is(length($s), $n + 4, "$mode: length after appending");
    check_offsets($s, $reps + 1, "$mode: scrambled after appending", scrambled($n + 4));

    substr($s, 0, 4) = '';
    is(length($s), $n, "$mode: length after removing the first unit");
    check_offsets($s, $reps, "$mode: scrambled after removing", scrambled($n));

    substr($s, 8, 1) = "\x{263a}\x{10348}a";      # one character becomes three
    is(length($s), $n + 2, "$mode: length after replacing inside");
    is(ord(substr($s, 10)), 0x61, "$mode: character after the replacement");
    is(ord(substr($s, 11)), 0xe9, "$mode: following character moved along");
    is(substr($s, $n + 1), "\x{10348}", "$mode: end moved along");

    chop $s;
    is(length($s), $n + 1, "$mode: length after chop");

    $s = "\x{100}" x 3;
    is(length($s), 3, "$mode: length after assigning a new string");
    is(substr($s, 2), "\x{100}", "$mode: substr after assigning");
    my $copy = $s;
    $copy .= "\x{101}";
    is(length($s) . length($copy), '34', "$mode: a copy has its own length");
}

# An op's result value is rewritten each round: a length known from the last
# round must not be taken for this one's.
sub op_results {
    my $mode = shift;
    my ($got, $want) = ('', '');
    for (my $i = 0; $i < 4; $i++) {
        my $s = "\x{100}bc" x (4 - $i);
        $got .= substr(substr($s, 1), -1) . length(substr($s, 1)) . length("\x{263a}" x ($i + 1)) . ',';
        $want .= 'c' . (11 - 3 * $i) . ($i + 1) . ',';
    }
    is($got, $want, "$mode: results of ops reused each round");
}

op_results('cached');
battery('cached');
{
    local ${^UTF8CACHE} = 0;
    battery('uncached');
}
{
    local ${^UTF8CACHE} = -1;    # every cached answer checked against a count
    op_results('verified');
    battery('verified');
}
is(${^UTF8CACHE}, 1, 'the cache setting comes back');

done_testing();
