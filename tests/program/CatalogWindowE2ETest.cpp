// The catalogue window in the running program, signed in as 1001 to the test server: the
// contacts window's main menu item "Справочник" opens it over the program's catalogue, and
// a click on a colleague in its tree shows his name and the buttons for a colleague; a double
// click opens the conversation with him.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/Tree/VirtualTrees.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"
#include "SDK/Controls/WTBalloonHint.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "SDK/TextEncoding.h"
#include "SDK/RichView/RFControl.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestSignIn.h"
#include "TestWebCatalog.h"
#include "tests/program/ProgramServerData.h"
#include "TestDemoData.h"

#include <QApplication>
#include <algorithm>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CatalogWindowE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override
    {
        FProgram.reset();
        if (FWeb)
            FWeb->Stop();
        FWeb.reset(); // it reads the server's users
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // The demo's web side: its organisation tree, which the program reads after the sign-in
    // (SignIn points the program at it).
    void StartDemoWebCatalog()
    {
        kyttest::AddDemoWebCatalog(FWebCatalog);
        FWeb = std::make_unique<kyttest::TTestSignInService>(FServer.Users());
        ASSERT_TRUE(FWeb->Start(0));
        FWeb->SetWebCatalog(&FWebCatalog);
    }
    // Ctrl+F1 in the contacts window, as the user opens the catalogue; the window once shown.
    TFormCatalogue *OpenCatalogueByKey()
    {
        auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        if (!contacts || !kyttest::WaitUntil([&] { return contacts->Visible(); }, 30000))
            return nullptr;
        QWidget *tree = contacts->Tree()->Widget();
        tree->activateWindow();
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_F1, Qt::ControlModifier);
        TFormCatalogue *window = nullptr;
        const bool shown =
            kyttest::WaitUntil([&] { return (window = FProgram->Links().CatalogViewer()->Form()) && window->Visible(); }, 30000);
        return shown ? window : nullptr;
    }
    // The demo with its web side, signed in; once catalogue element aCatID:aElID is known and the
    // organisation tree is in, Ctrl+F1 opens the catalogue window. Its rows, once every text of aWaitFor is in one of them.
    QStringList OpenOnceTheTreeIsIn(Integer aCatID, Integer aElID, const QStringList &aWaitFor)
    {
        StartDemoWebCatalog();
        TKYTForm *form = SignIn(FData);
        if (!form)
            return {QStringLiteral("not signed in")};
        TBaseCatalogClient *client = form->CatalogClient();
        const bool known = kyttest::WaitUntil([&] {
            const TBaseCatalog *catalog = client->GetCatalogByID(aCatID);
            const TBaseElement *element = catalog ? catalog->GetElementByID(aElID) : nullptr;
            return element && !element->IsUnknown();
        }, 30000);
        if (!known || !kyttest::WaitUntil([] { return GetDarvoCatalogRCV() && GetDarvoCatalogRCV()->WebCatalogTree(); }, 30000))
            return {QStringLiteral("no catalogue or no tree")};
        TFormCatalogue *window = OpenCatalogueByKey();
        if (!window)
            return {QStringLiteral("no catalogue window")};
        QStringList rows;
        kyttest::WaitUntil([&] {
            rows = RowTexts(window);
            return std::all_of(aWaitFor.begin(), aWaitFor.end(), [&](const QString &t) { return !rows.filter(t).isEmpty(); });
        }, 30000);
        return rows;
    }
    // The caption of every row of the window's catalogue tree, all expanded, indented by depth.
    static QStringList RowTexts(TFormCatalogue *aWindow)
    {
        auto *rows = dynamic_cast<TCustomVirtualStringTree *>(aWindow->CatTree()->VirtualTree());
        QStringList result;
        if (!rows || !rows->OnGetText)
            return result;
        aWindow->CatTree()->ExpandAll();
        for (PVirtualNode n = rows->GetFirst(); n; n = rows->GetNext(n)) {
            QString t;
            rows->OnGetText(rows, n, 0, ttNormal, t);
            result.append(QString(static_cast<int>(rows->GetNodeLevel(n)), u' ') + t);
        }
        return result;
    }
    kyttest::TTestWebCatalog FWebCatalog;
    std::unique_ptr<kyttest::TTestSignInService> FWeb;
    // The item of that name in the menu or one of its submenus.
    static TMenuItem *FindItem(TMenuItem *aItems, const QString &aName)
    {
        for (Integer i = 0; i < aItems->Count(); ++i) {
            TMenuItem *item = aItems->Items(i);
            if (item->Name == aName)
                return item;
            if (TMenuItem *inner = FindItem(item, aName))
                return inner;
        }
        return nullptr;
    }
    // Signs the program in as 1001 with its data in aData.
    TKYTForm *SignIn(const QString &aData)
    {
        SetCommandLineParams({QStringLiteral("-DBPATH=") + aData});
        FProgram = std::make_unique<TKYTApplication>();
        if (FWeb) {
            // The deployment's web interface is the test service.
            programtest::ConfigureWebHostsForData(aData, QStringLiteral("127.0.0.1:%1").arg(FWeb->Port()));
            SetWinHTTPTrustedCertificates(FWeb->CertificatePem());
        }
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, aData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        if (!form)
            return nullptr;
        ShowLoginOrAutoLogin(form->Registration());
        return kyttest::WaitUntil([] { return IsOnline(); }, 30000) ? form : nullptr;
    }
    static void Type(TWinControl *aControl, const QString &aText)
    {
        aControl->SetFocus();
        for (const QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, aControl->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, aControl->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

#if defined(KYT_CLI_PATH)
    // kyt-cli as 1002 with the arguments, run to its end while the program's loop runs.
    bool Peer(const QStringList &aArgs)
    {
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1002"),
                              QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--wait"),
                              QStringLiteral("2")} +
                      aArgs);
        return kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 60000) &&
               cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    }
