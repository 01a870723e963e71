// The call transfer dialog over a fake call that records the codes it is sent: the opening
// codes by mode and DTMF state, the buttons, Enter, the close box and the phone keys driven
// with real mouse and key input, calling a second number, closing from outside, and the
// modal run.
#include "ZUD/Telephony/FormRedirectDlg.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/Telephony/FavElementsVTV.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// A call that records what the dialog sends.
class TFakeRedirectCall : public TRedirectCallLink
{
public:
    // Active stands for a call being up. WithoutACallNothingIsSentAndCallStaysEnabled turns it off
    // and expects no codes and no mute change.
    bool HasActiveCall() const override { return Active; }
    int DTMFState() const override { return State; }
    // One entry is added per call, so the lists show how codes are grouped as well as their order:
    // {"205#9#3"} is a single send, {"205#9", "#3"} is two.
    void SendDTMFSignels(const QString &aText) override { Codes << aText; }
    // The hang-up request goes into the same list as the codes, so an unexpected one breaks any
    // full comparison of Codes. None of the expected lists contains it.
    void ByeAfterDTMFSended() override { Codes << QStringLiteral("<bye>"); }
    void SetMuteAll(bool aValue) override { Mutes.push_back(aValue); }

    bool Active = true;
    // The DTMF state is read while the dialog opens, so a test sets it before Open. With 1 the
    // plain opening code is expected, with -1 the same code behind a "*", and with 0 a transfer
    // sends none while a conference still sends "#7#5".
    int State = 0;
    QStringList Codes;
    std::vector<bool> Mutes;
};

// Builds a catalogue with one person, an online object that has this person as a favourite, and
// the fake call, then opens the dialog over them. The dialog is handed plain pointers to all of
// these, so it has to be gone before they are.
struct FormRedirectDlgTest : ::testing::Test
{
    // Declared first, so the services are constructed before the other members and destroyed after
    // them.
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TUIServicesSet, TSessionServices,
                    TCatalogServices, TTelephonyServices>
        Services;
    // One fixed monitor of 1600 by 1000 at 96 dpi keeps the layout independent of the machine that
    // runs the test.
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    std::unique_ptr<TBaseCatalogClient> Client;
    std::unique_ptr<TOnlineObjInfo> Obj;
    std::unique_ptr<TBaseCatContainer> Container;
    TFakeRedirectCall Call;

    void SetUp() override
    {
        // Both registrations come before the client creates its catalogues. TearDown takes the
        // phone contacts one back, as it is made through a static call and would outlast the test.
        RegisterDirectoryClasses();
        RegisterPhoneContactsCatalog();
        Client = std::make_unique<TBaseCatalogClient>();
        Client->EnsureExsistCatalog(2)->AddElement(1002, QStringLiteral("Анна Смирнова"), QString(), 0);
        Client->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID);
        Obj = std::make_unique<TOnlineObjInfo>(nullptr, 70, stXml, false);
        // The tag name joins catalogue 2 and element 1002, the person added above. The value
        // places it in cell 0:0, where FavouritesShownReadOnly looks it up.
        Obj->Tags().PutTag(QStringLiteral("2:1002"), QStringLiteral("gxy=0:0"), 0);
        Container = std::make_unique<TBaseCatContainer>();
        Container->SetCatalogClient(Client.get());
    }
    void TearDown() override
    {
        // The dialog goes first and its pending events are run, because it still points to the
        // objects released below.
        ClosePhoneDlg();
        QCoreApplication::sendPostedEvents();
        CheckSynchronize();
        Obj.reset();
        // The container was given the client's pointer, so it is released before the client.
        Container.reset();
        Client.reset();
        TBaseCatalogClient::RegisterCatalogClass(PHONE_CONTACTS_CAT_ID, nullptr);
        DoneKYTHandler();
        FreeResourceImages();
    }
    // The pointers are borrowed: the fixture keeps ownership, and the context is valid for the
    // length of one test.
    TPhoneDlgContext Context() { return {&Call, Obj.get(), Client.get(), Container.get()}; }
    TFormRedirectDlg *Open(TPhoneDlgType aType)
    {
        TFormRedirectDlg *dlg = OpenPhoneDlg(aType, Context());
        EXPECT_NE(dlg, nullptr);
        dlg->Show();
        // A short turn of the event loop lets the events of showing the form run before a test
        // sends it input.
        QTest::qWait(1);
        return dlg;
    }
    // With no position given, QTest clicks the centre of the widget.
    static void Click(TWTButton *aButton) { QTest::mouseClick(aButton->Widget(), Qt::LeftButton); }
    // The keys go to the edit inside the number field one by one, so the text is added to what the
    // field already holds.
    static void Type(TFormRedirectDlg *aDlg, const QString &aText)
    {
        QTest::keyClicks(aDlg->CatChoosePhone()->Edit()->Widget(), aText);
    }
    // The events of a release that frees the form.
    static void Settle()
    {
        // Closing does not finish at once, so tests call this before they check that PhoneDlg() is
        // null.
        QCoreApplication::sendPostedEvents();
        CheckSynchronize();
    }
};

