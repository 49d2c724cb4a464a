# %ENV: changes, local, and what a child process sees.
use Check;

$ENV{ZORV_T_ENV} = 'set';
is($ENV{ZORV_T_ENV}, 'set', 'a stored value reads back');
{
    local $ENV{ZORV_T_ENV} = 'inner';
    is($ENV{ZORV_T_ENV}, 'inner', 'local of one entry');
}
is($ENV{ZORV_T_ENV}, 'set', '... comes back');
my $home = $ENV{HOME};
{
    local %ENV = (ONLY => 1);
    is(join(',', keys %ENV), 'ONLY', 'local %ENV replaces the whole table');
}
is($ENV{HOME}, $home, '... and the old table comes back');
is($ENV{ZORV_T_ENV}, 'set', '... with the entries set before');
delete $ENV{ZORV_T_ENV};
ok(!exists $ENV{ZORV_T_ENV}, 'delete removes an entry');

# A child process sees it.
$ENV{ZORV_T_ENV} = 'passed';
is(system('sh', '-c', 'test "$ZORV_T_ENV" = passed'), 0, 'a child sees the changed %ENV');
done_testing();
