# Fcntl's constants: their values against a C program built from the same
# headers, the names this host lacks, the texts of constant, and the export
# lists and tags.
use Check;
use Fcntl ();

my @names = qw(FD_CLOEXEC F_DUPFD F_GETFD F_GETFL F_GETLK F_GETLK64 F_GETOWN F_RDLCK
               F_SETFD F_SETFL F_SETLK F_SETLKW F_SETOWN F_UNLCK F_WRLCK O_ACCMODE
               O_APPEND O_CREAT O_DSYNC O_EXCL O_LARGEFILE O_NDELAY O_NOCTTY O_NOFOLLOW
               O_NONBLOCK O_RDONLY O_RDWR O_RSYNC O_SYNC O_TRUNC O_WRONLY O_DIRECT
               O_DIRECTORY O_NOATIME O_ASYNC S_IFBLK S_IFCHR S_IFDIR S_IFIFO S_IFLNK
               S_IFREG S_IFSOCK S_IRWXU S_IRUSR S_IWUSR S_IXUSR S_IRWXG S_IRWXO S_ISUID
               S_ISGID S_ISVTX S_IREAD S_IWRITE S_IEXEC SEEK_SET SEEK_CUR SEEK_END
               LOCK_SH LOCK_EX LOCK_NB LOCK_UN FASYNC FNDELAY FNONBLOCK FAPPEND
               DN_MULTISHOT F_NOTIFY F_GETSIG LOCK_MAND);

sub probe {
    my $cc;
    for my $dir (split /:/, $ENV{PATH}) {
        if (-x "$dir/cc") { $cc = "$dir/cc"; last }
    }
    return unless $cc;
    my $src = "$ENV{TMPDIR}/probe.c";
    open(my $fh, ">", $src) or die "$src: $!";
    print $fh "#define _GNU_SOURCE\n";
    print $fh "#include <$_>\n" for qw(stdio.h fcntl.h sys/file.h sys/stat.h unistd.h);
    print $fh "int main(void) {\n";
    print $fh qq{    printf("$_ %lld\\n", (long long)($_));\n} for @names, "S_IFMT";
    print $fh "    return 0;\n}\n";
    close $fh;
    system("$cc -o $ENV{TMPDIR}/probe $src") == 0 or return;
    my %want = map { split } `$ENV{TMPDIR}/probe`;
    return \%want;
}

if (my $want = probe()) {
    is(&{"Fcntl::$_"}(), $want->{$_}, "$_ is the headers' value") for @names;
    is(Fcntl::_S_IFMT(), $want->{S_IFMT}, "_S_IFMT is the headers' S_IFMT");
} else {
    ok(1, "skipped: no C compiler") for @names, 1;
}

# The names this host does not define: declared without a body.
my @missing = sort qw(FCREAT FDEFER FDSYNC FEXCL FLARGEFILE FRSYNC FSYNC FTRUNC F_ALLOCSP
    F_ALLOCSP64 F_COMPAT F_DUP2FD F_FREESP F_FREESP64 F_FSYNC F_FSYNC64 F_NODNY F_POSIX
    F_RDACC F_RDDNY F_RWACC F_RWDNY F_SHARE F_UNSHARE F_WRACC F_WRDNY O_ALIAS O_BINARY
    O_DEFER O_EXLOCK O_IGNORE_CTTY O_NOINHERIT O_NOLINK O_NOTRANS O_RANDOM O_RAW O_RSRC
    O_SEQUENTIAL O_SHLOCK O_TEMPORARY O_TEXT S_ENFMT S_IFWHT S_ISTXT);
is_deeply([sort keys %{$ExtUtils::Constant::ProxySubs::Missing{Fcntl}}], \@missing,
          "the missing names of this host");
ok(exists &Fcntl::O_TEXT && !defined &Fcntl::O_TEXT, "O_TEXT is declared, bodiless");
eval { Fcntl::O_TEXT() };
like_text($@, qr/^Your vendor has not defined Fcntl macro O_TEXT, used at \S+ line \d+\.$/,
          "calling it dies with the reason");
eval { Fcntl::O_NOSUCH() };
like_text($@, qr/^O_NOSUCH is not a valid Fcntl macro at \S+ line \d+\.$/,
          "calling a name of neither table dies with that reason");

