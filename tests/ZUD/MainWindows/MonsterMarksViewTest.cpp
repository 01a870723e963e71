// The marks view over a MARKS table in a real history database and mark folders of a real
// catalogue client: the folder rows and their values over sub-folders, the flat colour
// filter, the due-only reminder filter, "remind=2;" without an extra reload, the all-marks
// page, a deleted row gone on its notice, the go-up row, and the empty page.
#include "ZUD/MainWindows/MonsterMarksView.h"
#include "tools/darvostubs/DarvoStubNaviData.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/KYTHandler.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "SDK/AppTime.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QPointer>
#include <cmath>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// All times in these tests are counted from this fixed second, so no result depends on the day of
// the run.
constexpr Int64 kMkNow = 1781000000;
// The movable copy the view's clock reads. SetUp puts it back, because one test advances it.
Int64 GMkNow = kMkNow; // static: test hook

// Answers from the fixture's catalogue client and records what the view hands to the store. It
// does not write to the MARKS table, so a recorded deletion or reminder leaves the database row as
// it was.
struct TMkData : public kytstub::TQuietNaviData
{
    TBaseElement *ElementOf(Integer aCatID, Integer aID) const override
    {
        // Creates the element if the catalogue has none, so the signed-in user 1001 exists without
        // being added in SetUp. Without a client the answer is null.
        return Client ? Client->EnsureElementByIDAndCatID(aID, aCatID) : nullptr;
    }
    TBaseElement *SignedInUser() const override { return ElementOf(2, 1001); }
    std::vector<TBaseElement *> MarkFolders() const override
    {
        std::vector<TBaseElement *> out;
        // Covers both a missing client and a missing catalogue 13; either way the list of folders
        // is empty.
        if (TBaseCatalog *c = Client ? Client->GetCatalogByID(13) : nullptr)
            for (int i = 0; i < c->CountElements(); ++i)
                out.push_back(c->ElementAt(i));
        return out;
    }
    bool IsUser(TBaseElement *aElement) const override { return aElement && aElement->CatID() == 2; }
    Integer DeleteMark(Integer aSerID, Integer aNumID) const override
    {
        // The zero returned below is the success answer, here and for the reminder.
        Deleted.push_back({aSerID, aNumID});
        return 0;
    }
    Integer SetMarkDateRemind(Integer aSerID, Integer aNumID, Cardinal aDate) const override
    {
        Reminded.push_back({aSerID, aNumID, aDate});
        return 0;
    }
    bool SendMark(HWND, Byte aFlag, Int64 aRemind, TBaseElement *aElement, TBaseElement *aFolder, const QString &aMessage,
                  QString &aError) const override
    {
        // Keeps the element, the folder and the text; the flag and the reminder are not recorded,
        // so a test cannot check them here.
        Marks.push_back({aElement, aFolder, aMessage});
        (void)aFlag, (void)aRemind;
        aError.clear();
        return true;
    }
    TBaseCatalogClient *Client = nullptr;
    mutable std::vector<std::tuple<TBaseElement *, TBaseElement *, QString>> Marks;
    mutable std::vector<std::pair<Integer, Integer>> Deleted;
    mutable std::vector<std::tuple<Integer, Integer, Cardinal>> Reminded;
};

