// The flat combo box and the flat date picker: item images (index 0 draws none but keeps the
// indent), the frame colours, the placeholder and the disabled look, the image list's
// lifetime and density, and the picker's value through real input.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/FSDTPicker.h"
#include "platform/SysUtils.h"
#include "platform/ui/Forms.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/support/UiHarness.h"

#include <QCalendarWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// The index of a cell follows the order of the colours: with red, green and blue, index 1 is
// green.
std::unique_ptr<TImageListExStretch> ComboCells(std::initializer_list<QColor> aColors)
{
    auto list = std::make_unique<TImageListExStretch>(16, 16);
    for (const QColor &c : aColors)
        list->AddImage(FilledImage(16, 16, c));
    return list;
}

// The area is clipped to the image, so a rectangle that reaches past the edge is allowed and an
// empty one gives false. The match is exact; blended pixels don't count.
bool ComboHasColor(const QImage &aImage, const TRect &aWithin, QColor aColor)
{
    for (int y = std::max(0, aWithin.Top); y < std::min(aImage.height(), aWithin.Bottom); ++y)
        for (int x = std::max(0, aWithin.Left); x < std::min(aImage.width(), aWithin.Right); ++x)
            if (aImage.pixelColor(x, y).rgb() == aColor.rgb())
                return true;
    return false;
}

// Whether some pixel is clearly green (text drawn in 0x00AA00, smoothed).
bool ComboGreenInk(const QImage &aImage, const TRect &aWithin)
{
    for (int y = std::max(0, aWithin.Top); y < std::min(aImage.height(), aWithin.Bottom); ++y)
        for (int x = std::max(0, aWithin.Left); x < std::min(aImage.width(), aWithin.Right); ++x) {
            const QColor c = aImage.pixelColor(x, y);
            // A full text pixel is 0, 170, 0. Blended half with white it is about 127, 212, 127,
            // still 85 ahead of red and blue. Grey has equal parts and can't pass, which is how
            // the disabled text is told apart.
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 60)
                return true;
        }
    return false;
}

struct TFlatComboForm
{
    // Declared first, so the monitor is there before the form is made and until after it is freed.
    TScopedScreen Screen{{MakeMonitor(0, Rect(0, 0, 1000, 700), 96, true)}};
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TFSAltComboBox *Combo = nullptr;
    // Declared last, so the list is destroyed before the form and its box. The box has to forget a
    // list that goes, or closing down would leave it with a dead pointer.
    std::unique_ptr<TImageListExStretch> Images;

    TFlatComboForm()
    {
        Form->SetBounds(60, 60, 360, 240);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
        Combo = new TFSAltComboBox();
        Combo->SetParent(Form.get());
        Combo->SetStyle(csDropDownList);
        Combo->SetBounds(20, 20, 220, 26);
        // Each row carries this struct as its object, and the image handler checks that it gets
        // the same pointer back. The struct must therefore stay where it was made.
        for (const char *t : {"Ноль", "Один", "Два", "Пять"})
            Combo->Items().AddObject(QString::fromUtf8(t), this);
    }
    void WithImages()
    {
        Images = ComboCells({Qt::red, Qt::green, Qt::blue});
        Combo->SetImageList(Images.get());
        // A row of 20 leaves two pixels above and two below a 16 pixel image; the expected image
        // rectangles depend on it.
        Combo->SetItemHeight(20);
        Combo->OnGetImageIndex = [this](TComponent *aSender, void *aObj, Integer aItem, Integer &aImg) {
            EXPECT_EQ(aSender, Combo);
            EXPECT_EQ(aObj, this);
            // One entry for each of the four rows: row 0 answers 0, and row 3 answers 5, beyond
            // the three images. A new row needs an entry here too.
            static const Integer images[] = {0, 1, 2, 5};
            aImg = images[aItem];
        };
    }
    void Show()
    {
        Form->Show();
        // A form that stays inactive is only recorded as a failure, so the test goes on and its
        // later checks still report.
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
    }
    QWindow *FormWindow() const { return Form->Widget()->windowHandle(); }
};

} // namespace

