/*
 * Tests a list box that draws an image beside each row, together with colour blending, a memo that
 * reports losing the focus, and helpers for hints and mouse handlers. The fixture shows a form
 * with a four-row box and the memo next to it. Each row's object points into an array of the
 * fixture, and the same pointers choose a row's image and mark it for underlining. Drawing is
 * checked by rendering the box and reading pixels; moving, scrolling and focus by sending real Qt
 * events. The colour and hint tests work without the fixture.
 */
#include "SDK/Controls/ImageListBox.h"

#include "SDK/Controls/DPIScaled.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/ScrollBar.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace kyttest;

namespace {

TEST(BlendColorsTest, Table)
{
    struct TCase
    {
        TColor A, B;
        Integer Percent;
        TColor Want;
    };
    // The per cent is the share of the second colour, worked out per channel and rounded: from 10
    // to 110 at 25 gives 35, and 1 per cent of 255 is 2.55, so 3. At 0 and 100 the chosen colour
    // comes back as it was given, even a system colour, and 150 counts as 100.
    const TCase cases[] = {
        // The per-cent step is a binary double: 50 steps of 2.55 come to just under 127.5.
        {clBlack, clWhite, 50, RGBColor(127, 127, 127)},
        {clBtnFace, clWhite, 0, clBtnFace},
        {clBlack, clBtnFace, 100, clBtnFace},
        {RGBColor(1, 2, 3), RGBColor(4, 5, 6), 150, RGBColor(4, 5, 6)},
        {RGBColor(10, 20, 30), RGBColor(110, 220, 30), 25, RGBColor(35, 70, 30)},
        {RGBColor(200, 0, 100), RGBColor(0, 200, 100), 10, RGBColor(180, 20, 100)},
        {clBlack, clWhite, 1, RGBColor(3, 3, 3)},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(BlendColors(c.A, c.B, c.Percent), c.Want) << c.Percent;
    // System colours are blended by their values.
    const TColor face = ColorToRGB(clBtnFace);
    // Between the two ends the result is a plain RGB value, even when both colours are the same
    // system colour.
    EXPECT_EQ(BlendColors(clBtnFace, clBtnFace, 40), face);
}

TEST(BlendColorsTest, GradientRectOfOneRowIsTheStartColour)
{
    QImage img(10, 3, QImage::Format_ARGB32);
    img.fill(Qt::white);
    TCanvas c;
    c.SetDevice(&img);
    // Right and bottom are exclusive: the rectangle covers columns 1 to 8 of row 1 only. A single
    // row leaves nothing to blend over, so blue does not appear, and rows 0 and 2 stay white.
    FillGradientRect(c, Rect(1, 1, 9, 2), clRed, clBlue, 0);
    // The canvas lets go of the image before its pixels are read.
    c.Release();
    EXPECT_EQ(ColorAt(img, 1, 1), clRed);
    EXPECT_EQ(ColorAt(img, 8, 1), clRed);
    EXPECT_EQ(ColorAt(img, 1, 0), clWhite);
    EXPECT_EQ(ColorAt(img, 1, 2), clWhite);
}

// A 16 x 16 list: image i is a square of its own colour.
const TColor kListBoxImageColors[] = {RGBColor(200, 30, 30), RGBColor(30, 160, 30), RGBColor(30, 30, 200)};

// Has the indices 0 to 2 only. Each image is one solid colour that the box does not use elsewhere,
// so a single pixel tells which image was drawn.
class TListBoxSquares : public TImageListExStretch
{
public:
    TListBoxSquares() : TImageListExStretch(16, 16)
    {
        for (TColor c : kListBoxImageColors) {
            QImage img(16, 16, QImage::Format_ARGB32);
            img.fill(TColorToQColor(c));
            AddImage(img);
        }
    }
};

class ImageListBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(100, 100, 300, 200);
        UseTestFont(FForm->Font(), -12);
        FBox = new TImageListBox(FForm.get());
        FBox->SetBounds(10, 10, 200, 120);
        FBox->SetItemHeight(20);
        FBox->SetParent(FForm.get());
        FOther = new TMemoKillFocus(FForm.get());
        FOther->SetBounds(220, 10, 70, 60);
        FOther->SetParent(FForm.get());
        // The row keeps a pointer to its number, not the number. Tests change FObjects later and
        // the next painting picks the new value up.
        for (int i = 0; i < 4; ++i)
            FBox->Items().AddObject(QStringLiteral("Пункт %1").arg(i), &FObjects[i]);
        FForm->Show();
    }
    QImage Render() { return RenderWidget(FBox->Widget()); }
    QPoint RowCentre(Integer aIndex)
    {
        // Item rectangles are in the box's client coordinates, the same that QTest's mouse calls
        // and the rendered picture use.
        const TRect r = FBox->ItemRect(aIndex);
        return QPoint(r.Left + 40, (r.Top + r.Bottom) / 2);
    }
    QStringList Texts() const
    {
        QStringList l;
        for (Integer i = 0; i < FBox->Items().Count(); ++i)
            l << FBox->Items().Strings(i);
        return l;
    }

