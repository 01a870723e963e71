// The change history of a task message: the "История" link of an edited message clicked
// with the mouse opens it with every version in order, a rule before the current one and the
// authors' header styles; a message never edited gives "Нет информации". The window's state:
// the deadline hint's end date picker, the watch item of a user who switched watching off,
// the help topic.
#include "ZUD/Tasks/FormTaskTyping.h"
#include "tests/ZUD/Tasks/TaskTypingFixture.h"
#include "ZUD/Tasks/TaskChangeHistoryView.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/HelpSystem.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFLine.h"
#include "SDK/RichView/RFTypes.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeText.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/Data/TaskChangeSend.h"
#include "ZUD/Tasks/Data/TaskSendJobs.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/AttentionPicker.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace task_typing_history_test {

using namespace kyttest;

// The user every window here runs as: it has to equal kUser of the base fixture, which hands that
// number to the task store as the current user. kBoss likewise repeats the base's kCustomer.
constexpr Integer kMe = 1001;
constexpr Integer kBoss = 1002;
// Seconds since 1970. Messages are stored at kAt plus a small offset, so their order in time is
// fixed and a test can name the exact moment of each one.
constexpr Cardinal kAt = 1700000000;

// Every item of a tree, depth first.
void Walk(TRFItem *aItem, const std::function<void(TRFItem *)> &aVisit)
{
    // Lets callers pass a view's root without checking it.
    if (!aItem)
        return;
    aVisit(aItem);
    // A container is visited before its children, and its text includes theirs. A visitor that
    // compares text must therefore skip TRFItems itself, or it meets the same words twice. The
    // visitor must not add or remove items, as the loop goes by index.
    if (auto *items = dynamic_cast<TRFItems *>(aItem))
        for (Integer i = 0; i < items->Count(); ++i)
            Walk(items->GetItemByIndex(i), aVisit);
}

// Messages written with Store go through the task store, the window shows them, and what the
// window would open or say lands in Captions, CommentView and Told. The tests then check the items
// of the views or click their real screen positions.
struct TaskTypingHistoryTest : tasktest::TTaskTypingFixture
{
    // Filled only in a test that points the window's Notice at it.
    QStringList Told;
    // The comment window's stand-in: its caption and view.
    std::unique_ptr<TForm> Comment;
    // Borrowed: the control is created with Comment as its owner and parent, so the pointer is
    // good only as long as Comment lives.
    TRFControl *CommentView = nullptr;
    QStringList Captions;

    TaskTypingHistoryTest()
    {
        Comment = std::make_unique<TForm>(nullptr);
        Comment->SetBounds(0, 0, 400, 300);
        CommentView = new TRFControl(Comment.get());
        CommentView->SetParent(Comment.get());
        CommentView->SetAlign(alClient);
        // As the comment window reads: from the top.
        CommentView->SetShortContentAtTop(true);
        // The base constructor has already set up the services, so Current() is there to be
        // changed. The callback runs aFill at once on the one shared view, so Captions counts the
        // openings while CommentView holds what was filled in.
        TTasksServices::Current()->ShowCommentView = [this](const QString &aCaption,
                                                            const std::function<void(TRFControl &)> &aFill) {
            Captions << aCaption;
            aFill(*CommentView);
        };
    }
    ~TaskTypingHistoryTest() override
    {
        // Windows go before Comment, because a window asked for a history writes into CommentView.
        // The base destructor closes windows again, which by then finds none.
        CloseTaskForms();
        Comment.reset();
    }
    // Writes message (5, aNum) as if it had arrived from aSender. The root has no parent (0, 0);
    // every other message hangs on (5, 100), so a test must store number 100 as its root first. A
    // failed ASSERT leaves only this function, not the test, which is why the tests check the task
    // they get afterwards.
    void Store(Cardinal aNum, Integer aSender, Cardinal aTime, const std::function<void(TXMLTaskMsg &)> &aFill,
               bool aRoot = false)
    {
        TXMLTaskMsg x;
        aFill(x);
        QString error;
        ASSERT_TRUE(Tasks->StoreTaskMessage(5, aNum, static_cast<Cardinal>(aSender), aTime,
                                            MakeTaskMsgBuffer(aRoot ? 0 : 5, aRoot ? 0 : 100, 77, QString(),
                                                              x.GetXMLContent(), 0),
                                            error))
            << error.toStdString();
    }
    // The first item of aView (text of a link) whose address is aUrl.
    static TRFItem *LinkTo(TRFControl *aView, const QString &aUrl)
    {
        // Walk cannot be stopped early, so the check for an empty found keeps the first match in
        // reading order. Null comes back when there is none, which lets callers poll with this
        // method.
        TRFItem *found = nullptr;
        Walk(aView->Items(), [&](TRFItem *aItem) {
            if (!found && aItem->UrlID() > 0 && aView->Urls().value(aItem->UrlID()) == aUrl)
                found = aItem;
        });
        return found;
    }
};

