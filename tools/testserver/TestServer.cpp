/*
 * Runs a chat server on the loopback address for tests and demos. An accept thread makes a
 * TTestSession per connection, and each session has its own thread that goes through the logon,
 * switches the RC4 ciphers on and then hands command bytes to the server's handler table until one
 * ends it. Frames may be sent from other threads too, so output is enciphered and queued under
 * FSendLock, while FStateLock guards what a session records for the tests and the server's FLock
 * its own tables. A lost connection travels as TSessionClosed up to Run. Fault plans let a test
 * break chosen steps of this course.
 */
#include "TestServer.h"

#include "TestWire.h"
#include "platform/Compression.h"
#include "platform/Crypto.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace kyttest {

namespace {

// Raised inside a session when its connection is gone; ends the session quietly.
struct TSessionClosed
{
};

// Bounds how long a waiting session thread can miss a close or waiting output. It serves both as
// the poll time in Fill and as the receive time-out of each accepted socket.
constexpr int kPollSliceMs = 50;
// Limits the length a client may declare as well as the size its compressed data may inflate to,
// so a few bytes cannot claim unbounded memory.
constexpr uint32_t kMaxSized = 64u * 1024 * 1024;

// The logon compares blocks of exactly 32 bytes: a longer password is cut and a shorter one filled
// with zero bytes. One of 6 bytes is followed by 26 zeros.
QByteArray PasswordBlock(const QByteArray &aPassword)
{
    QByteArray block = aPassword.left(32);
    block.append(QByteArray(32 - block.size(), '\0'));
    return block;
}

} // namespace

// ---------------------------------------------------------------- TUserTable

void TUserTable::Add(const TTestUser &aUser)
{
    // A user with the same Id is replaced as a whole, so Add also serves to change one.
    std::lock_guard<std::mutex> g(FLock);
    FUsers[aUser.Id] = aUser;
}

bool TUserTable::Exists(uint32_t aId) const
{
    std::lock_guard<std::mutex> g(FLock);
    return FUsers.count(aId) != 0;
}

// An unknown recipient refuses nobody here. A caller who needs to know whether he exists has to
// ask Exists.
bool TUserTable::Refuses(uint32_t aRecipient, uint32_t aSender) const
{
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FUsers.find(aRecipient);
    return it != FUsers.end() && it->second.BlackList.count(aSender) != 0;
}

// Gives a copy made under the lock, so the caller may use it while the table changes. aUser keeps
// its value when the user is unknown.
bool TUserTable::Find(uint32_t aId, TTestUser &aUser) const
{
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FUsers.find(aId);
    if (it == FUsers.end())
        return false;
    aUser = it->second;
    return true;
}

// ---------------------------------------------------------------- TTestSession

TTestSession::TTestSession(TKytTestServer &aServer, int aFd, uint32_t aWebSessionId)
    : FServer(aServer), FFd(aFd), FWebSessionId(aWebSessionId), FSendCipher(std::make_unique<TRc4Stream>()),
      FRecvCipher(std::make_unique<TRc4Stream>())
{
}

// The descriptor is closed last, after the thread has been joined: closed earlier, its number
// could be given to a new connection while the thread still reads from it.
TTestSession::~TTestSession()
{
    Close();
    // When the session's own thread drops the last reference, it cannot join itself. It is
    // detached then, because destroying a joinable std::thread would end the program.
    if (FThread.joinable()) {
        if (FThread.get_id() == std::this_thread::get_id())
            FThread.detach();
        else
            FThread.join();
    }
    if (FFd >= 0)
        ::close(FFd);
}

// Wakes those waiting on this session and those waiting on the whole server. Callers let go of
// FStateLock first, since a woken condition will usually want it.
void TTestSession::Changed()
{
    FStateChanged.notify_all();
    FServer.NotifyChanged();
}

// A copy, as the session thread may still be filling the record in while a test looks at it.
TLogonRecord TTestSession::Logon() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FLogon;
}

// Holds the latest kRecordLimit messages at most; RecordSIPM drops the oldest beyond that.
std::vector<TReceivedSIPM> TTestSession::Received() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return {FReceived.begin(), FReceived.end()};
}

std::vector<std::pair<uint32_t, uint32_t>> TTestSession::Confirmed() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return {FConfirmed.begin(), FConfirmed.end()};
}

int TTestSession::ChunkAcks() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FChunkAcks;
}

// Holds what was pushed and not yet confirmed, since RecordConfirmation takes a confirmed message
// out.
std::vector<TStoredMessage> TTestSession::Pushed() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return {FPushed.begin(), FPushed.end()};
}

// The exchange yields the earlier value, so of several calls only the one that switched the flag
// gets true.
bool TTestSession::GoOnline()
{
    const bool first = !FOnline.exchange(true);
    Changed();
    return first;
}

void TTestSession::Subscribe4(uint32_t aType, uint32_t aId)
{
    std::lock_guard<std::mutex> g(FStateLock);
    FSubscriptions4.insert({aType, aId});
}

bool TTestSession::IsSubscribed4(uint32_t aType, uint32_t aId) const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FSubscriptions4.count({aType, aId}) != 0;
}

void TTestSession::SubscribeType(uint32_t aType)
{
    std::lock_guard<std::mutex> g(FStateLock);
    FSubscribedTypes.insert(aType);
}

// Tells whether there was a subscription to end, so a repeated call gives false.
bool TTestSession::UnsubscribeType(uint32_t aType)
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FSubscribedTypes.erase(aType) != 0;
}

bool TTestSession::IsSubscribedType(uint32_t aType) const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FSubscribedTypes.count(aType) != 0;
}

// A type is its subtype times 256 plus a low byte: 25865 is 101 * 256 + 9 and so matches subtype
// 101. The first match is returned through aType, which stays as it was when there is none.
bool TTestSession::SubscribedToSubtype(uint32_t aSubtype, uint32_t &aType) const
{
    std::lock_guard<std::mutex> g(FStateLock);
    for (uint32_t type : FSubscribedTypes) {
        if ((type >> 8) == aSubtype) {
            aType = type;
            return true;
        }
    }
    return false;
}

