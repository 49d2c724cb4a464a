/* The value head, its sixteen body layouts, the flag bits and the value functions. */
#ifndef ZORV_SV_H
#define ZORV_SV_H

#include <stdarg.h>
#include <string.h>

#include "zorv/types.h"

/* ---- type codes, in upgrade order ---- */
typedef enum {
    SVt_NULL = 0,
    SVt_BIND = 1,
    SVt_IV = 2,
    SVt_NV = 3,
    SVt_PV = 4,
    SVt_PVIV = 5,
    SVt_PVNV = 6,
    SVt_PVMG = 7,
    SVt_REGEXP = 8,
    SVt_PVGV = 9,
    SVt_PVLV = 10,
    SVt_PVAV = 11,
    SVt_PVHV = 12,
    SVt_PVCV = 13,
    SVt_PVFM = 14,
    SVt_PVIO = 15,
    SVt_LAST = 16,
    SVt_FREED = 0xff /* the type byte of a free head */
} svtype;

#define SVTYPEMASK 0xffu

/* ---- FLAGS bits ---- */
#define SVf_IOK 0x00000100u
#define SVf_NOK 0x00000200u
#define SVf_POK 0x00000400u
#define SVf_ROK 0x00000800u
#define SVp_IOK 0x00001000u
#define SVp_NOK 0x00002000u
#define SVp_POK 0x00004000u
#define SVp_SCREAM 0x00008000u
#define SVs_PADSTALE 0x00010000u
#define SVs_PADTMP 0x00020000u
#define SVs_PADMY 0x00040000u
#define SVs_TEMP 0x00080000u
#define SVs_OBJECT 0x00100000u
#define SVs_GMG 0x00200000u
#define SVs_SMG 0x00400000u
#define SVs_RMG 0x00800000u
#define SVf_FAKE 0x01000000u
#define SVf_OOK 0x02000000u
#define SVf_BREAK 0x04000000u
#define SVf_READONLY 0x08000000u
#define SVf_OVERLOAD 0x10000000u
#define SVf_UTF8 0x20000000u
#define SVf_TYPE_BIT 0x40000000u /* meaning depends on the type */
#define SVf_IVisUV 0x80000000u

#define SVf_WEAKREF SVf_IVisUV     /* with SVf_ROK */
#define SVpad_NAME SVf_TYPE_BIT    /* on an SVt_PVMG pad name */
#define SVf_VALID SVf_TYPE_BIT     /* search object on a glob without record */
#define SVf_TAIL SVf_IVisUV        /* search object */
#define SVpav_REAL SVf_TYPE_BIT
#define SVpav_REIFY SVf_IVisUV
#define SVphv_SHAREKEYS SVf_UTF8
#define SVphv_REHASH SVf_FAKE
#define SVphv_LAZYDEL SVf_TYPE_BIT
#define SVphv_HASKFLAGS SVf_IVisUV
#define SVpcv_COMPILED SVf_IVisUV

#define SVf_OK 0x0000ff00u          /* "defined": any validity bit or SVp_SCREAM */
#define SVf_VALIDITY 0x0000ff00u
#define SVs_MAGICAL (SVs_GMG | SVs_SMG | SVs_RMG)
#define SVf_THINKFIRST (SVf_READONLY | SVf_FAKE | SVf_ROK)
#define SV_FREED_FLAGS 0xffu        /* the whole FLAGS word of a free head */
#define SV_IMMORTAL_REFCNT 0x7fffffffu

/* ---- option bits of the _flags functions ---- */
#define SVopt_IMMEDIATE_UNREF 0x1u
#define SVopt_GET_MAGIC 0x2u
#define SVopt_WILL_OVERWRITE 0x4u
#define SVopt_NO_ENCODING 0x8u
#define SVopt_NO_STEAL 0x10u
#define SVopt_CONST_RETURN 0x20u
#define SVopt_MUTABLE_RETURN 0x40u
#define SVopt_SET_MAGIC 0x80u
#define SVopt_HAS_TRAILING_NUL 0x100u
#define SVopt_SHARE_KEYS 0x200u
#define SVopt_COW_ALLOWED 0x400u
#define SVopt_UNDEF_RETURNS_NULL 0x800u
#define SVopt_FORCE_UTF8 0x1000u
#define SVopt_STANDARD_ASSIGN (SVopt_GET_MAGIC | SVopt_SHARE_KEYS | SVopt_COW_ALLOWED)

/* ---- the head ----
 * body; count; type and flags; one word: PVX of strings, the referent of a
 * reference, IVX of an SVt_IV, the elements of an array, the buckets of a hash,
 * the glob record of a real glob, the target of a BIND. The aggregate heads have
 * the same layout under their own names. */
#define ZORV_HEAD_OF(T)         \
    struct T {                  \
        void *sv_any;           \
        U32 sv_refcnt;          \
        U32 sv_flags;           \
        union {                 \
            char *svu_pv;       \
            IV svu_iv;          \
            UV svu_uv;          \
            SV *svu_rv;         \
            SV **svu_array;     \
            HE **svu_hash;      \
            GP *svu_gp;         \
            SV *svu_bind;       \
        } sv_u;                 \
    }
