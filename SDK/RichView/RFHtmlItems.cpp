/*
 * Builds and paints bullet lists, hosts form controls inside a view's item tree and reads their
 * values back. A list fills itself with containers, and each of these paints its own mark after
 * asking its parent for the kind. An input item pairs a control, or none, with a set of attributes
 * that the caller assigns once the item exists. Gathering the values walks the tree and combines
 * the live state of the controls with those attributes, so they must be in place by then.
 */
#include "SDK/RichView/RFHtmlItems.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFControl.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/WinControl.h"

namespace {

// Room left of a list's entries for their marks, and the mark's size and place in it
// (96-dpi pixels).
constexpr Integer HtmlListIndent = 45;
constexpr Integer HtmlListMarkSize = 5;
constexpr Integer HtmlListMarkOffset = 22;

} // namespace

TRFIList::TRFIList(TRFItems *aParent) : TRFItems(aParent)
{
    FPropertys = TDrawItemProps{dipLinkInList, dipLineStarted, dipLineBreak};
}

bool TRFIList::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFItems::FillParaStyle(aStyle);
    // The margins here are floors: a left margin of 60 stays 60, while 0 becomes 45.
    aStyle.Margin.Left = std::max(aStyle.Margin.Left, HtmlListIndent);
    aStyle.Margin.Top = std::max(aStyle.Margin.Top, 2);
    aStyle.Margin.Bottom = std::max(aStyle.Margin.Bottom, 2);
    return true;
}

TRFIListItem *TRFIList::AddListItem()
{
    auto *item = new TRFIListItem(this);
    item->SetPropertys(TDrawItemProps{dipLinkInList, dipLineStarted, dipLineBreak});
    AddItem(item, true);
    return item;
}

bool TRFIListItem::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFItems::FillParaStyle(aStyle);
    aStyle.Margin.Top = std::max(aStyle.Margin.Top, 1);
    aStyle.Margin.Bottom = std::max(aStyle.Margin.Bottom, 1);
    return true;
}

void TRFIListItem::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRFItems::Draw(aCanvas, aRec);
    const auto *list = dynamic_cast<const TRFIList *>(Parent());
    // An entry without a line has nothing to centre the mark on and gets none.
    const TRFLineObj *first = Lines().GetLineObjByIndex(0);
    if (!list || !first || getIsHidden())
        return;
    const TScaled *sc = Scaler();
    auto px = [sc](Integer aValue) { return sc ? sc->px(aValue) : aValue; };
    const Integer size = px(HtmlListMarkSize);
    const TRect r = ItemRect(false);
    // The mark spans 22 to 17 pixels left of the entry, inside the 45 that the list keeps free.
    const Integer x = r.Left - aRec.ScrollX - px(HtmlListMarkOffset);
    const Integer y = r.Top + (first->Height - size) / 2 - aRec.ScrollY;
    const TRect mark = Rect(x, y, x + size, y + size);
    aCanvas.Pen().SetColor(clBlack);
    aCanvas.Brush().SetColor(clBlack);
    switch (list->ListKind()) {
    case rflkDisc:
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Ellipse(mark);
        break;
    case rflkCircle:
        aCanvas.Brush().SetStyle(bsClear);
        aCanvas.Ellipse(mark);
        break;
    case rflkSquare:
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.FillRect(mark);
        break;
    }
}

TRFHTMLInput *AddHtmlInput(TRFItems *aParent, TControl *aControl)
{
    if (aControl) {
        TRFOwner *view = aParent->OwnerControl();
        // A view without a window leaves the control without a parent, but the item is still made.
        if (TWinControl *host = view ? view->HostWindow() : nullptr) {
            aControl->SetParent(host);
            // The view hears when the control is freed and drops it from its item.
            aControl->FreeNotification(host);
        }
    }
    auto *item = new TRFHTMLInput(aParent, aControl);
    item->setBreakLineInfo(false, false);
    aParent->AddItem(item, true);
    return item;
}

bool TRFHTMLInput::AddUserValue(TTagAttribs &aFormValues) const
{
    const QString name = FAttrs.GetValue(QStringLiteral("name"));
    TControl *control = Control();
    // A nameless input has nowhere to put its value.
    if (name.isEmpty()) {
        auto *radio = dynamic_cast<const TRadioButton *>(control);
        return !radio || radio->Checked();
    }
    if (!control) {
        // A hidden input carries a value the page wants back as it was given.
        if (FAttrs.GetIsAttrPresent(QStringLiteral("value")))
            aFormValues.SetValue(name, FAttrs.GetValue(QStringLiteral("value")));
        return true;
    }
    if (auto *radio = dynamic_cast<const TRadioButton *>(control)) {
        if (!radio->Checked())
            return false;
        aFormValues.SetValue(name, FAttrs.GetValue(QStringLiteral("value")));
        return true;
    }
    if (auto *box = dynamic_cast<const TCheckBox *>(control)) {
        // An unchecked box writes an empty value, so its name is present among the values and can
        // be told from a box that was not on the page.
        aFormValues.SetValue(name, box->Checked() ? FAttrs.GetValue(QStringLiteral("value")) : QString());
        return true;
    }
    if (auto *edit = dynamic_cast<const TCustomEdit *>(control)) {
        aFormValues.SetValue(name, edit->Text());
        return true;
    }
    if (auto *list = dynamic_cast<TCustomComboBox *>(control)) {
        // Entry 2 of the box is looked up as "option2", so entries and attributes must keep the
        // same numbering.
        const Integer index = list->ItemIndex();
        if (list->Items().Count() > 0 && index >= 0)
            aFormValues.SetValue(name, FAttrs.GetValue(QStringLiteral("option%1").arg(index)));
        return true;
    }
    return true;
}

void CollectHtmlInputValues(TRFItem *aItem, TTagAttribs &aValues)
{
    if (!aItem)
        return;
    // An explicit stack: a page's nesting depth is the server's to choose.
    std::vector<TRFItem *> todo{aItem};
    while (!todo.empty()) {
        TRFItem *item = todo.back();
        todo.pop_back();
        if (auto *input = dynamic_cast<TRFHTMLInput *>(item))
            input->AddUserValue(aValues);
        // Children go on the stack last to first, so the first is popped next and page order
        // holds. Replacing values by name depends on that order.
        if (auto *c = dynamic_cast<TRFItems *>(item))
            for (Integer i = c->Count() - 1; i >= 0; --i)
                todo.push_back(c->GetItemByIndex(i));
    }
}
