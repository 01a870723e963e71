#pragma once
// The flat combo box: the platform combo box with the flat frame of the edits, a placeholder
// for a drop-down list with nothing selected (EmptyValue), and an optional image before each
// item (ImageList, OnGetImageIndex). Its look is in TFSEditLooks.
#include "SDK/Controls/FSEdit.h"
#include "platform/ui/ComboBox.h"

class TCustomImageList;

// Sender, the item's object, the item's index, var image index.
using TGetImageIndexNotifyEvent = TEvent<TComponent *, void *, Integer, Integer &>;

class TFSAltComboBox : public TComboBox
{
public:
    explicit TFSAltComboBox(TComponent *aOwner = nullptr);
    ~TFSAltComboBox() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    TBorderHighlightType BorderHighlightType() const { return FBorderHighlightType; }
    void SetBorderHighlightType(TBorderHighlightType aValue);
    TColor BorderHighlightColor() const { return FBorderHighlightColor; }
    void SetBorderHighlightColor(TColor aValue);
    // Shown in a drop-down list while no item is selected.
    QString EmptyValue() const { return FEmptyValue; }
    void SetEmptyValue(const QString &aValue);
    TColor EmptyColor() const { return FEmptyColor; }
    void SetEmptyColor(TColor aValue);
    // Images before the items (not owned; the box lets go of a list that is freed). Setting
    // one makes the box an owner-drawn list.
    TCustomImageList *ImageList() const { return FImageList; }
    void SetImageList(TCustomImageList *aValue);
    // Gives the image of an item; without it, or for an answer of 0 or below, the item has
    // no image but keeps the indent of one.
    TGetImageIndexNotifyEvent OnGetImageIndex;

    // Whether the placeholder shows now, and where.
    bool EmptyValueShown() const;
    TRect EmptyValueRect() const;
    // Where the text of an item starts in a row beginning at aRowLeft.
    Integer ItemTextLeft(Integer aRowLeft) const;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    void DrawItem(Integer aIndex, const TRect &aRect, TOwnerDrawState aState) override;
    void Paint() override;

private:
    TBorderHighlightType FBorderHighlightType = bhtNone;
    TColor FBorderHighlightColor = FSEditLooks().NormalFrame;
    QString FEmptyValue;
    TColor FEmptyColor = FSEditLooks().EmptyValue;
    TCustomImageList *FImageList = nullptr;
};
