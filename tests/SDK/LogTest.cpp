/*
 * Checks the log files from single entries up to the record left by a crashing process: format,
 * masking of secrets, buffering, roll-over, the choice between main and side logs, and reports of
 * exceptions and faults. An entry goes through Log to the side log of its key or to the main log,
 * waits in memory, and is written by a flush, by the log's own flusher or at once with an error
 * report. The fixture gives each test its own folder and undoes the process-wide state afterwards.
 * Tests that fault do so in a child process, whose log file the parent then reads.
 */
#include "SDK/Log.h"

#include "SDK/AppPaths.h"
#include "SDK/LogServices.h"
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "tests/support/ChildMode.h"
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

namespace {

using kyttest::ReadUtf16;

// The entries' lines; the file ends with CR LF, so the last split part is empty.
QStringList Lines(const QString &aPath)
{
    // An empty text also splits into one empty part, so it gives an empty list and size() can be
    // used as a line count. An entry holding several lines counts once for each of them.
    QStringList l = ReadUtf16(aPath).split(QStringLiteral("\r\n"));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// The topic classes are empty because they serve only as keys through LogClassOf. The second never
// gets a side log: the one attempt to add it is meant to fail.
class TTestTopic {};
class TUnregisteredTopic {};

// The form and the panel differ only in class name, so a description that mixes up an object and
// its owner shows in the text.
class TTestForm : public TComponent
{
public:
    using TComponent::TComponent;
};
class TTestPanel : public TComponent
{
public:
    using TComponent::TComponent;
};

// Test-side stand-in of the session-end exception: only its class name matters.
namespace endwork {
class TEndWorkException : public Exception
{
public:
    using Exception::Exception;
};
} // namespace endwork

// Owns the folder and the clean-up that the log tests share. A test that needs exception recording
// or the blink log calls Init first, then OpenMain if it writes to the main log; tests of a single
// TLogObject need neither.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The parameters belong to the whole process, so they are kept for TearDown. -DBPATH makes
        // bare names such as "topic.log" land in the temporary folder, where Path finds them.
        FSavedParams = CommandLineParams();
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FDir.path()});
    }
    void TearDown() override
    {
        // A fixed clock set by a test would otherwise stamp the entries of later tests.
        SetNowOverride(nullptr);
        // The main log is counted and a test may hold several references, so it is released until
        // none is left. This comes before DoneLogging, and both come before FDir is destroyed and
        // removes the files.
        while (MainLog())
            ReleaseMainLog();
        if (FInit)
            DoneLogging();
        SetCommandLineParams(FSavedParams);
    }
    QString Path(const QString &aName) const { return FDir.path() + QLatin1Char('/') + aName; }
    void Init()
    {
        InitLogging();
        // Remembered so that TearDown calls DoneLogging only after a matching InitLogging. A test
        // that ends the logging itself has to set this back to false.
        FInit = true;
    }
    // The main log opened on main.log.
    TLogObject *OpenMain(int aCapKb = 3072)
    {
        // Takes a reference that TearDown gives back. The cap is in kilobytes, so the default of
        // 3072 is 3 MB, far above what most tests write.
        TLogObject *log = AcquireMainLog();
        QString error;
        EXPECT_TRUE(log->Open(Path(QStringLiteral("main.log")), error, aCapKb)) << error.toStdString();
        return log;
    }
    // Tests read this right after Log without a flush. To see only what has already been written,
    // use OnDisk.
    QString MainText() const { return ReadUtf16(Path(QStringLiteral("main.log"))); }

    QTemporaryDir FDir;
    QStringList FSavedParams;
    bool FInit = false;
};

} // namespace

// Non-inline functions with external names, so that they show up in recorded stacks.
[[gnu::noinline]] void ThrowForLogReport()
{
    throw Exception(QStringLiteral("boom in helper"));
}

// Address 8 lies in the lowest page, which is normally not mapped, so the write raises a fault
// signal. volatile keeps the compiler from dropping a store whose value nobody reads.
[[gnu::noinline]] void CrashForFaultTest()
{
    *reinterpret_cast<volatile int *>(static_cast<std::uintptr_t>(8)) = 1;
}

// Runs the calling thread's stack out (the test never passes a negative depth).
[[gnu::noinline]] int OverflowForFaultTest(int aDepth)
{
    // Each call takes at least 1 KB of stack, so 1 MB lasts for fewer than 1024 calls. Reading pad
    // after the inner call returns prevents the recursion from being turned into a loop that needs
    // no stack.
    volatile char pad[1024];
    pad[0] = static_cast<char>(aDepth);
    if (aDepth < 0)
        return 0;
    return OverflowForFaultTest(aDepth + 1) + pad[0];
}

