// The phone window of the signed-in program: F12's action opens it, the number typed into it
// is dialled through the controller to baresip (registered at the test server's SIP proxy as
// 1002), a digit typed during the call goes out as DTMF (which baresip refuses: the window
// says the far end takes no digits), closing the window keeps the call,
// closing the program asks first (a "no" keeps the program and the call, a "yes" hangs up),
// and Escape in the window hangs up.
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "ZUD/Telephony/FormPhonePopup.h"
#include "ZUD/Telephony/PhoneWidgets.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "SDK/Controls/WTButton.h"

#include "SDK/KYTHandler.h"
#include "SDK/Controls/DDEdit.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Telephony/Data/HistoryCalls.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/AudioDevices.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/StdCtrls.h"
#include "program/ProgramLinks.h"
#include "tests/program/PhoneProgram.h"
#include "tests/program/BaresipPeer.h"
#include "tests/program/SignedInProgram.h"
#include "TestCatalogStore.h"
#include "TestSip.h"

#include <QStandardPaths>
#include <QTest>
#include <QWidget>

namespace {

class PhoneWindowE2E : public programtest::TPhoneProgramTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPhoneProgram(QString(), {QStringLiteral("1002")})); }
    static bool WaitTalking(TSipPhoneCtrl *aPhone)
    {
        return kyttest::WaitUntil(
            [aPhone] {
                TSipJobCallBase *call = aPhone->SIPvoip().ActiveCall();
                return call && call->PhoneState() == tsTalking && aPhone->PhoneState() == psTalking;
            },
            30000);
    }
    static bool WaitIdle(TSipPhoneCtrl *aPhone)
    {
        return kyttest::WaitUntil([aPhone] { return aPhone->SIPvoip().ActiveJob() == nullptr; }, 30000);
    }
    // A right click on the call list's first row; the rows the list shows.
    static int RightClickFirstCall(TFormKYTSIPPhone *aWindow)
    {
        TExVSTree *list = aWindow->VSTCalls();
        PVirtualNode first = list->GetFirst();
        EXPECT_NE(first, nullptr);
        if (!first)
            return 0;
        const TRect r = list->GetDisplayRect(first, 4, false);
        QTest::mouseClick(list->Widget(), Qt::RightButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        kyttest::Pump(50);
        return static_cast<int>(list->RootNodeCount());
    }
    static void ChooseFromMenu(TExPopupMenu *aMenu, TMenuItem *aItem)
    {
        TPopupMenuWindow *w = aMenu->Window();
        ASSERT_NE(w, nullptr);
        const TRect r = w->RowRect(w->RowOf(aItem));
        QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        kyttest::Pump(100);
    }
    static QWidget *Field(TFormKYTSIPPhone *aWindow) { return aWindow->CatChoosePhone()->Edit()->Widget(); }
    TFormKYTSIPPhone *OpenByAction()
    {
        TExActionList *actions = ExActionList();
        EXPECT_NE(actions, nullptr);
        if (!actions || !actions->RunAction(QStringLiteral("actShowSIPPhone")))
            return nullptr;
        kyttest::Pump(50);
        return SipPhoneWindow();
    }
    void DialFromWindow(TFormKYTSIPPhone *aWindow, const QString &aNumber)
    {
        QTest::keyClick(Field(aWindow), Qt::Key_Escape);
        QTest::keyClicks(Field(aWindow), aNumber);
        // A number called before is offered under the field: the first Enter closes the
        // list, the next one dials.
        if (aWindow->CatChoosePhone()->Edit()->ListVisible())
            QTest::keyClick(Field(aWindow), Qt::Key_Return);
        QTest::keyClick(Field(aWindow), Qt::Key_Return);
    }

    QTemporaryDir FPeerDir;
};