ZORV_HEAD_OF(sv);
ZORV_HEAD_OF(av);
ZORV_HEAD_OF(hv);
ZORV_HEAD_OF(cv);
ZORV_HEAD_OF(gv);
ZORV_HEAD_OF(io);
ZORV_HEAD_OF(regexp_sv);
#undef ZORV_HEAD_OF

/* ---- bodies ----
 * Every body shares one field order (NVX, CUR, LEN, IVX, MAGIC, STASH, then the
 * type's own fields); a type allocates only the run it uses and the body pointer
 * is placed as if the leading fields were there. */
typedef union {
    NV xnv_nv;
    HV *xgv_stash; /* GvSTASH of a glob */
} xnv_slot;

typedef union {
    IV xivu_iv;
    UV xivu_uv;
    HEK *xivu_namehek; /* NAME of a glob */
    I32 xivu_depth;    /* DEPTH of a sub */
} xiv_slot;

typedef struct xpvnv {
    xnv_slot xnv_u;
    STRLEN xpv_cur;
    STRLEN xpv_len;
    xiv_slot xiv_u;
} XPVNV;

typedef XPVNV XPV;   /* CUR .. LEN */
typedef XPVNV XPVIV; /* CUR .. IVX */
typedef XPVNV XNV;   /* NVX */

typedef struct xpvmg {
    xnv_slot xnv_u;
    STRLEN xpv_cur;
    STRLEN xpv_len;
    xiv_slot xiv_u;
    MAGIC *xmg_magic;
    HV *xmg_stash;
} XPVMG;

typedef XPVMG XPVGV; /* GvSTASH, glob flags (CUR), LEN, NAME (IVX), MAGIC, STASH */

typedef struct xpvlv {
    xnv_slot xnv_u;
    STRLEN xpv_cur;
    STRLEN xpv_len;
    xiv_slot xiv_u;
    MAGIC *xmg_magic;
    HV *xmg_stash;
    STRLEN xlv_targoff;
    STRLEN xlv_targlen;
    SV *xlv_targ;
    char xlv_type;
} XPVLV;

typedef struct xpvav {
    NV xav_unused;  /* not allocated */
    SSize_t xav_fill;
    SSize_t xav_max;
    SV **xav_alloc;
    MAGIC *xmg_magic;
    HV *xmg_stash;
} XPVAV;

typedef struct xpvhv {
    NV xhv_unused;  /* not allocated */
    STRLEN xhv_fill;
    STRLEN xhv_max;
    IV xhv_keys;
    MAGIC *xmg_magic;
    HV *xmg_stash;
} XPVHV;

typedef union {
    OP *xcv_start;
    void *xcv_xsubany;
    IV xcv_xsubany_iv;
} xcv_start_t;

typedef union {
    OP *xcv_root;
    XSUBADDR_t xcv_xsub;
} xcv_root_t;

typedef struct xpvcv {
    NV xcv_unused;  /* not allocated */
    STRLEN xpv_cur;
    STRLEN xpv_len;
    xiv_slot xiv_u; /* DEPTH (sub) or LINES (format) */
    MAGIC *xmg_magic;
    HV *xmg_stash;
    HV *xcv_stash;
    xcv_start_t xcv_start_u;
    xcv_root_t xcv_root_u;
    GV *xcv_gv;
    char *xcv_file;
    PADLIST *xcv_padlist;
    CV *xcv_outside;
    U32 xcv_outside_seq;
    U16 xcv_flags;
    U16 xcv_no_patterns; /* known to hold no pattern op a shared tree's free must forget */
} XPVCV;

typedef XPVCV XPVFM;

typedef struct xpvio {
    NV xio_unused;  /* not allocated */
    STRLEN xpv_cur;
    STRLEN xpv_len;
    xiv_slot xiv_u; /* LINES */
    MAGIC *xmg_magic;
    HV *xmg_stash;
    ZorvIO *xio_ifp;
    ZorvIO *xio_ofp;
    void *xio_dirp; /* DIR * */
    IV xio_page;
    IV xio_page_len;
    IV xio_lines_left;
    char *xio_top_name;
    GV *xio_top_gv;
    char *xio_fmt_name;
    GV *xio_fmt_gv;
    char *xio_bottom_name;
    GV *xio_bottom_gv;
    char xio_type;
    U8 xio_flags;
} XPVIO;

/* Field positions that every body shares. */
#define ZORV_BODY_OFF_NVX 0
#define ZORV_BODY_OFF_CUR 8
#define ZORV_BODY_OFF_IVX 24