TEST_F(LogTest, EntryIsStampTextCrLfInUtf16WithoutBom)
{
    // With the clock fixed at 7 March 2024, 09:05:04, the stamp is exactly "[07/03 09:05:04]", day
    // before month and without the year.
    SetNowOverride([] { return EncodeDate(2024, 3, 7) + EncodeTime(9, 5, 4, 0); });
    TLogObject log;
    QString error;
    ASSERT_TRUE(log.Open(Path(QStringLiteral("a.log")), error, 300));
    EXPECT_EQ(log.FStartedPos, 0);
    log.LogMessage(QStringLiteral("Привет, log"));
    // The strings of one call form one entry: the stamp stands before "one" only, and "two"
    // follows on a bare line.
    log.LogStrings({QStringLiteral("one"), QStringLiteral("two")});
    log.Flush();

    QFile f(Path(QStringLiteral("a.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString expected = QStringLiteral("[07/03 09:05:04]: Привет, log\r\n[07/03 09:05:04]: one\r\ntwo\r\n");
    QByteArray expectedBytes;
    for (QChar c : expected) {
        // Builds the expected bytes low byte first: П is U+041F and becomes 1F 04. Comparing raw
        // bytes also catches a byte order mark, which a text reader might swallow.
        expectedBytes += static_cast<char>(c.unicode() & 0xFF);
        expectedBytes += static_cast<char>(c.unicode() >> 8);
    }
    EXPECT_EQ(bytes, expectedBytes);

    // Opened again, this run starts at the end of what is there.
    TLogObject again;
    ASSERT_TRUE(again.Open(Path(QStringLiteral("a.log")), error, 300));
    // The position counts bytes, not characters, which is why it is compared with the size of the
    // byte array.
    EXPECT_EQ(again.FStartedPos, bytes.size());
}

// No sign-in token nor web session id reaches a log file, whoever wrote the line and however
// (an address, a JSON reply, a bare token, the main log or a side log); other lines and
// other numbers stay as they were.
TEST_F(LogTest, SignInTokensAndWebSessionIdsAreMaskedInEveryEntry)
{
    const QString token = QStringLiteral("s0123456789abcdef0123456789ABCDEF-1001-1700000000");
    // A value is masked after its key whatever the case of the key, with '=', ':' or JSON quotes
    // between them, and a bare token is masked by its shape. Text around it survives. The last
    // three rows guard against masking too much: a key without a value, a different key, and a
    // string with 33 hex digits and no number parts.
    const struct
    {
        QString Line;
        QString Logged;
    } cases[] = {
        {QStringLiteral("GET https://h/x?a=1&auth_token=") + token + QStringLiteral("&b=2"), QStringLiteral("GET https://h/x?a=1&auth_token=***&b=2")},
        {QStringLiteral("IN<= {\"session_id\": \"918273\", \"status\":0}"), QStringLiteral("IN<= {\"session_id\": \"***\", \"status\":0}")},
        {QStringLiteral("url=/?module=mobile_uploadFile&user_id=1001&SessionID=918273"), QStringLiteral("url=/?module=mobile_uploadFile&user_id=1001&SessionID=***")},
        {QStringLiteral("POST AUTH_TOKEN=abc123 sent"), QStringLiteral("POST AUTH_TOKEN=*** sent")},
        {QStringLiteral("cookie Session_Id: 42; path=/"), QStringLiteral("cookie Session_Id: ***; path=/")},
        {QStringLiteral("token ") + token + QStringLiteral(" given"), QStringLiteral("token *** given")},
        {QStringLiteral("auth_token is not given to a foreign address"), QStringLiteral("auth_token is not given to a foreign address")},
        {QStringLiteral("UCB type=50 sid=7 status=0"), QStringLiteral("UCB type=50 sid=7 status=0")},
        {QStringLiteral("s0123456789abcdef0123456789abcdef0 is no token"), QStringLiteral("s0123456789abcdef0123456789abcdef0 is no token")},
    };
    Init();
    OpenMain();
    ASSERT_NE(AddClassLog(LogClassOf<TTestTopic>(), QStringLiteral("side.log"), 3072), nullptr);
    for (const auto &c : cases) {
        // Each line takes three ways: the masking function alone, the main log, and the side log
        // only, because the last argument is false. Masking done in just one log would be noticed.
        EXPECT_EQ(MaskLogSecrets(c.Line), c.Logged);
        Log(c.Line);
        Log(c.Line, 0, LogClassOf<TTestTopic>(), false);
    }
    FlushLogs();
    for (const QString &file : {QStringLiteral("main.log"), QStringLiteral("side.log")}) {
        SCOPED_TRACE(file.toStdString());
        const QString text = ReadUtf16(Path(file));
        // Looks for the 32 hex digits after the leading 's', so a token that was only partly
        // masked is found too.
        EXPECT_FALSE(text.contains(token.mid(1, 32)));
        EXPECT_FALSE(text.contains(QLatin1String("918273")));
        for (const auto &c : cases)
            EXPECT_TRUE(text.contains(c.Logged)) << c.Logged.toStdString();
    }
}

TEST_F(LogTest, OpenFailsWithErrorWhenFolderIsMissing)
{
    TLogObject log;
    QString error;
    // Open does not create missing folders. It reports the reason in error and leaves the log
    // closed but still usable as an object.
    EXPECT_FALSE(log.Open(Path(QStringLiteral("no/such/dir/x.log")), error, 300));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(log.IsOpen());
    log.LogMessage(QStringLiteral("ignored")); // a closed log ignores entries
}

TEST_F(LogTest, RollOverOnlyAtFirstSizeTestAfterCap)
{
    TLogObject log;
    QString error;
    const QString file = Path(QStringLiteral("r.log"));
    const QString old = Path(QStringLiteral("r_old.log"));
    ASSERT_TRUE(log.Open(file, error, 1)); // 1024 bytes
    // With an 18-character stamp and CR LF each entry takes 1020 characters. Ten make 10200, just
    // under the 10240 that trigger a size test, and the eleventh brings 11220. Changing this
    // length moves the point of the roll-over.
    const QString text(1000, QLatin1Char('x'));
    // Ten entries: 10000 characters, no size test yet although the file is far over its cap.
    for (int i = 0; i < 10; ++i)
        log.LogMessage(text);
    log.Flush();
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_EQ(Lines(file).size(), 10);
    EXPECT_GT(GetFileSizeByName(file), 1024);
    // The eleventh passes 10240 characters: the test runs and rolls the file over.
    log.LogMessage(text);
    // The test runs after the entry has been written, so the eleventh goes to the old file with
    // the others and the new file starts empty.
    EXPECT_EQ(Lines(old).size(), 11);
    EXPECT_EQ(GetFileSizeByName(file), 0);
    EXPECT_EQ(log.FStartedPos, 0);
    // Stays set until a waiting viewer has been told, which happens with the next entry below.
    EXPECT_TRUE(log.FMainFileChanged);

    // A waiting viewer hears of the next entry once, and that the file started anew.
    std::vector<TMessage> told;
    HWND viewer = AllocateHWnd([&](TMessage &m) { told.push_back(m); });
    log.FrcvHandle = viewer;
    // One notice is sent for each wait: telling the viewer clears the flag, so "more" sends
    // nothing until the viewer waits again. WParam 1 carries the news that the file was started
    // anew.
    log.FrcvWait = true;
    log.LogMessage(QStringLiteral("after"));
    log.LogMessage(QStringLiteral("more"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !told.empty(); }));
    // Keeps handling messages for a moment after the first one, so that an unwanted second notice
    // would arrive and be counted.
    kyttest::Pump(10);
    DeallocateHWnd(viewer);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Msg, WM_LOG_CHANGED);
    EXPECT_EQ(told[0].WParam, 1u);
    EXPECT_FALSE(log.FrcvWait);
    EXPECT_FALSE(log.FMainFileChanged);
    // The entry the viewer was told of is in the file already; the next one waits.
    ASSERT_EQ(Lines(file).size(), 1);
    log.Flush();
    ASSERT_EQ(Lines(file).size(), 2);
    EXPECT_TRUE(Lines(file).first().endsWith(QStringLiteral("]: after")));
}

TEST_F(LogTest, FailedRollOverKeepsWritingTheCurrentFile)
{
    // A folder where the old file should go: the roll-over cannot replace it.
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("f_old.log")));
    TLogObject log;
    QString error;
    const QString file = Path(QStringLiteral("f.log"));
    ASSERT_TRUE(log.Open(file, error, 1));
    const QString text(1000, QLatin1Char('y'));
    // The eleventh entry triggers the attempt to roll over. The twelfth shows that the log is
    // still open afterwards, and all twelve lines have to be in the current file.
    for (int i = 0; i < 12; ++i)
        log.LogMessage(text);
    log.Flush();
    EXPECT_TRUE(log.IsOpen());
    EXPECT_EQ(Lines(file).size(), 12);
    EXPECT_FALSE(log.FMainFileChanged);
}

