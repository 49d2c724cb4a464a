# IO::Poll: the compiled _poll over descriptors, its constants, and the
# object interface over it.
use Check;
use IO::Handle;
use IO::Poll qw(POLLIN POLLOUT POLLHUP POLLRDNORM);

is(IO::Poll::_poll(50), 0, "_poll with only a timeout returns 0");

pipe(my $r, my $w) or die;
$w->autoflush(1);
my ($fd, $events) = (fileno $r, POLLIN);
is(IO::Poll::_poll(0, $fd, $events), 0, "an empty pipe is not readable");
is($events, 0, "and its events are cleared");
print $w "x";
($fd, $events) = (fileno $r, POLLIN);
is(IO::Poll::_poll(0, $fd, $events, 99), 1, "a pipe with data is readable");
is($events, POLLIN, "the event variable holds POLLIN");
is($fd, fileno $r, "the descriptor is written back");
my ($wfd, $wev) = (fileno $w, POLLOUT);
is(IO::Poll::_poll(0, $fd = fileno $r, $events = POLLIN, $wfd, $wev), 2, "two descriptors");
is($wev, POLLOUT, "the writer can write");
my ($bad, $bad_events) = (99999, POLLIN);
is(IO::Poll::_poll(0, $bad, $bad_events), 1, "a descriptor that is not open counts");
is($bad_events, IO::Poll::POLLNVAL(), "as POLLNVAL");
eval { IO::Poll::_poll() };
ok($@ =~ /^Usage: IO::Poll::_poll\(timeout, \.\.\.\) at /, "usage") or diag($@);
ok(POLLIN && POLLOUT && POLLHUP && POLLRDNORM, "the constants are exported");
is(IO::Poll::POLLNORM(), POLLRDNORM, "POLLNORM is POLLRDNORM");

my $poll = IO::Poll->new;
is($poll->mask($r => POLLIN), POLLIN, "mask sets");
is($poll->mask($w => POLLOUT), POLLOUT, "for each handle");
is($poll->mask($r), POLLIN, "and reports");
is($poll->poll(0), 2, "poll");
is($poll->events($r), POLLIN, "events of the reader");
is($poll->events($w), POLLOUT, "events of the writer");
is(scalar(my @in = $poll->handles(POLLIN)), 1, "handles with an event");
is($in[0], $r, "is the reader");
is(scalar(my @all = $poll->handles), 2, "handles");
$poll->remove($w);
is($poll->mask($w), undef, "remove");
sysread($r, my $buf, 1);
is($poll->poll(0.05), 0, "nothing to read now");
is($poll->events($r), 0, "no events");
close $w;
is($poll->poll(0), 1, "the writer's close");
ok($poll->events($r) & POLLHUP, "shows as POLLHUP");

done_testing();
