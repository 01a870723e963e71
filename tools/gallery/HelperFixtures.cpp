/*
 * Builds forms that exercise the image, text, nine-patch, frame and view layout helpers with fixed
 * sample content. Some of it is drawn straight onto a canvas by sampler controls in their Paint
 * methods, which scale their coordinates by the control's density; the rest is given as styles and
 * items to TRFControl views, which lay it out themselves. Each builder makes a form, puts its
 * controls on it and returns it to the caller. The builders that use views each keep one static
 * style set, shared by all forms that builder makes, so the set outlives the views pointing to it.
 */
#include "tools/gallery/HelperFixtures.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/GPImageHelpers.h"
#include "SDK/Controls/SVG.h"
#include "SDK/RichView/NinePatch.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFPaint.h"
#include "platform/ui/Forms.h"

#include <QPainter>

#include <memory>

namespace kytgallery {

namespace {

const QString kHelperFont = QStringLiteral("Open Sans");

// The form gets no owner, so its lifetime is up to the caller. The negative font height follows
// the GDI convention: it gives the character height, not the height of the whole line cell.
TForm *NewHelperForm(Integer aWidth, Integer aHeight)
{
    auto *f = new TForm();
    f->SetBounds(100, 100, aWidth, aHeight);
    f->Font().SetName(kHelperFont);
    f->Font().SetHeight(-12);
    return f;
}

// Takes its position in 96 dpi units and scales it here, so callers must not scale it first. It
// leaves the canvas changed: an 11 unit font, the caption colour and a clear brush stay set for
// whatever is drawn next.
void HelperCaption(TCanvas &aCanvas, const TScaled &s, Integer aX, Integer aY, const QString &aText)
{
    aCanvas.Font().SetName(kHelperFont);
    aCanvas.Font().SetHeight(-s.px(11));
    aCanvas.Font().SetStyle(0);
    aCanvas.Font().SetColor(RGBColor(0x5A, 0x6B, 0x85));
    aCanvas.Brush().SetStyle(bsClear);
    aCanvas.TextOut(s.px(aX), s.px(aY), aText);
}

// A small landscape drawn at aWidth x aHeight pixels: sky, sun, hills.
QImage Landscape(int aWidth, int aHeight)
{
    QImage img(aWidth, aHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0x8C, 0xC4, 0xF0));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below are placed on a 48 by 32 grid, and each axis is scaled on its own. A 44 by
    // 44 picture therefore gets the factors 0.92 and 1.375, and the sun of radius 5 becomes an
    // ellipse of about 4.6 by 6.9.
    p.scale(aWidth / 48.0, aHeight / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xC2, 0x30));
    p.drawEllipse(QPointF(36, 9), 5, 5);
    p.setBrush(QColor(0x2B, 0xB2, 0x4C));
    // The hills are ellipses whose lower parts lie outside the picture. This one spans y from 24
    // to 52 on a grid 32 high, so just its rounded top is seen.
    p.drawEllipse(QPointF(12, 38), 22, 14);
    p.setBrush(QColor(0x1E, 0x8C, 0x3A));
    p.drawEllipse(QPointF(38, 40), 18, 14);
    return img;
}

// --- images and text helpers --------------------------------------------------------------

