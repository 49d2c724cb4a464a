# IO::File: the forms of its open modes, anonymous temporary files,
# IO::Seekable's positions, binmode, and the usage texts.
use Check;
use IO::File;

my $dir = $ENV{TMPDIR};
my $path = "$dir/f";

sub slurp {
    open(my $fh, "<", $_[0]) or return undef;
    local $/;
    return scalar <$fh>;
}
sub spew {
    open(my $fh, ">", $_[0]) or die "$_[0]: $!";
    print $fh $_[1];
}

# Each mode: what the file held, what is written, what can be read, what
# the file holds after.
my @modes = (
    # mode, before, write, read back after seek 0, after
    ["r",   "abc", undef, "abc", "abc"],
    ["<",   "abc", undef, "abc", "abc"],
    ["rb",  "abc", undef, "abc", "abc"],
    ["w",   "abc", "xy",  undef, "xy"],
    [">",   "abc", "xy",  undef, "xy"],
    ["wb",  "abc", "xy",  undef, "xy"],
    ["a",   "abc", "xy",  undef, "abcxy"],
    [">>",  "abc", "xy",  undef, "abcxy"],
    ["r+",  "abc", "X",   "Xbc", "Xbc"],
    ["+<",  "abc", "X",   "Xbc", "Xbc"],
    ["w+",  "abc", "xy",  "xy",  "xy"],
    ["+>",  "abc", "xy",  "xy",  "xy"],
    ["a+",  "abc", "xy",  "abcxy", "abcxy"],
    ["r+b", "abc", "X",   "Xbc", "Xbc"],
    ["<:raw", "abc", undef, "abc", "abc"],
    [O_RDONLY, "abc", undef, "abc", "abc"],
    [O_WRONLY | O_TRUNC, "abc", "xy", undef, "xy"],
    [O_WRONLY | O_APPEND, "abc", "xy", undef, "abcxy"],
    [O_RDWR, "abc", "X", "Xbc", "Xbc"],
);
for my $case (@modes) {
    my ($mode, $before, $write, $read, $after) = @$case;
    spew($path, $before);
    my $fh = IO::File->new($path, $mode);
    ok($fh, "mode $mode opens") or diag("$!"), next;
    is(ref $fh, "IO::File", "mode $mode: an IO::File");
    $fh->print($write) if defined $write;
    if (defined $read) {
        $fh->seek(0, SEEK_SET);
        is(join("", $fh->getlines), $read, "mode $mode reads");
    }
    $fh->close;
    is(slurp($path), $after, "mode $mode leaves the file");
}

# Creation, permissions, and the forms that fail.
my $new = "$dir/new";
my $fh = IO::File->new($new, O_WRONLY | O_CREAT | O_EXCL, 0600);
ok($fh, "O_CREAT|O_EXCL creates a file");
is((stat $new)[2] & 0777, 0600 & ~umask, "with the permissions given");
$fh->close;
$! = 0;
is(IO::File->new($new, O_WRONLY | O_CREAT | O_EXCL), undef, "not twice");
ok($!{EEXIST}, "EEXIST");
is(IO::File->new("$dir/none", "r"), undef, "a missing file");
ok($!{ENOENT}, "ENOENT");
ok(IO::File->new("$dir/made", O_WRONLY | O_CREAT), "O_CREAT without permissions");
is((stat "$dir/made")[2] & 0777, 0666 & ~umask, "uses 0666");
spew($path, "two\nlines\n");
my $two = IO::File->new($path);
is($two->getline, "two\n", "a path alone opens for reading");
my $by_open = IO::File->new;
ok($by_open->open("<$path"), "open with a two-argument mode");
is($by_open->getline, "two\n", "reads");
ok($by_open->open($path, "r"), "open again on the same handle");
eval { IO::File->new($path, "rw") };
ok($@ =~ /^IO::Handle: bad open mode: rw at /, "a bad mode dies") or diag($@);

