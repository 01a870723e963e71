// Layer probe: the relative path comes from a macro.
#define KYT_PROBE_HEADER "../../SDK/AppTime.h"
#include KYT_PROBE_HEADER

[[maybe_unused]] static Int64 (*const kProbe)() = &GetUTCUnixNow;