// Sleeps in steps of 10 ms so that a close ends it early. The time is rounded up to whole steps:
// 25 ms take three of them.
void TTestSession::Sleep(int aMs)
{
    for (int waited = 0; waited < aMs && !FClosed; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Returns false without recording anything when the connection is gone. On success the message
// stays in FPushed until the client confirms it.
bool TTestSession::Push(const TStoredMessage &aMsg, uint32_t aTimeAlive)
{
    const QByteArray body = TFrame()
                                .U32(aMsg.SerID)
                                .U32(aMsg.NumID)
                                .U32(aMsg.Sender)
                                .U32(aMsg.MsgType)
                                .U32(aMsg.TimeRecv)
                                .U32(aTimeAlive)
                                .Bytes(aMsg.Content)
                                .Data();
    TFrame frame;
    frame.Byte(kCmdRIPM);
    QByteArray zipped;
    // The same rule as the client's: a buffer above 16384 bytes goes compressed.
    if (body.size() + 4 > 16384 && ZlibCompress(body.constData(), static_cast<size_t>(body.size()), zipped))
        frame.Sized(zipped, true);
    else
        frame.Sized(body);
    try {
        Send(frame.Data());
    } catch (const TSessionClosed &) {
        return false;
    }
    {
        std::lock_guard<std::mutex> g(FStateLock);
        // The record holds the time to live that was really sent, which may differ from the one in
        // the stored message.
        TStoredMessage copy = aMsg;
        copy.TimeAlive = aTimeAlive;
        FPushed.push_back(copy);
        if (FPushed.size() > kRecordLimit)
            FPushed.pop_front();
    }
    Changed();
    return true;
}

// Cuts a ready buffer into pieces for the other overload. Ten bytes at a limit of 4 go as 4, 4 and
// 2; then mid gives an empty array, which ends the transfer. The cuts take no notice of record
// borders.
bool TTestSession::SendChunked(uint8_t aCmd, const QByteArray &aRecords)
{
    qsizetype pos = 0;
    return SendChunked(aCmd, [&aRecords, &pos](int aMaxBytes) {
        const QByteArray chunk = aRecords.mid(pos, aMaxBytes);
        pos += chunk.size();
        return chunk;
    });
}

// Must run on the session's own thread, because it reads the client's acknowledgements itself.
// False means that a command handled meanwhile ended the session, and the caller should pass that
// on.
bool TTestSession::SendChunked(uint8_t aCmd, const std::function<QByteArray(int aMaxBytes)> &aNextChunk)
{
    // A limit of 0 would make the first piece empty and so end the transfer before any data went
    // out. Both settings are read once, so a change made meanwhile affects later transfers only.
    const int chunkBytes = std::max(1, FServer.ChunkBytes());
    const bool compressAll = FServer.CompressAllChunks();
    for (int index = 0;; ++index) {
        const QByteArray chunk = aNextChunk(chunkBytes);
        if (chunk.isEmpty())
            break;
        TFrame frame;
        frame.Byte(aCmd);
        TCommandFault fault;
        QByteArray zipped;
        // The match on the index lets a test spoil one chosen piece, say the third with ChunkIndex
        // 2. The bytes are flagged as compressed, so the client fails when it inflates them and
        // not when it follows the frames.
        if (FServer.TakeCommandFault(aCmd, TCommandFaultKind::CorruptChunk, fault,
                                     [index](const TCommandFault &f) { return f.ChunkIndex == index; })) {
            frame.Sized(QByteArray("these bytes are no zlib stream"), true);
        } else if ((compressAll || chunk.size() > 16384)
                   && ZlibCompress(chunk.constData(), static_cast<size_t>(chunk.size()), zipped)) {
            frame.Sized(zipped, true);
        } else {
            frame.Sized(chunk);
        }
        Send(frame.Data());
        // The client acknowledges each chunk before the next one goes.
        for (;;) {
            const uint8_t cmd = static_cast<uint8_t>(ReadExact(1)[0]);
            if (cmd == kCmdOK) {
                {
                    std::lock_guard<std::mutex> g(FStateLock);
                    ++FChunkAcks;
                }
                Changed();
                break;
            }
            if (!FServer.Dispatch(cmd, *this))
                return false;
        }
    }
    // Marks the end of the list. It goes out for an empty list too, when it is the only answer.
    Send(TFrame().Byte(kCmdOK).Data());
    return true;
}

// Never returns in the normal way: only TSessionClosed ends it, thrown by a send, a read or the
// loop below. It tests how a client bears a list without an end.
void TTestSession::SendEndlessChunks(uint8_t aCmd, int64_t aRecordBytes)
{
    for (;;) {
        TFrame frame;
        frame.Byte(aCmd);
        if (aRecordBytes > 0) {
            const QByteArray content(static_cast<qsizetype>(aRecordBytes), 'r');
            // The length in front counts the six numbers and the content but not itself: 100 bytes
            // of content give 124.
            frame.Sized(TFrame()
                            .U32(24 + static_cast<uint32_t>(content.size()))
                            .U32(TTestStore::kSerID)
                            .U32(FServer.NextNumID())
                            .U32(0)
                            .U32(1006) // the catalogue's main type: the receipt a client makes first
                            .U32(FServer.Now())
                            .U32(0)
                            .Bytes(content)
                            .Data());
        } else {
            // With no record size given the pieces are empty, so the client gets frames without
            // end that bring no data.
            frame.Sized(QByteArray());
        }
        Send(frame.Data());
        for (;;) {
            const uint8_t cmd = static_cast<uint8_t>(ReadExact(1)[0]);
            if (cmd == kCmdOK) {
                {
                    std::lock_guard<std::mutex> g(FStateLock);
                    ++FChunkAcks;
                }
                Changed();
                break;
            }
            // There is no result to hand back, so a handler that ends the session is turned into
            // the exception that Run catches.
            if (!FServer.Dispatch(cmd, *this))
                throw TSessionClosed();
        }
    }
}

// Declares a whole message and then sends it byte by byte, to test a client's patience with a slow
// peer. With aDeclared 30 the 24 header bytes are followed by 6 times "d"; below 24 the header
// itself is cut. The top bit of the length marks compressed data, so aDeclared must stay under
// 0x80000000.
void TTestSession::DripMessage(int64_t aDeclared, int aGapMs)
{
    Send(TFrame().Byte(kCmdRIPM).U32(static_cast<uint32_t>(aDeclared)).Data());
    const QByteArray header = TFrame()
                                  .U32(TTestStore::kSerID)
                                  .U32(FServer.NextNumID())
                                  .U32(kFaultSender)
                                  .U32(kFaultMsgType)
                                  .U32(FServer.Now())
                                  .U32(0)
                                  .Data();
    for (int64_t sent = 0; sent < aDeclared && !FClosed; ++sent) {
        Send(QByteArray(1, sent < header.size() ? header[static_cast<qsizetype>(sent)] : 'd'));
        Sleep(aGapMs);
    }
}

int TTestSession::KeepAlives() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FKeepAlives;
}

// aCond runs with the lock let go, because the getters it calls take FStateLock themselves and the
// mutex cannot be locked twice by one thread.
bool TTestSession::WaitFor(const std::function<bool(const TTestSession &)> &aCond, int aTimeoutMs) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    std::unique_lock<std::mutex> g(FStateLock);
    while (true) {
        g.unlock();
        if (aCond(*this))
            return true;
        g.lock();
        // The condition gets a last test after the time-out, so a change that came just at the end
        // still counts.
        if (FStateChanged.wait_until(g, until) == std::cv_status::timeout) {
            g.unlock();
            return aCond(*this);
        }
    }
}

