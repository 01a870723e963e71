/*
 * Fills a scrolling list with rows for contacts, last messages and drafts, last marks, feeds or
 * applications, and handles selection, mouse, keys and the popup menu's feed items. Each reload
 * method records its list in FLastState, which OnKYTMessage consults to decide whether a
 * notification concerns the list on show. Contacts, feeds and applications are rebuilt whole,
 * while messages, drafts and marks keep the highest id or date read and add only what lies beyond
 * it. The selection is held as an element and so outlives a rebuild; row pointers do not, and are
 * dropped in Clear and DoBeforeRemoveItem.
 */
#include "ZUD/MainWindows/ElementsView.h"

#include "SDK/AppTime.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/OneFileInfo.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/Controls/SVG.h"
#include "SDK/Windows/ConversationView.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "ZUD/MainWindows/Data/LastMarks.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "platform/Messages.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WinMessages.h"

#include <unordered_set>

// A row of LAST_MSGS: one conversation's last message.
struct TLastMsgRow
{
    Integer UserID = 0;
    Integer Direction = 0;
    // UTC time; it chooses the day group the row goes into.
    Cardinal Date = 0;
    QString Content;
    Integer SerStatus = 0;
    // Grows with later changes to the table; the largest one seen is where the next incremental
    // read resumes.
    Integer OperationID = 0;
};

namespace {

// Takes a GetTickCount64 reading, which is in milliseconds: a start 2500 ticks ago gives 2.5.
double ElemSecondsSince(UInt64 aStart)
{
    return static_cast<double>(GetTickCount64() - aStart) / 1000.0;
}

struct TDraftRow
{
    Integer ElID = 0;
    // Zero is a draft that exists and gets a row; any other value means it is gone and its row
    // must go too.
    Integer Status = 0;
    Cardinal Date = 0;
    QString Content;
    Integer OperationID = 0;
};

} // namespace

TRFElementsView::TRFElementsView(TComponent *aOwner) : TRFControl(aOwner)
{
    // The ids belong to this view's own style table and are used by the rows built later, so they
    // are fetched before any reload.
    FStyles = AddElemViewStyles(Styles());
    Options |= rfoHideSelection;
    // A list starts at the top however short it is.
    SetShortContentAtTop(true);
    avatarIsLinkToUserInfo = true;
}

TRFElementsView::~TRFElementsView() = default;

// Every call restarts the same timer, so a run of calls leads to one reload, a full delay after
// the last of them. The timer message arrives in WndProc, which does the reload.
void TRFElementsView::doHardReloadPostpone()
{
    if (!FHardReloadPostponeTimer) {
        // The timer sends its message to the window, so without a handle the request is simply
        // dropped.
        if (!HandleAllocated())
            return;
        FHardReloadPostponeTimer = std::make_unique<TWndTimer>();
        FHardReloadPostponeTimer->init(Handle(), ELEMENTS_VIEW_HARD_RELOAD_TIMER, false,
                                       ELEMENTS_VIEW_HARD_RELOAD_DELAY_MS);
    }
    FHardReloadPostponeTimer->restart(ELEMENTS_VIEW_HARD_RELOAD_DELAY_MS);
}

// Loads a picture on first use and keeps it in FSvgs, which owns it: callers must not delete the
// result and must expect null.
TSVG *TRFElementsView::Svg(const QString &aName)
{
    auto it = FSvgs.find(aName);
    if (it == FSvgs.end()) {
        std::unique_ptr<TSVG> svg;
        try {
            svg = std::make_unique<TSVG>();
            svg->LoadFromResourceName(aName);
        } catch (...) {
            // A picture missing from the resources is drawn as nothing, and asked for once.
            svg.reset();
        }
        it = FSvgs.emplace(aName, std::move(svg)).first;
    }
    return it->second.get();
}

// Empties the list and forgets everything that pointed into it. FSelectedElement is kept on
// purpose of the reloads, which scroll back to that element's new row afterwards.
void TRFElementsView::Clear()
{
    TRFControl::Clear();
    // Zero is below 1, so the next reloadLastMsg reads both tables whole again instead of only
    // what is newer.
    FLastMsgInfoOperationID = 0;
    FLastDraftMsgOperationID = 0;
    FLastFocusedItem = nullptr;
    FFocusedContactGroup = nullptr;
}

void TRFElementsView::reloadForState(TDarvoMainStateKind aKind)
{
    // Home and contacts share one list, and reloadContacts records bmskContacts for both, so
    // contact notifications reach either. A state with no list of its own leaves the rows as they
    // are.
    switch (aKind) {
    case bmskHome:
    case bmskContacts:
        reloadContacts();
        break;
    case bmskLastMsgs:
        reloadLastMsg();
        break;
    case bmskLines:
        reloadLastForums();
        break;
    case bmskApps:
        reloadLastApps();
        break;
    case bmskLastMarks:
        reloadLastMarks();
        break;
    default:
        break;
    }
}

