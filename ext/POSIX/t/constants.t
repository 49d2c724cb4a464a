# The constants POSIX installs when it loads: their values against a C
# program built from the same headers, the names this host lacks, and the
# proxy constants' behaviour.
use Check;
use POSIX ();

# Before the rest of this file compiles, so before anything takes a glob:
# every constant is a proxy, every missing name a bodiless declaration.
my ($proxies, $declared, $subs);
BEGIN {
    $proxies = grep { ref \$POSIX::{$_} eq "REF" } keys %POSIX::;
    $declared = grep { ref \$POSIX::{$_} eq "SCALAR" } keys %POSIX::;
    $subs = grep { ref \$POSIX::{$_} eq "GLOB" && defined *{$POSIX::{$_}}{CODE} } keys %POSIX::;
    $subs += grep { defined *{$POSIX::SigSet::{$_}}{CODE} } keys %POSIX::SigSet::;
    $subs += grep { defined *{$POSIX::Termios::{$_}}{CODE} } keys %POSIX::Termios::;
}
# With them, the 39 constants and 5 mode tests taken from Fcntl.
is($proxies, 314 + 39, "314 constants are proxies");
is($declared, 11, "11 names are declared without a body");
is($subs, 116 + 3 + 5, "116 native subs, with bootstrap, import and AUTOLOAD");

my @iv = qw(EINTR ENOENT EAGAIN EWOULDBLOCK ERESTART SIGTERM SIGKILL SIGCHLD SIGUSR1
            WNOHANG WUNTRACED PATH_MAX PIPE_BUF INT_MAX INT_MIN LONG_MIN SHRT_MIN
            CHAR_MIN LC_ALL LC_NUMERIC LC_CTYPE TCSANOW TCSAFLUSH VMIN VTIME NCCS B9600
            B38400 ECHO ICANON _SC_PAGESIZE _SC_OPEN_MAX _PC_NAME_MAX EOF NULL BUFSIZ
            L_tmpnam L_ctermid L_cuserid MSG_PEEK EAI_OVERFLOW STDERR_FILENO
            _POSIX_VERSION _POSIX_VDISABLE NAME_MAX EXIT_FAILURE RAND_MAX);
my @nv = qw(DBL_DIG DBL_MANT_DIG DBL_MIN_EXP FLT_RADIX LDBL_DIG LDBL_MANT_DIG);
my @uv = qw(SA_RESTART SA_SIGINFO ULONG_MAX UINT_MAX);

sub probe {
    my $cc;
    for my $dir (split /:/, $ENV{PATH}) {
        if (-x "$dir/cc") { $cc = "$dir/cc"; last }
    }
    return unless $cc;
    my $src = "$ENV{TMPDIR}/probe.c";
    open(my $fh, ">", $src) or die "$src: $!";
    print $fh "#define _GNU_SOURCE\n";
    print $fh "#include <$_>\n" for qw(errno.h fcntl.h float.h limits.h locale.h netdb.h
        signal.h stddef.h stdio.h stdlib.h sys/socket.h sys/wait.h termios.h time.h unistd.h);
    print $fh "int main(void) {\n";
    print $fh qq{    printf("$_ %lld\\n", (long long)(intptr_t)($_));\n} for @iv;
    print $fh qq{    printf("$_ %.17g\\n", (double)($_));\n} for @nv;
    print $fh qq{    printf("$_ %llu\\n", (unsigned long long)($_));\n} for @uv;
    print $fh "    return 0;\n}\n";
    close $fh;
    system("$cc -o $ENV{TMPDIR}/probe $src") == 0 or return;
    my %want;
    for (`$ENV{TMPDIR}/probe`) {
        my ($name, $value) = split;
        $want{$name} = $value;
    }
    return \%want;
}

