/*
 * Lets several tabs, each with its own catalogue sets and remembered element, take turns driving
 * one shared view. A tab may have a view of its own, which then takes precedence over the shared
 * one. Activating a tab pushes its sets into the view, rebuilds the buttons, reloads the list and
 * restores the remembered element. A lock held during that switch keeps the notices it raises from
 * starting another.
 */
#include "ZUD/CatalogViews/CaseTabs.h"

#include "SDK/Log.h"

#include <algorithm>

// ---------------------------------------------------------------- TCaseTab

TCaseTab::TCaseTab(TCaseTabs *aOwner, const QString &aCaption) : Caption(aCaption), FOwner(aOwner) {}

Integer TCaseTab::TabIndex() const
{
    // IndexOf gives -1 for a tab that is not in the list; that becomes 0, the same answer as for
    // the first tab.
    return FOwner ? std::max<Integer>(0, FOwner->IndexOf(this)) : 0;
}

void TCaseTab::SetCatView(TBaseCatView *aValue)
{
    FCatView = aValue;
    if (!aValue)
        return;
    // The sets go in first because the buttons and the list are built from them.
    aValue->AssignCatalogueSets(CataloguesAllowed, CataloguesDefault, CataloguesShowBtn);
    aValue->SetOwnImageIndex(OwnImageIndex);
    aValue->RebuildFilterButtons();
    aValue->LoadFromCatalog();
}

// ---------------------------------------------------------------- TCaseTabs

TCaseTabs::TCaseTabs(TBaseCatView *aCatView)
{
    SetCatView(aCatView);
}

TCaseTabs::~TCaseTabs() = default;

TCaseTab *TCaseTabs::AddTab(const QString &aCaption)
{
    // Tabs are held by pointer, so the address returned here stays valid when the vector grows.
    FTabList.push_back(std::make_unique<TCaseTab>(this, aCaption));
    return FTabList.back().get();
}

TCaseTab *TCaseTabs::GetTabByIndex(Integer aIndex) const
{
    return aIndex >= 0 && aIndex < TabCount() ? FTabList[static_cast<size_t>(aIndex)].get() : nullptr;
}

Integer TCaseTabs::IndexOf(const TCaseTab *aTab) const
{
    for (Integer i = 0; i < TabCount(); ++i)
        if (FTabList[static_cast<size_t>(i)].get() == aTab)
            return i;
    return -1;
}

TCaseTab *TCaseTabs::GetTabByCatalogID(Integer aCatID) const
{
    TCatalogID kind;
    if (!CatalogKindOfID(aCatID, kind))
        return nullptr;
    // The first visible match in tab order wins; hidden tabs are skipped.
    for (const auto &tab : FTabList)
        if (tab->Visible && tab->CataloguesAllowed.test(static_cast<size_t>(kind)))
            return tab.get();
    return nullptr;
}

void TCaseTabs::SelectElement(TBaseElement *aElement, bool aSetAsActive)
{
    bool done = false;
    // The handler runs even for a null element and can take over the whole selection by setting
    // done.
    if (OnSelectElement)
        OnSelectElement(this, aElement, aSetAsActive, done);
    if (done || !aElement)
        return;
    TCatalogID kind;
    if (!CatalogKindOfID(aElement->CatID(), kind))
        return;
    for (Integer i = 0; i < TabCount(); ++i) {
        TCaseTab *tab = FTabList[static_cast<size_t>(i)].get();
        if (!tab->CataloguesAllowed.test(static_cast<size_t>(kind)))
            continue;
        // Stored before the tab is activated, because ApplyActiveTab selects whatever the tab
        // remembers.
        tab->SelectedElement = aElement;
        if (tab->CatView())
            tab->CatView()->SetSelectedElement(aElement);
        if (aSetAsActive) {
            SetActiveTabIndex(i);
            TBaseCatView *view = tab->CatView() ? tab->CatView() : FCatView;
            if (view) {
                // Needed even after the switch above, which does nothing when the tab is already
                // active. The list is reloaded only if the filters had to change, and before the
                // element is selected.
                if (view->EnsureCatalogInFilters(aElement->CatID()))
                    view->LoadFromCatalog();
                view->SetSelectedElement(aElement);
            }
        }
        return;
    }
}

void TCaseTabs::SetActiveTabIndex(Integer aValue)
{
    if (FChangeLock || aValue == FActiveTabIndex || aValue < 0 || aValue >= TabCount())
        return;
    FActiveTabIndex = aValue;
    ApplyActiveTabLocked();
}

// A change of tab made meanwhile (by the view's own notices) is ignored.
void TCaseTabs::ApplyActiveTabLocked()
{
    FChangeLock = true;
    try {
        ApplyActiveTab();
    } catch (...) {
        FChangeLock = false;
        throw;
    }
    FChangeLock = false;
}

void TCaseTabs::ApplyActiveTab()
{
    TCaseTab *tab = GetTabByIndex(FActiveTabIndex);
    TBaseCatView *view = tab ? (tab->CatView() ? tab->CatView() : FCatView) : nullptr;
    if (view) {
        // The steps build on each other: the first that fails leaves the rest undone.
        try {
            view->AssignCatalogueSets(tab->CataloguesAllowed, tab->CataloguesDefault, tab->CataloguesShowBtn);
            view->SetOwnImageIndex(tab->OwnImageIndex);
            view->RebuildFilterButtons();
            view->LoadFromCatalog();
            view->SetSelectedElement(tab->SelectedElement);
        } catch (...) {
            LogException(QStringLiteral("TCaseTabs.ApplyActiveTab"), std::current_exception());
        }
    }
    // Raised even when there is no view or a step failed, and still under the lock, so a handler
    // cannot switch tabs from here.
    if (OnActiveChanged)
        OnActiveChanged(this);
}

void TCaseTabs::CorrectSelected(TComponent *, TBaseElement *&aElement)
{
    // With no active tab the element passes through unchanged.
    if (TCaseTab *tab = GetTabByIndex(FActiveTabIndex))
        aElement = tab->SelectedElement;
}

void TCaseTabs::SetCatView(TBaseCatView *aValue)
{
    // The hook sits on the old view's event, so it is released before the pointer moves on.
    FCatViewHook.Reset();
    FCatView = aValue;
    if (!FCatView)
        return;
    FCatViewHook = InstallHook(FCatView->OnCorrectSelectedElement, TNotifyCorrectElement(this, &TCaseTabs::CorrectSelected));
    if (GetTabByIndex(FActiveTabIndex)) {
        // Called directly because SetActiveTabIndex would return early: the index is unchanged,
        // only the view is new.
        ApplyActiveTabLocked();
    }
}
