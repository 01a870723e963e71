// The drop-down edit: the suggestion list opened and walked with keys, its size and place,
// taking an entry by Enter or a click, and every way of closing it, with real input; the
// list never takes the focus and the owner is asked at every opening and change.
#include "SDK/Controls/DDEdit.h"

#include "tests/SDK/Controls/ImageTestUtil.h"
#include "platform/SysUtils.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

struct TSuggestForm
{
    TScopedScreen Screen{{MakeMonitor(0, Rect(0, 0, 1920, 1080), 96, true)}};
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TDDEdit *Edit = nullptr;
    TFSEdit *Other = nullptr;
    // How many suggestions the owner gives, each "<text> <n>".
    int Suggestions = 3;
    int Filterings = 0;
    std::vector<bool> CloseUps;
    QString Typed;

    explicit TSuggestForm(const TRect &aBounds = Bounds(200, 300, 300, 120))
    {
        Form->SetBounds(aBounds.Left, aBounds.Top, aBounds.Width(), aBounds.Height());
        UseTestFont(Form->Font(), -13);
        Edit = new TDDEdit();
        Edit->SetParent(Form.get());
        Edit->SetBounds(10, 10, 160, 24);
        Edit->OnFilteringItems = [this](TComponent *, TDropItems &aItems) {
            ++Filterings;
            for (int i = 1; i <= Suggestions; ++i)
                aItems.Add(Edit->Text() + QStringLiteral(" %1").arg(i));
        };
        Edit->OnCloseUpEvent = [this](TComponent *, bool aAccept) { CloseUps.push_back(aAccept); };
        Edit->OnKeyPress = [this](TComponent *, QChar &aKey) { Typed += aKey; };
        Other = new TFSEdit();
        Other->SetParent(Form.get());
        Other->SetBounds(10, 60, 160, 24);
        Form->Show();
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
        Edit->SetFocus();
        if (!WaitUntil([&] { return Edit->Focused(); }))
            ADD_FAILURE() << "the edit did not take the focus";
    }
    TPopupListbox *List() const { return Edit->ListBox(); }
    Integer Selected() const { return List() ? List()->ItemIndex() : -2; }
    void Key(Qt::Key aKey) { QTest::keyClick(Edit->Widget(), aKey); }
    void Type(const QString &aText) { QTest::keyClicks(Edit->Widget(), aText); }
    QPoint RowCenter(Integer aRow) const
    {
        const TRect r = List()->ItemRect(aRow);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    bool FocusStaysInTheEdit() const { return Edit->Focused() && QApplication::focusWidget() == Edit->Widget(); }
};

} // namespace

TEST(DDEditTest, ArrowKeysOpenAndWalkThroughNone)
{
    struct TCase
    {
        Qt::Key Key;
        std::vector<Integer> After; // the selection after each press
    };
    const TCase cases[] = {
        {Qt::Key_Down, {0, 1, 2, -1, 0}},
        {Qt::Key_Up, {2, 1, 0, -1, 2}},
    };
    for (const TCase &c : cases) {
        TSuggestForm f;
        f.Edit->SetText(QStringLiteral("ab"));
        ASSERT_FALSE(f.Edit->ListVisible());
        std::vector<Integer> seen;
        for (size_t i = 0; i < c.After.size(); ++i) {
            f.Key(c.Key);
            ASSERT_TRUE(f.Edit->ListVisible());
            seen.push_back(f.Selected());
        }
        EXPECT_EQ(seen, c.After);
        EXPECT_TRUE(f.FocusStaysInTheEdit());
        EXPECT_EQ(f.Edit->Text(), QStringLiteral("ab"));
        EXPECT_EQ(f.Filterings, 1);
    }
}

TEST(DDEditTest, TwentyFiveSuggestionsShowTenRowsAndScroll)
{
    TSuggestForm f;
    f.Suggestions = 25;
    f.Key(Qt::Key_Down);
    ASSERT_TRUE(f.Edit->ListVisible());
    TPopupListbox *list = f.List();
    EXPECT_EQ(list->Items().Count(), 25);
    EXPECT_EQ(list->ItemHeight(), f.Edit->Font().Metrics().tmHeight);
    EXPECT_EQ(list->Height(), 10 * list->ItemHeight() + 2);
    EXPECT_EQ(list->VisibleRows(), 10);
    EXPECT_GE(list->Width(), f.Edit->Width());
    // Directly under the edit.
    const TPoint editAt = f.Edit->ClientToScreen(Point(0, 0));
    EXPECT_EQ(list->BoundsRect(), Bounds(editAt.X, editAt.Y + f.Edit->Height(), list->Width(), list->Height()));
    EXPECT_EQ(list->TopIndex(), 0);
    for (int i = 0; i < 12; ++i)
        f.Key(Qt::Key_Down);
    EXPECT_EQ(f.Selected(), 12);
    EXPECT_EQ(list->TopIndex(), 3);
    // Page, Home and End keys move the list as well.
    f.Key(Qt::Key_End);
    EXPECT_EQ(f.Selected(), 24);
    EXPECT_EQ(list->TopIndex(), 15);
    f.Key(Qt::Key_PageUp);
    EXPECT_EQ(f.Selected(), 15);
    f.Key(Qt::Key_Home);
    EXPECT_EQ(f.Selected(), 0);
    EXPECT_EQ(list->TopIndex(), 0);
    EXPECT_TRUE(f.Edit->ListVisible());
}

