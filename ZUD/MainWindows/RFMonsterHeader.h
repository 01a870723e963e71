#pragma once
// The header strip above the content of a window of the new interface: the back button, the
// element the content is about (avatar, name and presence line), a bar of page tabs (messages,
// channel, the tasks and files menu buttons, marks, information), and the search and menu
// buttons. It lays itself out on one line when the window is wide enough; narrower, the tab
// bar moves to a second line and the element takes the freed width. Main thread only.
#include "SDK/RichView/RFControl.h"
#include "ZUD/MainWindows/Data/DarvoStates.h"

#include <QString>

class TBaseElement;
class TDarvoNaviData;
class TRFIButton;
class TRFIContact;
class TRFIToolBar;
class TRFIDiv;

// The tab captions and pictures by sub-state kind.
QString MonsterHeaderTabCaption(TDarvoSubStateKind aKind);
QString MonsterHeaderTabImage(TDarvoSubStateKind aKind);
// The shared-files button's picture for the signed-in user and for anyone else.
inline constexpr const char *kMonsterHeaderFilesOwnImage = "SVG_DARVO_FILES_ICON_YELLOW;SVG_DROPMARK_OFFS32";
inline constexpr const char *kMonsterHeaderFilesOtherImage = "SVG_DARVO_FILES2P_YELLOW;SVG_DROPMARK_OFFS32";
// The information tab's picture without and with a live message of the element.
inline constexpr const char *kMonsterHeaderInfoImage = "SVG_TAB_INFO_WHITE";
inline constexpr const char *kMonsterHeaderInfoLiveImage = "CST_TAB_INFO_WHITE_LIVE_MSG";

class TRFMonsterHeader : public TRFControl
{
public:
    // aWithBackButton: the main window's header has one, a tabbed window's not. aData (kept,
    // the caller's) tells users and the signed-in user; none: no element is a user.
    TRFMonsterHeader(TWinControl *aParent, bool aWithBackButton, const TDarvoNaviData *aData = nullptr);
    ~TRFMonsterHeader() override;

    // Builds the items once; aOnTabClick handles the four page tabs.
    void init(TWinControl *aParent, const TRFItemEvent &aOnTabClick);

    TBaseElement *OneElement() const { return FElement; }
    void SetOneElement(TBaseElement *aElement);
    // Presses the tab of a kind (the others of its group are released).
    void setSelectedTabByIntTag(Integer aIntTag);
    // Refreshes the information tab's picture (only with true).
    void updateMarker(bool aInfoBtnLiveMsg);
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);

    // What the navigation uses.
    void SetElement(TBaseElement *aElement) { SetOneElement(aElement); }
    TBaseElement *Element() const { return FElement; }
    void SetTabKind(TDarvoSubStateKind aKind);
    TDarvoSubStateKind TabKind() const { return FTabKind; }
    void SetSearchButtonVisible(bool aVisible);
    // The page tabs with the menu button (not on a page without an element of its own), and
    // the shared-folders button.
    void SetSubStateBarVisible(bool aVisible);
    void SetSharedFoldersButtonVisible(bool aVisible);
    // The back button's place (client coordinates); empty without one.
    TRect BackButtonRect() const;
    TNotifyEvent OnBack;
    TNotifyEvent OnSearch;
    TNotifyEvent OnMenu;

    bool AllInSingleLine() const { return FAllInSingleLine; }
    // Whether the shared-files button shows the signed-in user's own picture.
    bool SharedFilesOwn() const { return FSharedFilesOwn; }
    QString InfoImage() const { return FInfoImage; }
    TRFIButton *BtnBack = nullptr;
    TRFIButton *BtnSearch = nullptr;
    TRFIButton *BtnMenu = nullptr;
    // The element row of the lists, in its header kind (with the presence line).
    TRFIContact *OneElementItems = nullptr;
    TRFIToolBar *SubStateBar = nullptr;
    TRFIButton *subTabButtonMessages = nullptr;
    TRFIButton *subTabButtonNotices = nullptr;
    TRFIButton *subTabShowMenuForTasksButton = nullptr;
    TRFIButton *subTabShowPublicFilesButton = nullptr;
    TRFIButton *subTabButtonMarks = nullptr;
    TRFIButton *subTabButtonInfo = nullptr;
    // The element's name and presence line texts as the row shows them.
    QString NameText() const;
    QString StatusText() const;
    // What the search and menu buttons take at the right of the element's line (device
    // pixels), as the last layout measured it.
    Integer SpaceRightOfBar() const { return FSpaceRightOfBar; }

    Integer doFormatting(bool aForResize) override;
    // The element row's height, width and right space follow the arrangement.
    bool FillRecParaStyle(TRFItem *aItem, Integer aParaID, TRFParaStyle &aStyle) override;
    // The avatar of the element row opens the element's information page (action 1 on the
    // bus).
    bool DoItemClick(Integer aHitResult, Integer X, Integer Y, TRFItem *aItem) override;

private:
    TRFIButton *addTab(TDarvoSubStateKind aKind, const TRFItemEvent &aOnTabClick);
    TRFIButton *addMenuButton(const QString &aCaption, const QString &aImage);
    void readCaptions();
    Integer measureSpaceRightOfBar() const;
    void setAllInSingleLine(bool aValue);
    void OnButtonClick(TRFItem *aItem);
    bool IsUser(TBaseElement *aElement) const;

    bool FWithBackButton;
    const TDarvoNaviData *FData;
    bool FAllInSingleLine = true;
    bool FInited = false;
    bool FFormatting = false;
    bool FSharedFilesOwn = true;
    TBaseElement *FElement = nullptr;
    TDarvoSubStateKind FTabKind = bsskMessages;
    QString FInfoImage;
    Integer FSpaceRightOfBar = 0;
    // On one line: the largest width the element row may take so that the tab bar keeps
    // its captions (0: no limit beyond the two fifths).
    Integer FElementMaxWidth = 0;
    TLifetime FLifetime;
};
