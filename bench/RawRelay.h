#pragma once
// The raw wire of the message baselines: two loopback connections joined by a relay (two
// threads passing whatever arrives on one to the other, as the server's sessions would),
// with no delay on any of the four sockets.
#include <QByteArray>

#include <thread>

class TRc4Stream;

// Writes or reads exactly aCount bytes; false when the connection ended first.
bool RelaySendAll(int aFd, const char *aData, qsizetype aCount);
bool RelayRecvAll(int aFd, char *aData, qsizetype aCount);

class TRawRelay
{
public:
    TRawRelay();
    // Ends both ends' writing and waits for the relay threads (the ends must stop reading).
    ~TRawRelay();
    TRawRelay(const TRawRelay &) = delete;
    TRawRelay &operator=(const TRawRelay &) = delete;

    bool Connected() const { return FConnected; }
    // The two ends: what one writes, the other reads.
    int A() const { return FA; }
    int B() const { return FB; }
    // Ends A's writing (the relay then ends B's reading).
    void CloseA();
    void CloseB();

private:
    int FListener = -1, FA = -1, FRelayA = -1, FB = -1, FRelayB = -1;
    bool FConnected = false;
    std::thread FToB, FToA;
};

// The bytes of one private message as the sender puts them on the wire before enciphering:
// cmdSIPM and one sized buffer (local ids, recipient, type, presence time, TTL, content).
QByteArray RelayMessageFrame(quint32 aRecipient, const QByteArray &aContent);
// cmdCIPM and its 24-byte record.
constexpr int kRelayAckSize = 1 + 24;

// The recipient's side of one message: reads a frame of aFrame's size from aFd, deciphers it
// in place with aIn and sends its acknowledgement (kRelayAckSize bytes in aAck) enciphered
// with aOut. False when the connection ended.
bool RelayTakeAndAcknowledge(int aFd, TRc4Stream &aIn, TRc4Stream &aOut, QByteArray &aFrame, QByteArray &aAck);
