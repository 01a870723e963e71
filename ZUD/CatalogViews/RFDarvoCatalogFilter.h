#pragma once
// The header of the main window's catalogue page: on the search page a band of three tabs
// (people and organisations, messages, channels) over the search box, on the other kinds the
// search box alone. Its items sit at the top of the page's own view, so the header scrolls
// with the rows under it; the view hears the clicks and asks the header whose they are.
#include "SDK/RichView/RFControl.h"
#include "ZUD/CatalogViews/Data/FullTextSearch.h"
#include "platform/Events.h"

class TRFIButton;
class TRFIDiv;
class TRFIEditText;
class TRFItem;

class TRFDarvoCatalogFilter
{
public:
    explicit TRFDarvoCatalogFilter(TRFControl &aView) : FView(aView) {}
    TRFDarvoCatalogFilter(const TRFDarvoCatalogFilter &) = delete;
    TRFDarvoCatalogFilter &operator=(const TRFDarvoCatalogFilter &) = delete;

    // Adds the header items for the kind to the view (before its rows).
    void init(TCatalogPageKind aCatalofPageKind);

    TCatalogPageWhat WhatSearchPage() const { return FWhatSearchPage; }
    // Presses the tab's button; a header without tabs stays as it is.
    void selectTab(TCatalogPageWhat aWhat);
    // The tab whose button aItem is, else -1.
    Integer TabOf(const TRFItem *aItem) const;

    TRFIEditText *Edit() const { return FEdit; }
    TRFIButton *SearchButton() const { return FSearchButton; }
    TRFIButton *TabButton(TCatalogPageWhat aWhat) const { return FTabs[aWhat]; }

    // Enter in the search box.
    TEvent<> OnEnterPress;
    // The search box's text is empty (after trimming) after a change.
    TEvent<> OnTextEmptied;

private:
    void AddTabs();
    void AddSearchBox();

    TRFControl &FView;
    TCatalogPageWhat FWhatSearchPage = cpwUsers;
    TRFIButton *FSearchButton = nullptr;
    TRFIEditText *FEdit = nullptr;
    // The tab strip (search page only) and the white search box.
    TRFIDiv *FITabs = nullptr;
    TRFIDiv *FISearch = nullptr;
    TRFIButton *FTabs[3] = {nullptr, nullptr, nullptr};
};
