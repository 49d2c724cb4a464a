// The constructors the grammar's actions call, as their areas define them. A
// public header that declares one too must agree with it exactly.
#ifndef ZORV_PARSER_GRAMMAR_CALLS_H
#define ZORV_PARSER_GRAMMAR_CALLS_H

#include "zorv/zorv.h"

ZORV_BEGIN_DECLS

/* statements, blocks and packages */
OP *Zorv_newSTATEOP(I32 flags, char *label, OP *o);
int Zorv_block_start(int full);
OP *Zorv_block_end(I32 floor, OP *seq);
void Zorv_package(OP *o);
void Zorv_package_version(OP *v);

/* logical, conditional and range ops */
OP *Zorv_newLOGOP(I32 type, I32 flags, OP *first, OP *other);
OP *Zorv_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop);
OP *Zorv_newRANGE(I32 flags, OP *left, OP *right);

/* loops, assignment, declarations and use */
OP *Zorv_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block);
OP *Zorv_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline, OP *expr, OP *block,
                    OP *cont, I32 has_my);
OP *Zorv_newFOROP(I32 flags, char *label, U32 forline, OP *sv, OP *expr, OP *block, OP *cont);
OP *Zorv_newLOOPEX(I32 type, OP *label);
OP *Zorv_newGIVENOP(OP *cond, OP *block, PADOFFSET defsv_off);
OP *Zorv_newWHENOP(OP *cond, OP *block);
OP *Zorv_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right);
OP *Zorv_newSLICEOP(I32 flags, OP *subscript, OP *listval);
OP *Zorv_localize(OP *o, I32 lex);
void Zorv_utilize(int aver, I32 floor, OP *version, OP *idop, OP *arg);
OP *Zorv_dofile(OP *term, I32 force_builtin);
PADOFFSET Zorv_allocmy(const char *name, STRLEN len, U32 flags);
OP *Zorv_my_attrs(OP *o, OP *attrs);

/* pattern ops */
OP *Zorv_bind_match(I32 type, OP *left, OP *right);
OP *Zorv_pmruntime(OP *o, OP *expr, bool isreg);

/* subs, formats, anonymous constructors and dereferences */
CV *Zorv_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
void Zorv_newMYSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
OP *Zorv_newANONATTRSUB(I32 floor, OP *proto, OP *attrs, OP *block);
void Zorv_newFORM(I32 floor, OP *o, OP *block);
OP *Zorv_newANONLIST(OP *o);
OP *Zorv_newANONHASH(OP *o);
OP *Zorv_newAVREF(OP *o);
OP *Zorv_newHVREF(OP *o);
OP *Zorv_newGVREF(I32 type, OP *o);
OP *Zorv_newCVREF(I32 flags, OP *o);
OP *Zorv_oopsAV(OP *o);
OP *Zorv_oopsHV(OP *o);

ZORV_END_DECLS

#endif
