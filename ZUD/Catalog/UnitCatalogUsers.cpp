/*
 * Turns a person's received content into names, departments and organisations, and answers how
 * that person is named, styled and related to others. A user keeps the content as bytes in which
 * known tags and four shared texts are replaced by two-byte marks, and Content rebuilds it from
 * the catalogue's tag table and those texts. ParseContent sets the order: first the texts, then
 * the kept content, then the links to departments and organisations. TCatalogUsers owns the tag
 * table, the shared texts and the default styles, so its users depend on it while they live.
 */
#include "ZUD/Catalog/UnitCatalogUsers.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "platform/SysUtils.h"

#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

namespace {


const QString &DeletedSuffix()
{
    static const QString s = QStringLiteral(" (удален)");
    return s;
}

// A key outside the table gives ptOther, the same answer as subnumber, so a caller cannot tell the
// two apart.
TPhoneType PhoneTypeOfKey(const QString &aKey)
{
    static const struct {
        const char *Key;
        TPhoneType Type;
    } table[] = {{"short_sonvero", ptSonvero}, {"long_sonvero", ptSonvero}, {"internal_number", ptInner}, {"cellular", ptMobile},
                 {"user_phone", ptWork},       {"home_phone", ptHome},      {"subnumber", ptOther}};
    for (const auto &row : table)
        if (aKey == QLatin1String(row.Key))
            return row.Type;
    return ptOther;
}

// The text up to the first blank; aRest keeps what follows with its leading blanks dropped.
QString CutWord(QString &aRest)
{
    // From "A  B C" this returns A and leaves "B C". A text that starts with a blank gives an
    // empty word.
    const qsizetype blank = aRest.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        QString word = aRest;
        aRest.clear();
        return word;
    }
    QString word = aRest.left(blank);
    qsizetype from = blank;
    while (from < aRest.size() && aRest[from] == QLatin1Char(' '))
        ++from;
    aRest = aRest.mid(from);
    return word;
}

bool IsDepartmentKind(const TBaseElement *aElement)
{
    if (!aElement)
        return false;
    // Any element of catalogue 10 counts as a department; one of another catalogue counts only
    // when it is a community element of the department type.
    if (aElement->CatID() == 10)
        return true;
    auto *c = dynamic_cast<const TDarvoCommunityElement *>(aElement);
    return c && c->DarvoType() == betDepartment;
}

// Each item of a comma-separated list of ids that reads as a number, in order. The list
// is walked in place: a user's content is parsed for every user a catalogue loads.
template <class TTake>
void ForEachListedID(QStringView aList, TTake &&aTake)
{
    qsizetype from = 0;
    // The comparison includes the size, so an empty list or a trailing comma gives one last empty
    // item, which reads as no number and is skipped. "5,,7" yields 5 and 7.
    while (from <= aList.size()) {
        qsizetype comma = aList.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            comma = aList.size();
        const QStringView item = aList.sliced(from, comma - from);
        // Mostly a few plain digits: read in place (nine digits stay within an int); the
        // rest (signs, spaces, long numbers) as the library reads them.
        int id = 0;
        bool ok = !item.isEmpty() && item.size() <= 9;
        for (qsizetype k = 0; ok && k < item.size(); ++k) {
            const char16_t c = item[k].unicode();
            ok = c >= u'0' && c <= u'9';
            id = id * 10 + (c - u'0');
        }
        if (!ok)
            id = item.trimmed().toInt(&ok);
        if (ok)
            aTake(id);
        from = comma + 1;
    }
}

// The id is an item of the comma-separated list (company 177 is not company 77).
bool ListsCompany(QStringView aList, Integer aID)
{
    bool listed = false;
    ForEachListedID(aList, [&](int aItem) { listed = listed || aItem == aID; });
    return listed;
}

// The keys of the signed-in organisation's department tags ("main_section_C_E",
// "section_list_C_E"), made once per organisation rather than once per user parsed.
struct TSectionKeys
{
    QString Main, List;
};

TSectionKeys SectionKeys(Integer aCat, Integer aEl)
{
    // Kept in the catalogue set; contents are parsed on the main thread only.
    const auto make = [aCat, aEl] {
        return TSectionKeys{Format(QStringLiteral("main_section_%d_%d"), {aCat, aEl}),
                            Format(QStringLiteral("section_list_%d_%d"), {aCat, aEl})};
    };
    TCatalogServices *set = TCatalogServices::Current();
    // With no set installed there is nowhere to keep the keys, so they are built for this call
    // alone.
    if (!set)
        return make();
    // An empty main key marks a cache not filled yet. A change of either organisation id rebuilds
    // both keys, so the two cannot belong to different organisations.
    if (set->SectionKeyMain.isEmpty() || set->SectionKeysCat != aCat || set->SectionKeysEl != aEl) {
        const TSectionKeys keys = make();
        set->SectionKeysCat = aCat;
        set->SectionKeysEl = aEl;
        set->SectionKeyMain = keys.Main;
        set->SectionKeyList = keys.List;
    }
    return {set->SectionKeyMain, set->SectionKeyList};
}

void AppendBlankJoined(QString &aText, const QString &aPart)
{
    if (aPart.isEmpty())
        return;
    if (!aText.isEmpty())
        aText += QLatin1Char(' ');
    aText += aPart;
}

} // namespace

TCatalogUsers *UsersCatalog()
{
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->UsersCatalog.load() : nullptr;
}

TBaseElement *CurrUserOneGroupElement()
{
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->CurrUserOneGroupElement : nullptr;
}

void SetCurrUserOneGroupElement(TBaseElement *aElement)
{
    // Storing an element demands an installed set, whereas storing null does nothing when there is
    // none.
    if (TCatalogServices *set = aElement ? &TCatalogServices::Required() : TCatalogServices::Current())
        set->CurrUserOneGroupElement = aElement;
}

// ---------------------------------------------------------------- TContentTagTable

size_t TContentTagTable::SlotOf(QStringView aTag)
{
    // FNV-1a over the UTF-16 units: tags are short, and this runs once per tag of every
    // content a load keeps.
    quint32 h = 2166136261u;
    for (QChar c : aTag)
        h = (h ^ c.unicode()) * 16777619u;
    // Mixes the high bits into the low ones before the mask cuts them off. The mask picks a slot
    // evenly only while kSlots is a power of two.
    return (h ^ (h >> 15)) & (kSlots - 1);
}

int TContentTagTable::Find(QStringView aTag) const
{
    // A negative slot is free and ends the search, so the table must keep at least one free slot;
    // in a full one the search for an absent tag would go round without end.
    for (size_t slot = SlotOf(aTag); FSlots[slot] >= 0; slot = (slot + 1) & (kSlots - 1))
        if (QStringView(FTags[FSlots[slot]]) == aTag)
            return FSlots[slot];
    return -1;
}

int TContentTagTable::FieldTag(int aSlot, QStringView aTag)
{
    if (aSlot < 0 || aSlot >= kFieldTagSlots)
        return Find(aTag);
    // A tag's number never changes once learnt.
    if (FFieldTags[aSlot] < 0)
        FFieldTags[aSlot] = static_cast<qint16>(Find(aTag));
    // A tag not learnt yet leaves -1 in the cache, so it is searched again at the next call and
    // cached once the table knows it.
    return FFieldTags[aSlot];
}

