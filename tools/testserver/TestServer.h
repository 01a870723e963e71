#pragma once
// A server of our own for tests and demonstrations. It listens on loopback, greets, takes
// the logon, agrees on the session key by handle or by RSA, checks the password block
// against its user table and then speaks RC4 in both directions. After the logon every
// command byte goes through a dispatch table (TestCommands.cpp): statuses and presence,
// private messages routed between users and kept for those offline, objects kept per user,
// short messages per type, the bulk requests answered in acknowledged chunks, and the ends
// of a session. Faults can be injected on command: a refused session key, an error code
// instead of a logon, a stall, a dropped connection at a named point, corrupt or truncated
// frames, a delayed or wrong answer to a command, a chunk that does not inflate, a restart.
#include "TestStore.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <thread>
#include <vector>

class TRc4Stream;
class TRsaKey;

namespace kyttest {

// Command bytes as the server speaks them.
enum : uint8_t {
    kCmdOK = 1,
    kCmdERR = 2,
    kCmdEND = 3,
    kCmdNewSK = 5,
    kCmdPublicKey = 6,
    kCmdInvalidSK = 7,
    kCmdAnswer = 4,
    kCmdHSK = 8,
    kCmdGetInfoT = 10,
    kCmdGetInfoN = 11,
    kCmdPostInfo = 12,
    kCmdGetHistoryStT = 15,
    kCmdMarkRead = 17,
    kCmdGetPM = 28,
    kCmdGetHistoryByTime = 29,
    kCmdCIPM = 30,
    kCmdSIPM = 31,
    kCmdRIPM = 32,
    kCmdFetchPM = 33,
    kCmdSubscribePM = 34,
    kCmdUnSubscribePM = 35,
    kCmdGetHistoryN = 36,
    kCmdDELHISTORY = 37,
    kCmdGetCatalog = 40,
    kCmdGetCatalog2 = 41,
    kCmdSubscribe4 = 49,
    kCmdGetPM4 = 50,
    kCmdGETINFON3 = 55,
    kCmdGETHISTORYN3 = 57,
    kCmdHello = 82,
    kCmdHTTP = 14,
    kCmdVpnConfig = 22,
};

// The answer to the VPN configuration request: an HTTP response with the demo
// organisation's configuration (aMode 0), a 404 (1) or an empty body (2).
QByteArray VpnConfigAnswerFor(int aMode);
// The message that carries a configuration answer to a client (base 6, subtype 7).
constexpr uint32_t kVpnConfigMsgType = (7u << 8) + 6u;

// Message types the server gives a meaning to.
constexpr uint32_t kTypeStatusGroup = 0; // the answer to a presence subscription
constexpr uint32_t kTypeStatus = 1;
constexpr uint32_t kTypeLiveNote = 2;
constexpr uint32_t kTypeMsgStatus = 1542; // delivery statuses of private messages (20-byte records)
constexpr uint8_t kBasePrivate = 4;
constexpr uint8_t kBaseTyping = 10;
// Statuses of a stored-object record.
constexpr int32_t kObjectNotChanged = 40;
constexpr int32_t kNoSuchObject = 42;
// The status text a user gets when his last session ends.
inline const QByteArray kOfflineStatus("offline");

struct TTestUser
{
    uint32_t Id = 0;
    // The logon password; its first 32 bytes, zero-padded, are what the client must prove.
    QByteArray Password;
    bool Blocked = false;
    uint32_t MinVersion = 0;
    // Senders whose messages this user refuses (answered with error 37).
    std::set<uint32_t> BlackList;
};

class TUserTable
{
public:
    void Add(const TTestUser &aUser);
    bool Find(uint32_t aId, TTestUser &aUser) const;
    bool Exists(uint32_t aId) const;
    // Whether aRecipient refuses messages from aSender; false for an unknown recipient.
    bool Refuses(uint32_t aRecipient, uint32_t aSender) const;

private:
    mutable std::mutex FLock;
    std::map<uint32_t, TTestUser> FUsers;
};

// Where a session may be cut off.
enum class TDropPoint {
    None,
    AfterHello,          // greeting sent
    AfterLogonRequest,   // the 12 bytes read, nothing answered
    AfterHandle,         // the key handle read, nothing answered
    AfterKeyBlock,       // the RSA block read, nothing answered
};

// Faults applied to the sessions that start while they are set.
struct TFaultPlan
{
    int HelloDelayMs = 0;          // wait before the greeting
    bool NoHello = false;          // never greet
    TDropPoint DropAt = TDropPoint::None;
    int InvalidSKCount = 0;        // refuse this many session keys with cmdInvalidSK
    int32_t LogonErrorCode = 0;    // answer cmdERR with this code instead of accepting
    bool RotateKeyOnHandle = false; // cmdNewSK after a logon by handle
    bool ForgetHandles = false;    // answer every handle with the public key
    QByteArray PublicKeyOverride;  // sent instead of the server's modulus when not empty
    bool StallAfterLogon = false;  // read every command after the logon, answer none
};

// A fault on the answer to one command after the logon, taken by the next matching
// commands (Count of them) of any session.
enum class TCommandFaultKind {
    Delay,        // wait DelayMs before answering
    WrongAnswer,  // read the request, answer with the unused command cmdAnswer alone
    Drop,         // read the request, close the connection without answering
    CorruptChunk, // chunk number ChunkIndex of a receipt carries bytes that do not inflate
    Error,        // answer cmdERR with ErrorCode (and read the client's 4-byte reply)
    Flood,        // push Messages messages (Size content bytes each) first, then answer
    Trickle,      // never answer; push a message every DelayMs until the session ends
    Drip,         // instead of answering, push a message declared Size bytes long and send
                  // its bytes one every DelayMs
    Endless,      // answer a receipt with chunks that never end, each one record of Size
                  // content bytes (0: empty chunks)
    Hold,         // read the request and neither answer nor act on it; say so on standard
                  // output ("held CMD of USER"), so that a test knows the request is stuck
    Mute,         // act on the request (a message is stored and delivered) but withhold the
                  // answer; say so on standard output ("muted CMD of USER"). Private
                  // messages to another user only.
};

struct TCommandFault
{
    uint8_t Cmd = 0;
    TCommandFaultKind Kind = TCommandFaultKind::Delay;
    int DelayMs = 0;
    int ChunkIndex = 0;
    int32_t ErrorCode = 0;
    int Count = 1;
    int Messages = 0;
    int64_t Size = 0;
    // Of cmdSIPM: only a message of this type takes the fault (0: any message).
    uint32_t MsgType = 0;
};

// The sender and type of the messages a flood or a trickle pushes.
constexpr uint32_t kFaultSender = 2002;
constexpr uint32_t kFaultMsgType = 4;

// What the server saw of one logon.
struct TLogonRecord
{
    QByteArray Request;           // the 12 bytes of the logon request
    uint32_t Protocol = 0;
    uint32_t UserId = 0;
    uint32_t Version = 0;
    int32_t OfferedHandle = 0;
    bool ByHandle = false;
    std::vector<QByteArray> KeysOffered; // session keys received under RSA, in order
    QByteArray RsaBlockLength;    // the 4 length bytes before the first RSA block
    bool Rotated = false;
    bool Accepted = false;
    int32_t ErrorSent = 0;
    int32_t ClientErrorReply = 0; // the code the client sent back after our cmdERR
};

// One message the client sent with cmdSIPM.
struct TReceivedSIPM
{
    uint32_t LocSerID = 0;
    uint32_t LocNumID = 0;
    uint32_t Recipient = 0;
    uint32_t MsgType = 0;
    uint32_t PresenceTime = 0;
    uint32_t TTL = 0;
    QByteArray Content;
    bool Compressed = false;
};

class TKytTestServer;

class TTestSession : public std::enable_shared_from_this<TTestSession>
{
public:
    TTestSession(TKytTestServer &aServer, int aFd, uint32_t aWebSessionId);
    ~TTestSession();

