// The history window: its pages and status bar, the Show operations, closing and showing
// again, its settings, the indicator pictures, and a long conversation that opens on its
// last screen with only what is near the screen formatted.
#include "ZUD/CatalogWindows/FormHistory.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogWindows/StoredLayouts.h"
#include "ZUD/UIServices/FormScaling.h"
#include "platform/ui/FormTaskBar.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/ProfileIni.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using kyttest::MakeMonitor;
using kyttest::TScopedScreen;
using kyttest::WaitUntil;

namespace {

// Types text as a keyboard would, letters of any alphabet.
void TypeText(QWidget *aWidget, const QString &aText)
{
    // The character travels only in the event's text, with Key_unknown as the key code, so
    // Cyrillic letters need no key of their own. The receiving widget has to take its input from
    // the text, as an edit box does.
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// A conversation of any length that counts the messages read from it.
class TCountingHistorySource : public THistoryMsgSource
{
public:
    // The counter belongs to whoever creates the source and has to stay alive for as long as
    // messages are read from it.
    TCountingHistorySource(Integer aCount, Integer *aReads, const QString &aPrefix)
        : FCount(aCount), FReads(aReads), FPrefix(aPrefix)
    {
    }
    Integer Count() const override { return FCount; }
    THistoryMsg Message(Integer aIndex) const override
    {
        // Counting through the pointer works in a const method and outlives the source. Reading
        // the same message twice counts twice, which lets a test compare the reads with the number
        // of messages loaded.
        ++*FReads;
        THistoryMsg m;
        // Dates rise by one minute with the index, so index 0 is the oldest message and Count() -
        // 1 the newest.
        m.Date = 1700000000u + static_cast<Cardinal>(aIndex) * 60u;
        m.Outgoing = aIndex % 3 == 0;
        m.Sender = m.Outgoing ? QStringLiteral("Вы") : QStringLiteral("Иванов Пётр");
        // Every seventh message carries the word the search tests look for: 7 gives "Сообщение
        // номер 7 отчёт", while 8 gives "Сообщение номер 8".
        m.Text = FPrefix + QString::number(aIndex) + (aIndex % 7 == 0 ? QStringLiteral(" отчёт") : QString());
        return m;
    }

private:
    Integer FCount;
    Integer *FReads;
    QString FPrefix;
};

// Hands out a fresh counting source for each request and remembers what was asked for. The read
// counters belong to the store and add up over all the sources it has made.
class TTestHistoryStore : public THistoryMsgStore
{
public:
    std::unique_ptr<THistoryMsgSource> Conversation(TBaseElement *aElement) override
    {
        LastElement = aElement;
        return std::make_unique<TCountingHistorySource>(MsgCount, &Reads, QStringLiteral("Сообщение номер "));
    }
    std::unique_ptr<THistoryMsgSource> BoardPosts(TBaseElement *aElement, Integer aForumID) override
    {
        LastBoardElement = aElement;
        LastForum = aForumID;
        // A board has five posts, numbered 0 to 4, whatever forum is asked for; the filter itself
        // is checked through LastForum.
        return std::make_unique<TCountingHistorySource>(5, &BoardReads, QStringLiteral("Пост ленты "));
    }
    // Copied into the source when a conversation is opened, so a test has to change it before it
    // shows the window.
    Integer MsgCount = 10000;
    Integer Reads = 0;
    Integer BoardReads = 0;
    // Starts at -1 so that a request for forum 0 can be told from no request at all.
    Integer LastForum = -1;
    TBaseElement *LastElement = nullptr;
    TBaseElement *LastBoardElement = nullptr;
};

// Gives each test its own profile file, one simulated monitor, a message store and a catalogue
// with one person and one board. The form is created but not shown, so a test can still change the
// store or the settings before the views are made.
class FormHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first, so that whatever reads or writes settings from here on uses the temporary
        // profile.
        SetProfileIniFileName(FDir.filePath(QStringLiteral("profile.ini")));
        FLayouts = InstallStoredLayouts();
        // Only the address is handed over; the fixture keeps ownership, and TearDown clears the
        // pointer while FStore still exists.
        SetHistoryMsgStore(&FStore);
        // Indicator pictures come in a small size of 16 and a large one of 20, and the picture
        // test looks up both sets. Each acquire is paired with a release in TearDown.
        FImages16 = AcquireResourceImages(16);
        AcquireResourceImages(20);
        FClient = std::make_unique<TBaseCatalogClient>();
        FPerson = FClient->EnsureExsistCatalog(1)->AddElement(77, QStringLiteral("Иванов Пётр"), QString(), 0);
        // The pair of id 5 and this catalogue is how the tests name the board when they pass
        // numbers instead of the element.
        FBoard = FClient->EnsureExsistCatalog(HISTORY_FORUMS_CATALOG_ID)->AddElement(5, QStringLiteral("Новости отдела"), QString(), 0);
        FForm = std::make_unique<TFormHistory>();
        FForm->CatalogClient = FClient.get();
    }
    void TearDown() override
    {
        // The form holds a plain pointer to the client, so it has to go first; the pictures, the
        // store and the layouts are withdrawn only when no window is left to use them.
        FForm.reset();
        FClient.reset();
        ReleaseResourceImages(20);
        ReleaseResourceImages(16);
        SetHistoryMsgStore(nullptr);
        FLayouts.Reset();
        // The profile is closed before its file name is cleared.
        DoneIniFileEx();
        SetProfileIniFileName(QString());
        DoneKYTHandler();
    }
    QString Stored(const QString &aSection, const QString &aKey) { return kyttest::StoredProfileValue(aSection, aKey); }
    void Store(const QString &aSection, const QString &aKey, const QString &aValue) { kyttest::StoreProfileValue(aSection, aKey, aValue); }
    // Gives null while no message view has been made, or if the view is of another class, so tests
    // check the result before using it.
    THistoryPlainView *MsgPlain() const
    {
        auto *plain = dynamic_cast<THistoryPlainMsgView *>(FForm->MsgView());
        return plain ? plain->Plain() : nullptr;
    }
    THistoryPlainView *BoardPlain() const
    {
        auto *plain = dynamic_cast<THistoryPlainBoardView *>(FForm->BoardView());
        return plain ? plain->Plain() : nullptr;
    }
    static void Wheel(QWidget *aWidget, int aDelta)
    {
        const QPoint at(aWidget->width() / 2, aWidget->height() / 2);
        // A delta of 120 is one wheel notch, and a positive one turns away from the user, which
        // scrolls up. The event is sent straight to the widget and handled before sendEvent
        // returns, wherever the real mouse is.
        QWheelEvent e(QPointF(at), QPointF(aWidget->mapToGlobal(at)), QPoint(), QPoint(0, aDelta), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(aWidget, &e);
    }
    // The last item is the lowest one on screen: the newest message in the usual order, the oldest
    // when the view runs newest first. An empty view gives an empty text.
    static QString LastText(THistoryConversationView *aView)
    {
        TRFItems *items = aView->Items();
        return items->Count() ? items->getLast()->GetText() : QString();
    }
    static QString FirstText(THistoryConversationView *aView)
    {
        TRFItems *items = aView->Items();
        return items->Count() ? items->getFirst()->GetText() : QString();
    }

    // Members are destroyed in reverse order, so the folder holding the profile is the last to go.
    QTemporaryDir FDir;
    THookRegistration FLayouts;
    TSDKServices FServices;
    // The positions and sizes in pixels that the tests expect rest on this one 1920 by 1080 screen
    // at 96 dpi.
    TScopedScreen FScreen{{MakeMonitor(0, Rect(0, 0, 1920, 1080), 96, true)}};
    TTestHistoryStore FStore;
    TResourceImages *FImages16 = nullptr;
    std::unique_ptr<TBaseCatalogClient> FClient;
    TBaseElement *FPerson = nullptr;
    TBaseElement *FBoard = nullptr;
    std::unique_ptr<TFormHistory> FForm;
};

} // namespace

