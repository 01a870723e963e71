/*
 * Keeps messages, per-user objects, short messages and statuses in memory and turns all but the
 * statuses into a JSON file and back. Messages sit in one vector in the order stored; the pending
 * lists refer to them by number, and a hash index by position, so code that removes or moves
 * messages must rebuild the index before it lets go of the lock. Methods that alter saved data do
 * so under the lock, release it and then call Changed, which runs the handler. Numbers for
 * messages, objects and short messages come from one counter, which is saved too.
 */
#include "TestStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <iterator>

namespace kyttest {

namespace {

// The keys must stay the same as those MessageFromJson reads. Numbers go in as 64-bit because a
// uint32_t can exceed a signed int, and the content goes in as Base64 because a JSON string holds
// text, not arbitrary bytes.
QJsonObject MessageToJson(const TStoredMessage &aMsg)
{
    QJsonObject o;
    o[QStringLiteral("ser")] = static_cast<qint64>(aMsg.SerID);
    o[QStringLiteral("num")] = static_cast<qint64>(aMsg.NumID);
    o[QStringLiteral("from")] = static_cast<qint64>(aMsg.Sender);
    o[QStringLiteral("to")] = static_cast<qint64>(aMsg.Recipient);
    o[QStringLiteral("type")] = static_cast<qint64>(aMsg.MsgType);
    o[QStringLiteral("time")] = static_cast<qint64>(aMsg.TimeRecv);
    o[QStringLiteral("alive")] = static_cast<qint64>(aMsg.TimeAlive);
    o[QStringLiteral("content")] = QString::fromLatin1(aMsg.Content.toBase64());
    return o;
}

// A key that is missing or holds no integer gives 0, the default of toInteger, so an incomplete
// entry loads with zero fields instead of failing.
uint32_t U32Of(const QJsonObject &aObj, const char *aKey)
{
    return static_cast<uint32_t>(aObj.value(QLatin1String(aKey)).toInteger());
}

TStoredMessage MessageFromJson(const QJsonObject &aObj)
{
    TStoredMessage m;
    m.SerID = U32Of(aObj, "ser");
    m.NumID = U32Of(aObj, "num");
    m.Sender = U32Of(aObj, "from");
    m.Recipient = U32Of(aObj, "to");
    m.MsgType = U32Of(aObj, "type");
    m.TimeRecv = U32Of(aObj, "time");
    m.TimeAlive = U32Of(aObj, "alive");
    m.Content = QByteArray::fromBase64(aObj.value(QStringLiteral("content")).toString().toLatin1());
    return m;
}

} // namespace

void TTestStore::SetOnChanged(std::function<void()> aHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnChanged = std::move(aHandler);
}

void TTestStore::Changed()
{
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Copied under the lock but called after it: FLock is not recursive, so a handler that
        // came back into the store, for example to save it, would deadlock. It also means that a
        // handler just replaced through SetOnChanged may still be running in another thread.
        handler = FOnChanged;
    }
    if (handler)
        handler();
}

uint32_t TTestStore::NextNumID()
{
    std::lock_guard<std::mutex> g(FLock);
    return FNextNumID++;
}

TStoredMessage TTestStore::AddMessage(uint32_t aSender, uint32_t aRecipient, uint32_t aType, uint32_t aTime,
                                      uint32_t aAlive, const QByteArray &aContent, bool aPending)
{
    TStoredMessage m;
    {
        std::lock_guard<std::mutex> g(FLock);
        m.SerID = kSerID;
        m.NumID = FNextNumID++;
        m.Sender = aSender;
        m.Recipient = aRecipient;
        m.MsgType = aType;
        m.TimeRecv = aTime;
        m.TimeAlive = aAlive;
        m.Content = aContent;
        FMessages.push_back(m);
        // Must follow the push_back directly, under the same lock, since the index stores the
        // position of the last element.
        IndexMessageLocked(FMessages.size() - 1);
        if (aPending)
            FPending[aRecipient].push_back(m.NumID);
        if (FMessages.size() > kHistoryLimit)
            TrimHistoryLocked();
    }
    // Outside the block above because Changed takes FLock itself.
    Changed();
    return m;
}

