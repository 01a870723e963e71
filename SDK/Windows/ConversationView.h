#pragma once
// The conversation view: the rich-item view that shows one conversation, one item group per
// message inside one group per local day, and decides when the user has actually seen the
// incoming messages that were unread. A message counts as seen once its top and its bottom
// were both on screen while the window was in front (the bottom of a message shown shortened
// is not its end: it counts only once expanded); the user must also be at the machine
// (input within the last 5 s). Then OnAllReaded tells the owner, which sends the read
// receipts (TMsgController::SendAllReaded for ShownUnreadKeys), and 3 s later the green
// highlight goes. Every decision goes to the messages log after the view's "u<id>" tag, so
// that a message that stays unread can be traced.
//
// Main thread only.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/MsgsLog.h"
#include "platform/Events.h"
#include "platform/ui/StdCtrls.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TTimer;
class TDelayEvent;
class TRFControlZUD;
class TCustomImageList;


// The item group of one message; its children are the message's text and caption items.
class TKYTMsgItems : public TRFItems
{
public:
    TKYTMsgItems(TRFItems *aParent, Integer aSerID, Integer aNumID);
    QString ClassName() const override { return QStringLiteral("TKYTMsgItems"); }
    Integer SerID() const { return FSerID; }
    Integer NumID() const { return FNumID; }
    Cardinal MsgDate() const { return FMsgDate; }
    void SetMsgDate(Cardinal aValue) { FMsgDate = aValue; }
    // The server's ids, given to the local copy of an own message once the server took it.
    void SetIDs(Integer aSerID, Integer aNumID)
    {
        FSerID = aSerID;
        FNumID = aNumID;
    }
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    // The class name and "{serid=%d,numid=%d,date=%d}".
    QString toString() const;
    // "serid=%d numid=%d msgdate=%s", the tail of every read-tracking log line.
    QString Description() const;

    // The nearest enclosing message group (the item itself when it is one).
    static TKYTMsgItems *findParentMsgOf(TRFItem *aItem);
    static bool findSerNumIDOf(TRFItem *aItem, Integer &aSerID, Integer &aNumID);

protected:
    Integer FSerID = 0;
    Integer FNumID = 0;
    Cardinal FMsgDate = 0;
};

enum TRFMsgItemsState : unsigned {
    rfisReaded = 1,
    rfisImportant = 2,
    rfisBgShown = 4,
    rfisTopShown = 8,
    rfisBottomShown = 16,
};
using TRFMsgItemsStates = unsigned;

// The group of an incoming message that tracks whether it is read, highlighted, and whether
// its top and bottom have been on screen.
class TRFIFUnreadUsedItems : public TKYTMsgItems
{
public:
    TRFIFUnreadUsedItems(TRFItems *aParent, Integer aSerID, Integer aNumID, bool aToTheBottom, bool aIsUnread);
    ~TRFIFUnreadUsedItems() override;
    QString ClassName() const override { return QStringLiteral("TRFIFUnreadUsedItems"); }
    TRFMsgItemsStates ExState() const { return FExState; }
    void SetExState(TRFMsgItemsStates aValue) { FExState = aValue; }
    bool GetUnreaded() const { return !(FExState & rfisReaded); }
    bool GetBgShown() const { return FExState & rfisBgShown; }
    bool GetisImportant() const { return FExState & rfisImportant; }
    bool GetFullShown() const { return (FExState & rfisTopShown) && (FExState & rfisBottomShown); }
    void setIsUnreaded(bool aValue);
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void DrawBackgrnd(TCanvas &aCanvas, const TRect &aCellRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle) override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    // Whether its top and bottom are on screen now (run after every draw).
    void UpdateShown();

private:
    friend class TRFControlZUD;
    TRFControlZUD *View() const;
    TRFMsgItemsStates FExState = 0;
};

// The time caption of a message with the delivery-status icon to its right.
class TRFIDateWithSerStatus : public TRFICaptionImage
{
public:
    TRFIDateWithSerStatus(TRFItems *aParent, const QString &aText);
    QString ClassName() const override { return QStringLiteral("TRFIDateWithSerStatus"); }
    Integer SerStatus() const { return FSerStatus; }
    Integer ImgInd() const { return ImageIndex(); }
    QString GetHint() const override { return FHint; }
    // Changes the icon only when the status changes.
    void SetSerStatus(Integer aStatus);
    // The image name and hint of a delivery status (empty name: none).
    static QString ImageNameOf(Integer aStatus);
    static QString HintOf(Integer aStatus);

private:
    Integer FSerStatus = -1;
};