TEST_F(FormHistoryTest, TheWindowHasTwoPagesWithoutTabsAndAStatusBarFollowingThePage)
{
    EXPECT_EQ(FForm->Caption(), QStringLiteral("Ombrelia"));
    EXPECT_EQ(FForm->PageControl()->PageCount(), 2);
    EXPECT_EQ(FForm->TabMsg()->Caption(), QStringLiteral("Сообщения"));
    EXPECT_EQ(FForm->TabMsg()->Tag, HISTORY_TAB_MSG_TAG);
    EXPECT_EQ(FForm->TabNotice()->Caption(), QStringLiteral("Ленты"));
    EXPECT_EQ(FForm->TabNotice()->Tag, HISTORY_TAB_NOTICE_TAG);
    EXPECT_GE(FForm->PageImageIndex(FForm->TabMsg()), 0);
    EXPECT_GE(FForm->PageImageIndex(FForm->TabNotice()), 0);
    EXPECT_EQ(FForm->ClientWidth(), 600);
    // Never shown yet: no views made.
    EXPECT_EQ(FForm->MsgView(), nullptr);

    // The board page is opened first and the messages after it, so both the caption and the status
    // bar's active child have to change on the second call, not merely keep a starting value.
    FForm->ShowBoardInHistory(0, 0, FBoard, false);
    ASSERT_TRUE(FForm->Visible());
    EXPECT_EQ(FForm->Caption(), QStringLiteral("Ленты"));
    EXPECT_EQ(FForm->StatusBar()->ProgressContainer()->ActiveChildID(), 1);
    FForm->ShowMessagesInHistory(FPerson, false, QString());
    EXPECT_EQ(FForm->Caption(), QStringLiteral("Сообщения"));
    EXPECT_EQ(FForm->StatusBar()->ProgressContainer()->ActiveChildID(), 0);

    FForm->SetStatusHint(QStringLiteral("Ширина колонки"));
    // The hint may reach the panel with a delay, so the text is awaited rather than read at once.
    ASSERT_TRUE(WaitUntil([&] { return FForm->StatusBar()->Panels(0)->Text() == QStringLiteral("Ширина колонки"); }));
}

