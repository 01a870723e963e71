// The live-note editor: its limits and states with real keys and clicks, the countdown on
// the virtual timer clock, the content it sends, and the note going through the test server
// from the window of one session of a user to another session of his and back.
#include "ZUD/CatalogWindows/FormTypeLiveMsg.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/TextEncoding.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/KYTHandler.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "platform/Messages.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormTaskBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinMessages.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/UiHarness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

constexpr Cardinal kMe = kyttest::kSessionUser;
constexpr Int64 kNoteNow = 1700000000;

struct LiveMsgWindow : kyttest::DirectoryFixture
{
    THookRegistrations LiveViews;
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        SetLiveMsgClock([] { return kNoteNow; });
        ASSERT_NE(FClient->EnsureExsistCatalog(2), nullptr);
        Me = dynamic_cast<TUserElement *>(Stored(2, kMe, QStringLiteral("Иванов Иван"), QString()));
        ASSERT_NE(Me, nullptr);
        FClient->SetCurrentUserID(kMe);
    }
    void TearDown() override
    {
        if (TFormTypeLiveMsg *f = FormTypeLiveMsg()) {
            f->Release();
            kyttest::WaitUntil([] { return FormTypeLiveMsg() == nullptr; });
        }
        LiveViews.Reset();
        SetLiveMsgClock(nullptr);
        DirectoryFixture::TearDown();
    }
    TFormTypeLiveMsg *Open(bool aAutoClose)
    {
        ShowTypeLiveMsg(OnlineClient(), FClient.get(), aAutoClose);
        TFormTypeLiveMsg *f = FormTypeLiveMsg();
        if (f) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(f->Widget()));
        }
        return f;
    }
    static void Type(QWidget *aWidget, const QString &aText)
    {
        for (QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    // What the edit shows in its middle: its background.
    static TColor EditBackground(TFormTypeLiveMsg *aForm)
    {
        const QImage img = kyttest::RenderWidget(aForm->mLiveMsg->Widget());
        return kyttest::ColorAt(img, img.width() - 4, img.height() - 4);
    }
    TUserElement *Me = nullptr;
};

} // namespace

