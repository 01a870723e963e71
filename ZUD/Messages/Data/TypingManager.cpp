#include "ZUD/Messages/Data/TypingManager.h"

#include "ZUD/Messages/Data/MessagesDataServices.h"

#include "SDK/Log.h"
#include "platform/DateTime.h"

TTypingForUserPack::TTypingForUserPack(TTypingManager *aOwner, Integer aUserId) : FUserId(aUserId)
{
    FTypingTimer.setInterval(TTypingManager::kTypingStopMs);
    QObject::connect(&FTypingTimer, &QTimer::timeout, [aOwner, this] { aOwner->TypingTimerFired(this); });
}

TTypingManager::TTypingManager()
{
    TickCount = [] { return static_cast<Cardinal>(GetTickCount64()); };
}

TTypingManager::~TTypingManager()
{
    DropTypingForAllUsers();
}

TTypingForUserPack *TTypingManager::GetUserPackByUserId(Integer aUserId)
{
    if (aUserId <= 0)
        return nullptr;
    for (const auto &pack : FUserPacks)
        if (pack->FUserId == aUserId)
            return pack.get();
    FUserPacks.push_back(std::make_unique<TTypingForUserPack>(this, aUserId));
    return FUserPacks.back().get();
}

void TTypingManager::SendTypingForUser(TTypingForUserPack *Sender, bool aTyping)
{
    if (!Sender)
        return;
    Sender->FTypingTimer.stop();
    const bool online = Online && Online();
    if (aTyping) {
        const Cardinal now = TickCount();
        // Unsigned difference: right across the wrap of the tick count.
        if (Sender->FLastTimeSend == 0 || now - Sender->FLastTimeSend >= static_cast<Cardinal>(kTypingRepeatMs)) {
            if (online) {
                if (Send)
                    Send(Sender->FUserId, true);
                Sender->FLastTimeSend = now;
            }
        }
        // "typing end" follows the last keystroke, not the last notice.
        Sender->FTypingTimer.start();
    } else if (online && Send) {
        Send(Sender->FUserId, false);
    }
}

void TTypingManager::SendTypingForUserById(Integer aUserId, bool aTyping)
{
    SendTypingForUser(GetUserPackByUserId(aUserId), aTyping);
}

void TTypingManager::DropLastTimeSendForUserById(Integer aUserId)
{
    if (TTypingForUserPack *pack = GetUserPackByUserId(aUserId))
        pack->FLastTimeSend = 0;
}

void TTypingManager::DropTypingForAllUsers()
{
    if (!FUserPacks.empty())
        Log(QStringLiteral("TTypingManager.DropTypingForAllUsers users=%1 online=%2")
                .arg(FUserPacks.size())
                .arg(Online && Online() ? 1 : 0));
    for (const auto &pack : FUserPacks)
        SendTypingForUser(pack.get(), false);
}

void TTypingManager::TypingTimerFired(TTypingForUserPack *aPack)
{
    aPack->FTypingTimer.stop();
    SendTypingForUser(aPack, false);
}

TTypingManager *TypingManager()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    return services ? services->TypingManager.get() : nullptr;
}

TTypingManager *CreateTypingManager()
{
    TMessagesDataServices &services = TMessagesDataServices::Required();
    if (!services.TypingManager)
        services.TypingManager = std::make_unique<TTypingManager>();
    return services.TypingManager.get();
}

void FreeTypingManager()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    if (!services)
        return;
    // Taken out first: whatever the farewell notices trigger finds no registry.
    std::unique_ptr<TTypingManager> freed = std::move(services->TypingManager);
}
