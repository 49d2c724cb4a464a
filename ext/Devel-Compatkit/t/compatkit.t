# Devel::Compatkit: every native sub against the values its facility of the
# extension interface must give.
use Check;

our ($begin_parser, $begin_warning, @begin_warnings, $begin_tokenbuf, @begin_vars);
BEGIN {
    require Devel::Compatkit;
    # A parser object exists while this block runs.
    local $SIG{__WARN__} = sub { push @begin_warnings, $_[0] };
    $begin_parser = Devel::Compatkit::no_dummy_parser_vars(0);
    $begin_warning = Devel::Compatkit::dummy_parser_warning();
    $begin_tokenbuf = Devel::Compatkit::ZV_parser();
    @begin_vars = Devel::Compatkit::other_variables();
}

package Devel::Compatkit;
use Check;

sub like_text {
    my ($got, $re, $name) = @_;
    ok(defined $got && $got =~ $re, $name) or diag('got: ' . (defined $got ? $got : 'undef'));
}

# A tied scalar that counts its stores and fetches.
package Counted;
sub TIESCALAR { my ($class, $v) = @_; bless { v => $v, stores => 0, fetches => 0 }, $class }
sub FETCH { $_[0]{fetches}++; $_[0]{v} }
sub STORE { $_[0]{stores}++; $_[0]{v} = $_[1] }
package Devel::Compatkit;

# ---- set-up, context, units ----

is(MY_CXT_2(), 0, 'MY_CXT_2 before MY_CXT_1: the context integer is not 43 yet');
is(MY_CXT_1(), 1, 'MY_CXT_1 finds 42, the value boot set');
is(MY_CXT_2(), 1, 'and leaves 43');
is(MY_CXT_1(), 0, 'a second MY_CXT_1 finds 43');
is(MY_CXT_CLONE(), 42, 'MY_CXT_CLONE');

call_newCONSTSUB_1();
call_newCONSTSUB_2();
call_newCONSTSUB_3();
is(join(',', test_value_1(), test_value_2(), test_value_3()), '1,2,3',
   'constant subs made from each of the three units');
is(compare_ZV_signals(), 1, 'ZV_signals reads the same in the three units');

is(no_dummy_parser_vars(1), 0, 'no parser at run time: the check says so');
ok(!eval { no_dummy_parser_vars(0); 1 }, 'without the check the unit without a dummy dies');
is($@, "panic: ZV_parser == NULL in module2:52 at $0 line " . (__LINE__ - 1) . ".\n", 'with its panic');
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    is(dummy_parser_warning(), 1, 'the warning unit uses its dummy parser');
    is(scalar(@w), 5, 'and warns at each of its five accesses');
    my @lines = map { /^warning: dummy ZV_bufptr used in module3:(\d+) at / ? $1 : '?' } @w;
    is("@lines", '72 73 74 75 76', 'giving its lines');
}
is($main::begin_parser, 1, 'with a parser (BEGIN) the unit without a dummy reads the fields');
is($main::begin_warning, 1, 'the warning unit uses the parser');
is(scalar(@main::begin_warnings), 0, 'and warns nothing');
is($main::begin_tokenbuf, 1, 'ZV_parser is set during BEGIN');

our $exception_caught = -1;
is(exception(0), 42, 'exception(0) returns');
is($exception_caught, 0, 'and catches nothing');
ok(!eval { exception(1); 1 }, 'exception(1) dies');
is($@, "boo\n", 'with the message of the inner die, re-raised');
is($exception_caught, 1, 'after the catch frame saw it');

# ---- value constructors and setters ----

