# What start-up reads from the system: the key-hash seed (ZORV_HASH_SEED, or a
# random one), the seed rand starts from, and the real and effective user and
# group ids with the taint mode they imply.
use strict;
use warnings;
use Check;

# Runs a one-line program with ZORV_HASH_SEED set as given (unset for undef).
sub run_seeded {
    my ($seed, $program, %more) = @_;
    local %ENV = %ENV;
    delete $ENV{ZORV_HASH_SEED};
    delete $ENV{ZORV_HASH_SEED_DEBUG};
    $ENV{ZORV_HASH_SEED} = $seed if defined $seed;
    $ENV{$_} = $more{$_} for keys %more;
    return scalar `"$^X" -e '$program' 2>&1`;
}

# A seed from the environment is the one used.
for my $case (['42', 42], [' 7', 7], ['0', 0], ['123abc', 123]) {
    my ($set, $want) = @$case;
    is(run_seeded($set, 'print Internals::rehash_seed(), "\n"'), "$want\n",
       "ZORV_HASH_SEED='$set' is the seed");
}
is(run_seeded('42', '1', ZORV_HASH_SEED_DEBUG => 1), "HASH_SEED = 42\n",
   'ZORV_HASH_SEED_DEBUG=1 shows it');

# Without one (or with one that is not a number) each run has its own seed, and
# so does rand without srand, and srand without an argument.
for my $seed (undef, 'abc') {
    my $name = defined $seed ? "ZORV_HASH_SEED='$seed'" : 'no ZORV_HASH_SEED';
    my @runs = map {
        run_seeded($seed, 'print Internals::rehash_seed(), " ", rand(), " ", srand() && rand(), "\n"')
    } 1 .. 4;
    my (%hash, %rand, %srand);
    for (@runs) {
        my ($h, $r, $s) = split ' ';
        $hash{$h}++;
        $rand{$r}++;
        $srand{$s}++;
    }
    is(scalar(keys %hash), 4, "$name: four runs, four key-hash seeds");
    is(scalar(keys %rand), 4, "$name: four runs, four first values of rand");
    is(scalar(keys %srand), 4, "$name: four runs, four seeds from srand()");
    ok(!grep({ !/^\d+ 0\.\d+ 0\.\d+$/ } map { (my $l = $_) =~ s/\n\z//; $l } @runs),
       "$name: the seeds are numbers and rand stays below 1")
        or diag(@runs);
}

# The ids a child starts with when its real and effective ids differ: only root
# can give it such ids. A program file, as -e is refused then. A child with
# other ids may not reach the interpreter where it was built (a checkout in a
# directory only its owner may enter), so the children run a copy of it from a
# directory that everyone may enter.
ROOT: {
    last ROOT if $> != 0;
    my $dir = "/tmp/zorv-ids-$$";
    mkdir $dir or die "mkdir $dir: $!";
    my $zorv = "$dir/zorv";
    my $file = "$dir/ids.zm";
    open my $in, '<', $^X or die "$^X: $!";
    open my $copy, '>', $zorv or die "$zorv: $!";
    binmode $in;
    binmode $copy;
    my $block;
    print $copy $block while read $in, $block, 1 << 20;
    close $copy or die "$zorv: $!";
    close $in;
    open my $out, '>', $file or die "$file: $!";
    print $out 'print join(" ", $<, $>, (split " ", $()[0], (split " ", $))[0], ${^TAINT} ? 1 : 0), "\n";', "\n";
    close $out;
    chmod 0755, $dir, $zorv, $file;
    # Each case sets ids in a child of its own, which then runs the program
    # (whose standard error is left alone: a process that gave up its ids may
    # not be able to look at itself at exit).
    my @cases = (
        ['$< = 65534; $( = 65534', "65534 0 65534 0 1", 'real ids changed: taint mode'],
        ['$( = 65534', "0 0 65534 0 0", 'only the real group id changed, by root: no taint'],
        ['$) = "65534 65534"; $> = 65534', "0 65534 0 65534 0", 'effective ids changed'],
    );
    if (`"$zorv" "$file"` !~ /^\d+ \d+ \d+ \d+ 0\n\z/) {
        # A /tmp mounted noexec, say.
        ok(1, "skip: a copy of the interpreter in $dir does not run") for @cases;
    } else {
        for my $case (@cases) {
            my ($set, $want, $name) = @$case;
            my $got = `"$zorv" -e '$set; open my \$fh, "-|", \$^X, "$file" or die "open: \$!"; print <\$fh>'`;
            is($got, "$want\n", $name);
        }
    }
    unlink $zorv, $file;
    rmdir $dir;
}

done_testing();
