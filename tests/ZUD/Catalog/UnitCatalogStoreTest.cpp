/*
 * Checks the path of catalogue messages from bytes to database and memory. DecodeCatalogMessage
 * turns a message into operation objects, MergeCatalogOperations joins those on one element and
 * puts them in writing order, and TStoreCatalogClient queues them and writes them as one batch.
 * The order of calls is AddMsg, StoreBatch, then StorePhoneRows where phone numbers are wanted,
 * then NotifyCashAndClearStoredList. Between StoreBatch and that last call the stored list holds
 * what was really written, with final codes, and memory is updated from it. A batch that fails
 * leaves the list empty, so database and memory stay in step.
 */
#include "ZUD/Catalog/UnitCatalogStore.h"

#include "CatalogFixture.h"
#include "CatalogMsgBuilder.h"

#include "SDK/UnitDbBridges.h"
#include "platform/DateTime.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace {

using namespace catmsg;

// ---------------------------------------------------------------- decoding

struct TDecodeCase
{
    const char *what;
    QByteArray message;
    // Decides where the operations begin: at byte 20 for the main type 1006, at byte 4 for the
    // other type used here, 200.
    Cardinal type;
    int decoded;   // operations decoded
    int dropped;   // lines about dropped operations
};

TEST(CatalogDecodeTest, EveryLengthIsCheckedAgainstTheBytesThere)
{
    const QByteArray el = ElementOp(1, 5, 2, "Иванов", "<a>1</a>");
    const QByteArray link = LinkOp(1, 1, 1, 5, 2, 1);
    QByteArray lyingText = ElementOp(1, 6, 2, "N", "C");
    // An element operation has a 4-byte header, then the element id, the catalogue id and the name
    // length, four bytes each, low byte first. The name length thus fills bytes 12 to 15: byte 12
    // makes it 100, and 0xff in byte 15 below sets its sign.
    lyingText[12] = 100; // name length 100 in an operation of 14 data bytes
    QByteArray negativeText = ElementOp(1, 6, 2, "N", "C");
    negativeText[15] = '\xff'; // name length -…
    const QByteArray shortFixed = Op(1, 2, QByteArray("\x05\x00\x00\x00", 4)); // element id only
    QByteArray pastEnd = LinkOp(1, 1, 1, 5, 2, 1);
    pastEnd[2] = 60; // data length 60, 20 bytes there
    // Two kinds of damage are told apart. A bad field inside an operation loses that operation
    // alone, because its data length still shows where the next one starts: the link after the
    // lying name is decoded. An unknown table, a cut header or a data length past the end gives no
    // place to go on from, so the rest is given up with one line: of element, table 4, element
    // just the first counts. An empty message is reported, while a bare header is a valid message
    // with no operations.
    const TDecodeCase cases[] = {
        {"valid, main type", Message({el, link}), 1006, 2, 0},
        {"valid, other type starts at 4", Message({el, link}, 200), 200, 2, 0},
        {"main type read from offset 4 finds garbage", Message({el}, 200), 1006, 0, 1},
        {"unknown table ends the message", Message({el, Op(1, 4, QByteArray(4, 0)), el}), 1006, 1, 1},
        {"text length beyond the operation", Message({lyingText, link}), 1006, 1, 1},
        {"negative text length", Message({negativeText, link}), 1006, 1, 1},
        {"fixed fields beyond the operation", Message({shortFixed, el}), 1006, 1, 1},
        {"data length beyond the message", Message({el, pastEnd}), 1006, 1, 1},
        {"header cut off", Message({el}) + QByteArray("\x01\x02", 2), 1006, 1, 1},
        {"message shorter than its header", QByteArray("\x01\x00", 2), 200, 0, 1},
        {"main message shorter than 20", QByteArray(10, 0), 1006, 0, 1},
        {"empty message", QByteArray(), 200, 0, 1},
        {"only a header", Message({}, 200), 200, 0, 0},
        {"link data cut short", Message({Op(1, 3, QByteArray(19, 1)), link}), 1006, 1, 1},
        {"catalogue delete has only its id", Message({CatalogOp(3, 7), CatalogOp(1, 7, "x", "y")}), 1006, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TCatalogStoreObjects out;
        QStringList dropped;
        // The return value has to equal the number of objects added to the list, and each case
        // expects its dropped lines counted apart from it.
        EXPECT_EQ(DecodeCatalogMessage(c.message, 1, 2, 3, c.type, 0, out, &dropped), c.decoded);
        EXPECT_EQ(static_cast<int>(out.size()), c.decoded);
        EXPECT_EQ(dropped.size(), c.dropped) << dropped.join("\n").toStdString();
    }
}

TEST(CatalogDecodeTest, CatalogueIdsOutsideTheirRangeAndSelfLinksAreRefused)
{
    // Catalogue ids go from 1 to 255; what a server sends outside them never reaches the
    // database. Each message: a refused operation, then a valid one that still counts.
    const QByteArray valid = ElementOp(1, 5, 2, "N", "");
    struct TCase
    {
        const char *what;
        QByteArray op;
        bool refused;
    };
    // Both edges are tried from both sides: 0 and 256 are refused, 1 and 255 pass. A delete is
    // held to the same range as an add. An element is known by its id together with its catalogue,
    // so 5:2 linked to 5:2 is a self link, while 5:1 to 5:2 joins two different elements.
    const TCase cases[] = {
        {"catalogue 0", CatalogOp(1, 0, "x", ""), true},
        {"catalogue -1", CatalogOp(2, -1, "x", ""), true},
        {"catalogue 256", CatalogOp(1, 256, "x", ""), true},
        {"catalogue 256 deleted", CatalogOp(3, 256), true},
        {"element in catalogue 0", ElementOp(1, 5, 0, "x", ""), true},
        {"element in catalogue -5", ElementOp(2, 5, -5, "x", ""), true},
        {"element in catalogue 256", ElementOp(1, 5, 256, "x", ""), true},
        {"element in catalogue 100000", ElementOp(3, 5, 100000), true},
        {"link from catalogue 0", LinkOp(1, 1, 0, 5, 2, 1), true},
        {"link to catalogue 300", LinkOp(1, 1, 1, 5, 300, 1), true},
        {"element linked to itself", LinkOp(1, 5, 2, 5, 2, 1), true},
        {"catalogue 1", CatalogOp(1, 1, "x", ""), false},
        {"catalogue 255", CatalogOp(1, 255, "x", ""), false},
        {"element in catalogue 255", ElementOp(1, 5, 255, "x", ""), false},
        {"same element id in two catalogues", LinkOp(1, 5, 1, 5, 2, 1), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TCatalogStoreObjects out;
        QStringList dropped;
        // The valid element after it is decoded either way, so a refused operation gives a count
        // of 1 and an accepted one 2.
        EXPECT_EQ(DecodeCatalogMessage(Message({c.op, valid}), 1, 2, 3, 1006, 0, out, &dropped), c.refused ? 1 : 2);
        EXPECT_EQ(dropped.size(), c.refused ? 1 : 0);
    }
}

TEST(CatalogDecodeTest, FieldsAndOriginOfEachKind)
{
    TCatalogStoreObjects out;
    const QByteArray m = Message({CatalogOp(1, 7, "Кат", "<c>1</c>"), ElementOp(2, 5, 2, "Иванов", "<a>1</a>"), ElementOp(3, 6, 1),
                                  LinkOp(1, 1, 1, 5, 2, 1)});
    // The numbers 11, 22 and 33 come back as serial, number and date. The 10 is the arrival
    // position of the first operation, so the element, second in the message, gets 11. The rewrite
    // appends the element id: element 5 of catalogue 2 ends in 5, while element 6 of catalogue 1
    // keeps its empty content instead of turning into 6.
    ASSERT_EQ(DecodeCatalogMessage(m, 11, 22, 33, 1006, 10, out, nullptr,
                                   [](Integer aElID, const QString &aContent) { return aContent + QString::number(aElID); }),
              4);
    auto *cat = dynamic_cast<TCatalogStoreObject *>(out[0].get());
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->CatID(), 7);
    EXPECT_EQ(cat->ElName(), "Кат");
    EXPECT_EQ(cat->ElContent(), "<c>1</c>");
    EXPECT_EQ(cat->Header().QTType, 5);
    auto *el = dynamic_cast<TElementStoreObject *>(out[1].get());
    ASSERT_TRUE(el);
    EXPECT_EQ(el->OpCode(), CATOP_CHANGE);
    EXPECT_EQ(el->ElID(), 5);
    EXPECT_EQ(el->ElCatID(), 2);
    EXPECT_EQ(el->ElName(), "Иванов");
    EXPECT_EQ(el->ElContent(), "<a>1</a>5"); // users' contents go through the rewrite
    EXPECT_EQ(el->SerID(), 11);
    EXPECT_EQ(el->NumID(), 22u);
    EXPECT_EQ(el->DateAdd(), 33u);
    EXPECT_EQ(el->MsgType(), 1006u);
    EXPECT_EQ(el->Index(), 11);
    auto *del = dynamic_cast<TElementStoreObject *>(out[2].get());
    ASSERT_TRUE(del);
    EXPECT_EQ(del->ElContent(), ""); // catalogue 1: kept as received
    auto *link = dynamic_cast<TLinkStoreObject *>(out[3].get());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->ElID1(), 1);
    EXPECT_EQ(link->ElCatID1(), 1);
    EXPECT_EQ(link->ElID2(), 5);
    EXPECT_EQ(link->ElCatID2(), 2);
    EXPECT_EQ(link->Tag(), 1);
    // CCount is the length of the content after the rewrite: eight characters of the tag plus the
    // appended 5 make 9.
    EXPECT_EQ(el->GetReport(), "MOD:ELM Msg[11:22] DATE=33 State=0 5:2 Name=Иванов CCount=9");
    EXPECT_EQ(link->GetReport(), "ADD:LNK Msg[11:22] DATE=33 FCatID1=1 FElID1=1 FCatID2=2 FElID2=5");
}

