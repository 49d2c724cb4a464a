# The table generator checks the counts of Unicode 5.2: a database that does
# not give them fails it (skips without python3).
use Check;

my $ucd = "/usr/share/unicode";
if (system("python3 -c 1 2>/dev/null") != 0) {
    print "1..0 # skip: no python3\n";
    exit 0;
}
my $dir = "gen-$$.tmp";
mkdir $dir or die "$dir: $!";
END { unlink glob("$dir/*"); rmdir $dir }
# the three files, without the lines of file $in_file that match $drop
sub copy_ucd {
    my ($in_file, $drop) = @_;
    for my $name (qw(UnicodeData.txt DerivedAge.txt CompositionExclusions.txt)) {
        open(my $in, "<", "$ucd/$name") or die "$ucd/$name: $!";
        open(my $out, ">", "$dir/$name") or die;
        while (my $line = <$in>) {
            print $out $line unless $drop && $name eq $in_file && $line =~ $drop;
        }
        close $out;
    }
}
sub generate { my $out = `python3 ../gen_tables.py $dir $dir/unf.h 2>&1`; ($? >> 8, $out) }

copy_ucd();
my ($status, $out) = generate();
is($status, 0, "the installed database gives the tables") or diag($out);
ok(-s "$dir/unf.h", "and the header is written");
unlink "$dir/unf.h";

copy_ucd("UnicodeData.txt", qr/^00C0;/);
($status, $out) = generate();
ok($status != 0, "one decomposition fewer fails");
ok($out =~ /canonical: 2048, expected 2049/ && $out =~ /compatibility: 5515, expected 5516/,
   "naming the counts that differ") or diag($out);
ok(!-e "$dir/unf.h", "and writes no header");

copy_ucd("CompositionExclusions.txt", qr/^2ADC\b/);
($status, $out) = generate();
ok($status != 0 && $out =~ /exclusions: 80, expected 81/, "an exclusion fewer fails") or diag($out);
done_testing();
