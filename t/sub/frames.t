# What a sub call's frame undoes when it ends: pads, @_, temporaries, the sub's own
# reference, dynamic scope; by leaving, return, die and goto.
use Check;

package Obj;
my @log;
sub new { my ($c, $n) = @_; return bless { n => $n }, $c }
sub DESTROY { push @log, "D:$_[0]{n}" }
package main;

# A sub whose last reference goes while it runs finishes first.
my $self_drop;
$self_drop = sub { $self_drop = undef; my $x = 40; return $x + 2 };
is($self_drop->(), 42, 'an anonymous sub dropping its only reference still returns');
ok(!defined $self_drop, 'and is gone afterwards');
sub redefine_me { *redefine_me = sub { 'new' }; return 'old' }
is(redefine_me(), 'old', 'a named sub replaced while it runs finishes as itself');
is(redefine_me(), 'new', 'the next call finds the new one');

# Temporaries: a returned object lives until the caller's statement ends.
sub make { return Obj->new($_[0]) }
{
    @log = ();
    my $n = make('t')->{n};
    push @log, "after:$n";
    is("@log", 'D:t after:t', 'a returned temporary is freed at the end of the statement');
    @log = ();
    sub inner_obj { my $o = Obj->new('lex'); push @log, 'body'; return 1 }
    inner_obj();
    push @log, 'caller';
    is("@log", 'body D:lex caller', 'a lexical object goes when its sub returns');
}

# @_ reuse: a sub that keeps a reference to @_ leaves the next call a fresh one.
my @kept;
sub keep_args { push @kept, \@_; return scalar @_ }
is(keep_args(1, 2, 3), 3, 'three arguments');
is(keep_args('a'), 1, 'then one');
is(join('|', map { "@$_" } @kept), '1 2 3|a', 'each kept @_ holds its own call\'s arguments');
sub shifter { my $a = shift; my $b = shift; return "$a$b" . scalar(@_) }
is(shifter(1, 2, 3), '121', 'shift from @_');
is(shifter(4, 5), '450', 'the next call sees only its own arguments');

# $_[N] reads the caller's value itself, even one the sub frees meanwhile.
my @held = ('held');
sub drop_then_read { @held = (); return defined $_[0] ? 'defined' : 'undef' }
is(drop_then_read($held[0]), 'undef', 'an argument freed during the call reads as undef');
sub write_through { $_[1] = 'w'; return $_[0] . $_[1] }
my ($w0, $w1) = ('a', 'b');
is(write_through($w0, $w1) . $w1, 'aww', '$_[1] = ... writes to the caller\'s variable');
sub grow_args { $_[2] = 'new'; return scalar(@_) . $_[2] }
is(grow_args(1), '3new', 'assigning past the end of @_ extends it');

