/*
 * Shows the stored rows of a selected element as day groups in a scrolling view, and handles
 * composing, dropped files, search and jumps to unread rows. getSqlString picks the rows, LoadRows
 * streams them into ShowMsgEx, and doFormatAndScroll settles the caption and the scroll position;
 * the bounds kept by NoteRowBounds shape the next query. Work that should not run inside the event
 * asking for it is posted as an MVM_ message and taken up in WndProc. Search runs as a queued task
 * on a request copied under FSearchLock, and its list returns to the main thread. The message view
 * adds bubbles, selection and message actions.
 */
#include "ZUD/MainWindows/MonsterViews.h"

#include "SDK/Presentity.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/MainWindows/MonsterAboutElementView.h"
#include "ZUD/MainWindows/MonsterMarksView.h"
#include "ZUD/MainWindows/MonsterWebView.h"
#include "ZUD/MainWindows/RFDefPage.h"
#include "ZUD/MainWindows/MonsterUCBNotifications.h"

#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/UnitDBSystem.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/ForwardMsgDialog.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "ZUD/UIServices/InnerLinks.h"
#include "ZUD/UIServices/PlainComposer.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/Smiles.h"
#include "ZUD/MainWindows/MonsterNoticeView.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinMessages.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>

#include <algorithm>
#include <utility>

namespace {

// GroupBubbles joins neighbouring messages of one direction while the gap is below this; a gap of
// exactly 3600 seconds starts a new run.
constexpr Cardinal kMonsterBubbleRunSeconds = 3600;
// Counted in characters and passed to ShortenByLines, which cuts only at a line break: a long text
// without one is shown whole.
constexpr Integer kMonsterShortenLimit = 600;

// With no element the result is 0 and aCatalog is left untouched, so a caller that reads the
// catalogue afterwards has to preset it, as SelectedPersonID does with 0.
Integer MonsterElementID(const TBaseElement *aElement, Integer *aCatalog = nullptr)
{
    if (!aElement)
        return 0;
    Integer cat = 0, id = 0;
    aElement->get2ID(cat, id);
    if (aCatalog)
        *aCatalog = cat;
    return id;
}

// The trailing attached-files block of a message text, cut off the text.
QString MonsterCutFilesBlock(QString &aText)
{
    // Both tags are needed, the closing one after the last opening one. Otherwise the text stays
    // as it is and the empty result tells the caller that there are no files.
    const int start = aText.lastIndexOf(QStringLiteral("[files_json]"));
    if (start < 0 || aText.indexOf(QStringLiteral("[/files_json]"), start) < 0)
        return QString();
    QString block = aText.mid(start);
    aText.truncate(start);
    return block;
}


} // namespace

// The inline composer is preferred, but the set, its maker or the made composer may each be
// missing; in all three cases the plain composer takes its place.
TMonsterEditorSlot *MakeViewEditor(TWinControl *aParent)
{
    TUIServicesSet *ui = TUIServicesSet::Current();
    if (ui && ui->MakeInlineComposer)
        if (TInlineComposer *composer = ui->MakeInlineComposer(aParent))
            return composer;
    return MakePlaceholderEditor(aParent);
}

TMonsterEditorSlot *MakePlaceholderEditor(TWinControl *aParent)
{
    return MakePlainComposer(aParent, false);
}

// Cuts only at a line break: the tenth one, or the first that ends past aLimit, whichever comes
// sooner. With a limit of 600, breaks at 100 and 650 and a length of 700, the text is cut to 650
// characters, so the result may be longer than the limit. Returns whether anything was cut.
bool ShortenByLines(QString &aText, Integer aLimit)
{
    int lines = 0;
    for (int pos = aText.indexOf(QLatin1Char('\n')); pos >= 0; pos = aText.indexOf(QLatin1Char('\n'), pos + 1)) {
        ++lines;
        if (lines >= 10 || pos + 1 > aLimit) {
            // A tail of ten characters or fewer, the break included, is not worth hiding. At
            // length 655 with the break at 650 only 5 remain, so the text stays whole and the
            // false result makes fillMsgItem drop the compact mark.
            if (pos > 0 && aText.size() - pos > 10) {
                aText.truncate(pos);
                return true;
            }
            return false;
        }
    }
    return false;
}

// Pictures and other files have separate keys, so silencing the question for one kind leaves it on
// for the other.
QString DropFilesQuestionKey(bool aFirstIsImage)
{
    return aFirstIsImage ? QStringLiteral("chAskPressShiftDropImage") : QStringLiteral("chAskPressCtrlDropFile");
}

bool DropFilesQuestionAsked(bool aKeyValue, bool aAltHeld)
{
    // "Do not show again" wrote true to the key: the question comes back only with Alt.
    return !aKeyValue || aAltHeld;
}

// An empty result means there is nothing to ask. That happens only for a file that is not an image
// when no shared folder is named; a picture has a text in either case, because Shift can attach
// it.
QString DropFilesQuestionText(bool aFirstIsImage, const QString &aSharedFolder)
{
    const QString ctrl = QStringLiteral("используйте перетаскивание с одновременно нажатой клавишей Ctrl");
    if (aFirstIsImage) {
        QString text = QStringLiteral("Вы посылаете ссылку на изображение. \r\nДля добавления изображения в переписку "
                                      "используйте перетаскивание с одновременно нажатой клавишей Shift");
        if (!aSharedFolder.isEmpty())
            text += QStringLiteral(".\r\n\r\n") + QStringLiteral("Для копирования файла в общую папку ") + aSharedFolder +
                    QStringLiteral(" и добавления ссылки на него\r\n") + ctrl;
        return text;
    }
    if (aSharedFolder.isEmpty())
        return QString();
    return QStringLiteral("Вы посылаете ссылку на файл. \r\nДля копирования файла в общую папку ") + aSharedFolder +
           QStringLiteral(" и добавления ссылки на него\r\n") + ctrl;
}

// ---------------------------------------------------------------- TMonsterBaseView

TMonsterBaseView::TMonsterBaseView(TWinControl *aParent) : TRFControlZUD(aParent)
{
    // Hidden before it gets its parent, so the half-built view does not appear. Showing it later
    // brings CM_VISIBLECHANGED, and ApplyVisibility then loads the rows.
    SetVisible(false);
    SetParent(aParent);
    SetAlign(alClient);
    SetColor(RGBColor(236, 240, 245));
    FNewCountMarkDisabled = false;
    CreateFloatButtons();
    // Files dragged over the view open the composer and drop into it.
    FDragDropFilesHelper = std::make_unique<TIPMRichEditCOMDrop>();
    FDragDropFilesHelper->SetTarget(this);
    FDragDropFilesHelper->SetOnDragOverEvent(TDropOverEvent(FLifetime, this, &TMonsterBaseView::OnDropDragOver));
    FDragDropFilesHelper->OnBeforeDropFilesEvent = TNotifyEvent(FLifetime, this, &TMonsterBaseView::OnBeforeDropFiles);
    // Inside the constructor this runs TMonsterBaseView::Clear and no override of it, so a derived
    // view has to give its own fields their starting values itself.
    Clear();
    // What the user read goes to the messages feature, which this window does not know.
    OnAllReaded = [](TComponent *aSender) {
        // The set is looked up on each call rather than kept, so it may be installed or gone after
        // the view was made.
        TUIServicesSet *ui = TUIServicesSet::Current();
        if (ui && ui->OnConversationAllReaded)
            ui->OnConversationAllReaded(aSender);
    };
}

TMonsterBaseView::~TMonsterBaseView()
{
    // The guard wraps runSearchAsync, which uses the request fields and their lock away from the
    // main thread, so it is closed while those members still exist.
    FTaskGuard.Close();
}

TADOSimpleBridge *TMonsterBaseView::HistoryBridge() const
{
    // A bridge given to the view wins even when it is closed: the answer is then nullptr, not the
    // shared history database. Callers take nullptr as having no rows to read.
    if (Bridge)
        return Bridge->GetIsOpened() ? Bridge : nullptr;
    return IsHistoryDBOpened() ? GetHistoryDBBridge() : nullptr;
}

int TMonsterBaseView::LocalOffsetOf(Cardinal aDate) const
{
    // Turning a date into local time costs a time-zone lookup; a page of a conversation lies
    // within a day or two, so the offset of a whole day is kept unless the day changes it.
    const Int64 day = static_cast<Int64>(aDate) / 86400;
    if (day != FOffsetDay) {
        const int first = QDateTime::fromSecsSinceEpoch(day * 86400).offsetFromUtc();
        const int last = QDateTime::fromSecsSinceEpoch(day * 86400 + 86399).offsetFromUtc();
        // The offsets at the first and last second of the UTC day differ when the clocks change
        // within it. Such a date is looked up alone and the kept day stays as it was, since one
        // offset would be wrong for part of that day.
        if (first != last)
            return QDateTime::fromSecsSinceEpoch(aDate).offsetFromUtc();
        FOffsetDay = day;
        FOffset = first;
    }
    return FOffset;
}

// Gives the Julian day number of the local date, the scale on which the day groups are compared.
// In a zone three hours ahead, 1700000000 becomes 1700010800, which is day 19676 since 1970 and
// gives 2460264; without the offset it would fall on the day before.
Int64 TMonsterBaseView::LocalDayOf(Cardinal aDate) const
{
    constexpr Int64 kJulianDayOfEpoch = 2440588;
    return (static_cast<Int64>(aDate) + LocalOffsetOf(aDate)) / 86400 + kJulianDayOfEpoch;
}

QString TMonsterBaseView::LocalTimeText(Cardinal aDate) const
{
    // Seconds since local midnight. With an offset of 10800, the date 1700000000 leaves 4400,
    // which is 1 hour and 13 minutes and is shown as "01:13".
    const Int64 seconds = (static_cast<Int64>(aDate) + LocalOffsetOf(aDate)) % 86400;
    return QStringLiteral("%1:%2")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'));
}

// Returns 0 for an element of any other catalogue as well as for none. The unread queries and
// private sending rest on that 0, since the same number in another catalogue is not a person.
Integer TMonsterBaseView::SelectedPersonID() const
{
    Integer cat = 0;
    const Integer id = MonsterElementID(FSelectedElement, &cat);
    return cat == kUsersCatalogID ? id : 0;
}

// Pointers to items are dropped before the base class clears the items themselves. Zero bounds
// make the next getSqlString read the newest page, and FHasMoreTopPages lets scrolling ask for
// older ones again. FLoadedPagesCount is not touched here; ADOSelectAll resets it.
void TMonsterBaseView::Clear()
{
    FBadgeNavigation.SettotalUnreadCount(0);
    FSendingItems.clear();
    FScrollToMsg.reset();
    FMinTopDate = FMaxBottomDate = FLastShownMsgDate = 0;
    FMinTopIncrement = FMaxBottomIncrement = FMaxOperationIncrement = 0;
    FHasMoreTopPages = true;
    FBtnNewMessage2 = nullptr;
    TRFControlZUD::Clear();
}

// The bounds only ever widen here. In the minima 0 means not set yet, so the first row sets them:
// dates 500 and then 300 give a lowest date of 300 and a highest of 500.
void TMonsterBaseView::NoteRowBounds(Cardinal aDate, Cardinal aInc, Cardinal aOpInc)
{
    FLastShownMsgDate = std::max(FLastShownMsgDate, aDate);
    FMaxBottomDate = std::max(FMaxBottomDate, aDate);
    FMinTopDate = FMinTopDate == 0 ? aDate : std::min(FMinTopDate, aDate);
    FMaxBottomIncrement = std::max(FMaxBottomIncrement, aInc);
    // A row without an increment is left out of the minimum, because 0 there would read as not set
    // and lose the bound found so far.
    if (aInc != 0)
        FMinTopIncrement = FMinTopIncrement == 0 ? aInc : std::min(FMinTopIncrement, aInc);
    FMaxOperationIncrement = std::max(FMaxOperationIncrement, aOpInc);
}

