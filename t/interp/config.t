# The configuration layer behind -V, and the build facts it reads.
use Check;
use Config;
is($Config::Config{version}, '5.12.3', 'version');
is($Config::Config{osname}, $^O, 'osname is $^O');
is($Config::Config{archname}, 'x86_64-linux', 'archname');
ok(defined &Config::_V, 'summary sub');
my @v = Internals::V();
is(scalar(@v), 3, 'three build facts');
is($v[0], ' USE_64_BIT_ALL USE_64_BIT_INT USE_LARGE_FILES USE_ZORVIO', 'compile options');
is(length($v[1]), 74, 'further options');
is(substr($v[2], 0, 12), 'Compiled at ', 'build time');
is(length($v[2]), 32, 'build time length');
done_testing();
