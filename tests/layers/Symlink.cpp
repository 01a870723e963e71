// Layer probe: a symbolic link placed in the folder (made beside a copy of this file when
// CMake runs) leads to the header's folder.
#include "sdk/AppTime.h"

[[maybe_unused]] static Int64 (*const kProbe)() = &GetUTCUnixNow;