is(join('|', my_sprintf()), '8|foobar42', 'my_sprintf');
is(join('|', my_snprintf()), '8|foobar42', 'my_snprintf');
is(newSVpvs(), 'newSVpvs', 'newSVpvs');
is(newSVpvs_flags(), 'newSVpvs_flags', 'newSVpvs_flags');
for my $f ('newSVpvn', 'newSVpvn_flags') {
    my @v = &$f();
    is(scalar(@v), 5, "$f makes five values");
    is(join('|', map { defined $_ ? $_ : 'undef' } @v), 'test|te||undef|undef',
       "$f: counted strings, and a null pointer gives undef");
}
my $u = newSVpvn_utf8();
ok($u eq 'test' && utf8::is_utf8($u), 'newSVpvn_utf8 is flagged UTF-8');
is(vnewSVpvf(), 'Zorv-42', 'vnewSVpvf');
my $s = 'abc';
is(sv_vcatpvf($s), 'abcZorv-42', 'sv_vcatpvf appends to a copy');
is($s, 'abc', 'leaving its argument');
is(sv_vsetpvf($s), 'Zorv-42', 'sv_vsetpvf');
is(newSVpvn_share(), 6, 'shared-key strings: text, length and hash');
is(newSV_type(), 4, 'newSV_type');

my @setters = (
    [ 'sv_catpvs', 'x', 'xsv_catpvs' ],
    [ 'sv_setpvs', 'x', 'sv_setpvs' ],
    [ 'sv_catpvf_mg', 'x', 'xZorv-42' ],
    [ 'Zorv_sv_catpvf_mg', 'x', 'x-Zorv-43' ],
    [ 'sv_catpvf_mg_nocontext', 'x', 'x-Zorv-44' ],
    [ 'sv_setpvf_mg', 'x', 'vtz-42' ],
    [ 'Zorv_sv_setpvf_mg', 'x', 'foo-43' ],
    [ 'sv_setpvf_mg_nocontext', 'x', 'bar-44' ],
    [ 'sv_catpv_mg', 'x', 'xyz', 'yz' ],
    [ 'sv_catpvn_mg', 'x', 'xyz', 'yz' ],
    [ 'sv_catsv_mg', 'x', 'xyz', 'yz' ],
    [ 'sv_setiv_mg', 'x', '-7', -7 ],
    [ 'sv_setnv_mg', 'x', '2.5', 2.5 ],
    [ 'sv_setpv_mg', 'x', 'new', 'new' ],
    [ 'sv_setpvn_mg', 'x', 'new', 'new' ],
    [ 'sv_setsv_mg', 'x', 'copy', 'copy' ],
    [ 'sv_setuv_mg', 'x', '18446744073709551615', 18446744073709551615 ],
    [ 'sv_usepvn_mg', 'x', 'buffer', 'buffer' ],
);
for my $c (@setters) {
    my ($f, $start, $want, @more) = @$c;
    my $v = $start;
    my @r = &$f($v, @more);
    is($v, $want, "$f changes its argument");
    is(scalar(@r), 0, "$f returns nothing");
    # Set-magic: a tied argument sees one store, or none from the plain forms.
    tie my $t, 'Counted', $start;
    &$f($t, @more);
    my $stores = tied($t)->{stores};
    my $plain = $f eq 'sv_catpvs' || $f eq 'sv_setpvs';
    is($stores, $plain ? 0 : 1, "$f on a tied value stores " . ($plain ? 'nothing' : 'once'));
}

is(SvVSTRING_mg(v1.2.3), 1, 'SvVSTRING_mg finds the version-string magic of a literal');
is(SvVSTRING_mg('1.2.3'), 0, 'a plain string has none');
is(SvVSTRING_mg(42), 0, 'nor a number');
my $plain = 'p';
is(sv_magic_portable($plain), 1, 'magic with a zero-length name keeps the pointer itself');

# ---- unsigned values, number parsing and sizes ----

for my $n (18446744073709551615, 42) {
    is(sv_setuv($n), $n, "sv_setuv($n)");
    is(newSVuv($n), $n, "newSVuv($n)");
    is(sv_2uv($n), $n, "sv_2uv($n)");
    is(SvUVx($n), $n, "SvUVx($n)");
}
is(sv_2uv('18446744073709551615'), '18446744073709551615', 'sv_2uv converts a string');
is(join(',', XSRETURN_UV(), PUSHu(), XPUSHu()), '42,42,43', 'the unsigned return forms');
is(no_THX_arg(41), 42, 'no_THX_arg');
ok(!eval { with_THX_arg("as is\n"); 1 } && $@ eq "as is\n", 'with_THX_arg dies with its text');
ok(!eval { with_THX_arg("here"); 1 } && $@ =~ /^here at \Q$0\E line \d+\.\n\z/,
   'with the location when it has no newline');
