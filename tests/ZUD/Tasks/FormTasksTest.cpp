// The task list window over a task controller's records, driven with real clicks and keys:
// the state toggles show and hide kinds of task, an unread draft marks "Черновики" and checks
// the hot bar's tasks button, the extra row follows the hung tasks, a blank search text
// switches the search off, and a double click or Enter opens the task and "Создать" the new
// task form through the program's links.
#include "ZUD/Tasks/FormTasks.h"
#include "ZUD/Tasks/TasksServices.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/ui/Clipboard.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/UIServices/HotBar.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTest>
#include <QWidget>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// The signed-in user of each test. Add makes this id the executor by default, and tests set
// SenderID to it, or ExecutorID to 1003, to turn a task into the user's own or somebody else's.
constexpr Integer kMe = 1001;
// The frozen present. Tasks are dated as kNow minus some seconds, so their order and age come out
// the same on every run.
constexpr Cardinal kNow = 1700000000;

// Order of construction matters here: the services come first because the members after them are
// built on top, and they are destroyed last. Each test gets fresh services, a fixed screen, a task
// controller and a hot bar, adds its tasks, then calls Open to create the window under test.
struct FormTasksTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices, TCatalogServices,
                    TUIServicesSet, TTasksDataServices, TTasksServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    // Acquired here and given back by ReleaseControlTasks in the destructor, so the fixture must
    // not delete it.
    TControlTasks *Tasks = AcquireControlTasks();
    // The hot bar, as the contacts window makes it, for its tasks button.
    std::unique_ptr<TForm> BarForm = std::make_unique<TForm>();
    std::unique_ptr<TExPopupMenu> BarMenu = std::make_unique<TExPopupMenu>();
    // Built in the constructor body rather than here, since CreateHotBar needs panels that already
    // sit on BarForm.
    std::unique_ptr<THotBar> Bar;
    // Null until Open has run; the helpers that read the window go through it without a check, so
    // call Open first.
    TFormTasks *Form = nullptr;

    FormTasksTest()
    {
        Tasks->SetCurrentUserID(kMe);
        // Replaces the controller's clock with a constant, so a task dated 20 days before kNow has
        // that age whenever the test runs.
        Tasks->Clock = [] { return kNow; };
        auto *tree = new TBrdPanel();
        tree->SetParent(BarForm.get());
        auto *strip = new TPanel();
        strip->SetParent(BarForm.get());
        Bar = CreateHotBar(strip, tree, BarMenu.get(), THotButtonEvent());
    }
    ~FormTasksTest() override
    {
        // The teardown goes from the users to what they use: the task window first, then the hot
        // bar, then the controller both follow, and the resource images last. If no window was
        // opened, deleting a null pointer does nothing.
        delete FindFormTasks();
        Bar.reset();
        ReleaseControlTasks();
        FreeResourceImages();
    }
    // Puts one task straight into the controller and returns a pointer for later changes. The
    // number shows up in the task's link text: Add(28, ...) is opened as "A28". Fields a test
    // changes through the pointer should be set before Open, or be followed by NotifyTaskChanged,
    // for the window to reflect them.
    TTaskMsg *Add(Integer aNum, Integer aState, const QString &aSubject, Cardinal aModify = kNow - 60, bool aNew = false)
    {
        auto t = std::make_unique<TTaskMsg>(1, static_cast<Cardinal>(aNum));
        t->State = aState;
        t->SetStatus(100);
        t->Subject = aSubject;
        t->CustomerID = 1002;
        t->ExecutorID = kMe;
        t->DateModify = aModify;
        t->IsNew = aNew;
        // Taken before the move, because afterwards t is empty and the controller holds the task.
        // The returned pointer does not own it.
        TTaskMsg *raw = t.get();
        Tasks->Tasks().AddTask(std::move(t));
        return raw;
    }
    void Open()
    {
        // The counts are refreshed after the test's tasks are in and before the window appears, so
        // it opens with marks and an extra row that match those tasks.
        Tasks->UpdateCounts();
        Form = ShowFormTasks();
        ASSERT_NE(Form, nullptr);
        UseTestFont(Form->Font(), -12);
        // Clicks are aimed by the layout of the controls, so the window has to be on screen before
        // a test sends the first one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    }
    // Gives the subjects in the order the window lists them, so comparing the result checks the
    // sorting as well as the filter.
    std::vector<QString> Subjects() const
    {
        std::vector<QString> out;
        for (TTaskMsg *t : Form->ShownTasks())
            out.push_back(t->Subject);
        return out;
    }
    static void Click(TControl *aControl)
    {
        // The event goes to the parent's widget, at the control's centre in the parent's
        // coordinates: with Left 40 and Width 20, x is 50. This works for a control without a
        // widget of its own, but it needs a parent.
        QTest::mouseClick(aControl->Parent()->Widget(), Qt::LeftButton, {},
                          QPoint(aControl->Left() + aControl->Width() / 2, aControl->Top() + aControl->Height() / 2));
    }
    bool TasksButtonChecked() const { return Bar->GetButtonByID(hbTasks)->Checked(); }
    // The form of the open modal widget.
    static TCustomForm *FormOf(QWidget *aDialog)
    {
        // Maps the bare Qt widget handed over by WhenModal back to its form. For a widget of no
        // listed form the result is null, which dynamic_cast and ChildNamed both pass on as null.
        for (TCustomForm *f : Screen().Forms())
            if (f->Widget() == aDialog)
                return f;
        return nullptr;
    }
    static TControl *ChildNamed(TCustomForm *aForm, const QString &aName)
    {
        // Looks at direct children only, not at nested ones. The aForm test in the condition makes
        // a null form end the loop at once and give null.
        for (Integer i = 0; aForm && i < aForm->ControlCount(); ++i)
            if (aForm->Controls(i)->Name == aName)
                return aForm->Controls(i);
        return nullptr;
    }
    // Unlike Click, this aims at the widget itself, in its own coordinates, so it suits controls
    // that have their own window, such as dialog buttons.
    static void ClickWidget(QWidget *aWidget) { QTest::mouseClick(aWidget, Qt::LeftButton, {}, aWidget->rect().center()); }
    // The next message box: its text into aAsked, then aButton; aThen runs after it closed.
    static void Answer(TModalResult aButton, QString &aAsked, std::function<void()> aThen = nullptr)
    {
        // Must be called before the action that opens the box, since that action does not return
        // until the box closes. aAsked is held by reference and written later, so the caller's
        // string has to live until then.
        WhenModal([aButton, &aAsked, aThen](QWidget *aDialog) {
            auto *m = dynamic_cast<TMessageForm *>(FormOf(aDialog));
            if (!m)
                return;
            aAsked = m->Message()->Caption();
            // Runs while the box is still open, after its text was read and before the click that
            // answers it.
            if (aThen)
                aThen();
            ClickWidget(m->FindButton(aButton)->Widget());
        });
    }
    // Focuses a row as a user would, by clicking its cell in column 3, the subject. The text must
    // match in full and the first match wins. A missing row is recorded as a failure, but the
    // calling test goes on.
    void FocusRow(const QString &aSubject)
    {
        TExVSTree *list = Form->List();
        for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
            if (list->Text(n, 3) == aSubject) {
                const TRect cell = list->GetDisplayRect(n, 3, false);
                QTest::mouseClick(list->Widget(), Qt::LeftButton, {},
                                  QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
                return;
            }
        ADD_FAILURE() << "no row " << aSubject.toStdString();
    }
    // Finds an item by its component name, so a change of caption does not matter. Submenus are
    // not searched, and an unknown name gives null.
    TMenuItem *MenuItem(const QString &aName) const
    {
        TMenuItem *items = Form->ListMenu()->Items();
        for (Integer i = 0; i < items->Count(); ++i)
            if (items->Items(i)->Name == aName)
                return items->Items(i);
        return nullptr;
    }
    // The next modal dialog (the search text's) gets aText typed into its edit and its "OK".
    static void AnswerSearchDialog(const QString &aText)
    {
        // The text is captured by value because the handler runs later, once a dialog opens. As
        // with Answer, arm it before sending the key that opens the dialog.
        WhenModal([aText](QWidget *aDialog) {
            TCustomForm *f = FormOf(aDialog);
            auto *edit = dynamic_cast<TWinControl *>(ChildNamed(f, QStringLiteral("Edit")));
            ASSERT_NE(edit, nullptr);
            for (QChar ch : aText) {
                // Each character travels as the text of a key event with no key code, so Cyrillic
                // letters can be typed whatever the keyboard layout.
                QTest::sendKeyEvent(QTest::Press, edit->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, edit->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            }
            // The button is recognised by its modal result, not by its caption.
            for (Integer i = 0; i < f->ControlCount(); ++i)
                if (auto *b = dynamic_cast<TButton *>(f->Controls(i)); b && b->ModalResult == mrOk)
                    ClickWidget(b->Widget());
        });
    }
};

TEST_F(FormTasksTest, TheStateTogglesShowAndHideTheirKindsOfTask)
{
    Add(1, TASK_STATE_OPEN, QStringLiteral("Открытая"));
    Add(2, TASK_STATE_CLOSED, QStringLiteral("Закрытая"), kNow - 30);
    Add(3, TASK_STATE_POSTPONED, QStringLiteral("Отложенная"));
    TTaskMsg *foreign = Add(4, TASK_STATE_OPEN, QStringLiteral("Чужая"), kNow - 10);
    // With 1003 as executor and 1002 as customer, the current user has no part in this task, so
    // the "only mine" button, down at first, keeps it out of the list.
    foreign->ExecutorID = 1003;
    Open();
    EXPECT_EQ(Form->Caption(), QStringLiteral("Задачи"));
    // Of four tasks one remains: the closed and the postponed ones have their toggles up, and the
    // foreign one is held back by "only mine" although it is open.
    EXPECT_EQ(Subjects(), std::vector<QString>{QStringLiteral("Открытая")});
    EXPECT_TRUE(Form->StateButton(ssOpened)->Down());

    Click(Form->StateButton(ssClosed));
    EXPECT_TRUE(Form->StateButton(ssClosed)->Down());
    // The newest change first.
    EXPECT_EQ(Subjects(), (std::vector<QString>{QStringLiteral("Закрытая"), QStringLiteral("Открытая")}));
    // The toggles are independent: releasing this one takes away the open tasks and leaves the
    // closed ones, and the mask of shown states holds just the one bit.
    Click(Form->StateButton(ssOpened));
    EXPECT_FALSE(Form->StateButton(ssOpened)->Down());
    EXPECT_EQ(Subjects(), std::vector<QString>{QStringLiteral("Закрытая")});
    EXPECT_EQ(Form->Filter().ShownStates(), StateBit(ssClosed));

    // "Только задачи с моим участием" up: the tasks of others too.
    Click(Form->StateButton(ssOpened));
    Click(Form->OnlyMineButton());
    EXPECT_FALSE(Form->OnlyMineButton()->Down());
    // Sorted by change: 10, 30 and 60 seconds ago. The postponed task is still absent because its
    // toggle was never pressed.
    EXPECT_EQ(Subjects(), (std::vector<QString>{QStringLiteral("Чужая"), QStringLiteral("Закрытая"),
                                                QStringLiteral("Открытая")}));
    // The list's columns: the Part's captions, the sender and the co-workers hidden.
    TExVSTree *list = Form->List();
    ASSERT_EQ(list->Header().Columns().Count(), kTaskColumnCount);
    EXPECT_EQ(list->Header().Columns()[3]->Text(), QStringLiteral("Тема"));
    EXPECT_FALSE(list->Header().Columns()[11]->Visible());
    EXPECT_TRUE(list->Header().Columns()[12]->Visible());
    EXPECT_EQ(list->Text(list->GetFirst(), 2), QStringLiteral("Выполнение"));
}

TEST_F(FormTasksTest, AnUnreadDraftMarksDraftsAndChecksTheHotBarTasksButtonUntilItIsRead)
{
    TTaskMsg *draft = Add(1, TASK_STATE_DRAFT, QStringLiteral("Черновик"), kNow - 60, true);
    draft->SenderID = kMe;
    Open();
    const Integer mark = GetResourceImageIndex(QStringLiteral("MARK_UNDER"), 0, 16);
    // Guards the comparisons below: -1 is what a button without a mark reports, so a missing
    // picture would otherwise let an unmarked button pass.
    ASSERT_GE(mark, 0);
    EXPECT_EQ(Form->Filter().HighlightStates(), StateBit(ssDraft));
    EXPECT_EQ(Form->StateButton(ssDraft)->ImageIndex(), mark);
    EXPECT_EQ(Form->StateButton(ssOpened)->ImageIndex(), -1);
    EXPECT_TRUE(TasksButtonChecked());

    draft->IsNew = false;
    // Setting IsNew alone informs nobody. This call makes the window drop its mark and the hot bar
    // uncheck its button.
    Tasks->NotifyTaskChanged(draft);
    EXPECT_EQ(Form->Filter().HighlightStates(), 0);
    EXPECT_EQ(Form->StateButton(ssDraft)->ImageIndex(), -1);
    EXPECT_FALSE(TasksButtonChecked());
}

TEST_F(FormTasksTest, TheExtraRowShowsHungTasksWhileThereAreAny)
{
    Add(1, TASK_STATE_OPEN, QStringLiteral("Свежая"));
    // Twenty days without a change, in seconds, against one minute for the other task: this one
    // counts as hung, though its state is plain open.
    TTaskMsg *stalled = Add(2, TASK_STATE_OPEN, QStringLiteral("Зависшая"), kNow - 20 * 86400);
    Open();
    ASSERT_TRUE(Form->ExtraRow()->Visible());
    EXPECT_TRUE(Form->ExtraButtonPanel(ssHung)->Visible());
    EXPECT_FALSE(Form->ExtraButtonPanel(ssDeadline)->Visible());
    EXPECT_EQ(Form->StateButton(ssHung)->Caption(), QStringLiteral("Есть зависшие задачи!"));
    EXPECT_EQ(Form->ExtraButtonPanel(ssHung)->Color(), TColor(0xCEFFFF));
    EXPECT_TRUE(TasksButtonChecked());

    // Only the hung ones.
    Click(Form->StateButton(ssOpened));
    Click(Form->StateButton(ssHung));
    EXPECT_EQ(Subjects(), std::vector<QString>{QStringLiteral("Зависшая")});

    // A new message moves it on: the hung state goes, and with it the row.
    stalled->DateModify = kNow - 5;
    // Being hung depends on the task's age, so the counts are worked out again before the
    // listeners are told about the change.
    Tasks->UpdateCounts();
    Tasks->NotifyTaskChanged(stalled);
    EXPECT_FALSE(Form->ExtraRow()->Visible());
    EXPECT_FALSE(Form->ExtraButtonPanel(ssHung)->Visible());
    // The hung toggle was the only one down, and it is dropped together with its state. The mask
    // becomes 0 and the list is empty, although both tasks still exist and are open.
    EXPECT_EQ(Form->Filter().ShownStates(), 0);
    EXPECT_TRUE(Subjects().empty());
    EXPECT_FALSE(TasksButtonChecked());
}

TEST_F(FormTasksTest, ABlankSearchTextSwitchesTheSearchOff)
{
    Add(1, TASK_STATE_OPEN, QStringLiteral("Сверить остатки"));
    Add(2, TASK_STATE_OPEN, QStringLiteral("Позвонить поставщику"));
    Open();
    // The text is trimmed before use: "  остатки " searches for "остатки", while three spaces
    // shrink to nothing, which means no search, and both tasks come back.
    Form->Filter().ShowTasksByStateAndText(QStringLiteral("  остатки "), StateBit(ssOpened), true);
    EXPECT_EQ(Form->SearchText(), QStringLiteral("остатки"));
    EXPECT_EQ(Subjects(), std::vector<QString>{QStringLiteral("Сверить остатки")});
    Form->Filter().ShowTasksByStateAndText(QStringLiteral("   "), StateBit(ssOpened), true);
    EXPECT_TRUE(Form->SearchText().isEmpty());
    EXPECT_EQ(Subjects().size(), 2u);
}

TEST_F(FormTasksTest, ADoubleClickOrEnterOpensTheTaskThroughTheProgramsLink)
{
    Add(1, TASK_STATE_OPEN, QStringLiteral("Первая"), kNow - 20);
    Add(28, TASK_STATE_OPEN, QStringLiteral("Вторая"), kNow - 10);
    Open();
    TExVSTree *list = Form->List();
    // The later change sorts first, so the first row is task 28, dated 10 seconds ago, and the
    // second is task 1.
    PVirtualNode first = list->GetFirst();
    ASSERT_NE(first, nullptr);
    const TRect cell = list->GetDisplayRect(first, 3, false);
    const QPoint at((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    // No link (the program has no conversation window for tasks): nothing happens.
    QTest::mouseDClick(list->Widget(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(Form->CreateButton()->Enabled());

    std::vector<QString> opened;
    // The window reaches the program through this link, which gets the task's number as text. It
    // writes to a local vector, so it is usable only while this test body runs.
    TTasksServices::Required().OpenTask = [&](const QString &aNumber) { opened.push_back(aNumber); };
    QTest::mouseDClick(list->Widget(), Qt::LeftButton, {}, at);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QStringLiteral("A28"));
    // Enter on the second row.
    QTest::keyClick(list->Widget(), Qt::Key_Down);
    QTest::keyClick(list->Widget(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], QStringLiteral("A1"));
    // "Создать" opens the program's new task form once there is one.
    int created = 0;
    TTasksServices::Required().CreateTask = [&] { ++created; };
    // The button was disabled when the window opened without a link; reloading makes the window
    // look at the links again.
    Form->Reload();
    ASSERT_TRUE(Form->CreateButton()->Enabled());
    // Its drop-down offers a task or, once the program gives one, a template.
    Click(Form->CreateButton());
    ASSERT_TRUE(Form->CreateButton()->DropDownMenuShown());
    TMenuItem *items = Form->CreateMenu()->Items();
    ASSERT_EQ(items->Count(), 2);
    EXPECT_EQ(items->Items(0)->Caption(), QStringLiteral("Задачу"));
    EXPECT_TRUE(items->Items(0)->Enabled());
    EXPECT_FALSE(items->Items(1)->Enabled());
    Form->CreateMenu()->CloseMenu();
    // The item's click is called directly after the menu is closed, so the test does not depend on
    // where the popup was drawn.
    items->Items(0)->Click();
    EXPECT_EQ(created, 1);
    int templates = 0;
    TTasksServices::Required().CreateTaskSkin = [&] { ++templates; };
    // No Reload this time: opening the drop-down again is enough for the template item to notice
    // its new link, and the items fetched earlier are still the same ones.
    Click(Form->CreateButton());
    EXPECT_TRUE(items->Items(1)->Enabled());
    Form->CreateMenu()->CloseMenu();
    items->Items(1)->Click();
    EXPECT_EQ(templates, 1);
    // Still 1: the template item uses its own link and does not also create a plain task.
    EXPECT_EQ(created, 1);
}

// Opened from the list while it searches, a task's conversation is asked to find the list's
// search text too; without a search the plain opening is used.
TEST_F(FormTasksTest, ATaskOpenedWhileTheListSearchesTakesTheSearchTextAlong)
{
    Add(1, TASK_STATE_OPEN, QStringLiteral("Сверить остатки"), kNow - 40);
    Add(2, TASK_STATE_OPEN, QStringLiteral("Позвонить поставщику"), kNow - 30);
    Open();
    std::vector<QString> plain;
    std::vector<std::pair<QString, QString>> searched;
    // Both links are recorded separately, so the test can tell which one an opening took and that
    // the other stayed unused.
    TTasksServices::Required().OpenTask = [&](const QString &aNumber) { plain.push_back(aNumber); };
    TTasksServices::Required().OpenTaskWithSearch = [&](const QString &aNumber, const QString &aText) {
        searched.emplace_back(aNumber, aText);
    };
    TExVSTree *list = Form->List();
    list->SetFocus();
    // Looks up the first row and its cell anew on each call, because the search replaces the rows
    // between the two uses.
    const auto doubleClickFirst = [&] {
        PVirtualNode first = list->GetFirst();
        ASSERT_NE(first, nullptr);
        const TRect cell = list->GetDisplayRect(first, 3, false);
        QTest::mouseDClick(list->Widget(), Qt::LeftButton, {},
                           QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
    };
    doubleClickFirst();
    EXPECT_EQ(plain, std::vector<QString>{QStringLiteral("A2")});
    EXPECT_TRUE(searched.empty());

    // Ctrl+F and a typed text: the list keeps the matching task, and opening it passes the text.
    AnswerSearchDialog(QStringLiteral(" остатки "));
    QTest::keyClick(list->Widget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(Subjects(), std::vector<QString>{QStringLiteral("Сверить остатки")});
    doubleClickFirst();
    ASSERT_EQ(searched.size(), 1u);
    EXPECT_EQ(searched[0].first, QStringLiteral("A1"));
    // The link receives the trimmed text, not the one typed with spaces around it.
    EXPECT_EQ(searched[0].second, QStringLiteral("остатки"));
    EXPECT_EQ(plain.size(), 1u);
    // Without the program's searching opening the plain one is used.
    TTasksServices::Required().OpenTaskWithSearch = nullptr;
    // The search is still on and the row still focused; with the searching link gone, Enter falls
    // back to the plain one and the search text is not passed.
    QTest::keyClick(list->Widget(), Qt::Key_Return);
    EXPECT_EQ(plain, (std::vector<QString>{QStringLiteral("A2"), QStringLiteral("A1")}));
    TTasksServices::Required().OpenTask = nullptr;
}

TEST_F(FormTasksTest, TheContextMenuSearchesCancelsTheFiltersAndDeletesOnlyTheUsersDrafts)
{
    Add(1, TASK_STATE_OPEN, QStringLiteral("Сверить остатки"), kNow - 40);
    Add(2, TASK_STATE_OPEN, QStringLiteral("Позвонить поставщику"), kNow - 30);
    TTaskMsg *own = Add(3, TASK_STATE_DRAFT, QStringLiteral("Мой черновик"), kNow - 20);
    own->SenderID = kMe;
    TTaskMsg *foreign = Add(4, TASK_STATE_DRAFT, QStringLiteral("Чужой черновик"), kNow - 10);
    // Its executor is still kMe, so the user does take part in this draft. What forbids deleting
    // it is the sender.
    foreign->SenderID = 1003;
    TTaskMsg *other = Add(5, TASK_STATE_CLOSED, QStringLiteral("Закрытая чужая"), kNow - 5);
    other->ExecutorID = 1003;
    Open();
    TExVSTree *list = Form->List();
    ASSERT_EQ(list->PopupMenu(), Form->ListMenu());
    list->SetFocus();

    // Ctrl+F asks for the text; the list keeps the matching tasks.
    AnswerSearchDialog(QStringLiteral("  остатки "));
    QTest::keyClick(list->Widget(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Form->SearchText(), QStringLiteral("остатки"));
    EXPECT_EQ(Subjects(), std::vector<QString>{QStringLiteral("Сверить остатки")});

    // F9: every kind of task, anybody's, no search.
    QTest::keyClick(list->Widget(), Qt::Key_F9);
    // F9 undoes three limits at once: the search text, "only mine" and the state toggles. All five
    // tasks appear, including the closed one of another executor.
    EXPECT_TRUE(Form->SearchText().isEmpty());
    EXPECT_FALSE(Form->OnlyMineButton()->Down());
    EXPECT_TRUE(Form->StateButton(ssDraft)->Down());
    EXPECT_EQ(Subjects().size(), 5u);

    // A draft of somebody else: Alt+Delete asks nothing and "Удалить" is disabled.
    FocusRow(QStringLiteral("Чужой черновик"));
    // Called directly to bring the items' enabled states in line with the focused row, so it has
    // to be repeated after each FocusRow.
    Form->MenuPopup();
    EXPECT_FALSE(MenuItem(QStringLiteral("miDelete"))->Enabled());
    EXPECT_FALSE(MenuItem(QStringLiteral("miCreateBySkin"))->Enabled());
    // No answer is armed here, as no question is expected for a foreign draft.
    QTest::keyClick(list->Widget(), Qt::Key_Delete, Qt::AltModifier);
    EXPECT_EQ(Subjects().size(), 5u);

    // The user's own draft: asked; No keeps it.
    FocusRow(QStringLiteral("Мой черновик"));
    Form->MenuPopup();
    EXPECT_TRUE(MenuItem(QStringLiteral("miDelete"))->Enabled());
    QString asked;
    Answer(mrNo, asked);
    // Returns once the armed answer has closed the box, so asked is already filled on the next
    // line.
    QTest::keyClick(list->Widget(), Qt::Key_Delete, Qt::AltModifier);
    EXPECT_EQ(asked, QStringLiteral("Удалить черновик \"Мой черновик\"?"));
    EXPECT_EQ(Subjects().size(), 5u);

    // The link of the focused task.
    ASSERT_TRUE(Form->CopyTaskLink());
    EXPECT_EQ(GetClipboardText(), QStringLiteral("<Задача №A3>"));
}

TEST_F(FormTasksTest, ATemplateGivesANewTaskAndTheColumnChooserHidesColumns)
{
    TTaskMsg *skin = Add(7, TASK_STATE_SKIN, QStringLiteral("Еженедельный отчёт"));
    skin->SenderID = kMe;
    Open();
    // Templates are not listed at first, so their toggle must go down before the row can be
    // focused.
    Click(Form->StateButton(ssSkin));
    FocusRow(QStringLiteral("Еженедельный отчёт"));
    Form->MenuPopup();
    // No link from the program: disabled.
    EXPECT_FALSE(MenuItem(QStringLiteral("miCreateBySkin"))->Enabled());
    std::vector<QString> made;
    TTasksServices::Required().CreateTaskBySkin = [&](const QString &aID) { made.push_back(aID); };
    // The link was set after the first call, so the menu must be prepared again before its item
    // becomes enabled.
    Form->MenuPopup();
    TMenuItem *bySkin = MenuItem(QStringLiteral("miCreateBySkin"));
    ASSERT_TRUE(bySkin->Enabled());
    bySkin->Click();
    EXPECT_EQ(made, std::vector<QString>{QStringLiteral("A7")});

    // "Настроить колонки...": the category column unchecked, the sender checked.
    TExVSTree *list = Form->List();
    ASSERT_TRUE(list->Header().Columns()[4]->Visible());
    // Armed before the menu item is clicked, because that click stays inside the dialog until it
    // is closed. The two columns start out opposite, so both directions, hiding and showing, are
    // covered by one visit.
    WhenModal([](QWidget *aDialog) {
        TCustomForm *f = FormOf(aDialog);
        auto *category = dynamic_cast<TCheckBox *>(ChildNamed(f, QStringLiteral("chColumn4")));
        auto *sender = dynamic_cast<TCheckBox *>(ChildNamed(f, QStringLiteral("chColumn11")));
        ASSERT_TRUE(category && sender);
        EXPECT_EQ(category->Caption(), QStringLiteral("Категория"));
        EXPECT_TRUE(category->Checked());
        EXPECT_FALSE(sender->Checked());
        for (TCheckBox *box : {category, sender})
            QTest::mouseClick(box->Widget(), Qt::LeftButton, {}, QPoint(8, box->Height() / 2));
        EXPECT_FALSE(category->Checked());
        EXPECT_TRUE(sender->Checked());
        ClickWidget(dynamic_cast<TWinControl *>(ChildNamed(f, QStringLiteral("bOK")))->Widget());
    });
    MenuItem(QStringLiteral("miColumns"))->Click();
    // Read after the dialog was closed with its OK button: the choices have reached the list's own
    // columns, 4 now hidden and 11 shown.
    EXPECT_FALSE(list->Header().Columns()[4]->Visible());
    EXPECT_TRUE(list->Header().Columns()[11]->Visible());
}

} // namespace
