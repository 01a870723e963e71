#pragma once
// A place on the icon desktop of the notepad: a cell named by its sector, row and column.
// -1 in any field means "not placed". The notes store keeps each note's place and the
// desktop mode it was shown in.
#include "platform/WinTypes.h"

#include <vector>

struct TDesktopCoord
{
    Integer Sector = -1;
    Integer Row = -1;
    Integer Column = -1;
};

using TDesktopCoords = std::vector<TDesktopCoord>;

// How a note desktop is shown: nothing yet, icons in cells, or the notepad's list.
enum TDesktopMode : Byte {
    tdmNone = 0,
    tdmSectors = 1,
    tdmReport = 2,
};

TDesktopCoord MakeDesktopCoord(Integer aSector, Integer aRow, Integer aColumn);
bool SameDesktopCoord(const TDesktopCoord &a, const TDesktopCoord &b);
// True when no field is -1 (the desktop itself decides whether the cell exists).
bool IsDesktopCoordPlaced(const TDesktopCoord &a);