TEST_F(LogTest, FileAlreadyOverCapIsMovedToOldWhenOpened)
{
    const QString file = Path(QStringLiteral("big.log"));
    {
        // The inner scope closes the file before the log opens it, so its 3000 bytes are on disk
        // when Open compares them with the cap.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'a'));
    }
    TLogObject log;
    QString error;
    ASSERT_TRUE(log.Open(file, error, 2)); // 2048 bytes
    EXPECT_EQ(GetFileSizeByName(Path(QStringLiteral("big_old.log"))), 3000);
    EXPECT_EQ(GetFileSizeByName(file), 0);
    EXPECT_EQ(log.FStartedPos, 0);
    log.LogMessage(QStringLiteral("fresh"));
    log.Flush();
    EXPECT_EQ(Lines(file).size(), 1);
}

TEST_F(LogTest, CapZeroKeepsClosedNegativeCapNeverRolls)
{
    TLogObject off;
    QString error;
    // A cap of 0 switches the log off: Open succeeds without an error, but the log stays closed
    // and ignores its entries.
    ASSERT_TRUE(off.Open(Path(QStringLiteral("off.log")), error, 0));
    EXPECT_FALSE(off.IsOpen());
    off.LogMessage(QStringLiteral("nothing"));
    EXPECT_TRUE(ReadUtf16(Path(QStringLiteral("off.log"))).isEmpty());

    const QString file = Path(QStringLiteral("neg.log"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'b'));
    }
    TLogObject unbounded;
    ASSERT_TRUE(unbounded.Open(file, error, -1));
    const QString text(1000, QLatin1Char('z'));
    // 25 entries make about 25500 characters, enough to pass the 10240 mark twice, so the size
    // test had its chances to roll the file over.
    for (int i = 0; i < 25; ++i)
        unbounded.LogMessage(text);
    unbounded.Flush();
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("neg_old.log"))));
    // Each text is 1000 characters or 2000 bytes in UTF-16. Stamps and line ends come on top, so
    // the size must be greater and not equal.
    EXPECT_GT(GetFileSizeByName(file), 5000 + 25 * 2000);
}

