// The task conversation window offscreen with real keys and clicks: opening and raising,
// tabs, the tabbed mode switch, the composer's send (a blank text refused, a text sent and
// the composer emptied), Escape, the read mark on activation, the tabs remembered at close and
// the tabs' draft marks.
#include "ZUD/Tasks/FormTaskTyping.h"
#include "tests/ZUD/Tasks/TaskTypingFixture.h"
#include "platform/ui/Buttons.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeSend.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskSendJobs.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskMsgTabs.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/InlineComposer.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace form_task_typing_test {

using namespace kyttest;

// The user whose window is tested. kBoss is the other party, and the stage cases exchange the two
// as customer and executor.
constexpr Integer kMe = 1001;
constexpr Integer kBoss = 1002;

// Adds to the shared fixture the opening of a window with its notices captured, and the reading of
// what the composer sent.
struct FormTaskTypingTest : tasktest::TTaskTypingFixture
{
    // The notices in the order they were given. Tests compare the whole list, so an unexpected
    // notice fails them as well.
    QStringList Told;

    TFormTaskTyping *Open(TTaskMsg *aTask)
    {
        // The result may be a window that was already open, with the task added to it as a tab, or
        // null when no window comes up. Notice is replaced after the opening, so a notice given
        // during it is not in Told.
        TFormTaskTyping *f = Online(ShowFormTaskTyping(aTask, nullptr));
        if (f) {
            f->Notice = [this](const QString &aText) { Told << aText; };
            QApplication::processEvents();
        }
        return f;
    }
    // The message text of the last queued job.
    QString LastMessageText() const
    {
        // Nothing queued gives an empty text and an unreadable job gives "?", so the two failures
        // can be told apart.
        if (Queued.empty())
            return QString();
        auto job = std::dynamic_pointer_cast<TSIPMJob>(Queued.back());
        TTaskWireMsg wire;
        QString error;
        if (!job || !ReadTaskMsgBuffer(job->Content, wire, error))
            return QStringLiteral("?");
        TXMLTaskMsg xml;
        xml.LoadFromStr(wire.XML);
        return xml.Msg();
    }
    // Letters go as event text, while Return goes as a real key, since it is the key the composer
    // acts on.
    static void TypeAndEnter(QWidget *aWidget, const QString &aText)
    {
        for (QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        QTest::keyClick(aWidget, Qt::Key_Return);
    }
};

// In the tabbed mode one window serves several tasks: opening a task again returns the same
// window, and opening another adds a tab and selects it. Switching the mode splits the window and
// joins it again.
TEST_F(FormTaskTypingTest, ATaskWithAWindowIsRaisedAndASecondTaskBecomesATab)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"));
    TTaskMsg *b = AddTask(11, QStringLiteral("Презентация"));
    TFormTaskTyping *f = Open(a);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Visible());
    EXPECT_EQ(f->Caption(), QStringLiteral("Отчёт №A10"));
    ASSERT_NE(f->MonsterView(), nullptr);
    EXPECT_EQ(f->MonsterView()->SelectedTask(), a);
    // The same pointer and a count of one together show that the window was raised, not made anew.
    EXPECT_EQ(Open(a), f);
    EXPECT_EQ(TaskTypingForms().size(), 1u);
    EXPECT_EQ(Open(b), f);
    ASSERT_NE(f->TaskTabs(), nullptr);
    EXPECT_EQ(f->TaskTabs()->Count(), 2);
    EXPECT_EQ(f->Task(), b);
    EXPECT_EQ(f->MonsterView()->SelectedTask(), b);
    // A click on the first tab shows its task's view again.
    f->TaskTabs()->SetFocusedItemIndex(0);
    EXPECT_EQ(f->Task(), a);
    EXPECT_EQ(f->MonsterView()->SelectedTask(), a);

    // Without the tabbed mode every task gets a window of its own; the setting is written.
    SetAllTasksInTabs(false, f->Task());
    EXPECT_EQ(TaskTypingForms().size(), 2u);
    // The default passed here is the opposite of the expected value, so the check passes only if
    // the setting was really written. The check at the end does the same with false.
    EXPECT_FALSE(IniReadBool(QStringLiteral("gTaskTypingAllInTabs"), true));
    for (TFormTaskTyping *w : TaskTypingForms())
        EXPECT_EQ(w->TaskTabs(), nullptr);
    // From here the windows are looked up through TaskTypingForms, because the test does not
    // assume which window survives the switch.
    SetAllTasksInTabs(true, a);
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    EXPECT_EQ(TaskTypingForms().front()->TaskTabs()->Count(), 2);
    EXPECT_TRUE(IniReadBool(QStringLiteral("gTaskTypingAllInTabs"), false));
}

// A blank text gives a notice and no job. A typed one gives one job and empties the composer
// before any answer has come.
TEST_F(FormTaskTypingTest, TheComposerRefusesABlankTextAndSendsATypedOne)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"));
    TFormTaskTyping *f = Open(a);
    ASSERT_NE(f, nullptr);
    TWinControl *edit = f->Editor()->PasteControl();
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    // Return on the empty composer goes through the same key path as a real send, so the refusal
    // is tested there and not by a direct call.
    QTest::keyClick(edit->Widget(), Qt::Key_Return);
    EXPECT_EQ(Told, QStringList{QStringLiteral("Не указано сообщение")});
    EXPECT_TRUE(Queued.empty());
    TypeAndEnter(edit->Widget(), QStringLiteral("Готово к пятнице"));
    ASSERT_EQ(Queued.size(), 1u);
    EXPECT_EQ(LastMessageText(), QStringLiteral("Готово к пятнице"));
    EXPECT_TRUE(f->Editor()->Text().isEmpty());
    // The queued job has not been answered, so the sender still counts as busy.
    EXPECT_TRUE(f->Sender()->Sending());
}

// The items are clicked through their objects, without opening the menu on the screen.
TEST_F(FormTaskTypingTest, TheHeaderMenuCopiesTheTaskLinkAndShowsTheSearchBar)
{
    TTaskMsg *a = AddTask(12, QStringLiteral("Смета"));
    TFormTaskTyping *f = Open(a);
    ASSERT_NE(f, nullptr);
    // Emptied so that text left from before cannot satisfy the comparison.
    QGuiApplication::clipboard()->clear();
    ASSERT_NE(f->MenuItem(QStringLiteral("miCopyLink")), nullptr);
    f->MenuItem(QStringLiteral("miCopyLink"))->Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<Задача №") + a->StrNumber() + QLatin1Char('>'));
    EXPECT_FALSE(f->MonsterView()->SearchVisible());
    f->MenuItem(QStringLiteral("miRunSearch"))->Click();
    EXPECT_TRUE(f->MonsterView()->SearchVisible());
    // A message's link item waits for a message: without one nothing is copied.
    f->MenuItem(QStringLiteral("miCopyLinkToTaskMsg"))->Click();
    // The clipboard still holds the task link copied above, which shows that the message item
    // wrote nothing over it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("<Задача №") + a->StrNumber() + QLatin1Char('>'));
}

