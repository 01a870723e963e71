// Picture lists (fitting, density, names and what may be loaded for them), the picture leaf
// and the program-wide animation of animated pictures.
#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/TextEncoding.h"
#include "platform/ui/Resources.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <QBuffer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace rftest;
using kyttest::ColorAt;

namespace {

QImage PictureOf(int aWidth, int aHeight, QColor aColor)
{
    QImage img(aWidth, aHeight, QImage::Format_ARGB32);
    img.fill(aColor);
    return img;
}

QByteArray PngBytes(const QImage &aImage)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    aImage.save(&buffer, "PNG");
    return bytes;
}

// Counts the calls of the installed picture loader; puts the previous one back.
struct TLoaderProbe
{
    static inline std::vector<QString> Names;
    TRFPictureLoader Old;
    TLoaderProbe()
    {
        Names.clear();
        Old = SetRFPictureLoader([](TCachePictureList *aList, int aIndex) {
            Names.push_back(aList->GetPictureObjByIndex(aIndex)->Name());
        });
    }
    ~TLoaderProbe() { SetRFPictureLoader(Old); }
};

// The picture cache's own loader for one test.
struct TCacheLoader
{
    TRFPictureLoader Old = SetRFPictureLoader(LoadRFPictureContent);
    ~TCacheLoader() { SetRFPictureLoader(Old); }
};

struct TTickClock
{
    uint64_t Now = 1000;
    TRFTickSource Old;
    TTickClock() { Old = SetRFTickSource([this] { return Now; }); }
    ~TTickClock() { SetRFTickSource(std::move(Old)); }
};

// An animator whose frames are solid colours: frame n is drawn in Colors[n % 2], the next
// frame is due 40 ms after the one drawn.
class TTwoColourAnimator : public TRFAnimator
{
public:
    using TRFAnimator::TRFAnimator;
    static inline int Draws = 0;
    static inline uint32_t Clock = 0;
    bool Draw(TCanvas &aCanvas, Integer aX, Integer aY) override
    {
        ++Draws;
        if (FNextFrameTick <= Clock) {
            ++FFrame;
            FNextFrameTick = Clock + 40;
        }
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(FFrame % 2 ? RGBColor(0, 0, 255) : RGBColor(255, 0, 0));
        aCanvas.FillRect(BoundsToRect(aX, aY, 10, 10));
        return true;
    }
    // A frame due now is drawn now; the one after it comes 40 ms later.
    uint32_t GetNextTimeOut(uint32_t aNow) override { return FNextFrameTick > aNow ? FNextFrameTick : aNow + 40; }
    int FFrame = 0;
};

std::unique_ptr<TRFAnimator> MakeTwoColourAnimator(TRFPictureObj *aPicObj)
{
    return aPicObj->Name().startsWith(QLatin1String("anim")) ? std::make_unique<TTwoColourAnimator>(aPicObj) : nullptr;
}

// Registers the animator factory for one test.
struct TAnimatorFactory
{
    TAnimatorFactory()
    {
        TTwoColourAnimator::Draws = 0;
        RegisterAnimatorFactory(MakeTwoColourAnimator);
    }
    ~TAnimatorFactory() { UnregisterAnimatorFactory(MakeTwoColourAnimator); }
};

QImage Shown(TFormView &aView)
{
    QApplication::processEvents();
    QWidget *top = aView.Form->Widget();
    return top->screen()->grabWindow(top->winId(), 0, 0, top->width(), top->height()).toImage();
}

} // namespace

TEST(RFPictureListTest, FittedSizeKeepsTheShapeAndNeverEnlarges)
{
    struct TCase
    {
        int W, H, Max, WantW, WantH;
    };
    for (const TCase &k : {TCase{400, 200, 100, 100, 50}, TCase{200, 400, 100, 50, 100}, TCase{80, 60, 100, 80, 60},
                           TCase{300, 299, 100, 100, 100}, TCase{300, 150, 100, 100, 50}, TCase{0, 0, 100, 0, 0}}) {
        TRFPictureObj e;
        e.SetRealSize(k.W, k.H);
        EXPECT_EQ(e.getFitSize(k.Max), TSize(k.WantW, k.WantH)) << k.W << "x" << k.H;
    }
    TRFPictureObj big;
    big.SetRealSize(70000, -5);
    EXPECT_EQ(big.RealWidth(), 65535);
    EXPECT_EQ(big.RealHeight(), 0);
}