namespace {

void PutContentUtf8(char *&aTo, char32_t aCode);

// Where the first mark of the tag numbered aTag lies in aBytes, -1 when none.
qsizetype MarkAt(QByteArrayView aBytes, char aTag)
{
    const char *const b = aBytes.data();
    const char mark = static_cast<char>(TContentTagTable::kTagMark);
    // A mark takes two bytes, so the last byte alone cannot begin one.
    for (qsizetype i = 0; i + 1 < aBytes.size(); ++i)
        if (b[i] == mark && b[i + 1] == aTag)
            return i;
    return -1;
}

// aText stands at aFrom in aBytes as Encode writes it without a table (UTF-8, a lone
// surrogate as the replacement character); aSize gets its size there. Compared unit by unit
// in place: no copy of the text is encoded first.
bool EncodedAt(QByteArrayView aBytes, qsizetype aFrom, QStringView aText, qsizetype &aSize)
{
    const auto *const start = reinterpret_cast<const uchar *>(aBytes.data()) + aFrom;
    const auto *const end = reinterpret_cast<const uchar *>(aBytes.data()) + aBytes.size();
    const uchar *p = start;
    const char16_t *const text = aText.utf16();
    const qsizetype n = aText.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t u = text[i++];
        if (u < 0x80) {
            if (p == end || *p != u)
                return false;
            ++p;
            continue;
        }
        // Two-byte characters, Cyrillic among them, are compared without being encoded: U+0430
        // must stand as the bytes D0 B0. Only longer ones go through the small buffer below.
        if (u < 0x800) {
            if (end - p < 2 || p[0] != (0xC0 | (u >> 6)) || p[1] != (0x80 | (u & 0x3F)))
                return false;
            p += 2;
            continue;
        }
        char32_t code = u;
        if (QChar::isHighSurrogate(u) && i < n && QChar::isLowSurrogate(text[i]))
            code = QChar::surrogateToUcs4(u, text[i++]);
        else if (QChar::isSurrogate(u))
            code = QChar::ReplacementCharacter;
        char unit[4];
        char *written = unit;
        PutContentUtf8(written, code);
        if (end - p < written - unit)
            return false;
        for (const char *c = unit; c < written; ++c, ++p)
            if (*p != static_cast<uchar>(*c))
                return false;
    }
    // Set only on a full match; a mismatch leaves the caller's value as it was.
    aSize = p - start;
    return true;
}

} // namespace

// Replaces values the user already holds as shared texts by two-byte field marks inside the
// encoded content. The stretches are found first, then the gaps are closed in one pass from left
// to right. An opening mark, 12 bytes of a name and a closing mark, 16 bytes together, become
// three marks of 6 bytes. A field that does not qualify stays as text, which decodes just as well.
void TContentTagTable::FoldFields(const TField *aFields, int aCount, QVarLengthArray<char, 1024> &aBytes, qsizetype &aKeptAt,
                                  qsizetype aKeptSize)
{
    struct TFold
    {
        qsizetype At, Size;
        int Field;
    };
    QVarLengthArray<TFold, 8> folds;
    const QByteArrayView bytes(aBytes.constData(), aBytes.size());
    // The field's number is written as a single byte, hence the limit.
    for (int f = 0; f < aCount && f < 255; ++f) {
        const TField &field = aFields[f];
        if (!field.Text || field.Text->isEmpty())
            continue;
        // Field f uses cache slots 2f and 2f+1 for its two tags. A tag the table has not learnt
        // cannot stand in the bytes as a mark, so such a field is left alone.
        const int open = FieldTag(2 * f, field.Open), close = FieldTag(2 * f + 1, field.Close);
        if (open < 0 || close < 0)
            continue;
        const qsizetype at = MarkAt(bytes, static_cast<char>(open));
        if (at < 0)
            continue;
        const qsizetype from = at + 2;
        qsizetype size = 0;
        // Only a value longer than its mark, standing whole between the field's tags.
        if (!EncodedAt(bytes, from, *field.Text, size) || size <= 2 || from + size + 2 > bytes.size())
            continue;
        if (static_cast<uchar>(bytes[from + size]) != kTagMark || static_cast<uchar>(bytes[from + size + 1]) != close)
            continue;
        // The kept stretch is later read by plain offset and size, so no fold may overlap it. The
        // test is the usual one for two half-open ranges that share a byte.
        if (aKeptAt >= 0 && from < aKeptAt + aKeptSize && aKeptAt < from + size)
            continue;
        folds.append({from, size, f});
    }
    if (folds.isEmpty())
        return;
    // The stretches were found in the order of the fields, but the move below needs them in the
    // order in which they lie in the bytes.
    std::sort(folds.begin(), folds.end(), [](const TFold &a, const TFold &b) { return a.At < b.At; });
    char *const data = aBytes.data();
    // Bytes are read at in and written at out. Each fold reads more than two bytes and writes two,
    // so out does not overtake in and the buffer can be rewritten in place.
    qsizetype out = folds.front().At, in = out, shift = 0;
    for (const TFold &fold : folds) {
        std::memmove(data + out, data + in, fold.At - in);
        out += fold.At - in;
        data[out++] = static_cast<char>(kFieldMark);
        data[out++] = static_cast<char>(fold.Field);
        in = fold.At + fold.Size;
        // A fold that lies before the kept stretch moves it left by the bytes saved: folds of 12
        // and 8 bytes move it by 10 + 6 = 16.
        if (aKeptAt >= in)
            shift += fold.Size - 2;
    }
    std::memmove(data + out, data + in, aBytes.size() - in);
    out += aBytes.size() - in;
    aBytes.resize(out);
    if (aKeptAt >= 0)
        aKeptAt -= shift;
}

int TContentTagTable::IndexOf(QStringView aTag)
{
    size_t slot = SlotOf(aTag);
    for (; FSlots[slot] >= 0; slot = (slot + 1) & (kSlots - 1))
        if (QStringView(FTags[FSlots[slot]]) == aTag)
            return FSlots[slot];
    // A full table learns no more, and -1 makes Encode write the tag out as text. Numbers given
    // earlier must stay as they are, because contents already kept refer to them.
    if (static_cast<int>(FTags.size()) >= kMaxTags)
        return -1;
    FTags.push_back(aTag.toString());
    // The probe stopped at this free slot, so the new tag lies exactly where a later Find will
    // come to it.
    FSlots[slot] = static_cast<qint16>(FTags.size() - 1);
    return static_cast<int>(FTags.size()) - 1;
}

namespace {

// Writes aCode as UTF-8 at aTo and moves aTo past it.
void PutContentUtf8(char *&aTo, char32_t aCode)
{
    // Nothing is checked here: the caller provides room for up to four bytes and has already
    // replaced a lone surrogate.
    if (aCode < 0x80) {
        *aTo++ = static_cast<char>(aCode);
    } else if (aCode < 0x800) {
        *aTo++ = static_cast<char>(0xC0 | (aCode >> 6));
        *aTo++ = static_cast<char>(0x80 | (aCode & 0x3F));
    } else if (aCode < 0x10000) {
        *aTo++ = static_cast<char>(0xE0 | (aCode >> 12));
        *aTo++ = static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
        *aTo++ = static_cast<char>(0x80 | (aCode & 0x3F));
    } else {
        *aTo++ = static_cast<char>(0xF0 | (aCode >> 18));
        *aTo++ = static_cast<char>(0x80 | ((aCode >> 12) & 0x3F));
        *aTo++ = static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
        *aTo++ = static_cast<char>(0x80 | (aCode & 0x3F));
    }
}

// The end of the tag that opens at aAt ("<" up to the next ">", no "<" inside, at most
// kMaxTagSize units), -1 when there is none.
qsizetype TagEndAt(QStringView aText, qsizetype aAt)
{
    // The limit keeps a stray "<" in ordinary text from causing a walk to the end of the content.
    const qsizetype last = std::min(aText.size(), aAt + TContentTagTable::kMaxTagSize);
    for (qsizetype j = aAt + 1; j < last; ++j) {
        if (aText[j] == u'>')
            return j;
        if (aText[j] == u'<')
            return -1;
    }
    return -1;
}

} // namespace

