/*
 * Stores the user's notifications in the UCBMSG table of the history database, shows them through
 * skins and exchanges them with the server. Received and pushed messages go to the worker thread
 * once it exists, else are handled in place; both ways end in ProcessShortMsg, which inserts,
 * answers or removes a row. Rows with send status 1 go out through SendAll, AsyncSendAll and
 * OnSendAllDone. SetHistoryBridge must bind an open database before rows can be stored. The
 * bridge, its generation, the counters, the id stores and the group in flight are shared between
 * threads under THistoryDBGuard, which is taken nested.
 */
#include "ZUD/Boards/Data/UnitUserCallBack.h"

#include "SDK/AppTime.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

#include <QStringList>
#include <QtEndian>

namespace {

// The limit given to BufReadSizedStr for a notification's content and for an answer, so the length
// field of a received message cannot ask for more than 4194304.
constexpr Int64 kMaxUCBText = 4 * 1024 * 1024;

// The order of the columns is a contract: ReadUCBRow reads SELECT * by index and the INSERT in
// ProcessShortMsg gives all 16 values without names. A new column belongs at the end, where ALTER
// TABLE puts it too. The primary key makes a notification unique by type and SID.
const char *const kCreateUCB =
    "CREATE TABLE [UCBMSG]\r\n(\r\n  [UCB_TYPE] INTEGER not null,\r\n  [UCB_SID] CHAR(32),\r\n  [UCB_UID] CHAR(32),\r\n"
    "  [UCB_STATUS] INTEGER not null,\r\n  [UCB_SEND_STATUS] INTEGER not null,\r\n  [UCB_DATEADD] INTEGER null,\r\n"
    "  [UCB_DATEMOD] INTEGER null,\r\n  [UCB_DATESTART] INTEGER null,\r\n  [UCB_DATEEND] INTEGER null,\r\n"
    "  [UCB_CONTENT] TEXT NULL, \r\n  [UCB_ANSWER] TEXT NULL, \r\n  [UCB_ANSWER_USERID] INTEGER NULL, \r\n"
    "  [INCREMENT_ID]\t\tINTEGER NULL, \r\n  [OPERATION_INCREMENT_ID] INTEGER NULL, \r\n"
    "  [UCB_PRIORITY] INTEGER NULL,   [UCB_IS_DIALOG] INTEGER NULL,      CONSTRAINT UCBMSGKEYS PRIMARY KEY "
    "(UCB_TYPE, UCB_SID))";

// The duplicate flag is dropped here, so a caller has only the returned number to judge by;
// DBUpdate and the answer branch of ProcessShortMsg take a value above 0 as rows changed.
int UCBExec(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams = {})
{
    bool duplicate = false;
    return aBridge->ExecuteSQLC(aSQL, duplicate, aParams);
}

int UCBPriority(const QString &aContent)
{
    return GetContentTagInt(QStringLiteral("eventpriority"), aContent, 0);
}

// The test is for a part of the skin's name, in capitals: EVENT_CUSTOM_DIALOG gives 1, a content
// without a skin tag gives 0.
int UCBIsDialog(const QString &aContent)
{
    return GetContentTagValue(QStringLiteral("skin"), aContent, QString()).contains(QLatin1String("DIALOG")) ? 1 : 0;
}

} // namespace

// The database form of a 16-byte key: 32 capital hexadecimal digits, as the CHAR(32) columns hold.
// A shorter key is filled with zero bytes and a longer one cut, so UserKey(258) gives "0201" and
// 28 zeros. Rows are found by comparing this text, so writing and searching must both go through
// here.
QString UCBKeyText(const QByteArray &aKey)
{
    return QString::fromLatin1(aKey.left(16).leftJustified(16, '\0').toHex().toUpper());
}

// Expects the columns in the order of kCreateUCB, so the select must be SELECT * or name the first
// twelve in that order. The increment ids, the priority and the dialog flag are not read.
TUCBRow ReadUCBRow(const TBridgeSelect &aSelect)
{
    // Times are 64-bit: the text of the column keeps all of them.
    const auto wide = [&aSelect](int aIndex) { return aSelect.FieldStr(aIndex).toLongLong(); };
    TUCBRow r;
    r.Type = aSelect.FieldInt(0);
    r.SID = aSelect.FieldStr(1);
    r.UID = aSelect.FieldStr(2);
    r.Status = aSelect.FieldInt(3);
    r.SendStatus = aSelect.FieldInt(4);
    r.DateAdd = wide(5);
    r.DateMod = wide(6);
    r.DateStart = wide(7);
    r.DateEnd = wide(8);
    r.Content = aSelect.FieldStr(9);
    r.Answer = aSelect.FieldStr(10);
    r.AnswerUserID = wide(11);
    return r;
}

TUCBViews &UCBViews()
{
    return TBoardsDataServices::Required().Views;
}

TKYTUserCallBack::TKYTUserCallBack(TComponent *aOwner)
    : TBaseSendKytScrObject(aOwner), FKytEvents(std::make_unique<TKYTEvents>(nullptr))
{
    FItem.Caption = QStringLiteral("KYT");
    FItem.CBType = UCB_TYPE_KYT;
    // The handler holds a bare pointer to this object, which is why the destructor drops
    // FKytEvents before the worker and the storage go.
    FKytEvents->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { OnKYTMessage(aSender, aMsg); });
}

// The order matters: queued sends and session events stop first, then the worker is joined, as it
// calls ProcessItem and StoreBatchIds of this object. Only then may the id storage lose its
// bridge.
TKYTUserCallBack::~TKYTUserCallBack()
{
    // A sending run on the background queue ends before anything it reads goes.
    FTaskGuard.Close();
    FKytEvents.reset();
    try {
        FThread.reset();
    } catch (...) {
        LogException(QStringLiteral("TKYTUserCallBack.Destroy"), std::current_exception());
    }
    FLifetime.Close();
    FMsgIDStorage.SetBridge(nullptr);
}

