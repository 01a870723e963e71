/*
 * Cuts tokens off the front of texts, finds and extracts parts of them, edits key=value lists kept
 * in one string and reads simple tagged contents, with no state kept between calls. CutTokenEx
 * does the basic search and removal; the attribute, tag and list-pair cutters build on it through
 * CutToken, so a caller can loop while the text shrinks. The interface mostly speaks in 1-based
 * positions with 0 for absence, while the bodies use Qt's 0-based indexes with -1, which is why so
 * many lines add or subtract one. Searches that ignore case run on a lower-cased copy of equal
 * length and cut the result from the original by the same indexes.
 */
#include "SDK/TextUtils.h"

#include "platform/DateTime.h"

#include <QLocale>
#include <QVarLengthArray>

#include <limits>

namespace {

const QChar kNul(0);

bool IsPathSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Separators between attributes.
bool IsAttrSeparator(QChar c)
{
    switch (c.unicode()) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case ',':
    case ';':
        return true;
    default:
        return false;
    }
}

bool IsNameValueMark(QChar c)
{
    return c == QLatin1Char(':') || c == QLatin1Char('=');
}

// 0-based index of "<" + "/" + aName + ">" at or after aFrom, -1 when absent.
qsizetype FindClosingTag(const QString &aText, const QString &aName, qsizetype aFrom)
{
    // The match is exact: a closing tag in another case or with a space before ">" is not found.
    return aText.indexOf(QLatin1String("</") + aName + QLatin1Char('>'), aFrom);
}

} // namespace

void CutToken(const QString &aDelimiter, QString &aText, QString &aHead)
{
    int position = 0;
    CutTokenEx(aDelimiter, aText, position, aHead);
}

void CutTokenEx(const QString &aDelimiter, QString &aText, int &aPosition, QString &aHead)
{
    // An empty delimiter has to stay at -1: indexOf would report it at index 0, nothing would be
    // removed, and a caller looping until the text is empty would never finish.
    qsizetype found = -1;
    if (aDelimiter.size() == 1)
        found = aText.indexOf(aDelimiter.at(0));
    else if (!aDelimiter.isEmpty())
        found = aText.indexOf(aDelimiter);
    if (found < 0) {
        aPosition = 0;
        // The copy must precede the clear, and aHead must be a different object from aText, or the
        // clear would empty the result too.
        aHead = aText;
        aText.clear();
        return;
    }
    // For "a=b" and "=", found is 1, so aPosition becomes 2, aHead "a" and aText "b".
    aPosition = static_cast<int>(found) + 1;
    aHead = aText.left(found);
    aText.remove(0, found + aDelimiter.size());
}

QString LeftOfPos(const QString &aText, int aPosition)
{
    // Position p keeps p - 1 characters, so 1 and everything below it, including the "not found"
    // 0, give an empty text.
    if (aPosition <= 1)
        return QString();
    return aText.left(aPosition - 1);
}

QString RightOfPos(const QString &aText, int aPosition, int aLength)
{
    // Widened before the addition so that large int arguments cannot overflow. In "abXYcd" a match
    // of 2 characters at position 3 gives 3 + 2 - 1 = 4, the 0-based index of "c", so the result
    // is "cd".
    const qsizetype from = static_cast<qsizetype>(aPosition) + aLength - 1;
    if (from <= 0)
        return aText;
    if (from >= aText.size())
        return QString();
    return aText.mid(from);
}

void CutPathSegment(QChar &aSeparator, QString &aPath, int aStartIndex, QString &aSegment)
{
    // aStartIndex moves only the search, not the cut: characters in front of it still go into the
    // segment. "/a/b" with start 2 gives the segment "/a" and leaves "b". A start below 1 counts
    // as 1; one beyond the text finds nothing and takes the whole path.
    for (qsizetype i = std::max(aStartIndex, 1) - 1; i < aPath.size(); ++i) {
        if (IsPathSeparator(aPath.at(i))) {
            aSeparator = aPath.at(i);
            aSegment = aPath.left(i);
            aPath.remove(0, i + 1);
            return;
        }
    }
    aSeparator = kNul;
    aSegment = aPath;
    aPath.clear();
}

