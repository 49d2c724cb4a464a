# Dumper's text for a table of structures, and eval of that text rebuilding
# the data.
use Check;
use Data::Dumper;

# Dumps with the settings given, restoring the defaults afterwards.
sub dump_with {
    my ($settings, @values) = @_;
    my $d = Data::Dumper->new([@values]);
    for my $k (sort keys %$settings) {
        $d->$k($settings->{$k});
    }
    return scalar $d->Dump;
}

my $shared = [1];
my $cyclic = {};
$cyclic->{self} = $cyclic;
my $int = "007";
{ my $n = $int + 0; }
my $wide = "\x{e9}\$";
utf8::upgrade($wide);
my $ascii_utf8 = "abc";
utf8::upgrade($ascii_utf8);
my $obj = bless { a => 1 }, 'Foo';
our $x = 5;

my @table = (
    [{ Indent => 1 }, [[1, 'two', 3.5]],
     "\$VAR1 = [\n  1,\n  'two',\n  '3.5'\n];\n", "indent 1"],
    [{ Sortkeys => 1 }, [{ a => 1, b => [1, 2] }],
     "\$VAR1 = {\n          'a' => 1,\n          'b' => [\n                   1,\n                   2\n                 ]\n        };\n",
     "indent 2 aligns under the opening text"],
    [{ Indent => 0, Sortkeys => 1 }, [{ a => 1, b => [1, 2] }],
     "\$VAR1 = {'a' => 1,'b' => [1,2]};", "indent 0"],
    [{ Indent => 3 }, [[7, 8]],
     "\$VAR1 = [\n          #0\n          7,\n          #1\n          8\n        ];\n",
     "indent 3 writes index comments"],
    [{ Indent => 0, Terse => 1 }, [[1, 'two']], "[1,'two']", "terse"],
    [{ Indent => 0, Quotekeys => 0, Sortkeys => 1 },
     [{ '9x' => 1, 'Foo::' => 2, 'Foo::Bar' => 3, 'a-b' => 4, foo => 5, '' => 6 }],
     "\$VAR1 = {'' => 6,'9x' => 1,'Foo::' => 2,Foo::Bar => 3,'a-b' => 4,foo => 5};",
     "only odd keys are quoted without quotekeys"],
    [{ Indent => 0 }, [[1234567890, 12345678901, "007", $int, -5, 1.5, "abc", undef]],
     "\$VAR1 = [1234567890,'12345678901','007','007',-5,'1.5','abc',undef];",
     "numbers and strings"],
    [{ Indent => 0 }, ["O'Neil\\"], "\$VAR1 = 'O\\'Neil\\\\';", "quote and backslash escaped"],
    [{ Indent => 0 }, [$wide, $ascii_utf8, "\x{e9}\nx\x{263a}"],
     "\$VAR1 = \"\\x{e9}\\\$\";\$VAR2 = 'abc';\$VAR3 = \"\\x{e9}\nx\\x{263a}\";",
     "UTF-8 strings"],
    [{ Indent => 0 }, [\"x", \\1], "\$VAR1 = \\'x';\$VAR2 = \\\\1;", "nested scalar refs"],
    [{ Indent => 1 }, [$obj], "\$VAR1 = bless( {\n  'a' => 1\n}, 'Foo' );\n", "blessed"],
    [{ Indent => 0, Toaster => 'thaw' }, [$obj],
     "\$VAR1 = bless( {'a' => 1}, 'Foo' )->thaw();", "toaster"],
    [{ Indent => 0, Bless => 'Foo::make' }, [bless [], "O'K"],
     "\$VAR1 = Foo::make( [], 'O\\'K' );", "bless text and an odd class name"],
    [{ Indent => 0 }, [[$shared, $shared]], "\$VAR1 = [[1],\$VAR1->[0]];", "a shared ref"],
    [{ Indent => 1, Purity => 1 }, [[$shared, $shared]],
     "\$VAR1 = [\n  [\n    1\n  ],\n  []\n];\n\$VAR1->[1] = \$VAR1->[0];\n",
     "a shared ref with purity"],
    [{ Indent => 0, Deepcopy => 1 }, [[$shared, $shared]], "\$VAR1 = [[1],[1]];", "deepcopy"],
    [{ Indent => 0 }, [$cyclic], "\$VAR1 = {'self' => \$VAR1};", "a cycle"],
    [{ Indent => 0, Purity => 1 }, [$cyclic],
     "\$VAR1 = {'self' => {}};\$VAR1->{'self'} = \$VAR1;", "a cycle with purity"],
    [{ Indent => 0, Sortkeys => sub { [reverse sort keys %{ $_[0] }] } }, [{ a => 1, b => 2 }],
     "\$VAR1 = {'b' => 2,'a' => 1};", "a sort sub"],
    [{ Indent => 0 }, [*x, \*x], "\$VAR1 = *::x;\$VAR2 = \\*::x;", "globs"],
    [{ Indent => 0, Purity => 1 }, [*x], "\$VAR1 = *::x;*::x = \\5;", "a glob with purity"],
    [{ Indent => 0 }, [sub { 1 }], "\$VAR1 = sub { \"DUMMY\" };", "code"],
    [{ Indent => 0, Maxdepth => 1 }, [[1, [2]]], undef, "maxdepth"],
    [{ Indent => 0, Useqq => 1 }, ["a\nb\x{263a}\$", 42, { k => [1] }],
     "\$VAR1 = \"a\\nb\\x{263a}\\\$\";\$VAR2 = 42;\$VAR3 = {\"k\" => [1]};", "useqq"],
);
for my $case (@table) {
    my ($settings, $values, $want, $label) = @$case;
    my $got = dump_with($settings, @$values);
    if (defined $want) {
        is($got, $want, $label);
    } else {
        ok($got =~ /\A\$VAR1 = \[1,'ARRAY\(0x[0-9a-f]+\)'\];\z/, $label) or diag($got);
    }
}

