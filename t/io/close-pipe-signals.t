# A piped close ignores HUP, INT and QUIT while it waits for the child; a
# handler that dies during that wait must still give the three actions back.
use Check;

my %got;
local $SIG{HUP} = sub { $got{HUP}++ };
local $SIG{INT} = sub { $got{INT}++ };
local $SIG{QUIT} = sub { $got{QUIT}++ };
local $SIG{ALRM} = sub { die "interrupted\n" };

# The child signals once the close waits for it: a signal that came before the
# wait would be heard only after it.
# (A kernel that shows no wait channel reads 0 there: then a sleeping parent
# is taken to be waiting.)
my $once_waited = q{w() { c=$(cat /proc/$PPID/wchan 2>/dev/null); case "$c" in *wait*) return 0;; esac; [ "${c:-0}" = 0 ] && [ "$(sed "s/.*) //" /proc/$PPID/stat | cut -c1)" = S ]; }; until w; do sleep 0.01; done};
open(my $fh, '-|', 'sh', '-c', "echo \$\$; $once_waited; "
     . 'kill -ALRM $PPID; exec sleep 30') or die "pipe: $!";
chomp(my $child = <$fh>);
ok(!eval { close $fh; 1 }, 'a die in a handler leaves the close');
is($@, "interrupted\n", '... with the handler\'s message');
kill $_ => $$ for qw(HUP INT QUIT);
is(join(',', map { "$_=$got{$_}" } sort keys %got), 'HUP=1,INT=1,QUIT=1',
   '... and the program\'s own handlers hear SIGHUP, SIGINT and SIGQUIT again');
kill TERM => $child;
is(waitpid($child, 0), $child, 'the child it left is reaped by a later wait');

# An undisturbed close still waits and reports the child's status.
open($fh, '-|', 'sh', '-c', 'exit 3') or die "pipe: $!";
ok(!close $fh, 'a child that fails makes close false');
is($? >> 8, 3, '... with its status in $?');
kill INT => $$;
is($got{INT}, 2, '... and SIGINT is heard again afterwards');

done_testing();
