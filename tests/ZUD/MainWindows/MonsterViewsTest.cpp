// The main window's conversation view over a real history database: pages of rows by date,
// the changed rows, the hidden view, the empty view, the texts shown to the user, search.
#include "ZUD/MainWindows/MonsterViews.h"
#include "tools/darvostubs/DarvoStubNaviData.h"

#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/OneQueue.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "platform/DateTime.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/QueueHold.h"
#include "tests/support/TestUtil.h"
#include "tests/support/ThrownExceptionsLog.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWheelEvent>

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using kyttest::WaitUntil;

namespace {

constexpr Integer kMvPeer = 1002;
constexpr Cardinal kMvUser = 1001;
constexpr Cardinal kMvBase = 1781000000;

// A person of the users catalogue (catalogue 2).
class TMvPerson : public TBaseElement
{
public:
    TMvPerson(Integer aID, Integer aCat = 2) : TBaseElement(nullptr, aID), FCat(aCat), FOwnID(aID) {}
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = FCat;
        id2 = FOwnID;
    }
    QString GetViewName() const override { return QStringLiteral("Борис"); }

private:
    Integer FCat;
    Integer FOwnID;
};

struct TMvData : public kytstub::TQuietNaviData
{
    bool IsUser(TBaseElement *) const override { return User; }
    Integer UnreadMessagesOf(TBaseElement *) const override { return Unread; }
    bool SendPrivateMessage(HWND, Integer aUserID, const QString &aText, QString &aError) const override
    {
        Sent.push_back({aUserID, aText});
        aError.clear();
        return true;
    }
    QString ErrorText(Integer aSender, Integer aCode) const override
    {
        return aSender == 4 && aCode == 17 ? QStringLiteral("нет прав") : QString();
    }
    bool User = true;
    Integer Unread = 0;
    mutable std::vector<std::pair<Integer, QString>> Sent;
};

struct TMonsterFixture : ::testing::Test
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    QTemporaryDir Dir;
    THistoryDatabase Db;
    TMvPerson Peer{kMvPeer};
    TMvData Data;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    std::unique_ptr<TDarvoNavigation> Nav;
    TMonsterMsgView *View = nullptr;
    QStringList Shown; // texts shown to the user

    void SetUp() override
    {
        ASSERT_TRUE(Db.OnUserChanged(Dir.path(), kMvUser, false));
        Form->SetBounds(0, 0, 700, 500);
        Nav = std::make_unique<TDarvoNavigation>(Form.get(), TDarvoNavigation::dnvMainWindow, false, nullptr, Data.Held());
    }
    void TearDown() override
    {
        Nav.reset();
        Form.reset();
    }
    // Shows the conversation with the peer as the main window does: one batch.
    void Open(TBaseElement *aElement = nullptr)
    {
        TDarvoSubState *sub = Nav->DarvoSubStateView();
        sub->BeginMonsterUpdate();
        Nav->SetSelectedElement(aElement ? aElement : &Peer);
        sub->SetSubStateKind(bsskMessages);
        sub->EndMonsterUpdate();
        View = dynamic_cast<TMonsterMsgView *>(sub->CreatedView(bsskMessages));
        ASSERT_NE(View, nullptr);
        View->Bridge = Db.Bridge();
        View->Env.FormActive = [](const TRFControlZUD *) { return false; };
        View->Env.IdleMs = [] { return UInt64(0); };
        View->OnUserMessage = [this](const QString &aText) { Shown << aText; };
        Form->Show();
        View->ADOSelectAll();
        kyttest::Pump();
    }
    void Insert(Integer aSer, Integer aNum, Cardinal aDate, const QString &aText, Integer aDir = 1, Integer aStatus = 1,
                Integer aUser = kMvPeer)
    {
        const qint64 inc = NextInc++;
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO MSGS VALUES (?,?,?,?,?,?,?,0,?,?)"), QString(),
                                            {aSer, aNum, aUser, aDir, static_cast<qint64>(aDate), aText, aStatus, inc, inc}));
    }
    void Update(const QString &aSet, Integer aSer, Integer aNum)
    {
        const qint64 op = NextInc++;
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE MSGS SET %1, OPERATION_INCREMENT_ID=? WHERE MSG_SER_ID=? AND MSG_NUM_ID=?").arg(aSet),
                                            QString(), {op, aSer, aNum}));
    }
    void Announce()
    {
        TMessage m{RM_ON_NEW_MSG_IN_HISTORY, static_cast<WPARAM>(kMvPeer), 0, 0};
        View->OnKYTMessage(nullptr, m);
    }
    std::vector<TKYTMsgItems *> Groups() const
    {
        std::vector<TKYTMsgItems *> r;
        for (Integer i = 0; i < View->Items()->Count(); ++i)
            if (auto *d = dynamic_cast<TRFIOneDateItems *>(View->Items()->GetItemByIndex(i)))
                for (Integer j = 0; j < d->Count(); ++j)
                    if (auto *g = dynamic_cast<TKYTMsgItems *>(d->GetItemByIndex(j)))
                        r.push_back(g);
        return r;
    }
    static TRFIDateWithSerStatus *TimeOf(TKYTMsgItems *aGroup)
    {
        for (Integer i = 0; i < aGroup->Count(); ++i)
            if (auto *t = dynamic_cast<TRFIDateWithSerStatus *>(aGroup->GetItemByIndex(i)))
                return t;
        return nullptr;
    }
    qint64 NextInc = 1;
};

} // namespace

// ---------------------------------------------------------------- paging

struct TPageCase
{
    int Rows;
    int SameSecondFrom; // newest-first rank of the first of ten rows sharing one second, -1 none
    int FirstPage;
    bool MoreAfterFirst;
};

