// The catalogue window and its controller, driven with real clicks and keys: what a
// selection shows, who is listed, the adding hint, the links that name elements and the
// sizes kept from one window to the next.
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormCatalogue.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TFormCatalogueServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices,
                                                        TSessionServices, TCatalogServices, TUIServicesSet>;

constexpr Integer kMe = 100;

class FormCatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FServices = std::make_unique<TFormCatalogueServices>();
        SetProfileIniFileName(FDir.filePath(QStringLiteral("profile.ini")));
        RegisterDirectoryClasses();
        AcquireResourceImages(16);
        FClient = std::make_unique<TBaseCatalogClient>();
        FClient->SetDbPath(FDir.path());
        ASSERT_TRUE(FClient->OpenDB());
        FUsers = FClient->EnsureExsistCatalog(2);
        FSections = FClient->EnsureExsistCatalog(10);
        FClient->EnsureExsistCatalog(3);
        FClient->SetCurrentUserID(kMe);
        FContainer = std::make_unique<TBaseCatContainer>();
        FContainer->SetCatalogClient(FClient.get());
        Sales = Dep(11, QStringLiteral("Отдел продаж"));
        Stock = Dep(12, QStringLiteral("Склад"));
        Me = User(kMe, QStringLiteral("Иванова"), QStringLiteral("Мария"), Sales);
        Boris = User(101, QStringLiteral("Смирнов"), QStringLiteral("Борис"), Sales, QStringLiteral("<user_email>boris@example.com</user_email>"));
        Olga = User(102, QStringLiteral("Кузнецова"), QStringLiteral("Ольга"), Stock);
        Gone = User(103, QStringLiteral("Петров"), QStringLiteral("Сергей"), Stock, QStringLiteral("<fire_date>45000</fire_date>"));
        FViewer = std::make_unique<TCatalogViewer>(FContainer.get());
        FViewer->OnCanUserBeAdded = TEvent<TBaseElement *, bool &>(this, &FormCatalogueTest::CanAdd);
    }
    void TearDown() override
    {
        FViewer.reset();
        FContainer.reset();
        FClient.reset();
        DoneKYTHandler();
        DoneIniFileEx();
        SetProfileIniFileName(QString());
        FreeResourceImages();
        FServices.reset();
    }
    void CanAdd(TBaseElement *aUser, bool &aCan) { aCan = !InContacts.contains(aUser); }

    TBaseElement *El(TBaseCatalog *aCat, Integer aID, const QString &aName, const QString &aContent = QString())
    {
        EXPECT_TRUE(FClient->DBBridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (?, ?, ?, 0, ?, 0)"),
            QString(), TSQLParams{aCat->ID(), aID, aName, aContent}));
        return aCat->AddElement(aID, aName, aContent, 0);
    }
    TBaseElement *Dep(Integer aID, const QString &aName) { return El(FSections, aID, aName); }
    TBaseElement *User(Integer aID, const QString &aLast, const QString &aFirst, TBaseElement *aDep,
                       const QString &aMore = QString())
    {
        TBaseElement *u = El(FUsers, aID, QStringLiteral("u%1").arg(aID),
                             QStringLiteral("<lastname>%1</lastname><firstname>%2</firstname>").arg(aLast, aFirst) + aMore);
        EXPECT_TRUE(FClient->AddLink(u->ElID(), u->CatID(), true, aDep->CatID(), aDep->ElID()));
        return u;
    }
    TFormCatalogue *Open()
    {
        FViewer->ActiveForm();
        TFormCatalogue *form = FViewer->Form();
        EXPECT_NE(form, nullptr);
        if (form)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
        return form;
    }
    static PVirtualNode NodeOf(TBaseVirtualTree *aTree, const TBaseElement *aElement)
    {
        for (PVirtualNode n = aTree->GetFirst(); n; n = aTree->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(aTree, n); obj && obj->Element() == aElement)
                return n;
        return nullptr;
    }
    static bool Listed(TCatTree *aTree, const TBaseElement *aElement)
    {
        return NodeOf(aTree->VirtualTree(), aElement) != nullptr;
    }
    // A real click on the element's row (its department opened first when needed).
    static void ClickElement(TCatTree *aTree, const TBaseElement *aElement)
    {
        TBaseVirtualTree *tree = aTree->VirtualTree();
        aTree->ExpandAll();
        PVirtualNode node = NodeOf(tree, aElement);
        ASSERT_NE(node, nullptr);
        tree->ScrollIntoView(node, false, false);
        const TRect r = tree->GetDisplayRect(node, NoColumn, true);
        ASSERT_FALSE(r.IsEmpty());
        const QPoint at(r.Left + 3, r.Top + r.Height() / 2);
        QTest::mouseMove(tree->Widget(), at);
        QTest::mouseClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    }

    QTemporaryDir FDir;
    std::unique_ptr<TFormCatalogueServices> FServices;
    std::unique_ptr<TBaseCatalogClient> FClient;
    TBaseCatalog *FUsers = nullptr;
    TBaseCatalog *FSections = nullptr;
    std::unique_ptr<TBaseCatContainer> FContainer;
    std::unique_ptr<TCatalogViewer> FViewer;
    TBaseElement *Sales = nullptr, *Stock = nullptr, *Me = nullptr, *Boris = nullptr, *Olga = nullptr, *Gone = nullptr;
    QSet<const TBaseElement *> InContacts;
};

