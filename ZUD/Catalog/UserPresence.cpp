#include "ZUD/Catalog/UserPresence.h"

#include "SDK/AppPaths.h"
#include "SDK/BBCodeStyleRec.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "platform/DateTime.h"

#include <QTimer>

namespace {

Integer gAwayToNAInterval = 1800;
std::function<Cardinal()> gPresenceClock;

// The integer between aKey and the next ";"; 0 and false when absent, unterminated, empty
// or not a number.
bool IntAfter(const QString &aText, const QString &aKey, Cardinal &aValue)
{
    aValue = 0;
    const qsizetype p = aText.indexOf(aKey);
    if (p < 0)
        return false;
    const qsizetype from = p + aKey.size();
    const qsizetype end = aText.indexOf(QLatin1Char(';'), from);
    if (end < 0 || end == from)
        return false;
    bool ok = false;
    const uint v = aText.mid(from, end - from).toUInt(&ok);
    if (!ok)
        return false;
    aValue = v;
    return true;
}

QString TagText(const QString &aContent, const QString &aTag)
{
    const QString open = QLatin1Char('<') + aTag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + aTag + QLatin1Char('>');
    const qsizetype p = aContent.indexOf(open);
    if (p < 0)
        return QString();
    const qsizetype from = p + open.size();
    const qsizetype end = aContent.indexOf(close, from);
    return end < 0 ? QString() : aContent.mid(from, end - from);
}

QString DeviceImage(TUserDeviceType aDevice)
{
    switch (aDevice) {
    case udtDesktop: return QStringLiteral("SVG_ONLINE_PC");
    case udtMobile: return QStringLiteral("SVG_ONLINE_MOBILE");
    case udtWeb: return QStringLiteral("SVG_ONLINE_WEB");
    case udtDesktopHome: return QStringLiteral("SVG_ONLINE_HOME");
    case udtDesktopLaptop: return QStringLiteral("SVG_ONLINE_LAPTOP");
    }
    return QStringLiteral("SVG_HUMAN_ONLINE");
}

} // namespace

Integer AwayToNAInterval()
{
    return gAwayToNAInterval;
}

void SetAwayToNAInterval(Integer aSeconds)
{
    gAwayToNAInterval = aSeconds;
}

void SetPresenceClock(std::function<Cardinal()> aClock)
{
    gPresenceClock = std::move(aClock);
}

Cardinal PresenceNow()
{
    return gPresenceClock ? gPresenceClock() : static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
}

TUserStatus ParseLineStatusText(const QString &aText, TUserLineStatusesEx &aFlags, Cardinal &aStatusDate,
                                Cardinal &aIdleFD, bool *aArmAwayTimer)
{
    aFlags = {};
    if (aArmAwayTimer)
        *aArmAwayTimer = false;
    if (aText.isEmpty())
        return usOffline;
    const QString t = aText.toLower();
    TUserStatus status;
    if (t.contains(QLatin1String("deleted"))) {
        status = usDeletedFromStatus;
    } else if (t.contains(QLatin1String("offline"))) {
        status = usOffline;
        if (t.contains(QLatin1String("dnd"))) {
            aFlags.Include(ulseDND);
            status = usDndOffline;
        }
    } else {
        if (t.contains(QLatin1String("away")) || t.contains(QLatin1String("inactive")))
            status = usAway;
        else if (t.contains(QLatin1String("na")))
            status = usNA;
        else
            status = usOnline;
        if (t.contains(QLatin1String("dnd")))
            aFlags.Include(ulseDND);
    }
    if (t.contains(QLatin1String("sipvoip")) && !aFlags.Contains(ulseDND))
        aFlags.Include(ulseVoip);
    if (t.contains(QLatin1String("linebusy"))) {
        aFlags.Include(ulseVoip);
        aFlags.Include(ulseVoipBusy);
    }
    Cardinal idle = 0;
    const bool hasIdle = IntAfter(t, QStringLiteral(";idlefd="), idle);
    aIdleFD = idle;
    if (status == usAway || status == usNA) {
        if (hasIdle)
            aStatusDate = idle;
        if (status == usAway && aStatusDate != 0) {
            const Cardinal now = PresenceNow();
            if (now >= aStatusDate && Int64(now) - Int64(aStatusDate) >= gAwayToNAInterval)
                status = usNA;
            else if (aArmAwayTimer)
                *aArmAwayTimer = true;
        }
    }
    return status;
}

