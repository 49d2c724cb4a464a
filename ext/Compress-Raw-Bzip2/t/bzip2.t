# bzip2 streams: round trips, appending, flushing, limited output, statuses
# and errors.
use Check;
use Compress::Raw::Bzip2;

my $data = join '', map { "entry $_ " . ("ab" x ($_ % 11)) . "\n" } 1 .. 20000;

sub starts {
    my ($got, $want, $name) = @_;
    is(substr($got // '', 0, length $want), $want, $name);
}

sub compress {
    my ($input, @args) = @_;
    my ($b, $st) = Compress::Raw::Bzip2->new(1, @args);
    my $out = '';
    for (my $at = 0; $at < length $input; $at += 100000) {
        $st = $b->bzdeflate(substr($input, $at, 100000), $out);
        die "bzdeflate: $st" unless $st == BZ_RUN_OK;
    }
    $st = $b->bzclose($out);
    die "bzclose: $st" unless $st == BZ_STREAM_END;
    return ($out, $b);
}

my ($z, $b) = compress($data, 9);
is(substr($z, 0, 4), "BZh9", "a bzip2 stream with the block size asked for");
is($b->compressedBytes, length $z, "compressedBytes is the length written, appending");
is($b->uncompressedBytes, length $data, "uncompressedBytes");
is($b->total_in_lo32, length $data, "total_in_lo32");
is($b->total_out_lo32, length $z, "total_out_lo32");
my $again = '';
my $st = $b->bzclose($again);
ok($st == BZ_SEQUENCE_ERROR && $st == -1 && "$st" eq "Sequence Error", "a second bzclose: $st");

{
    my ($u, $ust) = Compress::Raw::Bunzip2->new();
    is("$ust", "", "new returns BZ_OK");
    my $in = $z . "rest";
    my $out;
    $st = $u->bzinflate($in, $out);
    ok($st == BZ_STREAM_END && "$st" eq "End of Stream", "bzinflate to the end: $st");
    ok($out eq $data, "the data comes back");
    is($in, "rest", "consume leaves the bytes after the stream");
    is($u->inflateCount, length $data, "inflateCount");
    is($u->compressedBytes, length $z, "compressedBytes");
    is($u->uncompressedBytes, length $data, "uncompressedBytes");
}

# Default objects, empty input, flushing.
{
    my ($c) = Compress::Raw::Bzip2->new();
    my $out = "old";
    $st = $c->bzdeflate("", $out);
    ok($st == BZ_OK && "$st" eq "", "empty input is BZ_OK");
    is($out, "old", "appending by default: the output stays");
    $c->bzdeflate("first ", $out);
    $st = $c->bzflush($out);
    ok($st == BZ_RUN_OK && "$st" eq "Run OK", "bzflush: $st");
    $c->bzdeflate("second", $out);
    $c->bzclose($out);
    is(substr($out, 0, 7), "oldBZh1", "block size 1 by default");
    my ($u) = Compress::Raw::Bunzip2->new(0, 0);
    my $in = substr($out, 3);
    my $res = "x";
    $st = $u->bzinflate($in, $res);
    ok($st == BZ_STREAM_END && $res eq "first second", "a flushed stream inflates");
    is($in, substr($out, 3), "without consume the input stays");
}

# limitOutput: small steps, consuming the input.
{
    my ($u) = Compress::Raw::Bunzip2->new(1, 0, 0, 0, 1);
    my $in = $z;
    my $out = '';
    my $calls = 0;
    do { $st = $u->bzinflate($in, $out); $calls++ } while ($st == BZ_OK && $calls < 100000);
    ok($st == BZ_STREAM_END && $out eq $data, "limitOutput inflates the whole stream");
    ok($calls > 1, "in several calls ($calls)");
    is($in, "", "limitOutput consumes even with consume 0");
}

# Failures.
{
    my ($bad, $bst) = Compress::Raw::Bzip2->new(1, 10);
    ok(!defined $bad && $bst == BZ_PARAM_ERROR && "$bst" eq "Param Error", "block size 10 is refused");
    my ($u) = Compress::Raw::Bunzip2->new();
    my $junk = "BZh9 but no stream";
    my $out;
    $st = $u->bzinflate($junk, $out);
    ok($st == BZ_DATA_ERROR && "$st" eq "Data Error", "bad data: $st");
    is($u->status, "18446744073709551612", "status reads 2**64 - 4");
    my ($m) = Compress::Raw::Bunzip2->new();
    my $nomagic = "plain text";
    $st = $m->bzinflate($nomagic, $out);
    ok($st == BZ_DATA_ERROR_MAGIC && "$st" eq "Magic Error", "no bzip2 magic: $st");
    ok(!eval { $m->bzinflate("literal", $out); 1 }, "read-only input with consume dies");
    starts($@, "Compress::Raw::Bunzip2::bzinflate input parameter cannot be read-only when ConsumeInput is specified",
           "with its text");
    my $c = Compress::Raw::Bzip2->new();
    ok(!eval { $c->bzdeflate("\x{100}", $out); 1 }, "wide input dies");
    starts($@, "Wide character in Compress::Raw::Bzip2::bzdeflate input parameter", "with its text");
    ok(!eval { $c->bzdeflate("x", {}); 1 }, "a hash reference dies");
    starts($@, "deflate: buffer parameter is not a SCALAR reference", "named deflate");
    ok(!eval { $c->bzclose("literal"); 1 }, "a read-only output dies");
    starts($@, "close: buffer parameter is read-only", "named close");
    ok(!eval { Compress::Raw::Bzip2::bzdeflate($m, "x", $out); 1 }, "a decompressor is not a compressor");
    starts($@, "Compress::Raw::Bzip2::bzdeflate: s is not of type Compress::Raw::Bzip2", "with the type text");
    my $forged = bless \(my $n = 0 + $m), 'Compress::Raw::Bzip2';
    ok(!eval { $forged->bzdeflate("x", $out); 1 }, "a forged object is refused");
    ok(!eval { Compress::Raw::Bzip2->new(1, 1, 0, 0, 5); 1 }, "too many arguments die");
    starts($@, "Usage: Compress::Raw::Bzip2::new(className, appendOut=1, blockSize100k=1, workfactor=0, verbosity=0)",
           "with the usage");
}

# Subclasses, constants, version.
{
    @My::Bz::ISA = ('Compress::Raw::Bzip2');
    my $c = My::Bz->new();
    is(ref $c, "My::Bz", "new blesses into the class it is given");
    my $out;
    is($c->bzdeflate("sub", $out) + 0, BZ_RUN_OK, "and the object works");
    is_deeply([Compress::Raw::Bzip2::constant("BZ_FINISH")], [undef, 2], "constant BZ_FINISH");
    is_deeply([Compress::Raw::Bzip2::constant("BZ_NOPE")], ["BZ_NOPE is not a valid Bzip2 macro"],
              "an unknown name");
    ok(bzlibversion() =~ /^1\./, "bzlibversion: " . bzlibversion());
}

# python3's bz2 reads ours and we read its.
if (system("python3 -c 'import bz2' 2>/dev/null") == 0) {
    my $dir = $ENV{TMPDIR} // "/tmp";
    open my $fh, '>', "$dir/ours.bz2" or die $!;
    binmode $fh;
    print $fh $z;
    close $fh;
    my $back = `python3 -c 'import bz2, sys; sys.stdout.buffer.write(bz2.decompress(open(sys.argv[1], "rb").read()))' $dir/ours.bz2`;
    ok($back eq $data, "python3 decompresses our stream");
    my $theirs = `python3 -c 'import bz2, sys; sys.stdout.buffer.write(bz2.compress(b"python data " * 1000, 5))'`;
    my ($u) = Compress::Raw::Bunzip2->new();
    my $out;
    ok($u->bzinflate($theirs, $out) == BZ_STREAM_END && $out eq "python data " x 1000,
       "we decompress python3's stream");
    unlink "$dir/ours.bz2";
} else {
    ok(1, "python3 with bz2 not found: skipped");
}

done_testing();
