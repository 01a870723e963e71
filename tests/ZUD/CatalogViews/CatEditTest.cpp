// The catalogue edit and the group picker typed into and clicked with real events, the
// check list, the element buttons and the catalogue cases.
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/Data/CatNameIndex.h"
#include "ZUD/CatalogViews/CaseTabs.h"
#include "ZUD/CatalogViews/CatSearchPanel.h"
#include "ZUD/CatalogViews/SpeedButtonElement.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/KeyboardLayout.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using TCatEditServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                  TSessionServices, TCatalogServices, TUIServicesSet>;

// Builds the XML content that the users' view names come from, as in "Иванов Пётр" from last and
// first name. The alias and mail tags are left out when empty. Both names go in with one arg call,
// so a "%1" inside a name is not replaced again. Nothing is escaped, so the values must not
// contain markup characters.
QString UserContent(const QString &aLast, const QString &aFirst, const QString &aAlias = QString(),
                    const QString &aMail = QString())
{
    QString s = QStringLiteral("<lastname>%1</lastname><firstname>%2</firstname>").arg(aLast, aFirst);
    if (!aAlias.isEmpty())
        s += QStringLiteral("<alias>%1</alias>").arg(aAlias);
    if (!aMail.isEmpty())
        s += QStringLiteral("<user_email>%1</user_email>").arg(aMail);
    return s;
}

