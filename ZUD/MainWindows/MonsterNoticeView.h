#pragma once
// The notice feed of a channel (a forum or a community element) in the main window: the rows
// of FORUM_MESGLIST paged like a conversation, each notice a card with its author, its text
// (shortened at a word break with an expand picture), the quoted parent, the "deleted" or
// "edited" remark and its time with the delivery status of an own notice. A notice the user
// has wholly seen is reported read to the boards feature through the navigation's data.
// Main thread only.
#include "ZUD/MainWindows/MonsterViews.h"

#include <map>

struct TDarvoNoticeInfo;

// Cuts a text at the first break (tab, line feed, carriage return, blank, ",", ".", "<",
// "[") found from position aLimit on, before its last character: the text before the break
// stays, without line feeds, carriage returns turned into blanks, right-trimmed and followed
// by "...". A text shorter than aLimit is only right-trimmed; one without such a break stays
// whole (same treatment, no "..."). True when cut.
bool ShortenAtWordBreak(QString &aText, Integer aLimit);

// The time of a notice as its remarks show it: "hh:nn" today, "Вчера hh:nn" yesterday,
// "dd.mm  hh:nn" this year, "dd.mm.yy  hh:nn" before.
QString NoticeFriendlyDateTime(Cardinal aUTCDate);

// The text of a content without its attachment block.
QString NoticeTextWithoutAttachment(const QString &aText);

class TMonsterNoticeView;
class TExPopupMenu;
class TMenuItem;

// Which items of a notice's popup menu are enabled: "Редактировать" for the user's own
// notice; "Удалить" for his own, with moderator rights, or for a maintainer; "Ответить" with
// the right to post, on a plain notice.
struct TNoticeMenuState
{
    bool Reply = false, Edit = false, Delete = false;
};
TNoticeMenuState NoticeMenuStateOf(bool aIsNotice, bool aOwn, unsigned aActions, bool aMaintainer, Integer aContentType);

// One notice of the feed.
class TRFNotice : public TRFIFUnreadUsedItems
{
public:
    TRFNotice(TRFItems *aParent, bool aToTheBottom, bool aUnread, bool aImportant);
    QString ClassName() const override { return QStringLiteral("TRFNotice"); }
    TPopupMenu *GetPopupMenu(TRFItem *aItem) override;

    // The author's avatar at the top left of the card (and a reposter's, smaller, below it,
    // with the repost mark); the text starts right of the avatar column.
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    // A point in the avatar column on an avatar is the card itself (a link to that person).
    Integer GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem) override;
    bool getIsLinkAt(Integer X, Integer Y) const override;
    // What the last point test hit: 1 the author's avatar, 2 the reposter's, 0 neither.
    Integer AvatarHitAt(const TPoint &aAbsPt) const;
    Integer LastAvatarHit() const { return FLastAvatarHit; }
    // Where the avatars are drawn, in the view's coordinates (empty without the element).
    TRect AuthorAvatarRect() const;
    TRect ReposterAvatarRect() const;

    Integer FIncrID = 0;
    Integer FAuthorImage = -1;
    Integer FReposterImage = -1;
    Integer FNoticeContentType = 0; // 0 plain, 1 news, 2 repost
    TRFIDateWithSerStatus *FDateStatus = nullptr;
    TBaseElement *element = nullptr;
    TBaseElement *reposterElement = nullptr;
    bool Deleted = false;
    bool Edited = false;

private:
    Integer FLastAvatarHit = 0;
};

class TMonsterNoticeView : public TMonsterBaseView
{
public:
    explicit TMonsterNoticeView(TWinControl *aParent);
    ~TMonsterNoticeView() override;