class TImageHelpersSampler : public TDPIAwareCustomControl
{
public:
    using TDPIAwareCustomControl::TDPIAwareCustomControl;

protected:
    // Draws the sections from top to bottom. The sample pictures are made anew on each paint at
    // the current scale, so a change of density needs no cached picture to be thrown away.
    void Paint() override
    {
        TCanvas &c = Canvas();
        const TScaled &s = *Scaler();
        c.Brush().SetColor(clWindow);
        c.FillRect(ClientRect());
        const QImage photo = Landscape(s.px(48), s.px(32));
        const QImage square = Landscape(s.px(44), s.px(44));

        // Rotated, and half transparent.
        HelperCaption(c, s, 8, 4, QStringLiteral("Повёрнутые: 0°, 15°, 45°, 90°, 50 %"));
        // The fifth entry repeats angle 0 because that picture shows the opacity argument instead
        // of a rotation. The pictures stand 74 units apart: turned by 45 degrees, a 48 by 32
        // picture spans about 57 units, so neighbours don't overlap.
        const double angles[] = {0, 15, 45, 90, 0};
        for (int i = 0; i < 5; ++i)
            DrawGPImageRotated(c, photo, s.px(16 + i * 74), s.px(38), angles[i], i == 4 ? 50 : 1);

        // In circles: a vector avatar, a picture, the background alone.
        HelperCaption(c, s, 8, 92, QStringLiteral("В круге: значок, снимок, фон"));
        TSVG avatar;
        avatar.LoadFromResourceName(QStringLiteral("SVG_AVATAR_MALE"));
        // The vector and the bitmap are passed as separate pointers. The three calls give the
        // first, the second and neither, so the last circle shows nothing but its colour.
        DrawGPImageInCircle(c, Bounds(s.px(16), s.px(112), s.px(44), s.px(44)), &avatar, nullptr, RGBColor(0xDC, 0xE6, 0xF3));
        DrawGPImageInCircle(c, Bounds(s.px(76), s.px(112), s.px(44), s.px(44)), nullptr, &square, clWhite);
        DrawGPImageInCircle(c, Bounds(s.px(136), s.px(112), s.px(44), s.px(44)), nullptr, nullptr, RGBColor(0xB0, 0xB8, 0xC4));

        // Thumbnails of a wide picture: the longer side fits the limit.
        HelperCaption(c, s, 230, 92, QStringLiteral("Миниатюры: 40 и 24"));
        const QImage wide = Landscape(s.px(160), s.px(90));
        // At 96 dpi the source is 160 by 90, so a limit of 40 gives a height of about 22 and a
        // limit of 24 one of about 13.
        const QImage t40 = CreateGPThumbnail(wide, s.px(40));
        const QImage t24 = CreateGPThumbnail(wide, s.px(24));
        DrawGPImageAt(t40, c, s.px(236), s.px(118));
        // The width of the first thumbnail is already in device pixels, so it is added as it is,
        // and just the gap and the start go through the scaler.
        DrawGPImageAt(t24, c, s.px(236) + t40.width() + s.px(10), s.px(118));

        // Text in rectangles by the drawing flags, each rectangle outlined.
        HelperCaption(c, s, 8, 168, QStringLiteral("Текст в прямоугольнике: влево, по центру, вправо, многоточие"));
        struct TTextCase
        {
            UINT Flags;
            QString Text;
        };
        const TTextCase cases[] = {
            {DT_LEFT | DT_TOP, QStringLiteral("Слева сверху")},
            {DT_CENTER | DT_VCENTER | DT_SINGLELINE, QStringLiteral("По центру")},
            {DT_RIGHT | DT_BOTTOM, QStringLiteral("Справа снизу")},
            {DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, QStringLiteral("Длинная строка обрезается многоточием")},
        };
        // HelperCaption has left its own smaller font on the canvas, so the size for the samples
        // must be set after the caption is drawn.
        c.Font().SetName(kHelperFont);
        c.Font().SetHeight(-s.px(12));
        // Pen, brush and text colour are set again in each pass, so the outline doesn't depend on
        // what the text drawing of the previous pass left on the canvas. The boxes start at 16,
        // 108, 200 and 292 units, each 84 wide with a gap of 8.
        for (int i = 0; i < 4; ++i) {
            const TRect r = Bounds(s.px(16 + i * 92), s.px(188), s.px(84), s.px(40));
            c.Pen().SetColor(RGBColor(0xC6, 0xCC, 0xD6));
            c.Brush().SetStyle(bsClear);
            c.Rectangle(r);
            c.Font().SetColor(RGBColor(0x18, 0x2D, 0x50));
            // The text gets a smaller copy of the rectangle so that it keeps clear of the outline:
            // at 96 dpi, 84 by 40 becomes 78 by 36. Alignment and ellipsis work against this inner
            // rectangle.
            TRect in = r;
            InflateRect(in, -s.px(3), -s.px(2));
            DrawGPTextInRect(c, QRectF(in.Left, in.Top, in.Width(), in.Height()), cases[i].Text, cases[i].Flags, 255);
        }

        // A font made smaller to fit, a measured box, text with a font of its own.
        HelperCaption(c, s, 8, 236, QStringLiteral("Шрифт по ширине, размер текста, свой шрифт"));
        const QString fit = QStringLiteral("Уменьшается, чтобы влезть");
        const TRect box = Bounds(s.px(16), s.px(256), s.px(120), s.px(24));
        c.Pen().SetColor(RGBColor(0xC6, 0xCC, 0xD6));
        // This box is an outline and not a filled rectangle because the brush is still clear from
        // the caption drawn above.
        c.Rectangle(box);
        c.Font().SetColor(RGBColor(0x18, 0x2D, 0x50));
        // The helper may return no font, in which case the box stays empty. The width it has to
        // fit is 6 units less than the box, 114 of 120 at 96 dpi, which leaves room at the sides.
        if (const std::optional<QFont> font = CreateGPFontForText(c, fit, 0.6, box.Width() - s.px(6)))
            DrawGPTextWithFont(c, *font, QRectF(box.Left, box.Top, box.Width(), box.Height()), 255, true, true, fit);
        const QString measured = QStringLiteral("Размер измерен");
        // The size is measured with the canvas font as it is now, and the text is drawn with that
        // same font below. Changing the font name, height or style in between would make the box
        // wrong.
        const QSizeF m = MeasureGPText(c, measured);
        const QRectF mr(s.px(156), s.px(258), m.width(), m.height());
        c.Pen().SetColor(RGBColor(0xF2, 0x8C, 0x28));
        // The measured size has fractions, so the box is rounded outwards and moved one pixel
        // further on each side. With a left edge of 156 and a width of 83.4, the right edge 239.4
        // becomes 241 and the left one 155, so the line doesn't cut the text.
        c.Rectangle(Rect(static_cast<Integer>(mr.left()) - 1, static_cast<Integer>(mr.top()) - 1,
                         static_cast<Integer>(std::ceil(mr.right())) + 1, static_cast<Integer>(std::ceil(mr.bottom())) + 1));
        DrawGPTextInRect(c, mr, measured, DT_LEFT | DT_TOP | DT_SINGLELINE, 255);
        // The bold font is a copy, so the canvas keeps its own. The text is drawn with an opacity
        // of 160 out of 255, about 63 percent.
        QFont bold = CreateGPFontFromCanvas(c);
        bold.setBold(true);
        c.Font().SetColor(RGBColor(0xE0, 0x3C, 0x31));
        DrawGPTextWithFont(c, bold, QRectF(s.px(272), s.px(256), s.px(116), s.px(24)), 160, true, false,
                           QStringLiteral("Полупрозрачный"));
    }
};

