# An extension module loaded through require and the loader layer. The build
# lays the test module out in <build>/t-ext, beside the zorv program.
use Check;
BEGIN { unshift @INC, substr($^X, 0, rindex($^X, '/')) . '/t-ext' }

ok(eval { require LoadTest; 1 }, 'require of a module with a shared object') or diag($@);
is(LoadTest::twice(21), 42, 'its native sub runs');
is($INC{'ZuviZidoda.zm'} ? 1 : 0, 1, 'the loader layer was loaded');
is("@ZuviZidoda::dl_modules", 'LoadTest', 'the loader records the module');
is(substr($ZuviZidoda::dl_shared_objects[0], -length('/auto/LoadTest/LoadTest.so')),
   '/auto/LoadTest/LoadTest.so', '... and its shared object');
eval { LoadTest::twice(1, 2) };
is($@, "Usage: LoadTest::twice(n) at loader.t line " . (__LINE__ - 1) . ".\n", 'native usage errors');
eval { ZuviZidoda::bootstrap('No::Such') };
is(index($@, "Can't locate loadable object for module No::Such in \@INC (\@INC contains: "), 0,
   'a module without a shared object');
eval { ZuviZidoda::bootstrap() };
is($@, "Usage: ZuviZidoda::bootstrap(module)\n", 'bootstrap needs a module');
done_testing();
