// The task stage bar on a view, driven by real mouse input offscreen: the band by stage, par
// counts and state, the images of the current stage, the enabled limits and the click.
#include "ZUD/Tasks/TaskStageBar.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFStatic.h"
#include "platform/Colors.h"
#include "platform/ui/ImgList.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TStageBarView : rftest::TFormView
{
    TImageList Images{16, 16};
    TRFITaskStageBar *Bar = nullptr;

    TStageBarView() : TFormView(900, 80)
    {
        for (int i = 0; i < 4; ++i) {
            QImage img(16, 16, QImage::Format_ARGB32);
            img.fill(QColor(40 * i, 60, 200));
            Images.AddImage(img);
        }
        View->BeginUpdate();
        Bar = new TRFITaskStageBar(View->Items());
        View->Items()->AddItem(Bar, true);
        Bar->SetImages(&Images, 0, 1, 2, 3);
        View->EndUpdate();
        Form->Show();
    }
    void Reformat()
    {
        View->BeginUpdate();
        View->EndUpdate();
    }
    TRFIButton *ByKey(Integer aKey) const
    {
        for (Integer i = 0; i < Bar->CountStageBtn(); ++i)
            if (Bar->GetStageBtnByIndex(i)->IntTag() == aKey)
                return Bar->GetStageBtnByIndex(i);
        return nullptr;
    }
    void Click(TRFItem *aItem)
    {
        QTest::mouseMove(W(), CenterOf(aItem));
        QTest::mouseClick(W(), Qt::LeftButton, {}, CenterOf(aItem));
    }
    QPoint CenterOf(TRFItem *aItem) const
    {
        const TRect r = aItem->ItemRect(true);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - View->ScrollY());
    }
};

TEST(TaskStageBar, BandImagesAndCounter)
{
    TStageBarView v;
    ASSERT_EQ(v.Bar->CountStageBtn(), 8);
    // New: no stage, no band, every stage "not done".
    EXPECT_EQ(v.Bar->CurrentStageKey(), TRFITaskStageBar::kNoStage);
    EXPECT_EQ(v.Bar->BandRight(), -1);
    for (Integer i = 0; i < v.Bar->CountStageBtn(); ++i)
        EXPECT_EQ(v.Bar->GetStageBtnByIndex(i)->ImageIndex(), 3);

    // 50% without pars: the band ends at the end of "50%".
    v.Bar->SetCurrentStageKey(150);
    v.Reformat();
    EXPECT_EQ(v.Bar->BandRight(), v.ByKey(150)->ItemRect(false).Right + 1);
    EXPECT_EQ(v.ByKey(150)->ImageIndex(), 0);
    EXPECT_EQ(v.ByKey(100)->ImageIndex(), 3);
    EXPECT_EQ(v.Bar->BandColor(), RGBColor(0, 128, 0));
    const QImage shown = kyttest::RenderWidget(v.W());
    const QPoint inBand = v.CenterOf(v.ByKey(100));
    const QPoint pastBand = v.CenterOf(v.ByKey(210));
    // Above the captions, inside the row: the band's green over white, and white past it.
    const TColor bandPixel = kyttest::ColorAt(shown, inBand.x(), inBand.y() - 11);
    const TColor plainPixel = kyttest::ColorAt(shown, pastBand.x(), pastBand.y() - 11);
    EXPECT_GT(GetGValue(bandPixel), GetRValue(bandPixel)) << std::hex << bandPixel; // greenish
    EXPECT_EQ(plainPixel, clWhite) << std::hex << plainPixel;

    // 4 pars, 1 done: the counter replaces the percentages, the band ends a quarter into it.
    v.Bar->SetParsCount(4, 1);
    v.Reformat();
    EXPECT_TRUE(v.Bar->ParBox()->getVisibility() > 0);
    EXPECT_EQ(v.Bar->PanelParInfo()->Caption(), QStringLiteral("1/4"));
    EXPECT_FALSE(v.ByKey(150)->getVisibility() > 0);
    EXPECT_TRUE(v.ByKey(100)->getVisibility() > 0);
    const TRect counter = v.Bar->ParBox()->ItemRect(false);
    EXPECT_GE(counter.Width(), 140);
    EXPECT_EQ(v.Bar->BandRight(), counter.Left + counter.Width() / 4);
    // Only the done count changes: the percentages stay hidden, the counter follows.
    v.Bar->SetParsCount(4, 3);
    EXPECT_FALSE(v.ByKey(125)->getVisibility() > 0);
    EXPECT_EQ(v.Bar->PanelParInfo()->Caption(), QStringLiteral("3/4"));

    // Postponed: yellow band, the postponed image on the current stage.
    v.Bar->SetTaskState(1);
    EXPECT_EQ(v.Bar->BandColor(), RGBColor(255, 255, 0));
    EXPECT_EQ(v.ByKey(150)->ImageIndex(), 1);
    v.Bar->SetTaskState(3);
    EXPECT_EQ(v.ByKey(150)->ImageIndex(), 2);
    EXPECT_EQ(v.Bar->BandColor(), RGBColor(128, 128, 128));
}

