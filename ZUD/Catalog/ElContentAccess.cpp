#include "ZUD/Catalog/ElContentAccess.h"

#include "SDK/AppTime.h"
#include "ZUD/Catalog/CatalogElement.h"

#include <QHash>
#include <QList>
#include <QStringView>

#include <algorithm>

namespace {

// Every "</" of a text with the name it closes ("</" name ">"): the closing tag of a name
// is found by bisection instead of a search through the rest of the text, so a content full
// of unclosed tags costs no more than one without them.
class TElClosingTags
{
public:
    explicit TElClosingTags(QStringView aText)
    {
        qsizetype gt = -2; // the first ">" after the last name start; -2: not looked for
        for (qsizetype q = aText.indexOf(u"</"); q >= 0; q = aText.indexOf(u"</", q + 1)) {
            // Name starts only grow, so a ">" found for an earlier one serves until passed.
            if (gt == -2 || gt < q + 2)
                gt = aText.indexOf(u'>', q + 2);
            if (gt < 0)
                break; // no ">" after here: nothing further closes
            FByName[aText.mid(q + 2, gt - q - 2)].append(q);
        }
    }
    // The first "</" aName ">" at or after aFrom, -1 when none.
    qsizetype Find(QStringView aName, qsizetype aFrom) const
    {
        const auto it = FByName.constFind(aName);
        if (it == FByName.constEnd())
            return -1;
        const auto at = std::lower_bound(it->cbegin(), it->cend(), aFrom);
        return at == it->cend() ? -1 : *at;
    }

private:
    QHash<QStringView, QList<qsizetype>> FByName;
};

bool IsElAttrSeparator(QChar c)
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

bool IsElAttrValueMark(QChar c)
{
    return c == u':' || c == u'=';
}

// Whether one of the "right" attributes (any letter case) of an attribute text lets a
// reader of aLevel see the tag: its value as an integer (40 when not a number) is at least
// the level. Attributes are name, name=value or name:value with the value quoted by " or '
// (a doubled quote inside stands for one) or running to the next blank; they are separated
// by blanks, tabs, line breaks, "," and ";".
bool ElAttributesAllow(QStringView aAttrs, int aLevel, int aNonNumberRight = 40)
{
    const qsizetype n = aAttrs.size();
    qsizetype p = 0;
    while (p < n) {
        qsizetype start = p;
        while (start < n && (IsElAttrSeparator(aAttrs[start]) || IsElAttrValueMark(aAttrs[start])))
            ++start;
        if (start >= n)
            return false;
        qsizetype i = start;
        while (i < n && !IsElAttrSeparator(aAttrs[i]) && !IsElAttrValueMark(aAttrs[i]))
            ++i;
        const QStringView name = aAttrs.mid(start, i - start);
        QString value;
        if (i < n && IsElAttrValueMark(aAttrs[i])) {
            p = i + 1;
            const QChar quote = p < n ? aAttrs[p] : QChar();
            if (quote == u'"' || quote == u'\'') {
                ++p;
                for (;;) {
                    const qsizetype close = aAttrs.indexOf(quote, p);
                    if (close < 0) {
                        value += aAttrs.mid(p);
                        p = n;
                        break;
                    }
                    value += aAttrs.mid(p, close - p);
                    p = close + 1;
                    if (p >= n || aAttrs[p] != quote)
                        break;
                    value += quote; // a doubled quote
                    ++p;
                }
            } else {
                const qsizetype blank = aAttrs.indexOf(u' ', p);
                value = (blank < 0 ? aAttrs.mid(p) : aAttrs.mid(p, blank - p)).toString();
                p = blank < 0 ? n : blank + 1;
            }
        } else {
            p = i < n ? i + 1 : n;
        }
        if (name.compare(u"right", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            int right = value.trimmed().toInt(&ok);
            if (!ok)
                right = aNonNumberRight;
            if (right >= aLevel)
                return true;
        }
    }
    return false;
}

} // namespace

void TElContentAccess::TakeCurrentUserContent(const QString &aContent)
{
    CurrentUserOrgIDs = ContentOrgIDs ? ContentOrgIDs(aContent) : DefaultContentOrgIDs(aContent);
    if (CurrentUserMainOrgID != 0)
        CurrentUserOrgIDs.insert(CurrentUserMainOrgID);
}

QSet<Integer> DefaultContentOrgIDs(const QString &aContent)
{
    QSet<Integer> ids;
    const QString list = GetContentTagValue(QStringLiteral("other_companies"), aContent, QString());
    for (QStringView item : QStringView(list).split(u',')) {
        bool ok = false;
        const int id = item.trimmed().toInt(&ok);
        if (ok && id != 0)
            ids.insert(id);
    }
    return ids;
}

int ElContentAccessLevel(Integer aElID, const QString &aContent, const TElContentAccess &aAccess)
{
    if (!aAccess.HasCurrentUser)
        return 30;
    if (aElID == aAccess.CurrentUserID)
        return 0;
    QSet<Integer> orgs = aAccess.ContentOrgIDs ? aAccess.ContentOrgIDs(aContent) : DefaultContentOrgIDs(aContent);
    if (const auto known = aAccess.KnownMainOrgIDs.constFind(aElID); known != aAccess.KnownMainOrgIDs.constEnd())
        orgs.insert(*known);
    for (Integer org : std::as_const(orgs))
        if (aAccess.CurrentUserOrgIDs.contains(org))
            return 10;
    if (aAccess.PartnerIDs.contains(aElID))
        return 20;
    return 30;
}

QString RewriteElContent(const QString &aContent, int aAccessLevel, Int64 aNowUtc)
{
    static const QString editEnd = QStringLiteral("</edit>");
    const QStringView text(aContent);
    const qsizetype n = text.size();
    // Without the end of the editable part nothing counts as the head: every tag is judged
    // by its rights, so a content without the marker cannot carry private fields through.
    const qsizetype headEnd = aContent.indexOf(editEnd);
    QString result = headEnd < 0 ? QString() : aContent.left(headEnd);
    const TElClosingTags closing(text);
    qsizetype pos = headEnd < 0 ? 0 : headEnd + editEnd.size();
    qsizetype gt = -2; // the first ">" after the last tag start; -2: not looked for
    while (pos < n) {
        const qsizetype open = text.indexOf(u'<', pos);
        if (open < 0)
            break;
        // Tag starts only grow, so a ">" found for an earlier one serves until passed.
        if (gt == -2 || (gt >= 0 && gt <= open))
            gt = text.indexOf(u'>', open + 1);
        const qsizetype close = gt;
        if (close < 0)
            break; // no tag closes any more
        const QStringView inner = text.mid(open + 1, close - open - 1);
        const qsizetype blank = inner.indexOf(u' ');
        QStringView name = blank < 0 ? inner : inner.left(blank);
        const QStringView attrs = blank < 0 ? QStringView() : inner.mid(blank + 1);
        QStringView content;
        if (name.endsWith(u'/')) {
            name.chop(1);
            pos = close + 1;
        } else if (attrs.endsWith(u'/') || name.startsWith(u'?')) {
            pos = close + 1;
        } else {
            const qsizetype end = closing.Find(name, close + 1);
            if (end < 0) {
                pos = open + 1; // an unclosed tag is skipped
                continue;
            }
            content = text.mid(close + 1, end - close - 1);
            pos = end + name.size() + 3;
        }
        if (name.isEmpty() || name.startsWith(u'/'))
            continue;
        if (name.compare(u"private", Qt::CaseInsensitive) == 0)
            continue;
        // A tag is kept once, however many of its rights let the reader see it.
        if (ElAttributesAllow(attrs, aAccessLevel)) {
            result += u'<';
            result += name;
            result += u' ';
            result += attrs;
            result += u'>';
            result += content;
            result += u"</";
            result += name;
            result += u'>';
        }
    }
    result += QStringLiteral("<last_date_modified>") + QString::number(aNowUtc) + QStringLiteral("</last_date_modified>");
    result += editEnd;
    return result;
}

QString RewritePrivateSections(const QString &aContent, int aAccessLevel, Int64 aNowUtc)
{
    static const QString editEnd = QStringLiteral("</edit>");
    const QStringView text(aContent);
    const qsizetype n = text.size();
    const qsizetype headEnd = aContent.indexOf(editEnd);
    QString result = headEnd < 0 ? aContent : aContent.left(headEnd);
    const TElClosingTags closing(text);
    qsizetype pos = headEnd < 0 ? n : headEnd + editEnd.size();
    qsizetype gt = -2; // the first ">" after the last tag start; -2: not looked for
    while (pos < n) {
        const qsizetype open = text.indexOf(u'<', pos);
        if (open < 0)
            break;
        if (gt == -2 || (gt >= 0 && gt <= open))
            gt = text.indexOf(u'>', open + 1);
        const qsizetype close = gt;
        if (close < 0)
            break;
        const QStringView inner = text.mid(open + 1, close - open - 1);
        const qsizetype blank = inner.indexOf(u' ');
        QStringView name = blank < 0 ? inner : inner.left(blank);
        const QStringView attrs = blank < 0 ? QStringView() : inner.mid(blank + 1);
        if (name.endsWith(u'/') || attrs.endsWith(u'/') || name.startsWith(u'?')) {
            pos = close + 1; // nothing inside to show
            continue;
        }
        const qsizetype end = closing.Find(name, close + 1);
        if (end < 0) {
            pos = open + 1; // an unclosed tag is skipped
            continue;
        }
        pos = end + name.size() + 3;
        if (name.compare(u"private", Qt::CaseInsensitive) != 0)
            continue;
        // A section is shown once, however many of its rights let the reader see it; a right
        // that is no number shows it to its owner only.
        if (ElAttributesAllow(attrs, aAccessLevel, 0))
            result += text.mid(close + 1, end - close - 1);
    }
    result += QStringLiteral("<last_date_modified>") + QString::number(aNowUtc) + QStringLiteral("</last_date_modified>");
    result += editEnd;
    return result;
}

QString CorrectElContent(Integer aElID, const QString &aContent, const TElContentAccess &aAccess)
{
    return RewriteElContent(aContent, ElContentAccessLevel(aElID, aContent, aAccess), GetUTCUnixNow());
}