// What Encode writes for a text: UTF-8, a lone surrogate as the replacement character.
qsizetype TContentTagTable::EncodedSize(QStringView aText)
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const char16_t u = aText[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < aText.size() && QChar::isLowSurrogate(aText[i + 1].unicode())) {
            size += 4;
            ++i;
        } else {
            // A lone surrogate falls into the last case. Three bytes is also the size of the
            // replacement character Encode writes for it, so both methods agree.
            size += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
    }
    return size;
}

// Writes aText as UTF-8, with tags of the table as two-byte marks, and reports in aKeptAt where
// the stretch from aKeepFrom to aKeepTo begins. That stretch is written without marks, so it can
// be read back on its own; -1 for both means there is none. A null aTable gives plain UTF-8. If
// <sex> is the first tag an empty table meets, it gets number 0 and its five characters become two
// bytes.
void TContentTagTable::Encode(TContentTagTable *aTable, QStringView aText, qsizetype aKeepFrom, qsizetype aKeepTo,
                              QVarLengthArray<char, 1024> &aOut, qsizetype &aKeptAt)
{
    aKeptAt = -1;
    const qsizetype n = aText.size();
    // Room for the worst case (three bytes a unit) at once, then written through a pointer:
    // no check of the room per byte.
    aOut.resize(3 * n);
    char *const begin = aOut.data();
    char *out = begin;
    const char16_t *text = aText.utf16();
    int previous = kMaxTags; // the tag before, for the guess of the next one
    for (qsizetype i = 0; i < n;) {
        // Tested wherever a new piece begins. The run below stops at aKeepFrom for this reason:
        // running past it would leave the offset unrecorded.
        if (i == aKeepFrom)
            aKeptAt = out - begin;
        const char16_t u = text[i];
        if (u != u'<' && !QChar::isSurrogate(u)) {
            // A run of units of one, two or three bytes each (Latin and Cyrillic texts alike)
            // up to the next tag, surrogate, the kept stretch or the end.
            const qsizetype stop = aKeepFrom > i ? std::min(aKeepFrom, n) : n;
            do {
                const char16_t c = text[i++];
                if (c < 0x80) {
                    *out++ = static_cast<char>(c);
                } else if (c < 0x800) {
                    *out++ = static_cast<char>(0xC0 | (c >> 6));
                    *out++ = static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    *out++ = static_cast<char>(0xE0 | (c >> 12));
                    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    *out++ = static_cast<char>(0x80 | (c & 0x3F));
                }
            } while (i < stop && text[i] != u'<' && !QChar::isSurrogate(text[i]));
            continue;
        }
        if (u == u'<' && aTable) {
            // A known tag found in place ends where TagEndAt would end it: it holds no "<"
            // past its first unit and no ">" before its last.
            qsizetype end = -1;
            // FNext remembers which tag last followed the previous one. When contents repeat their
            // tags in the same order, one comparison replaces the scan and the hash lookup. The
            // first tag of a text uses the entry at kMaxTags, which belongs to no tag.
            int index = aTable->FNext[previous];
            if (index >= 0) {
                const QString &guess = aTable->FTags[index];
                if (guess.size() <= n - i && QStringView(text + i, guess.size()) == guess)
                    end = i + guess.size() - 1;
                else
                    index = -1;
            }
            if (index < 0)
                end = TagEndAt(aText, i);
            // A tag reaching into the kept stretch stays as it is written.
            const bool clear = end >= 0 && (end < aKeepFrom || i >= aKeepTo);
            if (!clear)
                index = -1;
            else if (index < 0)
                index = aTable->IndexOf(aText.sliced(i, end - i + 1));
            if (index >= 0) {
                // The latest follower replaces the one remembered before, so the guess adapts to
                // the contents being read.
                aTable->FNext[previous] = static_cast<qint16>(index);
                previous = index;
                *out++ = static_cast<char>(kTagMark);
                *out++ = static_cast<char>(index);
                i = end + 1;
                continue;
            }
        }
        // A pair is taken as one character of four bytes, which fits the six bytes reserved for
        // its two units.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1])) {
            PutContentUtf8(out, QChar::surrogateToUcs4(u, text[i + 1]));
            i += 2;
            continue;
        }
        // A lone surrogate reads back as the replacement character, as from any UTF-8.
        PutContentUtf8(out, QChar::isSurrogate(u) ? char32_t(QChar::ReplacementCharacter) : char32_t(u));
        ++i;
    }
    // The loop ends before this position is tested, so a stretch that starts at the very end is
    // recorded here.
    if (aKeepFrom == n)
        aKeptAt = out - begin;
    aOut.resize(out - begin);
}

// Copies the stretches between marks as UTF-8 and puts the tag or field text in place of each
// mark. It needs the table and the field order the bytes were written with, since a mark holds
// only a number.
QString TContentTagTable::Decode(const TContentTagTable *aTable, QByteArrayView aBytes, const TField *aFields, int aFieldCount)
{
    QString text;
    text.reserve(aBytes.size());
    const char *b = aBytes.constData();
    qsizetype run = 0;
    for (qsizetype i = 0; i < aBytes.size(); ++i) {
        const auto mark = static_cast<uchar>(b[i]);
        // A mark in the last byte has no number after it and is left to the closing run as
        // ordinary text.
        if ((mark != kTagMark && mark != kFieldMark) || i + 1 >= aBytes.size())
            continue;
        text += QString::fromUtf8(b + run, i - run);
        const auto index = static_cast<uchar>(b[i + 1]);
        // A number outside the fields or the table adds nothing, so marks read without their table
        // simply vanish from the text.
        if (mark == kFieldMark) {
            if (aFields && index < aFieldCount && aFields[index].Text)
                text += *aFields[index].Text;
        } else if (aTable && index < aTable->FTags.size()) {
            text += aTable->FTags[index];
        }
        // The index now rests on the number byte and the loop steps over it, while the next run
        // starts right behind it.
        run = ++i + 1;
    }
    text += QString::fromUtf8(b + run, aBytes.size() - run);
    return text;
}

// ---------------------------------------------------------------- TUserElement

TUserElement::TUserElement(TBaseCatalog *aOwner, Integer aID) : TBaseElement(aOwner, aID) {}

TUserElement::~TUserElement() = default;

const QString &TUserElement::NoText()
{
    static const QString none; // static: constant
    return none;
}

TUserElement::TLocal &TUserElement::Local() const
{
    // Made on first use, also from const getters that fill a cache. Code that only reads tests
    // FLocal first, so that asking does not create the block.
    if (!FLocal)
        FLocal = std::make_unique<TLocal>();
    return *FLocal;
}

// Points the four text members at strings the catalogue shares, so equal surnames or positions are
// held once. A null pointer stands for an empty text. A user outside a users catalogue keeps
// copies of his own in the local block. The nick and the e-mail are left to KeepContent.
void TUserElement::SetTexts(const TTexts &aTexts)
{
    ViewNameChanged();
    const QString *TUserElement::*const shared[] = {&TUserElement::FFamilyName, &TUserElement::FFirstName,
                                                    &TUserElement::FPatronymic, &TUserElement::FUserPosition};
    const QString *texts[] = {&aTexts.FamilyName, &aTexts.FirstName, &aTexts.Patronymic, &aTexts.UserPosition};
    TCatalogUsers *users = Users();
    for (int i = 0; i < 4; ++i) {
        if (users) {
            this->*shared[i] = users->SharedText(*texts[i]);
        } else if (texts[i]->isEmpty()) {
            this->*shared[i] = nullptr;
        } else {
            Local().OwnTexts[i] = *texts[i];
            this->*shared[i] = &FLocal->OwnTexts[i];
        }
    }
}

