// Whether a person's page offers to add him to the contacts, over one table of contact-list
// states.
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "SDK/Log.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks two things about the navigation data: who counts as outside the contacts, and how a
// holder behaves when a feature has no provider. The first test puts a real contact list behind a
// stub whose signed-in user can be swapped, and runs a table of people through it. The second
// gives a holder a home page provider and nothing else, calls features from other areas, and reads
// the log file back to count the complaints.
class TContactsNaviData : public kytstub::TQuietNaviData
{
public:
    // Borrowed pointers; nullptr here stands for nobody signed in.
    TBaseElement *Me = nullptr;
    TBaseContactList *List = nullptr;
    TBaseElement *SignedInUser() const override { return Me; }
    TBaseUser *GetContactUserOfElement(TBaseElement *aElement) const override
    {
        // Looks up by element ID alone, without comparing catalogues. A missing list or element
        // gives nullptr, the same answer as a person who is not listed.
        return List && aElement ? List->GetUserByID(static_cast<Cardinal>(aElement->ElID())) : nullptr;
    }
};

TEST(DarvoNaviData, APersonIsOutsideTheContactsUnlessListedInAnOrdinaryGroup)
{
    // Comes first because the user elements below are built on it and must be destroyed before it.
    TBaseCatalog users(nullptr, 2);
    TUserElement me(&users, 1001), friendly(&users, 1002), unknown(&users, 1003), stranger(&users, 1004);
    TBaseContactList list;
    TBaseGroup *friends = list.AddGroup(QStringLiteral("Друзья"), 5);
    TBaseGroup *others = list.AddGroup(QStringLiteral("Неизвестные"), CONTACT_GROUP_OTHERS);
    ASSERT_NE(list.AddUser(1002, QStringLiteral("Друг"), friends, QString()), nullptr);
    ASSERT_NE(list.AddUser(1003, QStringLiteral("Писавший"), others, QString()), nullptr);
    // The row "only among the unknown" rests on this: membership of the CONTACT_GROUP_OTHERS group
    // must give the user the state usUnknown.
    ASSERT_EQ(list.GetUserByID(1003)->GetUserState(), usUnknown);

    TContactsNaviData data;
    data.List = &list;
    struct TCase
    {
        const char *Name;
        TBaseElement *Me;
        TBaseElement *Element;
        bool Outside;
    };
    // Being listed is not enough: 1003 is found in the list yet counts as outside. The last three
    // rows are false for another reason: the person is the user himself, or one side is missing.
    const TCase cases[] = {
        {"in an ordinary group", &me, &friendly, false},
        {"only among the unknown", &me, &unknown, true},
        {"not listed", &me, &stranger, true},
        {"the signed-in user himself", &me, &me, false},
        {"nobody signed in", nullptr, &stranger, false},
        {"no element", &me, nullptr, false},
    };
    for (const TCase &c : cases) {
        data.Me = c.Me;
        EXPECT_EQ(data.Held()->IsElementOutsideContacts(c.Element), c.Outside) << c.Name;
    }
}

} // namespace

namespace {

// Only the home page is provided.
class THomeOnly final : public TNaviHomeData
{
public:
    bool HomePageEnabled() const override { return true; }
    bool UserGroupIsOrganisation() const override { return false; }
};

// The main log of the test, read back as text.
class TNaviLogFile
{
public:
    // Acquires the main log; the destructor releases it.
    TNaviLogFile()
    {
        FPath = FDir.path() + QStringLiteral("/KYT-Center.log");
        QString error;
        EXPECT_TRUE(AcquireMainLog()->Open(FPath, error, 3072)) << error.toStdString();
    }
    // The body runs before the members are destroyed, so the log is released before the temporary
    // directory is removed.
    ~TNaviLogFile() { ReleaseMainLog(); }
    // How many lines contain aWith.
    int Count(const QString &aWith) const
    {
        // Pushes out pending lines, which the file might otherwise lack.
        FlushLogs();
        QFile f(FPath);
        // A negative count cannot pass for the expected 0 when the file is unreadable.
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray b = f.readAll();
        // The log is read as UTF-16, two bytes to a unit, hence the halved size.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
        // Counts occurrences, which equals the number of lines as long as a line holds the text at
        // most once.
        return static_cast<int>(text.count(aWith));
    }

private:
    QTemporaryDir FDir;
    QString FPath;
};

} // namespace

TEST(DarvoNaviData, AHolderAnswersAProvidedFeatureAndLogsOnceAFeatureNobodyProvides)
{
    TNaviLogFile log;
    THomeOnly home;
    const TDarvoNaviData held(home);
    EXPECT_FALSE(held.Complete());
    EXPECT_TRUE(held.HomePageEnabled());
    EXPECT_EQ(log.Count(QStringLiteral("no provider of the home page")), 0);

    QString error;
    EXPECT_FALSE(held.SendPrivateMessage(0, 5, QStringLiteral("привет"), error));
    EXPECT_EQ(error, QStringLiteral("Внутренняя ошибка программы 11"));
    // A second call into the same missing feature; together with the one above it must leave a
    // single log line.
    EXPECT_FALSE(held.SendDeleteMessage(0, 1, 2, error));
    // Without a provider the answer is a neutral 0, but the gap is still logged, under its own
    // feature name.
    EXPECT_EQ(held.UnreadMessagesOf(nullptr), 0);
    EXPECT_EQ(log.Count(QStringLiteral("no provider of the messages")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("no provider of the unread counts")), 1);
}
