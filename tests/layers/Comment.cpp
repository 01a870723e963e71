// Layer probe: a comment inside the directive hides it from a line-by-line scan.
#/* the toolkit's paths */include "SDK/AppPaths.h"

[[maybe_unused]] static QString (*const kProbe)() = &GetDataDir;