// --- nine-patch bubbles ---------------------------------------------------------------------

// The stored pictures stretched directly: corners keep their size at every width and height.
class TNinePatchSampler : public TDPIAwareCustomControl
{
public:
    using TDPIAwareCustomControl::TDPIAwareCustomControl;

protected:
    void Paint() override
    {
        TCanvas &c = Canvas();
        const TScaled &s = *Scaler();
        c.Brush().SetColor(RGBColor(0xF4, 0xF6, 0xF9));
        c.FillRect(ClientRect());
        TNinePatchDrawer in, out;
        in.LoadFromResName(QStringLiteral("BG_INCOMMING_MSG1_9PNG"));
        out.LoadFromResName(QStringLiteral("BG_OUTGOING_MSG2_9PNG"));
        // Both the smallest content and the content offsets come from the picture itself, so the
        // first size follows the picture when it is replaced. A content width of 10 with offsets
        // of 8 and 6 would give a bubble 26 wide.
        const TPoint min = in.getMinContent();
        const TRect &o = in.contentOffsets();
        // The smallest bubble the picture allows, then wider and higher ones.
        const Integer sizes[][2] = {{min.X + o.Left + o.Right + 2, min.Y + o.Top + o.Bottom + 2}, {s.px(90), s.px(44)},
                                    {s.px(130), s.px(60)}};
        // The position runs on by each bubble's width plus 10, and the outgoing bubble takes up
        // where the loop stops. At 96 dpi that is 258 plus the width of the smallest bubble; with
        // its own 70, the row fits a width of 380 as long as the smallest one is at most 52 wide.
        Integer x = s.px(8);
        for (const auto &size : sizes) {
            in.Draw(c, Bounds(x, s.px(8), size[0], size[1]));
            x += size[0] + s.px(10);
        }
        out.Draw(c, Bounds(x, s.px(8), s.px(70), s.px(40)));
    }
};

