// The compiled half of IPC::SysV: the status records of message queues,
// semaphore sets and shared-memory segments packed from and unpacked into
// objects, ftok, attaching and detaching shared memory, reading and writing
// attached memory, and the IPC constants by name.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <type_traits>
#include <unistd.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Two kinds of data cross between the system and the interpreter here as strings of raw bytes.
// Status records are described by tables of fields, which S_pack walks to turn an array object
// into a C struct and S_unpack walks to fill the object from one. Shared-memory addresses are
// strings holding the pointer itself: shmat makes them, and S_address decodes them for shmdt,
// memread and memwrite. An address is usable from its shmat until its shmdt.
IV S_page_size() {
    return (IV)sysconf(_SC_PAGESIZE);
}

} // namespace

#include "sysv_constants.h"

namespace {

// Binds the name table to the lookup, which gives Zorv_constant_xs a function that needs only the
// name.
int S_constant(const char *name, STRLEN len, IV *iv_return) {
    return Zorv_constant_lookup(S_constants, S_constant_count, name, len, iv_return);
}

// One field of a status record: where it lies, how wide it is, and whether
// it reads signed.
struct Field {
    size_t offset;
    // Widths 1, 2 and 4 have cases of their own in S_store and S_fetch; everything else is handled
    // as 8 bytes, so a table may hold no other width.
    size_t width;
    // Used only when reading, to choose between sign and zero extension; storing cuts the bits the
    // same way for both.
    bool is_signed;
};

// sizeof and decltype do not evaluate their operand, so the null pointer is never followed. Taking
// width and sign from the member keeps the tables right where platforms define these structs
// differently.
#define S_FIELD(type, member)                                                                      \
    Field {                                                                                        \
        offsetof(type, member), sizeof(((type *)nullptr)->member),                                 \
            std::is_signed<decltype(((type *)nullptr)->member)>::value                             \
    }

// The fields of each record in the order of the objects' elements.
const Field S_msg_fields[] = {
    S_FIELD(struct msqid_ds, msg_perm.uid),  S_FIELD(struct msqid_ds, msg_perm.gid),
    S_FIELD(struct msqid_ds, msg_perm.cuid), S_FIELD(struct msqid_ds, msg_perm.cgid),
    S_FIELD(struct msqid_ds, msg_perm.mode), S_FIELD(struct msqid_ds, msg_qnum),
    S_FIELD(struct msqid_ds, msg_qbytes),    S_FIELD(struct msqid_ds, msg_lspid),
    S_FIELD(struct msqid_ds, msg_lrpid),     S_FIELD(struct msqid_ds, msg_stime),
    S_FIELD(struct msqid_ds, msg_rtime),     S_FIELD(struct msqid_ds, msg_ctime),
};

// A field's position is its element number in the object: 5 is sem_ctime, 6 sem_otime and 7
// sem_nsems. Changing the order changes what existing callers read.
const Field S_sem_fields[] = {
    S_FIELD(struct semid_ds, sem_perm.uid),  S_FIELD(struct semid_ds, sem_perm.gid),
    S_FIELD(struct semid_ds, sem_perm.cuid), S_FIELD(struct semid_ds, sem_perm.cgid),
    S_FIELD(struct semid_ds, sem_perm.mode), S_FIELD(struct semid_ds, sem_ctime),
    S_FIELD(struct semid_ds, sem_otime),     S_FIELD(struct semid_ds, sem_nsems),
};

// The first five elements are the same permission fields as in the other two tables; from element
// 5, shm_segsz, the records differ.
const Field S_shm_fields[] = {
    S_FIELD(struct shmid_ds, shm_perm.uid),  S_FIELD(struct shmid_ds, shm_perm.gid),
    S_FIELD(struct shmid_ds, shm_perm.cuid), S_FIELD(struct shmid_ds, shm_perm.cgid),
    S_FIELD(struct shmid_ds, shm_perm.mode), S_FIELD(struct shmid_ds, shm_segsz),
    S_FIELD(struct shmid_ds, shm_lpid),      S_FIELD(struct shmid_ds, shm_cpid),
    S_FIELD(struct shmid_ds, shm_nattch),    S_FIELD(struct shmid_ds, shm_atime),
    S_FIELD(struct shmid_ds, shm_dtime),     S_FIELD(struct shmid_ds, shm_ctime),
};

#undef S_FIELD

// What S_pack and S_unpack need to know of one record type, so that one pair of functions serves
// all three.
struct Record {
    const char *cls;
    // The size of the whole struct, including members and padding that no table lists.
    size_t size;
    const Field *fields;
    size_t count;
};

// The count is computed from the array, so a field added to the table is picked up without another
// change.
const Record S_msg = {"IPC::Msg::stat", sizeof(struct msqid_ds), S_msg_fields,
                      sizeof S_msg_fields / sizeof S_msg_fields[0]};
const Record S_sem = {"IPC::Semaphore::stat", sizeof(struct semid_ds), S_sem_fields,
                      sizeof S_sem_fields / sizeof S_sem_fields[0]};
const Record S_shm = {"IPC::SharedMem::stat", sizeof(struct shmid_ds), S_shm_fields,
                      sizeof S_shm_fields / sizeof S_shm_fields[0]};

// Gives the array behind obj, or croaks if it is not a reference of the record's class to an
// array. The class test comes first because SvRV has meaning only on a reference. The method name
// serves the message alone.
AV *S_object(SV *obj, const char *method, const Record &r) {
    if (!Zorv_sv_isa(obj, r.cls) || SvTYPE(SvRV(obj)) != SVt_PVAV)
        Zorv_croak("Method %s not called a %s object", method, r.cls);
    return (AV *)SvRV(obj);
}

// Writes v into the field, cut to its width.
void S_store(char *rec, const Field &f, IV v) {
    // Going through an unsigned type makes the cut plain modulo arithmetic: in a 2-byte field
    // 65537 is stored as 1 and -1 as 0xFFFF. memcpy avoids any demand on the alignment of rec.
    const UV u = (UV)v;
    switch (f.width) {
    case 1: {
        const uint8_t x = (uint8_t)u;
        memcpy(rec + f.offset, &x, 1);
        break;
    }
    case 2: {
        const uint16_t x = (uint16_t)u;
        memcpy(rec + f.offset, &x, 2);
        break;
    }
    case 4: {
        const uint32_t x = (uint32_t)u;
        memcpy(rec + f.offset, &x, 4);
        break;
    }
    default:
        memcpy(rec + f.offset, &u, 8);
        break;
    }
}

// Gives a new scalar that the caller must take over. The bytes 0xFFFF in a 2-byte field read as -1
// if it is signed and as 65535 if not.
SV *S_fetch(const char *rec, const Field &f) {
    switch (f.width) {
    case 1: {
        uint8_t x;
        memcpy(&x, rec + f.offset, 1);
        return f.is_signed ? Zorv_newSViv((int8_t)x) : Zorv_newSVuv(x);
    }
    case 2: {
        uint16_t x;
        memcpy(&x, rec + f.offset, 2);
        return f.is_signed ? Zorv_newSViv((int16_t)x) : Zorv_newSVuv(x);
    }
    case 4: {
        uint32_t x;
        memcpy(&x, rec + f.offset, 4);
        return f.is_signed ? Zorv_newSViv((int32_t)x) : Zorv_newSVuv(x);
    }
    default: {
        uint64_t x;
        memcpy(&x, rec + f.offset, 8);
        return f.is_signed ? Zorv_newSViv((IV)x) : Zorv_newSVuv(x);
    }
    }
}

void S_pack(CV *cv, const Record &r) {
    const Args a = xs_args(cv, 1, 1, "obj");
    AV *av = S_object(a.arg(0), "pack", r);
    SV *out = Zorv_sv_2mortal(Zorv_newSV(r.size));
    char *rec = SvPVX(out);
    // Clearing first gives zero to padding, to members outside the table and to elements the
    // object lacks, instead of leftover memory.
    memset(rec, 0, r.size);
    for (size_t i = 0; i < r.count; i++) {
        // The last argument, 0, asks for no element to be created, so a short array is left as it
        // is and its missing fields stay zero.
        SV **elem = Zorv_av_fetch(av, (I32)i, 0);
        if (elem && *elem)
            S_store(rec, r.fields[i], Zorv_sv_2iv_flags(*elem, SVopt_GET_MAGIC));
    }
    // This byte lies just behind the record, so the buffer must hold r.size + 1 bytes. The length
    // set next leaves it out, which is what lets S_unpack accept the string.
    rec[r.size] = '\0';
    SvCUR(out) = r.size;
    SvPOK_only(out);
    xs_return1(a, out);
}

void S_unpack(CV *cv, const Record &r) {
    const Args a = xs_args(cv, 2, 2, "obj, ds");
    STRLEN len;
    const char *ds = Zorv_sv_2pv_flags(a.arg(1), &len, SVopt_GET_MAGIC);
    AV *av = S_object(a.arg(0), "unpack", r);
    // The exact length is required before anything is stored: S_fetch then stays inside ds, and a
    // wrong string leaves the object unchanged.
    if (len != r.size)
        Zorv_croak("Bad arg length for %s, length is %d, should be %d", r.cls, (int)len,
                   (int)r.size);
    // The elements are replaced in place and the array takes over each new scalar; the object
    // passed in is also the result.
    for (size_t i = 0; i < r.count; i++)
        Zorv_av_store(av, (I32)i, S_fetch(ds, r.fields[i]));
    xs_return1(a, a.arg(0));
}

// The string is the pointer's own bytes and not its digits: with 8-byte pointers, "4096" has
// length 4 and croaks. Only the length is tested, so the value has to be one that shmat returned.
void *S_address(SV *sv) {
    STRLEN len;
    const char *p = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    if (len != sizeof(void *))
        Zorv_croak("invalid address value");
    void *addr;
    // Copied rather than read through a cast, since a string buffer need not be aligned for a
    // pointer.
    memcpy(&addr, p, sizeof addr);
    return addr;
}

} // namespace