// Chooses between three reads: the rows changed since the highest operation number seen, the page
// above the oldest date shown, or the newest page. No query carries a row limit, since LoadRows
// stops reading once it has a page. Without an element the command is empty and nothing is read.
TSQLCommand TMonsterBaseView::getSqlString(bool aOnlyNew) const
{
    const Integer user = MonsterElementID(FSelectedElement);
    if (!FSelectedElement)
        return {};
    TSQLCommand c;
    if (aOnlyNew) {
        // Every row changed since the last load, in the order of the changes: a page limit
        // in date order could leave out a row whose change is older than one already taken.
        c.SQL = QStringLiteral("SELECT * FROM MSGS WHERE USER_ID=? AND OPERATION_INCREMENT_ID>? "
                               "ORDER BY OPERATION_INCREMENT_ID");
        c.Params = {user, static_cast<qint64>(FMaxOperationIncrement)};
    } else if (FMinTopDate > 0) {
        // The strict comparison relies on every row of the oldest shown second being loaded
        // already. LoadRows keeps to that by ending a page only where the date changes; a page
        // ended within one second would lose the rest of that second.
        c.SQL = QStringLiteral("SELECT * FROM MSGS WHERE USER_ID=? AND MSG_DATE<? "
                               "ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC, MSG_SER_ID DESC");
        c.Params = {user, static_cast<qint64>(FMinTopDate)};
    } else {
        // The order of the person's conversation index: the page is read from its end and
        // stops after a page, without sorting the conversation.
        c.SQL = QStringLiteral("SELECT * FROM MSGS WHERE USER_ID=? ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC, MSG_SER_ID DESC");
        c.Params = {user};
    }
    return c;
}

TSQLCommand TMonsterBaseView::getSqlSearchString(const QString &aText) const
{
    TSQLCommand c;
    c.SQL = QStringLiteral("SELECT MSG_SER_ID, MSG_NUM_ID, MSG_DATE, INCREMENT_ID FROM MSGS WHERE USER_ID=? AND "
                           "MSG_CONTENT LIKE ?") +
            QLatin1String(SQL_LIKE_ESCAPE_CLAUSE) + QStringLiteral(" ORDER BY MSG_DATE, MSG_NUM_ID");
    // The search text must stay the last parameter: runSearchAsync replaces the last one with the
    // word form.
    c.Params = {MonsterElementID(FSelectedElement), SQLLikeEscape(aText, true)};
    return c;
}

void TMonsterBaseView::ADOLoadMore(bool aOnlyNew)
{
    LoadRows(aOnlyNew, false);
}

void TMonsterBaseView::ReloadRows()
{
    LoadRows(false, true);
}

void TMonsterBaseView::LoadRows(bool aOnlyNew, bool aClearFirst)
{
    // One batch for the whole load: the rows' bubbles are formatted once, at its end. A reload
    // empties the view inside it, so the view is never laid out empty in between: that would
    // hide the scroll bar, and showing it again after the rows would format them all twice.
    struct TLoadBatch
    {
        explicit TLoadBatch(TMonsterBaseView *aView) : View(aView) { View->BeginUpdate(); }
        ~TLoadBatch() { End(); }
        void End()
        {
            // Emptying View first makes End work once, so the call before the scrolling and the
            // destructor's own do not close the batch twice. The destructor's is the one that
            // counts on an early return or an exception.
            if (View)
                std::exchange(View, nullptr)->EndUpdate();
        }
        TMonsterBaseView *View;
    } batch(this);
    if (aClearFirst)
        Clear();
    // This load fetches every change counted while the view was hidden, so the count starts again.
    if (aOnlyNew)
        FCountReloadNewWhenHidden = 0;
    QElapsedTimer clock;
    clock.start();
    Tag = SelectedPersonID();
    // Read after the clearing above, which zeroes FMinTopDate: a reload therefore counts as a full
    // load and not as one more page at the top. doFormatAndScroll uses the state to choose where
    // to scroll.
    FCurrLoadState = aOnlyNew ? mvlsLoadNew : (FMinTopDate > 0 ? mvlsLoadTop : mvlsLoadAll);
    TADOSimpleBridge *bridge = HistoryBridge();
    // Without an open database the load ends here. The batch is closed by its destructor, no empty
    // caption is put in, and the page count and FHasMoreTopPages stay as they were.
    if (!bridge) {
        FCurrLoadState = mvlsNone;
        return;
    }
    const TSQLCommand cmd = getSqlString(aOnlyNew);
    Integer n = 0;
    if (!cmd.SQL.isEmpty()) {
        Cardinal prev = 0;
        const TKYTMsgIDDate *target = FScrollToMsg.get();
        bridge->ForEachRow(cmd, [&](const TBridgeRow &row) {
            const Cardinal date = row.GetCardinalField(FDateColumnIndex);
            if (aOnlyNew) {
                // Changed rows are few and all of them count.
            } else if (target) {
                // On the way to a message asked for, the rows newer than it are taken without
                // being counted, so the load reaches the message however deep it lies and then
                // goes on for a page below it.
                if (date <= target->date)
                    ++n;
                // Counted before the test: with a page of 50, the rows from the target's date
                // downwards stop at the 51st, or later if that one shares its second with the row
                // before.
                if (n > FCountItemsOnPage && date != prev)
                    return false;
            } else if (FShowContentByPages) {
                // Tested before counting: with a page of 50 the reading stops at the 52nd row, or
                // later while the rows share one second. Ending inside a second would hide the
                // remainder from the next page's strict date test.
                if (n > FCountItemsOnPage && date != prev)
                    return false;
                ++n;
            }
            prev = date;
            // Changed rows come in the order of their changes and go to the bottom. Pages come
            // newest first, so each row goes above the one before it.
            ShowMsgEx(row, aOnlyNew, false);
            return true;
        });
    }
    // Still inside the batch, so bubbles restyled here are formatted together with the new rows.
    if (!aOnlyNew)
        AfterTopPageLoaded();
    // The layout has to be finished before doFormatAndScroll, which scrolls by TotalHeight.
    // FCurrLoadState is reset only after that call, because it is read there.
    batch.End();
    doFormatAndScroll();
    FCurrLoadState = mvlsNone;
    Log(QStringLiteral("%1 c. %2.ADOLoadMore(aOnlyNew=%3, selEl=%4)")
            .arg(clock.elapsed() / 1000.0, 0, 'f', 2)
            .arg(QStringLiteral("TMonsterMsgView"), aOnlyNew ? QStringLiteral("True") : QStringLiteral("False"),
                 GetElementRefStr(FSelectedElement)));
    if (!aOnlyNew) {
        // A page well short of the full size was the last one. With a page of 50, fewer than 40
        // rows end the paging, while 45 still allow one more request, which may find nothing and
        // end it then. When the rows are not counted at all, everything has been read and n is
        // still 0.
        if (n < FCountItemsOnPage - 10)
            FHasMoreTopPages = false;
        ++FLoadedPagesCount;
    }
}

void TMonsterBaseView::doFormatAndScroll()
{
    BeginUpdate();
    // Both are taken out first and put back only if still needed, so repeated calls never show
    // them twice and the first row to arrive makes them go.
    Items()->RemoveItemWith(QStringLiteral("noNewMsgsCaption"));
    Items()->RemoveItemWith(QStringLiteral("app:showEditor"));
    FBtnNewMessage2 = nullptr;
    // Zero means that no row was noted since the last Clear, which is the test for an empty view.
    if (FLastShownMsgDate == 0) {
        const TRFDefStyleIds &def = DefRFStyleIds();
        Items()->AddText(QStringLiteral("   ") + FEmptyCaption + QStringLiteral("   "), def.DefTextGrey, -1, true,
                         QStringLiteral("noNewMsgsCaption"));
        // A message goes to a person; a mark may be pinned to any element. The link is read on
        // the view's pale background, so it takes a deeper link blue (4.5:1 on it).
        const bool target = FEditorType == 1 ? SelectedPersonID() != 0 : FEditorType == 3 && FSelectedElement;
        // The link is left out while the composer is open, as it would offer what is already
        // there; showEditor runs this method again on an empty view for that reason.
        if (target && !(FEditor && FEditor->Control()->Visible())) {
            // The pointer is kept because DoLinkClick knows this link by it. It is set back to
            // nullptr whenever the link is removed.
            FBtnNewMessage2 = TRFIButton::addButton(Items(), QStringLiteral("   ") + FNewMessageCaption +
                                                                 QStringLiteral("   "),
                                                    GetDefRFStyles()->AddTextStyle2(RGBColor(46, 84, 150), 0, def.DefTextBlue, 0, true),
                                                    rfbdsStaticLinkButton);
            if (FBtnNewMessage2) {
                FBtnNewMessage2->SetStrTag(QStringLiteral("app:showEditor"));
                FBtnNewMessage2->SetUrlID(0);
                FBtnNewMessage2->setBreakLineInfo(true, true);
            }
        }
    }
    EndUpdate();
    // A message being looked for decides the position itself. Otherwise a user who scrolled away
    // is left in place unless something is unread: then a full load, or any load of a
    // conversation, goes to the first unread item, and the remaining cases go to the end.
    if (!FScrollToMsg && (!FScrollFixedByUser || GetFirstUnreadItems())) {
        if ((FCurrLoadState == mvlsLoadAll || FEditorType == 1) && GetFirstUnreadItems())
            ScrollToFirstUnread(false);
        else if (!FOneTimeIgnoreScrollDown)
            ScrollTo(TotalHeight());
    }
    // Good for one call only, and dropped even when no scrolling was considered, so it cannot hold
    // back a later load.
    FOneTimeIgnoreScrollDown = false;
}

void TMonsterBaseView::ADOSelectAll()
{
    FLoadedPagesCount = 0;
    FCountReloadNewWhenHidden = 0;
    FNeedReloadAll = false;
    ReloadRows();
    // Remembered so that ApplyVisibility does not read the same page a second time when the view
    // is shown.
    FLoadedWhileHidden = !Visible();
    RealignFloatButtons();
}

void TMonsterBaseView::ADOSelectNew()
{
    if (!Visible()) {
        // A hidden view only counts the requests. ApplyVisibility uses the count to tell whether a
        // page read while hidden is still current.
        ++FCountReloadNewWhenHidden;
        return;
    }
    FCountReloadNewWhenHidden = 0;
    ADOLoadMore(true);
}

void TMonsterBaseView::ADOSelectTop()
{
    // One request at a time: scrolling on at the top while it waits asks nothing more.
    if (FHasMoreTopPages && !FLoadPagePosted) {
        FLoadPagePosted = true;
        // Posted, since the request comes from inside a scroll notification: the rows are added
        // once that has run its course.
        PostMessage(Handle(), MVM_LOAD_PAGE, 0, 0);
    }
}

