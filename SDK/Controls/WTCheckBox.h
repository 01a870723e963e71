#pragma once
// The check box of the settings windows.
//
// Besides the platform check box it keeps a list of linked controls whose Enabled follows
// the box's checked and enabled state (per-control options), giving each control back the
// state it had when linked once it is unlinked; it sizes itself to its glyph and caption
// (AutoWidth); and it shows keyboard cues once the user works with the keyboard.
//
// TWTCheckBoxTransp lets its parent show through: it paints no background of its own.
#include "platform/ui/StdCtrls.h"

#include <memory>
#include <vector>

enum TWTLinkedControlsOption : unsigned {
    wtloLinkChecked,
    wtloLinkEnabled,
    wtloInvertChecked,
    wtloInvertEnabled
};
using TWTLinkedControlsOptions = unsigned;
constexpr TWTLinkedControlsOptions WTLinkOption(TWTLinkedControlsOption aOption) { return 1u << aOption; }
constexpr TWTLinkedControlsOptions WTDefaultLinkOptions =
    WTLinkOption(wtloLinkChecked) | WTLinkOption(wtloLinkEnabled);

// Whether a linked control is enabled for a box that is aEnabled and aChecked.
bool GetLinkedControlEnabled(bool aEnabled, bool aChecked, TWTLinkedControlsOptions aOptions);

struct TWTCheckBoxLooks
{
    // Between the glyph and the caption's end, counted into the automatic width (96-dpi).
    Integer CaptionSpace = 8;
};
const TWTCheckBoxLooks &WTCheckBoxLooks();

class TWTCheckBox;
class TWTLinkedControls;

class TWTLinkedControl
{
public:
    explicit TWTLinkedControl(TWTLinkedControls *aCollection);
    // Gives the control back the state it had when linked (with RestoreEnabled).
    ~TWTLinkedControl();
    TWTLinkedControl(const TWTLinkedControl &) = delete;
    TWTLinkedControl &operator=(const TWTLinkedControl &) = delete;

    TControl *Control() const { return FControl; }
    // Raises Exception "Cannot link to owner control" for the check box itself.
    void SetControl(TControl *aValue);
    TWTLinkedControlsOptions Options() const { return FOptions; }
    void SetOptions(TWTLinkedControlsOptions aValue);
    void Assign(const TWTLinkedControl &aSource);
    // The linked control's name, or the item's class name when there is none.
    QString GetDisplayName() const;
    TWTLinkedControls *Collection() const { return FCollection; }
    TWTCheckBox *OwnerControl() const { return FOwnerControl; }

private:
    friend class TWTLinkedControls;
    void Restore();
    TWTLinkedControls *FCollection;
    TWTCheckBox *FOwnerControl = nullptr;
    TControl *FControl = nullptr;
    TWTLinkedControlsOptions FOptions = WTDefaultLinkOptions;
    bool FOriginalEnabled = true;
};

class TWTLinkedControls
{
public:
    explicit TWTLinkedControls(TWTCheckBox *aControl);
    // Frees the items: every linked control gets its state back.
    virtual ~TWTLinkedControls();
    TWTLinkedControls(const TWTLinkedControls &) = delete;
    TWTLinkedControls &operator=(const TWTLinkedControls &) = delete;

    TWTLinkedControl *Add();
    // Copies another list (items and RestoreEnabled) in one update.
    void Assign(const TWTLinkedControls &aSource);
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TWTLinkedControl *Items(Integer aIndex) const { return FItems.at(static_cast<size_t>(aIndex)).get(); }
    void SetItems(Integer aIndex, const TWTLinkedControl &aValue) { Items(aIndex)->Assign(aValue); }
    void Delete(Integer aIndex);
    void Clear();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    // A component went: items linked to it are cleared.
    virtual void Notification(TComponent *aComponent, TOperation aOperation);

    TWTCheckBox *Control() const { return FControl; }
    TNotifyEvent OnChange;
    bool RestoreEnabled = true;

protected:
    friend class TWTLinkedControl;
    // A change of one item (nullptr: of the whole list).
    virtual void Update(TWTLinkedControl *aItem);
    void Changed(TWTLinkedControl *aItem);

private:
    TWTCheckBox *FControl;
    std::vector<std::unique_ptr<TWTLinkedControl>> FItems;
    Integer FUpdateCount = 0;
    bool FChangedInUpdate = false;
};

class TWTCheckBox : public TCheckBox
{
public:
    explicit TWTCheckBox(TComponent *aOwner = nullptr);
    ~TWTCheckBox() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    // Under a style the caption comes in the style's text colour; with CustomDraw the box
    // draws it again in its own font colour, at the place found once per font by comparing
    // pixels (LeftOffset).
    bool CustomDraw() const { return FCustomDraw; }
    void SetCustomDraw(bool aValue);
    TWTLinkedControls *LinkedControls() const { return FLinkedControls.get(); }
    void SetLinkedControls(const TWTLinkedControls &aValue) { FLinkedControls->Assign(aValue); }
    // 96-dpi pixels added to the automatic width (rescaled with the box).
    Integer AdjustAddSpace() const { return FAdjustAddSpace; }
    void SetAdjustAddSpace(Integer aValue);
    bool AutoWidth() const { return FAutoWidth; }
    void SetAutoWidth(bool aValue);
    // Glyph + caption + space: the width AutoWidth gives the box.
    Integer AdjustedWidth();
    Integer LeftOffset = -1;

    virtual void UpdateLinkedControls();
    // What a stored form holds under "Associated": the name of a control of the box's owner
    // to link. Unknown names and non-controls are ignored; nothing is ever stored under it.
    void ReadAssociated(const QString &aName);
    // Ends loading: applies the links and the width deferred meanwhile.
    void Loaded();

protected:
    void Toggle() override;
    void StateChanged() override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    void AdjustBounds();
    void Paint() override;
    TColor CaptionColor() const override;
    // Finds where the caption's first ink column lies in the box's own drawing and the
    // left edge that puts the caption's ink there (LeftOffset, -1 when not found).
    void DetectCaptionOffset();

private:
    bool FCustomDraw = false;
    std::unique_ptr<TWTLinkedControls> FLinkedControls;
    Integer FAdjustAddSpace = 0;
    bool FAutoWidth = true;
    bool FGetLeftOffset = false;
};

// Its parent's own painting shows under it; no window procedure of the parent is replaced,
// so boxes may leave their parent in any order.
class TWTCheckBoxTransp : public TWTCheckBox
{
public:
    explicit TWTCheckBoxTransp(TComponent *aOwner = nullptr);
};
