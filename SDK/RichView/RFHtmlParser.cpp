#include "SDK/RichView/RFHtmlParser.h"

#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFStyles.h"

#include <array>
#include <exception>

namespace {

// Paragraphs inside paragraphs are built by nested calls; deeper ones than this are read
// as plain content of the innermost, so a hostile page cannot run the stack out.
constexpr Integer MaxParaDepth = 32;

constexpr std::array<Integer, 7> StyleSizes{8, 10, 12, 14, 18, 24, 36};

bool IsLinkWordStart(const QString &aText, qsizetype aPos)
{
    const QStringView rest = QStringView(aText).mid(aPos);
    return rest.startsWith(u"www.", Qt::CaseInsensitive) || rest.startsWith(u"http://", Qt::CaseInsensitive) ||
           rest.startsWith(u"https://", Qt::CaseInsensitive);
}

bool IsWordEnd(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
           c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"');
}

// Our own small writer: plain text, with words that begin with a web address prefix as
// links of the view (the address is the word itself).
void DefaultAddTextWithLinks(TRFItems *aItems, const QString &aText, Integer aStyleNo, bool aFromNewLine, bool,
                             Integer aLinkID, bool)
{
    if (!aItems || aText.isEmpty())
        return;
    if (aLinkID >= 0) {
        aItems->AddText(aText, aStyleNo, aLinkID, aFromNewLine);
        return;
    }
    TRFOwner *owner = aItems->Owner();
    bool fromNewLine = aFromNewLine;
    qsizetype plainStart = 0;
    qsizetype i = 0;
    const qsizetype n = aText.size();
    auto flushPlain = [&](qsizetype aEnd) {
        if (aEnd > plainStart) {
            aItems->AddText(aText.mid(plainStart, aEnd - plainStart), aStyleNo, -1, fromNewLine);
            fromNewLine = false;
        }
    };
    while (i < n) {
        const bool wordStart = i == 0 || IsWordEnd(aText[i - 1]);
        if (!wordStart || !IsLinkWordStart(aText, i)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && !IsWordEnd(aText[end]))
            ++end;
        // A sentence's full stop or comma after an address is not part of it.
        while (end > i && QStringLiteral(".,;:!?)").contains(aText[end - 1]))
            --end;
        flushPlain(i);
        const QString url = aText.mid(i, end - i);
        const Integer id = owner ? owner->GetUrlID(url) : -1;
        aItems->AddText(url, aStyleNo, id, fromNewLine);
        fromNewLine = false;
        plainStart = end;
        i = end;
    }
    flushPlain(n);
}

TRFAddTextWithLinksProc &AddTextWithLinksProc()
{
    static TRFAddTextWithLinksProc proc = DefaultAddTextWithLinks;
    return proc;
}

} // namespace

TRFAddTextWithLinksProc SetRFAddTextWithLinksProc(TRFAddTextWithLinksProc aProc)
{
    TRFAddTextWithLinksProc old = AddTextWithLinksProc();
    AddTextWithLinksProc() = aProc ? std::move(aProc) : TRFAddTextWithLinksProc(DefaultAddTextWithLinks);
    return old;
}

void RFAddTextWithLinks(TRFItems *aItems, const QString &aText, Integer aStyleNo, bool aFromNewLine, bool aSmileys,
                        Integer aLinkID, bool aEmoji)
{
    AddTextWithLinksProc()(aItems, aText, aStyleNo, aFromNewLine, aSmileys, aLinkID, aEmoji);
}

TRFAlign ParseHtmlAlign(const QString &aText, TRFAlign aDefault)
{
    if (aText.isEmpty())
        return aDefault;
    if (aText.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0)
        return rfaRight;
    if (aText.compare(QLatin1String("center"), Qt::CaseInsensitive) == 0)
        return rfaCenter;
    return rfaLeft;
}

TRFVAlign ParseHtmlVAlign(const QString &aText, TRFVAlign aDefault)
{
    if (aText.isEmpty())
        return aDefault;
    if (aText.compare(QLatin1String("bottom"), Qt::CaseInsensitive) == 0)
        return rfvaBottom;
    if (aText.compare(QLatin1String("center"), Qt::CaseInsensitive) == 0 ||
        aText.compare(QLatin1String("middle"), Qt::CaseInsensitive) == 0)
        return rfvaCenter;
    return rfvaTop;
}

