// The file copy thread and window (free names, two links at the caret and on the clipboard,
// a source that does not open, targets only WebDAV or nothing reaches, cancel), and the wait
// dialog (polls on an injected clock, cancel, one dialog per tag, the turning picture).
#include "ZUD/Marks/FormFileCopy.h"
#include "ZUD/Marks/HardJobIndicator.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ProgressView.h"
#include "SDK/SDKServices.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/FilesCopy.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinControl.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using kyttest::WaitUntil;

namespace {

// Each test works inside one temporary folder whose "bound" subfolder takes the place of the
// canonical root on disk, so a copy to a network path can be checked as ordinary files. The thread
// tests go through RunCopy and read the result from the returned thread; the window tests call
// StartCopy on a form and watch its handle.
class FileCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on an
        // unusable folder.
        ASSERT_TRUE(FDir.isValid());
        FBound = FDir.filePath(QStringLiteral("bound"));
        QDir().mkpath(FBound);
        SetRoots(true, true);
    }
    // The canonical root "\\canon\pub\", the share "\\srv\share", a WebDAV root when aWeb, and
    // the bound folder when aBound.
    void SetRoots(bool aBound, bool aWeb)
    {
        QString content = QStringLiteral("<KYT_SETTINGS_TYPE>DARVO_SETTINGS</KYT_SETTINGS_TYPE><allow_root_folder>on</allow_root_folder>"
                                         "<root_prefix>\\\\canon\\pub\\</root_prefix><root_folder>\\\\srv\\share</root_folder>");
        if (aWeb)
            content += QStringLiteral("<alter_name_count>1</alter_name_count><alter_name_0>https://dav.example/pub/</alter_name_0>");
        // A new object is filled and then installed on every call, so a test that calls SetRoots
        // again keeps nothing of the roots SetUp installed.
        auto roots = std::make_shared<TFileSysInfoCnt>();
        roots->reloadFromContent(content, QStringLiteral("\\\\canon\\pub\\"));
        roots->reloadLocalBind(aBound, FBound);
        SetFileSysInfo(roots);
    }
    QString Source(const QString &aName, const QByteArray &aBytes)
    {
        // Sources live under "src", apart from the bound folder, so a source is never mistaken for
        // a copied file. A second call with the same name writes to the same path.
        const QString path = FDir.filePath(QStringLiteral("src/") + aName);
        QDir().mkpath(QFileInfo(path).absolutePath());
        kyttest::WriteAll(path, aBytes);
        return path;
    }
    QString Incoming() const { return FBound + QStringLiteral("/Пользователи/7c/9/incoming"); }
    // A copy thread run to its end; aOut gets what OnDone was given (unset when not called).
    std::unique_ptr<TThreadFilesCopy> RunCopy(const QStringList &aFiles, std::optional<QStringList> &aOut)
    {
        auto thread = std::make_unique<TThreadFilesCopy>(FLifetime, kTarget, aFiles, 0);
        // aOut is written only when OnDone is called. An optional reused for a second run still
        // holds the first run's list if the second one fails, and it must outlive the thread.
        thread->OnDone = [&aOut](const QStringList &aList) { aOut = aList; };
        thread->Start();
        // A timeout is recorded without leaving the function, since a fatal assertion cannot be
        // used where a value is returned.
        EXPECT_TRUE(WaitUntil([&] { return thread->Finished(); }));
        // One more round of the event loop gives anything still queued a chance to run before the
        // test reads aOut.
        kyttest::Pump(0);
        return thread;
    }
    // Looks the window up by handle, so it can be asked after the form is destroyed, when the form
    // pointer must no longer be touched.
    static bool Gone(HWND aHandle) { return FindControl(aHandle) == nullptr; }

    const QString kTarget = QStringLiteral("\\\\canon\\pub\\Пользователи\\7c\\9\\");
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TMarksDataServices> FServices;
    QTemporaryDir FDir;
    QString FBound;
    // Declared last and therefore destroyed first, while the services and the temporary folder
    // still exist.
    TLifetime FLifetime;
};