    uint32_t UserId() const { return FUserId; }
    bool LoggedOn() const { return FLoggedOn; }
    bool Closed() const { return FClosed; }
    uint32_t WebSessionId() const { return FWebSessionId; }
    TLogonRecord Logon() const;
    // The latest messages (up to kRecordLimit) the client sent with cmdSIPM, in order.
    std::vector<TReceivedSIPM> Received() const;
    // The latest confirmations (up to kRecordLimit, cmdCIPM) the client sent for pushed
    // messages: their server ids.
    std::vector<std::pair<uint32_t, uint32_t>> Confirmed() const;
    // Acknowledgements (cmdOK) of the chunks of receipts.
    int ChunkAcks() const;
    // Pushed messages (cmdRIPM) sent to this session and not yet confirmed, in order.
    std::vector<TStoredMessage> Pushed() const;
    // How many records of what a session saw are kept for inspection: a long-running
    // session must not grow without end.
    static constexpr size_t kRecordLimit = 4096;
    // Bytes waiting for a client that does not read; beyond this the session is dropped.
    static constexpr qsizetype kMaxPendingOutput = 32 * 1024 * 1024;
    // The session sent its status: it gets messages from now on.
    bool Online() const { return FOnline; }
    int KeepAlives() const;
    int32_t EndReason() const;
    // Waits (up to aTimeoutMs) until aCond holds on the session's state.
    bool WaitFor(const std::function<bool(const TTestSession &)> &aCond, int aTimeoutMs = 10000) const;