// ---------------------------------------------------------------- merging

struct TMerged
{
    // A flat copy of one merged operation. What id holds depends on the table: the element, the
    // catalogue, or for a link its second element. The state is filled for elements and stays 0
    // for the rest.
    Byte table, code;
    Integer id, state;
    QString name;
};

std::vector<TMerged> Merge(std::initializer_list<QByteArray> aOps)
{
    TCatalogStoreObjects objs;
    DecodeCatalogMessage(Message(aOps), 1, 1, 100, 1006, 0, objs);
    std::vector<TMerged> out;
    // The merged list holds plain pointers to objects that objs owns, so their values are copied
    // out before objs goes at the end of the function.
    for (TCustomCatalogStoreObject *o : MergeCatalogOperations(objs)) {
        TMerged m{o->OpTable(), o->OpCode(), 0, 0, o->ElName()};
        if (auto *el = dynamic_cast<TElementStoreObject *>(o)) {
            m.id = el->ElID();
            m.state = el->ElState();
        } else if (auto *c = dynamic_cast<TCatalogStoreObject *>(o)) {
            m.id = c->CatID();
        } else if (auto *l = dynamic_cast<TLinkStoreObject *>(o)) {
            m.id = l->ElID2();
        }
        out.push_back(m);
    }
    return out;
}

