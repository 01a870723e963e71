// The conversation view's message menu (which items show where the user right-clicked, copy,
// forward, delete), the rule of which messages may be deleted, the forward dialog, the files
// dropped on a tree of elements, the fake page elements and the icons of web links.
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "tools/darvostubs/DarvoStubNaviData.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "ZUD/MainWindows/ForwardMsgDialog.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/DarvoTestLinks.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The default user of inserted rows. kPpMe is the signed-in user's ID, which goes to the database,
// to SignedInUserID() and to CanDeleteMsg, so a row whose user is kPpMe is a note to oneself.
constexpr Integer kPpPeer = 1002;
constexpr Integer kPpMe = 1001;
// The date of a test's first row. Tests add multiples of 60 so that dates rise in the order of
// insertion.
constexpr Cardinal kPpBase = 1781000000;

// A person who exists without a catalogue behind him, kept as a plain member of the fixture. Tests
// compare such people by address, so one object has to serve the contact list, the selection and
// the expected results.
class TPpPerson : public TBaseElement
{
public:
    TPpPerson(Integer aID, const QString &aName) : TBaseElement(nullptr, aID), FOwnID(aID), FName(aName) {}
    void get2ID(Integer &id1, Integer &id2) const override
    {
        // The first number is fixed at 2, the catalogue number that the fake-element tests create
        // before they ask for UsersCatalog(). The second is the ID from the constructor.
        id1 = 2;
        id2 = FOwnID;
    }
    QString GetViewName() const override { return FName; }

private:
    Integer FOwnID;
    QString FName;
};

// Answers the view, the menu and the dialog from plain fields, and records what they ask to send
// or delete. The interface methods are const, so the records have to be mutable.
struct TPpData : public kytstub::TQuietNaviData
{
    bool IsUser(TBaseElement *aElement) const override { return aElement != nullptr; }
    std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const override
    {
        // People are handed out in stored order for the contacts list only. Another kind of list
        // comes back empty.
        return aKind == delkContacts ? People : std::vector<TBaseElement *>{};
    }
    bool SendPrivateMessage(HWND, Integer aUserID, const QString &aText, QString &aError) const override
    {
        Sent.push_back({aUserID, aText});
        aError.clear();
        return true;
    }
    // DeleteError steers the result: while it is empty the request succeeds, otherwise its text is
    // returned together with false. The request is recorded in both cases, so an entry in Deleted
    // shows that the call was made, not that it succeeded.
    bool SendDeleteMessage(HWND aHandle, Integer aSerID, Integer aNumID, QString &aError) const override
    {
        Deleted.push_back({aSerID, aNumID});
        DeleteHandle = aHandle;
        aError = DeleteError;
        return DeleteError.isEmpty();
    }
    Integer SignedInUserID() const override { return kPpMe; }
    TBaseElement *SignedInUser() const override { return Me; }
    std::vector<TBaseElement *> People;
    TBaseElement *Me = nullptr;
    QString DeleteError;
    mutable HWND DeleteHandle = 0;
    mutable std::vector<std::pair<Integer, QString>> Sent;
    mutable std::vector<std::pair<Integer, Integer>> Deleted;
};

// The middle of an element's row in the forward dialog's list (widget coordinates).
QPoint PpRowCentre(TRFElementsView *aList, TBaseElement *aElement)
{
    TRFIElement *row = aList->getItemOfElement(aElement);
    // ASSERT_NE needs a void function, so a missing row is reported with EXPECT_NE and a point
    // outside the widget is returned. The test then fails without dereferencing null.
    EXPECT_NE(row, nullptr);
    if (!row)
        return QPoint(-1, -1);
    const TRect r = row->ItemRect(false);
    // The row's rectangle is in content coordinates, and taking off the scroll offset turns it
    // into widget coordinates. A row from 40 to 80 in a list scrolled by 30 is clicked at y = 60 -
    // 30 = 30.
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - aList->ScrollY());
}

