/*
 * Steers a running TKytTestServer through text: one line goes in, the server is acted on, and a
 * text reply comes back for the operator. RunConsoleCommand splits the line into a command word
 * and its arguments and passes the larger jobs on, fault descriptions to ApplyFaultSpec and
 * notification bodies to BuildUserNotification. Separately, a TUserTable can be filled from a file
 * of accounts or with a fixed demo set. Parsing is strict about numbers, and errors come back as
 * text instead of being thrown.
 */
#include "TestConsole.h"

#include "TestCatalogStore.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <cstring>

namespace kyttest {

namespace {

// Leaves 0 in aValue when the text is not an unsigned number, so callers must test the result: a
// typed 0 and a failed parse give the same value. A minus sign makes it fail.
bool ToUInt(const QString &aText, uint32_t &aValue)
{
    bool ok = false;
    aValue = aText.toUInt(&ok);
    return ok;
}

bool ToInt(const QString &aText, int32_t &aValue)
{
    bool ok = false;
    aValue = aText.toInt(&ok);
    return ok;
}

} // namespace

// Reads colon-separated text, such as delay:31:500 for Cmd 31 and DelayMs 500. The server is
// touched only after all parts have passed their checks, so a refused text changes nothing there.
// aError is written only on failure.
bool ApplyFaultSpec(TKytTestServer &aServer, const QString &aSpec, QString &aError)
{
    const QStringList parts = aSpec.trimmed().split(QLatin1Char(':'));
    const QString kind = parts.value(0);
    auto bad = [&] {
        aError = QStringLiteral("cannot read the fault \"%1\"").arg(aSpec);
        return false;
    };
    if (kind == QLatin1String("invalid-sk") || kind == QLatin1String("hello-delay")) {
        int32_t value = 0;
        if (parts.size() != 2 || !ToInt(parts[1], value) || value < 0)
            return bad();
        // Start from the plan in force and change one field, so that setting invalid-sk keeps an
        // earlier hello-delay and the other way round.
        TFaultPlan plan = aServer.Faults();
        if (kind == QLatin1String("invalid-sk"))
            plan.InvalidSKCount = value;
        else
            plan.HelloDelayMs = value;
        aServer.SetFaults(plan);
        return true;
    }
    TCommandFault fault;
    uint32_t cmd = 0;
    // The remaining kinds name a command in their second part. It must fit the uint8_t field;
    // without the 255 limit, 256 would be cut to 0 by the cast and hit another command.
    if (parts.size() < 2 || !ToUInt(parts[1], cmd) || cmd > 255)
        return bad();
    fault.Cmd = static_cast<uint8_t>(cmd);
    int32_t value = 0;
    // A message's type after the fault's own values: only messages of that type take it.
    const auto ofType = [&](qsizetype aAt) {
        // Passes when no type was given, leaving MsgType at its default. A type that is given must
        // be the last part and not 0: in delay:31:500:7 it is part 3, so aAt is 3 and MsgType
        // becomes 7.
        return parts.size() <= aAt || (parts.size() == aAt + 1 && ToUInt(parts[aAt], fault.MsgType) && fault.MsgType != 0);
    };
    if (kind == QLatin1String("delay")) {
        if (parts.size() < 3 || parts.size() > 4 || !ToInt(parts[2], value) || value < 0 || !ofType(3))
            return bad();
        fault.Kind = TCommandFaultKind::Delay;
        fault.DelayMs = value;
    } else if (kind == QLatin1String("wrong") && parts.size() == 2) {
        fault.Kind = TCommandFaultKind::WrongAnswer;
    } else if (kind == QLatin1String("drop") && parts.size() == 2) {
        fault.Kind = TCommandFaultKind::Drop;
    } else if (kind == QLatin1String("hold") && parts.size() <= 3) {
        if (!ofType(2))
            return bad();
        fault.Kind = TCommandFaultKind::Hold;
    } else if (kind == QLatin1String("mute") && parts.size() == 2) {
        fault.Kind = TCommandFaultKind::Mute;
    } else if (kind == QLatin1String("error")) {
        if (parts.size() != 3 || !ToInt(parts[2], value))
            return bad();
        fault.Kind = TCommandFaultKind::Error;
        fault.ErrorCode = value;
    } else if (kind == QLatin1String("corrupt-chunk")) {
        if (parts.size() != 3 || !ToInt(parts[2], value) || value < 0)
            return bad();
        fault.Kind = TCommandFaultKind::CorruptChunk;
        fault.ChunkIndex = value;
    } else if (kind == QLatin1String("flood")) {
        // The size is optional: flood:9:50 gives 50 messages of size 1024, while flood:9:50:0 sets
        // the size to 0.
        int32_t size = 1024;
        if (parts.size() < 3 || parts.size() > 4 || !ToInt(parts[2], value) || value < 1
            || (parts.size() == 4 && (!ToInt(parts[3], size) || size < 0)))
            return bad();
        fault.Kind = TCommandFaultKind::Flood;
        fault.Messages = value;
        fault.Size = size;
    } else if (kind == QLatin1String("trickle")) {
        // A delay of 0 is refused here, though delay and drip accept it.
        if (parts.size() != 3 || !ToInt(parts[2], value) || value < 1)
            return bad();
        fault.Kind = TCommandFaultKind::Trickle;
        fault.DelayMs = value;
    } else if (kind == QLatin1String("drip")) {
        int32_t size = 0;
        // Both values are required, the delay first: drip:9:0:24 is the smallest accepted setting.
        if (parts.size() != 4 || !ToInt(parts[2], value) || value < 0 || !ToInt(parts[3], size) || size < 24)
            return bad();
        fault.Kind = TCommandFaultKind::Drip;
        fault.DelayMs = value;
        fault.Size = size;
    } else if (kind == QLatin1String("endless")) {
        // Stays 0 when the third part is left out.
        int32_t size = 0;
        if (parts.size() > 3 || (parts.size() == 3 && (!ToInt(parts[2], size) || size < 0)))
            return bad();
        fault.Kind = TCommandFaultKind::Endless;
        fault.Size = size;
    } else {
        // Also reached by known kinds with too many parts, such as drop:5:1, because the part
        // count belongs to their branch conditions.
        return bad();
    }
    aServer.AddCommandFault(fault);
    return true;
}

// Builds the body as a fixed 44-byte head followed by the text. The user sits at offset 4, the key
// at 20 and the text length at 40, so resizing one field shifts all that come after it.
QByteArray BuildUserNotification(uint32_t aUser, const QByteArray &aSID, const QString &aSkin, const QString &aText)
{
    QByteArray out;
    // Writes the low byte first whatever the host's byte order: 1001 (0x3E9) becomes E9 03 00 00.
    auto le32 = [&out](uint32_t aValue) {
        for (int i = 0; i < 4; ++i)
            out.append(static_cast<char>((aValue >> (8 * i)) & 0xFF));
    };
    // The explicit length matters: without it QByteArray would stop at the first zero byte and
    // append nothing.
    out.append(QByteArray("\0\0\0", 3));
    out.append(static_cast<char>(21));
    le32(aUser);
    out.append(QByteArray(12, '\0'));
    // Longer keys are cut and shorter ones padded with zeros, so the field is 16 bytes in either
    // case.
    out.append(aSID.left(16).leftJustified(16, '\0'));
    le32(0);
    const QByteArray text = QByteArray("\xEF\xBB\xBF") + (QStringLiteral("<skin>") + aSkin + QStringLiteral("</skin>") + aText).toUtf8();
    // Counts UTF-8 bytes, not characters, and includes the byte order mark and the skin tags. Skin
    // "a" with text "hi" gives 3 + 6 + 1 + 7 + 2 = 19.
    le32(static_cast<uint32_t>(text.size()));
    out.append(text);
    return out;
}

// Returns true once the command word is known, even if its arguments were bad or the action
// failed; the outcome is then told only by aReply. False means an unknown word, with aReply left
// empty.
bool RunConsoleCommand(TKytTestServer &aServer, const QString &aLine, QString &aReply)
{
    const QString line = aLine.trimmed();
    const QString word = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1).trimmed();
    aReply.clear();
    if (word == QLatin1String("fault")) {
        if (rest == QLatin1String("clear")) {
            aServer.ClearFaults();
            aReply = QStringLiteral("faults cleared");
            return true;
        }
        QString error;
        aReply = ApplyFaultSpec(aServer, rest, error) ? QStringLiteral("fault set") : error;
        return true;
    }
    if (word == QLatin1String("drop")) {
        uint32_t user = 0;
        // With no argument the loop below closes all live sessions; with a user number it closes
        // just that user's.
        const bool one = !rest.isEmpty() && ToUInt(rest, user);
        int count = 0;
        for (const auto &s : aServer.LiveSessions()) {
            if (one && s->UserId() != user)
                continue;
            s->Close();
            ++count;
        }
        aReply = QStringLiteral("%1 connection(s) closed").arg(count);
        return true;
    }
    if (word == QLatin1String("end")) {
        const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        uint32_t user = 0;
        int32_t reason = 0;
        if (args.size() != 2 || !ToUInt(args[0], user) || !ToInt(args[1], reason)) {
            aReply = QStringLiteral("usage: end USER REASON");
            return true;
        }
        aServer.EndSessionsOf(user, reason);
        aReply = QStringLiteral("sessions of %1 ended with %2").arg(user).arg(reason);
        return true;
    }
    if (word == QLatin1String("restart") || word == QLatin1String("cold-restart")) {
        QString error;
        // The two words share this path and differ only in the flag: true for restart, false for
        // cold-restart. The port is asked for afterwards, so the reply shows the one now in use.
        const bool ok = aServer.Restart(word == QLatin1String("restart"), &error);
        aReply = ok ? QStringLiteral("listening again on 127.0.0.1:%1").arg(aServer.Port()) : error;
        return true;
    }
    if (word == QLatin1String("post")) {
        uint32_t type = 0;
        const QString typeText = rest.section(QLatin1Char(' '), 0, 0);
        if (!ToUInt(typeText, type)) {
            aReply = QStringLiteral("usage: post TYPE TEXT");
            return true;
        }
        // The text is everything after the first space, so it may contain spaces itself.
        const TStoredMessage m =
            aServer.PostShortMessage(0, type, 0, rest.section(QLatin1Char(' '), 1).toUtf8());
        aReply = QStringLiteral("stored %1:%2").arg(m.SerID).arg(m.NumID);
        return true;
    }
    if (word == QLatin1String("notify")) {
        uint32_t user = 0;
        const QString skin = rest.section(QLatin1Char(' '), 1, 1);
        // SKIN is a single word, and whatever follows it becomes the text, which may be empty.
        // User 0 is refused.
        if (!ToUInt(rest.section(QLatin1Char(' '), 0, 0), user) || user == 0 || skin.isEmpty()) {
            aReply = QStringLiteral("usage: notify USER SKIN [TEXT]");
            return true;
        }
        // Each notification gets a key of its own: the server's clock and a running number.
        static std::atomic<uint32_t> counter{0}; // static: process-wide (notification keys must not repeat)
        QByteArray sid(16, '\0');
        // The atomic increment gives concurrent calls different numbers, which keeps keys apart
        // within one millisecond. The clock keeps them apart from those of an earlier run, as the
        // counter starts over with the process.
        const uint32_t n = ++counter;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The number fills bytes 0 to 3 and the clock bytes 4 to 11; the last four stay zero.
        std::memcpy(sid.data(), &n, sizeof n);
        std::memcpy(sid.data() + 4, &now, sizeof now);
        const TStoredMessage m = aServer.PostShortMessage(
            0, kUserNotificationType, 0, BuildUserNotification(user, sid, skin, rest.section(QLatin1Char(' '), 2)));
        aReply = QStringLiteral("notification %1:%2 for %3").arg(m.SerID).arg(m.NumID).arg(user);
        return true;
    }
    if (word == QLatin1String("catalog")) {
        QString error;
        int count = 0;
        aReply = LoadCatalogFile(aServer, rest, error, &count) ? QStringLiteral("%1 catalogue message(s) stored").arg(count) : error;
        return true;
    }
    if (word == QLatin1String("catalog-el")) {
        QString error;
        // The "el " prefix is put back because the command word has taken its place, so the
        // operator types only what follows it.
        aReply = LoadCatalogText(aServer, QStringLiteral("el ") + rest, error) ? QStringLiteral("catalogue element stored") : error;
        return true;
    }
    if (word == QLatin1String("vpn-conf")) {
        // vpn-conf ok|404|empty: the answer to the configuration request.
        const int mode = rest == QLatin1String("404") ? 1 : rest == QLatin1String("empty") ? 2 : 0;
        aServer.VpnConfigAnswer = mode;
        aReply = QStringLiteral("vpn configuration answer %1").arg(mode);
        return true;
    }
    if (word == QLatin1String("vpn-push")) {
        uint32_t user = 0;
        if (!ToUInt(rest, user)) {
            aReply = QStringLiteral("usage: vpn-push USER");
            return true;
        }
        aReply = QStringLiteral("vpn configuration pushed to %1 session(s)").arg(PushVpnConfig(aServer, user));
        return true;
    }
    if (word == QLatin1String("realty-urls")) {
        // realty-urls [DARVOURL [INTRAPORTALMAIN [INTRAPORTAL [LOGSURL]]]]; none empties them.
        const QStringList values = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // value() yields an empty string for an index past the end, so trailing addresses can be
        // left out.
        aReply = SetRealtyUrls(aServer, values.value(0), values.value(1), values.value(2), values.value(3))
                     ? QStringLiteral("REALTY_URLS stored")
                     : QStringLiteral("REALTY_URLS not stored");
        return true;
    }
    if (word == QLatin1String("sessions")) {
        // Appending relies on aReply having been cleared at the top; a reply still empty after the
        // loop means there were no sessions.
        for (const auto &s : aServer.LiveSessions())
            aReply += QStringLiteral("user %1%2\n").arg(s->UserId()).arg(s->Online() ? QStringLiteral(" online") : QString());
        if (aReply.isEmpty())
            aReply = QStringLiteral("no sessions");
        return true;
    }
    return false;
}