// Escape works in two stages: the first hides the composer and leaves the window open, the second
// closes the window.
TEST_F(FormTaskTypingTest, EscapeClosesTheComposerFirstThenTheWindow)
{
    TFormTaskTyping *f = Open(AddTask(10, QStringLiteral("Отчёт")));
    ASSERT_NE(f, nullptr);
    TWinControl *edit = f->Editor()->PasteControl();
    edit->SetFocus();
    QTest::keyClick(edit->Widget(), Qt::Key_Escape);
    EXPECT_FALSE(f->ComposerShown());
    EXPECT_EQ(TaskTypingForms().size(), 1u);
    // This key goes to the window itself, since the composer has just been hidden.
    QTest::keyClick(f->Widget(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(TaskTypingForms().empty());
}

// An ordinary close stores the open tabs, while closing all the tabs stores an empty list. The
// difference decides what the next window brings back.
TEST_F(FormTaskTypingTest, OpenTabsAreRememberedAtCloseUnlessAllTabsAreClosed)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"));
    TTaskMsg *b = AddTask(11, QStringLiteral("Презентация"));
    TFormTaskTyping *f = Open(a);
    Open(b);
    f->Close();
    // Events are run before the count, so that whatever the closing left for the event loop is
    // done.
    QApplication::processEvents();
    ASSERT_TRUE(TaskTypingForms().empty());
    // The list keeps the order of the tabs.
    EXPECT_EQ(GetStoreTabTaskHisotyCnt()->OpenedOrderedList().getAsString(), QStringLiteral("A10,A11"));
    // The next window brings both back as tabs.
    TFormTaskTyping *g = Open(b);
    ASSERT_NE(g, nullptr);
    // Only the second task was opened, so the first tab can have come only from the stored list.
    EXPECT_EQ(g->TaskTabs()->Count(), 2);
    EXPECT_EQ(g->Task(), b);
    // "Закрыть все вкладки" remembers none.
    g->MenuParams()->OnPopup(g->MenuParams());
    TMenuItem *closeAll = g->MenuItem(QStringLiteral("miCloseAllTasksInTabs"));
    EXPECT_EQ(closeAll->Caption(), QStringLiteral("Закрыть все вкладки"));
    closeAll->Click();
    QApplication::processEvents();
    EXPECT_TRUE(TaskTypingForms().empty());
    EXPECT_TRUE(GetStoreTabTaskHisotyCnt()->OpenedOrderedList().Items().empty());
}

// The header depends on rights, state and dates. The test starts with an active task that has no
// end date, then turns the same record into a postponed one and reloads.
TEST_F(FormTaskTypingTest, TheHeaderFollowsTheRightsAndActivationReadsTheTask)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"), 100);
    a->RightValue = 4;
    a->IsNew = true;
    a->DateModify = 1765000000;
    TFormTaskTyping *f = Open(a);
    ASSERT_NE(f, nullptr);
    // The executor without an end date who must set one: the deadline hint.
    EXPECT_FALSE(f->HintDeadLine()->Has(dipVisibilityGone));
    EXPECT_EQ(f->StageBar()->CurrentStageKey(), 100);
    // The executor can go up to 200; the stage with key 210, which the customer presses in a later
    // test, lies beyond that.
    EXPECT_EQ(f->StageBar()->MaxEnabledKey(), 200);
    // The handler is called directly, so the read mark does not depend on the window system really
    // activating an offscreen window.
    f->OnActivate(f);
    EXPECT_FALSE(a->IsNew);
    // A postponed task: the postponement hint with its date.
    a->State = TASK_STATE_POSTPONED;
    // 1765000000 is 05:46:40 on 6 December 2025 in UTC, and the hints show it without seconds. The
    // expected texts hold where the local time is UTC.
    a->DateStart = 1765000000;
    a->DateBegin = 1765000000;
    // Exactly 86400 seconds after the start: the time of day stays and the day's name changes to
    // Sunday.
    a->DateEnd = 1765086400;
    // The fields were set on the record without a notification, so the window has to be told to
    // read them again.
    f->Reload();
    EXPECT_FALSE(f->HintPostpone()->Has(dipVisibilityGone));
    // Its dates with the day's name in Russian (6 December 2025 was a Saturday).
    EXPECT_EQ(f->HintPostpone()->FRFIText->GetText(), QStringLiteral("Отложена до \"Сб 06.12.25 05:46\""));
    EXPECT_EQ(f->StageBar()->Mark1Btn()->Hint(), QStringLiteral("Проработать до \"Сб 06.12.25 05:46\""));
    EXPECT_EQ(f->StageBar()->Mark2Btn()->Hint(), QStringLiteral("Завершить до \"Вс 07.12.25 05:46\""));
    EXPECT_TRUE(f->MenuItem(QStringLiteral("miActivateTask"))->Visible());
}

} // namespace form_task_typing_test

namespace form_task_typing_test {

// Found by the end-to-end run: the controller reloading its list (a new sign-in, the end of
// the program) freed the records an open window still showed, and the window read them.
TEST_F(FormTaskTypingTest, AWindowWhoseTasksTheControllerFreedGoesWithoutReadingThem)
{
    TFormTaskTyping *f = Open(AddTask(10, QStringLiteral("Отчёт")));
    Open(AddTask(11, QStringLiteral("Презентация")));
    ASSERT_NE(f, nullptr);
    // The records are freed before the notification goes out, so the window cannot look into its
    // tasks to find out what happened. The null argument names no particular task.
    Tasks->Tasks().Clear();
    Tasks->NotifyTaskChanged(nullptr);
    // The window is hidden but not yet destroyed, so f may still be asked here.
    EXPECT_EQ(f->Task(), nullptr);
    EXPECT_FALSE(f->Visible());
    // The next opening frees it and makes a new window.
    TFormTaskTyping *g = Open(AddTask(12, QStringLiteral("Смета")));
    ASSERT_EQ(TaskTypingForms().size(), 1u);
    EXPECT_EQ(TaskTypingForms().front(), g);
    // One tab: those of the two freed tasks are not carried over.
    EXPECT_EQ(g->TaskTabs()->Count(), 1);
}

} // namespace form_task_typing_test

