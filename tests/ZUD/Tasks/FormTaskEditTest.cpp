// The task edit window driven offscreen with real clicks and keys, run on a task's change
// sender whose jobs the test takes instead of a server: the stage buttons, a priority change
// with a comment, a constant task, a user leaving every role, Escape, the rights, a window
// freed before its answer, and the par dialog refusing a long name.
#include "ZUD/Tasks/FormTaskEdit.h"
#include "ZUD/Tasks/TasksServices.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/DateTimePicker.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ProfileIni.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace form_task_edit_test {

using namespace kyttest;

// The tests look at the window as this user sees it: the fixture signs kMe in and makes it the
// task's executor, and a test that needs the customer's view swaps the two ids.
constexpr Integer kMe = 1001;
constexpr Integer kBoss = 1002;

// Types a text as the keyboard would, one character at a time (also letters outside ASCII).
void Type(QWidget *aWidget, const QString &aText)
{
    // The character travels as the event's text beside an unknown key code, so Cyrillic needs no
    // keyboard layout. The loop runs over UTF-16 units, each with its own press and release.
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Holds one task, 1:77, and a sender whose hooks keep jobs, errors and enabling inside the test.
// No answer arrives by itself: a test that wants one calls the queued job's OnJobDone.
struct FormTaskEditTest : ::testing::Test
{
    // Stands first among the members, so the services exist before the others are built and
    // outlive them when the fixture is destroyed.
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices, TCatalogServices,
                    TUIServicesSet, TTasksDataServices, TTasksServices>
        Services;
    // One monitor of fixed size, so that the window sizes compared below do not depend on the
    // machine.
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    TControlTasks *Tasks = AcquireControlTasks();
    // Borrowed: the controller's task list owns the record once the constructor has moved it
    // there.
    TTaskMsg *Task = nullptr;
    // A pointer rather than a plain member, so that the destructor can drop it before the windows
    // and the controller it was given.
    std::unique_ptr<TTaskChangeSender> Sender;
    // Jobs in the order they were sent; back() is the latest one.
    std::vector<TIdJobPtr> Queued;
    QStringList Errors;
    TBaseCatalog Users{nullptr, 2};
    // A user who is neither customer nor executor. It keeps the address of Users, which is
    // therefore declared before it.
    TUserElement Third{&Users, 1003};

    FormTaskEditTest()
    {
        Tasks->SetCurrentUserID(kMe);
        auto t = std::make_unique<TTaskMsg>(1, 77);
        t->SetStatus(100);
        t->CustomerID = kBoss;
        t->ExecutorID = kMe;
        // One step down in the priority list then gives the priority=2 that a test expects.
        t->Priority = 1;
        t->RightValue = 8;
        t->DateBegin = 1790000000;
        // A finite end date, so that ticking the constant task box is a real change and gets sent.
        t->DateEnd = 1800000000;
        // The pointer is taken before the move below, which leaves t null.
        Task = t.get();
        Tasks->Tasks().AddTask(std::move(t));
        Third.Init(QStringLiteral("Борис"), QString(), 0);
        Sender = std::make_unique<TTaskChangeSender>(1, 77, Tasks);
        Sender->IsOnline = [] { return true; };
        // Returning true tells the sender that the job was accepted, so it goes on waiting for an
        // answer.
        Sender->QueueJob = [this](const TIdJobPtr &aJob) {
            Queued.push_back(aJob);
            return true;
        };
        // The hook gets a TComponent, but enabling belongs to TControl, so a component of another
        // kind is passed over.
        Sender->EnableControl = [](TComponent *aControl, bool aEnabled) {
            if (auto *c = dynamic_cast<TControl *>(aControl))
                c->SetEnabled(aEnabled);
        };
        Sender->ShowError = [this](const QString &aText) { Errors << aText; };
    }
    // The order matters: the sender goes first, then the edit windows, including closed ones that
    // have not yet freed themselves, and then the controller the sender was built on. The members
    // are destroyed after this body.
    ~FormTaskEditTest() override
    {
        Sender.reset();
        for (TCustomForm *f : Screen().Forms())
            if (dynamic_cast<TFormTaskEdit *>(f))
                delete f;
        ReleaseControlTasks();
        FreeResourceImages();
    }
    // The tags of the last queued job ("priority=2 message_text=x"), sorted.
    QStringList LastTags() const
    {
        // With nothing queued the list is empty, which differs from the single "<unreadable>"
        // entry given for a job of another type or a buffer that does not decode.
        QStringList out;
        if (Queued.empty())
            return out;
        auto job = std::dynamic_pointer_cast<TSIPMJob>(Queued.back());
        TTaskWireMsg wire;
        QString error;
        if (!job || !ReadTaskMsgBuffer(job->Content, wire, error))
            return {QStringLiteral("<unreadable>")};
        // An element with content 2 named priority becomes "priority=2", and an empty one such as
        // unsubscribe becomes its bare name. Names starting with a question mark are XML
        // declarations, not tags of the change.
        ForEachTaskXmlElement(wire.XML, [&out](const QString &aName, const QString &, const QString &aContent) {
            if (!aName.startsWith(QLatin1Char('?')))
                out << (aContent.isEmpty() ? aName : aName + QLatin1Char('=') + aContent);
        });
        // Sorting frees the expected lists from the order in which the sender writes its tags.
        out.sort();
        return out;
    }
    // Presses 8 pixels from the left edge at half the height. It serves both buttons and the
    // constant task check box, so that point has to react in both.
    static void Click(TWinControl *aControl)
    {
        QWidget *w = aControl->Widget();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(8, w->height() / 2));
    }
    // The next message box is answered with aButton; its text goes to aAsked.
    static void Answer(TModalResult aButton, QString &aAsked)
    {
        // This only arms the handler, so it must be called before the click that opens the box:
        // that click does not return until the box closes. aAsked is held by reference and stays
        // empty if no box comes.
        WhenModal([aButton, &aAsked](QWidget *aDialog) {
            for (TCustomForm *f : Screen().Forms())
                if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                    // The text is read before the click, because the click closes the box.
                    aAsked = m->Message()->Caption();
                    QWidget *b = m->FindButton(aButton)->Widget();
                    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
                }
        });
    }
    static std::vector<TFormTaskEdit *> OpenDialogs()
    {
        // A closed window may exist for a while before it frees itself, so visibility decides what
        // counts as open.
        std::vector<TFormTaskEdit *> out;
        for (TCustomForm *f : Screen().Forms())
            if (auto *d = dynamic_cast<TFormTaskEdit *>(f); d && d->Visible())
                out.push_back(d);
        return out;
    }
};

