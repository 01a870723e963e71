// The header items of a task window on a header view offscreen: the hint panel's late caption
// and hidden start, and the line backgrounds (header colour, the stage bar's own colour while
// it shows, none behind a hosted control), read from the rendered image.
#include "ZUD/Tasks/TaskHeaderItems.h"

#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

namespace {

// Puts task header items on an offscreen form and checks them in two ways: by their flags, child
// items and rectangles, and by pixels of the rendered view. Each test makes its own THeaderView,
// adds its items between BeginUpdate and EndUpdate, and shows the form before it reads a rectangle
// or an image. Item rectangles are in scrolled content coordinates while the image is in widget
// coordinates, so ScrollY is subtracted wherever the two meet.
struct THeaderView
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TRFControlOneTaskHeader *View = nullptr;

    THeaderView()
    {
        Form->SetBounds(0, 0, 700, 300);
        View = new TRFControlOneTaskHeader(Form.get());
        View->SetParent(Form.get());
        View->SetBounds(0, 0, 700, 300);
        View->SetColor(clWhite);
    }
    QPoint RightEdgeOf(TRFItem *aItem) const
    {
        // With Top 40, Bottom 80 and ScrollY 10 the point's y is 50, the middle of the item's
        // height. Its x is 3 pixels inside the right edge, away from short content at the left, so
        // the line background is what gets sampled.
        const TRect r = aItem->ItemRect(false);
        return QPoint(View->ClientWidth() - 3, (r.Top + r.Bottom) / 2 - View->ScrollY());
    }
};

TEST(TaskHeaderItems, HintPanelGetsItsCaptionOnlyWithAnImageAndStartsHidden)
{
    THeaderView v;
    v.View->BeginUpdate();
    // The empty caption and button texts are why both child items are expected to be null below.
    // The panel enters the item list without an AddItem call here, and the last argument decides
    // whether it starts visible.
    TRFIHintPanel *plain = TRFIHintPanel::makeHintPanel(v.View->Items(), QString(), QStringLiteral("Задача отложена"),
                                                        QString(), -1, TColor(0xC0FFFF), false);
    TRFIHintPanel *full = TRFIHintPanel::makeHintPanel(v.View->Items(), QStringLiteral("Внимание"), QStringLiteral("текст"),
                                                       QStringLiteral("Принять"), -1, TColor(0xC0FFFF), true);
    v.View->EndUpdate();
    v.Form->Show();
    EXPECT_EQ(plain->FRFIBoldCaption, nullptr);
    EXPECT_EQ(plain->FRFIButton, nullptr);
    ASSERT_NE(plain->FRFIText, nullptr);
    EXPECT_EQ(plain->FRFIText->GetText(), QStringLiteral("Задача отложена"));
    ASSERT_NE(full->FRFIBoldCaption, nullptr);
    ASSERT_NE(full->FRFIButton, nullptr);
    EXPECT_EQ(full->getIndexInParent(), 1);

    // Out of the layout until shown: the visible panel stands at the top.
    EXPECT_TRUE(plain->Has(dipVisibilityGone));
    // The second panel lies at 0 although its index is 1, because the hidden one before it takes
    // no height.
    EXPECT_EQ(full->ItemRect(false).Top, 0);
    // An index of -1 means no picture, so it must not create the caption.
    plain->setImageIndex(-1);
    EXPECT_EQ(plain->FRFIBoldCaption, nullptr);
    // Index 0 is a real picture. The caption made for it goes in front of the text that was
    // already there.
    plain->setImageIndex(0);
    ASSERT_NE(plain->FRFIBoldCaption, nullptr);
    EXPECT_EQ(plain->GetItemByIndex(0), plain->FRFIBoldCaption);
    EXPECT_EQ(plain->FRFIBoldCaption->ImageIndex(), 0);
    // A second picture reuses the caption: the count stays 2, caption and text.
    plain->setImageIndex(2);
    EXPECT_EQ(plain->FRFIBoldCaption->ImageIndex(), 2);
    EXPECT_EQ(plain->Count(), 2);

    plain->setVisible(true);
    v.View->Format(false);
    EXPECT_FALSE(plain->Has(dipVisibilityGone));
    EXPECT_GT(full->ItemRect(false).Top, 0);
}

