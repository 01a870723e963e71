// The combo box worked by real mouse and key input offscreen: the list opens by a click and
// by the keys, the pointer and the keys choose an item, Esc and a press outside change
// nothing, and only the user's choices fire the events.
#include "platform/Classes.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ScrollBar.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include <memory>

using kyttest::RenderWidget;
using kyttest::WaitUntil;

namespace combotest {

struct TComboForm
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1000, 700), 96, true)}};
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TComboBox *Combo = nullptr;
    TEdit *Other = nullptr;
    int Changes = 0, Selects = 0, Clicks = 0, Drops = 0, Closes = 0;

    explicit TComboForm(TComboBoxStyle aStyle, int aItems = 5)
    {
        Form->SetBounds(60, 60, 360, 240);
        kyttest::UseTestFont(Form->Font(), -13);
        Combo = new TComboBox();
        Combo->SetParent(Form.get());
        Combo->SetStyle(aStyle);
        Combo->SetBounds(20, 20, 200, 24);
        for (int i = 0; i < aItems; ++i)
            Combo->Items().Add(QStringLiteral("Пункт %1").arg(i));
        Combo->OnChange = [this](TComponent *) { ++Changes; };
        Combo->OnClick = [this](TComponent *) { ++Clicks; };
        Combo->OnDropDown = [this](TComponent *) { ++Drops; };
        Combo->OnCloseUp = [this](TComponent *) { ++Closes; };
        Other = new TEdit();
        Other->SetParent(Form.get());
        Other->SetBounds(20, 180, 100, 24);
        Form->Show();
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
    }
    QWindow *FormWindow() const { return Form->Widget()->windowHandle(); }
    QWindow *ListWindow() const
    {
        TComboListWindow *w = Combo->ListWindow();
        return w ? w->Widget()->windowHandle() : nullptr;
    }
    // A point of the combo box in the form's client coordinates.
    QPoint InCombo(Integer aX, Integer aY) const { return QPoint(Combo->Left() + aX, Combo->Top() + aY); }
    QPoint RowCentre(Integer aIndex) const
    {
        const TRect r = Combo->ListWindow()->ItemRect(aIndex);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    void FocusCombo()
    {
        Combo->SetFocus();
        ASSERT_TRUE(WaitUntil([&] { return Combo->Focused() || (Combo->EditControl() && Combo->EditControl()->Focused()); }));
    }
    void Key(Qt::Key aKey, Qt::KeyboardModifiers aMods = {})
    {
        QWindow *w = ListWindow() ? ListWindow() : FormWindow();
        QTest::keyClick(w, aKey, aMods);
    }
};

} // namespace combotest

using combotest::TComboForm;

TEST(ComboBoxTest, AClickOpensTheListAndAClickOnARowChoosesIt)
{
    TComboForm f(csDropDownList);
    f.Combo->OnSelect = [&f](TComponent *) { ++f.Selects; };
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, f.InCombo(40, 12));
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->DroppedDown(); })) << f.Drops << " " << f.Closes;
    EXPECT_EQ(f.Drops, 1);
    TComboListWindow *list = f.Combo->ListWindow();
    // Just under the box, as wide as it.
    EXPECT_EQ(list->Left(), f.Combo->ClientToScreen(Point(0, 0)).X);
    EXPECT_EQ(list->Top(), f.Combo->ClientToScreen(Point(0, f.Combo->Height())).Y);
    EXPECT_EQ(list->Width(), f.Combo->Width());
    EXPECT_EQ(list->VisibleRows(), 5);
    QTest::mouseMove(f.ListWindow(), f.RowCentre(2));
    EXPECT_EQ(list->HotIndex(), 2);
    QTest::mouseClick(f.ListWindow(), Qt::LeftButton, {}, f.RowCentre(2));
    ASSERT_TRUE(WaitUntil([&] { return !f.Combo->DroppedDown(); }));
    EXPECT_EQ(f.Combo->ItemIndex(), 2);
    EXPECT_EQ(f.Combo->Text(), QStringLiteral("Пункт 2"));
    EXPECT_EQ(f.Closes, 1);
    EXPECT_EQ(f.Clicks, 1);
    // With an OnSelect handler the choice goes there and not to OnChange.
    EXPECT_EQ(f.Selects, 1);
    EXPECT_EQ(f.Changes, 0);
}

