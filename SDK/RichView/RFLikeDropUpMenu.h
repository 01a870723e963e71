#pragma once
// A small menu that opens upwards over the control that opened it: a rich-item view of
// button rows inside a borderless popup form cut to a rounded shape with a tab at the
// bottom right, the tab standing over the opening control. A row click stores the row's tag
// as the form's modal result, tells onBtnClick and closes the form.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"

#include <QPainterPath>
#include <QRegion>

// Posted to the menu's own window after a row click.
constexpr UINT RFCM_DROPUP_BTN_CLICK = WM_USER + 2012;

class TRFLikeDropUpMenu : public TRFControl
{
public:
    explicit TRFLikeDropUpMenu(TComponent *aOwner = nullptr);

    // A row: caption with the image at its right, the tag as the button's tag, aName as its
    // string tag.
    TRFIButton *addButton(const QString &aName, const QString &aCaption, Integer aTextStyleNo, Integer aImageIndex,
                          Integer aTag);
    // Sizes and places the parent form so that the tab row's centre lies on aTabControl's
    // centre (plus aShift), with the radius and tab size given at construction; aHRGN gets
    // the window region to apply to the form. Nothing (an empty region) unless the view is
    // on a form.
    void initBounds(TControl *aTabControl, Integer aTabImageIndex, const TPoint &aShift, QRegion &aHRGN);
    // The same for a radius of the caller's and a tab square moved by aTabSqLBShift; the form
    // is measured at the menu width of the looks.
    void initBoundsEx(TControl *aTabControl, Integer aTabImageIndex, const TPoint &aFormShift,
                      const TPoint &aTabSqLBShift, Integer aRadius, QRegion &aHRGN);

    void DoDrawItemBackground(TRFItem *aItem, TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec,
                              const TRFParaStyle &aParaStyle) override;
    void WndProc(TMessage &aMessage) override;

    // The outline: a rounded rectangle with the tab at the bottom right, in aRect.
    QPainterPath MenuShape(const TRect &aRect) const;
    // The window region for a client of aWidth x aHeight.
    QRegion MenuRegion(Integer aWidth, Integer aHeight) const;

    // 96-dpi values.
    Integer Radius() const { return FRadius; }
    const TPoint &TabSize() const { return FTabSize; }
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *aValue) { FImages = aValue; }
    // After a row click, with the menu view as sender; the chosen tag is the parent form's
    // modal result.
    TNotifyEvent onBtnClick;

private:
    TCustomForm *ParentForm() const;
    void RowClicked(TRFItem *aSender);
    // Adds the tab row and answers it.
    TRFIButton *AddTabRow(Integer aTabImageIndex);
    // Places the form for the formatted view of aWidth x aHeight and fills the region.
    void PlaceForm(TCustomForm *aForm, TRFIButton *aTabRow, TControl *aTabControl, const TPoint &aShift,
                   Integer aWidth, Integer aHeight, QRegion &aHRGN);

    Integer FRadius;
    TPoint FTabSize;
    TCustomImageList *FImages = nullptr;
};