bool TKYTUserCallBack::IsOpen() const
{
    return TADOSimpleBridge::GetIsOpened(FBridge);
}

bool TKYTUserCallBack::GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType)
{
    // Notifications travel as base type 9 only: the same subtype under another base type
    // (a private message, an online object...) is someone else's message.
    return aMsgBaseType == UCB_BASE_TYPE && aMsgSubType == FItem.CBType;
}

// The user id as a notification address: four bytes, lowest first, then twelve zero bytes. User
// 258 becomes 02 01 00 00 and zeros; ProcessShortMsg compares the addressee of a message with this
// form.
QByteArray TKYTUserCallBack::UserKey(Cardinal aUserID)
{
    QByteArray key(16, '\0');
    qToLittleEndian<quint32>(aUserID, key.data());
    return key;
}

QByteArray TKYTUserCallBack::UserGuid() const
{
    return UserKey(FUserID);
}

QString TKYTUserCallBack::ServiceDescription(Cardinal aType) const
{
    return QStringLiteral("служба ") + (aType == FItem.CBType ? FItem.Caption : QString::number(aType));
}

// Takes a pushed message. A missing or failed job is left unhandled for the caller. With a worker
// the job outlives this call in its queue, so aFreeOnFinish is cleared; without one it is
// processed before returning.
void TKYTUserCallBack::RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled)
{
    (void)aFreeOnFinish;
    if (!aJob || aJob->ErrorCode() != 0)
        return;
    aHandled = true;
    if (FThread) {
        aFreeOnFinish = false;
        FThread->AddJob(aJob);
    } else {
        ProcessJob(aJob);
    }
}

void TKYTUserCallBack::DoDone()
{
    // Going offline ends the subscription, so Active falls back here and rises again when
    // DoNeedSubscribe queues a new one.
    TBaseSendKytScrObject::DoDone();
    if (FObjState.Contains(srsOffline))
        FItem.Active = false;
}

// True means that the subscription was queued, not that the server confirmed it: Active is set at
// that moment. Offline, with the item disabled or with the job refused by the session, the result
// is false.
bool TKYTUserCallBack::DoNeedSubscribe()
{
    TOnlineClient *s = Session();
    if (!s || !s->GetIsOnline())
        return false;
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent(FLifetime, this, &TBaseSendKytScrObject::OnSubscrSent));
    if (FItem.Enabled) {
        auto job = std::make_shared<TSScrOnlineObj>(nullptr, cmdSubscribePM, 0, FItem.CBType,
                                                    MakeMsgType(FItem.CBType, UCB_BASE_TYPE), 0);
        job->Description = ServiceDescription(FItem.CBType);
        group->AddJob(job);
    }
    if (group->Count() == 0 || !s->AddJob(group))
        return false;
    if (FItem.Enabled)
        FItem.Active = true;
    return true;
}

// Chooses how to ask for missed notifications: by the message numbers already stored when there
// are some, else by time, from 0. A failed read of the numbers counts as none known; what then
// arrives a second time meets the primary key of UCBMSG.
TIdJobPtr TKYTUserCallBack::CreateRcvJob(Cardinal aMsgType)
{
    QByteArray known;
    int rows = 0;
    try {
        rows = FMsgIDStorage.GetMaxInfoStr(static_cast<Integer>(aMsgType), known);
    } catch (const std::exception &) {
        rows = 0;
    }
    // The server keeps the notifications under the bare callback type (the subtype of the
    // pushed messages).
    std::shared_ptr<TCustomShortMsgJob> job;
    if (rows > 0)
        job = std::make_shared<TShortMsgJobNumb>(nullptr, nullptr, aMsgType, known);
    else
        job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, aMsgType, 0);
    job->Description = ServiceDescription(aMsgType);
    return job;
}

bool TKYTUserCallBack::DoNeedRecieve()
{
    TOnlineClient *s = Session();
    if (!s || !s->GetIsOnline())
        return false;
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent(FLifetime, this, &TKYTUserCallBack::OnRcvJobDone));
    group->KeepAllNoError = false;
    if (FItem.Enabled)
        group->AddJob(CreateRcvJob(FItem.CBType));
    // Nothing to receive counts as success, unlike in DoNeedSubscribe, where an empty group gives
    // false.
    if (group->Count() == 0)
        return true;
    return s->AddJob(group);
}

// Gets either a single receipt or the group made by DoNeedRecieve. Errors are logged, and whatever
// arrived is still processed: of two members with one failed, the good one goes on. OnRcvDone is
// told in each of these cases, failure included.
void TKYTUserCallBack::OnRcvJobDone(const TIdJobPtr &aJob)
{
    if (!aJob)
        return;
    if (auto single = std::dynamic_pointer_cast<TCustomShortMsgJob>(aJob)) {
        if (single->ErrorCode() != 0)
            Log(QStringLiteral("При получении типа %1 возникла ошибка \"%2\"").arg(single->MsgType()).arg(single->ErrorString()));
        else if (FThread)
            FThread->AddJob(aJob);
        else
            ProcessJob(aJob);
    } else if (auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob)) {
        if (group->ErrorCode() != 0)
            Log(QStringLiteral("При получении UCB возникла ошибка \"%1\"").arg(group->ErrorString()));
        // ProcessJob does not open groups, so without a worker the good members are handed to it
        // one by one; the worker gets the whole group.
        std::vector<TIdJobPtr> succeeded;
        for (int i = 0; i < group->Count(); ++i)
            if (TIdJobPtr member = group->GetJobByIndex(i); member && member->ErrorCode() == 0)
                succeeded.push_back(member);
        if (!succeeded.empty()) {
            // The worker takes the members that finished without error.
            if (FThread)
                FThread->AddJob(aJob);
            else
                for (const TIdJobPtr &member : succeeded)
                    ProcessJob(member);
        } else if (group->Count() > 0) {
            // Nothing of the receipt arrived: the whole group is reported once.
            Log(QStringLiteral("При получении UCB возникла ошибка \"%1\"").arg(group->FirstError()));
            // A handler that throws is removed, so it is not called for later failures.
            try {
                if (OnFaildRcv)
                    OnFaildRcv(aJob);
            } catch (...) {
                OnFaildRcv = nullptr;
            }
        }
    }
    OnRcvDone(aJob);
}

