/* Pads: lexical variables, op targets and their names. */
#ifndef ZORV_PAD_H
#define ZORV_PAD_H

#include "zorv/sv.h"

/* A pad name keeps its visibility range (or, for a capture entry, the parent's
 * pad index and the capture flags) as two 32-bit fields in its number slot. */
#define ZorvPadRange_(sv) ((U32 *)&SvBODY_(XPVMG, sv)->xnv_u)
#define COP_SEQ_RANGE_LOW(sv) (ZorvPadRange_(sv)[0])
#define COP_SEQ_RANGE_HIGH(sv) (ZorvPadRange_(sv)[1])
#define PARENT_PAD_INDEX(sv) (ZorvPadRange_(sv)[0])
#define PARENT_FAKELEX_FLAGS(sv) (ZorvPadRange_(sv)[1])

#define PAD_FAKELEX_ANON 1
#define PAD_FAKELEX_MULTI 2

#define SVpad_STATE 0x00010000u
#define SVpad_TYPED 0x00020000u
#define SVpad_OUR 0x00040000u

#define SvPAD_TYPED(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_TYPED)) == (SVpad_NAME | SVpad_TYPED))
#define SvPAD_OUR(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_OUR)) == (SVpad_NAME | SVpad_OUR))
#define SvPAD_STATE(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_STATE)) == (SVpad_NAME | SVpad_STATE))
/* The package of an "our" name sits in the magic slot. */
#define SvOURSTASH(sv) (*(HV **)&SvMAGIC(sv))

/* Zorv_pad_new flags */
#define PAD_NEW_CLONE 1
#define PAD_NEW_SAVE 2
#define PAD_NEW_SAVE_SUB 4

/* Zorv_pad_add_name flags */
#define PAD_ADD_OUR 1
#define PAD_ADD_STATE 2
#define PAD_ADD_NO_DUP_CHECK 4

#define NOT_IN_PAD ((PADOFFSET)-1)

/* Pad tidy kinds */
#define padtidy_SUB 0
#define padtidy_SUBCLONE 1
#define padtidy_FORMAT 2

ZORV_BEGIN_DECLS

extern CV *ZV_compcv;
extern PADNAME *ZV_comppad_name;
extern I32 ZV_padix;
extern I32 ZV_padix_floor;
extern I32 ZV_comppad_name_fill;
extern I32 ZV_comppad_name_floor;
extern I32 ZV_min_intro_pending;
extern I32 ZV_max_intro_pending;
extern U8 ZV_pad_reset_pending;
extern U8 ZV_cv_has_eval;
extern U32 ZV_cop_seqmax;

PADLIST *Zorv_pad_new(int flags);
PADOFFSET Zorv_pad_add_name(const char *name, STRLEN len, U32 flags, HV *typestash,
                            HV *ourstash);
PADOFFSET Zorv_pad_alloc(I32 optype, U32 tmptype);
PADOFFSET Zorv_pad_add_anon(SV *sv, I32 op_type);
PADOFFSET Zorv_pad_findmy(const char *name, STRLEN len, U32 flags);
PADOFFSET Zorv_find_rundefsvoffset(void);
void Zorv_pad_block_start(int full);
U32 Zorv_intro_my(void);
void Zorv_pad_leavemy(void);
void Zorv_pad_free(PADOFFSET po);
void Zorv_pad_swipe(PADOFFSET po, bool refadjust);
void Zorv_pad_tidy(int type);
void Zorv_pad_undef(CV *cv);
HV *Zorv_pad_compname_type(PADOFFSET po);
void Zorv_cv_undef(CV *cv);
void Zorv_pad_push(PADLIST *padlist, int depth);

/* closures and recursion */
CV *Zorv_cv_clone(CV *proto);
void Zorv_pad_push(PADLIST *padlist, int depth);
void Zorv_pad_fixup_inner_anons(PADLIST *padlist, CV *old_cv, CV *new_cv);

/* the running code value, from the control-flow code */
CV *Zorv_find_runcv(U32 *db_seqp);

ZORV_END_DECLS

/* The target (or lexical) of an op in the current pad. */
#define PAD_SV(po) (ZV_curpad[po])
#define PAD_SVl(po) (ZV_curpad[po])

#endif
