/*
 * Holds the user's notes in memory and keeps them in step with the NOTES table, with the online
 * objects whose tags carry attention, reminder, colour, link and position, and with the note
 * messages the user sends to himself. SetBridge loads the rows and lays the tags over them.
 * StartSession asks for the stored messages; once OnHistoryReceived has applied them the state
 * becomes nosOnline, without which Send does nothing. A local change is stored first, then sent as
 * a job and settled in OnSendJobsDone. BeginUpdate and EndUpdate bracket changes, so that notices
 * and sending wait for the outermost end.
 */
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "platform/MainThread.h"

#include "SDK/DecimalText.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/UnitOnlineObj.h"
#include "platform/CodePage1251.h"
#include "ZUD/Catalog/AttentionTag.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "ZUD/Marks/Data/UnitComments.h"

#include <QDateTime>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Posted by the catalogue's session start once the user's own objects are subscribed.
constexpr UINT kNotesObjectsSubscribed = 3071;
// The longest caption or content a note message may carry.
constexpr Int64 kNoteMaxText = 64 * 1024 * 1024;

// The plain decimal id is the tag name in the online objects; ApplyAllTags parses the same form
// back, so both must change together.
QString NoteTagID(Cardinal aID)
{
    return QString::number(aID);
}

// The integer before the first ";" of an attention tag (0 when none).
int NoteAttentionFromTag(const QString &aValue)
{
    // "2;call back" gives 2, and a value without ";" is read whole. The number is not limited
    // here; the callers clamp it to 0..3.
    const qsizetype semi = aValue.indexOf(QLatin1Char(';'));
    return DecimalValueOf<int>(QStringView(aValue).left(semi < 0 ? aValue.size() : semi)).value_or(0);
}

// Local wall-clock seconds counted from kNoteTimeBase: the offset from UTC is added, so at UTC+3
// the result is 10800 above the UTC count. Note ids and modification dates come from this clock.
Int64 DefaultNoteClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toSecsSinceEpoch() + now.offsetFromUtc() - kNoteTimeBase;
}

// The duplicate flag of ExecuteSQLC is dropped; callers that need to know whether a row was
// touched test the result for being above 0.
int NoteExec(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams)
{
    bool duplicate = false;
    return aBridge->ExecuteSQLC(aSQL, duplicate, aParams);
}

// What a note message's sending job keeps: the note and its state before sending.
struct TNoteSendInfo
{
    Cardinal NoteID = 0;
    // Put back when the group is not taken or the job fails, because Send has overwritten the
    // note's own state by then.
    TNoteState PrevState = nsNone;
    // What was really sent. The note may have been edited or deleted by the time the answer comes,
    // so its state alone cannot tell what is being confirmed.
    Byte Kind = 0;
};

} // namespace

// ---------------------------------------------------------------- TOneNote

void TOneNote::Changed()
{
    // A note has no owner until TNoteList::Add, so changes to one still being built are reported
    // to nobody.
    if (FOwner && FOwner->Controller())
        FOwner->Controller()->NoteChanged(this);
}

void TOneNote::SetColor(Byte aValue)
{
    if (aValue == FNoteColor)
        return;
    FNoteColor = aValue;
    Changed();
}

// Changes the note in memory only; the tag is written by SetNoteAttention before it calls this.
void TOneNote::SetAttention(Byte aValue)
{
    if (aValue == FAttantionOn)
        return;
    FAttantionOn = aValue;
    Changed();
    if (TControlNotepad *c = FOwner ? FOwner->Controller() : nullptr; c && c->UpdateAttentionButton)
        c->UpdateAttentionButton();
}

void TOneNote::SetDateRemind(Cardinal aValue)
{
    if (aValue == FDateRemind)
        return;
    FDateRemind = aValue;
    // The flag belongs to the old time, so it starts again with the new one.
    FRemindedRemind = false;
    Changed();
    if (TControlNotepad *c = FOwner ? FOwner->Controller() : nullptr)
        c->RemindersChanged();
}

void TOneNote::SetLinkRec(const TNoteIconRec &aValue)
{
    if (aValue == FNoteLinkRec)
        return;
    FNoteLinkRec = aValue;
    Changed();
}

// The position setters do not call Changed: they only raise FPosChangeCount, which StorePosition
// clears after writing the tags. A caller that wants the views told must compare the count itself,
// as ApplyObjectTags does.
void TOneNote::SetDesktopID(Integer aValue)
{
    if (aValue == FDesktopID)
        return;
    FDesktopID = aValue;
    ++FPosChangeCount;
}

void TOneNote::SetSmallPos(QPoint aValue)
{
    if (aValue == FSmallPos)
        return;
    FSmallPos = aValue;
    ++FPosChangeCount;
}

void TOneNote::SetLargePos(QPoint aValue)
{
    if (aValue == FLargePos)
        return;
    FLargePos = aValue;
    ++FPosChangeCount;
}

void TOneNote::SetDeskPosition(TDesktopMode aMode, const TDesktopCoord &aCell)
{
    // Only the sector mode places a note by cell; a call in another mode changes nothing.
    if (aMode != tdmSectors || SameDesktopCoord(aCell, Cell()))
        return;
    FSector = aCell.Sector;
    FRow = aCell.Row;
    FColumn = aCell.Column;
    ++FPosChangeCount;
}

// Compares with the cell the note was first read with, or with the one last written by
// StorePosition, which moves the starting values along through DropInitialSectorValues.
bool TOneNote::SectorPositionChanged() const
{
    return FSector != FSectorInitialValue || FRow != FRowInitialValue || FColumn != FColumnInitialValue;
}

void TOneNote::DropInitialSectorValues()
{
    FSectorInitialValue = FSector;
    FRowInitialValue = FRow;
    FColumnInitialValue = FColumn;
}

// Eight fields: desktop, large x and y, small x and y, sector, row, column. The four in the middle
// go out as -1. Desktop 3, sector 1, row 2, column 4 gives "3:-1:-1:-1:-1:1:2:4".
QString TOneNote::PosToStr() const
{
    return QStringLiteral("%1:-1:-1:-1:-1:%2:%3:%4").arg(FDesktopID).arg(FSector).arg(FRow).arg(FColumn);
}

void TOneNote::PosFromStr(const QString &aText, bool aSetAsNew)
{
    // An empty text leaves these defaults whole: desktop 0 and -1 everywhere else.
    Integer v[8] = {0, -1, -1, -1, -1, -1, -1, -1};
    // Up to eight ":"-separated numbers; a field that is no number keeps its default.
    const QStringView text(aText);
    qsizetype start = 0;
    int i = 0;
    // The loop runs one step past the last character, so the last field is closed without a
    // trailing ":". For "3::5" the fields are 3, the default -1 for the empty one, and 5; fields
    // after the eighth are ignored.
    for (qsizetype k = 0; k <= text.size() && i < 8; ++k) {
        if (k < text.size() && text[k] != u':')
            continue;
        if (const auto n = DecimalValueOf<Integer>(text.sliced(start, k - start)))
            v[i] = *n;
        ++i;
        start = k + 1;
    }
    SetDesktopID(v[0]);
    const QPoint large(v[1], v[2]);
    const QPoint small(v[3], v[4]);
    const TDesktopCoord cell = MakeDesktopCoord(v[5], v[6], v[7]);
    // With the fields written directly, the setters below find no difference and leave
    // FPosChangeCount alone. With aSetAsNew they count each difference. The desktop, set above, is
    // counted either way.
    if (!aSetAsNew) {
        FLargePos = large;
        FSmallPos = small;
        FSector = cell.Sector;
        FRow = cell.Row;
        FColumn = cell.Column;
    }
    SetLargePos(large);
    SetSmallPos(small);
    // Only the first text read fixes the starting cell; later ones move the note but not the cell
    // SectorPositionChanged compares with.
    if (!FSectorInitialPosSet) {
        FSectorInitialPosSet = true;
        FSectorInitialValue = cell.Sector;
        FRowInitialValue = cell.Row;
        FColumnInitialValue = cell.Column;
    }
    SetDeskPosition(tdmSectors, cell);
}

// ---------------------------------------------------------------- TNoteList

TOneNote *TNoteList::GetItem(int aIndex) const
{
    // Any index out of range gives nullptr, which lets GetNoteByID pass on the -1 of a failed
    // search unchecked.
    return aIndex >= 0 && aIndex < Count() ? FItems[static_cast<size_t>(aIndex)].get() : nullptr;
}

// The list takes ownership. The returned pointer stays good while the list grows, because the
// vector moves the owning pointers and not the notes.
TOneNote *TNoteList::Add(std::unique_ptr<TOneNote> aNote)
{
    aNote->FOwner = this;
    FItems.push_back(std::move(aNote));
    return FItems.back().get();
}

// Finds notes in the deleted states too: they stay in the list, and their ids must not be given
// out again.
int TNoteList::FindNoteByID(Cardinal aID) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)]->ID() == aID)
            return i;
    return -1;
}