TEST(DDEditTest, AnEditNearTheScreenBottomOpensItsListAbove)
{
    TSuggestForm f(Bounds(200, 1000, 300, 60));
    f.Key(Qt::Key_Down);
    ASSERT_TRUE(f.Edit->ListVisible());
    const TPoint editAt = f.Edit->ClientToScreen(Point(0, 0));
    EXPECT_EQ(f.List()->Top() + f.List()->Height(), editAt.Y);
}

TEST(DDEditTest, EnterTakesTheEntryWithTheCaretAtTheStartAndNoLineBreak)
{
    TSuggestForm f;
    f.Type(QStringLiteral("ko"));
    ASSERT_TRUE(f.Edit->ListVisible());
    f.Key(Qt::Key_Down);
    f.Key(Qt::Key_Down);
    f.Typed.clear();
    f.Key(Qt::Key_Return);
    EXPECT_FALSE(f.Edit->ListVisible());
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("ko 2"));
    EXPECT_EQ(f.Edit->SelStart(), 0);
    EXPECT_EQ(f.Edit->SelLength(), 0);
    EXPECT_EQ(f.CloseUps, std::vector<bool>{true});
    EXPECT_TRUE(f.Typed.isEmpty()) << f.Typed.toStdString();
    // Taking the entry changed the text from code: the list stays closed.
    EXPECT_FALSE(f.Edit->ListVisible());
    // With the list closed, Enter is an ordinary key again.
    f.Key(Qt::Key_Return);
    EXPECT_EQ(f.Typed, QStringLiteral("\r"));
}

TEST(DDEditTest, EnterWithNothingSelectedOnlyClosesAndReportsAccept)
{
    TSuggestForm f;
    int selected = 0;
    f.Edit->OnSelectedItem = [&](TComponent *, Integer, const TDropItems &) { ++selected; };
    f.Type(QStringLiteral("x"));
    ASSERT_TRUE(f.Edit->ListVisible());
    ASSERT_EQ(f.Selected(), -1);
    f.Key(Qt::Key_Return);
    EXPECT_FALSE(f.Edit->ListVisible());
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("x"));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(f.CloseUps, std::vector<bool>{true});
}

TEST(DDEditTest, EscapeFocusLossAndAnOutsideCancelClose)
{
    const std::function<void(TSuggestForm &)> closers[] = {
        [](TSuggestForm &f) { f.Key(Qt::Key_Escape); },
        [](TSuggestForm &f) {
            f.Other->SetFocus();
            EXPECT_TRUE(WaitUntil([&] { return f.Other->Focused(); }));
        },
        [](TSuggestForm &f) { f.Edit->Perform(WM_CANCELMODE, 0, 0); },
    };
    for (const auto &close : closers) {
        TSuggestForm f;
        f.Type(QStringLiteral("ab"));
        f.Key(Qt::Key_Down);
        ASSERT_TRUE(f.Edit->ListVisible());
        close(f);
        EXPECT_FALSE(f.Edit->ListVisible());
        EXPECT_EQ(f.Edit->Text(), QStringLiteral("ab"));
        EXPECT_EQ(f.CloseUps, std::vector<bool>{false});
    }
}

