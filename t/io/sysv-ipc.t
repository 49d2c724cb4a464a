# System V shared memory, message queues and semaphores. The numbers are this
# host's (x86-64 Linux): IPC_PRIVATE 0, IPC_CREAT 01000, IPC_NOWAIT 04000,
# IPC_RMID 0, IPC_STAT 2, GETVAL 12, GETALL 13, SETVAL 16, SETALL 17;
# struct shmid_ds 112 bytes (shm_segsz at offset 48), struct msqid_ds 120,
# struct semid_ds 104; a message type is a native 8-byte long; EINVAL 22,
# EFAULT 14, ENOMSG 42.
use Check;

my ($PRIVATE, $CREAT, $NOWAIT) = (0, 01000, 04000);
my ($RMID, $STAT, $GETVAL, $GETALL, $SETVAL, $SETALL) = (0, 2, 12, 13, 16, 17);

my ($shm, $msq, $sem);
# Whatever happens, nothing this test made outlives it.
END {
    shmctl($shm, $RMID, 0) if defined $shm;
    msgctl($msq, $RMID, 0) if defined $msq;
    semctl($sem, 0, $RMID, 0) if defined $sem;
}

$shm = shmget($PRIVATE, 64, $CREAT | 0600);
if (!defined $shm) {
    print "1..0 # skip: this kernel refuses System V IPC ($!)\n";
    exit 0;
}
$msq = msgget($PRIVATE, $CREAT | 0600);
$sem = semget($PRIVATE, 3, $CREAT | 0600);
ok(defined $msq && defined $sem, 'a queue and a semaphore set are made');

# Shared memory.
my $ds;
ok(shmctl($shm, $STAT, $ds), 'shmctl IPC_STAT');
is(length $ds, 112, '... fills a whole shmid_ds');
is(unpack('x48 Q', $ds), 64, '... holding the segment size');
is(shmwrite($shm, 'ab', 0, 4), 1, 'shmwrite of two bytes into four');
my $got;
is(shmread($shm, $got, 0, 4), 1, 'shmread');
is($got, "ab\0\0", '... the rest of the size was written as zero bytes');
is(shmwrite($shm, 'wxyz', 10, 2), 1, 'a longer string is cut at the size');
shmread($shm, $got, 10, 3);
is($got, "wx\0", '... so only two bytes arrived');
shmread($shm, $got, 0, 0);
is($got, '', 'shmread of size 0 gives the empty string');
$got = 'kept';
$! = 0;
is(shmread($shm, $got, 61, 4), 0, 'shmread one byte past the segment fails');
is($! + 0, 14, '... with EFAULT');
is($got, 'kept', '... leaving the variable alone');
is(shmwrite($shm, 'x', -1, 1), 0, 'a negative position fails too');

# Message queues.
my $msg = pack('q', 1) . 'hi';
is(msgsnd($msq, $msg, 0), 1, 'msgsnd of type 1 with two bytes');
ok(msgctl($msq, $STAT, $ds), 'msgctl IPC_STAT');
is(length $ds, 120, '... fills a whole msqid_ds');
my $in;
is(msgrcv($msq, $in, 10, 0, 0), 1, 'msgrcv reports success, not a count');
is($in, $msg, '... and receives the type and the text');
$! = 0;
is(msgrcv($msq, $in, 10, 0, $NOWAIT), 0, 'msgrcv on an empty queue without waiting');
is($! + 0, 42, '... fails with ENOMSG');
ok(!eval { msgsnd($msq, '1234567', 0); 1 }, 'a message shorter than its type');
ok($@ =~ /^Arg too short for msgsnd at /, '... dies') or diag($@);

# Semaphores.
is(semctl($sem, 1, $SETVAL, 5), '0 but true', 'SETVAL gives 0 as "0 but true"');
is(semctl($sem, 1, $GETVAL, 0), 5, 'GETVAL reads it back');
my $all;
ok(semctl($sem, 0, $GETALL, $all), 'GETALL');
is(length $all, 6, '... gives one 16-bit value per semaphore');
is(join(',', unpack('S3', $all)), '0,5,0', '... the values');
ok(!eval { semctl($sem, 0, $SETALL, 'abcd'); 1 }, 'SETALL with 4 bytes for 3 semaphores');
ok($@ =~ /^Bad arg length for semctl, is 4, should be 6 at /, '... dies') or diag($@);
ok(semctl($sem, 0, $SETALL, pack('S3', 1, 2, 3)), 'SETALL with 6 bytes');
ok(semctl($sem, 0, $STAT, $ds), 'semctl IPC_STAT');
is(length $ds, 104, '... fills a whole semid_ds');
is(semop($sem, pack('s3', 2, -2, 0) . pack('s3', 0, 1, 0)), 1, 'semop of two operations');
semctl($sem, 0, $GETALL, $all);
is(join(',', unpack('S3', $all)), '2,2,1', '... applied in one step');
$! = 0;
is(semop($sem, ''), 0, 'semop with no operation fails');
is($! + 0, 22, '... with EINVAL');
is(semop($sem, 'x' x 7), 0, 'so does a string that is not whole entries');

# Removal.
is(shmctl($shm, $RMID, 0), '0 but true', 'shmctl IPC_RMID gives "0 but true"');
ok(!defined shmctl($shm, $STAT, $ds), 'a removed segment gives undef');
undef $shm;
is(msgctl($msq, $RMID, 0), '0 but true', 'msgctl IPC_RMID');
undef $msq;
is(semctl($sem, 0, $RMID, 0), '0 but true', 'semctl IPC_RMID');
ok(!defined semctl($sem, 0, $GETVAL, 0), 'a removed set gives undef');
undef $sem;

done_testing();