// Ties a stored picture to a background in two steps: the drawer goes into the style set's picture
// list, which takes it over, and its index goes into a new background. The number written to
// aBackground has meaning just within aStyles. The caller sees to it that this runs once for each
// picture.
void AddNinePatch(TRFStyles &aStyles, const QString &aName, Integer &aBackground)
{
    auto drawer = std::make_unique<TNinePatchDrawer>();
    drawer->LoadFromResName(aName);
    // The record is initialised first, so the fields not set here hold their defaults.
    TRFBackground bg;
    InitBackground(bg);
    bg.ImageIndex = aStyles.BgPicList()->Add(aName, std::move(drawer));
    aBackground = aStyles.AddBackground(bg, false);
}

// --- container painting -----------------------------------------------------------------------

QImage DotsTile(int aSide)
{
    QImage img(aSide, aSide, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0xEE, 0xF3, 0xFA));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8C, 0xB4, 0xE0));
    // The dot sits in the middle with a radius of a quarter of the side, so it never touches the
    // edge and the tile repeats without a seam. A side of 14 gives a radius of 3.5 and 7 pixels
    // between neighbouring dots.
    p.drawEllipse(QPointF(aSide / 2.0, aSide / 2.0), aSide / 4.0, aSide / 4.0);
    return img;
}

// --- view helpers ---------------------------------------------------------------------------

// The frame of a view whose border widths follow the view's density (widths at 96 dpi).
class TScaledFrameBg : public TRFCFrameBgObject
{
public:
    // The base class gets the widths as they were given; the copy in FBorders96 is what the
    // overrides below scale on each call.
    TScaledFrameBg(TRFControl *aOwner, const TRect &aBorders96, TColor aBorderColor, TColor aFillColor)
        : TRFCFrameBgObject(aOwner, aBorders96, aBorderColor, aFillColor), FBorders96(aBorders96), FColor(aBorderColor)
    {
    }
    // Must use the same widths as drawBorders, or the content would run under the frame or leave a
    // gap beside it. At 144 dpi a border of 6 takes 9 pixels from its side.
    TRect contentRect(const TRect &aBounds) const override
    {
        TRect r = aBounds;
        DeflateRectBy(r, Sides());
        return r;
    }
    // Fills four strips, measured inwards from the outer edges. They overlap in the corners, which
    // doesn't show because they share one colour; a side with width 0 gives an empty strip.
    void drawBorders(TCanvas &aCanvas, const TRect &aBounds) override
    {
        const TRect b = Sides();
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(FColor);
        aCanvas.FillRect(Rect(aBounds.Left, aBounds.Top, aBounds.Left + b.Left, aBounds.Bottom));
        aCanvas.FillRect(Rect(aBounds.Left, aBounds.Top, aBounds.Right, aBounds.Top + b.Top));
        aCanvas.FillRect(Rect(aBounds.Right - b.Right, aBounds.Top, aBounds.Right, aBounds.Bottom));
        aCanvas.FillRect(Rect(aBounds.Left, aBounds.Bottom - b.Bottom, aBounds.Right, aBounds.Bottom));
    }

private:
    // Reads the owner's density on every call instead of storing scaled widths, so a change of
    // density takes effect at the next layout or paint. Without an owner the widths stay as given
    // for 96 dpi.
    TRect Sides() const
    {
        const TScaled s(Owner() ? Owner()->CurrentPPI() : 96);
        return s.pxOffsets(FBorders96);
    }
    TRect FBorders96;
    TColor FColor;
};

