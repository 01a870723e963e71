// Note reminders and the hot bar's note menus in the running program, signed in as 1001 to
// the test server: a reminder set on a note on one machine of the user comes due on his
// other machine (a data folder of its own) as a tray notice with the reminder's text, and
// that machine's hot bar lists the note under its attention level and on its desktop; the
// items open the note's editor; a note of level 1 opens there at the start. On a desktop
// without a notification area a due reminder pops up through the desktop's notification
// service (one of the test's own on a bus of its own), and its click opens the note.
#include "program/KYTApplication.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/UIServices/HotBar.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/DateTime.h"
#include "platform/ui/Menus.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

class NoteRemindersE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FOtherDir.isValid());
        ASSERT_TRUE(programtest::StartServerForData(FServer, FDir.path() + QLatin1Char('/'), {1001u, 1002u}));
    }
    void TearDown() override
    {
        // The editors are the program's windows: listed only while it runs.
        if (FProgram)
            for (TFormNewMyNote *editor : NoteEditorWindows())
                delete editor;
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // Signs 1001 in on the machine whose data folder is aData; the notes have been read.
    void Start(const QString &aData)
    {
        SetCommandLineParams({QStringLiteral("-DBPATH=") + aData});
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, aData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 30000));
        ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    }
    QString ServerTag(Cardinal aObjID, const QString &aTag)
    {
        kyttest::TStoredObject stored;
        if (!FServer.Store().FindObject(1001, aObjID, stored))
            return QStringLiteral("<none>");
        TSyncTags tags;
        tags.LoadFromContent(QString::fromUtf8(stored.Content), true);
        return tags.GetTagValue(aTag);
    }
    static TMenuItem *ItemNamed(TMenuItem *aParent, const QString &aName)
    {
        for (Integer i = 0; aParent && i < aParent->Count(); ++i)
            if (aParent->Items(i)->Name == aName)
                return aParent->Items(i);
        return nullptr;
    }

    QTemporaryDir FDir;
    QTemporaryDir FOtherDir;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

} // namespace