// Each test starts with empty catalogues 1, 2 and 10 held by a client without an opened database,
// and a form for the views. A test adds its elements, calls Place to create and load a view, and
// then works it through ShowAndFocus, Type, Key and the Click helpers. The drop-down tree belongs
// to FContainer rather than to a view, so List, RowOf and the row clicks reach it from there, and
// they need it to exist.
class CatEditTest : public ::testing::Test
{
protected:
    // The services stand before everything built on them, and the directory classes are registered
    // before the catalogues are created. The views are left to Place, as their kind and allowed
    // catalogues differ between tests.
    void SetUp() override
    {
        FServices = std::make_unique<TCatEditServices>();
        RegisterDirectoryClasses();
        AcquireResourceImages(16);
        FClient = std::make_unique<TBaseCatalogClient>();
        FOrgs = FClient->EnsureExsistCatalog(1);
        FUsers = FClient->EnsureExsistCatalog(2);
        FSections = FClient->EnsureExsistCatalog(10);
        FContainer = std::make_unique<TBaseCatContainer>();
        FContainer->SetCatalogClient(FClient.get());
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(100, 100, 420, 300);
        kyttest::UseTestFont(FForm->Font(), -13);
    }
    // The form goes first because its views use the container, then the container because it
    // points at the client. The services go last, as they were made first.
    void TearDown() override
    {
        FForm.reset();
        FContainer.reset();
        FClient.reset();
        DoneKYTHandler();
        FreeResourceImages();
        FServices.reset();
    }
    // The element gets two separate names: the plain name, such as "u11" for id 11, and the view
    // name that comes from the content. Searches can be tried against either.
    TBaseElement *User(Integer aID, const QString &aLast, const QString &aFirst, const QString &aAlias = QString(),
                       const QString &aMail = QString())
    {
        return FUsers->AddElement(aID, QStringLiteral("u%1").arg(aID), UserContent(aLast, aFirst, aAlias, aMail), 0);
    }
    // Creates a view that lists the given kinds from the start and shows no filter buttons.
    // Loading comes last, after the allowed and default sets are in place, so the callers add
    // their elements before calling this. Every view gets the same bounds, so a test that must
    // click or drop on two of them has to move one.
    template <class T>
    T *Place(const TCatalogIDs &aKinds)
    {
        auto *view = new T(FForm.get());
        view->SetParent(FForm.get());
        view->SetBounds(10, 10, 300, 24);
        view->SetCatalogContainer(FContainer.get());
        view->SetCataloguesAllowed(aKinds);
        view->SetCataloguesDefault(aKinds);
        view->SetCataloguesShowBtn(TCatalogIDs());
        view->LoadFromCatalog();
        return view;
    }
    // Keys reach the edit reliably only once the window is active and the edit has the focus, and
    // both may come late. A failed ASSERT leaves just this helper, not the calling test.
    void ShowAndFocus(TCatEdit *aView)
    {
        FForm->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FForm->Widget()));
        aView->Edit()->SetFocus();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return aView->Edit()->Focused(); }));
    }
    // Key by key, with the character's text (Cyrillic too).
    void Type(TCatEdit *aView, const QString &aText)
    {
        for (QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, aView->Edit()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, aView->Edit()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    // For keys that act by their code, such as Down, Return and Backspace, where Type sends
    // characters without one.
    void Key(TCatEdit *aView, Qt::Key aKey) { QTest::keyClick(aView->Edit()->Widget(), aKey); }
    // Gives an empty list both when no list box exists yet and when it is hidden.
    static QStringList Suggestions(TCatEdit *aView)
    {
        QStringList r;
        if (TPopupListbox *list = aView->Edit()->ListBox(); list && aView->Edit()->ListVisible())
            for (Integer i = 0; i < list->Items().Count(); ++i)
                r << list->Items().Strings(i);
        return r;
    }
    // The click goes to the parent's widget at the centre of the control's bounds, which are in
    // the parent's coordinates. This also reaches controls that have no widget of their own.
    void ClickControl(TControl *aControl)
    {
        TWinControl *host = aControl->Parent();
        const TRect r = aControl->BoundsRect();
        QTest::mouseClick(host->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    }
    // Gives null when the container has no pop-up or it is of another type. RowOf and the clicks
    // use the result unchecked, so a drop-down has to be open or have been opened.
    TPopupTreeView *List() const { return dynamic_cast<TPopupTreeView *>(FContainer->PopupListBox()); }
    // Finds the row standing for the element. Rows with a TTreeElementObjectEx are passed over
    // even if they carry the same element. Null means the element has no row, which the tests use
    // to show that a hidden one is not listed.
    PVirtualNode RowOf(const TBaseElement *aElement) const
    {
        TPopupTreeView *list = List();
        for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(list, n);
                obj && obj->Element() == aElement && !dynamic_cast<TTreeElementObjectEx *>(obj))
                return n;
        return nullptr;
    }
    // Moves to the point before pressing, so the tree sees the pointer over the row first, as it
    // would with a real mouse.
    void PressRelease(const QPoint &aAt)
    {
        TPopupTreeView *list = List();
        QTest::mouseMove(list->Widget(), aAt);
        QTest::mousePress(list->Widget(), Qt::LeftButton, Qt::NoModifier, aAt);
        QTest::mouseRelease(list->Widget(), Qt::LeftButton, Qt::NoModifier, aAt);
    }
    // Clicks 3 pixels inside the text of the row. This chooses the row, while clicks on its button
    // or check box go through ClickRowPart.
    void ClickRowText(PVirtualNode aNode)
    {
        const TRect r = List()->GetDisplayRect(aNode, NoColumn, true);
        PressRelease(QPoint(r.Left + 3, r.Top + r.Height() / 2));
    }
    // A press and release on the part of the row (its expand button, its check box).
    void ClickRowPart(PVirtualNode aNode, THitPositions aPart)
    {
        TPopupTreeView *list = List();
        ASSERT_NE(aNode, nullptr);
        // Asks for the whole row and not just its text, since the expand button and the check box
        // lie outside the text.
        const TRect row = list->GetDisplayRect(aNode, NoColumn, false);
        ASSERT_FALSE(row.IsEmpty()) << "the row is not shown";
        const Integer y = row.Top + row.Height() / 2;
        // Tries the points at half height from left to right until the tree itself reports the
        // wanted part, so no offsets of buttons or boxes are written into the tests.
        for (Integer x = row.Left; x < row.Right; ++x) {
            THitInfo hit;
            list->GetHitTestInfoAt(x, y, true, hit);
            if (hit.HitNode == aNode && (hit.HitPositions & aPart)) {
                // One pixel further in, away from the very edge of the part.
                PressRelease(QPoint(x + 1, y));
                return;
            }
        }
        // Reached when no point of the row hits the part, for example when a row without children
        // is asked for its expand button.
        ADD_FAILURE() << "the row has no such part";
    }
    void ClickRowCheckBox(PVirtualNode aNode) { ClickRowPart(aNode, hiOnItemCheckbox); }

    std::unique_ptr<TCatEditServices> FServices;
    std::unique_ptr<TBaseCatalogClient> FClient;
    TBaseCatalog *FOrgs = nullptr;
    TBaseCatalog *FUsers = nullptr;
    TBaseCatalog *FSections = nullptr;
    std::unique_ptr<TBaseCatContainer> FContainer;
    std::unique_ptr<TForm> FForm;
};

TEST_F(CatEditTest, FindingByTextIsExactOnViewNameOrNameThenByPrefix)
{
    // "Иванов" is the beginning of "Иванова", and "Иван" is also a first name, so a loose search
    // would easily find the wrong person.
    User(11, QStringLiteral("Иванов"), QStringLiteral("Пётр"));
    User(12, QStringLiteral("Иванова"), QStringLiteral("Анна"));
    User(13, QStringLiteral("Петров"), QStringLiteral("Иван"));
    auto *view = Place<TCatEdit>(CatalogIDs({cidUsers}));
    // The count is asserted first because the cases index into this list.
    ASSERT_EQ(view->ElmList().size(), 3);
    // The same text "иванов" is tried both ways: as an exact search it finds nothing, because no
    // whole name equals it, and as a prefix it finds "Иванов Пётр", which stands before "Иванова
    // Анна". "u13" is found by the plain name, the others by the view name.
    struct TCase
    {
        QString Text;
        bool Exact;
        QString Found; // view name, empty for none
    } cases[] = {
        {QStringLiteral("ИВАНОВ ПЁТР"), true, QStringLiteral("Иванов Пётр")},
        {QStringLiteral("u13"), true, QStringLiteral("Петров Иван")},
        {QStringLiteral("иванов"), true, QString()},
        {QStringLiteral("иванов"), false, QStringLiteral("Иванов Пётр")},
        {QStringLiteral("иванова"), false, QStringLiteral("Иванова Анна")},
        {QStringLiteral("сидоров"), false, QString()},
    };
    for (const TCase &c : cases) {
        // A negative index means nothing was found, so it is turned into an empty text instead of
        // being used on the list.
        const Integer i = view->FindElementIndexByText(c.Text, c.Exact);
        EXPECT_EQ(i >= 0 ? view->ElmList()[i]->ViewName() : QString(), c.Found) << c.Text.toStdString() << c.Exact;
    }
    // With true, "U1" finds the user named "u11", by its beginning and ignoring case. With false
    // the whole name is needed, and nobody is called "u1".
    EXPECT_EQ(view->findElementWithName(QStringLiteral("U1"), true), view->ElmList()[0]);
    EXPECT_EQ(view->findElementWithName(QStringLiteral("u1"), false), nullptr);
}

TEST_F(CatEditTest, TypingAnExactNameSelectsItAndAnEmptyTextClears)
{
    TBaseElement *petrov = User(13, QStringLiteral("Петров"), QStringLiteral("Иван"));
    User(11, QStringLiteral("Иванов"), QStringLiteral("Пётр"));
    auto *view = Place<TCatEdit>(CatalogIDs({cidUsers}));
    std::vector<TBaseElement *> selected;
    view->OnSelected = [&](TComponent *, TComponent *, TBaseElement *aElement) { selected.push_back(aElement); };
    ShowAndFocus(view);
    // One letter short of the full name: a prefix is not enough to select while typing.
    Type(view, QStringLiteral("петров ива"));
    EXPECT_TRUE(selected.empty());
    Type(view, QStringLiteral("н"));
    ASSERT_EQ(selected, std::vector<TBaseElement *>{petrov});
    EXPECT_EQ(view->SelectedElement(), petrov);
    // The typed text stays as typed, the caret at its end.
    EXPECT_EQ(view->Edit()->Text(), QStringLiteral("петров иван"));
    // "петров иван" has 6 + 1 + 4 = 11 characters, so 11 is the position after the last one.
    EXPECT_EQ(view->Edit()->SelStart(), 11);
    EXPECT_EQ(view->Edit()->SelLength(), 0);
    EXPECT_TRUE(view->EditChanged());
    view->Edit()->SelectAll();
    Key(view, Qt::Key_Backspace);
    EXPECT_EQ(view->Edit()->Text(), QString());
    EXPECT_EQ(view->SelectedElement(), nullptr);
    // Emptying the text is a change of selection too, and it is reported as the second call.
    ASSERT_EQ(selected.size(), 2u);
    // A selection from code writes the view name without feeding back.
    view->SetSelectedElement(petrov);
    // Setting the selection from code changes the edit's text. Were that change treated as typing,
    // the selection would be reported again, but there is a single further call.
    EXPECT_EQ(view->Edit()->Text(), QStringLiteral("Петров Иван"));
    EXPECT_EQ(selected.size(), 3u);
}

TEST_F(CatEditTest, MatchingTriesNamesNicksMailsAndIdsRetypesTheLayoutAndMarksNamesakes)
{
    TElementPtrList users;
    // Users 102 and 103 share a view name, so where that name is what matched they are told apart
    // by the id in brackets. Only 102 has a nick and a mail address.
    users << User(101, QStringLiteral("Иванов"), QStringLiteral("Пётр"), QStringLiteral("petya"), QStringLiteral("p.ivanov@firm.ru"))
          << User(102, QStringLiteral("Смирнов"), QStringLiteral("Олег"), QStringLiteral("oleg"), QStringLiteral("smirnov@firm.ru"))
          << User(103, QStringLiteral("Смирнов"), QStringLiteral("Олег"))
          << User(2001, QStringLiteral("Кузнецова"), QStringLiteral("Ирина"), QStringLiteral("kira"));
    // A match in something other than the view name puts the matched value in front, as in "oleg,
    // Смирнов Олег". Case also shows in the texts: "ИРН" is found inside "Смирнов" but not in
    // "Ирина". The "o" is the Latin letter, so it finds the nick and not the Cyrillic "Олег".
    struct TCase
    {
        QString Text;
        QStringList Entries;
    } cases[] = {
        // One character: a prefix of a tried value.
        {QStringLiteral("с"), {QStringLiteral("Смирнов Олег (102)"), QStringLiteral("Смирнов Олег (103)")}},
        {QStringLiteral("o"), {QStringLiteral("oleg, Смирнов Олег")}},
        // More: anywhere, ignoring case.
        {QStringLiteral("ИРН"), {QStringLiteral("Смирнов Олег (102)"), QStringLiteral("Смирнов Олег (103)")}},
        {QStringLiteral("ety"), {QStringLiteral("petya, Иванов Пётр")}},
        {QStringLiteral("firm.ru"), {QStringLiteral("p.ivanov@firm.ru, Иванов Пётр"), QStringLiteral("smirnov@firm.ru, Смирнов Олег")}},
        {QStringLiteral("200"), {QStringLiteral("2001, Кузнецова Ирина")}},
        // "repytwjdf" is "кузнецова" typed on the Latin layout.
        {QStringLiteral("repytwjdf"), {QStringLiteral("Кузнецова Ирина")}},
        {QStringLiteral("щщщ"), {}},
        {QString(), {}},
    };
    // The same through the names kept folded in one block (the edit's own path).
    const std::shared_ptr<const TCatNameIndex> index = TCatNameIndex::Make(users);
    // Both ways of matching must give the same rows in the same order, so one table of
    // expectations serves for the two.
    for (const TCase &c : cases) {
        TDropItems items, indexed;
        FillMatchingElements(c.Text, users, items);
        FillMatchingElements(c.Text, *index, nullptr, indexed);
        EXPECT_EQ(items.Strings, c.Entries) << c.Text.toStdString();
        EXPECT_EQ(indexed.Strings, c.Entries) << c.Text.toStdString();
        // Each row carries a pointer to an element of the list passed in, which is what a later
        // choice takes.
        for (Integer i = 0; i < items.Count(); ++i)
            EXPECT_TRUE(users.contains(static_cast<TBaseElement *>(items.Object(i))));
    }
    // All 150 match "сотр", so the result has to be cut at kCatEditMaxMatches, and both ways must
    // keep the same rows.
    TElementPtrList many;
    for (Integer i = 0; i < 150; ++i)
        many << User(5000 + i, QStringLiteral("Сотрудник%1").arg(i), QStringLiteral("Тест"));
    TDropItems items, indexed;
    FillMatchingElements(QStringLiteral("сотр"), many, items);
    FillMatchingElements(QStringLiteral("сотр"), *TCatNameIndex::Make(many), nullptr, indexed);
    EXPECT_EQ(items.Count(), kCatEditMaxMatches);
    EXPECT_EQ(indexed.Strings, items.Strings);
}

// A list of many is put in name order by a worker: until then the edit answers from the
// list as loaded, afterwards from the ordered one, the same as a short list ordered at once.
TEST_F(CatEditTest, ALongListOrderedByAWorkerEndsAsTheShortOneAndFindsMeanwhile)
{
    // Mixed case and two alphabets make wrong comparisons visible: by case, "абрамов" would part
    // from "Абрамова".
    const QString last[] = {QStringLiteral("Яковлев"), QStringLiteral("абрамов"), QStringLiteral("Жуков"), QStringLiteral("Абрамова"),
                            QStringLiteral("Zorin"), QStringLiteral("adams")};
    // The last names repeat in turn, ten times each. 13 and 60 have no common factor, so (i * 13)
    // % 60 gives each number from 0 to 59 once: no two users have the same view name, and the
    // order has no ties.
    for (Integer i = 0; i < 60; ++i)
        User(300 + i, last[(i * 7) % 6], QStringLiteral("Имя%1").arg((i * 13) % 60));
    // This view orders its list while loading and serves as the model for the other one.
    auto *once = Place<TCatEdit>(CatalogIDs({cidUsers}));
    // Built by hand because Place also loads, and BackgroundSortFrom has to be set before the
    // loading to matter.
    auto *later = new TCatEdit(FForm.get());
    later->SetParent(FForm.get());
    later->SetCatalogContainer(FContainer.get());
    later->SetCataloguesAllowed(CatalogIDs({cidUsers}));
    later->SetCataloguesDefault(CatalogIDs({cidUsers}));
    // 60 elements are past 10, so the load below leaves the ordering to a worker.
    later->BackgroundSortFrom = 10;
    later->LoadFromCatalog();
    // Read straight after loading, before the wait below gives the worker's result a chance to be
    // taken over.
    EXPECT_TRUE(later->SortPending());
    // Just being found is checked: until the order is ready, the index depends on how the elements
    // were loaded.
    EXPECT_GE(later->FindElementIndexByText(QStringLiteral("жуков имя"), false), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !later->SortPending(); }));
    ASSERT_EQ(later->ElmList().size(), 60);
    EXPECT_EQ(later->ElmList(), once->ElmList());
    // Name order by characters, case aside: Latin before Cyrillic, a name before the longer
    // names it begins.
    QStringList names;
    // The expected order is computed here from lower-case names by code point, apart from the
    // view's own comparison and from any locale.
    for (TBaseElement *e : once->ElmList())
        names << e->ViewName().toLower();
    QStringList expected = names;
    std::stable_sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(names.first().startsWith(QStringLiteral("adams")));
    // The prefix fits "абрамов" and "Абрамова" alike. The eighth character, a space, proves that
    // the shorter last name is the one found first.
    EXPECT_EQ(later->ElmList()[later->FindElementIndexByText(QStringLiteral("абрамов"), false)]->ViewName().left(8),
              QStringLiteral("абрамов "));
}

