// Popup menus tracked by real mouse and key input offscreen: the input goes in through the
// windows as the window system would deliver it, so the open popup takes it wherever the
// pointer is.
#include "platform/ui/Forms.h"
#include "platform/ui/MenuLooks.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <memory>

using kyttest::ColorAt;
using kyttest::RenderWidget;
using kyttest::WaitUntil;

namespace menutest {

// A shown form to pop menus over, one 96-dpi monitor, the test font as the menu font.
class TMenuHost
{
public:
    TMenuHost() : FScreen({kyttest::MakeMonitor(0, Rect(0, 0, 800, 600), 96, true)})
    {
        FOldFont.Assign(SystemMenuFont());
        kyttest::UseTestFont(SystemMenuFont(), -12);
        SystemMenuFont().PixelsPerInch = 96;
        Form = std::make_unique<TForm>();
        Form->SetBounds(40, 40, 400, 300);
        Form->Show();
        WaitUntil([this] { return Form->Widget()->windowHandle() && Form->Widget()->windowHandle()->isExposed(); });
    }
    ~TMenuHost()
    {
        Form.reset();
        SystemMenuFont().Assign(FOldFont);
    }
    QWindow *FormWindow() const { return Form->Widget()->windowHandle(); }
    kyttest::TScopedScreen &Screens() { return FScreen; }

    std::unique_ptr<TForm> Form;

private:
    kyttest::TScopedScreen FScreen;
    TFont FOldFont;
};

TMenuItem *AddItem(TMenuItem *aParent, const QString &aCaption, int *aClicks = nullptr)
{
    auto *item = new TMenuItem();
    item->SetCaption(aCaption);
    if (aClicks)
        item->OnClick = [aClicks](TComponent *) { ++*aClicks; };
    aParent->Add(item);
    return item;
}

QWindow *WindowOf(TPopupMenuWindow *aWindow)
{
    return aWindow && aWindow->Widget() ? aWindow->Widget()->windowHandle() : nullptr;
}

QPoint RowCentre(TPopupMenuWindow *aWindow, Integer aRow)
{
    const TRect r = aWindow->RowRect(aRow);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

void Key(QWindow *aWindow, Qt::Key aKey)
{
    QTest::keyClick(aWindow, aKey);
}

// Open, a separator, a disabled row, "More" with two rows under it, a hidden row and Exit.
struct TSampleMenu
{
    TSampleMenu()
    {
        Open = AddItem(Menu.Items(), QStringLiteral("&Open"), &OpenClicks);
        AddItem(Menu.Items(), QStringLiteral("-"));
        Disabled = AddItem(Menu.Items(), QStringLiteral("Disabled"), &DisabledClicks);
        Disabled->SetEnabled(false);
        More = AddItem(Menu.Items(), QStringLiteral("More"), &MoreClicks);
        SubA = AddItem(More, QStringLiteral("Sub A"), &SubAClicks);
        AddItem(More, QStringLiteral("Sub B"));
        AddItem(Menu.Items(), QStringLiteral("Hidden"))->SetVisible(false);
        Exit = AddItem(Menu.Items(), QStringLiteral("E&xit"), &ExitClicks);
        Exit->SetShortCut(ShortCut('Q', ssCtrl));
        Menu.SubMenuDelay = 30;
    }
    TPopupMenu Menu;
    TMenuItem *Open, *Disabled, *More, *SubA, *Exit;
    int OpenClicks = 0, DisabledClicks = 0, MoreClicks = 0, SubAClicks = 0, ExitClicks = 0;
};

TEST(PopupMenuTest, ShowsTheVisibleItemsMeasuredAtThePoint)
{
    TMenuHost host;
    TSampleMenu s;
    s.Menu.Popup(120, 130);
    TPopupMenuWindow *w = s.Menu.Window();
    ASSERT_TRUE(w && s.Menu.Tracking());
    ASSERT_EQ(w->RowCount(), 5); // the hidden row is left out
    EXPECT_EQ(w->RowItem(4), s.Exit);
    const TMenuLooks &l = MenuLooks();
    EXPECT_EQ(w->RowRect(1).Height(), l.SeparatorHeight);
    EXPECT_EQ(w->RowRect(0).Top, l.FrameWidth);
    // The rows fill the window inside its frame, one under another.
    for (Integer i = 1; i < w->RowCount(); ++i)
        EXPECT_EQ(w->RowRect(i).Top, w->RowRect(i - 1).Bottom);
    EXPECT_EQ(w->Height(), w->RowRect(4).Bottom + l.FrameWidth);
    EXPECT_EQ(w->Width(), w->RowRect(0).Width() + 2 * l.FrameWidth);
    EXPECT_EQ(w->BoundsRect().TopLeft(), Point(120, 130));
    EXPECT_TRUE(w->Widget()->isVisible());
}

// Dividers between groups of which some are hidden for this showing: none shows at the top,
// at the bottom or right under another, in the menu and in its submenus.
TEST(PopupMenuTest, NoDividerShowsFirstLastOrTwiceInARow)
{
    TMenuHost host;
    struct TCase
    {
        const char *Items; // "-" a divider, "~x" a hidden row
        const char *Rows;
    };
    const TCase cases[] = {
        {"- A B", "A B"},
        {"A B -", "A B"},
        {"A - - B", "A - B"},
        {"A - ~x - B", "A - B"},
        {"~x - A - ~y", "A"},
        {"A - ~x", "A"},
        {"- - A - B - -", "A - B"},
    };
    const auto fill = [](TMenuItem *aParent, const char *aItems) {
        for (const QString &name : QString::fromLatin1(aItems).split(QLatin1Char(' '))) {
            const bool hidden = name.startsWith(QLatin1Char('~'));
            AddItem(aParent, hidden ? name.mid(1) : name)->SetVisible(!hidden);
        }
    };
    const auto rowsOf = [](TPopupMenuWindow *aWindow) {
        QStringList rows;
        for (Integer i = 0; aWindow && i < aWindow->RowCount(); ++i)
            rows << aWindow->RowItem(i)->Caption();
        return rows.join(QLatin1Char(' '));
    };
    QWindow *form = host.FormWindow();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Items);
        TPopupMenu menu;
        fill(menu.Items(), c.Items);
        menu.Popup(100, 100);
        ASSERT_TRUE(menu.Tracking());
        EXPECT_EQ(rowsOf(menu.Window()), QString::fromLatin1(c.Rows)) << "top";
        Key(form, Qt::Key_Escape);
        // The same items in a submenu, opened by the keys.
        TPopupMenu outer;
        fill(AddItem(outer.Items(), QStringLiteral("Sub")), c.Items);
        outer.Popup(100, 100);
        ASSERT_TRUE(outer.Tracking());
        Key(form, Qt::Key_Down);
        Key(form, Qt::Key_Right);
        EXPECT_EQ(rowsOf(outer.Window()->SubMenuWindow()), QString::fromLatin1(c.Rows)) << "sub";
        Key(form, Qt::Key_Escape);
        Key(form, Qt::Key_Escape);
    }
}

