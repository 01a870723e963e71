#pragma once
// Catalogue cases: named sets of catalogue kinds (allowed, on by default, with a button),
// each with its own image, selection and optionally a view of its own. Making a case active
// reconfigures the view to it. The strip that shows the cases is its window's; these
// objects hold only the cases and apply them. Main thread only.
#include "ZUD/CatalogViews/BaseCatView.h"
#include "platform/HookRegistration.h"

#include <QString>

#include <memory>
#include <vector>

class TCaseTabs;

class TCaseTab
{
public:
    TCaseTab(TCaseTabs *aOwner, const QString &aCaption);
    TCaseTab(const TCaseTab &) = delete;
    TCaseTab &operator=(const TCaseTab &) = delete;

    TCaseTabs *CaseTabs() const { return FOwner; }
    // The place among its owner's tabs; 0 without owner.
    Integer TabIndex() const;
    TBaseCatView *CatView() const { return FCatView; }
    // The tab's own view: it takes the tab's sets and image and reloads.
    void SetCatView(TBaseCatView *aValue);

    TCatalogIDs CataloguesAllowed;
    TCatalogIDs CataloguesDefault;
    TCatalogIDs CataloguesShowBtn;
    Integer OwnImageIndex = -1;
    TBaseElement *SelectedElement = nullptr;
    QString Caption;
    QString FilterName = QStringLiteral("NONAME");
    void *TagObject = nullptr;
    bool Visible = true;
    Integer MinimumCatID = 0;

private:
    TCaseTabs *FOwner;
    TBaseCatView *FCatView = nullptr;
};

// (tabs, element, make active, in-out done)
using TOnSelectElement = TEvent<TCaseTabs *, TBaseElement *, bool, bool &>;

class TCaseTabs
{
public:
    explicit TCaseTabs(TBaseCatView *aCatView);
    ~TCaseTabs();
    TCaseTabs(const TCaseTabs &) = delete;
    TCaseTabs &operator=(const TCaseTabs &) = delete;

    TCaseTab *AddTab(const QString &aCaption);
    TCaseTab *GetTabByIndex(Integer aIndex) const;
    // The first visible tab that allows the catalogue's kind.
    TCaseTab *GetTabByCatalogID(Integer aCatID) const;
    Integer TabCount() const { return static_cast<Integer>(FTabList.size()); }
    Integer IndexOf(const TCaseTab *aTab) const;
    // The first tab allowing the element's kind takes it; made active, its view shows the
    // element's catalogue (reloading when its filter button had to be pressed) and selects it.
    void SelectElement(TBaseElement *aElement, bool aSetAsActive);

    Integer ActiveTabIndex() const { return FActiveTabIndex; }
    void SetActiveTabIndex(Integer aValue);
    TBaseCatView *CatView() const { return FCatView; }
    void SetCatView(TBaseCatView *aValue);

    TEvent<TCaseTabs *> OnActiveChanged;
    TOnSelectElement OnSelectElement;

private:
    void ApplyActiveTab();
    void ApplyActiveTabLocked();
    void CorrectSelected(TComponent *aSender, TBaseElement *&aElement);

    TBaseCatView *FCatView = nullptr;
    std::vector<std::unique_ptr<TCaseTab>> FTabList;
    Integer FActiveTabIndex = -1;
    bool FChangeLock = false;
    // The view's selection correction while it is this object's view.
    THookRegistration FCatViewHook;
};
