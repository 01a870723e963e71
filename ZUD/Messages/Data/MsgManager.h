#pragma once
// The reactions to private messages that belong to no single view: a received message is
// announced on the bus, its conversation comes up in the background (by setting) and the
// tray gets a notice for the sender; reading everything in a view sends the receipts and
// takes the notices down; after a history synchronisation the unread state is rebuilt; an
// echo of the user's message from his other machine resets the typing notices. It also
// keeps the send hot key of every message editor. The windows it opens and the tray notices
// it puts up are reached through the messages set's hooks (MsgViews()), which the program
// fills. Main thread.
#include "ZUD/Messages/Data/MsgController.h"

#include "platform/WinTypes.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TComponent;
class TKYTEventsEx;
class TOnlineObjInfo;
struct TMessage;

// The online objects the server keeps for the manager: attention marks and reminders on
// contacts (tags named by the user id), read marks of public notes.
constexpr Cardinal kAttentionObjSubType = 37;
constexpr Cardinal kReminderObjSubType = 36;
constexpr Cardinal kLiveReadObjSubType = 39;

// One item of the hot bar's menu of marked contacts: level 1 at the top of the menu, 2 under
// "Важные" ("miAOFolder2"), 3 under "Пометки" ("miAOFolder3"); a separator ("-") closes
// each level that has items.
struct TMarkedContactItem
{
    Integer Level = 0;
    QString Name;    // "miOpenZUD_<user id>", "-" for the separator
    QString Caption; // the contact's view name
    Integer UserID = 0;
    bool operator==(const TMarkedContactItem &) const = default;
};

// A line of the messages log, also in the main log when aAlsoMain.
void LogMsgs(const QString &aText, bool aAlsoMain = false);

// The send hot key of the message editors: Ctrl+Enter, Enter, or a double Enter.
enum TSendHotKeyKind { tshkkCtrlE, tshkkE, tshkkEE };
// Their texts in the settings window's choice list, in order.
extern const std::array<const char *, 3> kSendHotKeyKindTexts;
// The stored ordinal back to a kind; anything unknown is Ctrl+Enter.
TSendHotKeyKind IntToSendHotKeyKind(Integer aValue);

// What one message editor keeps between its keys.
struct TEditControlRec
{
    bool ShortCutFirstCheck = false;
    // The tick count of the first Enter of a possible double Enter; 0: none pending.
    Cardinal LastTimePressed = 0;
};

// Opens the conversation with a user (aInBackground: the window is not brought forward).
// The default text and the message ids are taken and not used yet.
void OpenFormForUser(Integer aUserID, bool aInBackground, const QString &aDefText = QString(), Integer aSerID = 0,
                     Integer aNumID = 0);

class TMsgManager
{
public:
    TMsgManager();
    ~TMsgManager();
    TMsgManager(const TMsgManager &) = delete;
    TMsgManager &operator=(const TMsgManager &) = delete;

