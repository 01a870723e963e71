// The main window's browser page and home tiles in a navigation, over a stand-in browser:
// the page bridge stores a material only from a page of the web interface in the
// add-material page, and goes back; the home tiles switch the main state.
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "ZUD/MainWindows/MonsterWebView.h"
#include "ZUD/MainWindows/RFDefPage.h"
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"
#include "ZUD/MainWindows/RFLiveMsgView.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFPicture.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/Data/WebBridge.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/DarvoTestViews.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using kyttest::WaitUntil;

namespace {

QStringList *gWebViewsLoaded = nullptr;              // static: test hook
TWebBrowserHost *gWebViewsHost = nullptr;            // static: test hook

class TWebViewsBrowser : public TWebBrowser
{
public:
    explicit TWebViewsBrowser(QWidget *aParent) : FWidget(new QWidget(aParent)) {}
    QWidget *Widget() const override { return FWidget; }
    void Load(const QString &aUrl) override { *gWebViewsLoaded << aUrl; }
    QString Url() const override { return gWebViewsLoaded->isEmpty() ? QString() : gWebViewsLoaded->last(); }
    bool CanGoBack() const override { return false; }
    void GoBack() override {}
    bool Close() override { return true; }

private:
    QWidget *FWidget;
};

TWebBrowser *MakeWebViewsBrowser(QWidget *aParent, TWebBrowserHost *aHost)
{
    gWebViewsHost = aHost;
    return new TWebViewsBrowser(aParent);
}

class TWebViewsData : public kytstub::TQuietNaviData
{
public:
    mutable std::vector<TWebMaterial> Stored;
    bool Organisation = false;
    bool StoreWebMaterial(const TWebMaterial &aMaterial, const QString &) const override
    {
        Stored.push_back(aMaterial);
        return true;
    }
    bool UserGroupIsOrganisation() const override { return Organisation; }
    TBaseElement *Me = nullptr;
    mutable int EditorOpened = 0;
    Integer SignedInUserID() const override { return Me ? Me->ElID() : 0; }
    TBaseElement *SignedInUser() const override { return Me; }
    void EditOwnLiveMessage() const override { ++EditorOpened; }
};

class TWebViewsFactory : public TDarvoViewFactory
{
public:
    TWinControl *MakeView(TDarvoSubStateKind aKind, TWinControl *aParent) override
    {
        if (aKind == bsskNone)
            return new TRFDefPage(aParent);
        if (aKind >= bsskBrowserApp && aKind <= bsskBrowserCustomUrl)
            return new TMonsterWebView(aParent);
        return kyttest::TTestDarvoViewFactory().MakeView(aKind, aParent);
    }
};

struct WebViewsTest : ::testing::Test
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    kyttest::TScopedServices<TSDKUIServices, TUIServicesSet> Services;
    TBaseElement A{nullptr, 11};
    TBaseElement Channel{nullptr, 77};
    QStringList Loaded;
    TWebViewsData Data;
    TWebViewsFactory Factory;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    std::unique_ptr<TDarvoNavigation> Nav;