// A long list's names are read a slice at a time: a slice whose time is up stops after a
// few rows, each slice reads some, and the slices together make what one pass makes.
TEST_F(CatEditTest, ANameIndexMadeInSlicesIsTheOneMadeAtOnce)
{
    TElementPtrList users;
    const QString last[] = {QStringLiteral("Яковлев"), QStringLiteral("абрамов"), QStringLiteral("Жуков"), QStringLiteral("Zorin")};
    // First names are unique here as well, since 13 and 1000 share no factor, and each third user
    // has a nick, so rows with and without one are mixed.
    for (Integer i = 0; i < 1000; ++i)
        users << User(700 + i, last[(i * 7) % 4], QStringLiteral("Имя%1").arg((i * 13) % 1000),
                      i % 3 ? QString() : QStringLiteral("nick%1").arg(i));
    // An empty entry in the middle makes 1001 rows. Both ways of making the index have to get past
    // it and keep the rows in step.
    users.insert(500, nullptr);
    TCatNameIndexMaker maker(users);
    // A deadline of 0 has expired from the start, so each call finds its time up the first time it
    // looks.
    const QDeadlineTimer late(0);
    ASSERT_TRUE(late.hasExpired());
    qsizetype slices = 0;
    // A call that is already late still reads kRowsBetweenLooks rows before it looks at the time.
    // That guarantees progress, so the loop ends, and it makes the row count after each unfinished
    // slice exact.
    while (!maker.Continue(&late)) {
        ++slices;
        ASSERT_EQ(maker.RowsMade(), slices * TCatNameIndexMaker::kRowsBetweenLooks);
    }
    // The division drops the remainder: the last, shorter part is read by the call that returns
    // true, and that call is not counted.
    EXPECT_EQ(slices, users.size() / TCatNameIndexMaker::kRowsBetweenLooks);
    // Take hands the finished index over, so the second Take below gives nothing.
    const std::shared_ptr<const TCatNameIndex> sliced = maker.Take();
    const std::shared_ptr<const TCatNameIndex> once = TCatNameIndex::Make(users);
    ASSERT_TRUE(sliced);
    EXPECT_FALSE(maker.Take());
    ASSERT_EQ(sliced->Count(), once->Count());
    // The rows are compared one by one, because the same count alone would not show names that
    // slipped to another row.
    for (qsizetype row = 0; row < once->Count(); ++row)
        ASSERT_EQ(sliced->ViewKey(row).toString(), once->ViewKey(row).toString()) << row;
    // The texts cover a view name with part of a first name, a last name alone, a nick, and a
    // letter that begins none of the names. They are folded before the direct searches, as those
    // compare with folded keys, while FillMatchingElements is given the text as typed.
    for (const QString &text : {QStringLiteral("жуков имя13"), QStringLiteral("zorin"), QStringLiteral("nick9"), QStringLiteral("щ")}) {
        EXPECT_EQ(sliced->FindExact(FoldSearchText(text)), once->FindExact(FoldSearchText(text))) << text.toStdString();
        EXPECT_EQ(sliced->FindViewPrefix(FoldSearchText(text)), once->FindViewPrefix(FoldSearchText(text))) << text.toStdString();
        TDropItems fromSliced, fromOnce;
        FillMatchingElements(text, *sliced, nullptr, fromSliced);
        FillMatchingElements(text, *once, nullptr, fromOnce);
        EXPECT_EQ(fromSliced.Strings, fromOnce.Strings) << text.toStdString();
    }
    // The ordered copy is compared too, both in its elements and in their tree orders.
    EXPECT_EQ(sliced->Sorted()->Elements(), once->Sorted()->Elements());
    EXPECT_EQ(sliced->Sorted()->TreeOrders(), once->Sorted()->TreeOrders());
}

