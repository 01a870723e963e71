// The conversation window in the running program, signed in as 1001 to the test server:
// conversations with 1002 and 1003 opened from their tray notices share one window of tabs;
// closing it hides it, and after a restart of the program on the same profile the first
// conversation opened brings both tabs back, itself focused, captioned with the people's
// names once the catalogue is read, and so does the header of the conversation shown. What
// 1002 (kyt-cli) writes into the open conversation goes through the program's own wiring:
// read while its window is active and someone is at the machine (receipts to 1002, tray
// notice gone), unread with its tray notice while the window is not active or nobody touched
// the machine since the start, and read once the user comes back to it. What the user wrote
// on his other machine shows in it. Messages waiting unread at a start do not sound.
#include "program/KYTApplication.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "SDK/Windows/ConversationView.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/uDB.h"

#include "SDK/AppPaths.h"
#include "SDK/UnitWinHTTP.h"
#include "platform/AudioDevices.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestSignIn.h"
#include "tests/program/ProgramServerData.h"

#include <QWidget>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>

#include <set>

#include <gtest/gtest.h>

namespace {

class ConversationWindowE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u, 1003u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // A start of the program signed in as 1001, online.
    void Start()
    {
        FProgram.reset();
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    }
    // The person's message notice in the tray, clicked.
    static void RunNotice(Integer aUserID)
    {
        ASSERT_TRUE(AddInformer(aUserID, itMessage));
        Informers()->RunActive();
    }
    static TFormDarvoTabs *Window()
    {
        TDarvoTabsForms *forms = DarvoTabsForms();
        return forms && !forms->Forms.empty() ? forms->Forms.front().get() : nullptr;
    }
    static std::vector<Integer> TabIDs(TFormDarvoTabs *aForm)
    {
        std::vector<Integer> ids;
        if (aForm && aForm->ElementTabs())
            for (TBaseElement *e : aForm->ElementTabs()->getElList())
                ids.push_back(e->ElID());
        return ids;
    }

    static std::vector<QString> TabCaptions(TFormDarvoTabs *aForm)
    {
        std::vector<QString> captions;
        if (aForm && aForm->ElementTabs())
            for (Integer i = 0; i < aForm->ElementTabs()->Count(); ++i)
                captions.push_back(aForm->ElementTabs()->ElementTab(i)->Caption());
        return captions;
    }

    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

TEST_F(ConversationWindowE2E, TheTabsOfAClosedWindowComeBackAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    RunNotice(1002);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Window() && Window()->Visible(); }));
    RunNotice(1003);
    TFormDarvoTabs *form = Window();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return TabIDs(form).size() == 2; }));
    EXPECT_EQ(DarvoTabsForms()->Forms.size(), 1u);
    EXPECT_EQ(TabIDs(form), (std::vector<Integer>{1002, 1003}));
    EXPECT_EQ(form->ElementTabs()->ActiveTab()->Element()->ElID(), 1003);

    form->Widget()->close();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !form->Visible(); }));
    EXPECT_EQ(DarvoTabsForms()->Forms.size(), 1u) << "closing with tabs only hides";

    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Window(), nullptr);
    RunNotice(1003);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Window() && Window()->Visible(); }));
    EXPECT_EQ(TabIDs(Window()), (std::vector<Integer>{1002, 1003}));
    EXPECT_EQ(Window()->ElementTabs()->ActiveTab()->Element()->ElID(), 1003);
    EXPECT_EQ(Window()->DarvoNavi()->SelectedElement()->ElID(), 1003);

    // The tabs came back before the server had any catalogue to give: they take the
    // people's names once it is read.
    EXPECT_EQ(TabCaptions(Window()), (std::vector<QString>{QStringLiteral("Неизвестный 1002"), QStringLiteral("Неизвестный 1003")}));
    kyttest::AddDemoCatalog(FServer);
    const std::vector<QString> names{QStringLiteral("Петрова Мария Сергеевна"), QStringLiteral("Сидоров Пётр Николаевич")};
    EXPECT_TRUE(kyttest::WaitUntil([&] { return TabCaptions(Window()) == names; }, 30000))
        << "shown: " << [] {
               const std::vector<QString> shown = TabCaptions(Window());
               return QStringList(shown.begin(), shown.end()).join(QStringLiteral(" / ")).toStdString();
           }();
    // The header of the conversation shown takes the name as its tab does, not a minute later.
    TDarvoSubStateHeader *header = Window()->DarvoNavi()->DarvoSubStateView()->Header();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return header->NameText() == names[1]; }, 1000))
        << header->NameText().toStdString();
}