// "Приватная" is read on the header's dark blue: 3:1 at least for the small bold word.
TEST(TaskHeaderItems, ThePrivateMarkReadsOnTheHeader)
{
    THeaderView v;
    v.View->BeginUpdate();
    auto *header = new TRFITaskMsgHeader(v.View->Items());
    v.View->Items()->AddItem(header, true);
    header->ApplyCaptionParaStyle(v.View);
    header->CaptionItem->SetCaption(QStringLiteral("A15 Отчёт"));
    v.View->EndUpdate();
    v.Form->Show();
    v.View->Format(false);
    ASSERT_NE(header->LabelIsPrivate, nullptr);
    const QImage shown = kyttest::RenderWidget(v.View->Widget());
    TRect r = header->LabelIsPrivate->ItemRect(false);
    r.Top -= v.View->ScrollY();
    r.Bottom -= v.View->ScrollY();
    ASSERT_FALSE(r.IsEmpty());
    const TColor ink = kyttest::InkColor(shown, TASK_WINDOW_HEADER_COLOR, r);
    // Ink equal to the background would give a ratio of 1:1 and nothing to measure, so the test
    // stops here.
    ASSERT_NE(ink, TASK_WINDOW_HEADER_COLOR);
    EXPECT_GE(kyttest::ContrastRatio(ink, TASK_WINDOW_HEADER_COLOR), 3.0) << std::hex << ink;
}

TEST(TaskHeaderItems, LinesGetTheHeaderOrStageBarColourAndNoneBehindAHostedControl)
{
    THeaderView v;
    v.View->BeginUpdate();
    auto *header = new TRFITaskMsgHeader(v.View->Items());
    v.View->Items()->AddItem(header, true);
    header->ApplyCaptionParaStyle(v.View);
    header->CaptionItem->SetCaption(QStringLiteral("Задача №A15 Отчёт за квартал"));
    auto *bar = new TRFITaskStageBar(v.View->Items());
    v.View->Items()->AddItem(bar, true);
    bar->setBreakLineInfo(true, true);
    // The panel is 200 wide in a view of 700, which leaves bare line to its right for the colour
    // check further down.
    auto *panel = new TPanel(v.View);
    panel->SetBounds(0, 0, 200, 40);
    auto *hosted = new TRFIOutSideControl(v.View->Items(), panel);
    v.View->Items()->AddItem(hosted, true);
    hosted->setBreakLineInfo(true, true);
    v.View->EndUpdate();
    v.Form->Show();

    EXPECT_EQ(TRFControlOneTaskHeader::LineColorOf(header), TASK_WINDOW_HEADER_COLOR);
    EXPECT_EQ(TRFControlOneTaskHeader::LineColorOf(bar), TASK_HEADER_STAGE_BAR_COLOR);
    EXPECT_EQ(TRFControlOneTaskHeader::LineColorOf(hosted), clNone);
    QImage shown = kyttest::RenderWidget(v.View->Widget());
    const QPoint inHeader = v.RightEdgeOf(header);
    const QPoint inBar = v.RightEdgeOf(bar);
    EXPECT_EQ(kyttest::ColorAt(shown, inHeader.x(), inHeader.y()), TASK_WINDOW_HEADER_COLOR);
    EXPECT_EQ(kyttest::ColorAt(shown, inBar.x(), inBar.y()), TASK_HEADER_STAGE_BAR_COLOR);
    // The frame line under the header line.
    const TRect hr = header->ItemRect(false);
    // Bottom is exclusive, so Bottom - 1 is the last pixel row of the header. The earlier sample
    // at mid-height does not touch this row.
    EXPECT_EQ(kyttest::ColorAt(shown, inHeader.x(), hr.Bottom - 1 - v.View->ScrollY()), TASK_WINDOW_FRAME_COLOR);
    // Right of the hosted control, the view's own white.
    const QPoint byHosted = v.RightEdgeOf(hosted);
    EXPECT_EQ(kyttest::ColorAt(shown, byHosted.x(), byHosted.y()), clWhite);

    // The stage bar hidden: no line of its colour remains.
    bar->setVisible(false);
    v.View->Format(false);
    EXPECT_EQ(TRFControlOneTaskHeader::LineColorOf(bar), clNone);
    shown = kyttest::RenderWidget(v.View->Widget());
    // The layout has moved, so the whole column near the right edge is scanned instead of the
    // bar's old position. A failure prints the row.
    for (int y = 0; y < shown.height(); ++y)
        ASSERT_NE(kyttest::ColorAt(shown, v.View->ClientWidth() - 3, y), TASK_HEADER_STAGE_BAR_COLOR) << y;
}

} // namespace
