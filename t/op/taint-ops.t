# Under -T every operation that outside data could steer refuses tainted input,
# and the same program with clean input gets past the check.
use Check;

my $dir = $ENV{TMPDIR};

# [the operation's name in the message, code using $t (a directory) and $e (empty)]
my @ops = (
    [open => 'open my $f, ">", "$t/x"'],
    ['piped open' => 'open my $f, "|-", "true$e"'],
    ['piped open' => 'open my $f, "-|", "true$e"'],
    [sysopen => 'sysopen my $f, "$t/x", 1'],
    [mkdir => 'mkdir "$t/d"'],
    [rmdir => 'rmdir "$t/d"'],
    [unlink => 'unlink "$t/x"'],
    [rename => 'rename "$t/x", "$t/y"'],
    [link => 'link "$t/x", "$t/y"'],
    [symlink => 'symlink "$t/x", "$t/y"'],
    [chmod => 'chmod 0644, "$t/x"'],
    [utime => 'utime 1, 1, "$t/x"'],
    [truncate => 'truncate "$t/x", 0'],
    [umask => 'umask 022 + $e'],
    [chdir => 'chdir $t'],
    [exec => 'exec "true$e"'],
    [system => 'system "true$e"'],
    ['``' => 'readpipe "true$e"'],
    [setpgrp => 'setpgrp 0, 0 + $e'],
    [setpriority => 'setpriority 0, 0, 0 + $e'],
    [require => 'require "$t/none.zm"'],
    [eval => 'eval "1$e"; die $@ if $@'],
    [kill => 'kill 0 + $e, $$'],
    [socket => 'socket my $s, 1 + $e, 1, 0'],
    [sprintf => 'my $s = sprintf "x$e"'],
    ['assigning to $^O' => '$^O = "x$e"'],
);

sub shell_quote { my $s = shift; $s =~ s/'/'\\''/g; "'$s'" }

sub run_tainted {
    my ($source, $code) = @_;
    my $prog = "my \$t = $source; my \$e = substr(\$t, 0, 0);"
        . ' $ENV{PATH} = "/bin:/usr/bin"; delete @ENV{qw(IFS CDPATH ENV BASH_ENV)};'
        . " $code; print qq{went on\\n}";
    my $got = `@{[shell_quote($^X)]} -T -e @{[shell_quote($prog)]} @{[shell_quote($dir)]} 2>&1`;
    return ($got, $? >> 8);
}

for my $op (@ops) {
    my ($name, $code) = @$op;
    my ($got, $status) = run_tainted('$ARGV[0]', $code);
    is($got, "Insecure dependency in $name while running with -T switch at -e line 1.\n",
       "tainted: $code");
    is($status, 255, "tainted: $name dies");
}
# Laundered through a capture, the same input passes the check of each kind.
for my $code ('mkdir "$t/d" or die', 'rmdir "$t/d" or die', 'chdir $t or die',
              'system("true$e") == 0 or die') {
    my ($got) = run_tainted('$ARGV[0] =~ /^(.*)$/s ? $1 : die', $code);
    is($got, "went on\n", "laundered: $code");
}

done_testing();
