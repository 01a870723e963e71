// The search panel over the contacts: what typing lists (names, card texts, ids, the other
// keyboard layout, namesakes with their ids, nothing found), how it closes, and the contacts
// window's Ctrl+F opening it so that Enter on a found person selects his row. Real keys and
// clicks, offscreen.
#include "ZUD/Shell/FindContacts.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/DDEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/FormContact.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TFindServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                TSessionServices, TCatalogServices, TShellServices>;

// Sends each character as the text of a key event, with Key_unknown as its code. Cyrillic letters
// have no key code of their own to give here, and the edit takes the text in any case.
void TypeInto(QWidget *aWidget, const QString &aText)
{
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// The people of the tests: two namesakes, one found by his card text only after its
// "<edit " marker, a Latin name, a hidden one.
struct TPeople
{
    // Catalog 2 is created through the passed factory if it does not exist yet. Users points at
    // the object held by Catalogs, so it must not be deleted or used after Catalogs is gone.
    TPeople()
    {
        Users = dynamic_cast<TCatalogUsers *>(Catalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>));
        Users->AddElement(3101, QStringLiteral("Иванов Пётр"), QStringLiteral("<city>Тверь</city><edit склад"), 0);
        Users->AddElement(3102, QStringLiteral("Иванов Пётр"), QString(), 0);
        Users->AddElement(3103, QStringLiteral("Smith"), QString(), 0);
        Users->AddElement(3104, QStringLiteral("Скрытный"), QStringLiteral("<hide>1</hide>"), 0);
    }
    TBaseElement *User(Integer aID) const { return Users->GetElementByID(aID); }
    // Includes the hidden 3104 on purpose: the panel gets him as a candidate and has to leave him
    // out itself.
    std::vector<TBaseElement *> All() const { return {User(3101), User(3102), User(3103), User(3104)}; }

    TBaseCatalogClient Catalogs;
    TCatalogUsers *Users = nullptr;
};

// A form with just the search panel on it, ready for typing: once the constructor is through, the
// window is active and the edit has the focus. Tests type into EditWidget(), read what is offered
// through Rows() and what was reported through Chosen.
struct TPanelSide
{
    TPanelSide()
    {
        Form->SetBounds(200, 200, 300, 200);
        kyttest::UseTestFont(Form->Font(), -13);
        // The form is given as the owner, so the panel goes away with it and is held here only as
        // a plain pointer.
        Panel = new TFindContacts(Form.get());
        Panel->SetParent(Form.get());
        Panel->SetAlign(alTop);
        Panel->OnFillElements = [this](std::vector<TBaseElement *> &aList) { aList = People.All(); };
        // Null is recorded as well, because the panel reports "nobody" by calling this with a null
        // element. The size of Chosen therefore counts reports, not people.
        Panel->OnSelectElement = [this](TBaseElement *aElement) { Chosen.push_back(aElement); };
        Form->Show();
        // The edit can only take the keyboard focus in an active window, so this comes before
        // Activate. EXPECT is used because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form->Widget()));
        Panel->Activate();
        EXPECT_TRUE(kyttest::WaitUntil([&] { return Panel->Edit()->Focused(); }));
    }
    // The order is fixed by hand because two free functions have to run in between. The form goes
    // first, since its panel holds callbacks into this object and elements of People.
    // DoneKYTHandler runs while the log and the services still exist, and the shared images are
    // freed last.
    ~TPanelSide()
    {
        Form.reset();
        PeopleSet.reset();
        DoneKYTHandler();
        Log.reset();
        Services.reset();
        FreeResourceImages();
    }
    QWidget *EditWidget() const { return Panel->Edit()->Widget(); }
    // The list's rows as drawn (empty while it is closed).
    QStringList Rows() const
    {
        QStringList out;
        // The list box may not exist before the list has first been opened, hence the null check.
        TPopupListbox *list = Panel->Edit()->ListBox();
        if (!list || !Panel->Edit()->ListVisible())
            return out;
        // EntryText builds the drawn text from the stored string and its element; this is where a
        // namesake's id can show up. The element is null for the "nothing found" row.
        for (Integer i = 0; i < list->Items().Count(); ++i)
            out << Panel->EntryText(list->Items().Strings(i), static_cast<const TBaseElement *>(list->Items().Objects(i)));
        return out;
    }
    void Clear()
    {
        // Selects and deletes with real keys, so the panel sees an ordinary edit, then waits until
        // the text is really empty before the next case types.
        QTest::keyClick(EditWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(EditWidget(), Qt::Key_Delete);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return Panel->Edit()->Text().isEmpty(); }));
    }

    std::unique_ptr<TFindServices> Services = std::make_unique<TFindServices>();
    std::unique_ptr<shelltest::TLogFile> Log = std::make_unique<shelltest::TLogFile>();
    std::unique_ptr<TPeople> PeopleSet = std::make_unique<TPeople>();
    // A shorthand for *PeopleSet; it is valid only until the destructor resets that pointer.
    TPeople &People = *PeopleSet;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TFindContacts *Panel = nullptr;
    std::vector<TBaseElement *> Chosen;
};

