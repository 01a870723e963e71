// What the test server does with each command after the logon. Where the protocol leaves
// the server's behaviour open, the choices made here are:
//
// - A session gets messages only once it is online, that is after its first status (a
//   message of type 1 to its own id). Private messages for a user without an online
//   session are kept and pushed, in the order they were stored, when one of his sessions
//   goes online; a message counts as delivered once a session of the recipient confirms
//   it (cmdCIPM with its server ids). Unconfirmed messages are offered again at the next
//   session that goes online.
// - A private message is also echoed to the sender's other online sessions with the
//   recipient's id in the time-to-live word. Typing notices (base type 10) are forwarded to
//   online sessions only and not stored.
// - Anything a user sends to his own id is his object: the latest copy per type is kept
//   (with the server's time) and echoed to his other online sessions; statuses (type 1) and
//   live notes (type 2) also go to every session that subscribed to that user with
//   cmdSubscribe4. When a user's last online session ends, his status becomes "offline"
//   and is pushed the same way.
// - cmdSubscribe4 is answered with cmdOK alone, then a pushed message of type 0 whose ids
//   are the request's local ids carries one record per requested (type, id, date):
//   status 0 with the content, 40 when the stored copy is not newer than the date, 42 when
//   there is none. The session is subscribed to later changes of those (type, id).
// - cmdSubscribePM / cmdUnSubscribePM carry the 16-byte single-object form; unsubscribing
//   something not subscribed answers error 41. The many-object form (a sized buffer under
//   the same command) is not recognised.
// - Receipts (the bulk requests) are cut into chunks of a configurable size, records may
//   span two chunks; the server waits for the client's cmdOK after every chunk, as long as
//   it takes (the client's read time-out governs), and ends the receipt with cmdOK. "Since
//   a time" includes that time; "after these ids" returns the records with a larger number
//   id for each listed server id and every record of a server id not listed.
// - A sender's unknown recipient is error 12, a recipient's black list error 37, a record
//   too short to hold its header error 7, a compressed buffer that does not inflate 20.
// - Catalogue messages (TestCatalogStore.h) are short messages of the plain group type
//   (1006, 200, 700, 500, 800, 600) from sender 0, the server itself; their header is
//   (1, 1, 0, 40) and the 16 bytes after it in a main-type message are zeros. A receipt
//   returns them in ascending number id; a session subscribed to (1006, 9) or (t, 8) gets
//   each new one pushed under the subscribed type, sender 0.
// - cmdGetCatalog (40) and cmdGetCatalog2 (41) are answered with cmdOK; the elements they
//   name that the server holds back from the catalogue messages (HeldCatalogElements) then
//   go out as one new catalogue message of the main type, like any other change.
// - Delivery statuses of private messages go to the parties' online sessions as pushed
//   messages of type 1542 from the server (20-byte records: ids, status, stamp, event),
//   stamps rising with every change: 1 to the author at the recipient's first
//   confirmation, 2 to both on the recipient's cmdMarkRead (17; a message read before its
//   confirmation came is delivered first), 3 on cmdDELHISTORY (37):
//   to both when the author deletes a message not read yet (it stays, deleted), else to
//   the requester's other sessions alone (the message leaves the stored history, as
//   before). Statuses live for the server's run.
// - Board messages (base type 9, subtypes 103 and 104) are kept as short messages of their
//   subtype and pushed to every session subscribed to the type, the author's own sending
//   session included, after the answer with their ids. A deletion (content type 24) or a
//   new version (a notice with a reference of kind 3) is refused with error 43 unless the
//   sender wrote the notice it names or is one of BoardModerators.
// - Mark messages (base type 9, subtype 99) are kept as short messages of subtype 99 and
//   pushed to the sender's own sessions subscribed to the type, the sending one included; a
//   receipt of subtype 99 returns only the asking user's.
// - cmdFetchPM carries the same 16-byte form; the stored copy of (type, object id), when
//   there is one, is pushed after the cmdCIPM to the asking session only.
// - Task messages (base type 9, subtype 101, sent to oneself) go to the users their XML
//   names and, for a known task, to every user it reached; see AnswerTaskMessage.
// - cmdEND from the client with reason 44 ends every other session of that user with
//   cmdEND 44 as well.
#include "TestServer.h"
#include "TestCatalogStore.h"
#include "TestConsole.h"

#include "TestWire.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace kyttest {

