// The notes store and its synchronisation: note places, the note message, the states a note
// goes through and what its rows hold, received versions (the newer wins, the loser is
// archived, everything recorded), and two machines of one user through the test server.
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/UnitComments.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr Cardinal kNoteUser = kyttest::kSessionUser;

// One machine of the user: its data folder, history database, session and notes.
struct TNoteMachine
{
    explicit TNoteMachine(const QString &aDir = QString())
    {
        if (!aDir.isEmpty())
            Path = aDir;
        db.OnUserChanged(Path, kNoteUser, false);
        notes = std::make_unique<TControlNotepad>();
        notes->NoteClock = [this] { return Clock; };
        notes->SetOnlineClient(&session);
        notes->SetBridge(db.Bridge());
        session.SetUser(kNoteUser, kyttest::kSessionPassword);
    }
    ~TNoteMachine()
    {
        Disconnect();
        notes.reset();
    }
    void Connect(quint16 aPort)
    {
        if (!Connected) {
            session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aPort, true);
            Connected = true;
        }
        session.SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return session.IsOnline(); }, 20000));
        notes->StartSession();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return notes->OnlineState() == nosOnline; }, 20000));
    }
    void Disconnect()
    {
        notes->EndSession();
        session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
    }
    int Int(const QString &aSQL) { return db.Bridge()->ExecuteGetOneInt(aSQL, -1); }
    QString Str(const QString &aSQL) { return db.Bridge()->ExecuteGetOneStr(aSQL, QStringLiteral("<none>")); }
    QString Content(Cardinal aID)
    {
        Byte type = 0;
        QString content;
        return notes->ADOGetNoteContent(aID, type, content) ? content : QStringLiteral("<none>");
    }
    TOneNote *NewNote()
    {
        return notes->OnCreateNewNote(ncYellow, 0, nullptr, nullptr, nullptr, false, QString(), QString());
    }
    bool Save(TOneNote *aNote, const QString &aText)
    {
        return notes->ADOStoreNoteContent(aNote, static_cast<Cardinal>(Clock), kNoteContentBBCode, aNote->Caption(), aText,
                                          true);
    }

    QTemporaryDir dir;
    QString Path = dir.path();
    THistoryDatabase db;
    TOnlineClient session{nullptr};
    std::unique_ptr<TControlNotepad> notes;
    Int64 Clock = 1000;
    bool Connected = false;
};

// The folder as a process killed at this moment leaves it: every file copied as it stands
// on disk (the database and its write-ahead journal; a batch not committed is not in them).
void SnapshotFolder(const QString &aFrom, const QString &aTo)
{
    const QDir from(aFrom);
    for (const QString &name : from.entryList(QDir::Files))
        QFile::copy(from.filePath(name), QDir(aTo).filePath(name));
}

QByteArray NoteMsg(Byte aKind, Cardinal aID, Cardinal aDate, const QString &aCaption, const QString &aContent)
{
    return BuildNoteMessage(TNoteMessage{aKind, aID, aDate, aCaption, kNoteContentBBCode, aContent});
}

} // namespace

TEST(NotePlacesTest, PositionTextsBothWays)
{
    TOneNote note;
    note.SetDesktopID(5);
    note.SetDeskPosition(tdmSectors, MakeDesktopCoord(2, 0, 3));
    note.SetSmallPos(QPoint(7, 8));
    EXPECT_EQ(note.PosToStr(), QStringLiteral("5:-1:-1:-1:-1:2:0:3"));
    EXPECT_EQ(note.PosChangeCount(), 3);
    // Other display modes do not move the cell.
    note.SetDeskPosition(tdmReport, MakeDesktopCoord(9, 9, 9));
    EXPECT_TRUE(SameDesktopCoord(note.Cell(), MakeDesktopCoord(2, 0, 3)));

    struct
    {
        const char *Text;
        Integer Desk;
        TDesktopCoord Cell;
        QPoint Large;
    } const cases[] = {
        {"5:-1:-1:-1:-1:2:0:3", 5, {2, 0, 3}, {-1, -1}},
        {"4:10:20", 4, {-1, -1, -1}, {10, 20}},
        {"", 0, {-1, -1, -1}, {-1, -1}},
        {"x:1:y:-1:-1:1:2", 0, {1, 2, -1}, {1, -1}},
    };
    for (const auto &c : cases) {
        TOneNote n;
        n.PosFromStr(QString::fromLatin1(c.Text), false);
        EXPECT_EQ(n.DesktopID(), c.Desk) << c.Text;
        EXPECT_TRUE(SameDesktopCoord(n.Cell(), c.Cell)) << c.Text;
        EXPECT_EQ(n.LargePos(), c.Large) << c.Text;
        EXPECT_FALSE(n.SectorPositionChanged()) << c.Text;
    }
    // Read as new, every difference counts.
    TOneNote n;
    n.PosFromStr(QStringLiteral("0:-1:-1:-1:-1:1:1:1"), true);
    EXPECT_EQ(n.PosChangeCount(), 1);
}