void TKYTUserCallBack::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    // A user change enables the controller whatever its parameters; RM_DB_READY does so only with
    // WParam 1.
    switch (aMsg.Msg) {
    case RM_USER_CHANGED:
    case RM_DB_READY:
        // The new user's (or the freshly opened) database is bound through the history
        // database's hand-over; here the controller only joins the session's receivers.
        if (aMsg.Msg == RM_USER_CHANGED || aMsg.WParam == 1)
            SetEnabled(true);
        break;
    case RM_ALLONLINEOBJRCVED:
        SessionStarted();
        break;
    // WParam is read as a pointer to zero-terminated text, so it must stay valid during the call;
    // LParam has to be 0 for it to be taken so.
    case RM_RUN_URL:
        // The link opener sends the address as its UTF-16 text.
        if (aMsg.LParam == 0 && aMsg.WParam != 0 &&
            QString::fromUtf16(reinterpret_cast<const char16_t *>(aMsg.WParam)) == QLatin1String("showucblist"))
            ShowUCBList();
        break;
    default:
        break;
    }
}

int TKYTUserCallBack::FillSkin(const TBridgeSelect &aSelect, TTagAttribs &aValues, QString &aContent)
{
    return FillSkin(ReadUCBRow(aSelect), aValues, aContent);
}

int TKYTUserCallBack::FillSkin(const TUCBRow &aRow, TTagAttribs &aValues, QString &aContent)
{
    aContent.clear();
    TCatalogUsers *users = UsersCatalog();
    if (!users)
        return -1;
    aValues.Clear();
    TTagAttribs content;
    content.SetContentAsXML(aRow.Content);
    // Yes/no events are shown with the custom dialog, which has the same inputs.
    QString skin = content.GetValue(QStringLiteral("skin"));
    // Done before the template is looked up, so the lookup already gets the custom dialog's name.
    skin.replace(QLatin1String("EVENT_DIALOG_YESNO"), QLatin1String("EVENT_CUSTOM_DIALOG"));

    TBaseCatalogClient *client = users->CatalogClient();
    const QString full = client ? client->GetFullSkinByType(skin, -1) : QString();
    static const QString editMarker = QStringLiteral("<edit ");
    const qsizetype editAt = full.indexOf(editMarker);
    // -1 means no edit part, 0 that no markup stands before it; neither leaves anything to show.
    // The marker ends with a space, so a tag such as "<editor>" is not taken for it.
    if (editAt <= 0)
        return -10;
    aContent = full.left(editAt);
    QString edit;
    const qsizetype editOpenEnd = full.indexOf(QLatin1Char('>'), editAt);
    if (editOpenEnd >= 0) {
        const qsizetype editEnd = full.indexOf(QLatin1String("</edit>"), editOpenEnd + 1);
        edit = editEnd < 0 ? full.mid(editOpenEnd + 1) : full.mid(editOpenEnd + 1, editEnd - editOpenEnd - 1);
    }

    // Later sources win: the template's defaults, the notification's, the user's answer.
    aValues.SetContentAsXML(GetContentTagValue(QStringLiteral("initvalues"), edit, QString()));
    aValues.SetContentAsXML(content.GetValue(QStringLiteral("initvalues")));
    aValues.SetContentAsXML(aRow.Answer);

    // The values come from the service and the user as plain text; the filled template is
    // rendered as markup, so each is put in escaped (a value may not add tags or links, nor
    // leave an attribute's quotes). The bag keeps them as they are for the inputs.
    aContent.replace(QLatin1String("__STATUS__"), QString::number(aRow.Status));
    aContent.replace(QLatin1String("__VERSION__"), QLatin1String("1"));
    // The value named "title" replaces each "__title__", with the case of the letters respected.
    // The status and the version are already filled in, so a value of the same name does not take
    // their places in the template.
    for (int i = 0; i < aValues.Count(); ++i) {
        const TAttrRec rec = aValues.GetAttrRecByIndex(i);
        if (!rec.Name.isEmpty())
            aContent.replace(QStringLiteral("__") + rec.Name + QStringLiteral("__"), HtmlEscape(rec.Value));
    }
    TOnlineClient *session = Session();
    // Without a session the placeholder is still removed, leaving an empty text instead of its
    // name.
    aContent.replace(QLatin1String("__CLIENTVERSION__"), session ? QString::number(session->AppVersion()) : QString());
    aContent.replace(QLatin1String("__SESSION_ID__"), QString::number(GetWebSessionID()));
    const auto dateText = [](Int64 aUTC) { return DateTimeToFriendlyText(UTCUnixToLocalDateTime(aUTC), false); };
    aContent.replace(QLatin1String("__DATEADD__"), dateText(aRow.DateAdd));
    aContent.replace(QLatin1String("__DATEMOD__"), dateText(aRow.DateMod));
    aContent.replace(QLatin1String("__DATESTART__"), dateText(aRow.DateStart));
    aContent.replace(QLatin1String("__DATEEND__"), dateText(aRow.DateEnd));
    return 0;
}