// Puts a view over a real database and catalogue. A test inserts rows, opens an element and reads
// the rows back through Marks, Folders and MarkNums; later changes to the table reach the view by
// Announce.
struct TMarksFixture : ::testing::Test
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    kyttest::TScopedServices<TSessionServices, TCatalogServices, TMainWindowsServices> Sets;
    QTemporaryDir Dir;
    THistoryDatabase Db;
    std::unique_ptr<TBaseCatalogClient> Client;
    TMkData Data;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    std::unique_ptr<TDarvoNavigation> Nav;
    TMonsterMarksView *View = nullptr;
    TBaseElement *Anna = nullptr;
    TBaseElement *Boris = nullptr;
    TBaseElement *FolderA = nullptr;
    TBaseElement *FolderB = nullptr; // inside A
    // One rising counter for Insert and Update, so a changed row carries a higher operation number
    // than anything written before it.
    qint64 NextInc = 1;

    void SetUp() override
    {
        GMkNow = kMkNow;
        // The same user 1001 that the data reports as signed in and that Insert writes as the
        // sender.
        ASSERT_TRUE(Db.OnUserChanged(Dir.path(), 1001, false));
        // The marks feature makes this table; its columns in their declared order.
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral(
            "CREATE TABLE MARKS (MRK_SERID INTEGER, MRK_NUMID INTEGER, MRK_INCREMENT_ID INTEGER, MRK_SENDER_ID INTEGER, "
            "MRK_CAT_ID INTEGER, MRK_EL_ID INTEGER, MRK_PRIVATE INTEGER, MRK_DATEADD INTEGER, MRK_DATEMOD INTEGER, "
            "MRK_USER_DATEMOD INTEGER, MRK_SEND_STATUS INTEGER, MRK_FLAG_COLOR INTEGER, MRK_DATEREMIND INTEGER, "
            "MRK_TEXT MEMO, MRK_FOLDER_ID INTEGER, MRK_SEND_ERROR_CODE INTEGER, OPERATION_INCREMENT_ID INTEGER)")));
        RegisterDirectoryClasses();
        Client = std::make_unique<TBaseCatalogClient>();
        Client->EnsureExsistCatalog(2);
        Client->EnsureExsistCatalog(13);
        Anna = Client->GetCatalogByID(2)->AddElement(1002, QStringLiteral("Анна"), QString(), 0);
        Boris = Client->GetCatalogByID(2)->AddElement(1003, QStringLiteral("Борис"), QString(), 0);
        // The parent is written as catalogue:id: "2:1002" hangs this folder under Anna, and
        // "13:31" puts the next one inside it. The folder levels in the tests follow from these
        // two strings.
        FolderA = Client->GetCatalogByID(13)->AddElement(31, QStringLiteral("Проекты"), QStringLiteral("<parent>2:1002</parent>"), 0);
        FolderB = Client->GetCatalogByID(13)->AddElement(32, QStringLiteral("Срочные"), QStringLiteral("<parent>13:31</parent>"), 0);
        Data.Client = Client.get();
        Form->SetBounds(0, 0, 800, 700);
        Nav = std::make_unique<TDarvoNavigation>(Form.get(), TDarvoNavigation::dnvMainWindow, false, nullptr, Data.Held());
    }
    void TearDown() override
    {
        // Pages first, then their form, then the client whose elements they refer to.
        Nav.reset();
        Form.reset();
        Client.reset();
        kyttest::UnregisterDirectoryClasses();
    }
    void Open(TBaseElement *aElement, const QString &aParams = QString())
    {
        TDarvoSubState *sub = Nav->DarvoSubStateView();
        sub->BeginMonsterUpdate();
        Nav->SetSelectedElement(aElement);
        sub->SetSubStateKind(bsskMarks);
        sub->EndMonsterUpdate();
        View = dynamic_cast<TMonsterMarksView *>(sub->CreatedView(bsskMarks));
        ASSERT_NE(View, nullptr);
        // The bridge and the clock are set on the created view before ADOSelectAll below reads the
        // table; the due filter compares reminders with this clock.
        View->Bridge = Db.Bridge();
        View->Clock = [] { return GMkNow; };
        // The parameters go in before the load, so the first list is already filtered. An empty
        // string is not passed on and leaves the view's filter alone.
        if (!aParams.isEmpty())
            View->setExParams(aParams);
        Form->Show();
        View->ADOSelectAll();
        kyttest::Pump();
    }
    // Built with braces in this order: {1, 3, Anna, 300, "срочное", 4, 0, 32} is mark 3 of Anna
    // with flag 4, no reminder, in folder 32. Whatever is left off means no flag, no reminder, top
    // level and status 0.
    struct TMk
    {
        Integer Ser, Num;
        TBaseElement *Owner;
        Cardinal Date;
        const char *Text;
        Integer Flag = 0;
        Cardinal Remind = 0;
        Integer Folder = 0;
        Integer Status = 0;
    };
    void Insert(const TMk &m)
    {
        const qint64 inc = NextInc++;
        // No column names are given, so the values must follow the order of the CREATE TABLE in
        // SetUp: 17 columns, of which 13 are bound. The sender is fixed at 1001, the private mark
        // at 1, the user's change date and the error code at 0. Date fills both the added and the
        // changed column, and the counter both increment columns.
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO MARKS VALUES (?,?,?,1001,?,?,1,?,?,0,?,?,?,?,?,0,?)"), QString(),
            {m.Ser, m.Num, inc, m.Owner->CatID(), m.Owner->ElID(), static_cast<qint64>(m.Date), static_cast<qint64>(m.Date),
             m.Status, m.Flag, static_cast<qint64>(m.Remind), QString::fromUtf8(m.Text), m.Folder, inc}));
    }
    // aSet is put into the statement as text and may hold no placeholders of its own: the first
    // bound value is meant for the operation number that follows it.
    void Update(Integer aSer, Integer aNum, const QString &aSet)
    {
        const qint64 op = NextInc++;
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE MARKS SET ") + aSet +
                                                QStringLiteral(", OPERATION_INCREMENT_ID=? WHERE MRK_SERID=? AND MRK_NUMID=?"),
                                            QString(), {op, aSer, aNum}));
    }
    // A folder row is a TRFIMark as well, so the second cast is needed to leave it out. The result
    // keeps the order on the page.
    std::vector<TRFIMark *> Marks() const
    {
        std::vector<TRFIMark *> r;
        for (Integer i = 0; i < View->Items()->Count(); ++i)
            if (auto *m = dynamic_cast<TRFIMark *>(View->Items()->GetItemByIndex(i)); m && !dynamic_cast<TRFIMarkFolder *>(m))
                r.push_back(m);
        return r;
    }
    // Includes the go-up row of an open folder, which is a folder row too; inside a folder it is
    // the first one.
    std::vector<TRFIMarkFolder *> Folders() const
    {
        std::vector<TRFIMarkFolder *> r;
        for (Integer i = 0; i < View->Items()->Count(); ++i)
            if (auto *f = dynamic_cast<TRFIMarkFolder *>(View->Items()->GetItemByIndex(i)))
                r.push_back(f);
        return r;
    }
    // Numbers are enough to tell rows apart while a test uses one series. The order is compared as
    // well, so this also checks the sorting.
    std::vector<Integer> MarkNums() const
    {
        std::vector<Integer> r;
        for (TRFIMark *m : Marks())
            r.push_back(m->NumID());
        return r;
    }
    // Hands the view a notice without parameters, so the view has to find out from the table what
    // changed.
    void Announce(UINT aMsg)
    {
        TMessage m{aMsg, 0, 0, 0};
        View->OnKYTMessage(nullptr, m);
    }
    void ClickRow(TRFItem *aRow)
    {
        const TRect r = aRow->ItemRect(false);
        // Aims 20 px in from the top left corner of the row, not at its centre; the scroll offset
        // turns the page position into a widget position.
        QTest::mouseClick(View->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 20, r.Top + 20 - View->ScrollY()));
        kyttest::Pump();
    }
};

} // namespace

