// The platform seam. The Windows build uses the real Windows headers; every other
// build uses our own small layer, which offers the same calls over Linux.
#pragma once
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>
#else
#include "platform/linux/winlayer.h"
#endif