TUserDeviceType ParseDeviceType(const QString &aText)
{
    if (aText.contains(QLatin1String(";web;")))
        return udtWeb;
    if (aText.contains(QLatin1String(";mobile;")))
        return udtMobile;
    if (aText.contains(QLatin1String(";desktop;"))) {
        if (aText.contains(QLatin1String(";home;")))
            return udtDesktopHome;
        if (aText.contains(QLatin1String(";laptop;")))
            return udtDesktopLaptop;
    }
    return udtDesktop;
}

bool ParseLiveStatusContent(const QString &aContent, Cardinal &aDate, QString &aText)
{
    aDate = 0;
    aText.clear();
    if (aContent.isEmpty())
        return false;
    if (aContent.contains(QLatin1String("<dategmt>"))) {
        aDate = TagText(aContent, QStringLiteral("dategmt")).toUInt();
    } else {
        const uint local = TagText(aContent, QStringLiteral("livedate")).toUInt();
        aDate = local ? static_cast<Cardinal>(UnixLocalToUTCStd(local)) : 0;
    }
    if (aDate != 0)
        aText = TagText(aContent, QStringLiteral("livemsg"));
    return !aText.isEmpty();
}

QString MakeStatusImageName(TUserStatus aStatus, TUserLineStatusesEx aFlags, bool aHasLiveMsg, bool aIncludeDevice,
                            TUserDeviceType aDeviceType, bool aAttention)
{
    QString name;
    if (aStatus == usWantAsk)
        name = QStringLiteral("SVG_BASE_STATUS_GRAY");
    else if (aStatus == usOffline || aStatus == usDndOffline)
        name = QStringLiteral("SVG_BASE_STATUS_OFFLINE");
    else if (aStatus == usDeletedFromStatus)
        name = QStringLiteral("SVG_ADD_STATUS_DELETED");
    else
        name = aIncludeDevice ? DeviceImage(aDeviceType) : QStringLiteral("SVG_HUMAN_ONLINE");
    if (aHasLiveMsg)
        name += QStringLiteral(";SVG_LIVE_MSG_TPR");
    if (aFlags.Contains(ulseUnreadMsgs))
        name += QStringLiteral(";SVG_UNRDMSGSTS_BTML_2");
    else if (aFlags.Contains(ulseNotSendedMsgs))
        name += QStringLiteral(";SVG_UNRDMSGSTS_BTML_0");
    else if (aFlags.Contains(ulseNotDeliveredMsgs))
        name += QStringLiteral(";SVG_UNRDMSGSTS_BTML_1");
    if (aStatus == usAway)
        name += QStringLiteral(";SVG_ADD_AWAY");
    else if (aStatus == usNA)
        name += QStringLiteral(";SVG_ADD_NA");
    if (aFlags.Contains(ulseDND))
        name += (aStatus == usAway || aStatus == usNA) ? QStringLiteral(";SVG_ADD_DND_1") : QStringLiteral(";SVG_ADD_DND_0");
    if (aAttention)
        name += QStringLiteral(";BM1X1_BTN_ATTENTION_ON");
    return name;
}

QString TUserPresence::GetRecourceForStatus(bool aIncludeDeviceType) const
{
    return MakeStatusImageName(LineStatus, LineStatusEx, !LiveStatusMsg.isEmpty(), aIncludeDeviceType, DeviceType,
                               AttantionOn == 1);
}