// Opens the dialog once for each pair of mode and state and checks what was sent before any button
// is touched.
TEST_F(FormRedirectDlgTest, OpeningCodesByModeAndState)
{
    struct TRow
    {
        TPhoneDlgType Type;
        int State;
        QStringList Codes;
        QString Caption;
    };
    const TRow rows[] = {
        {pdtRedirect, 1, {QStringLiteral("##")}, QStringLiteral("Перевести...")},
        {pdtRedirect, -1, {QStringLiteral("*##")}, QStringLiteral("Перевести...")},
        {pdtRedirect, 0, {}, QStringLiteral("Перевести...")},
        {pdtConf, 0, {QStringLiteral("#7#5")}, QStringLiteral("Подключить...")},
        {pdtConf, 1, {QStringLiteral("#7#5")}, QStringLiteral("Подключить...")},
        {pdtConf, -1, {QStringLiteral("*#7#5")}, QStringLiteral("Подключить...")},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.State);
        // The fake call is shared by all rows, so the records of the row before are dropped.
        Call.Codes.clear();
        Call.Mutes.clear();
        // Must be set before Open, since the opening codes are chosen during it.
        Call.State = row.State;
        TFormRedirectDlg *dlg = Open(row.Type);
        EXPECT_EQ(Call.Codes, row.Codes);
        // Opening makes exactly one mute call, and it switches the mute off, in both modes and in
        // all three states.
        EXPECT_EQ(Call.Mutes, std::vector<bool>{false});
        EXPECT_EQ(dlg->Caption(), row.Caption);
        // Just the beginning is compared; the words after "ОК - " are left unchecked.
        EXPECT_TRUE(dlg->lHelpTop->Caption().startsWith(QStringLiteral("Наберите номер и нажмите кнопку \"Позвонить\". ОК - ")));
        // The dialog's buttons read as every other dialog's.
        EXPECT_EQ(dlg->bOk->Caption(), QStringLiteral("OK"));
        // The number field is empty at this point, so there is nothing to call.
        EXPECT_FALSE(dlg->bCall->Enabled());
        // Each row needs a dialog of its own, opened under its own state, so this one is closed
        // and its events are run before the next.
        ClosePhoneDlg();
        Settle();
        EXPECT_EQ(PhoneDlg(), nullptr);
    }
}

// The state stays 0 here, so a conference row starts with its opening "#7#5" and a transfer row
// with nothing. Calling sends the number with "#9". OK then sends "#3" for a transfer or "#7" for
// a conference, and Cancel sends "#4" or "#8".
TEST_F(FormRedirectDlgTest, ButtonsSendTheCodesOfTheMode)
{
    // aOkOnly confirms a number that was not called first, so the number, "#9" and the confirming
    // code leave in one string: "205#9#3". aEmptyOk presses OK with no number: nothing is sent,
    // yet the dialog still closes.
    enum TAction { aCallThenOk, aOkOnly, aCancel, aCloseBox, aEmptyOk };
    struct TRow
    {
        TPhoneDlgType Type;
        TAction Action;
        QStringList Codes;
    };
    const TRow rows[] = {
        {pdtRedirect, aCallThenOk, {QStringLiteral("205#9"), QStringLiteral("#3")}},
        {pdtConf, aCallThenOk, {QStringLiteral("#7#5"), QStringLiteral("205#9"), QStringLiteral("#7")}},
        {pdtRedirect, aOkOnly, {QStringLiteral("205#9#3")}},
        {pdtConf, aOkOnly, {QStringLiteral("#7#5"), QStringLiteral("205#9#7")}},
        {pdtRedirect, aCancel, {QStringLiteral("#4")}},
        {pdtConf, aCancel, {QStringLiteral("#7#5"), QStringLiteral("#8")}},
        {pdtRedirect, aCloseBox, {QStringLiteral("205#9"), QStringLiteral("#4")}},
        {pdtConf, aCloseBox, {QStringLiteral("#7#5"), QStringLiteral("205#9"), QStringLiteral("#8")}},
        {pdtRedirect, aEmptyOk, {}},
    };
    for (const TRow &row : rows) {
        // The trace number holds the action in the tens and the mode in the units, so aCancel
        // shows as 20 plus the mode's value.
        SCOPED_TRACE(static_cast<int>(row.Action) * 10 + row.Type);
        Call.Codes.clear();
        TFormRedirectDlg *dlg = Open(row.Type);
        switch (row.Action) {
        case aCallThenOk:
            Type(dlg, QStringLiteral("205"));
            EXPECT_TRUE(dlg->bCall->Enabled());
            Click(dlg->bCall);
            // Once the number is called the button goes off, until the field changes again.
            EXPECT_FALSE(dlg->bCall->Enabled());
            Click(dlg->bOk);
            break;
        case aOkOnly:
            Type(dlg, QStringLiteral("205"));
            Click(dlg->bOk);
            break;
        case aCancel: Click(dlg->bCancel); break;
        case aCloseBox:
            Type(dlg, QStringLiteral("205"));
            Click(dlg->bCall);
            // Closing the widget sends it a close event, as the window's close box does. The codes
            // expected are those of Cancel, after the call already made.
            dlg->Widget()->close();
            break;
        case aEmptyOk: Click(dlg->bOk); break;
        }
        Settle();
        EXPECT_EQ(Call.Codes, row.Codes);
        EXPECT_EQ(PhoneDlg(), nullptr);
    }
}

