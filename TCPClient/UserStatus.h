#pragma once
// The presence vocabulary of the whole client: whether a user exists, the presence status
// with the string the client sends as its own status and the Russian text shown for it,
// short "since" and "time ago" texts next to statuses and message times, and the default
// sounds of received messages. The colours lists draw beside them are looks
// (SDK/Controls/StatusColors.h).
#include "platform/WinTypes.h"

#include <QString>

// Existence of a user in the contact list.
enum TUserState : Byte { usExist, usUnknown, usDeleted };

// Presence status of a user.
enum TUserStatus : Byte {
    usWantAsk,
    usOnline,
    usOffline,
    usAway,
    usNA,
    usDnd,
    usDndAway,
    usDndNA,
    usDndOffline,
    usDeletedFromStatus,
};
constexpr int USER_STATUS_COUNT = usDeletedFromStatus + 1;

// The status string the client sends to the server as its own status ("NONE", "OnLine",
// "" for offline, which ends the session, "AWAY", ...). Empty for a value outside the enum.
QString GetUserStatusStr(TUserStatus aStatus);
// The display text of a status; with aFemale the away, not-available and deleted texts
// take their feminine forms. Empty for a value outside the enum.
QString GetUserStatusText(TUserStatus aStatus, bool aFemale);
// The "do not disturb while offline" status reads as offline, "deleted" as do not disturb;
// every other value is returned unchanged.
TUserStatus NormalizeUserStatus(TUserStatus aStatus);

// " с " + the lower-cased friendly date-and-time text of a UTC time; empty for 0.
QString GetStatusSinceText(Cardinal aUTCUnix);
// " " + the lower-cased friendly date text of a UTC time; empty for 0.
QString GetLowerDateText(Cardinal aUTCUnix);
// How long ago a UTC time was: " только что" within the first minute, " N мин" within the
// hour, otherwise the "since" text. The difference to now is taken as an unsigned 32-bit
// number, so a time in the future counts as long ago. Empty for 0.
QString GetTimeAgoText(Cardinal aUTCUnix);
// Default sounds of a received message and of one received during a call, in the
// program's folder.
QString GetMsgSoundFile();
QString GetVoiceMsgSoundFile();