// Scans once with nameStart as the state: below 0 it is still skipping separators and marks,
// afterwards it is inside the name. A separator ends an attribute without a value; ":" or "="
// starts the value. The mark must touch the name, because "a = b" yields the name "a" with no
// value and leaves "= b".
void CutAttributeToken(QString &aText, QString &aName, QString &aValue)
{
    aName.clear();
    aValue.clear();
    qsizetype nameStart = -1;
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const QChar c = aText.at(i);
        if (nameStart < 0) {
            if (!IsAttrSeparator(c) && !IsNameValueMark(c))
                nameStart = i;
            continue;
        }
        if (IsAttrSeparator(c)) {
            aName = aText.mid(nameStart, i - nameStart);
            aText.remove(0, i + 1);
            return;
        }
        if (IsNameValueMark(c)) {
            aName = aText.mid(nameStart, i - nameStart);
            aText.remove(0, i + 1);
            // The name and its mark are already removed, so the first character left decides
            // between a quoted and an unquoted value. An empty remainder gives QChar(0), which is
            // neither quote.
            const QChar quote = FirstChar(aText);
            if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
                const QString q(quote);
                aText.remove(0, 1);
                // For the input 'it''s' this cut takes "it" and leaves 's' with its quotes. The
                // loop sees the quote in front, drops it, cuts "s" and appends quote and part,
                // giving "it's". Without a closing quote the whole remainder becomes the value.
                CutToken(q, aText, aValue);
                // A doubled quote inside a quoted value stands for one quote character.
                while (FirstChar(aText) == quote) {
                    aText.remove(0, 1);
                    QString part;
                    CutToken(q, aText, part);
                    aValue += quote + part;
                }
            } else {
                // Only a space ends an unquoted value; the other separators stay in it. "a=1,b=2
                // c" gives the value "1,b=2" and leaves "c".
                CutToken(QStringLiteral(" "), aText, aValue);
            }
            return;
        }
    }
    // The text ended inside a name, or held nothing but separators and marks. In the second case
    // the name stays empty while the text empties too, which tells a looping caller that no
    // attribute is left.
    if (nameStart >= 0)
        aName = aText.mid(nameStart);
    aText.clear();
}

void CutNextTag(QString &aText, QString &aTagName, QString &aAttributes, bool aNoContent, QString &aContent)
{
    aTagName.clear();
    aAttributes.clear();
    aContent.clear();
    const qsizetype open = aText.indexOf(QLatin1Char('<'));
    // Relies on aText being unchanged until the call, since open is an index into it. Dropping
    // just the part through "<" makes sure a looping caller advances, yet lets it still find tags
    // that stand after the failed one.
    auto fail = [&]() {
        aTagName.clear();
        aAttributes.clear();
        aContent.clear();
        if (open < 0)
            aText.clear();
        else
            aText.remove(0, open + 1);
    };
    if (open < 0)
        return fail();
    const qsizetype close = aText.indexOf(QLatin1Char('>'), open + 1);
    if (close < 0)
        return fail();
    // The part between the brackets: for "<b x=1>" open is 0 and close is 6, so 5 characters, "b
    // x=1", are taken. The next cut leaves the name "b" and the attributes "x=1".
    QString inner = aText.mid(open + 1, close - open - 1);
    QString name;
    CutToken(QStringLiteral(" "), inner, name);
    // A slash joined to the name, as in "<br/>", is removed from the name and ends the tag without
    // a search for content.
    if (name.endsWith(QLatin1Char('/'))) {
        name.chop(1);
        aTagName = name;
        aAttributes = inner;
        aText.remove(0, close + 1);
        return;
    }
    // Three more cases without content: a slash at the end of the attributes (it remains in
    // aAttributes), a "<?" tag, and a caller that asked for none. In the last case a closing tag,
    // if present, stays in aText for the next call.
    if (inner.endsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('?')) || aNoContent) {
        aTagName = name;
        aAttributes = inner;
        aText.remove(0, close + 1);
        return;
    }
    // The first closing tag of the same name ends the content: tags are not counted for
    // nesting, which is all the texts read with this routine need.
    const qsizetype end = FindClosingTag(aText, name, close + 1);
    if (end < 0)
        return fail();
    aTagName = name;
    aAttributes = inner;
    aContent = aText.mid(close + 1, end - close - 1);
    // The 3 counts "</" and ">" around the name, so the cut ends just after the closing tag.
    aText.remove(0, end + name.size() + 3);
}

