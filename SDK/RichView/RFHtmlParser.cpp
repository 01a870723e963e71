/*
 * Turns markup into the items of a rich view in one forward pass. Loading resets the state and
 * feeds each token to a dispatcher, which writes text, changes the current style or link, or hands
 * a container tag to its own handler. Such a handler reads on to its closing tag and calls the
 * dispatcher for what lies between, so nesting in the page becomes nesting of calls. They share
 * one reader: a handler stops on its closing tag and the calling loop steps past it. Counters for
 * depth, tables and controls bound what one page can build.
 */
#include "SDK/RichView/RFHtmlParser.h"

#include "platform/ui/ComboBox.h"

#include <QFontMetrics>

#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFHtmlItems.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RFTable.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/TextUtils.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/UnitCacheControl.h"
#include "platform/ui/ListBox.h"

#include <array>
#include <exception>

namespace {

// Paragraphs, lists and tables inside each other are built by nested calls; deeper ones
// than this are read as plain content of the innermost, so a hostile page cannot run the
// stack out.
constexpr Integer MaxParaDepth = 32;

// A table's spans and grid stay in proportion to its cells: a few bytes of markup may not
// make a grid of millions of empty slots.
constexpr Integer MaxHtmlSpan = 64;
// Each table lays its cells out more than once, so the cost of nested tables grows with
// every level: a table inside this many others is read as content of the innermost cell.
constexpr Integer MaxHtmlTableDepth = 4;
// A grid may have the free slots plus this many for each cell, so an ordinary sparse table passes
// while growth stays in line with the amount of markup.
constexpr qint64 HtmlGridSlotsPerCell = 16;
constexpr qint64 HtmlGridFreeSlots = 256;

// Each form control is a window of its own: a page gets no more than this many, the rest
// of its inputs keep only their attributes (a real form holds a few dozen).
constexpr Integer MaxHtmlControls = 256;

// Controls of form inputs: least widths and the room added to a caption's width (96-dpi).
constexpr Integer HtmlEditMinWidth = 80;
// What a one-line field or a button takes of a value: a one-line edit holds this many
// characters unless told otherwise, and a longer value would only cost its measuring and
// painting (a field's whole text is laid out on every paint). The attributes keep the
// value as it came.
constexpr qsizetype HtmlShownValueLimit = 32767;
// Width of a drop-down list whose tag gives none.
constexpr Integer HtmlSelectDefWidth = 90;
constexpr Integer HtmlCaptionAddSpace = 10;

// A picture name a page may load: a web address, an inline "data:" picture, or one of our
// own resources. Local files, shares and other schemes never load from received markup.
bool IsHtmlPictureSourceAllowed(const QString &aLowerSrc)
{
    return aLowerSrc.startsWith(QLatin1String("http://")) || aLowerSrc.startsWith(QLatin1String("https://")) ||
           aLowerSrc.startsWith(QLatin1String("data:"));
}

// "?res:name" or "?res:name#n": the name (letters, digits and "_" only) and the shift index
// (-1 when missing or not a number); false for anything else.
bool ReadResPictureSource(const QString &aSrc, QString &aName, Integer &aShift)
{
    // Drops the five characters of "?res:", which the caller has already checked. "?res:smile#3"
    // gives "smile" and 3, while "?res:smile#x" gives "smile" and -1.
    const QString rest = aSrc.mid(5);
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    aName = hash < 0 ? rest : rest.left(hash);
    if (aName.isEmpty())
        return false;
    // isDigit also accepts the digits of other scripts; the test against 127 turns those away.
    for (QChar c : aName)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
              c == QLatin1Char('_')) ||
            c.unicode() > 127)
            return false;
    aName = aName.toLower();
    aShift = -1;
    if (hash >= 0) {
        bool ok = false;
        const int n = rest.mid(hash + 1).toInt(&ok);
        if (ok)
            aShift = n;
    }
    return true;
}

// The number of an attribute, aDefault when absent or not a number.
Integer HtmlIntAttr(const TTagAttribs &aAttrs, const QString &aName, Integer aDefault)
{
    return static_cast<Integer>(aAttrs.AttrIntValue(aName, aDefault));
}

// Style sizes for the HTML sizes 1 to 7, with HTML size 1 at index 0. They must ascend, because
// _currHtmlFontSize looks for the neighbouring pair that a size lies between.
constexpr std::array<Integer, 7> StyleSizes{8, 10, 12, 14, 18, 24, 36};

// Looks at the prefix only; whether aPos is the start of a word is for the caller to check.
bool IsLinkWordStart(const QString &aText, qsizetype aPos)
{
    const QStringView rest = QStringView(aText).mid(aPos);
    return rest.startsWith(u"www.", Qt::CaseInsensitive) || rest.startsWith(u"http://", Qt::CaseInsensitive) ||
           rest.startsWith(u"https://", Qt::CaseInsensitive);
}

