#pragma once
// A page control without tabs: an ordered list of pages of which exactly one, the active
// page, is shown and fills the list. Windows switch pages from their own navigation, step
// to the next or previous page, find the next enabled one, and hide pages from the list
// and show them again at the place they had.
#include "SDK/Controls/PanelLooks.h"
#include "platform/Events.h"
#include "platform/ui/Controls.h"

#include <vector>

enum TWTShowDesignCaption {
    sdcNone,
    sdcTopLeft,
    sdcTopCenter,
    sdcTopRight,
    sdcLeftCenter,
    sdcCenter,
    sdcRightCenter,
    sdcBottomLeft,
    sdcBottomCenter,
    sdcBottomRight,
    sdcRunTime
};

// Sender, canvas, rectangle, whether the default drawing runs (in and out).
using TWTPageCanPaintEvent = TEvent<TComponent *, TCanvas &, const TRect &, bool &>;
// Sender, canvas, rectangle.
using TWTPagePaintEvent = TEvent<TComponent *, TCanvas &, const TRect &>;
// Sender, the index about to become active, whether the change may happen (in and out).
using TWTPageChangingEvent = TEvent<TComponent *, Integer, bool &>;

class TWTCustomPageList;

class TWTCustomPage : public TCustomControl
{
public:
    explicit TWTCustomPage(TComponent *aOwner = nullptr);
    ~TWTCustomPage() override;

    TWTCustomPageList *PageList() const { return FPageList; }
    virtual void SetPageList(TWTCustomPageList *aList);
    // The place in the list, or the remembered one while the page is in no list.
    virtual Integer GetPageIndex() const;
    virtual void SetPageIndex(Integer aValue);
    Integer PageIndex() const { return GetPageIndex(); }

    TWTPageCanPaintEvent OnBeforePaint;
    TWTPagePaintEvent OnPaint;
    TWTPagePaintEvent OnAfterPaint;

protected:
    friend class TWTCustomPageList;
    void Paint() override;
    virtual void DrawPage(TCanvas &aCanvas, const TRect &aRect);
    virtual bool DoBeforePaint(TCanvas &aCanvas, const TRect &aRect);
    virtual void DoAfterPaint(TCanvas &aCanvas, const TRect &aRect);

    TWTCustomPageList *FPageList = nullptr;
    Integer FPageIndex = -1;
};

class TWTStandardPage : public TWTCustomPage
{
public:
    using TWTCustomPage::TWTCustomPage;
};

class TWTCustomPageList : public TCustomControl
{
public:
    explicit TWTCustomPageList(TComponent *aOwner = nullptr);
    ~TWTCustomPageList() override;

    void WndProc(TMessage &aMessage) override;
    // Less ClientRectOffsets on each side; the pages fill it.
    TRect ClientRect() const override;

    virtual bool CanChange(Integer aIndex);
    virtual Integer GetActivePageIndex() const;
    virtual void SetActivePageIndex(Integer aValue);
    virtual TWTCustomPage *GetPageByIndex(Integer aIndex) const;
    virtual Integer GetPageCount() const;
    virtual QString GetPageCaption(Integer aIndex) const;
    virtual void SetActivePage(TWTCustomPage *aPage);
    virtual void InsertPage(TWTCustomPage *aPage);
    virtual void RemovePage(TWTCustomPage *aPage);
    virtual TWTCustomPage *HidePage(TWTCustomPage *aPage);
    virtual TWTCustomPage *ShowPage(TWTCustomPage *aPage, Integer aPageIndex);

    TWTCustomPage *GetPage(Integer aIndex) const { return GetPageByIndex(aIndex); }
    TWTCustomPage *ActivePage() const { return FActivePage; }
    Integer ActivePageIndex() const { return GetActivePageIndex(); }
    Integer PageCount() const { return GetPageCount(); }
    void NextPage();
    void PrevPage();
    // The next page after aCurPage in the direction, wrapping round, aCurPage itself last;
    // disabled pages count only with aIncludeDisabled. None when no page qualifies.
    TWTCustomPage *FindNextPage(TWTCustomPage *aCurPage, bool aGoForward, bool aIncludeDisabled);
    // Pages taken out by HidePage, waiting to be shown again.
    const std::vector<TWTCustomPage *> &HiddenPages() const { return FHiddenPages; }

    TRect ClientRectOffsets() const { return FClientRectOffsets; }
    void SetClientRectOffsets(const TRect &aValue);
    TWTShowDesignCaption ShowDesignCaption() const { return FShowDesignCaption; }
    void SetShowDesignCaption(TWTShowDesignCaption aValue);

    TNotifyEvent OnChange;
    TWTPageChangingEvent OnChanging;

protected:
    friend class TWTCustomPage;
    void Paint() override;
    void AdjustClientRect(TRect &aRect) override;
    virtual void Change();

private:
    // A page freed while listed or hidden.
    void ForgetPage(TWTCustomPage *aPage);

    std::vector<TWTCustomPage *> FPages;
    TRect FClientRectOffsets;
    TWTCustomPage *FActivePage = nullptr;
    TWTShowDesignCaption FShowDesignCaption = sdcCenter;
    std::vector<TWTCustomPage *> FHiddenPages;
};

class TWTPageList : public TWTCustomPageList
{
public:
    using TWTCustomPageList::TWTCustomPageList;
};
