// The catalogue window and its controller, driven with real clicks and keys: what a
// selection shows, who is listed, the adding hint, the links that name elements and the
// sizes kept from one window to the next.
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/SDKServices.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UserStatus.h"
#include "platform/DateTime.h"
#include "platform/ui/ActnList.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/CatSearchPanel.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "SDK/ui/Clipboard.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TFormCatalogueServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices,
                                                        TSessionServices, TCatalogServices, TUIServicesSet, TCatalogViewsDataServices>;

// Drives the catalogue window, the contact dialog and the links, menus and actions around them
// with simulated mouse and key events. The fixture fills a temporary database with two departments
// and four people, and the viewer makes the window when asked. A typical test clicks a row, waits
// until LastSelectedObj names that element and then reads the buttons, the card or the stored
// data. Phone book contacts exist twice, as elements of a catalogue and as encoded tags of an
// online object, and several tests check that both sides agree.
constexpr Integer kMe = 100;

// The next message dialog is answered with aButton, as a click on it; its text goes to aAsked.
void AnswerNextDialog(TModalResult aButton, QString &aAsked)
{
    kyttest::WhenModal([aButton, &aAsked](QWidget *aDialog) {
        // The modal widget is matched to its form through the screen's list, since the message
        // text and the buttons belong to the form and not to the widget.
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                // The text is read before the click, because the click ends the dialog.
                aAsked = m->Message()->Caption();
                QWidget *button = m->FindButton(aButton)->Widget();
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            }
    });
}

