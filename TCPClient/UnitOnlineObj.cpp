/*
 * Keeps the user's online objects, which are lists of dated text tags, in step between memory, the
 * SEROBJ table and the server. An edit through SetTagValue stamps the tag and climbs through
 * OnChange and DoChanged to OnObjChanged, which stores the object and sends it if it is
 * subscribed. SessionStarted asks for the loaded objects; the answers pass through OnZUDRcvd and
 * ApplyRecord to Rcved, which merges them, while pushed copies go to TakePushed. FSerTime is the
 * server's version and a non-zero FLocTime marks local edits. Outgoing buffers wait in SENDBUF
 * until they are confirmed.
 */
#include "TCPClient/UnitOnlineObj.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/TextUtils.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "platform/CodePage1251.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <atomic>

namespace {

// The presence object keeps its text as the server wrote it, in the Windows code page of the
// program's texts (Windows-1251, the same page Utf8OrAnsiToString falls back on); every other
// object travels as UTF-8.
constexpr Cardinal kPresenceObj = MakeMsgType(5, 5);
constexpr UINT RM_ONLINEOBJ_SENT = 3077;

// Keeps a value on one line, because LoadFromContent splits the ini form at line feeds. Carriage
// returns are dropped, so a CR LF inside a value comes back as a bare LF.
QString EscapeIni(const QString &aValue)
{
    QString r;
    for (QChar c : aValue) {
        if (c == QLatin1Char('\\'))
            r += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            r += QStringLiteral("\\n");
        else if (c != QLatin1Char('\r'))
            r += c;
    }
    return r;
}

// A backslash at the very end is kept as it is; an unknown escape loses both characters, so "a\qb"
// becomes "ab".
QString UnescapeIni(const QString &aValue)
{
    QString r;
    for (int i = 0; i < aValue.size(); ++i) {
        if (aValue[i] != QLatin1Char('\\') || i + 1 >= aValue.size()) {
            r += aValue[i];
            continue;
        }
        const QChar n = aValue[++i];
        if (n == QLatin1Char('\\'))
            r += QLatin1Char('\\');
        else if (n == QLatin1Char('n'))
            r += QLatin1Char('\n');
        else if (n == QLatin1Char('r'))
            r += QLatin1Char('\r');
    }
    return r;
}

} // namespace

TOnlineObjContainer *GetOnlineObjContainer()
{
    const TSessionServices *set = TSessionServices::Current();
    return set ? set->OnlineObjects.load() : nullptr;
}

void SetOnlineObjContainer(TOnlineObjContainer *aContainer)
{
    // Clearing needs no set: the container may end after it.
    if (TSessionServices *set = aContainer ? &TSessionServices::Required() : TSessionServices::Current())
        set->OnlineObjects.store(aContainer);
}

// ---------------------------------------------------------------- tags

std::function<Cardinal()> &TSyncTags::Clock()
{
    // static: test hook
    static std::function<Cardinal()> clock = [] { return static_cast<Cardinal>(GetUTCUnixNow()); };
    // Returned by reference: assigning to the result changes the time source of every tag set and
    // object.
    return clock;
}

// The map holds bare pointers to tags owned by FObjList, so the two must be emptied together.
// OnChange is not called.
void TSyncTags::Clear()
{
    FSortStrKeys.clear();
    FObjList.clear();
}

TSyncTag *TSyncTags::GetItemByTag(const QString &aName)
{
    const auto it = FSortStrKeys.find(aName);
    return it == FSortStrKeys.end() ? nullptr : it->second;
}

int TSyncTags::IndexOfTag(const QString &aTagName) const
{
    for (size_t i = 0; i < FObjList.size(); ++i)
        if (FObjList[i]->FTagName == aTagName)
            return static_cast<int>(i);
    return -1;
}

// An absent tag and an empty one both give an empty text; GetItemByTag tells them apart.
QString TSyncTags::GetTagValue(const QString &aTagName) const
{
    const auto it = FSortStrKeys.find(aTagName);
    return it == FSortStrKeys.end() ? QString() : it->second->Value;
}

// The plain write under loading, merging and SetTagValue: no OnChange and no comparison of dates.
// An existing tag keeps its place in the list. The pointer stays valid as the list grows, since
// the tags are allocated one by one.
TSyncTag *TSyncTags::PutTag(const QString &aName, const QString &aValue, Cardinal aDate)
{
    TSyncTag *tag = GetItemByTag(aName);
    if (!tag) {
        FObjList.push_back(std::make_unique<TSyncTag>());
        tag = FObjList.back().get();
        tag->FTagName = aName;
        FSortStrKeys[aName] = tag;
    }
    tag->Value = aValue;
    tag->Date = aDate;
    return tag;
}

void TSyncTags::DeleteTag(int aIndex)
{
    // The map entry goes first, while the tag that holds the name still exists. Later indexes move
    // down by one.
    FSortStrKeys.erase(FObjList[static_cast<size_t>(aIndex)]->FTagName);
    FObjList.erase(FObjList.begin() + aIndex);
}

void TSyncTags::SetTagValue(const QString &aTagName, const QString &Value)
{
    // An unchanged value gets no new stamp and causes no store or send. The second test lets an
    // absent tag through, because its value also reads as empty and would seem equal to an empty
    // Value.
    if (GetTagValue(aTagName) == Value && GetItemByTag(aTagName))
        return;
    // Emptying a tag that exists goes on: it stays in the list as a dated empty tag, so that the
    // removal is stored and outlives a restart, until Sended deletes it.
    if (!GetItemByTag(aTagName) && Value.isEmpty() && AutoRemoveEmptyTags)
        return;
    PutTag(aTagName, Value, Clock()());
    if (OnChange)
        OnChange();
}