#ifdef __cplusplus
static_assert(sizeof(SV) == 24, "a head is three words");
static_assert(offsetof(XPVMG, xpv_cur) == ZORV_BODY_OFF_CUR, "CUR position");
static_assert(offsetof(XPVMG, xiv_u) == ZORV_BODY_OFF_IVX, "IVX position");
static_assert(offsetof(XPVAV, xav_fill) == offsetof(XPVMG, xpv_cur), "FILL in the CUR place");
static_assert(offsetof(XPVAV, xmg_magic) == offsetof(XPVMG, xmg_magic), "MAGIC place");
static_assert(offsetof(XPVHV, xmg_stash) == offsetof(XPVMG, xmg_stash), "STASH place");
static_assert(offsetof(XPVCV, xmg_magic) == offsetof(XPVMG, xmg_magic), "MAGIC place");
static_assert(offsetof(XPVIO, xmg_stash) == offsetof(XPVMG, xmg_stash), "STASH place");
static_assert(offsetof(XPVLV, xmg_stash) == offsetof(XPVMG, xmg_stash), "STASH place");
#endif

/* IO flags byte */
#define IOf_ARGV 0x01
#define IOf_START 0x02
#define IOf_FLUSH 0x04
#define IOf_DIDTOP 0x08 /* the page header ran in this write */
#define IOf_UNTAINT 0x10
#define IOf_NOLINE 0x20
#define IOf_DIR_UNOWNED 0x40

/* ---- head and body access ---- */
#define SvANY(sv) ((sv)->sv_any)
#define SvFLAGS(sv) ((sv)->sv_flags)
#define SvREFCNT(sv) ((sv)->sv_refcnt)
#define SvTYPE(sv) ((svtype)((sv)->sv_flags & SVTYPEMASK))
#define SvIS_FREED(sv) ((sv)->sv_flags == SV_FREED_FLAGS)

#define SvBODY_(T, sv) ((T *)(sv)->sv_any)
#define SvPVX(sv) ((sv)->sv_u.svu_pv)
#define SvPVX_const(sv) ((const char *)(sv)->sv_u.svu_pv)
#define SvRV(sv) ((sv)->sv_u.svu_rv)
#define SvCUR(sv) (SvBODY_(XPVMG, sv)->xpv_cur)
#define SvLEN(sv) (SvBODY_(XPVMG, sv)->xpv_len)
#define SvEND(sv) ((sv)->sv_u.svu_pv + SvCUR(sv))
#define SvIVX(sv) (SvBODY_(XPVMG, sv)->xiv_u.xivu_iv)
#define SvUVX(sv) (SvBODY_(XPVMG, sv)->xiv_u.xivu_uv)
#define SvNVX(sv) (SvBODY_(XPVMG, sv)->xnv_u.xnv_nv)
#define SvMAGIC(sv) (SvBODY_(XPVMG, sv)->xmg_magic)
#define SvSTASH(sv) (SvBODY_(XPVMG, sv)->xmg_stash)

#define SvIOK(sv) (SvFLAGS(sv) & SVf_IOK)
#define SvNOK(sv) (SvFLAGS(sv) & SVf_NOK)
#define SvPOK(sv) (SvFLAGS(sv) & SVf_POK)
#define SvROK(sv) (SvFLAGS(sv) & SVf_ROK)
#define SvIOKp(sv) (SvFLAGS(sv) & SVp_IOK)
#define SvNOKp(sv) (SvFLAGS(sv) & SVp_NOK)
#define SvPOKp(sv) (SvFLAGS(sv) & SVp_POK)
#define SvNIOK(sv) (SvFLAGS(sv) & (SVf_IOK | SVf_NOK))
#define SvNIOKp(sv) (SvFLAGS(sv) & (SVp_IOK | SVp_NOK))
#define SvOK(sv) (SvFLAGS(sv) & SVf_OK)
#define SvIsUV(sv) (SvFLAGS(sv) & SVf_IVisUV)
#define SvUTF8(sv) (SvFLAGS(sv) & SVf_UTF8)
#define SvOOK(sv) (SvFLAGS(sv) & SVf_OOK)
#define SvFAKE(sv) (SvFLAGS(sv) & SVf_FAKE)
#define SvREADONLY(sv) (SvFLAGS(sv) & SVf_READONLY)
#define SvTEMP(sv) (SvFLAGS(sv) & SVs_TEMP)
#define SvOBJECT(sv) (SvFLAGS(sv) & SVs_OBJECT)
#define SvMAGICAL(sv) (SvFLAGS(sv) & SVs_MAGICAL)
#define SvGMAGICAL(sv) (SvFLAGS(sv) & SVs_GMG)
#define SvSMAGICAL(sv) (SvFLAGS(sv) & SVs_SMG)
#define SvRMAGICAL(sv) (SvFLAGS(sv) & SVs_RMG)
#define SvWEAKREF(sv) ((SvFLAGS(sv) & (SVf_ROK | SVf_WEAKREF)) == (SVf_ROK | SVf_WEAKREF))
#define SvTHINKFIRST(sv) (SvFLAGS(sv) & SVf_THINKFIRST)
#define SvIsSHAREDKEY(sv) ((SvFLAGS(sv) & (SVf_READONLY | SVf_FAKE)) == (SVf_READONLY | SVf_FAKE))
#define isGV_with_GP(sv) \
    ((SvFLAGS(sv) & (SVp_POK | SVp_SCREAM)) == SVp_SCREAM && \
     (SvTYPE(sv) == SVt_PVGV || SvTYPE(sv) == SVt_PVLV))

