// The event-log window: one window however often it is asked for, where and how large it
// opens, its own style table, and what its view shows.
#include "SDK/Windows/LogForm.h"

#include "SDK/Log.h"
#include "tests/support/TestUtil.h"
#include "SDK/Controls/WTButton.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTimer>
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

    // The view fills the window under the folded strip of actions, and writes with a table
    // of its own.
    TLogMemo *memo = f->LogMemo();
    ASSERT_NE(memo, nullptr);
    EXPECT_FALSE(f->ActionsPanelVisible());
    const Integer strip = f->PanelTop()->Height();
    EXPECT_GT(strip, 0);
    EXPECT_LT(strip, TLogForm::kActionsHeight);
    EXPECT_EQ(memo->BoundsRect(), Rect(0, strip, TLogForm::kClientWidth, TLogForm::kClientHeight));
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

// A few lines start right under the strip of actions, not against the window's bottom.
TEST(LogFormTest, ShortContentStartsAtTheTopOfTheView)
{
    TLogForm *f = ShowLogForm();
    TLogMemo *memo = f->LogMemo();
    const TRect band = Rect(0, 0, memo->Width(), memo->Height());
    const TColor back = kyttest::ColorAt(RenderWidget(memo->Widget()), 5, 5);
    memo->BeginUpdate();
    for (const char *line : {"Программа запущена", "Сессия открыта"})
        memo->Items()->AddText(QString::fromUtf8(line), 0, -1, true);
    memo->EndUpdate();
    ASSERT_LT(memo->TotalHeight(), memo->Height() / 2);
    const TRect ink = InkBounds(RenderWidget(memo->Widget()), back, band);
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_LE(ink.Top, 6);
    EXPECT_EQ(memo->ScrollY(), 0);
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

namespace {

// The main log on a file of the test's own, released with it.
class TTestMainLog
{
public:
    TTestMainLog()
    {
        FLog = AcquireMainLog();
        QString error;
        EXPECT_TRUE(FLog->Open(FDir.filePath(QStringLiteral("main.log")), error, 64 * 1024)) << error.toStdString();
    }
    ~TTestMainLog() { ReleaseMainLog(); }
    TLogObject *operator->() const { return FLog; }
    QString FileName() const { return FLog->FLogFileName; }

private:
    QTemporaryDir FDir;
    TLogObject *FLog = nullptr;
};

// Appends UTF-16 text straight to the file, as the log writes it.
void AppendRaw(const QString &aFile, const QString &aText)
{
    QFile f(aFile);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(reinterpret_cast<const char *>(aText.utf16()), aText.size() * 2);
}

// A view whose reads of the log fail while told to.
class TFailingLogMemo : public TLogMemo
{
public:
    using TLogMemo::TLogMemo;
    int FailReads = 0;

protected:
    QByteArray ReadLogBytes(Int64 aCount) override
    {
        if (FailReads > 0) {
            --FailReads;
            return QByteArray();
        }
        return TLogMemo::ReadLogBytes(aCount);
    }
};

} // namespace

// At most the last 5 MiB of what this run wrote are read, never what an earlier run wrote.
TEST(LogFormTest, TheViewReadsThisRunsLogUpToItsLastFiveMebibytes)
{
    const Int64 mib = 1024 * 1024;
    for (const Int64 written : {3 * mib, 7 * mib}) {
        SCOPED_TRACE(written);
        TTestMainLog log;
        log->Flush();
        AppendRaw(log.FileName(), QString(static_cast<qsizetype>(mib / 2), QLatin1Char('e')));
        log->FStartedPos = mib;
        AppendRaw(log.FileName(), QStringLiteral("S") + QString(static_cast<qsizetype>(written / 2 - 2), QLatin1Char('r')) +
                                      QStringLiteral("E"));
        TForm form;
        auto *memo = new TLogMemo(nullptr);
        memo->SetParent(&form);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return log->FrcvWait.load(); }));
        const QString text = ViewText(memo);
        EXPECT_FALSE(text.contains(QLatin1Char('e')));
        EXPECT_TRUE(text.endsWith(QLatin1Char('E')));
        EXPECT_EQ(text.contains(QLatin1Char('S')), written <= TLogMemo::kMaxLogRead);
        EXPECT_EQ(text.size(), std::min(written, TLogMemo::kMaxLogRead) / 2);
    }
}

// A read that fails is logged, the view says so and follows the log on from its end; after
// three failures in a row it stops following and says that.
TEST(LogFormTest, AFailedReadIsToldAndTheViewFollowsOnUntilItGivesUp)
{
    TTestMainLog log;
    log->LogMessage(QStringLiteral("first entry"));
    log->Flush();
    TForm form;
    auto *memo = new TFailingLogMemo(nullptr);
    memo->FailReads = 1;
    memo->SetParent(&form);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ViewText(memo).contains(QStringLiteral("не прочитана")); }));
    EXPECT_FALSE(ViewText(memo).contains(QStringLiteral("first entry")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return log->FrcvWait.load(); }));
    log->LogMessage(QStringLiteral("second entry"));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return ViewText(memo).contains(QStringLiteral("second entry")); }));
    EXPECT_EQ(memo->ReadFailures(), 0);

    memo->FailReads = TLogMemo::kMaxReadFailures;
    for (int i = 1; i <= TLogMemo::kMaxReadFailures; ++i) {
        ASSERT_TRUE(kyttest::WaitUntil([&] { return log->FrcvWait.load(); })) << i;
        log->LogMessage(QStringLiteral("entry %1").arg(i));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return memo->ReadFailures() == i; })) << i;
    }
    EXPECT_TRUE(ViewText(memo).contains(QStringLiteral("больше не следит")));
    EXPECT_FALSE(memo->HasLogStream());
    EXPECT_FALSE(log->FrcvWait.load());
}

