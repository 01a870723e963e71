// A catalogue picker in the running program, signed in as 1001 to the test server: a view of
// users and organisations placed on the program's catalogue container drops down the
// elements the program received and the recently opened ones, and a click takes one.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/BaseCatView.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/CatSearchPanel.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTButton.h"
#include "platform/ui/Screen.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormHistoryViews.h"
#include "ZUD/Messages/FrameViewMsg.h"
#include "ZUD/UIServices/ExActionList.h"
#include "SDK/Tree/ListFilters.h"
#include "platform/ui/StdCtrls.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Catalog/UnitElements.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the whole program against a test server and checks how a catalogue element gets picked:
// from a drop-down, by typing, through a search panel, and by a drag. The fixture starts the
// server over a temporary directory; each test then loads the catalogue text, stores an account
// and only afterwards signs the program in. Three tests share a helper that leaves the history
// window open on one colleague, while the drop-down test signs in by itself and places its own
// view on a host form. Results that depend on the server or on windows appearing are polled for;
// most others are checked right after the input event.
class CatalogViewE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body but still runs TearDown, which therefore
        // has to cope with FProgram being empty.
        ASSERT_TRUE(FDir.isValid());
        // The separator is part of FData because file names are appended to it directly, as with
        // kyt-center.ini.
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        // This is set before a test constructs the application, and names the same directory that
        // receives the account file.
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override
    {
        // The program goes first, while its server still runs and its command line is still set.
        // The raw pointers kept in the fixture must not be used after this.
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // Signs 1001 in over a catalogue of Anna (1002) and Boris (1003) and opens the history
    // window on Boris as its action does: FFrame is its message page, FPicker the page's
    // colleague edit, once Anna is among the edit's elements.
    void OpenHistoryOnBoris()
    {
        // An ASSERT in this helper returns from the helper only, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE; otherwise a test would carry on with null pointers.
        QString error;
        // Each line gives a catalogue, an ID and a name: "el 2 1002 ..." is what
        // GetCatalogByID(2)->GetElementByID(1002) finds later.
        ASSERT_TRUE(kyttest::LoadCatalogText(FServer, QStringLiteral("el 2 1002 Анна Петрова\nel 2 1003 Борис Сидоров"), error))
            << error.toStdString();
        FProgram = std::make_unique<TKYTApplication>();
        // The account must be stored before ShowLoginOrAutoLogin, since the test enters no
        // credentials itself.
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
        TBaseCatalogClient *client = form->CatalogClient();
        // A missing catalogue, a missing element and an element still marked unknown all count as
        // not received. The lookup starts afresh on each poll, so no early pointer is kept.
        const auto received = [&](Integer aID) {
            const TBaseCatalog *cat = client->GetCatalogByID(2);
            const TBaseElement *e = cat ? cat->GetElementByID(aID) : nullptr;
            return e && !e->IsUnknown();
        };
        // Being online does not mean the catalogue has arrived, hence this second wait.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return received(1002) && received(1003); }, 30000));
        // These chained lookups need no null checks because the wait above has just found both
        // elements.
        FBoris = client->GetCatalogByID(2)->GetElementByID(1003);
        FAnna = client->GetCatalogByID(2)->GetElementByID(1002);

        ASSERT_TRUE(RunExActionForElement(QStringLiteral("actViewHistoryFrom"), FBoris, 0, 0));
        TFormHistory *history = FProgram->Links().HistoryForm();
        ASSERT_NE(history, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }, 30000));
        // The casts give null if the page or its picker is of another type, so each is asserted
        // before it is used.
        FFrame = dynamic_cast<TFrameViewMsg *>(history->MsgView()->Control());
        ASSERT_NE(FFrame, nullptr);
        FPicker = dynamic_cast<TCatEdit *>(FFrame->UserPicker());
        ASSERT_NE(FPicker, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FPicker->ElmList().contains(FAnna); }, 30000));
    }

    // Members are destroyed in reverse order, so the directory, declared first, is removed last,
    // after the application and server objects.
    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
    // These four pointers own nothing. They stay null until OpenHistoryOnBoris fills them, and
    // gtest builds a new fixture for each test.
    TBaseElement *FBoris = nullptr;
    TBaseElement *FAnna = nullptr;
    TFrameViewMsg *FFrame = nullptr;
    TCatEdit *FPicker = nullptr;
};

