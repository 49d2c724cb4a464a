# $x .= <FH>: a line read appended to a variable.
use Check;

my $file = "$ENV{TMPDIR}/lines";
open(my $out, ">", $file) or die;
print $out "one\ntwo\nthree:four\n";
close $out;

open(my $in, "<", $file) or die;
my $x = "pre:";
$x .= <$in>;
is($x, "pre:one\n", "the line is appended to the value");
$x .= <$in>;
is($x, "pre:one\ntwo\n", "and again");
{
    local $/ = ":";
    $x .= <$in>;
    is($x, "pre:one\ntwo\nthree:", "by the current \$/");
    local $/;
    $x .= <$in>;
    is($x, "pre:one\ntwo\nthree:four\n", "\$/ undefined appends the rest");
}
$x .= <$in>;
is($x, "pre:one\ntwo\nthree:four\n", "at the end the value is kept");

seek($in, 0, 0);
my $u;
$u .= <$in>;
is($u, "one\n", "an undefined value becomes the line");
my $n = 42;
$n .= <$in>;
is($n, "42two\n", "a number is appended to as its string");
close $in;

done_testing();
