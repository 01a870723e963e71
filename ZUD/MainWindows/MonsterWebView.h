#pragma once
// The main window's browser page: the sub-states that show a page of the web interface (an
// application, editing an element's information, adding a material to a channel, an address
// of its own). It loads the page of the selected element when shown and listens to the page:
// a page of the web interface that has published a material in a channel says so on its
// console, and the view stores the material as a local notice and goes back. A line counts
// only when the script that wrote it is of the web interface, as is the page: every frame of
// a page writes to the same console.
#include "ZUD/MainWindows/DarvoViews.h"
#include "ZUD/UIServices/ChromeWebView.h"

class TBaseElement;
class TDarvoNavigation;

// Posted to itself when shown: load the page of the sub-state.
constexpr UINT MWV_RELOAD_ALL = WM_USER + 1995;

// The value of name="..." (doubled quotes inside) or name=value; in a parameter text such as
// url="https://x/?a=1";remind=2; empty when missing.
QString DarvoExParamValue(const QString &aParams, const QString &aName);

class TMonsterWebView : public TChromeWebView, public TDarvoPageView
{
public:
    explicit TMonsterWebView(TWinControl *aParent);
    ~TMonsterWebView() override;

    // The page interface of the navigation.
    TBaseElement *SelectedElement() const override { return FSelectedElement; }
    void SetSelectedElement(TBaseElement *aElement) override { FSelectedElement = aElement; }
    // "url=..." sets the start address of the custom-address page.
    void setExParams(const QString &aParams) override;
    void NeedReloadAll() override {}
    void ReloadAll() override;
    void SetNavigation(TDarvoNavigation *aNavigation) override { FNavi = aNavigation; }

    // Loads the page of the navigation's sub-state for its selected element (only while shown).
    void reloadAll();
    const QString &StartUrl() const { return FCustomStartUrl; }
    void SetStartUrl(const QString &aUrl) { FCustomStartUrl = aUrl; }
    TDarvoNavigation *Navigation() const { return FNavi; }
    TBaseElement *LastLoadedElement() const { return FLastLoadedElement; }
    // The address the sub-state shows for an element ("" when it has none).
    QString PageUrlFor(TDarvoSubStateKind aKind, TBaseElement *aElement) const;

    // The page's line: a material published from a page of the web interface.
    void DoRcvJSON(const QString &aText) override;
    // The address of the page shown now (the engine's; a test sets its own).
    virtual QString CurrentPageUrl() const;

protected:
    void WndProc(TMessage &aMessage) override;

private:
    TBaseElement *FSelectedElement = nullptr;
    TBaseElement *FLastLoadedElement = nullptr;
    TDarvoNavigation *FNavi = nullptr;
    QString FCustomStartUrl;
    bool FWasVisible = false;
};
