// The main window's conversation end to end, inside one process: the client's own session
// signed in as 1001 to the test server, its history database and message store with the
// contact list's receiving road, the program's sending road, and the conversation view over
// the program's navigation data. kyt-cli is 1002 on the other side. A message typed into the
// view's composer keeps one bubble from pending to read; 1002's answer comes in at the bottom.
#include "program/ProgramNaviData.h"
#include "tools/darvostubs/DarvoStubNaviData.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/Windows/ConversationView.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "SDK/Controls/MessageDialogs.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "ZUD/MainWindows/ForwardMsgDialog.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"

#include "TestServer.h"
#include "tests/support/HeapWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#if defined(KYT_CLI_PATH)

namespace {

constexpr Cardinal kConvMe = 1001;
constexpr Cardinal kConvPeer = 1002;

class ConversationE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        for (const auto &[id, password] : {std::pair<uint32_t, QByteArray>{kConvMe, "demo1001"}, {kConvPeer, "demo1002"},
                                           {1003, "demo1003"}}) {
            kyttest::TTestUser u;
            u.Id = id;
            u.Password = password;
            FServer.Users().Add(u);
        }
        ASSERT_TRUE(FServer.Start());

        // The receiving road as the program lays it: the store takes the history database at
        // the change of user, the contact list takes the session's messages into it.
        FSession = AcquireOnlineClient();
        FSession->AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), FServer.Port(), true);
        FSession->SetUser(kConvMe, QByteArray("demo1001"));
        const QString folder = QDir(FData.path()).filePath(QString::number(kConvMe));
        ASSERT_TRUE(QDir().mkpath(folder));
        FObjects.UserID = kConvMe;
        SetOnlineObjContainer(&FObjects);
        InstallMsgStore();
        FStore = AcquireMsgController();
        FContacts = std::make_unique<TContactList>(FSession);
        FHistory.SetOwner(hdsMsgController, FStore);
        ASSERT_TRUE(FHistory.OnUserChanged(folder, kConvMe, false));
        FObjects.SetADOBridge(FHistory.Bridge());
        FHistory.SetOwner(hdsMsgController, nullptr);
        FContacts->UserChanged(kConvMe, folder);
        FObjects.SetOnlineClient(FSession);

        // The person as the catalogue knows him.
        FPeer = FCatalogs.EnsureExsistCatalog(2)->AddElement(kConvPeer, QStringLiteral("Пётр"), QString(), 0);
        ASSERT_NE(FPeer, nullptr);

        FForm->SetBounds(0, 0, 700, 500);
        FNavi = std::make_unique<TDarvoNavigation>(FForm.get(), TDarvoNavigation::dnvMainWindow, false, nullptr,
                                                   &ProgramNaviData());
        TDarvoSubState *sub = FNavi->DarvoSubStateView();
        sub->BeginMonsterUpdate();
        FNavi->SetSelectedElement(FPeer);
        sub->SetSubStateKind(bsskMessages);
        sub->EndMonsterUpdate();
        FView = dynamic_cast<TMonsterMsgView *>(sub->CreatedView(bsskMessages));
        ASSERT_NE(FView, nullptr);
        FView->OnUserMessage = [this](const QString &aText) { FShown << aText; };
        FForm->Show();
        FView->ADOSelectAll();

        FSession->SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FSession->IsOnline(); }, 30000));
    }
    void TearDown() override
    {
        FNavi.reset();
        FForm.reset();
        if (FSession) {
            FSession->SetStrStatus(QString());
            kyttest::WaitUntil([&] { return !FSession->IsOnline(); }, 5000);
        }
        DropSendingController();
        FObjects.SetOnlineClient(nullptr);
        if (GetOnlineObjContainer() == &FObjects)
            SetOnlineObjContainer(nullptr);
        FContacts.reset();
        if (FStore) {
            FStore->SetBridge(nullptr);
            ReleaseMsgController();
        }
        if (FSession)
            ReleaseOnlineClient();
        FServer.Stop();
    }

    // kyt-cli as 1002 with his own data folder, run to its end.
    bool Peer(const QStringList &aArgs)
    {
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), QString::number(kConvPeer),
                              QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"),
                              FPeerData.path()} +
                      aArgs);
        // The client's own events keep running while the peer works.
        const bool ended = kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 60000);
        return ended && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    }

    // kyt-cli as aUser (password "demo" and the id) waiting aSeconds; what it printed.
    QByteArray PeerOutput(Cardinal aUser, QTemporaryDir &aData, int aSeconds)
    {
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), QString::number(aUser),
                              QStringLiteral("--password"), QStringLiteral("demo%1").arg(aUser), QStringLiteral("--data"),
                              aData.path(), QStringLiteral("--wait"), QString::number(aSeconds)});
        const bool ended = kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 60000);
        EXPECT_TRUE(ended && cli.exitCode() == 0);
        return cli.readAllStandardOutput();
    }

    // What 1002's own store keeps of his conversation with aWith (kyt-cli offline).
    QByteArray PeerHistory(Cardinal aWith)
    {
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--data"), FPeerData.path(), QStringLiteral("--user"), QString::number(kConvPeer),
                              QStringLiteral("--history"), QString::number(aWith)});
        const bool ended = kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 60000);
        EXPECT_TRUE(ended && cli.exitCode() == 0);
        return cli.readAllStandardOutput();
    }

    // The message bubbles of the view, top to bottom.
    std::vector<TKYTMsgItems *> Bubbles() const
    {
        std::vector<TKYTMsgItems *> r;
        for (Integer i = 0; i < FView->Items()->Count(); ++i)
            if (auto *d = dynamic_cast<TRFIOneDateItems *>(FView->Items()->GetItemByIndex(i)))
                for (Integer j = 0; j < d->Count(); ++j)
                    if (auto *g = dynamic_cast<TKYTMsgItems *>(d->GetItemByIndex(j)))
                        r.push_back(g);
        return r;
    }
    // Types a message into the view's composer and sends it with Enter.
    void TypeAndSend(const QString &aText)
    {
        TWTSpeedButton *newMessage = FView->btnNewMessage();
        ASSERT_TRUE(newMessage && newMessage->Visible());
        QTest::mouseClick(FView->Widget(), Qt::LeftButton, {},
                          QPoint(newMessage->Left() + newMessage->Width() / 2, newMessage->Top() + newMessage->Height() / 2));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FView->Editor() && FView->Editor()->Control()->Visible(); }));
        QWidget *edit = FView->Editor()->Control()->Widget();
        edit->setFocus();
        for (const QChar c : aText)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    static TRFIDateWithSerStatus *TimeOf(TKYTMsgItems *aBubble)
    {
        for (Integer i = 0; i < aBubble->Count(); ++i)
            if (auto *t = dynamic_cast<TRFIDateWithSerStatus *>(aBubble->GetItemByIndex(i)))
                return t;
        return nullptr;
    }
    // The one bubble's status picture's hint, or "?" when the view no longer holds exactly
    // that bubble alone.
    QString OnlyBubbleHint(TKYTMsgItems *aBubble) const
    {
        const auto bubbles = Bubbles();
        if (bubbles.size() != 1 || bubbles[0] != aBubble)
            return QStringLiteral("?");
        TRFIDateWithSerStatus *time = TimeOf(aBubble);
        return time ? time->GetHint() : QStringLiteral("?");
    }

    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices,
                             TSessionServices, TCatalogServices, TMessagesDataServices, TMainWindowsServices>
        FServices;
    kyttest::TScopedScreen FScreen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    QTemporaryDir FData;
    QTemporaryDir FPeerData;
    kyttest::TKytTestServer FServer;
    TOnlineClient *FSession = nullptr;
    TOnlineObjContainer FObjects;
    THistoryDatabase FHistory;
    TMsgController *FStore = nullptr;
    std::unique_ptr<TContactList> FContacts;
    TBaseCatalogClient FCatalogs;
    TBaseElement *FPeer = nullptr;
    std::unique_ptr<TForm> FForm = std::make_unique<TForm>();
    std::unique_ptr<TDarvoNavigation> FNavi;
    TMonsterMsgView *FView = nullptr;
    QStringList FShown;
};

