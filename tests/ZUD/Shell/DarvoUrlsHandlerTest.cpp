// The portal links: what each of the twenty actions shows for an element set and opens,
// the organisation threshold, where the ids may go, the intranet templates, and the
// settings element's changes on the bus.
#include "ZUD/Shell/DarvoUrlsHandler.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "platform/IniFile.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"
#include "platform/ui/ControlWidget.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace portaltest {

// Runs the portal actions over a small directory while a substitute link opener notes each address
// and opens nothing. The fixture stores organisations, sections and users, links them, signs in
// user 1 and stores the settings element before it creates the handler. Tests then take one of two
// paths: State asks the handler directly for what an action would show, and the action list runs
// the action as a menu would, ending in the opener. The opener writes into a list owned by the
// fixture, so it has to be removed before that list goes.
class TOpenedLinks : public TLinkOpener
{
public:
    explicit TOpenedLinks(QStringList *aOpened) : FOpened(aOpened) {}
    // Notes the address before it reports the result, so a failed attempt is counted as well.
    bool OpenLink(const QString &aUrl) override
    {
        FOpened->append(aUrl);
        return !Failing;
    }
    bool Failing = false;

private:
    QStringList *FOpened;
};

// Holds both placeholders, so an opened address shows whether the user id and the session id were
// filled in.
const QString kPortal = QStringLiteral("https://portal.darvonet.ru/?area=darvo&uid=__ID__&sid=__SESSION_ID__");

// Builds the content of a settings element. The type tag comes first and the three address tags
// are present even when their values are empty, so leaving out an argument tests an empty
// template.
QString RealtyUrls(const QString &aDarvoUrl, const QString &aIntraMain = QString(), const QString &aIntra = QString())
{
    return QStringLiteral("<KYT_SETTINGS_TYPE>REALTY_URLS</KYT_SETTINGS_TYPE><darvourl>") + aDarvoUrl +
           QStringLiteral("</darvourl><intraportalmain>") + aIntraMain + QStringLiteral("</intraportalmain><intraportal>") + aIntra +
           QStringLiteral("</intraportal>");
}

// Two full branches and a tiny one. Фирма holds the user, a colleague and the sales section; Чужая
// holds a stranger and its own section; Малая has a single user. The user belongs only to the
// first, which is what separates private links from public ones.
class PortalFixture : public kyttest::DirectoryFixture
{
protected:
    // The directory, the signed-in user and the settings all have to be in place before the
    // handler is created, because the tests expect it to know the portal address straight away.
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        IsOneOrgBuild();
        auto opener = std::make_unique<TOpenedLinks>(&Opened);
        // The opener is about to be handed over to SetLinkOpener, so a plain pointer is kept for
        // switching Failing later.
        Opener = opener.get();
        SetLinkOpener(std::move(opener));
        // The ids sit on both sides of the default threshold of 3000: this one is just allowed and
        // 2999 is just below.
        Big = Stored(1, 3000, QStringLiteral("Фирма"), QString());
        Small = Stored(1, 2999, QStringLiteral("Малая"), QString());
        Other = Stored(1, 4000, QStringLiteral("Чужая"), QString());
        Sales = Stored(10, 50, QStringLiteral("Отдел продаж"), QString());
        OtherSection = Stored(10, 51, QStringLiteral("Склад"), QString());
        Me = Stored(2, 1, QStringLiteral("Я"), QString());
        Colleague = Stored(2, 5, QStringLiteral("Коллега"), QString());
        Stranger = Stored(2, 6, QStringLiteral("Чужой"), QString());
        Tiny = Stored(2, 7, QStringLiteral("Из малой"), QString());
        Link(Big, Sales);
        Link(Other, OtherSection);
        // Each user is linked to the section and to the organisation directly, so both can be
        // found from him.
        for (TBaseElement *u : {Me, Colleague}) {
            Link(Sales, u);
            Link(Big, u);
        }
        Link(OtherSection, Stranger);
        Link(Other, Stranger);
        Link(Small, Tiny);
        FClient->SetCurrentUserID(1);
        Settings(RealtyUrls(kPortal));
        Handler = std::make_unique<TDarvoUrlsHandler>();
        Handler->SetCatalogClient(FClient.get());
    }
    // The handler goes first because it was given the catalogue client of the base fixture. The
    // opener goes next because it writes into Opened, and the base fixture is taken down last.
    void TearDown() override
    {
        Handler.reset();
        SetLinkOpener(nullptr);
        DirectoryFixture::TearDown();
    }
    // Adds the link through ApplyChanges, the catalogue's route for changes. The parent fills the
    // first pair of ids and the child the second; swapping them would turn the hierarchy upside
    // down.
    void Link(TBaseElement *aParent, TBaseElement *aChild)
    {
        TCatalogChange c;
        c.Kind = TCatalogChange::ckLinkAdd;
        c.ElID = aParent->ElID();
        c.CatID = aParent->CatID();
        c.ElID2 = aChild->ElID();
        c.CatID2 = aChild->CatID();
        c.State = 1;
        FClient->ApplyChanges({c});
    }
    // Writes the same element, 900 in catalogue 7, each time, so a second call is a change of the
    // settings and not a second set of them.
    void Settings(const QString &aContent) { Stored(7, 900, QStringLiteral("urls"), aContent); }
    // The state of an action for a set of one active element (none: an empty set).
    TDarvoUrlActionState State(const char *aName, TBaseElement *aActive, bool aRun = false)
    {
        // With no active element the set stays empty, which is how the actions that need no
        // element and the "_self" ones are tested.
        TDragBaseObj set;
        if (aActive)
            set.SetActiveElement(aActive);
        // The tests read Url only with aRun set; without it they look at visibility, caption and
        // image.
        return Handler->ActionState(QString::fromLatin1(aName), &set, aRun);
    }
    // The portal template as it looks for user 1 with session id 0, plus what an action appends.
    // An empty tail gives the portal's start page.
    QString Filled(const QString &aTail) const
    {
        return QStringLiteral("https://portal.darvonet.ru/?area=darvo&uid=1&sid=0") + aTail;
    }

    // Built with the fixture object, so the services are already there when SetUp runs.
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices, TCatalogServices,
                             TUIServicesSet, TShellServices>
        FServices;
    QStringList Opened;
    // Does not own the opener and is valid only until TearDown replaces it.
    TOpenedLinks *Opener = nullptr;
    std::unique_ptr<TDarvoUrlsHandler> Handler;
    TBaseElement *Big = nullptr, *Small = nullptr, *Other = nullptr, *Sales = nullptr, *OtherSection = nullptr;
    TBaseElement *Me = nullptr, *Colleague = nullptr, *Stranger = nullptr, *Tiny = nullptr;
};

