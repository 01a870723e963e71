// The linked check box: the linked-state table, links restored on unlink and on destroy,
// the refusal to link itself, the automatic width, the "Associated" link, and transparent
// boxes leaving their parent in any order, with real clicks and keys.
#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/WTCheckBox.h"
#include "platform/SysUtils.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Builds a check box with two edits beside it and checks how the box's state drives the edits'
// Enabled, how wide the box makes itself and what it paints. Apart from the state table, which
// calls a plain function, the tests each start from a fresh TBoxForm. An item added to
// LinkedControls() gets its control and options, and from then on changes to the box reach the
// edit through that item. Tests that send real input show the form and wait for an active window
// first. Some tests delete Box, A or B early, so those raw pointers must not be used afterwards.
struct TBoxForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TWTCheckBox *Box = nullptr;
    TEdit *A = nullptr;
    TEdit *B = nullptr;
    TBoxForm()
    {
        Form->SetBounds(100, 300, 300, 140);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
        Box = new TWTCheckBox(Form.get());
        Box->SetParent(Form.get());
        // The width of 150 does not last: automatic width is on from the start, so setting the
        // caption below resizes the box to its text.
        Box->SetBounds(10, 10, 150, 20);
        Box->SetCaption(QStringLiteral("Включить"));
        // The box covers y 10 to 30, so edits 22 high at 40 and 70 end at 62 and 92. Nothing
        // overlaps, and the panel one test puts at 100 stays clear as well.
        A = AddEdit(40);
        B = AddEdit(70);
    }
    TEdit *AddEdit(Integer aTop)
    {
        auto *e = new TEdit(Form.get());
        e->SetParent(Form.get());
        e->SetBounds(30, aTop, 150, 22);
        return e;
    }
};

// Turns a single option into a set, so that sets can be joined with | in the tables and calls
// below.
constexpr TWTLinkedControlsOptions Opt(TWTLinkedControlsOption aOption) { return WTLinkOption(aOption); }

} // namespace

TEST(WTCheckBoxTest, TheLinkedStateTable)
{
    struct TCase
    {
        TWTLinkedControlsOptions Options;
        bool Enabled, Checked, Expected;
    };
    const TWTLinkedControlsOptions both = WTDefaultLinkOptions;
    // Each linked source, inverted if asked, must be true for the control to be enabled. With both
    // links and both inversions, false and false become true and true, giving true. A set with no
    // link option gives false, even if it holds inversions, as the last two rows show.
    const TCase cases[] = {
        {both, true, true, true},
        {both, true, false, false},
        {both, false, true, false},
        {Opt(wtloLinkChecked), false, true, true},
        {Opt(wtloLinkChecked), true, false, false},
        {Opt(wtloLinkEnabled), true, false, true},
        {Opt(wtloLinkChecked) | Opt(wtloInvertChecked), false, false, true},
        {Opt(wtloLinkChecked) | Opt(wtloInvertChecked), true, true, false},
        {Opt(wtloLinkEnabled) | Opt(wtloInvertEnabled), false, false, true},
        {both | Opt(wtloInvertChecked) | Opt(wtloInvertEnabled), false, false, true},
        {0, true, true, false},
        {Opt(wtloInvertChecked) | Opt(wtloInvertEnabled), false, false, false},
    };
    // The failure text prints the option bits and both inputs, because the loop alone would not
    // tell which row went wrong.
    for (const TCase &c : cases)
        EXPECT_EQ(GetLinkedControlEnabled(c.Enabled, c.Checked, c.Options), c.Expected)
            << c.Options << " " << c.Enabled << c.Checked;
}