TEST_F(NoteRemindersE2E, AReminderSetOnOneMachineComesDueOnTheOtherAndTheHotBarListsTheNote)
{
    // Both machines know the server.
    kyttest::WriteAll(FOtherDir.path() + QStringLiteral("/kyt-center.ini"),
                      kyttest::ReadAll(FDir.path() + QStringLiteral("/kyt-center.ini")));
    // The first machine: a note with a reminder a few seconds ahead and attention "Важные".
    ASSERT_NO_FATAL_FAILURE(Start(FDir.path() + QLatin1Char('/')));
    TControlNotepad *notes = ControlNotepad();
    notes->OpenNoteEditor = nullptr; // the note is written here, not in its editor
    TOneNote *note = notes->OnCreateNewNote(ncGreen, 0, nullptr, nullptr, nullptr, false, QString(), QString());
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(notes->ADOStoreNoteContent(note, 300, kNoteContentBBCode, QStringLiteral("Банк"),
                                           QStringLiteral("позвонить в банк"), true));
    const Cardinal id = note->ID();
    const QString tag = QString::number(id);
    const Cardinal due = static_cast<Cardinal>(DateTimeToUnix(Now()) + 4);
    TOnlineObjInfo *reminders = notes->RemindObject();
    ASSERT_NE(reminders, nullptr);
    reminders->BeginUpdate();
    reminders->Tags().SetTagValue(tag, QString::number(due));
    reminders->Tags().SetTagEscapeValue(QStringLiteral("xmsg") + tag, QStringLiteral("Позвонить <в банк> & в налоговую"));
    reminders->EndUpdate();
    note->SetDateRemind(due);
    notes->AttentionObject()->Tags().SetTagValue(tag, QStringLiteral("2;"));
    note->SetAttention(2);
    // And a note of level 1: opened at every start.
    TOneNote *urgent = notes->OnCreateNewNote(ncRed, 0, nullptr, nullptr, nullptr, false, QString(), QString());
    ASSERT_NE(urgent, nullptr);
    ASSERT_TRUE(notes->ADOStoreNoteContent(urgent, 301, kNoteContentBBCode, QStringLiteral("Срочно"), QStringLiteral("!"), true));
    const Cardinal urgentID = urgent->ID();
    notes->AttentionObject()->Tags().SetTagValue(QString::number(urgentID), QStringLiteral("1;"));
    urgent->SetAttention(1);
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return note->State() == nsExist && urgent->State() == nsExist && ServerTag(kNoteRemindObjID, tag) == QString::number(due)
               && ServerTag(kNoteAttentionObjID, QString::number(urgentID)).startsWith(QLatin1Char('1'))
               && ServerTag(kNoteAttentionObjID, tag).startsWith(QLatin1Char('2'));
    }, 30000));
    FProgram.reset();

    // The other machine: the note, its reminder and its level arrive; the reminder comes due
    // there as a tray notice with its text.
    const Cardinal known = FServer.Now();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FServer.Now() > known; }, 5000));
    ASSERT_NO_FATAL_FAILURE(Start(FOtherDir.path() + QLatin1Char('/')));
    notes = ControlNotepad();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        const TOneNote *n = notes->Notes().GetNoteByID(id);
        return n && n->DateRemind() == due && n->Attention() == 2;
    }, 30000));
    const auto notice = [id] { return Informers() ? Informers()->GetInformerBy(0, itReminderNote, 0, static_cast<Integer>(id)) : nullptr; };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return notice() != nullptr; }, 40000));
    EXPECT_EQ(notice()->Hint(), QStringLiteral("Позвонить <в банк> & в налоговую"));
    EXPECT_TRUE(notes->RemindBlinking());
    // The due note's editor opens minimized beside the notice. Where no window manager
    // keeps it iconic, the desktop shows and activates it at once; that is not the user
    // taking notice, so the notice stays.
    const auto dueEditor = [id]() -> TFormNewMyNote * {
        for (TFormNewMyNote *editor : NoteEditorWindows())
            if (editor->NoteID() == id)
                return editor;
        return nullptr;
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return dueEditor() && dueEditor()->Widget()->isActiveWindow(); }, 10000));
    EXPECT_NE(notice(), nullptr);

    // The message windows are asked to be opened ("EnsureNewMsgFormExsist", on by default):
    // the due note's editor is there already, beside the level-1 note's, opened at the start.
    std::set<Cardinal> open;
    for (TFormNewMyNote *editor : NoteEditorWindows())
        open.insert(editor->NoteID());
    EXPECT_EQ(open, (std::set<Cardinal>{id, urgentID}));
    for (TFormNewMyNote *editor : NoteEditorWindows())
        delete editor;
    // The notice, clicked: the note's editor opens, and the notice has done its work.
    ASSERT_NE(notice(), nullptr);
    Informers()->RunActive();
    ASSERT_TRUE(kyttest::WaitUntil([] { return !NoteEditorWindows().empty(); }, 10000));
    EXPECT_EQ(NoteEditorWindows().front()->NoteID(), id);
    EXPECT_EQ(notice(), nullptr);
    delete NoteEditorWindows().front();

    // The hot bar: the attention button shows the most urgent level, 1, and lists the note
    // under "Важные".
    THotBar *bar = HotBar();
    ASSERT_NE(bar, nullptr);
    auto *attention = new THotButtonInfo(bar, hbAttentionOn);
    bar->OnEvent(attention, hetUpdateInfo);
    EXPECT_TRUE(attention->Checked());
    EXPECT_EQ(attention->ImageIndex(), GetResourceImageIndex(QStringLiteral("BTN_ATTENTION_ON_HOTBAR"), 2, 20));
    bar->DefHBPopupMenu()->Items()->Clear();
    bar->OnEvent(attention, hetOnPopup);
    TMenuItem *important = GetMarksFolderMenuItem(2);
    ASSERT_NE(important, nullptr);
    TMenuItem *item = ItemNamed(important, QStringLiteral("miOpenNoteByID_") + tag);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption(), QStringLiteral("Банк"));
    item->Click();
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    EXPECT_EQ(NoteEditorWindows().front()->NoteID(), id);
    delete NoteEditorWindows().front();
    delete attention;

    // The note-desktop button's menu: "Создать заметку" and the note with its reminder mark.
    auto *desk = new THotButtonInfo(bar, hbMyNotices);
    bar->DefHBPopupMenu()->Items()->Clear();
    bar->OnEvent(desk, hetOnPopup);
    TMenuItem *root = bar->DefHBPopupMenu()->Items();
    auto *noteItem = dynamic_cast<TExMenuItem *>(ItemNamed(root, QStringLiteral("miOpenNoteByID_") + tag));
    ASSERT_NE(noteItem, nullptr);
    EXPECT_EQ(noteItem->ImageIndexOverload, GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 2, 16));
    TMenuItem *create = ItemNamed(root, QStringLiteral("miCreateNoteInDesc_0"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->Caption(), QStringLiteral("Создать заметку"));
    const int before = notes->Notes().Count();
    create->Click();
    ASSERT_EQ(notes->Notes().Count(), before + 1);
    EXPECT_EQ(notes->Notes().GetItem(before)->Color(), ncBlue);
    delete desk;

    // The first machine again, at its next sign-in: the note of level 1 opens there too.
    for (TFormNewMyNote *editor : NoteEditorWindows())
        delete editor;
    FProgram.reset();
    ASSERT_NO_FATAL_FAILURE(Start(FDir.path() + QLatin1Char('/')));
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            for (TFormNewMyNote *editor : NoteEditorWindows())
                if (editor->NoteID() == urgentID)
                    return true;
            return false;
        },
        30000));
}

