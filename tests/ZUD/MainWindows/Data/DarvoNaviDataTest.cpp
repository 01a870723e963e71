// Whether a person's page offers to add him to the contacts, over one table of contact-list
// states.
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "tools/darvostubs/DarvoStubNaviData.h"

#include <gtest/gtest.h>

namespace {

class TContactsNaviData : public kytstub::TQuietNaviData
{
public:
    TBaseElement *Me = nullptr;
    TBaseContactList *List = nullptr;
    TBaseElement *SignedInUser() const override { return Me; }
    TBaseUser *GetContactUserOfElement(TBaseElement *aElement) const override
    {
        return List && aElement ? List->GetUserByID(static_cast<Cardinal>(aElement->ElID())) : nullptr;
    }
};

TEST(DarvoNaviData, APersonIsOutsideTheContactsUnlessListedInAnOrdinaryGroup)
{
    TBaseCatalog users(nullptr, 2);
    TUserElement me(&users, 1001), friendly(&users, 1002), unknown(&users, 1003), stranger(&users, 1004);
    TBaseContactList list;
    TBaseGroup *friends = list.AddGroup(QStringLiteral("Друзья"), 5);
    TBaseGroup *others = list.AddGroup(QStringLiteral("Неизвестные"), CONTACT_GROUP_OTHERS);
    ASSERT_NE(list.AddUser(1002, QStringLiteral("Друг"), friends, QString()), nullptr);
    ASSERT_NE(list.AddUser(1003, QStringLiteral("Писавший"), others, QString()), nullptr);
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