// ---------------------------------------------------------------- the par and send menus

#include "SDK/RichView/RFIButton.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/FormTaskEdit.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/StdCtrls.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/UnitDbBridges.h"
#include "tests/support/TestUtil.h"

namespace form_task_typing_test {

// Adds stored messages, real clicks on a message's buttons and menus, and access to the edit
// window that a menu item opens.
struct FormTaskTypingMenusTest : FormTaskTypingTest
{
    // Runs before the base fixture is torn down, so the edit windows go while its members still
    // exist.
    ~FormTaskTypingMenusTest() override
    {
        for (TCustomForm *f : Screen().Forms())
            if (dynamic_cast<TFormTaskEdit *>(f))
                delete f;
    }
    // A stored message aNum of task 1:10 by aSender.
    void Row(Cardinal aNum, Integer aSender, const QString &aText, const QString &aParName = QString(),
             Integer aParStatus = 0)
    {
        TXMLTaskMsg x;
        x.SetMsg(aText);
        // The date grows by a minute per message number, so 11 gets 1765000660 and the order by
        // date matches the order by number. ASSERT leaves only this function, not the test that
        // called it.
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO HISTORY (MSG_SERID, MSG_NUMID, MSG_TASK_SERID, MSG_TASK_NUMID, MSG_SENDER_ID, "
                           "MSG_DATE_CREATED, MSG_XML, MSG_PAR_NAME, MSG_PAR_STATUS, MSG_MOD_DATE, MSG_MOD_USER_ID, "
                           "MSG_PAR_EXECID, MSG_PAR_CURREXECID, OPERATION_INCREMENT_ID) VALUES "
                           "(1, ?, 1, 10, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?)"),
            QString(), {aNum, aSender, 1765000000 + aNum * 60, x.GetXMLContent(), aParName, aParStatus, aNum}));
    }
    TFormTaskTyping *OpenLoaded(TTaskMsg *aTask)
    {
        // The messages are not yet there when the window opens, so the wait lasts until one load
        // has been applied. Null means that no window came or the wait ran out.
        TFormTaskTyping *f = Open(aTask);
        if (f && !kyttest::WaitUntil([f] { return f->MonsterView()->LoadsApplied() >= 1; }))
            return nullptr;
        // Lays the view out, so that the item rectangles used for clicks are up to date.
        f->MonsterView()->Format(false);
        return f;
    }
    // The first button of the message aNum's group whose tag holds aTag.
    static TRFIButton *ButtonOf(TFormTaskTyping *aForm, Cardinal aNum, const QString &aTag)
    {
        // Walks the item tree depth first, carrying along whether the current branch belongs to
        // the wanted message. Null means that no such button was found.
        TRFItems *items = aForm->MonsterView()->Items();
        std::function<TRFIButton *(TRFItems *, bool)> find = [&](TRFItems *aItems, bool aInGroup) -> TRFIButton * {
            for (Integer i = 0; i < aItems->Count(); ++i) {
                TRFItem *item = aItems->GetItemByIndex(i);
                bool in = aInGroup;
                // Decided anew at each message group, so a group of another message inside a
                // matching one does not inherit the match.
                if (auto *g = dynamic_cast<TRFTaskOneMsgItems *>(item))
                    in = g->Msg() && g->Msg()->NumID() == aNum;
                if (auto *b = dynamic_cast<TRFIButton *>(item); b && in && b->StrTag().contains(aTag))
                    return b;
                if (auto *sub = dynamic_cast<TRFItems *>(item))
                    if (TRFIButton *b = find(sub, in))
                        return b;
            }
            return nullptr;
        };
        return find(items, false);
    }
    // A real click on a message's menu button; true when the par menu opened.
    static bool OpenParMenu(TFormTaskTyping *aForm, Cardinal aNum, const QString &aTag = kTaskActMenu)
    {
        // False means either that the message has no such button or that the menu did not open in
        // time.
        TRFIButton *b = ButtonOf(aForm, aNum, aTag);
        if (!b)
            return false;
        TRFControl *view = aForm->MonsterView();
        const TRect r = b->ItemRect(true);
        // The rectangle is in the coordinates of the whole content, so the scroll position is
        // taken off: a centre at 510 with 400 scrolled away is clicked at 110.
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - view->ScrollY());
        QTest::mouseMove(view->Widget(), at);
        QTest::mouseClick(view->Widget(), Qt::LeftButton, {}, at);
        TPopupMenu *menu = aForm->MenuPar();
        // The menu opens some time after the click and its window may still be null, so all three
        // conditions are polled.
        return kyttest::WaitUntil([menu] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); });
    }
    // A real click on an item of an open menu.
    static void ClickRow(TPopupMenu *aMenu, TMenuItem *aItem)
    {
        // The row must be found before its rectangle is asked for, so an item that the menu does
        // not show ends the function there. Events are run at the end, so that what the click
        // started is done before the test goes on.
        TPopupMenuWindow *w = aMenu->Window();
        const Integer row = w->RowOf(aItem);
        ASSERT_GE(row, 0);
        const TRect r = w->RowRect(row);
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QTest::mouseMove(w->Widget(), at);
        QTest::mouseClick(w->Widget(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    // Gives an empty message when nothing is queued or the job does not decode, and leaves
    // *aQtType alone then. Callers therefore set their variable first and check the queue.
    TXMLTaskMsg LastXml(Byte *aQtType = nullptr) const
    {
        TXMLTaskMsg xml;
        auto job = Queued.empty() ? nullptr : std::dynamic_pointer_cast<TSIPMJob>(Queued.back());
        TTaskWireMsg wire;
        QString error;
        if (job && ReadTaskMsgBuffer(job->Content, wire, error)) {
            xml.LoadFromStr(wire.XML);
            if (aQtType)
                *aQtType = wire.QtType;
        }
        return xml;
    }
    // Hidden windows are passed over, as a confirmed edit window may not have been destroyed yet.
    TFormTaskEdit *EditWindow() const
    {
        for (TCustomForm *f : Screen().Forms())
            if (auto *e = dynamic_cast<TFormTaskEdit *>(f); e && e->Visible())
                return e;
        return nullptr;
    }
    // The editor opens with the old text in it, so that text is selected and deleted before the
    // new one is typed.
    void ReplaceTextAndConfirm(TFormTaskEdit *aEdit, const QString &aText)
    {
        QWidget *w = aEdit->rMsg->Widget();
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        for (QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        QWidget *ok = aEdit->bOk->Widget();
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, QPoint(8, ok->height() / 2));
        QApplication::processEvents();
    }
};

// A message that is no par yet can be made one, and the user's own message can be edited. Both are
// done through the opened menu, and the job each of them queues is read back.
TEST_F(FormTaskTypingMenusTest, TheParMenuMakesAParAndEditsAnOwnMessage)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт за квартал"));
    a->RightValue = 8; // the executor may edit pars
    Row(10, kBoss, QStringLiteral("Отчёт за квартал"));
    Row(11, kMe, QStringLiteral("Смета готова"));
    TFormTaskTyping *f = OpenLoaded(a);
    ASSERT_NE(f, nullptr);
    QStringList parAsked;
    // The answer "2." differs from the offered name on purpose, so the test can tell what the
    // window proposed from what it sent.
    f->ParDialog = [&parAsked](QString &aName, Integer &aExecutor) {
        parAsked << aName;
        aName = QStringLiteral("2.");
        aExecutor = kBoss;
        return true;
    };

    ASSERT_TRUE(OpenParMenu(f, 11));
    // Opening the menu makes its message the active one, and the menu items work on that message.
    EXPECT_EQ(f->ActiveMsg()->NumID(), 11u);
    TMenuItem *make = f->MenuItem(QStringLiteral("miMakePar"));
    EXPECT_TRUE(make->Visible());
    EXPECT_TRUE(make->Enabled());
    EXPECT_EQ(make->Caption(), QStringLiteral("Сделать пунктом"));
    // The message carries no par name, so there is nothing to cancel.
    EXPECT_FALSE(f->MenuItem(QStringLiteral("miCancelPar"))->Visible());
    EXPECT_TRUE(f->MenuItem(QStringLiteral("miAutoPar"))->Visible());
    EXPECT_FALSE(f->MenuItem(QStringLiteral("miAutoParRun"))->Visible());
    TMenuItem *edit = f->MenuItem(QStringLiteral("miEditTaskMsg"));
    EXPECT_EQ(edit->Caption(), QStringLiteral("Редактировать"));
    EXPECT_TRUE(edit->Enabled());
    ClickRow(f->MenuPar(), make);
    ASSERT_EQ(Queued.size(), 1u);
    EXPECT_EQ(parAsked, QStringList{QStringLiteral("1.")});
    // Both lines name message 1:11, with the name and the executor 1002 that the replaced dialog
    // returned.
    EXPECT_EQ(LastXml().ParsXML(), QStringLiteral("<parname id=\"1:11\">2.</parname>\r\n\r\n<parexctr id=\"1:11\">1002</parexctr>\r\n"));

    // "Редактировать": the edit window holds the message; its OK sends the edit.
    ASSERT_TRUE(OpenParMenu(f, 11));
    ClickRow(f->MenuPar(), edit);
    TFormTaskEdit *e = EditWindow();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Comment(), QStringLiteral("Смета готова"));
    ReplaceTextAndConfirm(e, QStringLiteral("Смета готова и отправлена"));
    ASSERT_EQ(Queued.size(), 2u);
    const TXMLTaskMsg sent = LastXml();
    Integer ser = 0, num = 0;
    // An edit goes out as a message of its own that carries the ids of the message it changes.
    sent.ExtractEditedMsgID(ser, num);
    EXPECT_EQ(ser, 1);
    EXPECT_EQ(num, 11);
    EXPECT_EQ(sent.NewMsg(), QStringLiteral("Смета готова и отправлена"));
    // Editing a message must not touch the task's subject.
    EXPECT_FALSE(sent.Has(xtt_skin_subject));
}

