#include "SDK/RichView/RFHtmlItems.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFControl.h"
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
    const TRFLineObj *first = Lines().GetLineObjByIndex(0);
    if (!list || !first || getIsHidden())
        return;
    const TScaled *sc = Scaler();
    auto px = [sc](Integer aValue) { return sc ? sc->px(aValue) : aValue; };
    const Integer size = px(HtmlListMarkSize);
    const TRect r = ItemRect(false);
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
