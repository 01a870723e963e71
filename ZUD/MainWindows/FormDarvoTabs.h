#pragma once
// The conversation window: a top-level window captioned "Переписка" whose content is a
// navigation of the tabbed kind, one tab per conversation partner, over the conversation
// view with its composer. With tabs allowed ("msgtabs" of "Options", on by default) every
// conversation shares one window, which closing only hides and whose open tabs come back
// with the next one opened (after a restart too); with tabs off each partner gets a window of
// his own, new ones placed on a cascade. The windows remember their bounds in the member's
// settings file, show how many other conversations blink in the caption and the partner's
// presence (or the typing pencil) as the icon. Main thread only.
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "platform/ui/Forms.h"

#include <memory>

class TBaseElement;
class TBlinkingController;
class TDarvoMsgTabStrip;
class TDarvoMsgTabs;
class TFormIconChanger;
class TKYTEvents;
class TMenuItem;
class TPopupMenu;

class TFormDarvoTabs : public TForm
{
public:
    TFormDarvoTabs(TComponent *aOwner, bool aMinimized);
    ~TFormDarvoTabs() override;

    TDarvoNavigation *DarvoNavi() const { return FDarvoNavi.get(); }
    // The element tabs of the window; nullptr when tabs are off for it.
    TDarvoMsgTabs *ElementTabs() const { return FDarvoNavi && FDarvoNavi->AllowTabs() ? FTabs : nullptr; }
    // The caption and the icon from the focused conversation and the blinking tabs.
    void reloadFormCaption();
    // Maximised first when the shared bounds say so, then shown and brought to the front,
    // without activation when aNotActive.
    void GoOnTop(bool aNotActive, TBaseElement *aElement);
    bool GetIsForeGround() const;
    TFormIconChanger *FormIconChanger() const { return FFormIconChanger; }
    TBlinkingController *BlinkCtrlDarvoMsg() const { return FBlinkCtrlDarvoMsg; }
    bool CreateMinimized() const { return FCreateMinimized; }
    // Whether a restore from the task bar maximises the window (made minimised while the
    // shared bounds were maximised).
    bool RestoreToMaximized() const { return FRestoreToMaximized; }
    UInt64 ActivateTickCount() const { return FActivateTickCount; }
    // Whether the bounds' timer runs (a move waits for the next ones to stop).
    bool SaveBoundsPending() const { return FSaveBoundsPending; }

    // Switches AllowTabs: every window is freed and its conversations reopened in the other
    // mode, in the same order. The menu of another window calls it.
    static void OnTogleAllowTabs(TComponent *aSender);

    static constexpr Integer kClientWidth = 726;
    static constexpr Integer kClientHeight = 568;
    static constexpr UINT_PTR kSaveBoundsTimer = 993;

    void WndProc(TMessage &aMessage) override;
    // The menu of the tab strip and the header: the switch between one window of tabs and
    // a window per partner, and closing every tab.
    TPopupMenu *TabsMenu() const { return FTabsMenu.get(); }
    TMenuItem *ToggleTabsItem() const { return FToggleItem; }
    TMenuItem *CloseAllTabsItem() const { return FCloseAllItem; }
    // Lays the navigation out on the window (with the tab strip when aAllowTabs); done once,
    // right after the window is made.
    void CreateNavigation(bool aAllowTabs);

private:
    friend TFormDarvoTabs *OpenOrCreateTabsForm(TComponent *aOwner, bool aMinimized, TBaseElement *aElement);

    std::unique_ptr<TDarvoNavigation> FDarvoNavi;
    TFormIconChanger *FFormIconChanger = nullptr; // the form's component
    bool FCreateMinimized;
    UInt64 FActivateTickCount = 0;
    TBlinkingController *FBlinkCtrlDarvoMsg = nullptr; // the form's component
    TDarvoMsgTabs *FTabs = nullptr;                  // on the form
    std::unique_ptr<TDarvoMsgTabStrip> FStrip;
    std::unique_ptr<TKYTEvents> FKytEvents;
    std::unique_ptr<TPopupMenu> FTabsMenu;
    TMenuItem *FToggleItem = nullptr;   // the menu's
    TMenuItem *FCloseAllItem = nullptr; // the menu's
    bool FReopenStoredTabs = false;
    bool FRestoreToMaximized = false;
    bool FDestroying = false;
    bool FSaveBoundsPending = false;
    TLifetime FLifetime;

    // Each person's tab shows his presence, and blinks while he has unread messages.
    void UpdateTabImages();
    void UpdateTabUnreadCounts();
    // The shared bounds and the first free place of the cascade.
    void PlaceNewWindow();
    void FormClose(TComponent *aSender, TCloseAction &aAction);
    void SaveBounds();
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void TabsMenuPopup(TComponent *aSender);
};

// Whether conversations open in tabs of one window ("msgtabs" of "Options", read once).
bool DarvoTabsAllowed();
// The window for the element's conversation, or nullptr.
TFormDarvoTabs *FindTabsFormForElement(TBaseElement *aElement);
// Finds or makes the window and shows the element's conversation in it (focused unless
// aMinimized); a new window starts minimised without activation when aMinimized, an
// existing one is then left where it is.
TFormDarvoTabs *OpenOrCreateTabsForm(TComponent *aOwner, bool aMinimized, TBaseElement *aElement);
// OpenOrCreateTabsForm without an owner; with aFocusEditor the conversation's composer opens
// and takes the focus, with aText given that text goes into it.
TFormDarvoTabs *OpenElementInTabsForm(TBaseElement *aElement, bool aMinimized, bool aFocusEditor = false,
                                      const QString &aText = QString());
