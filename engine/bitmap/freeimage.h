#pragma once
// FreeImage's header, without the _WINDOWS_ it defines for MinGW: left defined, it makes other
// libraries' headers (wxWidgets) take this for a Windows build.
#include <FreeImage.h>
#undef _WINDOWS_