extern "C" {

// This and the next five subs only choose the record; the argument checks and the work are in
// S_pack and S_unpack.
void XS_IPC__Msg__stat_pack(CV *cv) {
    S_pack(cv, S_msg);
}
void XS_IPC__Msg__stat_unpack(CV *cv) {
    S_unpack(cv, S_msg);
}
void XS_IPC__Semaphore__stat_pack(CV *cv) {
    S_pack(cv, S_sem);
}
void XS_IPC__Semaphore__stat_unpack(CV *cv) {
    S_unpack(cv, S_sem);
}
void XS_IPC__SharedMem__stat_pack(CV *cv) {
    S_pack(cv, S_shm);
}
void XS_IPC__SharedMem__stat_unpack(CV *cv) {
    S_unpack(cv, S_shm);
}

void XS_IPC__SysV_ftok(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "path, id = &ZV_sv_undef");
    const char *path = Zorv_sv_2pv_flags(a.arg(0), nullptr, SVopt_GET_MAGIC);
    SV *idsv = a.items > 1 ? a.arg(1) : &ZV_sv_undef;
    // The tests below look at flags directly, so a tied or otherwise magical id has to be fetched
    // first.
    if (SvGMAGICAL(idsv))
        Zorv_mg_get(idsv);
    int id;
    // An id that is left out and one that is undef both become 1.
    if (!SvOK(idsv)) {
        id = 1;
    } else if (SvIOK(idsv)) {
        id = (int)SvIVX(idsv);
    } else if (SvPOK(idsv) && SvCUR(idsv) == 1) {
        // A one-character string stands for its character code, so the string "7" gives 55 where
        // the number 7 gives 7. A value with the integer flag has already been taken by the branch
        // above.
        id = (signed char)SvPVX(idsv)[0];
    } else {
        Zorv_croak("invalid project id");
    }
    const key_t key = ftok(path, id);
    // ftok reports failure, such as a path that does not exist, as -1, which becomes undef.
    xs_return1(a, key == (key_t)-1 ? &ZV_sv_undef : Zorv_sv_2mortal(Zorv_newSViv(key)));
}