#if defined(KYT_CLI_PATH)

// The conversation with 1002 opened through the program's entry point; 1002 is kyt-cli.
// Whether a picture item stands anywhere in the group.
bool HoldsPicture(TRFItems *aGroup)
{
    for (Integer i = 0; i < aGroup->Count(); ++i) {
        TRFItem *item = aGroup->GetItemByIndex(i);
        if (dynamic_cast<TRFIPicture *>(item))
            return true;
        if (auto *inner = dynamic_cast<TRFItems *>(item); inner && HoldsPicture(inner))
            return true;
    }
    return false;
}

class ConversationReadProgramE2E : public ConversationWindowE2E
{
protected:
    void TearDown() override
    {
        if (FPeer.state() != QProcess::NotRunning) {
            FPeer.kill();
            FPeer.waitForFinished(10000);
        }
        FOther.reset();
        ConversationWindowE2E::TearDown();
    }
    // The conversation with 1002 open in the conversation window, its view built.
    void OpenConversation()
    {
        OpenFormForUser(1002, false);
        ASSERT_TRUE(kyttest::WaitUntil([] { return Window() && Window()->Visible() && View(); }));
    }
    static TMonsterMsgView *View()
    {
        TFormDarvoTabs *form = Window();
        if (!form || !form->DarvoNavi() || !form->DarvoNavi()->DarvoSubStateView())
            return nullptr;
        return dynamic_cast<TMonsterMsgView *>(form->DarvoNavi()->DarvoSubStateView()->CreatedView(bsskMessages));
    }
    static bool Shows(const QString &aText)
    {
        TMonsterMsgView *view = View();
        if (!view)
            return false;
        for (Integer i = 0; i < view->Items()->Count(); ++i)
            if (auto *d = dynamic_cast<TRFIOneDateItems *>(view->Items()->GetItemByIndex(i)))
                for (Integer j = 0; j < d->Count(); ++j)
                    if (auto *g = dynamic_cast<TKYTMsgItems *>(d->GetItemByIndex(j)))
                        if (g->GetText().contains(aText))
                            return true;
        return false;
    }
    static bool Noticed() { return Informers() && Informers()->GetInformerBy(1002, itMessage, 0, 0) != nullptr; }
    static int Unread()
    {
        TADOSimpleBridge *db = GetHistoryDB()->Bridge();
        return db ? db->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD WHERE USER_ID=?"), -1, {qint64(1002)})
                  : -1;
    }
    // 1002 writes and stays online a while (so the receipts reach him), printing what comes.
    void PeerWrites(const QString &aText, int aStaySeconds = 12)
    {
        FPeer.start(QStringLiteral(KYT_CLI_PATH),
                    QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1002"),
                                QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"),
                                FPeerData.path(), QStringLiteral("--send"), QStringLiteral("1001:") + aText,
                                QStringLiteral("--wait"), QString::number(aStaySeconds)});
    }
    // The statuses kyt-cli printed for its message so far.
    std::set<int> PeerStatuses()
    {
        FPeerOut += QString::fromUtf8(FPeer.readAllStandardOutput());
        std::set<int> r;
        for (const QString &line : FPeerOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            if (o.value(QStringLiteral("event")).toString() == QStringLiteral("status"))
                r.insert(o.value(QStringLiteral("status")).toInt());
        }
        return r;
    }
    // The read-tracking lines of the conversation with 1002 in the messages' side log.
    QStringList MsgsLogOf1002() const
    {
        QStringList r;
        QDirIterator it(FData, {QStringLiteral("msgs.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            for (const QString &line : kyttest::ReadUtf16(it.next()).split(QLatin1Char('\n')))
                if (line.contains(QStringLiteral("u1002 ")))
                    r << line.trimmed();
        return r;
    }

    QTemporaryDir FPeerData;
    QProcess FPeer;
    QString FPeerOut;
    std::unique_ptr<QWidget> FOther;
};

// The window is in front, but nobody has touched a key or the mouse since the program
// started: the message is delivered, not read, and keeps its tray notice. The user clicks into
// the conversation: read, 1002 sees status 2, the notice goes.
TEST_F(ConversationReadProgramE2E, InTheActiveWindowTheMessageIsReadOnceSomeoneIsThere)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenConversation());
    Window()->Widget()->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([] { return Window()->Widget()->isActiveWindow(); }));

    ASSERT_FALSE(Noticed());
    PeerWrites(QStringLiteral("Ты здесь?"), 45);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Shows(QStringLiteral("Ты здесь?")); }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return MsgsLogOf1002().join(QLatin1Char('\n')).contains(QStringLiteral("u1002 TRFControlZUD.OnEvent FTimerReading idle > NAIdle"));
    }, 30000)) << MsgsLogOf1002().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerStatuses().count(1) == 1; }, 30000)) << FPeerOut.toStdString();
    EXPECT_EQ(PeerStatuses().count(2), 0u) << FPeerOut.toStdString();
    EXPECT_EQ(Unread(), 1);
    EXPECT_TRUE(Noticed());

    // The user is back and clicks into the conversation.
    TMonsterMsgView *view = View();
    ASSERT_NE(view, nullptr);
    const QPoint middle(view->ClientWidth() / 2, view->ClientHeight() / 2);
    QTest::mouseMove(view->Widget(), middle);
    QTest::mouseClick(view->Widget(), Qt::LeftButton, {}, middle);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerStatuses().count(2) == 1; }, 30000)) << FPeerOut.toStdString();
    EXPECT_TRUE(kyttest::WaitUntil([] { return Unread() == 0 && !Noticed(); }, 30000));
    // The side log tells the read in its order: the unread message taken in, wholly shown,
    // reported read, and once its highlight ends marked read.
    QString log;
    EXPECT_TRUE(kyttest::WaitUntil([&] {
        log = MsgsLogOf1002().join(QLatin1Char('\n'));
        return log.contains(QStringLiteral("u1002 mark readed -> "));
    }, 30000)) << log.toStdString();
    qsizetype at = 0;
    for (const char *line : {"u1002 TRFControlZUD.GetItemsForMsg add unread msg serid=", "u1002 TRFIFUnreadUsedItems.UpdateShown now full shown",
                             "u1002 SendAllReaded for ", "u1002 mark readed -> "}) {
        at = log.indexOf(QLatin1String(line), at);
        EXPECT_GE(at, 0) << line << "\n" << log.toStdString();
        if (at < 0)
            at = 0;
    }
}