TEST(CatalogMergeTest, OperationsOnOneElementBecomeOne)
{
    // add + change: one add with the change's data
    auto r = Merge({ElementOp(1, 5, 2, "a"), ElementOp(2, 5, 2, "b")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, CATOP_ADD);
    EXPECT_EQ(r[0].name, "b");
    // change + delete: the change, marked deleted
    r = Merge({ElementOp(2, 5, 2, "b"), ElementOp(3, 5, 2)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, CATOP_CHANGE);
    EXPECT_EQ(r[0].state, 1);
    EXPECT_EQ(r[0].name, "b");
    // delete + add: only the add, live
    r = Merge({ElementOp(3, 5, 2), ElementOp(1, 5, 2, "c")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, CATOP_ADD);
    EXPECT_EQ(r[0].state, 0);
    // delete + change: the change is dropped
    r = Merge({ElementOp(3, 5, 2), ElementOp(2, 5, 2, "d")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, CATOP_DELETE);
    // a catalogue delete is neither written nor merged
    r = Merge({CatalogOp(3, 7)});
    // The decoder accepts such an operation and counts it; it is the merge that leaves it out.
    EXPECT_TRUE(r.empty());
    // links are never merged; different elements stay apart, in target order
    r = Merge({LinkOp(1, 1, 1, 5, 2, 1), LinkOp(1, 1, 1, 5, 2, 1), ElementOp(1, 9, 2, "x"), ElementOp(1, 4, 2, "y")});
    // The links came first but are written after the elements, and element 4 goes before 9
    // although it arrived later. Both equal links are still here, since a repeated link is dropped
    // later, when the batch is written.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].id, 4);
    EXPECT_EQ(r[1].id, 9);
    EXPECT_EQ(r[2].table, CATTBL_LINK);
    EXPECT_EQ(r[3].table, CATTBL_LINK);
}

TEST(CatalogMergeTest, MessagesMergeByDateEvenAgainstTheirArrival)
{
    // Changes to one element from two messages: the date decides which is applied last,
    // whichever message came first; equal dates keep the arrival order.
    struct TCase
    {
        Cardinal firstDate, secondDate;
        const char *kept;
    };
    // With 200 and 100 the first message is the later one, so its name is applied last and stays.
    // With 100 twice the arrival positions 0 and 1, passed to the decoder below, decide for the
    // second. The last pair puts dates far apart, 2147483392 against 5, and the larger must still
    // win.
    for (const TCase &c : {TCase{200, 100, "первое"}, TCase{100, 200, "второе"}, TCase{100, 100, "второе"},
                           TCase{0x7fffff00u, 5, "первое"}}) {
        TCatalogStoreObjects objs;
        DecodeCatalogMessage(Message({ElementOp(2, 5, 2, "первое")}), 1, 1, c.firstDate, 1006, 0, objs);
        DecodeCatalogMessage(Message({ElementOp(2, 5, 2, "второе")}), 1, 2, c.secondDate, 1006, 1, objs);
        const QList<TCustomCatalogStoreObject *> merged = MergeCatalogOperations(objs);
        ASSERT_EQ(merged.size(), 1) << c.firstDate << " " << c.secondDate;
        EXPECT_EQ(merged[0]->ElName(), QString::fromUtf8(c.kept)) << c.firstDate << " " << c.secondDate;
    }
}

// ---------------------------------------------------------------- storing

// The phones table of the history database.
const char kPhonesSchema[] =
    "CREATE TABLE PHONES (PH_IID INTEGER NOT NULL, PH_ELID INTEGER NOT NULL, PH_CATID INTEGER NOT NULL, PH_TYPE INTEGER, PH_DELST INTEGER,"
    " PH_NUMB TEXT COLLATE UNICASE, PH_NUMB7 TEXT COLLATE UNICASE, CONSTRAINT PHONESKEYS PRIMARY KEY (PH_IID, PH_ELID, PH_CATID))";

// Gives a test its own folder and an open store in it. Receive just queues; nothing reaches the
// database before StoreBatch.
class CatalogStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Reopen();
    }

    void Reopen()
    {
        // The assignment destroys a store that was there before the new one opens the same folder.
        FStore = std::make_unique<TStoreCatalogClient>();
        FStore->SetDbPath(FDir.path());
        ASSERT_TRUE(FStore->OpenDB());
    }

    // The message number and date are parameters so that a later batch can be told from an earlier
    // one and be dated after it.
    void Receive(std::initializer_list<QByteArray> aOps, Cardinal aNumID = 1, Cardinal aDate = 100)
    {
        const QByteArray m = Message(aOps);
        FStore->AddMsg(1, aNumID, aDate, 1006, m.constData(), static_cast<int>(m.size()));
    }

    int Int(const QString &aSql) { return FStore->DBBridge()->ExecuteGetOneInt(aSql, -1); }
    QString Str(const QString &aSql) { return FStore->DBBridge()->ExecuteGetOneStr(aSql, "<none>"); }

    // The stored list as (table, final code) pairs.
    std::vector<std::pair<int, int>> Stored() const
    {
        // Tables are 1 for catalogues, 2 for elements and 3 for links; codes are 1 for add, 2 for
        // change and 3 for delete. The codes are those left after writing, which can differ from
        // the ones received.
        std::vector<std::pair<int, int>> r;
        for (int i = 0; i < FStore->StoredList().Count(); ++i) {
            auto *o = static_cast<TCustomCatalogStoreObject *>(FStore->StoredList().Get(i));
            r.emplace_back(o->OpTable(), o->OpCode());
        }
        return r;
    }

    // Declared before the store, so the store and its database are gone when the folder is
    // removed.
    QTemporaryDir FDir;
    std::unique_ptr<TStoreCatalogClient> FStore;
};

TEST_F(CatalogStoreTest, ABatchIsWrittenAndTheCodesTellWhatHappened)
{
    EXPECT_TRUE(FStore->DBBridge()->DBFileName().endsWith("/DarvoCatalog.mdb"));
    Receive({CatalogOp(1, 7, "Кат", "<c/>"), ElementOp(1, 5, 2, "Иванов", "<x>1</x></edit>"), ElementOp(2, 6, 2, "Петров", "<x>2</x></edit>"),
             LinkOp(1, 1, 1, 5, 2, 1), LinkOp(1, 1, 1, 5, 2, 1)});
    int stored = 0;
    ASSERT_TRUE(FStore->StoreBatch(&stored));
    EXPECT_EQ(stored, 4); // the second add of the same link is dropped
    // The change of a missing element was written as an add, and is applied as one.
    EXPECT_EQ(Stored(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 1}, {3, 1}}));
    // Has to run between batches: it empties the stored list, so that what Stored() shows next
    // belongs to the next batch alone.
    FStore->NotifyCashAndClearStoredList();
    EXPECT_EQ(FStore->StoredList().Count(), 0);
    EXPECT_EQ(FStore->QueueCount(), 0);

    EXPECT_EQ(Str("SELECT CAT_NAME FROM CATALOGS WHERE CAT_ID=7"), "Кат");
    EXPECT_EQ(Str("SELECT EL_NAME FROM ELEMENTS WHERE EL_CAT_ID=2 AND EL_ID=6"), "Петров");
    EXPECT_EQ(Int("SELECT EL_DATE FROM ELEMENTS WHERE EL_CAT_ID=2 AND EL_ID=6"), 100);
    EXPECT_EQ(Int("SELECT count(*) FROM LINKS"), 1);
    // A user's content is stored as the signed-in user may see it, stamped with its receipt.
    EXPECT_TRUE(FStore->ADOGetElementContent(5, 2).startsWith("<x>1</x><last_date_modified>"));
    // There is no element 5 in catalogue 3, and a missing element gives an empty text.
    EXPECT_EQ(FStore->ADOGetElementContent(5, 3), "");

    // The next pass: an add of a row that is there becomes a change; a quote in a name
    // is only a character.
    Receive({CatalogOp(1, 7, "Кат2", ""), ElementOp(1, 5, 2, "O'Brien\"; DROP TABLE ELEMENTS", "<x>3</x></edit>"), ElementOp(3, 6, 2)}, 2, 200);
    ASSERT_TRUE(FStore->StoreBatch(&stored));
    // Catalogue 7 and element 5 were sent as adds but exist from the first batch, so their code is
    // now 2. The delete of element 6 keeps its code 3, yet its row stays: the delete sets EL_STATE
    // to 1 and moves the date to 200.
    EXPECT_EQ(Stored(), (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {2, 3}}));
    FStore->NotifyCashAndClearStoredList();
    EXPECT_EQ(Str("SELECT EL_NAME FROM ELEMENTS WHERE EL_CAT_ID=2 AND EL_ID=5"), "O'Brien\"; DROP TABLE ELEMENTS");
    EXPECT_EQ(Str("SELECT CAT_NAME FROM CATALOGS WHERE CAT_ID=7"), "Кат2");
    EXPECT_EQ(Int("SELECT EL_STATE FROM ELEMENTS WHERE EL_CAT_ID=2 AND EL_ID=6"), 1);
    EXPECT_EQ(Int("SELECT EL_DATE FROM ELEMENTS WHERE EL_CAT_ID=2 AND EL_ID=6"), 200);

    Integer elID = -1, catID = -1;
    // Looks through the given catalogues for a content with this text and reports the element
    // found through the last two arguments. When nothing is found they are reset, so the 5 left by
    // this call turns into 0 in the next.
    EXPECT_TRUE(FStore->ADOFindElementContent({1, 2}, "<x>3", elID, catID).startsWith("<x>3</x><last_date_modified>"));
    EXPECT_EQ(elID, 5);
    EXPECT_EQ(catID, 2);
    EXPECT_EQ(FStore->ADOFindElementContent({2}, "<x>2", elID, catID), ""); // deleted rows are not searched
    EXPECT_EQ(elID, 0);
    EXPECT_EQ(FStore->ADOFindElementContent({}, "<x>", elID, catID), "");
}