namespace {

// A request length the server refuses to follow (the stream would be lost).
constexpr uint32_t kMaxRequest = 1u << 20;

constexpr uint8_t BaseOf(uint32_t aType)
{
    return static_cast<uint8_t>(aType & 0xFF);
}

// The faults on the answer to a command whose request has been read. Empty: answer as
// usual; otherwise the fault answered (or dropped the connection) and the value is what
// the handler returns.
std::optional<bool> FaultAnswer(TTestSession &s, uint8_t aCmd, uint32_t aMsgType = 0)
{
    TKytTestServer &server = s.Server();
    TCommandFault f;
    const auto ofType = [aMsgType](const TCommandFault &aFault) { return aFault.MsgType == 0 || aFault.MsgType == aMsgType; };
    if (server.TakeCommandFault(aCmd, TCommandFaultKind::Delay, f, ofType))
        s.Sleep(f.DelayMs);
    if (server.TakeCommandFault(aCmd, TCommandFaultKind::Drop, f, ofType)) {
        s.Close();
        return false;
    }
    if (server.TakeCommandFault(aCmd, TCommandFaultKind::Hold, f, ofType)) {
        // Stuck: the client waits for an answer that never comes, and nothing changed here.
        std::printf("held %u of %u\n", unsigned(aCmd), unsigned(s.UserId()));
        std::fflush(stdout);
        return true;
    }
    if (server.TakeCommandFault(aCmd, TCommandFaultKind::WrongAnswer, f, ofType)) {
        s.Send(TFrame().Byte(kCmdAnswer).Data());
        return true;
    }
    if (server.TakeCommandFault(aCmd, TCommandFaultKind::Error, f, ofType)) {
        s.SendError(f.ErrorCode);
        return true;
    }
    if (server.TakeCommandFault(aCmd, TCommandFaultKind::Flood, f, ofType)) {
        // Pushed while the client waits for its answer, then the answer as usual.
        const QByteArray content(static_cast<qsizetype>(f.Size), 'f');
        for (int i = 0; i < f.Messages && !s.Closed(); ++i)
            s.PushMessage(TTestStore::kSerID, server.NextNumID(), kFaultSender, kFaultMsgType, server.Now(), 0, content);
    }
    if (server.TakeCommandFault(aCmd, TCommandFaultKind::Trickle, f, ofType)) {
        while (!s.Closed()) {
            s.PushMessage(TTestStore::kSerID, server.NextNumID(), kFaultSender, kFaultMsgType, server.Now(), 0, "trickle");
            s.Sleep(f.DelayMs);
        }
        return false;
    }
    if (server.TakeCommandFault(aCmd, TCommandFaultKind::Drip, f, ofType)) {
        s.DripMessage(f.Size, f.DelayMs);
        return false;
    }
    return std::nullopt;
}

void SendCipm(TTestSession &s, uint32_t aLocSer, uint32_t aLocNum, uint32_t aWord2, uint32_t aCode, uint32_t aSer,
              uint32_t aNum)
{
    s.Send(TFrame().Byte(kCmdCIPM).U32(aLocSer).U32(aLocNum).U32(aWord2).U32(aCode).U32(aSer).U32(aNum).Data());
}

// A stored message as a receipt record: allSize, ids, sender, type, time, time-to-live
// (the header), then the content.
QByteArray StoredRecordHeader(const TStoredMessage &aMsg)
{
    return TFrame()
        .U32(24 + static_cast<uint32_t>(aMsg.Content.size()))
        .U32(aMsg.SerID)
        .U32(aMsg.NumID)
        .U32(aMsg.Sender)
        .U32(aMsg.MsgType)
        .U32(aMsg.TimeRecv)
        .U32(aMsg.TimeAlive)
        .Data();
}

QByteArray StoredRecord(const TStoredMessage &aMsg)
{
    return StoredRecordHeader(aMsg) + aMsg.Content;
}

// The record of one requested object: allSize, local ids, object id, type, time, status,
// and the content when the status is 0.
QByteArray ObjectRecord(TKytTestServer &aServer, uint32_t aLocSer, uint32_t aLocNum, uint32_t aType, uint32_t aId,
                        uint32_t aDate)
{
    TStoredObject o;
    int32_t status = 0;
    QByteArray content;
    uint32_t time = 0;
    if (!aServer.Store().FindObject(aId, aType, o)) {
        status = kNoSuchObject;
    } else if (o.Time <= aDate) {
        status = kObjectNotChanged;
        time = o.Time;
    } else {
        content = o.Content;
        time = o.Time;
    }
    return TFrame()
        .U32(24 + static_cast<uint32_t>(content.size()))
        .U32(aLocSer)
        .U32(aLocNum)
        .U32(aId)
        .U32(aType)
        .U32(time)
        .I32(status)
        .Bytes(content)
        .Data();
}

// The (server id, last number id) pairs of a "by number" request.
TKnownIds ReadKnownIds(const QByteArray &aBytes)
{
    TKnownIds known;
    for (int pos = 0; pos + 8 <= aBytes.size(); pos += 8)
        known[GetU32(aBytes, pos)] = GetU32(aBytes, pos + 4);
    return known;
}

bool IsNew(const TKnownIds &aKnown, const TStoredMessage &aMsg)
{
    const auto it = aKnown.find(aMsg.SerID);
    return it == aKnown.end() || aMsg.NumID > it->second;
}

// Reads a 32-bit count and that many bytes; false (the stream cannot be followed) when the
// count is beyond reason.
bool ReadCounted(TTestSession &s, QByteArray &aBytes)
{
    const uint32_t count = s.ReadU32();
    if (count > kMaxRequest) {
        s.SendEnd(7);
        return false;
    }
    aBytes = s.ReadExact(static_cast<int>(count));
    return true;
}

// Reads the counted list of (server id, last number id) pairs a request carries; false as
// ReadCounted.
bool ReadKnownIdList(TTestSession &s, TKnownIds &aKnown)
{
    QByteArray ids;
    if (!ReadCounted(s, ids))
        return false;
    aKnown = ReadKnownIds(ids);
    return true;
}

// A request carried as one sized buffer.
QByteArray ReadRequestBuffer(TTestSession &s)
{
    bool compressed = false;
    return s.ReadSized(compressed);
}

// A status change as its 20-byte record.
QByteArray StatusRecord(const TMsgStatus &aSt)
{
    return TFrame().U32(aSt.SerID).U32(aSt.NumID).U32(aSt.Status).U32(aSt.Stamp).U32(aSt.Event).Data();
}

// Pushes status changes (message type 1542 from the server itself) to every online session
// of the users each change is meant for, but aExcept.
void PushStatuses(TKytTestServer &aServer, const std::vector<std::pair<TMsgStatus, std::set<uint32_t>>> &aChanges,
                  const TTestSession *aExcept = nullptr)
{
    std::map<uint32_t, QByteArray> records;
    for (const auto &[st, users] : aChanges)
        for (uint32_t user : users)
            records[user] += StatusRecord(st);
    for (const auto &[user, content] : records) {
        TStoredMessage m;
        m.SerID = TTestStore::kSerID;
        m.NumID = aServer.Store().NextNumID();
        m.MsgType = kTypeMsgStatus;
        m.TimeRecv = aServer.Now();
        m.Content = content;
        for (const auto &to : aServer.SessionsOf(user, true))
            if (to.get() != aExcept)
                to->Push(m, 0);
    }
}

// The pairs (server id, number id) of a request buffer.
std::vector<std::pair<uint32_t, uint32_t>> RequestIds(const QByteArray &aReq)
{
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    for (int pos = 0; pos + 8 <= aReq.size(); pos += 8)
        ids.emplace_back(GetU32(aReq, pos), GetU32(aReq, pos + 4));
    return ids;
}

// The receipt records of aMessages (StoredRecord of each, one after the other) read a chunk at a time,
// with no copy of the whole answer. The messages stay the caller's.
class TRecordChunks
{
public:
    explicit TRecordChunks(const std::vector<TStoredMessage> &aMessages) : FMessages(aMessages) {}

