# The encoding layer reading and writing files: characters cut across the
# buffers, CHECK taken at push time, whole-line encodings, positions, the
# partial-character failures and the names it finds encodings by.
use Check;
require "./Fixture.zm";

my $tmp = "encoding-$$.tmp";
END { unlink $tmp }
sub spew { open(my $fh, ">", $_[0]) or die "$_[0]: $!"; binmode $fh; print $fh $_[1]; close $fh or die }
sub slurp { open(my $fh, "<", $_[0]) or die "$_[0]: $!"; binmode $fh; local $/; my $s = <$fh>; defined $s ? $s : "" }

# Reading: 3-byte characters after a 2-byte start are cut by every 1024-byte
# piece and by the end of the 64 KiB buffer below; 4-byte ones too.
my $text = "ab" . ("\x{20AC}x\x{1F600}" x 30000) . "\n" . ("line \x{E9}\n" x 100);
my $bytes = $text;
utf8::encode($bytes);
spew($tmp, $bytes);
ok(open(my $in, "<:encoding(UTF-8)", $tmp), "open with :encoding(UTF-8)");
my $got = do { local $/; <$in> };
ok($got eq $text, "characters cut across the buffers read whole")
    or diag("got " . length($got) . " characters, want " . length($text));
ok(utf8::is_utf8($got), "the text is characters");
close $in;
open($in, "<:encoding(UTF-8)", $tmp) or die;
my @lines = <$in>;
is(scalar(@lines), 101, "read line by line");
is($lines[-1], "line \x{E9}\n", "the last line");
is(length($lines[0]), 2 + 3 * 30000 + 1, "a line longer than every buffer");
close $in;

# Writing
open(my $out, ">:encoding(UTF-8)", $tmp) or die;
print $out "caf\x{E9} \x{263A}\n";
print $out "\x{1F600}" x 2000;
ok(close($out), "close after writing");
my $want = "caf\x{E9} \x{263A}\n" . "\x{1F600}" x 2000;
utf8::encode($want);
ok(slurp($tmp) eq $want, "written as UTF-8");

open($out, ">:encoding(iso-8859-1)", $tmp) or die;
print $out "caf\x{E9}\n";
close $out;
is(slurp($tmp), "caf\xE9\n", "written as iso-8859-1");
open($in, "<:encoding(iso-8859-1)", $tmp) or die;
is(scalar(<$in>), "caf\x{E9}\n", "read as iso-8859-1");
close $in;
open($out, ">", $tmp) or die;
binmode($out, ":encoding(iso-8859-1)") or die "binmode: $!";
print $out "\x{263A}!";
close $out;
is(slurp($tmp), "\\x{263a}!", "binmode pushes the layer; the default CHECK escapes what does not map");

# Table-driven and multi-byte codecs: characters after a one-byte start are
# cut by every piece the layer decodes and by the buffer below.
my %texts = (
    "cp1252" => "a" . ("\x{20AC}caf\x{E9} \x{2019}x" x 9000) . "\n",
    "euc-jp" => "a" . ("\x{65E5}\x{672C}\x{8A9E}x\x{FF71}" x 9000) . "\n",
    "iso-8859-2" => "a" . ("\x{141}\x{F3}d\x{17A} " x 9000) . "\n",
    "UTF-16LE" => "a" . ("\x{1F600}x\x{E9}" x 9000) . "\n",
    "UTF-32BE" => "ab" . ("\x{1F600}x\x{E9}" x 9000) . "\n",
);
for my $name (sort keys %texts) {
    my $t = $texts{$name};
    open($out, ">:encoding($name)", $tmp) or die "$name: $!";
    print $out $t;
    close($out) or die "$name: $!";
    ok(slurp($tmp) eq Encode::encode($name, $t), "$name: written as Encode::encode gives it");
    open($in, "<:encoding($name)", $tmp) or die;
    $got = do { local $/; <$in> };
    close $in;
    ok($got eq $t, "$name: read back whole");
}
open(my $child, "-|", $^X, "-e", 'binmode STDOUT, ":encoding(cp1252)"; print "\x{20AC}\x{E9}"') or die;
binmode $child;
is(do { local $/; <$child> }, "\x80\xE9", "binmode STDOUT, \":encoding(cp1252)\"");
close $child;

