#include "ZUD/Marks/Data/VPNConfigFilter.h"

#include <QList>
#include <QString>


namespace {

// What a directive does outside the configuration, when it does.
enum TVpnCfKind {
    vkProgram,      // runs a program, or decides when the one named runs
    vkLibrary,      // loads a library: a plug-in, a crypto engine or provider, a PKCS#11 module
    vkProcess,      // leaves the runner: becomes a daemon or a child of inetd
    vkFile,         // reads or writes the file or folder it names (no inline form)
    vkInlineFile,   // reads the file it names; its inline form ("<ca>...</ca>") is the content
                    // and stays
    vkFileArgument, // an argument may name a file (VpnCfFileArgument); no inline form
    vkEnvironment,  // sets a variable the configuration names in the environment of the
                    // programs openvpn runs (its own "ip" among them)
};

struct TVpnCfDirective
{
    const char *Name; // ending in "*": every directive whose name begins so
    TVpnCfKind Kind;
    int Since; // the openvpn version that added it: 24 for 2.4 (most are older), 25, 26, 27
};

// Every directive of openvpn 2.4 to 2.7 that does one of those things, from openvpn's option
// list. Directives that only put values into the environment under names of openvpn's own
// ("dhcp-option", "x509-track", "keying-material-exporter") name no variable and stay;
// Windows options that run the system's own programs ("ip-win32 netsh", "route-method exe",
// "register-dns") are built-ins like "ifconfig", but "win-sys" names the folder they come from.
const TVpnCfDirective kVpnCfDirectives[] = {
    {"askpass", vkFileArgument, 24},
    {"auth-gen-token-secret", vkInlineFile, 25},
    {"auth-user-pass", vkInlineFile, 24},
    {"auth-user-pass-verify", vkProgram, 24},
    {"ca", vkInlineFile, 24},
    {"capath", vkFile, 24},
    {"cd", vkFile, 24},
    {"cert", vkInlineFile, 24},
    {"chroot", vkFile, 24},
    {"client-config-dir", vkFile, 24},
    {"client-connect", vkProgram, 24},
    {"client-crresponse", vkProgram, 26},
    {"client-disconnect", vkProgram, 24},
    {"config", vkFile, 24},
    {"crl-verify", vkInlineFile, 24},
    {"daemon", vkProcess, 24},
    {"dev-node", vkFile, 24},
    {"dh", vkInlineFile, 24},
    {"dns-updown", vkProgram, 27},
    {"down", vkProgram, 24},
    {"down-pre", vkProgram, 24},
    {"engine", vkLibrary, 24},
    {"extra-certs", vkInlineFile, 24},
    {"genkey", vkFile, 24},
    {"http-proxy", vkFileArgument, 24},
    {"http-proxy-user-pass", vkInlineFile, 24},
    {"ifconfig-pool-persist", vkFile, 24},
    {"inetd", vkProcess, 24},
    {"ipchange", vkProgram, 24},
    {"iproute", vkProgram, 24},
    {"key", vkInlineFile, 24},
    {"learn-address", vkProgram, 24},
    {"log", vkFile, 24},
    {"log-append", vkFile, 24},
    {"management*", vkFile, 24},
    {"memstats", vkFile, 24},
    {"pkcs11-providers", vkLibrary, 24},
    {"pkcs12", vkInlineFile, 24},
    {"plugin", vkLibrary, 24},
    {"port-share", vkFileArgument, 24},
    {"providers", vkLibrary, 26},
    {"replay-persist", vkFile, 24},
    {"route-pre-down", vkProgram, 24},
    {"route-up", vkProgram, 24},
    {"script-security", vkProgram, 24},
    {"secret", vkInlineFile, 24},
    {"setenv", vkEnvironment, 24},
    {"setenv-safe", vkEnvironment, 24},
    {"socks-proxy", vkFileArgument, 24},
    {"status", vkFile, 24},
    {"tls-auth", vkInlineFile, 24},
    {"tls-crypt", vkInlineFile, 24},
    {"tls-crypt-v2", vkInlineFile, 25},
    {"tls-crypt-v2-verify", vkProgram, 25},
    {"tls-export-cert", vkFile, 24},
    {"tls-verify", vkProgram, 24},
    {"tmp-dir", vkFile, 24},
    {"up", vkProgram, 24},
    {"up-restart", vkProgram, 24},
    {"win-sys", vkProgram, 24},
    {"writepid", vkFile, 24},
}; // static: constant

// The entry of a directive name as the filter judges it (VpnCfName), nullptr when it does
// nothing outside the configuration.
const TVpnCfDirective *VpnCfFind(const QByteArray &aName)
{
    for (const TVpnCfDirective &d : kVpnCfDirectives) {
        const QByteArray name(d.Name);
        if (name.endsWith('*') ? aName.startsWith(name.chopped(1)) : aName == name)
            return &d;
    }
    return nullptr;
}

// What a directive does, for the report of a line that goes: "runs a program", "runs a
// program, openvpn 2.7".
QString VpnCfWhat(const TVpnCfDirective &aDirective)
{
    QString what;
    switch (aDirective.Kind) {
    case vkProgram:
        what = QStringLiteral("runs a program");
        break;
    case vkLibrary:
        what = QStringLiteral("loads a library");
        break;
    case vkProcess:
        what = QStringLiteral("leaves the runner");
        break;
    case vkFile:
    case vkInlineFile:
    case vkFileArgument:
        what = QStringLiteral("names a file");
        break;
    case vkEnvironment:
        what = QStringLiteral("sets the environment");
        break;
    }
    if (aDirective.Since > 24)
        what += QStringLiteral(", openvpn %1.%2").arg(aDirective.Since / 10).arg(aDirective.Since % 10);
    return what;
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

// Whether the arguments of a directive that may name a file in a later argument do: openvpn
// compares the words that name no file exactly as written ("AUTO" is a file to it).
bool VpnCfFileArgument(const QByteArray &aName, const QList<QByteArray> &aArgs)
{
    // Without an argument these ask for the secret; with one they read it from that file.
    if (aName == "auth-user-pass" || aName == "askpass")
        return !aArgs.isEmpty();
    if (aArgs.size() <= 2)
        return false;
    if (aName == "http-proxy")
        return aArgs[2] != "auto" && aArgs[2] != "auto-nct";
    return true;
}

// Why a directive goes (empty: it stays). aWords[aFrom] is its name.
QString VpnCfRefusal(const QList<QByteArray> &aWords, qsizetype aFrom = 0)
{
    // "setenv opt X ..." is X, which openvpn then runs as a directive of its own; "opt" only
    // as written ("setenv OPT ..." sets a variable named so), and once ("setenv opt setenv
    // opt X" sets a variable named "opt").
    if (aFrom + 1 < aWords.size() && VpnCfName(aWords[aFrom]) == "setenv" && aWords[aFrom + 1] == "opt")
        aFrom += 2;
    if (aFrom >= aWords.size())
        return QStringLiteral("\"setenv opt\" without a directive");
    const QByteArray name = VpnCfName(aWords[aFrom]);
    if (!VpnCfPlainName(name))
        return QStringLiteral("not a directive name");
    const TVpnCfDirective *d = VpnCfFind(name);
    if (!d)
        return QString();
    const QString refused = QStringLiteral("refused directive ") + QString::fromLatin1(name) + QStringLiteral(" (") +
                            VpnCfWhat(*d) + QLatin1Char(')');
    // "auth-user-pass" alone asks for the secret; with an argument it reads it from that file.
    if (d->Kind != vkFileArgument && !(d->Kind == vkInlineFile && name == "auth-user-pass"))
        return refused;
    return VpnCfFileArgument(name, aWords.mid(aFrom + 1)) ? refused + QStringLiteral(" with a file") : QString();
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
    // An inline block is the content of the file the directive would read: kept for those that
    // take their file inline, refused for every other kind (openvpn versions that take no
    // inline form of a directive read a file named "[[INLINE]]").
    if (const TVpnCfDirective *d = VpnCfFind(name); d && d->Kind != vkInlineFile)
        return Drop(QStringLiteral("refused inline block ") + QString::fromLatin1(name) + QStringLiteral(" (") +
                    VpnCfWhat(*d) + QLatin1Char(')'));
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