    QByteArray Next(int aMaxBytes)
    {
        QByteArray chunk;
        while (chunk.size() < aMaxBytes && FAt < FMessages.size()) {
            const TStoredMessage &m = FMessages[FAt];
            if (FOffset == 0)
                FHeader = StoredRecordHeader(m);
            const qsizetype total = FHeader.size() + m.Content.size();
            const qsizetype take = std::min<qsizetype>(aMaxBytes - chunk.size(), total - FOffset);
            if (chunk.isEmpty())
                chunk.reserve(std::min<qsizetype>(aMaxBytes, total - FOffset + 64));
            for (qsizetype done = 0; done < take;) {
                const qsizetype at = FOffset + done;
                const bool inHeader = at < FHeader.size();
                const QByteArray &part = inHeader ? FHeader : m.Content;
                const qsizetype from = inHeader ? at : at - FHeader.size();
                const qsizetype n = std::min(take - done, part.size() - from);
                chunk.append(part.constData() + from, n);
                done += n;
            }
            FOffset += take;
            if (FOffset == total) {
                ++FAt;
                FOffset = 0;
            }
        }
        return chunk;
    }

private:
    const std::vector<TStoredMessage> &FMessages;
    size_t FAt = 0;        // the message being sent
    qsizetype FOffset = 0; // bytes of its record already sent
    QByteArray FHeader;    // its record's header
};

// The answer to one of the receipt commands: chunks, unless a fault says otherwise.
// Board messages: base type 9, subtype 103 (forums) or 104 (other elements).
constexpr uint8_t kBaseBoard = 9;
bool IsBoardType(uint32_t aType)
{
    return BaseOf(aType) == kBaseBoard && ((aType >> 8) == 103 || (aType >> 8) == 104);
}

// The notice a board message acts on: the one a deletion (content type 24) names, or the one
// a notice (23, 26) replaces with a reference of kind 3. False for anything else.
bool BoardNamedNotice(const QByteArray &aContent, uint32_t &aSerID, uint32_t &aNumID)
{
    if (aContent.size() < 4)
        return false;
    const uint8_t type = static_cast<uint8_t>(aContent.at(3));
    if (type == 24) {
        if (aContent.size() < 28)
            return false;
        aSerID = GetU32(aContent, 20);
        aNumID = GetU32(aContent, 24);
        return true;
    }
    if (type != 23 && type != 26)
        return false;
    // Header, key, forum and catalogue ids, root and parent ids; then subject and content.
    qsizetype pos = 44;
    for (int text = 0; text < 2; ++text) {
        if (aContent.size() - pos < 4)
            return false;
        pos += 4 + static_cast<qsizetype>(GetU32(aContent, static_cast<int>(pos)));
    }
    if (pos < 0 || aContent.size() - pos < 9 || aContent.at(pos) != 3)
        return false;
    aSerID = GetU32(aContent, static_cast<int>(pos + 1));
    aNumID = GetU32(aContent, static_cast<int>(pos + 5));
    return true;
}

// A board message: kept as a short message of its subtype, so that a receipt by time finds
// it, answered with its ids, then pushed to every session subscribed to its type (the
// author's own included: his echo comes after the answer). A deletion or a new version is
// taken only from the author of the notice it names or from a moderator; anyone else gets
// error 43 and nothing is kept.
bool AnswerBoardMessage(TTestSession &s, const TReceivedSIPM &aMsg)
{
    TKytTestServer &server = s.Server();
    const uint32_t sender = s.UserId();
    uint32_t ser = 0, num = 0;
    if (BoardNamedNotice(aMsg.Content, ser, num) && !server.BoardModerators.count(sender)) {
        bool author = false;
        for (const uint32_t sub : {103u, 104u})
            for (const TStoredMessage &m : server.Store().ShortMessages(
                     sub, [&](const TStoredMessage &aStored) { return aStored.SerID == ser && aStored.NumID == num; }))
                author = author || m.Sender == sender;
        if (!author) {
            SendCipm(s, aMsg.LocSerID, aMsg.LocNumID, 0, 43, 0, 0);
            return true;
        }
    }
    std::lock_guard<std::mutex> delivery(server.DeliveryLock());
    const uint32_t now = server.Now();
    const TStoredMessage m = server.Store().AddShortMessage(sender, aMsg.MsgType >> 8, now, aMsg.TTL, aMsg.Content);
    SendCipm(s, aMsg.LocSerID, aMsg.LocNumID, now, 0, m.SerID, m.NumID);
    server.PushShortMessage(m, aMsg.TTL);
    return true;
}

// Mark messages (base type 9, subtype 99) are the user's own: kept as short messages of
// subtype 99 under the sender, answered with their ids and pushed to every session of the
// same user subscribed to the type, the sending one included; a receipt of subtype 99 by
// time returns only the asking user's own.
constexpr uint32_t kMarkSubtype = 99;
bool IsMarkType(uint32_t aType)
{
    return BaseOf(aType) == kBaseBoard && (aType >> 8) == kMarkSubtype;
}

bool AnswerMarkMessage(TTestSession &s, const TReceivedSIPM &aMsg)
{
    TKytTestServer &server = s.Server();
    std::lock_guard<std::mutex> delivery(server.DeliveryLock());
    const uint32_t now = server.Now();
    const TStoredMessage m = server.Store().AddShortMessage(s.UserId(), kMarkSubtype, now, aMsg.TTL, aMsg.Content);
    SendCipm(s, aMsg.LocSerID, aMsg.LocNumID, now, 0, m.SerID, m.NumID);
    server.PushShortMessage(m, aMsg.TTL, s.UserId());
    return true;
}

// A user's answers to notifications (base type 9, subtype 50, sent to himself) are also
// kept as short messages of the notifications' type under him, so that a session signing in
// later fetches them after the notifications; a receipt of that type holds the server's
// notifications and only the asking user's own answers.
bool IsNotificationAnswerType(uint32_t aType)
{
    return BaseOf(aType) == kBaseBoard && (aType >> 8) == kUserNotificationType;
}

bool ShortMessageVisibleTo(const TStoredMessage &aMsg, uint32_t aType, uint32_t aUser)
{
    if (aType == kMarkSubtype || aType == kUserNotificationType)
        return aMsg.Sender == aUser || (aType == kUserNotificationType && aMsg.Sender == 0);
    return true;
}

// Task messages (base type 9, subtype 101) are sent by their author to himself. Each gets
// its ids and goes, live and into the history of each (command 29), to the users its XML
// names (customer, executor, tester, participants) and, once a task is known by its root
// ids, to every user the task reached before; the author's other sessions get it too. A
// user the task reaches for the first time finds its earlier messages in his history too,
// so that his program, asking for the task (command 36 after the task's first number),
// gets it whole. A draft or a template (state 10 or 15, or a new template) goes to its
// author's sessions alone. A change of a task from a user who takes no part in it (it
// never reached him, or he has been taken off it) is refused ("no rights", code 3); one the
// task reached may still join it (a message that only subscribes him, with a word or
// without). Which role may make which change is the programs' to judge.
constexpr uint32_t kTaskMsgType = 101 * 256 + 9;

// What a task message's wire form and XML say: root ids, kind, people.
struct TTaskMessageFacts
{
    uint32_t RootSer = 0;
    uint32_t RootNum = 0;
    uint8_t Kind = 0;
    std::optional<uint32_t> Customer, Executor, Tester;
    std::optional<std::set<uint32_t>> Participants;
    bool Subscribe = false;
    bool Unsubscribe = false;
    bool JoinOnly = false; // nothing but subscribe, a text and watching on
    bool AuthorsOnly = false;
    std::set<uint32_t> Named() const
    {
        std::set<uint32_t> users;
        for (const auto &one : {Customer, Executor, Tester})
            if (one && *one != 0)
                users.insert(*one);
        if (Participants)
            users.insert(Participants->begin(), Participants->end());
        return users;
    }
};

// The facts of a task message; false for a content that is not a task message.
bool ReadTaskMessage(const QByteArray &aContent, TTaskMessageFacts &aFacts)
{
    // Header, organisation key, root ids, two values; then the name and the XML, sized.
    if (aContent.size() < 44 || static_cast<uint8_t>(aContent.at(0)) != 1)
        return false;
    aFacts.Kind = static_cast<uint8_t>(aContent.at(2));
    aFacts.RootSer = GetU32(aContent, 20);
    aFacts.RootNum = GetU32(aContent, 24);
    qsizetype pos = 36;
    const uint32_t nameSize = GetU32(aContent, static_cast<int>(pos));
    if (nameSize > static_cast<uint32_t>(aContent.size() - pos - 4))
        return false;
    pos += 4 + nameSize;
    if (aContent.size() - pos < 4)
        return false;
    const uint32_t xmlSize = GetU32(aContent, static_cast<int>(pos));
    if (xmlSize > static_cast<uint32_t>(aContent.size() - pos - 4))
        return false;
    QByteArray bytes = aContent.mid(pos + 4, xmlSize);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString xml = QString::fromUtf8(bytes);
    static const QRegularExpression kOne(QStringLiteral("<(customer_id|executor_id|tester_id)>\\s*(\\d+)\\s*</\\1>"));
    for (auto it = kOne.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        const uint32_t id = m.captured(2).toUInt();
        (m.captured(1) == QLatin1String("customer_id") ? aFacts.Customer
         : m.captured(1) == QLatin1String("executor_id") ? aFacts.Executor
                                                          : aFacts.Tester) = id;
    }
    static const QRegularExpression kList(QStringLiteral("<spectators>([^<]*)</spectators>|<spectators/>"));
    for (auto it = kList.globalMatch(xml); it.hasNext();) {
        std::set<uint32_t> ids;
        for (const QString &item : it.next().captured(1).split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts))
            if (const uint32_t id = item.trimmed().toUInt())
                ids.insert(id);
        aFacts.Participants = ids;
    }
    static const QRegularExpression kState(QStringLiteral("<state>\\s*(\\d+)\\s*</state>"));
    const auto state = kState.match(xml);
    aFacts.AuthorsOnly = aFacts.Kind == 121 || (state.hasMatch() && (state.captured(1) == QLatin1String("10") ||
                                                                     state.captured(1) == QLatin1String("15")));
    aFacts.Subscribe = xml.contains(QLatin1String("<subscribe/>"));
    aFacts.Unsubscribe = xml.contains(QLatin1String("<unsubscribe/>"));
    static const QRegularExpression kElement(QStringLiteral("<([a-z_]+)[ />]"));
    bool others = false;
    for (auto it = kElement.globalMatch(xml); it.hasNext();) {
        const QString name = it.next().captured(1);
        others = others || (name != QLatin1String("subscribe") && name != QLatin1String("message_text") &&
                            name != QLatin1String("watch_on"));
    }
    aFacts.JoinOnly = aFacts.Subscribe && !others;
    return true;
}