TEST_F(FileCopyTest, FreeNamesCountUpInBrackets)
{
    QDir().mkpath(Incoming());
    kyttest::WriteAll(Incoming() + QStringLiteral("/a.txt"), "1");
    kyttest::WriteAll(Incoming() + QStringLiteral("/a[1].txt"), "2");
    // Only the file name of the source counts: /x/a.txt does not have to exist. "a.txt" and
    // "a[1].txt" are taken, so the first free name is "a[2].txt", with the number placed before
    // the extension.
    EXPECT_EQ(TThreadFilesCopy::FreeTargetName(Incoming(), QStringLiteral("/x/a.txt")), Incoming() + QStringLiteral("/a[2].txt"));
    std::optional<QStringList> out;
    // A name without an extension gets the number at its very end, "name[1]".
    const QString name = Source(QStringLiteral("name"), "n");
    // Each run keeps its thread: a thread's end closes its waiter's lifetime.
    auto firstRun = RunCopy({name}, out);
    auto secondRun = RunCopy({name}, out);
    ASSERT_TRUE(out.has_value());
    // Both runs share this optional. The first run's list would hold plain "name", so this value
    // can only have come from the second run.
    EXPECT_EQ(*out, QStringList{Incoming() + QStringLiteral("/name[1]")});
    EXPECT_EQ(kyttest::ReadAll(Incoming() + QStringLiteral("/name")), QByteArray("n"));
}