    // Declared before the form, so the array is destroyed after the box whose rows point into it.
    int FObjects[4] = {};
    std::unique_ptr<TForm> FForm;
    TImageListBox *FBox = nullptr;
    TMemoKillFocus *FOther = nullptr;
};

TEST_F(ImageListBoxTest, RowsImagesStripesAndUnderlines)
{
    // Without an image list: text only, from the row's left edge.
    QImage img = Render();
    const TRect row0 = FBox->ItemRect(0);
    const TRect textInk = InkBounds(img, clWhite, row0);
    ASSERT_FALSE(textInk.IsEmpty());
    EXPECT_LE(textInk.Left, row0.Left + 5);

    TListBoxSquares squares;
    FBox->SetImageList(&squares);
    // The callback gets the row's object pointer, which the fixture aimed at an int in FObjects.
    FBox->OnGetImageIndex = [](TComponent *, void *aObj, Integer &aIndex) { aIndex = *static_cast<int *>(aObj); };
    FObjects[0] = 0;
    FObjects[1] = 1;
    FObjects[2] = 7; // no such image: text only
    FObjects[3] = 2;
    FBox->SetAllowOddColor(true);
    // Rows to underline are named by their object, not by index or text.
    FBox->UnderLineList().push_back(&FObjects[1]);
    FBox->UnderLineList().push_back(&FObjects[3]); // the last item: never underlined
    img = Render();

    // The image two pixels in and centred; the text after it.
    EXPECT_EQ(ColorAt(img, row0.Left + 2, row0.Top + 2), kListBoxImageColors[0]);
    // The image covers 2 to 17 from the left, and in a row of 20 pixels also 2 to 17 from the top.
    // This reads its last column, and the next check reads the column just before it.
    EXPECT_EQ(ColorAt(img, row0.Left + 17, row0.Top + 10), kListBoxImageColors[0]);
    EXPECT_NE(ColorAt(img, row0.Left + 1, row0.Top + 10), kListBoxImageColors[0]);
    // Two empty columns separate image and text, and the text starts at 20. Ink is measured
    // against the stripe's grey, because row 0 is no longer white.
    EXPECT_TRUE(InkBounds(img, RGBColor(0xEA, 0xEA, 0xEA), Rect(row0.Left + 18, row0.Top, row0.Left + 20, row0.Bottom)).IsEmpty());
    EXPECT_FALSE(InkBounds(img, RGBColor(0xEA, 0xEA, 0xEA), Rect(row0.Left + 20, row0.Top, row0.Right, row0.Bottom)).IsEmpty());
    // Stripes: even rows light grey, odd rows the box's colour.
    EXPECT_EQ(ColorAt(img, row0.Right - 3, row0.Top + 3), RGBColor(0xEA, 0xEA, 0xEA));
    const TRect row1 = FBox->ItemRect(1);
    EXPECT_EQ(ColorAt(img, row1.Right - 3, row1.Top + 3), clWhite);
    // Row 1 underlined at its last pixel row; row 3, the last, not.
    EXPECT_EQ(ColorAt(img, row1.Right - 3, row1.Bottom - 1), clBlack);
    const TRect row3 = FBox->ItemRect(3);
    EXPECT_EQ(ColorAt(img, row3.Right - 3, row3.Bottom - 1), clWhite);
    // Row 2 has no image.
    const TRect row2 = FBox->ItemRect(2);
    // Every pixel of the row is compared, since an image drawn for the invalid index 7 could turn
    // up anywhere in it.
    for (int y = row2.Top; y < row2.Bottom; ++y)
        for (int x = row2.Left; x < row2.Right; ++x)
            for (TColor c : kListBoxImageColors)
                ASSERT_NE(ColorAt(img, x, y), c) << x << "," << y;

    // A selected row: the highlight while the box has the focus, button face without.
    FBox->SetItemIndex(1);
    img = Render();
    // The sample point is near the right edge, away from the text, and shows that the selection
    // replaces the stripe's colour.
    EXPECT_EQ(ColorAt(img, row1.Right - 3, row1.Top + 3), ColorToRGB(clBtnFace));
    FBox->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return FBox->Focused(); }));
    img = Render();
    EXPECT_EQ(ColorAt(img, row1.Right - 3, row1.Top + 3), ColorToRGB(clHighlight));

    // A freed image list is forgotten.
    FBox->SetImageList(nullptr);
    {
        // The list is destroyed while the box still uses it. The box must drop its pointer by
        // itself, or the painting below would read freed memory.
        TListBoxSquares gone;
        FBox->SetImageList(&gone);
    }
    EXPECT_EQ(FBox->ImageList(), nullptr);
    Render();
}

