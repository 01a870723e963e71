// Layer probe: a relay header in a folder that belongs to no layer (found beside this file).
#include "resources/Relay.h"

[[maybe_unused]] static QString (*const kProbe)() = &GetDataDir;