TOneNote *TNoteList::GetNoteByID(Cardinal aID) const
{
    return GetItem(FindNoteByID(aID));
}

int TNoteList::CountByDeskID(Integer aDesktopID) const
{
    return static_cast<int>(std::count_if(FItems.begin(), FItems.end(), [&](const auto &n) {
        return n->IsLive() && n->DesktopID() == aDesktopID;
    }));
}

// The match is exact, letter case included. A note that is no longer live does not hold its
// caption, so the name can be used again.
TOneNote *TNoteList::FindLiveByCaption(const QString &aCaption) const
{
    for (const auto &n : FItems)
        if (n->IsLive() && n->Caption() == aCaption)
            return n.get();
    return nullptr;
}

// ---------------------------------------------------------------- the note message

namespace {

// A note's text on the wire: a 32-bit byte count and the bytes, plain ASCII as it is, any
// other text as UTF-8 after the byte-order mark. The text goes as the user wrote it, every
// character itself (no escapes made or read).
void WriteNoteText(TKYTMsgStream &aStream, const QString &aText)
{
    bool ascii = true;
    for (QChar c : aText)
        if (c.unicode() > 0x7F) {
            ascii = false;
            break;
        }
    // "abc" goes as the count 3 and three bytes; a single "Я" as the count 5, three bytes of mark
    // and two of UTF-8.
    const QByteArray bytes = ascii ? aText.toLatin1() : QByteArray("\xEF\xBB\xBF") + aText.toUtf8();
    // The count is of the encoded bytes, mark included, and not of characters: ReadNoteText steps
    // over exactly this many.
    aStream.WriteCardinal(static_cast<Cardinal>(bytes.size()));
    aStream.WriteText(bytes);
}

// The reverse; the count is checked against the bytes left. Text without the byte-order
// mark comes from older machines: Windows-1251.
QString ReadNoteText(TByteView aBuf, Int64 &aPos)
{
    const Cardinal length = BufReadCrd(aBuf, aPos);
    // Compared in 64 bits, so a count near the top of 32 bits stays a large positive number. The
    // bytes left are measured after the count itself has been read.
    if (static_cast<Int64>(length) > kNoteMaxText || static_cast<Int64>(length) > aBuf.Size - aPos)
        throw EKYTFormatError(QStringLiteral("Длина строки превышает максимальное значение"));
    // A view into the message, not a copy; the decoding below makes the text that outlives the
    // buffer.
    const QByteArrayView bytes(reinterpret_cast<const char *>(aBuf.Data) + aPos, static_cast<qsizetype>(length));
    aPos += length;
    if (bytes.startsWith(QByteArrayView("\xEF\xBB\xBF"))) {
        // Only the wire's own mark goes: a text that itself begins with U+FEFF keeps it.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return utf8.decode(bytes.sliced(3));
    }
    return CP1251ToWide(bytes);
}

} // namespace

// Writes the fields in the order in which ReadNoteMessage takes them; the two must be changed
// together.
QByteArray BuildNoteMessage(const TNoteMessage &aMsg)
{
    TKYTMsgStream s;
    s.WriteHeader(1, 1, 0, aMsg.Kind);
    s.WriteCardinal(aMsg.ID);
    // A deletion is only the header and the id, and the reader stops at the same place.
    if (aMsg.Kind == kNoteKindDeleted)
        return s.GetContent(0);
    s.WriteCardinal(aMsg.DateMod10);
    WriteNoteText(s, aMsg.Caption);
    s.WriteByte(aMsg.ContentType);
    WriteNoteText(s, aMsg.Content);
    return s.GetContent(0);
}

// Three outcomes: nmrForeign for a version or kind not known here, nmrBroken with aError when
// reading fails on the way, nmrRead when everything was read. After nmrBroken aMsg holds what was
// read before the failure.
TNoteMessageRead ReadNoteMessage(const QByteArray &aContent, TNoteMessage &aMsg, bool &aIDRead, QString &aError)
{
    // Tells the caller whether aMsg.ID was really read, so that a message broken further on can
    // still be recorded against its note.
    aIDRead = false;
    aMsg = TNoteMessage();
    const TByteView buf(aContent);
    Int64 pos = 0;
    try {
        // The version is the lowest byte and the kind the highest: 0x02000101 gives version 1 and
        // kind 2. The two bytes between are not looked at.
        const Cardinal head = BufReadCrd(buf, pos);
        const Byte version = static_cast<Byte>(head & 0xFF);
        const Byte kind = static_cast<Byte>(head >> 24);
        // Versions 0 and 1 are both read. A message turned away here is not an error, so aError
        // stays as it was.
        if (version > 1 || kind < kNoteKindNew || kind > kNoteKindDeleted)
            return nmrForeign;
        aMsg.Kind = kind;
        aMsg.ID = BufReadCrd(buf, pos);
        aIDRead = true;
        if (kind != kNoteKindDeleted) {
            aMsg.DateMod10 = BufReadCrd(buf, pos);
            aMsg.Caption = ReadNoteText(buf, pos);
            aMsg.ContentType = BufReadByte(buf, pos);
            aMsg.Content = ReadNoteText(buf, pos);
        }
        return nmrRead;
    } catch (const std::exception &e) {
        aError = QString::fromUtf8(e.what());
        return nmrBroken;
    }
}

// ---------------------------------------------------------------- the controller

TControlNotepad::TControlNotepad()
    : FComments(std::make_unique<TControlComments>()), FKytEvents(std::make_unique<TKYTEventsEx>(nullptr)),
      FNotes(std::make_unique<TNoteList>(this)), FDesktops(std::make_unique<TNoteDeskTops>())
{
    // Set as a replaceable function, so every time and id made here can be driven from outside.
    NoteClock = DefaultNoteClock;
    // The handler captures this, which is why the destructor drops FKytEvents before anything
    // else.
    FKytEvents->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { OnKYTMessage(aSender, aMsg); });
    HoldOnlineObjects();
}

TControlNotepad::~TControlNotepad()
{
    // The order matters: first no bus message can come any more, then the session is unhooked, and
    // FComments goes last because SetOnlineClient still calls it.
    FKytEvents.reset();
    SetOnlineClient(nullptr);
    FComments.reset();
}

// May be called again at any time: it fills only the pointers still null. The constructor,
// SetBridge and StartSession all call it, so objects that could not be had at first are picked up
// later.
void TControlNotepad::HoldOnlineObjects()
{
    TOnlineObjContainer *objects = GetOnlineObjContainer();
    if (!objects)
        return;
    try {
        if (!FOOAttentionNots)
            FOOAttentionNots = objects->GetRefOnlineObj(kNoteAttentionObjID, stXml, true);
        if (!FOORemindNots)
            FOORemindNots = objects->GetRefOnlineObj(kNoteRemindObjID, stXml, true);
        if (!FOOColorNots)
            FOOColorNots = objects->GetRefOnlineObj(kNoteColorObjID, stXml, false);
        if (!FOODeskNotes)
            FOODeskNotes = objects->GetRefOnlineObj(kNoteDesktopsObjID, stXml, false);
        if (!FOONotePos)
            FOONotePos = objects->GetRefOnlineObj(kNotePositionsObjID, stXml, false);
    } catch (...) {
        // Objects obtained before the failure stay held, and the next call goes on with the
        // missing ones. Users of these pointers therefore have to test each for null.
        LogException(QStringLiteral("TControlNotepad.HoldOnlineObjects"), std::current_exception());
    }
}

bool TControlNotepad::IsOpen() const
{
    return TADOSimpleBridge::GetIsOpened(FBridge);
}

bool TControlNotepad::IsOwnSender(Cardinal aSender) const
{
    // A sender of 0 is never one's own, so an id of 0 on both sides does not count as a match.
    return FOnlineClient && aSender != 0 && aSender == FOnlineClient->KYTID();
}

void TControlNotepad::SetOnlineClient(TOnlineClient *aValue)
{
    // Passed on before the comparison below, so the comments are told even when the client is the
    // same one.
    FComments->SetOnlineClient(aValue);
    if (aValue == FOnlineClient)
        return;
    // The old session is unhooked before the pointer changes; otherwise it would go on delivering
    // messages to this controller.
    if (FOnlineClient)
        FOnlineClient->UnHookRIPMEvent(this);
    FOnlineClient = aValue;
    // A note written on another machine while this one is online comes as a pushed message
    // of the session, delivered on the main thread.
    if (FOnlineClient)
        FOnlineClient->HookRIPMEvent(this, TNotifyCallBackDoneEvent(FLifetime, this, &TControlNotepad::OnRIPMRcv));
}

void TControlNotepad::ForgetUser()
{
    // The open editors keep what they can before the notes go.
    if (BeforeForgetUser && FNotes->Count() > 0)
        BeforeForgetUser();
    FCountGoAttantionOnWhenOffline = 0;
    FKytEvents->DisableReminderPoint();
    // Ids still waiting for a notice belong to the notes about to be cleared; left here they would
    // be reported among the next user's.
    FUpdateList.clear();
    FNotes->Clear();
    // The database is only let go, not closed. With the pointer cleared, SetBridge loads the notes
    // again even when it is handed the same bridge.
    FBridge = nullptr;
}