TEST_F(FormHistoryTest, ALongConversationOpensOnItsLastScreenAndTakesOlderMessagesOnlyWhenScrolledTo)
{
    FForm->ShowMessagesInHistory(FPerson, false, QString());
    THistoryPlainView *plain = MsgPlain();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(FStore.LastElement, FPerson);
    EXPECT_EQ(plain->Title(), QStringLiteral("Иванов Пётр"));
    THistoryConversationView *view = plain->Conversation();
    ASSERT_GT(view->ClientHeight(), 100);
    // A screen and one more above it: a few dozen of the 10,000 messages, each read once.
    const Integer loaded = view->LoadedCount();
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, 200);
    // Equality with the loaded count rules out both a scan through the conversation and a second
    // read of the same message.
    EXPECT_EQ(FStore.Reads, loaded);
    EXPECT_EQ(view->Items()->Count(), loaded);
    EXPECT_TRUE(LastText(view).contains(QStringLiteral("Сообщение номер 9999")));
    // The loaded messages form one unbroken run up to the newest. With 40 loaded, for example, the
    // first would be number 9960.
    EXPECT_TRUE(FirstText(view).contains(QStringLiteral("Сообщение номер %1").arg(10000 - loaded)));
    // Scrolled to the newest message.
    EXPECT_EQ(view->ScrollY() + view->ClientHeight(), view->TotalHeight());
    // At least one full screen lies above the visible one, ready for the first scroll up.
    EXPECT_GE(view->ScrollY(), view->ClientHeight());

    // Wheeling up brings the older ones in above what is shown, without a jump.
    for (int i = 0; i < 200 && view->LoadedCount() == loaded; ++i) {
        Wheel(view->Widget(), 120);
        kyttest::Pump();
    }
    ASSERT_GT(view->LoadedCount(), loaded);
    EXPECT_LT(view->LoadedCount(), loaded + 100);
    // Across both loads each message has still been read just once, so adding older ones does not
    // read the newer ones again.
    EXPECT_EQ(FStore.Reads, view->LoadedCount());
    // The new messages go in above, so the scroll offset has to grow by their height. An offset of
    // 0 would mean that the view had jumped to the oldest message loaded.
    EXPECT_GT(view->ScrollY(), 0);
    EXPECT_TRUE(LastText(view).contains(QStringLiteral("Сообщение номер 9999")));

    // What a person sees: the message bubbles on the view's background.
    const QImage shot = kyttest::RenderWidget(view->Widget());
    const TRect ink = kyttest::InkBounds(shot, kHistoryConversationLooks.Background);
    // Item counts alone would pass with nothing painted, so the drawn area must also cover more
    // than half of the view's height.
    EXPECT_GT(ink.Height(), shot.height() / 2);
}

