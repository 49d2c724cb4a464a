# caller: the frames of subs and evals around the running code.
use Check;

sub inner {
    my @here = caller(0);
    my @up = caller(1);
    my @beyond = caller(2);
    return "$here[3]:$here[2] $up[3]:$up[2] " . scalar(@beyond);
}
sub outer {
    return inner();
}
is(outer(), 'main::inner:11 main::outer:' . __LINE__ . ' 0', 'caller(N) in nested subs');

sub where { my @c = caller; return "@c" }
is(where(), 'main caller.t ' . __LINE__, 'caller without argument: package, file and line');
is(scalar(caller), undef, 'at file level there is no caller');

package Other;
main::Check::is(main::pkg(), 'Other', 'scalar caller is the calling package');
package main;
sub pkg { return scalar caller }

sub has_args { return (caller(0))[4] ? 'args' : 'none' }
is(has_args(1), 'args', 'a call with arguments');
is(&has_args, 'none', 'a call with &name and no list');

sub want { my $w = (caller(0))[5]; return defined $w ? ($w ? 'list' : 'scalar') : 'void' }
my @l = want();
my $s = want();
is("$l[0] $s", 'list scalar', 'the calling context');

is(eval { (caller(0))[3] }, '(eval)', 'an eval frame');
is(eval "(caller(0))[6]", "(caller(0))[6]\n;", 'the text of an eval STRING, as the lexer reads it');
my $anon = sub { (caller(0))[3] };
is($anon->(), 'main::__ANON__', 'an anonymous sub');
done_testing();
