# A signal the program routed to itself, through %SIG or POSIX::sigaction, goes
# back to its default action before destruction: one a destructor sends then
# ends the process. A program that never had %SIG leaves its signals alone.
use strict;
use warnings;
use Check;

my $destroy = <<'END';
package Late;
sub DESTROY { print "destroying\n"; kill 'USR1', $$; print "after\n" }
package main;
our $obj = bless {}, 'Late';
END
my @cases = (
    ['%SIG', '$SIG{USR1} = sub { print "handled\n" }; kill "USR1", $$;',
     "handled\ndestroying\n", 'USR1'],
    ['POSIX::sigaction', 'use POSIX (); POSIX::sigaction(POSIX::SIGUSR1(),'
         . ' bless({ HANDLER => sub { print "handled\n" }, SAFE => 1 }, "POSIX::SigAction"));'
         . ' kill "USR1", $$;',
     "handled\ndestroying\n", 'USR1'],
    ['local %SIG element', '{ local $SIG{USR1} = sub { print "handled\n" }; kill "USR1", $$ }'
         . ' $SIG{USR1} = "IGNORE";',
     "handled\ndestroying\nafter\n", ''],
    ['no %SIG', '', "destroying\n", 'USR1'],
);
my $n = 0;
for my $case (@cases) {
    my ($name, $code, $out, $sig) = @$case;
    my $file = "$ENV{TMPDIR}/prog" . ++$n;
    open my $fh, '>', $file or die "$file: $!";
    print $fh "\$| = 1;\n$code\n$destroy";
    close $fh;
    open my $child, '-|', $^X, $file or die "$^X: $!";
    my $got = join '', <$child>;
    close $child;
    my $status = $? & 127 ? ($? & 127) == 10 ? 'USR1' : 'signal ' . ($? & 127) : '';
    is("$got$status", "$out$sig", $name);
}
done_testing();