// Reads the rows, oldest first, and fills a skin for each. A row that cannot be shown stays in the
// list with a negative Result, so the views can tell it from a good one. With no open database the
// list is empty.
std::vector<TUCBListEntry> TKYTUserCallBack::BuildUCBList()
{
    // The rows are taken first: filling reads the catalogue database, which must not wait
    // inside the history database's lock.
    std::vector<TUCBRow> rows;
    {
        THistoryDBGuard guard;
        if (IsOpen()) {
            TBridgeSelect sel(FBridge);
            sel.Open(QStringLiteral("SELECT * FROM UCBMSG ORDER BY UCB_DATEADD"));
            for (; !sel.Eof(); sel.MoveNext())
                rows.push_back(ReadUCBRow(sel));
        }
    }
    std::vector<TUCBListEntry> entries(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        TUCBListEntry &e = entries[i];
        // The row is moved in before filling, so an entry whose skin fails still carries its data
        // for ShowUCBList to log.
        e.Row = std::move(rows[i]);
        try {
            e.Result = FillSkin(e.Row, e.Values, e.Content);
        } catch (const std::exception &) {
            // -11 marks an exception, apart from the -1 and -10 that FillSkin returns; one bad row
            // does not stop the others.
            e.Result = -11;
            e.Content.clear();
        }
    }
    return entries;
}

// Gives the list to the registered view, or writes it to the log when there is none. A failed
// reading is logged and shown as an empty list; a failing view is logged too, without falling back
// to the log listing.
void TKYTUserCallBack::ShowUCBList()
{
    std::vector<TUCBListEntry> entries;
    try {
        entries = BuildUCBList();
    } catch (const std::exception &e) {
        Log(QStringLiteral("UCB list: ") + QString::fromUtf8(e.what()));
    }
    if (UCBViews().ShowList) {
        try {
            UCBViews().ShowList(entries);
        } catch (const std::exception &) {
            LogException(QStringLiteral("UCB list"), std::current_exception());
        }
        return;
    }
    for (const TUCBListEntry &e : entries) {
        Log(QStringLiteral("----------"));
        // The number after "skin=" is the result of FillSkin, 0 for success, not the skin's name.
        Log(QStringLiteral("UCB type=%1 sid=%2 status=%3 send=%4 added=%5 skin=%6")
                .arg(e.Row.Type)
                .arg(e.Row.SID)
                .arg(e.Row.Status)
                .arg(e.Row.SendStatus)
                .arg(e.Row.DateAdd)
                .arg(e.Result));
        Log(e.Row.Content);
        Log(e.Row.Answer);
    }
}

// Binds another history database, or none, and resets all that was read from the previous one. The
// new generation makes OnSendAllDone drop answers of the old database, and the counters at -1 make
// NextCounter read the maxima again. Ids collected but not stored are discarded, as they belong to
// the old user's database.
void TKYTUserCallBack::SetHistoryBridge(TADOSimpleBridge *aBridge)
{
    THistoryDBGuard guard;
    FBridge = aBridge;
    ++FBridgeGeneration;
    FMsgIDStorage.SetBridge(IsOpen() ? aBridge : nullptr);
    FShortMsgStore.Clear();
    FIncrementID = -1;
    FOperationIncrementID = -1;
    // Answers in flight on the previous database stay marked to be sent in the new one (or
    // in the same one when it opens again): nothing may keep later sends waiting for them.
    FSendAllUCBJob.reset();
    FSendingUCBNeedCount = 0;
    if (IsOpen()) {
        PrepareTable();
        // The worker starts with the first open database and is kept through later changes; it
        // reaches the current one through this object.
        if (!FThread) {
            FThread = std::make_unique<TKYTCBThread>(this);
            FThread->Start();
            SetEnabled(true);
        }
    }
}

// Brings the table to the current shape; the bridge must be set and open. A missing table is
// created complete. An older one goes through two separate upgrades, each recognised by its first
// column, so a table that lacks both sets gets both.
void TKYTUserCallBack::PrepareTable()
{
    THistoryDBGuard guard;
    TADOSimpleBridge *b = FBridge;
    if (!b->ColumnExist(QStringLiteral("UCBMSG"), QStringLiteral("UCB_TYPE"))) {
        if (!b->ExecuteSQL(QString::fromLatin1(kCreateUCB)))
            Log(QStringLiteral("UCBMSG CreateError"));
        return;
    }
    if (b->ColumnExist(QStringLiteral("UCBMSG"), QStringLiteral("INCREMENT_ID"))) {
        // Loads the counters now and uses up one number of each: with a stored maximum of 41 this
        // call gives 42 and the next new row gets 43.
        NextOperationIncrementID();
        NextIncrementID();
    } else {
        // The columns are added in the order of kCreateUCB, so an upgraded table takes the same
        // INSERT without names as a new one.
        UCBExec(b, QStringLiteral("alter table UCBMSG ADD COLUMN INCREMENT_ID integer null"));
        UCBExec(b, QStringLiteral("alter table UCBMSG ADD COLUMN OPERATION_INCREMENT_ID integer null"));
        FIncrementID = 1;
        FOperationIncrementID = 1;
        // The keys are collected first, so no update runs while the select on the same table is
        // open. The counter starts at 1, so three old rows get 2, 3 and 4 by date of adding; their
        // operation id is 0, below that of any later change.
        std::vector<std::pair<Integer, QString>> rows;
        try {
            TBridgeSelect sel(b);
            sel.Open(QStringLiteral("SELECT UCB_TYPE, UCB_SID FROM UCBMSG ORDER BY UCB_DATEADD"));
            for (; !sel.Eof(); sel.MoveNext())
                rows.emplace_back(sel.FieldInt(0), sel.FieldStr(1));
        } catch (const std::exception &e) {
            Log(QStringLiteral("UCBMSG upgrade: ") + QString::fromUtf8(e.what()));
        }
        for (const auto &[type, sid] : rows)
            UCBExec(b, QStringLiteral("UPDATE UCBMSG SET INCREMENT_ID=?, OPERATION_INCREMENT_ID=0 WHERE UCB_TYPE=? AND UCB_SID=?"),
                 {NextIncrementID(), type, sid});
    }
    if (!b->ColumnExist(QStringLiteral("UCBMSG"), QStringLiteral("UCB_PRIORITY"))) {
        UCBExec(b, QStringLiteral("alter table UCBMSG ADD COLUMN UCB_PRIORITY integer null"));
        UCBExec(b, QStringLiteral("alter table UCBMSG ADD COLUMN UCB_IS_DIALOG integer null"));
        std::vector<std::tuple<Integer, QString, QString>> rows;
        try {
            TBridgeSelect sel(b);
            sel.Open(QStringLiteral("SELECT UCB_TYPE, UCB_SID, UCB_CONTENT  FROM UCBMSG"));
            for (; !sel.Eof(); sel.MoveNext())
                rows.emplace_back(sel.FieldInt(0), sel.FieldStr(1), sel.FieldStr(2));
        } catch (const std::exception &e) {
            Log(QStringLiteral("UCBMSG upgrade: ") + QString::fromUtf8(e.what()));
        }
        // Old rows get the values a new notification would get, worked out from their content by
        // the same two functions.
        for (const auto &[type, sid, content] : rows)
            UCBExec(b, QStringLiteral("UPDATE UCBMSG SET UCB_PRIORITY=?, UCB_IS_DIALOG=? WHERE UCB_TYPE=? AND UCB_SID=?"),
                 {UCBPriority(content), UCBIsDialog(content), type, sid});
    }
}

