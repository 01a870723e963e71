// The VPN configuration answer as the server sends it (an HTTP response) and the filter of
// the configuration it carries. Besides not crashing, it checks the filter's promise itself:
// the filtered file, read the way openvpn reads a configuration, holds no directive that runs
// a program, loads a library, or reads or writes a file outside the configuration; filtering
// twice changes nothing more; no line is longer than openvpn reads in one piece.
//
// The reader here is written from openvpn's documented configuration syntax and its option
// parser's behaviour, apart from the filter: lines as fgets() gives them from a 256-byte
// buffer (a longer line comes in pieces), a NUL ending the text of a line, the byte-order mark
// of the first line, words split at blanks with double quotes (backslash escapes), single
// quotes (none) and comments at the start of a word, one leading "--" dropped, an inline
// block from a line that is its only word "<name>" to the first line beginning, after its
// blanks, with "</name>" (a "<connection>" block's text read again as directives), and
// "setenv opt" running the directive after it. Each file is read four ways: backslashes before
// other characters refused (openvpn 2.4 on) or taken as the character (older versions), and
// blanks as the C locale has them or with every byte outside ASCII a blank too.
#include "ZUD/Marks/Data/VPNConfigFilter.h"
#include "ZUD/Marks/Data/VPNExec.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void CheckVpn(bool aCondition, const std::string &aWhat = std::string())
{
    if (aCondition)
        return;
    // What broke the promise, for whoever reads the crash.
    if (!aWhat.empty())
        std::fprintf(stderr, "vpn_config_fuzz: %s\n", aWhat.c_str());
    std::abort();
}

std::string OvpnShown(const std::vector<std::string> &aWords)
{
    std::string out;
    for (const std::string &w : aWords)
        out += "[" + w + "]";
    return out;
}

struct TOvpnReading
{
    bool OldBackslash;
    bool WideBlanks;
};

bool OvpnBlank(char aChar, const TOvpnReading &aHow)
{
    const unsigned char c = static_cast<unsigned char>(aChar);
    return c == 0 || c == ' ' || (c >= '\t' && c <= '\r') || (aHow.WideBlanks && c >= 0x80);
}

// The file's lines as fgets() gives them from a buffer of 256 bytes: at most 255 bytes at a
// time, up to a line feed, and what the C string holds ends at its first NUL. A connection
// block's text is read with buf_parse() instead, where a NUL ends the line as a line feed does.
std::vector<std::string> OvpnLines(const std::string &aText, bool aFile)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < aText.size()) {
        size_t end = at;
        while (end < aText.size() && end - at < 255) {
            const char c = aText[end++];
            if (c == '\n' || (!aFile && c == '\0'))
                break;
        }
        std::string line = aText.substr(at, end - at);
        const size_t nul = line.find('\0');
        if (nul != std::string::npos)
            line.resize(nul);
        lines.push_back(line);
        at = end;
    }
    return lines;
}

// parse_line(): the words of one line; false when openvpn refuses the line.
bool OvpnWords(const std::string &aLine, const TOvpnReading &aHow, std::vector<std::string> &aWords)
{
    enum { Between, Plain, Double, Single } state = Between;
    bool escape = false;
    std::string word;
    for (size_t k = 0; k <= aLine.size(); ++k) {
        const char in = k < aLine.size() ? aLine[k] : '\0';
        if (!escape && in == '\\' && state != Single) {
            escape = true;
            continue;
        }
        char out = 0;
        bool ends = false;
        switch (state) {
        case Between:
            if (!OvpnBlank(in, aHow)) {
                if (in == '#' || in == ';')
                    return true;
                if (!escape && in == '"')
                    state = Double;
                else if (!escape && in == '\'')
                    state = Single;
                else
                    out = in, state = Plain;
            }
            break;
        case Plain:
            if (!escape && OvpnBlank(in, aHow))
                ends = true;
            else
                out = in;
            break;
        case Double:
            if (!escape && in == '"')
                ends = true;
            else
                out = in;
            break;
        case Single:
            if (in == '\'')
                ends = true;
            else
                out = in;
            break;
        }
        if (ends) {
            aWords.push_back(word);
            word.clear();
            state = Between;
        }
        if (escape && out && out != '\\' && out != '"' && !OvpnBlank(out, aHow) && !aHow.OldBackslash)
            return false;
        escape = false;
        if (out)
            word += out;
    }
    return state == Between;
}

std::string OvpnLower(std::string aText)
{
    for (char &c : aText)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return aText;
}

// The name a directive is known by, read as loosely as any version could: without leading
// dashes, in any case.
std::string OvpnName(const std::string &aWord)
{
    size_t dashes = 0;
    while (dashes < aWord.size() && aWord[dashes] == '-')
        ++dashes;
    return OvpnLower(aWord.substr(dashes));
}

