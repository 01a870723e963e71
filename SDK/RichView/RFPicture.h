#pragma once
// The picture leaf: one image of an image list (plain or stretchable) or of a picture list,
// shown inline with text. An image list gives its cell size; a picture list its entry's
// size fitted into the list's largest side. A picture that failed to load shows a framed
// "broken picture" box instead, so that the reader sees something is missing; an entry
// still on its way (or out of the list) takes 1 x 1.
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFPictureList.h"

// How a picture that failed to load is shown: a square box (its side at 96 dpi, never
// larger than the list's largest side) with a frame, and a drawn sign of a torn picture.
struct TRFPictureLooks
{
    Integer BrokenSide = 48;
    TColor BrokenBack = RGBColor(248, 249, 251);
    TColor BrokenFrame = RGBColor(196, 202, 212);
    TColor BrokenGlyph = RGBColor(150, 158, 172);
    TColor BrokenTear = RGBColor(210, 80, 70);
};
inline const TRFPictureLooks kRFPictureLooks;

class TImageListExStretch;
class TRFIPicture : public TRFItem
{
public:
    explicit TRFIPicture(TRFItems *aParent);
    TRFIPicture(TRFItems *aParent, Integer aImgIndex, TCustomImageList *aImageList);
    TRFIPicture(TRFItems *aParent, Integer aImgIndex, TRFPictureList *aPictureList);
    QString ClassName() const override { return QStringLiteral("TRFIPicture"); }

    void Format(TRFFormatObj &aFObj) override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    // Draws the image into aImgRect (paint coordinates) with aDrawStyle.
    virtual void DrawImgIn(TCanvas &aCanvas, const TDrawRec &aRec, const TRect &aImgRect, TDrawingStyle aDrawStyle);
    // A picture's width and height come from one size: a kind of picture sized its own way
    // overrides GetSize only.
    Integer GetWidth() const final { return GetSize().cx; }
    Integer GetHeight() const final { return GetSize().cy; }
    TSize GetSize() const override { return PictureSize(); }
    Integer GetMinWidth() const override { return GetWidth(); }
    Integer GetIndentLeft() const override { return FIndent; }
    QString GetText() const override { return FAltText; }
    QString GetHint() const override { return FAltText; }
    TRFVAlign getLayoutVAlign() const override;
    TRFAlign getLayoutAlign() const override;
    // The picture-list entry's name (its address); empty for an image list.
    QString getImageUrl() const;
    // The picture's size in the view. A plain image list's cell size is a 96-dpi size like
    // every other length, so its pictures grow with the density of the view; a stretchable
    // list is already the copy made for that density.
    TSize ShownSize() const { return PictureSize(); }
    // Image aIndex of aList at aAt (paint coordinates) in the size this item shows a picture
    // of that list; false when nothing could be drawn.
    bool DrawImageOf(TCanvas &aCanvas, TCustomImageList *aList, Integer aIndex, const TPoint &aAt) const;

    const QString &AltText() const { return FAltText; }
    void SetAltText(const QString &aValue) { FAltText = aValue; }
    uint8_t Indent() const { return FIndent; }
    void SetIndent(uint8_t aValue) { SetLayoutField(FIndent, aValue); }
    uint8_t IndentRight() const { return FIndentRight; }
    void SetIndentRight(uint8_t aValue) { SetLayoutField(FIndentRight, aValue); }
    TRFVAlign VAlign() const { return FYAlign; }
    void SetVAlign(TRFVAlign aValue) { SetLayoutField(FYAlign, aValue); }
    TRFAlign XAlign() const { return FXAlign; }
    void SetXAlign(TRFAlign aValue) { SetLayoutField(FXAlign, aValue); }
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    // The list the picture comes from: an image list or a picture list, never both.
    TCustomImageList *ImageList() const { return FImageList; }
    void SetImageList(TCustomImageList *aValue);
    TRFPictureList *PictureList() const { return FPictureList; }
    void SetPictureList(TRFPictureList *aValue);

private:
    // The size the item takes; 1 x 1 when the list cannot say.
    TSize PictureSize() const;
    // The size a picture of aList is shown at in this view.
    TSize ShownSizeOf(const TCustomImageList &aList) const;
    TSize ShownSizeOf(const TCustomImageList &aList, bool aStretches) const;
    // The nearest back colour for a picture drawn on a cleared background.
    TColor NearestBackColor() const;
    // A picture-list entry that failed to load (after trying to load it).
    bool IsBrokenEntry() const;
    // The box shown for a broken picture, drawn into aRect.
    void DrawBrokenBox(TCanvas &aCanvas, const TRect &aRect) const;

    QString FAltText;
    Integer FImageIndex = -1;
    mutable TCustomImageList *FImageList = nullptr;
    // FImageList as a stretching list, or nil: told once when the list is set, not asked
    // at every measure.
    mutable TImageListExStretch *FStretchList = nullptr;
    void SetListOfImages(TCustomImageList *aList) const;
    mutable TRFPictureList *FPictureList = nullptr;
    TRFVAlign FYAlign = rfvaNone;
    TRFAlign FXAlign = rfaNone;
    uint8_t FIndent = 0;
    uint8_t FIndentRight = 0;
};
