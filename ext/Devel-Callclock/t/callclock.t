# Devel::Callclock: profiling leaves a program's output alone, and the profile
# file, read back by a parser of this test's own, has the calls of the run.
use Check;

my $dir = $ENV{TMPDIR};
my $inc = join ' ', map { "-I$_" } grep { !ref } @INC;

sub write_file {
    my ($name, $text) = @_;
    open(my $fh, '>', $name) or die "$name: $!";
    print $fh $text;
    close $fh;
}

sub slurp {
    my ($name) = @_;
    open(my $fh, '<', $name) or return undef;
    local $/;
    my $text = <$fh>;
    close $fh;
    return $text;
}

# Runs a program with the profiler (or without it) and gives its output, its
# standard error and status, and the profile's text.
my $run = 0;
sub run_prog {
    my ($code, %opt) = @_;
    $run++;
    my $prog = "$dir/prog$run.zv";
    my $prof = "$dir/prof$run.out";
    write_file($prog, $code);
    my $env = "ZORV_CALLCLOCK_OUT_FILE_NAME=$prof";
    $env .= " ZORV_CALLCLOCK_BUFFER=$opt{buffer}" if defined $opt{buffer};
    my $switch = $opt{plain} ? '' : '-d:Callclock';
    my $out = `$env $^X $inc $switch $prog 2>$dir/err$run`;
    my $status = $? >> 8;
    return { out => $out, err => slurp("$dir/err$run"), status => $status, prof => slurp($prof) };
}

# The profile: its header, its records and, per sub name, the calls and the
# ticks spent in it (the time between two marks goes to the innermost sub
# running then).
sub parse_profile {
    my ($text) = @_;
    my %p = (calls => {}, returns => {}, gotos => {}, unwound => [], user => {}, real => {},
             events => 0, write_real => 0, write_user => 0);
    my @lines = split /\n/, $text, -1;
    $p{first} = $lines[0];
    ($p{hz}) = $text =~ /^\$hz=(\d+);$/m;
    ($p{version}) = $text =~ /^\$XS_VERSION='Callclock (.*)';$/m;
    @p{qw(over_u over_s over_r)} = $text =~ /^\$over_utime=(-?\d+); \$over_stime=(-?\d+); \$over_rtime=(-?\d+);$/m;
    ($p{over_tests}) = $text =~ /^\$over_tests=(\d+);$/m;
    @p{qw(run_u run_s run_r)} = $text =~ /^\$rrun_utime=(-?\d+); \$rrun_stime=(-?\d+); \$rrun_rtime=(-?\d+);$/m;
    ($p{total_marks}) = $text =~ /^\$total_marks=(\d+) *$/m;
    my $at = index($text, "\nPART2\n");
    return \%p if $at < 0;
    my %name;
    my @stack;
    my $in_write = 0;
    for my $line (split /\n/, substr($text, $at + 7)) {
        if ($line =~ /^& ([0-9a-f]+) (\S+) (\S+)$/) {
            $p{bad}++ if exists $name{$1};
            $name{$1} = "$2::$3";
        } elsif ($line eq '+ & Devel::Callclock::write') {
            $in_write = 1;
        } elsif ($line eq '- & Devel::Callclock::write') {
            $in_write = 0;
        } elsif ($line =~ /^@ (-?\d+) (-?\d+) (-?\d+)$/) {
            $p{negative}++ if $1 < 0 || $2 < 0 || $3 < 0;
            if ($in_write) {
                $p{write_real} += $3;
                $p{write_user} += $1 + $2;
                next;
            }
            $p{sum_real} += $3;
            my $where = @stack ? $stack[-1] : '(none)';
            $p{user}{$where} += $1 + $2;
            $p{real}{$where} += $3;
        } elsif ($line =~ /^([-+*\/]) ([0-9a-f]+)$/) {
            my ($kind, $sub) = ($1, $name{$2});
            $p{events}++;
            $p{undefined}++ unless defined $sub;
            if ($kind eq '+') {
                $p{calls}{$sub}++;
                push @stack, $sub;
            } elsif ($kind eq '-') {
                $p{returns}{$sub}++;
                $p{unbalanced}++ unless @stack && $stack[-1] eq $sub;
                pop @stack;
            } elsif ($kind eq '*') {
                $p{gotos}{$sub}++;
                $stack[-1] = $sub if @stack;
            } else {
                push @{ $p{unwound} }, $sub;
                pop @stack;
            }
        } else {
            $p{bad}++;
        }
    }
    $p{open} = scalar @stack;
    return \%p;
}

