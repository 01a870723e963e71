// Layer probe: a path relative to this file climbs to the header (see CMakeLists.txt beside).
#include "../../SDK/AppTime.h"

[[maybe_unused]] static Int64 (*const kProbe)() = &GetUTCUnixNow;