TEST_F(CatEditTest, ARussianNameTypedOnTheLatinLayoutIsOfferedAndTaken)
{
    TBaseElement *kuz = User(21, QStringLiteral("Кузнецова"), QStringLiteral("Ирина"));
    User(22, QStringLiteral("Петров"), QStringLiteral("Иван"));
    auto *view = Place<TCatEdit>(CatalogIDs({cidUsers}));
    ShowAndFocus(view);
    // These are the keys of "кузне" pressed with the Latin layout on, so the letters match nobody
    // until they are read as Russian ones.
    Type(view, QStringLiteral("repyt"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return view->Edit()->ListVisible(); }));
    EXPECT_EQ(Suggestions(view), QStringList{QStringLiteral("Кузнецова Ирина")});
    // Down moves from the edit to the single row, and Return takes it. The text then becomes the
    // view name in place of the Latin letters.
    Key(view, Qt::Key_Down);
    Key(view, Qt::Key_Return);
    EXPECT_FALSE(view->Edit()->ListVisible());
    EXPECT_EQ(view->SelectedElement(), kuz);
    EXPECT_EQ(view->Edit()->Text(), QStringLiteral("Кузнецова Ирина"));
    // A choice also puts the element at the front of the container's hot list.
    EXPECT_EQ(FContainer->HotElementList().value(0), kuz);
}

TEST_F(CatEditTest, MultiselectFollowsTheTextInItsOrderEachElementOnce)
{
    TBaseElement *a = User(31, QStringLiteral("Аксёнов"), QStringLiteral("Юрий"));
    TBaseElement *b = User(32, QStringLiteral("Борисов"), QStringLiteral("Олег"));
    TBaseElement *c = User(33, QStringLiteral("Волков"), QStringLiteral("Иван"));
    auto *view = Place<TCatEdit>(CatalogIDs({cidUsers}));
    // Set before any typing, so that the text is read as a list of names from the beginning.
    view->SetExProps(CmpProps({capMultiselect, capOnlyElemntCaptions}));
    // A second control that can take the focus away from the view at the end of the test.
    auto *other = new TEdit(FForm.get());
    other->SetParent(FForm.get());
    other->SetBounds(10, 60, 100, 24);
    ShowAndFocus(view);
    const auto selected = [&] { return view->SelectedElements().GetList(); };
    // The first case gives the order of the text, not of the names: Волков before Аксёнов. In the
    // second a comma and a semicolon both separate, and the repeated Борисов keeps its first
    // place. In the third the unknown name and the empty parts after the last commas are passed
    // over.
    struct TCase
    {
        QString Text;
        TElementPtrList Selected;
    } cases[] = {
        {QStringLiteral("волков иван, аксёнов юрий"), {c, a}},
        {QStringLiteral("Борисов Олег; волков иван, борисов олег"), {b, c}},
        {QStringLiteral("нет такого, Аксёнов Юрий,,"), {a}},
    };
    for (const TCase &k : cases) {
        view->Edit()->SelectAll();
        Type(view, k.Text);
        // Brings the selection up to the typed text at once, so the check needs no waiting.
        view->UpdateSelected();
        EXPECT_EQ(selected(), k.Selected) << k.Text.toStdString();
    }
    // Typing after a name and choosing from the list puts the chosen name in place.
    view->Edit()->SelectAll();
    // Suggestions are made for the part after the last comma: "вол" offers Волков although the
    // whole text matches no name.
    Type(view, QStringLiteral("Аксёнов Юрий, вол"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return view->Edit()->ListVisible(); }));
    EXPECT_EQ(Suggestions(view), QStringList{QStringLiteral("Волков Иван")});
    Key(view, Qt::Key_Down);
    Key(view, Qt::Key_Return);
    // The choice replaces "вол" alone and adds a separator, ready for the next name.
    EXPECT_EQ(view->Edit()->Text(), QStringLiteral("Аксёнов Юрий, Волков Иван, "));
    // Leaving rewrites the text from the set.
    other->SetFocus();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return other->Focused(); }));
    EXPECT_EQ(selected(), (TElementPtrList{a, c}));
    // The rewritten text loses the trailing separator, as it is made from the two selected
    // elements.
    EXPECT_EQ(view->Edit()->Text(), QStringLiteral("Аксёнов Юрий, Волков Иван"));
}

