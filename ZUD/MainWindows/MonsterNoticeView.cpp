/*
 * Shows the notices of one channel as cards in a feed and lets the user read, expand, write, edit
 * and delete them. Rows of FORUM_MESGLIST come in through ShowMsgEx, ReadRow turns them into a
 * TNoticeRow, and ShowNoticeRow finds the card a row belongs to or makes one, which initFrom then
 * fills. FIncrIDMsgDict finds cards by increment, and FSendingItems holds the user's own notices
 * that have no server ids yet. Both keep bare pointers, so DoBeforeRemoveItem has to drop a card
 * from them before it goes. Rights, parsing and read state come from the data behind FNavigation,
 * which may be null.
 */
#include "ZUD/MainWindows/MonsterNoticeView.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFLikeDropUpMenu.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/Catalog/NoticeEditorLink.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "platform/ui/Menus.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace {

constexpr Integer kNoticePageSize = 60;
// Both limits say where the search for a break begins, so a shortened text can come out somewhat
// longer than the number.
constexpr Integer kNoticeShortenLimit = 400;
constexpr Integer kNoticeQuoteLimit = 186;
constexpr Integer kNoticeDeletedStatus = 5;
constexpr Integer kNoticePendingStatus = 101;
// Takes the place of kNoticePendingStatus on the time caption once an own notice has received its
// server ids.
constexpr Integer kNoticeNoStatusIcon = -10;
constexpr Integer kNoticeEditorType = 2;
// The preview of a structured notice (Ctrl+Alt+V): the increments of its row, and how much of
// a refused text the error shows.
constexpr Cardinal kNoticePreviewIncrement = 111;
constexpr qsizetype kNoticePreviewErrorLength = 134;
// The bus: the notice table changed; the all-read time of a channel changed (wParam the
// channel element, lParam the time).
constexpr UINT kNoticeTableChanged = 3040;
constexpr UINT kNoticeAllReadTimeChanged = 3041;
// The subscribed channels changed; an element's rights changed (lParam 6 of the property
// change).
constexpr UINT kNoticeChannelsChanged = 3081;
constexpr LPARAM kNoticeRightsChanged = 6;

// Trims the end only; spaces at the start of the text stay.
QString NoticeRightTrimmed(const QString &aText)
{
    qsizetype n = aText.size();
    while (n > 0 && aText.at(n - 1).isSpace())
        --n;
    return aText.left(n);
}

// Puts the text on one line: a CR LF pair becomes one space, since the LF is dropped first and the
// CR is then replaced.
QString NoticeOneLine(QString aText)
{
    aText.remove(QLatin1Char('\n'));
    aText.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return NoticeRightTrimmed(aText);
}

} // namespace

// Cuts the text at the first break at or after the limit and returns true only if it did cut. With
// a limit of 400, a text of 450 characters whose next space is at index 410 keeps its first 410
// characters and gets three dots. The caller relies on the result to decide whether the card needs
// an expand link.
bool ShortenAtWordBreak(QString &aText, Integer aLimit)
{
    if (aText.size() < aLimit) {
        aText = NoticeRightTrimmed(aText);
        return false;
    }
    // The opening signs of tags count as breaks too, so a tag that starts at the cut is left out
    // whole instead of being split.
    const QString breaks = QStringLiteral("\t\n\r ,.<[");
    // The last character is not tried: a cut there would save one character and add three dots.
    for (qsizetype i = aLimit; i < aText.size() - 1; ++i)
        if (breaks.contains(aText.at(i))) {
            aText = NoticeOneLine(aText.left(i)) + QStringLiteral("...");
            return true;
        }
    // No break was found, so the text stays whole, though on one line, and counts as not
    // shortened.
    aText = NoticeOneLine(aText);
    return false;
}

// Takes UTC Unix seconds and gives text in the user's local time.
QString NoticeFriendlyDateTime(Cardinal aUTCDate)
{
    return DateTimeToFriendlyText(UTCUnixToLocalDateTime(aUTCDate), false);
}

// Removes the first attachment block together with its tags. A text without the opening tag, or
// with one that is not closed after it, comes back unchanged, so a broken tag can't swallow the
// rest of the notice.
QString NoticeTextWithoutAttachment(const QString &aText)
{
    const qsizetype start = aText.indexOf(QStringLiteral("[attachment]"));
    if (start < 0)
        return aText;
    const QString close = QStringLiteral("[/attachment]");
    const qsizetype end = aText.indexOf(close, start);
    if (end < 0)
        return aText;
    return aText.left(start) + aText.mid(end + close.size());
}

// Holds the rules of the context menu apart from any control, so they depend on the arguments
// alone. Editing is for the author only; deleting is also open to those with moderator rights and
// to maintainers. A reply needs the right to write plain messages and a notice of content type 0,
// so types 1 and 2 can't be answered.
TNoticeMenuState NoticeMenuStateOf(bool aIsNotice, bool aOwn, unsigned aActions, bool aMaintainer, Integer aContentType)
{
    TNoticeMenuState st;
    st.Edit = aIsNotice && aOwn;
    st.Delete = aIsNotice && (aOwn || (aActions & dnaHasModerRights) || aMaintainer);
    st.Reply = aIsNotice && (aActions & dnaNewMsg) && aContentType == 0;
    return st;
}

// ---------------------------------------------------------------- TRFNotice

TPopupMenu *TRFNotice::GetPopupMenu(TRFItem *)
{
    // The menu belongs to the view and is shared by its cards; a card hosted by another kind of
    // control gets none.
    auto *view = dynamic_cast<TMonsterNoticeView *>(OwnerControl());
    return view ? view->PopupMenuNotice() : nullptr;
}

TRFNotice::TRFNotice(TRFItems *aParent, bool aToTheBottom, bool aUnread, bool aImportant)
    : TRFIFUnreadUsedItems(aParent, 0, 0, aToTheBottom, aUnread)
{
    Include(dipShowCompact);
    Exclude(dipSameAsPrew);
    Include(dipLineStarted);
    Include(dipLineBreak);
    SetParaID(0);
    // The flag is added to the state the base constructor has set up, so the unread bits stay as
    // they are.
    if (aImportant)
        SetExState(ExState() | rfisImportant);
}

namespace {

// The avatar column of a card: the author's avatar 3 px from the corner, a reposter's (34 px)
// 13 px right and 51 px down.
constexpr Integer kNoticeAvatarSize = 44;
constexpr Integer kNoticeAvatarInset = 3;
constexpr Integer kNoticeAvatarGap = 4;
constexpr Integer kNoticeReposterSize = 34;
constexpr Integer kNoticeReposterLeft = 13;
// The figures fit together: 3 + 44 + 4 = 51 puts the reposter's picture one gap below the
// author's, and 13 + 34 = 47 = 3 + 44 makes the right edges of both line up.
constexpr Integer kNoticeReposterTop = 51;

} // namespace