// Reads one ID:PASSWORD per line, skipping blank lines and those starting with #. Reading stops at
// the first malformed line, and users from the lines before it are already in aUsers by then.
bool LoadUsersFile(TUserTable &aUsers, const QString &aPath, QString &aError)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        aError = QStringLiteral("cannot read %1").arg(aPath);
        return false;
    }
    int lineNo = 0;
    while (!file.atEnd()) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the one an editor shows.
        ++lineNo;
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int colon = line.indexOf(':');
        bool ok = false;
        TTestUser user;
        // A missing colon or an empty ID leaves ok false, so both end in the same error as an ID
        // that is not a number.
        user.Id = colon > 0 ? line.left(colon).toUInt(&ok) : 0;
        if (!ok) {
            aError = QStringLiteral("%1:%2: expected ID:PASSWORD").arg(aPath).arg(lineNo);
            return false;
        }
        // Only the first colon separates, so 12:a:b gives user 12 the password a:b. Spaces at the
        // end of the line were trimmed off and cannot be part of a password.
        user.Password = line.mid(colon + 1);
        aUsers.Add(user);
    }
    return true;
}

// Each password is "demo" followed by the ID, so user 1001 has demo1001.
void AddDemoUsers(TUserTable &aUsers)
{
    for (uint32_t id : {1001u, 1002u, 1003u}) {
        TTestUser user;
        user.Id = id;
        user.Password = "demo" + QByteArray::number(id);
        aUsers.Add(user);
    }
}

} // namespace kyttest