TEST_F(CatEditTest, ChoosingAnOrganisationInTheGroupDropDownChecksItsShownDepartmentsInOneNotice)
{
    TBaseElement *org = FOrgs->AddElement(1, QStringLiteral("Фирма"), QString(), 0);
    TBaseElement *sales = FSections->AddElement(5, QStringLiteral("Продажи"), QString(), 0);
    TBaseElement *stock = FSections->AddElement(6, QStringLiteral("Склад"), QString(), 0);
    TBaseElement *hidden = FSections->AddElement(7, QStringLiteral("Архив"), QStringLiteral("<hide>1</hide>"), 0);
    // All three departments belong to the organisation, but the content of the third hides it, so
    // it must be neither shown nor checked along with the others.
    for (TBaseElement *s : {sales, stock, hidden})
        s->AddParent(org, true);
    // A second organisation that must stay out of the check list when the first is chosen.
    TBaseElement *other = FOrgs->AddElement(2, QStringLiteral("Другая"), QString(), 0);
    auto *group = Place<TCatGroup>(CatalogIDs({cidOrgs, cidSections}));
    EXPECT_EQ(group->MaxVisibleDropItems, 30);
    EXPECT_TRUE(group->Multiselect());
    int notices = 0;
    // The picker already uses this event itself, so its handler is kept and called from the
    // counting one. Simply replacing it would cut the picker off from changes of its own check
    // list.
    const TNotifyEvent pickers = group->CheckCnt()->OnCheckListChange;
    group->CheckCnt()->OnCheckListChange = [&](TComponent *aSender) {
        ++notices;
        pickers(aSender);
    };
    ShowAndFocus(group);
    ClickControl(group->ButtonArrow());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return group->DroppedDown(); }));
    // The check list is tied to the tree while the drop-down is open, and the null check further
    // down shows that closing unties it.
    ASSERT_EQ(group->CheckCnt()->Tree(), List());
    ASSERT_NE(RowOf(org), nullptr);
    // No row is made for the hidden department.
    EXPECT_EQ(RowOf(hidden), nullptr);
    EXPECT_EQ(List()->CheckType(RowOf(org)), ctTriStateCheckBox);
    // Opening told the list it was given again (the edit's set); the choice is one notice.
    notices = 0;
    ClickRowText(RowOf(org));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !group->DroppedDown(); }));
    EXPECT_EQ(notices, 1);
    // The two shown departments come before the organisation, and the hidden one is absent.
    EXPECT_EQ(group->CheckCnt()->GetCheckList(), (TElementPtrList{sales, stock, org}));
    EXPECT_EQ(group->CheckCnt()->Tree(), nullptr);
    TElementPtrList maximal;
    // With ftMaximal the departments are covered by their checked organisation, so it alone
    // remains. The selection and the text of the edit follow this shorter form.
    group->CheckCnt()->FillCheckList(maximal, TCheckElements::ftMaximal);
    EXPECT_EQ(maximal, TElementPtrList{org});
    EXPECT_EQ(group->SelectedElements().GetList(), TElementPtrList{org});
    EXPECT_EQ(group->Edit()->Text(), QStringLiteral("Фирма"));
    (void)other;
}

TEST_F(CatEditTest, ACheckBoxInTheGroupDropDownTicksInPlaceAndTheOrganisationShowsMixed)
{
    TBaseElement *org = FOrgs->AddElement(1, QStringLiteral("Фирма"), QString(), 0);
    TBaseElement *sales = FSections->AddElement(5, QStringLiteral("Продажи"), QString(), 0);
    TBaseElement *stock = FSections->AddElement(6, QStringLiteral("Склад"), QString(), 0);
    TBaseElement *hidden = FSections->AddElement(7, QStringLiteral("Архив"), QStringLiteral("<hide>1</hide>"), 0);
    for (TBaseElement *s : {sales, stock, hidden})
        s->AddParent(org, true);
    auto *group = Place<TCatGroup>(CatalogIDs({cidOrgs, cidSections}));
    // A hidden checked element stays listed.
    const TElementPtrList start{hidden};
    // Starts with the hidden department checked, as if it had been hidden after it was chosen. It
    // has to survive both the listing and the later clicks.
    group->CheckCnt()->SetCheckedList(&start);
    TElementPtrList listed;
    group->FillElements(listed, false);
    EXPECT_TRUE(listed.contains(hidden));
    // Declared before the releasing object below, so the directory is removed after the log in it
    // has been let go.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/KYT-Center.log");
    QString error;
    // The log is opened just before the drop-down, so the line looked for below comes from opening
    // the list.
    ASSERT_TRUE(AcquireMainLog()->Open(path, error, 3072)) << error.toStdString();
    // Lets the log go at the end of the scope, also when one of the ASSERTs below returns early.
    struct TReleaseLog
    {
        ~TReleaseLog() { ReleaseMainLog(); }
    } release;
    ShowAndFocus(group);
    ClickControl(group->ButtonArrow());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return group->DroppedDown(); }));
    // Attaching the list refreshed its boxes (the sorted list had every row ready already).
    FlushLogs();
    // Opened for reading after the flush above, so the line looked for has reached the file.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // The log is written in UTF-16, two bytes to a character, hence the cast and half the byte
    // count.
    const QString log = QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
    // The one checked element is the hidden department set at the start. A count of 0 for the
    // nodes means that no row had to be prepared again.
    EXPECT_TRUE(log.contains(QStringLiteral("!!!reinitNodeCount=0, checkedCount=1"))) << log.toStdString();
    // The departments have to be unfolded first, because ClickRowPart fails on a row that is not
    // displayed.
    ClickRowPart(RowOf(org), hiOnItemButton);
    ASSERT_TRUE(List()->Expanded(RowOf(org)));
    ASSERT_TRUE(group->DroppedDown());
    ClickRowCheckBox(RowOf(sales));
    // A tick leaves the list open for more, whereas a click on the row's text chooses and closes
    // it.
    EXPECT_TRUE(group->DroppedDown());
    EXPECT_TRUE(group->CheckCnt()->GetIsElementChecked(sales));
    EXPECT_EQ(List()->CheckState(RowOf(sales)), csCheckedNormal);
    // One of the two shown departments is ticked, so the organisation is neither checked nor
    // unchecked.
    EXPECT_EQ(List()->CheckState(RowOf(org)), csMixedNormal);
    EXPECT_EQ(List()->CheckState(RowOf(stock)), csUncheckedNormal);
    // The hidden department keeps its place in the text even though the list has no row for it.
    EXPECT_EQ(group->Edit()->Text(), QStringLiteral("Архив, Продажи"));
    ClickRowCheckBox(RowOf(stock));
    // With every department ticked the organisation's box looks checked, but that state is derived
    // from its children: the next line shows that the organisation itself is not in the check
    // list.
    EXPECT_EQ(List()->CheckState(RowOf(org)), csCheckedNormal);
    EXPECT_FALSE(group->CheckCnt()->GetIsElementChecked(org));
}