void TControlNotepad::SetBridge(TADOSimpleBridge *aValue)
{
    FComments->SetBridge(aValue);
    if (aValue == FBridge)
        return;
    // Runs while FBridge is still the old database, because the open editors may want to store
    // their text there. Only then is the new one put in place.
    ForgetUser();
    FBridge = aValue;
    HoldOnlineObjects();
    if (!IsOpen())
        return;
    try {
        THistoryDBGuard guard;
        FBridge->ForEachRow(QStringLiteral("SELECT NT_ID, NT_DATEMOD, NT_STATE, NT_SIZE, NT_NAME FROM NOTES ORDER BY NT_ID"),
                            {}, [&](const TBridgeRow &aRow) {
                                auto note = std::make_unique<TOneNote>();
                                note->FID = aRow.GetCardinalField(0);
                                note->FDateMod10 = aRow.GetCardinalField(1);
                                const int state = aRow.GetIntField(2);
                                // A stored number outside the range of states is taken as nsExist,
                                // which Send passes over, so a damaged value does not set off a
                                // sending.
                                note->FNoteState = state >= nsNone && state <= nsDelSending
                                                       ? static_cast<TNoteState>(state)
                                                       : nsExist;
                                note->FSize = aRow.GetIntField(3);
                                note->FCaption = aRow.GetStrField(4);
                                FNotes->Add(std::move(note));
                                return true;
                            });
    } catch (...) {
        LogException(QStringLiteral("TControlNotepad.SetBridge"), std::current_exception());
    }
    // Needs the notes loaded and the online objects held, both done above; the views are told only
    // after it, so they see complete notes.
    ApplyAllTags();
    if (FNotes->Count() == 0)
        ImportOldNotepad();
    if (FNotes->Count() > 0) {
        // Every note is queued, since the views know nothing yet of the new user's notes.
        for (int i = 0; i < FNotes->Count(); ++i)
            FUpdateList.push_back(FNotes->GetItem(i)->ID());
        NotifyNotesChanged();
    }
    FKytEvents->UpdateReminderPoint(15);
}

void TControlNotepad::ImportOldNotepad()
{
    // The old notepad's file is looked for beside the database file.
    const QString dbFile = FBridge->DBFileName();
    const QString path = QFileInfo(dbFile).dir().filePath(QStringLiteral("MyNotes.rtf"));
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // The old notepad wrote its RTF in the ANSI code page; RTF keeps other characters as
    // escapes, so the bytes read as Latin-1 are the document's text.
    const QString text = QString::fromLatin1(file.readAll());
    file.close();
    auto note = std::make_unique<TOneNote>();
    // The import runs only while the list is empty, so the fixed id meets no other note in it.
    note->FID = 0;
    note->FCaption = QStringLiteral("Мои заметки (из старой версии)");
    // Marks the note for sending, so the imported text reaches the user's other machines with a
    // later Send.
    note->FNoteState = nsCreated;
    note->FSize = static_cast<Integer>(text.size());
    if (!ADOInsertNote(note.get(), kNoteContentRtf, text)) {
        // The file stays for the next start: nothing of it is lost.
        Log(QStringLiteral("TControlNotepad: MyNotes.rtf was not stored; the file is kept"));
        return;
    }
    TOneNote *added = FNotes->Add(std::move(note));
    NoteChanged(added);
    // Only after the row is stored. A file left behind would be imported again the next time this
    // user has no notes in the list.
    QFile::remove(path);
}

void TControlNotepad::ApplyAllTags()
{
    // Each object's tags are walked once and matched to the notes through a flat table of
    // ids, instead of looking every note up in every object.
    if (FNotes->Count() == 0)
        return;
    std::vector<std::pair<Cardinal, TOneNote *>> byID;
    byID.reserve(static_cast<size_t>(FNotes->Count()));
    for (int i = 0; i < FNotes->Count(); ++i)
        byID.emplace_back(FNotes->GetItem(i)->FID, FNotes->GetItem(i));
    const auto byFirst = [](const auto &a, const auto &b) { return a.first < b.first; };
    // The rows come ordered by NT_ID, so normally the check is enough and nothing is sorted.
    if (!std::is_sorted(byID.begin(), byID.end(), byFirst))
        std::sort(byID.begin(), byID.end(), byFirst);
    // The objects usually hold the notes' tags in the notes' own order: the entry after the
    // last one found is tried before a search.
    size_t next = 0;
    // A tag name that is not a plain number, such as the "xmsg" tags beside the reminders, belongs
    // to no note here and gives nullptr.
    const auto noteOf = [&](QStringView aName) -> TOneNote * {
        const auto id = DecimalValueOf<Cardinal>(aName);
        if (!id)
            return nullptr;
        // With notes 10, 20, 30 and tags in the same order each one is found here at once. If tag
        // 30 follows tag 10, the search below finds it and moves the position past it.
        if (next < byID.size() && byID[next].first == *id)
            return byID[next++].second;
        const auto it = std::lower_bound(byID.begin(), byID.end(), *id,
                                         [](const auto &aEntry, Cardinal aID) { return aEntry.first < aID; });
        if (it == byID.end() || it->first != *id)
            return nullptr;
        next = static_cast<size_t>(it - byID.begin()) + 1;
        return it->second;
    };
    const auto cardinalOf = [](const QString &aValue) { return DecimalValueOf<Cardinal>(aValue).value_or(0); };
    // Walks one object's tags from first to last; an object not held is skipped, and its fields
    // keep their defaults.
    const auto walk = [&](TOnlineObjInfo *aObj, const auto &aApply) {
        if (!aObj)
            return;
        TSyncTags &tags = aObj->Tags();
        next = 0;
        for (int i = 0; i < tags.Count(); ++i) {
            const TSyncTag *tag = tags.GetItemByIndex(i);
            aApply(QStringView(tag->FTagName), tag->Value);
        }
    };
    walk(FOOAttentionNots, [&](QStringView aName, const QString &aValue) {
        // The fields are written directly and not through the setters, so no notice goes out per
        // tag; SetBridge reports all notes together afterwards.
        if (TOneNote *n = noteOf(aName))
            n->FAttantionOn = static_cast<Byte>(std::clamp(NoteAttentionFromTag(aValue), 0, 3));
    });
    walk(FOORemindNots, [&](QStringView aName, const QString &aValue) {
        if (TOneNote *n = noteOf(aName))
            n->FDateRemind = cardinalOf(aValue);
    });
    const QLatin1StringView asLink("_as_link");
    walk(FOOColorNots, [&](QStringView aName, const QString &aValue) {
        // The colour object holds two tags per note: "12" for its colour and "12_as_link" for its
        // link. The suffixed name is tested first, because it is not a number.
        if (aName.endsWith(asLink)) {
            if (TOneNote *n = noteOf(aName.chopped(asLink.size()))) {
                const QString link = aValue.trimmed();
                n->FNoteIsLink = !link.isEmpty();
                n->FNoteLinkRec = LinkRecFromText(link);
            }
        } else if (TOneNote *n = noteOf(aName)) {
            const Cardinal color = cardinalOf(aValue);
            // Colours run from 0 to 4; a larger value becomes 0.
            n->FNoteColor = static_cast<Byte>(color >= 5 ? 0u : color);
        }
    });
    walk(FOONotePos, [&](QStringView aName, const QString &aValue) {
        if (aValue.isEmpty())
            return;
        if (TOneNote *n = noteOf(aName)) {
            n->PosFromStr(aValue, true);
            // Reading the stored position is not a move by the user, so nothing is left to be
            // written back.
            n->FPosChangeCount = 0;
        }
    });
}

// The same rules as ApplyAllTags for a single note, by looking up each tag. Used for a note that
// arrives by message, before it has an owner; limits changed in one place must be changed in the
// other.
void TControlNotepad::ApplyTagsTo(TOneNote *aNote)
{
    const QString id = NoteTagID(aNote->FID);
    if (FOOAttentionNots)
        aNote->FAttantionOn = static_cast<Byte>(std::clamp(NoteAttentionFromTag(FOOAttentionNots->Tags().GetTagValue(id)), 0, 3));
    if (FOORemindNots)
        aNote->FDateRemind = FOORemindNots->Tags().GetTagCrdValue(id);
    if (FOOColorNots) {
        const Cardinal color = FOOColorNots->Tags().GetTagCrdValue(id);
        aNote->FNoteColor = static_cast<Byte>(color >= 5 ? 0u : color);
        const QString link = FOOColorNots->Tags().GetTagValue(id + QStringLiteral("_as_link")).trimmed();
        aNote->FNoteIsLink = !link.isEmpty();
        aNote->FNoteLinkRec = LinkRecFromText(link);
    }
    if (FOONotePos) {
        const QString pos = FOONotePos->Tags().GetTagValue(id);
        if (!pos.isEmpty()) {
            aNote->PosFromStr(pos, true);
            aNote->FPosChangeCount = 0;
        }
    }
}

