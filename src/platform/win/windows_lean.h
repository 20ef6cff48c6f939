// <windows.h> without its rarely used parts and without the min and max
// macros, which would turn std::min and std::max into something else.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