TEST(PopupMenuTest, NothingShowsWithoutVisibleItems)
{
    TMenuHost host;
    TPopupMenu menu;
    int popups = 0;
    menu.OnPopup = [&](TComponent *) { ++popups; };
    AddItem(menu.Items(), QStringLiteral("gone"))->SetVisible(false);
    menu.Popup(100, 100);
    EXPECT_EQ(popups, 1);
    EXPECT_FALSE(menu.Tracking());
}

TEST(PopupMenuTest, KeysMoveOverEnabledRowsAndEnterChooses)
{
    TMenuHost host;
    TSampleMenu s;
    s.Menu.Popup(120, 130);
    TPopupMenuWindow *w = s.Menu.Window();
    ASSERT_TRUE(w);
    QWindow *form = host.FormWindow();
    Key(form, Qt::Key_Down);
    EXPECT_EQ(w->SelectedItem(), s.Open);
    Key(form, Qt::Key_Down); // over the separator and the disabled row
    EXPECT_EQ(w->SelectedItem(), s.More);
    Key(form, Qt::Key_Down);
    EXPECT_EQ(w->SelectedItem(), s.Exit);
    Key(form, Qt::Key_Down); // round the end
    EXPECT_EQ(w->SelectedItem(), s.Open);
    Key(form, Qt::Key_Up);
    EXPECT_EQ(w->SelectedItem(), s.Exit);
    // The command is posted: the item hears of it once the menu has gone.
    bool shownAtClick = true;
    s.Exit->OnClick = [&](TComponent *) {
        ++s.ExitClicks;
        shownAtClick = s.Menu.Tracking() || w->Widget()->isVisible();
    };
    Key(form, Qt::Key_Return);
    EXPECT_FALSE(s.Menu.Tracking());
    ASSERT_TRUE(WaitUntil([&] { return s.ExitClicks == 1; }));
    EXPECT_FALSE(shownAtClick);
    EXPECT_EQ(s.OpenClicks, 0);
}