#define SvFLAGS_on(sv, f) (SvFLAGS(sv) |= (f))
#define SvFLAGS_off(sv, f) (SvFLAGS(sv) &= ~(U32)(f))

/* Arrays */
#define AvARRAY(av) ((av)->sv_u.svu_array)
#define AvALLOC(av) (SvBODY_(XPVAV, av)->xav_alloc)
#define AvFILLp(av) (SvBODY_(XPVAV, av)->xav_fill)
#define AvMAX(av) (SvBODY_(XPVAV, av)->xav_max)
#define AvREAL(av) (SvFLAGS(av) & SVpav_REAL)
#define AvREIFY(av) (SvFLAGS(av) & SVpav_REIFY)

/* Hashes */
#define HvARRAY(hv) ((hv)->sv_u.svu_hash)
#define HvFILL(hv) (SvBODY_(XPVHV, hv)->xhv_fill)
#define HvMAX(hv) (SvBODY_(XPVHV, hv)->xhv_max)
#define HvTOTALKEYS(hv) (SvBODY_(XPVHV, hv)->xhv_keys)
#define HvSHAREKEYS(hv) (SvFLAGS(hv) & SVphv_SHAREKEYS)

/* Globs */
#define GvGP(gv) ((gv)->sv_u.svu_gp)
#define GvSTASH(gv) (SvBODY_(XPVGV, gv)->xnv_u.xgv_stash)
#define GvFLAGS(gv) (SvBODY_(XPVGV, gv)->xpv_cur)
#define GvNAME_HEK(gv) (SvBODY_(XPVGV, gv)->xiv_u.xivu_namehek)

/* Code values */
#define CvBODY_(cv) SvBODY_(XPVCV, cv)
#define CvDEPTH(cv) (CvBODY_(cv)->xiv_u.xivu_depth)
#define CvSTASH(cv) (CvBODY_(cv)->xcv_stash)
#define CvSTART(cv) (CvBODY_(cv)->xcv_start_u.xcv_start)
#define CvXSUBANY(cv) (CvBODY_(cv)->xcv_start_u)
#define CvROOT(cv) (CvBODY_(cv)->xcv_root_u.xcv_root)
#define CvXSUB(cv) (CvBODY_(cv)->xcv_root_u.xcv_xsub)
#define CvGV(cv) (CvBODY_(cv)->xcv_gv)
#define CvFILE(cv) (CvBODY_(cv)->xcv_file)
#define CvPADLIST(cv) (CvBODY_(cv)->xcv_padlist)
#define CvOUTSIDE(cv) (CvBODY_(cv)->xcv_outside)
#define CvOUTSIDE_SEQ(cv) (CvBODY_(cv)->xcv_outside_seq)
#define CvFLAGS(cv) (CvBODY_(cv)->xcv_flags)
#define CvNO_PATTERNS(cv) (CvBODY_(cv)->xcv_no_patterns)
#define FmLINES(fm) (CvBODY_(fm)->xiv_u.xivu_iv)

#define CVf_METHOD 0x0001
#define CVf_LVALUE 0x0004
#define CVf_WEAKOUTSIDE 0x0010
#define CVf_CLONE 0x0020
#define CVf_CLONED 0x0040
#define CVf_ANON 0x0080
#define CVf_UNIQUE 0x0100
#define CVf_NODEBUG 0x0200
#define CVf_CONST 0x0400
#define CVf_ISXSUB 0x0800

/* I/O values */
#define IoBODY_(io) SvBODY_(XPVIO, io)
#define IoLINES(io) (IoBODY_(io)->xiv_u.xivu_iv)
#define IoIFP(io) (IoBODY_(io)->xio_ifp)
#define IoOFP(io) (IoBODY_(io)->xio_ofp)
#define IoDIRP(io) (IoBODY_(io)->xio_dirp)
#define IoPAGE(io) (IoBODY_(io)->xio_page)
#define IoPAGE_LEN(io) (IoBODY_(io)->xio_page_len)
#define IoLINES_LEFT(io) (IoBODY_(io)->xio_lines_left)
#define IoTOP_NAME(io) (IoBODY_(io)->xio_top_name)
#define IoTOP_GV(io) (IoBODY_(io)->xio_top_gv)
#define IoFMT_NAME(io) (IoBODY_(io)->xio_fmt_name)
#define IoFMT_GV(io) (IoBODY_(io)->xio_fmt_gv)
#define IoBOTTOM_NAME(io) (IoBODY_(io)->xio_bottom_name)
#define IoBOTTOM_GV(io) (IoBODY_(io)->xio_bottom_gv)
#define IoTYPE(io) (IoBODY_(io)->xio_type)
#define IoFLAGS(io) (IoBODY_(io)->xio_flags)

