/*
 * Builds catalogue elements from a name and a tagged content text, links them into a parent and
 * child graph, and offers the text, sorting and code helpers that work on them. An element takes
 * its name first and its content second, because reading the content also looks at the name. The
 * content is walked once into an index of tags, from which style, priority, hidden mark and
 * picture address are read. Rarely used data sits in a side object made on first need. Init and
 * the plain setters stay silent, while Change and Delete report to the owning catalogue.
 */
#include "ZUD/Catalog/CatalogElement.h"

#include "SDK/KeyboardLayout.h"
#include "SDK/TextEncoding.h"
#include "SDK/TextUtils.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "platform/SysUtils.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace {

const QString &NilText()
{
    static const QString s = QStringLiteral("nil");
    return s;
}

// On failure aValue keeps what it held, so a caller can put its default there beforehand. Text
// that is no number or does not fit the integer type counts as failure.
bool ParseInt(QStringView aText, Integer &aValue)
{
    bool ok = false;
    const int v = aText.toInt(&ok);
    if (ok)
        aValue = v;
    return ok;
}

// aIndex must be 0 to 6; it is not checked. The entries from 2 on have to stay in step with
// kAvatarKeys, which lists the same keys for the indexed reading.
const QString &AvatarKey(int aIndex)
{
    // The picture keys from the smallest up; a number stands for "avatar" + the number.
    static const QString keys[] = {QStringLiteral("avatar_mini"), QStringLiteral("avatar48"), QStringLiteral("avatar80"),
                                   QStringLiteral("avatar_original"), QStringLiteral("avatar140"), QStringLiteral("avatar200"),
                                   QStringLiteral("avatar_full")};
    return keys[aIndex];
}