int SplitLeadingNumber(const QString &aText, Int64 &aNumber, QString &aRest)
{
    qsizetype count = 0;
    Int64 value = 0;
    constexpr Int64 kMax = std::numeric_limits<Int64>::max();
    while (count < aText.size()) {
        const char16_t c = aText.at(count).unicode();
        if (c < u'0' || c > u'9')
            break;
        const int digit = c - u'0';
        // Tests value * 10 + digit > kMax in a rearranged form, because computing it directly
        // could overflow. Once at kMax the value stays there, since kMax exceeds any later limit.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
        // Counting goes on after saturation, so aRest starts behind the whole run of digits.
        ++count;
    }
    if (count == 0) {
        aNumber = -1;
        aRest = aText;
        return -1;
    }
    aNumber = value;
    aRest = aText.mid(count);
    return static_cast<int>(count);
}

bool SplitForEllipsis(const QString &aText, QString &aHead, QString &aMiddle, QString &aTail, int aHeadLength,
                      int aTailLength, bool aPathMode)
{
    const qsizetype n = aText.size();
    qsizetype head = std::max(aHeadLength, 0);
    qsizetype tail = std::max(aTailLength, 0);
    // The 3 stands for the length of "...": at or below this size, shortening would save nothing.
    // On every false return the three output texts are left untouched.
    if (n <= head + tail + 3)
        return false;
    // With "C:/docs/reports/2020/file.txt" (29 characters), head 4 and tail 6, the head grows to
    // 8, "C:/docs/", and the tail to 9, "/file.txt". As 29 > 8 + 9 + 3, the middle is
    // "reports/2020".
    if (aPathMode) {
        // Cut at folder boundaries so that the shown ends are whole names.
        while (head < n && !(head > 0 && IsPathSeparator(aText.at(head - 1))))
            ++head;
        // Starts one character in front of the requested tail, so the tail grows by at least one
        // even if it already began with a separator.
        qsizetype j = n - tail - 1;
        while (j >= 0 && !IsPathSeparator(aText.at(j)))
            --j;
        // Without a separator the tail becomes the whole text, which makes the next test fail and
        // the function return false. A head that met no separator has grown to n with the same
        // effect.
        tail = j >= 0 ? n - j : n;
        if (n <= head + tail + 3)
            return false;
    }
    aHead = aText.left(head);
    aTail = aText.right(tail);
    aMiddle = aText.mid(head, n - head - tail);
    return true;
}

int PosFrom(const QString &aSub, const QString &aText, int aStart)
{
    if (aSub.isEmpty() || aStart < 1 || aStart > aText.size())
        return 0;
    // Adding one turns the 0-based index into a position and the -1 of a failed search into 0.
    return static_cast<int>(aText.indexOf(aSub, aStart - 1)) + 1;
}

int LastPos(const QString &aSub, const QString &aText)
{
    if (aSub.isEmpty())
        return 0;
    qsizetype last = -1;
    qsizetype from = 0;
    for (;;) {
        const qsizetype found = aText.indexOf(aSub, from);
        if (found < 0)
            break;
        last = found;
        // Steps over the whole match, so matches cannot overlap. In "aaa" the first "aa" is at
        // index 0 and the search resumes at 2, finding no more. QString::lastIndexOf would give
        // the overlapping match at index 1 instead.
        from = found + aSub.size();
    }
    return static_cast<int>(last) + 1;
}

