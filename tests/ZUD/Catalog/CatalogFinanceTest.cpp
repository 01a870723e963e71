/*
 * Exercises the financial catalogues: currencies and their rates, bonds whose status captions come
 * from a form template, and stocks with their issuers. Each test stores elements by catalogue, id,
 * name and content, then casts them to the class it expects, so a null cast means that the
 * catalogue made another kind. Storing the same id again gives the existing element new content,
 * and the bond tests use this to see that captions follow it.
 */
#include "tests/ZUD/Catalog/DirectoryFixture.h"

#include "ZUD/Catalog/UnitCatalogFinance.h"

namespace {

using kyttest::DirectoryFixture;

TEST(CatalogFinance, FloatTagsTakeEitherDecimalMarkAndRoundToThreePlaces)
{
    // Halves go to the even neighbour: 0.0005 is half a thousandth and becomes 0, while 0.0015 is
    // one and a half and becomes 0.002. The default of -7 cannot be mistaken for any of the values
    // read.
    const struct {
        const char *Value;
        double Want;
    } cases[] = {{"91,23456", 91.235}, {"91.23456", 91.235}, {"2", 2.0}, {"0.0005", 0.0}, {"0.0015", 0.002}, {"abc", -7.0}, {"", -7.0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(GetContentTagFloat(QStringLiteral("v"), QStringLiteral("<v>") + QString::fromLatin1(c.Value) + QStringLiteral("</v>"), -7.0),
                         c.Want)
            << c.Value;
}

TEST_F(DirectoryFixture, CurrenciesReadTheirContentAndNeverDivideByAnUnknownRate)
{
    auto *usd = dynamic_cast<TCurrencyElement *>(
        Stored(5, 1, QStringLiteral("USD"), QStringLiteral("<iso_text>USD</iso_text><iso_number>840</iso_number><exchange_rate>91,23456</exchange_rate>")));
    ASSERT_NE(usd, nullptr);
    // Content that lacks the tag gives 0, while a currency with no content at all, below, gets the
    // defaults of the rouble: two minor digits, rate 1 and RUB.
    EXPECT_EQ(usd->IsoMinorUnit(), 0);
    EXPECT_DOUBLE_EQ(usd->ExchangeRate(), 91.235);
    auto *empty = dynamic_cast<TCurrencyElement *>(Stored(5, 2, QStringLiteral("X"), QString()));
    EXPECT_EQ(empty->IsoMinorUnit(), 2);
    EXPECT_DOUBLE_EQ(empty->ExchangeRate(), 1.0);
    EXPECT_EQ(empty->IsoText(), QStringLiteral("RUB"));

    auto *norate = dynamic_cast<TCurrencyElement *>(Stored(5, 3, QStringLiteral("EUR"), QStringLiteral("<iso_text>EUR</iso_text>")));
    // Content without a rate gives 0, not 1, and a rate of 0 stands for unknown.
    EXPECT_DOUBLE_EQ(norate->ExchangeRate(), 0.0);
    // The result is one rate divided by the other: 91.235 / 1.
    EXPECT_DOUBLE_EQ(usd->ConvertToA(empty), 91.235);
    EXPECT_DOUBLE_EQ(usd->ConvertToA(norate), 0.0); // unknown, not infinite
    EXPECT_DOUBLE_EQ(norate->ConvertToA(usd), 0.0);
    EXPECT_DOUBLE_EQ(usd->ConvertToA(nullptr), 0.0);
}

TEST_F(DirectoryFixture, UnknownCurrencyNamesGetOneTemporaryElementEach)
{
    auto *c = dynamic_cast<TCatalogCurrencies *>(FClient->EnsureExsistCatalog(5));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->BaseCurrency()->ElName(), QStringLiteral("RUB"));
    EXPECT_EQ(c->BaseCurrency()->ElID(), 0);
    Stored(5, 4, QStringLiteral("RUB"), QStringLiteral("<iso_text>RUB</iso_text>"));
    EXPECT_EQ(c->BaseCurrency()->ElID(), 4);

    Stored(5, 10, QStringLiteral("USD"), QString());
    TBaseElement *cny = c->GetElementByName(QStringLiteral("CNY"));
    ASSERT_NE(cny, nullptr);
    // Unknown names get ids counting down from -1, which keeps them apart from the stored ids used
    // here. Asking for CNY again must find the same element although its name is now CNY_TEMP, or
    // each lookup would add another.
    EXPECT_EQ(cny->ElID(), -1);
    EXPECT_EQ(cny->ElName(), QStringLiteral("CNY_TEMP"));
    EXPECT_EQ(c->GetElementByName(QStringLiteral("CNY")), cny);
    EXPECT_EQ(c->GetElementByName(QStringLiteral("INR"))->ElID(), -2);
    EXPECT_EQ(c->GetElementByName(QStringLiteral("USD"))->ElID(), 10);
}

TEST_F(DirectoryFixture, BondStatusesComeFromTheTemplateAndFollowEveryNewContent)
{
    auto *early = dynamic_cast<TBondElement *>(Stored(28, 4, QStringLiteral("e"), QStringLiteral("<status>3</status><bond_issuer>И</bond_issuer>")));
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->BondStatusCaption(), QStringLiteral("В обращении")); // built-in, no template yet
    // Values and options pair up by position: 3 goes with "Торгуется", 77 with "Новый", and 78 has
    // no partner.
    Stored(14, 1, QStringLiteral("bond info"),
           QStringLiteral("<KYT_DE_DOCUMENT_TYPE>DOC_BOND_INFO</KYT_DE_DOCUMENT_TYPE>"
                          "<INPUT TYPE=\"SELECT\" NAME=\"status\" VALUES=\"3|77|78\" OPTIONS=\"Торгуется|Новый\">"));
    auto *bond = dynamic_cast<TBondElement *>(Stored(28, 5, QStringLiteral("x"), QStringLiteral("<status>3</status><bond_issuer>ОАО Завод</bond_issuer><issue_number>02</issue_number>")));
    ASSERT_NE(bond, nullptr);
    // The name is built from the issuer and the issue number and replaces the stored "x".
    EXPECT_EQ(bond->ElName(), QStringLiteral("ОАО Завод 02"));
    EXPECT_EQ(bond->BondStatusCaption(), QStringLiteral("Торгуется"));

    // A later content with another status shows that status.
    Stored(28, 5, QStringLiteral("x"), QStringLiteral("<status>5</status><bond_issuer>ОАО Завод</bond_issuer>"));
    // The template does not list 5, so its caption shows that the built-in statuses remain beside
    // those of the template.
    EXPECT_EQ(bond->BondStatusCaption(), QStringLiteral("Реструктурирован"));
    EXPECT_EQ(bond->BondStatusCaption().at(2), QChar(0x0441)); // Cyrillic, not Latin "c"

    auto *bonds = dynamic_cast<TCatalogBonds *>(FClient->GetCatalogByID(28));
    QString caption;
    ASSERT_TRUE(bonds->GetBondStatus(QStringLiteral("78"), true, caption));
    EXPECT_EQ(caption, QString()); // more keys than captions: the last has an empty one
    // Asked this way, the list answers an unknown status with the key itself, whereas a bond with
    // the same status, below, shows an empty caption.
    ASSERT_TRUE(bonds->GetBondStatus(QStringLiteral("99"), true, caption));
    EXPECT_EQ(caption, QStringLiteral("99"));

    Stored(28, 6, QStringLiteral("y"), QStringLiteral("<status>99</status><bond_issuer>И</bond_issuer>"));
    EXPECT_EQ(dynamic_cast<TBondElement *>(FClient->GetElementByID(6, 28))->BondStatusCaption(), QString());
}

TEST_F(DirectoryFixture, BondsGroupUnderTheirType)
{
    TBaseElement *type = Stored(26, 1, QStringLiteral("Корпоративные"), QString());
    auto *bond = dynamic_cast<TBondElement *>(Stored(28, 5, QStringLiteral("x"), QString()));
    // A bond keeps its type apart from its parents: the link sets GroupElement and leaves the
    // parent count at 0, and RemoveParent clears it again.
    bond->AddParent(type, false);
    EXPECT_EQ(bond->GroupElement(), type);
    EXPECT_EQ(bond->ParentsCount(), 0);
    bond->RemoveParent(type);
    EXPECT_EQ(bond->GroupElement(), nullptr);
}

TEST_F(DirectoryFixture, StocksAreNamedSortedAndDescribedByKind)
{
    TBaseElement *emitent = Stored(46, 1, QStringLiteral("Завод"), QStringLiteral("<inn>7700000000</inn><company_name_full>ПАО Завод</company_name_full>"));
    auto *bond = dynamic_cast<TStockElement *>(Stored(47, 1, QStringLiteral("RU000A"), QStringLiteral("<isin>RU000A</isin><inner_type>bond</inner_type>")));
    auto *pref = dynamic_cast<TStockElement *>(Stored(47, 2, QStringLiteral("p"), QStringLiteral("<inner_type>pref_stock</inner_type>")));
    auto *common = dynamic_cast<TStockElement *>(Stored(47, 3, QStringLiteral("c"), QStringLiteral("<inner_type>comm_stock</inner_type>")));
    auto *odd = dynamic_cast<TStockElement *>(Stored(47, 4, QStringLiteral("o"), QStringLiteral("<inner_type>etf</inner_type>")));
    ASSERT_TRUE(bond && pref && common && odd);
    // The name of the kind replaces the stored name.
    EXPECT_EQ(bond->ElName(), QStringLiteral("Облигация"));
    EXPECT_EQ(odd->InnerKind(), sekUnknown);
    // Stocks come first, then bonds, then unknown kinds. Common and preferred stocks rank the
    // same.
    EXPECT_EQ(pref->compareByPriorityWith(bond), -1);
    EXPECT_EQ(common->compareByPriorityWith(pref), 0);
    EXPECT_EQ(bond->compareByPriorityWith(odd), -1);
    EXPECT_EQ(odd->compareByPriorityWith(bond), 1);

    common->AddParent(emitent, true);
    // One key=value pair per line, split by CR LF. The company name and the tax number come from
    // the parent, which is why the issuer is linked first.
    EXPECT_EQ(common->getExtendedTagValues(QString()),
              QStringLiteral("str_inner_type=Акция прив\r\ncompany_name_full=ПАО Завод\r\ninn=7700000000"));
    EXPECT_EQ(common->GroupElement(), emitent);
    EXPECT_EQ(odd->getExtendedTagValues(QString()), QString());
}

} // namespace