TCatalogUsers *TUserElement::Users() const
{
    return dynamic_cast<TCatalogUsers *>(Catalog());
}

// Keeps the content with its tags as marks of the catalogue's table; the avatar's address
// is read back from it (where it lies, not a copy): its stretch is written as it stands.
void TUserElement::KeepContent(const QString &aContent, QStringView aAvatar, QStringView aNick, QStringView aMail)
{
    const QStringView avatar = aAvatar;
    // The subtraction holds only while aAvatar points into the characters of aContent itself, as
    // the view ParseContent passes must. The -1 tells Encode that there is nothing to keep.
    const qsizetype avatarFrom = avatar.isEmpty() ? -1 : avatar.data() - aContent.constData();
    qsizetype avatarAt = -1;
    TCatalogUsers *users = Users();
    QVarLengthArray<char, 1024> bytes;
    TContentTagTable::Encode(users ? &users->ContentTags() : nullptr, aContent, avatarFrom, avatarFrom + avatar.size(), bytes,
                             avatarAt);
    const qsizetype avatarSize = TContentTagTable::EncodedSize(avatar);
    // Folding looks for tag marks, which exist only when the catalogue's table was used for
    // encoding; without it the values stay in the bytes.
    if (users) {
        const auto fields = ContentFields();
        users->ContentTags().FoldFields(fields.data(), kContentFields, bytes, avatarAt, avatarSize);
    }
    FContentSize = static_cast<quint32>(bytes.size());
    FContent = std::make_unique_for_overwrite<char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), FContent.get());
    // The old offset refers to the bytes just replaced, so it and an earlier copy go before the
    // new place is decided.
    FAvatarAt = FAvatarSize = 0;
    if (FLocal)
        FLocal->AvatarCopy.clear();
    // Offset and size are 16-bit numbers. An address at byte 70000 lies beyond 65535, so it is
    // copied instead, and the size stays 0, by which GetAvatarUrl knows to look at the copy.
    if (avatarSize > 0 && avatarAt >= 0 && avatarAt <= 0xFFFF && avatarSize <= 0xFFFF) {
        FAvatarAt = static_cast<quint16>(avatarAt);
        FAvatarSize = static_cast<quint16>(avatarSize);
    } else if (avatarSize > 0) {
        Local().AvatarCopy = avatar.toString(); // past what two 16-bit numbers reach
    }
    // These two come last, because they search FContent, which must already hold the new bytes.
    PlaceKeptText(aNick, FNick, &TLocal::NickCopy);
    PlaceKeptText(aMail, FMail, &TLocal::MailCopy);
}

// Records where the text already stands in the kept bytes instead of storing it twice. It falls
// back to a copy when the text is not found there, lies or reaches beyond 16-bit numbers, or holds
// a lone surrogate. The former place and copy are dropped first, so an empty text leaves neither.
void TUserElement::PlaceKeptText(QStringView aText, TKeptAt &aAt, QString TLocal::*aCopy)
{
    aAt = TKeptAt();
    if (FLocal)
        (*FLocal).*aCopy = QString();
    if (aText.isEmpty())
        return;
    // Any stretch of the same bytes reads back as the text, wherever it lies; a lone
    // surrogate would read back as the replacement character.
    if (aText.size() <= 0xFFFF && QStringView(aText).isValidUtf16()) {
        QVarLengthArray<char, 1024> text;
        qsizetype unused = 0;
        TContentTagTable::Encode(nullptr, aText, -1, -1, text, unused);
        const std::string_view content(FContent.get(), FContentSize);
        const size_t found = content.find(std::string_view(text.constData(), static_cast<size_t>(text.size())));
        const qsizetype at = found == std::string_view::npos ? -1 : static_cast<qsizetype>(found);
        if (at >= 0 && at <= 0xFFFF && text.size() <= 0xFFFF) {
            aAt = {static_cast<quint16>(at), static_cast<quint16>(text.size())};
            return;
        }
    }
    Local().*aCopy = aText.toString();
}

QString TUserElement::KeptText(TKeptAt aAt, const QString *aCopy) const
{
    // Size 0 means the text does not lie in the bytes: it is either in the copy or empty.
    if (aAt.Size == 0)
        return aCopy ? *aCopy : QString();
    return QString::fromUtf8(FContent.get() + aAt.At, aAt.Size);
}

void TUserElement::AppendKeptText(TKeptAt aAt, const QString *aCopy, TTextBuffer &aBuffer) const
{
    if (aAt.Size == 0) {
        if (aCopy)
            aBuffer.append(reinterpret_cast<const char16_t *>(aCopy->constData()), aCopy->size());
        return;
    }
    // The stretch is the UTF-8 of a valid text, written by Encode.
    const auto *b = reinterpret_cast<const uchar *>(FContent.get() + aAt.At);
    const uchar *const end = b + aAt.Size;
    while (b < end) {
        const uchar lead = *b++;
        // The lead byte tells how many bytes follow: D0 lies between C0 and DF, so one does.
        const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // The mask keeps the lead's own bits: 1F, 0F or 07 for one, two or three following bytes.
        // For D0 B0 that is 10, and the next byte adds its six bits to give U+0430.
        char32_t code = more == 0 ? lead : lead & (0x3F >> more);
        for (int i = 0; i < more && b < end; ++i)
            code = (code << 6) | (*b++ & 0x3F);
        if (code >= 0x10000) {
            aBuffer.append(QChar::highSurrogate(code));
            aBuffer.append(QChar::lowSurrogate(code));
        } else {
            aBuffer.append(static_cast<char16_t>(code));
        }
    }
}

QStringView TUserElement::TraderNickIn(TTextBuffer &aBuffer) const
{
    aBuffer.clear();
    // Deleted users above 40000 keep their nick and get the suffix. For those below 40000 SetState
    // makes the element's name serve as the nick instead.
    const bool suffix = IsDeleted() && ElID() > 40000;
    if (FNickIsName) {
        // This way out leaves the buffer empty, so callers must read the returned view and not the
        // buffer.
        if (!suffix)
            return ElName();
        aBuffer.append(reinterpret_cast<const char16_t *>(ElName().constData()), ElName().size());
    } else {
        AppendKeptText(FNick, FLocal ? &FLocal->NickCopy : nullptr, aBuffer);
    }
    if (suffix)
        aBuffer.append(reinterpret_cast<const char16_t *>(DeletedSuffix().constData()), DeletedSuffix().size());
    return QStringView(aBuffer.constData(), aBuffer.size());
}

QStringView TUserElement::EMailIn(TTextBuffer &aBuffer) const
{
    aBuffer.clear();
    AppendKeptText(FMail, FLocal ? &FLocal->MailCopy : nullptr, aBuffer);
    return QStringView(aBuffer.constData(), aBuffer.size());
}

