# stat and readdir against what stat(1) and ls(1) report for the same files.
use Check;

my $dir = $ENV{TMPDIR} or die "TMPDIR must name a scratch directory";

sub put {
    my ($name, $bytes) = @_;
    open(my $out, ">", $name) or die "open $name: $!";
    print $out $bytes;
    close $out or die "close $name: $!";
}

# What a command prints, through a file, so that only system is needed.
sub run_tool {
    my ($cmd) = @_;
    my $out = "$dir/tool.out";
    system("$cmd > '$out'") == 0 or die "$cmd: $?";
    open(my $in, "<", $out) or die "open $out: $!";
    local $/;
    my $text = <$in>;
    close $in;
    unlink $out;
    return $text;
}

put("$dir/plain", "some bytes\n");
mkdir("$dir/sub") or die "mkdir: $!";
symlink("plain", "$dir/link") or die "symlink: $!";
link("$dir/plain", "$dir/hard") or die "link: $!";
put("$dir/.hidden", "");

# dev ino mode nlink uid gid rdev size atime mtime ctime blksize blocks
my $format = '%d %i %f %h %u %g %t:%T %s %X %Y %Z %o %b';
for my $name ("$dir/plain", "$dir/sub", "/dev/null") {
    my $want = run_tool("stat -c '$format' '$name'");
    chomp $want;
    my @st = stat($name);
    my $rdev = sprintf("%x:%x", ($st[6] >> 8) & 0xfff, ($st[6] & 0xff) | (($st[6] >> 12) & 0xfff00));
    my $got = join ' ', $st[0], $st[1], sprintf("%x", $st[2]), @st[3, 4, 5], $rdev, @st[7 .. 12];
    is($got, $want, "the thirteen fields of $name");
}
{
    my $want = run_tool("stat -c '%i %f %s' '$dir/link'");
    chomp $want;
    my @st = lstat("$dir/link");
    is(join(' ', $st[1], sprintf("%x", $st[2]), $st[7]), $want, 'lstat of a symbolic link');
}

# Every entry, dot files and . and .. included, as ls -a lists them.
{
    my @want = split /\n/, run_tool("ls -a '$dir'");
    opendir(my $dh, $dir) or die "opendir: $!";
    my @got = sort grep { $_ ne 'tool.out' } readdir $dh;
    closedir $dh;
    is(join(',', @got), join(',', sort grep { $_ ne 'tool.out' } @want), 'readdir lists what ls -a lists');
}
done_testing();