// Whether the text holds aLower (lower case) with the text's units folded as a search folds
// them; nothing is allocated, as it runs for every element a catalogue loads.
bool ContainsFolded(QStringView aText, QStringView aLower)
{
    // aLower must already be folded, as only the units of aText are folded here. An empty aLower
    // matches at once, and one longer than the text never enters the loop.
    const qsizetype n = aText.size(), m = aLower.size();
    for (qsizetype i = 0; i + m <= n; ++i) {
        qsizetype j = 0;
        while (j < m && FoldSearchChar(aText[i + j].unicode()) == aLower[j].unicode())
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- styles

void InitStyleRecord(TStyleRecord &aRecord)
{
    aRecord = TStyleRecord();
    aRecord.FontColor = clWindowText;
    aRecord.BgColor = clWindow;
    aRecord.BrdColor = clActiveBorder;
}

// Reads entries such as "terFontStyle:fsBold;terFontColor:clRed;", where "ter" is the prefix. One
// text can thus hold the styles of several places, and ParseCommonTags reads it once with "ter"
// and once with "cat". Keys are matched with their case.
void ParseStyleRecord(const QString &aStyleText, const QString &aPrefix, TStyleRecord &aRecord)
{
    auto entry = [&](const QString &aName, QString &aValue) {
        const QString key = aPrefix + aName + QLatin1Char(':');
        const qsizetype at = aStyleText.indexOf(key);
        if (at < 0)
            return false;
        const qsizetype from = at + key.size();
        const qsizetype end = aStyleText.indexOf(QLatin1Char(';'), from);
        // A value that lacks its closing ";" comes out empty, yet the entry still counts as found.
        aValue = end < 0 ? QString() : aStyleText.mid(from, end - from);
        return true;
    };
    QString value;
    aRecord.FontStyles = 0;
    aRecord.FontStylePresent = entry(QStringLiteral("FontStyle"), value);
    if (aRecord.FontStylePresent) {
        const QString v = value.toLower();
        static const char *const names[] = {"fsbold", "fsitalic", "fsunderline", "fsstrikeout"};
        // The bit is the position in the names: "fsBold,fsUnderline" gives 1 + 4 = 5. Names are
        // searched anywhere in the value, so brackets or spaces around them do no harm.
        for (int i = 0; i < 4; ++i)
            if (v.contains(QLatin1String(names[i])))
                aRecord.FontStyles = static_cast<quint8>(aRecord.FontStyles | (1u << i));
    }
    // A missing entry or an unreadable colour leaves clNone and a false present flag, replacing
    // whatever the record held before, including the defaults of InitStyleRecord.
    auto colour = [&](const QString &aName, TColor &aColor, bool &aPresent) {
        aColor = clNone;
        aPresent = false;
        QString v;
        if (!entry(aName, v))
            return;
        TColor c = clNone;
        if (TryStringToColor(v.trimmed(), c)) {
            aColor = c;
            aPresent = true;
        }
    };
    colour(QStringLiteral("FontColor"), aRecord.FontColor, aRecord.FontColorPresent);
    colour(QStringLiteral("BgColor"), aRecord.BgColor, aRecord.BgColorPresent);
    colour(QStringLiteral("BrdColor"), aRecord.BrdColor, aRecord.BrdColorPresent);
}

// ---------------------------------------------------------------- TBaseElement

TBaseElement::TBaseElement(TBaseCatalog *aOwner, Integer aID) : FOwner(aOwner), FID(aID) {}

TBaseElement::~TBaseElement() = default;

qsizetype TParentList::indexOf(const TBaseElement *aElement) const
{
    for (const_iterator i = begin(), e = end(); i != e; ++i)
        if (*i == aElement)
            return i - begin();
    return -1;
}

qsizetype TParentList::count(const TBaseElement *aElement) const
{
    return std::count(begin(), end(), aElement);
}

// One or two parents are stored in the object itself, and a third moves them all to a heap list.
// In that form the first slot is null and the second holds the list's address. Nothing here looks
// for duplicates; AddParent removes an old entry first.
void TParentList::Add(TBaseElement *aElement, bool aInFront)
{
    if (TElementPtrList *list = OutList()) {
        // A block of the new size, filled in order: the list's own prepend or growth leaves
        // room for twice as many.
        TElementPtrList grown;
        grown.reserve(list->size() + 1);
        if (aInFront)
            grown.append(aElement);
        grown.append(*list);
        if (!aInFront)
            grown.append(aElement);
        list->swap(grown);
        return;
    }
    if (!FInPlace[0]) {
        FInPlace[0] = aElement;
    } else if (!FInPlace[1]) {
        // With A stored, adding B in front puts B in the first slot and hands A back for the
        // second, giving B, A. Adding B at the end gives A, B.
        FInPlace[1] = aInFront ? std::exchange(FInPlace[0], aElement) : aElement;
    } else {
        auto *list = new TElementPtrList;
        list->reserve(3);
        if (aInFront)
            list->append(aElement);
        list->append(FInPlace[0]);
        list->append(FInPlace[1]);
        if (!aInFront)
            list->append(aElement);
        // The null first slot marks the second as a list and not as a parent, so both must change
        // together.
        FInPlace[0] = nullptr;
        FInPlace[1] = reinterpret_cast<TBaseElement *>(list);
    }
}

qsizetype TParentList::RemoveAll(const TBaseElement *aElement)
{
    if (TElementPtrList *list = OutList()) {
        const qsizetype removed = list->removeAll(const_cast<TBaseElement *>(aElement));
        // Two or fewer parents fit the slots again. They are read before the list is deleted, and
        // value() yields null for a missing position, so an emptied list leaves two null slots.
        if (list->size() <= 2) {
            TBaseElement *first = list->value(0), *second = list->value(1);
            delete list;
            FInPlace[0] = first;
            FInPlace[1] = second;
        }
        return removed;
    }
    qsizetype removed = 0;
    if (FInPlace[1] == aElement) {
        FInPlace[1] = nullptr;
        ++removed;
    }
    if (FInPlace[0] == aElement) {
        // The second parent moves down. A null first slot beside a filled second one would be read
        // as a heap list.
        FInPlace[0] = std::exchange(FInPlace[1], nullptr);
        ++removed;
    }
    return removed;
}

// Makes the side object on first use. Code that merely reads or clears tests FRare instead, so
// that plain elements do not get one for nothing.
TBaseElement::TRare &TBaseElement::Rare()
{
    if (!FRare)
        FRare = std::make_unique<TRare>();
    return *FRare;
}

// The result is a reference, either into the side object or to the shared empty text. It is good
// for immediate use, as reading new content changes the address behind it.
const QString &TBaseElement::KnownAvatarUrl() const
{
    static const QString none; // static: constant
    return FRare ? FRare->AvatarUrl : none;
}

void TBaseElement::get2ID(Integer &id1, Integer &id2) const
{
    id1 = CatID();
    id2 = FID;
}

Integer TBaseElement::CatID() const
{
    return FOwner ? FOwner->ID() : 0;
}

// A new name has to come through here and not be put into FName directly: whatever was worked out
// from the shown name must learn that it is out of date.
void TBaseElement::SetElName(const QString &aValue)
{
    FName = aValue;
    ViewNameChanged();
}

QString TBaseElement::FoldedName() const
{
    return FoldSearchText(FName);
}

// Made on the first request and kept. Escapes are decoded before folding, so that typed text is
// compared with the characters a reader sees and not with their escape codes.
const TFoldedText &TBaseElement::FoldedViewNameText() const
{
    if (!FFoldedViewName.IsMade()) {
        QString name = GetViewName();
        // The rows show the characters the names keep as escapes.
        DecodeUnicodeEscapes(name);
        FFoldedViewName.Assign(FoldSearchText(name));
    }
    return FFoldedViewName;
}

void TBaseElement::ParseContent(const QString &aContent)
{
    ParseCommonTags(TContentTags(aContent));
}

namespace {

// The keys every element's content is read for, worked out once.
constexpr TContentTags::TKey kStyleKey{u"el_style"}, kPriorityKey{u"el_priority"}, kHideKey{u"hide"};
// AvatarKey(2) up to AvatarKey(6).
constexpr TContentTags::TKey kAvatarKeys[] = {TContentTags::TKey(u"avatar80"), TContentTags::TKey(u"avatar_original"),
                                              TContentTags::TKey(u"avatar140"), TContentTags::TKey(u"avatar200"),
                                              TContentTags::TKey(u"avatar_full")};

} // namespace

// With aAvatarOut the picture address is handed out as a view into the content and is not stored,
// so the caller must use it while that text lives. Without it the address is copied into the
// element. Everything else is set in both cases, and tags that are absent reset their values.
void TBaseElement::ParseCommonTags(const TContentTags &aTags, QStringView *aAvatarOut)
{
    ViewNameChanged();
    const QStringView style = aTags.ValueView(kStyleKey);
    if (!style.isEmpty()) {
        std::unique_ptr<TStyleObj> &own = Rare().StyleObj;
        if (!own)
            own = std::make_unique<TStyleObj>();
        const QString text = style.toString();
        ParseStyleRecord(text, QStringLiteral("ter"), own->TerStyle);
        ParseStyleRecord(text, QStringLiteral("cat"), own->CatStyle);
    } else if (FRare) {
        // Content without a style drops the one read earlier, but no side object is made just to
        // be cleared.
        FRare->StyleObj.reset();
    }
    FPriority = aTags.Int(kPriorityKey, 0);
    // The name decides only if the content gives no priority, or gives 0. It must therefore be set
    // before the content is parsed. With -100 such an element stands behind those of priority 0 in
    // compareByPriorityWith.
    if (FPriority == 0 && ContainsFolded(FName, u"проч"))
        FPriority = -100;
    // Any non-empty value hides the element: "<hide>0</hide>" does so as well. To show it again
    // the tag has to be absent or empty.
    if (!aTags.ValueView(kHideKey).isEmpty())
        FStates.Include(esHidden);
    else
        FStates.Exclude(esHidden);
    // The old address goes first, so a picture that the new content no longer names does not stay.
    // This also discards an address given by setUnknownName.
    if (FRare)
        FRare->AvatarUrl.clear();
    if (aAvatarOut) {
        *aAvatarOut = QStringView();
        // The first non-empty value wins in the order of kAvatarKeys, starting with avatar80. The
        // keys avatar_mini and avatar48 are not considered.
        for (const TContentTags::TKey &key : kAvatarKeys) {
            *aAvatarOut = aTags.ValueView(key);
            if (!aAvatarOut->isEmpty())
                break;
        }
        return;
    }
    for (const TContentTags::TKey &key : kAvatarKeys) {
        if (QString avatar = aTags.Value(key); !avatar.isEmpty()) {
            Rare().AvatarUrl = std::move(avatar);
            break;
        }
    }
}

// State 1 means deleted and every other value means present. Nothing happens when the mark stays
// the same, and the catalogue is not told; Delete adds that step.
void TBaseElement::SetState(Integer aState)
{
    const bool deleted = aState == 1;
    if (deleted == FStates.Contains(esDeleted))
        return;
    if (deleted)
        FStates.Include(esDeleted);
    else
        FStates.Exclude(esDeleted);
    // A deleted element's row shows a mark after its name: a type-ahead that matched the name
    // alone asks for the row again.
    ViewNameChanged();
}

bool TBaseElement::GetIsDeleted() const
{
    return FStates.Contains(esDeleted);
}

QString TBaseElement::GetViewName() const
{
    return FName;
}

QString TBaseElement::ShownViewName() const
{
    QString name = GetViewName();
    DecodeUnicodeEscapes(name);
    return name;
}

TStyleObj *TBaseElement::GetStyleObj() const
{
    return OwnStyleObj();
}

QString TBaseElement::GetReport() const
{
    QString s = Format(QStringLiteral("%s asStr=%s DEL=%s"),
                       {FName, GetElementRefStr(this), FStates.Contains(esDeleted) ? QStringLiteral("True") : QStringLiteral("False")});
    for (TBaseElement *p : FParents)
            s += QStringLiteral("P") + GetElementRefStr(p) + QLatin1Char(' ');
    if (const TElementPtrList *childs = Childs())
        for (TBaseElement *c : *childs)
            s = Format(QStringLiteral("%s C%s"), {s, GetElementRefStr(c)});
    return s;
}

// The name comes before the content because the priority may be taken from it. The owning
// catalogue is not notified, unlike in Change.
void TBaseElement::Init(const QString &aName, const QString &aContent, Integer aState)
{
    SetState(aState);
    SetElName(aName);
    ParseContent(aContent);
}

// The element is only marked: its parents and children stay linked. A second call returns early,
// so the catalogue hears of the deletion once.
void TBaseElement::Delete()
{
    if (GetIsDeleted())
        return;
    SetState(1);
    changed();
}

// Sorts the higher priority first: 10 against 0 gives -1. A missing second element counts as
// priority 0. CompareElementsByPriorityAndName sorts the other way round.
int TBaseElement::compareByPriorityWith(const TBaseElement *aElement2) const
{
    const Integer other = aElement2 ? aElement2->FPriority : 0;
    if (FPriority > other)
        return -1;
    if (FPriority < other)
        return 1;
    return 0;
}

QString TBaseElement::GetExViewNameByType(Integer aNameType) const
{
    return aNameType == 0 ? FName : QString();
}

QString TBaseElement::getExtendedTagValues(const QString &) const
{
    return QString();
}

// Also serves to move a known parent: its old entry is removed and it is added again at the front
// or the end. The front matters because FirstParent, and with it every path to the root, follows
// the first entry.
void TBaseElement::AddParent(TBaseElement *Value, bool aUseAsFirstParent)
{
    if (!Value)
        return;
    // Taken before the parent is added again, as afterwards the answer would be yes for everyone.
    const bool wasParent = FParents.RemoveAll(Value) > 0;
    FParents.Add(Value, aUseAsFirstParent);
    std::unique_ptr<TElementPtrList> &childs = Value->Rare().Childs;
    if (!childs) {
        childs = std::make_unique<TElementPtrList>();
        // The owner hears of a child list when it is made, not of each child. RemoveParent leaves
        // an emptied list in place, so adding a child later does not report it again.
        if (Value->FOwner)
            Value->FOwner->NoteChildList();
    }
    // Parent and child lists change only together, so a known parent already lists this
    // element: no search through what may be thousands of children.
    if (!wasParent)
        childs->append(this);
}

// Both sides of the link are cut. A parent that was not linked does no harm, which TFolderElement
// relies on when it drops an old folder that was stored but not linked.
void TBaseElement::RemoveParent(TBaseElement *Value)
{
    if (!Value)
        return;
    FParents.RemoveAll(Value);
    // A child stands once in its parent's list (see AddParent). A department's list may hold
    // tens of thousands, and people leave it mostly in the order they came: the search stops
    // where this one stands, and taking the first of a list costs no move of the others.
    if (Value->FRare && Value->FRare->Childs) {
        TElementPtrList &childs = *Value->FRare->Childs;
        if (const qsizetype at = childs.indexOf(this); at >= 0)
            childs.removeAt(at);
    }
}

// Brings a deleted or unknown element back as an ordinary one. The catalogue is told last, when
// name, content and marks are all in their new state.
void TBaseElement::Change(const QString &aName, const QString &aContent)
{
    SetElName(aName);
    ParseContent(aContent);
    FStates.Exclude(esDeleted);
    FStates.Exclude(esIsUnknown);
    changed();
}

void TBaseElement::changed()
{
    if (FOwner)
        FOwner->DoChangeElement(this);
}

// Gives a placeholder a name or picture learned elsewhere. Elements that are not marked unknown
// keep their own data. An empty argument leaves that value alone, and the unknown mark stays.
void TBaseElement::setUnknownName(const QString &aKnownName, const QString &aKnownAvatarUrl)
{
    if (!FStates.Contains(esIsUnknown) && !FStates.Contains(esTmpUnknown))
        return;
    if (!aKnownName.isEmpty()) {
        SetElName(aKnownName);
        FStates.Include(esNameInited);
    }
    if (!aKnownAvatarUrl.isEmpty())
        Rare().AvatarUrl = aKnownAvatarUrl;
}

TBaseElement *TBaseElement::GetChildByIndex(int Index) const
{
    const TElementPtrList *childs = Childs();
    if (!childs || Index < 0 || Index >= childs->size())
        throw EListError(Format(QStringLiteral("List index out of bounds (%d)"), {Index}));
    return childs->at(Index);
}

TBaseElement *TBaseElement::GetParentByIndex(int Index) const
{
    if (Index < 0 || Index >= FParents.size())
        throw EListError(Format(QStringLiteral("List index out of bounds (%d)"), {Index}));
    return FParents.at(Index);
}

bool TBaseElement::GetIsChildOf(const TBaseElement *aElement) const
{
    return aElement && FParents.contains(aElement);
}

// Asks the other element's parents, usually a handful, rather than searching this element's
// children, of which there may be thousands.
bool TBaseElement::GetIsParentOf(const TBaseElement *aElement) const
{
    return aElement && aElement->GetIsChildOf(this);
}

TBaseElement *TBaseElement::FirstParent() const
{
    return FParents.isEmpty() ? nullptr : FParents.first();
}

// Follows first parents upwards and puts each name in front. Since a splitter precedes every name,
// the result already begins with one: "\Root\Dept\Person". addFirstSplitter adds another, giving
// "\\Root\Dept\Person". aStopElement is still included in the path.
QString TBaseElement::GetPathToRoot(const QString &aSpliter, const TBaseElement *aStopElement, bool addFirstSplitter) const
{
    QString result;
    QSet<const TBaseElement *> visited;
    const TBaseElement *cur = this;
    // Parent links may form a ring; the walk ends at the first element met twice.
    while (cur && !visited.contains(cur)) {
        visited.insert(cur);
        result = aSpliter + cur->GetViewName() + result;
        if (cur == aStopElement)
            break;
        cur = cur->FirstParent();
    }
    if (addFirstSplitter)
        result = aSpliter + result;
    return result;
}

// Like GetPathToRoot without a stop element, but also reports the topmost element reached and, if
// wanted, the elements passed. They are put in front of what the list already holds, root first.
// In a ring the root is the last element before the repetition.
QString TBaseElement::GetPathToRoot2(const QString &aSpliter, TBaseElement *&aOutRoot, bool addFirstSplitter,
                                     TElementPtrList *aOutListOrNull) const
{
    QString result;
    QSet<const TBaseElement *> visited;
    TBaseElement *cur = const_cast<TBaseElement *>(this);
    aOutRoot = cur;
    while (cur && !visited.contains(cur)) {
        visited.insert(cur);
        aOutRoot = cur;
        result = aSpliter + cur->GetViewName() + result;
        if (aOutListOrNull)
            aOutListOrNull->prepend(cur);
        cur = cur->FirstParent();
    }
    if (addFirstSplitter)
        result = aSpliter + result;
    return result;
}

QString TBaseElement::getIDAsStr() const
{
    return QString::number(CatID()) + QLatin1Char(':') + QString::number(FID);
}

// ---------------------------------------------------------------- folders

void TFolderElement::ParseContent(const QString &aContent)
{
    // The base reading comes first. The parent reference is then read from the same text, and a
    // failure there costs the folder its parent but none of its other data.
    TBaseElement::ParseContent(aContent);
    TBaseElement *p = nullptr;
    try {
        const QString ref = GetContentTagValue(QStringLiteral("parent"), aContent, QString());
        if (!ref.isEmpty() && Catalog() && Catalog()->CatalogClient())
            p = Catalog()->CatalogClient()->ExtractElementFromStr(ref, true);
    } catch (...) {
        p = nullptr;
    }
    // A folder that moved must leave its old parent's child list, or it would be shown in both
    // places. This includes the case where the new content names no parent.
    if (p != FParentFolder && FParentFolder)
        RemoveParent(FParentFolder);
    FParentFolder = p;
    // FParentFolder keeps a parent of any catalogue, but only one from catalogue 13 is linked as a
    // real parent. For the others pathToRoot adds the name itself. A folder naming itself is not
    // linked, which would be a ring of one.
    if (p && p != this && p->CatID() == 13)
        AddParent(p, true);
}

QString TFolderElement::pathToRoot(TElementPtrList *aListOrNull) const
{
    TBaseElement *root = nullptr;
    QString result = GetPathToRoot2(QStringLiteral(" / "), root, false, aListOrNull);
    auto *folder = dynamic_cast<TFolderElement *>(root);
    // The walk ended at the top folder. If that hangs on an element of another catalogue, the
    // element's name goes in front: " / Folder / Sub" becomes "Org / Folder / Sub". Without such
    // an element the leading splitter stays.
    if (folder && folder->FParentFolder && folder->FParentFolder->CatID() != 13) {
        result = folder->FParentFolder->GetViewName() + result;
        if (aListOrNull)
            aListOrNull->prepend(folder->FParentFolder);
    }
    return result;
}

QString TFolderElement::GetExViewNameByType(Integer aNameType) const
{
    switch (aNameType) {
    case 0:
        return GetViewName();
    case 1:
        return pathToRoot(nullptr);
    // Type 2 is the place the folder lies in: the full path of a parent folder, or just the view
    // name of a parent of another kind.
    case 2:
        if (auto *f = dynamic_cast<TFolderElement *>(FParentFolder))
            return f->pathToRoot(nullptr);
        return FParentFolder ? FParentFolder->GetViewName() : QString();
    default:
        return QString();
    }
}

// ---------------------------------------------------------------- tagged content

TContentTags::TContentTags(QStringView aContent) : FText(aContent)
{
    // Opening and closing tags are noted alike, a closing one with "/" as part of its name.
    // "<a>1</a>" gives "a" at 0 and "/a" at 4. Only positions and name keys are stored, so the
    // content must outlive this object.
    const char16_t *text = aContent.utf16();
    const qsizetype n = aContent.size();
    // The next "<" from aFrom, -1 when there is none. A content's values are a few units
    // long: a plain walk costs less than a call of the library's search for each of them.
    auto nextOpen = [text, n](qsizetype aFrom) -> qsizetype {
        for (qsizetype i = aFrom; i < n; ++i)
            if (text[i] == u'<')
                return i;
        return -1;
    };
    qsizetype at = nextOpen(0);
    while (at >= 0) {
        // A tag's name runs to its ">"; a "<" before that starts another candidate.
        qsizetype k = at + 1;
        while (k < n && text[k] != u'>' && text[k] != u'<')
            ++k;
        // The text ended inside a tag, so no further complete tag can follow.
        if (k >= n)
            break;
        // In "a<b<c>" the first "<" is dropped and the walk goes on from the second, which yields
        // the tag "c".
        if (text[k] == u'<') {
            at = k;
            continue;
        }
        if (k > at + 1) {
            const quint64 key = NameKey(aContent.sliced(at + 1, k - at - 1));
            FTags.append({at, k - at - 1, key});
            // The mask gathers one bit per name key. A clear bit proves a name absent; a set one
            // may stem from another name, so it still needs the walk.
            FKeyMask |= KeyBit(key);
        }
        at = nextOpen(k + 1);
    }
}

bool TContentTags::IsTagName(QStringView aKey)
{
    return !aKey.isEmpty() && std::none_of(aKey.begin(), aKey.end(), [](QChar c) { return c == u'<' || c == u'>'; });
}

namespace {

// aSize units at aA and aB are the same: a tag name is a few units, fewer than a call costs.
bool SameUnits(const QChar *aA, const QChar *aB, qsizetype aSize)
{
    for (qsizetype k = 0; k < aSize; ++k)
        if (aA[k] != aB[k])
            return false;
    return true;
}

} // namespace

qsizetype TContentTags::TagIndexOf(quint64 aKey, QStringView aName, qsizetype aFrom) const
{
    // Most keys an element is read for are absent: their bit answers without a walk.
    if (!(FKeyMask & KeyBit(aKey)))
        return -1;
    // Keys are short: a plain walk beats two library searches per lookup.
    for (qsizetype i = aFrom; i < FTags.size(); ++i) {
        const TTag &t = FTags[i];
        // Key and length sort out most tags cheaply, and the units are then compared so that equal
        // keys alone do not decide. The 1 skips the "<".
        if (t.Key == aKey && t.Size == aName.size() && SameUnits(FText.data() + t.At + 1, aName.data(), t.Size))
            return i;
    }
    return -1;
}

qsizetype TContentTags::TagIndexOf(QStringView aKey, qsizetype aFrom) const
{
    return TagIndexOf(NameKey(aKey), aKey, aFrom);
}

qsizetype TContentTags::OpeningOf(QStringView aKey) const
{
    if (aKey.isEmpty())
        return -1;
    if (!IsTagName(aKey)) {
        // Such a key is no tag name of the walk: looked for as the plain text "<key>".
        QVarLengthArray<QChar, 64> tag;
        tag.append(QLatin1Char('<'));
        tag.append(aKey.data(), aKey.size());
        tag.append(QLatin1Char('>'));
        return FText.indexOf(QStringView(tag.constData(), tag.size()));
    }
    const qsizetype i = TagIndexOf(aKey, 0);
    return i < 0 ? -1 : FTags[i].At;
}

bool TContentTags::Find(QStringView aKey, qsizetype &aFrom, qsizetype &aTo) const
{
    return Find(TKey(aKey), aFrom, aTo);
}

// The bounds enclose the value without its tags: for "<a>1</a>" they are 3 and 4. The value ends
// at the first matching closing tag, so an element nested in one of the same name cuts it short.
// On failure the bounds are left untouched.
bool TContentTags::Find(const TKey &aKey, qsizetype &aFrom, qsizetype &aTo) const
{
    const QStringView name = aKey.FName;
    if (aKey.FTagName) {
        // Every "</key>" after the opening tag is a tag of the walk (a closing tag holds no
        // "<"): the closing one is found among the tags, not by searching the text.
        const qsizetype open = TagIndexOf(aKey.FOpen, name, 0);
        if (open < 0)
            return false;
        for (qsizetype i = open + 1; i < FTags.size(); ++i) {
            const TTag &t = FTags[i];
            // The stored name of a closing tag has "/" in front, hence one unit more in length and
            // a comparison that starts 2 units after the "<".
            if (t.Key == aKey.FClose && t.Size == name.size() + 1 && SameUnits(FText.data() + t.At + 2, name.data(), name.size())) {
                aFrom = FTags[open].At + name.size() + 2;
                aTo = t.At;
                return true;
            }
        }
        return false;
    }
    return FindAsText(name, aFrom, aTo);
}

bool TContentTags::FindAsText(QStringView aKey, qsizetype &aFrom, qsizetype &aTo) const
{
    const qsizetype at = OpeningOf(aKey);
    if (at < 0)
        return false;
    const qsizetype from = at + aKey.size() + 2;
    // "</key>": from one "<" to the next, as values seldom hold one.
    const qsizetype last = FText.size() - aKey.size() - 3;
    for (qsizetype k = FText.indexOf(u'<', from); k >= 0 && k <= last; k = FText.indexOf(u'<', k + 1)) {
        if (FText[k + 1] == u'/' && FText[k + 2 + aKey.size()] == u'>' && FText.sliced(k + 2, aKey.size()) == aKey) {
            aFrom = from;
            aTo = k;
            return true;
        }
    }
    return false;
}

QStringView TContentTags::ValueView(QStringView aKey) const
{
    return ValueView(TKey(aKey));
}

QString TContentTags::Value(QStringView aKey, const QString &aDefault) const
{
    return Value(TKey(aKey), aDefault);
}

Integer TContentTags::Int(QStringView aKey, Integer aDefault) const
{
    return Int(TKey(aKey), aDefault);
}

// A missing tag and an empty value both give an empty view. Has tells them apart, but it looks for
// the opening tag alone. The view points into the content text.
QStringView TContentTags::ValueView(const TKey &aKey) const
{
    qsizetype from = 0, to = 0;
    if (!Find(aKey, from, to) || to <= from)
        return QStringView();
    return FText.sliced(from, to - from);
}

// The default also replaces a value that is present but empty.
QString TContentTags::Value(const TKey &aKey, const QString &aDefault) const
{
    const QStringView v = ValueView(aKey);
    return v.isEmpty() ? aDefault : v.toString();
}

Integer TContentTags::Int(const TKey &aKey, Integer aDefault) const
{
    const QStringView v = ValueView(aKey);
    Integer result = aDefault;
    if (!v.isEmpty() && ParseInt(v, result))
        return result;
    return aDefault;
}

bool TContentTags::Has(QStringView aKey) const
{
    return OpeningOf(aKey) >= 0;
}

// An empty stretch between the marks gives the default, just as missing marks do. The end mark is
// looked for behind the start mark, so both may be the same text.
QString ExtractBetween(const QString &aStart, const QString &aEnd, const QString &aText, const QString &aDefault)
{
    if (aText.isEmpty())
        return aDefault;
    const qsizetype at = aText.indexOf(aStart);
    if (at < 0)
        return aDefault;
    const qsizetype from = at + aStart.size();
    const qsizetype end = aText.indexOf(aEnd, from);
    if (end < 0 || end == from)
        return aDefault;
    return aText.mid(from, end - from);
}

// Cuts the first part off aText: "a;b;c" returns "a" and leaves "b;c". The last part leaves an
// empty text, which ends a caller's loop, so "a;" yields "a" and no empty part after it. An empty
// separator takes the whole text.
QString ExtractToken(const QString &aSeparator, QString &aText)
{
    const qsizetype at = aSeparator.isEmpty() ? -1 : aText.indexOf(aSeparator);
    if (at < 0) {
        QString all = aText;
        aText.clear();
        return all;
    }
    QString head = aText.left(at);
    aText = aText.mid(at + aSeparator.size());
    return head;
}

// As ExtractToken, but with either "," or ";" as separator and the item trimmed: "a, b;c" returns
// "a" and leaves " b;c".
QString ExtractListItem(QString &aText)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < aText.size(); ++i)
        if (aText[i] == QLatin1Char(',') || aText[i] == QLatin1Char(';')) {
            at = i;
            break;
        }
    if (at < 0) {
        QString all = aText.trimmed();
        aText.clear();
        return all;
    }
    QString head = aText.left(at).trimmed();
    aText = aText.mid(at + 1);
    return head;
}

