// What the user set up is kept when he ends the running program (signed in to the test server
// as 1001) and is back when he signs in again: the contact list's own choices, and the
// catalogue pickers' recent and favourite elements kept with the history window's settings.
#include "program/ProgramLinks.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "tests/program/SignedInProgram.h"

namespace {

class ExitSettingsE2E : public programtest::TSignedInProgramTest
{
protected:
    void Restart()
    {
        FProgram.reset();
        FProgram = std::make_unique<TKYTApplication>();
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        ShowLoginOrAutoLogin(FForm->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000));
    }
};

TEST_F(ExitSettingsE2E, TheContactListsChoicesAndThePickersListsComeBackAfterTheUserEndsTheProgram)
{
    TBaseCatContainer *container = FProgram->Links().CatViewContainer();
    TContactList *list = FProgram->Links().FormContactContactList();
    ASSERT_NE(container, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(FProgram->Links().HistoryForm(), nullptr);
    for (Integer id : {1002, 1003})
        ASSERT_NE(FForm->CatalogClient()->EnsureElementByIDAndCatID(id, 2), nullptr);
    container->SetOwnElementsAsStr(QStringLiteral("2:1003,2:1002"));
    container->SetHotElementsAsStr(QStringLiteral("2:1002"));
    ASSERT_EQ(container->OwnElementsAsStr(), QStringLiteral("2:1003,2:1002"));
    ASSERT_FALSE(list->HideOfflineContacts());
    list->SetHideOfflineContacts(true);

    // Ended as the user ends it: the windows close and the settings are kept.
    ASSERT_TRUE(FProgram->MainForm()->TotalCloseQuery(nullptr, false, QStringLiteral("test")));
    Restart();
    container = FProgram->Links().CatViewContainer();
    list = FProgram->Links().FormContactContactList();
    ASSERT_NE(container, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->HideOfflineContacts());
    EXPECT_EQ(container->OwnElementsAsStr(), QStringLiteral("2:1003,2:1002"));
    EXPECT_EQ(container->HotElementsAsStr(), QStringLiteral("2:1002"));
}

// "Выход" closes every window before the program ends: the next start shows the contacts
// window as the user had it on screen then, shown or hidden.
TEST_F(ExitSettingsE2E, TheContactsWindowComesBackAsTheUserHadItWhenHeEndedTheProgram)
{
    for (const bool shown : {true, false}) {
        auto *contacts = dynamic_cast<TCustomForm *>(FProgram->Links().FormContactForm());
        ASSERT_NE(contacts, nullptr);
        if (shown)
            contacts->Show();
        else
            contacts->Close();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return contacts->Visible() == shown; }));
        ASSERT_TRUE(FProgram->MainForm()->TotalCloseQuery(nullptr, false, QStringLiteral("test")));
        Restart();
        contacts = dynamic_cast<TCustomForm *>(FProgram->Links().FormContactForm());
        ASSERT_NE(contacts, nullptr);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return contacts->Visible() == shown; })) << shown;
    }
}

} // namespace