/* Lvalue proxies */
#define LvTARGOFF(lv) (SvBODY_(XPVLV, lv)->xlv_targoff)
#define LvTARGLEN(lv) (SvBODY_(XPVLV, lv)->xlv_targlen)
#define LvTARG(lv) (SvBODY_(XPVLV, lv)->xlv_targ)
#define LvTYPE(lv) (SvBODY_(XPVLV, lv)->xlv_type)

/* Boyer-Moore search objects: a PVGV body whose number slots hold the
 * search fields; the skip table follows the string's NUL. */
#define BmPREVIOUS(sv) (*(U32 *)&SvBODY_(XPVMG, sv)->xnv_u)
#define BmRARE(sv) (((U8 *)&SvBODY_(XPVMG, sv)->xnv_u)[4])
#define BmFLAGS(sv) (((U8 *)&SvBODY_(XPVMG, sv)->xnv_u)[5])
#define BmUSEFUL(sv) (*(I32 *)&SvBODY_(XPVMG, sv)->xiv_u)
#define FBM_TAIL_FLAGS 0xf
#define FBM_MULTILINE 1

/* ---- arena bookkeeping ---- */

/* One row of the table that drives body allocation. */
struct body_details {
    U8 body_size;    /* bytes allocated */
    U8 copy;         /* bytes copied from the old body on upgrade */
    U8 offset;       /* bytes not allocated in front of the body */
    U8 bits;         /* type << 4 | ZORV_BODY_* */
    size_t arena_size;
};
#define ZORV_BODY_NOUPGRADE 0x08
#define ZORV_BODY_NONV 0x04
#define ZORV_BODY_ARENA 0x02

#define ZORV_ARENA_SET_CAPACITY 169
struct arena_desc {
    char *arena;
    size_t size;
    U32 type;
};
struct arena_set {
    struct arena_set *next;
    U32 set_size;
    U32 curr;
    struct arena_desc set[ZORV_ARENA_SET_CAPACITY];
};

#define ZORV_HEAD_ARENA_SIZE 4080

ZORV_BEGIN_DECLS

extern const struct body_details ZV_bodies_by_type[SVt_LAST];

void Zorv_tmps_grow(I32 n);

/* ---- value heads, bodies and arenas ---- */
SV *Zorv_newSV(STRLEN len);
void Zorv_sv_upgrade(SV *sv, svtype type);
int Zorv_sv_backoff(SV *sv);
void Zorv_offer_nice_chunk(void *chunk, U32 chunk_size);
void *Zorv_get_arena(size_t arena_size, U32 misc);
void Zorv_sv_clean_objs(void);
I32 Zorv_sv_clean_all(void);
void Zorv_sv_free_arenas(void);
void Zorv_sv_report_used(void);
const char *Zorv_sv_reftype(const SV *sv, int ob);

/* ---- reference counts and destruction ---- */
SV *Zorv_sv_newref(SV *sv);
void Zorv_sv_free(SV *sv);
void Zorv_sv_free2(SV *sv);
void Zorv_sv_clear(SV *sv);
bool Zorv_sv_destroyable(SV *sv);

/* ---- constructors and mortals ---- */
SV *Zorv_sv_newmortal(void);
SV *Zorv_sv_2mortal(SV *sv);
SV *Zorv_sv_mortalcopy(SV *sv);
SV *Zorv_newSVpvn_flags(const char *s, STRLEN len, U32 flags);
SV *Zorv_newSVpv(const char *s, STRLEN len);
SV *Zorv_newSVpvn(const char *s, STRLEN len);
SV *Zorv_newSVhek(const HEK *hek);
SV *Zorv_newSVpvn_share(const char *s, I32 len, U32 hash);
SV *Zorv_newSVpvf(const char *pat, ...) ZORV_PRINTF(1, 2);
SV *Zorv_vnewSVpvf(const char *pat, va_list *args);
SV *Zorv_newSViv(IV i);
SV *Zorv_newSVuv(UV u);
SV *Zorv_newSVnv(NV n);
SV *Zorv_newSV_type(svtype type);
SV *Zorv_newRV_noinc(SV *sv);
SV *Zorv_newRV(SV *sv);
SV *Zorv_newSVsv(SV *old);

