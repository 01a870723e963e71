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

// Every "href" or "src" attribute inside a tag of the page opens an allowed address.
void CheckPageLinks(const QString &aHtml)
{
    const QString lower = aHtml.toLower();
    qsizetype pos = 0;
    while (true) {
        const qsizetype lt = lower.indexOf(QLatin1Char('<'), pos);
        if (lt < 0)
            return;
        const qsizetype gt = lower.indexOf(QLatin1Char('>'), lt + 1);
        if (gt < 0)
            return;
        pos = gt + 1;
        const QStringView tag = QStringView(lower).mid(lt + 1, gt - lt - 1);
        for (const char *attr : {"href", "src"}) {
            for (qsizetype at = tag.indexOf(QLatin1String(attr)); at >= 0; at = tag.indexOf(QLatin1String(attr), at + 1)) {
                qsizetype j = at + qsizetype(qstrlen(attr));
                while (j < tag.size() && tag.at(j).isSpace())
                    ++j;
                if (j >= tag.size() || tag.at(j) != QLatin1Char('='))
                    continue;
                ++j;
                while (j < tag.size() && tag.at(j).isSpace())
                    ++j;
                if (j < tag.size() && (tag.at(j) == QLatin1Char('"') || tag.at(j) == QLatin1Char('\'')))
                    ++j;
                const QStringView value = tag.mid(j).trimmed();
                for (const char *bad : {"javascript:", "file:", "data:", "vbscript:", "callto:"})
                    Check(!value.startsWith(QLatin1String(bad)));
            }
        }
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