TEST(NoteMessageTest, WrittenByteForByteAndReadBack)
{
    const QByteArray changed = NoteMsg(kNoteKindChanged, 0x01020304, 0x0A0B0C0D, QStringLiteral("Ab"), QStringLiteral("x"));
    EXPECT_EQ(changed.toHex(), QByteArray("0101007b"
                                          "04030201"
                                          "0d0c0b0a"
                                          "02000000"
                                          "4162"
                                          "01"
                                          "01000000"
                                          "78"));
    EXPECT_EQ(NoteMsg(kNoteKindDeleted, 7, 99, QStringLiteral("a"), QStringLiteral("b")).toHex(),
              QByteArray("0101007c07000000"));

    TNoteMessage m;
    bool idRead = false;
    QString error;
    const QString caption = QStringLiteral(u"Заметка ✓ 𝄞");
    ASSERT_EQ(ReadNoteMessage(NoteMsg(kNoteKindNew, 9, 10, caption, QStringLiteral(u"[b]текст[/b]")), m, idRead, error),
              nmrRead);
    EXPECT_EQ(m.Kind, kNoteKindNew);
    EXPECT_EQ(m.ID, 9u);
    EXPECT_EQ(m.DateMod10, 10u);
    EXPECT_EQ(m.Caption, caption);
    EXPECT_EQ(m.Content, QStringLiteral(u"[b]текст[/b]"));

    QByteArray foreign = changed;
    foreign[3] = char(125);
    EXPECT_EQ(ReadNoteMessage(foreign, m, idRead, error), nmrForeign);
    foreign = changed;
    foreign[0] = 2;
    EXPECT_EQ(ReadNoteMessage(foreign, m, idRead, error), nmrForeign);
    // A sized text longer than what is left.
    QByteArray cut = changed;
    cut[12] = char(0x40);
    EXPECT_EQ(ReadNoteMessage(cut, m, idRead, error), nmrBroken);
    EXPECT_TRUE(idRead);
    EXPECT_EQ(m.ID, 0x01020304u);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadNoteMessage(changed.left(3), m, idRead, error), nmrBroken);
    EXPECT_FALSE(idRead);
}

// A note whose text begins with U+FEFF (or holds nothing else) comes back as it was: only the
// wire's own mark is taken off.
TEST(ControlNotepadTest, ATextBeginningWithAByteOrderMarkKeepsIt)
{
    const QString cases[] = {QStringLiteral(u"\uFEFFx"), QStringLiteral(u"\uFEFF"), QStringLiteral(u"\uFEFF\uFEFFтекст"),
                             QStringLiteral(u"x\uFEFF"), QStringLiteral(u"\uFEFF[b]b[/b]")};
    for (const QString &text : cases) {
        TNoteMessage m;
        bool idRead = false;
        QString error;
        ASSERT_EQ(ReadNoteMessage(NoteMsg(kNoteKindChanged, 5, 6, text, text), m, idRead, error), nmrRead);
        EXPECT_EQ(m.Caption, text) << text.size();
        EXPECT_EQ(m.Content, text) << text.size();
    }
}

