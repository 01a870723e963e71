// A note's reminder comes due on a desktop with nothing to show it: an X display of the
// test's own (Xvfb) with no notification area for the tray icon, and a session bus with no
// notification service on it. The program shows the reminder in a small window of its own
// with what came due and the reminder's text; "Открыть", clicked, opens the note and the
// window goes. A second note's reminder goes as soon as the user closes that note's editor
// (opened for the reminder) with its OK.
#include "program/KYTApplication.h"
#include "SDK/AppPaths.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Shell/FormReminderNotice.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"

#include "SDK/Controls/WTButton.h"
#include "platform/DateTime.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Memo.h"
#include "tests/program/ClientProcess.h"
#include "tests/support/ChildMode.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XvfbDisplay.h"

#include "TestServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

constexpr Cardinal kDueNote = 9101;
constexpr Cardinal kOtherNote = 9102;

int ReminderStep(const char *aWhat, bool aOk)
{
    std::printf("%s: %s\n", aWhat, aOk ? "ok" : "FAILED");
    std::fflush(stdout);
    return aOk ? 0 : 1;
}

TFormReminderNotice *NoticeSaying(const QString &aText)
{
    for (TFormReminderNotice *w : ProgramReminderNotices())
        if (w->Visible() && w->Text().contains(aText))
            return w;
    return nullptr;
}

void ClickOn(QWidget *aWidget)
{
    QTest::mouseClick(aWidget, Qt::LeftButton, Qt::NoModifier, aWidget->rect().center());
}

// 1001's program on the display it was given; each step prints its outcome.
int WatchTheReminders()
{
    if (ReminderStep("no notification area", !QSystemTrayIcon::isSystemTrayAvailable()) != 0)
        return 20;
    TFormReminderNotice *notice = nullptr;
    const bool shown = kyttest::WaitUntil([&] { return (notice = NoticeSaying(QStringLiteral("Позвонить в банк"))) != nullptr; },
                                          60000);
    if (ReminderStep("the reminder in the program's window", shown) != 0) {
        for (TFormReminderNotice *w : ProgramReminderNotices())
            std::printf("  window visible=%d text=%s\n", w->Visible(), qPrintable(w->Text().replace(QStringLiteral("\r\n"), QStringLiteral(" / "))));
        return 21;
    }
    if (ReminderStep("it says what came due", notice->Text().startsWith(QStringLiteral("Истекло время напоминания в заметке"))) != 0)
        return 22;
    // "Открыть": the note's editor comes up (an editor opened for the reminder waits
    // minimized), and the window goes.
    const auto editorOf = [](Cardinal aNote) -> TFormNewMyNote * {
        for (TFormNewMyNote *e : NoteEditorWindows())
            if (e->NoteID() == aNote && e->Visible())
                return e;
        return nullptr;
    };
    const auto upFront = [&editorOf] {
        TFormNewMyNote *e = editorOf(kDueNote);
        return e && e->WindowState() != wsMinimized;
    };
    if (ReminderStep("the note not up before Открыть", !upFront()) != 0)
        return 28;
    ClickOn(notice->bOpen->Widget());
    if (ReminderStep("Открыть opens the note", kyttest::WaitUntil(upFront, 10000)) != 0)
        return 23;
    if (ReminderStep("the window has done its work",
                     kyttest::WaitUntil([] { return !NoticeSaying(QStringLiteral("Позвонить в банк")); }, 10000)) != 0)
        return 24;
    // The other note: its editor opened beside its window; OK in the editor ends both.
    TFormReminderNotice *other = nullptr;
    if (ReminderStep("the second reminder in the program's window",
                     kyttest::WaitUntil([&] { return (other = NoticeSaying(QStringLiteral("Заметка \"Банк\""))) != nullptr; },
                                        60000)) != 0)
        return 25;
    TFormNewMyNote *editor = nullptr;
    if (ReminderStep("its editor is open", kyttest::WaitUntil([&] { return (editor = editorOf(kOtherNote)) != nullptr; }, 10000)) != 0)
        return 26;
    ClickOn(editor->OkButton()->Widget());
    if (ReminderStep("closing the note ends its reminder",
                     kyttest::WaitUntil([] { return !NoticeSaying(QStringLiteral("Заметка \"Банк\"")) && !Informers()->Count(); }, 10000)) != 0)
        return 27;
    return 0;
}

} // namespace

