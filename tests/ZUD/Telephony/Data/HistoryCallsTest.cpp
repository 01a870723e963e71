// The call history: the texts and pictures of its rows, the ids it gives, the rows it writes
// (values bound), its pages of 20 and the rows marked deleted.
#include "ZUD/Telephony/Data/HistoryCalls.h"

#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks the history first through plain functions that turn a record into a text and a picture,
// then through a THistoryCalls object over a real database in a temporary folder. The fixture
// opens the database, hands its bridge to the history and puts a field in place of the clock, so
// ids and durations are known numbers. Calls go in through AddCall, and the results are read both
// from the object's rows and by SQL over the same bridge.
TEST(HistoryCallsTest, RowTextsAndPictures)
{
    struct TRow
    {
        bool Out;
        Integer Status;
        Cardinal Duration;
        const char *Text;
        int Image;
    };
    // The picture depends on direction and on whether there was a talk: 2 and 3 for incoming, 5
    // and 4 for outgoing. 486 reads differently by direction, and a failure without a text of its
    // own, 500, leaves it empty. 3725 s are 1 h 2 min 5 s; under an hour the hours are left out.
    const TRow rows[] = {
        {false, 0, 0, "Пропущен", 2},   {false, 486, 0, "Отказ", 2},   {true, -10, 0, "Отмена", 5},
        {true, 408, 0, "Нет ответа", 5}, {true, 486, 0, "Занят", 5},    {true, 487, 0, "Занят", 5},
        {true, 404, 0, "Не в сети", 5}, {true, 500, 0, "", 5},       {true, 0, 3725, "01:02:05", 4},
        {false, 0, 65, "01:05", 3},
    };
    for (const TRow &r : rows) {
        SCOPED_TRACE(r.Text);
        TCallHistoryRec rec;
        rec.Out = r.Out;
        rec.Status = r.Status;
        rec.Duration = r.Duration;
        EXPECT_EQ(CallResultText(rec), QString::fromUtf8(r.Text));
        EXPECT_EQ(CallImageIndex(rec), r.Image);
    }
}

class HistoryCallsDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Db.OnUserChanged(Dir.path(), 1001, false);
        Calls.SetBridge(Db.Bridge());
        // Now is read at each call of the clock, so a test moves time by changing the field.
        Calls.Clock = [this] { return Now; };
        Calls.OnChanged = [this] { ++Changes; };
    }
    // -1 is the default handed to the query, a value that none of the expected counts, ids or
    // states has.
    int Int(const QString &aSQL) { return Db.Bridge()->ExecuteGetOneInt(aSQL, -1); }

    // Members are destroyed in reverse order: the history goes before the database whose bridge it
    // uses, and the folder goes last.
    QTemporaryDir Dir;
    THistoryDatabase Db;
    THistoryCalls Calls;
    // Ids are seconds counted from kIdBase, so the first call gets 500000.
    Int64 Now = THistoryCalls::kIdBase + 500000;
    int Changes = 0;
};

TEST_F(HistoryCallsDbTest, CallsOfOneSecondGetSuccessiveIdsAndTheirTextAsWritten)
{
    const QString odd = QStringLiteral("12'3\"4"); // quotes stay text, never SQL
    Calls.AddCall(-1, QStringLiteral("sip:") + odd + QStringLiteral("@host"), nullptr, true, Now - 65, Now, 0);
    Calls.AddCall(-1, QStringLiteral("sip:555#12@host"), nullptr, false, Now, Now, 486);
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM SIPCALLS")), 2);
    // Both calls come in the same second. The first takes 500000 from the clock, and the second
    // finds it used and takes 500001.
    EXPECT_EQ(Int(QStringLiteral("SELECT MIN(SC_ID) FROM SIPCALLS")), 500000);
    EXPECT_EQ(Int(QStringLiteral("SELECT MAX(SC_ID) FROM SIPCALLS")), 500001);
    EXPECT_EQ(Db.Bridge()->ExecuteGetOneStr(QStringLiteral("SELECT SC_NUMBER FROM SIPCALLS WHERE SC_ID=500000"), QString()), odd);
    EXPECT_EQ(Int(QStringLiteral("SELECT SC_DURATION FROM SIPCALLS WHERE SC_ID=500000")), 65);
    // The full number is kept as 555#12, while SC_NUMBER7 holds just the part before the #. After
    // them come the direction, the status 486, the sync state 1 and the send state 0.
    EXPECT_EQ(Db.Bridge()->ExecuteGetOneStr(
                  QStringLiteral("SELECT SC_NUMBER || '/' || SC_NUMBER7 || '/' || SC_OUT1 || '/' || SC_STATUS || '/' || "
                                 "SC_SYNCSTATE || '/' || SC_SENDSTATE FROM SIPCALLS WHERE SC_ID=500001"),
                  QString()),
              QStringLiteral("555#12/555/0/486/1/0"));
    EXPECT_EQ(Changes, 2);
    // A later object starts after the stored ids.
    THistoryCalls other;
    // The clock still gives 500000, but the database already holds that id and the next, so the
    // new object has to go on with 500002.
    other.Clock = [this] { return Now; };
    other.SetBridge(Db.Bridge());
    EXPECT_EQ(other.NewCallID(), 500002u);
}