# Positions.
spew($path, "0123456789");
my $s = IO::File->new($path, "r");
ok($s->seek(4, SEEK_SET), "seek");
is($s->tell, 4, "tell");
is($s->getc, "4", "reads there");
my $pos = $s->getpos;
is(length $pos, 8, "getpos gives an opaque position");
$s->seek(0, SEEK_END);
is($s->tell, 10, "SEEK_END");
ok($s->setpos($pos), "setpos");
is($s->getc, "5", "back where getpos was");
$! = 0;
is($s->setpos("nonsense"), undef, "setpos of a value getpos did not make");
ok($!{EINVAL}, "EINVAL");
is($s->sysseek(2, SEEK_SET), 2, "sysseek");
sysread($s, my $b, 2);
is($b, "23", "reads there beneath the buffer");
is($s->sysseek(0, SEEK_SET), "0 but true", "sysseek to 0 is true");
my $mpos = do { open(my $m, "<", \"abcdef"); $m->seek(3, 0); $m->tell };
is($mpos, 3, "seek and tell on an in-memory handle");

# binmode.
spew($path, "\xe2\x82\xac\n");
my $u = IO::File->new($path, "r");
ok($u->binmode(":utf8"), "binmode with a layer");
my $line = $u->getline;
is(length $line, 2, "reads characters");
ok($u->binmode, "binmode without one");

# Anonymous temporary files.
my $tmp = IO::File->new_tmpfile;
is(ref $tmp, "IO::File", "new_tmpfile");
ok($tmp->print("temp\n"), "writes");
$tmp->seek(0, 0);
is($tmp->getline, "temp\n", "and reads");
my @links = (stat $tmp)[3];
is($links[0], 0, "the file has no name");
my $class = IO::File::new_tmpfile("Not::There::Yet");
is(ref $class, "Not::There::Yet", "new_tmpfile blesses into a class not yet made");
ok(%Not::There::Yet::, "whose package exists now");
ok(!grep({ /^_GEN_/ } keys %IO::File::), "no name of the package keeps the glob");

# Usage texts.
eval { IO::File->new(1, 2, 3, 4) };
ok($@ =~ /^usage: IO::File->new\(\[FILENAME \[,MODE \[,PERMS\]\]\]\) at /, "new") or diag($@);
eval { $s->open };
ok($@ =~ /^usage: \$fh->open\(FILENAME \[,MODE \[,PERMS\]\]\) at /, "open") or diag($@);
eval { $s->open($path, "<:raw", 0666) };
ok($@ =~ /^usage: \$fh->open\(FILENAME, IOLAYERS\) at /, "open with layers") or diag($@);
eval { $s->seek(0) };
ok($@ =~ /^usage: \$io->seek\(POS, WHENCE\) at /, "seek") or diag($@);
eval { $s->tell(0) };
ok($@ =~ /^usage: \$io->tell\(\) at /, "tell") or diag($@);
eval { $s->sysseek(0) };
ok($@ =~ /^usage: \$io->sysseek\(POS, WHENCE\) at /, "sysseek") or diag($@);
eval { IO::Seekable::getpos() };
ok($@ =~ /^Usage: IO::Seekable::getpos\(handle\) at /, "getpos") or diag($@);
eval { IO::Seekable::setpos($s) };
ok($@ =~ /^Usage: IO::Seekable::setpos\(handle, pos\) at /, "setpos") or diag($@);
eval { IO::File::new_tmpfile(1, 2) };
ok($@ =~ /^Usage: IO::File::new_tmpfile\(packname = "IO::File"\) at /, "new_tmpfile") or diag($@);

# What it exports.
ok(defined &main::SEEK_SET && defined &main::O_CREAT, "IO::File exports SEEK_* and O_*");
package Other;
use IO qw(Handle Seekable);
main::ok(defined &IO::Seekable::tell, "use IO loads the classes named");
eval "use IO qw(NoSuchClass); 1";
main::ok($@ =~ m{^Can't locate IO/NoSuchClass\.zm}, "and dies for a class that is not there")
    or main::diag($@);
package main;

done_testing();