TEST_F(TMonsterFixture, PagesEndOnASecondBoundaryAndLoseNoRow)
{
    const TPageCase cases[] = {
        {81, -1, 81, true},
        {60, -1, 60, false},
        {100, 76, 86, true}, // ranks 76..85 share a second: the page of 81 takes all ten
    };
    for (const TPageCase &c : cases) {
        SCOPED_TRACE(c.Rows);
        Db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM MSGS"));
        for (int rank = 0; rank < c.Rows; ++rank) {
            const bool same = c.SameSecondFrom >= 0 && rank >= c.SameSecondFrom && rank < c.SameSecondFrom + 10;
            const Cardinal date = kMvBase - static_cast<Cardinal>(same ? c.SameSecondFrom * 60 : rank * 60);
            Insert(7, 1000 + rank, date, QStringLiteral("сообщение %1").arg(rank), 1, 2);
        }
        if (!View)
            Open();
        else
            View->ADOSelectAll();
        EXPECT_EQ(static_cast<int>(Groups().size()), c.FirstPage);
        EXPECT_EQ(View->HasMoreTopPages(), c.MoreAfterFirst);
        if (c.MoreAfterFirst) {
            // The user reaches the top: the older page comes and the reading position stays.
            View->ScrollTo(View->TotalHeight());
            const Integer oldHeight = View->TotalHeight();
            View->ScrollTo(0, true);
            ASSERT_TRUE(WaitUntil([&] { return View->LoadedPagesCount() == 2; }));
            EXPECT_EQ(static_cast<int>(Groups().size()), c.Rows);
            EXPECT_EQ(View->ScrollY(), std::min(View->TotalHeight() - oldHeight,
                                                View->TotalHeight() - View->ClientHeight()));
            EXPECT_FALSE(View->HasMoreTopPages());
            View->ScrollTo(0, true);
            kyttest::Pump();
            EXPECT_EQ(View->LoadedPagesCount(), 2); // no more pages: nothing loads
        }
    }
}

// ---------------------------------------------------------------- changed rows