// Loads the page above without moving what the user sees. Rows added at the top push everything
// down by the growth in height: with a height of 2000, a scroll of 5 and 1500 added, the new
// scroll is 3500 + 5 - 2000 = 1505.
void TMonsterBaseView::LoadPageKeepingPosition()
{
    const Integer oldHeight = TotalHeight();
    const Integer oldScroll = ScrollY();
    const Integer oldEnd = ContentEnd();
    const Integer selStart = SelStart(), selLength = SelLength();
    // Keeps doFormatAndScroll from jumping to the end before the old position is restored below.
    FOneTimeIgnoreScrollDown = true;
    try {
        ADOLoadMore(false);
    } catch (...) {
        // Some rows may have been added before the failure, so the position is corrected by the
        // height reached so far.
        ScrollTo(TotalHeight() + oldScroll - oldHeight);
        throw;
    }
    // The selection is held as text positions, which shift by whatever was put in before them. If
    // the end moved from 900 to 1400, a selection starting at 100 now starts at 600.
    const Integer added = ContentEnd() - oldEnd;
    if (added > 0 && selLength > 0)
        SetSelBounds(selStart + added, selLength, false);
    ScrollTo(TotalHeight() + oldScroll - oldHeight);
}

void TMonsterBaseView::SetSelectedElement(TBaseElement *aElement)
{
    // Choosing the element already shown does nothing, so its scroll position and open composer
    // survive; FNeedReloadAll overrides that.
    if (aElement == FSelectedElement && !FNeedReloadAll)
        return;
    FScrollFixedByUser = false;
    closeEditor();
    FSelectedElement = aElement;
    // A hidden view is only emptied and reads its rows when shown. With FNeedReloadAll set it
    // reads them at once, and ADOSelectAll notes that this happened while hidden.
    if (FNeedReloadAll || Visible())
        ADOSelectAll();
    else
        Clear();
    // After FSelectedElement has changed, because the composer is bound to it: SendFromEditor
    // refuses to send while the two differ.
    InitEditor();
    RealignFloatButtons();
}

// Takes pairs of the form name=value parted by semicolons. Only runSearch has an effect, and other
// names are passed over.
void TMonsterBaseView::setExParams(const QString &aParams)
{
    for (const QString &pair : aParams.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0 && pair.left(eq).trimmed() == QStringLiteral("runSearch")) {
            // A value in double quotes loses them, and each doubled quote inside becomes a single
            // one: "say ""yes""" is searched for as say "yes".
            QString value = pair.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            runSearch(value);
        }
    }
}

// True while the user has a place in the view that a reload would destroy: a scroll position, a
// selection or an open search. ApplyVisibility then fetches only the changes.
bool TMonsterBaseView::getIsLockReusingThisView() const
{
    return FScrollFixedByUser || SelLength() > 0 || FSearchVisible;
}

void TMonsterBaseView::ApplyVisibility(bool aVisible)
{
    // The visibility message may come again without a change; acting on it twice would load the
    // rows again.
    if (aVisible == FWasVisible)
        return;
    FWasVisible = aVisible;
    if (aVisible) {
        // Three outcomes follow. A page read while hidden with nothing counted since is kept; a
        // page that went stale, or a view where the user has a place, gets the changes only;
        // anything else is reloaded, by a posted message when there is a window to post to and
        // directly when there is none.
        const bool loaded = std::exchange(FLoadedWhileHidden, false);
        if (loaded && FCountReloadNewWhenHidden == 0) {
            // The page read while hidden is current.
        } else if (loaded || getIsLockReusingThisView())
            ADOSelectNew();
        else if (HandleAllocated())
            PostMessage(Handle(), MVM_RELOAD_ALL, 0, 0);
        else
            ADOSelectAll();
        InitEditor();
        RealignFloatButtons();
    } else {
        // A page that has been on show and is hidden again no longer counts as freshly read, so
        // the next showing fetches rows once more.
        FLoadedWhileHidden = false;
        closeEditor();
    }
    // The panel is a child of the view's parent and does not hide with the view. FSearchVisible
    // keeps what the user wanted, so an open search comes back when the view does.
    if (FSearchPanel)
        FSearchPanel->SetVisible(aVisible && FSearchVisible);
}

void TMonsterBaseView::WndProc(TMessage &aMessage)
{
    TRFControlZUD::WndProc(aMessage);
    switch (aMessage.Msg) {
    case CM_VISIBLECHANGED:
        ApplyVisibility(Visible());
        break;
    case MVM_LOAD_PAGE:
        // Cleared before loading, so that scrolling can ask for the next page even if this load
        // throws.
        FLoadPagePosted = false;
        // Tested again, because the view may have been reloaded or have met its last page since
        // the message was posted.
        if (FHasMoreTopPages)
            LoadPageKeepingPosition();
        break;
    case MVM_RELOAD_ALL:
        ADOSelectAll();
        break;
    case MVM_LOAD_NEW:
        ADOSelectNew();
        break;
    case MVM_REALIGN:
        RealignFloatButtons();
        break;
    case WM_TIMER:
        if (aMessage.WParam == MVM_BADGE_TIMER) {
            // A window timer repeats until it is killed, and the badges need one count per burst
            // of changes.
            KillTimer(Handle(), MVM_BADGE_TIMER);
            UpdateUnreadBadge();
        }
        break;
    case MVM_SHOW_EDITOR:
        showEditor();
        break;
    case MVM_MSG_DELETE_DONE:
    // Both kinds of deletion answer alike: the error's sender in WParam and its code in LParam, 0
    // for success.
    case MVM_NOTICE_DELETE_DONE:
        OnDeleteDone(static_cast<Integer>(aMessage.WParam), static_cast<Integer>(aMessage.LParam));
        break;
    case 736: // WM_DPICHANGED
        RealignFloatButtons();
        Format(false);
        break;
    default:
        break;
    }
}

void TMonsterBaseView::NotifyVisibleItems(bool aByUserAction)
{
    // Noted for every change of what is visible; PositionNewCountMark turns the notes into one
    // delayed recount.
    FBadgeNavigation.NoteChange();
    TRFControlZUD::NotifyVisibleItems(aByUserAction);
    // Scrolling done by the program, or during a batch, must neither ask for a page nor count as
    // the user leaving the end of the list.
    if (!aByUserAction || getIsUpdating()) {
        RealignFloatButtons();
        return;
    }
    // Within 10 pixels of the top counts as reaching it. FLoadedPagesCount stays 0 until a page
    // has been loaded, which keeps an unloaded view from asking for an older one.
    if (ScrollY() < 10 && Items()->Count() > 0 && FLoadedPagesCount > 0 && FHasMoreTopPages)
        ADOSelectTop();
    // Less than 20 pixels from the end still counts as the end: with a height of 3000, a window of
    // 600 and a scroll of 2385, 15 remain and the view goes on following new rows.
    const bool atBottom = TotalHeight() - ClientHeight() - ScrollY() < 20;
    FScrollFixedByUser = !atBottom;
    // Scrolling away closes an empty composer; one with text in it stays, so that a draft is not
    // put out of sight.
    if (FScrollFixedByUser && FEditor && FEditor->Control()->Visible() && FEditor->IsEmpty())
        closeEditor();
    RealignFloatButtons();
}

void TMonsterBaseView::DblClick()
{
    TRFControlZUD::DblClick();
    // A double click that selected text was meant for the text, so it does not open or close the
    // composer.
    if (SelLength() > 0)
        return;
    if (NewMessageButtonVisible())
        showEditor();
    else if (FEditor && FEditor->Control()->Visible())
        closeEditor();
}

void TMonsterBaseView::DoLinkClick(TRFItem *aItem)
{
    if (aItem && aItem == FBtnNewMessage2) {
        if (checkCanSendMessage(true))
            showEditor();
        return;
    }
    TRFControlZUD::DoLinkClick(aItem);
}

void TMonsterBaseView::doAllReadedByOtherSide()
{
    TRFControlZUD::doAllReadedByOtherSide();
    FBadgeNavigation.SettotalUnreadCount(0);
    RealignFloatButtons();
}

bool TMonsterBaseView::checkCanSendMessage(bool aShowWarningDialog) const
{
    (void)aShowWarningDialog;
    if (!FNavigation || !FSelectedElement)
        return false;
    // These three operations are the ones for which SendFromEditor has a way to send, and
    // UpdateFloatButtons shows the new-message button for the same three.
    const TDarvoSendOperation op = FNavigation->getCurrentSendOperation();
    return op == bsoNewMessage || op == bsoNewNotice || op == bsoNewMark;
}

Integer TMonsterBaseView::getHeaderButtonStyle() const
{
    TBaseElement *el = FSelectedElement;
    if (!el)
        return obhNone;
    // A service: open it when the user has it, else offer to install it.
    if (el->CatID() == 4 && IsAppElement(el))
        return IsElementInMyLines(el) ? obhOpenWebApp : obhInstallApp;
    // Asked only after the service case above, and only on a person's page: somebody outside the
    // contacts can be added there.
    if (IsPersonPage() && FNavigation && el->CatID() == kUsersCatalogID) {
        if (FNavigation->Data().IsElementOutsideContacts(el))
            return obhAddToContacts;
    }
    return obhNone;
}

// ---------------------------------------------------------------- floating buttons

TWTSpeedButton *TMonsterBaseView::createFloatButton(const QString &aImage, const QString &aBlinkImage,
                                                    const QString &aHint)
{
    auto *b = new TWTSpeedButton(this);
    b->SetParent(this);
    b->SetFlat(true);
    b->SetImages(GetResourceImageList16(24));
    b->SetImageIndex(GetResourceImageIndex(aImage, 0, 24));
    if (!aBlinkImage.isEmpty())
        b->SetImageIndexBlink(GetResourceImageIndex(aBlinkImage, 0, 24));
    b->Hint = aHint;
    b->ShowHint = true;
    // 34 on each side: the 24 of the picture, then 2 and 8 more. RealignFloatButtons keeps this
    // size and changes only the place.
    b->SetBounds(0, 0, 24 + 2 + 8, 24 + 2 + 8);
    b->badgeOffset = TPoint(-6, 6);
    // The three buttons share one handler, which tells them apart by the sender.
    b->OnClick = TNotifyEvent(FLifetime, this, &TMonsterBaseView::OnButtonClick);
    b->SetVisible(false);
    return b;
}

void TMonsterBaseView::CreateFloatButtons()
{
    if (FBtnNewMessage)
        return;
    FBtnNewMessage = createFloatButton(QStringLiteral("SVG_NEW_MESSAGE_RED"), QString(), QStringLiteral("Новое сообщение"));
    FBtnScrollDown = createFloatButton(QStringLiteral("SVG_ARROW_DOWN"), QStringLiteral("SVG_ARROW_DOWN_TO_UNREAD"),
                                       QStringLiteral("К следующему непрочитанному"));
    FBtnScrollUp = createFloatButton(QStringLiteral("SVG_ARROW_UP"), QStringLiteral("SVG_ARROW_UP_TO_UNREAD"),
                                     QStringLiteral("К предыдущему непрочитанному"));
}

bool TMonsterBaseView::NewMessageButtonVisible() const
{
    return FBtnNewMessage && FBtnNewMessage->Visible();
}

