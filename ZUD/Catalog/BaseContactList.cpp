/*
 * Holds the user's contact list: groups, the users in them, and users known only by id, with an id
 * table that finds both kinds. Groups point at users but do not own them; a user is owned by one
 * of two lists, and MoveUser passes him between them as he joins or leaves the groups. Text from
 * the disk and from the server goes through the same line reader, and the same writer makes the
 * text for both. Edits end in Changed, which only counts while an update is open and otherwise
 * refills the filters, saves and announces, so BeginUpdate and EndUpdate must pair. A load or a
 * received copy zeroes the change count before EndUpdate, because reading a list is not an edit by
 * the user.
 */
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogPresentity.h"

#include "SDK/AppTime.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/CodePage1251.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sanitizer/asan_interface.h>

namespace {

// Group 1 cleaning: it starts at this many users, and this many must qualify.
constexpr int kContactCleanThreshold = 30;
// A contact qualifies when his newest private message is at least this old.
constexpr Int64 kContactCleanMinAge = 2592000;
// Seconds in a day. Only the hourly message is held back by this; the catalogue client coming
// online cleans regardless of the last time.
constexpr Cardinal kContactCleanInterval = 86400;
// New group ids count from here (seconds), so they stay small.
constexpr Int64 kContactGroupIdEpoch = 1257022800;

struct TContactColorName
{
    // Red sits in the low byte and blue in the high one: the table has 0x0000FF as clRed and
    // 0xFF0000 as clBlue.
    TColor Color;
    const char *Name;
};
// The colour constants a group colour is written as when it is one of them.
constexpr TContactColorName kContactColorNames[] = {
    {clBlack, "clBlack"},   {clMaroon, "clMaroon"}, {0x008000, "clGreen"}, {0x008080, "clOlive"},
    {0x800000, "clNavy"},   {0x800080, "clPurple"}, {0x808000, "clTeal"},  {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"},    {0x00FF00, "clLime"},  {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},   {0xFF00FF, "clFuchsia"}, {clAqua, "clAqua"},   {clWhite, "clWhite"},
};

// A colour of the table is written by name, another one as "$" and eight upper-case hex digits:
// 0x0000FF gives "clRed", 0x12AB56 gives "$0012AB56". The cast to unsigned keeps a negative value
// at eight digits without a sign.
QString ContactColorText(TColor aColor)
{
    for (const auto &c : kContactColorNames)
        if (c.Color == aColor)
            return QString::fromLatin1(c.Name);
    return QLatin1Char('$') + QStringLiteral("%1").arg(static_cast<quint32>(aColor), 8, 16, QLatin1Char('0')).toUpper();
}

// On text that is no colour aColor keeps its value. SetParams relies on this: it puts the defaults
// in first, so an unreadable colour leaves the default standing.
bool ReadContactColor(const QString &aText, TColor &aColor)
{
    TColor c = 0;
    if (!TryStringToColor(aText.trimmed(), c))
        return false;
    aColor = c;
    return true;
}

// Style letters in the order they are written.
struct TContactStyleLetter
{
    // One bit of the style set: GetParams tests it with "&" and SetParams adds it with "|".
    TContactFontStyle Style;
    QChar Letter;
};
const TContactStyleLetter kContactStyleLetters[] = {
    {cfsBold, QLatin1Char('b')}, {cfsUnderline, QLatin1Char('u')}, {cfsItalic, QLatin1Char('i')}, {cfsStrikeOut, QLatin1Char('s')}};

// The list file: UTF-8 with its mark; a file without the mark is an older Windows-1251 one.
QString DecodeContactListFile(const QByteArray &aBytes)
{
    // The mark itself is skipped, otherwise it would become the first character of the header
    // line.
    if (aBytes.startsWith(kUtf8Bom))
        return QString::fromUtf8(aBytes.constData() + kUtf8Bom.size(), aBytes.size() - kUtf8Bom.size());
    return CP1251ToWide(aBytes);
}

// Where the next CR or LF is at or after aFrom (aSize when none): eight units are looked
// at a time, as a list's lines are a few units long.
qsizetype NextContactLineBreak(const char16_t *aText, qsizetype aFrom, qsizetype aSize)
{
    qsizetype i = aFrom;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(static_cast<short>(u'\r'));
    const __m128i lf = _mm_set1_epi16(static_cast<short>(u'\n'));
    // Runs only while eight whole units are left, so the load stays inside the text. The load is
    // the unaligned one because a line can start at any unit.
    for (; i + 8 <= aSize; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(aText + i));
        // The byte mask has two bits for each 16-bit unit, which is why the bit position is halved
        // below: a CR in unit 3 sets bits 6 and 7, the lowest set bit is 6, and 6 / 2 gives 3.
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, cr), _mm_cmpeq_epi16(x, lf))));
        if (mask)
            return i + std::countr_zero(mask) / 2;
    }
#endif
    // Reads the last units, fewer than eight, one by one; without SSE2 it reads the whole text.
    for (; i < aSize; ++i)
        if (aText[i] == u'\r' || aText[i] == u'\n')
            return i;
    return aSize;
}

// Lines split at CR LF, CR or LF, as views into aText (which must outlive them): a list of
// thousands of users is read without a string per line.
std::vector<QStringView> SplitContactListLines(const QString &aText)
{
    std::vector<QStringView> lines;
    const auto *p = reinterpret_cast<const char16_t *>(aText.constData());
    const qsizetype n = aText.size();
    lines.reserve(static_cast<size_t>(n / 8 + 1));
    qsizetype start = 0;
    // Each search begins behind the previous break, so the text is passed over once. Two breaks in
    // a row give an empty line: "a\n\nb" becomes "a", "" and "b".
    for (qsizetype i = NextContactLineBreak(p, 0, n); i < n; i = NextContactLineBreak(p, start, n)) {
        lines.emplace_back(p + start, i - start);
        // CR LF is one break. Without this step the LF would end an extra empty line after every
        // such pair.
        if (p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break is a line too, while a text that ends in a break gets no empty
    // line added. An empty text gives no lines at all.
    if (start < n)
        lines.emplace_back(p + start, n - start);
    return lines;
}

// A user line's id: plain digits are read here (a list holds thousands), anything else as
// the locale-free number reader reads it.
Integer ParseContactId(QStringView aText, bool &aOk)
{
    // Nine digits are the most that cannot overflow: 999999999 is below 2147483647. Ten digits or
    // more go to the library reader, which reports a number out of range through aOk.
    if (aText.size() > 0 && aText.size() <= 9) {
        Integer v = 0;
        bool digits = true;
        for (QChar c : aText) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                digits = false;
                break;
            }
            v = v * 10 + (c.unicode() - u'0');
        }
        if (digits) {
            aOk = true;
            return v;
        }
    }
    // Also reached by empty text and by a sign or a stray character, so aOk is false for whatever
    // is not a number.
    return aText.toInt(&aOk);
}

// Whether a line holds only white space: a user's line starts with his id, so this mostly
// reads one character instead of trimming the line.
bool ContactLineBlank(QStringView aLine)
{
    for (QChar c : aLine)
        if (!c.isSpace())
            return false;
    return true;
}

// Where a user line's "=" is (-1: none). The id before it is a few digits: a plain look
// costs less than the library's search, which is made for long texts.
qsizetype ContactLineEquals(QStringView aLine)
{
    const QChar *p = aLine.data();
    // The first "=" counts, so a rename may contain one: "15=a=b" is the id 15 with the rename
    // "a=b".
    for (qsizetype i = 0, n = aLine.size(); i < n; ++i)
        if (p[i].unicode() == u'=')
            return i;
    return -1;
}

// The text without white space at its ends; looked at before trimming, as a list's ids and
// renames nearly never have any.
QStringView TrimmedContactText(QStringView aText)
{
    // The empty test has to come first: front() and back() need at least one character.
    if (aText.isEmpty() || (!aText.front().isSpace() && !aText.back().isSpace()))
        return aText;
    return aText.trimmed();
}

// The header is the first line. With no lines the result is empty, and GetIntParam then answers
// with the defaults its callers pass.
QString ContactListHeader(const std::vector<QStringView> &aLines)
{
    return aLines.empty() ? QString() : aLines.front().toString();
}

} // namespace

const QString &UnknownContactsGroupName()
{
    static const QString name = QStringLiteral("Прочие контакты");
    return name;
}

// Only the name a new system group gets. The group is recognised by its id, CONTACT_GROUP_SYSTEM,
// so another group bearing this text is not taken for it.
const QString &SystemGroupName()
{
    static const QString name = QStringLiteral("Сотрудники");
    return name;
}

// ---------------------------------------------------------------- TBaseContact

TBaseContact::TBaseContact(TBaseContactList *aOwner, Integer aID) : FOwner(aOwner), FID(aID) {}

// The flag must agree with the real class: IsContactVisible casts to TBaseGroup or TBaseUser on
// IsGroup() alone, without a checked cast.
TBaseContact::TBaseContact(TBaseContactList *aOwner, Integer aID, bool aIsGroup)
    : FOwner(aOwner), FID(aID), FIsGroup(aIsGroup)
{
}

TBaseContact::~TBaseContact() = default;

// Renames by the user's hand: trims, checks, stores, then tells the subclass (a user passes the
// name to his catalogue element), the row and the list. Code that reads a list uses SetElNameRaw
// instead, which keeps these notices away.
void TBaseContact::SetElName(const QString &aName)
{
    QString name = aName.trimmed();
    // The equality test stands before the validation because validating is not free of effects:
    // for the system group it hands out a new id, which an unchanged name must not cause.
    if (name == FElName || !ValidateNewName(name))
        return;
    FElName = name;
    ElNameChanged();
    Invalidate();
    if (FOwner)
        FOwner->Changed();
}

// The length is counted in UTF-16 units. Empty text passes at this level; groups refuse it in
// their own check, while for a user it means that the rename is removed.
bool TBaseContact::ValidateNewName(QString &aName)
{
    return aName.size() <= CONTACT_NAME_MAX_LENGTH;
}