TEST_F(TMonsterFixture, OwnMessageIsConfirmedInPlaceAndDeletedShowsItsTime)
{
    Insert(1, 1, kMvBase - 100, QStringLiteral("привет"));
    Open();
    Insert(0, 555, kMvBase, QStringLiteral("ответ"), 2, 101, kMvPeer); // the local row, pending
    const qint64 localInc = NextInc - 1;
    Announce();
    ASSERT_EQ(Groups().size(), 2u);
    TKYTMsgItems *own = Groups()[1];
    EXPECT_EQ(own->SerID(), 0);
    EXPECT_EQ(own->NumID(), localInc);
    ASSERT_NE(TimeOf(own), nullptr);
    EXPECT_EQ(TimeOf(own)->SerStatus(), 101);

    const struct { const char *Set; Integer Status; } steps[] = {
        {"MSG_SER_ID=9, MSG_NUM_ID=77, MSG_SERSTATUS=0", 0},
        {"MSG_SERSTATUS=1", 1},
        {"MSG_SERSTATUS=2", 2},
    };
    Integer ser = 0, num = 555;
    for (const auto &s : steps) {
        Update(QString::fromLatin1(s.Set), ser, num);
        ser = 9, num = 77;
        Announce();
        ASSERT_EQ(Groups().size(), 2u) << s.Set; // one bubble throughout
        EXPECT_EQ(Groups()[1], own);
        EXPECT_EQ(own->SerID(), 9);
        EXPECT_EQ(TimeOf(own)->SerStatus(), s.Status);
    }
    Update(QStringLiteral("MSG_SERSTATUS=3"), 9, 77);
    Announce();
    ASSERT_EQ(Groups().size(), 2u);
    const QString text = Groups()[1]->GetText();
    EXPECT_TRUE(text.contains(QStringLiteral("сообщение удалено"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QDateTime::fromSecsSinceEpoch(kMvBase).toString(QStringLiteral("hh:mm"))));
}

// More changed rows than a page, changed in an order unlike their dates: every one is taken.
TEST_F(TMonsterFixture, ALoadOfNewRowsTakesEveryChangedRow)
{
    for (int i = 0; i < 90; ++i)
        Insert(7, 100 + i, kMvBase + static_cast<Cardinal>(i), QStringLiteral("m%1").arg(i), 2, 0);
    Open();
    const size_t shown = Groups().size();
    for (int i = 89; i >= 0; --i)
        Update(QStringLiteral("MSG_SERSTATUS=2"), 7, 100 + i);
    Announce();
    ASSERT_EQ(Groups().size(), shown);
    for (TKYTMsgItems *g : Groups())
        EXPECT_EQ(TimeOf(g)->SerStatus(), 2) << g->NumID();
    EXPECT_EQ(View->MaxOperationIncrement(), static_cast<Cardinal>(NextInc - 1));
}

TEST_F(TMonsterFixture, HiddenViewOnlyCountsAndShowingItLoads)
{
    Insert(7, 1, kMvBase, QStringLiteral("раз"));
    Open();
    View->SetVisible(false);
    Insert(7, 2, kMvBase + 5, QStringLiteral("два"));
    Announce();
    Announce();
    EXPECT_EQ(View->CountReloadNewWhenHidden(), 2);
    EXPECT_EQ(Groups().size(), 1u);
    View->SetVisible(true);
    ASSERT_TRUE(WaitUntil([&] { return Groups().size() == 2u; }));
    EXPECT_EQ(View->CountReloadNewWhenHidden(), 0);
}

// Choosing another person while the conversation page is behind another page reads his
// first page once: the load made for him while hidden is what the page shows.
TEST_F(TMonsterFixture, ChoosingAPersonFromAnotherPageReadsHisFirstPageOnce)
{
    kyttest::TThrownExceptionsLog log;
    ASSERT_TRUE(log.IsOpen());
    TMvPerson other{1003};
    Insert(7, 1, kMvBase, QStringLiteral("раз"));
    Insert(7, 2, kMvBase + 60, QStringLiteral("два"), 1, 1, 1003);
    Open();
    TDarvoSubState *sub = Nav->DarvoSubStateView();
    sub->SetSubStateKind(bsskInfo);
    ASSERT_FALSE(View->Visible());
    kyttest::Pump();
    const QString firstPage = QStringLiteral("ADOLoadMore(aOnlyNew=False");
    const int before = log.Count(firstPage);

    sub->BeginMonsterUpdate();
    Nav->SetSelectedElement(&other);
    sub->SetSubStateKind(bsskMessages);
    sub->EndMonsterUpdate();
    ASSERT_EQ(sub->activeMnControl(), View);
    ASSERT_TRUE(View->Visible());
    ASSERT_TRUE(WaitUntil([&] { return Groups().size() == 1u; }));
    kyttest::Pump();
    EXPECT_EQ(log.Count(firstPage) - before, 1);
    EXPECT_EQ(Groups().front()->NumID(), 2);
}

// Going from one long conversation to another lays the new page out once: the view is not
// laid out empty in between, which would hide its scroll bar and, when the bar came back,
// lay every bubble out a second time at the narrower width.
TEST_F(TMonsterFixture, SwitchingBetweenLongConversationsLaysThePageOutOnce)
{
    TMvPerson other{1003};
    for (int i = 0; i < 40; ++i) {
        Insert(7, 1 + i, kMvBase + Cardinal(i) * 4000, QStringLiteral("сообщение %1").arg(i));
        Insert(7, 100 + i, kMvBase + Cardinal(i) * 4000, QStringLiteral("ответ %1").arg(i), 1, 1, 1003);
    }
    Open();
    ASSERT_TRUE(View->HasVertScrollBar() && View->VertScrollBar()->Visible());
    int passes = 0;
    bool barHidden = false;
    View->OnFormatted = [&](TComponent *) {
        ++passes;
        barHidden = barHidden || !View->VertScrollBar()->Visible();
    };
    TDarvoSubState *sub = Nav->DarvoSubStateView();
    sub->BeginMonsterUpdate();
    Nav->SetSelectedElement(&other);
    sub->EndMonsterUpdate();
    kyttest::Pump();
    ASSERT_EQ(Groups().size(), 40u);
    EXPECT_EQ(Groups().front()->NumID(), 100);
    EXPECT_FALSE(barHidden);
    // The page, then the light pass that places the end of the conversation.
    EXPECT_LE(passes, 2);
    EXPECT_TRUE(View->VertScrollBar()->Visible());
}

// In a tabbed window the conversation the user scrolled up stays with its person: another
// person gets a view of his own, and coming back finds the first view where the user left it;
// a view nobody scrolled serves the next person.
// A page kind the main windows' own views do not make (the catalogue pages and the shared
// folders are the program's) shows no view, and is logged as the caller's error; the tasks
// and the settings have no view of their own and log nothing.
TEST_F(TMonsterFixture, AKindTheViewsDoNotMakeShowsNothingAndIsLoggedAsAnError)
{
    QTemporaryDir logDir;
    const QString logFile = logDir.filePath(QStringLiteral("test.log"));
    QString logError;
    ASSERT_TRUE(AcquireMainLog()->Open(logFile, logError, -1)) << logError.toStdString();
    const struct {
        TDarvoSubStateKind Kind;
        bool Logged;
    } rows[] = {{bsskWebDav, true}, {bsskGlobalCat, true}, {bsskGlobalSearch, true}, {bsskGlobalAddApps, true},
                {bsskTasks, false}, {bsskGlobalSettings, false}};
    TDarvoSubState *sub = Nav->DarvoSubStateView();
    Form->Show();
    for (const auto &r : rows) {
        SCOPED_TRACE(int(r.Kind));
        sub->BeginMonsterUpdate();
        Nav->SetSelectedElement(&Peer);
        sub->SetSubStateKind(r.Kind);
        sub->EndMonsterUpdate();
        EXPECT_EQ(sub->SubStateKind(), r.Kind);
        EXPECT_EQ(sub->CreatedView(r.Kind), nullptr);
        const QString line = QStringLiteral("error: no view is made for the page kind %1").arg(int(r.Kind));
        EXPECT_EQ(kyttest::ReadUtf16(logFile).contains(line), r.Logged);
    }
    ReleaseMainLog();
}

TEST_F(TMonsterFixture, TabsWindowKeepsTheConversationTheUserScrolledForItsPerson)
{
    TMvPerson other{1003}, third{1004};
    for (int i = 0; i < 40; ++i) {
        Insert(7, 100 + i, kMvBase + static_cast<Cardinal>(i * 60), QStringLiteral("первый %1").arg(i), 1, 2);
        Insert(7, 300 + i, kMvBase + static_cast<Cardinal>(i * 60), QStringLiteral("второй %1").arg(i), 1, 2, 1003);
    }
    Nav.reset();
    Nav = std::make_unique<TDarvoNavigation>(Form.get(), TDarvoNavigation::dnvTabs, false, nullptr, Data.Held());
    Open();
    TDarvoSubState *sub = Nav->DarvoSubStateView();
    TMonsterMsgView *first = View;
    ASSERT_GT(first->TotalHeight(), first->ClientHeight());
    ASSERT_FALSE(first->getIsLockReusingThisView());
    // The user turns the wheel up over the conversation.
    const QPoint at(first->ClientWidth() / 2, first->ClientHeight() / 2);
    QWheelEvent wheel(at, first->Widget()->mapToGlobal(at), QPoint(), QPoint(0, 360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(first->Widget(), &wheel);
    ASSERT_TRUE(WaitUntil([&] { return first->getIsLockReusingThisView(); }));
    const Integer scrolled = first->ScrollY();
    ASSERT_LT(scrolled, first->TotalHeight() - first->ClientHeight());

    Nav->SetSelectedElement(&other);
    auto *second = dynamic_cast<TMonsterMsgView *>(sub->activeMnControl());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->Visible());
    EXPECT_FALSE(first->Visible());
    EXPECT_EQ(second->SelectedElement(), &other);
    EXPECT_EQ(first->SelectedElement(), &Peer);

    Nav->SetSelectedElement(&Peer);
    EXPECT_EQ(sub->activeMnControl(), first);
    EXPECT_TRUE(first->Visible());
    EXPECT_FALSE(second->Visible());
    EXPECT_EQ(first->ScrollY(), scrolled);

    Nav->SetSelectedElement(&other);
    EXPECT_EQ(sub->activeMnControl(), second);
    ASSERT_FALSE(second->getIsLockReusingThisView());
    Nav->SetSelectedElement(&third);
    EXPECT_EQ(sub->activeMnControl(), second);
    EXPECT_EQ(second->SelectedElement(), &third);
    EXPECT_EQ(sub->MsgViews().size(), 2u);
}

// Another view of the same person reported his conversation read: this one drops its unread
// marks at once; its own report, or another person's, leaves them.
TEST_F(TMonsterFixture, ReadInAnotherViewClearsTheUnreadOfTheSamePerson)
{
    Insert(7, 1, kMvBase, QStringLiteral("раз"));
    Insert(7, 2, kMvBase + 5, QStringLiteral("два"));
    Open();
    ASSERT_EQ(View->UnreadCount(), 2);
    int elsewhere = 0;
    const struct { WPARAM Person; LPARAM From; int Unread; } rows[] = {
        {1003, reinterpret_cast<LPARAM>(&elsewhere), 2},
        {static_cast<WPARAM>(kMvPeer), reinterpret_cast<LPARAM>(View), 2},
        {static_cast<WPARAM>(kMvPeer), reinterpret_cast<LPARAM>(&elsewhere), 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(static_cast<int>(r.Person));
        TMessage m{RM_ON_ALL_MESSAGES_READ, r.Person, r.From, 0};
        View->OnKYTMessage(nullptr, m);
        EXPECT_EQ(View->UnreadCount(), r.Unread);
    }
    EXPECT_EQ(View->GetFirstUnreadItems(), nullptr);
}

// Opening a conversation at its first unread message is the view's own scroll, not the
// user's: the view is not held as scrolled away (a tabbed window may still reuse it); the
// user's wheel afterwards is.
TEST_F(TMonsterFixture, OpeningAtTheFirstUnreadIsNotTheUsersScroll)
{
    for (int i = 0; i < 30; ++i)
        Insert(7, 100 + i, kMvBase + static_cast<Cardinal>(i * 60), QStringLiteral("прочитанное %1").arg(i), 1, 2);
    for (int i = 0; i < 30; ++i)
        Insert(7, 200 + i, kMvBase + 1800 + static_cast<Cardinal>(i * 60), QStringLiteral("новое %1").arg(i), 1, 1);
    Open();
    TRFIFUnreadUsedItems *first = View->GetFirstUnreadItems();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->NumID(), 200);
    // The view stands at the first unread message, far from the bottom.
    EXPECT_LE(View->ScrollY(), first->ItemRect(false).Top);
    ASSERT_LT(View->ScrollY() + View->ClientHeight(), View->TotalHeight() - 20);
    EXPECT_FALSE(View->ScrollFixedByUser());
    EXPECT_FALSE(View->getIsLockReusingThisView());

    const QPoint at(View->ClientWidth() / 2, View->ClientHeight() / 2);
    QWheelEvent wheel(at, View->Widget()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(View->Widget(), &wheel);
    EXPECT_TRUE(WaitUntil([&] { return View->ScrollFixedByUser(); }));
}

TEST_F(TMonsterFixture, EmptyViewShowsItsCaptionAndTheLinkButton)
{
    Open();
    const QString text = View->Items()->GetText();
    EXPECT_TRUE(text.contains(QStringLiteral("   Нет сообщений   "))) << text.toStdString();
    TRFIButton *link = View->btnRFNewMessage2();
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->GetText().contains(QStringLiteral("   Написать сообщение   ")));
    // The user clicks it: the composer opens, and the link, rebuilt away by its own click,
    // is gone (the click ends on live memory, the sanitizer watching).
    const TRect r = link->ItemRect(false);
    QTest::mouseClick(View->Widget(), Qt::LeftButton, {},
                      QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - View->ScrollY()));
    ASSERT_NE(View->Editor(), nullptr);
    EXPECT_TRUE(View->Editor()->Control()->Visible());
    EXPECT_EQ(View->btnRFNewMessage2(), nullptr);
    EXPECT_EQ(View->Items()->GetItemByStrTag(QStringLiteral("app:showEditor")), nullptr);
    EXPECT_TRUE(View->Items()->GetText().contains(QStringLiteral("   Нет сообщений   ")));
}

// The new-message button at the lower right never covers the words of the last bubble: at
// the bottom of the conversation the last bubble stands above it, incoming or own.
TEST_F(TMonsterFixture, TheNewMessageButtonLeavesTheLastBubbleUncovered)
{
    for (Integer direction : {1, 2}) {
        SCOPED_TRACE(direction);
        Insert(9, direction, kMvBase + direction, QStringLiteral("первое"), direction, 2);
        Insert(9, 10 + direction,
               kMvBase + 100 + direction,
               QStringLiteral("Последнее сообщение, длинное, чтобы его строки дошли до правого края окна разговора, "
                              "и ещё немного слов после этого"),
               direction, 2);
        Open();
        TWTSpeedButton *button = View->btnNewMessage();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return button->Visible(); }));
        View->ScrollTo(View->TotalHeight());
        kyttest::Pump();
        const std::vector<TKYTMsgItems *> groups = Groups();
        ASSERT_FALSE(groups.empty());
        const TRect bubble = groups.back()->ItemRect(false);
        const TRect shown = Rect(bubble.Left, bubble.Top - View->ScrollY(), bubble.Right, bubble.Bottom - View->ScrollY());
        const TRect b = button->BoundsRect();
        const bool covers = b.Left < shown.Right && shown.Left < b.Right && b.Top < shown.Bottom && shown.Top < b.Bottom;
        EXPECT_FALSE(covers) << "bubble " << shown.Left << "," << shown.Top << "-" << shown.Right << "," << shown.Bottom
                             << " button " << b.Left << "," << b.Top << "-" << b.Right << "," << b.Bottom;
    }
}

