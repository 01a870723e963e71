// The composer end to end in the real program objects: the program signed in as 1001 to the
// test server, offscreen, and kyt-cli as 1002 on the other side. The conversation is opened
// through the program's own entry (OpenFormForUser), wherever the program shows it; what is
// typed there with key events tells 1002 that 1001 types, Ctrl+Enter sends, a half-written
// text stays as a draft across a switch and a restart and shows in the last dialogs until it is
// sent, a text sent while the server is away goes once it is back, and a person's picture
// comes from the address the test server's catalogue gives him.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/UnitWinHTTP.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/Windows/ConversationView.h"
#include "platform/ui/Screen.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/ForwardMsgDialog.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Messages/NewMessageEditor.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/WinControl.h"
#include "tests/program/ClientProcess.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestSignIn.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QImage>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#if defined(KYT_CLI_PATH)

namespace {

constexpr Integer kComposerPeer = 1002;
constexpr Integer kComposerOther = 1003;

class ComposerE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        ASSERT_TRUE(FPeerData.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::ServeTwoMembersSignedInAs1001(FServer, FDataDir));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FDataDir});
        ASSERT_NO_FATAL_FAILURE(StartProgram());
    }
    void TearDown() override
    {
        if (FPeer.state() != QProcess::NotRunning) {
            FPeer.kill();
            FPeer.waitForFinished(10000);
        }
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }

    // The program made, signed in from the saved account and online; 1002 and 1003 are
    // people of the users catalogue.
    void StartProgram()
    {
        FProgram = std::make_unique<TKYTApplication>();
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000));
        for (const auto &[id, name] : {std::pair<Integer, QString>{kComposerPeer, QStringLiteral("Пётр")},
                                       {kComposerOther, QStringLiteral("Ольга")}})
            ASSERT_NE(form->CatalogClient()->EnsureExsistCatalog(2)->AddElement(id, name, QString(), 0), nullptr);
    }

    // kyt-cli as 1002, online until the test ends, printing what reaches him.
    void StartPeer()
    {
        FPeerOut.clear();
        FPeer.start(QStringLiteral(KYT_CLI_PATH),
                    {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(FServer.Port()),
                     QStringLiteral("--user"), QString::number(kComposerPeer), QStringLiteral("--password"),
                     QStringLiteral("demo1002"), QStringLiteral("--data"), FPeerData.path(), QStringLiteral("--wait"),
                     QStringLiteral("180")});
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !PeerEvents(QStringLiteral("online")).isEmpty(); }, 30000))
            << FPeerOut.toStdString();
    }
    // The peer's events of a kind so far, in order.
    QList<QJsonObject> PeerEvents(const QString &aEvent)
    {
        FPeerOut += QString::fromUtf8(FPeer.readAllStandardOutput());
        QList<QJsonObject> r;
        for (const QString &line : FPeerOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            if (o.value(QStringLiteral("event")).toString() == aEvent)
                r << o;
        }
        return r;
    }
    // The texts of the typing events from 1001 ("typing", "typing end").
    QStringList PeerTyping()
    {
        QStringList r;
        for (const QJsonObject &o : PeerEvents(QStringLiteral("typing")))
            if (o.value(QStringLiteral("from")).toInteger() == 1001)
                r << o.value(QStringLiteral("text")).toString();
        return r;
    }
    // How many messages with this text reached the peer from 1001.
    qsizetype PeerGot(const QString &aText)
    {
        qsizetype n = 0;
        for (const QJsonObject &o : PeerEvents(QStringLiteral("message")))
            n += o.value(QStringLiteral("from")).toInteger() == 1001 && o.value(QStringLiteral("text")).toString() == aText;
        return n;
    }

    // The conversation with a person as the program shows it, wherever that is.
    static TMonsterMsgView *ShownConversation(Integer aUser)
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *view = dynamic_cast<TMonsterMsgView *>(FindControlOfWidget(w)))
                if (w->isVisible() && view->SelectedElement() && view->SelectedElement()->ElID() == aUser)
                    return view;
        return nullptr;
    }
    static TDarvoNewMessageEditor *ComposerOf(TMonsterMsgView *aView)
    {
        return aView && aView->Editor() ? dynamic_cast<TDarvoNewMessageEditor *>(aView->Editor()->Control()) : nullptr;
    }
    // Opens the person's conversation through the program's entry and waits for it.
    TMonsterMsgView *Open(Integer aUser)
    {
        OpenFormForUser(aUser, false);
        TMonsterMsgView *view = nullptr;
        EXPECT_TRUE(kyttest::WaitUntil([&] { return (view = ShownConversation(aUser)) != nullptr; }, 30000)) << aUser;
        return view;
    }
    // Opens the conversation and its composer the way the user does (the new-message
    // button when the composer is not up yet); the composer's edit has the focus.
    TDarvoNewMessageEditor *OpenComposer(Integer aUser)
    {
        TMonsterMsgView *view = Open(aUser);
        if (!view)
            return nullptr;
        if (!ComposerOf(view) || !ComposerOf(view)->Visible()) {
            TWTSpeedButton *newMessage = view->btnNewMessage();
            EXPECT_TRUE(newMessage && newMessage->Visible());
            if (!newMessage)
                return nullptr;
            QTest::mouseClick(view->Widget(), Qt::LeftButton, {},
                              QPoint(newMessage->Left() + newMessage->Width() / 2, newMessage->Top() + newMessage->Height() / 2));
        }
        TDarvoNewMessageEditor *composer = nullptr;
        EXPECT_TRUE(kyttest::WaitUntil([&] {
            composer = ComposerOf(view);
            return composer && composer->Visible() && composer->EditorElement() == view->SelectedElement();
        }));
        if (composer)
            composer->RichEdit()->Widget()->setFocus();
        return composer;
    }
    // Key by key (Cyrillic keys carry their text; QTest knows only Latin key codes).
    static void Type(TDarvoNewMessageEditor *aComposer, const QString &aText)
    {
        for (const QChar c : aText)
            QTest::sendKeyEvent(QTest::Click, aComposer->RichEdit()->Widget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    static void Send(TDarvoNewMessageEditor *aComposer)
    {
        QTest::keyClick(aComposer->RichEdit()->Widget(), Qt::Key_Return, Qt::ControlModifier);
    }
    // The client's rows of its own messages to the peer with this text; with aSentOnly
    // those the server took (they carry its ids).
    qlonglong OwnRows(const QString &aText, bool aSentOnly) const
    {
        return GetHistoryDBBridge()->ExecuteGetOneInt(
            QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE USER_ID=?1 AND MSG_CONTENT=?2") +
                (aSentOnly ? QStringLiteral(" AND MSG_SER_ID<>0") : QString()),
            -1, {kComposerPeer, aText});
    }

    // A row of the last-dialogs list: its texts joined, and whether it stands in a day's group.
    struct TListRow
    {
        QString Texts;
        bool UnderADay = false;
    };
    // The main window's page of the last dialogs, opened with its "Сообщения" button as the
    // user does.
    static void ShowLastDialogs()
    {
        TFormDarvoMain *main = DarvoMainForm();
        ASSERT_TRUE(main && main->Visible());
        auto *state = dynamic_cast<TDarvoMainState *>(main->DarvoNavi()->DarvoMainStateView());
        ASSERT_NE(state, nullptr);
        TDarvoMainStatePanel *panel = state->Panel();
        const TRect button = panel->BottomButtonRect(bmskLastMsgs);
        ASSERT_FALSE(button.IsEmpty());
        const QPoint at((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2);
        QTest::mouseMove(panel->Widget(), at);
        QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return state->MainStateKind() == bmskLastMsgs; }));
    }
    // Every element list the program holds with its state and rows, for a failure's message.
    static QString ListsSeen()
    {
        QString out;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *list = dynamic_cast<TRFElementsView *>(FindControlOfWidget(w))) {
                out += QStringLiteral("\nlist visible=%1 state=%2 rows=%3")
                           .arg(w->isVisible())
                           .arg(int(list->LastState()))
                           .arg(list->ElementRows().size());
                for (TRFIContact *row : list->ElementRows())
                    out += QStringLiteral(" [%1 k%2]").arg(row->element ? row->element->ElID() : 0).arg(int(row->FElementViewKind));
            }
        return out;
    }
    // The person's rows of a kind in the last-dialogs list the main window shows.
    static std::vector<TListRow> LastDialogRows(Integer aUser, TElementViewKind aKind)
    {
        std::vector<TListRow> out;
        for (QWidget *w : QApplication::allWidgets()) {
            auto *list = dynamic_cast<TRFElementsView *>(FindControlOfWidget(w));
            if (!list || !w->isVisible() || list->LastState() != bmskLastMsgs)
                continue;
            for (TRFIContact *row : list->ElementRows()) {
                if (row->FElementViewKind != aKind || !row->element || row->element->ElID() != aUser)
                    continue;
                TListRow r;
                r.UnderADay = dynamic_cast<TRFIOneDateItems *>(row->Parent()) != nullptr;
                for (Integer i = 0; i < row->Count(); ++i)
                    if (auto *c = dynamic_cast<TRFICaption *>(row->GetItemByIndex(i)))
                        r.Texts += c->Caption();
                out.push_back(r);
            }
        }
        return out;
    }

    QTemporaryDir FData;
    QTemporaryDir FPeerData;
    QString FDataDir;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
    QProcess FPeer;
    QString FPeerOut;
};