// Builds a conversation between Me and Peer over a temporary database. Members are destroyed in
// reverse order of declaration, so the order here matters: the database goes before its directory,
// and the people and Data outlive the form and the navigation that refer to them.
struct TPpMenuFixture : ::testing::Test
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    kyttest::TScopedServices<TMainWindowsServices> Sets;
    QTemporaryDir Dir;
    THistoryDatabase Db;
    TPpPerson Peer{kPpPeer, QStringLiteral("Борис")};
    TPpPerson Me{kPpMe, QStringLiteral("Анна")};
    TPpPerson Third{1003, QStringLiteral("Вера")};
    TPpData Data;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    std::unique_ptr<TDarvoNavigation> Nav;
    TMonsterMsgView *View = nullptr;
    // Texts the view wanted to show the user, in order. Comparing the whole list also shows that
    // no other message appeared.
    QStringList Shown;
    qint64 NextInc = 1;

    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs. Nav is then still
        // null, which its reset() accepts.
        ASSERT_TRUE(Db.OnUserChanged(Dir.path(), kPpMe, false));
        // The standard edit items follow the message items in the program (the edit
        // services are not made here): one plain item stands for them.
        AddExMenuItem(TPpMenuMonsterMsg::getInstance()->Items(), QStringLiteral("miEditStandIn"), QStringLiteral("Выделить всё"),
                      -1, nullptr);
        Data.Me = &Me;
        // The signed-in user is in the contact list too, after the other two.
        Data.People = {&Peer, &Third, &Me};
        Form->SetBounds(0, 0, 700, 500);
        Nav = std::make_unique<TDarvoNavigation>(Form.get(), TDarvoNavigation::dnvMainWindow, false, nullptr, Data.Held());
    }
    void TearDown() override
    {
        // Forward dialogs still open go before the people they list.
        std::vector<TForwardMsgChooseUserDialog *> open;
        // The dialogs are collected first and deleted in a second loop, so that no form is
        // destroyed while the screen's list of forms is being walked.
        for (TCustomForm *f : ::Screen().Forms())
            if (auto *d = dynamic_cast<TForwardMsgChooseUserDialog *>(f))
                open.push_back(d);
        // The temporary unique_ptr takes over the raw pointer and deletes the dialog at once.
        for (TForwardMsgChooseUserDialog *d : open)
            std::unique_ptr<TForwardMsgChooseUserDialog>{d}.reset();
        // Nav was built on Form and goes first, while its form still exists.
        Nav.reset();
        Form.reset();
    }
    // Brings up Peer's conversation and leaves the view ready for clicks. Tests insert their rows
    // before calling it, because the rows are read here and later ones would need another load.
    void Open()
    {
        TDarvoSubState *sub = Nav->DarvoSubStateView();
        // The person and the page kind are set inside one update bracket, and the view is fetched
        // only after the bracket is closed.
        sub->BeginMonsterUpdate();
        Nav->SetSelectedElement(&Peer);
        sub->SetSubStateKind(bsskMessages);
        sub->EndMonsterUpdate();
        View = dynamic_cast<TMonsterMsgView *>(sub->CreatedView(bsskMessages));
        ASSERT_NE(View, nullptr);
        // The database has to be attached before ADOSelectAll() below, which reads the messages
        // through it.
        View->Bridge = Db.Bridge();
        // Fixed answers for window activity and idle time keep the results independent of whether
        // the test window has the focus and of how long the machine has been idle.
        View->Env.FormActive = [](const TRFControlZUD *) { return false; };
        View->Env.IdleMs = [] { return UInt64(0); };
        View->OnUserMessage = [this](const QString &aText) { Shown << aText; };
        Form->Show();
        View->ADOSelectAll();
        // Lets the events queued by showing and loading run, since the tests go on to ask for
        // positions on the screen.
        kyttest::Pump();
    }
    // Adds one message row. aDir is 1 for incoming and 2 for own messages, and aUser is the other
    // side of the conversation.
    void Insert(Integer aSer, Integer aNum, Cardinal aDate, const QString &aText, Integer aDir, Integer aStatus,
                Integer aUser = kPpPeer)
    {
        const qint64 inc = NextInc++;
        // The values follow the column order, not the parameter order: user and direction come
        // before date, text and status. Nine values are bound to ten columns because the eighth is
        // the literal 0, and the running number fills the last two.
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO MSGS VALUES (?,?,?,?,?,?,?,0,?,?)"), QString(),
                                            {aSer, aNum, aUser, aDir, static_cast<qint64>(aDate), aText, aStatus, inc, inc}));
    }
    // Finds a message's group by walking two levels, first the days and then the groups of each
    // day. Items of other types are skipped by the casts. The result is null when the pair is not
    // shown, so callers assert on it.
    TKYTMsgItems *Group(Integer aSer, Integer aNum) const
    {
        for (Integer i = 0; i < View->Items()->Count(); ++i)
            if (auto *d = dynamic_cast<TRFIOneDateItems *>(View->Items()->GetItemByIndex(i)))
                for (Integer j = 0; j < d->Count(); ++j)
                    if (auto *g = dynamic_cast<TKYTMsgItems *>(d->GetItemByIndex(j)); g && g->SerID() == aSer && g->NumID() == aNum)
                        return g;
        return nullptr;
    }
    // A point inside the first text of a group, in the view's client coordinates.
    QPoint PointIn(TKYTMsgItems *aGroup) const
    {
        // Two positions past the start, and one pixel to the right, keep the point inside the
        // group instead of on its edge. The extent is in content coordinates, hence the scroll
        // offset is taken off.
        const TRect c = View->Items()->GetCursorExtent(aGroup->ByteStart() + 2);
        return QPoint(c.Left + 1, (c.Top + c.Bottom) / 2 - View->ScrollY());
    }
    // Opens the menu with a real click, so that the view itself decides which message was hit and
    // which items show. The call returns with the menu still open, and the caller has to finish
    // with CloseMenu().
    TPpMenuMonsterMsg *RightClick(const QPoint &aAt)
    {
        QTest::mouseClick(View->Widget(), Qt::RightButton, {}, aAt);
        TPpMenuMonsterMsg *menu = TPpMenuMonsterMsg::getInstance();
        EXPECT_TRUE(menu->Tracking());
        EXPECT_EQ(menu->PopupComponent, View);
        return menu;
    }
    void CloseMenu(TPpMenuMonsterMsg *aMenu)
    {
        // Escape goes to the window and not to the view. Tests call Click() on an item only after
        // the menu has closed, so the message hit by the right click has to stay remembered beyond
        // that point.
        QTest::keyClick(Form->Widget()->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !aMenu->Tracking(); }));
    }
};

