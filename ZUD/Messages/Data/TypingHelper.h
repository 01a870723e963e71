#pragma once
// Tells the person being written to that the user is typing: "typing" once when the user
// starts writing to him, "typing end" when the composer has been idle for 9.9 s (checked
// every 10 s), or at once when the user switches to someone else, empties the text, hides
// the composer or leaves it. Only one person is told at a time.
//
// Main thread only. The clock, the online check and the notice itself are injectable.
#include "platform/WinTypes.h"

#include <QTimer>

#include <functional>

class TBase2IntIDObj;

class TTypingHelper
{
public:
    TTypingHelper();

    // aForElement: the composer's target; a user who is written to when the text is not
    // empty, anyone else (or an empty text) ends what was told.
    void doUserTypingDetected(TBase2IntIDObj *aForElement, bool isEmptyText);
    void doUserNotTyping(TBase2IntIDObj *aForElement);
    // The idle timer's check (the timer calls it every IdleCheckMs).
    void CheckIdle();

    Cardinal UserID() const { return FUserID; }
    bool IdleTimerActive() const { return FIdleTimer.isActive(); }

    Integer FMaxIdleTimeMs = 9900;
    static constexpr int IdleCheckMs = 10000;
    // The milliseconds clock (GetTickCount64 unless a test sets one).
    std::function<UInt64()> TickCount;
    // Whether the session is online.
    std::function<bool()> Online;
    // Sends the notice (true: "typing", false: "typing end") to a user.
    std::function<void(Cardinal aUserID, bool aIsTyping)> Tell;

private:
    void SwitchTo(Cardinal aUserID);
    void TellIfOnline(Cardinal aUserID, bool aIsTyping);

    Cardinal FUserID = 0;
    UInt64 FLastTypingTickCount = 0;
    QTimer FIdleTimer;
};

// The user id of a target that is a user of the users catalogue, else 0.
Cardinal TypingUserOf(TBase2IntIDObj *aElement);
// The helper of the messages set, made on first use; nullptr without the set.
TTypingHelper *GetTypingHelper();
