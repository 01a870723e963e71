#pragma once
// One message of a task's conversation as the task windows hold it: a row of HISTORY with
// its par data (a par is a numbered sub-item of a task that can be assigned, taken in work,
// done and verified), the sorted container of the messages of one task, the read-only
// queries the task windows run on HISTORY and TASK_EDITED, and the par rules those windows
// share: the par status scale, the task status from its par counts, the natural order of
// par names, the next free par number and the splitting of a typed text into pars.
//
// Main thread, except the creation of a message from a row, which a background reader of
// the history may do before handing the objects over.
#include "SDK/UnitSortList.h"
#include "platform/WinTypes.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class TBaseElement;
class TBridgeRow;
class TTaskMsg;

// The par status scale (HISTORY.MSG_PAR_STATUS): below 100 no par (a named par below 100 was
// cancelled, 0 by the par menu), 70 an automatic par (one that carries a recurrence), 100
// not done, 101..199 partly done (the value minus 100 is the percentage), 200 done, 201..205
// done and refused on verification, 206..210 done and verified.
constexpr Integer PAR_STATUS_CANCELLED = 0;
constexpr Integer PAR_STATUS_AUTO = 70;
constexpr Integer PAR_STATUS_NEW = 100;
constexpr Integer PAR_STATUS_DONE = 200;
constexpr Integer PAR_STATUS_REFUSED = 205;
constexpr Integer PAR_STATUS_TESTED = 210;

// The columns of a HISTORY row in the order the readers address them (0 to 13). Listed by
// name, so that a table made by an older version with another column order reads the same.
extern const char *const TASK_HISTORY_COLUMNS;

class TTaskOneParInfo
{
public:
    TTaskOneParInfo() { Clear(); }
    // Status 0, empty texts, ids 0, cached elements dropped.
    void Clear();
    // All values of the source; nil clears.
    void CopyFrom(const TTaskOneParInfo *aSourceParInfo);

    // The executor and the user working on the par in the users catalogue: nil for 0; the
    // element found is kept until the id changes.
    TBaseElement *ParExecutorEl();
    TBaseElement *ParCurrExecEl();

    Integer FStatus = 0;
    QString FParName;
    Integer FParExecutorID = 0;
    QString FAutoParSchedule;
    Integer FParCurrExecID = 0;
    TBaseElement *FParExecutorElement = nullptr;
    TBaseElement *FParCurrExecElement = nullptr;
};

class TTaskOneMsg : public TBaseType
{
public:
    // With a row, reads it (loadFrom); else everything 0.
    explicit TTaskOneMsg(const TBridgeRow *aCursor = nullptr);
    ~TTaskOneMsg() override;
    TTaskOneMsg(const TTaskOneMsg &) = delete;
    TTaskOneMsg &operator=(const TTaskOneMsg &) = delete;

    // A HISTORY row read by position (TASK_HISTORY_COLUMNS). Par data is made only when the
    // row names a par or carries a positive par number; existing par data takes the row's
    // values (status 0 and empty texts when the row has none).
    void loadFrom(const TBridgeRow &aCursor);
    // Only from another TTaskOneMsg; FRFData and FMsgEmpty are not copied.
    void Assign(TBaseType *aSource) override;
    // KYTID + ",parName=" + ParName + ";".
    QString GetReport() const;
    // "<Задача №A15 #A17 пункт "name">": the par part only for a par (IsParNow), its name cut
    // to 15 characters and "~", quotation marks made apostrophes and angle brackets square.
    QString GetParLink(const TTaskMsg &aTask) const;

    Cardinal SerID() const { return FSerID; }
    Cardinal NumID() const { return FNumID; }
    Cardinal SenderID() const { return FSenderID; }
    void SetSenderID(Cardinal aValue) { FSenderID = aValue; }
    Cardinal DateCreate() const { return FDateCreate; }
    Cardinal DateMod() const { return FDateMod; }
    Cardinal UserMod() const { return FUserMod; }
    TTaskOneParInfo *ParInfo() const { return FParInfo.get(); }
    bool IsFirstMsg() const { return FFirstMsg; }
    const QString &MsgXMLTemp() const { return FMSGXMLTemp; }

    Integer State() const { return FParInfo ? FParInfo->FStatus : 0; }
    QString ParName() const { return FParInfo ? FParInfo->FParName : QString(); }
    Integer ParExecutorID() const { return FParInfo ? FParInfo->FParExecutorID : 0; }
    Integer ParCurrExecID() const { return FParInfo ? FParInfo->FParCurrExecID : 0; }
    bool IsAutoSkin() const { return FParInfo && State() == PAR_STATUS_AUTO; }
    bool IsParNow() const { return FParInfo && !FParInfo->FParName.isEmpty() && FParInfo->FStatus > 99; }
    bool IsParDone() const { return FParInfo && State() >= PAR_STATUS_DONE; }
    bool IsParTested() const { return FParInfo && FParInfo->FStatus > 209; }
    bool IsInWork() const { return IsParNow() && !IsParDone() && ParCurrExecID() != 0; }
    QString AutoParSchedule() const { return FParInfo ? FParInfo->FAutoParSchedule : QString(); }
    void SetAutoParSchedule(const QString &aValue);
    // The message's number text ("A17"; the number alone for server id 0).
    QString KYTID() const;
    // ParName; KYTID for an unnamed automatic par; prefixed "X.Family." for a par assigned to
    // a user (the family name cut to 9 characters when longer than 10).
    QString ParViewName();

