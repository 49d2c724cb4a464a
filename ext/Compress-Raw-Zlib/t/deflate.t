# Deflate streams: output byte-identical to python3's zlib with the same
# parameters, buffer handling, flushing, parameter changes and dictionaries.
use Check;
use Compress::Raw::Zlib;

# Text with repeats and some incompressible bytes, 200 kB.
my $data = '';
my $x = 12345;
for my $i (1 .. 4000) {
    $data .= "line $i of the sample, with words that repeat: alpha beta gamma\n";
    $x = ($x * 1103515245 + 12345) % 2147483648;
    $data .= pack("N", $x);
}

sub deflate_all {
    my ($input, $piece, @opts) = @_;
    my ($d, $st) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1, @opts);
    die "new: $st" unless $d;
    my $out = '';
    # In pieces, so that the stream spans several calls.
    for (my $at = 0; $at < length $input; $at += $piece) {
        $st = $d->deflate(substr($input, $at, $piece), $out);
        die "deflate: $st" unless $st == Z_OK;
    }
    $st = $d->flush($out);
    die "flush: $st" unless $st == Z_OK;
    return $out;
}

sub inflate_all {
    my ($input, @opts) = @_;
    my ($i, $st) = Compress::Raw::Zlib::Inflate->new(@opts);
    my $out;
    $st = $i->inflate($input, $out);
    return ($out, $st);
}

my $python = system("python3 -c 1 2>/dev/null") == 0;
my $tmp = ($ENV{TMPDIR} // "/tmp") . "/zlib-deflate.$$";
my @params = (
    # level, windowBits, memLevel, strategy
    [-1, 15, 8, Z_DEFAULT_STRATEGY],
    [9, 15, 9, Z_DEFAULT_STRATEGY],
    [1, -15, 8, Z_DEFAULT_STRATEGY],
    [6, 31, 8, Z_FILTERED],
    [0, 15, 8, Z_DEFAULT_STRATEGY],
    [6, 9, 1, Z_HUFFMAN_ONLY],
    [4, 12, 5, Z_RLE],
    [6, 15, 8, Z_FIXED],
);
if ($python) {
    open my $fh, '>', $tmp or die "$tmp: $!";
    binmode $fh;
    print $fh $data;
    close $fh;
}
for my $p (@params) {
    my ($level, $wbits, $mem, $strategy) = @$p;
    my $got = deflate_all($data, length $data, -Level => $level, -WindowBits => $wbits,
                          -MemLevel => $mem, -Strategy => $strategy);
    my ($back, $st) = inflate_all($got, -WindowBits => $wbits);
    ok($st == Z_STREAM_END && $back eq $data, "round trip with @$p");
    my $pieces = deflate_all($data, 70000, -Level => $level, -WindowBits => $wbits,
                             -MemLevel => $mem, -Strategy => $strategy);
    ($back, $st) = inflate_all($pieces, -WindowBits => $wbits);
    ok($st == Z_STREAM_END && $back eq $data, "round trip in pieces with @$p");
    # Stored blocks follow the sizes of the output buffers: level 0 only
    # round-trips.
    if ($python && $level != 0) {
        my $want = `python3 -c 'import sys, zlib; d = open(sys.argv[1], "rb").read(); c = zlib.compressobj($level, zlib.DEFLATED, $wbits, $mem, $strategy); sys.stdout.write((c.compress(d) + c.flush()).hex())' $tmp`;
        ok(unpack("H*", $got) eq $want, "same bytes as python3 with @$p");
    }
}
unlink $tmp;
ok(1, "python3 not found: byte comparisons skipped") unless $python;

# Output buffers: replaced without AppendOutput, added to with it.
{
    my $d = Compress::Raw::Zlib::Deflate->new();
    my $out = "old";
    is($d->deflate("", $out), "", "empty input: status prints as empty");
    is($out, "", "output replaced without AppendOutput");
    my ($a, $st) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1);
    $out = "old";
    $a->deflate($data, $out);
    $a->flush($out);
    is(substr($out, 0, 3), "old", "AppendOutput keeps what the output held");
    is($a->compressedBytes, length($out) - 3, "compressedBytes counts only the added bytes");
    is($a->uncompressedBytes, length $data, "uncompressedBytes");
    is($a->total_in, length $data, "total_in");
    my ($back) = inflate_all(substr($out, 3));
    ok($back eq $data, "appended stream inflates");
}

# Flush kinds and their statuses.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1);
    my $out;
    $d->deflate("abc" x 100, $out);
    my $st = $d->flush($out, Z_SYNC_FLUSH);
    ok($st == Z_OK && substr($out, -4) eq "\0\0\xff\xff", "Z_SYNC_FLUSH ends in an empty stored block");
    $st = $d->flush($out, Z_SYNC_FLUSH);
    is($st + 0, Z_BUF_ERROR, "a flush with nothing to do is Z_BUF_ERROR");
    is("$st", "buffer error", "and prints its text");
    is($d->status, -5, "status of a deflate stream is signed");
    $st = $d->flush($out);
    ok($st == Z_OK && "$st" eq "", "finishing returns Z_OK for zlib's stream end");
    my ($back) = inflate_all($out);
    is($back, "abc" x 100, "sync-flushed stream inflates");
}