TEST_F(CatEditTest, TheCheckListReportsOnceAndFillsByType)
{
    TBaseElement *org = FOrgs->AddElement(1, QStringLiteral("Фирма"), QString(), 0);
    TBaseElement *sales = FSections->AddElement(5, QStringLiteral("Продажи"), QString(), 0);
    TBaseElement *gone = FSections->AddElement(7, QStringLiteral("Архив"), QStringLiteral("<hide>1</hide>"), 0);
    TBaseElement *user = User(40, QStringLiteral("Орлов"), QStringLiteral("Ян"));
    sales->AddParent(org, true);
    gone->AddParent(org, true);
    TCheckElements check;
    // Section ids are in catalogue 10, organisations in 1 and users in 2, so this limit leaves
    // sections as the ones counted as minimal.
    check.MinimumCatID = 10;
    int notices = 0;
    check.OnCheckListChange = [&](TComponent *) { ++notices; };
    // The updates are nested on purpose: the inner EndUpdate must stay silent, and the outer one
    // reports all four changes in a single notice.
    check.BeginUpdate();
    check.BeginUpdate();
    for (TBaseElement *e : {org, sales, gone, user})
        check.SetIsElementChecked(e, true);
    check.SetIsElementChecked(user, true); // no change
    check.EndUpdate();
    EXPECT_EQ(notices, 0);
    check.EndUpdate();
    EXPECT_EQ(notices, 1);
    // ftMinimal leaves out org and user, whose catalogues 1 and 2 are below the limit of 10.
    // ftMaximal leaves out sales, because its parent org is checked too, but it keeps the hidden
    // department although that has the same parent.
    struct TCase
    {
        TCheckElements::TFillType Type;
        TElementPtrList List;
    } cases[] = {
        {TCheckElements::ftTotal, {org, sales, gone, user}},
        {TCheckElements::ftMinimal, {sales, gone}},
        {TCheckElements::ftMaximal, {org, gone, user}},
    };
    for (const TCase &c : cases) {
        // The list starts with an element in it to show that filling replaces the contents: the
        // ftMinimal result must not contain the user.
        TElementPtrList list{user};
        check.FillCheckList(list, c.Type);
        EXPECT_EQ(list, c.List) << c.Type;
    }
    // No update is open now, so the change is reported immediately.
    check.SetIsElementChecked(user, false);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(check.CheckedCount(), 3);
    // Outside a drop-down no child is looked at: a parent is only as checked as itself.
    const TElementPtrList onlySales{sales};
    // Replaces the whole set: org was checked before and is not any more. A checked child does not
    // make it mixed here, as it would in an open drop-down.
    check.SetCheckedList(&onlySales);
    EXPECT_EQ(check.ElementCheckState(org), csUncheckedNormal);
    EXPECT_EQ(check.ElementCheckState(sales), csCheckedNormal);
}

TEST_F(CatEditTest, AnElementButtonSelectsAndRaisedGivesBackTheSelectionBefore)
{
    TBaseElement *me = User(50, QStringLiteral("Я"), QStringLiteral("Сам"));
    TBaseElement *colleague = User(51, QStringLiteral("Коллега"), QStringLiteral("Первый"));
    auto *view = Place<TCatEdit>(CatalogIDs({cidUsers}));
    // The button stands for one fixed element, and it is added at the end of the view's list of
    // buttons.
    TSpeedButtonElement *button = view->AddElementButton(me, QStringLiteral("BTN_ACT_SEND_VIEW_MSG"), QStringLiteral("Я"), 0, 7);
    ASSERT_EQ(button->CatView(), view);
    EXPECT_EQ(view->ListOfSpeedButton().back(), button);
    // Gives the button something to return to: this is the selection it must bring back when it is
    // raised.
    view->SetSelectedElement(colleague);
    FForm->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->Widget()));
    ClickControl(button);
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(view->SelectedElement(), me);
    // The second click raises the button and restores the colleague, instead of just clearing the
    // selection.
    ClickControl(button);
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(view->SelectedElement(), colleague);
    // The view keeps the button in step with a selection made elsewhere.
    view->SetSelectedElement(me);
    EXPECT_TRUE(button->Down());
    view->SetSelectedElement(colleague);
    EXPECT_FALSE(button->Down());

    // With a check box: the box follows quietly; its handler hears once.
    auto *box = new TCheckBox(FForm.get());
    box->SetParent(FForm.get());
    box->SetBounds(10, 60, 100, 20);
    std::vector<bool> heard;
    // Keeps the state of the box at the moment of each call, so a repeated call or one made before
    // the box changed would show in the vector.
    box->OnClick = [&](TComponent *aSender) {
        EXPECT_EQ(aSender, box);
        heard.push_back(box->Checked());
    };
    button->SetCheckBox(box);
    // The click was on the button and not on the box, yet the box is ticked and its handler called
    // once.
    ClickControl(button);
    EXPECT_EQ(view->SelectedElement(), me);
    EXPECT_EQ(heard, std::vector<bool>{true});
    ClickControl(button);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_FALSE(box->Checked());
    // With a check box attached, raising the button leaves the element selected. Without one, the
    // same two clicks ended with the earlier selection.
    EXPECT_EQ(view->SelectedElement(), me);
}