    // --- frames sent on the test's behalf, enciphered once logged on
    // cmdRIPM with the 24-byte header and aContent as one sized buffer; compressed when
    // aCompress (the zlib bytes behind the flagged length word).
    void PushMessage(uint32_t aSerID, uint32_t aNumID, uint32_t aSender, uint32_t aMsgType, uint32_t aTimeRecv,
                     uint32_t aTimeAlive, const QByteArray &aContent, bool aCompress = false);
    // Any plain bytes; with aFlipByte >= 0 that byte of the enciphered output is inverted.
    void SendRaw(const QByteArray &aPlain, int aFlipByte = -1);
    // The first aKeep enciphered bytes of aPlain, then the connection is closed.
    void SendTruncatedAndClose(const QByteArray &aPlain, int aKeep);
    void SendEnd(int32_t aReason);
    void Close();
    // Pushes a stored message (cmdRIPM with its header); large ones go compressed. False
    // when the connection is gone.
    bool Push(const TStoredMessage &aMsg, uint32_t aTimeAlive);

    // --- for command handlers (in the session's thread)
    QByteArray ReadExact(int aCount);
    uint32_t ReadU32();
    // A sized buffer, inflated when flagged; sets aCompressed.
    QByteArray ReadSized(bool &aCompressed);
    void Send(const QByteArray &aPlain);
    // cmdERR with (code, 0, 0). The client answers with cmdERR and its 4-byte code, which
    // the cmdERR handler then reads (during the logon the logon reads it itself).
    void SendError(int32_t aCode);
    // True (once) when a client's cmdERR is the 4-byte answer to one of ours.
    bool TakeErrReplyDue();
    void RecordErrorReply(int32_t aCode);
    void RecordSIPM(const TReceivedSIPM &aMsg);
    void RecordConfirmation(uint32_t aSerID, uint32_t aNumID);
    void RecordKeepAlive();
    void SetEndReason(int32_t aReason);
    TKytTestServer &Server() { return FServer; }
    // Marks the session online (once); true the first time.
    bool GoOnline();
    // Presence subscriptions (type, user) and the subscribed message types.
    void Subscribe4(uint32_t aType, uint32_t aId);
    bool IsSubscribed4(uint32_t aType, uint32_t aId) const;
    void SubscribeType(uint32_t aType);
    bool UnsubscribeType(uint32_t aType);
    bool IsSubscribedType(uint32_t aType) const;
    // A subscribed type whose subtype is aSubtype, into aType; false when there is none.
    bool SubscribedToSubtype(uint32_t aSubtype, uint32_t &aType) const;
    // Sends aRecords split into chunks, each as aCmd + sized buffer acknowledged by the
    // client's cmdOK, then the closing cmdOK. Commands other than cmdOK that come while
    // waiting are handled as usual. False when the session ended meanwhile.
    bool SendChunked(uint8_t aCmd, const QByteArray &aRecords);
    // The same with the records handed over a chunk at a time: aNextChunk gives the next
    // bytes (at most its argument, less only at the end; empty once all went), so that a
    // long answer is never copied whole before its first chunk goes.
    bool SendChunked(uint8_t aCmd, const std::function<QByteArray(int aMaxBytes)> &aNextChunk);
    // Chunks of aCmd that never end, each one stored record of aRecordBytes content bytes
    // (no record at all for 0), each waiting for the client's cmdOK; until the session ends.
    void SendEndlessChunks(uint8_t aCmd, int64_t aRecordBytes);
    // cmdRIPM with a length word of aDeclared bytes, then the bytes one every aGapMs (the
    // header of a private message, then filler), until all are sent or the session ends.
    void DripMessage(int64_t aDeclared, int aGapMs);
    // Waits aMs, or less when the session closes.
    void Sleep(int aMs);

private:
    friend class TKytTestServer;
    void Run();
    bool DoLogon();
    bool LogonByHandle(const QByteArray &aPasswordBlock, int32_t aHandle, const struct TFaultPlan &aFaults);
    bool LogonByKey(const QByteArray &aPasswordBlock, const TFaultPlan &aFaults);
    void Refuse(int32_t aCode);
    void KeyBoth(const QByteArray &aKey);
    void ReadRaw(char *aBuf, int aCount);
    // Receives what has come into the input buffer, waiting a slice of time; flushes the
    // output that waits for the client meanwhile.
    void Fill();
    // Enciphers aPlain (when on), with aFlipByte inverted and cut to aKeep bytes when those
    // are not negative, queues it and writes what the socket takes without waiting.
    void Output(const QByteArray &aPlain, int aFlipByte, int aKeep);
    // Writes queued output, unless another thread is writing already (it takes the rest).
    // Called with FSendLock held; the lock is let go around each write.
    void Flush(std::unique_lock<std::mutex> &aLock);
    void Changed();

