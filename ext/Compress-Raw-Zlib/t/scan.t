# Inflate-scan streams: finding the blocks of a stored stream, marking its
# last block as not final and continuing it with a new deflate stream.
use Check;
use Compress::Raw::Zlib;

sub starts {
    my ($got, $want, $name) = @_;
    is(substr($got // '', 0, length $want), $want, $name);
}

sub raw_deflate {
    my ($input, @opts) = @_;
    my ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1, -WindowBits => -15, @opts);
    my $out;
    $d->deflate($input, $out);
    $d->flush($out);
    return $out;
}

sub raw_inflate {
    my ($input) = @_;
    my ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => -15);
    my $out;
    my $st = $i->inflate($input, $out);
    return $st == Z_STREAM_END ? $out : "status $st";
}

my $seed = 7;
sub noise {
    my ($n) = @_;
    my $s = '';
    while (length $s < $n) {
        $seed = ($seed * 69069 + 1) % 4294967296;
        $s .= ($seed >> 16) % 5 ? chr(97 + ($seed >> 8) % 26) : " ";
    }
    return $s;
}

# Appends $more to the compressed $z of $old; returns the new compressed data.
sub append_stream {
    my ($z, $more, @opts) = @_;
    my ($s, $st) = Compress::Raw::Zlib::InflateScan->new(-WindowBits => -15, -CRC32 => 1, @opts);
    my $copy = $z;
    $st = $s->scan($copy);
    return (undef, "scan: $st") unless $st == Z_STREAM_END;
    my $at = $s->getLastBlockOffset;
    my $byte = substr($z, $at, 1);
    $s->resetLastBlockByte($byte);
    substr($z, $at, 1) = $byte;
    $z = substr($z, 0, $s->getEndOffset);
    my ($d, $dst) = $s->createDeflateStream(-WindowBits => -15, -AppendOutput => 1, -CRC32 => 1);
    return (undef, "create: $dst") unless $d;
    $d->deflate($more, $z);
    $d->flush($z);
    return ($z, $d);
}

# Old outputs of sizes that leave the window at every rotation case.
for my $size (100, 32769, 40000, 65535, 65536, 100000) {
    my $old = noise($size);
    my $more = substr($old, -3000) . "and then something new";
    my ($z, $d) = append_stream(raw_deflate($old), $more);
    ok(defined $z && raw_inflate($z) eq $old . $more, "continued stream after $size bytes");
    is($d->crc32, crc32($old . $more), "the crc32 goes on across the join ($size)") if ref $d;
}

# The offsets of one stream and the bit resetLastBlockByte flips.
{
    my $old = noise(5000);
    my $z = raw_deflate($old);
    my ($s) = Compress::Raw::Zlib::InflateScan->new(-WindowBits => -15);
    my $copy = $z . "after";
    my $st = $s->scan($copy);
    ok($st == Z_STREAM_END && "$st" eq "stream end", "scan to the end of the stream");
    is($copy, "after", "the bytes after the stream stay in the buffer");
    is($s->inflateCount, 5000, "inflateCount");
    is($s->uncompressedBytes, 5000, "uncompressedBytes");
    is($s->compressedBytes, length $z, "compressedBytes");
    is($s->getLastBufferOffset, length $z, "getLastBufferOffset");
    my $end = $s->getEndOffset;
    ok($end == length($z) - 1 || $end == length $z, "getEndOffset is the byte the final block ends in");
    my $at = $s->getLastBlockOffset;
    ok($at >= 0 && $at < length $z, "getLastBlockOffset lies in the stream");
    my $byte = substr($z, $at, 1);
    my $before = $byte;
    $s->resetLastBlockByte($byte);
    is(unpack("%32b*", $before ^ $byte), 1, "resetLastBlockByte flips one bit");
    my $undef;
    $s->resetLastBlockByte($undef);
    ok(!defined $undef, "an undefined byte is left alone");
    # A stream whose final block is no longer final does not end.
    my $cut = $z;
    substr($cut, $at, 1) = $byte;
    my ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => -15);
    my $out;
    $st = $i->inflate($cut, $out);
    ok($st == Z_OK && $out eq $old, "the stream now waits for more blocks");
}

# Empty input, bad data, reset.
{
    my ($s) = Compress::Raw::Zlib::InflateScan->new(-WindowBits => -15);
    my $empty = "";
    my $st = $s->scan($empty);
    ok($st == Z_OK && "$st" eq "", "scan of nothing is Z_OK");
    is($s->inflateCount, 0, "and produces nothing");
    my $bad = "\xff\xff\xff\xff";
    $st = $s->scan($bad);
    ok($st == Z_DATA_ERROR, "bad data is Z_DATA_ERROR");
    my $status = $s->status;
    ok($status == -3 && "$status" eq "data error", "status of a scan stream is a dual value");
    is($s->inflateReset + 0, Z_OK, "inflateReset");
    my $again = raw_deflate("short");
    is($s->scan($again) + 0, Z_STREAM_END, "the stream scans again after a reset");
    ok(!eval { $s->scan("\x{100}"); 1 }, "wide input dies");
    starts($@, "Wide character in Compress::Raw::Zlib::InflateScan::scan input parameter at ",
           "with its text");
    ok(!eval { $s->_createDeflateStream(0, 6, 8, -15, 8, 0); 1 }, "wrong argument count dies");
    starts($@, "Usage: Compress::Raw::Zlib::inflateScanStream::_createDeflateStream(inf_s, flags, level, method, windowBits, memLevel, strategy, bufsize)",
           "with its usage");
    ok(!eval { Compress::Raw::Zlib::inflateScanStream::_createDeflateStream(
                   scalar(Compress::Raw::Zlib::Inflate->new()), 0, 6, 8, -15, 8, 0, 4096); 1 },
       "an inflate stream is not a scan stream");
    starts($@, "Compress::Raw::Zlib::inflateScanStream::_createDeflateStream: inf_s is not of type Compress::Raw::Zlib::inflateScanStream",
           "the parameter is named inf_s");
    ok(!eval { $s->resetLastBlockByte("x"); 1 }, "resetLastBlockByte of a read-only byte dies");
    my ($dd) = Compress::Raw::Zlib::Deflate->new(-Dictionary => "words", -AppendOutput => 1);
    my $zd;
    $dd->deflate("words and words", $zd);
    $dd->flush($zd);
    my ($ds) = Compress::Raw::Zlib::InflateScan->new();
    $st = $ds->scan($zd);
    is($st + 0, Z_NEED_DICT, "a stream that needs a dictionary ends the scan");
    my ($d, $dst) = $s->createDeflateStream(-WindowBits => -15, -Level => 99);
    ok(!defined $d && $dst == Z_STREAM_ERROR, "refused parameters give no object");
}

done_testing();
