#pragma once
// Where stored short messages were last read up to: per message type, the last server ids
// received, kept in table INFOMSG of a local database so that the next request starts there;
// the highest ids of a batch counted before they are written; and small containers of
// (server id, number id) points that receipt code uses to track messages.
#include "SDK/UnitSortList.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class TADOSimpleBridge;

// The creation text of INFOMSG, the same in every database that has the table.
extern const char *const SQL_CREATE_INFOMSG;

struct TMaxShortMsgInfo
{
    Integer UserID = 0;
    Cardinal MsgType = 0;
    Cardinal SerID = 0;
    Cardinal NumID = 0;
};
using TMaxShortMsgInfoArr = std::vector<TMaxShortMsgInfo>;

// The highest number id seen per (user, type, server id) in a batch.
class TMaxShortMsgCnt
{
public:
    // A new (aUserID, aMsgType, aSerID) is appended; a known one keeps the greater number id.
    void AddMsgInfo(Integer aUserID, Cardinal aMsgType, Cardinal aSerID, Cardinal aNumID);
    void Clear() { FMaxShortMsgInfoArr.clear(); }
    int Count() const { return static_cast<int>(FMaxShortMsgInfoArr.size()); }
    const TMaxShortMsgInfo &Item(int aIndex) const { return FMaxShortMsgInfoArr.at(static_cast<size_t>(aIndex)); }

private:
    TMaxShortMsgInfoArr FMaxShortMsgInfoArr;
};

// The store of last ids, bound to one database. Nothing here raises: a closed database
// gives empty answers and stores nothing.
class TMsgsIDStorage
{
public:
    TMsgsIDStorage() = default;
    ~TMsgsIDStorage();
    TMsgsIDStorage(const TMsgsIDStorage &) = delete;
    TMsgsIDStorage &operator=(const TMsgsIDStorage &) = delete;

    TADOSimpleBridge *Bridge() const { return FBridge; }
    // Binds to the bridge (not owned) and creates INFOMSG in its database when missing.
    void SetBridge(TADOSimpleBridge *aValue);

    // The "after these ids" argument of a request by number for a message type: 8 bytes per
    // stored row, server id then number id, each unsigned 32-bit little-endian. Returns the
    // number of rows (the count read so far when reading fails).
    int GetMaxInfoStr(Integer aMsgType, QByteArray &aContent);
    // The same rows as "id=SERID:NUMID|" each, for the log.
    QString GetMaxInfoStrForLog(Integer aMsgType);
    // Sets the last number id of (server id, type), adding the row when there is none.
    void StoreMsgInfo(Cardinal aSerID, Cardinal aNumID, Cardinal aMsgType);
    // StoreMsgInfo for every entry in order.
    void StoreMaxInfo(const TMaxShortMsgCnt &aMaxShortMsgCnt);

private:
    TADOSimpleBridge *FBridge = nullptr;
};

class TShortMsgPoint : public TBaseType
{
public:
    TShortMsgPoint(Integer aSerID, Integer aNumID) : SerID(aSerID), NumID(aNumID) {}
    // Server id first, then number id, both signed.
    int CompareWith(Integer aSerID, Integer aNumID) const { return CompareIds(SerID, NumID, aSerID, aNumID); }

    Integer SerID;
    Integer NumID;
};

class TShortMsgTimePoint : public TShortMsgPoint
{
public:
    TShortMsgTimePoint(Integer aSerID, Integer aNumID, Cardinal aDate) : TShortMsgPoint(aSerID, aNumID), Date(aDate) {}

    Cardinal Date; // UTC Unix seconds
};

// Points in arrival order until sorted; searched by bisection while sorted.
class TShortMsgPointContainer
{
public:
    TShortMsgPointContainer();

    void Clear();
    int Count() const { return static_cast<int>(FList.size()); }
    TShortMsgPoint *GetItemByIndex(int Index) const;
    int Add(Integer aSerID, Integer aNumID);
    int AddUniq(Integer aSerID, Integer aNumID);
    void Sort();
    bool Sorted() const { return FSorted; }
    int IndexOf(Integer aSerID, Integer aNumID) const;
    bool Remove(Integer aSerID, Integer aNumID);
    void Delete(int aIndex);

private:
    int FindInSortedList(Integer aSerID, Integer aNumID) const;

    std::vector<std::unique_ptr<TShortMsgPoint>> FList;
    bool FSorted = false;
    std::unique_ptr<TShortMsgPoint> FShortMsgPoint; // the search key
};

// Time points in arrival order, searched linearly.
class TShortMsgTimePointList
{
public:
    void Clear() { FList.clear(); }
    int Count() const { return static_cast<int>(FList.size()); }
    TShortMsgTimePoint *GetShortMsgTimePointByIndex(int Index) const;
    TShortMsgTimePoint *GetShortMsgTimePointByID(Integer aSerID, Integer aNumID) const;
    void Add(Integer aSerID, Integer aNumID, Cardinal aDate);
    // Absent: added, true. Present: its date set when asked, false.
    bool AddUniq(Integer aSerID, Integer aNumID, Cardinal aDate, bool aModifyDateIfExist);
    // Absent: added, true. Present with an older date: the date raised, true. Else false.
    bool UpDate(Integer aSerID, Integer aNumID, Cardinal aNewDate);
    int IndexOf(Integer aSerID, Integer aNumID) const;
    // The index the point had (it is freed), -1 when absent.
    int Remove(TShortMsgTimePoint *aObj);
    int Remove(Integer aSerID, Integer aNumID);
    void Delete(int aIndex);

private:
    std::vector<std::unique_ptr<TShortMsgTimePoint>> FList;
};

// Time points kept in ascending (server id, number id) order.
class TShortMsgTimePointSet
{
public:
    // Absent: inserted in its place, true. Present: its date raised to aDate when older;
    // true when it changed.
    bool AddOrRaiseDate(Integer aSerID, Integer aNumID, Cardinal aDate);
    int Count() const { return static_cast<int>(FList.size()); }
    const TShortMsgTimePoint &Item(int aIndex) const { return *FList.at(static_cast<size_t>(aIndex)); }

private:
    std::vector<std::unique_ptr<TShortMsgTimePoint>> FList;
};