// The inner block frees FStateLock before Changed wakes anyone, so a waiter can read the new
// record at once.
void TTestSession::RecordSIPM(const TReceivedSIPM &aMsg)
{
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FReceived.push_back(aMsg);
        if (FReceived.size() > kRecordLimit)
            FReceived.pop_front();
    }
    Changed();
}

// Every confirmation is recorded, also one for a message this session never pushed; in that case
// FPushed stays as it is.
void TTestSession::RecordConfirmation(uint32_t aSerID, uint32_t aNumID)
{
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FConfirmed.emplace_back(aSerID, aNumID);
        if (FConfirmed.size() > kRecordLimit)
            FConfirmed.pop_front();
        // A confirmed message is done with; it is nearly always the oldest one pushed.
        const auto done = std::find_if(FPushed.begin(), FPushed.end(), [&](const TStoredMessage &m) {
            return m.SerID == aSerID && m.NumID == aNumID;
        });
        if (done != FPushed.end())
            FPushed.erase(done);
    }
    Changed();
}

void TTestSession::RecordKeepAlive()
{
    {
        std::lock_guard<std::mutex> g(FStateLock);
        ++FKeepAlives;
    }
    Changed();
}

// Only notes the reason for tests to read. Ending the session is up to the caller.
void TTestSession::SetEndReason(int32_t aReason)
{
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FEndReason = aReason;
    }
    Changed();
}

// May be called from any thread and more than once: the exchange lets one caller do the work,
// while the others only wake the waiters. The descriptor itself stays open until the destructor.
void TTestSession::Close()
{
    // FClosed is set before the flush. Output tests it under FSendLock, so once this thread holds
    // that lock no further frame joins the queue.
    if (!FClosed.exchange(true) && FFd >= 0) {
        // What is queued for the client goes out first when the socket takes it now.
        try {
            std::unique_lock<std::mutex> g(FSendLock);
            // Another thread may be writing with the lock let go: what it has not sent yet
            // (an end frame queued meanwhile among it) must go out before our side shuts.
            FWriteDone.wait(g, [this] { return !FWriting; });
            Flush(g);
        } catch (const TSessionClosed &) {
        }
        // Only our side ends: a socket also shut for reading answers whatever the client
        // still sends with a reset, and the reset can throw away the end frame before the
        // client has read it. The session thread stops reading on its own (receive slices).
        ::shutdown(FFd, SHUT_WR);
    }
    Changed();
}

