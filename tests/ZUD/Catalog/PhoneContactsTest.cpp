// The phone book catalogue: numbers and SIP addresses matched to their elements.
#include "ZUD/Catalog/UnitPhoneContacts.h"

#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/UnitDbBridges.h"

#include "CatalogFixture.h"

#include <gtest/gtest.h>

namespace {

// The tests look up elements by phone number, SIP address and text, with numbers coming from two
// places. Contacts carry theirs in the XML content of a phone catalogue element, while people of
// another catalogue have theirs written straight into the PHONES table of a temporary history
// database. A lookup that ends in a tie gives nullptr, and the tests show what breaks the tie: an
// exact match, a parent link or a deleted rival. The fixture registers the catalogue class before
// the base SetUp, and opens the database before it asks the client for the catalogue.
constexpr Integer kPhonePeople = 1;

class PhoneContactsTest : public kyttest::CatalogFixture
{
protected:
    void SetUp() override
    {
        RegisterPhoneContactsCatalog();
        CatalogFixture::SetUp();
        ASSERT_TRUE(FHistoryDir.isValid());
        FHistory.OnUserChanged(FHistoryDir.path(), 1001, false);
        // The cast gives null if the client made another class for this ID, and the assert then
        // stops the test before FPhones is used.
        FPhones = dynamic_cast<TPhoneCntCatalog *>(FClient->GetCatalogByID(PHONE_CONTACTS_CAT_ID));
        ASSERT_NE(FPhones, nullptr);
        FPeople = FClient->EnsureExsistCatalog(kPhonePeople);
    }
    TPhoneCntElement *Contact(Integer aID, const QString &aName, const TPhoneNumbers &aPhones)
    {
        // The static_cast relies on the phone catalogue creating TPhoneCntElement objects, which
        // SetUp's registration arranges.
        auto *e = static_cast<TPhoneCntElement *>(FPhones->AddElement(aID, aName, QString(), 0));
        e->SetDBContent(MakePhoneContactXML(aName, QString(), QString(), aPhones, ptOther));
        return e;
    }
    TBaseElement *Person(Integer aID, std::initializer_list<QString> aNumbers)
    {
        TBaseElement *e = FPeople->AddElement(aID, QStringLiteral("P%1").arg(aID), QString(), 0);
        // Numbering restarts at 0 for each person, so a row is told apart by this index together
        // with the element and catalogue IDs.
        int iid = 0;
        for (const QString &n : aNumbers) {
            QString ext, number;
            // PH_NUMB keeps the text as given, extension included, while PH_NUMB7 is made from the
            // number alone: for "84997654321#12" the tail comes from 84997654321.
            SplitPhoneExtension(n, ext, number);
            FHistory.Bridge()->ExecuteSQL(
                QStringLiteral("INSERT INTO PHONES (PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_DELST, PH_NUMB, PH_NUMB7) "
                               "VALUES (?, ?, ?, ?, 0, ?, ?)"),
                QString(), {iid++, aID, kPhonePeople, static_cast<int>(ptWork), n, GetPhoneTail7(number)});
        }
        return e;
    }

    void TearDown() override
    {
        // The base fixture is torn down first; the class registration is static and would
        // otherwise outlast this test.
        CatalogFixture::TearDown();
        TBaseCatalogClient::RegisterCatalogClass(PHONE_CONTACTS_CAT_ID, nullptr);
    }

    // Declared before FHistory, so the directory is removed only after the database object is
    // destroyed.
    QTemporaryDir FHistoryDir;
    THistoryDatabase FHistory;
    TPhoneCntCatalog *FPhones = nullptr;
    TBaseCatalog *FPeople = nullptr;
};

// Every number is marked ptMobile, whereas Person stores ptWork, so the type a test gets back also
// shows which source it came from.
TPhoneNumbers PhoneList(std::initializer_list<QString> aList)
{
    TPhoneNumbers p;
    for (const QString &n : aList)
        p.AddPhoneNumb(n, ptMobile);
    return p;
}

} // namespace

