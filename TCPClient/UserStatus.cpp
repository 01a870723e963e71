/*
 * Turns presence statuses into the string sent or the Russian text shown, and UTC times into short
 * suffixes for them. Both status lookups read one row of a table indexed by the enum value, so the
 * rows must keep the order of TUserStatus. The time functions share a rule: 0 means no time and
 * gives an empty string, otherwise the text begins with a space, so a caller can append it
 * directly.
 */
#include "TCPClient/UserStatus.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"

#include <QCoreApplication>
#include <QDir>

#include <cmath>

namespace {

struct TStatusRow
{
    const char *Sent;
    const char *Text;
    const char *FemaleText; // nullptr: the same as Text
};

// Indexed by TUserStatus.
const TStatusRow kStatusRows[USER_STATUS_COUNT] = {
    {"NONE", "Не в Сети", nullptr},
    {"OnLine", "В Сети", nullptr},
    {"", "Не в Сети", nullptr},
    {"AWAY", "Неактивен", "Неактивна"},
    {"NA", "Неактивен", "Неактивна"},
    {"DND", "Не беспокоить", nullptr},
    {"DND;away;", "Не беспокоить, Неактивен", "Не беспокоить, Неактивна"},
    {"DND;na;", "Не беспокоить, Неактивен", "Не беспокоить, Неактивна"},
    {"DND;offline;", "Не беспокоить", nullptr},
    {"offline;deleted;", "Удален", "Удалена"},
};

Cardinal NowUTCUnix()
{
    return static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
}

QString ProgramFolderFile(const QString &aRelative)
{
    // Without an application object Qt cannot tell the program's folder, so the current directory
    // stands in.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return AddBackslash(dir) + aRelative;
}

} // namespace

QString GetUserStatusStr(TUserStatus aStatus)
{
    if (aStatus >= USER_STATUS_COUNT)
        return QString();
    return QString::fromUtf8(kStatusRows[aStatus].Sent);
}

QString GetUserStatusText(TUserStatus aStatus, bool aFemale)
{
    if (aStatus >= USER_STATUS_COUNT)
        return QString();
    const TStatusRow &row = kStatusRows[aStatus];
    // A row without a feminine form falls back to Text, so a null pointer never reaches fromUtf8.
    return QString::fromUtf8(aFemale && row.FemaleText ? row.FemaleText : row.Text);
}

TUserStatus NormalizeUserStatus(TUserStatus aStatus)
{
    switch (aStatus) {
    case usDndOffline:
        return usOffline;
    case usDeletedFromStatus:
        return usDnd;
    default:
        return aStatus;
    }
}

QString GetStatusSinceText(Cardinal aUTCUnix)
{
    if (aUTCUnix == 0)
        return QString();
    return QStringLiteral(" с ") + DateTimeToFriendlyText(UTCUnixToLocalDateTime(aUTCUnix), false).toLower();
}

QString GetLowerDateText(Cardinal aUTCUnix)
{
    if (aUTCUnix == 0)
        return QString();
    return QLatin1Char(' ') + DateTimeToFriendlyText(UTCUnixToLocalDateTime(aUTCUnix), true).toLower();
}

QString GetTimeAgoText(Cardinal aUTCUnix)
{
    if (aUTCUnix == 0)
        return QString();
    // 150 seconds ago gives 2 whole minutes; a time 10 seconds ahead wraps to 4294967286, which is
    // over 71 million minutes and so takes the since text.
    const Cardinal diff = NowUTCUnix() - aUTCUnix;
    const Int64 minutes = static_cast<Int64>(std::trunc(diff / 60.0));
    if (minutes <= 0)
        return QStringLiteral(" только что");
    if (minutes >= 60)
        return GetStatusSinceText(aUTCUnix);
    return QStringLiteral(" %1 мин").arg(minutes);
}

QString GetMsgSoundFile()
{
    return ProgramFolderFile(QStringLiteral("Sounds/incmsg.wav"));
}

QString GetVoiceMsgSoundFile()
{
    return ProgramFolderFile(QStringLiteral("Sounds/bongo_h.wav"));
}
