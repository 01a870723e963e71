#pragma once
// Catalogue elements: the base element every directory entry derives from (people,
// organisations, departments, communities, settings, folders...), its display styles, the
// tagged content its data arrives in, element reference texts ("2:15"), the 12-digit
// element code and the small routines every feature uses on elements.
//
// An element is identified by (catalogue id, element id). Elements are created and freed
// only by their catalogue; everyone else keeps plain pointers, valid while the catalogue
// client lives. Elements belong to the main thread.
//
// Content readers and lookups never raise: hostile text reads as the caller's default.
#include "SDK/KeyboardLayout.h"
#include "SDK/TextUtils.h"
#include "SDK/UnitSortList.h"
#include "platform/Colors.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <memory>
#include <vector>

class TBaseCatalog;
class TBaseCatalogClient;
class TBaseElement;
class TContentTags;

// ---------------------------------------------------------------- states

enum TElementState : quint8 {
    esHidden = 0,          // the content carries a non-empty "hide" tag
    esDeleted = 1,         // deleted on the server (stored state 1)
    esIsUnknown = 2,       // placeholder known only by its id
    esIsUnknownStored = 3, // the placeholder is in the unknown-elements table
    esTmpUnknown = 4,      // blank placeholder its creator names itself; not "unknown"
    esNameInited = 5,      // an unknown element got a display name from elsewhere
    exHasFixedSubCaptionName2 = 6, // the catalogue views hold a fixed second sub-caption
};

// A set of element states in one byte, bit n = state n.
class TElementStates
{
public:
    constexpr TElementStates() = default;
    constexpr explicit TElementStates(quint8 aBits) : FBits(aBits) {}
    constexpr bool Contains(TElementState aState) const { return (FBits >> aState) & 1u; }
    constexpr void Include(TElementState aState) { FBits = static_cast<quint8>(FBits | (1u << aState)); }
    constexpr void Exclude(TElementState aState) { FBits = static_cast<quint8>(FBits & ~(1u << aState)); }
    constexpr quint8 Bits() const { return FBits; }
    constexpr bool operator==(const TElementStates &) const = default;

private:
    quint8 FBits = 0;
};

// ---------------------------------------------------------------- styles

// Font styles of a style record, bits 0..3.
enum TStyleFontStyle : quint8 { sfsBold = 0, sfsItalic = 1, sfsUnderline = 2, sfsStrikeOut = 3 };

struct TStyleRecord
{
    bool FontStylePresent = false;
    bool FontColorPresent = false;
    bool BgColorPresent = false;
    bool BrdColorPresent = false;
    quint8 FontStyles = 0; // bit n = TStyleFontStyle n
    TColor FontColor = 0;
    TColor BgColor = 0;
    TColor BrdColor = 0;

    bool HasFontStyle(TStyleFontStyle aStyle) const { return (FontStyles >> aStyle) & 1u; }
    bool operator==(const TStyleRecord &) const = default;
};

// The two display styles of an element: in catalogue views and in the other views ("ter").
class TStyleObj
{
public:
    virtual ~TStyleObj() = default;
    TStyleRecord CatStyle;
    TStyleRecord TerStyle;
};

// A style with a name (the status styles of the bonds catalogue).
class TStyleObjKey : public TStyleObj
{
public:
    QString Key;
};

// A free-standing record: no flags, no font styles, the system text, window and border
// colours.
void InitStyleRecord(TStyleRecord &aRecord);
// Reads the entries aPrefix + "FontStyle" / "FontColor" / "BgColor" / "BrdColor" of a style
// text ("name:value;name:value;"). An absent colour is clNone.
void ParseStyleRecord(const QString &aStyleText, const QString &aPrefix, TStyleRecord &aRecord);

// ---------------------------------------------------------------- element classes

// How a catalogue makes its elements: a function creating an element of one class.
using TBaseElementClass = TBaseElement *(*)(TBaseCatalog *aOwner, Integer aID);

template <class T>
TBaseElement *NewElementOf(TBaseCatalog *aOwner, Integer aID)
{
    return new T(aOwner, aID);
}

using TIntIDs = std::vector<Integer>;
using TElementPtrList = QList<TBaseElement *>;

// An element's parents in the order they were added: up to two (a person's department and
// organisation) in place, more in a list of its own. Reads as a list of element pointers.
class TParentList
{
public:
    using const_iterator = TBaseElement *const *;
    TParentList() = default;
    ~TParentList() { delete OutList(); }
    TParentList(const TParentList &) = delete;
    TParentList &operator=(const TParentList &) = delete;