// Gives the rectangle in the coordinates of ItemRect, without the scroll offset; Draw takes the
// offset off, and AvatarHitAt compares against it directly. It is empty when the author is
// unknown.
TRect TRFNotice::AuthorAvatarRect() const
{
    if (!element)
        return TRect();
    const TRect r = ItemRect(false);
    return BoundsToRect(r.Left + ItemPx(this, kNoticeAvatarInset), r.Top + ItemPx(this, kNoticeAvatarInset),
                        ItemPx(this, kNoticeAvatarSize), ItemPx(this, kNoticeAvatarSize));
}

TRect TRFNotice::ReposterAvatarRect() const
{
    if (!reposterElement)
        return TRect();
    const TRect r = ItemRect(false);
    return BoundsToRect(r.Left + ItemPx(this, kNoticeReposterLeft), r.Top + ItemPx(this, kNoticeReposterTop),
                        ItemPx(this, kNoticeReposterSize), ItemPx(this, kNoticeReposterSize));
}

// The avatars are painted after the base has drawn the card, so its background can't cover them.
void TRFNotice::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRFIFUnreadUsedItems::Draw(aCanvas, aRec);
    if (getIsHidden())
        return;
    if (element) {
        const TRect a = AuthorAvatarRect();
        TRFIElement::DrawAvatar(this, aCanvas, FAuthorImage, element, a.Left - aRec.ScrollX, a.Top - aRec.ScrollY,
                                dasNoUserStatus);
    }
    if (reposterElement) {
        const TRect a = ReposterAvatarRect();
        TRFIElement::DrawAvatarIn(aCanvas, FReposterImage, reposterElement, a.Left - aRec.ScrollX, a.Top - aRec.ScrollY,
                                  a.Width(), a.Height(), dasNoUserStatus | dasWithRepost);
    }
}

// Makes room for the avatar column: the text moves right by 44 + 4 = 48 and the card is at least
// 48 high. With a reposter the minimum grows by 46 to 94, enough for the second picture, which
// ends at 51 + 34 = 85. Each figure goes through ItemPx. A larger minimum from the base style is
// kept.
bool TRFNotice::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFIFUnreadUsedItems::FillParaStyle(aStyle);
    aStyle.TextMargin.Left += ItemPx(this, kNoticeAvatarSize + kNoticeAvatarGap);
    Integer minHeight = ItemPx(this, kNoticeAvatarGap + kNoticeAvatarSize);
    if (reposterElement)
        minHeight += ItemPx(this, 2 + kNoticeAvatarSize);
    aStyle.MinHeight = std::max<int32_t>(aStyle.MinHeight, minHeight);
    return true;
}

// Returns 1 for the author's avatar, 2 for the reposter's and 0 for neither. DoLinkClick picks the
// person to open by these values.
Integer TRFNotice::AvatarHitAt(const TPoint &aAbsPt) const
{
    const TRect r = ItemRect(false);
    // Both avatars end 47 from the left edge, so a point further right is settled without building
    // their rectangles.
    if (aAbsPt.X - r.Left >= ItemPx(this, kNoticeAvatarSize) + ItemPx(this, kNoticeAvatarInset))
        return 0;
    if (element && PtInRect(AuthorAvatarRect(), aAbsPt))
        return 1;
    if (reposterElement && PtInRect(ReposterAvatarRect(), aAbsPt))
        return 2;
    return 0;
}

Integer TRFNotice::GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem)
{
    // The hit is kept because DoLinkClick gets only the item and no coordinates. It is overwritten
    // on each test, zero included, so that an earlier avatar hit doesn't turn a later click on the
    // text into a click on a person.
    FLastAvatarHit = AvatarHitAt(aAbsPt);
    if (FLastAvatarHit != 0) {
        aNearItem = this;
        return 0;
    }
    return TRFIFUnreadUsedItems::GetIsPointIn(aAbsPt, aNearItem);
}

bool TRFNotice::getIsLinkAt(Integer X, Integer Y) const
{
    // An avatar has no URL of its own, so it has to be reported as a link here besides the links
    // the base knows.
    return AvatarHitAt(TPoint(X, Y)) != 0 || TRFIFUnreadUsedItems::getIsLinkAt(X, Y);
}

// ---------------------------------------------------------------- TMonsterNoticeView

TMonsterNoticeView::TMonsterNoticeView(TWinControl *aParent) : TMonsterBaseView(aParent)
{
    FCountItemsOnPage = kNoticePageSize;
    FEditorType = kNoticeEditorType;
    FEmptyCaption = QStringLiteral("Сообщений в канале нет");
    FSingleReadMessages = true;
    FDateColumnIndex = 2;
    // The conversation's read report (receipts to a person) is not a feed's: each notice read
    // is reported by MarkItemRead.
    OnAllReaded = [](TComponent *) {};
    // One style serves the edited and deleted lines, the link to the full source and the quoted
    // notice.
    FGreyItalicStyle = GetDefRFStyles()->AddTextStyle2(clGrayText, fsItalic, DefRFStyleIds().DefTextBlack, 0, true);
    FPopupMenuNotice = std::make_unique<TExPopupMenu>();
    FPopupMenuNotice->Name = QStringLiteral("PopupMenuNotice");
    // A null handler is for the separator, which gets no click event.
    auto addItem = [this](const QString &aCaption, void (TMonsterNoticeView::*aHandler)(TComponent *)) {
        auto *item = new TMenuItem(FPopupMenuNotice.get());
        item->SetCaption(aCaption);
        if (aHandler)
            item->OnClick = TNotifyEvent(FNoticeLifetime, this, aHandler);
        FPopupMenuNotice->Items()->Add(item);
        return item;
    };
    FMiReplyToNotice = addItem(QStringLiteral("Ответить"), &TMonsterNoticeView::OnReplyClick);
    addItem(QStringLiteral("-"), nullptr);
    FMiEditMyNotice = addItem(QStringLiteral("Редактировать"), &TMonsterNoticeView::OnEditClick);
    FMiDeleteMyNotice = addItem(QStringLiteral("Удалить"), &TMonsterNoticeView::OnDeleteClick);
    FPopupMenuNotice->MenuAdded();
    // The items are enabled or disabled when the menu opens, since that depends on the notice
    // under the cursor and on rights that can change.
    FPopupMenuNotice->OnPopup = TNotifyEvent(FNoticeLifetime, this, &TMonsterNoticeView::OnPopupNotice);
    // The view may have no new-message button, in which case there is nothing to connect.
    if (btnNewMessage())
        btnNewMessage()->OnClick = TNotifyEvent(FNoticeLifetime, this, &TMonsterNoticeView::OnNewNoticeButtonClick);
}