// The settings file of one test, with one key set.
struct TPpIni
{
    // Read before the constructor body changes the name, so the destructor can put the earlier one
    // back.
    QString Saved = ProfileIniFileName();
    TIniFileEx *Ini = nullptr;
    explicit TPpIni(const QString &aPath)
    {
        // The name is switched before the settings object is acquired, so that it works on the
        // test's file. The destructor goes the other way round: it releases the object, then
        // restores the name.
        SetProfileIniFileName(aPath);
        Ini = AcquireIniFileEx();
    }
    ~TPpIni()
    {
        ReleaseIniFileEx();
        SetProfileIniFileName(Saved);
    }
};

} // namespace

// ---------------------------------------------------------------- which messages may go

TEST_F(TPpMenuFixture, CanDeleteMsgFollowsDirectionStatusAndTheNoteToOneself)
{
    // Notes 12 and 15 have the same direction and status and differ in the user alone: a read
    // message to Peer stays, a read note to oneself may go. Messages 10 and 11 show that statuses
    // 0 and 1 allow deletion of own messages.
    const struct
    {
        Integer Ser, Num, Dir, Status, User;
        bool CanDelete;
        const char *What;
    } cases[] = {
        {7, 10, 2, 0, kPpPeer, true, "own, sent"},
        {7, 11, 2, 1, kPpPeer, true, "own, delivered"},
        {7, 12, 2, 2, kPpPeer, false, "own, read"},
        {7, 13, 2, 3, kPpPeer, false, "own, deleted"},
        {7, 14, 1, 1, kPpPeer, false, "incoming"},
        {7, 15, 2, 2, kPpMe, true, "a note to oneself, read"},
        {0, 16, 2, 101, kPpPeer, false, "own, pending"},
    };
    // The date is raised before each use, so the seven rows get kPpBase + 60 up to kPpBase + 420.
    Cardinal date = kPpBase;
    for (const auto &c : cases)
        Insert(c.Ser, c.Num, date += 60, QStringLiteral("текст"), c.Dir, c.Status, c.User);
    // Runs after all rows are in, so each lookup has to pick its own row out of seven. The group
    // carries nothing but the two IDs, which means that direction, status and user have to come
    // from the database.
    for (const auto &c : cases) {
        TKYTMsgItems group(nullptr, c.Ser, c.Num);
        EXPECT_EQ(CanDeleteMsg(&group, Db.Bridge(), kPpMe), c.CanDelete) << c.What;
    }
    // An unknown row, a null group and a null database all mean no. The last check uses message
    // 11, which the table shows to be deletable, so the refusal can come only from the absent
    // database.
    TKYTMsgItems missing(nullptr, 7, 99);
    EXPECT_FALSE(CanDeleteMsg(&missing, Db.Bridge(), kPpMe));
    EXPECT_FALSE(CanDeleteMsg(nullptr, Db.Bridge(), kPpMe));
    TKYTMsgItems delivered(nullptr, 7, 11);
    EXPECT_FALSE(CanDeleteMsg(&delivered, nullptr, kPpMe));
}

// ---------------------------------------------------------------- the menu

TEST_F(TPpMenuFixture, ARightClickOnABubbleShowsTheMessageItemsAndOutsideHidesThem)
{
    // Two own messages that differ in status: 1 still allows deletion, 2 no longer does.
    Insert(7, 11, kPpBase, QStringLiteral("моё доставленное"), 2, 1);
    Insert(7, 12, kPpBase + 60, QStringLiteral("моё прочитанное"), 2, 2);
    Open();
    const struct
    {
        Integer Num;
        bool DeleteEnabled;
    } bubbles[] = {{11, true}, {12, false}};
    for (const auto &b : bubbles) {
        TKYTMsgItems *group = Group(7, b.Num);
        ASSERT_NE(group, nullptr);
        TPpMenuMonsterMsg *menu = RightClick(PointIn(group));
        // Checked while the menu is open: the view has to remember exactly the group under the
        // click, because the item handlers act on it.
        EXPECT_EQ(View->FLastRightClickMsgItems, group);
        for (TMenuItem *item : {menu->MiCopyMsgCnt(), menu->MiForwardMsg(), menu->MiCpFrDvdr(), menu->MiDelMsg(), menu->MiDlMsgDvdr()})
            EXPECT_TRUE(item->Visible()) << item->Name.toStdString() << " " << b.Num;
        // A message that may not go still shows the delete item, but disabled. Visibility depends
        // on hitting a bubble, the enabled state on the message.
        EXPECT_EQ(menu->MiDelMsg()->Enabled(), b.DeleteEnabled) << b.Num;
        CloseMenu(menu);
    }
    // The content stands at the bottom: the top of the view is outside every bubble.
    TPpMenuMonsterMsg *menu = RightClick(QPoint(View->ClientWidth() / 2, 3));
    // The loop left message 12 remembered, so null here proves that a click outside the bubbles
    // clears the old target.
    EXPECT_EQ(View->FLastRightClickMsgItems, nullptr);
    for (TMenuItem *item : {menu->MiCopyMsgCnt(), menu->MiForwardMsg(), menu->MiCpFrDvdr(), menu->MiDelMsg(), menu->MiDlMsgDvdr()})
        EXPECT_FALSE(item->Visible()) << item->Name.toStdString();
    CloseMenu(menu);
}