// Every non-empty text except "0" is true, so "false" is true as well.
bool TSyncTags::GetTagBoolValue(const QString &aTagName) const
{
    const QString v = GetTagValue(aTagName);
    return !v.isEmpty() && v != QLatin1String("0");
}

// The default is for an absent tag only; one that exists with an empty value gives false.
bool TSyncTags::GetTagBoolValueDef(const QString &aTagName, bool aDefValue) const
{
    return FSortStrKeys.count(aTagName) ? GetTagBoolValue(aTagName) : aDefValue;
}

// With AutoRemoveEmptyTags false is written as an empty value, so the tag is left out of what goes
// to the server.
void TSyncTags::SetTagBoolValue(const QString &aTagName, bool Value)
{
    SetTagValue(aTagName, Value ? QStringLiteral("1") : (AutoRemoveEmptyTags ? QString() : QStringLiteral("0")));
}

// The whole trimmed text must be a number: " 12 " gives 12, while "12x", "-1" and an empty text
// give 0.
Cardinal TSyncTags::GetTagCrdValue(const QString &aTagName) const
{
    bool ok = false;
    const Cardinal v = GetTagValue(aTagName).trimmed().toUInt(&ok);
    return ok ? v : 0;
}

void TSyncTags::SetTagCrdValue(const QString &aTagName, Cardinal Value)
{
    SetTagValue(aTagName, Value == 0 && AutoRemoveEmptyTags ? QString() : QString::number(Value));
}

