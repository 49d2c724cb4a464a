# Under -T every value an op computes from tainted data is tainted, and a
# value computed from clean data alone stays clean, whatever else the
# statement read.
BEGIN {
    unless (${^TAINT}) {
        exec $^X, '-T', '-I../lib', $0, 'Abc', '65', "\xC3\xA9t\xC3\xA9";
        die "exec $^X: $!";
    }
}
use Check;
use Scalar::Util qw(tainted);

my ($t, $n, $u) = @ARGV;    # the string, the number and the UTF-8 text
utf8::decode($u);
my $e = substr($t, 0, 0);    # tainted and empty
my ($c, $cn) = ('Abc', 65);  # their clean twins
{
    package Str;
    use overload '""' => sub { $_[0][0] }, fallback => 1;
}
my $obj = bless [$t], 'Str';

# [name, code computing a value from tainted data]
my @tainted = (
    [lc => sub { lc $t }],
    [uc => sub { uc $t }],
    [lcfirst => sub { lcfirst $t }],
    [ucfirst => sub { ucfirst $t }],
    ['ucfirst of one character' => sub { ucfirst substr($t, 1, 1) }],
    ['lc of UTF-8' => sub { lc $u }],
    ['uc of UTF-8' => sub { uc $u }],
    ['ucfirst of UTF-8' => sub { ucfirst $u }],
    ['lc in place' => sub { lc($t . 'X') }],
    ['uc in place' => sub { uc($t . 'x') }],
    ['ucfirst in place' => sub { ucfirst($t . 'x') }],
    ['lc under bytes' => sub { use bytes; lc $t }],
    ['lc of lc' => sub { lc lc $t }],
    ['lc of a number' => sub { lc $n + 1 }],
    ['lc of an object' => sub { lc $obj }],
    ['\L' => sub { "\L$t" }],
    ['\U' => sub { "x\U$t\Ey" }],
    ['\l' => sub { "\l$t" }],
    ['\u' => sub { "\u$t" }],
    ['\Q' => sub { "\Q$t" }],
    [quotemeta => sub { quotemeta $t }],
    ['quotemeta of UTF-8' => sub { quotemeta $u }],
    ['sprintf %s' => sub { sprintf '%s', $t }],
    ['sprintf %d' => sub { sprintf '%d', $n }],
    ['sprintf %x' => sub { sprintf '%x', $n }],
    ['sprintf %e' => sub { sprintf '%e', $n }],
    ['sprintf %c' => sub { sprintf '%c', $n }],
    ['sprintf %vd' => sub { sprintf '%vd', "1.$n" }],
    ['sprintf width' => sub { sprintf '%*d', $n, 1 }],
    ['sprintf indexed' => sub { sprintf '%2$d', 1, $n }],
    ['sprintf %s of an object' => sub { sprintf '%s', $obj }],
    [chr => sub { chr $n }],
    ['chr above 255' => sub { chr($n + 300) }],
    [ord => sub { ord $t }],
    ['x' => sub { $t x 2 }],
    ['x count' => sub { 'a' x $n }],
    ['x=' => sub { my $x = 'a'; $x x= $n; $x }],
    ['list x' => sub { (($t) x 2)[1] }],
    [pack => sub { pack 'A*', $t }],
    ['pack N' => sub { pack 'N', $n }],
    ['pack w' => sub { pack 'w', $n }],
    ['pack template' => sub { pack "N$e", 1 }],
    [unpack => sub { (unpack 'C', $t)[0] }],
    [vec => sub { vec $t, 0, 8 }],
    ['vec assigned' => sub { my $x = 'aaa'; vec($x, 0, 8) = $n; $x }],
    ['.' => sub { 'x' . $t }],
    ['.=' => sub { my $x = 'x'; $x .= $t; $x }],
    [substr => sub { substr $t, 1 }],
    ['4-arg substr' => sub { my $x = 'abc'; substr($x, 0, 1, $t); $x }],
    ['substr assigned' => sub { my $x = 'abc'; substr($x, 0, 1) = $t; $x }],
    [join => sub { join ',', 1, $t }],
    ['join separator' => sub { join $t, 1, 2 }],
    ['reverse' => sub { scalar reverse $t }],
    ['reverse list' => sub { (reverse 1, $t)[0] }],
    ['tr target' => sub { my $x = $t; $x =~ tr/a-z/A-Z/; $x }],
    ['tr count' => sub { my $x = $t; $x =~ tr/a-z// }],
    [split => sub { (split //, $t)[0] }],
    [sort => sub { (sort 'z', $t)[0] }],
    [map => sub { (map { lc } $t)[0] }],
    [hex => sub { hex $n }],
    [oct => sub { oct $n }],
    ['+' => sub { $n + 1 }],
    ['*' => sub { $n * 2 }],
    [int => sub { int $n }],
    ['++' => sub { my $x = $t; $x++; $x }],
    ['| of strings' => sub { $t | '  ' }],
    ['~ of a string' => sub { ~$t }],
    [crypt => sub { crypt $t, 'ab' }],
    ['chop result' => sub { my $x = $t; chop $x }],
    ['chomp target' => sub { my $x = "$t\n"; chomp $x; $x }],
    ['s/// replacement' => sub { my $x = 'abc'; $x =~ s/b/$t/; $x }],
    ['s///e through lc' => sub { my $x = 'abc'; $x =~ s/b/lc $t/e; $x }],
    ['s/// target' => sub { my $x = $t; $x =~ s/b/c/; $x }],
    [formline => sub { $^A = ''; formline('@<<<', $t); $^A }],
);

# [name, code computing a value from clean data after reading tainted data]
my @clean = (
    ['lc in the same list' => sub { (lc($t), lc($c))[1] }],
    ['uc in the same list' => sub { (uc($t), uc($c))[1] }],
    ['ucfirst in the same list' => sub { (ucfirst($t), ucfirst($c))[1] }],
    ['quotemeta in the same list' => sub { (quotemeta($t), quotemeta($c))[1] }],
    ['sprintf in the same list' => sub { (sprintf('%d', $n), sprintf('%d', $cn))[1] }],
    ['chr in the same list' => sub { (chr($n), chr($cn))[1] }],
    # The second run of each op reuses the target that the first left tainted.
    ['lc after a tainted lc' => sub { (map { lc } $t, $c)[1] }],
    ['sprintf after a tainted sprintf' => sub { (map { sprintf '%d', $_ } $n, $cn)[1] }],
    ['chr after a tainted chr' => sub { (map { chr } $n, $cn)[1] }],
    ['x after a tainted x' => sub { (map { 'a' x $_ } $n, 2)[1] }],
    ['pack after a tainted pack' => sub { (map { pack 'N', $_ } $n, 2)[1] }],
    ['lc after a tainted statement' => sub { my $x = $t . ''; lc $c }],
    ['sprintf ignores an unused value' => sub { sprintf '%s', 'x', $t }],
    ['formline after a tainted $^A' => sub { $^A = $t; $^A = ''; formline('@<<<', 'x'); $^A }],
);

ok(tainted($t) && tainted($n) && tainted($u) && !tainted($c), 'the inputs are tainted, their twins clean');
for my $case (@tainted) {
    my ($name, $code) = @$case;
    my $r = eval { $code->() };
    is($@, '', "$name: runs");
    ok(tainted($r), "$name: tainted");
}
for my $case (@clean) {
    my ($name, $code) = @$case;
    ok(!tainted($code->()), "$name: clean");
}

# A value laundered by no op at all still stops the operations taint mode guards.
$ENV{PATH} = '/bin:/usr/bin';
delete @ENV{qw(IFS CDPATH ENV BASH_ENV)};
my $dir = $ENV{TMPDIR} =~ /^(.*)$/s ? $1 : die;
my $cmd = lc "TRUE$e";
ok(!eval { system $cmd; 1 }, 'system of an lc result dies');
like_insecure($@, 'system');
my $file = uc "x$e";
ok(!eval { open my $fh, '>', "$dir/$file"; 1 }, 'open for writing of a uc result dies');
like_insecure($@, 'open');
ok(!-e "$dir/X", 'the file was not made');
my $word = quotemeta sprintf '%s', $t;
ok(!eval { chdir $word; 1 }, 'chdir of a quotemeta of a sprintf dies');
like_insecure($@, 'chdir');

sub like_insecure {
    my ($err, $op) = @_;
    ok(index($err, "Insecure dependency in $op while running with -T switch") == 0,
       "$op: the message") or diag($err);
}

done_testing();