// ------------------------------------------------------------------------- TRFHtmlParser

TRFHtmlParser::~TRFHtmlParser() = default;

void TRFHtmlParser::SetItems(TRFItems *aValue)
{
    FItems = aValue;
    FRFControl = aValue ? dynamic_cast<TRFControl *>(aValue->Owner()) : nullptr;
}

TRFOwner *TRFHtmlParser::Owner() const
{
    if (FItems && FItems->Owner())
        return FItems->Owner();
    return FRFControl;
}

TRFStyles *TRFHtmlParser::Styles() const
{
    TRFOwner *owner = Owner();
    return owner ? owner->Styles() : nullptr;
}

Integer TRFHtmlParser::_currHtmlFontSize()
{
    TRFStyles *styles = Styles();
    if (!styles) {
        Log(QStringLiteral("TRFHtmlParser.getFontSize _currHtmlFontSize no styles!!!"));
        return 0;
    }
    const Integer s = styles->CurrTextStyle().Size;
    for (size_t i = 0; i + 1 < StyleSizes.size(); ++i) {
        const Integer lo = StyleSizes[i];
        const Integer hi = StyleSizes[i + 1];
        if (lo <= s && s <= hi)
            return static_cast<Integer>(hi - s <= s - lo ? i + 2 : i + 1);
    }
    return 7;
}

Integer TRFHtmlParser::getFontSize(const TTagAttribs &aAttribs)
{
    if (!aAttribs.GetIsAttrPresent(QStringLiteral("size")))
        return -1;
    QString text = aAttribs.GetValue(QStringLiteral("size")).trimmed();
    int sign = 0;
    if (text.startsWith(QLatin1Char('+')))
        sign = 1;
    else if (text.startsWith(QLatin1Char('-')))
        sign = -1;
    if (sign != 0)
        text.remove(0, 1);
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        return -1;
    if (sign == 0)
        return HtmlFontSizeToStyleSize(n);
    const qint64 html = static_cast<qint64>(_currHtmlFontSize()) + sign * static_cast<qint64>(n);
    return HtmlFontSizeToStyleSize(static_cast<int>(std::clamp<qint64>(html, 0, 8)));
}

void TRFHtmlParser::LoadHtml(const QString &aContent, bool aRunFromat)
{
    if (!FItems && FRFControl)
        FItems = FRFControl->Items();
    TRFStyles *styles = Styles();
    if (!styles || !FItems) {
        Log(QStringLiteral("TRFHtmlParser.LoadHtml no styles !!!"));
        FValues = nullptr;
        return;
    }
    FCurrLinkID = -1;
    FCurrStyle = 0;
    FDepth = 0;
    styles->SetCurrStyleNo(nullptr, 0);
    styles->StartGroup();
    try {
        FParser = std::make_unique<THtmlParser>(aContent);
        while (!FParser->Eof()) {
            DefHandler(FItems);
            FParser->Next();
        }
    } catch (...) {
        LogException(QStringLiteral("TRFHtmlParser.LoadHtml"), std::current_exception());
    }
    styles->EndAllGroup();
    FValues = nullptr;
    FParser.reset();
    if (aRunFromat && FRFControl) {
        try {
            FRFControl->Format(false);
        } catch (...) {
            LogException(QStringLiteral("TRFHtmlParser.LoadHtml format"), std::current_exception());
        }
    }
}

void TRFHtmlParser::SkipUpTo(const QString &aClosingTag)
{
    while (!FParser->Eof() && !FParser->TagIs(aClosingTag))
        FParser->Next();
}

