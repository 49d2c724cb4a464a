# Opening files: the modes of both forms, reading back, positions and close.
use Check;

my $dir = $ENV{TMPDIR};
my $f = "$dir/data.txt";

sub slurp {
    my $name = shift;
    open(my $in, "<", $name) or return "open failed: $!";
    local $/;
    my $text = <$in>;
    close $in;
    return defined $text ? $text : "";
}

# Write, append and read back in the three-argument form.
my $r = open(my $out, ">", $f);
is($r, 1, "an open of a file returns 1");
ok(print($out "one\n", "two\n"), "print to a file");
ok(close($out), "close after writing");
ok(open($out, ">>", $f), "append");
print $out "three\n";
close $out;
is(slurp($f), "one\ntwo\nthree\n", "written and appended lines read back");

# The two-argument form trims blanks around the mode and the name.
ok(open(FH, "  <  $f  "), "two-argument read with blanks");
is(scalar(<FH>), "one\n", "first line through the trimmed name");
close FH;
ok(open(FH, $f), "a bare name opens for reading");
my @lines = <FH>;
is(scalar(@lines), 3, "all lines of a bare-name open");
close FH;
ok(open(FH, ">$f"), "two-argument write truncates");
print FH "new\n";
close FH;
ok(open(FH, ">>$f"), "two-argument append");
print FH "more\n";
close FH;
is(slurp($f), "new\nmore\n", "two-argument write and append");

# open(FH) takes its specification from $FH.
our $CFG = "<$f";
ok(open(CFG), "one-argument open from the scalar of the same name");
is(scalar(<CFG>), "new\n", "read through the one-argument open");
close CFG;

# Positions: tell, seek, sysseek.
open(FH, ">", $f) or die;
print FH "0123456789\nabc\n";
is(tell(FH), 15, "tell after writing");
close FH;
open(FH, "<", $f) or die;
is(tell(FH), 0, "tell at the start");
my $line = <FH>;
is(tell(FH), 11, "tell after one line");
is(tell(), 11, "tell without an operand uses the last handle read");
ok(seek(FH, 4, 0), "seek from the start");
is(scalar(<FH>), "456789\n", "read after seek");
ok(seek(FH, -4, 2), "seek from the end");
is(scalar(<FH>), "abc\n", "read after seek from the end");
is(sysseek(FH, 0, 0), "0 but true", "sysseek to 0 is 0 but true");
is(sysseek(FH, 3, 0), 3, "sysseek returns the new position");
close FH;
ok(!seek(FH, 0, 0), "seek on a closed handle fails");
is(tell(FH), -1, "tell on a closed handle is -1");
ok(!defined sysseek(FH, 0, 0), "sysseek on a closed handle is undef");

# Read and write one file: +< keeps the content, +> truncates.
open(FH, ">", $f) or die;
print FH "hello\nworld\n";
close FH;
ok(open(FH, "+<", $f), "+< opens for update");
print FH "J";
seek(FH, 0, 0);
is(scalar(<FH>), "Jello\n", "+< wrote over the first byte and reads back");
close FH;
ok(open(FH, "+>$f"), "+> in the two-argument form");
print FH "fresh\n";
seek(FH, 0, 0);
is(scalar(<FH>), "fresh\n", "+> truncated, wrote and reads back");
close FH;

# eof in its forms.
open(FH, "<", $f) or die;
ok(!eof(FH), "eof is false before the data");
my $x = <FH>;
ok(eof(FH), "eof after the last line");
ok(eof, "eof without operand asks the last handle read");
close FH;
open(FH, ">", "$dir/empty") or die;
close FH;
open(FH, "<", "$dir/empty") or die;
ok(eof(FH), "eof at once on an empty file");
close FH;

# Failures set $! and give undef.
$! = 0;
$r = open(my $none, "<", "$dir/no/such/file");
ok(!defined $r, "a failed open is undef");
is($! + 0, 2, "a missing file sets ENOENT");
ok(eof($none), "the handle of a failed open stays closed");
$r = open(my $cant, ">", "$dir/no/such/dir/file");
ok(!defined $r, "a write into a missing directory fails");
ok(!close($none), "close of a handle that never opened fails");
is($! + 0, 9, "and sets EBADF");

# Reopening a handle closes the old file first.
open(FH, ">", "$dir/a") or die;
print FH "in a\n";
open(FH, ">", "$dir/b") or die;
print FH "in b\n";
close FH;
is(slurp("$dir/a") . slurp("$dir/b"), "in a\nin b\n", "a reopen flushes and closes the first file");

# A reference to an array, a hash or code has no layer of its own: it opens
# the file its string form names. So does a reference to an object.
{
    chdir $dir or die "chdir $dir: $!";
    my @a = (1, 2);
    my %h = (k => 1);
    sub named_by_ref { 1 }
    my $obj = bless [], "Some::Class";
    for my $ref (\@a, \%h, \&named_by_ref, $obj) {
        my $kind = ref $ref;
        $! = 0;
        ok(!open(my $in, "<", $ref), "reading a $kind reference");
        is($! + 0, 2, "... fails with ENOENT while no file has its name");
        ok(open(my $out, ">", $ref), "writing a $kind reference");
        print $out "by $kind\n";
        close $out;
        is(slurp("$dir/$ref"), "by $kind\n", "... writes the file named \"$ref\"");
        ok(open($in, "<", $ref), "... which then opens for reading");
        is(scalar(<$in>), "by $kind\n", "... through the same reference");
        close $in;
        unlink "$dir/$ref";
    }
}

# "-" alone is standard input; ">-" standard output itself.
ok(open(IN, "-"), "- opens standard input");
ok(open(OUT, ">-"), ">- opens standard output");
ok(close(OUT), "closing >- leaves standard output open");
ok(print(STDOUT ""), "standard output still writes");

done_testing();