void TBaseContact::SetVisible(bool aValue)
{
    TContactListView *view = FOwner ? FOwner->View() : nullptr;
    // Asking again for a visible row only repaints it, so Invalidate can be called freely after
    // changes that do not touch visibility. Only a real change reaches the view as one and asks
    // for a new sort.
    if (aValue == FVisible) {
        if (aValue && view)
            view->ContactRepaint(this);
        return;
    }
    FVisible = aValue;
    if (view)
        view->ContactVisibilityChanged(this);
    if (FOwner)
        FOwner->ResortPostponed();
}

// Counts as a sorting change even when the value is the same, but does not sort: the view is
// resorted when the outermost EndUpdate finds the count above zero.
void TBaseContact::SetPosition(Integer aValue)
{
    FPosition = aValue;
    if (FOwner)
        ++FOwner->FSortingChangeCount;
}

void TBaseContact::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex) {
        // A request to skip one fade is used up even if the picture stays the same; left set, it
        // would swallow the fade of some later change.
        FCancelAnimateOneTime = false;
        return;
    }
    FLastImageIndex = FImageIndex;
    FImageIndex = aValue;
    // The old index is already stored, as CanAnimate compares both. A position above zero also
    // keeps an offline contact visible in IsContactVisible while offline contacts are hidden.
    if (CanAnimate()) {
        FAnimatePosition = 1;
        if (FOwner && FOwner->View())
            FOwner->View()->ContactRepaint(this);
    }
}

// Asking uses up the one-time cancel, so a second call may answer differently. A fade needs a
// picture on both sides: from index -1 to 3 there is none, from 2 to 3 there is.
bool TBaseContact::CanAnimate()
{
    const bool can = !FCancelAnimateOneTime && FImageIndex >= 0 && FLastImageIndex >= 0;
    FCancelAnimateOneTime = false;
    return can;
}

// Brings the row in line with IsContactVisible. A contact without an owner, such as the signed-in
// user, has no row and is left alone.
void TBaseContact::Invalidate()
{
    if (!FOwner)
        return;
    const bool visible = FOwner->IsContactVisible(this);
    // The group first, so that its row exists; only when its own visibility changes (the
    // unknown-contacts group follows its users), which keeps a load of many users linear.
    if (visible && FParent && !FParent->Visible())
        FParent->Invalidate();
    // After this the group is looked at again: if the last visible user of group 1 has just been
    // hidden, the group now counts as invisible and its row goes too.
    SetVisible(visible);
    if (FParent && FParent->Visible() != FOwner->IsContactVisible(FParent))
        FParent->Invalidate();
}

// ---------------------------------------------------------------- TBaseGroup

TBaseGroup::TBaseGroup(TBaseContactList *aOwner, Integer aID, const QString &aName) : TBaseContact(aOwner, aID, true)
{
    // Taken as it is, without the trim, the name check and the change notice of SetElName; whoever
    // makes the group announces it.
    FElName = aName;
}

TBaseGroup::~TBaseGroup() = default;

int TBaseGroup::OnlineUserCount() const
{
    return static_cast<int>(std::count_if(FUserList.begin(), FUserList.end(), [](const TBaseUser *u) { return u->IsOnline(); }));
}

TBaseUser *TBaseGroup::getUserByIndex(int aIndex) const
{
    return aIndex >= 0 && aIndex < UserCount() ? FUserList[static_cast<size_t>(aIndex)] : nullptr;
}

// Reads the parent pointer instead of walking the list. That is right as long as FParent and the
// group's FUserList change together, as AddUser, MoveUser and DetachUser do.
bool TBaseGroup::IsUserInGroup(const TBaseUser *aUser) const
{
    return aUser && aUser->Parent() == this;
}

// Does not call Changed: the list text carries no expanded state. It is kept apart, as the
// collapsed ids GetCollapsedStrList gives out.
void TBaseGroup::SetExpanded(bool aValue)
{
    if (aValue == FExpanded)
        return;
    FExpanded = aValue;
    Invalidate();
}

void TBaseGroup::SetExtraParams(TColor aFontColor, TColor aBgColor, TBaseElement *aBindedElement,
                                TContactFontStyles aFontStyles, TColor aCntBgColor)
{
    // With nothing changed there must be no Changed call, as that would date the list anew, write
    // the file and announce it.
    if (aFontColor == FFontColor && aBgColor == FBgColor && aBindedElement == FBindedElement && aFontStyles == FFontStyles &&
        aCntBgColor == FBgCntColor)
        return;
    FFontColor = aFontColor;
    FBgColor = aBgColor;
    FBindedElement = aBindedElement;
    // The reference is kept as text beside the pointer, so that GetParams can still write it when
    // there is no element to ask.
    FBindedElementRef = aBindedElement ? GetElementRefStr(aBindedElement) : QString();
    FFontStyles = aFontStyles;
    FBgCntColor = aCntBgColor;
    Invalidate();
    if (FOwner)
        FOwner->Changed();
}

// Writes only what differs from the defaults SetParams starts from, so a plain group gives an
// empty text. A red font with bold and italic gives "FCLR=clRed;FSTL=bi;".
QString TBaseGroup::GetParams() const
{
    QString s;
    if (FFontColor != clBlack)
        s += QStringLiteral("FCLR=") + ContactColorText(FFontColor) + QLatin1Char(';');
    if (FBgColor != clNone)
        s += QStringLiteral("BGCLR=") + ContactColorText(FBgColor) + QLatin1Char(';');
    if (FBgCntColor != clNone)
        s += QStringLiteral("CBGCLR=") + ContactColorText(FBgCntColor) + QLatin1Char(';');
    // Bold alone is the default and is left out. A regular font has to be written, as "FSTL=;", or
    // reading would turn it back to bold.
    if (FFontStyles != cfsBold) {
        s += QStringLiteral("FSTL=");
        for (const auto &l : kContactStyleLetters)
            if (FFontStyles & l.Style)
                s += l.Letter;
        s += QLatin1Char(';');
    }
    const QString ref = FBindedElement ? GetElementRefStr(FBindedElement) : FBindedElementRef;
    if (!ref.isEmpty())
        s += QStringLiteral("BINDELEM=") + ref + QLatin1Char(';');
    // Parameters this code does not know go back out as they came in, so a list passed through it
    // keeps them.
    s += FUnknownParams;
    if (!s.isEmpty() && !s.endsWith(QLatin1Char(';')))
        s += QLatin1Char(';');
    return s;
}

// Starts from the defaults, so a parameter that is absent resets its field instead of keeping the
// old value. It neither repaints nor announces; ReadListLines calls it inside an update.
void TBaseGroup::SetParams(const QString &aParams)
{
    FFontColor = clBlack;
    FBgColor = clNone;
    FBgCntColor = clNone;
    FFontStyles = cfsBold;
    FBindedElement = nullptr;
    FBindedElementRef.clear();
    FUnknownParams.clear();
    QString text = aParams;
    // ReadListLines passes the line from its "[" up to, but without, the "]".
    if (text.startsWith(QLatin1Char('[')))
        text.remove(0, 1);
    for (const QString &rawPart : text.split(QLatin1Char(';'))) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        const int eq = part.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? part : part.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        // The id is read separately by ReadListLines. If it fell through to the unknown
        // parameters, it would be written a second time behind the one ExtractContactListEx
        // writes.
        if (key == QLatin1String("ID")) {
            continue;
        } else if (key == QLatin1String("FCLR")) {
            ReadContactColor(value, FFontColor);
        } else if (key == QLatin1String("BGCLR")) {
            ReadContactColor(value, FBgColor);
        } else if (key == QLatin1String("CBGCLR")) {
            ReadContactColor(value, FBgCntColor);
        } else if (key == QLatin1String("FSTL")) {
            // The letters name the whole set: "FSTL=;" is a regular font.
            FFontStyles = 0;
            for (const auto &l : kContactStyleLetters)
                if (value.contains(l.Letter))
                    FFontStyles |= l.Style;
        } else if (key == QLatin1String("BINDELEM")) {
            // Stored before the element is looked up: when the lookup yields nothing, the
            // reference still survives the next save.
            FBindedElementRef = value;
            TCatalogUsers *users = FOwner ? FOwner->CatalogUsers() : nullptr;
            if (TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr)
                FBindedElement = client->ExtractElementFromStr(value, false);
        } else {
            // Rebuilt in a trimmed form with its own ";": " X = 1 " is kept as "X=1;", and a word
            // without "=" stays a bare word.
            FUnknownParams += eq < 0 ? key + QLatin1Char(';') : key + QLatin1Char('=') + value + QLatin1Char(';');
        }
    }
}

// The answer is 2 as soon as one user has a status other than the three tested, 1 if none has but
// someone is offline, and 0 for an empty group or one whose users are all usWantAsk.
int TBaseGroup::GetTotalUserStatus() const
{
    bool offline = false;
    for (const TBaseUser *u : FUserList) {
        const TUserStatus s = u->GetUserStatus();
        if (s != usWantAsk && s != usOffline && s != usDndOffline)
            return 2;
        offline = offline || s == usOffline || s == usDndOffline;
    }
    return offline ? 1 : 0;
}

void TBaseGroup::Invalidate()
{
    TBaseContact::Invalidate();
}

// The length is checked before the owner is asked, as the owner's check may change the id of the
// system group and must not do so for a name that is refused anyway.
bool TBaseGroup::ValidateNewName(QString &aName)
{
    if (!TBaseContact::ValidateNewName(aName))
        return false;
    return FOwner ? FOwner->ValidateGroupName(this, aName) : !aName.isEmpty();
}

// ---------------------------------------------------------------- TContactUserPool

size_t TContactUserPool::SlotSize()
{
    // The head keeps what follows it aligned as the heap aligns its blocks.
    constexpr size_t align = alignof(std::max_align_t);
    static_assert(sizeof(THead) % align == 0, "a slot must align the user after its head");
    // Rounds up to the alignment, so that the next slot of a block is aligned as well. With an
    // alignment of 16, a head of 16 bytes and a user of 200, the sum 216 becomes 224.
    return (sizeof(THead) + sizeof(TBaseUser) + align - 1) / align * align;
}

