#pragma once
// The hot bar: the strip of small buttons along the bottom of the classic contacts window
// and, above it at the bottom of the contact tree, the yellow line of server notifications.
//
// The bar builds and lays out the buttons, keeps their images, hints, checked and blinking
// states, shares one popup menu among the buttons that open menus, and shows the notice
// line. It knows nothing of what the buttons do: every click, every opening of the shared
// menu and every request to refresh a button goes to its owner's OnEvent, which fills the
// menu and sets the states. Other parts reach single buttons through the helpers at the end
// by button id; an id the bar made no button for is simply not found.
//
// One bar for the program, made by the contacts window (CreateHotBar); the window services'
// set knows it while it lives. Main thread only.
#include "SDK/Controls/ExPopupMenu.h"
#include "platform/Component.h"
#include "platform/Events.h"

#include <QString>

#include <memory>
#include <vector>

class TBrdPanel;
class TControl;
class TCustomImageList;
class TCustomPanel;
class TLabelWithImage;
class TWTSpeedButton;

// The button ids, in this order (other parts pass them as numbers: 9 tasks, 13 my files).
enum THotButtons {
    hbUnknown,
    hbAttentionOn,
    hbAddCnt,
    hbCntShowOffline,
    hbCntShowGroups,
    hbMuteAll,
    hbMyInfo,
    hbCntSettings,
    hbCntHelp,
    hbTasks,
    hbBoard,
    hbIntraUrl,
    hbDarvoUrl,
    hbMyPubFolder,
    hbMyNotices,
    hbPhone,
    hbMainMenu,
    hbTerminalValute,
    hbTerminalStock,
    hbTerminalBill,
    hbTerminalDebt
};

enum THotEventType { hetClick, hetUpdateInfo, hetOnPopup };
// Sender: the THotButtonInfo concerned.
using THotButtonEvent = TEvent<TComponent *, THotEventType>;

// A menu item that carries a notice's key: a notice line showing one notice takes these
// over, so its click finds the notice.
class TGuidExMenuItem : public TExMenuItem
{
public:
    using TExMenuItem::TExMenuItem;
    QString StrValue;
    Integer IntValue = -1;
    TNotifyEvent OnMouseLeave;
};

class THotBar;

// One button's state, owned by the bar. Setters refresh the button when the value changes.
class THotButtonInfo : public TComponent
{
public:
    THotButtonInfo(THotBar *aBar, THotButtons aID);
    ~THotButtonInfo() override;

    THotButtons ID() const { return FID; }
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    Integer ImageIndexChecked() const { return FImageIndexChecked; }
    void SetImageIndexChecked(Integer aValue);
    Integer ImageIndexBlink() const { return FImageIndexBlink; }
    void SetImageIndexBlink(Integer aValue) { FImageIndexBlink = aValue; }
    Integer ImageIndexCheckOverlay() const { return FImageIndexCheckOverlay; }
    void SetImageIndexCheckOverlay(Integer aValue) { FImageIndexCheckOverlay = aValue; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool aValue);
    // Only a flag for the owner; Blink switches the picture.
    bool IsBlinking() const { return FIsBlinking; }
    void SetIsBlinking(bool aValue) { FIsBlinking = aValue; }
    bool Visible() const { return FVisible; }
    // Also lays the bar out again.
    void SetVisible(bool aValue);
    QString Hint;
    QString HintChecked;
    QString ActionName;
    TControl *Control() const { return FControl; }
    // Binds the button (free notification), refreshes it and lays the bar out.
    void SetControl(TControl *aValue);
    bool ShowBlinkImage() const { return FShowBlinkImage; }

    // Shows the blink picture or the normal one.
    void Blink(bool aShowBlinkImage);
    // Asks the owner (OnEvent, hetUpdateInfo) to set the states.
    void UpdateInfo();
    // Puts image, overlay, hint and visibility on the button.
    void Refresh();

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    THotBar *FBar;
    bool FShowBlinkImage = false;
    bool FVisible = true;
    bool FIsBlinking = false;
    bool FChecked = false;
    Integer FImageIndexChecked = -1;
    Integer FImageIndexBlink = -1;
    TControl *FControl = nullptr;
    THotButtons FID;
    Integer FImageIndex = -1;
    Integer FImageIndexCheckOverlay = -1;
};

class THotBar : public TComponent
{
public:
    explicit THotBar(TComponent *aOwner = nullptr);
    ~THotBar() override;