/* ---- string buffers and setters ---- */
char *Zorv_sv_grow(SV *sv, STRLEN newlen);
void Zorv_sv_setpvn(SV *sv, const char *ptr, STRLEN len);
void Zorv_sv_setpv(SV *sv, const char *ptr);
void Zorv_sv_setpvn_mg(SV *sv, const char *ptr, STRLEN len);
void Zorv_sv_setpv_mg(SV *sv, const char *ptr);
void Zorv_sv_usepvn_flags(SV *sv, char *ptr, STRLEN len, U32 flags);
void Zorv_sv_force_normal_flags(SV *sv, U32 flags);
void Zorv_sv_chop(SV *sv, const char *ptr);
void Zorv_sv_catpvn_flags(SV *sv, const char *ptr, STRLEN len, I32 flags);
void Zorv_sv_catpv(SV *sv, const char *ptr);
void Zorv_sv_catpv_mg(SV *sv, const char *ptr);
void Zorv_sv_catsv_flags(SV *dsv, SV *ssv, I32 flags);
void Zorv_sv_insert_flags(SV *bigstr, STRLEN offset, STRLEN len, const char *little,
                          STRLEN littlelen, U32 flags);
void Zorv_sv_replace(SV *sv, SV *nsv);
I32 Zorv_sv_true(SV *sv);

/* ---- UTF-8 state ---- */
STRLEN Zorv_sv_utf8_upgrade_flags_grow(SV *sv, I32 flags, STRLEN extra);
bool Zorv_sv_utf8_downgrade(SV *sv, bool fail_ok);
void Zorv_sv_utf8_encode(SV *sv);
bool Zorv_sv_utf8_decode(SV *sv);
char *Zorv_sv_2pvbyte(SV *sv, STRLEN *lp);
char *Zorv_sv_2pvutf8(SV *sv, STRLEN *lp);

/* ---- source-encoding hooks ---- */
char *Zorv_sv_recode_to_utf8(SV *sv, SV *encoding);
bool Zorv_sv_cat_decode(SV *dsv, SV *encoding, SV *ssv, int *offset, char *tstr, int tlen);

/* ---- numeric setters ---- */
void Zorv_sv_setiv(SV *sv, IV num);
void Zorv_sv_setuv(SV *sv, UV num);
void Zorv_sv_setnv(SV *sv, NV num);
void Zorv_sv_setiv_mg(SV *sv, IV num);
void Zorv_sv_setuv_mg(SV *sv, UV num);
void Zorv_sv_setnv_mg(SV *sv, NV num);

/* ---- numeric conversions ---- */
IV Zorv_sv_2iv_flags(SV *sv, I32 flags);
UV Zorv_sv_2uv_flags(SV *sv, I32 flags);
NV Zorv_sv_2nv(SV *sv);
SV *Zorv_sv_2num(SV *sv);
I32 Zorv_looks_like_number(SV *sv);

/* ---- coercions ---- */
CV *Zorv_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref);

/* ---- string and truth conversion ---- */
void Zorv_sv_copypv(SV *dsv, SV *ssv);
bool Zorv_sv_2bool(SV *sv);

/* ---- uninitialized-value diagnostics ---- */
void Zorv_report_uninit(SV *uninit_sv);

/* ---- references, objects and blessing ---- */
SV *Zorv_newSVrv(SV *rv, const char *classname);
SV *Zorv_sv_setref_pv(SV *rv, const char *classname, void *pv);
SV *Zorv_sv_setref_iv(SV *rv, const char *classname, IV iv);
SV *Zorv_sv_setref_uv(SV *rv, const char *classname, UV uv);
SV *Zorv_sv_setref_nv(SV *rv, const char *classname, NV nv);
SV *Zorv_sv_setref_pvn(SV *rv, const char *classname, const char *pv, STRLEN n);
SV *Zorv_sv_bless(SV *sv, HV *stash);
int Zorv_sv_isobject(SV *sv);
int Zorv_sv_isa(SV *sv, const char *name);

/* ---- coercions, reset and taint tests ---- */
IO *Zorv_sv_2io(SV *sv);
CV *Zorv_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref);
char *Zorv_sv_pvbyten_force(SV *sv, STRLEN *lp);
char *Zorv_sv_pvutf8n_force(SV *sv, STRLEN *lp);
void Zorv_sv_reset(const char *s, HV *stash);
SV *Zorv_sv_untaint(SV *sv);

/* ---- comparison and collation ---- */
I32 Zorv_sv_eq(SV *sv1, SV *sv2);
I32 Zorv_sv_cmp_locale(SV *sv1, SV *sv2);
char *Zorv_sv_collxfrm(SV *sv, STRLEN *nxp);

/* ---- increment and decrement ---- */
void Zorv_sv_inc(SV *sv);
void Zorv_sv_dec(SV *sv);

/* ---- the line reader ---- */
char *Zorv_sv_gets(SV *sv, ZorvIO *fp, I32 append);

/* ---- display of strings in diagnostics ---- */
char *Zorv_pv_display(SV *dsv, const char *pv, STRLEN cur, STRLEN len, STRLEN pvlim);

/* ---- references, coercions, magic and taint used by the setters ---- */
void Zorv_sv_unref_flags(SV *ref, U32 flags);
char *Zorv_sv_pvn_force_flags(SV *sv, STRLEN *lp, I32 flags);
CV *Zorv_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref);
char *Zorv_sv_2pv_flags(SV *sv, STRLEN *lp, I32 flags);
void Zorv_sv_unglob_(SV *sv);
int Zorv_mg_get(SV *sv);
int Zorv_mg_set(SV *sv);
void Zorv_sv_taint(SV *sv);

