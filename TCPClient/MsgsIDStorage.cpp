/*
 * Keeps message ids, pairs of a SerID and a NumID, in memory and in the INFOMSG table.
 * TMaxShortMsgCnt collects the highest NumID for each user, type and SerID; TMsgsIDStorage writes
 * such values through the bridge and reads them back by type. The remaining classes are in-memory
 * lists that own their points and match them with CompareWith, some of them with a date for each
 * point. The container searches by halves only while it is sorted, and the set relies on its list
 * staying in order.
 */
#include "TCPClient/MsgsIDStorage.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "platform/Classes.h"
#include "platform/Thread.h"

#include <QtEndian>

#include <algorithm>

// The key includes IM_NUMID, so the database would accept several rows for one IM_SERID and
// IM_TYPE. StoreMsgInfo avoids that by trying an update before it inserts.
const char *const SQL_CREATE_INFOMSG = "CREATE TABLE [INFOMSG]\r\n(\r\n  [IM_SERID] INTEGER not null,\r\n  [IM_NUMID] INTEGER not null,\r\n"
                                       "  [IM_TYPE] INTEGER not null,\r\n     CONSTRAINT CUSERSKEYS PRIMARY KEY (IM_SERID, IM_NUMID, IM_TYPE)\r\n);";

namespace {

void ThreadsLog(const QString &aText)
{
    Log(aText, 0, LogClassOf<TThread>());
}

[[noreturn]] void IndexError(int aIndex)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(aIndex));
}

// Ids are kept as the signed 32-bit numbers the server's unsigned ids read as, so that a
// stored id reads back as the same 32 bits.
QVariant AsStored(Cardinal aValue)
{
    // The cast to Integer brings in the sign and the widening keeps it: 4294967295 is stored as
    // -1.
    return static_cast<qlonglong>(static_cast<Integer>(aValue));
}

} // namespace

// ---------------------------------------------------------------- TMaxShortMsgCnt

void TMaxShortMsgCnt::AddMsgInfo(Integer aUserID, Cardinal aMsgType, Cardinal aSerID, Cardinal aNumID)
{
    for (TMaxShortMsgInfo &info : FMaxShortMsgInfoArr)
        if (info.UserID == aUserID && info.MsgType == aMsgType && info.SerID == aSerID) {
            // Both sides are unsigned, so ids above 2147483647 still count as higher. The numbers
            // 5, 9 and 7 for one key leave 9.
            if (aNumID > info.NumID)
                info.NumID = aNumID;
            return;
        }
    FMaxShortMsgInfoArr.push_back({aUserID, aMsgType, aSerID, aNumID});
}

// ---------------------------------------------------------------- TMsgsIDStorage

TMsgsIDStorage::~TMsgsIDStorage()
{
    // Another storage may have taken the bridge over in SetBridge, so the link is cleared only if
    // it still leads here. FBridge must be null or still alive at this point.
    if (FBridge && FBridge->FMsgIdStorage == this)
        FBridge->FMsgIdStorage = nullptr;
}

void TMsgsIDStorage::SetBridge(TADOSimpleBridge *aValue)
{
    if (aValue == FBridge)
        return;
    if (FBridge && FBridge->FMsgIdStorage == this)
        FBridge->FMsgIdStorage = nullptr;
    FBridge = aValue;
    if (!FBridge)
        return;
    FBridge->FMsgIdStorage = this;
    // The table is created only if the bridge is open at this moment. A repeated call with the
    // same bridge returns at the first test, so open the bridge before setting it.
    if (FBridge->GetIsOpened() && !FBridge->ColumnExist(QStringLiteral("INFOMSG"), QStringLiteral("IM_SERID")))
        FBridge->ExecuteSQL(QString::fromLatin1(SQL_CREATE_INFOMSG), QStringLiteral("TMsgsIDStorage create INFOMSG"));
}

// Each row adds eight bytes, SerID then NumID, little-endian on any host: SerID 1 and NumID 258
// give 01 00 00 00 02 01 00 00.
int TMsgsIDStorage::GetMaxInfoStr(Integer aMsgType, QByteArray &aContent)
{
    aContent.clear();
    int count = 0;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return 0;
    try {
        TBridgeSelect q(FBridge);
        q.Execute(QStringLiteral("SELECT IM_SERID, IM_NUMID FROM INFOMSG WHERE IM_TYPE=?"), {aMsgType});
        while (!q.Eof()) {
            char pair[8];
            qToLittleEndian<quint32>(q.GetCardinalField(0), pair);
            qToLittleEndian<quint32>(q.GetCardinalField(1), pair + 4);
            aContent.append(pair, sizeof pair);
            ++count;
            q.MoveNext();
        }
    } catch (...) {
        LogException(QStringLiteral("TMsgsIDStorage.GetMaxInfoStr"), std::current_exception());
    }
    // After a failure halfway the pairs read so far are kept, and the count still matches them.
    return count;
}