TEST_F(FormHistoryTest, ASearchShowsTheMatchingMessagesAndF9CancelsEveryFilter)
{
    FStore.MsgCount = 50;
    // The flag and the text together open the window with its filter already on.
    FForm->ShowMessagesInHistory(FPerson, true, QStringLiteral("отчёт"));
    THistoryPlainView *plain = MsgPlain();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->SearchEdit()->Text(), QStringLiteral("отчёт"));
    EXPECT_TRUE(plain->SearchCheck()->Checked());
    EXPECT_TRUE(WaitUntil([&] { return plain->SearchEdit()->Focused(); }));
    // All five letters of the word are selected, so the next key typed replaces it.
    EXPECT_EQ(plain->SearchEdit()->SelLength(), 5);
    // 0, 7, ..., 49: every seventh message.
    EXPECT_EQ(plain->Conversation()->Source()->Count(), 8);

    // F9 is pressed inside the search box, where the focus is. It clears both the check box and
    // the text, and the view goes back to all 50 messages.
    QTest::keyClick(plain->SearchEdit()->Widget(), Qt::Key_F9);
    EXPECT_FALSE(plain->SearchCheck()->Checked());
    EXPECT_TRUE(plain->SearchEdit()->Text().isEmpty());
    EXPECT_EQ(plain->Conversation()->Source()->Count(), 50);

    // Typing into the search box with the check box on filters as the user types.
    QTest::mouseClick(plain->SearchCheck()->Widget(), Qt::LeftButton);
    ASSERT_TRUE(plain->SearchCheck()->Checked());
    // The match is on a part of the text: "номер 4" is found in numbers 4 and 40 to 49 but not in
    // 14, where a 1 follows "номер ".
    TypeText(plain->SearchEdit()->Widget(), QStringLiteral("номер 4"));
    EXPECT_EQ(plain->Conversation()->Source()->Count(), 11); // 4, 40..49
}

TEST_F(FormHistoryTest, BoardsOpenWithTheirFilterOrInTheMainWindowWithoutAnElement)
{
    TDarvoMainStateKind state = bmskNone;
    TDarvoSubStateKind sub = bsskNone;
    TBaseElement *opened = nullptr;
    int mainOpened = 0;
    FForm->OnShowMainFormPage = [&](TDarvoMainStateKind aState, TDarvoSubStateKind aSub, TBaseElement *aElement) {
        ++mainOpened;
        state = aState;
        sub = aSub;
        opened = aElement;
    };
    // With no element given, the board is looked up by its id 5 and handed to the main window's
    // handler, and the history window stays hidden.
    FForm->ShowBoardInHistory(5, 0, nullptr, false);
    EXPECT_EQ(mainOpened, 1);
    EXPECT_EQ(state, bmskLines);
    EXPECT_EQ(sub, bsskLines);
    EXPECT_EQ(opened, FBoard);
    EXPECT_FALSE(FForm->Visible());

    // With an element given, the first number is the forum filter instead, and it reaches the
    // store as 31.
    FForm->ShowBoardInHistory(31, 0, FBoard, false);
    ASSERT_TRUE(FForm->Visible());
    THistoryPlainView *plain = BoardPlain();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(FForm->PageControl()->ActivePage(), FForm->TabNotice());
    EXPECT_EQ(FStore.LastBoardElement, FBoard);
    EXPECT_EQ(FStore.LastForum, 31);
    EXPECT_EQ(plain->Title(), QStringLiteral("Новости отдела"));
    EXPECT_TRUE(LastText(plain->Conversation()).contains(QStringLiteral("Пост ленты 4")));

    FForm->BoardView()->SetLastViewedIDs({11, 12});
    // A filter of -1 is kept as 0, and reopening the same board does not lose the ids last viewed.
    // The final true asks for the subscription, which is why the count becomes 1 here and stays at
    // 1 after the next call with false.
    FForm->ShowBoardInHistory(-1, 0, FBoard, true);
    EXPECT_EQ(FForm->BoardView()->LastViewedIDs(), (std::vector<Int64>{11, 12}));
    EXPECT_EQ(FForm->BoardView()->ForumFilter(), 0);
    EXPECT_EQ(plain->FSubscribeCount, 1);
    FForm->ShowBoardInHistory(2, 0, FBoard, false);
    EXPECT_EQ(plain->FSubscribeCount, 1);
    // Still 1 from the first call: none of the calls that gave an element went to the main window.
    EXPECT_EQ(mainOpened, 1);
}