// The same test ends an address and decides where one may begin, so an address in quotes or angle
// brackets is found and is cut before the closing sign.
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
    // Text that already belongs to a link goes in whole: an address inside it must not lead
    // elsewhere than the link around it.
    if (aLinkID >= 0) {
        aItems->AddText(aText, aStyleNo, aLinkID, aFromNewLine);
        return;
    }
    TRFOwner *owner = aItems->Owner();
    bool fromNewLine = aFromNewLine;
    qsizetype plainStart = 0;
    qsizetype i = 0;
    const qsizetype n = aText.size();
    // Writes the plain text gathered since the last link. An empty stretch is skipped, and
    // clearing fromNewLine lets just the first piece written start a new line.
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
        // Without an owner there is no table for the address, and the word is written as plain
        // text.
        const Integer id = owner ? owner->GetUrlID(url) : -1;
        aItems->AddText(url, aStyleNo, id, fromNewLine);
        fromNewLine = false;
        // Characters trimmed off the address lie from here on, so they go out with the next plain
        // piece and no text is lost.
        plainStart = end;
        i = end;
    }
    flushPlain(n);
}

// The writer the rich views' set holds; ours when none is installed.
TRFAddTextWithLinksProc AddTextWithLinksProc()
{
    TRichViewServices *set = TRichViewServices::Current();
    return set && set->TextWithLinks ? set->TextWithLinks : TRFAddTextWithLinksProc(DefaultAddTextWithLinks);
}

} // namespace

// Answers the writer in force until now, the default one included, so a caller can put it back by
// passing the answer in again. An empty aProc brings the default back.
TRFAddTextWithLinksProc SetRFAddTextWithLinksProc(TRFAddTextWithLinksProc aProc)
{
    TRFAddTextWithLinksProc old = AddTextWithLinksProc();
    // With no rich views' set there is nothing to keep it in: the views keep their own.
    if (TRichViewServices *set = TRichViewServices::Current())
        set->TextWithLinks = std::move(aProc);
    return old;
}

// The writer is looked up for each piece of text, so a change takes effect from the next call on.
void RFAddTextWithLinks(TRFItems *aItems, const QString &aText, Integer aStyleNo, bool aFromNewLine, bool aSmileys,
                        Integer aLinkID, bool aEmoji)
{
    AddTextWithLinksProc()(aItems, aText, aStyleNo, aFromNewLine, aSmileys, aLinkID, aEmoji);
}

// aDefault stands in for an empty text only. An unknown word reads as left, so a cell with such a
// word does not take over the alignment of its row.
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

// As with the horizontal alignment, aDefault is for an empty text and an unknown word gives the
// first choice, here the top.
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

// The view is found through the owner of the items. If that owner is not a TRFControl, the view
// stays null, and the body's view settings and the final formatting are left out.
void TRFHtmlParser::SetItems(TRFItems *aValue)
{
    FItems = aValue;
    FRFControl = aValue ? dynamic_cast<TRFControl *>(aValue->Owner()) : nullptr;
}

// The owner of the items comes first, so styles and link ids belong to the place being filled; the
// view is the fallback.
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

// Finds the HTML size nearest to the current style size, a tie going to the larger. Size 13 lies
// midway between 12 (HTML 3) and 14 (HTML 4) and gives 4; size 15 is nearer to 14 and gives 4 as
// well.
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

// Answers a style size, or -1 when the attribute is missing or not a number. A plain number is
// taken as the HTML size itself, a signed one as a step from the current size: "+2" with HTML size
// 3 in force asks for 5.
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
    // One sign has been removed by now, but toInt would accept another, so "+-2" is refused here.
    if (!ok || text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        return -1;
    if (sign == 0)
        return HtmlFontSizeToStyleSize(n);
    // Added in 64 bits, since a step near the end of the int range would overflow an int. After
    // the clamp to 0..8 the narrowing cast loses nothing.
    const qint64 html = static_cast<qint64>(_currHtmlFontSize()) + sign * static_cast<qint64>(n);
    return HtmlFontSizeToStyleSize(static_cast<int>(std::clamp<qint64>(html, 0, 8)));
}

