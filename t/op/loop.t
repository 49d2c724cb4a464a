# Loops and loop control.
use Check;

{
    my $out = '';
    OUTER: for my $i (1 .. 3) {
        for my $j (1 .. 3) {
            next OUTER if $j == 2;
            $out .= "$i$j ";
        }
    }
    is($out, '11 21 31 ', 'next LABEL skips to the outer loop');
    $out = '';
    OUTER: for my $i (1 .. 3) {
        INNER: for my $j (1 .. 3) {
            last OUTER if $i == 2;
            next INNER if $j == 1;
            $out .= "$i$j ";
        }
    }
    is($out, '12 13 ', 'last LABEL leaves both loops');
    my ($n, $redone) = (0, 0);
    $out = '';
    for my $i (1 .. 3) {
        $n++;
        if ($i == 2 && !$redone++) { redo }
        $out .= "$i:$n ";
    }
    is($out, '1:1 2:3 3:4 ', 'redo reruns the body without the next value');
    my $k = 0;
    W: while (1) {
        $k++;
        for (1) { last W if $k > 3 }
    }
    is($k, 4, 'last LABEL from a foreach inside a while');
    $out = '';
    L: { $out .= 'a'; last L; $out .= 'b' }
    is($out, 'a', 'last in a labelled bare block');
    { $out .= 'c'; last; $out .= 'd' }
    is($out, 'ac', 'last in a bare block');
    my $bare = 0;
    { $bare++; redo if $bare < 3 }
    is($bare, 3, 'redo in a bare block');
    $out = '';
    for my $i (1 .. 4) { next if $i % 2; $out .= $i } continue { $out .= ',' }
    is($out, ',2,,4,', 'continue block runs after next');
}
{
    my @a = (1, 2, 3);
    $_ *= 2 for @a;
    is("@a", '2 4 6', 'foreach aliases array elements');
    for my $e (@a) { $e += 1 }
    is("@a", '3 5 7', 'lexical loop variable aliases too');
    our $g = 'kept';
    for $g (@a) { $g = 0 if $g == 5 }
    is("@a $g", '3 0 7 kept', 'package loop variable aliased and restored');
    my @h = (1);
    $h[2] = 3;
    for (@h) { $_ = 'x' unless defined }
    is("@h", '1 x 3', 'assigning to a hole creates the element');
    my $out = '';
    for (1, 'two', 3) { $out .= "[$_]" }
    is($out, '[1][two][3]', 'foreach over a list');
    $out = '';
    for (@a, 9) { $out .= $_ }
    is($out, '3079', 'foreach over an array and a value');
    $out = '';
    for (reverse @a) { $out .= $_ }
    is($out, '703', 'foreach over reverse of an array');
    $out = '';
    for my $i (reverse 1, 2, 3) { $out .= $i }
    is($out, '321', 'foreach over reverse of a list');
    my @empty;
    $out = 'none';
    for (@empty) { $out = 'ran' }
    is($out, 'none', 'empty array runs nothing');
}
{
    my $out = '';
    for (1 .. 5) { $out .= $_ }
    is($out, '12345', 'integer range');
    $out = 'empty';
    for (5 .. 1) { $out = 'ran' }
    is($out, 'empty', 'a reversed range is empty');
    $out = '';
    for ('a' .. 'e') { $out .= $_ }
    is($out, 'abcde', 'string range');
    $out = '';
    for ('aa' .. 'ad') { $out .= "$_," }
    is($out, 'aa,ab,ac,ad,', 'two-letter string range');
    $out = '';
    for ('x' .. 'ab') { $out .= "$_," }
    is($out, 'x,y,z,aa,ab,', 'string range growing in length');
    $out = '';
    for ('09' .. '11') { $out .= "$_," }
    is($out, '09,10,11,', 'a leading zero keeps the range a string range');
    $out = '';
    for ('1' .. '3') { $out .= $_ }
    is($out, '123', 'numeric strings make a numeric range');
    my ($lo, $hi) = (-2, 1);
    $out = '';
    for my $i ($lo .. $hi) { $out .= "$i," }
    is($out, '-2,-1,0,1,', 'range with variable ends');
    $out = 0;
    for my $i (1 .. 3) { $i = 10; $out++ }
    is($out, 3, 'assigning to the range variable does not change the count');
    my $last;
    for (9223372036854775806 .. 9223372036854775807) { $last = $_ }
    is($last, '9223372036854775807', 'a range ending at the largest integer ends');
    ok(!eval { for (1 .. 2**64) { last } 1 }, 'a range beyond 64 bits dies');
    like_range($@);
}
sub like_range { is(substr($_[0], 0, 34), 'Range iterator outside integer ran', 'with its message') }
{
    my $out = '';
    for (my $i = 0; $i < 3; $i++) { $out .= $i }
    is($out, '012', 'C-style for');
    my $i = 'outer';
    for (my $i = 5; $i < 6; $i++) { }
    is($i, 'outer', 'C-style loop variable is local to the loop');
    my $n = 0;
    for (;;) { last if ++$n == 4 }
    is($n, 4, 'endless C-style loop left with last');
    $n = 0;
    $n++ while $n < 5;
    is($n, 5, 'while modifier');
    $n++ until $n >= 8;
    is($n, 8, 'until modifier');
    $n = 0;
    while ($n < 3) { $n++ }
    is($n, 3, 'while block');
    until ($n == 0) { $n-- }
    is($n, 0, 'until block');
    $n = 10;
    do { $n++ } while ($n < 5);
    is($n, 11, 'do-while runs once before the test');
    $n = 0;
    do { $n++ } until $n >= 3;
    is($n, 3, 'do-until');
    $n = 0;
    do { $n++ } while 0;
    is($n, 1, 'do while 0 runs once');
    my $out = '';
    my @q = (1, 2, 3);
    while (my $e = shift @q) { $out .= $e }
    is($out, '123', 'while with a declaration in its condition');
    $out = '';
    $n = 0;
    while ($n < 5) { $n++; next if $n == 2; last if $n == 4; $out .= $n } continue { $out .= '.' }
    is($out, '1..3.', 'next and last in a while with continue');
    $out = 0;
    while (0) { $out = 1 }
    is($out, 0, 'while (0) never runs');
}
{
    my @r = map_loop();
    sub map_loop { my @o; for my $i (1, 2) { push @o, $i * 2 } return @o }
    is("@r", '2 4', 'loops inside subs');
    sub find_first { for (@_) { return $_ if $_ > 2 } return 'none' }
    is(find_first(1, 5, 7), 5, 'return from inside a foreach');
    is(find_first(1), 'none', 'loop ends without returning');
    my $v = do { 1 for 1; 'after' };
    is($v, 'after', 'a loop statement inside a do block');
    my $count = 0;
    sub inner_last { for (1 .. 3) { $count++; last } }
    inner_last() for 1 .. 2;
    is($count, 2, 'last in a sub called from a loop leaves only its own loop');
}
{
    my $n = 0;
    LOOP: { do { $n++; last LOOP if $n == 3 } while (1); }
    is($n, 3, 'last LABEL of a bare block around do-while');
    $n = 0;
    my $seen = '';
    do {{ $n++; next if $n == 2; $seen .= $n }} until $n >= 4;
    is($seen, '134', 'next in an inner bare block of do-until');
    $n = 0;
    until ($n >= 3) { $n++ } continue { $n += 10 }
    is($n, 11, 'until with a continue block');
    my $sum = 0;
    for my $i (1 .. 3) { eval { next if $i == 2; $sum += $i } }
    is($sum, 4, 'next inside an eval leaves the eval and goes on with the loop');
}
done_testing();
