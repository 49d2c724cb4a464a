# The ARGV loop: <> over @ARGV, $ARGV, eof(), names taken literally, missing
# files; in-place editing through $^I and through -i.
use Check;

my $dir = $ENV{TMPDIR};

sub slurp {
    open(my $in, "<", shift) or return "open failed: $!";
    local $/;
    my $text = <$in>;
    return defined $text ? $text : "";
}

sub spew {
    my ($name, $text) = @_;
    open(my $out, ">", $name) or die "can't write $name: $!";
    print $out $text;
    close $out;
}

# What a shell command prints, through a file.
sub shell {
    my $cmd = shift;
    system("($cmd) > $dir/shell.out 2>&1");
    return slurp("$dir/shell.out");
}

spew("$dir/a", "a1\na2\n");
spew("$dir/b", "b1\n");
spew("$dir/x |", "literal\n");

@ARGV = ("$dir/a", "$dir/b");
my ($text, @names, @ends) = ("");
while (<>) {
    $text .= $_;
    push @names, $ARGV;
    push @ends, eof() ? 1 : 0;
}
is($text, "a1\na2\nb1\n", 'while (<>) reads the files one after the other');
is_deeply(\@names, ["$dir/a", "$dir/a", "$dir/b"], '$ARGV names the file being read');
is_deeply(\@ends, [0, 0, 1], 'eof() is true only at the end of the last file');

@ARGV = ("$dir/x |");
$text = join "", <ARGV>;
is($text, "literal\n", 'a name ending in a bar is read as a file');
@ARGV = ("<$dir/a");
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, shift };
    $text = join "", <>;
    is($text, "", 'a name starting with < is no open mode');
    like_start($warned[0], "Can't open <$dir/a: No such file or directory", '... it names no file');
}

{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, shift };
    @ARGV = ("$dir/nosuch", "$dir/b");
    $text = join "", <>;
    is($text, "b1\n", 'a missing file is skipped and the loop goes on');
    is(scalar(@warned), 1, '... with one warning');
    like_start($warned[0], "Can't open $dir/nosuch: No such file or directory", '... that names it');
}

sub like_start {
    my ($got, $want, $name) = @_;
    is(substr(defined $got ? $got : "", 0, length $want), $want, $name);
}

# In-place editing from inside a program.
sub edit {
    my ($ext, @files) = @_;
    local $^I = $ext;
    local @ARGV = @files;
    while (<>) {
        s/1/one/;
        print;
    }
}

spew("$dir/e1", "x1\n");
spew("$dir/e2", "y1\n");
system("chmod 640 $dir/e1");
edit(".bak", "$dir/e1", "$dir/e2");
is(slurp("$dir/e1"), "xone\n", 'in-place editing rewrites the first file');
is(slurp("$dir/e2"), "yone\n", '... and the second');
is(slurp("$dir/e1.bak"), "x1\n", 'the backup keeps the old content');
is(shell("stat -c %a $dir/e1"), "640\n", 'the new file has the old one\'s mode');

spew("$dir/n1", "n1\n");
edit("", "$dir/n1");
is(slurp("$dir/n1"), "none\n", 'without a backup text the file is rewritten');
is(shell("ls -A $dir | grep -c '^n1' || true"), "1\n", '... and no backup is left');

spew("$dir/s1", "s1\n");
system("mkdir $dir/old");
system("cd $dir && $^X '-iold/*.orig' -pe s/1/one/ s1");
is(slurp("$dir/s1") . slurp("$dir/old/s1.orig"), "sone\ns1\n", 'each "*" of the backup text stands for the name');
spew("$dir/star", "star1\n");
edit("*", "$dir/star");
is(slurp("$dir/star"), "starone\n", 'a backup text of "*" alone makes no backup');

# A failed edit keeps the original.
spew("$dir/keep", "keep1\n");
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, shift };
    edit("$dir/nodir/*.bak", "$dir/keep");
    like_start($warned[0], "Can't rename $dir/keep to $dir/nodir/$dir/keep.bak: No such file or directory, skipping file",
               'a backup that cannot be made warns');
}
is(slurp("$dir/keep"), "keep1\n", '... and the original stays as it was');
is(shell("ls -A $dir | grep -c zorvi || true"), "0\n", '... with no new file left beside it');

{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, shift };
    system("mkdir $dir/sub");
    edit(".bak", "$dir/sub");
    like_start($warned[0], "Can't do inplace edit: $dir/sub is not a regular file", 'a directory is skipped');
}

# The -i switch end to end.
spew("$dir/w1", "w1\n");
spew("$dir/w2", "w2\n");
is(system($^X, '-i.orig', '-pe', 's/w/W/', "$dir/w1", "$dir/w2"), 0, '-i.orig runs');
is(slurp("$dir/w1") . slurp("$dir/w2"), "W1\nW2\n", '... rewrites both files');
is(slurp("$dir/w1.orig") . slurp("$dir/w2.orig"), "w1\nw2\n", '... and keeps both backups');
is(system($^X, '-i', '-ne', 'print uc', "$dir/w1"), 0, '-i without a backup');
is(slurp("$dir/w1"), "W1\n", '... rewrites the file');
is(system($^X, '-i', '-ne', 'print "part\n"; die "stop\n"', "$dir/w2"), 255 << 8, 'a program that dies mid-edit');
is(slurp("$dir/w2"), "W2\n", '... leaves the original as it was');

SKIP: {
    if ($> == 0) {
        ok(1, 'skip: an unwritable directory stops nobody running as root');
        ok(1, 'skip');
        last SKIP;
    }
    system("mkdir $dir/ro; echo ro > $dir/ro/f; chmod 555 $dir/ro");
    my $err = shell("$^X -i -pe s/ro/RO/ $dir/ro/f");
    like_start($err, "Can't do inplace edit on $dir/ro/f: Permission denied", 'an unwritable directory warns');
    is(slurp("$dir/ro/f"), "ro\n", '... and the original stays');
    system("chmod 755 $dir/ro");
}
done_testing();
