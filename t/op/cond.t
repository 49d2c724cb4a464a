# Logical and conditional operators, their assignment forms and truth of values.
use Check;

is(0 || 'x', 'x', '|| yields the right operand');
is('a' || 'x', 'a', '|| yields a true left operand');
is(0 && 'x', 0, '&& yields a false left operand');
is('' // 'd', '', '// keeps a defined empty string');
is(undef // 'd', 'd', '// replaces undef');
is((0 or 5), 5, 'low-precedence or');
is((1 and 0), 0, 'low-precedence and');
is(!1, '', 'not of true is the empty string');
is(!0, 1, 'not of false is 1');
{
    my $called = 0;
    my $v = 0 && ++$called;
    my $w = 1 || ++$called;
    is($called, 0, 'constant conditions short-circuit');
    my $zero = 0;
    $v = $zero || ++$called;
    is($called, 1, 'the right operand runs when needed');
}
{
    my ($a, $b, $c, $d) = (0, 3, undef, 4);
    $a ||= 7;  is($a, 7, '||= assigns to a false variable');
    $b ||= 7;  is($b, 3, '||= keeps a true variable');
    $b &&= 9;  is($b, 9, '&&= assigns to a true variable');
    my $e = 0;
    $e &&= 9;  is($e, 0, '&&= keeps a false variable');
    $c //= 5;  is($c, 5, '//= assigns to undef');
    my $z = 0;
    $z //= 5;  is($z, 0, '//= keeps a defined zero');
    my %h;
    $h{k} //= 1; $h{k} //= 2;
    is($h{k}, 1, '//= on a hash element');
    my @a;
    $a[2] ||= 'x';
    is(scalar(@a), 3, '||= creates the element');
    ($d ||= 0) .= 'z';
    is($d, '4z', '||= yields the variable');
}
{
    my $n = 5;
    is($n > 3 ? 'big' : 'small', 'big', 'conditional true branch');
    is($n > 9 ? 'big' : $n > 4 ? 'mid' : 'small', 'mid', 'nested conditional');
    my ($x, $y) = (1, 2);
    ($n > 3 ? $x : $y) = 9;
    is("$x $y", '9 2', 'conditional as an lvalue');
    my $r;
    if ($n == 1) { $r = 'one' } elsif ($n == 5) { $r = 'five' } else { $r = 'other' }
    is($r, 'five', 'elsif chain');
    unless ($n == 5) { $r = 'no' } elsif ($n > 1) { $r = 'unless-elsif' } else { $r = 'else' }
    is($r, 'unless-elsif', 'unless with elsif');
    unless ($n) { $r = 'no' } else { $r = 'yes' }
    is($r, 'yes', 'unless with else');
    $r = 'm';
    $r = 'if' if $n;
    $r .= 'u' unless $n;
    is($r, 'if', 'statement modifiers');
    $r = do { 1 } ? 'a' : 'b';
    is($r, 'a', 'conditional over a do block');
}
{
    my @e;
    my %h = (a => 1);
    is(@e ? 'full' : 'empty', 'empty', 'empty array is false');
    is(%h ? 'full' : 'empty', 'full', 'full hash is true');
    my $s = '0.0';
    ok($s, 'the string 0.0 is true');
    ok(!'0', 'the string 0 is false');
    ok(!'', 'the empty string is false');
    ok('00', 'the string 00 is true');
}
done_testing();
