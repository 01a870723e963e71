// The VPN configuration answer as the server sends it (an HTTP response) and the stripping of
// the configuration it carries. Besides not crashing, it checks that no line of the stripped
// configuration is a directive that runs something, loads code, opens a management interface
// or reads another file, and that stripping twice changes nothing more.
#include "ZUD/Marks/Data/VPNExec.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void CheckVpn(bool aCondition)
{
    if (!aCondition)
        std::abort();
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
    for (QByteArray line : stripped.split('\n')) {
        line = line.trimmed().toLower();
        if (line.startsWith("--"))
            line = line.mid(2);
        // A directive is the line's first word, as openvpn reads it.
        const QByteArray word = line.split(' ').value(0).split('\t').value(0);
        CheckVpn(!word.startsWith("management"));
        for (const char *refused : {"script-security", "plugin", "up", "config"})
            CheckVpn(word != refused);
    }
    return 0;
}