// Typing tells the peer "typing", ten quiet seconds tell him "typing end", and Ctrl+Enter
// sends what was typed: he receives it once.
TEST_F(ComposerE2E, TypingIsToldAndCtrlEnterSendsOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    TDarvoNewMessageEditor *composer = OpenComposer(kComposerPeer);
    ASSERT_NE(composer, nullptr);

    QElapsedTimer quiet;
    Type(composer, QStringLiteral("Привет, Пётр"));
    quiet.start();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerTyping() == QStringList{QStringLiteral("typing")}; }, 30000))
        << FPeerOut.toStdString();
    // The quiet spell ends it (the registry's own stop timer may say it once more).
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerTyping().contains(QStringLiteral("typing end")); }, 40000))
        << FPeerOut.toStdString();
    EXPECT_GE(quiet.elapsed(), 9000);
    EXPECT_EQ(PeerTyping().count(QStringLiteral("typing")), 1) << FPeerOut.toStdString();

    Send(composer);
    EXPECT_TRUE(composer->getIsSendingTextEmpty());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerGot(QStringLiteral("Привет, Пётр")) >= 1; }, 30000))
        << FPeerOut.toStdString();
    // Once the client holds the server's ids a second copy would have been on its way.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return OwnRows(QStringLiteral("Привет, Пётр"), true) == 1; }, 30000));
    EXPECT_EQ(OwnRows(QStringLiteral("Привет, Пётр"), false), 1);
    EXPECT_EQ(PeerGot(QStringLiteral("Привет, Пётр")), 1) << FPeerOut.toStdString();
}