// A plain click goes straight to the editor for an ordinary message, while Ctrl offers the kinds
// the user may create.
void TMonsterNoticeView::OnNewNoticeButtonClick(TComponent *)
{
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        chooseNewNoticeKind();
    } else {
        // Cleared first because the flag may still be set from an important notice chosen earlier.
        FNoticeImportant = false;
        // Posted instead of called, so the editor opens only after this click has been handled.
        PostMessage(Handle(), MVM_SHOW_EDITOR, 0, 0);
    }
}

// Opens the editor at once if just one kind of message is allowed, and otherwise shows a drop-down
// of the allowed kinds. The answer arrives later in OnNewNoticeKindChosen.
void TMonsterNoticeView::chooseNewNoticeKind()
{
    unsigned actions = 0;
    // Without navigation data, or if the rights can't be found, the user counts as having none,
    // and the method ends with a log line.
    if (!FNavigation || !FNavigation->Data().NoticeActions(FSelectedElement, false, actions))
        actions = 0;
    const unsigned kinds = actions & (dnaNewMsg | dnaNewImportantMsg | dnaNewNews);
    if (kinds == 0) {
        Log(QStringLiteral("NO_ACTIONS_IN_FORUM ") + (FSelectedElement ? FSelectedElement->GetReport() : QString()));
        return;
    }
    // The masked value equals a single flag only when no other kind is allowed. News alone doesn't
    // pass here, as it isn't written in this view's editor, and goes through the menu.
    if (kinds == dnaNewMsg || kinds == dnaNewImportantMsg) {
        FNoticeImportant = kinds == dnaNewImportantMsg;
        showEditor();
        return;
    }
    auto *form = new TFormDropDown(this);
    auto *menu = new TRFLikeDropUpMenu(form);
    menu->SetStyles(GetDefRFStyles());
    menu->SetParent(form);
    menu->SetColor(RGBColor(0xBB, 0xD6, 0xE6));
    const Integer style = GetDefRFStyles()->AddTextStyle2(RGBColor(0x65, 0x79, 0x9F), fsBold, DefRFStyleIds().DefTextBlack, 1, true);
    // The pictures of the new-message button's list.
    menu->SetImages(GetResourceImageList16(24));
    auto picture = [](const char *aName) { return GetResourceImageIndex(QLatin1String(aName), 0, 24); };
    // The last arguments, 10, 11 and 12, are the results OnNewNoticeKindChosen tells the kinds
    // apart by; change them in both places.
    if (kinds & dnaNewNews)
        menu->addButton(QStringLiteral("addNoticeNews"), QStringLiteral("Новость"), style,
                        picture("CUSTOM_SVG_FORUM_MSG_NEWS_INCIRCLE"), 10);
    if (kinds & dnaNewImportantMsg)
        menu->addButton(QStringLiteral("addNoticeImportant"), QStringLiteral("Важное сообщение"), style,
                        picture("CUSTOM_SVG_TAB_MESSAGES_WHITE_INCIRCLE_IMPORTANT"), 11);
    if (kinds & dnaNewMsg)
        menu->addButton(QStringLiteral("addNewNotice"), QStringLiteral("Сообщение"), style,
                        picture("CUSTOM_SVG_TAB_MESSAGES_WHITE_INCIRCLE"), 12);
    menu->onBtnClick = TNotifyEvent(FNoticeLifetime, this, &TMonsterNoticeView::OnNewNoticeKindChosen);
    QRegion region;
    menu->initBoundsEx(btnNewMessage(), btnNewMessage()->ImageIndex(), Point(-3, -7), Point(0, 0), 26, region);
    form->SetRGN(region);
    form->Show();
}

// Reads the choice from the modal result of the form that holds the menu. A result other than 10,
// 11 or 12, including the 0 used when no form is found, does nothing.
void TMonsterNoticeView::OnNewNoticeKindChosen(TComponent *aSender)
{
    auto *menu = dynamic_cast<TRFLikeDropUpMenu *>(aSender);
    auto *form = menu ? dynamic_cast<TCustomForm *>(menu->Parent()) : nullptr;
    const TModalResult kind = form ? form->ModalResult() : 0;
    // News is handed over as an action on the channel element; the two message kinds are checked
    // again for the right to send and then open the editor here.
    if (kind == 10)
        AskRunActionWithElement(FSelectedElement, 9);
    else if ((kind == 11 || kind == 12) && checkCanSendMessage(true)) {
        FNoticeImportant = kind == 11;
        showEditor();
    }
}

// Adds the channel's rights to the base check. It is enough to have one of the three kinds of new
// notice. The warning is shown only when the rights are known and none of them fits; with no
// navigation or unknown rights the answer is a silent no.
bool TMonsterNoticeView::checkCanSendMessage(bool aShowWarningDialog) const
{
    if (!TMonsterBaseView::checkCanSendMessage(aShowWarningDialog) || !FNavigation)
        return false;
    unsigned actions = 0;
    if (!FNavigation->Data().NoticeActions(FSelectedElement, false, actions))
        return false;
    if ((actions & (dnaNewMsg | dnaNewImportantMsg | dnaNewNews)) == 0) {
        if (aShowWarningDialog)
            ShowUserMessage(QStringLiteral("Нет доступных действий"));
        return false;
    }
    return true;
}

// Enables both new-message buttons by one and the same answer. With no channel, no navigation or
// unknown rights they are disabled, so a button isn't offered before the rights are there.
void TMonsterNoticeView::updateNewNoticeButtons()
{
    unsigned actions = 0;
    const bool known = FNavigation && FSelectedElement && FNavigation->Data().NoticeActions(FSelectedElement, true, actions);
    const bool enabled = known && (actions & (dnaNewMsg | dnaNewImportantMsg | dnaNewNews)) != 0;
    if (btnNewMessage())
        btnNewMessage()->SetEnabled(enabled);
    if (btnRFNewMessage2())
        btnRFNewMessage2()->SetEnabled(enabled);
}

void TMonsterNoticeView::SetSelectedElement(TBaseElement *aElement)
{
    // The base goes first, because the buttons are worked out from FSelectedElement.
    TMonsterBaseView::SetSelectedElement(aElement);
    updateNewNoticeButtons();
}

