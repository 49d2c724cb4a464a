# Duplicated handles: by name, by glob, by descriptor number, and shared ones.
use Check;

my $dir = $ENV{TMPDIR};
my $f = "$dir/dup.txt";

sub slurp {
    open(my $in, "<", shift) or return "open failed: $!";
    local $/;
    my $text = <$in>;
    return defined $text ? $text : "";
}

# A duplicate shares the file offset but has its own buffer.
open(A, ">", $f) or die;
ok(open(B, ">&A"), "two-argument dup by name");
print B "x";
close B;
print A "y";
close A;
is(slurp($f), "xy", "both handles wrote to the one file");

open(A, ">", $f) or die;
ok(open(my $b, ">&", \*A), "three-argument dup of a glob reference");
ok(open(my $c, ">>&", *A), "append dup of a glob");
print $b "1";
close $b;
print $c "2";
close $c;
print A "3";
close A;
is(slurp($f), "123", "three handles on one file");

# &= shares the descriptor: closing one stream leaves the other writing.
open(A, ">", $f) or die;
ok(open(my $s, ">&=A"), "dup with &= of a named handle");
print $s "s";
ok(close($s), "close the shared stream");
ok(print(A "a"), "the first handle still writes");
ok(close(A), "and closes");
is(slurp($f), "sa", "the shared descriptor stayed open");

# Descriptor numbers: standard input is 0.
ok(open(my $in0, "<&=0"), "<&=0 reuses descriptor 0");
ok(open(my $in1, "<&", 0), "three-argument <& with the number 0 duplicates it");
ok(open(my $in2, "<&=", "0"), "a string that looks like a number is a descriptor");
ok(open(my $in3, "<&:raw", 0), "a layer string after <& with a number is ignored");
close $_ for $in1, $in2, $in3;

# A dup of something that is no handle.
$! = 0;
ok(!defined open(my $z, ">&NOSUCHHANDLE"), "a dup of an unknown name fails");
is($! + 0, 22, "with EINVAL");
ok(!open($z, "<&=999"), "a reuse of a descriptor that is not open fails");
eval { open(my $m, ">&", *A, *B) };
is($@, "More than one argument to '>&' open at open-dups.t line 55.\n", "two handles to dup");
eval { open(my $m, "<-", "a", "b") };
is($@, "More than one argument to '<-' open at open-dups.t line 57.\n", "two arguments to <-");

# "<&3" with a value that is no number takes the "3" for a layer string.
eval { open(my $q, "<&3", "zz") };
is(substr($@, 0, 28), "Unknown open() mode '<&3' at", "a digit where a layer belongs");

# Reading through a duplicate.
open(A, ">", $f) or die;
print A "line1\nline2\n";
close A;
open(A, "<", $f) or die;
ok(open(my $r, "<&A"), "read dup");
is(scalar(<$r>), "line1\n", "the dup reads from the shared offset");
close $r;
close A;

done_testing();