TEST(RFPictureListTest, PicturesAreFoundByNameAndCutToTheLargestSide)
{
    TRFPictureList l;
    l.init(100, 96);
    const Integer a = l.AddPicture(QStringLiteral("a"), std::make_unique<TRFImagePicture>(PictureOf(400, 200, Qt::red)));
    // The list keeps a picture no larger than its side, and the source size.
    EXPECT_EQ(l.getPicture(a)->Width(), 100);
    EXPECT_EQ(l.getPicture(a)->Height(), 50);
    EXPECT_EQ(l.PictureObj(a)->RealWidth(), 400);
    EXPECT_EQ(l.getStatus(a), rfppStatic);
    // The same name again replaces the picture of that entry.
    const Integer b = l.AddPicture(QStringLiteral("b"), nullptr);
    EXPECT_EQ(l.AddPicture(QStringLiteral("a"), std::make_unique<TRFImagePicture>(PictureOf(30, 20, Qt::blue))), a);
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.getPicture(a)->Width(), 30);
    EXPECT_EQ(l.IndexOf(QStringLiteral("b")), b);
    EXPECT_EQ(l.IndexOf(QStringLiteral("c")), -1);
    EXPECT_EQ(l.GetPictureObjByName(QStringLiteral("a")), l.PictureObj(a));
    // Sizes in the list: the picture's own, else 16 x 16.
    EXPECT_EQ(l.getImageSizeInList(a), TSize(30, 20));
    EXPECT_EQ(l.getImageSizeInList(b), TSize(16, 16));
    EXPECT_EQ(l.getImageSizeInList(99), TSize(16, 16));
    EXPECT_FALSE(l.getIsImageBroken(a));
    EXPECT_TRUE(l.getIsImageBroken(b));
    EXPECT_TRUE(l.getIsImageBroken(-1));
}

TEST(RFPictureListTest, AnUnchangedDensityReleasesNothing)
{
    TRFPictureList l;
    l.init(196, 96);
    const Integer d = l.Add(QStringLiteral("d"), std::make_unique<TRFImagePicture>(PictureOf(4, 4, Qt::red)), rfppDynamic);
    TScaled same(96);
    l.scale(&same);
    EXPECT_NE(l.getPicture(d), nullptr);
    EXPECT_EQ(l.MaxSizePx(), 196);
    TScaled higher(192);
    l.scale(&higher);
    EXPECT_EQ(l.getPicture(d), nullptr);
    EXPECT_EQ(l.MaxSizePx(), 392);
    EXPECT_EQ(l.CurrDPI(), 192);
}

TEST(RFPictureListTest, ReceivedNamesLoadOnlyFromTheWebInlineOrOurResources)
{
    TLoaderProbe probe;
    TRFPictureList l;
    struct TCase
    {
        QString Name;
        bool ToLoader;
    };
    for (const TCase &k : {TCase{QStringLiteral("https://example.ru/a.png"), true}, TCase{QStringLiteral("http://example.ru/b.png"), true},
                           TCase{QStringLiteral("www.example.ru/c.png"), true}, TCase{QStringLiteral("data:image/png;base64,AAAA"), true},
                           TCase{QStringLiteral("localbuf://key7"), true}, TCase{QStringLiteral("/etc/passwd"), false},
                           TCase{QStringLiteral("C:\\Windows\\win.ini"), false}, TCase{QStringLiteral("\\\\server\\share\\a.png"), false},
                           TCase{QStringLiteral("\\\\.\\PhysicalDrive0"), false}, TCase{QStringLiteral("file:///etc/passwd"), false},
                           TCase{QStringLiteral("../../secret.png"), false}, TCase{QStringLiteral("HTTP://example.ru/a.png"), false},
                           TCase{QStringLiteral("?res:../x"), false}, TCase{QStringLiteral("?res:a b"), false},
                           TCase{QStringLiteral("?res:"), false}}) {
        probe.Names.clear();
        const Integer i = l.AddPictureByName(k.Name);
        EXPECT_EQ(l.getStatus(i), rfppDynamic);
        l.EnsureLoaded(l.PictureObj(i));
        EXPECT_EQ(probe.Names.size(), k.ToLoader ? 1u : 0u) << k.Name.toStdString();
        if (!k.ToLoader) {
            // Refused: its status says so and it is never tried again.
            EXPECT_EQ(l.getStatus(i), rfppBroken) << k.Name.toStdString();
            EXPECT_TRUE(l.getIsImageBroken(i));
            EXPECT_TRUE(probe.Names.empty());
        }
    }
    // A list that shows the user's own files may hand a path to the loader.
    TRFPictureList own;
    own.SetAllowsLocalFiles(true);
    probe.Names.clear();
    own.EnsureLoaded(own.PictureObj(own.AddPictureByName(QStringLiteral("/home/user/photo.png"))));
    EXPECT_EQ(probe.Names.size(), 1u);
}