// Runs as the menu opens: it remembers the notice that was clicked, which the reply, edit and
// delete handlers then act on, and sets their items by NoticeMenuStateOf.
void TMonsterNoticeView::OnPopupNotice(TComponent *)
{
    // The click may land on a text or picture inside the card, so the card is looked up among the
    // item's parents. The result is null when the click was not on a notice.
    FLastActivePopupMsgItems = dynamic_cast<TRFNotice *>(TKYTMsgItems::findParentMsgOf(LastClickedItem()));
    TRFNotice *notice = FLastActivePopupMsgItems;
    unsigned actions = 0;
    const TDarvoNaviData *data = FNavigation ? &FNavigation->Data() : nullptr;
    if (data)
        data->NoticeActions(FSelectedElement, false, actions);
    const Integer me = data ? data->SignedInUserID() : 0;
    Integer authorCat = 0, author = 0;
    if (notice && notice->element)
        notice->element->get2ID(authorCat, author);
    // With no signed-in user the id is 0 and the row counts as no notice, which disables all three
    // items. It also keeps an author id of 0 from matching as the user's own.
    const bool isNotice = notice && me != 0;
    bool maintainer = false;
    if (data && me != 0) {
        const std::vector<Integer> ids = data->NoticeMaintainerIDs();
        maintainer = std::find(ids.begin(), ids.end(), me) != ids.end();
    }
    // Ids are compared together with the catalog: an element of another catalog may carry the same
    // number as the user, and only one of catalog 2 is taken as the author.
    const TNoticeMenuState st = NoticeMenuStateOf(isNotice, isNotice && author == me && authorCat == 2, actions,
                                                  maintainer, notice ? notice->FNoticeContentType : 0);
    FMiReplyToNotice->SetEnabled(st.Reply);
    FMiEditMyNotice->SetEnabled(st.Edit);
    FMiDeleteMyNotice->SetEnabled(st.Delete);
    if (notice)
        Log(QStringLiteral("popupNotice_%1:%2").arg(notice->SerID()).arg(notice->NumID()));
}

void TMonsterNoticeView::OnReplyClick(TComponent *)
{
    // The composer opens on the channel; the quoted header of the reply is the composer's.
    if (FLastActivePopupMsgItems && checkCanSendMessage(true))
        showEditor();
}

void TMonsterNoticeView::OnEditClick(TComponent *)
{
    // The user's own notice opens in the notice editor by its server ids.
    if (FLastActivePopupMsgItems &&
        !EditNoticeBySrvIDVia(static_cast<Cardinal>(FLastActivePopupMsgItems->SerID()),
                              static_cast<Cardinal>(FLastActivePopupMsgItems->NumID())))
        Log(QStringLiteral("ERR: run EDIT_NOTICE without the notice editing window ser=%1 num=%2")
                .arg(FLastActivePopupMsgItems->SerID())
                .arg(FLastActivePopupMsgItems->NumID()));
}

// Passes the request on and shows the error if it is refused. The card isn't touched here; a row
// read later with the deleted status makes initFrom mark it.
void TMonsterNoticeView::OnDeleteClick(TComponent *)
{
    TRFNotice *notice = FLastActivePopupMsgItems;
    if (!notice || !FNavigation)
        return;
    QString error;
    if (!FNavigation->Data().DeleteNotice(Handle(), notice->SerID(), notice->NumID(), FSelectedElement, error))
        ShowUserMessage(error);
}

TMonsterNoticeView::~TMonsterNoticeView() = default;

// Returns the channel's id and, if asked, its catalog. The two are needed together to select rows,
// and both are 0 while no channel is selected.
Integer TMonsterNoticeView::ChannelID(Integer *aCatalog) const
{
    Integer cat = 0, id = 0;
    if (FSelectedElement)
        FSelectedElement->get2ID(cat, id);
    if (aCatalog)
        *aCatalog = cat;
    return id;
}

TRFNotice *TMonsterNoticeView::NoticeByIncrement(Integer aInc) const
{
    const auto it = FIncrIDMsgDict.find(aInc);
    return it == FIncrIDMsgDict.end() ? nullptr : it->second;
}

void TMonsterNoticeView::Clear()
{
    // The pointers to cards are dropped before the base clears the view, so none of them is left
    // pointing at a card that is gone.
    FLastActivePopupMsgItems = nullptr;
    FIncrIDMsgDict.clear();
    TMonsterBaseView::Clear();
}

// Every pointer this class keeps to a card in its own members is released here before the base
// goes on with the removal.
void TMonsterNoticeView::DoBeforeRemoveItem(TRFItem *aItem)
{
    if (aItem == FLastActivePopupMsgItems)
        FLastActivePopupMsgItems = nullptr;
    if (auto *notice = dynamic_cast<TRFNotice *>(aItem)) {
        const auto it = FIncrIDMsgDict.find(notice->FIncrID);
        // The entry is erased only if it still points to this card; another card may have taken
        // the same increment since.
        if (it != FIncrIDMsgDict.end() && it->second == notice)
            FIncrIDMsgDict.erase(it);
    }
    std::erase(FSendingItems, aItem);
    TMonsterBaseView::DoBeforeRemoveItem(aItem);
}

// Builds one of three queries: changed rows for an open feed, the page before the oldest one
// shown, or the first page. Without a channel the command is empty.
TSQLCommand TMonsterNoticeView::getSqlString(bool aOnlyNew) const
{
    Integer cat = 0;
    const Integer id = ChannelID(&cat);
    if (!FSelectedElement)
        return {};
    TSQLCommand c;
    // Deleted and pending notices are read too: they show as such.
    if (aOnlyNew) {
        // Changes are found by operation increment, not by date, so an edit or deletion of an old
        // notice is picked up too. They come oldest first, the order in which new cards are added
        // at the bottom.
        c.SQL = QStringLiteral("SELECT * FROM FORUM_MESGLIST WHERE FORUM_ID=? AND FORUM_CAT_ID=? AND "
                               "OPERATION_INCREMENT_ID>? ORDER BY MSG_DATE_BEG");
        c.Params = {id, cat, static_cast<qint64>(FMaxOperationIncrement)};
    } else if (FMinTopDate > 0) {
        // Older pages come newest first, since their cards are added upwards from the top of the
        // feed.
        c.SQL = QStringLiteral("SELECT * FROM FORUM_MESGLIST WHERE FORUM_ID=? AND FORUM_CAT_ID=? AND MSG_DATE_BEG<? "
                               "ORDER BY MSG_DATE_BEG DESC");
        c.Params = {id, cat, static_cast<qint64>(FMinTopDate)};
    } else {
        c.SQL = QStringLiteral("SELECT * FROM FORUM_MESGLIST WHERE FORUM_ID=? AND FORUM_CAT_ID=? ORDER BY MSG_DATE_BEG DESC");
        c.Params = {id, cat};
    }
    return c;
}