int CharPosAfter(QChar aChar, const QString &aText, int aCount)
{
    // A count of characters to skip equals the 0-based index of the first candidate, so no shift
    // is needed here.
    const qsizetype from = std::max(aCount, 0);
    if (from >= aText.size())
        return 0;
    return static_cast<int>(aText.indexOf(aChar, from)) + 1;
}

int CharPosFrom(const QString &aText, QChar aChar, int aStart)
{
    if (aStart < 1 || aStart > aText.size())
        return 0;
    for (qsizetype i = aStart - 1; i < aText.size(); ++i) {
        const QChar c = aText.at(i);
        // Tested before the comparison, so a search for NUL itself also gives 0.
        if (c == kNul)
            return 0;
        if (c == aChar)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

int PosOfAnyChar(const QString &aChars, const QString &aText, int aStart)
{
    for (qsizetype i = std::max(aStart, 1) - 1; i < aText.size(); ++i) {
        const QChar c = aText.at(i);
        // NUL characters are passed over and the scan goes on, unlike in CharPosFrom, where one
        // ends it.
        if (c != kNul && aChars.contains(c))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

bool SubStrAt(const QString &aSub, const QString &aText, int aIndex)
{
    // Widened so that a large index cannot overflow. A match may end exactly at the end: in 5
    // characters, 2 fit at position 4, as 3 + 2 = 5.
    if (aIndex < 1 || static_cast<qsizetype>(aIndex) - 1 + aSub.size() > aText.size())
        return false;
    return QStringView(aText).mid(aIndex - 1, aSub.size()) == aSub;
}

bool StartsWithStr(const QString &aPrefix, const QString &aText)
{
    return SubStrAt(aPrefix, aText, 1);
}

bool StartsWithText(const QString &aPrefix, const QString &aText)
{
    if (aPrefix.size() > aText.size())
        return false;
    // Only as many characters as the prefix has are lower-cased, not the whole text.
    return LowerCaseSameLength(aText.left(aPrefix.size())) == LowerCaseSameLength(aPrefix);
}

int IndexOfPrefix(const QStringList &aPrefixes, const QString &aText)
{
    // The order of the list decides between prefixes that overlap: with "a" before "ab", the text
    // "abc" gives 0. The longer one has to come first to be recognised.
    for (qsizetype i = 0; i < aPrefixes.size(); ++i)
        if (aText.startsWith(aPrefixes.at(i)))
            return static_cast<int>(i);
    return -1;
}

namespace {

// Finds the markers in aSearchIn and cuts the result out of aText (both of the same length).
QString TextBetweenIn(const QString &aStart, const QString &aEnd, const QString &aSearchIn, const QString &aText)
{
    if (aStart.isEmpty() || aEnd.isEmpty())
        return QString();
    const qsizetype s = aSearchIn.indexOf(aStart);
    if (s < 0)
        return QString();
    // The end marker is looked for behind the start marker, so both may be the same: "|" and "|"
    // in "a|b|c" give "b".
    const qsizetype from = s + aStart.size();
    const qsizetype e = aSearchIn.indexOf(aEnd, from);
    if (e < 0)
        return QString();
    return aText.mid(from, e - from);
}

} // namespace

QString TextBetween(const QString &aStart, const QString &aEnd, const QString &aText)
{
    return TextBetweenIn(aStart, aEnd, aText, aText);
}

namespace {

// First place of aTag at or after aFrom. Tags are short and their "<" is rare in a content
// text, so the "<" is looked for and the rest compared there: cheaper than a general
// substring search, which costs a pass of its own over the text for every key.
qsizetype IndexOfTag(QStringView aText, QStringView aTag, qsizetype aFrom)
{
    // Needs a tag of at least one character, as does front() below; FindTaggedValue passes at
    // least the brackets.
    const QStringView rest = aTag.sliced(1);
    // The last index at which the tag still fits. It keeps the slice in the loop within the text,
    // and is negative for a tag longer than the text, so the loop body never runs.
    const qsizetype last = aText.size() - aTag.size();
    for (qsizetype at = aText.indexOf(aTag.front(), aFrom); at >= 0 && at <= last; at = aText.indexOf(aTag.front(), at + 1))
        if (aText.sliced(at + 1, rest.size()) == rest)
            return at;
    return -1;
}

} // namespace

bool FindTaggedValue(QStringView aKey, QStringView aText, qsizetype &aFrom, qsizetype &aTo)
{
    // "</key>" built on the stack: contents are read for several keys per record, and a
    // text made for each search cost as much as the search.
    QVarLengthArray<QChar, 64> tag;
    // The first "<" is a spare: the buffer holds "<<key>", and the view from index 1 reads
    // "<key>". Overwriting index 1 with "/" later turns the same buffer into "</key>" without
    // building it again.
    tag.append(QLatin1Char('<'));
    tag.append(QLatin1Char('<'));
    tag.append(aKey.data(), aKey.size());
    tag.append(QLatin1Char('>'));
    const QStringView open = QStringView(tag.constData(), tag.size()).mid(1);
    const qsizetype at = IndexOfTag(aText, open, 0);
    if (at < 0)
        return false;
    // A 0-based index, as is aTo, which points just behind the value. aFrom is already set when
    // the closing tag turns out to be missing, so both mean something only after a true result.
    aFrom = at + open.size();
    // Also changes what the view open shows, so open must not be used as the opening tag from here
    // on.
    tag[1] = QLatin1Char('/');
    const qsizetype end = IndexOfTag(aText, QStringView(tag.constData(), tag.size()), aFrom);
    if (end < 0)
        return false;
    aTo = end;
    return true;
}

QString TaggedValue(QStringView aKey, const QString &aText)
{
    qsizetype from = 0, to = 0;
    return FindTaggedValue(aKey, aText, from, to) ? aText.mid(from, to - from) : QString();
}

QString TextBetweenCI(const QString &aStart, const QString &aEnd, const QString &aText)
{
    // The lower-cased texts serve for finding; the result is cut from aText itself, which works
    // because both have the same length.
    return TextBetweenIn(LowerCaseSameLength(aStart), LowerCaseSameLength(aEnd), LowerCaseSameLength(aText), aText);
}

QChar FirstChar(const QString &aText)
{
    // The QChar(0) lets callers compare without testing for an empty text; the doubled-quote loop
    // in CutAttributeToken ends this way.
    return aText.isEmpty() ? kNul : aText.front();
}

QChar LastChar(const QString &aText)
{
    return aText.isEmpty() ? kNul : aText.back();
}

QChar CharAt(const QString &aText, int aIndex)
{
    if (aIndex < 1 || aIndex > aText.size())
        return kNul;
    return aText.at(aIndex - 1);
}

QString JoinIfNotEmpty(const QString &A, const QString &B, const QString &aDelimiter)
{
    if (A.isEmpty())
        return B;
    // Only A is tested, so an empty B leaves the delimiter at the end: "a", "" and ";" give "a;".
    return A + aDelimiter + B;
}

QString AddDelimited(const QString &A, const QString &aDelimiter, const QString &B)
{
    return JoinIfNotEmpty(A, B, aDelimiter);
}

namespace {

// Where the pair of aKey stands in ";" + aList: [aPairStart, aPairEnd) covers ";key=value".
bool FindKeyPair(const QString &aPadded, const QString &aKey, qsizetype &aPairStart, qsizetype &aValueStart,
                 qsizetype &aPairEnd)
{
    // The ";" put in front of the list makes its first pair look like the rest, and the ";" in the
    // needle keeps key "b" from matching inside "ab=". For "a=1;b=2" and "b", ";b=" is found at 4,
    // the value starts at 7 and the pair ends at 8. With duplicate keys the first pair counts.
    const QString needle = QLatin1Char(';') + aKey + QLatin1Char('=');
    aPairStart = aPadded.indexOf(needle);
    if (aPairStart < 0)
        return false;
    aValueStart = aPairStart + needle.size();
    aPairEnd = aPadded.indexOf(QLatin1Char(';'), aValueStart);
    if (aPairEnd < 0)
        aPairEnd = aPadded.size();
    return true;
}

} // namespace

QString GetKeyListValue(const QString &aList, const QString &aKey, const QString &aDefault)
{
    if (aList.isEmpty())
        return aDefault;
    const QString padded = QLatin1Char(';') + aList;
    qsizetype pairStart, valueStart, pairEnd;
    if (!FindKeyPair(padded, aKey, pairStart, valueStart, pairEnd))
        return aDefault;
    // A key that is present with an empty value gives the empty text, not aDefault.
    return padded.mid(valueStart, pairEnd - valueStart);
}

QString SetKeyListValue(const QString &aList, const QString &aKey, const QString &aValue)
{
    // The value goes in as it is. One that holds ";" would be read back as the start of another
    // pair, so such values need EscapeKeyListValue first.
    const QString pair = aKey + QLatin1Char('=') + aValue;
    if (aList.isEmpty())
        return pair;
    const QString padded = QLatin1Char(';') + aList;
    qsizetype pairStart, valueStart, pairEnd;
    if (!FindKeyPair(padded, aKey, pairStart, valueStart, pairEnd))
        return aList + QLatin1Char(';') + pair;
    // The pair keeps its place in the list. Setting b to 9 in "a=1;b=2;c=3" joins ";a=1", ";b=9"
    // and ";c=3", and mid(1) drops the ";" added for the search.
    return (padded.left(pairStart) + QLatin1Char(';') + pair + padded.mid(pairEnd)).mid(1);
}

QString DeleteKeyListValue(const QString &aList, const QString &aKey)
{
    if (aList.isEmpty())
        return QString();
    const QString padded = QLatin1Char(';') + aList;
    qsizetype pairStart, valueStart, pairEnd;
    if (!FindKeyPair(padded, aKey, pairStart, valueStart, pairEnd))
        return aList;
    // Both remaining parts begin with ";" (or are empty): joining them keeps one ";"
    // between the neighbours, and the leading one goes.
    return (padded.left(pairStart) + padded.mid(pairEnd)).mid(1);
}

QString EscapeKeyListValue(const QString &aValue)
{
    QString s = aValue;
    // The percent sign must go first; otherwise the "%" of a fresh "%3B" would be escaped again
    // into "%253B".
    s.replace(QLatin1String("%"), QLatin1String("%25"));
    s.replace(QLatin1String(";"), QLatin1String("%3B"));
    return s;
}

QString UnescapeKeyListValue(const QString &aValue)
{
    QString s = aValue;
    // The reverse order of the escaping. "%253B" holds no "%3B", so it passes here and becomes
    // "%3B" in the next step; with the steps swapped it would end as ";". Only the upper-case
    // "%3B" is recognised.
    s.replace(QLatin1String("%3B"), QLatin1String(";"));
    s.replace(QLatin1String("%25"), QLatin1String("%"));
    return s;
}

bool ExtractKeyListPair(QString &aList, QString &aName, QString &aValue)
{
    if (aList.isEmpty()) {
        aName.clear();
        aValue.clear();
        // True means the end, so a loop over the pairs runs while the result is false.
        return true;
    }
    // Looks for "=" before ";", so each pair needs its "=": from "a;b=1" the name comes out as
    // "a;b".
    CutToken(QStringLiteral("="), aList, aName);
    CutToken(QStringLiteral(";"), aList, aValue);
    return false;
}

bool IsBlankText(const QString &aText)
{
    for (const QChar c : aText) {
        switch (c.unicode()) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
            continue;
        default:
            return false;
        }
    }
    return true;
}

bool TextToBool(const QString &aText)
{
    if (aText.isEmpty() || aText == QLatin1String("0"))
        return false;
    const QString lower = LowerCaseSameLength(aText);
    // Everything not listed counts as true, including "00" and a single space.
    return lower != QLatin1String("false") && lower != QStringLiteral("нет");
}

QString HtmlEscape(const QString &aText)
{
    QString s = aText;
    // The ampersand goes first, or the "&" of the entities made below would be escaped as well.
    s.replace(QLatin1String("&"), QLatin1String("&amp;"));
    s.replace(QLatin1String("<"), QLatin1String("&lt;"));
    s.replace(QLatin1String(">"), QLatin1String("&gt;"));
    s.replace(QLatin1String("\""), QLatin1String("&quot;"));
    return s;
}

QString HtmlUnescape(const QString &aText)
{
    static const struct
    {
        QLatin1String entity;
        QChar ch;
    } kEntities[] = {
        {QLatin1String("&lt;"), QLatin1Char('<')},
        {QLatin1String("&gt;"), QLatin1Char('>')},
        {QLatin1String("&quot;"), QLatin1Char('"')},
        {QLatin1String("&amp;"), QLatin1Char('&')},
    };
    if (!aText.contains(QLatin1Char('&')))
        return aText;
    // Replaced characters go to a separate text and are not read again, so "&amp;lt;" becomes
    // "&lt;" and not "<". This also makes the order of the table irrelevant.
    QString out;
    out.reserve(aText.size());
    const QStringView text(aText);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('&')) {
            bool replaced = false;
            for (const auto &e : kEntities) {
                if (text.mid(i).startsWith(e.entity)) {
                    out += e.ch;
                    i += e.entity.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

QString FormatFileSize(Int64 aBytes)
{
    if (aBytes <= 1024)
        return QString::number(aBytes) + QStringLiteral(" б.");
    const QChar point = FormatSettings().DecimalSeparator;
    auto twoDecimals = [&](double aValue) {
        QString s = QString::number(aValue, 'f', 2);
        // QString::number writes "." whatever the locale, so the separator is exchanged
        // afterwards.
        s.replace(QLatin1Char('.'), point);
        return s;
    };
    // The upper limit belongs to the smaller unit: 1048576 bytes still give 1024.00 in this unit.
    if (aBytes <= 1048576)
        return twoDecimals(static_cast<double>(aBytes) / 1024) + QStringLiteral(" Кб.");
    return twoDecimals(static_cast<double>(aBytes) / 1048576) + QStringLiteral(" Мб.");
}

QString CountWithRuEnding(int aCount, const QString &aStem)
{
    // Negated as unsigned, because the absolute value of the smallest int does not fit into an
    // int.
    const unsigned n = aCount < 0 ? 0u - static_cast<unsigned>(aCount) : static_cast<unsigned>(aCount);
    QString ending;
    // Takes units 0 and 5 and all counts whose tens digit is 1, before the units are looked at: 11
    // and 112 (112 / 10 = 11, 11 % 10 = 1) end in "ок", while 21 gets "ка" and 22 "ки". Units 6 to
    // 9 reach the last branch.
    if (n % 5 == 0 || (n / 10) % 10 == 1)
        ending = QStringLiteral("ок");
    else if (n % 10 == 1)
        ending = QStringLiteral("ка");
    else if (n % 10 >= 2 && n % 10 <= 4)
        ending = QStringLiteral("ки");
    else
        ending = QStringLiteral("ок");
    return QString::number(aCount) + QLatin1Char(' ') + aStem + ending;
}

QString StripControlChars(const QString &aText)
{
    auto isStripped = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 32 && u != u'\t' && u != u'\n' && u != u'\r';
    };
    // With nothing to strip, the text is returned without building a new one.
    if (std::none_of(aText.begin(), aText.end(), isStripped))
        return aText;
    QString out;
    out.reserve(aText.size());
    for (const QChar c : aText)
        if (!isStripped(c))
            out += c;
    return out;
}

bool TruncateAtNull(QString &aText)
{
    const qsizetype at = aText.indexOf(kNul);
    if (at < 0)
        return false;
    aText.truncate(at);
    return true;
}

QString SafeFileNameOf(const QString &aName)
{
    QString safe;
    for (QChar c : aName) {
        // Comes before the blank test, so tabs and line breaks, being control characters, vanish
        // instead of becoming "_".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            continue;
        safe += c.isSpace() ? QLatin1Char('_') : c;
    }
    // Counted on the filtered text, because dropping characters can bring dots to the front:
    // "/../x" is "..x" by now and ends as "x".
    qsizetype dots = 0;
    while (dots < safe.size() && safe.at(dots) == QLatin1Char('.'))
        ++dots;
    return safe.mid(dots);
}

QString LowerCaseSameLength(const QString &aText)
{
    QString out = aText;
    for (QChar &c : out)
        c = c.toLower();
    return out;
}

// ---------------------------------------------------------------- tagged contents

namespace {

// Position of the value of tag aTag in aContent: [aFrom, aTo); false when absent or not
// closed. The opening tag is found first, then the first closing tag after it.
bool FindContentTagValue(const QString &aTag, const QString &aContent, qsizetype &aFrom, qsizetype &aTo)
{
    // The shortest possible match is both tags around an empty value: "<id></id>" has 9
    // characters, 2 * 2 + 5. Shorter contents are rejected without a search.
    return !aTag.isEmpty() && aContent.size() >= aTag.size() * 2 + 5 && FindTaggedValue(aTag, aContent, aFrom, aTo);
}

bool ParseContentInt(QStringView aText, Integer &aValue)
{
    bool ok = false;
    const int v = aText.toInt(&ok);
    // aValue changes only on success; a number outside the int range fails too and is not cut down
    // to fit.
    if (ok)
        aValue = v;
    return ok;
}

} // namespace

QString GetContentTagValue(const QString &aTag, const QString &aContent, const QString &aDefault)
{
    qsizetype from = 0, to = 0;
    // An empty value is treated like a missing tag. HasContentTag tells them apart, though it also
    // accepts a tag that is never closed.
    if (!FindContentTagValue(aTag, aContent, from, to) || to <= from)
        return aDefault;
    return aContent.mid(from, to - from);
}

Integer GetContentTagInt(const QString &aTag, const QString &aContent, Integer aDefault)
{
    qsizetype from = 0, to = 0;
    Integer v = aDefault;
    if (FindContentTagValue(aTag, aContent, from, to) && to > from && ParseContentInt(QStringView(aContent).mid(from, to - from), v))
        return v;
    return aDefault;
}

Int64 GetContentTagInt64(const QString &aTag, const QString &aContent, Int64 aDefault)
{
    qsizetype from = 0, to = 0;
    if (!FindContentTagValue(aTag, aContent, from, to) || to <= from)
        return aDefault;
    bool ok = false;
    const qlonglong v = QStringView(aContent).mid(from, to - from).toLongLong(&ok);
    // Digits that do not fit into 64 bits clear ok, so they give aDefault too.
    return ok ? v : aDefault;
}

Integer GetContentTagIntOrZero(const QString &aTag, const QString &aContent)
{
    return GetContentTagInt(aTag, aContent, 0);
}

bool HasContentTag(const QString &aTag, const QString &aContent)
{
    return !aTag.isEmpty() && aContent.contains(QLatin1Char('<') + aTag + QLatin1Char('>'));
}

// ---------------------------------------------------------------- hex

QString StrToHex(const QByteArray &aBytes)
{
    return QString::fromLatin1(aBytes.toHex().toUpper());
}

std::optional<QByteArray> HexToStr(const QString &aText)
{
    auto digit = [](QChar c) -> int {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        return -1;
    };
    QByteArray r;
    r.reserve(aText.size() / 2);
    // Stops before an odd last character without looking at it, so "41Z" gives the single byte
    // 0x41. An empty text gives an empty array, not a missing value.
    for (int i = 0; i + 1 < aText.size(); i += 2) {
        const int hi = digit(aText[i]);
        const int lo = digit(aText[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For "4A" this is 4 * 16 + 10 = 74.
        r.append(static_cast<char>(hi * 16 + lo));
    }
    return r;
}