// A message from 1002 sounds: the program's own chime (shipped beside the program) plays
// through the program's audio devices on the default device, once for the burst.
TEST_F(ConversationReadProgramE2E, AnIncomingMessageSoundsThroughTheProgramsAudio)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    auto devices = std::make_unique<TFakeAudioDevices>();
    devices->Outputs = {QStringLiteral("Динамики")};
    TFakeAudioDevices *played = devices.get();
    TAudioServices::Required().Devices = std::move(devices);
    // Midday: outside the silent hours.
    TContactList *list = ShellLinks().FormContactContactList();
    ASSERT_NE(list, nullptr);
    list->TimeOfDay = [] { return QTime(12, 0); };
    PeerWrites(QStringLiteral("Слышно?"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !played->PlayedFiles.empty(); }, 30000))
        << kyttest::ReadUtf16(FData + QStringLiteral("KYT-Center.log")).right(3000).toStdString();
    EXPECT_EQ(played->PlayedFiles.size(), 1u);
    EXPECT_TRUE(played->PlayedFiles.front().first.endsWith(QStringLiteral("/Sounds/incmsg.wav")))
        << played->PlayedFiles.front().first.toStdString();
    EXPECT_EQ(played->PlayedFiles.front().second, kDefaultWaveDevice);
    const QDir programDir = QFileInfo(QStringLiteral(KYT_CENTER_PATH)).dir();
    for (const char *sound : {"Sounds/incmsg.wav", "Sounds/bongo_h.wav"})
        EXPECT_TRUE(QFileInfo(programDir.filePath(QLatin1String(sound))).size() > 1000) << sound;
}

