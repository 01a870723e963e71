// The flat edit: placeholder, static suffix, frame colours, paste veto, dialog code,
// select-all on a click, the disabled background and the default menu, with real input.
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/ui/Clipboard.h"
#include "platform/ui/Forms.h"
#include "platform/SysUtils.h"
#include "platform/ui/Menus.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Puts the edit under test on a white form together with a second edit, which serves as a place to
// send the focus. The form is held by a smart pointer; the two edits are plain pointers hung under
// it by SetParent, so they must not be used once the form is gone.
struct TEditForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TFSEdit *Edit = nullptr;
    TFSEdit *Other = nullptr;
    TEditForm()
    {
        Form->SetBounds(100, 300, 300, 120);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
        Edit = new TFSEdit();
        Edit->SetParent(Form.get());
        Edit->SetBounds(10, 10, 200, 24);
        Other = new TFSEdit();
        Other->SetParent(Form.get());
        Other->SetBounds(10, 50, 200, 24);
    }
    // Real key and mouse input needs an active window. ADD_FAILURE records the failure without
    // ending the test, so the checks after a failed Show still run and may fail as well.
    void Show()
    {
        Form->Show();
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
    }
    // Renders the edit alone, so pixel coordinates in the tests count from its own top left
    // corner, not from the form's.
    QImage Picture() { return RenderWidget(Edit->Widget()); }
};

// Whether some pixel is clearly green (the placeholder is drawn in 0x00AA00, smoothed).
bool HasGreenInk(const QImage &aImage)
{
    // Smoothed text mixes with the background, so the exact colour cannot be looked for. Over
    // white, green leads red and blue by 170 times the pixel's coverage, which passes 60 from
    // about 36 per cent on; white, grey and black have equal channels and never pass.
    for (int y = 0; y < aImage.height(); ++y)
        for (int x = 0; x < aImage.width(); ++x) {
            const QColor c = aImage.pixelColor(x, y);
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 60)
                return true;
        }
    return false;
}

// The first column holding a clearly blue pixel (text drawn in 0xCC0000, smoothed), or -1.
int FirstBluishColumn(const QImage &aImage)
{
    // Columns are the outer loop, so the first hit is the leftmost one in whatever row it lies.
    // Colours are written blue first, so 0xCC0000 is a blue of 204.
    for (int x = 0; x < aImage.width(); ++x)
        for (int y = 0; y < aImage.height(); ++y) {
            const QColor c = aImage.pixelColor(x, y);
            if (c.blue() > c.red() + 60 && c.blue() > c.green() + 60)
                return x;
        }
    return -1;
}

} // namespace

TEST(FSEditTest, ThePlaceholderShowsOnlyWhileUnfocusedAndEmpty)
{
    TEditForm f;
    f.Edit->SetEmptyText(QStringLiteral("Поиск"));
    f.Edit->SetEmptyTextColor(0x00AA00);
    f.Show();
    // The focus is placed on the other edit explicitly, so the first check does not depend on
    // which control the form focuses when it is shown.
    f.Other->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Other->Focused(); }));
    EXPECT_TRUE(f.Edit->PlaceholderShown());
    EXPECT_TRUE(HasGreenInk(f.Picture()));
    QTest::mouseClick(f.Edit->Widget(), Qt::LeftButton, {}, QPoint(20, 12));
    ASSERT_TRUE(WaitUntil([&] { return f.Edit->Focused(); }));
    EXPECT_FALSE(f.Edit->PlaceholderShown());
    EXPECT_FALSE(HasGreenInk(f.Picture()));
    // Typed text hides it for good, focused or not.
    QTest::keyClicks(f.Edit->Widget(), QStringLiteral("a"));
    f.Other->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Other->Focused(); }));
    EXPECT_FALSE(f.Edit->PlaceholderShown());
    // Disabled: the grey-text colour and the button-face background; enabling restores.
    f.Edit->SetText(QString());
    // The text is emptied first: with the "a" still there no placeholder would be drawn at all,
    // and the missing green would say nothing about the disabled colour.
    f.Edit->SetEnabled(false);
    EXPECT_EQ(f.Edit->Color(), clBtnFace);
    EXPECT_FALSE(HasGreenInk(f.Picture()));
    f.Edit->SetEnabled(true);
    EXPECT_EQ(f.Edit->Color(), clWindow);
    // The green set at the start comes back without a new SetEmptyTextColor call, so disabling
    // only overrides the colour and does not replace it.
    EXPECT_TRUE(HasGreenInk(f.Picture()));
}