// Searches depth first, an item before its submenu, and compares Name, not the visible caption.
// Gives null if no item matches.
TMenuItem *FindItem(TMenuItem *aParent, const QString &aName)
{
    for (Integer i = 0; i < aParent->Count(); ++i) {
        TMenuItem *item = aParent->Items(i);
        if (item->Name == aName)
            return item;
        if (TMenuItem *inner = FindItem(item, aName))
            return inner;
    }
    return nullptr;
}

} // namespace

TEST(FindContactsTest, TypingListsThePeopleWhoseNameCardTextOrIdHoldsTheText)
{
    TPanelSide s;
    const struct
    {
        QString Typed;
        QStringList Rows;
    } cases[] = {
        // Namesakes carry their ids.
        {QStringLiteral("иВаН"), {QStringLiteral("Иванов Пётр (3101)"), QStringLiteral("Иванов Пётр (3102)")}},
        // The card text counts only after its "<edit " marker.
        {QStringLiteral("склад"), {QStringLiteral("Иванов Пётр")}},
        {QStringLiteral("тверь"), {kFindContactsNothingFound}},
        // An id.
        {QStringLiteral("3103"), {QStringLiteral("Smith")}},
        // "smith" typed on the Russian layout.
        {QStringLiteral("ыьшер"), {QStringLiteral("Smith")}},
        // Hidden people are never offered.
        {QStringLiteral("скрыт"), {kFindContactsNothingFound}},
        {QStringLiteral("zz"), {kFindContactsNothingFound}},
    };
    // Typing does not fill the list at once, so each case waits for the exact rows. Case is
    // ignored ("иВаН" finds "Иванов"). "склад" finds only 3101 and shows him without an id, so the
    // id is added when both namesakes are listed, not whenever one exists. On the keyboard "ыьшер"
    // lies on the keys s, m, i, t, h.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        TypeInto(s.EditWidget(), c.Typed);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return s.Rows() == c.Rows; })) << s.Rows().join(QLatin1Char('|')).toStdString();
        s.Clear();
    }
    // Typing, listing and clearing alone must not report a choice.
    EXPECT_TRUE(s.Chosen.empty());
}

TEST(FindContactsTest, EnterOrAClickHandsTheChosenPersonOn)
{
    TPanelSide s;
    TypeInto(s.EditWidget(), QStringLiteral("иванов"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.Rows().size() == 2; }));
    // The list opens with no row selected: the first Down goes to row 0 and the second to row 1,
    // which is 3102. As both rows have the same name, only the element tells whether the right
    // person was handed on.
    QTest::keyClick(s.EditWidget(), Qt::Key_Down);
    QTest::keyClick(s.EditWidget(), Qt::Key_Down);
    QTest::keyClick(s.EditWidget(), Qt::Key_Return);
    ASSERT_EQ(s.Chosen.size(), 1u);
    EXPECT_EQ(s.Chosen[0], s.People.User(3102));
    // The "nothing found" row carries nobody.
    s.Clear();
    TypeInto(s.EditWidget(), QStringLiteral("zz"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.Rows() == QStringList{kFindContactsNothingFound}; }));
    TPopupListbox *list = s.Panel->Edit()->ListBox();
    const TRect r = list->ItemRect(0);
    // The list gets a move before the click, as from a real mouse. ItemRect is in the list's own
    // coordinates, so the middle of row 0 can be used as it is.
    QTest::mouseMove(list->Widget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    QTest::mouseClick(list->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.Chosen.size() == 2u; }));
    EXPECT_EQ(s.Chosen[1], nullptr);
    // A null report does not mean that the panel has closed: here it stays open, while Escape and
    // the close button report null and hide it.
    EXPECT_TRUE(s.Panel->Visible());
}