    void SetUp() override
    {
        gWebViewsLoaded = &Loaded;
        gWebViewsHost = nullptr;
        TUIServicesSet::Current()->MakeWebBrowser = &MakeWebViewsBrowser;
        SetWebInterfaceHost(QStringLiteral("web.example:8443"));
        A.Init(QStringLiteral("Анна"), QString(), 0);
        Channel.Init(QStringLiteral("Канал"), QString(), 0);
        Form->SetBounds(0, 0, 900, 600);
        Nav = std::make_unique<TDarvoNavigation>(Form.get(), TDarvoNavigation::dnvMainWindow, false, &Factory, Data.Held());
        Form->Show();
        ASSERT_TRUE(WaitUntil([this] { return Form->Widget()->windowHandle() && Form->Widget()->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        Nav.reset();
        Form.reset();
        gWebViewsLoaded = nullptr;
    }
    TDarvoSubState *Sub() const { return Nav->DarvoSubStateView(); }
    void ShowPage(TDarvoSubStateKind aKind, TBaseElement *aElement, const QString &aParams)
    {
        Nav->BackList()->initCurrentPage(aKind, aElement, true, QString(), aParams);
        Sub()->BeginMonsterUpdate();
        Sub()->SetExParams(aParams);
        Nav->SetSelectedElement(aElement);
        Sub()->SetSubStateKind(aKind);
        Sub()->EndMonsterUpdate();
    }
    QString MaterialLine() const
    {
        return QStringLiteral("{\"status\":true,\"error_code\":0,\"darvo_material_id\":4242,\"news_info\":{"
                              "\"original_creator_id\":\"%1\",\"original_placement_id\":\"%2\"},\"original_title\":\"T\"}")
            .arg(MakeElementCode(2, 5), MakeElementCode(4, 77));
    }
};

TEST_F(WebViewsTest, AMaterialPublishedInTheAddMaterialPageIsStoredAndTheViewGoesBack)
{
    ShowPage(bsskMessages, &A, QString());
    ShowPage(bsskBrowserAddNoticeNews, &Channel, QString());
    // The page of the channel loads once the view is shown.
    ASSERT_TRUE(WaitUntil([&] { return !Loaded.isEmpty(); }));
    EXPECT_TRUE(Loaded.last().startsWith(QStringLiteral("https://web.example:8443/"))) << qPrintable(Loaded.last());
    EXPECT_TRUE(Loaded.last().contains(QStringLiteral("material_id=0"))) << qPrintable(Loaded.last());
    ASSERT_NE(gWebViewsHost, nullptr);
    gWebViewsHost->WebBridgeMessage(MaterialLine(), Loaded.last());
    ASSERT_EQ(Data.Stored.size(), 1u);
    EXPECT_EQ(Data.Stored[0].MaterialID, 4242);
    EXPECT_EQ(Data.Stored[0].ForumID, 77);
    EXPECT_EQ(Data.Stored[0].ForumCatID, 4);
    EXPECT_EQ(Sub()->SubStateKind(), bsskMessages);
}

// The line counts only when the page that wrote it (its main frame, as the engine hands it
// over) is a page of the web interface, and stores only in the add-material page; a console
// line, whatever script says it wrote it, counts for nothing (a frame of another site inside
// the web interface's page writes there, and chooses the source it gives).
TEST_F(WebViewsTest, ABridgeLineCountsOnlyFromTheWebInterfacesPageAndStoresOnlyInTheAddMaterialPage)
{
    struct TCase
    {
        const char *Name;
        const char *Url;
        bool WentBack;
    };
    const char *const web = "https://web.example:8443/news/create";
    const TCase cases[] = {
        {"another origin", "https://other.example/news/create", false},
        {"same host over http", "http://web.example:8443/news/create", false},
        {"another port", "https://web.example:9443/news/create", false},
        {"web interface, another page", web, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Data.Stored.clear();
        ShowPage(bsskMessages, &A, QString());
        ShowPage(bsskBrowserCustomUrl, nullptr, QStringLiteral("url=\"%1\";").arg(QLatin1String(c.Url)));
        ASSERT_TRUE(WaitUntil([&] { return !Loaded.isEmpty() && Loaded.last() == QLatin1String(c.Url); })) << qPrintable(Loaded.join(QLatin1Char(' ')));
        ASSERT_NE(gWebViewsHost, nullptr);
        gWebViewsHost->WebBridgeMessage(MaterialLine(), QLatin1String(c.Url));
        EXPECT_TRUE(Data.Stored.empty());
        EXPECT_EQ(Sub()->SubStateKind(), c.WentBack ? bsskMessages : bsskBrowserCustomUrl);
    }
    // In the add-material page, console lines store nothing, whatever their source says.
    Data.Stored.clear();
    ShowPage(bsskMessages, &A, QString());
    ShowPage(bsskBrowserAddNoticeNews, &Channel, QString());
    ASSERT_TRUE(WaitUntil([&] { return !Loaded.isEmpty() && Loaded.last().contains(QStringLiteral("material_id=0")); }));
    for (const QString &source : {QStringLiteral("https://other.example/frame"), Loaded.last(), QString::fromLatin1(web) + QStringLiteral("/x.js")})
        gWebViewsHost->WebConsoleMessage(MaterialLine(), source, 1);
    EXPECT_TRUE(Data.Stored.empty());
    EXPECT_EQ(Sub()->SubStateKind(), bsskBrowserAddNoticeNews);
}

TEST_F(WebViewsTest, HomeTilesSwitchTheMainState)
{
    Data.Organisation = true;
    ShowPage(bsskNone, nullptr, QString());
    auto *home = dynamic_cast<TRFDefPage *>(Sub()->CreatedView(bsskNone));
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return home->Visible() && home->ContentDiv()->Count() == 6; }));
    // The column stands in the middle of the page, across and down, also after a resize.
    for (const Integer height : {home->Height(), home->Height() + 120}) {
        home->SetHeight(height);
        home->Format(false);
        const TRect column = home->ContentDiv()->ItemPaintRect(false);
        ASSERT_LT(column.Height(), home->ClientHeight());
        EXPECT_NEAR(column.Top + column.Bottom, home->ClientHeight(), 2) << height;
        EXPECT_NEAR(column.Left + column.Right, home->ClientWidth(), 2) << height;
    }
    // "Каналы": a real click on the tile.
    TRFIButton *tile = nullptr;
    for (Integer i = 0; i < home->ContentDiv()->Count(); ++i)
        if (auto *b = dynamic_cast<TRFIButton *>(home->ContentDiv()->GetItemByIndex(i)); b && b->Caption() == QStringLiteral("Каналы"))
            tile = b;
    ASSERT_NE(tile, nullptr);
    const TRect r = tile->ItemPaintRect(false);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - home->ScrollY());
    QTest::mouseMove(home->Widget(), at);
    QTest::mouseClick(home->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitUntil([&] { return Nav->DarvoMainStateView()->MainStateKind() == bmskLines; }));
}

