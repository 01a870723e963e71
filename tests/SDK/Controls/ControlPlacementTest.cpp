// Placing controls in rows and panel strips, and keeping windows and hints on a work area,
// on a screen of two monitors of different densities.
#include "SDK/Controls/ControlPlacement.h"

#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// The primary monitor at 96 dpi, a second one right of it at 144 dpi; each loses 40 pixels
// at the bottom to the task bar.
// Work areas: (0, 0)-(1920, 1040) and (1920, 0)-(4800, 1580).
std::vector<TMonitor> TwoMonitors()
{
    return {MakeMonitor(0, Rect(0, 0, 1920, 1080), 96, true), MakeMonitor(1, Rect(1920, 0, 4800, 1620), 144, false)};
}

const TRect kPrimaryWork = Rect(0, 0, 1920, 1040);
const TRect kSecondWork = Rect(1920, 0, 4800, 1580);

struct TRowForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TPanel *Panel = nullptr;
    TRowForm()
    {
        Form->SetBounds(100, 100, 500, 300);
        Panel = new TPanel(Form.get());
        Panel->SetParent(Form.get());
        Panel->SetBounds(0, 0, 400, 60);
    }
    TButton *Add(TWinControl *aParent, Integer aWidth, bool aVisible = true)
    {
        auto *b = new TButton(Form.get());
        b->SetParent(aParent);
        b->SetBounds(3, 17, aWidth, 25);
        b->SetVisible(aVisible);
        return b;
    }
};

std::vector<Integer> Lefts(const TControlList &aControls)
{
    std::vector<Integer> out;
    for (TControl *c : aControls)
        out.push_back(c->Left());
    return out;
}

} // namespace

TEST(ControlPlacementTest, ARowIsCentredInItsParent)
{
    TRowForm f;
    const TControlList row = {f.Add(f.Panel, 75), f.Add(f.Panel, 75), f.Add(f.Panel, 75)};
    EXPECT_TRUE(CenterControlsRow(8, row));
    EXPECT_EQ(Lefts(row), (std::vector<Integer>{79, 162, 245}));
    // A hidden control takes no room and keeps its place.
    TButton *hidden = f.Add(f.Panel, 75, false);
    const TControlList withHidden = {row[0], hidden, row[1]};
    EXPECT_TRUE(CenterControlsRow(8, withHidden));
    EXPECT_EQ(Lefts(withHidden), (std::vector<Integer>{121, 3, 204}));
    // The tops stay where they were.
    EXPECT_EQ(row[0]->Top(), 17);
}

TEST(ControlPlacementTest, RowsFromEitherEdge)
{
    TRowForm f;
    const TControlList row = {f.Add(f.Panel, 50), f.Add(f.Panel, 60, false), f.Add(f.Panel, 70)};
    EXPECT_EQ(AlignControlsRightToLeft(390, 10, row), 390 - 70 - 10 - 50 - 10);
    EXPECT_EQ(Lefts(row), (std::vector<Integer>{260, 3, 320}));
    EXPECT_TRUE(AlignControlsLeftToRight(4, 10, row));
    EXPECT_EQ(Lefts(row), (std::vector<Integer>{10, 3, 64}));
    // Nothing visible: the right edge comes back as it was given.
    row[0]->SetVisible(false);
    row[2]->SetVisible(false);
    EXPECT_EQ(AlignControlsRightToLeft(390, 10, row), 390);
}

TEST(ControlPlacementTest, PanelStripsFitTheirControls)
{
    TRowForm f;
    f.Panel->SetAlign(alTop);
    // Straight on a top strip: from the left, the margin above and between.
    TButton *a = f.Add(f.Panel, 75);
    TButton *b = f.Add(f.Panel, 60, false); // placed as well
    PlaceControlsInPanel(6, {a, b});
    EXPECT_EQ(Lefts({a, b}), (std::vector<Integer>{0, 81}));
    EXPECT_EQ(a->Top(), 6);
    EXPECT_EQ(b->Top(), 6);
    EXPECT_EQ(f.Panel->Height(), 6 + 25);

    // On a right-aligned panel inside the strip: from its right edge, last control first.
    auto *right = new TPanel(f.Form.get());
    right->SetParent(f.Panel);
    right->SetAlign(alRight);
    right->SetWidth(200);
    TButton *c = f.Add(right, 75);
    TButton *d = f.Add(right, 50);
    PlaceControlsInPanel(4, {c, d});
    EXPECT_EQ(Lefts({c, d}), (std::vector<Integer>{200 - 50 - 4 - 75, 150}));
    EXPECT_EQ(f.Panel->Height(), 4 + 25);

    // Controls straight on a form, or on a panel with no strip above it: nothing moves.
    TButton *onForm = f.Add(f.Form.get(), 75);
    PlaceControlsInPanel(6, {onForm});
    EXPECT_EQ(TPoint(onForm->Left(), onForm->Top()), TPoint(3, 17));
    f.Panel->SetAlign(alNone);
    f.Panel->SetHeight(60);
    PlaceControlsInPanel(9, {a});
    EXPECT_EQ(TPoint(a->Left(), a->Top()), TPoint(0, 6));
    EXPECT_EQ(f.Panel->Height(), 60);
}