// The floating buttons stand in a column of their own at the right: scrolled up from the
// end, where the scroll-down button shows too, no bubble's words run under them.
TEST_F(TMonsterFixture, TheFloatingButtonsStandBesideEveryBubble)
{
    const QString longText = QStringLiteral("Сообщение, длинное, чтобы его строки дошли до правого края окна разговора, "
                                            "и ещё немного слов после этого");
    for (Integer i = 0; i < 16; ++i)
        Insert(9, 20 + i, kMvBase + 10 * static_cast<Cardinal>(i), longText, 1 + i % 2, 2);
    Open();
    TWTSpeedButton *button = View->btnNewMessage();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return button->Visible(); }));
    View->ScrollTo(View->TotalHeight() / 2);
    kyttest::Pump();
    ASSERT_TRUE(WaitUntil([&] { return View->btnScrollDown()->Visible(); }));
    const Integer column = std::min(button->Left(), View->btnScrollDown()->Left());
    const std::vector<TKYTMsgItems *> groups = Groups();
    ASSERT_EQ(groups.size(), 16u);
    for (TKYTMsgItems *g : groups) {
        const TRect bubble = g->ItemRect(false);
        EXPECT_LE(bubble.Right, column) << "bubble at " << bubble.Top;
    }
}

// ---------------------------------------------------------------- texts to the user

