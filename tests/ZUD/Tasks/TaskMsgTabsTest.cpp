// The strip of open tasks with real mouse input offscreen: one tab per task, focus only when
// asked, the cut caption, the unread mark following the task, and the alarm-time question.
#include "ZUD/Tasks/TaskMsgTabs.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ResourceImages.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "platform/DateTime.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

struct TTaskTabsView
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TWTTaskMsgTabs *Tabs = nullptr;

    TTaskTabsView()
    {
        Form->SetBounds(0, 0, 640, 120);
        Tabs = new TWTTaskMsgTabs(Form.get());
        Tabs->SetParent(Form.get());
        kyttest::UseTestFont(Tabs->Font(), -12);
        Tabs->SetBounds(0, 0, 600, 24);
        Tabs->SetColor(clWhite);
        Form->Show();
    }
    QWidget *W() const { return Tabs->Widget(); }
    void ClickTab(Integer aIndex)
    {
        Tabs->EnsureLayout();
        const TRect r = Tabs->TabRect(aIndex);
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QTest::mouseMove(W(), at);
        QTest::mouseClick(W(), Qt::LeftButton, {}, at);
    }
};

std::unique_ptr<TTaskMsg> MakeTask(Cardinal aNum, const QString &aSubject)
{
    auto t = std::make_unique<TTaskMsg>(1, aNum);
    t->Subject = aSubject;
    t->SetStatus(100);
    return t;
}

// Local Unix seconds of now.
Int64 LocalNow()
{
    return GetUTCUnixNow() - LocalUnixToUTC(0);
}

TEST(TaskMsgTabs, OneTabPerTaskFocusedOnlyWhenAsked)
{
    TTaskTabsView v;
    auto a = MakeTask(1, QStringLiteral("Первая"));
    auto b = MakeTask(2, QStringLiteral("Вторая"));
    EXPECT_EQ(v.Tabs->ActiveTab(), nullptr);
    EXPECT_EQ(v.Tabs->ActiveTabTask(), nullptr);
    EXPECT_EQ(v.Tabs->AddTaskMsgTab(nullptr, true), nullptr);
    EXPECT_EQ(v.Tabs->Count(), 0);

    TWTTaskMsgTab *ta = v.Tabs->AddTaskMsgTab(a.get(), false);
    TWTTaskMsgTab *tb = v.Tabs->AddTaskMsgTab(b.get(), false);
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->Task(), b.get());
    EXPECT_EQ(tb->ItemIndex(), 1);
    EXPECT_EQ(v.Tabs->ActiveTabTask(), a.get());

    // The same task again: its tab, no new one, the focus where it was.
    EXPECT_EQ(v.Tabs->AddTaskMsgTab(b.get(), false), tb);
    EXPECT_EQ(v.Tabs->Count(), 2);
    EXPECT_EQ(v.Tabs->ActiveTab(), ta);
    // Asked to: the existing tab becomes the focused one.
    EXPECT_EQ(v.Tabs->AddTaskMsgTab(b.get(), true), tb);
    EXPECT_EQ(v.Tabs->Count(), 2);
    EXPECT_EQ(v.Tabs->ActiveTab(), tb);
    EXPECT_EQ(v.Tabs->GetTabByTaskMsg(a.get()), ta);

    // A click on the first tab makes its task the active one.
    v.ClickTab(0);
    EXPECT_EQ(v.Tabs->ActiveTabTask(), a.get());
    EXPECT_EQ(v.Tabs->GetTabByTaskMsg(nullptr), nullptr);
}

TEST(TaskMsgTabs, CaptionImageAndUnreadMarkFollowTheTask)
{
    const QString fifty(50, QChar(u'ж'));
    const QString fiftyOne = fifty + QStringLiteral("я");
    EXPECT_EQ(TaskTabCaption(fifty), fifty);
    EXPECT_EQ(TaskTabCaption(fiftyOne), fifty.left(40) + QStringLiteral(".."));
    EXPECT_EQ(TaskTabCaption(QString()), QString());

    TTaskTabsView v;
    auto whole = MakeTask(1, fifty);
    auto cut = MakeTask(2, fiftyOne);
    cut->IsNew = true;
    TWTTaskMsgTab *tw = v.Tabs->AddTaskMsgTab(whole.get(), true);
    TWTTaskMsgTab *tc = v.Tabs->AddTaskMsgTab(cut.get(), false);
    EXPECT_EQ(tw->Caption(), fifty);
    EXPECT_EQ(tc->Caption(), fifty.left(40) + QStringLiteral(".."));
    const Integer image = GetResourceImageIndex(GetTaskStatusImageName(*cut), 0, 16);
    EXPECT_GT(image, 0);
    EXPECT_EQ(tc->ImageIndex(), image);

    // New: the unread mark (the tab's highlight) shows, also on screen.
    EXPECT_EQ(tc->CountUnreadMessages(), 1);
    EXPECT_TRUE(tc->HighLite());
    EXPECT_FALSE(tw->HighLite());
    v.Tabs->EnsureLayout();
    const QImage marked = kyttest::RenderWidget(v.W());

    // Read: the mark stays until the next refresh, then goes.
    cut->IsNew = false;
    EXPECT_TRUE(tc->HighLite());
    tc->DoTaskMsgInfoChanged();
    EXPECT_EQ(tc->CountUnreadMessages(), 0);
    EXPECT_FALSE(tc->HighLite());
    const QImage plain = kyttest::RenderWidget(v.W());
    const TRect r = v.Tabs->TabRect(1);
    const QPoint inside(r.Left + 3, r.Bottom - 4);
    EXPECT_NE(kyttest::ColorAt(marked, inside.x(), inside.y()), kyttest::ColorAt(plain, inside.x(), inside.y()));

    // A new subject and a new state reach every tab through one refresh of the strip.
    cut->Subject = QStringLiteral("Короткая");
    cut->State = TASK_STATE_POSTPONED;
    cut->IsNew = true;
    v.Tabs->UpdateUsersInfo();
    EXPECT_EQ(tc->Caption(), QStringLiteral("Короткая"));
    EXPECT_EQ(tc->ImageIndex(), GetResourceImageIndex(GetTaskStatusImageName(*cut), 0, 16));
    EXPECT_NE(tc->ImageIndex(), image);
    EXPECT_TRUE(tc->HighLite());
}