is(Fcntl::constant("O_TEXT"), "Your vendor has not defined Fcntl macro O_TEXT, used",
   "constant: a missing name");
is(Fcntl::constant("O_NOSUCH"), "O_NOSUCH is not a valid Fcntl macro", "constant: no such name");
is(Fcntl::constant("O_CREAT"), "O_CREAT is not a valid Fcntl macro", "constant: not for valued ones");
eval { Fcntl::constant() };
like_text($@, qr/^Usage: Fcntl::constant\(sv\) at /, "constant: usage");
eval { Fcntl::constant(1, 2) };
like_text($@, qr/^Usage: Fcntl::constant\(sv\) at /, "constant: one argument only");

# A constant compiles as one: folded into the expression.
is(prototype("Fcntl::O_CREAT"), "", "O_CREAT has the empty prototype");
my $folded = eval q{ package Fcntl; sub { O_CREAT | O_EXCL } };
is($folded->(), Fcntl::O_CREAT() | Fcntl::O_EXCL(), "constants fold in an expression");

# The mode tests and masks.
is(Fcntl::S_IMODE(0104755), 04755, "S_IMODE keeps the permission bits");
is(Fcntl::S_IFMT(), Fcntl::_S_IFMT(), "S_IFMT without a mode is the mask");
is(Fcntl::S_IFMT(0100644), Fcntl::S_IFREG(), "S_IFMT of a mode is its file type");
my %type = (S_ISREG => 'S_IFREG', S_ISDIR => 'S_IFDIR', S_ISLNK => 'S_IFLNK',
            S_ISSOCK => 'S_IFSOCK', S_ISBLK => 'S_IFBLK', S_ISCHR => 'S_IFCHR',
            S_ISFIFO => 'S_IFIFO');
for my $test (sort keys %type) {
    my @hits = grep { &{"Fcntl::$test"}(&{"Fcntl::$_"}() | 0644) } sort values %type;
    is("@hits", $type{$test}, "$test is true of $type{$test} alone");
}

# Export lists and tags, each into a package of its own.
sub imported {
    my ($pkg, @list) = @_;
    eval "package $pkg; Fcntl->import(\@list); 1" or die $@;
    return join " ", sort grep { defined &{"${pkg}::$_"} } keys %{"${pkg}::"};
}
my $default = imported("P::Default");
ok($default =~ /\bO_CREAT\b/ && $default =~ /\bF_SETFD\b/ && $default =~ /\bFD_CLOEXEC\b/,
   "the default list has the open flags and fcntl commands");
ok($default !~ /LOCK_|SEEK_|S_I/, "but no lock, seek or mode names");
is(imported("P::Flock", ":flock"), "LOCK_EX LOCK_NB LOCK_SH LOCK_UN", ":flock");
is(imported("P::Seek", ":seek"), "SEEK_CUR SEEK_END SEEK_SET", ":seek");
is(imported("P::Fcompat", ":Fcompat"), "FAPPEND FASYNC FNDELAY FNONBLOCK",
   ":Fcompat (the names this host defines)");
my $mode = imported("P::Mode", ":mode");
ok($mode =~ /\bS_ISDIR\b/ && $mode =~ /\bS_IMODE\b/ && $mode =~ /\bS_IFMT\b/
   && $mode =~ /\bS_IRWXU\b/ && $mode =~ /\b_S_IFMT\b/, ":mode has the tests, masks and bits");
my $all = imported("P::All", qw(:DEFAULT :flock :mode :seek));
ok($all =~ /\bO_RDONLY\b/ && $all =~ /\bLOCK_EX\b/ && $all =~ /\bS_ISREG\b/
   && $all =~ /\bSEEK_SET\b/, ":DEFAULT with the other tags");
is(imported("P::Some", qw(O_RDWR LOCK_NB S_ISVTX)), "LOCK_NB O_RDWR S_ISVTX", "single names");
my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, @_ };
    eval "package P::Bad; Fcntl->import('LOCK_BOGUS'); 1";
}
is("@warned", qq{"LOCK_BOGUS" is not exported by the Fcntl module\n}, "an unknown name is named");
ok($@ =~ /^Can't continue after import errors/, "and refused");

sub like_text {
    my ($got, $re, $name) = @_;
    ok(defined $got && $got =~ $re, $name) or diag("got: " . (defined $got ? $got : "undef"));
}

done_testing();
