# The Internals:: native subs and the layer query of a handle.
use Check;

my $file = __FILE__;

sub dies_with {
    my ($code, $want, $name) = @_;
    my $ok = eval { $code->(); 1 };
    my $err = $ok ? '' : $@;
    is(substr($err, 0, length $want), $want, $name);
}

sub show {
    return join(',', map_undef(@_));
}

sub map_undef {
    my @out;
    for my $v (@_) { push @out, defined $v ? $v : 'undef' }
    return @out;
}

# Read-only flags.
{
    my $x = 1;
    ok(!Internals::SvREADONLY($x), 'a lexical is writable');
    ok(Internals::SvREADONLY($x, 1), 'setting the flag returns true');
    ok(Internals::SvREADONLY($x), 'and the flag reads back');
    dies_with(sub { $x = 2 }, 'Modification of a read-only value attempted',
              'a read-only lexical refuses assignment');
    ok(!Internals::SvREADONLY($x, 0), 'clearing the flag returns false');
    $x = 3;
    is($x, 3, 'and the lexical is writable again');

    my $r = \"constant";
    ok(Internals::SvREADONLY($$r), 'a constant is read-only');
    ok(!Internals::SvREADONLY($$r, ''), 'a false second argument clears the flag');
    ok(!Internals::SvREADONLY($$r), 'even on a constant');
    $$r = "changed";
    is($$r, "changed", 'which can then be written');

    my @a = (1, 2);
    Internals::SvREADONLY(@a, 1);
    ok(Internals::SvREADONLY(@a), 'an array takes the flag');
    Internals::SvREADONLY(@a, 0);

    my %h = (a => 1);
    ok(Internals::SvREADONLY(%h, "yes"), 'a hash takes the flag');
    dies_with(sub { $h{b} = 2 }, "Attempt to access disallowed key 'b' in a restricted hash",
              'which restricts its keys');
    Internals::SvREADONLY(%h, 0);

    &Internals::SvREADONLY($x, 1);
    ok(Internals::SvREADONLY($x), 'a value passed past the prototype is flagged itself');
    Internals::SvREADONLY($x, 0);
    is(show(&Internals::SvREADONLY(\$x, 1, 2)), 'undef', 'three arguments give undef');
    is(show(&Internals::SvREADONLY()), 'undef', 'no argument gives undef');
}

# Reference counts.
{
    my $x = 'held by the pad';
    is(Internals::SvREFCNT($x), 1, 'a lexical held only by its pad counts 1');
    my $r1 = \$x;
    my $r2 = \$x;
    is(Internals::SvREFCNT($x), 3, 'each reference adds one');
    is(Internals::SvREFCNT($$r1), 3, 'seen through a reference too');
    undef $r2;
    is(Internals::SvREFCNT($x), 2, 'a dropped reference is gone from the count');

    my @a;
    my $ra = \@a;
    is(Internals::SvREFCNT(@a), 2, 'an array counts its references');

    my $y = 'counted';
    is(Internals::SvREFCNT($y, 5), 5, 'setting a count returns it');
    is(Internals::SvREFCNT($y), 4, 'and the count reads back less the call');
    # The call's own reference is part of the count it sets.
    Internals::SvREFCNT($y, 2);
    is(Internals::SvREFCNT($y), 1, 'set back to the true count');

    is(show(&Internals::SvREFCNT(\$y, 1, 2)), 'undef', 'three arguments give undef');
    is(&Internals::SvREFCNT($y), 1, 'a value passed past the prototype is counted as itself');
}

