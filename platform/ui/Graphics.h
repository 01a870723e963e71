#pragma once
// Drawing as the controls do it: pens, brushes and fonts selected into a canvas that draws
// with QPainter on a widget or on a 32-bit bitmap. The rules follow the classic desktop
// drawing calls the controls were written against: rectangles exclude their right and
// bottom edges, a line excludes its last point, a negative font height is the height of
// the characters in pixels.
#include "platform/Colors.h"
#include "platform/Events.h"
#include "platform/SysUtils.h"
#include "platform/ui/Types.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegion>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;

QColor TColorToQColor(TColor aColor);
TColor QColorToTColor(const QColor &aColor);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

enum TFontPitch { fpDefault, fpVariable, fpFixed };
constexpr Byte DEFAULT_CHARSET = 1;
constexpr Byte RUSSIAN_CHARSET = 204;

struct TTextMetric
{
    Integer tmHeight = 0;
    Integer tmAscent = 0;
    Integer tmDescent = 0;
    Integer tmInternalLeading = 0;
    Integer tmExternalLeading = 0;
    Integer tmAveCharWidth = 0;
    Integer tmMaxCharWidth = 0;
};

// Something with a change notification (fonts, pens, brushes).
class TGraphicsObject
{
public:
    virtual ~TGraphicsObject() = default;
    TEvent<> OnChange;

protected:
    void Changed()
    {
        if (OnChange)
            OnChange();
    }
};

class TFont : public TGraphicsObject
{
public:
    TFont();
    // Copies name, height, style, colour, charset and pitch; not the change handler.
    void Assign(const TFont &aSource);

    QString Name() const { return FName; }
    void SetName(const QString &aName);
    // Negative: the height of the characters in pixels; positive: the cell height (with the
    // internal leading).
    Integer Height() const { return FHeight; }
    void SetHeight(Integer aHeight);
    // Points at the font's PixelsPerInch.
    Integer Size() const;
    void SetSize(Integer aPoints);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles aStyle);
    TColor Color() const { return FColor; }
    void SetColor(TColor aColor);
    Byte Charset() const { return FCharset; }
    void SetCharset(Byte aCharset);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch aPitch);
    // The density that Size is counted at (the screen's at creation).
    Integer PixelsPerInch = 96;

    QFont ToQFont() const;
    // Height, ascent and descent of the font as drawn.
    TTextMetric Metrics() const;
    bool Equals(const TFont &aOther) const;

private:
    QString FName;
    Integer FHeight = -11;
    TFontStyles FStyle = 0;
    TColor FColor = clWindowText;
    Byte FCharset = DEFAULT_CHARSET;
    TFontPitch FPitch = fpDefault;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
// Copy draws the colour; Xor combines it with what is there (drawing twice restores it);
// Not inverts what is there.
enum TPenMode { pmCopy, pmXor, pmNot };

class TPen : public TGraphicsObject
{
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor aColor);
    Integer Width() const { return FWidth; }
    void SetWidth(Integer aWidth);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle aStyle);
    TPenMode Mode() const { return FMode; }
    void SetMode(TPenMode aMode);
    void Assign(const TPen &aSource);

private:
    TColor FColor = clBlack;
    Integer FWidth = 1;
    TPenStyle FStyle = psSolid;
    TPenMode FMode = pmCopy;
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush : public TGraphicsObject
{
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor aColor);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle aStyle);
    void Assign(const TBrush &aSource);

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};

// Text layout flags of DrawText.
constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_EXPANDTABS = 0x40;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;
constexpr UINT DT_EDITCONTROL = 0x2000;
constexpr UINT DT_PATH_ELLIPSIS = 0x4000;
constexpr UINT DT_END_ELLIPSIS = 0x8000;
constexpr UINT DT_MODIFYSTRING = 0x10000;
constexpr UINT DT_RTLREADING = 0x20000;
constexpr UINT DT_WORD_ELLIPSIS = 0x40000;
constexpr UINT DT_HIDEPREFIX = 0x100000;

class TBitmap;

