// The program's help: topics registered once each, the topic of the nearest window with
// one, the help file handed to the desktop opener, and the warning when the file is missing.
#include "SDK/Controls/HelpSystem.h"

#include "SDK/ui/ShellUtils.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Whether a control under aParent (or aParent) shows a caption holding aText.
bool ShowsText(TControl *aControl, const QString &aText)
{
    if (aControl->Caption().contains(aText))
        return true;
    // Only a TWinControl has children to go into, so the cast ends the recursion at any other
    // control. The first match stops the search, parent before children.
    if (auto *w = dynamic_cast<TWinControl *>(aControl))
        for (Integer i = 0; i < w->ControlCount(); ++i)
            if (ShowsText(w->Controls(i), aText))
                return true;
    return false;
}

// Writes each request down as "file|topic" and answers with the current value of the caller's
// flag. Both members are references to locals of the test, so the test can change the answer after
// it has given the viewer away. They are touched only inside ShowTopic, so no help may be asked
// for once the test body has returned.
class TRecordingHelpViewer : public THelpViewer
{
public:
    TRecordingHelpViewer(QStringList &aShown, bool &aWorks) : FShown(aShown), FWorks(aWorks) {}
    bool ShowTopic(const QString &aHelpFileName, const QString &aTopic) override
    {
        FShown << aHelpFileName + QLatin1Char('|') + aTopic;
        return FWorks;
    }

private:
    QStringList &FShown;
    bool &FWorks;
};

class HelpSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The help system is one shared object with counted acquires. Starting from null means the
        // release in TearDown is the one that ends it.
        ASSERT_EQ(HelpSystem(), nullptr);
        FHelp = AcquireHelpSystem();
        // The program folder is a temporary directory that starts without a help file. A test that
        // needs one calls MakeMainHelpFile.
        FHelp->ProgramFolder = FDir.path();
        // The opener captures the fixture, so TearDown takes it out before the fixture is
        // destroyed.
        SetShellOpener([this](const QUrl &aUrl) {
            FOpened << aUrl;
            return FOpenerWorks;
        });
    }
    void TearDown() override
    {
        SetShellOpener(nullptr);
        ReleaseHelpSystem();
        EXPECT_EQ(HelpSystem(), nullptr);
    }
    void MakeMainHelpFile()
    {
        // MainFileName is a relative path with a folder in it, and QFile::open does not create
        // folders, so the folder has to be made first.
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Help")));
        QFile f(FDir.filePath(FHelp->MainFileName()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ITSF");
    }

    QTemporaryDir FDir;
    THelpSystem *FHelp = nullptr;
    QList<QUrl> FOpened;
    bool FOpenerWorks = true;
};

} // namespace

TEST_F(HelpSystemTest, TopicsAreRegisteredOnceAndTheMainTopicComesFirst)
{
    // One topic is there before a test registers any. It has index 0, so the first registered
    // context below is 1.
    ASSERT_EQ(FHelp->Urls().size(), 1u);
    EXPECT_EQ(FHelp->Urls()[0].Url, QStringLiteral("::/1.About_Quillmare/1.htm"));
    EXPECT_EQ(FHelp->MainFileName(), QStringLiteral("Help/Help_vurovevizezu.chm"));
    const Integer contacts = RegisterHelpContext(QStringLiteral("::/2.Contacts/1.htm"), QString(), false, 0, hftChm);
    EXPECT_EQ(contacts, 1);
    EXPECT_EQ(RegisterHelpContext(QStringLiteral("::/3.Messages/1.htm"), QString(), false, 0, hftChm), 2);
    // Registering the same five values again returns the old index and uses up none: the next
    // different topic gets 3, not 4.
    EXPECT_EQ(RegisterHelpContext(QStringLiteral("::/2.Contacts/1.htm"), QString(), false, 0, hftChm), contacts);
    // Any of the five values differing makes another topic.
    EXPECT_EQ(RegisterHelpContext(QStringLiteral("::/2.Contacts/1.htm"), QString(), true, 0, hftChm), 3);
    // A second acquire shares the system; releases pair with acquires.
    EXPECT_EQ(AcquireHelpSystem(), FHelp);
    ReleaseHelpSystem();
    EXPECT_EQ(HelpSystem(), FHelp);
}

