// Reading a page of 60 000 runs, each in a colour of its own, into rich items: the markup
// reader with the style table it derives a text style in for every colour (the table's
// bound makes most of them fall back), against Qt's rich-text reader (a QTextDocument) on the
// same page. Each run is a word with its blank inside the tag: our reader keeps no blanks
// between two tags, so a page "<font>a</font> <font>b</font>" would read as other text than
// in Qt. Once, untimed, before ours' runs, both reads are compared: the same text, and each
// character in the same colour, except that once our table is full a run takes the default
// style's colour.
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/ui/Graphics.h"

#include <benchmark/benchmark.h>

#include <QBrush>
#include <QColor>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QString>

#include <memory>
#include <vector>

namespace {

constexpr int kRuns = 60000;

const QString &ColourPage()
{
    static const QString page = [] {
        QString s;
        for (int i = 0; i < kRuns; ++i)
            s += QStringLiteral("<font color=\"#%1\">слово </font>").arg(i * 7 + 1, 6, 16, QLatin1Char('0'));
        return s;
    }();
    return page;
}

// What a page reads into: its text (a paragraph break as '\n') and the colour of each of its
// characters.
struct TColouredText
{
    QString Text;
    std::vector<QRgb> Colours;

    void Add(const QString &aText, QRgb aColour)
    {
        Text += aText;
        Colours.insert(Colours.end(), static_cast<size_t>(aText.size()), aColour);
    }
};

void CollectItems(const TRFItems &aItems, const TRFStyles &aStyles, TColouredText &aOut)
{
    for (Integer i = 0; i < aItems.Count(); ++i) {
        TRFItem *item = aItems.GetItemByIndex(i);
        if (TRFItems *inner = item->AsItems()) {
            if (!aOut.Text.isEmpty())
                aOut.Add(QStringLiteral("\n"), 0);
            CollectItems(*inner, aStyles, aOut);
        } else if (item->AsText()) {
            aOut.Add(item->Text(), TColorToQColor(aStyles.TextStyles()[static_cast<size_t>(item->StyleNo())].Color).rgb());
        }
    }
}

// Ours: the root's text items in their styles' colours.
TColouredText OursRead(const TRFIDiv &aRoot, const TRFStyles &aStyles)
{
    TColouredText out;
    CollectItems(aRoot, aStyles, out);
    return out;
}

// The document's fragments in their foreground colours (black where a fragment sets none).
TColouredText DocumentRead(const QTextDocument &aDoc)
{
    TColouredText out;
    for (QTextBlock b = aDoc.begin(); b.isValid(); b = b.next()) {
        if (b != aDoc.begin())
            out.Add(QStringLiteral("\n"), 0);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            out.Add(f.text(), cf.hasProperty(QTextFormat::ForegroundBrush) ? cf.foreground().color().rgb()
                                                                           : QColor(Qt::black).rgb());
        }
    }
    return out;
}

// Both read the same text, each character in the same colour, except that once our table is
// full a run's colour falls back to the default style's.
QString CompareReads(const TColouredText &aOurs, const TColouredText &aDoc, bool aTableFull, QRgb aFallback)
{
    if (aOurs.Text != aDoc.Text)
        return QStringLiteral("the texts differ (%1 and %2 characters) [%3] [%4]").arg(aOurs.Text.size()).arg(aDoc.Text.size()).arg(aOurs.Text.left(40), aDoc.Text.left(40));
    for (size_t i = 0; i < aOurs.Colours.size(); ++i) {
        if (aOurs.Colours[i] == aDoc.Colours[i])
            continue;
        if (!aTableFull || aOurs.Colours[i] != aFallback)
            return QStringLiteral("character %1 has colour %2 in ours, %3 in the document")
                .arg(i)
                .arg(aOurs.Colours[i], 8, 16)
                .arg(aDoc.Colours[i], 8, 16);
    }
    return QString();
}

class TPageOwner : public TRFOwner
{
public:
    TRFStyles *Styles() const override { return FStyles.get(); }
    std::unique_ptr<TRFStyles> FStyles = std::make_unique<TRFStyles>();
};

void BM_MarkupColours60k_ours(benchmark::State &aState)
{
    const QString &page = ColourPage();
    size_t styles = 0;
    {
        // Once, untimed: ours reads what Qt's reader reads.
        TPageOwner owner;
        TRFIDiv root(nullptr);
        root.SetOwner(&owner);
        LoadHtmlToItems(&root, page, nullptr);
        QTextDocument doc;
        doc.setHtml(page);
        const TRFStyles &st = *owner.FStyles;
        const QString error = CompareReads(OursRead(root, st), DocumentRead(doc),
                                           static_cast<Integer>(st.TextStyles().size()) >= RFMaxTextStyles,
                                           TColorToQColor(st.TextStyles()[0].Color).rgb());
        if (!error.isEmpty()) {
            aState.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    for (auto _ : aState) {
        TPageOwner owner;
        TRFIDiv root(nullptr);
        root.SetOwner(&owner);
        LoadHtmlToItems(&root, page, nullptr);
        styles = owner.FStyles->TextStyles().size();
        benchmark::DoNotOptimize(root.Count());
    }
    aState.counters["styles"] = static_cast<double>(styles);
    aState.counters["chars"] = static_cast<double>(page.size());
}
BENCHMARK(BM_MarkupColours60k_ours)->Name("BM_MarkupColours60k/ours")->Unit(benchmark::kMillisecond);

void BM_MarkupColours60k_baseline(benchmark::State &aState)
{
    const QString &page = ColourPage();
    for (auto _ : aState) {
        QTextDocument doc;
        doc.setHtml(page);
        benchmark::DoNotOptimize(doc.characterCount());
    }
}
BENCHMARK(BM_MarkupColours60k_baseline)->Name("BM_MarkupColours60k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