    TKytTestServer &FServer;
    int FFd;
    uint32_t FWebSessionId;
    std::atomic<uint32_t> FUserId{0};
    std::atomic<bool> FLoggedOn{false};
    std::atomic<bool> FClosed{false};
    std::atomic<int> FErrRepliesDue{0};
    int32_t FEndReason = 0;
    std::unique_ptr<TRc4Stream> FSendCipher;
    std::unique_ptr<TRc4Stream> FRecvCipher;
    bool FCipherOn = false;
    // Whole frames, the send key stream and the output queue. Never held during a write
    // that can wait: one client that stops reading holds up no other session.
    std::mutex FSendLock;
    QByteArray FOutput;
    bool FWriting = false;
    // Signalled when a writer lets go of the output (FWriting back to false).
    std::condition_variable FWriteDone;
    bool FBroken = false;
    std::atomic<bool> FOutputWaits{false};
    // Input received and not yet read (the session's thread only).
    QByteArray FInput;
    qsizetype FInputPos = 0;
    mutable std::mutex FStateLock;
    mutable std::condition_variable FStateChanged;
    TLogonRecord FLogon;
    std::deque<TReceivedSIPM> FReceived;
    std::deque<std::pair<uint32_t, uint32_t>> FConfirmed;
    std::deque<TStoredMessage> FPushed;
    int FChunkAcks = 0;
    int FKeepAlives = 0;
    std::atomic<bool> FOnline{false};
    std::set<std::pair<uint32_t, uint32_t>> FSubscriptions4;
    std::set<uint32_t> FSubscribedTypes;
    std::thread FThread;
};

// A handler of one command byte after the logon; it reads the command's fields and
// answers. Returning false ends the session.
using TCommandHandler = std::function<bool(TTestSession &)>;

class TKytTestServer
{
public:
    TKytTestServer();
    ~TKytTestServer();

    // Listens on 127.0.0.1; port 0 picks a free one. False with aError on failure.
    bool Start(uint16_t aPort = 0, QString *aError = nullptr);
    void Stop();
    // Closes every connection and listens again on the same port. What the server stores
    // stays; with aKeepHandles false it forgets the session keys it handed out, so that
    // clients go through the public key again.
    bool Restart(bool aKeepHandles = true, QString *aError = nullptr);
    uint16_t Port() const { return FPort; }