// Blending of AlphaBlend: source over destination, the constant alpha applied to every
// pixel; with AC_SRC_ALPHA the source's own alpha counts as well, without it the source is
// taken as opaque.
constexpr Byte AC_SRC_OVER = 0;
constexpr Byte AC_SRC_ALPHA = 1;
struct BLENDFUNCTION
{
    Byte BlendOp = AC_SRC_OVER;
    Byte BlendFlags = 0;
    Byte SourceConstantAlpha = 255;
    Byte AlphaFormat = 0;
};

class TCanvas
{
public:
    // A canvas with nothing to draw on until a device or painter is given.
    TCanvas();
    ~TCanvas();
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    // Draws on the device, opening a painter on it when first needed.
    void SetDevice(QPaintDevice *aDevice);
    // Draws through a painter someone else opened (a widget's paint event); nullptr
    // detaches it.
    void AttachPainter(QPainter *aPainter);
    // Ends our own painter so that the device can be read or resized.
    void Release();
    bool HandleAllocated() const;

    TFont &Font() { return FFont; }
    TPen &Pen() { return FPen; }
    TBrush &Brush() { return FBrush; }
    TPoint PenPos() const { return FPenPos; }

    void MoveTo(Integer aX, Integer aY);
    void LineTo(Integer aX, Integer aY);
    void Polyline(const std::vector<TPoint> &aPoints);
    void Polygon(const std::vector<TPoint> &aPoints);
    void Rectangle(const TRect &aRect);
    void Rectangle(Integer aLeft, Integer aTop, Integer aRight, Integer aBottom) { Rectangle(Rect(aLeft, aTop, aRight, aBottom)); }
    void RoundRect(const TRect &aRect, Integer aCornerWidth, Integer aCornerHeight);
    void Ellipse(const TRect &aRect);
    void FillRect(const TRect &aRect);
    // A one-pixel frame in the brush colour.
    void FrameRect(const TRect &aRect);
    // Inverts the colours inside the rectangle.
    void InvertRect(const TRect &aRect);
    // Combines the colour with what is inside the rectangle by exclusive or.
    void XorFillRect(const TRect &aRect, TColor aColor);

    TColor Pixel(Integer aX, Integer aY);
    void SetPixel(Integer aX, Integer aY, TColor aColor);

    void TextOut(Integer aX, Integer aY, const QString &aText);
    // Text inside the rectangle, clipped to it.
    void TextRect(const TRect &aRect, Integer aX, Integer aY, const QString &aText);
    TSize TextExtent(const QString &aText);
    Integer TextWidth(const QString &aText) { return TextExtent(aText).cx; }
    Integer TextHeight(const QString &aText) { return TextExtent(aText).cy; }
    TTextMetric GetTextMetrics() { return FFont.Metrics(); }
    // Lays out and draws text in the rectangle by the DT_ flags; with DT_CALCRECT draws
    // nothing and sets the rectangle's right and bottom to the text's extent. Returns the
    // height of the text.
    Integer DrawText(const QString &aText, TRect &aRect, UINT aFlags);

    void Draw(Integer aX, Integer aY, const TBitmap &aBitmap);
    void StretchDraw(const TRect &aDest, const TBitmap &aBitmap);
    void CopyRect(const TRect &aDest, const TBitmap &aSource, const TRect &aSourceRect);
    void CopyImage(const TRect &aDest, const QImage &aSource, const TRect &aSourceRect);
    // Blends the source part into the destination rectangle, stretched to it.
    bool AlphaBlend(const TRect &aDest, const TBitmap &aSource, const TRect &aSourceRect, const BLENDFUNCTION &aBlend);
    bool AlphaBlendImage(const TRect &aDest, const QImage &aSource, const TRect &aSourceRect, const BLENDFUNCTION &aBlend);

    // Clipping: none at first (everything may be drawn).
    void ExcludeClipRect(const TRect &aRect);
    void IntersectClipRect(const TRect &aRect);
    void SetClipRect(const TRect &aRect);
    void ResetClip();
    TRect ClipRect();
    // The offset added to every coordinate (a graphic control draws on its parent).
    void SetOrigin(const TPoint &aOrigin);
    TPoint Origin() const { return FOrigin; }