TEST_F(ConversationE2E, OwnMessageKeepsOneBubbleFromPendingToReadAndTheAnswerComesInBelow)
{
    // The user opens the composer with the view's new-message button and types.
    TWTSpeedButton *newMessage = FView->btnNewMessage();
    ASSERT_TRUE(newMessage && newMessage->Visible());
    QTest::mouseClick(FView->Widget(), Qt::LeftButton, {},
                      QPoint(newMessage->Left() + newMessage->Width() / 2, newMessage->Top() + newMessage->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FView->Editor() && FView->Editor()->Control()->Visible(); }));
    QWidget *edit = FView->Editor()->Control()->Widget();
    edit->setFocus();
    // Typed key by key (Cyrillic keys carry their text; QTest knows only Latin key codes).
    for (const QChar c : QStringLiteral("Привет, Пётр"))
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    ASSERT_EQ(FView->Editor()->Text(), QStringLiteral("Привет, Пётр"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(FShown.isEmpty()) << FShown.join(QLatin1Char('\n')).toStdString();

    // At once: one bubble of the typed text, waiting to be handed over.
    std::vector<TKYTMsgItems *> bubbles = Bubbles();
    ASSERT_EQ(bubbles.size(), 1u);
    TKYTMsgItems *own = bubbles[0];
    ASSERT_NE(dynamic_cast<TRFIReadedStatus *>(own), nullptr);
    ASSERT_NE(TimeOf(own), nullptr);
    EXPECT_EQ(TimeOf(own)->SerStatus(), static_cast<Integer>(mssPending));
    EXPECT_EQ(own->SerID(), 0);
    EXPECT_TRUE(own->GetText().contains(QStringLiteral("Привет, Пётр"))) << own->GetText().toStdString();
    EXPECT_TRUE(FView->Editor()->Text().isEmpty());

    // The server took it: the same bubble, now with the server's ids.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return OnlyBubbleHint(own) == QStringLiteral("Отправлено"); }, 30000))
        << OnlyBubbleHint(own).toStdString();
    EXPECT_NE(own->SerID(), 0);

    // 1002 signs in and receives it.
    ASSERT_TRUE(Peer({QStringLiteral("--wait"), QStringLiteral("2")}));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return OnlyBubbleHint(own) == QStringLiteral("Доставлено"); }, 30000))
        << OnlyBubbleHint(own).toStdString();

    // 1002 reads it and answers.
    ASSERT_TRUE(Peer({QStringLiteral("--read"), QStringLiteral("1001"), QStringLiteral("--send"), QStringLiteral("1001:Здравствуй"),
                      QStringLiteral("--wait"), QStringLiteral("2")}));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Bubbles().size() == 2; }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return TimeOf(own)->GetHint() == QStringLiteral("Прочтено"); }, 30000))
        << TimeOf(own)->GetHint().toStdString();
    bubbles = Bubbles();
    ASSERT_EQ(bubbles.size(), 2u);
    EXPECT_EQ(bubbles[0], own);
    TKYTMsgItems *answer = bubbles[1];
    EXPECT_EQ(dynamic_cast<TRFIReadedStatus *>(answer), nullptr);
    EXPECT_NE(answer->SerID(), 0);
    EXPECT_TRUE(answer->GetText().contains(QStringLiteral("Здравствуй"))) << answer->GetText().toStdString();
    // The answer lies at the bottom and the view shows the bottom.
    EXPECT_EQ(FStore->Conversation(kConvPeer).back().Content, QStringLiteral("Здравствуй"));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FView->TotalHeight() - FView->ClientHeight() - FView->ScrollY() < 20; }));
    EXPECT_TRUE(FShown.isEmpty()) << FShown.join(QLatin1Char('\n')).toStdString();
}