Int64 TSyncTags::GetTagInt64Value(const QString &aTagName) const
{
    bool ok = false;
    const Int64 v = GetTagValue(aTagName).trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

void TSyncTags::SetTagInt64Value(const QString &aTagName, Int64 Value)
{
    SetTagValue(aTagName, Value == 0 && AutoRemoveEmptyTags ? QString() : QString::number(Value));
}

QString TSyncTags::GetTagEscapeValue(const QString &aTagName) const
{
    return HtmlUnescape(GetTagValue(aTagName));
}

void TSyncTags::SetTagEscapeValue(const QString &aTagName, const QString &Value)
{
    SetTagValue(aTagName, HtmlEscape(Value));
}

// Items are compared after trimming, but the old text is kept as it was: adding "b" to "a, b"
// changes nothing, adding "c" gives "a, b,c".
void TSyncTags::addToCommaArrayValue(const QString &aTagName, const QString &aArrItemValue)
{
    const QString value = GetTagValue(aTagName);
    if (value.isEmpty()) {
        SetTagValue(aTagName, aArrItemValue);
        return;
    }
    for (const QString &item : value.split(QLatin1Char(',')))
        if (item.trimmed() == aArrItemValue)
            return;
    SetTagValue(aTagName, value + QLatin1Char(',') + aArrItemValue);
}

// The list is rebuilt from trimmed, non-empty items, so "a, b,,c" without "b" becomes "a,c". The
// tidying alone can count as a change: removing an absent item from "a, b" writes "a,b".
void TSyncTags::delFromCommaArrayValue(const QString &aTagName, const QString &aArrItemValue)
{
    QStringList kept;
    for (const QString &item : GetTagValue(aTagName).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (item.trimmed() != aArrItemValue)
            kept << item.trimmed();
    SetTagValue(aTagName, kept.join(QLatin1Char(',')));
}

void TSyncTags::PutTagAfter(const QString &aTagName, const QString &aTagAfter)
{
    const int from = IndexOfTag(aTagName);
    if (from < 0)
        return;
    const int after = IndexOfTag(aTagAfter);
    int to = after < 0 ? 0 : after + 1;
    if (to > Count() - 1)
        return;
    // Taking the tag out moves everything behind it down by one. In a, b, c, d, moving a after b
    // gives from 0 and to 2, lowered to 1; the remaining b, c, d then take a at 1, giving b, a, c,
    // d.
    if (from < to)
        --to;
    auto tag = std::move(FObjList[static_cast<size_t>(from)]);
    FObjList.erase(FObjList.begin() + from);
    FObjList.insert(FObjList.begin() + to, std::move(tag));
    // The order itself is the change: the stamp makes it travel to the other machines.
    SetTagValue(QStringLiteral("xreposition"), QString::number(Clock()()));
    // Told here as well, because two moves within one second give the same stamp text and
    // SetTagValue then returns without a call.
    if (OnChange)
        OnChange();
}

// Compares without changing either side; each result set may be null. The walk pairs equal names
// only if both lists are in ascending case-sensitive order of name. With a, b here and b, c in
// aOther, a goes to the deleted set, c to the added set, and b to the modified set if the values
// differ. Dates are copied but play no part in the comparison.
void TSyncTags::MergeWith(const TSyncTags &aOther, TSyncTags *aDeletedTags, TSyncTags *aModifiedTags,
                          TSyncTags *aAddedTags) const
{
    const auto copyTo = [](TSyncTags *aSet, const TSyncTag &aTag) {
        if (aSet)
            aSet->PutTag(aTag.FTagName, aTag.Value, aTag.Date);
    };
    size_t i = 0, j = 0;
    while (i < FObjList.size() && j < aOther.FObjList.size()) {
        const TSyncTag &mine = *FObjList[i];
        const TSyncTag &theirs = *aOther.FObjList[j];
        const int c = QString::compare(mine.FTagName, theirs.FTagName, Qt::CaseSensitive);
        if (c < 0) {
            copyTo(aDeletedTags, mine);
            ++i;
        } else if (c > 0) {
            copyTo(aAddedTags, theirs);
            ++j;
        } else {
            if (mine.Value != theirs.Value)
                copyTo(aModifiedTags, theirs);
            ++i;
            ++j;
        }
    }
    for (; i < FObjList.size(); ++i)
        copyTo(aDeletedTags, *FObjList[i]);
    for (; j < aOther.FObjList.size(); ++j)
        copyTo(aAddedTags, *aOther.FObjList[j]);
}

QString TSyncTags::GetStoreLine(int aIndex, bool aIgnoreDate) const
{
    const TSyncTag &t = *FObjList[static_cast<size_t>(aIndex)];
    // A zero date means the tag holds no local edit waiting to be sent, and is left out of the
    // text.
    const bool dated = !aIgnoreDate && t.Date != 0;
    // The ini form of a tag stamped 5 is "[date=5]name=value". Escaping the value keeps it on the
    // one line the loader reads.
    if (StoreType == stIni)
        return (dated ? QStringLiteral("[date=%1]").arg(t.Date) : QString()) + t.FTagName + QLatin1Char('=') +
               EscapeIni(t.Value);
    // A value holding its own closing tag would end early when read: it goes escaped.
    const bool escaped = t.Value.contains(QStringLiteral("</") + t.FTagName + QLatin1Char('>'));
    QString head = t.FTagName;
    if (dated)
        head += QStringLiteral(" date=\"%1\"").arg(t.Date);
    if (escaped)
        head += QStringLiteral(" esc=\"1\"");
    return QLatin1Char('<') + head + QLatin1Char('>') + (escaped ? HtmlEscape(t.Value) : t.Value) + QStringLiteral("</") +
           t.FTagName + QLatin1Char('>');
}

QString TSyncTags::GetTagsAsString() const
{
    QString r;
    for (int i = 0; i < Count(); ++i)
        r += GetStoreLine(i, false) + QStringLiteral("\r\n");
    return r;
}

// Replaces all tags through Clear and PutTag, so OnChange stays silent and the caller decides
// whether anything is reported. Where a name occurs twice the later value wins.
void TSyncTags::LoadFromContent(const QString &aContent, bool aIgnoreDate)
{
    Clear();
    if (StoreType == stPlainText) {
        PutTag(QStringLiteral("content"), aContent, 0);
        return;
    }
    // The text decides over StoreType: an ini set whose content starts with "<" is read as tags.
    if (StoreType == stIni && !aContent.startsWith(QLatin1Char('<'))) {
        for (QString line : aContent.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            Cardinal date = 0;
            if (line.startsWith(QLatin1Char('['))) {
                const int close = line.indexOf(QLatin1Char(']'));
                if (close < 0)
                    continue;
                // For "[date=5]name=v" the bracket closes at 7, so the six characters from 1 on
                // are "date=5", and the line goes on at 8. A line whose bracket is not closed has
                // been skipped above.
                for (const QString &pair : line.mid(1, close - 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                    const int eq = pair.indexOf(QLatin1Char('='));
                    if (!aIgnoreDate && eq > 0 && pair.left(eq) == QLatin1String("date")) {
                        date = pair.mid(eq + 1).toUInt();
                        break;
                    }
                }
                line = line.mid(close + 1);
            }
            // The first "=" splits the line, so a value may hold more of them. A line without a
            // name before it is ignored.
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                PutTag(line.left(eq), UnescapeIni(line.mid(eq + 1)), date);
        }
        return;
    }
    // The tags as the writer puts them: <name> or <name date="N">, the value, </name>.
    int pos = 0;
    while ((pos = aContent.indexOf(QLatin1Char('<'), pos)) >= 0) {
        const int end = aContent.indexOf(QLatin1Char('>'), pos);
        if (end < 0)
            break;
        const QString head = aContent.mid(pos + 1, end - pos - 1);
        // A closing tag met here belongs to no tag being read and is stepped over, as is "<>".
        if (head.startsWith(QLatin1Char('/')) || head.isEmpty()) {
            pos = end + 1;
            continue;
        }
        const int space = head.indexOf(QLatin1Char(' '));
        const QString name = space < 0 ? head : head.left(space);
        if (name.isEmpty()) {
            // "< " opens no tag: a tag without a name could not be written back and read
            // again in the other text forms.
            pos = end + 1;
            continue;
        }
        // The attributes: name="value" pairs after the tag's name.
        Cardinal date = 0;
        bool escaped = false;
        // Without a space in the head a is -1 and the loop does not run. In the head n date="5"
        // the space is at 1, "=" at 6 and the quotes at 7 and 9: the trimmed text from 1 to 6 is
        // the name, the text between the quotes the value, and a becomes 10, the end. An
        // incomplete pair ends the loop.
        for (int a = space; a >= 0 && a < head.size();) {
            const int eq = head.indexOf(QLatin1Char('='), a);
            const int q1 = eq < 0 ? -1 : head.indexOf(QLatin1Char('"'), eq);
            const int q2 = q1 < 0 ? -1 : head.indexOf(QLatin1Char('"'), q1 + 1);
            if (q2 < 0)
                break;
            const QString attr = head.mid(a, eq - a).trimmed();
            const QString value = head.mid(q1 + 1, q2 - q1 - 1);
            if (attr == QLatin1String("date") && !aIgnoreDate)
                date = value.toUInt();
            else if (attr == QLatin1String("esc"))
                escaped = value == QLatin1String("1");
            a = q2 + 1;
        }
        const QString closing = QStringLiteral("</") + name + QLatin1Char('>');
        // The first closing tag ends the value, which is why GetStoreLine escapes a value that
        // contains its own.
        const int close = aContent.indexOf(closing, end + 1);
        if (close < 0) { // a tag whose text cannot be read is skipped
            pos = end + 1;
            continue;
        }
        const QString value = aContent.mid(end + 1, close - end - 1);
        PutTag(name, escaped ? HtmlUnescape(value) : value, date);
        // Going on behind the closing tag keeps markup inside a value from being read as further
        // tags.
        pos = close + closing.size();
    }
}

// ---------------------------------------------------------------- one object

TOnlineObjInfo::TOnlineObjInfo(TOnlineObjContainer *aOwner, Cardinal aObjID, TStoreType aStoreType, bool aForHistory)
    : FOwner(aOwner), FObjID(aObjID), FForHistory(aForHistory), FTags(std::make_unique<TSyncTags>())
{
    FTags->StoreType = aStoreType;
    ConnectTags();
}

// Must be run again whenever FTags is replaced, as Rcved does; otherwise edits in the new set
// would be neither stamped nor stored nor sent.
void TOnlineObjInfo::ConnectTags()
{
    FTags->OnChange = [this] { TagsChanged(); };
}

void TOnlineObjInfo::TagsChanged()
{
    // A non-zero FLocTime says that there are local edits: Rcved then cannot treat an equal server
    // time as "nothing new", and ApplyRecord sends the object.
    FLocTime = TSyncTags::Clock()();
    Changed();
}

// Inside BeginUpdate and EndUpdate changes are only counted, so a group of edits leads to one
// store and one send.
void TOnlineObjInfo::Changed()
{
    if (FUpdateCount > 0)
        ++FChangeCount;
    else
        DoChanged();
}

void TOnlineObjInfo::BeginUpdate()
{
    ++FUpdateCount;
}

void TOnlineObjInfo::EndUpdate()
{
    // Only the outermost call reports, and only if something was counted; an EndUpdate without its
    // BeginUpdate is ignored. Methods here that must not report set FChangeCount to 0 before
    // calling it.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangeCount > 0) {
        FChangeCount = 0;
        Changed();
    }
}

void TOnlineObjInfo::UpdateTagValue(const QString &aTagName, const QString &aValue, Cardinal aDate)
{
    // Tags confirmed by the server carry the date 0, so FSerTime guards them and the tag's own
    // date guards local edits. With FSerTime 100 and a tag dated 120, values dated 90 and 110 are
    // dropped; one dated 120 is taken, since an equal date wins.
    if (aDate < FSerTime)
        return;
    const TSyncTag *existing = FTags->GetItemByTag(aTagName);
    if (existing && existing->Date > aDate)
        return;
    FTags->PutTag(aTagName, aValue, aDate);
    FLocTime = std::max(FLocTime, aDate);
    if (FTags->OnChange)
        FTags->OnChange();
}

// True while an answer is pending, or while the owner is changing user or connecting. An object
// that is already online is not starting, whatever the connection does.
bool TOnlineObjInfo::GetIsSynchStarting() const
{
    if (FObjState.Contains(ooOnline))
        return false;
    if (FObjState.Contains(ooGoOnline))
        return true;
    if (!FOwner)
        return false;
    if (FOwner->UserChanging)
        return true;
    const TOnlineClient *client = FOwner->OnlineClient();
    return client && client->State().Contains(ocsConnecting);
}

void TOnlineObjInfo::DoChanged()
{
    // During a merge the content comes from the server and must not be sent back. Rcved sets
    // ooaNeedSend itself when local edits survive.
    if (!FObjActions.Contains(ooaMerging))
        FObjActions.Include(ooaNeedSend);
    if (OnChanged)
        OnChanged(this);
}

QString TOnlineObjInfo::Decode(const QByteArray &aBytes) const
{
    return FObjID == kPresenceObj ? CP1251ToWide(aBytes) : Utf8OrAnsiToString(aBytes);
}

// The database text keeps the dates and the emptied tags, so that edits not yet sent are still
// known as such after a restart.
QString TOnlineObjInfo::GetContentForDB() const
{
    if (FTags->StoreType == stPlainText)
        return FTags->GetTagValue(QStringLiteral("content"));
    return FTags->GetTagsAsString();
}

// The server gets no dates. With AutoRemoveEmptyTags an emptied tag is left out, and its absence
// is what removes it there.
QString TOnlineObjInfo::GetContentForServer() const
{
    if (FTags->StoreType == stPlainText)
        return FTags->GetTagValue(QStringLiteral("content"));
    QString r;
    for (int i = 0; i < FTags->Count(); ++i) {
        const TSyncTag *t = const_cast<TSyncTags &>(*FTags).GetItemByIndex(i);
        if (!t->Value.isEmpty() || !FTags->AutoRemoveEmptyTags)
            r += FTags->GetStoreLine(i, true) + QStringLiteral("\r\n");
    }
    return r;
}

// The object is emptied first, so without an open database, or after a failed read, nothing of the
// previous database remains in it. Clearing the state also takes away ooOnline, and the object has
// to be subscribed again.
void TOnlineObjInfo::LoadFromDB()
{
    FObjState.Clear();
    const bool hadData = FLocTime != 0 || FSerTime != 0 || FTags->Count() > 0;
    FLocTime = 0;
    FSerTime = 0;
    FTags->Clear();
    TADOSimpleBridge *bridge = FOwner ? FOwner->ADOBridge() : nullptr;
    if (TADOSimpleBridge::GetIsOpened(bridge)) {
        try {
            TBridgeSelect sel(bridge);
            sel.Execute(QStringLiteral("SELECT SO_SERMOD, SO_LOCMOD, SO_SERCNT FROM SEROBJ WHERE SO_ID=?"),
                        {qint64(FObjID)});
            if (sel.Eof()) {
                // No row yet: the next StoreToDB must insert one. The object still counts as
                // loaded, as SessionStarted passes over those that are not.
                FObjState.Include(oosDBOpIns);
            } else {
                BeginUpdate();
                FObjActions.Include(ooaLoading);
                FTags->LoadFromContent(sel.FieldStr(2), false);
                FSerTime = sel.FieldCrd(0);
                FLocTime = sel.FieldCrd(1);
                // What was counted while reading is dropped, so EndUpdate does not write the row
                // straight back or send it.
                FChangeCount = 0;
                FObjActions.Exclude(ooaLoading);
                EndUpdate();
            }
            FObjState.Include(oosLoaded);
            SendKYTMessage(RM_ONLINEOBJ_LOADED, FObjID, reinterpret_cast<LPARAM>(this));
        } catch (const std::exception &) {
            LogException(QStringLiteral("TOnlineObjInfo.LoadFromDB"), std::current_exception());
        }
    }
    // Tells listeners that an object which had content has lost it and found none in its place.
    if (hadData && !FObjState.Contains(oosLoaded))
        SendKYTMessage(RM_ONLINEOBJ_NOTLOADED, FObjID, reinterpret_cast<LPARAM>(this));
}

void TOnlineObjInfo::StoreToDB()
{
    TADOSimpleBridge *bridge = FOwner ? FOwner->ADOBridge() : nullptr;
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return;
    // The flag is used up when the write is posted, not when it runs, so a second store posted in
    // the meantime is an update. The posted call holds copies of the values and not the object, so
    // later edits do not alter it.
    const bool insert = FObjState.Contains(oosDBOpIns);
    FObjState.Exclude(oosDBOpIns);
    // Posted, not run here: the catalogue's worker may be writing a large batch into the same
    // database, and the object in memory is what the program reads meanwhile. The values go
    // in as parameters: tag values come from the server and from other machines.
    bridge->PostWrite([id = qint64(FObjID), serTime = qint64(FSerTime), locTime = qint64(FLocTime), content = GetContentForDB(),
                       insert](TADOSimpleBridge &aBridge) {
        bool duplicate = false;
        // An insert that adds no row, for instance because the id exists already, falls through to
        // the update below.
        if (insert && aBridge.ExecuteSQLC(QStringLiteral("INSERT INTO SEROBJ VALUES(?, 0, ?, ?, ?)"), duplicate,
                                          {id, serTime, locTime, content}) > 0)
            return;
        aBridge.ExecuteSQLC(QStringLiteral("UPDATE SEROBJ SET SO_SERMOD=?, SO_LOCMOD=?, SO_SERCNT=? WHERE SO_ID=?"), duplicate,
                            {serTime, locTime, content, id});
    });
}

// The server has taken the object as it was sent: its time becomes the version, and the zero dates
// mark the tags as no longer local. No change is reported, so the caller has to store the object
// itself.
void TOnlineObjInfo::Sended(Cardinal aSerDate)
{
    FObjActions.Exclude(ooaNeedSend);
    FObjActions.Include(ooaStoreSended);
    BeginUpdate();
    // From the end down, because DeleteTag moves the later indexes.
    for (int i = FTags->Count() - 1; i >= 0; --i) {
        TSyncTag *t = FTags->GetItemByIndex(i);
        if (t->Value.isEmpty())
            FTags->DeleteTag(i);
        else
            t->Date = 0;
    }
    FSerTime = aSerDate;
    FLocTime = 0;
    FChangeCount = 0;
    EndUpdate();
    FObjActions.Exclude(ooaStoreSended);
}

void TOnlineObjInfo::Rcved(Cardinal aSerDate, const QByteArray &aSerCnt)
{
    FObjActions.Include(ooaMerging);
    // Same version and no local edit: the content is the one already held, so it is neither parsed
    // nor stored again.
    if (FSerTime == aSerDate && FLocTime == 0) {
        SendKYTMessage(RM_ONLINEOBJ_RCVED_NOTMOD, FObjID, reinterpret_cast<LPARAM>(this));
        FObjActions.Exclude(ooaMerging);
        return;
    }
    BeginUpdate();
    auto tags = std::make_unique<TSyncTags>();
    tags->StoreType = FTags->StoreType;
    tags->AutoRemoveEmptyTags = FTags->AutoRemoveEmptyTags;
    tags->LoadFromContent(Decode(aSerCnt), true);
    // Local changes newer than the server's copy survive the merge and are sent again.
    for (int i = 0; i < FTags->Count(); ++i) {
        const TSyncTag *t = FTags->GetItemByIndex(i);
        // With a server time of 200 a local tag dated 210 goes over the server's value, while one
        // dated 190 gives way to it and disappears if the server has no such tag. The survivor
        // gets the date 0, yet ooaNeedSend still makes it go out.
        if (t->Date != 0 && t->Date > aSerDate) {
            tags->PutTag(t->FTagName, t->Value, 0);
            FObjActions.Include(ooaNeedSend);
        }
    }
    FTags = std::move(tags);
    // The new set comes without OnChange; it was left unconnected so far so that filling it did
    // not count as editing.
    ConnectTags();
    FSerTime = aSerDate;
    FLocTime = 0;
    // Counted by hand, as replacing the set calls no OnChange; without it EndUpdate would neither
    // store the merged object nor send the surviving edits.
    ++FChangeCount;
    EndUpdate();
    // Cleared only after EndUpdate: DoChanged runs inside it and would otherwise mark the server's
    // own content for sending.
    FObjActions.Exclude(ooaMerging);
}

// A pushed copy replaces the tags as a whole, without the merge of Rcved. The count is cleared
// after loading and the change is told by a direct message, so the load itself does not go through
// OnObjChanged.
void TOnlineObjInfo::TakePushed(Cardinal aSerDate, const QByteArray &aSerCnt)
{
    BeginUpdate();
    FSerTime = aSerDate;
    FTags->LoadFromContent(Decode(aSerCnt), true);
    FChangeCount = 0;
    FObjActions.Include(ooaMerging);
    SendKYTMessage(RM_ONLINEOBJ_CHANGED, FObjID, reinterpret_cast<LPARAM>(this));
    FObjActions.Exclude(ooaMerging);
    EndUpdate();
    FObjActions.Exclude(ooaNeedSend);
}

// ---------------------------------------------------------------- the container

TOnlineObjContainer::TOnlineObjContainer() = default;

TOnlineObjContainer::~TOnlineObjContainer()
{
    // The bridge is not ours and may be gone by now: the stores still queued on it are run by
    // the bridge itself when it closes.
    SetOnlineClient(nullptr);
    // Another container may have been registered since; only this one's own entry is cleared.
    if (GetOnlineObjContainer() == this)
        SetOnlineObjContainer(nullptr);
}

TOnlineObjInfo *TOnlineObjContainer::GetObjByID(Cardinal aID) const
{
    for (const auto &o : FObjects)
        if (o->ObjID() == aID)
            return o.get();
    return nullptr;
}

// True as well when there are no objects at all.
bool TOnlineObjContainer::IsAllSubscribed() const
{
    for (const auto &o : FObjects)
        if (!o->FObjState.Contains(ooOnline))
            return false;
    return true;
}

Cardinal TOnlineObjContainer::GetActualType(Cardinal aType)
{
    // A type of base 13 and sub type 7 becomes MakeMsgType(7, 3); other bases pass unchanged.
    return GetMsgBaseType(aType) == 13 ? MakeMsgType(GetMsgSubType(aType), 3) : aType;
}

bool TOnlineObjContainer::IsOnlineNow() const
{
    return FOnlineClient && FOnlineClient->IsOnline();
}

// The container owns the object, and the pointer stays valid as more are added. For an id already
// present the object is returned as it is, and the other two arguments have no effect.
TOnlineObjInfo *TOnlineObjContainer::GetRefOnlineObj(Cardinal aID, TStoreType aStoreType, bool aForHistory)
{
    if (TOnlineObjInfo *existing = GetObjByID(aID))
        return existing;
    FObjects.push_back(std::make_unique<TOnlineObjInfo>(this, aID, aStoreType, aForHistory));
    TOnlineObjInfo *obj = FObjects.back().get();
    obj->OnChanged = [this](TOnlineObjInfo *aObj) { OnObjChanged(aObj); };
    // Without a database the object stays unloaded; SetADOBridge loads and subscribes it later.
    if (!FADOBridge)
        return obj;
    obj->LoadFromDB();
    if (IsOnlineNow())
        SessionStarted(false);
    return obj;
}

void TOnlineObjContainer::SetADOBridge(TADOSimpleBridge *aValue)
{
    if (aValue == FADOBridge)
        return;
    // The stores still queued belong to the database being left.
    if (TADOSimpleBridge::GetIsOpened(FADOBridge))
        FADOBridge->FlushPostedWrites();
    FADOBridge = aValue;
    if (TADOSimpleBridge::GetIsOpened(FADOBridge)) {
        // Another container's stores may still be queued on this database: what this one
        // reads back must include them.
        FADOBridge->FlushPostedWrites();
        if (FADOBridge->ColumnExist(QStringLiteral("SENDBUF"), QStringLiteral("SB_ID"))) {
            // Numbering goes on behind the rows still waiting: with a highest id of 7 the next
            // buffer gets 8 and cannot collide with one of them.
            FLastSendID = FADOBridge->ExecuteGetOneInt(QStringLiteral("SELECT MAX(SB_ID) FROM SENDBUF"), 0);
        } else {
            FADOBridge->ExecuteSQL(QStringLiteral("  CREATE TABLE [SENDBUF]  (   [SB_ID]      INTEGER NOT NULL,   "
                                                  "[SB_DATAUN]  LONGBINARY NULL,   CONSTRAINT SENDBUFKEYS PRIMARY KEY "
                                                  "(SB_ID)  ) "));
            FLastSendID = 0;
        }
    }
    FCountSubscrAll = 0;
    // Loading clears the online states, so the SessionStarted below asks again for every object
    // that loads.
    for (const auto &o : FObjects)
        o->LoadFromDB();
    if (FADOBridge && IsOnlineNow())
        SessionStarted(false);
}

void TOnlineObjContainer::SetOnlineClient(TOnlineClient *aValue)
{
    if (aValue == FOnlineClient)
        return;
    // The hook refers to this container, so it has to leave the old client before the pointer is
    // replaced; the destructor comes this way too.
    if (FOnlineClient)
        FOnlineClient->UnHookRIPMEvent(this);
    FOnlineClient = aValue;
    if (FOnlineClient) {
        FOnlineClient->HookRIPMEvent(this, [this](const TIdJobPtr &aJob, bool &aFree, bool &aDone) {
            if (aJob)
                OnRIPMRcv(aJob, aFree, aDone);
        });
        if (FADOBridge && IsOnlineNow())
            SessionStarted(false);
    }
}

// Has two uses. With high priority it fetches only the objects marked HighPriority and then sends
// the waiting buffers again; without it, it subscribes every loaded object that is neither online
// nor already asked for. Repeated calls are therefore harmless to objects with a request under
// way.
void TOnlineObjContainer::SessionStarted(bool aHightPriority)
{
    if (!FOnlineClient)
        return;
    auto job = std::make_shared<TShortMsgJobRcvStoredObjOfflineEx>(
        [this](const TIdJobPtr &aJob, bool &) { OnZUDRcvd(aJob); }, aHightPriority ? cmdGetPM4 : cmdSubscribe4, 3);
    job->Description = aHightPriority ? QStringLiteral("oObjHi") : QStringLiteral("oObjLow");
    for (const auto &o : FObjects) {
        if (o->FObjState.Contains(ooOnline) || o->FObjState.Contains(ooGoOnline) || !o->FObjState.Contains(oosLoaded) ||
            (aHightPriority && !o->HighPriority))
            continue;
        o->FObjState.Include(ooGoOnline);
        job->AddRequest(o->ObjID(), UserID, o->SerTime());
        // Remembers which request covers the object, so that a refused or failed job frees exactly
        // its own objects.
        o->FJobPtr = job.get();
    }
    // A refused job brings no answer, so its marks are taken back; otherwise ooGoOnline would keep
    // these objects out of every later call.
    if (job->RequestCount() > 0 && !FOnlineClient->AddJob(job))
        for (const auto &o : FObjects)
            if (o->FJobPtr == job.get()) {
                o->FJobPtr = nullptr;
                o->FObjState.Exclude(ooGoOnline);
            }
    if (!aHightPriority || !TADOSimpleBridge::GetIsOpened(FADOBridge))
        return;
    // Buffers the server has not confirmed yet, in the order they were made.
    std::vector<std::pair<Integer, QByteArray>> rows;
    try {
        TBridgeSelect sel(FADOBridge);
        sel.Execute(QStringLiteral("SELECT SB_ID, SB_DATAUN FROM SENDBUF ORDER BY SB_ID"));
        // All rows are copied before any job is made, since OnKytBufSent deletes from this same
        // table. If reading fails, the rows read so far are still sent.
        for (; !sel.Eof(); sel.MoveNext()) {
            QBuffer buffer;
            buffer.open(QIODevice::ReadWrite);
            sel.SaveToStream(1, buffer);
            rows.emplace_back(sel.FieldInt(0), buffer.data());
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("TOnlineObjContainer.SessionStarted SENDBUF: ") + QString::fromUtf8(e.what()));
    }
    for (const auto &[id, data] : rows) {
        auto send = std::make_shared<TSendKYTBufJob>([this](const TIdJobPtr &aJob) { OnKytBufSent(aJob); });
        // OnKytBufSent deletes the row by this number.
        send->Tag = id;
        send->KYTBuf().Write(data.constData(), data.size());
        send->Description = QStringLiteral("sendbuf %1").arg(id);
        // A refusal ends the loop. The remaining rows stay in the table for the next high-priority
        // start, and their order is kept.
        if (!FOnlineClient->AddJob(send))
            break;
    }
}

// Both states go, so that the next SessionStarted asks for every loaded object again.
void TOnlineObjContainer::SessionEnd()
{
    for (const auto &o : FObjects) {
        o->FObjState.Exclude(ooOnline);
        o->FObjState.Exclude(ooGoOnline);
    }
}

bool TOnlineObjContainer::SendKYTBuf(const std::shared_ptr<TSendKYTBufJob> &aSendJob)
{
    if (!aSendJob)
        return false;
    try {
        const Integer id = ++FLastSendID;
        const QByteArray data = aSendJob->KYTBuf().Bytes();
        // Written before the job is handed over, so the buffer outlives a refusal, a broken
        // connection or a restart. With an open database a false result therefore does not mean
        // the buffer is lost: it goes out at a later start, and a repeated call would add a second
        // row. Without a database this is its only attempt.
        if (TADOSimpleBridge::GetIsOpened(FADOBridge))
            FADOBridge->ExecuteSQLB(QStringLiteral("INSERT INTO SENDBUF VALUES (%1, ?)").arg(id), {data});
        aSendJob->Tag = id;
        aSendJob->OnJobDone = [this](const TIdJobPtr &aJob) { OnKytBufSent(aJob); };
        return FOnlineClient && FOnlineClient->AddJob(aSendJob);
    } catch (const std::exception &e) {
        Log(QStringLiteral("TOnlineObjContainer.SendKYTBuf: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void TOnlineObjContainer::OnKytBufSent(const TIdJobPtr &aJob)
{
    // After an error the row stays, and the next high-priority SessionStarted sends the buffer
    // again.
    if (!aJob || aJob->ErrorCode() != 0 || !TADOSimpleBridge::GetIsOpened(FADOBridge))
        return;
    bool duplicate = false;
    FADOBridge->ExecuteSQLC(QStringLiteral("DELETE FROM SENDBUF WHERE SB_ID=?"), duplicate, {aJob->Tag});
}

// Stored before anything is sent, so an edit made offline is kept. If the object is not subscribed
// it stays marked, and the answer to its subscription brings it back here to be sent.
void TOnlineObjContainer::OnObjChanged(TOnlineObjInfo *aObj)
{
    aObj->StoreToDB();
    SendKYTMessage(RM_ONLINEOBJ_CHANGED, aObj->ObjID(), reinterpret_cast<LPARAM>(aObj));
    if (!aObj->FObjState.Contains(ooOnline) || !aObj->FObjActions.Contains(ooaNeedSend) || !FOnlineClient)
        return;
    // An object marked HighPriority may go out before the client counts as online; the others
    // wait.
    if (!aObj->HighPriority && !IsOnlineNow())
        return;
    FOnlineClient->SendZUD(0, 0, UserID, aObj->ObjID(), aObj->GetContentForServer(), 0,
                           [this](const TIdJobPtr &aJob) { OnZUDSent(aJob); },
                           QStringLiteral("oobj %1").arg(aObj->ObjID() >> 8));
}

void TOnlineObjContainer::OnZUDSent(const TIdJobPtr &aJob)
{
    auto job = std::dynamic_pointer_cast<TOnlineJob>(aJob);
    // On an error ooaNeedSend and the tag dates stay, so the edits still count as unsent.
    if (!job || job->ErrorCode() != 0)
        return;
    TOnlineObjInfo *obj = GetObjByID(job->MsgType);
    if (!obj)
        return;
    obj->Sended(job->MsgTime);
    // Needed here because Sended suppresses the change report that would otherwise store the
    // object.
    obj->StoreToDB();
    SendKYTMessage(RM_ONLINEOBJ_SENT, obj->ObjID(), reinterpret_cast<LPARAM>(obj));
}

// An answer that arrives while the client is not online leaves the object in neither state, so the
// next SessionStarted asks for it again.
void TOnlineObjContainer::TakeAnswerState(TOnlineObjInfo *aObj)
{
    if (IsOnlineNow()) {
        aObj->FObjState.Exclude(ooGoOnline);
        aObj->FObjState.Include(ooOnline);
    } else {
        aObj->FObjState.Exclude(ooGoOnline);
        aObj->FObjState.Exclude(ooOnline);
    }
    aObj->FJobPtr = nullptr;
}

void TOnlineObjContainer::ApplyRecord(TOnlineObjInfo *aObj, Integer aStatus, Cardinal aTime, const QByteArray &aContent)
{
    if (aStatus == 40) {
        SendKYTMessage(RM_ONLINEOBJ_RCVED_NOTMOD, aObj->ObjID(), reinterpret_cast<LPARAM>(aObj));
        // The server's copy is the one already held, so only local edits are a reason to store and
        // send.
        if (aObj->LocTime() != 0)
            aObj->DoChanged();
    } else if (aStatus == 42) {
        SendKYTMessage(RM_ONLINEOBJ_RCVED_NOTMOD, aObj->ObjID(), reinterpret_cast<LPARAM>(aObj));
        // Unlike status 40, this one stores and sends the object even without a local edit.
        aObj->DoChanged();
    } else {
        aObj->Rcved(aTime, aContent);
    }
}

void TOnlineObjContainer::OnGETPM4Rcved(const TGETPM4 &cRec, const QByteArray &cContent)
{
    TOnlineObjInfo *obj = GetObjByID(cRec.mType);
    if (!obj)
        return;
    // Before ApplyRecord, because OnObjChanged sends only objects that are already ooOnline.
    TakeAnswerState(obj);
    ApplyRecord(obj, cRec.status, cRec.timeRecv, cContent);
}

void TOnlineObjContainer::OnZUDRcvd(const TIdJobPtr &aJob)
{
    if (auto ex = std::dynamic_pointer_cast<TShortMsgJobRcvStoredObjOfflineEx>(aJob)) {
        if (ex->ErrorCode() == 0) {
            // The loop has no step of its own: it relies on Eof to bring the next record into cRec
            // and cContent.
            while (!ex->Eof())
                OnGETPM4Rcved(ex->cRec, ex->cContent);
        } else {
            // A failed request frees the objects it covered, so that a later SessionStarted can
            // ask for them again.
            for (const auto &o : FObjects)
                if (o->FJobPtr == ex.get()) {
                    o->FJobPtr = nullptr;
                    o->FObjState.Exclude(ooOnline);
                    o->FObjState.Exclude(ooGoOnline);
                }
        }
    } else if (auto ripm = std::dynamic_pointer_cast<TRIPMJob>(aJob); ripm && ripm->ErrorCode() == 0) {
        // Answer records: length, the ids, object, type, time, status, then the content.
        const QByteArray &c = ripm->Content;
        qsizetype pos = 0;
        // 28 bytes are the 4 of the length and the 24 of the fixed fields, the least a record can
        // take.
        while (c.size() - pos >= 28) {
            const quint32 size = qFromLittleEndian<quint32>(c.constData() + pos);
            // The length does not count its own 4 bytes. Below 24 the content size would be
            // negative, and beyond the rest the read would pass the end, so parsing stops there. A
            // length of 30 means 6 bytes of content and a step of 34.
            if (size < 24 || size > static_cast<quint32>(c.size() - pos - 4))
                break;
            const char *r = c.constData() + pos + 4;
            TGETPM4 rec;
            rec.allSize = size;
            rec.ID = qFromLittleEndian<quint32>(r + 8);
            rec.mType = qFromLittleEndian<quint32>(r + 12);
            rec.timeRecv = qFromLittleEndian<quint32>(r + 16);
            rec.status = qFromLittleEndian<qint32>(r + 20);
            // Records of unknown objects are stepped over. A known one becomes ooOnline whatever
            // the client's state, unlike in TakeAnswerState.
            if (TOnlineObjInfo *obj = GetObjByID(rec.mType)) {
                obj->FObjState.Exclude(ooGoOnline);
                obj->FObjState.Include(ooOnline);
                obj->FJobPtr = nullptr;
                ApplyRecord(obj, rec.status, rec.timeRecv, QByteArray(r + 24, static_cast<qsizetype>(size) - 24));
            }
            pos += 4 + size;
        }
    }
    // Posted after each successful answer that finds every object online. The counter sent along
    // is 0 the first time and starts again when the database changes.
    if (aJob && aJob->ErrorCode() == 0 && IsAllSubscribed())
        PostKYTMessage(RM_ALLONLINEOBJRCVED, FCountSubscrAll++, 0);
}

void TOnlineObjContainer::OnRIPMRcv(const TIdJobPtr &aJob, bool &, bool &)
{
    auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob);
    if (!job || job->ErrorCode() != 0)
        return;
    const Cardinal type = job->MsgType;
    const Byte base = GetMsgBaseType(type);
    // Other pushed messages are not objects and are left to the other receivers.
    if (base != 3 && base != 14 && type != kPresenceObj)
        return;
    // Objects are the user's own: a copy from anyone but himself or the server is refused.
    if (job->ObjID != UserID && job->ObjID != 0) {
        LogFmt(QStringLiteral("TOnlineObjContainer: object %d from user %d refused"), {type, job->ObjID});
        return;
    }
    TOnlineObjInfo *obj = GetObjByID(type);
    // Until its subscription is answered an object takes no pushes; its content comes with that
    // answer.
    if (!obj || !obj->FObjState.Contains(ooOnline))
        return;
    obj->TakePushed(job->MsgTime, job->Content);
}
