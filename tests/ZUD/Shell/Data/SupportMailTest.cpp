// The support mail: the switches, what the mail composer is handed (one argument per value,
// the log attached), how its failures read and what the question leads to; the start of the
// mailer by the running program.
#include "ZUD/Shell/Data/SupportMail.h"

#include "SDK/AppPaths.h"
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SupportMail, TheErrorTableStaysAndUnknownCodesSaySo)
{
    // The last two rows are unknown codes, one between known codes and one after them; the text
    // must then carry the number itself.
    const struct
    {
        int Code;
        const char *Text;
    } rows[] = {{1, "Отменено пользователем"}, {2, "Общая ошибка почтовой программы"}, {11, "Вложение не найдено"}, {18, "Слишком длинный текст."},
                {25, "Неверные получатели"},   {26, "Не поддерживается"},        {7, "Неизвестный код ошибки: 7"}, {27, "Неизвестный код ошибки: 27"}};
    for (const auto &r : rows)
        EXPECT_EQ(GetMapiErrorText(r.Code), QString::fromUtf8(r.Text)) << r.Code;
}

TEST(SupportMail, TheAddressSwitchAndWhatPassesForAnAddress)
{
    // A switch without a value is still found, with an empty address, which differs from no switch
    // at all. Letter case does not matter, and the equals sign may be missing.
    const struct
    {
        QStringList Params;
        bool Found;
        QString Address;
    } cases[] = {
        {{QStringLiteral("-SUPPORTMAIL")}, false, QString()},
        {{QStringLiteral("-EMAIL")}, true, QString()},
        {{QStringLiteral("-EMAIL=")}, true, QString()},
        {{QStringLiteral("-email=a@b.ru")}, true, QStringLiteral("a@b.ru")},
        {{QStringLiteral("-EMAILa@b.ru")}, true, QStringLiteral("a@b.ru")},
    };
    for (const auto &c : cases) {
        // Starts as true, so the function has to write the false expected for the first row.
        bool found = true;
        EXPECT_EQ(SupportMailSwitchAddress(c.Params, found), c.Address) << c.Params.join(' ').toStdString();
        EXPECT_EQ(found, c.Found) << c.Params.join(' ').toStdString();
    }
    EXPECT_TRUE(IsSupportMailAddress(QStringLiteral("help@example.org")));
    // Refused are a leading dash, which a mail program would read as an option, spaces, quotes,
    // angle brackets, a text without @ and the empty string.
    for (const QString &bad : {QStringLiteral("-help@example.org"), QStringLiteral("--attach=/etc/passwd"), QStringLiteral("a b@c"),
                               QStringLiteral("nobody"), QStringLiteral("\"x\"@y"), QStringLiteral("<a@b>"), QString()})
        EXPECT_FALSE(IsSupportMailAddress(bad)) << bad.toStdString();
}

// A data folder with a main log, and a composer that notes what it was handed.
class SupportMailRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FLog = FDir.path() + QStringLiteral("/KYT-Center.log");
        QFile log(FLog);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("a log line\n");
        SetMailComposerRunner([this](const QString &aProgram, const QStringList &aArgs, QString &aError) {
            FProgram = aProgram;
            FArgs = aArgs;
            // A negative result stands for a composer that could not be started, and only then is
            // there an error text; other values are its exit code.
            if (FExit < 0)
                aError = QStringLiteral("No such file or directory");
            return FExit;
        });
    }
    void TearDown() override
    {
        // The runner holds a pointer to this fixture, so it must be dropped before the fixture
        // goes.
        SetMailComposerRunner(nullptr);
        SetCommandLineParams(QStringList());
    }
    // Runs the switch with the parameters; the question (empty when none was asked) and the
    // folder opened (empty when none).
    bool Run(const QStringList &aParams, bool aAnswerYes)
    {
        QStringList params = aParams;
        // The data folder goes both to the command line and to the call, so that the log found is
        // the one SetUp wrote.
        params << QStringLiteral("-DBPATH=") + FDir.path();
        SetCommandLineParams(params);
        // Cleared on every run, because a test may call Run several times and reads an empty value
        // as "did not happen this time".
        FQuestion.clear();
        FOpened.clear();
        FArgs.clear();
        return SendSupportMailIfAsked(
            params, QStringLiteral("default@example.org"),
            [this, aAnswerYes](const QString &aQuestion) {
                FQuestion = aQuestion;
                return aAnswerYes;
            },
            [this](const QString &aLog) { FOpened = aLog; });
    }

    QTemporaryDir FDir;
    QString FLog;
    int FExit = 0;
    QString FProgram;
    QStringList FArgs;
    QString FQuestion;
    QString FOpened;
};

