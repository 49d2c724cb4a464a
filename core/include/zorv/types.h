/* Scalar types of the interface and the C-linkage markers. */
#ifndef ZORV_TYPES_H
#define ZORV_TYPES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
#define ZORV_BEGIN_DECLS extern "C" {
#define ZORV_END_DECLS }
#else
#define ZORV_BEGIN_DECLS
#define ZORV_END_DECLS
#endif

#define ZORV_NORETURN __attribute__((noreturn))
#define ZORV_PRINTF(f, a) __attribute__((format(printf, f, a)))
#define ZORV_LIKELY(x) __builtin_expect(!!(x), 1)
#define ZORV_UNLIKELY(x) __builtin_expect(!!(x), 0)

typedef int8_t I8;
typedef uint8_t U8;
typedef int16_t I16;
typedef uint16_t U16;
typedef int32_t I32;
typedef uint32_t U32;
typedef int64_t I64;
typedef uint64_t U64;
typedef int64_t IV;     /* machine-word signed integer */
typedef uint64_t UV;    /* machine-word unsigned integer */
typedef double NV;
typedef size_t STRLEN;  /* string lengths and buffer sizes */
typedef ptrdiff_t SSize_t;
typedef size_t Size_t;
typedef uint64_t PADOFFSET;

#define IV_MAX INT64_MAX
#define IV_MIN INT64_MIN
#define UV_MAX UINT64_MAX
#define I32_MAX INT32_MAX
#define I32_MIN INT32_MIN
#define U32_MAX UINT32_MAX

/* The value heads and bodies. */
typedef struct sv SV;
typedef struct av AV;
typedef struct hv HV;
typedef struct cv CV;
typedef struct gv GV;
typedef struct io IO;
typedef struct regexp_sv REGEXP;

typedef struct gp GP;
typedef struct he HE;
typedef struct hek HEK;
typedef struct magic MAGIC;
typedef struct mgvtbl MGVTBL;
typedef struct op OP;
typedef struct cop COP;
typedef struct pmop PMOP;
typedef struct loop LOOP;
typedef AV PADLIST; /* element 0 the names, element n the pad of depth n */
typedef AV PADNAME; /* slot i names pad slot i */
typedef AV PAD;
typedef struct stackinfo ZORVSI;
typedef struct context_frame context_frame;
typedef struct jmpenv JMPENV;
typedef struct refcounted_he refcounted_he;
typedef struct hv_aux hv_aux;
typedef struct mro_meta mro_meta;
typedef struct reg_engine reg_engine;
typedef struct ptr_tbl_ent ptr_tbl_ent;
typedef struct ZorvIOBase ZorvIOBase;
typedef ZorvIOBase *ZorvIOl;
/* A handle is a slot of the handle table that points to the top layer record. */
typedef ZorvIOl ZorvIO;

/* The interpreter handle of the lifecycle calls; it carries no state. */
typedef struct interpreter ZorvInterpreter;

typedef OP *(*Zorv_ppaddr_t)(void);
typedef OP *(*Zorv_check_t)(OP *);
typedef void (*XSUBADDR_t)(CV *);

#endif