TEST(PopupMenuTest, HoverOpensTheSubmenuAndEscClosesItAlone)
{
    TMenuHost host;
    TSampleMenu s;
    s.Menu.Popup(120, 130);
    TPopupMenuWindow *w = s.Menu.Window();
    ASSERT_TRUE(w);
    QTest::mouseMove(WindowOf(w), RowCentre(w, w->RowOf(s.More)));
    EXPECT_EQ(w->SelectedItem(), s.More);
    ASSERT_TRUE(WaitUntil([&] { return w->SubMenuWindow() != nullptr; }));
    TPopupMenuWindow *sub = w->SubMenuWindow();
    EXPECT_EQ(sub->MenuItem(), s.More);
    EXPECT_EQ(s.MoreClicks, 1); // told before its submenu opened
    EXPECT_EQ(sub->SelectedRow(), -1);
    // Beside the row it belongs to, overlapping the frame.
    EXPECT_EQ(sub->Left(), w->BoundsRect().Right - MenuLooks().FrameWidth);
    EXPECT_EQ(sub->Top(), w->ClientToScreen(w->RowRect(w->RowOf(s.More)).TopLeft()).Y - MenuLooks().FrameWidth);

    Key(host.FormWindow(), Qt::Key_Escape);
    EXPECT_FALSE(w->SubMenuWindow());
    EXPECT_FALSE(sub->Widget()->isVisible());
    EXPECT_TRUE(s.Menu.Tracking());
    EXPECT_EQ(w->SelectedItem(), s.More);
    Key(host.FormWindow(), Qt::Key_Escape);
    EXPECT_FALSE(s.Menu.Tracking());
    QTest::qWait(0);
    EXPECT_EQ(s.SubAClicks + s.OpenClicks + s.ExitClicks, 0);
}

TEST(PopupMenuTest, KeyboardOpensSubmenusWithTheirFirstRowAndLeftGoesBack)
{
    TMenuHost host;
    TSampleMenu s;
    s.Menu.Popup(120, 130);
    TPopupMenuWindow *w = s.Menu.Window();
    QWindow *form = host.FormWindow();
    Key(form, Qt::Key_Down);
    Key(form, Qt::Key_Down);
    Key(form, Qt::Key_Right);
    ASSERT_TRUE(w->SubMenuWindow());
    EXPECT_EQ(w->SubMenuWindow()->SelectedItem(), s.SubA);
    Key(form, Qt::Key_Left);
    EXPECT_FALSE(w->SubMenuWindow());
    Key(form, Qt::Key_Return);
    ASSERT_TRUE(w->SubMenuWindow());
    Key(form, Qt::Key_Return);
    EXPECT_FALSE(s.Menu.Tracking());
    ASSERT_TRUE(WaitUntil([&] { return s.SubAClicks == 1; }));
}

TEST(PopupMenuTest, AClickOutsideClosesWithoutACommand)
{
    TMenuHost host;
    TSampleMenu s;
    int formClicks = 0;
    host.Form->OnMouseDown = [&](TComponent *, TMouseButton, TShiftState, Integer, Integer) { ++formClicks; };
    s.Menu.Popup(120, 130);
    TPopupMenuWindow *w = s.Menu.Window();
    QTest::mouseMove(WindowOf(w), RowCentre(w, 0));
    ASSERT_EQ(w->SelectedItem(), s.Open);
    // Far from the menu, on the form.
    QTest::mouseClick(host.FormWindow(), Qt::LeftButton, {}, QPoint(350, 250));
    EXPECT_FALSE(s.Menu.Tracking());
    EXPECT_FALSE(w->Widget()->isVisible());
    QTest::qWait(20);
    EXPECT_EQ(s.OpenClicks, 0);
    EXPECT_EQ(formClicks, 0); // the press that closed the menu goes no further
}

