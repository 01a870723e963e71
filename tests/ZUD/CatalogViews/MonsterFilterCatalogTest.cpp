// The catalogue page: its extra parameters, the organisation tree's rows (a root member of a
// department only under the department, members by caption), the tree request's error and
// the offline search typed into the page.
#include "ZUD/CatalogViews/MonsterFilterCatalog.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each row gives a parameter string with the tab and text it must yield. A doubled quote inside
// the quoted value becomes one quote, so "a""b" reads as a"b, and a semicolon inside the quotes
// does not end the value, so "x;y" survives whole. The two fields may come in either order. A tab
// of 7 or the non-number x gives 0, and the bad tab does not stop the search text from being read.
TEST(CatalogPageParamsTest, TabAndQuotedSearchText)
{
    const struct {
        const char *Params;
        Integer Tab;
        const char *Text;
    } cases[] = {
        {"defPage=2;searchText=\"a\"\"b\";", 2, "a\"b"},
        {"defPage=1;", 1, ""},
        {"searchText=\"x;y\";defPage=0;", 0, "x;y"},
        {"defPage=7;searchText=\"z\";", 0, "z"},
        {"defPage=x;", 0, ""},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        // Both outputs start with values that no row expects, so a row passes only if the parser
        // writes both of them, the empty string included.
        Integer tab = -1;
        QString text = QStringLiteral("old");
        ParseCatalogPageExParams(QString::fromUtf8(c.Params), tab, text);
        EXPECT_EQ(tab, c.Tab) << c.Params;
        EXPECT_EQ(text, QString::fromUtf8(c.Text)) << c.Params;
    }
}

using TPageServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices,
                                               TSessionServices, TCatalogServices, TUIServicesSet, TCatalogViewsDataServices>;

// Builds the services, the catalogues and a host form for each test; MakePage then puts a page of
// the wanted kind on the form. Messages the page would show to the user land in FMessages instead,
// where the tests compare them.
class CatalogPageTest : public kyttest::DirectoryFixture
{
protected:
    void SetUp() override
    {
        // The services come up before the base fixture and go down after it, so the client and the
        // form live entirely within their lifetime.
        FServices = std::make_unique<TPageServices>();
        DirectoryFixture::SetUp();
        for (Integer cat : {1, 2, 4})
            FClient->EnsureExsistCatalog(cat);
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(100, 100, 420, 360);
        kyttest::UseTestFont(FForm->Font(), -13);
    }
    void TearDown() override
    {
        // The form goes before the base fixture and the services, in the reverse order of SetUp.
        // Page pointers got from MakePage must not be used after this.
        FForm.reset();
        DirectoryFixture::TearDown();
        FreeResourceImages();
        FServices.reset();
    }
    TMonsterFilterCatalog *MakePage(TCatalogPageKind aKind)
    {
        // The page is created with the form as its owner, and tests keep only a plain pointer that
        // they never delete.
        auto *page = new TMonsterFilterCatalog(FForm.get(), aKind);
        // Set before Show, so a message raised while the page is being shown is recorded too.
        page->OnShowMessage = TEvent<QString>([this](QString aText) { FMessages << aText; });
        page->Show();
        FForm->Show();
        // Focus, typing and rendering need a window that is really on screen. This is EXPECT and
        // not ASSERT because ASSERT returns without a value, which a function returning a pointer
        // cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm->Widget()));
        return page;
    }
    std::unique_ptr<TPageServices> FServices;
    std::unique_ptr<TForm> FForm;
    QStringList FMessages;
};

