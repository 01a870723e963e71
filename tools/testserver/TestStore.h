#pragma once
// What the test server keeps between sessions and across a restart: the messages users
// sent each other (with, per recipient, those not yet confirmed), the latest copy of every
// object a user keeps on the server (status, live note, contact list and the like) and the
// short messages stored per type. One lock guards it all; every call is a short critical
// section and may come from any session's thread.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kyttest {

// One stored message: a private message, a record a user keeps for himself (sent to his
// own id), or a short message of a type.
struct TStoredMessage
{
    uint32_t SerID = 0;
    uint32_t NumID = 0;
    uint32_t Sender = 0;
    uint32_t Recipient = 0; // 0 for a short message
    uint32_t MsgType = 0;
    uint32_t TimeRecv = 0;
    uint32_t TimeAlive = 0;
    QByteArray Content;
};

// The delivery status of a private message (1 delivered, 2 read, 3 deleted) as the server
// reports it in a 20-byte record: server id, number id, status, its stamp, event number.
// Stamps rise with every change; the parties tell what a status concerns.
struct TMsgStatus
{
    uint32_t SerID = 0;
    uint32_t NumID = 0;
    uint32_t Status = 0;
    uint32_t Stamp = 0;
    uint32_t Event = 0;
    uint32_t Sender = 0;
    uint32_t Recipient = 0;
};

// The latest copy of an object a user keeps on the server, keyed by (user, type).
struct TStoredObject
{
    uint32_t User = 0;
    uint32_t MsgType = 0;
    uint32_t Time = 0;
    uint32_t NumID = 0;
    QByteArray Content;
};

// (server id, last number id) pairs a client already holds.
using TKnownIds = std::map<uint32_t, uint32_t>;

class TTestStore
{
public:
    // The server id of every message this store hands out.
    static constexpr uint32_t kSerID = 7;

    uint32_t NextNumID();

    // --- messages between users and to oneself (history)
    // The history keeps at most this many messages; beyond it the oldest that no one waits
    // for go (a message still pending for its recipient stays however old it is).
    static constexpr size_t kHistoryLimit = 100000;

    // Stores the message with fresh ids and returns it. With aPending it is kept for the
    // recipient until one of his sessions confirms it.
    TStoredMessage AddMessage(uint32_t aSender, uint32_t aRecipient, uint32_t aType, uint32_t aTime, uint32_t aAlive,
                              const QByteArray &aContent, bool aPending);
    // Stores a copy of a stored message for another recipient under the same ids (a message
    // that goes to several users, such as a task message).
    TStoredMessage AddMessageCopy(const TStoredMessage &aMsg, uint32_t aRecipient, bool aPending);
    // Messages of a user not yet confirmed, in the order they were stored.
    std::vector<TStoredMessage> PendingFor(uint32_t aRecipient) const;
    // Marks a pushed message as delivered; false when it was not pending for the user.
    bool Confirm(uint32_t aRecipient, uint32_t aSerID, uint32_t aNumID);
    // History of a user (sent or received) of a type, ascending, filtered by aKeep.
    std::vector<TStoredMessage> History(uint32_t aUser, uint32_t aType,
                                        const std::function<bool(const TStoredMessage &)> &aKeep) const;
    // Raises the status of a private message of the history (statuses only rise) with a
    // stamp above every earlier one and not below aNow; false (nothing changed) for an
    // unknown message or a status not higher. aChange receives the record. With aOnlyFor
    // the change concerns that party alone (a deletion from his history only).
    bool RaiseStatus(uint32_t aSerID, uint32_t aNumID, uint32_t aStatus, uint32_t aNow, TMsgStatus &aChange,
                     uint32_t aOnlyFor = 0);
    // The latest status change of a message (status 0, stamp 0 when none was reported).
    TMsgStatus StatusOf(uint32_t aSerID, uint32_t aNumID) const;
    // The status changes of the user's messages (sent or received) stamped at or after aSince,
    // in the order they were made.
    std::vector<TMsgStatus> StatusesSince(uint32_t aUser, uint32_t aSince) const;
    // A message of the history by its ids; false when there is none.
    bool FindMessage(uint32_t aSerID, uint32_t aNumID, TStoredMessage &aMsg) const;
    // Every message of the history of a type (each recipient's copy apart), in the order
    // stored, filtered by aKeep.
    std::vector<TStoredMessage> Messages(uint32_t aType, const std::function<bool(const TStoredMessage &)> &aKeep) const;
    // Deletes messages of the user's history by their ids; returns how many went.
    int DeleteHistory(uint32_t aUser, const std::vector<std::pair<uint32_t, uint32_t>> &aIds);

    // --- objects kept per user
    TStoredObject SetObject(uint32_t aUser, uint32_t aType, uint32_t aTime, const QByteArray &aContent);
    bool FindObject(uint32_t aUser, uint32_t aType, TStoredObject &aObject) const;

    // --- short messages per type
    TStoredMessage AddShortMessage(uint32_t aSender, uint32_t aType, uint32_t aTime, uint32_t aAlive,
                                   const QByteArray &aContent);
    std::vector<TStoredMessage> ShortMessages(uint32_t aType,
                                              const std::function<bool(const TStoredMessage &)> &aKeep) const;
    // Removes the short messages of a type that aWhich picks; returns how many went.
    int RemoveShortMessages(uint32_t aType, const std::function<bool(const TStoredMessage &)> &aWhich);

    // Everything the store holds, as a file, and back. The program keeps its state there so
    // that a restarted server still has its messages. False when the file cannot be written
    // or read (a missing file loads as an empty store).
    bool SaveToFile(const QString &aPath) const;
    bool LoadFromFile(const QString &aPath);
    // Called after every change (outside the lock; the program marks its state file stale
    // there, TestStateFile.h).
    void SetOnChanged(std::function<void()> aHandler);

private:
    void Changed();
    void TrimHistoryLocked();
    // Notes FMessages[aPos] (just added) in FNewestByIds.
    void IndexMessageLocked(size_t aPos);
    // Builds FNewestByIds again after messages went or moved.
    void ReindexLocked();

    mutable std::mutex FLock;
    uint32_t FNextNumID = 1;
    std::vector<TStoredMessage> FMessages;
    // (server id, number id) -> index in FMessages of the newest message to a user with
    // those ids: a flood's every confirmation looks its message up, so the lookup must
    // not walk the history.
    std::unordered_map<uint64_t, size_t> FNewestByIds;
    std::map<uint32_t, std::vector<uint32_t>> FPending; // recipient -> number ids in order
    std::map<std::pair<uint32_t, uint32_t>, TStoredObject> FObjects;
    std::vector<TStoredMessage> FShortMessages;
    // Statuses are kept for the server's run only (not in the file).
    std::map<std::pair<uint32_t, uint32_t>, TMsgStatus> FStatuses;
    uint32_t FLastStamp = 0;
    uint32_t FLastEvent = 0;
    std::function<void()> FOnChanged;
};

} // namespace kyttest