    // Places the buttons on aPanel and the notice lines on aTreePanel; aMainMenu is the
    // owner's main menu for the menu button. Nothing without a panel; buttons only with a
    // tree panel.
    void Init(TCustomPanel *aPanel, TBrdPanel *aTreePanel, TExPopupMenu *aMainMenu);

    THotButtonInfo *GetButtonByID(THotButtons aID) const;
    THotButtonInfo *GetButtonByIndex(Integer aIndex) const;
    THotButtonInfo *GetButtonByControl(const TControl *aControl) const;
    Integer Count() const { return static_cast<Integer>(FBtnInfoList.size()); }

    // Left group, right group, the phone in the middle. While held (RealignDisable) a
    // request is remembered and run once by the last RealignEnable.
    void RealignButtons();
    void RealignDisable();
    void RealignEnable();
    // How many layout passes ran (a pass is one RealignButtons that was not held).
    Integer RealignPasses() const { return FRealignPasses; }

    // The visible buttons side by side, and the strip's height for them.
    Integer GetAdjustedWidth() const;
    Integer GetAdjustedHeight() const;

    // An item of the shared menu (under amiParent, or its root), inserted at aInsertIndex or
    // appended when negative. A caption of 64 characters or more shows its first 60 and
    // "...", the whole caption becoming the hint.
    TExMenuItem *AddMenuItem(const QString &aName, const QString &aCaption, Integer aImageIndex,
                             const TNotifyEvent &aOnClick, TMenuItem *amiParent, Integer aInsertIndex);
    TMenuItem *AddNewBottomLine(TMenuItem *amiParent);

    // The notice line. aPopupMenu holds the notices: with more than one the line says how
    // many kinds there are and opens the menu upwards; with one it is that notice.
    // aNotificationType picks the picture (4 and -13 blink; -13: more than the menu can list).
    void SetNotificationsVisible(bool aVisible, Integer aNotificationType, TPopupMenu *aPopupMenu);
    bool NotificationsLabellVisible() const;
    TLabelWithImage *OneNotificationLabel() const { return FOneNotificationLabel; }
    TLabelWithImage *NotificationsLabel() const { return FNotificationsLabel; }

    TCustomPanel *Panel() const { return FPanel; }
    TExPopupMenu *DefHBPopupMenu() const { return FDefHBPopupMenu; }
    TExPopupMenu *MainMenu() const { return FMainMenu; }
    // The 20-pixel images of the buttons.
    TCustomImageList *Images() const;
    THotButtonEvent OnEvent;
    TNotifyEvent OnAfterRealignButtons;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    friend class THotButtonInfo;
    void CreateButton(THotButtons aID);
    void ButtonClick(TComponent *aSender);
    void DefMenuPopup(TComponent *aSender);
    void RunEvent(THotButtonInfo *aInfo, THotEventType aType);
    void NoticeTooManyClick(TComponent *aSender);

    std::vector<THotButtonInfo *> FBtnInfoList;
    Integer FRealignStopCount = 0;
    Integer FRealignRunCount = 0;
    Integer FRealignPasses = 0;
    TCustomPanel *FPanel = nullptr;
    TBrdPanel *FTreePanel = nullptr;
    TExPopupMenu *FMainMenu = nullptr;
    TExPopupMenu *FDefHBPopupMenu = nullptr;
    TLabelWithImage *FOneNotificationLabel = nullptr;
    TLabelWithImage *FNotificationsLabel = nullptr;
    bool FImagesAcquired = false;
    bool FMenuImagesAcquired = false;
    TLifetime FLifetime;
};

// The number of notices the line says "more than" of.
constexpr Integer kHotBarMaxNotices = 40;

// The program's bar (nullptr when none).
THotBar *HotBar();
// Makes the program's bar on the contacts window's strip and tree panel and builds its
// buttons; the caller holds it (it stops being the program's bar when freed).
std::unique_ptr<THotBar> CreateHotBar(TCustomPanel *aPanel, TBrdPanel *aTreePanel, TExPopupMenu *aMainMenu,
                                      const THotButtonEvent &aOnEvent);

// Helpers on the program's bar; nothing happens without the bar or the button.
void SetHotButtonChecked(THotButtons aID, bool aValue);
void SetHotButtonImageIndex(THotButtons aID, Integer aValue);
void SetHotButtonVisible(THotButtons aID, bool aValue);
void UpdateHotButtonInfo(THotButtons aID);
// The shared menu's marks folder item: "Важные" for 2, "Пометки" for 3 (made when
// missing); nullptr for any other folder or without the bar.
TMenuItem *GetMarksFolderMenuItem(Integer aFolder);