    const_iterator begin() const { return OutList() ? OutList()->constData() : FInPlace; }
    const_iterator end() const { return begin() + size(); }
    qsizetype size() const
    {
        if (const TElementPtrList *list = OutList())
            return list->size();
        return FInPlace[0] ? (FInPlace[1] ? 2 : 1) : 0;
    }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return !FInPlace[0] && !FInPlace[1]; }
    TBaseElement *at(qsizetype aIndex) const { return begin()[aIndex]; }
    TBaseElement *operator[](qsizetype aIndex) const { return at(aIndex); }
    TBaseElement *first() const { return *begin(); }
    qsizetype indexOf(const TBaseElement *aElement) const;
    bool contains(const TBaseElement *aElement) const { return indexOf(aElement) >= 0; }
    qsizetype count(const TBaseElement *aElement) const;
    operator TElementPtrList() const { return TElementPtrList(begin(), end()); }

    // Adds aElement (not listed yet) in front or at the end.
    void Add(TBaseElement *aElement, bool aInFront);
    // Removes every entry of aElement; how many there were.
    qsizetype RemoveAll(const TBaseElement *aElement);

private:
    // Out of place: FInPlace[0] nil and FInPlace[1] the list (never empty), cast.
    TElementPtrList *OutList() const
    {
        return !FInPlace[0] && FInPlace[1] ? reinterpret_cast<TElementPtrList *>(FInPlace[1]) : nullptr;
    }
    TBaseElement *FInPlace[2] = {nullptr, nullptr};
};

// ---------------------------------------------------------------- the element

class TBaseElement : public TBase2IntIDObj
{
public:
    TBaseElement(TBaseCatalog *aOwner, Integer aID);
    ~TBaseElement() override;
    TBaseElement(const TBaseElement &) = delete;
    TBaseElement &operator=(const TBaseElement &) = delete;

    // (catalogue id, element id)
    void get2ID(Integer &id1, Integer &id2) const override;
    // Reads the common tags: style, priority, "hide", avatar.
    virtual void ParseContent(const QString &aContent);
    // 1 marks the element deleted, anything else clears the mark.
    virtual void SetState(Integer aState);
    virtual bool GetIsDeleted() const;
    virtual QString GetViewName() const;
    virtual TStyleObj *GetStyleObj() const;
    virtual QString GetReport() const;
    // SetState, then the name, then ParseContent.
    virtual void Init(const QString &aName, const QString &aContent, Integer aState);
    // Marks the element deleted (once) and tells its catalogue.
    virtual void Delete();
    // -1 when this element's priority is higher, 1 when lower (higher priorities first).
    virtual int compareByPriorityWith(const TBaseElement *aElement2) const;
    virtual QString GetExViewNameByType(Integer aNameType) const;
    virtual QString getExtendedTagValues(const QString &aReason) const;
    // Makes Value a parent (in front with aUseAsFirstParent) and this a child of Value.
    virtual void AddParent(TBaseElement *Value, bool aUseAsFirstParent);
    virtual void RemoveParent(TBaseElement *Value);
    // The avatar address; a user reads it from the content he keeps instead of a copy.
    virtual QString GetAvatarUrl() const { return KnownAvatarUrl(); }

    // Name and content replaced, deleted and unknown marks removed, catalogue told.
    void Change(const QString &aName, const QString &aContent);
    // Tells the catalogue (nothing without one).
    void changed();
    // Only for unknown or temporary placeholders: a name (marks esNameInited) and avatar.
    void setUnknownName(const QString &aKnownName, const QString &aKnownAvatarUrl);

    TBaseElement *GetChildByIndex(int Index) const;
    TBaseElement *GetParentByIndex(int Index) const;
    bool GetIsChildOf(const TBaseElement *aElement) const;
    bool GetIsParentOf(const TBaseElement *aElement) const;
    // Separator + view name for each level up the first-parent chain, root first; ends at
    // aStopElement (included) or at a cycle.
    QString GetPathToRoot(const QString &aSpliter, const TBaseElement *aStopElement, bool addFirstSplitter) const;
    QString GetPathToRoot2(const QString &aSpliter, TBaseElement *&aOutRoot, bool addFirstSplitter,
                           TElementPtrList *aOutListOrNull) const;
    // "%d:%d" of (CatID, ElID).
    QString getIDAsStr() const;