TEST(PopupMenuTest, ReleasingOnARowChoosesOnlyEnabledItems)
{
    TMenuHost host;
    TSampleMenu s;
    s.Menu.Popup(120, 130);
    TPopupMenuWindow *w = s.Menu.Window();
    QWindow *qw = WindowOf(w);
    // The separator and the disabled row keep the menu open.
    QTest::mouseClick(qw, Qt::LeftButton, {}, RowCentre(w, 1));
    QTest::mouseClick(qw, Qt::LeftButton, {}, RowCentre(w, w->RowOf(s.Disabled)));
    EXPECT_TRUE(s.Menu.Tracking());
    // A row with a submenu opens it at once.
    QTest::mouseClick(qw, Qt::LeftButton, {}, RowCentre(w, w->RowOf(s.More)));
    ASSERT_TRUE(w->SubMenuWindow());
    TPopupMenuWindow *sub = w->SubMenuWindow();
    QTest::mouseMove(WindowOf(sub), RowCentre(sub, 0));
    QTest::mouseClick(WindowOf(sub), Qt::LeftButton, {}, RowCentre(sub, 0));
    EXPECT_FALSE(s.Menu.Tracking());
    ASSERT_TRUE(WaitUntil([&] { return s.SubAClicks == 1; }));
    EXPECT_EQ(s.DisabledClicks, 0);
}

TEST(PopupMenuTest, AnAcceleratorLetterChoosesItsRow)
{
    TMenuHost host;
    TSampleMenu s;
    s.Menu.Popup(120, 130);
    QTest::keyClick(host.FormWindow(), Qt::Key_X);
    EXPECT_FALSE(s.Menu.Tracking());
    ASSERT_TRUE(WaitUntil([&] { return s.ExitClicks == 1; }));
}

TEST(PopupMenuTest, StaysInsideTheWorkArea)
{
    TMenuHost host;
    struct TCase
    {
        TPoint At;
        TPopupAlignment Align;
        bool Left; // expected to open left of the point
        bool Above;
    };
    const TCase cases[] = {
        {Point(100, 100), paLeft, false, false},
        {Point(790, 100), paLeft, true, false},
        {Point(100, 550), paLeft, false, true},
        {Point(400, 100), paRight, true, false},
    };
    for (const TCase &c : cases) {
        TSampleMenu s;
        s.Menu.Alignment = c.Align;
        s.Menu.Popup(c.At.X, c.At.Y);
        const TRect r = s.Menu.Window()->BoundsRect();
        EXPECT_EQ(r.Right == c.At.X, c.Left) << c.At.X << "," << c.At.Y;
        EXPECT_EQ(r.Bottom == c.At.Y, c.Above) << c.At.X << "," << c.At.Y;
        EXPECT_LE(r.Bottom, 560); // the work area ends above the task bar
        s.Menu.CloseMenu();
    }
}

TEST(PopupMenuTest, ItemsChangingWhileShownAreFollowed)
{
    TMenuHost host;
    TSampleMenu s;
    s.Menu.Popup(120, 130);
    TPopupMenuWindow *w = s.Menu.Window();
    QWindow *form = host.FormWindow();
    Key(form, Qt::Key_Down);
    Key(form, Qt::Key_Down);
    Key(form, Qt::Key_Right);
    ASSERT_TRUE(w->SubMenuWindow());
    const Integer height = w->Height();
    // A new row makes the window taller; freeing the row of the open submenu closes it.
    AddItem(s.Menu.Items(), QStringLiteral("Late"));
    EXPECT_EQ(w->RowCount(), 6);
    EXPECT_GT(w->Height(), height);
    delete s.More;
    EXPECT_FALSE(w->SubMenuWindow());
    EXPECT_EQ(w->RowCount(), 5);
    EXPECT_EQ(w->SelectedRow(), -1);
    EXPECT_TRUE(s.Menu.Tracking());
    Key(form, Qt::Key_Down);
    EXPECT_EQ(w->SelectedItem(), s.Open);
}

TEST(PopupMenuTest, AMenuFreedWhileShownTakesItsWindowAlong)
{
    TMenuHost host;
    auto s = std::make_unique<TSampleMenu>();
    s->Menu.Popup(120, 130);
    QPointer<QWidget> widget = s->Menu.Window()->Widget();
    ASSERT_TRUE(widget && widget->isVisible());
    s.reset();
    EXPECT_TRUE(widget.isNull());
    // The form it opened over is the active window again.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), host.Form->Widget());
    // A menu freed by its own item's handler goes once the handler is over.
    auto menu = std::make_unique<TPopupMenu>();
    TMenuItem *item = AddItem(menu->Items(), QStringLiteral("Free the menu"));
    AddItem(item, QStringLiteral("inside"));
    item->OnClick = [&](TComponent *) { menu.reset(); };
    menu->Popup(100, 100);
    TPopupMenuWindow *w = menu->Window();
    widget = w->Widget();
    Key(host.FormWindow(), Qt::Key_Down);
    Key(host.FormWindow(), Qt::Key_Right); // the item hears of its submenu and frees the menu
    EXPECT_FALSE(menu);
    ASSERT_TRUE(WaitUntil([&] { return widget.isNull(); }));
}

