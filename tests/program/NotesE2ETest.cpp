// Personal notes in the running program, signed in as 1001 to the test server: the notes
// controller follows the user's history database and session, reads the note history after
// the logon, takes a note written on the user's other machine live, and sends a note written
// here to the user himself; a note message from another user is not taken.
#include "ZUD/Marks/Data/ControlNotepad.h"

#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"

#include "TestServer.h"

namespace {

class NotesE2E : public programtest::TSignedInProgramTest
{
protected:
    static QString Content(Cardinal aID)
    {
        Byte type = 0;
        QString content;
        return ControlNotepad()->ADOGetNoteContent(aID, type, content) ? content : QStringLiteral("<none>");
    }
};

QByteArray NoteMessage(Byte aKind, Cardinal aID, Cardinal aDate, const QString &aCaption, const QString &aContent)
{
    return BuildNoteMessage(TNoteMessage{aKind, aID, aDate, aCaption, kNoteContentBBCode, aContent});
}

} // namespace

TEST_F(NotesE2E, NotesTravelBetweenTheUsersMachines)
{
    // The program's controller holds the user's history database and has read the history.
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    TControlNotepad *notes = ControlNotepad();
    EXPECT_EQ(notes->Bridge(), GetHistoryDBBridge());

    // Written on the other machine: here at once.
    programtest::TRawSession other;
    ASSERT_TRUE(other.Start(FServer.Port(), 1001));
    ASSERT_NE(other.Post(kNoteMsgType, NoteMessage(kNoteKindNew, 77, 100, QStringLiteral(u"Покупки"),
                                                   QStringLiteral(u"[b]хлеб[/b], молоко ✓")))
                  .first,
              0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return notes->Notes().GetNoteByID(77) != nullptr; }, 20000));
    EXPECT_EQ(Content(77), QStringLiteral(u"[b]хлеб[/b], молоко ✓"));
    EXPECT_EQ(notes->Notes().GetNoteByID(77)->Caption(), QStringLiteral(u"Покупки"));
    EXPECT_EQ(GetHistoryDBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM SYNCHISTORY WHERE SH_LOCID=77"), -1), 1);

    // Another user's note message for 1001 is not his note.
    programtest::TRawSession stranger;
    ASSERT_TRUE(stranger.Start(FServer.Port(), 1002));
    auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, kNoteMsgType, 1001,
                                          NoteMessage(kNoteKindChanged, 77, 500, QStringLiteral("x"), QStringLiteral("forged")), 0);
    job->Run(&stranger.Client());
    ASSERT_EQ(job->ErrorCode(), 0);
    kyttest::Pump(1500);
    EXPECT_EQ(Content(77), QStringLiteral(u"[b]хлеб[/b], молоко ✓"));

    // Written here: stored, sent to the user himself, confirmed.
    TOneNote *mine = notes->OnCreateNewNote(ncGreen, 0, nullptr, nullptr, nullptr, false, QString(), QString());
    ASSERT_TRUE(mine);
    ASSERT_TRUE(notes->ADOStoreNoteContent(mine, 200, kNoteContentBBCode, mine->Caption(), QStringLiteral(u"моя заметка"), true));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return mine->State() == nsExist; }, 20000));
    const auto sent = FServer.Store().History(1001, kNoteMsgType, [](const kyttest::TStoredMessage &aMsg) {
        return aMsg.Sender == 1001 && aMsg.Content.size() > 3 && static_cast<Byte>(aMsg.Content[3]) == kNoteKindNew;
    });
    ASSERT_EQ(sent.size(), 2u);
    TNoteMessage read;
    bool idRead = false;
    QString error;
    ASSERT_EQ(ReadNoteMessage(sent.back().Content, read, idRead, error), nmrRead);
    EXPECT_EQ(read.ID, mine->ID());
    EXPECT_EQ(read.Content, QStringLiteral(u"моя заметка"));

    // Its place on the note desktop travels in the positions object.
    mine->SetDesktopID(5);
    mine->SetDeskPosition(tdmSectors, MakeDesktopCoord(2, 0, 3));
    notes->StorePosition();
    EXPECT_EQ(mine->PosChangeCount(), 0);
    const QByteArray place = QStringLiteral("5:-1:-1:-1:-1:2:0:3").toUtf8();
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            kyttest::TStoredObject held;
            return FServer.Store().FindObject(1001, kNotePositionsObjID, held) && held.Content.contains(place)
                   && held.Content.contains(QByteArray::number(mine->ID()));
        },
        20000));
}