// Message 101 gets three versions: its own text at kAt + 10, then edits 102 and 103, which both
// name (5, 101) as their target. The edits are messages of their own, yet the history has to
// gather them under 101.
TEST_F(TaskTypingHistoryTest, TheHistoryLinkOfAnEditedMessageShowsEveryVersion)
{
    Store(100, kBoss, kAt, [](TXMLTaskMsg &x) {
        x.SetCustomerID(kBoss);
        x.SetExecutorID(kMe);
        x.SetMsg(QStringLiteral("Отчёт"));
    }, true);
    Store(101, kBoss, kAt + 10, [](TXMLTaskMsg &x) { x.SetMsg(QStringLiteral("первый вариант")); });
    Store(102, kBoss, kAt + 20, [](TXMLTaskMsg &x) { x.AddEditMsgTag(5, 101, QStringLiteral("второй вариант")); });
    Store(103, kBoss, kAt + 30, [](TXMLTaskMsg &x) { x.AddEditMsgTag(5, 101, QStringLiteral("[b]третий[/b]")); });
    TTaskMsg *task = Tasks->Tasks().GetTaskByID(5, 100);
    ASSERT_NE(task, nullptr);
    TFormTaskTyping *f = ShowFormTaskTyping(task, nullptr);
    ASSERT_NE(f, nullptr);
    // Set before the click, so that a refusal instead of a history would show up in Told.
    f->Notice = [this](const QString &aText) { Told << aText; };
    TMonsterTaskView *view = f->MonsterView();
    ASSERT_NE(view, nullptr);
    // The messages reach the view only while events are processed, so the link is polled for
    // rather than expected at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinkTo(view, QStringLiteral("?editedview=")) != nullptr; }));

    // The link, clicked with the mouse.
    TRFItem *link = LinkTo(view, QStringLiteral("?editedview="));
    // Lays the view out so that the link's rectangle is current. The rectangle is in document
    // coordinates, and the scroll offset turns it into a widget position: top 500, bottom 520 and
    // a scroll of 300 give y = 510 - 300 = 210.
    view->Format(false);
    const TRect r = link->ItemRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - view->ScrollY());
    QTest::mouseMove(view->Widget(), at);
    QTest::mouseClick(view->Widget(), Qt::LeftButton, {}, at);
    // No events are processed between the click and this check, so the history has to open within
    // the click itself.
    ASSERT_EQ(Captions, QStringList{QStringLiteral("История изменений")});
    EXPECT_TRUE(Told.isEmpty());
    ASSERT_NE(f->ActiveMsg(), nullptr);
    // The active message is the edited one, not 102 or 103 that carry the edits.
    EXPECT_EQ(f->ActiveMsg()->NumID(), 101u);

    // Oldest first, the rule, then the current version; no users catalogue: "ошибка".
    const QString text = CommentView->Items()->GetText();
    // indexOf gives -1 for missing text. With first at 0 or more and each later position greater
    // than the one before, the three checks prove both that all versions are there and that they
    // are in order. The last one is sought without its [b] tags, which must have become
    // formatting.
    const qsizetype first = text.indexOf(TaskChangeDateText(kAt + 10) + QStringLiteral(" ошибка: первый вариант"));
    const qsizetype second = text.indexOf(TaskChangeDateText(kAt + 20) + QStringLiteral(" ошибка: второй вариант"));
    const qsizetype current = text.indexOf(TaskChangeDateText(kAt + 30) + QStringLiteral(" ошибка: третий"));
    EXPECT_GE(first, 0) << text.toStdString();
    EXPECT_GT(second, first);
    EXPECT_GT(current, second);
    std::vector<TRFItem *> order;
    Walk(CommentView->Items(), [&](TRFItem *aItem) {
        // Collects only rules and the leaf items with an author's heading. Three versions and one
        // rule make four entries: heading, heading, rule, heading, so the rule is at index 2, just
        // before the current version.
        if (dynamic_cast<TRFILine *>(aItem) ||
            (!dynamic_cast<TRFItems *>(aItem) && aItem->GetText().contains(QStringLiteral("ошибка"))))
            order.push_back(aItem);
    });
    ASSERT_EQ(order.size(), 4u);
    auto *rule = dynamic_cast<TRFILine *>(order[2]);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->PenColor(), TColor(0x808080));
    EXPECT_EQ(rule->PenSize(), 1);

    // The par menu offers the history only for an edited message; the task's own first
    // message was never edited.
    TRFItem *firstMsg = nullptr;
    Walk(view->Items(), [&](TRFItem *aItem) {
        if (auto *g = dynamic_cast<TRFTaskOneMsgItems *>(aItem); g && g->Msg() && g->Msg()->NumID() == 100)
            firstMsg = g;
    });
    ASSERT_NE(firstMsg, nullptr);
    // The menu and the history both work on the active message, so it is chosen first; the popup
    // handler then updates the menu items without a menu being opened.
    f->ensureActiveMsgBy(firstMsg);
    f->pMenuParPopup();
    EXPECT_FALSE(f->MenuItem(QStringLiteral("miShowChangeHistory"))->Visible());
    // Called directly although the menu item is hidden: the method has to refuse by itself, with a
    // notice and without a second history, so Captions stays at one.
    f->ShowChangeHistory();
    EXPECT_EQ(Told, QStringList{QStringLiteral("Нет информации")});
    EXPECT_EQ(Captions.size(), 1);
    // The link lies inside message 101, so any item of a message is enough to make that message
    // active.
    f->ensureActiveMsgBy(link);
    f->pMenuParPopup();
    EXPECT_TRUE(f->MenuItem(QStringLiteral("miShowChangeHistory"))->Visible());
    EXPECT_TRUE(f->MenuItem(QStringLiteral("miShowChangeHistory"))->Enabled());
}

