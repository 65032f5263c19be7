#pragma once
// The Lua binding in one include: states and typed reads, references, bound classes
// and functions, calls into scripts.

#include "luabind/call.h"
#include "luabind/class_binding.h"
#include "luabind/convert.h"
#include "luabind/function.h"
#include "luabind/lifeline.h"
#include "luabind/ref.h"
#include "luabind/state.h"
#include "luabind/type_error.h"