// Gives the next number of a column. A counter of 0 or less is not loaded yet and is read from the
// table's maximum, taken as at least 1, so an empty table gives 2 first. Without a database the
// result is 1 and the counter stays unloaded. The guard keeps two threads from getting the same
// number.
Integer TKYTUserCallBack::NextCounter(Integer &aCounter, const char *aColumn)
{
    THistoryDBGuard guard;
    if (aCounter <= 0) {
        if (!IsOpen())
            return 1;
        const int max = FBridge->ExecuteGetOneInt(QStringLiteral("SELECT MAX(%1) FROM UCBMSG").arg(QLatin1String(aColumn)), 1);
        aCounter = max > 0 ? max : 1;
    }
    return ++aCounter;
}

Integer TKYTUserCallBack::NextIncrementID()
{
    return NextCounter(FIncrementID, "INCREMENT_ID");
}

Integer TKYTUserCallBack::NextOperationIncrementID()
{
    return NextCounter(FOperationIncrementID, "OPERATION_INCREMENT_ID");
}

// The layout must match what ProcessShortMsg and ProcessSent read: the kind in the fourth byte,
// the UID at 4, the SID at 20, the status at 36 and then the sized text. Keys are brought to
// exactly 16 bytes to keep these places fixed.
QByteArray TKYTUserCallBack::BuildMessage(Byte aKind, const QByteArray &aUID, const QByteArray &aSID, Cardinal aStatus,
                                          const QString &aText)
{
    TKYTMsgStream s;
    s.WriteHeader(0, 0, 0, aKind);
    s.WriteText(aUID.left(16).leftJustified(16, '\0'));
    s.WriteText(aSID.left(16).leftJustified(16, '\0'));
    s.WriteCardinal(aStatus);
    s.WriteSizedStr(aText);
    return s.GetContent(0);
}