TEST_F(ImageListBoxTest, ItemsAreReorderedByDraggingWhenAllowed)
{
    QWidget *w = FBox->Widget();
    // Not allowed and no handler: nothing moves, the selection follows the mouse.
    QTest::mousePress(w, Qt::LeftButton, {}, RowCentre(0));
    QTest::mouseMove(w, RowCentre(1));
    QTest::mouseRelease(w, Qt::LeftButton, {}, RowCentre(1));
    EXPECT_EQ(Texts().first(), QStringLiteral("Пункт 0"));
    EXPECT_EQ(FBox->ItemIndex(), 1);

    // Allowed: item 0 travels down to row 2, one row at a time.
    FBox->SetAllowDragMoving(true);
    std::vector<std::pair<Integer, Integer>> asked;
    FBox->OnNotifyMoveIndex = [&](TComponent *, Integer aOld, Integer aNew, bool &aAllow) {
        // The handler is asked before each step and finds aAllow already true, because moving is
        // switched on.
        asked.emplace_back(aOld, aNew);
        EXPECT_TRUE(aAllow);
    };
    QTest::mousePress(w, Qt::LeftButton, {}, RowCentre(0));
    QTest::mouseMove(w, RowCentre(0) + QPoint(5, 2)); // onto itself: nothing
    // After this step the dragged item sits in row 1, so the next one is asked about as 1 to 2 and
    // not 0 to 2.
    QTest::mouseMove(w, RowCentre(1));
    QTest::mouseMove(w, RowCentre(2));
    QTest::mouseRelease(w, Qt::LeftButton, {}, RowCentre(2));
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("Пункт 1"), QStringLiteral("Пункт 2"), QStringLiteral("Пункт 0"),
                                    QStringLiteral("Пункт 3")}));
    // The object travels with the text, so image and underline would stay with the item.
    EXPECT_EQ(FBox->Items().Objects(2), &FObjects[0]);
    EXPECT_EQ(FBox->ItemIndex(), 2);
    EXPECT_EQ(FBox->DragMovingIndex(), -1);
    EXPECT_EQ(asked, (std::vector<std::pair<Integer, Integer>>{{0, 1}, {1, 2}}));

    // The handler may refuse even when moving is allowed.
    FBox->OnNotifyMoveIndex = [](TComponent *, Integer, Integer, bool &aAllow) { aAllow = false; };
    QTest::mousePress(w, Qt::LeftButton, {}, RowCentre(3));
    QTest::mouseMove(w, RowCentre(2));
    QTest::mouseRelease(w, Qt::LeftButton, {}, RowCentre(2));
    EXPECT_EQ(Texts().last(), QStringLiteral("Пункт 3"));
}