TEST_F(CatalogStoreTest, ElementTextsAreStoredExactlyAsDecoded)
{
    struct TCase
    {
        const char *what;
        QString name;
        QString content;
    };
    const TCase cases[] = {
        {"empty name and content", QString(), QString()},
        {"Cyrillic", QStringLiteral("Иванов"), QStringLiteral("<descr>Описание</descr>")},
        {"outside the BMP", QString::fromUtf16(u"\U0001D11E ноты"), QString::fromUtf16(u"<e>\U0001F600</e>")},
        {"an escape as written", QStringLiteral("a[\\u263A/]b"), QStringLiteral("<x>[\\u0041/]</x>")},
        {"a leading byte-order mark", QString(QChar(0xFEFF)) + QStringLiteral("m"), QStringLiteral("c")},
    };
    // Raised before use, so the cases get the ids 11 to 15 in the order of the table. The checks
    // after the loop name these ids, so a case put in the middle would shift them.
    int id = 10;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        // Added, then changed in the next batch: both statements of an element.
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass adds a hyphen to the name and the second leaves it off, so the change
            // really carries another text. Catalogue 3 is used because the contents of its
            // elements are not rewritten as those of users are.
            Receive({ElementOp(1, id, 3, c.name + (pass ? QStringLiteral("") : QStringLiteral("-")), c.content)}, 1 + pass, 100 + pass);
            int stored = 0;
            ASSERT_TRUE(FStore->StoreBatch(&stored));
            ASSERT_EQ(stored, 1);
            auto *el = static_cast<TElementStoreObject *>(FStore->StoredList().Get(0));
            EXPECT_EQ(el->OpCode(), pass ? CATOP_CHANGE : CATOP_ADD);
            const TSQLParams key = {id};
            // Compared with the decoded object and not with the text of the case, because decoding
            // may change a text, as it does with characters outside the BMP. The object has to be
            // read before the stored list is cleared.
            EXPECT_EQ(FStore->DBBridge()->ExecuteGetOneStr(QStringLiteral("SELECT EL_NAME FROM ELEMENTS WHERE EL_CAT_ID=3 AND EL_ID=?"), "<none>", key),
                      el->ElName());
            EXPECT_EQ(FStore->DBBridge()->ExecuteGetOneStr(QStringLiteral("SELECT EL_CONTENT FROM ELEMENTS WHERE EL_CAT_ID=3 AND EL_ID=?"), "<none>", key),
                      el->ElContent());
            // Adds up the columns that are NULL. An empty name or content must be stored as an
            // empty text, since a comparison with NULL in SQL is not true even for another empty
            // value.
            EXPECT_EQ(FStore->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT (EL_NAME IS NULL) + (EL_CONTENT IS NULL) FROM ELEMENTS WHERE EL_CAT_ID=3 AND EL_ID=?"), -1, key),
                      0);
            EXPECT_EQ(FStore->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT EL_DATE FROM ELEMENTS WHERE EL_CAT_ID=3 AND EL_ID=?"), -1, key), 100 + pass);
            FStore->NotifyCashAndClearStoredList();
        }
    }
    // Texts come through as decoded: a character outside the BMP kept as its escape.
    EXPECT_EQ(Str("SELECT EL_NAME FROM ELEMENTS WHERE EL_CAT_ID=3 AND EL_ID=12"), "Иванов");
    EXPECT_EQ(Str("SELECT EL_NAME FROM ELEMENTS WHERE EL_CAT_ID=3 AND EL_ID=13"), QStringLiteral("[\\u1D11E/] ноты"));
    EXPECT_EQ(Str("SELECT EL_NAME FROM ELEMENTS WHERE EL_CAT_ID=3 AND EL_ID=14"), QStringLiteral("a[\\u263A/]b"));
    EXPECT_EQ(Str("SELECT EL_NAME FROM ELEMENTS WHERE EL_CAT_ID=3 AND EL_ID=11"), "");
}

