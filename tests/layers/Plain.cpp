// Layer probe: a plain include of SDK/AppPaths.h (see CMakeLists.txt beside).
#include "SDK/AppPaths.h"

[[maybe_unused]] static QString (*const kProbe)() = &GetDataDir;