TEST(ControlNotepadTest, StatesAndRowsAcrossARestart)
{
    QTemporaryDir dir;
    Cardinal kept = 0;
    Cardinal gone = 0;
    {
        TNoteMachine m(dir.path());
        TOneNote *a = m.NewNote();
        TOneNote *b = m.NewNote();
        ASSERT_TRUE(a && b);
        // Notes made in one second get consecutive ids, and captions of their own.
        EXPECT_EQ(a->ID(), 1000u);
        EXPECT_EQ(b->ID(), 1001u);
        EXPECT_EQ(a->Caption(), QStringLiteral("Новая заметка 1"));
        EXPECT_EQ(b->Caption(), QStringLiteral("Новая заметка 2"));
        EXPECT_EQ(m.Int("SELECT NT_STATE FROM NOTES WHERE NT_ID=1000"), nsNone);
        // Made and deleted before it was saved: no row is left.
        m.notes->DeleteNote(a);
        EXPECT_EQ(a->State(), nsDeleted);
        EXPECT_EQ(m.Int("SELECT COUNT(*) FROM NOTES WHERE NT_ID=1000"), 0);
        // Saved twice while offline: created, then edited.
        ASSERT_TRUE(m.Save(b, QStringLiteral("first")));
        EXPECT_EQ(b->State(), nsCreated);
        m.Clock = 1005;
        ASSERT_TRUE(m.Save(b, QStringLiteral(u"second — ✓")));
        EXPECT_EQ(b->State(), nsEdited);
        EXPECT_EQ(b->DateMod10(), 1005u);
        EXPECT_EQ(m.Content(1001), QStringLiteral(u"second — ✓"));
        // A caption with a quote goes in as a bound value.
        TOneNote *c = m.NewNote();
        ASSERT_TRUE(m.notes->ADOStoreNoteContent(c, 1006, kNoteContentBBCode, QStringLiteral("it's \"x\"); --"),
                                                 QStringLiteral("c"), true));
        m.notes->DeleteNote(c);
        const QString cRow = QStringLiteral(" FROM NOTES WHERE NT_ID=%1").arg(c->ID());
        EXPECT_EQ(m.Int(QStringLiteral("SELECT NT_STATE") + cRow), nsDeleted);
        EXPECT_EQ(m.Str(QStringLiteral("SELECT NT_NAME") + cRow), QStringLiteral("it's \"x\"); --"));
        kept = b->ID();
        gone = c->ID();
    }
    // After a restart the pending states are there to be sent again.
    TNoteMachine again(dir.path());
    // The element comments' store made by the controller follows the same database.
    ASSERT_TRUE(again.notes->Comments());
    EXPECT_EQ(again.notes->Comments()->Bridge(), again.db.Bridge());
    ASSERT_EQ(again.notes->Notes().Count(), 2);
    EXPECT_EQ(again.notes->Notes().GetNoteByID(kept)->State(), nsEdited);
    EXPECT_EQ(again.notes->Notes().GetNoteByID(gone)->State(), nsDeleted);
    EXPECT_EQ(again.notes->Notes().CountByDeskID(0), 1);
}