// Gives a test a working catalogue with its window's controller, and helpers that act as the user
// would. Sales holds Me and Boris, Stock holds Olga and Gone; many expectations below follow from
// this division.
class FormCatalogueTest : public ::testing::Test
{
protected:
    // The order matters: services come first, then the profile path and the element classes, then
    // the database, the catalogues, the container and at last the viewer, which is built on the
    // container.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FServices = std::make_unique<TFormCatalogueServices>();
        SetProfileIniFileName(FDir.filePath(QStringLiteral("profile.ini")));
        // Registered before the catalogues are made; tests later cast their elements to
        // TUserElement and TPhoneCntElement.
        RegisterDirectoryClasses();
        RegisterPhoneContactsCatalog();
        AcquireResourceImages(16);
        FObjects = std::make_unique<TOnlineObjContainer>();
        SetOnlineObjContainer(FObjects.get());
        FClient = std::make_unique<TBaseCatalogClient>();
        FClient->SetDbPath(FDir.path());
        ASSERT_TRUE(FClient->OpenDB());
        // Catalogue 2 holds the people and 10 the departments. Catalogue 3 gets no elements here;
        // the link "about:C15" refers to it.
        FUsers = FClient->EnsureExsistCatalog(2);
        FSections = FClient->EnsureExsistCatalog(10);
        FClient->EnsureExsistCatalog(3);
        FPhones = FClient->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID);
        // The element made below with the ID kMe is thereby the current user, whom the window
        // treats as oneself.
        FClient->SetCurrentUserID(kMe);
        FContainer = std::make_unique<TBaseCatContainer>();
        FContainer->SetCatalogClient(FClient.get());
        Sales = Dep(11, QStringLiteral("Отдел продаж"));
        Stock = Dep(12, QStringLiteral("Склад"));
        Me = User(kMe, QStringLiteral("Иванова"), QStringLiteral("Мария"), Sales);
        // Boris has an e-mail address and an information text, so the e-mail button and the
        // information panel are tested on him.
        Boris = User(101, QStringLiteral("Смирнов"), QStringLiteral("Борис"), Sales, QStringLiteral("<user_email>boris@example.com</user_email><user_rem>Отвечает за поставки</user_rem>"));
        Olga = User(102, QStringLiteral("Кузнецова"), QStringLiteral("Ольга"), Stock);
        // A fire date other than 0 marks someone who has left; both the tree and the status
        // balloon depend on it.
        Gone = User(103, QStringLiteral("Петров"), QStringLiteral("Сергей"), Stock, QStringLiteral("<fire_date>45000</fire_date>"));
        FViewer = std::make_unique<TCatalogViewer>(FContainer.get());
        // The viewer asks the fixture whether a person can still be added, so a test controls the
        // answer through InContacts.
        FViewer->OnCanUserBeAdded = TEvent<TBaseElement *, bool &>(this, &FormCatalogueTest::CanAdd);
        // Contact comments live in a hash for the length of a test. They are keyed by the
        // element's ID alone; the second argument is ignored.
        PhoneContactLinks()->GetComment = [this](Integer aElID, Integer) { return Comments.value(aElID); };
        PhoneContactLinks()->StoreComment = [this](Integer aElID, Integer, const QString &aText) { Comments[aElID] = aText; };
    }
    // Takes things down in roughly the reverse order of SetUp, users before what they use: the
    // viewer before the container, the container before the client, and the services last.
    void TearDown() override
    {
        // A test may end with a contact dialog still open, as the menu test does. Such dialogs go
        // first, while the viewer and the catalogues still exist.
        for (TCustomForm *f : Screen().Forms())
            if (dynamic_cast<TFormPhoneContact *>(f))
                delete f;
        FViewer.reset();
        // The global pointer is cleared before the container it points to is destroyed.
        SetOnlineObjContainer(nullptr);
        FObjects.reset();
        FContainer.reset();
        FClient.reset();
        DoneKYTHandler();
        DoneIniFileEx();
        SetProfileIniFileName(QString());
        FreeResourceImages();
        FServices.reset();
    }
    // The answer is worked out at the moment of asking, so a change to InContacts counts from the
    // next question on.
    void CanAdd(TBaseElement *aUser, bool &aCan) { aCan = !InContacts.contains(aUser); }

    // Puts the same element into the database table and into the loaded catalogue, so that reading
    // from either finds it. The catalogue owns the returned pointer.
    TBaseElement *El(TBaseCatalog *aCat, Integer aID, const QString &aName, const QString &aContent = QString())
    {
        EXPECT_TRUE(FClient->DBBridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (?, ?, ?, 0, ?, 0)"),
            QString(), TSQLParams{aCat->ID(), aID, aName, aContent}));
        return aCat->AddElement(aID, aName, aContent, 0);
    }
    TBaseElement *Dep(Integer aID, const QString &aName) { return El(FSections, aID, aName); }
    // aMore is appended to the content as ready-made tags, for example an e-mail or a fire date.
    // The login name is made from the ID: 101 gives "u101".
    TBaseElement *User(Integer aID, const QString &aLast, const QString &aFirst, TBaseElement *aDep,
                       const QString &aMore = QString())
    {
        TBaseElement *u = El(FUsers, aID, QStringLiteral("u%1").arg(aID),
                             QStringLiteral("<lastname>%1</lastname><firstname>%2</firstname>").arg(aLast, aFirst) + aMore);
        // This link from the person to the department is what puts the person under the
        // department's row in the tree.
        EXPECT_TRUE(FClient->AddLink(u->ElID(), u->CatID(), true, aDep->CatID(), aDep->ElID()));
        return u;
    }
    // Shows the window, or brings up the present one, and waits until it is on screen, because
    // simulated clicks need real positions. May return null, so callers check the result.
    TFormCatalogue *Open()
    {
        FViewer->ActiveForm();
        TFormCatalogue *form = FViewer->Form();
        EXPECT_NE(form, nullptr);
        if (form)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
        return form;
    }
    // Walks the nodes from the first one on and returns the first that carries the element, or
    // null if there is none. Nodes without an element object are passed over.
    static PVirtualNode NodeOf(TBaseVirtualTree *aTree, const TBaseElement *aElement)
    {
        for (PVirtualNode n = aTree->GetFirst(); n; n = aTree->GetNext(n))
            if (TTreeElementObject *obj = GetTreeElementObject(aTree, n); obj && obj->Element() == aElement)
                return n;
        return nullptr;
    }
    static bool Listed(TCatTree *aTree, const TBaseElement *aElement)
    {
        return NodeOf(aTree->VirtualTree(), aElement) != nullptr;
    }
    // A real click on the element's row (its department opened first when needed).
    static void ClickElement(TCatTree *aTree, const TBaseElement *aElement)
    {
        TBaseVirtualTree *tree = aTree->VirtualTree();
        aTree->ExpandAll();
        PVirtualNode node = NodeOf(tree, aElement);
        // An ASSERT leaves this helper and not the calling test. The test notices the missed click
        // through its own wait on LastSelectedObj.
        ASSERT_NE(node, nullptr);
        tree->ScrollIntoView(node, false, false);
        // Measured after scrolling, since scrolling moves the row. The click goes 3 px inside the
        // left edge at half height: a rectangle at 40, 100 with a height of 18 is clicked at 43,
        // 109.
        const TRect r = tree->GetDisplayRect(node, NoColumn, true);
        ASSERT_FALSE(r.IsEmpty());
        const QPoint at(r.Left + 3, r.Top + r.Height() / 2);
        QTest::mouseMove(tree->Widget(), at);
        QTest::mouseClick(tree->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // A phone book contact as the dialog would have saved it.
    TPhoneCntElement *Contact(const QString &aName, const QString &aMobile, const QString &aEmail = QString())
    {
        auto *c = dynamic_cast<TPhoneCntElement *>(FPhones->AddElement(FPhones->GetUniqID(), aName, QString(), 0));
        EXPECT_NE(c, nullptr);
        if (!c)
            return nullptr;
        TPhoneNumbers numbers;
        if (!aMobile.isEmpty())
            numbers.AddPhoneNumb(aMobile, ptMobile);
        c->SetDBContent(MakePhoneContactXML(aName, aEmail, QString(), numbers, ptMobile));
        return c;
    }
    TOnlineObjInfo *Book() const { return FObjects->GetObjByID(kPhoneContactsObjID); }
    // The contact's text as the phone book object carries it.
    QString BookText(Integer aID) const
    {
        // Undoes the encoding in reverse order: base64 to bytes, then Windows-1251 bytes to text.
        // The tag's name is the contact's ID in decimal.
        return CP1251ToWide(Base64Decode(Book()->Tags().GetTagValue(QString::number(aID))));
    }
    // The character travels as the event's text with an unknown key code, so Cyrillic letters can
    // be typed without a key for them. Handlers that look at key codes, such as Esc, need keyClick
    // instead.
    static void Type(TWinControl *aControl, const QString &aText)
    {
        aControl->SetFocus();
        for (const QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, aControl->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, aControl->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    // A real click in the middle of a control (a control without a window of its own is
    // clicked on its parent's).
    static void Click(TControl *aControl)
    {
        if (auto *windowed = dynamic_cast<TWinControl *>(aControl)) {
            QWidget *w = windowed->Widget();
            QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
            return;
        }
        QWidget *w = aControl->Parent()->Widget();
        // Left and Top are relative to the parent, so the middle is given in the parent's
        // coordinates: a control at 4, 2 of size 24 by 24 is clicked at 16, 14.
        const QPoint at(aControl->Left() + aControl->Width() / 2, aControl->Top() + aControl->Height() / 2);
        QTest::mouseMove(w, at);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    }
    // Hidden dialogs are passed over, and null means none is open yet. Tests therefore call this
    // inside a wait after the click that opens one.
    static TFormPhoneContact *OpenDialog()
    {
        for (TCustomForm *f : Screen().Forms())
            if (auto *d = dynamic_cast<TFormPhoneContact *>(f); d && d->Visible())
                return d;
        return nullptr;
    }

    // Declared first and so destroyed last, after whatever keeps files in the directory.
    QTemporaryDir FDir;
    std::unique_ptr<TFormCatalogueServices> FServices;
    std::unique_ptr<TOnlineObjContainer> FObjects;
    TBaseCatalog *FPhones = nullptr;
    QHash<Integer, QString> Comments;
    std::unique_ptr<TBaseCatalogClient> FClient;
    TBaseCatalog *FUsers = nullptr;
    TBaseCatalog *FSections = nullptr;
    std::unique_ptr<TBaseCatContainer> FContainer;
    std::unique_ptr<TCatalogViewer> FViewer;
    // Plain pointers to elements that the catalogues own; they are valid until TearDown destroys
    // the client.
    TBaseElement *Sales = nullptr, *Stock = nullptr, *Me = nullptr, *Boris = nullptr, *Olga = nullptr, *Gone = nullptr;
    // The people who count as contacts already. Fill it before the selection under test, because
    // the buttons are worked out from CanAdd's answers.
    QSet<const TBaseElement *> InContacts;
};

TEST_F(FormCatalogueTest, ASelectionShowsItsNameAndTheButtonsItAllows)
{
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Caption(), QStringLiteral("Справочник"));
    EXPECT_FALSE(form->NameButton()->Visible());
    // With nothing selected the card is an empty page and the name button is hidden.
    EXPECT_EQ(form->CardHtml(), QStringLiteral("<html><body></body></html>"));
    InContacts = {Olga};
    // AddCaption is compared when Add is true, so the empty text for oneself is not looked at.
    // Sales can be added because Boris, one of its two people, is not a contact yet.
    const struct
    {
        const char *What;
        TBaseElement *El;
        bool Add, AddEnabled, Status, EditMine, Email;
        const char *AddCaption;
    } cases[] = {
        {"oneself", Me, false, false, false, true, false, ""},
        {"a colleague with an e-mail", Boris, true, true, true, false, true, "Добавить в контакты"},
        {"a colleague in the contacts", Olga, true, false, true, false, false, "В контактах"},
        {"a department with a colleague to add", Sales, true, true, false, false, false, "Добавить в контакты"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        ClickElement(form->CatTree(), c.El);
        // The form takes over the selection some time after the click, so the checks wait for it;
        // otherwise they could read the previous row's buttons.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == c.El; }));
        EXPECT_TRUE(form->NameButton()->Visible());
        EXPECT_EQ(form->NameButton()->Caption(), c.El->ViewName());
        EXPECT_EQ(form->AddButton()->Visible(), c.Add);
        if (c.Add) {
            EXPECT_EQ(form->AddButton()->Enabled(), c.AddEnabled);
            EXPECT_EQ(form->AddButton()->Caption(), QString::fromUtf8(c.AddCaption));
        }
        EXPECT_EQ(form->StatusButton()->Visible(), c.Status);
        EXPECT_EQ(form->EditMyInfoButton()->Visible(), c.EditMine);
        EXPECT_EQ(form->EmailButton()->Visible(), c.Email);
        // Editing and deleting belong to phone book contacts, so these two buttons stay hidden for
        // the people and departments here.
        EXPECT_FALSE(form->EditContactButton()->Visible());
        EXPECT_FALSE(form->DeleteContactButton()->Visible());
    }
    // The visible buttons stand left to right from 4 px with 4-px gaps.
    ClickElement(form->CatTree(), Boris);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Boris; }));
    // The margin scales with the screen: 4 px at 96 dots per inch, 6 px at 144.
    EXPECT_EQ(form->AddButton()->Left(), 4 * form->PixelsPerInch() / 96);
    EXPECT_EQ(form->StatusButton()->Left(), form->AddButton()->Left() + form->AddButton()->Width() + 4);
}

