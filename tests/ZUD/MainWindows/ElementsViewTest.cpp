// The element list and its rows: the texts of a row (feed dates, presence lines, the delivery
// picture of a last dialog), the day groups of the last dialogs with their incremental loads
// from LAST_MSGS and DRAFTS, contacts by group, feeds with pins and badges, the keys, the
// catalogue-change refresh and the last-marks query, driven by a history database made here;
// the avatar pictures fetched from a local web server, and the postponed reload.
#include "ZUD/MainWindows/ElementsView.h"

#include "SDK/AppTime.h"
#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/Windows/ConversationView.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "ZUD/MainWindows/Data/LastMarks.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"
#include "tools/testhttps/TestHttpServer.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/ui/UnitCacheControl.h"
#include "platform/ui/WinMessages.h"

#include <QBuffer>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using kyttest::WaitUntil;

namespace {

// ---------------------------------------------------------------- texts

TDateTime LocalAt(int aY, int aM, int aD, int aH, int aMin)
{
    return EncodeDate(aY, aM, aD) + EncodeTime(aH, aMin, 0, 0);
}

TEST(ElementRowTexts, FeedDateTable)
{
    const TDateTime now = LocalAt(2026, 3, 15, 14, 0);
    struct TRow {
        TDateTime When;
        const char *Text;
    } rows[] = {
        {LocalAt(2026, 3, 15, 9, 5), "09:05"},      // today
        {LocalAt(2026, 3, 15, 0, 0), "00:00"},      // today's first minute
        {LocalAt(2026, 3, 14, 23, 59), "Вч.23:59"}, // yesterday's last minute
        {LocalAt(2026, 3, 13, 8, 0), "13 мар"},     // this year, lower-cased
        {LocalAt(2026, 1, 2, 8, 0), "02 янв"},
        {LocalAt(2026, 11, 26, 8, 0), "26 ноя"},
        {LocalAt(2026, 9, 1, 8, 0), "01 сен"},
        {LocalAt(2025, 12, 31, 8, 0), "31.12.25"},  // another year
        {LocalAt(2019, 7, 4, 8, 0), "04.07.19"},
    };
    for (const TRow &r : rows)
        EXPECT_EQ(FormatFeedDate(r.When, now), QString::fromUtf8(r.Text)) << QString::fromUtf8(r.Text).toStdString();
}

// The clock stands at aLocal, and the zone's bias is read again at that moment: one kept from
// an earlier reading may belong to another season (summer time) than aLocal.
struct TNowGuard
{
    explicit TNowGuard(TDateTime aLocal)
    {
        SetNowOverride([aLocal] { return aLocal; });
        SetTickCountOverride([] { return UInt64(1) << 62; });
    }
    ~TNowGuard()
    {
        SetTickCountOverride(nullptr);
        SetNowOverride(nullptr);
    }
};

TEST(ElementRowTexts, UserStatusLineTable)
{
    const TNowGuard guard(LocalAt(2026, 3, 15, 14, 0));
    const Cardinal now = static_cast<Cardinal>(GetUTCUnixNow());
    const Cardinal old = static_cast<Cardinal>(QDateTime(QDate(2001, 2, 1), QTime(12, 0)).toSecsSinceEpoch());
    const QString oldSince = QStringLiteral(" с 01.02.01  12:00");
    struct TRow {
        TUserStatusLineFacts Facts;
        QString Line;
    } rows[] = {
        {{usOnline, false, false, 0, 0, 0}, GetUserStatusText(usOnline, false)},
        {{usOnline, false, false, now - 600, 0, 0}, GetUserStatusText(usOnline, false)}, // online: no time
        {{usOffline, false, false, now - 300, 0, 0}, GetUserStatusText(usOffline, false) + QStringLiteral(" 5 мин")},
        {{usOffline, false, false, now - 20, 0, 0}, GetUserStatusText(usOffline, false) + QStringLiteral(" только что")},
        // The idle time wins over the status time.
        {{usAway, true, false, now - 1800, now - 120, 0}, GetUserStatusText(usAway, true) + QStringLiteral(" 2 мин")},
        {{usOnline, false, true, 0, 0, 0}, QStringLiteral("Не беспокоить")},
        {{usOnline, false, true, 0, 0, old}, QStringLiteral("Не беспокоить") + oldSince},
        {{usDndOffline, false, false, 0, 0, 0}, QStringLiteral("Не в сети")},
        {{usDndOffline, false, true, now - 240, 0, old},
         QStringLiteral("Не в сети 4 мин\nНе беспокоить") + oldSince},
        {{usNA, false, true, 0, 0, old}, GetUserStatusText(usNA, false) + QStringLiteral("\nНе беспокоить") + oldSince},
        {{usDeletedFromStatus, false, true, old, now - 60, old}, GetUserStatusText(usDeletedFromStatus, false) + QStringLiteral(" 01.02.01")},
        {{usDeletedFromStatus, true, false, 0, 0, 0}, GetUserStatusText(usDeletedFromStatus, true)},
    };
    int i = 0;
    for (const TRow &r : rows)
        EXPECT_EQ(GetUserStatusLine(r.Facts), r.Line) << "row " << i++;
}

TEST(ElementRowTexts, DeliveryImageOfALastDialog)
{
    constexpr Integer kMe = 1001;
    struct TRow {
        Integer Direction, User, SerStatus;
        const char *Image;
    } rows[] = {
        {2, 1002, 0, "SVG_UNREAD_STATUS1"}, {2, 1002, 1, "SVG_UNREAD_STATUS2"}, {2, 1002, 2, "SVG_UNREAD_STATUS3"},
        {2, 1002, 3, ""},  {2, 1002, -1, ""}, // other statuses: none
        {1, 1002, 0, ""},  {1, 1002, 2, ""},  // incoming: none
        {2, kMe, 0, ""},   {2, kMe, 2, ""},   // to oneself: none
    };
    for (const TRow &r : rows)
        EXPECT_EQ(LastDialogDeliveryImageName(r.Direction, r.User, kMe, r.SerStatus), QString::fromUtf8(r.Image))
            << r.Direction << " " << r.User << " " << r.SerStatus;
}

// ---------------------------------------------------------------- the view

class TElemTestData : public kytstub::TQuietNaviData
{
public:
    TADOSimpleBridge *Bridge = nullptr;
    Integer Me = 1001;
    std::map<std::pair<Integer, Integer>, TBaseElement *> Elements;
    std::vector<TDarvoContactGroup> Groups;
    std::vector<TBaseElement *> Feeds;
    std::vector<TBaseElement *> Apps;
    std::set<TBaseElement *> Pinned;
    std::map<TBaseElement *, std::pair<Integer, Integer>> Notices;
    std::map<TBaseElement *, Integer> Unread;
    std::set<std::pair<Integer, TBaseElement *>> Drafts;
    std::map<TBaseElement *, Cardinal> FeedDates;

