// Layer probe: the include hides in an .ipp file beside the source.
#include "Probe.ipp"

[[maybe_unused]] static QString (*const kProbe)() = &GetDataDir;