// Reads a whole page into FItems. The values are dropped on every way out, so they must be set
// anew before each load.
void TRFHtmlParser::LoadHtml(const QString &aContent, bool aRunFromat)
{
    // Items set beforehand win; otherwise the page goes into the root container of the view.
    if (!FItems && FRFControl)
        FItems = FRFControl->Items();
    TRFStyles *styles = Styles();
    if (!styles || !FItems) {
        Log(QStringLiteral("TRFHtmlParser.LoadHtml no styles !!!"));
        FValues = nullptr;
        return;
    }
    // The parser may be used for several pages, so link, style, depth and control count start
    // afresh for each.
    FCurrLinkID = -1;
    FCurrStyle = 0;
    FDepth = 0;
    FTableDepth = 0;
    FControlCount = 0;
    styles->SetCurrStyleNo(nullptr, 0);
    styles->StartGroup();
    try {
        FParser = std::make_unique<THtmlParser>(aContent);
        while (!FParser->Eof()) {
            DefHandler(FItems);
            FParser->Next();
        }
    } catch (...) {
        // What was built before the exception stays in the items, and the view is still formatted
        // if the caller asked for it.
        LogException(QStringLiteral("TRFHtmlParser.LoadHtml"), std::current_exception());
    }
    // Stands after the catch, so the style groups are ended even when a handler threw halfway
    // through a page.
    styles->EndAllGroup();
    // The values belong to the caller and may be gone by the next load, so no pointer to them is
    // kept.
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

// Leaves the reader on the closing tag, which the calling loop then steps past. If the tag is
// missing, the rest of the page is skipped.
void TRFHtmlParser::SkipUpTo(const QString &aClosingTag)
{
    while (!FParser->Eof() && !FParser->TagIs(aClosingTag))
        FParser->Next();
}

// Handles the token the reader stands on and leaves the step to the next one to the caller. Simple
// tags do not move the reader; container tags move it to their closing tag. Each loop must
// therefore call Next once after this method, or it would handle the same token again.
void TRFHtmlParser::DefHandler(TRFItems *aItems)
{
    TRFStyles *styles = Styles();
    if (!styles) {
        Log(QStringLiteral("TRFHtmlParser.DefHandler no styles!!!"));
        return;
    }
    THtmlParser &p = *FParser;
    if (p.BlockType() == pbtText) {
        // Inside an "a" tag the text takes that link as it is; elsewhere it is searched for
        // addresses.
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
        // Stays in force until "/a" or the next "a". Links do not nest: after an inner one closes,
        // the outer is not taken up again.
        FCurrLinkID = owner ? owner->AddUrl(attrs.GetValue(QStringLiteral("href"))) : -1;
    } else if (tag == QLatin1String("/a")) {
        FCurrLinkID = -1;
    } else if (tag == QLatin1String("font")) {
        // Attributes that are missing go in as an empty face, -1 and clNone.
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
        // Of the headings only h1 to h6 come here, so ParaHandler can read the second character as
        // a digit; "hr" is not mistaken for one.
        ParaHandler(aItems);
    } else if (tag == QLatin1String("pre")) {
        PreHandler(aItems);
    } else if (tag == QLatin1String("body")) {
        BodyHandler();
    } else if (tag == QLatin1String("head")) {
        SkipUpTo(QStringLiteral("/head"));
    } else if (tag == QLatin1String("hideifempty") && p.MayPutBack()) {
        // Past the page's reading budget the element is an unknown tag and its text stays.
        const QString name = attrs.GetValue(QStringLiteral("tagname"));
        // The inside of the element is taken out unread and goes back to the reader as markup only
        // if the named value is not empty. When the page is loaded without values, the content is
        // dropped.
        const QString raw = p.CutRawUpTo(QStringLiteral("</hideifempty>"));
        if (FValues && !FValues->GetValue(name).isEmpty())
            (void)p.PutBack(raw);
    } else if (tag == QLatin1String("img")) {
        ImgHandler(aItems);
    } else if (tag == QLatin1String("ul")) {
        ListHandler(aItems);
    } else if (tag == QLatin1String("table")) {
        TableHandler(aItems);
    } else if (tag == QLatin1String("input")) {
        // The type is lowered here because InputHandler compares it as it stands: "CheckBox" must
        // match "checkbox".
        InputHandler(aItems, attrs.GetValue(QStringLiteral("type")).toLower());
    } else if (tag == QLatin1String("select")) {
        SelectHandler(aItems);
    }
    // Anything else is skipped.
}

// An installed handler is asked first and may take the input over. Otherwise the stored value is
// merged into a copy of the attributes, a control is made from that copy, and an item receives
// both.
void TRFHtmlParser::InputHandler(TRFItems *aItems, const QString &aInputType)
{
    if (OnHTMLInputHandler) {
        bool done = false;
        // An exception from the handler is logged and does not end the page; unless the handler
        // had already reported the input as done, the built-in control is made.
        try {
            OnHTMLInputHandler(aInputType, this, aItems, done);
        } catch (...) {
            LogException(QStringLiteral("TRFHtmlParser.InputHandler"), std::current_exception());
        }
        if (done)
            return;
    }
    // A copy, so that stored values can be written into it; it later becomes the item's own set of
    // attributes.
    TTagAttribs own;
    own.Assign(FParser->Attribs());
    const QString name = own.GetValue(QStringLiteral("name"));
    const bool isCheck = aInputType == QLatin1String("checkbox") || aInputType == QLatin1String("radio");
    // Presence is what counts, not content: a field the user had emptied comes back empty and not
    // with the value in the markup.
    if (FValues && !name.isEmpty() && FValues->GetIsAttrPresent(name)) {
        const QString stored = FValues->GetValue(name);
        // A radio button with a value is the one of its group whose value was stored;
        // reading the value as a truth would check every button of the group.
        if (aInputType == QLatin1String("radio") && own.GetIsAttrPresent(QStringLiteral("value")))
            own.SetChecked(stored == own.GetValue(QStringLiteral("value")));
        else if (isCheck)
            own.SetChecked(TextToBool(stored));
        else
            own.SetValue(QStringLiteral("value"), stored);
    }
    // A negative width counts as none. For buttons, boxes and radio buttons the number is a least
    // width, so a long caption still fits.
    const Integer minWidth = std::max<Integer>(0, HtmlIntAttr(own, QStringLiteral("width"), 0));
    const TScaled *sc = aItems->Scaler();
    auto px = [sc](Integer aValue) { return sc ? sc->px(aValue) : aValue; };
    TControl *control = nullptr;
    if (FControlCount >= MaxHtmlControls) {
        // Past the page's share of windows the input keeps its attributes only.
    } else if (aInputType == QLatin1String("button") || aInputType == QLatin1String("submit")) {
        auto *button = new TWTButton(nullptr);
        button->SetCaption(own.GetValue(QStringLiteral("value")).left(HtmlShownValueLimit));
        button->SetDefault(own.GetIsAttrPresent(QStringLiteral("autofocus")));
        button->AdjustAddSpace = HtmlCaptionAddSpace;
        button->SetWidth(std::max(button->AdjustedWidth(), px(minWidth)));
        button->OnClick = OnClick;
        control = button;
    } else if (aInputType == QLatin1String("checkbox")) {
        // The page shows through around the box and its caption.
        auto *box = new TWTCheckBoxTransp(nullptr);
        box->SetCaption(own.GetValue(QStringLiteral("caption")));
        box->SetChecked(own.GetChecked());
        box->SetAdjustAddSpace(HtmlCaptionAddSpace);
        box->SetWidth(std::max(box->AdjustedWidth(), px(minWidth)));
        // Hooked up after the caption and the state are set, so filling in the box cannot reach
        // the caller's handler.
        box->OnClick = OnClick;
        control = box;
    } else if (aInputType == QLatin1String("radio")) {
        auto *radio = new TRadioButtonForRF(nullptr);
        radio->SetExtraName(name);
        radio->Transparent = true;
        radio->SetCaption(own.GetValue(QStringLiteral("caption")));
        radio->SetChecked(own.GetChecked());
        // The caption on one line, the mark and a little room.
        const QFontMetrics fm(radio->Font().ToQFont());
        // At 96 dpi a caption 100 wide with a mark of 13 needs 100 + 13 + 8 = 121; a page width of
        // 200 would win over that.
        radio->SetWidth(std::max(fm.horizontalAdvance(radio->Caption()) + radio->GlyphSize() + px(8), px(minWidth)));
        radio->OnClick = OnClick;
        control = radio;
    } else if (aInputType == QLatin1String("text") || aInputType == QLatin1String("password")) {
        auto *edit = new TFSEdit(nullptr);
        // A password is drawn as the mask and never copied out of the page.
        if (aInputType == QLatin1String("password"))
            edit->PasswordChar = QChar(u'*');
        edit->SetText(own.GetValue(QStringLiteral("value")).left(HtmlShownValueLimit));
        const Integer maxLength = HtmlIntAttr(own, QStringLiteral("maxlength"), -1);
        // A missing, unreadable or negative "maxlength" leaves the edit's own limit alone; 0 is
        // passed on as given.
        if (maxLength >= 0)
            edit->MaxLength = maxLength;
        edit->ReadOnly = own.GetIsAttrPresent(QStringLiteral("readonly"));
        // The least width is applied before scaling: a page width of 50 becomes 80 and 200 stays
        // 200, and the result is then scaled.
        edit->SetWidth(px(std::max(minWidth, HtmlEditMinWidth)));
        edit->OnClick = OnClick;
        // Set after the text, so the first filling does not look like a change made by the user.
        edit->OnChange = OnChange;
        control = edit;
    }
    // Other types (hidden inputs) stay an item that only keeps its attributes.
    TRFHTMLInput *item = AddHtmlInput(aItems, control);
    // The merged copy goes to the item, so a hidden input gives back its stored value where there
    // is one, and the page's own value otherwise.
    item->Attrs().Assign(own);
    if (control) {
        // Inputs without a control do not use up the page's share.
        ++FControlCount;
        SetupFormControl(control, own);
    }
}

// Applies the attributes common to all kinds of controls. It is called after AddHtmlInput, because
// a tab order is a place among the children of a parent and the control gets its parent there.
void TRFHtmlParser::SetupFormControl(TControl *aControl, const TTagAttribs &aAttrs)
{
    if (auto *win = dynamic_cast<TWinControl *>(aControl)) {
        // The attribute makes the control first in the tab order. Its presence is enough, whatever
        // its value; "disabled" below works the same way.
        if (aAttrs.GetIsAttrPresent(QStringLiteral("autofocus")))
            win->SetTabOrder(0);
    }
    const QString title = aAttrs.GetValue(QStringLiteral("title"));
    aControl->Hint = title;
    aControl->ShowHint = !title.isEmpty();
    if (aAttrs.GetIsAttrPresent(QStringLiteral("disabled")))
        aControl->SetEnabled(false);
}

void TRFHtmlParser::SelectHandler(TRFItems *aItems)
{
    if (OnHTMLInputHandler) {
        bool done = false;
        try {
            OnHTMLInputHandler(QStringLiteral("select"), this, aItems, done);
        } catch (...) {
            LogException(QStringLiteral("TRFHtmlParser.SelectHandler"), std::current_exception());
        }
        // The handler may have read the element without reporting it as done. If the reader no
        // longer stands on "select", its options are behind it and there is nothing left to build
        // from.
        if (done || !FParser->TagIs(QStringLiteral("select")))
            return;
    }
    THtmlParser &p = *FParser;
    // A copy, because the reader moves on through the options before the width is read from it.
    const TTagAttribs attrs = p.Attribs();
    // Past the page's share of windows the options are read and only kept as attributes.
    std::unique_ptr<TComboBox> list(FControlCount < MaxHtmlControls ? new TComboBox(nullptr) : nullptr);
    if (list)
        list->SetStyle(csDropDownList);
    const QString name = attrs.GetValue(QStringLiteral("name"));
    const bool hasStored = FValues && !name.isEmpty() && FValues->GetIsAttrPresent(name);
    const QString stored = hasStored ? FValues->GetValue(name) : QString();
    TTagAttribs own;
    own.Assign(attrs);
    Integer selected = -1;
    Integer storedIndex = -1;
    Integer k = 0;
    p.Next();
    while (!p.Eof() && !p.TagIs(QStringLiteral("/select"))) {
        if (p.TagIs(QStringLiteral("option"))) {
            // An option without a value gets its position instead: the third one is "2".
            const QString value = p.Attribs().AttrValue(QStringLiteral("value"), QString::number(k));
            const bool isSelected = p.Attribs().GetIsAttrPresent(QStringLiteral("selected"));
            // The number is the position of the entry in the list, by which AddUserValue finds the
            // value of the chosen entry again.
            own.AddAttr(QStringLiteral("option%1").arg(k), value);
            // Cut out in one piece, so tags inside an option do not reach this loop.
            const QString caption = p.CutRawUpTo(QStringLiteral("</option>"));
            if (list)
                list->Items().Add(caption);
            // Of several options marked as selected the last one counts, while a stored value
            // picks the first option that equals it.
            if (isSelected)
                selected = k;
            // An empty stored value counts as no choice, so the page's own selection stays.
            if (!stored.isEmpty() && value == stored && storedIndex < 0)
                storedIndex = k;
            ++k;
        }
        p.Next();
    }
    if (!list) {
        AddHtmlInput(aItems, nullptr)->Attrs().Assign(own);
        return;
    }
    const TScaled *sc = aItems->Scaler();
    auto px = [sc](Integer aValue) { return sc ? sc->px(aValue) : aValue; };
    const Integer width = HtmlIntAttr(attrs, QStringLiteral("width"), HtmlSelectDefWidth);
    // A width below 16, zero and negative ones included, is raised to 16 before scaling.
    list->SetWidth(px(std::max<Integer>(width, 16)));
    try {
        // The stored choice comes before the page's, and with neither the index is -1, no
        // selection. A failure here costs the selection only: the list is still added to the page.
        list->SetItemIndex(storedIndex >= 0 ? storedIndex : selected);
    } catch (...) {
        LogException(QStringLiteral("TRFHtmlParser.SelectHandler"), std::current_exception());
    }
    // Until here the list is freed if reading the options throws; from here on it is handed to the
    // item.
    TComboBox *shown = list.release();
    TRFHTMLInput *item = AddHtmlInput(aItems, shown);
    ++FControlCount;
    item->Attrs().Assign(own);
    SetupFormControl(shown, own);
}

// Finds the picture list and index for the source, then adds an item that carries the current
// link. Resource pictures come from the 16-pixel resource list, web and inline ones from the list
// of the style table, and other sources add nothing. Exceptions end here, so a picture that fails
// does not stop the page.
void TRFHtmlParser::ImgHandler(TRFItems *aItems)
{
    TRFStyles *styles = Styles();
    if (!styles) {
        Log(QStringLiteral("TRFHtmlParser.DefHandler _ProcessImg no styles !!!"));
        return;
    }
    try {
        const TTagAttribs &attrs = FParser->Attribs();
        const QString src = attrs.GetValue(QStringLiteral("src")).trimmed();
        // Lower case serves the prefix tests only. The source itself keeps its case, which matters
        // in base64 data and in the path of a web address.
        const QString lower = src.toLower();
        const QString title = attrs.GetValue(QStringLiteral("title"));
        if (lower.startsWith(QLatin1String("?res:"))) {
            QString name;
            Integer shift = -1;
            if (!ReadResPictureSource(src, name, shift))
                return;
            const Integer index = GetResourceImageIndex(name, shift, 16);
            if (index >= 0)
                aItems->AddPicture(index, GetResourceImageList16(16), FCurrLinkID, rfvaNone, title, false);
            return;
        }
        if (!IsHtmlPictureSourceAllowed(lower))
            return;
        TRFPictureList *pics = styles->BgPicList();
        if (!pics)
            return;
        Integer index = -1;
        if (lower.startsWith(QLatin1String("data:"))) {
            index = pics->AddPictureByName(src);
            TRFPictureObj *obj = pics->GetPictureObjByIndex(index);
            // An entry that already has its picture is not decoded again. If decoding fails, the
            // entry is still added below with the size the page gives.
            if (obj && !obj->getIsInited()) {
                const QImage image = GraphicFromDataUrl(src);
                if (!image.isNull())
                    obj->SetPicture(image);
            }
        } else {
            index = pics->AddPictureByName(src);
        }
        TRFPictureObj *obj = pics->GetPictureObjByIndex(index);
        if (!obj)
            return;
        // A picture not there yet takes the page's size, so the layout can keep room for it. A
        // width of 100000 is cut to 4096 and a negative one becomes 0.
        if (!obj->getIsInited())
            obj->SetRealSize(std::clamp(HtmlIntAttr(attrs, QStringLiteral("width"), 0), 0, 4096),
                             std::clamp(HtmlIntAttr(attrs, QStringLiteral("height"), 0), 0, 4096));
        aItems->AddPicture(index, pics, FCurrLinkID, rfvaNone, title, false);
    } catch (...) {
        LogException(QStringLiteral("TRFHtmlParser.ImgHandler"), std::current_exception());
    }
}

void TRFHtmlParser::ListHandler(TRFItems *aItems)
{
    THtmlParser &p = *FParser;
    // The reader has not moved, so the calling loop goes on with the entries as content of its
    // own.
    if (FDepth >= MaxParaDepth)
        return;
    auto *list = new TRFIList(aItems);
    aItems->AddItem(list, true);
    const QString type = p.Attribs().GetValue(QStringLiteral("type"));
    // A missing or unknown type gives a disc.
    list->SetListKind(type == QLatin1String("circle")   ? rflkCircle
                      : type == QLatin1String("square") ? rflkSquare
                                                        : rflkDisc);
    const Integer savedStyle = FCurrStyle;
    // Content goes to the current entry between "li" and "/li", and to the container around the
    // list before, between and after entries.
    TRFItems *target = aItems;
    ++FDepth;
    try {
        p.Next();
        // A nested list is read to its own end inside DefHandler, so the "/ul" seen here belongs
        // to this list.
        while (!p.Eof() && !p.TagIs(QStringLiteral("/ul"))) {
            if (p.TagIs(QStringLiteral("li")))
                target = list->AddListItem();
            else if (p.TagIs(QStringLiteral("/li")))
                target = aItems;
            else
                DefHandler(target);
            p.Next();
        }
    } catch (...) {
        // The depth must be given back before the exception travels on, or the counter would no
        // longer match the handlers still running.
        --FDepth;
        FCurrStyle = savedStyle;
        throw;
    }
    --FDepth;
    FCurrStyle = savedStyle;
}

// Builds the table cell by cell while target names the container that takes the content: aItems
// until the first cell is placed, then the cell placed last. Alignment falls back from cell to row
// to table, and the background colour from cell to row.
void TRFHtmlParser::TableHandler(TRFItems *aItems)
{
    TRFStyles *styles = Styles();
    if (!styles) {
        Log(QStringLiteral("TRFHtmlParser.TableHandler no styles !!!"));
        return;
    }
    if (FDepth >= MaxParaDepth || FTableDepth >= MaxHtmlTableDepth)
        return;
    THtmlParser &p = *FParser;
    // Refers to the token the reader stands on, so the table's attributes are read before the
    // first Next.
    const TTagAttribs &attrs = p.Attribs();
    // Matched by EndGroup in close, on the normal way out as well as after an exception.
    styles->StartGroup();
    TRFITable *table = aItems->AddTable(0, 0);
    // Numbers from the page are cut to a workable range: a border of 1000 becomes 64 and -5
    // becomes 0.
    table->SetBorder(std::clamp(HtmlIntAttr(attrs, QStringLiteral("border"), 0), 0, 64));
    table->SetCellPadding(std::clamp(HtmlIntAttr(attrs, QStringLiteral("cellpadding"), 3), 0, 256));
    table->SetCellSpacing(std::clamp(HtmlIntAttr(attrs, QStringLiteral("cellspacing"), 2), 0, 256));
    table->SetBgColor(ParseHtmlColor(attrs.GetValue(QStringLiteral("bgcolor")), clNone));
    table->SetBorderColor(ParseHtmlColor(attrs.GetValue(QStringLiteral("bordercolor")), clBlack));
    table->SetWidthParam(ParseMeasurment(attrs.GetValue(QStringLiteral("width"))));
    const TRFAlign tableAlign = ParseHtmlAlign(attrs.GetValue(QStringLiteral("align")), rfaNone);
    const TRFVAlign tableVAlign = ParseHtmlVAlign(attrs.GetValue(QStringLiteral("valign")), rfvaNone);
    TRFAlign rowAlign = tableAlign;
    TRFVAlign rowVAlign = tableVAlign;
    QString rowBgColor;
    const Integer savedStyle = FCurrStyle;
    TRFItems *target = aItems;
    qint64 cells = 0;
    bool rowStarted = false;
    ++FDepth;
    ++FTableDepth;
    const auto close = [&] {
        --FDepth;
        --FTableDepth;
        FCurrStyle = savedStyle;
        styles->EndGroup();
    };
    try {
        p.Next();
        while (!p.Eof() && !p.TagIs(QStringLiteral("/table"))) {
            const TTagAttribs &a = p.Attribs();
            if (p.TagIs(QStringLiteral("tr")) || p.TagIs(QStringLiteral("th"))) {
                // The first row adds no line, later ones do. rowStarted remembers a first row that
                // was left empty, when the table itself may not count a row yet.
                if (rowStarted || table->RowCount() > 0)
                    table->AddLine();
                rowStarted = true;
                rowAlign = ParseHtmlAlign(a.GetValue(QStringLiteral("align")), tableAlign);
                rowVAlign = ParseHtmlVAlign(a.GetValue(QStringLiteral("valign")), tableVAlign);
                rowBgColor = a.GetValue(QStringLiteral("bgcolor"));
            } else if (p.TagIs(QStringLiteral("/tr")) || p.TagIs(QStringLiteral("/th"))) {
                // A cell that follows without a new row must not take the colour of the row just
                // closed.
                rowBgColor.clear();
            } else if (p.TagIs(QStringLiteral("td"))) {
                // Opened for a cell without room in the grid too, because its "/td" closes a font
                // tag either way.
                styles->StartFontTag(a.GetValue(QStringLiteral("face")), getFontSize(a),
                                     ParseHtmlColor(a.GetValue(QStringLiteral("color")), clNone));
                // A span of 0 or less counts as 1, and one of 1000 is cut to 64.
                const Integer colspan = std::clamp(HtmlIntAttr(a, QStringLiteral("colspan"), 1), 1, MaxHtmlSpan);
                const Integer rowspan = std::clamp(HtmlIntAttr(a, QStringLiteral("rowspan"), 1), 1, MaxHtmlSpan);
                // The size the grid would have with this cell in place, worked out before anything
                // is added; 64-bit numbers keep the product from overflowing.
                const qint64 cols = std::max<qint64>(table->ColCount(), table->CurrColInd() + colspan);
                const qint64 rows = std::max<qint64>(std::max(table->RowCount(), 1), table->CurrRowInd() + rowspan);
                // The new cell counts towards its own allowance. The first one may bring the grid
                // to 256 + 16 * 1 = 272 slots: 64 by 4 makes 256 and fits, 64 by 64 makes 4096 and
                // does not.
                if (cols * rows <= HtmlGridFreeSlots + HtmlGridSlotsPerCell * (cells + 1)) {
                    TRFITableCell *cell = table->AddCell(colspan, rowspan);
                    ++cells;
                    // The row's colour is used only when the cell has no "bgcolor" attribute.
                    const QString bg = a.AttrValue(QStringLiteral("bgcolor"), rowBgColor);
                    cell->SetBgColor(ParseHtmlColor(bg, clNone));
                    cell->SetAlign(ParseHtmlAlign(a.GetValue(QStringLiteral("align")), rowAlign));
                    cell->SetVAlign(ParseHtmlVAlign(a.GetValue(QStringLiteral("valign")), rowVAlign));
                    cell->SetWidthParam(ParseMeasurment(a.GetValue(QStringLiteral("width"))));
                    target = cell;
                }
                // A cell the grid has no room for leaves its content in the one before.
            } else if (p.TagIs(QStringLiteral("/td"))) {
                styles->EndFontTag();
            } else {
                DefHandler(target);
            }
            p.Next();
        }
    } catch (...) {
        close();
        throw;
    }
    close();
}

// Opens a paragraph with its own size, and for headings bold, then reads content into it up to the
// matching closing tag. Without that tag the paragraph runs to the end of the page.
void TRFHtmlParser::ParaHandler(TRFItems *aItems)
{
    TRFStyles *styles = Styles();
    if (!styles) {
        Log(QStringLiteral("TRFHtmlParser.ParaHandler no styles !!!"));
        return;
    }
    // Nothing is opened and the reader stays put, so the text that follows lands in the caller's
    // container.
    if (FDepth >= MaxParaDepth)
        return;
    THtmlParser &p = *FParser;
    // A copy, since the reader moves on while the name is still needed for the closing tag.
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
    // The room is above the paragraph only, so neighbours are 14 apart and not twice that.
    para.Margin = TRect(0, 14, 0, 0);
    // Equal records share one id: the table outlives the pages loaded into it.
    const Integer paraID = styles->AddParaStyle(para, true);
    TRFItems *container = aItems->AddParagraph(paraID);
    const QString closing = QLatin1Char('/') + tag;
    // Opened for "p" as well, with size 0, so that close has a size to end in both cases.
    styles->StartTag(stkSize, size);
    if (heading)
        styles->StartTag(stkBold, 1);
    // Undoes the opening steps in reverse order; it must run exactly once on either way out, or
    // the size and bold of this paragraph would reach the text after it.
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

// The inside is cut out as one piece and written directly, so tags in it are shown as text,
// addresses do not become links and a link around it is not applied. It gets text style 1,
// whatever style is current.
void TRFHtmlParser::PreHandler(TRFItems *aItems)
{
    const QString raw = FParser->CutRawUpTo(QStringLiteral("</pre>"));
    TRFItems *container = aItems->AddParagraph(-1);
    container->AddText(raw, 1, -1, false);
}

// Carries the body's attributes over to text style 0, the one LoadHtml starts with, and to the
// view. Alignment and background need a view and are skipped without one.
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
            // The attribute may list several names; when none of them is found, the style keeps
            // its font.
            const QString name = TRFStyles::GetFirstExistFontName(face);
            if (!name.isEmpty())
                st.FontID = styles->GetFontID(name);
        }
        const Integer size = getFontSize(attrs);
        // A missing size gives -1 and changes nothing. Smaller sizes are raised: 8 becomes 12,
        // while 18 stays.
        if (size > 0)
            st.Size = std::max<Integer>(size, 12);
        // A colour that cannot be read falls back to the present one.
        if (attrs.GetIsAttrPresent(QStringLiteral("color")))
            st.Color = ParseHtmlColor(attrs.GetValue(QStringLiteral("color")), st.Color);
        styles->SetTextStyle(0, st);
        if (attrs.GetIsAttrPresent(QStringLiteral("bgcolor")) && FRFControl)
            FRFControl->SetColor(ParseHtmlColor(attrs.GetValue(QStringLiteral("bgcolor")), FRFControl->Color()));
        // The current style number is noted before Changed and set again after it, so the text
        // that follows goes on in the same style.
        const Integer current = styles->CurrStyleNo();
        styles->Changed();
        styles->SetCurrStyleNo(nullptr, current);
    } catch (...) {
        LogException(QStringLiteral("TRFHtmlParser.BodyHandler"), std::current_exception());
    }
}