TEST(LiveMsgContent, NoteContentAndItsSender)
{
    struct TCase
    {
        QString Text;
        QString Content;
    };
    const std::vector<TCase> cases = {
        {QStringLiteral("  В отпуске  "),
         QStringLiteral("<sender_info>77</sender_info><dategmt>1700000000</dategmt><livemsg>  В отпуске  </livemsg>"
                        "<livedate>1700010800</livedate>")},
        {QString(), QString()},
        {QStringLiteral(" \n\t "), QString()},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(BuildLiveMsgContent(77, c.Text, 1700000000, 1700010800), c.Content) << c.Text.toStdString();
    // Offline the session id is 0: only a note naming session 0 counts as this client's.
    EXPECT_EQ(GetWebSessionID(), 0u);
    EXPECT_TRUE(LiveStatusSendedByMe(BuildLiveMsgContent(0, QStringLiteral("x"), 1, 1)));
    EXPECT_FALSE(LiveStatusSendedByMe(BuildLiveMsgContent(5, QStringLiteral("x"), 1, 1)));
    EXPECT_FALSE(LiveStatusSendedByMe(QStringLiteral("<livemsg>x</livemsg>")));
}

// Typing stops at 240 characters; pasting more keeps what fits.
TEST_F(LiveMsgWindow, TheEditTakesAtMost240Characters)
{
    TFormTypeLiveMsg *f = Open(false);
    ASSERT_NE(f, nullptr);
    QTest::mouseClick(f->mLiveMsg->Widget(), Qt::LeftButton);
    Type(f->mLiveMsg->Widget(), QString(250, QLatin1Char('a')));
    EXPECT_EQ(f->mLiveMsg->Text().size(), kLiveMsgMaxLength);
    // Backspace makes room for one; a paste of many keeps the first that fit.
    QTest::keyClick(f->mLiveMsg->Widget(), Qt::Key_Backspace);
    QTest::keyClick(f->mLiveMsg->Widget(), Qt::Key_Backspace);
    f->mLiveMsg->SetSelText(QStringLiteral("xyz"));
    EXPECT_EQ(f->mLiveMsg->Text().size(), kLiveMsgMaxLength);
    EXPECT_TRUE(f->mLiveMsg->Text().endsWith(QStringLiteral("axy")));
    // Pasted from the clipboard with Ctrl+V: plain text, cut at the limit.
    f->mLiveMsg->SetText(QString());
    QGuiApplication::clipboard()->setText(QString(300, QLatin1Char('b')));
    QTest::keyClick(f->mLiveMsg->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f->mLiveMsg->Text(), QString(kLiveMsgMaxLength, QLatin1Char('b')));
    // The info line names the limit.
    EXPECT_TRUE(f->lLiveMsgInfo->Caption().endsWith(QStringLiteral("Максимальная длина 240 символов")));
}

// Offline, or without a catalogue client, nothing can be sent: OK is disabled and the edit
// grey; the own note is put into the edit, but never over what the user typed.
TEST_F(LiveMsgWindow, OfflineTheEditIsGreyAndTheOwnNoteFillsAnEmptyEdit)
{
    Me->SetLiveStatusContent(QStringLiteral("<dategmt>1700000000</dategmt><livemsg>На встрече</livemsg>"));
    TFormTypeLiveMsg *f = Open(false);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->bOk->Enabled());
    EXPECT_EQ(EditBackground(f), ColorToRGB(FormTypeLiveMsgLooks().EditColorDisabled));
    EXPECT_EQ(f->mLiveMsg->Text(), QStringLiteral("На встрече"));
    EXPECT_TRUE(f->bClear->Enabled());

    // Clicking OK offline warns and sends nothing.
    int warnings = 0;
    kyttest::WhenModal([&](QWidget *w) {
        warnings += w != f->Widget();
        w->close();
    });
    f->bOkClick(f->bOk);
    EXPECT_EQ(warnings, 1);

    // The user types; a changed note arrives: his text stays.
    QTest::mouseClick(f->mLiveMsg->Widget(), Qt::LeftButton);
    QTest::keyClick(f->mLiveMsg->Widget(), Qt::Key_End);
    Type(f->mLiveMsg->Widget(), QStringLiteral(" до 15:00"));
    Me->SetLiveStatusContent(QStringLiteral("<dategmt>1700000100</dategmt><livemsg>Обед</livemsg>"));
    SendKYTMessage(RM_IMAGE_CHANGED, 2, kMe);
    EXPECT_EQ(f->mLiveMsg->Text(), QStringLiteral("На встрече до 15:00"));
    // Emptied, it takes the note again.
    f->mLiveMsg->SetText(QString());
    SendKYTMessage(RM_IMAGE_CHANGED, 2, 0);
    EXPECT_EQ(f->mLiveMsg->Text(), QStringLiteral("Обед"));

    // Without a catalogue client too.
    f->SetCatalogClient(nullptr);
    EXPECT_FALSE(f->bOk->Enabled());
}