// The ids are kept and the counter is not touched, so several entries of the history can share one
// number. The index then leads to the copy added last.
TStoredMessage TTestStore::AddMessageCopy(const TStoredMessage &aMsg, uint32_t aRecipient, bool aPending)
{
    TStoredMessage m = aMsg;
    m.Recipient = aRecipient;
    {
        std::lock_guard<std::mutex> g(FLock);
        FMessages.push_back(m);
        IndexMessageLocked(FMessages.size() - 1);
        if (aPending)
            FPending[aRecipient].push_back(m.NumID);
        if (FMessages.size() > kHistoryLimit)
            TrimHistoryLocked();
    }
    Changed();
    return m;
}

// The caller holds FLock. Pending messages are passed over without lowering the excess, so younger
// ones go in their place; if too many are pending, the history stays above the limit. The pending
// set holds numbers without recipients, so one unconfirmed copy keeps all entries with its number.
void TTestStore::TrimHistoryLocked()
{
    // A tenth at a time, so that trimming is rare.
    std::set<uint32_t> pending;
    for (const auto &p : FPending)
        pending.insert(p.second.begin(), p.second.end());
    // With 100001 messages the excess is 1 + 10000 = 10001, which leaves 90000 if none is pending;
    // the next trim is then 10001 additions away.
    size_t excess = FMessages.size() - kHistoryLimit + kHistoryLimit / 10;
    std::vector<TStoredMessage> kept;
    kept.reserve(FMessages.size());
    for (TStoredMessage &m : FMessages) {
        if (excess > 0 && pending.count(m.NumID) == 0) {
            --excess;
            continue;
        }
        kept.push_back(std::move(m));
    }
    FMessages.swap(kept);
    // Every message behind a dropped one has moved, so the old positions are wrong.
    ReindexLocked();
}

namespace {

uint64_t StoreIdsKey(uint32_t aSerID, uint32_t aNumID)
{
    // Server id 7 and number 5 give 7 * 4294967296 + 5 = 30064771077. The cast has to come before
    // the shift, as shifting a 32-bit value by 32 is undefined.
    return (uint64_t(aSerID) << 32) | aNumID;
}

} // namespace

// A later call for the same ids overwrites the earlier position, so calls must go in ascending
// order for the newest to win. Positions are stored rather than pointers because a growing vector
// moves its elements. The caller holds FLock.
void TTestStore::IndexMessageLocked(size_t aPos)
{
    const TStoredMessage &m = FMessages[aPos];
    if (m.Recipient != 0)
        FNewestByIds[StoreIdsKey(m.SerID, m.NumID)] = aPos;
}

void TTestStore::ReindexLocked()
{
    FNewestByIds.clear();
    for (size_t i = 0; i < FMessages.size(); ++i)
        IndexMessageLocked(i);
}

// The pending list sets the order of the result. A number whose message is no longer in the
// history is skipped, and each lookup walks the history from its oldest entry.
std::vector<TStoredMessage> TTestStore::PendingFor(uint32_t aRecipient) const
{
    std::lock_guard<std::mutex> g(FLock);
    std::vector<TStoredMessage> result;
    const auto it = FPending.find(aRecipient);
    if (it == FPending.end())
        return result;
    for (uint32_t num : it->second) {
        const auto m = std::find_if(FMessages.begin(), FMessages.end(),
                                    [num](const TStoredMessage &x) { return x.NumID == num; });
        if (m != FMessages.end())
            result.push_back(*m);
    }
    return result;
}

