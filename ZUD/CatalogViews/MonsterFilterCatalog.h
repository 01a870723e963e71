#pragma once
// The catalogue page of the main window, in four kinds: the organisation catalogue (its tree
// from the web interface), the global search (three tabs: people and organisations,
// messages, channels), the channels not followed yet and the applications not used yet.
// A header with the search box (and the tabs on the search page) sits over a list of rows.
// Without a search text the list shows the kind's default content; a search asks the
// network's search service on a background queue and, for people, also searches the
// organisation tree; the server's hits come first, then the tree's hits left over.
#include "SDK/OneQueue.h"
#include "SDK/RichView/RFControl.h"
#include "ZUD/CatalogViews/Data/FullTextSearch.h"
#include "ZUD/CatalogViews/RFDarvoCatalogFilter.h"
#include "platform/Events.h"
#include "platform/MainThread.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class TBaseElement;
class TRFIButton;
class TRFIDiv;
class TRFIEditText;

// Tab captions (also the hints of their buttons) and history keys, per TCatalogPageWhat.
QString CatalogPageTabCaption(TCatalogPageWhat aWhat);
QString CatalogPageHistoryKey(TCatalogPageWhat aWhat);
// Reads "defPage=N;" and "searchText=\"...\";" (two double quotes stand for one); a tab
// outside 0..2 or a missing one is 0.
void ParseCatalogPageExParams(const QString &aExParams, Integer &aTab, QString &aSearchText);

class TMonsterFilterCatalog : public TRFControl
{
public:
    TMonsterFilterCatalog(TWinControl *aParent, TCatalogPageKind aKind);
    ~TMonsterFilterCatalog() override;

    TCatalogPageKind Kind() const { return FKind; }
    TCatalogPageWhat WhatSearchPage() const { return FFilter.WhatSearchPage(); }
    // Clears the list and fills the kind's default content.
    void reloadCurrPage();
    // The search page selects the tab and runs the text's search (or shows the tab's history);
    // the other kinds reload.
    void reloadCurrPageExParams(const QString &aExParams);
    // The search button and Enter: records the text in the history and queues the search.
    void doSearch();
    void selectTab(TCatalogPageWhat aWhat);

    // What is shown, for the program and tests.
    TRFIEditText *Edit() const { return FFilter.Edit(); }
    TRFIButton *SearchButton() const { return FFilter.SearchButton(); }
    TRFIButton *TabButton(TCatalogPageWhat aWhat) const { return FFilter.TabButton(aWhat); }
    const std::vector<TBaseElement *> &RowElements() const { return FRowElements; }
    QStringList RowCaptions() const;
    bool ProgressShown() const { return FProgress; }
    QString SearchText() const { return FSearchText; }
    const QString &StrKey() const { return FStrKey; }

    // An element row was clicked; unset: the element's default action runs.
    TEvent<TBaseElement *> OnElementClick;
    // A message for the user; unset: a message box.
    TEvent<QString> OnShowMessage;
    // The channels and applications pages' lists (the program's presence knows them).
    TEvent<TCatalogPageKind, std::vector<TBaseElement *> *> OnFillDefault;

    void DoLinkClick(TRFItem *aItem) override;

protected:
    void WndProc(TMessage &aMessage) override;

private:
    struct TSearchResult;
    void FillByCatalogRcv();
    void FillHistory();
    void AddRow(TBaseElement *aElement, bool aWithSubCaption);
    void ClearRows();
    void Finish();
    void setProgress(bool aValue);
    void ShowText(const QString &aText);
    void SearchTask();
    void OnSearchReply(const std::shared_ptr<TSearchResult> &aResult);
    void OnTreeDone(Integer aStatus);

    TCatalogPageKind FKind;
    QString FStrKey;
    QString FSearchText;
    // The header: its items are the view's first ones.
    TRFDarvoCatalogFilter FFilter{*this};
    TRFIDiv *FResults = nullptr;
    std::vector<TBaseElement *> FRowElements;
    std::map<TRFItem *, TBaseElement *> FRowOf;
    bool FProgress = false;
    Integer FRowStyle = 0, FHeadingStyle = 0, FSubStyle = 0, FListStyle = 0, FHistoryStyle = 0;
    // The search queued last; a reply of an earlier one is dropped.
    std::shared_ptr<TSearchResult> FPending;
    UInt64 FSearchSeq = 0;
    TLifetime FLifetime;
    TQueueTaskGuard FTaskGuard; // last: closed first
};
