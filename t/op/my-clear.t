# Lexicals of a block start undefined each time the block runs, whatever they
# held the time before, and values kept elsewhere survive the clearing.
use Check;

my (@seen, @refs, @kept);
for my $n (1 .. 3) {
    my ($s, $i, $d, $u, $r, $o, $held, $big);
    push @seen, join ',', map { defined $_ ? 'def' : 'undef' } $s, $i, $d, $u, $r, $o, $held, $big;
    $s = "text$n";
    $i = $n;
    $d = $n + 0.5;
    $u = "\x{263a}$n";
    $r = [$n];
    $o = bless {n => $n}, 'Thing';
    $held = "held$n";
    push @refs, \$held;
    $big = 'x' x (100 * $n);
    push @kept, $r;
}
is_deeply(\@seen, [('undef,undef,undef,undef,undef,undef,undef,undef') x 3], 'every kind starts undefined');
is(join(',', map { $$_ } @refs), 'held1,held2,held3', 'a referenced lexical keeps its value');
is(join(',', map { $_->[0] } @kept), '1,2,3', 'a stored reference keeps its array');

my $len = 0;
for my $n (1 .. 3) {
    my $str;
    $str .= 'ab' for 1 .. $n;
    $len += length $str;
}
is($len, 12, 'appending starts from empty each time');

my $u8 = '';
for my $n (1, 2) {
    my $t;
    $t = "\x{100}" if $n == 1;
    $t .= 'z';
    $u8 .= length($t);
}
is($u8, '21', 'a wide string does not carry over');

done_testing();