TEST_F(LogTest, EntriesGoBySideLogKeyLevelAndMainLogState)
{
    Init();
    // The main log exists from here on but has no file yet. An entry logged in this state is
    // dropped and not kept for the later Open.
    TLogObject *main = AcquireMainLog();
    Log(QStringLiteral("before open")); // lost without error
    QString error;
    ASSERT_TRUE(main->Open(Path(QStringLiteral("main.log")), error, 3072));
    ASSERT_NE(AddClassLog(LogClassOf<TTestTopic>(), QStringLiteral("topic.log"), 100), nullptr);
    // Same key again: the existing side log.
    EXPECT_EQ(AddClassLog(LogClassOf<TTestTopic>(), QStringLiteral("other.log"), 100), FindClassLog(LogClassOf<TTestTopic>()));
    EXPECT_EQ(FindClassLog(nullptr), nullptr);

    struct Case
    {
        const char *Text;
        int Level;
        TLogClass Key;
        bool AlsoToMain;
        bool InSide;
        bool InMain;
    };
    // The level is checked first: 4 is dropped even when a side log exists. Then the key decides:
    // a registered key goes to its side log, and to the main log as well only if asked, while an
    // unknown or null key goes to the main log.
    const Case cases[] = {
        {"side only", 0, LogClassOf<TTestTopic>(), false, true, false},
        {"side and main", 0, LogClassOf<TTestTopic>(), true, true, true},
        {"unregistered key", 0, LogClassOf<TUnregisteredTopic>(), false, false, true},
        {"plain level 3", 3, nullptr, false, false, true},
        {"dropped level 4", 4, nullptr, false, false, false},
        {"dropped side level 4", 4, LogClassOf<TTestTopic>(), true, false, false},
        {"blink", 0, LogClassOf<TBlinkLogObject>(), false, false, false},
    };
    for (const Case &c : cases)
        Log(QString::fromUtf8(c.Text), c.Level, c.Key, c.AlsoToMain);

    const QString mainText = MainText();
    const QString sideText = ReadUtf16(Path(QStringLiteral("topic.log")));
    for (const Case &c : cases) {
        // The end of the stamp and the CR LF frame the text, so only a complete entry counts and
        // not the same words inside another one.
        const QString entry = QStringLiteral("]: ") + QString::fromUtf8(c.Text) + QStringLiteral("\r\n");
        EXPECT_EQ(sideText.contains(entry), c.InSide) << c.Text;
        EXPECT_EQ(mainText.contains(entry), c.InMain) << c.Text;
    }
    // The test never adds this side log itself; Init has registered it.
    EXPECT_TRUE(ReadUtf16(Path(QStringLiteral("blink.log"))).contains(QStringLiteral("]: blink\r\n")));
    EXPECT_FALSE(mainText.contains(QStringLiteral("before open")));

    // A removed side log sends its key's entries to the main log again.
    RemoveClassLog(LogClassOf<TTestTopic>());
    EXPECT_EQ(FindClassLog(LogClassOf<TTestTopic>()), nullptr);
    Log(QStringLiteral("after removal"), 0, LogClassOf<TTestTopic>());
    EXPECT_TRUE(MainText().contains(QStringLiteral("]: after removal\r\n")));

    // Tag routines write straight to the main log.
    LogTagInfo(QStringLiteral("Net"), QStringLiteral("up"));
    EXPECT_TRUE(MainText().contains(QStringLiteral("]: I/Net: up\r\n")));
}

TEST_F(LogTest, TheLogSetOwnsItsLogsAndClosesThemWhateverTheCount)
{
    Init();
    TLogObject *outer = OpenMain();
    {
        // From its construction to its end this object is the current set that the free log
        // functions work on. Its destructor makes the outer set current again.
        TLogServices fresh;
        // A fresh set has no logs of its own: lines go nowhere until it gets them.
        EXPECT_EQ(MainLog(), nullptr);
        EXPECT_EQ(FindClassLog(LogClassOf<TBlinkLogObject>()), nullptr);
        Log(QStringLiteral("into no log"));
        TLogObject *inner = AcquireMainLog();
        // A second reference to the same main log, deliberately never released. The set has to
        // close the file at its end although the count is still 2.
        AcquireMainLog();
        QString error;
        ASSERT_TRUE(inner->Open(Path(QStringLiteral("inner.log")), error, 3072)) << error.toStdString();
        ASSERT_NE(AddClassLog(LogClassOf<TTestTopic>(), QStringLiteral("inner-topic.log"), 100), nullptr);
        Log(QStringLiteral("inner line"));
        Log(QStringLiteral("inner topic"), 0, LogClassOf<TTestTopic>());
        EXPECT_EQ(inner->FRefCount, 2);
    }
    // Ended with two references held: its files were written out and closed.
    EXPECT_TRUE(ReadUtf16(Path(QStringLiteral("inner.log"))).contains(QStringLiteral("]: inner line\r\n")));
    EXPECT_TRUE(ReadUtf16(Path(QStringLiteral("inner-topic.log"))).contains(QStringLiteral("]: inner topic\r\n")));
    // The outer main log is the same object and still open, so the line logged next must reach its
    // file.
    EXPECT_EQ(MainLog(), outer);
    EXPECT_EQ(FindClassLog(LogClassOf<TTestTopic>()), nullptr);
    Log(QStringLiteral("outer again"));
    const QString outerText = MainText();
    EXPECT_TRUE(outerText.contains(QStringLiteral("]: outer again\r\n")));
    EXPECT_FALSE(outerText.contains(QStringLiteral("inner line")));
    EXPECT_FALSE(outerText.contains(QStringLiteral("into no log")));
}

TEST_F(LogTest, SideLogWithCapZeroIsClosedAndItsEntriesGoToMain)
{
    Init();
    OpenMain();
    // A cap of 0 still returns a log and registers the key, but the log is closed. Its entries
    // then take the way of an unregistered key and are not lost.
    ASSERT_NE(AddClassLog(LogClassOf<TTestTopic>(), QStringLiteral("quiet.log"), 0), nullptr);
    Log(QStringLiteral("to main instead"), 0, LogClassOf<TTestTopic>());
    EXPECT_TRUE(MainText().contains(QStringLiteral("]: to main instead\r\n")));
    // A side log that cannot be opened is not registered.
    EXPECT_EQ(AddClassLog(LogClassOf<TUnregisteredTopic>(), QStringLiteral("missing/dir.log"), 10), nullptr);
    EXPECT_EQ(FindClassLog(LogClassOf<TUnregisteredTopic>()), nullptr);
    RemoveClassLog(LogClassOf<TTestTopic>());
}

TEST_F(LogTest, LogFmtWritesTheFormatFailureInstead)
{
    OpenMain();
    LogFmt(QStringLiteral("%d items of %s"), {5, QStringLiteral("milk")});
    // %d cannot take a text, so formatting fails. LogFmt does not let the exception out: it logs
    // the format and the error, so the call still leaves exactly one line.
    LogFmt(QStringLiteral("%d items"), {QStringLiteral("abc")});
    const QStringList lines = Lines(Path(QStringLiteral("main.log")));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("]: 5 items of milk")));
    const QString prefix = QStringLiteral("Format() ERROR \"%d items\" ");
    const qsizetype at = lines[1].indexOf(prefix);
    ASSERT_GE(at, 0) << lines[1].toStdString();
    EXPECT_GT(lines[1].size(), at + prefix.size()); // followed by the error message

    // SafeFormat hands back the unformatted text when formatting fails and notes the failure in
    // the main log.
    EXPECT_EQ(SafeFormat(QStringLiteral("%d"), {QStringLiteral("x")}), QStringLiteral("%d"));
    EXPECT_TRUE(MainText().contains(QStringLiteral("SafeFormat for %d")));
}