for my $f ('grok_number', 'Zorv_grok_number') {
    is(&$f('42'), 42, "$f('42')");
    is(&$f('abc'), undef, "$f('abc') is undef");
    is(&$f('-17'), 17, "$f gives the value word alone, without the sign");
    is(&$f('18446744073709551615'), '18446744073709551615', "$f of the largest unsigned");
}
for my $c ([ 'grok_bin', '10', 2 ], [ 'grok_hex', 'ff', 255 ], [ 'grok_oct', '17', 15 ]) {
    my ($f, $in, $want) = @$c;
    is(&$f($in), $want, "$f('$in')");
    is(&{"Zorv_$f"}($in), $want, "Zorv_$f('$in')");
}
is(join(',', iv_size(), uv_size(), iv_type(), uv_type()), '1,1,1,1', 'integer sizes and types');
ok(!eval { croak_NVgf(1.5); 1 } && $@ eq "1.5\n", 'croak_NVgf(1.5)');
ok(!eval { croak_NVgf(0.1); 1 } && $@ eq "0.10000000000000000555\n", 'croak_NVgf shows 20 digits');
is(ZORV_ABS(-5), 5, 'ZORV_ABS(-5)');
is(ZORV_ABS(7), 7, 'ZORV_ABS(7)');
is(ZORV_ABS(-2147483648), -2147483648, 'ZORV_ABS of the smallest 32-bit integer wraps');
is(ptrtests(), 63, 'ptrtests');

# ---- call-in, eval, module loading, direct op calls ----

is(join(',', G_SCALAR(), G_ARRAY(), G_DISCARD()), '2,3,4', 'the call flags');
my @got;
my $code = sub { @got = @_; return wantarray ? (7, 8, 9) : 'scalar' };
is(join(',', call_sv($code, G_SCALAR(), 1, 2)), 'scalar,1', 'call_sv in scalar context');
is("@got", '1 2', 'passes the arguments after the flags');
is(join(',', call_sv($code, G_ARRAY())), '7,8,9,3', 'call_sv in list context');
is("@got", '', 'with no arguments');
is(join(',', call_sv($code, G_SCALAR() | G_DISCARD(), 5)), '0', 'G_DISCARD leaves nothing');
sub named_sub { @got = @_; return 'named' }
is(join(',', call_pv('Devel::Compatkit::named_sub', G_SCALAR(), 'a')), 'named,1', 'call_pv');
is("@got", 'a', 'with its argument');
{
    package Obj;
    sub new { bless {}, shift }
    sub meth { @main::meth_args = @_; return 'method ' . ref($_[0]) }
}
my $obj = Obj->new;
is(join(',', call_method('meth', G_SCALAR(), $obj)), 'method Obj,1', 'call_method');
is(scalar(@main::meth_args), 1, 'the invocant is the only argument');
ok($main::meth_args[0] == $obj, 'and is the object');
is(join(',', call_sv_G_METHOD('meth', G_SCALAR(), $obj)), 'method Obj,1', 'call_sv with G_METHOD');
is(join(',', call_argv('Devel::Compatkit::named_sub', G_SCALAR(), 1 .. 6)), 'named,1',
   'call_argv with 8 arguments in all');
is("@got", '1 2 3 4 5 6', 'passes the six strings');
@got = ('untouched');
my @nine = call_argv('Devel::Compatkit::named_sub', G_SCALAR(), 1 .. 7);
ok(@nine == 1 && !defined $nine[0], 'call_argv with 9 arguments returns undef');
is("@got", 'untouched', 'calling nothing');
is(join(',', eval_sv('1+1', G_SCALAR())), '2,1', 'eval_sv');
is(join(',', eval_sv('(1, 2, 3)', G_ARRAY())), '1,2,3,3', 'eval_sv in list context');
is(eval_pv('2*3', 0), 6, 'eval_pv');
is(scalar(() = eval_pv('2*3', 0)), 1, 'eval_pv returns one value');
ok(!eval { eval_pv('die "inner\n"', 1); 1 } && $@ eq "inner\n", 'eval_pv croaks on an error when asked');
ok(!defined eval_pv('die "quiet\n"', 0) && $@ eq "quiet\n", 'and keeps it in $@ otherwise');
ok(!defined $INC{'Text/Soundex.zm'}, 'a module not loaded yet');
load_module(0, 'Text::Soundex', 1.0);
ok(defined $INC{'Text/Soundex.zm'} && defined &Text::Soundex::soundex, 'load_module loads it');
is(Zorv_ppaddr_t('ABC'), 'abc', 'the run function of lc called directly');
is(ZV_ppaddr('abc'), 'ABC', 'and of uc');