// Sets only visibility, badges and the column flag; RealignFloatButtons calls it first and then
// places what is visible. showEditor and closeEditor call it alone, as they just change whether
// the new-message button shows.
void TMonsterBaseView::UpdateFloatButtons()
{
    if (!FBtnNewMessage)
        return;
    if (!FNavigation) {
        FBtnNewMessage->SetVisible(false);
        FBtnScrollUp->SetVisible(false);
        FBtnScrollDown->SetVisible(false);
        return;
    }
    const TDarvoSendOperation op = FNavigation->getCurrentSendOperation();
    const bool editorShown = FEditor && FEditor->Control()->Visible();
    FBtnNewMessage->SetVisible(!editorShown && (op == bsoNewMessage || op == bsoNewNotice || op == bsoNewMark));
    // Must follow the line that sets the new-message button's visibility, because
    // FloatButtonsMayShow reads it.
    FFloatColumn = FloatButtonsMayShow();
    const TBadgeNaviInfo &b = FBadgeNavigation;
    FBtnScrollUp->setBadgeCount(b.UpUnreadCount);
    FBtnScrollUp->SetShowBlinkImage(b.UpImportantUnreadCount > 0);
    FBtnScrollUp->SetVisible(Visible() && b.UpUnreadCount > 0);
    FBtnScrollDown->setBadgeCount(b.DownUnreadCount);
    FBtnScrollDown->SetShowBlinkImage(b.DownImportantUnreadCount > 0);
    // More than 40 pixels of content below the window bring up the down button even with nothing
    // unread: a window of 600 scrolled to 2300 in a height of 3000 ends at 2900, short of 2960.
    const bool below = Items()->Count() > 0 && ClientHeight() + ScrollY() < TotalHeight() - 40;
    FBtnScrollDown->SetVisible(Visible() && IsFeed() && (b.DownUnreadCount > 0 || below));
}

bool TMonsterBaseView::IsFeed() const
{
    // Messages, notices and notifications are lists read towards the end, with unread rows to jump
    // between. Marks are not among them, so a page of marks gets no down button.
    const TDarvoSendOperation op = FNavigation ? FNavigation->getCurrentSendOperation() : bsoNone;
    return op == bsoNewMessage || op == bsoNewNotice ||
           (FNavigation && TDarvoNavigation::GetNavigationSubStateKind(FNavigation) == bsskUCBNotifications);
}

bool TMonsterBaseView::FloatButtonsMayShow() const
{
    return FBtnNewMessage && FNavigation && (FBtnNewMessage->Visible() || IsFeed());
}

void TMonsterBaseView::RealignFloatButtons()
{
    UpdateFloatButtons();
    if (!FBtnNewMessage)
        return;
    // A hidden button still takes its share of the offset, so each one keeps its place when the
    // others come and go. At 96 dpi with buttons 34 high, their tops lie 54, 90 and 126 above the
    // bottom edge.
    Integer offset = Scaler()->px(18);
    for (TWTSpeedButton *b : {FBtnNewMessage, FBtnScrollDown, FBtnScrollUp}) {
        offset += Scaler()->px(2) + b->Height();
        if (b->Visible())
            b->SetBounds(ClientWidth() - Scaler()->px(10) - b->Width(), ClientHeight() - offset, b->Width(), b->Height());
    }
    // The content ends above the new-message button: scrolled to the end, the last message's
    // words stand clear of it (96-dpi room: the button's place and a little more).
    const Integer ppi = CurrentPPI() > 0 ? CurrentPPI() : 96;
    // Margins are given in 96-dpi units, so the button's real height is scaled back: 68 pixels at
    // 192 dpi become 34, and the room is 18 + 2 + 34 + 4 = 58.
    const Integer room = FBtnNewMessage->Visible() ? 18 + 2 + MulDiv(FBtnNewMessage->Height(), 96, ppi) + 4 : -1;
    // The buttons stand in a column of their own whenever they may show, so that no bubble
    // runs under them wherever the view is scrolled; it is kept while the scroll buttons come
    // and go, so scrolling never lays the messages out anew.
    const Integer column = FFloatColumn ? 10 + MulDiv(FBtnNewMessage->Width(), 96, ppi) + 4 : 0;
    TRect margin = Items()->ContentMargin();
    // This method runs on each scroll, while Format lays out all the bubbles, so the work is done
    // only when a margin really changed. Inside a batch the formatting is left to the batch's end.
    if (margin.Bottom != room || margin.Right != column) {
        margin.Bottom = room;
        margin.Right = column;
        Items()->SetContentMargin(margin);
        if (!getIsUpdating())
            Format(false);
    }
}

void TMonsterBaseView::OnButtonClick(TComponent *aSender)
{
    // Opening the composer is posted, so that the click is finished before the button it came from
    // is hidden.
    if (aSender == FBtnNewMessage) {
        PostMessage(Handle(), MVM_SHOW_EDITOR, 0, 0);
    } else if (aSender == FBtnScrollUp || aSender == FBtnScrollDown) {
        // With nothing unread below, the down button goes to the end of the list. The up button
        // has no such second use and then leaves the view where it is.
        TKYTMsgIDDate found(0, 0, 0);
        if (FindUnreadMsg(aSender == FBtnScrollUp, found))
            findAndScrollToMsg(found);
        else if (aSender == FBtnScrollDown)
            ScrollTo(TotalHeight());
        RealignFloatButtons();
    }
}

bool TMonsterBaseView::FindUnreadMsg(bool aUp, TKYTMsgIDDate &aFound) const
{
    TADOSimpleBridge *bridge = HistoryBridge();
    const Integer user = SelectedPersonID();
    if (!bridge || user == 0)
        return false;
    // The order puts the nearest unread row first, and the callback stops after it. The comparison
    // includes the edge date itself, unlike the strict one used for counting in UpdateUnreadBadge.
    const QString sql = aUp ? QStringLiteral("SELECT * FROM MSGS_UNREAD WHERE MSG_DATE <= ? AND USER_ID=? ORDER BY MSG_DATE DESC")
                            : QStringLiteral("SELECT * FROM MSGS_UNREAD WHERE MSG_DATE >= ? AND USER_ID=? ORDER BY MSG_DATE ASC");
    const qint64 edge = aUp ? TopDateShown() : BottomDateShown();
    bool found = false;
    bridge->ForEachRow(sql, {edge, user}, [&](const TBridgeRow &row) {
        // The fields make up the key that findAndScrollToMsg takes, and they are read by position,
        // so a change in the column order of MSGS_UNREAD has to be followed here.
        aFound = TKYTMsgIDDate(row.GetIntField(0), row.GetCardinalField(1), row.GetCardinalField(3));
        found = true;
        return false;
    });
    return found;
}

void TMonsterBaseView::SendReadedAndStartBgTimer()
{
    TRFControlZUD::SendReadedAndStartBgTimer();
    FBadgeNavigation.NoteChange();
}

void TMonsterBaseView::PositionNewCountMark()
{
    TRFControlZUD::PositionNewCountMark();
    // SetTimer with an id already in use restarts that timer, so a run of scroll steps ends in one
    // recount, half a second after the last step that got here.
    if (FBadgeNavigation.ChangeCount() > 0 && HandleAllocated()) {
        FBadgeNavigation.ResetChangeCount();
        SetTimer(Handle(), MVM_BADGE_TIMER, 500);
    }
}

// The total comes from the navigation's data, while the two directions are counted in the database
// against the dates at the edges of the visible band. The arrows then take both counts in
// UpdateFloatButtons.
void TMonsterBaseView::UpdateUnreadBadge()
{
    FBadgeNavigation.SettotalUnreadCount(0);
    TADOSimpleBridge *bridge = HistoryBridge();
    const Integer user = SelectedPersonID();
    // The person's unread count comes from the navigation's data (the unread controller).
    const Integer total = FNavigation && FSelectedElement ? FNavigation->Data().UnreadMessagesOf(FSelectedElement) : 0;
    FBadgeNavigation.SettotalUnreadCount(total);
    // Without unread messages or without a person there is nothing to count, and both queries are
    // spared.
    if (bridge && user != 0 && total > 0) {
        // Strict on both sides: unread rows dated 90, 95 and 100 with a top edge of 100 give 2
        // above, as the row at the edge is already on view.
        auto count = [&](const char *aOp, Cardinal aEdge) {
            Integer n = 0;
            bridge->ForEachRow(QStringLiteral("SELECT Count(*) FROM MSGS_UNREAD WHERE MSG_DATE %1 ? AND USER_ID=?")
                                   .arg(QLatin1String(aOp)),
                               {static_cast<qint64>(aEdge), user}, [&](const TBridgeRow &row) {
                                   n = row.GetIntField(0);
                                   return false;
                               });
            return n;
        };
        FBadgeNavigation.UpUnreadCount = count("<", TopDateShown());
        FBadgeNavigation.DownUnreadCount = count(">", BottomDateShown());
    }
    // Posted, so the buttons are updated in a message of their own, and only when there is a
    // window to receive it.
    if (HandleAllocated())
        PostMessage(Handle(), MVM_REALIGN, 0, 0);
}

void TMonsterBaseView::findAndScrollToMsg(const TKYTMsgIDDate &aMsg)
{
    // While this is set, LoadRows reads on until it is a page past the message, and
    // doFormatAndScroll leaves the scrolling to this method.
    FScrollToMsg = std::make_unique<TKYTMsgIDDate>(aMsg);
    try {
        // Loads only when the message is not newer than the oldest row shown and there are pages
        // left. One load is enough, because its length is measured from the message and not from
        // the top.
        if (FMinTopDate >= aMsg.date && FHasMoreTopPages) {
            FOneTimeIgnoreScrollDown = true;
            ADOLoadMore(false);
        }
        TRFItem *target = findMsgItems(aMsg.SerID, static_cast<Integer>(aMsg.NumID), aMsg.date);
        // The row may have no bubble to find. The view then goes to the latest day that is not
        // after the message's own, looking from the newest group backwards.
        if (!target) {
            const Int64 day = LocalDayOf(aMsg.date);
            for (Integer i = Items()->Count() - 1; i >= 0 && !target; --i)
                if (auto *d = dynamic_cast<TRFIOneDateItems *>(Items()->GetItemByIndex(i)); d && d->DayNumber() <= day)
                    target = d;
        }
        if (target)
            ScrollToItem(target, true, 0.2);
    } catch (...) {
        FScrollToMsg.reset();
        throw;
    }
    // Cleared here and also on failure: a target left behind would stretch every later page load
    // and stop its scrolling.
    FScrollToMsg.reset();
}

// Finds the group of a date's local day or makes one. The usual cases are tried first, the oldest
// group and then the newest, and the search between them relies on groups standing in ascending
// order of days. A root item that is not a day group is passed over.
TRFIOneDateItems *TMonsterBaseView::ensureDayItems(Cardinal aDate, bool aToTheBottom)
{
    const Int64 day = LocalDayOf(aDate);
    TRFItems *root = Items();
    const Integer count = root->Count();
    auto dayOf = [&](Integer i) { return dynamic_cast<TRFIOneDateItems *>(root->GetItemByIndex(i)); };
    if (count > 0) {
        TRFIOneDateItems *first = dayOf(0);
        if (first && first->DayNumber() == day)
            return first;
        // A day before the first group cannot be in the list, so the search is skipped for the
        // rows a new page brings in on top.
        if (!(first && day < first->DayNumber()) && count > 1) {
            TRFIOneDateItems *last = dayOf(count - 1);
            if (last && last->DayNumber() == day)
                return last;
            if (last && day < last->DayNumber())
                for (Integer i = 1; i < count - 1; ++i) {
                    TRFIOneDateItems *d = dayOf(i);
                    if (!d)
                        continue;
                    if (d->DayNumber() == day)
                        return d;
                    if (d->DayNumber() > day)
                        break;
                }
        }
    }
    auto *group = new TRFIOneDateItems(root, aDate);
    root->AddItem(group, aToTheBottom);
    return group;
}

