// The contact-group choice dialog over a contact list of its own, driven by real input.
#include "ZUD/Shell/FormGetFolder.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TFolderServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                  TSessionServices, TCatalogServices, TShellServices>;

// Holds what one dialog test needs and takes it apart in a fixed order. The services are declared
// first, so the log file and the contact list are created while they already exist. Open gives the
// dialog the address of List, so the dialog has to be gone before the list is.
struct TFolderSide
{
    TFolderSide() { List.SetLoaded(true); }
    ~TFolderSide()
    {
        // A test that stops early leaves its dialog open. Release does not have to finish at once,
        // so the wait runs until the QPointer has emptied, and only then is the list behind the
        // dialog destroyed.
        if (Form && Owner) {
            Owner->Release();
            kyttest::WaitUntil([&] { return Form.isNull(); });
        }
        // Reset by hand because members are otherwise destroyed after this body, which would put
        // the list after the services. From here on List refers to nothing.
        ListOwner.reset();
        DoneKYTHandler();
        Log.reset();
        Services.reset();
        FreeResourceImages();
    }
    TFormGetFolder *Open(std::vector<TGetFolderPerson> aPeople, const TBaseElement *aParent = nullptr)
    {
        auto *f = new TFormGetFolder();
        kyttest::UseTestFont(f->Font(), -13);
        // Both are taken before InitForm, since with groups hidden the dialog finishes without a
        // window and FormAlive must be able to see it go.
        Form = f->Widget();
        Owner = f;
        f->InitForm(&List, aParent, std::move(aPeople));
        return f;
    }
    bool FormAlive() const { return !Form.isNull(); }

    std::unique_ptr<TFolderServices> Services = std::make_unique<TFolderServices>();
    std::unique_ptr<shelltest::TLogFile> Log = std::make_unique<shelltest::TLogFile>();
    std::unique_ptr<TBaseContactList> ListOwner = std::make_unique<TBaseContactList>();
    TBaseContactList &List = *ListOwner;
    QPointer<QWidget> Form;
    TFormGetFolder *Owner = nullptr; // valid while Form is
};

TGetFolderPerson Person(Cardinal aID, const TBaseElement *aDepartment = nullptr, const TBaseElement *aParent = nullptr,
                        const QString &aOrg = QString())
{
    return TGetFolderPerson{aID, aDepartment, aParent, aOrg};
}

// Each character travels as the text of an event with an unknown key code, so Cyrillic needs no
// key mapping. The text goes to the given widget at its caret; a caller that wants to replace the
// old text selects it first.
void TypeText(QWidget *aWidget, const QString &aText)
{
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

} // namespace

TEST(FormGetFolderTest, AnEmptyGroupListOpensOnTheTypedNameWithTheListDisabled)
{
    TFolderSide s;
    // The person has neither department nor organisation, so the proposed name falls back to
    // "Сотрудники".
    TFormGetFolder *f = s.Open({Person(4001)});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f->Widget()));
    EXPECT_TRUE(f->rbNew->Checked());
    EXPECT_FALSE(f->rbExsisted->Enabled());
    EXPECT_FALSE(f->cbFolder->Enabled());
    EXPECT_EQ(f->eFolder->Text(), QStringLiteral("Сотрудники"));
    QTest::mouseClick(f->bOk->Widget(), Qt::LeftButton);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !s.FormAlive(); }));
    const TBaseUser *u = s.List.GetUserByID(4001);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Parent()->ElName(), QStringLiteral("Сотрудники"));
}