// No separator is put before the first part. An empty aPart added to a filled text still brings
// its separator, so callers who do not want that must skip empty parts.
void AppendWithSeparator(QString &aText, const QString &aPart, const QString &aSeparator)
{
    aText = aText.isEmpty() ? aPart : aText + aSeparator + aPart;
}

QString JoinTexts(const QString &aFirst, const QString &aSecond, const QString &aSeparator)
{
    return aFirst.isEmpty() ? aSecond : aFirst + aSeparator + aSecond;
}

// aPos counts from 1 and is moved for the next call. From "12,34" the first call gives 12, returns
// "," and sets aPos to 4; the second gives 34, returns the zero character and sets aPos to 6, one
// past the end. A lone "-" or a number out of range gives the default.
QChar ReadIntToken(const QString &aText, int &aPos, Integer &aValue, Integer aDefault)
{
    aValue = aDefault;
    if (aPos < 1)
        aPos = 1;
    const int len = static_cast<int>(aText.size());
    int i = aPos - 1; // 0-based
    while (i < len && !(aText[i].isDigit() && aText[i].unicode() < 128) && aText[i] != QLatin1Char('-'))
        ++i;
    if (i >= len) {
        aPos = len + 1;
        return QChar(0);
    }
    const int start = i;
    if (aText[i] == QLatin1Char('-'))
        ++i;
    while (i < len && aText[i] >= QLatin1Char('0') && aText[i] <= QLatin1Char('9'))
        ++i;
    Integer v = 0;
    if (i > start && ParseInt(QStringView(aText).mid(start, i - start), v))
        aValue = v;
    if (i >= len) {
        aPos = len + 1;
        return QChar(0);
    }
    // The character after the number is used up even when it is a "-": "5-3" reads as 5 and then
    // 3, not -3.
    aPos = i + 2; // past the character after the number
    return aText[i];
}

