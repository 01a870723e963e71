#pragma once
// The history window: the history of private messages and the notice boards ("Ленты") on
// two pages without tab headers, over one status bar that shows the progress of the page
// in front. It is made once at start-up and lives, mostly hidden, until the program ends:
// closing hides it, and the Show operations bring it back with the element asked for. The
// views on the pages belong to the messages and boards features (FormHistoryViews.h); the
// window makes them on first show, keeps them when it closes and stores their layout.
//
// The same unit composes the small indicator picture of two counts (the tray and menu
// icons of the boards) and registers it in the shared image set under a name made of the
// two count levels, so that each combination is drawn once.
//
// Main thread only.
#include "SDK/Controls/ProgressViews.h"
#include "SDK/Controls/WTPageList.h"
#include "ZUD/Catalog/DarvoMainStates.h"
#include "ZUD/CatalogWindows/FormHistoryViews.h"
#include "platform/Events.h"
#include "ZUD/UIServices/BaseForm.h"
#include "platform/ui/Forms.h"

#include <QCursor>
#include <QString>

#include <functional>
#include <memory>

class TBaseCatalogClient;
class TBaseElement;
class TKYTEvents;
class TLabel;
class TResourceImages;

// Page tags.
constexpr Integer HISTORY_TAB_MSG_TAG = 9;
constexpr Integer HISTORY_TAB_NOTICE_TAG = 13;
// wParam of the bus message 3030 (lParam: the window) once the window is ready.
constexpr WPARAM HISTORY_READY_WPARAM = 10;
// The catalogue of notice boards.
constexpr Integer HISTORY_FORUMS_CATALOG_ID = 9;

// How the window looks, at 96 dpi.
struct THistoryFormLooks
{
    Integer MinWidth = 500;
    Integer MinHeight = 500;
    Integer ClientWidth = 600;
    Integer ClientHeight = 800;
    Integer TopMargin = 2;
    // Fonts by pixel height at 96 dpi (8 and 9 points), scaled with the window.
    QString FontName = QStringLiteral("Tahoma");
    Integer FontHeight = -11;
    QString PageFontName = QStringLiteral("Arial");
    Integer PageFontHeight = -12;
    // The closest a window may come to the work area's left and top edges, and where a
    // window lost off the desktop comes back.
    Integer EdgeGap = 10;
    TPoint LostWindowPlace = TPoint(10, 20);
    // How much of a window must stay on the desktop at the right and bottom.
    Integer KeepVisibleX = 50;
    Integer KeepVisibleY = 100;
};
inline const THistoryFormLooks kHistoryFormLooks;

class TFormHistory : public TBaseForm
{
public:
    explicit TFormHistory(TComponent *aOwner = nullptr);
    ~TFormHistory() override;

    // Completes the window once the program's main parts exist: registers the header
    // splitter cursor (crHeaderSplit) with the screen and announces the window on the bus.
    void InitForm();

    // The catalogue that the boards' element ids are looked up in.
    TBaseCatalogClient *CatalogClient = nullptr;
    // Opens the main window on a page instead of this one (the boards of an element asked
    // for without one); filled by the program.
    TEvent<TDarvoMainStateKind, TDarvoSubStateKind, TBaseElement *> OnShowMainFormPage;
    // The ellipsis setting changed here (the contact list follows it).
    TEvent<bool> OnShowElipsisChanged;
    // A clicked tray notification of a notice board (the lParam of RM_INFORMER_RUNNED):
    // its element id and catalogue id, and whether it is one. Filled by the program, which
    // knows the notifications.
    TEvent<LPARAM, Integer &, Integer &, bool &> OnBoardOfInformer;

    // The messages page filtered to one element, optionally with a search.
    void ShowMessagesInHistory(TBaseElement *aElement, bool aWithSearch, const QString &aSearchText);
    // A notice board: see the source for the rules; without an element the main window opens.
    void ShowBoardInHistory(Integer aID, Integer aCatID, TBaseElement *aElement, bool aKeepLastViewed);