QString TMsgsIDStorage::GetMaxInfoStrForLog(Integer aMsgType)
{
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return QString();
    try {
        QString text;
        TBridgeSelect q(FBridge);
        q.Execute(QStringLiteral("SELECT IM_SERID, IM_NUMID FROM INFOMSG WHERE IM_TYPE=?"), {aMsgType});
        for (; !q.Eof(); q.MoveNext())
            text += QStringLiteral("id=%1:%2|").arg(q.GetIntField(0)).arg(q.GetIntField(1));
        return text;
    } catch (...) {
        return QString();
    }
}

void TMsgsIDStorage::StoreMsgInfo(Cardinal aSerID, Cardinal aNumID, Cardinal aMsgType)
{
    if (!FBridge)
        return;
    try {
        bool duplicate = false;
        // This order fits the placeholders of both statements, which is why the INSERT names
        // IM_NUMID first.
        const TSQLParams values = {AsStored(aNumID), AsStored(aSerID), AsStored(aMsgType)};
        // A result of 0 is taken as no row for this SerID and type yet. The update does not
        // compare numbers, so a lower one replaces a higher one; finding the maximum is left to
        // TMaxShortMsgCnt.
        if (FBridge->ExecuteSQLC(QStringLiteral("UPDATE INFOMSG SET IM_NUMID=? WHERE IM_SERID=? AND IM_TYPE=?"), duplicate, values) == 0)
            FBridge->ExecuteSQLC(QStringLiteral("INSERT INTO INFOMSG (IM_NUMID, IM_SERID, IM_TYPE) VALUES (?, ?, ?)"), duplicate, values);
    } catch (...) {
        LogException(QStringLiteral("TMsgsIDStorage.StoreMsgInfo"), std::current_exception());
    }
}

void TMsgsIDStorage::StoreMaxInfo(const TMaxShortMsgCnt &aMaxShortMsgCnt)
{
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return;
    try {
        for (int i = 0; i < aMaxShortMsgCnt.Count(); ++i) {
            const TMaxShortMsgInfo &info = aMaxShortMsgCnt.Item(i);
            // StoreMsgInfo catches its own failures, so one row that cannot be written does not
            // stop the rest.
            StoreMsgInfo(info.SerID, info.NumID, info.MsgType);
        }
    } catch (...) {
        LogException(QStringLiteral("TMsgsIDStorage.StoreMaxInfo"), std::current_exception());
    }
}

// ---------------------------------------------------------------- TShortMsgPointContainer

TShortMsgPointContainer::TShortMsgPointContainer() : FShortMsgPoint(std::make_unique<TShortMsgPoint>(0, 0))
{
}

void TShortMsgPointContainer::Clear()
{
    FList.clear();
}

TShortMsgPoint *TShortMsgPointContainer::GetItemByIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        IndexError(Index);
    return FList[static_cast<size_t>(Index)].get();
}

int TShortMsgPointContainer::Add(Integer aSerID, Integer aNumID)
{
    FList.push_back(std::make_unique<TShortMsgPoint>(aSerID, aNumID));
    // The point goes to the end whatever its ids, so IndexOf has to search one by one until the
    // next Sort, which may also change the returned index.
    FSorted = false;
    return Count() - 1;
}

int TShortMsgPointContainer::AddUniq(Integer aSerID, Integer aNumID)
{
    const int at = IndexOf(aSerID, aNumID);
    return at >= 0 ? at : Add(aSerID, aNumID);
}

void TShortMsgPointContainer::Sort()
{
    if (FSorted)
        return;
    std::stable_sort(FList.begin(), FList.end(),
                     [](const auto &a, const auto &b) { return a->CompareWith(b->SerID, b->NumID) < 0; });
    FSorted = true;
}

int TShortMsgPointContainer::IndexOf(Integer aSerID, Integer aNumID) const
{
    // With duplicates the two ways can differ: the linear search returns the first match, the
    // other whichever it meets.
    if (FSorted)
        return FindInSortedList(aSerID, aNumID);
    for (int i = 0; i < Count(); ++i)
        if (FList[static_cast<size_t>(i)]->CompareWith(aSerID, aNumID) == 0)
            return i;
    return -1;
}

int TShortMsgPointContainer::FindInSortedList(Integer aSerID, Integer aNumID) const
{
    if (FList.empty())
        return -1;
    // This point is shared by the searches of the container, so the method writes although it is
    // const. Searches on one container must not overlap.
    FShortMsgPoint->SerID = aSerID;
    FShortMsgPoint->NumID = aNumID;
    const TShortMsgPoint &key = *FShortMsgPoint;
    const int last = Count() - 1;
    // The minus turns the result round: c is negative when the wanted pair lies before the item,
    // positive when it lies after it.
    int c = -FList.front()->CompareWith(key.SerID, key.NumID);
    if (c < 0)
        return -1;
    if (c == 0)
        return 0;
    c = -FList.back()->CompareWith(key.SerID, key.NumID);
    if (c > 0)
        return -1;
    if (c == 0)
        return last;
    ThreadsLog(QStringLiteral("TShortMsgPointContainer.FindInSortedList ") + QStringLiteral("serid=%1, numid=%2").arg(aSerID).arg(aNumID) +
               QStringLiteral("before while"));
    int result = -1;
    int lo = 0, hi = last;
    // Both ends are ruled out by now, so the pair can only lie strictly between lo and hi. With
    // five points and a missing pair between the first two, mid is 2, then 1, and the loop stops
    // at lo 0 and hi 1 with -1.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        c = -FList[static_cast<size_t>(mid)]->CompareWith(key.SerID, key.NumID);
        if (c == 0) {
            result = mid;
            break;
        }
        (c < 0 ? hi : lo) = mid;
    }
    ThreadsLog(QStringLiteral("TShortMsgPointContainer.FindInSortedList after while"));
    return result;
}

