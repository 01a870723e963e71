// Blinking images and badges of the rich-item view (drawn by the blink step in the shown
// half only, never inside a batch, the timer kept only while entries exist), the animator
// registration, the picture caches, the extra tree and the item background helpers.
#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFPaint.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>

using namespace rftest;
using kyttest::ColorAt;
using kyttest::RenderWidget;

namespace {

const TColor kBlinkRed = RGBColor(255, 0, 0);
const TColor kBlinkBlue = RGBColor(0, 0, 255);
const TColor kBlinkGreen = RGBColor(0, 160, 0);

// The blink clock, fixed for one test.
struct TBlinkClock
{
    uint64_t Now = 0;
    TRFTickSource Old;
    TBlinkClock() { Old = SetRFTickSource([this] { return Now; }); }
    ~TBlinkClock() { SetRFTickSource(std::move(Old)); }
};

// A 10 x 10 list: image 0 red, image 1 blue.
struct TBlinkColors
{
    TCustomImageList List{10, 10};
    TBlinkColors()
    {
        for (TColor c : {kBlinkRed, kBlinkBlue}) {
            QImage img(10, 10, QImage::Format_ARGB32);
            img.fill(TColorToQColor(c));
            List.AddImage(img);
        }
    }
};

struct TBlinkView : TFormView
{
    explicit TBlinkView(TRFControl *aView = nullptr, Integer aWidth = 200, Integer aHeight = 100)
        : TFormView(aWidth, aHeight, aView)
    {
    }
    // What the window really shows (the backing store, not a fresh paint).
    QImage Shown() const
    {
        QApplication::processEvents();
        QWidget *top = Form->Widget();
        return top->screen()->grabWindow(top->winId(), 0, 0, top->width(), top->height()).toImage();
    }
};

// Draws a badge entry by filling a 6 x 6 square at the recorded point and counts the calls.
class TBlinkSquareBadge : public TRFBlinkDirectDrawer
{
public:
    bool DrawDirectly(TRFItem *, TCanvas &aCanvas, TDrawRec &aRec, const TRFBlinkImgRec &aBlinkInfo) override
    {
        ++Calls;
        LastKind = aRec.Kind;
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(kBlinkGreen);
        aCanvas.FillRect(BoundsToRect(aBlinkInfo.pos.X, aBlinkInfo.pos.Y, 6, 6));
        return true;
    }
    int Calls = 0;
    TRFDrawKind LastKind = rfdkNormal;
};

// A leaf that registers a blink entry of its own in every normal paint and remembers the
// records it was drawn with.
class TBlinkLeaf : public TFixedItem
{
public:
    TBlinkLeaf(TRFItems *aParent, TRFBlinkImages aSource, Integer aIndex)
        : TFixedItem(aParent, 20, 20), Source(aSource), Index(aIndex)
    {
        Include(dipBlinkBadge);
    }
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override
    {
        Kinds.push_back(aRec.Kind);
        Erase.push_back(aRec.EraseBackground);
        if (aRec.Kind == rfdkNormal)
            OwnerControl()->AddForBlink(this, TPoint(aRec.ItemRect.Left, aRec.ItemRect.Top), Index, 7, Source);
    }
    TRFBlinkImages Source;
    Integer Index;
    std::vector<TRFDrawKind> Kinds;
    std::vector<bool> Erase;
};

} // namespace