TEST(WTCheckBoxTest, LinkedControlsFollowClicksKeysAndCode)
{
    TBoxForm f;
    // This item keeps the default options, so A needs the box to be both enabled and checked.
    f.Box->LinkedControls()->Add()->SetControl(f.A);
    TWTLinkedControl *inverted = f.Box->LinkedControls()->Add();
    inverted->SetControl(f.B);
    // Without wtloLinkEnabled, B follows nothing but the inverted check mark: unchecked box,
    // enabled edit.
    inverted->SetOptions(Opt(wtloLinkChecked) | Opt(wtloInvertChecked));
    // Linking applies the rule at once.
    EXPECT_FALSE(f.A->Enabled());
    EXPECT_TRUE(f.B->Enabled());
    f.Form->Show();
    // The key press further down needs focus, and focus needs an active window, so the test stops
    // here if the window never becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.Form->Widget()));
    QTest::mouseClick(f.Box->Widget(), Qt::LeftButton, {}, QPoint(6, 10));
    ASSERT_TRUE(f.Box->Checked());
    EXPECT_TRUE(f.A->Enabled());
    EXPECT_FALSE(f.B->Enabled());
    f.Box->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Box->Focused(); }));
    QTest::keyClick(f.Box->Widget(), Qt::Key_Space);
    ASSERT_FALSE(f.Box->Checked());
    EXPECT_FALSE(f.A->Enabled());
    EXPECT_TRUE(f.B->Enabled());
    f.Box->SetChecked(true);
    EXPECT_TRUE(f.A->Enabled());
    // The box's own Enabled is applied at the next change of its state.
    f.Box->SetEnabled(false);
    EXPECT_TRUE(f.A->Enabled());
    // The box is already checked, so it is cleared and set again to get a change of state that
    // ends where it began. A is then off because the box is disabled: false and true give false.
    f.Box->SetChecked(false);
    f.Box->SetChecked(true);
    EXPECT_FALSE(f.A->Enabled());
}

TEST(WTCheckBoxTest, UnlinkingRestoresTheStateOfTheMomentOfLinking)
{
    TBoxForm f;
    // B starts disabled while A starts enabled, so restoring must bring back a state remembered
    // per control and not simply enable everything.
    f.B->SetEnabled(false);
    TWTLinkedControl *a = f.Box->LinkedControls()->Add();
    a->SetControl(f.A);
    TWTLinkedControl *b = f.Box->LinkedControls()->Add();
    b->SetControl(f.B);
    // Checking the box enables both edits, which makes the later return of B to disabled visible.
    f.Box->SetChecked(true);
    ASSERT_TRUE(f.A->Enabled() && f.B->Enabled());
    // Another control: the old one gets its state back.
    b->SetControl(nullptr);
    EXPECT_FALSE(f.B->Enabled());
    // Deleting the item.
    f.Box->SetChecked(false);
    ASSERT_FALSE(f.A->Enabled());
    // Index 0 is the item of A, and a points to it, so a must not be used after this line. The
    // item of B stays in the list without a control.
    f.Box->LinkedControls()->Delete(0);
    EXPECT_TRUE(f.A->Enabled());
    // Without RestoreEnabled the last state stays.
    f.Box->LinkedControls()->RestoreEnabled = false;
    // The box is still unchecked, so the new link disables A at once. Clear() then has a changed
    // state that it must leave alone.
    f.Box->LinkedControls()->Add()->SetControl(f.A);
    ASSERT_FALSE(f.A->Enabled());
    f.Box->LinkedControls()->Clear();
    EXPECT_FALSE(f.A->Enabled());
}

TEST(WTCheckBoxTest, DestroyingTheBoxRestoresAndDestroyingAControlClearsItsItem)
{
    TBoxForm f;
    f.Box->LinkedControls()->Add()->SetControl(f.A);
    f.Box->LinkedControls()->Add()->SetControl(f.B);
    ASSERT_FALSE(f.A->Enabled());
    delete f.B;
    // The item outlives its control: it keeps index 1 and merely loses the pointer.
    EXPECT_EQ(f.Box->LinkedControls()->Items(1)->Control(), nullptr);
    f.Box->SetChecked(true); // no use of the freed control
    delete f.Box;
    EXPECT_TRUE(f.A->Enabled());
}

TEST(WTCheckBoxTest, TheBoxCannotLinkItself)
{
    TBoxForm f;
    TWTLinkedControl *item = f.Box->LinkedControls()->Add();
    item->SetControl(f.A);
    try {
        item->SetControl(f.Box);
        // Reached only if SetControl did not throw, which would mean that the box accepted itself.
        FAIL() << "linked to itself";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot link to owner control"));
    }
    // The refusal must come before the item is changed, so the earlier link to A is still there.
    EXPECT_EQ(item->Control(), f.A);
}

