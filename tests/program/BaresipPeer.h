#pragma once
// baresip as the far end of the program's phone calls (no sound card, answers by itself),
// driven through its TCP control.
#include "tests/support/FreePort.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace programtest {

// baresip without a sound card (its sound bridged between player and source), answering
// every call by itself; driven through its TCP control (netstring JSON commands).
class TBaresipPeer
{
public:
    bool Start(const QString &aDir, uint16_t aRegistrarPort, const QString &aUser, const QString &aPassword)
    {
        FDir = aDir;
        FCtrlPort = kyttest::FreeLoopbackPort(SOCK_STREAM);
        const uint16_t sipPort = kyttest::FreeLoopbackPortForBoth();
        QDir().mkpath(aDir);
        const QString config = QStringLiteral(
                                   "poll_method poll\nsip_listen 127.0.0.1:%1\naudio_player aubridge,kyt\naudio_source aubridge,kyt\n"
                                   "audio_alert aubridge,kyt\nmodule_path /usr/lib/baresip/modules\nmodule g711.so\n"
                                   "module aubridge.so\nmodule_app account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\n"
                                   "ctrl_tcp_listen 127.0.0.1:%2\n")
                                   .arg(sipPort)
                                   .arg(FCtrlPort);
        QFile c(aDir + QStringLiteral("/config")), a(aDir + QStringLiteral("/accounts"));
        if (!c.open(QIODevice::WriteOnly) || !a.open(QIODevice::WriteOnly))
            return false;
        c.write(config.toUtf8());
        a.write(QStringLiteral("<sip:%1@127.0.0.1:%2>;auth_pass=%3;answermode=auto;regint=60\n")
                    .arg(aUser)
                    .arg(aRegistrarPort)
                    .arg(aPassword)
                    .toUtf8());
        c.close();
        a.close();
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.setStandardOutputFile(aDir + QStringLiteral("/log"));
        FProcess.start(QStringLiteral("baresip"), {QStringLiteral("-f"), aDir});
        return FProcess.waitForStarted(10000);
    }
    ~TBaresipPeer()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(5000)) {
                FProcess.kill();
                FProcess.waitForFinished(5000);
            }
        }
    }
    // The lines of baresip's calls with aPeer now ("listcalls"; its own calls elsewhere, such
    // as the one a transfer starts, left out); empty also when it does not answer.
    QStringList CallsWith(const QString &aPeer)
    {
        QStringList lines;
        if (!Command(QStringLiteral("listcalls")))
            return {QStringLiteral("no answer")};
        for (const QString &line : QString::fromUtf8(LastReply).split(QStringLiteral("\\n")))
            if (line.contains(QStringLiteral("[line ")) && line.contains(aPeer))
                lines << line;
        return lines;
    }
    // Hangs up baresip's call with aPeer (its current call may be another one).
    bool HangUpCallWith(const QString &aPeer)
    {
        const QStringList calls = CallsWith(aPeer);
        if (calls.size() != 1)
            return false;
        const qsizetype at = calls[0].indexOf(QStringLiteral("[line ")) + 6;
        const QString line = calls[0].mid(at, calls[0].indexOf(QLatin1Char(']'), at) - at);
        return Command(QStringLiteral("line"), line) && Command(QStringLiteral("hangup"));
    }
    // What the last command answered (its netstring).
    QByteArray LastReply;
    bool Command(const QString &aCommand, const QString &aParams = QString())
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(FCtrlPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
        const QByteArray json =
            QStringLiteral("{\"command\":\"%1\",\"params\":\"%2\",\"token\":\"kyt\"}").arg(aCommand, aParams).toUtf8();
        const QByteArray frame = QByteArray::number(json.size()) + ':' + json + ',';
        ok = ok && ::write(fd, frame.constData(), frame.size()) == frame.size();
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        // baresip also writes its events to every connection ("event":true), and one that
        // happens now may come before the answer: the answer is the first "response".
        LastReply.clear();
        QByteArray in;
        bool answered = false;
        while (ok && !answered) {
            char chunk[4096];
            const ssize_t got = ::read(fd, chunk, sizeof(chunk));
            ok = got > 0;
            if (ok)
                in.append(chunk, static_cast<qsizetype>(got));
            for (qsizetype colon = in.indexOf(':'); ok && colon > 0; colon = in.indexOf(':')) {
                const qsizetype size = in.left(colon).toLongLong();
                if (in.size() < colon + 1 + size + 1)
                    break;
                const QByteArray one = in.mid(colon + 1, size);
                in.remove(0, colon + 1 + size + 1);
                if (one.contains("\"response\":true")) {
                    LastReply = one;
                    answered = true;
                    break;
                }
            }
        }
        ::close(fd);
        return answered;
    }

    // What baresip wrote, for a failure's message.
    QString Log() const
    {
        QFile f(FDir + QStringLiteral("/log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(3000)) : QString();
    }

private:
    QProcess FProcess;
    QString FDir;
    uint16_t FCtrlPort = 0;
};

} // namespace programtest