// Changing the number after a call withdraws the called state, and the next call first sends "#5"
// for the one before.
TEST_F(FormRedirectDlgTest, CallingASecondNumberDropsTheFirst)
{
    TFormRedirectDlg *dlg = Open(pdtRedirect);
    Type(dlg, QStringLiteral("201"));
    Click(dlg->bCall);
    ASSERT_TRUE(dlg->CallClicked());
    // The field changed: the new number is not called yet, but the first one was.
    QTest::keyClick(dlg->CatChoosePhone()->Edit()->Widget(), Qt::Key_Backspace);
    // Backspace left "20", so this makes the number "202".
    Type(dlg, QStringLiteral("2"));
    EXPECT_FALSE(dlg->CallClicked());
    EXPECT_TRUE(dlg->bCall->Enabled());
    Click(dlg->bCall);
    // "#5" has to stand between the two numbers: the first call is dropped before the second is
    // dialled, not when the field is edited.
    EXPECT_EQ(Call.Codes, (QStringList{QStringLiteral("201#9"), QStringLiteral("#5"), QStringLiteral("202#9")}));
    Click(dlg->bOk);
    Settle();
    // The number was already called, so OK adds the confirming code alone and does not dial "202"
    // again.
    EXPECT_EQ(Call.Codes.last(), QStringLiteral("#3"));
}