TEST_F(PortalFixture, RegistersTheTwentyNames)
{
    TExActionList *list = ExActionList();
    ASSERT_TRUE(list);
    for (const char *name : kDarvoUrlActionNames)
        EXPECT_TRUE(list->GetActionByName(QString::fromLatin1(name))) << name;
    EXPECT_EQ(Handler->DarvoUrl(), kPortal);
    // The action list lasts only as long as the handler, so callers have to expect null after it.
    Handler.reset();
    EXPECT_EQ(ExActionList(), nullptr);
}

TEST_F(PortalFixture, WhatEachRuleShowsAndOpens)
{
    // Picture 0 marks a public page and picture 1 a private one. The table below tells the two
    // apart by this as well as by the address.
    const Integer pub = GetResourceImageIndex(QStringLiteral("DARVO_MAIN_MENU"), 0, 16);
    const Integer priv = GetResourceImageIndex(QStringLiteral("DARVO_MAIN_MENU"), 1, 16);
    // For a hidden row only Handled and Visible are compared; its other values are fillers. A row
    // can be visible with an empty caption, as the members' page is.
    const struct
    {
        const char *Name;
        TBaseElement *Active;
        bool Visible;
        QString Caption;
        Integer Image;
        QString Url; // in run mode; empty: not checked
    } cases[] = {
        {"actRunDarvoUrlsearch", nullptr, true, QStringLiteral("В сети Darvonet"), pub, Filled(QStringLiteral("&action=search"))},
        {"actRunDarvoUrlsettings", nullptr, true, QStringLiteral("Настройки аккаунта Darvonet"), pub,
         Filled(QStringLiteral("&action=settings"))},
        {"actRunDarvoUrlmembers", nullptr, true, QString(), pub, Filled(QStringLiteral("&action=url&id=members"))},
        {"actRunDarvoUrl", nullptr, true, QStringLiteral("Darvo"), pub, Filled(QString())},
        // A colleague's organisation: its name, and private since the user is a member.
        {"actRunDarvoUrlmaingroup", Colleague, true, QStringLiteral("Фирма"), priv,
         Filled(QStringLiteral("&action=url&com_id=3000&private=1"))},
        {"actRunDarvoUrlmaingroup_inner", Colleague, true, QStringLiteral("Фирма"), priv,
         Filled(QStringLiteral("&action=url&com_id=3000&private=1"))},
        // Another organisation: public only.
        {"actRunDarvoUrlmaingroup", Stranger, true, QStringLiteral("Чужая"), pub, Filled(QStringLiteral("&action=url&com_id=4000"))},
        {"actRunDarvoUrlmaingroup_inner", Stranger, false, QString(), -2, QString()},
        // Below the portal's first organisation id.
        {"actRunDarvoUrlmaingroup", Tiny, false, QString(), -2, QString()},
        {"actRunDarvoUrlmaingroup_self", nullptr, true, QStringLiteral("Фирма"), pub, QString()},
        {"actRunDarvoUrlsection", Colleague, false, QString(), -2, QString()},
        {"actRunDarvoUrlsection_inner", Colleague, true, QStringLiteral("Отдел продаж"), priv,
         Filled(QStringLiteral("&action=url&com_id=50&private=1"))},
        {"actRunDarvoUrlsection_inner", Stranger, false, QString(), -2, QString()},
        {"actRunDarvoUrlsection_inner_self", nullptr, true, QStringLiteral("Отдел продаж"), priv, QString()},
        {"actRunDarvoUrlsection_inner", Sales, true, QStringLiteral("Фирма/Отдел продаж"), priv, QString()},
        {"actRunDarvoUrluser", Me, true, QStringLiteral("Я"), pub, Filled(QString())},
        {"actRunDarvoUrluser", Colleague, true, QStringLiteral("Коллега"), pub, Filled(QStringLiteral("&action=page&user=5"))},
        {"actRunDarvoUrluser_self", Colleague, true, QStringLiteral("Я"), pub, Filled(QStringLiteral("&action=page&user=1"))},
        {"actRunDarvoUrlcataloguelinktousel", Stranger, true, QStringLiteral("Чужой"), pub, Filled(QStringLiteral("&action=page&user=6"))},
        {"actRunDarvoUrlcataloguelinktosectel", Sales, true, QStringLiteral("Отдел продаж"), priv,
         Filled(QStringLiteral("&action=url&com_id=50&private=1"))},
        {"actRunDarvoUrlcataloguelinktoorgel", Big, true, QStringLiteral("Фирма"), priv, Filled(QStringLiteral("&action=url&com_id=3000&private=1"))},
        {"actRunDarvoUrlcataloguelinktoorgel", Other, true, QStringLiteral("Чужая"), pub, Filled(QStringLiteral("&action=url&com_id=4000"))},
        {"actRunDarvoUrlcataloguelinktoorgel", Small, false, QString(), -2, QString()},
        {"actRunDarvoUrlcataloguelinktoparentorg", Stranger, true, QStringLiteral("Чужая"), pub, QString()},
        {"actRunDarvoUrlcataloguelinktousel", Big, false, QString(), -2, QString()},
    };
    // Asks for the state first and only then asks again in run mode for the address. For
    // Colleague, organisation 3000 is also the user's own, so the address ends in
    // "com_id=3000&private=1"; for Stranger it is 4000 without the private part.
    for (const auto &c : cases) {
        const TDarvoUrlActionState s = State(c.Name, c.Active);
        EXPECT_TRUE(s.Handled) << c.Name;
        EXPECT_EQ(s.Visible, c.Visible) << c.Name << " " << (c.Active ? c.Active->ElID() : 0);
        if (!c.Visible)
            continue;
        EXPECT_EQ(s.Caption, c.Caption) << c.Name;
        EXPECT_EQ(s.ImageIndex, c.Image) << c.Name;
        if (!c.Url.isEmpty())
            EXPECT_EQ(State(c.Name, c.Active, true).Url, c.Url) << c.Name;
    }
    // The threshold is the deployment's.
    Handler->MinOrgID = 2999;
    EXPECT_TRUE(State("actRunDarvoUrlmaingroup", Tiny).Visible);
    // An unknown name comes back as not handled, which is different from handled but hidden.
    EXPECT_FALSE(State("actRunSomethingElse", Colleague).Handled);
}

