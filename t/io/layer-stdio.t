# The stdio layer: handles on the system library's own streams.
use Check;

my $dir = $ENV{TMPDIR};
my $f = "$dir/data";

sub names { join(' ', ZorvIO::get_layers($_[0])) }

sub raw {
    open(my $in, '<:raw', $_[0]) or die "open: $!";
    local $/;
    my $text = <$in>;
    return defined $text ? $text : '';
}

# Writing and reading through a stream.
open(my $out, '>:stdio', $f) or die "open: $!";
is(names($out), 'stdio', 'the stdio layer opens the file itself');
print $out "one\n", "two\n";
printf $out "%03d\n", 7;
ok(close($out), 'close');
is(raw($f), "one\ntwo\n007\n", 'what was written through the stream');
open($out, '>>:stdio', $f) or die;
print $out "four\n";
close $out;
open(my $in, '<:stdio', $f) or die;
is(join('|', <$in>), "one\n|two\n|007\n|four\n", 'append, then read line by line');
ok(eof($in), 'eof at the end');
ok(seek($in, 4, 0), 'seek');
is(tell($in), 4, '... tell');
read($in, my $buf, 3);
is($buf, 'two', '... read from there');
is(getc($in), "\n", 'getc');
close $in;
ok(!open($in, '<:stdio', "$dir/none"), 'a missing file does not open');
is($! + 0, 2, '... with ENOENT');

# Switching layers above the stream.
open($in, '<:stdio', $f) or die;
binmode($in, ':stdio');
is(names($in), 'stdio', 'stdio is never pushed onto stdio');
binmode($in, ':crlf');
is(names($in), 'stdio crlf', 'a crlf layer above the stream');
is(scalar <$in>, "one\n", '... reads');
binmode($in);
is(names($in), 'stdio', 'binmode takes it away again');
is(scalar <$in>, "two\n", '... and reading goes on where it was');
close $in;
open($in, '<', $f) or die;
ok(!binmode($in, ':stdio'), 'stdio cannot be pushed without a mode onto an open handle');
is(names($in), 'unix zorvio', '... which keeps its layers');
close $in;

# A child run with ZORVIO=:stdio gets streams for its standard handles and its files.
my $child = "$dir/child.z";
open($out, '>', $child) or die;
print $out <<'CHILD';
sub names { join(' ', ZorvIO::get_layers($_[0])) }
print 'STDOUT ', names(*STDOUT), "\n";
print 'STDERR ', names(*STDERR), "\n";
open(my $fh, '<', $ARGV[0]) or die "open: $!";
print 'file ', names($fh), ' ', scalar(<$fh>);
open(my $dup, '>&=', *STDOUT) or die "dup: $!";
print $dup "through a second stream\n";
print 'close ', (close($dup) ? 1 : 0), "\n";
print "STDOUT still works\n";
CHILD
close $out;
my $log = "$dir/log";
open(my $save, '>&', *STDOUT) or die;
open(STDOUT, '>', $log) or die;
{
    local $ENV{ZORVIO} = ':stdio';
    system($^X, $child, $f);
}
open(STDOUT, '>&', $save) or die;
is($?, 0, 'the child ran');
is(raw($log), "STDOUT stdio\nSTDERR stdio\nfile stdio one\nthrough a second stream\n"
        . "close 1\nSTDOUT still works\n",
    '... on stdio layers, and closing a second stream kept the descriptor');

done_testing();