// Finds the notices of the channel whose content holds the text, oldest first. The text is escaped
// and the ESCAPE clause added, so a percent sign or underscore typed by the user is searched for
// as itself.
TSQLCommand TMonsterNoticeView::getSqlSearchString(const QString &aText) const
{
    Integer cat = 0;
    const Integer id = ChannelID(&cat);
    TSQLCommand c;
    c.SQL = QStringLiteral("SELECT MSG_SERID, MSG_NUMID, MSG_DATE_BEG, INCREMENT_ID FROM FORUM_MESGLIST WHERE "
                           "FORUM_ID=? AND FORUM_CAT_ID=? AND MSG_CONTENT LIKE ?") +
            QLatin1String(SQL_LIKE_ESCAPE_CLAUSE) + QStringLiteral(" ORDER BY MSG_DATE_BEG, MSG_NUMID");
    c.Params = {id, cat, SQLLikeEscape(aText, true)};
    return c;
}

// Reads by column position and therefore relies on the table's column order, as the queries use
// SELECT *. Columns 4, 6, 14 to 16 and 19 are not used. A query with its own column list can't be
// read with this method.
TMonsterNoticeView::TNoticeRow TMonsterNoticeView::ReadRow(const TBridgeRow &aRow)
{
    TNoticeRow r;
    r.SerID = aRow.GetIntField(0);
    r.NumID = aRow.GetIntField(1);
    r.DateBeg = aRow.GetCardinalField(2);
    r.DateMod = aRow.GetCardinalField(3);
    r.Status = aRow.GetIntField(5);
    r.Priority = aRow.GetIntField(7);
    r.FlagNew = aRow.GetIntField(8);
    r.SenderID = aRow.GetIntField(9);
    r.ParentSerID = aRow.GetIntField(10);
    r.ParentNumID = aRow.GetIntField(11);
    r.Subject = aRow.GetStrField(12);
    r.Content = aRow.GetStrField(13);
    r.Inc = aRow.GetCardinalField(17);
    r.OpInc = aRow.GetCardinalField(18);
    r.WebMaterialID = aRow.GetCardinalField(20);
    return r;
}

// Splits the content into author, text, dates and links. The result is false for the fallback, but
// aInfo can be used either way, and both callers ignore the value.
bool TMonsterNoticeView::ParseNotice(const TNoticeRow &aRow, TDarvoNoticeInfo &aInfo) const
{
    if (FNavigation && FNavigation->Data().ParseNotice(aRow.SenderID, aRow.Content, aInfo))
        return true;
    // Without the boards feature the content shows as it stands, by its sender.
    aInfo = TDarvoNoticeInfo();
    // The structure is reset just above, so nothing from the failed attempt mixes with the plain
    // content.
    aInfo.Text = aRow.Content;
    if (FNavigation)
        aInfo.Author = FNavigation->Data().ElementOf(2, aRow.SenderID);
    return false;
}

TKYTMsgItems *TMonsterNoticeView::ShowMsgEx(const TBridgeRow &aRow, bool aToTheBottom, bool aNoCompact)
{
    return ShowNoticeRow(ReadRow(aRow), aToTheBottom, aNoCompact);
}

// Brings one row into the feed, either by updating its card or by making a new one. It first tries
// to match the row with own notices still waiting for ids, then looks among the known cards by
// increment and by ids, and only then creates one. Returns null if the row belongs to a page that
// isn't loaded.
TRFNotice *TMonsterNoticeView::ShowNoticeRow(const TNoticeRow &r, bool aToTheBottom, bool aNoCompact)
{
    const Integer inc = static_cast<Integer>(r.Inc);
    TRFNotice *notice = nullptr;
    // The searches run only for rows within the increments or the dates already loaded; outside
    // both ranges no card is expected.
    const bool mayBeShown = (r.Inc != 0 && r.Inc >= FMinTopIncrement && r.Inc <= FMaxBottomIncrement) ||
                            (FMinTopDate != 0 && r.DateBeg >= FMinTopDate && r.DateBeg <= FMaxBottomDate);
    if (mayBeShown) {
        // The newest of the waiting notices are tried first. Those that already have a server id
        // are skipped, because only in an own notice without one does NumID hold the increment.
        for (auto it = FSendingItems.rbegin(); it != FSendingItems.rend(); ++it) {
            auto *own = dynamic_cast<TRFNotice *>(*it);
            if (!own || own->SerID() != 0)
                continue;
            // An own notice stored with increment 57 waits with the ids 0 and 57. When the row
            // with increment 57 arrives with the ids 12 and 340, this card takes them over, and no
            // second card appears.
            if (inc != 0 && own->NumID() == inc) {
                // The own notice stored before the server knew it: its ids arrived.
                own->SetIDs(r.SerID, r.NumID);
                if (own->FDateStatus)
                    own->FDateStatus->SetSerStatus(kNoticeNoStatusIcon);
                // A reverse iterator's base() points one element further on, so it is stepped once
                // before the conversion to erase the element just matched. The erase invalidates
                // the iterator, hence the return right after it.
                FSendingItems.erase(std::next(it).base());
                // Has to be done on this early way out too, or the same row would be selected as
                // new again.
                FMaxOperationIncrement = std::max(FMaxOperationIncrement, r.OpInc);
                return own;
            }
            // Unlike the match by increment, this one goes on to refill the card, since the row
            // brings the content.
            if (r.WebMaterialID != 0 && static_cast<Cardinal>(own->NumID()) == r.WebMaterialID) {
                // A news notice made on the web site: this row is it.
                own->SetIDs(r.SerID, r.NumID);
                if (own->FDateStatus)
                    own->FDateStatus->SetSerStatus(kNoticeNoStatusIcon);
                FSendingItems.erase(std::next(it).base());
                notice = own;
                break;
            }
        }
        // The increment is tried first because it is a direct lookup; the search by ids and date
        // also finds cards that have no increment.
        if (!notice && inc != 0)
            notice = NoticeByIncrement(inc);
        if (!notice)
            notice = dynamic_cast<TRFNotice *>(findMsgItems(r.SerID, r.NumID, r.DateBeg));
    }
    // The row is counted as seen although nothing is shown, so the next query for changes doesn't
    // bring it again. If the feed starts at date 1000 and a notice dated 900 was edited, it shows
    // in its new form once its page is loaded.
    if (!notice && aToTheBottom && FMinTopDate != 0 && r.DateBeg < FMinTopDate) {
        // A changed row of a page not loaded yet: that page shows it when it comes.
        FMaxOperationIncrement = std::max(FMaxOperationIncrement, r.OpInc);
        return nullptr;
    }
    NoteRowBounds(r.DateBeg, r.Inc, r.OpInc);
    // Both conditions are needed: a new flag on a row of another status, such as a deleted one,
    // doesn't make the card unread.
    const bool unread = r.FlagNew == 1 && r.Status == 2;
    // A card found is emptied and reused in place, so it keeps its position in the feed. It can go
    // from unread to read here, but not back.
    if (notice) {
        notice->Clear();
        if (!unread)
            MarkItemRead(notice);
    } else {
        // Cards hang under the group of their day, which is made if it is missing.
        TRFIOneDateItems *day = ensureDayItems(r.DateBeg, aToTheBottom);
        notice = new TRFNotice(day, aToTheBottom, unread, r.Priority == 1);
        notice->SetMsgDate(r.DateBeg);
        day->AddItem(notice, aToTheBottom);
        if (unread)
            NoteUnreadAdded(notice);
        if (inc != 0)
            FIncrIDMsgDict[inc] = notice;
    }
    // Must come before initFrom, which shortens the text only while this flag is set.
    if (aNoCompact)
        notice->Exclude(dipShowCompact);
    // Until the server id is known, the increment stands in for NumID. The search through
    // FSendingItems above depends on it.
    notice->SetIDs(r.SerID, r.SerID == 0 ? inc : r.NumID);
    notice->FIncrID = inc;
    notice->SetMsgDate(r.DateBeg);
    notice->SetUrlID(static_cast<Integer>(r.DateBeg));
    // A refreshed card may already be waiting, so it is looked for first; a second entry would
    // remain after the ids arrive and one of them is erased.
    if (r.SerID == 0 && std::find(FSendingItems.begin(), FSendingItems.end(), notice) == FSendingItems.end())
        FSendingItems.push_back(notice);
    initFrom(notice, r);
    FMaxOperationIncrement = std::max(FMaxOperationIncrement, r.OpInc);
    return notice;
}