// The text pointers are read at each call, so Content inserts whatever they hold at that moment.
// Changing a text without keeping the content anew would therefore change the content read back as
// well.
std::array<TContentTagTable::TField, TUserElement::kContentFields> TUserElement::ContentFields() const
{
    // The numbers are those FoldFields wrote: the order stays.
    return {{{u"<lastname>", u"</lastname>", FFamilyName},
             {u"<firstname>", u"</firstname>", FFirstName},
             {u"<patronymic>", u"</patronymic>", FPatronymic},
             {u"<user_position>", u"</user_position>", FUserPosition}}};
}

namespace {

// The keys a user's content is read for, worked out once.
constexpr TContentTags::TKey kUserPositionKey{u"user_position"}, kUserEmailKey{u"user_email"}, kLastNameKey{u"lastname"},
    kFirstNameKey{u"firstname"}, kPatronymicKey{u"patronymic"}, kAliasKey{u"alias"}, kFireDateKey{u"fire_date"},
    kDefaultPhoneKey{u"defaultphone"}, kSexKey{u"sex"}, kNameKey{u"name"}, kOtherCompaniesKey{u"other_companies"};

} // namespace

// Reads everything the user keeps from one content, and can run again for a newer one. Texts and
// kept bytes are replaced, while links to departments and organisations are brought in line with
// what the content names.
void TUserElement::ParseContent(const QString &aContent)
{
    // The content is walked once for its tags; every key below is a lookup among them.
    const TContentTags tags(aContent);
    QStringView avatar;
    ParseCommonTags(tags, &avatar);
    InvalidateDisplayName();
    auto tag = [&tags](const TContentTags::TKey &aTag) { return tags.Value(aTag); };

    TTexts texts{tag(kUserPositionKey), tags.ValueView(kUserEmailKey), tag(kLastNameKey), tag(kFirstNameKey), tag(kPatronymicKey),
                 tags.ValueView(kAliasKey)};
    // Without an alias the element's name serves as the nick, and nothing is stored for it.
    FNickIsName = texts.Nick.isEmpty();
    const auto fireDate = static_cast<Cardinal>(tags.Int(kFireDateKey, 0));
    // A date of 0 does not create the local block, but an existing block is still written, so a
    // former date does not survive a content without one.
    if (fireDate != 0 || FLocal)
        Local().FireDate = fireDate;

    FDefPhoneType = ptSonvero;
    const QString defaultPhone = tag(kDefaultPhoneKey);
    // The preferred phone counts only when the tag it names holds a number; otherwise the type
    // stays ptSonvero.
    if (!defaultPhone.isEmpty() && !tags.ValueView(defaultPhone).isEmpty())
        FDefPhoneType = PhoneTypeOfKey(defaultPhone);

    const QString sex = tag(kSexKey);
    FGender = sex.startsWith(QLatin1Char('m')) ? gkMale : sex.startsWith(QLatin1Char('f')) ? gkFemale : gkUnknown;

    // The combined name is split only when all three parts are missing. "A B C D" gives family
    // name A, first name B and patronymic "C D".
    if (texts.FamilyName.isEmpty() && texts.FirstName.isEmpty() && texts.Patronymic.isEmpty()) {
        QString rest = tag(kNameKey);
        texts.FamilyName = CutWord(rest);
        if (!rest.isEmpty())
            texts.FirstName = CutWord(rest);
        texts.Patronymic = rest;
    }
    SetTexts(texts);
    // After the texts: the content leaves their values to them.
    KeepContent(aContent, avatar, texts.Nick, texts.EMail);

    const Integer orgCat = OneOrgCatalogID(), orgEl = OneOrgElementID();
    const TSectionKeys &keys = SectionKeys(orgCat, orgEl);
    const QString mainRef = tags.ValueView(keys.Main).trimmed().toString();
    TBaseElement *mainSection = EnsureElementFromRefStr(mainRef, 4, QString());
    if (mainSection == this)
        mainSection = nullptr; // a received reference to himself is no department
    const QStringView listRef = tags.ValueView(keys.List);
    auto sectionList = listRef.isEmpty() ? nullptr : GetElementsFromRefList(listRef.toString(), 4);
    // Skipped only when no department is named and nothing is linked. A user who still has links
    // must go through even with nothing named, because that is what removes the old ones.
    if (mainSection || sectionList || FSectionEl || Parents())
        RelinkDepartments(mainSection, sectionList ? *sectionList : TElementPtrList());

    const QStringView otherCompanies = tags.ValueView(kOtherCompaniesKey);
    // Runs before RelinkOrganisations, which asks OrgElement for the organisation linked here. A
    // content that does not list the organisation leaves the id as it was.
    if (orgEl != 0 && ListsCompany(otherCompanies, orgEl))
        SetGR_ID(orgEl);
    RelinkOrganisations(otherCompanies);
}

// Changes only the differences between the linked and the named departments. With D1 linked as the
// department, D2 as the new main one and the list D2, D3, it unlinks D1, links D2 and takes it off
// the list, then links D3 and makes D2 the department. The user himself is removed from the list
// first, so he cannot become his own parent.
void TUserElement::RelinkDepartments(TBaseElement *aMain, TElementPtrList aList)
{
    aList.removeAll(this);
    // Kept before the main department is taken out, as its first entry becomes the department when
    // no main one is named.
    const TElementPtrList fullList = aList;
    if (FSectionEl && FSectionEl != aMain)
        RemoveParent(FSectionEl);
    if (aMain && aMain != FSectionEl) {
        AddParent(aMain, false);
        aList.removeAll(aMain);
    }
    if (Parents()) {
        // A copy, because RemoveParent changes the list being walked.
        const TElementPtrList parents = *Parents();
        for (qsizetype i = parents.size() - 1; i >= 0; --i) {
            TBaseElement *p = parents[i];
            // The user's own organisation (his group, linked by SetGR_ID) is no department,
            // though the web tree may have taken it for one while it was still unknown.
            const bool ownGroup = FGR_ID != 0 && p->ElID() == FGR_ID && p->CatID() == OneOrgCatalogID();
            // A department already linked leaves the list, so what remains after the loop is what
            // still has to be added.
            if (aList.contains(p))
                aList.removeAll(p);
            else if (IsDepartmentKind(p) && p != aMain && !ownGroup)
                RemoveParent(p);
        }
    }
    for (TBaseElement *e : aList)
        AddParent(e, false);
    // The named main department comes first, then the first of the list. Otherwise the old one
    // stays only while it is still among the parents.
    if (aMain)
        FSectionEl = aMain;
    else if (!fullList.isEmpty())
        FSectionEl = fullList.first();
    else if (FSectionEl && !(Parents() && Parents()->contains(FSectionEl)))
        // The old department was just unlinked: keeping it would name a department the
        // user is no longer in.
        FSectionEl = nullptr;
}