// A picture pasted into the composer goes with the text: the peer receives the address the
// file store answered for it in front of the text.
TEST_F(ComposerE2E, APastedPictureArrivesAsTheFileStoresAddress)
{
    kyttest::TTestSignInService store{FServer.Users()};
    ASSERT_TRUE(store.Start(0));
    {
        QFile ini(FDataDir + QStringLiteral("kyt-center.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("\r\n[Connecting]\r\nFileStoreHost=127.0.0.1:%1\r\n").arg(store.Port()).toUtf8());
    }
    SetWinHTTPTrustedCertificates(store.CertificatePem());
    struct TUntrust
    {
        ~TUntrust() { SetWinHTTPTrustedCertificates({}); }
    } untrust;
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    TDarvoNewMessageEditor *composer = OpenComposer(kComposerPeer);
    ASSERT_NE(composer, nullptr);

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QGuiApplication::clipboard()->setImage(picture);
    QTest::keyClick(composer->RichEdit()->Widget(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return composer->Images()->Count() == 1; }));
    Type(composer, QStringLiteral("Смотри"));
    Send(composer);

    ASSERT_TRUE(kyttest::WaitUntil([&] { return store.PictureUploads().size() == 1; }, 30000));
    const QString url = store.PictureUploads()[0].Url;
    ASSERT_TRUE(url.startsWith(QStringLiteral("https://"))) << url.toStdString();
    // The picture block (the address as link and picture) in front, the text after a line break.
    const auto arrived = [&] {
        qsizetype n = 0;
        for (const QJsonObject &o : PeerEvents(QStringLiteral("message"))) {
            const QString text = o.value(QStringLiteral("text")).toString();
            n += text.startsWith(QStringLiteral("[attachments]")) && text.contains(QStringLiteral("[img]") + url + QStringLiteral("[/img]")) &&
                 text.endsWith(QStringLiteral("[/attachments]\r\nСмотри"));
        }
        return n;
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return arrived() == 1; }, 30000)) << FPeerOut.toStdString();
}

