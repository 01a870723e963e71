// The phone picker on a plain form: its type-ahead numbers from the phone book, the stored
// numbers and the call history, choosing them, typing a number, and its drop-down rows.
#include "ZUD/CatalogViews/CatChoosePhone.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TChoosePhoneServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                      TSessionServices, TCatalogServices, TUIServicesSet>;

// Each test gets a phone book and user catalogue on a temporary database, a separate history
// database, and a form holding one picker. Contact, User and Call fill the three sources of
// numbers. Show and Type then drive the picker with window focus and key events, and Offered reads
// the open list. Entries takes the shorter way: it sets the text and asks the picker for its rows,
// with no window shown. The picker reaches the data through FContainer, which points at FClient,
// which in turn uses the bridge of FHistory, so these objects must outlive the form.
class CatChoosePhoneTest : public ::testing::Test
{
protected:
    // The order matters. The services come first, the catalogue classes are registered before any
    // catalogue is created, and the history bridge is set before the catalogues and the picker use
    // it. A failed ASSERT here skips the test body, but TearDown still runs, so it has to cope
    // with members that are still null.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FHistoryDir.isValid());
        FServices = std::make_unique<TChoosePhoneServices>();
        RegisterDirectoryClasses();
        RegisterPhoneContactsCatalog();
        AcquireResourceImages(16);
        FClient = std::make_unique<TBaseCatalogClient>();
        FClient->SetDbPath(FDir.path());
        ASSERT_TRUE(FClient->OpenDB());
        FHistory = std::make_unique<THistoryDatabase>();
        ASSERT_TRUE(FHistory->OnUserChanged(FHistoryDir.path(), 1001, false));
        FClient->SetUserBridge(FHistory->Bridge());
        FUsers = FClient->EnsureExsistCatalog(2);
        FClient->EnsureExsistCatalog(1);
        // The cast gives null unless the registration above made this id create a
        // TPhoneCntCatalog, so the assertion stops the test before Contact can use a null book.
        FBook = dynamic_cast<TPhoneCntCatalog *>(FClient->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID));
        ASSERT_NE(FBook, nullptr);
        FContainer = std::make_unique<TBaseCatContainer>();
        FContainer->SetCatalogClient(FClient.get());
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(100, 100, 360, 120);
        kyttest::UseTestFont(FForm->Font(), -13);
        FPicker = new TCatChoosePhone(FForm.get());
        FPicker->SetParent(FForm.get());
        FPicker->SetBounds(10, 10, 300, 22);
        FPicker->SetCatalogContainer(FContainer.get());
        // Records each element the picker reports, so a test can look at the last one after
        // typing.
        FPicker->OnSelected = [this](TComponent *, TComponent *, TBaseElement *aElement) { FSelected.push_back(aElement); };
    }
    // Takes things down against the order of SetUp: the form with its picker before the container,
    // the container before the client it points at, and the client before the history whose bridge
    // it was given. Resetting a null pointer does nothing, so this also works after a SetUp that
    // stopped early.
    void TearDown() override
    {
        FForm.reset();
        FContainer.reset();
        FClient.reset();
        FHistory.reset();
        // The registration is made on the class and not on FClient, so it would outlast this test
        // if it were not cleared here.
        TBaseCatalogClient::RegisterCatalogClass(PHONE_CONTACTS_CAT_ID, nullptr);
        DoneKYTHandler();
        FreeResourceImages();
        FServices.reset();
    }
    // Adds a phone book entry with empty content and then gives it XML built from the numbers in
    // the order passed. That order counts: the drop-down test expects the first number to be the
    // one put in the edit. The static_cast relies on the book creating TPhoneCntElement objects.
    TPhoneCntElement *Contact(Integer aID, const QString &aName, std::initializer_list<std::pair<QString, TPhoneType>> aPhones)
    {
        auto *e = static_cast<TPhoneCntElement *>(FBook->AddElement(aID, aName, QString(), 0));
        TPhoneNumbers numbers;
        for (const auto &[n, t] : aPhones)
            numbers.AddPhoneNumb(n, t);
        e->SetDBContent(MakePhoneContactXML(aName, QString(), QString(), numbers, ptOther));
        return e;
    }
    // Adds a user whose numbers are rows of the PHONES table in the history database, not part of
    // the element's content. PH_IID counts from 0 within one call, so {"7001", "8079"} gives rows
    // 0 and 1. PH_CATID is the fixed 2 of the FUsers catalogue, and PH_NUMB7 must be the
    // GetPhoneTail7 of the same number.
    TBaseElement *User(Integer aID, const QString &aName, std::initializer_list<QString> aNumbers)
    {
        TBaseElement *e = FUsers->AddElement(aID, aName, QString(), 0);
        Integer iid = 0;
        for (const QString &n : aNumbers)
            EXPECT_TRUE(FHistory->Bridge()->ExecuteSQL(
                QStringLiteral("INSERT INTO PHONES (PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_DELST, PH_NUMB, PH_NUMB7) VALUES (?, ?, 2, ?, 0, ?, ?)"),
                QString(), TSQLParams{iid++, aID, static_cast<int>(ptWork), n, GetPhoneTail7(n)}));
        return e;
    }
    // Adds one call to the history. A call of no element has 0 for both ids and is later offered
    // as "0:0;number". The parameters take the catalogue before the element, while the SQL names
    // SC_ELID first, so the values are swapped in the parameter list.
    void Call(Integer aID, Integer aCatID, Integer aElID, const QString &aNumber, Integer aDate, Integer aSync = 0)
    {
        EXPECT_TRUE(FHistory->Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO SIPCALLS (SC_ID, SC_ELID, SC_CATID, SC_DATE, SC_NUMBER, SC_SYNCSTATE) VALUES (?, ?, ?, ?, ?, ?)"),
            QString(), TSQLParams{aID, aElID, aCatID, aDate, aNumber, aSync}));
    }
    // Shows the form and waits for the focus, which the window system may give late. An ASSERT in
    // a helper returns from the helper alone, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void Show()
    {
        FForm->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FForm->Widget()));
        FPicker->Edit()->SetFocus();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FPicker->Edit()->Focused(); }));
    }
    void Type(const QString &aText)
    {
        // The character travels as the text of the event under an unknown key code, so "+" and
        // digits need no mapping to keys.
        for (QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, FPicker->Edit()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, FPicker->Edit()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    QStringList Offered() const
    {
        // A list that was never made and one that is hidden both give an empty result.
        QStringList r;
        if (TPopupListbox *list = FPicker->Edit()->ListBox(); list && FPicker->Edit()->ListVisible())
            for (Integer i = 0; i < list->Items().Count(); ++i)
                r << list->Items().Strings(i);
        return r;
    }
    QStringList Entries(const QString &aText)
    {
        // The text has to be set first, as the call below passes none and the rows depend on it. A
        // row reads "catalogue:element;number", so "2:10;7001" is number 7001 of element 10 in
        // catalogue 2.
        FPicker->SetText(aText);
        TDropItems items;
        FPicker->FillPhoneList(nullptr, items);
        return items.Strings;
    }

    // Members are destroyed in reverse order, so the two directories, declared first, go after the
    // databases kept in them.
    QTemporaryDir FDir;
    QTemporaryDir FHistoryDir;
    std::unique_ptr<TChoosePhoneServices> FServices;
    std::unique_ptr<TBaseCatalogClient> FClient;
    std::unique_ptr<THistoryDatabase> FHistory;
    // FUsers and FBook are plain pointers obtained from FClient and are used only while it exists.
    TBaseCatalog *FUsers = nullptr;
    TPhoneCntCatalog *FBook = nullptr;
    std::unique_ptr<TBaseCatContainer> FContainer;
    std::unique_ptr<TForm> FForm;
    TCatChoosePhone *FPicker = nullptr;
    std::vector<TBaseElement *> FSelected;
};

// The order of the sources, the one-character rule of the stored numbers, the history's
// order, repeats and its stop at 20, and typed LIKE wildcards taken literally.
TEST_F(CatChoosePhoneTest, TypeAheadListsBookStoredAndHistoryNumbersInOrder)
{
    // The numbers are picked to tell the rules apart for "7": 5557 merely contains it and is
    // offered from the book, while the stored 8079 and 1_7% contain it without starting with it
    // and are left out.
    Contact(1, QStringLiteral("Книга"), {{QStringLiteral("5557"), ptMobile}, {QStringLiteral("123"), ptHome}});
    User(10, QStringLiteral("Иван"), {QStringLiteral("7001"), QStringLiteral("8079"), QStringLiteral("1_7%")});
    // Of these five calls two numbers remain: 9990 from its newer row at 300, then 7001 at 100.
    // The empty number and the row with sync state 2 are the two newest, so they would come first
    // if they were not dropped.
    Call(1, 2, 10, QStringLiteral("7001"), 100);
    Call(2, 0, 0, QStringLiteral("9990"), 300);
    Call(3, 0, 0, QString(), 400);
    Call(4, 0, 0, QStringLiteral("9990"), 200);
    Call(5, 0, 0, QStringLiteral("4444"), 500, 2);

    // The history rows are not matched against the text: 9990 is offered for "79" and "_7%" though
    // it contains neither. 7001 shows up from the history only where the stored numbers have not
    // offered it already, so it comes second for "7" but last for "79". An empty text offers
    // nothing, not even the history.
    const struct
    {
        QString Text;
        QStringList Expected;
    } cases[] = {
        // One character: stored numbers starting with it, the book's containing it.
        // The history follows, newest first, without repeats, empty or synchronised-away rows.
        {QStringLiteral("7"), {QStringLiteral("24:1;5557"), QStringLiteral("2:10;7001"), QStringLiteral("0:0;9990")}},
        // More: anywhere.
        {QStringLiteral("79"), {QStringLiteral("2:10;8079"), QStringLiteral("0:0;9990"), QStringLiteral("2:10;7001")}},
        // Wildcards typed are plain characters.
        {QStringLiteral("_7%"), {QStringLiteral("2:10;1_7%"), QStringLiteral("0:0;9990"), QStringLiteral("2:10;7001")}},
        {QString(), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Entries(c.Text), c.Expected) << c.Text.toStdString();
}

// The history reading stops at 20 entries, but adds at least one when 20 stand already.
TEST_F(CatChoosePhoneTest, CallHistoryStopsAtTwentyAfterAnAddition)
{
    // The index is padded to two digits, giving 5000 to 5029, and the dates rise with it, so 5029
    // is the newest call.
    for (Integer i = 0; i < 30; ++i)
        Call(i + 1, 0, 0, QStringLiteral("50%1").arg(i, 2, 10, QLatin1Char('0')), 1000 + i);
    QStringList list;
    // The 20 newest of the 30 calls are read, which makes 5029 the first entry.
    ReadCallHistory(FHistory->Bridge(), list, 20);
    ASSERT_EQ(list.size(), 20);
    EXPECT_EQ(list.first(), QStringLiteral("0:0;5029"));
    QStringList full;
    // The list starts with 25 entries, already past the limit. The limit applies to the whole list
    // and is looked at after an addition, so exactly one call is appended and the size becomes 26.
    for (Integer i = 0; i < 25; ++i)
        full << QStringLiteral("x%1").arg(i);
    ReadCallHistory(FHistory->Bridge(), full, 20);
    EXPECT_EQ(full.size(), 26);
    EXPECT_EQ(full.last(), QStringLiteral("0:0;5029"));
}

// Typed digits open the list; a history row of no element puts its number in the edit with
// no element; a stored row's element is named in the row and attached when chosen.
TEST_F(CatChoosePhoneTest, ChoosingTypeAheadRowsByKeys)
{
    TBaseElement *ivan = User(10, QStringLiteral("Иван"), {QStringLiteral("7001")});
    Call(1, 0, 0, QStringLiteral("9990"), 300);
    ASSERT_NO_FATAL_FAILURE(Show());
    Type(QStringLiteral("700"));
    // The list may open some time after the key events, so the test waits for it before reading
    // the rows.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FPicker->Edit()->ListVisible(); }));
    EXPECT_EQ(Offered(), (QStringList{QStringLiteral("2:10;7001"), QStringLiteral("0:0;9990")}));
    // Drawing resolves the stored row's element for its name.
    TPopupListbox *list = FPicker->Edit()->ListBox();
    // grab() paints the widget at once, so the drawing has run before Objects(0) is read on the
    // next line.
    list->Widget()->grab();
    EXPECT_EQ(list->Items().Objects(0), ivan);
    EXPECT_EQ(list->Items().Objects(1), nullptr);

    // The first Down goes to the row of 7001, the second to the history row 9990, and Return takes
    // it.
    QTest::keyClick(FPicker->Edit()->Widget(), Qt::Key_Down);
    QTest::keyClick(FPicker->Edit()->Widget(), Qt::Key_Down);
    QTest::keyClick(FPicker->Edit()->Widget(), Qt::Key_Return);
    EXPECT_EQ(FPicker->Text(), QStringLiteral("9990"));
    EXPECT_EQ(FPicker->SelectedElement(), nullptr);
    EXPECT_EQ(FPicker->Edit()->SelStart(), 0);

    // The caret stands at 0 after a choice, so digits typed now would go in front of "9990" if the
    // text were not emptied first.
    FPicker->SetText(QString());
    Type(QStringLiteral("700"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FPicker->Edit()->ListVisible(); }));
    QTest::keyClick(FPicker->Edit()->Widget(), Qt::Key_Down);
    QTest::keyClick(FPicker->Edit()->Widget(), Qt::Key_Return);
    EXPECT_EQ(FPicker->Text(), QStringLiteral("7001"));
    EXPECT_EQ(FPicker->SelectedElement(), ivan);
    // The chosen element's name appears beside the number as static text in angle brackets, and
    // the element also moves to the front of the container's hot list.
    EXPECT_EQ(FPicker->Edit()->StaticText(), QStringLiteral("<Иван>"));
    EXPECT_EQ(FContainer->HotElementList().value(0), ivan);
}

// A number of the selected contact typed keeps the contact and gives its type; a number of
// nobody drops the selection; SelectKnownPhone keeps the number it is given.
TEST_F(CatChoosePhoneTest, TypingANumberOfTheSelectedContactKeepsItAndItsType)
{
    // The two numbers have different types, so SelectedType shows which of them was recognised.
    TPhoneCntElement *olga = Contact(1, QStringLiteral("Ольга"), {{QStringLiteral("+79001112233"), ptMobile},
                                                                  {QStringLiteral("+74950001122"), ptWork}});
    ASSERT_NO_FATAL_FAILURE(Show());
    // The second number is passed on purpose: had the picker fallen back to the contact's first
    // number, both the text and the type would differ.
    FPicker->SelectKnownPhone(QStringLiteral("+74950001122"), olga);
    EXPECT_EQ(FPicker->Text(), QStringLiteral("+74950001122"));
    EXPECT_EQ(FPicker->SelectedElement(), olga);
    EXPECT_EQ(FPicker->SelectedType(), ptWork);
    EXPECT_EQ(FPicker->PhonesSelAlt().GetCount(), 2);

    // With the whole text selected, the first typed character replaces the old number.
    FPicker->Edit()->SelectAll();
    // Reports made by SelectKnownPhone are dropped, so that what is found below comes from typing.
    FSelected.clear();
    Type(QStringLiteral("+79001112233"));
    EXPECT_EQ(FPicker->SelectedElement(), olga);
    EXPECT_EQ(FPicker->SelectedType(), ptMobile);
    // This has to hold before back() may be called on the vector.
    ASSERT_FALSE(FSelected.empty());
    EXPECT_EQ(FSelected.back(), olga);
    EXPECT_EQ(FPicker->Text(), QStringLiteral("+79001112233"));

    FPicker->Edit()->SelectAll();
    Type(QStringLiteral("+78120000000"));
    // Dropping the contact leaves the typed number alone but resets the type to ptOther and
    // removes the name shown beside it.
    EXPECT_EQ(FPicker->SelectedElement(), nullptr);
    EXPECT_EQ(FPicker->SelectedType(), ptOther);
    EXPECT_EQ(FPicker->Text(), QStringLiteral("+78120000000"));
    EXPECT_TRUE(FPicker->Edit()->StaticText().isEmpty());
}

namespace {

// A copy of what the test needs from one row of the tree, so the rows can be compared without
// touching the tree's nodes again.
struct TPickRow
{
    QString Text;
    Integer Level = 0;
    bool UnderLine = false;
};

} // namespace

// The arrow's drop-down: the selected contact's other numbers on top, the last underlined,
// then the phone book and the call history folders that open and close on a click.
TEST_F(CatChoosePhoneTest, DropDownListsOtherNumbersPhoneBookAndHistory)
{
    TPhoneCntElement *olga = Contact(1, QStringLiteral("Ольга"), {{QStringLiteral("111"), ptMobile},
                                                                  {QStringLiteral("222"), ptWork},
                                                                  {QStringLiteral("333"), ptHome}});
    User(10, QStringLiteral("Иван"), {});
    Call(1, 0, 0, QStringLiteral("9990"), 300);
    // Loads the picker's elements after the contact and the user were added, so that both are
    // among them.
    FPicker->LoadFromCatalog();
    ASSERT_NO_FATAL_FAILURE(Show());
    // Selecting the contact puts its first number, 111, in the edit, which is why the drop-down
    // offers just 222 and 333.
    FPicker->SetSelectedElement(olga);
    EXPECT_EQ(FPicker->Text(), QStringLiteral("111"));

    // Walks the tree from top to bottom, with the children of a folder following it at a higher
    // level. Rows whose object is not a TTreeElementObjectEx count as not underlined.
    const auto rows = [&] {
        TPopupTreeView *list = FPicker->PickList();
        std::vector<TPickRow> r;
        for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n)) {
            auto *obj = dynamic_cast<TTreeElementObjectEx *>(GetTreeElementObject(list, n));
            r.push_back({list->Text(n, NoColumn), static_cast<Integer>(list->GetNodeLevel(n)), obj && obj->UnderLine});
        }
        return r;
    };
    FPicker->DropDown(FPicker->ButtonArrow());
    ASSERT_TRUE(FPicker->DroppedDown());
    TPopupTreeView *list = FPicker->PickList();
    std::vector<TPickRow> r = rows();
    // Stops the test before r[0] and r[1] are read from a vector that is too short.
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(r[0].Text, QStringLiteral("222"));
    EXPECT_FALSE(r[0].UnderLine);
    EXPECT_EQ(r[1].Text, QStringLiteral("333"));
    EXPECT_TRUE(r[1].UnderLine);
    // Only the top level is gathered, so that a row inside a folder cannot be taken for one beside
    // it.
    QStringList top;
    for (const TPickRow &row : r)
        if (row.Level == 0)
            top << row.Text;
    // Presence is checked on its own because indexOf gives -1 for a missing text, and -1 would
    // pass the "less than" checks that follow.
    EXPECT_TRUE(top.contains(QStringLiteral("Телефонная книга")));
    EXPECT_TRUE(top.contains(QStringLiteral("История звонков")));
    EXPECT_LT(top.indexOf(QStringLiteral("Телефонная книга")), top.indexOf(QStringLiteral("История звонков")));
    EXPECT_LT(top.indexOf(QStringLiteral("История звонков")), top.indexOf(QStringLiteral("Иван")));

    // A click on the history folder opens it (it cannot be chosen).
    PVirtualNode folder = nullptr;
    for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
        if (list->Text(n, NoColumn) == QStringLiteral("История звонков"))
            folder = n;
    ASSERT_NE(folder, nullptr);
    // The click must change the state and leave the folder open, so together the checks below also
    // require that it was closed before.
    const bool was = list->Expanded(folder);
    // The last argument asks for the rectangle of the text and not of the whole row, so a point 3
    // pixels inside it falls on the caption and misses the expand button.
    const TRect fr = list->GetDisplayRect(folder, NoColumn, true);
    const QPoint at(fr.Left + 3, fr.Top + fr.Height() / 2);
    QTest::mouseMove(list->Widget(), at);
    QTest::mousePress(list->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(list->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(FPicker->DroppedDown());
    EXPECT_NE(list->Expanded(folder), was);
    ASSERT_TRUE(list->Expanded(folder));
    EXPECT_EQ(list->Text(list->GetFirstChild(folder), NoColumn), QStringLiteral("9990"));

    // The number row "333" takes the contact with that number.
    PVirtualNode third = list->GetFirst()->NextSibling;
    const TRect tr = list->GetDisplayRect(third, NoColumn, true);
    const QPoint p(tr.Left + 3, tr.Top + tr.Height() / 2);
    QTest::mouseMove(list->Widget(), p);
    QTest::mousePress(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);
    // Unlike the folder, a number row is a choice: it closes the list, keeps the contact and
    // switches to the type of 333.
    EXPECT_FALSE(FPicker->DroppedDown());
    EXPECT_EQ(FPicker->Text(), QStringLiteral("333"));
    EXPECT_EQ(FPicker->SelectedElement(), olga);
    EXPECT_EQ(FPicker->SelectedType(), ptHome);
}

// "Создать контакт" stands only for a valid number nobody owns, and only with a handler.
TEST_F(CatChoosePhoneTest, CreateContactRowOnlyForAnUnownedValidNumberWithAHandler)
{
    User(10, QStringLiteral("Иван"), {QStringLiteral("7001")});
    FPicker->LoadFromCatalog();
    ASSERT_NO_FATAL_FAILURE(Show());
    // Opens the drop-down, finds the row by its command element, compares the caption, and closes
    // the list without a choice so that each call starts from a closed one.
    const auto hasCreateRow = [&] {
        FPicker->DropDown(FPicker->ButtonArrow());
        bool found = false;
        if (TPopupTreeView *list = FPicker->PickList())
            for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
                if (TTreeElementObject *o = GetTreeElementObject(list, n); o && o->Element() == FPicker->AddToContactsCommand())
                    found = list->Text(n, NoColumn) == QStringLiteral("Создать контакт");
        FPicker->CloseUp(false);
        return found;
    };
    // The number is valid and belongs to nobody, so the missing handler alone keeps the row away
    // here.
    Type(QStringLiteral("+79005554433"));
    EXPECT_FALSE(hasCreateRow());
    std::vector<TBaseElement *> commands;
    // Setting the handler is the one change before the next check, and it is enough to bring the
    // row in.
    FPicker->OnSelectedCommand = [&](TBaseElement *aCommand) { commands.push_back(aCommand); };
    EXPECT_TRUE(hasCreateRow());
    // The handler is still set, so it is now the text, which is no phone number, that removes the
    // row.
    FPicker->SetText(QStringLiteral("abc"));
    EXPECT_FALSE(hasCreateRow());

    // Choosing it hands the command to the owner.
    FPicker->SetText(QStringLiteral("+79005554433"));
    // The row must stand first in the list, since the click below goes to the first node.
    FPicker->DropDown(FPicker->ButtonArrow());
    TPopupTreeView *list = FPicker->PickList();
    ASSERT_NE(list, nullptr);
    PVirtualNode first = list->GetFirst();
    ASSERT_NE(first, nullptr);
    const TRect r = list->GetDisplayRect(first, NoColumn, true);
    const QPoint p(r.Left + 3, r.Top + r.Height() / 2);
    QTest::mouseMove(list->Widget(), p);
    QTest::mousePress(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);
    // Checks that the click was told once, and guards the index on the next line.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], FPicker->AddToContactsCommand());
}

} // namespace
