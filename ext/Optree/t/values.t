# Value objects of every kind and their accessors.
use Check;
use Optree qw(svref_2object class sv_undef sv_yes sv_no main_cv inc_gv defstash comppadlist);

my $iv = 42;
my $nv = 1.5;
my $pv = "abc";
my $ref = \$iv;
my @av = (1, undef, 3);
my %hv = (a => 1, b => 2);
my $undef;
sub code { 1 }
format FMT =
.
my @classes = (
    [\$iv, "IV"], [\$nv, "NV"], [\$pv, "PV"], [\$ref, "IV"], [\@av, "AV"], [\%hv, "HV"],
    [\$undef, "NULL"], [\&code, "CV"], [\*STDOUT, "GV"], [qr/x/, "REGEXP"], [*STDOUT{IO}, "IO"],
    [*FMT{FORMAT}, "FM"], [\substr($pv, 1, 1), "PVLV"],
);
is(class(svref_2object($_->[0])), $_->[1], "class of $_->[1]") for @classes;
is(class(svref_2object(\undef)), "SPECIAL", "the immortal undef is special");
is(join(" ", map { ${$_} } sv_undef, sv_yes, sv_no), "1 2 3", "the three immortals");
is(Optree::address($iv), ${svref_2object(\$iv)}, "address and the object's body agree");

# Optree::SV
{
    my $o = svref_2object(\$pv);
    is($o->SvTYPE, 4, "SvTYPE");
    is($o->POK, 1024, "POK is the flag bit");
    is(svref_2object(\$ref)->ROK, 2048, "ROK is the flag bit");
    is($o->MAGICAL, 0, "no magic");
    my $m = "x";
    pos($m) = 1;
    is(svref_2object(\$m)->MAGICAL & 0xE00000, svref_2object(\$m)->MAGICAL, "MAGICAL gives the bits as they stand");
    ok(svref_2object(\$m)->MAGICAL != 0, "... which are set with pos magic");
    my $lone = "x";
    my $lo = svref_2object(\$lone);
    is($lo->REFCNT, 1, "a lone lexical has one reference, not counting the object's");
    is(${$o->object_2svref}, "abc", "object_2svref refers to the value itself");
}

# Optree::IV and Optree::NV
{
    my $n = -1;
    my $o = svref_2object(\$n);
    is($o->IV, -1, "IV");
    is($o->UVX, "18446744073709551615", "UVX of -1");
    is(unpack("H*", $o->packiv), "ffffffffffffffff", "packiv of -1");
    my $one = 1;
    is(unpack("H*", svref_2object(\$one)->packiv), "0000000000000001", "packiv is big-endian");
    for my $c ([-2147483648, 0], [2147483647, 0], [2147483648, 1], [-2147483649, 1]) {
        my $v = $c->[0];
        is(svref_2object(\$v)->needs64bits, $c->[1], "needs64bits of $c->[0]");
    }
    is(svref_2object(\$ref)->RV->IV, 42, "RV follows the reference");
    is(svref_2object(\$nv)->NV, 1.5, "NV");
    is(svref_2object(\$nv)->NVX, 1.5, "NVX");
}

# Optree::PV
{
    my $z = "a\0b";
    my $o = svref_2object(\$z);
    is($o->PV, "a\0b", "PV keeps NUL bytes");
    is($o->PVX, "a", "PVX stops at the NUL");
    is($o->CUR, 3, "CUR");
    ok($o->LEN > 3, "LEN is the allocation");
    my $u = "\x{263a}";
    ok(utf8::is_utf8(svref_2object(\$u)->PV), "PV of a UTF-8 string is UTF-8");
    is(svref_2object(\$iv)->can("PV") ? 1 : 0, 0, "an IV object has no PV method");
    my $num = 5;
    my $s = "$num";
    $num = 6;
    is(svref_2object(\$num)->PV, undef, "PV of a value without a valid string is undef");
}

# Optree::PVMG, Optree::MAGIC, Optree::REGEXP
{
    my $m = "abc";
    pos($m) = 2;
    my @mg = svref_2object(\$m)->MAGIC;
    is(scalar(@mg), 1, "one magic record");
    is($mg[0]->TYPE, "g", "pos magic");
    is($mg[0]->MOREMAGIC, undef, "MOREMAGIC of the last record is undef");
    my $blessed = bless \my $plain, "Some::Class";
    is(scalar(() = svref_2object($blessed)->MAGIC), 0, "no magic: the empty list");
    my $ok = eval { $mg[0]->REGEX; 1 };
    like_text($@, "REGEX is only meaningful on r-magic at ", "REGEX on other magic");
    my $obj = bless {}, "Some::Class";
    is(svref_2object($obj)->SvSTASH->NAME, "Some::Class", "SvSTASH of a blessed hash");
    my $rx = svref_2object(qr/ab+c/i);
    is($rx->precomp, "ab+c", "precomp without the flag group");
    is($rx->REGEX, $$rx, "REGEX is the value's address");
}