// 1001 deletes his message delivered to 1002 from the message menu of the bubble (a right
// click, "Удалить сообщение", Yes): the server takes the deletion and the bubble and the store
// say the message is deleted.
TEST_F(ConversationE2E, ADeliveredMessageIsDeletedFromItsMenu)
{
    TypeAndSend(QStringLiteral("Удалю это"));
    ASSERT_EQ(Bubbles().size(), 1u);
    TKYTMsgItems *own = Bubbles()[0];
    ASSERT_TRUE(kyttest::WaitUntil([&] { return OnlyBubbleHint(own) == QStringLiteral("Отправлено"); }, 30000));
    ASSERT_TRUE(Peer({QStringLiteral("--wait"), QStringLiteral("2")}));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return OnlyBubbleHint(own) == QStringLiteral("Доставлено"); }, 30000))
        << OnlyBubbleHint(own).toStdString();

    const TRect c = FView->Items()->GetCursorExtent(own->ByteStart() + 2);
    const QPoint at(c.Left + 1, (c.Top + c.Bottom) / 2 - FView->ScrollY());
    QTest::mouseMove(FView->Widget(), at);
    QTest::mouseClick(FView->Widget(), Qt::RightButton, {}, at);
    TPpMenuMonsterMsg *menu = TPpMenuMonsterMsg::getInstance();
    ASSERT_TRUE(menu->Tracking());
    ASSERT_EQ(FView->FLastRightClickMsgItems, own);
    ASSERT_TRUE(menu->MiDelMsg()->Visible());
    ASSERT_TRUE(menu->MiDelMsg()->Enabled());
    menu->CloseMenu();
    // 1002 stays online while the message is deleted.
    QProcess online;
    online.start(QStringLiteral(KYT_CLI_PATH),
                 QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                             QString::number(FServer.Port()), QStringLiteral("--user"), QString::number(kConvPeer),
                             QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"),
                             FPeerData.path(), QStringLiteral("--wait"), QStringLiteral("8")});
    QByteArray told;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        told += online.readAllStandardOutput();
        return told.contains("{\"event\":\"online\"}");
    }, 30000)) << told.toStdString();
    int asked = 0;
    kyttest::WhenModal([&](QWidget *aWidget) {
        for (TCustomForm *f : ::Screen().Forms())
            if (f->Widget() == aWidget)
                if (auto *m = dynamic_cast<TMessageForm *>(f)) {
                    ++asked;
                    QWidget *b = m->FindButton(mrYes)->Widget();
                    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
                }
    });
    menu->MiDelMsg()->Click();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FStore->Conversation(kConvPeer).size() == 1 &&
                                                FStore->Conversation(kConvPeer).back().SerStatus == mssDeleted; }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        const auto b = Bubbles();
        return b.size() == 1 && b[0]->GetText().contains(QStringLiteral("сообщение удалено"));
    }, 30000));
    EXPECT_TRUE(FShown.isEmpty()) << FShown.join(QLatin1Char('\n')).toStdString();

    // The other side: 1002, online, was told the message's status 3 (deleted), and his own
    // store keeps the message as deleted.
    const TStoredMsg mine = FStore->Conversation(kConvPeer).back();
    EXPECT_TRUE(mine.Content.contains(QStringLiteral("сообщение удалено"))) << mine.Content.toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return online.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(online.exitCode(), 0);
    told += online.readAllStandardOutput();
    const QByteArray deleted = QStringLiteral("{\"event\":\"status\",\"server_id\":%1,\"number_id\":%2,\"status\":3,")
                                   .arg(mine.SerID)
                                   .arg(mine.NumID)
                                   .toUtf8();
    EXPECT_TRUE(told.contains(deleted)) << told.toStdString();
    const QByteArray stored = PeerHistory(kConvMe);
    EXPECT_TRUE(stored.contains(QStringLiteral("сообщение удалено").toUtf8())) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("Удалю это").toUtf8())) << stored.toStdString();
}