TEST_F(CatalogViewE2E, AViewOfUsersAndOrganisationsDropsDownTheReceivedAndTheRecentElements)
{
    QString error;
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer,
                                         QStringLiteral("el 2 1002 Анна Петрова\nel 2 1003 Борис Сидоров\nel 1 77 ООО Ромашка"),
                                         error))
        << error.toStdString();
    FProgram = std::make_unique<TKYTApplication>();
    SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    TKYTForm *form = FProgram->CreateMainForm();
    ASSERT_NE(form, nullptr);
    ShowLoginOrAutoLogin(form->Registration());
    ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    TBaseCatalogClient *client = form->CatalogClient();
    ASSERT_NE(client, nullptr);
    // Takes the catalogue too, because the organisation is element 77 of catalogue 1 while the
    // colleagues are in catalogue 2.
    auto received = [&](Integer aCat, Integer aID) {
        const TBaseCatalog *cat = client->GetCatalogByID(aCat);
        const TBaseElement *e = cat ? cat->GetElementByID(aID) : nullptr;
        return e && !e->IsUnknown();
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return received(2, 1002) && received(2, 1003) && received(1, 77); }, 30000));

    TBaseCatContainer *container = FProgram->Links().CatViewContainer();
    ASSERT_NE(container, nullptr);
    TBaseElement *boris = client->GetCatalogByID(2)->GetElementByID(1003);
    // Boris is opened before the list drops down so that the folder of recent elements has
    // something to hold.
    container->SetElementAsLastOpened(boris);

    // Being a local, the host is destroyed when the test body ends, before TearDown resets the
    // program whose container the view uses.
    TForm host;
    host.SetBounds(200, 200, 360, 200);
    auto *view = new TBaseCatView(&host);
    view->SetParent(&host);
    view->SetAlign(alTop);
    view->SetCatalogContainer(container);
    view->SetCataloguesAllowed(CatalogIDs({cidUsers, cidOrgs}));
    view->SetCataloguesDefault(CatalogIDs({cidUsers, cidOrgs}));
    view->SetCataloguesShowBtn(CatalogIDs({cidOrgs}));
    // The container reloads its views when the catalogue store reports a batch.
    SendKYTMessage(RM_CATALOGSTORE_ENDCASH, 0, 0);
    // The comparison depends on order: users (2) come before organisations (1), as they were
    // passed in, not sorted by number.
    EXPECT_EQ(view->FilterCatalogIDs(), (std::vector<Integer>{2, 1}));
    host.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.Widget()));

    std::vector<TBaseElement *> selected;
    // Every notification is recorded but only the last is compared, so the test does not fix how
    // many are sent.
    view->OnSelected = [&](TComponent *, TComponent *, TBaseElement *aElement) { selected.push_back(aElement); };
    TWTSpeedButton *arrow = view->ButtonArrow();
    const TRect r = arrow->BoundsRect();
    // BoundsRect is in the parent's coordinates, so the click goes to the parent's widget. A
    // button at Left 100 with width 20 is hit at x = 110.
    QTest::mouseClick(arrow->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return view->DroppedDown(); }));
    TPopupTreeView *list = view->PickList();
    ASSERT_NE(list, nullptr);
    QStringList rows;
    PVirtualNode borisRow = nullptr;
    for (PVirtualNode n = list->GetFirst(); n; n = list->GetNext(n)) {
        TTreeElementObject *obj = GetTreeElementObject(list, n);
        const TBaseElement *e = obj ? obj->Element() : nullptr;
        // Two spaces are added per level, and contains() compares whole strings. A nested "  Анна
        // Петрова" therefore does not satisfy the checks below; she must have a top-level row.
        rows << QString(2 * static_cast<int>(list->GetNodeLevel(n)), QLatin1Char(' ')) + (e ? e->ElName() : QStringLiteral("?"));
        // Boris can also appear inside the recent folder, so only his top-level row is taken as
        // the click target.
        if (e == boris && list->GetNodeLevel(n) == 0)
            borisRow = n;
    }
    // The recent folder first, then the received elements with the organisation among them.
    ASSERT_GE(rows.size(), 4) << rows.join(QLatin1Char('|')).toStdString();
    // The size check above makes this index valid; four rows are the folder plus the three loaded
    // elements.
    EXPECT_EQ(rows[0], QStringLiteral("Недавно открытые"));
    EXPECT_TRUE(rows.contains(QStringLiteral("ООО Ромашка"))) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Анна Петрова"))) << rows.join(QLatin1Char('|')).toStdString();
    ASSERT_NE(borisRow, nullptr);

    // A click on Boris's row takes him.
    const TRect b = list->GetDisplayRect(borisRow, NoColumn, true);
    const QPoint p(b.Left + 3, b.Top + b.Height() / 2);
    QTest::mousePress(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(list->Widget(), Qt::LeftButton, Qt::NoModifier, p);
    // This is an ASSERT because calling back() on an empty vector is undefined.
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.back(), boris);
    EXPECT_FALSE(view->DroppedDown());
    EXPECT_EQ(view->SelectedElement(), boris);
}