    TADOSimpleBridge *HistoryBridge() const override { return Bridge; }
    Integer SignedInUserID() const override { return Me; }
    TBaseElement *ElementOf(Integer aCatID, Integer aID) const override
    {
        const auto it = Elements.find({aCatID, aID});
        return it == Elements.end() ? nullptr : it->second;
    }
    std::vector<TDarvoContactGroup> ContactGroups() const override { return Groups; }
    std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const override
    {
        if (aKind == delkLastApps)
            return Apps;
        return aKind == delkLastChannels ? Feeds : std::vector<TBaseElement *>();
    }
    Integer UnreadMessagesOf(TBaseElement *aElement) const override
    {
        const auto it = Unread.find(aElement);
        return it == Unread.end() ? 0 : it->second;
    }
    Integer UnreadNoticesOf(TBaseElement *aElement, Integer &aImportant) const override
    {
        const auto it = Notices.find(aElement);
        aImportant = it == Notices.end() ? 0 : it->second.second;
        return it == Notices.end() ? 0 : it->second.first;
    }
    bool IsFeedPinned(TBaseElement *aElement) const override { return Pinned.count(aElement) > 0; }
    Cardinal FeedLastNoticeDate(TBaseElement *aElement) const override
    {
        const auto it = FeedDates.find(aElement);
        return it == FeedDates.end() ? 0 : it->second;
    }
    bool DraftExists(Integer aType, TBaseElement *aElement) const override { return Drafts.count({aType, aElement}) > 0; }
};

Cardinal LocalUnix(const QDate &aDay, int aH, int aMin)
{
    return static_cast<Cardinal>(QDateTime(aDay, QTime(aH, aMin)).toSecsSinceEpoch());
}

struct ElementsViewFixture : ::testing::Test
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    QTemporaryDir Dir;
    std::unique_ptr<TADOSimpleBridge> Bridge;
    TBaseCatalog Users{nullptr, 2};
    TBaseCatalog Forums{nullptr, 9};
    std::vector<std::unique_ptr<TBaseElement>> Owned;
    TElemTestData Data;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TRFElementsView *View = nullptr;
    Integer OpID = 0;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Bridge = std::make_unique<TADOSimpleBridge>(Dir.filePath(QStringLiteral("history.db")));
        ASSERT_TRUE(Bridge->TryOpenDB(false));
        for (const char *sql :
             {"CREATE TABLE LAST_MSGS (USER_ID INTEGER, MSG_DIRECTION INTEGER, MSG_DATE INTEGER, MSG_CONTENT MEMO, "
              "MSG_SERSTATUS INTEGER, INCREMENT_ID INTEGER, OPERATION_INCREMENT_ID INTEGER, PRIMARY KEY (USER_ID))",
              "CREATE TABLE DRAFTS (DRF_EL_ID INTEGER NOT NULL, DRF_CAT_ID INTEGER NOT NULL, DRF_TYPE INTEGER NOT NULL, "
              "DRF_STATUS INTEGER NOT NULL, DRF_DATE INTEGER NOT NULL, DRF_ACTION_INFO MEMO NOT NULL, DRF_CONTENT MEMO "
              "NOT NULL, OPERATION_INCREMENT_ID INTEGER NOT NULL, PRIMARY KEY (DRF_EL_ID, DRF_CAT_ID, DRF_TYPE))"})
            ASSERT_TRUE(Bridge->ExecuteSQL(QString::fromUtf8(sql))) << Bridge->LastError().toStdString();
        Data.Bridge = Bridge.get();
        Form->SetBounds(0, 0, 320, 600);
        View = new TRFElementsView(Form.get());
        View->SetParent(Form.get());
        View->SetAlign(alClient);
        View->SetData(Data.Held());
    }
    void TearDown() override { Form.reset(); }

    TBaseElement *Person(Integer aID, const char *aName, TBaseCatalog *aCatalog = nullptr)
    {
        TBaseCatalog *cat = aCatalog ? aCatalog : &Users;
        Owned.push_back(std::make_unique<TBaseElement>(cat, aID));
        Owned.back()->Init(QString::fromUtf8(aName), QString(), 0);
        Data.Elements[{cat->ID(), aID}] = Owned.back().get();
        return Owned.back().get();
    }
    void PutMessage(Integer aUser, Integer aDirection, Cardinal aDate, const QString &aText, Integer aSerStatus = 2)
    {
        ASSERT_TRUE(Bridge->ExecuteSQL(QStringLiteral("INSERT OR REPLACE INTO LAST_MSGS VALUES (?, ?, ?, ?, ?, 0, ?)"), QString(),
                                       {aUser, aDirection, aDate, aText, aSerStatus, ++OpID}));
    }
    void PutDraft(Integer aUser, Integer aStatus, Cardinal aDate, const QString &aText)
    {
        ASSERT_TRUE(Bridge->ExecuteSQL(QStringLiteral("INSERT OR REPLACE INTO DRAFTS VALUES (?, 2, 1, ?, ?, '', ?, ?)"), QString(),
                                       {aUser, aStatus, aDate, aText, ++OpID}));
    }
    // Each day group's rows as "name/kind", newest day first.
    std::vector<std::vector<QString>> Days() const
    {
        std::vector<std::vector<QString>> out;
        for (Integer g = 0; g < View->Items()->Count(); ++g) {
            auto *day = dynamic_cast<TRFIOneDateItems *>(View->Items()->GetItemByIndex(g));
            if (!day)
                continue;
            out.emplace_back();
            for (Integer i = 0; i < day->Count(); ++i) {
                auto *row = dynamic_cast<TRFIContact *>(day->GetItemByIndex(i));
                out.back().push_back(row->element->ElName() + (row->FElementViewKind == evkContactDraftMsg ? QStringLiteral("/draft") : QString()));
            }
        }
        return out;
    }
    void ShowAndPaint()
    {
        Form->Show();
        View->Format(false);
        kyttest::RenderWidget(View->Widget());
    }
};

using TDays = std::vector<std::vector<QString>>;