TEST_F(FormCatalogueTest, ADepartmentWhoseColleaguesAreAllContactsCannotBeAdded)
{
    // These are the two people of Stock, so CanAdd refuses both and the department has nobody left
    // to offer.
    InContacts = {Olga, Gone};
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    ClickElement(form->CatTree(), Stock);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Stock; }));
    EXPECT_FALSE(form->AddButton()->Enabled());
    EXPECT_EQ(form->AddButton()->Caption(), QStringLiteral("В контактах"));
    EXPECT_EQ(form->AddingRefusal(), QStringLiteral("Все участники уже есть в контактах"));
    ClickElement(form->CatTree(), Me);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Me; }));
    // Selecting oneself gives a refusal of its own, not the one about people who are contacts
    // already.
    EXPECT_EQ(form->AddingRefusal(), QStringLiteral("Нельзя добавлять в контакт лист самого себя"));
}

TEST_F(FormCatalogueTest, SomeoneWhoLeftIsListedOnlyWhileDepartmentsAreShown)
{
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    form->CatTree()->ExpandAll();
    EXPECT_TRUE(Listed(form->CatTree(), Gone));
    EXPECT_TRUE(Listed(form->CatTree(), Olga));
    // The departments' filter button off: the people are listed without them.
    form->CatTree()->SetIsCatFilterButtonDown(CatalogIDValue(cidSections), false);
    form->CatTree()->ReloadByFilter();
    form->CatTree()->ExpandAll();
    // Shows that the filter really changed; without this, the missing row below would prove
    // little. Olga, from the same department, is the control case.
    EXPECT_FALSE(form->CatTree()->isCatIDinArray(CatalogIDValue(cidSections)));
    EXPECT_TRUE(Listed(form->CatTree(), Olga));
    EXPECT_FALSE(Listed(form->CatTree(), Gone));
}

TEST_F(FormCatalogueTest, TheAddingModeShowsTheHintWithoutTheSession)
{
    // Session 0 asks for the adding mode, in which the card shows a hint instead of an element.
    FViewer->ActiveForm(0);
    TFormCatalogue *form = FViewer->Form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->InfoType(), itNewContact);
    EXPECT_TRUE(form->CardHtml().contains(QStringLiteral("Выберите в левом списке контактов тот, что хотите добавить")));
    // No "darvourl" setting: an empty link.
    EXPECT_TRUE(form->CardHtml().contains(QStringLiteral("<a href=\"\">найти пользователей на сайте Darvonet</a>")));
    // The call without an argument turns the same window back to the catalogue and clears the
    // hint; the earlier form pointer is still used to check it.
    FViewer->ActiveForm();
    EXPECT_EQ(form->InfoType(), itCatalog);
    EXPECT_EQ(form->CardHtml(), QStringLiteral("<html><body></body></html>"));
}

TEST_F(FormCatalogueTest, LinksNameElementsByTheirCellReference)
{
    // Collects pairs of catalogue and element ID. The numbers are copied when the message arrives,
    // so the element pointer need not be kept.
    std::vector<std::pair<Integer, Integer>> posted;
    // The addresses go out on the bus, as the program sends them, to the viewer that knows them.
    kyttest::TFeatureActionsWatch asked([&posted](TComponent *, TMessage &aMsg) {
        kyttest::SendUrlOnTheBus(nullptr, aMsg);
        // The message carries the element's pointer in WParam. Messages with another number or
        // another LParam are not recorded.
        if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT && aMsg.LParam == 1)
            if (auto *e = reinterpret_cast<TBaseElement *>(aMsg.WParam))
                posted.emplace_back(e->CatID(), e->ElID());
    });
    // Through the one link opener, as a click on a card's link goes.
    EXPECT_TRUE(OpenKytUrl(nullptr, QStringLiteral("about:C15")));
    // The letter before the number is the catalogue, counted as a table column: C is the third, so
    // C15 is element 15 of catalogue 3. Without a letter the catalogue is 2, and the prefix may be
    // in capitals.
    EXPECT_TRUE(FViewer->RunUrl(QStringLiteral("ABOUT:101")));
    // A link without a reference and an address of another scheme are turned down with false,
    // which leaves them to others.
    EXPECT_FALSE(FViewer->RunUrl(QStringLiteral("about:")));
    EXPECT_FALSE(FViewer->RunUrl(QStringLiteral("http://example.com/")));
    // The element messages arrive later than the calls return. Two entries are awaited because two
    // links were accepted.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return posted.size() == 2; }));
    EXPECT_EQ(posted[0], (std::pair<Integer, Integer>(3, 15)));
    EXPECT_EQ(posted[1], (std::pair<Integer, Integer>(2, 101)));
}