void TRFHtmlParser::DefHandler(TRFItems *aItems)
{
    TRFStyles *styles = Styles();
    if (!styles) {
        Log(QStringLiteral("TRFHtmlParser.DefHandler no styles!!!"));
        return;
    }
    THtmlParser &p = *FParser;
    if (p.BlockType() == pbtText) {
        if (FCurrLinkID >= 0)
            aItems->AddText(p.Text(), styles->CurrStyleNo(), FCurrLinkID, false);
        else
            RFAddTextWithLinks(aItems, p.Text(), styles->CurrStyleNo(), false, false, -1, false);
        return;
    }
    if (p.BlockType() != pbtTag && p.BlockType() != pbtClosedTag)
        return;
    const QString &tag = p.TagName();
    const TTagAttribs &attrs = p.Attribs();
    if (tag == QLatin1String("a")) {
        TRFOwner *owner = aItems->Owner() ? aItems->Owner() : Owner();
        FCurrLinkID = owner ? owner->AddUrl(attrs.GetValue(QStringLiteral("href"))) : -1;
    } else if (tag == QLatin1String("/a")) {
        FCurrLinkID = -1;
    } else if (tag == QLatin1String("font")) {
        styles->StartFontTag(attrs.GetValue(QStringLiteral("face")), getFontSize(attrs),
                             ParseHtmlColor(attrs.GetValue(QStringLiteral("color")), clNone));
    } else if (tag == QLatin1String("/font")) {
        styles->EndFontTag();
    } else if (tag == QLatin1String("b") || tag == QLatin1String("strong")) {
        styles->StartTag(stkBold, 1);
    } else if (tag == QLatin1String("/b") || tag == QLatin1String("/strong")) {
        styles->EndTag(stkBold);
    } else if (tag == QLatin1String("i") || tag == QLatin1String("em")) {
        styles->StartTag(stkItalic, 1);
    } else if (tag == QLatin1String("/i") || tag == QLatin1String("/em")) {
        styles->EndTag(stkItalic);
    } else if (tag == QLatin1String("u")) {
        styles->StartTag(stkUnderline, 1);
    } else if (tag == QLatin1String("/u")) {
        styles->EndTag(stkUnderline);
    } else if (tag == QLatin1String("s") || tag == QLatin1String("del") || tag == QLatin1String("strike")) {
        styles->StartTag(stkStrike, 1);
    } else if (tag == QLatin1String("/s") || tag == QLatin1String("/del") || tag == QLatin1String("/strike")) {
        styles->EndTag(stkStrike);
    } else if (tag == QLatin1String("br")) {
        aItems->AddText(QStringLiteral("\r\n"), FCurrStyle, FCurrLinkID, false);
    } else if (tag == QLatin1String("p") ||
               (tag.size() == 2 && tag[0] == QLatin1Char('h') && tag[1] >= QLatin1Char('1') && tag[1] <= QLatin1Char('6'))) {
        ParaHandler(aItems);
    } else if (tag == QLatin1String("pre")) {
        PreHandler(aItems);
    } else if (tag == QLatin1String("body")) {
        BodyHandler();
    } else if (tag == QLatin1String("head")) {
        SkipUpTo(QStringLiteral("/head"));
    } else if (tag == QLatin1String("hideifempty")) {
        const QString name = attrs.GetValue(QStringLiteral("tagname"));
        const QString raw = p.CutRawUpTo(QStringLiteral("</hideifempty>"));
        if (FValues && !FValues->GetValue(name).isEmpty())
            p.PutBack(raw);
    } else if (tag == QLatin1String("input")) {
        InputHandler(aItems, attrs.GetValue(QStringLiteral("type")).toLower());
    } else if (tag == QLatin1String("select")) {
        InputHandler(aItems, QStringLiteral("select"));
    }
    // Anything else (and the tables, lists and pictures this view has no items for) is skipped.
}

void TRFHtmlParser::InputHandler(TRFItems *aItems, const QString &aInputType)
{
    bool done = false;
    if (OnHTMLInputHandler) {
        try {
            OnHTMLInputHandler(aInputType, this, aItems, done);
        } catch (...) {
            LogException(QStringLiteral("TRFHtmlParser.InputHandler"), std::current_exception());
        }
    }
    // An unhandled list's options are not text of the page.
    if (!done && aInputType == QLatin1String("select") && FParser->TagIs(QStringLiteral("select")))
        SkipUpTo(QStringLiteral("/select"));
}

