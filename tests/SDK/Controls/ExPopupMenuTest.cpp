// The drawn popup menus: their measuring, side bar, drawing, the custom menus' events and
// the menu-building routines, with real key and mouse input offscreen.
#include "SDK/Controls/ExPopupMenu.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ExPopupMenuLooks.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>

using namespace kyttest;

namespace {

// A form on a monitor of the asked density, the test font as the menu font.
class TExMenuHost
{
public:
    // The monitor and the screen get the same density. Tests that need short rows pass a small
    // aFontHeight such as -7, so the text stays below the smallest row height.
    explicit TExMenuHost(Integer aPPI = 96, Integer aFontHeight = -12)
        : FScreen({MakeMonitor(0, Rect(0, 0, 1000, 700), aPPI, true)}, aPPI)
    {
        // Saved before the test font overwrites the shared menu font; the destructor puts this
        // copy back, so one test's font doesn't reach the next.
        FOldFont.Assign(SystemMenuFont());
        UseTestFont(SystemMenuFont(), aFontHeight);
        // The menu font is held at 96 whatever aPPI is, so a font height means the same on the 144
        // dpi hosts as on the 96 dpi ones.
        SystemMenuFont().PixelsPerInch = 96;
        Form = std::make_unique<TForm>();
        Form->SetBounds(40, 40, 400, 300);
        Form->Show();
        WaitUntil([this] { return Form->Active(); });
    }
    ~TExMenuHost()
    {
        // Form is declared before FScreen, so left to the members' own destruction it would
        // outlive the screen. Freeing it here keeps the monitors in place until the form is gone.
        Form.reset();
        SystemMenuFont().Assign(FOldFont);
    }
    QWindow *FormWindow() const { return Form->Widget()->windowHandle(); }
    // X and Y are screen points, not form ones. The popup component is set before the menu opens,
    // which ties the menu to the form that gets the keys.
    void PopupOver(TPopupMenu &aMenu, Integer X = 100, Integer Y = 100)
    {
        aMenu.PopupComponent = Form.get();
        aMenu.Popup(X, Y);
    }