TEST_F(FormCatalogueTest, ASelectionShowsItsNameAndTheButtonsItAllows)
{
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Caption(), QStringLiteral("Справочник"));
    EXPECT_FALSE(form->NameButton()->Visible());
    EXPECT_EQ(form->CardHtml(), QStringLiteral("<html><body></body></html>"));
    InContacts = {Olga};
    const struct
    {
        const char *What;
        TBaseElement *El;
        bool Add, AddEnabled, Status, EditMine, Email;
        const char *AddCaption;
    } cases[] = {
        {"oneself", Me, false, false, false, true, false, ""},
        {"a colleague with an e-mail", Boris, true, true, true, false, true, "Добавить в контакты"},
        {"a colleague in the contacts", Olga, true, false, true, false, false, "В контактах"},
        {"a department with a colleague to add", Sales, true, true, false, false, false, "Добавить в контакты"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        ClickElement(form->CatTree(), c.El);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == c.El; }));
        EXPECT_TRUE(form->NameButton()->Visible());
        EXPECT_EQ(form->NameButton()->Caption(), c.El->ViewName());
        EXPECT_EQ(form->AddButton()->Visible(), c.Add);
        if (c.Add) {
            EXPECT_EQ(form->AddButton()->Enabled(), c.AddEnabled);
            EXPECT_EQ(form->AddButton()->Caption(), QString::fromUtf8(c.AddCaption));
        }
        EXPECT_EQ(form->StatusButton()->Visible(), c.Status);
        EXPECT_EQ(form->EditMyInfoButton()->Visible(), c.EditMine);
        EXPECT_EQ(form->EmailButton()->Visible(), c.Email);
        EXPECT_FALSE(form->EditContactButton()->Visible());
        EXPECT_FALSE(form->DeleteContactButton()->Visible());
    }
    // The visible buttons stand left to right from 4 px with 4-px gaps.
    ClickElement(form->CatTree(), Boris);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Boris; }));
    EXPECT_EQ(form->AddButton()->Left(), 4 * form->PixelsPerInch() / 96);
    EXPECT_EQ(form->StatusButton()->Left(), form->AddButton()->Left() + form->AddButton()->Width() + 4);
}

TEST_F(FormCatalogueTest, ADepartmentWhoseColleaguesAreAllContactsCannotBeAdded)
{
    InContacts = {Olga, Gone};
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    ClickElement(form->CatTree(), Stock);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Stock; }));
    EXPECT_FALSE(form->AddButton()->Enabled());
    EXPECT_EQ(form->AddButton()->Caption(), QStringLiteral("В контактах"));
    EXPECT_EQ(form->AddingRefusal(), QStringLiteral("Все участники уже есть в контактах"));
    ClickElement(form->CatTree(), Me);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Me; }));
    EXPECT_EQ(form->AddingRefusal(), QStringLiteral("Нельзя добавлять в контакт лист самого себя"));
}

