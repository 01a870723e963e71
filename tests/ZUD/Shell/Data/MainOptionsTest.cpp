/*
 * Checks that LoadDesktopPCType matches def_pc_type in [Main] without regard to case, and that
 * unknown, empty or absent text gives udptStandard. DesktopPCTypeName is checked in the other
 * direction, down to the exact mixed-case spelling.
 */
#include "ZUD/Shell/Data/MainOptions.h"

#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(MainOptions, TheComputerKindIsReadWithoutRegardToCase)
{
    struct TCase
    {
        const char *Text;
        TUserDesktopPCType Kind;
    };
    const TCase cases[] = {
        {"udptlaptop", udptLaptop}, {"UDPTLAPTOP", udptLaptop}, {"udptLapTop", udptLaptop}, {"udpthome", udptHome},
        {"udptHome", udptHome},     {"udptStandard", udptStandard}, {"laptop", udptStandard},
        {"", udptStandard},
    };
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("kyt-center.ini"));
    // Every case overwrites the same file, so the loader has to read it afresh at each call.
    for (const TCase &c : cases) {
        kyttest::WriteAll(ini, QByteArray("[Main]\r\ndef_pc_type=") + c.Text + "\r\n");
        EXPECT_EQ(LoadDesktopPCType(ini), c.Kind) << c.Text;
    }
    kyttest::WriteAll(ini, "[Main]\r\n");
    EXPECT_EQ(LoadDesktopPCType(ini), udptStandard);
    EXPECT_EQ(DesktopPCTypeName(udptLaptop), QStringLiteral("udptLaptop"));
    EXPECT_EQ(DesktopPCTypeName(udptHome), QStringLiteral("udptHome"));
    EXPECT_EQ(DesktopPCTypeName(udptStandard), QStringLiteral("udptStandard"));
}

} // namespace