// The history window's message page filters by a colleague picked in its catalogue edit: a
// surname typed on the Latin keyboard layout ("gtnhjdf" for "петрова") is offered, and
// taking it turns the colleague filter on for her.
TEST_F(CatalogViewE2E, TheHistoryWindowsColleagueEditOffersASurnameTypedOnTheLatinLayout)
{
    ASSERT_NO_FATAL_FAILURE(OpenHistoryOnBoris());
    TBaseElement *boris = FBoris, *anna = FAnna;
    TFrameViewMsg *frame = FFrame;
    TCatEdit *picker = FPicker;
    EXPECT_EQ(picker->CatalogContainer(), FProgram->Links().CatViewContainer());
    // Its buttons draw the shared arrow and search images.
    EXPECT_GE(picker->ButtonArrow()->ImageIndex(), 0);
    EXPECT_GE(picker->ButtonSearch()->ImageIndex(), 0);
    EXPECT_EQ(picker->Edit()->Text(), boris->ViewName());

    picker->Edit()->SetFocus();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return picker->Edit()->Focused(); }));
    // The edit already holds Boris's name; with it selected, the first letter typed replaces it
    // instead of being added to it.
    picker->Edit()->SelectAll();
    for (QChar ch : QStringLiteral("gtnhjdf")) {
        // The letter travels as the event's text, with no key code. By key position g is п, t is
        // е, n is т, h is р, j is о, d is в and f is а.
        QTest::sendKeyEvent(QTest::Press, picker->Edit()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, picker->Edit()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    ASSERT_TRUE(kyttest::WaitUntil([&] { return picker->Edit()->ListVisible(); }));
    TPopupListbox *list = picker->Edit()->ListBox();
    QStringList offered;
    for (Integer i = 0; i < list->Items().Count(); ++i)
        offered << list->Items().Strings(i);
    // The whole list is compared, so offering Boris as well would fail.
    EXPECT_EQ(offered, QStringList{anna->ViewName()});
    QTest::keyClick(picker->Edit()->Widget(), Qt::Key_Down);
    QTest::keyClick(picker->Edit()->Widget(), Qt::Key_Return);
    EXPECT_EQ(picker->SelectedElement(), anna);
    // The test never sets the page's element or check box; both have to follow from the picker's
    // selection.
    EXPECT_EQ(frame->Element(), anna);
    EXPECT_TRUE(frame->UserCheck()->Checked());
}

// The same edit's search button opens the catalogue search panel over the program's
// catalogue: part of a surname finds the colleague, and "Выбрать" takes her for the page.
TEST_F(CatalogViewE2E, TheColleagueEditsSearchPanelFindsByPartOfTheNameAndChooses)
{
    ASSERT_NO_FATAL_FAILURE(OpenHistoryOnBoris());
    TBaseElement *anna = FAnna;
    TFrameViewMsg *frame = FFrame;
    TCatEdit *picker = FPicker;

    TWTSpeedButton *search = picker->ButtonSearch();
    const TRect r = search->BoundsRect();
    QTest::mouseClick(search->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    // Finds the panel as the first control of an open drop-down form. Forms without controls are
    // passed over before Controls(0) is read, and a null result later serves as the sign that the
    // panel has closed.
    const auto openPanel = [] {
        for (TCustomForm *f : Screen().Forms())
            if (auto *dd = dynamic_cast<TFormDropDown *>(f); dd && dd->ControlCount() > 0)
                if (auto *panel = dynamic_cast<TCatSearchPanel *>(dd->Controls(0)))
                    return panel;
        // The cast gives both returns the same type; a bare nullptr would make the lambda's return
        // type ambiguous and fail to compile.
        return static_cast<TCatSearchPanel *>(nullptr);
    };
    TCatSearchPanel *panel = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        // Typing has to wait for the focus as well as for the panel.
        panel = openPanel();
        return panel && panel->SearchEdit()->Focused();
    }));
    for (QChar ch : QStringLiteral("петр")) {
        QTest::sendKeyEvent(QTest::Press, panel->SearchEdit()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, panel->SearchEdit()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    // There is no wait here: the result list must be up to date once the last key event returns.
    // Lower-case "петр" has to match "Петрова" and leave Boris out.
    EXPECT_EQ(panel->SearchedList(), TElementPtrList{anna});
    TExVSTree *tree = panel->ResultTree()->VirtualTree();
    PVirtualNode row = tree->GetFirst();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(GetTreeElementObject(tree, row)->Element(), anna);
    const TRect t = tree->GetDisplayRect(row, NoColumn, true);
    QTest::mouseClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(t.Left + 3, t.Top + t.Height() / 2));
    // This button has its own widget, so its centre is half its width and height, with no Left or
    // Top added as for the search button.
    QTest::mouseClick(panel->ButtonOK()->Widget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(panel->ButtonOK()->Width() / 2, panel->ButtonOK()->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return openPanel() == nullptr; }));
    EXPECT_EQ(picker->SelectedElement(), anna);
    EXPECT_EQ(picker->Edit()->Text(), anna->ViewName());
    EXPECT_EQ(frame->Element(), anna);
    // value(0) yields null for an empty list, so a missing entry fails the comparison instead of
    // reading out of range.
    EXPECT_EQ(FProgram->Links().CatViewContainer()->HotElementList().value(0), anna);
}

