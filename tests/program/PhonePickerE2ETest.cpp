// The number field of the program's phone window offers numbers as they are typed, signed in
// as 1001 to the test server: a colleague's mobile number that came with his catalogue card
// and a number of the call history are listed for three typed digits, and the colleague's
// row chosen with the keys puts his number and his name in the field.
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "ZUD/Telephony/TelephonyServices.h"

#include "SDK/Controls/FSEdit.h"
#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "SDK/Controls/DDEdit.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/AudioDevices.h"
#include "platform/ui/StdCtrls.h"
#include "program/ProgramLinks.h"
#include "tests/program/PhoneProgram.h"
#include "tests/program/SignedInProgram.h"
#include "TestCatalogStore.h"
#include "TestSip.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>

namespace {

class PhonePickerE2E : public programtest::TPhoneProgramTest
{
protected:
    // Anna's card holds her mobile number.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartPhoneProgram(QStringLiteral("el 2 1002 Анна Петрова | <cellular>+79161234567</cellular>\n"), {}));
    }
    static QStringList Offered(TCatChoosePhone *aPicker)
    {
        QStringList r;
        if (TPopupListbox *list = aPicker->Edit()->ListBox(); list && aPicker->Edit()->ListVisible())
            for (Integer i = 0; i < list->Items().Count(); ++i)
                r << list->Items().Strings(i);
        return r;
    }
};

TEST_F(PhonePickerE2E, TheNumberFieldOffersACardsNumberAndTheCallHistoryAndTakesTheColleague)
{
    TSipPhoneCtrl *phone = SipPhoneCtrl();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->AllowedPhone(); }, 30000));
    TBaseCatalogClient *client = FForm->CatalogClient();
    TBaseElement *anna = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        TBaseCatalog *users = client->GetCatalogByID(2);
        anna = users ? users->GetElementByID(1002) : nullptr;
        return anna && !anna->IsUnknown();
    }, 30000));
    // The card's number is stored with the catalogue.
    TADOSimpleBridge *history = GetHistoryDBBridge();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return history->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM PHONES WHERE PH_ELID=? AND PH_CATID=?"), 0,
                                         TSQLParams{1002, 2}) == 1;
    }, 30000));
    // An earlier call to a number of nobody, as the phone writes it.
    ASSERT_TRUE(history->ExecuteSQL(
        QStringLiteral("INSERT INTO SIPCALLS (SC_ID, SC_ELID, SC_CATID, SC_DATE, SC_NUMBER, SC_SYNCSTATE) VALUES (?, ?, ?, ?, ?, ?)"),
        QString(), TSQLParams{1, 0, 0, 1700000000, QStringLiteral("84959161111"), 0}));

    // F12's action opens the phone window; its number field has the focus.
    TExActionList *actions = ExActionList();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->RunAction(QStringLiteral("actShowSIPPhone")));
    TFormKYTSIPPhone *window = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        window = SipPhoneWindow();
        return window && window->Visible();
    }));
    TCatChoosePhone *picker = window->CatChoosePhone();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->CatalogContainer(), FProgram->Links().CatViewContainer());
    QWidget *field = picker->Edit()->Widget();
    picker->Edit()->SetFocus();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return picker->Edit()->Focused(); }));

    for (QChar ch : QStringLiteral("916")) {
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    ASSERT_TRUE(kyttest::WaitUntil([&] { return picker->Edit()->ListVisible(); }));
    const QStringList offered = Offered(picker);
    ASSERT_EQ(offered.size(), 2) << offered.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(offered[0].startsWith(QStringLiteral("2:1002;"))) << offered[0].toStdString();
    EXPECT_EQ(offered[1], QStringLiteral("0:0;84959161111"));

    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(picker->Text(), offered[0].mid(offered[0].indexOf(QLatin1Char(';')) + 1));
    EXPECT_EQ(picker->SelectedElement(), anna);
    EXPECT_EQ(picker->Edit()->StaticText(), QStringLiteral("<Анна Петрова>"));
}

} // namespace