// Looks from the newest day backwards. With a date, only that day's group is searched and the
// message's own date must match too; with 0, all the days are searched by the ids alone.
TKYTMsgItems *TMonsterBaseView::findMsgItems(Integer aSerID, Integer aNumID, Cardinal aDate) const
{
    const Int64 day = LocalDayOf(aDate);
    for (Integer i = Items()->Count() - 1; i >= 0; --i) {
        auto *d = dynamic_cast<TRFIOneDateItems *>(Items()->GetItemByIndex(i));
        if (!d || (aDate != 0 && d->DayNumber() != day))
            continue;
        for (Integer j = 0; j < d->Count(); ++j)
            if (auto *g = dynamic_cast<TKYTMsgItems *>(d->GetItemByIndex(j));
                g && g->SerID() == aSerID && g->NumID() == aNumID && (aDate == 0 || g->MsgDate() == aDate))
                return g;
        // There was one group to look in for that day, so going on to older ones would find
        // nothing.
        if (aDate != 0)
            break;
    }
    return nullptr;
}

// ---------------------------------------------------------------- editor and sending

void TMonsterBaseView::showEditor()
{
    if (!Parent())
        return;
    if (!FEditor) {
        // The navigation's factory is asked first and MakeViewEditor fills in when it makes
        // nothing. FOwnEditor then owns the composer, and FEditor is the pointer used everywhere
        // else.
        TMonsterEditorSlot *made = nullptr;
        if (auto *factory = FNavigation ? dynamic_cast<TMonsterViewFactory *>(FNavigation->Factory()) : nullptr)
            made = factory->MakeEditor(Parent());
        FOwnEditor.reset(made ? made : MakeViewEditor(Parent()));
        FEditor = FOwnEditor.get();
        // People, channels and selected text dragged onto the editor go into its text.
        if (TDarvoManager *manager = DarvoManager())
            manager->attachEditorDrag(FEditor->Control());
    }
    // Set on each showing and not just at creation, so that the composer answers to this view and
    // to the element now selected.
    FEditor->OnSend = TNotifyEvent(FLifetime, this, &TMonsterBaseView::OnEditorSend);
    FEditor->Bind(FEditorType, FSelectedElement);
    FEditor->Control()->SetVisible(true);
    if (FEditor->Control()->CanFocus())
        FEditor->Control()->SetFocus();
    // An empty view shows the new-message link, which has to go now that the composer is open.
    if (FLastShownMsgDate == 0)
        doFormatAndScroll();
    UpdateFloatButtons();
}

TWinControl *TMonsterBaseView::VisibleEditor() const
{
    return FEditor && FEditor->Control()->Visible() ? FEditor->PasteControl() : nullptr;
}

void TMonsterBaseView::InitEditor()
{
    // A composer already made is only bound to the new element, not shown: whether it appears is
    // up to showEditor.
    if (FEditor) {
        FEditor->Bind(FEditorType, FSelectedElement);
        return;
    }
    // A draft left for this conversation (before a restart, say) brings the composer up.
    TUIServicesSet *ui = TUIServicesSet::Current();
    if (Visible() && FEditorType > 0 && FSelectedElement && ui && ui->InlineComposerHasDraft &&
        ui->InlineComposerHasDraft(FEditorType, FSelectedElement))
        showEditor();
}

void TMonsterBaseView::closeEditor()
{
    // Only hides the composer. It stays made and bound, and nothing here clears its text.
    if (FEditor && FEditor->Control()->Visible()) {
        FEditor->Control()->SetVisible(false);
        UpdateFloatButtons();
    }
}

void TMonsterBaseView::OnEditorSend(TComponent *)
{
    SendFromEditor();
}

void TMonsterBaseView::ShowUserMessage(const QString &aText) const
{
    // A handler set from outside takes the text instead of the dialog, which would stop and wait
    // for the user.
    if (OnUserMessage)
        OnUserMessage(aText);
    else
        ShowWarningMessage(const_cast<TMonsterBaseView *>(this), aText);
}

// Each check that fails puts its text into error, and a single exit shows it. The composer is
// cleared only when error stayed empty, so a message that could not be sent remains there to be
// tried again.
void TMonsterBaseView::SendFromEditor()
{
    if (!FEditor)
        return;
    const QString text = FEditor->Text().trimmed();
    if (text.isEmpty())
        return;
    QString error;
    if (!FNavigation) {
        error = QStringLiteral("Внутренняя ошибка программы 10");
    } else {
        // The composer may still be bound to an element chosen earlier. Comparing it with the
        // selected one before anything is sent keeps the text from going to the wrong recipient.
        const TDarvoSendOperation op = FNavigation->getCurrentSendOperation();
        if (op == bsoNone)
            error = QStringLiteral("Внутренняя ошибка программы 11");
        else if (FEditor->Element() != FSelectedElement)
            error = QStringLiteral("Внутренняя ошибка программы 43");
        else if (!FSelectedElement)
            error = QStringLiteral("Ошибка - Не выбран получатель");
        else if (op == bsoNewMessage) {
            // A private message needs a person; an element of another catalogue gives 0 here and
            // ends in an error. In all three branches, a send that fails without saying why gets a
            // general text, as an empty error would pass for success.
            const Integer user = SelectedPersonID();
            if (user == 0)
                error = QStringLiteral("Ошибка - Не выбран получатель (пользователь)");
            else if (!FNavigation->Data().SendPrivateMessage(Handle(), user, text, error) && error.isEmpty())
                error = QStringLiteral("Внутренняя ошибка программы 11");
        } else if (op == bsoNewMark) {
            QString mark = text;
            // A mark is sent with bare line feeds; messages and notices keep the line breaks they
            // were typed with.
            mark.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            if (!FNavigation->Data().SendMark(Handle(), 0, 0, FSelectedElement, SelectedMarkFolder(), mark, error) &&
                error.isEmpty())
                error = QStringLiteral("Внутренняя ошибка программы 11");
        } else if (op == bsoNewNotice) {
            if (!FNavigation->Data().SendNotice(Handle(), FSelectedElement, text, EditorNoticeImportant(), error) &&
                error.isEmpty())
                error = QStringLiteral("Внутренняя ошибка программы 11");
        }
    }
    if (!error.isEmpty()) {
        ShowUserMessage(error);
        return;
    }
    FEditor->ClearText();
    // The user's own sending ends any earlier scroll position, so the load that follows may move
    // to the end of the list.
    FScrollFixedByUser = false;
    ADOSelectNew();
    ScrollTo(TotalHeight());
}

void TMonsterBaseView::OnDropDragOver(TMyDropTarget *, TPoint, bool &aAccept)
{
    // A view with a negative editor type has no composer to drop into, so the drop is refused
    // before one would be made.
    if (FEditorType < 0) {
        aAccept = false;
        return;
    }
    if (!FEditor || !FEditor->Control()->Visible())
        showEditor();
    // What is dropped goes where the user writes.
    if (FEditor)
        FDragDropFilesHelper->SetPasteControl(FEditor->PasteControl());
}

void TMonsterBaseView::OnBeforeDropFiles(TComponent *)
{
    ApplyDropRules(FDragDropFilesHelper ? FDragDropFilesHelper->IMyDropTarget() : nullptr);
}

// Works on the target's own file list: what is taken care of here is removed from it, and what
// remains is put in as links. An empty list after this call means that there is nothing left to
// insert.
void TMonsterBaseView::ApplyDropRules(TMyDropTarget *aTarget)
{
    TMyDropTarget *target = aTarget;
    if (!target)
        return;
    if (!FEditor || !FEditor->Control()->Visible())
        showEditor();
    QStringList &files = target->Files();
    const TShiftState shift = target->shiftState();
    // Without Ctrl or Shift the files go in as links, after the question if it is due. Alt brings
    // back a question the user had silenced. Answering no empties the list, which cancels the
    // drop.
    if ((shift & (ssCtrl | ssShift)) == 0 && !files.isEmpty() && !askDropFilesAsLinks(files, (shift & ssAlt) != 0)) {
        files.clear();
        return;
    }
    // With Ctrl the files are copied into the folder shared with the person (the copy window
    // puts their links in); with Shift each picture the composer attaches leaves the list.
    // What is left goes in as links.
    if ((shift & ssCtrl) != 0 && FEditor && FNavigation && !files.isEmpty() &&
        FNavigation->Data().CopyFilesToSharedFolder(SelectedElement(), files, FEditor->PasteControl())) {
        files.clear();
        return;
    }
    if ((shift & ssShift) != 0 && FEditor) {
        try {
            // The index moves on only past a file that stays, because removing one shifts the next
            // into its place. Of a picture, a text and another picture, the text alone is left
            // when both pictures are attached. An exception ends the loop and leaves the files not
            // yet reached as links.
            for (qsizetype i = 0; i < files.size();) {
                if (FEditor->AttachImageFile(files[i]))
                    files.removeAt(i);
                else
                    ++i;
            }
        } catch (const std::exception &e) {
            Log(QStringLiteral("ERROR: ") + ClassName() + QStringLiteral(".OnBeforeDropFiles(..) error ") + QString::fromUtf8(e.what()));
        }
    }
}

bool TMonsterBaseView::askDropFilesAsLinks(const QStringList &aFiles, bool aAltHeld)
{
    if (aFiles.isEmpty())
        return true;
    // The first file alone decides which question is asked, whatever the others are.
    const bool image = IsImageFileName(aFiles.first());
    const QString key = DropFilesQuestionKey(image);
    // Settings that cannot be opened do not stop the drop: the question is then asked as if it had
    // never been silenced, and the tick in its box is not kept.
    TIniFileEx *ini = nullptr;
    try {
        ini = AcquireIniFileEx();
    } catch (...) {
        LogException("TMonsterBaseView.askDropFilesAsLinks", std::current_exception(), this);
    }
    const bool keyValue = ini && ini->reStoreBoolSetting(key, false);
    bool goOn = true;
    if (DropFilesQuestionAsked(keyValue, aAltHeld)) {
        // No shared folders here: a picture is asked about, any other file goes as a link.
        const QString text = DropFilesQuestionText(image, QString());
        if (!text.isEmpty()) {
            bool checked = false;
            goOn = ShowMessageDlgWithCheckBox(ParentForm(), text, QStringLiteral("Больше не показывать это сообщение"),
                                              mtInformation, mbOKCancel, checked, QStringLiteral("Послать ссылку")) == mrOk;
            if (checked && ini)
                ini->StoreBoolSetting(key, true);
        }
    }
    // Releases only what was acquired; ini is still null when the acquiring failed.
    if (ini)
        ReleaseIniFileEx();
    return goOn;
}

// Code 0 is success and is only logged. For any other, the navigation's data turns the pair of
// numbers into a text, and without one the user gets the bare statement that the deletion failed.
void TMonsterBaseView::OnDeleteDone(Integer aErrorSender, Integer aErrorCode)
{
    if (aErrorCode == 0) {
        Log(QStringLiteral("Удалось удалить сообщение"));
        return;
    }
    const QString text = FNavigation ? FNavigation->Data().ErrorText(aErrorSender, aErrorCode) : QString();
    Log(QStringLiteral("Не удалось удалить сообщение. ") + text + QStringLiteral(",  errorID:") +
        QString::number(aErrorSender) + QLatin1Char('_') + QString::number(aErrorCode));
    QString shown = QStringLiteral("Не удалось удалить сообщение");
    if (!text.isEmpty())
        shown += QStringLiteral(". ") + QStringLiteral("\r\n") + QStringLiteral("Ошибка: ") + text;
    ShowUserMessage(shown);
}

// ---------------------------------------------------------------- search