TEST_F(ElementsViewFixture, LastDialogsGroupByLocalDayAndFollowNewRowsIncrementally)
{
    TBaseElement *b = Person(1002, "Борис"), *c = Person(1003, "Вера"), *d = Person(1004, "Глеб");
    (void)b, (void)c, (void)d;
    const QDate today = QDate::currentDate();
    PutMessage(1002, 1, LocalUnix(today, 0, 1), QStringLiteral("утро"));
    PutMessage(1004, 2, LocalUnix(today.addDays(-1), 23, 59), QStringLiteral("вечер"));
    PutMessage(1003, 2, LocalUnix(today.addDays(-3), 12, 0), QStringLiteral("давно"));
    View->reloadLastMsg();
    EXPECT_EQ(View->LastState(), bmskLastMsgs);
    // 23:59 yesterday and 00:01 today stand in different groups, newest day first.
    EXPECT_EQ(Days(), (TDays{{QStringLiteral("Борис")}, {QStringLiteral("Глеб")}, {QStringLiteral("Вера")}}));

    // A new message from Вера moves her to the top of today; her old day group, left empty, goes.
    PutMessage(1003, 1, LocalUnix(today, 0, 2), QStringLiteral("снова"));
    const Integer before = View->LastMsgInfoOperationID();
    TMessage changed{RM_LAST_MESSAGES_TABLE_CHANGED, 0, 0, 0};
    View->OnKYTMessage(nullptr, changed);
    EXPECT_GT(View->LastMsgInfoOperationID(), before);
    EXPECT_EQ(Days(), (TDays{{QStringLiteral("Вера"), QStringLiteral("Борис")}, {QStringLiteral("Глеб")}}));

    // A draft for Борис newer than his last message stands for him, once, under the draft's
    // day, in the list followed and in one read whole (a restart); when the draft is sent his
    // last message stands again.
    PutDraft(1002, 0, LocalUnix(today, 0, 5), QStringLiteral("набросок"));
    View->reloadLastMsg();
    const TDays withDraft{{QStringLiteral("Борис/draft"), QStringLiteral("Вера")}, {QStringLiteral("Глеб")}};
    EXPECT_EQ(Days(), withDraft);
    View->reloadContacts();
    View->reloadLastMsg();
    EXPECT_EQ(Days(), withDraft);
    PutDraft(1002, 1, LocalUnix(today, 0, 6), QStringLiteral("набросок"));
    View->reloadLastMsg();
    const TDays withoutDraft{{QStringLiteral("Вера"), QStringLiteral("Борис")}, {QStringLiteral("Глеб")}};
    EXPECT_EQ(Days(), withoutDraft);
    // A draft older than the person's last message leaves the message standing for him.
    PutDraft(1004, 0, LocalUnix(today.addDays(-1), 10, 0), QStringLiteral("давний"));
    View->reloadLastMsg();
    EXPECT_EQ(Days(), withoutDraft);
    View->reloadContacts();
    View->reloadLastMsg();
    EXPECT_EQ(Days(), withoutDraft);
    // A message newer than the person's draft takes the draft's place.
    PutDraft(1003, 0, LocalUnix(today, 0, 7), QStringLiteral("ответ"));
    View->reloadLastMsg();
    EXPECT_EQ(Days(), (TDays{{QStringLiteral("Вера/draft"), QStringLiteral("Борис")}, {QStringLiteral("Глеб")}}));
    PutMessage(1003, 1, LocalUnix(today, 0, 8), QStringLiteral("ещё вопрос"));
    View->OnKYTMessage(nullptr, changed);
    EXPECT_EQ(Days(), (TDays{{QStringLiteral("Вера"), QStringLiteral("Борис")}, {QStringLiteral("Глеб")}}));
}

// A name that keeps a character as an escape ("[\u2116/]") shows the character in the row,
// as the catalogue and contact trees show it.
TEST_F(ElementsViewFixture, RowsShowNamesWithTheirEscapedCharacters)
{
    Person(1002, "Отдел [\\u2116/]1");
    PutMessage(1002, 1, LocalUnix(QDate::currentDate(), 9, 0), QStringLiteral("привет"));
    View->reloadLastMsg();
    TRFIContact *row = nullptr;
    for (Integer g = 0; g < View->Items()->Count() && !row; ++g)
        if (auto *day = dynamic_cast<TRFIOneDateItems *>(View->Items()->GetItemByIndex(g)); day && day->Count() > 0)
            row = dynamic_cast<TRFIContact *>(day->GetItemByIndex(0));
    ASSERT_NE(row, nullptr);
    QStringList shown;
    for (Integer i = 0; i < row->Count(); ++i)
        if (auto *c = dynamic_cast<TRFICaption *>(row->GetItemByIndex(i)))
            shown << c->Caption();
    EXPECT_TRUE(shown.contains(QStringLiteral("Отдел №1"))) << shown.join(QLatin1Char('|')).toStdString();
}

// A whole list read at once stands newest first across days and inside each day, whatever
// order the people were written in.
TEST_F(ElementsViewFixture, AWholeLastDialogsListStandsNewestFirstInsideEachDay)
{
    const char *names[] = {"Анна", "Борис", "Вера", "Глеб", "Дина"};
    for (int i = 0; i < 5; ++i)
        Person(1002 + i, names[i]);
    const QDate today = QDate::currentDate();
    PutMessage(1002, 1, LocalUnix(today.addDays(-2), 9, 0), QStringLiteral("а"));
    PutMessage(1003, 1, LocalUnix(today, 11, 0), QStringLiteral("б"));
    PutMessage(1004, 1, LocalUnix(today, 9, 30), QStringLiteral("в"));
    PutMessage(1005, 1, LocalUnix(today.addDays(-2), 18, 0), QStringLiteral("г"));
    PutMessage(1006, 1, LocalUnix(today, 10, 15), QStringLiteral("д"));
    View->reloadLastMsg();
    EXPECT_EQ(Days(), (TDays{{QStringLiteral("Борис"), QStringLiteral("Дина"), QStringLiteral("Вера")},
                             {QStringLiteral("Глеб"), QStringLiteral("Анна")}}));
}

// The first dialog of a new user: nothing in the list but a draft, which goes once it is sent,
// in the same reload that brings the sent message (no last message was read before it).
TEST_F(ElementsViewFixture, ADraftOfTheFirstDialogGoesOnceSent)
{
    Person(1002, "Борис");
    const QDate today = QDate::currentDate();
    PutDraft(1002, 0, LocalUnix(today, 9, 0), QStringLiteral("набросок"));
    View->reloadLastMsg();
    EXPECT_EQ(Days(), (TDays{{QStringLiteral("Борис/draft")}}));
    PutDraft(1002, 1, LocalUnix(today, 9, 1), QStringLiteral("набросок"));
    PutMessage(1002, 2, LocalUnix(today, 9, 1), QStringLiteral("набросок"));
    TMessage changed{RM_LAST_MESSAGES_TABLE_CHANGED, 0, 0, 0};
    View->OnKYTMessage(nullptr, changed);
    EXPECT_EQ(Days(), (TDays{{QStringLiteral("Борис")}}));
    // A draft removed with no message at all goes too.
    PutDraft(1002, 0, LocalUnix(today, 9, 2), QStringLiteral("ещё"));
    View->reloadLastMsg();
    EXPECT_EQ(Days(), (TDays{{QStringLiteral("Борис/draft")}}));
    PutDraft(1002, 1, LocalUnix(today, 9, 3), QStringLiteral("ещё"));
    View->reloadLastMsg();
    EXPECT_EQ(Days(), (TDays{{QStringLiteral("Борис")}}));
}

