/* The interpreter's global variables. There is one interpreter per process. */
#ifndef ZORV_GLOBALS_H
#define ZORV_GLOBALS_H

#include "zorv/types.h"
#include <time.h>
#include "zorv/scope.h"

ZORV_BEGIN_DECLS

/* immortals */
extern SV ZV_sv_undef;
extern SV ZV_sv_yes;
extern SV ZV_sv_no;
extern SV ZV_sv_placeholder;

/* heads and arenas */
extern SV *ZV_sv_root;
extern SV *ZV_sv_arenaroot;
extern IV ZV_sv_count;
extern IV ZV_sv_objcount;
extern void *ZV_nice_chunk;
extern U32 ZV_nice_chunk_size;
extern void *ZV_body_roots[16];
extern struct arena_set *ZV_body_arenas;
extern bool ZV_in_clean_objs;
extern bool ZV_in_clean_all;
/* the release in progress: the machine-stack frame of its outermost call (0: none),
   and the values that died too deep below it, each held once, waiting their turn */
extern uintptr_t ZV_sv_free_frame;
extern SV **ZV_sv_free_queue;
extern SSize_t ZV_sv_free_queue_ix;
extern SSize_t ZV_sv_free_queue_max;
/* the code of a jump out of a DESTROY that the release holds back until it has
   handed what it still holds to the queue (0: none) */
extern int ZV_sv_free_jump;
/* slot blocks of freed small arrays (1 to ZORV_AV_BLOCK_SLOTS slots, by size),
   each list linked through its blocks' first slot, kept for the next array of
   that size: plain arrays, pads, pad lists and @_ all take from them */
#define ZORV_AV_BLOCK_SLOTS 16
extern void *ZV_av_blocks[ZORV_AV_BLOCK_SLOTS];
extern U32 ZV_av_blocks_n[ZORV_AV_BLOCK_SLOTS];
/* buffers of freed small strings (8 to ZORV_PV_BLOCK_MAX bytes, by size in
   words), each list linked through its blocks' first word, kept for the next
   string buffer of that size */
#define ZORV_PV_BLOCK_MAX 128
extern void *ZV_pv_blocks[ZORV_PV_BLOCK_MAX / 8];
extern U32 ZV_pv_blocks_n[ZORV_PV_BLOCK_MAX / 8];
extern bool (*ZV_destroyhook)(SV *sv);
extern void (*ZV_unlockhook)(SV *sv);

/* memory */
extern U8 ZV_nomemok;
extern const char ZV_no_mem[];
extern const char ZV_memory_wrap[];
/* the largest buffer a string grows to (Zorv_sv_grow dies past it): lowered
   while a constant folds, so that a fold that would build a huge string is
   left to run time */
extern STRLEN ZV_sv_grow_max;
extern const char ZV_no_modify[];
extern const char ZV_no_usym[];
extern const char ZV_no_aelem[];
extern const char ZV_no_helem_sv[];
extern const char ZV_warn_uninit[];
extern const char ZV_warn_nosemi[];
extern const char ZV_warn_reserved[];
extern const char ZV_no_myglob[];
extern const char ZV_hexdigit[];
/* uuencoding: the character of each 6-bit value, and the value of each character */
extern const char ZV_uuemap[65];
extern const U8 ZV_uudmap[256];
/* the number of 1 bits of each byte */
extern const U8 ZV_bitcount[256];

/* stacks */
extern ZORVSI *ZV_curstackinfo;
extern AV *ZV_curstack;
extern AV *ZV_mainstack;
extern SV **ZV_stack_base;
extern SV **ZV_stack_sp;
extern SV **ZV_stack_max;
extern I32 *ZV_markstack;
extern I32 *ZV_markstack_ptr;
extern I32 *ZV_markstack_max;
extern SV **ZV_tmps_stack;
extern I32 ZV_tmps_ix;
extern I32 ZV_tmps_floor;
extern I32 ZV_tmps_max;
extern I32 *ZV_scopestack;
extern I32 ZV_scopestack_ix;
extern I32 ZV_scopestack_max;
extern ANY *ZV_savestack;
extern I32 ZV_savestack_ix;
extern I32 ZV_savestack_max;

