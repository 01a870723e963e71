// The texts the windows show are written one way: "е" and never "ё", plain double quotes
// instead of «», three dots instead of "…" or "..". Every Russian string literal of the
// product's sources is read; log lines and comments are not texts a user reads. A few texts
// stand as the deployment has always shown them (the complaint reasons the server knows by
// their text) and the keyboard layout tables hold every letter on purpose.
#include "tests/support/TestUtil.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct TUiTextFault
{
    QString Where;
    QString Text;
};

// Texts kept as they stand, by a part of them.
const QStringList kUiTextKept = {
    QStringLiteral("Торговля запрещёнными товарами УК РФ"),
    QStringLiteral("]сообщение..>[/url]"),
    QStringLiteral("фыва"),
    QStringLiteral("ёфис"),
    // The link finder's pattern: a quote ends an address.
    QStringLiteral("«»\\x{FFFC}"),
};

bool UiTextKept(const QString &aText)
{
    for (const QString &k : kUiTextKept)
        if (aText.contains(k))
            return true;
    return false;
}

QString UiTextFaultKind(const QString &aText)
{
    static const QRegularExpression twoDots(QStringLiteral("(?<!\\.)\\.\\.(?!\\.)"));
    if (aText.contains(QChar(0x0451)) || aText.contains(QChar(0x0401)))
        return QStringLiteral("ё");
    if (aText.contains(QChar(0x00AB)) || aText.contains(QChar(0x00BB)))
        return QStringLiteral("«»");
    if (aText.contains(QChar(0x2026)))
        return QStringLiteral("…");
    if (twoDots.match(aText).hasMatch())
        return QStringLiteral("..");
    return QString();
}

void ScanUiTextLine(const QString &aWhere, const QString &aLine, QList<TUiTextFault> &aFaults)
{
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression logCall(QStringLiteral("\\bLog[A-Za-z]*\\(|qDebug|qWarning|qInfo"));
    // Russian words, or a quote or an ellipsis alone ("«" + name + "»").
    static const QRegularExpression russian(QStringLiteral("[\\x{0400}-\\x{04FF}\\x{00AB}\\x{00BB}\\x{2026}]"));
    const QString trimmed = aLine.trimmed();
    if (trimmed.startsWith(QLatin1String("//")) || trimmed.startsWith(QLatin1Char('*')) || logCall.match(aLine).hasMatch())
        return;
    for (auto it = literal.globalMatch(aLine); it.hasNext();) {
        const QString text = it.next().captured(1);
        if (!russian.match(text).hasMatch() || UiTextKept(text))
            continue;
        const QString kind = UiTextFaultKind(text);
        if (!kind.isEmpty())
            aFaults.append({aWhere + QStringLiteral(" (") + kind + QLatin1Char(')'), text});
    }
}

TEST(UiTextStyle, RussianTextsAreWrittenOneWay)
{
    QList<TUiTextFault> faults;
    int files = 0;
    for (const QString &folder : {QStringLiteral("ZUD"), QStringLiteral("SDK"), QStringLiteral("program"), QStringLiteral("platform")}) {
        QDirIterator it(kyttest::SourcePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            ++files;
            const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i)
                ScanUiTextLine(f.fileName() + QLatin1Char(':') + QString::number(i + 1), lines[i], faults);
        }
    }
    EXPECT_GT(files, 500);
    for (const TUiTextFault &f : faults)
        ADD_FAILURE() << f.Where.toStdString() << ": " << f.Text.toStdString();
    EXPECT_TRUE(faults.isEmpty());
}

// The scanner itself: what it takes for a fault and what it leaves.
TEST(UiTextStyle, ScannerTellsTextsFromLogsAndComments)
{
    struct TCase
    {
        const char *Line;
        int Faults;
    } cases[] = {
        {R"(    SetCaption(QStringLiteral("Отчёт"));)", 1},
        {R"(    SetCaption(QStringLiteral("Файл «a»"));)", 1},
        {R"(    SetCaption(QStringLiteral("Загрузка…"));)", 1},
        {R"(    SetCaption(QStringLiteral("Загрузка.."));)", 1},
        {R"(    SetCaption(QStringLiteral("Загрузка..."));)", 0},
        {R"(    SetCaption(QStringLiteral("Отчет \"a\""), QStringLiteral("ещё"));)", 1},
        {R"(    Log(QStringLiteral("Идёт процесс"));)", 0},
        {R"(    // "Отчёт" in a comment)", 0},
        {R"(    SetCaption(QStringLiteral("Report.."));)", 0},
        {R"(    SetCaption(QStringLiteral("«") + name + QStringLiteral("»"));)", 2},
        {R"(    AddCaption(QStringLiteral("…"));)", 1},
        {R"(    {u"Торговля запрещёнными товарами УК РФ", u"drugs"},)", 0},
    };
    for (const TCase &c : cases) {
        QList<TUiTextFault> faults;
        ScanUiTextLine(QStringLiteral("x"), QString::fromUtf8(c.Line), faults);
        EXPECT_EQ(faults.size(), c.Faults) << c.Line;
    }
}

} // namespace
