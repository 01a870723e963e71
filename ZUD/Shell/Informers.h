#pragma once
// The one queue of things that wait for the user (tray notifications): a new message, a
// missed call, an important notice, an expired reminder, own messages read. Each item
// makes the tray icon blink with its image and adds a line to the tip; the newest is the
// active one, and a double click on the tray icon runs it. Items that concern a person make
// that person's contact-list row blink too (RM_INFORMER_UPDATE). Where no notification area
// shows the tray icon, each item (and each balloon) pops up as a notice of the desktop's
// own (TShellServices::DesktopNotices), and a click on it runs that item. One shared
// instance, reached through the plain functions at the end. Main thread.
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/KYTHandler.h"
#include "ZUD/Shell/WTrayIcon.h"
#include "platform/Component.h"
#include "platform/DesktopNotices.h"
#include "platform/Events.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

class TCustomImageList;
class TFormReminderNotice;
class TImageList;
class TPopupMenu;

// The bus's RM_INFORMER_UPDATE carries a user id and the TInformerImgInfo for that user's
// row (the empty one stops it); RM_INFORMER_RUNNED the kind and the TOneInformer being run.

// The kinds travel as numbers (RM_INFORMER_RUNNED's wParam, read by parts that know no
// enumeration: 4 a board's notice, 8 read messages, 9 a mark's reminder), so each has its
// number fixed; 2 is no kind (its notice reads "Новое событие").
enum TInformerType {
    itMessage = 0,
    itTask = 1,
    itPhone = 3,
    itImportantNotice = 4,
    itReminder = 5,
    itReminderTask = 6,
    itReminderNote = 7,
    itReadAllMyMsgs = 8,
    itReminderMark = 9
};

class TInformerImgInfo
{
public:
    Integer ImgIndex = -1;
    bool IsOverlay = false;
    QString OverlayRes;
};
// The shared "no image" (index -1, no overlay), alive for the whole program.
const TInformerImgInfo *EmptyInformerImgInfo();

class TOneInformer
{
public:
    TOneInformer(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam);
    bool CheckEquals(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam) const;
    Integer UserID() const { return FUserID; }
    TInformerType InfoType() const { return FInfoType; }
    Integer WParam() const { return FWParam; }
    Integer LParam() const { return FLParam; }
    Integer ImgInd() const { return FImgInd; }
    const TInformerImgInfo &ImgInfo() const { return *FImgInfo; }
    QString Hint() const { return FHint; }
    // Its LParam for itReadAllMyMsgs, else its user; 0: none.
    Integer GetInformerUserID() const;
    // Its notice on the desktop while one is up, else 0.
    Cardinal DesktopNotice() const { return FNotice; }

private:
    friend class TInformers;
    Integer FUserID;
    QString FHint;
    TInformerType FInfoType;
    Integer FLParam;
    Integer FWParam;
    Integer FImgInd = -1;
    std::unique_ptr<TInformerImgInfo> FImgInfo;
    Cardinal FNotice = 0;
};

// The tray icon that blinks with the shared blink clock between its still image and the
// active notification's image.
class TWBlinkTrayIcon : public TWTrayIcon
{
public:
    explicit TWBlinkTrayIcon(TComponent *aOwner = nullptr);
    ~TWBlinkTrayIcon() override;

    Integer IconIndex() const { return FIconIndex; }
    void SetIconIndex(Integer aValue);
    Integer BlinkIndex() const { return FBlinkIndex; }
    void SetBlinkIndex(Integer aValue);
    bool Blinking() const { return FBlinking; }
    void SetBlinking(bool aValue);
    TCustomImageList *IconImages() const { return FIconImages; }
    void SetIconImages(TCustomImageList *aValue);
    QString BackgroundImgRes;
    Integer BackgroundImgShiftIndex = 0;
    // The current phase.
    bool DisplayBlinking() const { return FDisplayBlinking; }
    TEvent<TComponent *, bool> OnBlink;
    TSyncWndBlink *SynchBlinker() const { return FSynchBlinker.get(); }

protected:
    void UpdateDisplayIcon() override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void ClockBlink(TSyncWndBlink *aSender);
    Integer Clamp(Integer aValue) const;

    Integer FIconIndex = -1;
    TCustomImageList *FIconImages = nullptr;
    std::unique_ptr<TSyncWndBlink> FSynchBlinker;
    Integer FBlinkIndex = -1;
    bool FBlinking = false;
    bool FDisplayBlinking = false;
};

class TInformers : public TComponent
{
public:
    explicit TInformers(TComponent *aOwner = nullptr);
    ~TInformers() override;

