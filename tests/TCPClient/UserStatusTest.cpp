// Presence strings and texts, "since" and "time ago" texts and colours.
#include "TCPClient/UserStatus.h"
#include "tests/support/TestUtil.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "platform/Colors.h"
#include "platform/DateTime.h"

#include "../SDK/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

struct StatusCase
{
    TUserStatus Status;
    const char *Sent;
    const char *Text;
    const char *FemaleText;
};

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
        SetNowOverride([aLocal] { return aLocal; });
    }
    ~FixedClock() { SetNowOverride(nullptr); }
};

Cardinal NowUnix()
{
    return static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
}

} // namespace

TEST(UserStatus, StringsAndTextsOfEveryStatus)
{
    ASSERT_EQ(std::size(kStatusCases), static_cast<size_t>(USER_STATUS_COUNT));
    for (const StatusCase &c : kStatusCases) {
        SCOPED_TRACE(c.Sent);
        EXPECT_EQ(GetUserStatusStr(c.Status), QString::fromUtf8(c.Sent));
        EXPECT_EQ(GetUserStatusText(c.Status, false), QString::fromUtf8(c.Text));
        EXPECT_EQ(GetUserStatusText(c.Status, true), QString::fromUtf8(c.FemaleText));
    }
    EXPECT_TRUE(GetUserStatusStr(static_cast<TUserStatus>(USER_STATUS_COUNT)).isEmpty());
    EXPECT_TRUE(GetUserStatusText(static_cast<TUserStatus>(200), true).isEmpty());
}

TEST(UserStatus, NormalizeFoldsOnlyTheTwoCompoundStatuses)
{
    for (int s = 0; s < USER_STATUS_COUNT; ++s) {
        const auto status = static_cast<TUserStatus>(s);
        const TUserStatus expected = status == usDndOffline ? usOffline : status == usDeletedFromStatus ? usDnd : status;
        EXPECT_EQ(NormalizeUserStatus(status), expected) << s;
    }
    EXPECT_EQ(NormalizeUserStatus(usDndNA), usDndNA);
}

TEST(UserStatus, SinceAndDateTextsAreLowerCasedFriendlyTexts)
{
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

TEST(UserStatus, TimeAgoColourByTenthsOfAnHour)
{
    const TDateTime now = EncodeDate(2024, 5, 17) + EncodeTime(15, 30, 0, 0);
    const FixedClock clock(now);
    struct Case
    {
        int MinutesAgo;
        bool Found;
        TColor Color;
    };
    const TColor untouched = RGBColor(1, 2, 3);
    const Case cases[] = {
        {0, true, RGBColor(0xFF, 0x00, 0x00)},
        {59, true, RGBColor(0xFF, 0x00, 0x00)},
        {60, true, RGBColor(0xFF, 0x5A, 0xAD)},
        {119, true, RGBColor(0xFF, 0x5A, 0xAD)},
        {120, true, RGBColor(0xEF, 0x00, 0xEF)},
        {239, true, RGBColor(0xEF, 0x00, 0xEF)},
        {240, true, RGBColor(0xDE, 0xA5, 0xCE)},
        {480, true, RGBColor(0xDE, 0xA5, 0xCE)},
        {485, true, RGBColor(0xDE, 0xA5, 0xCE)}, // 8.08 hours: still tenth 80
        {486, false, untouched},               // 8 hours 6 minutes: tenth 81
        {-30, true, RGBColor(0xFF, 0x00, 0x00)}, // the distance counts both ways
    };
    for (const Case &c : cases) {
        TColor color = untouched;
        EXPECT_EQ(GetTimeAgoColor(IncMinute(now, -c.MinutesAgo), color), c.Found) << c.MinutesAgo;
        EXPECT_EQ(color, c.Color) << c.MinutesAgo;
    }
}

TEST(UserStatus, AltRowColourAndSoundFiles)
{
    EXPECT_EQ(GetAltRowColor(), RGBColor(0xE4, 0xE4, 0xE4));
    const kyttest::TScopeExit restore([] { SetAltRowColor(RGBColor(0xE4, 0xE4, 0xE4)); });
    SetAltRowColor(RGBColor(0x10, 0x20, 0x30));
    EXPECT_EQ(GetAltRowColor(), RGBColor(0x10, 0x20, 0x30));
    SetAltRowColor(RGBColor(0xE4, 0xE4, 0xE4));
    EXPECT_TRUE(GetMsgSoundFile().endsWith(QStringLiteral("/Sounds/incmsg.wav")));
    EXPECT_TRUE(GetVoiceMsgSoundFile().endsWith(QStringLiteral("/Sounds/bongo_h.wav")));
}
