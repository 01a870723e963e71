/*
 * Keeps unsent composer texts both in memory and in the DRAFTS table of the history database.
 * Setting the bridge loads the live rows into FDrafts; after that setDraft and RemoveDraft write
 * the row first, change memory only when the write succeeded, and then send a change message. Both
 * draw on FMaxIncrOperID, whose next number goes into the row they write. Lookups read memory
 * only, so stored drafts are found only once a bridge has been set.
 */
#include "ZUD/Messages/Data/DraftController.h"

#include "ZUD/Messages/Data/MessagesDataServices.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "platform/DateTime.h"

namespace {

// The primary key leaves DRF_STATUS out, so a removed draft goes on holding the one row of its
// element, catalogue and type, and a new draft there has to reuse it.
const char *const kDraftsCreate =
    "CREATE TABLE DRAFTS (DRF_EL_ID INTEGER NOT NULL, DRF_CAT_ID INTEGER NOT NULL, DRF_TYPE INTEGER NOT NULL, "
    "DRF_STATUS INTEGER NOT NULL, DRF_DATE INTEGER NOT NULL, DRF_ACTION_INFO MEMO NOT NULL, DRF_CONTENT MEMO NOT NULL, "
    "OPERATION_INCREMENT_ID INTEGER NOT NULL, CONSTRAINT DRAFTS_KEYS PRIMARY KEY (DRF_EL_ID, DRF_CAT_ID, DRF_TYPE));";

constexpr Integer kDraftLive = 0;
constexpr Integer kDraftRemoved = 1;

void IdsOf(const TBase2IntIDObj *aElement, Integer &aID1, Integer &aID2)
{
    aID1 = 0;
    aID2 = 0;
    if (aElement)
        aElement->get2ID(aID1, aID2);
}

// A catalogue element, as the notices tell it: an element, but not one standing in for an
// object outside the catalogues (a task's composer target).
bool IsDraftCatalogElement(const TBase2IntIDObj *aElement)
{
    return dynamic_cast<const TBaseElement *>(aElement) && !dynamic_cast<const TObjectStandInElement *>(aElement);
}

} // namespace

void TDraftController::SetHistoryBridge(TADOSimpleBridge *aBridge)
{
    FBridge = aBridge;
    // The database going away (its object ends) leaves nothing to show.
    if (!aBridge) {
        FDrafts.Clear();
        FMaxIncrOperID = 0;
        return;
    }
    loadFromDB();
}

bool TDraftController::Opened() const { return TADOSimpleBridge::GetIsOpened(FBridge); }

// Starts from empty, so nothing of a former database remains. Both notices at the end go out even
// when the database is closed or reading threw, because the lists must then drop what they showed.
void TDraftController::loadFromDB()
{
    FMaxIncrOperID = 0;
    FDrafts.Clear();
    if (Opened()) {
        THistoryDBGuard guard;
        try {
            bool created = true;
            if (!FBridge->ColumnExist(QStringLiteral("DRAFTS"), QStringLiteral("DRF_EL_ID")))
                created = FBridge->ExecuteScript({QString::fromLatin1(kDraftsCreate)}) >= 0;
            if (created) {
                FBridge->ForEachRow(
                    QStringLiteral("SELECT DRF_TYPE, DRF_CAT_ID, DRF_EL_ID, DRF_DATE, DRF_ACTION_INFO, DRF_CONTENT "
                                   "FROM DRAFTS WHERE DRF_STATUS=?"),
                    {kDraftLive}, [&](const TBridgeRow &aRow) {
                        auto draft = std::make_unique<TOneDraft>();
                        draft->dType = aRow.GetIntField(0);
                        draft->id1 = aRow.GetIntField(1);
                        draft->id2 = aRow.GetIntField(2);
                        draft->Date = aRow.GetIntField(3);
                        draft->ActionInfo = aRow.GetStrField(4);
                        draft->Text = aRow.GetStrField(5);
                        // FDrafts owns what it accepts; on -1 the ids are taken and the unique_ptr
                        // frees the rejected draft.
                        if (FDrafts.Add(draft.get()) >= 0)
                            draft.release();
                        return true;
                    });
                // Removed rows count too: with a live draft at 5 and a removed one at 8 the next
                // write gets 9, where live rows alone would give 6 to 8 out again.
                FMaxIncrOperID =
                    FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COALESCE(MAX(OPERATION_INCREMENT_ID), 0) FROM DRAFTS"), 0);
            } else {
                Log(QStringLiteral("TDraftController.loadFromDB: FAILED TO CREATE TABLE DRAFTS/") +
                    FBridge->GetLastExErrorAsStr());
            }
        } catch (...) {
            LogException(QStringLiteral("TDraftController.loadFromDB"), std::current_exception());
            FDrafts.Clear();
        }
    }
    PostKYTMessage(RM_NOTIFY_ELEMENT_DRAFTS_CHANGED, static_cast<WPARAM>(-1), 0);
    PostKYTMessage(RM_DRAFTS_OF_OBJECTS_CHANGED, static_cast<WPARAM>(-1), 0);
}

// A draft read from the table has ids only, so the first lookup that finds it ties the caller's
// object to it. That pointer is borrowed, and a later lookup with another object of the same ids
// does not change it.
TOneDraft *TDraftController::getDraft(Integer aType, TBase2IntIDObj *aElement)
{
    TOneDraft *draft = FDrafts.getWithID2Obj(aType, aElement);
    if (draft && !draft->Element)
        draft->Element = aElement;
    return draft;
}

QString TDraftController::getDraftText(Integer aType, TBase2IntIDObj *aElement)
{
    const TOneDraft *draft = getDraft(aType, aElement);
    return draft ? draft->Text : QString();
}