TEST(ControlNotepadTest, TheOldNotepadIsImportedOnceAndOnlyWhenThereIsOne)
{
    {
        TNoteMachine none;
        EXPECT_EQ(none.notes->Notes().Count(), 0);
    }
    QTemporaryDir dir;
    QFile file(QDir(dir.path()).filePath(QStringLiteral("MyNotes.rtf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1 \\'cf\\'f0\\'e8\\par}");
    file.close();
    TNoteMachine m(dir.path());
    ASSERT_EQ(m.notes->Notes().Count(), 1);
    TOneNote *n = m.notes->Notes().GetItem(0);
    EXPECT_EQ(n->ID(), 0u);
    EXPECT_EQ(n->State(), nsCreated);
    EXPECT_EQ(n->Caption(), QStringLiteral("Мои заметки (из старой версии)"));
    EXPECT_EQ(m.Int("SELECT NT_CNTTYPE FROM NOTES WHERE NT_ID=0"), kNoteContentRtf);
    EXPECT_EQ(m.Content(0), QStringLiteral("{\\rtf1 \\'cf\\'f0\\'e8\\par}"));
    EXPECT_FALSE(file.exists());
}

TEST(ControlNotepadTest, ReceivedVersionsNewerWinsLoserArchivedEverythingRecorded)
{
    TNoteMachine m;
    auto receive = [&](Cardinal aNum, Cardinal aSender, const QByteArray &aContent) {
        return m.notes->ProcessNoteMessage(7, aNum, 1700000000 + aNum, 0, aSender, aContent);
    };
    auto history = [&] { return m.Int("SELECT COUNT(*) FROM SYNCHISTORY"); };
    // Another user's note message, a kind 125 and a version 2 leave no trace.
    EXPECT_TRUE(receive(1, 2002, NoteMsg(kNoteKindNew, 500, 10, "x", "foreign")));
    QByteArray odd = NoteMsg(kNoteKindNew, 500, 10, "x", "odd");
    odd[3] = char(125);
    EXPECT_TRUE(receive(2, kNoteUser, odd));
    odd = NoteMsg(kNoteKindNew, 500, 10, "x", "odd");
    odd[0] = 2;
    EXPECT_TRUE(receive(3, kNoteUser, odd));
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM NOTES"), 0);
    EXPECT_EQ(history(), 0);
    EXPECT_EQ(m.notes->Notes().Count(), 0);

    // A new note.
    std::vector<Cardinal> told;
    m.notes->OnNotesChanged = [&](const std::vector<Cardinal> &aIDs) { told.insert(told.end(), aIDs.begin(), aIDs.end()); };
    ASSERT_TRUE(receive(4, kNoteUser, NoteMsg(kNoteKindNew, 500, 10, QStringLiteral(u"Дом"), QStringLiteral(u"купить хлеб"))));
    TOneNote *n = m.notes->Notes().GetNoteByID(500);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->State(), nsExist);
    EXPECT_EQ(m.Content(500), QStringLiteral(u"купить хлеб"));
    EXPECT_EQ(told, std::vector<Cardinal>{500});
    EXPECT_EQ(m.Int("SELECT SH_QTTYPE FROM SYNCHISTORY WHERE SH_NUM_ID=4 AND SH_OWN=0 AND SH_TAG=0 AND SH_LOCID=500"), 122);

    // The same modification date: ignored, recorded.
    ASSERT_TRUE(receive(5, kNoteUser, NoteMsg(kNoteKindChanged, 500, 10, "x", "same date")));
    EXPECT_EQ(m.Content(500), QStringLiteral(u"купить хлеб"));
    EXPECT_EQ(history(), 2);
    EXPECT_EQ(m.Int("SELECT SH_TAG FROM SYNCHISTORY WHERE SH_NUM_ID=4"), 1);

    // A local edit not yet sent loses to a newer version: it stays in the archive and, not
    // to be lost, in a note of its own beside it.
    m.Clock = 15;
    ASSERT_TRUE(m.Save(n, QStringLiteral("local edit")));
    EXPECT_EQ(n->State(), nsEdited);
    ASSERT_TRUE(receive(6, kNoteUser, NoteMsg(kNoteKindChanged, 500, 20, QStringLiteral("Home"), QStringLiteral("remote"))));
    EXPECT_EQ(n->State(), nsExist);
    EXPECT_EQ(n->Caption(), QStringLiteral("Home"));
    EXPECT_EQ(m.Content(500), QStringLiteral("remote"));
    EXPECT_EQ(m.Int("SELECT NT_STATE FROM NOTES WHERE NT_ID=500"), nsExist);
    EXPECT_EQ(m.Str("SELECT NT_CONTENT FROM NOTE_ARCHIVE WHERE NT_ID=500"), QStringLiteral("local edit"));
    Byte type = 0;
    QString archived;
    EXPECT_TRUE(m.notes->ADOGetNoteArchContent(500, 1700000006 - 1262304000, type, archived));
    EXPECT_EQ(archived, QStringLiteral("local edit"));
    EXPECT_EQ(m.Str("SELECT NT_NAME FROM NOTES WHERE NT_ID<>500"), QStringLiteral("Дом (конфликт)"));
    EXPECT_EQ(m.Str("SELECT NT_CONTENT FROM NOTES WHERE NT_ID<>500"), QStringLiteral("local edit"));

    // A message cut short is logged and still recorded under the id it got to.
    QByteArray cut = NoteMsg(kNoteKindChanged, 500, 30, "c", "cut");
    cut.chop(2);
    EXPECT_TRUE(receive(7, kNoteUser, cut));
    EXPECT_EQ(m.Content(500), QStringLiteral("remote"));
    EXPECT_EQ(m.Int("SELECT SH_LOCID FROM SYNCHISTORY WHERE SH_NUM_ID=7"), 500);

    // A message already recorded is not applied again (the history is read again from the
    // second of the newest one).
    ASSERT_TRUE(receive(4, kNoteUser, NoteMsg(kNoteKindChanged, 500, 99, "again", "again")));
    EXPECT_EQ(m.Content(500), QStringLiteral("remote"));

    // Deleted elsewhere in the same second as the last version: archived beside it, removed.
    ASSERT_TRUE(m.notes->ProcessNoteMessage(7, 8, 1700000006, 0, kNoteUser, NoteMsg(kNoteKindDeleted, 500, 0, "", "")));
    EXPECT_EQ(n->State(), nsDelSending);
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM NOTES WHERE NT_ID=500"), 0);
    EXPECT_EQ(m.Int("SELECT COUNT(*) FROM NOTE_ARCHIVE WHERE NT_ID=500"), 2);
    EXPECT_EQ(m.Str("SELECT NT_CONTENT FROM NOTE_ARCHIVE WHERE NT_ID=500 ORDER BY NT_DATEARCH DESC"),
              QStringLiteral("remote"));
    EXPECT_EQ(m.notes->GetLastSyncDate(), 1700000007u);
}

TEST(ControlNotepadTest, TwoMachinesKeepTheirNotesInStep)
{
    auto server = kyttest::StartServer();
    TNoteMachine a;
    TNoteMachine b;
    // One program opens one history database: the second machine's switch of user made the
    // first one's controller let go of its database.
    a.notes->SetBridge(a.db.Bridge());
    // Written twice while offline: one message of kind 123 goes out at the logon.
    TOneNote *note = a.NewNote();
    ASSERT_TRUE(note);
    const Cardinal id = note->ID();
    ASSERT_TRUE(a.Save(note, QStringLiteral("one")));
    a.Clock = 1001;
    ASSERT_TRUE(a.Save(note, QStringLiteral(u"two ✓")));
    a.Connect(server->Port());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return note->State() == nsExist; }, 20000));
    const auto sent = server->Store().History(kNoteUser, kNoteMsgType, [](const auto &) { return true; });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<Byte>(sent[0].Content[3]), kNoteKindChanged);
    EXPECT_EQ(a.Int("SELECT SH_OWN FROM SYNCHISTORY"), 1);
    EXPECT_EQ(a.Int("SELECT NT_STATE FROM NOTES"), nsExist);

    // The second machine reads it from the history.
    b.Connect(server->Port());
    ASSERT_TRUE(b.notes->Notes().GetNoteByID(id));
    EXPECT_EQ(b.Content(id), QStringLiteral(u"two ✓"));

    // Both online: a change reaches the other machine live.
    a.Clock = 1010;
    ASSERT_TRUE(a.Save(note, QStringLiteral("three")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return b.Content(id) == QStringLiteral("three"); }, 20000));

    // The second machine goes offline; both edit, the first one later; on reconnection the
    // newer text wins everywhere, the older one is in the second machine's archive of the
    // note and, not to be lost, a note of its own "(конфликт)" that reaches both machines.
    b.Disconnect();
    b.Clock = 1020;
    ASSERT_TRUE(b.Save(b.notes->Notes().GetNoteByID(id), QStringLiteral("older, offline")));
    a.Clock = 1030;
    ASSERT_TRUE(a.Save(note, QStringLiteral("newer")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return note->State() == nsExist; }, 20000));
    b.Connect(server->Port());
    EXPECT_EQ(b.Content(id), QStringLiteral("newer"));
    EXPECT_EQ(b.notes->Notes().GetNoteByID(id)->State(), nsExist);
    const QString olderInArchiveOf = QStringLiteral("SELECT COUNT(*) FROM NOTE_ARCHIVE WHERE NT_ID=%1 AND NT_CONTENT='older, offline'");
    EXPECT_EQ(b.Int(olderInArchiveOf.arg(id)), 1);
    // Settled: the copy confirmed by the server and received by the first machine.
    const QString copyOf = QStringLiteral("SELECT NT_ID FROM NOTES WHERE NT_CONTENT='older, offline'");
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            const TOneNote *copy = b.notes->Notes().GetNoteByID(static_cast<Cardinal>(b.Int(copyOf)));
            return copy && copy->State() == nsExist && a.Int(copyOf) == b.Int(copyOf);
        },
        20000));
    const int copy = b.Int(copyOf);
    EXPECT_NE(copy, static_cast<int>(id));
    EXPECT_EQ(b.Str(QStringLiteral("SELECT NT_NAME FROM NOTES WHERE NT_ID=%1").arg(copy)).endsWith(QStringLiteral(" (конфликт)")), true);
    // Each version once in each note's archive: the superseded one under the note, the
    // copy's confirmed one under the copy.
    EXPECT_EQ(b.Int(olderInArchiveOf.arg(id)), 1);
    EXPECT_EQ(b.Int(olderInArchiveOf.arg(copy)), 1);
    EXPECT_EQ(b.Int("SELECT COUNT(*) FROM NOTES"), 2);
    EXPECT_EQ(a.Int("SELECT COUNT(*) FROM NOTES"), 2);
    EXPECT_EQ(a.Content(id), QStringLiteral("newer"));

    // A note message pushed by another user changes nothing.
    bool freeOnFinish = true;
    auto foreign = std::make_shared<TRIPMJob>();
    foreign->SerID = 9;
    foreign->NumID = 99;
    foreign->ObjID = 2002;
    foreign->MsgType = kNoteMsgType;
    foreign->Content = NoteMsg(kNoteKindChanged, id, 5000, "x", "foreign");
    EXPECT_TRUE(a.notes->ProcessNoteMessage(9, 99, 1, 0, 2002, foreign->Content));
    EXPECT_EQ(a.Content(id), QStringLiteral("newer"));
    (void)freeOnFinish;
}