TEST_F(TPpMenuFixture, DeleteAsksUnlessTheSettingSaysNoAndGoesToTheSendingRoadWithTheView)
{
    // Set up before the first question, so that the setting is read from an empty file in the
    // temporary directory. With no value stored, the warning is on.
    TPpIni ini(Dir.filePath(QStringLiteral("profile.ini")));
    Insert(7, 11, kPpBase, QStringLiteral("удалить меня"), 2, 1);
    Open();
    TKYTMsgItems *group = Group(7, 11);
    ASSERT_NE(group, nullptr);

    // Asked, and Cancel: nothing is sent.
    int asked = 0;
    // Has to be registered before Click(), which does not return until the message box is closed.
    // The handler looks for the form that owns the modal widget and presses its Cancel button.
    kyttest::WhenModal([&](QWidget *aWidget) {
        for (TCustomForm *f : ::Screen().Forms())
            if (f->Widget() == aWidget)
                if (auto *m = dynamic_cast<TMessageForm *>(f)) {
                    ++asked;
                    EXPECT_EQ(m->Message()->Caption(), QStringLiteral("Удалить сообщение?"));
                    QWidget *b = m->FindButton(mrCancel)->Widget();
                    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
                }
    });
    TPpMenuMonsterMsg *menu = RightClick(PointIn(group));
    CloseMenu(menu);
    menu->MiDelMsg()->Click();
    // Guards the check below it: without a counted question, an empty Deleted list could also mean
    // that the item did nothing at all.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Data.Deleted.empty());

    // The warning switched off: sent at once, the view told of the result.
    ini.Ini->StoreBoolSetting(QStringLiteral("ChShowWarningDelMsg"), false);
    menu = RightClick(PointIn(group));
    CloseMenu(menu);
    menu->MiDelMsg()->Click();
    // Still 1 from the first round, so no second question was asked.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(Data.Deleted.size(), 1u);
    EXPECT_EQ(Data.Deleted[0], (std::pair<Integer, Integer>{7, 11}));
    // The request carries the view's own handle, so the answer can find its way back to this view.
    EXPECT_EQ(Data.DeleteHandle, View->Handle());

    // A request that cannot be sent shows the road's error.
    Data.DeleteError = QStringLiteral("Необходимо выйти в сеть");
    menu = RightClick(PointIn(group));
    CloseMenu(menu);
    menu->MiDelMsg()->Click();
    // The list holds one text in total, so neither the cancelled request nor the successful one
    // showed anything.
    EXPECT_EQ(Shown, QStringList{QStringLiteral("Необходимо выйти в сеть")});
}

TEST_F(TPpMenuFixture, CopyingAShortenedMessageCopiesTheWholeText)
{
    QStringList lines;
    // Thirty lines are enough for the view to shorten the message. The last line serves as the
    // marker for the hidden part.
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("строка %1").arg(i);
    Insert(7, 20, kPpBase, lines.join(QLatin1Char('\n')), 1, 2);
    Open();
    TKYTMsgItems *group = Group(7, 20);
    ASSERT_NE(group, nullptr);
    // Both checks secure the starting point. If the message were shown in full from the beginning,
    // the copy would prove nothing about shortened ones.
    ASSERT_TRUE(group->Has(dipShowCompact));
    ASSERT_FALSE(group->GetText().contains(QStringLiteral("строка 30")));
    QApplication::clipboard()->clear();
    TPpMenuMonsterMsg *menu = RightClick(PointIn(group));
    CloseMenu(menu);
    menu->MiCopyMsgCnt()->Click();
    // Copying also unfolds the message in the view, so the group's own text now reaches the last
    // line.
    EXPECT_FALSE(group->Has(dipShowCompact));
    EXPECT_TRUE(group->GetText().contains(QStringLiteral("строка 30")));
    const QString copied = QApplication::clipboard()->text();
    // The line break is part of the search because "строка 1" alone is also the beginning of
    // "строка 10". Either kind of line ending is accepted, as the clipboard may change it.
    EXPECT_TRUE(copied.contains(QStringLiteral("строка 1\n")) || copied.contains(QStringLiteral("строка 1\r\n")))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("строка 30"))) << copied.toStdString();
}

// ---------------------------------------------------------------- forward

