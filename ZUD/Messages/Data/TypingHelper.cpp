#include "ZUD/Messages/Data/TypingHelper.h"

#include "ZUD/Messages/Data/MessagesDataServices.h"

#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/DateTime.h"

TTypingHelper::TTypingHelper()
{
    FIdleTimer.setInterval(IdleCheckMs);
    QObject::connect(&FIdleTimer, &QTimer::timeout, [this] { CheckIdle(); });
    TickCount = [] { return GetTickCount64(); };
    Online = [] { return IsOnline(); };
}

Cardinal TypingUserOf(TBase2IntIDObj *aElement)
{
    auto *user = dynamic_cast<TUserElement *>(aElement);
    return user && user->ElID() > 0 ? static_cast<Cardinal>(user->ElID()) : 0;
}

void TTypingHelper::TellIfOnline(Cardinal aUserID, bool aIsTyping)
{
    if (aUserID && Tell && Online && Online())
        Tell(aUserID, aIsTyping);
}

void TTypingHelper::SwitchTo(Cardinal aUserID)
{
    FIdleTimer.stop();
    if (FUserID)
        TellIfOnline(FUserID, false);
    FUserID = aUserID;
    if (FUserID) {
        FLastTypingTickCount = TickCount();
        TellIfOnline(FUserID, true);
        FIdleTimer.start();
    }
}

void TTypingHelper::doUserTypingDetected(TBase2IntIDObj *aForElement, bool isEmptyText)
{
    const Cardinal user = isEmptyText ? 0 : TypingUserOf(aForElement);
    if (user == FUserID) {
        if (user)
            FLastTypingTickCount = TickCount();
        return;
    }
    SwitchTo(user);
}

void TTypingHelper::doUserNotTyping(TBase2IntIDObj *aForElement)
{
    if (FUserID && TypingUserOf(aForElement) == FUserID)
        doUserTypingDetected(aForElement, true);
}

void TTypingHelper::CheckIdle()
{
    if (!FUserID)
        return;
    if (TickCount() - FLastTypingTickCount > static_cast<UInt64>(FMaxIdleTimeMs)) {
        FIdleTimer.stop();
        const Cardinal user = FUserID;
        FUserID = 0;
        TellIfOnline(user, false);
    }
}

TTypingHelper *GetTypingHelper()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    if (!services)
        return nullptr;
    if (!services->TypingHelper)
        services->TypingHelper = std::make_unique<TTypingHelper>();
    return services->TypingHelper.get();
}
