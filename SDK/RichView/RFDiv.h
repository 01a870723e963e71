#pragma once
// The side image of a div: one image of an image list (plain or stretchable) or of a
// picture list, standing left of the div's content with a gap, vertically at the top, in
// the middle or at the bottom of the content. The div makes room for it in its paragraph
// record (a wider left text margin, a content at least as high as the image).
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFPictureList.h"

enum TRFISIProp : unsigned { rfisipVCenter = 1, rfisipVBottom = 2 };
using TRFISIProps = unsigned;

class TRFIStaticImageInfo
{
public:
    TRFIStaticImageInfo(TCustomImageList *aImgList, Integer aImgIndex, int8_t aIndent, TRFISIProps aExProps);
    TRFIStaticImageInfo(TRFPictureList *aImgList, Integer aImgIndex, int8_t aIndent, TRFISIProps aExProps);
    virtual ~TRFIStaticImageInfo() = default;

    // A list is set and the index is 0 or more.
    virtual bool getHasImage() const;
    // Makes room for the image in a container's paragraph record: the left text margin
    // grows by the image and its gap, the minimum height reaches the image's height plus
    // the record's vertical offsets.
    virtual void AddSize(const TRFItem *aForItem, TRFParaStyle &aStyle) const;
    virtual Integer getImageIndexFor(const TRFItem *aForItem) const { return FImageIndex; }
    // The image's size at the item's density; (0, 0) without an image.
    virtual TSize getImageSize(const TRFItem *aForItemOrNil) const;
    // (0, 0, the gap scaled, 0): the gap lies right of the image.
    virtual TRect getImageOffsets(const TRFItem *aForItemOrNil) const;

    // Only the minimum height of AddSize (for records whose minimum was set again after).
    void RaiseMinHeight(const TRFItem *aForItem, TRFParaStyle &aStyle) const;
    // The image's rectangle for a container whose content (less its client offsets) is
    // aInnerRect; empty at the inner top-left without an image.
    TRect getImageRect(const TRFItem *aForItem, const TRect &aInnerRect) const;
    // Draws the image into its rectangle.
    void Draw(TCanvas &aCanvas, const TRFItem *aForItem, const TRect &aInnerRect) const;

    int8_t Indent() const { return FIndent; }
    void SetIndent(int8_t aValue) { SetLayoutField(FIndent, aValue); }
    TRFISIProps Props() const { return FRFISIProps; }
    void SetProps(TRFISIProps aValue) { SetLayoutField(FRFISIProps, aValue); }
    Integer ImageIndex() const { return FImageIndex; }
    // Images of one image list share a size: only another picture of a picture list can
    // move the content.
    void SetImageIndex(Integer aValue)
    {
        if (FPictureList)
            SetLayoutField(FImageIndex, aValue);
        else
            FImageIndex = aValue;
    }
    TCustomImageList *ImageList() const { return FImageList; }
    TRFPictureList *PictureList() const { return FPictureList; }
    void SetImageList(TCustomImageList *aList)
    {
        SetLayoutField(FPictureList, nullptr);
        SetLayoutField(FImageList, aList);
    }
    void SetPictureList(TRFPictureList *aList)
    {
        SetLayoutField(FImageList, nullptr);
        SetLayoutField(FPictureList, aList);
    }
    // The container that shows the image: it lays its content out around it, so a
    // change of the settings marks its layout dirty.
    TRFItem *Holder() const { return FHolder; }
    void SetHolder(TRFItem *aHolder) { FHolder = aHolder; }

private:
    template <class TField, class TValue>
    void SetLayoutField(TField &aField, const TValue &aValue)
    {
        if (aField == static_cast<TField>(aValue))
            return;
        aField = static_cast<TField>(aValue);
        if (FHolder)
            FHolder->MarkLayoutDirty();
    }

    TRFItem *FHolder = nullptr;
    int8_t FIndent;
    TRFISIProps FRFISIProps;
    Integer FImageIndex;
    TCustomImageList *FImageList = nullptr;
    TRFPictureList *FPictureList = nullptr;
};
