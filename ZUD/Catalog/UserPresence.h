#pragma once
// The presence of people: a status text from the server read into a line status, status
// flags, the device and status times; live notes; the image names of a status; and the
// presence of many people with one repaint announcement per batch of changes and the
// timer that turns an away person into a not-available one after the interval.
//
// The presence of a person is part of his element in the users catalogue (TUserElement:
// its writers and image and hint readers are defined with these rules); TUsersPresence is
// the users catalogue's part that batches the announcements, runs the away timer and drops
// every status. Main thread only. The UTC clock is injectable.
#include "TCPClient/UserStatus.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>

class QTimer;
class TBaseElement;
class TCatalogUsers;
class TElementList;
class TUserElement;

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

// What the server says of a person's presence, as his element keeps it. The dismissal date
// and the attention mark belong to the element itself.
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

    bool UserOnDesktop() const { return DeviceType == udtDesktop || DeviceType == udtDesktopHome || DeviceType == udtDesktopLaptop; }
};

// What the status hint says about the person besides the presence.
struct TUserHintInfo
{
    bool Female = false;
    QString FullName;
    QString OrgName;  // empty when no organisation is known
    QString DeptName; // empty without a department
    Cardinal FireDate = 0;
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
// The same of a user element; empty for nil.
QString GetUserStatusIconName(const TUserElement *aUser);
void GetUserStatusIcons(const TUserElement *aUser, QString &aStatusIcon, QString &aLiveIcon, QString &aUnreadIcon,
                        QString &aSpare1, QString &aSpare2);

// The longest the away timer sleeps at once: a status time far ahead (or a clock set back)
// wakes it once a day to look again, instead of a wait the timer cannot hold.
inline constexpr int kAwayToNAMaxWaitMs = 24 * 60 * 60 * 1000;
// The timer interval for a due time aDue (UTC seconds) seen at aNow: at least 10 s, at most
// kAwayToNAMaxWaitMs.
int AwayToNAWaitMs(Int64 aDue, Int64 aNow);

// The users catalogue's presence part: one announcement (RM_IMAGE_CHANGED) per batch of
// status changes, the away-to-not-available timer and the drop of every status.
class TUsersPresence
{
public:
    explicit TUsersPresence(TCatalogUsers &aUsers);
    ~TUsersPresence();
    TUsersPresence(const TUsersPresence &) = delete;
    TUsersPresence &operator=(const TUsersPresence &) = delete;

    void BeginStatusUpdate() { ++FUpdateStatusCount; }
    // At the outermost end: the changes collected meanwhile are announced.
    void EndStatusUpdate();
    // Collects the user (nil: none) and, outside a batch, announces what was collected:
    // one user by his ids, several as the whole users catalogue (wParam 2, lParam 0).
    void NotifyStatusChanged(TBaseElement *aElement);
    TElementList &StatusChangeList() { return *FStatusChangeList; }
    // On going offline: every user without status, flags and live note (the signed-in one
    // keeps his note and reads as offline), announced once.
    void DropAllStatuses();
    void startTimerAwayToNAIntervalRecalculate();
    void OnTimerAwayToNA();
    QTimer *TimerAwayToNA() const { return FTimerAwayToNA.get(); }

private:
    TCatalogUsers &FUsers;
    std::unique_ptr<QTimer> FTimerAwayToNA;
    int FUpdateStatusCount = 0;
    std::unique_ptr<TElementList> FStatusChangeList;
};
