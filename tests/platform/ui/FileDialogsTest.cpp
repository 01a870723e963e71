// The file dialogs' file list in Russian whatever locale the process runs in (the tests run
// in the C locale, where Qt's own list writes "Folder", "KiB", "bytes" and "Dec").
#include "platform/ui/FileDialogs.h"

#include "tests/support/TestUtil.h"

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The texts of the list's row of aName: size, type, date.
QStringList RowTexts(QAbstractItemModel *aModel, const QModelIndex &aParent, const QString &aName)
{
    for (int r = 0; r < aModel->rowCount(aParent); ++r)
        if (aModel->index(r, 0, aParent).data().toString() == aName)
            return {aModel->index(r, 1, aParent).data().toString(), aModel->index(r, 2, aParent).data().toString(),
                    aModel->index(r, 3, aParent).data().toString()};
    return {};
}

} // namespace

TEST(FileDialogsTest, SizesAreCountedInRussian)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 байт"},          {1, "1 байт"},         {3, "3 байта"},          {11, "11 байт"},
        {22, "22 байта"},       {112, "112 байт"},     {1023, "1023 байта"},    {1536, "1,5 КБ"},
        {2048, "2,0 КБ"},       {5 << 20, "5,0 МБ"},   {qint64(3) << 30, "3,0 ГБ"}};
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(FileListSizeText(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(FileDialogsTest, TheFileListWritesFoldersSizesAndDatesInRussian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Документы")));
    QFile file(dir.filePath(QStringLiteral("отчёт.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    file.close();

    // The program's locale, as it sets it at its start (file types are named in it); the
    // system's stays C.
    const QLocale was;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(was); });
    QFileDialog dialog(nullptr, QStringLiteral("Выбор"), dir.path());
    PrepareFileDialog(dialog);
    dialog.setDirectory(dir.path());
    QAbstractItemModel *list = dialog.proxyModel();
    ASSERT_NE(list, nullptr);
    QStringList folder, report;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        // The list's root is the dialog's folder, as its view shows it.
        const QModelIndex root = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView"))->rootIndex();
        folder = RowTexts(list, root, QStringLiteral("Документы"));
        report = RowTexts(list, root, QStringLiteral("отчёт.txt"));
        return !folder.isEmpty() && !report.isEmpty() && !report[2].isEmpty();
    }, 10000));
    EXPECT_EQ(folder[1], QStringLiteral("Папка"));
    EXPECT_EQ(report[0], QStringLiteral("2,0 КБ"));
    // A date of digits, as "17.12.2026 05:01": no month's name of any language.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")).match(report[2]).hasMatch())
        << report[2].toStdString();
    for (const QString &text : folder + report)
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}")))) << text.toStdString();
}
