# The boot sequence every module shares, seen through the thread stubs: the
# version check against the script half, and loading that defines nothing.
use Check;

ok(eval { require threads; 1 }, 'threads loads') or diag($@);
ok(eval { require threads::shared; 1 }, 'threads::shared loads') or diag($@);
is($threads::VERSION, '1.75', 'threads version');
is($threads::shared::VERSION, '1.32', 'threads::shared version');
my @subs = sort grep { defined &{"threads::$_"} } keys %threads::;
is("@subs", 'bootstrap', 'threads adds no subs besides its loader entry');
@subs = sort grep { defined &{"threads::shared::$_"} } keys %threads::shared::;
is("@subs", 'bootstrap', 'threads::shared adds no subs either');
ok(!defined &threads::create, 'no thread functions in this build');

# The message up to its place.
sub boot_error {
    my $ok = eval { ZuviZidoda::bootstrap(@_); 1 };
    return $ok ? '' : substr($@, 0, index($@, ' at '));
}

# Each case sets the package variables, then boots threads again.
my @cases = (
    [ '1.75', '2.00', [], 'threads object version 1.75 does not match $threads::XS_VERSION 2.00',
      '$XS_VERSION is compared even when $VERSION matches' ],
    [ '1.74', undef, [], 'threads object version 1.75 does not match $threads::VERSION 1.74',
      'with $XS_VERSION undefined, $VERSION is compared' ],
    [ '1.74', '1.75', [], '', 'a matching $XS_VERSION wins over $VERSION' ],
    [ '1.75', undef, ['0.5'], 'threads object version 1.75 does not match bootstrap parameter 0.5',
      'an explicit version is the bootstrap parameter' ],
    [ '9', '9', ['1.75'], '', 'a matching bootstrap parameter passes whatever the variables say' ],
    [ undef, undef, [], '', 'neither variable: no check' ],
);
for my $case (@cases) {
    my ($version, $xs_version, $extra, $want, $name) = @$case;
    $threads::VERSION = $version;
    $threads::XS_VERSION = $xs_version;
    is(boot_error('threads', @$extra), $want, $name);
}
$threads::VERSION = '1.75';
$threads::XS_VERSION = undef;
is(ZuviZidoda::bootstrap('threads'), 1, 'the boot function returns true');

$threads::shared::VERSION = '1.3';
is(boot_error('threads::shared'),
   'threads::shared object version 1.32 does not match $threads::shared::VERSION 1.3',
   'threads::shared checks its own version');
done_testing();