void XS_IPC__SysV_shmat(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "id, addr, flag");
    const int id = (int)Zorv_sv_2iv_flags(a.arg(0), SVopt_GET_MAGIC);
    SV *addrsv = a.arg(1);
    if (SvGMAGICAL(addrsv))
        Zorv_mg_get(addrsv);
    // An undefined address becomes null, which lets the system choose where to attach.
    const void *want = SvOK(addrsv) ? S_address(addrsv) : nullptr;
    const int flag = (int)Zorv_sv_2iv_flags(a.arg(2), SVopt_GET_MAGIC);
    void *at = shmat(id, want, flag);
    // shmat signals failure with the pointer value -1 and not with null.
    if (at == (void *)-1) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    // Stores the bytes of the pointer variable, not the memory it points to; the length is the one
    // S_address demands.
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVpvn((const char *)&at, sizeof at)));
}

void XS_IPC__SysV_shmdt(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "addr");
    const int r = shmdt(S_address(a.arg(0)));
    // Success is a plain 0, false but defined, so callers test for undef.
    xs_return1(a, r == -1 ? &ZV_sv_undef : Zorv_sv_2mortal(Zorv_newSViv(r)));
}

// The range is the caller's to check (IPC::SharedMem's), as with the system
// call itself.
void XS_IPC__SysV_memread(CV *cv) {
    const Args a = xs_args(cv, 4, 4, "addr, sv, pos, size");
    const char *addr = (const char *)S_address(a.arg(0));
    SV *sv = a.arg(1);
    const I32 pos = (I32)Zorv_sv_2iv_flags(a.arg(2), SVopt_GET_MAGIC);
    const I32 size = (I32)Zorv_sv_2iv_flags(a.arg(3), SVopt_GET_MAGIC);
    // The bytes are copied into the caller's own second argument, so they stay valid after the
    // segment is detached.
    Zorv_sv_setpvn(sv, addr + pos, (STRLEN)size);
    set_magic(sv);
    // Shared memory is outside data, so under taint checking the scalar is marked as such.
    if (ZV_tainting)
        Zorv_sv_taint(sv);
    xs_return1(a, &ZV_sv_yes);
}