// Only the pending entry goes; the message stays in the history, though trimming may now drop it.
// A second confirmation of the same number finds nothing, returns false and does not report a
// change.
bool TTestStore::Confirm(uint32_t aRecipient, uint32_t aSerID, uint32_t aNumID)
{
    bool found = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        const auto it = FPending.find(aRecipient);
        if (aSerID == kSerID && it != FPending.end()) {
            auto &list = it->second;
            const auto pos = std::find(list.begin(), list.end(), aNumID);
            if (pos != list.end()) {
                list.erase(pos);
                found = true;
            }
        }
    }
    if (found)
        Changed();
    return found;
}

// aKeep runs with FLock held, so it must not call the store; an empty one keeps everything. A
// message a user sent to himself meets both conditions but is listed once.
std::vector<TStoredMessage> TTestStore::History(uint32_t aUser, uint32_t aType,
                                                const std::function<bool(const TStoredMessage &)> &aKeep) const
{
    std::lock_guard<std::mutex> g(FLock);
    std::vector<TStoredMessage> result;
    for (const TStoredMessage &m : FMessages)
        if (m.MsgType == aType && (m.Sender == aUser || m.Recipient == aUser) && (!aKeep || aKeep(m)))
            result.push_back(m);
    return result;
}

bool TTestStore::FindMessage(uint32_t aSerID, uint32_t aNumID, TStoredMessage &aMsg) const
{
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FNewestByIds.find(StoreIdsKey(aSerID, aNumID));
    if (it == FNewestByIds.end())
        return false;
    aMsg = FMessages[it->second];
    return true;
}

bool TTestStore::RaiseStatus(uint32_t aSerID, uint32_t aNumID, uint32_t aStatus, uint32_t aNow, TMsgStatus &aChange,
                             uint32_t aOnlyFor)
{
    TStoredMessage m;
    // Has to come before the lock below, because FindMessage locks FLock itself.
    if (!FindMessage(aSerID, aNumID, m))
        return false;
    std::lock_guard<std::mutex> g(FLock);
    TMsgStatus &st = FStatuses[{aSerID, aNumID}];
    // The subscript above creates a zero record for a message without status. Stamp 0 marks it as
    // new, so the first report is taken whatever its status; after that an equal or lower one is
    // refused.
    if (st.Stamp != 0 && aStatus <= st.Status)
        return false;
    // After stamp 1000, a change at time 1000 gets 1001 and a change at time 1500 gets 1500, so
    // stamps stay distinct even within one second or when the clock goes back.
    FLastStamp = std::max(FLastStamp + 1, aNow);
    // With aOnlyFor both parties become that user, so StatusesSince reports the change to him and
    // not to the other side.
    st = {aSerID, aNumID, aStatus, FLastStamp, ++FLastEvent, aOnlyFor ? aOnlyFor : m.Sender,
          aOnlyFor ? aOnlyFor : m.Recipient};
    aChange = st;
    return true;
}

TMsgStatus TTestStore::StatusOf(uint32_t aSerID, uint32_t aNumID) const
{
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FStatuses.find({aSerID, aNumID});
    return it == FStatuses.end() ? TMsgStatus{} : it->second;
}

std::vector<TMsgStatus> TTestStore::StatusesSince(uint32_t aUser, uint32_t aSince) const
{
    std::vector<TMsgStatus> found;
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const auto &[ids, st] : FStatuses)
            if (st.Stamp >= aSince && (st.Sender == aUser || st.Recipient == aUser))
                found.push_back(st);
    }
    // The map yields the records by ids, so the order of the changes is restored from their event
    // numbers.
    std::sort(found.begin(), found.end(), [](const TMsgStatus &a, const TMsgStatus &b) { return a.Event < b.Event; });
    return found;
}