TEST_F(PhoneWindowE2E, TheWindowDialsSendsDigitsAndStopsTheCallAtClose)
{
    TSipPhoneCtrl *phone = SipPhoneCtrl();
    ASSERT_NE(phone, nullptr);
    Register(phone);
    TFormKYTSIPPhone *window = OpenByAction();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Visible());
    EXPECT_EQ(window->lRegStatus->Caption(), QStringLiteral("В сети"));

    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("baresip")).isEmpty()) << "baresip (Debian baresip-core) is needed";
    programtest::TBaresipPeer peer;
    ASSERT_TRUE(peer.Start(FPeerDir.path(), FSip.Port(), QStringLiteral("1002"), QStringLiteral("peer-secret")));
    ASSERT_TRUE(kyttest::WaitUntil([this] { return FSip.Registered(QStringLiteral("1002")); }, 20000));

    // Typed and dialled with Enter; the window follows the call.
    DialFromWindow(window, QStringLiteral("1002"));
    ASSERT_TRUE(WaitTalking(phone));
    EXPECT_EQ(phone->SIPvoip().ActiveCall()->Uri, QStringLiteral("sip:1002@127.0.0.1"));
    EXPECT_EQ(window->PhoneState(), psTalking);
    EXPECT_TRUE(window->lTimer->Visible());
    EXPECT_TRUE(window->CatChoosePhone()->Edit()->ReadOnly);
    // A digit typed in the window goes out as DTMF and joins the number.
    QTest::keyClick(Field(window), Qt::Key_5);
    ASSERT_TRUE(kyttest::WaitUntil([this] { return !FSip.InfoBodies().empty(); }, 10000));
    EXPECT_EQ(FSip.InfoBodies()[0].trimmed(), QByteArray("5"));
    EXPECT_EQ(window->CatChoosePhone()->Text(), QStringLiteral("10025"));
    // baresip takes no digits as INFO (488): the window says so, and the call goes on.
    EXPECT_TRUE(kyttest::WaitUntil(
        [window] { return window->StatusLine()->MainText() == QStringLiteral("Абонент не принимает тоновый набор"); }, 10000))
        << window->StatusLine()->MainText().toStdString();
    EXPECT_EQ(window->PhoneState(), psTalking);

    // Closing the window keeps the call.
    window->Close();
    kyttest::Pump(200);
    EXPECT_EQ(SipPhoneWindow(), nullptr);
    ASSERT_NE(phone->SIPvoip().ActiveCall(), nullptr);

    // Closing the program asks first; "no" keeps the program and the call.
    window = OpenByAction();
    ASSERT_NE(window, nullptr);
    QStringList asked;
    window->AskYesNo = [&asked](const QString &aText) {
        asked << aText;
        return false;
    };
    EXPECT_NE(SendKYTMessageCB(RM_TOTAL_CLOSE_STARTED, 1, 0), 0);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Завершить разговор?")});
    EXPECT_NE(phone->SIPvoip().ActiveCall(), nullptr);
    // "yes" hangs up before the program goes on closing.
    window->AskYesNo = [&asked](const QString &aText) {
        asked << aText;
        return true;
    };
    EXPECT_EQ(SendKYTMessageCB(RM_TOTAL_CLOSE_STARTED, 1, 0), 0);
    EXPECT_EQ(asked.size(), 2);
    ASSERT_TRUE(WaitIdle(phone));
    EXPECT_EQ(window->PhoneState(), psWait);

    // Again; Escape in the window hangs up.
    DialFromWindow(window, QStringLiteral("1002"));
    ASSERT_TRUE(WaitTalking(phone));
    kyttest::Pump(300);
    QTest::keyClick(Field(window), Qt::Key_Escape);
    ASSERT_TRUE(WaitIdle(phone));
    EXPECT_FALSE(window->lTimer->Visible());
    // The two calls placed are in the call history.
    ASSERT_TRUE(kyttest::WaitUntil(
        [this] {
            return GetHistoryDBBridge()->ExecuteGetOneInt(
                       QStringLiteral("SELECT COUNT(*) FROM SIPCALLS WHERE SC_OUT1=1 AND SC_NUMBER='1002'"), -1) == 2;
        },
        10000));
    // The call list's menu on its first row: that row goes, then the whole history.
    ASSERT_TRUE(kyttest::WaitUntil([window] { return window->HistoryCalls()->Rows().size() == 2; }, 10000))
        << window->HistoryCalls()->Rows().size() << " rows: "
        << GetHistoryDBBridge()
               ->ExecuteGetOneStr(QStringLiteral("SELECT group_concat(SC_ID||':'||SC_DATE||':'||SC_SYNCSTATE, ' ') FROM SIPCALLS"), QString())
               .toStdString()
        << " shown " << (window->HistoryCalls()->Rows().empty() ? 0 : window->HistoryCalls()->Rows()[0].Date);
    window->UpdateCallList();
    kyttest::Pump(50);
    EXPECT_EQ(RightClickFirstCall(window), 2);
    ASSERT_TRUE(window->pMenuCalls->Tracking());
    EXPECT_TRUE(window->miDelSelected->Enabled());
    EXPECT_TRUE(window->miClearHistory->Enabled());
    ChooseFromMenu(window->pMenuCalls, window->miDelSelected);
    ASSERT_TRUE(kyttest::WaitUntil([window] { return window->HistoryCalls()->Rows().size() == 1; }, 10000));
    EXPECT_EQ(RightClickFirstCall(window), 1);
    ASSERT_TRUE(window->pMenuCalls->Tracking());
    ChooseFromMenu(window->pMenuCalls, window->miClearHistory);
    ASSERT_TRUE(kyttest::WaitUntil([window] { return window->HistoryCalls()->Rows().empty(); }, 10000));

    // The settings button opens the program's settings on the voice page.
    QTest::mouseClick(window->BtnSettings()->Widget(), Qt::LeftButton);
    kyttest::Pump(100);
    TFormKYTParams *params = FindParamsForm();
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(params->Visible());
    EXPECT_EQ(params->CurrentPageCaption(), QStringLiteral("Голосовая связь"));
    params->Close();
    kyttest::Pump(100);
}