TEST(TaskMsgTabs, TheAlarmTimeIsTheReminderInUtcAndAPassedOneBlinks)
{
    // The clock stands still: one reminder is a minute past, the other an hour ahead.
    const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    SetNowOverride([] { return EncodeDate(2026, 5, 12) + EncodeTime(15, 0, 0, 0); });
    TTaskTabsView v;
    auto due = MakeTask(1, QStringLiteral("Пора"));
    auto later = MakeTask(2, QStringLiteral("Позже"));
    auto none = MakeTask(3, QStringLiteral("Без напоминания"));
    due->DateRemind = static_cast<Cardinal>(LocalNow() - 60);
    later->DateRemind = static_cast<Cardinal>(LocalNow() + 3600);
    TWTTaskMsgTab *td = v.Tabs->AddTaskMsgTab(due.get(), false);
    TWTTaskMsgTab *tl = v.Tabs->AddTaskMsgTab(later.get(), false);
    TWTTaskMsgTab *tn = v.Tabs->AddTaskMsgTab(none.get(), false);

    EXPECT_EQ(static_cast<Int64>(v.Tabs->Perform(WM_WTTAB_GETALARMTIME, TaskTabParam(td))), LocalUnixToUTC(due->DateRemind));
    EXPECT_EQ(static_cast<Int64>(v.Tabs->Perform(WM_WTTAB_GETALARMTIME, TaskTabParam(tl))), LocalUnixToUTC(later->DateRemind));
    EXPECT_EQ(v.Tabs->Perform(WM_WTTAB_GETALARMTIME, TaskTabParam(tn)), 0);
    // A tab of another strip is not answered (nor followed).
    auto *other = new TWTTaskMsgTabs(v.Form.get());
    TWTTaskMsgTab *foreign = other->AddTaskMsgTab(due.get(), false);
    EXPECT_EQ(v.Tabs->Perform(WM_WTTAB_GETALARMTIME, TaskTabParam(foreign)), 0);

    EXPECT_TRUE(td->BlinkTypes() & tbtAlarm);
    EXPECT_FALSE(tl->BlinkTypes() & tbtAlarm);
    EXPECT_FALSE(tn->BlinkTypes() & tbtAlarm);
    EXPECT_GE(v.Tabs->getCountBlinkTab(), 1);

    // The reminder moved on: the next refresh stops the blinking.
    due->DateRemind = 0;
    td->DoTaskMsgInfoChanged();
    EXPECT_FALSE(td->BlinkTypes() & tbtAlarm);
}

} // namespace

namespace {

// Every picture a task's stage and state ask for is one of the program's: each layer of the
// name is a resource of the program, and the tab of such a task shows a picture at 16 pixels and at 24 (the
// 16 pixels of 144 PPI), different from stage to stage.
TEST(TaskMsgTabs, EveryStageHasItsPicture)
{
    TTaskTabsView v;
    std::vector<std::unique_ptr<TTaskMsg>> tasks;
    for (const Integer state : {TASK_STATE_OPEN, TASK_STATE_POSTPONED, TASK_STATE_CLOSED}) {
        std::set<QString> names;
        for (const Integer status : {80, 90, 96, 100, 125, 150, 175, 200, 210}) {
            SCOPED_TRACE(status);
            auto task = MakeTask(static_cast<Cardinal>(status * 10 + state), QStringLiteral("Этап"));
            task->SetStatus(status);
            task->State = state;
            const QString name = GetTaskStatusImageName(*task);
            names.insert(name);
            for (const Integer size : {16, 24})
                EXPECT_GE(GetResourceImageIndex(name, 0, size), 0) << name.toStdString() << " " << size;
            for (const QString &layer : name.split(QLatin1Char(';')))
                EXPECT_TRUE(QFile::exists(QStringLiteral(":/RCDATA/") + layer.section(QLatin1Char('$'), 0, 0)))
                    << layer.toStdString();
            TWTTaskMsgTab *tab = v.Tabs->AddTaskMsgTab(task.get(), false);
            EXPECT_EQ(tab->ImageIndex(), GetResourceImageIndex(name, 0, 16));
            EXPECT_GE(tab->ImageIndex(), 0);
            tasks.push_back(std::move(task));
        }
        EXPECT_EQ(names.size(), 9u);
    }
}

} // namespace
