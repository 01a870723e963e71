#pragma once
// The catalogue ids that code picks out by number. TCatalogID (BaseCatalog.h) lists every
// catalogue kind with its id; these are the ones features test or look up directly.
#include "platform/WinTypes.h"

// The users catalogue: one element per person the client knows (TCatalogUsers).
inline constexpr Integer kUsersCatalogID = 2;