// Rebuilds the list from nothing: the signed-in user's own row first, then one collapsible group
// per contact group with its people sorted by shown name.
void TRFElementsView::reloadContacts()
{
    const UInt64 start = GetTickCount64();
    FLastState = bmskContacts;
    Clear();
    if (FData)
        if (TBaseElement *me = FData->SignedInUser())
            AddElementRow(me, Items(), evkContactOrg, QString());
    BeginUpdate();
    try {
        if (FData) {
            // The groups are held in a local vector, so sorting the users below reorders only this
            // copy.
            std::vector<TDarvoContactGroup> groups = FData->ContactGroups();
            for (TDarvoContactGroup &g : groups) {
                auto *group = new TRFIGroup(Items(), g.Group);
                Items()->AddItem(group, true);
                TRFICaption *caption = TRFICaption::addCaption(group, g.Name, FStyles.TextNavyBold);
                caption->SetParaID(FStyles.ParaIndent18);
                caption->Include(dipFillParent);
                std::sort(g.Users.begin(), g.Users.end(), [](const TBaseElement *a, const TBaseElement *b) {
                    return CompareElementsByViewName(a, b) < 0;
                });
                for (TBaseElement *user : g.Users)
                    AddElementRow(user, group, evkContactOrg, QString());
                group->SetExpanded(g.Expanded);
            }
            // Without a contact list the people the navigation knows stand ungrouped.
            if (groups.empty())
                for (TBaseElement *el : FData->ElementsOf(delkContacts))
                    AddElementRow(el, Items(), evkContactOrg, QString());
        }
    } catch (...) {
        // The batch has to be closed on the failing path as well, or the view would stay inside an
        // update. The exception then goes on to the caller.
        EndUpdate();
        throw;
    }
    EndUpdate();
    scrollToSelected(false);
    Log(QStringLiteral("TRFElementsView.reloadContacts(..) sec=%1").arg(ElemSecondsSince(start), 0, 'f', 3));
}

// Adds the attachment note to a row: a count of 1 gives "файл ", 3 gives "файлы: 3 ", and zero or
// less adds nothing.
void TRFElementsView::AddFilesCaption(TRFIContact *aRow, Integer aCount)
{
    if (aCount <= 0)
        return;
    const QString text = aCount == 1 ? QStringLiteral("файл ") : QStringLiteral("файлы: %1 ").arg(aCount);
    TRFICaptionImage *files = TRFIFileAttachDiv::addAttachInfoWithOneFileStyle(aRow, text);
    if (files)
        files->Include(dipSameAsPrew);
}

// Brings the dialog list up to date. The first call after another list was shown builds it whole;
// later calls, made on table notifications, add only rows past the two operation ids and remove
// the rows they replace.
void TRFElementsView::reloadLastMsg()
{
    const UInt64 start = GetTickCount64();
    if (FLastState != bmskLastMsgs) {
        FLastState = bmskLastMsgs;
        // Clear sets both ids to 0 right after; -1 and 0 mean the same here, since everything
        // below 1 asks for a whole read.
        FLastMsgInfoOperationID = -1;
        FLastDraftMsgOperationID = -1;
        Clear();
    }
    // Taken before the rows are read, because AddLastMsgRows raises the id as it goes. With 0 the
    // read is whole; after a highest id of 57 only 58 and later are asked for.
    const bool full = FLastMsgInfoOperationID < 1;
    // Each table is read whole only until its first row: a list that has read drafts but no
    // message yet (a first dialog) must still drop a draft row when the draft is sent.
    const bool fullDrafts = FLastDraftMsgOperationID < 1;
    TADOSimpleBridge *bridge = FData ? FData->HistoryBridge() : nullptr;
    if (!TADOSimpleBridge::GetIsOpened(bridge)) {
        // Data with no history database of its own (a navigation made without a session)
        // may still name the people of the list: they stand undated.
        if (full && FData && Items()->Count() == 0) {
            // Reached only while the list is empty, so repeated notifications do not add the same
            // people again.
            BeginUpdate();
            for (TBaseElement *el : FData->ElementsOf(delkLastDialogs))
                AddElementRow(el, Items(), evkContactLastMsg, QString());
            EndUpdate();
        }
        return;
    }
    // One clock serves messages and drafts alike, so a day's zone offset found for one is reused
    // for the other.
    TElemLocalTime clock;
    BeginUpdate();
    try {
        // Messages go first: each draft is then weighed against the message row already standing,
        // and the older of the two is removed.
        AddLastMsgRows(bridge, full, clock);
        AddLastDraftRows(bridge, fullDrafts, clock);
    } catch (...) {
        // A failure is logged and not passed on, unlike in reloadContacts; the rows built before
        // it stay in the list.
        LogException(QStringLiteral("FAILED/reloadLastMsg():"), std::current_exception(),
                     QStringLiteral(" ... TRFElementsView.reloadLastMsg(..) sec=%1").arg(ElemSecondsSince(start), 0, 'f', 3));
        EndUpdate();
        return;
    }
    // Ending the batch formats the view once.
    EndUpdate();
    scrollToSelected(false);
    // The person on top and his unread messages, so that a log shows what the list shows.
    const std::vector<TRFIContact *> rows = ElementRows();
    // ElementRows returns tree order, so the first row is the one at the top of the list. An empty
    // list is logged with top=0 and unread=0.
    TBaseElement *top = rows.empty() ? nullptr : rows.front()->element;
    Log(QStringLiteral("TRFElementsView.reloadLastMsg(..) sec=%1 rows=%2 top=%3 unread=%4")
            .arg(ElemSecondsSince(start), 0, 'f', 3)
            .arg(rows.size())
            .arg(top ? top->ElID() : 0)
            .arg(top && FData ? FData->UnreadMessagesOf(top) : 0));
}