TEST_F(FormHistoryTest, EscapeHidesTheWindowAndShowingItAgainRestoresTheViewsLayout)
{
    FForm->ShowMessagesInHistory(FPerson, true, QStringLiteral("отчёт"));
    THistoryPlainView *plain = MsgPlain();
    ASSERT_NE(plain, nullptr);
    // The key goes to the conversation and not to the form, so Escape has to work from the control
    // a reader is likely to be in.
    QTest::keyClick(plain->Conversation()->Widget(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !FForm->Visible(); }));
    // Kept alive, the view deactivated, its layout stored.
    EXPECT_EQ(MsgPlain(), plain);
    EXPECT_FALSE(FForm->MsgView()->Active());
    EXPECT_EQ(Stored(QStringLiteral("HistoryMsgView"), QStringLiteral("SearchText")), QStringLiteral("отчёт"));

    // Changes the stored text while the window is hidden. If the view merely kept its old state,
    // it would still say "отчёт" when shown again.
    Store(QStringLiteral("HistoryMsgView"), QStringLiteral("SearchText"), QStringLiteral("договор"));
    // The empty search text passed here does not override the stored one, because the search flag
    // is false.
    FForm->ShowMessagesInHistory(FPerson, false, QString());
    ASSERT_TRUE(FForm->Visible());
    EXPECT_EQ(plain->SearchEdit()->Text(), QStringLiteral("договор"));
    EXPECT_TRUE(FForm->MsgView()->Active());
}

TEST_F(FormHistoryTest, AWindowOffTheDesktopComesBackAtTheTopLeft)
{
    struct TCase
    {
        TPoint At;
        TPoint Expected;
    };
    // Only the corner decides, not the whole window. A left of 1900 on a screen 1920 wide is too
    // near the edge and resets, while (1860, 970) is kept although most of a 600 by 700 window
    // then lies off the screen. Any negative coordinate resets, even a top of -1.
    const TCase cases[] = {
        {TPoint(1900, 100), TPoint(10, 20)}, {TPoint(-5, 100), TPoint(10, 20)},  {TPoint(300, 1000), TPoint(10, 20)},
        {TPoint(300, -1), TPoint(10, 20)},   {TPoint(1860, 970), TPoint(1860, 970)}, {TPoint(300, 200), TPoint(300, 200)},
    };
    for (const TCase &c : cases) {
        FForm->SetBounds(c.At.X, c.At.Y, 600, 700);
        FForm->ShowMessagesInHistory(FPerson, false, QString());
        EXPECT_EQ(TPoint(FForm->Left(), FForm->Top()), c.Expected) << c.At.X << "," << c.At.Y;
        // Closing makes each round a new showing, and the position is checked as the window is
        // shown.
        FForm->Close();
    }
}