    std::unique_ptr<TForm> Form;

private:
    TScopedScreen FScreen;
    TFont FOldFont;
};

// A stretchable list of aSize cells, one colour each.
std::unique_ptr<TImageListExStretch> ColourList(Integer aSize, std::initializer_list<QColor> aColors)
{
    auto list = std::make_unique<TImageListExStretch>(aSize, aSize);
    // The index of an image is the place of its colour in the list, so a test can tell from a
    // pixel's colour which index was drawn.
    for (const QColor &c : aColors)
        list->AddImage(FilledImage(aSize, aSize, c));
    return list;
}

// Short form for tests: no name, no handler and, unless asked, no image (-1). Without a position
// the item goes to the end, so the order of calls is the order of rows.
TExMenuItem *ExItem(TMenuItem *aParent, const QString &aCaption, Integer aImage = -1)
{
    return AddExMenuItem(aParent, QString(), aCaption, aImage, TNotifyEvent());
}

// The menu's colours may be system colour codes, which never equal a rendered pixel; they are
// resolved to plain RGB before a comparison.
TColor RGBOf(TColor aColor)
{
    return ColorToRGB(aColor);
}

TEST(ExPopupMenuTest, LongCaptionsAreCutWithTheFullTextAsHint)
{
    TExPopupMenu menu;
    // 83 characters is the longest caption kept whole. With one more, the caption drops to 68
    // characters and three dots, 71 in all, and the closing c survives only in the hint.
    const QString c83(83, QLatin1Char('a'));
    const QString c84 = QString(83, QLatin1Char('b')) + QLatin1Char('c');
    TExMenuItem *kept = ExItem(menu.Items(), c83);
    TExMenuItem *cut = ExItem(menu.Items(), c84);
    EXPECT_EQ(kept->Caption(), c83);
    EXPECT_TRUE(kept->Hint.isEmpty());
    EXPECT_EQ(cut->Caption(), QString(68, QLatin1Char('b')) + QStringLiteral("..."));
    EXPECT_EQ(cut->Hint, c84);
    // Never half of a character that takes two code units.
    QString pairs;
    for (int i = 0; i < 50; ++i)
        pairs += QString::fromUcs4(U"\U0001F600");
    // The x puts the first half of each pair at an odd index. A plain cut after 68 units would end
    // on index 67, a first half without its second, which is the case to be avoided.
    TExMenuItem *emoji = ExItem(menu.Items(), QStringLiteral("x") + pairs);
    // Three dots close the caption, so the unit at size - 4 is the last one kept from the original
    // text.
    EXPECT_FALSE(emoji->Caption().at(emoji->Caption().size() - 4).isHighSurrogate());
    EXPECT_TRUE(emoji->Caption().endsWith(QStringLiteral("...")));
    // The item takes its parent's drawing and lands where asked.
    EXPECT_TRUE(kept->OnDrawItem == menu.Items()->OnDrawItem);
    // The last argument asks for index 0, ahead of the three items already in the menu; without it
    // the item would go behind them.
    TExMenuItem *first = AddExMenuItem(menu.Items(), QStringLiteral("first"), QStringLiteral("F"), 2, TNotifyEvent(), 0);
    EXPECT_EQ(first->MenuIndex(), 0);
    EXPECT_EQ(first->Name, QStringLiteral("first"));
    EXPECT_EQ(first->ImageIndex(), 2);
    // Without a parent nothing is made and the result is null.
    EXPECT_EQ(AddExMenuItem(nullptr, QString(), QStringLiteral("x"), -1, TNotifyEvent()), nullptr);
}

TEST(ExPopupMenuTest, RedundantSeparatorsAreHidden)
{
    struct TCase
    {
        std::vector<const char *> Items; // "~x" is a hidden item
        std::vector<bool> Visible;
    };
    // A separator stays only between two visible rows. In the first case the leading, the doubled
    // and the closing one go. In the fourth, hidden C doesn't count as a row, so the second
    // separator directly follows the first and goes; in the last, nothing visible follows the
    // separator.
    const TCase cases[] = {
        {{"-", "A", "-", "-", "B", "-"}, {false, true, true, false, true, false}},
        {{"A", "-", "B"}, {true, true, true}},
        {{"-"}, {false}},
        {{"A", "-", "~C", "-", "B"}, {true, true, false, false, true}},
        {{"A", "-", "~C"}, {true, false, false}},
    };
    for (const TCase &c : cases) {
        TExPopupMenu menu;
        for (const char *text : c.Items) {
            TMenuItem *item = ExItem(menu.Items(), QString::fromLatin1(text[0] == '~' ? text + 1 : text));
            item->SetVisible(text[0] != '~');
        }
        HideRedundantSeparators(menu.Items());
        std::vector<bool> got;
        for (Integer i = 0; i < menu.Items()->Count(); ++i)
            got.push_back(menu.Items()->Items(i)->Visible());
        EXPECT_EQ(got, c.Visible) << c.Items.size();
    }
    // A null item is accepted and nothing happens.
    HideRedundantSeparators(nullptr);
}

TEST(ExPopupMenuTest, RowsMeasureTheirFontImagesAndOffsets)
{
    // The small font keeps text height plus 13 at or below 26, so the first measurements show the
    // minimum row height and not the font's.
    TExMenuHost host(96, -7);
    TExPopupMenu menu;
    TExMenuItem *plain = ExItem(menu.Items(), QStringLiteral("Plain"));
    ExItem(menu.Items(), QStringLiteral("-"));
    // A divider shows between two rows only.
    ExItem(menu.Items(), QStringLiteral("After"));
    host.PopupOver(menu);
    TPopupMenuWindow *w = menu.Window();
    ASSERT_TRUE(w);
    TBitmap probe(1, 1);
    probe.Canvas().Font().Assign(SystemMenuFont());
    // Checks the precondition of the next line: were the test font any taller, the row would grow
    // past 26 and the expectation would fail for the wrong reason.
    ASSERT_LE(probe.Canvas().TextHeight(QStringLiteral("Ag")) + 13, 26);
    EXPECT_EQ(w->RowRect(0).Height(), 26);
    EXPECT_EQ(w->RowRect(1).Height(), 3);
    const Integer width = w->RowRect(0).Width();
    menu.CloseMenu();
    // A larger font makes taller rows; the separator stays as it is.
    UseTestFont(SystemMenuFont(), -20);
    // Left 5 and right 7 widen a row by 12; top 2 and bottom 4 make it 6 taller. The separator
    // takes no part in this.
    menu.ItemContentOffset = TRect(5, 2, 7, 4);
    // The window pointer from the first popup is used again below, so the test relies on the menu
    // keeping its window between popups.
    host.PopupOver(menu);
    // Assign copies the font, so the probe still holds the small one until it is assigned again
    // after the change.
    probe.Canvas().Font().Assign(SystemMenuFont());
    EXPECT_EQ(w->RowRect(0).Height(), probe.Canvas().TextHeight(QStringLiteral("Ag")) + 13 + 6);
    EXPECT_EQ(w->RowRect(1).Height(), 3);
    EXPECT_GT(w->RowRect(0).Width(), width + 12);
    // The row width: caption, shortcut, side bar and 40.
    plain->SetShortCut(ShortCut('P', ssCtrl));
    EXPECT_EQ(w->RowRect(0).Width(), probe.Canvas().TextWidth(QStringLiteral("Plain")) +
                                         probe.Canvas().TextWidth(QStringLiteral("Ctrl+P")) + menu.BarWidth() + 40 + 12);
    // The whole menu, with the window's frame.
    const TSize all = menu.GetAllSize();
    // The three rows are text, separator and text, with 3 for the separator. The total height
    // below adds 6 for the window's frame.
    EXPECT_EQ(all.cy, w->RowRect(0).Height() + 3 + w->RowRect(2).Height());
    EXPECT_EQ(menu.GetAllHeight(), all.cy + 6);
    menu.CloseMenu();
}

TEST(ExPopupMenuTest, TheSideBarFollowsIconsAndBadgesWithoutGrowing)
{
    const auto list16 = ColourList(16, {Qt::red, Qt::green});
    struct TCase
    {
        Integer PPI;
        Integer Badge;
        bool Dot;
        Integer Expected;
    };
    // The bar is 27 wide with 16 pixel icons at 96 dpi. A larger density adds 9 scaled to it. A
    // one-digit badge adds 4 and a two-digit one 8, while a dot adds nothing. At 144 dpi the 8
    // becomes 12.
    const TCase cases[] = {
        {96, 0, false, 27},
        {144, 0, false, MulDiv(9, 144, 96) + 27},
        {96, 12, false, 27 + 8},
        {96, 3, false, 27 + 4},
        {96, 12, true, 27},
        {144, 12, false, MulDiv(9, 144, 96) + 27 + MulDiv(8, 144, 96)},
    };
    for (const TCase &c : cases) {
        TExMenuHost host(c.PPI);
        TExPopupMenu menu;
        // The menu is given a plain pointer, so the list is made outside the loop and outlives
        // each menu that draws from it.
        menu.SetImages(list16.get());
        TExMenuItem *item = ExItem(menu.Items(), QStringLiteral("Inbox"), 0);
        SetMenuItemBadge(item, c.Badge, true, c.Dot);
        // Opened three times because the extra width is worked out at popup: added to the previous
        // result instead of the base, 27 + 8 = 35 would become 43 on the second showing.
        for (int shown = 0; shown < 3; ++shown) {
            host.PopupOver(menu);
            EXPECT_EQ(menu.BarWidth(), c.Expected) << c.PPI << " " << c.Badge << " " << c.Dot << " #" << shown;
            menu.CloseMenu();
        }
        // At 144 dpi the icons come from the list's copy for that density.
        EXPECT_EQ(menu.Images()->Width(), MulDiv(16, c.PPI, 96));
    }
    // Extra width asked for at 96 dpi counts once the icons are larger.
    TExMenuHost host(144);
    TExPopupMenu menu;
    menu.SetImages(list16.get());
    menu.BarWidth96Add = 10;
    ExItem(menu.Items(), QStringLiteral("Inbox"), 0);
    host.PopupOver(menu);
    EXPECT_EQ(menu.BarWidth(), MulDiv(9, 144, 96) + MulDiv(10, 144, 96) + 27);
    menu.CloseMenu();
    // A width the caller sets is the one every popup starts from.
    TExMenuHost host96(96);
    TExPopupMenu fixed;
    fixed.SetBarWidth(40);
    SetMenuItemBadge(ExItem(fixed.Items(), QStringLiteral("x")), 5, false, false);
    host96.PopupOver(fixed);
    fixed.CloseMenu();
    host96.PopupOver(fixed);
    // The set 40 plus 4 for a one-digit badge. After two popups a width that piled up would read
    // 48.
    EXPECT_EQ(fixed.BarWidth(), 44);
    fixed.CloseMenu();
}

TEST(ExPopupMenuTest, WithoutAWindowTheDensityComesFromTheMonitorAtThePoint)
{
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 800, 600), 96, true), MakeMonitor(1, Rect(800, 0, 1600, 600), 144, false)});
    // An active window left behind by another test could supply the density instead of the
    // monitor, so the test first makes sure there is none.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    TExPopupMenu menu;
    ExItem(menu.Items(), QStringLiteral("Tray item"));
    // 900 lies on the second monitor, which spans 800 to 1600 at 144 dpi. The same menu is then
    // opened on the first one, so the density must be found anew at each popup.
    menu.Popup(900, 100);
    EXPECT_EQ(menu.Scaler()->getCurrentDPI(), 144);
    menu.CloseMenu();
    menu.Popup(100, 100);
    EXPECT_EQ(menu.Scaler()->getCurrentDPI(), 96);
    menu.CloseMenu();
}