    TUserTable &Users() { return FUsers; }
    void SetFaults(const TFaultPlan &aFaults);
    TFaultPlan Faults() const;
    // The modulus of the server's key as sent (128 bytes).
    QByteArray PublicModulus() const;
    // Seconds of the server's clock (greeting, message times); tests may replace it.
    void SetClock(std::function<uint32_t()> aClock);
    uint32_t Now() const;

    // Registers the handler of a command byte (replacing any earlier one).
    void SetCommand(uint8_t aCmd, TCommandHandler aHandler);
    // Faults on the answers to commands, taken in the order added.
    void AddCommandFault(const TCommandFault &aFault);
    // Forgets every fault not yet taken, and the fault plan of new sessions.
    void ClearFaults();
    // Takes one fault of the command and kind (and aMatch when given); false when there is none.
    bool TakeCommandFault(uint8_t aCmd, TCommandFaultKind aKind, TCommandFault &aFault,
                          const std::function<bool(const TCommandFault &)> &aMatch = nullptr);
    // Receipts are cut into chunks of this many bytes (records may span two chunks); a chunk
    // longer than 16384 bytes, or every chunk with aCompressAll, goes compressed.
    void SetChunking(int aChunkBytes, bool aCompressAll = false);
    int ChunkBytes() const;
    bool CompressAllChunks() const;

    // Sessions in the order they were accepted.
    std::shared_ptr<TTestSession> Session(int aIndex, int aTimeoutMs = 10000);
    int SessionCount() const;
    // The sessions of a user that are logged on and not closed; with aOnlineOnly those that
    // sent their status.
    std::vector<std::shared_ptr<TTestSession>> SessionsOf(uint32_t aUser, bool aOnlineOnly) const;
    // Every session logged on and not closed.
    std::vector<std::shared_ptr<TTestSession>> LiveSessions() const;
    // Waits (up to aTimeoutMs) until aCond holds; checked whenever a session changes.
    bool WaitFor(const std::function<bool()> &aCond, int aTimeoutMs = 10000);
    // Messages, objects and short messages; they outlive sessions and restarts.
    TTestStore &Store() { return FStore; }
    // Next ids of stored messages.
    uint32_t NextNumID() { return FStore.NextNumID(); }
    uint32_t SerID() const { return TTestStore::kSerID; }