TEST_F(FormHistoryTest, SettingsKeepTheBoundsTheTabPositionAndTheViewOptions)
{
    FForm->SetBounds(120, 90, 640, 720);
    FForm->SetTabPosition(2);
    FForm->StoreSettings();
    EXPECT_EQ(Stored(QStringLiteral("FormHistory"), QStringLiteral("Left")), QStringLiteral("120"));
    EXPECT_EQ(Stored(QStringLiteral("FormHistory"), QStringLiteral("Width")), QStringLiteral("640"));
    EXPECT_EQ(Stored(QStringLiteral("Options"), QStringLiteral("HistTabPosition")), QStringLiteral("2"));

    Store(QStringLiteral("Options"), QStringLiteral("ShowStstusBar"), QStringLiteral("0"));
    Store(QStringLiteral("Options"), QStringLiteral("DefaultSortDirectionIsDescended"), QStringLiteral("1"));
    Store(QStringLiteral("Options"), QStringLiteral("ShowElipsisInView"), QStringLiteral("1"));
    // The width is stored with the density it was measured at: 960 at 144 dpi is 960 * 96 / 144 =
    // 640 on this 96 dpi screen. The plain numbers stored by the first form are taken as they are.
    Store(QStringLiteral("FormHistory"), QStringLiteral("Width"), QStringLiteral("960|144"));
    std::vector<bool> elipsis;
    // A second form on the same profile plays the part of the next program start.
    TFormHistory other;
    other.OnShowElipsisChanged = [&](bool aValue) { elipsis.push_back(aValue); };
    other.RestoreSettings();
    EXPECT_EQ(other.BoundsRect(), Bounds(120, 90, 640, 720));
    EXPECT_EQ(other.GetTabPosition(), 2);
    EXPECT_FALSE(other.StatusBar()->Visible());
    EXPECT_TRUE(other.ShowElipsis());
    // The handler is told once, with the restored value, so its owner need not ask for it.
    EXPECT_EQ(elipsis, std::vector<bool>{true});
    // Without a view the sort reads false; new views take the setting.
    EXPECT_FALSE(other.GetDefaultSortDirectionIsDescended());
    other.ShowMessagesInHistory(FPerson, false, QString());
    EXPECT_TRUE(other.GetDefaultSortDirectionIsDescended());
    auto *plain = dynamic_cast<THistoryPlainMsgView *>(other.MsgView());
    ASSERT_NE(plain, nullptr);
    // Newest first, opened at the top, and again only the first screens formatted.
    THistoryConversationView *view = plain->Plain()->Conversation();
    EXPECT_TRUE(view->TopDown());
    EXPECT_TRUE(FirstText(view).contains(QStringLiteral("Сообщение номер 9999")));
    EXPECT_EQ(view->ScrollY(), 0);
    EXPECT_GT(view->LoadedCount(), 0);
    EXPECT_LT(view->LoadedCount(), 200);
    // With the newest at the top, the spare screen lies below the visible one, so the total is at
    // least two screens high.
    EXPECT_GE(view->TotalHeight(), 2 * view->ClientHeight());
    other.SetDefaultSortDirectionIsDescended(false);
    // The setting reaches the board view too, though only the messages page has been opened.
    EXPECT_FALSE(other.BoardView()->SortDescended());
}