TEST(WTCheckBoxTest, AssignCopiesItemsAndRestoreEnabled)
{
    TBoxForm f;
    auto *other = new TWTCheckBox(f.Form.get());
    other->SetParent(f.Form.get());
    TWTLinkedControl *src = f.Box->LinkedControls()->Add();
    src->SetControl(f.A);
    src->SetOptions(Opt(wtloLinkChecked));
    // Both this value and the options above differ from the defaults, so finding them in the other
    // box proves that they were copied.
    f.Box->LinkedControls()->RestoreEnabled = false;
    other->SetLinkedControls(*f.Box->LinkedControls());
    ASSERT_EQ(other->LinkedControls()->Count(), 1);
    EXPECT_EQ(other->LinkedControls()->Items(0)->Control(), f.A);
    EXPECT_EQ(other->LinkedControls()->Items(0)->Options(), Opt(wtloLinkChecked));
    EXPECT_FALSE(other->LinkedControls()->RestoreEnabled);
    // The item has no name of its own and is displayed under the name of its control.
    f.A->Name = QStringLiteral("EditA");
    EXPECT_EQ(src->GetDisplayName(), QStringLiteral("EditA"));
}

TEST(WTCheckBoxTest, TheAutoWidthHoldsGlyphCaptionAndAddedSpace)
{
    TBoxForm f;
    // The caption is measured on a separate bitmap with the same font, so the expected width does
    // not come from the box under test.
    TBitmap bmp(10, 10);
    bmp.Canvas().Font().Assign(f.Box->Font());
    TRect r = Rect(0, 0, 0, 0);
    bmp.Canvas().DrawText(f.Box->Caption(), r, DT_SINGLELINE | DT_CALCRECT);
    const Integer glyph = f.Box->GlyphSize();
    // If the text measured 50 and the glyph 13, the width would be 50 + 13 + 8 + 1 = 72, and 76
    // once the added space of 4 is set.
    EXPECT_EQ(f.Box->Width(), r.Width() + glyph + 8 + 1);
    f.Box->SetAdjustAddSpace(4);
    EXPECT_EQ(f.Box->Width(), r.Width() + glyph + 8 + 4 + 1);
    f.Box->SetCaption(QString());
    EXPECT_EQ(f.Box->Width(), glyph + 4 + 1);
    f.Box->SetAutoWidth(false);
    f.Box->SetCaption(QStringLiteral("Длинный заголовок"));
    // With automatic width off, the long caption must leave the width that was computed for the
    // empty one.
    EXPECT_EQ(f.Box->Width(), glyph + 4 + 1);
    // A rescale scales the added space along.
    f.Box->SetAutoWidth(true);
    f.Box->ChangeScale(144, 96, true);
    // 4 * 144 / 96 = 6.
    EXPECT_EQ(f.Box->AdjustAddSpace(), 6);
}

TEST(WTCheckBoxTest, TheAssociatedNameLinksAControlOfTheOwner)
{
    TBoxForm f;
    f.B->Name = QStringLiteral("edtPort");
    f.Box->ReadAssociated(QStringLiteral("edtPort"));
    // A name that matches nothing adds no item and raises nothing, so the count below stays at
    // one.
    f.Box->ReadAssociated(QStringLiteral("нет такого"));
    ASSERT_EQ(f.Box->LinkedControls()->Count(), 1);
    EXPECT_EQ(f.Box->LinkedControls()->Items(0)->Control(), f.B);
    EXPECT_FALSE(f.B->Enabled());
}