# ---- symbols, globs, interpreter variables ----

my %h = (hv_fetchs => 'fetched');
is(hv_fetchs(\%h), 'fetched', 'hv_fetchs');
hv_stores(\%h, 42);
is($h{hv_stores}, 42, 'hv_stores');
our $VERSION;
is(ref(\gv_fetchpvn_flags()), 'REF', 'gv_fetchpvn_flags gives a reference');
ok(*{ gv_fetchpvn_flags() } eq '*Devel::Compatkit::VERSION', 'to the glob');
ok(*{ gv_fetchpvs() } eq '*Devel::Compatkit::VERSION', 'gv_fetchpvs');
ok(gv_stashpvs() == \%Devel::Compatkit::, 'gv_stashpvs gives the stash');
is(gv_stashpvn('Devel::Compatkit', 0), 1, 'gv_stashpvn finds a stash');
is(gv_stashpvn('No::Such::Package::Here', 0), 0, 'not a missing one');
is(gv_stashpvn('No::Such::Package::Here', 1), 1, 'unless told to make it');
is(gv_stashpvn('No::Such::Package::Here', 0), 1, 'which then exists');
our ($sv, @av, %hv);
my %get = (get_sv => 'sv', get_av => 'av', get_hv => 'hv', get_cv => 'named_sub');
for my $f (sort keys %get) {
    is(&$f("Devel::Compatkit::$get{$f}", 0), 1, "$f finds an existing one");
    is(&$f("Devel::Compatkit::missing_$f", 0), 0, "$f does not find a missing one");
    is(&$f("Devel::Compatkit::missing_$f", 1), 1, "$f makes it when asked");
}
is(GvSVn(), 1, 'GvSVn');
is(isGV_with_GP(), 2, 'isGV_with_GP');
is(HvNAME_get(\%Devel::Compatkit::), 'Devel::Compatkit', 'HvNAME_get of a stash');
is(HvNAMELEN_get(\%Devel::Compatkit::), 16, 'HvNAMELEN_get of a stash');
is(HvNAME_get({}), undef, 'an anonymous hash has no name');
is(HvNAMELEN_get({}), 0, 'and no name length');
for my $f ('HvNAME_get', 'HvNAMELEN_get') {
    ok(!eval { &$f([]); 1 } && $@ =~ /^hv is not a hash reference at /, "$f of a non-hash dies");
}
is(CopSTASHPV(), 'Devel::Compatkit', 'CopSTASHPV gives the calling package');
{
    package main;
    main::is(Devel::Compatkit::CopSTASHPV(), 'main', 'called from main');
}
is(CopFILE(), $0, 'CopFILE gives the calling file');

$_ = 'foo';
is(DEFSV(), 'foo', 'DEFSV');
is(join(',', DEFSV_modify()), 'foo,DEFSV,foo', 'DEFSV_modify saves and restores $_');
is($_, 'foo', 'leaving $_ as it was');
is(UNDERBAR(), 'foo', 'UNDERBAR without a lexical $_');
{
    my $_ = 'bar';
    is(UNDERBAR(), 'bar', 'UNDERBAR in the scope of a lexical $_');
}
{
    our $_;
    is(UNDERBAR(), 'foo', 'and of an our $_');
}
eval { 1 };
is(ERRSV(), 0, 'ERRSV after a successful eval');
eval { die "x\n" };
is(ERRSV(), 1, 'after a failed one');
$@ = '0';
is(ERRSV(), 0, 'a $@ of "0" is false');
$@ = '00';
is(ERRSV(), 1, 'one of "00" true');
$@ = 5;
is(ERRSV(), 1, 'a number counts by its value');
$@ = 0.0;
is(ERRSV(), 0, 'zero is false');
$@ = '';