TEST_F(FormHistoryTest, IndicatorPicturesAreComposedOnceByTheirLevels)
{
    struct TCase
    {
        Integer First, Second;
        bool Large;
        const char *Name;
        Integer FromCell1, FromCell2; // rows at the bottom from cell 1, then above from cell 2
    };
    // Levels outside the range act as the nearest limit: -3 is named like 0, and 40 fills the
    // whole height. The first level takes its rows from the bottom and the second gets only what
    // is left above: 12 takes all 16 rows, so the 3 beside it shows nothing, while 2 and 2 give 7
    // rows and then 9.
    const TCase cases[] = {
        {0, 0, false, "DARVO_FORUM_INDICATIONS_MN_ON", 0, 0},
        {1, 1, true, "DARVO_FORUM_INDICATIONS_LARGE_MQ_OQ", 6, 3},
        {12, 3, false, "DARVO_FORUM_INDICATIONS_MA_OH", 16, 0},
        {2, 2, false, "DARVO_FORUM_INDICATIONS_MH_OH", 7, 9},
        {5, 1, true, "DARVO_FORUM_INDICATIONS_LARGE_MHQ_OQ", 15, 5},
        {-3, 40, false, "DARVO_FORUM_INDICATIONS_MN_OA", 0, 16},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ForumIndicationsName(c.First, c.Second, c.Large), QString::fromLatin1(c.Name));
        const Integer size = c.Large ? 20 : 16;
        const Integer index = MakeForumIndicationsBitmap(c.First, c.Second, c.Large);
        ASSERT_GE(index, 0);
        // A second request gives the same index, so the picture is reused and the set does not
        // grow with each call.
        EXPECT_EQ(MakeForumIndicationsBitmap(c.First, c.Second, c.Large), index);
        TResourceImages *set = GetResourceImagesBySize(size);
        // The composed picture is stored in the set under its own name, so it can be found like
        // any other resource.
        ASSERT_TRUE(set->ResourceExists(QString::fromLatin1(c.Name)));
        TBitmap composed, cell0, cell1, cell2;
        ASSERT_GE(set->GetBitmap(composed, QString::fromLatin1(c.Name), 0), 0);
        const QString base = c.Large ? QStringLiteral("DARVO_FORUM_INDICATIONS_LARGE") : QStringLiteral("DARVO_FORUM_INDICATIONS");
        set->GetBitmap(cell0, base, 0);
        set->GetBitmap(cell1, base, 1);
        set->GetBitmap(cell2, base, 2);
        const QImage img = composed.Image();
        ASSERT_EQ(img.height(), size);
        for (int y = 0; y < size; ++y) {
            // For levels 1 and 1 in the large size, rows 14 to 19 come from cell 1, rows 11 to 13
            // from cell 2 and rows 0 to 10 from the plain cell 0.
            const TBitmap &from = y >= size - c.FromCell1 ? cell1 : y >= size - c.FromCell1 - c.FromCell2 ? cell2 : cell0;
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(img.pixel(x, y), from.Image().pixel(x, y)) << "row " << y << " column " << x;
        }
    }
}

TEST_F(FormHistoryTest, TheBusAnnouncesTheWindowAndItsNotificationsOpenTheirBoard)
{
    std::vector<std::pair<WPARAM, LPARAM>> ready;
    TKYTEvents listener;
    // The listener stands for another part of the program on the same bus and keeps only the ready
    // announcements.
    listener.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_DB_READY)
            ready.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    FForm->InitForm();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].first, HISTORY_READY_WPARAM);
    // The message carries the form's own address, so a receiver can reach the window without
    // looking for it.
    EXPECT_EQ(ready[0].second, reinterpret_cast<LPARAM>(FForm.get()));

    TBaseElement *opened = nullptr;
    FForm->OnShowMainFormPage = [&](TDarvoMainStateKind, TDarvoSubStateKind, TBaseElement *aElement) { opened = aElement; };
    // The notification carries the board's element and catalogue ids.
    FForm->OnBoardOfInformer = [](LPARAM aInformer, Integer &aID, Integer &aCatID, bool &aKnown) {
        aKnown = aInformer == 4242;
        aID = 5;
        aCatID = HISTORY_FORUMS_CATALOG_ID;
    };
    // Three calls separate the two conditions: the right code 4 with an unknown notification, a
    // wrong code 3 with the known one, and then both right. Only the last opens the board and
    // returns 1, which tells the sender that it was handled.
    EXPECT_EQ(SendKYTMessage(RM_INFORMER_RUNNED, 4, 1), 0);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(SendKYTMessage(RM_INFORMER_RUNNED, 3, 4242), 0);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(SendKYTMessage(RM_INFORMER_RUNNED, 4, 4242), 1);
    EXPECT_EQ(opened, FBoard);
}