TEST(MarksTablesTest, PicturesAndCaptionsByIndexWithEntryZeroOutOfRange)
{
    EXPECT_EQ(MarkFlagImageName(4), QStringLiteral("SVG_FLAG_RED"));
    EXPECT_EQ(MarkFlagImageName(0), QStringLiteral("SVG_FLAG_WHITE"));
    // An index past the table falls back to the white flag just as 0 does, so an unknown colour in
    // a row still has a picture.
    EXPECT_EQ(MarkFlagImageName(9), QStringLiteral("SVG_FLAG_WHITE"));
    EXPECT_EQ(MarkColorFilterImageName(0), QStringLiteral("SVG_FLAG_GRAY"));
    EXPECT_EQ(MarkColorFilterCaption(4), QStringLiteral("Не забыть!"));
    EXPECT_EQ(MarkRemindFilterImageName(1), QStringLiteral("SVG_ALARM_CLOCK_COLOR_WAIT"));
    EXPECT_EQ(MarkRemindFilterCaption(2), QStringLiteral("Активен"));
    // A negative index is out of range as well and reads as "no filter".
    EXPECT_EQ(MarkRemindFilterCaption(-1), QStringLiteral("Все"));
}

TEST_F(TMarksFixture, FoldersCarryTheHighestFlagAndEarliestReminderOfEverythingBelow)
{
    Insert({1, 1, Anna, 100, "сверху"});
    Insert({1, 2, Anna, 200, "в проектах", 1, 0, 31});
    // Lies two levels down, in FolderB inside FolderA, so FolderA can only show its flag and date
    // by looking through its sub-folders.
    Insert({1, 3, Anna, 300, "срочное", 4, 0, 32});
    Open(Anna);
    EXPECT_EQ(MarkNums(), std::vector<Integer>({1})) << "the top level shows its own marks";
    const auto folders = Folders();
    // One row only: FolderB is a child of FolderA and not of Anna, so it does not appear at the
    // top level.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]->FFolder, FolderA);
    // The marks below carry 1 and 4 and the higher one counts. The date checked below is likewise
    // the latest of 200 and 300.
    EXPECT_EQ(folders[0]->FFlag, 4) << "a red flag deep down shows red";
    EXPECT_EQ(folders[0]->FDateRemind, 0u) << "no reminders: the grey clock";
    EXPECT_EQ(folders[0]->MsgDate(), 300u);
    EXPECT_EQ(View->Items()->getFirst(), folders[0]) << "folders stand before the marks";
    EXPECT_EQ(Marks()[0]->pathToRoot(), QStringLiteral("Анна"));
}