TEST_F(CatEditTest, CasesSelectThroughTheirTabAndApplyPastTheSettersRules)
{
    TBaseElement *org = FOrgs->AddElement(1, QStringLiteral("Фирма"), QString(), 0);
    TBaseElement *user = User(60, QStringLiteral("Орлов"), QStringLiteral("Ян"));
    auto *view = Place<TCatEdit>(CatalogIDs({cidUsers}));
    // Counts from before the tabs exist, so a reload caused by merely adding or filling a tab
    // would upset the numbers below.
    int reloads = 0;
    view->OnFilterArrayUpdated = [&](TComponent *) { ++reloads; };
    TCaseTabs tabs(view);
    int activeChanged = 0;
    tabs.OnActiveChanged = [&](TCaseTabs *) { ++activeChanged; };
    TCaseTab *people = tabs.AddTab(QStringLiteral("Люди"));
    people->CataloguesAllowed = CatalogIDs({cidUsers});
    people->CataloguesDefault = CatalogIDs({cidUsers});
    TCaseTab *firms = tabs.AddTab(QStringLiteral("Организации"));
    // Both tabs allow users, which makes it matter that a search by catalogue takes the first
    // fitting tab: users lead to the first, organisations can lead only to this one.
    firms->CataloguesAllowed = CatalogIDs({cidOrgs, cidUsers});
    // Off by default but with a button; a default outside the allowed set is kept as given.
    firms->CataloguesDefault = CatalogIDs({cidRegions});
    firms->CataloguesShowBtn = CatalogIDs({cidOrgs});
    EXPECT_EQ(tabs.TabCount(), 2);
    EXPECT_EQ(firms->TabIndex(), 1);
    EXPECT_EQ(tabs.GetTabByCatalogID(1), firms);
    EXPECT_EQ(tabs.GetTabByCatalogID(2), people);

    // With true the tab that fits the element is also made active. The call further down with
    // false just stores the element in its tab.
    tabs.SelectElement(org, true);
    EXPECT_EQ(tabs.ActiveTabIndex(), 1);
    EXPECT_EQ(activeChanged, 1);
    EXPECT_EQ(view->CataloguesDefault(), CatalogIDs({cidRegions}));
    EXPECT_EQ(firms->SelectedElement, org);
    // Applying reloaded once; the filter button had to be pressed, so once more.
    EXPECT_EQ(reloads, 2);
    // Organisations are not in the default set of this tab, so their button has to be down for org
    // to be listed and selected.
    EXPECT_TRUE(view->GetIsCatFilterButtonDown(1));
    EXPECT_EQ(view->SelectedElement(), org);
    // Already shown: no reload.
    tabs.SelectElement(org, true);
    // The tab is active and its element selected already, so the count of reloads stays where it
    // was.
    EXPECT_EQ(reloads, 2);

    // The user goes to the first tab allowing users.
    tabs.SelectElement(user, false);
    // The user is kept by the inactive tab, while the active one still holds its own element and
    // the view is not touched.
    EXPECT_EQ(people->SelectedElement, user);
    EXPECT_EQ(firms->SelectedElement, org);
    EXPECT_EQ(tabs.ActiveTabIndex(), 1);

    // A failing step ends the application there, and the change is still told.
    view->OnFilterArrayUpdated = [&](TComponent *) { throw std::runtime_error("reload failed"); };
    // The handler set above throws during the reload. The exception does not reach the test. The
    // allowed set was already applied by then, but the step that selects the tab's element is not
    // reached, so org stays selected.
    tabs.SetActiveTabIndex(0);
    EXPECT_EQ(activeChanged, 2);
    EXPECT_EQ(view->CataloguesAllowed(), CatalogIDs({cidUsers}));
    EXPECT_EQ(view->SelectedElement(), org); // the tab's element was never selected
    // There are two tabs, so index 5 is ignored and no change is told.
    tabs.SetActiveTabIndex(5);
    EXPECT_EQ(activeChanged, 2);
}

