/*
 * Checks the SQL text, the bound parameters and the effect of statements made by TSQLBuilder,
 * TSQLFieldValueList and SQLInCondition. The table-driven tests keep each case as a function that
 * fills a fresh builder; the loop seeds the rows again, builds the command, compares text and
 * parameters, then runs that same command on a real database file. SetUp makes only an empty MSG
 * table, so a test that expects the five rows has to call Seed itself. Column folds a result into
 * one string, which lets a case state its expected rows as plain text.
 */
#include "TCPClient/UnitSQLBuilder.h"
#include "tests/SDK/QStringPrinter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>


namespace {

QString SqlText(const char16_t *aText)
{
    // Without a length fromUtf16 reads up to the terminating zero, so a literal passed here must
    // not hold a zero character.
    return QString::fromUtf16(aText);
}

// A table of messages with five rows; every case runs its statement on these rows.
class SQLBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FBridge = std::make_unique<TADOSimpleBridge>(FDir.filePath(QStringLiteral("b.db")));
        ASSERT_TRUE(FBridge->TryOpenDB(false));
        ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral(
            "CREATE TABLE MSG (ID INTEGER PRIMARY KEY, USER_ID INTEGER, MSG_DATE INTEGER, NAME TEXT, STATE INTEGER, DATA BLOB, OPERATION_INCREMENT_ID INTEGER)")));
    }
    // Deletes before it inserts, so it can run before each case and undo what the last one
    // changed. A failed ASSERT in here leaves only this function; the calling test goes on.
    void Seed()
    {
        ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral("DELETE FROM MSG")));
        const QString ins = QStringLiteral("INSERT INTO MSG (ID, USER_ID, MSG_DATE, NAME, STATE, OPERATION_INCREMENT_ID) VALUES (?, ?, ?, ?, ?, ?)");
        // The dates do not rise with the IDs, so an order by MSG_DATE DESC (4,5,2,3,1) cannot be
        // mistaken for the order of the IDs.
        ASSERT_TRUE(FBridge->ExecuteSQL(ins, QString(), {1, 7, 50, SqlText(u"Иван"), 0, 10}));
        ASSERT_TRUE(FBridge->ExecuteSQL(ins, QString(), {2, 7, 150, SqlText(u"Пётр"), 1, 200}));
        // The row without a name: IS NULL finds it, while = and LIKE do not, whatever they are
        // compared with.
        ASSERT_TRUE(FBridge->ExecuteSQL(ins, QString(), {3, 8, 100, QVariant(), 2, 5}));
        ASSERT_TRUE(FBridge->ExecuteSQL(ins, QString(), {4, 9, 300, SqlText(u"5%_a"), 1, 300}));
        ASSERT_TRUE(FBridge->ExecuteSQL(ins, QString(), {5, 8, 250, SqlText(u"x5%_ay"), 3, 1}));
    }
    // The first column of every row, joined by commas.
    QString Column(const TSQLCommand &aCommand)
    {
        TBridgeSelect cursor(FBridge.get());
        cursor.Open(aCommand);
        QStringList values;
        // A NULL is spelled out to tell it from an empty text. No rows at all give an empty
        // string.
        for (; !cursor.Eof(); cursor.MoveNext())
            values.append(cursor.GetIsFieldNULL(0) ? QStringLiteral("NULL") : cursor.GetStrField(0));
        return values.join(QLatin1Char(','));
    }

    // Declared before the bridge, so it is destroyed after it: the database is let go before its
    // directory is removed.
    QTemporaryDir FDir;
    std::unique_ptr<TADOSimpleBridge> FBridge;
};

struct TCase
{
    const char *FName;
    std::function<TSQLCommand(TSQLBuilder &)> FBuild;
    QString FSQL;
    // In the order of the question marks. NULLs and values put with putNoQuote stand in the text
    // itself and have no entry here.
    TSQLParams FParams;
    // For a query the first column of its rows; for a change the rows changed, then the IDs
    // of the rows left and the names they hold.
    QString FResult;
};