TEST_F(FormCatalogueTest, ACopyLinkCopiesItsTextAndASearchLinkOpensTheCataloguesSearch)
{
    // Everything after the prefix is copied as it stands. The "#89" shows that the text is not
    // split as a web address would be.
    EXPECT_TRUE(FViewer->RunUrl(QStringLiteral("?clipbrdcopy:+7(495)123-45-67#89")));
    EXPECT_EQ(GetClipboardText(), QStringLiteral("+7(495)123-45-67#89"));
    // No window is open yet at this point; the link has to bring it up before its search can drop
    // down.
    EXPECT_TRUE(FViewer->RunUrl(QStringLiteral("?search:cat")));
    TFormCatalogue *form = FViewer->Form();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->Visible());
    // The catalogue tree's search panel drops down.
    EXPECT_TRUE(kyttest::WaitUntil([] {
        // The drop-down window is recognised by its first child, the search panel. ControlCount is
        // checked first because an empty window has no child 0.
        for (TCustomForm *f : Screen().Forms())
            if (auto *dd = dynamic_cast<TFormDropDown *>(f); dd && dd->Visible() && dd->ControlCount() > 0)
                if (dynamic_cast<TCatSearchPanel *>(dd->Controls(0)))
                    return true;
        return false;
    }));
}

TEST_F(FormCatalogueTest, EscClosesAndTheNextWindowHasTheStoredPanelSizes)
{
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    // Sizes set directly, as dragging the splitters would leave them. The next window has to start
    // with 260 and 130.
    form->PanelLeft()->SetWidth(260);
    form->CatTreePhones()->SetHeight(130);
    // QPointer turns null when the widget is destroyed. Waiting for that as well as for the
    // viewer's empty Form makes sure that the old window is really gone before a new one opens.
    QPointer<QWidget> widget = form->Widget();
    form->SetFocus();
    QTest::keyClick(form->CatTree()->VirtualTree()->Widget(), Qt::Key_Escape);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FViewer->Form() == nullptr && widget.isNull(); }));

    TFormCatalogue *again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, form);
    EXPECT_EQ(again->PanelLeft()->Width(), 260);
    EXPECT_EQ(again->CatTreePhones()->Height(), 130);
    // Wide enough for the tree, the splitter and every top button; 300 px high at least.
    EXPECT_GE(again->Width(), 260 + again->TopButtonsWidth());
    EXPECT_GE(again->Widget()->minimumWidth(), again->TopButtonsWidth());
    // The smallest height scales with the screen: 300 px at 96 dots per inch, 375 at 120.
    EXPECT_EQ(again->Widget()->minimumHeight(), 300 * again->PixelsPerInch() / 96);
}

TEST_F(FormCatalogueTest, TheNewContactButtonOpensTheDialogThatSavesIntoTheBookAndItsObject)
{
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    Click(form->AddContactButton());
    TFormPhoneContact *dialog = nullptr;
    // The lambda stores the dialog it finds, so the pointer is ready once the wait succeeds.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (dialog = OpenDialog()) != nullptr; }));
    EXPECT_EQ(dialog->Caption(), QStringLiteral("Новый контакт"));
    // Each row's edit is named after its phone type, with "e" in front. The inner type has no row,
    // so asking for its edit gives null.
    for (TPhoneType type : TFormPhoneContact::kRowTypes)
        EXPECT_EQ(dialog->PhoneEdit(type)->Name, QStringLiteral("e") + PhoneTypeName(type));
    EXPECT_EQ(dialog->PhoneEdit(ptInner), nullptr);
    // No name; a mobile number typed twice; typing checks the row's default mark.
    Type(dialog->PhoneEdit(ptMobile), QStringLiteral("+79001112233, 555,+79001112233"));
    EXPECT_TRUE(dialog->PhoneRadio(ptMobile)->Checked());
    Type(dialog->PhoneEdit(ptWork), QStringLiteral("7001"));
    // The mark stays on the row that got it first; typing in a second row does not move it.
    EXPECT_TRUE(dialog->PhoneRadio(ptMobile)->Checked());
    Type(dialog->EmailEdit(), QStringLiteral("anna@example.com"));
    // The two spaces at the end are there on purpose: the stored comment is expected without them.
    Type(dialog->CommentMemo(), QStringLiteral("Звонить утром  "));
    QPointer<QWidget> window(dialog->Widget());
    // OK wants a name.
    QString asked;
    // Set up before the click, since the question is modal.
    AnswerNextDialog(mrOk, asked);
    Click(dialog->OkButton());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, QStringLiteral("Укажите Имя контакта"));
    // OK without a name stores nothing, and the dialog stays open with what was typed.
    EXPECT_EQ(FPhones->CountElements(), 0);
    // Closing offers to save: the contact without a name is saved as a new contact.
    asked.clear();
    AnswerNextDialog(mrYes, asked);
    // Esc takes the other way out: here a missing name is no obstacle. The question shows empty
    // quotes, and after Yes the contact is given a default name.
    QTest::keyClick(dialog->NameEdit()->Widget(), Qt::Key_Escape);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(asked, QStringLiteral("Сохранить контакт \"\"?"));

    ASSERT_EQ(FPhones->CountElements(), 1);
    auto *saved = dynamic_cast<TPhoneCntElement *>(FPhones->ElementAt(0));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->ViewName(), QStringLiteral("Новый контакт"));
    ASSERT_EQ(saved->Phones().GetCount(), 3);
    EXPECT_EQ(saved->DefPhoneType(), ptMobile);
    EXPECT_EQ(saved->Email(), QStringLiteral("anna@example.com"));
    EXPECT_EQ(Comments.value(saved->ElID()), QStringLiteral("Звонить утром"));
    // The object carries the contact's text in Windows-1251, base64-encoded.
    ASSERT_NE(Book(), nullptr);
    // The tag, once decoded, equals the element's own content, so the book and its object hold the
    // same text.
    EXPECT_EQ(BookText(saved->ElID()), saved->DBContent());
    // The phone tree lists it; selected, it shows its card and the contact's buttons.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Listed(form->CatTreePhones(), saved); }));
    ClickElement(form->CatTreePhones(), saved);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == saved; }));
    EXPECT_TRUE(form->EditContactButton()->Visible());
    EXPECT_TRUE(form->DeleteContactButton()->Visible());
    EXPECT_TRUE(form->EmailButton()->Visible());
    // Adding to the contacts is meant for catalogue elements, so a phone book contact does not
    // offer it.
    EXPECT_FALSE(form->AddButton()->Visible());
    EXPECT_TRUE(form->CardHtml().contains(QStringLiteral("+79001112233")));
    // The card: name, e-mail as a mail link, the numbers by type as call links.
    EXPECT_TRUE(form->CardHtml().contains(QStringLiteral("<TR><TD>Имя: </TD><TD>Новый контакт</TD></TR>")));
    EXPECT_TRUE(form->CardHtml().contains(QStringLiteral("<a href=\"mailto:anna@example.com\">anna@example.com</a>")));
    // One row for the mobile type, with the numbers in the order typed and the repeated one shown
    // once.
    EXPECT_TRUE(form->CardHtml().contains(
        QStringLiteral("<TR><TD><i>Сотовый: </i></TD><TD><a href=\"callto:+79001112233\">+79001112233</a>, <a href=\"callto:555\">555</a></TD></TR>")))
        << form->CardHtml().toStdString();
}