TEST_F(ElementsViewFixture, LastDialogRowsCarryTheirDeliveryPictureAndDraftWord)
{
    Person(1002, "Борис");
    Person(1003, "Вера");
    Person(1001, "Я");
    Person(1004, "Глеб");
    const QDate today = QDate::currentDate();
    PutMessage(1002, 2, LocalUnix(today, 9, 0), QStringLiteral("ушло"), 1);
    PutMessage(1003, 1, LocalUnix(today, 9, 1), QStringLiteral("пришло"), 1);
    PutMessage(1001, 2, LocalUnix(today, 9, 2), QStringLiteral("себе"), 0);
    PutDraft(1004, 0, LocalUnix(today, 9, 3), QStringLiteral("[b]жирный[/b] текст"));
    View->reloadLastMsg();
    std::map<QString, QString> images;
    QString draftText;
    for (TRFIContact *row : View->ElementRows()) {
        if (row->FElementViewKind == evkContactDraftMsg)
            draftText = row->GetText();
        else
            images[row->element->ElName()] = row->DeliveryImage;
    }
    EXPECT_EQ(images, (std::map<QString, QString>{{QStringLiteral("Борис"), QStringLiteral("SVG_UNREAD_STATUS2")},
                                                  {QStringLiteral("Вера"), QString()},
                                                  {QStringLiteral("Я"), QString()}}));
    EXPECT_TRUE(draftText.contains(QStringLiteral("Черновик: "))) << draftText.toStdString();
    EXPECT_TRUE(draftText.contains(QStringLiteral("жирный текст"))) << draftText.toStdString();
}

TEST_F(ElementsViewFixture, ContactsByGroupCollapseAndTheUnreadBadge)
{
    TBaseElement *a = Person(1002, "Яков"), *b = Person(1003, "Анна"), *c = Person(1004, "Борис");
    Data.Groups = {{nullptr, QStringLiteral("Отдел"), true, {a, b}}, {nullptr, QStringLiteral("Друзья"), false, {c}}};
    Data.Unread[b] = 3;
    View->reloadContacts();
    ShowAndPaint();
    ASSERT_EQ(View->Items()->Count(), 2);
    auto *g1 = dynamic_cast<TRFIGroup *>(View->Items()->GetItemByIndex(0));
    auto *g2 = dynamic_cast<TRFIGroup *>(View->Items()->GetItemByIndex(1));
    ASSERT_TRUE(g1 && g2);
    // Rows sorted by name under the group's caption.
    ASSERT_EQ(g1->Count(), 3);
    EXPECT_EQ(dynamic_cast<TRFIContact *>(g1->GetItemByIndex(1))->element, b);
    EXPECT_EQ(dynamic_cast<TRFIContact *>(g1->GetItemByIndex(2))->element, a);
    EXPECT_TRUE(g1->Expanded());
    EXPECT_FALSE(g2->Expanded());
    EXPECT_TRUE(g2->GetItemByIndex(1)->Has(dipVisibilityCollapsed));
    // Anna's unread messages show as a badge; Яков has none.
    auto *rowB = dynamic_cast<TRFIContact *>(g1->GetItemByIndex(1));
    auto *rowA = dynamic_cast<TRFIContact *>(g1->GetItemByIndex(2));
    EXPECT_EQ(rowB->ShownBadge(), 3);
    EXPECT_EQ(rowA->ShownBadge(), 0);
    // A click on the group's caption folds it.
    const TRect cap = g1->GetItemByIndex(0)->ItemRect(false);
    QTest::mouseClick(View->Widget(), Qt::LeftButton, {}, QPoint(cap.Left + 30, cap.Top + 4 - View->ScrollY()));
    EXPECT_FALSE(g1->Expanded());
    EXPECT_TRUE(rowA->Has(dipVisibilityCollapsed));
}

// A conversation read elsewhere loses its blinking count as soon as the unread counts are
// announced: the list paints again, and the blink steps draw no count the row no longer has.
TEST_F(ElementsViewFixture, AReadConversationLosesItsBlinkingBadgeOnTheUnreadCount)
{
    TBaseElement *anna = Person(1003, "Анна"), *boris = Person(1004, "Борис");
    Data.Groups = {{nullptr, QStringLiteral("Сотрудники"), true, {anna, boris}}};
    Data.Unread[anna] = 2;
    View->reloadContacts();
    ShowAndPaint();
    TRFIContact *row = View->ElementRows().at(0);
    ASSERT_EQ(row->element, anna);
    ASSERT_EQ(row->ShownBadge(), 2);
    ASSERT_EQ(View->BlinkItems().count(row), 1u);
    // Read on another machine: the count is announced as the navigation hands it to the list.
    Data.Unread[anna] = 0;
    TMessage counted{RM_NEW_UNREAD_MESSAGES_COUNT, 0, 0, 0};
    View->OnKYTMessage(nullptr, counted);
    ASSERT_TRUE(kyttest::WaitUntil([row] { return row->ShownBadge() == 0; }));
    EXPECT_EQ(View->BlinkItems().count(row), 0u);
    // Both phases of the blink clock show the row without a count.
    const QImage before = View->Widget()->grab().toImage();
    View->BlinkStep();
    View->BlinkStep();
    EXPECT_EQ(View->Widget()->grab().toImage(), before);
}

TEST_F(ElementsViewFixture, FeedsPinnedFirstWithABlinkingBadgeForImportantUnread)
{
    TBaseElement *news = Person(901, "Новости", &Forums), *sales = Person(902, "Продажи", &Forums),
                 *hr = Person(903, "Кадры", &Forums);
    Data.Feeds = {news, sales, hr};
    Data.Pinned = {hr};
    Data.Notices[news] = {4, 1};
    Data.Notices[sales] = {2, 0};
    View->reloadLastForums();
    ShowAndPaint();
    const std::vector<TRFIContact *> rows = View->ElementRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->element, hr);
    EXPECT_EQ(rows[1]->element, news);
    EXPECT_TRUE(rows[0]->ShownPin());
    EXPECT_FALSE(rows[1]->ShownPin());
    EXPECT_EQ(rows[1]->ShownBadge(), 4);
    EXPECT_TRUE(rows[1]->Has(dipBlinkBadge));  // important unread
    EXPECT_EQ(rows[2]->ShownBadge(), 2);
    EXPECT_FALSE(rows[2]->Has(dipBlinkBadge)); // unread, nothing important
    EXPECT_EQ(rows[0]->ShownBadge(), 0);
}