// The parent is also the owner, so the view goes away with its form. The view receives a pointer
// to the style set, which therefore has to live as long as the view does. The width of 100 is just
// a start value that the alignment replaces; aHeight matters for views aligned to the top or
// bottom, not for one that fills the rest.
TRFControl *NewView(TWinControl *aParent, TRFStyles *aStyles, TAlign aAlign, Integer aHeight)
{
    auto *view = new TRFControl(aParent);
    view->SetStyles(aStyles);
    view->SetBounds(0, 0, 100, aHeight);
    view->SetAlign(aAlign);
    view->SetParent(aParent);
    view->SetColor(clWhite);
    view->drawLinkInfo.onlyTextStyle = -1;
    return view;
}

// Returns the number of the style within aStyles, which the builders use directly for text and as
// the base of their bold or coloured variants. The font is stored by its id in that same set, so
// neither number can be used with another set.
Integer BaseTextStyle(TRFStyles &aStyles, Integer aSize = 12)
{
    TRFTextStyle base;
    base.FontID = aStyles.GetFontID(kHelperFont);
    base.Size = aSize;
    return aStyles.AddTextStyle(base, true);
}

} // namespace

TCustomForm *BuildImageHelpers()
{
    TForm *f = NewHelperForm(392, 292);
    auto *sampler = new TImageHelpersSampler(f);
    sampler->SetAlign(alClient);
    sampler->SetParent(f);
    return f;
}

// Message bubbles of a view drawn from their nine-patch pictures: the picture stretched round
// the text, its content offsets added to the text margins.
TCustomForm *BuildNinePatch()
{
    // Static because the returned form's view goes on using the styles after this function has
    // ended. Every later form built here shares them.
    static TRFStyles styles;
    static Integer bgIn = -1, bgOut = -1;
    // A negative number marks the first call. Both backgrounds are registered together, so testing
    // one of them is enough, and later calls reuse the stored numbers.
    if (bgIn < 0) {
        AddNinePatch(styles, QStringLiteral("BG_INCOMMING_MSG1_9PNG"), bgIn);
        AddNinePatch(styles, QStringLiteral("BG_OUTGOING_MSG1_9PNG"), bgOut);
    }
    TForm *f = NewHelperForm(380, 226);
    auto *sampler = new TNinePatchSampler(f);
    sampler->SetBounds(0, 0, 380, 80);
    sampler->SetAlign(alTop);
    sampler->SetParent(f);
    TRFControl *view = NewView(f, &styles, alClient, 160);
    view->SetColor(RGBColor(0xF4, 0xF6, 0xF9));
    const Integer text = BaseTextStyle(styles, 13);
    const Integer bold = styles.AddTextStyle2(RGBColor(0x28, 0x3C, 0x6E), fsBold, text, 0, true);
    // Makes a paragraph style for one side of the conversation. Its number is local to this view,
    // while the text styles and the background come from the shared set.
    const auto bubble = [&](Integer aBg, bool aOut) {
        TRFParaStyle ps;
        InitParaStyle(ps);
        ps.BorderStyle = rfbs9Png;
        ps.Background = aBg;
        // The order is left, top, right, bottom. The wide margin of 50 lies on the side away from
        // the bubble's own edge, so a long message wraps before it reaches the opposite side.
        ps.Margin = aOut ? TRect(50, 2, 1, 2) : TRect(1, 2, 50, 2);
        ps.TextMargin = TRect(3, 1, 3, 1);
        ps.WAlign = aOut ? rfaRight : rfaLeft;
        // Wrapping the content in both directions makes the bubble as large as its text; without
        // it a short answer would not show how the picture shrinks.
        ps.LayoutWidth = rflWrapContent;
        ps.LayoutHeight = rflWrapContent;
        return view->addLocalParaStyleNo(ps);
    };
    const Integer pin = bubble(bgIn, false), pout = bubble(bgOut, true);
    view->BeginUpdate();
    // The name and the message are two texts in one paragraph, so they share a single bubble.
    TRFItems *m1 = view->Items()->AddParagraph(pin);
    m1->AddText(QStringLiteral("Анна"), bold, -1, true);
    m1->AddText(QStringLiteral("Совещание переносится на четверг, в 11:00."), text, -1, true);
    TRFItems *m2 = view->Items()->AddParagraph(pout);
    m2->AddText(QStringLiteral("Хорошо, буду."), text, -1, true);
    TRFItems *m3 = view->Items()->AddParagraph(pin);
    m3->AddText(QStringLiteral("Ок"), text, -1, true);
    view->EndUpdate();
    return f;
}

