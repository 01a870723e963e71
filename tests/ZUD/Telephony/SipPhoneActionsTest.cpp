// What the program's phone objects give the rest of the program beside the two named
// actions: the menu of an element's numbers, the favourites of the phone-contact dialog (in
// the open phone window, else in the favourites object), the handset keys taken by an open
// transfer dialog, the transfer dialog closed with the call's audio, the job texts on the
// phone window's status line and mute button, and the USB handset the settings reach.
#include "ZUD/Telephony/SipPhoneActions.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/PhoneNumbers.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "ZUD/Telephony/Data/SipAgent.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/Data/TelephonyBySkypeMate.h"
#include "ZUD/Telephony/Data/TelephonyDataServices.h"
#include "ZUD/Telephony/Data/TelephonyEvents.h"
#include "ZUD/Telephony/FavElementsVTV.h"
#include "ZUD/Telephony/FormHangUpNeeded.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "ZUD/Telephony/PhoneCallPopups.h"
#include "ZUD/Telephony/PhoneWidgets.h"
#include "ZUD/Telephony/FormPhonePopup.h"
#include "ZUD/UIServices/ExActionList.h"
#include "SDK/Controls/MessageDialogs.h"
#include "ZUD/Telephony/FormRedirectDlg.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/AudioDevices.h"
#include "platform/Messages.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// A transfer target that records the codes sent.
struct TRecordingCall : TRedirectCallLink
{
    bool HasActiveCall() const override { return true; }
    int DTMFState() const override { return 0; }
    void SendDTMFSignels(const QString &aCodes) override { Codes << aCodes; }
    void ByeAfterDTMFSended() override {}
    void SetMuteAll(bool) override {}
    QStringList Codes;
};

// A handset on its hook with neither a call button nor a speakerphone.
class THookOnlyPhone : public TBaseTelephony
{
public:
    using TBaseTelephony::TBaseTelephony;
    bool TryToConnect() override
    {
        FConnected = true;
        DeviceName = QStringLiteral("Hook phone");
        return true;
    }
    void OpenSpeaker() override {}
    void CloseSpeaker() override {}
    void Lift(bool aLifted) { SetHangUp(aLifted); }
};

struct SipPhoneActionsTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TUIServicesSet, TSessionServices,
                    TCatalogServices, TTelephonyServices, TCatalogViewsDataServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    TAudioServices Audio;
    TTelephonyDataServices Telephony;
    QTemporaryDir Dir;
    std::unique_ptr<TBaseCatalogClient> Client;
    std::unique_ptr<TBaseCatContainer> Container;
    TOnlineObjContainer Objects;
    std::unique_ptr<TSipPhoneCtrl> Ctrl;
    std::unique_ptr<TSipPhoneActions> Actions;
    QStringList Opened;

    void SetUp() override
    {
        SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
        RegisterDirectoryClasses();
        RegisterPhoneContactsCatalog();
        Client = std::make_unique<TBaseCatalogClient>();
        Client->EnsureExsistCatalog(2)->AddElement(1002, QStringLiteral("Анна Смирнова"), QString(), 0);
        Client->EnsureExsistCatalog(2)->AddElement(1003, QStringLiteral("Пётр Иванов"), QString(), 0);
        Client->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID);
        Container = std::make_unique<TBaseCatContainer>();
        Container->SetCatalogClient(Client.get());
        SetOnlineObjContainer(&Objects);
        Ctrl = std::make_unique<TSipPhoneCtrl>();
        Ctrl->SIPvoip().SetPortUser(0);
        Actions = std::make_unique<TSipPhoneActions>(Ctrl.get());
        TTelephonyServices::Current()->PhoneContext = {Favourites(), Client.get(), Container.get()};
    }
    void TearDown() override
    {
        ClosePhoneDlg();
        Actions.reset();
        Settle();
        Ctrl.reset();
        SetOnlineObjContainer(nullptr);
        Container.reset();
        Client.reset();
        TBaseCatalogClient::RegisterCatalogClass(PHONE_CONTACTS_CAT_ID, nullptr);
        DoneIniFileEx();
        SetProfileIniFileName(QString());
        DoneKYTHandler();
        FreeResourceImages();
    }
    TOnlineObjInfo *Favourites() { return Objects.GetRefOnlineObj(kPhoneFavouritesObjID, stXml, false); }
    TBaseElement *User(Integer aID) { return Client->GetElementByID(aID, 2); }
    static void Settle()
    {
        QCoreApplication::sendPostedEvents();
        CheckSynchronize();
    }
};

