# The via layer over small classes: each method a class may define, and what
# the layer does when it defines none.
use Check;

my @log;
my $tmp = "via-$$.tmp";
END { unlink $tmp }

# Reads upper-cased through FILL, writes lower-cased through WRITE, and logs
# every call with the pass-down handle's presence.
package ZorvIO::via::Case;
sub PUSHED { my ($class, $mode) = @_; push @log, "PUSHED $mode"; bless { n => 0 }, $class }
sub POPPED { push @log, "POPPED" }
sub UTF8 { push @log, "UTF8 " . ($_[1] ? 1 : 0); 0 }
sub FILL {
    my ($self, $fh) = @_;
    my $line = <$fh>;
    return undef unless defined $line;
    $self->{n}++;
    return uc $line;
}
sub WRITE {
    my ($self, $buf, $fh) = @_;
    push @log, "WRITE " . length $buf;
    print {$fh} lc $buf or return -1;
    return length $buf;
}
sub FLUSH { my ($self, $fh) = @_; push @log, "FLUSH"; 0 }
sub CLOSE { push @log, "CLOSE"; 0 }
sub FILENO { my ($self, $fh) = @_; push @log, "FILENO"; fileno($fh) }
sub SEEK { my ($self, $pos, $whence, $fh) = @_; push @log, "SEEK $pos $whence"; seek($fh, $pos, $whence) ? 0 : -1 }
sub TELL { my ($self, $fh) = @_; 7.9 }
sub EOF { my ($self, $fh) = @_; push @log, "EOF"; eof($fh) ? 1 : 0 }
sub BINMODE { push @log, "BINMODE"; 0 }

# Reads through READ (no FILL), with a counting buffer.
package Reader;
our $data;
sub PUSHED { bless {}, $_[0] }
sub READ {
    my ($self, undef, $len) = @_;
    push @log, "READ $len";
    my $take = substr($data, 0, $len, "");
    $_[1] = $take;
    return length $take;
}
sub OPEN { my ($self, $path) = @_; push @log, "OPEN $path"; $data = "from OPEN $path\n"; 1 }
sub UNREAD { my ($self, $bytes) = @_; push @log, "UNREAD $bytes"; $data = $bytes . $data; length $bytes }
sub CLEARERR { push @log, "CLEARERR" }

# PUSHED alone: every other operation takes the default.
package Bare;
sub PUSHED { bless [], $_[0] }

package Plain;
sub PUSHED { 0 }
sub WRITE { push @log, "Plain WRITE " . (ref($_[0]) || $_[0]); length $_[1] }

package Refuses;
sub PUSHED { -1 }

package NoPushed;
sub WRITE { 1 }

package Both;
sub PUSHED { push @log, "Both bare"; bless {}, $_[0] }
package ZorvIO::via::Both;
sub PUSHED { push @log, "Both prefixed"; bless {}, $_[0] }

# FDOPEN opens a handle on a descriptor; the object it returns is the invocant.
package Fd;
sub PUSHED { bless { from => "PUSHED" }, $_[0] }
sub FDOPEN { my ($self, $fd) = @_; push @log, "FDOPEN $fd"; bless { from => "FDOPEN", fd => $fd }, ref $self }
sub FILL { my ($self) = @_; my $s = "$self->{from} $self->{fd}\n"; $self->{from} = undef; defined $self->{fd} && $s =~ /^FDOPEN/ ? $s : undef }

package CloseSays;
our $says;
sub PUSHED { bless [$says], $_[0] }
sub CLOSE { $_[0][0] }

# GETARG gives the argument a duplicate is pushed with; ERROR reports errors.
package Arg;
our $error = 0;
sub PUSHED { push @log, "Arg PUSHED"; bless {}, $_[0] }
sub GETARG { push @log, "GETARG"; "Arg" }
sub WRITE { length $_[1] }
sub ERROR { $error }

package main;

open(my $out, ">", $tmp) or die "$tmp: $!";
print $out "Hello World\nsecond LINE\n";
close $out;

# reading through FILL: the line reader scans the layer's buffer
@log = ();
ok(open(my $in, "<:via(Case)", $tmp), "open with :via(Case) finds ZorvIO::via::Case");
is(join(",", grep { !/FILENO/ } @log), "PUSHED r,UTF8 0", "PUSHED gets the mode, UTF8 whether the layer below is UTF-8");
my @lines = <$in>;
is("@lines", "HELLO WORLD\n SECOND LINE\n", "FILL's chunks are read");
ok(eof($in), "FILL returning undef is end of file");
@log = ();
ok(fileno($in) > 2 && "@log" eq "FILENO", "FILENO");
is(tell($in), 7, "TELL truncates a number");
@log = ();
ok(seek($in, 0, 0), "SEEK");
like_log("SEEK 0 0", "SEEK gets offset and whence");
is(scalar(<$in>), "HELLO WORLD\n", "reading again after the seek");
@log = ();
ok(close($in), "close");
is(join(",", grep { !/FLUSH/ } @log), "CLOSE,POPPED", "CLOSE, then POPPED when the layer goes");

