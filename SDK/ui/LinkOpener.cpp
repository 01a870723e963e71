#include "SDK/ui/LinkOpener.h"

#include "SDK/Log.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/ui/ShellUtils.h"

#include <QUrl>

namespace {

// Through the desktop opener, on the calling (main) thread.
class TShellLinkOpener : public TLinkOpener
{
public:
    bool OpenLink(const QString &aUrl) override
    {
        return ShellExecuteED(0, QStringLiteral("open"), aUrl, QString(), QString(), 1, tsdsNotShow) > 32;
    }
};

} // namespace

bool IsOpenableLink(const QString &aUrl)
{
    QString reason;
    const QUrl target = ShellOpenTarget(aUrl, reason);
    // Local documents are for the program's own file handling, never for a clicked link.
    return !target.isEmpty() && !target.isLocalFile() && !target.scheme().isEmpty();
}

bool OpenLink(const QString &aUrl)
{
    if (!IsOpenableLink(aUrl)) {
        // Only the scheme: an address can carry a token.
        Log(QStringLiteral("OpenLink refused an address of scheme \"") + QUrl(aUrl).scheme().left(32) +
            QStringLiteral("\""));
        return false;
    }
    TSDKUIServices *s = TSDKUIServices::Current();
    if (s && s->LinkOpener)
        return s->LinkOpener->OpenLink(aUrl);
    TShellLinkOpener shell;
    return shell.OpenLink(aUrl);
}

void SetLinkOpener(std::unique_ptr<TLinkOpener> aOpener)
{
    TSDKUIServices::Required().LinkOpener = std::move(aOpener);
}

TLinkShortening LinkShortening()
{
    const TSDKUIServices *s = TSDKUIServices::Current();
    return s ? s->LinkShortening : TLinkShortening{};
}

void SetLinkShortening(const TLinkShortening &aValue)
{
    if (TSDKUIServices *s = TSDKUIServices::Current())
        s->LinkShortening = aValue;
}
