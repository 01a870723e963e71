// The fast decimal reader must agree with QString's own toInt, toUInt and toLongLong on every
// input, good or bad: the notes' tags were read with those before.
#include "SDK/DecimalText.h"

#include "QStringPrinter.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(DecimalText, AgreesWithQStringOnGoodAndBadNumbers)
{
    const QString cases[] = {
        "0", "7", "-7", "+7", " 42 ", "\t12\r\n", "007", "-0", "", " ", "+", "-", "1 2", "12a", "a12", "0x10",
        "1.5", "1e3", "--1", "+-1", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295",
        "4294967296", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "99999999999999999999999", QString::fromUtf8("١٢"), QString::fromUtf8("\u00a012"),
        "100000_as_link", "0:-1",
    };
    for (const QString &text : cases) {
        SCOPED_TRACE(text.toStdString());
        bool ok = false;
        const qlonglong ll = text.toLongLong(&ok);
        EXPECT_EQ(DecimalValue(text), ok ? std::optional<std::int64_t>(ll) : std::nullopt);
        const int i = text.toInt(&ok);
        EXPECT_EQ(DecimalValueOf<int>(text), ok ? std::optional<int>(i) : std::nullopt);
        const uint u = text.toUInt(&ok);
        EXPECT_EQ(DecimalValueOf<uint>(text), ok ? std::optional<uint>(u) : std::nullopt);
    }
}

} // namespace