TEST(FSEditTest, TheStaticTextFollowsTheTypedTextAndGoesWhenItDoesNotFit)
{
    TEditForm f;
    f.Edit->SetStaticText(QStringLiteral("%"));
    f.Edit->SetStaticTextColor(0xCC0000);
    f.Edit->SetEmptyText(QStringLiteral("число"));
    f.Show();
    // Behind the placeholder nothing; focused and empty it stands at the text's start.
    EXPECT_TRUE(f.Edit->StaticTextRect().IsEmpty());
    // Focus removes the placeholder while the text stays empty, which makes room for the suffix.
    f.Edit->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Edit->Focused(); }));
    const TRect empty = f.Edit->StaticTextRect();
    ASSERT_FALSE(empty.IsEmpty());
    // The 2 is the default gap, the same one that is checked after "42" below; an empty edit adds
    // one more pixel to it.
    EXPECT_EQ(empty.Left, f.Edit->PosFromChar(0).X + 1 + 2);
    QTest::keyClicks(f.Edit->Widget(), QStringLiteral("42"));
    // Index 2 is one past the last character of "42", so this is where the typed text ends and
    // where the gap is counted from.
    const TPoint end = f.Edit->PosFromChar(2);
    EXPECT_EQ(f.Edit->StaticTextRect().Left, end.X + 2);
    const QImage img = f.Picture();
    const int blue = FirstBluishColumn(img);
    ASSERT_GE(blue, 0);
    // The ink may start up to two pixels right of the rectangle, because a glyph has its own side
    // margin and its smoothed rim can be too pale to count as blue.
    EXPECT_GE(blue, end.X + 2);
    EXPECT_LE(blue, end.X + 4);
    f.Edit->SetStaticTextSpace(6);
    EXPECT_EQ(f.Edit->StaticTextRect().Left, end.X + 6);
    // Text wider than the edit pushes the suffix out.
    QTest::keyClicks(f.Edit->Widget(), QString(60, QLatin1Char('9')));
    // The nines are added to "42", which makes 62 characters in an edit 200 pixels wide. The
    // rectangle becomes empty rather than being clipped, and the picture must agree with it.
    EXPECT_TRUE(f.Edit->StaticTextRect().IsEmpty());
    EXPECT_LT(FirstBluishColumn(f.Picture()), 0);
}

TEST(FSEditTest, TheFrameColourFollowsTheHighlightType)
{
    struct TCase
    {
        TBorderHighlightType Type;
        bool Styled;
        bool Ctl3D;
        TColor Expected; // at the outer edge; clNone: not our frame
    };
    // Unstyled with Ctl3D the type picks the colour: a default one, red for an error (0x0000FF, as
    // red is the low byte), or the custom one. With styles on the error frame stays and the plain
    // one goes; with Ctl3D off even the error frame goes.
    const TCase cases[] = {
        {bhtNone, false, true, 0x8396A0},  {bhtError, false, true, 0x0000FF}, {bhtCustom, false, true, 0x123456},
        {bhtError, true, true, 0x0000FF},  {bhtNone, true, true, clNone},     {bhtError, false, false, clNone},
    };
    for (const TCase &c : cases) {
        TEditForm f;
        // The flag is reached by reference and lives outside the form, so it is put back right
        // after the picture is taken, before the checks; otherwise a styled case would leak into
        // later tests.
        FlatControlsStyled() = c.Styled;
        f.Edit->Ctl3D = c.Ctl3D;
        // The custom colour is set in every case, so the error rows also prove that red wins over
        // it.
        f.Edit->SetBorderHighlightColor(0x123456);
        f.Edit->SetBorderHighlightType(c.Type);
        const QImage img = f.Picture();
        FlatControlsStyled() = false;
        // Row 0 is the outermost line of the frame, and column 5 keeps clear of the corner.
        const TColor edge = ColorAt(img, 5, 0);
        if (c.Expected == clNone) {
            // Without our frame the edge colour is up to whoever draws it, so the check only rules
            // out the default and the error colour.
            EXPECT_NE(edge, TColor(0x8396A0)) << c.Type;
            EXPECT_NE(edge, TColor(0x0000FF)) << c.Type;
        } else {
            EXPECT_EQ(edge, c.Expected) << c.Type << " styled " << c.Styled;
        }
        if (!c.Styled && c.Ctl3D) { // the sunken edge is covered with the background
            EXPECT_EQ(ColorAt(img, 5, 1), TColor(0xFFFFFF)) << c.Type;
        }
    }
}

TEST(FSEditTest, PastingObeysAllowPasteAndTheHandler)
{
    TEditForm f;
    f.Show();
    f.Edit->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Edit->Focused(); }));
    int asked = 0;
    // The handler gets the text about to be pasted and answers through the reference. It counts
    // its calls, so a refused paste can be told from one where it was not asked at all, as with
    // the empty clipboard.
    f.Edit->OnNotifyCanPaste = [&](TComponent *, const QString &aText, bool &aAllow) {
        ++asked;
        aAllow = aText != QStringLiteral("нельзя");
    };
    SetClipboardText(QString());
    QTest::keyClick(f.Edit->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(f.Edit->Text(), QString());
    SetClipboardText(QStringLiteral("нельзя"));
    QTest::keyClick(f.Edit->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.Edit->Text(), QString());
    SetClipboardText(QStringLiteral("можно"));
    QTest::keyClick(f.Edit->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("можно"));
    // The clipboard still holds the text that was allowed a moment ago, so a paste that got
    // through would show it twice.
    f.Edit->AllowPaste = false;
    QTest::keyClick(f.Edit->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("можно"));
}