TEST_F(TMonsterFixture, SendErrorsAndSuccess)
{
    TMvPerson channel{50, 4};
    Open();
    View->showEditor();
    auto send = [&](const QString &aText) {
        Shown.clear();
        static_cast<TEdit *>(View->Editor()->Control())->SetText(aText);
        View->SendFromEditor();
        return Shown.isEmpty() ? QString() : Shown.last();
    };
    EXPECT_EQ(send(QStringLiteral("   ")), QString()); // blank: nothing at all
    View->SetNavigation(nullptr);
    EXPECT_EQ(send(QStringLiteral("x")), QStringLiteral("Внутренняя ошибка программы 10"));
    View->SetNavigation(Nav.get());
    Data.User = false;
    EXPECT_EQ(send(QStringLiteral("x")), QStringLiteral("Внутренняя ошибка программы 11"));
    Data.User = true;
    View->Editor()->Bind(1, &channel);
    EXPECT_EQ(send(QStringLiteral("x")), QStringLiteral("Внутренняя ошибка программы 43"));
    View->SetSelectedElement(&channel);
    View->showEditor();
    EXPECT_EQ(send(QStringLiteral("x")), QStringLiteral("Ошибка - Не выбран получатель (пользователь)"));
    // A view left without its element, its editor bound to none.
    View->SetSelectedElement(nullptr);
    View->Editor()->Bind(1, nullptr);
    EXPECT_EQ(send(QStringLiteral("x")), QStringLiteral("Ошибка - Не выбран получатель"));
    View->SetSelectedElement(&Peer);
    View->showEditor();
    EXPECT_EQ(send(QStringLiteral("  до встречи ")), QString());
    ASSERT_EQ(Data.Sent.size(), 1u);
    EXPECT_EQ(Data.Sent[0], std::make_pair(kMvPeer, QStringLiteral("до встречи")));
    EXPECT_TRUE(View->Editor()->Text().isEmpty());
}

TEST_F(TMonsterFixture, DeletionResults)
{
    Open();
    View->Perform(MVM_MSG_DELETE_DONE, 0, 0);
    EXPECT_TRUE(Shown.isEmpty());
    View->Perform(MVM_MSG_DELETE_DONE, 4, 17);
    View->Perform(MVM_NOTICE_DELETE_DONE, 4, 18);
    EXPECT_EQ(Shown, (QStringList{QStringLiteral("Не удалось удалить сообщение. \r\nОшибка: нет прав"),
                                  QStringLiteral("Не удалось удалить сообщение")}));
}

TEST(MonsterDropTest, QuestionTextsAndWhenTheyAreAsked)
{
    EXPECT_EQ(DropFilesQuestionKey(true), QStringLiteral("chAskPressShiftDropImage"));
    EXPECT_EQ(DropFilesQuestionKey(false), QStringLiteral("chAskPressCtrlDropFile"));
    EXPECT_TRUE(DropFilesQuestionText(false, QString()).isEmpty());
    EXPECT_TRUE(DropFilesQuestionText(true, QString()).endsWith(QStringLiteral("нажатой клавишей Shift")));
    EXPECT_TRUE(DropFilesQuestionText(true, QStringLiteral("\\\\srv\\a")).contains(QStringLiteral(".\r\n\r\nДля копирования файла в общую папку \\\\srv\\a и добавления ссылки на него\r\n")));
    EXPECT_TRUE(DropFilesQuestionText(false, QStringLiteral("F")).startsWith(QStringLiteral("Вы посылаете ссылку на файл. \r\n")));
    // key false = ask; "do not show again" wrote true: only Alt brings it back.
    const struct { bool Key, Alt, Asked; } rows[] = {{false, false, true}, {true, false, false}, {true, true, true}};
    for (const auto &r : rows)
        EXPECT_EQ(DropFilesQuestionAsked(r.Key, r.Alt), r.Asked);
}

// ---------------------------------------------------------------- bubbles

TEST(MonsterShortenTest, ShortenByLines)
{
    auto lines = [](int aCount, int aWidth) {
        QStringList l;
        for (int i = 0; i < aCount; ++i)
            l << QString(aWidth, QLatin1Char('a' + i % 26));
        return l.join(QLatin1Char('\n'));
    };
    const struct { QString Text; bool Cut; int Lines; } rows[] = {
        {lines(12, 20), true, 10},
        {lines(12, 1), false, 12},
        {QString(2000, QLatin1Char('x')), false, 1},
        {lines(40, 40), true, 10}, // the 10th line feed comes before the 600th character
        {lines(3, 400), true, 2},  // cut at the first line feed past 600 characters
    };
    for (const auto &r : rows) {
        QString t = r.Text;
        EXPECT_EQ(ShortenByLines(t, 600), r.Cut);
        EXPECT_EQ(t.count(QLatin1Char('\n')) + 1, r.Lines);
    }
}

TEST_F(TMonsterFixture, LongMessageExpandsThroughItsPicture)
{
    QStringList l;
    for (int i = 0; i < 12; ++i)
        l << QStringLiteral("строка номер %1 ....").arg(i, 2);
    Insert(7, 1, kMvBase, l.join(QLatin1Char('\n')));
    Open();
    TKYTMsgItems *g = Groups().at(0);
    EXPECT_TRUE(g->Has(dipShowCompact));
    EXPECT_FALSE(g->GetText().contains(QStringLiteral("строка номер 10")));
    TRFItem *expand = nullptr;
    for (Integer i = 0; i < g->Count(); ++i)
        if (g->GetItemByIndex(i)->UrlID() == MONSTER_LINK_EXPAND)
            expand = g->GetItemByIndex(i);
    ASSERT_NE(expand, nullptr);
    View->DoLinkClick(expand);
    g = Groups().at(0);
    EXPECT_FALSE(g->Has(dipShowCompact));
    EXPECT_TRUE(g->GetText().contains(QStringLiteral("строка номер 11")));
}