TEST_F(FormCatalogueTest, SomeoneWhoLeftIsListedOnlyWhileDepartmentsAreShown)
{
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    form->CatTree()->ExpandAll();
    EXPECT_TRUE(Listed(form->CatTree(), Gone));
    EXPECT_TRUE(Listed(form->CatTree(), Olga));
    // The departments' filter button off: the people are listed without them.
    form->CatTree()->SetIsCatFilterButtonDown(CatalogIDValue(cidSections), false);
    form->CatTree()->ReloadByFilter();
    form->CatTree()->ExpandAll();
    EXPECT_FALSE(form->CatTree()->isCatIDinArray(CatalogIDValue(cidSections)));
    EXPECT_TRUE(Listed(form->CatTree(), Olga));
    EXPECT_FALSE(Listed(form->CatTree(), Gone));
}

TEST_F(FormCatalogueTest, TheAddingModeShowsTheHintWithoutTheSession)
{
    FViewer->ActiveForm(0);
    TFormCatalogue *form = FViewer->Form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->InfoType(), itNewContact);
    EXPECT_TRUE(form->CardHtml().contains(QStringLiteral("Выберите в левом списке контактов тот, что хотите добавить")));
    // No "darvourl" setting: an empty link.
    EXPECT_TRUE(form->CardHtml().contains(QStringLiteral("<a href=\"\">найти пользователей на сайте Darvonet</a>")));
    FViewer->ActiveForm();
    EXPECT_EQ(form->InfoType(), itCatalog);
    EXPECT_EQ(form->CardHtml(), QStringLiteral("<html><body></body></html>"));
}

TEST_F(FormCatalogueTest, LinksNameElementsByTheirCellReference)
{
    std::vector<std::pair<Integer, Integer>> posted;
    TKYTEvents bus(nullptr);
    struct TCatch
    {
        std::vector<std::pair<Integer, Integer>> *Out;
        void On(TComponent *, TMessage &aMsg)
        {
            if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT && aMsg.LParam == 1)
                if (auto *e = reinterpret_cast<TBaseElement *>(aMsg.WParam))
                    Out->emplace_back(e->CatID(), e->ElID());
        }
    } catcher{&posted};
    bus.SetOnKYTMessage(TWMNotifyEvent(&catcher, &TCatch::On));
    // Through the one link opener, as a click on a card's link goes.
    EXPECT_TRUE(OpenKytUrl(nullptr, QStringLiteral("about:C15")));
    EXPECT_TRUE(FViewer->RunUrl(QStringLiteral("ABOUT:101")));
    EXPECT_FALSE(FViewer->RunUrl(QStringLiteral("about:")));
    EXPECT_FALSE(FViewer->RunUrl(QStringLiteral("http://example.com/")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return posted.size() == 2; }));
    EXPECT_EQ(posted[0], (std::pair<Integer, Integer>(3, 15)));
    EXPECT_EQ(posted[1], (std::pair<Integer, Integer>(2, 101)));
}

TEST_F(FormCatalogueTest, EscClosesAndTheNextWindowHasTheStoredPanelSizes)
{
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    form->PanelLeft()->SetWidth(260);
    form->CatTreePhones()->SetHeight(130);
    QPointer<QWidget> widget = form->Widget();
    form->SetFocus();
    QTest::keyClick(form->CatTree()->VirtualTree()->Widget(), Qt::Key_Escape);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FViewer->Form() == nullptr && widget.isNull(); }));

    TFormCatalogue *again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, form);
    EXPECT_EQ(again->PanelLeft()->Width(), 260);
    EXPECT_EQ(again->CatTreePhones()->Height(), 130);
}

} // namespace