// Applies one message to the table. Sender 0 and the user himself may add and remove
// notifications; anybody else may only answer, and only what is addressed to him. Bad content is
// logged and does not raise, so the rest of a batch goes on.
void TKYTUserCallBack::ProcessShortMsg(Cardinal aSerID, Cardinal aNumID, const QByteArray &aContent, Cardinal aSenderID,
                                       Cardinal aTTL, Cardinal aCBType, Cardinal aTime)
{
    (void)aTTL;
    THistoryDBGuard guard;
    // Noted before any check, so a refused or malformed message also counts as received when the
    // batch's ids are stored.
    FShortMsgStore.AddMsgInfo(static_cast<Integer>(aSenderID), aCBType, aSerID, aNumID);
    if (!IsOpen())
        return;
    try {
        const TByteView buf(aContent);
        // Three bytes are stepped over; the fourth tells what the message does.
        Int64 pos = 0;
        BufReadByte(buf, pos);
        BufReadByte(buf, pos);
        BufReadByte(buf, pos);
        const Byte kind = BufReadByte(buf, pos);
        const QByteArray uid = aContent.mid(4, 16);
        const QByteArray sid = aContent.mid(20, 16);
        // mid() gives a shorter array at the end of the data, so a cut message shows here, before
        // its keys are used.
        if (uid.size() < 16 || sid.size() < 16)
            throw EKYTFormatError(QStringLiteral("short notification"));
        // 4 bytes of header and two keys of 16: the status starts at 36, since the keys were
        // copied without moving pos.
        pos = 36;
        TADOSimpleBridge *b = FBridge;
        const Cardinal me = FUserID;
        const bool trusted = aSenderID == 0 || (me != 0 && aSenderID == me);
        switch (kind) {
        case UCB_KIND_NEW: {
            if (!trusted) {
                Log(QStringLiteral("UCB.ProcessShortMsg new notification from user %1 refused").arg(aSenderID));
                break;
            }
            Cardinal state = BufReadCrd(buf, pos);
            const QString content = BufReadSizedStr(buf, pos, kMaxUCBText);
            const qint64 start = GetContentTagInt64(QStringLiteral("eventdatestart"), content, 0);
            const qint64 end = GetContentTagInt64(QStringLiteral("eventdateend"), content, 0);
            const QString answer = GetContentTagValue(QStringLiteral("answer"), content, QString());
            qint64 dateMod = aTime;
            qint64 answerUser = 0;
            // A notification may come with its answer already inside. Then the change date and the
            // answering user are taken from the content, with the message's own as fallback: an
            // answer_date of 500 in a message of time 900 stores 500, and without that tag 900.
            if (!answer.isEmpty()) {
                dateMod = GetContentTagInt64(QStringLiteral("answer_date"), content, aTime);
                answerUser = GetContentTagInt64(QStringLiteral("answer_userid"), content, aSenderID);
            }
            // This mark in the content overrides the state that the message carries.
            if (content.contains(QLatin1String("<forumid>")))
                state = 1;
            // The literal 0 is the send status: a received notification has nothing to send. A
            // plain INSERT meets the primary key when the notification comes again, so the stored
            // row keeps its status and answer.
            UCBExec(b, QStringLiteral("INSERT INTO UCBMSG VALUES(?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {static_cast<qint64>(aCBType), UCBKeyText(sid), UCBKeyText(uid), static_cast<Integer>(state),
                  static_cast<qint64>(aTime), dateMod, start, end, content, answer, answerUser, NextIncrementID(),
                  NextOperationIncrementID(), UCBPriority(content), UCBIsDialog(content)});
            break;
        }
        case UCB_KIND_ANSWER: {
            // Only the first four bytes and the last one decide whether the addressee is empty. An
            // answer without an addressee is taken from the user himself only, so even sender 0 is
            // passed over.
            const bool emptyAddressee = qFromLittleEndian<quint32>(uid.constData()) == 0 && uid.at(15) == 0;
            if (emptyAddressee && aSenderID != me)
                break;
            // Another user may only answer a notification addressed to himself: the message
            // names him as the addressee and so must the stored notification.
            if (!trusted && uid != UserKey(aSenderID)) {
                Log(QStringLiteral("UCB.ProcessShortMsg answer from user %1 to another's notification refused").arg(aSenderID));
                break;
            }
            const Cardinal state = BufReadCrd(buf, pos);
            const QString answer = BufReadSizedStr(buf, pos, kMaxUCBText);
            // Send status 0 takes the row out of what AsyncSendAll selects: the answer that has
            // just arrived replaces one still waiting to go out.
            QString sql = QStringLiteral("UPDATE UCBMSG SET UCB_STATUS=?, UCB_SEND_STATUS=0, UCB_DATEMOD=?, UCB_ANSWER=?, "
                                         "UCB_ANSWER_USERID=?, OPERATION_INCREMENT_ID=? WHERE UCB_SID=? AND UCB_TYPE=?");
            TSQLParams params = {static_cast<Integer>(state), static_cast<qint64>(aTime), answer, static_cast<qint64>(aSenderID),
                                 NextOperationIncrementID(), UCBKeyText(sid), static_cast<qint64>(aCBType)};
            // The addressee in the message is only the sender's word; this condition checks it
            // against the stored row as well, and a mismatch changes nothing.
            if (!trusted) {
                sql += QStringLiteral(" AND UCB_UID=?");
                params << UCBKeyText(uid);
            }
            if (UCBExec(b, sql, params) <= 0 && !trusted)
                Log(QStringLiteral("UCB.ProcessShortMsg answer from user %1 matches no notification of his").arg(aSenderID));
            break;
        }
        case UCB_KIND_REMOVED:
            if (!trusted) {
                Log(QStringLiteral("UCB.ProcessShortMsg removal from user %1 refused").arg(aSenderID));
                break;
            }
            // The row stays and only its status changes, so the list still reads it; the new
            // operation id marks the change.
            UCBExec(b, QStringLiteral("UPDATE UCBMSG SET UCB_STATUS=?, UCB_DATEMOD=?, OPERATION_INCREMENT_ID=?  WHERE "
                                   "UCB_SID=? AND UCB_TYPE=?"),
                 {UCB_STATUS_REMOVED, static_cast<qint64>(aTime), NextOperationIncrementID(), UCBKeyText(sid),
                  static_cast<qint64>(aCBType)});
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("UCB.ProcessShortMsg(..) failed. ") + QString::fromUtf8(e.what()));
    }
}

// Handles one item from either source: a record of a receipt, or a pushed job. The record's type
// goes on as it is, while the job's is first reduced to its subtype, so both reach the table as
// the callback type.
void TKYTUserCallBack::ProcessItem(const TProgressItem &aItem)
{
    if (const TCustomShortMsgInfo *r = aItem.Record.get()) {
        ProcessShortMsg(r->imSerID, r->imNumID, r->imContent, r->imUserID, r->imTimeAliv, r->imMsgType, r->imTimeRecv);
    } else if (auto job = std::dynamic_pointer_cast<TRIPMJob>(aItem.Job)) {
        // The echo of an answer this client sent is skipped once.
        bool echo = false;
        try {
            THistoryDBGuard guard;
            // ProcessSent remembered the numbers of the sent answer, and Remove takes them out
            // again. Processing the echo would turn the row's send status from 2 back to 0.
            echo = job->ObjID == FUserID &&
                   FSendedShortMsgs.Remove(static_cast<Integer>(job->SerID), static_cast<Integer>(job->NumID));
        } catch (...) {
            echo = false;
        }
        if (!echo)
            ProcessShortMsg(job->SerID, job->NumID, job->Content, job->ObjID, job->TimeAliv, GetMsgSubType(job->MsgType),
                            job->MsgTime);
    }
}

// Writes the ids of a batch in one go and empties the store, so calling it again with nothing new
// does nothing. CreateRcvJob later reads what is stored here.
void TKYTUserCallBack::StoreBatchIds()
{
    THistoryDBGuard guard;
    if (FShortMsgStore.Count() > 0) {
        FMsgIDStorage.StoreMaxInfo(FShortMsgStore);
        FShortMsgStore.Clear();
    }
}

// The way without the worker: does for one job what the worker does for a batch, ids and change
// message included. A group is not opened here; its members must be passed singly.
void TKYTUserCallBack::ProcessJob(const TIdJobPtr &aJob)
{
    if (auto rcv = std::dynamic_pointer_cast<TCustomShortMsgJob>(aJob)) {
        std::vector<std::unique_ptr<TCustomShortMsgInfo>> records;
        rcv->LoadTo(records);
        for (auto &r : records) {
            TProgressItem item;
            item.Record = std::move(r);
            ProcessItem(item);
        }
    } else if (std::dynamic_pointer_cast<TRIPMJob>(aJob)) {
        TProgressItem item;
        item.Job = aJob;
        ProcessItem(item);
    }
    StoreBatchIds();
    PostKYTMessage(RM_UCB_CHANGED, 0, 0);
}