TEST_F(CatalogStoreTest, AMessageDecodedBeforehandIsQueuedAsIfDecodedInItsTurn)
{
    // Decoded apart (as a helper thread does) and taken in its turn: the same queue, the
    // same arrival positions and user contents as decoding it in place. The clock stands
    // still: a user content carries the time it was rewritten at.
    const TDateTime fixed = EncodeDate(2027, 1, 2) + EncodeTime(3, 4, 5, 0);
    // Set up before the clock is replaced, so the real clock comes back even if a failed ASSERT
    // leaves the test early.
    const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    SetNowOverride([fixed] { return fixed; });
    const QByteArray first = Message({ElementOp(1, 5, 2, "Иванов", "<x>1</x></edit>"), ElementOp(1, 7, 3, "Отдел", "<y/>")});
    QByteArray broken = ElementOp(1, 9, 2, "N", "C");
    broken[12] = 100; // a name longer than the operation
    const QByteArray second = Message({ElementOp(2, 6, 2, "Петров", "<x>2</x></edit>"), broken, LinkOp(1, 1, 1, 6, 2, 1)});
    auto queue = [&](bool aBeforehand) {
        TStoreCatalogClient store;
        store.AddMsg(1, 1, 100, 1006, first.constData(), static_cast<int>(first.size()));
        if (aBeforehand) {
            TCatalogStoreObjects objects;
            QStringList dropped;
            // Decoded with start position 0 and without a rewrite, so at this point the element
            // and the link have positions 0 and 1 and the content is as received. AddDecodedMsg
            // has to move them behind the two operations already queued, to 2 and 3, and rewrite
            // the user's content. The broken operation takes up no position.
            EXPECT_EQ(DecodeCatalogMessage(second, 1, 2, 200, 1006, 0, objects, &dropped), 2);
            EXPECT_EQ(dropped.size(), 1);
            store.AddDecodedMsg(objects, dropped);
            // The store takes the objects over and leaves the caller's list empty.
            EXPECT_TRUE(objects.empty());
        } else {
            store.AddMsg(1, 2, 200, 1006, second.constData(), static_cast<int>(second.size()));
        }
        EXPECT_EQ(store.QueueCount(), 4);
        std::vector<std::tuple<int, int, int, QString, Cardinal>> r;
        // Merges the queue into the stored list in writing order. It works without a database,
        // which this store never opens.
        store.PrepareToStore();
        for (int i = 0; i < store.StoredList().Count(); ++i) {
            const auto *o = static_cast<const TCustomCatalogStoreObject *>(store.StoredList().Get(i));
            r.emplace_back(o->Index(), o->OpTable(), static_cast<int>(o->NumID()), o->ElContent(), o->DateAdd());
        }
        return r;
    };
    const auto inPlace = queue(false);
    const auto beforehand = queue(true);
    ASSERT_EQ(inPlace.size(), 4u);
    EXPECT_EQ(beforehand, inPlace);
    // In writing order: the two user elements, the department, the link (arrival 3).
    EXPECT_EQ(std::get<0>(beforehand[1]), 2);
    EXPECT_EQ(std::get<0>(beforehand[3]), 3);
    // The user element of the second message had its content rewritten like the first's.
    EXPECT_TRUE(std::get<3>(beforehand[1]).startsWith("<x>2</x><last_date_modified>")) << std::get<3>(beforehand[1]).toStdString();
    EXPECT_TRUE(std::get<3>(beforehand[0]).startsWith("<x>1</x><last_date_modified>"));
    EXPECT_EQ(std::get<3>(beforehand[2]), "<y/>");
}