TEST_F(FormCatalogueTest, EditingKeepsOnlyRowNumbersAndOneDialogPerContact)
{
    TPhoneCntElement *anna = Contact(QStringLiteral("Анна"), QStringLiteral("+79001112233"));
    ASSERT_NE(anna, nullptr);
    // Replaces the helper's content with two numbers, mobile and inner, and makes the inner one
    // the default. That is the type for which the dialog has no row.
    TPhoneNumbers numbers;
    numbers.AddPhoneNumb(QStringLiteral("+79001112233"), ptMobile);
    numbers.AddPhoneNumb(QStringLiteral("204"), ptInner);
    anna->SetDBContent(MakePhoneContactXML(QStringLiteral("Анна"), QString(), QString(), numbers, ptInner));
    Comments[anna->ElID()] = QStringLiteral("старый");
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Listed(form->CatTreePhones(), anna); }));
    ClickElement(form->CatTreePhones(), anna);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == anna; }));
    Click(form->EditContactButton());
    TFormPhoneContact *dialog = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (dialog = OpenDialog()) != nullptr; }));
    EXPECT_EQ(dialog->Caption(), QStringLiteral("Редактирование контакта \"Анна\""));
    EXPECT_EQ(dialog->NameEdit()->Text(), QStringLiteral("Анна"));
    EXPECT_EQ(dialog->PhoneEdit(ptMobile)->Text(), QStringLiteral("+79001112233"));
    EXPECT_EQ(dialog->CommentMemo()->Text(), QStringLiteral("старый"));
    // The same contact again: the first dialog comes forward.
    Click(form->EditContactButton());
    // Counts the contact dialogs on the screen, hidden ones included; the second click must not
    // have made another.
    int dialogs = 0;
    for (TCustomForm *f : Screen().Forms())
        dialogs += dynamic_cast<TFormPhoneContact *>(f) != nullptr;
    EXPECT_EQ(dialogs, 1);
    QPointer<QWidget> window(dialog->Widget());
    // Saving rebuilds the numbers from the rows, even though nothing was typed. Hence the inner
    // number is lost and the default falls back to mobile.
    Click(dialog->OkButton());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window.isNull(); }));
    // The inner number has no row: it is not kept; the default becomes the other type.
    ASSERT_EQ(anna->Phones().GetCount(), 1);
    EXPECT_EQ(anna->Phones().GetPhoneNumbByIndex(0).pType, ptMobile);
    // The helper wrote no tag for this contact, so a match here means that saving wrote it.
    EXPECT_EQ(BookText(anna->ElID()), anna->DBContent());
}

TEST_F(FormCatalogueTest, ClosingAsksOnceWhenSomethingWouldBeLost)
{
    // Opened directly, without the catalogue window, so closing is tested on the dialog alone.
    TFormPhoneContact *dialog = ShowNewPhoneContact(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->Widget()));
    QPointer<QWidget> window(dialog->Widget());
    // Nothing typed: Esc closes without a question.
    QTest::keyClick(dialog->NameEdit()->Widget(), Qt::Key_Escape);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window.isNull(); }));

    dialog = ShowNewPhoneContact(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->Widget()));
    // The pointer now follows the second dialog; the first one is gone.
    window = dialog->Widget();
    Type(dialog->NameEdit(), QStringLiteral("Пётр"));
    QString asked;
    // Cancel means neither saving nor closing: the dialog has to stay and the book has to remain
    // empty.
    AnswerNextDialog(mrCancel, asked);
    QTest::keyClick(dialog->NameEdit()->Widget(), Qt::Key_Escape);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, QStringLiteral("Сохранить контакт \"Пётр\"?"));
    // A window that stays open gives nothing to wait for, so events run for 50 ms to let a late
    // close show itself.
    QTest::qWait(50);
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(FPhones->CountElements(), 0);
    // Asked once: the next close goes without a question and saves nothing.
    QTest::keyClick(dialog->NameEdit()->Widget(), Qt::Key_Escape);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(FPhones->CountElements(), 0);
}

TEST_F(FormCatalogueTest, DeletingAContactEmptiesItsTagAndCommentAfterTheQuestion)
{
    TPhoneCntElement *anna = Contact(QStringLiteral("Анна"), QStringLiteral("+79001112233"));
    TPhoneCntElement *boris = Contact(QStringLiteral("Борис"), QStringLiteral("+79004445566"));
    ASSERT_TRUE(anna && boris);
    // The helper leaves the phone book object alone, so the tag is written here in the book's
    // encoding; otherwise there would be nothing for the deletion to empty.
    FViewer->PhoneContactsObject()->Tags().SetTagValue(QString::number(anna->ElID()), Base64Encode(WideToCP1251(anna->DBContent())));
    Comments[anna->ElID()] = QStringLiteral("комментарий");
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Listed(form->CatTreePhones(), anna); }));
    ClickElement(form->CatTreePhones(), anna);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == anna; }));
    QString asked;
    AnswerNextDialog(mrYes, asked);
    Click(form->DeleteContactButton());
    // Deleting marks the element and does not free it, so the pointer can still be used for the
    // checks below.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return anna->IsDeleted(); }));
    EXPECT_EQ(asked, QStringLiteral("Вы уверены, что хотите удалить контакт \"Анна\"?"));
    EXPECT_TRUE(Book()->Tags().GetTagValue(QString::number(anna->ElID())).isEmpty());
    EXPECT_TRUE(Comments.value(anna->ElID()).isEmpty());
    // The second contact guards against a deletion that reaches further than the selected one.
    EXPECT_FALSE(boris->IsDeleted());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Listed(form->CatTreePhones(), anna); }));
}

TEST_F(FormCatalogueTest, ThePhoneBookIsRebuiltFromItsObject)
{
    // This contact has an element but no tag, which is the case the rebuild has to remove.
    TPhoneCntElement *old = Contact(QStringLiteral("Старый"), QStringLiteral("111"));
    ASSERT_NE(old, nullptr);
    TPhoneNumbers numbers;
    numbers.AddPhoneNumb(QStringLiteral("+74951234567"), ptWork);
    const QString text = MakePhoneContactXML(QStringLiteral("Ирина"), QString(), QString(), numbers, ptWork);
    TSyncTags &tags = FViewer->PhoneContactsObject()->Tags();
    // Three tags with the same valid text, so the names alone make the difference: "77001" is a
    // usable ID, while "0" and "name" are not and give no contact.
    tags.SetTagValue(QStringLiteral("77001"), Base64Encode(WideToCP1251(text)));
    tags.SetTagValue(QStringLiteral("0"), Base64Encode(WideToCP1251(text)));
    tags.SetTagValue(QStringLiteral("name"), Base64Encode(WideToCP1251(text)));
    FViewer->RebuildPhoneBook();
    // The contact without a tag goes; the tag named by a number makes its contact.
    EXPECT_TRUE(old->IsDeleted());
    auto *irina = dynamic_cast<TPhoneCntElement *>(FPhones->GetElementByID(77001));
    ASSERT_NE(irina, nullptr);
    EXPECT_EQ(irina->ViewName(), QStringLiteral("Ирина"));
    EXPECT_EQ(irina->DefPhoneType(), ptWork);
    // The deleted contact still counts, so the two are the old one and the new one. A contact made
    // from either of the other tags would raise the number.
    EXPECT_EQ(FPhones->CountElements(), 2);
}