// A message forwarded to 1002 and 1003 from the forward dialog goes through the program's
// sending road as one message to each: each of them receives it once.
TEST_F(ConversationE2E, AForwardedMessageReachesEachPickedPersonOnce)
{
    ASSERT_TRUE(FStore->DBInsertMsg(77, 88, 1700000000, kConvPeer, mdReceived, QStringLiteral("forward me 42"), mssRead,
                                    1700000000, true));
    FView->ADOSelectNew();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Bubbles().size() == 1; }));
    const QString text = FView->ForwardTextOf(Bubbles()[0]);
    ASSERT_TRUE(text.endsWith(QStringLiteral("forward me 42"))) << text.toStdString();

    TBaseElement *third = FCatalogs.EnsureExsistCatalog(2)->AddElement(1003, QStringLiteral("Вера"), QString(), 0);
    // The dialog lists the two (the session's contact list here is empty); the sending goes
    // through the program's own data.
    struct TTwoPeople : public kytstub::TQuietNaviData
    {
        std::vector<TBaseElement *> People;
        bool IsUser(TBaseElement *aElement) const override { return aElement != nullptr; }
        std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const override
        {
            return aKind == delkContacts ? People : std::vector<TBaseElement *>{};
        }
    } listed;
    listed.People = {FPeer, third};
    auto *dialog = new TForwardMsgChooseUserDialog(nullptr, listed.Held());
    dialog->SetUserText(text);
    dialog->OnForwardRun = [](TForwardMsgChooseUserDialog *aDialog) { RunForwardMsg(aDialog, &ProgramNaviData()); };
    dialog->ShowDropDown();
    TRFElementsViewMultiSelect *list = dialog->Contacts();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return list->Widget()->isVisible() && list->ClientHeight() > 0; }));
    for (auto [person, modifier] : {std::pair{FPeer, Qt::NoModifier}, std::pair{third, Qt::ControlModifier}}) {
        TRFIElement *row = list->getItemOfElement(person);
        ASSERT_NE(row, nullptr);
        const TRect r = row->ItemRect(false);
        QTest::mouseClick(list->Widget(), Qt::LeftButton, modifier,
                          QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - list->ScrollY()));
    }
    ASSERT_TRUE(dialog->BtnForward()->Enabled());
    QWidget *forward = dialog->BtnForward()->Widget();
    QTest::mouseClick(forward, Qt::LeftButton, {}, QPoint(forward->width() / 2, forward->height() / 2));
    // Both leave: two own rows taken by the server.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return FStore->Conversation(kConvPeer).size() == 2 && FStore->Conversation(1003).size() == 1 &&
               FStore->Conversation(1003).back().SerStatus != mssPending && FStore->Conversation(kConvPeer).back().SerStatus != mssPending;
    }, 30000));
    QTemporaryDir thirdData;
    const QByteArray got1002 = PeerOutput(kConvPeer, FPeerData, 2);
    const QByteArray got1003 = PeerOutput(1003, thirdData, 2);
    EXPECT_EQ(got1002.count("forward me 42"), 1) << got1002.toStdString();
    EXPECT_EQ(got1003.count("forward me 42"), 1) << got1003.toStdString();
    // The dialog, which reads the list above, is gone before it is.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (TCustomForm *f : ::Screen().Forms())
            if (dynamic_cast<TForwardMsgChooseUserDialog *>(f))
                return false;
        return true;
    }));
}