// The home page's back button shows exactly when the navigation can go back; a real click
// on it goes back to the page before.
TEST_F(WebViewsTest, TheHomePagesBackButtonGoesBackToThePageBefore)
{
    ShowPage(bsskNone, nullptr, QString());
    auto *home = dynamic_cast<TRFDefPage *>(Sub()->CreatedView(bsskNone));
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return home->Visible(); }));
    EXPECT_EQ(home->BackButton()->Visible(), Nav->canGoBack());
    ShowPage(bsskMessages, &A, QString());
    ShowPage(bsskNone, nullptr, QString());
    ASSERT_TRUE(Nav->canGoBack());
    ASSERT_TRUE(WaitUntil([&] { return home->Visible() && home->BackButton()->Visible(); }));
    TWTSpeedButton *back = home->BackButton();
    const QPoint at(back->Left() + back->Width() / 2, back->Top() + back->Height() / 2);
    QTest::mouseMove(home->Widget(), at);
    QTest::mouseClick(home->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(WaitUntil([&] { return Sub()->SubStateKind() == bsskMessages; })) << int(Sub()->SubStateKind());
}

// The organisation of the configured home page, as the catalogue gives it.
class TOrgHomePage : public TDarvoHomePageInfo
{
public:
    TBaseElement *Org = nullptr;
    TBaseElement *MainCommunityElement() override { return Org; }
};

// A change of the home page's organisation in the catalogue rebuilds the tiles (its picture
// may have changed); a change of other elements, or in another catalogue, does not.
TEST_F(WebViewsTest, TheHomeTilesAreRebuiltWhenTheirOrganisationChanges)
{
    TBaseElement org{nullptr, 4001}, other{nullptr, 4002};
    TOrgHomePage settings;
    settings.Org = &org;
    ShowPage(bsskNone, nullptr, QString());
    auto *home = dynamic_cast<TRFDefPage *>(Sub()->CreatedView(bsskNone));
    ASSERT_NE(home, nullptr);
    home->HomePage = &settings;
    home->reloadAll(true);
    ASSERT_TRUE(WaitUntil([&] { return home->Visible() && home->ContentDiv()->Count() > 0; }));
    const struct
    {
        const char *Name;
        WPARAM Catalogue;
        TBaseElement *Changed;
        bool Rebuilt;
    } cases[] = {{"another element", 0, &other, false},
                 {"another catalogue", static_cast<WPARAM>(org.CatID() + 1), &org, false},
                 {"the organisation", 0, &org, true},
                 {"the organisation in its catalogue", static_cast<WPARAM>(org.CatID()), &org, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The first tile is marked; a rebuilt column has new tiles without the mark.
        auto *first = dynamic_cast<TRFIButton *>(home->ContentDiv()->GetItemByIndex(0));
        ASSERT_NE(first, nullptr);
        first->SetIntTag(4242);
        TElementPtrList changed{c.Changed};
        TMessage m{RM_CATALOG_CHANGED, c.Catalogue, reinterpret_cast<LPARAM>(&changed), 0};
        Sub()->OnKYTMessage(nullptr, m);
        auto *now = dynamic_cast<TRFIButton *>(home->ContentDiv()->GetItemByIndex(0));
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->IntTag() != 4242, c.Rebuilt);
    }
    home->HomePage = nullptr;
}

} // namespace