TEST(FSEditTest, TheDialogCodeHandlerChangesTheAnswer)
{
    TEditForm f;
    // The answer is taken before the handler is set. It serves twice: the handler must receive
    // exactly this value, and the result must be this value with the tab flag added. The -1 below
    // would show that the handler was not called.
    const LRESULT plain = f.Edit->Perform(WM_GETDLGCODE);
    Integer seen = -1;
    f.Edit->OnGetDlgCode = [&](TComponent *, Integer &aCode) {
        seen = aCode;
        aCode |= DLGC_WANTTAB;
    };
    EXPECT_EQ(f.Edit->Perform(WM_GETDLGCODE), plain | DLGC_WANTTAB);
    EXPECT_EQ(seen, plain);
}

TEST(FSEditTest, AClickSelectsAllOnlyWhenAllowedAndNothingWasDragged)
{
    TEditForm f;
    f.Edit->SetText(QStringLiteral("двадцать"));
    f.Show();
    f.Other->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Other->Focused(); }));
    QTest::mouseClick(f.Edit->Widget(), Qt::LeftButton, {}, QPoint(30, 12));
    ASSERT_TRUE(WaitUntil([&] { return f.Edit->Focused(); }));
    EXPECT_EQ(f.Edit->SelLength(), 0);
    // The focus has to leave before the next click, because selecting all belongs to the click
    // that brings the focus in. The first round shows that the option starts switched off.
    f.Other->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Other->Focused(); }));
    f.Edit->AllowAutoSelectLBtn = true;
    QTest::mouseClick(f.Edit->Widget(), Qt::LeftButton, {}, QPoint(30, 12));
    ASSERT_TRUE(WaitUntil([&] { return f.Edit->Focused(); }));
    // The word has eight letters, so this is the whole text.
    EXPECT_EQ(f.Edit->SelLength(), 8);
    // A second click in the focused edit just places the caret.
    QTest::mouseClick(f.Edit->Widget(), Qt::LeftButton, {}, QPoint(30, 12));
    EXPECT_EQ(f.Edit->SelLength(), 0);
}

TEST(FSEditTest, TheDefaultMenuOpensWhereTheEditHasNoneAndOwnMenusWin)
{
    TEditForm f;
    f.Show();
    // Both menus are locals declared after the form, so they are destroyed before it. That is why
    // the edit's own menu and the default one are set back to null at the end: neither pointer may
    // outlive its menu, and the default would also reach later tests.
    TExPopupMenu shared;
    auto *item = new TMenuItem(&shared);
    item->SetCaption(QStringLiteral("Копировать"));
    shared.Items()->Add(item);
    QTest::mouseClick(f.Edit->Widget(), Qt::RightButton, {}, QPoint(30, 12));
    EXPECT_FALSE(shared.Tracking());
    SetDefaultEditPopupMenu(&shared);
    QTest::mouseClick(f.Edit->Widget(), Qt::RightButton, {}, QPoint(30, 12));
    EXPECT_TRUE(shared.Tracking());
    // One menu can serve many edits; PopupComponent tells it which edit it was opened for.
    EXPECT_EQ(shared.PopupComponent, f.Edit);
    shared.CloseMenu();
    TPopupMenu own;
    f.Edit->SetPopupMenu(&own);
    EXPECT_EQ(f.Edit->GetPopupMenu(), &own);
    f.Edit->SetPopupMenu(nullptr);
    SetDefaultEditPopupMenu(nullptr);
    EXPECT_EQ(f.Edit->GetPopupMenu(), nullptr);
}

TEST(FSEditTest, SizesAndScale)
{
    TEditForm f;
    f.Edit->NewAdjustHeight();
    EXPECT_EQ(f.Edit->Height(), f.Edit->Font().Metrics().tmHeight + 6);
    f.Edit->ChangeScale(144, 96, true);
    ASSERT_EQ(f.Edit->CurrentPPI(), 144);
    const Integer w = f.Edit->Width();
    // Going from 96 to 144 is a factor of 1.5. A call that did not look at the current density
    // would apply that factor to the width a second time.
    f.Edit->ChangeScale(144, 96, true); // already there: nothing changes
    EXPECT_EQ(f.Edit->Width(), w);
}

TEST(FSEditTest, AFailingHandlerIsLoggedAndTheEditGoesOn)
{
    // Declared before the form, so the capture is still alive while the form is being destroyed.
    TLogCapture log;
    TEditForm f;
    f.Edit->OnGetDlgCode = [](TComponent *, Integer &) { throw Exception(QStringLiteral("сбой")); };
    // The exception must not leave Perform, or the test would end here. The 7 is an arbitrary
    // value to be found again in the log line, where 135 is WM_GETDLGCODE (0x87) in decimal.
    f.Edit->Perform(WM_GETDLGCODE, 7, 0);
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TFSEdit.WndProc msg=135,wparam=7,lparam=0"))) << log.Text().toStdString();
    f.Edit->SetText(QStringLiteral("дальше"));
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("дальше"));
}
