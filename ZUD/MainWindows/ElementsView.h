#pragma once
// The main window's element list: a rich-item view that lists the user's contacts by contact
// group, the last dialogs (the last private message or draft per person, grouped by local
// day, newest first), the followed feeds (pinned first, with their unread badges), the last
// marks per element and the followed applications. The last dialogs and last marks load
// incrementally: after the first load a notification reads only rows with a higher
// operation id (or date) and replaces the person's older row, so a new message never rebuilds
// the list. What the list reads of other features comes through TDarvoNaviData. Main thread
// only.
#include "SDK/RichView/RFControl.h"
#include "ZUD/Catalog/DarvoMainStates.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "platform/Events.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

class TDarvoNaviData;
class TMenuItem;
class TSVG;

// The view's own message: scroll to the selected row once the layout is done.
constexpr UINT RM_ELEMENTS_VIEW_SCROLL_TO_SELECTED = 3058;
// Bus messages the list follows that have no name elsewhere.
constexpr UINT RM_ELEMENTS_CONTACTS_CHANGED1 = 3038;
constexpr UINT RM_ELEMENTS_CONTACTS_CHANGED2 = 3039;
constexpr UINT RM_ELEMENTS_NOTICES_CHANGED = 3040;
constexpr UINT RM_ELEMENTS_CHANNELS_CHANGED = 3081;
// The view's timer that reloads the applications once a burst of catalogue changes is over.
constexpr UINT_PTR ELEMENTS_VIEW_HARD_RELOAD_TIMER = 3157;
constexpr Integer ELEMENTS_VIEW_HARD_RELOAD_DELAY_MS = 1000;

struct TLastMsgRow;

class TRFElementsView : public TRFControl
{
public:
    explicit TRFElementsView(TComponent *aOwner = nullptr);
    ~TRFElementsView() override;

    // The data the list reads; nullptr reads nothing (an empty list). Not owned.
    void SetData(const TDarvoNaviData *aData) { FData = aData; }
    const TDarvoNaviData *Data() const { return FData; }
    const TElemViewStyleIds &ElemStyles() const { return FStyles; }

    void Clear() override;
    void reloadContacts();
    void reloadLastMsg();
    void reloadLastForums();
    void reloadLastApps();
    void reloadLastMarks();
    // Reloads the applications 1000 ms after the last call (a burst of changes reloads
    // once); the timer is made on the first call once the window exists.
    void doHardReloadPostpone();
    // The postponed reload's timer (nullptr before the first postponed reload).
    const class TWndTimer *HardReloadPostponeTimer() const { return FHardReloadPostponeTimer.get(); }
    // Reloads the list of a main state (home and contacts show contacts; others nothing).
    void reloadForState(TDarvoMainStateKind aKind);

    TDarvoMainStateKind LastState() const { return FLastState; }
    TBaseElement *selectedElement() const { return FSelectedElement; }
    void SetSelectedElement(TBaseElement *aElement);
    bool scrollToSelected(bool aRightNow);
    TRFIElement *getItemOfElement(TBaseElement *aElement) const;
    // Every element row in tree order.
    std::vector<TRFIContact *> ElementRows() const;
    TRFIGroup *FocusedContactGroup() const { return FFocusedContactGroup; }
    void SetFocusedContactGroup(TRFIGroup *aGroup) { FFocusedContactGroup = aGroup; }
    TRFItem *LastFocusedItem() const { return FLastFocusedItem; }
    // Whether a row is selected besides the focused one (the multi-select list's rows).
    virtual bool RowInSelection(const TRFIContact *aRow) const
    {
        (void)aRow;
        return false;
    }
    bool avatarIsLinkToUserInfo = true;

    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);

    // The feed items of an element's popup menu (group 123): shown, made when missing, only
    // while the list shows feeds; hidden for every other list.
    void fillPopupMenuItems(TMenuItem *aItems, TBaseElement *aElement);

    // The user selected an element (a click); keys select without it.
    TEvent<TBaseElement *> OnSelected;
    // A double click on a row: the point's x in the view and the row's element.
    TEvent<Integer, TBaseElement *> OnElementDblClick;

    // A named picture of the shared resources, loaded once per view (nullptr when missing).
    TSVG *Svg(const QString &aName);
    // The operation ids already shown (tests follow the incremental loads by them).
    Integer LastMsgInfoOperationID() const { return FLastMsgInfoOperationID; }
    Integer LastDraftMsgOperationID() const { return FLastDraftMsgOperationID; }

protected:
    bool DoItemClick(Integer aHitResult, Integer X, Integer Y, TRFItem *aItem) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void DblClick() override;
    void WndProc(TMessage &aMessage) override;
    void DoBeforeRemoveItem(TRFItem *aItem) override;
    // A row clicked; true when the click was taken (multi-select keeps more than one).
    virtual bool RowPicked(TRFIContact *aRow, TShiftState aShift)
    {
        (void)aRow, (void)aShift;
        return false;
    }

    const TDarvoNaviData *FData = nullptr;
    TElemViewStyleIds FStyles;
    Integer FLastMsgInfoOperationID = 0;
    Integer FLastDraftMsgOperationID = 0;
    Cardinal FLastMarksInfoMaxDateMod = 0;
    TDarvoMainStateKind FLastState = bmskNone;
    TRFItem *FLastFocusedItem = nullptr;
    TBaseElement *FSelectedElement = nullptr;
    TRFIGroup *FFocusedContactGroup = nullptr;
    TPoint FLastDown{-1, -1};
    std::map<QString, std::unique_ptr<TSVG>> FSvgs;
    std::unique_ptr<class TWndTimer> FHardReloadPostponeTimer;
    // The element the feed items were last shown for.
    TBaseElement *FPopupElement = nullptr;
    void OnFeedMenuItem(TComponent *aSender);

    void SelectRow(TRFIContact *aRow, bool aNotify);
    static TRFIContact *RowOf(TRFItem *aItem);
    static TRFIGroup *GroupOf(TRFItem *aItem);
    void AddFilesCaption(TRFIContact *aRow, Integer aCount);
    // The parts of reloadLastMsg: each conversation's last message and the drafts, those
    // changed since the last reading (all of them when full).
    void AddLastMsgRows(class TADOSimpleBridge *bridge, bool full, TElemLocalTime &clock);
    void AddLastDraftRows(class TADOSimpleBridge *bridge, bool full, TElemLocalTime &clock);
    TRFIContact *AddLastMsgRow(const TLastMsgRow &m, TElemLocalTime &clock);
    void KeepNewerDialogRow(TBaseElement *aElement);
    void MarkChangedRows(Integer aCatalog, const QList<TBaseElement *> *aChanged);
};

class TRFElementsViewMultiSelect : public TRFElementsView
{
public:
    using TRFElementsView::TRFElementsView;
    // selectedElement, then the element of every row of the selection list, each once.
    void fillSelectedList(std::vector<TBaseElement *> *aList) const;
    bool getIsSomeSelected() const { return FSelectedElement || !FSelList.empty(); }
    const std::vector<TRFIContact *> &SelList() const { return FSelList; }
    bool RowInSelection(const TRFIContact *aRow) const override
    {
        return std::find(FSelList.begin(), FSelList.end(), aRow) != FSelList.end();
    }

protected:
    bool RowPicked(TRFIContact *aRow, TShiftState aShift) override;
    void DoBeforeRemoveItem(TRFItem *aItem) override;

private:
    std::vector<TRFIContact *> FSelList;
};