    TBaseElement *FirstParent() const;
    int CountChilds() const { return Childs() ? static_cast<int>(Childs()->size()) : 0; }
    int ParentsCount() const { return static_cast<int>(FParents.size()); }
    const TParentList *Parents() const { return FParents.isEmpty() ? nullptr : &FParents; }
    const TElementPtrList *Childs() const { return FRare ? FRare->Childs.get() : nullptr; }
    Integer ElID() const { return FID; }
    void SetElID(Integer aValue) { FID = aValue; }
    Integer CatID() const;
    const QString &ElName() const { return FName; }
    void SetElName(const QString &aValue);
    // The name folded (FoldSearchText), made on request: a matcher compares names as shown
    // without it (TSearchMatcher::Matches), and a copy kept per element doubled a name's room.
    QString FoldedName() const;
    // The view name as a type-ahead matches it (escapes decoded, folded with FoldSearchText):
    // made when a search first meets the element and kept until its name or content changes,
    // so that a keystroke over a large tree builds no name. Valid until that change.
    QStringView FoldedViewName() const { return FoldedViewNameText().View(); }
    // The same, made if it was not, where it is kept: its place stays while the element
    // lives, and it is found empty once the name changed.
    const TFoldedText &FoldedViewNameText() const;
    // Asks memory for the characters of the folded view name, when made, ahead of a walk
    // over many rows that is about to match it.
    void FetchFoldedViewName() const
    {
        if (const char16_t *block = FFoldedViewName.Data())
            __builtin_prefetch(block);
    }
    QString ViewName() const { return GetViewName(); }
    // The name as a row, a tab or a menu shows it: the characters names keep as escapes
    // ("[\u2116/]") shown as themselves ("№"), as the catalogue and contact trees show them.
    QString ShownViewName() const;
    bool IsDeleted() const { return GetIsDeleted(); }
    bool IsUnknown() const { return FStates.Contains(esIsUnknown); }
    bool IsUnknownName2() const { return IsUnknown() && !FStates.Contains(exHasFixedSubCaptionName2); }
    TBaseCatalog *Catalog() const { return FOwner; }
    bool Visible() const { return !FStates.Contains(esHidden) && !IsDeleted(); }
    Integer Priority() const { return FPriority; }
    void SetPriority(Integer aValue) { FPriority = aValue; }
    TStyleObj *StyleObj() const { return GetStyleObj(); }
    TElementStates States() const { return FStates; }
    void SetStates(TElementStates aValue) { FStates = aValue; }
    QString AvatarUrl() const { return GetAvatarUrl(); }

    // Free access for the unit-level helpers (style of command entries).
    std::unique_ptr<TStyleObj> &StyleObjRef() { return Rare().StyleObj; }

protected:
    // The common tags of ParseContent (style, priority, "hide", avatar) from a content read
    // once; descendants reading their own keys from the same reader read the text once. With
    // aAvatarOut the avatar's value is handed out instead of copied (an avatar set by
    // setUnknownName is dropped all the same).
    void ParseCommonTags(const TContentTags &aTags, QStringView *aAvatarOut = nullptr);
    // An avatar set from elsewhere (setUnknownName): it wins over the content's.
    const QString &KnownAvatarUrl() const;
    // What the view name is made of changed: the folded one is made again when asked.
    void ViewNameChanged() { FFoldedViewName.Clear(); }

    TElementStates FStates;

private:
    friend class TBaseCatalog;
    // What only some elements have (children, a style of their own, an avatar set from
    // elsewhere): one block, made on the first write, instead of room in every element of
    // a catalogue of hundreds of thousands.
    struct TRare
    {
        std::unique_ptr<TElementPtrList> Childs;
        std::unique_ptr<TStyleObj> StyleObj;
        QString AvatarUrl;
    };
    TRare &Rare();
    TStyleObj *OwnStyleObj() const { return FRare ? FRare->StyleObj.get() : nullptr; }

    // The change notice of its catalogue that lists the element (TBaseCatalog's mark).
    quint32 FNoticeMark = 0;
    // Beside the states and the class a type-ahead reads with it, at the element's start:
    // its size in the first two units, then its characters (nil: not made).
    mutable TFoldedText FFoldedViewName;
    // Most elements have a parent or two: they live in the element, not in a block of their own.
    TParentList FParents;
    TBaseCatalog *FOwner;
    QString FName;
    std::unique_ptr<TRare> FRare;
    Integer FID;
    Integer FPriority = 0;
};