void TRFHtmlParser::ParaHandler(TRFItems *aItems)
{
    TRFStyles *styles = Styles();
    if (!styles) {
        Log(QStringLiteral("TRFHtmlParser.ParaHandler no styles !!!"));
        return;
    }
    if (FDepth >= MaxParaDepth)
        return;
    THtmlParser &p = *FParser;
    const QString tag = p.TagName();
    // Headings are bold and step down the HTML sizes from 6 (h1) to 1 (h6), so that h3 and
    // above stand out from paragraph text; p opens size 0, which the font layer draws at its
    // default height (between HTML sizes 2 and 3).
    Integer size = 0;
    const bool heading = tag.size() == 2 && tag[0] == QLatin1Char('h');
    if (heading) {
        const int level = tag[1].unicode() - '0';
        size = HtmlFontSizeToStyleSize(std::max(1, 7 - level));
    }
    TRFParaStyle para = styles->GetParaStyle(0);
    para.Align = ParseHtmlAlign(p.Attribs().GetValue(QStringLiteral("align")), rfaNone);
    para.Margin = TRect(0, 14, 0, 0);
    // Equal records share one id: the table outlives the pages loaded into it.
    const Integer paraID = styles->AddParaStyle(para, true);
    TRFItems *container = aItems->AddParagraph(paraID);
    const QString closing = QLatin1Char('/') + tag;
    styles->StartTag(stkSize, size);
    if (heading)
        styles->StartTag(stkBold, 1);
    const auto close = [&] {
        --FDepth;
        if (heading)
            styles->EndTag(stkBold);
        styles->EndTag(stkSize);
    };
    ++FDepth;
    try {
        p.Next();
        while (!p.Eof() && !p.TagIs(closing)) {
            DefHandler(container);
            p.Next();
        }
    } catch (...) {
        close();
        throw;
    }
    close();
}

void TRFHtmlParser::PreHandler(TRFItems *aItems)
{
    const QString raw = FParser->CutRawUpTo(QStringLiteral("</pre>"));
    TRFItems *container = aItems->AddParagraph(-1);
    container->AddText(raw, 1, -1, false);
}

void TRFHtmlParser::BodyHandler()
{
    TRFStyles *styles = Styles();
    // The shared table serves every view of the program: a page never restyles it.
    if (!styles || styles == GetDefRFStyles())
        return;
    try {
        const TTagAttribs &attrs = FParser->Attribs();
        if (attrs.GetIsAttrPresent(QStringLiteral("align")) && FRFControl && FRFControl->Items()) {
            if (PRFParaStyle ps = FRFControl->setLocalParaStyleFor(FRFControl->Items()))
                ps->Align = ParseHtmlAlign(attrs.GetValue(QStringLiteral("align")), rfaNone);
        }
        TRFTextStyle st = styles->GetTextStyleRec(0);
        const QString face = attrs.GetValue(QStringLiteral("face"));
        if (!face.isEmpty()) {
            const QString name = TRFStyles::GetFirstExistFontName(face);
            if (!name.isEmpty())
                st.FontID = styles->GetFontID(name);
        }
        const Integer size = getFontSize(attrs);
        if (size > 0)
            st.Size = std::max<Integer>(size, 12);
        if (attrs.GetIsAttrPresent(QStringLiteral("color")))
            st.Color = ParseHtmlColor(attrs.GetValue(QStringLiteral("color")), st.Color);
        styles->SetTextStyle(0, st);
        if (attrs.GetIsAttrPresent(QStringLiteral("bgcolor")) && FRFControl)
            FRFControl->SetColor(ParseHtmlColor(attrs.GetValue(QStringLiteral("bgcolor")), FRFControl->Color()));
        const Integer current = styles->CurrStyleNo();
        styles->Changed();
        styles->SetCurrStyleNo(nullptr, current);
    } catch (...) {
    }
}

// ------------------------------------------------------------------------- unit routines

void LoadHtmlToItems(TRFItems *aItems, const QString &aHtml, TTagAttribs *aAttribs)
{
    if (!aItems)
        return;
    TRFHtmlParser parser;
    parser.SetItems(aItems);
    parser.SetValues(aAttribs);
    parser.LoadHtml(aHtml, false);
}

void LoadHtmlToItems(TRFControl *aControl, const QString &aHtml, TTagAttribs *aAttribs)
{
    if (!aControl)
        return;
    LoadHtmlToItems(aControl->Items(), aHtml, aAttribs);
}
