#pragma once
// Static items: a caption and/or an image laid out as one block with a paragraph style of
// its own (margins, border, background, size limits), measured as a unit and never broken
// across lines. Buttons, element panels, date separators and captions derive from them.
// A static item reads its paragraph record through its view, so local paragraph styles and
// nine-patch backgrounds apply to it.
#include "SDK/RichView/RFBadge.h"
#include "SDK/RichView/RFItems.h"

#include <QString>

class TCustomImageList;
class TRFPictureList;

enum TRFIStaticProp : unsigned { rfispCanMultiline = 1, rfispContainWordBreak = 2 };
using TRFIStaticProps = unsigned;

enum TRFImageLayout : uint8_t { rfilImageLeft, rfilImageRight, rfilImageTop, rfilImageBottom };

// Where a static item's image comes from: an image list (plain or stretchable) or a
// picture list, or neither.
struct TRFImageSource
{
    TCustomImageList *List = nullptr;
    TRFPictureList *PicList = nullptr;
    bool IsEmpty() const { return !List && !PicList; }
    friend bool operator==(const TRFImageSource &, const TRFImageSource &) = default;
};

class TRFIStatic : public TRFItem
{
public:
    explicit TRFIStatic(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIStatic"); }

    Integer GetWidth() const override { return FWidth; }
    Integer GetHeight() const override { return FHeight; }
    void Format(TRFFormatObj &aFObj) override;
    void ApplyAlign(Integer aDX, Integer aReserved, Integer aFree, Integer aReserved2, Integer aParentWidth) override;
    Integer GetMinWidth() const override;
    Integer GetBaseLine() const override;
    TRFVAlign getLayoutVAlign() const override;
    TRFAlign getLayoutAlign() const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    // The base paint rectangle less the margins and border widths, and also less the text
    // margins when aOnlyData.
    TRect ItemPaintRect(bool aOnlyData) const override;

    // The text drawn (the item's text here).
    virtual QString GetDrawText() const { return GetText(); }
    // The image index is valid in the image source.
    virtual bool getHasImage() const;
    virtual TRFImageSource GetImageList() const { return TRFImageSource(); }
    virtual Integer GetImageIndex() const { return -1; }
    // The image's size as drawn: an image list's cell, a picture fitted into its list's
    // largest side; (0, 0) without an image.
    virtual TSize getImageSize() const;
    virtual TRFImageLayout GetImageLayout() const { return rfilImageLeft; }
    // Gap between image and text at 96 dpi.
    virtual Integer GetIndentImage() const { return 3; }
    // Drawing opacity 0..255.
    virtual Byte GetAlpha() const { return 255; }
    // The alternate image of a blinking image (nullptr: none).
    virtual const TRFBlinkImgInfo *getBlinkImgInfo() const { return nullptr; }
    // The paragraph record from the view (a cleared one without a view), its width layout
    // made a rule of the item: fill-parent marks the item so.
    virtual bool FillParaStyle(TRFParaStyle &aStyle) const;
    // Splits the content rectangle into the image's and the text's.
    virtual void CalcImageTextRects(const TRect &aContentRect, const TSize &aTextSize, const TSize &aImageSize,
                                    TRect &aImageRect, TRect &aTextRect) const;
    virtual void DrawBackgrnd(TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle);
    virtual void DrawImage(TCanvas &aCanvas, const TRect &aImageRect, TDrawRec &aRec);
    virtual void DrawTextIn(TCanvas &aCanvas, const TRect &aTextRect, TDrawRec &aRec, const QString &aText);
    // The size of the content: text and image with the gap between them.
    virtual TSize getAdjustedSize() const;

    // The adjusted size plus the left indent (with aWithIndent) plus the client offsets of
    // the record (the item's own when nullptr).
    TSize getAdjustedSizeWithOffs(const TRFParaStyle *apParaStyle, bool aWithIndent) const;
    // Margin + text margin + border width per side; zero when the record cannot be had.
    TRect GetClientOffsets(const TRFParaStyle *apParaStyle = nullptr) const;
    // The size of the draw text in the item's style (0 x 0 for none).
    TSize MeasureDrawText() const;
    // The blink step draws the image of aIndex of the item's source at aAt in the size
    // the item shows it; false when nothing was drawn.
    bool DrawBlinkImage(TCanvas &aCanvas, Integer aIndex, const TPoint &aAt) const;

    TRFIStaticProps PropsEx() const { return FPropsEx; }
    void SetPropsEx(TRFIStaticProps aValue) { SetLayoutField(FPropsEx, aValue); }
    Integer ParaID() const { return FParaID; }
    void SetParaID(Integer aValue);

protected:
    // Makes the record's width layout a rule of the item: fill-parent (plain or
    // proportional) marks the item, no layout becomes wrap-content.
    void TakeWidthLayout(TRFParaStyle &aStyle) const;
    // The item lies wholly inside the selection of the record.
    bool IsWhollySelected(const TDrawRec &aRec) const;

    TRFIStaticProps FPropsEx = 0;
    Integer FWidth = 0;
    Integer FHeight = 0;
    Integer FParaID = -1;
};

class TRFICaption : public TRFIStatic
{
public:
    explicit TRFICaption(TRFItems *aParent) : TRFIStatic(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFICaption"); }
    // A caption appended at the bottom of aParent, continuing its line.
    static TRFICaption *addCaption(TRFItems *aParent, const QString &aCaption, Integer aStyleNo);

    // The copied text: Text, or the Caption when Text is empty.
    QString GetText() const override { return FText.isEmpty() ? FCaption : FText; }
    QString GetHint() const override { return FHint; }
    Integer GetIndentLeft() const override { return FIndentLeft; }
    // The drawn text: Caption, or Text when Caption is empty.
    QString GetDrawText() const override { return FCaption.isEmpty() ? FText : FCaption; }

    const QString &TextValue() const { return FText; }
    void SetText(const QString &aValue);
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &aValue);
    const QString &Hint() const { return FHint; }
    void SetHint(const QString &aValue) { FHint = aValue; }
    uint8_t IndentLeft() const { return FIndentLeft; }
    void SetIndentLeft(uint8_t aValue) { SetLayoutField(FIndentLeft, aValue); }

protected:
    QString FText;
    QString FCaption;
    QString FHint;
    uint8_t FIndentLeft = 0;
};

class TRFICaptionImage : public TRFICaption
{
public:
    explicit TRFICaptionImage(TRFItems *aParent) : TRFICaption(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFICaptionImage"); }
    static TRFICaptionImage *newInstance(TRFItems *aParent, TCustomImageList *aImageList, Integer aImageIndex,
                                         const QString &aCaption, Integer aStyleNo);
    static TRFICaptionImage *newInstance(TRFItems *aParent, TRFPictureList *aImageList, Integer aImageIndex,
                                         const QString &aCaption, Integer aStyleNo);

    void Format(TRFFormatObj &aFObj) override;
    void ApplyAlign(Integer aDX, Integer aReserved, Integer aFree, Integer aReserved2, Integer aParentWidth) override;
    TRFImageSource GetImageList() const override { return FImageList; }
    Integer GetImageIndex() const override { return FImgInd; }
    TRFImageLayout GetImageLayout() const override { return FImageLayout; }
    Integer GetIndentImage() const override { return FImageIndent; }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;

    // False when unchanged. Another image of the same size (both indexes 0 or more) only
    // repaints; a change to or from no image re-formats.
    bool setNewImageIndex(Integer aNewImageIndex);

    TRFImageSource ImageList() const { return FImageList; }
    void SetImageList(TCustomImageList *aList);
    void SetImageList(TRFPictureList *aList);
    Integer ImageIndex() const { return FImgInd; }
    uint8_t IndentRight() const { return FIndentRight; }
    void SetIndentRight(uint8_t aValue) { SetLayoutField(FIndentRight, aValue); }
    uint8_t IndentImage() const { return FImageIndent; }
    void SetIndentImage(uint8_t aValue) { SetLayoutField(FImageIndent, aValue); }
    TRFImageLayout ImageLayout() const { return FImageLayout; }
    void SetImageLayout(TRFImageLayout aValue);

protected:
    TRFImageSource FImageList;
    Integer FImgInd = -1;
    uint8_t FIndentRight = 0;
    uint8_t FImageIndent = 4;
    TRFImageLayout FImageLayout = rfilImageLeft;
};