void TControlNotepad::BeginUpdate()
{
    // Calls nest, and each needs its own EndUpdate; the methods here catch exceptions inside the
    // bracket for that reason. The positions object is not among those held back: StorePosition
    // brackets it itself.
    ++FUpdateCount;
    for (TOnlineObjInfo *o : {FOOAttentionNots, FOORemindNots, FOOColorNots, FOODeskNotes})
        if (o) {
            // Each object has its own try, so a failure in one does not keep the others from being
            // bracketed.
            try {
                o->BeginUpdate();
            } catch (...) {
                LogException(QStringLiteral("TControlNotepad.BeginUpdate"), std::current_exception());
            }
        }
}

void TControlNotepad::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    // Only the outermost end goes on: first the views learn of the changes, then the user of the
    // conflicts, and last comes one Send for however many were asked for inside.
    if (FUpdateCount == 0) {
        NotifyNotesChanged();
        TellConflicts();
        if (FUpdateSendCount > 0) {
            // Cleared before Send, which now finds no open bracket and does the work instead of
            // counting again.
            FUpdateSendCount = 0;
            Log(QStringLiteral("going to send notes"));
            Send();
        }
    }
    // Runs at every level, not just the outermost, to match the objects' own BeginUpdate calls one
    // for one.
    for (TOnlineObjInfo *o : {FOOAttentionNots, FOORemindNots, FOOColorNots, FOODeskNotes})
        if (o) {
            try {
                o->EndUpdate();
            } catch (...) {
                LogException(QStringLiteral("TControlNotepad.EndUpdate"), std::current_exception());
            }
        }
}

void TControlNotepad::NoteChanged(TOneNote *aNote)
{
    if (!aNote)
        return;
    // An id is queued once however often its note changes, so the views refresh a note once per
    // batch.
    if (std::find(FUpdateList.begin(), FUpdateList.end(), aNote->ID()) == FUpdateList.end())
        FUpdateList.push_back(aNote->ID());
    // Outside a bracket the notice goes at once.
    if (FUpdateCount <= 0)
        NotifyNotesChanged();
}

void TControlNotepad::NotifyNotesChanged()
{
    if (FUpdateList.empty())
        return;
    // The list is emptied before the callbacks run: a change they cause is collected afresh and
    // does not disturb the ids being handed out.
    const std::vector<Cardinal> ids = std::move(FUpdateList);
    FUpdateList.clear();
    if (OnNotesChanged)
        OnNotesChanged(ids);
    if (OnEditorsNotesChanged)
        OnEditorsNotesChanged(ids);
}

Cardinal TControlNotepad::GetNewNoteID() const
{
    Cardinal id = static_cast<Cardinal>(NoteClock());
    // Two more notes made in second 1000 get 1001 and 1002. Deleted notes still in the list keep
    // their ids taken.
    while (FNotes->FindNoteByID(id) >= 0)
        ++id;
    return id;
}

QString TControlNotepad::UniqNameForNew(bool aIsLink) const
{
    const QString base = aIsLink ? QStringLiteral("Ссылка ") : QStringLiteral("Новая заметка ");
    // Takes the lowest free number: with 1 and 3 in use by live notes the new one gets 2.
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!FNotes->FindLiveByCaption(name))
            return name;
    }
}

// The caption a link shows: the last part of the path for a file or folder, otherwise the whole
// target. A note that is no link keeps its caption. aUseStoredRec trusts the note's own record
// instead of examining the path.
QString TControlNotepad::GetNoteLinkCaption(TOneNote *aNote, bool aUseStoredRec, const QString &aContent) const
{
    if (!aNote)
        return QString();
    if (!aNote->FNoteIsLink)
        return aNote->FCaption;
    if (!aUseStoredRec && aContent.trimmed().isEmpty())
        return aNote->FCaption;
    const TNoteIconRec rec = aUseStoredRec ? aNote->FNoteLinkRec : GetNoteLinkRecForPath(aContent);
    if (rec.IsFile || rec.IsFolder) {
        // "/home/docs/plan/" loses its last separator, the cut is then at index 10 and "plan"
        // remains. With no separator the cut is -1 and the whole text is taken.
        QString path = aContent;
        while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
            path.chop(1);
        const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
        return path.mid(cut + 1);
    }
    return aContent;
}

// False means that no row was stored, whether the database is closed, refuses or throws. The
// callers put a note into the list only after true, so the list holds no note that failed to be
// stored.
bool TControlNotepad::ADOInsertNote(TOneNote *aNote, Byte aContentType, const QString &aContent)
{
    if (!IsOpen())
        return false;
    try {
        THistoryDBGuard guard;
        return NoteExec(FBridge,
                        QStringLiteral("INSERT INTO NOTES (NT_ID, NT_DATEADD, NT_DATEMOD, NT_STATE, NT_CNTTYPE, NT_SIZE, "
                                       "NT_NAME, NT_LOC_SETTINGS, NT_CONTENT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {static_cast<qint64>(aNote->FID), static_cast<qint64>(aNote->GetDateAdd10()),
                         static_cast<qint64>(aNote->FDateMod10), static_cast<int>(aNote->FNoteState),
                         static_cast<int>(aContentType), static_cast<qint64>(aContent.size()), aNote->FCaption,
                         QString(), aContent})
               > 0;
    } catch (...) {
        return false;
    }
}

TOneNote *TControlNotepad::OnCreateNewNote(Byte aColor, Integer aDesktopID, const QPoint *aLargePos,
                                           const QPoint *aSmallPos, const TDesktopCoord *aGridPos, bool aNoteIsLink,
                                           const QString &aNoteAsLinkText, const QString &aLinkCaption)
{
    BeginUpdate();
    TOneNote *result = nullptr;
    try {
        auto note = std::make_unique<TOneNote>();
        note->FNoteColor = aColor >= 5 ? Byte(0) : aColor;
        note->FCaption = UniqNameForNew(aNoteIsLink);
        note->FID = GetNewNoteID();
        note->FDesktopID = aDesktopID;
        if (aLargePos)
            note->FLargePos = *aLargePos;
        if (aSmallPos)
            note->FSmallPos = *aSmallPos;
        // Without a given cell the note keeps the default one of its class.
        if (aGridPos) {
            note->FSector = aGridPos->Sector;
            note->FRow = aGridPos->Row;
            note->FColumn = aGridPos->Column;
        }
        Byte contentType = kNoteContentBBCode;
        QString content;
        if (aNoteIsLink) {
            Log(QStringLiteral("OnCreateNewNote new note is link"));
            Log(QStringLiteral("OnCreateNewNote new note actual path = ") + aNoteAsLinkText);
            note->FNoteIsLink = true;
            if (!aNoteAsLinkText.isEmpty())
                note->FNoteLinkRec = GetNoteLinkRecForPath(aNoteAsLinkText);
            // Needs FNoteIsLink and FNoteLinkRec set just above, since the caption is made from
            // both. A caption given by the caller wins and replaces the numbered name.
            note->FCaption = !aLinkCaption.isEmpty() ? aLinkCaption : GetNoteLinkCaption(note.get(), true, aNoteAsLinkText);
            contentType = kNoteContentLink;
            content = aNoteAsLinkText;
        }
        // When the row is not stored, the note is freed at the end of the block and the caller
        // gets nullptr.
        if (ADOInsertNote(note.get(), contentType, content)) {
            result = FNotes->Add(std::move(note));
            const QString id = NoteTagID(result->FID);
            if (aNoteIsLink) {
                if (FOOColorNots)
                    FOOColorNots->Tags().SetTagValue(id + QStringLiteral("_as_link"), LinkRecToText(result->FNoteLinkRec));
                // A link is complete from the start, so it is stored at once as the user's own
                // change, which also asks for sending. An ordinary note is handed to the editor,
                // and this method asks for no sending of it.
                ADOStoreNoteContent(result, static_cast<Cardinal>(NoteClock()), kNoteContentLink, result->FCaption, content,
                                    true);
            } else {
                if (OpenNoteEditor)
                    OpenNoteEditor(result);
                if (result->FNoteColor != ncBlue && FOOColorNots)
                    FOOColorNots->Tags().SetTagCrdValue(id, result->FNoteColor);
            }
            NoteChanged(result);
            // The position has no tag yet. The raised count makes ADOStoreNoteContent write the
            // positions when it turns a note from nsNone into nsCreated.
            ++result->FPosChangeCount;
        }
    } catch (...) {
        LogException(QStringLiteral("TControlNotepad.OnCreateNewNote"), std::current_exception());
    }
    // Outside the try, so the bracket is closed after a failure too.
    EndUpdate();
    return result;
}

// Reads the tag itself and not the note's field, because the text that goes with the attention is
// kept only there. Without a note or the object the answer is 0 and an empty text.
void TControlNotepad::NoteAttention(const TOneNote *aNote, Byte &aValue, QString &aText) const
{
    aValue = 0;
    aText.clear();
    if (aNote && FOOAttentionNots)
        AttentionFromTagText(FOOAttentionNots->Tags().GetTagValue(NoteTagID(aNote->ID())), aValue, aText);
}

