#pragma once
// A button in a catalogue view's top panel that stands for one element (the current user,
// say): pressing it selects that element in the view; raising a grouped button gives the
// view back the selection it had before. An optional check box follows the button. The
// view keeps each button's down state in step with its selection. Main thread only.
#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/CatalogViews/BaseCatView.h"

class TCheckBox;

class TSpeedButtonElement : public TWTSpeedButton
{
public:
    explicit TSpeedButtonElement(TComponent *aOwner = nullptr);
    ~TSpeedButtonElement() override;

    // The owner when it is a catalogue view.
    TBaseCatView *CatView() const;
    TBaseElement *Element() const { return FElement; }
    void SetElement(TBaseElement *aValue) { FElement = aValue; }
    TCheckBox *CheckBox() const { return FCheckBox; }
    void SetCheckBox(TCheckBox *aValue);
    TBaseElement *LastSelectedEl() const { return FLastSelectedEl; }

    // The click handler the button starts with.
    void DefaultOnCheck(TComponent *aSender);
    // Down or up without the click handler.
    void UpdateDownState(bool aDownState);
    // Down while the view's selection is the element (and the check box, if any, is checked).
    void UpdateDownStateBySelectChange();

    // Off: the view leaves this button's state alone.
    bool DefaultFunctional = true;
    TNotifyBoolQuestionEl OnGetIsOnlyOneElementSelected;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    TBaseElement *FElement = nullptr;
    TCheckBox *FCheckBox = nullptr;
    TBaseElement *FLastSelectedEl = nullptr;
};