# Level and strategy between calls; a bufsize-only change.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1, -Level => 1, -Bufsize => 100);
    my $out;
    $d->deflate(substr($data, 0, 50000), $out);
    is($d->deflateParams(-Bufsize => 333), "", "deflateParams with Bufsize only");
    is($d->get_Bufsize, 333, "get_Bufsize after the change");
    is($d->get_Level, 1, "the level stays");
    is($d->deflateParams(-Level => 9, -Strategy => Z_FILTERED) + 0, Z_OK, "level and strategy change");
    is($d->get_Level, 9, "get_Level");
    is($d->get_Strategy, Z_FILTERED, "get_Strategy");
    $d->deflate(substr($data, 50000), $out);
    $d->flush($out);
    my ($back, $st) = inflate_all($out);
    ok($st == Z_STREAM_END && $back eq $data, "stream with changed parameters inflates");
    is($d->deflateTune(4, 4, 8, 4), 0, "deflateTune returns a plain status");
}

# Checksums of the input, reset.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new(-CRC32 => 1, -ADLER32 => 1);
    my $out;
    $d->deflate("123456789", $out);
    is(sprintf("%08x", $d->crc32), "cbf43926", "running crc32");
    is($d->adler32, adler32("123456789"), "running adler32");
    is($d->deflateReset + 0, Z_OK, "deflateReset");
    is($d->crc32, 0, "crc32 restarts");
    is($d->adler32, 1, "adler32 restarts");
    is($d->compressedBytes, 0, "counts restart");
}

# Dictionaries.
{
    my $dict = "alpha beta gamma line of the sample";
    my ($d, $st) = Compress::Raw::Zlib::Deflate->new(-Dictionary => $dict);
    is($d->dict_adler, adler32($dict), "dict_adler is the dictionary's adler32");
    my $out;
    $d->deflate("line 1 alpha beta gamma", $out);
    my $tail;
    $d->flush($tail);
    $out .= $tail;
    my ($back, $ist) = inflate_all($out);
    is($ist + 0, Z_NEED_DICT, "inflate without the dictionary asks for it");
    is("$ist", "need dictionary", "Z_NEED_DICT text");
    ($back, $ist) = inflate_all($out, -Dictionary => $dict);
    is($back, "line 1 alpha beta gamma", "inflate with the dictionary");
    my $wide = "\x{100}abc";
    ok(!eval { Compress::Raw::Zlib::Deflate->new(-Dictionary => $wide); 1 }, "wide dictionary dies");
    like_msg($@, "Wide character in Compress::Raw::Zlib::Deflate::new dicrionary parameter");
    my ($bad, $bst) = Compress::Raw::Zlib::Deflate->new(-Level => 42);
    ok(!defined $bad, "rejected parameters give no object");
    is($bst + 0, Z_STREAM_ERROR, "and Z_STREAM_ERROR");
    is("$bst", "stream error", "with its text");
}

sub like_msg {
    my ($got, $start) = @_;
    is(substr($got // '', 0, length $start), $start, "message: $start");
}

# Buffer arguments.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new();
    my $out;
    ok(!eval { $d->deflate([], $out); 1 }, "array reference as input dies");
    like_msg($@, "deflate: buffer parameter is not a SCALAR reference");
    my $in = "abc";
    my $r = \$in;
    ok(!eval { $d->deflate(\$r, $out); 1 }, "reference to a reference dies");
    like_msg($@, "deflate: buffer parameter is a reference to a reference");
    ok(!eval { $d->flush("constant"); 1 }, "read-only output dies");
    like_msg($@, "flush: buffer parameter is read-only");
    ok(!eval { $d->deflate("\x{263a}", $out); 1 }, "wide input dies");
    like_msg($@, "Wide character in Compress::Raw::Zlib::Deflate::deflate input parameter");
    ok(!eval { Compress::Raw::Zlib::deflateStream::deflate(bless(\my $n, 'Other'), "", $out); 1 },
       "a foreign object is refused");
    like_msg($@, "Compress::Raw::Zlib::deflateStream::deflate: s is not of type Compress::Raw::Zlib::deflateStream");
    my $forged = bless \(my $addr = 12345), 'Compress::Raw::Zlib::deflateStream';
    ok(!eval { $forged->deflate("x", $out); 1 }, "a forged object is refused");
    ok(!eval { $d->deflate("x"); 1 }, "wrong argument count dies");
    like_msg($@, "Usage: Compress::Raw::Zlib::deflateStream::deflate(s, buf, output)");

    my ($e) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1);
    my $u = "\x{e9}t\x{e9}";
    utf8::upgrade($u);
    my $o = "\x{e9}";
    utf8::upgrade($o);
    $e->deflate(\$u, \$o);
    $e->flush(\$o);
    ok(!utf8::is_utf8($o), "output loses the UTF-8 flag");
    is(substr($o, 0, 2), "\xc3\xa9", "and keeps the bytes of its encoding");
    my ($back) = inflate_all(substr($o, 2));
    is($back, "\xe9t\xe9", "downgraded input compresses as bytes");

    my $same = "same buffer " x 50;
    my ($f) = Compress::Raw::Zlib::Deflate->new();
    $f->deflate($same, $same);
    my $t;
    $f->flush($t);
    ($back) = inflate_all($same . $t);
    is($back, "same buffer " x 50, "input and output in one value");
    my $undef_out;
    is($f->deflate(undef, $undef_out), "", "undefined input is empty");
    is($undef_out, "", "undefined output becomes empty");
}

done_testing();
