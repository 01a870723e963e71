// The edit history of a notice as text and its window opened by a link.
#include "ZUD/Boards/NoticeHistoryView.h"

#include "SDK/AppTime.h"
#include "SDK/RichView/RFMessageForm.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/UIServices/KytLinks.h"
#include "platform/DateTime.h"
#include "platform/ui/Screen.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

namespace {

constexpr Cardinal kMe = 1001;
constexpr Cardinal kOther = 1002;
// Unix seconds for 2027-01-15 08:00 UTC, the day on which the first test stops the clock.
constexpr Int64 kDate = 1800000000;

QString Name(Cardinal aID)
{
    return aID == kMe ? QStringLiteral("Я") : QStringLiteral("Пётр");
}

// Composes the heading expected above one version. The date is worded relative to the current
// time, so this must run only after the clock has been stopped, or the wording could differ from
// the view's.
QString Header(Cardinal aSender, const char *aColor)
{
    return QStringLiteral("[color=%1]").arg(QLatin1String(aColor)) +
           DateTimeToFriendlyText(UTCUnixToLocalDateTime(kDate), false) + QLatin1Char(' ') + Name(aSender) +
           QStringLiteral(": [/color]");
}

} // namespace

TEST(NoticeHistoryViewTest, VersionsOldestFirstTheSeparatorOnlyAfterEarlierOnesAndTheBoldSubjectOnlyWhenSet)
{
    // The clock stands still: the friendly date of the versions is the same when the view
    // writes it and when the test does.
    const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    SetNowOverride([] { return EncodeDate(2027, 1, 15) + EncodeTime(15, 0, 0, 0); });
    const QString own = Header(kMe, "#1E6BB8");
    const QString other = Header(kOther, "#B03A2E");
    const QString sep = QStringLiteral("--------------------------");
    TNoticeHistory never;
    never.HasCurrent = true;
    never.Current = {kOther, kDate, QStringLiteral("Тема"), QStringLiteral("текст")};
    TNoticeHistory edited = never;
    // The second earlier version has neither subject nor text, so it must come out as the
    // placeholder line and not as a bare heading.
    edited.Earlier = {{kMe, kDate, QString(), QStringLiteral("первый")}, {kOther, kDate, QString(), QString()}};
    TNoticeHistory noSubject;
    noSubject.HasCurrent = true;
    noSubject.Current = {kMe, kDate, QString(), QStringLiteral("только текст")};
    // In the edited case the two earlier versions follow each other directly, and the separator
    // stands once, before the current version. The heading colour depends on whether the sender is
    // the id passed as the reader, here kMe.
    const struct
    {
        const char *Name;
        TNoticeHistory History;
        QString Expected;
    } cases[] = {
        {"never modified", never, other + QStringLiteral("[b]Тема[/b]\r\nтекст")},
        {"edited", edited,
         own + QStringLiteral("первый\r\n") + other + QStringLiteral("<пусто>\r\n") + sep + QStringLiteral("\r\n") + other +
             QStringLiteral("[b]Тема[/b]\r\nтекст")},
        {"no subject", noSubject, own + QStringLiteral("только текст")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(NoticeHistoryText(c.History, kMe, Name), c.Expected);
    }
}

TEST(NoticeHistoryViewTest, AFollowedLinkOpensTheWindowTitledWithTheNoticesCellName)
{
    kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, TRect(0, 0, 1280, 1024), 96, true)}};
    TForumController forums;
    InstallNoticeHistoryView();
    const kyttest::TFeatureActionsWatch urls(&kyttest::SendUrlOnTheBus);
    // The count is taken relative to what is open already, so the test does not depend on the
    // screen being empty.
    const auto before = Screen().Forms().size();
    ASSERT_TRUE(OpenKytUrl(nullptr, QStringLiteral("About.BoardMsg:A125")));
    TRFMessageForm *form = nullptr;
    for (TCustomForm *f : Screen().Forms())
        if (auto *m = dynamic_cast<TRFMessageForm *>(f))
            form = m;
    // Fatal checks, because the form is dereferenced right below.
    ASSERT_EQ(Screen().Forms().size(), before + 1);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Caption(), QStringLiteral("Сообщение №A125"));
    EXPECT_TRUE(form->Visible());
    form->Close();
    // The form may leave the screen's list some time after Close, so the count is awaited instead
    // of being read once.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Screen().Forms().size() == before; }));
    // The hook is shared state that outlives this test, so it is emptied for the tests that run
    // later.
    UCBViews().ShowNoticeHistory = nullptr;
}