// The time caption of a message, added to its group on a line of its own at the bubble's
// right, small and grey, so that it never runs into the text.
TRFIDateWithSerStatus *AddMsgTimeCaption(TRFItems *aGroup, const QString &aTime);

// The group of an outgoing message: its status goes to its time caption.
class TRFIReadedStatus : public TKYTMsgItems
{
public:
    TRFIReadedStatus(TRFItems *aParent, Integer aSerID, Integer aNumID);
    QString ClassName() const override { return QStringLiteral("TRFIReadedStatus"); }
    Integer SerStatus() const { return FSerStatus; }
    void SetSerStatus(Integer aStatus);

private:
    Integer FSerStatus = -1;
};

enum TExPropsOneDayItems : unsigned {
    epodGray = 1,
    epodDrawLines = 2,
    epodDrawStick = 4,
    epodHasNotOnlyKYTMsgItems = 8,
    epodNeedSortingStructureChanged = 16,
};

// All messages of one local day, under a day label.
class TRFIOneDateItems : public TRFItems
{
public:
    TRFIOneDateItems(TRFItems *aParent, Cardinal aDate);
    QString ClassName() const override { return QStringLiteral("TRFIOneDateItems"); }
    unsigned ExProps() const { return FExProps; }
    void SetExProps(unsigned aValue) { FExProps = aValue; }
    // The local day (days since the epoch) and its start as UTC Unix seconds.
    Int64 DayNumber() const { return FDay; }
    Cardinal GetDateTimeUnix() const;
    // The label's text: "Сегодня", "Вчера", "dd.mm" this year, else "dd.mm.yy".
    QString LabelText() const;
    void AddItem(TRFItem *aItem, bool aToTheBottom) override;
    void Format(TRFFormatObj &aFObj) override;
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    // The day group of aDate at the bottom (or top) of aContainer: the last (first) child
    // when it is that day's, else a new one at that end.
    static TRFIOneDateItems *_ensureItemsForDay(TRFItems *aContainer, Cardinal aDate, bool aAddToBottom);
    static Int64 LocalDayOf(Cardinal aDate);

private:
    unsigned FExProps = epodDrawLines | epodDrawStick;
    Int64 FDay = 0;
};

// The "new messages" badge: a click scrolls to the first unread message.
class TRFNewCountLink : public TLabel
{
public:
    explicit TRFNewCountLink(TRFControlZUD *aView);
    Integer NewCount() const { return FNewCount; }
    void SetNewCount(Integer aValue);

protected:
    void Click() override;

private:
    TRFControlZUD *FView;
    Integer FNewCount = 0;
};

enum TReadCondition : unsigned { rcActivate = 1, rcEndIdle = 2 };

// What the view asks of its surroundings; each may be replaced (the tests do).
struct TConversationViewEnv
{
    // Milliseconds since the user's last input anywhere in the program; 0 when unknown.
    std::function<UInt64()> IdleMs;
    // Whether the hosting form is the foreground window.
    std::function<bool(const TRFControlZUD *)> FormActive;
    // Gives the foreground up and raises the taskbar alert of the form.
    std::function<void(TRFControlZUD *)> GiveUpForeground;
    // Brings the hosting form to the foreground again.
    std::function<void(TRFControlZUD *)> BringBack;
    // The mouse cursor in screen coordinates.
    std::function<TPoint()> CursorPos;
};

// Milliseconds since the last keyboard or mouse input to any window of the program (an
// input filter on the application, installed by WatchUserInput or on first use);
// kNoUserInputYet while there has been none since: nobody was seen at the machine.
constexpr UInt64 kNoUserInputYet = ~UInt64(0);
UInt64 MsSinceLastUserInput();
// Starts watching the input (the program does it as it starts, so that input made before
// its first conversation counts).
void WatchUserInput();

class TRFControlZUD : public TRFControl
{
public:
    explicit TRFControlZUD(TComponent *aOwner = nullptr);
    ~TRFControlZUD() override;

    TConversationViewEnv Env;
    // The partner's id; the log tag is "u" + it.
    Integer Tag = 0;
    QString GetStrDescriptor() const { return QStringLiteral("u%1").arg(Tag); }
    // Every read-tracking log line (also written to the messages log).
    TEvent<const QString &> OnLogLine;
    // The user has read the unread messages (those of ShownUnreadKeys).
    TNotifyEvent OnAllReaded;

