#include "ZUD/MainWindows/DarvoViews.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "platform/ui/StdCtrls.h"

TDarvoPlaceholderView::TDarvoPlaceholderView(TDarvoSubStateKind aKind, TWinControl *aParent)
    : TCustomControl(aParent), FKind(aKind)
{
    SetVisible(false);
    SetParent(aParent);
    SetAlign(alClient);
    SetColor(clWhite);
}

bool TDarvoPlaceholderView::IsPagedView() const
{
    switch (FKind) {
    case bsskNone:
    case bsskWebDav:
    case bsskGlobalCat:
    case bsskGlobalSearch:
    case bsskGlobalAddLines:
    case bsskGlobalAddApps:
        return false;
    default:
        return true;
    }
}

void TDarvoPlaceholderView::SetSelectedElement(TBaseElement *aElement)
{
    FElement = aElement;
    Invalidate();
}

void TDarvoPlaceholderView::setExParams(const QString &aParams)
{
    FExParamsLog.append(aParams);
}

bool TDarvoPlaceholderView::HasSearch() const
{
    return FKind >= bsskMessages && FKind <= bsskMarks;
}

void TDarvoPlaceholderView::SetSearchVisible(bool aVisible)
{
    FSearchVisible = aVisible && HasSearch();
    Invalidate();
}

Integer TDarvoPlaceholderView::EditorType() const
{
    // The conversation writes private messages, the feed notices, the marks view marks.
    return FKind >= bsskMessages && FKind <= bsskMarks ? static_cast<Integer>(FKind) : 0;
}

void TDarvoPlaceholderView::showEditor()
{
    if (!HasNewMessageButton())
        return;
    if (!FEditor) {
        FEditor = new TEdit(this);
        FEditor->SetParent(this);
        FEditor->SetAlign(alBottom);
        FEditor->SetHeight(28);
    }
    FEditor->SetVisible(true);
}

TCustomEdit *TDarvoPlaceholderView::VisibleEditor() const
{
    return FEditor && FEditor->Visible() ? FEditor : nullptr;
}

void TDarvoPlaceholderView::OnKYTMessage(TComponent *, TMessage &)
{
    ++FBusMessages;
}

void TDarvoPlaceholderView::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WMU_INNER_GO_BACK && InnerHistory > 0) {
        --InnerHistory;
        aMessage.Result = 1;
        return;
    }
    TCustomControl::WndProc(aMessage);
}

void TDarvoPlaceholderView::Paint()
{
    TCanvas &c = Canvas();
    c.Brush().SetColor(Color());
    c.FillRect(ClientRect());
    // A page whose view is not in this build shows the element it is about, never the
    // program's internal names.
    if (!FElement)
        return;
    const QString text = FElement->GetViewName();
    c.Font().SetColor(clGray);
    TRect r = ClientRect();
    c.Brush().SetStyle(bsClear);
    c.DrawText(text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

TWinControl *TDarvoPlaceholderFactory::MakeView(TDarvoSubStateKind aKind, TWinControl *aParent)
{
    if (aKind == bsskTasks || aKind == bsskGlobalSettings)
        return nullptr;
    return new TDarvoPlaceholderView(aKind, aParent);
}
