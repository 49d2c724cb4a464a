/* The whole interface for extension modules and embedders. */
#ifndef ZORV_ZORV_H
#define ZORV_ZORV_H

#include "zorv/types.h"
#include "zorv/sv.h"
#include "zorv/mg.h"
#include "zorv/hv.h"
#include "zorv/gv.h"
#include "zorv/mro.h"
#include "zorv/op.h"
#include "zorv/cop.h"
#include "zorv/regexp.h"
#include "zorv/scope.h"
#include "zorv/context.h"
#include "zorv/globals.h"
#include "zorv/interp.h"
#include "zorv/zorvio.h"
#include "zorv/av.h"
#include "zorv/warnings.h"
#include "zorv/utf8.h"
#include "zorv/numeric.h"
#include "zorv/locale.h"
#include "zorv/overload.h"
#include "zorv/pad.h"
#include "zorv/cxstack.h"
#include "zorv/pp.h"
#include "zorv/signals.h"
#include "zorv/lexer.h"
#include "zorv/ptr_table.h"
#include "zorv/switches.h"
#include "zorv/embed.h"

#endif
