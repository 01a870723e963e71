#include "ZUD/Shell/Data/InstanceHandOff.h"

#include <gtest/gtest.h>

namespace {

TEST(InstanceHandOff, EveryParameterIsFollowedByOneBlank)
{
    struct TCase
    {
        QStringList Params;
        QString Text;
    };
    const TCase cases[] = {
        {{}, QString()},
        {{QStringLiteral("-MESSAGES")}, QStringLiteral("-MESSAGES ")},
        // Blanks inside and at the end of a parameter stay.
        {{QStringLiteral("a b"), QStringLiteral("c  "), QString()}, QStringLiteral("a b c    ")},
        {{QStringLiteral("Привет")}, QStringLiteral("Привет ")},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(MakeHandOffText(c.Params), c.Text) << c.Params.join(QLatin1Char('|')).toStdString();
}

TEST(InstanceHandOff, DataIsUtf16WithItsTerminatingZero)
{
    EXPECT_EQ(HandOffData(QString()), QByteArray(2, '\0')); // an empty text is 2 bytes
    const QByteArray data = HandOffData(QStringLiteral("aЖ "));
    ASSERT_EQ(data.size(), (3 + 1) * 2);
    EXPECT_EQ(data, QByteArray("a\0\x16\x04 \0\0\0", 8));
}

TEST(InstanceHandOff, ReceivedTextStopsAtZeroAndNeverPassesTheSize)
{
    const QByteArray full = HandOffData(QStringLiteral("abc"));
    TCopyDataStruct cd;
    cd.lpData = full.constData();
    cd.cbData = static_cast<Cardinal>(full.size());
    EXPECT_EQ(HandOffTextFromCopyData(cd), QStringLiteral("abc"));
    // A sender that left out the zero: the size ends the text.
    cd.cbData = 4;
    EXPECT_EQ(HandOffTextFromCopyData(cd), QStringLiteral("ab"));
    // An odd size: the half unit is dropped.
    cd.cbData = 5;
    EXPECT_EQ(HandOffTextFromCopyData(cd), QStringLiteral("ab"));
    // Text after the zero is not read.
    const QByteArray inner = QByteArray("x\0\0\0y\0", 6);
    cd.lpData = inner.constData();
    cd.cbData = 6;
    EXPECT_EQ(HandOffTextFromCopyData(cd), QStringLiteral("x"));
    cd.lpData = nullptr;
    EXPECT_EQ(HandOffTextFromCopyData(cd), QString());
}

TEST(InstanceHandOff, BrowserSubprocessLinesAreToldApartCaseSensitively)
{
    EXPECT_TRUE(IsBrowserSubprocessCmdLine(QStringLiteral("x --type=gpu-process y ")));
    EXPECT_TRUE(IsBrowserSubprocessCmdLine(QStringLiteral("--no-sandbox ")));
    EXPECT_FALSE(IsBrowserSubprocessCmdLine(QStringLiteral("--NO-SANDBOX ")));
    EXPECT_FALSE(IsBrowserSubprocessCmdLine(QStringLiteral("-MESSAGES ")));
}

} // namespace