// Rebuilds the whole content of a card from its row, in the order it is read: author, source date
// and title, quoted parent, text, remarks and footer. It is used for new cards, for refreshes and
// for expanding, so it must leave nothing over from the previous content.
void TMonsterNoticeView::initFrom(TRFNotice *aNotice, const TNoticeRow &aRow)
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    // Only the call that opened the update closes it. DoLinkClick and PreviewNotice have already
    // begun one of their own, and ending it here would be too early.
    const bool ownBatch = !getIsUpdating();
    if (ownBatch)
        BeginUpdate();
    aNotice->Clear();
    TDarvoNoticeInfo info;
    ParseNotice(aRow, info);
    // A reused card may have shown a repost before; left as it was, the old reposter would still
    // be drawn and would still add to the height.
    aNotice->reposterElement = nullptr;
    aNotice->Edited = aRow.DateMod > aRow.DateBeg;
    aNotice->Deleted = aRow.Status == kNoticeDeletedStatus;
    const bool important = aRow.Priority == 1;
    aNotice->FNoticeContentType = info.ContentType;

    QString text = NoticeTextWithoutAttachment(info.Text);
    bool cut = false;
    // If the text fits, the flag is taken off, and AddFooter then adds no expand button. From
    // there on the flag means that text was really cut.
    if (aNotice->Has(dipShowCompact)) {
        cut = ShortenAtWordBreak(text, kNoticeShortenLimit);
        if (!cut)
            aNotice->Exclude(dipShowCompact);
    }
    aNotice->SetParaID(important ? def.DefParaForumImportantMsg : def.DefParaIncomingMsg1Wrap);
    aNotice->element = info.Author;
    TRFIElement::reInitElementIn(aNotice, aNotice->FAuthorImage, info.Author);
    if (info.Author)
        aNotice->AddText(QStringLiteral("@") + info.Author->GetViewName(), def.DefTextBlueBold, -1, true,
                         QStringLiteral("senderElement"));

    // Only the types 1 and 2 carry an official date, a title and a link to their source; others
    // skip this part.
    const bool sourced = info.ContentType == 1 || info.ContentType == 2;
    // Stays -1, meaning no link, if there is no address; the title is then plain text.
    Integer specialLink = -1;
    if (sourced) {
        if (!info.SpecialUrl.isEmpty())
            specialLink = AddUrl(info.SpecialUrl);
        if (info.OfficialDate != 0)
            aNotice->AddText(NoticeFriendlyDateTime(info.OfficialDate), def.DefTextTimeGray, -1, true);
        if (!info.Title.isEmpty())
            aNotice->AddText(info.Title, def.DefTextBlackBoldLarge, specialLink, true);
    }
    // The quote is added only if both ids of the parent are given, as it is looked up by the pair.
    if (aRow.ParentSerID != 0 && aRow.ParentNumID != 0)
        AddQuotedNoticeBlock(aNotice, aRow.ParentSerID, aRow.ParentNumID);
    if (important) {
        aNotice->AddPicture(GetResourceImageIndex(QStringLiteral("SVG_FORUM_MSG_IMPORTANT_ICON"), 0, 16),
                            GetResourceImageList16(16), -1, rfvaCenter, QStringLiteral("!"), true);
        aNotice->AddText(QStringLiteral(" "), def.DefTextBlack, -1, false);
    }
    // An empty text, for instance when the notice was nothing but an attachment, goes in as a
    // single space.
    AddBBCodeTextToRFItems(aNotice, text.isEmpty() ? QStringLiteral(" ") : text, def.DefTextBlack, !important,
                           bbtoAll, false, -1, false);
    // Offered only when the source text itself was shortened, the card shows all it has and there
    // is an address to open. While the card is cut, the expand button comes first, and this link
    // appears after expanding.
    if (sourced && !cut && info.SourceTextShorten && specialLink >= 0)
        aNotice->AddText(QStringLiteral("  далее"), FGreyItalicStyle, specialLink, false);
    // Deletion wins over editing: a deleted notice usually has a later modification date as well,
    // and would otherwise show both lines. Both use that date.
    if (aNotice->Deleted)
        aNotice->AddText(QStringLiteral("удалено ") + NoticeFriendlyDateTime(aRow.DateMod), FGreyItalicStyle, -1, true);
    else if (aNotice->Edited)
        aNotice->AddText(QStringLiteral("Последний раз редактировалось ") + NoticeFriendlyDateTime(aRow.DateMod),
                         FGreyItalicStyle, -1, true);
    // Type 2 shows the date of the repost and type 1 that of the source; if that date is 0, the
    // row's own date is used, as it is for other types.
    const Cardinal footerDate = info.ContentType == 2   ? (info.RepostDate ? info.RepostDate : aRow.DateBeg)
                                : info.ContentType == 1 ? (info.SourceDate ? info.SourceDate : aRow.DateBeg)
                                                        : aRow.DateBeg;
    AddFooter(aNotice, aRow, info, footerDate);
    // Set only for type 2. Draw, FillParaStyle and AvatarHitAt go by this pointer, so setting it
    // is what gives the card its second avatar and the extra height.
    if (info.ContentType == 2) {
        aNotice->reposterElement = info.Reposter;
        TRFIElement::reInitElementIn(aNotice, aNotice->FReposterImage, info.Reposter);
    }
    if (ownBatch)
        EndUpdate();
}