TEST(TaskStageBar, LimitsAndClicks)
{
    TStageBarView v;
    v.Bar->SetMaxEnabledKey(100);
    for (Integer key : {90, 96, 100})
        EXPECT_TRUE(v.ByKey(key)->Enabled()) << key;
    for (Integer key : {125, 150, 175, 200, 210})
        EXPECT_FALSE(v.ByKey(key)->Enabled()) << key;
    v.Bar->SetMinEnabledKey(96);
    EXPECT_FALSE(v.ByKey(90)->Enabled());
    for (Integer key : {96, 100, 125, 150, 175, 200, 210})
        EXPECT_TRUE(v.ByKey(key)->Enabled()) << key;

    std::vector<Integer> clicked;
    v.Bar->OnStageClicked = [&](TRFItem *aSender) { clicked.push_back(static_cast<TRFIButton *>(aSender)->IntTag()); };
    v.Click(v.ByKey(200));
    v.Click(v.Bar->Mark2Btn());
    v.Click(v.ByKey(90)); // disabled
    EXPECT_EQ(clicked, (std::vector<Integer>{200, TRFITaskStageBar::kMark2Key}));
}

// In a window as narrow as the task window's smallest, with the shared pictures and a par
// counter, the bar stays one row at 96 and at 144 PPI: every button on the first button's
// line, none cut off at the right.
TEST(TaskStageBar, ANarrowBarStaysOneRow)
{
    AcquireResourceImages(16);
    for (const Integer ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        for (const Integer pars : {0, 2}) {
            rftest::TFormView v(600, 80);
            v.View->ScaleForPPI(ppi);
            v.View->BeginUpdate();
            auto *bar = new TRFITaskStageBar(v.View->Items());
            v.View->Items()->AddItem(bar, true);
            bar->SetCurrentStageKey(100);
            bar->SetParsCount(pars, 1);
            v.View->EndUpdate();
            v.Form->Show();
            const TRect first = bar->GetStageBtnByIndex(0)->ItemRect(true);
            const Integer viewWidth = v.W()->width();
            // On the first button's row: its middle within that button's height.
            const auto onRow = [&first](TRFItem *aItem) {
                const TRect r = aItem->ItemRect(true);
                const Integer middle = (r.Top + r.Bottom) / 2;
                return middle >= first.Top && middle <= first.Bottom;
            };
            for (TRFItem *item : {static_cast<TRFItem *>(bar->Mark1Btn()), static_cast<TRFItem *>(bar->Mark2Btn())})
                EXPECT_TRUE(onRow(item));
            for (Integer i = 0; i < bar->CountStageBtn(); ++i) {
                TRFIButton *b = bar->GetStageBtnByIndex(i);
                if (b->getVisibility() < 0)
                    continue;
                EXPECT_TRUE(onRow(b)) << b->IntTag();
                EXPECT_LE(b->ItemRect(true).Right, viewWidth) << b->IntTag();
            }
            if (pars > 0) {
                EXPECT_TRUE(onRow(bar->ParBox()));
            }
        }
    }
    ReleaseResourceImages(16);
}

