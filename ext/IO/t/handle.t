# IO::Handle's methods on files, pipes and in-memory handles, and the usage
# texts of the script half and of the compiled subs.
use Check;
use IO::Handle;
use IO::File;
use Fcntl qw(SEEK_SET);

my $dir = $ENV{TMPDIR};
my $file = "$dir/lines";
{
    open(my $fh, ">", $file) or die "$file: $!";
    print $fh "one\ntwo\nthree\n";
}

# The same reading methods on three kinds of handle.
my %handle;
open($handle{file}, "<", $file) or die;
open($handle{memory}, "<", \"one\ntwo\nthree\n") or die;
pipe($handle{pipe}, my $w) or die "pipe: $!";
print $w "one\ntwo\nthree\n";
close $w;
for my $kind (sort keys %handle) {
    my $h = $handle{$kind};
    ok($h->opened, "$kind: opened");
    is($h->getc, "o", "$kind: getc");
    is($h->ungetc(ord "O"), ord "O", "$kind: ungetc gives the byte");
    is($h->getline, "One\n", "$kind: getline reads the byte pushed back first");
    is($h->input_line_number, 1, "$kind: input_line_number");
    ok(!$h->eof, "$kind: not at the end");
    is(join("|", $h->getlines), "two\n|three\n", "$kind: getlines reads the rest");
    is($h->input_line_number, 3, "$kind: and counts them");
    ok($h->eof, "$kind: then at the end");
    is($h->getline, undef, "$kind: getline at the end");
    is($h->error, 0, "$kind: no error");
    ok($h->close, "$kind: close");
    ok(!$h->opened, "$kind: closed");
}
is($handle{memory}->fileno, undef, "a closed handle has no descriptor");
open(my $m, "<", \"x") or die;
is($m->fileno, -1, "an in-memory handle's descriptor is -1");
is($m->blocking, undef, "and blocking has none to ask");

# Writing methods, read back.
my $out = IO::File->new("$dir/out", "w") or die "$!";
ok($out->print("a", "b"), "print");
ok($out->printf("<%03d>", 7), "printf");
ok($out->say("c", "d"), "say");
ok($out->write("0123456789", 3, 2), "write with length and offset");
is($out->flush, "0 but true", "flush");
is($out->sync, "0 but true", "sync");
is($out->fileno, fileno($out), "fileno");
ok($out->close, "close");
open(my $in, "<", "$dir/out") or die;
is(join("", <$in>), "ab<007>cd\n234", "what the writing methods wrote");
close $in;

# In memory, written.
my $buffer = "";
open(my $mem, ">", \$buffer) or die;
$mem->print("x");
$mem->printf("%s=%d", "y", 2);
$mem->say("!");
is($buffer, "xy=2!\n", "the writing methods on an in-memory handle");

# Autoflush, on a named handle and through the method on a bareword.
pipe(my $r, my $pw) or die;
is($pw->autoflush, 0, "autoflush gives the previous setting");
$pw->print("now\n");
$r->blocking(0);
is($r->getline, "now\n", "an autoflushed line is there at once");
is($pw->autoflush(0), 1, "autoflush(0) turns it off");
$pw->print("later\n");
is($r->sysread(my $nothing, 10), undef, "a buffered line is not");
$pw->flush;
is($r->getline, "later\n", "until flush");
my $selected = select;
is(STDERR->autoflush(1), 0, "STDERR->autoflush");
is(STDERR->autoflush(0), 1, "sets the flag of STDERR");
is(select, $selected, "autoflush leaves the selected handle");
ok(*STDOUT{IO}->can("autoflush"), "a handle's I/O value has the methods");

# Blocking mode.
is($r->blocking(1), 0, "blocking(1) gives the old state");
is($r->blocking, 1, "blocking() reports without changing");
is($r->blocking(0), 1, "blocking(0)");
is($r->blocking, 0, "then reports 0");
my $flags = fcntl($r, Fcntl::F_GETFL(), 0);
ok($flags & Fcntl::O_NONBLOCK(), "the descriptor is non-blocking");
close $r;
close $pw;
$! = 0;
is($r->blocking, undef, "blocking on a closed handle");
ok($!{EBADF}, "with EBADF");

# Closed or read-only handles.
open(my $ro, "<", $file) or die;
$! = 0;
is($ro->flush, undef, "flush on a read-only handle");
ok($!{EINVAL}, "is EINVAL");
is($ro->sync, undef, "so is sync");
my $new = IO::Handle->new;
is(ref $new, "IO::Handle", "new gives a handle of the class");
ok(!$new->opened, "not opened");
eval { $new->error };
ok($@ =~ /^Bad filehandle: GEN\d+ at /, "nor a handle yet for the compiled subs");
open(my $closed, "<", $file) or die;
close $closed;
$! = 0;
is($closed->ungetc(65), -1, "ungetc on a closed handle");
ok($!{EINVAL}, "is EINVAL");
is($closed->error, -1, "error on a closed handle");
is($closed->clearerr, -1, "clearerr on a closed handle");
is($ro->clearerr, 0, "clearerr");
is($ro->untaint, 0, "untaint");
is($closed->untaint, 0, "untaint needs only the I/O value");