/* catch frames and exit */
extern JMPENV ZV_start_env;
extern JMPENV *ZV_top_env;
extern I32 ZV_statusvalue;
extern I32 ZV_statusvalue_posix;
extern U8 ZV_exit_flags;
extern I8 ZV_zorv_destruct_level;
extern OP *ZV_restartop;
extern bool ZV_dirty;

/* current op and statement */
extern OP *ZV_op;
extern COP *ZV_curcop;
extern COP ZV_compiling;

/* symbol-table state read by the value layer */
extern HV *ZV_defstash;
extern HV *ZV_curstash;
extern HV *ZV_stashcache;
extern I32 ZV_gensym;
extern GV *ZV_stderrgv;
extern GV *ZV_last_in_gv;
extern GV *ZV_envgv;
extern SV *ZV_rs;
extern HV *ZV_strtab;
extern AV *ZV_fdpid;
extern HV *ZV_last_swash_hv;
extern PAD *ZV_comppad;
extern SV **ZV_curpad;
extern SV *ZV_errors;
extern SV *ZV_diehook;
extern SV *ZV_warnhook;
extern U8 ZV_tainting;
extern U8 ZV_tainted;
extern U32 ZV_hash_seed;
extern SV *ZV_encoding;
extern SV *ZV_rs;
extern U32 ZV_hints;
extern I32 ZV_reginterp_cnt;
extern I8 ZV_utf8cache;

/* compile-time state read by the lexer */
extern U8 ZV_in_eval;
#define EVAL_WARNONLY 2 /* ZV_in_eval: compile errors are only warned */
extern bool ZV_minus_n;
extern bool ZV_minus_p;
extern bool ZV_doextract;
extern U32 ZV_zorvdb;
extern HV *ZV_curstash;
extern HV *ZV_debstash;
extern HV *ZV_globalstash;
extern GV *ZV_hintgv;
extern SV *ZV_e_script;

/* magic */
extern U8 ZV_localizing; /* 1 while localising a value, 2 while a scope exit restores it */
extern UV ZV_rehash_seed;

/* dynamic scopes, list assignment and compile-time hints */
extern U16 ZV_delaymagic;
extern GV *ZV_hintgv;
extern GV *ZV_errgv;

/* state of other areas that glob creation reads or sets */
extern CV *ZV_compcv;
extern GV *ZV_defoutgv;
extern SV *ZV_formfeed;
extern SV *ZV_patchlevel;
extern const char *ZV_chopset;
extern bool ZV_sawampersand;
extern U32 ZV_zorvdb;

/* state mirrored by the special variables */
extern char *ZV_osname;
extern time_t ZV_basetime;
extern U32 ZV_debug;
extern I32 ZV_maxsysfd;
extern SV *ZV_bodytarget;
extern U32 ZV_origalen;
extern SV *ZV_DBsingle;
extern U32 ZV_uid;
extern U32 ZV_euid;
extern U32 ZV_gid;
extern U32 ZV_egid;

/* the debugger's sub calls */
extern GV *ZV_DBsub;
extern CV *ZV_DBcv;
extern COP *ZV_curcopdb;

/* the sort op: its comparison's first op (a native comparison's code value),
 * the globs of $a and $b, and the comparison's package */
extern OP *ZV_sortcop;
extern GV *ZV_firstgv;
extern GV *ZV_secondgv;
extern HV *ZV_sortstash;

/* special-block queues */
extern AV *ZV_beginav;
extern AV *ZV_unitcheckav;
extern AV *ZV_checkav;
extern AV *ZV_initav;
extern AV *ZV_endav;

/* module loading and deferred signals */
extern SV *ZV_subname;
extern int ZV_in_load_module;
extern volatile I32 ZV_sig_pending;

/* scratch globals that inline value operations write */
extern SV *ZV_Sv;
extern struct xpvnv *ZV_Xpv;
/* where a module puts a string length it does not need */
extern STRLEN ZV_na;

ZORV_END_DECLS

#endif