// ------------------------------------------------------------------------- unit routines

void LoadHtmlToItems(TRFItems *aItems, const QString &aHtml, TTagAttribs *aAttribs)
{
    if (!aItems)
        return;
    TRFHtmlParser parser;
    // Items and values go in before the load, which uses both and forgets the values when it ends.
    parser.SetItems(aItems);
    parser.SetValues(aAttribs);
    // Formatting is left to the caller, who may fill several containers and lay the view out once.
    parser.LoadHtml(aHtml, false);
}

void LoadHtmlToItems(TRFControl *aControl, const QString &aHtml, TTagAttribs *aAttribs)
{
    if (!aControl)
        return;
    // The view is not passed along: SetItems finds it again as the owner of these items.
    LoadHtmlToItems(aControl->Items(), aHtml, aAttribs);
}

bool OpenRFLinkItem(TRFControl *aView, TRFItem *aItem)
{
    // The id is an index into the view's addresses. It is negative for an item outside any link,
    // and the upper check covers an id the list does not reach; both answer false.
    if (!aView || !aItem || aItem->UrlID() < 0 || aItem->UrlID() >= aView->Urls().size())
        return false;
    return OpenLink(aView->Urls().at(aItem->UrlID()));
}

void ConnectRFLinkOpener(TRFControl *aView)
{
    if (aView)
        // The handler lives in the view it names, so it never outlives it.
        aView->OnLinkItemClick = [aView](TRFItem *aItem) { (void)OpenRFLinkItem(aView, aItem); };
}