/* ---- assignment ---- */
void Zorv_sv_setsv_flags(SV *dsv, SV *ssv, I32 flags);
void Zorv_sv_setsv_mg(SV *dsv, SV *ssv);

/* ---- comparison and taint tests used by assignment ---- */
I32 Zorv_sv_cmp(SV *sv1, SV *sv2);
bool Zorv_sv_tainted(SV *sv);

/* ---- lengths, classes and version strings used by the format engine ---- */
void Zorv_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp);
STRLEN Zorv_sv_pos_u2b_flags(SV *sv, STRLEN uoffset, STRLEN *lenp, U32 flags);
void Zorv_sv_pos_b2u(SV *sv, I32 *offsetp);
STRLEN Zorv_sv_len(SV *sv);
STRLEN Zorv_sv_len_utf8(SV *sv);
bool Zorv_sv_derived_from(SV *sv, const char *name);
char *Zorv_scan_vstring(const char *s, const char *e, SV *sv);

/* ---- formatted output ---- */
void Zorv_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs,
                      I32 svmax, bool *maybe_tainted);
void Zorv_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs,
                      I32 svmax, bool *maybe_tainted);
void Zorv_sv_catpvf(SV *sv, const char *pat, ...) ZORV_PRINTF(2, 3);
void Zorv_sv_setpvf(SV *sv, const char *pat, ...) ZORV_PRINTF(2, 3);
void Zorv_sv_vcatpvf(SV *sv, const char *pat, va_list *args);
void Zorv_sv_vsetpvf(SV *sv, const char *pat, va_list *args);
void Zorv_sv_catpvf_mg(SV *sv, const char *pat, ...) ZORV_PRINTF(2, 3);
void Zorv_sv_setpvf_mg(SV *sv, const char *pat, ...) ZORV_PRINTF(2, 3);
void Zorv_sv_vcatpvf_mg(SV *sv, const char *pat, va_list *args);
void Zorv_sv_vsetpvf_mg(SV *sv, const char *pat, va_list *args);
void Zorv_sv_setpviv(SV *sv, IV iv);
void Zorv_sv_setpviv_mg(SV *sv, IV iv);
/* The float buffer of the engine, kept between calls and only grown. */
extern char *ZV_efloatbuf;
extern STRLEN ZV_efloatsize;

ZORV_END_DECLS

/* ---- inline helpers ---- */
#include "zorv/globals.h"

static inline SV *SvREFCNT_inc(SV *sv) {
    if (sv)
        sv->sv_refcnt++;
    return sv;
}
static inline SV *SvREFCNT_inc_simple_NN(SV *sv) {
    sv->sv_refcnt++;
    return sv;
}
static inline void SvREFCNT_dec(SV *sv) {
    if (sv) {
        if (sv->sv_refcnt > 1)
            sv->sv_refcnt--;
        else
            Zorv_sv_free(sv);
    }
}
#define SvREFCNT_inc_void(sv) ((void)SvREFCNT_inc((SV *)(sv)))

static inline bool SvIMMORTAL(const SV *sv) {
    return sv == &ZV_sv_undef || sv == &ZV_sv_yes || sv == &ZV_sv_no ||
           sv == &ZV_sv_placeholder;
}

/* The standard flag updates. */
static inline void SvOK_off(SV *sv) {
    if (SvFLAGS(sv) & SVf_OOK)
        Zorv_sv_backoff(sv);
    SvFLAGS(sv) &= ~(SVf_VALIDITY | SVf_IVisUV | SVf_UTF8);
}
#define clear_ok(sv) SvOK_off(sv)
static inline void SvIOK_only(SV *sv) {
    SvOK_off(sv);
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
}
static inline void SvIOK_only_UV(SV *sv) {
    U32 uv = SvFLAGS(sv) & SVf_IVisUV;
    SvOK_off(sv);
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK | uv;
}
static inline void SvNOK_only(SV *sv) {
    SvOK_off(sv);
    SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
}
static inline void SvPOK_only(SV *sv) {
    SvFLAGS(sv) = (SvFLAGS(sv) & ~(SVf_VALIDITY | SVf_IVisUV | SVf_UTF8)) | SVf_POK | SVp_POK;
}
static inline void SvPOK_only_UTF8(SV *sv) {
    SvFLAGS(sv) = (SvFLAGS(sv) & ~(SVf_VALIDITY | SVf_IVisUV)) | SVf_POK | SVp_POK;
}
#define iok_only(sv) SvIOK_only(sv)
#define uok_only(sv) SvIOK_only_UV(sv)
#define nok_only(sv) SvNOK_only(sv)
#define pok_only(sv) SvPOK_only(sv)
#define pok_only_utf8(sv) SvPOK_only_UTF8(sv)