TEST_F(CatalogStoreTest, ChangeThenDeleteInOneBatchIsStoredDeleted)
{
    Receive({ElementOp(1, 5, 2, "a", "")});
    ASSERT_TRUE(FStore->StoreBatch());
    FStore->NotifyCashAndClearStoredList();
    Receive({ElementOp(2, 5, 2, "b", ""), ElementOp(3, 5, 2)}, 2, 150);
    ASSERT_TRUE(FStore->StoreBatch());
    // The two operations are written as one change that carries both the new name and the deleted
    // state, so the row ends up marked deleted but with the name b.
    ASSERT_EQ(FStore->StoredList().Count(), 1);
    auto *el = static_cast<TElementStoreObject *>(FStore->StoredList().Get(0));
    EXPECT_EQ(el->OpCode(), CATOP_CHANGE);
    EXPECT_EQ(el->ElState(), 1);
    EXPECT_EQ(Int("SELECT EL_STATE FROM ELEMENTS WHERE EL_ID=5"), 1);
    EXPECT_EQ(Str("SELECT EL_NAME FROM ELEMENTS WHERE EL_ID=5"), "b");
}

TEST_F(CatalogStoreTest, ABatchThatFailsMidwayLeavesTheDatabaseAsItWas)
{
    Receive({ElementOp(1, 5, 2, "a", ""), LinkOp(1, 1, 1, 5, 2, 0)});
    ASSERT_TRUE(FStore->StoreBatch());
    FStore->NotifyCashAndClearStoredList();
    // A statement in the middle of the next batch fails (not a key conflict).
    ASSERT_TRUE(FStore->DBBridge()->ExecuteSQL("CREATE TRIGGER FAIL_ONE BEFORE INSERT ON ELEMENTS WHEN NEW.EL_ID=50 BEGIN SELECT RAISE(ABORT, 'disk on fire'); END"));
    // The change of element 5 comes before the failing element 50 in writing order, and element 60
    // and the link delete come after it. The checks below therefore cover a statement that had
    // already run as well as those still to come.
    Receive({ElementOp(2, 5, 2, "changed", ""), ElementOp(1, 50, 2, "fails", ""), ElementOp(1, 60, 2, "after", ""), LinkOp(3, 1, 1, 5, 2, 0)}, 2);
    int stored = -1;
    EXPECT_FALSE(FStore->StoreBatch(&stored));
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(FStore->StoredList().Count(), 0); // nothing to apply in memory
    // The failed operations do not stay queued, so the next StoreBatch does not run into the same
    // error again.
    EXPECT_EQ(FStore->QueueCount(), 0);
    EXPECT_EQ(Str("SELECT EL_NAME FROM ELEMENTS WHERE EL_ID=5"), "a");
    EXPECT_EQ(Int("SELECT count(*) FROM ELEMENTS"), 1);
    EXPECT_EQ(Int("SELECT count(*) FROM LINKS"), 1);

    // The bridge is free again and the next batch goes through.
    ASSERT_TRUE(FStore->DBBridge()->ExecuteSQL("DROP TRIGGER FAIL_ONE"));
    Receive({ElementOp(1, 60, 2, "after", "")}, 3);
    EXPECT_TRUE(FStore->StoreBatch());
    EXPECT_EQ(Int("SELECT count(*) FROM ELEMENTS"), 2);
}

TEST_F(CatalogStoreTest, ALinkThatWouldCloseALoopIsNotStored)
{
    // 1:1 is the parent of 10:2, which is the parent of 2:3.
    Receive({LinkOp(1, 1, 1, 10, 2, 1), LinkOp(1, 10, 2, 2, 3, 1)});
    int stored = 0;
    ASSERT_TRUE(FStore->StoreBatch(&stored));
    // A link names the parent first and the child second. The chain 1:1, 10:2, 2:3 has no loop, so
    // both links are written.
    EXPECT_EQ(stored, 2);
    FStore->NotifyCashAndClearStoredList();
    // A descendant as a parent, alone and in a batch of its own with a link that is fine;
    // and two links of one batch that point at each other: the first written stays.
    Receive({LinkOp(1, 2, 3, 1, 1, 0), LinkOp(1, 1, 1, 2, 3, 0)}, 2);
    // 2:3 as the parent of 1:1 would close the chain and is refused. 1:1 as a direct parent of 2:3
    // is a second way down to the same element, not a loop, and is stored.
    ASSERT_TRUE(FStore->StoreBatch(&stored));
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(Int("SELECT count(*) FROM LINKS WHERE LINK_CAT_ID_1=3 AND LINK_EL_ID_1=2"), 0);
    FStore->NotifyCashAndClearStoredList();
    Receive({LinkOp(1, 7, 5, 8, 5, 0), LinkOp(1, 8, 5, 7, 5, 0)}, 3);
    ASSERT_TRUE(FStore->StoreBatch(&stored));
    // The refused link closes a loop with one written moments before, so the check has to take in
    // links of the same batch. In total 2 + 1 + 1 links remain.
    EXPECT_EQ(stored, 1);
    FStore->NotifyCashAndClearStoredList();
    EXPECT_EQ(Int("SELECT count(*) FROM LINKS"), 4);
}