// Files dropped on the conversation bring the composer up and go into its edit: a picture
// dropped with Shift into the picture strip, another file as a link.
TEST_F(ComposerE2E, FilesDroppedOnTheConversationGoIntoTheComposer)
{
    TMonsterMsgView *view = Open(kComposerPeer);
    ASSERT_NE(view, nullptr);
    const QString png = FDataDir + QStringLiteral("photo.png");
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(png));
    const QString doc = FDataDir + QStringLiteral("report.txt");
    kyttest::WriteAll(doc, "text");
    const auto drop = [&](const QString &aFile, Qt::KeyboardModifiers aMods) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(aFile)});
        const QPoint at(view->Width() / 2, 20);
        const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(at, all, &data, Qt::LeftButton, aMods);
        QApplication::sendEvent(view->Widget(), &enter);
        QDragMoveEvent move(at, all, &data, Qt::LeftButton, aMods);
        QApplication::sendEvent(view->Widget(), &move);
        QDropEvent dropped(QPointF(at), all, &data, Qt::LeftButton, aMods);
        QApplication::sendEvent(view->Widget(), &dropped);
    };
    drop(png, Qt::ShiftModifier);
    TDarvoNewMessageEditor *composer = ComposerOf(view);
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(composer->Visible());
    EXPECT_EQ(composer->Images()->Count(), 1);
    EXPECT_TRUE(composer->RichEdit()->Text().trimmed().isEmpty()) << composer->RichEdit()->Text().toStdString();
    // A local file warns that others may not open it: the warning is answered.
    QTimer::singleShot(0, [] {
        kyttest::WaitUntil([] { return QApplication::activeModalWidget() != nullptr; });
        if (QWidget *box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Escape);
    });
    drop(doc, Qt::NoModifier);
    EXPECT_EQ(composer->RichEdit()->Text().trimmed(), QLatin1Char('<') + doc + QLatin1Char('>'));
    EXPECT_EQ(composer->Images()->Count(), 1);
}