# Optree::PVLV
{
    my $s = "hello";
    my $lv = svref_2object(\substr($s, 1, 3));
    is($lv->TARGOFF, 1, "TARGOFF");
    is($lv->TARGLEN, 3, "TARGLEN");
    is($lv->TYPE, "x", "TYPE of a substr lvalue");
    is($lv->TARG->PV, "hello", "TARG");
}

# Optree::GV and Optree::IO
{
    my $g = svref_2object(\*STDOUT);
    is($g->NAME, "STDOUT", "NAME");
    is($g->STASH->NAME, "main", "STASH");
    ok(!$g->is_empty, "a real glob has a record");
    ok($g->isGV_with_GP, "isGV_with_GP");
    ok($g->GP != 0, "GP");
    is(class($g->IO), "IO", "IO");
    ok(svref_2object(\*STDIN)->IO->IsSTD("stdin"), "IsSTD of standard input");
    ok(!svref_2object(\*STDIN)->IO->IsSTD("stdout"), "... is not standard output");
    ok(!eval { svref_2object(\*STDIN)->IO->IsSTD("STDIN"); 1 }, "IsSTD is case-sensitive");
    like_text($@, "Invalid value 'STDIN' at ", "... and dies with the name");
    is($g->IO->TOP_NAME, undef, "no top-of-form name");
    our @pkg = (1);
    is(svref_2object(\*pkg)->AV->FILL, 0, "the glob's array");
    is(class(svref_2object(\*pkg)->HV), "SPECIAL", "a glob without a hash gives the null special");
    is(svref_2object(\*pkg)->FILE, $0, "FILE of a glob made here");
    is(class(svref_2object(\*pkg)->FILEGV), "GV", "FILEGV");
    is(class(inc_gv), "GV", "inc_gv");
    is(inc_gv->NAME, "INC", "... named INC");
}

# Optree::AV and Optree::HV
{
    my $a = svref_2object(\@av);
    is($a->FILL, 2, "FILL");
    ok($a->MAX >= 2, "MAX");
    is(join(",", map { class($_) } $a->ARRAY), "IV,NULL,IV", "ARRAY");
    is($a->ARRAYelt(2)->IV, 3, "ARRAYelt");
    is(class($a->ARRAYelt(-1)), "SPECIAL", "ARRAYelt of -1");
    is(class($a->ARRAYelt(3)), "SPECIAL", "ARRAYelt past the end");
    is($a->ARRAYelt(4294967296)->IV, 1, "the index is taken as 32 bits");
    my @empty;
    is(scalar(() = svref_2object(\@empty)->ARRAY), 0, "ARRAY of an empty array");
    my $h = svref_2object(\%hv);
    is($h->KEYS, 2, "KEYS");
    my %pairs = $h->ARRAY;
    is(join(",", map { "$_=" . $pairs{$_}->IV } sort keys %pairs), "a=1,b=2", "ARRAY gives key and value pairs");
    my %fresh = (x => 1);
    is(svref_2object(\%fresh)->RITER, -1, "RITER of a hash never iterated");
    is(defstash->NAME, "main", "defstash");
    is($h->NAME, undef, "a plain hash has no name");
}

# Optree::CV
{
    my $cv = svref_2object(\&code);
    is($cv->GV->NAME, "code", "GV");
    is($cv->FILE, $0, "FILE");
    is($cv->CONST, 0, "not a constant sub");
    is($cv->XSUB, 0, "XSUB of a sub written in the language");
    is($cv->DEPTH, 0, "DEPTH");
    is(class($cv->PADLIST), "AV", "PADLIST");
    is($cv->STASH->NAME, "main", "STASH");
    is($cv->ROOT->name, "leavesub", "ROOT");
    my $xs = svref_2object(\&Optree::svref_2object);
    is(class($xs->START), "NULL", "START of a native sub");
    is(${$xs->ROOT}, 0, "ROOT of a native sub has body 0");
    ok($xs->XSUB != 0, "XSUB of a native sub");
    my $c = svref_2object(\&Optree::OPf_KIDS);
    is($c->CONST, 1024, "CONST of a constant sub");
    is($c->XSUBANY->IV, 4, "XSUBANY of a constant sub is its value");
    is($c->const_sv->IV, 4, "const_sv");
    is(class($cv->const_sv), "SPECIAL", "const_sv of another sub");
    is(class(main_cv), "CV", "main_cv");
    is(class(comppadlist), "AV", "comppadlist");
}

# The hints chain of a statement.
{
    my $cop;
    sub Optree::OP::find_cop { $cop = $_[0] if !$cop && $_[0]->name eq "nextstate" }
    BEGIN { $^H{hint_key} = "one"; $^H{hint_key} = "two" }
    sub hinted { 1 }
    Optree::walkoptree(svref_2object(\&hinted)->ROOT, "find_cop");
    is($cop->hints_hash->HASH->{hint_key}, "two", "the newer value of a hint wins");
    is(class($cop->warnings), "SPECIAL", "warnings sentinel");
    is(class($cop->io), "SPECIAL", "no lexical layers");
    is($cop->label, undef, "no label");
    is($cop->arybase, 0, "arybase");
}

sub like_text {
    my ($got, $prefix, $name) = @_;
    is(substr($got, 0, length $prefix), $prefix, $name);
}

done_testing();