void XS_IPC__SysV_memwrite(CV *cv) {
    const Args a = xs_args(cv, 4, 4, "addr, sv, pos, size");
    char *addr = (char *)S_address(a.arg(0));
    const I32 pos = (I32)Zorv_sv_2iv_flags(a.arg(2), SVopt_GET_MAGIC);
    const I32 size = (I32)Zorv_sv_2iv_flags(a.arg(3), SVopt_GET_MAGIC);
    STRLEN n;
    const char *src = Zorv_sv_2pv_flags(a.arg(1), &n, SVopt_GET_MAGIC);
    char *dst = addr + pos;
    // Exactly size bytes are written. A longer string is cut; a shorter one is filled with zeros,
    // so "abc" with size 8 writes 3 bytes and then 5 zeros, leaving nothing old in the range.
    if (n >= (STRLEN)size) {
        memcpy(dst, src, (size_t)size);
    } else {
        memcpy(dst, src, n);
        memset(dst + n, 0, (size_t)size - n);
    }
    xs_return1(a, &ZV_sv_yes);
}

void XS_IPC__SysV__constant(CV *cv) {
    Zorv_constant_xs(cv, "IPC::SysV", S_constant);
}

void boot_IPC__SysV(CV *cv) {
    (void)cv;
    // ax is handed to the epilog at the end. The strings in the registrations are prototypes;
    // "$;$" makes the id of ftok optional, matching the 1 to 2 arguments it accepts.
    const I32 ax = Zorv_xs_boot_begin("2.01");
    const char *file = __FILE__;
    Zorv_newXS_flags("IPC::Msg::stat::pack", XS_IPC__Msg__stat_pack, file, "$", 0);
    Zorv_newXS_flags("IPC::Msg::stat::unpack", XS_IPC__Msg__stat_unpack, file, "$$", 0);
    Zorv_newXS_flags("IPC::Semaphore::stat::pack", XS_IPC__Semaphore__stat_pack, file, "$", 0);
    Zorv_newXS_flags("IPC::Semaphore::stat::unpack", XS_IPC__Semaphore__stat_unpack, file, "$$",
                     0);
    Zorv_newXS_flags("IPC::SharedMem::stat::pack", XS_IPC__SharedMem__stat_pack, file, "$", 0);
    Zorv_newXS_flags("IPC::SharedMem::stat::unpack", XS_IPC__SharedMem__stat_unpack, file, "$$",
                     0);
    Zorv_newXS_flags("IPC::SysV::ftok", XS_IPC__SysV_ftok, file, "$;$", 0);
    Zorv_newXS_flags("IPC::SysV::shmat", XS_IPC__SysV_shmat, file, "$$$", 0);
    Zorv_newXS_flags("IPC::SysV::shmdt", XS_IPC__SysV_shmdt, file, "$", 0);
    Zorv_newXS_flags("IPC::SysV::memread", XS_IPC__SysV_memread, file, "$$$$", 0);
    Zorv_newXS_flags("IPC::SysV::memwrite", XS_IPC__SysV_memwrite, file, "$$$$", 0);
    Zorv_newXS_flags("IPC::SysV::_constant", XS_IPC__SysV__constant, file, "$", 0);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
