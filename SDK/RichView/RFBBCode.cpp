#include "SDK/RichView/RFBBCode.h"

#include "SDK/BBCodeStyleRec.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFPicture.h"

namespace {

struct TBBLayout
{
    TRFItems *Target = nullptr;
    TRFStyles *Styles = nullptr;
    TRFTextStyle Base;
    Integer BaseStyle = 0;
    unsigned Options = 0;
    Integer LinkID = -1;
    bool FromNewLine = false;
    TBBCodeStyleRec Rec;
    // The open link: its id (-1 none) and, for "[url]" without a value, the text so far.
    Integer OpenLink = -1;
    bool LinkFromText = false;
    QString LinkText;

    Integer CurrentStyle()
    {
        if (!Styles)
            return BaseStyle;
        TRFTextStyle st = Base;
        unsigned fs = Base.Style;
        if (Rec.BoldCount > 0)
            fs |= fsBold;
        if (Rec.ItalicCount > 0)
            fs |= fsItalic;
        if (Rec.UnderlineCount > 0)
            fs |= fsUnderline;
        if (Rec.StrikeoutCount > 0)
            fs |= fsStrikeOut;
        st.Style = fs;
        if (!Rec.FontColors.empty())
            st.Color = Rec.FontColors.back();
        if (!Rec.BgColors.empty())
            st.BackColor = Rec.BgColors.back();
        if (!Rec.FontSizes.empty())
            st.Size = Base.Size + (Rec.FontSizes.back() - Rec.DefSize);
        if (st.Style == Base.Style && st.Color == Base.Color && st.BackColor == Base.BackColor && st.Size == Base.Size)
            return BaseStyle;
        return Styles->AddTextStyle(st, true);
    }

    void Plain(const QString &aText)
    {
        if (aText.isEmpty())
            return;
        const Integer style = CurrentStyle();
        if (OpenLink >= 0 || LinkFromText) {
            if (LinkFromText) {
                LinkText += aText;
                return;
            }
            Target->AddText(aText, style, OpenLink, FromNewLine);
        } else if (LinkID >= 0) {
            Target->AddText(aText, style, LinkID, FromNewLine);
        } else {
            RFAddTextWithLinks(Target, aText, style, FromNewLine, false, -1, false);
        }
        FromNewLine = false;
    }

    Integer UrlID(const QString &aUrl)
    {
        TRFOwner *owner = Target->OwnerControl();
        return owner ? owner->GetUrlID(aUrl.trimmed()) : -1;
    }

    // "[url]", "[url=...]" and "[/url]": true when aTag was one of them.
    bool UrlTag(const QString &aTag)
    {
        if (aTag == QLatin1String("url")) {
            LinkFromText = true;
            LinkText.clear();
            return true;
        }
        if (aTag.startsWith(QLatin1String("url="))) {
            OpenLink = UrlID(BBTagValue(aTag));
            return true;
        }
        if (aTag != QLatin1String("/url"))
            return false;
        if (LinkFromText) {
            LinkFromText = false;
            const QString url = LinkText;
            LinkText.clear();
            if (!url.isEmpty()) {
                Target->AddText(url, CurrentStyle(), UrlID(url), FromNewLine);
                FromNewLine = false;
            }
        }
        OpenLink = -1;
        return true;
    }

    void Picture(const QString &aUrl)
    {
        auto *view = dynamic_cast<TRFControl *>(Target->OwnerControl());
        if (!view || !view->NormalPicList() || aUrl.trimmed().isEmpty())
            return;
        TRFPictureList *list = view->NormalPicList();
        const Integer index = list->AddPictureByName(aUrl.trimmed());
        Target->AddPicture(index, list, OpenLink >= 0 ? OpenLink : LinkID, rfvaNone, aUrl.trimmed(), FromNewLine);
        FromNewLine = false;
    }
};

bool BBStartsWithTag(const QString &aTag, const char *aName)
{
    return aTag.startsWith(QLatin1String(aName));
}

} // namespace