TEST(PopupMenuTest, OwnerDrawnItemsMeasureAndDrawThemselves)
{
    TMenuHost host;
    TPopupMenu menu;
    menu.SetOwnerDraw(true);
    std::vector<std::pair<TRect, bool>> drawn;
    for (int i = 0; i < 3; ++i) {
        TMenuItem *item = AddItem(menu.Items(), QStringLiteral("row %1").arg(i));
        item->OnMeasureItem = [i](TComponent *, TCanvas &, Integer &aWidth, Integer &aHeight) {
            aWidth = 100 + i * 10;
            aHeight = 20 + i;
        };
        item->OnDrawItem = [&drawn](TComponent *, TCanvas &aCanvas, const TRect &aRect, bool aSelected) {
            drawn.emplace_back(aRect, aSelected);
            aCanvas.Brush().SetColor(aSelected ? clRed : clLime);
            aCanvas.FillRect(aRect);
            aCanvas.Font().SetColor(clBlue);
        };
    }
    AddItem(menu.Items()->Items(2), QStringLiteral("sub"));
    menu.Popup(100, 100);
    TPopupMenuWindow *w = menu.Window();
    const Integer frame = MenuLooks().FrameWidth;
    EXPECT_EQ(w->RowRect(1), Rect(frame, frame + 20, frame + 120, frame + 41));
    EXPECT_EQ(w->Width(), 120 + 2 * frame);
    Key(host.FormWindow(), Qt::Key_Down);
    QCoreApplication::processEvents();
    drawn.clear();
    const QImage img = RenderWidget(w->Widget());
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_TRUE(drawn[0].second);
    EXPECT_EQ(drawn[2].first, w->RowRect(2));
    EXPECT_EQ(ColorAt(img, frame + 2, frame + 2), clRed);
    EXPECT_EQ(ColorAt(img, frame + 2, w->RowRect(1).Top + 2), clLime);
    EXPECT_EQ(ColorAt(img, 0, 0), ColorToRGB(MenuLooks().FrameColor));
    // The submenu arrow comes over the item's own drawing, in the colour of its text.
    const TRect r2 = w->RowRect(2);
    EXPECT_FALSE(kyttest::InkBounds(img, clLime, Rect(r2.Right - 16, r2.Top, r2.Right, r2.Bottom)).IsEmpty());
    EXPECT_EQ(kyttest::InkBounds(img, clBlue, Rect(r2.Left, r2.Top, r2.Right - 16, r2.Bottom)),
              Rect(r2.Left, r2.Top, r2.Right - 16, r2.Bottom));
}

TEST(PopupMenuTest, TheClassicLookMarksTheSelectionAndChecks)
{
    TMenuHost host;
    TSampleMenu s;
    s.Open->SetChecked(true);
    s.Menu.Popup(120, 130);
    TPopupMenuWindow *w = s.Menu.Window();
    Key(host.FormWindow(), Qt::Key_Down);
    QCoreApplication::processEvents();
    const QImage img = RenderWidget(w->Widget());
    const TRect open = w->RowRect(0);
    EXPECT_EQ(ColorAt(img, open.Right - 3, open.Top + 1), ColorToRGB(MenuLooks().SelectedColor));
    const TRect exit = w->RowRect(w->RowOf(s.Exit));
    EXPECT_EQ(ColorAt(img, exit.Right - 3, exit.Top + 1), ColorToRGB(MenuLooks().WindowColor));
    // The check mark in the left column, the caption after it, the shortcut at the right.
    const TRect column = Rect(open.Left, open.Top, open.Left + MenuLooks().CheckColumn, open.Bottom);
    EXPECT_FALSE(kyttest::InkBounds(img, ColorToRGB(MenuLooks().SelectedColor), column).IsEmpty());
    const TRect ink = kyttest::InkBounds(img, ColorToRGB(MenuLooks().WindowColor), exit);
    EXPECT_GE(ink.Left, exit.Left + MenuLooks().CheckColumn);
    EXPECT_GT(ink.Right, exit.Right - MenuLooks().ArrowColumn - 40);
    // The separator: a line across, not touching the frame.
    const TRect sep = w->RowRect(1);
    const TRect line = kyttest::InkBounds(img, ColorToRGB(MenuLooks().WindowColor), sep);
    EXPECT_EQ(line.Height(), 2);
    EXPECT_GT(line.Left, sep.Left);
    EXPECT_LT(line.Right, sep.Right);
}

