# Cwd: the current directory, abs_path's resolution of ".", ".." and links,
# its failures, paths longer than 1,024 bytes, and the usage texts.
use Check;
use Cwd qw(getcwd cwd fastcwd fastgetcwd abs_path realpath fast_abs_path);
use Zeved;

chdir($ENV{TMPDIR}) or die "$ENV{TMPDIR}: $!";
chomp(my $top = `pwd -P`);
is(getcwd(), $top, "getcwd is the physical directory");
is(cwd(), $top, "cwd");
is(fastcwd(), $top, "fastcwd");
is(fastgetcwd(), $top, "fastgetcwd");
is(Cwd::getcwd(1, 2), $top, "getcwd ignores arguments");
eval { Cwd::fastcwd(1) };
ok($@ =~ /^Usage: Cwd::fastcwd\(\) at /, "fastcwd takes none") or diag($@);
eval { Cwd::abs_path(1, 2) };
ok($@ =~ /^Usage: Cwd::abs_path\(pathsv=Nullsv\) at /, "abs_path takes one") or diag($@);

mkdir "a" or die;
mkdir "a/b" or die;
open(my $fh, ">", "a/file") or die;
close $fh;
symlink("b", "a/rel") or die;            # relative to its own directory
symlink("$top/a", "abs") or die;         # absolute
symlink("../b/", "a/b/up") or die;       # through ".." and a trailing "/"
symlink("loop2", "loop1") or die;
symlink("loop1", "loop2") or die;
# chainN reaches "a" after N+1 links.
for my $i (0 .. 21) { symlink($i ? "chain" . ($i - 1) : "a", "chain$i") or die }

my @cases = (
    # path, result
    ["/", "/"],
    ["/..", "/"],
    ["/../..//.", "/"],
    [".", $top],
    ["", $top],
    ["a", "$top/a"],
    ["a/", "$top/a"],
    ["./a/./b/..//b", "$top/a/b"],
    ["a/b/../..", $top],
    ["$top/a/b/", "$top/a/b"],
    ["a/rel", "$top/a/b"],
    ["a/rel/..", "$top/a"],
    ["abs/b", "$top/a/b"],
    ["abs/rel/up/up", "$top/a/b"],
    ["a/nothing", "$top/a/nothing"],
    ["abs/rel/nothing", "$top/a/b/nothing"],
    ["chain19", "$top/a"],
    ["chain20/b", "$top/a/b"],
);
for my $case (@cases) {
    my ($path, $want) = @$case;
    $! = 0;
    is(abs_path($path), $want, "abs_path('$path')");
}
$! = Zeved::EDOM();
is(abs_path("a/nothing"), "$top/a/nothing", "a missing last component");
is($! + 0, Zeved::EDOM(), "leaves errno as it was");
is(realpath("abs"), "$top/a", "realpath is abs_path");
is(fast_abs_path("abs"), "$top/a", "and so is fast_abs_path");
my $default = do { chdir "a/b" or die; my $r = abs_path(); chdir $top; $r };
is($default, "$top/a/b", "abs_path without an argument is the directory");

my @fails = (
    ["a/none/x", "ENOENT"],
    ["a/nothing/", "ENOENT"],
    ["a/file/x", "ENOTDIR"],
    ["loop1", "ELOOP"],
    ["loop1/x", "ELOOP"],
    ["chain21", "ELOOP"],
);
for my $case (@fails) {
    my ($path, $errno) = @$case;
    $! = 0;
    is(abs_path($path), undef, "abs_path('$path') fails");
    is($! + 0, &{"Zeved::$errno"}(), "with $errno");
}

# Longer than 1,024 bytes, and than the system's path limit.
my $name = "d" x 60;
my $deep = $top;
my $levels = 0;
for my $limit (1500, 3000, 5000) {
    while (length $deep < $limit) {
        mkdir $name or die "mkdir: $!";
        chdir $name or die "chdir: $!";
        $deep .= "/$name";
        $levels++;
    }
    my $len = length $deep;
    is(getcwd(), $deep, "getcwd at $len bytes");
    is(abs_path("."), $deep, "abs_path('.') at $len bytes");
    is(abs_path("../$name/nothing"), "$deep/nothing",
       "abs_path of a missing name at $len bytes") if $len < 4000;
    is(abs_path($deep), $deep, "abs_path of the whole path at $len bytes") if $len < 4000;
}
chdir $top or die;
my $prefix = $top;
$prefix .= "/$name" while length $prefix < 2000;
symlink($prefix, "long") or die;
is(abs_path("long/$name"), "$prefix/$name", "a link of 2,000 bytes");
$! = 0;
my $too_long = abs_path($deep);
ok(!defined $too_long && $!{ENAMETOOLONG},
   "beyond what lstat takes: undef with ENAMETOOLONG, never a cut path");

# chdir keeps $ENV{PWD}.
ok(Cwd::chdir("a/b"), "Cwd::chdir");
is($ENV{PWD}, "$top/a/b", "sets PWD");
ok(!Cwd::chdir("nowhere"), "Cwd::chdir to nowhere fails");
is($ENV{PWD}, "$top/a/b", "and leaves PWD");
chdir $top;

done_testing();
