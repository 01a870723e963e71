#pragma once
// The pages the main window has shown, so that its back button can return to the previous
// one. A page is a sub-state kind shown for an element with the extra parameters it was
// shown with. Switching between the messages, notices, marks and information of one element
// replaces the current page instead of growing the stack; an address always makes a page of
// its own. Main thread only.
#include "ZUD/Catalog/DarvoMainStates.h"
#include "platform/WinTypes.h"

#include <QString>

#include <deque>
#include <memory>

class TBaseElement;

class TOnePageInfo
{
public:
    TOnePageInfo(TDarvoSubStateKind aSubState, TBaseElement *aSubSelected, const QString &aCustomUrl);

    Integer TabIndex() const { return FTabIndex; }
    TDarvoSubStateKind SubState() const { return FSubState; }
    // Not owned: catalogue elements outlive the stack.
    TBaseElement *SubSelected() const { return FSubSelected; }
    const QString &SearchText() const { return FSearchText; }
    const QString &CustomUrl() const { return FCustomUrl; }
    const QString &ExParams() const { return FExParams; }

private:
    friend class TBackList;
    Integer FTabIndex = 0;
    TDarvoSubStateKind FSubState;
    TBaseElement *FSubSelected;
    QString FSearchText;
    // A new page never keeps its address: the browser view keeps the one it was last given,
    // and an address request is told apart by always appending.
    QString FCustomUrl;
    QString FExParams;
};

class TBackList
{
public:
    TBackList();
    ~TBackList();
    TBackList(const TBackList &) = delete;
    TBackList &operator=(const TBackList &) = delete;

    // The entry that now stands for the current page: the top one updated in place when it
    // shows the same element without an address and either the same kind or, unforced, one
    // of messages, notices, marks, information on both sides; else a new page on top.
    TOnePageInfo *initCurrentPage(TDarvoSubStateKind aSubState, TBaseElement *aElement, bool aForceNewPage,
                                  const QString &aCustomUrl, const QString &aExParams);

    Integer Count() const { return static_cast<Integer>(FPages.size()); }
    // The page at aIndex, oldest first; nullptr outside.
    TOnePageInfo *Page(Integer aIndex) const;
    // The current page; nullptr when empty.
    TOnePageInfo *Top() const { return FPages.empty() ? nullptr : FPages.back().get(); }
    // Drops the current page.
    void Pop();
    void Clear() { FPages.clear(); }

    // The stack keeps at most this many pages: a page recorded beyond it drops the oldest,
    // so a day of browsing does not hold every page since the start.
    Integer MaxLength() const { return FMaxLength; }

private:
    Integer FMaxLength = 30;
    std::deque<std::unique_ptr<TOnePageInfo>> FPages;
};
