#pragma once
// An in-memory byte channel for byte-exact tests: what the "server" says is queued in
// advance, what the client writes is collected. A read that finds too few bytes fails at
// once (a time-out, or a closed connection once the script says the peer is gone).
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/KYTByteChannel.h"
#include "TCPClient/KYTProtocol.h"

#include <QByteArray>

#include <cstring>
#include <memory>

class TScriptChannel : public TKYTByteChannel
{
public:
    void Feed(const QByteArray &aBytes) { Input += aBytes; }
    QByteArray TakeOutput()
    {
        QByteArray out = Output;
        Output.clear();
        return out;
    }

    bool WaitForData(Cardinal) override
    {
        if (InPos < Input.size())
            return true;
        if (PeerClosed)
            throw Exception(QStringLiteral("connection closed"));
        return false;
    }
    void ReadExact(void *aBuf, size_t aCount, Cardinal) override
    {
        if (static_cast<size_t>(Input.size() - InPos) < aCount) {
            if (PeerClosed)
                throw Exception(QStringLiteral("connection closed"));
            throw TReadTimeOutException();
        }
        std::memcpy(aBuf, Input.constData() + InPos, aCount);
        InPos += static_cast<int>(aCount);
    }
    void Write(const void *aBuf, size_t aCount) override
    {
        if (Closed)
            throw Exception(QStringLiteral("connection closed"));
        Output.append(static_cast<const char *>(aBuf), static_cast<qsizetype>(aCount));
    }
    bool Connected() override { return !Closed && !PeerClosed; }
    void Close() override { Closed = true; }

    QByteArray Input;
    int InPos = 0;
    QByteArray Output;
    bool PeerClosed = false;
    bool Closed = false;
};

// A client on a script channel; the channel stays reachable through Script.
struct TScriptedClient
{
    TScriptedClient()
    {
        auto channel = std::make_unique<TScriptChannel>();
        Script = channel.get();
        Client.SetChannel(std::move(channel));
        Client.ReadTimeOutMs = 100;
        Client.HelloTimeOutMs = 100;
    }
    TIdBaseClient Client;
    TScriptChannel *Script;
};

inline QByteArray Hex(const char *aHex)
{
    return QByteArray::fromHex(aHex);
}
