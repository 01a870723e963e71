// Layer probe: the digraph "%:" stands for "#".
%:include "SDK/AppPaths.h"

[[maybe_unused]] static QString (*const kProbe)() = &GetDataDir;