TEST_F(FormCatalogueTest, TheMenusFollowTheSelectionAndTheActions)
{
    TPhoneCntElement *anna = Contact(QStringLiteral("Анна"), QStringLiteral("+79001112233"));
    ASSERT_NE(anna, nullptr);
    InContacts = {Olga};
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    // Finds a menu item by its component name and not by its caption, which changes with the
    // selection. Null means no such item. The cast gives both returns the same type, which the
    // lambda needs.
    const auto item = [](TPopupMenu *aMenu, const char *aName) {
        for (Integer i = 0; i < aMenu->Items()->Count(); ++i)
            if (aMenu->Items()->Items(i)->Name == QLatin1String(aName))
                return aMenu->Items()->Items(i);
        return static_cast<TMenuItem *>(nullptr);
    };
    // PopupComponent is set first because the items depend on where the menu was opened. Opening
    // updates them, and they keep their state after the menu closes, so tests read them
    // afterwards.
    const auto popup = [&](TPopupMenu *aMenu, TComponent *aFrom) {
        aMenu->PopupComponent = aFrom;
        aMenu->Popup(100, 100);
        aMenu->CloseMenu();
    };
    // On a colleague in the contacts, from the tree: the add item copies the button.
    ClickElement(form->CatTree(), Olga);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Olga; }));
    // Olga is a contact already, so the item is shown but disabled, with the button's caption.
    popup(form->CatalogMenu(), form->CatTree()->VirtualTree());
    TMenuItem *add = item(form->CatalogMenu(), "MIAddContact");
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->Visible());
    EXPECT_FALSE(add->Enabled());
    EXPECT_EQ(add->Caption(), QStringLiteral("В контактах"));
    EXPECT_TRUE(item(form->CatalogMenu(), "miSearchInCatalogue")->Visible());
    // Actions nobody offers hide their items.
    EXPECT_FALSE(item(form->CatalogMenu(), "miRunBoardFrom")->Visible());
    // From the name button there is no tree search.
    popup(form->CatalogMenu(), form->NameButton());
    EXPECT_FALSE(item(form->CatalogMenu(), "miSearchInCatalogue")->Visible());

    // The phone book's menu: editing through the controller's action, deleting only with a
    // contact selected.
    popup(form->PhoneBookMenu(), form->CatTreePhones()->VirtualTree());
    // Olga, from the other tree, is still the selected element, so there is no contact to delete
    // yet.
    EXPECT_FALSE(item(form->PhoneBookMenu(), "miPhDelete")->Enabled());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Listed(form->CatTreePhones(), anna); }));
    ClickElement(form->CatTreePhones(), anna);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == anna; }));
    popup(form->PhoneBookMenu(), form->CatTreePhones()->VirtualTree());
    EXPECT_TRUE(item(form->PhoneBookMenu(), "miPhDelete")->Enabled());
    TMenuItem *edit = item(form->PhoneBookMenu(), "miPhEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->Visible());
    EXPECT_EQ(edit->Caption(), QStringLiteral("Редактировать контакт"));
    edit->Click();
    TFormPhoneContact *dialog = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (dialog = OpenDialog()) != nullptr; }));
    // The dialog is left open on purpose of the check; TearDown deletes it.
    EXPECT_EQ(dialog->ModElement(), anna);
}

TEST_F(FormCatalogueTest, TheOldFormActionOpensOnlyCatalogueElements)
{
    TExActionList *list = ExActionList();
    ASSERT_NE(list, nullptr);
    TAction *action = list->GetActionByName(QStringLiteral("actRunInformationByElementOldForm"));
    ASSERT_NE(action, nullptr);
    // An element of catalogue 9, a kind the window does not show, serves as the refused case.
    TBaseElement *channel = FClient->EnsureExsistCatalog(9)->AddElement(5, QStringLiteral("Канал"), QString(), 0);
    const struct
    {
        const char *What;
        TBaseElement *El;
        bool Enabled;
    } cases[] = {{"a channel", channel, false}, {"a colleague", Boris, true}, {"a department", Sales, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // Actions work on this shared element, so it has to be set before they are asked about
        // their state.
        SetExActionElement(c.El);
        // With false as the last argument the subscribers just update the action's state. The call
        // returns true for the channel as well: the action was answered, and the answer was
        // "disabled".
        EXPECT_TRUE(list->DetectEvents().RunDetectActionEvents(action, nullptr, list->DetectObj(), false));
        EXPECT_EQ(action->Enabled(), c.Enabled);
        EXPECT_EQ(action->Caption(), QStringLiteral("Справочник"));
    }
    // Run on the colleague: the window opens on him.
    EXPECT_TRUE(list->DetectEvents().RunDetectActionEvents(action, nullptr, list->DetectObj(), true));
    ASSERT_NE(FViewer->Form(), nullptr);
    // The loop ends with the department as the shared element, so the window is expected to open
    // with Sales selected.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FViewer->Form()->LastSelectedObj() == Sales; }));
}

TEST_F(FormCatalogueTest, TheWebPageButtonNeedsThePortalAddress)
{
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    // No "darvourl": no web page, phone or folder buttons.
    ClickElement(form->CatTree(), Boris);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Boris; }));
    EXPECT_FALSE(form->WebLinksPossible());
    EXPECT_FALSE(form->DarvoInfoButton()->Visible());
    EXPECT_FALSE(form->CommonFolderButton()->Visible());

    // Added while the window is already open: the next selection takes the new address into
    // account without reopening.
    El(FClient->EnsureExsistCatalog(7), 950, QStringLiteral("REALTY_URLS"),
       QStringLiteral("<KYT_SETTINGS_TYPE>REALTY_URLS</KYT_SETTINGS_TYPE><darvourl>https://portal.example/?u=__ID__</darvourl>"));
    const struct
    {
        const char *What;
        TBaseElement *El;
        const char *Hint;
    } cases[] = {{"a colleague", Olga, "Профиль в Darvonet"}, {"a department", Stock, "Внутренняя область в Darvonet"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        ClickElement(form->CatTree(), c.El);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == c.El; }));
        EXPECT_TRUE(form->DarvoInfoButton()->Visible());
        // The same button serves people and departments; its hint changes with the kind of
        // element.
        EXPECT_EQ(form->DarvoInfoButton()->Hint, QString::fromUtf8(c.Hint));
        // Nobody offers public folders here.
        EXPECT_FALSE(form->CommonFolderButton()->Visible());
    }
}

} // namespace