TEST(RFBlinkTest, BlinkingPictureShowsInTheShownHalfAndTheStepDrawsTheRecordedImage)
{
    TBlinkClock clock;
    TBlinkColors colors;
    TBlinkView v;
    v.Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.Form->Widget()));
    v.View->BeginUpdate();
    TRFIPicture *pic = v.View->Items()->AddPicture(0, &colors.List, -1, rfvaNone, QString(), true);
    pic->Include(dipBlinkImg);
    v.View->EndUpdate();
    const TRect r = pic->ItemRect(true);
    const int cx = r.Left + 5;
    const int cy = r.Top - v.View->ScrollY() + 5;

    // A paint in the hidden half leaves the picture out but records where it belongs.
    clock.Now = 700;
    QImage img = RenderWidget(v.W());
    EXPECT_EQ(ColorAt(img, cx, cy), clWhite);
    ASSERT_EQ(v.View->BlinkItems().count(pic), 1u);
    const TRFBlinkImgRec &rec = v.View->BlinkItems().at(pic);
    EXPECT_EQ(rec.pos, TPoint(r.Left, r.Top - v.View->ScrollY()));
    EXPECT_EQ(rec.index, 0);
    EXPECT_EQ(rec.index2, -1);
    EXPECT_TRUE(v.View->BlinkTimerArmed());
    // A paint in the shown half draws it.
    clock.Now = 1400;
    img = RenderWidget(v.W());
    EXPECT_EQ(ColorAt(img, cx, cy), kBlinkRed);

    // The step of the shown half draws the image it recorded, over what the window shows
    // (the item now naming another image is not repainted).
    clock.Now = 700;
    v.W()->repaint();
    ASSERT_EQ(ColorAt(v.Shown(), cx, cy), clWhite);
    pic->SetImageIndex(1);
    clock.Now = 2800;
    v.View->Perform(WM_TIMER, RF_TIMER_BLINK, 0);
    const QImage shown = v.Shown();
    EXPECT_EQ(ColorAt(shown, cx, cy), kBlinkRed);
    EXPECT_EQ(ColorAt(shown, cx + 40, cy), clWhite);
    EXPECT_TRUE(v.View->BlinkTimerArmed());
    // The step of the hidden half repaints the whole view normally.
    clock.Now = 3500;
    v.View->Perform(WM_TIMER, RF_TIMER_BLINK, 0);
    EXPECT_EQ(ColorAt(v.Shown(), cx, cy), clWhite);
    clock.Now = 4200;
    v.W()->repaint();
    EXPECT_EQ(ColorAt(v.Shown(), cx, cy), kBlinkBlue);

    // An item asking to be repainted gets a full paint of its container's area.
    pic->SetImageIndex(0);
    pic->RePaint();
    EXPECT_EQ(ColorAt(v.Shown(), cx, cy), kBlinkRed);
}

TEST(RFBlinkTest, NothingBlinksInsideABatchAndTheTimerStopsWithoutEntries)
{
    TBlinkClock clock;
    TBlinkColors colors;
    TBlinkView v(nullptr, 200, 60);
    v.Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.Form->Widget()));
    v.View->BeginUpdate();
    TRFIPicture *pic = v.View->Items()->AddPicture(0, &colors.List, -1, rfvaNone, QString(), true);
    pic->Include(dipBlinkImg);
    for (int i = 0; i < 10; ++i)
        AddFixed(v.View->Items(), 50, 30, true);
    v.View->EndUpdate();
    v.View->ScrollTo(0);
    clock.Now = 700;
    v.W()->repaint();
    ASSERT_TRUE(v.View->BlinkTimerArmed());
    const TRect r = pic->ItemRect(true);

    // A batch forgets the entries: a step inside it draws nothing and is not re-armed.
    v.View->BeginUpdate();
    EXPECT_TRUE(v.View->BlinkItems().empty());
    EXPECT_FALSE(v.View->BlinkTimerArmed());
    clock.Now = 1400;
    v.View->Perform(WM_TIMER, RF_TIMER_BLINK, 0);
    EXPECT_EQ(ColorAt(v.Shown(), r.Left + 5, r.Top + 5), clWhite);
    EXPECT_FALSE(v.View->BlinkTimerArmed());
    v.View->EndUpdate();
    v.W()->repaint();
    EXPECT_TRUE(v.View->BlinkTimerArmed());

    // Scrolled out of sight the picture registers no more, and the timer ends.
    v.View->ScrollTo(v.View->TotalHeight());
    EXPECT_TRUE(v.View->BlinkItems().empty());
    v.W()->repaint();
    v.View->Perform(WM_TIMER, RF_TIMER_BLINK, 0);
    EXPECT_TRUE(v.View->BlinkItems().empty());
    EXPECT_FALSE(v.View->BlinkTimerArmed());
}