// A bond whose status the list does not know shows an empty caption; however often its
// content is read again, and however many bonds carry that status, the list gains one pair.
TEST_F(DirectoryFixture, AnUnknownBondStatusAddsOnePairOnce)
{
    auto *bonds = dynamic_cast<TCatalogBonds *>(FClient->EnsureExsistCatalog(28));
    ASSERT_NE(bonds, nullptr);
    // Counted before any bond is stored, so the check does not depend on how many statuses are
    // built in.
    const int known = bonds->BondStatuses()->Count();
    const QString content = QStringLiteral("<status>99</status><bond_issuer>И</bond_issuer>");
    // Five rounds read the content again for bond 7 and store a new bond with an id from 8 to 12,
    // which makes ten readings and one new pair.
    for (int parse = 0; parse < 5; ++parse) {
        auto *bond = dynamic_cast<TBondElement *>(Stored(28, 7, QStringLiteral("b"), content));
        ASSERT_NE(bond, nullptr);
        EXPECT_EQ(bond->BondStatusCaption(), QString());
        EXPECT_EQ(dynamic_cast<TBondElement *>(Stored(28, 8 + parse, QStringLiteral("c"), content))->BondStatusCaption(), QString());
    }
    EXPECT_EQ(bonds->BondStatuses()->Count(), known + 1);
}