namespace {

// A conversation that finds its own matches (as a database does, in one query): what it
// found, and how often it was asked.
class TSelfSearchingSource : public TCountingHistorySource
{
public:
    // The two counters keep apart reads of the 500 messages themselves and reads of what the
    // search found.
    TSelfSearchingSource(Integer *aReads, Integer *aFoundReads, std::vector<QString> *aSearches)
        : TCountingHistorySource(500, aReads, QStringLiteral("Сообщение номер ")), FFoundReads(aFoundReads),
          FSearches(aSearches)
    {
    }
    std::unique_ptr<THistoryMsgSource> Search(const QString &aText) const override
    {
        // Records each search text, so a test can see both what was asked and how many times. The
        // result is always three messages, numbered 0 to 2, whatever the text.
        FSearches->push_back(aText);
        return std::make_unique<TCountingHistorySource>(3, FFoundReads, QStringLiteral("Найдено "));
    }

private:
    Integer *FFoundReads;
    std::vector<QString> *FSearches;
};

class TSelfSearchingStore : public THistoryMsgStore
{
public:
    std::unique_ptr<THistoryMsgSource> Conversation(TBaseElement *) override
    {
        return std::make_unique<TSelfSearchingSource>(&Reads, &FoundReads, &Searches);
    }
    // Boards have no posts in this store, as its test opens only a conversation.
    std::unique_ptr<THistoryMsgSource> BoardPosts(TBaseElement *, Integer) override { return nullptr; }
    Integer Reads = 0;
    Integer FoundReads = 0;
    std::vector<QString> Searches;
};

} // namespace

// A source that can search itself is asked for the matches; the window reads none of its
// messages to look through them.
TEST_F(FormHistoryTest, ASourceThatSearchesItselfIsAskedInsteadOfReadThrough)
{
    TSelfSearchingStore store;
    // Installed before the window is shown, because the view gets its source from whichever store
    // is set at that moment.
    SetHistoryMsgStore(&store);
    FForm->ShowMessagesInHistory(FPerson, true, QStringLiteral("отчёт"));
    THistoryPlainView *plain = MsgPlain();
    ASSERT_NE(plain, nullptr);
    // One entry means that opening with a filter asks for the search once, not again for the focus
    // or the layout.
    EXPECT_EQ(store.Searches, std::vector<QString>{QStringLiteral("отчёт")});
    EXPECT_EQ(store.Reads, 0);
    EXPECT_GT(store.FoundReads, 0);
    ASSERT_NE(plain->Conversation()->Source(), nullptr);
    // The view now works on the source that the search returned, with 3 messages, and not on the
    // conversation of 500.
    EXPECT_EQ(plain->Conversation()->Source()->Count(), 3);
    EXPECT_TRUE(LastText(plain->Conversation()).contains(QStringLiteral("Найдено 2")));
    SetHistoryMsgStore(&FStore);
}

TEST_F(FormHistoryTest, IsABaseFormInTheTaskBarWhoseLimitsAndStatusPanelsFollowItsDensity)
{
    auto *base = dynamic_cast<TBaseForm *>(FForm.get());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->BaseFormOptions(), TBaseFormOptions(0));
    EXPECT_TRUE(FormTaskBarButton(FForm.get()));
    // The window type is compared alone, without the other flags: a plain top-level window,
    // neither a dialog nor a tool window.
    EXPECT_EQ(FForm->Widget()->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    ASSERT_EQ(GetFormConstraints(FForm.get()), (TConstraintsRec{0, 0, 500, 500}));
    TStatusPanel *panel = FForm->StatusBar()->Panels(2);
    // Taken before scaling, because the later check compares the panel with its own earlier width
    // and not with a fixed number.
    const Integer width = panel->Width();
    // Moved to a screen at 144 dpi.
    base->ScaleForPPI(144);
    // The factor is 144 / 96 = 1.5, so the limits of 500 become 750 and a limit of 0 stays 0.
    EXPECT_EQ(GetFormConstraints(FForm.get()), (TConstraintsRec{0, 0, 750, 750}));
    // MulDiv rounds to the nearest whole number, so an odd width is expected with the same
    // rounding.
    EXPECT_EQ(panel->Width(), MulDiv(width, 144, 96));
    EXPECT_EQ(FForm->ClientWidth(), 900);
}