TEST_F(FileCopyTest, TwoFilesAreCopiedWholeUnderFreeNames)
{
    QDir().mkpath(Incoming());
    kyttest::WriteAll(Incoming() + QStringLiteral("/a.txt"), "old");
    kyttest::WriteAll(Incoming() + QStringLiteral("/a[1].txt"), "old");
    // Two full blocks and a tail of 17 bytes, so the copy has to handle both the repeated block
    // and a short last read.
    const QByteArray big(TThreadFilesCopy::kBlockSize * 2 + 17, 'x');
    std::optional<QStringList> out;
    auto thread = RunCopy({Source(QStringLiteral("a.txt"), "hello"), Source(QStringLiteral("big.bin"), big)}, out);
    ASSERT_TRUE(out.has_value());
    // The list follows the order of the sources and gives the names really used, not the ones
    // asked for.
    EXPECT_EQ(*out, (QStringList{Incoming() + QStringLiteral("/a[2].txt"), Incoming() + QStringLiteral("/big.bin")}));
    EXPECT_EQ(kyttest::ReadAll(Incoming() + QStringLiteral("/a[2].txt")), QByteArray("hello"));
    EXPECT_EQ(kyttest::ReadAll(Incoming() + QStringLiteral("/big.bin")), big);
    // The position adds up over all files of the run: the whole big file plus the 5 bytes of
    // "hello".
    EXPECT_EQ(thread->Position(), big.size() + 5);
    EXPECT_EQ(thread->State(), tfcsDone);
    // Hidden files are listed too, so a leftover partial file would be found even if its name
    // starts with a dot.
    EXPECT_TRUE(QDir(Incoming()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(FileCopyTest, ASourceThatDoesNotOpenStopsTheCopy)
{
    std::optional<QStringList> out;
    const QString first = Source(QStringLiteral("first.txt"), "1");
    // Nothing is written at this path, so opening it fails whatever rights the test runs with.
    const QString locked = FDir.filePath(QStringLiteral("src/locked.txt"));
    // The third source does exist. Its absence from the target can then only mean that the copy
    // stopped at the second file.
    auto thread = RunCopy({first, locked, Source(QStringLiteral("third.txt"), "3")}, out);
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(thread->ErrorCode(), -1403);
    EXPECT_EQ(thread->ErrorText(), QStringLiteral("Не удалось открыть файл \"") + locked +
                                       QStringLiteral("\". Ошибка: файл заблокирован другим приложением"));
    // Files finished before the failure stay in the target, although OnDone is not called to
    // report them.
    EXPECT_TRUE(QFile::exists(Incoming() + QStringLiteral("/first.txt")));
    EXPECT_FALSE(QFile::exists(Incoming() + QStringLiteral("/third.txt")));
}

TEST_F(FileCopyTest, ATargetNothingHereReachesFails)
{
    const QString share = QStringLiteral("\\\\srv\\share\\Пользователи\\7c\\9\\incoming");
    for (const bool web : {true, false}) {
        SCOPED_TRACE(web);
        // Without the bound folder neither round can write. The WebDAV root changes only which
        // error is reported, -97 with it and -113 without.
        SetRoots(false, web);
        std::optional<QStringList> out;
        auto thread = RunCopy({Source(QStringLiteral("a.txt"), "a")}, out);
        EXPECT_FALSE(out.has_value());
        EXPECT_EQ(thread->ErrorText(), (web ? QStringLiteral("Ошибка WebDAV -97. Путь ") : QStringLiteral("Ошибка -113. Путь ")) + share);
    }
}

TEST_F(FileCopyTest, TheWindowPutsTwoLinksAtTheCaretAndOnTheClipboard)
{
    TForm host(nullptr);
    auto *memo = new TMemo(&host);
    memo->SetParent(&host);
    // The text has two spaces in the middle and the caret goes to position 4, between them, so the
    // links must land after "see " and before " now".
    memo->SetText(QStringLiteral("see  now"));
    memo->SetSelStart(4);
    memo->SetSelLength(0);
    auto *form = new TFormFileCopy(nullptr);
    // The handle is taken while the form is alive, because a successful copy closes and frees the
    // form by itself.
    const HWND handle = form->Handle();
    EXPECT_EQ(form->Caption(), QStringLiteral("Копирование..."));
    EXPECT_EQ(form->StateLabel()->Caption(), QStringLiteral("Соединение с сервером..."));
    // The 2 is the total size in bytes, one for each source. The memo is passed as a handle, not
    // as an object.
    form->StartCopy(kTarget, {Source(QStringLiteral("a.txt"), "a"), Source(QStringLiteral("b.txt"), "b")}, 2, memo->Handle());
    form->Show();
    ASSERT_TRUE(WaitUntil([&] { return Gone(handle); }));
    // Links are written with the canonical root, not with the bound folder the bytes went to. Each
    // link ends with a space, and a line break separates the two.
    const QString links = QStringLiteral("<\\\\canon\\pub\\Пользователи\\7c\\9\\incoming\\a.txt> \r\n"
                                         "<\\\\canon\\pub\\Пользователи\\7c\\9\\incoming\\b.txt> ");
    EXPECT_EQ(memo->Text(), QStringLiteral("see ") + links + QStringLiteral(" now"));
    EXPECT_EQ(QApplication::clipboard()->text(), links);
    // A single undo takes both links away, so they must be inserted as one editing step.
    memo->Undo();
    EXPECT_EQ(memo->Text(), QStringLiteral("see  now"));
}

TEST_F(FileCopyTest, AnErrorStaysInRedUntilCancel)
{
    SetRoots(false, true);
    TForm host(nullptr);
    auto *memo = new TMemo(&host);
    memo->SetParent(&host);
    auto *form = new TFormFileCopy(nullptr);
    const HWND handle = form->Handle();
    form->StartCopy(kTarget, {Source(QStringLiteral("a.txt"), "a")}, 1, memo->Handle());
    form->Show();
    // The form stays open on an error, so its label can be read through the pointer here, unlike
    // after a successful copy.
    ASSERT_TRUE(WaitUntil([&] { return form->StateLabel()->Caption().startsWith(QStringLiteral("Ошибка WebDAV -97. Путь ")); }));
    EXPECT_EQ(form->StateLabel()->Font().Color(), clRed);
    EXPECT_TRUE(memo->Text().isEmpty());
    TButton *cancel = form->CancelButton();
    // A real click in the middle of the button goes the same way as the user's. It is the only
    // thing that closes the window after an error.
    QTest::mouseClick(cancel->Widget(), Qt::LeftButton, {}, QPoint(cancel->Width() / 2, cancel->Height() / 2));
    EXPECT_TRUE(WaitUntil([&] { return Gone(handle); }));
}

TEST_F(FileCopyTest, CancelStopsTheThreadAndLeavesNoHalfFile)
{
    TForm host(nullptr);
    auto *memo = new TMemo(&host);
    memo->SetParent(&host);
    auto *form = new TFormFileCopy(nullptr);
    const HWND handle = form->Handle();
    // Atomic because the copy thread sets it while the main thread polls it.
    std::atomic<bool> copying{false};
    // Three blocks leave two still to be written after the hook has stopped the copy at the first.
    const QByteArray big(TThreadFilesCopy::kBlockSize * 3, 'y');
    form->StartCopy(kTarget, {Source(QStringLiteral("big.bin"), big)}, big.size(), memo->Handle(), [&](TThreadFilesCopy &aThread) {
        // The first block written, the copy holds until it is told to stop.
        aThread.OnBlockCopied = [&copying, t = &aThread] {
            copying = true;
            // The hold lasts at most 1000 x 10 ms, about ten seconds. If the cancel never arrives
            // the copy goes on and the test fails instead of hanging.
            for (int i = 0; i < 1000 && !t->Terminated(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
    });
    form->Show();
    // The click waits for the first block, so the cancel falls in the middle of a file and not
    // before the copy has begun.
    ASSERT_TRUE(WaitUntil([&] { return copying.load(); }));
    TButton *cancel = form->CancelButton();
    QTest::mouseClick(cancel->Widget(), Qt::LeftButton, {}, QPoint(cancel->Width() / 2, cancel->Height() / 2));
    ASSERT_TRUE(WaitUntil([&] { return Gone(handle); }));
    // The listing covers the final name and any temporary name, hidden ones included, and is
    // printed on failure to show what was left.
    EXPECT_TRUE(QDir(Incoming()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << QDir(Incoming()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(memo->Text().isEmpty());
}

// ---------------------------------------------------------------- the wait dialog

class WaitDialogTest : public ::testing::Test
{
protected:
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TMarksDataServices> FServices;
    // The dialog reads this through a lambda, so its working time moves only when the test adds to
    // it.
    qint64 FClock = 5000;
};

TEST_F(WaitDialogTest, ThreeWaitsThenSuccessRunsItOnce)
{
    int polls = 0, successes = 0;
    // 0 means "still waiting" and 1 means success. The index stops at 3, so an unexpected fifth
    // poll would get 1 again rather than read past the array, and the count of polls would show
    // it.
    const int answers[] = {0, 0, 0, 1};
    THardJobIndicatorDialog *d = ShowHardJobIndicatorDialog(
        QStringLiteral("job"), QStringLiteral("Проверяем доступ к папке"), [&] { ++successes; },
        [&](THardJobIndicatorDialog *) { return answers[std::min(polls++, 3)]; }, [this] { return FClock; });
    ASSERT_NE(d->DialogForm(), nullptr);
    EXPECT_TRUE(d->DialogForm()->Visible());
    EXPECT_EQ(d->DialogForm()->Caption(), QStringLiteral("Проверяем..."));
    EXPECT_EQ(d->Timer()->Interval(), 300u);
    for (int i = 0; i < 4; ++i) {
        FClock += 300;
        // The dialog removes itself after success, so its presence is checked before each use of
        // the pointer.
        ASSERT_EQ(HardJobDialogs().Dialogs().size(), 1u);
        // Read before the fourth tick, because that tick ends the wait. Four steps of 300 ms have
        // moved the clock from 5000 to 6200, which is 1.2 seconds.
        if (i == 3) {
            EXPECT_DOUBLE_EQ(d->GetDialogWorkTimeSeconds(), 1.2);
        }
        // Ticks are made by hand, and nothing in this loop runs the event loop, so the real timer
        // cannot add polls of its own.
        d->TimerTick();
    }
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(polls, 4);
    // The dialog goes away once events are processed. The success count is checked again
    // afterwards, to catch a second call made during closing.
    ASSERT_TRUE(WaitUntil([] { return HardJobDialogs().Dialogs().empty(); }));
    EXPECT_EQ(successes, 1);
}

TEST_F(WaitDialogTest, CancelRunsNoSuccessAndOneTagKeepsOneWindow)
{
    // Both calls below count into the same variable, so a success run for either the replaced wait
    // or the current one would be noticed.
    int successes = 0;
    const auto wait = [](THardJobIndicatorDialog *) { return 0; };
    ShowHardJobIndicatorDialog(QStringLiteral("job"), QStringLiteral("Первый"), [&] { ++successes; }, wait);
    THardJobIndicatorDialog *d = ShowHardJobIndicatorDialog(QStringLiteral("job"), QStringLiteral("Второй"), [&] { ++successes; }, wait);
    ASSERT_EQ(HardJobDialogs().Dialogs().size(), 1u);
    EXPECT_EQ(d->Label()->Caption(), QStringLiteral("Второй"));
    // The real windows on the desktop are counted as well, since the list of dialogs alone would
    // not show a first window left behind on the screen.
    int shown = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        shown += w->isVisible() && w->windowTitle() == QStringLiteral("Проверяем...");
    EXPECT_EQ(shown, 1);
    // The picture turns while the dialog waits.
    TProgressAnimator *animator = d->Picture()->Animator();
    ASSERT_NE(animator, nullptr);
    // Only a change of position is awaited, so the test does not depend on how fast the picture
    // turns.
    const Integer first = animator->Position();
    EXPECT_TRUE(WaitUntil([&] { return animator->Position() != first; }));
    TButton *cancel = d->BtnCancel();
    QTest::mouseClick(cancel->Widget(), Qt::LeftButton, {}, QPoint(cancel->Width() / 2, cancel->Height() / 2));
    ASSERT_TRUE(WaitUntil([] { return HardJobDialogs().Dialogs().empty(); }));
    EXPECT_EQ(successes, 0);
}

} // namespace
