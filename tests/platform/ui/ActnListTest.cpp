// Actions: shortcut texts, menu items and buttons bound to actions, running and updating
// through the list, shortcuts from real key presses and the update pass after input.
#include "platform/ui/ActnList.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include <memory>

using kyttest::WaitUntil;

namespace actnlisttest {

// Two spellings of one shortcut, such as "Ctrl+Alt+L" and "Alt+Ctrl+L", give the same code, so the
// original text cannot be expected back. The way back is checked on the code instead: code to
// text, then text to code again.
TEST(ShortCutTextTest, TextsAndBack)
{
    struct TCase
    {
        const char *Text;
        TShortCut Expected;
    };
    const TCase cases[] = {
        {"Ctrl+F1", static_cast<TShortCut>(scCtrl | VK_F1)},
        {"Shift+F4", static_cast<TShortCut>(scShift | VK_F4)},
        {"shift+ctrl+f5", static_cast<TShortCut>(scShift | scCtrl | (VK_F1 + 4))},
        {"Ctrl+Alt+L", static_cast<TShortCut>(scCtrl | scAlt | 'L')},
        {"Alt+Ctrl+L", static_cast<TShortCut>(scCtrl | scAlt | 'L')},
        {"Del", VK_DELETE},
        {"", scNone},
        {"Ctrl+", scNone},
        {"Ctrl+Nothing", scNone},
    };
    for (const TCase &c : cases) {
        // All rows share the same checks, so the trace names the row that failed.
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TextToShortCut(QString::fromLatin1(c.Text)), c.Expected);
        // "", "Ctrl+" and "Ctrl+Nothing" all give scNone: a modifier with no known key counts as
        // no shortcut at all. These rows have no key to write out, so they are checked in one
        // direction only.
        if (c.Expected != scNone) {
            EXPECT_EQ(TextToShortCut(ShortCutToText(c.Expected)), c.Expected);
        }
    }
}

// A list with one action, counting what ran.
struct TActionFixture : ::testing::Test
{
    TActionList List;
    TAction *Action = nullptr;
    int ActionRuns = 0;
    int ListRuns = 0;
    // What the list's OnExecute answers in aHandled: false lets the run go on to the action's own
    // OnExecute, true ends it at the list.
    bool ListHandles = false;

    TActionFixture()
    {
        Action = new TAction(&List);
        Action->Name = QStringLiteral("actOpen");
        Action->SetActionList(&List);
        Action->OnExecute = [this](TComponent *) { ++ActionRuns; };
        List.OnExecute = [this](TBasicAction *, bool &aHandled) {
            ++ListRuns;
            aHandled = ListHandles;
        };
    }
};

TEST_F(TActionFixture, MenuItemFollowsTheAction)
{
    Action->SetCaption(QStringLiteral("Открыть"));
    Action->SetShortCut(TextToShortCut(QStringLiteral("Ctrl+O")));
    TPopupMenu menu;
    auto *item = new TMenuItem();
    menu.Items()->Add(item);
    // Caption and shortcut were set before this call, so the next two checks cover what binding
    // copies. The setters further down cover changes passed on to an item already bound.
    item->SetAction(Action);
    EXPECT_EQ(item->Caption(), QStringLiteral("Открыть"));
    EXPECT_EQ(ShortCutToText(item->ShortCut()), QStringLiteral("Ctrl+O"));

    Action->SetEnabled(false);
    Action->SetChecked(true);
    Action->SetImageIndex(3);
    EXPECT_FALSE(item->Enabled());
    EXPECT_TRUE(item->Checked());
    EXPECT_EQ(item->ImageIndex(), 3);
    Action->SetVisible(false);
    EXPECT_FALSE(item->Visible());

    // Freed, the action leaves the item as it was, unbound.
    delete Action;
    Action = nullptr;
    EXPECT_EQ(item->Action(), nullptr);
    EXPECT_EQ(item->Caption(), QStringLiteral("Открыть"));
    // With no action and no OnClick left, the click has nothing to run; it must not reach for the
    // freed action.
    item->Click();
}

TEST_F(TActionFixture, ClickRunsTheListThenTheAction)
{
    TMenuItem item;
    item.SetAction(Action);
    item.Click();
    EXPECT_EQ(ListRuns, 1);
    EXPECT_EQ(ActionRuns, 1);
    // The component that set off the action is not kept once the click has returned.
    EXPECT_EQ(Action->ActionComponent(), nullptr);

    ListHandles = true;
    item.Click();
    EXPECT_EQ(ListRuns, 2);
    EXPECT_EQ(ActionRuns, 1);

    // A disabled action runs nothing; an item's own OnClick goes before its action.
    Action->SetEnabled(false);
    item.Click();
    // Still 2: a disabled action stops the click before even the list is asked.
    EXPECT_EQ(ListRuns, 2);
    int own = 0;
    Action->SetEnabled(true);
    item.OnClick = [&own](TComponent *) { ++own; };
    item.Click();
    EXPECT_EQ(own, 1);
    // The item's own handler ran instead of the action, not in addition to it, so the list's count
    // stays at 2.
    EXPECT_EQ(ListRuns, 2);
}