// Adds the comments link, the expand button and the time. The caption is kept in FDateStatus,
// through which ShowNoticeRow later removes the pending icon.
void TMonsterNoticeView::AddFooter(TRFNotice *aNotice, const TNoticeRow &aRow, const TDarvoNoticeInfo &aInfo,
                                   Cardinal aDate)
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    if (!aInfo.CommentsClosed && !aInfo.SpecialUrl.isEmpty())
        aNotice->AddText(QStringLiteral("Комментарии"), def.DefTextBlue, AddUrl(aInfo.SpecialUrl), true,
                         QStringLiteral("forumCommentsBtn"));
    // The flag is still set only if initFrom has cut the text. The button's URL id is what
    // DoLinkClick recognises.
    if (aNotice->Has(dipShowCompact))
        aNotice
            ->AddPicture(GetResourceImageIndex(QStringLiteral("SVG_EXPAND_CONTENT"), 0, 16), GetResourceImageList16(16),
                         -1, rfvaCenter, QStringLiteral("..."), false)
            ->SetUrlID(MONSTER_LINK_EXPAND);
    aNotice->FDateStatus = AddMsgTimeCaption(aNotice, LocalTimeText(aDate));
    // No server id yet means the notice is still on its way, and the icon says so.
    if (aRow.SerID == 0)
        aNotice->FDateStatus->SetSerStatus(kNoticePendingStatus);
}

// Puts a short form of the answered notice above the reply. If the database is not available or
// doesn't hold the parent, nothing is added and the reply shows without a quote.
void TMonsterNoticeView::AddQuotedNoticeBlock(TRFItems *aTarget, Integer aSerID, Integer aNumID)
{
    TADOSimpleBridge *bridge = HistoryBridge();
    if (!bridge)
        return;
    bridge->ForEachRow(
        QStringLiteral("SELECT SENDER_ID, MSG_DATE_BEG, MSG_PRIORITY, MSG_SEBJECT, MSG_CONTENT FROM FORUM_MESGLIST "
                       "WHERE MSG_SERID=? AND MSG_NUMID=?"),
        {aSerID, aNumID}, [&](const TBridgeRow &row) {
            // The fields are numbered by this query's own column list, so ReadRow can't be used;
            // just the sender and the content are filled, which is what ParseNotice reads.
            TNoticeRow parent;
            parent.SenderID = row.GetIntField(0);
            parent.Content = row.GetStrField(4);
            TDarvoNoticeInfo info;
            ParseNotice(parent, info);
            QString text = info.Text;
            ShortenAtWordBreak(text, kNoticeQuoteLimit);
            const QString who = info.Author ? info.Author->GetViewName() : QString();
            aTarget->AddText(QStringLiteral("> ") + who + QStringLiteral("  ") +
                                 NoticeFriendlyDateTime(row.GetCardinalField(1)),
                             FGreyItalicStyle, -1, true, QStringLiteral("quotedNotice"));
            const QString subject = row.GetStrField(3);
            if (!subject.isEmpty())
                AddBBCodeTextToRFItems(aTarget, QStringLiteral("> ") + subject, FGreyItalicStyle, true, bbtoAll, false,
                                       -1, false);
            AddBBCodeTextToRFItems(aTarget, QStringLiteral("> ") + text, FGreyItalicStyle, true, bbtoAll, false, -1,
                                   false);
            return false;
        });
}

// Extends the base's marking with a report to the channel's read state, once for each change from
// unread to read.
void TMonsterNoticeView::MarkItemRead(TRFItem *aItem)
{
    auto *notice = dynamic_cast<TRFNotice *>(aItem);
    // Asked before the base call, which is what marks the card as read.
    const bool wasUnread = notice && notice->GetUnreaded();
    TMonsterBaseView::MarkItemRead(aItem);
    // Nothing is reported while rows are being loaded or during another marking; the card is still
    // marked in the view by the base call above.
    if (!wasUnread || FInMarkRead || FCurrLoadState != mvlsNone || !FNavigation)
        return;
    // The user saw it whole: the read state learns it, and older notices marked with it
    // read here too.
    FInMarkRead = true;
    const Integer marked =
        FNavigation->Data().MarkNoticeRead(FSelectedElement, notice->MsgDate(), notice->NumID(), notice->SerID());
    Log(QStringLiteral("TMonsterNoticeView.MarkRead %1:%2 marked=%3").arg(notice->SerID()).arg(notice->NumID()).arg(marked));
    // The count includes this notice, so only a number above 1 means that others were marked with
    // it and need to be brought up to date here.
    if (marked > 1)
        SetAllReadAtTime(notice->MsgDate(), false);
    FInMarkRead = false;
}

// Marks the unread cards up to and including the given time as read, in the view only. It calls
// the base method directly, which passes by the report in this class's MarkItemRead; the read
// state already knows.
void TMonsterNoticeView::SetAllReadAtTime(Cardinal aAllReadTime, bool aForceUnreadBgHide)
{
    // The former value is saved and put back because MarkItemRead calls this with the flag set;
    // clearing it here would end its protection early.
    const bool guard = FInMarkRead;
    FInMarkRead = true;
    // The loop runs over its own copy, so it doesn't depend on the unread list staying unchanged
    // while cards are marked.
    const std::vector<TRFIFUnreadUsedItems *> groups = CBUnread();
    for (TRFIFUnreadUsedItems *g : groups) {
        if (!g->GetUnreaded() || g->MsgDate() > aAllReadTime)
            continue;
        TMonsterBaseView::MarkItemRead(g);
        if (aForceUnreadBgHide)
            g->SetExState(g->ExState() & ~unsigned(rfisBgShown));
        g->Changed();
    }
    FInMarkRead = guard;
    Invalidate();
}

