# Decimal text to double, bit for bit against python3's float(): strings used
# as numbers and literals in program text. Skipped without python3.
use Check;

my $have = `python3 -c 'print(1)' 2>/dev/null`;
if (!defined $have || $have ne "1\n") {
    print "1..0 # skip: no python3\n";
    exit 0;
}
plan(10);

srand(5123);
sub digits { join '', map { int(rand(10)) } 1 .. $_[0] }
sub nonzero { 1 + int(rand(9)) }
sub sign { (rand() < 0.5 ? '' : rand() < 0.8 ? '-' : '+') . $_[0] }

# Significant digits with the radix point anywhere in or around them (".5",
# "5."), an exponent or none.
sub mantissa {
    my $d = nonzero() . digits($_[0] - 1);
    my $at = int(rand(length($d) + 1));
    return substr($d, 0, $at) . '.' . substr($d, $at);
}
sub exponent { rand() < 0.3 ? '' : ('e', 'E')[rand(2)] . ('', '+', '-')[rand(3)] . $_[0] }

my %cases = (
    'up to 20 digits, no exponent' => sub { mantissa(1 + int(rand(20))) },
    'up to 20 digits with an exponent' =>
      sub { mantissa(1 + int(rand(20))) . exponent(int(rand(310))) },
    'integers' => sub { nonzero() . digits(int(rand(22))) },
    'leading and trailing zeros' =>
      sub { '0' x int(rand(25)) . mantissa(1 + int(rand(17))) . '0' x int(rand(25)) . exponent(int(rand(40))) },
    'subnormals and underflow' => sub { mantissa(1 + int(rand(20))) . 'e-' . (300 + int(rand(40))) },
    'near the largest double' => sub {
        my $d = ('1.7976931348623157', '1.7976931348623158', '1.797693134862315')[rand(3)];
        $d . digits(int(rand(12))) . 'e308';
    },
    'long mantissas' => sub {
        my $n = (25, 60, 400, 800, 1200)[rand(5)];
        mantissa($n) . (rand() < 0.5 ? '' : 'e' . (int(rand(700)) - 350));
    },
);
my @fixed = (
    '0', '-0', '0.0', '-0.0', '.0e999', '2.345', '1.89', '8.8685', '1.301314518', '0.1',
    '9007199254740993', '9007199254740993.000000000000001', '4.9e-324', '2.4703282292062327e-324',
    '2.4703282292062328e-324', '2.2250738585072011e-308', '2.2250738585072012e-308',
    '1.7976931348623158e308', '1.7976931348623159e308', '1e309', '1e-400', '1e999999999999',
    '  3.5', "1.25\n", '+.5', '5.',
);

my @names = sort keys %cases;
my %strings = (fixed => [@fixed]);
for my $name (@names) {
    my $make = $cases{$name};
    $strings{$name} = [map { sign($make->()) } 1 .. 20000 / @names];
}

# python3's bits of each string, in the order given.
sub oracle {
    my @texts = @_;
    my $file = "$ENV{TMPDIR}/decimals";
    open my $fh, '>', $file or die "$file: $!";
    print $fh map { (my $t = $_) =~ s/\n/ /; "$t\n" } @texts;
    close $fh;
    my @bits = `python3 -c 'import struct, sys
for line in open(sys.argv[1]): print(struct.pack(">d", float(line)).hex())' $file`;
    chomp @bits;
    return @bits;
}

sub compare {
    my ($name, $texts, $got) = @_;
    my @want = oracle(@$texts);
    my @bad = grep { !defined $want[$_] || $got->[$_] ne $want[$_] } 0 .. $#$texts;
    ok(@want == @$texts && !@bad, "$name: " . @$texts . ' strings') and return;
    diag("'$texts->[$_]': got $got->[$_], python3 " . ($want[$_] // 'nothing'))
      for @bad[0 .. ($#bad < 9 ? $#bad : 9)];
}

# pack's "d" takes the string's double as it is, with no arithmetic to round
# again or drop the sign of a zero.
for my $name ('fixed', @names) {
    my @texts = @{$strings{$name}};
    compare($name, \@texts, [map { unpack 'H*', pack 'd>', $_ } @texts]);
}

# Literals: digits, with "_" between some, without a sign, which would be an
# operator, or leading zeros, which would make them octal; the lexer takes up
# to 250 characters.
my @literals = grep { !/^\s|\s$/ && length() < 200 }
  map { (my $t = $_) =~ s/^[-+]//; $t =~ s/^0+(?=\d)//; $t } map { @{$strings{$_}} } 'fixed', @names;
s/(\d)(\d)(\d)/rand() < 0.1 ? "$1_$2$3" : "$1$2$3"/ge for @literals;
my @values = eval '(' . join(',', @literals) . ')';
is($@, '', 'the literals compile');
compare('literals', \@literals, [map { unpack 'H*', pack 'd>', $_ } @values]);