TEST(ComboBoxTest, TheKeysOpenMoveAndChooseAndEscChangesNothing)
{
    TComboForm f(csDropDownList);
    f.Combo->SetItemIndex(1);
    EXPECT_EQ(f.Changes, 0); // set by code: no event
    f.FocusCombo();
    // Alt+Down opens with the selected item highlighted; Down twice and Enter choose.
    f.Key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->DroppedDown(); }));
    EXPECT_EQ(f.Combo->ListWindow()->HotIndex(), 1);
    f.Key(Qt::Key_Down);
    f.Key(Qt::Key_Down);
    EXPECT_EQ(f.Combo->ItemIndex(), 1); // the open list only highlights
    f.Key(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !f.Combo->DroppedDown(); }));
    EXPECT_EQ(f.Combo->ItemIndex(), 3);
    // Without OnSelect a choice fires OnChange.
    EXPECT_EQ(f.Changes, 1);
    // F4 opens, Up moves, Esc closes and keeps the selection.
    f.Key(Qt::Key_F4);
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->DroppedDown(); }));
    f.Key(Qt::Key_Up);
    EXPECT_EQ(f.Combo->ListWindow()->HotIndex(), 2);
    f.Key(Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !f.Combo->DroppedDown(); }));
    EXPECT_EQ(f.Combo->ItemIndex(), 3);
    EXPECT_EQ(f.Changes, 1);
    EXPECT_EQ(f.Drops, 2);
    EXPECT_EQ(f.Closes, 2);
    // Closed, the arrows and Home/End step the selection at once, within the ends.
    f.Key(Qt::Key_Down);
    EXPECT_EQ(f.Combo->ItemIndex(), 4);
    f.Key(Qt::Key_Down);
    EXPECT_EQ(f.Combo->ItemIndex(), 4);
    EXPECT_EQ(f.Changes, 2);
    f.Key(Qt::Key_Home);
    EXPECT_EQ(f.Combo->ItemIndex(), 0);
    EXPECT_EQ(f.Combo->Text(), QStringLiteral("Пункт 0"));
    EXPECT_EQ(f.Changes, 3);
}

TEST(ComboBoxTest, APressOutsideClosesTheListWithoutAChoice)
{
    TComboForm f(csDropDownList);
    f.Combo->SetItemIndex(0);
    int exits = 0, enters = 0;
    f.Combo->OnExit = [&](TComponent *) { ++exits; };
    f.Combo->OnEnter = [&](TComponent *) { ++enters; };
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, f.InCombo(190, 12));
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->DroppedDown(); }));
    QTest::mouseMove(f.ListWindow(), f.RowCentre(3));
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, QPoint(330, 220));
    ASSERT_TRUE(WaitUntil([&] { return !f.Combo->DroppedDown(); }));
    EXPECT_EQ(f.Combo->ItemIndex(), 0);
    EXPECT_EQ(f.Changes, 0);
    EXPECT_EQ(f.Closes, 1);
    // The list took the keyboard and gave it back: the box was never left.
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->Focused(); }));
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 0);
    // Focus that moves on afterwards is the user's again.
    f.Other->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Other->Focused(); }));
    EXPECT_EQ(exits, 1);
}

TEST(ComboBoxTest, ALongListShowsDropDownCountRowsAndScrollsToTheHighlight)
{
    TComboForm f(csDropDownList, 20);
    f.Combo->DropDownCount = 6;
    f.FocusCombo();
    f.Key(Qt::Key_F4);
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->DroppedDown(); }));
    TComboListWindow *list = f.Combo->ListWindow();
    EXPECT_EQ(list->VisibleRows(), 6);
    EXPECT_EQ(list->Height(), 6 * f.Combo->ItemHeight() + 2);
    // The scroll bar at the right: its lower arrow scrolls a row, the rows end before it.
    ASSERT_TRUE(list->HasVertScrollBar() && list->VertScrollBar()->Visible());
    EXPECT_EQ(list->ItemRect(0).Right, list->Width() - list->VertScrollBar()->Width());
    QTest::mouseClick(f.ListWindow(), Qt::LeftButton, {}, QPoint(list->Width() - 4, list->Height() - 5));
    ASSERT_TRUE(WaitUntil([&] { return list->TopIndex() == 1; }));
    EXPECT_TRUE(f.Combo->DroppedDown());
    f.Key(Qt::Key_End);
    EXPECT_EQ(list->HotIndex(), 19);
    EXPECT_EQ(list->TopIndex(), 14);
    EXPECT_FALSE(list->ItemRect(19).IsEmpty());
    EXPECT_TRUE(list->ItemRect(13).IsEmpty());
    // (QTest types no PageUp into a window: the key goes in as the window system sends it.)
    list->Perform(WM_KEYDOWN, VK_PRIOR, 0);
    EXPECT_EQ(list->HotIndex(), 14);
    f.Key(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !f.Combo->DroppedDown(); }));
    EXPECT_EQ(f.Combo->ItemIndex(), 14);
}

TEST(ComboBoxTest, TheListOpensAboveTheBoxWhenThereIsNoRoomBelow)
{
    TComboForm f(csDropDownList, 10);
    f.Form->SetBounds(60, 560, 360, 120);
    ASSERT_TRUE(WaitUntil([&] { return f.Form->Widget()->geometry().top() == 560; }));
    f.Combo->SetDroppedDown(true);
    ASSERT_TRUE(f.Combo->DroppedDown());
    TComboListWindow *list = f.Combo->ListWindow();
    EXPECT_EQ(list->Top() + list->Height(), f.Combo->ClientToScreen(Point(0, 0)).Y);
    f.Combo->SetDroppedDown(false);
}