// Popped up by a note from elsewhere, the window counts 9 to 0 a second apart and closes
// with the step that shows 0; activated, it stops and stays.
TEST_F(LiveMsgWindow, CountdownClosesAfterNineSecondsUnlessActivated)
{
    SetVirtualTimers(true);
    kyttest::TScopeExit timers([] { SetVirtualTimers(false); });
    ShowTypeLiveMsg(nullptr, FClient.get(), true);
    TFormTypeLiveMsg *f = FormTypeLiveMsg();
    ASSERT_NE(f, nullptr);
    QPointer<QWidget> widget = f->Widget();
    EXPECT_TRUE(f->AutoCloseRunning());
    EXPECT_EQ(f->pBottom->Caption(), QStringLiteral("Форма закроется через 9 секунд"));
    for (int left = 8; left >= 1; --left) {
        AdvanceVirtualTimers(1000);
        ASSERT_EQ(f->pBottom->Caption(), QStringLiteral("Форма закроется через %1 секунд").arg(left));
    }
    EXPECT_TRUE(f->Visible());
    // The step that shows 0 closes it, 9 s after the start.
    AdvanceVirtualTimers(1000);
    EXPECT_EQ(f->pBottom->Caption(), QStringLiteral("Форма закроется через 0 секунд"));
    EXPECT_FALSE(f->Visible());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FormTypeLiveMsg() == nullptr; }));

    ShowTypeLiveMsg(nullptr, FClient.get(), true);
    f = FormTypeLiveMsg();
    ASSERT_NE(f, nullptr);
    AdvanceVirtualTimers(3000);
    EXPECT_EQ(f->pBottom->Caption(), QStringLiteral("Форма закроется через 6 секунд"));
    // The user turns to the window.
    f->Widget()->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !f->AutoCloseRunning(); }));
    EXPECT_TRUE(f->pBottom->Caption().isEmpty());
    AdvanceVirtualTimers(20000);
    EXPECT_EQ(FormTypeLiveMsg(), f);
    EXPECT_TRUE(f->Visible());
}

// A refused note keeps the window in front with the server's error; a sent one closes it.
TEST_F(LiveMsgWindow, SendResultKeepsOrClosesTheWindow)
{
    TFormTypeLiveMsg *f = Open(false);
    ASSERT_NE(f, nullptr);
    auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, MakeMsgType(0, 2), kMe, QByteArray(), 0);
    job->ReceiveError(esServer, 37);
    int errors = 0;
    kyttest::WhenModal([&](QWidget *w) {
        errors += w != f->Widget();
        w->close();
    });
    LiveStatusSended(job);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(FormTypeLiveMsg(), f);
    EXPECT_TRUE(f->bOk->Enabled());

    QPointer<QWidget> closing = f->Widget();
    LiveStatusSended(std::make_shared<TSIPMJob>(nullptr, 0, 0, MakeMsgType(0, 2), kMe, QByteArray(), 0));
    EXPECT_EQ(FormTypeLiveMsg(), nullptr);
    // A note arriving before the closed window is freed opens a new one.
    ShowTypeLiveMsg(nullptr, FClient.get(), false);
    TFormTypeLiveMsg *again = FormTypeLiveMsg();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->Widget(), closing.data());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return closing.isNull(); }));
    EXPECT_EQ(FormTypeLiveMsg(), again);
    EXPECT_TRUE(again->Visible());
}

