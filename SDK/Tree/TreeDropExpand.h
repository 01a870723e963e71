#pragma once
// Hover-to-open for trees during a drag from another program: a collapsed node with
// children under the pointer opens once the pointer stayed on it for the helper's delay.
#include "SDK/Controls/DropTargets.h"
#include "SDK/Tree/VirtualTrees.h"

// Makes aHelper (whose target is a tree) open collapsed groups under a dragged file.
// Dropping stays allowed everywhere.
void ExpandTreeGroupsOnDragHover(TCOMDropFilesExpandHelper *aHelper);