TEST_F(SipPhoneActionsTest, TheCallMenuListsTheNumbersToCall)
{
    TPhoneNumbers phones;
    phones.AddPhoneNumb(QStringLiteral("+74951234567#12"), ptWork);
    phones.AddPhoneNumb(QStringLiteral("1005"), ptSonvero);
    phones.AddPhoneNumb(QStringLiteral("89161234567"), ptMobile);
    TMenuItem menu;
    menu.SetEnabled(false);
    FillMenuItemCallTo(Ctrl.get(), &menu, User(1002), &phones);
    // A Sonvero number of someone outside the build's organisation is left out.
    ASSERT_EQ(menu.Count(), 2);
    EXPECT_TRUE(menu.Enabled());
    EXPECT_EQ(menu.Items(0)->Caption(), QStringLiteral("+74951234567"));
    EXPECT_EQ(menu.Items(0)->ImageIndex(), GetResourceImageIndex(QStringLiteral("PHONE_TYPES"), ptWork, 16));
    EXPECT_EQ(menu.Items(1)->Caption(), QStringLiteral("89161234567"));
    EXPECT_EQ(menu.Items(1)->ImageIndex(), GetResourceImageIndex(QStringLiteral("PHONE_TYPES"), ptMobile, 16));

    // Choosing one opens the phone with the number and the element.
    TBaseElement *called = nullptr;
    Ctrl->OnShowPhoneWindow = [&](const QString &aUri, TBaseElement *aElement) {
        Opened << aUri;
        called = aElement;
    };
    menu.Items(1)->Click();
    EXPECT_EQ(Opened, QStringList{QStringLiteral("89161234567")});
    EXPECT_EQ(called, User(1002));

    // A caller of its own (the favourites grid's) gets the choice instead.
    QString chosen;
    FillMenuItemCallTo(Ctrl.get(), &menu, User(1002), &phones,
                       [&](TBaseElement *, const QString &aNumber) { chosen = aNumber; });
    ASSERT_EQ(menu.Count(), 2);
    menu.Items(0)->Click();
    EXPECT_EQ(chosen, QStringLiteral("+74951234567"));
    EXPECT_EQ(Opened.size(), 1);

    // No number: an empty, disabled item.
    const TPhoneNumbers none;
    FillMenuItemCallTo(Ctrl.get(), &menu, User(1002), &none);
    EXPECT_EQ(menu.Count(), 0);
    EXPECT_FALSE(menu.Enabled());
}

TEST_F(SipPhoneActionsTest, FavouritesGoToTheOpenWindowElseToTheFavouritesObject)
{
    TPhoneContactLinks &links = TCatalogViewsDataServices::Current()->PhoneContacts;
    ASSERT_TRUE(static_cast<bool>(links.AddFavorite));
    // No window: a tag placed later at the first free cell.
    links.AddFavorite(User(1002));
    EXPECT_EQ(Favourites()->Tags().GetTagValue(QStringLiteral("2:1002")), QStringLiteral("gxy=-1:-1"));

    // The window's grid places the element in a free cell at once and keeps the place.
    TFormKYTSIPPhone *w = ShowSipPhoneWindow(Ctrl.get(), QString(), nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->FavElementsVTV(), nullptr);
    links.AddFavorite(User(1003));
    TPosElObj *item = w->FavElementsVTV()->GetItemByElement(User(1003));
    ASSERT_NE(item, nullptr);
    EXPECT_GE(item->X(), 0);
    EXPECT_GE(item->Y(), 0);
    const QString value = Favourites()->Tags().GetTagValue(QStringLiteral("2:1003"));
    EXPECT_TRUE(value.contains(QStringLiteral("gxy=%1:%2").arg(item->X()).arg(item->Y()))) << value.toStdString();

    Actions.reset();
    EXPECT_FALSE(static_cast<bool>(links.AddFavorite));
}

