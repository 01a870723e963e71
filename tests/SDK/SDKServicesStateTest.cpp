// The foundation's program-wide values live in its set: a fresh set starts from the
// defaults, ending it gives the earlier set's values back, and with no set the defaults
// answer while a change is refused.
#include "SDK/AppPaths.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "tests/SDK/QStringPrinter.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct TSetting
{
    const char *Name;
    std::function<QString()> Read;
    std::function<void()> Change; // to a value unlike the default
    QString Changed;
};

const TSetting kSettings[] = {
    {"organisation", [] { return QStringLiteral("%1/%2").arg(OneOrgCatalogID()).arg(OneOrgElementID()); },
     [] { SetOneOrgIDs(15, 1); }, QStringLiteral("1/15")},
    {"web host", WebInterfaceHost, [] { SetWebInterfaceHost(QStringLiteral("example.org")); }, QStringLiteral("example.org")},
    {"mobile host", WebMobileHost, [] { SetWebMobileHost(QStringLiteral("m.example.org")); }, QStringLiteral("m.example.org")},
    {"update host", WebUpdateHost, [] { SetWebUpdateHost(QStringLiteral("updates.example.org")); }, QStringLiteral("updates.example.org")},
    {"user agent", WinHTTPUserAgent, [] { SetWinHTTPUserAgent(QStringLiteral("Agent/2")); }, QStringLiteral("Agent/2")},
};

} // namespace

TEST(SDKServicesState, EachSetKeepsItsOwnValuesAndNoSetGivesTheDefaults)
{
    for (const TSetting &s : kSettings) {
        SCOPED_TRACE(s.Name);
        ASSERT_EQ(TSDKServices::Current(), nullptr);
        const QString byDefault = s.Read();
        EXPECT_NE(byDefault, s.Changed);
        EXPECT_THROW(s.Change(), EServicesMissing);
        EXPECT_EQ(s.Read(), byDefault);
        {
            TSDKServices outer;
            EXPECT_EQ(s.Read(), byDefault);
            s.Change();
            EXPECT_EQ(s.Read(), s.Changed);
            {
                TSDKServices inner;
                EXPECT_EQ(s.Read(), byDefault);
            }
            EXPECT_EQ(s.Read(), s.Changed);
        }
        EXPECT_EQ(s.Read(), byDefault);
    }
}