namespace {

const QString kTestNoticesPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kTestNoticesInterface = QStringLiteral("org.freedesktop.Notifications");

// The desktop's notification service as the test keeps it: what it was asked to show and to
// take down; it tells of a click as a desktop does.
class TTestNoticeService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct TShown
    {
        uint ID;
        QString App;
        QString Summary;
        QString Body;
        QStringList Actions;
    };
    std::vector<TShown> Shown;
    std::vector<uint> Closed;

    // The notice of that text on the desktop now (the latest shown and not taken down).
    const TShown *Find(const QString &aSummary, const QString &aBody) const
    {
        for (auto n = Shown.rbegin(); n != Shown.rend(); ++n)
            if (n->Summary == aSummary && n->Body == aBody && std::find(Closed.begin(), Closed.end(), n->ID) == Closed.end())
                return &*n;
        return nullptr;
    }
    std::string Report() const
    {
        QStringList lines;
        for (const TShown &n : Shown)
            lines << QStringLiteral("%1 %2 / %3").arg(n.ID).arg(n.Summary, n.Body);
        for (uint id : Closed)
            lines << QStringLiteral("closed %1").arg(id);
        return lines.join(QLatin1Char('\n')).toStdString();
    }
    // The user clicks the notice: its default action, then it goes (reason 2, dismissed).
    void Click(QDBusConnection &aBus, uint aID)
    {
        QDBusMessage invoked = QDBusMessage::createSignal(kTestNoticesPath, kTestNoticesInterface, QStringLiteral("ActionInvoked"));
        invoked << aID << QStringLiteral("default");
        aBus.send(invoked);
        QDBusMessage closed = QDBusMessage::createSignal(kTestNoticesPath, kTestNoticesInterface, QStringLiteral("NotificationClosed"));
        closed << aID << 2u;
        aBus.send(closed);
    }

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")}; }
    uint Notify(const QString &aApp, uint aReplaces, const QString &, const QString &aSummary, const QString &aBody,
                const QStringList &aActions, const QVariantMap &, int)
    {
        const uint id = aReplaces != 0 ? aReplaces : ++FNext;
        Shown.push_back({id, aApp, aSummary, aBody, aActions});
        return id;
    }
    void CloseNotification(uint aID) { Closed.push_back(aID); }

private:
    uint FNext = 100;
};

// A session bus of the test's own (Debian's dbus-daemon), stopped with the object.
class TTestSessionBus
{
public:
    ~TTestSessionBus()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(10000))
                FProcess.kill();
        }
    }
    bool Start(const QString &aFolder)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return false;
        FProcess.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                QStringLiteral("--address=unix:dir=") + aFolder});
        QByteArray out;
        kyttest::WaitUntil(
            [&] {
                out += FProcess.readAllStandardOutput();
                return out.contains('\n') || FProcess.state() == QProcess::NotRunning;
            },
            20000);
        FAddress = QString::fromUtf8(out).trimmed();
        return FAddress.startsWith(QStringLiteral("unix:"));
    }
    const QString &Address() const { return FAddress; }

private:
    QProcess FProcess;
    QString FAddress;
};

class DesktopNoticesE2E : public NoteRemindersE2E
{
};

} // namespace