TEST_F(TPpMenuFixture, ForwardSendsOneMessagePerPickedPersonAfterCtrlClicks)
{
    Insert(7, 30, kPpBase, QStringLiteral("пересылаемое"), 1, 2);
    Open();
    TKYTMsgItems *group = Group(7, 30);
    ASSERT_NE(group, nullptr);
    // The forwarded text is a link around the author's name in bold, then a colon and a line
    // break, then the message. The same string is expected in the dialog and in each message sent.
    const QString text = View->ForwardTextOf(group);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[url="))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("][b]Борис[/b][/url] "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(":\r\nпересылаемое"))) << text.toStdString();

    TPpMenuMonsterMsg *menu = RightClick(PointIn(group));
    CloseMenu(menu);
    menu->MiForwardMsg()->Click();
    TForwardMsgChooseUserDialog *dialog = nullptr;
    // Click() returns with the dialog still open and hands out no pointer, so the dialog is looked
    // up among the screen's forms.
    for (TCustomForm *f : ::Screen().Forms())
        if (auto *d = dynamic_cast<TForwardMsgChooseUserDialog *>(f))
            dialog = d;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Caption(), QStringLiteral("Выберите кому переслать сообщение"));
    EXPECT_EQ(dialog->userText(), text);
    TRFElementsViewMultiSelect *list = dialog->Contacts();
    // Row positions mean something only once the list is visible and has a height.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return list->Widget()->isVisible() && list->ClientHeight() > 0; }));
    EXPECT_FALSE(dialog->BtnForward()->Enabled());

    QTest::mouseClick(list->Widget(), Qt::LeftButton, {}, PpRowCentre(list, &Peer));
    EXPECT_TRUE(dialog->BtnForward()->Enabled());
    QTest::mouseClick(list->Widget(), Qt::LeftButton, Qt::ControlModifier, PpRowCentre(list, &Third));
    std::vector<TBaseElement *> picked;
    dialog->fillSelectedList(picked);
    EXPECT_EQ(picked, (std::vector<TBaseElement *>{&Peer, &Third}));

    std::vector<std::pair<WPARAM, LPARAM>> actions;
    // The watch starts before the button is pressed, so the action cannot slip by. Other messages
    // on the bus are ignored.
    kyttest::TFeatureActionsWatch bus([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT)
            actions.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    QWidget *forward = dialog->BtnForward()->Widget();
    QTest::mouseClick(forward, Qt::LeftButton, {}, QPoint(forward->width() / 2, forward->height() / 2));
    // Sending is finished by the time the click returns, with one message per person in the order
    // they were picked. The action below may arrive later and is waited for.
    ASSERT_EQ(Data.Sent.size(), 2u);
    EXPECT_EQ(Data.Sent[0], (std::pair<Integer, QString>{kPpPeer, text}));
    EXPECT_EQ(Data.Sent[1], (std::pair<Integer, QString>{1003, text}));
    // Then the conversation of the focused person (the first picked) is asked for.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !actions.empty(); }));
    // The message carries the address as a TBaseElement pointer, so the expected value is
    // converted to the base class before it is turned into a number.
    EXPECT_EQ(actions[0], std::make_pair(reinterpret_cast<WPARAM>(static_cast<TBaseElement *>(&Peer)), LPARAM(2)));
    // The dialog has to go away by itself after sending; the test neither closes nor deletes it.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (TCustomForm *f : ::Screen().Forms())
            if (dynamic_cast<TForwardMsgChooseUserDialog *>(f))
                return false;
        return true;
    }));
}