bool TDraftController::setDraft(Integer aType, TBase2IntIDObj *aElement, const QString &aText,
                                const QString &aActionInfo)
{
    if (!aElement)
        return false;
    // Whitespace alone counts as empty. A result of -1 means there was no draft to remove, which
    // is success here; only -2 is a failure.
    if (aText.trimmed().isEmpty())
        return RemoveDraft(aType, aElement) != -2;
    TOneDraft *draft = getDraft(aType, aElement);
    // Saving the same text and action again writes nothing, sends no notice and keeps the old
    // date, and it succeeds even with the database closed.
    if (draft && draft->Text == aText && draft->ActionInfo == aActionInfo)
        return true;
    if (!Opened())
        return false;
    Integer id1, id2;
    IdsOf(aElement, id1, id2);
    const Int64 date = DateTimeToUnix(NowUTC());
    // FMaxIncrOperID itself moves only after the write, so a failed attempt uses up no number.
    const Integer operID = FMaxIncrOperID + 1;
    int rows = 0;
    {
        THistoryDBGuard guard;
        // The update revives the row a removed draft left behind; the insert serves a key that has
        // no row. Both share one value list, so ?1 to ?8 must stand for the same columns in each.
        rows = FBridge->ExecLikeReplace(
            QStringLiteral("UPDATE DRAFTS SET DRF_STATUS=?1, DRF_DATE=?2, DRF_ACTION_INFO=?3, DRF_CONTENT=?4, "
                           "OPERATION_INCREMENT_ID=?5 WHERE DRF_CAT_ID=?6 AND DRF_EL_ID=?7 AND DRF_TYPE=?8"),
            QStringLiteral("INSERT INTO DRAFTS (DRF_STATUS, DRF_DATE, DRF_ACTION_INFO, DRF_CONTENT, "
                           "OPERATION_INCREMENT_ID, DRF_CAT_ID, DRF_EL_ID, DRF_TYPE) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
            {kDraftLive, static_cast<qlonglong>(date), aActionInfo, aText, operID, id1, id2, aType});
    }
    if (rows <= 0) {
        Log(QStringLiteral("TDraftController.setDraft: the draft was not written/") + FBridge->GetLastExErrorAsStr());
        return false;
    }
    FMaxIncrOperID = operID;
    if (draft) {
        draft->Text = aText;
        draft->ActionInfo = aActionInfo;
        draft->Date = date;
    } else {
        auto fresh = std::make_unique<TOneDraft>();
        fresh->dType = aType;
        fresh->id1 = id1;
        fresh->id2 = id2;
        fresh->Element = aElement;
        fresh->Text = aText;
        fresh->ActionInfo = aActionInfo;
        fresh->Date = date;
        if (FDrafts.Add(fresh.get()) >= 0)
            fresh.release();
        // Sent only when a draft is new in memory; an edit of an existing one sends just the draft
        // notice.
        PostKYTMessageImageChanged(aType, aElement);
    }
    PostKYTMessageDraftChanged(aType, aElement);
    return true;
}

int TDraftController::RemoveDraft(Integer aType, TBase2IntIDObj *aElement)
{
    if (!aElement)
        return -1;
    Integer id1, id2;
    IdsOf(aElement, id1, id2);
    const Integer operID = FMaxIncrOperID + 1;
    bool written = false;
    if (Opened()) {
        THistoryDBGuard guard;
        written = FBridge->ExecuteSQL(QStringLiteral("UPDATE DRAFTS SET DRF_STATUS=?, OPERATION_INCREMENT_ID=? WHERE "
                                                     "DRF_CAT_ID=? AND DRF_EL_ID=? AND DRF_TYPE=?"),
                                      QStringLiteral("TDraftController.RemoveDraft"),
                                      {kDraftRemoved, operID, id1, id2, aType});
    }
    if (!written) {
        // No row to mark: a draft that is not in memory is gone already, one that is stays.
        if (!FDrafts.ContainsID(aType, id1, id2))
            return -1;
        Log(QStringLiteral("TDraftController.RemoveDraft: the row was not marked removed"));
        return -2;
    }
    FMaxIncrOperID = operID;
    // The update does not test the old status, so a row may be marked while memory holds no such
    // draft; the result is then -1 and the notice still goes out.
    const int result = FDrafts.RemoveID(aType, id1, id2);
    PostKYTMessageDraftChanged(aType, aElement);
    return result;
}

void TDraftController::PostKYTMessageDraftChanged(Integer aType, TBase2IntIDObj *aElement)
{
    if (!aElement)
        return;
    const UINT msg = IsDraftCatalogElement(aElement) ? RM_NOTIFY_ELEMENT_DRAFTS_CHANGED : RM_DRAFTS_OF_OBJECTS_CHANGED;
    PostKYTMessage(msg, static_cast<WPARAM>(aType), reinterpret_cast<LPARAM>(aElement));
}

void TDraftController::PostKYTMessageImageChanged(Integer, TBase2IntIDObj *aElement)
{
    // A null element fails the dynamic_cast, so this test also guards the get2ID call below.
    if (!IsDraftCatalogElement(aElement))
        return;
    Integer id1, id2;
    aElement->get2ID(id1, id2);
    PostKYTMessage(RM_IMAGE_CHANGED, static_cast<WPARAM>(id1), static_cast<LPARAM>(id2));
}

TDraftController *GetDraftController()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    if (!services)
        return nullptr;
    if (!services->DraftController)
        services->DraftController = std::make_unique<TDraftController>();
    return services->DraftController.get();
}

// Does not make the controller: without one the answer is false. A hit goes through getDraft and
// so may set the draft's Element.
bool DraftExists(Integer aType, TBase2IntIDObj *aElement)
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    return services && services->DraftController && services->DraftController->getDraft(aType, aElement);
}