if (my $want = probe()) {
    for my $name (@iv, @nv, @uv) {
        is(&{"POSIX::$name"}(), $want->{$name}, "$name is the headers' value");
    }
} else {
    ok(1, "skipped: no C compiler") for @iv, @nv, @uv;
}

# Computed when the module loads.
is(POSIX::SIG_IGN(), 1, "SIG_IGN is 1");
is(POSIX::SIG_DFL(), 0, "SIG_DFL is 0");
is(POSIX::SIG_ERR(), -1, "SIG_ERR is -1");
is(POSIX::DBL_EPSILON(), 2 ** -52, "DBL_EPSILON");
is(POSIX::FLT_MIN(), 2 ** -126, "FLT_MIN");
is(POSIX::HUGE_VAL(), 9**9**9, "HUGE_VAL is infinite");
is(POSIX::CLK_TCK(), 100, "CLK_TCK is the system's clock rate");
ok(POSIX::SIGRTMIN() > 31 && POSIX::SIGRTMAX() == 64, "the real-time signal range");
ok(POSIX::_POSIX_JOB_CONTROL(), "_POSIX_JOB_CONTROL is true");
is(POSIX::UINT_MAX(), 4294967295, "UINT_MAX is unsigned");

# The names this host does not define: declared without a body.
my @missing = sort qw(ARG_MAX CHILD_MAX OPEN_MAX EPROCLIM LINK_MAX STREAM_MAX TZNAME_MAX
                      L_tmpname LDBL_MAX LDBL_MIN LDBL_EPSILON);
my $registry = \%ExtUtils::Constant::ProxySubs::Missing;
is_deeply([sort keys %$registry], ["Fcntl", "POSIX"], "the registry has one entry per module");
is_deeply([sort keys %{$registry->{POSIX}}], \@missing, "the missing names of this host");
ok(exists &{"POSIX::LINK_MAX"} && !defined &{"POSIX::LINK_MAX"}, "LINK_MAX is declared, bodiless");
is(prototype("POSIX::LINK_MAX"), "", "with an empty prototype");
eval { &{"POSIX::LINK_MAX"}() };
like_text($@, qr/^Your vendor has not defined POSIX macro LINK_MAX, used at \S+ line \d+\.$/,
          "calling it dies with the reason");

is(POSIX::constant("LINK_MAX"), "Your vendor has not defined POSIX macro LINK_MAX, used",
   "constant: a missing name");
is(POSIX::constant("NOPE"), "NOPE is not a valid POSIX macro", "constant: no such constant");
is(POSIX::constant("EINTR"), "EINTR is not a valid POSIX macro", "constant: not for valued ones");
is(POSIX::constant(""), " is not a valid POSIX macro", "constant: the empty name");
my @r = POSIX::constant("NOPE");
is(scalar @r, 1, "constant gives one value");
eval { POSIX::constant() };
like_text($@, qr/^Usage: POSIX::constant\(sv\) at /, "constant: usage");
eval { POSIX::constant(1, 2) };
like_text($@, qr/^Usage: POSIX::constant\(sv\) at /, "constant: one argument only");

# A proxy constant is a constant sub until its glob is needed.
ok(ref \$POSIX::{EISDIR} eq "REF" && ref $POSIX::{EISDIR} eq "SCALAR",
   "EISDIR is held as a reference to its value");
my $value = ${$POSIX::{EISDIR}};
is(eval("package POSIX; sub { EISDIR + 0 }")->(), $value, "it compiles as a constant in its package");
is(ref \$POSIX::{EISDIR}, "REF", "without a glob");
my $code = \&{"POSIX::EISDIR"};
is($code->(), $value, "a code reference calls the same value");
is(ref \$POSIX::{EISDIR}, "GLOB", "and the entry is now a glob");
is(prototype($code), "", "with an empty prototype");

sub like_text {
    my ($got, $re, $name) = @_;
    ok(defined $got && $got =~ $re, $name) or diag("got: " . (defined $got ? $got : "undef"));
}

done_testing();