void TControlNotepad::SetNoteAttention(TOneNote *aNote, Byte aValue, const QString &aText)
{
    if (!aNote)
        return;
    if (FOOAttentionNots)
        FOOAttentionNots->Tags().SetTagValue(NoteTagID(aNote->ID()), AttentionToTagText(aValue, aText));
    // Set here because OnKYTMessage applies a changed attention tag to the notes only during a
    // merge, so writing the tag alone would leave the field old.
    aNote->SetAttention(aValue);
}

void TControlNotepad::NoteReminder(const TOneNote *aNote, Int64 &aDate, QString &aText) const
{
    aDate = 0;
    aText.clear();
    if (aNote && FOORemindNots)
        ReminderFromTags(*FOORemindNots, NoteTagID(aNote->ID()), aDate, aText);
}

void TControlNotepad::SetNoteReminder(TOneNote *aNote, Int64 aDate, const QString &aText)
{
    if (!aNote)
        return;
    // A negative date becomes 0, which stands for no reminder; a larger one is cut to its low 32
    // bits, the width the note and the tag use.
    const Cardinal date = static_cast<Cardinal>(std::max<Int64>(0, aDate) & 0xFFFFFFFFLL);
    if (FOORemindNots)
        ReminderToTags(*FOORemindNots, NoteTagID(aNote->ID()), date, aText);
    aNote->SetDateRemind(date);
}

void TControlNotepad::DeleteNote(TOneNote *aNote)
{
    if (!aNote || !aNote->IsLive())
        return;
    BeginUpdate();
    try {
        if (IsOpen()) {
            THistoryDBGuard guard;
            // In nsNone the note was not yet marked for sending, so its row can go at once.
            // Otherwise the row stays as nsDeleted until the server confirms, and a deletion made
            // offline survives a restart.
            if (aNote->FNoteState == nsNone)
                NoteExec(FBridge, QStringLiteral("DELETE FROM NOTES WHERE NT_ID=?"), {static_cast<qint64>(aNote->FID)});
            else
                NoteExec(FBridge, QStringLiteral("UPDATE NOTES SET NT_STATE=? WHERE NT_ID=?"),
                         {static_cast<int>(nsDeleted), static_cast<qint64>(aNote->FID)});
        }
        // Read before the state is overwritten on the next line; afterwards every note would look
        // as if it had to be sent.
        const bool send = aNote->FNoteState != nsNone;
        aNote->FNoteState = nsDeleted;
        // A notice of its reminder leaves the tray at the next check.
        RemindersChanged();
        const QString id = NoteTagID(aNote->FID);
        if (FOOAttentionNots)
            FOOAttentionNots->Tags().SetTagValue(id, QString());
        if (FOORemindNots) {
            // Date and text are two tags of one reminder; the bracket makes their removal one
            // change of the object.
            FOORemindNots->BeginUpdate();
            FOORemindNots->Tags().SetTagValue(id, QString());
            FOORemindNots->Tags().SetTagValue(QStringLiteral("xmsg") + id, QString());
            FOORemindNots->EndUpdate();
        }
        if (FOOColorNots) {
            FOOColorNots->Tags().SetTagValue(id, QString());
            FOOColorNots->Tags().SetTagValue(id + QStringLiteral("_as_link"), QString());
        }
        if (FOONotePos)
            FOONotePos->Tags().SetTagValue(id, QString());
        // Only counted here, since the bracket is open; the deletion leaves from EndUpdate. The
        // note itself stays in the list, so pointers to it remain good.
        if (send)
            Send();
        NoteChanged(aNote);
    } catch (...) {
        LogException(QStringLiteral("TControlNotepad.DeleteNote"), std::current_exception());
    }
    EndUpdate();
}

bool TControlNotepad::ADOGetNoteContent(Cardinal aID, Byte &aContentType, QString &aContent)
{
    if (!IsOpen())
        return false;
    // With no such row the result is false and the output parameters keep what the caller put
    // there.
    bool found = false;
    try {
        FBridge->ForEachRow(QStringLiteral("SELECT NT_CNTTYPE, NT_CONTENT FROM NOTES WHERE NT_ID=?"),
                            {static_cast<qint64>(aID)}, [&](const TBridgeRow &aRow) {
                                aContentType = static_cast<Byte>(aRow.GetIntField(0));
                                aContent = aRow.GetStrField(1);
                                found = true;
                                return false;
                            });
    } catch (...) {
        return false;
    }
    return found;
}

// aArchDate must be the NT_DATEARCH of the row exactly. ArchiveNote may have moved it past the
// message's second, so it has to come from the archive and not be worked out from a message time.
bool TControlNotepad::ADOGetNoteArchContent(Cardinal aID, Cardinal aArchDate, Byte &aContentType, QString &aContent)
{
    if (!IsOpen())
        return false;
    bool found = false;
    try {
        FBridge->ForEachRow(QStringLiteral("SELECT NT_CNTTYPE, NT_CONTENT FROM NOTE_ARCHIVE WHERE NT_ID=? AND NT_DATEARCH=?"),
                            {static_cast<qint64>(aID), static_cast<qint64>(aArchDate)}, [&](const TBridgeRow &aRow) {
                                aContentType = static_cast<Byte>(aRow.GetIntField(0));
                                aContent = aRow.GetStrField(1);
                                found = true;
                                return false;
                            });
    } catch (...) {
        return false;
    }
    return found;
}

// Replaces the text of an existing row. The note in memory follows only when the row was really
// updated, so after false it still shows the old state and caption.
bool TControlNotepad::ADOStoreNoteContent(TOneNote *aNote, Cardinal aDateMod10, Byte aContentType,
                                          const QString &aCaption, const QString &aContent, bool aOwnChange)
{
    if (!aNote || !IsOpen())
        return false;
    // A version from another machine is stored as nsExist and so is not sent back. An own change
    // becomes nsEdited, even for a note still waiting as nsCreated; it then goes as a change, and
    // the receiving side inserts an id it does not know whatever the kind.
    TNoteState state = nsExist;
    if (aOwnChange) {
        state = nsEdited;
        if (aNote->FNoteState == nsNone) {
            state = nsCreated;
            // The position tags are written when the note first becomes one to be sent, so that it
            // does not appear elsewhere without its place.
            if (aNote->FPosChangeCount > 0)
                StorePosition();
        }
    }
    bool ok = false;
    BeginUpdate();
    try {
        THistoryDBGuard guard;
        ok = NoteExec(FBridge,
                      QStringLiteral("UPDATE NOTES SET NT_DATEMOD=?, NT_STATE=?, NT_CNTTYPE=?, NT_SIZE=?, NT_NAME=?, "
                                     "NT_CONTENT=? WHERE NT_ID=?"),
                      {static_cast<qint64>(aDateMod10), static_cast<int>(state), static_cast<int>(aContentType),
                       static_cast<qint64>(aContent.size()), aCaption, aContent, static_cast<qint64>(aNote->FID)})
             > 0;
        if (ok) {
            aNote->FNoteState = state;
            aNote->FDateMod10 = aDateMod10;
            aNote->FCaption = aCaption;
            aNote->FSize = static_cast<Integer>(aContent.size());
            NoteChanged(aNote);
            if (aOwnChange)
                Send();
        }
    } catch (...) {
        ok = false;
    }
    EndUpdate();
    return ok;
}

bool TControlNotepad::OpenNoteLink(TOneNote *aNote)
{
    if (!aNote || !aNote->FNoteIsLink)
        return false;
    Byte type = 0;
    QString content;
    if (!ADOGetNoteContent(aNote->FID, type, content)) {
        Log(QStringLiteral("failed to getnotecontent id=%1").arg(aNote->FID));
        return false;
    }
    // The link mark comes from a tag and the content from the row, and these can disagree; only a
    // row that is itself a link with some text is opened.
    if (type != kNoteContentLink || content.trimmed().isEmpty()) {
        Log(QStringLiteral("wrong getnotecontent type=%1 cont=%2").arg(type).arg(content));
        return false;
    }
    if (!OpenLinkTarget)
        return false;
    OpenLinkTarget(content.trimmed(), aNote->FNoteLinkRec);
    return true;
}

void TControlNotepad::StorePosition()
{
    Log(QStringLiteral("TControlNotepad.StorePosition started"));
    // Nothing is written before the object is loaded. The change counts stay as they are, so the
    // positions still count as not stored.
    if (!FOONotePos || !FOONotePos->ObjState().Contains(oosLoaded))
        return;
    FOONotePos->BeginUpdate();
    for (int i = 0; i < FNotes->Count(); ++i) {
        TOneNote *n = FNotes->GetItem(i);
        if (!n->IsLive())
            continue;
        // Writes every live note, not just those moved; afterwards the cell just written is the
        // one later moves are measured from.
        FOONotePos->Tags().SetTagValue(NoteTagID(n->FID), n->PosToStr());
        n->FPosChangeCount = 0;
        n->DropInitialSectorValues();
    }
    FOONotePos->EndUpdate();
}

