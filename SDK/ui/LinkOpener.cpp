#include "SDK/ui/LinkOpener.h"

#include "SDK/Log.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/ui/ShellUtils.h"
#include "platform/MainThread.h"

#include <QApplication>
#include <QMessageBox>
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
        TellLinkNotOpened(QStringLiteral("Ссылка не открыта: адреса такого вида программа не открывает."));
        return false;
    }
    TSDKUIServices *s = TSDKUIServices::Current();
    bool opened = false;
    if (s && s->LinkOpener) {
        opened = s->LinkOpener->OpenLink(aUrl);
    } else {
        TShellLinkOpener shell;
        opened = shell.OpenLink(aUrl);
    }
    if (!opened)
        TellLinkNotOpened(QStringLiteral("Ссылка не открыта: на компьютере нет программы, которая ее откроет."));
    return opened;
}

void TellLinkNotOpened(const QString &aWhy)
{
    Log(QStringLiteral("OpenLink: ") + aWhy);
    TSDKUIServices *s = TSDKUIServices::Current();
    if (s && s->OnLinkNotOpened) {
        s->OnLinkNotOpened(aWhy);
        return;
    }
    // The click's own handler goes on: the box is shown on the main thread and waits for no one.
    RunOnMain(QCoreApplication::instance(), [aWhy] {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Ссылка"), aWhy, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    });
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