is(scalar Data::Dumper->new([[1, 2], { a => 1 }, \"s"], [qw(*foo *bar *baz)])->Indent(1)->Dump,
   "\@foo = (\n  1,\n  2\n);\n%bar = (\n  'a' => 1\n);\n\$baz = \\'s';\n", "names with *");
is(Data::Dumper->new([1], ['n'])->Dump, "\$n = 1;\n", "a name gets a dollar sign");
{
    my $known = [1, 2];
    my $obj = bless [], 'Foo';
    my $d = Data::Dumper->new([[$known, $obj, [3]]])->Indent(0)->Seen({ '*k' => $known, o => $obj });
    is(scalar $d->Dump, '$VAR1 = [\\@k,$o,[3]];', "references named beforehand through Seen");
    is(scalar Data::Dumper->new([[1]])->Indent(1)->Pad("# ")->Varname("X")->Dump,
       "# \$X1 = [\n#   1\n# ];\n", "pad and varname");
    is(scalar Data::Dumper->new([{ a => 1 }])->Indent(0)->Pair(": ")->Dump, "\$VAR1 = {'a': 1};",
       "pair");
}
my @list = Data::Dumper->Dump([1, 2]);
is_deeply(\@list, ["\$VAR1 = 1;\n", "\$VAR2 = 2;\n"], "one string per value in list context");
is(Data::Dumper::Dumpxs('Data::Dumper', [3]), "\$VAR1 = 3;\n", "Dumpxs with a class name");
{
    local $Data::Dumper::Indent = 0;
    local $Data::Dumper::Terse = 1;
    is(Dumper([1]), "[1]", "package settings");
}

# Warnings of the renderer.
{
    my @warn;
    local $SIG{__WARN__} = sub { push @warn, $_[0] };
    my $t = dump_with({ Indent => 0, Sortkeys => sub { "a" } }, { a => 1 });
    is($t, "\$VAR1 = {};", "a sort sub returning no array ref leaves the hash empty");
    is($warn[0], "Sortkeys subroutine did not return ARRAYREF\n", "and warns");
    @warn = ();
    dump_with({ Purity => 1 }, sub { 1 });
    ok(@warn == 1 && $warn[0] =~ /^Encountered CODE ref, using dummy placeholder/,
       "code with purity warns");
}

# The freezer runs before the object is written; its errors are trapped.
{
    package Frozen;
    sub freeze { $_[0]{frozen} = 1 }
    package Broken;
    sub freeze { die "no\n" }
}
is(dump_with({ Indent => 0, Freezer => 'freeze' }, bless({}, 'Frozen')),
   "\$VAR1 = bless( {'frozen' => 1}, 'Frozen' );", "freezer");
{
    my @warn;
    local $SIG{__WARN__} = sub { push @warn, $_[0] };
    is(dump_with({ Indent => 0, Freezer => 'freeze' }, bless([], 'Broken')),
       "\$VAR1 = bless( [], 'Broken' );", "a failing freezer");
    ok($warn[0] =~ /^WARNING\(Freezer method call failed\): no/, "warns its error");
}

# Patterns: a slash already escaped in the pattern stays one escape.
for my $re (qr{a/b}, qr/a\/b/, qr{a\\/b}, qr{^x$}i) {
    my $t = dump_with({ Indent => 0, Terse => 1 }, $re);
    my $back = eval $t;
    is("$back", "(?-xism:$re)", "pattern $re reads back as itself");
}
is(dump_with({ Indent => 0 }, qr/a\/b/, qr{a/b}, qr{a\\/b}),
   '$VAR1 = qr/(?-xism:a\/b)/;$VAR2 = qr/(?-xism:a\/b)/;$VAR3 = qr/(?-xism:a' . '\\' x 3 . '/b)/;',
   "pattern text: only unescaped slashes get a backslash");