# A program whose subs take very different times.
my $work = <<'EOF_PROG';
sub heavy { my $x = 0; $x += $_ % 7 for 1 .. 1000000; return $x }
sub light { return wantarray ? (1, 2) : 'one' }
sub outer { my @r = (heavy(), light()); return "@r" }
print outer(), "\n" for 1 .. 3;
my @l = light();
print scalar(@l), ' ', scalar(light()), "\n";
light() for 1 .. 2;
EOF_PROG
my $plain = run_prog($work, plain => 1);
my $r = run_prog($work);
is($r->{status}, 0, 'the profiled program succeeds');
is($r->{err}, '', 'and warns nothing');
is($r->{out}, $plain->{out}, 'its output is that of the run without the profiler');
is($r->{out}, "2999998 1 2\n" x 3 . "2 one\n", 'which is right');

my $p = parse_profile($r->{prof});
is($p->{first}, '#fOrTyTwO', 'the profile starts with its mark');
ok($p->{hz} > 0, 'it gives the clock rate');
is($p->{version}, '20080331.00', 'and the module version');
is($p->{over_tests}, 10000, 'the calibration made 10000 calls a pass');
ok(defined $p->{over_r}, 'and reports its overhead');
is_deeply($p->{calls}, { 'main::outer' => 3, 'main::heavy' => 3, 'main::light' => 7 },
          'each sub is entered as often as it was called');
is_deeply($p->{returns}, $p->{calls}, 'and returns as often');
ok(!$p->{bad} && !$p->{undefined} && !$p->{unbalanced} && !$p->{open},
   'every record is well formed, every id named before its use, every return matched');
ok(!$p->{negative}, 'no time is negative');
is($p->{total_marks}, $p->{events}, 'the mark count is the number of events');
ok($p->{user}{'main::heavy'} > 0, 'the heavy sub used processor time');
ok($p->{user}{'main::heavy'} > ($p->{user}{'main::light'} || 0), 'more than the light one');
# Its caller's own share of the real time is whatever the machine's load made
# it: only the heavy sub's share is sure, as it is no less than its processor time.
ok($p->{real}{'main::heavy'} > 0, 'and real time');
ok($p->{run_r} > 0 && $p->{run_u} >= 0 && $p->{run_s} >= 0, 'the run totals are there');
# The run totals leave out the time of writing, the last of which comes after them.
ok($p->{run_u} + $p->{run_s} + $p->{write_user} >= $p->{user}{'main::heavy'},
   'and cover the time of the heavy sub');
ok($p->{sum_real} <= $p->{run_r} + $p->{write_real}, 'the recorded real time fits in the run');

# The header's reserved line keeps its length: PART2 stays where it was.
my $text = $r->{prof};
my $reserved = index($text, '$rrun_utime=');
my $part2 = index($text, "\nPART2\n");
is($part2 - $reserved, 241, 'the run totals overwrite 240 reserved characters and keep the newline');
like_text(substr($text, $reserved, 241), qr/^\$rrun_utime=\d+; \$rrun_stime=\d+; \$rrun_rtime=\d+;\n\$total_marks=\d+ +\n$/,
          'the rest of the line stays blank');
like_text(substr($text, 0, $reserved),
          qr/\A#fOrTyTwO\n\$hz=\d+;\n\$XS_VERSION='Callclock 20080331.00';\n# All values are given in HZ\n\$over_utime=-?\d+; \$over_stime=-?\d+; \$over_rtime=-?\d+;\n\$over_tests=10000;\n\z/,
          'the header lines come in their order');