// Blocks are released as plain bytes and no user's destructor runs, so the users have to be
// destroyed before their pool. Give also writes into the pool of the slot it gets back.
TContactUserPool::~TContactUserPool() = default;

// A free slot is poisoned for the address sanitizer (the macros do nothing without it), so
// that a user used after he was freed is caught as he would be in a heap block of his own.
void *TContactUserPool::Take(size_t aBytes)
{
    void *slot = nullptr;
    // An object of another size, such as one of a derived class, does not fit a slot and gets a
    // heap block of its own. The null pool in its head tells Give to return it to the heap.
    if (aBytes != sizeof(TBaseUser)) {
        slot = ::operator new(sizeof(THead) + aBytes);
        static_cast<THead *>(slot)->Pool = nullptr;
        return static_cast<std::byte *>(slot) + sizeof(THead);
    }
    const size_t size = SlotSize();
    if (FFree) {
        // The slot must be readable before its Next is taken: the link lies inside the poisoned
        // slot.
        ASAN_UNPOISON_MEMORY_REGION(FFree, size);
        slot = FFree;
        FFree = FFree->Next;
    } else {
        if (FNext == FEnd) {
            // Blocks grow with the list: a small list costs one small block, a large one few.
            const size_t count = std::min<size_t>(size_t{16} << std::min<size_t>(FBlocks.size(), 6), 1024);
            // The counts run 16, 32, 64 and so on up to 1024 (16 << 6) for the seventh block and
            // those after it. Earlier blocks stay where they are, so pointers to users remain
            // valid while the pool grows.
            FBlocks.push_back(std::unique_ptr<std::byte[]>(new std::byte[count * size]));
            FNext = FBlocks.back().get();
            FEnd = FNext + count * size;
            ASAN_POISON_MEMORY_REGION(FNext, count * size);
        }
        slot = FNext;
        FNext += size;
        ASAN_UNPOISON_MEMORY_REGION(slot, size);
    }
    // Written on every take, also for a reused slot: while the slot was free, its link stood over
    // the head.
    static_cast<THead *>(slot)->Pool = this;
    return static_cast<std::byte *>(slot) + sizeof(THead);
}

void TContactUserPool::Give(void *aMemory) noexcept
{
    if (!aMemory)
        return;
    // The head lies directly before the memory handed out, so the pool is found from the address
    // alone, without the size or the list.
    void *slot = static_cast<std::byte *>(aMemory) - sizeof(THead);
    TContactUserPool *pool = static_cast<THead *>(slot)->Pool;
    if (!pool) {
        ::operator delete(slot);
        return;
    }
    // The link is written into the slot before the slot is poisoned. The slot freed last is the
    // first to be taken again.
    pool->FFree = new (slot) TFreeSlot{pool->FFree};
    ASAN_POISON_MEMORY_REGION(slot, SlotSize());
}

// ---------------------------------------------------------------- TBaseUser

TBaseUser::TBaseUser(TBaseContactList *aOwner, Integer aID) : TBaseContact(aOwner, aID) {}

TBaseUser::~TBaseUser() = default;

// Looked up on each call, so no pointer is kept that the catalogue could make stale. A user
// without an owner, as the signed-in one, uses the common users catalogue. Ids of zero or below
// have no element; an unsigned id above 2147483647 becomes negative and falls under this too.
TUserElement *TBaseUser::Element() const
{
    TCatalogUsers *users = FOwner ? FOwner->CatalogUsers() : UsersCatalog();
    if (!users || FID <= 0)
        return nullptr;
    return dynamic_cast<TUserElement *>(users->GetElementByID(FID));
}

TUserStatus TBaseUser::GetUserStatus() const
{
    if (const TUserElement *e = Element())
        return e->LineStatus();
    return FLastStatus;
}

// Sets only the fallback. While the user has a catalogue element, GetUserStatus keeps answering
// with the element's status.
void TBaseUser::SetUserStatus(TUserStatus aValue)
{
    FLastStatus = aValue;
}

bool TBaseUser::IsOnline() const
{
    const TUserStatus s = GetUserStatus();
    return s != usWantAsk && s != usOffline;
}

// The state follows from the place: no group means deleted, group 1 means unknown, another group
// means a contact. The signed-in user has no owner and so reads as usDeleted, which is why callers
// compare with FCurrUser before acting on that state.
TUserState TBaseUser::GetUserState() const
{
    if (!FOwner || !FParent)
        return usDeleted;
    return FParent->ID() == CONTACT_GROUP_OTHERS ? usUnknown : usExist;
}

Integer TBaseUser::GroupID() const
{
    return FParent ? FParent->ID() : 0;
}

// An index of zero or more keeps an offline user visible while offline contacts are hidden, so the
// visibility is worked out again and not just the picture.
void TBaseUser::SetBlinkIndex(Integer aValue)
{
    if (aValue == FBlinkIndex)
        return;
    FBlinkIndex = aValue;
    Invalidate();
}

void TBaseUser::SetBlinkOverlaySource(const QString &aValue)
{
    if (aValue == FBlinkOverlaySource)
        return;
    FBlinkOverlaySource = aValue;
    Invalidate();
}

// Gets the element, status and typing flag from one catalogue search, where the separate getters
// would search once each.
TBaseUser::TPresence TBaseUser::Presence() const
{
    if (TUserElement *e = Element())
        return {e, e->LineStatus(), e->LineStatusEx().Contains(ulseTypingMsg)};
    return {nullptr, FLastStatus, FIsTyping};
}

bool TBaseUser::IsTyping() const
{
    if (const TUserElement *e = Element())
        return e->LineStatusEx().Contains(ulseTypingMsg);
    return FIsTyping;
}

void TBaseUser::SetIsTyping(bool aValue)
{
    FIsTyping = aValue;
    try {
        if (TUserElement *e = Element()) {
            // The set is taken as a copy, changed and given back through the setter, so the
            // element itself gets to handle the change.
            TUserLineStatusesEx ex = e->LineStatusEx();
            aValue ? ex.Include(ulseTypingMsg) : ex.Exclude(ulseTypingMsg);
            e->SetLineStatusEx(ex);
        }
    } catch (const std::exception &) {
        // The flag is a hint for the row's picture; a failure leaves it as it was.
    }
}

bool TBaseUser::GetWaitingForStatus() const
{
    if (const TUserElement *e = Element())
        return e->LineStatusEx().Contains(ulseSubscrSended);
    return FWaitingForStatus;
}

void TBaseUser::SetWaitingForStatus(bool aValue)
{
    FWaitingForStatus = aValue;
    try {
        if (TUserElement *e = Element()) {
            TUserLineStatusesEx ex = e->LineStatusEx();
            aValue ? ex.Include(ulseSubscrSended) : ex.Exclude(ulseSubscrSended);
            e->SetLineStatusEx(ex);
        }
    } catch (const std::exception &) {
        LogException(QStringLiteral("TBaseUser.SetWaitingForStatus"), std::current_exception());
    }
}

bool TBaseUser::IsFemale() const
{
    const TUserElement *e = Element();
    return e && e->IsFemale();
}

// The name is empty when there is no element or the element fails; the caller's old text does not
// survive.
void TBaseUser::GetDisplayName(bool aForContacts, QString &aName) const
{
    aName.clear();
    try {
        if (const TUserElement *e = Element())
            aName = aForContacts ? e->GetDisplayName(false) : e->GetViewName();
    } catch (const std::exception &) {
        aName.clear();
    }
}

QString TBaseUser::DisplayName() const
{
    QString name;
    GetDisplayName(true, name);
    return name;
}

void TBaseUser::RefreshImage()
{
    TContactListView *view = FOwner ? FOwner->View() : nullptr;
    if (view)
        SetImageIndex(view->UserImageIndex(this));
}

void TBaseUser::UpdateUserStatus()
{
    // Keeps the element's status as the fallback, so the user still has one if his element is no
    // longer found.
    FLastStatus = GetUserStatus();
    // A row that stays shown or stays hidden needs only its picture; changing its visibility would
    // mean a resort for each status.
    if (FOwner && FOwner->IsContactVisible(this) == FVisible) {
        // A hidden row has nothing to fade.
        if (!FVisible)
            FCancelAnimateOneTime = true;
        RefreshImage();
        return;
    }
    // The picture comes before the visibility. When a user goes offline and offline contacts are
    // hidden, the new picture can start a fade, its position above zero makes IsContactVisible
    // answer true, and the row remains for the fade. The other way round it would vanish at once.
    RefreshImage();
    Invalidate();
}

void TBaseUser::ElNameChanged()
{
    try {
        if (TUserElement *e = Element())
            e->SetRenameStr(FElName);
    } catch (const std::exception &) {
        LogException(QStringLiteral("TBaseUser.ElNameChanged"), std::current_exception());
    }
}

bool TBaseUser::ValidateNewName(QString &aName)
{
    if (!TBaseContact::ValidateNewName(aName))
        return false;
    QString shown;
    GetDisplayName(true, shown);
    // A rename equal to the shown name is none; an empty one clears the rename.
    return aName.isEmpty() || aName != shown;
}

// ---------------------------------------------------------------- TBaseContactList

TBaseContactList::TBaseContactList(TCatalogUsers *aCatalogUsers) : FCatalogUsers(aCatalogUsers)
{
    Now = [] { return static_cast<Cardinal>(GetUTCUnixNow()); };
    LocalNow = [] { return UnixUTCToLocalStd(GetUTCUnixNow()); };
    // Made without an owner, so it is in no group and has no row. Its id 0 stands until
    // SetCurrUser replaces it.
    FCurrUser.reset(new (FUserPool) TBaseUser(nullptr, 0));
    // Group 1 exists from the start. DeleteFolder only empties it and ClearContactList makes it
    // anew, so other methods can move users into it without checking the list first.
    FGroupList.push_back(std::make_unique<TBaseGroup>(this, CONTACT_GROUP_OTHERS, UnknownContactsGroupName()));
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TBaseContactList::DoKYTMessage));
}