is(dump_with({ Indent => 0 }, bless(qr/x/, 'Pat')), "\$VAR1 = bless( qr/" . qr/x/ . "/, 'Pat' );",
   "a blessed pattern");

# Errors.
ok(!eval { &Data::Dumper::Dumpxs(); 1 } && $@ =~ /^Usage: Data::Dumper::Dumpxs\(href, \.\.\.\)/,
   "Dumpxs without arguments");
ok(!eval { Data::Dumper::Dumpxs('Data::Dumper'); 1 }
   && $@ =~ /^Usage: Data::Dumper::Dumpxs\(PACKAGE, VAL_ARY_REF, \[NAME_ARY_REF\]\)/,
   "Dumpxs with a class name only");
ok(!eval { Data::Dumper::Dumpxs([]); 1 } && $@ =~ /^Call to new\(\) method failed to return HASH ref/,
   "Dumpxs with an object that is no hash");

# eval of the text rebuilds equal data.
my $nested = { list => [1, 'two', undef, [3, { four => 4 }]], str => "it's", num => -7,
               wide => "\x{263a}\x{e9}", 'odd key' => \"ref" };
my @rebuild = ([1, 2, 3], $nested, [$shared, $shared, { s => $shared }], "plain", \\"deep");
for my $i (0 .. $#rebuild) {
    for my $indent (0, 1, 2) {
        my $text = dump_with({ Indent => $indent, Purity => 1, Sortkeys => 1 }, $rebuild[$i]);
        my $VAR1;
        eval $text;
        is_deeply($VAR1, $rebuild[$i], "value $i rebuilt from indent $indent");
    }
}
{
    my $VAR1;
    eval dump_with({ Purity => 1 }, [$shared, $shared]);
    ok($VAR1->[0] == $VAR1->[1], "shared refs are shared again");
    eval dump_with({ Purity => 1 }, $cyclic);
    ok($VAR1->{self} == $VAR1, "a cycle is rebuilt");
    my $q = eval dump_with({ Useqq => 1, Terse => 1 }, $nested);
    is_deeply($q, $nested, "useqq text rebuilt");
    my $odd = "a\x{0}1\x{1}b\x{7f}\xe9\t";
    my $text = dump_with({ Indent => 0, Useqq => 1, Terse => 1 }, $odd);
    is($text, '"a\\0001\\1b\\177\\351\\t"', "useqq escapes, three octal digits before a digit");
    is(eval $text, $odd, "and reads back");
    my $o = eval dump_with({ Terse => 1 }, { o => bless([1, { k => 2 }], 'Foo') });
    ok(ref $o->{o} eq 'Foo' && $o->{o}[1]{k} == 2, "an object rebuilt in its class");
}

# Both renderers write 1000 nested references and refuse the 1001st.
{
    my $nest = sub {
        my ($n, $kind) = @_;
        my $v = 'end';
        for (1 .. $n) {
            my $inner = $v;
            $v = $kind eq 'array' ? [$inner] : $kind eq 'hash' ? { k => $inner }
               : $kind eq 'object' ? bless([$inner], 'Foo') : \$inner;
        }
        return $v;
    };
    # The kinds met on the way down, and what lies at the bottom.
    my $shape = sub {
        my ($v) = @_;
        my %kinds;
        while (ref $v) {
            $kinds{ ref $v }++;
            $v = ref $v eq 'HASH' ? $v->{k} : ref $v eq 'SCALAR' || ref $v eq 'REF' ? $$v : $v->[0];
        }
        return join(',', map { "$_=$kinds{$_}" } sort keys %kinds) . " $v";
    };
    for my $useqq (0, 1) {
        for my $kind ('array', 'hash', 'object', 'scalar') {
            my $what = "$kind, useqq $useqq";
            my $deep = $nest->(1000, $kind);
            my $text = eval { dump_with({ Indent => 0, Terse => 1, Useqq => $useqq }, $deep) };
            is($shape->(eval $text), $shape->($deep), "$what: 1000 levels written and rebuilt");
            ok(!eval { dump_with({ Useqq => $useqq }, $nest->(1001, $kind)); 1 },
               "$what: 1001 levels refused");
            ok($@ =~ /^Structure nested too deeply to dump \(more than 1000 levels\) at /,
               "$what: ... with the depth message") or diag("got: $@");
        }
        is(dump_with({ Indent => 0, Useqq => $useqq }, [1]), "\$VAR1 = [1];",
           "useqq $useqq: dumping works after the refusals");
    }
    ok(dump_with({ Indent => 0, Maxdepth => 2 }, $nest->(2000, 'array'))
           =~ /^\$VAR1 = \[\['ARRAY\(0x[0-9a-f]+\)'\]\];\z/,
       "Maxdepth stops before the limit");
}

done_testing();
