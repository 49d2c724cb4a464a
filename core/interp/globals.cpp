// Definitions of the interpreter's global variables and their start values.
#include "zorv/zorv.h"

extern "C" {

// Holds the storage and start values of the state that the interpreter's parts share, under C
// linkage. Nothing is allocated here: the stacks, stashes and current-op pointers begin null and
// must be set up before code that follows them runs. Variables without an initialiser have static
// storage and so begin zeroed.
SV ZV_sv_undef;
SV ZV_sv_yes;
SV ZV_sv_no;
SV ZV_sv_placeholder;

SV *ZV_sv_root = nullptr;
SV *ZV_sv_arenaroot = nullptr;
IV ZV_sv_count = 0;
IV ZV_sv_objcount = 0;
void *ZV_nice_chunk = nullptr;
U32 ZV_nice_chunk_size = 0;
void *ZV_body_roots[16];
struct arena_set *ZV_body_arenas = nullptr;
bool ZV_in_clean_objs = false;
bool ZV_in_clean_all = false;
uintptr_t ZV_sv_free_frame = 0;
SV **ZV_sv_free_queue = nullptr;
SSize_t ZV_sv_free_queue_ix = 0;
SSize_t ZV_sv_free_queue_max = 0;
int ZV_sv_free_jump = 0;
void *ZV_av_blocks[ZORV_AV_BLOCK_SLOTS];
// Has the same length as ZV_av_blocks, so the two must be resized together; the same holds for the
// ZV_pv_blocks pair below.
U32 ZV_av_blocks_n[ZORV_AV_BLOCK_SLOTS];
void *ZV_pv_blocks[ZORV_PV_BLOCK_MAX / 8];
U32 ZV_pv_blocks_n[ZORV_PV_BLOCK_MAX / 8];
// This hook and the next begin at real functions, not null, so a replacement can be undone by
// storing these defaults again.
bool (*ZV_destroyhook)(SV *) = Zorv_sv_destroyable;
void (*ZV_unlockhook)(SV *) = Zorv_sv_nounlocking;

// A const at namespace scope is internal to its source in C++, so these arrays are visible
// elsewhere only if a header has already declared them extern.
const char ZV_no_modify[] = "Modification of a read-only value attempted";
const char ZV_no_aelem[] = "Modification of non-creatable array value attempted, subscript %d";
const char ZV_no_helem_sv[] =
    "Modification of non-creatable hash value attempted, subscript \"%-p\"";
// Takes three strings, so a caller with less to say must still pass something for each %s.
const char ZV_warn_uninit[] = "Use of uninitialized value%s%s%s";
const char ZV_warn_nosemi[] = "Semicolon seems to be missing";
const char ZV_warn_reserved[] = "Unquoted string \"%s\" may clash with future reserved word";
const char ZV_no_myglob[] = "\"%s\" variable %s can't be in a package";
// Lower-case digits sit at 0 to 15 and upper-case ones at 16 to 31, so the value 10 is 'a' at
// index 10 and 'A' at index 26.
const char ZV_hexdigit[] = "0123456789abcdef0123456789ABCDEF";

ZORVSI *ZV_curstackinfo = nullptr;
AV *ZV_curstack = nullptr;
AV *ZV_mainstack = nullptr;
SV **ZV_stack_base = nullptr;
SV **ZV_stack_sp = nullptr;
SV **ZV_stack_max = nullptr;
I32 *ZV_markstack = nullptr;
I32 *ZV_markstack_ptr = nullptr;
I32 *ZV_markstack_max = nullptr;
SV **ZV_tmps_stack = nullptr;
// Starts at -1 where ZV_savestack_ix starts at 0: here 0 is already a valid entry, while
// S_my_exit_jump takes a save stack index of 0 to mean nothing to undo.
I32 ZV_tmps_ix = -1;
I32 ZV_tmps_floor = -1;
I32 ZV_tmps_max = 0;
I32 *ZV_scopestack = nullptr;
I32 ZV_scopestack_ix = 0;
I32 ZV_scopestack_max = 0;
ANY *ZV_savestack = nullptr;
I32 ZV_savestack_ix = 0;
I32 ZV_savestack_max = 0;

JMPENV ZV_start_env;
JMPENV *ZV_top_env = nullptr;
I32 ZV_statusvalue = 0;
I32 ZV_statusvalue_posix = 0;
U8 ZV_exit_flags = 0;
I8 ZV_zorv_destruct_level = 0;
OP *ZV_restartop = nullptr;
bool ZV_dirty = false;
U32 ZV_debug = 0;
// Descriptors 0 to 2 are the standard input, output and error streams.
I32 ZV_maxsysfd = 2;

OP *ZV_op = nullptr;
COP *ZV_curcop = nullptr;
COP ZV_compiling;

HV *ZV_defstash = nullptr;
HV *ZV_curstash = nullptr;
HV *ZV_debstash = nullptr;
HV *ZV_globalstash = nullptr;
HV *ZV_stashcache = nullptr;
I32 ZV_gensym = 0;
GV *ZV_stderrgv = nullptr;
GV *ZV_last_in_gv = nullptr;
HV *ZV_strtab = nullptr;
AV *ZV_fdpid = nullptr;
HV *ZV_last_swash_hv = nullptr;
PAD *ZV_comppad = nullptr;
SV **ZV_curpad = nullptr;
SV *ZV_errors = nullptr;
SV *ZV_diehook = nullptr;
SV *ZV_warnhook = nullptr;
// While this is 0, Zorv_init_zorvlib reads the library path from the environment and
// XS_dl_load_file skips its taint test, so it must be set before either runs.
U8 ZV_tainting = 0;
U8 ZV_tainted = 0;
U32 ZV_hash_seed = 0;
SV *ZV_encoding = nullptr;
U32 ZV_hints = 0;
I32 ZV_reginterp_cnt = 0;

U8 ZV_localizing = 0;

U16 ZV_delaymagic = 0;
GV *ZV_hintgv = nullptr;
GV *ZV_errgv = nullptr;
GV *ZV_defgv = nullptr;
reg_state ZV_reg_state;

OP *ZV_sortcop = nullptr;
GV *ZV_firstgv = nullptr;
GV *ZV_secondgv = nullptr;
HV *ZV_sortstash = nullptr;

SV *ZV_subname = nullptr;
int ZV_in_load_module = 0;

SV *ZV_Sv = nullptr;
XPV *ZV_Xpv = nullptr;
STRLEN ZV_na = 0;

GV *ZV_defoutgv = nullptr;
SV *ZV_formfeed = nullptr;
SV *ZV_patchlevel = nullptr;
// The pointer itself is not const, so another set of characters can be put in place of space,
// newline and hyphen.
const char *ZV_chopset = " \n-";
bool ZV_sawampersand = false;

} // extern "C"