// A link in a message's text that names a message of the task after "#", clicked with the
// mouse, brings that message into view, though it is on a page not read yet; a link that
// names none is logged.
TEST_F(TaskTypingHistoryTest, ALinksMessageNumberScrollsTheTaskToThatMessage)
{
    QTemporaryDir logDir;
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(logDir.filePath(QStringLiteral("KYT-Center.log")), error, 3072)) << error.toStdString();
    // Releases the log on every way out from here, a failed ASSERT included. Being declared after
    // logDir it is destroyed first, so the log is let go before its directory is removed.
    struct TLogEnd
    {
        ~TLogEnd() { ReleaseMainLog(); }
    } logEnd;
    Store(100, kBoss, kAt, [](TXMLTaskMsg &x) {
        x.SetCustomerID(kBoss);
        x.SetExecutorID(kMe);
        x.SetMsg(QStringLiteral("Отчёт"));
    }, true);
    // 120 messages, enough to push 101 off the page the window reads first. Each has its own time,
    // kAt + n, which findItemsWithID needs along with the number.
    for (Cardinal n = 101; n <= 220; ++n)
        Store(n, kBoss, kAt + n, [n](TXMLTaskMsg &x) { x.SetMsg(QStringLiteral("сообщение %1").arg(n)); });
    // Two edits of earlier messages: the line of each links the message it changed
    // ("изменено сообщение..>"); the second names none the task could have.
    const QString toFirst = QLatin1Char('#') + MakeCellName(5, 101);
    Store(221, kBoss, kAt + 221, [](TXMLTaskMsg &x) { x.AddEditMsgTag(5, 101, QStringLiteral("сообщение 101, исправлено")); });
    Store(222, kBoss, kAt + 222, [](TXMLTaskMsg &x) { x.AddEditMsgTag(0, 0, QStringLiteral("ничего")); });
    TTaskMsg *task = Tasks->Tasks().GetTaskByID(5, 100);
    ASSERT_NE(task, nullptr);
    TFormTaskTyping *f = ShowFormTaskTyping(task, nullptr);
    ASSERT_NE(f, nullptr);
    TMonsterTaskView *view = f->MonsterView();
    ASSERT_NE(view, nullptr);
    // The newest message being there means the first page has been read. The next line then makes
    // sure 101 is not on it, since otherwise the click would not prove that older pages get
    // loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->findItemsWithID(5, 222, kAt + 222) != nullptr; }));
    ASSERT_EQ(view->findItemsWithID(5, 101, kAt + 101), nullptr);
    // A real click on the link of aTarget in the view.
    const auto clickLink = [view](const QString &aTarget) {
        TRFItem *link = nullptr;
        Walk(view->Items(), [&](TRFItem *aItem) {
            // These links share one UrlID and differ in their StrTag, so the target is compared
            // there and not in the view's table of addresses as LinkTo does.
            if (!link && aItem->UrlID() == TASK_LINK_URL && aItem->StrTag() == aTarget)
                link = aItem;
        });
        ASSERT_NE(link, nullptr) << aTarget.toStdString();
        // The order matters: the layout gives the link its place, the scroll brings it into the
        // visible part, and only then are its rectangle and ScrollY read for the click.
        view->Format(false);
        view->ScrollToItem(link, false, 0);
        QApplication::processEvents();
        const TRect r = link->ItemRect(true);
        ASSERT_GT(r.Right, r.Left);
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - view->ScrollY());
        QTest::mouseMove(view->Widget(), at);
        QTest::mouseClick(view->Widget(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    };

    ASSERT_NO_FATAL_FAILURE(clickLink(toFirst));
    // Pages down to message 101 have to be read first, so both the item and its highlight are
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        TRFTaskOneMsgItems *target = view->findItemsWithID(5, 101, kAt + 101);
        return target && target->Has(dipHighLiteScrolledToThis);
    }));
    TRFTaskOneMsgItems *target = view->findItemsWithID(5, 101, kAt + 101);
    // Together the two checks say that the message overlaps the visible part, even if only partly.
    // With a height of 600, a scroll of 980 and an item from 1000 to 1020, they see 20 < 600 and
    // 40 >= 0.
    EXPECT_LT(target->GetTop() - view->ScrollY(), view->ClientHeight());
    EXPECT_GE(target->GetTop() + target->GetHeight() - view->ScrollY(), 0);

    ASSERT_NO_FATAL_FAILURE(clickLink(QLatin1Char('#') + MakeCellName(0, 0)));
    // Pushes pending lines out to the file before it is read. The log is UTF-16, hence half as
    // many characters as bytes.
    FlushLogs();
    const QByteArray log = kyttest::ReadAll(logDir.filePath(QStringLiteral("KYT-Center.log")));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(log.constData()), log.size() / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("TFormTaskTyping.ApplyParameters: no msgIds from "))) << text.toStdString();
}