TEST_F(SupportMailRun, TheComposerGetsTheMailWithTheLogAttached)
{
    // Without the switch the call returns false and the composer is not run.
    EXPECT_FALSE(Run({QStringLiteral("-other")}, true));
    EXPECT_TRUE(FArgs.isEmpty());
    // The switch is found in any position and in any letter case.
    ASSERT_TRUE(Run({QStringLiteral("-x"), QStringLiteral("-supportMail")}, true));
    EXPECT_EQ(FProgram, QStringLiteral("xdg-email"));
    EXPECT_EQ(FArgs, QStringList({QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("LogFile"), QStringLiteral("--body"),
                                  QStringLiteral(" \r\n \r\nЗдесь Вы можете указать суть проблемы"), QStringLiteral("--attach"),
                                  GetFinalFileName(FLog), QStringLiteral("default@example.org")}));
    // Whatever the user does in the mail program counts as sent: nothing is asked.
    EXPECT_TRUE(FQuestion.isEmpty());
    // "-EMAIL" alone: no address at all, not the default.
    ASSERT_TRUE(Run({QStringLiteral("-SUPPORTMAIL"), QStringLiteral("-EMAIL=")}, true));
    // With no address the list simply ends with the attachment; no empty argument is added.
    EXPECT_EQ(FArgs.last(), GetFinalFileName(FLog));
    ASSERT_TRUE(Run({QStringLiteral("-SUPPORTMAIL"), QStringLiteral("-EMAIL=help@example.org")}, true));
    EXPECT_EQ(FArgs.last(), QStringLiteral("help@example.org"));
}

TEST_F(SupportMailRun, AFailureAsksAndYesOpensTheLogsFolder)
{
    // The order of the rows matters. The fourth removes the log and nothing writes it again, so
    // the fifth runs without a log too; that it still reports the recipients shows that the
    // address is judged before the attachment.
    const struct
    {
        int Exit;
        bool RemoveLog;
        QString Address;
        bool Yes;
        QString Error;
        bool Composed;
    } cases[] = {
        {-1, false, QStringLiteral("-EMAIL=help@example.org"), true, QStringLiteral("Не поддерживается"), true},
        {3, false, QStringLiteral("-EMAIL=help@example.org"), false, QStringLiteral("Не поддерживается"), true},
        {4, false, QStringLiteral("-EMAIL=help@example.org"), true, QStringLiteral("Общая ошибка почтовой программы"), true},
        {0, true, QStringLiteral("-EMAIL=help@example.org"), true, QStringLiteral("Вложение не найдено"), false},
        // An address that would read as an option never reaches the composer.
        {0, false, QStringLiteral("-EMAIL=--attach=/etc/shadow"), false, QStringLiteral("Неверные получатели"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Error.toStdString());
        FExit = c.Exit;
        ASSERT_TRUE(!c.RemoveLog || QFile::remove(FLog));
        ASSERT_TRUE(Run({QStringLiteral("-SUPPORTMAIL"), c.Address}, c.Yes));
        // Run has emptied FArgs, so arguments here mean that the composer was called in this
        // round.
        EXPECT_EQ(!FArgs.isEmpty(), c.Composed);
        // Cuts off "-EMAIL=", seven characters. The question names the address even when it was
        // refused: the last row shows "--attach=/etc/shadow".
        const QString address = c.Address.mid(7);
        EXPECT_EQ(FQuestion, QStringLiteral("Не удалось подключиться к Вашему почтовому агенту.\nОшибка \"") + c.Error +
                                 QStringLiteral("\".\nОткрыть папку, содержащую лог-файл? Адрес технической поддержки \"") + address +
                                 QStringLiteral("\""));
        // A no must leave the folder closed, so nothing is noted then.
        EXPECT_EQ(FOpened, c.Yes ? GetFinalFileName(FLog) : QString());
    }
    // An empty error text is replaced by a general one, so the question never shows empty quotes.
    EXPECT_TRUE(SupportMailQuestionText(QString(), QStringLiteral("a@b")).contains(QStringLiteral("Ошибка \"Неизвестная ошибка MAPI\".")));
}

// The running program starts itself as the mailer, with the address as one parameter and
// this run's data folder, so that the mailer attaches this run's log.
TEST(SupportMail, TheMailerIsTheProgramItselfWithItsDataFolder)
{
    const kyttest::TScopeExit restore([] {
        SetSupportMailerStarter(nullptr);
        SetCommandLineParams(QStringList());
    });
    // -CONTACTS is there to show that the mailer does not inherit the other parameters; only the
    // data folder is passed on.
    SetCommandLineParams({QStringLiteral("-DBPATH=/tmp/data"), QStringLiteral("-CONTACTS")});
    QString program;
    QStringList params;
    SetSupportMailerStarter([&](const QString &aProgram, const QStringList &aParams) {
        program = aProgram;
        params = aParams;
        return true;
    });
    ASSERT_TRUE(StartSupportMailer(QStringLiteral("help@example.org")));
    EXPECT_EQ(program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(params, QStringList({QStringLiteral("-SUPPORTMAIL"), QStringLiteral("-EMAIL=help@example.org"), QStringLiteral("-DBPATH=/tmp/data")}));
}

} // namespace