TEST(ControlNotepadTest, KilledWhileAHistoryBatchIsAppliedEveryNoteComesOnce)
{
    auto server = kyttest::StartServer();
    constexpr int kNotes = 500;
    for (int i = 0; i < kNotes; ++i)
        server->Store().AddMessage(kNoteUser, kNoteUser, kNoteMsgType, server->Now() - 100 + i / 50, 0,
                                   NoteMsg(kNoteKindNew, 10000 + i, 50 + i, QStringLiteral("n%1").arg(i),
                                           QStringLiteral(u"текст %1").arg(i)),
                                   false);
    QTemporaryDir killed;
    int killedAt = 0;
    {
        TNoteMachine m;
        m.notes->AfterHistoryRecord = [&](int aApplied) {
            if (aApplied == kNotes / 2) {
                EXPECT_EQ(m.notes->Notes().Count(), kNotes / 2);
                SnapshotFolder(m.Path, killed.path());
                killedAt = aApplied;
            }
        };
        m.Connect(server->Port());
        EXPECT_EQ(m.notes->Notes().Count(), kNotes);
    }
    ASSERT_EQ(killedAt, kNotes / 2);
    ASSERT_FALSE(QDir(killed.path()).entryList(QDir::Files).isEmpty());
    // Restarted from what the kill left: nothing of the batch, so it is read again whole.
    TNoteMachine again(killed.path());
    EXPECT_EQ(again.notes->Notes().Count(), 0);
    EXPECT_EQ(again.Int("SELECT COUNT(*) FROM SYNCHISTORY"), 0);
    again.Connect(server->Port());
    EXPECT_EQ(again.notes->Notes().Count(), kNotes);
    EXPECT_EQ(again.Int("SELECT COUNT(*) FROM NOTES"), kNotes);
    EXPECT_EQ(again.Int("SELECT COUNT(DISTINCT NT_ID) FROM NOTES"), kNotes);
    EXPECT_EQ(again.Content(10000 + 321), QStringLiteral(u"текст 321"));
}

