#pragma once
// A server of our own for tests and demonstrations. It listens on loopback, greets, takes
// the logon, agrees on the session key by handle or by RSA, checks the password block
// against its user table and then speaks RC4 in both directions. After the logon every
// command byte goes through a dispatch table that later features extend. Faults can be
// injected on command: a refused session key, an error code instead of a logon, a stall,
// a dropped connection at a named point, corrupt or truncated frames.
#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
    kCmdHSK = 8,
    kCmdCIPM = 30,
    kCmdSIPM = 31,
    kCmdRIPM = 32,
    kCmdHello = 82,
};

struct TTestUser
{
    uint32_t Id = 0;
    // The logon password; its first 32 bytes, zero-padded, are what the client must prove.
    QByteArray Password;
    bool Blocked = false;
    uint32_t MinVersion = 0;
};

class TUserTable
{
public:
    void Add(const TTestUser &aUser);
    bool Find(uint32_t aId, TTestUser &aUser) const;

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
    std::vector<TReceivedSIPM> Received() const;
    // Confirmations (cmdCIPM) the client sent for pushed messages: their server ids.
    std::vector<std::pair<uint32_t, uint32_t>> Confirmed() const;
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

private:
    friend class TKytTestServer;
    void Run();
    bool DoLogon();
    bool LogonByHandle(const QByteArray &aPasswordBlock, int32_t aHandle, const struct TFaultPlan &aFaults);
    bool LogonByKey(const QByteArray &aPasswordBlock, const TFaultPlan &aFaults);
    void Refuse(int32_t aCode);
    void KeyBoth(const QByteArray &aKey);
    void ReadRaw(char *aBuf, int aCount);
    void WriteRaw(const QByteArray &aBytes);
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
    std::mutex FSendLock; // whole frames and the send key stream
    mutable std::mutex FStateLock;
    mutable std::condition_variable FStateChanged;
    TLogonRecord FLogon;
    std::vector<TReceivedSIPM> FReceived;
    std::vector<std::pair<uint32_t, uint32_t>> FConfirmed;
    int FKeepAlives = 0;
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

    // Sessions in the order they were accepted.
    std::shared_ptr<TTestSession> Session(int aIndex, int aTimeoutMs = 10000);
    int SessionCount() const;
    // Next ids of stored messages.
    uint32_t NextNumID();
    uint32_t SerID() const { return FSerID; }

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
    TFaultPlan FFaults;
    std::function<uint32_t()> FClock;
    std::map<uint8_t, TCommandHandler> FCommands;
    std::map<int32_t, std::pair<uint32_t, QByteArray>> FHandles;
    int32_t FNextHandle = 1;
    uint32_t FNextWebSession = 5001;
    uint32_t FNextNumID = 1;
    uint32_t FSerID = 7;
    std::vector<std::shared_ptr<TTestSession>> FSessions;
    int FListenFd = -1;
    int FWakePipe[2] = {-1, -1};
    uint16_t FPort = 0;
    std::thread FAcceptThread;
};

} // namespace kyttest