# Descriptors.
my $fd = fileno($ro);
my $shared = IO::Handle->new_from_fd($fd, "r");
is(ref $shared, "IO::Handle", "new_from_fd");
is($shared->fileno, $fd, "shares the descriptor");
my $dup = IO::Handle->new;
ok($dup->fdopen($ro, "<"), "fdopen of a handle");
isnt($dup->fileno, $fd, "duplicates it");
is($dup->getline, "one\n", "and reads the file");
is(IO::Handle->new_from_fd(9999, "r"), undef, "new_from_fd of no descriptor");
my $wfd = IO::Handle->new_from_fd(fileno(STDOUT), "w");
ok($wfd->opened, "new_from_fd with fopen's \"w\"");

# The methods' usage texts.
sub dies_like {
    my ($code, $want, $name) = @_;
    eval { $code->(); 1 } and return ok(0, $name);
    my $ok = index($@, $want) == 0 && substr($@, length $want) =~ /^ at \S+ line \d+(?:, <\S+> line \d+)?\.\n/;
    ok($ok, $name) or diag("got: $@");
}
my $h = IO::Handle->new;
dies_like(sub { IO::Handle->new(1) }, 'usage: IO::Handle->new()', "new");
dies_like(sub { $h->getline(1) }, 'usage: $io->getline()', "getline");
dies_like(sub { my $x = $h->getlines }, 'Can\'t call $io->getlines in a scalar context, use $io->getline',
          "getlines in scalar context");
dies_like(sub { $h->getlines(1) }, 'usage: $io->getlines()', "getlines");
dies_like(sub { $h->printf }, 'usage: $io->printf(FMT,[ARGS])', "printf");
dies_like(sub { IO::Handle::print() }, 'usage: $io->print(ARGS)', "print");
dies_like(sub { $h->close(1) }, 'usage: $io->close()', "close");
dies_like(sub { $h->opened(1) }, 'usage: $io->opened()', "opened");
dies_like(sub { $h->autoflush(1, 2) }, 'usage: $io->autoflush([BOOL])', "autoflush");
dies_like(sub { $h->binmode(1, 2) }, 'usage: $io->binmode([LAYER])', "binmode");
dies_like(sub { $h->read(my $b) }, 'usage: $io->read(BUF, LEN [, OFFSET])', "read");
dies_like(sub { $h->fdopen(1) }, 'usage: $io->fdopen(FD, MODE)', "fdopen");
dies_like(sub { $h->fdopen(1, "rw") }, 'IO::Handle: bad open mode: rw', "a bad mode");
dies_like(sub { IO::Handle->new_from_fd(1) }, 'usage: IO::Handle->new_from_fd(FD, MODE)',
          "new_from_fd");
dies_like(sub { $h->input_line_number(1, 2) }, 'usage: $io->input_line_number([NUMBER])',
          "input_line_number");
dies_like(sub { &IO::Handle::blocking($h, 1, 2) }, 'Usage: IO::Handle::blocking(handle, blk=-1)',
          "blocking");
dies_like(sub { IO::Handle::ungetc($h) }, 'Usage: IO::Handle::ungetc(handle, c)', "ungetc");
dies_like(sub { IO::Handle::flush() }, 'Usage: IO::Handle::flush(handle)', "flush");
dies_like(sub { IO::Handle::sync($h, 1) }, 'Usage: IO::Handle::sync(handle)', "sync");
dies_like(sub { IO::Handle::error() }, 'Usage: IO::Handle::error(handle)', "error");
dies_like(sub { IO::Handle::setvbuf($h) }, 'Usage: IO::Handle::setvbuf(handle, buf, type, size)',
          "setvbuf");
dies_like(sub { IO::Handle::setvbuf($h, 1, 2, 3) }, 'IO::Handle::setvbuf not implemented on this architecture',
          "setvbuf with its arguments");
dies_like(sub { STDOUT->setbuf(undef) }, 'IO::Handle::setbuf not implemented on this architecture',
          "setbuf on an open handle");
is(scalar(my @none = $closed->setbuf(undef)), 0, "setbuf on a closed handle gives nothing");
dies_like(sub { IO::Handle::flush("NoSuchHandle") }, 'Bad filehandle: NoSuchHandle', "not a handle");
is(prototype("IO::Handle::blocking"), '$;$', "blocking's prototype");
is(prototype("IO::Socket::sockatmark"), '$', "sockatmark's prototype");
ok(defined &IO::Handle::SEEK_SET && IO::Handle::SEEK_END() == 2, "IO::Handle's seek constants");

done_testing();