TEST(FSAltComboBoxTest, ImageIndexZeroDrawsNoImageButKeepsTheIndent)
{
    TFlatComboForm f;
    f.WithImages();
    // The box was made as csDropDownList; giving it an image list has switched it to drawing its
    // own rows.
    EXPECT_EQ(f.Combo->Style(), csOwnerDrawFixed);
    f.Show();
    // Form coordinates: the box stands at 20, 20, and 60, 13 inside it hits the field at half
    // height.
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, QPoint(20 + 60, 20 + 13));
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->DroppedDown(); }));
    TComboListWindow *list = f.Combo->ListWindow();
    const QImage img = RenderWidget(list->Widget());
    const TRect row0 = list->ItemRect(0), row1 = list->ItemRect(1), row2 = list->ItemRect(2), row3 = list->ItemRect(3);
    const Integer textLeft = f.Combo->ItemTextLeft(row0.Left);
    // Two pixels before the image, 16 for the image and two after it, so the text starts 20 from
    // the row's left edge.
    EXPECT_EQ(textLeft, row0.Left + 2 * 2 + 16);
    // Row 0 answers 0: no image (not the first one, red), the text still starts after the
    // image's place.
    EXPECT_FALSE(ComboHasColor(img, row0, Qt::red));
    // An empty rectangle means that no pixel differs from white between the row's edge and the
    // text.
    EXPECT_EQ(InkBounds(img, clWhite, Rect(row0.Left, row0.Top, textLeft, row0.Bottom)), TRect());
    EXPECT_NE(InkBounds(img, clWhite, Rect(textLeft, row0.Top, row0.Right, row0.Bottom)), TRect());
    // Rows 1 and 2 show their images two pixels in, centred in the row.
    const TRect green = InkBounds(img, clWhite, Rect(row1.Left, row1.Top, textLeft, row1.Bottom));
    EXPECT_EQ(green, Rect(row1.Left + 2, row1.Top + 2, row1.Left + 18, row1.Top + 18));
    EXPECT_TRUE(ComboHasColor(img, row1, Qt::green));
    EXPECT_TRUE(ComboHasColor(img, row2, Qt::blue));
    // An index beyond the list draws nothing either.
    EXPECT_EQ(InkBounds(img, clWhite, Rect(row3.Left, row3.Top, textLeft, row3.Bottom)), TRect());
    // The rows' texts start in one column.
    const TRect t0 = InkBounds(img, clWhite, Rect(textLeft, row0.Top, row0.Right, row0.Bottom));
    const TRect t1 = InkBounds(img, clWhite, Rect(textLeft, row1.Top, row1.Right, row1.Bottom));
    // The first letters differ from row to row and have their own left margins, so two pixels of
    // difference are allowed.
    EXPECT_LE(std::abs(t0.Left - t1.Left), 2);
    // A click on the row with the image chooses it; the field then shows the image too.
    QTest::mouseClick(list->Widget()->windowHandle(), Qt::LeftButton, {},
                      QPoint((row1.Left + row1.Right) / 2, (row1.Top + row1.Bottom) / 2));
    ASSERT_TRUE(WaitUntil([&] { return !f.Combo->DroppedDown(); }));
    EXPECT_EQ(f.Combo->ItemIndex(), 1);
}

TEST(FSAltComboBoxTest, TheFrameMarksAnErrorInRedAndACustomStateInItsColour)
{
    struct TCase
    {
        TBorderHighlightType Type;
        bool Styled;
        // Colours are in TColor order, blue first: 0x0000FF is pure red, and 0x8396A0 has red A0,
        // green 96 and blue 83.
        TColor Frame; // clNone: the platform's own edge stays
    };
    const TCase cases[] = {
        {bhtNone, false, 0x8396A0}, {bhtError, false, 0x0000FF}, {bhtCustom, false, 0xD08020},
        {bhtError, true, 0x0000FF}, {bhtNone, true, clNone},
    };
    TFlatComboForm f;
    f.Combo->SetBorderHighlightColor(0xD08020);
    f.Show();
    // The flag is shared by the flat controls, so its old value is kept. The loop uses only
    // expectations that don't leave the test, which means the last line always gets to restore it.
    const bool styled = FlatControlsStyled();
    for (const TCase &c : cases) {
        FlatControlsStyled() = c.Styled;
        f.Combo->SetBorderHighlightType(c.Type);
        // The flag is set through a reference, which tells the box nothing, so a repaint is asked
        // for here.
        f.Combo->Invalidate();
        const QImage img = RenderWidget(f.Combo->Widget());
        const TColor expected = c.Frame == clNone ? ColorToRGB(clBtnShadow) : c.Frame;
        // 40, 0 lies on the top edge and 0, 12 on the left one; both must have the frame's colour.
        EXPECT_EQ(ColorAt(img, 40, 0), expected) << c.Type << " styled " << c.Styled;
        EXPECT_EQ(ColorAt(img, 0, 12), expected) << c.Type << " styled " << c.Styled;
        if (!c.Styled) { // the sunken edge is covered with the field's colour
            EXPECT_EQ(ColorAt(img, 40, 1), ColorToRGB(clWindow));
        }
    }
    FlatControlsStyled() = styled;
}

