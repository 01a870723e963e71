/*
 * Turns the status texts of users into presence data, builds icon names and hints from that data,
 * and moves people from away to not available as time passes. A text goes through SetStrLineStatus
 * to the parsers, the result is stored in the element's TUserPresence, and a change is announced
 * to the users catalogue. TUsersPresence gathers changes between BeginStatusUpdate and
 * EndStatusUpdate and sends them as one RM_IMAGE_CHANGED message. The parser and the timer use the
 * same clock and the same away interval, so both reach the same verdict on when away becomes not
 * available.
 */
#include "ZUD/Catalog/UserPresence.h"

#include "SDK/AppPaths.h"
#include "SDK/BBCodeStyleRec.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/DateTime.h"

#include <QTimer>

#include <algorithm>

namespace {

std::function<Cardinal()> gPresenceClock; // static: test hook

// The integer between aKey and the next ";"; 0 and false when absent, unterminated, empty
// or not a number.
bool IntAfter(const QString &aText, const QString &aKey, Cardinal &aValue)
{
    // Set first so that every failure leaves 0; SetStrLineStatus ignores the result for ";d=" and
    // relies on this.
    aValue = 0;
    const qsizetype p = aText.indexOf(aKey);
    if (p < 0)
        return false;
    const qsizetype from = p + aKey.size();
    // With the key ";idlefd=", the text "away;idlefd=8000;" gives 8000, while "away;idlefd=8000"
    // gives nothing for lack of the closing semicolon.
    const qsizetype end = aText.indexOf(QLatin1Char(';'), from);
    if (end < 0 || end == from)
        return false;
    bool ok = false;
    // A minus sign, letters or a number beyond 32 bits make this fail.
    const uint v = aText.mid(from, end - from).toUInt(&ok);
    if (!ok)
        return false;
    aValue = v;
    return true;
}

// Returns what lies between the first opening tag and the next closing one, or an empty string
// when either is missing. The match is exact: case counts, and a tag with attributes is not found.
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
    // Reached for a value outside the listed ones.
    return QStringLiteral("SVG_HUMAN_ONLINE");
}

} // namespace

Integer AwayToNAInterval()
{
    const TCatalogServices *set = TCatalogServices::Current();
    // Without services the interval is 1800 seconds, that is half an hour.
    return set ? set->AwayToNAInterval.load() : 1800;
}

void SetAwayToNAInterval(Integer aSeconds)
{
    // Raises when no services are installed, unlike the getter, which falls back to its default.
    TCatalogServices::Required().AwayToNAInterval = aSeconds;
}

void SetPresenceClock(std::function<Cardinal()> aClock)
{
    // An empty function brings the system clock back.
    gPresenceClock = std::move(aClock);
}

Cardinal PresenceNow()
{
    return gPresenceClock ? gPresenceClock() : static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
}