    bool AddEx(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam, const QString &aHint,
               bool aIsOverlay, const QString &aOverlayRes, Integer aImgIndex);
    Integer RemoveEx(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam);
    void Clear();
    // The newest item, or the newest of a user (aUserID > 0); null when none.
    TOneInformer *GetActiveInformer(Integer aUserID = 0) const;
    TOneInformer *GetInformerBy(Integer aUserID, TInformerType aType, Integer aWParam, Integer aLParam) const;
    TOneInformer *GetInformerByIndex(Integer aIndex) const;
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    QString GetReport() const;
    // Runs the newest item (a double click on the tray icon); OnDblClick when there is none.
    LRESULT RunActive();
    // Shows a balloon: on the tray icon, and as a desktop notice while no notification area
    // shows the icon. True when either took it.
    bool ShowBalloon(const QString &aTitle, const QString &aText, bool aIsError, const TNotifyEvent &aOnBalloonClick,
                     Byte aTimeoutSeconds);
    void HideBalloon();
    void SetHint(const QString &aHint);
    QString Hint() const { return FHint; }
    void Refresh();
    bool ShowBlinkNow() const { return FShowBlinkNow; }
    TWBlinkTrayIcon *TrayIcon() const { return FTrayIcon.get(); }
    TImageList *AnimateFrames() const { return FAnimateFrames.get(); }
    // The kind's image cell and default text.
    static Integer DefaultImageIndex(TInformerType aType);
    static QString DefaultText(const TOneInformer &aItem);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnUsrBlink;

private:
    void TrayClick(TComponent *aSender);
    void TrayDblClick(TComponent *aSender);
    void TrayBlink(TComponent *aSender, bool aPhase);
    Integer ImageOf(const TOneInformer &aItem) const;
    // Posts the user's row image (the item's, or the empty one).
    void PostUserImage(Integer aUserID, const TOneInformer *aItem);
    // Takes the item out of the list and runs it (RM_INFORMER_RUNNED).
    LRESULT RunItem(size_t aIndex);
    // The item's notice on the desktop, while no notification area shows the tray icon.
    void NoticeOnDesktop(TOneInformer &aItem);
    void TakeDownNotice(TOneInformer &aItem);
    void DesktopNoticeClicked(TDesktopNotices *aSender, Cardinal aNotice);
    void DesktopNoticeClosed(TDesktopNotices *aSender, Cardinal aNotice);
    void DesktopNoticeFailed(TDesktopNotices *aSender, Cardinal aNotice);
    void WatchDesktopNotices(TDesktopNotices *aNotices);
    // A reminder nothing else shows (no notification area, no notification service): a
    // small window of the program's own, until the reminder is done with.
    void NoticeInProgram(TOneInformer &aItem);
    void ProgramNoticeOpen(TComponent *aSender);

    QString FHint;
    std::vector<std::unique_ptr<TOneInformer>> FItems;
    bool FShowBlinkNow = false;
    Integer FCountUsrBlink = 0;
    std::unique_ptr<TImageList> FAnimateFrames;
    std::unique_ptr<TWBlinkTrayIcon> FTrayIcon;
    // Image information travelling with posted messages: kept until the instance goes.
    std::vector<std::unique_ptr<TInformerImgInfo>> FPostedImgInfo;
    // The balloon's notice on the desktop (0: none) and what its click runs.
    Cardinal FBalloonNotice = 0;
    TNotifyEvent FBalloonClick;
    // The reminders shown in a window of the program's own, by item; each window frees
    // itself once taken down.
    std::map<const TOneInformer *, TFormReminderNotice *> FInProgram;
    // The desktop notices' clicks reach the instance only while it lives.
    TLifetime FLifetime;
};

// The windows showing reminders that nothing else would show, oldest first.
std::vector<TFormReminderNotice *> ProgramReminderNotices();

// The shared instance (all do nothing, or answer 0 / -1, while there is none).
TInformers *AcquireInformers();
void ReleaseInformers();
TInformers *Informers();
bool AddInformer(Integer aUserID, TInformerType aType, Integer aWParam = 0, Integer aLParam = 0,
                 const QString &aHint = QString(), bool aIsOverlay = false, const QString &aOverlayRes = QString(),
                 Integer aImgIndex = -1);
Integer RemoveInformer(Integer aUserID, TInformerType aType, Integer aWParam = 0, Integer aLParam = 0);
void ClearInformers();
bool ShowTrayBalloonHint(const QString &aTitle, const QString &aText, bool aIsError, const TNotifyEvent &aOnBalloonClick,
                         Byte aTimeoutSeconds);
void HideTrayBalloonHint();
void SetTrayHint(const QString &aText);
void SetTrayBackgroundImage(const QString &aResName, Integer aShiftIndex);
void SetTrayAnimate(bool aOn);
void SetTrayPopupMenu(TPopupMenu *aMenu);
void SetTrayDropDownMenu(TPopupMenu *aMenu);
void ReAddTrayIcon();