# die through recursion: depth and pads come back, recursion works again.
sub dive { my $d = shift; die "bottom $d\n" if $d == 0; my $mine = "l$d"; dive($d - 1); $mine }
sub count { my $d = shift; return $d ? $d . count($d - 1) : '0' }
ok(!defined(eval { dive(5) }), 'die from five levels down');
is($@, "bottom 0\n", 'with its message');
is(count(4), '43210', 'recursion after the unwind starts at the first pad again');
is(eval { dive(3); 1 } // 'died', 'died', 'and dies the same way again');

# local: restored by return from nested loops, by die, by goto.
our $g = 'outer';
sub loc_ret {
    local $g = 'inner';
    for my $i (1 .. 3) { while (1) { { return "$g$i" if $i == 2 } last } }
    return 'never';
}
is(loc_ret(), 'inner2', 'return from inside a bare block inside loops');
is($g, 'outer', 'restores the localised global');
sub loc_die { local $g = 'dying'; die "x\n" }
eval { loc_die() };
is($g, 'outer', 'so does die');
sub target { return "$g:@_" }
sub jumper { local $g = 'jumped'; goto &target }
is(jumper(7, 8), 'outer:7 8', 'goto &sub undoes local before the target runs');
is($g, 'outer', 'and leaves nothing behind');

# Context and caller seen from inside each kind of call.
sub ctx { return wantarray ? 'list' : defined(wantarray) ? 'scalar' : 'void' }
my @l = ctx();
my $s = ctx();
my $v;
sub void_probe { $v = ctx(); $v = (caller(0))[3]; return }
void_probe();
is("$l[0] $s", 'list scalar', 'wantarray through a plain call');
is($v, 'main::void_probe', 'caller names the sub');
my $cref = \&ctx;
is(scalar($cref->()), 'scalar', 'through a code reference');
is(Obj->can('new') == \&Obj::new ? 'same' : 'other', 'same', 'a method resolves to its sub');
is(scalar(Obj->new('m')->{n}), 'm', 'a method call in scalar context');

# Scalar returns of every shape.
sub ret_list { return (1, 2, 3) }
sub ret_none { return }
sub ret_last { 'x', 'y' }
my $r = ret_list();
is($r, 3, 'a list returned in scalar context gives its last value');
ok(!defined(scalar ret_none()), 'an empty return gives undef');
is(scalar(ret_last()), 'y', 'falling off the end gives the last value');
my @e = ret_none();
is(scalar(@e), 0, 'and nothing in list context');

# A returned pad temporary goes to the caller; the sub's next run starts afresh.
sub plus1 { return $_[0] + 1 }
sub cat_x { $_[0] . 'x' }
is(plus1(1) + plus1(10), 13, 'two results of the same sub in one expression');
is(cat_x('a') . cat_x('b'), 'axbx', 'and two strings, falling off the end');
my @rets = map { plus1($_) } 1 .. 3;
is("@rets", '2 3 4', 'results kept in a list stay apart');
my $held_ref = \ scalar(plus1(5));
is(plus1(7) . $$held_ref, '86', 'a reference to a result is not disturbed by the next call');
$$held_ref = 'changed';
is(plus1(1), 2, 'and changing it does not reach the sub');
sub fact { my $n = shift; return $n <= 1 ? 1 : $n * fact($n - 1) }
is(fact(6), 720, 'a product returned through recursion');
sub ret_var { my $v = $_[0]; return $v }
my $rv1 = ret_var('a');
my $rv2 = ret_var('b');
is("$rv1$rv2", 'ab', 'a returned lexical is copied');
sub flipper { return scalar($_[0] =~ /a/ .. $_[0] =~ /b/) }
is(join(',', map { flipper($_) } qw(x a c b x)), ',1,2,3E0,', 'a returned range keeps its count');

# The sub's lexicals are cleared when it leaves, whatever else its scope holds.
my @closures;
sub lexicals {
    my ($n, $s) = @_;
    my $plain = "p$n";
    my $obj = $n > 1 ? Obj->new("o$n") : undef;
    my $shared = "c$n";
    push @closures, sub { $shared } if $n == 2;
    local $g = "l$n" if $n == 3;
    push @log, "body$n";
    die "died$n\n" if $n == 4;
    return "$plain$s$g" . (defined $obj ? 'o' : '-');
}
@log = ();
my @lex = map { lexicals($_, 's') . ';' . join(',', splice @log) } 1 .. 3;
is("@lex", 'p1souter-;body1 p2soutero;body2,D:o2 p3sl3o;body3,D:o3',
   'plain lexicals, objects, captured lexicals and local leave together');
is($closures[0]->() . $g, 'c2outer', 'a captured lexical survives, the local is undone');
ok(!eval { lexicals(4, 'd'); 1 }, 'a die with lexicals in scope');
is(join(',', splice(@log), $@), 'body4,D:o4,died4' . "\n", 'frees them on the way');
is(lexicals(1, 'again'), 'p1againouter-', 'and the next call starts fresh');
sub by_len { my ($x, $y) = (length $a, length $b); $x <=> $y }
is(join(',', sort by_len qw(ccc a bb)), 'a,bb,ccc', 'a sort sub with lexicals');

done_testing();
