#pragma once
// Tells a conversation partner that the user is typing without flooding the connection:
// one "typing" notice at most every 10 s per partner, and "typing end" once the user has
// been quiet for 20 s, on request, or when the registry ends (the program's exit), so that
// nobody is left seeing the user type. One record per partner, made on demand and kept
// until the registry ends.
//
// Main thread only. The clock, the online check and the notice itself are injectable.
#include "platform/WinTypes.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TTypingManager;

// What the registry keeps of one partner.
class TTypingForUserPack
{
public:
    TTypingForUserPack(TTypingManager *aOwner, Integer aUserId);
    TTypingForUserPack(const TTypingForUserPack &) = delete;
    TTypingForUserPack &operator=(const TTypingForUserPack &) = delete;

    Integer FUserId;
    // The tick count of the last typing notice; 0: none since the last reset.
    Cardinal FLastTimeSend = 0;
    // Sends "typing end" after a quiet spell.
    QTimer FTypingTimer;
};

class TTypingManager
{
public:
    static constexpr int kTypingRepeatMs = 10000;
    static constexpr int kTypingStopMs = 20000;

    TTypingManager();
    // Every partner in the registry is told "typing end" (when online).
    ~TTypingManager();
    TTypingManager(const TTypingManager &) = delete;
    TTypingManager &operator=(const TTypingManager &) = delete;

    // nullptr for an id of 0 or less; else the partner's record, made when missing.
    TTypingForUserPack *GetUserPackByUserId(Integer aUserId);
    void SendTypingForUser(TTypingForUserPack *Sender, bool aTyping);
    void SendTypingForUserById(Integer aUserId, bool aTyping);
    // The next typing notice to the partner goes out at once (his record is made when
    // missing, so he is told "typing end" at exit too).
    void DropLastTimeSendForUserById(Integer aUserId);
    void DropTypingForAllUsers();
    // What the stop timer of a record does when it fires.
    void TypingTimerFired(TTypingForUserPack *aPack);

    const std::vector<std::unique_ptr<TTypingForUserPack>> &UserPacks() const { return FUserPacks; }

    // The milliseconds clock (GetTickCount unless a test sets one).
    std::function<Cardinal()> TickCount;
    // Whether the client is online.
    std::function<bool()> Online;
    // Sends the notice ("typing" for true, "typing end" for false) through the presence
    // road; none: nothing is sent.
    std::function<void(Integer aUserId, bool aTyping)> Send;

private:
    std::vector<std::unique_ptr<TTypingForUserPack>> FUserPacks;
};

// The registry of the messages set, nullptr when none was made (or no set is installed).
TTypingManager *TypingManager();
// Makes the set's registry (once) and frees it again: the freeing tells every partner
// "typing end".
TTypingManager *CreateTypingManager();
void FreeTypingManager();
