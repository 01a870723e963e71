/*
 * Keeps the call history in the SIPCALLS table and a list of its newest rows, by descending id, in
 * memory for display. SetBridge chooses the database and SetActive(true) then fills the list;
 * AddCall inserts a row and pulls it in through ReloadNew, while LoadNextPage extends the list
 * towards older calls. Deleting only raises SC_SYNCSTATE to 2 or 3, which hides the row from the
 * queries that fill the list. A separate pass, ActualizeDBOnly, refreshes the PHONES table and
 * ties calls without a contact to contacts with the same number. OnChanged reports changes to the
 * stored calls, OnReloaded a refreshed list.
 */
#include "ZUD/Telephony/Data/HistoryCalls.h"

#include "SDK/Log.h"
#include "SDK/PhoneNumbers.h"
#include "SDK/TextEncoding.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/Telephony/Data/SipMessages.h"

#include <QDateTime>

#include <algorithm>
#include <array>

namespace {

constexpr Integer kPhoneContactsCatID = 24;
// LoadRows reads these columns by position, so the order here and its field numbers must change
// together. The text ends inside the WHERE clause: callers append " AND ..." or " ORDER BY ...".
constexpr const char *kSelectRows = "SELECT SC_ID, SC_ELID, SC_CATID, SC_OUT1, SC_STATUS, SC_DATE, SC_DURATION, "
                                    "SC_NAME, SC_NUMBER FROM SIPCALLS WHERE SC_SYNCSTATE<2";

// Callers use the result as the number of rows changed; the duplicate flag is dropped.
int HistoryExec(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams)
{
    bool duplicate = false;
    return aBridge->ExecuteSQLC(aSQL, duplicate, aParams);
}

// Text that is not a number gives 0, because toLongLong returns 0 when it fails.
Int64 HistoryInt64(TADOSimpleBridge *aBridge, const QString &aSQL)
{
    return aBridge->ExecuteGetOneStr(aSQL, QStringLiteral("0")).toLongLong();
}

// Gives nullptr when the users catalog, its client or the catalog itself is absent, or when the
// catalog has another type; callers must test for it.
TPhoneCntCatalog *PhoneContacts()
{
    TCatalogUsers *users = UsersCatalog();
    TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr;
    return client ? dynamic_cast<TPhoneCntCatalog *>(client->GetCatalogByID(kPhoneContactsCatID)) : nullptr;
}

} // namespace

// 65 gives "01:05" and 3725 gives "01:02:05". Zero gives an empty text, not "00:00".
QString CallDurationText(Cardinal aSeconds)
{
    if (aSeconds == 0)
        return QString();
    const Cardinal h = aSeconds / 3600, m = aSeconds / 60 % 60, s = aSeconds % 60;
    if (h > 0)
        return QString::asprintf("%.2u:%.2u:%.2u", h, m, s);
    return QString::asprintf("%.2u:%.2u", m, s);
}

// A call with a duration shows it whatever its status. Without one, an outgoing call is explained
// by its status code, with an empty text for codes not listed, and an incoming call counts as
// refused for a nonzero status and as missed for 0.
QString CallResultText(const TCallHistoryRec &aRec)
{
    if (aRec.Duration > 0)
        return CallDurationText(aRec.Duration);
    if (aRec.Out) {
        switch (aRec.Status) {
        case -10: return QStringLiteral("Отмена");
        case 404: return QStringLiteral("Не в сети");
        case 408: return QStringLiteral("Нет ответа");
        case 486:
        case 487: return QStringLiteral("Занят");
        default: return QString();
        }
    }
    return aRec.Status != 0 ? QStringLiteral("Отказ") : QStringLiteral("Пропущен");
}

int CallImageIndex(const TCallHistoryRec &aRec)
{
    if (aRec.Duration == 0)
        return aRec.Out ? 5 : 2;
    return aRec.Out ? 4 : 3;
}

