#pragma once
// The picture leaf: one image of an image list (plain or stretchable) or of a picture list,
// shown inline with text. An image list gives its cell size; a picture list its entry's
// size fitted into the list's largest side, or a 1 x 1 placeholder for an entry that has
// no size (a picture that could not be loaded).
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFPictureList.h"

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
    Integer GetWidth() const override { return PictureSize().cx; }
    Integer GetHeight() const override { return PictureSize().cy; }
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
    // The nearest back colour for a picture drawn on a cleared background.
    TColor NearestBackColor() const;

    QString FAltText;
    Integer FImageIndex = -1;
    mutable TCustomImageList *FImageList = nullptr;
    mutable TRFPictureList *FPictureList = nullptr;
    TRFVAlign FYAlign = rfvaNone;
    TRFAlign FXAlign = rfaNone;
    uint8_t FIndent = 0;
    uint8_t FIndentRight = 0;
};