// Updates one notification and gives the change a new operation id unless aSetPart sets one
// itself. The parameters follow the question marks: those of aSetPart, the operation id, the type,
// the key. Returns the number of rows changed, 0 also for a failure or a closed database.
int TKYTUserCallBack::DBUpdate(const QString &aSetPart, const TSQLParams &aParams, Cardinal aType,
                               const QByteArray &aKey)
{
    if (!IsOpen())
        return 0;
    THistoryDBGuard guard;
    QString sql = QStringLiteral("UPDATE UCBMSG SET ") + aSetPart;
    TSQLParams params = aParams;
    if (!aSetPart.contains(QLatin1String("OPERATION_INCREMENT_ID"))) {
        sql += QStringLiteral(", OPERATION_INCREMENT_ID=?");
        params << NextOperationIncrementID();
    }
    sql += QStringLiteral(" WHERE UCB_TYPE=? AND UCB_SID=?");
    params << static_cast<qint64>(aType) << UCBKeyText(aKey);
    const int n = UCBExec(FBridge, sql, params);
    return n > 0 ? n : 0;
}

// Tells whether a notification may be changed: 0 when yes (send status 0 or 2), 1 while an answer
// waits to be sent, and -1 without a database, without such a row or for another status. The row
// is sought by SID alone. Each refusal is logged with the caller's aLogMsg, where -1 stands for a
// status not read.
int TKYTUserCallBack::GetCanSendNotification(const QByteArray &aKey, const QString &aLogMsg)
{
    const QString key = UCBKeyText(aKey);
    if (!IsOpen()) {
        Log(QStringLiteral("cant modify notification guid=\"%1\" no bridge").arg(key));
        return -1;
    }
    int result = -1;
    int status = -1, sendStatus = -1;
    try {
        THistoryDBGuard guard;
        TBridgeSelect sel(FBridge);
        sel.Open(QStringLiteral("SELECT UCB_STATUS, UCB_SEND_STATUS FROM UCBMSG WHERE UCB_SID=?"), {key});
        if (sel.Eof()) {
            Log(QStringLiteral("cant modify notification guid=\"%1\" no such notification").arg(key));
        } else {
            status = sel.FieldInt(0);
            sendStatus = sel.FieldInt(1);
            result = sendStatus == 0 || sendStatus == 2 ? 0 : sendStatus == 1 ? 1 : -1;
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("cant modify notification guid=\"%1\" exception=\"%2\"").arg(key, QString::fromUtf8(e.what())));
    }
    if (result != 0)
        Log(QStringLiteral("cant modify notification res=\"%1\" guid=\"%2\" event=\"%3\" us=\"%4\" uss=\"%5\"")
                .arg(result)
                .arg(key, aLogMsg)
                .arg(status)
                .arg(sendStatus));
    return result;
}

// Only schedules the sending. AsyncSendAll repeats the checks, because the session or the database
// may be gone when the delay is over.
void TKYTUserCallBack::SendAll()
{
    TOnlineClient *session = Session();
    if (!session || !session->IsOnline() || !IsOpen())
        return;
    AddOneQueueTaskPostpone(1000, FTaskGuard.Task(this, &TKYTUserCallBack::AsyncSendAll));
}

bool TKYTUserCallBack::SendInFlight() const
{
    THistoryDBGuard guard;
    return static_cast<bool>(FSendAllUCBJob);
}

void TKYTUserCallBack::AsyncSendAll()
{
    TOnlineClient *session = Session();
    if (!session || !session->IsOnline())
        return;
    // The database, the marker of the group in flight and the generation are the history
    // database's: held for the whole run, so a user change waits for it or comes before it.
    THistoryDBGuard guard;
    if (!IsOpen())
        return;
    if (FSendAllUCBJob) {
        // Only whether the count is above 0 matters later: three requests during a sending lead to
        // one further run, which reads all rows waiting by then.
        ++FSendingUCBNeedCount;
        return;
    }
    Log(QStringLiteral("UCB.asyncSendAll().."));
    // Copied now and carried by the callback, so OnSendAllDone can tell whether the database is
    // still the one these rows came from.
    const Cardinal generation = FBridgeGeneration;
    auto group = std::make_shared<TGroupOfJobs>(
        TJobNotifyEvent(FLifetime, [this, generation](const TIdJobPtr &aJob) { OnSendAllDone(aJob, generation); }));
    group->KeepAllNoError = false;
    try {
        TBridgeSelect sel(FBridge);
        sel.Open(QStringLiteral(
            "SELECT UCB_TYPE, UCB_SID, UCB_UID, UCB_STATUS, UCB_ANSWER FROM UCBMSG WHERE UCB_SEND_STATUS=1"));
        for (; !sel.Eof(); sel.MoveNext()) {
            // Back from the text of UCBKeyText to the raw key that BuildMessage puts in the
            // message.
            const QByteArray sid = QByteArray::fromHex(sel.FieldStr(1).toLatin1());
            const QByteArray uid = QByteArray::fromHex(sel.FieldStr(2).toLatin1());
            auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, MakeMsgType(sel.FieldCrd(0), UCB_BASE_TYPE),
                                                  session->KYTID(),
                                                  BuildMessage(UCB_KIND_ANSWER, uid, sid, sel.FieldCrd(3), sel.FieldStr(4)),
                                                  0);
            job->Description = QStringLiteral("ucbmsg");
            group->AddJob(job);
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("UCB.asyncSendAll: ") + QString::fromUtf8(e.what()));
    }
    if (group->Count() > 0) {
        // Set before the job is queued, as OnSendAllDone recognises the group by it. When the
        // session refuses the group the marker must go again, or each later run would only count
        // itself and wait. The rows keep status 1 for the next try.
        FSendAllUCBJob = group;
        if (!session->AddJob(group))
            FSendAllUCBJob.reset();
    }
}

