# Pipe opens that run a command.
use Check;

my $dir = $ENV{TMPDIR};

sub slurp {
    open(my $in, "<", shift) or return "open failed: $!";
    local $/;
    my $text = <$in>;
    return defined $text ? $text : "";
}

# Read pipes: two-argument, three-argument and list forms.
my $pid = open(my $p, "echo two-arg |");
ok($pid > 0, "a read pipe returns the child's pid");
is(scalar(<$p>), "two-arg\n", "two-argument read pipe");
ok(close($p), "close of a command that succeeded");
ok(open($p, "-|", "echo three-arg"), "three-argument read pipe");
is(scalar(<$p>), "three-arg\n", "through the shell-less command line");
close $p;
ok(open($p, "-|", "echo", "list", "form"), "list-form read pipe");
is(scalar(<$p>), "list form\n", "the list runs without a shell");
close $p;
ok(open($p, "-|:raw", "echo", "layered"), "layers after -|");
is(scalar(<$p>), "layered\n", "read through the layer");
close $p;

# Write pipes.
ok(open(my $w, "| cat > $dir/w1"), "two-argument write pipe");
print $w "written\n";
ok(close($w), "close waits for the writer");
is(slurp("$dir/w1"), "written\n", "the command got the data");
ok(open($w, "|-", "cat > $dir/w2"), "three-argument write pipe");
print $w "three\n";
close $w;
is(slurp("$dir/w2"), "three\n", "three-argument write pipe wrote");

# Exit status and failures.
# "exit 3" alone would name a program: a shell builtin needs the shell.
open($p, "-|", "exit 3;") or die;
ok(!close($p), "close of a command that exited 3 is false");
is($?, 768, "with \$? 768");
$! = 0;
my $r = open($p, "-|", "/nonexistent/command/zz");
ok(!defined $r, "a command that cannot run fails the open");
is($! + 0, 2, "with the child's ENOENT");
{
    my $warned = "";
    local $SIG{__WARN__} = sub { $warned .= shift };
    use warnings;
    ok(open($w, "| cat |"), "a bidirectional pipe opens as a write pipe");
    close $w;
    is(substr($warned, 0, 29), "Can't open bidirectional pipe", "and warns");
}

done_testing();