// A message of 1002 waits unread when the program ends. At the next start it is still there
// (its notice too) but does not sound; the next message of 1002 does.
TEST_F(ConversationReadProgramE2E, AMessageWaitingAtTheStartDoesNotSoundOnlyTheNextOneDoes)
{
    const auto sounds = [this] {
        static const QRegularExpression played(QStringLiteral("TContactList\\.PlayIncomingMsgSound\\s*$"));
        int n = 0;
        for (const QString &line : kyttest::ReadUtf16(FData + QStringLiteral("KYT-Center.log")).split(QLatin1Char('\n')))
            n += line.contains(played);
        return n;
    };
    ASSERT_NO_FATAL_FAILURE(Start());
    PeerWrites(QStringLiteral("Жду ответа"), 2);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Unread() == 1; }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sounds() == 1; }, 30000));
    ASSERT_TRUE(FPeer.waitForFinished(30000));

    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Unread(), 1);
    EXPECT_TRUE(kyttest::WaitUntil([] { return Noticed(); }, 30000));
    // A sound asked for as the user's store opened would have played by the time a timer
    // started later, five times as long as the sound's delay, runs out (timers run in order).
    bool later = false;
    QTimer::singleShot(1000, [&] { later = true; });
    ASSERT_TRUE(kyttest::WaitUntil([&] { return later; }, 30000));
    EXPECT_EQ(sounds(), 1) << "the message waiting at the start sounded";
    PeerWrites(QStringLiteral("Ты где?"), 2);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Unread() == 2; }, 30000));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return sounds() == 2; }, 30000)) << sounds();
}

// A picture 1002 sends (kyt-cli, through the file store) shows in the open conversation as a
// picture, not as a bare address.
TEST_F(ConversationReadProgramE2E, APictureFrom1002ShowsAsAPicture)
{
    kyttest::TTestSignInService store{FServer.Users()};
    ASSERT_TRUE(store.Start(0));
    ASSERT_NO_FATAL_FAILURE(Start());
    SetWinHTTPTrustedCertificates(store.CertificatePem());
    struct TUntrust
    {
        ~TUntrust() { SetWinHTTPTrustedCertificates({}); }
    } untrust;
    ASSERT_NO_FATAL_FAILURE(OpenConversation());
    const QString jpeg = FPeerData.filePath(QStringLiteral("photo.jpg"));
    QImage photo(48, 32, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(jpeg, "JPG"));
    const QString pem = FPeerData.filePath(QStringLiteral("store.pem"));
    {
        QFile f(pem);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(store.CertificatePem());
    }
    FPeer.start(QStringLiteral(KYT_CLI_PATH),
                QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                            QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1002"),
                            QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"), FPeerData.path(),
                            QStringLiteral("--picture"), QStringLiteral("1001:") + jpeg, QStringLiteral("--file-store"),
                            QStringLiteral("https://127.0.0.1:%1/").arg(store.Port()), QStringLiteral("--trust-cert"), pem,
                            QStringLiteral("--wait"), QStringLiteral("15")});
    ASSERT_TRUE(kyttest::WaitUntil([] { return Unread() == 1; }, 30000));
    // The message's group holds a picture item and no address as text.
    const auto shown = [](bool &aPicture, bool &aAddressText) {
        aPicture = aAddressText = false;
        TMonsterMsgView *view = View();
        if (!view)
            return;
        for (Integer i = 0; i < view->Items()->Count(); ++i)
            if (auto *d = dynamic_cast<TRFIOneDateItems *>(view->Items()->GetItemByIndex(i)))
                for (Integer j = 0; j < d->Count(); ++j)
                    if (auto *g = dynamic_cast<TKYTMsgItems *>(d->GetItemByIndex(j)); g && !dynamic_cast<TRFIReadedStatus *>(g)) {
                        aAddressText = aAddressText || g->GetText().contains(QStringLiteral("https://"));
                        aPicture = aPicture || HoldsPicture(g);
                    }
    };
    bool picture = false, addressText = false;
    EXPECT_TRUE(kyttest::WaitUntil([&] {
        shown(picture, addressText);
        return picture;
    }, 30000));
    EXPECT_FALSE(addressText);
}