// Fills the view directly from a list of versions, without a window or stored messages, so that
// authors and names can be chosen freely.
TEST_F(TaskTypingHistoryTest, EachVersionNamesItsAuthorInHisHeaderStyle)
{
    TKYTManager *manager = AcquireKYTManager();
    const auto xml = [](const QString &aText) {
        TXMLTaskMsg x;
        x.SetMsg(aText);
        return x.GetXMLContent();
    };
    // Three cases in one list: the user's own version with an empty text, one by 1003, whom the
    // name callback does not know, and one by a known other person.
    const std::vector<TTaskMsgVersion> versions = {
        {kAt, kMe, xml(QString())}, {kAt + 5, 1003, xml(QStringLiteral("a"))}, {kAt + 9, kBoss, xml(QStringLiteral("b"))}};
    FillTaskChangeHistory(*CommentView, versions, kMe, [](Integer aID) {
        return aID == kMe ? QStringLiteral("Орг\\Иванов") : aID == kBoss ? QStringLiteral("Орг\\Петров") : QString();
    });
    struct Row
    {
        QString Head;
        Integer Style;
    };
    // Only the version by kMe, passed as the current user, takes the "by me" style. The unknown
    // 1003 gets "ошибка" for a name and still counts as somebody else.
    const std::vector<Row> rows = {
        {TaskChangeDateText(kAt) + QStringLiteral(" Орг\\Иванов: "), manager->StyleIDHdrByMe()},
        {TaskChangeDateText(kAt + 5) + QStringLiteral(" ошибка: "), manager->StyleIDHdrByHe()},
        {TaskChangeDateText(kAt + 9) + QStringLiteral(" Орг\\Петров: "), manager->StyleIDHdrByHe()},
    };
    for (const Row &row : rows) {
        TRFItem *head = nullptr;
        Walk(CommentView->Items(), [&](TRFItem *aItem) {
            // The whole text must match, so the heading has to be an item separate from the
            // version's body; containers are left out because their text covers more than the
            // heading.
            if (!head && !dynamic_cast<TRFItems *>(aItem) && aItem->GetText() == row.Head)
                head = aItem;
        });
        ASSERT_NE(head, nullptr) << row.Head.toStdString() << " in " << CommentView->Items()->GetText().toStdString();
        EXPECT_EQ(head->StyleNo(), row.Style) << row.Head.toStdString();
    }
    // If both styles had the same number, the comparison in the loop would prove nothing.
    EXPECT_NE(manager->StyleIDHdrByMe(), manager->StyleIDHdrByHe());
    // An empty version says so.
    EXPECT_TRUE(CommentView->Items()->GetText().contains(QStringLiteral("Иванов: <пусто>")));
    EXPECT_EQ(CommentView->ScrollY(), 0);
    ReleaseKYTManager();
}