bool TShortMsgPointContainer::Remove(Integer aSerID, Integer aNumID)
{
    const int at = IndexOf(aSerID, aNumID);
    if (at < 0)
        return false;
    Delete(at);
    return true;
}

void TShortMsgPointContainer::Delete(int aIndex)
{
    if (aIndex < 0 || aIndex >= Count())
        IndexError(aIndex);
    FList.erase(FList.begin() + aIndex); // removing keeps the order
}

// ---------------------------------------------------------------- TShortMsgTimePointList

TShortMsgTimePoint *TShortMsgTimePointList::GetShortMsgTimePointByIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        IndexError(Index);
    return FList[static_cast<size_t>(Index)].get();
}

TShortMsgTimePoint *TShortMsgTimePointList::GetShortMsgTimePointByID(Integer aSerID, Integer aNumID) const
{
    const int at = IndexOf(aSerID, aNumID);
    return at < 0 ? nullptr : FList[static_cast<size_t>(at)].get();
}

void TShortMsgTimePointList::Add(Integer aSerID, Integer aNumID, Cardinal aDate)
{
    FList.push_back(std::make_unique<TShortMsgTimePoint>(aSerID, aNumID, aDate));
}

// True means a new point only; an overwritten date, which may also be an earlier one, returns
// false.
bool TShortMsgTimePointList::AddUniq(Integer aSerID, Integer aNumID, Cardinal aDate, bool aModifyDateIfExist)
{
    TShortMsgTimePoint *p = GetShortMsgTimePointByID(aSerID, aNumID);
    if (!p) {
        Add(aSerID, aNumID, aDate);
        return true;
    }
    if (aModifyDateIfExist)
        p->Date = aDate;
    return false;
}

bool TShortMsgTimePointList::UpDate(Integer aSerID, Integer aNumID, Cardinal aNewDate)
{
    TShortMsgTimePoint *p = GetShortMsgTimePointByID(aSerID, aNumID);
    if (!p) {
        Add(aSerID, aNumID, aNewDate);
        return true;
    }
    // The date only moves forward: with 100 stored, 90 changes nothing and returns false, while
    // 120 is stored and returns true.
    if (p->Date < aNewDate) {
        p->Date = aNewDate;
        return true;
    }
    return false;
}

int TShortMsgTimePointList::IndexOf(Integer aSerID, Integer aNumID) const
{
    for (int i = 0; i < Count(); ++i)
        if (FList[static_cast<size_t>(i)]->CompareWith(aSerID, aNumID) == 0)
            return i;
    return -1;
}

// Compares addresses, not ids. The object is destroyed with its entry, so aObj must not be used
// after a successful call.
int TShortMsgTimePointList::Remove(TShortMsgTimePoint *aObj)
{
    for (int i = 0; i < Count(); ++i)
        if (FList[static_cast<size_t>(i)].get() == aObj) {
            FList.erase(FList.begin() + i);
            return i;
        }
    return -1;
}

int TShortMsgTimePointList::Remove(Integer aSerID, Integer aNumID)
{
    const int at = IndexOf(aSerID, aNumID);
    if (at >= 0)
        FList.erase(FList.begin() + at);
    return at;
}

void TShortMsgTimePointList::Delete(int aIndex)
{
    // Unlike the container's Delete, this ignores a bad index, so the -1 of a failed search does
    // no harm.
    if (aIndex >= 0 && aIndex < Count())
        FList.erase(FList.begin() + aIndex);
}

// ---------------------------------------------------------------- TShortMsgTimePointSet

bool TShortMsgTimePointSet::AddOrRaiseDate(Integer aSerID, Integer aNumID, Cardinal aDate)
{
    int at = 0;
    // The list must already be in CompareWith order. The probe has the same sign as c in
    // FindInSortedList.
    const TBisectOutcome outcome = Bisect(
        Count(), [&](int i) { return -FList[static_cast<size_t>(i)]->CompareWith(aSerID, aNumID); }, at);
    if (outcome == TBisectOutcome::Found) {
        if (at < 0)
            return false;
        TShortMsgTimePoint &p = *FList[static_cast<size_t>(at)];
        if (p.Date < aDate) {
            p.Date = aDate;
            return true;
        }
        return false;
    }
    auto point = std::make_unique<TShortMsgTimePoint>(aSerID, aNumID, aDate);
    if (outcome == TBisectOutcome::InsertAt)
        FList.insert(FList.begin() + at, std::move(point));
    else
        FList.push_back(std::move(point));
    // True reports a change, either a new point or a later date.
    return true;
}