    // The group of one message in its day group aParent (algorithm of bubbles and unread).
    TKYTMsgItems *GetItemsForMsg(TRFItems *aParent, Integer aSerID, Integer aNumID, Integer aDirection,
                                 Integer aSerStatus, Cardinal aMsgDate, bool aToTheBottom);
    // The day group for aDate (found or added) and the message's group in it.
    TKYTMsgItems *AddMsg(Integer aSerID, Integer aNumID, Integer aDirection, Integer aSerStatus, Cardinal aMsgDate,
                         bool aToTheBottom);

    // An unread group made by a descendant's own maker (not GetItemsForMsg) counts as unread
    // and restarts the reading timers.
    void NoteUnreadAdded(TRFIFUnreadUsedItems *aItems);
    virtual void MarkItemRead(TRFItem *aItem);
    virtual void CheckBgShownTimer(TRFIFUnreadUsedItems *aItems);
    virtual void PositionNewCountMark();
    virtual void UpdateNewCountInfo();
    virtual void MakeFormInactive();
    virtual void Activated(const QString &aSenderAsStr);
    virtual void SendReadedAndStartBgTimer();
    virtual bool GetIsPointInActivationArea(Integer X, Integer Y) const;
    virtual void doAllReadedByOtherSide();
    void TryStartBgTimer();
    // aByUserAction: the badge's click is the user's scroll; the view's own scroll after a
    // load is not (the paged views hold a conversation the user scrolled away as his).
    void ScrollToFirstUnread(bool aByUserAction = true);
    TRFIFUnreadUsedItems *GetFirstUnreadItems() const;
    TRFIFUnreadUsedItems *GetFirstBgShownItems() const;

    // The unread messages the user has wholly seen, each by its ids (server id, number id):
    // what a read report covers. Never a date: two messages of one second may stand one on
    // screen and the other below it.
    std::vector<std::pair<Cardinal, Cardinal>> ShownUnreadKeys() const;

    // The timers' ticks (their handlers; the tests run them directly).
    void ReadingTimerTick();
    void BgShownTimerTick();
    void AutoActivateTick();

    Integer Format(bool aForResize) override;
    void NotifyVisibleItems(bool aByUserAction) override;
    void Clear() override;
    void DoLinkClick(TRFItem *aItem) override;

    // State, for the owner and the tests.
    Integer UnreadCount() const { return FUnreadCount; }
    bool FormActiveNow() const { return FFormActive; }
    bool NeedAutoActivate() const { return FNeedAutoActivateWhenInteractiveDetected; }
    unsigned ReadConditions() const { return FReadConditions; }
    const std::vector<TRFIFUnreadUsedItems *> &CBUnread() const { return FCBUnread; }
    TTimer *TimerReading() const { return FTimerReading; }
    TTimer *TimerBgShown() const { return FTimerBgShown; }
    Integer TimerReadingTag() const { return FTimerReadingTag; }
    Integer TimerBgShownTag() const { return FTimerBgShownTag; }
    TDelayEvent *AutoActivateDelay() const { return FAutoActivateDelay; }
    TRFNewCountLink *NewCountMark() const { return FNewCountMark; }
    Cardinal TopDateShown() const { return FTopDateShown; }
    Cardinal BottomDateShown() const { return FBottomDateShown; }
    bool FSingleReadMessages = false;
    bool FNewCountMarkDisabled = false;

    void LogRead(const QString &aText);
    bool RefreshFormActive();

protected:
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    virtual void DoBeforeClose() {}

private:
    friend class TRFIFUnreadUsedItems;
    friend class TKYTMsgItems;
    void OnEvent(TComponent *aSender);
    TRFNewCountLink *FNewCountMark = nullptr;
    TTimer *FTimerReading = nullptr;
    TTimer *FTimerBgShown = nullptr;
    Integer FTimerReadingTag = 0;
    Integer FTimerBgShownTag = 0;
    TDelayEvent *FAutoActivateDelay = nullptr;
    std::vector<TRFIFUnreadUsedItems *> FCBUnread;
    Integer FUnreadCount = 0;
    Cardinal FLastMsgDate = 0;
    bool FLastMsgWasOutgoing = false;
    bool FFormActive = false;
    bool FNeedAutoActivateWhenInteractiveDetected = false;
    unsigned FReadConditions = rcActivate | rcEndIdle;
    Cardinal FTopDateShown = 0;
    Cardinal FBottomDateShown = 0;
};