TEST(ExPopupMenuTest, ItemKindsAdjustTheirOwnSize)
{
    TExMenuHost host(96, -7);
    TExPopupMenu menu;
    const auto list16 = ColourList(16, {Qt::red});
    const auto list24 = ColourList(24, {Qt::blue});
    menu.SetImages(list16.get());
    // An item's own taller list does not make its row taller than the menu's images.
    auto *own = new TExMenuItem(&menu);
    own->SetCaption(QStringLiteral("own list"));
    // Only this item uses the 24 pixel list; the menu's own images are 16. The difference of 8
    // comes off the usual 26, so the row is expected to be 18 high.
    own->SetCustomImageList(list24.get());
    menu.Items()->Add(own);
    auto *picture = new TMenuItemBitmap(&menu);
    picture->Bitmap().SetSize(120, 30);
    picture->Bitmap().Canvas().Brush().SetColor(clLime);
    picture->Bitmap().Canvas().FillRect(Rect(0, 0, 120, 30));
    picture->Bitmap().Canvas().Release();
    // The picture starts 4 in and 2 down. The row's height grows by 6 in total, not by 2 + 6, so a
    // picture 30 high needs a row of 36.
    picture->OffsetRect = TRect(4, 2, 10, 6);
    menu.Items()->Add(picture);
    // The test never sets the drawing handler of the picture item, and without one its bitmap
    // would not be painted by the menu.
    EXPECT_TRUE(picture->OnDrawItem == menu.DrawItemEvent());
    auto *tall = new TExMenuItem(&menu);
    tall->SetCaption(QStringLiteral("tall image"));
    tall->ExImg96Height = 20;
    menu.Items()->Add(tall);
    host.PopupOver(menu);
    TPopupMenuWindow *w = menu.Window();
    EXPECT_EQ(w->RowRect(0).Height(), 26 - (24 - 16));
    EXPECT_EQ(w->RowRect(1).Height(), 30 + 6);
    // The extra image height of 20 is added to 16, which gives 36 and overrides the usual 26.
    EXPECT_EQ(w->RowRect(2).Height(), 16 + 20);
    const QImage img = RenderWidget(w->Widget());
    const TRect r = w->RowRect(1);
    EXPECT_EQ(ColorAt(img, r.Left + 4, r.Top + 2), clLime);
    // One pixel further left must not be lime: together with the line above it fixes the left
    // offset at exactly 4.
    EXPECT_NE(ColorAt(img, r.Left + 3, r.Top + 2), clLime);
    menu.CloseMenu();
}