    // A received message, stored already.
    void OnRcvMsg(const TStoredMsg &aMsg, bool aIsAlreadyReaded);
    // The user's own message sent to aMsg.UserID from another machine, stored as sent.
    void OnMsgSended(const TStoredMsg &aMsg);
    // A delivery status the store applied; aUserIDOr0 0: looked up by the ids.
    void SetSerMsgStatus(Integer aSerID, Integer aNumID, Integer aStatus, Integer aUserIDOr0);
    // The messages from aUserID that aView showed wholly (aShown, by their ids; nullptr: all
    // of them) were read: their receipts go. Once none of his is left unread his tray notice
    // goes and the other views of the conversation hear that all was read.
    void OnAllReaded(Integer aUserID, const TMsgController::TMsgIds *aShown, const void *aView);
    // The unread state rebuilt from MSGS_UNREAD: conversations, notices and the sound. The
    // sound only with aVisualUpdate (after a history answer): without it (a user's store just
    // opened, the start) the messages found waiting do not sound and never will.
    void DBReloadUnreadMsgs(bool aVisualUpdate);
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);

    void ReStoreSettings();
    void StoreSettings();

    bool EnsureNewMsgFormExsistParam() const { return FIsEnsureNewMsgFormExsistParamSeted; }
    void SetEnsureNewMsgFormExsistParam(bool aValue) { FIsEnsureNewMsgFormExsistParamSeted = aValue; }
    bool GetIsNewMsgFormAllow() const { return FIsEnsureNewMsgFormExsistParamSeted; }
    bool BoldMsgHeader() const { return FBoldMsgHeader; }
    void SetBoldMsgHeader(bool aValue) { FBoldMsgHeader = aValue; }
    bool ShowTabs() const { return FShowTabs; }
    // The conversation windows' looks the settings window sets; the manager keeps no window
    // of its own, so a change is only stored for the windows that read it.
    bool ShowUserStatusInCaption() const { return FShowUserStatusInCaption; }
    void SetShowUserStatusInCaption(bool aValue) { FShowUserStatusInCaption = aValue; }
    bool OtherLineMsgHeader() const { return FOtherLineMsgHeader; }
    void SetOtherLineMsgHeader(bool aValue) { FOtherLineMsgHeader = aValue; }
    // 0 always, 1 when there was an exchange today, 2 never.
    Integer MsgHistoryLoadStyle() const { return FMsgHistoryLoadStyle; }
    void SetMsgHistoryLoadStyle(Integer aValue) { FMsgHistoryLoadStyle = aValue; }
    bool AreTabKeyAllowed() const { return FAreTabKeyAllowed; }
    void SetAreTabKeyAllowed(bool aValue) { FAreTabKeyAllowed = aValue; }

    TSendHotKeyKind MESSAGE_SEND_HOTKEY = tshkkCtrlE;

    // Whether the web session is the one the user signed in with (IsSameSession unless a
    // test sets it).
    std::function<bool()> SameSession;
    // The contacts window's list: -1 none, 0 still loading, 1 loaded (none without a hook).
    std::function<int()> ContactListState;
    // Now as the server dates its reminder tags: UTC seconds since 1970 (the system clock
    // unless a test sets it).
    std::function<Cardinal()> UtcNow;
    // The tray's reminder notice of a contact: put up with its text, taken down.
    std::function<void(Integer aUserID, const QString &aText)> AddReminderNotice;
    std::function<void(Integer aUserID)> RemoveReminderNotice;
    // The hot bar's menu of marked contacts asks for its items (the hot bar fills them in).
    std::function<void(const std::vector<TMarkedContactItem> &)> FillHotBarMenu;
    // Hot-bar button 1 (the marked contacts) is to show the marks again.
    std::function<void()> UpdateHotButton;
    // The history window on the messages of a user (a "?showhstrfrom=" link).
    std::function<void(Integer aUserID)> ShowHistoryOf;

    // The reminder timer's run: aTimerNow is the timer's own now (local time read as UTC);
    // the answer is the next due time on the same scale, 0 for none.
    Cardinal OnReminderTimer(Cardinal aTimerNow);
    // The menu items of the contacts with an attention mark, level by level.
    std::vector<TMarkedContactItem> MarkedContactItems() const;
    // A click on one of them: the conversation comes forward.
    void OnEvent(const TMarkedContactItem &aItem);
    TKYTEventsEx *KytEvents() const { return FKytEvents.get(); }
    TOnlineObjInfo *RemindersObject() const { return FOORemindMsgs; }
    TOnlineObjInfo *AttentionObject() const { return FOOAttentionMsgs; }
    // Takes the three online objects from the container when they are not held yet.
    void HoldOnlineObjects();

private:
    void ApplyReminders();
    void ApplyAttention(UINT aMsg);
    // The parts of OnKYTMessage: a conversation read elsewhere, a change of the reminders' or
    // attention's online object, a history link.
    void HandleReadByOtherMachine(Integer user);
    void HandleOnlineObjectMessage(const TMessage &aMsg);
    void HandleHistoryUrl(TMessage &aMsg);
    // The sound part of DBReloadUnreadMsgs: the unread messages newer than the mark sound
    // (aAnnounce) or only raise it.
    void SoundUnread(TADOSimpleBridge *aBridge, bool aAnnounce);
    TOnlineObjInfo *FOOAttentionMsgs = nullptr;
    TOnlineObjInfo *FOORemindMsgs = nullptr;
    TOnlineObjInfo *FOOLiveMsgReaded = nullptr;
    TMsgController *FMsgController = nullptr;
    std::unique_ptr<TKYTEventsEx> FKytEvents;
    bool FIsEnsureNewMsgFormExsistParamSeted = true;
    bool FBoldMsgHeader = true;
    bool FShowTabs = true;
    bool FShowUserStatusInCaption = false;
    bool FOtherLineMsgHeader = false;
    Integer FMsgHistoryLoadStyle = 0;
    bool FAreTabKeyAllowed = false;
};

// The manager of the messages set; nullptr when none was made (or no set is installed).
TMsgManager *MsgManager();
// Makes the set's manager (once) and hands it the store's hooks of received and
// sent-elsewhere messages; the freeing takes them back.
TMsgManager *CreateMsgManager();
void FreeMsgManager();