// Local time counted as if it were UTC: at UTC+3 the result is 10800 above the real epoch seconds.
// It can step back when the offset changes, which NewCallID has to withstand.
Int64 LocalWallClockNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toSecsSinceEpoch() + now.offsetFromUtc();
}

THistoryCalls::THistoryCalls() : Clock(&LocalWallClockNow) {}

THistoryCalls::~THistoryCalls()
{
    SetActive(false);
}

bool THistoryCalls::IsOpen() const
{
    return TADOSimpleBridge::GetIsOpened(FBridge);
}

// Deleted rows count too, since they still occupy their ids. The mark is never lowered here.
void THistoryCalls::RefreshMaxID()
{
    if (IsOpen())
        FMaxID = std::max<Cardinal>(FMaxID, static_cast<Cardinal>(HistoryInt64(FBridge, QStringLiteral("SELECT MAX(SC_ID) FROM SIPCALLS"))));
}

// The bridge is borrowed and not freed here. The list is closed before the switch and stays
// closed, so the caller must activate it again. FMaxID starts over because ids belong to one
// database.
void THistoryCalls::SetBridge(TADOSimpleBridge *aValue)
{
    if (aValue == FBridge)
        return;
    SetActive(false);
    FBridge = aValue;
    FMaxID = 0;
    // The newest date of the live rows is read at every reload: an index keeps that short.
    if (IsOpen())
        HistoryExec(FBridge, QStringLiteral("CREATE INDEX IF NOT EXISTS SIPCALLS_DATE ON SIPCALLS (SC_DATE)"), {});
    RefreshMaxID();
}

void THistoryCalls::SetActive(bool aValue)
{
    // Without an open database a request to activate counts as a request to deactivate.
    if (aValue && !IsOpen())
        aValue = false;
    if (aValue == FActive)
        return;
    // Must be set before ReloadAll, which returns at once while inactive. The focus is cleared as
    // well, so this reload does not page through the table in search of an old row.
    FActive = aValue;
    FFocID = -1;
    FRows.clear();
    if (FActive)
        ReloadAll();
}

// Ids follow the clock but always grow, as the list order and the paging by SC_ID need. If the
// clock gives 5000 and FMaxID is already 5000, from a second call in that second or a clock set
// back, the id is 5001.
Cardinal THistoryCalls::NewCallID()
{
    Int64 t = Clock();
    if (t > kIdBase)
        t -= kIdBase;
    const Cardinal id = static_cast<Cardinal>(t) > FMaxID ? static_cast<Cardinal>(t) : FMaxID + 1;
    FMaxID = id;
    return id;
}

void THistoryCalls::AddCall(Integer /*aID*/, const QString &aUri, TBaseElement *aElement, bool aOut, Int64 aStart,
                            Int64 aEnd, Integer aStatus)
{
    // Drawn before the test for an open database, so a call that cannot be stored still uses up an
    // id.
    const Cardinal id = NewCallID();
    TPhoneCntCatalog *contacts = PhoneContacts();
    if (!IsOpen())
        return;
    QString name;
    // The name is filled only through this look-up; when the caller passes an element, SC_NAME is
    // stored empty. If no element is found either, the row gets 0 in SC_ELID and SC_CATID, the
    // sign by which NameCallsOfChangedPhones later picks it up.
    if (!aElement && contacts)
        aElement = contacts->FindElementByUri(aUri, name);
    const QString number = GetSipUser(aUri);
    QString ext, bare;
    SplitPhoneExtension(number, ext, bare);
    const int added = HistoryExec(
        FBridge,
        QStringLiteral("INSERT INTO SIPCALLS (SC_ID, SC_ELID, SC_CATID, SC_OUT1, SC_STATUS, SC_DATE, SC_DURATION, SC_NAME, "
                       "SC_NUMBER, SC_NUMBER7, SC_SYNCSTATE, SC_SENDSTATE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0)"),
        {qint64(id), qint64(aElement ? aElement->ElID() : 0), qint64(aElement ? aElement->CatID() : 0), qint64(aOut ? 1 : 0),
         qint64(aStatus), qint64(aStart), qint64(aEnd - aStart), name, number, GetPhoneTail7(bare)});
    if (added > 0 && FActive)
        ReloadNew();
    // Fires even when the insert added no row.
    if (OnChanged)
        OnChanged();
}