// A half-written text survives a switch to another person and a restart of the program: the
// conversation shows it in its composer again, and it can be sent from there.
TEST_F(ComposerE2E, AHalfWrittenTextSurvivesASwitchAndARestart)
{
    TDarvoNewMessageEditor *composer = OpenComposer(kComposerPeer);
    ASSERT_NE(composer, nullptr);
    Type(composer, QStringLiteral("Недописанное"));

    TDarvoNewMessageEditor *other = OpenComposer(kComposerOther);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->getIsSendingTextEmpty());
    TMonsterMsgView *back = Open(kComposerPeer);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        TDarvoNewMessageEditor *c = ComposerOf(back);
        return c && c->Visible() && c->getTextForSend(true) == QStringLiteral("Недописанное");
    }));

    FProgram.reset();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TMonsterMsgView *again = Open(kComposerPeer);
    ASSERT_NE(again, nullptr);
    // The conversation brings its composer up by itself: there is a draft.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        TDarvoNewMessageEditor *c = ComposerOf(again);
        return c && c->Visible() && c->getTextForSend(true) == QStringLiteral("Недописанное");
    })) << (ComposerOf(again) ? ComposerOf(again)->getTextForSend(true).toStdString() : std::string("no composer"));
}

// A half-written text is stored a few seconds after the last key, whatever the user does
// next (a kill then loses nothing), and what he typed since is stored as the program ends.
TEST_F(ComposerE2E, AHalfWrittenTextIsStoredSecondsAfterTheLastKeyAndAsTheProgramEnds)
{
    TDarvoNewMessageEditor *composer = OpenComposer(kComposerPeer);
    ASSERT_NE(composer, nullptr);
    Type(composer, QStringLiteral("Пишу"));
    const auto stored = [] {
        return GetHistoryDBBridge()->ExecuteGetOneStr(
            QStringLiteral("SELECT DRF_CONTENT FROM DRAFTS WHERE DRF_EL_ID=?1 AND DRF_CAT_ID=2 AND DRF_TYPE=1"), QString(),
            {kComposerPeer});
    };
    EXPECT_TRUE(kyttest::WaitUntil([&] { return stored() == QStringLiteral("Пишу"); }, 30000)) << stored().toStdString();
    EXPECT_TRUE(composer->RichEdit()->Focused());

    Type(composer, QStringLiteral(" и закрываю"));
    FProgram.reset();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_EQ(stored(), QStringLiteral("Пишу и закрываю"));
    TMonsterMsgView *again = Open(kComposerPeer);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(kyttest::WaitUntil([&] {
        TDarvoNewMessageEditor *c = ComposerOf(again);
        return c && c->Visible() && c->getTextForSend(true) == QStringLiteral("Пишу и закрываю");
    })) << (ComposerOf(again) ? ComposerOf(again)->getTextForSend(true).toStdString() : std::string("no composer"));
}

// A text typed for 1002 and not sent shows in the last-dialogs list as his draft row under
// its day ("Черновик: " and the text); once it is sent the draft row goes and his row shows
// the sent message.
TEST_F(ComposerE2E, ADraftShowsInTheLastDialogsAndGoesOnceSent)
{
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    TDarvoNewMessageEditor *composer = OpenComposer(kComposerPeer);
    ASSERT_NE(composer, nullptr);
    Type(composer, QStringLiteral("Черновой набросок"));
    // The user turns to another conversation: the half-written text stays 1002's draft.
    ASSERT_NE(OpenComposer(kComposerOther), nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowLastDialogs());
    std::vector<TListRow> drafts;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        drafts = LastDialogRows(kComposerPeer, evkContactDraftMsg);
        return !drafts.empty();
    }, 30000)) << "no draft row of " << kComposerPeer << ListsSeen().toStdString();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_TRUE(drafts.front().UnderADay);
    EXPECT_TRUE(drafts.front().Texts.contains(QStringLiteral("Черновик: "))) << drafts.front().Texts.toStdString();
    EXPECT_TRUE(drafts.front().Texts.contains(QStringLiteral("Черновой набросок"))) << drafts.front().Texts.toStdString();

    TDarvoNewMessageEditor *back = OpenComposer(kComposerPeer);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return back->getTextForSend(true) == QStringLiteral("Черновой набросок"); }));
    Send(back);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerGot(QStringLiteral("Черновой набросок")) == 1; }, 30000))
        << FPeerOut.toStdString();
    ASSERT_NO_FATAL_FAILURE(ShowLastDialogs());
    EXPECT_TRUE(kyttest::WaitUntil([&] { return LastDialogRows(kComposerPeer, evkContactDraftMsg).empty(); }, 30000))
        << "the draft row of " << kComposerPeer << " stayed" << ListsSeen().toStdString();
    EXPECT_TRUE(kyttest::WaitUntil([&] {
        for (const TListRow &r : LastDialogRows(kComposerPeer, evkContactLastMsg))
            if (r.Texts.contains(QStringLiteral("Черновой набросок")) && !r.Texts.contains(QStringLiteral("Черновик: ")))
                return true;
        return false;
    }, 30000)) << ListsSeen().toStdString();
}