// A menu with every kind of row, shown with its third row selected.
struct TDrawnMenu
{
    explicit TDrawnMenu(TExMenuHost &aHost)
        : Images(ColourList(16, {QColor(20, 120, 220), QColor(220, 60, 40)}))
    {
        Menu.SetImages(Images.get());
        Icon = ExItem(Menu.Items(), QStringLiteral("&Open"), 0);
        Checked = ExItem(Menu.Items(), QStringLiteral("Checked image"), 1);
        Checked->SetChecked(true);
        Selected = ExItem(Menu.Items(), QStringLiteral("Selected"), 0);
        Tick = ExItem(Menu.Items(), QStringLiteral("Ticked"));
        Tick->SetChecked(true);
        Separator = ExItem(Menu.Items(), QStringLiteral("-"));
        Badged = ExItem(Menu.Items(), QStringLiteral("Messages"), 0);
        SetMenuItemBadge(Badged, 12, true, false);
        // The flag is added with |= so that properties the item already has stay set.
        Badged->ExPMenuProps |= ExPMenuProp(epmppDrawImgInDarkCircle);
        Disabled = ExItem(Menu.Items(), QStringLiteral("Disabled"));
        Disabled->SetEnabled(false);
        aHost.PopupOver(Menu);
        // The menu opens with no row selected: the first Down takes row 0, the third row 2. The
        // keys go to the form's window, not to the popup, which handles them while it is tracking.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(aHost.FormWindow(), Qt::Key_Down);
        QCoreApplication::processEvents();
        // A single picture taken after the selection has moved. Later changes to the menu don't
        // show in it, so tests must make their changes before this point.
        Image = RenderWidget(Menu.Window()->Widget());
    }
    // Asks the menu's window for the row, so it can be used only while that window exists.
    TRect Row(TMenuItem *aItem) const { return Menu.Window()->RowRect(Menu.Window()->RowOf(aItem)); }

    // Declared before Menu, so it is made first and destroyed last; the menu draws from it through
    // a plain pointer.
    std::unique_ptr<TImageListExStretch> Images;
    TExPopupMenu Menu;
    TExMenuItem *Icon, *Checked, *Selected, *Tick, *Separator, *Badged, *Disabled;
    QImage Image;
};