QString GetUserStatusIconName(const TUserPresence *aUser)
{
    if (!aUser)
        return QString();
    if (aUser->LineStatusEx.Contains(ulseTypingMsg))
        return QStringLiteral("SVG_TYPING_PENCIL");
    switch (aUser->LineStatus) {
    case usWantAsk: return QStringLiteral("SVG_BASE_STATUS_GRAY");
    case usOffline: return QStringLiteral("SVG_BASE_STATUS_OFFLINE");
    case usDndOffline: return QStringLiteral("SVG_BASE_STATUS_OFFLINE;SVG_ADD_DND");
    case usDeletedFromStatus: return QStringLiteral("SVG_ADD_STATUS_DELETED");
    default: break;
    }
    QString name = DeviceImage(aUser->DeviceType);
    const TUserStatus s = aUser->LineStatus;
    if (s == usAway)
        name += QStringLiteral(";SVG_ADD_AWAY");
    else if (s == usNA)
        name += QStringLiteral(";SVG_ADD_NA");
    if (aUser->LineStatusEx.Contains(ulseDND))
        name += (s == usAway || s == usNA) ? QStringLiteral(";SVG_ADD_DND_1") : QStringLiteral(";SVG_ADD_DND_0");
    return name;
}

void GetUserStatusIcons(const TUserPresence *aUser, QString &aStatusIcon, QString &aLiveIcon, QString &aUnreadIcon,
                        QString &aSpare1, QString &aSpare2)
{
    aStatusIcon = GetUserStatusIconName(aUser);
    aLiveIcon.clear();
    aUnreadIcon.clear();
    aSpare1.clear();
    aSpare2.clear();
    if (!aUser)
        return;
    if (!aUser->LiveStatusMsg.isEmpty())
        aLiveIcon = QStringLiteral("SVG_LIVE_MSG");
    if (aUser->LineStatusEx.Contains(ulseNotSendedMsgs))
        aUnreadIcon = QStringLiteral("SVG_UNREAD_STATUS0");
    else if (aUser->LineStatusEx.Contains(ulseNotDeliveredMsgs))
        aUnreadIcon = QStringLiteral("SVG_UNREAD_STATUS1");
    else if (aUser->LineStatusEx.Contains(ulseUnreadMsgs))
        aUnreadIcon = QStringLiteral("SVG_UNREAD_STATUS2");
}

QString FormatDateAndText(Cardinal aDate, const QString &aText, const QString &aSeparator)
{
    if (aDate == 0 || aText.isEmpty())
        return QString();
    return DateTimeToFriendlyText(UTCUnixToLocalDateTime(aDate), false) + aSeparator + aText;
}

QString WrapTextAt(const QString &aText, int aColumns)
{
    QString out;
    QString line;
    qsizetype lastBreak = -1;
    for (const QChar c : aText) {
        line += c;
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('\t'))
            lastBreak = line.size();
        if (line.size() > aColumns && lastBreak > 0) {
            out += line.left(lastBreak).trimmed() + QStringLiteral("\r\n");
            line = line.mid(lastBreak);
            lastBreak = -1;
        }
    }
    return out + line;
}

QString GetHintForStatus(const TUserPresence &aUser, const TUserHintInfo &aInfo)
{
    try {
        const QString crlf = QStringLiteral("\r\n");
        const TUserStatus s = aUser.LineStatus;
        const bool dnd = aUser.LineStatusEx.Contains(ulseDND);
        auto lowerDateTime = [](Cardinal aDate) {
            return DateTimeToFriendlyText(UTCUnixToLocalDateTime(aDate), false).toLower();
        };
        QString hint;
        if (s == usDeletedFromStatus) {
            hint = GetUserStatusText(s, aInfo.Female) + GetLowerDateText(aUser.LastLineStatusDate);
        } else {
            if (dnd && s == usOnline) {
                hint = QStringLiteral("Не беспокоить");
                if (aUser.LastDNDDate)
                    hint += QStringLiteral(" c ") + lowerDateTime(aUser.LastDNDDate);
            } else if (s == usDndOffline) {
                hint = QStringLiteral("Не в сети");
            } else {
                hint = GetUserStatusText(s, aInfo.Female);
            }
            if (s != usOnline && (aUser.LastIdlefdDate || aUser.LastLineStatusDate))
                hint += GetStatusSinceText(aUser.LastIdlefdDate ? aUser.LastIdlefdDate : aUser.LastLineStatusDate);
            if (dnd && (s == usAway || s == usNA || s == usDndOffline) && aUser.LastDNDDate)
                hint += crlf + QStringLiteral("Не беспокоить c ") + lowerDateTime(aUser.LastDNDDate);
        }
        hint += crlf + aInfo.FullName;
        if (!aInfo.OrgName.isEmpty())
            hint += crlf + aInfo.OrgName;
        if (!aInfo.DeptName.isEmpty())
            hint += crlf + QStringLiteral("Отдел \"") + aInfo.DeptName + QLatin1Char('"');
        const QString live = BBCodeToPlainText(FormatDateAndText(aUser.LiveStatusDate, aUser.LiveStatusMsg, crlf), 0, false);
        if (!live.isEmpty())
            hint += crlf + WrapTextAt(live, 60);
        if (s != usDeletedFromStatus && aUser.FireDate) {
            if (!hint.isEmpty())
                hint += crlf;
            hint += QStringLiteral("Не работает с ") +
                    FormatDateTime(FormatSettings().ShortDateFormat, UTCUnixToLocalDateTime(aUser.FireDate));
        }
        return hint;
    } catch (...) {
        return QString();
    }
}