// A message forwarded from its bubble's menu: the program's forward window lists the user's
// contact list (the server's copy, taken at sign-in), 1002 is picked with a click and 1003
// with Ctrl+click, and "Переслать" sends one message to each of them.
TEST_F(ComposerE2E, AMessageForwardedFromItsMenuReachesEachPickedPersonOnce)
{
    kyttest::TTestUser third;
    third.Id = kComposerOther;
    third.Password = "demo1003";
    FServer.Users().Add(third);
    // The contact lists the demo gives: 1001 keeps 1003 among colleagues and 1002 apart.
    kyttest::AddDemoContactLists(FServer);
    FProgram.reset();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // The main window's contacts list shows them in their groups, though the list came at
    // sign-in, before the catalogue held the two.
    const auto contactRows = [] {
        std::vector<Integer> ids;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *list = dynamic_cast<TRFElementsView *>(FindControlOfWidget(w));
                list && w->isVisible() && list->LastState() == bmskContacts && !dynamic_cast<TRFElementsViewMultiSelect *>(list))
                for (TRFIContact *row : list->ElementRows())
                    if (row->element && dynamic_cast<TRFIGroup *>(row->Parent()))
                        ids.push_back(row->element->ElID());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_TRUE(kyttest::WaitUntil([&] { return contactRows() == std::vector<Integer>{kComposerPeer, kComposerOther}; }, 30000))
        << ListsSeen().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    TDarvoNewMessageEditor *composer = OpenComposer(kComposerPeer);
    ASSERT_NE(composer, nullptr);
    Type(composer, QStringLiteral("Перешлю дальше"));
    Send(composer);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerGot(QStringLiteral("Перешлю дальше")) == 1; }, 30000)) << FPeerOut.toStdString();

    TMonsterMsgView *view = ShownConversation(kComposerPeer);
    ASSERT_NE(view, nullptr);
    TKYTMsgItems *bubble = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        bubble = nullptr;
        for (Integer i = 0; i < view->Items()->Count(); ++i)
            if (auto *d = dynamic_cast<TRFIOneDateItems *>(view->Items()->GetItemByIndex(i)))
                for (Integer j = 0; j < d->Count(); ++j)
                    if (auto *g = dynamic_cast<TKYTMsgItems *>(d->GetItemByIndex(j)); g && g->SerID() != 0)
                        bubble = g;
        return bubble != nullptr;
    }, 30000));
    view->Format(false);
    view->ScrollToItem(bubble, false, 0.2);
    const TRect c = view->Items()->GetCursorExtent(bubble->ByteStart() + 2);
    const QPoint at(c.Left + 1, (c.Top + c.Bottom) / 2 - view->ScrollY());
    QTest::mouseMove(view->Widget(), at);
    QTest::mouseClick(view->Widget(), Qt::RightButton, {}, at);
    TPpMenuMonsterMsg *menu = TPpMenuMonsterMsg::getInstance();
    ASSERT_TRUE(menu->Tracking());
    ASSERT_EQ(view->FLastRightClickMsgItems, bubble);
    ASSERT_TRUE(menu->MiForwardMsg()->Visible());
    menu->CloseMenu();
    menu->MiForwardMsg()->Click();

    TForwardMsgChooseUserDialog *dialog = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (TCustomForm *f : ::Screen().Forms())
            if (auto *d = dynamic_cast<TForwardMsgChooseUserDialog *>(f); d && d->Visible())
                dialog = d;
        return dialog != nullptr;
    }));
    EXPECT_TRUE(dialog->userText().endsWith(QStringLiteral("Перешлю дальше"))) << dialog->userText().toStdString();
    TRFElementsViewMultiSelect *list = dialog->Contacts();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return list->Widget()->isVisible() && list->ClientHeight() > 0; }));
    // The user's contact list, as the program holds it.
    TBaseElement *peer = UsersCatalog()->GetElementByID(kComposerPeer);
    TBaseElement *other = UsersCatalog()->GetElementByID(kComposerOther);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return list->getItemOfElement(peer) && list->getItemOfElement(other); }, 30000))
        << ListsSeen().toStdString();
    for (auto [person, modifier] : {std::pair{peer, Qt::NoModifier}, std::pair{other, Qt::ControlModifier}}) {
        TRFIElement *row = list->getItemOfElement(person);
        ASSERT_NE(row, nullptr);
        // Under a group of the contact list.
        EXPECT_NE(dynamic_cast<TRFIGroup *>(row->Parent()), nullptr) << person->ElID();
        list->ScrollToItem(row, false, 0.2);
        const TRect r = row->ItemRect(false);
        QTest::mouseClick(list->Widget(), Qt::LeftButton, modifier,
                          QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - list->ScrollY()));
    }
    std::vector<TBaseElement *> picked;
    dialog->fillSelectedList(picked);
    ASSERT_EQ(picked, (std::vector<TBaseElement *>{peer, other}));
    ASSERT_TRUE(dialog->BtnForward()->Enabled());
    QWidget *forward = dialog->BtnForward()->Widget();
    QTest::mouseClick(forward, Qt::LeftButton, {}, QPoint(forward->width() / 2, forward->height() / 2));

    // 1002, online, gets it once; 1003 finds it waiting when he comes online.
    const QString text = QStringLiteral("Перешлю дальше");
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        qsizetype n = 0;
        for (const QJsonObject &o : PeerEvents(QStringLiteral("message")))
            n += o.value(QStringLiteral("from")).toInteger() == 1001 && o.value(QStringLiteral("text")).toString().endsWith(text) &&
                 o.value(QStringLiteral("text")).toString() != text;
        return n == 1;
    }, 30000)) << FPeerOut.toStdString();
    QTemporaryDir thirdData;
    QProcess cli;
    cli.start(QStringLiteral(KYT_CLI_PATH),
              {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(FServer.Port()),
               QStringLiteral("--user"), QString::number(kComposerOther), QStringLiteral("--password"), QStringLiteral("demo1003"),
               QStringLiteral("--data"), thirdData.path(), QStringLiteral("--wait"), QStringLiteral("3")});
    ASSERT_TRUE(kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 60000));
    const QByteArray got = cli.readAllStandardOutput();
    qsizetype gotThird = 0;
    for (const QByteArray &line : got.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        gotThird += o.value(QStringLiteral("event")).toString() == QStringLiteral("message") &&
                    o.value(QStringLiteral("from")).toInteger() == 1001 && o.value(QStringLiteral("text")).toString().endsWith(text);
    }
    EXPECT_EQ(gotThird, 1) << got.toStdString();
    // 1002 got nothing more in the meantime.
    qsizetype forwarded = 0;
    for (const QJsonObject &o : PeerEvents(QStringLiteral("message")))
        forwarded += o.value(QStringLiteral("from")).toInteger() == 1001 && o.value(QStringLiteral("text")).toString().endsWith(text) &&
                     o.value(QStringLiteral("text")).toString() != text;
    EXPECT_EQ(forwarded, 1) << FPeerOut.toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (TCustomForm *f : ::Screen().Forms())
            if (dynamic_cast<TForwardMsgChooseUserDialog *>(f))
                return false;
        return true;
    }));
}