// Collects the ids written as "cat:id" for one catalogue. For catalogue 2, "2:15,1:7;2:20" gives
// 15 and 20. Anything but digits and ":" separates, and tokens without ":" or with a second one
// are skipped.
void ExtractCatalogIDs(Integer aCatID, TIntIDs &aIDs, const QString &aText)
{
    aIDs.clear();
    qsizetype start = 0;
    const qsizetype len = aText.size();
    // Runs one step past the end, so that the last token is handled like one followed by a
    // separator.
    for (qsizetype i = 0; i <= len; ++i) {
        const bool sep = i == len || !((aText[i] >= QLatin1Char('0') && aText[i] <= QLatin1Char('9')) || aText[i] == QLatin1Char(':'));
        if (!sep)
            continue;
        if (i > start) {
            const QStringView token = QStringView(aText).mid(start, i - start);
            const qsizetype colon = token.indexOf(QLatin1Char(':'));
            Integer cat = 0, el = 0;
            if (colon >= 0 && ParseInt(token.left(colon), cat) && ParseInt(token.mid(colon + 1), el) && cat == aCatID)
                aIDs.push_back(el);
        }
        start = i + 1;
    }
}

bool IsIntIDIn(Integer aID, const TIntIDs &aIDs)
{
    return std::find(aIDs.begin(), aIDs.end(), aID) != aIDs.end();
}