# CHECK is the fallback variable's value when the layer is pushed
spew($tmp, "ok\xFFok\n");
open($in, "<:encoding(UTF-8)", $tmp) or die;
is(scalar(<$in>), "ok\\xFFok\n", "a malformed byte reads as an escape by default");
close $in;
{
    local $ZorvIO::encoding::fallback = Encode::FB_ZORVQQ();
    open($in, "<:encoding(UTF-8)", $tmp) or die;
    @lines = <$in>;
    close $in;
    is(join("|", @lines), "ok\\xFFok\n", "FB_ZORVQQ: each byte read once, though the constant has LEAVE_SRC");
    $ZorvIO::encoding::fallback = Encode::FB_CROAK();
    open($in, "<:encoding(UTF-8)", $tmp) or die;
    $ZorvIO::encoding::fallback = Encode::ZORVQQ();
    ok(!eval { my $l = <$in>; 1 }, "FB_CROAK, taken at the push, dies on the malformed byte");
    like($@, qr/^utf8 "\\xFF" does not map to Unicode/, "with the codec's message");
    close $in;
    # FB_QUIET stops before a character that does not map and leaves it
    # (with what follows) in the buffer, where close finds it.
    $ZorvIO::encoding::fallback = Encode::FB_QUIET();
    open(my $q, ">:encoding(iso-8859-1)", $tmp) or die;
    print $q "ab\x{263A}cd";
    ok(!eval { close $q; 1 }, "FB_QUIET: close fails on what could not be encoded");
    like($@, qr/^Close with partial character/, "Close with partial character");
    is(slurp($tmp), "ab", "what could be encoded was written");
    # a code reference as CHECK keeps the codec's argument whole: the layer
    # must still read each byte once and end
    spew($tmp, "ok\xFFok\n" . ("\xC3\xA9" x 3000) . "\n");
    $ZorvIO::encoding::fallback = sub { sprintf "<%02X>", shift };
    open($in, "<:encoding(UTF-8)", $tmp) or die;
    @lines = <$in>;
    close $in;
    is(scalar(@lines), 2, "a code reference as CHECK: the reading ends");
    is($lines[0], "ok<FF>ok\n", "the code reference replaces the malformed byte");
}

# Encodings of whole lines get whole lines, even long ones, and the last
# line without its newline; writing flushes at every newline.
spew($tmp, "one\n" . ("x" x 3000) . "\nlast");
@Fixture::Lines::decoded = ();
open($in, "<:encoding(lines)", $tmp) or die;
@lines = <$in>;
close $in;
is(join("|", @lines), "ONE\n|" . ("X" x 3000) . "\n|LAST", "the lines, the long and the last one");
ok(!(grep { !/\n\z/ && $_ ne "last" } @Fixture::Lines::decoded), "every decode got whole lines");
open($out, ">:encoding(lines)", $tmp) or die;
print $out "ABC\nDE";
is(slurp($tmp), "abc\n", "a newline flushes");
close $out;
is(slurp($tmp), "abc\nde", "close writes the rest");

# Positions: tell and seek give back what was decoded and not read yet
spew($tmp, "\xC3\xA9t\xC3\xA9\nsecond\n");
open($in, "<:encoding(UTF-8)", $tmp) or die;
is(scalar(<$in>), "\x{E9}t\x{E9}\n", "first line");
is(tell($in), 6, "tell is the byte position below");
is(scalar(<$in>), "second\n", "reading goes on after tell");
ok(seek($in, 0, 0), "seek back");
is(getc($in), "\x{E9}", "getc after the seek");
is(tell($in), 2, "tell after one character");
is(scalar(<$in>), "t\x{E9}\n", "the rest of the line after the tell");
close $in;

# The layer list names the encoding as "name" gives it
open($in, "<:encoding(lines)", $tmp) or die;
is((grep { /^encoding/ } ZorvIO::get_layers($in))[0], "encoding(lines)", "get_layers shows the encoding's name");
ok(open(my $dup, "<&", $in), "a duplicate finds the encoding by name again");
is((grep { /^encoding/ } ZorvIO::get_layers($dup))[0], "encoding(lines)", "the duplicate's layer");
close $dup;
close $in;

# Failures
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    ok(!open($in, "<:encoding(no-such-thing)", $tmp), "an unknown encoding fails the open");
    is(0 + $!, 22, "with EINVAL");
    like($w[0], qr/^Cannot find encoding "no-such-thing"/, "and the warning");
    @w = ();
    {
        no warnings;
        ok(!open($in, "<:encoding(no-such-thing)", $tmp), "again with warnings off");
        is(scalar(@w), 0, "now quietly");
    }
    @w = ();
    ok(open($in, "<:encoding(bare)", $tmp), "a codec without renew and needs_lines still pushes");
    is(scalar(<$in>), "\xC3\xA9t\xC3\xA9\n", "and reads");
    close $in;
    like($w[0], qr/^"bare" does not support renew method/, "warns about renew");
    like($w[1], qr/^"bare" does not support needs_lines/, "and about needs_lines");
}
open($out, ">:encoding(holds)", $tmp) or die;
print $out "abc~";
ok(!eval { tell($out); 1 } && $@ =~ /^Cannot tell at partial character/, "tell with a partial character");
ok(!eval { close($out); 1 } && $@ =~ /^Close with partial character/, "close with a partial character");
is(slurp($tmp), "abc", "what could be encoded was written");

done_testing();

sub like { my ($got, $re, $name) = @_; ok(defined $got && $got =~ $re, $name) or diag("got: " . (defined $got ? $got : "undef")) }