// The demo people's pictures: the test server's catalogue gives 1002 the address of his
// picture at its web service; the program takes it from the catalogue, and his conversation's
// header brings the picture over HTTPS through the picture cache.
TEST_F(ComposerE2E, APersonsPictureComesFromTheTestServersCatalogue)
{
    kyttest::TTestSignInService web{FServer.Users()};
    ASSERT_TRUE(web.Start(0));
    SetWinHTTPTrustedCertificates(web.CertificatePem());
    struct TUntrust
    {
        ~TUntrust() { SetWinHTTPTrustedCertificates({}); }
    } untrust;
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(web.Port());
    kyttest::SetDemoAvatars(FServer, base);
    const QString url = base + QStringLiteral("/avatars/1002.bmp");
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        TBaseElement *peer = UsersCatalog() ? UsersCatalog()->GetElementByID(kComposerPeer) : nullptr;
        return peer && peer->AvatarUrl() == url;
    }, 30000));
    // Posted again (a kept state that has the addresses), nothing is posted twice.
    const auto posted = [&] {
        return FServer.Store()
            .ShortMessages(kyttest::kCatalogMainType, [&](const kyttest::TStoredMessage &m) { return m.Content.contains(url.toUtf8()); })
            .size();
    };
    EXPECT_EQ(posted(), 1u);
    kyttest::SetDemoAvatars(FServer, base);
    EXPECT_EQ(posted(), 1u);

    ASSERT_NE(Open(kComposerPeer), nullptr);
    TRFPictureList *list = TRFIElement::AvatarPictures();
    ASSERT_NE(list, nullptr);
    Integer index = -1;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        index = list->IndexOf(url);
        return index >= 0 && (list->getPicture(index) || list->getStatus(index) == rfppBroken);
    }, 30000)) << "index " << index;
    EXPECT_FALSE(list->getIsImageBroken(index));
    ASSERT_NE(list->getPicture(index), nullptr);
    EXPECT_GT(list->getPicture(index)->Width(), 0);
}