TEST_F(SQLBuilderTest, SelectTextsAndWhereRules)
{
    // The spaces in the expected texts count: the table name is followed by two of them even when
    // no condition comes after.
    const TCase cases[] = {
        {"plain", [](TSQLBuilder &b) { return b.getSelect(QStringLiteral("ID")); }, QStringLiteral("SELECT ID FROM MSG  "), {}, QStringLiteral("1,2,3,4,5")},
        {"integer equality",
         [](TSQLBuilder &b) {
             // A name that ends in neither an operator nor a space gets "=" before its question
             // mark.
             b.where().put(QStringLiteral("USER_ID"), 7);
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE USER_ID=? "), {7}, QStringLiteral("1,2")},
        {"operator in the name",
         [](TSQLBuilder &b) {
             // The name already ends in an operator, so no "=" is added.
             b.where().put(QStringLiteral("MSG_DATE<"), 100);
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE MSG_DATE<? "), {100}, QStringLiteral("1")},
        {"two pairs joined by AND",
         [](TSQLBuilder &b) {
             // User 7 has rows 1 and 2 with the dates 50 and 150; the second pair leaves row 2.
             b.where().put(QStringLiteral("USER_ID"), 7);
             b.where().put(QStringLiteral("MSG_DATE>="), 100);
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE USER_ID=? AND MSG_DATE>=? "), {7, 100}, QStringLiteral("2")},
        {"trailing space carries any operator",
         [](TSQLBuilder &b) {
             // The space at the end keeps "=" away, so the name can bring a word as its operator.
             // NAME=NULL would be true for no row.
             b.where().putNull(QStringLiteral("NAME IS "));
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE NAME IS NULL "), {}, QStringLiteral("3")},
        {"leading space carries its own joining word",
         [](TSQLBuilder &b) {
             b.where().put(QStringLiteral("USER_ID"), 7);
             // The space at the front replaces the joining AND. No brackets are added, so with
             // further pairs SQL's usual precedence holds: AND binds tighter than OR.
             b.where().put(QStringLiteral(" OR USER_ID"), 9);
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE USER_ID=? OR USER_ID=? "), {7, 9}, QStringLiteral("1,2,4")},
        {"leading space on the first pair",
         [](TSQLBuilder &b) {
             // With nothing before it there is nothing to join; the space just stays in the text,
             // which explains the two spaces after WHERE.
             b.where().put(QStringLiteral(" USER_ID"), 9);
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE  USER_ID=? "), {9}, QStringLiteral("4")},
        {"operator after a space",
         [](TSQLBuilder &b) {
             // The first name is closed by its trailing space, the second by its operator. Row 3
             // falls out by its date of 100 and row 1 by its state of 0.
             b.where().put(QStringLiteral("MSG_DATE <> "), 100);
             b.where().put(QStringLiteral("STATE >"), 0);
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE MSG_DATE <> ? AND STATE >? "), {100, 0}, QStringLiteral("2,4,5")},
        {"text compared without regard to case",
         [](TSQLBuilder &b) {
             // A text value brings COLLATE UNICASE after its question mark, numbers do not. The
             // collation has to fold Cyrillic letters too for this to find row 1.
             b.where().put(QStringLiteral("NAME"), SqlText(u"иВАН"));
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE NAME=? COLLATE UNICASE "), {SqlText(u"иВАН")}, QStringLiteral("1")},
        {"like condition takes wildcards literally",
         [](TSQLBuilder &b) {
             // The text is searched anywhere in the name: it gets % at both ends, and its own
             // wildcards are escaped, so 5%_A is bound as %5\%\_A%. The capital A still finds the
             // small one.
             b.setLikeCondition(QStringLiteral("NAME"), QStringLiteral("5%_A"));
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE NAME LIKE ? ESCAPE '\\' "), {QStringLiteral("%5\\%\\_A%")}, QStringLiteral("4,5")},
        {"like condition after the pairs, replaced by a second call",
         [](TSQLBuilder &b) {
             // A builder holds one like condition, so the second call wins. It is written after
             // the pairs although it was set before them, and its pattern follows their parameters
             // in the same way.
             b.setLikeCondition(QStringLiteral("NAME"), QStringLiteral("Иван"));
             b.setLikeCondition(QStringLiteral("NAME"), QStringLiteral("5%"));
             b.where().put(QStringLiteral("USER_ID"), 8);
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE USER_ID=? AND NAME LIKE ? ESCAPE '\\' "), {8, QStringLiteral("%5\\%%")}, QStringLiteral("5")},
        {"order without conditions",
         [](TSQLBuilder &b) {
             // The blanks around the order are trimmed; the gap before ORDER BY comes from the
             // builder.
             b.setOrderBy(QStringLiteral("  MSG_DATE DESC "));
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG   ORDER BY MSG_DATE DESC"), {}, QStringLiteral("4,5,2,3,1")},
        {"order with conditions",
         [](TSQLBuilder &b) {
             b.where().put(QStringLiteral("USER_ID"), 8);
             b.setOrderBy(QStringLiteral("ID DESC"));
             return b.getSelect(QStringLiteral("ID, NAME"));
         },
         QStringLiteral("SELECT ID, NAME FROM MSG  WHERE USER_ID=?  ORDER BY ID DESC"), {8}, QStringLiteral("5,3")},
        {"another column as the value",
         [](TSQLBuilder &b) {
             // The value goes into the statement as SQL, not as a parameter, so it must be a
             // column or expression written by the program. Row 4 has 300 in both columns and
             // shows that the comparison is strict.
             b.where().putNoQuote(QStringLiteral("OPERATION_INCREMENT_ID>"), QStringLiteral("MSG_DATE"));
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE OPERATION_INCREMENT_ID>MSG_DATE "), {}, QStringLiteral("2")},
        {"a pair put again moves to the end",
         [](TSQLBuilder &b) {
             // Pairs are found by their whole name, operator included. Putting USER_ID again drops
             // the 7 and appends the 8, so the parameters become 3, 8. Row 5 also belongs to user
             // 8, but its state is 3.
             b.where().put(QStringLiteral("USER_ID"), 7);
             b.where().put(QStringLiteral("STATE<"), 3);
             b.where().put(QStringLiteral("USER_ID"), 8);
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE STATE<? AND USER_ID=? "), {3, 8}, QStringLiteral("3")},
        {"unsigned and wide values",
         [](TSQLBuilder &b) {
             // 4000000000 does not fit a signed 32-bit integer and the next value needs 41 bits;
             // either would select wrongly if narrowed. Cutting 2.5 down to 2 would lose row 3,
             // whose state is 2.
             b.where().put(QStringLiteral("MSG_DATE<"), Cardinal(4000000000u));
             b.where().put(QStringLiteral("OPERATION_INCREMENT_ID<"), Int64(1) << 40);
             b.where().put(QStringLiteral("STATE<"), 2.5);
             return b.getSelect(QStringLiteral("ID"));
         },
         QStringLiteral("SELECT ID FROM MSG  WHERE MSG_DATE<? AND OPERATION_INCREMENT_ID<? AND STATE<? "), {QVariant(4000000000u), QVariant(qlonglong(1) << 40), 2.5},
         QStringLiteral("1,2,3,4")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.FName);
        Seed();
        TSQLBuilder b(QStringLiteral("MSG"));
        const TSQLCommand cmd = c.FBuild(b);
        EXPECT_EQ(cmd.SQL, c.FSQL);
        EXPECT_EQ(cmd.Params, c.FParams);
        EXPECT_EQ(Column(cmd), c.FResult);
    }
}

TEST_F(SQLBuilderTest, WriteStatements)
{
    const TCase cases[] = {
        {"insert with every kind of value",
         [](TSQLBuilder &b) {
             b.values().put(QStringLiteral("ID"), 6);
             b.values().put(QStringLiteral("NAME"), QStringLiteral("a\"b'c"));
             // The length is given because the data starts with a zero byte; without it the array
             // would be empty.
             b.values().putBlob(QStringLiteral("DATA"), QByteArray("\0x", 2));
             b.values().putNull(QStringLiteral("STATE"));
             // An insert takes no conditions, so this pair appears neither in the text nor among
             // the parameters.
             b.where().put(QStringLiteral("IGNORED"), 1);
             return b.getInsert();
         },
         QStringLiteral("INSERT INTO MSG (ID, NAME, DATA, STATE) VALUES (?, ?, ?, NULL)"), {6, QStringLiteral("a\"b'c"), QByteArray("\0x", 2)},
         QStringLiteral("1|1,2,3,4,5,6|Иван,Пётр,NULL,5%_a,x5%_ay,a\"b'c")},
        {"update with conditions",
         [](TSQLBuilder &b) {
             // The parameters of SET come before those of WHERE, as their question marks do in the
             // text.
             b.values().put(QStringLiteral("NAME"), SqlText(u"Новое"));
             b.values().putNull(QStringLiteral("STATE"));
             b.where().put(QStringLiteral("ID"), 5);
             return b.getUpdate();
         },
         QStringLiteral("UPDATE MSG SET NAME=?, STATE=NULL  WHERE ID=?"), {SqlText(u"Новое"), 5}, QStringLiteral("1|1,2,3,4,5|Иван,Пётр,NULL,5%_a,Новое")},
        {"update without conditions",
         [](TSQLBuilder &b) {
             b.values().put(QStringLiteral("NAME"), QStringLiteral("all"));
             return b.getUpdate();
         },
         QStringLiteral("UPDATE MSG SET NAME=? "), {QStringLiteral("all")}, QStringLiteral("5|1,2,3,4,5|all,all,all,all,all")},
        {"update with key columns taken from the values",
         [](TSQLBuilder &b) {
             // The named keys leave the SET list and become conditions, in the order of the key
             // list; MISSING is not among the values and is skipped. The parameters follow the new
             // places: "key", 2, 7.
             b.values().put(QStringLiteral("ID"), 2);
             b.values().put(QStringLiteral("NAME"), QStringLiteral("key"));
             b.values().put(QStringLiteral("USER_ID"), 7);
             return b.getUpdateEx({QStringLiteral("ID"), QStringLiteral("MISSING"), QStringLiteral("USER_ID")});
         },
         QStringLiteral("UPDATE MSG SET NAME=?  WHERE ID=? AND USER_ID=?"), {QStringLiteral("key"), 2, 7}, QStringLiteral("1|1,2,3,4,5|Иван,key,NULL,5%_a,x5%_ay")},
        {"update naming a key that is not among the values",
         [](TSQLBuilder &b) {
             // No key is found among the values, so no WHERE is written and all five rows change.
             // A caller that means one row has to put its key into the values.
             b.values().put(QStringLiteral("STATE"), 4);
             return b.getUpdateEx({QStringLiteral("ID")});
         },
         QStringLiteral("UPDATE MSG SET STATE=? "), {4}, QStringLiteral("5|1,2,3,4,5|Иван,Пётр,NULL,5%_a,x5%_ay")},
        {"delete with conditions",
         [](TSQLBuilder &b) {
             // Rows 1 and 3 are old enough, but the name of row 3 is NULL, which LIKE does not
             // match, so only row 1 goes.
             b.where().put(QStringLiteral("MSG_DATE<"), 150);
             b.setLikeCondition(QStringLiteral("NAME"), QStringLiteral("ИВ"));
             return b.getDelete();
         },
         QStringLiteral("DELETE FROM MSG  WHERE MSG_DATE<? AND NAME LIKE ? ESCAPE '\\'"), {150, QStringLiteral("%ИВ%")}, QStringLiteral("1|2,3,4,5|Пётр,NULL,5%_a,x5%_ay")},
        {"delete without conditions",
         [](TSQLBuilder &b) { return b.getDelete(); }, QStringLiteral("DELETE FROM MSG "), {}, QStringLiteral("5||")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.FName);
        Seed();
        TSQLBuilder b(QStringLiteral("MSG"));
        const TSQLCommand cmd = c.FBuild(b);
        EXPECT_EQ(cmd.SQL, c.FSQL);
        EXPECT_EQ(cmd.Params, c.FParams);
        bool duplicate = false;
        const int changed = FBridge->ExecuteSQLC(cmd, duplicate);
        EXPECT_FALSE(duplicate);
        // Both lists are ordered by ID to make the string comparable. After a delete of everything
        // they are empty, which gives "5||".
        const QString result = QString::number(changed) + QLatin1Char('|') + Column({QStringLiteral("SELECT ID FROM MSG ORDER BY ID"), {}}) + QLatin1Char('|')
            + Column({QStringLiteral("SELECT NAME FROM MSG ORDER BY ID"), {}});
        EXPECT_EQ(result, c.FResult) << FBridge->LastError().toStdString();
    }
}

TEST_F(SQLBuilderTest, InsertOrUpdateThroughBuilders)
{
    Seed();
    // Both commands carry the same values; the update uses the ID as its key. Row 10 does not
    // exist at the first save, so it can only come from the insert. At the second one a plain
    // insert would break the primary key, so the update has to do it.
    auto save = [this](int aId, const QString &aName) {
        TSQLBuilder upd(QStringLiteral("MSG"));
        upd.values().put(QStringLiteral("ID"), aId);
        upd.values().put(QStringLiteral("NAME"), aName);
        TSQLBuilder ins(QStringLiteral("MSG"));
        ins.values().put(QStringLiteral("ID"), aId);
        ins.values().put(QStringLiteral("NAME"), aName);
        return FBridge->ExecLikeReplace(upd.getUpdateEx({QStringLiteral("ID")}), ins.getInsert());
    };
    EXPECT_EQ(save(10, QStringLiteral("new")), 1);
    EXPECT_EQ(save(10, QStringLiteral("changed")), 1);
    EXPECT_EQ(Column({QStringLiteral("SELECT NAME FROM MSG WHERE ID=10"), {}}), QStringLiteral("changed"));
    // The five seeded rows and one new one: the second save added none.
    EXPECT_EQ(Column({QStringLiteral("SELECT count(*) FROM MSG"), {}}), QStringLiteral("6"));
}

TEST_F(SQLBuilderTest, HostileValuesNeverChangeTheStatement)
{
    // Quotes, brackets, wildcards, the escape character, a parameter mark, a zero character, half
    // a surrogate pair and a very long text. The table is not seeded here, so it holds just these
    // values, under the IDs from 100 on.
    const QList<QString> values = {
        QStringLiteral("'; DELETE FROM MSG; --"), QStringLiteral("\" OR 1=1 --"), QStringLiteral("[MSG]"), QStringLiteral("%"), QStringLiteral("_"),
        QStringLiteral("\\"), QStringLiteral("?"), QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString(QChar(0xD800)) + QStringLiteral("x"),
        QStringLiteral("COLLATE BINARY"), QString(100000, QLatin1Char('\'')),
    };
    for (int i = 0; i < values.size(); ++i) {
        TSQLBuilder b(QStringLiteral("MSG"));
        b.values().put(QStringLiteral("ID"), 100 + i);
        b.values().put(QStringLiteral("NAME"), values[i]);
        const TSQLCommand cmd = b.getInsert();
        // The statement text is the same whatever the value is.
        EXPECT_EQ(cmd.SQL, QStringLiteral("INSERT INTO MSG (ID, NAME) VALUES (?, ?)"));
        ASSERT_TRUE(FBridge->ExecuteSQL(cmd)) << FBridge->LastError().toStdString();
    }
    for (int i = 0; i < values.size(); ++i) {
        TSQLBuilder b(QStringLiteral("MSG"));
        b.where().put(QStringLiteral("NAME"), values[i]);
        EXPECT_EQ(Column(b.getSelect(QStringLiteral("ID"))), QString::number(100 + i)) << i;
        TSQLBuilder like(QStringLiteral("MSG"));
        like.setLikeCondition(QStringLiteral("NAME"), values[i]);
        like.setOrderBy(QStringLiteral("ID"));
        // Only the text of 100000 quotes is this long. It can be stored and compared for equality,
        // but the search with it fails with an exception.
        if (values[i].size() > 20000) {
            EXPECT_THROW(Column(like.getSelect(QStringLiteral("ID"))), EDatabaseError) << "longer than a search pattern may be";
        } else {
            // The search must find the value's own row; other hits are allowed.
            const QStringList found = Column(like.getSelect(QStringLiteral("ID"))).split(QLatin1Char(','));
            EXPECT_TRUE(found.contains(QString::number(100 + i))) << i;
        }
        TSQLBuilder same(QStringLiteral("MSG"));
        same.where().put(QStringLiteral("ID"), 100 + i);
        // The value comes back unchanged, the zero character and the lone surrogate included.
        EXPECT_EQ(Column(same.getSelect(QStringLiteral("NAME"))), values[i]) << i;
    }
    EXPECT_EQ(Column({QStringLiteral("SELECT count(*) FROM MSG"), {}}), QString::number(values.size()));
}

TEST(SQLBuilder, FieldValueList)
{
    TSQLFieldValueList list;
    list.put(QStringLiteral("A"), 1);
    list.put(QStringLiteral("B"), QStringLiteral("x"));
    list.putNull(QStringLiteral("C"));
    EXPECT_EQ(list.indexOf(QStringLiteral("B")), 1);
    EXPECT_EQ(list.indexOf(QStringLiteral("b")), -1) << "names compare exactly";
    // Returns the position the pair had, or -1 when the name is not there.
    EXPECT_EQ(list.remove(QStringLiteral("B")), 1);
    EXPECT_EQ(list.remove(QStringLiteral("B")), -1);
    TSQLParams params;
    EXPECT_EQ(list.getSetText(params), QStringLiteral("A=?, C=NULL"));
    EXPECT_EQ(params, TSQLParams{1});
    EXPECT_EQ(list.getNamesText(QStringLiteral("|")), QStringLiteral("A|C"));
    params.clear();
    EXPECT_EQ(list.getValuesText(QStringLiteral(", "), params), QStringLiteral("?, NULL"));
    // An empty name has neither a first nor a last character.
    TSQLFieldValueList where;
    where.put(QStringLiteral("A"), 1);
    where.put(QString(), 2);
    params.clear();
    // An extra condition of blanks only counts as none. The empty name is still joined with AND
    // and gets its "=".
    EXPECT_EQ(where.getWhereText(QStringLiteral("  "), {}, params), QStringLiteral("A=? AND =?"));
    params.clear();
    // Unlike the name of a pair, an extra condition is joined with AND even when it starts with a
    // space; the space is kept, so two follow the AND.
    EXPECT_EQ(where.getWhereText(QStringLiteral(" X=1"), {}, params), QStringLiteral("A=? AND =? AND  X=1"));
}

TEST_F(SQLBuilderTest, InConditionBindsItsValues)
{
    // The values travel as parameters: lists of any length make one statement text, so the
    // prepared statement is reused instead of a new one per list.
    TSQLParams params;
    // An empty list gives an empty text, which restricts nothing: a caller that wants no rows for
    // it must handle that case before.
    EXPECT_EQ(SQLInCondition(QStringLiteral("STATE"), {}, params), QString());
    EXPECT_TRUE(params.isEmpty());
    EXPECT_EQ(SQLInCondition(QStringLiteral("STATE"), {1}, params), QStringLiteral(" STATE=? "));
    EXPECT_EQ(params, (TSQLParams{1}));
    params.clear();
    // Two values and three give one text, so the number of question marks does not depend on the
    // length of the list.
    const QString three = SQLInCondition(QStringLiteral("STATE"), {1, -2, 3}, params);
    TSQLParams other;
    EXPECT_EQ(SQLInCondition(QStringLiteral("STATE"), {4, 5}, other), three) << "the same text for every list";
    EXPECT_FALSE(three.contains(QLatin1Char('1')));
    Seed();
    struct
    {
        // No seeded row has the state 9 or -7. A repeated value does not repeat its row, and a
        // list that matches nothing gives no rows.
        QList<int> States;
        QString Ids;
    } cases[] = {{{1, 3}, "2,4,5"}, {{2}, "3"}, {{2, 2, 9}, "3"}, {{-7, 9}, ""}};
    for (const auto &c : cases) {
        TSQLParams p;
        // The condition brings a space at each end, so it can stand directly between WHERE and
        // ORDER BY.
        const QString sql = QStringLiteral("SELECT ID FROM MSG WHERE") + SQLInCondition(QStringLiteral("STATE"), c.States, p) + QStringLiteral("ORDER BY ID");
        EXPECT_EQ(Column({sql, p}), c.Ids);
    }
}

TEST_F(SQLBuilderTest, PuttingANameAgainKeepsTheOthersFindable)
{
    TSQLFieldValueList list;
    for (int i = 0; i < 40; ++i)
        list.put(QStringLiteral("C%1").arg(i), i);
    list.put(QStringLiteral("C5"), 500); // moves to the end
    // C10 was put at position 10 and moved up by one when C5 left its place before it.
    EXPECT_EQ(list.remove(QStringLiteral("C10")), 9);
    TSQLFieldValue pair;
    // Extracting hands the pair over and takes it out of the list, so the second call finds
    // nothing.
    EXPECT_TRUE(list.extract(QStringLiteral("C0"), pair));
    EXPECT_FALSE(list.extract(QStringLiteral("C0"), pair));
    ASSERT_EQ(list.count(), 38);
    // After the move and the two removals, looking up each name must still give the position where
    // its pair now stands.
    for (int i = 0; i < list.count(); ++i)
        EXPECT_EQ(list.indexOf(list.item(i).FFieldName), i) << i;
    EXPECT_EQ(list.item(list.count() - 1).FParam, QVariant(500));
    EXPECT_EQ(list.indexOf(QStringLiteral("C10")), -1);
}

} // namespace