#endif

    QTemporaryDir FDir;
    QTemporaryDir FSecondDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

TEST_F(CatalogWindowE2E, TheMainMenuOpensTheCatalogueAndAClickShowsAColleague)
{
    QString error;
    // Anna's card is a form template of the templates catalogue filled with her values.
    ASSERT_TRUE(kyttest::LoadCatalogText(
        FServer,
        QStringLiteral("cat 14 Шаблоны\n"
                       "el 14 7 Карточка | <p>Должность: <INPUT TYPE=\"text\" NAME=\"position\"></p><edit Version=\"1.0\"></edit>\n"
                       "el 2 1002 Анна Петрова | <skin_cat>14</skin_cat><skin_id>7</skin_id><edit Version=\"1.0\"><position>Бухгалтер</position></edit>\n"
                       "el 2 1003 Борис Сидоров"),
        error))
        << error.toStdString();
    FProgram = std::make_unique<TKYTApplication>();
    SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    TKYTForm *form = FProgram->CreateMainForm();
    ASSERT_NE(form, nullptr);
    ShowLoginOrAutoLogin(form->Registration());
    ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    TBaseCatalogClient *client = form->CatalogClient();
    const auto received = [&](Integer aID) {
        const TBaseCatalog *cat = client->GetCatalogByID(2);
        const TBaseElement *e = cat ? cat->GetElementByID(aID) : nullptr;
        return e && !e->IsUnknown();
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return received(1002) && received(1003); }, 30000));
    TBaseElement *anna = client->GetCatalogByID(2)->GetElementByID(1002);

    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    TCatalogViewer *viewer = FProgram->Links().CatalogViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Form(), nullptr);
    TExPopupMenu *menu = contacts->PopupMenuDarvo;
    menu->PopupComponent = nullptr;
    menu->Popup(100, 100);
    TMenuItem *open = FindItem(menu->Items(), QStringLiteral("miDarvoOpenCat"));
    menu->CloseMenu();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->Caption(), QStringLiteral("Справочник"));
    open->Click();
    TFormCatalogue *window = viewer->Form();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->Visible(); }, 30000));
    EXPECT_EQ(window->Caption(), QStringLiteral("Справочник"));
    EXPECT_EQ(window->CatTree()->CatalogContainer(), FProgram->Links().CatViewContainer());

    // A real click on Anna's row.
    TBaseVirtualTree *tree = window->CatTree()->VirtualTree();
    PVirtualNode node = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        window->CatTree()->ExpandAll();
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(tree, n); obj && obj->Element() == anna)
                node = n;
        return node != nullptr;
    }, 30000));
    tree->ScrollIntoView(node, false, false);
    const TRect r = tree->GetDisplayRect(node, NoColumn, true);
    ASSERT_FALSE(r.IsEmpty());
    const QPoint at(r.Left + 3, r.Top + r.Height() / 2);
    QTest::mouseMove(tree->Widget(), at);
    QTest::mouseClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->LastSelectedObj() == anna; }));
    EXPECT_EQ(window->NameButton()->Caption(), anna->ViewName());
    EXPECT_TRUE(window->StatusButton()->Visible());
    EXPECT_TRUE(window->AddButton()->Visible());
    EXPECT_FALSE(window->EditMyInfoButton()->Visible());
    // Her card: the template's field shows her value.
    EXPECT_TRUE(window->CardHtml().contains(QStringLiteral("<p>Должность: Бухгалтер</p>"))) << window->CardHtml().toStdString();

    // A double click on her row opens her conversation.
    QTest::mouseDClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(kyttest::WaitUntil([] {
        TDarvoTabsForms *forms = DarvoTabsForms();
        if (!forms)
            return false;
        for (const auto &f : forms->Forms)
            if (f->ElementTabs())
                for (TBaseElement *e : f->ElementTabs()->getElList())
                    if (e->ElID() == 1002)
                        return true;
        return false;
    }, 30000));

    // Chosen again, the one window comes forward.
    open->Click();
    EXPECT_EQ(viewer->Form(), window);
}