TEST_F(TMarksFixture, TheGoUpRowLeadsBackToTheTopLevel)
{
    Insert({1, 1, Anna, 100, "сверху"});
    Insert({1, 2, Anna, 200, "в проектах", 1, 0, 31});
    Open(Anna);
    ASSERT_EQ(Folders().size(), 1u);
    ClickRow(Folders()[0]);
    EXPECT_EQ(View->SelectedFolderElement(), FolderA);
    EXPECT_EQ(MarkNums(), std::vector<Integer>({2}));
    // Read again after the click, because opening a folder replaces the rows; the earlier pointers
    // are not to be used.
    const auto inside = Folders();
    ASSERT_EQ(inside.size(), 2u) << "the header and the sub-folder";
    EXPECT_TRUE(inside[0]->IsRootUp());
    // FolderB is listed although this test puts no mark into it, so an empty sub-folder is still
    // reachable.
    EXPECT_EQ(inside[1]->FFolder, FolderB);
    EXPECT_EQ(Marks()[0]->pathToRoot(), QStringLiteral("Анна / Проекты"));
    // One click on the header leaves FolderA for the level above it, here the element itself,
    // whose selected folder is null.
    ClickRow(inside[0]);
    EXPECT_EQ(View->SelectedFolderElement(), nullptr);
    EXPECT_EQ(MarkNums(), std::vector<Integer>({1}));
}

TEST_F(TMarksFixture, TheColourFilterMakesTheListFlat)
{
    Insert({1, 1, Anna, 100, "сверху", 4});
    Insert({1, 2, Anna, 200, "в проектах", 1, 0, 31});
    Insert({1, 3, Anna, 300, "срочное", 4, 0, 32});
    Open(Anna);
    // The first value is the flag, the second the reminder kind, where 0 means no restriction. The
    // list is checked straight afterwards, so it has to be rebuilt within the call.
    View->filter()->setValues(4, 0, true);
    EXPECT_TRUE(View->filter()->getIgnoreFolders());
    EXPECT_TRUE(Folders().empty());
    // Mark 2 has flag 1 and drops out. Mark 3, dated 300, comes before mark 1, dated 100, though
    // they lie in different folders.
    EXPECT_EQ(MarkNums(), std::vector<Integer>({3, 1})) << "red marks of every folder, newest first";
    // With both values at 0 nothing is filtered, and the folder row returns.
    View->filter()->setValues(0, 0, true);
    EXPECT_EQ(Folders().size(), 1u);
}

TEST_F(TMarksFixture, TheDueOnlyFilterShowsAReminderOnceItIsDue)
{
    Insert({1, 1, Anna, 100, "прошло", 0, static_cast<Cardinal>(kMkNow - 60)});
    // Due 60 seconds after the fixed time, so it is hidden at first; the mark without a reminder
    // has 0 and must not pass as one long overdue.
    Insert({1, 2, Anna, 200, "скоро", 0, static_cast<Cardinal>(kMkNow + 60)});
    Insert({1, 3, Anna, 300, "без напоминания"});
    Open(Anna, QStringLiteral("remind=2;"));
    EXPECT_EQ(View->filter()->DateRemindKind(), 2);
    EXPECT_EQ(MarkNums(), std::vector<Integer>({1}));
    // One second past the reminder of mark 2. Moving the clock changes nothing on the page until
    // the notice makes the view look again.
    GMkNow = kMkNow + 61;
    Announce(RM_ALARM_MARKS_UPDATE);
    // The newly due mark goes to its place by date, 200 before 100, and not to the end.
    EXPECT_EQ(MarkNums(), std::vector<Integer>({2, 1}));
}

TEST_F(TMarksFixture, RemindParameterAppliesWithoutAnExtraReload)
{
    Insert({1, 1, Anna, 100, "прошло", 0, static_cast<Cardinal>(kMkNow - 60)});
    Open(Anna);
    const Integer loads = View->LoadedPagesCount();
    // Set on an open view, the parameters change the filter without loading by themselves. That
    // lets Open set them first and load once.
    View->setExParams(QStringLiteral("remind=2;color=0;"));
    EXPECT_EQ(View->filter()->DateRemindKind(), 2);
    EXPECT_EQ(View->LoadedPagesCount(), loads);
}