TEST_F(PhoneContactsTest, NumbersFindTheirElementsByDistance)
{
    TPhoneCntElement *anna = Contact(100, QStringLiteral("Анна"), PhoneList({"+74951234567"}));
    TBaseElement *ivan = Person(7, {"84951234567"});
    TBaseElement *petr = Person(8, {"123456", "84997654321#12"});
    TBaseElement *olga = Person(9, {"0123456"});

    struct TCase
    {
        const char *Searched;
        TBaseElement *Expected;
    };
    // A nullptr here covers two outcomes: nothing matches, or several elements match equally well.
    // "123456" and "0123456" have different owners although one ends with the other.
    const TCase cases[] = {
        {"+74951234567", anna},        // exact beats the person's tail match
        {"4951234567", nullptr},       // two at distance 1 (the contact and the person)
        {"123456", petr},              // short numbers match only when equal
        {"0123456", olga},
        {"84997654321#12", petr},      // same extension
        {"84997654321#13", nullptr},   // different extensions never match
        {"84997654321", petr},         // only the stored one has an extension
        {"", nullptr},
        {"abc", nullptr},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FPhones->FindElementByPhone(QString::fromUtf8(c.Searched), nullptr), c.Expected) << c.Searched;
    // With a list passed in, the same tied search reports both candidates instead of hiding them
    // behind nullptr.
    TElementPtrList found;
    FPhones->FindElementByPhone(QStringLiteral("4951234567"), &found);
    EXPECT_EQ(found.size(), 2);
    EXPECT_TRUE(found.contains(anna) && found.contains(ivan));

    TPhoneType type = ptOther;
    QString number;
    // Petr has two numbers, and the default is the one stored first, with index 0.
    EXPECT_TRUE(FPhones->GetDefNumber(8, kPhonePeople, type, number));
    EXPECT_EQ(number, QStringLiteral("123456"));
    EXPECT_EQ(type, ptWork);
    // The two output arguments come in the opposite order to GetDefNumber. Both still hold Petr's
    // values, so the checks below show that they are overwritten.
    EXPECT_TRUE(FPhones->GetElDefNumber(anna, number, type));
    EXPECT_EQ(number, QStringLiteral("+74951234567"));
    EXPECT_EQ(type, ptMobile);
    EXPECT_FALSE(FPhones->HasPhoneNumber(FPeople->AddElement(11, QStringLiteral("no phone"), QString(), 0)));
    TPhoneNumbers list;
    FPhones->FillPhones(petr, list);
    ASSERT_EQ(list.GetCount(), 2);
    // The second number comes back with its extension, as stored in PH_NUMB.
    EXPECT_EQ(list.GetPhoneNumbByIndex(1).Number, QStringLiteral("84997654321#12"));
}

TEST_F(PhoneContactsTest, EqualCandidatesAreSettledByParentOrDeletion)
{
    TBaseElement *head = Person(20, {"89161112233"});
    TBaseElement *dept = Person(21, {"89161112233"});
    // Two people share the number and nothing ranks one above the other, so neither is returned.
    EXPECT_EQ(FPhones->FindElementByPhone(QStringLiteral("89161112233"), nullptr), nullptr);
    dept->AddParent(head, true);
    EXPECT_EQ(FPhones->FindElementByPhone(QStringLiteral("89161112233"), nullptr), head);
    // The link is removed so that deletion alone decides the next lookup. Head, the earlier
    // winner, is the one deleted, so the result has to change to dept.
    dept->RemoveParent(head);
    TElementStates deleted;
    deleted.Include(esDeleted);
    head->SetStates(deleted);
    EXPECT_EQ(FPhones->FindElementByPhone(QStringLiteral("89161112233"), nullptr), dept);
}

TEST_F(PhoneContactsTest, SipAddressesGiveTheDisplayNameAndTheElement)
{
    TPhoneCntElement *anna = Contact(100, QStringLiteral("Анна"), PhoneList({"84957654321"}));
    QString name;
    // Inside the quoted display name a doubled quote stands for one quote, so `""А""` comes out as
    // `"А"`.
    EXPECT_EQ(FPhones->FindElementByUri(QStringLiteral("\"Анна \"\"А\"\"\" <sip:84957654321@pbx.example.org>"), name),
              anna);
    EXPECT_EQ(name, QStringLiteral("Анна \"А\""));
    // `name` still holds the previous result; an address without a display name must empty it.
    EXPECT_EQ(FPhones->FindElementByUri(QStringLiteral("sip:84957654321"), name), anna);
    EXPECT_TRUE(name.isEmpty());
    // A plain number with no scheme is accepted too, and its punctuation is ignored: the digits
    // are 84957654321.
    EXPECT_EQ(FPhones->FindElementByUri(QStringLiteral("8 (495) 765-43-21"), name), anna);
}

TEST_F(PhoneContactsTest, ContactTextAndSearch)
{
    TPhoneCntElement *anna = Contact(100, QStringLiteral("Анна"), PhoneList({"84957654321"}));
    TElementPtrList found;
    // The words may match different fields and letter case does not matter: "анна" finds the name,
    // "8495" the start of the number.
    FPhones->SearchElements(found, QStringLiteral("анна 8495"));
    EXPECT_EQ(found, TElementPtrList{anna});
    // The same text again revives a deleted contact.
    TElementStates deleted;
    deleted.Include(esDeleted);
    anna->SetStates(deleted);
    anna->SetDBContent(anna->DBContent());
    EXPECT_FALSE(anna->IsDeleted());
    // Emptied so that the size below counts this search alone.
    found.clear();
    FPhones->SearchElements(found, QStringLiteral("анна"));
    EXPECT_EQ(found.size(), 1);
    // New content replaces the old: the count becomes 2, not 3, because the earlier number is
    // dropped.
    anna->SetDBContent(MakePhoneContactXML(QStringLiteral("Анна Б"), QStringLiteral("a@b.c"), QString(),
                                           PhoneList({"111", "222"}), ptMobile));
    EXPECT_EQ(anna->ElName(), QStringLiteral("Анна Б"));
    EXPECT_EQ(anna->Phones().GetCount(), 2);
    EXPECT_EQ(anna->Email(), QStringLiteral("a@b.c"));
}