namespace {

class TNoteLiveMsgView : public TRFLiveMsgView
{
public:
    using TRFLiveMsgView::TRFLiveMsgView;
    QString Note;

protected:
    QString NoteOf(TUserElement *) const override { return Note; }
    Cardinal NoteDateOf(TUserElement *) const override { return Note.isEmpty() ? 0 : 1767000000; }
};

TEST_F(WebViewsTest, LiveMessageBarShowsByItsRuleAndExpandsOnItsArrow)
{
    TUserElement own{nullptr, 1001}, other{nullptr, 1002};
    own.Init(QStringLiteral("Я"), QString(), 0);
    other.Init(QStringLiteral("Борис"), QString(), 0);
    auto *bar = new TNoteLiveMsgView(Form.get());
    bar->OwnUserID = 1001;
    struct TCase
    {
        const char *Name;
        TUserElement *User;
        const char *Note;
        Integer Allow;
        bool Shown;
    };
    const TCase cases[] = {
        {"own, no note, allow 0", &own, "", 0, false},
        {"own, no note, allow 1: the invitation", &own, "", 1, true},
        {"other, no note, allow 1", &other, "", 1, false},
        {"other, note, allow 0", &other, "На встрече", 0, true},
        {"other, note, allow -1", &other, "На встрече", -1, false},
        {"other, blanks only, allow 0", &other, " \t\r\n ", 0, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        bar->Note = QString::fromUtf8(c.Note);
        bar->SetAllowVisible(c.Allow);
        bar->reloadBy(nullptr);
        bar->reloadBy(c.User);
        EXPECT_EQ(bar->Visible(), c.Shown);
    }

    // A two-line note: its first line with the arrow; the arrow shows it whole, at most 80 px high.
    bar->Note = QStringLiteral("Первая строка\r\nВторая строка\nТретья\nЧетвёртая\nПятая\nШестая\nСедьмая");
    bar->SetAllowVisible(0);
    bar->reloadBy(nullptr);
    bar->reloadBy(&other);
    ASSERT_TRUE(bar->Visible());
    EXPECT_TRUE(bar->OneLineMode());
    ASSERT_NE(bar->ExpandButton(), nullptr);
    const Integer oneLine = bar->Height();
    const TRect r = bar->ExpandButton()->ItemPaintRect(false);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - bar->ScrollY());
    QTest::mouseMove(bar->Widget(), at);
    QTest::mouseClick(bar->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitUntil([&] { return !bar->OneLineMode(); }));
    EXPECT_EQ(bar->ExpandButton(), nullptr);
    EXPECT_GT(bar->Height(), oneLine);
    EXPECT_LE(bar->Height(), 80);
    // Held to its largest height, the bar ends under a line, not through one.
    ASSERT_GT(bar->TotalHeight(), 80);
    const Integer h = bar->Height();
    for (Integer i = 0; i < bar->Items()->Count(); ++i) {
        TRFItem *item = bar->Items()->GetItemByIndex(i);
        const TRect r = item->ItemRect(false);
        auto *text = dynamic_cast<TRFIText *>(item);
        if (!text || text->LinesCount() <= 1) {
            EXPECT_FALSE(r.Top < h && r.Bottom > h) << i << ": " << r.Top << ".." << r.Bottom << " cut at " << h;
            continue;
        }
        // A text of several lines: each line as high as its line height, up from its bottom.
        for (Integer k = 0; k < text->LinesCount() - 1; ++k) {
            const Integer bottom = r.Bottom - k * text->LineHeight();
            EXPECT_FALSE(bottom - text->LineHeight() < h && bottom > h) << i << " line from the end " << k << " cut at " << h;
        }
    }
    // Long lines wrap beside the scroll bar, not under it.
    bar->Note = QStringLiteral("По срочным вопросам пишите Анне Сергеевне из отдела продаж: она в курсе всех текущих дел "
                               "и ответит в течение часа. ").repeated(3) + QStringLiteral("\nСпасибо!");
    bar->reloadBy(nullptr);
    bar->reloadBy(&other);
    ASSERT_NE(bar->ExpandButton(), nullptr);
    bar->DoLinkClick(bar->ExpandButton());
    ASSERT_FALSE(bar->OneLineMode());
    ASSERT_LT(bar->ClientWidth(), bar->Width()) << "the scroll bar shows";
    EXPECT_LE(bar->Items()->Width(), bar->ClientWidth());
}

} // namespace