TEST_F(CatalogWindowE2E, AContactSavedInOneSessionReachesTheServerAndTheNextSession)
{
    ASSERT_NE(SignIn(FData), nullptr);
    TCatalogViewer *viewer = FProgram->Links().CatalogViewer();
    ASSERT_NE(viewer, nullptr);
    viewer->ActiveForm();
    TFormCatalogue *window = viewer->Form();
    ASSERT_NE(window, nullptr);
    // The phone tree's add button, the dialog, a name and a number typed, OK.
    TControl *add = window->AddContactButton();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->Visible() && add->Showing(); }, 30000));
    QWidget *panel = add->Parent()->Widget();
    const QPoint at(add->Left() + add->Width() / 2, add->Top() + add->Height() / 2);
    QTest::mouseMove(panel, at);
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, at);
    TFormPhoneContact *dialog = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (TCustomForm *f : Screen().Forms())
            if (auto *d = dynamic_cast<TFormPhoneContact *>(f); d && d->Visible())
                dialog = d;
        return dialog != nullptr;
    }));
    Type(dialog->NameEdit(), QStringLiteral("Сантехник"));
    Type(dialog->PhoneEdit(ptMobile), QStringLiteral("+79005554433"));
    QWidget *ok = dialog->OkButton()->Widget();
    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
    TBaseCatalog *book = FProgram->Links().CatViewContainer()->CatalogClient()->GetCatalogByID(PHONE_CONTACTS_CAT_ID);
    ASSERT_NE(book, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return book->CountElements() == 1; }));
    auto *saved = dynamic_cast<TPhoneCntElement *>(book->ElementAt(0));
    ASSERT_NE(saved, nullptr);
    const Integer id = saved->ElID();
    const QByteArray tag = Base64Encode(WideToCP1251(saved->DBContent())).toUtf8();

    // The server holds it in the phone book object.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        kyttest::TStoredObject held;
        return FServer.Store().FindObject(1001u, kPhoneContactsObjID, held) && held.Content.contains(tag);
    }, 30000));

    // Another session of 1001, with data of its own, gets it in its phone book.
    FProgram.reset();
    ASSERT_TRUE(FSecondDir.isValid());
    const QString second = FSecondDir.path() + QLatin1Char('/');
    QFile::copy(FData + QStringLiteral("kyt-center.ini"), second + QStringLiteral("kyt-center.ini"));
    ASSERT_NE(SignIn(second), nullptr);
    TBaseCatalog *again = FProgram->Links().CatViewContainer()->CatalogClient()->GetCatalogByID(PHONE_CONTACTS_CAT_ID);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        const auto *c = dynamic_cast<const TPhoneCntElement *>(again->GetElementByID(id));
        return c && !c->IsDeleted() && c->ViewName() == QStringLiteral("Сантехник");
    }, 30000));
    const auto *c = dynamic_cast<const TPhoneCntElement *>(again->GetElementByID(id));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->Phones().GetCount(), 1);
    EXPECT_EQ(c->Phones().GetPhoneNumbByIndex(0).Number, QStringLiteral("+79005554433"));
}