// A call from baresip rings in the popup; its answer button takes the call and shows the
// phone window talking.
TEST_F(PhoneWindowE2E, AnIncomingCallRingsInThePopupAndItsAnswerButtonTakesIt)
{
    TSipPhoneCtrl *phone = SipPhoneCtrl();
    ASSERT_NE(phone, nullptr);
    Register(phone);
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("baresip")).isEmpty()) << "baresip (Debian baresip-core) is needed";
    programtest::TBaresipPeer peer;
    ASSERT_TRUE(peer.Start(FPeerDir.path(), FSip.Port(), QStringLiteral("1002"), QStringLiteral("peer-secret")));
    ASSERT_TRUE(kyttest::WaitUntil([this] { return FSip.Registered(QStringLiteral("1002")); }, 20000));

    ASSERT_TRUE(peer.Command(QStringLiteral("dial"), QStringLiteral("sip:1001@127.0.0.1:%1").arg(FSip.Port())));
    ASSERT_TRUE(kyttest::WaitUntil(
        [] {
            const auto popups = TFormPhonePopup::OpenPopups();
            return popups.size() == 1 && popups.front()->Visible();
        },
        20000));
    EXPECT_EQ(phone->PhoneState(), psIncomingCall);
    QWidget *answer = TFormPhonePopup::OpenPopups().front()->bAccept->Widget();
    QTest::mouseClick(answer, Qt::LeftButton, Qt::NoModifier, answer->rect().center());
    ASSERT_TRUE(WaitTalking(phone));
    ASSERT_TRUE(kyttest::WaitUntil([] { return TFormPhonePopup::OpenPopups().empty(); }, 10000));
    TFormKYTSIPPhone *window = SipPhoneWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Visible());
    EXPECT_EQ(window->PhoneState(), psTalking);
    ASSERT_TRUE(peer.Command(QStringLiteral("hangup")));
    ASSERT_TRUE(WaitIdle(phone));
}

} // namespace
