# Writing a vec field far past the end of a string grows the string to reach
# it, whatever the offset and width: a field no memory can hold ends the
# program with the out-of-memory message, instead of a write that wraps to the
# start of the string or a crash.
use strict;
use warnings;
use Check;

my $limit = 800000; # kilobytes of address space, for the fields that would fit a machine
my ($prog, $out) = ("$ENV{TMPDIR}/prog", "$ENV{TMPDIR}/out");
# A refused allocation must come back to the program, also in a sanitizer build.
$ENV{ASAN_OPTIONS} = 'detect_leaks=0:allocator_may_return_null=1';

# Runs the program in a child, under the address-space limit when asked: its
# output (both streams) and how it ended.
sub run {
    my ($code, $limited) = @_;
    open my $fh, '>', $prog or die "$prog: $!";
    print $fh "\$| = 1;\n$code\n";
    close $fh;
    system('sh', '-c', ($limited ? 'ulimit -v "$3" && ' : '') . 'exec "$0" "$1" >"$2" 2>&1',
           $^X, $prog, $out, $limit);
    my $status = $? & 127 ? 'signal ' . ($? & 127) : 'exit ' . ($? >> 8);
    open $fh, '<', $out or die "$out: $!";
    my $text = join '', <$fh>;
    close $fh;
    return ($text, $status);
}

my @cases = (
    # Beyond any address space: 2**59 bytes, and offsets whose byte index
    # overflows 64 bits.
    ['vec($s, 2**62, 1) = 1', 0],
    ['vec($s, 2**62, 1) = 0', 0],
    ['vec($s, 2**61, 64) = 1', 0],
    ['vec($s, 2**63, 8) = 1', 0],
    ['vec($s, 2**64, 32) = 1', 0],
    ['vec($s, 9**9**9, 1) = 1', 0],
    ['vec($s, 0, 2**62) = 1', 0],
    ['for (vec($s, 2**62, 1)) { $_ = 1 }', 0],
    ['sub set { $_[0] = 1 } set(vec($s, 2**62, 1))', 0],
    ['my $r = \vec($s, 2**62, 1); $$r = 1', 0],
    # Fields a machine could hold, but not under the limit: they once wrapped
    # to offset 0 or passed for negative ones.
    ['vec($s, 2**32, 8) = 0x41', 1],
    ['vec($s, 2**31, 8) = 1', 1],
);

# A build that reserves more address space than the limit (a sanitizer build)
# cannot start under it: it does without the cases that need the limit.
my (undef, $probe) = run('1', 1);
@cases = grep { !$_->[1] } @cases if $probe ne 'exit 0';
for my $case (@cases) {
    my ($code, $limited) = @$case;
    my ($text, $status) = run("my \$s = 'abc'; $code; print \"wrote \$s\\n\";", $limited);
    is($status, 'exit 1', "$code: exit status 1");
    ok($text =~ /Out of memory!\n\z/ && $text !~ /wrote|ERROR/, "$code: out of memory")
        or diag($text);
}

done_testing();