// A long unread message shown shortened to its first lines fits on the screen, but its end is
// not there: it is not read. The user expands it (a click on its picture); once its end is on
// the screen it is.
TEST_F(TMonsterFixture, AShortenedMessageIsReadOnlyOnceExpandedAndItsEndWasOnTheScreen)
{
    QStringList l;
    for (int i = 0; i < 120; ++i)
        l << QStringLiteral("строка %1").arg(i);
    Insert(7, 1, kMvBase, l.join(QLatin1Char('\n')), 1, 1);
    Open();
    View->Env.FormActive = [](const TRFControlZUD *) { return true; };
    auto *g = dynamic_cast<TRFIFUnreadUsedItems *>(Groups().at(0));
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->Has(dipShowCompact));
    const auto paint = [&] {
        View->Format(false);
        kyttest::RenderWidget(View->Widget());
    };
    paint();
    // The whole shortened bubble is on the screen.
    const TRect shortened = g->ItemPaintRect(false);
    ASSERT_GE(shortened.Top, 0);
    ASSERT_LE(shortened.Bottom, View->ClientHeight());
    EXPECT_FALSE(g->GetFullShown());
    EXPECT_TRUE(View->ShownUnreadKeys().empty());

    TRFItem *expand = nullptr;
    for (Integer i = 0; i < g->Count(); ++i)
        if (g->GetItemByIndex(i)->UrlID() == MONSTER_LINK_EXPAND)
            expand = g->GetItemByIndex(i);
    ASSERT_NE(expand, nullptr);
    const TRect r = expand->ItemPaintRect(false);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    QTest::mouseMove(View->Widget(), at);
    QTest::mouseClick(View->Widget(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(WaitUntil([&] { return !Groups().at(0)->Has(dipShowCompact); }));
    g = dynamic_cast<TRFIFUnreadUsedItems *>(Groups().at(0));
    ASSERT_NE(g, nullptr);
    paint();
    ASSERT_GT(g->ItemPaintRect(false).Bottom, View->ClientHeight()) << "the whole text is taller than the view";
    EXPECT_FALSE(g->GetFullShown());
    View->ScrollTo(View->TotalHeight());
    paint();
    EXPECT_TRUE(g->GetFullShown());
    EXPECT_EQ(View->ShownUnreadKeys(), (std::vector<std::pair<Cardinal, Cardinal>>{{7, 1}}));
}

TEST_F(TMonsterFixture, BubbleRunsWithinAnHourAndTheTranscript)
{
    // The clock stands at a fixed afternoon, so the morning's messages are today's.
    const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    SetNowOverride([] { return EncodeDate(2026, 5, 12) + EncodeTime(15, 0, 0, 0); });
    const TRFDefStyleIds &def = DefRFStyleIds();
    const Cardinal today = static_cast<Cardinal>(QDateTime(QDate(2026, 5, 12), QTime(8, 0)).toSecsSinceEpoch());
    Insert(7, 1, today, QStringLiteral("раз"));
    Insert(7, 2, today + 1200, QStringLiteral("два"));
    Insert(7, 3, today + 2400, QStringLiteral("три"));
    Insert(7, 4, today + 2400 + 7200, QStringLiteral("четыре"));
    Open();
    const auto g = Groups();
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0]->ParaID(), def.DefParaIncomingMsg1);
    EXPECT_EQ(g[1]->ParaID(), def.DefParaIncomingMsg2);
    EXPECT_EQ(g[2]->ParaID(), def.DefParaIncomingMsg2);
    EXPECT_EQ(g[3]->ParaID(), def.DefParaIncomingMsg1);

    View->SetSelBounds(g[0]->ByteStart(), g[1]->ByteEnd() - g[0]->ByteStart(), false);
    ASSERT_EQ(View->SelItems().size(), 2u);
    EXPECT_EQ(View->GetSelText(), QStringLiteral("Сегодня 08:00 Борис: \r\nраз\r\nСегодня 08:20 Борис: \r\nдва"));
}

// ---------------------------------------------------------------- search

TEST_F(TMonsterFixture, SearchIsLiteralAndIgnoresCyrillicCase)
{
    Insert(7, 1, kMvBase, QStringLiteral("Договор подписан"));
    Insert(7, 2, kMvBase + 10, QStringLiteral("скидка 50%"));
    Insert(7, 3, kMvBase + 20, QStringLiteral("скидка 505"));
    Open();
    const struct { const char *Text; int Hits; } rows[] = {{"ДОГОВОР", 1}, {"50%", 1}, {"скидка 50_", 0}, {"   ", -1}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Text);
        Shown.clear();
        View->runSearch(QString::fromUtf8(r.Text));
        if (r.Hits < 0) {
            kyttest::Pump();
            EXPECT_EQ(View->SearchResult(), nullptr); // blank: no search starts
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return View->SearchResult() != nullptr; }));
        EXPECT_EQ(View->SearchResult()->Count(), r.Hits);
        EXPECT_EQ(View->SearchControl()->TotalCountResult(), r.Hits);
        EXPECT_EQ(Shown.contains(QStringLiteral("Ничего не найдено")), r.Hits == 0);
    }
}

// A search still on the queue when the user clears the text or asks again shows nothing of
// itself: only the newest search's result is taken.
TEST_F(TMonsterFixture, AnOlderSearchsLateResultIsDropped)
{
    Insert(7, 1, kMvBase, QStringLiteral("Договор подписан"));
    Insert(7, 2, kMvBase + 10, QStringLiteral("Договор отменён"));
    Open();
    {
        kyttest::TQueueHold hold;
        View->runSearch(QStringLiteral("договор"));
        View->runSearch(QStringLiteral("   "));
    }
    // Once a task queued after the search has run, the search's answer is on the main queue.
    struct TMark
    {
        std::atomic<bool> Done{false};
        void Run() { Done = true; }
    } mark;
    TQueueTaskGuard guard;
    AddOneQueueTask(guard.Task(&mark, &TMark::Run));
    ASSERT_TRUE(WaitUntil([&] { return mark.Done.load(); }));
    kyttest::Pump();
    EXPECT_EQ(View->SearchResult(), nullptr);

    {
        kyttest::TQueueHold hold;
        View->runSearch(QStringLiteral("подписан"));
        View->runSearch(QStringLiteral("договор"));
    }
    ASSERT_TRUE(WaitUntil([&] { return View->SearchResult() != nullptr; }));
    EXPECT_EQ(View->SearchResult()->Count(), 2);
}