    Cardinal FSerID = 0;
    Cardinal FNumID = 0;
    Cardinal FDateCreate = 0;
    Cardinal FDateMod = 0;
    Cardinal FUserMod = 0;
    Cardinal FSenderID = 0;
    std::unique_ptr<TTaskOneParInfo> FParInfo;
    // The item group showing the message in the history view; not owned.
    void *FRFData = nullptr;
    bool FFirstMsg = false;
    bool FMsgEmpty = false;
    QString FMSGXMLTemp;
};

// The messages of one task sorted by (server id, number id). Messages loaded again enter
// through EnsureAssignCanFreeItem: the stored one takes the new values, the copy is freed.
class TTaskOneMsgContainer : public THash2IDList<TTaskOneMsg>
{
public:
    explicit TTaskOneMsgContainer(bool aOwnObjects = true) : THash2IDList<TTaskOneMsg>(aOwnObjects) {}
    TTaskMsg *TaskObj = nullptr;
    // The first message in key order whose par name is exactly aParName; nil when none.
    TTaskOneMsg *GetItemByParName(const QString &aParName) const;

protected:
    void ExtractKey(TTaskOneMsg *aItem, Integer &id1, Integer &id2) const override;
};

// A typed par: its name ("1.", "2.1.") and its text.
struct TParRec
{
    QString ParName;
    QString ParMsg;
};
using TParsArr = std::vector<TParRec>;

// 100 plus the done percentage (truncated), and "done/count"; 100 and empty for no pars.
Integer GetParStatusByCounts(Integer aParCount, Integer aDoneCount, QString &aText);
// The natural par order (<0, 0, >0): automatic pars first (the later one first), then the
// names compared token by token, digit runs as numbers ("1.2" < "1.10" < "2." < "10.").
int CompareTaskOneMsgByPar(const TTaskOneMsg *aLeft, const TTaskOneMsg *aRight);
int CompareParNames(const QString &aLeft, const QString &aRight);
// The name of a new par: one more than the largest leading number of the par names, and ".".
QString GetNextParNumber(const TTaskOneMsgContainer *aContainer);
// Splits a typed text into pars: a line whose first word (leading blanks skipped, ended by a
// blank or tab) is longer than one character, starts with a digit and holds "." opens a par
// named by that word; other lines join the head text or the open par's text by CR LF. Names
// already used (earlier in the list or in the container) become the smallest free "N.";
// aNamesChanged tells whether any did. Returns the number of pars.
int ParseTextToPars(const QString &aText, TParsArr &aPars, QString &aHeadText, const TTaskOneMsgContainer *aContainer,
                    bool &aNamesChanged);
// The quoted names of the text's pars joined by ", ", cut after 24 characters with "..."
// when more follow, " *" when names were changed. Returns the number of pars.
int GetParsListText(const QString &aText, QString &aListText, const TTaskOneMsgContainer *aContainer);

// --- read-only queries on the program's task controller's history database; empty, 0 or
// false without a controller or with its database closed. Values are bound.
// The latest XML among the messages of a task.
QString GetTaskLastXML(Integer aSerID, Integer aNumID);
// The recurrence text ("period_task_params") of the latest XML of a task.
QString GetTaskPeriodParams(Integer aSerID, Integer aNumID);
// The number of pars of a task that somebody works on.
int CountParsInWork(Integer aSerID, Integer aNumID);
// One message row; nil when absent.
std::unique_ptr<TTaskOneMsg> LoadTaskOneMsg(Integer aSerID, Integer aNumID);
QString GetTaskMsgXML(Integer aSerID, Integer aNumID);
QString GetTaskMsgParName(Integer aSerID, Integer aNumID);
Cardinal GetTaskMsgDateCreated(Integer aSerID, Integer aNumID);
// The messages of a task whose XML holds aSearch (as typed, no wildcards), oldest first.
struct TTaskMsgHit
{
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    Cardinal DateCreated = 0;
};
std::vector<TTaskMsgHit> SearchTaskMsgs(Integer aTaskSerID, Integer aTaskNumID, const QString &aSearch);
// The versions of an edited message, oldest first, then its current version (whose author is
// the user who made the last edit).
struct TTaskMsgVersion
{
    Cardinal Date = 0;
    Integer UserID = 0;
    QString XML;
};
std::vector<TTaskMsgVersion> GetTaskMsgVersions(Integer aSerID, Integer aNumID);
// Every message of a task in the order of creation into the container; with
// aAboveIncrement only rows changed after that change counter.
void LoadTaskOneMsgs(Integer aTaskSerID, Integer aTaskNumID, TTaskOneMsgContainer &aContainer,
                     Cardinal aAboveIncrement = 0);