TEST(WTCheckBoxTest, TransparentBoxesShowTheParentAndLeaveInAnyOrder)
{
    TBoxForm f;
    auto *panel = new TPanel();
    panel->SetParent(f.Form.get());
    panel->SetBounds(0, 100, 300, 40);
    panel->SetColor(0x30C030);
    std::vector<TWTCheckBoxTransp *> boxes;
    for (int i = 0; i < 3; ++i) {
        auto *b = new TWTCheckBoxTransp();
        b->SetParent(panel);
        b->SetBounds(10 + i * 90, 10, 80, 20);
        b->SetCaption(QStringLiteral("п%1").arg(i));
        boxes.push_back(b);
    }
    f.Form->Show();
    QImage img = RenderWidget(f.Form->Widget());
    // The point lies two pixels inside the right edge of the first box, past its caption, so the
    // panel's colour must show through. Width() is read back because automatic width replaces the
    // 80 set above. The panel's Left is 0, so the box's Left also counts from the form's edge.
    EXPECT_EQ(ColorAt(img, boxes[0]->Left() + boxes[0]->Width() - 2, 100 + 12), TColor(0x30C030));
    // The middle one leaves first, then the first, to another parent: the panel still paints.
    boxes[1]->SetParent(f.Form.get());
    delete boxes[0];
    img = RenderWidget(f.Form->Widget());
    EXPECT_EQ(ColorAt(img, 5, 105), TColor(0x30C030));
    EXPECT_EQ(ColorAt(img, boxes[2]->Left() + boxes[2]->Width() - 2, 100 + 12), TColor(0x30C030));
}

TEST(WTCheckBoxTest, AControlLinkedTwiceIsStillWatchedAfterOneItemLetsGo)
{
    TBoxForm f;
    f.Box->LinkedControls()->Add()->SetControl(f.A);
    TWTLinkedControl *second = f.Box->LinkedControls()->Add();
    second->SetControl(f.A);
    second->SetOptions(Opt(wtloLinkChecked) | Opt(wtloInvertChecked));
    // The box must go on watching A while the second item still refers to it. If deleting the
    // first item ended the watch, the second would keep a dangling pointer once A is freed.
    f.Box->LinkedControls()->Delete(0);
    delete f.A;
    EXPECT_EQ(second->Control(), nullptr);
    f.Box->SetChecked(true); // no use of the freed control
}

TEST(WTCheckBoxTest, UnderAStyleCustomDrawPutsTheFontColourOverTheStylesCaption)
{
    const QPalette old = QApplication::palette();
    // The palette belongs to the whole application, so it is put back even when an ASSERT leaves
    // the test early. Being declared before the form, this guard also runs after the form is gone.
    const TScopeExit restore([&] { QApplication::setPalette(old); });
    QPalette p = old;
    // With black as the style's text colour, red pixels can come from nowhere but the font colour
    // set below.
    p.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(p);
    TBoxForm f;
    f.Box->Font().SetColor(clRed);
    f.Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.Form->Widget()));
    const auto redPixels = [&] {
        const QImage image = RenderWidget(f.Box->Widget());
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts clearly red pixels. Pure red (255, 0, 0) counts, while a smoothed edge
                // such as (255, 128, 128) does not.
                n += c.red() > 150 && c.green() < 100 && c.blue() < 100 ? 1 : 0;
            }
        return n;
    };
    // Classic: the caption is the font's red; CustomDraw alone changes nothing.
    const int classic = redPixels();
    EXPECT_GT(classic, 20);
    f.Box->SetCustomDraw(true);
    EXPECT_EQ(redPixels(), classic);
    // LeftOffset is -1 as long as no place for the caption has been found, and drawing without a
    // style does not look for one.
    EXPECT_EQ(f.Box->LeftOffset, -1);

    TStyledDrawingScope styled(true);
    f.Box->SetCustomDraw(false);
    EXPECT_EQ(redPixels(), 0) << "the styled caption is in the style's text colour";
    f.Box->SetCustomDraw(true);
    // Rendering is what finds the caption's place, so this call has to come before LeftOffset is
    // read.
    const int custom = redPixels();
    // Redrawn in red exactly over the styled caption: as much red as the classic caption.
    EXPECT_GE(custom, classic * 9 / 10);
    EXPECT_GT(f.Box->LeftOffset, f.Box->GlyphSize());
    // A font change looks for the place again.
    f.Box->Font().SetHeight(-15);
    EXPECT_EQ(f.Box->LeftOffset, -1);
    // The rendering here again comes first, since the new offset exists only after a paint.
    EXPECT_GT(redPixels(), 0);
    EXPECT_GT(f.Box->LeftOffset, f.Box->GlyphSize());
}