TEST_F(LogTest, LogExceptionReportsMessageRealStackObjectAndStatistics)
{
    Init();
    OpenMain();
    try {
        ThrowForLogReport();
    } catch (...) {
        // The entry joins the given text and the exception's message with a space. Without an
        // object argument the next entry says "nill".
        LogException(QStringLiteral("While testing"), std::current_exception());
    }
    TTestForm form;
    form.Name = QStringLiteral("main");
    // The form is passed as owner, which is what the owner part of the description expected below
    // is built from.
    auto *panel = new TTestPanel(&form);
    panel->Name = QStringLiteral("box");
    try {
        throw EConvertError(QStringLiteral("not a number"));
    } catch (...) {
        LogException(QStringLiteral("With object"), std::current_exception(), panel);
    }

    const QString text = MainText();
    // Entry 1: text, message, one line per frame with function names, the raw line.
    const qsizetype start = text.indexOf(QStringLiteral("]: While testing boom in helper\r\n"));
    ASSERT_GE(start, 0) << text.toStdString();
    const QString rest = text.mid(start);
    const qsizetype raw = rest.indexOf(QStringLiteral("jrawCS= $"));
    ASSERT_GT(raw, 0);
    // Everything between the message and the raw line is the readable stack. It has to name both
    // the throwing helper and this test, which shows that the stack is that of the throw and not
    // of the handler.
    const QString frames = rest.left(raw);
    EXPECT_TRUE(frames.contains(QStringLiteral("ThrowForLogReport()"))) << frames.toStdString();
    EXPECT_TRUE(frames.contains(QStringLiteral("LogExceptionReportsMessageRealStackObjectAndStatistics"))) << frames.toStdString();
    // The raw line lists one or more addresses, each written as '$' with at least eight upper-case
    // hex digits and closed by ';'.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^jrawCS=( \\$[0-9A-F]{8,};)+\r\n")).match(rest.mid(raw)).hasMatch());
    // Entry 2 and 3.
    const QString after = rest.mid(raw);
    EXPECT_TRUE(after.contains(QStringLiteral("]: nill\r\n")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\]: ProcessInfo: Mem Usage = \\d+\\.\\d{3} Mb; Handles = \\d+; Thread Count = \\d+;\r\n")).match(after).hasMatch())
        << after.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("]: With object not a number\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("]: TTestPanel(name=TTestPanel$box, owner=TTestForm(\"main\")<--|, )\r\n")));
}

TEST_F(LogTest, LogTagWarningAddsLastExceptionStackObjectAndStatistics)
{
    Init();
    OpenMain();
    try {
        ThrowForLogReport();
    } catch (...) {
    }
    // The exception has already been handled and is not passed on. The warning adds the stack of
    // the last one thrown, so the helper's name must still turn up.
    LogTagWarning(QStringLiteral("Sync"), QStringLiteral("late answer"));
    const QString text = MainText();
    const qsizetype at = text.indexOf(QStringLiteral("]: W/Sync: late answer\r\n"));
    ASSERT_GE(at, 0);
    const QString rest = text.mid(at);
    EXPECT_TRUE(rest.contains(QStringLiteral("ThrowForLogReport()")));
    EXPECT_TRUE(rest.contains(QStringLiteral("jrawCS= $")));
    EXPECT_TRUE(rest.contains(QStringLiteral("]: nill\r\n")));
    EXPECT_TRUE(rest.contains(QStringLiteral("]: ProcessInfo: Mem Usage = ")));
}

TEST_F(LogTest, ObjectDescriptions)
{
    EXPECT_EQ(ObjectToLogText(nullptr), QStringLiteral("nill"));
    TTestForm form;
    form.Name = QStringLiteral("frm");
    auto *box = new TTestPanel(&form);
    box->Name = QStringLiteral("box");
    auto *inner = new TTestPanel(box);
    inner->Name = QStringLiteral("inner");
    EXPECT_EQ(ObjectToLogText(&form), QStringLiteral("TTestForm(name=TTestForm$frm, owner=|, )"));
    // Owners are listed from the outermost inwards, and the object itself stands only before the
    // brackets.
    EXPECT_EQ(ObjectToLogText(inner), QStringLiteral("TTestPanel(name=TTestPanel$inner, owner=TTestForm(\"frm\")<--TTestPanel(\"box\")<--|, )"));
    TMessage m{3050, 7, -1, 0};
    // Only the first three fields of the message are printed; the result is left out.
    EXPECT_EQ(MessageToLogText(m), QStringLiteral("msg=3050,wparam=7,lparam=-1"));
    EXPECT_EQ(InsertFileNameSuffix(QStringLiteral("/d.x/KYT-Center.log"), QStringLiteral("_old")), QStringLiteral("/d.x/KYT-Center_old.log"));
    // The suffix goes before the extension of the file name only. The dot in the folder "/d.x"
    // must not be taken for one, or the path would be cut there.
    EXPECT_EQ(InsertFileNameSuffix(QStringLiteral("/d.x/plain"), QStringLiteral("_old")), QStringLiteral("/d.x/plain_old"));
    // -1 tells a missing file from an empty one, whose size is 0.
    EXPECT_EQ(GetFileSizeByName(Path(QStringLiteral("none"))), -1);
}