namespace {

// Calls aVisit with each contact row among the day groups until it answers true; that row, or null.
template <class TVisit>
TRFIContact *FindInDayGroups(TRFItems *aParent, TVisit &&aVisit)
{
    // Looks exactly two levels down. A contact row standing directly under aParent is itself a
    // TRFItems, so it is entered like a group but never handed to aVisit. Positions are counted by
    // index, so aVisit must not add or remove rows.
    for (Integer g = 0; g < aParent->Count(); ++g)
        if (auto *group = dynamic_cast<TRFItems *>(aParent->GetItemByIndex(g)))
            for (Integer i = 0; i < group->Count(); ++i)
                if (auto *row = dynamic_cast<TRFIContact *>(group->GetItemByIndex(i)); row && aVisit(row))
                    return row;
    return nullptr;
}

// The row of aElement of aKind among the day groups, or null.
TRFIContact *FindDatedRow(TRFItems *aParent, TBaseElement *aElement, TElementViewKind aKind)
{
    // Both element and kind must match, because a person may for a moment have a message row and a
    // draft row together.
    return FindInDayGroups(aParent, [&](TRFIContact *aRow) { return aRow->element == aElement && aRow->FElementViewKind == aKind; });
}

// The elements that have a row of aKind among the day groups.
std::unordered_set<TBaseElement *> ElementsWithDatedRows(TRFItems *aParent, TElementViewKind aKind)
{
    std::unordered_set<TBaseElement *> elements;
    FindInDayGroups(aParent, [&](TRFIContact *aRow) {
        if (aRow->FElementViewKind == aKind)
            elements.insert(aRow->element);
        // Answering false keeps the walk going, so every row is seen and the returned row is of no
        // interest.
        return false;
    });
    return elements;
}

// Reads the matching rows of LAST_MSGS into memory, oldest first. aWhere is either empty or a
// complete WHERE clause with its own surrounding spaces, as it is pasted between the table name
// and ORDER BY.
std::vector<TLastMsgRow> ReadLastMsgs(TADOSimpleBridge *aBridge, const QString &aWhere)
{
    std::vector<TLastMsgRow> msgs;
    const QString sql = QStringLiteral(
                            "SELECT USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, MSG_SERSTATUS, OPERATION_INCREMENT_ID FROM LAST_MSGS ") +
                        aWhere + QStringLiteral(" ORDER BY MSG_DATE ASC");
    // Fields are fetched by position, so these indexes, the SELECT list and the member order of
    // TLastMsgRow must change together.
    aBridge->ForEachRow(sql, {}, [&msgs](const TBridgeRow &aRow) {
        msgs.push_back({aRow.GetIntField(0), aRow.GetIntField(1), aRow.GetCardinalField(2), aRow.GetStrField(3),
                        aRow.GetIntField(4), aRow.GetIntField(5)});
        return true;
    });
    return msgs;
}

} // namespace

// One person stands once in the list: with his draft or with his last message, whichever is
// newer (the message on a tie, as a sent draft leaves one). The older row goes.
void TRFElementsView::KeepNewerDialogRow(TBaseElement *aElement)
{
    TRFIContact *msg = FindDatedRow(Items(), aElement, evkContactLastMsg);
    TRFIContact *draft = FindDatedRow(Items(), aElement, evkContactDraftMsg);
    // With only one of the two rows present there is nothing to decide.
    if (!msg || !draft)
        return;
    // The rows carry their dates in UrlID. They are compared unsigned, since a signed 32-bit
    // comparison would put times from 2038 on before all earlier ones. A draft at 1700000100 beats
    // a message at 1700000000; with equal dates draftNewer is false and the draft row goes.
    const bool draftNewer = static_cast<Cardinal>(draft->UrlID()) > static_cast<Cardinal>(msg->UrlID());
    RemoveOlderRow(Items(), aElement, nullptr, draftNewer ? evkContactLastMsg : evkContactDraftMsg);
}

// Builds one message row in its day group, which is made if missing. It does not look for an older
// row of the same person; that is left to the caller.
TRFIContact *TRFElementsView::AddLastMsgRow(const TLastMsgRow &m, TElemLocalTime &clock)
{
    TRFIOneDateItems *day = EnsureDayGroup(Items(), m.Date, &clock);
    const QString image = LastDialogDeliveryImageName(m.Direction, m.UserID, FData->SignedInUserID(), m.SerStatus);
    // Null when the catalogue does not give the user; the row is then named by the bare user id.
    TBaseElement *user = FData->ElementOf(kUsersCatalogID, m.UserID);
    QString content = m.Content;
    Integer files = 0;
    try {
        files = static_cast<Integer>(GetFilesFromMessage(content).size());
    } catch (...) {
        // A message whose attachments cannot be read still gets its row, only without the file
        // note.
        files = 0;
    }
    bool hasPicture = false;
    const QString preview = MakePreviewText(content, hasPicture);
    TRFIContact *row = AddDatedRow(user, day, user ? user->ShownViewName() : QString::number(m.UserID), evkContactLastMsg,
                                   image, hasPicture, m.Date, preview, &clock);
    AddFilesCaption(row, files);
    return row;
}

// Adds the messages newer than the stored id, or all of them when there is none, and raises the id
// to the highest one seen.
void TRFElementsView::AddLastMsgRows(TADOSimpleBridge *bridge, bool full, TElemLocalTime &clock)
{
    // The rows are read first and built after: building may reach the catalogue, which
    // must not happen under the bridge's lock.
    QString where;
    if (FLastMsgInfoOperationID > 0)
        where = QStringLiteral(" WHERE OPERATION_INCREMENT_ID>%1 ").arg(FLastMsgInfoOperationID);
    const std::vector<TLastMsgRow> msgs = ReadLastMsgs(bridge, where);
    // Only a person with a draft row may stand twice: the others are not looked for again, so
    // that a whole list is still built in a time that grows with its length.
    const std::unordered_set<TBaseElement *> drafted = ElementsWithDatedRows(Items(), evkContactDraftMsg);
    // Built newest first: each row then goes after the ones already built (the list stands
    // newest first), and a whole list is built in a time that grows with its length.
    for (auto it = msgs.crbegin(); it != msgs.crend(); ++it) {
        const TLastMsgRow &m = *it;
        // The rows come in date order, not id order, so the maximum is kept: ids 12 and then 9
        // leave 12.
        FLastMsgInfoOperationID = std::max(FLastMsgInfoOperationID, m.OperationID);
        TRFIContact *row = AddLastMsgRow(m, clock);
        TBaseElement *user = row->element;
        // A whole read starts from a list without message rows and the table holds one row per
        // conversation, so there is nothing older to look for. In an incremental read the new row
        // is passed along as the one to keep.
        if (!full)
            RemoveOlderRow(Items(), user, row, evkContactLastMsg);
        if (drafted.count(user) != 0)
            KeepNewerDialogRow(user);
    }
}

