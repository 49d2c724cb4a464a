# The package functions' own services, the constants, and the usage errors.
use Check;
use Optree qw(opnumber ppname hash cstring zorvstring cchar cast_I32 threadsv_names
              OPf_KIDS SVf_IVisUV HEf_SVKEY RXf_NULL CVf_ISXSUB OPpRUNTIME);

is(opnumber("pp_const"), 5, "opnumber with the pp_ prefix");
is(opnumber("const"), 5, "opnumber without it");
is(opnumber("pp_"), -1, "opnumber of nothing");
is(opnumber("no_such_op"), -1, "opnumber of an unknown name");
is(ppname(5), "pp_const", "ppname");
is(ppname(366), undef, "ppname past the last op");
is(ppname(-1), undef, "ppname of -1");
is(cast_I32(4294967295), -1, "cast_I32 wraps");
is(cast_I32(2147483648), -2147483648, "cast_I32 to the lowest");
is(scalar(() = threadsv_names()), 0, "threadsv_names is empty");
like_hex(hash("abc"), "hash");

# Both quoting styles, byte by byte.
for my $c (
    [undef, "0", "0"],
    ["", '""', '""'],
    ["a\"b\\c", '"a\\"b\\\\c"', '"a\\"b\\\\c"'],
    ['$x@y', '"$x@y"', '"\\$x\\@y"'],
    ["???", '"\\077??"', '"???"'],
    ["????", '"\\077\\077??"', '"????"'],
    ["??", '"??"', '"??"'],
    ["\n\r\t\a\b\f", '"\\n\\r\\t\\a\\b\\f"', '"\\n\\r\\t\\a\\b\\f"'],
    ["\013\0\377", '"\\v\\000\\377"', '"\\013\\000\\377"'],
) {
    my ($in, $host, $lang) = @$c;
    my $label = defined $in ? join(",", map { ord } split //, $in) : "undef";
    is(cstring($in), $host, "cstring of [$label]");
    is(zorvstring($in), $lang, "zorvstring of [$label]");
}
my $wide = "a\x{263a}\x{e9}\$";
is(zorvstring($wide), '"a\\x{263a}\\x{e9}\\$"', "zorvstring of a UTF-8 string writes characters");
is(cstring($wide), '"a\\342\\230\\272\\303\\251$"', "cstring of it writes bytes");
is(cchar(""), "'\\000'", "cchar of the empty string");
is(cchar(undef), "'\\000'", "cchar of undef");
is(cchar("'x"), "'\\''", "cchar of a quote");
is(cchar("\013"), "'\\v'", "cchar of a vertical tab");
is(cchar("z"), "'z'", "cchar of a letter");

# The constants: the core's values, with an empty prototype, in order.
is(OPf_KIDS, 4, "OPf_KIDS");
is(SVf_IVisUV, 2147483648, "SVf_IVisUV is positive");
is(HEf_SVKEY, -2, "HEf_SVKEY");
is(CVf_ISXSUB, 0x800, "CVf_ISXSUB");
is(OPpRUNTIME, 64, "OPpRUNTIME");
is(RXf_NULL, 0x80000000, "RXf_NULL");
is(prototype("Optree::OPf_KIDS"), "", "a constant has the empty prototype");
my @names = @Optree::EXPORT_OK[-218 .. -1];
is($names[0], "CVf_ANON", "the first constant");
is($names[-1], "RXf_NULL", "the last constant");
is(join(" ", @names[30 .. 33]), "PAD_FAKELEX_ANON PAD_FAKELEX_MULTI CVf_ISXSUB OPf_WANT",
   "CVf_ISXSUB follows the pad flags");
is(scalar(grep { defined &{"Optree::$_"} } @names), 218, "every name has its sub");

# Usage and reference errors, with their exact texts.
sub dies_with {
    my ($code, $want, $name) = @_;
    eval { $code->(); 1 } and return ok(0, $name);
    (my $msg = $@) =~ s/ at \S+ line \d+\.\n\z//;
    is($msg, $want, $name);
}
my $op = Optree::main_root();
my $sv = Optree::svref_2object(\"x");
dies_with(sub { Optree::main_root(1) }, "Usage: Optree::main_root()", "no-argument function");
dies_with(sub { Optree::walkoptree($op) }, "Usage: Optree::walkoptree(opsv, method)", "walkoptree");
dies_with(sub { Optree::OP::next() }, "Usage: Optree::OP::next(o)", "op accessor");
dies_with(sub { Optree::SV::REFCNT($sv, 1) }, "Usage: Optree::SV::REFCNT(sv)", "value accessor");
dies_with(sub { Optree::AV::ARRAYelt($sv) }, "Usage: Optree::AV::ARRAYelt(av, idx)", "two parameters");
dies_with(sub { Optree::MAGIC::TYPE() }, "Usage: Optree::MAGIC::TYPE(mg)", "magic accessor");
dies_with(sub { Optree::svref_2object("x") }, "argument is not a reference", "svref_2object of a string");
dies_with(sub { Optree::walkoptree(1, "m") }, "opsv is not a reference", "walkoptree of a number");
dies_with(sub { Optree::OP::name(5) }, "o is not a reference", "op accessor of a number");
dies_with(sub { Optree::GV::NAME("x") }, "gv is not a reference", "glob accessor of a string");
dies_with(sub { Optree::RHE::HASH(0) }, "h is not a reference", "hints accessor");
dies_with(sub { $sv->RV }, "argument is not SvROK", "RV of a plain string");

{
    my @w;
    local $SIG{__WARN__} = sub { push @w, @_ };
    local $^W = 1;
    my $cv = Optree::svref_2object(sub { 1 });
    ok($cv->can("ROOT") && !$cv->can("no_such_method"), "methods found and missed");
    is("@w", "", "no warning about the root class while searching");
}

sub like_hex { ok($_[0] =~ /\A0x[0-9a-f]+\z/, $_[1]) }

done_testing();
