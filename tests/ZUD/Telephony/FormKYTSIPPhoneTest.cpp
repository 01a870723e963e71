// The phone window over a phone controller without a registrar: typed and clicked keys while
// idle and while talking, Escape, the look of each phone state, the talk time text, the
// midnight the date label waits for, the dial pad against the call list's minimum height,
// and the settings kept between openings. Real mouse and key input, offscreen.
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "ZUD/Telephony/SipPhoneActions.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ProgressViews.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/PhoneNumbers.h"
#include "SDK/SDKServices.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Telephony/Data/HistoryCalls.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/Telephony/Data/TelephonyDataServices.h"
#include "ZUD/Telephony/FavElementsVTV.h"
#include "ZUD/Telephony/FormRedirectDlg.h"
#include "ZUD/Telephony/PhoneWidgets.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/AudioDevices.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QContextMenuEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// A call without its timers: it stays as it is for the test.
struct TQuietCallIn : TSipJobCallIn
{
    explicit TQuietCallIn(TSIPvoip &aSIP) : TSipJobCallIn(aSIP) { StopTimers(); }
};

struct FormKYTSIPPhoneTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TUIServicesSet, TSessionServices,
                    TCatalogServices, TTelephonyServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    TAudioServices Audio;
    TTelephonyDataServices Telephony;
    QTemporaryDir Dir;
    std::unique_ptr<TSipPhoneCtrl> Ctrl;
    THookRegistrations WindowHooks;

    void SetUp() override
    {
        SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
        Ctrl = std::make_unique<TSipPhoneCtrl>();
        Ctrl->SIPvoip().SetPortUser(0);
        WindowHooks = InstallSipPhoneWindow(Ctrl.get());
    }
    void TearDown() override
    {
        WindowHooks.Reset();
        Settle();
        Ctrl.reset();
        DoneIniFileEx();
        SetProfileIniFileName(QString());
        DoneKYTHandler();
        FreeResourceImages();
    }
    TFormKYTSIPPhone *Open()
    {
        TFormKYTSIPPhone *w = ShowSipPhoneWindow(Ctrl.get(), QString(), nullptr);
        EXPECT_NE(w, nullptr);
        QTest::qWait(1);
        return w;
    }
    static void Settle()
    {
        QCoreApplication::sendPostedEvents();
        CheckSynchronize();
    }
    static QWidget *Field(TFormKYTSIPPhone *w) { return w->CatChoosePhone()->Edit()->Widget(); }
    static QString Number(TFormKYTSIPPhone *w) { return w->CatChoosePhone()->Text(); }
    static void Click(TWTButton *aButton) { QTest::mouseClick(aButton->Widget(), Qt::LeftButton); }
    // A drawn button: a click on its parent at its middle.
    static QPoint Middle(TControl *aButton)
    {
        return QPoint(aButton->Left() + aButton->Width() / 2, aButton->Top() + aButton->Height() / 2);
    }
    static void Click(TWTSpeedButton *aButton)
    {
        QTest::mouseClick(aButton->Parent()->Widget(), Qt::LeftButton, {}, Middle(aButton));
    }
};

TEST_F(FormKYTSIPPhoneTest, TalkTimeAndNextMidnight)
{
    const struct
    {
        Int64 Seconds;
        const char *Text;
    } times[] = {{0, "00:00"}, {-5, "00:00"}, {65, "01:05"}, {3599, "59:59"}, {3600, "01:00:00"}, {3725, "01:02:05"}};
    for (const auto &t : times)
        EXPECT_EQ(TFormKYTSIPPhone::TalkTimeText(t.Seconds), QString::fromLatin1(t.Text)) << t.Seconds;
    // 2026-12-15 23:59:59 and 00:00:00 (local wall-clock seconds): the next day's 00:00.
    const Int64 day = 1797292800;
    EXPECT_EQ(TFormKYTSIPPhone::NextMidnight(day), day + 86400);
    EXPECT_EQ(TFormKYTSIPPhone::NextMidnight(day - 1), day);
    EXPECT_EQ(TFormKYTSIPPhone::NextMidnight(day + 12 * 3600), day + 86400);
}

TEST_F(FormKYTSIPPhoneTest, TheReminderAsksForTheNextMidnight)
{
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    // The window's bus subscriber answers the reminder question, and the date label shows
    // the day of the window's clock.
    const Int64 now = 1797292800 + 5 * 3600;
    w->Clock = [] { return QDateTime(QDate(2026, 5, 12), QTime(15, 0)).toSecsSinceEpoch(); };
    const LRESULT due = SendKYTMessageCB(RM_TIMER_REMIND_UPDATE, static_cast<WPARAM>(now), 0);
    EXPECT_EQ(static_cast<Int64>(due), 1797292800 + 86400);
    EXPECT_EQ(w->lDate->Caption(), QStringLiteral("12.05.26"));
}

