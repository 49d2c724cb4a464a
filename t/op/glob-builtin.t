# The built-in glob: expanded in process with csh's rules (glob.t has the
# same cases through File::Glob).
# File::Glob counts as loaded, so that glob compiles to the built-in op
# rather than to that module's override.
BEGIN { $INC{"File/Glob.zm"} = 1 }
use Check;

my $dir = $ENV{TMPDIR};
for my $name ("a.txt", "b.txt", "c.txt", "d.log", ".hidden.txt", "it's", "star*",
              "sp ace.txt") {
    open(my $fh, ">", "$dir/$name") or die "$name: $!";
    close $fh;
}
system("mkdir $dir/sub && : > $dir/sub/x.c && : > $dir/sub/y.c") == 0 or die;

sub names { join " ", map { substr($_, length($dir) + 1) } @_ }

# Against the shell's own expansion.
my @sh = `sh -c 'printf "%s\\n" $dir/*.txt'`;
chomp @sh;
is(names(glob("$dir/*.txt")), names(@sh), "*.txt lists what sh lists");
is(names(<$dir/*.txt>), names(@sh), "<*.txt> is the same glob");
is(names(glob("$dir/*/*.c")), "sub/x.c sub/y.c", "a pattern in each path segment");

my @cases = (
    # pattern, names, what it shows
    ["{c,a}.txt",        "c.txt a.txt",        "braces expand in their written order"],
    ["{b,a}*.{log,txt}", "b.txt a.txt",        "each brace alternative adds its own batch"],
    ["?.txt",            "a.txt b.txt c.txt",  "? matches one character"],
    ["[ab].txt",         "a.txt b.txt",        "a set"],
    ["[!a].txt",         "b.txt c.txt",        "a negated set"],
    ["[a-b].*",          "a.txt b.txt",        "a range"],
    ["*",                "a.txt b.txt c.txt d.log it's sp ace.txt star* sub",
                                               "* skips names that start with a dot"],
    [".*.txt",           ".hidden.txt",        "a leading dot matches a leading dot"],
    ["it's",             "it's",               "a single quote is an ordinary character"],
    ["star\\*",          "star*",              "a backslash quotes a special character"],
    ["\"sp ace.txt\"",   "sp ace.txt",         "double quotes keep a space in the word"],
    ["sp\\ ace.txt",     "sp ace.txt",         "so does a backslash"],
    ["nosuch",           "nosuch",             "a word that matches nothing stands for itself"],
    ["{p,q}",            "p q",                "so do brace alternatives"],
    ["*.none",           "",                   "a pattern that matches nothing yields nothing"],
);
for my $c (@cases) {
    my ($pat, $want, $what) = @$c;
    $pat = "$dir/$pat";
    $pat =~ s/^\Q$dir\E\/"/"$dir\//;
    is(names(glob($pat)), $want, "$what ($c->[0])");
}
is(names(glob("$dir/a.txt   $dir/*.log")), "a.txt d.log", "whitespace separates patterns");
is(scalar(() = glob("")), 0, "an empty pattern yields nothing");

{
    local $ENV{HOME} = $dir;
    is(join(" ", glob("~/*.log")), "$dir/d.log", "~ is the home directory");
}

# In scalar context each call returns the next name, then undef, then starts over.
my @seen;
for my $round (1, 2) {
    my @got;
    while (defined(my $f = glob("$dir/[bc].txt"))) {
        push @got, $f;
    }
    push @seen, names(@got);
}
is_deeply(\@seen, ["b.txt c.txt", "b.txt c.txt"], "scalar context iterates, then restarts");

sub next_name { return scalar glob("$dir/?.txt") }
is(join(",", map { my $n = next_name(); defined $n ? names($n) : "undef" } 1 .. 5),
   "a.txt,b.txt,c.txt,undef,a.txt", "one call site keeps its place between calls");

{
    package Iter;
    use overload '<>' => sub { "from overload" };
}
my $obj = bless {}, "Iter";
is(scalar(glob($obj)), "from overload", "an object that overloads <> answers glob");

done_testing();