TEST_F(ElementsViewFixture, DraftMarkerFollowsTheListsKindOfDraft)
{
    // The marker is drawn from the data's answer for the list's draft type: message drafts
    // in contacts, notice drafts in feeds. What the avatar asks is recorded.
    struct TAsking : TElemTestData
    {
        mutable std::vector<std::pair<Integer, TBaseElement *>> Asked;
        bool DraftExists(Integer aType, TBaseElement *aElement) const override
        {
            Asked.emplace_back(aType, aElement);
            return true;
        }
    } asking;
    TBaseElement *a = Person(1002, "Анна"), *f = Person(901, "Новости", &Forums);
    asking.Groups = {{nullptr, QStringLiteral("Все"), true, {a}}};
    asking.Feeds = {f};
    View->SetData(asking.Held());
    View->reloadContacts();
    ShowAndPaint();
    ASSERT_FALSE(asking.Asked.empty());
    EXPECT_EQ(asking.Asked.back(), std::make_pair(Integer(1), a));
    asking.Asked.clear();
    View->reloadLastForums();
    kyttest::RenderWidget(View->Widget());
    ASSERT_FALSE(asking.Asked.empty());
    EXPECT_EQ(asking.Asked.back(), std::make_pair(Integer(2), f));
}

TEST_F(ElementsViewFixture, DownWithNothingFocusedSelectsTheFirstUpOnTheFirstStays)
{
    TBaseElement *a = Person(1002, "Анна"), *b = Person(1003, "Борис");
    Data.Groups = {{nullptr, QStringLiteral("Все"), true, {a, b}}};
    std::vector<TBaseElement *> announced;
    View->OnSelected = [&announced](TBaseElement *aElement) { announced.push_back(aElement); };
    View->reloadContacts();
    ShowAndPaint();
    View->SetFocus();
    ASSERT_EQ(View->selectedElement(), nullptr);
    QTest::keyClick(View->Widget(), Qt::Key_Down);
    EXPECT_EQ(View->selectedElement(), a);
    QTest::keyClick(View->Widget(), Qt::Key_Up);
    EXPECT_EQ(View->selectedElement(), a);
    QTest::keyClick(View->Widget(), Qt::Key_Down);
    EXPECT_EQ(View->selectedElement(), b);
    QTest::keyClick(View->Widget(), Qt::Key_Down); // past the last: nothing
    EXPECT_EQ(View->selectedElement(), b);
    EXPECT_TRUE(announced.empty()); // keys select without announcing
    // A click announces.
    const TRect r = View->getItemOfElement(a)->ItemRect(false);
    QTest::mouseClick(View->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 120, r.Top + 10 - View->ScrollY()));
    EXPECT_EQ(View->selectedElement(), a);
    EXPECT_EQ(announced, std::vector<TBaseElement *>({a}));
}

TEST_F(ElementsViewFixture, CatalogueChangeRefreshesRowsOfItsCatalogue)
{
    TBaseElement *a = Person(1002, "Анна"), *f = Person(1002, "Лента", &Forums);
    Data.Groups = {{nullptr, QStringLiteral("Все"), true, {a, f}}};
    View->reloadContacts();
    ShowAndPaint();
    const auto marked = [this] {
        std::set<TBaseElement *> out;
        for (TRFIContact *row : View->ElementRows())
            if (row->Has(dipDrawReInit))
                out.insert(row->element);
        return out;
    };
    QList<TBaseElement *> changed{a, f};
    struct TRow {
        WPARAM Catalogue;
        std::set<TBaseElement *> Marked;
    } rows[] = {{2, {a}}, {0, {a, f}}, {9, {}}, {3, {}}};
    for (const TRow &r : rows) {
        View->Format(false); // drops earlier marks
        ASSERT_TRUE(marked().empty());
        TMessage msg{RM_CATALOG_CHANGED, r.Catalogue, reinterpret_cast<LPARAM>(&changed), 0};
        View->OnKYTMessage(nullptr, msg);
        EXPECT_EQ(marked(), r.Marked) << r.Catalogue;
    }
}

TEST_F(ElementsViewFixture, LastMarksTakeEachElementsNewestOnly)
{
    ASSERT_TRUE(Bridge->ExecuteSQL(QStringLiteral(
        "CREATE TABLE MARKS (MRK_ID INTEGER, MRK_SERID INTEGER, MRK_NUMID INTEGER, MRK_USERID INTEGER, MRK_CAT_ID INTEGER, "
        "MRK_EL_ID INTEGER, MRK_X1 INTEGER, MRK_X2 INTEGER, MRK_DATEMOD INTEGER, MRK_SEND_STATUS INTEGER, MRK_X3 INTEGER, "
        "MRK_X4 INTEGER, MRK_X5 INTEGER, MRK_TEXT MEMO)")));
    struct TMark {
        Integer Cat, El;
        Cardinal Date;
        Integer Status;
        const char *Text;
    } marks[] = {
        {2, 1002, 100, 0, "старая Анны"}, // equal to Бориса newest: must not be taken
        {2, 1002, 300, 0, "новая Анны"},
        {2, 1003, 100, 0, "Бориса"},
        {9, 901, 200, 0, "ленты"},
        {9, 901, 400, -1, "удалённая"}, // not sent-or-pending: left out
    };
    for (const TMark &m : marks)
        ASSERT_TRUE(Bridge->ExecuteSQL(QStringLiteral("INSERT INTO MARKS (MRK_CAT_ID, MRK_EL_ID, MRK_DATEMOD, MRK_SEND_STATUS, "
                                                      "MRK_TEXT) VALUES (?, ?, ?, ?, ?)"),
                                       QString(), {m.Cat, m.El, m.Date, m.Status, QString::fromUtf8(m.Text)}));
    std::vector<QString> texts;
    for (const TDarvoLastMark &m : ReadLastMarks(Bridge.get(), 0))
        texts.push_back(m.Text);
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Бориса"), QStringLiteral("ленты"), QStringLiteral("новая Анны")}));
    texts.clear();
    for (const TDarvoLastMark &m : ReadLastMarks(Bridge.get(), 150))
        texts.push_back(m.Text);
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("ленты"), QStringLiteral("новая Анны")}));
}

} // namespace

