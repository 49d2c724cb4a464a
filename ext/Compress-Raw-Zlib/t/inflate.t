# Inflate streams: consuming input, limited output, dictionaries, errors,
# resynchronising and the accessors.
use Check;
use Compress::Raw::Zlib;

my $data = join '', map { "record $_: " . ("xyz" x ($_ % 7)) . "\n" } 1 .. 5000;

sub compress {
    my ($input, @opts) = @_;
    my ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1, @opts);
    my $out;
    $d->deflate($input, $out);
    $d->flush($out);
    return $out;
}

sub starts {
    my ($got, $want, $name) = @_;
    is(substr($got // '', 0, length $want), $want, $name);
}

my $z = compress($data);

# The whole stream in one call, trailing bytes kept with ConsumeInput.
{
    my ($i, $st) = Compress::Raw::Zlib::Inflate->new(-CRC32 => 1, -ADLER32 => 1);
    is("$st", "", "new returns Z_OK in list context");
    my $in = $z . "TRAILER";
    my $out;
    $st = $i->inflate($in, $out);
    ok($st == Z_STREAM_END && "$st" eq "stream end", "the end of the stream is Z_STREAM_END");
    ok($out eq $data, "the data comes back");
    is($in, "TRAILER", "ConsumeInput leaves the bytes after the stream");
    is($i->inflateCount, length $data, "inflateCount");
    is($i->uncompressedBytes, length $data, "uncompressedBytes");
    is($i->compressedBytes, length $z, "compressedBytes");
    is($i->total_in, length $z, "total_in");
    is($i->total_out, length $data, "total_out");
    is($i->crc32, crc32($data), "running crc32 of the output");
    is($i->adler32, adler32($data), "running adler32 of the output");
    is($i->get_Bufsize, 4096, "get_Bufsize");
    ok(!defined $i->msg, "no message");
    is($i->inflateReset + 0, Z_OK, "inflateReset");
    is($i->crc32, 0, "inflateReset restarts the checksum");
    $in = $z;
    $st = $i->inflate($in, $out);
    ok($st == Z_STREAM_END && $out eq $data, "the stream inflates again after a reset");
}

# Byte by byte, appending, without consuming.
{
    my ($i) = Compress::Raw::Zlib::Inflate->new(-AppendOutput => 1, -ConsumeInput => 0);
    my $out = "";
    my $st;
    for my $k (0 .. length($z) - 1) {
        my $byte = substr($z, $k, 1);
        $st = $i->inflate($byte, $out);
        last if $st != Z_OK;
        is($byte, substr($z, $k, 1), "input kept without ConsumeInput") if $k == 0;
    }
    ok($st == Z_STREAM_END && $out eq $data, "byte-by-byte input");
    my $more = "x";
    $st = $i->inflate($more, $out);
    ok($st != Z_OK, "input after the end of the stream is refused: $st");
    ok($i->set_Append(0), "set_Append returns the previous state (on)");
    ok(!$i->set_Append(0), "and then the state it set (off)");
}

# A stream cut short returns Z_OK with all input used.
{
    my ($i) = Compress::Raw::Zlib::Inflate->new();
    my $half = substr($z, 0, length($z) / 2);
    my $out;
    my $st = $i->inflate($half, $out);
    ok($st == Z_OK && "$st" eq "", "a partial stream is Z_OK");
    is(length $half, 0, "and all its input is used");
    ok(length $out > 0 && substr($data, 0, length $out) eq $out, "with the data so far");
}

# LimitOutput: one step per call.
{
    my ($i) = Compress::Raw::Zlib::Inflate->new(-LimitOutput => 1, -Bufsize => 1000);
    my $in = $z;
    my ($out, $all, $calls, $st) = ('', '', 0);
    while (1) {
        $st = $i->inflate($in, $out);
        $calls++;
        $all .= $out;
        last if $st != Z_OK || $calls > 100000;
    }
    ok($st == Z_STREAM_END && $all eq $data, "LimitOutput inflates the whole stream");
    ok($calls > 2, "in several calls ($calls)");
    my ($fresh) = Compress::Raw::Zlib::Inflate->new(-LimitOutput => 1);
    my $empty = "";
    $st = $fresh->inflate($empty, $out);
    is($st + 0, Z_BUF_ERROR, "LimitOutput returns Z_BUF_ERROR when nothing can be done");
    is("$st", "buffer error", "with its text");
}

# Dictionaries.
{
    my $dict = "record xyzxyzxyz";
    my $zd = compress($data, -Dictionary => $dict);
    my ($i) = Compress::Raw::Zlib::Inflate->new(-Dictionary => $dict);
    my ($in, $out) = ($zd);
    my $st = $i->inflate($in, $out);
    ok($st == Z_STREAM_END && $out eq $data, "a stream with a dictionary inflates");
    is($i->dict_adler, adler32($dict), "dict_adler is the identifier the data asked for");
    my ($j) = Compress::Raw::Zlib::Inflate->new(-Dictionary => "some other words");
    $in = $zd;
    $st = $j->inflate($in, $out);
    is($st + 0, Z_DATA_ERROR, "a wrong dictionary is zlib's data error");
    my ($raw_d) = Compress::Raw::Zlib::Deflate->new(-WindowBits => -15, -Dictionary => $dict,
                                                    -AppendOutput => 1);
    my $rz;
    $raw_d->deflate("record xyzxyzxyz again", $rz);
    $raw_d->flush($rz);
    my ($r) = Compress::Raw::Zlib::Inflate->new(-WindowBits => -15, -Dictionary => $dict);
    $st = $r->inflate($rz, $out);
    ok($st == Z_STREAM_END && $out eq "record xyzxyzxyz again", "a raw stream's dictionary is set at once");
}

# gzip wrapping.
{
    my $gz = compress($data, -WindowBits => 31);
    is(substr($gz, 0, 2), "\x1f\x8b", "WindowBits 31 writes a gzip header");
    my ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => 31);
    my $out;
    ok($i->inflate($gz, $out) == Z_STREAM_END && $out eq $data, "and reads it back");
}

# Errors.
{
    my ($i) = Compress::Raw::Zlib::Inflate->new();
    my $out;
    ok(!eval { $i->inflate("literal", $out); 1 }, "read-only input with ConsumeInput dies");
    starts($@, "Compress::Raw::Zlib::Inflate::inflate input parameter cannot be read-only when ConsumeInput is specified",
           "with the ConsumeInput text");
    my $in = $z;
    ok(!eval { $i->inflate($in, "literal"); 1 }, "read-only output dies");
    starts($@, "inflate: buffer parameter is read-only", "with the read-only text");
    ok(!eval { $i->inflate([], $out); 1 }, "an array reference dies");
    starts($@, "inflate: buffer parameter is not a SCALAR reference", "with its text");
    my $wide = "\x{3b1}";
    ok(!eval { $i->inflate($wide, $out); 1 }, "wide input dies");
    starts($@, "Wide character in Compress::Raw::Zlib::Inflate::inflate input parameter", "with its text");
    my $bad = "\x78\x9c\xff\xff\xff";
    my $st = $i->inflate($bad, $out);
    ok($st == Z_DATA_ERROR && "$st" eq "data error", "corrupt data is Z_DATA_ERROR");
    is($i->status, "18446744073709551613", "status reads unsigned, 2**64 - 3");
    ok(defined $i->msg, "zlib's message: " . $i->msg);
    ok(!eval { Compress::Raw::Zlib::inflateStream::inflate(Compress::Raw::Zlib::Deflate->new(), $in, $out); 1 },
       "a deflate stream is not an inflate stream");
    starts($@, "Compress::Raw::Zlib::inflateStream::inflate: s is not of type Compress::Raw::Zlib::inflateStream",
           "with the type text");
    my $x = 1;
    ok(!eval { Compress::Raw::Zlib::inflateStream::DESTROY($x); 1 }, "DESTROY of a non-reference dies");
    starts($@, "Compress::Raw::Zlib::inflateStream::DESTROY: s is not a reference", "with its text");
    my ($j) = Compress::Raw::Zlib::Inflate->new();
    $j->DESTROY;
    ok(!eval { $j->inflate($in, $out); 1 }, "a destroyed stream is refused");
    my ($e, $est) = Compress::Raw::Zlib::Inflate->new(-WindowBits => 99);
    ok(!defined $e && $est == Z_STREAM_ERROR, "refused windowBits give no object and Z_STREAM_ERROR");
}

# inflateSync finds the next full-flush point.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1);
    my $stream;
    $d->deflate("first part " x 100, $stream);
    $d->flush($stream, Z_FULL_FLUSH);
    my $cut = length $stream;
    $d->deflate("second part " x 100, $stream);
    $d->flush($stream);
    my ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => -15);
    my $damaged = substr($stream, 10);
    my $st = $i->inflateSync($damaged);
    is($st + 0, Z_OK, "inflateSync finds a flush point");
    my $out;
    $st = $i->inflate($damaged, $out);
    is(substr($out, 0, 12), "second part ", "and inflating goes on after it");
    my $none = "no flush point here";
    $st = $i->inflateSync($none);
    ok($st == Z_DATA_ERROR, "no flush point is Z_DATA_ERROR");
    is($none, "", "with its input used");
}

done_testing();