TEST(ControlNotepadTest, KilledBetweenASaveAndItsConfirmationTheEditGoesAgain)
{
    auto server = kyttest::StartServer();
    QTemporaryDir killed;
    Cardinal id = 0;
    {
        TNoteMachine m;
        m.Connect(server->Port());
        TOneNote *note = m.NewNote();
        ASSERT_TRUE(note);
        id = note->ID();
        ASSERT_TRUE(m.Save(note, QStringLiteral("confirmed")));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return note->State() == nsExist; }, 20000));
        m.Clock = 2000;
        ASSERT_TRUE(m.Save(note, QStringLiteral("not yet confirmed")));
        // The process dies before the confirmation is handled.
        SnapshotFolder(m.Path, killed.path());
    }
    TNoteMachine again(killed.path());
    ASSERT_TRUE(again.notes->Notes().GetNoteByID(id));
    EXPECT_EQ(again.notes->Notes().GetNoteByID(id)->State(), nsEdited);
    EXPECT_EQ(again.Content(id), QStringLiteral("not yet confirmed"));
    again.Connect(server->Port());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return again.notes->Notes().GetNoteByID(id)->State() == nsExist; }, 20000));
    EXPECT_EQ(again.Content(id), QStringLiteral("not yet confirmed"));
    EXPECT_EQ(again.Int("SELECT COUNT(*) FROM NOTES"), 1);
    // A third machine sees the last edit.
    TNoteMachine third;
    third.Connect(server->Port());
    EXPECT_EQ(third.Content(id), QStringLiteral("not yet confirmed"));
    EXPECT_EQ(third.Int("SELECT COUNT(*) FROM NOTES"), 1);
}