TEST(PopupMenuTest, AMenuTallerThanTheWorkAreaScrolls)
{
    TMenuHost host;
    TPopupMenu menu;
    for (int i = 0; i < 60; ++i)
        AddItem(menu.Items(), QStringLiteral("Contact %1").arg(i));
    menu.Popup(100, 50);
    TPopupMenuWindow *w = menu.Window();
    const TRect work = Rect(0, 0, 800, 560);
    EXPECT_GE(w->Top(), work.Top);
    EXPECT_LE(w->BoundsRect().Bottom, work.Bottom);
    EXPECT_EQ(w->ScrollOffset(), 0);
    QWindow *form = host.FormWindow();
    Key(form, Qt::Key_End);
    EXPECT_EQ(w->SelectedRow(), 59);
    const TRect last = w->RowRect(59);
    // The last row ends where the strip with the down arrow begins, above the frame.
    const TRect down = w->DownScrollerRect();
    EXPECT_EQ(down.Height(), MenuLooks().ScrollerHeight);
    EXPECT_EQ(down.Bottom, w->Height() - MenuLooks().FrameWidth);
    EXPECT_EQ(last.Bottom, down.Top);
    EXPECT_GT(w->ScrollOffset(), 0);
    // What the pointer is on is what is drawn there.
    const QPoint p((last.Left + last.Right) / 2, (last.Top + last.Bottom) / 2);
    EXPECT_EQ(w->RowAt(TPoint::FromQPoint(p)), 59);
    Key(form, Qt::Key_Home);
    EXPECT_EQ(w->ScrollOffset(), 0);
    // The wheel scrolls a row a notch.
    QWheelEvent wheel(QPointF(20, 20), QPointF(w->ClientToScreen(Point(20, 20)).ToQPoint()), QPoint(), QPoint(0, -WHEEL_DELTA),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->Widget(), &wheel);
    EXPECT_EQ(w->ScrollOffset(), w->RowRect(1).Top - w->RowRect(0).Top);
    menu.CloseMenu();
}

TEST(PopupMenuTest, ThePointerRestingOnAnArrowStripScrollsTheRowsAsQtMenusDo)
{
    TMenuHost host;
    TPopupMenu menu;
    int lastClicks = 0;
    for (int i = 0; i < 59; ++i)
        AddItem(menu.Items(), QStringLiteral("Contact %1").arg(i));
    AddItem(menu.Items(), QStringLiteral("Contact 59"), &lastClicks);
    menu.Popup(100, 50);
    TPopupMenuWindow *w = menu.Window();
    QWindow *qw = WindowOf(w);
    const TRect up = w->UpScrollerRect();
    const TRect down = w->DownScrollerRect();
    ASSERT_FALSE(up.IsEmpty());
    ASSERT_FALSE(down.IsEmpty());
    // The first row starts below the top strip; the strips hold no row.
    EXPECT_EQ(w->RowRect(0).Top, up.Bottom);
    EXPECT_EQ(w->RowAt(Point(up.Left + 10, (up.Top + up.Bottom) / 2)), -1);
    EXPECT_EQ(w->RowAt(Point(down.Left + 10, (down.Top + down.Bottom) / 2)), -1);
    // The pointer rests on the down strip: the rows scroll until the last is in view.
    QTest::mouseMove(qw, QPoint((down.Left + down.Right) / 2, (down.Top + down.Bottom) / 2));
    ASSERT_TRUE(WaitUntil([&] { return w->RowRect(59).Bottom <= down.Top; }, 10000)) << w->ScrollOffset();
    // Off the strip, the scrolling stops; the last row is clicked.
    const Integer at = w->ScrollOffset();
    QTest::mouseMove(qw, RowCentre(w, 59));
    QTest::qWait(3 * MenuLooks().ScrollIntervalMs);
    EXPECT_EQ(w->ScrollOffset(), at);
    QTest::mouseClick(qw, Qt::LeftButton, {}, RowCentre(w, 59));
    ASSERT_TRUE(WaitUntil([&] { return lastClicks == 1; }));
    // Opened again, the up strip brings the first rows back.
    menu.Popup(100, 50);
    w = menu.Window();
    qw = WindowOf(w);
    Key(host.FormWindow(), Qt::Key_End);
    ASSERT_GT(w->ScrollOffset(), 0);
    QTest::mouseMove(qw, QPoint((up.Left + up.Right) / 2, (up.Top + up.Bottom) / 2));
    EXPECT_TRUE(WaitUntil([&] { return w->ScrollOffset() == 0; }, 10000)) << w->ScrollOffset();
    // A menu that fits has no strips.
    menu.CloseMenu();
    TSampleMenu s;
    s.Menu.Popup(120, 130);
    EXPECT_TRUE(s.Menu.Window()->UpScrollerRect().IsEmpty());
    EXPECT_TRUE(s.Menu.Window()->DownScrollerRect().IsEmpty());
    s.Menu.CloseMenu();
}