TEST_F(HelpSystemTest, TheNearestContextsTopicGoesToTheViewer)
{
    MakeMainHelpFile();
    const Integer contacts = RegisterHelpContext(QStringLiteral("::/2.Contacts/1.htm"), QString(), false, 0, hftChm);
    QStringList shown;
    bool works = true;
    // The viewer belongs to the help system from here on; the test keeps only the list and the
    // flag it refers to.
    FHelp->SetViewer(std::make_unique<TRecordingHelpViewer>(shown, works));
    TForm form;
    auto *panel = new TPanel(nullptr);
    // The chain is edit, panel, form. Only the form is given a context later, so the search has to
    // climb two levels to find it.
    panel->SetParent(&form);
    auto *edit = new TEdit(nullptr);
    edit->SetParent(panel);

    const QString file = QDir(FDir.path()).filePath(QStringLiteral("Help/Help_vurovevizezu.chm"));
    // No context anywhere: the main topic.
    EXPECT_TRUE(ShowHelpForForm(edit));
    // A control without one inside a form with one: the form's topic.
    form.HelpContext = contacts;
    EXPECT_TRUE(ShowHelpForForm(edit));
    // The viewer gets file and topic as two values, while HelpTopicPath joins them with nothing
    // between, as the topic already starts with "::".
    EXPECT_EQ(HelpTopicPath(contacts), file + QStringLiteral("::/2.Contacts/1.htm"));
    EXPECT_EQ(shown, QStringList({file + QStringLiteral("|::/1.About_Quillmare/1.htm"),
                                  file + QStringLiteral("|::/2.Contacts/1.htm")}));
    // A viewer that reports success ends the request, so the desktop opener is not called as well.
    EXPECT_TRUE(FOpened.isEmpty());

    // A viewer that fails: false, and the user is told.
    works = false;
    bool warned = false;
    // The warning is modal, so its handler is put in place before the call that raises it. Closing
    // the dialog lets that call return.
    kyttest::WhenModal([&](QWidget *aWidget) {
        TWinControl *dialog = FindControlOfWidget(aWidget);
        ASSERT_NE(dialog, nullptr);
        warned = ShowsText(dialog, QStringLiteral("Ошибка при открытии файла справки"));
        aWidget->close();
    });
    EXPECT_FALSE(ShowHelpForForm(edit));
    EXPECT_TRUE(warned);
}

TEST_F(HelpSystemTest, WithoutACompiledHelpViewerTheDesktopOpenerGetsTheFile)
{
    MakeMainHelpFile();
    // No viewer on the search path: the file goes to the desktop opener.
    QTemporaryDir emptyPath;
    const QByteArray oldPath = qgetenv("PATH");
    // PATH belongs to the whole process. The scope guard puts it back on every way out of the
    // test.
    const kyttest::TScopeExit restore([&] { qputenv("PATH", oldPath); });
    // With one empty directory as the whole PATH the result does not depend on the programs
    // installed on the machine.
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    TForm form;
    EXPECT_TRUE(ShowHelpForForm(&form));
    // The opener gets the bare file: the topic is not part of the URL.
    EXPECT_EQ(FOpened, QList<QUrl>{QUrl::fromLocalFile(FDir.filePath(QStringLiteral("Help/Help_vurovevizezu.chm")))});
    bool warned = false;
    kyttest::WhenModal([&](QWidget *aWidget) {
        warned = true;
        aWidget->close();
    });
    // The opener is still called but now reports failure, which must end in a warning and a false
    // result.
    FOpenerWorks = false;
    EXPECT_FALSE(ShowHelpForForm(&form));
    EXPECT_TRUE(warned);
}

TEST_F(HelpSystemTest, AMissingHelpFileIsReportedWithItsFullPath)
{
    TForm form;
    // The message shows the path with the platform's own separators, so the expected text is built
    // the same way.
    const QString path = QDir::toNativeSeparators(QDir(FDir.path()).filePath(QStringLiteral("Help/Help_vurovevizezu.chm")));
    bool warned = false;
    kyttest::WhenModal([&](QWidget *aWidget) {
        TWinControl *dialog = FindControlOfWidget(aWidget);
        ASSERT_NE(dialog, nullptr);
        warned = ShowsText(dialog, QStringLiteral("Файл справки \"%1\" не найден").arg(path));
        aWidget->close();
    });
    EXPECT_FALSE(ShowHelpForForm(&form));
    EXPECT_TRUE(warned);
    // A missing file is reported before anything is handed over, so the opener sees no URL.
    EXPECT_TRUE(FOpened.isEmpty());
}