TEST_F(LogTest, SystemErrorEntryForEveryThrownException)
{
    Init();
    OpenMain();
    try {
        // The handlers here are empty on purpose: the entry is written when the exception is
        // thrown, no matter who catches it later.
        throw EConvertError(QStringLiteral("bad number"));
    } catch (...) {
    }
    try {
        // Exceptions of this class end a session in the normal way and are left out of the log,
        // recognised by their class name.
        throw endwork::TEndWorkException(QStringLiteral("session over"));
    } catch (...) {
    }
    try {
        std::vector<int> v;
        (void)v.at(3); // thrown inside the C++ library
    } catch (...) {
    }
    const QString text = MainText();
    const QString head = QStringLiteral("]: SystemError\r\nException message = \"bad number\"; ExceptObj=\"EConvertError()\";\r\n");
    const qsizetype at = text.indexOf(head);
    ASSERT_GE(at, 0) << text.toStdString();
    const QString rest = text.mid(at + head.size());
    const QString frames = rest.left(rest.indexOf(QStringLiteral("jrawCS=")));
    EXPECT_TRUE(frames.contains(QStringLiteral("SystemErrorEntryForEveryThrownException"))) << frames.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("session over")));
    // Exceptions that do not derive from Exception are recorded too, with the class name stripped
    // of its namespace.
    EXPECT_TRUE(text.contains(QStringLiteral("ExceptObj=\"out_of_range()\";"))) << text.toStdString();

    // After shut-down of the logging nothing is recorded any more.
    DoneLogging();
    // Keeps TearDown from ending the logging a second time. The main log is then opened again, so
    // the missing entry cannot be put down to a closed file.
    FInit = false;
    OpenMain();
    try {
        throw EConvertError(QStringLiteral("quiet"));
    } catch (...) {
    }
    EXPECT_FALSE(MainText().contains(QStringLiteral("quiet")));
}

TEST_F(LogTest, ExceptionEscapingAWindowProcedureIsLogged)
{
    Init();
    OpenMain();
    HWND w = AllocateHWnd([](TMessage &) { throw Exception(QStringLiteral("handler failed")); });
    // The exception is caught around the window procedure, so SendMessage returns normally and the
    // window can still be freed.
    SendMessage(w, WM_USER + 5, 0, 0);
    DeallocateHWnd(w);
    EXPECT_TRUE(MainText().contains(QStringLiteral("]: Unhandled exception in WndProc handler failed\r\n"))) << MainText().toStdString();
}

TEST_F(LogTest, ManyThreadsWithRollOverLoseAndMixNothing)
{
    // 8 x 200 entries of about 120 characters: about 384 KB, so a 250 KB cap rolls over
    // exactly once and the two files together must hold every entry intact.
    OpenMain(250);
    // An entry is 118 characters or 236 bytes, so 1600 of them make 377600 bytes against a cap of
    // 256000. A second roll-over would replace the old file and lose entries, so raise these
    // numbers only together with the cap.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    const QString pad(90, QLatin1Char('.'));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &pad] {
            // The thread number is captured by value because the outer loop changes it. The
            // padding can be shared by reference since all threads are joined before it goes away.
            for (int i = 0; i < kPerThread; ++i)
                Log(QStringLiteral("T%1 L%2 %3").arg(t).arg(i, 3, 10, QLatin1Char('0')).arg(pad));
        });
    for (auto &th : threads)
        th.join();

    // The old file comes first, so the joined list is in the order of writing and the check for
    // each thread can run across the roll-over.
    const QStringList all = Lines(Path(QStringLiteral("main_old.log"))) + Lines(Path(QStringLiteral("main.log")));
    ASSERT_TRUE(QFile::exists(Path(QStringLiteral("main_old.log"))));
    EXPECT_EQ(all.size(), kThreads * kPerThread);
    // Anchored at both ends with exact lengths, so two entries mixed into one line, or one cut
    // short, cannot match.
    const QRegularExpression re(QStringLiteral("^\\[\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\]: T(\\d) L(\\d{3}) \\.{90}$"));
    std::vector<int> next(kThreads, 0);
    for (const QString &line : all) {
        const auto m = re.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        // Each thread's entries appear in the order it wrote them.
        EXPECT_EQ(m.captured(2).toInt(), next[static_cast<size_t>(t)]++);
    }
}

TEST_F(LogTest, ProcessAndSystemDescriptions)
{
    std::atomic<bool> stop{false};
    // A second thread kept alive during the query, so that a count of at least 2 can be demanded.
    std::thread extra([&] {
        while (!stop)
            std::this_thread::yield();
    });
    const QString info = GetProcessInfoText();
    stop = true;
    extra.join();
    const auto m = QRegularExpression(QStringLiteral("^ProcessInfo: Mem Usage = (\\d+\\.\\d{3}) Mb; Handles = (\\d+); Thread Count = (\\d+);$")).match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_GT(m.captured(1).toDouble(), 0.0);
    EXPECT_GE(m.captured(2).toInt(), 3); // at least the standard streams
    EXPECT_GE(m.captured(3).toInt(), 2);

    const QString os = GetOSVersionText();
    // The values depend on the machine and the build, so only the shape of the text is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^.+ \\(.+\\); (64|32) bit; \\d+ RAM; MAP=\"DarvoClientXE-DARVO-MDarvo-\\d+-\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d\"; Qt: 6\\.")).match(os).hasMatch())
        << os.toStdString();
}

