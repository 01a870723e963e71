// A filled form template (its UTF-8 text) taken apart and previewed. Besides not crashing,
// it checks that the template is the text before the edit block, that values of plain names
// survive writing the edit block and reading it back, that the page stays within its bound,
// and that no tag of the page links to anything but a web page, a mail or a call.
#include "ZUD/Catalog/UnitDEPreview.h"

#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "platform/PlatformServices.h"
#include "tests/support/ScopedServices.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

bool IsPlainName(const QString &aName)
{
    for (const QChar c : aName)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return false;
    return !aName.isEmpty();
}

// An attribute's value with the entities a browser reads in it: the common named ones and
// numbered ones. Any other "&" stays and counts as a possible colon below.
QString DecodedValue(QStringView aValue)
{
    static const struct {
        const char *Name;
        char16_t Char;
    } kNamed[] = {{"&quot;", u'"'}, {"&amp;", u'&'}, {"&lt;", u'<'}, {"&gt;", u'>'}, {"&apos;", u'\''}};
    QString out;
    for (qsizetype i = 0; i < aValue.size(); ++i) {
        bool done = false;
        if (aValue.at(i) == QLatin1Char('&')) {
            for (const auto &n : kNamed) {
                if (aValue.mid(i).startsWith(QLatin1String(n.Name), Qt::CaseInsensitive)) {
                    out += QChar(n.Char);
                    i += qsizetype(qstrlen(n.Name)) - 1;
                    done = true;
                    break;
                }
            }
        }
        if (!done)
            out += aValue.at(i);
    }
    return out;
}

// Whether an address read from an attribute may open something else than a web page, a mail
// or a call, as a browser reads addresses: tabs and line breaks dropped, blanks and control
// characters trimmed, a scheme being a letter and letters, digits, "+", "-" or "." up to a
// ":". An "&" in that run may be an entity for the colon, so it counts as one.
bool IsForbiddenAddress(QStringView aValue)
{
    QString a;
    for (const QChar c : DecodedValue(aValue))
        if (c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            a += c.toLower();
    qsizetype k = 0;
    while (k < a.size() && a.at(k).unicode() <= 0x20)
        ++k;
    const qsizetype start = k;
    const auto isAlpha = [](QChar c) { return c.unicode() >= 'a' && c.unicode() <= 'z'; };
    if (k >= a.size() || !isAlpha(a.at(k)))
        return false;
    while (k < a.size() && (isAlpha(a.at(k)) || (a.at(k).isDigit() && a.at(k).unicode() < 128) || a.at(k) == QLatin1Char('+') ||
                            a.at(k) == QLatin1Char('-') || a.at(k) == QLatin1Char('.')))
        ++k;
    if (k >= a.size() || (a.at(k) != QLatin1Char(':') && a.at(k) != QLatin1Char('&')))
        return false;
    const QString scheme = a.mid(start, k - start);
    return a.at(k) == QLatin1Char('&') || !(scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                                             scheme == QLatin1String("mailto") || scheme == QLatin1String("tel"));
}

// Every "href" or "src" attribute of a tag of the page, read as a browser reads tags (a tag
// opens at "<" and a letter, a quoted value runs to its closing quote, past any ">"), opens an
// allowed address.
void CheckPageLinks(const QString &aHtml)
{
    const qsizetype size = aHtml.size();
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\f'); };
    qsizetype i = 0;
    while (i < size) {
        if (aHtml.at(i) != QLatin1Char('<') || i + 1 >= size) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        if (aHtml.at(j) == QLatin1Char('/'))
            ++j;
        if (j >= size || !(aHtml.at(j).unicode() < 128 && aHtml.at(j).isLetter())) {
            ++i;
            continue;
        }
        while (j < size && !isBlank(aHtml.at(j)) && aHtml.at(j) != QLatin1Char('/') && aHtml.at(j) != QLatin1Char('>'))
            ++j;
        while (j < size && aHtml.at(j) != QLatin1Char('>')) {
            if (isBlank(aHtml.at(j)) || aHtml.at(j) == QLatin1Char('/')) {
                ++j;
                continue;
            }
            const qsizetype nameFrom = j++;
            while (j < size && !isBlank(aHtml.at(j)) && aHtml.at(j) != QLatin1Char('/') && aHtml.at(j) != QLatin1Char('>') && aHtml.at(j) != QLatin1Char('='))
                ++j;
            const QString name = aHtml.mid(nameFrom, j - nameFrom).toLower();
            while (j < size && isBlank(aHtml.at(j)))
                ++j;
            if (j >= size || aHtml.at(j) != QLatin1Char('='))
                continue;
            ++j;
            while (j < size && isBlank(aHtml.at(j)))
                ++j;
            qsizetype from = j, to = j;
            if (j < size && (aHtml.at(j) == QLatin1Char('"') || aHtml.at(j) == QLatin1Char('\''))) {
                const QChar quote = aHtml.at(j);
                from = j + 1;
                to = aHtml.indexOf(quote, from);
                if (to < 0)
                    to = size;
                j = std::min(size, to + 1);
            } else {
                while (j < size && !isBlank(aHtml.at(j)) && aHtml.at(j) != QLatin1Char('>'))
                    ++j;
                to = j;
            }
            if (name == QLatin1String("href") || name == QLatin1String("src"))
                Check(!IsForbiddenAddress(QStringView(aHtml).mid(from, to - from)));
        }
        i = j + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices> services;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TDESkin skin(text);
    Check(text.startsWith(skin.Header()));
    Check(skin.IsSkin() == text.contains(QLatin1String("<edit ")));
    Check(skin.IsSkin() || skin.Header() == text);
    Check(skin.IndexOfTag(QStringLiteral("html"), true) < 0);

    // Values of plain names without markup come back from the edit block as they went.
    bool plain = true;
    qsizetype values = 0;
    for (int i = 0; i < skin.Count(); ++i) {
        const TDEOneTag *tag = skin.GetOneTagByIndex(i);
        Check(tag->TagName() == tag->TagName().toLower());
        Check(skin.IndexOfTag(tag->TagName(), true) == i);
        values += tag->TagValue().size();
        plain = plain && IsPlainName(tag->TagName()) && tag->TagName() != QLatin1String("edit") && !tag->TagValue().contains(QLatin1Char('<'));
    }
    if (plain) {
        TDESkin again(skin.FilledSkin());
        Check(again.IsSkin());
        Check(again.IsEqual(&skin));
    }

    QString html;
    BuildSkinPreviewHtml(&skin, html);
    Check(html.size() <= 1024 * 1024 + 8 * (skin.Header().size() + values));
    Check(!skin.Header().isEmpty() || html.isEmpty());
    CheckPageLinks(html);
    return 0;
}