// Adds at least one byte to FInput or throws. Besides reading, it gets rid of waiting output,
// since this thread is the one that regularly waits on the socket.
void TTestSession::Fill()
{
    for (;;) {
        if (FClosed)
            throw TSessionClosed();
        if (FOutputWaits) {
            // The client has not taken all of our output: wait for it to make room too.
            pollfd p{FFd, POLLIN | POLLOUT, 0};
            const int r = ::poll(&p, 1, kPollSliceMs);
            if (r < 0 && errno != EINTR)
                throw TSessionClosed();
            // Flush may throw here when the connection fails, which ends the read as well.
            if (r > 0 && (p.revents & POLLOUT)) {
                std::unique_lock<std::mutex> g(FSendLock);
                Flush(g);
            }
            // Without input to read the loop starts over, so that FClosed is looked at after each
            // slice. A hang-up or an error goes on to recv, which tells what happened.
            if (r <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
        }
        // The socket's receive time-out ends the wait after a slice, so that a close and
        // waiting output are seen.
        const qsizetype old = FInput.size();
        // Room is made for a full read and cut back below to what arrived. errno is saved in
        // between, because resizing may change it.
        FInput.resize(old + 64 * 1024);
        // After the poll above the wait is already over, so the call must not block a second time.
        // Without waiting output the socket's own time-out ends it with EAGAIN.
        const ssize_t n = ::recv(FFd, FInput.data() + old, 64 * 1024, FOutputWaits ? MSG_DONTWAIT : 0);
        const int err = errno;
        FInput.resize(old + std::max<ssize_t>(n, 0));
        if (n > 0)
            return;
        if (n < 0 && (err == EINTR || err == EAGAIN || err == EWOULDBLOCK))
            continue;
        // Reached with 0 when the client has ended its side, and with any error other than an
        // interruption or a time-out.
        throw TSessionClosed();
    }
}

// Takes exactly aCount bytes as they came, without deciphering. Bytes read beyond them stay in
// FInput for the next call, with FInputPos marking what is used up.
void TTestSession::ReadRaw(char *aBuf, int aCount)
{
    while (FInput.size() - FInputPos < aCount)
        Fill();
    std::memcpy(aBuf, FInput.constData() + FInputPos, static_cast<size_t>(aCount));
    FInputPos += aCount;
    // An empty buffer is reset for free. Otherwise the used part is removed only beyond 64 KiB, so
    // that reading small fields does not move the rest each time.
    if (FInputPos == FInput.size()) {
        FInput.resize(0);
        FInputPos = 0;
    } else if (FInputPos > 64 * 1024) {
        FInput.remove(0, FInputPos);
        FInputPos = 0;
    }
}

// RC4 depends on the position in the stream, so after the logon each byte must pass through here
// once and in order. During the logon FCipherOn is off and the bytes come back as received.
QByteArray TTestSession::ReadExact(int aCount)
{
    QByteArray data(aCount, Qt::Uninitialized);
    ReadRaw(data.data(), aCount);
    if (FCipherOn)
        FRecvCipher->Apply(data.constData(), data.data(), static_cast<size_t>(aCount));
    return data;
}

uint32_t TTestSession::ReadU32()
{
    return GetU32(ReadExact(4), 0);
}

// The top bit of the length word flags compressed data and the other 31 give the size: 0x80000010
// announces 16 compressed bytes.
QByteArray TTestSession::ReadSized(bool &aCompressed)
{
    const uint32_t word = ReadU32();
    aCompressed = (word & 0x80000000u) != 0;
    const uint32_t length = word & 0x7FFFFFFFu;
    if (length > kMaxSized)
        throw TSessionClosed(); // the stream cannot be followed any further
    QByteArray data = ReadExact(static_cast<int>(length));
    if (!aCompressed)
        return data;
    QByteArray inflated;
    // Data that does not inflate, or would grow beyond the limit, comes back empty. The stream is
    // still in step, since all declared bytes have been read.
    if (ZlibInflate(data.constData(), static_cast<size_t>(data.size()), kMaxSized, inflated) != TInflateResult::irOk)
        return QByteArray();
    return inflated;
}

// Called with FSendLock held and leaves it held, also when it throws. The lock is let go during
// the system calls, so FWriting makes sure that only one thread writes at a time.
void TTestSession::Flush(std::unique_lock<std::mutex> &aLock)
{
    // Nothing is lost by leaving: the writing thread looks at FOutput again after each piece and
    // finds what was queued meanwhile.
    if (FWriting)
        return;
    FWriting = true;
    bool failed = false;
    while (!FOutput.isEmpty() && !failed) {
        QByteArray chunk;
        // The whole queue is taken in one go, so other threads can append to an empty FOutput
        // while this piece is on its way.
        chunk.swap(FOutput);
        aLock.unlock();
        qsizetype done = 0;
        while (done < chunk.size()) {
            // MSG_NOSIGNAL turns a write to a gone client into an error instead of a SIGPIPE that
            // would end the process. MSG_DONTWAIT keeps a slow client from holding up the sender.
            const ssize_t n = ::send(FFd, chunk.constData() + done, static_cast<size_t>(chunk.size() - done),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            failed = true;
            break;
        }
        aLock.lock();
        if (done < chunk.size() && !failed) {
            // The client's window is full: the rest waits, ahead of what came meanwhile.
            FOutput.prepend(chunk.mid(done));
            break;
        }
    }
    // Cleared under the lock before the wake, as Close waits for exactly this before it flushes
    // the rest and shuts the sending side.
    FWriting = false;
    FWriteDone.notify_all();
    if (failed) {
        FBroken = true;
        FOutput.clear();
    }
    // Tells Fill to wait for room to write as well as for input.
    FOutputWaits = !FOutput.isEmpty();
    if (failed) {
        aLock.unlock();
        // Shutting both directions also ends a recv the session thread may be waiting in. The lock
        // is taken back before the throw, because the caller's lock object expects to own it.
        if (!FClosed.exchange(true))
            ::shutdown(FFd, SHUT_RDWR);
        Changed();
        aLock.lock();
        throw TSessionClosed();
    }
}

// Enciphering and queuing happen under one lock, so frames reach the wire in the order in which
// the cipher went over them. In any other order the client could not decipher them.
void TTestSession::Output(const QByteArray &aPlain, int aFlipByte, int aKeep)
{
    std::unique_lock<std::mutex> g(FSendLock);
    if (FBroken || FClosed)
        throw TSessionClosed();
    QByteArray out = aPlain;
    // out shares its bytes with aPlain until data() detaches it, so the caller's frame is not
    // changed.
    if (FCipherOn)
        FSendCipher->Apply(aPlain.constData(), out.data(), static_cast<size_t>(aPlain.size()));
    // The byte is inverted after the cipher, so aFlipByte counts bytes on the wire: 0x0F becomes
    // 0xF0. A position outside the frame changes nothing.
    if (aFlipByte >= 0 && aFlipByte < out.size())
        out[aFlipByte] = static_cast<char>(~static_cast<uint8_t>(out[aFlipByte]));
    // The cipher has already moved past the bytes cut off here, so no later frame could be read.
    // That is why SendTruncatedAndClose closes right after.
    if (aKeep >= 0)
        out.truncate(aKeep);
    if (FOutput.size() + out.size() > kMaxPendingOutput) {
        // A client that stopped reading long ago loses its session, not the server its memory.
        FBroken = true;
        FOutput.clear();
        g.unlock();
        if (!FClosed.exchange(true))
            ::shutdown(FFd, SHUT_RDWR);
        Changed();
        throw TSessionClosed();
    }
    FOutput.append(out);
    Flush(g);
}

void TTestSession::Send(const QByteArray &aPlain)
{
    Output(aPlain, -1, -1);
}

// After the logon the client's reply to an error arrives among its other commands, so it is
// counted as due before the frame goes out and cannot come too early. During the logon Refuse
// reads the reply itself.
void TTestSession::SendError(int32_t aCode)
{
    if (FLoggedOn)
        ++FErrRepliesDue;
    Send(TFrame().Byte(kCmdERR).I32(aCode).I32(0).I32(0).Data());
}

// A failed exchange reloads due with the current count, so the loop either takes one reply or
// finds none left. The count cannot fall below zero.
bool TTestSession::TakeErrReplyDue()
{
    int due = FErrRepliesDue.load();
    while (due > 0)
        if (FErrRepliesDue.compare_exchange_weak(due, due - 1))
            return true;
    return false;
}

void TTestSession::RecordErrorReply(int32_t aCode)
{
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FLogon.ClientErrorReply = aCode;
    }
    Changed();
}

int32_t TTestSession::EndReason() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FEndReason;
}