TEST_F(FormRedirectDlgTest, EnterCallsThenConfirms)
{
    TFormRedirectDlg *dlg = Open(pdtConf);
    // Drops the opening "#7#5", so the lists below hold what Enter sends and nothing else.
    Call.Codes.clear();
    QWidget *edit = dlg->CatChoosePhone()->Edit()->Widget();
    // Enter on an empty field does nothing.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(Call.Codes.isEmpty());
    Type(dlg, QStringLiteral("77"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Call.Codes, QStringList{QStringLiteral("77#9")});
    // The first Enter acts as the Call button and must leave the dialog open.
    ASSERT_NE(PhoneDlg(), nullptr);
    // The same key now acts as OK, because the number in the field has been called: it sends "#7"
    // and closes the dialog.
    QTest::keyClick(edit, Qt::Key_Return);
    Settle();
    EXPECT_EQ(Call.Codes, (QStringList{QStringLiteral("77#9"), QStringLiteral("#7")}));
    EXPECT_EQ(PhoneDlg(), nullptr);
}

TEST_F(FormRedirectDlgTest, PhoneKeysGoToTheOpenDialog)
{
    // With no dialog open the key is reported as not taken, so the caller can handle it in another
    // way.
    EXPECT_FALSE(PhoneDlgKeyPressed(spk1));
    TFormRedirectDlg *dlg = Open(pdtRedirect);
    for (TSysPhoneKeys key : {spk3, spk0, spkStar, spk9})
        EXPECT_TRUE(PhoneDlgKeyPressed(key));
    // Digits and the star are typed into the number field in the order pressed: 3, 0, star, 9.
    EXPECT_EQ(dlg->CatChoosePhone()->Text(), QStringLiteral("30*9"));
    // The hold key (and every other one) is taken and does nothing.
    for (TSysPhoneKeys key : {spkHold, spkRefer, spkVolumeUp, spkOffHookHangUp})
        EXPECT_TRUE(PhoneDlgKeyPressed(key));
    EXPECT_TRUE(Call.Codes.isEmpty());
    EXPECT_EQ(PhoneDlg(), dlg);
    // The pound key works as the Call button and is not typed: the number "30*9" leaves with "#9"
    // behind it.
    EXPECT_TRUE(PhoneDlgKeyPressed(spkPound));
    EXPECT_EQ(Call.Codes, QStringList{QStringLiteral("30*9#9")});
    // The reject key works as Cancel, so a transfer sends "#4" and closes.
    EXPECT_TRUE(PhoneDlgKeyPressed(spkReject));
    Settle();
    EXPECT_EQ(Call.Codes, (QStringList{QStringLiteral("30*9#9"), QStringLiteral("#4")}));
    EXPECT_EQ(PhoneDlg(), nullptr);
}

TEST_F(FormRedirectDlgTest, WithoutACallNothingIsSentAndCallStaysEnabled)
{
    // With an active call this state would send "##" on opening. The empty list at the end
    // therefore covers the opening codes as well as the button.
    Call.State = 1;
    Call.Active = false;
    TFormRedirectDlg *dlg = Open(pdtRedirect);
    Type(dlg, QStringLiteral("5"));
    Click(dlg->bCall);
    // The call did not go out, so the dialog must not count it as made: the button can still be
    // pressed, and OK would not take the number as called.
    EXPECT_TRUE(dlg->bCall->Enabled());
    EXPECT_FALSE(dlg->CallClicked());
    EXPECT_TRUE(Call.Codes.isEmpty());
    EXPECT_TRUE(Call.Mutes.empty());
}

// Closing through ClosePhoneDlg differs from the close box: after a call the box sends "#4", while
// here the list stops at the number that was called.
TEST_F(FormRedirectDlgTest, ClosedFromOutsideSendsNothing)
{
    TFormRedirectDlg *dlg = Open(pdtRedirect);
    Type(dlg, QStringLiteral("5"));
    Click(dlg->bCall);
    ClosePhoneDlg();
    Settle();
    EXPECT_EQ(Call.Codes, QStringList{QStringLiteral("5#9")});
    EXPECT_EQ(PhoneDlg(), nullptr);
}

TEST_F(FormRedirectDlgTest, ModalRunEndsWithTheButton)
{
    // The timer is queued before the modal run starts, because ShowPhoneDlg does not return until
    // the dialog ends. The lambda is then run by the event loop inside it and presses the button
    // from there.
    QTimer::singleShot(0, [this] {
        TFormRedirectDlg *dlg = PhoneDlg();
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(dlg->Modal());
        Type(dlg, QStringLiteral("42"));
        Click(dlg->bOk);
    });
    // The click on OK inside the lambda ends the modal loop and becomes the result returned here.
    EXPECT_EQ(ShowPhoneDlg(pdtRedirect, Context()), mrOk);
    Settle();
    EXPECT_EQ(Call.Codes, QStringList{QStringLiteral("42#9#3")});
    EXPECT_EQ(PhoneDlg(), nullptr);
}

TEST_F(FormRedirectDlgTest, FavouritesShownReadOnly)
{
    TFormRedirectDlg *dlg = Open(pdtConf);
    ASSERT_NE(dlg->FavElementsVTV(), nullptr);
    EXPECT_TRUE(dlg->FavElementsVTV()->ReadOnly);
    // The single item comes from the one tag that SetUp puts on the online object.
    ASSERT_EQ(dlg->FavElementsVTV()->Count(), 1);
    EXPECT_EQ(dlg->FavElementsVTV()->GetItemByXY(0, 0)->Element()->GetViewName(), QStringLiteral("Анна Смирнова"));
}

TEST_F(FormRedirectDlgTest, AFavouriteBecomesTheTarget)
{
    TFormRedirectDlg *dlg = Open(pdtRedirect);
    TFavElementsVTV *grid = dlg->FavElementsVTV();
    TBaseElement *anna = Client->GetCatalogByID(2)->GetElementByID(1002);
    ASSERT_NE(anna, nullptr);
    // A click on the favourite's cell selects it in the number field.
    TExVSTree *tree = grid->Tree();
    // The cell's rectangle is asked from the tree, so the click at its centre does not depend on
    // column widths or row heights.
    const TRect cell = tree->GetDisplayRect(tree->GetFirst(), 0, false);
    QTest::mouseClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
    EXPECT_EQ(grid->GetFocusedElement(), anna);
    // The same element object is expected in the grid and in the number field, as both work on the
    // fixture's client.
    EXPECT_EQ(dlg->CatChoosePhone()->SelectedElement(), anna);
    // The grid's call procedure: the element, the number given, then a call.
    ASSERT_TRUE(static_cast<bool>(grid->ForceCallToProc));
    // The number is passed in and replaces whatever the click put in the field. The call follows
    // without a press of the Call button.
    grid->ForceCallToProc(grid, anna, QStringLiteral("301"));
    EXPECT_EQ(dlg->CatChoosePhone()->Text(), QStringLiteral("301"));
    // There is no "#5" in front, since selecting the favourite by a click had not called anyone.
    EXPECT_EQ(Call.Codes, QStringList{QStringLiteral("301#9")});
    EXPECT_TRUE(dlg->CallClicked());
}

} // namespace
