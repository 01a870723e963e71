#include "program/KYTApplication.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/uDB.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/MsgStoreLink.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "SDK/SDKServices.h"
#include "tests/support/TestUtil.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

class KYTApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override { SetCommandLineParams(QStringList()); }
    QTemporaryDir FDir;
    QString FData;
};

TEST_F(KYTApplicationTest, MakingItOpensNothing)
{
    {
        TKYTApplication program;
        // Each layer's accessors read the program's sets.
        EXPECT_EQ(GetHistoryDB(), &TSDKServices::Required().HistoryDB);
        EXPECT_EQ(&Screen(), &TWindowServices::Required().Screen);
        EXPECT_NE(TShellServices::Current(), nullptr);
        EXPECT_EQ(MainLog(), nullptr);
        EXPECT_EQ(program.MainForm(), nullptr);
    }
    EXPECT_TRUE(QDir(FData).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(TShellServices::Current(), nullptr);
}

// Qt's own windows speak the program's language for as long as the program runs: the file
// dialog's "Cancel" and "Look in:" read in Russian, and only while the program's object lives.
TEST_F(KYTApplicationTest, QtsOwnDialogsSpeakRussianWhileTheProgramRuns)
{
    const auto cancel = [] {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
    };
    {
        TKYTApplication program;
        EXPECT_EQ(cancel(), QStringLiteral("Отмена"));
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Перейти к:"));
        // The file dialog itself, as the user sees it: its buttons read "Открыть" and "Отмена".
        QFileDialog dialog(nullptr, QStringLiteral("Выбор файла"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.show();
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QStringList texts;
        for (QAbstractButton *b : buttons->buttons())
            texts << b->text().remove(QLatin1Char('&'));
        EXPECT_TRUE(texts.contains(QStringLiteral("Открыть"))) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Отмена"))) << texts.join(QLatin1Char('|')).toStdString();
        dialog.close();
    }
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
}

TEST_F(KYTApplicationTest, OwnsTheServicesAndTheMainFormForOneRun)
{
    const QString logFile = FData + QStringLiteral("KYT-Center.log");
    {
        TKYTApplication program;
        TKYTForm *form = program.CreateMainForm();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(KYTForm(), form);
        EXPECT_EQ(Application().MainForm, form);
        ASSERT_NE(form->KytEvents(), nullptr) << kyttest::ReadUtf16(logFile).toStdString();
        EXPECT_EQ(TShellServices::Required().CatalogClient.get(), form->CatalogClient());
        EXPECT_EQ(TSessionServices::Required().OnlineClient.get(), form->KYTCenter());
        TMsgController *controller = AcquireMsgController();
        EXPECT_EQ(TMessagesDataServices::Required().MsgController.Get(), controller);
        // The program's contact lists store what they receive there.
        EXPECT_EQ(AcquireMsgStore(), controller);
        ReleaseMsgStore();
        Log(QStringLiteral("while running"));
        // Still held when the program ends: it goes with it all the same.
    }
    // Nothing of the run is left: no set is installed, the log is closed.
    EXPECT_EQ(TSDKServices::Current(), nullptr);
    EXPECT_EQ(TWindowServices::Current(), nullptr);
    EXPECT_EQ(TSessionServices::Current(), nullptr);
    EXPECT_EQ(TCatalogServices::Current(), nullptr);
    EXPECT_EQ(TShellServices::Current(), nullptr);
    EXPECT_EQ(TMessagesDataServices::Current(), nullptr);
    EXPECT_EQ(AcquireMsgStore(), nullptr);
    EXPECT_EQ(KYTForm(), nullptr);
    EXPECT_THROW(GetHistoryDB(), EServicesMissing);
    EXPECT_EQ(OnlineClient(), nullptr);
    EXPECT_EQ(MainLog(), nullptr);
    const QString text = kyttest::ReadUtf16(logFile);
    const auto running = text.indexOf(QStringLiteral("while running"));
    const auto destroyed = text.indexOf(QStringLiteral("Memory gona be free"));
    const auto ended = text.indexOf(QStringLiteral("Program ended"));
    EXPECT_GT(running, 0);
    EXPECT_GT(destroyed, running);
    EXPECT_GT(ended, destroyed) << "the log outlives the form";
}

TEST_F(KYTApplicationTest, TheViewsSharedPartsEndWithTheRun)
{
    {
        TKYTApplication program;
        ASSERT_NE(program.CreateMainForm(), nullptr);
        // Released pictures come back through the picture cache while the program runs.
        const TRFPictureLoader loader = SetRFPictureLoader(nullptr);
        EXPECT_EQ(loader, &LoadRFPictureContent);
        SetRFPictureLoader(loader);
        EXPECT_NE(GetRFAnimation(), nullptr);
    }
    // The one animation timer of the program went with it.
    EXPECT_EQ(GetRFAnimation(false), nullptr);
    EXPECT_EQ(SetRFPictureLoader(nullptr), nullptr);
}

// What the program's links and the contacts they wire put into the sets goes with them, while
// the sets live on: the phone window's settings button and number lookup, the message notices,
// the tray's presence, the marks' and notes' hooks, the mark editor, the task windows' links,
// the stored layouts. What rides on the user's contacts (tasks, marks, phone) is filled at the
// sign-in, all of a feature at once: nothing of it before.
TEST_F(KYTApplicationTest, TheHooksOfTheLinksAndTheirContactsGoWithThem)
{
    TKYTApplication program;
    ASSERT_NE(program.CreateMainForm(), nullptr);
    TTelephonyServices &phone = TTelephonyServices::Required();
    TMsgViews &messages = MsgViews();
    TContactListViews &presence = ContactListViews();
    TMarksDataServices &marks = TMarksDataServices::Required();
    TShellServices &shell = TShellServices::Required();
    TTasksServices &tasks = TTasksServices::Required();
    TTasksDataServices &taskData = TTasksDataServices::Required();
    ASSERT_NE(program.Links().CatViewContainer(), nullptr);
    const auto taskHooks = [&] {
        return std::vector<bool>{bool(tasks.CreateTask),           bool(tasks.CreateTaskSkin),
                                 bool(tasks.CreateTaskBySkin),     bool(tasks.OpenTask),
                                 bool(tasks.OpenTaskWithSearch),   bool(tasks.OpenDraftTask),
                                 bool(tasks.OpenTaskFolder),       bool(tasks.TaskFolderOf),
                                 bool(tasks.CopyFilesToTaskFolder), bool(tasks.BindTextDragHandlers),
                                 bool(tasks.ShowCommentView),      bool(tasks.RemoveTaskInformers),
                                 bool(taskData.UploadTaskImages)};
    };
    const std::vector<bool> none(taskHooks().size(), false);
    const std::vector<bool> all(taskHooks().size(), true);
    EXPECT_EQ(taskHooks(), none);
    EXPECT_FALSE(marks.OpenMarkEditor);
    EXPECT_FALSE(marks.StoreMarkPicture);
    EXPECT_EQ(phone.PhoneContext.CatalogContainer, nullptr);

    program.Links().EnsureFormContact();
    ASSERT_TRUE(phone.PhoneContext.ShowVoiceSettings);
    EXPECT_EQ(phone.PhoneContext.CatalogContainer, program.Links().CatViewContainer());
    ASSERT_TRUE(messages.AddMsgNotice);
    ASSERT_TRUE(messages.OpenConversation);
    ASSERT_TRUE(presence.SetTrayStatus);
    ASSERT_TRUE(marks.ReminderInformer);
    ASSERT_TRUE(marks.NoteEditorDropText);
    ASSERT_TRUE(marks.OpenMarkEditor);
    ASSERT_TRUE(marks.StoreMarkPicture);
    ASSERT_TRUE(shell.EditNote);
    ASSERT_EQ(taskHooks(), all);
    ASSERT_NE(TSDKServices::Required().ObjectSettingsProc, nullptr);

    // The links end; a holder without features takes their place.
    shell.Links = std::make_unique<TShellLinks>();
    EXPECT_FALSE(phone.PhoneContext.ShowVoiceSettings);
    EXPECT_EQ(phone.PhoneContext.CatalogContainer, nullptr);
    EXPECT_FALSE(messages.AddMsgNotice);
    EXPECT_FALSE(messages.OpenConversation);
    EXPECT_FALSE(presence.SetTrayStatus);
    EXPECT_FALSE(marks.ReminderInformer);
    EXPECT_FALSE(marks.NoteEditorDropText);
    EXPECT_FALSE(marks.OpenMarkEditor);
    EXPECT_FALSE(marks.StoreMarkPicture);
    EXPECT_FALSE(shell.EditNote);
    EXPECT_EQ(taskHooks(), none);
    EXPECT_EQ(TSDKServices::Required().ObjectSettingsProc, nullptr);
}

} // namespace