TEST_F(ImageListBoxTest, ScrollNoticeDeletionAndScaling)
{
    // Thirty rows of 20 pixels in a box 120 pixels high, so there is something to scroll.
    for (int i = 4; i < 30; ++i)
        FBox->Items().Add(QStringLiteral("Пункт %1").arg(i));
    int before = 0;
    FBox->OnBeforeVScroll = [&](TComponent *) { ++before; };
    // An angle of -120 is one wheel notch downwards, and it moves the box by three rows.
    QWheelEvent wheel(QPointF(20, 20), FBox->Widget()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(FBox->Widget(), &wheel);
    // The notice comes once for the whole wheel step, not once for each of its three rows.
    EXPECT_EQ(before, 1);
    EXPECT_EQ(FBox->TopIndex(), 3);
    ASSERT_TRUE(FBox->HasVertScrollBar());
    QScrollBar *bar = FBox->VertScrollBar()->Widget();
    // A click on the arrow scrolls one row, from 3 to 4, and gives its own notice.
    QTest::mouseClick(bar, Qt::LeftButton, {}, ScrollBarPartRect(bar, QStyle::SC_ScrollBarAddLine).center());
    EXPECT_EQ(before, 2);
    EXPECT_EQ(FBox->TopIndex(), 4);

    // Deleting the selected item selects the one now in its place, or the one before.
    EXPECT_FALSE(FBox->DeleteFocused());
    FBox->SetItemIndex(5);
    EXPECT_TRUE(FBox->DeleteFocused());
    EXPECT_EQ(FBox->ItemIndex(), 5);
    // Item 5 is gone, so item 6 has moved up into place 5.
    EXPECT_EQ(FBox->Items().Strings(5), QStringLiteral("Пункт 6"));
    FBox->SetItemIndex(FBox->Items().Count() - 1);
    EXPECT_TRUE(FBox->DeleteFocused());
    EXPECT_EQ(FBox->ItemIndex(), FBox->Items().Count() - 1);
    // There were 29 rows left, with item 29 at index 28. Deleting it leaves 28 rows, and the
    // selection steps back to index 27, which holds item 28.
    EXPECT_EQ(FBox->Items().Strings(FBox->ItemIndex()), QStringLiteral("Пункт 28"));

    // At another density the rows and a stretchable image list follow.
    TListBoxSquares squares;
    FBox->SetImageList(&squares);
    // 144 is one and a half times 96: rows go from 20 to 30 and images from 16 to 24. The box then
    // holds a different list from the one it was given.
    FForm->ScaleForPPI(144);
    EXPECT_EQ(FBox->ItemHeight(), 30);
    ASSERT_NE(FBox->ImageList(), nullptr);
    EXPECT_NE(FBox->ImageList(), &squares);
    EXPECT_EQ(FBox->ImageList()->Width(), 24);
}

TEST_F(ImageListBoxTest, MemoTellsWhenItLosesTheFocus)
{
    int lost = 0;
    FOther->OnKillFocus = [&](TComponent *aSender) {
        EXPECT_EQ(aSender, FOther);
        ++lost;
    };
    FOther->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return FOther->Focused(); }));
    QTest::keyClicks(FOther->Widget(), QStringLiteral("ab"));
    QTest::keyClick(FOther->Widget(), Qt::Key_Return);
    QTest::keyClicks(FOther->Widget(), QStringLiteral("c"));
    QTest::keyClick(FOther->Widget(), Qt::Key_Backspace);
    // Return starts a second line, and Backspace removes the "c" again, leaving that line empty.
    // None of these keys takes the focus away.
    EXPECT_EQ(FOther->Lines(), QStringList({QStringLiteral("ab"), QString()}));
    EXPECT_EQ(lost, 0);
    // One click moves the focus to the box and selects the row under the mouse.
    QTest::mouseClick(FBox->Widget(), Qt::LeftButton, {}, RowCentre(2));
    ASSERT_TRUE(WaitUntil([&] { return lost == 1; }));
    EXPECT_TRUE(FBox->Focused());
    EXPECT_EQ(FBox->ItemIndex(), 2);
}

TEST(EffectiveHintTest, TheFirstControlWithItsOwnSettingDecides)
{
    TForm form;
    auto *panel = new TPanel(&form);
    panel->SetParent(&form);
    auto *child = new TPanel(&form);
    child->SetParent(panel);
    // The panel has its own setting while the child still follows its parent, so the search that
    // starts at the child stops at the panel.
    panel->ParentShowHint = false;
    panel->ShowHint = true;
    panel->Hint = QStringLiteral("панель");
    child->Hint = QStringLiteral("дочерняя");
    QString hint;
    GetEffectiveHint(child, QStringLiteral("нет"), hint);
    // The text comes from the control that decides, so the child's own hint is passed over.
    EXPECT_EQ(hint, QStringLiteral("панель"));
    panel->ShowHint = false;
    GetEffectiveHint(child, QStringLiteral("нет"), hint);
    // The panel still decides, but now says no. The search does not go on to the form, and the
    // default is returned.
    EXPECT_EQ(hint, QStringLiteral("нет"));
    // From here on the child has a setting of its own, and the panel, still switched off, is no
    // longer asked.
    child->ParentShowHint = false;
    child->ShowHint = true;
    GetEffectiveHint(child, QStringLiteral("нет"), hint);
    EXPECT_EQ(hint, QStringLiteral("дочерняя"));
    // No control at all keeps the default.
    GetEffectiveHint(nullptr, QStringLiteral("нет"), hint);
    EXPECT_EQ(hint, QStringLiteral("нет"));
}

TEST(EffectiveHintTest, MouseMoveHandlersGoWhereThereAreNone)
{
    TForm form;
    auto *panel = new TPanel(&form);
    panel->SetParent(&form);
    auto *inner = new TPanel(&form);
    inner->SetParent(panel);
    auto *own = new TPanel(&form);
    own->SetParent(panel);
    std::vector<TComponent *> order;
    // This panel has a handler before the call. It must keep it, while the form and the two panels
    // without one receive the shared handler at every level.
    own->OnMouseMove = [&](TComponent *, TShiftState, Integer, Integer) { order.push_back(nullptr); };
    const TMouseMoveEvent handler = [&](TComponent *aSender, TShiftState, Integer, Integer) { order.push_back(aSender); };
    SetOnMouseMoveForTree(&form, handler);
    EXPECT_TRUE(form.OnMouseMove == handler);
    EXPECT_TRUE(panel->OnMouseMove == handler);
    EXPECT_TRUE(inner->OnMouseMove == handler);
    EXPECT_FALSE(own->OnMouseMove == handler);
}

} // namespace
