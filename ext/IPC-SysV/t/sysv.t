# IPC::SysV: status records packed and unpacked, ftok, shared memory by
# address, the constants, and round trips through the core's IPC ops where
# the kernel allows them.
use Check;
use POSIX ();
use IPC::SysV qw(ftok shmat shmdt memread memwrite IPC_PRIVATE IPC_CREAT IPC_EXCL IPC_NOWAIT
                 IPC_RMID IPC_SET IPC_STAT S_IRUSR S_IWUSR S_IRWXU GETVAL SETVAL SEM_UNDO
                 MSG_NOERROR SHM_RDONLY);

sub dies_with {
    my ($code, $want, $name) = @_;
    eval { $code->() };
    (my $got = $@) =~ s/ at \S+ line \d+\.\n\z//;
    is($got, $want, $name);
}

# Records: an object missing fields packs them as zeros; the lengths are
# this host's records'.
for my $class (qw(IPC::Msg::stat IPC::Semaphore::stat IPC::SharedMem::stat)) {
    my $full = (\&{"${class}::pack"})->(bless [1 .. 12], $class);
    my $size = length $full;
    ok($size >= 64, "$class packs to a record of $size bytes");
    my $part = (\&{"${class}::pack"})->(bless [1 .. 5], $class);
    is(length $part, $size, "a short object packs to the whole record");
    my $back = (\&{"${class}::unpack"})->(bless([], $class), $part);
    is(ref $back, $class, "unpack gives the object");
    is("@$back[0 .. 4]", "1 2 3 4 5", "the fields that were set");
    is(join("", @$back[5 .. $#$back]), "0" x (@$back - 5), "the others zero");
    my $round = (\&{"${class}::unpack"})->(bless([], $class), $full);
    is("@$round", "@{[1 .. @$round]}", "every field round-trips");
    dies_with(sub { (\&{"${class}::unpack"})->(bless([], $class), "x" x ($size - 1)) },
              "Bad arg length for $class, length is " . ($size - 1) . ", should be $size",
              "unpack of a short string");
    dies_with(sub { (\&{"${class}::pack"})->(bless [], "Other") },
              "Method pack not called a $class object", "pack of another class");
}
@IPC::Msg::stat::Sub::ISA = ("IPC::Msg::stat");
dies_with(sub { IPC::Msg::stat::unpack(bless([], "IPC::Msg::stat::Sub"), "") },
          "Method unpack not called a IPC::Msg::stat object", "a derived class is refused");
dies_with(sub { &IPC::Msg::stat::pack() }, "Usage: IPC::Msg::stat::pack(obj)", "pack's usage");

# ftok: the project id 1 by default, a one-byte string as its byte.
my $file = "$ENV{TMPDIR}/key";
open my $fh, ">", $file or die "$file: $!";
close $fh;
my $key = ftok($file);
ok(defined $key, "ftok of a file");
is(ftok($file, undef), $key, "an undefined id is 1");
is(ftok($file, 1), $key, "as is 1");
is(ftok($file, "A"), ftok($file, 65), "a one-byte string is its byte");
isnt(ftok($file, 2), $key, "another id, another key");
ok(!defined ftok("$ENV{TMPDIR}/none"), "a missing file is undef");
dies_with(sub { ftok($file, "AB") }, "invalid project id", "a longer string");
dies_with(sub { ftok($file, 1.5) }, "invalid project id", "a fraction");
dies_with(sub { &IPC::SysV::ftok() }, "Usage: IPC::SysV::ftok(path, id = &ZV_sv_undef)", "usage");
dies_with(sub { shmdt("abcd") }, "invalid address value", "an address is 8 bytes");
dies_with(sub { memread("abcd", my $x, 0, 1) }, "invalid address value", "for memread too");

# Constants.
is(join("|", map { defined $_ ? $_ : "undef" } IPC::SysV::_constant("IPC_CREAT")),
   "undef|" . IPC_CREAT, "_constant gives undef and the value");
ok(IPC_CREAT && IPC_EXCL && IPC_NOWAIT && IPC_PRIVATE == 0, "IPC_ flags");
is(S_IRWXU, S_IRUSR | S_IWUSR | 0100, "S_IRWXU");
is(IPC::SysV::SHMLBA(), POSIX::sysconf(POSIX::_SC_PAGESIZE()), "SHMLBA is the page size");
is(IPC::SysV::_constant("ipc_creat"), "ipc_creat is not a valid IPC::SysV macro", "names are case-sensitive");
is(IPC::SysV::_constant("IPC_CREATE"), "IPC_CREATE is not a valid IPC::SysV macro", "and exact");
is(IPC::SysV::_constant(12), "12 is not a valid IPC::SysV macro", "a number is its string");
is(IPC::SysV::_constant("IPC_ALLOC"), "Your vendor has not defined IPC::SysV macro IPC_ALLOC, used",
   "a name this host lacks");
dies_with(sub { IPC::SysV::IPC_ALLOC() }, "Your vendor has not defined IPC::SysV macro IPC_ALLOC, used",
          "and calling it dies");
eval "use IPC::SysV qw(nosuch); 1";
ok($@ =~ /^"nosuch" is not exported by the IPC::SysV module/, "importing an unknown name");

# A message queue.
my $mode = S_IRUSR | S_IWUSR;
my $q = msgget(IPC_PRIVATE, IPC_CREAT | $mode);
if (defined $q) {
    ok(msgsnd($q, pack("l! a*", 7, "hello"), 0), "msgsnd");
    my $ds;
    ok(msgctl($q, IPC_STAT, $ds), "msgctl IPC_STAT");
    my $st = IPC::Msg::stat::unpack(bless([], "IPC::Msg::stat"), $ds);
    is($st->[4] & 0777, $mode, "the queue's mode");
    is($st->[0], $>, "its owner");
    is($st->[5], 1, "one message waiting");
    is($st->[7], $$, "sent by this process");
    ok(msgrcv($q, my $buf, 100, 0, 0), "msgrcv");
    is(join(",", unpack("l! a*", $buf)), "7,hello", "gives the message");
    $st->[4] = 0640;
    ok(msgctl($q, IPC_SET, IPC::Msg::stat::pack($st)), "msgctl IPC_SET of a packed record");
    msgctl($q, IPC_STAT, $ds);
    is((IPC::Msg::stat::unpack(bless([], "IPC::Msg::stat"), $ds))->[4] & 0777, 0640,
       "sets the mode");
    ok(msgctl($q, IPC_RMID, 0), "IPC_RMID");
} else {
    diag("message queues refused here: $!");
}

# A semaphore set.
my $sem = semget(IPC_PRIVATE, 2, IPC_CREAT | $mode);
if (defined $sem) {
    my $ds;
    ok(semctl($sem, 0, IPC_STAT, $ds), "semctl IPC_STAT");
    my $st = IPC::Semaphore::stat::unpack(bless([], "IPC::Semaphore::stat"), $ds);
    is($st->[7], 2, "two semaphores");
    is($st->[4] & 0777, $mode, "the set's mode");
    ok(semctl($sem, 1, SETVAL, 5), "SETVAL");
    ok(semop($sem, pack("s!3", 1, -2, SEM_UNDO)), "semop takes two");
    is(semctl($sem, 1, GETVAL, 0), 3, "GETVAL");
    ok(semctl($sem, 0, IPC_RMID, 0), "IPC_RMID");
} else {
    diag("semaphores refused here: $!");
}

# A shared-memory segment, by address and through the core's shmread.
my $shm = shmget(IPC_PRIVATE, 4096, IPC_CREAT | $mode);
if (defined $shm) {
    my $addr = shmat($shm, undef, 0);
    ok(defined $addr && length $addr == 8, "shmat gives an 8-byte address");
    ok(memwrite($addr, "abc", 0, 8), "memwrite");
    my $got;
    ok(memread($addr, $got, 0, 8), "memread into an undefined variable");
    is($got, "abc" . "\0" x 5, "a short string is padded with zeros");
    memwrite($addr, "xyzw", 100, 2);
    memread($addr, $got, 99, 4);
    is($got, "\0xy\0", "at a position, cut to the size");
    shmread($shm, $got, 0, 3) or die "shmread: $!";
    is($got, "abc", "the core's shmread sees it");
    shmwrite($shm, "QR", 1, 2);
    memread($addr, $got, 0, 3);
    is($got, "aQR", "and memread what shmwrite wrote");
    my $ds;
    shmctl($shm, IPC_STAT, $ds);
    my $st = IPC::SharedMem::stat::unpack(bless([], "IPC::SharedMem::stat"), $ds);
    is("$st->[5] $st->[8]", "4096 1", "the segment's size and one attachment");
    is($st->[7], $$, "made by this process");
    is(shmdt($addr), 0, "shmdt");
    ok(!defined shmdt($addr), "a second shmdt is undef");
    shmctl($shm, IPC_STAT, $ds);
    is((IPC::SharedMem::stat::unpack(bless([], "IPC::SharedMem::stat"), $ds))->[8], 0,
       "no attachment left");
    my $ro = shmat($shm, undef, SHM_RDONLY);
    ok(defined $ro, "attached read-only");
    shmdt($ro);
    ok(shmctl($shm, IPC_RMID, 0), "IPC_RMID");
} else {
    diag("shared memory refused here: $!");
}

done_testing();