// The window open on a colleague chosen with a real click; nullptr when something failed.
TFormCatalogue *OpenOnColleague(TKYTApplication &aProgram, TBaseCatalogClient *aClient, Integer aID)
{
    if (!kyttest::WaitUntil([&] {
            const TBaseCatalog *cat = aClient->GetCatalogByID(2);
            const TBaseElement *e = cat ? cat->GetElementByID(aID) : nullptr;
            return e && !e->IsUnknown();
        }, 30000))
        return nullptr;
    TBaseElement *colleague = aClient->GetCatalogByID(2)->GetElementByID(aID);
    TCatalogViewer *viewer = aProgram.Links().CatalogViewer();
    if (!viewer)
        return nullptr;
    viewer->ActiveForm();
    TFormCatalogue *window = viewer->Form();
    if (!window || !kyttest::WaitUntil([&] { return window->Visible(); }, 30000))
        return nullptr;
    TBaseVirtualTree *tree = window->CatTree()->VirtualTree();
    PVirtualNode node = nullptr;
    if (!kyttest::WaitUntil([&] {
            window->CatTree()->ExpandAll();
            for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
                if (TTreeElementObject *obj = GetTreeElementObject(tree, n); obj && obj->Element() == colleague)
                    node = n;
            return node != nullptr;
        }, 30000))
        return nullptr;
    tree->ScrollIntoView(node, false, false);
    const TRect r = tree->GetDisplayRect(node, NoColumn, true);
    const QPoint at(r.Left + 3, r.Top + r.Height() / 2);
    QTest::mouseMove(tree->Widget(), at);
    QTest::mouseClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    return kyttest::WaitUntil([&] { return window->LastSelectedObj() == colleague; }) ? window : nullptr;
}

void ClickButton(TWinControl *aButton)
{
    QWidget *w = aButton->Widget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// The status button asks the server for the colleague's stored status: the balloon on the
// button says it, with the time it was set.
TEST_F(CatalogWindowE2E, TheStatusButtonShowsTheColleaguesStatusAsTheServerHoldsIt)
{
    QString error;
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer, QStringLiteral("el 2 1002 Анна Петрова"), error)) << error.toStdString();
    const uint32_t since = FServer.Now() - 600;
    FServer.Store().SetObject(1002, 1, since, QByteArrayLiteral("AWAY"));
    TKYTForm *form = SignIn(FData);
    ASSERT_NE(form, nullptr);
    TFormCatalogue *window = OpenOnColleague(*FProgram, form->CatalogClient(), 1002);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->StatusButton()->Visible());
    ClickButton(window->StatusButton());
    TWTBalloonHint *balloon = window->StatusBalloon();
    ASSERT_NE(balloon, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return balloon->Active(); }, 30000));
    EXPECT_EQ(balloon->Data().RHeader.toStdString(), (QStringLiteral("Неактивен") + GetStatusSinceText(since)).toStdString());
    auto *anna = dynamic_cast<TUserElement *>(window->LastSelectedObj());
    ASSERT_NE(anna, nullptr);
    // Neither organisation, department nor live note: her name alone.
    EXPECT_EQ(balloon->Data().RHint.toStdString(), anna->FullName().toStdString());
    // The server refuses the next request: the balloon says the status could not be had.
    kyttest::TCommandFault refuse;
    refuse.Cmd = kyttest::kCmdGetPM;
    refuse.Kind = kyttest::TCommandFaultKind::Error;
    refuse.ErrorCode = 43;
    FServer.AddCommandFault(refuse);
    ClickButton(window->StatusButton());
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] { return balloon->Active() && balloon->Data().RHeader == QStringLiteral("Не удалось узнать статус сотрудника"); },
        30000));
    EXPECT_TRUE(balloon->Data().RHint.startsWith(QStringLiteral("Ошибка \""))) << balloon->Data().RHint.toStdString();
    EXPECT_TRUE(balloon->Data().RHint.endsWith(QLatin1Char('"'))) << balloon->Data().RHint.toStdString();
    // Closing the window takes the balloon away.
    window->Close();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FProgram->Links().CatalogViewer()->Form() == nullptr; }, 5000));
}