TEST(RFBlinkTest, BadgesDrawThemselvesAndImagelessEntriesRedrawTheirItem)
{
    TBlinkClock clock;
    TBlinkSquareBadge badge;
    TBlinkView v;
    v.View->BeginUpdate();
    auto *withBadge = new TBlinkLeaf(v.View->Items(), TRFBlinkImages(&badge), 3);
    withBadge->setBreakLineInfo(true, false);
    v.View->Items()->AddItem(withBadge, true);
    auto *imageless = new TBlinkLeaf(v.View->Items(), TRFBlinkImages(&badge), -1);
    imageless->Source = TRFBlinkImages(static_cast<TCustomImageList *>(nullptr));
    imageless->setBreakLineInfo(true, false);
    v.View->Items()->AddItem(imageless, true);
    auto *hidden = new TBlinkLeaf(v.View->Items(), TRFBlinkImages(&badge), 3);
    hidden->setBreakLineInfo(true, false);
    v.View->Items()->AddItem(hidden, true);
    v.View->EndUpdate();
    RenderWidget(v.W());
    ASSERT_EQ(v.View->BlinkItems().size(), 3u);
    hidden->setVisibility(0);

    QImage img(200, 100, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        TCanvas c;
        c.SetDevice(&img);
        v.View->DrawBlinkEntries(c);
        c.Release();
    }
    // The badge draws at its recorded point with a blink record; the hidden item's badge
    // is left out.
    EXPECT_EQ(badge.Calls, 1);
    EXPECT_EQ(badge.LastKind, rfdkBlink);
    const TRect br = withBadge->ItemRect(false);
    EXPECT_EQ(ColorAt(img, br.Left + 2, br.Top - v.View->ScrollY() + 2), kBlinkGreen);
    // The entry without an image makes its item draw itself for the blink, erasing.
    ASSERT_FALSE(imageless->Kinds.empty());
    EXPECT_EQ(imageless->Kinds.back(), rfdkBlink);
    EXPECT_TRUE(imageless->Erase.back());
    EXPECT_EQ(hidden->Kinds.size(), 1u);

    // Freeing an item drops its entry.
    const TRFItem *freed = withBadge;
    v.View->Items()->Delete(v.View->Items()->IndexOf(withBadge));
    EXPECT_EQ(v.View->BlinkItems().count(const_cast<TRFItem *>(freed)), 0u);
    EXPECT_EQ(v.View->BlinkItems().size(), 2u);
}

TEST(RFBlinkTest, AnimatedItemsRegisterTheViewUntilAnimationsStop)
{
    TBlinkView v;
    v.View->BeginUpdate();
    TFixedItem *a = AddFixed(v.View->Items(), 10, 10, true);
    TFixedItem *b = AddFixed(v.View->Items(), 10, 10, true);
    v.View->EndUpdate();
    v.View->AddAnimatedItem(a);
    v.View->AddAnimatedItem(a);
    v.View->AddAnimatedItem(b);
    EXPECT_EQ(v.View->AnimationList().size(), 2u);
    ASSERT_NE(GetRFAnimation(false), nullptr);
    EXPECT_TRUE(GetRFAnimation()->HasView(v.View));
    v.View->AddForBlink(a, TPoint(1, 1), 0, -1, TRFBlinkImages());

    v.View->StopAnimation();
    EXPECT_FALSE(GetRFAnimation()->HasView(v.View));
    EXPECT_TRUE(v.View->AnimationList().empty());
    EXPECT_TRUE(v.View->BlinkItems().empty());
    EXPECT_FALSE(v.View->BlinkTimerArmed());

    // A view that goes away leaves the animator.
    v.View->AddAnimatedItem(b);
    const TRFControl *gone = v.View;
    v.Form.reset();
    EXPECT_FALSE(GetRFAnimation()->HasView(gone));
}

