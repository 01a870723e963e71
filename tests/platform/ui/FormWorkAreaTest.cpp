// A window the program opens lies inside the work area of its screen: larger than the area
// it is cut to the area's size, past an edge it is moved in; one that fits stays as it is.
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct TWorkAreaCase {
    TRect Asked;
    TRect Shown;
};

TEST(FormWorkAreaTest, AFormIsCutToTheWorkAreaAndMovedInsideItWhenShown)
{
    // A 1280 x 900 screen whose bottom 40 pixels hold a panel.
    auto provider = std::make_shared<TFixedScreenProvider>();
    TMonitor m;
    m.BoundsRect = Rect(0, 0, 1280, 900);
    m.WorkareaRect = Rect(0, 0, 1280, 860);
    m.Primary = true;
    provider->FMonitors.push_back(m);
    Screen().SetProvider(provider);
    const TWorkAreaCase rows[] = {
        {Bounds(-230, 100, 1506, 700), Bounds(0, 100, 1280, 700)},  // wider than the screen, off its left edge
        {Bounds(100, 50, 1590, 945), Bounds(0, 0, 1280, 860)},      // larger both ways
        {Bounds(900, 700, 600, 300), Bounds(680, 560, 600, 300)},   // past the right and bottom edges
        {Bounds(200, 150, 640, 480), Bounds(200, 150, 640, 480)},   // fits: left alone
    };
    for (const TWorkAreaCase &row : rows) {
        auto form = std::make_unique<TForm>();
        form->SetBounds(row.Asked.Left, row.Asked.Top, row.Asked.Width(), row.Asked.Height());
        form->Show();
        const TRect got = form->BoundsRect();
        EXPECT_EQ(got.Left, row.Shown.Left) << row.Asked.Width();
        EXPECT_EQ(got.Top, row.Shown.Top) << row.Asked.Width();
        EXPECT_EQ(got.Width(), row.Shown.Width()) << row.Asked.Width();
        EXPECT_EQ(got.Height(), row.Shown.Height()) << row.Asked.Width();
        form->Hide();
    }
    Screen().SetProvider(nullptr);
}

} // namespace