TBaseContactList::~TBaseContactList()
{
    // The bus goes first, so that no message arrives at a list already being taken apart.
    FKytEvents.reset();
    FView = nullptr;
}

TCatalogUsers *TBaseContactList::CatalogUsers() const
{
    return FCatalogUsers ? FCatalogUsers : UsersCatalog();
}

void TBaseContactList::SetView(TContactListView *aView)
{
    FView = aView;
}

void TBaseContactList::AddFilter(TContactListFilter *aFilter)
{
    // A filter entered twice would be refilled twice for each change.
    if (aFilter && std::find(FFilters.begin(), FFilters.end(), aFilter) == FFilters.end())
        FFilters.push_back(aFilter);
}

void TBaseContactList::RemoveFilter(TContactListFilter *aFilter)
{
    FFilters.erase(std::remove(FFilters.begin(), FFilters.end(), aFilter), FFilters.end());
}

// The user is in no list, no group and no id table yet; AddUser enters him. The name is set raw,
// as a user being made is no rename to announce.
std::unique_ptr<TBaseUser> TBaseContactList::CreateUser(Integer aID, const QString &aName)
{
    std::unique_ptr<TBaseUser> user(new (FUserPool) TBaseUser(this, aID));
    // Most users of a list have no rename text: nothing to trim.
    if (!aName.isEmpty())
        user->SetElNameRaw(aName.trimmed());
    return user;
}

void TBaseContactList::BeginUpdate()
{
    ++FUpdateCount;
    if (FView)
        FView->BeginUpdate();
}

// Closes one level; the view's own level is closed each time, to match BeginUpdate. At the
// outermost level the resort comes before the view is released, so the view shows the sorted rows,
// and the notice comes last.
void TBaseContactList::EndUpdate()
{
    if (FUpdateCount <= 0)
        return;
    --FUpdateCount;
    if (FUpdateCount == 0 && FSortingChangeCount > 0) {
        FSortingChangeCount = 0;
        if (FView)
            FView->Resort();
    }
    if (FView)
        FView->EndUpdate();
    if (FUpdateCount == 0 && FChangeCount > 0) {
        // Zeroed before the call: Changed now runs in full, and however many edits were counted,
        // the batch gives one save and one notice, with an empty reason.
        FChangeCount = 0;
        Changed();
    }
}

void TBaseContactList::ResortPostponed()
{
    if (FUpdateCount > 0)
        ++FSortingChangeCount;
    else if (FView)
        FView->Resort();
}

// Counts while an update is open; the reason given then is dropped. Otherwise the order is
// filters, date, file and only then the announcement.
void TBaseContactList::Changed(const QString &aReason)
{
    if (FUpdateCount > 0) {
        ++FChangeCount;
        return;
    }
    FReason = aReason;
    // Filters point at the contacts: they follow every change, loaded or not.
    for (TContactListFilter *f : std::vector<TContactListFilter *>(FFilters))
        f->RefillFromList();
    // A list not read yet must not be written: the file would be replaced by whatever few contacts
    // exist so far.
    if (!FLoaded)
        return;
    FLastModContacts = Now();
    FLocalChangePending = true;
    SaveToFile();
    // A server copy in a newer format than this code writes is not to be overwritten, so the
    // change stays in the local file.
    if (FLastRcvVersion <= CONTACT_LIST_VERSION)
        DoUpdate();
}

void TBaseContactList::DoUpdate()
{
    PostKYTMessage(RM_CONTACTLIST_CHANGED, 0, 0, true);
    if (OnUpdate)
        OnUpdate();
    FCurrentVersion = CONTACT_LIST_VERSION;
}

// Reads and clears in one step: a second call answers false until another change is made.
bool TBaseContactList::TakeLocalChange()
{
    const bool pending = FLocalChangePending;
    FLocalChangePending = false;
    return pending;
}

// The old object is destroyed, so a pointer GetUserByID gave for the signed-in user is no longer
// valid after this call.
void TBaseContactList::SetCurrUser(Cardinal aID)
{
    FCurrUser.reset(new (FUserPool) TBaseUser(nullptr, static_cast<Integer>(aID)));
}

// ---- groups

Integer TBaseContactList::GetNewGroupID() const
{
    Int64 id = LocalNow();
    // A local time of 1700000000 gives the id 442977200. The loop below brings a value too large
    // for a positive Integer back into range.
    if (id > kContactGroupIdEpoch)
        id -= kContactGroupIdEpoch;
    while (id >= 0x7FFFFFFF)
        id -= 0x7FFFFFFF;
    // Ids up to 1000 are left out, and a taken id is stepped over: two groups made in the same
    // second get neighbouring ids.
    while (id <= 1000 || GetGroupByID(static_cast<Integer>(id)))
        ++id;
    return static_cast<Integer>(id);
}

TBaseGroup *TBaseContactList::AddGroup(const QString &aName, Integer aID)
{
    // A known id returns the group as it is; the name passed in is not applied. Zero asks for a
    // new id.
    if (aID != 0)
        if (TBaseGroup *g = GetGroupByID(aID))
            return g;
    const Integer id = aID != 0 ? aID : GetNewGroupID();
    auto group = std::make_unique<TBaseGroup>(this, id, aName);
    // The commas at both ends make whole ids match: with "15" collapsed the text is ",15,", which
    // contains ",15," but not ",5,".
    const QString collapsed = QLatin1Char(',') + FCollapsedStrList + QLatin1Char(',');
    group->FExpanded = !collapsed.contains(QStringLiteral(",%1,").arg(id));
    TBaseGroup *g = group.get();
    FGroupList.push_back(std::move(group));
    g->Invalidate();
    Changed();
    return g;
}

TBaseGroup *TBaseContactList::AddNewFolder()
{
    QString name;
    for (int n = 1;; ++n) {
        name = QStringLiteral("Новая группа %1").arg(n);
        if (!GetGroupByName(name))
            break;
    }
    // The group is already saved and announced under its made-up name when editing begins, so
    // giving up the edit leaves a valid group.
    TBaseGroup *g = AddGroup(name, 0);
    if (FView)
        FView->EditContact(g);
    return g;
}

TBaseGroup *TBaseContactList::GetGroupByID(Integer aID) const
{
    for (const auto &g : FGroupList)
        if (g->ID() == aID)
            return g.get();
    return nullptr;
}

TBaseGroup *TBaseContactList::GetGroupByName(const QString &aName) const
{
    for (const auto &g : FGroupList)
        if (g->ElName() == aName)
            return g.get();
    return nullptr;
}

TBaseGroup *TBaseContactList::GetGroupByIndex(int aIndex) const
{
    return aIndex >= 0 && aIndex < GroupsCount() ? FGroupList[static_cast<size_t>(aIndex)].get() : nullptr;
}

int TBaseContactList::GroupIndex(const TBaseGroup *aGroup) const
{
    for (int i = 0; i < GroupsCount(); ++i)
        if (FGroupList[static_cast<size_t>(i)].get() == aGroup)
            return i;
    return -1;
}

TBaseGroup *TBaseContactList::GetSystemGroup()
{
    if (TBaseGroup *g = GetGroupByID(CONTACT_GROUP_SYSTEM))
        return g;
    return AddGroup(SystemGroupName(), CONTACT_GROUP_SYSTEM);
}

void TBaseContactList::FillGroupNames(QStringList &aList, bool aAddUnknown) const
{
    aList.clear();
    for (const auto &g : FGroupList)
        if (aAddUnknown || g->ID() != CONTACT_GROUP_OTHERS)
            aList << g->ElName();
}

// The group the focus points to, be it the group's own row or that of a user inside. Group 1 gives
// an empty text, as does no focus.
QString TBaseContactList::ExpectedGroup() const
{
    TBaseContact *c = FView ? FView->FocusedContact() : nullptr;
    auto *g = dynamic_cast<TBaseGroup *>(c);
    if (!g && c)
        g = c->Parent();
    return g && g->ID() != CONTACT_GROUP_OTHERS ? g->ElName() : QString();
}

TBaseGroup *TBaseContactList::GetGroupWhereMoreChildUsers(const TBaseElement *aParentEl) const
{
    if (!aParentEl)
        return nullptr;
    TBaseGroup *best = nullptr;
    int bestCount = 0;
    for (const auto &g : FGroupList) {
        int count = 0;
        for (const TBaseUser *u : g->UserList())
            if (const TUserElement *e = u->Element(); e && e->GetIsChildOf(aParentEl))
                ++count;
        // Strictly more, so among equals the first group in order wins, and a group without such
        // users is not chosen: with none anywhere the result is null.
        if (count > bestCount) {
            best = g.get();
            bestCount = count;
        }
    }
    return best;
}

// Puts group 1 behind the others and leaves their order among themselves alone.
void TBaseContactList::sortGroups()
{
    const auto it = std::find_if(FGroupList.begin(), FGroupList.end(),
                                 [](const auto &g) { return g->ID() == CONTACT_GROUP_OTHERS; });
    if (it == FGroupList.end() || it + 1 == FGroupList.end())
        return;
    auto others = std::move(*it);
    FGroupList.erase(it);
    FGroupList.push_back(std::move(others));
}

unsigned TBaseContactList::getGroupAllowMoveActions(TBaseContact *aGroup) const
{
    auto *g = dynamic_cast<TBaseGroup *>(aGroup);
    // Group 1 does not move. With two groups or fewer there is at most one beside it, which has
    // nowhere to go.
    if (!g || g->ID() == CONTACT_GROUP_OTHERS || GroupsCount() <= 2)
        return 0;
    const int index = GroupIndex(g);
    const bool othersFirst = FGroupList.front()->ID() == CONTACT_GROUP_OTHERS;
    const bool othersLast = FGroupList.back()->ID() == CONTACT_GROUP_OTHERS;
    // The ends are those of the movable groups: with four groups and group 1 last, first is 0 and
    // last is 2, so the group at 2 is offered no way down although another follows it.
    const int first = othersFirst ? 1 : 0;
    const int last = GroupsCount() - 1 - (othersLast ? 1 : 0);
    if (index == first)
        return (1u << cgmoMoveDown) | (1u << cgmoMoveBottom);
    if (index == last)
        return (1u << cgmoMoveUp) | (1u << cgmoMoveTop);
    return 15;
}