my $undef = ZV_sv_undef();
ok(!defined $undef, 'ZV_sv_undef');
is(ZV_sv_yes(), 1, 'ZV_sv_yes');
is(ZV_sv_no(), '', 'ZV_sv_no');
my $yes = ZV_sv_yes();
$yes = 'changed';
is(ZV_sv_yes(), 1, 'the copies may be changed');
is(ZV_na('abc'), 3, 'ZV_na');
is(ZV_Sv(), 'vtz', 'ZV_Sv');
is(ZV_tokenbuf(), 0, 'ZV_tokenbuf reads the dummy parser at run time');
is(ZV_parser(), 0, 'ZV_parser at run time');
is(ZV_hexdigit(), '0123456789abcdef0123456789ABCDEF', 'ZV_hexdigit');
like_text(ZV_hints(), qr/^\d+$/, 'ZV_hints is the hint bits');
my @vars = other_variables();
is(scalar(@vars), 36, 'other_variables returns 36 values');
is(join('', @vars), '1' x 36, 'each 1 without a parser');
is(join('', @main::begin_vars), '1' x 36, 'and with one');

# ---- string fetching ----

my %markers = (SvPV_nolen => [42, 0], SvPV_const => [40, 1], SvPV_mutable => [41, 1],
    SvPV_flags => [42, 1], SvPV_flags_const => [43, 1], SvPV_flags_const_nolen => [47, 0],
    SvPV_flags_mutable => [45, 1], SvPV_force => [46, 1], SvPV_force_nolen => [50, 0],
    SvPV_force_mutable => [48, 1], SvPV_force_nomg => [49, 1], SvPV_force_nomg_nolen => [53, 0],
    SvPV_force_flags => [51, 1], SvPV_force_flags_nolen => [55, 0],
    SvPV_force_flags_mutable => [53, 1], SvPV_nolen_const => [57, 0], SvPV_nomg => [55, 1],
    SvPV_nomg_const => [56, 1], SvPV_nomg_const_nolen => [60, 0]);
is(scalar(keys %markers), 19, 'the whole fetch family');
for my $f (sort keys %markers) {
    my ($k, $with_len) = @{ $markers{$f} };
    my ($vtz, $foo, $num) = ('vtz', 'foo', 42);
    is(&$f($vtz), $with_len ? 3 + $k : $k, "$f('vtz')");
    is(&$f($foo), $with_len ? 3 : 0, "$f('foo')");
    is(&$f($num), $with_len ? 2 : 0, "$f(42) converts the number");
}
is(SvPVbyte('vtz'), 3, 'SvPVbyte of "vtz"');
is(SvPVbyte('other'), -1, 'SvPVbyte of another text');
my $wide = 'vtz';
utf8::upgrade($wide);
is(SvPVbyte($wide), 3, 'SvPVbyte of a string flagged UTF-8');
is(TestSvPVX_const('vtz'), 43, 'TestSvPVX_const');
is(TestSvPVX_const('nope'), -1, 'TestSvPVX_const of another string');
is(TestSvPVX_mutable('vtz'), 44, 'TestSvPVX_mutable');
is(TestSvPVX_mutable('nope'), -1, 'TestSvPVX_mutable of another string');
my $buf = 'some string';
my @renew = SvPV_renew($buf, 81, 'Hello');
is(scalar(@renew), 3, 'SvPV_renew returns three values');
ok($renew[1] > 0 && $renew[2] == 81, 'the old and the new allocated length');
is($buf, 'Hello', 'and its argument holds the new text');
my $buf2 = 'another string';
my @refs = \(SvPV_renew($buf2, 64, 'Hi'));
ok($refs[0] == \$buf2, 'the first value is the argument itself');
is(pv_escape_can_unicode(), 1, 'pv_escape_can_unicode');
my @pretty = pv_pretty();
is(scalar(@pretty), 8, 'pv_pretty returns eight values');
is_deeply(\@pretty, [ ('foobarbaz') x 2, ('<leftpv_p\\retty\\nright>') x 2,
                      ('N\\375 Batter\\355') x 2, ('\\301g\\346tis Byrju...') x 2 ],
          'pv_pretty: plain, with delimiters, UTF-8, cut short');
