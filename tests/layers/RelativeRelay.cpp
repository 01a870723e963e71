// Layer probe: a header beside this file climbs to the header relative to itself.
#include "resources/RelativeRelay.h"

[[maybe_unused]] static Int64 (*const kProbe)() = &GetUTCUnixNow;