// Finds the status by looking for words in the lower-cased text, then ages an away status by the
// clock. aStatusDate is both input and output: the caller passes the stored date, and it is
// replaced only for away or not available with an idle time in the text.
TUserStatus ParseLineStatusText(const QString &aText, TUserLineStatusesEx &aFlags, Cardinal &aStatusDate,
                                Cardinal &aIdleFD, bool *aArmAwayTimer)
{
    aFlags = {};
    if (aArmAwayTimer)
        *aArmAwayTimer = false;
    // Returns before aStatusDate and aIdleFD are touched, so the caller must set both beforehand.
    if (aText.isEmpty())
        return usOffline;
    const QString t = aText.toLower();
    TUserStatus status;
    // The order of the tests decides when several words occur: deleted beats offline, and offline
    // beats the rest.
    if (t.contains(QLatin1String("deleted"))) {
        status = usDeletedFromStatus;
    } else if (t.contains(QLatin1String("offline"))) {
        status = usOffline;
        if (t.contains(QLatin1String("dnd"))) {
            aFlags.Include(ulseDND);
            status = usDndOffline;
        }
    } else {
        // Must come before the test for "na", since "inactive" contains those letters and would
        // otherwise become not available.
        if (t.contains(QLatin1String("away")) || t.contains(QLatin1String("inactive")))
            status = usAway;
        else if (t.contains(QLatin1String("na")))
            status = usNA;
        else
            status = usOnline;
        if (t.contains(QLatin1String("dnd")))
            aFlags.Include(ulseDND);
    }
    // Do not disturb suppresses the plain telephony flag, but a busy line below sets both
    // telephony flags regardless.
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
        // Date 0 means the start of the absence is unknown, so the status stays away and no timer
        // is asked for.
        if (status == usAway && aStatusDate != 0) {
            const Cardinal now = PresenceNow();
            // With an interval of 1800 and the clock at 10000, idle time 8000 gives 2000 seconds
            // and not available; 9000 gives 1000 seconds, so the status stays away and the timer
            // is armed. A date ahead of the clock also stays away, and the first comparison keeps
            // it apart.
            if (now >= aStatusDate && Int64(now) - Int64(aStatusDate) >= AwayToNAInterval())
                status = usNA;
            else if (aArmAwayTimer)
                *aArmAwayTimer = true;
        }
    }
    return status;
}

// Looks for whole words between semicolons, with case as written. Home and laptop count only next
// to desktop: "online;desktop;laptop;" is a laptop, while "online;laptop;" falls through to plain
// desktop.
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
    // When this tag is there it decides alone: if its value is not a number the date is 0, and
    // livedate is not tried.
    if (aContent.contains(QLatin1String("<dategmt>"))) {
        aDate = TagText(aContent, QStringLiteral("dategmt")).toUInt();
    } else {
        const uint local = TagText(aContent, QStringLiteral("livedate")).toUInt();
        // livedate holds local time and is converted, so aDate is in UTC either way.
        aDate = local ? static_cast<Cardinal>(UnixLocalToUTCStd(local)) : 0;
    }
    // A message without a usable date is dropped. A date without a message is still handed back in
    // aDate, though the result is false.
    if (aDate != 0)
        aText = TagText(aContent, QStringLiteral("livemsg"));
    return !aText.isEmpty();
}

// Builds a list of image names joined by semicolons, the base image first and the marks after it.
// An away desktop user with do not disturb and a live message gives
// "SVG_ONLINE_PC;SVG_LIVE_MSG_TPR;SVG_ADD_AWAY;SVG_ADD_DND_1".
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
    // At most one message mark is shown. Not sent is tested before not delivered because
    // SetStrLineStatus sets both flags for unsent messages.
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
    // The do not disturb mark has a second form for use beside the away or not available mark.
    if (aFlags.Contains(ulseDND))
        name += (aStatus == usAway || aStatus == usNA) ? QStringLiteral(";SVG_ADD_DND_1") : QStringLiteral(";SVG_ADD_DND_0");
    if (aAttention)
        name += QStringLiteral(";BM1X1_BTN_ATTENTION_ON");
    return name;
}

