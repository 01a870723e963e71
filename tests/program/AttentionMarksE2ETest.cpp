// Attention marks on contacts in the running program, signed in as 1001 to the test server:
// the server keeps the user's attention object (a level a contact). Once every online object
// of the session has come, the contacts of level 1 open in the conversation window by
// themselves, in catalogue order; other levels open nothing. A contact of level 1 shows the
// attention flag in his status picture.
#include "program/KYTApplication.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/Messages/Data/MsgManager.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "ZUD/UIServices/ExActionList.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AttentionMarksE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u, 1003u, 1004u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // The attention object of 1001 as his other machine left it on the server: user id -> "level;note".
    void KeepAttention(const std::map<Integer, QString> &aTags)
    {
        TOnlineObjInfo obj(nullptr, MakeMsgType(kAttentionObjSubType, 3), stXml, true);
        for (const auto &[user, value] : aTags)
            obj.Tags().PutTag(QString::number(user), value, 1);
        // Set later than the copy the program stored there in the same second.
        FServer.Store().SetObject(1001, MakeMsgType(kAttentionObjSubType, 3), FServer.Now() + 10,
                                  obj.GetContentForServer().toUtf8());
    }
    // A first session takes the colleagues into the catalogue the program keeps and leaves
    // "RunAllAttOnAtStart" as aOpenAtStart; the next one, signed in again, finds 1002 and 1004
    // marked at level 1 and 1003 at level 3.
    void SignInAgainWithMarks(bool aOpenAtStart)
    {
        QString error;
        ASSERT_TRUE(kyttest::LoadCatalogText(
            FServer, QStringLiteral("el 2 1002 Анна Петрова\nel 2 1003 Борис Сидоров\nel 2 1004 Вера Орлова"), error))
            << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_TRUE(kyttest::WaitUntil([] { return Known(1002) && Known(1003) && Known(1004); }, 30000));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !LogLines(QStringLiteral("POST RM_ALLONLINEOBJRCVED w=0")).isEmpty(); }, 30000));
        EXPECT_EQ(Window(), nullptr) << "no marks, nothing opens";
        IniWriteBool(QStringLiteral("RunAllAttOnAtStart"), aOpenAtStart);
        FProgram.reset();
        KeepAttention({{1002, QStringLiteral("1;Позвонить")}, {1003, QStringLiteral("3")}, {1004, QStringLiteral("1")}});
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void Start()
    {
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    }
    static TFormDarvoTabs *Window()
    {
        TDarvoTabsForms *forms = DarvoTabsForms();
        return forms && !forms->Forms.empty() ? forms->Forms.front().get() : nullptr;
    }
    static std::vector<Integer> TabIDs()
    {
        std::vector<Integer> ids;
        if (TFormDarvoTabs *form = Window(); form && form->ElementTabs())
            for (TBaseElement *e : form->ElementTabs()->getElList())
                ids.push_back(e->ElID());
        return ids;
    }
    // The person in the users catalogue, without making a placeholder for him.
    static TUserElement *Known(Integer aUser)
    {
        TCatalogUsers *users = UsersCatalog();
        return users ? dynamic_cast<TUserElement *>(users->GetElementByID(aUser)) : nullptr;
    }
    static Byte Level(Integer aUser) { return Known(aUser) ? Known(aUser)->AttantionOn() : 0; }

    // The program log's lines that match aPattern, without their time.
    QStringList LogLines(const QString &aPattern) const
    {
        const QRegularExpression re(aPattern);
        QStringList lines;
        for (const QString &line : kyttest::ReadUtf16(FData + QStringLiteral("KYT-Center.log")).split(QLatin1Char('\n')))
            if (re.match(line).hasMatch())
                lines << (line.contains(QStringLiteral("]: ")) ? line.section(QStringLiteral("]: "), 1) : line).trimmed();
        return lines;
    }

    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

TEST_F(AttentionMarksE2E, ContactsOfTheFirstLevelOpenInTheConversationWindowOnceTheSessionsObjectsHaveCome)
{
    ASSERT_NO_FATAL_FAILURE(SignInAgainWithMarks(true));
    ASSERT_TRUE(kyttest::WaitUntil([] { return TabIDs().size() == 2; }, 30000))
        << "tabs: " << TabIDs().size() << " levels " << int(Level(1002)) << int(Level(1003)) << int(Level(1004)) << "\n"
        << LogLines(QStringLiteral("ATTANTION|OpenForm")).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(TabIDs(), (std::vector<Integer>{1002, 1004}));
    EXPECT_TRUE(Window()->Visible());
    // Each opening under its own line in the program's log.
    EXPECT_EQ(LogLines(QStringLiteral(">TMsgManager.OnKYTMessage.RM_GO_ALL_ATTANTION_ON")),
              (QStringList{QStringLiteral("OpenFormMsgUserByID=1002>TMsgManager.OnKYTMessage.RM_GO_ALL_ATTANTION_ON"),
                           QStringLiteral("OpenFormMsgUserByID=1004>TMsgManager.OnKYTMessage.RM_GO_ALL_ATTANTION_ON")}));
    // The levels as the server keeps them; only level 1 shows the flag in the status picture.
    const std::pair<Integer, Byte> levels[] = {{1002, 1}, {1003, 3}, {1004, 1}};
    for (const auto &[user, level] : levels) {
        SCOPED_TRACE(user);
        EXPECT_EQ(Level(user), level);
        EXPECT_EQ(Known(user)->GetRecourceForStatus(false).contains(QStringLiteral("BTN_ATTENTION_ON")), level == 1);
    }
    // The flag is a picture of its own over the presence picture the contact tree draws.
    const QString flagged = Known(1002)->GetRecourceForStatus(false);
    const QString plain = Known(1003)->GetRecourceForStatus(false);
    EXPECT_GE(GetResourceImageIndex(flagged, 0, 16), 0);
    EXPECT_NE(GetResourceImageIndex(flagged, 0, 16), GetResourceImageIndex(plain, 0, 16)) << flagged.toStdString();
    EXPECT_TRUE(LogLines(QStringLiteral("BTN_ATTENTION_ON.*(not found|SystemError)|(not found|SystemError).*BTN_ATTENTION_ON")).isEmpty()) << LogLines(QStringLiteral("BTN_ATTENTION_ON")).join(QLatin1Char('\n')).toStdString();
}

// With "RunAllAttOnAtStart" off the marks are taken and shown, and nothing opens by itself.
TEST_F(AttentionMarksE2E, WithTheStartOpeningSwitchedOffNothingOpens)
{
    ASSERT_NO_FATAL_FAILURE(SignInAgainWithMarks(false));
    ASSERT_TRUE(kyttest::WaitUntil([] { return Level(1002) == 1; }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return LogLines(QStringLiteral("POST RM_ALLONLINEOBJRCVED w=0")).size() == 2; }, 30000));
    // The contacts window answers in the order of the bus: once it has logged the time asked
    // for after the objects' end, it has decided on that end.
    const qsizetype timeLines = LogLines(QStringLiteral("showTimeToUnix")).size();
    PostKYTMessage(RM_LOG_TIME_CHECK, 0, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return LogLines(QStringLiteral("showTimeToUnix")).size() > timeLines; }, 30000));
    EXPECT_EQ(LogLines(QStringLiteral("POST RM_GO_ALL_ATTANTION_ON")).size(), 1) << "the first session's only";
    EXPECT_EQ(Window(), nullptr);
    EXPECT_TRUE(Known(1002)->GetRecourceForStatus(false).contains(QStringLiteral("BTN_ATTENTION_ON")));
}

} // namespace