// Covers two rules: a refused edit gives a notice and opens no window, and an edit window stays
// bound to the message it was opened on.
TEST_F(FormTaskTypingMenusTest, AnEditGoesToTheMessageItWasOpenedOnAndOthersMayNotEditAStrangersMessage)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт за квартал"));
    Row(10, kBoss, QStringLiteral("Отчёт за квартал"));
    Row(11, kMe, QStringLiteral("Смета готова"));
    Row(12, kMe, QStringLiteral("Счёт выставлен"));
    TFormTaskTyping *f = OpenLoaded(a);
    ASSERT_NE(f, nullptr);
    // The customer's first message is not the executor's to edit.
    ASSERT_TRUE(OpenParMenu(f, 10));
    ClickRow(f->MenuPar(), f->MenuItem(QStringLiteral("miEditTaskMsg")));
    EXPECT_EQ(Told, QStringList{QStringLiteral("У Вас нет прав. Обратитесь к заказчику")});
    EXPECT_EQ(EditWindow(), nullptr);
    // An edit opened on 11 while the menu moves on to 12 still edits 11.
    ASSERT_TRUE(OpenParMenu(f, 11));
    ClickRow(f->MenuPar(), f->MenuItem(QStringLiteral("miEditTaskMsg")));
    TFormTaskEdit *e = EditWindow();
    ASSERT_NE(e, nullptr);
    // Moves the active message to 12 while the edit window for 11 is still open. An edit that read
    // the active message at OK would go to the wrong one.
    ASSERT_TRUE(OpenParMenu(f, 12));
    f->MenuPar()->CloseMenu();
    EXPECT_EQ(f->ActiveMsg()->NumID(), 12u);
    ReplaceTextAndConfirm(e, QStringLiteral("Смета готова вчера"));
    ASSERT_EQ(Queued.size(), 1u);
    Integer ser = 0, num = 0;
    LastXml().ExtractEditedMsgID(ser, num);
    EXPECT_EQ(num, 11);
}

