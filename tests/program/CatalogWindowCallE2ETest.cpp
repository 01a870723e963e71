// The catalogue window's phone button in the running program, signed in as 1001 to the test
// server with the phone allowed and registered at the test SIP server: the button beside a
// colleague drops down the call to him, his number opens the program's phone window on him,
// and Enter there calls him (baresip answers as 1002).
#include "program/KYTApplication.h"
#include "SDK/AppPaths.h"
#include "program/ProgramLinks.h"

#include "SDK/Controls/DDEdit.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "platform/AudioDevices.h"
#include "platform/ui/Menus.h"
#include "tests/program/PhoneProgram.h"
#include "tests/program/BaresipPeer.h"
#include "tests/program/ClientProcess.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestSip.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class CatalogWindowCallE2E : public programtest::TPhoneProgramTest
{
protected:
    // Anna's inner number is her phone's; the organisation has its portal.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartPhoneProgram(
            QStringLiteral("el 2 1002 Анна Петрова | <internal_number>1002</internal_number>\n"
                           "el 7 950 REALTY_URLS | <KYT_SETTINGS_TYPE>REALTY_URLS</KYT_SETTINGS_TYPE>"
                           "<darvourl>https://portal.example/?u=__ID__</darvourl>\n"),
            {QStringLiteral("1002")}));
    }
    // The catalogue window open on the colleague, chosen with a real click on his row.
    TFormCatalogue *OpenOnColleague(Integer aID)
    {
        TBaseCatalogClient *client = FForm->CatalogClient();
        if (!kyttest::WaitUntil([&] {
                const TBaseCatalog *cat = client->GetCatalogByID(2);
                const TBaseElement *e = cat ? cat->GetElementByID(aID) : nullptr;
                return e && !e->IsUnknown();
            }, 30000))
            return nullptr;
        TBaseElement *colleague = client->GetCatalogByID(2)->GetElementByID(aID);
        TCatalogViewer *viewer = FProgram->Links().CatalogViewer();
        if (!viewer)
            return nullptr;
        viewer->ActiveForm();
        TFormCatalogue *window = viewer->Form();
        if (!window || !kyttest::WaitUntil([&] { return window->Visible(); }, 30000))
            return nullptr;
        TBaseVirtualTree *tree = window->CatTree()->VirtualTree();
        PVirtualNode node = nullptr;
        if (!kyttest::WaitUntil([&] {
                window->CatTree()->ExpandAll();
                for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
                    if (TTreeElementObject *obj = GetTreeElementObject(tree, n); obj && obj->Element() == colleague)
                        node = n;
                return node != nullptr;
            }, 30000))
            return nullptr;
        tree->ScrollIntoView(node, false, false);
        const TRect r = tree->GetDisplayRect(node, NoColumn, true);
        const QPoint at(r.Left + 3, r.Top + r.Height() / 2);
        QTest::mouseMove(tree->Widget(), at);
        QTest::mouseClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
        return kyttest::WaitUntil([&] { return window->LastSelectedObj() == colleague; }) ? window : nullptr;
    }

    QTemporaryDir FPeerDir;
};

TEST_F(CatalogWindowCallE2E, ThePhoneButtonCallsTheColleague)
{
    TSipPhoneCtrl *phone = SipPhoneCtrl();
    ASSERT_NE(phone, nullptr);
    Register(phone);
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->CanShowPhoneRelatedItems(); }, 30000));
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("baresip")).isEmpty()) << "baresip (Debian baresip-core) is needed";
    programtest::TBaresipPeer peer;
    ASSERT_TRUE(peer.Start(FPeerDir.path(), FSip.Port(), QStringLiteral("1002"), QStringLiteral("peer-secret")));
    ASSERT_TRUE(kyttest::WaitUntil([this] { return FSip.Registered(QStringLiteral("1002")); }, 20000));

    TFormCatalogue *window = OpenOnColleague(1002);
    ASSERT_NE(window, nullptr);
    TBaseElement *anna = window->LastSelectedObj();
    ASSERT_TRUE(window->PhoneButton()->Visible());
    QWidget *button = window->PhoneButton()->Widget();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    // The drop-down's call item lists her number.
    TMenuItem *call = window->CallToMenu()->Items()->Items(0);
    window->CallToMenu()->CloseMenu();
    ASSERT_TRUE(call->Visible());
    EXPECT_EQ(call->Caption(), QStringLiteral("Позвонить \"") + anna->ViewName() + QLatin1Char('"'));
    ASSERT_EQ(call->Count(), 1);
    EXPECT_EQ(call->Items(0)->Caption(), QStringLiteral("1002"));
    call->Items(0)->Click();

    // The program's phone window comes up on her and her number; Enter calls her.
    TFormKYTSIPPhone *phoneWindow = SipPhoneWindow();
    ASSERT_NE(phoneWindow, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([phoneWindow] { return phoneWindow->Visible(); }, 5000));
    TCatChoosePhone *field = phoneWindow->CatChoosePhone();
    EXPECT_EQ(field->SelectedElement(), anna);
    EXPECT_EQ(field->Text(), QStringLiteral("1002"));
    QWidget *edit = field->Edit()->Widget();
    // A number called before may be offered under the field: Enter first closes that list.
    if (field->Edit()->ListVisible())
        QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(kyttest::WaitUntil(
        [phone] {
            TSipJobCallBase *active = phone->SIPvoip().ActiveCall();
            return active && active->PhoneState() == tsTalking && phone->PhoneState() == psTalking;
        },
        30000));
    EXPECT_EQ(phone->SIPvoip().ActiveCall()->Uri, QStringLiteral("sip:1002@127.0.0.1"));
    EXPECT_EQ(static_cast<TBaseElement *>(phone->SIPvoip().ActiveCall()->ElementObj), anna);
    // Escape in the phone window hangs up.
    kyttest::Pump(300);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(kyttest::WaitUntil([phone] { return phone->SIPvoip().ActiveJob() == nullptr; }, 30000));
}

} // namespace