TEST_F(TPpMenuFixture, ForwardStaysDisabledUntilSomeoneIsPickedAndAPlainClickPicksOneAlone)
{
    // Made with no owner. The test does not delete it, and TearDown removes it if it is still
    // among the screen's forms.
    auto *dialog = new TForwardMsgChooseUserDialog(nullptr, Data.Held());
    dialog->ShowDropDown();
    TRFElementsViewMultiSelect *list = dialog->Contacts();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return list->Widget()->isVisible() && list->ClientHeight() > 0; }));
    const auto picked = [&] {
        std::vector<TBaseElement *> r;
        dialog->fillSelectedList(r);
        return r;
    };
    EXPECT_FALSE(dialog->BtnForward()->Enabled());
    EXPECT_TRUE(picked().empty());
    // The two buttons: alike in size, side by side, centred under the list.
    const QRect fw = dialog->BtnForward()->Widget()->geometry(), cw = dialog->BtnCancel()->Widget()->geometry();
    EXPECT_EQ(fw.size(), cw.size());
    EXPECT_LT(fw.right(), cw.left());
    // The middle between the left edge of Forward and the right edge of Cancel, both in dialog
    // coordinates. Edges at 100 and 300 give 200, which passes when half the client width lies
    // between 188 and 212.
    const int middle = (dialog->BtnForward()->Widget()->mapTo(dialog->Widget(), QPoint(0, 0)).x() +
                        dialog->BtnCancel()->Widget()->mapTo(dialog->Widget(), QPoint(cw.width(), 0)).x()) / 2;
    EXPECT_NEAR(middle, dialog->ClientWidth() / 2, 12);
    EXPECT_GE(dialog->BtnForward()->Widget()->mapTo(dialog->Widget(), QPoint(0, 0)).y(), list->Height());
    // Clicks and what stays picked after each, the focused person first.
    struct TClick {
        // The clicks build on each other: each row starts from the selection the previous one
        // left. Third comes before Peer in the results although Peer stands first in the list, so
        // the order follows the focus and not the rows. The last two rows show that Ctrl removes
        // Peer but not the focused Third, which keeps the selection from becoming empty.
        TBaseElement *Row;
        bool Ctrl;
        std::vector<TBaseElement *> Picked;
    } clicks[] = {
        {&Third, true, {&Third}},          // Ctrl with none picked picks one
        {&Peer, true, {&Third, &Peer}},    // Ctrl keeps the earlier one
        {&Third, false, {&Third}},         // a plain click picks one alone
        {&Peer, true, {&Third, &Peer}},
        {&Peer, true, {&Third}},           // Ctrl on a picked one takes it out
        {&Third, true, {&Third}},          // the focused one stays
    };
    for (const TClick &c : clicks) {
        QTest::mouseClick(list->Widget(), Qt::LeftButton, c.Ctrl ? Qt::ControlModifier : Qt::KeyboardModifiers(),
                          PpRowCentre(list, c.Row));
        EXPECT_EQ(picked(), c.Picked) << c.Row->GetViewName().toStdString() << (c.Ctrl ? " ctrl" : "");
        EXPECT_TRUE(dialog->BtnForward()->Enabled());
    }
    QWidget *cancel = dialog->BtnCancel()->Widget();
    QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(cancel->width() / 2, cancel->height() / 2));
    EXPECT_TRUE(Data.Sent.empty());
}

// ---------------------------------------------------------------- dropped files

