# File::Glob: the glob override, bsd_glob and the GLOB_* constants.
use Check;

my $dir = $ENV{TMPDIR};
chdir $dir or die "chdir: $!";
for my $name ("a.txt", "b.txt", "c.txt", "d.log", "B.dat", "a.dat", "sp ace.txt") {
    open(my $fh, ">", $name) or die "$name: $!";
    close $fh;
}
mkdir "sub" or die "sub: $!";
symlink("loop", "loop") or die "loop: $!";

ok(exists $INC{"File/Glob.zm"}, "glob loads File::Glob");
ok(defined &CORE::GLOBAL::glob, "and overrides glob");

my $sh = `sh -c 'echo *.txt'`;
chomp $sh;
is(join(" ", glob("*.txt")), $sh, "glob(\"*.txt\") lists what sh lists");
is(join(" ", <*.txt>), $sh, "so does <*.txt>");

{
    local $ENV{HOME} = "$dir/sub";
    my @cases = (
        # pattern, result, what it shows
        ["{c,a}.txt",           "c.txt a.txt",          "braces"],
        ["~/",                  "$dir/sub/",            "~ is the home directory"],
        ["\"sp ace.txt\" d.log", "sp ace.txt d.log",    "double quotes keep a space"],
        ["sp\\ ace.txt",        "sp ace.txt",           "a backslash keeps a space"],
        ["nosuch",              "nosuch",               "a word that matches nothing"],
        ["*.none",              "",                     "a pattern that matches nothing"],
        ["",                    "",                     "an empty pattern"],
    );
    for my $c (@cases) {
        is(join(" ", glob($c->[0])), $c->[1], "$c->[2]: $c->[0]");
    }
}

# Two call sites in scalar context, interleaved: each keeps its own place.
my (@first, @second);
for (1 .. 4) {
    my $x = glob("[ab].txt");
    my $y = <*.log>;
    push @first, defined $x ? $x : "undef";
    push @second, defined $y ? $y : "undef";
}
is("@first", "a.txt b.txt undef a.txt", "one call site iterates and starts over");
is("@second", "d.log undef d.log undef", "beside another");

use File::Glob qw(:glob);
my @bsd = (
    # pattern, flags, result, GLOB_ERROR, what it shows
    ["*.dat",     0,                         "B.dat a.dat", 0, "no flags: sorted by bytes"],
    ["*.dat",     GLOB_ALPHASORT,            "a.dat B.dat", 0, "GLOB_ALPHASORT"],
    ["b.d?t",     GLOB_NOCASE,               "B.dat", 0, "GLOB_NOCASE"],
    ["{a,b}.txt", 0,                         "", 0, "no braces without GLOB_BRACE"],
    ["{a,b}.txt", GLOB_BRACE,                "a.txt b.txt", 0, "GLOB_BRACE"],
    ["s*",        GLOB_MARK,                 "sp ace.txt sub/", 0, "GLOB_MARK"],
    ["x",         GLOB_NOCHECK,              "x", 0, "GLOB_NOCHECK"],
    ["x*",        GLOB_NOMAGIC,              "", 0, "GLOB_NOMAGIC needs a plain word"],
    ["none/*",    0,                         "", 0, "a missing directory is passed over"],
    ["none/*",    GLOB_ERR,                  "", GLOB_ABEND, "but not under GLOB_ERR"],
    ["loop/*",    0,                         "", GLOB_ABEND, "another error ends the expansion"],
);
for my $c (@bsd) {
    my ($pat, $flags, $want, $err, $what) = @$c;
    is(join(" ", bsd_glob($pat, $flags)), $want, "bsd_glob $what");
    is(GLOB_ERROR, $err, "GLOB_ERROR after $what");
}
is(join(" ", bsd_glob("*.dat")), "a.dat B.dat", "bsd_glob's own flags sort without case");
is(join(" ", bsd_glob("x")), "x", "include GLOB_NOMAGIC");

is_deeply([File::Glob::constant("GLOB_TILDE")], [undef, 2048], "constant of a known name");
for my $name ("GLOB_tilde", "GLOB_TILDEX", "GLOB_TILD", "", 12) {
    is_deeply([File::Glob::constant($name)], ["$name is not a valid File::Glob macro"],
              "constant of an unknown name: '$name'");
}
ok(!eval { File::Glob::GLOB_FOO(); 1 }, "an unknown constant dies");
ok($@ =~ qr/^GLOB_FOO is not a valid File::Glob macro at .* line \d+\.$/, "with the text") or diag($@);
ok(!eval { &File::Glob::constant(); 1 }, "constant needs a name");
ok($@ =~ qr/^Usage: File::Glob::constant\(sv\)/, "says its usage") or diag($@);
ok(!eval { &File::Glob::doglob(); 1 }, "doglob needs a pattern");
ok($@ =~ qr/^Usage: File::Glob::doglob\(pattern, \.\.\.\)/, "says its usage") or diag($@);

done_testing();