TEST_F(FormKYTSIPPhoneTest, DigitTypesWhileIdleAndIsSentWhileTalking)
{
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    QTest::keyClicks(Field(w), QStringLiteral("1005"));
    EXPECT_EQ(Number(w), QStringLiteral("1005"));
    // The number goes to the handset's display, where dialling takes it from.
    EXPECT_EQ(Ctrl->Hub().LCDText(), QStringLiteral("1005"));
    EXPECT_FALSE(w->CatChoosePhone()->Edit()->ReadOnly);

    Ctrl->SetPhoneState(psTalking);
    EXPECT_EQ(w->PhoneState(), psTalking);
    EXPECT_TRUE(w->CatChoosePhone()->Edit()->ReadOnly);
    // While talking the key goes to the controller, which appends what it sent.
    QTest::keyClick(Field(w), Qt::Key_5, Qt::NoModifier);
    EXPECT_EQ(Number(w), QStringLiteral("10055"));
    // A pad key too.
    Click(w->KeyButton(17));
    EXPECT_EQ(Number(w), QStringLiteral("100550"));
    // A letter is not a phone key.
    QTest::keyClick(Field(w), Qt::Key_Q, Qt::NoModifier);
    EXPECT_EQ(Number(w), QStringLiteral("100550"));
}

TEST_F(FormKYTSIPPhoneTest, EscapeClearsWhileIdleAndNotWhileTalking)
{
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    QTest::keyClicks(Field(w), QStringLiteral("777"));
    // The controller's reject key (here without a call: it would clear the number).
    int rejects = 0;
    Ctrl->OnClearNumber = [&rejects] { ++rejects; };
    Ctrl->SetPhoneState(psTalking);
    QTest::keyClick(Field(w), Qt::Key_Escape, Qt::NoModifier);
    // Talking: Escape is the hang-up key, the window does not clear the number itself.
    EXPECT_EQ(rejects, 1);
    EXPECT_EQ(Number(w), QStringLiteral("777"));
    EXPECT_TRUE(w->Visible());
    Ctrl->SetPhoneState(psWait);
    QTest::keyClick(Field(w), Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(rejects, 1);
    EXPECT_EQ(Number(w), QString());
    EXPECT_TRUE(w->Visible());
}

TEST_F(FormKYTSIPPhoneTest, PadKeysEditAtTheCaret)
{
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    for (int tag : {18, 19, 20, 27, 17, 28})
        Click(w->KeyButton(tag));
    EXPECT_EQ(Number(w), QStringLiteral("123*0#"));
    Click(w->KeyButton(15));
    EXPECT_EQ(Number(w), QStringLiteral("123*0"));
    // With the caret after "1" the next key goes there.
    w->CatChoosePhone()->Edit()->SetSelStart(1);
    Click(w->KeyButton(26));
    EXPECT_EQ(Number(w), QStringLiteral("1923*0"));
    Click(w->KeyButton(16));
    EXPECT_EQ(Number(w), QString());
}

TEST_F(FormKYTSIPPhoneTest, EachStateHasItsLook)
{
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->lTimer->Visible());
    EXPECT_FALSE(w->pbIn->Visible());
    const struct
    {
        TPhoneState State;
        bool Shown, ReadOnly;
    } rows[] = {{psCalling, true, true}, {psTalking, true, true}, {psIncomingCall, true, true}, {psWait, false, false}};
    for (const auto &r : rows) {
        Ctrl->SetPhoneState(r.State);
        EXPECT_EQ(w->lTimer->Visible(), r.Shown) << r.State;
        EXPECT_EQ(w->pbIn->Visible(), r.Shown) << r.State;
        EXPECT_EQ(w->pbOut->Visible(), r.Shown) << r.State;
        EXPECT_EQ(w->CatChoosePhone()->Edit()->ReadOnly, r.ReadOnly) << r.State;
        if (r.Shown) {
            EXPECT_EQ(w->lTimer->Caption(), QStringLiteral("00:00"));
        }
    }
    // Without a call the timer shows nothing yet.
    Ctrl->SetPhoneState(psTalking);
    w->RefreshTalkTime();
    EXPECT_EQ(w->lTimer->Caption(), QStringLiteral("00:00"));
}

TEST_F(FormKYTSIPPhoneTest, ThePadNeverSqueezesTheCallListBelowItsMinimum)
{
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->BtnShowKeyPad()->Widget(), Qt::LeftButton);
    EXPECT_FALSE(w->KeyboardVisible());
    EXPECT_FALSE(w->pKeyBoard->Visible());
    // A small window with a tall call list.
    w->SetHistoryHeight(300);
    w->SetClientSize(w->ClientWidth(), w->ClientHeight() - 250);
    QTest::qWait(1);
    const int before = w->ClientHeight();
    QTest::mouseClick(w->BtnShowKeyPad()->Widget(), Qt::LeftButton);
    EXPECT_TRUE(w->KeyboardVisible());
    EXPECT_TRUE(w->pKeyBoard->Visible());
    EXPECT_GE(w->HistoryHeight(), TFormKYTSIPPhone::kHistoryMinHeight);
    EXPECT_GE(w->ClientHeight(), before);
    // The whole pad fits: its clear buttons show.
    EXPECT_TRUE(w->KeyButton(15)->Visible());
    // The splitter never takes the list below its minimum nor the pad below its own.
    EXPECT_EQ(w->wsplitCanResize(10), TFormKYTSIPPhone::kHistoryMinHeight);
    EXPECT_LE(w->wsplitCanResize(5000), w->HistoryHeight() + w->pKeyBoard->Height());
    w->SetHistoryHeight(20);
    EXPECT_EQ(w->HistoryHeight(), TFormKYTSIPPhone::kHistoryMinHeight);
}