// Has to run before the row is updated or deleted, because it copies the row as it stands in
// NOTES. Failures are logged and not passed on, so the caller goes on with its change.
void TControlNotepad::ArchiveNote(Cardinal aID, Cardinal aServerTime)
{
    if (!IsOpen())
        return;
    try {
        THistoryDBGuard guard;
        // The row as it stands goes to the archive under the server time of the message that
        // superseded or confirmed it. A version archived earlier in the same second keeps its
        // row: this one takes the next free second, so no version is lost.
        qint64 date = static_cast<qint64>(aServerTime) - kNoteTimeBase;
        // If 500 is already taken for this note, the copy goes under 501. After a thousand taken
        // seconds the search stops.
        for (int tries = 0; tries < 1000; ++tries, ++date)
            if (FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM NOTE_ARCHIVE WHERE NT_ID=? AND NT_DATEARCH=?"),
                                          1, {static_cast<qint64>(aID), date})
                == 0)
                break;
        // Copied inside the database; for an id without a row in NOTES the SELECT is empty and
        // nothing is archived.
        NoteExec(FBridge,
                 QStringLiteral("INSERT INTO NOTE_ARCHIVE (NT_ID, NT_DATEARCH, NT_DATEMOD, NT_STATE, NT_CNTTYPE, "
                                "NT_SIZE, NT_NAME, NT_LOC_SETTINGS, NT_CONTENT) SELECT NT_ID, ?, NT_DATEMOD, NT_STATE, "
                                "NT_CNTTYPE, NT_SIZE, NT_NAME, NT_LOC_SETTINGS, NT_CONTENT FROM NOTES WHERE NT_ID=?"),
                 {date, static_cast<qint64>(aID)});
    } catch (...) {
        LogException(QStringLiteral("InsertArchNotes"), std::current_exception());
    }
}

bool TControlNotepad::StoreSyncHistory(Cardinal aSerID, Cardinal aNumID, Cardinal aLocID, Cardinal aTime, Byte aKind,
                                       bool aOwn)
{
    if (!IsOpen())
        return false;
    try {
        THistoryDBGuard guard;
        // Earlier records of the same note are tagged 1 first, which leaves the newest message as
        // the only one with SH_TAG 0.
        NoteExec(FBridge,
                 QStringLiteral("UPDATE SYNCHISTORY SET SH_TAG=1 WHERE SH_LOCID=? AND SH_MSGBASETYPE=? AND SH_MSGTYPE=? "
                                "AND SH_TAG=0"),
                 {static_cast<qint64>(aLocID), 4, 61});
        return NoteExec(FBridge,
                        QStringLiteral("INSERT INTO SYNCHISTORY (SH_SER_ID, SH_NUM_ID, SH_LOCID, SH_MSGBASETYPE, SH_MSGTYPE, "
                                       "SH_QTTYPE, SH_DATE, SH_OWN, SH_TAG) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                        {static_cast<qint64>(aSerID), static_cast<qint64>(aNumID), static_cast<qint64>(aLocID), 4, 61,
                         static_cast<int>(aKind), static_cast<qint64>(aTime), aOwn ? 1 : 0})
               > 0;
    } catch (...) {
        return false;
    }
}

Cardinal TControlNotepad::GetLastSyncDate()
{
    if (!IsOpen())
        return 0;
    // Own sent messages count as well as received ones, as both are recorded by StoreSyncHistory.
    const int v = FBridge->ExecuteGetOneInt(
        QStringLiteral("SELECT MAX(SH_DATE) FROM SYNCHISTORY WHERE SH_MSGBASETYPE=? AND SH_MSGTYPE=?"), 0, {4, 61});
    return static_cast<Cardinal>(v);
}

void TControlNotepad::StartSession()
{
    HoldOnlineObjects();
    FComments->StartSession();
    if (!FOnlineClient)
        return;
    // Set before the request, so that an answer delivered at once is not overwritten. While it
    // stands Send does nothing: local changes wait until the stored messages have been compared
    // with them.
    FOnlineState = nosRcv;
    // From the second of the newest message recorded, itself included: a message stored in
    // that same second after it would be missed from the next second on. Messages already
    // recorded are skipped when they come again.
    if (!FOnlineClient->GetHistoryByTime(kNoteMsgType, GetLastSyncDate(),
                                         TNotifyCallBackEvent(FLifetime, this, &TControlNotepad::OnHistoryReceived), 0,
                                         nullptr, QStringLiteral("заметки"), nullptr, nullptr))
        FOnlineState = nosOffline;
}

void TControlNotepad::EndSession()
{
    FOnlineState = nosOffline;
    FComments->EndSession();
}

void TControlNotepad::Send()
{
    // Inside a bracket the request is only counted, and EndUpdate calls again once the last one
    // closes.
    if (FUpdateCount > 0) {
        ++FUpdateSendCount;
        return;
    }
    if (!FOnlineClient || !FOnlineClient->IsOnline() || FOnlineState != nosOnline || !IsOpen())
        return;
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent(FLifetime, this, &TControlNotepad::OnSendJobsDone));
    const Cardinal me = FOnlineClient->KYTID();
    for (int i = 0; i < FNotes->Count(); ++i) {
        TOneNote *n = FNotes->GetItem(i);
        TNoteMessage msg;
        msg.ID = n->FID;
        if (n->FNoteState == nsCreated || n->FNoteState == nsEdited) {
            // The text is read from the row, as the list does not hold it. A note whose row cannot
            // be read keeps its state and is tried again at the next Send.
            if (!ADOGetNoteContent(n->FID, msg.ContentType, msg.Content))
                continue;
            msg.Kind = n->FNoteState == nsCreated ? kNoteKindNew : kNoteKindChanged;
            msg.DateMod10 = n->FDateMod10;
            msg.Caption = n->FCaption;
        } else if (n->FNoteState == nsDeleted) {
            msg.Kind = kNoteKindDeleted;
        } else {
            continue;
        }
        auto info = std::make_shared<TNoteSendInfo>(TNoteSendInfo{n->FID, n->FNoteState, msg.Kind});
        // The receiver is the user himself: this is how a note reaches his other machines, and why
        // ProcessNoteMessage accepts no other sender.
        auto job = std::make_shared<TSIPMJob>(nullptr, static_cast<Cardinal>(n->FNoteState), n->FID, kNoteMsgType, me,
                                              BuildNoteMessage(msg), 0);
        // This and the description are what OnSendJobsDone recognises its jobs by.
        job->OwnObj = info;
        job->Description = QStringLiteral("note");
        group->AddJob(job);
        // The sending states are set in memory only. The row still says created, edited or
        // deleted, so a note whose answer never arrived is sent again after the next load.
        n->FNoteState = msg.Kind == kNoteKindDeleted ? nsDelSending : nsSending;
    }
    if (group->Count() > 0 && !FOnlineClient->AddJob(group)) {
        // Not taken: every note goes back to what it was.
        for (int i = 0; i < group->Count(); ++i)
            if (auto job = std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(i)))
                if (TOneNote *n = FNotes->GetNoteByID(std::static_pointer_cast<TNoteSendInfo>(job->OwnObj)->NoteID))
                    n->FNoteState = std::static_pointer_cast<TNoteSendInfo>(job->OwnObj)->PrevState;
    }
}

void TControlNotepad::OnSendJobsDone(const TIdJobPtr &aJob)
{
    auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob);
    if (!group)
        return;
    bool again = false;
    BeginUpdate();
    for (int i = 0; i < group->Count(); ++i) {
        try {
            auto job = std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(i));
            if (!job || !job->OwnObj || job->Description != QStringLiteral("note"))
                continue;
            const auto info = std::static_pointer_cast<TNoteSendInfo>(job->OwnObj);
            TOneNote *n = FNotes->GetNoteByID(info->NoteID);
            if (!n)
                continue;
            // The old state returns only if the note is still waiting. One edited meanwhile is
            // already nsEdited and must keep that, or the newer change would look unsent in the
            // wrong way.
            if (job->ErrorCode() != 0 || job->ErrorSender() != esNone) {
                if (n->FNoteState == nsSending || n->FNoteState == nsDelSending)
                    n->FNoteState = info->PrevState;
                continue;
            }
            THistoryDBGuard guard;
            StoreSyncHistory(job->SerID, job->NumID, n->FID, job->MsgTime, info->Kind, true);
            // Still nsSending means that nothing changed since the text left, so the row is what
            // the server has: it is archived under the message's time and becomes nsExist.
            if (n->FNoteState == nsCreated || n->FNoteState == nsSending) {
                ArchiveNote(n->FID, job->MsgTime);
                NoteExec(FBridge, QStringLiteral("UPDATE NOTES SET NT_STATE=? WHERE NT_ID=?"),
                         {static_cast<int>(nsExist), static_cast<qint64>(n->FID)});
                n->FNoteState = nsExist;
                NoteChanged(n);
            } else if (info->Kind == kNoteKindDeleted && (n->FNoteState == nsDeleted || n->FNoteState == nsDelSending)) {
                // Only the confirmation removes the row. The object stays in the list as
                // nsDelSending, a state Send passes over.
                NoteExec(FBridge, QStringLiteral("DELETE FROM NOTES WHERE NT_ID=?"), {static_cast<qint64>(n->FID)});
                n->FNoteState = nsDelSending;
                NoteChanged(n);
            } else if (n->FNoteState == nsEdited || n->FNoteState == nsDeleted) {
                // Changed or deleted again while this text was on the way: that goes next (a
                // text's confirmation never stands for a deletion not yet sent).
                again = true;
            }
        } catch (...) {
            LogException(QStringLiteral("TControlNotepad.OnSendJobsDone"), std::current_exception());
        }
    }
    // Goes through the count, so EndUpdate sends once for all the notes concerned. A note edited
    // on the way, nsSending to nsEdited, takes this road and its new text follows.
    if (again)
        ++FUpdateSendCount;
    EndUpdate();
}