TEST_F(CatalogPageTest, TheTreeListsDepartmentMembersOnlyThereSortedByCaption)
{
    // Яков (2) stands both among the root members and in the department, while Анна (1) is only at
    // the root. The row ids are the low digits of the long numbers: 281000000003 gives 3,
    // 287000000500 gives 500.
    GetDarvoCatalogRCV()->ApplyPagesForTest(
        {QByteArray(R"({"info":{"name_1":"Орг"},"members":[{"zariraz":"281000000002","name_0":"Яков"},{"zariraz":"281000000001","name_0":"Анна"}],
            "subgroups":{"departments":[{"info":{"zariraz":"288000000010","name_1":"Отдел"},
              "members":[{"zariraz":"281000000003","name_0":"Борис"},{"zariraz":"281000000002","name_0":"Яков"}]}]}})")},
        QStringLiteral("287000000500"));
    TMonsterFilterCatalog *page = MakePage(cpkCatalog);
    page->reloadCurrPage();
    std::vector<Integer> ids;
    for (TBaseElement *e : page->RowElements())
        ids.push_back(e->ElID());
    // Read from the top: the root 500, Анна 1, the department 10, then its members Борис 3 and
    // Яков 2. Having 3 before 2 shows that the order follows the caption and not the id, and 2
    // appears once, under the department. On failure the captions are printed, as bare ids say
    // little.
    EXPECT_EQ(ids, std::vector<Integer>({500, 1, 10, 3, 2})) << page->RowCaptions().join(QLatin1Char('|')).toStdString();
}

TEST_F(CatalogPageTest, ATreeErrorIsShownWithItsStatus)
{
    TMonsterFilterCatalog *page = MakePage(cpkCatalog);
    // SendMessage returns only after the page has handled the message, so the checks need no
    // waiting. The first parameter carries the status, which ends up in the text; 200 adds no
    // message, so the count stays at 1.
    SendMessage(page->Handle(), WM_CATALOG_TREE_DONE, 404, 0);
    EXPECT_EQ(FMessages, QStringList({QStringLiteral("Ошибка загрузки справочника №404")}));
    EXPECT_FALSE(page->ProgressShown());
    SendMessage(page->Handle(), WM_CATALOG_TREE_DONE, 200, 0);
    EXPECT_EQ(FMessages.size(), 1);
}

TEST_F(CatalogPageTest, EnterOfflineSaysSoAndQueuesNothing)
{
    TMonsterFilterCatalog *page = MakePage(cpkSearhInCatalog);
    page->reloadCurrPage();
    ASSERT_NE(page->Edit()->EditControl(), nullptr);
    QWidget *edit = page->Edit()->EditControl()->Widget();
    // Keys go to the inner edit control, which takes focus first, as when a user clicks into it.
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("Ivan"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The answer may come after the key press has returned, so the test waits up to 5 seconds for
    // the first message and then requires it to be the only one.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FMessages.isEmpty(); }, 5000));
    EXPECT_EQ(FMessages, QStringList({QStringLiteral("Ombrelia не в сети.\r\nДля выполнения операции войдите в сеть")}));
    // The refused search keeps what was typed and leaves no progress indicator behind.
    EXPECT_EQ(page->SearchText(), QStringLiteral("Ivan"));
    EXPECT_FALSE(page->ProgressShown());
    EXPECT_EQ(page->StrKey(), QStringLiteral("elements_search"));
}

// The search tabs are icons on the page's dark band: each is made out at 3:1 at least
// against what it is drawn on, the pressed tab too.
TEST_F(CatalogPageTest, TheSearchTabIconsStandOutOnTheirBand)
{
    TMonsterFilterCatalog *page = MakePage(cpkSearhInCatalog);
    page->reloadCurrPage();
    // Colours are measured on the rendered pixels, so the check covers whatever the page really
    // paints, whichever theme or picture it comes from.
    const QImage shot = kyttest::RenderWidget(page->Widget());
    for (TCatalogPageWhat what : {cpwUsers, cpwOrgs, cpwLines}) {
        SCOPED_TRACE(static_cast<int>(what));
        TRFIButton *tab = page->TabButton(what);
        ASSERT_NE(tab, nullptr);
        const TRect r = tab->ItemRect(false);
        ASSERT_FALSE(r.IsEmpty());
        // The background is sampled one pixel inside the tab's top left corner. An icon that
        // reached that corner would be taken for the background and spoil the measurement.
        const TColor back = kyttest::ColorAt(shot, r.Left + 1, r.Top + 1);
        const TColor ink = kyttest::InkColor(shot, back, r);
        // Equal colours would mean that no icon was found in the tab, so this is checked apart
        // from the contrast.
        ASSERT_NE(ink, back);
        EXPECT_GE(kyttest::ContrastRatio(ink, back), 3.0) << std::hex << ink << " on " << back;
    }
}

} // namespace
