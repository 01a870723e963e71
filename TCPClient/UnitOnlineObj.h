#pragma once
// Online objects: small named records of the signed-in user that the server keeps for all
// his machines (interface settings, flags, reminders...). An object is a set of tags (name,
// value, date of the last local change not yet sent), identified by a message type. Its
// local copy lives in SEROBJ of the history database; the server's copy is merged with the
// local changes by modification time. Prepared buffers that must reach the server stay in
// SENDBUF until the server confirmed them, so that they are sent again after a restart.
//
// In the XML form a value is written as it is, unless it holds its own closing tag: such a
// value is written with the attribute esc="1" and its markup characters as entities, so
// that it reads back whole; files and copies written without the attribute read as before.
//
// Threads: the container and its objects belong to the main thread.
#include "TCPClient/KYTJobs.h"
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TADOSimpleBridge;
class TOnlineClient;
class TSendKYTBufJob;
struct TGETPM4;

enum TStoreType : Byte { stXml, stIni, stPlainText };

enum TOnlineObjState : Byte { oosLoaded, oosGUILoaded, oosDBOpIns, ooOnline, ooGoOnline };
enum TOnlineObjAction : Byte { ooaLoading, ooaMerging, ooaStoreSended, ooaRcving, ooaNeedSend };

// A set of enumeration values, one bit each.
template <typename E>
class TByteSet
{
public:
    bool Contains(E aValue) const { return (FBits & (1u << aValue)) != 0; }
    void Include(E aValue) { FBits = static_cast<Byte>(FBits | (1u << aValue)); }
    void Exclude(E aValue) { FBits = static_cast<Byte>(FBits & ~(1u << aValue)); }
    void Clear() { FBits = 0; }

private:
    Byte FBits = 0;
};

struct TSyncTag
{
    QString FTagName;
    Cardinal Date = 0;
    QString Value;
};

class TSyncTags
{
public:
    int Count() const { return static_cast<int>(FObjList.size()); }
    void Clear();
    TSyncTag *GetItemByIndex(int aIndex) { return FObjList[static_cast<size_t>(aIndex)].get(); }
    TSyncTag *GetItemByTag(const QString &aName);
    int IndexOfTag(const QString &aTagName) const;
    QString GetTagValue(const QString &aTagName) const;
    // A value that differs: the tag (created when missing) takes it and the current time.
    void SetTagValue(const QString &aTagName, const QString &Value);
    bool GetTagBoolValue(const QString &aTagName) const;
    // aDefValue when the tag is missing.
    bool GetTagBoolValueDef(const QString &aTagName, bool aDefValue) const;
    void SetTagBoolValue(const QString &aTagName, bool Value);
    // Decimal values (0 when the text is not a number); writing 0 writes an empty value
    // when AutoRemoveEmptyTags.
    Cardinal GetTagCrdValue(const QString &aTagName) const;
    void SetTagCrdValue(const QString &aTagName, Cardinal Value);
    Int64 GetTagInt64Value(const QString &aTagName) const;
    void SetTagInt64Value(const QString &aTagName, Int64 Value);
    // The value with its markup entities undone / applied.
    QString GetTagEscapeValue(const QString &aTagName) const;
    void SetTagEscapeValue(const QString &aTagName, const QString &Value);
    // The value as a comma-separated list: adds the item unless some (trimmed) item equals
    // it; removes every item equal to it.
    void addToCommaArrayValue(const QString &aTagName, const QString &aArrItemValue);
    void delFromCommaArrayValue(const QString &aTagName, const QString &aArrItemValue);
    // Moves the tag right behind aTagAfter (to the front when aTagAfter is missing) and
    // stamps "xreposition"; nothing when the tag is missing or aTagAfter is the last tag.
    void PutTagAfter(const QString &aTagName, const QString &aTagAfter);
    // Compares two sets kept in name order: names only here go to aDeletedTags, names only
    // in aOther to aAddedTags, names in both with other values (aOther's tag) to
    // aModifiedTags. Any result set may be nullptr.
    void MergeWith(const TSyncTags &aOther, TSyncTags *aDeletedTags, TSyncTags *aModifiedTags, TSyncTags *aAddedTags) const;
    QString GetStoreLine(int aIndex, bool aIgnoreDate) const;
    QString GetTagsAsString() const;
    void LoadFromContent(const QString &aContent, bool aIgnoreDate);
    // Sets a tag without an event (creating it when missing).
    TSyncTag *PutTag(const QString &aName, const QString &aValue, Cardinal aDate);
    void DeleteTag(int aIndex);

    TEvent<> OnChange;
    bool AutoRemoveEmptyTags = true;
    TStoreType StoreType = stXml;
    // The clock of tag dates (UTC seconds); replaceable by tests.
    static std::function<Cardinal()> &Clock();

private:
    std::vector<std::unique_ptr<TSyncTag>> FObjList;
    std::map<QString, TSyncTag *> FSortStrKeys;
};

class TOnlineObjContainer;

class TOnlineObjInfo
{
public:
    TOnlineObjInfo(TOnlineObjContainer *aOwner, Cardinal aObjID, TStoreType aStoreType, bool aForHistory);