// One private message of "[code=json]" and 100,000 "[" (100 KB) from 1002 through the
// server: the client takes it, stores it and shows it under the code heading, and holds a
// few megabytes more than before (the re-indent of the brackets asked for 4 GB).
TEST_F(ConversationE2E, AMessageOfAHundredThousandBracketsIsShownInAFewMegabytes)
{
    const QString code = QString(100000, QLatin1Char('['));
    kyttest::THeapWatch heap;
    ASSERT_TRUE(Peer({QStringLiteral("--send"), QStringLiteral("1001:[code=json]") + code, QStringLiteral("--wait"),
                      QStringLiteral("1")}));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Bubbles().size() == 1; }, 30000));
    const QString shown = Bubbles()[0]->GetText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Код json:"))) << shown.left(200).toStdString();
    // Every bracket is there, the first ones on lines of their own.
    EXPECT_EQ(shown.count(QLatin1Char('[')), code.size());
    EXPECT_EQ(FStore->Conversation(kConvPeer).back().Content, QStringLiteral("[code=json]") + code);
    EXPECT_LE(heap.Growth(), size_t(4) << 20);
    EXPECT_LE(heap.PeakGrowth(), size_t(16) << 20);
    EXPECT_TRUE(FShown.isEmpty()) << FShown.join(QLatin1Char('\n')).toStdString();
}

} // namespace

#endif