void TMonsterBaseView::SetSearchVisible(bool aVisible)
{
    // The panel is made on the first opening and then kept. It belongs to the view's parent, so it
    // takes a strip of its own above the rows and does not scroll with them.
    if (aVisible && !FSearchPanel && Parent()) {
        FSearchPanel = new TRFControl(Parent());
        FSearchPanel->SetParent(Parent());
        FSearchPanel->SetTop(600);
        FSearchPanel->SetAlign(alTop);
        FSearchPanel->SetHeight(Scaler()->px(40));
        InitDefRFStyles();
        FSearchPanel->SetStyles(GetDefRFStyles());
        FSearchPanel->SetShortContentAtTop(true);
        FSearchPanel->SetColor(RGBColor(236, 240, 245));
        FSearchControl = new TRFISearchMsgFilter(FSearchPanel->Items());
        FSearchControl->init(FSearchPanel->Items(), true,
                             TRFItemEvent(FLifetime, this, &TMonsterBaseView::OnSearchPanelClick));
    }
    // Stays false when no panel could be made for want of a parent, so the rest of the search code
    // need not test for that.
    FSearchVisible = aVisible && FSearchPanel;
    if (FSearchPanel) {
        // Shown only while the view is; a search opened on a hidden view waits for ApplyVisibility
        // to bring its panel up.
        FSearchPanel->SetVisible(FSearchVisible && Visible());
        if (FSearchVisible) {
            FSearchPanel->Format(false);
            if (!FSearchControl->trySetEditControlFocus())
                LogTagWarning(QStringLiteral("MONSTER"), QStringLiteral("SearchSetFocus error = focus refused"));
        }
    }
    Invalidate();
}

// Starts a search from the program, as if the text had been typed and the button pressed. The old
// result goes first, and the raised request number makes OnSearchDone ignore the answer of a
// search still running.
void TMonsterBaseView::runSearch(const QString &aText)
{
    FSearchResult.reset();
    ++FSearchRequest;
    SetSearchVisible(true);
    if (!FSearchControl)
        return;
    FSearchControl->Edit()->setEditText(aText);
    OnSearchPanelClick(FSearchControl->SearchButton());
}

void TMonsterBaseView::OnSearchPanelClick(TRFItem *aSender)
{
    if (!FSearchVisible || !FSearchControl)
        return;
    if (aSender == FSearchControl->CloseButton()) {
        FSearchResult.reset();
        // Closing the panel also disowns a running search, whose answer would otherwise arrive for
        // a closed panel.
        ++FSearchRequest;
        SetHighLiteWord(QString());
        SetSearchVisible(false);
        Invalidate();
    } else if (aSender == FSearchControl->SearchButton() || aSender == FSearchControl->Edit()) {
        FLastSearchText = FSearchControl->Edit()->getEditText();
        // Raised before the test for an empty text, so that searching for nothing still drops the
        // answer of the search before it.
        ++FSearchRequest;
        if (FLastSearchText.trimmed().isEmpty())
            return;
        // The list is made here: the server's one reads the session on this thread.
        TMainWindowsServices *set = TMainWindowsServices::Current();
        const TMsgServerSearchLinks *server = set ? &set->MsgServerSearch : nullptr;
        std::shared_ptr<TKYTMsgResultList> list;
        // The server's list is tried only with an element and a maker at hand; in the other cases
        // a plain list is made, so the task has one to fill.
        if (FSelectedElement && server && server->MakeResultList)
            list = server->MakeResultList(FSelectedElement);
        if (!list)
            list = std::make_shared<TKYTMsgResultList>(FSelectedElement);
        {
            // All that the task needs is copied in one step under the lock. The selection and the
            // text may change while it runs, and a half-written request would mix two searches.
            std::lock_guard<std::mutex> lock(FSearchLock);
            FSearchRequestAsked = FSearchRequest;
            FSearchRequestText = FLastSearchText.trimmed();
            FSearchRequestElement = FSelectedElement;
            // The view's own search text, made here: it reads the view's state.
            FSearchRequestSql = getSqlSearchString(FSearchRequestText);
            FSearchRequestList = std::move(list);
            FSearchRequestServer = server ? *server : TMsgServerSearchLinks();
            FSearchRequestEditorType = FEditorType;
        }
        AddOneQueueTask(FTaskGuard.Task(this, &TMonsterBaseView::runSearchAsync));
    } else if (aSender == FSearchControl->GoToGlobalButton()) {
        // The same words over every conversation and channel: the main window's search page,
        // on the tab of what this window shows. It opens after the click has run its course,
        // since the page may take this view's place.
        const TDarvoSubStateKind tab = FNavigation ? FNavigation->getSubTabForGlobalSearch() : bsskNone;
        // The text is read now and carried by value, because the panel may be gone when the call
        // runs.
        const QString text = FSearchControl->Edit()->getEditText();
        RunOnMain(FLifetime, [tab, text] {
            if (TDarvoManager *manager = DarvoManager())
                manager->ShowDarvoGlobalSearch(3, tab, text);
        });
    } else if (aSender == FSearchControl->BtnUp() || aSender == FSearchControl->BtnDown()) {
        // The bar has already moved its position (and runUp tells of its own step the same
        // way): the view only scrolls to the hit there.
        if (FSearchResult)
            if (const TKYTMsgIDDate *hit = FSearchResult->getItemMsgByPosition(FSearchControl->CurrentResultPosition()))
                findAndScrollToMsg(*hit);
    }
}

// Runs as a queued task, away from the main thread. It works on the copied request and hands its
// list over through RunOnMain, so the items and the search panel are touched only in OnSearchDone.
void TMonsterBaseView::runSearchAsync()
{
    QString text;
    TBaseElement *element = nullptr;
    TSQLCommand c;
    unsigned request = 0;
    std::shared_ptr<TKYTMsgResultList> list;
    TMsgServerSearchLinks server;
    Integer editorType = -1;
    {
        // Held just for the copying and not during the search, so that a click on the main thread
        // does not wait for the database or the server.
        std::lock_guard<std::mutex> lock(FSearchLock);
        request = FSearchRequestAsked;
        text = FSearchRequestText;
        element = FSearchRequestElement;
        c = FSearchRequestSql;
        // Taking the list out marks the request as used. After two quick searches the later
        // request has overwritten the earlier: the task that runs first takes it, and the other
        // finds no list and leaves.
        list = std::exchange(FSearchRequestList, nullptr);
        server = FSearchRequestServer;
        editorType = FSearchRequestEditorType;
    }
    if (!list)
        return; // a later search took the request: its own task answers it
    try {
        list->FSearchText = text;
        if (element && server.WordForm) {
            // The word form widens the search. If the form of "книги" is "книг", it is part of
            // what was typed and replaces the parameter, so "книгу" is found too. A form that is
            // not part of the typed text is not used in the query.
            list->FSnowbollWord = server.WordForm(*list, text);
            // The word form finds the other endings of the word when it is a part of what was
            // typed; the search value is the last one the view's search text binds.
            const QString word = list->FSnowbollWord.trimmed();
            if (!word.isEmpty() && text.contains(word, Qt::CaseInsensitive) && !c.Params.empty())
                c.Params.back() = SQLLikeEscape(word, true);
        }
        // The guard is taken before the bridge is asked for and outlives the reading of the rows,
        // since this does not run on the main thread.
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = HistoryBridge();
        if (element && bridge && !c.SQL.isEmpty()) {
            bridge->ForEachRow(c, [&](const TBridgeRow &row) {
                list->add(row.GetIntField(0), row.GetCardinalField(1), row.GetCardinalField(2));
                return true;
            });
        }
        // Conversations (1) and channels (2) are searched on the server too.
        if (element && (editorType == 1 || editorType == 2) && server.SearchServer)
            server.SearchServer(*list, text, editorType == 1);
        list->done();
        // The list travels as the call's payload; the old one is freed on the main thread.
        RunOnMain(FLifetime, [this, list, request] { OnSearchDone(list, request); });
    } catch (const std::exception &e) {
        LogTagWarning(QStringLiteral("MONSTER"), QStringLiteral("runSearchAsync() failed ") + QString::fromUtf8(e.what()));
    }
}

void TMonsterBaseView::OnSearchDone(std::shared_ptr<TKYTMsgResultList> aList, unsigned aRequest)
{
    // An answer is dropped when a newer search was started, the panel was closed or another
    // element was chosen; the request number alone would not catch a change of element.
    if (aRequest != FSearchRequest || !FSearchVisible || !FSearchControl || aList->Element() != FSelectedElement)
        return;
    // The previous list goes here, on the main thread, which alone reads it.
    FSearchResult = std::move(aList);
    // Positions in the result count from 1, with 0 of 0 standing for no hits. The first hit is
    // scrolled to at once, and BtnUp and BtnDown move on from there.
    if (FSearchResult->Count() > 0) {
        FSearchControl->setNewResults(FSearchResult->Count(), 1);
        // The server's word form marks the other endings too.
        const QString word = FSearchResult->FSnowbollWord.trimmed();
        SetHighLiteWord(word.isEmpty() ? FLastSearchText.trimmed() : word);
        findAndScrollToMsg(*FSearchResult->getItemMsgByPosition(1));
    } else {
        FSearchControl->setNewResults(0, 0);
        ShowUserMessage(QStringLiteral("Ничего не найдено"));
    }
    // The number of hits changed the panel's content, so it is laid out again.
    FSearchPanel->Format(false);
    Invalidate();
}

bool TMonsterBaseView::getIsInSearchResult(Integer aSerID, Integer aNumID) const
{
    return FSearchResult && FSearchResult->Contains(aSerID, static_cast<Cardinal>(aNumID));
}

// ---------------------------------------------------------------- bus

void TMonsterBaseView::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_TOTAL_CLOSE_STARTED:
        break;
    case RM_NEW_HOUR:
        if (aMsg.LParam != 0)
            Invalidate();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- TMonsterMsgView

TMonsterMsgView::TMonsterMsgView(TWinControl *aParent) : TMonsterBaseView(aParent)
{
    // Type 1 is a conversation with a person: with it doFormatAndScroll goes to the first unread
    // message on every load, and a search also asks the server.
    FEditorType = 1;
    // The bubbles draw smileys and emoji from the shared tables, held while the view lives.
    if (TUIServicesSet::Current()) {
        AcquireSmiles();
        AcquireEmojis();
        // The destructor goes by this flag and not by the set, which may have been installed or
        // removed meanwhile, so each table is released exactly when it was acquired.
        FHoldsSmileTables = true;
    }
}

TMonsterMsgView::~TMonsterMsgView()
{
    // The picture items keep only a pointer to the tables' lists and never use it when freed.
    if (FHoldsSmileTables) {
        ReleaseEmojis();
        ReleaseSmiles();
    }
}

void TMonsterMsgView::Clear()
{
    // The remembered bubbles are let go before the base class clears the items; a pointer kept
    // longer would lead to an item that is gone.
    FLastRightClickMsgItems = nullptr;
    for (TKYTMsgItems *g : FSelItems)
        g->Exclude(dipSelected);
    FSelItems.clear();
    TMonsterBaseView::Clear();
}

// Called for each item about to leave the view. The clicked bubble, the selection and the list of
// messages being sent hold plain pointers, so the item is taken out of all three here.
void TMonsterMsgView::DoBeforeRemoveItem(TRFItem *aItem)
{
    if (aItem == FLastRightClickMsgItems)
        FLastRightClickMsgItems = nullptr;
    std::erase(FSelItems, aItem);
    std::erase(FSendingItems, aItem);
    TMonsterBaseView::DoBeforeRemoveItem(aItem);
}

