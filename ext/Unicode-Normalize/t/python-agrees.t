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
my %fail;
my ($cases, $bad) = (0, 0);
my @forms = (['NFD', \&NFD], ['NFC', \&NFC], ['NFKD', \&NFKD], ['NFKC', \&NFKC]);
sub text { join "", map { chr hex } split / /, $_[0] }
while (my $line = <$in>) {
    chomp $line;
    my @f = split /;/, $line, -1;
    my $src = text($f[0]);
    $cases++;
    for my $i (0 .. 3) {
        my ($name, $fn) = @{ $forms[$i] };
        my $got = join " ", map { sprintf "%X", ord } split //, $fn->($src);
        next if $got eq $f[$i + 1];
        $bad++;
        push @{ $fail{$name} }, "$f[0]: got $got, want $f[$i + 1]" if @{ $fail{$name} || [] } < 5;
    }
}
close $in;
ok($cases > 100000, "python3 gave $cases cases");
for my $name (qw(NFD NFC NFKD NFKC)) {
    ok(!$fail{$name}, "$name agrees with python3") or diag(@{ $fail{$name} });
}
diag("$bad disagreements") if $bad;
done_testing();