KYT_TEST_CHILD_MODE(program_reminder_without_tray)
{
    const QString data = qEnvironmentVariable("KYT_REMINDER_DATA");
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    int code = 0;
    {
        auto program = std::make_unique<TKYTApplication>();
        TKYTForm *form = program->CreateMainForm();
        if (!form)
            return 10;
        ShowLoginOrAutoLogin(form->Registration());
        if (!kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000))
            return 11;
        code = WatchTheReminders();
    }
    SetCommandLineParams(QStringList());
    return code;
}

TEST(ReminderWithoutTrayE2E, ADueReminderShowsInAWindowOfTheProgramAndEndsWithItsNote)
{
    QTemporaryDir dir, busDir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(busDir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer server;
    ASSERT_TRUE(programtest::ServeTwoMembersSignedInAs1001(server, data));
    // Two notes of 1001, each with a reminder a minute past (local wall-clock seconds); the
    // first with a text of its own, the second without.
    const uint32_t now = server.Now();
    for (const auto &[id, caption] : {std::pair<Cardinal, QString>{kDueNote, QStringLiteral("Звонки")},
                                      {kOtherNote, QStringLiteral("Банк")}})
        server.Store().AddMessage(1001, 1001, kNoteMsgType, now, 0,
                                  BuildNoteMessage(TNoteMessage{kNoteKindNew, id, 100, caption, kNoteContentBBCode,
                                                                caption + QStringLiteral(": текст")}),
                                  false);
    const auto due = static_cast<Cardinal>(DateTimeToUnix(Now())) - 60;
    server.Store().SetObject(1001, kNoteRemindObjID, now,
                             "\xEF\xBB\xBF" + QStringLiteral("<%1 date=\"%3\">%4</%1><xmsg%1 date=\"%3\" esc=\"1\">Позвонить в банк</xmsg%1>"
                                            "<%2 date=\"%3\">%5</%2>")
                                 .arg(kDueNote)
                                 .arg(kOtherNote)
                                 .arg(now)
                                 .arg(due)
                                 .arg(due + 30)
                                 .toUtf8());

    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is part of the project's packages";
    kyttest::TXvfbDisplay display;
    ASSERT_TRUE(display.Start(xvfb));
    // A session bus of the test's own with no notification service on it.
    QProcess bus;
    bus.start(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
               QStringLiteral("--address=unix:dir=") + busDir.path()});
    QByteArray address;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            address += bus.readAllStandardOutput();
            return address.contains('\n');
        },
        20000))
        << "dbus-daemon is part of the project's packages";
    const kyttest::TScopeExit endBus([&bus] {
        bus.terminate();
        bus.waitForFinished(10000);
    });

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("program_reminder_without_tray"));
    env.insert(QStringLiteral("KYT_REMINDER_DATA"), data);
    env.insert(QStringLiteral("DISPLAY"), display.Name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address).trimmed());
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(client.waitForStarted(10000));
    QByteArray output;
    const bool ended = kyttest::WaitForEnd(client, 240000, output);
    const QString out = QString::fromLocal8Bit(output);
    ASSERT_TRUE(ended) << qPrintable(out.right(4000));
    EXPECT_EQ(client.exitCode(), 0) << qPrintable(out.right(6000));
    for (const char *step : {"no notification area", "the note not up before Открыть", "the reminder in the program's window", "it says what came due",
                             "Открыть opens the note", "the window has done its work", "the second reminder in the program's window",
                             "its editor is open", "closing the note ends its reminder"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(step) + QStringLiteral(": ok"))) << step;
    // The log says why it came to the program's own window.
    const QString log = kyttest::ReadUtf16(QDir(data).filePath(QStringLiteral("KYT-Center.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("informer notice in the program's window"))) << qPrintable(log.right(3000));
    if (client.exitCode() != 0)
        for (const QString &line : log.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("nform"), Qt::CaseInsensitive) || line.contains(QLatin1String("notice"), Qt::CaseInsensitive) ||
                line.contains(QLatin1String("remind"), Qt::CaseInsensitive) || line.contains(QLatin1String("Note"), Qt::CaseInsensitive))
                std::printf("  %s\n", qPrintable(line.trimmed()));
}