// A message's people applied to the task's: aSender is its author when it makes the task.
void ApplyTaskPeople(TKytTestServer::TTaskPeople &aPeople, const TTaskMessageFacts &aFacts, uint32_t aSender, bool aFirst)
{
    if (aFirst) {
        aPeople.Author = aSender;
        aPeople.AuthorsOnly = aFacts.AuthorsOnly;
    } else if (aFacts.AuthorsOnly != aPeople.AuthorsOnly && aSender == aPeople.Author) {
        aPeople.AuthorsOnly = aFacts.AuthorsOnly; // a draft made a task, or a task a draft
    }
    if (aFacts.Customer)
        aPeople.Customer = *aFacts.Customer;
    if (aFacts.Executor)
        aPeople.Executor = *aFacts.Executor;
    if (aFacts.Tester)
        aPeople.Tester = *aFacts.Tester;
    if (aFacts.Participants)
        aPeople.Participants = *aFacts.Participants;
    else if (aFacts.Subscribe)
        aPeople.Participants.insert(aSender);
    else if (aFacts.Unsubscribe)
        aPeople.Participants.erase(aSender);
}

// The stored messages of a task in the order they came (each once).
std::vector<TStoredMessage> TaskMessagesOf(TKytTestServer &aServer, uint32_t aRootSer, uint32_t aRootNum)
{
    std::set<uint32_t> seen;
    std::vector<TStoredMessage> found;
    for (const TStoredMessage &m : aServer.Store().Messages(kTaskMsgType, [](const TStoredMessage &) { return true; })) {
        TTaskMessageFacts facts;
        const bool of = (m.SerID == aRootSer && m.NumID == aRootNum) ||
                        (ReadTaskMessage(m.Content, facts) && facts.RootSer == aRootSer && facts.RootNum == aRootNum);
        if (of && seen.insert(m.NumID).second)
            found.push_back(m);
    }
    return found;
}

// The users a task (its root ids) reached, under the delivery lock. The server keeps them
// for its run; a task not seen in this run (the program started again on its state file)
// finds them again in the stored messages of the task, each kept for its author and, as a
// copy, for every user it went to.
std::set<uint32_t> &TaskReachOf(TKytTestServer &aServer, uint32_t aRootSer, uint32_t aRootNum)
{
    const auto key = std::make_pair(aRootSer, aRootNum);
    if (const auto known = aServer.TaskReach.find(key); known != aServer.TaskReach.end())
        return known->second;
    std::set<uint32_t> &reach = aServer.TaskReach[key];
    const auto ofTask = [aRootSer, aRootNum](const TStoredMessage &aMsg) {
        TTaskMessageFacts facts;
        return (aMsg.SerID == aRootSer && aMsg.NumID == aRootNum) ||
               (ReadTaskMessage(aMsg.Content, facts) && facts.RootSer == aRootSer && facts.RootNum == aRootNum);
    };
    for (const TStoredMessage &m : aServer.Store().Messages(kTaskMsgType, ofTask)) {
        reach.insert(m.Sender);
        reach.insert(m.Recipient);
    }
    return reach;
}

// The people of a task, under the delivery lock; found again from its stored messages after
// a restart.
TKytTestServer::TTaskPeople &TaskPeopleOf(TKytTestServer &aServer, uint32_t aRootSer, uint32_t aRootNum)
{
    const auto key = std::make_pair(aRootSer, aRootNum);
    if (const auto known = aServer.TaskPeople.find(key); known != aServer.TaskPeople.end())
        return known->second;
    TKytTestServer::TTaskPeople &people = aServer.TaskPeople[key];
    for (const TStoredMessage &m : TaskMessagesOf(aServer, aRootSer, aRootNum)) {
        TTaskMessageFacts facts;
        if (ReadTaskMessage(m.Content, facts))
            ApplyTaskPeople(people, facts, m.Sender, m.SerID == aRootSer && m.NumID == aRootNum);
    }
    return people;
}

// A read receipt may name tasks (their root ids): a user the task reached leaves his read
// mark on it; other ids and other users change nothing.
void MarkTasksRead(TKytTestServer &aServer, uint32_t aUser, const std::vector<std::pair<uint32_t, uint32_t>> &aIds)
{
    std::lock_guard<std::mutex> delivery(aServer.DeliveryLock());
    for (const auto &id : aIds)
        if (TaskReachOf(aServer, id.first, id.second).count(aUser))
            aServer.TaskReadMarks.insert({aUser, id.first, id.second});
}

// Whether a message of an existing task may come from aSender: one who takes part in it, or
// one it reached who only joins it.
bool TaskChangeAllowed(TKytTestServer &aServer, const TTaskMessageFacts &aFacts, uint32_t aSender)
{
    const std::set<uint32_t> &reach = TaskReachOf(aServer, aFacts.RootSer, aFacts.RootNum);
    if (reach.empty())
        return false; // a task the server never had is nobody's
    const TKytTestServer::TTaskPeople &people = TaskPeopleOf(aServer, aFacts.RootSer, aFacts.RootNum);
    if (people.AuthorsOnly)
        return aSender == people.Author;
    return people.TakesPart(aSender) || (aFacts.JoinOnly && reach.count(aSender));
}

bool AnswerTaskMessage(TTestSession &s, const TReceivedSIPM &aMsg)
{
    TStoredMessage m;
    const uint32_t code = s.Server().PostTaskMessage(s.UserId(), aMsg.TTL, aMsg.Content, &s, m);
    SendCipm(s, aMsg.LocSerID, aMsg.LocNumID, code == 0 ? m.TimeRecv : 0, code, m.SerID, m.NumID);
    return true;
}

// A fault set for a receipt answers in its place: a set answer, or chunks without an end.
std::optional<bool> ReceiptFault(TTestSession &s, uint8_t aCmd)
{
    if (const auto r = FaultAnswer(s, aCmd))
        return r;
    TCommandFault f;
    if (s.Server().TakeCommandFault(aCmd, TCommandFaultKind::Endless, f)) {
        s.SendEndlessChunks(aCmd, f.Size);
        return false;
    }
    return std::nullopt;
}