# writing: WRITE gets the bytes and writes to the pass-down handle
@log = ();
open($out, ">:via(Case)", $tmp) or die;
print $out "ABC\n";
print $out "Def\n";
ok(close($out), "close after writing");
ok((grep { /^WRITE \d+/ } @log), "WRITE was called");
is(slurp($tmp), "abc\ndef\n", "the pass-down handle writes to the layer below");

# binmode with a BINMODE method keeps the layer
open($in, "<:via(Case)", $tmp) or die;
@log = ();
ok(binmode($in), "binmode with BINMODE");
ok((grep { $_ eq "BINMODE" } @log), "BINMODE was called");
is(join(",", grep { /via/ } layers($in)), "via", "the layer stays");
close $in;

# READ without FILL: a buffer value and the count; OPEN does the opening
@log = ();
ok(open($in, "<:via(Reader)", "no-such-file"), "OPEN opens instead of the layers below");
ok(!eof($in), "eof reads a byte ahead");
like_log("UNREAD f", "and gives it back through UNREAD");
is(scalar(<$in>), "from OPEN no-such-file\n", "READ fills the buffer value");
ok((grep { /^READ \d+$/ } @log), "READ received a count");
ok(!(grep { /^FILL/ } @log), "no FILL");
my @rest = <$in>;
like_log("CLEARERR", "the end of the input clears the error state through CLEARERR");
close $in;

# a class with PUSHED only: the defaults
open($out, ">", $tmp) or die;
print $out "one\ntwo\n";
close $out;
open($in, "<:via(Bare)", $tmp) or die;
is(scalar(<$in>), undef, "no READ and no FILL: nothing is read");
ok(!seek($in, 0, 0), "no SEEK: seek fails");
is(tell($in), -1, "no TELL: -1");
ok(fileno($in) > 2, "no FILENO: the descriptor of the layer below");
ok(binmode($in), "no BINMODE: binmode succeeds");
ok(!(grep { /via/ } layers($in)), "and the via layer is gone");
is(scalar(<$in>), "one\n", "reading goes on through the layers below");
close $in;
open($out, ">:via(Bare)", $tmp) or die;
print $out "x";
close $out;
is(-s $tmp, 0, "no WRITE: nothing is written");

# PUSHED's result
@log = ();
open($out, ">:via(Plain)", $tmp) or die "Plain: $!";
print $out "abc";
close $out;
ok((grep { $_ eq "Plain WRITE Plain" } @log), "PUSHED returning 0 keeps the class name as invocant");
ok(!open($out, ">:via(Refuses)", $tmp), "PUSHED returning a non-zero number refuses the push");
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, @_ };
    use warnings;
    ok(!open($out, ">:via(NoPushed)", $tmp), "a class without PUSHED cannot be pushed");
    is(0 + $!, 38, "with ENOSYS");
    is(scalar(@w), 0, "and no warning");
    ok(!open($out, ">:via(No::Such::Class)", $tmp), "an unknown class");
    ok($w[0] =~ /^Cannot find package 'No::Such::Class'/, "warns: Cannot find package");
}
@log = ();
open($out, ">:via(Both)", $tmp) or die;
close $out;
is($log[0], "Both prefixed", "the prefixed class wins over the bare name");
{
    use open IN => ":via(Fd)";
    @log = ();
    open(my $fd0, "<", $tmp) or die;
    my $fd = fileno($fd0);
    ok(open(my $byfd, "<&=", $fd), "an open on a descriptor through the layer");
    is(join(",", @log), "FDOPEN $fd", "calls FDOPEN with the descriptor");
    is(scalar(<$byfd>), "FDOPEN $fd\n", "FDOPEN's object is the invocant from then on");
}

$CloseSays::says = -1;
open($out, ">:via(CloseSays)", $tmp) or die;
ok(!close($out), "CLOSE's non-zero result is the close result");
$CloseSays::says = 0;
open($out, ">:via(CloseSays)", $tmp) or die;
ok(close($out), "CLOSE's 0 keeps the base close's result");

@log = ();
open($out, ">:via(Arg)", $tmp) or die;
is(join(",", ZorvIO::get_layers($out)), "unix,zorvio,via(Arg)", "the layer list shows GETARG's argument");
@log = ();
open(my $dup, ">&", $out) or die "dup: $!";
is(join(",", @log), "GETARG,Arg PUSHED", "a duplicate asks GETARG and pushes the class again");
is(join(",", ZorvIO::get_layers($dup)), "unix,zorvio,via(Arg)", "the duplicate's layers");
close $dup;
ok(print($out "a"), "print while ERROR says 0");
$Arg::error = 1;
ok(!print($out "a"), "print fails once ERROR says 1");
$Arg::error = 0;
close $out;

done_testing();

sub like_log { my ($want, $name) = @_; ok((grep { $_ eq $want } @log), $name) }
sub slurp { open(my $fh, "<", $_[0]) or die; local $/; my $s = <$fh>; $s }
sub layers { ZorvIO::get_layers($_[0]) }