TEST_F(TMarksFixture, TheAllMarksPageListsEveryElementFlatNewestFirst)
{
    // The "Все пометки" element is one of these made-up elements and is looked up by its name, so
    // they must exist before the next line.
    InitMonsterFakeElements(Client.get());
    TBaseElement *all = MonsterFakeElement(QStringLiteral("Все пометки"));
    ASSERT_NE(all, nullptr);
    Insert({1, 1, Anna, 100, "Анне"});
    Insert({1, 2, Boris, 300, "Борису"});
    Insert({1, 3, Anna, 200, "в папке", 0, 0, 31});
    Open(all);
    EXPECT_TRUE(View->IsAllMarksElement());
    EXPECT_TRUE(Folders().empty());
    // Sorted by date over all elements, 300, 200, 100. Mark 3 lies in folder 31 and still appears
    // as a plain row.
    EXPECT_EQ(MarkNums(), std::vector<Integer>({2, 3, 1}));
}

TEST_F(TMarksFixture, ADeletedMarkGoesOnItsNoticeWithoutAReload)
{
    Insert({1, 1, Anna, 100, "первая"});
    Insert({1, 2, Anna, 200, "вторая"});
    Open(Anna);
    ASSERT_EQ(MarkNums(), std::vector<Integer>({2, 1}));
    const Integer loads = View->LoadedPagesCount();
    // Index 1 is mark 1, because the newer mark 2 stands first. The pointer is kept to compare the
    // row itself later and not just its number.
    TRFIMark *kept = Marks()[1];
    // The row stays in the table with status -2 and a new operation number; that is how the view
    // can learn of a deletion from the table after a bare notice.
    Update(1, 2, QStringLiteral("MRK_SEND_STATUS=-2"));
    Announce(3252);
    EXPECT_EQ(MarkNums(), std::vector<Integer>({1}));
    EXPECT_EQ(Marks()[0], kept) << "the other row stays as it was";
    // Together with the kept pointer this shows that only one row was taken out and the list was
    // not built anew.
    EXPECT_EQ(View->LoadedPagesCount(), loads);
}

TEST_F(TMarksFixture, AnEmptyPageSaysSoAndOffersANewMark)
{
    // Boris has neither marks nor folders, so the page has nothing of its own to list.
    Open(Boris);
    EXPECT_NE(View->Items()->GetItemByStrTag(QStringLiteral("noNewMsgsCaption")), nullptr);
    EXPECT_TRUE(View->Items()->GetText().contains(QStringLiteral("Нет пометок")));
    TRFIButton *link = View->btnRFNewMessage2();
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->Caption().contains(QStringLiteral("Создать пометку")));
    // Both lines are read on the view's own background: 4.5:1 at least.
    const auto luminance = [](TColor aColor) {
        // Turns one 0..255 component into linear light, with the straight piece for very dark
        // values and the power curve above it, as the WCAG contrast formula asks.
        const auto channel = [](int aValue) {
            const double c = aValue / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(GetRValue(aColor)) + 0.7152 * channel(GetGValue(aColor)) +
               0.0722 * channel(GetBValue(aColor));
    };
    // ColorToRGB comes first because a TColor may name a system colour, whose components cannot be
    // read directly.
    const double back = luminance(ColorToRGB(View->Color()));
    auto *caption = View->Items()->GetItemByStrTag(QStringLiteral("noNewMsgsCaption"));
    for (TRFItem *item : {caption, static_cast<TRFItem *>(link)}) {
        // Both items are looked up in the style table reached through the link, each by its own
        // style number.
        const double text = luminance(link->getStyles()->GetTextStyleRec(item->StyleNo()).Color);
        // Larger over smaller, so the ratio holds for light and dark themes alike: black on white
        // gives 1.05 / 0.05 = 21, equal colours give 1.
        EXPECT_GE((std::max(text, back) + 0.05) / (std::min(text, back) + 0.05), 4.5) << item->ClassName().toStdString();
    }
    // Clicked as the user does: the editor opens and the link, removed by its own click, goes.
    const TRect r = link->ItemRect(false);
    QTest::mouseClick(View->Widget(), Qt::LeftButton, {},
                      QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - View->ScrollY()));
    ASSERT_NE(View->Editor(), nullptr);
    EXPECT_TRUE(View->Editor()->Control()->Visible());
    // The click handler takes the link off the page, so neither link nor its rectangle may be used
    // from here on.
    EXPECT_EQ(View->btnRFNewMessage2(), nullptr);
}

