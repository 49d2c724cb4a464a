# Source filters written in Zorv: line and block mode, the end of input,
# filter_del and unimport, and the filters of other kinds that share the list.
use Check;
BEGIN { unshift @INC, 'filters' }
use Filter::Util::Call ();

sub err {
    my ($code) = @_;
    return eval { $code->(); 1 } ? '' : substr($@, 0, index($@, ' at '));
}

our @got;
sub load {
    my ($file) = @_;
    @got = ();
    my $r = do "./$file";
    return $r;
}

ok(load('three.zm'), 'a closure filter over a three-line file');
is_deeply(\@got, [ 'BAR one', 'BAR two', 'BAR three' ], 'each line is transformed');
is($Subst::calls, 5, 'one call per line, and one that meets the end');

ok(load('stop.zm'), 'an object filter');
is_deeply(\@got, [ 'BAR before', 'FOO after' ], 'after filter_del the rest passes unchanged');
is($Stopper::calls, 2, 'and the filter\'s code is no longer called');

$Subst::calls = 0;
is(load('nonl.zm'), 'no newline', 'text without a final newline');
is_deeply(\@got, [ 'BAR last' ], 'is handed out whole at the end');

ok(load('blocks.zm'), 'a filter reading blocks from one that holds all its input');
my $rest = "push \@main::got, 'abcdefghijklmnopqrstuvwxyz';\n1;\n";
my @sizes = @Blocks::sizes;
my $last = pop @sizes;
ok(@sizes && !grep({ $_ != 10 } @sizes), 'every block but the last is ten bytes');
is(10 * @sizes + $last, length $rest, 'and together they are the rest of the file');
is_deeply(\@got, [ 'abcdefghijklmnopqrstuvwxyz' ], 'the lexer sees the text unchanged');

# A call in scalar context always gives one value: the empty list reads as
# the end of input.
ok(!defined load('empty.zm'), 'a filter returning the empty list');
is($@, '', 'is no error');

ok(load('unimport.zm'), 'no Filter::Util::Call');
is_deeply(\@got, [ 'BAR one', 'FOO two' ], 'removes the filter');

# A file given by an @INC hook is read through a filter of the core's own.
my %virtual = (
    'Virtual1.zm' => "BEGIN { Filter::Util::Call::filter_del() }\n\$main::after = 'read';\n1;\n",
    'Virtual2.zm' => "use Subst 'X', 'Y';\nno Filter::Util::Call;\n1;\n",
);
unshift @INC, sub {
    my ($self, $name) = @_;
    return unless exists $virtual{$name};
    open my $fh, '<', \$virtual{$name} or die "open: $!";
    return ($fh, sub { length($_) ? 1 : 0 });
};
ok(eval { require Virtual1; 1 }, 'filter_del with no filter of its own running') or diag($@);
is($main::after, 'read', 'leaves the hook\'s filter alone');
ok(!eval { require Virtual2; 1 }, 'unimport when the last filter is another kind');
ok(index($@, 'filter_del can only delete in reverse order (currently)') == 0, 'dies in the core');

is(err(sub { Filter::Util::Call::filter_del() }), '', 'filter_del outside any compilation does nothing');
is(Filter::Util::Call::filter_read(), -1, 'filter_read with no filter list is an error');

my @usage = (
    [ 'filter_read', [ 1, 2 ], 'size=0' ],
    [ 'real_import', [ 1, 2 ], 'object, zorvmodule, coderef' ],
    [ 'filter_del', [1], '' ],
);
for my $u (@usage) {
    my ($name, $args, $text) = @$u;
    my $f = \&{"Filter::Util::Call::$name"};
    is(err(sub { $f->(@$args) }), "Usage: Filter::Util::Call::$name($text)", "usage of $name");
}

done_testing();