// Rows dragged from a catalogue tree with the mouse: a catalogue edit takes the row's element
// when it may list it; a group picker checks the set's elements it has not checked yet.
TEST_F(CatEditTest, RowsDraggedFromACatalogueTreeAreTakenByTheEditAndCheckedByTheGroup)
{
    TBaseElement *anna = User(80, QStringLiteral("Анна"), QStringLiteral("Орлова"));
    TBaseElement *boris = User(81, QStringLiteral("Борис"), QStringLiteral("Ковалёв"));
    TBaseElement *org = FOrgs->AddElement(1, QStringLiteral("Фирма"), QString(), 0);
    TBaseElement *sales = FSections->AddElement(5, QStringLiteral("Продажи"), QString(), 0);
    sales->AddParent(org, true);
    auto *edit = Place<TCatEdit>(CatalogIDs({cidUsers}));
    auto *group = Place<TCatGroup>(CatalogIDs({cidOrgs, cidSections}));
    // Place gives both views the same bounds, so the group is moved down to have an edit of its
    // own to drop on.
    group->SetBounds(10, 50, 300, 24);
    int notices = 0;
    // The group's own handler is passed on, as the group has to hear about changes for its text to
    // follow.
    const TNotifyEvent pickers = group->CheckCnt()->OnCheckListChange;
    group->CheckCnt()->OnCheckListChange = [&](TComponent *aSender) {
        ++notices;
        pickers(aSender);
    };
    // A plain tree, not tied to either view, serves as the source. It permits the drag of each row
    // and takes its texts from the container.
    auto *source = new TExVSTree(FForm.get());
    source->SetParent(FForm.get());
    source->SetBounds(10, 100, 250, 150);
    source->DragType = dtVCL;
    source->OnDragAllowed = [](TBaseVirtualTree *, PVirtualNode, TColumnIndex, bool &aAllowed) { aAllowed = true; };
    source->OnGetText = TVSTGetTextEvent(FContainer.get(), &TBaseCatContainer::TreeGetText);
    TTreeElementObjects nodes;
    // The objects filled in here know their nodes, and the drag below uses them to find the row of
    // an element.
    FContainer->DoCreateNodesByList(nullptr, source, nullptr, {anna, boris, org, sales}, nodes);
    source->FullExpand();
    // A starting selection other than the dragged elements shows whether a refused drop leaves the
    // edit as it was.
    edit->SetSelectedElement(boris);
    FForm->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->Widget()));

    // Press on the element's row, move past the threshold, let go over the target's edit.
    const auto drag = [&](TBaseElement *aElement, TCatEdit *aTarget) {
        PVirtualNode row = nullptr;
        for (const auto &obj : nodes)
            if (obj->Element() == aElement)
                row = obj->PVNode();
        // Inside a lambda a failed ASSERT ends the lambda alone, and the checks after the drag
        // still run.
        ASSERT_NE(row, nullptr);
        const TRect r = source->GetDisplayRect(row, NoColumn, true);
        const QPoint from(r.Left + 4, r.Top + r.Height() / 2);
        QWidget *w = source->Widget();
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        // The pointer has to move further than the threshold before a press becomes a drag, so two
        // pixels are added to it.
        QTest::mouseMove(w, from + QPoint(DragThreshold() + 2, 0));
        ASSERT_TRUE(source->Dragging());
        TDDEdit *target = aTarget->Edit();
        // The target's centre is converted to the source's coordinates by way of the screen,
        // because the moves and the release go to the widget where the button was pressed, even
        // when the pointer is over another control.
        const QPoint over = w->mapFromGlobal(target->Widget()->mapToGlobal(QPoint(target->Width() / 2, target->Height() / 2)));
        QTest::mouseMove(w, over);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, over);
        ASSERT_FALSE(source->Dragging());
    };
    // The cases run on the same views one after another, so each expects the state left by those
    // before it, and notices is a running total. Dropping the organisation checks it alone,
    // without its department, unlike a choice made in the drop-down.
    struct TCase
    {
        const char *what;
        TBaseElement *dragged;
        TCatEdit *target;
        TBaseElement *editSelection;
        TElementPtrList checked;
        int notices;
    } cases[] = {
        {"an organisation is not the users' edit's", org, edit, boris, {}, 0},
        {"a user is", anna, edit, anna, {}, 0},
        {"the group checks what it may list, with one notice", org, group, anna, {org}, 1},
        {"a set checked already changes nothing", org, group, anna, {org}, 1},
        {"nor one it may not list", boris, group, anna, {org}, 1},
    };
    for (const TCase &c : cases) {
        // Adds the case's text to any failure, including those inside the drag.
        SCOPED_TRACE(c.what);
        drag(c.dragged, c.target);
        EXPECT_EQ(edit->SelectedElement(), c.editSelection);
        EXPECT_EQ(group->CheckCnt()->GetCheckList(), c.checked);
        EXPECT_EQ(notices, c.notices);
    }
    // The two refused drops have left no trace in the texts either.
    EXPECT_EQ(edit->Edit()->Text(), anna->ViewName());
    EXPECT_EQ(group->Edit()->Text(), QStringLiteral("Фирма"));
    // The dropped user became the last opened one.
    EXPECT_EQ(FContainer->HotElementList().value(0), anna);
}

TEST_F(CatEditTest, AResultChosenInTheGroupsSearchPanelIsCheckedWithItsDepartments)
{
    TBaseElement *org = FOrgs->AddElement(1, QStringLiteral("Фирма"), QString(), 0);
    TBaseElement *sales = FSections->AddElement(5, QStringLiteral("Продажи"), QString(), 0);
    sales->AddParent(org, true);
    auto *group = Place<TCatGroup>(CatalogIDs({cidOrgs, cidSections}));
    {
        // The panel lives just for the choice and is gone before the results are checked, so they
        // cannot depend on it.
        TCatSearchPanel panel(group);
        group->SelectFromButton(&panel, org);
    }
    // Choosing a search result acts like choosing a row of the drop-down: the department is
    // checked along with its organisation, and the selection is reduced to the organisation.
    EXPECT_EQ(group->CheckCnt()->GetCheckList(), (TElementPtrList{sales, org}));
    EXPECT_EQ(group->SelectedElements().GetList(), TElementPtrList{org});
    // A selection from code checks nothing.
    group->SetSelectedElement(sales);
    // Still the department and the organisation from before: the selection and the check list are
    // separate when the selection is set from code.
    EXPECT_EQ(group->CheckCnt()->CheckedCount(), 2);
}

TEST_F(CatEditTest, TheEditServesAsAListFiltersElementPicker)
{
    TBaseElement *user = User(70, QStringLiteral("Орлов"), QStringLiteral("Ян"));
    auto *view = Place<TCatEdit>(CatalogIDs({cidUsers}));
    auto *box = new TCheckBox(FForm.get());
    box->SetParent(FForm.get());
    box->SetBounds(10, 60, 100, 20);
    TOneElementFilter filter(QStringLiteral("element"));
    filter.SetCheckBox(box);
    // The filter does not get the view itself but its picker, through which choices go to the
    // filter and a change of the filter comes back to the edit.
    filter.SetCatView(view->FilterPicker());
    ShowAndFocus(view);
    // The full name selects the user as it is completed, with no choice from a list needed.
    Type(view, QStringLiteral("Орлов Ян"));
    EXPECT_EQ(filter.Element(), user);
    EXPECT_TRUE(filter.Allow());
    // Taking an element also ticks the filter's box, though nobody clicked it.
    EXPECT_TRUE(box->Checked());
    // The other direction: clearing the filter from code empties the edit.
    filter.SetElement(nullptr);
    EXPECT_EQ(view->Edit()->Text(), QString());
}

} // namespace

// The drop-down list is a window of its own: it goes with the window of its view, and drops
// down again when that window is back.
TEST_F(CatEditTest, TheDropDownGoesWithItsWindow)
{
    FOrgs->AddElement(1, QStringLiteral("Фирма"), QString(), 0);
    auto *group = Place<TCatGroup>(CatalogIDs({cidOrgs}));
    ShowAndFocus(group);
    ClickControl(group->ButtonArrow());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return group->DroppedDown(); }));
    // The list must exist before its widget is asked for, here and in the waits below.
    ASSERT_NE(List(), nullptr);
    ASSERT_TRUE(List()->Widget()->isVisible());
    // Only the form is hidden. The list has to follow by itself, and the view must also stop
    // counting as dropped down, or the next click on the arrow would close instead of open.
    FForm->Hide();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !List()->Widget()->isVisible(); }));
    EXPECT_FALSE(group->DroppedDown());
    ShowAndFocus(group);
    ClickControl(group->ButtonArrow());
    // Both conditions are waited for together: the view's own state and the list's window being on
    // the screen again.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return group->DroppedDown() && List()->Widget()->isVisible(); }));
}