TEST(ExPopupMenuTest, RowsAreDrawnWithTheirBarSelectionSeparatorAndMarks)
{
    TExMenuHost host;
    TDrawnMenu d(host);
    // The pixel checks below depend on which row is selected, so a wrong selection stops the test
    // here instead of failing as a wrong colour.
    ASSERT_EQ(d.Menu.Window()->SelectedItem(), d.Selected);
    const Integer bar = d.Menu.BarWidth();
    // A plain row: the bar, then the item background.
    const TRect open = d.Row(d.Icon);
    EXPECT_EQ(ColorAt(d.Image, open.Left + 1, open.Top + 1), RGBOf(d.Menu.BarColor));
    EXPECT_EQ(ColorAt(d.Image, open.Right - 2, open.Top + 1), RGBOf(d.Menu.Color));
    // Its icon centred in the bar.
    const TRect icon = InkBounds(d.Image, RGBOf(d.Menu.BarColor), Rect(open.Left, open.Top, open.Left + bar, open.Bottom));
    // The bounds cover whatever differs from the bar colour, so a width of 16 also shows that
    // nothing but the icon was drawn in this part of the row.
    EXPECT_EQ(icon.Width(), 16);
    EXPECT_EQ(ColorAt(d.Image, icon.Left + 8, icon.Top + 8), RGBColor(20, 120, 220));
    // The selected row: filled and framed across, bar included.
    const TRect sel = d.Row(d.Selected);
    EXPECT_EQ(ColorAt(d.Image, sel.Left, sel.Top), RGBOf(d.Menu.SelectedBorderColor));
    EXPECT_EQ(ColorAt(d.Image, sel.Right - 1, sel.Bottom - 1), RGBOf(d.Menu.SelectedBorderColor));
    // The border takes the outermost pixel; two pixels in, the filling shows.
    EXPECT_EQ(ColorAt(d.Image, sel.Left + 2, sel.Top + 2), RGBOf(d.Menu.SelectedColor));
    // A checked image stands in a black frame filled with the selection colour.
    const TRect checked = d.Row(d.Checked);
    const TRect frame = InkBounds(d.Image, RGBOf(d.Menu.BarColor), Rect(checked.Left, checked.Top, checked.Left + bar, checked.Bottom));
    EXPECT_EQ(ColorAt(d.Image, frame.Left, frame.Top), clBlack);
    EXPECT_EQ(ColorAt(d.Image, frame.Left + 1, frame.Top + 1), RGBOf(d.Menu.SelectedColor));
    // A checked row without an image gets a tick in the bar.
    const TRect tick = d.Row(d.Tick);
    EXPECT_FALSE(InkBounds(d.Image, RGBOf(d.Menu.BarColor), Rect(tick.Left, tick.Top, tick.Left + bar, tick.Bottom)).IsEmpty());
    // The separator: a line from past the bar to near the end, in its colour.
    const TRect sep = d.Row(d.Separator);
    EXPECT_EQ(sep.Height(), 3);
    const TRect line = InkBounds(d.Image, RGBOf(d.Menu.Color), Rect(sep.Left + bar, sep.Top, sep.Right, sep.Bottom));
    // The line starts 4 past the bar, ends 2 before the row's end and is one pixel thick. For a
    // row from 10 to 13 the middle is 23 / 2 = 11, so it covers 11 to 12.
    EXPECT_EQ(line, Rect(sep.Left + bar + 4, (sep.Top + sep.Bottom) / 2, sep.Right - 2, (sep.Top + sep.Bottom) / 2 + 1));
    EXPECT_EQ(ColorAt(d.Image, line.Left + 5, line.Top), RGBOf(d.Menu.SeparatorColor));
    // The badge overlaps the icon's top right; the icon stands on a dark round backdrop.
    const TRect badged = d.Row(d.Badged);
    const TRect marks = InkBounds(d.Image, RGBOf(d.Menu.BarColor), Rect(badged.Left, badged.Top, badged.Left + bar, badged.Bottom));
    // A bare icon is 16 wide. More than 20 is possible only when the backdrop or the badge reaches
    // beyond it.
    EXPECT_GT(marks.Width(), 16 + 2 * 3 - 2);
    // A circle touches its left bound at half height, so that pixel must differ from the bar.
    EXPECT_EQ(ColorAt(d.Image, marks.Left, (marks.Top + marks.Bottom) / 2) == RGBOf(d.Menu.BarColor), false);
    // The disabled caption is grey.
    const TRect dis = d.Row(d.Disabled);
    const TRect text = InkBounds(d.Image, RGBOf(d.Menu.Color), Rect(dis.Left + bar, dis.Top, dis.Right, dis.Bottom));
    ASSERT_FALSE(text.IsEmpty());
    // Smoothed text has blended edges, so the test looks for one pixel of the exact grey instead
    // of checking a fixed place. Any hit ends both loops.
    bool grey = false;
    for (int x = text.Left; x < text.Right && !grey; ++x)
        for (int y = text.Top; y < text.Bottom && !grey; ++y)
            grey = ColorAt(d.Image, x, y) == TColor(0x808080);
    EXPECT_TRUE(grey);
    d.Menu.CloseMenu();
}