    TSQLCommand getSqlString(bool aOnlyNew) const override;
    TSQLCommand getSqlSearchString(const QString &aText) const override;
    TKYTMsgItems *ShowMsgEx(const TBridgeRow &aRow, bool aToTheBottom, bool aNoCompact) override;
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg) override;
    void DoLinkClick(TRFItem *aItem) override;
    void MarkItemRead(TRFItem *aItem) override;
    void SetSelectedElement(TBaseElement *aElement) override;
    // The channel's rights are known and allow some kind of notice; with an empty set and
    // aShowWarningDialog the user hears "Нет доступных действий".
    bool checkCanSendMessage(bool aShowWarningDialog) const override;
    // The new-message buttons are enabled while the rights allow a notice (asked when unknown).
    void updateNewNoticeButtons();
    void Clear() override;
    void DoBeforeRemoveItem(TRFItem *aItem) override;

    // Every unread notice dated at or before aAllReadTime becomes read; with
    // aForceUnreadBgHide its unread background goes at once.
    void SetAllReadAtTime(Cardinal aAllReadTime, bool aForceUnreadBgHide);
    // A notice read elsewhere (another view of the channel) becomes read here.
    void SetReadByOtherControl(Integer aSerID, Integer aNumID, Cardinal aDate);

    // The channel's catalogue and id.
    Integer ChannelID(Integer *aCatalog = nullptr) const;
    TRFNotice *NoticeByIncrement(Integer aInc) const;

    // The notice popup menu ("Ответить", "-", "Редактировать", "Удалить"), readied for the
    // notice under the last click when it opens.
    TExPopupMenu *PopupMenuNotice() const { return FPopupMenuNotice.get(); }
    TMenuItem *MiReplyToNotice() const { return FMiReplyToNotice; }
    TMenuItem *MiEditMyNotice() const { return FMiEditMyNotice; }
    TMenuItem *MiDeleteMyNotice() const { return FMiDeleteMyNotice; }
    TRFNotice *LastActivePopupMsgItems() const { return FLastActivePopupMsgItems; }
    void OnPopupNotice(TComponent *aSender);
    // The new-notice button: with Ctrl held the kind of the notice is chosen first.
    void OnNewNoticeButtonClick(TComponent *aSender);
    // Opens the editor when the rights allow one kind only, else the drop-up menu of kinds.
    void chooseNewNoticeKind();
    // Shows a structured notice (a text starting with "{" that holds "repost_info" or
    // "news_info" in quotes) alone in the view, as a preview kept in memory; any other text
    // gives the user "Error. Text=" with the text (cut at 134 characters) in quotes. Ctrl+Alt+V
    // previews the clipboard's text while the developers' setting allows it.
    bool PreviewNotice(const QString &aText);
    void KeyDown(Word &aKey, TShiftState aShift) override;
    // The notice the editor was opened for is an important one.
    bool EditorNoticeImportant() const override { return FNoticeImportant; }

private:
    struct TNoticeRow
    {
        Integer SerID = 0, NumID = 0, Status = 0, Priority = 0, FlagNew = 0, SenderID = 0;
        Integer ParentSerID = 0, ParentNumID = 0;
        Cardinal DateBeg = 0, DateMod = 0, Inc = 0, OpInc = 0, WebMaterialID = 0;
        QString Subject, Content;
    };
    static TNoticeRow ReadRow(const TBridgeRow &aRow);
    TRFNotice *ShowNoticeRow(const TNoticeRow &aRow, bool aToTheBottom, bool aNoCompact);
    void initFrom(TRFNotice *aNotice, const TNoticeRow &aRow);
    void AddQuotedNoticeBlock(TRFItems *aTarget, Integer aSerID, Integer aNumID);
    void AddFooter(TRFNotice *aNotice, const TNoticeRow &aRow, const TDarvoNoticeInfo &aInfo, Cardinal aDate);
    bool ParseNotice(const TNoticeRow &aRow, TDarvoNoticeInfo &aInfo) const;

    void OnReplyClick(TComponent *aSender);
    void OnEditClick(TComponent *aSender);
    void OnDeleteClick(TComponent *aSender);
    void OnNewNoticeKindChosen(TComponent *aSender);

    std::unique_ptr<TExPopupMenu> FPopupMenuNotice;
    TMenuItem *FMiReplyToNotice = nullptr;
    TMenuItem *FMiEditMyNotice = nullptr;
    TMenuItem *FMiDeleteMyNotice = nullptr;
    TRFNotice *FLastActivePopupMsgItems = nullptr;
    TLifetime FNoticeLifetime;
    std::map<Integer, TRFNotice *> FIncrIDMsgDict;
    Integer FGreyItalicStyle = 0;
    bool FInMarkRead = false;
    bool FNoticeImportant = false;
};
