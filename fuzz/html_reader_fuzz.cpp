// Notification pages, call-back messages and information panels come from the server in the
// markup dialect: any text must be read into view items, laid out, painted and turned into
// plain text without crashing, hanging or running the stack out. The first line of the input, when it
// begins with "?", holds the value bag as "<name>value</name>" elements.
#include "SDK/Controls/ControlsServices.h"
#include "SDK/HtmlParser.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFLine.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "platform/PlatformServices.h"
#include "tests/support/ScopedServices.h"

#include <QApplication>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

class TFuzzOwner : public TRFOwner
{
public:
    // Fixed metrics keep the run about the reader, not the font library.
    TFuzzOwner() { FStyles.SetMeasurer(std::make_unique<rftest::TFixedMeasurer>()); }
    TRFStyles *Styles() const override { return const_cast<TRFStyles *>(&FStyles); }
    Integer GetUrlID(const QString &aUrl) override { return AddUrl(aUrl); }
    Integer AddUrl(const QString &aUrl) override
    {
        FUrls << aUrl;
        return static_cast<Integer>(FUrls.size()) - 1;
    }

private:
    TRFStyles FStyles;
    QStringList FUrls;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The reader makes widgets for form inputs.
    static QApplication app(*argc, *argv);
    static kyttest::TScopedServices<TPlatformServices, TWindowServices, TControlsServices, TRichViewServices> services;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Hostile pages are large: anything a server could send in one notification is tried.
    if (size > 16 * 1024 * 1024)
        return 0;
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TTagAttribs bag;
    if (text.startsWith(QLatin1Char('?'))) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'));
        bag.SetContentAsXML(text.mid(1, nl < 0 ? -1 : nl - 1));
        text = nl < 0 ? QString() : text.mid(nl + 1);
    }

    // The tokenizer alone: every block is read and the end is reached.
    {
        THtmlParser p(text);
        qsizetype blocks = 0;
        while (!p.Eof()) {
            if (p.BlockType() == pbtTag || p.BlockType() == pbtClosedTag)
                (void)ParseHtmlColor(p.Attribs().GetValue(QStringLiteral("color")), clNone);
            p.Next();
            // A block is never read without using up content, and text is put back only
            // within the page's budget.
            if (++blocks > 5 * text.size() + (1 << 20) + 16)
                std::abort();
        }
    }
    (void)HtmlToPlainText(text);

    // The whole reader into a container, laid out at two widths.
    TFuzzOwner owner;
    TRFIDiv root(nullptr);
    root.SetOwner(&owner);
    TRFHtmlParser reader;
    reader.SetItems(&root);
    reader.SetValues(&bag);
    // A caller's handler takes hidden inputs; everything else is built by the reader.
    reader.OnHTMLInputHandler = [](const QString &aType, TRFHtmlParser *aParser, TRFItems *aItems, bool &aDone) {
        if (aType != QLatin1String("hidden"))
            return;
        if (aParser->Values())
            aItems->AddText(aParser->Values()->GetValue(aParser->parser()->Attribs().GetValue(QStringLiteral("name"))), 0,
                            -1, false);
        aDone = true;
    };
    reader.LoadHtml(text, false);
    root.AddLine(clRed, false);
    for (Integer width : {17, 240}) {
        TRFFormatObj f;
        f.FWidth = width;
        f.FStyles = owner.Styles();
        root.Format(f);
    }
    // Painted whole at the last width, as a view as tall as the page would: every item is
    // drawn once.
    TBitmap bmp(240, 320);
    TDrawRec rec;
    rec.ClientWidth = 240;
    rec.ClientHeight = std::max<Integer>(root.GetHeight(), 320);
    rec.Styles = owner.Styles();
    root.Draw(bmp.Canvas(), rec);
    return 0;
}