int TTestStore::DeleteHistory(uint32_t aUser, const std::vector<std::pair<uint32_t, uint32_t>> &aIds)
{
    int removed = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const auto &id : aIds) {
            // One entry goes per pair: the oldest with those ids in which the user is sender or
            // recipient. A pair that belongs to others is passed over and not counted.
            const auto it = std::find_if(FMessages.begin(), FMessages.end(), [&](const TStoredMessage &m) {
                return m.SerID == id.first && m.NumID == id.second && (m.Sender == aUser || m.Recipient == aUser);
            });
            if (it != FMessages.end()) {
                FMessages.erase(it);
                ++removed;
            }
        }
        // Rebuilt once after all the erasures; the lock is still held, so no lookup sees the
        // outdated positions in between.
        if (removed > 0)
            ReindexLocked();
    }
    if (removed > 0)
        Changed();
    return removed;
}

TStoredObject TTestStore::SetObject(uint32_t aUser, uint32_t aType, uint32_t aTime, const QByteArray &aContent)
{
    TStoredObject o;
    {
        std::lock_guard<std::mutex> g(FLock);
        o.User = aUser;
        o.MsgType = aType;
        o.Time = aTime;
        o.NumID = FNextNumID++;
        o.Content = aContent;
        // Replaces the user's earlier object of this type, while the new copy still gets a fresh
        // number.
        FObjects[{aUser, aType}] = o;
    }
    Changed();
    return o;
}

bool TTestStore::FindObject(uint32_t aUser, uint32_t aType, TStoredObject &aObject) const
{
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FObjects.find({aUser, aType});
    if (it == FObjects.end())
        return false;
    aObject = it->second;
    return true;
}

// Recipient stays 0 and the message goes to a list of its own, so FindMessage, History and the
// trimming do not reach it.
TStoredMessage TTestStore::AddShortMessage(uint32_t aSender, uint32_t aType, uint32_t aTime, uint32_t aAlive,
                                           const QByteArray &aContent)
{
    TStoredMessage m;
    {
        std::lock_guard<std::mutex> g(FLock);
        m.SerID = kSerID;
        m.NumID = FNextNumID++;
        m.Sender = aSender;
        m.MsgType = aType;
        m.TimeRecv = aTime;
        m.TimeAlive = aAlive;
        m.Content = aContent;
        FShortMessages.push_back(m);
    }
    Changed();
    return m;
}

std::vector<TStoredMessage> TTestStore::Messages(uint32_t aType, const std::function<bool(const TStoredMessage &)> &aKeep) const
{
    std::lock_guard<std::mutex> g(FLock);
    std::vector<TStoredMessage> result;
    for (const TStoredMessage &m : FMessages)
        if (m.MsgType == aType && (!aKeep || aKeep(m)))
            result.push_back(m);
    return result;
}

std::vector<TStoredMessage> TTestStore::ShortMessages(uint32_t aType,
                                                      const std::function<bool(const TStoredMessage &)> &aKeep) const
{
    std::lock_guard<std::mutex> g(FLock);
    std::vector<TStoredMessage> result;
    for (const TStoredMessage &m : FShortMessages)
        if (m.MsgType == aType && (!aKeep || aKeep(m)))
            result.push_back(m);
    return result;
}

int TTestStore::RemoveShortMessages(uint32_t aType, const std::function<bool(const TStoredMessage &)> &aWhich)
{
    qsizetype removed = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        const auto from = std::remove_if(FShortMessages.begin(), FShortMessages.end(), [&](const TStoredMessage &m) {
            // An empty aWhich removes nothing, whereas an empty aKeep in the queries lets
            // everything through. It runs under FLock and must not call the store.
            return m.MsgType == aType && aWhich && aWhich(m);
        });
        removed = std::distance(from, FShortMessages.end());
        FShortMessages.erase(from, FShortMessages.end());
    }
    if (removed > 0)
        Changed();
    return static_cast<int>(removed);
}

