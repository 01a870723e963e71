#pragma once
// A stand-in page of the main windows, for the programs that show the windows without the
// feature views: the gallery's pictures and the main windows' tests. It names nothing of a
// real feature: white, with the element it shows named in its middle; the conversation, the
// feed and the marks have a search and an editor, as theirs do. Header only: a program that
// uses it links the main windows' library.
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/DarvoViews.h"
#include "platform/ui/Graphics.h"

namespace kytstub {

class TDarvoStubView : public TCustomControl, public TDarvoPageView
{
public:
    TDarvoStubView(TDarvoSubStateKind aKind, TWinControl *aParent) : TCustomControl(aParent), FKind(aKind)
    {
        SetVisible(false);
        SetParent(aParent);
        SetAlign(alClient);
        SetColor(clWhite);
    }

    TDarvoSubStateKind Kind() const { return FKind; }
    // Every kind but the none, the shared folders and the global pages keeps a page per element.
    bool IsPagedView() const override
    {
        return FKind != bsskNone && FKind != bsskWebDav && (FKind < bsskGlobalCat || FKind > bsskGlobalAddApps);
    }
    TBaseElement *SelectedElement() const override { return FElement; }
    void SetSelectedElement(TBaseElement *aElement) override
    {
        FElement = aElement;
        Invalidate();
    }
    void setExParams(const QString &) override {}
    void NeedReloadAll() override {}
    bool HasSearch() const override { return FKind >= bsskMessages && FKind <= bsskMarks; }
    bool HasNewMessageButton() const override { return HasSearch(); }
    bool NewMessageButtonVisible() const override { return HasNewMessageButton(); }
    // The conversation writes private messages, the feed notices, the marks view marks.
    Integer EditorType() const override { return HasSearch() ? static_cast<Integer>(FKind) : 0; }

protected:
    void Paint() override
    {
        TCanvas &c = Canvas();
        c.Brush().SetColor(Color());
        c.FillRect(ClientRect());
        if (!FElement)
            return;
        c.Font().SetColor(clGray);
        TRect r = ClientRect();
        c.Brush().SetStyle(bsClear);
        c.DrawText(FElement->GetViewName(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }

private:
    TDarvoSubStateKind FKind;
    TBaseElement *FElement = nullptr;
};

// A TView for every kind that shows a page; none for the tasks and the settings.
template <class TView = TDarvoStubView>
class TDarvoStubViewFactory : public TDarvoViewFactory
{
public:
    TWinControl *MakeView(TDarvoSubStateKind aKind, TWinControl *aParent) override
    {
        if (aKind == bsskTasks || aKind == bsskGlobalSettings)
            return nullptr;
        return new TView(aKind, aParent);
    }
};

} // namespace kytstub
