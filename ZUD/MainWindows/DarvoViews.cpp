#include "ZUD/MainWindows/DarvoViews.h"

#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/ui/UnitCacheControl.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"

bool IsTextEditControl(const TControl *aControl)
{
    return dynamic_cast<const TCustomEdit *>(aControl) || dynamic_cast<const TCustomMemo *>(aControl);
}

void TypeIntoEditor(TWinControl *aEditor, const QString &aText)
{
    if (auto *edit = dynamic_cast<TCustomEdit *>(aEditor))
        edit->SetSelText(aText);
    else if (auto *memo = dynamic_cast<TCustomMemo *>(aEditor))
        memo->SetSelText(aText);
}

void PasteIntoEditor(TWinControl *aEditor)
{
    // Through the edit's own paste, which the composer's rich edit also turns pictures and
    // links into what it holds.
    if (aEditor)
        aEditor->Perform(WM_PASTE);
}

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

TWinControl *TDarvoPlaceholderView::VisibleEditor() const
{
    return FEditor && FEditor->Visible() ? FEditor : nullptr;
}

void TDarvoPlaceholderView::OnKYTMessage(TComponent *, TMessage &)
{
    ++FBusMessages;
}

void TDarvoPlaceholderView::WndProc(TMessage &aMessage)
{
    // The organisation's picture came from the download cache: the home page shows it.
    if (aMessage.Msg == RF_IMAGES_DONE_MSG) {
        Invalidate();
        return;
    }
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
    if (FKind == bsskNone)
        PaintOrganisationPicture(c);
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

void TDarvoPlaceholderView::PaintOrganisationPicture(TCanvas &aCanvas)
{
    // The home page of an organisation's build starts with the organisation's picture,
    // 192 by 92 at 96 dpi, 26 below the top.
    TDarvoManager *manager = DarvoManager();
    TDarvoHomePageInfo *home = manager ? manager->HomePage() : nullptr;
    TRFStyles *styles = GetDefRFStyles();
    if (!home || !styles || !styles->BgPicList() || !home->Enabled() || !home->MainCommunityElement())
        return;
    const QString url = home->avatarFullForMainCommunityElement();
    if (url.isEmpty())
        return;
    TRFPictureList *list = styles->BgPicList();
    const Integer index = list->AddPictureByName(url);
    // Not there yet: the download cache brings it and tells this view (no cache: nothing
    // to wait for, what the list holds is drawn).
    try {
        LoadRFPictureFromCache(list, index, Handle());
    } catch (...) {
    }
    const auto px = [this](Integer n) { return MulDiv(n, CurrentPPI() > 0 ? CurrentPPI() : 96, 96); };
    const Integer width = px(192), height = px(92);
    const Integer left = std::max(px(2), (ClientWidth() - width) / 2);
    list->DrawIn(aCanvas, left, px(26), width, height, index, dsNormal);
}

TWinControl *TDarvoPlaceholderFactory::MakeView(TDarvoSubStateKind aKind, TWinControl *aParent)
{
    if (aKind == bsskTasks || aKind == bsskGlobalSettings)
        return nullptr;
    return new TDarvoPlaceholderView(aKind, aParent);
}