bool TTestStore::SaveToFile(const QString &aPath) const
{
    // A copy under the lock (the contents are shared, not copied), the file made from it
    // outside: the sessions go on while a large store is turned into text.
    uint32_t next = 0;
    std::vector<TStoredMessage> messagesNow;
    std::map<uint32_t, std::vector<uint32_t>> pendingNow;
    std::map<std::pair<uint32_t, uint32_t>, TStoredObject> objectsNow;
    std::vector<TStoredMessage> shortsNow;
    {
        std::lock_guard<std::mutex> g(FLock);
        next = FNextNumID;
        messagesNow = FMessages;
        pendingNow = FPending;
        objectsNow = FObjects;
        shortsNow = FShortMessages;
    }
    QJsonObject root;
    root[QStringLiteral("next")] = static_cast<qint64>(next);
    QJsonArray messages;
    for (const TStoredMessage &m : messagesNow)
        messages.append(MessageToJson(m));
    root[QStringLiteral("messages")] = messages;
    QJsonObject pending;
    for (const auto &p : pendingNow) {
        QJsonArray nums;
        for (uint32_t n : p.second)
            nums.append(static_cast<qint64>(n));
        // JSON object keys are strings, so the recipient is written in decimal, and LoadFromFile
        // turns it back with toUInt.
        pending[QString::number(p.first)] = nums;
    }
    root[QStringLiteral("pending")] = pending;
    QJsonArray objects;
    for (const auto &o : objectsNow) {
        QJsonObject j;
        j[QStringLiteral("user")] = static_cast<qint64>(o.second.User);
        j[QStringLiteral("type")] = static_cast<qint64>(o.second.MsgType);
        j[QStringLiteral("time")] = static_cast<qint64>(o.second.Time);
        j[QStringLiteral("num")] = static_cast<qint64>(o.second.NumID);
        j[QStringLiteral("content")] = QString::fromLatin1(o.second.Content.toBase64());
        objects.append(j);
    }
    root[QStringLiteral("objects")] = objects;
    QJsonArray shorts;
    for (const TStoredMessage &m : shortsNow)
        shorts.append(MessageToJson(m));
    root[QStringLiteral("short")] = shorts;
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed save leaves
    // the previous file whole. A failed write also makes commit return false, which is why its
    // result is the one returned.
    QSaveFile file(aPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return file.commit();
}

bool TTestStore::LoadFromFile(const QString &aPath)
{
    QFile file(aPath);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Everything that can fail comes before the first clear, so an unreadable or malformed file
    // leaves the store as it was.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    std::lock_guard<std::mutex> g(FLock);
    // A file without "next" gives 0 here, which is raised to 1, the number a new store starts
    // with.
    FNextNumID = std::max<uint32_t>(1, U32Of(root, "next"));
    FMessages.clear();
    for (const QJsonValue &v : root.value(QStringLiteral("messages")).toArray())
        FMessages.push_back(MessageFromJson(v.toObject()));
    // The index is not in the file and is built from the loaded order, which SaveToFile kept.
    ReindexLocked();
    FPending.clear();
    const QJsonObject pending = root.value(QStringLiteral("pending")).toObject();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        auto &list = FPending[it.key().toUInt()];
        for (const QJsonValue &n : it.value().toArray())
            list.push_back(static_cast<uint32_t>(n.toInteger()));
    }
    FObjects.clear();
    for (const QJsonValue &v : root.value(QStringLiteral("objects")).toArray()) {
        const QJsonObject j = v.toObject();
        TStoredObject o;
        o.User = U32Of(j, "user");
        o.MsgType = U32Of(j, "type");
        o.Time = U32Of(j, "time");
        o.NumID = U32Of(j, "num");
        o.Content = QByteArray::fromBase64(j.value(QStringLiteral("content")).toString().toLatin1());
        FObjects[{o.User, o.MsgType}] = o;
    }
    FShortMessages.clear();
    for (const QJsonValue &v : root.value(QStringLiteral("short")).toArray())
        FShortMessages.push_back(MessageFromJson(v.toObject()));
    return true;
}

} // namespace kyttest