bool AnswerReceipt(TTestSession &s, uint8_t aCmd, const QByteArray &aRecords)
{
    if (const auto r = ReceiptFault(s, aCmd))
        return *r;
    return s.SendChunked(aCmd, aRecords);
}

// The same for stored messages, whose records are made a chunk at a time.
bool AnswerReceipt(TTestSession &s, uint8_t aCmd, const std::vector<TStoredMessage> &aMessages)
{
    if (const auto r = ReceiptFault(s, aCmd))
        return *r;
    TRecordChunks records(aMessages);
    return s.SendChunked(aCmd, [&records](int aMaxBytes) { return records.Next(aMaxBytes); });
}

} // namespace

void TKytTestServer::InstallDefaultCommands()
{
    // The VPN configuration request: a sized buffer of two zero words and the address; the
    // answer is an HTTP response as a data block (cmdHTTP).
    FCommands[kCmdVpnConfig] = [](TTestSession &s) {
        const QByteArray req = ReadRequestBuffer(s);
        if (const auto r = FaultAnswer(s, kCmdVpnConfig))
            return *r;
        TKytTestServer &server = s.Server();
        {
            std::lock_guard<std::mutex> g(server.VpnLock);
            server.VpnConfigAddresses.push_back(req.mid(8));
        }
        const QByteArray answer = VpnConfigAnswerFor(server.VpnConfigAnswer.load());
        s.Send(TFrame().Byte(kCmdHTTP).U32(static_cast<uint32_t>(answer.size())).Bytes(answer).Data());
        return true;
    };

    // Keep-alive probe.
    FCommands[kCmdOK] = [](TTestSession &s) {
        s.RecordKeepAlive();
        if (const auto r = FaultAnswer(s, kCmdOK))
            return *r;
        s.Send(TFrame().Byte(kCmdOK).Data());
        return true;
    };

    // The client ends the session: its reason and four zero bytes. Reason 44 (offline on
    // every device) ends the user's other sessions too.
    FCommands[kCmdEND] = [](TTestSession &s) {
        const int32_t reason = static_cast<int32_t>(s.ReadU32());
        s.ReadU32();
        s.SetEndReason(reason);
        if (reason == 44)
            s.Server().EndSessionsOf(s.UserId(), 44, &s);
        return false;
    };

    // An error report from the client: the 4-byte answer to our own cmdERR, or its code
    // and two more words on its own account.
    FCommands[kCmdERR] = [](TTestSession &s) {
        if (s.TakeErrReplyDue())
            s.RecordErrorReply(static_cast<int32_t>(s.ReadU32()));
        else
            s.ReadExact(12);
        return true;
    };

    // One message: the sized buffer with six words and the content.
    FCommands[kCmdSIPM] = [](TTestSession &s) {
        bool compressed = false;
        const QByteArray buf = s.ReadSized(compressed);
        TKytTestServer &server = s.Server();
        if (buf.size() < 24) {
            if (const auto r = FaultAnswer(s, kCmdSIPM))
                return *r;
            SendCipm(s, 0, 0, 0, buf.isEmpty() && compressed ? 20 : 7, 0, 0);
            return true;
        }
        TReceivedSIPM msg;
        msg.LocSerID = GetU32(buf, 0);
        msg.LocNumID = GetU32(buf, 4);
        msg.Recipient = GetU32(buf, 8);
        msg.MsgType = GetU32(buf, 12);
        msg.PresenceTime = GetU32(buf, 16);
        msg.TTL = GetU32(buf, 20);
        msg.Content = buf.mid(24);
        msg.Compressed = compressed;
        s.RecordSIPM(msg);
        if (const auto r = FaultAnswer(s, kCmdSIPM, msg.MsgType))
            return *r;

        const uint32_t sender = s.UserId();
        const uint32_t now = server.Now();
        if (IsBoardType(msg.MsgType))
            return AnswerBoardMessage(s, msg);
        if (IsMarkType(msg.MsgType))
            return AnswerMarkMessage(s, msg);
        if (msg.MsgType == kTaskMsgType)
            return AnswerTaskMessage(s, msg);
        if (msg.Recipient == sender) {
            if (msg.MsgType == kTypeStatus || msg.MsgType == kTypeLiveNote) {
                // The session counts as online from its first status on; what waited for
                // the user follows the answer. Under the delivery lock, so that a message
                // stored meanwhile is pushed either with those or live, once and in order.
                std::lock_guard<std::mutex> delivery(server.DeliveryLock());
                const bool wentOnline = msg.MsgType == kTypeStatus && s.GoOnline();
                const TStoredObject o = server.Store().SetObject(sender, msg.MsgType, now, msg.Content);
                SendCipm(s, msg.LocSerID, msg.LocNumID, now, 0, TTestStore::kSerID, o.NumID);
                server.PushPresence(o, &s);
                if (wentOnline)
                    server.DeliverPending(s);
                return true;
            }
            server.Store().SetObject(sender, msg.MsgType, now, msg.Content);
            const TStoredMessage m =
                server.Store().AddMessage(sender, sender, msg.MsgType, now, msg.TTL, msg.Content, false);
            SendCipm(s, msg.LocSerID, msg.LocNumID, now, 0, m.SerID, m.NumID);
            for (const auto &other : server.SessionsOf(sender, true))
                if (other.get() != &s)
                    other->Push(m, m.TimeAlive);
            if (IsNotificationAnswerType(msg.MsgType))
                server.Store().AddShortMessage(sender, kUserNotificationType, now, msg.TTL, msg.Content);
            return true;
        }

        if (!server.Users().Exists(msg.Recipient)) {
            SendCipm(s, msg.LocSerID, msg.LocNumID, 0, 12, 0, 0);
            return true;
        }
        if (server.Users().Refuses(msg.Recipient, sender)) {
            SendCipm(s, msg.LocSerID, msg.LocNumID, 0, 37, 0, 0);
            return true;
        }
        if (BaseOf(msg.MsgType) == kBaseTyping) {
            TStoredMessage note;
            note.SerID = TTestStore::kSerID;
            note.NumID = server.NextNumID();
            note.Sender = sender;
            note.Recipient = msg.Recipient;
            note.MsgType = msg.MsgType;
            note.TimeRecv = now;
            note.Content = msg.Content;
            SendCipm(s, msg.LocSerID, msg.LocNumID, now, 0, note.SerID, note.NumID);
            for (const auto &to : server.SessionsOf(msg.Recipient, true))
                to->Push(note, 0);
            return true;
        }
        // Answering and pushing only queue the frames (no session waits for its client
        // here), so the lock that keeps pushes in store order is never held across a wait.
        std::lock_guard<std::mutex> delivery(server.DeliveryLock());
        const TStoredMessage m =
            server.Store().AddMessage(sender, msg.Recipient, msg.MsgType, now, msg.TTL, msg.Content, true);
        TCommandFault mute;
        if (server.TakeCommandFault(kCmdSIPM, TCommandFaultKind::Mute, mute,
                                    [&](const TCommandFault &aFault) { return aFault.MsgType == 0 || aFault.MsgType == msg.MsgType; })) {
            // Stored and delivered; only the author never hears of it.
            std::printf("muted %u of %u\n", unsigned(kCmdSIPM), unsigned(sender));
            std::fflush(stdout);
        } else {
            SendCipm(s, msg.LocSerID, msg.LocNumID, now, 0, m.SerID, m.NumID);
        }
        for (const auto &to : server.SessionsOf(msg.Recipient, true))
            to->Push(m, m.TimeAlive);
        for (const auto &own : server.SessionsOf(sender, true))
            if (own.get() != &s)
                own->Push(m, msg.Recipient);
        return true;
    };

    // The client confirms a pushed message.
    FCommands[kCmdCIPM] = [](TTestSession &s) {
        const QByteArray rec = s.ReadExact(24);
        const uint32_t ser = GetU32(rec, 16);
        const uint32_t num = GetU32(rec, 20);
        TKytTestServer &server = s.Server();
        TMsgStatus st;
        // The first confirmation of a private message tells its author it was delivered
        // (not for a task message, which has no delivery status). The message is looked up
        // only then: a confirmation of anything else (a pushed status) is no message, and
        // looking for it would walk the whole history.
        if (server.Store().Confirm(s.UserId(), ser, num)) {
            TStoredMessage confirmed;
            const bool task = server.Store().FindMessage(ser, num, confirmed) && confirmed.MsgType == kTaskMsgType;
            if (!task && server.Store().RaiseStatus(ser, num, 1, server.Now(), st) && st.Sender != st.Recipient)
                PushStatuses(server, {{st, {st.Sender}}});
        }
        s.RecordConfirmation(ser, num);
        return true;
    };

    // Subscribing one object or message type: LocSerID, LocNumID, type, object id.
    auto subscribe = [](uint8_t aCmd) {
        return [aCmd](TTestSession &s) {
            const QByteArray req = s.ReadExact(16);
            if (const auto r = FaultAnswer(s, aCmd))
                return *r;
            const uint32_t type = GetU32(req, 8);
            uint32_t code = 0;
            if (aCmd == kCmdSubscribePM)
                s.SubscribeType(type);
            else if (!s.UnsubscribeType(type))
                code = 41;
            SendCipm(s, GetU32(req, 0), GetU32(req, 4), type, code, 0, 0);
            return true;
        };
    };
    FCommands[kCmdSubscribePM] = subscribe(kCmdSubscribePM);
    // One stored object of a user (the 16-byte single-object form): confirmed with cmdCIPM,
    // then the stored copy, when there is one, pushed to the asking session alone.
    FCommands[kCmdFetchPM] = [](TTestSession &s) {
        const QByteArray req = s.ReadExact(16);
        if (const auto r = FaultAnswer(s, kCmdFetchPM))
            return *r;
        const uint32_t type = GetU32(req, 8);
        SendCipm(s, GetU32(req, 0), GetU32(req, 4), type, 0, 0, 0);
        TStoredObject o;
        if (s.Server().Store().FindObject(GetU32(req, 12), type, o)) {
            TStoredMessage m;
            m.SerID = TTestStore::kSerID;
            m.NumID = o.NumID;
            m.Sender = o.User;
            m.MsgType = o.MsgType;
            m.TimeRecv = o.Time;
            m.Content = o.Content;
            s.Push(m, 0);
        }
        return true;
    };
    FCommands[kCmdUnSubscribePM] = subscribe(kCmdUnSubscribePM);

    // Presence and object subscription: cmdOK, then the answer as a pushed message of type 0.
    FCommands[kCmdSubscribe4] = [](TTestSession &s) {
        const QByteArray req = ReadRequestBuffer(s);
        if (const auto r = FaultAnswer(s, kCmdSubscribe4))
            return *r;
        if (req.size() < 8) {
            s.SendError(7);
            return true;
        }
        TKytTestServer &server = s.Server();
        const uint32_t locSer = GetU32(req, 0);
        const uint32_t locNum = GetU32(req, 4);
        QByteArray records;
        for (int pos = 8; pos + 12 <= req.size(); pos += 12) {
            const uint32_t type = GetU32(req, pos);
            const uint32_t id = GetU32(req, pos + 4);
            records += ObjectRecord(server, locSer, locNum, type, id, GetU32(req, pos + 8));
            s.Subscribe4(type, id);
        }
        s.Send(TFrame().Byte(kCmdOK).Data());
        TStoredMessage answer;
        answer.SerID = locSer;
        answer.NumID = locNum;
        answer.MsgType = kTypeStatusGroup;
        answer.TimeRecv = server.Now();
        answer.Content = records;
        s.Push(answer, 0);
        return true;
    };

    // Stored objects, extended form: 0, LocNumID, then (type, id, date) triples.
    FCommands[kCmdGetPM4] = [](TTestSession &s) {
        const QByteArray req = ReadRequestBuffer(s);
        QByteArray records;
        if (req.size() >= 8) {
            const uint32_t locSer = GetU32(req, 0);
            const uint32_t locNum = GetU32(req, 4);
            for (int pos = 8; pos + 12 <= req.size(); pos += 12)
                records += ObjectRecord(s.Server(), locSer, locNum, GetU32(req, pos), GetU32(req, pos + 4),
                                        GetU32(req, pos + 8));
        }
        return AnswerReceipt(s, kCmdGetPM4, records);
    };

    // Stored objects, plain form: 0, 0, then (type, id) pairs; one record per stored object.
    FCommands[kCmdGetPM] = [](TTestSession &s) {
        const QByteArray req = ReadRequestBuffer(s);
        QByteArray records;
        for (int pos = 8; pos + 8 <= req.size(); pos += 8) {
            TStoredObject o;
            if (!s.Server().Store().FindObject(GetU32(req, pos + 4), GetU32(req, pos), o))
                continue;
            TStoredMessage m;
            m.SerID = TTestStore::kSerID;
            m.NumID = o.NumID;
            m.Sender = o.User;
            m.MsgType = o.MsgType;
            m.TimeRecv = o.Time;
            m.Content = o.Content;
            records += StoredRecord(m);
        }
        return AnswerReceipt(s, kCmdGetPM, records);
    };

    // Short messages of a type since a time: type, time.
    FCommands[kCmdGetInfoT] = [](TTestSession &s) {
        const uint32_t type = s.ReadU32();
        const uint32_t since = s.ReadU32();
        const uint32_t user = s.UserId();
        const auto found = s.Server().Store().ShortMessages(type, [since, type, user](const TStoredMessage &m) {
            return m.TimeRecv >= since && ShortMessageVisibleTo(m, type, user);
        });
        return AnswerReceipt(s, kCmdGetInfoT, found);
    };

    // Short messages of a type after given ids: type, N, N bytes of pairs.
    FCommands[kCmdGetInfoN] = [](TTestSession &s) {
        const uint32_t type = s.ReadU32();
        TKnownIds known;
        if (!ReadKnownIdList(s, known))
            return false;
        const uint32_t user = s.UserId();
        const auto found = s.Server().Store().ShortMessages(
            type, [&known, type, user](const TStoredMessage &m) { return IsNew(known, m) && (type != kUserNotificationType || ShortMessageVisibleTo(m, type, user)); });
        return AnswerReceipt(s, kCmdGetInfoN, found);
    };

    // The same with a minimum time: type, time, N, N bytes.
    FCommands[kCmdGETINFON3] = [](TTestSession &s) {
        const uint32_t type = s.ReadU32();
        const uint32_t minTime = s.ReadU32();
        TKnownIds known;
        if (!ReadKnownIdList(s, known))
            return false;
        const uint32_t user = s.UserId();
        const auto found = s.Server().Store().ShortMessages(type, [&](const TStoredMessage &m) {
            return m.TimeRecv >= minTime && IsNew(known, m) &&
                   (type != kUserNotificationType || ShortMessageVisibleTo(m, type, user));
        });
        return AnswerReceipt(s, kCmdGETINFON3, found);
    };

    // The user's history of a type since a time: type, time.
    FCommands[kCmdGetHistoryByTime] = [](TTestSession &s) {
        const uint32_t type = s.ReadU32();
        const uint32_t since = s.ReadU32();
        auto found = s.Server().Store().History(s.UserId(), type,
                                                [since](const TStoredMessage &m) { return m.TimeRecv >= since; });
        // A message stored for several users (a task message) goes once.
        std::set<std::pair<uint32_t, uint32_t>> seen;
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&seen](const TStoredMessage &m) { return !seen.insert({m.SerID, m.NumID}).second; }),
                    found.end());
        return AnswerReceipt(s, kCmdGetHistoryByTime, found);
    };

    // The history a client asks for at the start of a session: type, time. A message still
    // waiting for its recipient goes as it was sent (type 4); one delivered goes with its
    // latest status (type 12: the text, then the status, its stamp and event number; status
    // 1 with the message's time while no change was reported); one deleted for both does
    // not go. The last word of the header is the recipient, so that a client tells its own
    // sent messages apart. A status list (type 1542) of the changes stamped since that time
    // ends the answer.
    FCommands[kCmdGetHistoryStT] = [](TTestSession &s) {
        const uint32_t type = s.ReadU32();
        const uint32_t since = s.ReadU32();
        TTestStore &store = s.Server().Store();
        std::vector<TStoredMessage> found =
            store.History(s.UserId(), type, [since](const TStoredMessage &m) { return m.TimeRecv >= since; });
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const TStoredMessage &m) { return store.StatusOf(m.SerID, m.NumID).Status == 3; }),
                    found.end());
        std::map<uint32_t, std::set<uint32_t>> pending;
        for (TStoredMessage &m : found) {
            if (!pending.count(m.Recipient))
                for (const TStoredMessage &p : store.PendingFor(m.Recipient))
                    pending[m.Recipient].insert(p.NumID);
            m.TimeAlive = m.Recipient;
            if (pending[m.Recipient].count(m.NumID))
                continue;
            m.MsgType = 12;
            const TMsgStatus st = store.StatusOf(m.SerID, m.NumID);
            m.Content += st.Stamp ? TFrame().U32(st.Status).U32(st.Stamp).U32(st.Event).Data()
                                  : TFrame().U32(1).U32(m.TimeRecv).U32(m.NumID).Data();
        }
        // Then the status changes of the user's messages since that time, in one list.
        QByteArray list;
        for (const TMsgStatus &st : store.StatusesSince(s.UserId(), since))
            list += StatusRecord(st);
        if (!list.isEmpty()) {
            TStoredMessage statuses;
            statuses.SerID = TTestStore::kSerID;
            statuses.MsgType = kTypeMsgStatus;
            statuses.TimeRecv = s.Server().Now();
            statuses.Content = list;
            found.push_back(statuses);
        }
        return AnswerReceipt(s, kCmdGetHistoryStT, found);
    };

    // The user's history of a type after given ids: type, N, N bytes.
    FCommands[kCmdGetHistoryN] = [](TTestSession &s) {
        const uint32_t type = s.ReadU32();
        TKnownIds known;
        if (!ReadKnownIdList(s, known))
            return false;
        auto found = s.Server().Store().History(s.UserId(), type,
                                                [&known](const TStoredMessage &m) { return IsNew(known, m); });
        // A message stored for several users (a task message) goes once.
        std::set<std::pair<uint32_t, uint32_t>> seen;
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&seen](const TStoredMessage &m) { return !seen.insert({m.SerID, m.NumID}).second; }),
                    found.end());
        return AnswerReceipt(s, kCmdGetHistoryN, found);
    };

    // The same with a minimum time: type, time, N, N bytes.
    FCommands[kCmdGETHISTORYN3] = [](TTestSession &s) {
        const uint32_t type = s.ReadU32();
        const uint32_t minTime = s.ReadU32();
        TKnownIds known;
        if (!ReadKnownIdList(s, known))
            return false;
        const auto found = s.Server().Store().History(
            s.UserId(), type, [&](const TStoredMessage &m) { return m.TimeRecv >= minTime && IsNew(known, m); });
        return AnswerReceipt(s, kCmdGETHISTORYN3, found);
    };

    // Stores a short message: a sized buffer (flagged when compressed) of type, TTL, bytes.
    FCommands[kCmdPostInfo] = [](TTestSession &s) {
        bool compressed = false;
        const QByteArray buf = s.ReadSized(compressed);
        if (const auto r = FaultAnswer(s, kCmdPostInfo))
            return *r;
        if (buf.size() < 8) {
            s.SendError(buf.isEmpty() && compressed ? 20 : 7);
            return true;
        }
        s.Server().PostShortMessage(s.UserId(), GetU32(buf, 0), GetU32(buf, 4), buf.mid(8));
        s.Send(TFrame().Byte(kCmdOK).Data());
        return true;
    };

    // Catalogue data asked for by element (cmdGetCatalog; cmdGetCatalog2 for the user's own):
    // acknowledged, then the held elements named go out as a catalogue message.
    for (const uint8_t cmd : {kCmdGetCatalog, kCmdGetCatalog2})
        FCommands[cmd] = [cmd](TTestSession &s) {
            const QByteArray req = ReadRequestBuffer(s);
            if (const auto r = FaultAnswer(s, cmd))
                return *r;
            s.Send(TFrame().Byte(kCmdOK).Data());
            AnswerCatalogRequest(s.Server(), cmd, req);
            return true;
        };

    // Deletes messages of the user's history: a sized buffer of (server id, number id).
    FCommands[kCmdDELHISTORY] = [](TTestSession &s) {
        const QByteArray req = ReadRequestBuffer(s);
        if (const auto r = FaultAnswer(s, kCmdDELHISTORY))
            return *r;
        // The author deleting a message not read yet deletes it for both (status 3 to both,
        // the message stays with it); anything else leaves the requester's history only.
        TKytTestServer &server = s.Server();
        std::vector<std::pair<TMsgStatus, std::set<uint32_t>>> changes, ownChanges;
        std::vector<std::pair<uint32_t, uint32_t>> gone;
        for (const auto &id : RequestIds(req)) {
            TStoredMessage m;
            TMsgStatus st;
            if (!server.Store().FindMessage(id.first, id.second, m) || (m.Sender != s.UserId() && m.Recipient != s.UserId()))
                continue;
            const bool both = m.Sender == s.UserId() && m.Recipient != m.Sender &&
                              server.Store().StatusOf(id.first, id.second).Status < 2;
            if (!both)
                gone.push_back(id);
            if (server.Store().RaiseStatus(id.first, id.second, 3, server.Now(), st, both ? 0 : s.UserId()))
                (both ? changes : ownChanges)
                    .push_back({st, both ? std::set<uint32_t>{m.Sender, m.Recipient} : std::set<uint32_t>{s.UserId()}});
        }
        server.Store().DeleteHistory(s.UserId(), gone);
        s.Send(TFrame().Byte(kCmdOK).Data());
        PushStatuses(server, changes);
        // The requester's other sessions; the one that asked knows.
        PushStatuses(server, ownChanges, &s);
        return true;
    };

    // A read receipt: a sized buffer (server id, number id); acknowledged.
    // The recipient's messages become read; their author and his other sessions are told.
    FCommands[kCmdMarkRead] = [](TTestSession &s) {
        const QByteArray req = ReadRequestBuffer(s);
        if (const auto r = FaultAnswer(s, kCmdMarkRead))
            return *r;
        TKytTestServer &server = s.Server();
        std::vector<std::pair<TMsgStatus, std::set<uint32_t>>> changes;
        for (const auto &id : RequestIds(req)) {
            TStoredMessage m;
            TMsgStatus st;
            if (!server.Store().FindMessage(id.first, id.second, m) || m.Recipient != s.UserId())
                continue;
            // Read before its confirmation came: delivered first.
            if (server.Store().Confirm(s.UserId(), id.first, id.second) &&
                server.Store().RaiseStatus(id.first, id.second, 1, server.Now(), st))
                changes.push_back({st, {m.Sender}});
            if (server.Store().RaiseStatus(id.first, id.second, 2, server.Now(), st))
                changes.push_back({st, {m.Sender, m.Recipient}});
        }
        MarkTasksRead(server, s.UserId(), RequestIds(req));
        s.Send(TFrame().Byte(kCmdOK).Data());
        PushStatuses(server, changes);
        return true;
    };
}