    // Called with the user's settings file held: the contact list asks when it keeps or
    // reads the user's settings.
    void StoreSettings();
    void RestoreSettings();
    // The program's catalogue pickers' recent and favourite elements, kept with the window's
    // settings in their text forms; nothing is kept until the program fills them.
    struct TGuideLists
    {
        std::function<QString()> Hot, Own;
        std::function<void(const QString &)> SetHot, SetOwn;
    };
    TGuideLists GuideLists;

    bool GetDefaultSortDirectionIsDescended() const;
    void SetDefaultSortDirectionIsDescended(bool aValue);
    bool ShowElipsis() const { return FShowElipsis; }
    void SetShowViewElipsis(bool aValue);
    // 0 top, 1 bottom, 2 left, 3 right. The tab headers are hidden, so it only travels with
    // the settings.
    Integer GetTabPosition() const { return FTabPosition; }
    void SetTabPosition(Integer aValue);

    // The status bar's long hint (a view's column hint, say).
    void SetStatusHint(const QString &aHint);
    // The mouse over a list header of a view (aSender the list): the hint of the column
    // under it goes to the status bar, and is cleared outside the columns.
    void OnHeaderMouseMove(TComponent *aSender, TShiftState aShift, Integer aX, Integer aY);

    TWTPageList *PageControl() const { return FPageControl; }
    TWTStandardPage *TabMsg() const { return FTabMsg; }
    TWTStandardPage *TabNotice() const { return FTabNotice; }
    TTerStatusBar *StatusBar() const { return FStatusBar; }
    THistoryMsgView *MsgView() const { return FMsgView; }
    THistoryBoardView *BoardView() const { return FBoardView; }
    Integer PageImageIndex(const TWTCustomPage *aPage) const;

    void PageControlChange();

protected:
    void DoShow() override;
    void DoClose(TCloseAction &aAction) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;

private:
    void ShowHistoryForm();
    THistoryMsgView *EnsureMsgView();
    THistoryBoardView *EnsureBoardView();
    THistoryView *ActivePageView() const;
    void UpdatePageImages();
    void KytMessage(TComponent *aSender, TMessage &aMsg);
    void PageChanged(TComponent *aSender);

    TLabel *FToMargin = nullptr;
    TWTPageList *FPageControl = nullptr;
    TWTStandardPage *FTabMsg = nullptr;
    TWTStandardPage *FTabNotice = nullptr;
    TTerStatusBar *FStatusBar = nullptr;
    THistoryMsgView *FMsgView = nullptr;
    THistoryBoardView *FBoardView = nullptr;
    // The views as their factory made them (their controls are the pages' children).
    std::unique_ptr<THistoryMsgView> FMsgViewObject;
    std::unique_ptr<THistoryBoardView> FBoardViewObject;
    std::unique_ptr<TKYTEvents> FKytEvents;
    TResourceImages *FResImages = nullptr;
    Integer FMsgImageIndex = -1;
    Integer FNoticeImageIndex = -1;
    Integer FTabPosition = 0;
    bool FShowElipsis = false;
    bool FDefaultSortDescended = false;
};

// The index (in the shared image set of 20 pixels when aLarge, else 16) of the indicator of
// two counts, composed and registered on first use; -1 on failure.
Integer MakeForumIndicationsBitmap(Integer aFirstCount, Integer aSecondCount, bool aLarge);
// The column-splitter cursor of list headers, drawn for a screen density: two bars with an
// arrow to either side, the hot spot between the bars.
QCursor MakeHeaderSplitCursor(Integer aPixelsPerInch);
// The name it is registered under ("DARVO_FORUM_INDICATIONS_MQ_ON"...).
QString ForumIndicationsName(Integer aFirstCount, Integer aSecondCount, bool aLarge);