TEST_F(FormCatalogueTest, ThePersonsLiveNoteShowsUnderTheButtonsAndFollowsItsChange)
{
    auto *boris = dynamic_cast<TUserElement *>(Boris);
    ASSERT_NE(boris, nullptr);
    // The note holds its date and a text with bold marks. The text is shown without the marks,
    // which is why the check below has plain words.
    boris->SetLiveStatusContent(QStringLiteral("<dategmt>1700000000</dategmt><livemsg>На [b]складе[/b] до обеда</livemsg>"));
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    // Gives an empty text when the line is hidden or its view does not exist yet, so the checks
    // can call it at any moment.
    const auto shown = [form]() -> QString {
        return form->LiveStatusPanel()->Visible() && form->LiveStatusView() ? form->LiveStatusView()->Items()->GetText() : QString();
    };
    ClickElement(form->CatTree(), Boris);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Boris; }));
    EXPECT_TRUE(shown().contains(QStringLiteral("На складе до обеда"))) << shown().toStdString();
    EXPECT_EQ(form->LastLiveStatusDate(), 1700000000u);
    // The line's height is limited to 100 px at 96 dots per inch, scaled for other screens.
    EXPECT_LE(form->LiveStatusPanel()->Height(), 100 * form->PixelsPerInch() / 96);
    // Under his information text and the buttons.
    ASSERT_TRUE(form->InfoPanel()->Visible());
    const TControl *buttons = form->StatusButton()->Parent();
    // Fixes the order from top to bottom: information text, row of buttons, note.
    EXPECT_GT(buttons->Top(), form->InfoPanel()->Top());
    EXPECT_GE(form->LiveStatusPanel()->Top(), buttons->Top() + buttons->Height());

    // A department and a person without a note hide the line.
    ClickElement(form->CatTree(), Sales);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Sales; }));
    EXPECT_FALSE(form->LiveStatusPanel()->Visible());
    ClickElement(form->CatTree(), Olga);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Olga; }));
    EXPECT_FALSE(form->LiveStatusPanel()->Visible());

    // A new note of someone else leaves the line alone; the shown person's new note replaces it.
    ClickElement(form->CatTree(), Boris);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Boris; }));
    // Olga is not the selected person, so her change must not touch the line that shows Boris's
    // note.
    dynamic_cast<TUserElement *>(Olga)->SetLiveStatusContent(QStringLiteral("<dategmt>1700000100</dategmt><livemsg>В отпуске</livemsg>"));
    EXPECT_TRUE(shown().contains(QStringLiteral("На складе до обеда")));
    // The selection stays as it is; the change of the element alone has to refresh the line. That
    // may come later, hence the wait.
    boris->SetLiveStatusContent(QStringLiteral("<dategmt>1700000200</dategmt><livemsg>Свободен</livemsg>"));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return shown().contains(QStringLiteral("Свободен")); })) << shown().toStdString();
    EXPECT_EQ(form->LastLiveStatusDate(), 1700000200u);
    // Empty content means that the note was withdrawn, and the line goes with it.
    boris->SetLiveStatusContent(QString());
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !form->LiveStatusPanel()->Visible(); }));
}

// A row dragged with the mouse out of the window's tree lands on a catalogue picker of
// another window, as a colleague is dropped onto an edit that names people.
TEST_F(FormCatalogueTest, ARowDraggedOutOfTheTreeIsTakenByACataloguePicker)
{
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    // Both windows side by side on the screen.
    form->SetBounds(0, 0, 460, 400);
    TForm other;
    other.SetBounds(480, 0, 320, 80);
    auto *edit = new TCatEdit(&other);
    edit->SetParent(&other);
    edit->SetBounds(10, 10, 300, 24);
    edit->SetCatalogContainer(FContainer.get());
    // The picker accepts people and nothing else, which fits the dragged row.
    edit->SetCataloguesAllowed(CatalogIDs({cidUsers}));
    edit->SetCataloguesDefault(CatalogIDs({cidUsers}));
    edit->SetCataloguesShowBtn(TCatalogIDs());
    edit->LoadFromCatalog();
    other.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.Widget()));

    TBaseVirtualTree *tree = form->CatTree()->VirtualTree();
    form->CatTree()->ExpandAll();
    PVirtualNode row = NodeOf(tree, Olga);
    ASSERT_NE(row, nullptr);
    tree->ScrollIntoView(row, false, false);
    const TRect r = tree->GetDisplayRect(row, NoColumn, true);
    const QPoint from(r.Left + 4, r.Top + r.Height() / 2);
    QWidget *w = tree->Widget();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    // The drag starts once the pointer has moved further than the threshold. With a threshold of 5
    // the move is 7 px; a shorter one would leave it a plain click.
    QTest::mouseMove(w, from + QPoint(DragThreshold() + 2, 0));
    ASSERT_TRUE(tree->Dragging());
    TDDEdit *target = edit->Edit();
    // While dragging, the mouse events still go to the tree that was pressed. The middle of the
    // picker's edit is therefore converted to screen coordinates and back into the tree's own,
    // where it lies outside the tree.
    const QPoint over = w->mapFromGlobal(target->Widget()->mapToGlobal(QPoint(target->Width() / 2, target->Height() / 2)));
    QTest::mouseMove(w, over);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, over);
    EXPECT_FALSE(tree->Dragging());
    // The release over the picker has to hand it the dragged element itself, not just its name.
    EXPECT_EQ(edit->SelectedElement(), Olga);
}