// A fault signal is written to the main log by the signal handler, then handed on: the
// process still ends (under the address sanitizer, with its own report).
TEST(LogFault, FaultSignalIsLoggedAndTheProcessStillEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process runs this test again from the start: it takes the folder from the
    // parent through the environment.
    std::unique_ptr<QTemporaryDir> dir;
    // Only the parent gets here with the variable empty and creates the folder. The child finds it
    // set and uses the same folder, which the parent can still read after the child has died.
    if (qEnvironmentVariableIsEmpty("KYT_FAULT_TEST_DIR")) {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        qputenv("KYT_FAULT_TEST_DIR", dir->path().toUtf8());
    }
    const QString folder = qEnvironmentVariable("KYT_FAULT_TEST_DIR");
    const QString file = folder + QStringLiteral("/crash.log");
    // Called only inside the EXPECT_DEATH statements and so only in the child. The parent never
    // opens the log itself.
    auto openLog = [&] {
        SetCommandLineParams({QStringLiteral("-DBPATH=") + folder});
        InitLogging();
        QString error;
        AcquireMainLog()->Open(file, error, 3072);
    };
    EXPECT_DEATH(
        {
            openLog();
            CrashForFaultTest();
        },
        "");
    // The second child appends to the same file, so the faults are expected in this order: the bad
    // write first, then the abort.
    EXPECT_DEATH(
        {
            openLog();
            std::abort();
        },
        "");
    // Without this a later test that uses the same variable would take itself for a child and look
    // for a folder that is gone.
    qunsetenv("KYT_FAULT_TEST_DIR");

    const QStringList lines = Lines(file);
    const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\]: SystemError$"));
    QStringList faults;
    // The fault's description stands on the line after the stamped "SystemError", so the loop
    // stops one line early to keep that index in range.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (stamp.match(lines[i]).hasMatch())
            faults << lines[i + 1];
    ASSERT_EQ(faults.size(), 2) << ReadUtf16(file).toStdString();
    EXPECT_TRUE(faults[0].startsWith(QStringLiteral("!!! Global Exception occured in Module \"tests_SDK\", Procedure \""))) << faults[0].toStdString();
    EXPECT_TRUE(faults[0].contains(QStringLiteral("CrashForFaultTest")));
    EXPECT_TRUE(faults[0].endsWith(QStringLiteral("\", Unit \"\" Line 0")));
    EXPECT_TRUE(faults[1].startsWith(QStringLiteral("!!! Global Exception occured in Module \""))) << faults[1].toStdString();
}

namespace {

class TOverflowThread : public TThread
{
public:
    // Created suspended, so the recursion begins only with Start.
    TOverflowThread() : TThread(true) {}
    // Waits while the object is still a TOverflowThread. Destroying it with the thread running
    // would take away the object that Execute is using.
    ~TOverflowThread() override { WaitFor(); }

protected:
    // Storing the result uses the value of the recursion, so the call cannot be dropped as having
    // no effect.
    void Execute() override { ReturnValue = OverflowForFaultTest(1); }
};

} // namespace

// A stack overflow on a thread the program starts (a TThread, a std::thread of
// StartStdThread) is written to the main log like any fault: every such thread has an
// alternate signal stack of its own to run the handler on. The child runs without the
// sanitizer's own alternate stacks, so that the entry comes from ours.
TEST(LogFault, AStackOverflowOnAnyThreadIsLogged)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<QTemporaryDir> dir;
    const QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
    if (qEnvironmentVariableIsEmpty("KYT_FAULT_TEST_DIR")) {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        qputenv("KYT_FAULT_TEST_DIR", dir->path().toUtf8());
        // The sanitizer reads its options when a process starts, so this affects the children and
        // not the running parent. Existing options are kept, and ':' separates the new one from
        // them.
        qputenv("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") + "use_sigaltstack=0");
    }
    // Put back by a scope object because a failing ASSERT leaves the test early, and the changed
    // environment would then reach later tests.
    const kyttest::TScopeExit restore([asanOptions] {
        qputenv("ASAN_OPTIONS", asanOptions);
        qunsetenv("KYT_FAULT_TEST_DIR");
    });
    const QString folder = qEnvironmentVariable("KYT_FAULT_TEST_DIR");
    // Each child writes a file of its own, so a missing entry can be traced to the kind of thread
    // that failed to log it.
    auto openLog = [&](const QString &aFile) {
        SetCommandLineParams({QStringLiteral("-DBPATH=") + folder});
        InitLogging();
        QString error;
        AcquireMainLog()->Open(folder + QLatin1Char('/') + aFile, error, 3072);
    };
    EXPECT_DEATH(
        {
            openLog(QStringLiteral("tthread.log"));
            TOverflowThread thread;
            thread.Start();
        },
        "");
    EXPECT_DEATH(
        {
            openLog(QStringLiteral("stdthread.log"));
            StartStdThread([] { OverflowForFaultTest(1); }).join();
        },
        "");
    for (const char *file : {"tthread.log", "stdthread.log"}) {
        const QStringList lines = Lines(folder + QLatin1Char('/') + QLatin1String(file));
        const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^\\[\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\]: SystemError$")));
        ASSERT_GE(at, 0) << file << ": " << lines.join(QLatin1Char('\n')).toStdString();
        ASSERT_LT(at + 1, lines.size()) << file;
        EXPECT_TRUE(lines[at + 1].contains(QStringLiteral("OverflowForFaultTest"))) << lines[at + 1].toStdString();
    }
}

namespace {

// The file as it is on disk, without asking the logs to write what they hold.
QString OnDisk(const QString &aPath)
{
    // Two bytes make one UTF-16 unit, hence the halved size; an odd byte at the end would be left
    // out.
    const QByteArray b = kyttest::ReadAll(aPath);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
}

} // namespace