    Cardinal LocTime() const { return FLocTime; }
    Cardinal SerTime() const { return FSerTime; }
    Cardinal ObjID() const { return FObjID; }
    bool ForHistory() const { return FForHistory; }
    bool HighPriority = false;
    TSyncTags &Tags() { return *FTags; }
    TByteSet<TOnlineObjState> &ObjState() { return FObjState; }
    TByteSet<TOnlineObjAction> &ObjActions() { return FObjActions; }

    void BeginUpdate();
    void EndUpdate();
    void Changed();
    void CancelChanges() { FChangeCount = 0; }
    // A change dated aDate (from another source of the user's): ignored when older than the
    // server copy or than the tag's own change; otherwise taken and reported.
    void UpdateTagValue(const QString &aTagName, const QString &aValue, Cardinal aDate);
    // The server's copy is still to come in this session: requested, or the session (or
    // the account) is only starting.
    bool GetIsSynchStarting() const;
    QString GetContentForDB() const;
    QString GetContentForServer() const;
    void LoadFromDB();
    void StoreToDB();
    // The server confirmed the object as sent at aSerDate.
    void Sended(Cardinal aSerDate);
    // The server's copy of aSerDate: merged with the local changes made after it.
    void Rcved(Cardinal aSerDate, const QByteArray &aSerCnt);
    // Takes a pushed copy as it is.
    void TakePushed(Cardinal aSerDate, const QByteArray &aSerCnt);

    TEvent<TOnlineObjInfo *> OnChanged;
    const void *FJobPtr = nullptr;

private:
    friend class TOnlineObjContainer;
    void TagsChanged();
    void DoChanged();
    void ConnectTags();
    QString Decode(const QByteArray &aBytes) const;

    TOnlineObjContainer *FOwner;
    Cardinal FLocTime = 0;
    // Read by the stored-state request on the connection's thread right after logon.
    std::atomic<Cardinal> FSerTime{0};
    Cardinal FObjID;
    bool FForHistory;
    int FUpdateCount = 0;
    int FChangeCount = 0;
    std::unique_ptr<TSyncTags> FTags;
    TByteSet<TOnlineObjAction> FObjActions;
    TByteSet<TOnlineObjState> FObjState;
};

class TOnlineObjContainer
{
public:
    TOnlineObjContainer();
    ~TOnlineObjContainer();
    TOnlineObjContainer(const TOnlineObjContainer &) = delete;
    TOnlineObjContainer &operator=(const TOnlineObjContainer &) = delete;

    TOnlineObjInfo *GetRefOnlineObj(Cardinal aID, TStoreType aStoreType, bool aForHistory);
    TOnlineObjInfo *GetObjByID(Cardinal aID) const;
    bool IsAllSubscribed() const;
    static Cardinal GetActualType(Cardinal aType);

    // Requests the objects not yet online: high priority (right after logon) also sends
    // every buffer still waiting in SENDBUF.
    void SessionStarted(bool aHightPriority);
    void SessionEnd();
    // Keeps the buffer in SENDBUF and queues the job; the row goes when the server
    // confirmed it. False when the job could not be queued (the row stays for the next
    // session start).
    bool SendKYTBuf(const std::shared_ptr<TSendKYTBufJob> &aSendJob);

    // The server's copy of one object (a stored-object answer record).
    void OnGETPM4Rcved(const TGETPM4 &cRec, const QByteArray &cContent);
    // Done handler of the stored-object requests; also takes a received multi-object
    // message (the answer of a low-priority request).
    void OnZUDRcvd(const TIdJobPtr &aJob);
    // The session hook: pushed copies of objects from the user's other machines.
    void OnRIPMRcv(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aDone);

    TADOSimpleBridge *ADOBridge() const { return FADOBridge; }
    void SetADOBridge(TADOSimpleBridge *aValue);
    TOnlineClient *OnlineClient() const { return FOnlineClient; }
    void SetOnlineClient(TOnlineClient *aValue);
    // The signed-in user: objects are his, and only he (or the server) may push them.
    Cardinal UserID = 0;
    bool UserChanging = false;
    Integer LastSendID() const { return FLastSendID; }

private:
    void OnObjChanged(TOnlineObjInfo *aObj);
    void OnZUDSent(const TIdJobPtr &aJob);
    void OnKytBufSent(const TIdJobPtr &aJob);
    void TakeAnswerState(TOnlineObjInfo *aObj);
    void ApplyRecord(TOnlineObjInfo *aObj, Integer aStatus, Cardinal aTime, const QByteArray &aContent);
    bool IsOnlineNow() const;

    Integer FLastSendID = 0;
    Integer FCountSubscrAll = 0;
    TADOSimpleBridge *FADOBridge = nullptr;
    TOnlineClient *FOnlineClient = nullptr;
    std::vector<std::unique_ptr<TOnlineObjInfo>> FObjects;
};

// The program's container (set by the program object); nullptr without one.
TOnlineObjContainer *GetOnlineObjContainer();
void SetOnlineObjContainer(TOnlineObjContainer *aContainer);
