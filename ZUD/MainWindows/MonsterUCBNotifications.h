#pragma once
// The main window's page of server notifications: the rows of UCBMSG as rounded cards, by
// day, newest at the bottom, fifty to a page, under a bar of three filter tabs (all,
// important, needs answer) with their unread badges. A card shows the notification's filled
// template; its answer buttons store the answer in the row for the receiver to send.
//
// What the page needs of the notifications feature (the templates, the receiver's counters
// and sending, the counts) comes through TUCBFeedLinks, filled by the program.
//
// Main thread only.
#include "SDK/RichView/RFItems.h"
#include "SDK/Windows/ConversationView.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "platform/HookRegistration.h"

class TBaseElement;
class TRFButtonAbstractDrawer;
class TRFHtmlParser;

// Bus messages of the notifications: the counts changed; a notification was answered or
// changed here (wParam its INCREMENT_ID); the receiver stored a batch.
constexpr UINT UCB_MSG_COUNTS_CHANGED = 6039;
constexpr UINT UCB_MSG_NOTIFY_CHANGED = 6040;
constexpr UINT UCB_MSG_BATCH_STORED = 6041;

class TUCBFeedLinks
{
public:
    virtual ~TUCBFeedLinks() = default;
    // Whether the notifications' receiver exists (without it nothing is stored).
    virtual bool ReceiverReady() const = 0;
    // The filled template of a UCBMSG row: 0 and the HTML, else the error.
    virtual int GetFilledSkin(const TBridgeRow &aRow, QString &aHtml) = 0;
    // The next operation number of UCBMSG rows.
    virtual Integer NextOperationIncrementID() = 0;
    // Sends every answer waiting.
    virtual void SendAll() = 0;
    // Recounts the notification counters soon.
    virtual void ScheduleRecount() = 0;
    virtual Integer SignedInUserID() const = 0;
    // New, new important and open dialogs; -1 each while unknown.
    virtual void Counts(Integer &aNew, Integer &aNewImportant, Integer &aDialogs) const = 0;
    // The sender of a notification, nullptr when unknown.
    virtual TBaseElement *Sender(Integer aUserID) const = 0;
};
// The links installed; without them the page is a client's without notifications: no
// receiver, no template, no counts (logged once per set).
TUCBFeedLinks &UCBFeedLinks();
// Puts aLinks in the main windows' set until the registration ends (nothing without a set).
[[nodiscard]] THookRegistration InstallUCBFeedLinks(TUCBFeedLinks &aLinks);

// One notification card.
class TRFUCBItem : public TRFIFUnreadUsedItems
{
public:
    TRFUCBItem(TRFItems *aParent, bool aImportant, bool aUnread, bool aToTheBottom, Integer aIncrementID);
    QString ClassName() const override { return QStringLiteral("TRFUCBItem"); }
    Integer incrementID() const { return NumID(); }
    // The nearest card among the item and its parents, nullptr when none.
    static TRFUCBItem *_getFromChild(TRFItem *aItem);
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    // Left of the avatar box's right edge the card is its sender's link (down to the box's
    // bottom, and only with a sender); right of it the card's own items answer.
    bool getIsLinkAt(Integer aX, Integer aY) const override;
    Integer GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem) override;
    // The avatar box at the card's top-left corner (inside its margins), absolute.
    TRect AvatarBox() const;

    TBaseElement *element = nullptr;

private:
    bool AvatarHit(const TPoint &aAbsPt) const;
    Integer FImageIndex = -1;
    bool FAvatarInited = false;
};

enum TUCBFilterTab { ucbtFilterAll = 0, ucbtFilterImportant = 1, ucbtFilterNeedAnswer = 2 };

// The filter tabs over the feed.
class TRFUCBFilter : public TRFIDiv
{
public:
    explicit TRFUCBFilter(TRFItems *aParent);
    ~TRFUCBFilter() override;
    QString ClassName() const override { return QStringLiteral("TRFUCBFilter"); }
    void init();
    // The tabs' badges from the counters of the links.
    void invalidateBadge();
    TUCBFilterTab ActiveTab() const { return FActiveTab; }
    // Presses the tab's button; the event is not fired.
    void SetActiveTab(TUCBFilterTab aValue);
    TRFIButton *TabButton(TUCBFilterTab aTab) const;
    // Fired after a tab was pressed.
    TEvent<TRFUCBFilter *> OnUCBFilterChanged;

private:
    // The tabs' paragraph: no margins, text margins 12, 4, 17, 4, wrapping its content.
    Integer TabParaStyle();
    void OnTabClick(TRFItem *aItem);
    TUCBFilterTab FActiveTab = ucbtFilterAll;
    std::unique_ptr<TRFButtonAbstractDrawer> FBtnDrawer;
};

class TMonsterUCBNotifications : public TMonsterBaseView
{
public:
    explicit TMonsterUCBNotifications(TWinControl *aParent);
    ~TMonsterUCBNotifications() override;

    TSQLCommand getSqlString(bool aOnlyNew) const override;
    TKYTMsgItems *ShowMsgEx(const TBridgeRow &aRow, bool aToTheBottom, bool aNoCompact) override;
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg) override;
    void CheckBgShownTimer(TRFIFUnreadUsedItems *aItems) override;
    void DoLinkClick(TRFItem *aItem) override;
    bool HasSearch() const override { return false; }
    // The nearest unread row above (aUp) or below the visible band; while important unread
    // rows lie that way, the nearest important one.
    bool FindUnreadMsg(bool aUp, TKYTMsgIDDate &aFound) const override;
    void UpdateUnreadBadge() override;

    TRFUCBFilter *Filter() const { return FRFFilter; }
    TRFControl *FilterControl() const { return FRFFilterControl; }
    // The filter's condition with aPrefix, empty for all.
    QString getFilterSqlCondition(const QString &aPrefix) const;
    // Makes the filter bar the first time the view shows in the main window (or when
    // aAnyParent), refreshes its badges and follows the view's visibility.
    void ensureFilterBar(bool aAnyParent = false);
    // Stores the answer of a button of a card; whether a row changed.
    bool OnAnswerButtonClick(TRFItem *aButton);

protected:
    void WndProc(TMessage &aMessage) override;

private:
    void fillNotificationItem(TRFUCBItem *aItem, const TBridgeRow &aRow);
    void OnHTMLInput(const QString &aTagName, TRFHtmlParser *aParser, TRFItems *aItems, bool &aHandled);
    void OnFilterChanged(TRFUCBFilter *aFilter);

    // Unread rows of the filter that way (" < " above, " > " below), important ones only
    // when aImportant.
    Integer CountUnread(bool aUp, bool aImportant) const;

    TRFUCBFilter *FRFFilter = nullptr;
    TRFControl *FRFFilterControl = nullptr;
    TLifetime FUCBLifetime;
};
