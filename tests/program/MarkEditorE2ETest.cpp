// The mark editor in the running program, signed in as 1001 to the test server, while
// another machine of 1001 (a session of its own on the server) changes the same mark: an
// open editor without edits shows the other machine's text at once; one holding edits asks
// before loading it, and "No" keeps the edits.
#include "program/KYTApplication.h"

#include "TCPClient/RegContainer.h"
#include "SDK/AppPaths.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/MarkInfo.h"
#include "ZUD/Marks/FormOneMarkEdit.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Screen.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "TestServer.h"
#include "tests/program/ProgramServerData.h"
#include "tests/program/RawSession.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each character travels as the text of a press and release pair with an unknown key code, so
// Cyrillic letters need no Qt key of their own. The widget has to insert from the event's text.
void TypeIntoMarkE2E(QWidget *aWidget, const QString &aText)
{
    for (const QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// SetUp brings up the server, then the program, then the second session, each needing the one
// before. TearDown also runs after a SetUp that stopped at a failed ASSERT, so FProgram may still
// be null there; resetting it is harmless.
class MarkEditorE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        // Set before the application is constructed, so the program starts with its data path in
        // the temporary directory.
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        // The account has to be stored before ShowLoginOrAutoLogin, which is then expected to sign
        // in as 1001 with nobody at the login window.
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
        // Int() uses the history bridge without a null check, so the test body must not start
        // before this database is open.
        ASSERT_TRUE(kyttest::WaitUntil([] { return TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 30000));
        ASSERT_TRUE(FOther.Start(FServer.Port(), 1001));
    }
    void TearDown() override
    {
        // Editors still open are deleted one by one, each at the end of its loop pass, while the
        // program they belong to still exists.
        for (TFormOneMarkEdit *w : MarkEditorWindows())
            std::unique_ptr<TFormOneMarkEdit> gone(w);
        FProgram.reset();
        // The parameters outlive the fixture; clearing them keeps this test's directory from
        // reaching the next one.
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // Gives -1 when the query yields no number, so callers can wait for a value above 0.
    static int Int(const QString &aSQL) { return GetHistoryDBBridge()->ExecuteGetOneInt(aSQL, -1); }
    // The other machine writes the mark (a new one without server ids).
    std::pair<Cardinal, Cardinal> OtherWrites(Cardinal aSerID, Cardinal aNumID, const QString &aText)
    {
        // Ids 0, 0 create a mark; the returned pair, passed in again, changes that same mark. The
        // tests take a second id of 0 as a failed write.
        TMarkSendRow row;
        row.SerID = static_cast<Integer>(aSerID);
        row.NumID = static_cast<Integer>(aNumID);
        row.CatID = 2;
        row.ElID = 1002;
        row.FlagColor = 1;
        row.Text = aText;
        row.SendStatus = 3;
        return FOther.Post(MARK_MSG_TYPE, BuildMarkMessage(1001, row));
    }

    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
    programtest::TRawSession FOther;
};

TEST_F(MarkEditorE2E, AMarkChangedOnTheOtherMachineUpdatesTheOpenEditorAskingOnlyOverEdits)
{
    const auto [ser, num] = OtherWrites(0, 0, QStringLiteral("Позвонить в банк"));
    ASSERT_NE(num, 0u);
    // The server's ids find the row, but the editor is opened by the local MRK_INCREMENT_ID, which
    // exists only once the program has stored the mark.
    const QString byIds = QStringLiteral("SELECT MRK_INCREMENT_ID FROM MARKS WHERE MRK_SERID=%1 AND MRK_NUMID=%2").arg(ser).arg(num);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Int(byIds) > 0; }, 30000));
    TFormOneMarkEdit *form = OpenMarkEditor(Int(byIds), 0);
    ASSERT_NE(form, nullptr);
    TRFEditMark *editor = form->RFControl();
    ASSERT_EQ(editor->RichEdit()->Text(), QStringLiteral("Позвонить в банк"));

    // No edits here: the other machine's text shows at once.
    ASSERT_NE(OtherWrites(ser, num, QStringLiteral("Позвонить в банк до 12:00")).second, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return editor->RichEdit()->Text() == QStringLiteral("Позвонить в банк до 12:00"); },
                                   30000));
    // Text loaded from the other machine must not count as an edit, or the next change would raise
    // the question.
    EXPECT_FALSE(editor->NeedSave());

    // With edits here: asked, and "No" keeps them.
    editor->RichEdit()->SetFocus();
    // Ctrl+End puts the caret behind "12:00", so the typed words are appended, as the final
    // comparison expects.
    QTest::keyClick(editor->RichEdit()->Widget(), Qt::Key_End, Qt::ControlModifier);
    TypeIntoMarkE2E(editor->RichEdit()->Widget(), QStringLiteral(" и в налоговую"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return editor->NeedSave(); }));
    QString asked;
    // Armed before the other machine writes, because the question is modal and would otherwise
    // wait for an answer nobody gives. Only a TMessageForm that is the modal widget itself is
    // answered; with another dialog, asked stays empty and the wait below fails.
    kyttest::WhenModal(
        [&asked](QWidget *aDialog) {
            for (TCustomForm *f : Screen().Forms())
                if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                    asked = m->Message()->Caption();
                    m->SetModalResult(mrNo);
                }
        },
        6000);
    ASSERT_NE(OtherWrites(ser, num, QStringLiteral("Банк отменён")).second, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !asked.isEmpty(); }, 30000));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Получена другая версия пометки. Загрузить ее?"))) << asked.toStdString();
    // The earlier remote text plus the typed words: nothing of the refused version was merged in.
    EXPECT_EQ(editor->RichEdit()->Text(), QStringLiteral("Позвонить в банк до 12:00 и в налоговую"));
    // After "No" the edits still count as unsaved.
    EXPECT_TRUE(editor->NeedSave());
}

} // namespace