// ---------------------------------------------------------------- many people

TUsersPresence::TUsersPresence() : FTimerAwayToNA(std::make_unique<QTimer>())
{
    FTimerAwayToNA->setInterval(10000);
    FTimerAwayToNA->setSingleShot(false);
    QObject::connect(FTimerAwayToNA.get(), &QTimer::timeout, [this] { OnTimerAwayToNA(); });
}

TUsersPresence::~TUsersPresence() = default;

TUserPresence &TUsersPresence::Ensure(Integer aUserID)
{
    return FUsers[aUserID];
}

const TUserPresence *TUsersPresence::Find(Integer aUserID) const
{
    const auto it = FUsers.find(aUserID);
    return it == FUsers.end() ? nullptr : &it->second;
}

void TUsersPresence::SetLineStatus(Integer aUserID, TUserStatus aValue)
{
    TUserPresence &u = Ensure(aUserID);
    if (aValue == usOffline && u.FireDate != 0)
        aValue = usWantAsk;
    if (u.LineStatus == aValue)
        return;
    u.LineStatus = aValue;
    u.LastLineStatusDate = 0;
    u.LastIdlefdDate = 0;
    NotifyStatusChanged(aUserID);
}

void TUsersPresence::SetLineStatusEx(Integer aUserID, TUserLineStatusesEx aValue)
{
    TUserPresence &u = Ensure(aUserID);
    if (u.LineStatusEx == aValue)
        return;
    const bool onlyBit0 = (u.LineStatusEx.Bits() ^ aValue.Bits()) == 1u;
    u.LineStatusEx = aValue;
    if (!onlyBit0)
        NotifyStatusChanged(aUserID);
}

void TUsersPresence::SetLastIdlefdDate(Integer aUserID, Cardinal aValue)
{
    TUserPresence &u = Ensure(aUserID);
    if (u.LastIdlefdDate == aValue)
        return;
    u.LastIdlefdDate = aValue;
    NotifyStatusChanged(aUserID);
}

void TUsersPresence::SetStrLineStatus(Integer aUserID, const QString &aStrLineStatus, const QString &aReason)
{
    if (aUserID == CurrUserID && CurrUserID != 0)
        LogFmt(QStringLiteral("TUserElement.SetStrLineStatus to current user -> \"%s\" from %s"), {aStrLineStatus, aReason});
    TUserPresence &u = Ensure(aUserID);
    TUserLineStatusesEx flags;
    Cardinal idle = 0;
    bool arm = false;
    const TUserStatus status = ParseLineStatusText(aStrLineStatus, flags, u.LastLineStatusDate, idle, &arm);
    if (arm)
        startTimerAwayToNAIntervalRecalculate();
    SetLastIdlefdDate(aUserID, idle);
    if (u.LineStatusEx.Contains(ulseTypingMsg) && !aStrLineStatus.isEmpty())
        flags.Include(ulseTypingMsg);
    switch (PendingMsgs ? PendingMsgs(aUserID) : TPendingMsgs::None) {
    case TPendingMsgs::NotSent:
        flags.Include(ulseNotDeliveredMsgs);
        flags.Include(ulseNotSendedMsgs);
        break;
    case TPendingMsgs::NotDelivered: flags.Include(ulseNotDeliveredMsgs); break;
    case TPendingMsgs::Unread: flags.Include(ulseUnreadMsgs); break;
    case TPendingMsgs::None: break;
    }
    Cardinal dnd = 0;
    IntAfter(aStrLineStatus, QStringLiteral(";d="), dnd);
    u.LastDNDDate = dnd;
    u.DeviceType = ParseDeviceType(aStrLineStatus);
    if (status == u.LineStatus && flags == u.LineStatusEx)
        return;
    u.LineStatus = status;
    u.LineStatusEx = flags;
    NotifyStatusChanged(aUserID);
}