// Container painting: 3D and flat frames of several widths, a background picture in each repeat
// mode, and a view scrolled past a sticky header that stays pinned to its top edge.
TCustomForm *BuildContainers()
{
    static TRFStyles styles;
    static Integer tile = -1;
    // The tile is registered once and its index kept, since the style set outlives the form. It is
    // made at 14 pixels whatever the density.
    if (tile < 0)
        tile = styles.BgPicList()->Add(QStringLiteral("dots"), std::make_unique<TRFImagePicture>(DotsTile(14)));
    TForm *f = NewHelperForm(420, 262);
    TRFControl *sticky = NewView(f, &styles, alBottom, 96);
    TRFControl *view = NewView(f, &styles, alClient, 300);
    const Integer text = BaseTextStyle(styles, 12);
    const Integer bold = styles.AddTextStyle2(RGBColor(0x18, 0x2D, 0x50), fsBold, text, 0, true);

    // Returns the number of a paragraph style local to the upper view. The corner diameter is
    // stored in eight bits, so a value above 255 would wrap round: 256 would become 0, a square
    // corner.
    const auto frame = [&](TRFBorderStyle aStyle, const TRect &aWidths, TColor aBorder, TColor aBack, Integer aRound = 0) {
        TRFParaStyle ps;
        InitParaStyle(ps);
        ps.BorderStyle = aStyle;
        ps.BorderWidth = aWidths;
        ps.BorderColor = aBorder;
        ps.BackColor = aBack;
        ps.roundCornersDiameter = static_cast<uint8_t>(aRound);
        ps.Margin = TRect(6, 3, 6, 3);
        ps.TextMargin = TRect(8, 4, 8, 4);
        ps.LayoutWidth = rflWrapContent;
        return view->addLocalParaStyleNo(ps);
    };
    // The background goes into the shared style set and the paragraph style into the view, so the
    // view's style refers to the set by number.
    const auto background = [&](TRFBeckgroundRepeat aMode, TRFAlign aAlign, TRFVAlign aVAlign) {
        TRFBackground bg;
        InitBackground(bg);
        bg.ImageIndex = tile;
        bg.RepeatMode = aMode;
        bg.Align = aAlign;
        bg.VAlign = aVAlign;
        TRFParaStyle ps;
        InitParaStyle(ps);
        ps.Background = styles.AddBackground(bg, false);
        ps.BorderColor = RGBColor(0xC6, 0xCC, 0xD6);
        ps.BorderWidth = RectAllSides(1);
        ps.Margin = TRect(6, 3, 6, 3);
        ps.TextMargin = TRect(6, 2, 6, 2);
        // The minimum size gives the pattern room to show behind a short caption: 44 units hold
        // three rows of the 14 pixel tile at 96 dpi.
        ps.MinHeight = 44;
        ps.MinWidth = 118;
        ps.LayoutWidth = rflWrapContent;
        return view->addLocalParaStyleNo(ps);
    };
    const TColor blue = RGBColor(0x65, 0x79, 0x9E), pale = RGBColor(0xEE, 0xF3, 0xFA);
    view->BeginUpdate();
    struct TFrame
    {
        Integer Para;
        QString Name;
    };
    // Building the array already registers the styles, as each entry calls frame(). Widths are
    // given as left, top, right, bottom, so the fourth entry has a line of 2 on the left and one
    // of 1 at the bottom.
    const TFrame frames[] = {
        {frame(rfbs3DRaised, RectAllSides(1), blue, pale), QStringLiteral("Выпуклая, 1")},
        {frame(rfbs3DRaised, RectAllSides(3), blue, pale), QStringLiteral("Выпуклая, 3")},
        {frame(rfbs3DLowered, RectAllSides(2), blue, pale), QStringLiteral("Вдавленная, 2")},
        {frame(rfbsFlat, TRect(2, 0, 0, 1), blue, pale), QStringLiteral("Плоская 2, 0, 0, 1")},
        {frame(rfbsFlat, TRect(4, 1, 1, 1), RGBColor(0x4A, 0x73, 0xBE), RGBColor(0xF3, 0xF4, 0xF7)),
         QStringLiteral("Полоса слева")},
        {frame(rfbsRoundRect, RectAllSides(1), blue, pale, 12), QStringLiteral("Скруглённая")},
    };
    for (int i = 0; i < 6; ++i) {
        TRFItems *box = view->Items()->AddParagraph(frames[i].Para);
        // The two flags say whether the box starts a row and whether it ends one. Boxes 0 and 3
        // start a row, 2 and 5 end it, which gives two rows of three.
        box->setBreakLineInfo(i % 3 == 0, i % 3 == 2);
        box->AddText(frames[i].Name, text, -1, true);
    }
    struct TBackground
    {
        Integer Para;
        QString Name;
    };
    const TBackground backgrounds[] = {
        {background(rfbrNoRepeat, rfaCenter, rfvaCenter), QStringLiteral("Один раз")},
        {background(rfbrRepeatX, rfaNone, rfvaBottom), QStringLiteral("По горизонтали")},
        {background(rfbrRepeatY, rfaRight, rfvaNone), QStringLiteral("По вертикали")},
        {background(rfbrRepeatXY, rfaNone, rfvaNone), QStringLiteral("Всюду")},
        {background(rfbrStrech, rfaNone, rfvaNone), QStringLiteral("Растянута")},
    };
    for (int i = 0; i < 5; ++i) {
        TRFItems *box = view->Items()->AddParagraph(backgrounds[i].Para);
        // Five boxes don't fill two rows of three, so the last one has to end its row explicitly:
        // for i = 4 the remainder is 1, not 2. Adding a background means changing this test and
        // the loop's bound too.
        box->setBreakLineInfo(i % 3 == 0, i % 3 == 2 || i == 4);
        box->AddText(backgrounds[i].Name, bold, -1, true);
    }
    view->EndUpdate();

    // A header that stays at the top while the lines below it scroll.
    TRFParaStyle head;
    InitParaStyle(head);
    head.BackColor = RGBColor(0x18, 0x2D, 0x50);
    head.TextMargin = TRect(8, 3, 8, 3);
    // Registered with the sticky view and not with the one above, because local paragraph numbers
    // belong to the view that gave them out.
    const Integer headPara = sticky->addLocalParaStyleNo(head);
    const Integer white = styles.AddTextStyle2(clWhite, fsBold, text, 0, true);
    TRFParaStyle line;
    InitParaStyle(line);
    line.TextMargin = TRect(8, 1, 8, 1);
    const Integer linePara = sticky->addLocalParaStyleNo(line);
    sticky->BeginUpdate();
    TRFItems *header = sticky->Items()->AddParagraph(headPara);
    header->AddText(QStringLiteral("Закреплённый заголовок"), white, -1, true);
    header->Include(dipSticky);
    // Twelve lines can't fit: the view is 96 units high, which would leave 8 for each line, less
    // than the text size. So there is something to scroll.
    for (int i = 1; i <= 12; ++i)
        sticky->Items()->AddParagraph(linePara)->AddText(QStringLiteral("Строка %1 под заголовком").arg(i), text, -1, true);
    sticky->EndUpdate();
    // Done after EndUpdate, when all items are in and the total height covers them. Half of that
    // height is well below the header's own place at the start, so the header can be seen just
    // because it is pinned.
    sticky->ScrollTo(sticky->TotalHeight() / 2);
    return f;
}