TEST_F(FormKYTSIPPhoneTest, ClosingKeepsThePadAndTheListHeight)
{
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    w->SetHistoryHeight(140);
    QTest::mouseClick(w->BtnShowKeyPad()->Widget(), Qt::LeftButton);
    ASSERT_FALSE(w->KeyboardVisible());
    w->Close();
    Settle();
    EXPECT_EQ(SipPhoneWindow(), nullptr);
    {
        TIniFileEx *ini = AcquireIniFileEx();
        EXPECT_FALSE(ini->reStoreBoolSetting(QStringLiteral("keyboardvisible"), true, QStringLiteral("FormKYTSIPPhone")));
        EXPECT_EQ(ini->reStoreIntSetting(QStringLiteral("siphistoryhght"), 0, QStringLiteral("FormKYTSIPPhone")), 140);
        ReleaseIniFileEx();
    }
    // The next window opens as the last one closed.
    TFormKYTSIPPhone *again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->KeyboardVisible());
    EXPECT_EQ(again->HistoryHeight(), 140);
}

TEST_F(FormKYTSIPPhoneTest, TheControllerOpensOneWindowWithTheNumber)
{
    Ctrl->GoOnTop(QStringLiteral("sip:8 (912) 555-11-22@pbx.example"), nullptr);
    TFormKYTSIPPhone *w = SipPhoneWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Visible());
    EXPECT_EQ(Number(w), QStringLiteral("89125551122"));
    Ctrl->GoOnTop(QStringLiteral("1003"), nullptr);
    EXPECT_EQ(SipPhoneWindow(), w);
    EXPECT_EQ(Number(w), QStringLiteral("1003"));
    // Without a call the program closes without a question.
    bool asked = false;
    w->AskYesNo = [&asked](const QString &) { return asked = true; };
    EXPECT_EQ(SendKYTMessageCB(RM_TOTAL_CLOSE_STARTED, 1, 0), 0);
    EXPECT_FALSE(asked);
    // The reject key without a call clears the number.
    Ctrl->KeyPressed(nullptr, spkReject);
    EXPECT_EQ(Number(w), QString());
}

TEST_F(FormKYTSIPPhoneTest, TransferAndConferenceOpenTheirDialogOnlyWhileTalking)
{
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    Click(w->BtnRedirect());
    EXPECT_EQ(PhoneDlg(), nullptr);
    EXPECT_EQ(w->StatusLine()->CurrStatus(), QStringLiteral("Перевести звонок можно только в режиме разговора"));
    Click(w->BtnConf());
    EXPECT_EQ(PhoneDlg(), nullptr);
    EXPECT_EQ(w->StatusLine()->CurrStatus(),
              QStringLiteral("Подключать собеседников в конференцию можно только в режиме разговора"));
    Ctrl->SetPhoneState(psTalking);
    Click(w->BtnRedirect());
    ASSERT_NE(PhoneDlg(), nullptr);
    EXPECT_EQ(PhoneDlg()->PhoneDlgType(), pdtRedirect);
    Click(w->BtnConf());
    ASSERT_NE(PhoneDlg(), nullptr);
    EXPECT_EQ(PhoneDlg()->PhoneDlgType(), pdtConf);
    ClosePhoneDlg();
    Settle();
}

TEST_F(FormKYTSIPPhoneTest, AnOpenTransferDialogTakesEveryKeyAndClosesWithTheCall)
{
    // The program's phone actions route keys to an open dialog, as at sign-in.
    TSipPhoneActions actions(Ctrl.get());
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    Ctrl->SetPhoneState(psTalking);
    Click(w->BtnRedirect());
    TFormRedirectDlg *dlg = PhoneDlg();
    ASSERT_NE(dlg, nullptr);
    const QString before = Number(w);
    // A digit from the handset or the window's pad goes to the dialog's number, not the call.
    Ctrl->KeyPressed(nullptr, spk5);
    Click(w->KeyButton(19));
    EXPECT_EQ(dlg->CatChoosePhone()->Text(), QStringLiteral("52"));
    EXPECT_EQ(Number(w), before);
    // The call ends: the dialog goes, and keys are the phone's again.
    Ctrl->SetPhoneState(psWait);
    Settle();
    EXPECT_EQ(PhoneDlg(), nullptr);
    Ctrl->KeyPressed(nullptr, spkReject);
    EXPECT_EQ(Number(w), QString());
}

