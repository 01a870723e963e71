// The VPN configuration answer as the server sends it (an HTTP response) and the stripping of
// the configuration it carries. Besides not crashing, it checks that openvpn, reading the
// stripped configuration, meets no directive that runs something, loads code, opens a
// management interface or reads another file, and that stripping twice changes nothing more.
// The reading is openvpn's own, modelled here apart from the filter: lines through a buffer
// of 256 bytes, the first line's byte-order mark, every word of a line with its quotes and
// backslashes, comments, "--" before a name, inline blocks whose content is not read.
#include "ZUD/Marks/Data/VPNExec.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace {

void CheckVpn(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

bool VpnFuzzSpace(char aChar)
{
    return aChar == '\0' || std::isspace(static_cast<unsigned char>(aChar));
}

// The words of one line as openvpn's line parser reads them.
QList<QByteArray> VpnFuzzWords(const QByteArray &aLine)
{
    enum { Initial, Plain, Quoted, SingleQuoted } state = Initial;
    QList<QByteArray> words;
    QByteArray word;
    bool backslash = false;
    for (qsizetype i = 0; i <= aLine.size(); ++i) {
        const char c = i < aLine.size() ? aLine[i] : '\0';
        if (!backslash && c == '\\' && state != SingleQuoted) {
            backslash = true;
            continue;
        }
        bool done = false;
        const bool wasInitial = state == Initial;
        if (state == Initial) {
            if (!VpnFuzzSpace(c)) {
                if (c == ';' || c == '#')
                    break;
                if (!backslash && c == '"')
                    state = Quoted;
                else if (!backslash && c == '\'')
                    state = SingleQuoted;
                else
                    state = Plain, word += c;
            }
        } else if (state == Plain) {
            done = !backslash && VpnFuzzSpace(c);
        } else if (state == Quoted) {
            done = !backslash && c == '"';
        } else {
            done = c == '\'';
        }
        if (done) {
            words << word;
            word.clear();
            state = Initial;
        } else if (!wasInitial && c != '\0') {
            word += c;
        }
        backslash = false;
        if (c == '\0')
            break;
    }
    // An unclosed quote: openvpn refuses the line; taken as a word all the same, so that the
    // check errs on the strict side.
    if (state != Initial)
        words << word;
    return words;
}

// The directives openvpn takes from a configuration, in order; an inline block gives its
// tag and nothing of its content.
QList<QByteArray> VpnFuzzDirectives(const QByteArray &aConfig)
{
    QList<QByteArray> out;
    QByteArray closeTag;
    qsizetype at = 0;
    bool first = true;
    while (at < aConfig.size()) {
        // fgets into 256 bytes: up to a line feed (kept) or 255 bytes.
        qsizetype end = aConfig.indexOf('\n', at);
        end = end < 0 ? aConfig.size() : end + 1;
        end = std::min(end, at + 255);
        QByteArray line = aConfig.mid(at, end - at);
        at = end;
        if (first && line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3);
        first = false;
        if (!closeTag.isEmpty()) {
            qsizetype s = 0;
            while (s < line.size() && std::isspace(static_cast<unsigned char>(line[s])))
                ++s;
            if (line.mid(s).startsWith(closeTag))
                closeTag.clear();
            continue;
        }
        const QList<QByteArray> words = VpnFuzzWords(line);
        if (words.isEmpty())
            continue;
        QByteArray name = words[0];
        if (name.startsWith("--"))
            name = name.mid(2);
        if (words.size() == 1 && name.size() >= 2 && name.startsWith('<') && name.endsWith('>')) {
            name = name.mid(1, name.size() - 2);
            closeTag = "</" + name + '>';
        }
        out << name;
    }
    return out;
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
    for (QByteArray name : VpnFuzzDirectives(stripped)) {
        name = name.toLower();
        CheckVpn(!name.startsWith("management"));
        for (const char *refused : {"script-security", "plugin", "up", "down", "config", "route-up", "route-pre-down",
                                    "ipchange", "tls-verify", "auth-user-pass-verify", "client-connect",
                                    "client-disconnect", "learn-address"})
            CheckVpn(name != refused);
    }
    return 0;
}