namespace {

// The navigation shows another person's note above his conversation page only (his information
// page shows the note in its own first line).
TEST_F(WebViewsTest, TheNavigationShowsTheLiveMessageBarOnAPersonsPages)
{
    TUserElement person{nullptr, 1002};
    person.Init(QStringLiteral("Борис"), QString(), 0);
    person.SetLiveStatusContent(QStringLiteral("<dategmt>1700000000</dategmt><livemsg>На встрече</livemsg>"));
    ASSERT_EQ(person.LiveStatusMsg(), QStringLiteral("На встрече"));
    TRFLiveMsgView *bar = Sub()->LiveMsgView();
    ASSERT_NE(bar, nullptr);
    for (auto [kind, shown] : {std::pair{bsskMessages, true}, std::pair{bsskInfo, false}, std::pair{bsskLines, false},
                               std::pair{bsskMarks, false}}) {
        ShowPage(kind, &person, QString());
        EXPECT_EQ(bar->Visible(), shown) << int(kind);
    }
    // A new picture of the person (the bus message the catalogue sends) rebuilds the bar
    // with his note as it is now; another person's picture leaves it alone.
    ShowPage(bsskMessages, &person, QString());
    ASSERT_TRUE(bar->Items()->GetText().contains(QStringLiteral("На встрече")));
    person.SetLiveStatusContent(QStringLiteral("<dategmt>1700000000</dategmt><livemsg>Уехал</livemsg>"));
    TMessage other{RM_IMAGE_CHANGED, static_cast<WPARAM>(person.CatID()), 1003, 0};
    Sub()->OnKYTMessage(nullptr, other);
    EXPECT_TRUE(bar->Items()->GetText().contains(QStringLiteral("На встрече")));
    TMessage his{RM_IMAGE_CHANGED, static_cast<WPARAM>(person.CatID()), 1002, 0};
    Sub()->OnKYTMessage(nullptr, his);
    EXPECT_TRUE(bar->Items()->GetText().contains(QStringLiteral("Уехал"))) << bar->Items()->GetText().toStdString();

    ShowPage(bsskMessages, &A, QString());
    EXPECT_FALSE(bar->Visible());
}

} // namespace

namespace {

// On his own information page the user without a note is invited to write one; the
// invitation opens the program's editor.
TEST_F(WebViewsTest, TheInvitationOnTheOwnPageOpensTheEditor)
{
    TUserElement me{nullptr, 1001};
    me.Init(QStringLiteral("Я"), QString(), 0);
    Data.Me = &me;
    TRFLiveMsgView *bar = Sub()->LiveMsgView();
    ShowPage(bsskMessages, &me, QString());
    EXPECT_FALSE(bar->Visible());
    ShowPage(bsskInfo, &me, QString());
    ASSERT_TRUE(bar->Visible());
    TRFItem *invitation = nullptr;
    for (Integer i = 0; i < bar->Items()->Count(); ++i)
        if (TRFItem *item = bar->Items()->GetItemByIndex(i); item && item->UrlID() == kLiveMsgLinkEdit)
            invitation = item;
    ASSERT_NE(invitation, nullptr);
    const TRect r = invitation->ItemPaintRect(false);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - bar->ScrollY());
    QTest::mouseMove(bar->Widget(), at);
    QTest::mouseClick(bar->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitUntil([&] { return Data.EditorOpened == 1; }));
}

} // namespace