// Shows one row of MSGS, read by column position, so the query has to select all the columns in
// table order. A row that may already have a bubble is looked for among the messages being sent
// and then by its ids, and that bubble is refilled only if something visible changed. Otherwise a
// new one is made in its day's group. A changed row older than the oldest one loaded gives
// nullptr.
TKYTMsgItems *TMonsterMsgView::ShowMsgEx(const TBridgeRow &aRow, bool aToTheBottom, bool aNoCompact)
{
    TRowData r;
    r.SerID = aRow.GetIntField(0);
    r.NumID = aRow.GetIntField(1);
    r.UserID = aRow.GetIntField(2);
    r.Direction = aRow.GetIntField(3);
    r.Date = aRow.GetCardinalField(4);
    r.Content = aRow.GetStrField(5);
    r.Status = aRow.GetIntField(6);
    r.Inc = aRow.GetCardinalField(8);
    r.OpInc = aRow.GetCardinalField(9);

    TKYTMsgItems *group = nullptr;
    // Status 3 is a deleted message, whose bubble has to give up its text even if nothing else
    // changed.
    bool refill = r.Status == 3;
    // Only a row whose increment lies within the loaded range can have a bubble, so the search is
    // spared for the others. An increment of 0 means the row has none.
    if (r.Inc != 0 && r.Inc >= FMinTopIncrement && r.Inc <= FMaxBottomIncrement) {
        for (auto it = FSendingItems.rbegin(); it != FSendingItems.rend(); ++it) {
            auto *out = dynamic_cast<TRFIReadedStatus *>(*it);
            if (!out)
                continue;
            // An own message not yet accepted is kept under the ids 0 and its increment. A bubble
            // known as 0 and 812 matches the row with increment 812, and takes over the ids that
            // the row brings.
            if (out->SerID() == 0 && static_cast<Cardinal>(out->NumID()) == r.Inc) {
                // The local copy of an own message: the server's ids arrived for it.
                out->SetIDs(r.SerID, r.NumID);
                out->SetMsgDate(r.Date);
                refill = true;
            } else if (out->SerID() != r.SerID || out->NumID() != r.NumID) {
                continue;
            }
            if (out->SerStatus() != r.Status)
                refill = true;
            group = out;
            // Accepted with status 2 and a server id, the message needs no more watching. A
            // reverse iterator points one place before its base, so std::next(it).base() is the
            // element itself; erasing ends the loop, as the iterator is not valid after it.
            if (r.Status == 2 && r.SerID != 0)
                FSendingItems.erase(std::next(it).base());
            break;
        }
        // Incoming messages and own ones no longer watched are found by their ids. Status 2 on an
        // incoming one means it was read, perhaps elsewhere, so its bubble stops counting as
        // unread.
        if (!group) {
            group = findMsgItems(r.SerID, r.NumID, r.Date);
            if (auto *in = dynamic_cast<TRFIFUnreadUsedItems *>(group); in && r.Status == 2)
                MarkItemRead(in);
        }
        if (group && refill)
            fillMsgItem(group, r);
    }
    if (!group) {
        // Placed at the bottom, such a row would stand among newer messages. Its operation number
        // is still noted, so the next load of changes does not bring it again.
        if (aToTheBottom && FMinTopDate != 0 && r.Date < FMinTopDate) {
            // A changed row of a page not loaded yet: that page shows it when it comes.
            FMaxOperationIncrement = std::max(FMaxOperationIncrement, r.OpInc);
            return nullptr;
        }
        TRFIOneDateItems *day = ensureDayItems(r.Date, aToTheBottom);
        // An own message (direction 2) keeps its status as it is. For an incoming one only read or
        // unread matters: 0 and 1 become 0, while 2 and 3 become 2.
        group = GetItemsForMsg(day, r.SerID, r.SerID == 0 ? static_cast<Integer>(r.Inc) : r.NumID, r.Direction,
                               r.Direction == 2 ? r.Status : (r.Status >= 2 ? 2 : 0), r.Date, aToTheBottom);
        if (r.SerID == 0)
            group->SetIDs(0, static_cast<Integer>(r.Inc));
        if (!aNoCompact)
            group->Include(dipShowCompact);
        group->Exclude(dipSameAsPrew);
        group->Include(dipLineStarted);
        group->Include(dipLineBreak);
        group->SetUrlID(static_cast<Integer>(r.Date));
        // Kept under watch until it has both a server id and status 2, so that later rows can find
        // it while its ids are still to change.
        if (r.SerID == 0 || r.Status != 2)
            FSendingItems.push_back(group);
        fillMsgItem(group, r);
    }
    // Last, because the tests above compare the row with the bounds as they were before it came.
    NoteRowBounds(r.Date, r.Inc, r.OpInc);
    return group;
}

// Rebuilds a bubble from its row: the text, the attached files, the mark for expanding and the
// time with its status. The old content is cleared first, so the method serves new, changed and
// expanded messages alike.
void TMonsterMsgView::fillMsgItem(TKYTMsgItems *aGroup, const TRowData &aRow)
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    // A load fills its rows inside its own batch; a batch begun per row would stop the
    // view's change timer each time, which costs more than the row.
    const bool ownBatch = !getIsUpdating();
    if (ownBatch)
        BeginUpdate();
    aGroup->Clear();
    const QString time = LocalTimeText(aRow.Date);
    auto addTime = [&](Integer aStatus) {
        TRFIDateWithSerStatus *caption = AddMsgTimeCaption(aGroup, time);
        if (aRow.Direction == 2)
            caption->SetSerStatus(aStatus);
        if (auto *out = dynamic_cast<TRFIReadedStatus *>(aGroup))
            out->SetSerStatus(aStatus);
    };
    // A deleted message shows a notice in place of its text and counts as read, or it would keep
    // the unread marks alive. This path leaves early and so has to end its own batch.
    if (aRow.Status == 3) {
        aGroup->AddText(QStringLiteral("сообщение удалено"), def.DefTextTimeGray, -1, true);
        addTime(3);
        if (auto *in = dynamic_cast<TRFIFUnreadUsedItems *>(aGroup))
            MarkItemRead(in);
        if (ownBatch)
            EndUpdate();
        return;
    }
    QString content = aRow.Content;
    // The files are cut off before the text is shortened; otherwise the shortening could cut
    // through the block and leave half of its markup in the bubble.
    const QString files = MonsterCutFilesBlock(content);
    // The compact mark stays only when something was really cut, since the mark for expanding
    // below depends on it.
    if (aGroup->Has(dipShowCompact) && !ShortenByLines(content, kMonsterShortenLimit))
        aGroup->Exclude(dipShowCompact);
    AddBBCodeTextToRFItems(aGroup, content.isEmpty() ? QStringLiteral(" ") : content, def.DefTextBlack, true, bbtoAll,
                           true, -1, true);
    // The opening tag has 12 characters and the closing one 13, so 25 fewer than the block's
    // length, taken from position 12, leaves what stands between them.
    if (!files.isEmpty())
        aGroup->AddText(QStringLiteral("📎 ") + files.mid(12, files.size() - 25), def.DefTextGrey, -1, true);
    if (aGroup->Has(dipShowCompact))
        aGroup->AddPicture(GetResourceImageIndex(QStringLiteral("SVG_EXPAND_CONTENT"), 0, 16), GetResourceImageList16(16),
                           -1, rfvaCenter, QStringLiteral("..."), !files.isEmpty())
            ->SetUrlID(MONSTER_LINK_EXPAND); // a built-in action of the view: a negative link
    // A message to oneself has no other side that could read it, so it is shown with status 2 as
    // soon as the server has given it an id.
    const Integer status = aRow.Direction == 2 && aRow.SerID >= 1 && OwnUserID != 0 &&
                                   static_cast<Cardinal>(aRow.UserID) == OwnUserID
                               ? 2
                               : aRow.Status;
    addTime(status);
    if (ownBatch)
        EndUpdate();
}

void TMonsterMsgView::DoLinkClick(TRFItem *aItem)
{
    if (aItem && aItem->UrlID() == MONSTER_LINK_EXPAND) {
        // The picture is a direct child of the bubble, so the search for the message starts at its
        // parent. Without a database the full text cannot be read, and the click does nothing.
        TKYTMsgItems *group = TKYTMsgItems::findParentMsgOf(aItem->Parent());
        if (!group || !HistoryBridge())
            return;
        BeginUpdate();
        // Must come before the reload: fillMsgItem shortens the text again for as long as the mark
        // is set.
        group->Exclude(dipShowCompact);
        reloadMsgItem(group);
        EndUpdate();
        FOneTimeIgnoreScrollDown = true;
        Format(false);
        return;
    }
    TMonsterBaseView::DoLinkClick(aItem);
}

// Reads the row again by its ids and refills the bubble. The increments are not read, since
// fillMsgItem makes no use of them and the paging bounds do not change. False means that the row
// or the database is missing, and the bubble then stays as it was.
bool TMonsterMsgView::reloadMsgItem(TKYTMsgItems *aGroup)
{
    TADOSimpleBridge *bridge = HistoryBridge();
    if (!aGroup || !bridge)
        return false;
    TRowData r;
    bool found = false;
    bridge->ForEachRow(QStringLiteral("SELECT * FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"),
                       {aGroup->SerID(), aGroup->NumID()}, [&](const TBridgeRow &row) {
                           r.SerID = row.GetIntField(0);
                           r.NumID = row.GetIntField(1);
                           r.UserID = row.GetIntField(2);
                           r.Direction = row.GetIntField(3);
                           r.Date = row.GetCardinalField(4);
                           r.Content = row.GetStrField(5);
                           r.Status = row.GetIntField(6);
                           found = true;
                           return false;
                       });
    if (found)
        fillMsgItem(aGroup, r);
    return found;
}

// ---------------------------------------------------------------- the message menu

TPopupMenu *TMonsterMsgView::GetPopupMenu()
{
    // An item with a menu of its own (a button, a chip) keeps it; elsewhere the message menu.
    for (TRFItem *it = LastClickedItem(); it; it = it->Parent())
        if (TPopupMenu *m = it->GetPopupMenu(LastClickedItem()))
            return m;
    if (TPpMenuMonsterMsg *menu = TPpMenuMonsterMsg::getInstance())
        return menu;
    return TMonsterBaseView::GetPopupMenu();
}

TKYTMsgItems *TMonsterMsgView::getMessageItemsUnderMouse(const TPoint &aPoint)
{
    TRFItem *near = nullptr;
    // A result of 0 is the hit inside an item; for any other the nearest item is not the one under
    // the mouse, so there is no message to act on.
    if (GetIsPointIn(aPoint.X, aPoint.Y, near) != 0 || !near)
        return nullptr;
    return TKYTMsgItems::findParentMsgOf(near);
}

Integer TMonsterMsgView::CurrentUserID() const
{
    if (OwnUserID != 0)
        return static_cast<Integer>(OwnUserID);
    return FNavigation ? FNavigation->Data().SignedInUserID() : 0;
}

void TMonsterMsgView::CopyMsgItems(TKYTMsgItems *aGroup)
{
    if (!aGroup)
        return;
    BeginUpdate();
    try {
        // A shortened text is shown whole first: the copy takes what the group shows.
        if (aGroup->Has(dipShowCompact)) {
            aGroup->Exclude(dipShowCompact);
            reloadMsgItem(aGroup);
            // The batch is closed for the formatting, because the positions used for the selection
            // below must be those of the full text. It is opened again so that the EndUpdate at
            // the end has its counterpart.
            EndUpdate();
            Format(false);
            BeginUpdate();
        }
        SetSelBounds(aGroup->ByteStart(), aGroup->ByteEnd() - aGroup->ByteStart(), false);
        CopyToClipBoard();
    } catch (...) {
        LogException("TMonsterMsgView.CopyMsgItems", std::current_exception(), this);
    }
    EndUpdate();
}