TEST_F(SipPhoneActionsTest, AnOpenTransferDialogTakesTheKeysAndClosesWithTheCallAudio)
{
    QStringList sent;
    Ctrl->OnKeysSent = [&](void *, const QString &aText) { sent << aText; };
    // No dialog: the key goes out as usual.
    Ctrl->KeyPressed(nullptr, spk3);
    EXPECT_EQ(sent, QStringList{QStringLiteral("3")});

    TRecordingCall call;
    TFormRedirectDlg *dlg = OpenPhoneDlg(pdtRedirect, {&call, Favourites(), Client.get(), Container.get()});
    ASSERT_NE(dlg, nullptr);
    call.Codes.clear();
    for (TSysPhoneKeys key : {spk4, spk5, spkHold})
        Ctrl->KeyPressed(nullptr, key);
    EXPECT_EQ(dlg->CatChoosePhone()->Text(), QStringLiteral("45"));
    EXPECT_EQ(sent, QStringList{QStringLiteral("3")});
    EXPECT_TRUE(call.Codes.isEmpty());

    // The call's audio stops: the dialog goes without sending anything.
    ASSERT_TRUE(static_cast<bool>(Ctrl->OnCallAudioStopped));
    Ctrl->OnCallAudioStopped();
    Settle();
    EXPECT_EQ(PhoneDlg(), nullptr);
    EXPECT_TRUE(call.Codes.isEmpty());
}

TEST_F(SipPhoneActionsTest, JobTextsGoToTheStatusLineAndMuteButton)
{
    TFormKYTSIPPhone *w = ShowSipPhoneWindow(Ctrl.get(), QString(), nullptr);
    ASSERT_NE(w, nullptr);
    QList<QPair<QString, bool>> texts;
    Ctrl->OnStatusText = [&](const QString &aText, bool aMain) { texts.append({aText, aMain}); };
    // A registration job's action is the main status, whether or not it is the active job.
    TSipJobRegister reg(Ctrl->SIPvoip());
    reg.SetCurrAction(QStringLiteral("Не в сети"));
    EXPECT_TRUE(texts.isEmpty());
    // A job that starts is heard from then on.
    Ctrl->SIPvoip().OnJobActiveted(&reg);
    reg.SetCurrAction(QStringLiteral("Соединение с сервером..."));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0], qMakePair(QStringLiteral("Соединение с сервером..."), true));
    // Another job counts only while it is the active one.
    TSipJobCallOut call(Ctrl->SIPvoip());
    call.SetCurrAction(QStringLiteral("Вызов абонента"));
    Ctrl->JobCurrActionChanged(&call);
    EXPECT_EQ(texts.size(), 1);
    Ctrl->SIPvoip().SetActiveJob(&call);
    Ctrl->JobCurrActionChanged(&call);
    Ctrl->SIPvoip().SetActiveJob(nullptr);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], qMakePair(QStringLiteral("Вызов абонента"), false));
    // The call has no audio yet: the mute button shows "not muted".
    EXPECT_EQ(w->wBtnMuteAll->ImageIndex(), GetResourceImageIndex(QStringLiteral("BTN_VOLUME"), 1, 16));
}