#if defined(KYT_CLI_PATH)
// 1002 (kyt-cli), a contact of 1001, writes a live note while 1001's catalogue window shows
// him: the window's live status line shows it, and his next note replaces it.
TEST_F(CatalogWindowE2E, TheOpenWindowShowsTheSelectedColleaguesLiveNoteAsHeChangesIt)
{
    // 1002 is in the contact list the user keeps on the server, so the program follows his
    // presence and live note from the sign-in on.
    FServer.Store().SetObject(1001, 6147, FServer.Now(),
                              QStringLiteral("DATE=%1;VER=2;\n[ID=3;]Коллеги\n1002=Анна").arg(FServer.Now()).toUtf8());
    QString error;
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer, QStringLiteral("el 2 1002 Анна Петрова"), error)) << error.toStdString();
    TKYTForm *form = SignIn(FData);
    ASSERT_NE(form, nullptr);
    TBaseCatalogClient *client = form->CatalogClient();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        const TBaseCatalog *cat = client->GetCatalogByID(2);
        const TBaseElement *e = cat ? cat->GetElementByID(1002) : nullptr;
        return e && !e->IsUnknown();
    }, 30000));
    TBaseElement *anna = client->GetCatalogByID(2)->GetElementByID(1002);
    TCatalogViewer *viewer = FProgram->Links().CatalogViewer();
    ASSERT_NE(viewer, nullptr);
    viewer->ActiveForm();
    TFormCatalogue *window = viewer->Form();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->Visible(); }, 30000));

    // A real click on Anna's row.
    TBaseVirtualTree *tree = window->CatTree()->VirtualTree();
    PVirtualNode node = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        window->CatTree()->ExpandAll();
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(tree, n); obj && obj->Element() == anna)
                node = n;
        return node != nullptr;
    }, 30000));
    tree->ScrollIntoView(node, false, false);
    const TRect r = tree->GetDisplayRect(node, NoColumn, true);
    ASSERT_FALSE(r.IsEmpty());
    const QPoint at(r.Left + 3, r.Top + r.Height() / 2);
    QTest::mouseMove(tree->Widget(), at);
    QTest::mouseClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->LastSelectedObj() == anna; }));
    EXPECT_FALSE(window->LiveStatusPanel()->Visible());

    const auto shows = [window](const QString &aText) {
        return window->LiveStatusPanel()->Visible() && window->LiveStatusView() &&
               window->LiveStatusView()->Items()->GetText().contains(aText);
    };
    ASSERT_TRUE(Peer({QStringLiteral("--live"), QStringLiteral("На совещании до трёх")}));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return shows(QStringLiteral("На совещании до трёх")); }, 30000));
    ASSERT_TRUE(Peer({QStringLiteral("--live"), QStringLiteral("Свободен")}));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return shows(QStringLiteral("Свободен")); }, 30000));
}
#endif

} // namespace

