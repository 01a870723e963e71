#include "SDK/RichView/RFBBCode.h"

#include "SDK/BBCodeStyleRec.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"

#include <QByteArray>
#include <QImage>

#include <exception>

namespace {

// The text style of a style state over a base style (the base id itself when nothing
// differs, so that plain text keeps the caller's style).
Integer BBStyleOf(TRFStyles *aStyles, const TRFTextStyle &aBase, Integer aBaseStyle, const TBBCodeStyleRec &aRec)
{
    if (!aStyles)
        return aBaseStyle;
    TRFTextStyle st = aBase;
    unsigned fs = aBase.Style;
    if (aRec.BoldCount > 0)
        fs |= fsBold;
    if (aRec.ItalicCount > 0)
        fs |= fsItalic;
    if (aRec.UnderlineCount > 0)
        fs |= fsUnderline;
    if (aRec.StrikeoutCount > 0)
        fs |= fsStrikeOut;
    st.Style = fs;
    if (!aRec.FontColors.empty())
        st.Color = aRec.FontColors.back();
    if (!aRec.BgColors.empty())
        st.BackColor = aRec.BgColors.back();
    if (!aRec.FontSizes.empty())
        st.Size = aBase.Size + (aRec.FontSizes.back() - aRec.DefSize);
    if (st.Style == aBase.Style && st.Color == aBase.Color && st.BackColor == aBase.BackColor && st.Size == aBase.Size)
        return aBaseStyle;
    return aStyles->AddTextStyle(st, true);
}

void BBInitStyleRec(TBBCodeStyleRec &aRec, TRFStyles *aStyles, Integer aStyleNo, TRFTextStyle &aBase)
{
    InitBBCodeStyle(aRec);
    if (!aStyles)
        return;
    aBase = aStyles->GetTextStyleRec(aStyleNo);
    aRec.DefSize = aBase.Size;
    aRec.DefFontColor = aBase.Color;
}

// A source a received text may name: a web picture or an inline one. Local, network and
// device paths, our own resources and attachment keys are never taken from received text.
bool IsBBPictureSourceAllowed(const QString &aSource)
{
    return aSource.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           aSource.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// "data:[type][;base64],payload" decoded to a picture; null when it is none.
QImage DecodeBBDataPicture(const QString &aSource)
{
    const qsizetype comma = aSource.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    const QString head = aSource.mid(5, comma - 5);
    const QByteArray payload = aSource.mid(comma + 1).trimmed().toLatin1();
    const QByteArray data = head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                                ? QByteArray::fromBase64(payload)
                                : QByteArray::fromPercentEncoding(payload);
    QImage img;
    img.loadFromData(data);
    return img;
}

// What one text may still add to its view. Items cost a few hundred bytes each, so a
// message of tabs, smileys or style runs would hold a view item per character or two (a
// message of 100 KB took 16 MB); past this many items the rest of the text is one run in the
// style in force: its words stay, its looks and pictures go.
constexpr Integer kBBMaxItems = 4096;
// Plain text goes to the writer with links in pieces of about this many characters, so that
// the count is looked at before each piece.
constexpr qsizetype kBBPiece = 1024;

struct TBBItemBudget
{
    Integer Left = kBBMaxItems;
    bool Spent() const { return Left <= 0; }
};

// The text without tab runs, which would each be an item of their own; built in one pass (a
// replace in place moves the rest of the text for every batch of tabs).
QString BBUntabbed(QStringView aText)
{
    QString out;
    out.reserve(aText.size() + 3 * aText.count(QLatin1Char('\t')));
    for (const QChar c : aText) {
        if (c == QLatin1Char('\t'))
            out += QLatin1String("    ");
        else
            out += c;
    }
    return out;
}

// Adds a text that may hold tabs (every tab run is an item), in runs while the budget
// lasts and as one untabbed run after.
void AddBBTextWithin(TRFItems *aTo, QStringView aText, Integer aStyle, Integer aLinkID, bool aFromNewLine,
                     TBBItemBudget &aBudget)
{
    if (aText.isEmpty())
        return;
    // Where the runs the budget allows end: every change between tab and text starts one.
    qsizetype cut = 0;
    Integer runs = 0;
    const qsizetype n = aText.size();
    while (cut < n && runs < aBudget.Left) {
        const bool tab = aText[cut] == QLatin1Char('\t');
        while (cut < n && (aText[cut] == QLatin1Char('\t')) == tab)
            ++cut;
        ++runs;
    }
    const Integer before = aTo->Count();
    if (cut > 0)
        aTo->AddText(aText.left(cut).toString(), aStyle, aLinkID, aFromNewLine);
    if (cut < n)
        aTo->AddText(BBUntabbed(aText.mid(cut)), aStyle, aLinkID, aFromNewLine && cut == 0);
    aBudget.Left -= aTo->Count() - before;
}

// Where a piece of plain text from aFrom ends: at a line break or blank near the piece's
// length, so that a link or a smiley code is not cut; never inside a surrogate pair.
qsizetype BBPieceEnd(QStringView aText, qsizetype aFrom)
{
    const qsizetype n = aText.size();
    if (n - aFrom <= kBBPiece)
        return n;
    qsizetype end = aFrom + kBBPiece;
    for (qsizetype k = end; k > aFrom + kBBPiece / 2; --k)
        if (aText[k - 1] == QLatin1Char('\n') || aText[k - 1] == QLatin1Char(' ')) {
            return k;
        }
    if (aText[end].isLowSurrogate())
        --end;
    return end;
}

// Adds text runs of highlighted code without links, smileys or emoji, the escaped brackets
// written back as brackets.
void AddBBCodeRun(TRFItems *aTarget, QString &aRun, Integer aStyle, bool &aFromNewLine, TBBItemBudget &aBudget)
{
    if (aRun.isEmpty())
        return;
    AddBBTextWithin(aTarget, FixBBCodeBrackets(aRun), aStyle, -1, aFromNewLine, aBudget);
    aFromNewLine = false;
    aRun.clear();
}

// Highlighted code into a paragraph: with a palette, "[sN]" switches among the palette's
// styles (style 0 is the code style); without one the code is BBCode of style tags.
// Once the budget is spent the switches are dropped and the rest of the code is one run.
void AddColouredCode(TRFItems *aPara, TRFStyles *aStyles, Integer aCodeStyle, const QString &aPalette, const QString &aCode,
                     TBBItemBudget &aBudget)
{
    TRFTextStyle base;
    TBBCodeStyleRec rec;
    BBInitStyleRec(rec, aStyles, aCodeStyle, base);
    std::vector<Integer> styles{aCodeStyle};
    if (!aPalette.isEmpty()) {
        for (QString line : aPalette.split(QLatin1Char('\r'))) {
            line.remove(QLatin1Char('\n'));
            TBBCodeStyleRec lineRec;
            BBInitStyleRec(lineRec, aStyles, aCodeStyle, base);
            const QStringView lineView(line);
            qsizetype p = 0;
            QStringView plain, tag;
            while (p < lineView.size() && CutNextBBTagAt(lineView, p, 0, plain, tag))
                ApplyBBCodeStyleTag(tag.toString(), lineRec, bbsAll);
            styles.push_back(BBStyleOf(aStyles, base, aCodeStyle, lineRec));
        }
    }
    Integer style = aCodeStyle;
    bool fromNewLine = false;
    QString run;
    const QStringView code(aCode);
    qsizetype pos = 0;
    QStringView plain, tagView;
    while (pos < code.size()) {
        const bool hasTag = CutNextBBTagAt(code, pos, 0, plain, tagView);
        run += plain;
        if (!hasTag)
            break;
        const QString tag = tagView.toString();
        if (!aPalette.isEmpty()) {
            if (tag.startsWith(QLatin1Char('s'))) {
                bool ok = false;
                const int n = tag.mid(1).toInt(&ok);
                if (ok && n >= 0 && n < static_cast<int>(styles.size()) && tag.size() > 1 && tag[1].isDigit() &&
                    !aBudget.Spent()) {
                    AddBBCodeRun(aPara, run, style, fromNewLine, aBudget);
                    style = styles[static_cast<size_t>(n)];
                }
                continue;
            }
        } else if (ApplyBBCodeStyleTag(tag, rec, bbsAll)) {
            if (!aBudget.Spent()) {
                AddBBCodeRun(aPara, run, style, fromNewLine, aBudget);
                style = BBStyleOf(aStyles, base, aCodeStyle, rec);
            }
            continue;
        }
        run += QLatin1Char('[') + tag + QLatin1Char(']');
    }
    AddBBCodeRun(aPara, run, style, fromNewLine, aBudget);
}

struct TBBLayout
{
    TRFItems *Target = nullptr;
    TRFStyles *Styles = nullptr;
    TRFTextStyle Base;
    Integer BaseStyle = 0;
    unsigned Features = 0;
    bool Smileys = false;
    bool Emoji = false;
    Integer LinkID = -1;
    bool FromNewLine = false;
    TBBCodeStyleRec Rec;
    Integer Style = 0;
    QString Buffer;
    TBBItemBudget *Budget = nullptr;

    // The plain text so far through the writer with links, a piece at a time while the
    // budget lasts; what is left after it as one run.
    void Flush()
    {
        if (Buffer.isEmpty())
            return;
        const QStringView text(Buffer);
        qsizetype at = 0;
        while (at < text.size() && !Budget->Spent()) {
            const qsizetype end = BBPieceEnd(text, at);
            const Integer before = Target->Count();
            RFAddTextWithLinks(Target, at == 0 && end == text.size() ? Buffer : text.mid(at, end - at).toString(), Style,
                               FromNewLine, Smileys, LinkID, Emoji);
            Budget->Left -= Target->Count() - before;
            FromNewLine = false;
            at = end;
        }
        AddBBTextWithin(Target, text.mid(at), Style, LinkID, FromNewLine, *Budget);
        FromNewLine = false;
        Buffer.clear();
    }

    void Picture(const QString &aSource)
    {
        try {
            auto *view = dynamic_cast<TRFControl *>(Target->OwnerControl());
            const QString source = aSource.trimmed();
            if (!view || !view->NormalPicList() || source.isEmpty())
                return;
            TRFPictureList *list = view->NormalPicList();
            Integer index = -1;
            if (source.startsWith(QLatin1String("data:"))) {
                QImage img = DecodeBBDataPicture(source);
                if (img.isNull())
                    return;
                index = list->AddPicture(source, std::make_unique<TRFImagePicture>(std::move(img)));
            } else if (IsBBPictureSourceAllowed(source)) {
                index = list->AddPictureByName(source);
            }
            if (index < 0)
                return;
            Target->AddPicture(index, list, LinkID, rfvaNone, QString(), false);
            --Budget->Left;
        } catch (...) {
            // A picture that cannot be shown is left out; the text goes on.
        }
    }

    void CodeBlock(const QString &aLanguage, QString aBlock)
    {
        if (Buffer.endsWith(QLatin1Char('\n')))
            Buffer.chop(1);
        if (Buffer.endsWith(QLatin1Char('\r')))
            Buffer.chop(1);
        Flush();
        qsizetype lead = 0;
        while (lead < aBlock.size() && (aBlock[lead] == QLatin1Char('\t') || aBlock[lead] == QLatin1Char('\r') ||
                                        aBlock[lead] == QLatin1Char('\n') || aBlock[lead] == QLatin1Char(' ')))
            ++lead;
        aBlock.remove(0, lead);
        if (aBlock.endsWith(QLatin1Char('\n')))
            aBlock.chop(1);
        if (aBlock.endsWith(QLatin1Char('\r')))
            aBlock.chop(1);
        const bool defaultTable = Styles && Styles == GetDefRFStyles();
        TRichViewServices *set = TRichViewServices::Current();
        const Integer paraStyle = defaultTable && set ? set->CodeParaStyle : 0;
        const Integer codeStyle = defaultTable && set ? set->CodeTextStyle : 0;
        const Integer headerStyle = defaultTable && set ? set->CodeHeaderStyle : 0;
        QString language = aLanguage;
        QString palette;
        QString code = aBlock;
        const bool coloured = !language.isEmpty() && !Budget->Spent() && HighlightCodeBlock(language, palette, code);
        if (!language.isEmpty())
            Target->AddText(QStringLiteral("Код ") + language + QLatin1Char(':'), headerStyle, -1, true);
        TRFItems *para = Target->AddParagraph(paraStyle);
        Budget->Left -= 2;
        if (coloured)
            AddColouredCode(para, Styles, codeStyle, palette, code, *Budget);
        else
            AddBBTextWithin(para, aBlock, codeStyle, -1, false, *Budget);
        FromNewLine = true;
    }
};

// The language and closing tag of a code block's opening tag; false when it opens none.
bool BBCodeBlockTag(const QString &aTag, QString &aLanguage, QString &aClose)
{
    if (aTag == QLatin1String("code")) {
        aLanguage.clear();
        aClose = QStringLiteral("[/code]");
        return true;
    }
    if (aTag.startsWith(QLatin1String("code="))) {
        aLanguage = aTag.mid(5).trimmed();
        aClose = QStringLiteral("[/code]");
        return true;
    }
    for (const char *l : {"php", "java", "pas"}) {
        if (aTag.startsWith(QLatin1String(l))) {
            aLanguage = QString::fromLatin1(l);
            aClose = QStringLiteral("[/") + aLanguage + QLatin1Char(']');
            return true;
        }
    }
    return false;
}

bool IsBBAttachmentTag(const QString &aTag)
{
    return aTag == QLatin1String("attachment") || aTag == QLatin1String("/attachment") ||
           aTag == QLatin1String("attachments") || aTag == QLatin1String("/attachments");
}

// The position of aClose from aFrom, or the end of the text when it is not closed.
qsizetype BBCloseAt(const QString &aText, const QString &aClose, qsizetype aFrom)
{
    const qsizetype at = aText.indexOf(aClose, aFrom);
    return at < 0 ? aText.size() : at;
}

} // namespace

void SetRFCodeStyles(Integer aParaStyle, Integer aCodeStyle, Integer aHeaderStyle)
{
    TRichViewServices &set = TRichViewServices::Required();
    set.CodeParaStyle = aParaStyle;
    set.CodeTextStyle = aCodeStyle;
    set.CodeHeaderStyle = aHeaderStyle;
}

namespace {

void LayBBCodeText(TRFItems *aTarget, const QString &aText, Integer aStyleNo, bool aFromNewLine, unsigned aOptions,
                   bool aSmileys, Integer aLinkID, bool aEmoji, TBBItemBudget &aBudget)
{
    TBBLayout l;
    l.Budget = &aBudget;
    l.Target = aTarget;
    l.Styles = aTarget->Styles();
    l.BaseStyle = aStyleNo;
    l.Style = aStyleNo;
    l.Features = aOptions;
    l.Smileys = aSmileys;
    l.Emoji = aEmoji;
    l.LinkID = aLinkID;
    l.FromNewLine = aFromNewLine;
    BBInitStyleRec(l.Rec, l.Styles, aStyleNo, l.Base);
    if (aOptions == 0) {
        l.Buffer = aText;
        l.Flush();
        return;
    }

    const QStringView text(aText);
    qsizetype pos = 0;
    QStringView plain, tagView;
    QString language, close;
    while (pos < text.size()) {
        if (aBudget.Spent()) {
            // The rest as it is written, in one run.
            l.Buffer += text.mid(pos);
            break;
        }
        const bool hasTag = CutNextBBTagAt(text, pos, 0, plain, tagView);
        l.Buffer += plain;
        if (!hasTag)
            break;
        const QString tag = tagView.toString();
        if (ApplyBBCodeStyleTag(tag, l.Rec, bbsAll)) {
            l.Flush();
            l.Style = BBStyleOf(l.Styles, l.Base, l.BaseStyle, l.Rec);
            continue;
        }
        if ((aOptions & bbtoCode) && BBCodeBlockTag(tag, language, close)) {
            const qsizetype end = BBCloseAt(aText, close, pos);
            l.CodeBlock(language, aText.mid(pos, end - pos));
            pos = std::min(aText.size(), end + close.size());
            // The line break after the block is the block's own end.
            while (pos < aText.size() && aText[pos] == QLatin1Char(' '))
                ++pos;
            if (pos < aText.size() && aText[pos] == QLatin1Char('\r'))
                ++pos;
            if (pos < aText.size() && aText[pos] == QLatin1Char('\n'))
                ++pos;
            continue;
        }
        const bool urlWithValue = tag.startsWith(QLatin1String("url="));
        if ((aOptions & bbtoUrls) && (urlWithValue || tag == QLatin1String("url"))) {
            l.Flush();
            Integer linkID = 0;
            if (urlWithValue) {
                TRFOwner *owner = aTarget->OwnerControl();
                linkID = owner ? owner->GetUrlID(BBTagValue(tag).trimmed()) : -1;
            }
            const qsizetype end = BBCloseAt(aText, QStringLiteral("[/url]"), pos);
            // The inner text is laid out once more, without links or code blocks, so this
            // goes one level deep at most.
            LayBBCodeText(aTarget, aText.mid(pos, end - pos), l.Style, l.FromNewLine, aOptions & ~(bbtoUrls | bbtoCode),
                          aSmileys, linkID, true, aBudget);
            l.FromNewLine = false;
            pos = std::min(aText.size(), end + 6);
            continue;
        }
        if (tag == QLatin1String("img")) {
            l.Flush();
            const qsizetype end = BBCloseAt(aText, QStringLiteral("[/img]"), pos);
            l.Picture(aText.mid(pos, end - pos));
            pos = std::min(aText.size(), end + 6);
            continue;
        }
        if (IsBBAttachmentTag(tag.toLower()))
            continue;
        if (!tag.isEmpty())
            l.Buffer += QLatin1Char('[') + tag + QLatin1Char(']');
    }
    l.Flush();
}

} // namespace

void AddBBCodeTextToRFItems(TRFItems *aTarget, const QString &aText, Integer aStyleNo, bool aFromNewLine,
                            unsigned aOptions, bool aSmileys, Integer aLinkID, bool aEmoji)
{
    if (!aTarget || aText.isEmpty() || !aTarget->Styles())
        return;
    TBBItemBudget budget;
    LayBBCodeText(aTarget, aText, aStyleNo, aFromNewLine, aOptions, aSmileys, aLinkID, aEmoji, budget);
}

void ExtractAttachmentsBlock(QString &aText, bool &aHasAttachments, QString &aBlock)
{
    aHasAttachments = false;
    aBlock.clear();
    const QLatin1String open("[attachments]"), close("[/attachments]");
    const qsizetype a = aText.indexOf(open);
    if (a < 0)
        return;
    aHasAttachments = true;
    const qsizetype from = a + open.size();
    const qsizetype b = aText.indexOf(close, from);
    if (b < 0) {
        aBlock = aText.mid(from);
        aText.truncate(a);
        return;
    }
    aBlock = aText.mid(from, b - from);
    aText = aText.left(a) + aText.mid(b + close.size());
}

void GetMessagePreviewLine(QString &aText, bool &aHasAttachments)
{
    QString block;
    ExtractAttachmentsBlock(aText, aHasAttachments, block);
    const qsizetype lf = aText.indexOf(QLatin1Char('\n'));
    if (lf >= 0)
        aText.truncate(lf);
    if (aText.endsWith(QLatin1Char('\r')))
        aText.chop(1);
    aText = BBCodeToPlainText(aText, 190, false);
}