TEST(FormGetFolderTest, TheUnknownContactsGroupIsRefusedWithAnErrorThatTheNextEditClears)
{
    TFolderSide s;
    s.List.AddGroup(QStringLiteral("Работа"), 5000);
    TFormGetFolder *f = s.Open({Person(4001), Person(4002)});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f->Widget()));
    EXPECT_TRUE(f->rbExsisted->Enabled());
    // Taken before the error appears, so that the growth of the dialog can be compared with the
    // shift of its button.
    const Integer height = f->ClientHeight();
    const Integer okTop = f->bOk->Top();
    QTest::mouseClick(f->eFolder->Widget(), Qt::LeftButton);
    EXPECT_TRUE(f->rbNew->Checked()); // entering the edit chooses the typed name
    // Selects the proposed name so that the typed text replaces it. The spaces round the new name
    // are deliberate: the error quotes it without them, so padding does not get past the refusal.
    QTest::keyClick(f->eFolder->Widget(), Qt::Key_A, Qt::ControlModifier);
    TypeText(f->eFolder->Widget(), QStringLiteral(" Прочие контакты "));
    QTest::mouseClick(f->bOk->Widget(), Qt::LeftButton);
    // Fatal on failure, because the lines below use f, which is no longer valid once the dialog
    // has closed.
    ASSERT_TRUE(s.FormAlive());
    EXPECT_EQ(f->ErrorText(), QStringLiteral("Нельзя добавлять пользователя в группу \"Прочие контакты\""));
    EXPECT_GT(f->ClientHeight(), height);
    EXPECT_EQ(f->bOk->Top() - okTop, f->ClientHeight() - height); // the buttons keep to the bottom
    EXPECT_EQ(s.List.GetUserByID(4001), nullptr);
    TypeText(f->eFolder->Widget(), QStringLiteral("x"));
    EXPECT_TRUE(f->ErrorText().isEmpty());
    EXPECT_EQ(f->ClientHeight(), height);
    QTest::mouseClick(f->bCancel->Widget(), Qt::LeftButton);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !s.FormAlive(); }));
    EXPECT_EQ(s.List.GetUserByID(4001), nullptr);
}

TEST(FormGetFolderTest, WithGroupsHiddenNoWindowOpensAndThePeopleGoToTheSystemGroup)
{
    TFolderSide s;
    s.List.AddGroup(QStringLiteral("Работа"), 5000);
    // Set before the dialog is initialised. The group added above shows that an existing ordinary
    // group is not picked: both people land in the system group instead.
    s.List.SetShowGroups(false);
    s.Open({Person(4001), Person(4002)});
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !s.FormAlive(); }));
    for (Cardinal id : {4001u, 4002u}) {
        const TBaseUser *u = s.List.GetUserByID(id);
        ASSERT_NE(u, nullptr) << id;
        EXPECT_EQ(u->Parent()->ID(), CONTACT_GROUP_SYSTEM);
    }
}

TEST(FormGetFolderTest, TheProposalFollowsTheSharedDepartmentElseTheOrganisation)
{
    // The departments stand outside the contact list. The group added below is also called "Склад"
    // but has ID 5000, not 11, so the match can only come from the name.
    TBaseElement sales(nullptr, 10), stock(nullptr, 11);
    sales.SetElName(QStringLiteral("Отдел продаж"));
    stock.SetElName(QStringLiteral("Склад"));
    struct TCase
    {
        const char *Name;
        std::vector<TGetFolderPerson> People;
        const char *WantName;
        bool WantExisting;
    } cases[] = {
        {"one department, not a group", {Person(1, &sales), Person(2, &sales), Person(3)}, "Отдел продаж", false},
        {"the department is a group", {Person(1, &stock)}, "Склад", true},
        {"two departments, no organisation", {Person(1, &sales), Person(2, &stock)}, "Сотрудники", false},
        {"two departments, the first one's organisation",
         {Person(1, &sales, nullptr, QStringLiteral("Ромашка")), Person(2, &stock)},
         "Ромашка",
         false},
    };
    // A new side per case gives each one a fresh list; its destructor closes the dialog that the
    // case leaves open. In the first case the third person has no department, and that does not
    // break the agreement of the other two.
    for (const TCase &c : cases) {
        TFolderSide s;
        s.List.AddGroup(QStringLiteral("Склад"), 5000);
        TFormGetFolder *f = s.Open(c.People);
        EXPECT_EQ(f->FolderName(), QString::fromUtf8(c.WantName)) << c.Name;
        EXPECT_EQ(f->rbExsisted->Checked(), c.WantExisting) << c.Name;
    }
}