using TaskTypingStateTest = TaskTypingHistoryTest;

// Unlike the fixture's AddTask it takes the executor, so a task can belong to somebody other than
// the user. The task lives only in memory, under a first number of 1, and so cannot clash with the
// stored ones under 5.
TTaskMsg *AddTaskFor(TControlTasks *aTasks, Cardinal aNum, Integer aExecutor)
{
    auto t = std::make_unique<TTaskMsg>(1, aNum);
    t->SetStatus(100);
    t->CustomerID = kBoss;
    t->ExecutorID = aExecutor;
    t->IsMyIsWasMy = 1;
    t->Subject = QStringLiteral("Смета");
    // Taken before the move: the list owns the task from then on, and the caller only borrows it.
    TTaskMsg *task = t.get();
    aTasks->Tasks().AddTask(std::move(t));
    return task;
}

TEST_F(TaskTypingStateTest, TheDeadlineHintPicksTheEndDateAndDropsTheRequest)
{
    TTaskMsg *task = AddTaskFor(Tasks, 10, kMe);
    // 0x4 is the request for an end date that brings up the hint, and 0x1 is a right that must
    // survive. Answering the request has to turn 5 into 1, as checked in the sent message below.
    task->RightValue = 0x4 | 0x1;
    // Online has to come before a date is picked, as it makes the window's jobs land in Queued.
    TFormTaskTyping *f = Online(ShowFormTaskTyping(task, nullptr));
    ASSERT_NE(f, nullptr);
    QApplication::processEvents();
    ASSERT_FALSE(f->HintDeadLine()->Has(dipVisibilityGone));
    TReminderCmp *picker = f->DeadlineCmp();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->EmptyCaption(), QStringLiteral("Нажмите здесь"));
    EXPECT_EQ(picker->ChooseDateType(), cdtDateEnd);
    EXPECT_EQ(picker->DateRemind(), 0);
    ASSERT_EQ(picker->Button().Item, f->HintDeadLine()->FRFIButton);

    // A real click on the hint's button drops the date panel down.
    TRFIButton *button = f->HintDeadLine()->FRFIButton;
    // The button is part of the header, a view with its own layout and scroll offset, so those are
    // used here and not the message view's.
    f->Header()->Format(false);
    const TRect r = button->ItemRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - f->Header()->ScrollY());
    QTest::mouseMove(f->Header()->Widget(), at);
    QTest::mouseClick(f->Header()->Widget(), Qt::LeftButton, {}, at);
    ASSERT_NE(picker->DropDownForm(), nullptr);
    picker->DropDownForm()->Close();
    QApplication::processEvents();

    // The date chosen goes out as the end date, the request taken off the rights.
    const Int64 end = 1766000000;
    picker->SetDateRemind(end);
    // Exactly one job also shows that closing the panel without a choice sent nothing.
    ASSERT_EQ(Queued.size(), 1u);
    auto job = std::dynamic_pointer_cast<TSIPMJob>(Queued.back());
    ASSERT_NE(job, nullptr);
    TTaskWireMsg wire;
    QString error;
    ASSERT_TRUE(ReadTaskMsgBuffer(job->Content, wire, error)) << error.toStdString();
    TXMLTaskMsg xml;
    xml.LoadFromStr(wire.XML);
    EXPECT_EQ(xml.DateEnd(), end);
    // Checked apart from the value, so that a missing tag cannot be taken for a right.
    ASSERT_TRUE(xml.Has(xtt_ex_right));
    EXPECT_EQ(xml.ExRight(), 0x1);

    // With an end date the hint and its picker go.
    task->DateEnd = static_cast<Cardinal>(end);
    f->Reload();
    EXPECT_TRUE(f->HintDeadLine()->Has(dipVisibilityGone));
    EXPECT_EQ(f->DeadlineCmp(), nullptr);
}

