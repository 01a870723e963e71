// The VPN configuration answer as the server sends it (an HTTP response) and the filter of
// the configuration it carries. Besides not crashing, it checks the filter's promise itself:
// the filtered file, read the way openvpn reads a configuration, holds no directive that runs
// a program, loads a library, reads or writes a file outside the configuration or sets a
// variable of the environment; filtering twice changes nothing more; no line is longer than
// openvpn reads in one piece.
//
// The reader here is written from openvpn's documented configuration syntax and its option
// parser's behaviour, apart from the filter: lines as fgets() gives them from a 256-byte
// buffer (a longer line comes in pieces), a NUL ending the text of a line, the byte-order mark
// of the first line, words split at blanks with double quotes (backslash escapes), single
// quotes (none) and comments at the start of a word, one leading "--" dropped, an inline
// block from a line that is its only word "<name>" to the first line beginning, after its
// blanks, with "</name>" (a "<connection>" block's text read again as directives), and
// "setenv opt" (once, as written) running the directive after it; names and words compared as
// openvpn compares them, exactly. What a directive does comes from openvpn's manual (the forms
// of its options, below), not from the filter's table. Each file is read four ways: backslashes before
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

// openvpn's documented options (its manual and option list, 2.4 to 2.7) whose arguments name a
// program, a library, a file or folder, or a variable of the environment, in the manual's own
// syntax: "[x]" an optional argument, "'x'" a word openvpn compares as written. Where an option
// has several forms, the first whose words match is the one openvpn reads. This list is kept
// apart from the filter's own on purpose: a directive missing from one shows in the other.
const char *const kOvpnDocumented[] = {
    "askpass [file]",
    "auth-gen-token-secret file",
    "auth-user-pass [up]",
    "auth-user-pass-verify cmd method",
    "ca file",
    "capath dir",
    "cd dir",
    "cert file",
    "chroot dir",
    "client-config-dir dir",
    "client-connect cmd",
    "client-crresponse cmd",
    "client-disconnect cmd",
    "config file",
    "crl-verify file [flag]",
    "dev-node node",
    "dh file",
    "dns-updown cmd",
    "down cmd",
    "engine [engine-name]",
    "extra-certs file",
    "genkey keytype [keyfile]",
    "http-proxy server port 'auto' [auth-method]",
    "http-proxy server port 'auto-nct' [auth-method]",
    "http-proxy server port 'stdin' [auth-method]",
    "http-proxy server port [authfile] [auth-method]",
    "http-proxy-user-pass file",
    "ifconfig-pool-persist file [seconds]",
    "ipchange cmd",
    "iproute cmd",
    "key file",
    "learn-address cmd",
    "log file",
    "log-append file",
    "management socket-name 'unix' [pw-file]",
    "management IP port [pw-file]",
    "memstats file",
    "pkcs11-providers provider [provider] [provider] [provider]",
    "pkcs12 file",
    "plugin module-name [init-string]",
    "port-share host port [dir]",
    "providers provider [provider] [provider] [provider]",
    "replay-persist file",
    "route-pre-down cmd",
    "route-up cmd",
    "secret file [direction]",
    "setenv name [value]",
    "setenv-safe name [value]",
    "socks-proxy server port 'stdin'",
    "socks-proxy server [port] [authfile]",
    "status file [n]",
    "tls-auth file [direction]",
    "tls-crypt keyfile",
    "tls-crypt-v2 keyfile [mode]",
    "tls-crypt-v2-verify cmd",
    "tls-export-cert dir",
    "tls-verify cmd",
    "tmp-dir dir",
    "up cmd",
    "win-sys path",
    "writepid file",
}; // static: constant

// The options the manual lets take their file inline ("<ca>...</ca>").
const char *const kOvpnInline[] = {
    "ca", "cert", "dh", "extra-certs", "key", "pkcs12", "secret", "crl-verify", "http-proxy-user-pass", "tls-auth",
    "auth-gen-token-secret", "peer-fingerprint", "tls-crypt", "tls-crypt-v2", "verify-hash", "auth-user-pass",
}; // static: constant

// The words of the manual's syntax that stand for what the promise is about: a program, a
// library, a file or folder, a variable's name.
bool OvpnOutside(const std::string &aPlaceholder)
{
    static const char *const kWords[] = {
        "cmd", "file", "dir", "keyfile", "authfile", "pw-file", "up", "node", "path", "socket-name",
        "module-name", "engine-name", "provider", "name",
    }; // static: constant
    for (const char *w : kWords)
        if (aPlaceholder == w)
            return true;
    return false;
}

std::vector<std::string> OvpnSplit(const char *aSyntax)
{
    std::vector<std::string> out;
    std::string word;
    for (const char *c = aSyntax;; ++c) {
        if (*c == ' ' || *c == 0) {
            if (!word.empty())
                out.push_back(word);
            word.clear();
            if (*c == 0)
                return out;
        } else {
            word += *c;
        }
    }
}

// Whether the arguments fit one documented form (aExtra: with more after it, which versions
// before 2.4 ignore); aOutside: one of them names something outside the configuration.
bool OvpnFits(const std::vector<std::string> &aSyntax, const std::vector<std::string> &aArgs, bool aExtra, bool &aOutside)
{
    aOutside = false;
    size_t a = 0;
    for (size_t k = 1; k < aSyntax.size(); ++k) {
        std::string word = aSyntax[k];
        const bool optional = word.front() == '[';
        if (optional)
            word = word.substr(1, word.size() - 2);
        if (a >= aArgs.size()) {
            if (!optional)
                return false;
            continue;
        }
        if (word.front() == '\'') {
            if (aArgs[a] != word.substr(1, word.size() - 2))
                return false;
        } else if (OvpnOutside(word)) {
            aOutside = true;
        }
        ++a;
    }
    return aExtra || a == aArgs.size();
}

// Whether openvpn, given this directive (its words as openvpn's parser makes them, the first
// without its "--"), runs a program, loads a library, reads or writes a file outside the
// configuration or sets a variable of the environment. aInline: its argument is the text of
// an inline block.
bool OvpnHarmful(const std::vector<std::string> &aWords, bool aInline)
{
    size_t at = 0;
    // openvpn takes "setenv opt" away once, as written, and reads the rest as a directive.
    if (aWords.size() > 1 && aWords[0] == "setenv" && aWords[1] == "opt")
        at = 2;
    if (at >= aWords.size())
        return false;
    const std::string &name = aWords[at];
    if (aInline)
        for (const char *i : kOvpnInline)
            if (name == i)
                return false;
    const std::vector<std::string> args(aWords.begin() + static_cast<std::ptrdiff_t>(at) + 1, aWords.end());
    // The form it is read in; with more arguments than any form takes, openvpn 2.4 and later
    // refuse the line and older versions read the form its first arguments fit.
    for (const bool extra : {false, true})
        for (const char *syntax : kOvpnDocumented) {
            const std::vector<std::string> form = OvpnSplit(syntax);
            bool outside = false;
            if (form[0] == name && OvpnFits(form, args, extra, outside))
                return outside;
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
            if (tag == "connection")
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