TEST(ExPopupMenuTest, RightToLeftMenusMirrorTheBar)
{
    TExMenuHost host;
    const TSysLocale old = SysLocale();
    // Captures the old locale by value and puts it back on leaving the test, also after a failed
    // assertion; the setting is shared with the other tests.
    const TScopeExit restore([old] { SysLocale() = old; });
    // Right-to-left layout needs both a Middle East locale and the menu's own BiDiMode; either
    // alone leaves the menu unmirrored.
    SysLocale().MiddleEast = true;
    TExPopupMenu menu;
    menu.BiDiMode = bdRightToLeft;
    ExItem(menu.Items(), QStringLiteral("Caption"));
    host.PopupOver(menu, 300, 100);
    TPopupMenuWindow *w = menu.Window();
    const QImage img = RenderWidget(w->Widget());
    const TRect r = w->RowRect(0);
    EXPECT_EQ(ColorAt(img, r.Right - 2, r.Top + 1), RGBOf(menu.BarColor));
    EXPECT_EQ(ColorAt(img, r.Left + 1, r.Top + 1), RGBOf(menu.Color));
    // The caption ends next to the bar.
    const TRect ink = InkBounds(img, RGBOf(menu.Color), Rect(r.Left, r.Top, r.Right - menu.BarWidth(), r.Bottom));
    // The caption may end up to 6 pixels before the bar, which leaves room for the gap and for the
    // last letter's own margin.
    EXPECT_GE(ink.Right, r.Right - menu.BarWidth() - 4 - 2);
    // Opened at its right edge.
    EXPECT_EQ(w->BoundsRect().Right, 300);
    menu.CloseMenu();
}

TEST(ExPopupMenuTest, CustomMenusTellOfTheItemUnderThePointerAndOfClosing)
{
    TExMenuHost host;
    TExPopupMenuCustom menu;
    std::vector<TMenuItem *> over;
    int closed = 0;
    // Collects the items in the order they are reported, so that a repeated, missing or foreign
    // row shows up in the comparison below.
    menu.OnMouseOverMenuItem = [&](TComponent *aMenu, TMenuItem *aItem) {
        EXPECT_EQ(aMenu, &menu);
        over.push_back(aItem);
    };
    menu.OnMenuClosed = [&](TComponent *) { ++closed; };
    TExMenuItem *a = ExItem(menu.Items(), QStringLiteral("A"));
    TExMenuItem *b = ExItem(menu.Items(), QStringLiteral("B"));
    ExItem(b, QStringLiteral("B1"));
    // A short delay, so the submenu under B opens soon after the pointer rests there.
    menu.SubMenuDelay = 20;
    EXPECT_FALSE(menu.Visible());
    host.PopupOver(menu);
    EXPECT_TRUE(menu.Visible());
    TPopupMenuWindow *w = menu.Window();
    const auto centre = [](const TRect &r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); };
    QTest::mouseMove(w->Widget()->windowHandle(), centre(w->RowRect(0)));
    QTest::mouseMove(w->Widget()->windowHandle(), centre(w->RowRect(1)));
    ASSERT_TRUE(WaitUntil([&] { return w->SubMenuWindow() != nullptr; }));
    // The submenu has a window of its own. The pointer moves over its only row, B1, which must not
    // be added to the list of reported items.
    TPopupMenuWindow *sub = w->SubMenuWindow();
    QTest::mouseMove(sub->Widget()->windowHandle(), centre(sub->RowRect(0)));
    // Only the menu's own rows count, not those of its submenus.
    EXPECT_EQ(over, (std::vector<TMenuItem *>{a, b}));
    EXPECT_EQ(closed, 0);
    // A press outside ends it: the event comes once.
    QTest::mouseClick(host.FormWindow(), Qt::LeftButton, {}, QPoint(380, 280));
    EXPECT_FALSE(menu.Visible());
    EXPECT_EQ(closed, 1);
    // A menu with nothing to show never counts as shown, not even when another one opens.
    TExPopupMenuCustom empty;
    int emptyClosed = 0;
    empty.OnMenuClosed = [&](TComponent *) { ++emptyClosed; };
    // With no items there is no window and no tracking, so no closing event may follow either. The
    // count is still 0 after the other menu has opened and closed.
    empty.Popup(10, 10);
    EXPECT_FALSE(empty.Visible());
    host.PopupOver(menu);
    EXPECT_FALSE(empty.Visible());
    QTest::keyClick(host.FormWindow(), Qt::Key_Escape);
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(emptyClosed, 0);
}

TEST(ExPopupMenuTest, AMenuFreedByItsOwnHandlerWhileTrackedIsLeftAlone)
{
    TExMenuHost host;
    auto menu = std::make_unique<TExPopupMenuCustom>();
    ExItem(menu->Items(), QStringLiteral("A"));
    ExItem(ExItem(menu->Items(), QStringLiteral("B")), QStringLiteral("B1"));
    // The handler destroys the menu from inside the menu's own event, so the code that raised it
    // may not touch the menu after the call returns.
    menu->OnMouseOverMenuItem = [&](TComponent *, TMenuItem *) { menu.reset(); };
    host.PopupOver(*menu);
    TPopupMenuWindow *w = menu->Window();
    // The widget outlives the handler for a while. A QPointer turns null when it is deleted, which
    // a plain pointer could not show.
    QPointer<QWidget> widget = w->Widget();
    // Read while the menu still exists; after the mouse move neither the menu nor w may be used.
    const TRect r = w->RowRect(1);
    // Goes straight to row 1, which has a submenu, so the menu vanishes at the moment its submenu
    // would be due to open.
    QTest::mouseMove(widget->windowHandle(), QPoint(r.Left + 10, (r.Top + r.Bottom) / 2));
    EXPECT_FALSE(menu);
    ASSERT_TRUE(WaitUntil([&] { return widget.isNull(); }));
}