TEST_F(FormKYTSIPPhoneTest, TheCallListLoadsPagesAsItScrollsAndKeepsTheFocusedCall)
{
    THistoryDatabase db;
    db.OnUserChanged(Dir.path(), 1001, false);
    Ctrl->SetHistoryBridge(db.Bridge());
    Int64 now = THistoryCalls::kIdBase + 500000;
    {
        THistoryCalls writer;
        writer.Clock = [&now] { return now; };
        writer.SetBridge(db.Bridge());
        for (int i = 0; i < 100; ++i) {
            now += 60;
            writer.AddCall(-1, QStringLiteral("sip:%1@host").arg(1000 + i), nullptr, true, now, now + i, 0);
        }
    }
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    THistoryCalls *calls = w->HistoryCalls();
    TExVSTree *list = w->VSTCalls();
    // One page fills the low list more than twice.
    ASSERT_EQ(calls->Rows().size(), 20u);
    EXPECT_EQ(list->RootNodeCount(), 20u);
    EXPECT_EQ(calls->Rows().front().Number, QStringLiteral("1099"));

    // The wheel scrolls down; the next page comes when the rows below run short.
    QWidget *view = list->Widget();
    std::vector<size_t> sizes;
    for (int i = 0; i < 400 && list->OffsetY() + list->RowsHeight() > list->ClientHeight(); ++i) {
        const QPoint at(view->width() / 2, view->height() / 2);
        QWheelEvent wheel(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        if (sizes.empty() || sizes.back() != calls->Rows().size())
            sizes.push_back(calls->Rows().size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{20, 40, 60, 80, 100}));
    EXPECT_EQ(list->RootNodeCount(), 100u);
    EXPECT_FALSE(calls->HasMore());

    // A click on the last row shown (the fifth page) focuses that call.
    const QPoint last(view->width() / 2, list->ClientHeight() - 4);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, last);
    Settle();
    ASSERT_NE(list->FocusedNode(), nullptr);
    const int row = static_cast<int>(list->FocusedNode()->Index);
    ASSERT_GE(row, 80);
    ASSERT_EQ(calls->FocusedRow(), row);
    const Integer focused = calls->FocID();

    // The names' refresh finds an owner for the newest number and loads everything again:
    // the focused call is found again, page after page, and stays focused in view.
    db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO PHONES (PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_DELST, PH_NUMB, "
                                           "PH_NUMB7) VALUES (0, 77, 24, 1, 0, '1099', '1099')"));
    // The names are found on the background queue; the window reloads when told.
    TMessage timer{WM_TIMER, 21, 0, 0};
    Ctrl->KYTMessage(timer);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !calls->Rows().empty() && calls->Rows().front().ElID == 77; }));
    Settle();
    EXPECT_EQ(calls->FocID(), focused);
    EXPECT_EQ(calls->FocusedRow(), row);
    ASSERT_NE(list->FocusedNode(), nullptr);
    EXPECT_EQ(static_cast<int>(list->FocusedNode()->Index), row);
    EXPECT_TRUE(list->Selected(list->FocusedNode()));

    // Two calls recorded by the controller in one second get ids t and t + 1 and both show on
    // top; the focus stays on its call.
    const Int64 second = THistoryCalls::kIdBase + 900000;
    calls->Clock = [second] { return second; };
    Ctrl->DBAddCall(-1, QStringLiteral("sip:2000@host"), nullptr, true, second, second + 3, 0);
    Ctrl->DBAddCall(-1, QStringLiteral("sip:2001@host"), nullptr, false, second, second, 0);
    Settle();
    ASSERT_GE(calls->Rows().size(), 2u);
    EXPECT_EQ(calls->Rows()[0].ID, 900001u);
    EXPECT_EQ(calls->Rows()[0].Number, QStringLiteral("2001"));
    EXPECT_EQ(calls->Rows()[1].ID, 900000u);
    EXPECT_EQ(calls->Rows()[1].Number, QStringLiteral("2000"));
    EXPECT_EQ(calls->FocID(), focused);
    ASSERT_NE(list->FocusedNode(), nullptr);
    EXPECT_EQ(static_cast<int>(list->FocusedNode()->Index), row + 2);
    EXPECT_EQ(list->RootNodeCount(), static_cast<Cardinal>(calls->Rows().size()));
    w->Close();
    Settle();
    Ctrl->SetHistoryBridge(nullptr);
}

TEST_F(FormKYTSIPPhoneTest, SettingsDirectoryAndMuteButtons)
{
    int settings = 0;
    TTelephonyServices::Current()->PhoneContext.ShowVoiceSettings = [&settings] { ++settings; };
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    Click(w->BtnSettings());
    EXPECT_EQ(settings, 1);
    // Without a chosen contact the directory button opens the directory itself.
    TExActionList *actions = AcquireExActionList(this);
    ASSERT_NE(actions, nullptr);
    actions->RegisterAction(QStringLiteral("actRunInformationForm"), nullptr, nullptr, false);
    int directory = 0;
    TLifetime life;
    actions->DetectEvents().SubscribeEvent(
        this, nullptr,
        TDetectActionEvent(life, [&directory](TBasicAction *aAction, TComponent *, TDragBaseObj *, bool aRunNow, bool &aHandled) {
            auto *action = dynamic_cast<TAction *>(aAction);
            if (!action || action->Name != QStringLiteral("actRunInformationForm"))
                return;
            aHandled = true;
            if (aRunNow)
                ++directory;
        }));
    Click(w->BtnInfo());
    EXPECT_EQ(directory, 1);
    actions->DetectEvents().UnSubscribeEvent(this);
    life.Close();
    ReleaseExActionList(this);
    // Without a call the mute button shows its "on" picture and only explains itself.
    EXPECT_EQ(w->MuteImageCell(), 1);
    EXPECT_EQ(w->wBtnMuteAll->ImageIndex(), GetResourceImageIndex(QStringLiteral("BTN_VOLUME"), 1, 16));
    Click(w->wBtnMuteAll);
    EXPECT_TRUE(w->StatusLine()->CurrStatus().startsWith(QStringLiteral("Используйте эту кнопку")));
    EXPECT_EQ(w->MuteImageCell(), 1);
}