int THistoryCalls::LoadRows(const QString &aSQL, const TSQLParams &aParams, bool aPrepend)
{
    // Rows are gathered apart and joined to FRows after the query, so an exception while reading
    // leaves the list as it was.
    std::vector<TCallHistoryRec> rows;
    FBridge->ForEachRow(aSQL, aParams, [&](const TBridgeRow &r) {
        TCallHistoryRec rec;
        rec.ID = static_cast<Cardinal>(r.GetStrField(0).toLongLong());
        rec.ElID = r.GetIntField(1);
        rec.CatID = r.GetIntField(2);
        rec.Out = r.GetIntField(3) == 1;
        rec.Status = r.GetIntField(4);
        rec.Date = r.GetStrField(5).toLongLong();
        rec.Duration = r.GetCardinalField(6);
        rec.Name = r.GetStrField(7);
        rec.Number = r.GetStrField(8);
        FMaxDate = std::max(FMaxDate, rec.Date);
        rows.push_back(std::move(rec));
        return true;
    });
    if (aPrepend) {
        FRows.insert(FRows.begin(), rows.begin(), rows.end());
    } else {
        // Only appended rows move the paging position. Prepended ones are newer, and taking their
        // last id would make the next page repeat rows already listed.
        if (!rows.empty())
            FLastLoadedScID = rows.back().ID;
        FRows.insert(FRows.end(), rows.begin(), rows.end());
    }
    return static_cast<int>(rows.size());
}

// Two signs end the paging: a page that came back short, or a last loaded id equal to the oldest
// live one. The second covers a table with exactly kPageSize rows, whose only page is full.
bool THistoryCalls::HasMore() const
{
    return !FPageEnded && !FRows.empty() && static_cast<Int64>(FLastLoadedScID) != FMinID;
}

// Continues below the last loaded id and not at a row offset, so calls added on top or deleted
// meanwhile neither repeat nor skip rows.
bool THistoryCalls::LoadNextPage()
{
    if (!FActive || !IsOpen() || FRows.empty())
        return false;
    const int n = LoadRows(QString::fromLatin1(kSelectRows) + QStringLiteral(" AND SC_ID<? ORDER BY SC_ID DESC LIMIT ?"),
                           {qint64(FLastLoadedScID), qint64(kPageSize)}, false);
    FPageEnded = n < kPageSize;
    return n > 0;
}

void THistoryCalls::ReloadAll()
{
    if (!FActive || !IsOpen())
        return;
    try {
        // The newest date and the oldest id of the live rows and the largest id of all, in one
        // statement (each an index look-up).
        FMaxDate = 0;
        FMinID = 0;
        FBridge->ForEachRow(QStringLiteral("SELECT (SELECT SC_DATE FROM SIPCALLS WHERE SC_SYNCSTATE<2 ORDER BY SC_DATE DESC LIMIT 1), "
                                           "(SELECT MIN(SC_ID) FROM SIPCALLS WHERE SC_SYNCSTATE<2), (SELECT MAX(SC_ID) FROM SIPCALLS)"),
                            {}, [this](const TBridgeRow &r) {
                                FMaxDate = r.GetStrField(0).toLongLong();
                                FMinID = r.GetStrField(1).toLongLong();
                                FMaxID = std::max<Cardinal>(FMaxID, static_cast<Cardinal>(r.GetStrField(2).toLongLong()));
                                return false;
                            });
        // Cleared only after the first query has succeeded; if that one throws, the old rows stay
        // on show.
        FRows.clear();
        FLastLoadedScID = 0;
        FPageEnded = false;
        const int n = LoadRows(QString::fromLatin1(kSelectRows) + QStringLiteral(" ORDER BY SC_ID DESC LIMIT ?"),
                               {qint64(kPageSize)}, false);
        FPageEnded = n < kPageSize;
        // A row focused before is found again, page after page.
        if (FFocID > 0)
            while (FocusedRow() < 0 && LoadNextPage()) {
            }
        // The paging above stops at the row or at the end of the table. A focused row that is gone
        // therefore loads every page before the focus is dropped.
        if (FocusedRow() < 0)
            FFocID = -1;
    } catch (const std::exception &e) {
        Log(QStringLiteral("ReloadAll ERROR ") + QString::fromUtf8(e.what()));
        FFocID = -1;
    }
    // Called after a failure as well, so the listener can show whatever rows remain.
    if (OnReloaded)
        OnReloaded();
}

