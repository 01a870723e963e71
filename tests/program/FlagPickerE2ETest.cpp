// The mark-flag and reminder pickers on online objects of the running program, signed in as
// 1001 to the test server: bound to the contacts' attention and reminder objects under a
// colleague's id, a flag and a reminder chosen with real clicks in their drop-downs reach the
// server in the pickers' stored forms, and a second machine of 1001 (a data folder of its own,
// used once before) shows them on pickers bound to the same tags and as the colleague's attention and reminder.
#include "program/KYTApplication.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/UIServices/AttentionPicker.h"
#include "ZUD/UIServices/ReminderPicker.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class FlagPickerE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FOtherDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        QString error;
        ASSERT_TRUE(kyttest::LoadCatalogText(FServer, QStringLiteral("el 2 1002 Анна Петрова"), error))
            << error.toStdString();
    }
    void TearDown() override
    {
        FHost.reset();
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // Signs 1001 in with aData as the program's data folder and waits until the session's
    // online objects have come.
    void Start(const QString &aData)
    {
        SetCommandLineParams({QStringLiteral("-DBPATH=") + aData});
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, aData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
        ASSERT_TRUE(kyttest::WaitUntil([] { return Known(1002) != nullptr; }, 30000));
        ASSERT_TRUE(kyttest::WaitUntil([] { return MsgManager() && MsgManager()->AttentionObject(); }, 30000));
    }
    // A window with two speed buttons: the flag of 1002 in the attention object and the
    // reminder on 1002 in the reminders object.
    void ShowPickers()
    {
        FHost = std::make_unique<TForm>();
        FHost->SetBounds(100, 100, 400, 200);
        FButton = new TWTSpeedButton(FHost.get());
        FButton->SetParent(FHost.get());
        FButton->SetBounds(10, 10, 120, 24);
        FRemindButton = new TWTSpeedButton(FHost.get());
        FRemindButton->SetParent(FHost.get());
        FRemindButton->SetBounds(10, 50, 120, 24);
        FPicker = new TAttentionOnCmp(FHost.get());
        FPicker->SetButton(FButton);
        FPicker->SetStrTag(QStringLiteral("1002"));
        FPicker->SetOnlineObj(MsgManager()->AttentionObject());
        FReminder = new TReminderCmp(FHost.get());
        FReminder->SetButton(FRemindButton);
        FReminder->SetStrTag(QStringLiteral("1002"));
        FReminder->SetOnlineObj(MsgManager()->RemindersObject());
        FHost->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(FHost->Widget()));
    }
    void ClickOnHost(TControl *aButton)
    {
        QTest::mouseClick(FHost->Widget(), Qt::LeftButton, {},
                          QPoint(aButton->Left() + aButton->Width() / 2, aButton->Top() + aButton->Height() / 2));
    }
    template <class TPanel>
    static TPanel *OpenedPanel(TFormDropDown *aForm)
    {
        for (Integer i = 0; aForm && i < aForm->ControlCount(); ++i)
            if (auto *p = dynamic_cast<TPanel *>(aForm->Controls(i)))
                return p;
        return nullptr;
    }
    static void TypeInto(TWinControl *aControl, const QString &aText)
    {
        for (const QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, aControl->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, aControl->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    static TUserElement *Known(Integer aUser)
    {
        TCatalogUsers *users = UsersCatalog();
        return users ? dynamic_cast<TUserElement *>(users->GetElementByID(aUser)) : nullptr;
    }
    // The value of a tag in an object (attention or reminders) the server keeps for 1001.
    QString ServerTag(Cardinal aSubType, const QString &aTag)
    {
        kyttest::TStoredObject stored;
        if (!FServer.Store().FindObject(1001, MakeMsgType(aSubType, 3), stored))
            return QStringLiteral("<none>");
        TSyncTags tags;
        tags.LoadFromContent(QString::fromUtf8(stored.Content), true);
        return tags.GetTagValue(aTag);
    }
    static void Click(TWinControl *aControl)
    {
        QTest::mouseClick(aControl->Widget(), Qt::LeftButton, {}, QPoint(aControl->Width() / 2, aControl->Height() / 2));
    }

    QTemporaryDir FDir;
    QTemporaryDir FOtherDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
    std::unique_ptr<TForm> FHost;
    TWTSpeedButton *FButton = nullptr;
    TWTSpeedButton *FRemindButton = nullptr;
    TAttentionOnCmp *FPicker = nullptr;
    TReminderCmp *FReminder = nullptr;
};

TEST_F(FlagPickerE2E, AFlagAndAReminderChosenWithClicksReachTheServerAndShowOnTheSecondMachine)
{
    // The other machine has been used before: its folder keeps the colleagues.
    const QString other = FOtherDir.path() + QLatin1Char('/');
    kyttest::WriteAll(other + QStringLiteral("kyt-center.ini"), kyttest::ReadAll(FData + QStringLiteral("kyt-center.ini")));
    ASSERT_NO_FATAL_FAILURE(Start(other));
    EXPECT_EQ(Known(1002)->AttantionOn(), 0);
    // Ended once its session has all the objects and has nothing left to send.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return kyttest::ReadUtf16(other + QStringLiteral("KYT-Center.log")).contains(QStringLiteral("POST RM_ALLONLINEOBJRCVED w=0")) &&
               !MsgManager()->AttentionObject()->ObjActions().Contains(ooaNeedSend) &&
               !MsgManager()->RemindersObject()->ObjActions().Contains(ooaNeedSend);
    }, 30000));
    FProgram.reset();
    // The server dates a copy in whole seconds: the flag's copy comes in a later second than
    // the one this machine knows, so that it counts as newer.
    const auto known = FServer.Now();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FServer.Now() > known; }, 5000));

    ASSERT_NO_FATAL_FAILURE(Start(FData));
    ShowPickers();
    TAttentionOnCmp *picker = FPicker;
    EXPECT_EQ(picker->AttentionOn(), 0);
    EXPECT_EQ(FButton->Caption(), QStringLiteral("Пометка"));
    EXPECT_FALSE(FButton->Down());

    // The flag button drops the panel; "Не забыть!", a note typed into its field, OK.
    ClickOnHost(FButton);
    ASSERT_TRUE(kyttest::WaitUntil([picker] { return picker->DropDownForm() && picker->DropDownForm()->Visible(); }));
    TFormDropDown *form = picker->DropDownForm();
    auto *panel = OpenedPanel<TAttentionOnPanel>(form);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->Rb3()->Checked());
    Click(panel->Rb1());
    ASSERT_TRUE(panel->Rb1()->Checked());
    Click(panel->Edit());
    TypeInto(panel->Edit(), QStringLiteral("Позвонить <в банк>"));
    ASSERT_EQ(panel->Edit()->Text(), QStringLiteral("Позвонить <в банк>"));
    QPointer<QWidget> alive(form->Widget());
    Click(panel->BOk());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return alive.isNull(); }));

    EXPECT_EQ(picker->AttentionOn(), 1);
    EXPECT_TRUE(FButton->Down());
    EXPECT_EQ(FButton->Caption(), QStringLiteral("Позвонить <в банк>"));
    EXPECT_EQ(FButton->ImageIndex(), GetResourceImageIndex(QStringLiteral("SVG_FLAG_RED"), 0, 16));
    const QString stored = QStringLiteral("1;Позвонить &lt;в банк&gt;");
    EXPECT_EQ(MsgManager()->AttentionObject()->Tags().GetTagValue(QStringLiteral("1002")), stored);

    // The reminder button drops its panel; a text, then "Через 15 мин.".
    ClickOnHost(FRemindButton);
    ASSERT_TRUE(kyttest::WaitUntil([this] { return FReminder->DropDownForm() && FReminder->DropDownForm()->Visible(); }));
    form = FReminder->DropDownForm();
    auto *remindPanel = OpenedPanel<TPanelRemindDropDown>(form);
    ASSERT_NE(remindPanel, nullptr);
    ASSERT_NE(remindPanel->ETextOfRemind(), nullptr);
    ASSERT_NE(remindPanel->PresetButton(3), nullptr);
    Click(remindPanel->ETextOfRemind());
    TypeInto(remindPanel->ETextOfRemind(), QStringLiteral("счёт"));
    alive = form->Widget();
    Click(remindPanel->PresetButton(3));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return alive.isNull(); }));
    const Int64 remind = FReminder->DateRemind();
    ASSERT_GT(remind, 0);
    EXPECT_EQ(FReminder->TextOfRemind(), QStringLiteral("счёт"));
    EXPECT_TRUE(FRemindButton->Down());
    const QString remindCaption = FRemindButton->Caption();

    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return ServerTag(kAttentionObjSubType, QStringLiteral("1002")) == stored &&
               ServerTag(kReminderObjSubType, QStringLiteral("1002")) == QString::number(remind) &&
               ServerTag(kReminderObjSubType, QStringLiteral("xmsg1002")) == QStringLiteral("счёт");
    }, 30000)) << ServerTag(kAttentionObjSubType, QStringLiteral("1002")).toStdString() << " / "
               << ServerTag(kReminderObjSubType, QStringLiteral("1002")).toStdString() << " / "
               << ServerTag(kReminderObjSubType, QStringLiteral("xmsg1002")).toStdString();

    // The user's other machine: both come from the server.
    FHost.reset();
    FProgram.reset();
    ASSERT_NO_FATAL_FAILURE(Start(other));
    ASSERT_TRUE(kyttest::WaitUntil([] { return Known(1002)->AttantionOn() == 1; }, 30000))
        << MsgManager()->AttentionObject()->Tags().GetTagValue(QStringLiteral("1002")).toStdString() << " level "
        << int(Known(1002)->AttantionOn()) << " server " << ServerTag(kAttentionObjSubType, QStringLiteral("1002")).toStdString();
    EXPECT_TRUE(Known(1002)->GetRecourceForStatus(false).contains(QStringLiteral("BTN_ATTENTION_ON")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Int64(Known(1002)->RemindDate()) == remind; }, 30000));
    ShowPickers();
    EXPECT_EQ(FPicker->AttentionOn(), 1);
    EXPECT_EQ(FPicker->TextAttOn(), QStringLiteral("Позвонить <в банк>"));
    EXPECT_TRUE(FButton->Down());
    EXPECT_EQ(FButton->Caption(), QStringLiteral("Позвонить <в банк>"));
    EXPECT_EQ(FButton->Hint, QStringLiteral("Позвонить <в банк>"));
    EXPECT_EQ(FButton->ImageIndex(), GetResourceImageIndex(QStringLiteral("SVG_FLAG_RED"), 0, 16));
    EXPECT_EQ(FReminder->DateRemind(), remind);
    EXPECT_EQ(FReminder->TextOfRemind(), QStringLiteral("счёт"));
    EXPECT_TRUE(FRemindButton->Down());
    EXPECT_EQ(FRemindButton->Caption(), remindCaption);

    // A reminder coming due while the program runs blinks its button on the program's clock:
    // the grey clock, then the alarm picture and nothing in turn.
    FReminder->SetSyncBlinkRef(true);
    FReminder->SetDateRemindGMT(GetUTCUnixNow() + 2);
    EXPECT_FALSE(FReminder->IsBlinkDateRemind());
    ASSERT_TRUE(kyttest::WaitUntil([this] { return FReminder->IsBlinkDateRemind(); }, 30000));
    ASSERT_NE(SyncBlinker(), nullptr);
    const Integer alarm = SyncBlinker()->ImgIndAlarm();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FRemindButton->ImageIndexDown() == alarm; }, 10000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FRemindButton->ImageIndexDown() != alarm; }, 10000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FRemindButton->ImageIndexDown() == alarm; }, 10000));
    FReminder->SetSyncBlinkRef(false);
}

} // namespace