TEST_F(CatalogStoreTest, PhoneNumbersOfPeopleAndOrganisationsGoToThePhonesTable)
{
    TADOSimpleBridge phones(FDir.filePath("history.mdb"));
    ASSERT_TRUE(phones.TryOpenDB(false));
    ASSERT_TRUE(phones.ExecuteSQL(kPhonesSchema));
    FStore->SetPhonesBridge(&phones);
    Receive({ElementOp(1, 5, 2, "a", "<defaultphone>cellular</defaultphone><user_phone>8 (495) 123-45-67 д 12, +7 495 7654321</user_phone>"
                                     "<cellular>+7 916 000-00-01</cellular></edit><f right=\"30\"><internal_number>1001</internal_number></f>"),
             ElementOp(1, 9, 1, "Org", "<phone>84950000000</phone><subnumber>55</subnumber>"), ElementOp(1, 3, 7, "s", "<phone>1</phone>")});
    ASSERT_TRUE(FStore->StoreBatch());
    // StoreBatch does not write the phone numbers itself. This is a step of its own, taken after
    // the batch is in and before the stored list is cleared.
    FStore->StorePhoneRows();
    FStore->NotifyCashAndClearStoredList();
    auto rows = [&phones](int aElID, int aCatID) {
        TBridgeSelect q(&phones);
        q.Execute(QStringLiteral("SELECT PH_IID, PH_TYPE, PH_DELST, PH_NUMB, PH_NUMB7 FROM PHONES WHERE PH_ELID=? AND PH_CATID=? ORDER BY PH_IID"),
                  {aElID, aCatID});
        QStringList out;
        for (; !q.Eof(); q.MoveNext())
            out << QStringLiteral("%1:%2:%3:%4:%5").arg(q.GetIntField(0)).arg(q.GetIntField(1)).arg(q.GetIntField(2)).arg(q.GetStrField(3), q.GetStrField(4));
        return out;
    };
    // A row reads position, type, deleted mark, number and last seven digits. The cellular number,
    // which defaultphone names, has position 0. The user_phone text is split at the comma into two
    // rows; in its first part the spaces, brackets and hyphens go and the extension is joined with
    // #, so 8 (495) 123-45-67 with extension 12 becomes 84951234567#12. The seven digits are taken
    // from before the #.
    EXPECT_EQ(rows(5, 2), (QStringList{"0:3:0:79160000001:0000001", "1:2:0:1001:1001", "2:4:0:84951234567#12:1234567", "3:4:0:74957654321:7654321"}));
    EXPECT_EQ(rows(9, 1), (QStringList{"0:4:0:84950000000:0000000", "1:0:0:55:55"}));
    // Elements of catalogue 7 put nothing into the phones table even when their content has a
    // phone tag.
    EXPECT_TRUE(rows(3, 7).isEmpty());

    // A change replaces the numbers; a delete marks them.
    Receive({ElementOp(2, 5, 2, "a", "<cellular>111</cellular></edit>")}, 2);
    ASSERT_TRUE(FStore->StoreBatch());
    FStore->StorePhoneRows();
    FStore->NotifyCashAndClearStoredList();
    // The new content has one number, so the other three rows of the element are gone and not just
    // marked.
    EXPECT_EQ(rows(5, 2), (QStringList{"0:3:0:111:111"}));
    Receive({ElementOp(3, 5, 2)}, 3);
    ASSERT_TRUE(FStore->StoreBatch());
    FStore->StorePhoneRows();
    FStore->NotifyCashAndClearStoredList();
    EXPECT_EQ(rows(5, 2), (QStringList{"0:3:1:111:111"}));
    // The bridge is local to this test and the store outlives it, so the store has to let go of it
    // first.
    FStore->SetPhonesBridge(nullptr);
}