namespace {

TEST_F(FormCatalogueTest, ThePhoneButtonFollowsThePhonesCallActionAndDropsItDown)
{
    // The phone's action as the phone controller answers it: a person, while the phone may
    // be shown.
    TExActionList *list = ExActionList();
    ASSERT_NE(list, nullptr);
    list->RegisterAction(QStringLiteral("actCallToElement"), nullptr, nullptr, false);
    bool phoneShown = false;
    TBaseElement *called = nullptr;
    // Its address alone matters: it is the key under which the handler is subscribed and later
    // removed.
    const int owner = 0;
    list->DetectEvents().SubscribeEvent(
        &owner, nullptr,
        TDetectActionEvent([&](TBasicAction *aAction, TComponent *, TDragBaseObj *aSet, bool aRunNow, bool &aHandled) {
            auto *action = dynamic_cast<TAction *>(aAction);
            // Other actions are left with aHandled unchanged, so their own handlers can still
            // answer them.
            if (!action || action->Name != QStringLiteral("actCallToElement"))
                return;
            aHandled = true;
            // The drag object may be missing, and without it or without the permission there is
            // nobody to call.
            TBaseElement *element = phoneShown && aSet ? aSet->ActiveElement() : nullptr;
            const bool usable = element && element->CatID() == 2;
            // A run request calls the person and leaves the action's looks alone; a state request
            // goes on to the lines below.
            if (aRunNow) {
                if (usable)
                    called = element;
                return;
            }
            // When nobody can be called, the action has no caption and is hidden and disabled, and
            // the button has to follow.
            action->SetCaption(usable ? QStringLiteral("Позвонить \"") + element->ViewName() + QLatin1Char('"') : QString());
            action->SetVisible(usable);
            action->SetEnabled(usable);
        }));
    // The portal address makes the web page button visible; the phone button's place is measured
    // from it.
    El(FClient->EnsureExsistCatalog(7), 950, QStringLiteral("REALTY_URLS"),
       QStringLiteral("<KYT_SETTINGS_TYPE>REALTY_URLS</KYT_SETTINGS_TYPE><darvourl>https://portal.example/?u=__ID__</darvourl>"));
    TFormCatalogue *form = Open();
    ASSERT_NE(form, nullptr);
    ClickElement(form->CatTree(), Olga);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Olga; }));
    EXPECT_FALSE(form->PhoneButton()->Visible());
    // The phone's permission comes: the buttons are arranged again.
    phoneShown = true;
    // The result is checked at once, without a wait, so the form has to rearrange its buttons
    // while the message is being sent.
    SendKYTMessage(6037, 0, 0);
    ASSERT_TRUE(form->PhoneButton()->Visible());
    EXPECT_EQ(form->PhoneButton()->Hint, QStringLiteral("Позвонить"));
    EXPECT_EQ(form->PhoneButton()->Left(), form->DarvoInfoButton()->Left() + form->DarvoInfoButton()->Width() + 4);
    // A department has nobody to call.
    ClickElement(form->CatTree(), Stock);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Stock; }));
    EXPECT_FALSE(form->PhoneButton()->Visible());
    // A click drops the menu down with the call to the colleague; its item calls her.
    ClickElement(form->CatTree(), Olga);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->LastSelectedObj() == Olga; }));
    Click(form->PhoneButton());
    // The first item is taken while the menu is open and clicked after it has closed. An empty
    // menu gives null, which the ASSERT below catches.
    TMenuItem *call = form->CallToMenu()->Items()->Count() > 0 ? form->CallToMenu()->Items()->Items(0) : nullptr;
    form->CallToMenu()->CloseMenu();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(form->CallToMenu()->PopupComponent, form->PhoneButton());
    EXPECT_TRUE(call->Visible());
    EXPECT_EQ(call->Caption(), QStringLiteral("Позвонить \"") + Olga->ViewName() + QLatin1Char('"'));
    call->Click();
    EXPECT_EQ(called, Olga);
    // The handler refers to local variables of this test, so it has to be removed before they go
    // out of scope.
    list->DetectEvents().UnSubscribeEvent(&owner);
}

TEST_F(FormCatalogueTest, TheStatusBalloonSaysTheStatusWithItsLinesAndWhoThePersonIs)
{
    // The time of the last status change, passed separately. The do-not-disturb date travels
    // inside the status text as "d=1690000000".
    const Cardinal since = 1700000000;
    const Cardinal dndSince = 1690000000;
    const auto shortDate = [](Cardinal aDate) {
        return FormatDateTime(FormatSettings().ShortDateFormat, UTCUnixToLocalDateTime(aDate));
    };
    const auto *gone = dynamic_cast<TUserElement *>(Gone);
    // The "blocked" case takes its second line from this date, so it must not be 0.
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(gone->FireDate(), 0u);
    // Women get the female forms.
    TBaseElement *nina = User(104, QStringLiteral("Смирнова"), QStringLiteral("Нина"), Stock, QStringLiteral("<sex>f</sex>"));
    // The do-not-disturb date appears when the person is also away or offline, as a second line
    // under that state. While online, the same status gives the bare words. "Deleted" takes
    // precedence over "offline", and an empty status reads as offline.
    const struct
    {
        const char *What;
        TBaseElement *El;
        QString Status;
        QString Header;
    } cases[] = {
        {"online", Olga, QStringLiteral("OnLine"), QStringLiteral("В Сети")},
        {"do not disturb", Olga, QStringLiteral("DND"), QStringLiteral("Не беспокоить")},
        {"do not disturb since a date, online", Olga, QStringLiteral("DND;d=1690000000;"), QStringLiteral("Не беспокоить")},
        {"do not disturb while away since a date", Olga, QStringLiteral("DND;away;d=1690000000;"),
         QStringLiteral("Неактивен") + GetStatusSinceText(since) + QStringLiteral("\r\nНе беспокоить c ") +
             shortDate(dndSince).toLower()},
        {"away, a woman", nina, QStringLiteral("AWAY"), QStringLiteral("Неактивна") + GetStatusSinceText(since)},
        {"deleted, a woman", nina, QStringLiteral("offline;deleted;"), QStringLiteral("Удалена") + GetLowerDateText(since)},
        {"do not disturb offline", Olga, QStringLiteral("DND;offline;d=1690000000;"),
         QStringLiteral("Не в сети") + GetStatusSinceText(since) + QStringLiteral("\r\nНе беспокоить c ") +
             shortDate(dndSince).toLower()},
        {"deleted", Olga, QStringLiteral("offline;deleted;"), QStringLiteral("Удален") + GetLowerDateText(since)},
        {"blocked", Gone, QStringLiteral(""),
         QStringLiteral("Не в Сети") + GetStatusSinceText(since) + QStringLiteral("\r\nЗаблокирован ") + shortDate(gone->FireDate())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        QString header, text;
        // Fills two texts: the header with the state and its dates, and the body, which says who
        // the person is.
        StatusBalloonTexts(dynamic_cast<TUserElement *>(c.El), c.Status, since, header, text);
        // Compared as UTF-8 strings, so that a failure prints readable Cyrillic text.
        EXPECT_EQ(header.toStdString(), c.Header.toStdString());
        const auto *user = dynamic_cast<TUserElement *>(c.El);
        // Neither organisation, department nor live note is known here: the name alone.
        EXPECT_EQ(text, user->FullName());
    }
    // Her live note follows her name, dated, as plain text.
    auto *ninaUser = dynamic_cast<TUserElement *>(nina);
    ninaUser->SetLiveStatusContent(QStringLiteral("<dategmt>1700000000</dategmt><livemsg>На [b]складе[/b]</livemsg>"));
    QString header, text;
    StatusBalloonTexts(ninaUser, QStringLiteral("OnLine"), since, header, text);
    // Three lines: the name, the note's own date in local time, and the note with its bold marks
    // removed.
    EXPECT_EQ(text, ninaUser->FullName() + QStringLiteral("\r\n") +
                        DateTimeToFriendlyText(UTCUnixToLocalDateTime(1700000000), false) + QStringLiteral("\r\nНа складе"));
}

} // namespace