// The volume buttons show their signs as white bars: a minus on both, the plus's upright
// only on the up button; at either density.
TEST_F(FormKYTSIPPhoneTest, TheVolumeButtonsDrawTheirSigns)
{
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->Widget()));
    const QImage display = w->pMainBorder->Widget()->grab().toImage();
    const auto white = [&display](QPoint aAt) { return display.pixelColor(aAt) == QColor(Qt::white); };
    for (TWTSpeedButton *button : {w->sbVolumeDown, w->sbVolumeUp}) {
        const QPoint mid = Middle(button);
        SCOPED_TRACE(button == w->sbVolumeUp ? "up" : "down");
        EXPECT_TRUE(white(mid));
        EXPECT_TRUE(white(mid + QPoint(-3, 0)));
        EXPECT_TRUE(white(mid + QPoint(2, 0)));
        EXPECT_FALSE(white(mid + QPoint(-4, 0)));
        EXPECT_FALSE(white(mid + QPoint(3, 0)));
        EXPECT_EQ(white(mid + QPoint(0, -3)), button == w->sbVolumeUp);
        EXPECT_EQ(white(mid + QPoint(0, 2)), button == w->sbVolumeUp);
        EXPECT_FALSE(white(mid + QPoint(0, -4)));
    }
    // Without a muted call the mute button shows its image alone.
    TWTSpeedButton *mute = w->wBtnMuteAll;
    const QRect area(mute->Left(), mute->Top(), mute->Width(), mute->Height());
    const auto changedPixels = [&](const QImage &aBefore) {
        mute->Invalidate();
        const QImage now = w->pMainBorder->Widget()->grab().toImage();
        int changed = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                changed += aBefore.pixel(x, y) != now.pixel(x, y) ? 1 : 0;
        return changed;
    };
    const TNotifyEvent underlay = mute->OnBeforePaint;
    mute->OnBeforePaint = {};
    EXPECT_EQ(changedPixels(display), 0);
    mute->OnBeforePaint = underlay;
    // A muted call: the muted picture with the mute bar under it.
    TQuietCallIn call(Ctrl->SIPvoip());
    Ctrl->SIPvoip().SetActiveJob(&call);
    call.SipVisualInOut()->SetMuteAll(true);
    w->UpdateMuteImage();
    ASSERT_EQ(w->MuteImageCell(), 3);
    mute->OnBeforePaint = {};
    const QImage mutedBare = (mute->Invalidate(), w->pMainBorder->Widget()->grab().toImage());
    mute->OnBeforePaint = underlay;
    EXPECT_GT(changedPixels(mutedBare), 10);
    Ctrl->SIPvoip().SetActiveJob(nullptr);
}

// The window over a catalogue with phone contacts and a favourites object.
struct FormKYTSIPPhoneFavTest : FormKYTSIPPhoneTest
{
    std::unique_ptr<TBaseCatalogClient> Client;
    std::unique_ptr<TOnlineObjInfo> Obj;

    void SetUp() override
    {
        RegisterDirectoryClasses();
        RegisterPhoneContactsCatalog();
        Client = std::make_unique<TBaseCatalogClient>();
        Client->EnsureExsistCatalog(1);
        Client->EnsureExsistCatalog(2);
        Client->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID);
        Obj = std::make_unique<TOnlineObjInfo>(nullptr, 70, stXml, false);
        TTelephonyServices::Current()->PhoneContext.Favourites = Obj.get();
        TTelephonyServices::Current()->PhoneContext.CatalogClient = Client.get();
        FormKYTSIPPhoneTest::SetUp();
    }
    void TearDown() override
    {
        FormKYTSIPPhoneTest::TearDown();
        TTelephonyServices::Current()->PhoneContext = {};
        Obj.reset();
        Client.reset();
        TBaseCatalogClient::RegisterCatalogClass(PHONE_CONTACTS_CAT_ID, nullptr);
    }
    TBaseElement *Contact(Integer aID, const QString &aName, const TPhoneNumbers &aNumbers)
    {
        auto *e = dynamic_cast<TPhoneCntElement *>(
            Client->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID)->AddElement(aID, aName, QString(), 0));
        EXPECT_NE(e, nullptr);
        if (e)
            e->SetDBContent(MakePhoneContactXML(aName, QString(), QString(), aNumbers, ptMobile));
        return e;
    }
    // The first client point of cell (0, 0) whose hit has aPosition.
    static QPoint HitPoint(TFavElementsVTV *aGrid, unsigned aPosition)
    {
        TExVSTree *t = aGrid->Tree();
        const TRect r = t->GetDisplayRect(t->GetFirst(), 0, false);
        const Integer y = (r.Top + r.Bottom) / 2;
        for (Integer x = r.Left; x < r.Right; ++x) {
            THitInfo hit;
            t->GetHitTestInfoAt(x, y, true, hit);
            if (hit.HitPositions & aPosition)
                return QPoint(x, y);
        }
        ADD_FAILURE() << "no point with hit position " << aPosition;
        return QPoint(-1, -1);
    }
    static QPoint RowCentre(TPopupMenuWindow *aWindow, Integer aRow)
    {
        const TRect r = aWindow->RowRect(aRow);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
};

