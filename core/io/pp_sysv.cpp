// System V message queues, semaphores and shared memory. Control buffers,
// messages and semaphore operations cross as byte strings laid out as this
// host's records.
#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include "zorv/zorv.h"

namespace {

// The C library leaves the fourth argument's type to the caller.
union S_semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

// One entry of a semaphore operation string: number, operation, flags.
constexpr STRLEN S_SEMOP_ENTRY = 3 * sizeof(short);

// Reads the integer slot directly when it is already valid; otherwise the value is converted, with
// get magic run first.
IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

UV S_uv(SV *sv) {
    return Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC);
}

// On the fast path the pointer leads into the scalar's own buffer, so it must be used before that
// scalar is changed. A string with get magic takes the slow path, so that its magic runs before
// the bytes are read.
const char *S_pv(SV *sv, STRLEN *len) {
    if (SvPOK(sv) && !SvGMAGICAL(sv)) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

// A variable about to receive bytes: a plain modifiable string with room for
// `size` bytes and a NUL.
char *S_receiver(SV *sv, STRLEN size) {
    if (!SvOK(sv))
        Zorv_sv_setpvn(sv, "", 0);
    STRLEN len;
    Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
    // The extra byte is for the NUL that S_received stores at index `len`.
    return Zorv_sv_grow(sv, size + 1);
}

// Second half of S_receiver: once the bytes are in the buffer, this sets the length, ends the
// string, leaves it valid as a string only and runs set magic. `len` must not exceed the size
// given to S_receiver.
void S_received(SV *sv, STRLEN len) {
    SvCUR(sv) = len;
    SvPVX(sv)[len] = '\0';
    SvPOK_only(sv);
    set_magic(sv);
}

OP *S_push(SV **sp, SV *sv) {
    // Extending may move the stack, so the returned pointer has to replace the old one before the
    // store.
    sp = extend_arg_stack(sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *S_push_iv(SV **sp, IV value) {
    SV *targ = PAD_SV(ZV_op->op_targ);
    sv_setiv_fast(targ, value);
    set_magic(targ);
    return S_push(sp, targ);
}

} // namespace

extern "C" {

// `mark` sits one below the first operand, and each ++mark takes the next one, so the reads must
// stay in this order. msgget has key and flags; the other two have a count or size between them.
I32 Zorv_do_ipcget(I32 optype, SV **mark, SV **sp) {
    (void)sp;
    const key_t key = (key_t)S_iv(*++mark);
    SV *nsv = optype == OP_MSGGET ? nullptr : *++mark;
    const int flags = (int)S_iv(*++mark);
    // Cleared only after the operands are read, because converting them can run magic that changes
    // errno.
    errno = 0;
    switch (optype) {
    case OP_MSGGET:
        return msgget(key, flags);
    case OP_SEMGET:
        return semget(key, (int)S_iv(nsv), flags);
    case OP_SHMGET:
        return shmget(key, (size_t)S_uv(nsv), flags);
    default:
        Zorv_croak("panic: unknown IPC op %d", (int)optype);
    }
}

// Works in two passes over the op type. The first finds how many bytes the command moves and in
// which direction; the second makes the call. A size of 0 means that the last operand is passed as
// a plain number instead of a buffer.
I32 Zorv_do_ipcctl(I32 optype, SV **mark, SV **sp) {
    (void)sp;
    const int id = (int)S_iv(*++mark);
    // Only semctl has a semaphore number, between the id and the command.
    const int n = optype == OP_SEMCTL ? (int)S_iv(*++mark) : 0;
    const int cmd = (int)S_iv(*++mark);
    SV *astr = *++mark;
    IV infosize = 0;
    // True when the system fills the buffer rather than reads it. GETALL, which only semctl has,
    // sets it further down.
    bool getinfo = cmd == IPC_STAT;
    switch (optype) {
    case OP_MSGCTL:
        if (cmd == IPC_STAT || cmd == IPC_SET)
            infosize = sizeof(struct msqid_ds);
        break;
    case OP_SHMCTL:
        if (cmd == IPC_STAT || cmd == IPC_SET)
            infosize = sizeof(struct shmid_ds);
        break;
    case OP_SEMCTL:
        if (cmd == IPC_STAT || cmd == IPC_SET) {
            infosize = sizeof(struct semid_ds);
        } else if (cmd == GETALL || cmd == SETALL) {
            // GETALL and SETALL move one unsigned short per semaphore, so the set is asked for its
            // size first. A set of 5 with 2-byte shorts gives an infosize of 10.
            struct semid_ds semds;
            union S_semun semun;
            semun.buf = &semds;
            getinfo = cmd == GETALL;
            if (semctl(id, 0, IPC_STAT, semun) == -1)
                return -1;
            infosize = (IV)semds.sem_nsems * (IV)sizeof(unsigned short);
        }
        break;
    default:
        Zorv_croak("panic: unknown IPC op %d", (int)optype);
    }
    char *a;
    if (infosize) {
        if (getinfo) {
            a = S_receiver(astr, (STRLEN)infosize);
        } else {
            STRLEN len;
            a = (char *)S_pv(astr, &len);
            // The system reads a full record from this address whatever the string's length, so a
            // shorter string would be read past its end. SETALL on 5 semaphores needs exactly 10
            // bytes here.
            if (len != (STRLEN)infosize)
                Zorv_croak("Bad arg length for %s, is %lu, should be %ld", ZV_op_desc[optype],
                           (unsigned long)len, (long)infosize);
        }
    } else {
        // No buffer is involved, so the number travels in the pointer variable; SETVAL takes it
        // back out below.
        a = (char *)(intptr_t)S_iv(astr);
    }
    errno = 0;
    int ret;
    switch (optype) {
    case OP_MSGCTL:
        ret = msgctl(id, cmd, (struct msqid_ds *)a);
        break;
    case OP_SEMCTL: {
        union S_semun semun;
        // SETVAL reads the int member. The other commands read a pointer, and GETALL and SETALL
        // find their array through `buf` because the union's pointers share storage.
        if (!infosize && cmd == SETVAL)
            semun.val = (int)(intptr_t)a;
        else
            semun.buf = (struct semid_ds *)a;
        ret = semctl(id, n, cmd, semun);
        break;
    }
    // Only shmctl gets here, since the first switch has already croaked on an unknown op.
    default:
        ret = shmctl(id, cmd, (struct shmid_ds *)a);
        break;
    }
    // The string's new length is set only on success.
    if (getinfo && ret >= 0)
        S_received(astr, (STRLEN)infosize);
    return ret;
}

// The string is a native long holding the message type, followed by the text. With an 8-byte long,
// a 13-byte string sends 5 bytes of text.
I32 Zorv_do_msgsnd(SV **mark, SV **sp) {
    (void)sp;
    const int id = (int)S_iv(*++mark);
    SV *mstr = *++mark;
    const int flags = (int)S_iv(*++mark);
    STRLEN len;
    const char *mbuf = S_pv(mstr, &len);
    // Without this test the unsigned subtraction below would wrap to a huge size. A string of
    // exactly one long passes and sends an empty text.
    if (len < sizeof(long))
        Zorv_croak("Arg too short for msgsnd");
    errno = 0;
    return msgsnd(id, mbuf, len - sizeof(long), flags);
}

I32 Zorv_do_msgrcv(SV **mark, SV **sp) {
    (void)sp;
    const int id = (int)S_iv(*++mark);
    SV *mstr = *++mark;
    const IV msize = S_iv(*++mark);
    const long mtype = (long)S_iv(*++mark);
    const int flags = (int)S_iv(*++mark);
    // The system refuses a negative size too; refusing it here keeps the
    // buffer from being sized by it.
    if (msize < 0) {
        errno = EINVAL;
        return -1;
    }
    // `msize` counts the text only, so room for the leading type is added.
    char *mbuf = S_receiver(mstr, sizeof(long) + (STRLEN)msize);
    errno = 0;
    const ssize_t ret = msgrcv(id, mbuf, (size_t)msize, mtype, flags);
    if (ret >= 0) {
        // msgrcv returns the length of the text without the type. A 5-byte text with an 8-byte
        // long makes a 13-byte string.
        S_received(mstr, sizeof(long) + (STRLEN)ret);
        if (ZV_tainting)
            Zorv_sv_taint(mstr);
    }
    return (I32)ret;
}

I32 Zorv_do_semop(SV **mark, SV **sp) {
    (void)sp;
    const int id = (int)S_iv(*++mark);
    STRLEN opsize;
    const char *opbuf = S_pv(*++mark, &opsize);
    const STRLEN nsops = opsize / S_SEMOP_ENTRY;
    // With 2-byte shorts an entry is 6 bytes: 12 bytes make two operations, while 10 bytes or an
    // empty string fail with EINVAL.
    if (opsize < S_SEMOP_ENTRY || opsize % S_SEMOP_ENTRY) {
        errno = EINVAL;
        return -1;
    }
    struct sembuf *ops = (struct sembuf *)Zorv_safesysmalloc(nsops * sizeof(struct sembuf));
    for (STRLEN i = 0; i < nsops; i++) {
        // Copied out through memcpy because the string's bytes need not be aligned for short, then
        // assigned by field so that the order inside struct sembuf does not matter.
        short entry[3];
        memcpy(entry, opbuf + i * S_SEMOP_ENTRY, sizeof entry);
        ops[i].sem_num = (unsigned short)entry[0];
        ops[i].sem_op = entry[1];
        ops[i].sem_flg = entry[2];
    }
    errno = 0;
    const int ret = semop(id, ops, nsops);
    Zorv_safesysfree(ops);
    return ret;
}

// Looks up the segment's size, checks the range against it, and only then attaches, copies and
// detaches. shmread fills the variable; shmwrite copies from it.
I32 Zorv_do_shmio(I32 optype, SV **mark, SV **sp) {
    (void)sp;
    const int id = (int)S_iv(*++mark);
    SV *mstr = *++mark;
    const IV mpos = S_iv(*++mark);
    const IV msize = S_iv(*++mark);
    struct shmid_ds shmds;
    errno = 0;
    if (shmctl(id, IPC_STAT, &shmds) == -1)
        return -1;
    const UV segsz = (UV)shmds.shm_segsz;
    // The sum mpos + msize is never formed, so it cannot overflow. In a 100-byte segment, position
    // 90 with size 20 fails because 20 > 10; position 100 passes only with size 0.
    if (mpos < 0 || msize < 0 || (UV)mpos > segsz || (UV)msize > segsz - (UV)mpos) {
        errno = EFAULT;
        return -1;
    }
    char *shm = (char *)shmat(id, nullptr, optype == OP_SHMREAD ? SHM_RDONLY : 0);
    if (shm == (char *)-1)
        return -1;
    if (optype == OP_SHMREAD) {
        char *buf = S_receiver(mstr, (STRLEN)msize);
        memcpy(buf, shm + mpos, (size_t)msize);
        S_received(mstr, (STRLEN)msize);
        if (ZV_tainting)
            Zorv_sv_taint(mstr);
    } else {
        STRLEN len;
        const char *mbuf = S_pv(mstr, &len);
        // A long string is cut to msize and a short one is padded with zeros: 4 bytes written with
        // msize 10 copy 4 and clear 6.
        const STRLEN n = len < (STRLEN)msize ? len : (STRLEN)msize;
        memcpy(shm + mpos, mbuf, n);
        if (n < (STRLEN)msize)
            memset(shm + mpos + n, 0, (size_t)msize - n);
    }
    return shmdt(shm);
}

// shmget, msgget and semget
OP *Zorv_pp_semget(void) {
    SV **sp = ZV_stack_sp;
    // Results are pushed from `mark`, so a single value takes the place of all the operands.
    SV **mark = ZV_stack_base + pop_mark();
    const I32 anum = Zorv_do_ipcget(ZV_op->op_type, mark, sp);
    // Only -1 means failure; 0 is a valid identifier and is returned as a number.
    if (anum == -1)
        return S_push(mark, &ZV_sv_undef);
    return S_push_iv(mark, anum);
}

// shmctl, msgctl and semctl
OP *Zorv_pp_semctl(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    const I32 anum = Zorv_do_ipcctl(ZV_op->op_type, mark, sp);
    if (anum == -1)
        return S_push(mark, &ZV_sv_undef);
    // A plain 0 would test false although the call succeeded. This string is true and still counts
    // as 0 in arithmetic.
    if (anum == 0)
        return S_push(mark, sv_2mortal(newSVpvn("0 but true", 10)));
    return S_push_iv(mark, anum);
}

// shmread, shmwrite, msgsnd, msgrcv and semop
OP *Zorv_pp_shmwrite(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    const I32 optype = ZV_op->op_type;
    I32 value;
    switch (optype) {
    case OP_MSGSND:
        value = Zorv_do_msgsnd(mark, sp);
        break;
    case OP_MSGRCV:
        value = Zorv_do_msgrcv(mark, sp);
        break;
    case OP_SEMOP:
        value = Zorv_do_semop(mark, sp);
        break;
    default:
        value = Zorv_do_shmio(optype, mark, sp);
        break;
    }
    // Pushes 1 or 0 rather than the count, so receiving an empty message still reads as success.
    return S_push_iv(mark, value >= 0);
}

} // extern "C"
