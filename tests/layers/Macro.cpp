// Layer probe: the header's name comes from a macro.
#define KYT_PROBE_HEADER "SDK/AppPaths.h"
#include KYT_PROBE_HEADER

[[maybe_unused]] static QString (*const kProbe)() = &GetDataDir;