void TControlNotepad::OnHistoryReceived(const TIdJobPtr &aJob, bool &aFreeOnFinish)
{
    (void)aFreeOnFinish;
    auto job = std::dynamic_pointer_cast<TCustomShortMsgJob>(aJob);
    // Without the stored messages the state falls back to offline, so Send stays closed until a
    // later StartSession succeeds.
    if (!job || job->ErrorCode() != 0) {
        FOnlineState = nosOffline;
        return;
    }
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> records;
    job->LoadTo(records);
    BeginUpdate();
    if (IsOpen()) {
        THistoryDBGuard guard;
        // All records go into one transaction, their SYNCHISTORY entries included. If the process
        // ends in the middle, neither is kept, and the next logon asks from the same time again.
        FBridge->StartTransaction();
        int applied = 0;
        for (const auto &r : records) {
            if (r->imContent.isEmpty())
                continue;
            ProcessNoteMessage(r->imSerID, r->imNumID, r->imTimeRecv, r->imTimeAliv, r->imUserID, r->imContent);
            ++applied;
            if (AfterHistoryRecord)
                AfterHistoryRecord(applied);
        }
        FBridge->CommitTransaction();
    }
    EndUpdate();
    // Comes after EndUpdate, so a Send released there, for instance by a conflict copy, still
    // finds the state nosRcv and does nothing. The call below then sends everything in one group.
    FOnlineState = nosOnline;
    FKytEvents->UpdateReminderPoint(10);
    if (UpdateAttentionButton)
        UpdateAttentionButton();
    Send();
    if (FCountGoAttantionOnWhenOffline > 0) {
        FCountGoAttantionOnWhenOffline = 0;
        // Sent with 0 and not 1, so the handler opens the notes instead of putting the request off
        // again.
        FKytEvents->Perform(RM_GO_ALL_ATTANTION_ON, 0, 0);
    }
}

// Applies one note message, from the stored history or pushed. True means that it is dealt with,
// which includes messages ignored or already known; false means that it could not be recorded.
bool TControlNotepad::ProcessNoteMessage(Cardinal aSerID, Cardinal aNumID, Cardinal aTime, Cardinal aTTL,
                                         Cardinal aSenderID, const QByteArray &aContent)
{
    (void)aTTL;
    // Notes go only to oneself: a note message from anyone else is not the user's.
    if (!IsOwnSender(aSenderID)) {
        Log(QStringLiteral("Note: a note message from another user ignored, sender=%1").arg(aSenderID));
        return true;
    }
    // False here, so OnRIPMRcv does not report as stored a message that had nowhere to go.
    if (!IsOpen())
        return false;
    // The server's pair of ids marks a message as already applied. This is what lets StartSession
    // ask again from the second of the newest one.
    if (FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM SYNCHISTORY WHERE SH_SER_ID=? AND SH_NUM_ID=?"), 0,
                                  {static_cast<qint64>(aSerID), static_cast<qint64>(aNumID)})
        > 0)
        return true;
    TNoteMessage msg;
    bool idRead = false;
    QString error;
    const TNoteMessageRead read = ReadNoteMessage(aContent, msg, idRead, error);
    if (read == nmrForeign)
        return true;
    THistoryDBGuard guard;
    BeginUpdate();
    try {
        // Thrown to join the common way out: the error is logged, and the message is still
        // recorded below and so skipped when it comes again.
        if (read == nmrBroken)
            throw std::runtime_error(error.toStdString());
        if (msg.Kind == kNoteKindDeleted) {
            ArchiveNote(msg.ID, aTime);
            NoteExec(FBridge, QStringLiteral("DELETE FROM NOTES WHERE NT_ID=?"), {static_cast<qint64>(msg.ID)});
            if (TOneNote *n = FNotes->GetNoteByID(msg.ID)) {
                // The deletion comes from the server, so the note takes the state that is not
                // sent, and not nsDeleted, which would send it once more.
                n->FNoteState = nsDelSending;
                NoteChanged(n);
            }
        } else if (TOneNote *n = FNotes->GetNoteByID(msg.ID); !n) {
            auto note = std::make_unique<TOneNote>();
            note->FID = msg.ID;
            note->FNoteState = nsExist;
            note->FCaption = msg.Caption;
            note->FDateMod10 = msg.DateMod10;
            note->FSize = static_cast<Integer>(msg.Content.size());
            // Before the row is written, because the tags tell whether the note is a link, and a
            // link's caption is made from its target.
            ApplyTagsTo(note.get());
            if (note->FNoteIsLink)
                note->FCaption = GetNoteLinkCaption(note.get(), true, msg.Content);
            if (!ADOInsertNote(note.get(), msg.ContentType, msg.Content))
                throw std::runtime_error("the note was not stored");
            TOneNote *added = FNotes->Add(std::move(note));
            NoteChanged(added);
            // Its reminder may have come before the note: the next check must see it.
            if (added->FDateRemind != 0)
                RemindersChanged();
        } else if (!KeepBothVersions(n, msg, aTime) && n->FDateMod10 < msg.DateMod10) {
            // Only a strictly newer version gets here: against a stored date of 100, one of 90 or
            // 100 changes nothing. The old text is archived before it is overwritten.
            ArchiveNote(msg.ID, aTime);
            if (!ADOStoreNoteContent(n, msg.DateMod10, msg.ContentType, msg.Caption, msg.Content, false))
                throw std::runtime_error("the note was not stored");
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("Note: ") + QString::fromUtf8(e.what()));
    }
    EndUpdate();
    // Recorded with id 0 when the message broke off before its id.
    return StoreSyncHistory(aSerID, aNumID, idRead ? msg.ID : 0, aTime, msg.Kind, false);
}

// True means that the message has been fully dealt with here; false leaves it to the caller's
// comparison of dates.
bool TControlNotepad::KeepBothVersions(TOneNote *aNote, const TNoteMessage &aMsg, Cardinal aTime)
{
    // Only a version this machine has not sent yet (changed here while the other was) is
    // in conflict with one from another machine; a received copy of it changes nothing.
    if (aNote->FNoteState != nsEdited && aNote->FNoteState != nsSending)
        return false;
    Byte localType = kNoteContentBBCode;
    QString local;
    if (!ADOGetNoteContent(aNote->FID, localType, local))
        return false;
    // The same type, caption and text on both sides is no conflict, whatever the dates.
    if (local == aMsg.Content && localType == aMsg.ContentType && aNote->FCaption == aMsg.Caption)
        return false;
    // The newer version stays the note; the other becomes a note of its own beside it, sent
    // to every machine, so that neither text is lost.
    const bool theirsWins = aNote->FDateMod10 < aMsg.DateMod10;
    // With 200 here and 250 in the message theirs becomes the note and the local text goes to the
    // copy; with equal dates the local one stays and theirs is copied.
    const QString baseCaption = theirsWins ? aNote->FCaption : aMsg.Caption;
    auto copy = std::make_unique<TOneNote>();
    copy->FID = GetNewNoteID();
    copy->FCaption = baseCaption + QStringLiteral(" (конфликт)");
    // A new note in its own right, with an id of its own, so it is sent like any note made here.
    copy->FNoteState = nsCreated;
    copy->FDateMod10 = static_cast<Cardinal>(NoteClock());
    copy->FDesktopID = aNote->FDesktopID;
    copy->FNoteColor = aNote->FNoteColor;
    const QString copyText = theirsWins ? local : aMsg.Content;
    const Byte copyType = theirsWins ? localType : aMsg.ContentType;
    copy->FSize = static_cast<Integer>(copyText.size());
    // Stored before anything is overwritten: if it fails, the exception leaves the local row as it
    // was.
    if (!ADOInsertNote(copy.get(), copyType, copyText))
        throw std::runtime_error("the other version of the note was not kept");
    TOneNote *added = FNotes->Add(std::move(copy));
    if (FOOColorNots && added->FNoteColor != ncBlue)
        FOOColorNots->Tags().SetTagCrdValue(NoteTagID(added->FID), added->FNoteColor);
    NoteChanged(added);
    // Asks for sending through the bracket the caller has open.
    ++FUpdateSendCount;
    FConflictCaptions << baseCaption;
    Log(QStringLiteral("Note: %1 changed here and on another machine; the other version is kept as note %2")
            .arg(aNote->FID)
            .arg(added->FID));
    if (theirsWins) {
        ArchiveNote(aMsg.ID, aTime);
        // Stored as not the user's own change, so the note becomes nsExist and is not sent back.
        // When the local version wins, it keeps its state and goes out as before.
        if (!ADOStoreNoteContent(aNote, aMsg.DateMod10, aMsg.ContentType, aMsg.Caption, aMsg.Content, false))
            throw std::runtime_error("the note was not stored");
    }
    return true;
}