// Links the named organisations together with the one OrgElement returns, and unlinks the others.
// With organisation 5 as his own, parents 5 and 9, and 5 and 7 named, it removes 9, adds 7 and
// leaves 5 untouched. If nothing is named and no company is linked, the placeholder itself becomes
// the parent.
void TUserElement::RelinkOrganisations(QStringView aOtherCompanies)
{
    TBaseCatalogClient *client = Catalog() ? Catalog()->CatalogClient() : nullptr;
    TBaseCatalog *orgs = client ? client->GetCatalogByID(1) : nullptr;
    if (!orgs)
        return;
    TCatalogUsers *users = Users();
    TBaseElement *unknownOrg = users ? users->UnknownOrg() : nullptr;
    // A user names a few organisations: lists on the stack, not on the heap.
    QVarLengthArray<TBaseElement *, 4> named;
    bool namesCompany = false;
    ForEachListedID(aOtherCompanies, [&](int aID) {
        if (aID == 0)
            return;
        // An id not seen before gets an element of unknown state, so the link can exist before the
        // organisation's own record arrives.
        TBaseElement *org = orgs->EnsureElementByID(aID, QString(), esIsUnknown);
        if (org && !named.contains(org)) {
            named.append(org);
            namesCompany = namesCompany || TOrgElement::_getIsCompany(org);
        }
    });
    QVarLengthArray<TBaseElement *, 4> keep;
    // The "no organisation" placeholder is kept only while no company is named at all.
    if (TBaseElement *org = OrgElement(); org && !(org == unknownOrg && namesCompany))
        keep.append(org);
    for (TBaseElement *org : named)
        if (!keep.contains(org))
            keep.append(org);
    if (Parents()) {
        const TElementPtrList parents = *Parents();
        for (qsizetype i = parents.size() - 1; i >= 0; --i) {
            TBaseElement *p = parents[i];
            // The "no organisation" placeholder counts as an organisation link here, so it
            // goes once the user has a real one.
            if (p->CatID() != 1 && p != unknownOrg)
                continue;
            // Same method as for departments: links that exist are struck from the list, and the
            // rest is added at the end.
            if (keep.contains(p))
                keep.erase(std::remove(keep.begin(), keep.end(), p), keep.end());
            else
                RemoveParent(p);
        }
    }
    for (TBaseElement *e : keep)
        AddParent(e, false);
}

void TUserElement::SetGR_ID(Integer Value)
{
    if (Value == FGR_ID)
        return;
    TBaseCatalogClient *client = Catalog() ? Catalog()->CatalogClient() : nullptr;
    TBaseCatalog *orgCatalog = client ? client->GetCatalogByID(OneOrgCatalogID()) : nullptr;
    // Nothing has changed yet at this point, not even FGR_ID, so a later call with the same value
    // tries again instead of returning as equal.
    if (!orgCatalog)
        return;
    if (FGR_ID != 0) {
        if (TBaseElement *old = orgCatalog->GetElementByID(FGR_ID))
            RemoveParent(old);
        // Cleared even if the old organisation is no longer found, so the cached pointer does not
        // outlast the id it belonged to.
        FOrgElement = nullptr;
    }
    FGR_ID = Value;
    if (Value != 0) {
        TBaseElement *org = orgCatalog->EnsureElementByID(Value, QString(), esIsUnknown);
        if (org) {
            AddParent(org, true);
            // An element that does not count as a company is linked but not cached; OrgElement
            // then searches the parents on each call.
            if (TOrgElement::_getIsCompany(org))
                FOrgElement = org;
        }
    }
    changed();
}

void TUserElement::SetState(Integer aState)
{
    // The state has to be set first, as IsDeleted below reads it. The flag then holds until the
    // next ParseContent works it out again from the alias.
    TBaseElement::SetState(aState);
    if (IsDeleted() && ElID() < 40000)
        FNickIsName = true;
}

QString TUserElement::GetAvatarUrl() const
{
    if (!KnownAvatarUrl().isEmpty())
        return KnownAvatarUrl();
    if (FAvatarSize == 0)
        return FLocal ? FLocal->AvatarCopy : QString();
    // Plain UTF-8 decoding is enough here, because Encode wrote this stretch without marks and
    // FoldFields does not fold across it.
    return QString::fromUtf8(FContent.get() + FAvatarAt, FAvatarSize);
}

// Rebuilt on each call by a pass over the bytes. A lone surrogate in the received text comes back
// as the replacement character.
QString TUserElement::Content() const
{
    TCatalogUsers *users = Users();
    const auto fields = ContentFields();
    return TContentTagTable::Decode(users ? &users->ContentTags() : nullptr, QByteArrayView(FContent.get(), FContentSize),
                                    fields.data(), kContentFields);
}

QString TUserElement::GetViewName() const
{
    const QString family = FamilyName().trimmed();
    // The surname decides: without one the element's name is shown, even if a first name is known.
    if (family.isEmpty())
        return ElName();
    const QString first = FirstName().trimmed();
    return first.isEmpty() ? family : family + QLatin1Char(' ') + first;
}

QString TUserElement::GetExViewNameByType(Integer aNameType) const
{
    switch (aNameType) {
    // Type 0 gives surname, first name and patronymic, type 1 leaves the patronymic out, and types
    // 2 and 3 name the organisation.
    case 0:
    case 1: {
        QString s = FamilyName().trimmed();
        auto add = [&s](const QString &aPart) {
            if (aPart.trimmed().isEmpty())
                return;
            if (!s.isEmpty())
                s += QLatin1Char(' ');
            s += aPart;
        };
        add(FirstName());
        if (aNameType == 0)
            add(Patronymic());
        return s.isEmpty() ? ElName() : s;
    }
    case 2:
    case 3:
        // IsOrgDetected has ruled out both null and the placeholder, so the pointer can be used
        // directly.
        return IsOrgDetected() ? OrgElement()->GetExViewNameByType(0) : QString();
    default:
        return QString();
    }
}

QString TUserElement::FullName() const
{
    QString s = FamilyName();
    for (const QString *part : {&FirstName(), &Patronymic()}) {
        if (!s.isEmpty())
            s += QLatin1Char(' ');
        s += *part;
    }
    return s;
}

QString TUserElement::Initials() const
{
    QString s = FamilyName();
    for (const QString *part : {&FirstName(), &Patronymic()}) {
        // An empty part must be skipped before its first character is read. Surname A with Bx and
        // Cx gives "A B. C.".
        if (part->isEmpty())
            continue;
        if (!s.isEmpty())
            s += QLatin1Char(' ');
        s += part->at(0);
        s += QLatin1Char('.');
    }
    return s;
}

QString TUserElement::TraderName() const
{
    QString s = GetViewName();
    if (IsDeleted() && ElID() > 40000)
        s += DeletedSuffix();
    return s;
}

QString TUserElement::TraderNick() const
{
    QString s = Nick();
    if (IsDeleted() && ElID() > 40000)
        s += DeletedSuffix();
    return s;
}

QString TUserElement::GetReport() const
{
    return Format(QStringLiteral("%s nick=%s"), {TBaseElement::GetReport(), Nick()});
}

QString TUserElement::BuildDisplayName() const
{
    TCatalogUsers *users = Users();
    // An empty result means the name cannot be built yet. GetDisplayName then shows the element's
    // name and caches nothing, so the proper name appears once the record is known.
    if (IsUnknown() || !users)
        return QString();
    switch (users->DisplayUserNameType()) {
    case dunsNick:
        return Nick();
    case dunsNickCompany:
        return TraderNick();
    case dunsFI:
    case dunsFICompany:
        return (FamilyName() + QLatin1Char(' ') + FirstName()).trimmed();
    case dunsIF:
        return (FirstName() + QLatin1Char(' ') + FamilyName()).trimmed();
    case dunsFIO:
        return FullName();
    case dunsFInitials:
        return Initials();
    case dunsNickFInitials:
        return TraderNick() + QStringLiteral(", ") + Initials();
    case dunsFInitialsNick:
        return Initials() + QStringLiteral(", ") + TraderNick();
    }
    return QString();
}

QString TUserElement::GetDisplayName(bool aIgnoreRename) const
{
    QString s;
    // A rename wins unless the caller asks to ignore it, and it is not cached, so the cache holds
    // only names built from the record.
    if (aIgnoreRename || RenameStr().isEmpty()) {
        if (!HasCachedDisplayName())
            if (QString built = BuildDisplayName(); !built.isEmpty())
                Local().CashedDisplayNameIR = std::move(built);
        s = FLocal ? FLocal->CashedDisplayNameIR : QString();
    } else {
        s = RenameStr();
    }
    return s.isEmpty() ? ElName() : s;
}