// An object outside the catalogues (a task) where an element is asked for, such as the
// target of a composer and its draft: its two ids name the object, it belongs to no
// catalogue, and the drafts' notices treat it as the object it stands for.
class TObjectStandInElement : public TBaseElement
{
public:
    TObjectStandInElement(Integer aID1, Integer aID2) : TBaseElement(nullptr, aID2), FID1(aID1) {}
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = FID1;
        id2 = ElID();
    }

private:
    Integer FID1;
};

// An element grouped by another one (bonds and stocks by their group).
class TBaseElementCanBeeGrouped : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;
    TBaseElement *GroupElement() const { return FGroupElement; }
    void SetGroupElement(TBaseElement *aValue)
    {
        if (aValue != FGroupElement)
            FGroupElement = aValue;
    }

private:
    TBaseElement *FGroupElement = nullptr;
};

// An element of the folders catalogue (13); its "parent" tag names its parent folder, which
// may be an element of another catalogue.
class TFolderElement : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;
    void ParseContent(const QString &aContent) override;
    QString GetExViewNameByType(Integer aNameType) const override;
    QString pathToRoot(TElementPtrList *aListOrNull) const;
    TBaseElement *ParentFolder() const { return FParentFolder; }

private:
    TBaseElement *FParentFolder = nullptr;
};

// ---------------------------------------------------------------- tagged content

// The opening tags of one content, found in one walk over it: a reader of many keys (an
// element reads a dozen) then looks each key up among the tags instead of searching the
// whole text again per key. Each lookup answers as the single-key readers below do: the
// first "<key>" anywhere in the text, its value up to the first "</key>" after it. The
// reader keeps a view of the text, which must outlive it.
class TContentTags
{
public:
    // A key with what a lookup needs of it worked out once: for the keys read from every
    // content (constexpr TKey kPost{u"post"}).
    class TKey
    {
    public:
        explicit constexpr TKey(QStringView aName) : FName(aName), FTagName(!aName.isEmpty())
        {
            for (qsizetype i = 0; i < aName.size(); ++i)
                if (aName[i] == u'<' || aName[i] == u'>')
                    FTagName = false;
            if (!FTagName)
                return;
            FOpen = NameKey(aName);
            // The key of "/name" without making that name.
            const qsizetype closeSize = aName.size() + 1;
            FClose = (quint64(quint32(closeSize)) << 48) | (quint64(u'/') << 32) | (quint64(aName[closeSize / 2 - 1].unicode()) << 16) |
                     aName.back().unicode();
        }

    private:
        friend class TContentTags;
        QStringView FName;
        bool FTagName;
        quint64 FOpen = 0, FClose = 0;
    };

    explicit TContentTags(QStringView aContent);

    // Where the value of aKey lies (aFrom to aTo, not including); false when the key is
    // absent or not closed.
    bool Find(QStringView aKey, qsizetype &aFrom, qsizetype &aTo) const;
    // The value; aDefault when absent, not closed or empty.
    QString Value(QStringView aKey, const QString &aDefault = QString()) const;
    QStringView ValueView(QStringView aKey) const;
    // The value as a decimal integer; aDefault when absent or not a number.
    Integer Int(QStringView aKey, Integer aDefault) const;
    // The same with a key worked out before.
    bool Find(const TKey &aKey, qsizetype &aFrom, qsizetype &aTo) const;
    QString Value(const TKey &aKey, const QString &aDefault = QString()) const;
    QStringView ValueView(const TKey &aKey) const;
    Integer Int(const TKey &aKey, Integer aDefault) const;
    // The opening tag occurs (an empty value counts).
    bool Has(QStringView aKey) const;
    QStringView Text() const { return FText; }

private:
    // Position of the first "<aKey>", -1 when none.
    qsizetype OpeningOf(QStringView aKey) const;
    // Find for a key that is no tag name of the walk: the text is searched.
    bool FindAsText(QStringView aKey, qsizetype &aFrom, qsizetype &aTo) const;
    // aKey is a name the walk finds as a tag (not empty, no "<" or ">" in it).
    static bool IsTagName(QStringView aKey);
    // The first tag from the aFrom-th named aKey (a tag name), -1 when none.
    qsizetype TagIndexOf(QStringView aKey, qsizetype aFrom) const;