namespace {

TEST_F(ElementsViewFixture, AvatarDrawableDrawsTheElementsPictureGrownByItsMargins)
{
    TBaseElement *a = Person(1002, "Анна");
    TAvatarDrawable avatar(a);
    TBitmap bmp;
    bmp.SetSize(60, 60);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(Rect(0, 0, 60, 60));
    avatar.DrawIn(bmp.Canvas(), Rect(10, 10, 40, 40));
    const QImage img = bmp.Image();
    int inside = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            if (img.pixelColor(x, y) == QColor(Qt::white))
                continue;
            (x >= 7 && x < 46 && y >= 7 && y < 46 ? inside : outside)++;
        }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
    // No element and no signed-in user: nothing.
    TAvatarDrawable none;
    TBitmap empty;
    empty.SetSize(20, 20);
    empty.Canvas().Brush().SetColor(clWhite);
    empty.Canvas().FillRect(Rect(0, 0, 20, 20));
    none.DrawIn(empty.Canvas(), Rect(2, 2, 18, 18));
    const QImage e = empty.Image();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(e.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

} // namespace

namespace {

TEST_F(ElementsViewFixture, FeedItemsOfThePopupShowOnlyForFeeds)
{
    struct TFeedActs : TElemTestData
    {
        mutable std::vector<std::pair<TBaseElement *, int>> Done; // 1 pinned, 0 unpinned, 2 read
        void SetFeedPinned(TBaseElement *aElement, bool aPinned) const override { Done.emplace_back(aElement, aPinned ? 1 : 0); }
        void MarkFeedRead(TBaseElement *aElement) const override { Done.emplace_back(aElement, 2); }
    } data;
    TBaseElement *news = Person(901, "Новости", &Forums), *hr = Person(903, "Кадры", &Forums);
    data.Feeds = {news, hr};
    data.Pinned = {hr};
    data.Notices[news] = {3, 0};
    View->SetData(data.Held());
    TMenuItem menu;
    auto *own = new TMenuItem();
    own->SetCaption(QStringLiteral("Открыть"));
    menu.Add(own);
    const auto named = [&menu](const char *aName) -> TMenuItem * {
        for (Integer i = 0; i < menu.Count(); ++i)
            if (menu.Items(i)->Name == QLatin1String(aName))
                return menu.Items(i);
        return nullptr;
    };
    // Another list: nothing of the feeds.
    View->reloadContacts();
    View->fillPopupMenuItems(&menu, news);
    EXPECT_EQ(menu.Count(), 1);
    // Feeds: the separator and both items, made once.
    View->reloadLastForums();
    View->fillPopupMenuItems(&menu, news);
    ASSERT_EQ(menu.Count(), 4);
    EXPECT_EQ(menu.Items(0)->Caption(), QStringLiteral("-"));
    TMenuItem *pin = named("miTogleForumPinned"), *read = named("miMarkForumAsRead");
    ASSERT_TRUE(pin && read);
    EXPECT_EQ(pin->Caption(), QStringLiteral("Закрепить ленту"));
    EXPECT_EQ(read->Caption(), QStringLiteral("Пометить все как прочтенные"));
    EXPECT_EQ(menu.IndexOf(pin), 1);
    EXPECT_EQ(menu.IndexOf(read), 2);
    EXPECT_FALSE(pin->Checked());
    EXPECT_TRUE(pin->Visible() && read->Visible());
    pin->OnClick(pin);
    read->OnClick(read);
    // A pinned feed without unread notices: checked, no mark-read.
    View->fillPopupMenuItems(&menu, hr);
    EXPECT_EQ(menu.Count(), 4);
    EXPECT_TRUE(pin->Checked());
    EXPECT_FALSE(read->Visible());
    pin->OnClick(pin);
    EXPECT_EQ(data.Done, (std::vector<std::pair<TBaseElement *, int>>{{news, 1}, {news, 2}, {hr, 0}}));
    // Back to another list: the group hides again.
    View->reloadContacts();
    View->fillPopupMenuItems(&menu, news);
    for (Integer i = 0; i < menu.Count(); ++i)
        EXPECT_EQ(menu.Items(i)->Visible(), menu.Items(i) == own) << i;
}

} // namespace

namespace {

QByteArray ElemTestPng(const QColor &aColor)
{
    QImage image(80, 80, QImage::Format_RGB32);
    image.fill(aColor);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

// A picture served over HTTP: the list asks the picture cache for it and goes on (the answer
// is held back until the list has been built), the row draws it in its circle once it came;
// a missing picture and a body that is no picture leave the default avatar, and a reload
// asks nothing again.
TEST_F(ElementsViewFixture, AvatarPicturesComeFromTheirAddressesThroughThePictureCache)
{
    std::atomic<bool> gate{false};
    std::mutex lock;
    std::map<QByteArray, int> hits;
    TTestHttpServer server([&](const TTestHttpRequest &aReq, TTestHttpResponse &aResp) {
        {
            std::lock_guard<std::mutex> g(lock);
            hits[aReq.Target]++;
        }
        while (!gate.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (aReq.Target == "/red.png") {
            aResp.AddHeader("Content-Type", "image/png");
            aResp.Body = ElemTestPng(Qt::red);
        } else if (aReq.Target == "/text.png") {
            aResp.Body = "not a picture";
        } else {
            aResp.Status = 404;
            aResp.Reason = "Not Found";
        }
    });
    server.Start();
    kyttest::TScopedServices<TSDKUIServices> pictures;
    const TRFPictureLoader oldLoader = SetRFPictureLoader(LoadRFPictureContent);
    struct TLoaderBack {
        TRFPictureLoader Old;
        ~TLoaderBack() { SetRFPictureLoader(Old); }
    } loaderBack{oldLoader};
    InitCacheTable(Bridge.get());
    const auto url = [&](const char *aPath) {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.Port()).arg(QLatin1String(aPath));
    };
    const auto withAvatar = [&](Integer aID, const char *aName, const char *aPath) {
        TBaseElement *e = Person(aID, aName);
        e->Init(QString::fromUtf8(aName), QStringLiteral("<avatar80>%1</avatar80>").arg(url(aPath)), 0);
        return e;
    };
    TBaseElement *red = withAvatar(1002, "Анна", "/red.png"), *gone = withAvatar(1003, "Борис", "/gone.png"),
                 *text = withAvatar(1004, "Вера", "/text.png"), *plain = Person(1005, "Глеб");
    Data.Groups = {{nullptr, QStringLiteral("Все"), true, {red, gone, text, plain}}};
    View->reloadContacts();
    TRFPictureList *list = TRFIElement::AvatarPictures();
    ASSERT_TRUE(list);
    const auto row = [&](TBaseElement *aElement) { return dynamic_cast<TRFIContact *>(View->getItemOfElement(aElement)); };
    ASSERT_TRUE(row(red) && row(gone) && row(text) && row(plain));
    EXPECT_EQ(row(plain)->FImageIndex, -1);
    for (TBaseElement *e : {red, gone, text}) {
        ASSERT_GE(row(e)->FImageIndex, 0) << e->ElName().toStdString();
        EXPECT_EQ(list->getName(row(e)->FImageIndex), e->AvatarUrl());
        // The list was built while the server held its answers.
        EXPECT_EQ(list->getStatus(row(e)->FImageIndex), rfppDownloading) << e->ElName().toStdString();
    }
    ShowAndPaint();
    const auto avatarCentre = [&](TBaseElement *aElement) {
        const QImage shot = kyttest::RenderWidget(View->Widget());
        const TRect r = row(aElement)->ItemRect(false);
        return shot.pixelColor(r.Left + 1 + 22, r.Top + 2 + 22 - View->ScrollY());
    };
    // Meanwhile every row shows its default picture.
    EXPECT_NE(avatarCentre(red), QColor(Qt::red));
    gate = true;
    ASSERT_TRUE(WaitUntil([&] {
        return list->getStatus(row(red)->FImageIndex) != rfppDownloading &&
               list->getStatus(row(gone)->FImageIndex) != rfppDownloading &&
               list->getStatus(row(text)->FImageIndex) != rfppDownloading;
    }, 30000));
    EXPECT_FALSE(list->getIsImageBroken(row(red)->FImageIndex));
    EXPECT_TRUE(list->getIsImageBroken(row(gone)->FImageIndex));
    EXPECT_TRUE(list->getIsImageBroken(row(text)->FImageIndex));
    // The picture is cut down to the avatar list's largest side.
    EXPECT_LE(list->getPicture(row(red)->FImageIndex)->Width(), list->MaxSizePx());
    EXPECT_EQ(avatarCentre(red), QColor(Qt::red));
    for (TBaseElement *e : {gone, text, plain})
        EXPECT_NE(avatarCentre(e), QColor(Qt::red)) << e->ElName().toStdString();
    // A reload asks the server for nothing again.
    View->reloadContacts();
    ShowAndPaint();
    EXPECT_EQ(avatarCentre(red), QColor(Qt::red));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(hits["/red.png"], 1);
    EXPECT_EQ(hits["/gone.png"], 1);
    EXPECT_EQ(hits["/text.png"], 1);
}

// A burst of catalogue changes while the applications show reloads them once, a second
// after the last change; other lists never start the timer.
TEST_F(ElementsViewFixture, CatalogueChangesWhileApplicationsShowReloadThemOnceAfterTheBurst)
{
    ShowAndPaint();
    View->reloadContacts();
    QList<TBaseElement *> changed;
    TMessage msg{RM_CATALOG_CHANGED, 2, reinterpret_cast<LPARAM>(&changed), 0};
    View->OnKYTMessage(nullptr, msg);
    EXPECT_EQ(View->HardReloadPostponeTimer(), nullptr);
    View->reloadLastApps();
    TBaseElement *app = Person(7001, "Склад", &Forums);
    for (int i = 0; i < 5; ++i)
        View->OnKYTMessage(nullptr, msg);
    ASSERT_NE(View->HardReloadPostponeTimer(), nullptr);
    EXPECT_TRUE(View->HardReloadPostponeTimer()->Enabled());
    EXPECT_EQ(View->HardReloadPostponeTimer()->Interval(), 1000);
    // Not reloaded yet: the application that came meanwhile has no row.
    Data.Apps = {app};
    EXPECT_TRUE(View->ElementRows().empty());
    ASSERT_TRUE(WaitUntil([&] { return View->ElementRows().size() == 1; }, 10000));
    EXPECT_EQ(View->ElementRows().front()->element, app);
    EXPECT_FALSE(View->HardReloadPostponeTimer()->Enabled());
    // Shown another list, the timer's firing reloads nothing.
    View->OnKYTMessage(nullptr, msg);
    View->reloadContacts();
    Data.Apps.clear();
    TMessage tick{WM_TIMER, ELEMENTS_VIEW_HARD_RELOAD_TIMER, 0, 0};
    View->Perform(tick.Msg, tick.WParam, tick.LParam);
    EXPECT_EQ(View->LastState(), bmskContacts);
}

} // namespace

namespace {

// A long preview keeps to the line it starts on (after the draft word, after the delivery
// picture, or alone) and ends inside its row, cut, at 96 and 144 PPI.
// A feed's date stands whole inside its row, off the list's right edge, beside a badge or
// alone, at each density.
TEST_F(ElementsViewFixture, FeedDatesStandInsideTheirRows)
{
    TBaseElement *news = Person(901, "Новости компании", &Forums), *sales = Person(902, "Продажи", &Forums),
                 *it = Person(903, "ИТ-отдел", &Forums);
    Data.Feeds = {news, sales, it};
    Data.Notices[sales] = {12, 0};
    const QDate today = QDate::currentDate();
    Data.FeedDates[news] = LocalUnix(today, 9, 15);
    Data.FeedDates[sales] = LocalUnix(today.addDays(-1), 17, 40);
    Data.FeedDates[it] = LocalUnix(today.addYears(-1), 8, 0);
    for (int ppi : {96, 144}) {
        kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), ppi, true)}};
        View->Clear();
        View->reloadLastForums();
        ShowAndPaint();
        ASSERT_EQ(View->ElementRows().size(), 3u);
        for (TRFIContact *row : View->ElementRows()) {
            const QString who = row->element->ElName() + QStringLiteral(" @") + QString::number(ppi);
            TRFIDateWithSerStatus *date = nullptr;
            for (Integer i = 0; i < row->Count() && !date; ++i)
                date = dynamic_cast<TRFIDateWithSerStatus *>(row->GetItemByIndex(i));
            ASSERT_NE(date, nullptr) << who.toStdString();
            const TRect d = date->ItemRect(false);
            // The date's ink ends a few pixels before the list's right edge.
            const QImage shot = kyttest::RenderWidget(View->Widget());
            int inkRight = -1;
            for (int y = std::max(0, d.Top - View->ScrollY()); y < std::min(shot.height(), d.Bottom - View->ScrollY()); ++y)
                for (int x = d.Left; x < std::min(shot.width(), View->ClientWidth()); ++x)
                    if (shot.pixel(x, y) != shot.pixel(View->ClientWidth() - 1, y))
                        inkRight = std::max(inkRight, x);
            EXPECT_GT(inkRight, d.Left) << who.toStdString();
            EXPECT_LT(inkRight, View->ClientWidth() - MulDiv(4, ppi, 96)) << who.toStdString();
            EXPECT_GT(d.Left, row->getFirst()->ItemRect(false).Left) << who.toStdString();
        }
    }
}

