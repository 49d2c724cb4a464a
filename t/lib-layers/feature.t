# The feature layer and the feature bundle of use VERSION.
use Check;

ok(eval 'use feature "say"; BEGIN { $main::hint = $^H{feature_say} } 1', 'use feature "say"');
is($main::hint, 1, '... sets its hint');
ok(eval 'use 5.010; BEGIN { $main::bundle = $^H{feature_switch} } 1', 'use 5.010 loads the bundle');
is($main::bundle, 1, '... which holds switch');
is($INC{'feature.zm'} ? 1 : 0, 1, '... through the feature layer');
eval 'use feature "nonsense"; 1';
is(index($@, 'Feature "nonsense" is not supported by Zorv 5.12.3'), 0, 'an unknown feature');
eval 'use feature ":5.8"; 1';
is(index($@, 'Feature bundle "5.8" is not supported by Zorv 5.12.3'), 0, 'an unknown bundle');
done_testing();