// What the user writes to 1002 on his other machine (kyt-cli as 1001) shows in the open
// conversation with 1002, as his own, and stands in the last conversations as its newest.
TEST_F(ConversationReadProgramE2E, AMessageFromTheOtherMachineShowsInTheOpenConversationAndTheLastOnes)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenConversation());
    QTemporaryDir otherData;
    QProcess other;
    other.start(QStringLiteral(KYT_CLI_PATH),
                QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                            QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1001"),
                            QStringLiteral("--password"), QStringLiteral("demo1001"), QStringLiteral("--data"), otherData.path(),
                            QStringLiteral("--send"), QStringLiteral("1002:С ноутбука"), QStringLiteral("--wait"),
                            QStringLiteral("1")});
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_TRUE(kyttest::WaitUntil([] { return Shows(QStringLiteral("С ноутбука")); }, 30000));
    TADOSimpleBridge *db = GetHistoryDB()->Bridge();
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            return db->ExecuteGetOneStr(QStringLiteral("SELECT MSG_CONTENT FROM LAST_MSGS WHERE USER_ID=1002"), QString()) ==
                   QStringLiteral("С ноутбука");
        },
        30000));
    EXPECT_EQ(db->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE USER_ID=1002 AND MSG_DIRECTION=2 AND "
                                                  "INCREMENT_ID>0 AND MSG_SERMODSTATUS>0"),
                                   -1),
              1);
    EXPECT_FALSE(Noticed());
}

// While another window has the focus the message stays unread, with its tray notice, and 1002
// hears only that it was delivered; once the user comes back to the window (it is activated
// and he moves the mouse over the conversation) the message is read and 1002 sees status 2.
TEST_F(ConversationReadProgramE2E, InAnInactiveWindowTheMessageStaysUnreadUntilTheUserComesBack)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenConversation());
    // Another window of the desktop has the focus.
    FOther = std::make_unique<QWidget>();
    FOther->setGeometry(50, 50, 200, 100);
    FOther->show();
    FOther->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FOther->isActiveWindow() && !Window()->Widget()->isActiveWindow(); }));

    ASSERT_FALSE(Noticed());
    PeerWrites(QStringLiteral("Ответь, когда сможешь"), 45);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Shows(QStringLiteral("Ответь, когда сможешь")); }, 30000));
    EXPECT_TRUE(Noticed());
    // The view drew the message and decided it was not seen; 1002 has heard it was delivered.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return MsgsLogOf1002().join(QLatin1Char('\n')).contains(QStringLiteral("u1002 TRFIFUnreadUsedItems.UpdateShown form not active"));
    }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerStatuses().count(1) == 1; }, 30000)) << FPeerOut.toStdString();
    EXPECT_EQ(PeerStatuses().count(2), 0u) << FPeerOut.toStdString();
    EXPECT_FALSE(MsgsLogOf1002().join(QLatin1Char('\n')).contains(QStringLiteral("u1002 SendAllReaded")));
    EXPECT_EQ(Unread(), 1);
    EXPECT_TRUE(Noticed());

    // The user comes back: the window is active and the mouse moves over the conversation.
    FOther->hide();
    Window()->Widget()->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([] { return Window()->Widget()->isActiveWindow(); }));
    TMonsterMsgView *view = View();
    ASSERT_NE(view, nullptr);
    const QPoint middle(view->ClientWidth() / 2, view->ClientHeight() / 2);
    QTest::mouseMove(view->Widget(), middle);
    QTest::mouseMove(view->Widget(), middle + QPoint(5, 5));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerStatuses().count(2) == 1; }, 30000)) << FPeerOut.toStdString();
    EXPECT_TRUE(kyttest::WaitUntil([] { return Unread() == 0 && !Noticed(); }, 30000));
}

#endif

} // namespace
