# The script-test helper itself.
use Check;
ok(1, 'one');
is(1 + 1, 2, 'sum');
is(undef, undef, 'undefs');
isnt("a", "b", 'differ');
is_deeply([1, {a => [2, 3]}], [1, {a => [2, 3]}], 'deep');
ok(!Check::_differ([1, 2], [1, 2], '$got'), 'same arrays');
is(Check::_differ({a => [1, 2]}, {a => [1, 3]}, '$got'), '$got{a}[1]', 'difference path');
done_testing();