// The view helpers: a frame background round a view's items, search words highlighted in its
// text, a view whose height follows two lines of its content, and text with line breaks
// wrapped into lines.
TCustomForm *BuildViewHelpers()
{
    static TRFStyles styles;
    TForm *f = NewHelperForm(360, 250);
    const Integer text = BaseTextStyle(styles, 12);
    const Integer grey = styles.AddTextStyle2(RGBColor(0x5A, 0x6B, 0x85), 0, text, -1, true);

    // Auto height: as high as two lines of its text, whatever the text's length.
    TRFControl *two = NewView(f, &styles, alTop, 200);
    two->SetColor(RGBColor(0xE1, 0xFF, 0xFF));
    // The height of 200 passed to NewView is not the final one here. As this view is aligned to
    // the top, its computed height also decides where the framed view below begins.
    two->setAutoHeightInfo(2, 400, false);
    TRFParaStyle pad;
    InitParaStyle(pad);
    pad.TextMargin = TRect(6, 0, 6, 0);
    two->BeginUpdate();
    // The text is added to the root items and not to a paragraph of its own, so the margins are
    // set on the root.
    two->Items()->SetParaID(two->addLocalParaStyleNo(pad));
    two->Items()->AddText(QStringLiteral("Высота по двум строкам: длинный текст публичной заметки, который не помещается "
                                         "в две строки, показан лишь в их высоту, а остальное ждёт прокрутки."),
                          text, -1, true);
    two->EndUpdate();

    // A framed view with highlighted search words and a text of several lines, longer than
    // the view, shown from its start.
    TRFControl *view = NewView(f, &styles, alClient, 200);
    // The frame gets the view as its owner because that is where it reads the density for its
    // border widths.
    view->setFrameBgObj(new TScaledFrameBg(view, TRect(6, 6, 6, 6), RGBColor(0xDC, 0xE6, 0xF3), RGBColor(0xFB, 0xFC, 0xFE)));
    view->SetHighLiteWordEx(QStringLiteral("отчёт"), QString(), true);
    view->BeginUpdate();
    // The same margins are registered again, since the number given out by the first view is not
    // valid in this one.
    view->Items()->SetParaID(view->addLocalParaStyleNo(pad));
    // The search word occurs here alone, as the beginning of a longer form and with a capital
    // letter, so the highlighting can be compared for all three.
    view->Items()->AddText(QStringLiteral("Поиск «отчёт»: отчёт за квартал, отчёты отделов и годовой Отчёт."), text, -1,
                           true);
    // Holds the cases that line splitting has to handle: plain breaks, one line too long for the
    // width, and two breaks in a row that make an empty line.
    view->Items()->AddText(QStringLiteral("Текст с переводами строк:\r\nпервая строка\r\nвторая, длинная строка, которая "
                                          "не помещается в ширину и переносится по словам\r\n\r\nпосле пустой строки\r\n"
                                          "и ещё строки\r\nдо конца окна\r\nи дальше, за его краем:\r\nих видно, если прокрутить\r\n"
                                          "вниз\r\nдо последней"),
                           grey, -1, true);
    view->EndUpdate();
    return f;
}

} // namespace kytgallery