TEST_F(PortalFixture, AnEmptyPortalAddressHidesEveryPortalAction)
{
    Settings(RealtyUrls(QString()));
    Handler->ReloadDarvoUrl();
    // The list also holds intranet actions, so the prefix picks out the portal ones.
    for (const char *name : kDarvoUrlActionNames)
        if (QString::fromLatin1(name).startsWith(QLatin1String("actRunDarvoUrl")))
            EXPECT_FALSE(State(name, Colleague).Visible) << name;
    // The element action of the intranet is checked separately. It opens a portal page, so it has
    // to vanish with the portal address too.
    EXPECT_FALSE(State("actRunIntraportalElement", Colleague).Visible);
}

// The ids are filled in only for https and a host that is the portal's domain or lies under it.
// Elsewhere the placeholders are replaced by nothing, so the address stays usable but carries no
// ids.
TEST_F(PortalFixture, TheIdsGoOnlyToThePortalsOwnHost)
{
    // The refused cases each break one condition: plain http, the domain as the beginning of a
    // longer host, the domain in the path, and a user name before the host. A plain text search
    // for the domain would accept all four.
    const struct
    {
        QString Template;
        QString Filled;
    } cases[] = {
        {QStringLiteral("https://portal.darvonet.ru/?u=__ID__&s=__SESSION_ID__"), QStringLiteral("https://portal.darvonet.ru/?u=1&s=0")},
        {QStringLiteral("https://darvonet.ru/?u=__ID__"), QStringLiteral("https://darvonet.ru/?u=1")},
        {QStringLiteral("http://portal.darvonet.ru/?u=__ID__&s=__SESSION_ID__"), QStringLiteral("http://portal.darvonet.ru/?u=&s=")},
        {QStringLiteral("https://darvonet.ru.evil.example/?u=__ID__"), QStringLiteral("https://darvonet.ru.evil.example/?u=")},
        {QStringLiteral("https://evil.example/darvonet.ru?u=__ID__"), QStringLiteral("https://evil.example/darvonet.ru?u=")},
        {QStringLiteral("https://me@portal.darvonet.ru/?u=__ID__"), QStringLiteral("https://me@portal.darvonet.ru/?u=")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Handler->FillPlaceholders(c.Template), c.Filled) << c.Template.toStdString();
}

TEST_F(PortalFixture, RunningAnActionOpensItsAddressOnce)
{
    TExActionList *list = ExActionList();
    // The members' page has no caption, so the list calls it hidden; it opens all the same.
    EXPECT_FALSE(list->RunAction(QStringLiteral("actRunDarvoUrlmembers"), Colleague, 0, 0));
    ASSERT_TRUE(list->RunAction(QStringLiteral("actRunDarvoUrluser"), Colleague, 0, 0));
    // Two runs leave two addresses in the order they were run, so neither action opened its page
    // twice.
    EXPECT_EQ(Opened, QStringList({Filled(QStringLiteral("&action=url&id=members")), Filled(QStringLiteral("&action=page&user=5"))}));
    // Shown in a menu, the members' page has no caption and stays hidden.
    SetExActionElement(Colleague);
    TAction *members = list->GetActionByName(QStringLiteral("actRunDarvoUrlmembers"));
    members->Update();
    EXPECT_FALSE(members->Visible());
    TAction *org = list->GetActionByName(QStringLiteral("actRunDarvoUrlmaingroup"));
    org->Update();
    EXPECT_TRUE(org->Visible());
    EXPECT_EQ(org->Caption(), QStringLiteral("Фирма"));
}

TEST_F(PortalFixture, TheOpenedAddressIsLoggedWithItsSessionHidden)
{
    // Has to exist before the action runs, so that its log line is caught.
    shelltest::TLogFile log;
    ASSERT_TRUE(ExActionList()->RunAction(QStringLiteral("actRunDarvoUrluser"), Colleague, 0, 0));
    // The opener gets the address with the real session value, and only the logged copy has it
    // masked.
    ASSERT_EQ(Opened, QStringList{Filled(QStringLiteral("&action=page&user=5"))});
    const QString text = log.Text();
    EXPECT_TRUE(text.contains(QStringLiteral(
        "TDarvoUrlsHandler open actRunDarvoUrluser: https://portal.darvonet.ru/?area=darvo&uid=1&sid=***&action=page&user=5")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("sid=0"))) << text.toStdString();
}

TEST_F(PortalFixture, APageThatDoesNotOpenIsReportedInABoxWithoutTheSession)
{
    Opener->Failing = true;
    QString told;
    // Set up before the action runs, because the box blocks RunAction until it is closed.
    kyttest::WhenModal([&](QWidget *aBox) {
        // Collects the captions of the box and of the controls nested in it, so the test does not
        // depend on which of them holds the message. It is a std::function because it calls
        // itself.
        std::function<void(const TControl *)> read = [&](const TControl *aControl) {
            told += aControl->Caption() + QLatin1Char('|');
            if (const auto *parent = dynamic_cast<const TWinControl *>(aControl))
                for (Integer i = 0; i < parent->ControlCount(); ++i)
                    read(parent->Controls(i));
        };
        // If no control belongs to the widget, nothing is read and the checks on the text fail
        // instead of crashing.
        if (const TWinControl *box = FindControlOfWidget(aBox))
            read(box);
        // Closes the box. Without it RunAction would not return and the test would hang.
        QTest::keyClick(aBox, Qt::Key_Escape);
    });
    ExActionList()->RunAction(QStringLiteral("actRunDarvoUrlsearch"), Colleague, 0, 0);
    // One address means one attempt: a failure is reported and not tried again.
    ASSERT_EQ(Opened.size(), 1);
    EXPECT_TRUE(told.contains(QStringLiteral("Не удалось открыть адрес"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("sid=***"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("sid=0"))) << told.toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Follows three states of the settings: no intranet templates, both of them, and the user template
// alone. Each change is only stored, with no call to reload, so the handler has to pick it up from
// the bus.
TEST_F(PortalFixture, TheIntranetTemplatesAndTheSettingsChangingOnTheBus)
{
    EXPECT_FALSE(Handler->IntraportalUrlEnabled());
    EXPECT_FALSE(State("actRunIntraportalMain", nullptr).Visible);
    // The settings element changes: the bus tells the handler, which reads it again.
    Settings(RealtyUrls(kPortal, QStringLiteral("https://intra.darvonet.ru/main?u=__ID__"),
                        QStringLiteral("https://intra.darvonet.ru/user/__ELEMENT_ID__?s=__SESSION_ID__")));
    EXPECT_TRUE(Handler->IntraportalUrlEnabled());
    // The signed-in user's id goes into the main template, while the user template takes the id of
    // the element asked for, 7 in the next line.
    EXPECT_EQ(Handler->getIntraportalMainUrl(), QStringLiteral("https://intra.darvonet.ru/main?u=1"));
    EXPECT_EQ(Handler->getIntraportalUrl(7), QStringLiteral("https://intra.darvonet.ru/user/7?s=0"));
    const TDarvoUrlActionState main = State("actRunIntraportalMain", nullptr, true);
    EXPECT_TRUE(main.Visible);
    EXPECT_EQ(main.Caption, QStringLiteral("Интрапортал"));
    EXPECT_EQ(main.ImageIndex, GetResourceImageIndex(QStringLiteral("INTRAPORTAL"), -1, 16));
    EXPECT_EQ(main.Url, QStringLiteral("https://intra.darvonet.ru/main?u=1"));
    const TDarvoUrlActionState element = State("actRunIntraportalElement", Colleague, true);
    EXPECT_TRUE(element.Visible);
    EXPECT_EQ(element.Caption, QStringLiteral("Коллега"));
    // With a portal address set, the element action opens the portal's page for the user and not
    // the intranet template.
    EXPECT_EQ(element.Url, Filled(QStringLiteral("&action=page&user=5")));
    // Without the main template the user template serves for the main page too.
    Settings(RealtyUrls(QString(), QString(), QStringLiteral("https://intra.darvonet.ru/user/__ELEMENT_ID__")));
    EXPECT_TRUE(Handler->IntraportalUrlEnabled());
    // The main page has no element, so its placeholder is filled with 0.
    EXPECT_EQ(Handler->getIntraportalMainUrl(), QStringLiteral("https://intra.darvonet.ru/user/0"));
    EXPECT_TRUE(Handler->DarvoUrl().isEmpty());
    Settings(RealtyUrls(QString()));
    EXPECT_FALSE(Handler->IntraportalUrlEnabled());
    EXPECT_FALSE(IsIntraportalUrlEnabled()); // no program handler in this test
}

// Needs no directory or handler, only the base services, because both settings are read straight
// from a file.
TEST(PortalSettingsTest, TheDeploymentSettingsAndTheirDefaults)
{
    kyttest::TScopedServices<TSDKServices> services;
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("kyt-center.ini"));
    // The file does not exist yet, so these two reads give the defaults: 3000, and the web
    // interface's host cut off at the colon.
    EXPECT_EQ(PortalMinOrgIDSetting(ini), 3000);
    EXPECT_EQ(PortalHostSetting(ini), WebInterfaceHost().section(QLatin1Char(':'), 0, 0));
    {
        // The inner block ends the life of the ini object before the settings are read again, so
        // the values are in the file by then.
        TIniFile f(ini);
        f.WriteInteger(QStringLiteral("Connecting"), QStringLiteral("PortalMinOrgID"), 500);
        f.WriteString(QStringLiteral("Connecting"), QStringLiteral("PortalHost"), QStringLiteral("Portal.Example:8443"));
    }
    EXPECT_EQ(PortalMinOrgIDSetting(ini), 500);
    // The host comes back without its port and in lower case: "Portal.Example:8443" becomes
    // "portal.example".
    EXPECT_EQ(PortalHostSetting(ini), QStringLiteral("portal.example"));
}

} // namespace portaltest