void THistoryCalls::ReloadNew()
{
    if (!FActive || !IsOpen())
        return;
    // Rows of the newest date shown are read again: a call recorded in the same second as the
    // last one shown must not be missed. Those already listed are dropped.
    std::vector<Cardinal> shown;
    // Collected before LoadRows, which raises FMaxDate and puts the new rows into the same vector.
    for (const TCallHistoryRec &rec : FRows)
        if (rec.Date >= FMaxDate)
            shown.push_back(rec.ID);
    const int n = LoadRows(QString::fromLatin1(kSelectRows) + QStringLiteral(" AND SC_DATE>=? ORDER BY SC_ID DESC"),
                           {qint64(FMaxDate)}, true);
    // Suppose ids 7 and 8 are listed with the newest date and 9 is new. The query puts 9, 8, 7 in
    // front, so n is 3; 8 and 7 are removed from those three only, and their older copies further
    // down stay.
    if (!shown.empty()) {
        const auto fresh = FRows.begin() + n;
        const auto end = std::remove_if(FRows.begin(), fresh, [&shown](const TCallHistoryRec &aRec) {
            return std::find(shown.begin(), shown.end(), aRec.ID) != shown.end();
        });
        FRows.erase(end, fresh);
    }
    RefreshMaxID();
    if (OnReloaded)
        OnReloaded();
}

// Remembers the id and not the index, so the focus stays on its call when rows are put in front.
// An index outside the list clears the focus.
void THistoryCalls::SetFocusedRow(int aIndex)
{
    FFocID = aIndex >= 0 && aIndex < static_cast<int>(FRows.size()) ? static_cast<Integer>(FRows[aIndex].ID) : -1;
}

int THistoryCalls::FocusedRow() const
{
    if (FFocID < 0)
        return -1;
    for (size_t i = 0; i < FRows.size(); ++i)
        if (static_cast<Integer>(FRows[i].ID) == FFocID)
            return static_cast<int>(i);
    return -1;
}

// OnChanged runs between finding the row and erasing it, and also when nothing was changed. Its
// handler still sees the row in the list and must not reorder the list, as the index is used
// afterwards.
void THistoryCalls::DeleteFocused()
{
    const int row = FocusedRow();
    if (row < 0 || !IsOpen())
        return;
    const int changed = HistoryExec(FBridge, QStringLiteral("UPDATE SIPCALLS SET SC_SYNCSTATE=2 WHERE SC_ID=?"), {qint64(FFocID)});
    if (OnChanged)
        OnChanged();
    if (changed <= 0)
        return;
    FRows.erase(FRows.begin() + row);
    // The focus moves to the call that took the deleted one's place, or to the one before it if
    // the last was deleted. With a single row this passes -1, which clears the focus.
    SetFocusedRow(row < static_cast<int>(FRows.size()) ? row : row - 1);
}

