# The stream dump, written by the C library to standard output: run in a
# child and read back.
use Check;

my $prog = <<'PROG';
use Compress::Raw::Zlib;
my ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1, -CRC32 => 1);
$d->DispStream("deflating");
my ($s) = Compress::Raw::Zlib::InflateScan->new(-ConsumeInput => 0);
$s->DispStream;
PROG
my $file = ($ENV{TMPDIR} // "/tmp") . "/dispstream.$$.zm";
open my $fh, '>', $file or die "$file: $!";
print $fh $prog;
close $fh;
my @lines = `"$^X" "$file"`;
unlink $file;
my $text = join '', @lines;

ok($text =~ /\ADispStream 0x\S+- deflating \n\n    stream           0x\S+\n/,
   "first lines with the message");
my ($deflate, $scan) = split /(?=^DispStream )/m, $text;
ok(defined $scan && $scan =~ /\ADispStream 0x\S+\n    stream /, "a dump without a message");
my @names = map { /^\s+(\w+)/ ? $1 : () } split /\n/, $deflate;
is("@names", "stream zalloc zfree opaque msg next_in next_out avail_in avail_out "
   . "total_in total_out adler bufsize dictionary dict_adler zip_mode crc32 adler32 flags "
   . "APPEND CRC32 ADLER32 CONSUME LIMIT window", "the lines in order");
ok($deflate =~ /^    bufsize          4096$/m, "bufsize");
ok($deflate =~ /^    flags            0x3$/m, "flags in hexadecimal");
ok($deflate =~ /^           APPEND    Enabled$/m && $deflate =~ /^           CONSUME   Disabled$/m,
   "one line per flag");
ok($deflate =~ /^    window           0x\(nil\)$/m, "a deflate stream has no window");
ok($scan =~ /^    window           0x(?!\(nil\))\S+$/m, "a scan stream shows its window");
ok($scan =~ /^    zip_mode         0$/m, "zip_mode");
ok($text =~ /\n\n\z/, "each dump ends in an empty line");
done_testing();