TEST_F(FormKYTSIPPhoneFavTest, ADiodeCallsAndANameOpensTheNumbers)
{
    TPhoneNumbers numbers;
    numbers.AddPhoneNumb(QStringLiteral("89125551122#17"), ptMobile);
    numbers.AddPhoneNumb(QStringLiteral("3432001020"), ptWork);
    TBaseElement *anna = Contact(501, QStringLiteral("Анна"), numbers);
    ASSERT_NE(anna, nullptr);
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    TFavElementsVTV *grid = w->FavElementsVTV();
    grid->AddElementXY(anna, 0, 0, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->Widget()));
    QTest::qWait(1);
    // The grid's call procedure is the window's: record what reaches it.
    std::vector<std::pair<TBaseElement *, QString>> calls;
    grid->ForceCallToProc = TForceCallTo([&calls](TComponent *, TBaseElement *aElement, const QString &aNumber) {
        calls.emplace_back(aElement, aNumber);
    });
    QWidget *tree = grid->Tree()->Widget();
    QTest::mouseClick(tree, Qt::LeftButton, {}, HitPoint(grid, hiOnStateIcon));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, anna);
    EXPECT_EQ(calls[0].second, QString());
    EXPECT_FALSE(w->pMenuFavCalls->Tracking());

    // The name: the menu of her numbers, each up to its "#".
    QTest::mouseClick(tree, Qt::LeftButton, {}, HitPoint(grid, hiOnItemLabel));
    ASSERT_TRUE(w->pMenuFavCalls->Tracking());
    TPopupMenuWindow *menu = w->pMenuFavCalls->Window();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->RowCount(), 2);
    EXPECT_EQ(menu->RowItem(0)->Caption(), QStringLiteral("89125551122"));
    EXPECT_EQ(menu->RowItem(1)->Caption(), QStringLiteral("3432001020"));
    QTest::mouseClick(menu->Widget()->windowHandle(), Qt::LeftButton, {}, RowCentre(menu, 1));
    Settle();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, anna);
    EXPECT_EQ(calls[1].second, QStringLiteral("3432001020"));
}

TEST_F(FormKYTSIPPhoneFavTest, TheFavouritesMenuFollowsTheFocusAndDeletes)
{
    TPhoneNumbers numbers;
    numbers.AddPhoneNumb(QStringLiteral("1005"), ptInner);
    TBaseElement *boris = Contact(502, QStringLiteral("Борис"), numbers);
    ASSERT_NE(boris, nullptr);
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    TFavElementsVTV *grid = w->FavElementsVTV();
    grid->AddElementXY(boris, 0, 0, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->Widget()));
    // Designed items in order, with their shortcuts.
    TMenuItem *root = w->pMenuFavElements->Items();
    ASSERT_GE(root->Count(), 5);
    EXPECT_EQ(root->Items(0), w->miCreateFavCnt);
    EXPECT_EQ(root->Items(3), w->miDelFav);
    EXPECT_EQ(w->miCreateFavCnt->Caption(), QStringLiteral("Создать контакт"));
    EXPECT_EQ(w->miDelFav->ShortCut(), ShortCut(VK_DELETE, 0));
    EXPECT_EQ(w->miCreateFavCnt->ShortCut(), ShortCut(VK_INSERT, 0));
    // Right click on an empty place: nothing focused, nothing to delete.
    QWidget *tree = grid->Tree()->Widget();
    QTest::mouseClick(tree, Qt::RightButton, {}, QPoint(tree->width() - 30, tree->height() - 10));
    ASSERT_TRUE(w->pMenuFavElements->Tracking());
    EXPECT_FALSE(w->miDelFav->Enabled());
    w->pMenuFavElements->CloseMenu();
    // On the cell: "Удалить" is there and takes the favourite off.
    QTest::mouseClick(tree, Qt::RightButton, {}, HitPoint(grid, hiOnItemLabel));
    ASSERT_TRUE(w->pMenuFavElements->Tracking());
    EXPECT_TRUE(w->miDelFav->Enabled());
    // The focused favourite is the window's element for the program's actions.
    ASSERT_TRUE(grid->Tree()->Focused());
    ASSERT_TRUE(DetectExActionObjFor(grid->Tree()));
    EXPECT_EQ(GetActiveElementOf(GetExActionDetectObj()), boris);
    TPopupMenuWindow *menu = w->pMenuFavElements->Window();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->Widget()->windowHandle(), Qt::LeftButton, {}, RowCentre(menu, menu->RowOf(w->miDelFav)));
    Settle();
    EXPECT_EQ(grid->GetItemByElement(boris), nullptr);
    EXPECT_EQ(grid->Count(), 0);
}