// Takes over a read mark made elsewhere, without reporting it again. A notice that isn't loaded is
// left alone.
void TMonsterNoticeView::SetReadByOtherControl(Integer aSerID, Integer aNumID, Cardinal aDate)
{
    auto *g = dynamic_cast<TRFIFUnreadUsedItems *>(findMsgItems(aSerID, aNumID, aDate));
    if (!g)
        return;
    const bool guard = FInMarkRead;
    FInMarkRead = true;
    TMonsterBaseView::MarkItemRead(g);
    FInMarkRead = guard;
    // Besides the read bit this sets the bits for top and bottom shown, as if the user had
    // scrolled through the whole card, and takes off the unread background.
    g->SetExState((g->ExState() | rfisReaded | rfisTopShown | rfisBottomShown) & ~unsigned(rfisBgShown));
    g->Changed();
    Invalidate();
}

// Handles avatars and the expand button itself and leaves other links to the base. The avatar
// comes first and relies on the hit GetIsPointIn stored for the same card.
void TMonsterNoticeView::DoLinkClick(TRFItem *aItem)
{
    // An avatar opens that person's information page.
    if (auto *notice = dynamic_cast<TRFNotice *>(aItem); notice && notice->LastAvatarHit() != 0) {
        TBaseElement *who = notice->LastAvatarHit() == 1 ? notice->element : notice->reposterElement;
        if (who)
            AskRunActionWithElement(who, 1);
        return;
    }
    if (aItem && aItem->UrlID() == MONSTER_LINK_EXPAND) {
        auto *notice = dynamic_cast<TRFNotice *>(TKYTMsgItems::findParentMsgOf(aItem->Parent()));
        // Both are checked before the card is changed, so a click that can't be served leaves it
        // in its short form.
        TADOSimpleBridge *bridge = HistoryBridge();
        if (!notice || !bridge)
            return;
        BeginUpdate();
        // Taken off before the card is refilled, or initFrom would cut the text again at the same
        // place. The row is read anew because the card holds only the shortened text.
        notice->Exclude(dipShowCompact);
        bridge->ForEachRow(QStringLiteral("SELECT * FROM FORUM_MESGLIST WHERE MSG_SERID=? AND MSG_NUMID=?"),
                           {notice->SerID(), notice->NumID()}, [&](const TBridgeRow &row) {
                               initFrom(notice, ReadRow(row));
                               return false;
                           });
        EndUpdate();
        FOneTimeIgnoreScrollDown = true;
        Format(false);
        return;
    }
    TMonsterBaseView::DoLinkClick(aItem);
}

// Shows a structured notice from the given text in place of the feed's content. The text must
// start with a brace and name one of the two info blocks; otherwise the user sees the start of it
// in an error, and the feed stays as it was.
bool TMonsterNoticeView::PreviewNotice(const QString &aText)
{
    const bool structured = aText.startsWith(QLatin1Char('{')) &&
                            (aText.contains(QLatin1String("\"repost_info\"")) || aText.contains(QLatin1String("\"news_info\"")));
    if (!structured) {
        const QString shown = aText.size() > kNoticePreviewErrorLength
                                  ? aText.left(kNoticePreviewErrorLength) + QStringLiteral("...")
                                  : aText;
        ShowUserMessage(QStringLiteral("Error. Text=\"") + shown + QStringLiteral("\""));
        return false;
    }
    // The notice is shown as the feed would show it, from a row made here: nothing is
    // written to the user's database.
    Clear();
    TNoticeRow r;
    r.NumID = 1;
    // Equal dates keep the line about editing from appearing.
    r.DateBeg = r.DateMod = static_cast<Cardinal>(GetUTCUnixNow());
    r.Status = 2;
    r.SenderID = FNavigation ? FNavigation->Data().SignedInUserID() : 0;
    r.Content = aText;
    r.Inc = r.OpInc = kNoticePreviewIncrement;
    BeginUpdate();
    // The last argument asks for the full text, so a long notice is previewed without shortening.
    ShowNoticeRow(r, true, true);
    EndUpdate();
    Format(false);
    return true;
}

void TMonsterNoticeView::KeyDown(Word &aKey, TShiftState aShift)
{
    // Shift is part of the mask, so Ctrl+Alt+Shift+V doesn't match. The key is handled here only
    // if previews are allowed; otherwise it goes to the base like any other.
    if (aKey == 'V' && (aShift & (ssCtrl | ssAlt | ssShift)) == (ssCtrl | ssAlt) && FNavigation &&
        FNavigation->Data().NoticePreviewAllowed()) {
        // Setting the key to 0 marks it as used up, so it isn't processed further.
        aKey = 0;
        PreviewNotice(QGuiApplication::clipboard()->text());
        return;
    }
    TMonsterBaseView::KeyDown(aKey, aShift);
}

void TMonsterNoticeView::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    // Handled before the visibility check, so a hidden feed still takes in new and changed rows.
    if (aMsg.Msg == kNoticeTableChanged) {
        ADOSelectNew();
        return;
    }
    // The remaining messages, including those the base would handle, are dropped while the view is
    // hidden.
    if (!Visible())
        return;
    switch (aMsg.Msg) {
    case kNoticeAllReadTimeChanged:
        // The message may concern another channel. The parameter is only compared as a pointer and
        // is not followed.
        if (FSelectedElement && reinterpret_cast<TBaseElement *>(aMsg.WParam) == FSelectedElement)
            SetAllReadAtTime(static_cast<Cardinal>(aMsg.LParam), true);
        return;
    case RM_IMAGE_CHANGED:
        Invalidate();
        return;
    case RM_KYTCENTER_ONLINE:
    case kNoticeChannelsChanged:
        updateNewNoticeButtons();
        return;
    case RM_ELEMENT_EXPROPERTY_CHANGED:
        // Among the property changes only one of rights on the selected channel matters here,
        // since it can change what the buttons allow.
        if (reinterpret_cast<TBaseElement *>(aMsg.WParam) == FSelectedElement && aMsg.LParam == kNoticeRightsChanged)
            updateNewNoticeButtons();
        return;
    default:
        TMonsterBaseView::OnKYTMessage(aSender, aMsg);
    }
}