    // A few units of a name and its size in one number: a lookup compares that first and
    // the whole name only where it matches, so most tags cost one comparison.
    static constexpr quint64 NameKey(QStringView aName)
    {
        const qsizetype size = aName.size();
        return (quint64(quint32(size)) << 48) | (quint64(aName[0].unicode()) << 32) | (quint64(aName[size / 2].unicode()) << 16) |
               aName[size - 1].unicode();
    }
    // The first tag from the aFrom-th whose name has the key aKey and is aName, -1 when none.
    qsizetype TagIndexOf(quint64 aKey, QStringView aName, qsizetype aFrom) const;
    // One bit of a 64-bit mask per name key: a key whose bit the walk did not set names no
    // tag of the content, and most keys an element is read for are absent.
    static constexpr quint64 KeyBit(quint64 aKey) { return quint64(1) << ((aKey * 0x9E3779B97F4A7C15ull) >> 58); }
    struct TTag
    {
        qsizetype At;   // the "<"
        qsizetype Size; // of the name
        quint64 Key;    // NameKey of the name
    };
    QStringView FText;
    // Every opening tag in text order (closing tags and names with a "<" in them are left
    // out); a name may come more than once, and a lookup takes its first.
    QVarLengthArray<TTag, 32> FTags;
    quint64 FKeyMask = 0; // KeyBit of every tag's key
};

// GetContentTagValue and its kind (reading "<tag>value</tag>" contents) are text routines:
// SDK/TextUtils.h.
QString ExtractBetween(const QString &aStart, const QString &aEnd, const QString &aText, const QString &aDefault);
// The text before the first aSeparator; aText keeps what follows (emptied without one).
QString ExtractToken(const QString &aSeparator, QString &aText);
// The next item of a "," or ";" list, trimmed.
QString ExtractListItem(QString &aText);
void AppendWithSeparator(QString &aText, const QString &aPart, const QString &aSeparator);
QString JoinTexts(const QString &aFirst, const QString &aSecond, const QString &aSeparator);
// Reads the next integer from aPos (1-based); returns the character after it (#0 at the
// end) and moves aPos past that character.
QChar ReadIntToken(const QString &aText, int &aPos, Integer &aValue, Integer aDefault);
// The element ids of the references "cat:el" in aText whose catalogue id is aCatID.
void ExtractCatalogIDs(Integer aCatID, TIntIDs &aIDs, const QString &aText);
bool IsIntIDIn(Integer aID, const TIntIDs &aIDs);
bool AddIntID(Integer aID, TIntIDs &aIDs, bool aUnique);
// The first non-empty avatar address, from the smallest picture up, or back down.
QString GetAvatarUrlFromContent(const QString &aContent);
QString GetAvatarUrlFromContentReverse(const QString &aContent);

// ---------------------------------------------------------------- routines on elements

// The object when it is a catalogue element, else nil (nil for nil).
TBaseElement *AsBaseElement(TBaseType *aObject);
const TBaseElement *AsBaseElement(const TBaseType *aObject);
void GetElementIDs(const TBaseElement *aElement, Integer &aElID, Integer &aCatID);
QString GetElementViewName(const TBaseElement *aElement);
QString GetElementQuotedViewName(const TBaseElement *aElement);
QString GetElementPathName(const TBaseElement *aElement);
// "cat:key", "nil" for no element or an element without catalogue.
QString GetElementRefStr(const TBaseElement *aElement);
QString GetElementRefsStr(const TElementPtrList *aList, QChar aSeparator);
QString GetElementsViewNames(const TElementPtrList *aList, const QString &aSeparator);
int CompareElementsByViewName(const TBaseElement *A, const TBaseElement *B);
int CompareElementsByPriorityAndName(const TBaseElement *A, const TBaseElement *B);
bool HasChildElement(const TBaseElement *aParent, const TBaseElement *aChild);
// Name and content without state change or notice.
void SetElementNameAndContent(TBaseElement *aElement, const QString &aName, const QString &aContent);
void PromoteTmpUnknown(TBaseElement *aElement);
void SetCommandElementFontColor(TBaseElement *aElement);
// Candidates and a selection: see the catalogue views' group pickers.
void ReduceToListedWithGroups(TElementPtrList &aList, TElementPtrList &aSelection, bool aDropUnlisted);
// Lower-cased Windows-1251 bytes, keeping only digits, Latin letters and bytes above 223.
QByteArray StringToKeyword(const QByteArray &aText);
// "28" + kind digit + element id padded to 12 characters; empty for other catalogues.
QString MakeElementCode(Integer aCatID, Integer aElID);
QString MakeElementCodeOf(const TBaseElement *aElement);
void ParseElementCode(const QString &aCode, Integer &aCatID, Integer &aElID);