void AddBBCodeTextToRFItems(TRFItems *aTarget, const QString &aText, Integer aStyleNo, bool aFromNewLine,
                            unsigned aOptions, bool, Integer aLinkID, bool)
{
    if (!aTarget || aText.isEmpty())
        return;
    if (aOptions == 0) {
        RFAddTextWithLinks(aTarget, aText, aStyleNo, aFromNewLine, false, aLinkID, false);
        return;
    }
    TBBLayout l;
    l.Target = aTarget;
    l.Styles = aTarget->Styles();
    l.BaseStyle = aStyleNo;
    l.Options = aOptions;
    l.LinkID = aLinkID;
    l.FromNewLine = aFromNewLine;
    InitBBCodeStyle(l.Rec);
    if (l.Styles) {
        l.Base = l.Styles->GetTextStyleRec(aStyleNo);
        l.Rec.DefSize = l.Base.Size;
        l.Rec.DefFontColor = l.Base.Color;
    }
    int kinds = 0;
    if (aOptions & bbtoStyles)
        kinds |= bbsBoldItalicUnderlineStrike;
    if (aOptions & bbtoColors)
        kinds |= bbsFontColor | bbsBgColor;
    if (aOptions & bbtoSizes)
        kinds |= bbsSize;

    const QStringView text(aText);
    qsizetype pos = 0;
    QStringView plain, tagView;
    // Where the next "[/img]" stands, found once for all the "[img]" tags before it: a text
    // of unclosed ones would otherwise search its whole rest at every tag. -1: there is
    // none after the last search; -2: not searched yet.
    qsizetype imgClose = -2;
    while (pos < text.size()) {
        const bool hasTag = CutNextBBTagAt(text, pos, 0, plain, tagView);
        l.Plain(plain.toString());
        if (!hasTag)
            break;
        const QString tag = tagView.toString();
        const QString lower = tag.toLower();
        if (lower == QLatin1String("attachments") || lower == QLatin1String("/attachments"))
            continue;
        if (ApplyBBCodeStyleTag(tag, l.Rec, kinds))
            continue;
        if ((aOptions & bbtoUrls) && l.UrlTag(tag))
            continue;
        if ((aOptions & bbtoPictures) && tag == QLatin1String("img")) {
            if (imgClose != -1 && imgClose < pos)
                imgClose = aText.indexOf(QLatin1String("[/img]"), pos);
            const qsizetype end = imgClose;
            if (end >= 0) {
                l.Picture(aText.mid(pos, end - pos));
                pos = end + 6;
                continue;
            }
        }
        const bool code = tag == QLatin1String("code") || BBStartsWithTag(tag, "code=") || lower == QLatin1String("php") ||
                          lower == QLatin1String("java") || lower == QLatin1String("pas");
        if ((aOptions & bbtoCode) && code) {
            // Nothing inside a code block is a tag.
            const QString close = lower == QLatin1String("php")    ? QStringLiteral("[/php]")
                                  : lower == QLatin1String("java") ? QStringLiteral("[/java]")
                                  : lower == QLatin1String("pas")  ? QStringLiteral("[/pas]")
                                                                   : QStringLiteral("[/code]");
            qsizetype end = aText.indexOf(close, pos, Qt::CaseInsensitive);
            if (end < 0)
                end = aText.size();
            const QString body = aText.mid(pos, end - pos);
            if (!body.isEmpty()) {
                aTarget->AddText(body, l.CurrentStyle(), aLinkID >= 0 ? aLinkID : -1, l.FromNewLine);
                l.FromNewLine = false;
            }
            pos = std::min<qsizetype>(aText.size(), end + close.size());
            continue;
        }
        // Not a tag of the enabled groups: written as it stands.
        l.Plain(QLatin1Char('[') + tag + QLatin1Char(']'));
    }
    if (l.LinkFromText && !l.LinkText.isEmpty())
        aTarget->AddText(l.LinkText, l.CurrentStyle(), l.UrlID(l.LinkText), l.FromNewLine);
}