// The phone rows are in another database than the batch: they are written only once the
// batch is committed, so a batch its caller undoes leaves no numbers behind.
TEST_F(CatalogStoreTest, PhoneRowsWaitForTheBatchToBeCommitted)
{
    TADOSimpleBridge phones(FDir.filePath("history.mdb"));
    ASSERT_TRUE(phones.TryOpenDB(false));
    ASSERT_TRUE(phones.ExecuteSQL(kPhonesSchema));
    FStore->SetPhonesBridge(&phones);
    auto rows = [&phones] { return phones.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM PHONES"), -1); };

    // The caller's own transaction encloses the batch. StoreBatch reports success inside it, but
    // the rollback still takes the element away, so its result alone does not mean that the data
    // will stay.
    ASSERT_TRUE(FStore->DBBridge()->StartTransaction());
    Receive({ElementOp(1, 9, 1, "Org", "<phone>84950000000</phone>")});
    ASSERT_TRUE(FStore->StoreBatch());
    FStore->DBBridge()->RollbackTransaction();
    FStore->NotifyCashAndClearStoredList();
    EXPECT_EQ(Int("SELECT count(*) FROM ELEMENTS"), 0);
    EXPECT_EQ(rows(), 0);

    ASSERT_TRUE(FStore->DBBridge()->StartTransaction());
    Receive({ElementOp(1, 9, 1, "Org", "<phone>84950000000</phone>")}, 2);
    ASSERT_TRUE(FStore->StoreBatch());
    // The batch is written but not committed. A number stored now, in the other database, would
    // not be undone by a rollback in this one.
    EXPECT_EQ(rows(), 0);
    ASSERT_TRUE(FStore->DBBridge()->CommitTransaction());
    FStore->StorePhoneRows();
    FStore->NotifyCashAndClearStoredList();
    EXPECT_EQ(Int("SELECT count(*) FROM ELEMENTS"), 1);
    EXPECT_EQ(rows(), 1);
    FStore->SetPhonesBridge(nullptr);
}

// ---------------------------------------------------------------- memory and restart

namespace memtest {

// Adds memory to the path: the catalogues held by FClient have to show the same as its database
// after a stored batch, after a refused one and after a new start.
class CatalogStoreMemoryTest : public kyttest::CatalogFixture
{
protected:
    // Stores one received message into the database and applies it to memory, as a
    // receipt pass does.
    bool Pass(std::initializer_list<QByteArray> aOps, Cardinal aNumID)
    {
        const QByteArray m = Message(aOps);
        FClient->AddMsg(1, aNumID, 100 + aNumID, 1006, m.constData(), static_cast<int>(m.size()));
        const bool stored = FClient->StoreBatch();
        // Runs even when StoreBatch has failed: the stored list is empty then, so memory stays as
        // it was. CashStoredList has to come before the list is cleared, because it applies the
        // objects in that list.
        FClient->BeginUpdate();
        CashStoredList(*FClient, FClient->StoredList());
        FClient->NotifyCashAndClearStoredList();
        FClient->EndUpdate();
        return stored;
    }

    // What memory holds of some catalogues, one line per element.
    static QStringList Snapshot(TBaseCatalogClient &aClient, std::initializer_list<Integer> aCatIDs)
    {
        QStringList lines;
        for (Integer catID : aCatIDs) {
            // A catalogue that is not in memory adds no lines. Elements and their parents are
            // listed in the order memory keeps them, so two equal snapshots agree in that order
            // too, including which parent comes first.
            TBaseCatalog *cat = aClient.GetCatalogByID(catID);
            if (!cat)
                continue;
            for (int i = 0; i < cat->CountElements(); ++i) {
                TBaseElement *e = cat->GetElementByIndex(i);
                QString line = QStringLiteral("%1:%2 %3 del=%4 unknown=%5 parents=").arg(catID).arg(e->ElID()).arg(e->ElName()).arg(e->IsDeleted()).arg(e->IsUnknown());
                for (int p = 0; p < e->ParentsCount(); ++p)
                    line += QStringLiteral("%1:%2,").arg(e->GetParentByIndex(p)->CatID()).arg(e->GetParentByIndex(p)->ElID());
                lines << line;
            }
        }
        return lines;
    }
};

TEST_F(CatalogStoreMemoryTest, MemoryFollowsTheStoreAndARestartLoadsExactlyWhatWasStored)
{
    ASSERT_TRUE(Pass({ElementOp(1, 9, 1, "Ромашка", "<phone>1</phone>"), ElementOp(1, 8, 1, "Лютик", ""), ElementOp(1, 5, 2, "Иванов", "<a>1</a>"),
                      LinkOp(1, 9, 1, 5, 2, 0), LinkOp(1, 8, 1, 5, 2, 1), ElementOp(2, 6, 2, "Петров", ""), ElementOp(1, 4, 3, "Москва", "")},
                     1));
    // These pointers are used again after the following passes, so a change or delete must update
    // the element in place and not replace the object.
    TBaseElement *ivanov = FClient->GetElementByID(5, 2);
    ASSERT_TRUE(ivanov);
    ASSERT_TRUE(ivanov->FirstParent());
    EXPECT_EQ(ivanov->FirstParent()->ElID(), 8); // the main parent comes first
    EXPECT_EQ(ivanov->ParentsCount(), 2);
    TBaseElement *petrov = FClient->GetElementByID(6, 2); // a change of a missing element: added
    ASSERT_TRUE(petrov);
    EXPECT_FALSE(petrov->IsUnknown());
    EXPECT_FALSE(petrov->IsDeleted());

    // A change and a delete of one element in one batch: deleted in memory and on disk.
    ASSERT_TRUE(Pass({ElementOp(2, 6, 2, "Петров-2", ""), ElementOp(3, 6, 2), LinkOp(3, 9, 1, 5, 2, 0), ElementOp(3, 4, 3)}, 2));
    EXPECT_TRUE(petrov->IsDeleted());
    EXPECT_EQ(petrov->ElName(), "Петров-2");
    EXPECT_EQ(DB()->ExecuteGetOneInt("SELECT EL_STATE FROM ELEMENTS WHERE EL_CAT_ID=2 AND EL_ID=6", -1), 1);
    // The link to 9:1 was deleted, which leaves 8:1 as the one parent.
    EXPECT_EQ(ivanov->ParentsCount(), 1);
    EXPECT_TRUE(FClient->GetElementByID(4, 3)->IsDeleted());
    EXPECT_GE(FEndCash, 2);

    // A batch the database refuses changes nothing in memory either.
    ASSERT_TRUE(DB()->ExecuteSQL("CREATE TRIGGER FAIL_ONE BEFORE UPDATE ON ELEMENTS WHEN NEW.EL_ID=5 BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(Pass({ElementOp(1, 7, 2, "Новый", ""), ElementOp(2, 5, 2, "Иванов-2", "")}, 3));
    // Element 7 was not the one refused, but it shared a batch with the change of element 5 and is
    // therefore missing as well.
    EXPECT_EQ(FClient->GetElementByID(7, 2), nullptr);
    EXPECT_EQ(ivanov->ElName(), "Иванов");
    ASSERT_TRUE(DB()->ExecuteSQL("DROP TRIGGER FAIL_ONE"));

    const QStringList before = Snapshot(*FClient, {1, 2, 3});
    // 9:1, 8:1, 5:2, 6:2 and 4:3. The last two are deleted but still listed, so the restart has to
    // bring back deleted elements with their mark.
    EXPECT_EQ(before.size(), 5);

    // The next start.
    auto restarted = std::make_unique<TBaseCatalogClient>();
    restarted->SetDbPath(FDir.path());
    ASSERT_TRUE(restarted->OpenDB());
    restarted->LoadFromCatalog({1, 2, 3}, {1, 2, 3}, {1, 2, 3});
    EXPECT_EQ(Snapshot(*restarted, {1, 2, 3}), before);
}

} // namespace memtest

} // namespace