QString GetUserStatusIconName(const TUserPresence *aUser)
{
    if (!aUser)
        return QString();
    // Typing replaces the whole icon, whatever the line status is.
    if (aUser->LineStatusEx.Contains(ulseTypingMsg))
        return QStringLiteral("SVG_TYPING_PENCIL");
    switch (aUser->LineStatus) {
    case usWantAsk: return QStringLiteral("SVG_BASE_STATUS_GRAY");
    case usOffline: return QStringLiteral("SVG_BASE_STATUS_OFFLINE");
    case usDndOffline: return QStringLiteral("SVG_BASE_STATUS_OFFLINE;SVG_ADD_DND");
    case usDeletedFromStatus: return QStringLiteral("SVG_ADD_STATUS_DELETED");
    // Online, away and not available go on to the device image and its marks; the statuses above
    // are complete as returned.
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
    // Cleared before the null check, so a caller that reuses its strings is not left with another
    // user's icons.
    aLiveIcon.clear();
    aUnreadIcon.clear();
    aSpare1.clear();
    aSpare2.clear();
    if (!aUser)
        return;
    if (!aUser->LiveStatusMsg.isEmpty())
        aLiveIcon = QStringLiteral("SVG_LIVE_MSG");
    // Here unsent and undelivered messages come before unread ones, a different order from
    // MakeStatusImageName.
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
            // The carried rest holds no break character, as the cut was at the last one.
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
        // A deleted user gets the status and its date, without the do not disturb and since parts.
        if (s == usDeletedFromStatus) {
            hint = GetUserStatusText(s, aInfo.Female) + GetLowerDateText(aUser.LastLineStatusDate);
        } else {
            // For someone online, do not disturb takes the place of the status text; in the other
            // states it gets a line of its own further down.
            if (dnd && s == usOnline) {
                hint = QStringLiteral("Не беспокоить");
                if (aUser.LastDNDDate)
                    hint += QStringLiteral(" c ") + lowerDateTime(aUser.LastDNDDate);
            } else if (s == usDndOffline) {
                hint = QStringLiteral("Не в сети");
            } else {
                hint = GetUserStatusText(s, aInfo.Female);
            }
            // The idle time is preferred to the status date when both are known.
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
        // The markup is removed before wrapping, so the 60 columns count the text the user sees.
        const QString live = BBCodeToPlainText(FormatDateAndText(aUser.LiveStatusDate, aUser.LiveStatusMsg, crlf), 0, false);
        if (!live.isEmpty())
            hint += crlf + WrapTextAt(live, 60);
        if (s != usDeletedFromStatus && aInfo.FireDate) {
            if (!hint.isEmpty())
                hint += crlf;
            hint += QStringLiteral("Не работает с ") +
                    FormatDateTime(FormatSettings().ShortDateFormat, UTCUnixToLocalDateTime(aInfo.FireDate));
        }
        return hint;
    } catch (...) {
        // A hint is only decoration: any error gives an empty one and does not reach the caller.
        return QString();
    }
}

QString GetUserStatusIconName(const TUserElement *aUser)
{
    return aUser ? GetUserStatusIconName(&aUser->Presence()) : QString();
}

void GetUserStatusIcons(const TUserElement *aUser, QString &aStatusIcon, QString &aLiveIcon, QString &aUnreadIcon,
                        QString &aSpare1, QString &aSpare2)
{
    // A missing user is passed on as a null presence, so the output strings are still cleared.
    GetUserStatusIcons(aUser ? &aUser->Presence() : nullptr, aStatusIcon, aLiveIcon, aUnreadIcon, aSpare1, aSpare2);
}

// ---------------------------------------------------------------- one person

void TUserElement::AnnounceStatus()
{
    // An element without a users catalogue changes silently.
    if (TCatalogUsers *users = Users())
        users->NotifyStatusChanged(this);
}

const TUserPresence &TUserElement::NoPresence()
{
    // One default object shared by everyone, handed out as const so that nobody writes to it.
    static const TUserPresence none;
    return none;
}

// Creates the record on the first write. The setters compare through Presence() first, so storing
// a value that is already in force creates nothing.
TUserPresence &TUserElement::PresenceToWrite()
{
    if (!FPresence)
        FPresence = std::make_unique<TUserPresence>();
    return *FPresence;
}

void TUserElement::SetDeviceType(TUserDeviceType Value)
{
    // Stored without an announcement, unlike the other setters.
    if (Presence().DeviceType != Value)
        PresenceToWrite().DeviceType = Value;
}

void TUserElement::SetLineStatus(TUserStatus Value)
{
    // Someone with a fire date is not shown as offline. The swap comes before the comparison, so a
    // repeated offline for that person is seen as no change.
    if (Value == usOffline && FireDate() != 0)
        Value = usWantAsk;
    if (Presence().LineStatus == Value)
        return;
    TUserPresence &p = PresenceToWrite();
    p.LineStatus = Value;
    // Both dates belong to the status being left. Code that must keep them writes the presence
    // directly, as SetStrLineStatus and OnTimerAwayToNA do.
    p.LastLineStatusDate = 0;
    p.LastIdlefdDate = 0;
    AnnounceStatus();
}

void TUserElement::SetLineStatusEx(TUserLineStatusesEx Value)
{
    if (Presence().LineStatusEx == Value)
        return;
    // True when the lowest bit is the single difference: 5 to 4 differs by 1 and is stored
    // silently, while 5 to 6 differs by 3 and is announced.
    const bool onlyBit0 = (Presence().LineStatusEx.Bits() ^ Value.Bits()) == 1u;
    PresenceToWrite().LineStatusEx = Value;
    if (!onlyBit0)
        AnnounceStatus();
}

void TUserElement::SetLastLineStatusDate(Cardinal Value)
{
    if (Presence().LastLineStatusDate == Value)
        return;
    PresenceToWrite().LastLineStatusDate = Value;
    AnnounceStatus();
}

void TUserElement::SetLastIdlefdDate(Cardinal Value)
{
    if (Presence().LastIdlefdDate == Value)
        return;
    PresenceToWrite().LastIdlefdDate = Value;
    AnnounceStatus();
}

void TUserElement::SetLastDNDDate(Cardinal Value)
{
    if (Presence().LastDNDDate == Value)
        return;
    PresenceToWrite().LastDNDDate = Value;
    AnnounceStatus();
}

// Applies a whole status text: status, flags, dates and device type. Flags that the text does not
// carry, typing and pending messages, are added before the comparison, otherwise each new text
// would wipe them.
void TUserElement::SetStrLineStatus(const QString &aStrLineStratus, const QString &aReason)
{
    TCatalogUsers *users = Users();
    if (users && users->CurrUserID() == ElID())
        LogFmt(QStringLiteral("TUserElement.SetStrLineStatus to current user -> \"%s\" from %s"), {aStrLineStratus, aReason});
    TUserLineStatusesEx flags;
    Cardinal idle = 0;
    bool arm = false;
    // Starts from the stored date because the parser leaves it alone when the text has no idle
    // time, and ages the away status by it.
    Cardinal statusDate = Presence().LastLineStatusDate;
    const TUserStatus status = ParseLineStatusText(aStrLineStratus, flags, statusDate, idle, &arm);
    // Written past the setter so that this date alone causes no announcement.
    if (statusDate != Presence().LastLineStatusDate)
        PresenceToWrite().LastLineStatusDate = statusDate;
    if (arm && users)
        users->startTimerAwayToNAIntervalRecalculate();
    // Announces by itself when the idle time differs, before the new status is stored.
    SetLastIdlefdDate(idle);
    // The parser never yields the typing flag, so it is carried over from the old state; an empty
    // text ends it.
    if (Presence().LineStatusEx.Contains(ulseTypingMsg) && !aStrLineStratus.isEmpty())
        flags.Include(ulseTypingMsg);
    auto *pendingMsgs = CatalogHooks().PendingMsgs;
    // Without a hook nobody has pending messages.
    switch (pendingMsgs ? pendingMsgs(ElID()) : TPendingMsgs::None) {
    case TPendingMsgs::NotSent:
        flags.Include(ulseNotDeliveredMsgs);
        flags.Include(ulseNotSendedMsgs);
        break;
    case TPendingMsgs::NotDelivered: flags.Include(ulseNotDeliveredMsgs); break;
    case TPendingMsgs::Unread: flags.Include(ulseUnreadMsgs); break;
    case TPendingMsgs::None: break;
    }
    Cardinal dnd = 0;
    // Gives 0 when the text has no ";d=" part, which clears an earlier date.
    IntAfter(aStrLineStratus, QStringLiteral(";d="), dnd);
    if (dnd != Presence().LastDNDDate)
        PresenceToWrite().LastDNDDate = dnd;
    SetDeviceType(ParseDeviceType(aStrLineStratus));
    if (status == Presence().LineStatus && flags == Presence().LineStatusEx)
        return;
    // Written directly, since SetLineStatus would zero the dates stored just above. Status and
    // flags also change together under a single announcement.
    TUserPresence &p = PresenceToWrite();
    p.LineStatus = status;
    p.LineStatusEx = flags;
    AnnounceStatus();
}

// Returns whether anything changed. Empty content yields date 0 and no text, which is how a live
// status is removed.
bool TUserElement::SetLiveStatusContent(const QString &aLiveStatusContent)
{
    Cardinal date = 0;
    QString text;
    if (!aLiveStatusContent.isEmpty())
        ParseLiveStatusContent(aLiveStatusContent, date, text);
    if (date == Presence().LiveStatusDate && text == Presence().LiveStatusMsg)
        return false;
    TUserPresence &p = PresenceToWrite();
    p.LiveStatusDate = date;
    p.LiveStatusMsg = text;
    AnnounceStatus();
    return true;
}

QString TUserElement::GetRecourceForStatus(bool aIncludeDeviceType) const
{
    const TUserPresence &p = Presence();
    return MakeStatusImageName(p.LineStatus, p.LineStatusEx, !p.LiveStatusMsg.isEmpty(), aIncludeDeviceType, p.DeviceType,
                               AttantionOn() == 1);
}

QString TUserElement::GetHintForStatus() const
{
    try {
        TUserHintInfo info;
        info.Female = IsFemale();
        info.FullName = FullName();
        // Checked first, because the organisation element is used below without a null test.
        if (IsOrgDetected())
            info.OrgName = OrgElement()->ViewName();
        if (SectionElement())
            info.DeptName = SectionElement()->ViewName();
        info.FireDate = FireDate();
        // The leading colons are needed: the member of the same name hides the free function.
        return ::GetHintForStatus(Presence(), info);
    } catch (...) {
        return QString();
    }
}

// ---------------------------------------------------------------- many people

int AwayToNAWaitMs(Int64 aDue, Int64 aNow)
{
    // Waits at least 10 seconds: due 1005 at time 1000 gives 10000 ms, and an overdue time gives
    // the same. The upper limit is applied in seconds, before the multiplication, so a far due
    // time cannot overflow the int.
    const Int64 seconds = std::max<Int64>(10, aDue - aNow);
    return static_cast<int>(std::min<Int64>(seconds, kAwayToNAMaxWaitMs / 1000) * 1000);
}

TUsersPresence::TUsersPresence(TCatalogUsers &aUsers)
    : FUsers(aUsers), FTimerAwayToNA(std::make_unique<QTimer>()), FStatusChangeList(std::make_unique<TElementList>())
{
    // Only prepared here; the timer first runs when a status text arms it.
    FTimerAwayToNA->setInterval(10000);
    FTimerAwayToNA->setSingleShot(false);
    QObject::connect(FTimerAwayToNA.get(), &QTimer::timeout, [this] { OnTimerAwayToNA(); });
}

TUsersPresence::~TUsersPresence() = default;

void TUsersPresence::DropAllStatuses()
{
    BeginStatusUpdate();
    // Ends the update on every way out, an exception included; otherwise the count would stay
    // raised and later changes would never be sent.
    struct TEnd
    {
        TUsersPresence *P;
        ~TEnd() { P->EndStatusUpdate(); }
    } end{this};
    const Integer me = FUsers.CurrUserID();
    for (int i = 0; i < FUsers.CountElements(); ++i) {
        auto *u = dynamic_cast<TUserElement *>(FUsers.GetElementByIndex(i));
        if (!u)
            continue;
        u->SetLineStatusEx({});
        u->SetLineStatus(usWantAsk);
        u->SetDeviceType(udtDesktop);
        // The current user's own live message is kept.
        if (u->ElID() != me)
            u->SetLiveStatusContent(QString());
    }
    if (TUserElement *current = FUsers.CurrUserElement())
        current->SetStrLineStatus(QString(), QStringLiteral("TCatalogUsers.DropAllStatuses"));
}

void TUsersPresence::EndStatusUpdate()
{
    --FUpdateStatusCount;
    // Only the outermost end sends. The count is held at 0 so that an extra end does not unbalance
    // later updates.
    if (FUpdateStatusCount <= 0) {
        FUpdateStatusCount = 0;
        NotifyStatusChanged(nullptr);
    }
}

// Adds the element to the waiting list and sends the list unless an update is open; null means
// send what has gathered. One element is announced with its catalogue and element ids, several
// with the users catalogue's id and 0.
void TUsersPresence::NotifyStatusChanged(TBaseElement *aElement)
{
    // The same person changed several times counts once, so the message still names that person.
    if (aElement)
        FStatusChangeList->AddUniq(aElement);
    if (FUpdateStatusCount > 0 || FStatusChangeList->Count() == 0)
        return;
    if (FStatusChangeList->Count() == 1) {
        TBaseElement *e = FStatusChangeList->GetFirst();
        SendKYTMessage(RM_IMAGE_CHANGED, static_cast<WPARAM>(e->CatID()), static_cast<LPARAM>(e->ElID()));
    } else {
        SendKYTMessage(RM_IMAGE_CHANGED, static_cast<WPARAM>(FUsers.ID()), 0);
    }
    // Emptied after sending, so the next change starts a new message.
    FStatusChangeList->Clear();
}

void TUsersPresence::startTimerAwayToNAIntervalRecalculate()
{
    // A timer already this short is left running, so a stream of status texts cannot keep pushing
    // it back. A longer wait is cut to 3 seconds, and the tick then works out the proper one.
    if (FTimerAwayToNA->isActive() && FTimerAwayToNA->interval() <= 3000)
        return;
    FTimerAwayToNA->stop();
    FTimerAwayToNA->setInterval(3000);
    FTimerAwayToNA->start();
}

void TUsersPresence::OnTimerAwayToNA()
{
    // The timer repeats, so it is stopped here and started again only when somebody still has a
    // due time ahead.
    FTimerAwayToNA->stop();
    // Status times are unsigned 32-bit seconds from the server: the due times are reckoned
    // in 64 bits, so a time near the end of the range does not wrap round into the past.
    Int64 nextDue = 0;
    const Int64 now = PresenceNow();
    BeginStatusUpdate();
    try {
        for (int i = 0; i < FUsers.CountElements(); ++i) {
            auto *u = dynamic_cast<TUserElement *>(FUsers.GetElementByIndex(i));
            // Without a status date there is no due time, so such a person stays away.
            if (!u || u->LineStatus() != usAway || u->LastLineStatusDate() == 0)
                continue;
            // Date 10000 with an interval of 1800 is due at 11800: at 11800 the person becomes not
            // available, at 11000 the time is a candidate for the next tick.
            const Int64 due = Int64(u->LastLineStatusDate()) + AwayToNAInterval();
            if (due <= now) {
                // Written directly, since SetLineStatus would reset the date on which the absence
                // began.
                u->PresenceToWrite().LineStatus = usNA;
                NotifyStatusChanged(u);
            } else if (nextDue == 0 || due < nextDue) {
                nextDue = due;
            }
        }
    } catch (...) {
        // Caught here so that the timer is still set and the update still ended.
        LogException(QStringLiteral("TCatalogUsers.OnTimerAwayToNA "), std::current_exception());
    }
    if (nextDue > 0) {
        // Waits for the earliest due time found; after a capped wait the tick finds nobody due and
        // sets the timer again.
        FTimerAwayToNA->setInterval(AwayToNAWaitMs(nextDue, now));
        FTimerAwayToNA->start();
    }
    // Sends one message for everyone changed in this pass, or none when nobody was.
    EndStatusUpdate();
}
