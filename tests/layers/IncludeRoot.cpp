// Layer probe: a path relative to the library's own include root reaches the root of the
// library beside it, which the build generates (build/kyt_include/<library>/).
#include "../kyt_sdk/SDK/AppTime.h"

[[maybe_unused]] static Int64 (*const kProbe)() = &GetUTCUnixNow;