// ---------------------------------------------------------------- server-wide actions

void TKytTestServer::PublishPresence(uint32_t aUser, uint32_t aType, const QByteArray &aContent, TTestSession *aExcept)
{
    PushPresence(FStore.SetObject(aUser, aType, Now(), aContent), aExcept);
}

void TKytTestServer::PushPresence(const TStoredObject &aObject, TTestSession *aExcept)
{
    TStoredMessage m;
    m.SerID = TTestStore::kSerID;
    m.NumID = aObject.NumID;
    m.Sender = aObject.User;
    m.MsgType = aObject.MsgType;
    m.TimeRecv = aObject.Time;
    m.Content = aObject.Content;
    for (const auto &s : LiveSessions()) {
        if (s.get() == aExcept)
            continue;
        const bool own = s->UserId() == aObject.User && s->Online();
        if (own || s->IsSubscribed4(aObject.MsgType, aObject.User))
            s->Push(m, 0);
    }
}

void TKytTestServer::DeliverPending(TTestSession &aSession)
{
    for (const TStoredMessage &m : FStore.PendingFor(aSession.UserId()))
        if (!aSession.Push(m, m.TimeAlive))
            return;
}

uint32_t TKytTestServer::PostTaskMessage(uint32_t aSender, uint32_t aAlive, const QByteArray &aContent,
                                         TTestSession *aFrom, TStoredMessage &aStored)
{
    TTaskMessageFacts facts;
    if (!ReadTaskMessage(aContent, facts))
        return 7;
    std::lock_guard<std::mutex> delivery(DeliveryLock());
    const bool first = facts.RootSer == 0 && facts.RootNum == 0;
    if (!first && !TaskChangeAllowed(*this, facts, aSender)) {
        TaskRefusals.insert({aSender, facts.RootSer, facts.RootNum});
        std::fprintf(stderr, "task message of %u refused: he takes no part in task %u:%u\n", aSender, facts.RootSer,
                     facts.RootNum);
        return 3;
    }
    const TStoredMessage m = Store().AddMessage(aSender, aSender, kTaskMsgType, Now(), aAlive, aContent, false);
    aStored = m;
    uint32_t rootSer = facts.RootSer, rootNum = facts.RootNum;
    if (first)
        rootSer = m.SerID, rootNum = m.NumID;
    TTaskPeople &people = first ? TaskPeople[{rootSer, rootNum}] : TaskPeopleOf(*this, rootSer, rootNum);
    std::set<uint32_t> &reach = first ? TaskReach[{rootSer, rootNum}] : TaskReachOf(*this, rootSer, rootNum);
    ApplyTaskPeople(people, facts, aSender, first);
    reach.insert(aSender);
    for (const auto &own : SessionsOf(aSender, true))
        if (own.get() != aFrom)
            own->Push(m, m.TimeAlive);
    if (people.AuthorsOnly)
        return 0;
    // Those it reaches for the first time have the task's earlier messages in their history.
    std::vector<uint32_t> newcomers;
    for (const uint32_t u : facts.Named())
        if (Users().Exists(u) && reach.insert(u).second)
            newcomers.push_back(u);
    if (!newcomers.empty() && !first)
        for (const TStoredMessage &earlier : TaskMessagesOf(*this, rootSer, rootNum))
            if (earlier.NumID != m.NumID)
                for (const uint32_t u : newcomers)
                    Store().AddMessageCopy(earlier, u, false);
    for (const uint32_t u : reach) {
        if (u == aSender)
            continue;
        const TStoredMessage copy = Store().AddMessageCopy(m, u, true);
        for (const auto &to : SessionsOf(u, true))
            to->Push(copy, copy.TimeAlive);
    }
    return 0;
}