bool TUsersPresence::SetLiveStatusContent(Integer aUserID, const QString &aContent)
{
    TUserPresence &u = Ensure(aUserID);
    Cardinal date = 0;
    QString text;
    if (!aContent.isEmpty())
        ParseLiveStatusContent(aContent, date, text);
    if (date == u.LiveStatusDate && text == u.LiveStatusMsg)
        return false;
    u.LiveStatusDate = date;
    u.LiveStatusMsg = text;
    NotifyStatusChanged(aUserID);
    return true;
}

void TUsersPresence::DropAllStatuses()
{
    BeginStatusUpdate();
    struct TEnd
    {
        TUsersPresence *P;
        ~TEnd() { P->EndStatusUpdate(); }
    } end{this};
    for (auto &[id, u] : FUsers) {
        SetLineStatusEx(id, {});
        SetLineStatus(id, usWantAsk);
        u.DeviceType = udtDesktop;
        if (id != CurrUserID)
            SetLiveStatusContent(id, QString());
    }
    if (CurrUserID != 0 && FUsers.count(CurrUserID))
        SetStrLineStatus(CurrUserID, QString(), QStringLiteral("TCatalogUsers.DropAllStatuses"));
}

void TUsersPresence::EndStatusUpdate()
{
    --FUpdateStatusCount;
    if (FUpdateStatusCount <= 0)
        NotifyStatusChanged(0);
}

void TUsersPresence::NotifyStatusChanged(Integer aUserID)
{
    if (aUserID != 0)
        FStatusChangeList.insert(aUserID);
    if (FUpdateStatusCount > 0 || FStatusChangeList.empty())
        return;
    if (FStatusChangeList.size() == 1)
        SendKYTMessage(RM_IMAGE_CHANGED, kUsersCatalogID, *FStatusChangeList.begin());
    else
        SendKYTMessage(RM_IMAGE_CHANGED, kUsersCatalogID, 0);
    FStatusChangeList.clear();
}

void TUsersPresence::startTimerAwayToNAIntervalRecalculate()
{
    if (FTimerAwayToNA->isActive() && FTimerAwayToNA->interval() <= 3000)
        return;
    FTimerAwayToNA->stop();
    FTimerAwayToNA->setInterval(3000);
    FTimerAwayToNA->start();
}

void TUsersPresence::OnTimerAwayToNA()
{
    FTimerAwayToNA->stop();
    Cardinal nextDue = 0;
    const Cardinal now = PresenceNow();
    BeginStatusUpdate();
    try {
        for (auto &[id, u] : FUsers) {
            if (u.LineStatus != usAway || u.LastLineStatusDate == 0)
                continue;
            const Cardinal due = u.LastLineStatusDate + static_cast<Cardinal>(gAwayToNAInterval);
            if (due <= now) {
                u.LineStatus = usNA;
                NotifyStatusChanged(id);
            } else if (nextDue == 0 || due < nextDue) {
                nextDue = due;
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TCatalogUsers.OnTimerAwayToNA "), std::current_exception());
    }
    if (nextDue > 0) {
        const Int64 seconds = std::max<Int64>(10, Int64(nextDue) - Int64(now));
        FTimerAwayToNA->setInterval(static_cast<int>(seconds * 1000));
        FTimerAwayToNA->start();
    }
    EndStatusUpdate();
}