// The demo's catalogue: the organisation the build is bound to is a company community, listed
// among the organisations beside the organisations' catalogue. Every row of the window's tree
// has a picture, the company's the organisations' one.
TEST_F(CatalogWindowE2E, EveryRowOfTheDemoCatalogueHasItsPicture)
{
    kyttest::AddDemoCatalog(FServer);
    kyttest::AddDemoData(FServer);
    TKYTForm *form = SignIn(FData);
    ASSERT_NE(form, nullptr);
    TBaseCatalogClient *client = form->CatalogClient();
    const auto received = [&](Integer aCatID, Integer aID) {
        const TBaseCatalog *cat = client->GetCatalogByID(aCatID);
        const TBaseElement *e = cat ? cat->GetElementByID(aID) : nullptr;
        return e && !e->IsUnknown();
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return received(4, 1) && received(4, 602) && received(2, 1003); }, 30000));
    TBaseElement *company = client->GetCatalogByID(4)->GetElementByID(1);

    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    TExPopupMenu *menu = contacts->PopupMenuDarvo;
    menu->PopupComponent = nullptr;
    menu->Popup(100, 100);
    TMenuItem *open = FindItem(menu->Items(), QStringLiteral("miDarvoOpenCat"));
    menu->CloseMenu();
    ASSERT_NE(open, nullptr);
    open->Click();
    TFormCatalogue *window = FProgram->Links().CatalogViewer()->Form();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window->Visible(); }, 30000));

    TBaseVirtualTree *tree = window->CatTree()->VirtualTree();
    const auto image = [&](PVirtualNode aNode) {
        bool ghosted = false;
        Integer index = -1;
        tree->OnGetImageIndex(tree, aNode, ikNormal, 0, ghosted, index);
        return index;
    };
    PVirtualNode companyRow = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        window->CatTree()->ExpandAll();
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(tree, n); obj && obj->Element() == company)
                companyRow = n;
        return companyRow != nullptr;
    }, 30000));
    ASSERT_TRUE(tree->OnGetImageIndex);
    Integer rows = 0;
    for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n), ++rows) {
        TTreeElementObject *obj = GetTreeElementObject(tree, n);
        ASSERT_TRUE(obj && obj->Element());
        EXPECT_GE(image(n), 0) << obj->Element()->ViewName().toStdString() << " " << obj->Element()->CatID() << ":"
                               << obj->Element()->ElID();
    }
    EXPECT_GE(rows, 6);
    EXPECT_EQ(image(companyRow), client->GetCatalogByID(1)->ImageIndex());
}

// The demo's catalogue as the user opens it, Ctrl+F1 in the contacts window: the organisation
// the build is bound to is one row, with the organisations' picture, and its departments with
// their people are under it.
TEST_F(CatalogWindowE2E, TheDemoOrganisationIsOneRowWithItsPictureAndItsDepartmentsUnderIt)
{
    kyttest::AddDemoCatalog(FServer);
    kyttest::AddDemoData(FServer);
    TKYTForm *form = SignIn(FData);
    ASSERT_NE(form, nullptr);
    TBaseCatalogClient *client = form->CatalogClient();
    const auto received = [&](Integer aCatID, Integer aID) {
        const TBaseCatalog *cat = client->GetCatalogByID(aCatID);
        const TBaseElement *e = cat ? cat->GetElementByID(aID) : nullptr;
        return e && !e->IsUnknown();
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return received(4, 1) && received(4, 602) && received(2, 1003); }, 30000));

    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return contacts->Visible(); }, 30000));
    QWidget *tree = contacts->Tree()->Widget();
    tree->activateWindow();
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F1, Qt::ControlModifier);
    TFormCatalogue *window = FProgram->Links().CatalogViewer()->Form();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (window = FProgram->Links().CatalogViewer()->Form()) && window->Visible(); }, 30000));

    auto *rows = dynamic_cast<TCustomVirtualStringTree *>(window->CatTree()->VirtualTree());
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(rows->OnGetText && rows->OnGetImageIndex);
    const auto text = [&](PVirtualNode aNode) {
        QString t;
        rows->OnGetText(rows, aNode, 0, ttNormal, t);
        return t;
    };
    // Every row, the organisation's ones with their children's captions.
    struct TOrgRow {
        PVirtualNode Node;
        QStringList Children;
    };
    std::vector<TOrgRow> orgRows;
    QStringList captions;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        window->CatTree()->ExpandAll();
        orgRows.clear();
        captions.clear();
        bool people = false;
        for (PVirtualNode n = rows->GetFirst(); n; n = rows->GetNext(n)) {
            captions.append(text(n));
            people = people || text(n) == QStringLiteral("Сидоров Пётр Николаевич");
            if (text(n) != QStringLiteral("ООО «Демо»"))
                continue;
            orgRows.push_back({n, {}});
            for (PVirtualNode c = rows->GetFirstChild(n); c; c = rows->GetNextSibling(c))
                orgRows.back().Children.append(text(c));
        }
        return people && !orgRows.empty();
    }, 30000));
    ASSERT_EQ(orgRows.size(), 1u) << captions.join(u',').toStdString();
    // No organisation the catalogue does not know stands beside it.
    EXPECT_FALSE(captions.join(u',').contains(QStringLiteral("Неизвестный"))) << captions.join(u',').toStdString();
    bool ghosted = false;
    Integer image = -1;
    rows->OnGetImageIndex(rows, orgRows[0].Node, ikNormal, 0, ghosted, image);
    EXPECT_EQ(image, client->GetCatalogByID(1)->ImageIndex());
    EXPECT_TRUE(orgRows[0].Children.contains(QStringLiteral("Отдел продаж"))) << orgRows[0].Children.join(u',').toStdString();
    EXPECT_TRUE(orgRows[0].Children.contains(QStringLiteral("Отдел разработки"))) << orgRows[0].Children.join(u',').toStdString();
}