TEST_F(FormKYTSIPPhoneFavTest, TheChosenContactsNameOpensItsNumbers)
{
    TPhoneNumbers numbers;
    numbers.AddPhoneNumb(QStringLiteral("1007"), ptInner);
    TBaseElement *vera = Contact(503, QStringLiteral("Вера"), numbers);
    ASSERT_NE(vera, nullptr);
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    w->GoOnTop(QStringLiteral("1007"), vera);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->Widget()));
    EXPECT_EQ(w->lUser->Caption(), QStringLiteral("Вера"));
    EXPECT_EQ(w->ActiveElement(), vera);
    // The name is drawn on the display: a click there.
    QTest::mouseClick(w->pMainBorder->Widget(), Qt::LeftButton, {}, QPoint(w->lUser->Left() + 3, w->lUser->Top() + 3));
    ASSERT_TRUE(w->pMenuFavCalls->Tracking());
    TPopupMenuWindow *menu = w->pMenuFavCalls->Window();
    ASSERT_EQ(menu->RowCount(), 1);
    EXPECT_EQ(menu->RowItem(0)->Caption(), QStringLiteral("1007"));
    w->pMenuFavCalls->CloseMenu();

    // A right click on the name: the element menu of the chosen contact; its item runs the
    // action on her.
    TExActionList *actions = AcquireExActionList(this);
    std::vector<TBaseElement *> informed;
    actions->RegisterAction(QStringLiteral("actRunInformationByElement"), nullptr, nullptr, false)
        ->SetCaption(QStringLiteral("Информация"));
    TLifetime life;
    actions->DetectEvents().SubscribeEvent(
        this, nullptr,
        TDetectActionEvent(life, [&informed](TBasicAction *aAction, TComponent *, TDragBaseObj *aSet, bool aRunNow, bool &aHandled) {
            auto *action = dynamic_cast<TAction *>(aAction);
            if (!action || action->Name != QStringLiteral("actRunInformationByElement"))
                return;
            aHandled = true;
            if (aRunNow)
                informed.push_back(GetActiveElementOf(aSet));
        }));
    {
        // The right button and the context menu request it makes.
        QWidget *display = w->pMainBorder->Widget();
        const QPoint at(w->lUser->Left() + 3, w->lUser->Top() + 3);
        QTest::mouseClick(display, Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, display->mapToGlobal(at));
        QApplication::sendEvent(display, &request);
    }
    ASSERT_TRUE(w->pMenuEl->Tracking());
    menu = w->pMenuEl->Window();
    ASSERT_NE(menu, nullptr);
    int row = -1;
    for (int i = 0; i < menu->RowCount(); ++i)
        if (menu->RowItem(i)->Caption() == QStringLiteral("Информация"))
            row = i;
    ASSERT_GE(row, 0);
    QTest::mouseClick(menu->Widget()->windowHandle(), Qt::LeftButton, {}, RowCentre(menu, row));
    Settle();
    EXPECT_EQ(informed, std::vector<TBaseElement *>{vera});

    // The window is the element source of its own controls: the chosen contact for the number
    // field; nothing claimed for a control of another window.
    ASSERT_TRUE(DetectExActionObjFor(w->CatChoosePhone()->Edit()));
    EXPECT_EQ(GetActiveElementOf(GetExActionDetectObj()), vera);
    TForm other(nullptr);
    TPanel panel(&other);
    panel.SetParent(&other);
    ASSERT_TRUE(DetectExActionObjFor(&panel));
    EXPECT_EQ(GetActiveElementOf(GetExActionDetectObj()), nullptr);
    actions->DetectEvents().UnSubscribeEvent(this);
    life.Close();
    ReleaseExActionList(this);
}