// Escape closes an open list first; the next one hides the panel and reports no choice, as
// the close button does. The search button opens the list again.
TEST(FindContactsTest, EscapeAndTheCloseButtonHideThePanelReportingNobody)
{
    TPanelSide s;
    TypeInto(s.EditWidget(), QStringLiteral("smi"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.Rows() == QStringList{QStringLiteral("Smith")}; }));
    QTest::keyClick(s.EditWidget(), Qt::Key_Escape);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !s.Panel->Edit()->ListVisible(); }));
    EXPECT_TRUE(s.Panel->Visible());
    EXPECT_TRUE(s.Chosen.empty());
    // The button is clicked through the panel's widget at the button's centre, so its Left and Top
    // count from the panel's corner.
    TWTSpeedButton *search = s.Panel->SearchButton();
    QTest::mouseClick(s.Panel->Widget(), Qt::LeftButton, {},
                      QPoint(search->Left() + search->Width() / 2, search->Top() + search->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.Rows() == QStringList{QStringLiteral("Smith")}; }));
    // The list is open again, so two presses are needed: one closes it, the other hides the panel.
    QTest::keyClick(s.EditWidget(), Qt::Key_Escape);
    QTest::keyClick(s.EditWidget(), Qt::Key_Escape);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !s.Panel->Visible(); }));
    // One entry for three Escapes: closing the list reports nothing, only hiding the panel does.
    ASSERT_EQ(s.Chosen.size(), 1u);
    EXPECT_EQ(s.Chosen[0], nullptr);
    // Opened again, the close button does the same.
    s.Panel->Activate();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.Panel->Edit()->Focused(); }));
    TWTSystemButton *close = s.Panel->CloseButton();
    QTest::mouseClick(s.Panel->Widget(), Qt::LeftButton, {}, QPoint(close->Left() + close->Width() / 2, close->Top() + close->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !s.Panel->Visible(); }));
    ASSERT_EQ(s.Chosen.size(), 2u);
    EXPECT_EQ(s.Chosen[1], nullptr);
}

// The contacts window's item "В текущих контактах" (Ctrl+F runs it in the program) opens the
// panel under its title bar with the focus in the edit; Enter on a found person selects and
// focuses his row in the tree.
TEST(FindContactsTest, TheContactsWindowsSearchItemFindsAndSelectsAPerson)
{
    TFindServices services;
    shelltest::TLogFile log;
    TPeople people;
    {
        // The inner block ends the life of the form first and then of the list, before
        // DoneKYTHandler runs below. The form works on this list, so it has to be declared after
        // it.
        TBaseContactList list(people.Users);
        list.SetLoaded(true);
        TBaseGroup *work = list.AddGroup(QStringLiteral("Работа"), 5000);
        list.sortGroups();
        list.AddUser(3101, QStringLiteral("Иванов Пётр"), work, QString());
        list.AddUser(3103, QStringLiteral("Smith"), work, QString());
        TFormContact form;
        kyttest::UseTestFont(form.Font(), -13);
        form.InitForm(&list);
        form.SetVisibility(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
        form.Widget()->activateWindow();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == form.Widget()->window(); }));
        // The panel does not exist until the search is first asked for, so callers of
        // FindContacts() must expect null.
        EXPECT_EQ(form.FindContacts(), nullptr);
        TMenuItem *item = FindItem(form.PopupMenuDarvo->Items(), QStringLiteral("MISearchCurrentContacts"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Caption(), QStringLiteral("В текущих контактах"));
        item->Click();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form.FindContacts() && form.FindContacts()->Visible(); }));
        TFindContacts *panel = form.FindContacts();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return panel->Edit()->Focused(); }));
        // Right under the title bar, above the tree.
        EXPECT_EQ(panel->Top(), form.gpTop->Top() + form.gpTop->Height());
        // The panel takes its room from the tree instead of covering it.
        EXPECT_LE(panel->Top() + panel->Height(), form.Tree()->Top());
        TypeInto(panel->Edit()->Widget(), QStringLiteral("smi"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return panel->Edit()->ListVisible(); }));
        QTest::keyClick(panel->Edit()->Widget(), Qt::Key_Down);
        QTest::keyClick(panel->Edit()->Widget(), Qt::Key_Return);
        TBaseUser *smith = list.GetUserByID(3103);
        // The window focuses the list's own user object, found by id 3103, while the panel hands
        // on the catalog's element. The two are different objects for one person, and the id joins
        // them.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form.View()->FocusedObject() == smith; }));
        // VNode is the tree's node for this user, kept without its type, hence the cast.
        EXPECT_TRUE(form.Tree()->Selected(static_cast<PVirtualNode>(smith->VNode)));
        // The list remembers the catalog's element, not its own user object.
        EXPECT_EQ(list.SearchSelEl(), people.User(3103));
        // Chosen again, the one panel takes the focus back.
        item->Click();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return panel->Edit()->Focused(); }));
        // The pointer is the same as before, so a second search reuses the panel instead of
        // building another.
        EXPECT_EQ(form.FindContacts(), panel);
    }
    // The form and the list are gone by now, while the people, the log and the services live until
    // the end of the test.
    DoneKYTHandler();
    FreeResourceImages();
}