TEST(RFPictureListTest, InlineResourceAndOwnFilePicturesLoadAndComeBackAfterRelease)
{
    TCacheLoader cache;
    TRFPictureList l;
    l.init(196, 96);
    const QImage green = PictureOf(24, 12, QColor(0, 160, 0));
    const Integer inl = l.AddPictureByName(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(PngBytes(green).toBase64()));
    RegisterResource(RT_RCDATA, QStringLiteral("TEST_RF_PICTURE"), PngBytes(PictureOf(8, 6, Qt::blue)));
    const Integer res = l.AddPictureByName(QStringLiteral("?res:TEST_RF_PICTURE"));
    const Integer missing = l.AddPictureByName(QStringLiteral("?res:TEST_RF_NO_SUCH_PICTURE"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("own.png"));
    ASSERT_TRUE(PictureOf(5, 7, Qt::red).save(file, "PNG"));
    const Integer own = l.LoadFromFile(file);
    EXPECT_EQ(l.LoadFromFile(dir.filePath(QStringLiteral("none.png"))), -1);

    EXPECT_EQ(l.getImageSizeInList(inl), TSize(24, 12));
    EXPECT_EQ(l.getImageSizeInList(res), TSize(8, 6));
    EXPECT_TRUE(l.getIsImageBroken(missing));
    EXPECT_EQ(l.getStatus(missing), rfppBroken);
    EXPECT_EQ(l.getStatus(own), rfppDynamic);
    EXPECT_NE(l.getPicture(own), nullptr);

    // A new density releases them; each comes back on demand from where it came from.
    TScaled at144(144);
    l.scale(&at144);
    for (Integer i : {inl, res, own})
        EXPECT_EQ(l.getPicture(i), nullptr);
    EXPECT_EQ(l.getImageSizeInList(inl), TSize(24, 12));
    EXPECT_EQ(l.getImageSizeInList(res), TSize(8, 6));
    EXPECT_EQ(l.getImageSizeInList(own), TSize(5, 7));
    UnregisterResource(RT_RCDATA, QStringLiteral("TEST_RF_PICTURE"));
}

TEST(RFIPictureTest, PictureListEntriesTakeTheirFittedSizeAndAFailedOneItsBox)
{
    TTree t;
    TRFPictureList l;
    l.init(100, 96);
    const Integer wide = l.AddPicture(QStringLiteral("wide"), std::make_unique<TRFImagePicture>(PictureOf(400, 200, Qt::red)));
    const Integer failed = l.AddPictureByName(QStringLiteral("C:\\pictures\\a.png"));
    TRFIPicture *a = t.Root->AddPicture(wide, &l, -1, rfvaNone, QStringLiteral("wide"), true);
    TRFIPicture *b = t.Root->AddPicture(failed, &l, -1, rfvaNone, QString(), false);
    TRFIPicture *c = t.Root->AddPicture(7, &l, -1, rfvaNone, QString(), false);
    a->SetIndentRight(6);
    t.Format(300);
    EXPECT_EQ(a->GetWidth(), 100);
    EXPECT_EQ(a->GetHeight(), 50);
    EXPECT_EQ(a->GetMinWidth(), 100);
    // The box of a picture that failed, its side within the list's largest side.
    EXPECT_EQ(TSize(b->GetWidth(), b->GetHeight()), TSize(kRFPictureLooks.BrokenSide, kRFPictureLooks.BrokenSide));
    EXPECT_EQ(l.getStatus(failed), rfppBroken);
    TRFPictureList small;
    small.init(20, 96);
    TRFIPicture *d = t.Root->AddPicture(small.AddPictureByName(QStringLiteral("C:\\b.png")), &small, -1, rfvaNone, QString(), false);
    t.Format(300);
    EXPECT_EQ(TSize(d->GetWidth(), d->GetHeight()), TSize(20, 20));
    EXPECT_EQ(TSize(c->GetWidth(), c->GetHeight()), TSize(1, 1));
    // After a picture the pen moves on by its right indent, then the next one's left
    // indent (4) keeps them apart.
    EXPECT_EQ(b->StoredLeft(), 100 + 6 + 4);
    EXPECT_EQ(a->getImageUrl(), QStringLiteral("wide"));
    EXPECT_EQ(a->GetText(), QStringLiteral("wide"));
    EXPECT_EQ(a->GetHint(), QStringLiteral("wide"));
    EXPECT_EQ(b->ByteLen(), 1);
}

namespace {

// Pixels of aImg inside aRect near aColor (lines may be smoothed at their edges).
int PixelsNear(const QImage &aImg, const TRect &aRect, TColor aColor)
{
    int n = 0;
    for (int y = aRect.Top; y < aRect.Bottom; ++y)
        for (int x = aRect.Left; x < aRect.Right; ++x) {
            const TColor c = ColorAt(aImg, x, y);
            if (std::abs(GetRValue(c) - GetRValue(aColor)) + std::abs(GetGValue(c) - GetGValue(aColor)) +
                    std::abs(GetBValue(c) - GetBValue(aColor)) <= 12)
                ++n;
        }
    return n;
}

} // namespace

// A picture that failed to load is a framed box with a torn-picture sign, in the colours of
// the picture looks; one still on its way takes a pixel and draws nothing.
TEST(RFIPictureTest, ABrokenPictureShowsAFramedBoxWithItsSign)
{
    TFormView v(200, 120);
    TRFPictureList l;
    l.init(196, 96);
    const Integer broken = l.AddPictureByName(QStringLiteral("C:\\pictures\\a.png"));
    const Integer coming = l.AddPicture(QStringLiteral("https://example.ru/b.png"), nullptr);
    l.setStatus(coming, rfppDownloading);
    v.View->BeginUpdate();
    TRFIPicture *pic = v.View->Items()->AddPicture(broken, &l, -1, rfvaNone, QStringLiteral("a"), true);
    TRFIPicture *wait = v.View->Items()->AddPicture(coming, &l, -1, rfvaNone, QStringLiteral("b"), true);
    v.View->EndUpdate();
    v.Form->Show();
    const TRect r = pic->ItemPaintRect(true);
    ASSERT_EQ(r.Width(), kRFPictureLooks.BrokenSide);
    ASSERT_EQ(r.Height(), kRFPictureLooks.BrokenSide);
    const QImage img = kyttest::RenderWidget(v.W());
    const TRFPictureLooks &k = kRFPictureLooks;
    // The frame on all four sides, the box filled inside.
    for (const TPoint &p : {TPoint(r.Left, r.Top + 24), TPoint(r.Right - 1, r.Top + 24), TPoint(r.Left + 24, r.Top),
                            TPoint(r.Left + 24, r.Bottom - 1)})
        EXPECT_EQ(ColorAt(img, p.X, p.Y), k.BrokenFrame) << p.X << "," << p.Y;
    EXPECT_EQ(ColorAt(img, r.Left + 3, r.Top + 3), k.BrokenBack);
    // The sign: picture lines and the tear, inside the box.
    const TRect inner = Rect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
    EXPECT_GE(PixelsNear(img, inner, k.BrokenGlyph), 40);
    EXPECT_GE(PixelsNear(img, inner, k.BrokenTear), 15);
    EXPECT_EQ(TSize(wait->GetWidth(), wait->GetHeight()), TSize(1, 1));
}

TEST(RFIPictureTest, SelectedAndErasedPicturesFillTheirRectangleFirst)
{
    TFormView v(200, 80);
    v.Styles.SetSelectionColors(RGBColor(0, 0, 200), clWhite, RGBColor(0, 0, 200), clBlack);
    TRFPictureList l;
    // A picture with a transparent half: what is behind it shows there.
    QImage half = PictureOf(20, 20, Qt::transparent);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            half.setPixelColor(x, y, QColor(255, 0, 0));
    const Integer i = l.AddPicture(QStringLiteral("half"), std::make_unique<TRFImagePicture>(half));
    TRFParaStyle green;
    InitParaStyle(green);
    green.BackColor = RGBColor(0, 200, 0);
    const Integer greenPara = v.Styles.AddParaStyle(green, false);
    v.View->BeginUpdate();
    TRFItems *div = v.View->Items()->AddParagraph(greenPara);
    TRFIPicture *pic = div->AddPicture(i, &l, -1, rfvaNone, QStringLiteral("p"), true);
    v.View->EndUpdate();
    v.Form->Show();
    const TRect r = pic->ItemPaintRect(true);
    QImage img = kyttest::RenderWidget(v.W());
    EXPECT_EQ(ColorAt(img, r.Left + 3, r.Top + 3), RGBColor(255, 0, 0));
    EXPECT_EQ(ColorAt(img, r.Left + 15, r.Top + 3), RGBColor(0, 200, 0));
    // Selected as a whole: the selection colour behind it.
    v.View->SetSelBounds(pic->ByteStart(), pic->ByteLen(), false);
    img = kyttest::RenderWidget(v.W());
    EXPECT_EQ(ColorAt(img, r.Left + 3, r.Top + 3), RGBColor(255, 0, 0));
    EXPECT_EQ(ColorAt(img, r.Left + 15, r.Top + 3), RGBColor(0, 0, 200));
    // Drawn on its own with an erased background (as the animation step does): the
    // nearest container's back colour.
    v.View->SetSelBounds(0, 0, false);
    QImage own(20, 20, QImage::Format_ARGB32);
    own.fill(Qt::white);
    TCanvas c;
    c.SetDevice(&own);
    TDrawRec rec;
    const TRect data = pic->ItemRect(true);
    rec.ScrollX = data.Left;
    rec.ScrollY = data.Top;
    rec.EraseBackground = true;
    rec.Styles = &v.Styles;
    pic->Draw(c, rec);
    c.Release();
    EXPECT_EQ(ColorAt(own, 15, 3), RGBColor(0, 200, 0));
    EXPECT_EQ(ColorAt(own, 3, 3), RGBColor(255, 0, 0));
}

TEST(RFAnimationTest, WithoutAFactoryNothingAnimatesAndNoTimerRuns)
{
    TFormView v(200, 80);
    TRFPictureList l;
    const Integer i = l.AddPicture(QStringLiteral("anim1"), std::make_unique<TRFImagePicture>(PictureOf(10, 10, Qt::red)));
    EXPECT_EQ(l.PictureObj(i)->Animator(), nullptr);
    // The program's animator is there, as it is once anything animated: the view must not
    // join it.
    TRFAnimation *a = GetRFAnimation(true);
    ASSERT_NE(a, nullptr);
    v.View->BeginUpdate();
    v.View->Items()->AddPicture(i, &l, -1, rfvaNone, QString(), true);
    v.View->EndUpdate();
    v.Form->Show();
    kyttest::RenderWidget(v.W());
    EXPECT_TRUE(v.View->AnimationList().empty());
    EXPECT_FALSE(a->HasView(v.View));
    a->Step();
    EXPECT_FALSE(a->TimerRunning());
}

TEST(RFAnimationTest, OneTimerRedrawsDueFramesAndStopsWhenNothingAnimates)
{
    TTickClock clock;
    TAnimatorFactory factory;
    TTwoColourAnimator::Clock = static_cast<uint32_t>(clock.Now);
    TFormView v(200, 80);
    TRFPictureList l;
    const Integer i = l.AddPicture(QStringLiteral("anim1"), std::make_unique<TRFImagePicture>(PictureOf(10, 10, Qt::red)));
    const Integer still = l.AddPicture(QStringLiteral("still"), std::make_unique<TRFImagePicture>(PictureOf(10, 10, Qt::green)));
    ASSERT_NE(l.PictureObj(i)->Animator(), nullptr);
    EXPECT_EQ(l.PictureObj(still)->Animator(), nullptr);
    v.View->BeginUpdate();
    TRFIPicture *p1 = v.View->Items()->AddPicture(i, &l, -1, rfvaNone, QString(), true);
    TRFIPicture *p2 = v.View->Items()->AddPicture(i, &l, -1, rfvaNone, QString(), false);
    v.View->Items()->AddPicture(still, &l, -1, rfvaNone, QString(), false);
    v.View->EndUpdate();
    v.Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.Form->Widget()));
    v.W()->repaint();
    // The paint registered both items showing the animated picture, and the view once.
    EXPECT_EQ(v.View->AnimationList().size(), 2u);
    TRFAnimation *anim = GetRFAnimation(false);
    ASSERT_NE(anim, nullptr);
    EXPECT_TRUE(anim->HasView(v.View));
    EXPECT_TRUE(anim->TimerRunning());
    {
        // Another view showing the picture shares the one animator.
        TFormView other(200, 80);
        other.View->BeginUpdate();
        other.View->Items()->AddPicture(i, &l, -1, rfvaNone, QString(), true);
        other.View->EndUpdate();
        other.Form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(other.Form->Widget()));
        other.W()->repaint();
        EXPECT_EQ(GetRFAnimation(false), anim);
        EXPECT_EQ(anim->Views().size(), 2u);
    }
    EXPECT_EQ(anim->Views().size(), 1u);

    // A step when the frame is due redraws both items in the next frame's colour; the
    // timer waits for the frame after.
    const TRect r1 = p1->ItemPaintRect(true);
    const TRect r2 = p2->ItemPaintRect(true);
    ASSERT_EQ(ColorAt(Shown(v), r1.Left + 5, r1.Top + 5), RGBColor(0, 0, 255));
    clock.Now += 40;
    TTwoColourAnimator::Clock = static_cast<uint32_t>(clock.Now);
    TTwoColourAnimator::Draws = 0;
    anim->Step();
    EXPECT_EQ(TTwoColourAnimator::Draws, 2);
    QImage shown = Shown(v);
    EXPECT_EQ(ColorAt(shown, r1.Left + 5, r1.Top + 5), RGBColor(255, 0, 0));
    EXPECT_EQ(ColorAt(shown, r2.Left + 5, r2.Top + 5), RGBColor(255, 0, 0));
    EXPECT_TRUE(anim->TimerRunning());
    EXPECT_EQ(anim->TimerInterval(), 40u);
    // Before the next frame is due nothing is drawn, and the timer is set to the rest.
    clock.Now += 15;
    TTwoColourAnimator::Draws = 0;
    anim->Step();
    EXPECT_EQ(TTwoColourAnimator::Draws, 0);
    EXPECT_EQ(anim->TimerInterval(), 25u);

    // A view that stops its animations leaves, and with the last one the timer stops.
    v.View->StopAnimation();
    EXPECT_FALSE(anim->HasView(v.View));
    EXPECT_FALSE(anim->TimerRunning());
    // A freed picture item leaves the animation list of its view.
    v.View->Items()->AddPicture(i, &l, -1, rfvaNone, QString(), true);
    v.View->Format(false);
    v.W()->repaint();
    EXPECT_EQ(v.View->AnimationList().size(), 3u);
    v.View->Items()->Delete(0);
    EXPECT_EQ(v.View->AnimationList().size(), 2u);
}