namespace {

// The demo as ./run.sh starts it, with its organisation tree read from the web side: the
// catalogue window shows the organisation once, and each of its departments once, under it.
TEST_F(CatalogWindowE2E, WithTheDemoOrganisationTreeEachDepartmentIsOneRowUnderTheOrganisation)
{
    kyttest::AddDemoCatalog(FServer);
    kyttest::AddDemoData(FServer);
    // The whole demo catalogue is in (its settings element, 7:953, comes last), and the tree.
    const QStringList rows =
        OpenOnceTheTreeIsIn(7, 953, {QStringLiteral("Сидоров Пётр Николаевич"), QStringLiteral("Отдел разработки")});
    ASSERT_FALSE(rows.filter(QStringLiteral("Отдел разработки")).isEmpty()) << rows.join(u',').toStdString();
    const auto count = [&](const QString &aCaption) {
        return std::count_if(rows.begin(), rows.end(), [&](const QString &r) { return r.trimmed() == aCaption; });
    };
    EXPECT_EQ(count(QStringLiteral("ООО «Демо»")), 1) << rows.join(u',').toStdString();
    EXPECT_EQ(count(QStringLiteral("Отдел продаж")), 1) << rows.join(u',').toStdString();
    EXPECT_EQ(count(QStringLiteral("Отдел разработки")), 1) << rows.join(u',').toStdString();
    // The organisation is the one top row, the departments its children, their people theirs.
    QStringList top;
    for (const QString &r : rows)
        if (!r.startsWith(u' '))
            top.append(r);
    EXPECT_EQ(top.join(u',').toStdString(), std::string("ООО «Демо»")) << rows.join(u',').toStdString();
    const qsizetype sales = rows.indexOf(QStringLiteral(" Отдел продаж"));
    EXPECT_GT(sales, 0) << rows.join(u',').toStdString();
    EXPECT_GT(rows.indexOf(QStringLiteral(" Отдел разработки")), 0) << rows.join(u',').toStdString();
    EXPECT_EQ(rows.value(sales + 1).toStdString(), std::string("  Иванов Иван Иванович")) << rows.join(u',').toStdString();
}

// Once the organisation tree is in, the catalogue window's people are the tree's: a person the
// catalogue holds outside it is not listed.
TEST_F(CatalogWindowE2E, OnceTheOrganisationTreeIsInThePeopleListedAreTheTrees)
{
    kyttest::AddDemoCatalog(FServer);
    kyttest::AddDemoData(FServer);
    QString error;
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer, QStringLiteral("el 2 1004 Чужой Олег Олегович"), error)) << error.toStdString();
    const QStringList rows = OpenOnceTheTreeIsIn(2, 1004, {QStringLiteral("Сидоров Пётр Николаевич")});
    ASSERT_FALSE(rows.filter(QStringLiteral("Сидоров Пётр Николаевич")).isEmpty()) << rows.join(u',').toStdString();
    for (const QString &person : {QStringLiteral("Иванов Иван Иванович"), QStringLiteral("Петрова Мария Сергеевна")})
        EXPECT_FALSE(rows.filter(person).isEmpty()) << person.toStdString() << ": " << rows.join(u',').toStdString();
    EXPECT_TRUE(rows.filter(QStringLiteral("Чужой")).isEmpty()) << rows.join(u',').toStdString();
}

} // namespace
