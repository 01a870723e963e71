// The black list and complaints in the running program, signed in as 1001 to the test server
// with kyt-cli as the peer 1002: 1001 complains about 1002 from the contact-list menu with
// 1002's last message attached, and the complaint service gets the five fields byte for
// byte; 1002 put on the black list reaches the server, the contacts menu opens the
// black-list window, and its button takes him off again, which closes the window.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/UnitWinHTTP.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Shell/Data/LogUpload.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormBlackList.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/KYTManager.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestSignIn.h"
#include "tests/program/ProgramServerData.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#if defined(KYT_CLI_PATH)

namespace {

// The value is 256 + 14 = 270. StoredBlackList looks the list up on the server by it, so it must
// equal the type the program stores the list under; with any other value each lookup would give
// "(none)".
constexpr uint32_t kBlackListObjType = (1u << 8) + 14u;

// Searches depth first: an item's own name is compared before its submenu is entered, so with
// duplicate names the first in menu order wins. Visibility plays no part, so a hidden item is
// found too and callers have to check Visible() themselves. aItems must not be null.
TMenuItem *FindItemIn(TMenuItem *aItems, const QString &aName)
{
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TMenuItem *item = aItems->Items(i);
        if (item->Name == aName)
            return item;
        if (TMenuItem *inner = FindItemIn(item, aName))
            return inner;
    }
    return nullptr;
}

// The message of a modal dialog, then a click on its button of aResult.
QString AnswerDialog(QWidget *aDialog, TModalResult aResult)
{
    // The dialog is matched by its widget, not taken as the topmost form, so another open message
    // form is never clicked by mistake.
    for (TCustomForm *f : Screen().Forms())
        if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
            // Read before the click, since the click can close the form and the text is still
            // needed for the return value.
            const QString text = m->Message()->Caption();
            // Without a button for aResult nothing is clicked and the dialog stays open, though
            // its text is returned all the same.
            if (TWTButton *b = m->FindButton(aResult))
                QTest::mouseClick(b->Widget(), Qt::LeftButton, Qt::NoModifier, b->Widget()->rect().center());
            return text;
        }
    // A dialog that is not a message form is left unanswered; this text then shows up in the
    // caller's comparison.
    return QStringLiteral("(no message form)");
}

// Runs the program, the message server and the web service in one process, with kyt-cli as a
// separate process for the peer. SetUp prepares the servers, the settings and the saved account
// before the sign-in that uses them. An ASSERT that fails there skips the test body, but TearDown
// still runs, so it has to cope with a fixture that is only half built.
class BlackListE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FPeerData.isValid());
        // The trailing slash matters: file names such as kyt-center.ini are appended to FData
        // directly.
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        ASSERT_TRUE(FWeb.Start(0));
        FWeb.SetLogUploadToken(LogUploadToken());
        // The complaint address is stored on the server before the program starts, because the
        // program learns it from the server and not from its own settings.
        ASSERT_TRUE(kyttest::SetRealtyUrls(FServer, QString(), QString(), QString(), QString(), FWeb.ComplainUrl()));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        SetWinHTTPTrustedCertificates(FWeb.CertificatePem());
        // Saved ahead of ShowLoginOrAutoLogin, which can then sign 1001 in without anyone filling
        // in the login window.
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        ShowLoginOrAutoLogin(FForm->Registration());
        ASSERT_EQ(FForm->Registration()->ActiveTraderID(), 1001);
        FContacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(FContacts, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    }
    void TearDown() override
    {
        // FProgram is null when SetUp failed before creating it.
        if (FProgram)
            SetWinHTTPTrustedCertificates({});
        // The program goes first, while both servers still run, so its shutdown does not meet a
        // dropped connection. FForm and FContacts must not be used after this.
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
        FWeb.Stop();
    }
    // kyt-cli as 1002, run to its end while the program's events keep running.
    bool Peer(const QStringList &aArgs)
    {
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1002"),
                              QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"), FPeerData.path()} +
                      aArgs);
        // WaitUntil is used rather than QProcess::waitForFinished, which would block this thread
        // and with it the program under test. If kyt-cli is still running after 60 seconds the
        // result is false, and the QProcess destructor kills it.
        const bool ended = kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 60000);
        return ended && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    }
    // Reads the server's store, not the program's own copy, so it proves that a change was really
    // sent. A list never stored gives "(none)", which contains no "1002;" and so counts as 1002
    // not being listed.
    QByteArray StoredBlackList()
    {
        kyttest::TStoredObject held;
        return FServer.Store().FindObject(1001u, kBlackListObjType, held) ? held.Content : QByteArray("(none)");
    }

    QTemporaryDir FDir;
    QTemporaryDir FPeerData;
    QString FData;
    kyttest::TKytTestServer FServer;
    // Must stay declared before FWeb, which is constructed with a reference to it.
    kyttest::TUserTable FUsers;
    kyttest::TTestSignInService FWeb{FUsers};
    std::unique_ptr<TKYTApplication> FProgram;
    TKYTForm *FForm = nullptr;
    TFormContact *FContacts = nullptr;
};

} // namespace