// The search panel's edit takes the width of its white field, so a typed word shows whole.
TEST_F(TMonsterFixture, SearchEditShowsTheWholeText)
{
    Open();
    View->SetSearchVisible(true);
    View->SearchControl()->Edit()->setEditText(QStringLiteral("договор поставки"));
    View->SearchPanel()->Format(false);
    View->SearchPanel()->Repaint();
    kyttest::Pump();
    TEdit *edit = View->SearchControl()->Edit()->EditControl();
    ASSERT_NE(edit, nullptr);
    EXPECT_GE(edit->Width(), edit->Canvas().TextWidth(QStringLiteral("договор поставки")));
    EXPECT_GE(edit->Width(), View->SearchPanel()->ClientWidth() / 3);
}

// The time of a message sits under its text at the bubble's right, and the badge of new
// messages never covers the message before the first unread one.
TEST_F(TMonsterFixture, TimeUnderTheTextAndBadgeBesideTheFirstUnread)
{
    Insert(7, 1, kMvBase, QStringLiteral("прочитанное сообщение, довольно длинное"), 2, 2);
    Insert(7, 2, kMvBase + 60, QStringLiteral("новое"), 1, 1);
    Open();
    View->Repaint();
    kyttest::Pump();
    const auto g = Groups();
    ASSERT_EQ(g.size(), 2u);
    for (TKYTMsgItems *m : g) {
        TRFIDateWithSerStatus *time = TimeOf(m);
        ASSERT_NE(time, nullptr);
        const TRect text = m->GetItemByIndex(0)->ItemRect(false);
        const TRect t = time->ItemRect(false);
        EXPECT_GE(t.Top, text.Bottom);
        EXPECT_GE(t.Right, text.Right - 2);
    }
    TRFNewCountLink *badge = View->NewCountMark();
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(badge->Visible());
    const TRect before = g[0]->ItemRect(false);
    const TRect b(badge->Left(), badge->Top() + View->ScrollY(), badge->Left() + badge->Width(),
                  badge->Top() + View->ScrollY() + badge->Height());
    EXPECT_TRUE(b.Bottom <= before.Top || b.Top >= before.Bottom || b.Right <= before.Left || b.Left >= before.Right);
}

// Unread messages older than the page shown: the scroll-up button carries their count and a
// click on it loads the pages down to the newest of them and scrolls there.
TEST_F(TMonsterFixture, ScrollUpButtonCountsOlderUnreadAndReachesThem)
{
    for (int i = 0; i < 3; ++i) {
        Insert(7, 10 + i, kMvBase + static_cast<Cardinal>(i) * 60, QStringLiteral("непрочитанное %1").arg(i), 1, 1);
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO MSGS_UNREAD VALUES (7,?,?,?)"), QString(),
                                            {10 + i, kMvPeer, static_cast<qint64>(kMvBase + i * 60)}));
    }
    for (int i = 0; i < 100; ++i)
        Insert(7, 100 + i, kMvBase + 3600 + static_cast<Cardinal>(i) * 60, QStringLiteral("прочитанное %1").arg(i), 1, 2);
    Data.Unread = 3;
    Open();
    View->Repaint();
    // The view recounts its badges on its own, half a second after the load.
    ASSERT_TRUE(kyttest::WaitUntil([this] { return View->UpUnreadCount() == 3 && View->btnScrollUp()->Visible(); }, 10000));
    EXPECT_EQ(View->BadgeNavigation().totalUnreadCount(), 3);
    EXPECT_EQ(View->UpUnreadCount(), 3);
    EXPECT_EQ(View->DownUnreadCount(), 0);
    ASSERT_TRUE(View->btnScrollUp()->Visible());
    EXPECT_EQ(View->btnScrollUp()->badgeCount(), 3);
    EXPECT_TRUE(View->btnNewMessage()->Visible());

    TWTSpeedButton *up = View->btnScrollUp();
    QTest::mouseClick(View->Widget(), Qt::LeftButton, {},
                      QPoint(up->Left() + up->Width() / 2, up->Top() + up->Height() / 2));
    ASSERT_TRUE(WaitUntil([&] { return Groups().size() == 103u; }));
    TKYTMsgItems *newestUnread = nullptr;
    for (TKYTMsgItems *g : Groups())
        if (g->NumID() == 12)
            newestUnread = g;
    ASSERT_NE(newestUnread, nullptr);
    const TRect r = newestUnread->ItemRect(false);
    EXPECT_LT(r.Top, View->ScrollY() + View->ClientHeight());
    EXPECT_GT(r.Bottom, View->ScrollY());
}

// Which bus messages load the changed rows, and a search asked for by the page's parameters.
TEST_F(TMonsterFixture, BusMessagesAndSearchParameter)
{
    Insert(7, 1, kMvBase, QStringLiteral("первое"));
    Open();
    const struct { UINT Msg; WPARAM W; bool Loads; } rows[] = {
        {RM_ON_NEW_MSG_IN_HISTORY, 1003, false}, // another person
        {RM_ON_NEW_MSG_IN_HISTORY, static_cast<WPARAM>(kMvPeer), true},
        {RM_HISTORY_SYNCH_DONE, 0, true},
    };
    int n = 1;
    for (const auto &r : rows) {
        Insert(7, 100 + n, kMvBase + static_cast<Cardinal>(n) * 60, QStringLiteral("новое %1").arg(n));
        TMessage m{r.Msg, r.W, 0, 0};
        const size_t before = Groups().size();
        View->OnKYTMessage(nullptr, m);
        EXPECT_EQ(Groups().size(), r.Loads ? static_cast<size_t>(n + 1) : before) << r.Msg << " " << r.W;
        ++n;
    }
    View->setExParams(QStringLiteral("remind=2;runSearch=\"новое\";"));
    ASSERT_TRUE(WaitUntil([&] { return View->SearchResult() != nullptr; }));
    EXPECT_TRUE(View->SearchVisible());
    EXPECT_EQ(View->SearchResult()->Count(), 3);
}

// ---------------------------------------------------------------- files dropped

