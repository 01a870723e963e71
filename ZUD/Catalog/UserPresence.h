#pragma once
// The presence of people: a status text from the server read into a line status, status
// flags, the device and status times; live notes; the image names of a status; and the
// presence of many people with one repaint announcement per batch of changes and the
// timer that turns an away person into a not-available one after the interval.
//
// TUserPresence is the presence part of a person's catalogue element; TUsersPresence keeps
// it per person for the users catalogue. Main thread only. The UTC clock is injectable.
#include "TCPClient/UserStatus.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>

class QTimer;

enum TUserLineStatusEx : Byte {
    ulseSubscrSended,
    ulseDND,
    ulseVoip,
    ulseVoipBusy,
    ulseTypingMsg,
    ulseFileEx,
    ulseUnreadMsgs,
    ulseNotDeliveredMsgs,
    ulseNotSendedMsgs,
};

class TUserLineStatusesEx
{
public:
    constexpr TUserLineStatusesEx() = default;
    constexpr TUserLineStatusesEx(std::initializer_list<TUserLineStatusEx> aFlags)
    {
        for (TUserLineStatusEx f : aFlags)
            Include(f);
    }
    constexpr bool Contains(TUserLineStatusEx aFlag) const { return (FBits >> aFlag) & 1u; }
    constexpr void Include(TUserLineStatusEx aFlag) { FBits = static_cast<Word>(FBits | (1u << aFlag)); }
    constexpr void Exclude(TUserLineStatusEx aFlag) { FBits = static_cast<Word>(FBits & ~(1u << aFlag)); }
    constexpr Word Bits() const { return FBits; }
    constexpr bool operator==(const TUserLineStatusesEx &) const = default;

private:
    Word FBits = 0;
};

enum TUserDeviceType : Byte { udtDesktop, udtMobile, udtWeb, udtDesktopHome, udtDesktopLaptop };

// Seconds after which an away person counts as not available (1800 at start).
Integer AwayToNAInterval();
void SetAwayToNAInterval(Integer aSeconds);
// The UTC clock of the presence rules (Unix seconds); nullptr restores the system clock.
void SetPresenceClock(std::function<Cardinal()> aClock);
Cardinal PresenceNow();

// Reads a status text. aFlags receives the flags, aIdleFD the idle time; aStatusDate (the
// status time) is updated for away and not available. aArmAwayTimer is set when an away
// status still has to turn not available later.
TUserStatus ParseLineStatusText(const QString &aText, TUserLineStatusesEx &aFlags, Cardinal &aStatusDate,
                                Cardinal &aIdleFD, bool *aArmAwayTimer = nullptr);
// The device named in a status text (case-sensitive).
TUserDeviceType ParseDeviceType(const QString &aText);
// Reads a live note: true when it has a text.
bool ParseLiveStatusContent(const QString &aContent, Cardinal &aDate, QString &aText);
QString MakeStatusImageName(TUserStatus aStatus, TUserLineStatusesEx aFlags, bool aHasLiveMsg, bool aIncludeDevice,
                            TUserDeviceType aDeviceType, bool aAttention);

// What the message store knows of the signed-in user's messages to a person.
enum class TPendingMsgs : Byte { None, Unread, NotDelivered, NotSent };

struct TUserPresence
{
    TUserStatus LineStatus = usWantAsk;
    TUserLineStatusesEx LineStatusEx;
    Cardinal LastLineStatusDate = 0;
    Cardinal LastIdlefdDate = 0;
    Cardinal LastDNDDate = 0;
    TUserDeviceType DeviceType = udtDesktop;
    Cardinal LiveStatusDate = 0;
    QString LiveStatusMsg;
    Integer AttantionOn = 0;
    Cardinal FireDate = 0;

    bool UserOnDesktop() const { return DeviceType == udtDesktop || DeviceType == udtDesktopHome || DeviceType == udtDesktopLaptop; }
    QString GetRecourceForStatus(bool aIncludeDeviceType) const;
    int GetLineStatusForImgRes() const { return 0; }
};

// What the status hint says about the person besides the presence.
struct TUserHintInfo
{
    bool Female = false;
    QString FullName;
    QString OrgName;  // empty when no organisation is known
    QString DeptName; // empty without a department
};
// The status hint: status line, name, organisation, department, live note, dismissal.
// Any failure gives an empty hint.
QString GetHintForStatus(const TUserPresence &aUser, const TUserHintInfo &aInfo);
// Empty when the date is 0 or the text empty; else the friendly local date-and-time text
// of the date, the separator and the text.
QString FormatDateAndText(Cardinal aDate, const QString &aText, const QString &aSeparator);
// Breaks a text into lines of at most aColumns at blanks, hyphens and tabs (CR LF).
QString WrapTextAt(const QString &aText, int aColumns);

QString GetUserStatusIconName(const TUserPresence *aUser);
void GetUserStatusIcons(const TUserPresence *aUser, QString &aStatusIcon, QString &aLiveIcon, QString &aUnreadIcon,
                        QString &aSpare1, QString &aSpare2);

// The presence of the people of the users catalogue.
class TUsersPresence
{
public:
    TUsersPresence();
    ~TUsersPresence();

    TUserPresence &Ensure(Integer aUserID);
    const TUserPresence *Find(Integer aUserID) const;
    Integer CurrUserID = 0;
    // Asked for every status text read: what the message store knows of the signed-in
    // user's messages to the person.
    std::function<TPendingMsgs(Integer aUserID)> PendingMsgs;

    // The writers announce a change (SetLineStatusEx not for bit 0 alone).
    void SetLineStatus(Integer aUserID, TUserStatus aValue);
    void SetLineStatusEx(Integer aUserID, TUserLineStatusesEx aValue);
    void SetLastIdlefdDate(Integer aUserID, Cardinal aValue);
    void SetStrLineStatus(Integer aUserID, const QString &aStrLineStatus, const QString &aReason);
    bool SetLiveStatusContent(Integer aUserID, const QString &aContent);
    void DropAllStatuses();

    void BeginStatusUpdate() { ++FUpdateStatusCount; }
    void EndStatusUpdate();
    // Collects the person (0: none) and, outside a batch, announces what was collected.
    void NotifyStatusChanged(Integer aUserID);
    void startTimerAwayToNAIntervalRecalculate();
    void OnTimerAwayToNA();
    QTimer *TimerAwayToNA() const { return FTimerAwayToNA.get(); }

    static constexpr Integer kUsersCatalogID = 2;

private:
    std::map<Integer, TUserPresence> FUsers;
    std::unique_ptr<QTimer> FTimerAwayToNA;
    int FUpdateStatusCount = 0;
    std::set<Integer> FStatusChangeList;
};
