#include "ZUD/Marks/Data/VPNConfigFilter.h"

#include <QList>
#include <QString>

#include <iterator>

namespace {

// Directives that run a program, load a library, or read or write a file of their own:
// refused in every form, inline blocks included ("management..." goes by its prefix).
const char *const kVpnCfRefused[] = {
    "plugin", "config", "script-security", "up", "down", "up-restart", "down-pre", "route-up", "route-pre-down",
    "ipchange", "tls-verify", "learn-address", "client-connect", "client-disconnect", "auth-user-pass-verify",
    "tls-crypt-v2-verify", "iproute", "engine", "providers", "pkcs11-providers", "tls-export-cert", "daemon",
    "inetd", "writepid", "log", "log-append", "status", "cd", "chroot", "tmp-dir", "dev-node", "replay-persist",
    "ifconfig-pool-persist", "client-config-dir", "genkey",
}; // static: constant

// Directives that read a key or certificate: kept inline ("<ca>...</ca>"), refused as a line
// (which names a file).
const char *const kVpnCfInlineOnly[] = {
    "ca", "capath", "cert", "key", "dh", "pkcs12", "extra-certs", "crl-verify", "tls-auth", "tls-crypt",
    "tls-crypt-v2", "secret", "http-proxy-user-pass", "auth-gen-token-secret",
}; // static: constant

bool VpnCfIn(const QByteArray &aName, const char *const *aBegin, const char *const *aEnd)
{
    for (const char *const *p = aBegin; p != aEnd; ++p)
        if (aName == *p)
            return true;
    return false;
}

// The blanks of isspace() in the C locale, which openvpn's parser splits at; with aWide every
// byte outside ASCII too, as a locale of single-byte characters may have some of them.
bool VpnCfBlank(char aChar, bool aWide = false)
{
    return aChar == ' ' || aChar == '\t' || aChar == '\n' || aChar == '\v' || aChar == '\f' || aChar == '\r' ||
           (aWide && static_cast<unsigned char>(aChar) >= 0x80);
}

// A directive's name as it is judged: openvpn drops one leading "--" and compares exactly;
// here every leading dash goes and the case does not count, so no spelling slips through.
QByteArray VpnCfName(QByteArray aWord)
{
    qsizetype dashes = 0;
    while (dashes < aWord.size() && aWord[dashes] == '-')
        ++dashes;
    return aWord.mid(dashes).toLower();
}

// Every directive of openvpn is lower-case letters, digits and dashes.
bool VpnCfPlainName(const QByteArray &aName)
{
    if (aName.isEmpty())
        return false;
    for (char c : aName)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// The words of one line as openvpn's option parser makes them (aWide: with the wide blanks);
// aError says why it cannot be read in a way every version agrees on.
bool VpnCfWords(const QByteArray &aLine, bool aWide, QList<QByteArray> &aWords, QString &aError)
{
    const auto blank = [aWide](char c) { return VpnCfBlank(c, aWide); };
    const qsizetype n = aLine.size();
    qsizetype i = 0;
    // A backslash escapes a backslash, a double quote or a blank; openvpn 2.4 and later refuse
    // the line for any other, older ones took the character as it is.
    const auto escaped = [&](QByteArray &aWord) {
        if (i >= n) {
            aError = QStringLiteral("ends with a backslash");
            return false;
        }
        const char c = aLine[i++];
        if (c != '\\' && c != '"' && !blank(c)) {
            aError = QStringLiteral("a backslash before a character it does not escape");
            return false;
        }
        aWord += c;
        return true;
    };
    for (;;) {
        while (i < n && blank(aLine[i]))
            ++i;
        if (i >= n || aLine[i] == '#' || aLine[i] == ';')
            return true;
        // An escaped blank before a word is swallowed, as openvpn does.
        if (aLine[i] == '\\' && i + 1 < n && blank(aLine[i + 1])) {
            i += 2;
            continue;
        }
        QByteArray word;
        if (aLine[i] == '\'') {
            const qsizetype end = aLine.indexOf('\'', i + 1);
            if (end < 0) {
                aError = QStringLiteral("no closing single quote");
                return false;
            }
            word = aLine.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (aLine[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n) {
                    aError = QStringLiteral("no closing quote");
                    return false;
                }
                const char c = aLine[i++];
                if (c == '"')
                    break;
                if (c != '\\')
                    word += c;
                else if (!escaped(word))
                    return false;
            }
        } else {
            while (i < n && !blank(aLine[i])) {
                const char c = aLine[i++];
                if (c != '\\')
                    word += c;
                else if (!escaped(word))
                    return false;
            }
        }
        aWords << word;
    }
}

// Why a directive goes (empty: it stays). aWords[aFrom] is its name.
QString VpnCfRefusal(const QList<QByteArray> &aWords, qsizetype aFrom = 0)
{
    // "setenv opt X ..." is X, which openvpn then runs as a directive of its own.
    while (aFrom + 1 < aWords.size() && VpnCfName(aWords[aFrom]) == "setenv" && aWords[aFrom + 1].toLower() == "opt")
        aFrom += 2;
    if (aFrom >= aWords.size())
        return QStringLiteral("\"setenv opt\" without a directive");
    const QByteArray name = VpnCfName(aWords[aFrom]);
    if (!VpnCfPlainName(name))
        return QStringLiteral("not a directive name");
    const qsizetype args = aWords.size() - aFrom - 1;
    const QString refused = QStringLiteral("refused directive ") + QString::fromLatin1(name);
    if (name.startsWith("management") || VpnCfIn(name, std::begin(kVpnCfRefused), std::end(kVpnCfRefused)) ||
        VpnCfIn(name, std::begin(kVpnCfInlineOnly), std::end(kVpnCfInlineOnly)))
        return refused;
    // Without an argument these ask for the secret; with one they read it from that file.
    if ((name == "auth-user-pass" || name == "askpass") && args > 0)
        return refused + QStringLiteral(" with a file");
    // The third argument of a proxy is a file of credentials (sent to the proxy), unless it
    // asks the system for them.
    if (name == "socks-proxy" && args > 2)
        return refused + QStringLiteral(" with a file");
    if (name == "http-proxy" && args > 2) {
        const QByteArray how = aWords[aFrom + 3].toLower();
        if (how != "auto" && how != "auto-nct")
            return refused + QStringLiteral(" with a file");
    }
    return QString();
}

// Whether the line ends an inline block named aTag: openvpn ends it at the first line that,
// after its blanks, begins with "</aTag>". Here the case does not count and bytes outside
// ASCII count as blanks, so no reading ends a block before this one does.
bool VpnCfCloses(const QByteArray &aLine, const QByteArray &aTag)
{
    qsizetype i = 0;
    while (i < aLine.size() && (VpnCfBlank(aLine[i]) || static_cast<unsigned char>(aLine[i]) >= 0x80))
        ++i;
    const QByteArray close = "</" + aTag.toLower() + '>';
    return aLine.mid(i, close.size()).toLower() == close;
}

// The walk over the lines: where inline blocks are open and what is written.
class TVpnCfStrip
{
public:
    explicit TVpnCfStrip(QStringList *aDropped) : FDropped(aDropped) {}
    void Line(int aNumber, const QByteArray &aLine);
    QByteArray Out;

private:
    void Drop(const QString &aWhy);
    void Directive(const QByteArray &aLine);
    void OpenBlock(const QByteArray &aTag);
    void Write(const QByteArray &aLine)
    {
        Out += aLine;
        Out += '\n';
    }

    QStringList *FDropped;
    int FNumber = 0;
    // The "<connection>" block open (its lines are directives), as its tag was written.
    QByteArray FConnection;
    // The data block open (certificate, key...), as its tag was written, and whether it stays.
    QByteArray FBlock;
    bool FBlockKept = false;
};

void TVpnCfStrip::Drop(const QString &aWhy)
{
    if (FDropped)
        *FDropped << QStringLiteral("line %1: %2").arg(FNumber).arg(aWhy);
}

void TVpnCfStrip::Line(int aNumber, const QByteArray &aLine)
{
    FNumber = aNumber;
    if (aLine.size() > kVPNConfigMaxLine)
        return Drop(QStringLiteral("longer than %1 bytes").arg(kVPNConfigMaxLine));
    if (aLine.contains('\0'))
        return Drop(QStringLiteral("holds a NUL byte"));
    // openvpn reads the lines of a "<connection>" block before the directives inside it.
    if (!FConnection.isEmpty() && VpnCfCloses(aLine, FConnection)) {
        if (!FBlock.isEmpty())
            Drop(QStringLiteral("inline block not closed inside its connection block"));
        Write("</" + FConnection + '>');
        FConnection.clear();
        FBlock.clear();
        return;
    }
    if (!FBlock.isEmpty()) {
        if (VpnCfCloses(aLine, FBlock)) {
            if (FBlockKept)
                Write("</" + FBlock + '>');
            FBlock.clear();
        } else if (FBlockKept) {
            Write(aLine);
        }
        return;
    }
    Directive(aLine);
}

// Whether the words open an inline block as openvpn reads them, and its tag.
bool VpnCfOpening(QList<QByteArray> aWords, QByteArray &aTag)
{
    if (aWords.size() != 1)
        return false;
    QByteArray &first = aWords.first();
    if (first.size() >= 3 && first.startsWith("--"))
        first.remove(0, 2);
    if (first.size() < 2 || !first.startsWith('<') || !first.endsWith('>'))
        return false;
    aTag = first.mid(1, first.size() - 2);
    return true;
}

// The line is judged as read with the blanks of the C locale and again with every byte outside
// ASCII a blank: it stays only when both readings agree it may.
void TVpnCfStrip::Directive(const QByteArray &aLine)
{
    QList<QByteArray> words, wide;
    QString error;
    if (!VpnCfWords(aLine, false, words, error) || !VpnCfWords(aLine, true, wide, error))
        return Drop(error);
    if (words.isEmpty() && wide.isEmpty())
        return Write(aLine);
    QByteArray tag, wideTag;
    const bool opens = VpnCfOpening(words, tag);
    if (opens != VpnCfOpening(wide, wideTag) || tag != wideTag || wide.isEmpty())
        return Drop(QStringLiteral("read differently where bytes outside ASCII are blanks"));
    if (opens)
        return OpenBlock(tag);
    QString why = VpnCfRefusal(words);
    if (why.isEmpty())
        why = VpnCfRefusal(wide);
    if (!why.isEmpty())
        return Drop(why);
    Write(aLine);
}

void TVpnCfStrip::OpenBlock(const QByteArray &aTag)
{
    const QByteArray name = VpnCfName(aTag);
    if (name == "connection" && FConnection.isEmpty() && VpnCfPlainName(aTag)) {
        FConnection = aTag;
        return Write('<' + aTag + '>');
    }
    // Any other block is data up to its closing line: kept, or skipped whole.
    FBlock = aTag;
    FBlockKept = false;
    if (!VpnCfPlainName(aTag))
        return Drop(QStringLiteral("inline block with a name that is not a directive"));
    // openvpn takes no connection inside a connection.
    if (name == "connection")
        return Drop(QStringLiteral("connection block inside a connection block"));
    if (name.startsWith("management") || VpnCfIn(name, std::begin(kVpnCfRefused), std::end(kVpnCfRefused)))
        return Drop(QStringLiteral("refused inline block ") + QString::fromLatin1(name));
    FBlockKept = true;
    Write('<' + aTag + '>');
}

} // namespace

QByteArray StripVPNConfig(const QByteArray &aConfig, QStringList *aDropped)
{
    TVpnCfStrip strip(aDropped);
    QList<QByteArray> lines = aConfig.split('\n');
    // A text ending with its line feed has no line after it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype k = 0; k < lines.size(); ++k) {
        QByteArray line = lines[k];
        // Every carriage return at the end goes (a blank to openvpn), so that a stripped
        // text strips to itself.
        while (line.endsWith('\r'))
            line.chop(1);
        // openvpn skips a byte-order mark at the start of the file; the filter writes none.
        if (k == 0)
            while (line.startsWith("\xEF\xBB\xBF"))
                line.remove(0, 3);
        strip.Line(static_cast<int>(k + 1), line);
    }
    return strip.Out;
}
