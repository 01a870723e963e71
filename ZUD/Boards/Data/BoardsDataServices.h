#pragma once
// The program-wide objects of the boards feature's data: what the call-back notifications ask
// of the windows (UCBViews(), filled by the boards' windows at start-up). The program's
// application object holds one set after the catalogue's; a test makes its own for its
// scope. Main thread.
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "platform/Services.h"

class TBoardsDataServices : public TServiceSet<TBoardsDataServices>
{
public:
    static constexpr const char *kName = "boards data services";
    TBoardsDataServices() = default;
    ~TBoardsDataServices() = default;

    TUCBViews Views;
};