    // --- what the commands do, callable by tests and by the program's console
    // Stores a user's status (or live note) and pushes it to the subscribed sessions and
    // the user's other sessions.
    void PublishPresence(uint32_t aUser, uint32_t aType, const QByteArray &aContent, TTestSession *aExcept);
    // Pushes a stored status or live note to the subscribed sessions and the user's other
    // online sessions (not to aExcept).
    void PushPresence(const TStoredObject &aObject, TTestSession *aExcept);
    // Pushes every message still pending for the session's user, in order.
    void DeliverPending(TTestSession &aSession);
    // Held while a message for a user is stored and pushed live, and while a session of
    // the user goes online and gets what is pending.
    std::mutex &DeliveryLock() { return FDeliveryLock; }
    // Stores a short message and pushes it to the sessions subscribed to its type.
    TStoredMessage PostShortMessage(uint32_t aSender, uint32_t aType, uint32_t aAlive, const QByteArray &aContent);
    // Takes a task message of aSender (from the session aFrom, or none) as AnswerTaskMessage
    // does: 0 with aStored, 3 when its sender takes no part in the task, 7 when it is no
    // task message. Takes the delivery lock.
    uint32_t PostTaskMessage(uint32_t aSender, uint32_t aAlive, const QByteArray &aContent, TTestSession *aFrom,
                             TStoredMessage &aStored);
    // Pushes a stored short message to the sessions subscribed to a type of its subtype.
    void PushShortMessage(const TStoredMessage &aMsg, uint32_t aAlive, uint32_t aOnlyUser = 0);
    // The answer to the VPN configuration request (command 22): 0 the demo organisation's
    // configuration, 1 a 404, 2 an empty body; and the addresses asked for (under VpnLock).
    std::atomic<int> VpnConfigAnswer{0};
    std::mutex VpnLock;
    std::vector<QByteArray> VpnConfigAddresses;
    // Users who may delete or replace any board notice, not only their own. Set before the
    // sessions start.
    std::set<uint32_t> BoardModerators;
    // The users each task (its root ids) reached: its later messages go to them all. Under
    // the delivery lock.
    std::map<std::pair<uint32_t, uint32_t>, std::set<uint32_t>> TaskReach;
    // The people of each task (its root ids) as its messages left them: its author, customer,
    // executor, tester and participants; and whether it is its author's alone (a draft or a
    // template). Under the delivery lock.
    struct TTaskPeople
    {
        uint32_t Author = 0;
        uint32_t Customer = 0;
        uint32_t Executor = 0;
        uint32_t Tester = 0;
        std::set<uint32_t> Participants;
        bool AuthorsOnly = false;
        bool TakesPart(uint32_t aUser) const
        {
            return aUser != 0 && (aUser == Author || aUser == Customer || aUser == Executor || aUser == Tester ||
                                  Participants.count(aUser) != 0);
        }
    };
    std::map<std::pair<uint32_t, uint32_t>, TTaskPeople> TaskPeople;
    // The changes of tasks refused (sender, root ids): their sender takes no part in the task
    // (it never reached him, or he has been taken off it). Under the delivery lock.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> TaskRefusals;
    // The read marks of tasks (user, root ids) that users the task reached sent with
    // cmdMarkRead. Under the delivery lock.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> TaskReadMarks;
    // Catalogue elements kept out of the catalogue messages: a client gets one only when it
    // asks for it by id (cmdGetCatalog, cmdGetCatalog2), as the server does with people of
    // other organisations. Each is the operations of its (catalogue id, element id); an
    // element asked for is posted as a catalogue message and leaves this list. The
    // requests taken (command, then the triples element id, catalogue id, date) are kept in
    // order. Under CatalogRequestLock.
    std::mutex CatalogRequestLock;
    std::map<std::pair<int32_t, int32_t>, QByteArray> HeldCatalogElements;
    struct TCatalogRequest
    {
        uint8_t Cmd = 0;
        std::vector<std::array<int32_t, 3>> Items;
    };
    std::vector<TCatalogRequest> CatalogRequests;
    // Ends every session of a user with cmdEND and the reason.
    void EndSessionsOf(uint32_t aUser, int32_t aReason, TTestSession *aExcept = nullptr);
    // A session ended: the last one of its user makes the user offline.
    void SessionEnded(TTestSession &aSession);
    void NotifyChanged();

    // Used by sessions.
    const TRsaKey &Key() const { return *FKey; }
    bool LookupHandle(int32_t aHandle, uint32_t aUser, QByteArray &aKey) const;
    int32_t StoreHandle(uint32_t aUser, const QByteArray &aKey);
    void ReplaceHandle(int32_t aHandle, uint32_t aUser, const QByteArray &aKey);
    bool Dispatch(uint8_t aCmd, TTestSession &aSession);
    // Consumes one InvalidSK refusal from the fault plan; true when one was left.
    bool TakeInvalidSK();

private:
    void AcceptLoop();
    void InstallDefaultCommands();

    std::unique_ptr<TRsaKey> FKey;
    TUserTable FUsers;
    mutable std::mutex FLock;
    mutable std::condition_variable FSessionAdded;
    std::mutex FWaitLock;
    std::mutex FDeliveryLock;
    std::condition_variable FChanged;
    TTestStore FStore;
    TFaultPlan FFaults;
    std::vector<TCommandFault> FCommandFaults;
    // How many command faults wait: every command asks, and nearly always there are none.
    std::atomic<size_t> FCommandFaultCount{0};
    int FChunkBytes = 4096;
    bool FCompressAllChunks = false;
    std::function<uint32_t()> FClock;
    std::map<uint8_t, TCommandHandler> FCommands;
    std::map<int32_t, std::pair<uint32_t, QByteArray>> FHandles;
    int32_t FNextHandle = 1;
    uint32_t FNextWebSession = 5001;
    std::vector<std::shared_ptr<TTestSession>> FSessions;
    int FListenFd = -1;
    int FWakePipe[2] = {-1, -1};
    uint16_t FPort = 0;
    std::thread FAcceptThread;
};

} // namespace kyttest