// Takes the cached organisation if it still counts as a company, else the first parent that does,
// else the catalogue's placeholder. Callers must therefore tell the placeholder from a real
// organisation, as IsOrgDetected does.
TBaseElement *TUserElement::OrgElement() const
{
    if (FOrgElement && TOrgElement::_getIsCompany(FOrgElement))
        return FOrgElement;
    if (Parents())
        for (TBaseElement *p : *Parents())
            if (TOrgElement::_getIsCompany(p))
                return p;
    TCatalogUsers *users = Users();
    return users ? users->UnknownOrg() : nullptr;
}

bool TUserElement::IsOrgDetected() const
{
    try {
        TBaseElement *org = OrgElement();
        TCatalogUsers *users = Users();
        return org && (!users || org != users->UnknownOrg());
    } catch (...) {
        return false;
    }
}

Integer TUserElement::TraderOrgID() const
{
    try {
        TBaseElement *org = OrgElement();
        // The placeholder has id 0, so a missing organisation and a missing users catalogue give
        // the same answer.
        return org ? org->ElID() : 0;
    } catch (...) {
        return 0;
    }
}

QString TUserElement::TraderOrgName() const
{
    try {
        if (TBaseElement *org = OrgElement())
            return org->ViewName();
    } catch (...) {
        LogException(QStringLiteral("TUserElement.TraderOrgName"), std::current_exception());
    }
    // The same word the placeholder is named with, so the text does not depend on the way in which
    // the organisation is missing.
    return QStringLiteral("Отсутствует");
}

bool TUserElement::IsInOrg(Integer aOrgId) const
{
    // A deleted organisation may still be among the parents, but membership in it does not count.
    if (Parents())
        for (TBaseElement *p : *Parents())
            if (!p->IsDeleted() && TOrgElement::_getIsCompany(p) && p->ElID() == aOrgId)
                return true;
    return false;
}

bool TUserElement::HasCommonOrgWithOtherUser(const TUserElement *aOtherUser) const
{
    if (!aOtherUser)
        return false;
    // Id 0 means no organisation of his own, so two users without one are not colleagues on that
    // ground.
    if (FGR_ID != 0 && FGR_ID == aOtherUser->FGR_ID)
        return true;
    if (Parents())
        for (TBaseElement *p : *Parents())
            if (!p->IsDeleted() && TOrgElement::_getIsCompany(p) && aOtherUser->IsInOrg(p->ElID()))
                return true;
    return false;
}

bool TUserElement::IsUserInMyOrg() const
{
    TCatalogUsers *users = Users();
    // While no current user is known the group id is -1, which keeps users whose own id is 0 from
    // counting as his colleagues.
    return users && FGR_ID == users->CurrUserGrID();
}

void TUserElement::SetRenameStr(const QString &Value)
{
    if (Value == RenameStr())
        return;
    Local().RenameStr = Value;
    if (TCatalogUsers *users = Users())
        users->DoChangeElement(this);
}

void TUserElement::SetAttantionOn(Byte Value)
{
    if (Value == AttantionOn())
        return;
    Local().AttantionOn = Value;
    if (TCatalogUsers *users = Users())
        users->NotifyStatusChanged(this);
}

void TUserElement::SetIsInBlackList(bool Value)
{
    if (Value == FIsInBlackList)
        return;
    FIsInBlackList = Value;
    if (TCatalogUsers *users = Users())
        users->NotifyStatusChanged(this);
}

void TUserElement::SetRemindDate(Cardinal Value)
{
    if (Value == RemindDate())
        return;
    Local().RemindDate = Value;
    // Setting a date also starts the waiting, and date 0 ends it; SetRemindWait can change the
    // flag afterwards without touching the date. The line above has made sure that the local block
    // exists.
    FLocal->RemindWait = Value != 0;
}

void TUserElement::SetRemindWait(bool Value)
{
    if (Value != RemindWait())
        Local().RemindWait = Value;
}

// Returns 3 for a user on the settings catalogue's list, 2 for the chief of a live department, 1
// for a deputy and 0 for anyone else. The answer -1 means that the client, the settings or the
// departments are not there to ask.
Integer TUserElement::GetChiefPosition() const
{
    TBaseCatalogClient *client = Catalog() ? Catalog()->CatalogClient() : nullptr;
    if (!client)
        return -1;
    auto *settings = dynamic_cast<TCatalogSettings *>(client->GetCatalogByID(7));
    if (!settings)
        return -1;
    if (IsIntIDIn(ElID(), settings->TaskVipUsList()))
        return 3;
    TBaseCatalog *sections = client->GetCatalogByID(10);
    if (!sections)
        return -1;
    // Chiefs are sought through all departments before deputies, so a user who is deputy in an
    // earlier department and chief of a later one gets 2.
    for (int pass = 2; pass >= 1; --pass)
        for (int i = 0; i < sections->CountElements(); ++i) {
            auto *s = dynamic_cast<TSectionElement *>(sections->GetElementByIndex(i));
            if (!s || s->IsDeleted() || !s->IsDepartment())
                continue;
            if (pass == 2 ? s->ChiefID() == ElID() : IsIntIDIn(ElID(), s->DeputyChiefIDs()))
                return pass;
        }
    return 0;
}

Integer TUserElement::GetIsChiefOf(Integer aUserID) const
{
    try {
        if (aUserID <= 0 || !Catalog() || !Catalog()->CatalogClient())
            return 0;
        auto *other = dynamic_cast<TUserElement *>(Catalog()->CatalogClient()->GetElementByID(aUserID, kUsersCatalogID));
        // Only the main departments are compared. A colleague who merely has this department among
        // his further ones does not count.
        if (!other || !FSectionEl || other->FSectionEl != FSectionEl)
            return 0;
        auto *section = dynamic_cast<TSectionElement *>(FSectionEl);
        return section ? section->GetChiefStatusEl(this) : 0;
    } catch (...) {
        return 0;
    }
}

TStyleObj *TUserElement::GetStyleObj() const
{
    const TStyleObj *chosen = TBaseElement::GetStyleObj();
    if (!chosen) {
        TCatalogUsers *users = Users();
        if (!users)
            return nullptr;
        // Reached only when the element has no style of its own. Colleagues get one of two styles
        // by their position; for others it matters whether they are unknown contacts without a
        // common organisation.
        if (IsUserInMyOrg())
            chosen = GetChiefPosition() == 3 ? &users->DefStyleVIP() : &users->DefStyleMyOrg();
        else
            chosen = users->IsUserInUnknownNoPartnerNoCommonOrgsWithCurr(this) ? &users->DefStyleOtherContactsNotMyOrg()
                                                                                : &users->DefStyleAllTheOthers();
    }
    // A copy of its own: the defaults are shared by every user, and the black-list mark of
    // one must not show on the next one drawn.
    auto copy = std::make_unique<TStyleObj>(*chosen);
    if (FIsInBlackList) {
        // Marks the style bits as in use, which the defaults that set only a colour do not do.
        copy->CatStyle.FontStylePresent = true;
        copy->CatStyle.FontStyles = static_cast<quint8>(copy->CatStyle.FontStyles | (1u << sfsStrikeOut));
    } else {
        copy->CatStyle.FontStyles = static_cast<quint8>(copy->CatStyle.FontStyles & ~(1u << sfsStrikeOut));
    }
    // The user owns the returned copy, and the next call for the same user replaces it, so a
    // caller must not hold on to the pointer.
    Local().StyleCopy = std::move(copy);
    return FLocal->StyleCopy.get();
}