// Adds, replaces or removes draft rows. When a draft is gone, the person's message may be missing
// from the list, because KeepNewerDialogRow removed it earlier, and its id already lies below
// FLastMsgInfoOperationID. No incremental read would bring it back, so it is read again here by
// user id.
void TRFElementsView::AddLastDraftRows(TADOSimpleBridge *bridge, bool full, TElemLocalTime &clock)
{
    // Read first and built after, as the last messages are.
    std::vector<TDraftRow> drafts;
    // Limited to drafts addressed to users; drafts of other catalogues have no place among the
    // dialogs.
    QString dsql = QStringLiteral("SELECT * FROM DRAFTS WHERE DRF_CAT_ID=%1 ").arg(kUsersCatalogID);
    if (FLastDraftMsgOperationID > 0)
        dsql += QStringLiteral(" AND OPERATION_INCREMENT_ID > %1").arg(FLastDraftMsgOperationID);
    dsql += QStringLiteral(" ORDER BY DRF_DATE ASC");
    // SELECT * is read by position, so the indexes follow the column order of DRAFTS: 0 element
    // id, 3 status, 4 date, 6 content, 7 operation id.
    bridge->ForEachRow(dsql, {}, [&drafts](const TBridgeRow &aRow) {
        drafts.push_back({aRow.GetIntField(0), aRow.GetIntField(3), aRow.GetCardinalField(4), aRow.GetStrField(6),
                          aRow.GetIntField(7)});
        return true;
    });
    for (const TDraftRow &d : drafts) {
        // Raised for drafts that are gone as well, so that their removal is not handled again at
        // the next notification.
        FLastDraftMsgOperationID = std::max(FLastDraftMsgOperationID, d.OperationID);
        TBaseElement *user = FData->ElementOf(kUsersCatalogID, d.ElID);
        // Stays null for a draft that is gone. RemoveOlderRow then has no row to spare and takes
        // away the one still showing it.
        TRFIContact *row = nullptr;
        if (d.Status == 0) {
            bool hasPicture = false;
            const QString preview = MakePreviewText(d.Content, hasPicture);
            row = AddDatedRow(user, EnsureDayGroup(Items(), d.Date, &clock),
                              user ? user->ShownViewName() : QString::number(d.ElID), evkContactDraftMsg, QString(),
                              hasPicture, d.Date, preview, &clock);
        }
        if (!full)
            RemoveOlderRow(Items(), user, row, evkContactDraftMsg);
        // A draft that went gives its place back to the person's last message, which its row
        // stood for.
        if (d.Status != 0 && !FindDatedRow(Items(), user, evkContactLastMsg))
            for (const TLastMsgRow &m : ReadLastMsgs(bridge, QStringLiteral(" WHERE USER_ID=%1 ").arg(d.ElID)))
                AddLastMsgRow(m, clock);
        // Comes last, once the draft row and any message row read back are both settled, so that
        // it compares the final pair.
        KeepNewerDialogRow(user);
    }
}

// Works like the message list but resumes from the largest modification date instead of an
// operation id. Elements may come from different catalogues, so each mark names its own.
void TRFElementsView::reloadLastMarks()
{
    const UInt64 start = GetTickCount64();
    if (FLastState != bmskLastMarks) {
        FLastState = bmskLastMarks;
        FLastMarksInfoMaxDateMod = 0;
        Clear();
    }
    // Remembered before the loop raises the date; afterwards a first load could not be told from
    // an update.
    const bool full = FLastMarksInfoMaxDateMod == 0;
    TADOSimpleBridge *bridge = FData ? FData->HistoryBridge() : nullptr;
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return;
    try {
        // The range expression is evaluated once, so raising the date inside the loop does not
        // affect the read under way.
        for (const TDarvoLastMark &m : ReadLastMarks(bridge, FLastMarksInfoMaxDateMod)) {
            FLastMarksInfoMaxDateMod = std::max(FLastMarksInfoMaxDateMod, m.DateMod);
            TBaseElement *el = FData->ElementOf(m.CatID, m.ElID);
            QString text = m.Text;
            Integer files = 0;
            try {
                files = static_cast<Integer>(GetFilesFromMessage(text).size());
            } catch (...) {
                files = 0;
            }
            bool hasPicture = false;
            const QString preview = MakePreviewText(text, hasPicture);
            TRFIContact *row = AddDatedRow(el, EnsureDayGroup(Items(), m.DateMod), el ? el->ShownViewName() : QString(),
                                           evkContactLastMsg, QString(), hasPicture, m.DateMod, preview);
            AddFilesCaption(row, files);
            // On an update the element may already have a row from an earlier mark; the new row is
            // kept and the older one removed.
            if (!full)
                RemoveOlderRow(Items(), el, row, evkContactLastMsg);
        }
    } catch (...) {
        LogException(QStringLiteral("FAILED/reloadLastMarks():"), std::current_exception(),
                     QStringLiteral(" ... sec=%1").arg(ElemSecondsSince(start), 0, 'f', 3));
        return;
    }
    // No batch is open in this method, so the layout is asked for explicitly once all rows are in.
    Format(false);
    scrollToSelected(false);
    Log(QStringLiteral("TRFElementsView.reloadLastMarks(..) sec=%1").arg(ElemSecondsSince(start), 0, 'f', 3));
}