// A mark typed in the view's editor goes to the store on the view's element, in the folder
// shown, with its line breaks as LF.
TEST_F(TMarksFixture, AMarkTypedHereGoesToTheStoreInTheFolderShown)
{
    Open(Anna);
    // Selected by code and not by a click; the mark must take its folder from this state, as the
    // editor is not told of one.
    View->SetSelectedFolder(FolderA);
    QStringList shown;
    // Collects what the view would tell the user. An empty list after sending means nothing was
    // refused, and its text is printed if the check fails.
    View->OnUserMessage = [&shown](const QString &aText) { shown << aText; };
    View->showEditor();
    ASSERT_NE(View->Editor(), nullptr);
    // The cast is unchecked and holds while the editor's control in this fixture is a TEdit. The
    // text has blanks at both ends and a CR LF inside; the expected result has the ends trimmed
    // and a single LF.
    static_cast<TEdit *>(View->Editor()->Control())->SetText(QStringLiteral("  Позвонить\r\nв пятницу "));
    View->SendFromEditor();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(Data.Marks.size(), 1u);
    EXPECT_EQ(std::get<0>(Data.Marks[0]), Anna);
    EXPECT_EQ(std::get<1>(Data.Marks[0]), FolderA);
    EXPECT_EQ(std::get<2>(Data.Marks[0]), QStringLiteral("Позвонить\nв пятницу"));
}

TEST_F(TMarksFixture, MenuDeleteAsksAndThePickedReminderGoesToTheStore)
{
    Insert({7, 70, Anna, 100, "одна"});
    Open(Anna);
    ASSERT_EQ(Marks().size(), 1u);
    const QStringList captions = {QStringLiteral("Открыть"), QStringLiteral("-"), QStringLiteral("Удалить")};
    ASSERT_EQ(View->PopupMenuMarks()->Items()->Count(), captions.size());
    for (int i = 0; i < captions.size(); ++i)
        EXPECT_EQ(View->PopupMenuMarks()->Items()->Items(i)->Caption(), captions[i]);
    // "Удалить" on the mark last clicked asks first: Cancel keeps it, Yes hands it to the store.
    View->testSetLastClickItem(Marks()[0]->getFirst());
    // Cancel goes first, while nothing has been recorded; Deleted adds up over both passes, so its
    // size is 0 after Cancel and 1 after Yes.
    for (TModalResult answer : {mrCancel, mrYes}) {
        int asked = 0;
        // Set up before the menu click, because that click does not return until the question is
        // answered.
        kyttest::WhenModal([&](QWidget *aWidget) {
            // The leading colons are needed: the fixture has a member named Screen that would hide
            // the function.
            for (TCustomForm *f : ::Screen().Forms())
                if (f->Widget() == aWidget)
                    if (auto *m = dynamic_cast<TMessageForm *>(f)) {
                        ++asked;
                        EXPECT_EQ(m->Message()->Caption(), QStringLiteral("Удалить пометку?"));
                        QWidget *b = m->FindButton(answer)->Widget();
                        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
                    }
        });
        View->MiDeleteMark()->Click();
        // Guards against a command that deletes without asking, or an answer given to no dialog at
        // all.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(Data.Deleted.size(), answer == mrYes ? 1u : 0u);
    }
    EXPECT_EQ(Data.Deleted, (std::vector<std::pair<Integer, Integer>>{{7, 70}}));
    // Calls the handler as the picker would: the row on the page takes the new time and the store
    // gets the same one.
    View->OnReminderPicked(7, 70, 1782000000);
    EXPECT_EQ(Marks()[0]->FDateRemind, 1782000000u);
    ASSERT_EQ(Data.Reminded.size(), 1u);
    EXPECT_EQ(std::get<2>(Data.Reminded[0]), 1782000000u);
    // A mark no longer shown: dropped.
    View->OnReminderPicked(8, 80, 1);
    EXPECT_EQ(Data.Reminded.size(), 1u);
}

namespace {
// The clock hook is given as a plain function, so the time it returns has to stand outside the
// test.
TDateTime gMarksPickerNow = 0; // static: test hook
TDateTime MarksPickerClock()
{
    return gMarksPickerNow;
}
} // namespace

