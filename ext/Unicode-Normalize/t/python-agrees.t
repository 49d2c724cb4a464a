# The four forms against python3's unicodedata on every code point of the
# module's Unicode version and on strings made of them (skips without python3).
use Check;
use Unicode::Normalize qw(NFD NFC NFKD NFKC);

my $ucd = "/usr/share/unicode";
my $have = !system("python3 -c 'import unicodedata' 2>/dev/null") && -f "$ucd/DerivedAge.txt";
if (!$have) {
    print "1..0 # skip: no python3 or no Unicode Character Database\n";
    exit 0;
}
open(my $in, "-|", "python3", "oracle.py", $ucd) or die "python3: $!";
my (@src, @want);
while (my $line = <$in>) {
    utf8::decode($line);
    chomp $line;
    my @f = split /\t/, $line, -1;
    push @src, shift @f;
    push @{ $want[$_] }, $f[$_] for 0 .. 3;
}
close $in;
my $cases = @src;
# A newline is a starter that composes with nothing, so the forms of the cases
# joined by newlines are the forms of each joined the same way: one call per
# form does them all.
my $joined = join "\n", @src;
my @forms = (['NFD', \&NFD], ['NFC', \&NFC], ['NFKD', \&NFKD], ['NFKC', \&NFKC]);
my %fail;
my $bad = 0;
sub cps { join " ", map { sprintf "%04X", ord } split //, $_[0] }
for my $i (0 .. 3) {
    my ($name, $fn) = @{ $forms[$i] };
    my $got = $fn->($joined);
    next if $got eq join "\n", @{ $want[$i] };
    my @got = split /\n/, $got, -1;
    for my $k (0 .. $#src) {
        my $g = defined $got[$k] ? $got[$k] : "";
        next if $g eq $want[$i][$k];
        $bad++;
        push @{ $fail{$name} }, cps($src[$k]) . ": got " . cps($g) . ", want " . cps($want[$i][$k])
            if @{ $fail{$name} || [] } < 5;
    }
}
ok($cases > 100000, "python3 gave $cases cases");
for my $name (qw(NFD NFC NFKD NFKC)) {
    ok(!$fail{$name}, "$name agrees with python3") or diag(@{ $fail{$name} });
}
diag("$bad disagreements") if $bad;
done_testing();