// Rebuilds the feed list whole, since a new notice or a changed pin can alter both the dates and
// the order.
void TRFElementsView::reloadLastForums()
{
    const UInt64 start = GetTickCount64();
    FLastState = bmskLines;
    Clear();
    BeginUpdate();
    try {
        if (FData) {
            std::vector<TBaseElement *> feeds = FData->ElementsOf(delkLastChannels);
            // Pinned feeds first; the rest keep the order they came in.
            std::stable_sort(feeds.begin(), feeds.end(), [this](TBaseElement *a, TBaseElement *b) {
                // True only for a pinned feed against an unpinned one. Equal feeds compare false
                // both ways, which the stable sort needs to keep their order: A, B pinned, C, D
                // pinned becomes B, D, A, C.
                return FData->IsFeedPinned(a) && !FData->IsFeedPinned(b);
            });
            for (TBaseElement *feed : feeds) {
                // Zero means there is no date to show, and the row gets an empty text instead of a
                // formatted 1970.
                const Cardinal last = FData->FeedLastNoticeDate(feed);
                AddElementRow(feed, Items(), evkContactOrg, last ? FormatFeedDate(UTCUnixToLocalDateTime(last)) : QString());
            }
        }
    } catch (...) {
        EndUpdate();
        Log(QStringLiteral("TRFElementsView.reloadLastForums(..) sec=%1").arg(ElemSecondsSince(start), 0, 'f', 3));
        throw;
    }
    EndUpdate();
    Log(QStringLiteral("TRFElementsView.reloadLastForums(..) sec=%1").arg(ElemSecondsSince(start), 0, 'f', 3));
}

// Rebuilds the application list in the order FData gives. It closes its batch and rethrows on
// failure, so a caller on a timer has to catch.
void TRFElementsView::reloadLastApps()
{
    const UInt64 start = GetTickCount64();
    FLastState = bmskApps;
    Clear();
    BeginUpdate();
    try {
        if (FData)
            for (TBaseElement *app : FData->ElementsOf(delkLastApps))
                AddElementRow(app, Items(), evkContactOrg, QString());
    } catch (...) {
        EndUpdate();
        Log(QStringLiteral("TRFElementsView.reloadLastApps(..) sec=%1").arg(ElemSecondsSince(start), 0, 'f', 3));
        throw;
    }
    EndUpdate();
    Log(QStringLiteral("TRFElementsView.reloadLastApps(..) sec=%1").arg(ElemSecondsSince(start), 0, 'f', 3));
}

// ---------------------------------------------------------------- rows and selection

std::vector<TRFIContact *> TRFElementsView::ElementRows() const
{
    // The returned pointers belong to the item tree and hold only until rows are removed. Rows in
    // collapsed groups are included, as the walk does not look at expansion.
    std::vector<TRFIContact *> rows;
    // Depth first in tree order, without recursion.
    std::vector<std::pair<TRFItems *, Integer>> walk{{Items(), 0}};
    while (!walk.empty()) {
        // These are references into the last entry of walk. The emplace_back below may move the
        // entries, so the index is advanced before it and neither name is used after it.
        auto &[box, index] = walk.back();
        if (index >= box->Count()) {
            walk.pop_back();
            continue;
        }
        // A row is a container: the parts of rows are passed over without a cast.
        TRFItem *item = box->GetItemByIndex(index++);
        TRFItems *inner = item ? item->AsItems() : nullptr;
        if (!inner)
            continue;
        // A row is collected but not entered, so its captions and pictures are not visited. Rows
        // without an element are left out, which lets callers use row->element unchecked.
        if (auto *row = dynamic_cast<TRFIContact *>(inner)) {
            if (row->element)
                rows.push_back(row);
            continue;
        }
        walk.emplace_back(inner, 0);
    }
    return rows;
}

// An element can have more than one row. The last focused one is preferred, so the view stays with
// the row the user picked; otherwise the first in tree order is returned.
TRFIElement *TRFElementsView::getItemOfElement(TBaseElement *aElement) const
{
    if (!aElement)
        return nullptr;
    if (auto *focused = dynamic_cast<TRFIElement *>(FLastFocusedItem))
        if (focused->element == aElement)
            return focused;
    for (TRFIContact *row : ElementRows())
        if (row->element == aElement)
            return row;
    return nullptr;
}

// Selects from outside the view: OnSelected is not called, unlike for a click. Null clears the
// selection.
void TRFElementsView::SetSelectedElement(TBaseElement *aElement)
{
    if (aElement == FSelectedElement)
        return;
    FSelectedElement = aElement;
    // Rows work out for themselves whether they are selected, so all are told of the change, which
    // covers the old row, the new one and any duplicates.
    for (TRFIContact *row : ElementRows())
        row->Changed();
    if (TRFIElement *row = getItemOfElement(aElement)) {
        FLastFocusedItem = row;
        scrollToSelected(false);
    }
    Invalidate();
}

// Works in two steps. With false it only posts a message, and WndProc calls back with true once
// the current work is done and the message is handled. True from the first step means the request
// was posted, not that a row was found.
bool TRFElementsView::scrollToSelected(bool aRightNow)
{
    if (!FSelectedElement)
        return false;
    if (!aRightNow) {
        PostMessage(Handle(), RM_ELEMENTS_VIEW_SCROLL_TO_SELECTED, 0, 0);
        return true;
    }
    TRFIElement *row = getItemOfElement(FSelectedElement);
    if (!row)
        return false;
    ScrollToItem(row, false, 0.2);
    return true;
}

