# The module loads and registers what it holds (no symbol-font mapping has a
# converter on this system).
use Check;
use Encode;
ok(eval { require Encode::Symbol; 1 }, "Encode::Symbol loads") or diag($@);
is($Encode::Symbol::VERSION, "2.02", "its version");
done_testing();