// End to end: the note typed in the window of one session reaches the server and comes to
// another session of the same user; a note sent from that other session pops the window up
// in the first with its countdown.
TEST_F(LiveMsgWindow, NoteTravelsBetweenTwoSessionsOfTheUser)
{
    auto server = kyttest::StartServer();
    LiveViews = InstallLiveMsgViews();
    TOnlineClient *session = AcquireOnlineClient();
    kyttest::TScopeExit release([] { ReleaseOnlineClient(); });
    QTemporaryDir dir;
    TContactList list(session);
    list.UserChanged(kMe, dir.path());
    session->AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    session->SetUser(kMe, kyttest::kSessionPassword);
    session->SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return session->IsOnline(); }, 20000));

    // The other machine: its own session, recording the notes pushed to it.
    TOnlineClient other(nullptr);
    QStringList notes;
    int key = 0;
    other.HookRIPMEvent(&key, [&](const TIdJobPtr &aJob, bool &, bool &aHandled) {
        auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob);
        if (job && job->MsgType == MakeMsgType(0, 2)) {
            notes << Utf8OrAnsiToString(job->Content);
            aHandled = true;
        }
    });
    other.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    other.SetUser(kMe, kyttest::kSessionPassword);
    other.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return other.IsOnline(); }, 20000));
    kyttest::TScopeExit offline([&] {
        other.SetStrStatus(QString());
        session->SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !other.IsOnline() && !session->IsOnline(); }, 5000);
    });

    TFormTypeLiveMsg *f = Open(false);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return f->bOk->Enabled(); }));
    EXPECT_EQ(EditBackground(f), ColorToRGB(FormTypeLiveMsgLooks().EditColorEnabled));
    QTest::mouseClick(f->mLiveMsg->Widget(), Qt::LeftButton);
    Type(f->mLiveMsg->Widget(), QStringLiteral("Работаю из дома"));
    QTest::mouseClick(f->bOk->Widget(), Qt::LeftButton);
    // Sent: the window closes, the own element has the note, the other session has it.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FormTypeLiveMsg() == nullptr; }, 20000));
    EXPECT_EQ(Me->LiveStatusMsg(), QStringLiteral("Работаю из дома"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !notes.isEmpty(); }, 20000));
    const QString got = notes.first();
    EXPECT_EQ(GetContentTagValue(QStringLiteral("sender_info"), got, QString()), QString::number(GetWebSessionID()));
    EXPECT_NE(GetWebSessionID(), 0u);
    EXPECT_EQ(GetContentTagValue(QStringLiteral("livemsg"), got, QString()), QStringLiteral("Работаю из дома"));
    EXPECT_EQ(GetContentTagValue(QStringLiteral("dategmt"), got, QString()), QString::number(kNoteNow));
    EXPECT_FALSE(GetContentTagValue(QStringLiteral("livedate"), got, QString()).isEmpty());

    // From the other session: the window pops up here with the note. (The headless
    // platform activates every window it shows, which stops the countdown at once; the
    // countdown itself is checked on the timer clock above.)
    const QString elsewhere = BuildLiveMsgContent(other.ActiveWebSessionID(), QStringLiteral("В дороге"), kNoteNow + 60, kNoteNow + 60);
    ASSERT_TRUE(other.SendZUD(0, 0, kMe, MakeMsgType(0, 2), elsewhere, 0, nullptr));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FormTypeLiveMsg() != nullptr; }, 20000));
    f = FormTypeLiveMsg();
    EXPECT_EQ(f->mLiveMsg->Text(), QStringLiteral("В дороге"));
    EXPECT_TRUE(f->Visible());
    // The echo of a note sent from here never pops it up.
    EXPECT_FALSE(LiveStatusSendedByMe(elsewhere));

    // Deleting sends the empty note, which the other session gets too.
    notes.clear();
    f->Widget()->activateWindow();
    QTest::mouseClick(f->bClear->Widget(), Qt::LeftButton);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FormTypeLiveMsg() == nullptr; }, 20000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !notes.isEmpty(); }, 20000));
    EXPECT_TRUE(notes.first().isEmpty());
    EXPECT_TRUE(Me->LiveStatusMsg().isEmpty());
    other.UnHookRIPMEvent(&key);
}

// A base form with an entry of its own in the task bar: brought back onto the work area when
// the user activates it after it went off the screen.
TEST_F(LiveMsgWindow, IsABaseFormInTheTaskBar)
{
    TFormTypeLiveMsg *f = Open(false);
    ASSERT_NE(f, nullptr);
    auto *base = dynamic_cast<TBaseForm *>(f);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->BaseFormOptions(), TBaseFormOptions(0));
    EXPECT_TRUE(FormTaskBarButton(f));
    EXPECT_NE(f->Widget()->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    TMonitor monitor;
    ASSERT_TRUE(Screen().MonitorFromRect(f->BoundsRect(), monitor, mdNearest));
    f->SetBounds(f->Left(), monitor.WorkareaRect.Bottom + 10, f->Width(), f->Height());
    // Deactivated, then activated again.
    SendMessage(f->Handle(), WM_ACTIVATE, 0, 0);
    SendMessage(f->Handle(), WM_ACTIVATE, 1, 0);
    EXPECT_EQ(f->Top(), monitor.WorkareaRect.Top);
}