TEST(RFBlinkTest, PictureListsFitByDensityAndHiddenViewsDropTheirCaches)
{
    TRFPictureList l;
    l.init(196, 144);
    EXPECT_EQ(l.MaxSizePx(), 294);
    l.init(92, 96);
    EXPECT_EQ(l.MaxSizePx(), 92);

    TBlinkView v;
    EXPECT_EQ(v.View->NormalPicList()->MaxSizePx(), 196);
    EXPECT_EQ(v.View->BigPicList()->MaxSizePx(), 312);
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::red);
    TRFPictureList *n = v.View->NormalPicList();
    const Integer fixed = n->Add(QStringLiteral("a"), std::make_unique<TRFImagePicture>(img));
    const Integer loaded = n->Add(QStringLiteral("b"), std::make_unique<TRFImagePicture>(img), rfppDynamic);
    const Integer big = v.View->BigPicList()->Add(QStringLiteral("c"), std::make_unique<TRFImagePicture>(img), rfppDynamic);

    // A new density rescales the maximum and releases only what can be loaded again.
    TScaled at144(144);
    n->scale(&at144);
    EXPECT_EQ(n->MaxSizePx(), 294);
    EXPECT_NE(n->getPicture(fixed), nullptr);
    EXPECT_EQ(n->getPicture(loaded), nullptr);
    n->Add(QStringLiteral("b2"), std::make_unique<TRFImagePicture>(img), rfppDynamic);

    v.Form->Show();
    v.View->SetVisible(false);
    EXPECT_NE(n->getPicture(fixed), nullptr);
    EXPECT_EQ(n->getPicture(n->Count() - 1), nullptr);
    EXPECT_EQ(v.View->BigPicList()->getPicture(big), nullptr);

    // Formatting follows the view's density.
    v.View->ScaleForPPI(144);
    EXPECT_EQ(v.View->BigPicList()->MaxSizePx(), 468);
}

namespace {

// A view with a second tree laid over the first.
class TBlinkExtraView : public TRFControl
{
public:
    explicit TBlinkExtraView(TComponent *aOwner) : TRFControl(aOwner)
    {
        Extra = std::make_unique<TRFIDiv>(nullptr);
        Extra->SetOwner(this);
    }
    TRFItems *getExtraItems() const override { return Extra.get(); }
    std::unique_ptr<TRFIDiv> Extra;
};

Integer BlinkFilledStyle(TRFControl *aView, TColor aColor, Integer aMinHeight)
{
    TRFParaStyle ps;
    InitParaStyle(ps);
    ps.BackColor = aColor;
    ps.MinHeight = aMinHeight;
    return aView->addLocalParaStyleNo(ps);
}

} // namespace

TEST(RFBlinkTest, ExtraTreeIsFormattedNumberedAndDrawnAfterTheMainOne)
{
    auto form = std::make_unique<TForm>();
    auto *view = new TBlinkExtraView(form.get());
    TBlinkView v(view);
    v.View->BeginUpdate();
    TRFItems *main = v.View->Items()->AddParagraph(BlinkFilledStyle(v.View, kBlinkRed, 60));
    AddFixed(main, 10, 10);
    AddFixed(main, 10, 10, true);
    TFixedItem *mainLeaf = AddFixed(main, 10, 10, true);
    view->Extra->SetParaID(BlinkFilledStyle(v.View, kBlinkGreen, 20));
    TFixedItem *leaf = AddFixed(view->Extra.get(), 10, 10);
    AddFixed(view->Extra.get(), 10, 10);
    v.View->EndUpdate();

    EXPECT_EQ(view->Extra->Height(), 20);
    EXPECT_EQ(view->Extra->ByteStart(), 0);
    EXPECT_EQ(leaf->ByteStart(), 1);
    EXPECT_EQ(v.View->TotalHeight(), 60);
    // Short content stands at the bottom; the extra tree scrolls with it.
    ASSERT_EQ(v.View->ScrollY(), -40);
    const QImage img = RenderWidget(v.W());
    EXPECT_EQ(ColorAt(img, 150, 45), kBlinkGreen);
    EXPECT_EQ(ColorAt(img, 150, 59), kBlinkGreen);
    EXPECT_EQ(ColorAt(img, 150, 60), kBlinkRed);

    // Hit tests ask the extra tree first.
    const TRect lr = leaf->ItemRect(false);
    TRFItem *near = nullptr;
    EXPECT_EQ(v.View->GetIsPointIn(lr.Left + 2, lr.Top - v.View->ScrollY() + 2, near), 0);
    EXPECT_EQ(near, leaf);
    const TRect mr = mainLeaf->ItemRect(false);
    EXPECT_EQ(v.View->GetIsPointIn(mr.Left + 2, mr.Top - v.View->ScrollY() + 2, near), 0);
    EXPECT_EQ(near, mainLeaf);
}