void TControlNotepad::TellConflicts()
{
    if (FConflictCaptions.isEmpty())
        return;
    QStringList quoted;
    for (const QString &caption : FConflictCaptions)
        quoted << QStringLiteral("\"%1\"").arg(caption);
    // Emptied before the message is shown, so conflicts found later start a list of their own.
    FConflictCaptions.clear();
    const QString text =
        quoted.size() == 1
            ? QStringLiteral("Заметка %1 изменена и здесь, и на другом компьютере. Сохранены обе версии: вторая — в "
                             "заметке с пометкой \"(конфликт)\".")
                  .arg(quoted.front())
            : QStringLiteral("Заметки %1 изменены и здесь, и на другом компьютере. Сохранены обе версии каждой: вторые — "
                             "в заметках с пометкой \"(конфликт)\".")
                  .arg(quoted.join(QStringLiteral(", ")));
    Log(QStringLiteral("Note: ") + text);
    // Told once the batch is over, outside whatever delivered the messages.
    RunOnMain(FLifetime, [this, text] {
        if (ShowInfo)
            ShowInfo(text);
    });
}

void TControlNotepad::OnRIPMRcv(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled)
{
    (void)aFreeOnFinish;
    if (!aJob) { // the session is being destroyed
        FOnlineClient = nullptr;
        return;
    }
    auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob);
    // Messages of other types are left with aHandled untouched.
    if (!job || job->MsgType != kNoteMsgType)
        return;
    aHandled = true;
    // The server is told the message arrived only once it is stored.
    const bool stored = ProcessNoteMessage(job->SerID, job->NumID, job->MsgTime, job->TimeAliv, job->ObjID, job->Content);
    // Set whether or not the storing worked; a failure shows only in the result on the next line.
    job->DBStored = true;
    job->DBSoringResult = stored;
}

// Unlike ApplyAllTags this goes through the setters, so only notes whose values really differ are
// reported. The caller keeps a bracket open, which turns the notices into one.
void TControlNotepad::ApplyObjectTags(Cardinal aObjID)
{
    for (int i = 0; i < FNotes->Count(); ++i) {
        TOneNote *n = FNotes->GetItem(i);
        const QString id = NoteTagID(n->FID);
        if (aObjID == kNoteAttentionObjID && FOOAttentionNots)
            n->SetAttention(static_cast<Byte>(std::clamp(NoteAttentionFromTag(FOOAttentionNots->Tags().GetTagValue(id)), 0, 3)));
        else if (aObjID == kNoteRemindObjID && FOORemindNots)
            n->SetDateRemind(FOORemindNots->Tags().GetTagCrdValue(id));
        else if (aObjID == kNoteColorObjID && FOOColorNots) {
            const Cardinal color = FOOColorNots->Tags().GetTagCrdValue(id);
            n->SetColor(static_cast<Byte>(color >= 5 ? 0u : color));
            const QString link = FOOColorNots->Tags().GetTagValue(id + QStringLiteral("_as_link")).trimmed();
            // The link mark has no setter, so the comparison and the notice are done by hand.
            if (n->FNoteIsLink != !link.isEmpty()) {
                n->FNoteIsLink = !link.isEmpty();
                NoteChanged(n);
            }
            n->SetLinkRec(LinkRecFromText(link));
        } else if (aObjID == kNotePositionsObjID && FOONotePos) {
            const QString pos = FOONotePos->Tags().GetTagValue(id);
            // Position setters report nothing, so a risen count is the sign that the note moved.
            // It is cleared afterwards, because the value came from the object and needs no
            // writing back.
            const Integer before = n->FPosChangeCount;
            n->PosFromStr(pos, true);
            if (n->FPosChangeCount != before)
                NoteChanged(n);
            n->FPosChangeCount = 0;
        }
    }
}

void TControlNotepad::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    try {
        // Reminder messages are taken first, and one that is handled goes no further.
        if (HandleReminderMessage(aMsg))
            return;
        switch (aMsg.Msg) {
        case RM_USER_CHANGED:
            ForgetUser();
            break;
        case RM_KYTCENTER_OFFLINE:
        case RM_CONNECT_LOST:
        case RM_CONNECT_FAILD:
            // Several of these messages can follow one lost connection; the comments' session is
            // ended only at the first.
            if (FOnlineState != nosOffline)
                FComments->EndSession();
            FOnlineState = nosOffline;
            FKytEvents->UpdateReminderPoint(1);
            break;
        case kNotesObjectsSubscribed:
            if (FOnlineClient && FOnlineClient->IsOnline())
                StartSession();
            break;
        case RM_ONLINEOBJ_LOADED:
        case RM_ONLINEOBJ_CHANGED: {
            const auto id = static_cast<Cardinal>(aMsg.WParam);
            if (id == kNoteDesktopsObjID) {
                LoadDesktops();
                break;
            }
            TOnlineObjInfo *obj = id == kNoteAttentionObjID   ? FOOAttentionNots
                                  : id == kNoteRemindObjID    ? FOORemindNots
                                  : id == kNoteColorObjID     ? FOOColorNots
                                  : id == kNotePositionsObjID ? FOONotePos
                                                              : nullptr;
            if (!obj)
                break;
            // Attention and reminders follow a change only while a server version is merged.
            if (aMsg.Msg == RM_ONLINEOBJ_CHANGED && (id == kNoteAttentionObjID || id == kNoteRemindObjID)
                && !obj->ObjActions().Contains(ooaMerging))
                break;
            if (id == kNotePositionsObjID)
                Log(QStringLiteral("TControlNotepad.OnKYTMessage ZUD_StoredObject_NotPos changed=")
                    + (aMsg.Msg == RM_ONLINEOBJ_CHANGED ? QStringLiteral("True") : QStringLiteral("False")));
            // One bracket around all notes gives the views a single notice for the whole object.
            BeginUpdate();
            ApplyObjectTags(id);
            EndUpdate();
            break;
        }
        case RM_RIPM_UPLOADED:
            if (static_cast<Cardinal>(aMsg.WParam) == kNoteMsgType) {
                // With a bracket open the waiting ids go out from its EndUpdate instead.
                if (FUpdateCount < 1)
                    NotifyNotesChanged();
                aMsg.Result = 1;
            }
            break;
        case RM_GO_ALL_ATTANTION_ON:
            // Asked at the start before the note history arrived: the level-1 notes are
            // opened once it has.
            if (FOnlineState != nosOnline && aMsg.WParam == 1) {
                ++FCountGoAttantionOnWhenOffline;
                break;
            }
            FCountGoAttantionOnWhenOffline = 0;
            OpenAllAttentionNotes();
            break;
        case RM_INFORMER_RUNNED:
            if (aMsg.WParam == kReminderNoteInformer) {
                Cardinal id = 0;
                if (InformerNoteID && aMsg.LParam)
                    id = InformerNoteID(aMsg.LParam);
                // The note may have been deleted since the notice was raised, so it is looked up
                // again and must still be live.
                if (TOneNote *n = FNotes->GetNoteByID(id); n && n->IsLive())
                    OpenNoteByID(id, false, false, 0, false);
                aMsg.Result = 1;
            }
            break;
        default:
            break;
        }
    } catch (...) {
        LogException(QStringLiteral("TControlNotepad.OnKYTMessage"), std::current_exception());
    }
}

// ---------------------------------------------------------------- the program's controller

TControlNotepad *AcquireControlNotepad()
{
    // Makes the controller on the first call and counts each one; every call needs its
    // ReleaseControlNotepad.
    TMarksDataServices &set = TMarksDataServices::Required();
    if (!set.Notepad)
        set.Notepad = std::make_unique<TControlNotepad>();
    ++set.NotepadRefs;
    return set.Notepad.get();
}

void ReleaseControlNotepad()
{
    TMarksDataServices *set = TMarksDataServices::Current();
    if (!set || set->NotepadRefs <= 0 || --set->NotepadRefs > 0)
        return;
    // Taken out of the set before it is destroyed, so ControlNotepad gives nullptr while the
    // destructor runs and not a half-destroyed object.
    std::unique_ptr<TControlNotepad> gone = std::move(set->Notepad);
}

// Adds no reference: the pointer is good only while someone else holds the controller, and is
// nullptr when there is none.
TControlNotepad *ControlNotepad()
{
    TMarksDataServices *set = TMarksDataServices::Current();
    return set ? set->Notepad.get() : nullptr;
}