namespace {

// Files dragged from a file manager over the view and dropped: enter, move, drop, as the
// window system sends them, with the modifiers held.
void MvDropFiles(TWinControl *aOn, const QStringList &aFiles, Qt::KeyboardModifiers aMods)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &f : aFiles)
        urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const QPoint at(60, 60);
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, aMods);
    QApplication::sendEvent(aOn->Widget(), &enter);
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, aMods);
    QApplication::sendEvent(aOn->Widget(), &move);
    QDropEvent drop(QPointF(at), actions, &mime, Qt::LeftButton, aMods);
    QApplication::sendEvent(aOn->Widget(), &drop);
}

// Answers the drop question once it is up: ticks "do not show again" when asked, then
// presses OK ("Послать ссылку") or Cancel; counts the questions and keeps the last text.
struct TMvDropAnswer
{
    int Asked = 0;
    QString Text;
    QString OkCaption;
    QString CheckCaption;
    void Arm(bool aTick, bool aOk)
    {
        kyttest::WhenModal([this, aTick, aOk](QWidget *aWidget) {
            TMessageForm *form = nullptr;
            for (TCustomForm *f : Screen().Forms())
                if (f->Widget() == aWidget)
                    form = dynamic_cast<TMessageForm *>(f);
            ASSERT_NE(form, nullptr);
            ++Asked;
            Text = form->Message()->Caption();
            ASSERT_NE(form->CheckBox(), nullptr);
            CheckCaption = form->CheckBox()->Caption();
            OkCaption = form->FindButton(mrOk)->Caption();
            if (aTick) {
                QWidget *box = form->CheckBox()->Widget();
                QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->height() / 2, box->height() / 2));
                EXPECT_TRUE(form->CheckBox()->Checked());
            }
            QWidget *button = form->FindButton(aOk ? mrOk : mrCancel)->Widget();
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() / 2, button->height() / 2));
        });
    }
};

} // namespace

// A picture dropped without Ctrl or Shift asks whether a link is meant: Cancel drops
// nothing, OK with "do not show again" drops the link and stops the question, which only Alt
// brings back. Another file, or a picture with Shift or Ctrl, goes in as a link unasked (this
// client has no shared folders). The composer opens for the drop.
TEST_F(TMonsterFixture, DroppedFilesAskOnceForPicturesAndAltAsksAgain)
{
    // The user's settings file of this test.
    const QString key = QStringLiteral("chAskPressShiftDropImage");
    const QString profile = ProfileIniFileName();
    SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
    TIniFileEx *ini = AcquireIniFileEx();
    kyttest::TScopeExit restore([&] {
        ReleaseIniFileEx();
        SetProfileIniFileName(profile);
    });
    Open();
    ASSERT_TRUE(View->Editor() == nullptr || !View->Editor()->Control()->Visible());
    const QString picture = QStringLiteral("//srv/share/photo.png");
    const QString link = QStringLiteral("<//srv/share/photo.png>");
    TMvDropAnswer answer;
    const auto typed = [&] { return View->Editor() ? View->Editor()->Text() : QString(); };
    const auto clearTyped = [&] { View->Editor()->ClearText(); };

    answer.Arm(false, false);
    MvDropFiles(View, {picture}, Qt::NoModifier);
    EXPECT_EQ(answer.Asked, 1);
    EXPECT_EQ(answer.Text, DropFilesQuestionText(true, QString()));
    EXPECT_EQ(answer.OkCaption, QStringLiteral("Послать ссылку"));
    EXPECT_EQ(answer.CheckCaption, QStringLiteral("Больше не показывать это сообщение"));
    ASSERT_NE(View->Editor(), nullptr);
    EXPECT_TRUE(View->Editor()->Control()->Visible());
    EXPECT_EQ(typed(), QString());
    EXPECT_FALSE(ini->reStoreBoolSetting(key, false));

    answer.Arm(true, true);
    MvDropFiles(View, {picture}, Qt::NoModifier);
    EXPECT_EQ(answer.Asked, 2);
    EXPECT_TRUE(typed().contains(link)) << typed().toStdString();
    EXPECT_TRUE(ini->reStoreBoolSetting(key, false));

    const struct
    {
        QString File;
        Qt::KeyboardModifiers Mods;
    } unasked[] = {{picture, Qt::NoModifier},
                   {picture, Qt::ShiftModifier},
                   {picture, Qt::ControlModifier},
                   {QStringLiteral("//srv/share/report.txt"), Qt::NoModifier}};
    for (const auto &c : unasked) {
        clearTyped();
        MvDropFiles(View, {c.File}, c.Mods);
        EXPECT_EQ(answer.Asked, 2) << c.File.toStdString();
        EXPECT_TRUE(typed().contains(QLatin1Char('<') + c.File + QLatin1Char('>'))) << typed().toStdString();
    }

    clearTyped();
    answer.Arm(false, false);
    MvDropFiles(View, {picture}, Qt::AltModifier);
    EXPECT_EQ(answer.Asked, 3);
    EXPECT_EQ(typed(), QString());
}

// The words typed into the search bar and sent with Enter find their message whatever the
// case of their Cyrillic letters.
TEST_F(TMonsterFixture, TypedSearchIgnoresCyrillicCase)
{
    Insert(7, 1, kMvBase, QStringLiteral("Договор подписан"));
    Insert(7, 2, kMvBase + 10, QStringLiteral("счёт оплачен"));
    Open();
    const struct { const char16_t *Typed; int Hits; } rows[] = {{u"ДОГОВОР", 1}, {u"дОгОвОр", 1}, {u"СЧЁТ", 1}, {u"акт", 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(QString::fromUtf16(r.Typed).toStdString());
        View->SetSearchVisible(true);
        View->SearchPanel()->Format(false);
        kyttest::Pump();
        TEdit *edit = View->SearchControl()->Edit()->EditControl();
        ASSERT_NE(edit, nullptr);
        edit->SetFocus();
        QTest::keyClick(edit->Widget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit->Widget(), Qt::Key_Delete);
        for (const QChar c : QString::fromUtf16(r.Typed))
            QTest::sendKeyEvent(QTest::Click, edit->Widget(), static_cast<Qt::Key>(c.toUpper().unicode()), QString(c), Qt::NoModifier);
        const void *before = View->SearchResult();
        QTest::keyClick(edit->Widget(), Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return View->SearchResult() && View->SearchResult() != before; }));
        EXPECT_EQ(View->SearchResult()->Count(), r.Hits);
    }
}