TEST(ControlNotepadTest, LinkNotesAreStoredAsCreatedAndOpenTheirTarget)
{
    TNoteMachine m;
    QTemporaryDir folder;
    TOneNote *web = m.notes->OnCreateNewNote(ncRed, 2, nullptr, nullptr, nullptr, true,
                                             QStringLiteral("https://example.org/page"), QString());
    TOneNote *dir = m.notes->OnCreateNewNote(ncBlue, 0, nullptr, nullptr, nullptr, true, folder.path() + QLatin1Char('/'),
                                             QString());
    ASSERT_TRUE(web && dir);
    // A link is stored at once and waits to be sent.
    EXPECT_EQ(web->State(), nsCreated);
    EXPECT_EQ(m.Int(QStringLiteral("SELECT NT_CNTTYPE FROM NOTES WHERE NT_ID=%1").arg(web->ID())), kNoteContentLink);
    EXPECT_TRUE(web->NoteIsLink());
    EXPECT_TRUE(web->LinkRec().IsUrl);
    EXPECT_EQ(web->Caption(), QStringLiteral("https://example.org/page"));
    EXPECT_TRUE(dir->LinkRec().IsFolder);
    EXPECT_EQ(dir->Caption(), QFileInfo(folder.path()).fileName());
    EXPECT_EQ(web->DesktopID(), 2);

    std::vector<std::pair<QString, bool>> opened;
    m.notes->OpenLinkTarget = [&](const QString &aTarget, const TNoteIconRec &aRec) { opened.emplace_back(aTarget, aRec.IsUrl); };
    EXPECT_TRUE(m.notes->OpenNoteLink(web));
    EXPECT_TRUE(m.notes->OpenNoteLink(dir));
    TOneNote *plain = m.NewNote();
    EXPECT_FALSE(m.notes->OpenNoteLink(plain));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], std::make_pair(QStringLiteral("https://example.org/page"), true));
    EXPECT_EQ(opened[1], std::make_pair(folder.path() + QLatin1Char('/'), false));
}

// A note deleted while its new text is on the way: the confirmation of the text must not
// take the place of the deletion, which still goes to the server.
TEST(ControlNotepadTest, DeletedWhileItsTextIsOnTheWayTheDeletionStillGoes)
{
    auto server = kyttest::StartServer();
    TNoteMachine m;
    m.Connect(server->Port());
    TOneNote *note = m.NewNote();
    ASSERT_TRUE(note);
    const Cardinal id = note->ID();
    ASSERT_TRUE(m.Save(note, QStringLiteral("text")));
    EXPECT_EQ(note->State(), nsSending);
    // Deleted inside an update: its message waits for the update's end.
    m.notes->BeginUpdate();
    m.notes->DeleteNote(note);
    EXPECT_EQ(note->State(), nsDeleted);
    const auto kinds = [&] {
        std::vector<int> r;
        for (const auto &msg : server->Store().History(kNoteUser, kNoteMsgType, [](const auto &) { return true; }))
            r.push_back(static_cast<Byte>(msg.Content[3]));
        return r;
    };
    // The text's confirmation comes in meanwhile.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return m.Int("SELECT COUNT(*) FROM SYNCHISTORY WHERE SH_OWN=1") == 1; }, 20000));
    EXPECT_EQ(note->State(), nsDeleted);
    m.notes->EndUpdate();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return kinds() == std::vector<int>{kNoteKindNew, kNoteKindDeleted}; }, 20000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return m.Int(QStringLiteral("SELECT COUNT(*) FROM NOTES WHERE NT_ID=%1").arg(id)) == 0; },
                                   20000));
    EXPECT_EQ(note->State(), nsDelSending);
}