// The first message also carries a button for the subject. Its menu is the same one with the par
// items hidden, and the edit goes out as a subject.
TEST_F(FormTaskTypingMenusTest, TheSubjectLineEditsTheSubjectOnly)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Смета"));
    a->RightValue = 8;
    Row(10, kMe, QStringLiteral("Посчитать всё к пятнице"));
    TFormTaskTyping *f = OpenLoaded(a);
    ASSERT_NE(f, nullptr);
    // Message 10 again, but the button is found by the subject's tag instead of the default menu
    // tag.
    ASSERT_TRUE(OpenParMenu(f, 10, kTaskActTheme));
    TMenuItem *edit = f->MenuItem(QStringLiteral("miEditTaskMsg"));
    EXPECT_EQ(edit->Caption(), QStringLiteral("Редактировать тему задачи"));
    for (const char *hidden : {"miMakePar", "miCancelPar", "miSetParDone", "miSetParNotDone", "miAutoPar"})
        EXPECT_FALSE(f->MenuItem(QString::fromLatin1(hidden))->Visible()) << hidden;
    // No separator starts or ends the menu, nor follows another.
    QString shown;
    // Each visible item adds an "i" and each separator a "-". A stray separator would show as a
    // leading or trailing dash or as two in a row.
    for (Integer i = 0; i < f->MenuPar()->Items()->Count(); ++i)
        if (TMenuItem *item = f->MenuPar()->Items()->Items(i); item->Visible())
            shown += item->IsLine() ? QLatin1Char('-') : QLatin1Char('i');
    // "Взять в работу", "Редактировать тему задачи", "Копировать ссылку".
    EXPECT_EQ(shown, QStringLiteral("i-i-i")) << shown.toStdString();
    ClickRow(f->MenuPar(), edit);
    TFormTaskEdit *e = EditWindow();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Comment(), QStringLiteral("Смета"));
    ReplaceTextAndConfirm(e, QStringLiteral("Смета на год"));
    ASSERT_EQ(Queued.size(), 1u);
    const TXMLTaskMsg sent = LastXml();
    EXPECT_EQ(sent.SkinSubj(), QStringLiteral("Смета на год"));
    // The counterpart of the message edit: the new subject is sent without the tag of an edited
    // message.
    EXPECT_FALSE(sent.Has(xtt_edittaskmsg));
}