TEST_F(LogTest, EntriesWaitInMemoryAndReachTheFileByThemselves)
{
    TLogObject log;
    QString error;
    const QString file = Path(QStringLiteral("b.log"));
    ASSERT_TRUE(log.Open(file, error, 3072));
    for (int i = 0; i < 100; ++i)
        log.LogMessage(QStringLiteral("entry %1").arg(i, 3, 10, QLatin1Char('0')));
    // A hundred entries and not one write yet: they go out together.
    EXPECT_EQ(GetFileSizeByName(file), 0);
    EXPECT_GT(log.PendingBytes(), 0u);
    // Nobody writes again and nobody flushes: the log's own flusher puts them on disk.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return log.PendingBytes() == 0; }));
    const QStringList lines = OnDisk(file).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(lines[i].endsWith(QStringLiteral("]: entry %1").arg(i, 3, 10, QLatin1Char('0')))) << lines[i].toStdString();

    // More than the buffer holds: everything arrives whole and in order.
    const QString pad(3000, QLatin1Char('p'));
    // Each of these entries is about 6 KB, together some 240 KB, so the buffer has to be written
    // out several times along the way. The file still stays below its 3 MB cap and does not roll
    // over.
    for (int i = 0; i < 40; ++i)
        log.LogMessage(QStringLiteral("big %1 ").arg(i) + pad);
    log.LogMessage(QString(40000, QLatin1Char('h'))); // larger than the buffer by itself
    log.Flush();
    const QStringList all = OnDisk(file).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // 100 small entries, 40 big ones and the oversized one, which stands at index 140.
    ASSERT_EQ(all.size(), 141);
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(all[100 + i].endsWith(QStringLiteral("]: big %1 ").arg(i) + pad)) << i;
    EXPECT_TRUE(all[140].endsWith(QString(40000, QLatin1Char('h'))));
}

TEST_F(LogTest, SystemErrorAndExceptionReportReachTheFileAtOnce)
{
    Init();
    OpenMain();
    const QString file = Path(QStringLiteral("main.log"));
    Log(QStringLiteral("an ordinary entry"));
    // Shows that the entry is still waiting in memory. Without this the check after the throw
    // would pass even if nothing had been forced out.
    EXPECT_FALSE(OnDisk(file).contains(QStringLiteral("an ordinary entry")));
    try {
        throw EConvertError(QStringLiteral("close to a fault"));
    } catch (...) {
    }
    // The exception's entry and everything before it are on disk without any flush.
    QString text = OnDisk(file);
    EXPECT_TRUE(text.contains(QStringLiteral("]: an ordinary entry\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Exception message = \"close to a fault\""))) << text.toStdString();

    Log(QStringLiteral("another entry"));
    try {
        throw Exception(QStringLiteral("reported"));
    } catch (...) {
        // The throw has already pushed out "another entry". The report and its statistics come
        // later, so they are on disk only if LogException writes them out itself.
        LogException(QStringLiteral("Report:"), std::current_exception());
    }
    text = OnDisk(file);
    EXPECT_TRUE(text.contains(QStringLiteral("]: another entry\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("]: Report: reported\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("]: ProcessInfo:")));
}

// Run in a second process by BufferedEntriesAndTheFaultReachTheFileOfACrashingProcess: logs,
// then faults with the entries still in memory.
KYT_TEST_CHILD_MODE(log_then_crash)
{
    const QString folder = qEnvironmentVariable("KYT_LOG_CRASH_DIR");
    SetCommandLineParams({QStringLiteral("-DBPATH=") + folder});
    InitLogging();
    QString error;
    // The exit codes 3 and 4 mark a failed preparation, so the parent can tell it from death by
    // the fault.
    if (!AcquireMainLog()->Open(folder + QStringLiteral("/crash.log"), error, 3072))
        return 3;
    for (int i = 0; i < 50; ++i)
        Log(QStringLiteral("before the fault %1").arg(i));
    // This throw writes the first 50 entries to disk. The ten logged after it are the ones still
    // in memory when the fault comes.
    try {
        throw Exception(QStringLiteral("caught on the way"));
    } catch (...) {
    }
    for (int i = 50; i < 60; ++i)
        Log(QStringLiteral("before the fault %1").arg(i));
    if (MainLog()->PendingBytes() == 0)
        return 4; // the test would prove nothing
    CrashForFaultTest();
    // Reached only if the write did not fault. Exit code 0 then makes the parent's check fail.
    return 0;
}

TEST(LogFault, BufferedEntriesAndTheFaultReachTheFileOfACrashingProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same program is started again without arguments, and this variable selects the child
    // routine by its name.
    env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("log_then_crash"));
    env.insert(QStringLiteral("KYT_LOG_CRASH_DIR"), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray err = child.readAllStandardError();
    // It died of the fault (the sanitizer reports it and exits with an error).
    EXPECT_TRUE(child.exitStatus() == QProcess::CrashExit || (child.exitCode() != 0 && child.exitCode() != 3 && child.exitCode() != 4))
        << child.exitCode() << err.toStdString();

    const QStringList lines = Lines(dir.path() + QStringLiteral("/crash.log"));
    // The number expected next. Since it grows with every entry found, a gap or a wrong order
    // fails at that line, and the final 60 proves that the ten entries from memory arrived as
    // well.
    int next = 0;
    int systemErrors = 0;
    qsizetype fault = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &l = lines[i];
        if (l.contains(QStringLiteral("]: before the fault "))) {
            EXPECT_TRUE(l.endsWith(QStringLiteral("before the fault %1").arg(next))) << l.toStdString();
            ++next;
        }
        if (l.endsWith(QStringLiteral("]: SystemError")) && i + 1 < lines.size()) {
            ++systemErrors;
            if (lines[i + 1].startsWith(QStringLiteral("!!! Global Exception occured")))
                fault = i + 1;
        }
    }
    EXPECT_EQ(next, 60) << ReadUtf16(dir.path() + QStringLiteral("/crash.log")).toStdString();
    // One comes from the exception caught on the way and one from the fault, whose position is
    // kept for the checks below.
    EXPECT_EQ(systemErrors, 2);
    ASSERT_GE(fault, 0);
    EXPECT_TRUE(lines[fault].contains(QStringLiteral("CrashForFaultTest")));
    // The fault's entry is the last one: everything logged before it came first.
    EXPECT_EQ(fault, lines.size() - 1);
}