// Whether openvpn, given this directive, runs a program, loads a library, or reads or writes a
// file outside the configuration (the promise of the filter). aInline: its argument is the
// text of an inline block.
bool OvpnHarmful(const std::vector<std::string> &aWords, bool aInline)
{
    size_t at = 0;
    while (at + 1 < aWords.size() && OvpnName(aWords[at]) == "setenv" && OvpnLower(aWords[at + 1]) == "opt")
        at += 2;
    if (at >= aWords.size())
        return false;
    const std::string name = OvpnName(aWords[at]);
    const size_t args = aWords.size() - at - 1;
    // Programs and libraries openvpn starts or loads, and files it writes or changes to.
    static const char *const kRuns[] = {
        "up", "down", "route-up", "route-pre-down", "ipchange", "tls-verify", "learn-address", "client-connect",
        "client-disconnect", "auth-user-pass-verify", "tls-crypt-v2-verify", "plugin", "iproute", "engine",
        "providers", "pkcs11-providers", "script-security", "config", "log", "log-append", "status", "writepid",
        "cd", "chroot", "daemon", "tmp-dir", "tls-export-cert", "replay-persist", "ifconfig-pool-persist",
        "client-config-dir", "dev-node", "genkey", "inetd",
    }; // static: constant
    for (const char *r : kRuns)
        if (name == r)
            return true;
    if (name.rfind("management", 0) == 0)
        return true;
    // Files read for keys, certificates and secrets: only their inline form stays inside.
    static const char *const kReads[] = {
        "ca", "capath", "cert", "key", "dh", "pkcs12", "extra-certs", "crl-verify", "tls-auth", "tls-crypt",
        "tls-crypt-v2", "secret", "http-proxy-user-pass", "auth-gen-token-secret",
    }; // static: constant
    for (const char *r : kReads)
        if (name == r)
            return !aInline;
    if ((name == "auth-user-pass" || name == "askpass") && args > 0)
        return !aInline;
    if (name == "socks-proxy" && args > 2)
        return true;
    if (name == "http-proxy" && args > 2) {
        const std::string how = OvpnLower(aWords[at + 3]);
        return how != "auto" && how != "auto-nct";
    }
    return false;
}

// Reads a configuration (aTop: the file itself, else a connection block's text) and aborts
// on any harmful directive.
void OvpnCheck(const std::string &aText, const TOvpnReading &aHow, bool aTop)
{
    const std::vector<std::string> lines = OvpnLines(aText, aTop);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (aTop && i == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        std::vector<std::string> words;
        if (!OvpnWords(line, aHow, words) || words.empty())
            continue;
        if (words[0].size() >= 3 && words[0].rfind("--", 0) == 0)
            words[0].erase(0, 2);
        const std::string &first = words[0];
        if (words.size() == 1 && first.size() >= 2 && first.front() == '<' && first.back() == '>') {
            const std::string tag = first.substr(1, first.size() - 2);
            const std::string close = "</" + tag + ">";
            std::string text;
            for (++i; i < lines.size(); ++i) {
                size_t p = 0;
                while (p < lines[i].size() && OvpnBlank(lines[i][p], aHow))
                    ++p;
                if (lines[i].compare(p, close.size(), close) == 0)
                    break;
                text += lines[i];
            }
            if (OvpnName(tag) == "connection")
                OvpnCheck(text, aHow, false);
            else
                CheckVpn(!OvpnHarmful({tag, "[inline]"}, true), "inline block " + tag);
            continue;
        }
        CheckVpn(!OvpnHarmful(words, false), "directive " + OvpnShown(words) + (aHow.OldBackslash ? " (old backslashes)" : "") +
                                                 (aHow.WideBlanks ? " (wide blanks)" : ""));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QByteArray answer(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    int code = 0;
    QByteArray header, body;
    qint64 length = 0;
    if (SplitVPNHttpAnswer(answer, code, header, body, length))
        CheckVpn(header.size() + body.size() <= answer.size());
    const QByteArray stripped = StripVPNConfig(body.isEmpty() ? answer : body);
    CheckVpn(StripVPNConfig(stripped) == stripped);
    for (const QByteArray &line : stripped.split('\n'))
        CheckVpn(line.size() <= kVPNConfigMaxLine);
    const std::string text(stripped.constData(), static_cast<size_t>(stripped.size()));
    for (const bool old : {false, true})
        for (const bool wide : {false, true})
            OvpnCheck(text, TOvpnReading{old, wide}, true);
    return 0;
}
