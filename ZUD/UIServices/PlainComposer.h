#pragma once
// The composer a view uses while the program installed none: a one-line edit at the bottom of
// its parent; Enter sends.
#include "ZUD/UIServices/InlineComposer.h"

class TWinControl;

// Owned by the caller; the edit belongs to aParent. aVisible false: shown later by the owner.
TInlineComposer *MakePlainComposer(TWinControl *aParent, bool aVisible);