TEST_F(BlackListE2E, AComplaintFromTheContactMenuReachesTheServiceWithTheLastMessage)
{
    ASSERT_TRUE(Peer({QStringLiteral("--send"), QStringLiteral("1001:Купите слона")}));
    ASSERT_TRUE(kyttest::WaitUntil([] { return GetLastMsgFromUser(1002).endsWith(QStringLiteral(" : Купите слона")); }, 30000))
        << GetLastMsgFromUser(1002).toStdString();
    // The organisation's settings arrive with the catalogue.
    ASSERT_TRUE(kyttest::WaitUntil([] {
        // Repeated on each try, since a single call could come before the settings have arrived.
        RefreshComplainUrl();
        return ComplaintsAvailable();
    }, 30000));
    EXPECT_TRUE(ComplainUrl().endsWith(QStringLiteral("/complain/?sender=1001"))) << ComplainUrl().toStdString();

    // "Пожаловаться" of the contact-list menu on 1002.
    TUserElement *peer = UsersCatalog()->GetTraderByID(1002);
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(DarvoManager(), nullptr);
    TPopupMenu *menu = DarvoManager()->ContactListPopup();
    // The builder the menu's popup runs, for the element set of 1002's row.
    menu->PopupComponent = nullptr;
    SetExActionElement(peer);
    // The handler is called directly, so no menu opens on the screen and none has to be closed
    // afterwards.
    menu->OnPopup(menu);
    TMenuItem *complain = FindItemIn(menu->Items(), QStringLiteral("miComplainUser"));
    ASSERT_NE(complain, nullptr);
    TMenuItem *block = FindItemIn(menu->Items(), QStringLiteral("miAddUserToBlackList"));
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->Visible());
    ASSERT_TRUE(complain->Visible());
    complain->Click();
    TComplaintForm *form = FindComplaintForm(1002);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible(); }));
    // Becomes null when Qt deletes the widget, which lets the wait below notice that the form is
    // gone without touching a dangling pointer.
    QPointer<QWidget> widget = form->Widget();
    EXPECT_EQ(form->Caption(), peer->GetViewName() + QStringLiteral(" - жалоба на пользователя"));

    form->ComplainCombo()->SetFocus();
    QTest::keyClick(form->ComplainCombo()->Widget(), Qt::Key_Down);
    ASSERT_EQ(form->ChosenType(), QStringLiteral("spam"));
    form->ComplaintTextMemo()->SetFocus();
    // The letters are Cyrillic and do not fit the char that QTest::keyClick takes, so each is sent
    // as text on a key event without a real key code.
    for (QChar ch : QStringLiteral("Реклама")) {
        QTest::sendKeyEvent(QTest::Press, form->ComplaintTextMemo()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, form->ComplaintTextMemo()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    QString question, result;
    // Set up before the click on Send, because a modal dialog runs its own event loop and must be
    // answered from inside it. The second handler is registered only after the question is
    // answered, so it gets the result message and not the question again.
    kyttest::WhenModal([&](QWidget *aDialog) {
        question = AnswerDialog(aDialog, mrNo);
        kyttest::WhenModal([&](QWidget *aResult) { result = AnswerDialog(aResult, mrOk); });
    });
    QTest::mouseClick(form->BtnSend()->Widget(), Qt::LeftButton);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return widget.isNull(); }, 30000)) << result.toStdString();
    EXPECT_EQ(result, kComplaintSentText);
    ASSERT_EQ(FWeb.Complaints(), 1);

    // The five fields, byte for byte, in the boundary the request named.
    const kyttest::TTestComplaint got = FWeb.LastComplaint();
    // 9 is the length of "boundary=". If the header lacked it, indexOf would give -1 and the text
    // from position 8 would be taken, which the prefix check below reports.
    const QByteArray boundary = got.ContentType.mid(got.ContentType.indexOf("boundary=") + 9);
    EXPECT_TRUE(boundary.startsWith("Darvo" + LogUploadToken().left(16).toLatin1())) << boundary.toStdString();
    const QString text = QStringLiteral("Реклама\r\nПоследнее сообщение:\r\n") + GetLastMsgFromUser(1002);
    // The expected body comes from the program's own ComplaintBody, so this alone would not notice
    // a mistake in that function; the field as parsed by the service is compared as well.
    EXPECT_EQ(got.Body, ComplaintBody(QString::fromLatin1(boundary),
                                      {QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("spam"), text}));
    EXPECT_EQ(got.Fields.value(QStringLiteral("complain_text")), text);
    EXPECT_EQ(got.Query, QStringLiteral("sender=1001&token=") + LogUploadToken());
    // Not put on the black list: the question was answered No.
    EXPECT_FALSE(IsUserInBlackList(1002));
}