// Without images of its owner a bar shows the shared 16-pixel stage pictures: "not reached"
// on every stage, "reached" on the current one, and the alarm clock on both mark buttons.
TEST(TaskStageBar, ANewBarShowsTheSharedStagePictures)
{
    AcquireResourceImages(16);
    {
        rftest::TFormView v(900, 80);
        v.View->BeginUpdate();
        auto *bar = new TRFITaskStageBar(v.View->Items());
        v.View->Items()->AddItem(bar, true);
        v.View->EndUpdate();
        const Integer notDone = GetResourceImageIndex(QStringLiteral("TASK_STAGES"), 0, 16);
        const Integer done = GetResourceImageIndex(QStringLiteral("TASK_STAGES"), 1, 16);
        ASSERT_GE(notDone, 0);
        EXPECT_EQ(bar->Images(), GetResourceImageList16(16));
        EXPECT_EQ(bar->ImageIndStageNotDone(), notDone);
        EXPECT_EQ(bar->ImageIndStageDone(), done);
        EXPECT_EQ(bar->ImageIndStageDoneP(), notDone + 2);
        EXPECT_EQ(bar->ImageIndStageDoneC(), notDone + 2);
        bar->SetCurrentStageKey(96);
        for (Integer i = 0; i < bar->CountStageBtn(); ++i) {
            TRFIButton *b = bar->GetStageBtnByIndex(i);
            EXPECT_EQ(b->ImageIndex(), b->IntTag() == 96 ? done : notDone) << b->IntTag();
        }
        const Integer alarm = GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 0, 16);
        EXPECT_EQ(bar->Mark1Btn()->ImageIndex(), alarm);
        EXPECT_EQ(bar->Mark2Btn()->ImageIndex(), alarm);
        // The reached stage is drawn: the green of its picture left of its caption.
        v.Form->Show();
        v.View->Repaint();
        const QImage shot = v.W()->grab().toImage();
        const TRect r = bar->GetStageBtnByIndex(1)->ItemRect(true);
        int green = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Left + 22; ++x) {
                const QColor p = shot.pixelColor(x, y - v.View->ScrollY());
                green += p.green() > 140 && p.red() < 120 && p.blue() < 120;
            }
        EXPECT_GT(green, 20);
    }
    ReleaseResourceImages(16);
}

} // namespace

// In the task window at its first width a task with or without pars shows every stage caption
// in full at 96 and at 144 PPI: the counter gives up its room before any stage button does, and
// the buttons keep no room at their sides.
TEST(TaskStageBar, EveryCaptionReadsInFullInTheTaskWindow)
{
    AcquireResourceImages(16);
    for (const Integer ppi : {96, 144}) {
        for (const Integer pars : {0, 2, 12}) {
            SCOPED_TRACE(testing::Message() << ppi << " PPI, pars " << pars);
            // The header of the task window: 610 wide in a window of 625, with its styles.
            rftest::TFormView v(MulDiv(610, ppi, 96), 80);
            InitDefRFStyles();
            v.View->SetStyles(GetDefRFStyles());
            v.View->ScaleForPPI(ppi);
            v.View->BeginUpdate();
            auto *bar = new TRFITaskStageBar(v.View->Items());
            v.View->Items()->AddItem(bar, true);
            bar->SetCurrentStageKey(100);
            bar->SetParsCount(pars, 1);
            v.View->EndUpdate();
            v.Form->Show();
            for (Integer i = 0; i < bar->CountStageBtn(); ++i) {
                TRFIButton *b = bar->GetStageBtnByIndex(i);
                if (b->getVisibility() < 0)
                    continue;
                // The room its image, caption and margins take when nothing is cut.
                const Integer whole = b->getAdjustedSizeWithOffs(nullptr, false).cx;
                EXPECT_GE(b->ItemRect(false).Width(), whole) << b->Caption().toStdString();
                EXPECT_LE(b->ItemRect(true).Right, v.W()->width()) << b->Caption().toStdString();
            }
        }
    }
    ReleaseResourceImages(16);
}