TEST(PopupMenuTest, TheReleaseOfThePressThatOpenedTheMenuChoosesNothing)
{
    TMenuHost host;
    TSampleMenu s;
    // The menu opens under the pointer, as one taller than the room below its button does.
    host.Screens().Provider().FCursorPos = Point(130, 140);
    s.Menu.Popup(120, 130);
    TPopupMenuWindow *w = s.Menu.Window();
    QWindow *qw = WindowOf(w);
    const QPoint under = w->ScreenToClient(Point(130, 140)).ToQPoint();
    ASSERT_EQ(w->RowAt(TPoint::FromQPoint(under)), 0);
    QTest::mouseRelease(qw, Qt::LeftButton, {}, under);
    QTest::qWait(20);
    EXPECT_TRUE(s.Menu.Tracking());
    EXPECT_EQ(s.OpenClicks, 0);
    // Moved away and back, the release chooses.
    QTest::mouseMove(qw, RowCentre(w, w->RowOf(s.Exit)));
    QTest::mouseRelease(qw, Qt::LeftButton, {}, RowCentre(w, w->RowOf(s.Exit)));
    EXPECT_FALSE(s.Menu.Tracking());
    EXPECT_TRUE(WaitUntil([&] { return s.ExitClicks == 1; }));
    // A click (a press on the menu, then the release) chooses wherever the menu opened.
    s.Menu.Popup(120, 130);
    w = s.Menu.Window();
    QTest::mouseClick(WindowOf(w), Qt::LeftButton, {}, under);
    EXPECT_TRUE(WaitUntil([&] { return s.OpenClicks == 1; }));
}

TEST(PopupMenuTest, ARowsHintShowsWhileThePointerRestsOnIt)
{
    TMenuHost host;
    TSampleMenu s;
    s.Exit->Hint = QStringLiteral("Leave the program");
    s.Menu.Popup(120, 130);
    TPopupMenuWindow *w = s.Menu.Window();
    const QPoint at = RowCentre(w, w->RowOf(s.Exit));
    QHelpEvent help(QEvent::ToolTip, at, w->Widget()->mapToGlobal(at));
    QApplication::sendEvent(w->Widget(), &help);
    THintWindow *hint = Application().HintWindow();
    ASSERT_TRUE(hint && hint->Showing());
    EXPECT_EQ(hint->Caption(), QStringLiteral("Leave the program"));
    const QPoint open = RowCentre(w, 0);
    QHelpEvent none(QEvent::ToolTip, open, w->Widget()->mapToGlobal(open));
    QApplication::sendEvent(w->Widget(), &none);
    EXPECT_FALSE(hint->Showing());
    s.Menu.CloseMenu();
}

// A menu that opens over another one instead of closing it.
class TNestedMenu : public TPopupMenu
{
public:
    using TPopupMenu::TPopupMenu;
    void Popup(Integer X, Integer Y) override
    {
        PopupPoint = Point(X, Y);
        DoPopup(this);
        Track(X, Y, AlignFlags() | TPM_RECURSE, PopupList().Window());
    }
};