is(length($pretty[2]), 23, 'the delimited one has 23 characters');
my @display = pv_display();
is_deeply(\@display, [ ('"foob\\0rbaz"\\0') x 2, ('"pv_di"...\\0') x 2 ], 'pv_display');
is(SVf('foo'), '[foo]', 'SVf of a string');
my $ref = [];
is(SVf($ref), "[$ref]", 'SVf of a reference');
is_deeply([ my_strlfunc() ], [ 3, 'foo', 6, 'foobar', 9, 'foobarb', 10, '1234567', 4, '1234', 16, '1234567' ],
          'my_strlfunc');

# ---- stack macros, references, warnings, memory ----

my %three = (s => [ 'foo', 'bar', 42 ], p => [ 'one', 'two', 'three' ], n => [ 0.5, -0.25, 0.125 ],
             i => [ -1, 2, -3 ], u => [ 1, 2, 3 ]);
for my $k (sort keys %three) {
    is_deeply([ &{"mPUSH$k"}() ], $three{$k}, "mPUSH$k");
    is_deeply([ &{"mXPUSH$k"}() ], $three{$k}, "mXPUSH$k");
}
is(dXSTARG(41), 42, 'dXSTARG');
is(dXSTARG(41, 'extra', 'args'), 42, 'dXSTARG ignores extra arguments');
is(dAXMARK(43), 42, 'dAXMARK');
is(scalar(() = dAXMARK(43, 1, 2)), 1, 'dAXMARK ignores extra arguments');
is_deeply([ xsreturn(0) ], [ 'test1' ], 'xsreturn(0)');
is_deeply([ xsreturn(1) ], [ 'test1', 'test2' ], 'xsreturn(1)');
my ($t, $f) = (boolSV(1), boolSV(0));
ok($t && $t eq '1' && !$f && $f eq '', 'boolSV');
$t = 'changed';
is(boolSV(1), 1, 'its copies may be changed');
is(prepush(), 42, 'prepush');
is(newRV_inc_REFCNT(), 1, 'newRV_inc_REFCNT');
is(newRV_noinc_REFCNT(), 1, 'newRV_noinc_REFCNT');
my @rc = SvREFCNT();
is(scalar(@rc), 14, 'SvREFCNT returns fourteen checks');
is(join('', @rc), '1' x 14, 'each one holds');
my $int = 5;
is(TestSvUV_set($int, 18446744073709551615), 42, 'TestSvUV_set');
{
    package Other;
    sub who { 'other' }
}
my $o = bless {}, 'Obj';
TestSvSTASH_set($o, 'Other');
is(ref($o), 'Other', 'TestSvSTASH_set makes the object report another class');
is($o->who, 'other', 'and its methods come from there');
is(checkmem(), 4, 'checkmem');
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    {
        use warnings;
        warner();
        Zorv_warner();
        Zorv_warner_nocontext();
        ckWARN();
    }
    my $l = __LINE__ - 5;
    is_deeply(\@w, [ map { "$_ bar:42 at $0 line " . $l++ . ".\n" }
                     qw(warner Zorv_warner Zorv_warner_nocontext ckWARN) ],
              'the warning subs under use warnings');
    @w = ();
    {
        no warnings;
        ckWARN();
    }
    is(scalar(@w), 0, 'ckWARN warns nothing where the category is off');
}

# ---- usage ----

my %usage = (no_dummy_parser_vars => 'check', exception => 'throw_e', MY_CXT_1 => '',
             sv_catpv_mg => 'sv, string', call_sv => 'sv, flags, ...',
             load_module => 'flags, name, version, ...', SvPV_renew => 'sv, nlen, insv',
             eval_pv => 'p, croak_on_error', gv_stashpvn => 'name, create', xsreturn => 'two');
for my $f (sort keys %usage) {
    my @args = (1) x 4;
    @args = () unless $usage{$f} eq '';
    ok(!eval { &$f(@args); 1 }, "$f with a wrong count dies");
    is(substr($@, 0, length("Usage: Devel::Compatkit::$f($usage{$f})")),
       "Usage: Devel::Compatkit::$f($usage{$f})", "with its usage");
}

done_testing();
