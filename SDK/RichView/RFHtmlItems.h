#pragma once
// The items the markup reader makes beyond text, pictures and tables: bullet lists and the
// item that hosts the control of a form input or a drop-down list together with the
// attributes of the tag it was made from (the values a page gives back are read from them).
#include "platform/ui/StdCtrls.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "SDK/TagAttribs.h"

enum TRFIListKind { rflkDisc, rflkCircle, rflkSquare };

// One entry of a bullet list: an ordinary container whose mark the list's margin holds.
class TRFIListItem : public TRFItems
{
public:
    explicit TRFIListItem(TRFItems *aParent) : TRFItems(aParent) {}
    QString ClassName() const override { return QStringLiteral("TRFIListItem"); }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
};

// A bullet list: a block that starts a line of its own, its entries indented past the marks.
class TRFIList : public TRFItems
{
public:
    explicit TRFIList(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFIList"); }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    TRFIListItem *AddListItem();

    TRFIListKind ListKind() const { return FListKind; }
    void SetListKind(TRFIListKind aValue) { FListKind = aValue; }

private:
    TRFIListKind FListKind = rflkDisc;
};

// The hosted control of an "input" or "select" tag (or none, for hidden inputs) and a copy
// of the tag's attributes; a drop-down list adds one "option<k>" attribute per option.
class TRFHTMLInput : public TRFIOutSideControl
{
public:
    TRFHTMLInput(TRFItems *aParent, TControl *aControl) : TRFIOutSideControl(aParent, aControl) {}
    QString ClassName() const override { return QStringLiteral("TRFHTMLInput"); }
    TTagAttribs &Attrs() { return FAttrs; }
    const TTagAttribs &Attrs() const { return FAttrs; }

    // Writes what the user chose under the input's name: a checked radio button its value
    // (an unchecked one writes nothing and answers false), a check box its value or an empty
    // one, an edit its text, a drop-down list the value of its selected option (nothing
    // without a selection). A hidden input gives its value as the page set it; a button
    // gives nothing. True for everything but an unchecked radio button.
    bool AddUserValue(TTagAttribs &aFormValues) const;

private:
    TTagAttribs FAttrs;
};

// The radio button of a page: pages put all their inputs in one view, so buttons are grouped
// by the input's name, not by their parent.
class TRadioButtonForRF : public TRadioButton
{
public:
    using TRadioButton::TRadioButton;
    QString ExtraName() const { return FExtraName; }
    void SetExtraName(const QString &aValue) { FExtraName = aValue; }

protected:
    bool InGroupWith(const TRadioButton *aSibling) const override
    {
        const auto *other = dynamic_cast<const TRadioButtonForRF *>(aSibling);
        return other && other->FExtraName == FExtraName;
    }

private:
    QString FExtraName;
};

// Gathers the values of every input under aItem (itself included), depth first in order;
// a later input of the same name replaces an earlier one's value, so of a radio group only
// the checked button's value stays.
void CollectHtmlInputValues(TRFItem *aItem, TTagAttribs &aValues);

// Appends an input item for aControl to aParent (the view becomes the control's parent).
TRFHTMLInput *AddHtmlInput(TRFItems *aParent, TControl *aControl);