// Climbs from whatever was hit, such as a caption inside a row, to the row around it. The nearest
// contact row decides: if it has no element, the answer is null and the search does not go further
// up.
TRFIContact *TRFElementsView::RowOf(TRFItem *aItem)
{
    for (TRFItem *i = aItem; i; i = i->Parent())
        if (auto *row = dynamic_cast<TRFIContact *>(i))
            return row->element ? row : nullptr;
    return nullptr;
}

// Also finds the group of an item inside a row, so callers that treat rows differently must try
// RowOf first.
TRFIGroup *TRFElementsView::GroupOf(TRFItem *aItem)
{
    for (TRFItem *i = aItem; i; i = i->Parent())
        if (auto *group = dynamic_cast<TRFIGroup *>(i))
            return group;
    return nullptr;
}

void TRFElementsView::SelectRow(TRFIContact *aRow, bool aNotify)
{
    // Set even if the element stays the same, because the click may have landed on another row of
    // that element.
    FLastFocusedItem = aRow;
    if (aRow->element != FSelectedElement) {
        FSelectedElement = aRow->element;
        for (TRFIContact *row : ElementRows())
            row->Changed();
    }
    Invalidate();
    // Fires on a repeated click on the selected row too. It is the last step, so the handler sees
    // the new selection in place and aRow is not touched afterwards.
    if (aNotify && OnSelected)
        OnSelected(aRow->element);
}

bool TRFElementsView::DoItemClick(Integer aHitResult, Integer X, Integer Y, TRFItem *aItem)
{
    // The avatar of a row is a link to the element's page; a caption of an element too.
    TRFIElement *row = dynamic_cast<TRFIElement *>(aItem);
    TBaseElement *target = nullptr;
    // LastHitInfo comes from the latest point test and is 1 on the avatar. For captions the mouse
    // position is turned into a document position by adding the scroll offset: y 30 in a view
    // scrolled by 200 is tested at 230.
    if (row && row->element && row->LastHitInfo() == 1)
        target = row->element;
    else if (auto *caption = dynamic_cast<TRFIElementCaption *>(aItem))
        if (caption->Element() && caption->getIsLinkAt(X, Y + ScrollY()))
            target = caption->Element();
    if (target) {
        AskRunActionWithElement(target, 1);
        return true;
    }
    return TRFControl::DoItemClick(aHitResult, X, Y, aItem);
}

void TRFElementsView::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TRFControl::MouseDown(aButton, aShift, aX, aY);
    // The second press of a double click is left out; otherwise it would toggle a group straight
    // back.
    if (aShift & ssDouble)
        return;
    // Kept for DblClick, which receives no coordinates of its own.
    FLastDown = TPoint(aX, aY);
    TRFItem *near = nullptr;
    // A nearby item may be reported even if the point is beside it, so only a result of 0 counts
    // as a hit.
    const bool on = GetIsPointIn(aX, aY, near) == 0 && near;
    TRFIContact *row = on ? RowOf(near) : nullptr;
    if (aButton == mbLeft) {
        // RowPicked may take the click for itself by answering true, and the single selection then
        // stays as it is. A group is toggled only if no row was hit, since GroupOf would also
        // answer for rows inside it.
        if (row) {
            if (!RowPicked(row, aShift))
                SelectRow(row, true);
        } else if (TRFIGroup *group = on ? GroupOf(near) : nullptr)
            group->SetExpanded(!group->Expanded());
    } else if (aButton == mbRight) {
        if (row) {
            // A right click selects first, so that a menu opened by it concerns the row under the
            // mouse. The focused group is set only when the click meets a group outside its rows.
            SelectRow(row, true);
            FFocusedContactGroup = nullptr;
        } else
            FFocusedContactGroup = on ? GroupOf(near) : nullptr;
    }
}

void TRFElementsView::DblClick()
{
    TRFControl::DblClick();
    TRFItem *near = nullptr;
    if (GetIsPointIn(FLastDown.X, FLastDown.Y, near) != 0 || !near)
        return;
    if (TRFIContact *row = RowOf(near))
        if (OnElementDblClick)
            OnElementDblClick(FLastDown.X, row->element);
}

// Moves the selection by rows instead of scrolling. Page Up and Page Down step a single row like
// the arrows.
void TRFElementsView::KeyDown(Word &aKey, TShiftState aShift)
{
    if (aKey != VK_UP && aKey != VK_DOWN && aKey != VK_PRIOR && aKey != VK_NEXT && aKey != VK_HOME && aKey != VK_END) {
        TRFControl::KeyDown(aKey, aShift);
        return;
    }
    const std::vector<TRFIContact *> rows = ElementRows();
    Integer current = -1;
    // The focused row gives the starting point, as it tells duplicates of an element apart. If it
    // is gone, the first row of the selected element serves; with neither, current stays -1.
    if (TRFIContact *focused = RowOf(FLastFocusedItem)) {
        const auto it = std::find(rows.begin(), rows.end(), focused);
        if (it != rows.end())
            current = static_cast<Integer>(it - rows.begin());
    }
    if (current < 0 && FSelectedElement)
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->element == FSelectedElement) {
                current = static_cast<Integer>(i);
                break;
            }
    const Integer count = static_cast<Integer>(rows.size());
    Integer next = -1;
    // -1 means no move. With three rows and current 2, Down gives 3, which is not below 3, so
    // nothing happens. With current -1, Down goes to row 0 and Up does nothing.
    switch (aKey) {
    case VK_UP:
    case VK_PRIOR:
        next = current > 0 ? current - 1 : -1;
        break;
    case VK_DOWN:
    case VK_NEXT:
        next = current + 1 < count ? current + 1 : -1;
        break;
    case VK_HOME:
        next = count > 0 ? 0 : -1;
        break;
    default:
        next = count > 0 ? count - 1 : -1;
        break;
    }
    if (next >= 0) {
        TRFIContact *row = rows[static_cast<size_t>(next)];
        // Keyboard moves do not call OnSelected.
        SelectRow(row, false);
        if (aKey != VK_HOME && aKey != VK_END)
            ScrollToItem(row, false, 0.2);
    }
    if ((aKey == VK_HOME || aKey == VK_END) && count > 0)
        TRFControl::KeyDown(aKey, aShift);
    // Zero marks the key as handled, also when the selection was already at an end and did not
    // move.
    aKey = 0;
}