void THistoryCalls::DeleteAll()
{
    if (!IsOpen())
        return;
    // Marks every row, those already at 2 included. All of them then fail the SC_SYNCSTATE<2 test,
    // and ReloadAll shows an empty list if the history is active.
    const int changed = HistoryExec(FBridge, QStringLiteral("UPDATE SIPCALLS SET SC_SYNCSTATE=3"), {});
    if (OnChanged)
        OnChanged();
    if (changed <= 0)
        return;
    FFocID = -1;
    FRows.clear();
    ReloadAll();
}

// Replaces the stored numbers of the phone contacts when the server time is newer than the one
// kept under PHONES24. Without both hooks set, or with a server time of 0, it does nothing. The
// database must be open.
void THistoryCalls::RebuildPhones()
{
    if (!PhoneContactsServerTime || !PhoneContactsTags)
        return;
    const Cardinal serverTime = PhoneContactsServerTime();
    const QString key = QStringLiteral("PHONES24");
    const Int64 synced = FBridge->ExecuteGetOneStr(QStringLiteral("SELECT ST_VALUE FROM CALLSYNCSTATE WHERE ST_KEY=?"),
                                                   QStringLiteral("0"), {key})
                             .toLongLong();
    if (serverTime == 0 || synced >= serverTime)
        return;
    // Limited to this catalog, so numbers of other catalogs in PHONES stay.
    HistoryExec(FBridge, QStringLiteral("DELETE FROM PHONES WHERE PH_CATID=?"), {qint64(kPhoneContactsCatID)});
    for (const auto &[elID, value] : PhoneContactsTags()) {
        if (elID <= 0)
            continue;
        QString name, email, url;
        TPhoneNumbers phones;
        // Each value is Base64 of UTF-8 XML. One contact may hold several numbers, and each
        // becomes a row with its index as PH_IID.
        ParsePhoneContactXML(QString::fromUtf8(Base64Decode(QString::fromLatin1(value))), name, email, url, phones);
        for (int i = 0; i < phones.GetCount(); ++i) {
            const TPhoneNumber &p = phones.GetPhoneNumbByIndex(i);
            QString ext, bare;
            SplitPhoneExtension(p.Number, ext, bare);
            HistoryExec(FBridge,
                        QStringLiteral("INSERT INTO PHONES (PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_DELST, PH_NUMB, PH_NUMB7) "
                                       "VALUES (?, ?, ?, ?, 0, ?, ?)"),
                        {qint64(i), qint64(elID), qint64(kPhoneContactsCatID), qint64(p.pType), p.Number, GetPhoneTail7(bare)});
        }
    }
    HistoryExec(FBridge, QStringLiteral("CREATE TABLE IF NOT EXISTS CALLSYNCSTATE (ST_KEY VARCHAR(64) PRIMARY KEY, ST_VALUE INTEGER)"), {});
    // Written last: if an exception ends the rebuild earlier, the old time remains and the next
    // run starts over from the delete.
    HistoryExec(FBridge, QStringLiteral("INSERT OR REPLACE INTO CALLSYNCSTATE (ST_KEY, ST_VALUE) VALUES (?, ?)"),
                {key, qint64(serverTime)});
}

void THistoryCalls::ActualizeDBOnly()
{
    if (NameCallsOfChangedPhones() > 0 && FActive)
        ReloadAll();
}