TEST_F(ElementsViewFixture, ALongPreviewStaysOnItsLineInsideTheRow)
{
    Person(1002, "Борис");
    Person(1003, "Вера");
    TBaseElement *gleb = Person(1004, "Глеб");
    const QDate today = QDate::currentDate();
    const QString longText = QStringLiteral("Напомнить про встречу в пятницу и взять с собой все подписанные договоры и счета");
    PutMessage(1002, 2, LocalUnix(today, 9, 0), longText, 1);
    PutMessage(1004, 1, LocalUnix(today, 9, 1), longText, 1);
    PutDraft(1003, 0, LocalUnix(today, 9, 3), longText);
    // Глеб's unread messages: their badge stands at the end of his preview's line.
    Data.Unread[gleb] = 12;
    for (int ppi : {96, 144}) {
        kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), ppi, true)}};
        View->Clear();
        View->reloadLastMsg();
        ShowAndPaint();
        ASSERT_EQ(View->ElementRows().size(), 3u);
        const QImage shot = kyttest::RenderWidget(View->Widget());
        for (TRFIContact *row : View->ElementRows()) {
            const TRect r = row->ItemRect(false);
            TRFItem *preview = row->getLast();
            TRFItem *before = row->GetItemByIndex(row->Count() - 2);
            const TRect p = preview->ItemRect(false), b = before->ItemRect(false);
            const QString who = row->element->ElName() + QStringLiteral(" @") + QString::number(ppi);
            // Below the name's line, and beside what starts the second line (if anything does).
            EXPECT_GE(p.Top, row->getFirst()->ItemRect(false).Bottom) << who.toStdString();
            if (!dynamic_cast<TRFIDateWithSerStatus *>(before)) {
                EXPECT_LT(p.Top, b.Bottom) << who.toStdString() << ": the preview went below what stands before it";
                EXPECT_GE(p.Left, b.Right) << who.toStdString();
            }
            EXPECT_LE(p.Right, r.Right) << who.toStdString();
            EXPECT_GT(p.Width(), 0) << who.toStdString();
            if (row->element->ElID() != 1004)
                continue;
            // The preview ends before the badge's pill (its dark fill) begins.
            ASSERT_EQ(row->ShownBadge(), 12);
            int pill = -1;
            for (int y = p.Top - View->ScrollY(); y < p.Bottom - View->ScrollY() && y < shot.height(); ++y)
                for (int x = p.Left; x < shot.width() && x < r.Right; ++x)
                    if (shot.pixelColor(x, y) == QColor(24, 45, 80) && (pill < 0 || x < pill))
                        pill = x;
            ASSERT_GT(pill, 0) << who.toStdString();
            EXPECT_LE(p.Right, pill) << who.toStdString() << ": the preview runs under the badge";
        }
    }
}

} // namespace

