# Taint mode from the command line: -T refuses, -t and -U warn and go on.
use Check;

# Each program runs in a child with argument "d"; stderr is folded into the output.
my @cases = (
    [['-T'], 'chdir $ARGV[0]; print "went on\n"', 255,
     "Insecure dependency in chdir while running with -T switch at -e line 1.\n"],
    [['-t'], 'chdir $ARGV[0]; print "went on\n"', 0,
     "Insecure dependency in chdir while running with -t switch at -e line 1.\nwent on\n"],
    [['-T', '-U'], 'chdir $ARGV[0]; print "went on\n"', 0,
     "Insecure dependency in chdir while running with -T switch at -e line 1.\nwent on\n"],
    [['-t'], 'no warnings "taint"; chdir $ARGV[0]; print "quiet\n"', 0, "quiet\n"],
    [['-T'], '$ARGV[0] =~ /^(\w+)$/; chdir $1 or print "laundered\n"', 0, "laundered\n"],
    [['-T'], 'print ${^TAINT}, "\n"', 0, "1\n"],
    [['-t'], 'print ${^TAINT}, "\n"', 0, "-1\n"],
    # A failed environment check leaves the expression tainted, so the command's own check warns too.
    [['-t'], '$ENV{PATH} = "/bin:/usr/bin"; $ENV{TERM} = $ARGV[0] . " x"; $ENV{BASH_ENV} = $ARGV[0];'
         . ' system "true"; print "ran\n"', 0,
     "Insecure \$ENV{TERM} while running with -t switch at -e line 1.\n"
         . "Insecure \$ENV{BASH_ENV} while running with -t switch at -e line 1.\n"
         . "Insecure dependency in system while running with -t switch at -e line 1.\n"
         . "ran\n"],
    [['-t'], '*ENV = {}; system "true"; print "ran\n"', 0,
     "%ENV is aliased to another variable while running with -t switch at -e line 1.\nran\n"],
    [['-T'], '$ENV{PATH} = "/bin:/usr/bin"; delete @ENV{qw(IFS CDPATH ENV BASH_ENV)};'
         . ' $ENV{TERM} = $ARGV[0]; print `echo ok`', 0, "ok\n"],
);

sub shell_quote { my $s = shift; $s =~ s/'/'\\''/g; "'$s'" }

for my $c (@cases) {
    my ($switches, $code, $status, $want) = @$c;
    my $cmd = join ' ', shell_quote($^X), @$switches, '-e', shell_quote($code), 'd', '2>&1';
    my $got = `$cmd`;
    is($got, $want, "@$switches: $code");
    is($? >> 8, $status, "@$switches: exit status");
}

done_testing();