// Unlike Push it sends whatever fields the caller names, compresses by his choice whatever the
// size, leaves FPushed alone and ignores a lost connection. Tests can thus send messages that are
// in no store.
void TTestSession::PushMessage(uint32_t aSerID, uint32_t aNumID, uint32_t aSender, uint32_t aMsgType,
                               uint32_t aTimeRecv, uint32_t aTimeAlive, const QByteArray &aContent, bool aCompress)
{
    const QByteArray body =
        TFrame().U32(aSerID).U32(aNumID).U32(aSender).U32(aMsgType).U32(aTimeRecv).U32(aTimeAlive).Bytes(aContent).Data();
    TFrame frame;
    frame.Byte(kCmdRIPM);
    if (aCompress) {
        QByteArray zipped;
        ZlibCompress(body.constData(), static_cast<size_t>(body.size()), zipped);
        frame.Sized(zipped, true);
    } else {
        frame.Sized(body);
    }
    try {
        Send(frame.Data());
    } catch (const TSessionClosed &) {
    }
}

// The bytes go out without a frame around them, but are enciphered once the session is logged on.
// With aFlipByte -1 they are not damaged.
void TTestSession::SendRaw(const QByteArray &aPlain, int aFlipByte)
{
    try {
        Output(aPlain, aFlipByte, -1);
    } catch (const TSessionClosed &) {
    }
}

// Close first sends what is queued as far as the socket takes it, so the client sees the kept
// bytes and then the end of the stream.
void TTestSession::SendTruncatedAndClose(const QByteArray &aPlain, int aKeep)
{
    try {
        Output(aPlain, -1, aKeep);
    } catch (const TSessionClosed &) {
    }
    Close();
}

// Sends the frame only. The caller still has to end the session, as Dispatch does by returning
// false.
void TTestSession::SendEnd(int32_t aReason)
{
    try {
        Send(TFrame().Byte(kCmdEND).I32(aReason).Data());
    } catch (const TSessionClosed &) {
    }
}

// Setting a key starts both streams from their beginning, so even the same key set again matters:
// the client has to restart its own at the same point of the exchange.
void TTestSession::KeyBoth(const QByteArray &aKey)
{
    std::lock_guard<std::mutex> g(FSendLock);
    FSendCipher->SetKey(aKey.constData(), static_cast<size_t>(aKey.size()));
    FRecvCipher->SetKey(aKey.constData(), static_cast<size_t>(aKey.size()));
}

void TTestSession::Refuse(int32_t aCode)
{
    // Still in the clear: the logon has not switched the cipher on.
    SendError(aCode);
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FLogon.ErrorSent = aCode;
    }
    Changed();
    // Waiting for the client's answer lets a test see how it took the refusal. Any other byte is
    // ignored, as the session ends anyway.
    const QByteArray cmd = ReadExact(1);
    if (static_cast<uint8_t>(cmd[0]) == kCmdERR) {
        RecordErrorReply(GetI32(ReadExact(4), 0));
    }
}

// Runs on the session thread and keeps to a strict order: hello, the client's 12 byte request, the
// checks, the handle it offers, then the proof by a known handle or by a new key. True means that
// both ciphers are keyed and ready to be switched on.
bool TTestSession::DoLogon()
{
    // One copy serves the whole logon, so a plan set meanwhile takes effect from the next one.
    // Only the count of refused session keys is taken live from the server.
    const TFaultPlan faults = FServer.Faults();
    if (faults.NoHello) {
        char dummy;
        ReadRaw(&dummy, 1); // waits until the client gives up and closes
        return false;
    }
    for (int waited = 0; waited < faults.HelloDelayMs && !FClosed; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Send(TFrame().Byte(kCmdHello).U32(0).U32(0).U32(FWebSessionId).U32(0).U32(FServer.Now()).Data());
    if (faults.DropAt == TDropPoint::AfterHello)
        return false;

    const QByteArray request = ReadExact(12);
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FLogon.Request = request;
        FLogon.Protocol = GetU32(request, 0);
        FLogon.UserId = GetU32(request, 4);
        FLogon.Version = GetU32(request, 8);
        // Set before the user is accepted, so FUserId alone proves nothing. SessionsOf tests
        // LoggedOn as well.
        FUserId = FLogon.UserId;
    }
    Changed();
    if (faults.DropAt == TDropPoint::AfterLogonRequest)
        return false;
    TTestUser user;
    // The checks run from the protocol to the user, his block and his version, and the first that
    // fails decides the code. A blocked user with an old version therefore gets 35, not 50.
    if (GetU32(request, 0) != 770) {
        Refuse(10);
        return false;
    }
    if (!FServer.Users().Find(GetU32(request, 4), user)) {
        Refuse(12);
        return false;
    }
    if (user.Blocked) {
        Refuse(35);
        return false;
    }
    if (GetU32(request, 8) < user.MinVersion) {
        Refuse(50);
        return false;
    }
    Send(TFrame().Byte(kCmdOK).Data());

    const int32_t handle = GetI32(ReadExact(4), 0);
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FLogon.OfferedHandle = handle;
    }
    Changed();
    if (faults.DropAt == TDropPoint::AfterHandle)
        return false;
    const QByteArray block = PasswordBlock(user.Password);
    QByteArray key;
    // The client sends -1 when it has no handle. One that is unknown or belongs to another user is
    // no error either: the logon goes on with a new key.
    if (handle != -1 && !faults.ForgetHandles && FServer.LookupHandle(handle, user.Id, key))
        return LogonByHandle(block, handle, faults);
    return LogonByKey(block, faults);
}