TEST_F(HistoryCallsDbTest, PagesOfTwentyNewRowsOnTopAndAFocusedRowFoundAgain)
{
    // Each call is a minute after the one before, so 1099 is the newest and heads the list.
    for (int i = 0; i < 100; ++i) {
        Now += 60;
        Calls.AddCall(-1, QStringLiteral("sip:%1@host").arg(1000 + i), nullptr, i % 2 == 0, Now, Now + i, 0);
    }
    Calls.SetActive(true);
    ASSERT_EQ(Calls.Rows().size(), 20u);
    EXPECT_EQ(Calls.Rows().front().Number, QStringLiteral("1099"));
    EXPECT_TRUE(Calls.HasMore());
    // Four more pages of 20 complete the 100 rows, and the sixth request finds nothing.
    for (int page = 2; page <= 5; ++page)
        ASSERT_TRUE(Calls.LoadNextPage());
    ASSERT_EQ(Calls.Rows().size(), 100u);
    EXPECT_FALSE(Calls.LoadNextPage());
    // Row 85 lies among rows 80 to 99. ReloadAll has to bring back all five pages, or the focused
    // id could not be found at its place.
    Calls.SetFocusedRow(85); // on the fifth page
    const Integer focused = Calls.FocID();
    Calls.ReloadAll();
    EXPECT_EQ(Calls.FocID(), focused);
    EXPECT_EQ(Calls.FocusedRow(), 85);
    EXPECT_EQ(Calls.Rows().size(), 100u);
    // A new call shows on top at once.
    Now += 60;
    Calls.AddCall(-1, QStringLiteral("sip:2000@host"), nullptr, true, Now, Now + 5, 0);
    EXPECT_EQ(Calls.Rows().front().Number, QStringLiteral("2000"));
    EXPECT_EQ(Calls.Rows().size(), 101u);
    // Another call of that same second shows too, and nothing shows twice.
    Calls.AddCall(-1, QStringLiteral("sip:2001@host"), nullptr, true, Now, Now + 2, 0);
    ASSERT_EQ(Calls.Rows().size(), 102u);
    EXPECT_EQ(Calls.Rows()[0].Number, QStringLiteral("2001"));
    EXPECT_EQ(Calls.Rows()[1].Number, QStringLiteral("2000"));
    Calls.ReloadNew();
    EXPECT_EQ(Calls.Rows().size(), 102u);
    Calls.SetFocusedRow(0);
    Calls.DeleteFocused();
    EXPECT_EQ(Calls.Rows().size(), 101u);
    // One row deleted: marked 2, gone from the list.
    Calls.SetFocusedRow(0);
    // The first delete took 2001, so row 0 is now 2000, the row whose mark is read next.
    Calls.DeleteFocused();
    EXPECT_EQ(Int(QStringLiteral("SELECT SC_SYNCSTATE FROM SIPCALLS WHERE SC_NUMBER='2000'")), 2);
    EXPECT_EQ(Calls.Rows().front().Number, QStringLiteral("1099"));
    // "Clear the history": every row marked 3, the list empty at once; the rows stay.
    const int before = Changes;
    Calls.DeleteAll();
    EXPECT_TRUE(Calls.Rows().empty());
    // All 102 rows get the 3, the two already marked 2 included, and the whole clearing is
    // reported as one change.
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM SIPCALLS WHERE SC_SYNCSTATE=3")), 102);
    EXPECT_EQ(Changes, before + 1);
}

TEST_F(HistoryCallsDbTest, PhoneContactsGiveTheirNamesToRowsOfTheirNumbers)
{
    Calls.AddCall(-1, QStringLiteral("sip:4951234567@host"), nullptr, false, Now, Now, 0);
    Calls.PhoneContactsServerTime = [] { return Cardinal(1700000000); };
    const QByteArray xml = QByteArrayLiteral("<name>Ann</name><ptWork>4951234567</ptWork>")
                               .toBase64();
    Calls.PhoneContactsTags = [xml] { return std::vector<std::pair<Integer, QByteArray>>{{77, xml}}; };
    // The call was stored before the contact was known. This step fills PHONES from the contact's
    // tags and then gives the stored call the contact's ids, 77 and 24.
    Calls.ActualizeDBOnly();
    EXPECT_EQ(Int(QStringLiteral("SELECT COUNT(*) FROM PHONES WHERE PH_CATID=24 AND PH_ELID=77")), 1);
    EXPECT_EQ(Int(QStringLiteral("SELECT SC_ELID FROM SIPCALLS")), 77);
    EXPECT_EQ(Int(QStringLiteral("SELECT SC_CATID FROM SIPCALLS")), 24);
}

} // namespace
