// The event-log window: one window however often it is asked for, where and how large it
// opens, its own style table, and what its view shows.
#include "SDK/Windows/LogForm.h"

#include "SDK/Log.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QPointer>
#include <QWidget>

using kyttest::InkBounds;
using kyttest::RenderWidget;

TEST(LogFormTest, OneWindowIsShownRestoredAndRaised)
{
    ASSERT_EQ(ExistingLogForm(), nullptr);
    TLogForm *f = ShowLogForm();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ShowLogForm(), f);
    EXPECT_EQ(ExistingLogForm(), f);
    EXPECT_TRUE(f->Visible());
    QWidget *w = f->Widget();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // A window of its own (own task-bar button), not owned by another window.
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_EQ(f->ClientWidth(), TLogForm::kClientWidth);
    EXPECT_EQ(f->ClientHeight(), TLogForm::kClientHeight);
    // The position is that of the window's outer corner.
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(TLogForm::kLeft, TLogForm::kTop));
    EXPECT_EQ(f->Caption(), QStringLiteral("Журнал событий - \"Ombrelia\""));

    // The view fills the window and writes with a table of its own.
    TLogMemo *memo = f->LogMemo();
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->BoundsRect(), Rect(0, 0, TLogForm::kClientWidth, TLogForm::kClientHeight));
    EXPECT_NE(memo->Styles(), nullptr);
    EXPECT_NE(memo->Styles(), GetDefRFStyles());

    // Minimized or hidden, the next call brings it back.
    f->SetWindowState(wsMinimized);
    EXPECT_EQ(ShowLogForm(), f);
    EXPECT_NE(f->WindowState(), wsMinimized);
    f->Hide();
    EXPECT_EQ(ShowLogForm(), f);
    EXPECT_TRUE(w->isVisible());

    // Closing frees it; the next call builds a new one.
    QPointer<QWidget> alive(w);
    w->close();
    EXPECT_EQ(ExistingLogForm(), nullptr);
    for (int i = 0; i < 20 && alive; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(alive.isNull());
    TLogForm *again = ShowLogForm();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Visible());
    delete again;
    EXPECT_EQ(ExistingLogForm(), nullptr);
}

TEST(LogFormTest, TheViewShowsWhatIsWrittenIntoIt)
{
    TLogForm *f = ShowLogForm();
    TLogMemo *memo = f->LogMemo();
    const TRect band = Rect(0, 0, TLogForm::kClientWidth, TLogForm::kClientHeight);
    const TColor back = kyttest::ColorAt(RenderWidget(memo->Widget()), 5, 5);
    EXPECT_TRUE(InkBounds(RenderWidget(memo->Widget()), back, band).IsEmpty());
    memo->BeginUpdate();
    memo->Items()->AddText(QStringLiteral("UCB notification"), 0, -1, true);
    memo->EndUpdate();
    const TRect ink = InkBounds(RenderWidget(memo->Widget()), back, band);
    EXPECT_FALSE(ink.IsEmpty());
    memo->BeginUpdate();
    memo->Clear();
    memo->EndUpdate();
    EXPECT_TRUE(InkBounds(RenderWidget(memo->Widget()), back, band).IsEmpty());
    delete f;
}

namespace {

QString ViewText(TLogMemo *aMemo)
{
    return aMemo->GetTextByRange(TRFRange{0, aMemo->ContentEnd()}, false);
}

} // namespace

TEST(LogFormTest, TheViewFollowsTheMainLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("main.log"));
    {
        // What an earlier run wrote stays out of the view.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString old = QStringLiteral("earlier run\r\n");
        f.write(reinterpret_cast<const char *>(old.utf16()), old.size() * 2);
    }
    TLogObject *log = AcquireMainLog();
    kyttest::TScopeExit release([] { ReleaseMainLog(); });
    QString error;
    ASSERT_TRUE(log->Open(file, error, 1)) << error.toStdString(); // 1 KiB: rolls over soon
    log->LogMessage(QStringLiteral("first entry"));

    TLogForm *f = ShowLogForm();
    TLogMemo *memo = f->LogMemo();
    ASSERT_TRUE(memo->HasLogStream());
    EXPECT_TRUE(kyttest::WaitUntil([&] { return ViewText(memo).contains(QLatin1String("first entry")); }));
    EXPECT_FALSE(ViewText(memo).contains(QLatin1String("earlier run")));

    log->LogMessage(QStringLiteral("second entry"));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return ViewText(memo).contains(QLatin1String("second entry")); }));

    // The file is moved aside and started anew: the view reads on in the new one.
    const QString filler(1000, QLatin1Char('x'));
    for (int i = 0; i < 11; ++i)
        log->LogMessage(filler);
    log->LogMessage(QStringLiteral("after the restart"));
    // Entries written while the view was busy come with the next announcement.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return log->FrcvWait.load(); }));
    log->LogMessage(QStringLiteral("next entry"));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return ViewText(memo).contains(QLatin1String("next entry")); }));
    EXPECT_TRUE(ViewText(memo).contains(QLatin1String("after the restart")));
    EXPECT_TRUE(ViewText(memo).contains(QLatin1String("second entry")));

    delete f;
    EXPECT_EQ(log->FrcvHandle.load(), HWND(0));
    EXPECT_FALSE(log->FrcvWait.load());
}