TEST_F(BlackListE2E, APersonPutOnTheBlackListIsTakenOffFromItsWindow)
{
    TContactList *list = FProgram->Links().ContactList();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->OOBlackList(), nullptr);
    // The message is what brings 1002 into 1001's user catalogue, which the next line waits for.
    ASSERT_TRUE(Peer({QStringLiteral("--send"), QStringLiteral("1001:Привет")}));
    ASSERT_TRUE(kyttest::WaitUntil([] { return UsersCatalog()->GetTraderByID(1002) != nullptr; }, 30000));
    // With nobody on the list no window is opened and null comes back.
    EXPECT_EQ(ShowBlackListForm(), nullptr);

    list->AddUserToBlackList(1002, true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return StoredBlackList().contains("1002;"); }, 30000)) << StoredBlackList().toStdString();
    EXPECT_TRUE(IsUserInBlackList(1002));

    // The contacts menu shows the item now and opens the window with 1002's row.
    TExPopupMenu *menu = FContacts->PopupMenuDarvo;
    menu->PopupComponent = nullptr;
    menu->Popup(100, 100);
    TMenuItem *item = FindItemIn(menu->Items(), QStringLiteral("miDarvoShowBlackList"));
    // The item was looked up while the menu was open and is used below, so closing must leave the
    // menu's items alive.
    menu->CloseMenu();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->Visible());
    EXPECT_EQ(item->Caption(), QStringLiteral("\"Черный список\""));
    // The item shows the black list's picture: a cell of the menu's images with something drawn.
    ASSERT_GE(item->ImageIndex(), 0);
    EXPECT_EQ(item->ImageIndex(), GetResourceImageIndex(QStringLiteral("SVG_BLACKLIST"), 0, 16));
    ASSERT_NE(menu->Images(), nullptr);
    TBitmap cell(menu->Images()->Width(), menu->Images()->Height());
    cell.Canvas().Brush().SetColor(clWhite);
    cell.Canvas().FillRect(Rect(0, 0, cell.Width(), cell.Height()));
    menu->Images()->Draw(cell.Canvas(), 0, 0, item->ImageIndex(), true);
    cell.Canvas().Release();
    int drawn = 0;
    for (int y = 0; y < cell.Height(); ++y)
        for (int x = 0; x < cell.Width(); ++x)
            drawn += cell.Image().pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
    // Counts the pixels that differ from the white background. For a 16 by 16 cell the limit is
    // 256 / 8 = 32, so at least 33 must be drawn; a blank picture or a few stray pixels fail.
    EXPECT_GT(drawn, cell.Width() * cell.Height() / 8) << drawn;
    item->Click();
    TBlackListForm *form = FindBlackListForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible(); }));
    EXPECT_EQ(form->Caption(), QStringLiteral("\"Черный список\""));
    // Its view has the program's edit services, as every rich-item view of every window.
    ASSERT_NE(KYTManager(), nullptr);
    EXPECT_TRUE(KYTManager()->IsRegistered(form->View()));
    TWTSpeedButton *button = form->DeleteButton(1002);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Name, QStringLiteral("deletefromblsb_1002"));
    EXPECT_EQ(button->Caption(), kBlackListButtonCaption);
    // The click point is computed from the button's place and size, so the view must have laid it
    // out first.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return button->Visible() && button->Width() > 0; }));
    QPointer<QWidget> widget = form->Widget();
    // The button is drawn by the view: the click lands on the view at its place.
    QTest::mouseClick(form->View()->Widget(), Qt::LeftButton, {},
                      QPoint(button->Left() + button->Width() / 2, button->Top() + button->Height() / 2));
    // 1002 was the only entry, so taking him off empties the list and the window closes itself.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return widget.isNull(); }, 30000));
    EXPECT_EQ(FindBlackListForm(), nullptr);
    // The window can close before the server has the new list, hence a wait of its own.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !StoredBlackList().contains("1002;"); }, 30000)) << StoredBlackList().toStdString();
    EXPECT_FALSE(IsUserInBlackList(1002));
}

#endif
