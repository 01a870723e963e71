/*
 * Checks the catalogues that drive behaviour from stored text: settings, bond styles, task users,
 * document skins, keywords and local elements. The tests write elements through the fixture's
 * Stored, then read them back through the catalogue objects or free helpers. Settings live in
 * catalogue 7 and are found by the type tag inside their content, not by element name. Where a
 * change must be announced, the messages gathered in FSeen are counted, so a test clears that list
 * or pumps the event loop at the right moment.
 */
#include "tests/ZUD/Catalog/DirectoryFixture.h"

#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/UnitCatalogFinance.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"

namespace {

using kyttest::DirectoryFixture;

// Builds a setting's content: the type tag used to find it, followed by the tags that hold its
// values.
QString Setting(const QString &aType, const QString &aBody = QString())
{
    return QStringLiteral("<KYT_SETTINGS_TYPE>") + aType + QStringLiteral("</KYT_SETTINGS_TYPE>") + aBody;
}

TEST_F(DirectoryFixture, SettingsAreFoundUnderTheOrganisationNameFirstThenThePlainType)
{
    // Organisation 4:77 in this fixture.
    Stored(7, 1, QStringLiteral("a"), Setting(QStringLiteral("KYT_SERVERS"), QStringLiteral("<ua>plain</ua>")));
    // The suffix is the organisation's catalogue and element number, 4 and 77. The plain
    // KYT_SERVERS setting was stored before this one with a lower number, so taking the first
    // match would give the wrong value.
    Stored(7, 2, QStringLiteral("b"), Setting(QStringLiteral("KYT_SERVERS_4_77"), QStringLiteral("<ua>own</ua>")));
    Stored(7, 3, QStringLiteral("c"), Setting(QStringLiteral("ONLY_PLAIN"), QStringLiteral("<ua>plain only</ua>")));
    Stored(7, 4, QStringLiteral("d"), Setting(QStringLiteral("CONTROL_VERSION_MDARVO"), QStringLiteral("<ua>v</ua>")));
    // The last argument marks the element as deleted. It has the lower number of the two, so the
    // search must go on past it to reach "second".
    Stored(7, 5, QStringLiteral("e"), Setting(QStringLiteral("TWICE"), QStringLiteral("<ua>first</ua>")), 1);
    Stored(7, 6, QStringLiteral("f"), Setting(QStringLiteral("TWICE"), QStringLiteral("<ua>second</ua>")));

    const struct {
        const char *Type;
        const char *Want;
    } cases[] = {
        {"KYT_SERVERS", "own"},
        {"ONLY_PLAIN", "plain only"},
        {"CONTROL_VERSION_MDARVO", "none"}, // never under the plain type
        {"TWICE", "second"},                // the deleted one is passed over
        {"MISSING", "none"},
    };
    // "none" is the caller's default, so it shows that no usable setting was found. A null client,
    // checked below, gives the same default.
    for (const auto &c : cases)
        EXPECT_EQ(GetSettingsTagValue(FClient.get(), QString::fromLatin1(c.Type), QStringLiteral("ua"), QStringLiteral("none")),
                  QString::fromUtf8(c.Want))
            << c.Type;
    EXPECT_EQ(GetSettingsTagValue(nullptr, QStringLiteral("KYT_SERVERS"), QStringLiteral("ua"), QStringLiteral("none")), QStringLiteral("none"));
}

TEST_F(DirectoryFixture, AChangedSettingIsAnnouncedAndItsSubscribersReloadBeforeTheChangeListEmpties)
{
    auto *bonds = dynamic_cast<TCatalogBonds *>(FClient->EnsureExsistCatalog(28));
    ASSERT_NE(bonds, nullptr);
    Stored(28, 9, QStringLiteral("bond"), QStringLiteral("<status>3</status>"));
    auto *bond = dynamic_cast<TBondElement *>(FClient->GetElementByID(9, 28));
    ASSERT_NE(bond, nullptr);
    EXPECT_EQ(bond->GetStyleObj(), nullptr); // no styles yet; the catalogue subscribes now
    // Messages from the set-up above are dropped, so the count below covers just the storing of
    // the style setting. The GetStyleObj call has to come before that, since it makes the
    // catalogue subscribe.
    FSeen.clear();

    // The count tag says how many numbered pairs follow, where k is a bond status and s its style
    // text. Status 3 gets bold for CatStyle, status 6 a blank style, and status 4 italic for
    // TerStyle.
    const QString styles = Setting(QStringLiteral("KYT_BOND_STATUS_STYLE"),
                                   QStringLiteral("<count_bondstatusstyle>3</count_bondstatusstyle>"
                                                  "<bondstatusstyle_k_0>3</bondstatusstyle_k_0><bondstatusstyle_s_0>catFontStyle:fsBold;</bondstatusstyle_s_0>"
                                                  "<bondstatusstyle_k_1>6</bondstatusstyle_k_1><bondstatusstyle_s_1> </bondstatusstyle_s_1>"
                                                  "<bondstatusstyle_k_2>4</bondstatusstyle_k_2><bondstatusstyle_s_2>terFontStyle:fsItalic;</bondstatusstyle_s_2>"));
    Stored(7, 20, QStringLiteral("st"), styles);
    EXPECT_EQ(Count(RM_KYTSETTINGS_CHANGED), 1);
    // The bond was not stored again, yet the same object that had no style now has one, so the
    // earlier empty answer must not be kept after the setting changes.
    TStyleObj *style = bond->GetStyleObj();
    ASSERT_NE(style, nullptr);
    EXPECT_TRUE(style->CatStyle.HasFontStyle(sfsBold));
    EXPECT_EQ(bonds->GetStatusStyle(bond)->Key, QStringLiteral("3"));

    // Entry 1 is blank: of three entries two styles, and status 6 has none.
    Stored(28, 10, QStringLiteral("bond6"), QStringLiteral("<status>6</status>"));
    EXPECT_EQ(FClient->GetElementByID(10, 28)->GetStyleObj(), nullptr);
    Stored(28, 11, QStringLiteral("bond4"), QStringLiteral("<status>4</status>"));
    // Status 4 comes after the blank entry, so a blank one must be skipped without ending the
    // reading of the list.
    ASSERT_NE(FClient->GetElementByID(11, 28)->GetStyleObj(), nullptr);
    EXPECT_TRUE(FClient->GetElementByID(11, 28)->GetStyleObj()->TerStyle.HasFontStyle(sfsItalic));
}

TEST_F(DirectoryFixture, TaskVipUsersComeFromTheTaskSettingOfTheCurrentOrganisation)
{
    // The setting is chosen by the current user's GUID, made here from element 77 of catalogue 4.
    // The type TASKS_SYSTEM_77 carries the element number alone, unlike KYT_SERVERS_4_77 above.
    SetCurrentUserGUID(MakeElementGUID(77, 4));
    // The GUID is set through a free function and outlives the fixture's objects, so it is reset
    // on leaving the scope, even when an ASSERT returns early.
    kyttest::TScopeExit restore([] { SetCurrentUserGUID(TGUID()); });
    Stored(7, 1, QStringLiteral("tasks"), Setting(QStringLiteral("TASKS_SYSTEM_77"), QStringLiteral("<vipusers>2:15,1:16,2:17</vipusers>")));
    auto *settings = dynamic_cast<TCatalogSettings *>(FClient->GetCatalogByID(7));
    ASSERT_NE(settings, nullptr);
    // Of 2:15, 1:16 and 2:17 the references to catalogue 2 remain, as bare element numbers; 1:16
    // is not a user and is dropped.
    EXPECT_EQ(settings->TaskVipUsList(), (TIntIDs{15, 17}));
}

TEST_F(DirectoryFixture, SkinsAreFoundByDocumentTypeForFilledTemplates)
{
    // A deleted skin with the same document type comes first, so the lookup has to pass over it to
    // find number 2.
    Stored(14, 1, QStringLiteral("old"), QStringLiteral("<KYT_DE_DOCUMENT_TYPE>DOC_X</KYT_DE_DOCUMENT_TYPE>skin-old<edit "), 1);
    Stored(14, 2, QStringLiteral("new"), QStringLiteral("<KYT_DE_DOCUMENT_TYPE>DOC_X</KYT_DE_DOCUMENT_TYPE>skin-new<edit "));
    auto *skins = dynamic_cast<TCatalogSkins *>(FClient->GetCatalogByID(14));
    ASSERT_NE(skins, nullptr);
    EXPECT_EQ(skins->GetElementByType(QStringLiteral("DOC_X"))->ElID(), 2);
    // The document type is compared with regard to case.
    EXPECT_EQ(skins->GetElementByType(QStringLiteral("doc_x")), nullptr);
    Stored(3, 5, QStringLiteral("doc"), QStringLiteral("<KYT_DE_DOCUMENT_TYPE>DOC_X</KYT_DE_DOCUMENT_TYPE><edit mine"));
    EXPECT_EQ(FClient->GetFilledSkinByID(5, 3), QStringLiteral("<KYT_DE_DOCUMENT_TYPE>DOC_X</KYT_DE_DOCUMENT_TYPE>skin-new<edit mine"));
}

TEST_F(DirectoryFixture, KeywordsAreKeptAndFoundInTheirNormalisedForm)
{
    Stored(11, 1, QStringLiteral("Бизнес-Центр Plus"), QString());
    auto *keywords = dynamic_cast<TKeywordsCatalog *>(FClient->GetCatalogByID(11));
    ASSERT_NE(keywords, nullptr);
    // FindElementByKeyword expects a key that is already normalised: lower case, without hyphens
    // or spaces. The original spelling therefore finds nothing, while ViewName still returns it.
    TBaseElement *e = keywords->FindElementByKeyword(QStringLiteral("бизнесцентрplus"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ViewName(), QStringLiteral("Бизнес-Центр Plus"));
    EXPECT_EQ(keywords->FindElementByKeyword(QStringLiteral("Бизнес-Центр Plus")), nullptr);
}

// The keyword routines of a lists object find keywords by their normalised form and keep
// of a typed list only the keywords not known yet.
TEST_F(DirectoryFixture, KeywordRoutinesOfAListsObject)
{
    TListsOfElements lists(FClient.get());
    TListsOfElements noClient(nullptr);
    noClient.SetCatalogClient(nullptr);
    EXPECT_EQ(FindKeywordElement(&lists, QStringLiteral("налоги")), nullptr); // makes the catalogue
    EXPECT_NE(FClient->GetCatalogByID(11), nullptr);
    TBaseElement *tax = Stored(11, 1, QStringLiteral("Налоги"), QString());
    Stored(11, 2, QStringLiteral("Бизнес-Центр Plus"), QString());
    // Unlike the catalogue's own method, FindKeywordElement normalises the text itself, so any
    // case will do. Text of just blanks and hyphens normalises to nothing and finds no element.
    EXPECT_EQ(FindKeywordElement(&lists, QStringLiteral("НАЛОГИ")), tax);
    EXPECT_EQ(FindKeywordElement(&lists, QStringLiteral(" -- ")), nullptr);
    EXPECT_EQ(FindKeywordElement(&noClient, QStringLiteral("налоги")), nullptr);
    EXPECT_EQ(FindKeywordElement(nullptr, QStringLiteral("налоги")), nullptr);

    // Both commas and semicolons separate keywords. In the third row налоги and бизнес центр plus
    // are already stored, the latter with a hyphen, and the empty last part is dropped, so Аудит
    // and Право remain. New keywords are not compared with each other, so "а,а" counts as 2.
    const struct
    {
        const char *Text;
        const char *Left;
        int Count;
    } cases[] = {
        {"", "", 0},
        {"налоги", "", 0},
        {" Аудит ; налоги,бизнес центр plus, Право ,", "Аудит | Право", 2},
        {"--;;, ,Новое", "Новое", 1},
        {"а,а", "а | а", 2},
    };
    for (const auto &c : cases) {
        // GetNewCount rewrites its text argument with the remaining keywords, joined by the given
        // separator, so each row needs a fresh string.
        QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(GetNewCount(&lists, text, QStringLiteral(" | ")), c.Count) << c.Text;
        EXPECT_EQ(text, QString::fromUtf8(c.Left)) << c.Text;
    }
    QString text = QStringLiteral("налоги, новое");
    EXPECT_EQ(GetNewCount(&noClient, text, QStringLiteral(",")), 2); // nothing is known without a client
    EXPECT_EQ(text, QStringLiteral("налоги,новое"));
}

TEST_F(DirectoryFixture, LocalElementsKeepTheirPriorityAndPostSubCaptionChangesOnce)
{
    auto *fake = dynamic_cast<TFakeCatalog *>(FClient->FakeCatalog());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->addFakeElement(5, QStringLiteral("five"), 0)->Priority(), 0);
    TBaseElement *e = fake->addFakeElement(6, QStringLiteral("six"), 7);
    EXPECT_EQ(e->Priority(), 7);
    EXPECT_EQ(e->ElName(), QStringLiteral("six"));
    auto *fe = dynamic_cast<TFakeElement *>(e);
    ASSERT_NE(fe, nullptr);
    fe->SetSubCaption(QStringLiteral("sub"));
    // Setting the same text again must not post a second message.
    fe->SetSubCaption(QStringLiteral("sub"));
    // The change is posted and not sent at once, so the event loop has to run before the messages
    // are counted.
    kyttest::Pump(20);
    ASSERT_EQ(Count(RM_IMAGE_CHANGED), 1);
    // The message carries -1 in WParam and the element number in LParam. It comes from element 6,
    // as element 5 had no caption set.
    EXPECT_EQ(FSeen.back().WParam, static_cast<WPARAM>(-1));
    EXPECT_EQ(FSeen.back().LParam, 6);
}

} // namespace