namespace {

// The presence picture: nothing before it knows its user, then the user's online picture
// in a 16-pixel cell, and another picture once the presence changed.
TEST_F(ElementsViewFixture, UserStatusPictureDrawsTheOnlinePictureOfItsUser)
{
    TUserElement user(&Users, 1002);
    user.Init(QStringLiteral("Анна"), QString(), 0);
    user.SetLineStatus(usOnline);
    auto *item = new TRFIImgUserStatus(View->Items());
    View->Items()->AddItem(item, true);
    ShowAndPaint();
    const auto inked = [&] {
        const QImage shot = kyttest::RenderWidget(View->Widget());
        const QColor back = shot.pixelColor(shot.width() - 2, shot.height() - 2);
        const TRect r = item->ItemRect(false);
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                n += shot.pixelColor(x, y - View->ScrollY()) != back;
        return n;
    };
    EXPECT_EQ(item->StatusInfo(), nullptr);
    EXPECT_EQ(item->GetWidth(), 16);
    EXPECT_EQ(item->GetHeight(), 16);
    EXPECT_EQ(inked(), 0);
    item->updateElementStatus(&user);
    ASSERT_NE(item->StatusInfo(), nullptr);
    const QString online = item->StatusInfo()->OnlyOnlineStatusName;
    EXPECT_FALSE(online.isEmpty());
    EXPECT_EQ(online, QStringLiteral("SVG_HUMAN_ONLINE"));
    View->Format(false);
    EXPECT_GT(inked(), 20);
    // Away: the away mark over the presence; the message-state layer of the name stays out
    // (the avatar's corner shows it).
    user.SetLineStatus(usAway);
    user.SetLineStatusEx(TUserLineStatusesEx{ulseUnreadMsgs});
    item->updateElementStatus(&user);
    EXPECT_EQ(item->StatusInfo()->OnlyOnlineStatusName, QStringLiteral("SVG_HUMAN_ONLINE;SVG_ADD_AWAY"));
    EXPECT_EQ(item->StatusInfo()->OnlySendMsgStatusName, QStringLiteral("SVG_UNREAD_STATUS2"));
}

} // namespace

namespace {

// A contact marked for attention carries the flag among his presence layers; the flag is a
// bitmap cell, not a vector document, and still shows in the avatar's presence corner.
TEST_F(ElementsViewFixture, TheAttentionFlagShowsInTheAvatarsPresenceCorner)
{
    TUserElement user(&Users, 1002);
    user.Init(QStringLiteral("Анна"), QString(), 0);
    user.SetLineStatus(usOnline);
    const auto draw = [&] {
        TBitmap bmp;
        bmp.SetSize(60, 60);
        bmp.Canvas().Brush().SetColor(clWhite);
        bmp.Canvas().FillRect(Rect(0, 0, 60, 60));
        TRFIElement::DrawAvatar(nullptr, bmp.Canvas(), -1, &user, 4, 4, 0);
        return bmp.Image();
    };
    const QImage plain = draw();
    user.SetAttantionOn(1);
    EXPECT_TRUE(TElementStatusImagesInfo(&user).OnlyOnlineStatusName.endsWith(QStringLiteral(";BM1X1_BTN_ATTENTION_ON")))
        << TElementStatusImagesInfo(&user).OnlyOnlineStatusName.toStdString();
    const QImage flagged = draw();
    int changed = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            changed += plain.pixelColor(x, y) != flagged.pixelColor(x, y);
    EXPECT_GT(changed, 10);
}

} // namespace