TEST(DDEditTest, TextFromCodeNeverOpensTheListAndAnEmptyTextClosesIt)
{
    TSuggestForm f;
    f.Edit->SetText(QStringLiteral("из кода"));
    EXPECT_FALSE(f.Edit->ListVisible());
    EXPECT_EQ(f.Filterings, 0);
    // Typing opens it, and every change asks again.
    f.Type(QStringLiteral("a"));
    ASSERT_TRUE(f.Edit->ListVisible());
    f.Type(QStringLiteral("b"));
    EXPECT_EQ(f.Filterings, 2);
    EXPECT_EQ(f.List()->Items().Strings(0), QStringLiteral("из кодаab 1"));
    // Delete and paste open a closed list too.
    f.Key(Qt::Key_Escape);
    f.Key(Qt::Key_Home);
    f.Key(Qt::Key_Delete);
    EXPECT_TRUE(f.Edit->ListVisible());
    EXPECT_EQ(f.Filterings, 3);
    // Set from code while open: updated, not closed; empty: closed.
    f.Edit->SetText(QStringLiteral("новый"));
    EXPECT_TRUE(f.Edit->ListVisible());
    f.Edit->SetText(QString());
    EXPECT_FALSE(f.Edit->ListVisible());
    // The owner giving nothing closes the list.
    f.Type(QStringLiteral("v"));
    ASSERT_TRUE(f.Edit->ListVisible());
    f.Suggestions = 0;
    f.Type(QStringLiteral("g"));
    EXPECT_FALSE(f.Edit->ListVisible());
    // RunDropDown opens it as the search buttons do.
    f.Suggestions = 2;
    const int before = f.Filterings;
    f.Edit->RunDropDown();
    EXPECT_TRUE(f.Edit->ListVisible());
    EXPECT_EQ(f.Filterings, before + 1);
}

TEST(DDEditTest, AClickTakesAnEntryAndAReleaseOutsideClosesWithoutTaking)
{
    TSuggestForm f;
    f.Type(QStringLiteral("ab"));
    ASSERT_TRUE(f.Edit->ListVisible());
    QWidget *list = f.List()->Widget();
    EXPECT_TRUE(list->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QTest::mouseMove(list, f.RowCenter(1));
    QTest::mouseClick(list, Qt::LeftButton, {}, f.RowCenter(1));
    EXPECT_FALSE(f.Edit->ListVisible());
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("ab 2"));
    EXPECT_TRUE(f.FocusStaysInTheEdit());

    f.Type(QStringLiteral("c"));
    ASSERT_TRUE(f.Edit->ListVisible());
    QTest::mousePress(list, Qt::LeftButton, {}, f.RowCenter(0));
    EXPECT_TRUE(f.FocusStaysInTheEdit());
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(list->width() / 2, list->height() + 30));
    EXPECT_FALSE(f.Edit->ListVisible());
    // The caret was left at the start of the entry taken.
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("cab 2"));
    EXPECT_EQ(f.CloseUps, (std::vector<bool>{true, false}));
    EXPECT_TRUE(f.FocusStaysInTheEdit());
}

TEST(DDEditTest, AfterAKeyTheRowUnderThePointerDoesNotTakeTheSelectionBack)
{
    TSuggestForm f;
    f.Suggestions = 5;
    f.Key(Qt::Key_Down);
    ASSERT_TRUE(f.Edit->ListVisible());
    QWindow *list = f.List()->Widget()->windowHandle();
    int moves = 0;
    f.List()->OnMouseMove = [&](TComponent *, TShiftState, Integer, Integer) { ++moves; };
    // Moves the pointer and waits until the list has seen it.
    const auto moveTo = [&](const QPoint &aAt) {
        const int before = moves;
        QTest::mouseMove(list, aAt);
        EXPECT_TRUE(WaitUntil([&] { return moves > before; }));
    };
    // Qt drops a move to where the pointer already is (the last test may have left it there).
    QTest::mouseMove(list, QPoint(1, 1));
    moveTo(f.RowCenter(3));
    ASSERT_EQ(f.Selected(), 3);
    // The key moves the selection away from the row under the pointer.
    f.Screen.Provider().FCursorPos = f.List()->ClientToScreen(TPoint::FromQPoint(f.RowCenter(3)));
    f.Key(Qt::Key_Down);
    EXPECT_EQ(f.Selected(), 4);
    EXPECT_EQ(f.List()->IgnoredHoverRow(), 3);
    moveTo(f.RowCenter(3) + QPoint(1, 1));
    EXPECT_EQ(f.Selected(), 4);
    // Another row follows the pointer again, and so does that one afterwards.
    moveTo(f.RowCenter(1));
    EXPECT_EQ(f.Selected(), 1);
    moveTo(f.RowCenter(3));
    EXPECT_EQ(f.Selected(), 3);
}

TEST(DDEditTest, AFailingOwnerIsLoggedAndTheEditGoesOn)
{
    TLogCapture log;
    TSuggestForm f;
    f.Edit->OnFilteringItems = [](TComponent *, TDropItems &) { throw Exception(QStringLiteral("сбой")); };
    f.Key(Qt::Key_Down);
    EXPECT_FALSE(f.Edit->ListVisible());
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TDDEdit.WndProc msg=256,wparam=40,lparam=0"))) << log.Text().toStdString();
    f.Type(QStringLiteral("z"));
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("z"));
}
