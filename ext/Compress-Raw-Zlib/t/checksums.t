# Checksums, versions, the macro constants and the status values.
use Check;
use Compress::Raw::Zlib;

is(sprintf("%08X", crc32("123456789")), "CBF43926", "crc32 check value");
is(sprintf("%08X", adler32("Wikipedia")), "11E60398", "adler32 of Wikipedia");
is(crc32(""), 0, "crc32 of nothing");
is(adler32(""), 1, "adler32 of nothing");
is(crc32(undef), 0, "undefined buffer reads as empty");

my $text = "The quick brown fox jumps over the lazy dog" x 3;
my ($h1, $h2) = (substr($text, 0, 50), substr($text, 50));
for my $case (['crc32', \&crc32, \&crc32_combine], ['adler32', \&adler32, \&adler32_combine]) {
    my ($name, $sum, $combine) = @$case;
    is($sum->($h2, $sum->($h1)), $sum->($text), "$name continued from the first half");
    is($combine->($sum->($h1), $sum->($h2), length $h2), $sum->($text), "${name}_combine");
    is($sum->($text, undef), $sum->($text), "$name: an undefined start counts as absent");
    is($sum->(\$text), $sum->($text), "$name of a scalar reference");
}
ok(!eval { crc32("\x{100}"); 1 }, "wide characters die");
is(substr($@, 0, 44), "Wide character in Compress::Raw::Zlib::crc32", "with the crc32 text");
ok(!eval { adler32("\x{100}"); 1 }, "adler32 too");
is(substr($@, 0, 46), "Wide character in Compress::Raw::Zlib::adler32", "with its own text");
my $latin = "caf\x{e9}";
utf8::upgrade($latin);
is(crc32($latin), crc32("caf\xe9"), "an upgraded string is read as its characters' bytes");
ok(!eval { crc32(); 1 }, "crc32 without arguments dies");
is(substr($@, 0, 58), "Usage: Compress::Raw::Zlib::crc32(buf, crc=crcInitial) at ", "with its usage");

# Versions and the package variable.
ok(zlib_version() =~ /^1\.\d+/, "zlib_version is the library's");
my $n = ZLIB_VERNUM();
my ($major, $minor, $rev) = split /\./, ZLIB_VERSION;
is(join(".", $n >> 12, ($n >> 8) & 15, ($n >> 4) & 15), "$major.$minor.$rev",
   "ZLIB_VERNUM matches ZLIB_VERSION, the headers built against");
is($Compress::Raw::Zlib::gzip_os_code, 3, "gzip_os_code");

# The constant lookup itself.
is_deeply([Compress::Raw::Zlib::constant("Z_OK")], [undef, 0], "constant Z_OK");
is_deeply([Compress::Raw::Zlib::constant("Z_DEFAULT_COMPRESSION")], [undef, -1],
          "the longest name");
is_deeply([Compress::Raw::Zlib::constant("DEF_WBITS")],
          ["Your vendor has not defined Zlib macro DEF_WBITS, used"], "a name not defined here");
is_deeply([Compress::Raw::Zlib::constant("Z_SEVENTEEN_CHARS")],
          ["Z_SEVENTEEN_CHARS is not a valid Zlib macro"], "an unknown name");
ok(!eval { my $x = DEF_WBITS; 1 }, "using the undefined constant dies");
is(substr($@, 0, 54), "Your vendor has not defined Zlib macro DEF_WBITS, used", "with the lookup's text");
my %want = (Z_OK => 0, Z_STREAM_END => 1, Z_NEED_DICT => 2, Z_ZEVED => -1, Z_STREAM_ERROR => -2,
            Z_DATA_ERROR => -3, Z_MEM_ERROR => -4, Z_BUF_ERROR => -5, Z_VERSION_ERROR => -6,
            Z_NO_FLUSH => 0, Z_PARTIAL_FLUSH => 1, Z_SYNC_FLUSH => 2, Z_FULL_FLUSH => 3,
            Z_FINISH => 4, Z_BLOCK => 5, Z_FILTERED => 1, Z_HUFFMAN_ONLY => 2, Z_RLE => 3,
            Z_FIXED => 4, Z_DEFLATED => 8, MAX_WBITS => 15, MAX_MEM_LEVEL => 9, OS_CODE => 3,
            Z_BINARY => 0, Z_ASCII => 1, Z_UNKNOWN => 2, Z_NULL => 0);
my @wrong = grep { (Compress::Raw::Zlib::constant($_))[1] != $want{$_} } sort keys %want;
is("@wrong", "", "the values of the constants");

# Status values: the number and the text at once.
my $i = Compress::Raw::Zlib::Inflate->new();
my $out;
my $junk = "not zlib data";
my $st = $i->inflate($junk, $out);
ok($st == Z_DATA_ERROR && $st == -3, "a data error compares as -3");
is("$st", "data error", "and prints as its text");
is($i->status, 18446744073709551613, "an inflate stream's status reads 2**64 - 3");
my ($d, $ok) = Compress::Raw::Zlib::Deflate->new();
ok($ok == 0 && "$ok" eq "" && !$ok, "Z_OK is 0, prints empty and is false");
my %texts = (2 => "need dictionary", 1 => "stream end", -2 => "stream error",
             -4 => "insufficient memory", -5 => "buffer error", -6 => "incompatible version");
my ($bad, $vst) = Compress::Raw::Zlib::Deflate->new(-WindowBits => 3);
is("$vst", $texts{-2}, "a refused creation's status text");

done_testing();