TStoredMessage TKytTestServer::PostShortMessage(uint32_t aSender, uint32_t aType, uint32_t aAlive,
                                                const QByteArray &aContent)
{
    TStoredMessage m = FStore.AddShortMessage(aSender, aType, Now(), aAlive, aContent);
    PushShortMessage(m, aAlive);
    return m;
}

void TKytTestServer::PushShortMessage(const TStoredMessage &aMsg, uint32_t aAlive, uint32_t aOnlyUser)
{
    // Sessions subscribed to a type whose subtype is this short-message type get it under
    // the subscribed type (with aOnlyUser, that user's sessions alone).
    for (const auto &s : LiveSessions()) {
        if (aOnlyUser != 0 && s->UserId() != aOnlyUser)
            continue;
        uint32_t subscribed = 0;
        if (s->SubscribedToSubtype(aMsg.MsgType, subscribed)) {
            TStoredMessage pushed = aMsg;
            pushed.MsgType = subscribed;
            s->Push(pushed, aAlive);
        }
    }
}

void TKytTestServer::EndSessionsOf(uint32_t aUser, int32_t aReason, TTestSession *aExcept)
{
    for (const auto &s : SessionsOf(aUser, false)) {
        if (s.get() == aExcept)
            continue;
        s->SendEnd(aReason);
        s->Close();
    }
}

void TKytTestServer::SessionEnded(TTestSession &aSession)
{
    if (!aSession.Online())
        return;
    const uint32_t user = aSession.UserId();
    for (const auto &s : SessionsOf(user, true))
        if (s.get() != &aSession)
            return;
    TStoredObject status;
    if (FStore.FindObject(user, kTypeStatus, status) && status.Content == kOfflineStatus)
        return;
    PublishPresence(user, kTypeStatus, kOfflineStatus, &aSession);
}

} // namespace kyttest