void TBaseContactList::runMoveGroupAction(TBaseContact *aGroup, TContactGroupMovingOperation aOperation)
{
    auto *g = dynamic_cast<TBaseGroup *>(aGroup);
    if (!g || g->ID() == CONTACT_GROUP_OTHERS || GroupsCount() <= 2)
        return;
    const int index = GroupIndex(g);
    const int count = GroupsCount();
    int target = index;
    switch (aOperation) {
    case cgmoMoveUp:
        target = index - 1;
        break;
    case cgmoMoveTop:
        target = FGroupList.front()->ID() == CONTACT_GROUP_OTHERS ? 1 : 0;
        break;
    case cgmoMoveDown:
        target = index + 1;
        break;
    case cgmoMoveBottom:
        target = FGroupList.back()->ID() == CONTACT_GROUP_OTHERS ? count - 2 : count - 1;
        break;
    }
    if (target < 0 || target >= count || target == index)
        return;
    // Never past group 1.
    if (FGroupList[static_cast<size_t>(target)]->ID() == CONTACT_GROUP_OTHERS)
        return;
    auto moved = std::move(FGroupList[static_cast<size_t>(index)]);
    // Taking out and putting in shifts the groups between, and the target is the final index in
    // both directions: A B C with A moved to 2 becomes B C, then B C A.
    FGroupList.erase(FGroupList.begin() + index);
    FGroupList.insert(FGroupList.begin() + target, std::move(moved));
    if (FView)
        FView->Resort();
    Changed();
}

void TBaseContactList::MoveGroupTo(TBaseGroup *aGroup, int aIndex)
{
    const int index = GroupIndex(aGroup);
    if (!aGroup || index < 0 || aIndex < 0 || aIndex >= GroupsCount() || aIndex == index || aGroup->ID() == CONTACT_GROUP_OTHERS ||
        FGroupList[static_cast<size_t>(aIndex)]->ID() == CONTACT_GROUP_OTHERS)
        return;
    // The two groups change places, unlike in runMoveGroupAction: A B C with A sent to 2 becomes C
    // B A.
    std::swap(FGroupList[static_cast<size_t>(index)], FGroupList[static_cast<size_t>(aIndex)]);
    if (FView)
        FView->Resort();
    Changed();
}

// Not a mere question: when the name is accepted for the system group, the group gets a new id at
// once. Ask only when the rename is going to follow.
bool TBaseContactList::ValidateGroupName(const TBaseGroup *aGroup, QString &aName) const
{
    if (aName.isEmpty())
        return false;
    for (const auto &g : FGroupList)
        if (g.get() != aGroup && g->ElName() == aName)
            return false;
    // The system group renamed becomes an ordinary group of the user.
    if (aGroup->ID() == CONTACT_GROUP_SYSTEM)
        const_cast<TBaseGroup *>(aGroup)->SetID(GetNewGroupID());
    return true;
}

// Group 1 is only emptied, and its users keep their rename texts. Another group is removed
// together with its users, whose renames are cleared by DeleteUser.
void TBaseContactList::DeleteFolder(TBaseGroup *aGroup)
{
    if (!aGroup)
        return;
    BeginUpdate();
    if (aGroup->ID() == CONTACT_GROUP_OTHERS) {
        // A copy, because MoveUser takes each user out of the very list that would be walked.
        const std::vector<TBaseUser *> users = aGroup->UserList();
        for (TBaseUser *u : users)
            MoveUser(u, nullptr);
    } else {
        const std::vector<TBaseUser *> users = aGroup->UserList();
        for (TBaseUser *u : users)
            DeleteUser(static_cast<Cardinal>(u->ID()));
        // The view hears of it while the group still exists; the erase below destroys the object.
        if (FView)
            FView->ContactRemoved(aGroup);
        const auto it = std::find_if(FGroupList.begin(), FGroupList.end(), [aGroup](const auto &g) { return g.get() == aGroup; });
        if (it != FGroupList.end())
            FGroupList.erase(it);
        Changed();
    }
    EndUpdate();
}

void TBaseContactList::ApplyCollapsedList()
{
    const QString collapsed = QLatin1Char(',') + FCollapsedStrList + QLatin1Char(',');
    for (const auto &g : FGroupList)
        g->SetExpanded(!collapsed.contains(QStringLiteral(",%1,").arg(g->ID())));
}

QString TBaseContactList::GetCollapsedStrList() const
{
    // Before the list is read the groups are not there yet: the setting stays as it was.
    if (!FLoaded)
        return FCollapsedStrList;
    QStringList ids;
    for (const auto &g : FGroupList)
        if (!g->Expanded())
            ids << QString::number(g->ID());
    return ids.join(QLatin1Char(','));
}

void TBaseContactList::SetCollapsedStrList(const QString &aValue)
{
    // The text is kept after it is applied, because AddGroup consults it for groups that are added
    // later.
    FCollapsedStrList = aValue;
    ApplyCollapsedList();
}

// ---- users

namespace {

size_t ContactListIdSlot(Integer aID, size_t aMask)
{
    // Users' ids are handed out in sequence, and a list holds runs of neighbouring ids: they
    // take neighbouring slots, so a load walks the table in order instead of missing the
    // cache on every user (a scattering hash cost a tenth of a 10,000-user load). The high
    // bits folded in keep ids that differ only there apart.
    const auto id = static_cast<quint32>(aID);
    // The number of bits the mask covers. For a table of 16 the mask is 15 and bits is 4: id 37
    // becomes 37 ^ 2 = 39, and 39 & 15 is slot 7. The limits keep the shift below the width of the
    // id, beyond which it is undefined.
    const int bits = std::bit_width(static_cast<quint64>(aMask));
    return static_cast<size_t>(id ^ (bits > 0 && bits < 32 ? id >> bits : 0)) & aMask;
}

} // namespace

void TBaseContactList::ReserveUserIndex(size_t aUsers)
{
    // Every user added asks: the table is nearly always big enough already. It is kept at
    // most three quarters full: neighbouring ids take neighbouring slots, so a fuller table
    // still finds most users at their first slot, and a load clears and walks half the memory.
    auto roomFor = [aUsers](size_t aSize) { return aUsers * 4 <= aSize * 3; };
    if (roomFor(FUserIndex.size()))
        return;
    // The size stays a power of two, as size - 1 serves as the mask. Twelve users fit 16 slots (48
    // <= 48), the thirteenth needs 32 (52 > 48).
    size_t size = 16;
    while (!roomFor(size))
        size *= 2;
    if (size <= FUserIndex.size())
        return;
    std::vector<std::pair<Integer, TBaseUser *>> old(size, {0, nullptr});
    // After the swap the new empty table is in place and the old entries are re-entered one by
    // one. Their slots depend on the size, so they cannot be copied over as they lie.
    old.swap(FUserIndex);
    FUserIndexCount = 0;
    for (const auto &slot : old)
        if (slot.second) {
            size_t i = ContactListIdSlot(slot.first, FUserIndex.size() - 1);
            while (FUserIndex[i].second)
                i = (i + 1) & (FUserIndex.size() - 1);
            FUserIndex[i] = slot;
            ++FUserIndexCount;
        }
}

void TBaseContactList::AddUserToIndex(TBaseUser *aUser)
{
    // Room is made before the mask is computed, as growing changes it. The free quarter also
    // guarantees an empty slot, without which the search below would not end.
    ReserveUserIndex(FUserIndexCount + 1);
    const size_t mask = FUserIndex.size() - 1;
    size_t i = ContactListIdSlot(aUser->ID(), mask);
    while (FUserIndex[i].second && FUserIndex[i].first != aUser->ID())
        i = (i + 1) & mask;
    // Only a new id raises the count. For an id already present the entry is pointed at the new
    // user.
    if (!FUserIndex[i].second)
        ++FUserIndexCount;
    FUserIndex[i] = {aUser->ID(), aUser};
}

void TBaseContactList::ReindexUser(TBaseUser *aUser)
{
    AddUserToIndex(aUser);
}

TBaseUser *TBaseContactList::GetUserByID(Cardinal aID) const
{
    // The signed-in user answers before the table. The test for 0 keeps the placeholder made by
    // the constructor from being found.
    if (FCurrUser && aID != 0 && static_cast<Cardinal>(FCurrUser->ID()) == aID)
        return FCurrUser.get();
    if (FUserIndex.empty())
        return nullptr;
    const auto id = static_cast<Integer>(aID);
    const size_t mask = FUserIndex.size() - 1;
    // An empty slot ends the search. This holds because entries are replaced or cleared all
    // together; emptying a single one would hide the users placed behind it. Users in no group are
    // found as well.
    for (size_t i = ContactListIdSlot(id, mask); FUserIndex[i].second; i = (i + 1) & mask)
        if (FUserIndex[i].first == id)
            return FUserIndex[i].second;
    return nullptr;
}

// Undoes only the link between user and group. Which list owns the user is settled in MoveUser.
void TBaseContactList::DetachUser(TBaseUser *aUser)
{
    TBaseGroup *old = aUser->FParent;
    if (!old)
        return;
    auto &list = old->FUserList;
    list.erase(std::remove(list.begin(), list.end(), aUser), list.end());
    aUser->FParent = nullptr;
}