// Takes the text from the database and not from the bubble, so a shortened message is forwarded
// whole. An empty result means there is nothing to forward: no row, no text or no known sender.
QString TMonsterMsgView::ForwardTextOf(TKYTMsgItems *aGroup)
{
    TADOSimpleBridge *bridge = HistoryBridge();
    if (!aGroup || !bridge)
        return QString();
    QString content;
    Integer direction = 0;
    Cardinal date = 0;
    bool found = false;
    bridge->ForEachRow(QStringLiteral("SELECT MSG_DIRECTION, MSG_DATE, MSG_CONTENT FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"),
                       {aGroup->SerID(), aGroup->NumID()}, [&](const TBridgeRow &row) {
                           direction = row.GetIntField(0);
                           date = row.GetCardinalField(1);
                           content = row.GetStrField(2);
                           found = true;
                           return false;
                       });
    // An incoming message is the person's; an own one the signed-in user's.
    TBaseElement *sender = direction == 1 ? FSelectedElement : (FNavigation ? FNavigation->Data().SignedInUser() : nullptr);
    if (!found || content.isEmpty() || !sender)
        return QString();
    QString link;
    GetElementInfoInnerLink(sender, QString(), link);
    // The offset is added first and the sum is read as UTC, which prints local time without
    // another zone lookup. 1700000000 with an offset of 10800 gives "15.11.23 01:13".
    const QDateTime local = QDateTime::fromSecsSinceEpoch(static_cast<Int64>(date) + LocalOffsetOf(date), QTimeZone::utc());
    return QStringLiteral("[url=") + link + QStringLiteral("][b]") + sender->GetViewName() + QStringLiteral("[/b][/url] ") +
           local.toString(QStringLiteral("dd.MM.yy hh:mm")) + QStringLiteral(":\r\n") + content;
}

void TMonsterMsgView::ForwardMsgItems(TKYTMsgItems *aGroup)
{
    if (!aGroup)
        return;
    SetSelBounds(aGroup->ByteStart(), aGroup->ByteEnd() - aGroup->ByteStart(), false);
    const QString text = ForwardTextOf(aGroup);
    if (text.isEmpty())
        return;
    // The dialog frees itself when it closes; the view keeps nothing of it.
    auto *dialog = new TForwardMsgChooseUserDialog(nullptr, FNavigation ? &FNavigation->Data() : nullptr);
    dialog->SetUserText(text);
    const TDarvoNaviData *data = FNavigation ? &FNavigation->Data() : nullptr;
    dialog->OnForwardRun = [data](TForwardMsgChooseUserDialog *aDialog) { RunForwardMsg(aDialog, data); };
    dialog->ShowDropDown();
}

void TMonsterMsgView::DeleteMsgItems(TKYTMsgItems *aGroup)
{
    if (!aGroup || !FNavigation)
        return;
    // Set before the settings are read, so that a failure there still leads to the question and
    // not to a deletion without one.
    bool ask = true;
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        ask = ini->reStoreBoolSetting(QStringLiteral("ChShowWarningDelMsg"), true);
        ReleaseIniFileEx();
    } catch (...) {
        LogException("TMonsterMsgView.DeleteMsgItems", std::current_exception(), this);
    }
    if (ask && ShowMessageDlgEx(ParentForm(), QStringLiteral("Удалить сообщение?"), mtConfirmation,
                                MsgDlgBtn(mbYes) | MsgDlgBtn(mbCancel), false, true) != mrYes)
        return;
    QString error;
    // This only sends the request. The outcome comes to the window later, as a message that
    // WndProc hands to OnDeleteDone, so the bubble is not changed here.
    if (!FNavigation->Data().SendDeleteMessage(Handle(), aGroup->SerID(), aGroup->NumID(), error)) {
        Log(QStringLiteral("click(Sender = FMiDelMsg)=>SendDeleteMessage(..) error \"") + error + QStringLiteral("\""));
        ShowUserMessage(error);
    }
}

void TMonsterMsgView::AfterTopPageLoaded()
{
    GroupBubbles();
}

// Gives the second and later bubbles of a run their own paragraph style. Incoming messages at
// 10:00, 10:40 and 11:50 make a run of two: 40 minutes join the second to the first, and 70
// minutes leave the third with the style of a first bubble.
void TMonsterMsgView::GroupBubbles()
{
    const TRFDefStyleIds &def = DefRFStyleIds();
    for (Integer i = 0; i < Items()->Count(); ++i) {
        auto *day = dynamic_cast<TRFIOneDateItems *>(Items()->GetItemByIndex(i));
        if (!day)
            continue;
        // Starts anew with each day, so a run does not carry on across midnight.
        TKYTMsgItems *prev = nullptr;
        for (Integer j = 0; j < day->Count(); ++j) {
            auto *g = dynamic_cast<TKYTMsgItems *>(day->GetItemByIndex(j));
            if (!g)
                continue;
            // The dates are unsigned, so their order is tested before subtracting. The style
            // compared with is the one the previous bubble may have got a step earlier, which is
            // how a run grows beyond two.
            if (prev && g->MsgDate() >= prev->MsgDate() && g->MsgDate() - prev->MsgDate() < kMonsterBubbleRunSeconds) {
                const Integer p = prev->ParaID();
                if (g->ParaID() == def.DefParaIncomingMsg1 &&
                    (p == def.DefParaIncomingMsg1 || p == def.DefParaIncomingMsg2))
                    g->SetParaID(def.DefParaIncomingMsg2);
                else if (g->ParaID() == def.DefParaOutgoingMsg1 &&
                         (p == def.DefParaOutgoingMsg1 || p == def.DefParaOutgoingMsg2))
                    g->SetParaID(def.DefParaOutgoingMsg2);
            }
            prev = g;
        }
    }
}

// Works out which messages the selected text covers as a whole and marks them, so that GetSelText
// can copy them with their sender and time.
void TMonsterMsgView::DoSelChanged()
{
    for (TKYTMsgItems *g : FSelItems)
        g->Exclude(dipSelected);
    FSelItems.clear();
    if (SelLength() > 1) {
        const Integer selStart = SelStart(), selEnd = SelStart() + SelLength();
        bool done = false;
        for (Integer i = 0; i < Items()->Count() && !done; ++i) {
            auto *day = dynamic_cast<TRFIOneDateItems *>(Items()->GetItemByIndex(i));
            if (!day)
                continue;
            for (Integer j = 0; j < day->Count(); ++j) {
                auto *g = dynamic_cast<TKYTMsgItems *>(day->GetItemByIndex(j));
                if (!g)
                    continue;
                // The bubbles stand in the order of the text, so nothing after this one can be
                // selected, in this day or a later one.
                if (g->ByteStart() >= selEnd) {
                    done = true;
                    break;
                }
                const bool inside = g->ByteStart() >= selStart && g->ByteEnd() <= selEnd;
                const bool crossed = g->ByteEnd() > selStart && g->ByteStart() < selEnd;
                TRFItem *last = g->Count() > 0 ? g->getLast() : nullptr;
                const bool crossesLast = last && last->ByteStart() >= selStart && last->ByteStart() + last->ByteLen() <= selEnd;
                // A bubble counts when it lies wholly inside. One that is only crossed counts if
                // an earlier one was taken or if its last item is inside: a drag from the middle
                // of one message into the next takes both, while a few words within one bubble
                // stay plain text.
                if (inside || (crossed && (!FSelItems.empty() || crossesLast)))
                    FSelItems.push_back(g);
            }
        }
        for (TKYTMsgItems *g : FSelItems)
            g->Include(dipSelected);
    }
    TMonsterBaseView::DoSelChanged();
}

QString TMonsterMsgView::GetSelText() const
{
    // With no whole message selected, the copy is just the marked text, without sender and time.
    if (FSelItems.empty() || !FSelectedElement)
        return TMonsterBaseView::GetSelText();
    TADOSimpleBridge *bridge = HistoryBridge();
    QString out;
    for (TKYTMsgItems *g : FSelItems) {
        auto *day = dynamic_cast<TRFIOneDateItems *>(g->Parent());
        QString time;
        for (Integer i = 0; i < g->Count(); ++i)
            if (auto *t = dynamic_cast<TRFIDateWithSerStatus *>(g->GetItemByIndex(i)))
                time = t->Caption();
        // Only own messages are TRFIReadedStatus items, so any other bubble came from the selected
        // person.
        const bool incoming = dynamic_cast<TRFIReadedStatus *>(g) == nullptr;
        const QString sender = incoming ? FSelectedElement->GetViewName() : OwnName;
        QString content;
        bool found = false;
        if (bridge)
            bridge->ForEachRow(QStringLiteral("SELECT MSG_DATE, MSG_CONTENT FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"),
                               {g->SerID(), g->NumID()}, [&](const TBridgeRow &row) {
                                   content = row.GetStrField(1);
                                   found = true;
                                   return false;
                               });
        // A message whose row cannot be read is copied as the bubble shows it.
        if (!found)
            content = g->GetText();
        // Each message starts on a line of its own with the day, time and sender, and its text
        // begins on the next line. Breaks that are already there are not doubled.
        if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
            out += QStringLiteral("\r\n");
        out += (day ? day->LabelText() : QString()) + QLatin1Char(' ') + time + QLatin1Char(' ') + sender +
               QStringLiteral(": ");
        if (!content.startsWith(QLatin1Char('\n')) && !content.startsWith(QStringLiteral("\r\n")))
            out += QStringLiteral("\r\n");
        out += content;
    }
    return out;
}

void TMonsterMsgView::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_HISTORY_SYNCH_DONE:
        ADOSelectNew();
        return;
    case RM_ON_NEW_MSG_IN_HISTORY:
        // The test for 0 matters: with no person selected, a message carrying 0 would match and
        // start a load.
        if (SelectedPersonID() != 0 && static_cast<Integer>(aMsg.WParam) == SelectedPersonID())
            ADOSelectNew();
        return;
    case RM_ON_ALL_MESSAGES_READ:
        // LParam names the view that sent the news. A view skips its own, and a hidden one has
        // nothing on show to mark.
        if (SelectedPersonID() != 0 && Visible() && static_cast<Integer>(aMsg.WParam) == SelectedPersonID() &&
            aMsg.LParam != reinterpret_cast<LPARAM>(this))
            doAllReadedByOtherSide();
        return;
    default:
        TMonsterBaseView::OnKYTMessage(aSender, aMsg);
    }
}

// ---------------------------------------------------------------- factory

TWinControl *TMonsterViewFactory::MakeView(TDarvoSubStateKind aKind, TWinControl *aParent)
{
    if (aKind == bsskMessages)
        return new TMonsterMsgView(aParent);
    if (aKind == bsskUCBNotifications)
        return new TMonsterUCBNotifications(aParent);
    if (aKind == bsskLines)
        return new TMonsterNoticeView(aParent);
    if (aKind == bsskInfo)
        return new TMonsterAboutElementView(aParent);
    if (aKind == bsskMarks)
        return new TMonsterMarksView(aParent);
    if (aKind == bsskNone)
        return new TRFDefPage(aParent);
    // The browser kinds are matched as a range, so they have to stay together in the enumeration,
    // with these two as its ends.
    if (aKind >= bsskBrowserApp && aKind <= bsskBrowserCustomUrl)
        return new TMonsterWebView(aParent);
    // The tasks and the settings show no view of their own; the catalogue pages and the
    // shared folders are the program's, which makes them before asking here.
    if (aKind != bsskTasks && aKind != bsskGlobalSettings)
        Log(QStringLiteral("TMonsterViewFactory: error: no view is made for the page kind %1").arg(static_cast<int>(aKind)));
    // The caller has to expect nullptr: for tasks and settings it is the normal answer, and for
    // any other kind it comes with the logged error.
    return nullptr;
}