// Returns the number of call and contact pairs found, not of calls: a number shared by two
// contacts gives two pairs for one call, and the pair written last stands.
int THistoryCalls::NameCallsOfChangedPhones()
{
    if (!IsOpen())
        return 0;
    try {
        // A failed rebuild is only logged; the pairing below goes on with the phones already
        // stored.
        RebuildPhones();
    } catch (...) {
        LogException(QStringLiteral("THistoryCalls.ActualizeDBOnly"), std::current_exception());
    }
    // A row written later has a greater rowid (a rewritten phone is deleted and inserted
    // again): the phones and the calls above the marks of the last run are all that can
    // pair anew, so a change of one person's phones reads a few rows, not every call.
    HistoryExec(FBridge, QStringLiteral("CREATE TABLE IF NOT EXISTS CALLSYNCSTATE (ST_KEY VARCHAR(64) PRIMARY KEY, ST_VALUE INTEGER)"), {});
    HistoryExec(FBridge, QStringLiteral("CREATE INDEX IF NOT EXISTS PHONES_NUMB ON PHONES (PH_NUMB)"), {});
    // The condition of this partial index matches the terms of the query below; SQLite can use
    // such an index only when the query implies its condition.
    HistoryExec(FBridge, QStringLiteral("CREATE INDEX IF NOT EXISTS SIPCALLS_UNNAMED ON SIPCALLS (SC_NUMBER) "
                                        "WHERE SC_ELID=0 AND SC_CATID=0"),
                {});
    // A mark not yet stored reads as 0, so the first run covers all rows.
    auto mark = [this](const char *aKey) {
        return FBridge->ExecuteGetOneStr(QStringLiteral("SELECT ST_VALUE FROM CALLSYNCSTATE WHERE ST_KEY=?"), QStringLiteral("0"),
                                         {QString::fromLatin1(aKey)})
            .toLongLong();
    };
    auto top = [this](const QString &aSQL) { return FBridge->ExecuteGetOneStr(aSQL, QStringLiteral("0")).toLongLong(); };
    const qint64 phonesFrom = mark("PHONESROW"), callsFrom = mark("CALLSROW");
    // The upper bounds are read before the join and stored after it, so a row added in between
    // lies above the mark and is left for the next run.
    const qint64 phonesTo = top(QStringLiteral("SELECT MAX(rowid) FROM PHONES"));
    const qint64 callsTo = top(QStringLiteral("SELECT MAX(rowid) FROM SIPCALLS"));
    std::vector<std::array<qint64, 3>> found;
    // The first half pairs new phones with all unnamed calls, the second new calls with all
    // phones, and UNION drops pairs found by both. In SQLite, CROSS JOIN keeps the left table as
    // the outer loop, so the short range of new rows drives each half. With phone marks 40 and 42,
    // only phones 41 and 42 are looked up.
    FBridge->ForEachRow(
        QStringLiteral("SELECT SC_ID, PH_ELID, PH_CATID FROM PHONES CROSS JOIN SIPCALLS WHERE PHONES.rowid>? AND "
                       "PHONES.rowid<=? AND SIPCALLS.SC_NUMBER=PHONES.PH_NUMB AND SIPCALLS.SC_ELID=0 AND SIPCALLS.SC_CATID=0 "
                       "UNION SELECT SC_ID, PH_ELID, PH_CATID FROM SIPCALLS CROSS JOIN PHONES WHERE SIPCALLS.rowid>? AND "
                       "SIPCALLS.rowid<=? AND SIPCALLS.SC_ELID=0 AND SIPCALLS.SC_CATID=0 AND PHONES.PH_NUMB=SIPCALLS.SC_NUMBER"),
        {phonesFrom, phonesTo, callsFrom, callsTo}, [&](const TBridgeRow &r) {
            found.push_back({r.GetStrField(0).toLongLong(), r.GetIntField(1), r.GetIntField(2)});
            return true;
        });
    // The updates wait until the query has finished, so SIPCALLS is not changed while it is being
    // read.
    for (const auto &f : found)
        HistoryExec(FBridge, QStringLiteral("UPDATE SIPCALLS SET SC_ELID=?, SC_CATID=? WHERE SC_ID=?"), {f[1], f[2], f[0]});
    // The marks move only after the updates; an exception before this makes the next run take the
    // same range again.
    for (const auto &[key, value] : {std::pair{"PHONESROW", phonesTo}, std::pair{"CALLSROW", callsTo}})
        HistoryExec(FBridge, QStringLiteral("INSERT OR REPLACE INTO CALLSYNCSTATE (ST_KEY, ST_VALUE) VALUES (?, ?)"),
                    {QString::fromLatin1(key), value});
    return static_cast<int>(found.size());
}