// A desktop with no notification area: due note reminders pop up through the desktop's
// notification service, a click on one there opens that note, and the program's end takes
// the notices left down.
TEST_F(DesktopNoticesE2E, ADueReminderPopsUpThroughTheNotificationServiceAndItsClickOpensTheNote)
{
    QTemporaryDir busDir;
    ASSERT_TRUE(busDir.isValid());
    TTestSessionBus bus;
    ASSERT_TRUE(bus.Start(busDir.path())) << "dbus-daemon is part of the project's packages";
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
    const kyttest::TScopeExit restore([previous] { qputenv("DBUS_SESSION_BUS_ADDRESS", previous); });
    TTestNoticeService service;
    {
        QDBusConnection desktop = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("kyt-test-desktop"));
        ASSERT_TRUE(desktop.isConnected()) << desktop.lastError().message().toStdString();
        ASSERT_TRUE(desktop.registerObject(kTestNoticesPath, &service, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    const kyttest::TScopeExit leave([] { QDBusConnection::disconnectFromBus(QStringLiteral("kyt-test-desktop")); });
    QDBusConnection desktop(QStringLiteral("kyt-test-desktop"));

    ASSERT_NO_FATAL_FAILURE(Start(FDir.path() + QLatin1Char('/')));
    ASSERT_NE(Informers(), nullptr);
    ASSERT_FALSE(Informers()->TrayIcon()->ShownInNotificationArea());
    TControlNotepad *notes = ControlNotepad();
    // Notes with reminders a few seconds ahead, kept at the server before they come due.
    const Cardinal due = static_cast<Cardinal>(DateTimeToUnix(Now()) + 3);
    const auto dueNote = [&](const QString &aCaption, const QString &aReminder) {
        TOneNote *note = notes->OnCreateNewNote(ncGreen, 0, nullptr, nullptr, nullptr, false, QString(), QString());
        EXPECT_NE(note, nullptr);
        if (!note)
            return Cardinal(0);
        EXPECT_TRUE(notes->ADOStoreNoteContent(note, 300, kNoteContentBBCode, aCaption, aCaption, true));
        const QString tag = QString::number(note->ID());
        TOnlineObjInfo *reminders = notes->RemindObject();
        reminders->BeginUpdate();
        reminders->Tags().SetTagValue(tag, QString::number(due));
        reminders->Tags().SetTagEscapeValue(QStringLiteral("xmsg") + tag, aReminder);
        reminders->EndUpdate();
        note->SetDateRemind(due);
        return note->ID();
    };
    notes->OpenNoteEditor = nullptr;
    // The editors open on the notice's click only.
    notes->EnsureNewMsgFormExsist = nullptr;
    const QString text = QStringLiteral("Позвонить <в банк> & в налоговую");
    const Cardinal id = dueNote(QStringLiteral("Банк"), text);
    const Cardinal other = dueNote(QStringLiteral("Почта"), QStringLiteral("Забрать посылку"));
    ASSERT_NE(id, 0u);
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (const Cardinal n : {id, other}) {
            const TOneNote *note = notes->Notes().GetNoteByID(n);
            if (!note || note->State() != nsExist || ServerTag(kNoteRemindObjID, QString::number(n)) != QString::number(due))
                return false;
        }
        return true;
    }, 30000));
    const QString title = QStringLiteral("Истекло время напоминания в заметке");
    // The sender's text stays text: the service reads markup.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return service.Find(title, text.toHtmlEscaped()) && service.Find(title, QStringLiteral("Забрать посылку")); }, 40000))
        << service.Report();
    const TTestNoticeService::TShown bank = *service.Find(title, text.toHtmlEscaped());
    EXPECT_EQ(bank.App, QStringLiteral("KYT-Center"));
    EXPECT_TRUE(bank.Actions.contains(QStringLiteral("default")));
    const uint parcel = service.Find(title, QStringLiteral("Забрать посылку"))->ID;

    // The first one clicked on the desktop: that note's editor opens, its notice goes, the
    // other one waits on.
    ASSERT_TRUE(NoteEditorWindows().empty());
    service.Click(desktop, bank.ID);
    ASSERT_TRUE(kyttest::WaitUntil([] { return !NoteEditorWindows().empty(); }, 20000)) << service.Report();
    EXPECT_EQ(NoteEditorWindows().front()->NoteID(), id);
    EXPECT_EQ(Informers()->GetInformerBy(0, itReminderNote, 0, static_cast<Integer>(id)), nullptr);
    ASSERT_NE(Informers()->GetInformerBy(0, itReminderNote, 0, static_cast<Integer>(other)), nullptr);
    EXPECT_EQ(std::count(service.Closed.begin(), service.Closed.end(), parcel), 0) << service.Report();

    // The program ends: the notice of the reminder nobody can run any more leaves the desktop.
    for (TFormNewMyNote *editor : NoteEditorWindows())
        delete editor;
    FProgram.reset();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return std::count(service.Closed.begin(), service.Closed.end(), parcel) > 0; }, 20000))
        << service.Report();
}

#include "NoteRemindersE2ETest.moc"
