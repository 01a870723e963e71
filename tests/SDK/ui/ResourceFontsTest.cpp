/*
 * Checks that fonts stored in the program's resources become known to QFontDatabase under their
 * family names, and that unknown names are refused.
 */
#include "SDK/ui/ResourceFonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <gtest/gtest.h>

TEST(ResourceFonts, RegistersTheProgramsFonts)
{
    EXPECT_TRUE(AddFontFromRCData(QStringLiteral("FONT_OPENSANS_REGULAR")));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Open Sans")));
    EXPECT_TRUE(AddFontFromResource(QStringLiteral("FONT_NOTOSANS_REGULAR"), QStringLiteral("RCDATA")));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Sans")));

    EXPECT_FALSE(AddFontFromRCData(QStringLiteral("FONT_NO_SUCH")));
    // The name exists, but only under the type RCDATA; name and type must both match.
    EXPECT_FALSE(AddFontFromResource(QStringLiteral("FONT_OPENSANS_REGULAR"), QStringLiteral("FONT")));
    EXPECT_FALSE(AddFontFromRCData(QString()));
}