TEST_F(TaskTypingStateTest, TheWatchItemFollowsTheUsersWatchOffAndTheWindowHasItsHelpTopic)
{
    // The program's help file and its default topic (topic 0).
    AcquireHelpSystem()->RegisterHelpFile(QStringLiteral("help.chm"), QStringLiteral("::/index.htm"), QString(), false,
                                          hftChm);
    // The executor is 1003, so the user is here only as a spectator. He stands in both Spectators
    // and WatchOff, which leaves the item unchecked; once WatchOff is emptied, being a spectator
    // is enough to check it.
    TTaskMsg *task = AddTaskFor(Tasks, 11, 1003);
    task->Spectators = {kMe};
    task->WatchOff = {kMe};
    TFormTaskTyping *f = ShowFormTaskTyping(task, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->MenuItem(QStringLiteral("miWatchSwich"))->Checked());
    task->WatchOff.clear();
    f->Reload();
    EXPECT_TRUE(f->MenuItem(QStringLiteral("miWatchSwich"))->Checked());

    // HelpContext is an index into the help system's list. Since 0 is the default topic, a window
    // without a topic of its own would pass the lookup but not this check.
    ASSERT_NE(f->HelpContext, 0);
    const THelpElRec &topic = HelpSystem()->Urls().at(static_cast<size_t>(f->HelpContext));
    EXPECT_EQ(topic.Url, QStringLiteral("::/4.Task_system/6.Edit_Task.htm"));
    EXPECT_EQ(topic.Section, QStringLiteral("::/4.Task_system/Title_4.htm"));
    EXPECT_TRUE(topic.NeedToShowSection);
    // The windows are closed here because the help system is released next, earlier than the
    // fixture's destructor would close them.
    for (TFormTaskTyping *w : TaskTypingForms())
        delete w;
    ReleaseHelpSystem();
}