// Returns false when the id was there already and aUnique forbade a second one. The search is
// linear, which suits short lists.
bool AddIntID(Integer aID, TIntIDs &aIDs, bool aUnique)
{
    if (aUnique && IsIntIDIn(aID, aIDs))
        return false;
    aIDs.push_back(aID);
    return true;
}

// Every picture key starts so: a content without it (most of them) has none of the keys,
// and one search says so instead of one per key.
static bool MayHaveAvatar(const QString &aContent)
{
    // From one "<" to the next, as the tag lookups go: a general text search costs more
    // here than all the other lookups of a content together.
    const QStringView text(aContent);
    const QStringView key(u"avatar");
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1))
        if (text.sliced(at + 1).startsWith(key))
            return true;
    return false;
}

QString GetAvatarUrlFromContent(const QString &aContent)
{
    if (!MayHaveAvatar(aContent))
        return QString();
    // Starts at avatar80 and takes the first key with a value, the same order ParseCommonTags
    // uses. GetAvatarUrlFromContentReverse starts from avatar_full instead.
    for (int i = 2; i < 7; ++i) {
        const QString v = GetContentTagValue(AvatarKey(i), aContent, QString());
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

QString GetAvatarUrlFromContentReverse(const QString &aContent)
{
    if (!MayHaveAvatar(aContent))
        return QString();
    for (int i = 6; i >= 2; --i) {
        const QString v = GetContentTagValue(AvatarKey(i), aContent, QString());
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

// ---------------------------------------------------------------- routines on elements

TBaseElement *AsBaseElement(TBaseType *aObject)
{
    return dynamic_cast<TBaseElement *>(aObject);
}

const TBaseElement *AsBaseElement(const TBaseType *aObject)
{
    return dynamic_cast<const TBaseElement *>(aObject);
}

void GetElementIDs(const TBaseElement *aElement, Integer &aElID, Integer &aCatID)
{
    aElID = aElement ? aElement->ElID() : 0;
    aCatID = aElement ? aElement->CatID() : 0;
}

QString GetElementViewName(const TBaseElement *aElement)
{
    return aElement ? aElement->ViewName() : QString();
}

// A name that already contains a quotation mark anywhere is returned as it is, without quotes
// around it.
QString GetElementQuotedViewName(const TBaseElement *aElement)
{
    if (!aElement)
        return QString();
    const QString v = aElement->ViewName();
    return v.contains(QLatin1Char('"')) ? v : QLatin1Char('"') + v + QLatin1Char('"');
}

QString GetElementPathName(const TBaseElement *aElement)
{
    return aElement ? aElement->GetPathToRoot(QStringLiteral("\\"), nullptr, true) : QString();
}

// The reference is "catalogue:key", with the key supplied by the catalogue, whereas getIDAsStr
// uses the plain element id. A null element, or one without a catalogue, gives "nil".
QString GetElementRefStr(const TBaseElement *aElement)
{
    if (!aElement || !aElement->Catalog())
        return NilText();
    return QString::number(aElement->CatID()) + QLatin1Char(':') + aElement->Catalog()->GetElementKeyStr(aElement);
}

QString GetElementRefsStr(const TElementPtrList *aList, QChar aSeparator)
{
    QString out;
    if (!aList)
        return out;
    bool first = true;
    for (TBaseElement *e : *aList) {
        if (!e)
            continue;
        // Tracks what was written, not the position, so skipped null entries leave no stray
        // separator.
        if (!first)
            out += aSeparator;
        out += GetElementRefStr(e);
        first = false;
    }
    return out;
}

QString GetElementsViewNames(const TElementPtrList *aList, const QString &aSeparator)
{
    QStringList names;
    if (aList)
        for (TBaseElement *e : *aList)
            if (e)
                names.append(e->ViewName());
    return names.join(aSeparator);
}

int CompareElementsByViewName(const TBaseElement *A, const TBaseElement *B)
{
    if (!A || !B)
        return 0;
    const int c = QString::localeAwareCompare(A->ViewName().toLower(), B->ViewName().toLower());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The catalogues' priorities decide first, then the elements' own, then the names. Lower numbers
// come first at both levels: 0 against 5 gives -1, the reverse of compareByPriorityWith. The
// catalogue step is left out if either element has none.
int CompareElementsByPriorityAndName(const TBaseElement *A, const TBaseElement *B)
{
    if (!A || !B)
        return 0;
    if (A->Catalog() && B->Catalog()) {
        const Integer pa = A->Catalog()->Priority(), pb = B->Catalog()->Priority();
        if (pa != pb)
            return pa < pb ? -1 : 1;
    }
    if (A->Priority() != B->Priority())
        return A->Priority() < B->Priority() ? -1 : 1;
    return CompareElementsByViewName(A, B);
}

bool HasChildElement(const TBaseElement *aParent, const TBaseElement *aChild)
{
    return aParent && aChild && aParent->Childs() && aParent->Childs()->contains(const_cast<TBaseElement *>(aChild));
}

// Changes the element without telling its catalogue and without clearing its deleted or unknown
// marks; TBaseElement::Change does both.
void SetElementNameAndContent(TBaseElement *aElement, const QString &aName, const QString &aContent)
{
    if (!aElement)
        return;
    aElement->SetElName(aName);
    aElement->ParseContent(aContent);
}

void PromoteTmpUnknown(TBaseElement *aElement)
{
    if (!aElement || !aElement->States().Contains(esTmpUnknown))
        return;
    TElementStates s = aElement->States();
    s.Exclude(esTmpUnknown);
    s.Include(esIsUnknown);
    aElement->SetStates(s);
}

void SetCommandElementFontColor(TBaseElement *aElement)
{
    if (!aElement)
        return;
    auto &style = aElement->StyleObjRef();
    if (!style)
        style = std::make_unique<TStyleObj>();
    style->CatStyle.FontColor = clNavy;
    style->CatStyle.FontColorPresent = true;
}

namespace {

// Moves the ancestors of aElement that are still candidates into the selection.
void MoveListedAncestors(TBaseElement *aElement, TElementPtrList &aList, TElementPtrList &aSelection)
{
    TElementPtrList ancestors;
    if (aElement->Parents())
        ancestors = *aElement->Parents();
    if (auto *g = dynamic_cast<TBaseElementCanBeeGrouped *>(aElement); g && g->GroupElement())
        ancestors.append(g->GroupElement());
    // An ancestor leaves the candidates before its own ancestors are visited, which ends the
    // recursion even if the links form a ring. An ancestor that is not a candidate stops the climb
    // on that branch.
    for (TBaseElement *a : ancestors) {
        if (!aList.contains(a))
            continue;
        aList.removeAll(a);
        aSelection.append(a);
        MoveListedAncestors(a, aList, aSelection);
    }
}

} // namespace

// Leaves in both lists the selection plus those of its ancestors that were candidates. From
// candidates Dept, A, B with A selected, the result is A, Dept, and B is gone.
void ReduceToListedWithGroups(TElementPtrList &aList, TElementPtrList &aSelection, bool aDropUnlisted)
{
    // Goes backwards so that removing an entry does not shift those still to be visited. Parents
    // appended at the end are not visited by this loop.
    for (qsizetype i = aSelection.size() - 1; i >= 0; --i) {
        TBaseElement *e = aSelection[i];
        if (aList.contains(e)) {
            // A selected element is no longer a candidate, so the ancestor search below cannot add
            // it a second time.
            aList.removeAll(e);
        } else if (aDropUnlisted) {
            aSelection.removeAt(i);
            TBaseElement *p = e ? e->FirstParent() : nullptr;
            // An unlisted element is replaced by its first parent if that is still a candidate;
            // otherwise it simply goes.
            if (p && aList.contains(p)) {
                aList.removeAll(p);
                if (!aSelection.contains(p))
                    aSelection.append(p);
            }
        }
    }
    // A copy, because MoveListedAncestors appends to aSelection during the loop.
    const TElementPtrList selected = aSelection;
    for (TBaseElement *e : selected)
        if (e)
            MoveListedAncestors(e, aList, aSelection);
    aList = aSelection;
}

// Works on single bytes: letters are lowered, then digits, Latin letters and bytes above 223 are
// kept and the rest is dropped. "Ab-1" becomes "ab1".
QByteArray StringToKeyword(const QByteArray &aText)
{
    QByteArray out;
    out.reserve(aText.size());
    for (char ch : aText) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
        else if (c >= 0xC0 && c <= 0xDF)
            c = static_cast<unsigned char>(c + 32);
        else if (c == 0xA8)
            c = 0xB8;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c > 223)
            out.append(static_cast<char>(c));
    }
    return out;
}

// Twelve characters: "28", a digit for the catalogue and the id padded with zeros. Catalogue 2
// with id 345 gives "281000000345". Catalogues other than 1, 2 and 4, and ids below 1, give an
// empty text.
QString MakeElementCode(Integer aCatID, Integer aElID)
{
    if (aCatID <= 0 || aElID <= 0)
        return QString();
    char kind;
    switch (aCatID) {
    case 1:
        kind = '7';
        break;
    case 2:
        kind = '1';
        break;
    case 4:
        kind = '8';
        break;
    default:
        return QString();
    }
    const QString head = QStringLiteral("28") + QLatin1Char(kind);
    const QString id = QString::number(aElID);
    // Nine digits are left for the id. A longer one makes the code longer instead of being cut,
    // and the lower bound of 0 avoids a negative padding length.
    return head + QString(std::max<qsizetype>(0, 12 - head.size() - id.size()), QLatin1Char('0')) + id;
}

QString MakeElementCodeOf(const TBaseElement *aElement)
{
    if (!aElement)
        return QStringLiteral("000000000000");
    return MakeElementCode(aElement->CatID(), aElement->ElID());
}

// Reverses MakeElementCode: "281000000345" gives catalogue 2 and id 345. The first two characters
// are not checked. A part that is missing or unreadable gives -1, and the twelve zeros that stand
// for no element give 0 and 0.
void ParseElementCode(const QString &aCode, Integer &aCatID, Integer &aElID)
{
    Integer kind = -1, id = -1;
    if (aCode.size() >= 3 && !ParseInt(QStringView(aCode).mid(2, 1), kind))
        kind = -1;
    if (aCode.size() < 4 || !ParseInt(QStringView(aCode).mid(3), id))
        id = -1;
    switch (kind) {
    case 1:
        aCatID = 2;
        break;
    case 7:
        aCatID = 1;
        break;
    case 8:
        aCatID = 4;
        break;
    default:
        // A digit without a mapping is passed on as the catalogue number itself, so a result here
        // does not prove that the catalogue exists.
        aCatID = kind;
    }
    aElID = id;
}