// A call from a number nobody owns: its menu makes a contact of the number, or adds the
// number to a chosen contact.
TEST_F(FormKYTSIPPhoneFavTest, AnUnknownNumbersMenuMakesOrCompletesAContact)
{
    TPhoneNumbers numbers;
    numbers.AddPhoneNumb(QStringLiteral("1009"), ptInner);
    TBaseElement *galina = Contact(504, QStringLiteral("Галина"), numbers);
    ASSERT_NE(galina, nullptr);
    THistoryDatabase db;
    db.OnUserChanged(Dir.path(), 1001, false);
    Ctrl->SetHistoryBridge(db.Bridge());
    {
        THistoryCalls writer;
        writer.SetBridge(db.Bridge());
        const Int64 now = LocalWallClockNow();
        writer.AddCall(-1, QStringLiteral("sip:5557788@host"), nullptr, false, now, now, 0);
    }
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->Widget()));
    TExVSTree *list = w->VSTCalls();
    ASSERT_EQ(list->RootNodeCount(), 1u);
    const TRect r = list->GetDisplayRect(list->GetFirst(), 4, false);
    const QPoint onRow((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    auto openedForm = [] {
        for (TCustomForm *f : Screen().Forms())
            if (auto *form = dynamic_cast<TFormPhoneContact *>(f); form && form->Visible())
                return form;
        return static_cast<TFormPhoneContact *>(nullptr);
    };

    // "Создать контакт": a new contact with the number among the other numbers.
    QTest::mouseClick(list->Widget(), Qt::RightButton, {}, onRow);
    ASSERT_TRUE(w->pMenuCalls->Tracking());
    ASSERT_TRUE(w->miCreateContact->Visible());
    TPopupMenuWindow *menu = w->pMenuCalls->Window();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->Widget()->windowHandle(), Qt::LeftButton, {}, RowCentre(menu, menu->RowOf(w->miCreateContact)));
    Settle();
    TFormPhoneContact *form = openedForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ModElement(), nullptr);
    EXPECT_EQ(form->NameEdit()->Text(), QString());
    EXPECT_EQ(form->PhoneEdit(ptOther)->Text(), QStringLiteral("5557788"));
    QTest::mouseClick(form->CancelButton()->Widget(), Qt::LeftButton);
    Settle();
    ASSERT_EQ(openedForm(), nullptr);

    // "К имени": the contacts in a submenu; the one chosen gets the number.
    QTest::mouseClick(list->Widget(), Qt::RightButton, {}, onRow);
    ASSERT_TRUE(w->pMenuCalls->Tracking());
    menu = w->pMenuCalls->Window();
    ASSERT_TRUE(w->miAddNumbToContact->Enabled());
    QTest::mouseClick(menu->Widget()->windowHandle(), Qt::LeftButton, {}, RowCentre(menu, menu->RowOf(w->miAddNumbToContact)));
    Settle();
    TPopupMenuWindow *sub = menu->SubMenuWindow();
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->RowCount(), 1);
    EXPECT_EQ(sub->RowItem(0)->Caption(), QStringLiteral("Галина"));
    QTest::mouseClick(sub->Widget()->windowHandle(), Qt::LeftButton, {}, RowCentre(sub, 0));
    Settle();
    form = openedForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ModElement(), galina);
    EXPECT_EQ(form->NameEdit()->Text(), QStringLiteral("Галина"));
    EXPECT_EQ(form->PhoneEdit(ptOther)->Text(), QStringLiteral("5557788"));
    QTest::mouseClick(form->CancelButton()->Widget(), Qt::LeftButton);
    Settle();
    w->Close();
    Settle();
    Ctrl->SetHistoryBridge(nullptr);
}

// The partner of the call is marked in the favourites: steadily while talking, blinking
// with the shared phase while ringing; the blinker runs only while a ringing caller shows.
TEST_F(FormKYTSIPPhoneFavTest, TheCallsPartnerIsMarkedInTheFavourites)
{
    TPhoneNumbers numbers;
    numbers.AddPhoneNumb(QStringLiteral("1011"), ptInner);
    TBaseElement *anna = Contact(505, QStringLiteral("Анна"), numbers);
    TBaseElement *boris = Contact(506, QStringLiteral("Борис"), numbers);
    ASSERT_TRUE(anna && boris);
    TFormKYTSIPPhone *w = Open();
    ASSERT_NE(w, nullptr);
    TFavElementsVTV *grid = w->FavElementsVTV();
    grid->AddElementXY(anna, 0, 0, false);
    grid->AddElementXY(boris, 1, 0, false);
    const Integer diod = GetResourceImageIndex(QStringLiteral("PHONE_DIOD_24X24"), 0, 24);
    const Integer annaIdle = grid->CellImageIndex(anna, ikState);
    const Integer borisIdle = grid->CellImageIndex(boris, ikState);
    EXPECT_NE(annaIdle, diod + 3);
    EXPECT_NE(annaIdle, diod + 4);

    TQuietCallIn call(Ctrl->SIPvoip());
    call.ElementObj = anna;
    Ctrl->SIPvoip().SetActiveJob(&call);
    // Ringing: the caller alternates between cells 3 and 4 with the blink phase.
    w->SetPhoneState(psIncomingCall);
    EXPECT_EQ(w->RingingShown(), 1);
    ASSERT_NE(w->SyncBlinker(), nullptr);
    EXPECT_TRUE(w->SyncBlinker()->Enabled());
    w->SyncBlinker()->Blink(true);
    EXPECT_EQ(grid->CellImageIndex(anna, ikState), diod + 4);
    w->SyncBlinker()->Blink(false);
    EXPECT_EQ(grid->CellImageIndex(anna, ikState), diod + 3);
    EXPECT_EQ(grid->CellImageIndex(boris, ikState), borisIdle);
    EXPECT_TRUE(w->SyncBlinker()->Enabled());
    // Talking: steadily 3; the next beat finds no ringing caller and stops the blinker.
    w->SetPhoneState(psTalking);
    EXPECT_EQ(w->RingingShown(), 0);
    w->SyncBlinker()->Blink(true);
    EXPECT_FALSE(w->SyncBlinker()->Enabled());
    EXPECT_EQ(grid->CellImageIndex(anna, ikState), diod + 3);
    EXPECT_EQ(grid->CellImageIndex(boris, ikState), borisIdle);
    // A ringing caller who is not among the favourites: no blinker.
    w->SetPhoneState(psWait);
    call.ElementObj = nullptr;
    w->SetPhoneState(psIncomingCall);
    EXPECT_EQ(w->RingingShown(), 0);
    EXPECT_FALSE(w->SyncBlinker()->Enabled());
    // The call over: her usual picture again.
    call.ElementObj = anna;
    w->SetPhoneState(psWait);
    EXPECT_EQ(grid->CellImageIndex(anna, ikState), annaIdle);
    Ctrl->SIPvoip().SetActiveJob(nullptr);
}

} // namespace
