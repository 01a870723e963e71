/*
 * Builds Qt's own file dialog with a proxy model that rewrites some cells of its list in Russian.
 * Both Ask functions go through AskFileName, which has PrepareFileDialog install the proxy, runs
 * the dialog modally and returns the first file or an empty string.
 */
#include "platform/ui/FileDialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

#include <array>

namespace {

// The file list's size, type and date columns written in Russian; the rest as Qt has it.
class TFileListTexts : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Touches only the display text of columns 1 to 3 (size, type, date); other roles, such as
    // icons, and other columns pass through.
    QVariant data(const QModelIndex &aIndex, int aRole) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (aRole != Qt::DisplayRole || !files || !aIndex.isValid() || aIndex.column() < 1 || aIndex.column() > 3)
            return QIdentityProxyModel::data(aIndex, aRole);
        // The file system model understands only its own indexes, so the proxy's index is mapped
        // first.
        const QModelIndex source = mapToSource(aIndex);
        const QFileInfo info = files->fileInfo(source);
        switch (aIndex.column()) {
        case 1: return info.isDir() ? QString() : FileListSizeText(files->size(source));
        case 2:
            return info.isDir() ? QStringLiteral("Папка") : QIdentityProxyModel::data(aIndex, aRole);
        default:
            return QLocale(QLocale::Russian, QLocale::Russia).toString(files->lastModified(source), QStringLiteral("dd.MM.yyyy HH:mm"));
        }
    }
};

// "байт" after a number, as Russian counts it: 1 байт, 2 байта, 5 байт, 21 байт, 22 байта.
QString ByteWord(qint64 aCount)
{
    const qint64 ten = aCount % 10;
    const qint64 hundred = aCount % 100;
    // 12 ends in 2 but falls in the 12 to 14 exception, as does 112, since only the last two
    // digits count.
    if (ten >= 2 && ten <= 4 && (hundred < 12 || hundred > 14))
        return QStringLiteral("байта");
    return QStringLiteral("байт");
}

QString AskFileName(QWidget *aParent, const QString &aCaption, const QString &aDir, const QString &aFilter, bool aSave)
{
    QFileDialog dialog(aParent, aCaption, aDir, aFilter);
    PrepareFileDialog(dialog);
    dialog.setAcceptMode(aSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(aSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // aDir may carry a proposed file name, which is selected for saving.
    if (aSave && !aDir.isEmpty())
        dialog.selectFile(aDir);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString FileListSizeText(qint64 aBytes)
{
    if (aBytes < 1024)
        return QStringLiteral("%1 %2").arg(aBytes).arg(ByteWord(aBytes));
    static constexpr std::array<const char16_t *, 4> kUnits = {u"КБ", u"МБ", u"ГБ", u"ТБ"}; // static: constant
    double value = aBytes / 1024.0;
    size_t unit = 0;
    // 1536 bytes stop at once as "1,5 КБ". The unit test ends the loop at ТБ, so larger sizes just
    // get a bigger number.
    while (value >= 1024 && unit + 1 < kUnits.size()) {
        value /= 1024;
        ++unit;
    }
    return QLocale(QLocale::Russian, QLocale::Russia).toString(value, 'f', 1) + QLatin1Char(' ') + QString::fromUtf16(kUnits[unit]);
}

void PrepareFileDialog(QFileDialog &aDialog)
{
    // The proxy needs this option: a native dialog would not show its texts.
    aDialog.setOption(QFileDialog::DontUseNativeDialog);
    // The dialog is the proxy's parent and frees it.
    aDialog.setProxyModel(new TFileListTexts(&aDialog));
}

QString AskOpenFileName(QWidget *aParent, const QString &aCaption, const QString &aDir, const QString &aFilter)
{
    return AskFileName(aParent, aCaption, aDir, aFilter, false);
}

QString AskSaveFileName(QWidget *aParent, const QString &aCaption, const QString &aDir, const QString &aFilter)
{
    return AskFileName(aParent, aCaption, aDir, aFilter, true);
}