/* Setters end with these. */
static inline void taint_value(SV *sv) {
    if (ZV_tainting && ZV_tainted)
        Zorv_sv_taint(sv);
}
static inline void set_magic(SV *sv) {
    if (SvSMAGICAL(sv))
        Zorv_mg_set(sv);
}

/* Zorv_sv_setiv and Zorv_sv_setnv for a target that already has the slot
   and needs neither an upgrade nor a normalisation (the hot op targets):
   `own` is the bodyless type of that slot, `first` the first body type with it. */
static inline bool sv_has_number_slot(const SV *sv, svtype own, svtype first) {
    const svtype t = SvTYPE(sv);
    return !SvTHINKFIRST(sv) && (t == own || (t >= first && t <= SVt_PVMG));
}
static inline void sv_setiv_fast(SV *sv, IV num) {
    if (!sv_has_number_slot(sv, SVt_IV, SVt_PVIV)) {
        Zorv_sv_setiv(sv, num);
        return;
    }
    SvIOK_only(sv);
    SvIVX(sv) = num;
    taint_value(sv);
}
static inline void sv_setnv_fast(SV *sv, NV num) {
    if (!sv_has_number_slot(sv, SVt_NV, SVt_PVNV)) {
        Zorv_sv_setnv(sv, num);
        return;
    }
    SvNVX(sv) = num;
    SvNOK_only(sv);
    taint_value(sv);
}

// sv_setsv_plain_number's integer case for an integer-typed plain scalar, in
// one flag test of each: the copies of counters and of integer elements.
__attribute__((always_inline)) static inline bool sv_setsv_iv_in_place(SV *dsv, const SV *ssv) {
    const U32 s = SvFLAGS(ssv);
    const U32 d = SvFLAGS(dsv);
    if ((s & (SVTYPEMASK | SVf_IOK)) != (SVt_IV | SVf_IOK) ||
        (d & (SVTYPEMASK | SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK)) != SVt_IV)
        return false;
    SvFLAGS(dsv) =
        (d & ~(SVf_VALIDITY | SVf_IVisUV | SVf_UTF8)) | SVf_IOK | SVp_IOK | (s & SVf_IVisUV);
    SvIVX(dsv) = SvIVX(ssv);
    return true;
}

/* The copy of a bodyless integer or double into a plain scalar that already has
   the slot, as Zorv_sv_setsv_flags makes it; false when the copy needs more.
   Inline so that the hot callers skip the call. */
static inline bool sv_setsv_plain_number(SV *dsv, const SV *ssv) {
    if (SvMAGICAL(dsv))
        return false;
    const U32 sflags = SvFLAGS(ssv);
    if (SvTYPE(ssv) == SVt_IV && (sflags & SVf_IOK) && sv_has_number_slot(dsv, SVt_IV, SVt_PVIV)) {
        SvIOK_only(dsv);
        SvIVX(dsv) = SvIVX(ssv);
        SvFLAGS(dsv) |= sflags & SVf_IVisUV;
        return true;
    }
    if (SvTYPE(ssv) == SVt_NV && (sflags & SVf_NOK) && sv_has_number_slot(dsv, SVt_NV, SVt_PVNV)) {
        SvNVX(dsv) = SvNVX(ssv);
        SvNOK_only(dsv);
        return true;
    }
    return false;
}

/* A value that must go through Zorv_sv_force_normal_flags before a write. */
static inline void SV_CHECK_THINKFIRST(SV *sv, U32 flags) {
    if (SvTHINKFIRST(sv))
        Zorv_sv_force_normal_flags(sv, flags);
}

/* Make a value mortal without the immortal test (the callers know). */
static inline SV *ZORV_PUSH_TMP(SV *sv) {
    if (ZV_tmps_ix + 1 >= ZV_tmps_max)
        Zorv_tmps_grow(1);
    ZV_tmps_stack[++ZV_tmps_ix] = sv;
    SvFLAGS(sv) |= SVs_TEMP;
    return sv;
}

#define newSV(len) Zorv_newSV(len)
#define newSViv(i) Zorv_newSViv(i)
#define newSVuv(u) Zorv_newSVuv(u)
#define newSVnv(n) Zorv_newSVnv(n)
#define newSVpv(s, l) Zorv_newSVpv(s, l)
#define newSVpvn(s, l) Zorv_newSVpvn(s, l)
#define newSVpvs(lit) Zorv_newSVpvn("" lit "", sizeof(lit) - 1)
#define newSVpvn_flags(s, l, f) Zorv_newSVpvn_flags(s, l, f)
#define newSVsv(sv) Zorv_newSVsv(sv)
#define newRV(sv) Zorv_newRV(sv)
#define newRV_noinc(sv) Zorv_newRV_noinc(sv)
#define newSV_type(t) Zorv_newSV_type(t)
#define sv_2mortal(sv) Zorv_sv_2mortal(sv)
#define sv_newmortal() Zorv_sv_newmortal()

#endif
