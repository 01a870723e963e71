/*
 * Puts text and typed data on the application's clipboard and reads them back. Access starts at
 * ReachableClipboard, which gives nothing without a GUI application or off the main thread. The
 * noexcept functions turn that, and exceptions, into false or empty data; the others go through
 * OpenClipboard, which raises.
 */
#include "SDK/ui/Clipboard.h"

#include "platform/Messages.h"
#include "platform/SysUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace {

// The application's clipboard, or nullptr when it cannot be reached from here.
QClipboard *ReachableClipboard()
{
    // Tested before Qt is asked for the clipboard, which needs a GUI application; a plain
    // QCoreApplication fails the cast.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !IsMainThread())
        return nullptr;
    return QGuiApplication::clipboard();
}

QClipboard *OpenClipboard()
{
    QClipboard *clipboard = ReachableClipboard();
    if (!clipboard)
        throw Exception(QStringLiteral("Cannot open clipboard"));
    return clipboard;
}

} // namespace

bool ClipboardHasText() noexcept
{
    try {
        QClipboard *clipboard = ReachableClipboard();
        return clipboard && !clipboard->text().isEmpty();
    } catch (...) {
        return false;
    }
}

bool ClipboardHasPicture() noexcept
{
    try {
        QClipboard *clipboard = ReachableClipboard();
        if (!clipboard)
            return false;
        const QMimeData *data = clipboard->mimeData();
        return data && data->hasImage();
    } catch (...) {
        return false;
    }
}

void SetClipboardText(const QString &aText)
{
    OpenClipboard()->setText(aText);
}

QString GetClipboardText()
{
    return OpenClipboard()->text();
}

QString SetClipboardTextInUnicode(const QString &aText)
{
    // Fetched outside the try block, so an unreachable clipboard raises while a later failure
    // becomes the returned text.
    QClipboard *clipboard = OpenClipboard();
    try {
        clipboard->clear();
        clipboard->setText(aText);
        return QString();
    } catch (...) {
        return QStringLiteral("!!! SetClipboardTextInUnicode Exception = ") + ExceptionMessage(std::current_exception());
    }
}

void SetClipboardTextAndData(const QString &aText, const QString &aMimeType, const QByteArray &aData)
{
    QClipboard *clipboard = OpenClipboard();
    auto data = std::make_unique<QMimeData>();
    data->setText(aText);
    data->setData(aMimeType, aData);
    // The clipboard takes ownership of the data, hence the release; until then the unique_ptr
    // frees it if a step raises.
    clipboard->setMimeData(data.release());
}

QByteArray GetClipboardData(const QString &aMimeType, qsizetype aMaxSize) noexcept
{
    try {
        QClipboard *clipboard = ReachableClipboard();
        const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
        if (!data || !data->hasFormat(aMimeType))
            return {};
        QByteArray bytes = data->data(aMimeType);
        // Data over the limit is dropped whole, never cut short; exactly aMaxSize bytes still
        // pass.
        if (bytes.size() > aMaxSize)
            return {};
        return bytes;
    } catch (...) {
        return {};
    }
}