TEST(PopupMenuTest, OneMenuAtATimeUnlessOpenedOverAnother)
{
    TMenuHost host;
    TSampleMenu first, second;
    first.Menu.Popup(100, 100);
    second.Menu.Popup(300, 100);
    EXPECT_FALSE(first.Menu.Tracking());
    EXPECT_TRUE(second.Menu.Tracking());
    TNestedMenu over;
    AddItem(over.Items(), QStringLiteral("over"));
    over.Popup(320, 120);
    EXPECT_TRUE(second.Menu.Tracking());
    EXPECT_TRUE(over.Tracking());
    // Keys go to the one on top.
    Key(host.FormWindow(), Qt::Key_Escape);
    EXPECT_FALSE(over.Tracking());
    EXPECT_TRUE(second.Menu.Tracking());
    second.Menu.CloseMenu();
}

TEST(PopupMenuTest, AControlsMenuOpensOnRequestOnlyWithAutoPopup)
{
    TMenuHost host;
    auto *control = new TCustomControl();
    control->SetBounds(10, 10, 200, 100);
    control->SetParent(host.Form.get());
    TSampleMenu s;
    control->SetPopupMenu(&s.Menu);
    s.Menu.AutoPopup = false;
    QTest::mouseClick(control->Widget(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_FALSE(s.Menu.Tracking());
    s.Menu.AutoPopup = true;
    QTest::mouseClick(control->Widget(), Qt::RightButton, {}, QPoint(50, 50));
    ASSERT_TRUE(s.Menu.Tracking());
    EXPECT_EQ(s.Menu.PopupComponent, control);
    EXPECT_EQ(s.Menu.Window()->BoundsRect().TopLeft(), TPoint::FromQPoint(control->Widget()->mapToGlobal(QPoint(50, 50))));
    s.Menu.CloseMenu();
}

TEST(ShortCutTest, TextsAndKeys)
{
    struct TCase
    {
        TShortCut ShortCut;
        const char *Text;
    };
    const TCase cases[] = {
        {ShortCut('S', ssCtrl), "Ctrl+S"},
        {ShortCut(VK_F1 + 4, ssShift | ssCtrl), "Shift+Ctrl+F5"},
        {ShortCut(VK_DELETE, 0), "Del"},
        {ShortCut('1', ssAlt), "Alt+1"},
        {scNone, ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ShortCutToText(c.ShortCut), QString::fromLatin1(c.Text));
    Word key = 0;
    TShiftState shift = 0;
    ShortCutToKey(ShortCut(VK_RETURN, ssCtrl | ssAlt), key, shift);
    EXPECT_EQ(key, VK_RETURN);
    EXPECT_EQ(shift, TShiftState(ssCtrl | ssAlt));
    TMessage m{WM_SYSKEYDOWN, 'P', 0, 0};
    EXPECT_EQ(ShortCutFromMessage(m), ShortCut('P', ssAlt));
}

TEST(MenuItemTest, TreeOperationsAndRadioGroups)
{
    TPopupMenu menu;
    TMenuItem *a = AddItem(menu.Items(), QStringLiteral("&Alpha"));
    TMenuItem *b = AddItem(menu.Items(), QStringLiteral("Beta"));
    TMenuItem *c = AddItem(menu.Items(), QStringLiteral("Gamma"));
    EXPECT_EQ(menu.Items()->Find(QStringLiteral("alpha")), a);
    EXPECT_EQ(a->GetParentMenu(), &menu);
    c->SetMenuIndex(0);
    EXPECT_EQ(menu.Items()->IndexOf(c), 0);
    EXPECT_EQ(a->MenuIndex(), 1);
    for (TMenuItem *i : {a, b, c}) {
        i->SetRadioItem(true);
        i->SetGroupIndex(3);
    }
    a->SetChecked(true);
    b->SetChecked(true);
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(b->Checked());
    // Commands and handles find their items; a freed item's command finds nothing.
    EXPECT_EQ(menu.FindItem(b->Command(), fkCommand), b);
    EXPECT_EQ(menu.FindItem(b->Handle(), fkHandle), b);
    const Word gone = c->Command();
    delete c;
    EXPECT_EQ(menu.Items()->Count(), 2);
    EXPECT_FALSE(menu.DispatchCommand(gone));
    // Removed items are the caller's; moving one into another parent leaves the first.
    menu.Items()->Remove(a);
    EXPECT_EQ(a->Parent(), nullptr);
    b->Add(a);
    EXPECT_EQ(a->Parent(), b);
    EXPECT_TRUE(b->HasSubMenu());
    a->SetVisible(false);
    EXPECT_FALSE(b->HasSubMenu());
}

} // namespace menutest