namespace {

void PpDrop(TWinControl *aOn, const QPoint &aAt, const QList<QUrl> &aUrls)
{
    // The three events keep a pointer to this object, so it has to live until the drop is handled.
    // sendEvent() returns only after handling, which makes a local variable enough.
    QMimeData mime;
    mime.setUrls(aUrls);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Enter, move and drop are sent in the order of a real drag, straight to the control's widget,
    // so no drag loop and no real mouse are needed.
    QDragEnterEvent enter(aAt, actions, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(aOn->Widget(), &enter);
    QDragMoveEvent move(aAt, actions, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(aOn->Widget(), &move);
    QDropEvent drop(QPointF(aAt), actions, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(aOn->Widget(), &drop);
}

} // namespace

// A tree of two rows: a person on the left half, an organisation on the right. Local files
// dropped on the person open his conversation and land in its editor; on the organisation
// they are ignored with a log line; addresses other than local files are not files.
TEST(DarvoDropFilesTest, FilesDroppedOnAPersonGoToHisConversationAndElsewhereAreIgnored)
{
    kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    auto *tree = new TPanel(&form);
    tree->SetParent(&form);
    tree->SetBounds(0, 0, 400, 200);
    auto *editor = new TMemo(&form);
    editor->SetParent(&form);
    editor->SetBounds(0, 200, 400, 100);
    form.Show();
    // Only the addresses of these two matter. They stand for tree objects, which the helper passes
    // around as untyped pointers, and their values are not read.
    int person = 1, organisation = 2;
    TDarvoCOMDropFilesHelper helper;
    helper.ShowWarningDropLocalFiles = false;
    helper.SetTarget(tree);
    helper.refFuncDragOverGetObject = [&](TCOMDropFilesExpandHelper *aHelper, TMyDropTarget *, TWinControl *, TPoint aPt, bool &aAccept) {
        // The point arrives in screen coordinates and has to be converted before it is compared
        // with the middle of the 400-wide tree. The drop at x = 300 falls on the organisation, the
        // one at x = 50 on the person.
        const TPoint local = tree->ScreenToClient(aPt);
        aHelper->SetOverObject(local.X < 200 ? static_cast<void *>(&person) : static_cast<void *>(&organisation));
        aAccept = true;
    };
    helper.IsPersonObject = [&](void *aObject, bool &aIsPerson) { aIsPerson = aObject == &person; };
    helper.DescribeObject = [&](void *aObject, QString &aText) {
        aText = aObject == &person ? QStringLiteral("person") : QStringLiteral("organisation");
    };
    int opened = 0;
    helper.OpenConversationEditor = [&](void *, TWinControl *&aEdit, TNotifyEvent &) {
        // Counts the calls, so the test can tell a drop that was ignored from one that opened the
        // conversation and merely left the editor unchanged.
        ++opened;
        aEdit = editor;
    };

    kyttest::TLogCapture log;
    PpDrop(tree, QPoint(300, 50), {QUrl::fromLocalFile(QStringLiteral("/tmp/report.txt"))});
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(editor->Text(), QString());
    EXPECT_TRUE(log.Text().contains(QStringLiteral("DROP_IGNORE target="))) << log.Text().toStdString();
    EXPECT_TRUE(log.Text().contains(QStringLiteral("OverObject=organisation"))) << log.Text().toStdString();

    PpDrop(tree, QPoint(50, 50), {QUrl::fromLocalFile(QStringLiteral("/tmp/report.txt"))});
    EXPECT_EQ(opened, 1);
    // A file is put into the editor as its path in angle brackets.
    EXPECT_TRUE(editor->Text().contains(QStringLiteral("</tmp/report.txt>"))) << editor->Text().toStdString();

    // Emptied so that the next check does not see the text of the earlier drop.
    editor->SetText(QString());
    // Lands on the person again, so the only difference from the accepted drop is the address,
    // which is not a local file.
    PpDrop(tree, QPoint(50, 50), {QUrl(QStringLiteral("https://kyt.example/report.txt"))});
    EXPECT_FALSE(editor->Text().contains(QStringLiteral("<https://kyt.example/report.txt>"))) << editor->Text().toStdString();
}

// ---------------------------------------------------------------- fake elements, link icons

TEST(MonsterFakeElementsTest, TheEightElementsAreMadeInTheFakeCatalogueAndFoundByName)
{
    kyttest::TScopedServices<TSessionServices, TCatalogServices, TMainWindowsServices> sets;
    // Classes are registered before any catalogue is made, and unregistered only after the client
    // is gone.
    RegisterDirectoryClasses();
    auto client = std::make_unique<TBaseCatalogClient>();
    client->EnsureExsistCatalog(2);
    ASSERT_NE(UsersCatalog(), nullptr);
    InitMonsterFakeElements(client.get());
    // The fake elements live in a catalogue of their own with the number -1, apart from the users
    // in catalogue 2.
    TBaseCatalog *fake = client->GetCatalogByID(-1);
    ASSERT_NE(fake, nullptr);
    for (const TMonsterFakeElementInfo &info : MonsterFakeElements) {
        const QString name = QString::fromUtf16(info.Name);
        TBaseElement *e = MonsterFakeElement(name);
        ASSERT_NE(e, nullptr) << name.toStdString();
        EXPECT_EQ(e->ElID(), info.ID);
        EXPECT_EQ(e->GetViewName(), name);
        // The lookup by name and the lookup by ID have to give the same object, not two equal
        // ones.
        EXPECT_EQ(client->GetElementByID(info.ID, -1), e);
    }
    EXPECT_EQ(MonsterFakeElement(QStringLiteral("Нет такой")), nullptr);
    // Without a client the kept ones are forgotten.
    InitMonsterFakeElements(nullptr);
    // Checked while the client still exists. The kept pointers lead to elements of its catalogue,
    // so they are dropped before client.reset().
    EXPECT_EQ(MonsterFakeElement(QStringLiteral("Поиск")), nullptr);
    client.reset();
    kyttest::UnregisterDirectoryClasses();
}

// The manager makes the fake elements when the catalogue client is announced, and the pages
// without an element get them by name.
TEST(MonsterFakeElementsTest, TheManagerMakesThemWhenTheCatalogueClientIsReady)
{
    kyttest::TScopedServices<TSessionServices, TCatalogServices, TMainWindowsServices> sets;
    RegisterDirectoryClasses();
    auto client = std::make_unique<TBaseCatalogClient>();
    client->EnsureExsistCatalog(2);
    {
        // The inner block ends the manager and its links before the client whose elements they
        // hand out.
        kyttest::TDarvoTestLinks links;
        TDarvoManager manager(links.Held());
        // Null before the announcement, so the element found later must have been made by the
        // message.
        ASSERT_EQ(manager.Links().FakeElement(QStringLiteral("Поиск")), nullptr);
        // The announcement carries the client's address in the LParam. The message is given
        // directly to the manager, without going through a bus.
        TMessage ready{3030, 1, reinterpret_cast<LPARAM>(client.get()), 0};
        manager.OnKYTMessage(nullptr, ready);
        TBaseElement *search = manager.Links().FakeElement(QStringLiteral("Поиск"));
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search, client->GetElementByID(1311, -1));
        EXPECT_EQ(manager.Links().FakeElement(QStringLiteral("Домашняя страница")), client->GetElementByID(1331, -1));
    }
    client.reset();
    kyttest::UnregisterDirectoryClasses();
}

TEST(MonsterLinkIconsTest, TheIconFollowsThePathOfTheLink)
{
    // A path counts when the link ends with it or contains it followed by "?", in both cases with
    // at least one character before it. "/feed?x" has the match at index 0 and gets the default
    // icon, while "x/feed?x" has it at index 1 and gets the forums icon. Case matters, and
    // "/feeds" fits neither form. The dark icon for "/app" has a different name altogether, so it
    // cannot be formed by a suffix.
    const struct
    {
        const char *Url;
        bool Dark;
        const char *Icon;
    } cases[] = {
        {"https://d.example/feed", false, "SVG_TAB_FORUMS_WHITE"},
        {"https://d.example/feed", true, "SVG_TAB_FORUMS_DARK"},
        {"https://d.example/feed?id=3", false, "SVG_TAB_FORUMS_WHITE"},
        {"/feed", false, "SVG_DEFAULT_LINK"},
        {"/feed", true, "SVG_DEFAULT_LINK_DARK"},
        {"/feed?x", false, "SVG_DEFAULT_LINK"}, // "/feed?" only at the first character
        {"x/feed?x", false, "SVG_TAB_FORUMS_WHITE"},
        {"https://d.example/FEED", false, "SVG_DEFAULT_LINK"},
        {"https://d.example/app", false, "SVG_MAIN_BTN_APPS"},
        {"https://d.example/app", true, "SVG_DEF_PAGE_MENU_ITEM_APPS"},
        {"https://d.example/info?a=1", false, "SVG_TAB_INFO_WHITE"},
        {"https://d.example/info", true, "SVG_TAB_INFO_DARK"},
        {"https://d.example/feeds", false, "SVG_DEFAULT_LINK"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetIconNameForUrl(QString::fromUtf8(c.Url), c.Dark), QString::fromUtf8(c.Icon)) << c.Url << c.Dark;
    // The path comes first and the link second. Equal strings do not count, because nothing stands
    // before the path.
    EXPECT_FALSE(UrlEndsWithPath(QStringLiteral("/feed"), QStringLiteral("/feed")));
    EXPECT_TRUE(UrlEndsWithPath(QStringLiteral("/feed"), QStringLiteral("a/feed")));
}

// ---------------------------------------------------------------- the header over the view

// The header stands above the conversation in the window and its search button opens and
// closes the conversation's search bar.
TEST_F(TPpMenuFixture, TheHeadersSearchButtonOpensTheSearchBarOfTheConversation)
{
    Insert(7, 40, kPpBase, QStringLiteral("найди меня"), 1, 2);
    Open();
    TRFMonsterHeader *header = Nav->DarvoSubStateView()->Header();
    ASSERT_TRUE(header->Visible());
    EXPECT_EQ(header->OneElement(), &Peer);
    EXPECT_EQ(header->NameText(), QStringLiteral("Борис"));
    // Open() chose the messages page, so its tab button has to be pressed.
    EXPECT_TRUE(header->subTabButtonMessages->Down());
    // The page starts below the header on the screen.
    const auto headerBottom = [&] { return header->ClientToScreen(Point(0, header->Height())).Y; };
    const auto viewTop = [&] { return View->ClientToScreen(Point(0, 0)).Y; };
    EXPECT_TRUE(kyttest::WaitUntil([&] { return headerBottom() <= viewTop(); })) << headerBottom() << " " << viewTop();
    ASSERT_FALSE(View->SearchVisible());
    // The button is an item painted inside the header and not a widget, so its rectangle is
    // converted from content to widget coordinates and the header receives the click.
    const TRect r = header->BtnSearch->ItemPaintRect(false);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - header->ScrollY());
    QTest::mouseMove(header->Widget(), at);
    QTest::mouseClick(header->Widget(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(View->SearchVisible());
    // One pixel to the right is a real change of position for the mouse and still lies on the
    // button. The same button now closes the bar.
    QTest::mouseMove(header->Widget(), at + QPoint(1, 0));
    QTest::mouseClick(header->Widget(), Qt::LeftButton, {}, at + QPoint(1, 0));
    EXPECT_FALSE(View->SearchVisible());
}

// The dialog lists the contact list as the main window's list shows it, group by group.
TEST_F(TPpMenuFixture, TheForwardDialogListsTheContactListAsTheMainWindowDoes)
{
    struct TGroupsData : TPpData
    {
        std::vector<TDarvoContactGroup> ContactGroups() const override
        {
            TDarvoContactGroup a, b;
            // Third belongs to both groups, which shows whether a person in two groups gets one
            // row or two.
            a.Users = {Group1[0], Group1[1]};
            b.Users = {Group1[1], Group1[2]};
            return {a, b};
        }
        std::vector<TBaseElement *> Group1;
    } data;
    // ContactGroups() reads the indexes 0 to 2 without a check, so the list has to be filled
    // before the dialog or the view asks for it.
    data.Group1 = {&Peer, &Third, &Me};
    const auto dialog = std::make_unique<TForwardMsgChooseUserDialog>(nullptr, data.Held());
    TRFElementsView main;
    main.SetData(data.Held());
    main.reloadContacts();
    const auto elements = [](const TRFElementsView &aView) {
        std::vector<TBaseElement *> r;
        for (TRFIContact *row : aView.ElementRows())
            r.push_back(row->element);
        return r;
    };
    // First the two lists are compared with each other, then with the expected rows, since two
    // empty lists would also be equal. Third appears once per group, and the second group shows Me
    // before Third, which is the alphabetical order of their names and not the order given in
    // b.Users.
    EXPECT_EQ(elements(*dialog->Contacts()), elements(main));
    EXPECT_EQ(elements(main), (std::vector<TBaseElement *>{&Peer, &Third, &Me, &Third}));
}