TEST_F(SipPhoneActionsTest, ARingingCallAsksToLiftTheHandset)
{
    SetVirtualTimers(true);
    TTelephonyEvents &hub = Ctrl->Hub();
    auto phone = std::make_unique<THookOnlyPhone>(&hub);
    THookOnlyPhone *p = phone.get();
    hub.AddTelephony(std::move(phone));
    hub.SetActive(true);
    AdvanceVirtualTimers(7000);
    ASSERT_EQ(hub.ActivePhone(), p);
    hub.CallIn(QStringLiteral("1002"));
    EXPECT_FALSE(hub.CanAcceptCall());
    TFormHangUpNeeded *dialog = Actions->HangUpDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Visible());
    EXPECT_EQ(dialog->Caption(), QStringLiteral("Внимание!"));
    EXPECT_EQ(dialog->lText->Caption(), QStringLiteral("Снимите трубку телефона (гарнитуры)"));
    EXPECT_EQ(dialog->FormStyle(), fsStayOnTop);
    // Centred text.
    EXPECT_NEAR(dialog->lText->Left() * 2 + dialog->lText->Width(), dialog->ClientWidth(), 1);
    // Asked again: one window.
    EXPECT_FALSE(hub.CanAcceptCall());
    Settle();
    EXPECT_NE(Actions->HangUpDialog(), nullptr);
    // The call stops ringing: the window goes.
    hub.SetPhoneState(tsTalking);
    Settle();
    EXPECT_EQ(Actions->HangUpDialog(), nullptr);
    // Closed by the user: forgotten at once.
    hub.SetPhoneState(tsCallEnd);
    AdvanceVirtualTimers(3000);
    hub.CallIn(QStringLiteral("1002"));
    EXPECT_FALSE(hub.CanAcceptCall());
    ASSERT_NE(Actions->HangUpDialog(), nullptr);
    Actions->HangUpDialog()->Close();
    EXPECT_EQ(Actions->HangUpDialog(), nullptr);
    Settle();
    // A lifted handset takes the call.
    p->Lift(true);
    EXPECT_TRUE(hub.CanAcceptCall());
    EXPECT_EQ(Actions->HangUpDialog(), nullptr);
    Actions.reset();
    Ctrl.reset();
    SetVirtualTimers(false);
}

TEST_F(SipPhoneActionsTest, TheSettingsReachTheHubsUsbHandset)
{
    auto *handset = dynamic_cast<TSkypeMateUSBHandset *>(Audio.Handset.get());
    ASSERT_NE(handset, nullptr);
    // No handset library here: nothing is connected.
    EXPECT_EQ(ActiveUSBHandset(), nullptr);
    Actions.reset();
    EXPECT_EQ(Audio.Handset, nullptr);
    // A handset the program was given already stays.
    Audio.Handset = std::make_unique<TFakeUSBHandset>();
    TUSBHandset *fake = Audio.Handset.get();
    Actions = std::make_unique<TSipPhoneActions>(Ctrl.get());
    EXPECT_EQ(Audio.Handset.get(), fake);
    Actions.reset();
    EXPECT_EQ(Audio.Handset.get(), fake);
}