// A text sent while the server is away waits in the client and goes once the client is back
// online: the peer receives it once.
TEST_F(ComposerE2E, ATextSentWhileOfflineGoesOnceWhenBackOnline)
{
    TDarvoNewMessageEditor *composer = OpenComposer(kComposerPeer);
    ASSERT_NE(composer, nullptr);
    const uint16_t port = FServer.Port();
    FServer.Stop();
    ASSERT_TRUE(kyttest::WaitUntil([] { return !GetIsClientOnline(); }, 30000));

    composer->RichEdit()->Widget()->setFocus();
    Type(composer, QStringLiteral("Пока нет связи"));
    Send(composer);
    EXPECT_TRUE(composer->getIsSendingTextEmpty());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return OwnRows(QStringLiteral("Пока нет связи"), false) == 1; }));
    EXPECT_EQ(OwnRows(QStringLiteral("Пока нет связи"), true), 0);

    ASSERT_TRUE(FServer.Start(port));
    ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return OwnRows(QStringLiteral("Пока нет связи"), true) == 1; }, 60000));
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerGot(QStringLiteral("Пока нет связи")) >= 1; }, 30000))
        << FPeerOut.toStdString();
    EXPECT_EQ(OwnRows(QStringLiteral("Пока нет связи"), false), 1);
    EXPECT_EQ(PeerGot(QStringLiteral("Пока нет связи")), 1) << FPeerOut.toStdString();
}

} // namespace

#endif