// The short logon: both sides already share the key of the handle, so the client only proves that
// it knows the password.
bool TTestSession::LogonByHandle(const QByteArray &aPasswordBlock, int32_t aHandle, const TFaultPlan &aFaults)
{
    QByteArray key;
    FServer.LookupHandle(aHandle, FUserId, key);
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FLogon.ByHandle = true;
    }
    Send(TFrame().Byte(kCmdOK).Data());
    // The OK above went in the clear. The proof is already enciphered while FCipherOn is still
    // off, so ReadExact returns it raw and it is deciphered by hand.
    KeyBoth(key);
    QByteArray proof = ReadExact(32);
    FRecvCipher->Apply(proof.constData(), proof.data(), 32);
    if (proof != aPasswordBlock) {
        Refuse(11);
        return false;
    }
    if (aFaults.LogonErrorCode != 0) {
        Refuse(aFaults.LogonErrorCode);
        return false;
    }
    if (aFaults.RotateKeyOnHandle) {
        const QByteArray fresh = RandomBytes(16);
        const int32_t newHandle = FServer.StoreHandle(FUserId, fresh);
        // The payload is the 16 byte key and the 4 byte handle. Only these are enciphered, with
        // the old key from its beginning, while the command byte stays readable. After that both
        // streams start afresh with the new key.
        const QByteArray payload = TFrame().Bytes(fresh).I32(newHandle).Data();
        QByteArray enciphered(payload.size(), '\0');
        KeyBoth(key);
        FSendCipher->Apply(payload.constData(), enciphered.data(), static_cast<size_t>(payload.size()));
        Send(TFrame().Byte(kCmdNewSK).Bytes(enciphered).Data());
        KeyBoth(fresh);
        std::lock_guard<std::mutex> g(FStateLock);
        FLogon.Rotated = true;
    } else {
        Send(TFrame().Byte(kCmdOK).Data());
        // The proof has used 32 bytes of the receiving stream. Keying again puts both directions
        // back to the start for the session itself.
        KeyBoth(key);
    }
    return true;
}

// The long logon: the client sends the password block and a session key of its choice, enciphered
// with the server's public key. The loop is there for a key that the fault plan turns down.
bool TTestSession::LogonByKey(const QByteArray &aPasswordBlock, const TFaultPlan &aFaults)
{
    // The override lets a test hand out a key that is not the server's, to see what the client
    // does with it.
    const QByteArray modulus =
        aFaults.PublicKeyOverride.isEmpty() ? FServer.PublicModulus() : aFaults.PublicKeyOverride;
    Send(TFrame().Byte(kCmdPublicKey).Sized(modulus).Data());
    for (;;) {
        const QByteArray lengthBytes = ReadExact(4);
        const uint32_t length = GetU32(lengthBytes, 0);
        {
            std::lock_guard<std::mutex> g(FStateLock);
            // Only the first block's length is kept, also when a turned down key brings further
            // rounds.
            if (FLogon.RsaBlockLength.isEmpty())
                FLogon.RsaBlockLength = lengthBytes;
        }
        // The server's 1024 bit key gives blocks of 128 bytes. A much larger length is refused
        // before anything of that size is read.
        if (length > 1024) {
            Refuse(7);
            return false;
        }
        const QByteArray cipher = ReadExact(static_cast<int>(length));
        if (aFaults.DropAt == TDropPoint::AfterKeyBlock)
            return false;
        QByteArray plain;
        try {
            plain = FServer.Key().PrivateDecrypt(cipher);
        } catch (const ECryptoError &) {
            // A failed decryption is left as empty data, so the length check below answers it with
            // the same code as a block of the wrong size.
            plain.clear();
        }
        // 48 bytes are the password block of 32 and the session key of 16 behind it.
        if (plain.size() != 48) {
            Refuse(13);
            return false;
        }
        const QByteArray key = plain.mid(32, 16);
        {
            std::lock_guard<std::mutex> g(FStateLock);
            FLogon.KeysOffered.push_back(key);
        }
        Changed();
        // The client is to send another key block at once, without a new public key frame. The
        // password is not looked at in such a round.
        if (FServer.TakeInvalidSK()) {
            Send(TFrame().Byte(kCmdInvalidSK).Data());
            continue;
        }
        if (plain.left(32) != aPasswordBlock) {
            Refuse(11);
            return false;
        }
        if (aFaults.LogonErrorCode != 0) {
            Refuse(aFaults.LogonErrorCode);
            return false;
        }
        // Keeping the key under a handle is what makes the short logon possible next time. The
        // handle goes in the clear, and the ciphers start after it.
        const int32_t handle = FServer.StoreHandle(FUserId, key);
        Send(TFrame().Byte(kCmdHSK).I32(handle).Data());
        KeyBoth(key);
        return true;
    }
}

// The body of the session thread. Whatever ends the session, an exception included, leads to Close
// and SessionEnded below, and nothing escapes from the thread.
void TTestSession::Run()
{
    try {
        if (DoLogon()) {
            {
                // The cipher comes on before FLoggedOn is set. Other threads find a session
                // through SessionsOf and LiveSessions only once it is logged on, so none of them
                // can send a frame in the clear.
                std::lock_guard<std::mutex> g(FSendLock);
                FCipherOn = true;
            }
            {
                std::lock_guard<std::mutex> g(FStateLock);
                FLogon.Accepted = true;
                FLoggedOn = true;
            }
            Changed();
            if (FServer.Faults().StallAfterLogon) {
                char sink[256];
                for (;;)
                    ReadRaw(sink, 1); // until the client gives up and closes
            }
            // Each round reads one command byte, and the handler must read exactly the fields of
            // that command, or the next byte would be taken for a command by mistake.
            while (FServer.Dispatch(static_cast<uint8_t>(ReadExact(1)[0]), *this)) {
            }
        }
    } catch (const TSessionClosed &) {
    } catch (const std::exception &) {
    }
    Close();
    FServer.SessionEnded(*this);
}