// The strip of actions: folded at first; a click on the toggle or Enter opens it, Enter in
// the search edit searches; two matches are found in turn, both stay highlighted, and the
// third search reports that there is nothing more.
TEST(LogFormTest, TheActionsOpenAndTheSearchFindsEachMatchThenReportsTheEnd)
{
    TTestMainLog log;
    TLogForm *f = ShowLogForm();
    kyttest::TScopeExit close([f] { delete f; });
    ASSERT_TRUE(kyttest::WaitUntil([f] { return f->Active(); }));
    EXPECT_FALSE(f->ActionsPanelVisible());
    EXPECT_EQ(f->PnlBottomLabel()->Caption(), QStringLiteral("+"));
    EXPECT_FALSE(f->SearchEdit()->Visible());

    // The toggle is a label on a panel of its own: the panel's window gets the click.
    TLabel *toggle = f->PnlBottomLabel();
    const QPoint middle(toggle->Width() / 2, toggle->Height() / 2);
    QTest::mouseClick(toggle->Parent()->Widget(), Qt::LeftButton, {}, middle);
    EXPECT_TRUE(f->ActionsPanelVisible());
    EXPECT_EQ(toggle->Caption(), QStringLiteral("-"));
    EXPECT_EQ(f->PanelTop()->Height(), TLogForm::kActionsHeight);
    EXPECT_TRUE(f->SearchEdit()->Visible());
    QTest::mouseClick(toggle->Parent()->Widget(), Qt::LeftButton, {}, middle);
    EXPECT_FALSE(f->ActionsPanelVisible());

    // Enter in the folded window opens it and puts the caret in the search edit.
    TLogMemo *memo = f->LogMemo();
    memo->SetFocus();
    ASSERT_TRUE(kyttest::WaitUntil([memo] { return memo->Focused(); }));
    QTest::keyClick(memo->Widget(), Qt::Key_Return);
    EXPECT_TRUE(f->ActionsPanelVisible());
    ASSERT_TRUE(kyttest::WaitUntil([f] { return f->SearchEdit()->Focused(); }));

    memo->BeginUpdate();
    memo->Clear();
    memo->Items()->AddText(QStringLiteral("connect failed\r\nretry\r\nconnect failed again"), 0, -1, false);
    memo->EndUpdate();
    memo->Format(false);
    memo->SetSelBounds(0, 0, false);
    QTest::keyClicks(f->SearchEdit()->Widget(), QStringLiteral("failed"));
    QTest::keyClick(f->SearchEdit()->Widget(), Qt::Key_Return);
    const Integer first = memo->SelStart();
    EXPECT_EQ(memo->GetSelText(), QStringLiteral("failed"));
    EXPECT_EQ(memo->HighLiteWord(), QStringLiteral("failed"));
    ASSERT_TRUE(kyttest::WaitUntil([memo] { return memo->Focused(); }));
    QTest::mouseClick(f->BtnSearch()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_GT(memo->SelStart(), first);
    EXPECT_EQ(memo->GetSelText(), QStringLiteral("failed"));
    const Integer second = memo->SelStart();
    int warnings = 0;
    QTimer::singleShot(0, [&warnings] {
        kyttest::WhenModal([&warnings](QWidget *aWidget) {
            ++warnings;
            aWidget->close();
        });
    });
    QTest::mouseClick(f->BtnSearch()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(memo->SelStart(), second);
    EXPECT_EQ(memo->HighLiteWord(), QStringLiteral("failed"));
}

// New entries do not move the view while the user has text selected in it.
TEST(LogFormTest, NewEntriesDoNotScrollAwayFromASelection)
{
    TTestMainLog log;
    TForm form;
    form.SetBounds(0, 0, 300, 120);
    auto *memo = new TLogMemo(nullptr);
    memo->SetParent(&form);
    memo->SetAlign(alClient);
    form.Show();
    for (int i = 0; i < 40; ++i)
        log->LogMessage(QStringLiteral("entry %1").arg(i));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ViewText(memo).contains(QStringLiteral("entry 39")); }));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return log->FrcvWait.load(); }));
    const Integer atEnd = memo->ScrollY();
    EXPECT_GT(atEnd, 0);
    memo->ScrollTo(0);
    memo->SetSelBounds(1, 5, false);
    log->LogMessage(QStringLiteral("one more"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ViewText(memo).contains(QStringLiteral("one more")); }));
    EXPECT_EQ(memo->ScrollY(), 0);
    memo->SetSelBounds(1, 0, false);
    log->LogMessage(QStringLiteral("and another"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ViewText(memo).contains(QStringLiteral("and another")); }));
    EXPECT_GT(memo->ScrollY(), atEnd);
}
