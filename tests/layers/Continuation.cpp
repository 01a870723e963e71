// Layer probe: a line continuation splits the directive's name.
#inc\
lude "SDK/AppPaths.h"

[[maybe_unused]] static QString (*const kProbe)() = &GetDataDir;