void TRFElementsView::WndProc(TMessage &aMessage)
{
    // Second half of scrollToSelected(false): the row is looked up only now, so rows rebuilt since
    // the posting are found.
    if (aMessage.Msg == RM_ELEMENTS_VIEW_SCROLL_TO_SELECTED) {
        scrollToSelected(true);
        return;
    }
    if (aMessage.Msg == WM_TIMER && aMessage.WParam == ELEMENTS_VIEW_HARD_RELOAD_TIMER) {
        // The timer would otherwise keep firing; switching it off makes each restart good for one
        // reload.
        if (FHardReloadPostponeTimer)
            FHardReloadPostponeTimer->SetEnabled(false);
        // The user may have changed lists while the timer ran, and then the reload is no longer
        // wanted.
        if (FLastState == bmskApps) {
            // reloadLastApps rethrows, and no caller waits behind a timer message, so the failure
            // ends in the log.
            try {
                reloadLastApps();
            } catch (...) {
                LogException(QStringLiteral("TRFElementsView.doHardReloadPostpone"), std::current_exception());
            }
        }
        return;
    }
    TRFControl::WndProc(aMessage);
}

// Called while an item is on its way out. Without these checks the two pointers would go on
// referring to a deleted item and be used by the next key press or lookup.
void TRFElementsView::DoBeforeRemoveItem(TRFItem *aItem)
{
    if (aItem == FLastFocusedItem)
        FLastFocusedItem = nullptr;
    if (aItem == FFocusedContactGroup)
        FFocusedContactGroup = nullptr;
    TRFControl::DoBeforeRemoveItem(aItem);
}

// Tells the rows of changed elements to refresh. Catalogue 0 stands for all catalogues; any other
// value limits the work to rows of that one.
void TRFElementsView::MarkChangedRows(Integer aCatalog, const QList<TBaseElement *> *aChanged)
{
    if (!aChanged)
        return;
    for (TRFIContact *row : ElementRows()) {
        // A row already waiting to be set up again at drawing needs no second notice, which also
        // saves the linear search in aChanged.
        if (row->Has(dipDrawReInit))
            continue;
        // Guarded per row, so one failing element does not keep the rest from being marked.
        try {
            if (aCatalog != 0 && row->element->CatID() != aCatalog)
                continue;
            if (aChanged->contains(row->element))
                row->doInfoElChanged();
        } catch (...) {
            LogException(QStringLiteral("TRFElementsView.MarkChangedRows"), std::current_exception());
        }
    }
}