// ---------------------------------------------------------------- TKytTestServer

TKytTestServer::TKytTestServer() : FKey(std::make_unique<TRsaKey>())
{
    // A fresh key pair per server: no key lives in the source tree.
    FKey->Generate(1024, 65535);
    FClock = [] { return static_cast<uint32_t>(std::time(nullptr)); };
    // Fills the table Dispatch looks in. A test can replace single entries later through
    // SetCommand.
    InstallDefaultCommands();
}

TKytTestServer::~TKytTestServer()
{
    Stop();
}

// With aPort 0 the system picks a free port, and FPort tells afterwards which. On failure it
// returns false and the listening socket is closed again.
bool TKytTestServer::Start(uint16_t aPort, QString *aError)
{
    // errno is turned into text before close is called, since close may change it.
    auto fail = [&](const char *aWhat) {
        if (aError)
            *aError = QStringLiteral("%1: %2").arg(QLatin1String(aWhat), QString::fromLocal8Bit(std::strerror(errno)));
        if (FListenFd >= 0)
            ::close(FListenFd);
        FListenFd = -1;
        return false;
    };
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListenFd < 0)
        return fail("socket");
    // Lets Restart bind the same port at once, although connections of the stopped server may
    // still linger on it.
    const int one = 1;
    ::setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(aPort);
    if (::bind(FListenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail("bind");
    if (::listen(FListenFd, 16) != 0)
        return fail("listen");
    socklen_t len = sizeof addr;
    ::getsockname(FListenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    // Stop writes to this pipe to wake the accept thread, which otherwise waits without a time
    // limit.
    if (::pipe2(FWakePipe, O_CLOEXEC) != 0)
        return fail("pipe");
    FAcceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// The accept thread ends first, so that no session can be added while the existing ones are
// closed. A second call finds nothing left to stop, so the destructor may follow an explicit Stop.
void TKytTestServer::Stop()
{
    if (FAcceptThread.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = ::write(FWakePipe[1], &wake, 1);
        FAcceptThread.join();
    }
    for (int &fd : FWakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (FListenFd >= 0)
        ::close(FListenFd);
    FListenFd = -1;
    // The list is copied and FLock let go before the joins: session threads take that lock in
    // Dispatch and elsewhere, and waiting for them while holding it would never end.
    std::vector<std::shared_ptr<TTestSession>> sessions;
    {
        std::lock_guard<std::mutex> g(FLock);
        sessions = FSessions;
    }
    // All sessions are told to close before the first join, so they wind down side by side and not
    // one after another.
    for (auto &s : sessions)
        s->Close();
    for (auto &s : sessions)
        if (s->FThread.joinable())
            s->FThread.join();
}

void TKytTestServer::AcceptLoop()
{
    for (;;) {
        pollfd p[2] = {{FListenFd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is looked at before the listening socket, so a stop wins over a connection
        // that arrives at the same time.
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Without TCP_NODELAY the system may hold small frames back to join them, which would slow
        // down an exchange made of single bytes and short replies.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A session's wait for input ends after a slice to look at its close and output.
        const timeval slice{0, kPollSliceMs * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        std::shared_ptr<TTestSession> session;
        {
            std::lock_guard<std::mutex> g(FLock);
            session = std::make_shared<TTestSession>(*this, fd, FNextWebSession++);
            FSessions.push_back(session);
        }
        // The thread gets a plain pointer and holds no reference. This works because the session
        // is already in FSessions and its destructor waits for the thread.
        session->FThread = std::thread([s = session.get()] { s->Run(); });
        FSessionAdded.notify_all();
    }
}

void TKytTestServer::SetFaults(const TFaultPlan &aFaults)
{
    std::lock_guard<std::mutex> g(FLock);
    FFaults = aFaults;
}

TFaultPlan TKytTestServer::Faults() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFaults;
}

// Each call uses up one refusal: with InvalidSKCount 2 the first two keys offered are turned down
// and the third is accepted, across all sessions together.
bool TKytTestServer::TakeInvalidSK()
{
    std::lock_guard<std::mutex> g(FLock);
    if (FFaults.InvalidSKCount <= 0)
        return false;
    --FFaults.InvalidSKCount;
    return true;
}

// A modulus may come with its leading zero bytes dropped, while the logon sends 128 bytes. One of
// 127 bytes gets a single zero in front, which leaves its value unchanged.
QByteArray TKytTestServer::PublicModulus() const
{
    QByteArray modulus = FKey->Modulus();
    if (modulus.size() < 128)
        modulus.prepend(QByteArray(128 - modulus.size(), '\0'));
    return modulus;
}

void TKytTestServer::SetClock(std::function<uint32_t()> aClock)
{
    std::lock_guard<std::mutex> g(FLock);
    FClock = std::move(aClock);
}

// The clock runs under FLock, so a function given to SetClock must not call back into the server's
// locking methods.
uint32_t TKytTestServer::Now() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FClock();
}

void TKytTestServer::SetCommand(uint8_t aCmd, TCommandHandler aHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FCommands[aCmd] = std::move(aHandler);
}

// The handler is copied and then called without FLock, because handlers use server methods that
// take it. False tells the session to end.
bool TKytTestServer::Dispatch(uint8_t aCmd, TTestSession &aSession)
{
    TCommandHandler handler;
    {
        std::lock_guard<std::mutex> g(FLock);
        const auto it = FCommands.find(aCmd);
        if (it != FCommands.end())
            handler = it->second;
    }
    if (!handler) {
        // Without knowing the command's fields the stream cannot be followed.
        aSession.SendEnd(2);
        return false;
    }
    return handler(aSession);
}

// Counts connections from 0 and waits for one that is still to come. It gives nullptr if it has
// not come in time.
std::shared_ptr<TTestSession> TKytTestServer::Session(int aIndex, int aTimeoutMs)
{
    std::unique_lock<std::mutex> g(FLock);
    FSessionAdded.wait_for(g, std::chrono::milliseconds(aTimeoutMs),
                           [&] { return static_cast<int>(FSessions.size()) > aIndex; });
    if (static_cast<int>(FSessions.size()) <= aIndex)
        return nullptr;
    return FSessions[static_cast<size_t>(aIndex)];
}

int TKytTestServer::SessionCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return static_cast<int>(FSessions.size());
}

// The shared pointers keep the sessions alive after the lock is gone, but one may close at any
// moment, so a later Push can still return false.
std::vector<std::shared_ptr<TTestSession>> TKytTestServer::SessionsOf(uint32_t aUser, bool aOnlineOnly) const
{
    std::vector<std::shared_ptr<TTestSession>> result;
    std::lock_guard<std::mutex> g(FLock);
    for (const auto &s : FSessions)
        if (s->UserId() == aUser && s->LoggedOn() && !s->Closed() && (!aOnlineOnly || s->Online()))
            result.push_back(s);
    return result;
}

std::vector<std::shared_ptr<TTestSession>> TKytTestServer::LiveSessions() const
{
    std::vector<std::shared_ptr<TTestSession>> result;
    std::lock_guard<std::mutex> g(FLock);
    for (const auto &s : FSessions)
        if (s->LoggedOn() && !s->Closed())
            result.push_back(s);
    return result;
}

void TKytTestServer::NotifyChanged()
{
    {
        // Taking the lock for a moment waits for a thread in WaitFor that holds it on the way to
        // its wait. Once the lock is free that thread is waiting, and the notification reaches it.
        std::lock_guard<std::mutex> g(FWaitLock);
    }
    FChanged.notify_all();
}

// aCond runs without the lock, so it may call anything on the server or its sessions. The end is
// noticed at a slice's end: 120 ms with no change last about 150.
bool TKytTestServer::WaitFor(const std::function<bool()> &aCond, int aTimeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    std::unique_lock<std::mutex> g(FWaitLock);
    for (;;) {
        g.unlock();
        if (aCond())
            return true;
        g.lock();
        // Woken by every change; the slice covers a change made between the test and the wait.
        if (FChanged.wait_for(g, std::chrono::milliseconds(50)) == std::cv_status::timeout
            && std::chrono::steady_clock::now() >= until) {
            g.unlock();
            return aCond();
        }
    }
}

void TKytTestServer::AddCommandFault(const TCommandFault &aFault)
{
    std::lock_guard<std::mutex> g(FLock);
    FCommandFaults.push_back(aFault);
    // The count is kept apart so that TakeCommandFault can see an empty list without taking the
    // lock. Each change of the list has to update it.
    FCommandFaultCount = FCommandFaults.size();
}

// Drops the faults of commands and the logon plan alike, so later logons run undisturbed.
void TKytTestServer::ClearFaults()
{
    std::lock_guard<std::mutex> g(FLock);
    FCommandFaults.clear();
    FCommandFaultCount = 0;
    FFaults = TFaultPlan();
}

// Finds the first fault for this command and kind that aMatch accepts, and uses it up once. aFault
// is set only when the result is true. aMatch runs under FLock and must not call the server.
bool TKytTestServer::TakeCommandFault(uint8_t aCmd, TCommandFaultKind aKind, TCommandFault &aFault,
                                     const std::function<bool(const TCommandFault &)> &aMatch)
{
    if (FCommandFaultCount.load() == 0)
        return false;
    std::lock_guard<std::mutex> g(FLock);
    for (auto it = FCommandFaults.begin(); it != FCommandFaults.end(); ++it) {
        if (it->Cmd != aCmd || it->Kind != aKind || (aMatch && !aMatch(*it)))
            continue;
        aFault = *it;
        // A fault with Count 3 strikes three times and is then removed; a Count of 0 or 1 strikes
        // once.
        if (--it->Count <= 0)
            FCommandFaults.erase(it);
        FCommandFaultCount = FCommandFaults.size();
        return true;
    }
    return false;
}

void TKytTestServer::SetChunking(int aChunkBytes, bool aCompressAll)
{
    std::lock_guard<std::mutex> g(FLock);
    FChunkBytes = aChunkBytes;
    FCompressAllChunks = aCompressAll;
}

int TKytTestServer::ChunkBytes() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FChunkBytes;
}

bool TKytTestServer::CompressAllChunks() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FCompressAllChunks;
}

// The same port is used again so that clients can reconnect to the address they know. Without the
// kept handles their next logon has to take the long way through LogonByKey.
bool TKytTestServer::Restart(bool aKeepHandles, QString *aError)
{
    const uint16_t port = FPort;
    Stop();
    if (!aKeepHandles) {
        std::lock_guard<std::mutex> g(FLock);
        FHandles.clear();
    }
    return Start(port, aError);
}

bool TKytTestServer::LookupHandle(int32_t aHandle, uint32_t aUser, QByteArray &aKey) const
{
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FHandles.find(aHandle);
    // A handle is good only for the user it was given to. Another user's counts as unknown, and
    // aKey is left as it was.
    if (it == FHandles.end() || it->second.first != aUser)
        return false;
    aKey = it->second.second;
    return true;
}

int32_t TKytTestServer::StoreHandle(uint32_t aUser, const QByteArray &aKey)
{
    std::lock_guard<std::mutex> g(FLock);
    // Numbers only go up, so a handle dropped by Restart is not soon given to someone else.
    const int32_t handle = FNextHandle++;
    FHandles[handle] = {aUser, aKey};
    return handle;
}

// Puts another key or user behind a handle a client may still hold. With a different key the proof
// in LogonByHandle no longer deciphers to the password block, and the client is refused with 11.
void TKytTestServer::ReplaceHandle(int32_t aHandle, uint32_t aUser, const QByteArray &aKey)
{
    std::lock_guard<std::mutex> g(FLock);
    FHandles[aHandle] = {aUser, aKey};
}

} // namespace kyttest