// The caption counts pars, 3 of 4, and the mark stands on the stage that covers status 175. In the
// second window the stage is left alone, so OK sends the state and no status.
TEST_F(FormTaskEditTest, StagesOfATaskWithParsAndClosingAtWorkOut)
{
    Task->ParCount = 4;
    Task->ParDoneCount = 3;
    Task->SetStatus(175);
    TFormTaskEdit *d = RunEditDialog(nullptr, *Sender, teStatus, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Caption(), QStringLiteral("Стадия выполнения задачи A77"));
    QStringList shown;
    // Caption, order, mark and enabling go into one list: a star means checked, "(off)" means
    // disabled.
    for (TRadioButton *b : d->StageButtons)
        shown << b->Caption() + (b->Checked() ? QStringLiteral("*") : QString()) + (b->Enabled() ? QString() : QStringLiteral("(off)"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Проработка"), QStringLiteral("Выполнение 3/4*"), QStringLiteral("Проверено(off)")}));
    EXPECT_FALSE(d->PanelMainParam->Visible());
    Click(d->bCancel);
    EXPECT_TRUE(Queued.empty());

    // The record is shared by both windows, so the par counts are reset before the second one
    // reads them.
    Task->ParCount = Task->ParDoneCount = 0;
    Task->SetStatus(96);
    d = RunEditDialog(nullptr, *Sender, teDone, nullptr);
    EXPECT_TRUE(d->StageButtons.front()->Checked());
    Click(d->bOk);
    EXPECT_EQ(LastTags(), QStringList{QStringLiteral("state=3")});
}

TEST_F(FormTaskEditTest, OnlyThePriorityAndTheCommentGoOut)
{
    TFormTaskEdit *d = RunEditDialog(nullptr, *Sender, teEditional, nullptr);
    ASSERT_NE(d, nullptr);
    // The executor may hand the task on but not change its customer or rights.
    EXPECT_TRUE(d->catExecutor->Enabled());
    EXPECT_FALSE(d->catCustomer->Enabled());
    EXPECT_FALSE(d->chExtendedRight->Enabled());
    // The key goes to the combo box itself: down moves the priority from 1 to 2.
    d->cbePriority->SetFocus();
    QTest::keyClick(d->cbePriority->Widget(), Qt::Key_Down);
    d->rMsg->Widget()->setFocus();
    Type(d->rMsg->Widget(), QStringLiteral("готово к пятнице"));
    Click(d->bOk);
    // The whole list is compared, so a field the user did not touch, such as the executor or a
    // date, would fail the test if it were sent.
    EXPECT_EQ(LastTags(), (QStringList{QStringLiteral("message_text=готово к пятнице"), QStringLiteral("priority=2")}));
    EXPECT_TRUE(OpenDialogs().empty());
}

// With the roles swapped the signed-in user is the customer and may change that field too.
TEST_F(FormTaskEditTest, AConstantTaskAndTheCustomersRights)
{
    Task->CustomerID = kMe;
    Task->ExecutorID = kBoss;
    TFormTaskEdit *d = RunEditDialog(nullptr, *Sender, teEditional, nullptr);
    EXPECT_TRUE(d->catCustomer->Enabled());
    EXPECT_TRUE(d->FchConstantTask->Enabled());
    Click(d->FchConstantTask);
    EXPECT_FALSE(d->FEndTime->Enabled());
    Click(d->bOk);
    // A constant task is sent as the largest signed 32-bit number in place of the end date
    // 1800000000.
    EXPECT_EQ(LastTags(), QStringList{QStringLiteral("date_end=2147483647")});
}

// Handing the task to the third user leaves kMe with no role in it, which brings up the question.
// Cancel returns to the window with nothing sent; No sends the change together with the
// unsubscribe tag.
TEST_F(FormTaskEditTest, LeavingEveryRoleAsksAndNoUnsubscribes)
{
    TFormTaskEdit *d = RunEditDialog(nullptr, *Sender, teEditional, nullptr);
    d->catExecutor->SetSelectedElement(&Third);
    QString asked;
    Answer(mrCancel, asked);
    Click(d->bOk);
    EXPECT_EQ(asked, QStringLiteral("Вы хотите продолжать следить за изменениями в задаче?"));
    EXPECT_TRUE(Queued.empty());
    ASSERT_EQ(OpenDialogs().size(), 1u);
    // Cleared so that a text found after the second click proves the question was asked again.
    asked.clear();
    Answer(mrNo, asked);
    Click(d->bOk);
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_EQ(LastTags(), (QStringList{QStringLiteral("executor_id=1003"), QStringLiteral("newstatus=80"),
                                       QStringLiteral("unsubscribe")}));
}

TEST_F(FormTaskEditTest, EscapeClosesWithoutSending)
{
    TFormTaskEdit *d = RunEditDialog(nullptr, *Sender, tePostpone, nullptr);
    EXPECT_EQ(d->Caption(), QStringLiteral("Отложить задачу A77"));
    EXPECT_TRUE(d->FPanelDatePostpone->Visible());
    // The key is sent to the message editor, not to the window, so the editor has to let Escape
    // through.
    QTest::keyClick(d->rMsg->Widget(), Qt::Key_Escape);
    EXPECT_TRUE(OpenDialogs().empty());
    EXPECT_TRUE(Queued.empty());
}

TEST_F(FormTaskEditTest, TheMessageWindowKeepsItsSize)
{
    // The sizes are written to a profile in a temporary folder, which keeps the user's own profile
    // out of the test.
    QTemporaryDir dir;
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    TFormTaskEdit *d = RunEditDialog(nullptr, *Sender, teEditMessage, nullptr);
    EXPECT_EQ(d->Caption(), QStringLiteral("Редактирование сообщения"));
    EXPECT_EQ(d->plComment->Caption(), QStringLiteral("Введите текст сообщения"));
    EXPECT_EQ(d->ClientWidth(), 300);
    // OK and "Отмена" stand whole in the window, in the middle of its width.
    auto buttonsCentred = [&] {
        // spare is the left margin plus the right one. For buttons reaching from 60 to 240 in a
        // width of 300 it is 60 + 60 = 120, and half of it equals the left edge. The tolerance of
        // 1 covers an odd sum.
        const Integer spare = d->bOk->Left() + d->ClientWidth() - (d->bCancel->Left() + d->bCancel->Width());
        EXPECT_GE(d->bOk->Left(), 0);
        EXPECT_LE(d->bCancel->Left() + d->bCancel->Width(), d->ClientWidth());
        EXPECT_NEAR(d->bOk->Left(), spare / 2, 1);
    };
    buttonsCentred();
    d->SetClientSize(420, 310);
    EXPECT_EQ(d->ClientWidth(), 420);
    buttonsCentred();
    QTest::keyClick(d->rMsg->Widget(), Qt::Key_Escape);
    ASSERT_TRUE(OpenDialogs().empty());
    // The client width is stored when the window closes, so the next window opens at 420 and not
    // at 300.
    EXPECT_EQ(StoredProfileValue(QString(), QStringLiteral("gTaskEditMsgDlgCW")), QStringLiteral("420"));
    d = RunEditDialog(nullptr, *Sender, teEditMessage, nullptr);
    EXPECT_EQ(d->ClientWidth(), 420);
    EXPECT_EQ(d->ClientHeight(), 310);
    Click(d->bCancel);
    SetProfileIniFileName(QString());
}

// The server's answer may come after the window has gone. The sender must then finish the job
// without using the window it had remembered.
TEST_F(FormTaskEditTest, AnAnswerAfterTheWindowWasFreedTouchesNothing)
{
    TFormTaskEdit *d = RunEditDialog(nullptr, *Sender, teEditional, nullptr);
    d->cbePriority->SetFocus();
    QTest::keyClick(d->cbePriority->Widget(), Qt::Key_Down);
    Click(d->bOk);
    ASSERT_EQ(Queued.size(), 1u);
    EXPECT_EQ(Sender->SendButton(), d);
    // The window frees itself; the sender forgets it.
    ASSERT_TRUE(WaitUntil([this] { return Sender->SendButton() == nullptr; }, 5000));
    // Plays the server's answer by hand, with no window left to receive it.
    Queued.back()->OnJobDone(Queued.back());
    EXPECT_FALSE(Sender->Sending());
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(FormTaskEditTest, TheParDialogRefusesALongNameAndOpensAgainWithIt)
{
    // One character over the limit of 60 that the notice names.
    const QString longName(61, QLatin1Char('7'));
    QStringList opened;
    int step = 0;
    // Named as a std::function so that the handler can arm itself again. The dialogs come as par
    // dialog, notice, par dialog, which makes step 1, 2 and 3.
    std::function<void(QWidget *)> act;
    act = [&](QWidget *aDialog) {
        ++step;
        for (TCustomForm *f : Screen().Forms()) {
            if (f->Widget() != aDialog)
                continue;
            if (auto *m = dynamic_cast<TMessageForm *>(f)) {
                opened << QStringLiteral("notice:") + m->Message()->Caption();
                QWidget *b = m->FindButton(mrOk)->Widget();
                // Armed before the click, because the click can lead straight into the next modal
                // dialog.
                WhenModal(act);
                QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
                return;
            }
            TFSEdit *edit = nullptr;
            std::vector<TButton *> buttons;
            // The par dialog is searched through its child controls: one edit and two buttons, the
            // first accepting and the second cancelling.
            for (Integer i = 0; i < f->ControlCount(); ++i) {
                if (auto *e = dynamic_cast<TFSEdit *>(f->Controls(i)))
                    edit = e;
                if (auto *b = dynamic_cast<TButton *>(f->Controls(i)))
                    buttons.push_back(b);
            }
            if (!edit || buttons.size() != 2) {
                ADD_FAILURE() << "not the par dialog";
                return;
            }
            opened << QStringLiteral("par:") + edit->Text();
            if (step == 1) {
                // Selects the offered "4." so that typing replaces it instead of adding to it.
                QTest::keyClick(edit->Widget(), Qt::Key_A, Qt::ControlModifier);
                Type(edit->Widget(), longName);
                WhenModal(act);
                QTest::mouseClick(buttons[0]->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            } else {
                QTest::mouseClick(buttons[1]->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            }
            return;
        }
    };
    WhenModal(act);
    TParNameAsk ask;
    ask.NextParName = QStringLiteral("4.");
    ask.ShowParDialog = [](QString &aName, Integer &aExecutor) { return ShowParDialog(nullptr, aName, aExecutor, {kBoss}); };
    ask.Notice = [](const QString &aText) { ShowMessageDlgEx(nullptr, aText, mtInformation, mbOKOnly, false, false); };
    // No name counts as taken, so the length is the one ground for refusal here.
    ask.ParExists = [](const QString &) { return false; };
    QString name;
    Integer executor = 0;
    EXPECT_FALSE(AskParNameAndExecutor(ask, name, executor));
    // The third entry shows that the refused name is offered again for correction instead of "4.".
    EXPECT_EQ(opened, (QStringList{QStringLiteral("par:4."),
                                   QStringLiteral("notice:Длина номера не должна превышать \"60\" символов"),
                                   QStringLiteral("par:") + longName}));
}

} // namespace form_task_edit_test
