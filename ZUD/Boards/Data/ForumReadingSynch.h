#pragma once
// The read marks of the classic board pages on their way to the user's other clients: every
// notice read here leaves a FORUM_READ_I row of status 1; a fixed time after the last change
// they all go to the server in one read-mark message, and the rows it carried are removed once
// the server took it. Offline, refused or failed, it tries again after the same time. Main
// thread only (its timer is the main thread's).
#include "ZUD/Boards/Data/ForumController.h"

#include <vector>

class TForumBoardReadingSynch : public TForumReadingSynch
{
public:
    explicit TForumBoardReadingSynch(TForumController *aOwner);
    ~TForumBoardReadingSynch() override;

    void Changed() override;
    void Flush() override;
    // Marks every unread notice of one board (0: of every visible readable board) read and
    // pending; answers how many.
    Integer MarkForumsRead(Integer aForumID);

    // The wait after the last change (6000 ms); a test may shorten it.
    void SetInterval(Cardinal aMs);
    Cardinal Interval() const;
    bool Pending() const;
    Integer ChangeCount() const { return FChangeCount; }
    // Flushes that found changes to send (sent or not), for the log and the tests.
    Integer Attempts() const { return FAttempts; }

private:
    void OnSynchSent(const TIdJobPtr &aJob);
    void WndProc(TMessage &aMessage);

    TForumController *FOwner;
    // The wait runs as a timer of a message window of its own (a test runs it on the
    // virtual clock).
    HWND FWindow = 0;
    Cardinal FInterval;
    Integer FChangeCount = 0;
    Integer FAttempts = 0;
    // The keys the message on its way carries: only they leave the table when it is taken.
    std::vector<TForumReadMark> FSent;
    TLifetime FLifetime;
};
