# Command output: backticks, qx and readpipe.
use Check;

my $dir = $ENV{TMPDIR};

is(scalar(`printf 'a\\nb\\n'`), "a\nb\n", "scalar context: the whole output");
my @lines = `printf 'a\\nb\\n'`;
is_deeply(\@lines, ["a\n", "b\n"], "list context: one value a line");
{
    local $/ = "x";
    is(scalar(`printf 'axb\\n'`), "axb\n", "scalar context ignores \$/");
    is($/, "x", "and leaves it as it was");
    @lines = `printf 'axbxc'`;
    is_deeply(\@lines, ["ax", "bx", "c"], "list context splits by \$/");
    $/ = undef;
    @lines = `printf 'a\\nb\\n'`;
    is_deeply(\@lines, ["a\nb\n"], "list context with \$/ undefined: one value");
}
is_deeply([`true`], [], "no output: an empty list");
is(scalar(`true`), "", "no output: an empty string");

# Exit status.
my $out = `echo out; exit 2`;
is($?, 512, "\$? is 512 for exit 2");
is($out, "out\n", "and the output is still returned");
`sh -c 'exit 3'`;
is($?, 768, "void context sets \$? too");
`true`;
is($?, 0, "success clears it");

# Void context reads the output to the end, so the command runs to its end
# rather than dying of a closed pipe.
`head -c 300000 /dev/zero; echo done > $dir/void`;
is($?, 0, "a command with much output is not cut short");
open(my $in, "<", "$dir/void") or die;
is(scalar(<$in>), "done\n", "and finishes");
close $in;

# A command that cannot start.
my $r = `/nonexistent/zz-command`;
ok(!defined $r, "a command that cannot start gives undef");
is($?, -1, "with \$? -1");
is(scalar(() = `/nonexistent/zz-command`), 0, "and nothing in list context");

# Interpolation.
my $word = "interpolated";
is(qx{echo $word}, "interpolated\n", "qx{} interpolates");
{
    local $ENV{ZZ_GLOB_T} = "from the shell";
    is(qx'echo $ZZ_GLOB_T', "from the shell\n", "qx'' leaves \$ to the shell");
}
is(readpipe("echo piped"), "piped\n", "readpipe runs its argument");
$_ = "echo default";
is(readpipe, "default\n", "readpipe defaults to \$_");

done_testing();