// Moves a user to a group, or with a null group out of all of them. He is not destroyed in that
// case: he goes to FDeletedList and can still be found by id.
void TBaseContactList::MoveUser(TBaseUser *aUser, TBaseGroup *aGroup)
{
    if (!aUser || aUser->FParent == aGroup)
        return;
    // Hidden while he still has his old parent, so the view can take the row from where it is;
    // Invalidate shows it again under the new group.
    aUser->SetVisible(false);
    const bool wasListed = aUser->FParent != nullptr;
    TBaseGroup *old = aUser->FParent;
    DetachUser(aUser);
    if (aGroup) {
        aGroup->FUserList.push_back(aUser);
        aUser->FParent = aGroup;
    }
    // Ownership changes hands only between listed and not listed, not from group to group. The
    // object itself stays in place, so the id table needs no update.
    if (wasListed != (aGroup != nullptr)) {
        auto &from = wasListed ? FUserList : FDeletedList;
        auto &to = wasListed ? FDeletedList : FUserList;
        const auto it = std::find_if(from.begin(), from.end(), [aUser](const auto &u) { return u.get() == aUser; });
        if (it != from.end()) {
            to.push_back(std::move(*it));
            from.erase(it);
        }
    }
    // The old group may have lost its last visible user, which matters for group 1.
    if (old)
        old->Invalidate();
    aUser->Invalidate();
    Changed();
}

// Does not look for an existing user of that id; callers ask GetUserByID first. A given group wins
// over a group name, and if neither leads to a group the user is made but not listed.
TBaseUser *TBaseContactList::AddUser(Integer aID, const QString &aName, TBaseGroup *aGroup, const QString &aGroupName)
{
    std::unique_ptr<TBaseUser> made = CreateUser(aID, aName);
    TBaseUser *user = made.get();
    TBaseGroup *group = aGroup ? aGroup : aGroupName.isEmpty() ? nullptr : GetGroupByName(aGroupName);
    if (group) {
        user->FParent = group;
        group->FUserList.push_back(user);
        FUserList.push_back(std::move(made));
    } else {
        FDeletedList.push_back(std::move(made));
    }
    AddUserToIndex(user);
    // The picture is set before the row is shown, and the rename is in the catalogue by then, so
    // the row first appears complete.
    user->RefreshImage();
    if (!user->ElName().isEmpty())
        user->ElNameChanged();
    user->Invalidate();
    Changed();
    return user;
}

bool TBaseContactList::CanUserBeeAdded(Cardinal aID, TBaseGroup *aGroupToAdd)
{
    if (aID == 0 || aID == CurrUserID())
        return false;
    if (TCatalogUsers *users = CatalogUsers())
        if (const TBaseElement *e = users->GetElementByID(static_cast<Integer>(aID)); e && !e->Visible())
            return false;
    const TBaseUser *user = GetUserByID(aID);
    // Users in no group or in group 1 may be added even without a target group. One who is already
    // a contact may only be added to a different group.
    if (!user || user->GetUserState() != usExist)
        return true;
    return aGroupToAdd && user->Parent() != aGroupToAdd;
}