TEST(FSAltComboBoxTest, ThePlaceholderAndTheDisabledColours)
{
    TFlatComboForm f;
    f.Combo->SetEmptyValue(QStringLiteral("Не выбрано"));
    f.Combo->SetEmptyColor(0x00AA00);
    f.Show();
    // Taken once while the placeholder shows and used again after it has gone, so the later checks
    // look at the same place.
    const TRect inside = f.Combo->EmptyValueRect();
    EXPECT_TRUE(f.Combo->EmptyValueShown());
    EXPECT_TRUE(ComboGreenInk(RenderWidget(f.Combo->Widget()), inside));
    // Disabled: the button-face field and the grey-text placeholder.
    f.Combo->SetEnabled(false);
    QImage img = RenderWidget(f.Combo->Widget());
    // A point near the right end and above the middle, clear of the text, shows the field's own
    // colour.
    EXPECT_EQ(ColorAt(img, inside.Right - 4, 6), ColorToRGB(clBtnFace));
    EXPECT_FALSE(ComboGreenInk(img, inside));
    // The text must still be there, only not in green; an empty field would have passed the check
    // above as well.
    EXPECT_NE(InkBounds(img, ColorToRGB(clBtnFace), inside), TRect());
    f.Combo->SetEnabled(true);
    // A selection hides it.
    f.Combo->SetItemIndex(2);
    EXPECT_FALSE(f.Combo->EmptyValueShown());
    EXPECT_FALSE(ComboGreenInk(RenderWidget(f.Combo->Widget()), inside));
    // A disabled box with images greys its image.
    f.WithImages();
    f.Combo->SetItemIndex(1);
    f.Combo->SetEnabled(false);
    img = RenderWidget(f.Combo->Widget());
    EXPECT_FALSE(ComboHasColor(img, f.Combo->FieldRect(), Qt::green));
    f.Combo->SetEnabled(true);
    img = RenderWidget(f.Combo->Widget());
    // Enabled again, the green image is back, so its absence before came from the disabled look
    // and not from a missing image.
    EXPECT_TRUE(ComboHasColor(img, f.Combo->FieldRect(), Qt::green));
}

TEST(FSAltComboBoxTest, TheBoxLetsGoOfAFreedImageListAndScalesItsList)
{
    TFlatComboForm f;
    f.WithImages();
    f.Show();
    // At 144 dpi the list is the copy for that density and the rows grow to its images.
    f.Combo->SetItemHeight(16);
    // From 96 to 144 is a factor of 1.5: the 16 pixel images become 24, and rows of 16 would be
    // too low for them.
    f.Combo->ChangeScale(144, 96, true);
    ASSERT_EQ(f.Combo->CurrentPPI(), 144);
    ASSERT_NE(f.Combo->ImageList(), nullptr);
    EXPECT_EQ(f.Combo->ImageList()->Width(), 24);
    EXPECT_GE(f.Combo->ItemHeight(), 24);
    // Kept to compare addresses: scaling to the density already reached must not build another
    // copy.
    TCustomImageList *scaled = f.Combo->ImageList();
    f.Combo->ChangeScale(144, 96, true); // already there: nothing changes
    EXPECT_EQ(f.Combo->ImageList(), scaled);
    f.Combo->ChangeScale(96, 144, true);
    // Back at 96 dpi the box uses the very list it was given, not a copy of it.
    EXPECT_EQ(f.Combo->ImageList(), f.Images.get());
    f.Images.reset();
    EXPECT_EQ(f.Combo->ImageList(), nullptr);
    f.Combo->SetItemIndex(1);
    // A row is selected but its images are gone; painting has to cope with the missing list.
    const QImage img = RenderWidget(f.Combo->Widget());
    EXPECT_FALSE(img.isNull());
}