# One call of one sub.
$r = run_prog('sub once { 42 } once();');
# The time of writing the buffer at the end may follow, and on a busy machine
# a clock tick after the return.
like_text($r->{prof}, qr/\nPART2\n(?:@ \d+ \d+ \d+\n)?& 1 main once\n\+ 1\n(?:@ \d+ \d+ \d+\n)*- 1\n(?:@ \d+ \d+ \d+\n)*(?:\+ & Devel::Callclock::write\n@ \d+ \d+ \d+\n- & Devel::Callclock::write\n)?\z/,
          'one call: the definition of id 1, its entry, its return');

# Unbuffered: each record is in the file as soon as it happens.
my $peek = <<'EOF_PROG';
sub seen { 1 }
seen();
open(my $fh, '<', $ENV{ZORV_CALLCLOCK_OUT_FILE_NAME}) or die;
my $text = do { local $/; <$fh> };
print $text =~ /^& 1 main seen\n\+ 1\n(?:@ .*\n)*- 1\n/m ? "written\n" : "not yet\n";
EOF_PROG
is(run_prog($peek, buffer => 0)->{out}, "written\n", 'with no buffer each record is written at once');
is(run_prog($peek)->{out}, "not yet\n", 'with the buffer the records wait');
$r = run_prog($work, buffer => 0);
is($r->{out}, $plain->{out}, 'the output is the same unbuffered');
is_deeply(parse_profile($r->{prof})->{calls}, $p->{calls}, 'and so are the calls');
$r = run_prog($work, buffer => 20);
my $small = parse_profile($r->{prof});
is_deeply($small->{calls}, $p->{calls}, 'a small buffer written many times loses nothing');
ok(!$small->{bad} && !$small->{unbalanced}, 'and interleaves its write records cleanly');

# Exceptions and goto.
$r = run_prog(<<'EOF_PROG');
sub a { b() } sub b { c() } sub c { die "boom\n" }
eval { a() };
print "caught $@";
sub to { goto &target } sub target { wantarray ? 'list' : 'scalar' }
my @l = to();
print "@l ", scalar(to()), "\n";
EOF_PROG
is($r->{out}, "caught boom\nlist scalar\n", 'die and goto work under the profiler');
$p = parse_profile($r->{prof});
is("@{ $p->{unwound} }", 'main::c main::b main::a', 'a die through three subs unwinds three levels');
is_deeply($p->{gotos}, { 'main::target' => 2 }, 'each goto &sub is a goto record');
is($p->{calls}{'main::to'}, 2, 'entered through the sub that jumps');

# A child process does not write into the parent's profile.
$r = run_prog(<<'EOF_PROG', buffer => 0);
sub in_child { 1 } sub in_parent { 2 }
my $pid = fork;
if (!$pid) { in_child(); exit 0 }
waitpid($pid, 0);
in_parent();
print "done\n";
EOF_PROG
is($r->{out}, "done\n", 'a program that forks');
$p = parse_profile($r->{prof});
is_deeply($p->{calls}, { 'main::in_parent' => 1 }, 'only the parent writes');

# Failures.
$r = run_prog('use Devel::Callclock; 1;', plain => 1);
like_text($r->{err}, qr/\ACallclock: run zorv with -d to use Callclock\.\nCompilation failed in require/,
          'without -d the module dies at once');
ok($r->{status} != 0, 'and so does the program');
write_file("$dir/bad.zv", '1;');
my $err = `ZORV_CALLCLOCK_OUT_FILE_NAME=$dir/no/such/dir/x $^X $inc -d:Callclock $dir/bad.zv 2>&1`;
like_text($err, qr/\ACallclock: unable to write '\Q$dir\E\/no\/such\/dir\/x', errno = 2\n/,
          'a file it cannot write');
$r = run_prog('Devel::Callclock::NONESUCH(1)');
like_text($r->{err}, qr/^Usage: Devel::Callclock::NONESUCH\(\) at /, 'NONESUCH takes no arguments');
$r = run_prog('my @r = Devel::Callclock::NONESUCH(); print scalar(@r), "\n"');
is($r->{out}, "0\n", 'and returns the empty list');

sub like_text {
    my ($got, $re, $name) = @_;
    ok(defined $got && $got =~ $re, $name) or diag('got: ' . (defined $got ? $got : 'undef'));
}

done_testing();