// A click on a mark's alarm clock drops down the reminder picker; a preset clicked there is
// the mark's new time (UTC), shown on the row and handed to the store.
TEST_F(TMarksFixture, TheReminderButtonOfAMarkOpensThePickerAndThePresetGoesToTheStore)
{
    // The 30 seconds are there on purpose: an hour later the expected time is 11:00:00, so the
    // picker has to drop them.
    gMarksPickerNow = EncodeDate(2030, 1, 2) + EncodeTime(10, 0, 30, 0);
    SetReminderClock(&MarksPickerClock);
    struct TRestore
    {
        // Puts the usual clock back on the early returns of the ASSERTs too, so no later test runs
        // in the year set here.
        ~TRestore() { SetReminderClock(nullptr); }
    } restore;
    Insert({7, 70, Anna, 100, "одна", 0, 1900000000});
    Open(Anna);
    ASSERT_EQ(Marks().size(), 1u);
    TRFItem *button = Marks()[0]->GetItemByStrTag(QStringLiteral("reminderItem"));
    ASSERT_NE(button, nullptr);
    // A point of the button the view's hit test gives to it (its picture and caption sit in
    // the lower part of its rectangle).
    const TRect r = button->ItemRect(false);
    // Negative means "no point found yet"; the outer loop stops as soon as x is set, because the
    // break leaves only the inner one.
    QPoint at(-1, -1);
    for (Integer y = r.Top; y < r.Bottom && at.x() < 0; ++y)
        for (Integer x = r.Left; x < r.Right; ++x) {
            TRFItem *near = nullptr;
            // The hit test wants view coordinates, so both scroll offsets are taken off. A point
            // counts only if the test answers 0 and names this very button; the first such point
            // from the top is used.
            if (View->GetIsPointIn(x - View->ScrollX(), y - View->ScrollY(), near) == 0 && near == button) {
                at = QPoint(x - View->ScrollX(), y - View->ScrollY());
                break;
            }
        }
    ASSERT_GE(at.x(), 0);
    // The pointer comes over the button first, as a user's would.
    QTest::mouseMove(View->Widget(), at);
    kyttest::Pump();
    QTest::mouseClick(View->Widget(), Qt::LeftButton, {}, at);
    TFormDropDown *form = nullptr;
    // The drop-down may come up after the click has returned, so the open forms are searched until
    // a visible one appears.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (TCustomForm *f : ::Screen().Forms())
            if (auto *d = dynamic_cast<TFormDropDown *>(f); d && d->Visible())
                form = d;
        return form != nullptr;
    }));
    TPanelRemindDropDown *panel = nullptr;
    for (Integer i = 0; i < form->ControlCount(); ++i)
        if (auto *p = dynamic_cast<TPanelRemindDropDown *>(form->Controls(i)))
            panel = p;
    ASSERT_NE(panel, nullptr);
    // Marks keep no reminder text.
    EXPECT_EQ(panel->ETextOfRemind(), nullptr);
    // Becomes null when the widget is destroyed. Waiting for that shows the picker is really gone,
    // and it never touches the freed form.
    QPointer<QWidget> alive(form->Widget());
    // The preset expected to mean one hour from now: 10:00:30 on the test clock gives 11:00.
    TWTButton *hour = panel->PresetButton(5);
    ASSERT_NE(hour, nullptr);
    QTest::mouseClick(hour->Widget(), Qt::LeftButton, {}, QPoint(hour->Width() / 2, hour->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return alive.isNull(); }));
    // Computed with the same conversion from local time, so the check holds in whatever time zone
    // the machine has.
    const auto expected = static_cast<Cardinal>(LocalDateTimeToUTCUnix(EncodeDate(2030, 1, 2) + EncodeTime(11, 0, 0, 0)));
    ASSERT_EQ(Data.Reminded.size(), 1u);
    EXPECT_EQ(Data.Reminded[0], std::make_tuple(7, 70, expected));
    EXPECT_EQ(Marks()[0]->FDateRemind, expected);
}

// The search panel looks through the element's marks (their text), not its messages.
TEST_F(TMarksFixture, TheSearchLooksThroughTheElementsMarks)
{
    Insert({1, 1, Anna, 100, "договор поставки"});
    Insert({1, 2, Anna, 200, "звонок"});
    Insert({1, 3, Anna, 300, "Договор аренды"});
    Insert({1, 4, Boris, 400, "договор"}); // another element's
    Open(Anna);
    View->runSearch(QStringLiteral("договор"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return View->SearchResult() != nullptr; }));
    // Marks 1 and 3 match, the latter with a capital letter, so case does not count. Mark 2 lacks
    // the word, and mark 4 has it but belongs to Boris.
    EXPECT_EQ(View->SearchResult()->Count(), 2);
}

