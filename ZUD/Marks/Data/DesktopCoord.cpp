/*
 * Builds and compares cell places by value, and counts one as placed when no field is negative,
 * zero being a valid index.
 */
#include "ZUD/Marks/Data/DesktopCoord.h"

TDesktopCoord MakeDesktopCoord(Integer aSector, Integer aRow, Integer aColumn)
{
    return TDesktopCoord{aSector, aRow, aColumn};
}

bool SameDesktopCoord(const TDesktopCoord &a, const TDesktopCoord &b)
{
    return a.Sector == b.Sector && a.Row == b.Row && a.Column == b.Column;
}

bool IsDesktopCoordPlaced(const TDesktopCoord &a)
{
    return a.Sector >= 0 && a.Row >= 0 && a.Column >= 0;
}