TEST(ExPopupMenuTest, ChoosingAnItemRunsItsHandlerAfterTheMenuCloses)
{
    TExMenuHost host;
    TExPopupMenu menu;
    int clicks = 0;
    // Starts as true, so the last check can pass only if the handler ran and saw the menu no
    // longer tracking.
    bool trackingAtClick = true;
    AddExMenuItem(menu.Items(), QString(), QStringLiteral("Do it"), -1, [&](TComponent *) {
        ++clicks;
        trackingAtClick = menu.Tracking();
    });
    host.PopupOver(menu);
    TPopupMenuWindow *w = menu.Window();
    const TRect r = w->RowRect(0);
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint(r.Left + 20, r.Top + 5));
    // The handler may run from the event loop after the click has been delivered, so the test
    // waits for the count and doesn't read it at once.
    ASSERT_TRUE(WaitUntil([&] { return clicks == 1; }));
    EXPECT_FALSE(trackingAtClick);
}

TEST(ExPopupMenuTest, BuildingRoutines)
{
    TExPopupMenu menu;
    int clicks = 0;
    const TNotifyEvent onClick = [&](TComponent *) { ++clicks; };
    TMenuItem *a = FindOrAddMenuItem(-1, QStringLiteral("a"), menu.Items(), QStringLiteral("A"), 3, onClick, 1, true,
                                     true, false, 7);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->OnDrawItem == menu.Items()->OnDrawItem);
    // The name decides: the item called a is found, not added a second time, and takes the new
    // values. Caption, tag, group and states all change, and the item is also hidden, which the
    // count further down relies on.
    TMenuItem *again = FindOrAddMenuItem(0, QStringLiteral("a"), menu.Items(), QStringLiteral("A2"), 4, onClick, 2, false,
                                         false, true, 8);
    EXPECT_EQ(again, a);
    EXPECT_EQ(a->Caption(), QStringLiteral("A2"));
    EXPECT_EQ(a->Tag, 8);
    EXPECT_FALSE(a->Enabled());
    EXPECT_TRUE(a->Checked());
    EXPECT_EQ(a->GroupIndex(), 2);
    EXPECT_EQ(FindOrAddMenuItem(0, QStringLiteral("x"), nullptr, QString(), -1, onClick, 0, true, true, false, 0), nullptr);

    auto *x = new TMenuItem();
    int element = 0;
    // The address of element travels in the item's Tag, an integer wide enough for a pointer.
    // InitMenuItem also puts x under the given parent.
    InitMenuItem(x, menu.Items(), QStringLiteral("X"), onClick, true, &element);
    EXPECT_EQ(x->Parent(), menu.Items());
    EXPECT_EQ(x->Tag, reinterpret_cast<std::intptr_t>(&element));
    x->Click();
    EXPECT_EQ(clicks, 1);
    InitMenuItem(nullptr, menu.Items(), QString(), onClick, true, nullptr);

    // Pairs: a second item standing before the first moves right behind it.
    TMenuItem *b = ExItem(menu.Items(), QStringLiteral("B"));
    TMenuItem *c = ExItem(menu.Items(), QStringLiteral("C"));
    b->SetMenuIndex(0); // B, a, X, C
    const std::array<TMenuItem *, 3> pairs = {a, b, nullptr};
    ArrangeMenuItemPairs(pairs, 2);
    // b stood before a; after the call the order is a, B, X, C, with b directly behind its
    // partner.
    EXPECT_EQ(menu.Items()->IndexOf(a) + 1, menu.Items()->IndexOf(b));
    ArrangeMenuItemPairs(pairs, 5); // too many pairs asked for: ignored
    EXPECT_EQ(GetVisibleMenuItemCount(menu.Items()), 3); // a is hidden
    ExItem(menu.Items(), QStringLiteral("-"));
    // The new separator is visible but not counted, so the number stays at B, X and C.
    EXPECT_EQ(GetVisibleMenuItemCount(menu.Items()), 3);
    EXPECT_EQ(GetVisibleMenuItemCount(nullptr), 0);

    // Shortcuts are found anywhere below the item.
    TMenuItem *deep = ExItem(c, QStringLiteral("deep"));
    // The item sits one level down, under C, so looking only at the direct children would miss it.
    deep->SetShortCut(ShortCut('S', ssAlt));
    // Windows reports a key pressed together with Alt as WM_SYSKEYDOWN, so the message itself
    // carries the Alt part of the shortcut.
    const TMessage altS{WM_SYSKEYDOWN, 'S', 0, 0};
    const TMessage altT{WM_SYSKEYDOWN, 'T', 0, 0};
    EXPECT_TRUE(IsMenuShortCutKey(menu.Items(), altS));
    EXPECT_FALSE(IsMenuShortCutKey(menu.Items(), altT));
    EXPECT_FALSE(IsMenuShortCutKey(nullptr, altS));
}