// A long list: at most 702 px wide; a search hit far down is scrolled to without a load;
// once scrolled, the top band of the view is the folder's header row, and a click there
// goes up a level.
TEST_F(TMarksFixture, TheListIsAtMost702WideAndItsStickyHeaderTakesClicksAtTheTop)
{
    // Dates run from 101 to 140, so with the newest first mark 40 opens the list and mark 1 ends
    // it.
    for (Integer i = 1; i <= 40; ++i)
        Insert({1, i, Anna, static_cast<Cardinal>(100 + i), "пометка в проектах", 1, 0, 31});
    Form->SetBounds(0, 0, 1200, 500);
    Open(Anna);
    ASSERT_EQ(Folders().size(), 1u);
    ClickRow(Folders()[0]);
    ASSERT_EQ(View->SelectedFolderElement(), FolderA);
    // The view must be wider than the limit, or a list of at most 702 px would only show that
    // there was no room for more.
    EXPECT_GT(View->ClientWidth(), 702);
    EXPECT_LE(View->Items()->GetWidth(), 702);
    EXPECT_GE(View->Items()->GetWidth(), 690);

    const std::vector<TRFIMark *> marks = Marks();
    ASSERT_EQ(marks.size(), 40u);
    TRFIMark *last = marks.back(); // the oldest, at the bottom
    // Makes sure the row starts out of sight; otherwise the search would have nothing to scroll
    // to.
    ASSERT_GT(last->GetTop(), View->ClientHeight());
    const Integer loaded = View->Items()->Count();
    View->findAndScrollToMsg(TKYTMsgIDDate(last->SerID(), static_cast<Cardinal>(last->NumID()), 0));
    kyttest::Pump();
    // The same number of items as before means the hit was found among the loaded rows.
    EXPECT_EQ(View->Items()->Count(), loaded);
    EXPECT_GT(View->ScrollY(), 0);
    // These two checks together ask for the whole row inside the view, neither cut at the top nor
    // at the bottom.
    EXPECT_GE(last->GetTop() - View->ScrollY(), 0);
    EXPECT_LE(last->GetTop() + last->GetHeight() - View->ScrollY(), View->ClientHeight());

    TRFIMarkFolder *header = Folders()[0];
    ASSERT_TRUE(header->IsRootUp());
    ASSERT_GT(View->ScrollY(), header->ItemRect(false).Bottom); // scrolled past it
    // No scroll offset is taken off here: y = 10 is the top band of the view itself. The real
    // header row lies above the visible part, so only the sticky header can answer the click.
    QTest::mouseClick(View->Widget(), Qt::LeftButton, {}, QPoint(header->ItemRect(false).Left + 20, 10));
    kyttest::Pump();
    EXPECT_EQ(View->SelectedFolderElement(), nullptr);
}

namespace {

// The flag and reminder filter buttons are made once the page has its density: they grow with
// it and stand in one column at the page's right edge, at 96 as at 144.
TEST_F(TMarksFixture, TheFilterButtonsGrowWithTheDensityInOneColumn)
{
    Insert({1, 1, Anna, kMkNow - 60, "Позвонить", 4, kMkNow + 600});
    for (const Integer ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        // Takes the place of the fixture's monitor for one pass, which is how the second pass gets
        // 144 ppi.
        kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1600, 1000), ppi, true)}};
        // The navigation stands on the old form, so it goes before the next line replaces that
        // form.
        Nav.reset();
        Form = std::make_unique<TForm>();
        Form->SetBounds(0, 0, 800, 700);
        // Applied before the navigation and its pages are made, so the buttons are created on a
        // form that already has its density.
        ApplyFormDPI(Form.get());
        Nav = std::make_unique<TDarvoNavigation>(Form.get(), TDarvoNavigation::dnvMainWindow, false, nullptr, Data.Held());
        Open(Anna);
        View->RealignFloatButtons();
        TWTSpeedButton *color = View->filter()->BtnChooseColor();
        TWTSpeedButton *remind = View->filter()->BtnChooseRemind();
        ASSERT_NE(color, nullptr);
        ASSERT_NE(remind, nullptr);
        // 31 px at 96 ppi; at 144 it is 31 * 144 / 96 = 46.5, which MulDiv rounds to 47. The
        // tolerance of one pixel below allows the button to round the other way.
        const Integer side = MulDiv(31, ppi, 96);
        for (TWTSpeedButton *b : {color, remind}) {
            EXPECT_NEAR(b->Width(), side, 1);
            EXPECT_NEAR(b->Height(), side, 1);
            EXPECT_LE(b->Left() + b->Width(), View->ClientWidth());
        }
        // The same left edge and a top at or below the other's bottom make one column without
        // overlap.
        EXPECT_EQ(color->Left(), remind->Left());
        EXPECT_GE(remind->Top(), color->Top() + color->Height());
    }
}

} // namespace
