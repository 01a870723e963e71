#pragma once
// A simple content view for the navigation's tests: the main windows' stand-in page that
// also keeps what the navigation handed it, and has the inline editor and search of the kinds
// that have them, so the navigation's rules can be watched without the feature views. The
// factory makes one for every kind that shows a view. Header only: the test programs that use
// it link the main windows' library, the support library does not.
#include "platform/ui/StdCtrls.h"
#include "tools/darvostubs/DarvoStubViews.h"

#include <QStringList>

namespace kyttest {

class TTestDarvoView : public kytstub::TDarvoStubView
{
public:
    using kytstub::TDarvoStubView::TDarvoStubView;

    void setExParams(const QString &aParams) override { FExParamsLog.append(aParams); }
    void NeedReloadAll() override { ++FReloadAllCount; }
    void ReloadAll() override { ++FReloadAllCount; }
    bool getIsLockReusingThisView() const override { return FLockReuse || FSearchVisible; }
    bool SearchVisible() const override { return FSearchVisible; }
    void SetSearchVisible(bool aVisible) override
    {
        FSearchVisible = aVisible && HasSearch();
        Invalidate();
    }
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
        kytstub::TDarvoStubView::WndProc(aMessage);
    }

private:
    QStringList FExParamsLog;
    int FBusMessages = 0;
    int FReloadAllCount = 0;
    bool FSearchVisible = false;
    TCustomEdit *FEditor = nullptr; // child, made with the first editor
};

// A test view for every kind that shows one; none for the tasks and the settings.
class TTestDarvoViewFactory : public kytstub::TDarvoStubViewFactory<TTestDarvoView>
{
};

} // namespace kyttest