TBaseUser *TBaseContactList::EnsureUserExsist(Cardinal aID, bool aAddToList)
{
    // One update that saves the file but sends nothing: a contact made by a message
    // travels with the next change the user makes.
    const bool outermost = FUpdateCount == 0;
    BeginUpdate();
    const int changesBefore = FChangeCount;
    TBaseUser *user = GetUserByID(aID);
    try {
        if (user) {
            // The signed-in user is left out because he too reads as usDeleted, and moving him
            // would put him into group 1.
            if (aAddToList && user != FCurrUser.get() && user->GetUserState() == usDeleted)
                MoveUser(user, GetUnknownGroup());
        } else if (aID != 0) {
            if (aAddToList && CanUserBeeAdded(aID, nullptr)) {
                TBaseGroup *others = GetUnknownGroup();
                user = AddUser(static_cast<Integer>(aID), QString(), others, QString());
                others->SetExpanded(true);
            } else {
                user = AddUser(static_cast<Integer>(aID), QString(), nullptr, QString());
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    const bool changed = FChangeCount > changesBefore;
    // Zeroing the count keeps EndUpdate from calling Changed, which would date and announce the
    // list. Inside an outer update the count stays, and the outer one deals with it.
    if (outermost)
        FChangeCount = 0;
    EndUpdate();
    if (outermost && changed && FLoaded)
        SaveToFile();
    return user;
}

void TBaseContactList::DeleteUser(Cardinal aID)
{
    TBaseUser *user = GetUserByID(aID);
    if (!user || user == FCurrUser.get() || user->GetUserState() == usDeleted)
        return;
    if (FView && FView->FocusedContact() == user)
        FView->FocusNeighbour(user);
    // Set raw and then passed to the catalogue element, so the rename is cleared without a change
    // notice of its own; the one from MoveUser covers both.
    user->SetElNameRaw(QString());
    user->ElNameChanged();
    MoveUser(user, nullptr);
}

bool TBaseContactList::GetIsAnyOneRenamed() const
{
    return std::any_of(FUserList.begin(), FUserList.end(), [](const auto &u) { return !u->ElName().isEmpty(); });
}

void TBaseContactList::CancelRenamed()
{
    // One update around the loop turns a save for each renamed user into a single one.
    BeginUpdate();
    for (const auto &u : FUserList)
        u->SetElName(QString());
    EndUpdate();
}

void TBaseContactList::OnFillContactElements(std::vector<TBaseElement *> &aElementList) const
{
    for (const auto &u : FUserList)
        if (TUserElement *e = u->Element())
            aElementList.push_back(e);
}

void TBaseContactList::ClearContactList()
{
    if (FView)
        FView->SetEmptyCaptionVisible(false);
    FLastRcvContacts = 0;
    FLastModContacts = 0;
    FLastRcvVersion = 0;
    FCurrentVersion = 0;
    BeginUpdate();
    // Rows are removed while their contacts still exist, the users of a group before the group.
    if (FView)
        for (const auto &g : FGroupList) {
            for (TBaseUser *u : g->UserList())
                FView->ContactRemoved(u);
            FView->ContactRemoved(g.get());
        }
    // The table holds plain pointers, so it is emptied before the users they point to are
    // destroyed.
    FUserIndex.clear();
    FUserIndexCount = 0;
    FUserList.clear();
    FDeletedList.clear();
    FGroupList.clear();
    FGroupList.push_back(std::make_unique<TBaseGroup>(this, CONTACT_GROUP_OTHERS, UnknownContactsGroupName()));
    FSearchSelEl = nullptr;
    // With both counts at zero EndUpdate does not call Changed, which would still see a loaded
    // list here and write the emptied one over the file.
    FChangeCount = 0;
    FSortingChangeCount = 0;
    EndUpdate();
    FLoaded = false;
    FLocalChangePending = false;
    FReason.clear();
    for (TContactListFilter *f : std::vector<TContactListFilter *>(FFilters))
        f->RefillFromList();
}

// ---- options and visibility

bool TBaseContactList::IsContactVisible(const TBaseContact *aContact) const
{
    if (!aContact)
        return false;
    if (aContact->IsGroup()) {
        const auto *g = static_cast<const TBaseGroup *>(aContact);
        // Group 1 follows its users, whether or not groups are shown. It disappears when none of
        // them is visible.
        if (g->ID() == CONTACT_GROUP_OTHERS)
            return std::any_of(g->UserList().begin(), g->UserList().end(),
                               [this](const TBaseUser *u) { return IsContactVisible(u); });
        return FShowGroups;
    }
    const auto *u = static_cast<const TBaseUser *>(aContact);
    if (!u->Parent())
        return false;
    if (!FHideOfflineContacts || u->IsOnline() || u->BlinkIndex() >= 0 || u->AnimatePosition() > 0)
        return true;
    // The contact picked in a search is shown even if offline. The cast checks that the picked
    // element is a user, as an element of another catalogue may carry the same id.
    return FSearchSelEl && FSearchSelEl->ElID() == u->ID() && dynamic_cast<const TUserElement *>(FSearchSelEl);
}

void TBaseContactList::SetShowGroups(bool aValue)
{
    if (aValue == FShowGroups)
        return;
    FShowGroups = aValue;
    BeginUpdate();
    // The rows are all taken away first, then the groups are settled, then the users come back: a
    // row must be made anew because it now hangs under a group, or no longer does.
    for (const auto &u : FUserList)
        u->SetVisible(false);
    for (const auto &g : FGroupList)
        g->Invalidate();
    for (const auto &u : FUserList)
        u->Invalidate();
    EndUpdate();
}

void TBaseContactList::SetHideOfflineContacts(bool aValue)
{
    if (aValue == FHideOfflineContacts)
        return;
    FHideOfflineContacts = aValue;
    BeginUpdate();
    for (const auto &u : FUserList)
        u->Invalidate();
    EndUpdate();
}

void TBaseContactList::SetAllowSortContactsByStatus(bool aValue)
{
    if (aValue == FAllowSortContactsByStatus)
        return;
    FAllowSortContactsByStatus = aValue;
    ResortPostponed();
}

void TBaseContactList::SetShowCountInGroup(bool aValue)
{
    if (aValue == FShowCountInGroup)
        return;
    FShowCountInGroup = aValue;
    if (FView && FShowGroups)
        for (const auto &g : FGroupList)
            FView->ContactRepaint(g.get());
}

void TBaseContactList::SetShowElipsis(bool aValue)
{
    if (aValue == FShowElipsis)
        return;
    FShowElipsis = aValue;
    if (FView)
        FView->Resort();
}

void TBaseContactList::SetBlinking(bool aValue)
{
    FBlinking = aValue;
    if (FView)
        for (const auto &u : FUserList)
            if (u->BlinkIndex() >= 0)
                FView->ContactRepaint(u.get());
}

void TBaseContactList::SetNeedToCleanUnknownFolder(bool aValue)
{
    if (aValue == FNeedToCleanUnknownFolder)
        return;
    FNeedToCleanUnknownFolder = aValue;
    if (aValue)
        CleanUnimportantUsers();
}

// ---- text form

Integer TBaseContactList::GetIntParam(const QString &aText, const QString &aKey, Integer aDefault)
{
    // The first place where the key and "=" stand together is used, also inside a longer key.
    // ExtractContactListEx therefore writes ID first in a group's line.
    const QString key = aKey + QLatin1Char('=');
    const int at = aText.indexOf(key);
    if (at < 0)
        return aDefault;
    const int from = at + key.size();
    int to = aText.indexOf(QLatin1Char(';'), from);
    if (to < 0)
        to = aText.size();
    bool ok = false;
    const qlonglong v = aText.mid(from, to - from).trimmed().toLongLong(&ok);
    // Values up to 4294967295 are accepted, as dates are unsigned. 3000000000 comes back as
    // -1294967296, and the caller's cast to Cardinal restores it. What does not fit gives the
    // default.
    if (!ok || v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<quint32>::max())
        return aDefault;
    return static_cast<Integer>(static_cast<qint64>(v));
}

// Gives the header, then each group followed by its users: "[ID=2000;FCLR=clRed;]Work" and then
// "15=Boss". Users in no group are not written. The server's header leaves out RCV, the date of
// the last received copy.
void TBaseContactList::ExtractContactListEx(QStringList &aList, bool aForServer) const
{
    aList.clear();
    if (aForServer)
        aList << QStringLiteral("DATE=%1;VER=%2;").arg(FLastModContacts).arg(CONTACT_LIST_VERSION);
    else
        aList << QStringLiteral("DATE=%1;RCV=%2;VER=%3;").arg(FLastModContacts).arg(FLastRcvContacts.load()).arg(CONTACT_LIST_VERSION);
    for (const auto &g : FGroupList) {
        // Parameters and name are put in by one call, so a "%3" inside the parameters is not taken
        // for a place to fill.
        aList << QStringLiteral("[ID=%1;%2]%3").arg(g->ID()).arg(g->GetParams(), g->ElName());
        for (const TBaseUser *u : g->UserList())
            aList << QStringLiteral("%1=%2").arg(u->ID()).arg(u->ElName());
    }
}

// Applies lines to the list. From the file it adds to what is there; from the server it also
// renames, and then removes the groups and users that got no line. A line that throws is logged
// and skipped, so it costs only itself.
void TBaseContactList::ReadListLines(const std::vector<QStringView> &aLines, bool aFromServer)
{
    std::unordered_set<const TBaseContact *> notSeen;
    if (aFromServer) {
        if (TCatalogUsers *users = CatalogUsers())
            users->CancelRenamed();
        for (const auto &g : FGroupList)
            if (g->ID() != CONTACT_GROUP_OTHERS)
                notSeen.insert(g.get());
        for (const auto &u : FUserList)
            notSeen.insert(u.get());
    }
    // Each line is at most one user, so the table and list are sized once, not grown step by step.
    ReserveUserIndex(FUserIndexCount + aLines.size());
    FUserList.reserve(FUserList.size() + aLines.size());
    // One count runs over groups and users alike, in line order; the sorts at the end go by it.
    int counter = 2;
    TBaseGroup *current = nullptr;
    for (int i = 1; i < static_cast<int>(aLines.size()); ++i) {
        const QStringView line = aLines[static_cast<size_t>(i)];
        if (ContactLineBlank(line))
            continue;
        try {
            if (line.startsWith(QLatin1Char('['))) {
                const qsizetype close = line.indexOf(QLatin1Char(']'));
                const QString params = (close < 0 ? line : line.left(close)).toString();
                const QString name = close < 0 ? QString() : line.mid(close + 1).toString();
                const Integer id = GetIntParam(params, QStringLiteral("ID"), aFromServer ? CONTACT_GROUP_SYSTEM : i + 10);
                TBaseGroup *g = GetGroupByID(id);
                if (!g)
                    g = AddGroup(name, id);
                else if (aFromServer && id != CONTACT_GROUP_OTHERS)
                    g->SetElNameRaw(name);
                g->SetParams(params);
                g->SetPosition(++counter);
                notSeen.erase(g);
                current = g;
            } else {
                const qsizetype eq = ContactLineEquals(line);
                bool ok = false;
                const Integer id = ParseContactId(TrimmedContactText(eq < 0 ? line : line.left(eq)), ok);
                if (!ok)
                    continue;
                const QString rename = eq < 0 || eq + 1 == line.size() ? QString() : TrimmedContactText(line.mid(eq + 1)).toString();
                // Users ahead of the first group line go to the system group, which is made if
                // needed.
                if (!current)
                    current = GetSystemGroup();
                TBaseUser *u = GetUserByID(static_cast<Cardinal>(id));
                // A line for the signed-in user is passed over: he is not a contact of his own
                // list.
                if (u == FCurrUser.get())
                    continue;
                if (u) {
                    // Does nothing if he is in that group already. When an id comes twice, the
                    // later line decides the group.
                    MoveUser(u, current);
                    if (aFromServer && u->ElName() != rename) {
                        u->SetElNameRaw(rename);
                        u->ElNameChanged();
                    }
                } else {
                    u = AddUser(id, rename, current, QString());
                }
                u->SetPosition(++counter);
                if (aFromServer)
                    notSeen.erase(u);
            }
        } catch (const std::exception &e) {
            Log(QStringLiteral("TBaseContactList line skipped: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!aFromServer)
        return;
    // Collected first, as deleting changes the lists being walked.
    std::vector<TBaseGroup *> groupsGone;
    for (const auto &g : FGroupList)
        if (notSeen.count(g.get()))
            groupsGone.push_back(g.get());
    // Users of group 1 stay even when the server does not name them.
    std::vector<Cardinal> usersGone;
    for (const auto &u : FUserList)
        if (notSeen.count(u.get()) && u->GroupID() != CONTACT_GROUP_OTHERS)
            usersGone.push_back(static_cast<Cardinal>(u->ID()));
    // Users first: a user moved out of a group that goes is not deleted with it.
    for (Cardinal id : usersGone)
        DeleteUser(id);
    for (TBaseGroup *g : groupsGone)
        DeleteFolder(g);
    auto byPosition = [](const auto &a, const auto &b) { return a->Position() < b->Position(); };
    std::stable_sort(FGroupList.begin(), FGroupList.end(), byPosition);
    std::stable_sort(FUserList.begin(), FUserList.end(), byPosition);
    for (const auto &g : FGroupList)
        std::stable_sort(g->FUserList.begin(), g->FUserList.end(), byPosition);
    // Comes after the sort by position, which may have put group 1 anywhere.
    sortGroups();
}

bool TBaseContactList::LoadFromFile()
{
    // Set even when there is no file, so that a first list can be saved at all.
    FLoaded = true;
    FSearchSelEl = nullptr;
    bool read = false;
    QFile f(FContactsFileName);
    if (!FContactsFileName.isEmpty() && f.exists() && f.open(QIODevice::ReadOnly)) {
        // Must live as long as the lines, which are views into it.
        const QString text = DecodeContactListFile(f.readAll());
        const std::vector<QStringView> lines = SplitContactListLines(text);
        BeginUpdate();
        try {
            const QString header = ContactListHeader(lines);
            FLastModContacts = static_cast<Cardinal>(GetIntParam(header, QStringLiteral("DATE"), 0));
            FLastRcvContacts = static_cast<Cardinal>(GetIntParam(header, QStringLiteral("RCV"), 0));
            FCurrentVersion = static_cast<Cardinal>(GetIntParam(header, QStringLiteral("VER"), 0));
            ReadListLines(lines, false);
        } catch (const std::exception &e) {
            Log(QStringLiteral("TBaseContactList.LoadFromFile: ") + QString::fromUtf8(e.what()));
        }
        // Reading is no edit: with the count left, EndUpdate would give the list the present time
        // as its date, write it back and announce it.
        FChangeCount = 0;
        // The groups took their expanded state from this text as they were added and hold it
        // themselves from now on.
        FCollapsedStrList.clear();
        EndUpdate();
        sortGroups();
        read = true;
    }
    if (FView)
        FView->SetEmptyCaptionVisible(FUserList.empty());
    PostKYTMessage(RM_CONTACTLIST_LOADED, 0, 0, true);
    return read;
}

bool TBaseContactList::SaveToFile() const
{
    if (FContactsFileName.isEmpty())
        return false;
    QStringList lines;
    ExtractContactListEx(lines, false);
    // UTF-8 with its mark, so names outside Windows-1251 survive; written aside and
    // renamed, so that a crash never leaves half a list.
    QSaveFile f(FContactsFileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(kUtf8Bom);
    f.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    f.write("\r\n");
    // The old file is replaced only at this point. A write that failed earlier makes commit return
    // false, so the single writes need no check.
    return f.commit();
}

// Decides by date and format version whether the server's copy replaces the held list, and returns
// true only if it was applied. When the local list is to win, Changed saves it and announces it
// again.
bool TBaseContactList::Rcved(Cardinal aDate, const QString &aContent)
{
    std::vector<QStringView> lines = SplitContactListLines(aContent);
    // Empty lines would shift the indexes by which SameAsHeld compares.
    std::erase_if(lines, [](QStringView aLine) { return aLine.isEmpty(); });
    FLastRcvVersion = static_cast<Cardinal>(GetIntParam(ContactListHeader(lines), QStringLiteral("VER"), 0));
    if (aDate < FLastRcvContacts) {
        Changed(QStringLiteral("дата %1 > %2 ").arg(FLastRcvContacts.load()).arg(aDate));
        return false;
    }
    // The local list was edited after this copy was stored, as with a local date of 200 against
    // 150, so the copy must not overwrite it.
    if (aDate < FLastModContacts) {
        if (FLastRcvVersion <= CONTACT_LIST_VERSION)
            Changed(QStringLiteral("были offline изменения %1 > %2 ").arg(FLastModContacts).arg(aDate));
        return false;
    }
    if (lines.empty()) {
        Changed(QStringLiteral("на сервере пустой"));
        return false;
    }
    if (FLastRcvVersion < CONTACT_LIST_VERSION) {
        FReason = QStringLiteral("версия на сервере старая %1 < %2 saved %3").arg(FLastRcvVersion).arg(CONTACT_LIST_VERSION).arg(FCurrentVersion);
        // Once this list is in the current format, an older copy is answered with the held list.
        // Otherwise the older copy is read below, and the reason is kept for the notice that may
        // follow.
        if (FCurrentVersion >= CONTACT_LIST_VERSION) {
            Changed(FReason);
            return false;
        }
    } else if (FLastRcvVersion > CONTACT_LIST_VERSION) {
        // A newer format is left alone: neither read nor answered.
        return false;
    }
    // The copy this list already holds (the user's other session pushes what it stored, the
    // server repeats its record): nothing to apply, nothing to write, nobody to tell.
    if (aDate == FLastRcvContacts && !FLocalChangePending && FLastRcvVersion == CONTACT_LIST_VERSION &&
        SameAsHeld(lines))
        return false;
    BeginUpdate();
    try {
        ReadListLines(lines, true);
    } catch (const std::exception &e) {
        Log(QStringLiteral("TBaseContactList.Rcved: ") + QString::fromUtf8(e.what()));
    }
    // The edits counted while reading came from the server, so EndUpdate must not announce them as
    // the user's.
    FChangeCount = 0;
    FLastRcvContacts = aDate;
    EndUpdate();
    // A copy of the current format is the server's own: stored, never sent back. An older
    // one is taken and sent back in the current format.
    FLocalChangePending = false;
    if (FLastRcvVersion > 1)
        SaveToFile();
    else
        Changed(FReason);
    if (FView)
        FView->SetEmptyCaptionVisible(FUserList.empty());
    PostKYTMessage(RM_CONTACTLIST_CHANGED, 0, 0, true);
    return true;
}

bool TBaseContactList::SameAsHeld(const std::vector<QStringView> &aLines) const
{
    QStringList held;
    ExtractContactListEx(held, true);
    // Order counts: the same users in another order make a different list, which is then applied.
    if (held.size() != static_cast<qsizetype>(aLines.size()))
        return false;
    // The header (dates) aside, line by line.
    for (size_t i = 1; i < aLines.size(); ++i)
        if (aLines[i] != held[static_cast<qsizetype>(i)])
            return false;
    return true;
}

void TBaseContactList::RcvedNotMod()
{
    if (FLastRcvContacts < FLastModContacts)
        Changed();
}

// With both dates equal the list counts as delivered, and RcvedNotMod has nothing more to send
// until the next edit.
void TBaseContactList::Sended(Cardinal aDate)
{
    FLastRcvContacts = aDate;
    FLastModContacts = aDate;
    SaveToFile();
}

// ---- black list

QString TBaseContactList::GetBlackListForTags() const
{
    QString s;
    for (const QString &id : FBlackListAsStrs)
        s += id + QLatin1Char(';');
    return s;
}

// The element's flag is set in any case. The stored list is touched only when the online object is
// there and the id is not already in the wanted state, which avoids a needless write.
void TBaseContactList::AddUserToBlackList(Cardinal aID, bool aAdd)
{
    if (aID == 0 || aID == CurrUserID())
        return;
    if (TCatalogUsers *users = CatalogUsers())
        if (auto *e = dynamic_cast<TUserElement *>(users->GetElementByID(static_cast<Integer>(aID))))
            e->SetIsInBlackList(aAdd);
    const QString id = QString::number(aID);
    if (!FOOBlackList || FBlackListAsStrs.contains(id) == aAdd)
        return;
    FOOBlackList->BeginUpdate();
    FBlackListAsStrs.removeAll(id);
    if (aAdd)
        FBlackListAsStrs << id;
    FOOBlackList->Tags().SetTagValue(QStringLiteral("content"), GetBlackListForTags());
    FOOBlackList->EndUpdate();
}

void TBaseContactList::ReloadBlackListFromOnlineObject()
{
    FBlackListAsStrs.clear();
    if (FOOBlackList)
        for (const QString &part : FOOBlackList->Tags().GetTagValue(QStringLiteral("content")).split(QLatin1Char(';')))
            if (!part.trimmed().isEmpty())
                FBlackListAsStrs << part.trimmed();
    TCatalogUsers *users = CatalogUsers();
    if (!users)
        return;
    users->BeginStatusUpdate();
    // Walks every element, not just the listed ids, as flags of people no longer on the list must
    // be cleared too.
    for (int i = 0; i < users->CountElements(); ++i)
        if (auto *e = dynamic_cast<TUserElement *>(users->GetElementByIndex(i)))
            e->SetIsInBlackList(FBlackListAsStrs.contains(QString::number(e->ElID())));
    users->EndStatusUpdate();
}

// ---- clean-up of group 1

bool TBaseContactList::IsUnimportantUser(const TBaseUser *aUser) const
{
    TCatalogUsers *users = CatalogUsers();
    const TUserElement *e = aUser->Element();
    return users && e && users->IsUserInUnknownNoPartnerNoCommonOrgsWithCurr(e);
}

void TBaseContactList::CleanUnimportantUsers()
{
    // The flag keeps a second cleaning from starting inside a running one, as the deletions below
    // set off notices.
    if (FCleaningUnknownFolder || !FNeedToCleanUnknownFolder || !CanCleanNow())
        return;
    FCleaningUnknownFolder = true;
    try {
        // Noted at the start, so a cleaning that removes nobody or fails still counts for the
        // daily interval.
        FLastTimeCleaned = Now();
        TBaseGroup *others = GetUnknownGroup();
        TADOSimpleBridge *db = HistoryBridge();
        if (others && db && others->UserCount() >= kContactCleanThreshold) {
            std::vector<Cardinal> old;
            for (const TBaseUser *u : others->UserList()) {
                if (!IsUnimportantUser(u))
                    continue;
                // The id is a bound value: nothing read from outside reaches the statement.
                const Int64 last = db->ExecuteGetOneInt(QStringLiteral("SELECT MAX(MSG_DATE) FROM MSGS WHERE USER_ID=?"), 0,
                                                        {QVariant(u->ID())});
                // 2592000 seconds are 30 days. Only the ids are collected, as DeleteUser changes
                // the list being walked.
                if (static_cast<Int64>(FLastTimeCleaned) - last >= kContactCleanMinAge)
                    old.push_back(static_cast<Cardinal>(u->ID()));
            }
            // The second threshold: of 40 users with 29 old ones none is removed, with 30 old ones
            // those 30 are.
            if (static_cast<int>(old.size()) >= kContactCleanThreshold) {
                BeginUpdate();
                for (Cardinal id : old)
                    DeleteUser(id);
                EndUpdate();
            }
        }
    } catch (const std::exception &e) {
        LogException(QStringLiteral("TBaseContactList.CleanUnimportantUsers"), std::current_exception());
    }
    FCleaningUnknownFolder = false;
}

// ---- bus

void TBaseContactList::UpdateStatusOfChanged(const TElementPtrList &aChanged)
{
    // A catalogue's own notice may list every element (a first sign-in's million people): a
    // walk over it visits each element for its id, some tens of milliseconds. Then the
    // listed users are walked instead, each asked of the notice's mark.
    TBaseCatalog *cat = aChanged.isEmpty() || !aChanged.first() ? nullptr : aChanged.first()->Catalog();
    // The address is compared because only the catalogue's own changed list has the marks
    // IsOnChangedList reads. The other list of the same elements would not do. The way is taken
    // only when it visits fewer entries than the notice has.
    if (cat && &cat->ChangedList() == &aChanged && FUserIndexCount < static_cast<size_t>(aChanged.size())) {
        // The signed-in user answers his own id before the list (GetUserByID): never his.
        const Integer own = FCurrUser ? FCurrUser->ID() : 0;
        // Gathered before being updated, so the id table is not being walked while rows and view
        // react.
        std::vector<TBaseUser *> hit;
        for (const auto &[id, user] : FUserIndex)
            if (user && (own == 0 || id != own) && cat->IsOnChangedList(cat->GetElementByID(id)))
                hit.push_back(user);
        for (TBaseUser *u : hit)
            u->UpdateUserStatus();
        return;
    }
    for (const TBaseElement *e : aChanged)
        if (TBaseUser *u = e ? GetUserByID(static_cast<Cardinal>(e->ElID())) : nullptr; u && u != FCurrUser.get())
            u->UpdateUserStatus();
}

void TBaseContactList::DoKYTMessage(TComponent *, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_IMAGE_CHANGED:
    case RM_CATALOG_CHANGED: {
        if (aMsg.Msg == RM_CATALOG_CHANGED && aMsg.WParam == kPresentityCommunityCatalog) {
            ReloadPresentityForChanged(reinterpret_cast<const TElementPtrList *>(aMsg.LParam));
            break;
        }
        if (aMsg.WParam != 2)
            break;
        const TElementPtrList *changed = nullptr;
        // A catalogue notice brings its list along, valid only during the call. A picture notice
        // carries none, so the users catalogue's own status list is read.
        if (aMsg.Msg == RM_CATALOG_CHANGED)
            changed = reinterpret_cast<const TElementPtrList *>(aMsg.LParam);
        else if (TCatalogUsers *users = CatalogUsers())
            changed = &users->StatusChangeList().GetList();
        if (!changed)
            break;
        if (FView)
            FView->BeginUpdate();
        UpdateStatusOfChanged(*changed);
        if (FView)
            FView->EndUpdate();
        break;
    }
    case RM_CATALOGSTORE_ENDCASH:
        // A batch of the catalogue stored at once: applications among it may be named by the
        // presence object.
        ReloadPresentity();
        break;
    case RM_CATALOG_CLIENT_ONLINE_AND_READY:
        CleanUnimportantUsers();
        break;
    case RM_NEW_HOUR:
        // Zero means that no cleaning has run yet, and then the first hourly message starts one.
        if (FLastTimeCleaned == 0 || Now() - FLastTimeCleaned >= kContactCleanInterval)
            CleanUnimportantUsers();
        break;
    case RM_ONLINEOBJ_LOADED:
    case RM_ONLINEOBJ_CHANGED:
        if (FOOBlackList && static_cast<Cardinal>(aMsg.WParam) == FOOBlackList->ObjID())
            ReloadBlackListFromOnlineObject();
        else
            ReloadPresentityOnObjectChange(static_cast<Cardinal>(aMsg.WParam));
        break;
    default:
        OtherKYTMessage(aMsg);
        break;
    }
}
