# The script-test helper itself.
use Check;
ok(1, 'one');
is(1 + 1, 2, 'sum');
is(undef, undef, 'undefs');
isnt("a", "b", 'differ');
is_deeply([1, {a => [2, 3]}], [1, {a => [2, 3]}], 'deep');
ok(!Check::_differ([1, 2], [1, 2], '$got'), 'same arrays');
is(Check::_differ({a => [1, 2]}, {a => [1, 3]}, '$got'), '$got{a}[1]', 'difference path');
# The first argument is taken in scalar context, so that a failed match
# cannot leave the name to be taken as the pass value.
sub context { wantarray ? 0 : 1 }
ok(context(), 'ok takes its first argument in scalar context');
is(context(), 1, 'is too');
isnt(context(), 0, 'isnt too');
is(prototype(\&ok), '$;$', 'the prototype of ok');
is(prototype('main::is') . ' ' . prototype('main::isnt'), '$$;$ $$;$', 'of is and isnt');
{
    package Other;
    main::ok(main::context(), 'a qualified call in another package');
}
done_testing();