// A colleague dragged from the contacts window onto the history window's colleague edit is
// taken by it, and the message page filters by her.
TEST_F(CatalogViewE2E, AColleagueDraggedFromTheContactsOntoTheColleagueEditIsTaken)
{
    ASSERT_NO_FATAL_FAILURE(OpenHistoryOnBoris());
    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    TContactList *list = FProgram->Links().ContactList();
    list->SetShowGroups(true);
    // The contact is a separate object from the catalogue element and shares its ID. The drop is
    // later expected to yield the catalogue element FAnna, not this contact.
    TBaseUser *anna = list->AddUser(FAnna->ElID(), QString(), list->AddGroup(QStringLiteral("Коллеги"), 0), QString());
    ASSERT_NE(anna, nullptr);
    contacts->GoOnTop();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return contacts->Widget()->windowHandle() && contacts->Widget()->windowHandle()->isExposed(); }));
    TExVSTree *tree = contacts->Tree();
    // The group is expanded and the row scrolled into view so that its display rectangle gives a
    // point the mouse can press.
    tree->FullExpand();
    auto *row = static_cast<PVirtualNode>(anna->VNode);
    ASSERT_NE(row, nullptr);
    tree->ScrollIntoView(row, false);

    // The history window beside the contacts window, so its edit is not under it.
    TFormHistory *history = FProgram->Links().HistoryForm();
    // With the contacts window at Left 1000 the width is 990, leaving a gap of 10. Below Left 310
    // the minimum of 300 applies and the windows may overlap, which the widgetAt wait below would
    // reveal.
    history->SetBounds(0, 0, std::max(300, contacts->Left() - 10), 400);
    history->Show();
    TDDEdit *edit = FPicker->Edit();
    // The target is kept in global coordinates because the drag starts in one window and ends in
    // another.
    const QPoint target = edit->Widget()->mapToGlobal(QPoint(edit->Width() / 2, edit->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::widgetAt(target) == edit->Widget(); }));

    const TRect r = tree->GetDisplayRect(row, 0, true);
    const QPoint from(r.Left + 4, (r.Top + r.Bottom) / 2);
    QWidget *w = tree->Widget();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    // The drag starts only after the mouse has moved far enough: with a threshold of 5 this moves
    // 7 pixels down.
    QTest::mouseMove(w, from + QPoint(0, DragThreshold() + 2));
    ASSERT_TRUE(tree->Dragging());
    // Move and release are still sent to the tree where the button was pressed, so the target is
    // mapped into its coordinates. They may be negative, as the history window lies to the left.
    QTest::mouseMove(w, w->mapFromGlobal(target));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->mapFromGlobal(target));
    EXPECT_FALSE(tree->Dragging());
    // The drop is handled within the release event, so the picker, its text, the page and the
    // recent list are checked without waiting.
    EXPECT_EQ(FPicker->SelectedElement(), FAnna);
    EXPECT_EQ(edit->Text(), FAnna->ViewName());
    EXPECT_EQ(FFrame->Element(), FAnna);
    EXPECT_EQ(FProgram->Links().CatViewContainer()->HotElementList().value(0), FAnna);
}

} // namespace