// Ends a sending: marks what went out, releases the marker and starts the run that was asked for
// meanwhile. With the database closed nothing is marked, so the rows are sent again later.
void TKYTUserCallBack::OnSendAllDone(const TIdJobPtr &aJob, Cardinal aGeneration)
{
    if (!aJob)
        return;
    THistoryDBGuard guard;
    if (aGeneration != FBridgeGeneration) {
        // Read from the previous user's (or a closed) database: its ids and states mean
        // nothing in the one open now. Its rows there stay marked to be sent.
        Log(QStringLiteral("UCB onJobDoneSendAll() dropped: the database changed meanwhile"));
        return;
    }
    if (IsOpen())
        ProcessSent(aJob);
    else
        Log(QStringLiteral("UCB onJobDoneSendAll() ERROR getIsUserBridgeOpened() failed"));
    // Only the group in flight may release the marker; for any other job it stays.
    if (aJob != FSendAllUCBJob)
        return;
    Log(QStringLiteral("DONE UCB.asyncSendAll().."));
    FSendAllUCBJob.reset();
    if (FSendingUCBNeedCount > 0) {
        FSendingUCBNeedCount = 0;
        AddOneQueueTaskPostpone(250, FTaskGuard.Task(this, &TKYTUserCallBack::AsyncSendAll));
    }
}

// Takes a group apart by calling itself for each member. A member that failed changes nothing, so
// its row keeps send status 1 and goes out with the next sending.
void TKYTUserCallBack::ProcessSent(const TIdJobPtr &aJob)
{
    if (auto job = std::dynamic_pointer_cast<TSIPMJob>(aJob)) {
        if (job->ErrorCode() != 0 || job->ErrorSender() != esNone)
            return;
        // The SID is taken from the sent message itself, from the place where BuildMessage wrote
        // it, so no link from job to row is needed.
        const QByteArray sid = job->Content.mid(20, 16);
        const Cardinal type = GetMsgSubType(job->MsgType);
        DBUpdate(QStringLiteral("UCB_SEND_STATUS=2, UCB_DATEMOD=?"), {static_cast<qint64>(job->MsgTime)}, type, sid);
        THistoryDBGuard guard;
        // The sent message's numbers count as received, and are also kept for ProcessItem to
        // recognise the echo.
        FShortMsgStore.AddMsgInfo(static_cast<Integer>(FUserID), type, job->SerID, job->NumID);
        FSendedShortMsgs.AddUniq(static_cast<Integer>(job->SerID), static_cast<Integer>(job->NumID));
    } else if (auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob)) {
        for (int i = 0; i < group->Count(); ++i)
            ProcessSent(group->GetJobByIndex(i));
        // Stored once after the whole group instead of after each member.
        StoreBatchIds();
    }
}

// ---------------------------------------------------------------- the worker

TKYTCBThread::TKYTCBThread(TKYTUserCallBack *aOwner) : TProgressThread(nullptr, nullptr), FOwner(aOwner) {}

// Execute uses FOwner, so the owner may go on with its own destruction only after this wait. A
// thread that was never started is not waited for.
TKYTCBThread::~TKYTCBThread()
{
    TerminateNew();
    if (Started())
        WaitFor();
}

// Each pass takes the items gathered by FillObjects, processes them and reports through
// DoSynchronize; false from FillObjects ends the thread. An exception is logged and ends only the
// current pass.
void TKYTCBThread::Execute()
{
    DoLog(QStringLiteral("TKYTCBThread.Execute started"));
    while (!Terminated()) {
        try {
            if (!FillObjects())
                break;
            if (!FProcList.empty()) {
                const int n = static_cast<int>(FProcList.size());
                FCurrOp = 0;
                ResetTimeStarted();
                DoActionStart(QStringLiteral("Получено %1 управляющих сообщений cb.").arg(n), 2 * n, thaSave);
                DoLog(QStringLiteral("TKYTCBThread.Execute before while"));
                for (TProgressItem &item : FProcList) {
                    // Leaving here also skips DoWorkDone, so a stop in the middle of a batch
                    // writes no ids and schedules no sending.
                    if (Terminated())
                        break;
                    FOwner->ProcessItem(item);
                    // Lets go of the record or job at once, so a large batch is not held in memory
                    // until its end.
                    item = TProgressItem();
                    ++FCurrOp;
                    DoProgress(FCurrOp, QString(), false);
                }
                FProcList.clear();
                if (Terminated())
                    break;
                DoLog(QStringLiteral("TKYTCBThread.Execute after while"));
            }
            DoSynchronize([this] { DoWorkDone(); });
        } catch (const std::exception &e) {
            DoLog(QStringLiteral("CatRegLoader Thread Error ") + QString::fromUtf8(e.what()));
        }
    }
    DoLog(QStringLiteral("TKYTCBThread.Execute ended"));
}

// The ids are stored first, before foreign handlers run. An exception from those is logged, so the
// sending and the change message still follow. SendAll here also picks up answers left from
// earlier, as each completed pass ends with it.
void TKYTCBThread::DoWorkDone()
{
    FCurrOp = 0;
    FOwner->StoreBatchIds();
    try {
        TProgressThread::DoWorkDone();
    } catch (...) {
        LogException(QStringLiteral("TKYTCBThread.DoWorkDone"), std::current_exception());
    }
    FOwner->SendAll();
    PostKYTMessage(RM_UCB_CHANGED, 0, 0);
    // The handlers serve one pass only; whoever wants the next one reported must set them again.
    OnStarted = nullptr;
    OnDone = nullptr;
    OnProcess = nullptr;
}