// One task comes from the store and the other exists only in memory; switching between them shows
// whether the two header pickers follow the active task.
TEST_F(TaskTypingStateTest, TheFlagAndTheReminderPutTheTaskOnTheListsAndTheReminderIsStored)
{
    Store(100, kBoss, kAt, [](TXMLTaskMsg &x) {
        x.SetCustomerID(kBoss);
        x.SetExecutorID(kMe);
        x.SetMsg(QStringLiteral("Отчёт"));
    }, true);
    TTaskMsg *task = Tasks->Tasks().GetTaskByID(5, 100);
    ASSERT_NE(task, nullptr);
    TTaskMsg *other = AddTaskFor(Tasks, 12, kMe);
    TFormTaskTyping *f = ShowFormTaskTyping(task, nullptr);
    ASSERT_NE(f, nullptr);
    QApplication::processEvents();
    ASSERT_NE(f->AttOnCmp(), nullptr);
    ASSERT_NE(f->ReminderCmp(), nullptr);
    // The picker carries the number of the task it currently stands for.
    EXPECT_EQ(f->AttOnCmp()->StrTag(), task->StrNumber());

    // A real click on the header's flag drops its panel down.
    TRFIButton *flag = f->AttOnCmp()->Button().Item;
    ASSERT_NE(flag, nullptr);
    f->Header()->Format(false);
    const TRect r = flag->ItemRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - f->Header()->ScrollY());
    QTest::mouseMove(f->Header()->Widget(), at);
    QTest::mouseClick(f->Header()->Widget(), Qt::LeftButton, {}, at);
    ASSERT_NE(f->AttOnCmp()->DropDownForm(), nullptr);
    f->AttOnCmp()->DropDownForm()->Close();
    QApplication::processEvents();

    // What is picked goes to the task and its lists; the reminder to the store as well.
    f->AttOnCmp()->SetAttention(1, QString(), true);
    EXPECT_EQ(task->AttantionOn, 1);
    EXPECT_EQ(Tasks->AttentionTasks(), std::vector<TTaskMsg *>{task});
    f->ReminderCmp()->SetDateRemind(kAt + 3600);
    EXPECT_EQ(task->DateRemind, kAt + 3600);
    EXPECT_EQ(Tasks->ReminderTasks(), std::vector<TTaskMsg *>{task});
    // Reads the database directly, past the objects in memory. The -1 is returned when no value is
    // found, so a missing row cannot pass as a stored reminder.
    EXPECT_EQ(Db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT TASK_DATE_REMIND FROM TASKS WHERE TASK_NUMID=100"), -1),
              int(kAt + 3600));

    // Another task's tab shows its own (none); back again, the first one's.
    f->setActiveTab(other);
    EXPECT_EQ(f->AttOnCmp()->AttentionOn(), 0);
    EXPECT_EQ(f->ReminderCmp()->DateRemind(), 0);
    EXPECT_EQ(other->AttantionOn, 0);
    f->setActiveTab(task);
    EXPECT_EQ(f->AttOnCmp()->AttentionOn(), 1);
    EXPECT_EQ(f->ReminderCmp()->DateRemind(), Int64(kAt + 3600));
    // Taken off again.
    f->ReminderCmp()->SetDateRemind(0);
    f->AttOnCmp()->SetAttention(0, QString(), true);
    EXPECT_TRUE(Tasks->ReminderTasks().empty());
    EXPECT_TRUE(Tasks->AttentionTasks().empty());
}

} // namespace task_typing_history_test