TEST(ExPopupMenuTest, ImagesOfItemsAndMenus)
{
    // Starts from an empty store, so that sets loaded earlier can't answer the index lookups. The
    // acquired size is released again when the test leaves.
    FreeResourceImages();
    AcquireResourceImages(16);
    const kyttest::TScopeExit release([] {
        ReleaseResourceImages(16);
        FreeResourceImages();
    });
    TExPopupMenu menu;
    auto strips = ColourList(16, {Qt::red});
    strips->setIsOldBMPList(true);
    const auto vectors = ColourList(16, {Qt::blue});
    auto own = ColourList(16, {Qt::green});
    TExMenuItem *item = ExItem(menu.Items(), QStringLiteral("i"));
    TExMenuItem *child = ExItem(item, QStringLiteral("c"));
    // The list is looked up from the nearest outwards: the item's own, then the submenu images of
    // its parent, then the list passed in. The next steps set them in reverse, so each one has to
    // win over the one before.
    EXPECT_EQ(GetMenuItemImageList(child, vectors.get()), vectors.get());
    item->SetSubMenuImages(strips.get());
    EXPECT_EQ(GetMenuItemImageList(child, vectors.get()), strips.get());
    child->SetCustomImageList(own.get());
    EXPECT_EQ(GetMenuItemImageList(child, vectors.get()), own.get());
    own.reset(); // a list that goes is forgotten
    // With its own list gone the child falls back to its parent's strip list, which is what the
    // index check below uses.
    EXPECT_EQ(child->CustomImageList(), nullptr);
    // Strip lists take their index from the resource sets, others from the vector store.
    EXPECT_EQ(GetMenuImageIndex(child, QStringLiteral("LINE_STATUSES"), 1),
              GetResourceImageIndex(QStringLiteral("LINE_STATUSES"), 1, 16));
    menu.SetImages(vectors.get());
    EXPECT_EQ(GetMenuImageIndex(&menu, QStringLiteral("SVG_ALARM_CLOCK_COLOR"), 0),
              GetVGPImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR")));
    // An unknown name gives -1, the same value that stands for no image.
    EXPECT_EQ(GetMenuImageIndex(&menu, QStringLiteral("SVG_NO_SUCH_THING"), 0), -1);
}

} // namespace

// Menus that tell which popup list they are in.
class TListedCustomMenu : public TExPopupMenuCustom
{
public:
    using TPopupMenu::GetPopupList;
};

class TListedMenu : public TPopupMenu
{
public:
    // No owner is given, so the unique_ptr in the test alone decides when the menu is freed.
    TListedMenu() : TPopupMenu(nullptr) {}
    using TPopupMenu::GetPopupList;
};

// The popup lists are their sets': a menu made in a set is out of its list once the set ends
// (and may still be freed after it), and a set made after it starts with empty lists.
TEST(ExPopupMenuTest, PopupListsEndWithTheirSetsAndANewSetStartsEmpty)
{
    // Both menus are declared outside the block, so they outlive the service set in which they
    // were made.
    std::unique_ptr<TListedCustomMenu> custom;
    std::unique_ptr<TListedMenu> plain;
    {
        TScopedServices<TWindowServices, TControlsServices> scoped;
        custom = std::make_unique<TListedCustomMenu>();
        plain = std::make_unique<TListedMenu>();
        ASSERT_EQ(custom->GetPopupList(), &ExPopupCustomPopupList());
        ASSERT_EQ(plain->GetPopupList(), &PopupList());
        // Each menu is in exactly one list: the custom kind in the list for custom menus, the
        // plain one in the common list.
        EXPECT_EQ(ExPopupCustomPopupList().Menus(), std::vector<TPopupMenu *>{custom.get()});
        EXPECT_EQ(PopupList().Menus(), std::vector<TPopupMenu *>{plain.get()});
    }
    // The ending set clears the link in the menu. Otherwise the menus' destructors below would
    // reach for a list that is gone.
    EXPECT_EQ(custom->GetPopupList(), nullptr);
    EXPECT_EQ(plain->GetPopupList(), nullptr);
    custom.reset();
    plain.reset();
    TScopedServices<TWindowServices, TControlsServices> next;
    EXPECT_TRUE(ExPopupCustomPopupList().Menus().empty());
    EXPECT_TRUE(PopupList().Menus().empty());
}
