#pragma once
// A simple content view for the navigation's tests: it names nothing of a real feature, keeps
// what the navigation handed it, and has the inline editor and search of the kinds that have
// them, so the navigation's rules can be watched without the feature views. The factory
// makes one for every kind that shows a view. Header only: the test programs that use it
// link the main windows' library, the support library does not.
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/DarvoViews.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/StdCtrls.h"

#include <QStringList>

namespace kyttest {

class TTestDarvoView : public TCustomControl, public TDarvoPageView
{
public:
    TTestDarvoView(TDarvoSubStateKind aKind, TWinControl *aParent) : TCustomControl(aParent), FKind(aKind)
    {
        SetVisible(false);
        SetParent(aParent);
        SetAlign(alClient);
        SetColor(clWhite);
    }

    TDarvoSubStateKind Kind() const { return FKind; }
    bool IsPagedView() const override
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
    TBaseElement *SelectedElement() const override { return FElement; }
    void SetSelectedElement(TBaseElement *aElement) override
    {
        FElement = aElement;
        Invalidate();
    }
    void setExParams(const QString &aParams) override { FExParamsLog.append(aParams); }
    void NeedReloadAll() override { ++FReloadAllCount; }
    void ReloadAll() override { ++FReloadAllCount; }
    bool getIsLockReusingThisView() const override { return FLockReuse || FSearchVisible; }
    bool HasSearch() const override { return FKind >= bsskMessages && FKind <= bsskMarks; }
    bool SearchVisible() const override { return FSearchVisible; }
    void SetSearchVisible(bool aVisible) override
    {
        FSearchVisible = aVisible && HasSearch();
        Invalidate();
    }
    bool HasNewMessageButton() const override { return EditorType() != 0; }
    bool NewMessageButtonVisible() const override { return HasNewMessageButton(); }
    // The conversation writes private messages, the feed notices, the marks view marks.
    Integer EditorType() const override { return FKind >= bsskMessages && FKind <= bsskMarks ? static_cast<Integer>(FKind) : 0; }
    void showEditor() override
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
    TWinControl *VisibleEditor() const override { return FEditor && FEditor->Visible() ? FEditor : nullptr; }
    void OnKYTMessage(TComponent *, TMessage &) override { ++FBusMessages; }

    // What it was handed: every set of extra parameters in order (one per reload), the bus
    // messages it heard, the full reloads asked for.
    const QStringList &ExParamsLog() const { return FExParamsLog; }
    int BusMessages() const { return FBusMessages; }
    int ReloadAllCount() const { return FReloadAllCount; }
    // Steps of history of its own that it goes back before the navigation's stack (as the
    // browser view's pages).
    Integer InnerHistory = 0;
    // The user scrolled it away (kept for its element in a tabs window).
    bool FLockReuse = false;

protected:
    void WndProc(TMessage &aMessage) override
    {
        if (aMessage.Msg == WMU_INNER_GO_BACK && InnerHistory > 0) {
            --InnerHistory;
            aMessage.Result = 1;
            return;
        }
        TCustomControl::WndProc(aMessage);
    }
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
    QStringList FExParamsLog;
    int FBusMessages = 0;
    int FReloadAllCount = 0;
    bool FSearchVisible = false;
    TCustomEdit *FEditor = nullptr; // child, made with the first editor
};

// A test view for every kind that shows one; none for the tasks and the settings.
class TTestDarvoViewFactory : public TDarvoViewFactory
{
public:
    TWinControl *MakeView(TDarvoSubStateKind aKind, TWinControl *aParent) override
    {
        if (aKind == bsskTasks || aKind == bsskGlobalSettings)
            return nullptr;
        return new TTestDarvoView(aKind, aParent);
    }
};

} // namespace kyttest