TEST(ComboBoxTest, AnEditableBoxTypesAndChoosesFromItsList)
{
    TComboForm f(csDropDown);
    ASSERT_NE(f.Combo->EditControl(), nullptr);
    f.FocusCombo();
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->EditControl()->Focused(); }));
    QTest::keyClicks(f.Combo->EditControl()->Widget(), "abc");
    EXPECT_EQ(f.Combo->Text(), QStringLiteral("abc"));
    EXPECT_EQ(f.Combo->ItemIndex(), -1);
    EXPECT_EQ(f.Changes, 3);
    // F4 in the edit opens the list; a click on the drop button closes it again.
    f.Key(Qt::Key_F4);
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->DroppedDown(); }));
    f.Key(Qt::Key_Down);
    f.Key(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !f.Combo->DroppedDown(); }));
    EXPECT_EQ(f.Combo->ItemIndex(), 0);
    EXPECT_EQ(f.Combo->Text(), QStringLiteral("Пункт 0"));
    EXPECT_EQ(f.Combo->EditControl()->Text(), QStringLiteral("Пункт 0"));
    EXPECT_EQ(f.Changes, 4);
    // A click in the edit part does not open the list; one on the button does.
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, f.InCombo(30, 12));
    EXPECT_FALSE(f.Combo->DroppedDown());
    const TRect b = f.Combo->DropButtonRect();
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, f.InCombo((b.Left + b.Right) / 2, 12));
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->DroppedDown(); }));
    f.Key(Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !f.Combo->DroppedDown(); }));
    // Text set by code selects the item it names.
    f.Combo->SetText(QStringLiteral("Пункт 3"));
    EXPECT_EQ(f.Combo->ItemIndex(), 3);
    EXPECT_EQ(f.Combo->EditControl()->Text(), QStringLiteral("Пункт 3"));
    EXPECT_EQ(f.Changes, 4);
}

TEST(ComboBoxTest, AnOwnerDrawnBoxDrawsTheFieldAndTheRowsThroughItsHandler)
{
    TComboForm f(csOwnerDrawFixed);
    f.Combo->SetItemHeight(22);
    std::vector<std::pair<Integer, TOwnerDrawState>> calls;
    f.Combo->OnDrawItem = [&](TComponent *aSender, Integer aIndex, TRect aRect, TOwnerDrawState aState) {
        calls.emplace_back(aIndex, aState);
        TCanvas &c = static_cast<TComboBox *>(aSender)->Canvas();
        c.Brush().SetColor((aState & odSelected) ? TColor(0x0000FF) : TColor(0x00FF00));
        c.FillRect(aRect);
    };
    f.Combo->SetItemIndex(1);
    QImage field = RenderWidget(f.Combo->Widget());
    EXPECT_EQ(kyttest::ColorAt(field, 30, 12), TColor(0x00FF00));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, 1);
    EXPECT_TRUE(calls.back().second & odComboBoxEdit);
    calls.clear();
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, f.InCombo(40, 12));
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->DroppedDown(); }));
    TComboListWindow *list = f.Combo->ListWindow();
    EXPECT_EQ(list->ItemRect(0).Height(), 22);
    const QImage rows = RenderWidget(list->Widget());
    // The highlighted row (the selected item) in the handler's selected colour.
    const TRect r1 = list->ItemRect(1);
    EXPECT_EQ(kyttest::ColorAt(rows, 20, (r1.Top + r1.Bottom) / 2), TColor(0x0000FF));
    const TRect r3 = list->ItemRect(3);
    EXPECT_EQ(kyttest::ColorAt(rows, 20, (r3.Top + r3.Bottom) / 2), TColor(0x00FF00));
    bool sawRow = false;
    for (const auto &c : calls)
        sawRow = sawRow || (c.first == 3 && !(c.second & odComboBoxEdit));
    EXPECT_TRUE(sawRow);
    f.Key(Qt::Key_Escape);
}

TEST(ComboBoxTest, ItemChangesKeepTheSelectionOnItsItem)
{
    TComboForm f(csDropDownList);
    f.Combo->SetItemIndex(2);
    f.Combo->Items().Insert(0, QStringLiteral("Новый"));
    EXPECT_EQ(f.Combo->ItemIndex(), 3);
    f.Combo->Items().Delete(0);
    EXPECT_EQ(f.Combo->ItemIndex(), 2);
    f.Combo->Items().Delete(2);
    EXPECT_EQ(f.Combo->ItemIndex(), -1);
    EXPECT_EQ(f.Combo->Text(), QString());
    f.Combo->SetItemIndex(99);
    EXPECT_EQ(f.Combo->ItemIndex(), -1);
    EXPECT_THROW(f.Combo->Items().Strings(10), EListError);
    EXPECT_EQ(f.Changes, 0);
}

TEST(ComboBoxTest, ADisabledBoxIsGreyAndDoesNotOpen)
{
    TComboForm f(csDropDownList);
    f.Combo->SetItemIndex(0);
    f.Combo->SetEnabled(false);
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, f.InCombo(40, 12));
    EXPECT_FALSE(f.Combo->DroppedDown());
    const QImage img = RenderWidget(f.Combo->Widget());
    EXPECT_EQ(kyttest::ColorAt(img, 6, 6), ColorToRGB(clBtnFace));
}
