#pragma once
// The newest mark of each element, read from the MARKS table of the history database for the
// element list's last-marks page. A closed database answers nothing; a failing read (no
// MARKS table yet) raises, and the list logs it.
#include "platform/WinTypes.h"

#include <QString>

#include <vector>

class TADOSimpleBridge;

struct TDarvoLastMark
{
    Integer CatID = 0;
    Integer ElID = 0;
    Cardinal DateMod = 0;
    QString Text;
};

// The newest sent-or-pending mark (MRK_SEND_STATUS >= 0) of each (catalogue, element),
// oldest first; with aSince above 0 only marks changed after it. A mark is listed only when
// it is its own element's newest: the join is on catalogue, element and that element's
// newest date, so a mark whose date equals another element's newest is not taken.
std::vector<TDarvoLastMark> ReadLastMarks(TADOSimpleBridge *aBridge, Cardinal aSince);
