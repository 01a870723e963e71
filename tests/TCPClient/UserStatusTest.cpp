// Presence strings and texts, "since" and "time ago" texts, the default sounds.
#include "TCPClient/UserStatus.h"
#include "tests/support/TestUtil.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "platform/DateTime.h"

#include "../SDK/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// One table row: the string GetUserStatusStr must give for a status and the two texts
// GetUserStatusText must give, the female one when its second argument is true. The literals are
// UTF-8, so the test converts them with fromUtf8 before comparing.
struct StatusCase
{
    TUserStatus Status;
    const char *Sent;
    const char *Text;
    const char *FemaleText;
};

// The two texts differ only where the Russian word takes a gender. usDndOffline shows the plain
// "do not disturb" text although its string names offline too, and usOffline has an empty string
// but still a text.
const StatusCase kStatusCases[] = {
    {usWantAsk, "NONE", "Не в Сети", "Не в Сети"},
    {usOnline, "OnLine", "В Сети", "В Сети"},
    {usOffline, "", "Не в Сети", "Не в Сети"},
    {usAway, "AWAY", "Неактивен", "Неактивна"},
    {usNA, "NA", "Неактивен", "Неактивна"},
    {usDnd, "DND", "Не беспокоить", "Не беспокоить"},
    {usDndAway, "DND;away;", "Не беспокоить, Неактивен", "Не беспокоить, Неактивна"},
    {usDndNA, "DND;na;", "Не беспокоить, Неактивен", "Не беспокоить, Неактивна"},
    {usDndOffline, "DND;offline;", "Не беспокоить", "Не беспокоить"},
    {usDeletedFromStatus, "offline;deleted;", "Удален", "Удалена"},
};

// Fixes the local clock for one test.
class FixedClock
{
public:
    explicit FixedClock(TDateTime aLocal)
    {
        // The lambda holds its own copy of the time, so the clock stands still until the guard
        // goes.
        SetNowOverride([aLocal] { return aLocal; });
    }
    // Without this reset the tests that run later in the same process would still see the fixed
    // time.
    ~FixedClock() { SetNowOverride(nullptr); }
};

Cardinal NowUnix()
{
    return static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
}

} // namespace

TEST(UserStatus, StringsAndTextsOfEveryStatus)
{
    // A status added to the enum without a row here stops the test at once.
    ASSERT_EQ(std::size(kStatusCases), static_cast<size_t>(USER_STATUS_COUNT));
    for (const StatusCase &c : kStatusCases) {
        SCOPED_TRACE(c.Sent);
        EXPECT_EQ(GetUserStatusStr(c.Status), QString::fromUtf8(c.Sent));
        EXPECT_EQ(GetUserStatusText(c.Status, false), QString::fromUtf8(c.Text));
        EXPECT_EQ(GetUserStatusText(c.Status, true), QString::fromUtf8(c.FemaleText));
    }
    // Values past the last status, the first one and a distant one, must give empty text.
    EXPECT_TRUE(GetUserStatusStr(static_cast<TUserStatus>(USER_STATUS_COUNT)).isEmpty());
    EXPECT_TRUE(GetUserStatusText(static_cast<TUserStatus>(200), true).isEmpty());
}

TEST(UserStatus, NormalizeFoldsOnlyTheTwoCompoundStatuses)
{
    for (int s = 0; s < USER_STATUS_COUNT; ++s) {
        const auto status = static_cast<TUserStatus>(s);
        // A deleted user folds to usDnd, not to usOffline; usDndAway and usDndNA stay as they are.
        const TUserStatus expected = status == usDndOffline ? usOffline : status == usDeletedFromStatus ? usDnd : status;
        EXPECT_EQ(NormalizeUserStatus(status), expected) << s;
    }
    EXPECT_EQ(NormalizeUserStatus(usDndNA), usDndNA);
}

TEST(UserStatus, SinceAndDateTextsAreLowerCasedFriendlyTexts)
{
    // Half past three in the afternoon keeps a moment three hours earlier (12:30) on the same day,
    // which the "today" text below needs.
    const FixedClock clock(EncodeDate(2024, 5, 17) + EncodeTime(15, 30, 0, 0));
    EXPECT_TRUE(GetStatusSinceText(0).isEmpty());
    EXPECT_TRUE(GetLowerDateText(0).isEmpty());
    const Cardinal earlier = NowUnix() - 3 * 3600;
    const TDateTime local = UTCUnixToLocalDateTime(earlier);
    EXPECT_EQ(GetStatusSinceText(earlier), QStringLiteral(" с ") + DateTimeToFriendlyText(local, false).toLower());
    EXPECT_EQ(GetLowerDateText(earlier), QStringLiteral(" ") + DateTimeToFriendlyText(local, true).toLower());
    EXPECT_EQ(GetLowerDateText(earlier), QStringLiteral(" сегодня"));
}

TEST(UserStatus, TimeAgoText)
{
    const FixedClock clock(EncodeDate(2024, 5, 17) + EncodeTime(15, 30, 0, 0));
    const Cardinal now = NowUnix();
    struct Case
    {
        Cardinal SecondsAgo;
        QString Expected;
    };
    // Minutes are cut, not rounded: 61 s gives 1 and 3599 s gives 59. From 3600 s on the "since"
    // text takes over.
    const Case cases[] = {
        {0, QStringLiteral(" только что")},
        {59, QStringLiteral(" только что")},
        {61, QStringLiteral(" 1 мин")},
        {59 * 60 + 59, QStringLiteral(" 59 мин")},
        {3600, GetStatusSinceText(now - 3600)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetTimeAgoText(now - c.SecondsAgo), c.Expected) << c.SecondsAgo;
    EXPECT_TRUE(GetTimeAgoText(now - 7200).startsWith(QStringLiteral(" с ")));
    // A time in the future wraps to a huge difference: it reads as long ago.
    EXPECT_EQ(GetTimeAgoText(now + 30), GetStatusSinceText(now + 30));
    EXPECT_TRUE(GetTimeAgoText(0).isEmpty());
}

TEST(UserStatus, SoundFiles)
{
    // Only the end of the path is compared, as the folder before it depends on where the program
    // runs.
    EXPECT_TRUE(GetMsgSoundFile().endsWith(QStringLiteral("/Sounds/incmsg.wav")));
    EXPECT_TRUE(GetVoiceMsgSoundFile().endsWith(QStringLiteral("/Sounds/bongo_h.wav")));
}