// Every ringing call has a popup of its own, named after the caller's phone contact (else the
// address's user); a second one stands one popup height above the first. A click on a known
// caller's name shows his information and keeps the popup; on an unknown one the popup names
// the address and the message says there is no information. A call that goes takes its popup
// with it, and the next call takes the freed place.
TEST_F(SipPhoneActionsTest, EveryRingingCallHasAPopupOfItsOwn)
{
    auto *plumber = dynamic_cast<TPhoneCntElement *>(Client->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID)->AddElement(5, QStringLiteral("Сантехник"), QString(), 0));
    ASSERT_NE(plumber, nullptr);
    TPhoneNumbers numbers;
    numbers.AddPhoneNumb(QStringLiteral("1002"), ptInner);
    plumber->SetDBContent(MakePhoneContactXML(QStringLiteral("Сантехник"), QString(), QString(), numbers, ptInner));
    TExActionList *list = ExActionList();
    ASSERT_NE(list, nullptr);
    list->RegisterAction(QStringLiteral("actRunInformationByElement"), nullptr, nullptr, false);
    std::vector<TBaseElement *> informed;
    const int owner = 0;
    list->DetectEvents().SubscribeEvent(
        &owner, nullptr, TDetectActionEvent([&](TBasicAction *aAction, TComponent *, TDragBaseObj *aSet, bool aRunNow, bool &aHandled) {
            auto *action = dynamic_cast<TAction *>(aAction);
            if (!action || action->Name != QStringLiteral("actRunInformationByElement"))
                return;
            aHandled = true;
            action->SetEnabled(true);
            action->SetVisible(true);
            if (aRunNow)
                informed.push_back(aSet->ActiveElement());
        }));
    const auto ring = [this](const char *aUri) {
        auto call = std::make_unique<TSipJobCallIn>(Ctrl->SIPvoip());
        call->Uri = QString::fromLatin1(aUri);
        call->SipVisualInOut()->IncomingCall();
        return call;
    };
    TPhoneCallPopups *popups = Actions->CallPopups();
    ASSERT_NE(popups, nullptr);
    auto known = ring("sip:1002@10.0.0.1");
    auto unknown = ring("sip:1003@10.0.0.1");
    TFormPhonePopup *lower = popups->PopupOf(known.get());
    TFormPhonePopup *upper = popups->PopupOf(unknown.get());
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(known->ElementObj, plumber);
    EXPECT_EQ(unknown->ElementObj, nullptr);
    EXPECT_EQ(lower->lUserName->Caption(), QStringLiteral("Сантехник"));
    EXPECT_EQ(upper->lUserName->Caption(), QStringLiteral("1003"));
    EXPECT_EQ(lower->Position(), 0);
    EXPECT_EQ(upper->Position(), 1);
    EXPECT_EQ(upper->Top(), lower->Top() - lower->Height());
    ASSERT_TRUE(WaitUntil([&] { return !lower->Animation() && !upper->Animation(); }));

    const auto clickName = [](TFormPhonePopup *aPopup) {
        QTest::mouseClick(aPopup->Widget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(aPopup->lUserName->Left() + 5, aPopup->lUserName->Top() + 5));
    };
    clickName(lower);
    EXPECT_EQ(informed, std::vector<TBaseElement *>{plumber});
    EXPECT_TRUE(lower->Visible());
    EXPECT_EQ(popups->PopupOf(known.get()), lower);
    QString told;
    WhenModal([&told](QWidget *aDialog) {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                told = m->Message()->Caption();
                QWidget *ok = m->FindButton(mrOk)->Widget();
                QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
            }
    });
    clickName(upper);
    ASSERT_TRUE(WaitUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told, QStringLiteral("Информация отсутствует"));
    EXPECT_EQ(upper->lUserName->Caption(), QStringLiteral("sip:1003@10.0.0.1"));
    EXPECT_TRUE(upper->Visible());
    EXPECT_EQ(informed.size(), 1u);

    // The known caller's call goes: its popup with it; the next call takes the lower place.
    known.reset();
    EXPECT_EQ(popups->Count(), 1);
    Settle();
    EXPECT_EQ(TFormPhonePopup::OpenPopups(), std::vector<TFormPhonePopup *>{upper});
    auto next = ring("sip:1004@10.0.0.1");
    TFormPhonePopup *third = popups->PopupOf(next.get());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Position(), 0);
    ASSERT_TRUE(WaitUntil([&] { return !third->Animation(); }));
    EXPECT_EQ(third->Top(), upper->Top() + upper->Height());
    next.reset();
    unknown.reset();
    Settle();
    EXPECT_EQ(popups->Count(), 0);
    EXPECT_TRUE(TFormPhonePopup::OpenPopups().empty());
    list->DetectEvents().UnSubscribeEvent(&owner);
}

} // namespace