QString TUserElement::GetLongHint(bool aOrd) const
{
    // Without aOrd the hint describes the person; with it the first parent is described by name,
    // phone and remark.
    if (!aOrd) {
        QString s = FullName();
        if (FSectionEl)
            s += QStringLiteral(", ") + FSectionEl->ViewName();
        if (!TraderPosition().isEmpty())
            s += QStringLiteral(", ") + TraderPosition();
        return s;
    }
    TBaseElement *parent = FirstParent();
    if (!Catalog() || !parent || !Catalog()->CatalogClient())
        return QString();
    // The parent's content is read from the database, not from memory. If there is none, the hint
    // is just the parent's name, since empty parts are skipped.
    const QString content = Catalog()->CatalogClient()->ADOGetElementContent(parent->ElID(), parent->CatID());
    QString s;
    AppendBlankJoined(s, parent->ViewName());
    AppendBlankJoined(s, GetContentTagValue(QStringLiteral("phone"), content, QString()));
    AppendBlankJoined(s, GetContentTagValue(QStringLiteral("rem"), content, QString()));
    return s;
}

// ---------------------------------------------------------------- TCatalogUsers

namespace {

std::unique_ptr<TStyleObj> CatalogueColourStyle(TColor aColor)
{
    auto s = std::make_unique<TStyleObj>();
    s->CatStyle.FontColorPresent = true;
    s->CatStyle.FontColor = aColor;
    return s;
}

} // namespace

TCatalogUsers::TCatalogUsers(TBaseCatalogClient *aClient, Integer aID) : TBaseCatalog(aClient, aID)
{
    // The placeholder stands for "no organisation" and is recognised by its address, so there must
    // be just this one per catalogue.
    FUnknownOrg = std::make_unique<TBaseElement>(this, 0);
    FUnknownOrg->Init(QStringLiteral("Отсутствует"), QString(), 1);
    FDefStyleVIP = CatalogueColourStyle(0);
    FDefStyleVIP->CatStyle.FontStylePresent = true;
    // Each font style is one bit at the position of its enum value, so bold and underline are
    // combined with "or".
    FDefStyleVIP->CatStyle.FontStyles = static_cast<quint8>((1u << sfsBold) | (1u << sfsUnderline));
    FDefStyleMyOrg = CatalogueColourStyle(0);
    FDefStyleOtherContactsNotMyOrg = CatalogueColourStyle(0x001D9300);
    FDefStyleAllTheOthers = CatalogueColourStyle(0x00C85346);
    FPresence = std::make_unique<TUsersPresence>(*this);
    // The first users catalogue made in a set is the set's (a catalogue made with no set
    // installed, by a tool, is nobody's).
    if (TCatalogServices *set = TCatalogServices::Current()) {
        TCatalogUsers *none = nullptr;
        // The exchange succeeds only while the pointer is null, so a second catalogue leaves the
        // first one in place.
        set->UsersCatalog.compare_exchange_strong(none, this);
    }
}

TCatalogUsers::~TCatalogUsers()
{
    // Succeeds only if the set points at this very catalogue, so destroying another one clears
    // neither the pointer nor the group element.
    TCatalogUsers *self = this;
    if (TCatalogServices *set = TCatalogServices::Current(); set && set->UsersCatalog.compare_exchange_strong(self, nullptr))
        set->CurrUserOneGroupElement = nullptr;
}

const QString *TCatalogUsers::SharedText(const QString &aText)
{
    if (aText.isEmpty())
        return nullptr;
    const auto it = FSharedTextIndex.constFind(aText);
    if (it != FSharedTextIndex.cend())
        return *it;
    // Users keep this address, so the container must not move its elements as it grows, and a text
    // must not be removed while a user may point at it.
    const QString *kept = &FSharedTexts.emplace_back(aText);
    FSharedTextIndex.insert(*kept, kept);
    return kept;
}

TUserElement *TCatalogUsers::CurrUserElement() const
{
    TBaseCatalogClient *client = CatalogClient();
    return client ? dynamic_cast<TUserElement *>(client->CurrentUserEl()) : nullptr;
}

Integer TCatalogUsers::CurrUserID() const
{
    return CatalogClient() ? CatalogClient()->CurrentUserID() : 0;
}

Integer TCatalogUsers::CurrUserGrID() const
{
    TUserElement *me = CurrUserElement();
    // The -1 differs from the 0 of a user without an organisation, so an unknown current user is
    // not taken for one.
    return me ? me->GR_ID() : -1;
}

QString TCatalogUsers::CurrUserViewName() const
{
    TUserElement *me = CurrUserElement();
    return me ? me->ViewName() : QString();
}

bool TCatalogUsers::CurrUserIsDemo() const
{
    const Integer id = CurrUserID();
    // An id of zero or less, with nobody signed in, is treated like the demo user.
    return id <= 0 || id == kDemoUserID;
}

TBaseElement *TCatalogUsers::getCurrUserOneGroupElementOrOrg() const
{
    return CurrUserOneGroupElement();
}

bool TCatalogUsers::getCurrUserOneGroupElementIsOrganization() const
{
    return TOrgElement::_getIsCompany(getCurrUserOneGroupElementOrOrg());
}

TUserElement *TCatalogUsers::GetTraderByID(Integer aID)
{
    if (aID == 0)
        return nullptr;
    // An unseen id gets a user of unknown state, so callers have an object before his record
    // arrives; 0 is turned away above and creates nothing.
    return dynamic_cast<TUserElement *>(EnsureElementByID(aID, QString(), esIsUnknown));
}

bool TCatalogUsers::hasDraftMessage(const TBaseElement *aElement) const
{
    auto *draftExists = CatalogHooks().DraftExists;
    // Without an installed hook the answer is false, as it is for an element that is not a user.
    return dynamic_cast<const TUserElement *>(aElement) && draftExists && draftExists(1, aElement);
}

bool TCatalogUsers::IsUserInUnknownNoPartnerNoCommonOrgsWithCurr(const TBaseElement *aElement) const
{
    auto *user = dynamic_cast<const TUserElement *>(aElement);
    auto *isUnknown = CatalogHooks().IsUnknownContact;
    // The signed-in user is not a stranger to himself, and without the hook nobody is counted as
    // unknown.
    if (!user || user->ElID() == CurrUserID() || !isUnknown || !isUnknown(user))
        return false;
    TUserElement *me = CurrUserElement();
    return me && !me->HasCommonOrgWithOtherUser(user);
}

void TCatalogUsers::SetDisplayUserNameType(TDisplayUserNameSet Value)
{
    if (Value == FDisplayUserNameType)
        return;
    FDisplayUserNameType = Value;
    BeginUpdate();
    for (int i = 0; i < CountElements(); ++i)
        if (auto *u = dynamic_cast<TUserElement *>(GetElementByIndex(i))) {
            // Only names already built are stale. The others are built under the new type when
            // first asked for, so they need no change notice.
            if (u->HasCachedDisplayName()) {
                u->InvalidateDisplayName();
                DoChangeElement(u);
            }
        }
    EndUpdate();
}

void TCatalogUsers::CancelRenamed()
{
    // SetRenameStr returns at once for a user without a rename, so only users who lose one are
    // reported as changed.
    BeginUpdate();
    for (int i = 0; i < CountElements(); ++i)
        if (auto *u = dynamic_cast<TUserElement *>(GetElementByIndex(i)))
            u->SetRenameStr(QString());
    EndUpdate();
}