// Three ways to send pars in one window: an automatic par from a message's menu, the composer's
// text as one par by Alt+Enter, and pars recognised in the typed text.
TEST_F(FormTaskTypingMenusTest, AutomaticParsAndTheSendMenu)
{
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт за квартал"));
    a->RightValue = 8;
    Row(10, kBoss, QStringLiteral("Отчёт за квартал"));
    Row(11, kMe, QStringLiteral("Сверка каждую неделю"));
    TFormTaskTyping *f = OpenLoaded(a);
    ASSERT_NE(f, nullptr);
    QStringList offered;
    // Stands in for the period dialog: it records what was offered and returns fixed parameters,
    // which must then appear unchanged in the sent message.
    f->EditPeriod = [&offered](QString &aParams) {
        offered << aParams;
        aParams = QStringLiteral("2;1;0;0;0;0");
        return true;
    };
    ASSERT_TRUE(OpenParMenu(f, 11));
    ClickRow(f->MenuPar(), f->MenuItem(QStringLiteral("miAutoPar")));
    ASSERT_EQ(Queued.size(), 1u);
    Byte qt = 0;
    TXMLTaskMsg sent = LastXml(&qt);
    EXPECT_EQ(qt, 126);
    EXPECT_TRUE(sent.SkinAllowPeriodCreate());
    EXPECT_EQ(sent.SkinPeriodParams(), QStringLiteral("2;1;0;0;0;0"));
    // The period was asked for once.
    EXPECT_EQ(offered.size(), 1);

    // Alt+Enter in the composer sends its text as a par.
    f->ParDialog = [](QString &aName, Integer &) {
        aName = QStringLiteral("7.");
        return true;
    };
    TWinControl *composer = f->Editor()->PasteControl();
    composer->SetFocus();
    // The Click action sends the press and the release in one call.
    for (QChar ch : QStringLiteral("Согласовать"))
        QTest::sendKeyEvent(QTest::Click, composer->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    QTest::keyClick(composer->Widget(), Qt::Key_Return, Qt::AltModifier);
    ASSERT_EQ(Queued.size(), 2u);
    sent = LastXml();
    EXPECT_EQ(sent.Msg(), QStringLiteral("Согласовать"));
    // The text and the par name travel in the same message, unlike a stored message made a par,
    // which is named by its id.
    EXPECT_EQ(sent.ParName(), QStringLiteral("7."));
    EXPECT_TRUE(f->Editor()->Text().isEmpty());

    // The send menu names the pars typed in the text and sends them.
    for (QChar ch : QStringLiteral("3. смету"))
        QTest::sendKeyEvent(QTest::Click, composer->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    // A right click inside the composer opens the send menu, whose captions depend on the text
    // just typed.
    QTest::mouseClick(composer->Widget(), Qt::RightButton, {}, QPoint(10, composer->Height() / 2));
    TPopupMenu *menu = f->MenuSend();
    ASSERT_TRUE(kyttest::WaitUntil([menu] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
    TMenuItem *parsed = f->MenuItem(QStringLiteral("miSendParsedPars"));
    EXPECT_TRUE(parsed->Visible());
    EXPECT_TRUE(parsed->Enabled());
    // The number is taken from the beginning of the typed "3. смету".
    EXPECT_EQ(parsed->Caption(), QStringLiteral("Отправить пункт \"3.\""));
    EXPECT_TRUE(f->MenuItem(QStringLiteral("miSendAsPar"))->Enabled());
    ClickRow(menu, parsed);
    ASSERT_EQ(Queued.size(), 3u);
    // Recognised pars are queued as one group of jobs and not as a single message, so LastXml
    // could not read this one.
    auto group = std::dynamic_pointer_cast<TGroupOfJobs>(Queued.back());
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(f->Editor()->Text().isEmpty());
}

} // namespace form_task_typing_test

// ---------------------------------------------------------------- the stage bar

#include "SDK/Controls/MessageDialogs.h"

namespace form_task_typing_test {

// A real click on an item of the window's header (the stage bar's buttons live there).
void ClickHeaderItem(TFormTaskTyping *aForm, TRFItem *aItem)
{
    // The header is laid out first, because its items may have moved since the last time and an
    // old rectangle would send the click elsewhere.
    TRFControl *header = aForm->Header();
    header->Format(false);
    const TRect r = aItem->ItemRect(true);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - header->ScrollY());
    QTest::mouseMove(header->Widget(), at);
    QTest::mouseClick(header->Widget(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

// The next message box is answered with a click on aButton; its text goes to aAsked.
void AnswerNextDialog(TModalResult aButton, QString &aAsked)
{
    // Must be armed before the click that opens the box. A box without the wanted button is not
    // touched and aAsked stays empty. aAsked is held by reference, so it has to outlive the
    // handler.
    kyttest::WhenModal([aButton, &aAsked](QWidget *aDialog) {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog && m->FindButton(aButton)) {
                aAsked = m->Message()->Caption();
                QWidget *button = m->FindButton(aButton)->Widget();
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            }
    });
}

// The two alarm buttons have keys of their own and are fetched directly; the stages are matched by
// the key in their tag. Null means that the bar has no such stage.
TRFIButton *StageButton(TFormTaskTyping *aForm, Integer aKey)
{
    TRFITaskStageBar *bar = aForm->StageBar();
    if (aKey == TRFITaskStageBar::kMark1Key)
        return bar->Mark1Btn();
    if (aKey == TRFITaskStageBar::kMark2Key)
        return bar->Mark2Btn();
    for (Integer i = 0; i < bar->CountStageBtn(); ++i)
        if (TRFIButton *b = bar->GetStageBtnByIndex(i); b->IntTag() == aKey)
            return b;
    return nullptr;
}

// Each stage button of the task window, clicked as the user clicks it, sends its own stage,
// asking first where the stage asks; the two alarm buttons open the task's parameters.
TEST_F(FormTaskTypingMenusTest, EveryStageButtonSendsItsStageWhenClicked)
{
    // "No" has two meanings here. Declining to mark the open pars cancels the stage and sends
    // nothing, while declining to close the task still sends 210. The alarms open a window and
    // send nothing.
    const struct
    {
        const char *Name;
        // The par counts set both the task's fields and the stored rows: with 2 pars and 1 done,
        // message 11 is stored at 200 and message 12 at 100, so only 1:12 is left to be marked.
        Integer Customer, Executor, Status, Pars, ParsDone;
        Integer Key;
        TModalResult Answer; // mrNone: no question
        const char16_t *Asked;
        Integer Sent;        // the status sent; 0: nothing sent
        const char *ParLine; // the par status line sent with it
    } cases[] = {
        {"Проработка", kBoss, kMe, 90, 0, 0, 96, mrNone, u"", 96, ""},
        {"Выполнение", kBoss, kMe, 96, 0, 0, 100, mrNone, u"", 100, ""},
        {"Выполнение with pars", kBoss, kMe, 96, 2, 0, 100, mrNone, u"", 100, ""},
        {"25%", kBoss, kMe, 100, 0, 0, 125, mrNone, u"", 125, ""},
        {"50%", kBoss, kMe, 125, 0, 0, 150, mrNone, u"", 150, ""},
        {"75%", kBoss, kMe, 150, 0, 0, 175, mrNone, u"", 175, ""},
        {"Выполнено with an open par", kBoss, kMe, 150, 2, 1, 200, mrYes, u"Отметить все пункты выполненными?", 200,
         "<parstatus id=\"1:12\">200</parstatus>\r\n"},
        {"Выполнено, marking declined", kBoss, kMe, 150, 2, 1, 200, mrNo, u"Отметить все пункты выполненными?", 0, ""},
        {"Проверено", kMe, kBoss, 200, 0, 0, 210, mrNo, u"Закрыть задачу?", 210, ""},
        {"first alarm", kBoss, kMe, 100, 0, 0, TRFITaskStageBar::kMark1Key, mrNone, u"", 0, ""},
        {"second alarm", kBoss, kMe, 100, 0, 0, TRFITaskStageBar::kMark2Key, mrNone, u"", 0, ""},
    };
    // Each case gets a task number of its own, beginning with 20, so no record from an earlier
    // case is met again.
    Cardinal num = 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        CloseTaskForms();
        Queued.clear();
        Told.clear();
        num += 10;
        TTaskMsg *t = AddTask(num, QStringLiteral("Этап"), c.Status);
        t->CustomerID = c.Customer;
        t->ExecutorID = c.Executor;
        t->ParCount = c.Pars;
        t->ParDoneCount = c.ParsDone;
        // Row uses the same message numbers in each case and writes them under task 10, so the old
        // rows have to go first.
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM HISTORY"), QString()));
        Row(10, kBoss, QStringLiteral("Этап"));
        for (Integer p = 0; p < c.Pars; ++p)
            Row(11 + p, kBoss, QStringLiteral("Пункт"), QString::number(p + 1) + QLatin1Char('.'), p < c.ParsDone ? 200 : 100);
        // The table holds just this case's rows, so the update needs no condition. It must come
        // before the window opens and loads them.
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE HISTORY SET MSG_TASK_NUMID=?"), QString(), {num}));
        TFormTaskTyping *f = OpenLoaded(t);
        ASSERT_NE(f, nullptr);
        // What the opening itself may have queued is dropped, so the count below belongs to the
        // click.
        Queued.clear();
        TRFIButton *button = StageButton(f, c.Key);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->Enabled());
        QString asked;
        // Armed only where a question is expected. In the other cases asked stays empty and equals
        // the empty text in the table.
        if (c.Answer != mrNone)
            AnswerNextDialog(c.Answer, asked);
        ClickHeaderItem(f, button);
        EXPECT_EQ(asked, QString::fromUtf16(c.Asked));
        EXPECT_TRUE(Told.isEmpty()) << Told.join(QLatin1Char('|')).toStdString();
        if (c.Sent == 0) {
            EXPECT_TRUE(Queued.empty());
        } else {
            ASSERT_EQ(Queued.size(), 1u);
            const TXMLTaskMsg sent = LastXml();
            // The default of -1 matches no case, so a message without a status fails the
            // comparison.
            EXPECT_EQ(sent.GetStatusDef(-1), c.Sent);
            EXPECT_EQ(sent.ParsXML(), QString::fromLatin1(c.ParLine));
        }
        // The alarms open the task's parameters.
        const bool alarm = c.Key < 0;
        TFormTaskEdit *e = EditWindow();
        EXPECT_EQ(e != nullptr, alarm);
        // Removed so that the next case does not find this window. Deleting null does nothing.
        delete e;
    }
}

// The stages one after the other in one window, each change stored as the server answers it
// before the next click, as the executor works a task whose pars come in after the window
// opened (the stage bar then hides its percentages and its buttons move).
TEST_F(FormTaskTypingMenusTest, TheStagesFollowOneAnotherInOneWindow)
{
    // Hands a message to the controller as if it had been received, so the task and the open
    // window change through the normal path. Message 10 begins the task and names no parent; the
    // later ones name 1:10.
    const auto store = [this](Cardinal aNum, Integer aSender, const std::function<void(TXMLTaskMsg &)> &aFill) {
        TXMLTaskMsg x;
        aFill(x);
        QString error;
        const bool first = aNum == 10;
        EXPECT_TRUE(Tasks->StoreTaskMessage(1, aNum, static_cast<Cardinal>(aSender), 1765000000 + aNum,
                                            MakeTaskMsgBuffer(first ? 0 : 1, first ? 0 : 10, 1, QString(),
                                                              x.GetXMLContent(), 0),
                                            error))
            << error.toStdString();
    };
    store(10, kBoss, [](TXMLTaskMsg &x) {
        x.SetCustomerID(kBoss);
        x.SetExecutorID(kMe);
        x.SetStatus(90);
        x.SetMsg(QStringLiteral("Этап"));
    });
    // The task takes its ids from its first message.
    TTaskMsg *t = Tasks->Tasks().GetTaskByID(1, 10);
    ASSERT_NE(t, nullptr);
    TFormTaskTyping *f = OpenLoaded(t);
    ASSERT_NE(f, nullptr);
    Queued.clear();
    // The pars come.
    for (Cardinal p : {11u, 12u})
        store(p, kBoss, [p](TXMLTaskMsg &x) {
            // Message 11 becomes par "1." and message 12 par "2.".
            x.AddParNameTag(0, 0, QString::number(p - 10) + QLatin1Char('.'));
            x.SetMsg(QStringLiteral("Пункт"));
        });
    QApplication::processEvents();
    // Makes sure the window already knows of the pars, since they change which buttons the bar
    // shows and where they stand.
    ASSERT_EQ(f->StageBar()->CountPars(), 2);
    for (const Integer key : {96, 100}) {
        SCOPED_TRACE(key);
        // The job of the previous round stays in the queue, so the growth is checked and not the
        // size.
        const size_t before = Queued.size();
        // The button is looked up anew in each round, because the bar may have been rearranged.
        ClickHeaderItem(f, StageButton(f, key));
        ASSERT_EQ(Queued.size(), before + 1) << Told.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(LastXml().GetStatusDef(-1), key);
        // The server takes it: the message is stored as received and the window hears the answer.
        auto job = std::dynamic_pointer_cast<TSIPMJob>(Queued.back());
        ASSERT_NE(job, nullptr);
        job->SerID = 1;
        // Gives the message the number that the server would assign: 116 and then 120, clear of
        // the stored 10 to 12.
        job->NumID = static_cast<Cardinal>(20 + key);
        job->MsgType = TASK_MSG_TYPE;
        ASSERT_TRUE(static_cast<bool>(job->OnJobDone));
        job->OnJobDone(job);
        QApplication::processEvents();
        // The same record must have taken the new stage, as the next click starts from it.
        EXPECT_EQ(t->Status(), key);
    }
}

} // namespace form_task_typing_test

// ---------------------------------------------------------------- tray notifications

#include <vector>

namespace form_task_typing_test {

// Checks when a task's notifications are taken down: on activation, and when a draft cannot be
// opened. A draft that the form accepts keeps them.
TEST_F(FormTaskTypingTest, ActivationAndADraftThatDoesNotOpenTakeDownTheTasksNotifications)
{
    std::vector<TTaskMsg *> removed;
    TTasksServices::Current()->RemoveTaskInformers = [&removed](TTaskMsg *aTask) { removed.push_back(aTask); };
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"));
    a->IsNew = true;
    TFormTaskTyping *f = Open(a);
    ASSERT_NE(f, nullptr);
    // Opening may already have removed some, so the list is emptied to leave just what the
    // activation does.
    removed.clear();
    f->OnActivate(f);
    // The whole vector is compared: one removal, for this task.
    EXPECT_EQ(removed, std::vector<TTaskMsg *>{a});
    EXPECT_FALSE(a->IsNew);

    // A draft the new task form does not take (no form, or the form failed): its
    // notifications go and the user is told; one it takes keeps them.
    TTaskMsg *draft = AddTask(11, QStringLiteral("Черновик"));
    draft->State = 10;
    struct TCase
    {
        bool Linked;
        bool Opens;
    };
    // The three cases are no handler at all, a handler that fails and a handler that takes the
    // draft. Without a handler nothing can open, so there is no fourth.
    for (const TCase c : {TCase{false, false}, TCase{true, false}, TCase{true, true}}) {
        SCOPED_TRACE(testing::Message() << "linked " << c.Linked << ", opens " << c.Opens);
        TTasksServices::Current()->OpenDraftTask = nullptr;
        if (c.Linked)
            TTasksServices::Current()->OpenDraftTask = [&c](TTaskMsg *) { return c.Opens; };
        removed.clear();
        bool told = false;
        // The handler is armed only when a message is expected, because the call below blocks
        // until that message is closed.
        if (!c.Opens)
            kyttest::WhenModal([&told](QWidget *aDialog) {
                told = true;
                // Offscreen there may be no focused widget, and then the dialog itself gets the
                // key.
                QWidget *focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : aDialog, Qt::Key_Escape);
            });
        // Null in all three cases: a draft does not get a conversation window even when the form
        // takes it.
        EXPECT_EQ(ShowFormTaskTyping(draft, nullptr), nullptr);
        EXPECT_EQ(told, !c.Opens);
        EXPECT_EQ(removed, c.Opens ? std::vector<TTaskMsg *>{} : std::vector<TTaskMsg *>{draft});
    }
    TTasksServices::Current()->OpenDraftTask = nullptr;
    // Both hooks refer to local variables of this test, so they are removed before those variables
    // go.
    TTasksServices::Current()->RemoveTaskInformers = nullptr;
}

} // namespace form_task_typing_test

// ---------------------------------------------------------------- draft marks of the tabs

#include "SDK/KYTHandler.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "platform/ui/ExtCtrls.h"

#include <QScopeGuard>

#include <set>
#include <utility>

namespace form_task_typing_test {

// The drafts the composers of the test hold, by their target's two ids (set by the test that
// installs the composer below).
std::set<std::pair<Integer, Integer>> *gTaskDrafts = nullptr; // static: test hook

// A composer whose drafts are the test's: it answers the window's question for a draft and
// remembers the target it was bound to last.
class TDraftsComposer : public TInlineComposer
{
public:
    explicit TDraftsComposer(TWinControl *aParent) : FControl(new TPanel(aParent))
    {
        FControl->SetParent(aParent);
        FControl->SetAlign(alBottom);
    }
    TWinControl *Control() override { return FControl; }
    Integer EditorType() const override { return FType; }
    TBaseElement *Element() const override { return FElement; }
    // Keeps the plain pointer it is given. The test reads it back through Element(), because the
    // bus messages must name that very object.
    void Bind(Integer aEditorType, TBaseElement *aElement) override
    {
        FType = aEditorType;
        FElement = aElement;
    }
    QString Text() const override { return QString(); }
    void ClearText() override {}
    // A draft counts only for kind 5 and a pair of ids in the test's set. A null target is looked
    // up as 0:0, and without a set there are no drafts.
    bool HasDraft(Integer aEditorType, TBaseElement *aElement) const override
    {
        Integer id1 = 0, id2 = 0;
        if (aElement)
            aElement->get2ID(id1, id2);
        return aEditorType == 5 && gTaskDrafts && gTaskDrafts->count({id1, id2}) > 0;
    }
    // Together with the empty Text it makes the window see a composer in which nothing was typed,
    // so the marks come from HasDraft alone.
    bool IsEmpty() const override { return true; }

private:
    TPanel *FControl;
    Integer FType = -1;
    TBaseElement *FElement = nullptr;
};

// Returns a new composer to the caller and keeps no pointer to it.
TInlineComposer *MakeDraftsComposer(TWinControl *aParent) { return new TDraftsComposer(aParent); }

// A tab shows the draft mark while the composer holds a draft of kind 5 for its task: set as
// the tab comes (also for the remembered tabs of a new window), and refreshed when the bus
// says the drafts of its task changed; another kind or another target changes nothing.
TEST_F(FormTaskTypingTest, ATabShowsTheDraftMarkOfItsTaskAsTheDraftsChange)
{
    std::set<std::pair<Integer, Integer>> drafts;
    gTaskDrafts = &drafts;
    // Set before the first opening, because the composer is made while the window is built.
    TUIServicesSet::Current()->MakeInlineComposer = &MakeDraftsComposer;
    // Also runs when an ASSERT leaves the test early. The windows close first, while the set is
    // still reachable; being declared after drafts, the guard goes before it.
    const auto restore = qScopeGuard([] {
        CloseTaskForms();
        TUIServicesSet::Current()->MakeInlineComposer = nullptr;
        gTaskDrafts = nullptr;
    });
    TTaskMsg *a = AddTask(10, QStringLiteral("Отчёт"));
    TTaskMsg *b = AddTask(11, QStringLiteral("Презентация"));
    TTaskMsg *c = AddTask(12, QStringLiteral("Смета"));
    // This draft exists before its tab does, so the mark must be set as the tab is added.
    drafts.insert({1, 11});
    TFormTaskTyping *f = Open(a);
    ASSERT_NE(f, nullptr);
    // Taken while the first task is selected: opening another task binds the composer to a new
    // target.
    TBaseElement *targetA = f->Editor()->Element();
    ASSERT_NE(targetA, nullptr);
    EXPECT_EQ(Open(b), f);
    TBaseElement *targetB = f->Editor()->Element();
    EXPECT_EQ(Open(c), f);
    TWTTaskMsgTabs *tabs = f->TaskTabs();
    ASSERT_EQ(tabs->Count(), 3);
    EXPECT_FALSE(tabs->GetTabByTaskMsg(a)->HasMsgDraft());
    EXPECT_TRUE(tabs->GetTabByTaskMsg(b)->HasMsgDraft());
    EXPECT_FALSE(tabs->GetTabByTaskMsg(c)->HasMsgDraft());

    // A draft of the first task is saved: the bus names its target.
    drafts.insert({1, 10});
    // The change is real, but kind 1 is not the kind of these tabs, so the mark stays off. The
    // inner cast matters: a pointer to a base may differ in value from one to the derived object,
    // and the receiver gets a bare number.
    SendKYTMessage(RM_DRAFTS_OF_OBJECTS_CHANGED, 1, reinterpret_cast<LPARAM>(static_cast<TBase2IntIDObj *>(targetA)));
    EXPECT_FALSE(tabs->GetTabByTaskMsg(a)->HasMsgDraft());
    // Another object with the ids of the first task. The mark stays off, so equal ids are not
    // enough and the target itself has to be named.
    TObjectStandInElement stranger(1, 10);
    SendKYTMessage(RM_DRAFTS_OF_OBJECTS_CHANGED, 5, reinterpret_cast<LPARAM>(static_cast<TBase2IntIDObj *>(&stranger)));
    EXPECT_FALSE(tabs->GetTabByTaskMsg(a)->HasMsgDraft());
    SendKYTMessage(RM_DRAFTS_OF_OBJECTS_CHANGED, 5, reinterpret_cast<LPARAM>(static_cast<TBase2IntIDObj *>(targetA)));
    EXPECT_TRUE(tabs->GetTabByTaskMsg(a)->HasMsgDraft());
    // The second's is sent: its mark goes; a reload of every draft refreshes all the tabs.
    drafts.erase({1, 11});
    SendKYTMessage(RM_DRAFTS_OF_OBJECTS_CHANGED, 5, reinterpret_cast<LPARAM>(static_cast<TBase2IntIDObj *>(targetB)));
    EXPECT_FALSE(tabs->GetTabByTaskMsg(b)->HasMsgDraft());
    EXPECT_TRUE(tabs->GetTabByTaskMsg(a)->HasMsgDraft());
    // Replacing the set changes no tab by itself; the marks follow the message sent next.
    drafts = {{1, 12}};
    // Kind -1 with no target stands for all drafts, so the first tab loses its mark and the third
    // gains one without either being named.
    SendKYTMessage(RM_DRAFTS_OF_OBJECTS_CHANGED, static_cast<WPARAM>(-1), 0);
    EXPECT_FALSE(tabs->GetTabByTaskMsg(a)->HasMsgDraft());
    EXPECT_TRUE(tabs->GetTabByTaskMsg(c)->HasMsgDraft());

    // Closed with its tabs remembered, a new window brings them back with their marks.
    f->Close();
    QApplication::processEvents();
    ASSERT_TRUE(TaskTypingForms().empty());
    // Just the first task is opened. The other two tabs come from the stored list, and their marks
    // are asked for again: the third has a draft and the second has none.
    TFormTaskTyping *again = Open(a);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->TaskTabs()->Count(), 3);
    EXPECT_TRUE(again->TaskTabs()->GetTabByTaskMsg(c)->HasMsgDraft());
    EXPECT_FALSE(again->TaskTabs()->GetTabByTaskMsg(b)->HasMsgDraft());
}

} // namespace form_task_typing_test