TEST(FSAltComboBoxTest, AFailingHandlerIsLoggedAndTheBoxGoesOn)
{
    // Made before the form, so it catches messages from the form's first to its last moment.
    TLogCapture log;
    TFlatComboForm f;
    f.Combo->OnSelect = [](TComponent *) { throw Exception(QStringLiteral("сбой")); };
    // WM_KEYDOWN is 256 and VK_DOWN is 40, the numbers expected in the log line. The exception
    // must end inside the box; if it left Perform, the test would stop here.
    f.Combo->Perform(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TFSAltComboBox.WndProc msg=256,wparam=40,lparam=0")))
        << log.Text().toStdString();
    // The Down key had already moved the selection to the first row when the handler failed, and
    // that choice stays.
    EXPECT_EQ(f.Combo->ItemIndex(), 0);
    f.Combo->SetItemIndex(2);
    EXPECT_EQ(f.Combo->Text(), QStringLiteral("Два"));
}

TEST(FSDTPickerTest, TheFlatPickerFramesAndKeepsItsValueThroughTheCalendar)
{
    TScopedScreen screen{{MakeMonitor(0, Rect(0, 0, 1000, 700), 96, true)}};
    TForm form;
    form.SetBounds(60, 60, 360, 300);
    UseTestFont(form.Font(), -13);
    auto *p = new TFSDTPicker();
    p->SetParent(&form);
    p->SetBounds(20, 20, 160, 24);
    p->SetFormat(QStringLiteral("dd.mm.yyyy"));
    // The time of day is there to show that a change of date leaves it alone.
    const TDateTime value = EncodeDate(2026, 5, 9) + EncodeTime(14, 45, 0, 0);
    // Set before the handler is attached, so it doesn't count as a change.
    p->SetDateTime(value);
    int changes = 0;
    p->OnChange = [&](TComponent *) { ++changes; };
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    EXPECT_EQ(ColorAt(RenderWidget(p->Widget()), 40, 0), TColor(0x8396A0));
    p->SetBorderHighlightType(bhtError);
    EXPECT_EQ(ColorAt(RenderWidget(p->Widget()), 40, 0), TColor(0x0000FF));
    EXPECT_EQ(ColorAt(RenderWidget(p->Widget()), 40, 1), ColorToRGB(clWindow));
    // Read and set again: the same value.
    p->SetDate(p->Date());
    p->SetTime(p->Time());
    EXPECT_DOUBLE_EQ(p->DateTime(), value);
    // Opened by a click, a day a week on chosen by the keys: the day changes, the time stays.
    QTest::mouseClick(form.Widget()->windowHandle(), Qt::LeftButton, {}, QPoint(20 + 40, 20 + 12));
    ASSERT_TRUE(WaitUntil([&] { return p->DroppedDown(); }));
    // The calendar opens in a window of its own, so the keys go there and not to the form.
    QWindow *popup = p->Calendar()->window()->windowHandle();
    // Down moves one row in the month, which is a week: from 9 to 16 May. Return takes the day and
    // closes the calendar.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !p->DroppedDown(); }));
    EXPECT_EQ(changes, 1);
    // A date value counts days, so 7 is a week and 14:45 is the fraction. The tolerance is below a
    // tenth of a millisecond.
    EXPECT_NEAR(p->DateTime(), value + 7, 1e-9);
    EXPECT_EQ(p->DisplayText(), QStringLiteral("16.05.2026"));
}

TEST(FSAltComboBoxTest, ARowThatFailsToDrawIsLoggedAndTheOthersStillShow)
{
    TLogCapture log;
    TFlatComboForm f;
    f.WithImages();
    // Replaces the handler that WithImages installed, so it must come after that call. Row 2
    // throws; the others answer with their own number, which for row 3 is past the last image.
    f.Combo->OnGetImageIndex = [](TComponent *, void *, Integer aItem, Integer &aImg) {
        if (aItem == 2)
            throw Exception(QStringLiteral("нет картинки"));
        aImg = aItem;
    };
    f.Show();
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, QPoint(20 + 60, 20 + 13));
    ASSERT_TRUE(WaitUntil([&] { return f.Combo->DroppedDown(); }));
    TComboListWindow *list = f.Combo->ListWindow();
    const QImage img = RenderWidget(list->Widget());
    // The list is rendered first, since it is the drawing of row 2 that puts the entry into the
    // log.
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TFSAltComboBox.WndProc msg=48171"))) << log.Text().toStdString();
    EXPECT_TRUE(ComboHasColor(img, list->ItemRect(1), Qt::green));
    // Row 3 has no image, so the ink found here is its text: the rows after the failing one are
    // drawn too.
    EXPECT_NE(InkBounds(img, clWhite, list->ItemRect(3)), TRect());
    QTest::keyClick(list->Widget()->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !f.Combo->DroppedDown(); }));
}
