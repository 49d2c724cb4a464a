# The record that feeds the -e text to the parser is not an object a program
# can reach: a DESTROY the program gives IO::File is not called for it, while
# a handle of its own still gets it.
print "1..2\n";
my $prog = 'BEGIN { *IO::File::DESTROY = sub { print "destroy\n" } }';
my $out = `$^X -e '$prog' -e 'print "run\n"'`;
print $out eq "run\n" ? "ok 1\n" : "not ok 1 # got: $out\n";
$out = `$^X -e '$prog' -e 'open my \$fh, "<", \$0; undef \$fh; print "run\n"'`;
print $out eq "destroy\nrun\n" ? "ok 2\n" : "not ok 2 # got: $out\n";