TEST(ControlPlacementTest, WindowsAreKeptOnAWorkArea)
{
    TScopedScreen screen(TwoMonitors());
    struct TCase
    {
        const char *Name;
        TRect Bounds;
        TRect Expected;
        bool Changed;
    };
    const TCase cases[] = {
        {"inside the primary work area", Bounds(100, 100, 400, 300), Bounds(100, 100, 400, 300), false},
        {"inside the second monitor's", Bounds(3000, 1200, 400, 300), Bounds(3000, 1200, 400, 300), false},
        {"on a monitor that is gone", Bounds(6000, 100, 400, 300), Bounds(760, 370, 400, 300), true},
        {"half outside to the left", Bounds(-200, 100, 400, 300), Bounds(0, 100, 400, 300), true},
        {"half below the task bar", Bounds(100, 900, 400, 300), Bounds(100, 740, 400, 300), true},
        // Mostly on the second monitor: it goes there, not back to the primary.
        {"across both, mostly on the second", Bounds(1700, 900, 400, 300), Bounds(1920, 900, 400, 300), true},
        {"larger than the work area, from inside", Bounds(100, 100, 2500, 1200), Bounds(0, 0, 2500, 1200), true},
        {"larger than the work area, from above left", Bounds(-50, -50, 2500, 1200), Bounds(0, 0, 2500, 1200),
         true},
        {"past the second monitor's right edge", Bounds(4700, 50, 400, 300), Bounds(4400, 50, 400, 300), true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TRect r = c.Bounds;
        bool changed = !c.Changed;
        FitRectToWorkArea(r, changed);
        EXPECT_EQ(r, c.Expected);
        EXPECT_EQ(changed, c.Changed);
        Integer left = c.Bounds.Left, top = c.Bounds.Top, width = c.Bounds.Width(), height = c.Bounds.Height();
        FitBoundsToWorkArea(left, top, width, height, changed);
        EXPECT_EQ(Bounds(left, top, width, height), c.Expected);
    }
    // An empty rectangle is left alone and the flag is not touched.
    TRect empty = Rect(5000, 5000, 5000, 5100);
    bool changed = true;
    FitRectToWorkArea(empty, changed);
    EXPECT_EQ(empty, Rect(5000, 5000, 5000, 5100));
    EXPECT_TRUE(changed);
}

TEST(ControlPlacementTest, RectanglesAreFittedIntoTheirMonitor)
{
    TScopedScreen screen(TwoMonitors());
    struct TCase
    {
        const char *Name;
        TRect Bounds;
        TRect Expected;
    };
    const TCase cases[] = {
        {"inside", Bounds(100, 100, 100, 50), Bounds(100, 100, 100, 50)},
        {"past the right edge", Bounds(1900, 100, 100, 50), Bounds(1820, 100, 100, 50)},
        // Its corner on the right edge counts as outside, but nothing passes the edge.
        {"ending on the right edge", Bounds(1820, 100, 100, 50), Bounds(1820, 100, 100, 50)},
        {"over the task bar", Bounds(100, 1050, 100, 20), Bounds(100, 1020, 100, 20)},
        {"on the second monitor", Bounds(4750, 1560, 100, 50), Bounds(4700, 1530, 100, 50)},
        {"larger than the work area", Bounds(100, 100, 3000, 2000), Bounds(0, 0, 3000, 2000)},
        {"corner on no monitor", Bounds(-500, -500, 100, 100), Bounds(-500, -500, 100, 100)},
        {"empty", Rect(1900, 100, 1900, 150), Rect(1900, 100, 1900, 150)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TRect r = c.Bounds;
        FitRectIntoMonitor(r);
        EXPECT_EQ(r, c.Expected);
    }

    // A hint is measured as the hint window shows it and moved in the same way.
    THintInfo info;
    info.HintMaxWidth = 200;
    THintWindow measure;
    const TRect size = measure.CalcHintRect(info.HintMaxWidth, QStringLiteral("Подсказка у края"));
    ASSERT_FALSE(size.IsEmpty());
    TPoint pos(1915, 200);
    FitHintIntoMonitor(QStringLiteral("Подсказка у края"), info, pos);
    EXPECT_EQ(pos, TPoint(1920 - size.Width(), 200));
    TPoint inside(300, 200);
    FitHintIntoMonitor(QStringLiteral("Подсказка"), info, inside);
    EXPECT_EQ(inside, TPoint(300, 200));
}

TEST(ControlPlacementTest, TheWorkAreaUnderTheCursorCentresNewWindows)
{
    TScopedScreen screen(TwoMonitors());
    screen.Provider().FCursorPos = TPoint(3000, 500);
    TRect area;
    GetMainWorkArea(area);
    EXPECT_EQ(area, kSecondWork);
    Integer left = -1, top = -1;
    CenterInWorkArea(400, 300, left, top);
    EXPECT_EQ(TPoint(left, top), TPoint(1920 + (2880 - 400) / 2, (1580 - 300) / 2));
    // A cursor on no work area (over the task bar): the primary one.
    screen.Provider().FCursorPos = TPoint(100, 1060);
    GetMainWorkArea(area);
    EXPECT_EQ(area, kPrimaryWork);

    // A screen that reports no work area: nothing to centre in.
    TScopedScreen none({MakeMonitor(0, Rect(0, 0, 0, 40), 96, true)});
    CenterInWorkArea(400, 300, left, top);
    EXPECT_EQ(TPoint(left, top), TPoint(0, 0));
}

TEST(ControlPlacementTest, TheActiveMonitorFollowsTheActiveForm)
{
    TRect area;
    {
        // One monitor: its work area, whatever else.
        TScopedScreen one({MakeMonitor(0, Rect(0, 0, 1280, 1024), 96, true)});
        GetActiveMonitorWorkArea(area);
        EXPECT_EQ(area, Rect(0, 0, 1280, 984));
    }
    TScopedScreen screen(TwoMonitors());
    TForm form;
    form.SetBounds(2500, 300, 400, 300);
    form.Show();
    ASSERT_TRUE(WaitUntil([&] { return Screen().ActiveForm() == &form; }));
    GetActiveMonitorWorkArea(area);
    EXPECT_EQ(area, kSecondWork);
    // The centre below every work area, the top edge's x on the primary one.
    form.SetBounds(500, 1000, 400, 300);
    GetActiveMonitorWorkArea(area);
    EXPECT_EQ(area, kPrimaryWork);
    // Off every work area: nothing.
    form.SetBounds(6000, 300, 400, 300);
    GetActiveMonitorWorkArea(area);
    EXPECT_EQ(area, TRect());
}

TEST(ControlPlacementTest, FormsOfControlsAndTheirNormalBounds)
{
    TRowForm f;
    TButton *b = f.Add(f.Panel, 75);
    EXPECT_EQ(GetParentCustomForm(b), f.Form.get());
    EXPECT_EQ(GetParentCustomForm(f.Form.get()), f.Form.get());
    EXPECT_EQ(GetParentCustomForm(nullptr), nullptr);
    TButton loose;
    EXPECT_EQ(GetParentCustomForm(&loose), nullptr);

    bool maximized = true;
    TRect r;
    GetFormNormalBounds(f.Form.get(), maximized, r);
    EXPECT_FALSE(maximized);
    EXPECT_EQ(r, Bounds(100, 100, 500, 300));
}

TEST(ControlPlacementTest, ARadioButtonNeedsItsCaptionAndTheMark)
{
    TButton radio;
    UseTestFont(radio.Font(), -13);
    radio.SetCaption(QStringLiteral("Только непрочитанные"));
    TBitmap measure(1, 1);
    measure.Canvas().Font().Assign(radio.Font());
    const Integer text = measure.Canvas().TextWidth(radio.Caption());
    ASSERT_GT(text, 0);
    EXPECT_EQ(GetRadioButtonWidth(&radio), text + 13 + 8);
    radio.InitCurrentPPI(144);
    EXPECT_EQ(GetRadioButtonWidth(&radio), text + 20 + 12);
    EXPECT_EQ(GetRadioButtonWidth(nullptr), 0);
}

TEST(ControlPlacementTest, ActivatingTheFormOfAControl)
{
    TScopedScreen screen(TwoMonitors());
    TRowForm f;
    TButton *b = f.Add(f.Panel, 75);
    // Stored on a monitor that is gone: it comes back centred on the primary one.
    f.Form->SetBounds(6000, 100, 500, 300);
    EXPECT_TRUE(ActivateFormOfControl(b));
    EXPECT_TRUE(f.Form->Visible());
    EXPECT_EQ(f.Form->BoundsRect(), Bounds((1920 - 500) / 2, (1040 - 300) / 2, 500, 300));
    EXPECT_TRUE(WaitUntil([&] { return Screen().ActiveForm() == f.Form.get(); }));

    TButton loose;
    EXPECT_FALSE(ActivateFormOfControl(&loose));
    EXPECT_FALSE(ActivateFormOfControl(nullptr));
}
