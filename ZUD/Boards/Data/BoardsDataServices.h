#pragma once
// The program-wide objects of the boards feature's data: what the call-back notifications ask
// of the windows (UCBViews(), filled by the boards' windows at start-up), and the board
// controller, shared by reference count (made on the first AcquireForumController, freed at
// the last release) and freed with this set whatever its count; the web-interface rights
// (WebApi), made by the program at start (MakeWebApiController) and freed first; and the read
// state: the unread controller and the two reading-settings objects, made with the set (they
// do nothing until told) and ended with it. The program's application object holds one set
// after the catalogue's; a test makes its own for its scope. Main thread.
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "platform/RefCountedSlot.h"
#include "platform/Services.h"

#include <memory>
#include <mutex>

class TDarvo;

class TBoardsDataServices : public TServiceSet<TBoardsDataServices>
{
public:
    static constexpr const char *kName = "boards data services";
    TBoardsDataServices()
        : Unread(std::make_unique<TUnreadController>()),
          AllKnownDates(std::make_unique<TForumReadingAllKnownDatesByOObj>()),
          HardScemes(std::make_unique<TForumReadingHardScemesByOObj>())
    {
    }
    ~TBoardsDataServices()
    {
        // Its running request ends first; it asks nothing of the board controller.
        WebApi.reset();
        // Then the read state: its queued tasks are dropped and a running one awaited while
        // the board controller still lives.
        HardScemes.reset();
        AllKnownDates.reset();
        Unread.reset();
        // Freed outside the lock: the controller's end may ask for the set.
        std::unique_ptr<TForumController> forums = Forums.Take();
    }

    TUCBViews Views;
    // The notifications manager while the history window lives (it registers itself).
    TDarvo *Darvo = nullptr;
    // The board controller (AcquireForumController): the boards' threads take it too.
    TRefCountedSlot<TForumController, std::mutex> Forums;
    std::unique_ptr<TWebApiControoler> WebApi;
    std::unique_ptr<TUnreadController> Unread;
    std::unique_ptr<TForumReadingAllKnownDatesByOObj> AllKnownDates;
    std::unique_ptr<TForumReadingHardScemesByOObj> HardScemes;
};
