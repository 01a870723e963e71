// The one opener of clicked links: which addresses it takes, and that they reach the opener
// put in (or the desktop opener) and nothing else does.
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/ui/ShellUtils.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Records each address it is given and reports success. The list belongs to the test and is held
// by reference, so it must be alive whenever OpenLink is called.
class TRecordingLinkOpener : public TLinkOpener
{
public:
    explicit TRecordingLinkOpener(QStringList &aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        FOpened << aUrl;
        return true;
    }

private:
    QStringList &FOpened;
};

} // namespace

TEST(LinkOpenerTest, OnlyWebMailAndInnerLinksAreOpenable)
{
    // The inner schemes outlast the test unless reset, so the list is emptied at the end;
    // otherwise later tests would also accept kyt links.
    SetShellInnerLinkSchemes({QStringLiteral("kyt")});
    struct TCase
    {
        const char *Url;
        bool Openable;
    };
    const TCase cases[] = {{"http://example.org", true},
                           {"https://example.org/a?b=c", true},
                           {"mailto:office@example.org", true},
                           {"kyt://contact/42", true},
                           {"", false},
                           {"javascript:alert(1)", false},
                           {"ftp://example.org/file", false},
                           {"file:///etc/passwd", false},
                           {"/bin/sh", false},
                           {"smb://server/share", false}};
    for (const TCase &c : cases)
        EXPECT_EQ(IsOpenableLink(QString::fromUtf8(c.Url)), c.Openable) << c.Url;
    SetShellInnerLinkSchemes({});
}

TEST(LinkOpenerTest, AllowedLinksReachTheInstalledOpenerOrTheDesktopOne)
{
    QList<QUrl> desktop;
    // The lambda refers to the local list, so the opener has to be taken out again before the test
    // returns.
    SetShellOpener([&](const QUrl &aUrl) {
        desktop << aUrl;
        return true;
    });
    {
        TSDKUIServices services;
        // No opener has been put in yet, so the link goes to the desktop one.
        EXPECT_TRUE(OpenLink(QStringLiteral("https://example.org/")));
        ASSERT_EQ(desktop.size(), 1);
        EXPECT_EQ(desktop[0], QUrl(QStringLiteral("https://example.org/")));

        QStringList opened, told;
        services.OnLinkNotOpened = [&](const QString &aWhy) { told << aWhy; };
        // From here on links go to the recording opener and the desktop count stays at 1. The two
        // refused addresses reach neither opener, and each adds one line to told.
        SetLinkOpener(std::make_unique<TRecordingLinkOpener>(opened));
        EXPECT_TRUE(OpenLink(QStringLiteral("mailto:office@example.org")));
        EXPECT_FALSE(OpenLink(QStringLiteral("file:///bin/sh")));
        EXPECT_FALSE(OpenLink(QStringLiteral("javascript:alert(1)")));
        EXPECT_EQ(opened, QStringList{QStringLiteral("mailto:office@example.org")});
        EXPECT_EQ(desktop.size(), 1);
        EXPECT_EQ(told.size(), 2);
    }
    SetShellOpener(nullptr);
}

// Where the desktop has no opener for a link, or the link is of a kind never opened, the user
// is told so in one line; a link that opened says nothing.
TEST(LinkOpenerTest, ALinkNotOpenedIsToldInOneLine)
{
    // Read by the lambda at each call, so changing it later switches the desktop from failing to
    // succeeding.
    bool desktopOpens = false;
    SetShellOpener([&](const QUrl &) { return desktopOpens; });
    TSDKUIServices services;
    QStringList told;
    services.OnLinkNotOpened = [&](const QString &aWhy) { told << aWhy; };
    // This address is of an allowed kind, so the failure comes from the desktop; the next one is
    // refused for its kind. The two cases have different texts, and told holds them in call order.
    EXPECT_FALSE(OpenLink(QStringLiteral("https://example.org/restore")));
    EXPECT_FALSE(OpenLink(QStringLiteral("javascript:alert(1)")));
    desktopOpens = true;
    // The same address now opens, and told must gain no third line.
    EXPECT_TRUE(OpenLink(QStringLiteral("https://example.org/restore")));
    EXPECT_EQ(told, (QStringList{QStringLiteral("Ссылка не открыта: на компьютере нет программы, которая ее откроет."),
                                 QStringLiteral("Ссылка не открыта: адреса такого вида программа не открывает.")}));
    for (const QString &line : told)
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    SetShellOpener(nullptr);
}
