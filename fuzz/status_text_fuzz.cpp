// Status texts and live notes as the server sends them, through the presence readers and
// a person of the users catalogue. Besides not crashing, it checks that only the statuses a
// text can give come out, that do-not-disturb never pairs with the voice flag unless the
// line is busy, that a live note read as present has a date, and that the away timer waits
// at most a day whatever status time a text names.
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UserPresence.h"

#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "platform/PlatformServices.h"
#include "tests/support/ScopedServices.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // The users catalogue reads the program-wide services (settings, session, catalogue).
    static kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices, TSDKServices, TSessionServices, TCatalogServices> services;
    RegisterDirectoryClasses();
    SetPresenceClock([] { return Cardinal(1700000000); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TUserLineStatusesEx flags;
    Cardinal date = 0;
    Cardinal idle = 0;
    const TUserStatus s = ParseLineStatusText(text, flags, date, idle);
    Check(s != usDnd && s != usDndAway && s != usDndNA && s != usWantAsk);
    if (flags.Contains(ulseDND) && flags.Contains(ulseVoip))
        Check(flags.Contains(ulseVoipBusy));
    ParseDeviceType(text);
    Cardinal liveDate = 0;
    QString live;
    if (ParseLiveStatusContent(text, liveDate, live))
        Check(liveDate != 0);
    MakeStatusImageName(s, flags, !live.isEmpty(), true, ParseDeviceType(text), true);

    auto client = std::make_unique<TBaseCatalogClient>();
    auto *users = dynamic_cast<TCatalogUsers *>(client->EnsureExsistCatalog(2));
    Check(users != nullptr);
    TUserElement *u = users->GetTraderByID(5);
    u->SetStrLineStatus(text, QStringLiteral("fuzz"));
    u->SetLiveStatusContent(text);
    GetHintForStatus(u->Presence(), {false, text, text, text, static_cast<Cardinal>(text.size())});
    u->GetHintForStatus();
    u->GetRecourceForStatus(true);
    users->Presence().OnTimerAwayToNA();
    const QTimer *timer = users->Presence().TimerAwayToNA();
    Check(!timer->isActive() || (timer->interval() >= 3000 && timer->interval() <= kAwayToNAMaxWaitMs));
    return 0;
}
