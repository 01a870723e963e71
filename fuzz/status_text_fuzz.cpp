// Status texts and live notes as the server sends them, through the presence readers and
// a presence store. Besides not crashing, it checks that only the statuses a text can give
// come out, that do-not-disturb never pairs with the voice flag unless the line is busy, and
// that a live note read as present has a date.
#include "ZUD/Catalog/UserPresence.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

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

    TUsersPresence users;
    users.SetStrLineStatus(5, text, QStringLiteral("fuzz"));
    users.SetLiveStatusContent(5, text);
    GetHintForStatus(*users.Find(5), {false, text, text, text});
    users.OnTimerAwayToNA();
    return 0;
}