TEST_F(TActionFixture, UpdateAsksTheListFirst)
{
    int actionUpdates = 0;
    Action->OnUpdate = [&](TComponent *) { ++actionUpdates; };
    bool listTakes = true;
    List.OnUpdate = [&](TBasicAction *aAction, bool &aHandled) {
        // The handler receives the base type. The cast holds because the only action in this list
        // is the fixture's TAction.
        static_cast<TCustomAction *>(aAction)->SetCaption(QStringLiteral("from the list"));
        aHandled = listTakes;
    };
    TMenuItem item;
    item.SetAction(Action);
    List.UpdateActions();
    EXPECT_EQ(item.Caption(), QStringLiteral("from the list"));
    EXPECT_EQ(actionUpdates, 0);
    listTakes = false;
    // The same update started from the item instead of the list. The list now declines, so the
    // action's own OnUpdate gets its turn.
    item.InitiateAction();
    EXPECT_EQ(actionUpdates, 1);
}

// The item's destructor has to take it off the action's client list, or a later change to the
// action would be passed on to a dead item.
TEST_F(TActionFixture, ItemFreedFirstLeavesTheAction)
{
    {
        TMenuItem item;
        item.SetAction(Action);
        EXPECT_EQ(Action->ClientCount(), 1);
    }
    EXPECT_EQ(Action->ClientCount(), 0);
}

// A shown form with an edit that has the focus, on one 96-dpi monitor.
struct TFormFixture : TActionFixture
{
    // Declared before Form so that the form is created on this screen and destroyed before it
    // goes. The action and its list sit in the base class and so outlive the form and its
    // controls.
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 800, 600), 96, true)}};
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TEdit *Edit = nullptr;

    TFormFixture()
    {
        Form->SetBounds(40, 40, 300, 200);
        Edit = new TEdit(Form.get());
        Edit->SetParent(Form.get());
        Edit->SetBounds(10, 10, 120, 24);
        Form->Show();
        Form->Widget()->activateWindow();
        // The window handle can still be null just after Show, so it is tested before isExposed.
        WaitUntil([this] { return Form->Widget()->windowHandle() && Form->Widget()->windowHandle()->isExposed(); });
        Edit->SetFocus();
        WaitUntil([this] { return Edit->Focused(); });
    }
    // The application object is shared between tests, while handlers set on it capture the
    // fixture.
    ~TFormFixture() override { Application().OnShortCut = nullptr; }
    QWindow *Window() const { return Form->Widget()->windowHandle(); }
};

TEST_F(TFormFixture, ShortCutKeyRunsItsAction)
{
    Action->SetShortCut(TextToShortCut(QStringLiteral("Ctrl+F5")));
    Application().OnShortCut = [this](TMessage &aMessage, bool &aHandled) { aHandled = List.IsShortCut(aMessage); };
    QTest::keyClick(Window(), Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(ActionRuns, 1);
    // The same key without Ctrl is a different shortcut, so the count stays at 1.
    QTest::keyClick(Window(), Qt::Key_F5);
    EXPECT_EQ(ActionRuns, 1);
    // A key the list does not know reaches the edit.
    QTest::keyClick(Window(), Qt::Key_Z);
    EXPECT_EQ(Edit->Text(), QStringLiteral("z"));
}

TEST_F(TFormFixture, PopupMenuTakesItsShortCut)
{
    TPopupMenu menu;
    auto *item = new TMenuItem();
    menu.Items()->Add(item);
    item->SetAction(Action);
    // Set after binding, so the menu finds the key only if the item has followed the action.
    Action->SetShortCut(TextToShortCut(QStringLiteral("Ctrl+D")));
    Application().OnShortCut = [&menu](TMessage &aMessage, bool &aHandled) { aHandled = menu.IsShortCut(aMessage); };
    QTest::keyClick(Window(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(ActionRuns, 1);
    Action->SetEnabled(false);
    QTest::keyClick(Window(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(ActionRuns, 1);
}

TEST_F(TFormFixture, ActionsAreUpdatedOnceInputIsHandled)
{
    int updates = 0;
    List.OnUpdate = [&](TBasicAction *, bool &aHandled) {
        ++updates;
        aHandled = true;
    };
    QTest::keyClick(Window(), Qt::Key_A);
    // The update pass comes after the key has been handled, so its effect is waited for. The
    // number of passes is not fixed, hence at least one below.
    WaitUntil([&] { return updates > 0; });
    EXPECT_GE(updates, 1);
}

TEST_F(TFormFixture, ButtonClickRunsItsAction)
{
    auto *button = new TSpeedButton(Form.get());
    button->SetParent(Form.get());
    button->SetBounds(150, 10, 80, 24);
    button->SetAction(Action);
    Action->SetCaption(QStringLiteral("Пуск"));
    EXPECT_EQ(button->Caption(), QStringLiteral("Пуск"));
    // The centre of the button: 150 + 80 / 2 = 190 across and 10 + 24 / 2 = 22 down.
    QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, QPoint(190, 22));
    EXPECT_EQ(ActionRuns, 1);
    Action->SetVisible(false);
    EXPECT_FALSE(button->Visible());
}

} // namespace actnlisttest