    // The painter under the canvas with the current clip and origin, for drawing Qt's way.
    QPainter *Painter();
    // Device pixels per unit of the canvas: the scale Qt gives the screen a window is on (1 on
    // a bitmap and on a screen Qt does not scale). A picture rendered at that many times its
    // size and drawn into its rectangle stays sharp.
    qreal PixelRatio();

private:
    QPainter *Begin();
    void ApplyPen(QPainter *aPainter);
    void ApplyBrush(QPainter *aPainter);
    void ApplyFont(QPainter *aPainter);
    void ApplyMode(QPainter *aPainter, TPenMode aMode);
    QRect DeviceRect() const;
    void DrawTextLine(QPainter *aPainter, Integer aX, Integer aY, const QString &aLine, qsizetype aUnderline);

    QPaintDevice *FDevice = nullptr;
    std::unique_ptr<QPainter> FOwnPainter;
    QPainter *FExternal = nullptr;
    TFont FFont;
    TPen FPen;
    TBrush FBrush;
    TPoint FPenPos;
    TPoint FOrigin;
    bool FClipped = false;
    QRegion FClip;
};

// The classic drop-down button of a combo box or date picker in aRect: a raised face, sunk
// while aDown (its arrow then one pixel lower and to the right), and a downward arrow
// aArrowWidth pixels wide (made odd) in the middle.
void DrawDropDownButton(TCanvas &aCanvas, const TRect &aRect, bool aDown, Integer aArrowWidth, TColor aFace,
                        TColor aArrow);


enum TPixelFormat { pfDevice, pf24bit, pf32bit };
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };

// A 32-bit bitmap: pixels in blue, green, red, alpha byte order, rows top to bottom.
class TBitmap
{
public:
    TBitmap();
    TBitmap(Integer aWidth, Integer aHeight);
    ~TBitmap();
    TBitmap(const TBitmap &) = delete;
    TBitmap &operator=(const TBitmap &) = delete;

    Integer Width() const { return FImage.width(); }
    Integer Height() const { return FImage.height(); }
    // New pixels are black and transparent; old ones are kept where they fit.
    void SetSize(Integer aWidth, Integer aHeight);
    void SetWidth(Integer aWidth) { SetSize(aWidth, Height()); }
    void SetHeight(Integer aHeight) { SetSize(Width(), aHeight); }
    bool Empty() const { return FImage.isNull() || FImage.width() == 0 || FImage.height() == 0; }

    TPixelFormat PixelFormat = pf32bit;
    TAlphaFormat AlphaFormat = afIgnored;
    // When set, pixels of TransparentColor are left out by Draw.
    bool Transparent = false;
    TColor TransparentColor = clNone;

    TCanvas &Canvas();
    // A row of pixels, 4 bytes each.
    Byte *ScanLine(Integer aRow);
    // The pixels as an image (the canvas's painter is ended first).
    const QImage &Image() const;
    void SetImage(const QImage &aImage);
    void Assign(const TBitmap &aSource);

    // BMP, PNG or JPEG data; false when it is none of them.
    bool LoadFromData(const QByteArray &aData);
    bool LoadFromFile(const QString &aFileName);
    QByteArray SaveToData(const char *aFormat = "BMP") const;

private:
    void ReleaseCanvas() const;
    QImage FImage;
    std::unique_ptr<TCanvas> FCanvas;
};

// An icon: one square picture with alpha, as a window's title-bar and task-bar icon or a
// picture taken out of an image list.
class TIcon : public TGraphicsObject
{
public:
    bool Empty() const { return FImage.isNull(); }
    Integer Width() const { return FImage.width(); }
    Integer Height() const { return FImage.height(); }
    const QImage &Image() const { return FImage; }
    void SetImage(const QImage &aImage);
    void Assign(const TIcon &aSource) { SetImage(aSource.FImage); }
    void Clear() { SetImage(QImage()); }

private:
    QImage FImage;
};
