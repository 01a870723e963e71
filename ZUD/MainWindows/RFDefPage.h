#pragma once
// The main window's home page: a centred column of large tiles, the pages the organisation
// configured (opened in the main window's browser page) or the default tiles that switch the
// main window's main state, open the directory or the search. It rebuilds whenever it is
// shown and when the home page settings change.
#include "SDK/RichView/RFControl.h"
#include "ZUD/MainWindows/Data/DefPageTiles.h"
#include "ZUD/MainWindows/DarvoViews.h"

class TDarvoNavigation;
class TDarvoHomePageInfo;
class TRFIDiv;
class TWTSpeedButton;

class TRFDefPage : public TRFControl, public TDarvoPageView
{
public:
    explicit TRFDefPage(TWinControl *aParent);
    ~TRFDefPage() override;

    bool IsPagedView() const override { return false; }
    void SetNavigation(TDarvoNavigation *aNavigation) override { FNavigation = aNavigation; }
    TBaseElement *SelectedElement() const override { return nullptr; }
    void SetSelectedElement(TBaseElement *) override {}
    void setExParams(const QString &) override {}
    void NeedReloadAll() override {}
    void ReloadAll() override { reloadAll(false); }
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg) override;

    // Rebuilds the tiles (with aIfVisible only when the page is shown).
    void reloadAll(bool aIfVisible);
    TDarvoNavigation *Navigation() const { return FNavigation; }
    // The settings the page reads; by default the main-window manager's (a test sets its own).
    TDarvoHomePageInfo *HomePage = nullptr;
    bool UseManagerHomePage = true;
    // The signed-in user's single group is an organisation; by default the navigation says.
    TCustomDefPageKind LastPageKind() const { return FLastPageKind; }
    const TDefPageLayout &Layout() const { return FLayout; }
    TRFIDiv *ContentDiv() const { return FContentDiv; }
    // Shown when the navigation can go back; a click goes back.
    TWTSpeedButton *BackButton() const { return FBackBtn; }

    void DoLinkClick(TRFItem *aItem) override;
    // The tile column stands in the middle of the page's height when it fits.
    Integer doFormatting(bool aForResize) override;

protected:
    void WndProc(TMessage &aMessage) override;

private:
    void AddPicture(const QString &aUrl);
    TDarvoHomePageInfo *EffectiveHomePage() const;
    void AddTile(const TDefPageTile &aTile);
    TDarvoNavigation *FNavigation = nullptr;
    TCustomDefPageKind FLastPageKind = cdpkNone;
    Integer FTileStyle = 0, FHomeColumnStyle = 0, FDefColumnStyle = 0;
    static Integer ConfiguredTileParaStyle();
    static Integer TileColumnParaStyle(bool aHomePage);
    TDefPageLayout FLayout;
    TRFIDiv *FContentDiv = nullptr;
    TWTSpeedButton *FBackBtn = nullptr;
    Integer FDefTileStyle = 0;
};
