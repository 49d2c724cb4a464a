# Short-circuit and conditional operators, assignment and concatenation.
my $n = 0;
sub ok ($;$) { my ($c, $name) = @_; $n++; print(($c ? "ok" : "not ok"), " $n - $name\n"); $c }
sub is ($$;$) {
    my ($got, $want, $name) = @_;
    my $c = defined $got ? defined $want && $got eq $want : !defined $want;
    ok($c, $name) or print "# got '", (defined $got ? $got : 'undef'), "'\n";
}
print "1..22\n";

is(0 || 'x', 'x', '|| yields the operand, not a boolean');
is('' && 'x', '', 'a false left operand of && is the result');
is(0 // 5, 0, '// keeps a defined false value');
is(undef // 5, 5, '// replaces undef');
my $ran = 0;
my $r = 0 && ($ran = 1);
is($ran, 0, '&& skips its right side');
$r = 1 || ($ran = 1);
is($ran, 0, '|| skips its right side');
$r = 1 && ($ran = 1);
is($ran, 1, '&& runs its right side on a true left');

my %h = (k => 0);
$h{k} //= 5;
$h{u} //= 5;
is("$h{k} $h{u}", '0 5', '//= assigns only to undefined elements');
my ($a1, $a2) = (0, 3);
$a1 ||= 7;
$a2 &&= 9;
is("$a1 $a2", '7 9', '||= and &&=');

my $seen = '';
unless (0) { $seen .= 'u' }
if ('0.0') { $seen .= 'i' }
$seen .= 'z' if '00';
is($seen, 'uiz', 'unless and if test truth as strings do');
is(1 ? 'a' : 'b', 'a', 'conditional, true branch');
is((0 ? 'a' : '') ? 'c' : 'd', 'd', 'nested conditional');
my $t = 5;
is(($t > 3 ? 'big' : 'small') . '!', 'big!', 'conditional inside concatenation');

my $x = 'ab';
my $y = 'cd';
$y = $x . $y;
is($y, 'abcd', '$y = $x . $y');
$y .= $y;
is($y, 'abcdabcd', '$y .= $y doubles');
my $u;
{
    my $w = '';
    local $SIG{__WARN__} = sub { $w .= $_[0] };
    local $^W = 1;
    $u .= $u;
    is($u, '', '$u .= $u with $u undefined leaves the empty string');
    ok(substr($w, 0, 26) eq 'Use of uninitialized value' && index($w, 'value', 27) < 0,
       '... and warns once');
}
my $s = 'x';
$s = $s;
is($s, 'x', '$s = $s keeps the value');
my $e9 = "\xE9";
my $wide = "\x{100}";
my $cat = $e9 . $wide;
is(length($cat) . ':' . ord($cat), '2:233', 'a byte string joins a UTF-8 one as characters');
sub g;
ok(!defined &g && defined &ok, 'defined &name: declared is not defined');

my $table = '';
for my $pair ([1, 0], ['a', 'b'], [0, ''], ['0.0', '0'], [undef, 'x'], [0, undef]) {
    my $x = ($pair->[0] xor $pair->[1]);
    $table .= defined $x ? "[$x]" : 'undef';
}
is($table, '[1][][][1][1][]', 'xor is true when exactly one side is, false otherwise');
my $right = 0;
my $both = (1 xor ($right = 1));
is("$right:[$both]", '1:[]', 'xor always evaluates its right side');