void TRFElementsView::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    // While hidden the view ignores notifications altogether; they are not stored for later.
    if (!Visible())
        return;
    switch (aMsg.Msg) {
    case RM_ELEMENTS_CONTACTS_CHANGED1:
    case RM_ELEMENTS_CONTACTS_CHANGED2:
        if (FLastState == bmskContacts)
            reloadContacts();
        break;
    case RM_CATALOGSTORE_ENDCASH:
        Format(false);
        break;
    case RM_IMAGE_CHANGED:
        Invalidate();
        break;
    case RM_CATALOG_CHANGED:
        // WParam carries the catalogue and LParam a pointer to the list of changed elements. The
        // list is only read during this call and not kept.
        if (aMsg.WParam == 0 || aMsg.WParam == 2 || aMsg.WParam == 4)
            MarkChangedRows(static_cast<Integer>(aMsg.WParam), reinterpret_cast<const QList<TBaseElement *> *>(aMsg.LParam));
        // A burst of changes while the applications show reloads them once, after it.
        if (FLastState == bmskApps)
            doHardReloadPostpone();
        Invalidate();
        break;
    case RM_ELEMENTS_NOTICES_CHANGED:
        if (FLastState == bmskLines)
            reloadLastForums();
        break;
    case RM_ELEMENTS_CHANNELS_CHANGED:
        if (FLastState == bmskLines)
            reloadLastForums();
        else if (FLastState == bmskApps)
            reloadLastApps();
        break;
    case RM_LAST_MESSAGES_TABLE_CHANGED:
    case RM_NOTIFY_ELEMENT_DRAFTS_CHANGED:
        // A cheap call here: FLastState already matches, so only rows past the stored ids are
        // read.
        if (FLastState == bmskLastMsgs)
            reloadLastMsg();
        break;
    case 3246:
    case 3248:
    case 3250:
    case 3251:
    case 3252:
        if (FLastState == bmskLastMarks)
            reloadLastMarks();
        break;
    case RM_NEW_HOUR:
        if (FLastState == bmskLastMsgs || FLastState == bmskLastMarks)
            Invalidate();
        break;
    // The rows' counts of unread messages changed: a read conversation loses its badge now,
    // not at the next rebuild.
    case RM_NEW_UNREAD_MESSAGES_COUNT:
        if (FLastState == bmskContacts || FLastState == bmskLastMsgs)
            Invalidate();
        break;
    case RM_NEW_UNREAD_NOTICES_COUNT:
    case 6088:
        if (FLastState == bmskLines)
            Invalidate();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- feed items of the popup menu

void TRFElementsView::fillPopupMenuItems(TMenuItem *aItems, TBaseElement *aElement)
{
    // Prepares a menu that may be used again and again: the feed items are found by name and made
    // only if missing. All of them are hidden first and shown again only over the feed list.
    if (!aItems)
        return;
    // Marks the items this method manages; items with another group index keep their visibility.
    constexpr Byte kFeedGroup = 123;
    Integer separator = -1;
    TMenuItem *pin = nullptr, *read = nullptr;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TMenuItem *item = aItems->Items(i);
        if (item->Name == QLatin1String("miTogleForumPinned"))
            pin = item;
        else if (item->Name == QLatin1String("miMarkForumAsRead"))
            read = item;
        if (item->GroupIndex() != kFeedGroup)
            continue;
        item->SetVisible(false);
        if (item->Caption() == QLatin1String("-"))
            separator = i;
    }
    // Remembered because a click later delivers only the menu item, not the element it was opened
    // for.
    FPopupElement = aElement;
    if (FLastState != bmskLines)
        return;
    // No separator of the feed group exists yet, so one goes to the top of the menu and the feed
    // items follow it.
    if (separator < 0) {
        auto *line = new TMenuItem();
        line->SetCaption(QStringLiteral("-"));
        line->SetGroupIndex(kFeedGroup);
        aItems->Insert(0, line);
        separator = 0;
    }
    aItems->Items(separator)->SetVisible(true);
    Integer at = separator + 1;
    // Takes the pointer by reference, so a newly made item is also known to the caller. The insert
    // position moves behind the item whether it was made or found: with the separator at 0, the
    // pin item lands at 1 and the read item at 2.
    const auto make = [&](TMenuItem *&aItem, const char *aName, const QString &aCaption) {
        if (!aItem) {
            aItem = new TMenuItem();
            aItem->Name = QLatin1String(aName);
            aItem->SetCaption(aCaption);
            aItem->SetGroupIndex(kFeedGroup);
            aItem->OnClick = [this](TComponent *aSender) { OnFeedMenuItem(aSender); };
            aItems->Insert(std::min(at, aItems->Count()), aItem);
        }
        at = aItems->IndexOf(aItem) + 1;
        aItem->SetEnabled(true);
    };
    make(pin, "miTogleForumPinned", QStringLiteral("Закрепить ленту"));
    // The check mark shows the current state, and OnFeedMenuItem asks for its opposite.
    pin->SetChecked(FData && aElement && FData->IsFeedPinned(aElement));
    pin->SetVisible(true);
    make(read, "miMarkForumAsRead", QStringLiteral("Пометить все как прочтенные"));
    Integer important = 0;
    // Offered only if the feed has unread notices; the important count is demanded by the call but
    // not used.
    read->SetVisible(FData && aElement && FData->UnreadNoticesOf(aElement, important) > 0);
}

void TRFElementsView::OnFeedMenuItem(TComponent *aSender)
{
    // Both feed items share this handler and are told apart by name, so the names must match those
    // given in fillPopupMenuItems.
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    if (!item || !FData || !FPopupElement)
        return;
    if (item->Name == QLatin1String("miTogleForumPinned"))
        FData->SetFeedPinned(FPopupElement, !item->Checked());
    else if (item->Name == QLatin1String("miMarkForumAsRead"))
        FData->MarkFeedRead(FPopupElement);
}

// ---------------------------------------------------------------- multi-select

bool TRFElementsViewMultiSelect::RowPicked(TRFIContact *aRow, TShiftState aShift)
{
    // Ctrl adds the row to the selection (or takes it out) and keeps the focused one; a
    // plain click starts anew.
    if (!(aShift & ssCtrl) || !FSelectedElement) {
        // Returning false lets MouseDown go on and select the row in the ordinary way. Ctrl
        // without a selected element is treated like a plain click.
        FSelList.clear();
        return false;
    }
    // With A selected, Ctrl on B and C gives the list B, C, and Ctrl on B again leaves C; A stays
    // the selected element throughout. Its own rows are never added, since fillSelectedList
    // supplies that element separately.
    const auto it = std::find(FSelList.begin(), FSelList.end(), aRow);
    if (it != FSelList.end())
        FSelList.erase(it);
    else if (aRow->element != FSelectedElement)
        FSelList.push_back(aRow);
    aRow->Changed();
    Invalidate();
    return true;
}

void TRFElementsViewMultiSelect::DoBeforeRemoveItem(TRFItem *aItem)
{
    // The list holds plain row pointers, so a row must leave it before it is destroyed, whatever
    // the reason for its removal.
    FSelList.erase(std::remove(FSelList.begin(), FSelList.end(), aItem), FSelList.end());
    TRFElementsView::DoBeforeRemoveItem(aItem);
}

// Appends to aList without clearing it: the selected element first, then the extra rows in the
// order they were picked. Nulls and elements already present are skipped, so two rows of one
// person give a single entry.
void TRFElementsViewMultiSelect::fillSelectedList(std::vector<TBaseElement *> *aList) const
{
    if (!aList)
        return;
    const auto add = [aList](TBaseElement *aElement) {
        if (aElement && std::find(aList->begin(), aList->end(), aElement) == aList->end())
            aList->push_back(aElement);
    };
    add(FSelectedElement);
    for (TRFIContact *row : FSelList)
        add(row->element);
}