TEST(RFBlinkTest, ScrolledToItemIsOutlinedAndItemBackgroundsComeFromTheNearestContainer)
{
    TBlinkView v;
    v.View->BeginUpdate();
    TRFItems *outer = v.View->Items()->AddParagraph(BlinkFilledStyle(v.View, kBlinkBlue, 0));
    TRFItems *inner = outer->AddParagraph(BlinkFilledStyle(v.View, clNone, 40));
    TFixedItem *leaf = AddFixed(inner, 30, 30);
    v.View->EndUpdate();

    v.View->ScrollToItem(inner, true, 0);
    QImage img = RenderWidget(v.W());
    TRect r = inner->ItemRect(false);
    r = Rect(r.Left, r.Top - v.View->ScrollY(), r.Right, r.Bottom - v.View->ScrollY());
    const TColor mark = RGBColor(255, 136, 23);
    // One pixel wide, its top one pixel down and its right edge two pixels in.
    EXPECT_EQ(ColorAt(img, r.Left, r.Top + 5), mark);
    EXPECT_EQ(ColorAt(img, r.Left + 1, r.Top + 5), kBlinkBlue);
    EXPECT_EQ(ColorAt(img, r.Left + 5, r.Top), kBlinkBlue);
    EXPECT_EQ(ColorAt(img, r.Left + 5, r.Top + 1), mark);
    EXPECT_EQ(ColorAt(img, r.Right - 3, r.Top + 5), mark);
    EXPECT_EQ(ColorAt(img, r.Right - 2, r.Top + 5), kBlinkBlue);
    v.View->Perform(WM_TIMER, RF_TIMER_HIGHLIGHT, 0);
    img = RenderWidget(v.W());
    EXPECT_EQ(ColorAt(img, r.Left, r.Top + 5), kBlinkBlue);

    // The leaf's own containers: the inner one has no colour, the outer one gives it.
    QImage bg(200, 100, QImage::Format_ARGB32);
    bg.fill(Qt::white);
    TCanvas c;
    c.SetDevice(&bg);
    v.View->DrawItemBackground(c, leaf);
    c.Release();
    TRect lr = leaf->ItemRect(false);
    lr = Rect(lr.Left, lr.Top - v.View->ScrollY(), lr.Right, lr.Bottom - v.View->ScrollY());
    EXPECT_EQ(ColorAt(bg, lr.Left + 1, lr.Top + 1), kBlinkBlue);
    EXPECT_EQ(ColorAt(bg, lr.Right + 1, lr.Top + 1), clWhite);
    // With no coloured container at all the view's colour is used.
    bg.fill(Qt::black);
    v.View->SetColor(kBlinkGreen);
    outer->SetParaID(BlinkFilledStyle(v.View, clNone, 0));
    c.SetDevice(&bg);
    v.View->DrawItemBackground(c, leaf);
    c.Release();
    EXPECT_EQ(ColorAt(bg, lr.Left + 1, lr.Top + 1), kBlinkGreen);
    // Without a style table nothing is filled.
    bg.fill(Qt::black);
    v.View->SetStyles(nullptr);
    c.SetDevice(&bg);
    v.View->DrawItemBackground(c, leaf);
    c.Release();
    EXPECT_EQ(ColorAt(bg, lr.Left + 1, lr.Top + 1), clBlack);
    v.View->SetStyles(&v.Styles);
}