# Placeholders, seeds and the rehash flag.
{
    my %h = (a => 1, b => 2);
    Internals::SvREADONLY(%h, 1);
    delete $h{a};
    ok(!exists $h{a}, 'a deleted key of a restricted hash is gone');
    dies_with(sub { my $v = $h{zz} }, "Attempt to access disallowed key 'zz' in a restricted hash",
              'an unknown key stays disallowed');
    $h{a} = 3;
    is($h{a}, 3, 'a deleted key stays allowed through its placeholder');
    delete $h{a};
    my @r = Internals::hv_clear_placeholders(%h);
    is(scalar(@r), 0, 'clearing placeholders returns nothing');
    dies_with(sub { $h{a} = 4 }, "Attempt to access disallowed key 'a' in a restricted hash",
              'after clearing them the deleted key is disallowed');
    is(join(',', keys %h), 'b', 'the live key stays');
    Internals::SvREADONLY(%h, 0);

    is(Internals::hash_seed(), 0, 'the key-hash seed is 0');
    my $seed = Internals::rehash_seed();
    is($seed, Internals::rehash_seed(), 'the rehash seed is stable');
    is(scalar(() = &Internals::hash_seed(1, 2, 3)), 1, 'hash_seed ignores its arguments');
    is(scalar(() = &Internals::rehash_seed()), 1, 'and needs none');

    my %plain = (k => 1);
    ok(!Internals::HvREHASH(%plain), 'a plain hash is not in rehash mode');
    dies_with(sub { &Internals::HvREHASH(\%plain, 1) }, "Internals::HvREHASH \$hashref at $file",
              'a second argument is refused');
    dies_with(sub { &Internals::HvREHASH([]) }, "Internals::HvREHASH \$hashref at $file",
              'so is a reference to something else');
    dies_with(sub { &Internals::HvREHASH('plain') }, "Internals::HvREHASH \$hashref at $file",
              'and a non-reference');
}

# The layer query.
{
    is(show(ZorvIO::get_layers(STDOUT)), 'unix,zorvio', 'standard output: unix under zorvio');
    is(show(ZorvIO::get_layers(*STDOUT)), 'unix,zorvio', 'named by a glob');
    is(show(ZorvIO::get_layers(\*STDOUT)), 'unix,zorvio', 'by a glob reference');
    is(show(ZorvIO::get_layers("STDIN")), 'unix,zorvio', 'by a name');
    my $fh = \*STDERR;
    is(show(ZorvIO::get_layers($fh)), 'unix,zorvio', 'by a glob reference in a lexical');

    my @d = ZorvIO::get_layers(STDOUT, output => 1, details => 1);
    is(scalar(@d), 6, 'details give three values per layer');
    is(show($d[0], $d[1], $d[3], $d[4]), 'unix,undef,zorvio,undef',
       'the names, and no arguments');
    ok(defined $d[2] && defined $d[5] && $d[2] != $d[5], 'each layer has its own flags');

    my @out = ZorvIO::get_layers(STDOUT, input => 0, details => 1);
    is(show(@out), show(@d), 'input => 0 reads the output handle');
    is(show(ZorvIO::get_layers(STDOUT, details => 1, details => 0)), 'unix,zorvio',
       'a later option overrides an earlier one');
    is(show(ZorvIO::get_layers(STDOUT, output => 1, input => 1)), 'unix,zorvio',
       'input after output wins');

    my @none = ZorvIO::get_layers("NO_SUCH_HANDLE");
    is(scalar(@none), 0, 'a name without a handle gives an empty list');
    @none = ZorvIO::get_layers(\"not a glob");
    is(scalar(@none), 0, 'so does a reference to something else');

    dies_with(sub { ZorvIO::get_layers(STDOUT, verbose => 1) },
              "get_layers: unknown argument 'verbose' at $file", 'an unknown option dies');
    dies_with(sub { ZorvIO::get_layers(STDOUT, inputs => 1) },
              "get_layers: unknown argument 'inputs'", 'option names match exactly');
    dies_with(sub { ZorvIO::get_layers(STDOUT, 'input') },
              'Usage: ZorvIO::get_layers(filehandle[,args])', 'an odd option list dies');
    dies_with(sub { &ZorvIO::get_layers() },
              'Usage: ZorvIO::get_layers(filehandle[,args])', 'so does no argument');
}

dies_with(sub { &Internals::hv_clear_placeholders() },
          "Usage: Internals::hv_clear_placeholders(hv) at $file", 'hv_clear_placeholders usage');

done_testing();
