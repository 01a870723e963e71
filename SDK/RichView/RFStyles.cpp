/*
 * Keeps the tables of text styles, paragraph styles, backgrounds and font names of a rich view,
 * and measures text in those styles. Styles are named by their place in a table. SetCurrStyleNo
 * picks one, brings the font of a small off-screen canvas in step and passes it to the measurer,
 * whose answers the width and fit methods return, so a style must be selected before those are
 * called. Line metrics are measured once per style at 96 dpi, kept in the style record and scaled
 * when read. Markup tags work on a stack of groups: each tag derives a style from the current one,
 * adds it to the table or finds its equal there, and makes it current. Drawing goes another way,
 * writing a style straight into the font and brush of the target canvas.
 */
#include "SDK/RichView/RFStyles.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Log.h"
#include "SDK/RichView/NinePatch.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFPaint.h"
#include "SDK/RichView/RichViewServices.h"
#include "platform/ui/Fonts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>


namespace {

// Advances of every character of a font are asked once and kept: formatting measures
// the same few fonts over and over.
class TFontTextMeasurer : public TRFTextMeasurer
{
public:
    // Makes the face for aFont current, building it on first use. Only name, height, bold and
    // italic tell faces apart, so an underlined run shares the face and the kept advances of the
    // plain one.
    void SetFont(const TFont &aFont) override
    {
        // Rows of a list switch fonts at every item (a bold name, a plain preview, a small
        // time): the faces are found by their three fields, with no key text made per switch.
        const QString name = aFont.Name();
        const Integer height = aFont.Height();
        const unsigned styles = aFont.Style() & (fsBold | fsItalic);
        if (FCurrent && FCurrent->Matches(name, height, styles))
            return;
        for (const std::unique_ptr<TFace> &face : FFaces)
            if (face->Matches(name, height, styles)) {
                FCurrent = face.get();
                return;
            }
        auto face = std::make_unique<TFace>();
        // The index is the place the face is about to take in FFaces. Faces are only ever
        // appended, so an index handed out by CurrentFace stays good for SelectFace as long as
        // this measurer lives.
        face->Index = static_cast<Integer>(FFaces.size());
        face->Name = name;
        face->Height = height;
        face->Styles = styles;
        TFont f;
        f.Assign(aFont);
        // Underline and strike-out are dropped from the copy too, so the kept font agrees with the
        // styles the face is found by.
        f.SetStyle(styles);
        face->Font = f.ToQFont();
        face->Metrics = std::make_unique<QFontMetricsF>(face->Font);
        face->Text = f.Metrics();
        // One entry for each UTF-16 code unit, indexed by the unit itself. -1 marks a character
        // not measured yet; a real width of 0, as a combining mark may have, must stay distinct
        // from that.
        face->Advances.assign(65536, -1.0);
        // The pointer is taken before the move. It aims at the face on the heap, not at the
        // vector's slot, so it survives both the move and later growth of FFaces.
        FCurrent = face.get();
        FFaces.push_back(std::move(face));
    }

    TTextMetric GetTextMetrics() override { return FCurrent ? FCurrent->Text : TTextMetric(); }

    Integer CurrentFace() const override { return FCurrent ? FCurrent->Index : -1; }

    bool SelectFace(Integer aFace) override
    {
        // An index out of range leaves the current face as it was; the caller then has to set the
        // font in full.
        if (aFace < 0 || aFace >= static_cast<Integer>(FFaces.size()))
            return false;
        FCurrent = FFaces[static_cast<size_t>(aFace)].get();
        return true;
    }

    double TextWidthF(QStringView aText) override
    {
        double sum = 0;
        const qsizetype n = aText.size();
        // The first pass over "aab" measures "a" through At, adds the second "a" from the table in
        // AddKept, stops at "b" and measures that. A second pass runs through AddKept alone.
        // Without a current face AddKept does not move and At gives width 0 and one place, so the
        // loop still ends.
        for (qsizetype i = 0; i < n;) {
            // Characters already measured are added from the face's table in a tight loop;
            // the rest (a first one, a surrogate) go one by one.
            i = AddKept(aText, i, n, std::numeric_limits<double>::infinity(), sum);
            if (i >= n)
                break;
            const TAdvance a = At(aText, i);
            sum += a.Width;
            i += a.Size;
        }
        return sum;
    }

    // Rounds once, after summing. Three characters of 5.4 give 16.2 and so 16, where rounding each
    // one first would give 15.
    Integer TextWidth(QStringView aText) override { return static_cast<Integer>(std::lround(TextWidthF(aText))); }

    Integer TextFit(QStringView aText, Integer aMaxExtent, Integer &aFitWidth) override
    {
        double sum = 0;
        const Integer count = TextFitF(aText, aMaxExtent, sum);
        aFitWidth = static_cast<Integer>(std::lround(sum));
        return count;
    }

    // Returns how many UTF-16 units fit, not characters. For aMaxExtent 100 the limit is 100.5: a
    // width of 100.4 still fits, 100.5 would round to 101 and does not. A surrogate pair is taken
    // or left whole, so the count never falls inside one.
    Integer TextFitF(QStringView aText, Integer aMaxExtent, double &aFitWidth) override
    {
        // A width rounds to more than aMaxExtent exactly when it reaches aMaxExtent + 0.5
        // (widths are never negative): one comparison a character, no rounding.
        const double limit = aMaxExtent + 0.5;
        double sum = 0;
        const qsizetype n = aText.size();
        qsizetype i = 0;
        while (i < n) {
            i = AddKept(aText, i, n, limit, sum);
            if (i >= n)
                break;
            const TAdvance a = At(aText, i);
            const double width = sum + a.Width;
            // AddKept does not tell why it stopped. If it was the limit, At returns the same kept
            // advance, the sum reaches the limit again here and the loop ends with that character
            // left out.
            if (width >= limit)
                break;
            sum = width;
            i += a.Size;
        }
        aFitWidth = sum;
        return static_cast<Integer>(i);
    }

private:
    struct TFace
    {
        bool Matches(const QString &aName, Integer aHeight, unsigned aStyles) const
        {
            return Height == aHeight && Styles == aStyles && Name == aName;
        }
        Integer Index = 0; // in FFaces
        QString Name;
        Integer Height = 0;
        unsigned Styles = 0;
        QFont Font;
        std::unique_ptr<QFontMetricsF> Metrics;
        TTextMetric Text;
        // Each advance as the font gives it in single precision, kept widened: the loop that
        // adds them up converts nothing.
        std::vector<double> Advances;
    };

    // The advance of the character at aAt and how many places it takes (a surrogate pair
    // is measured whole). Kept advances are read inline; the first of a character is asked
    // of the font.
    struct TAdvance
    {
        double Width;
        qsizetype Size;
    };
    // Adds the kept advances of the characters from aFrom on while they stay below aLimit;
    // returns where it stopped: the end, a character not measured yet or a surrogate (the
    // caller takes that one), or the first that reaches the limit (the caller finds so).
    // The table is read through one pointer: a store of the sum does not reload it. A
    // surrogate's entry is never filled (see SurrogateAt), so one test stops at both.
    qsizetype AddKept(QStringView aText, qsizetype aFrom, qsizetype aTo, double aLimit, double &aSum) const
    {
        if (!FCurrent)
            return aFrom;
        const double *advances = FCurrent->Advances.data();
        const QChar *chars = aText.data();
        double sum = aSum;
        qsizetype i = aFrom;
        for (; i < aTo; ++i) {
            const char16_t c = chars[i].unicode();
            const double a = advances[c];
            if (a < 0)
                break;
            const double width = sum + a;
            if (width >= aLimit)
                break;
            sum = width;
        }
        // The sum goes back to the caller only here, so it covers exactly the characters before
        // the returned place and the caller can go on from there.
        aSum = sum;
        return i;
    }

    TAdvance At(QStringView aText, qsizetype aAt)
    {
        const char16_t c = aText[aAt].unicode();
        if (FCurrent && !QChar::isSurrogate(c)) {
            const double a = FCurrent->Advances[c];
            return {a >= 0 ? a : Measure(c), 1};
        }
        return SurrogateAt(aText, aAt);
    }

    // Asks the font and fills the table entry, so the next occurrence is added by AddKept. Kept
    // out of line because it runs about once per character and face. Needs a current face, which
    // At has checked.
    [[gnu::noinline]] double Measure(char16_t aChar)
    {
        double &a = FCurrent->Advances[aChar];
        a = static_cast<float>(FCurrent->Metrics->horizontalAdvance(QChar(aChar)));
        return a;
    }

    [[gnu::noinline]] TAdvance SurrogateAt(QStringView aText, qsizetype aAt)
    {
        const char16_t c = aText[aAt].unicode();
        // Reached for any character when no font has been set, not only for surrogates.
        if (!FCurrent)
            return {0, 1};
        if (QChar::isHighSurrogate(c) && aAt + 1 < aText.size() && aText[aAt + 1].isLowSurrogate())
            return {FCurrent->Metrics->horizontalAdvance(aText.mid(aAt, 2).toString()), 2};
        // A lone surrogate is measured each time: its table entry stays empty, so that the
        // tight loop stops at every surrogate on the one test it makes.
        return {static_cast<float>(FCurrent->Metrics->horizontalAdvance(QChar(c))), 1};
    }

    // A few faces at most (the styles of one view): a short list searched in order.
    std::vector<std::unique_ptr<TFace>> FFaces;
    TFace *FCurrent = nullptr;
};

// "a, b" and "a b" give two names; double quotes keep blanks inside one name.
QStringList SplitCommaText(const QString &aText)
{
    // An empty name can come out: "a,,b" gives "a", "" and "b", and a leading comma gives ""
    // first. A trailing comma adds nothing. The caller has to skip the empty ones.
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = aText.size();
    auto isSep = [](QChar c) { return c == QLatin1Char(',') || c.unicode() <= 32; };
    while (i < n) {
        while (i < n && aText[i].unicode() <= 32)
            ++i;
        if (i >= n)
            break;
        QString name;
        if (aText[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (aText[i] == QLatin1Char('"')) {
                    // A doubled quote inside quotes stands for one quote character, and the name
                    // goes on. A quote that is never closed takes the rest of the text as the
                    // name.
                    if (i + 1 < n && aText[i + 1] == QLatin1Char('"')) {
                        name += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += aText[i++];
            }
        } else {
            while (i < n && !isSep(aText[i]))
                name += aText[i++];
        }
        out << name;
        while (i < n && aText[i].unicode() <= 32)
            ++i;
        if (i < n && aText[i] == QLatin1Char(','))
            ++i;
    }
    return out;
}

// Without a scaler the value is taken as 96 dpi pixels and returned unchanged.
Integer ScaledBy(const TScaled *aScaler, Integer aValue)
{
    return aScaler ? aScaler->px(aValue) : aValue;
}

// A style of size 0 (a markup paragraph opens one) draws at the font layer's default
// height, which must grow with the density like every other size.
static Integer StyleTextSize(const TRFTextStyle &aStyle)
{
    constexpr Integer kDefaultTextSize = 11;
    return aStyle.Size != 0 ? aStyle.Size : kDefaultTextSize;
}

// The fields that make two text styles equal (the cached metrics are no part of it).
std::vector<Int64> TextStyleKey(const TRFTextStyle &a)
{
    return {a.FontID, static_cast<Int64>(a.Color), a.Size, static_cast<Int64>(a.BackColor), static_cast<Int64>(a.Style)};
}

// What a fallback keeps of a text style: its shape on the line.
std::vector<Int64> TextShapeKey(const TRFTextStyle &a)
{
    return {a.FontID, a.Size, static_cast<Int64>(a.Style)};
}

// The fields that make two paragraph styles equal; sizes and layout are not compared.
std::vector<Int64> ParaStyleKey(const TRFParaStyle &a)
{
    auto rect = [](std::vector<Int64> &aKey, const TRect &r) { aKey.insert(aKey.end(), {r.Left, r.Top, r.Right, r.Bottom}); };
    std::vector<Int64> key{static_cast<Int64>(a.BorderColor), static_cast<Int64>(a.BackColor), static_cast<Int64>(a.BorderStyle),
                           a.Background, static_cast<Int64>(a.Align), static_cast<Int64>(a.VAlign), a.VChildsDivider};
    rect(key, a.Margin);
    rect(key, a.BorderWidth);
    rect(key, a.TextMargin);
    return key;
}

} // namespace

std::unique_ptr<TRFTextMeasurer> NewFontTextMeasurer()
{
    return std::make_unique<TFontTextMeasurer>();
}

TRFStyles::TRFStyles()
    : FFocSelBgColor(clHighlight), FFocSelFontColor(clHighlightText), FUnfocSelBgColor(clBtnFace), FUnfocSelFontColor(clBlack)
{
    // Gives the table its own stamp from the start, so a layout made with another table cannot be
    // taken for one made with this.
    NewLayoutStamp();
    FFontNames << QStringLiteral("Tahoma") << QStringLiteral("Courier New");
    TRFTextStyle t;
    t.FontID = 0;
    t.Color = clBlack;
    t.Size = 13;
    t.BackColor = clNone;
    FTextStyles.push_back(t);
    // The record is reused, so text style 1 differs from style 0 in its font only. Style 0 must
    // exist from here on: ids out of range fall back to it.
    t.FontID = 1;
    FTextStyles.push_back(t);

    TRFParaStyle p;
    InitParaStyle(p);
    p.TextMargin = RectAllSides(2);
    p.BorderColor = RGBColor(128, 128, 128);
    FParaStyles.push_back(p);
    InitParaStyle(p);
    p.Margin = RectAllSides(2);
    p.TextMargin = TRect(4, 2, 2, 4);
    p.BackColor = RGBColor(238, 238, 238);
    FParaStyles.push_back(p);
    InitParaStyle(p);
    p.TextMargin = TRect(8, 2, 2, 7);
    p.LayoutWidth = rflWrapContent;
    p.LayoutHeight = rflWrapContent;
    FParaStyles.push_back(p);
    InitParaStyle(p);
    p.Margin = RectAllSides(2);
    p.LayoutWidth = rflFillParent;
    p.LayoutHeight = rflWrapContent;
    // The fixed ids (RFParaPlain...) are the places these take.
    const auto addFixed = [this](const TRFParaStyle &aStyle, Integer aID) {
        // The equality check has to be off. ParaStyleKey leaves out the layout, so RFParaFill,
        // which differs from RFParaPlain only in its layout, would be given the id of RFParaPlain
        // and the fixed ids after it would shift.
        [[maybe_unused]] const Integer id = AddParaStyle(aStyle, false);
        // Checked in debug builds only. A paragraph style inserted above moves every fixed id
        // after it, so the constants and this order must change together.
        Q_ASSERT(id == aID);
    };
    addFixed(p, RFParaFillWrapPad2);
    InitParaStyle(p);
    addFixed(p, RFParaPlain);
    InitParaStyle(p);
    p.BackColor = RGBColor(255, 0, 0);
    addFixed(p, RFParaRedBack);
    InitParaStyle(p);
    p.LayoutWidth = rflFillParent;
    p.LayoutHeight = rflFillParent;
    addFixed(p, RFParaFill);
    // No InitParaStyle before this one: it keeps the fill-parent width of the style above and
    // changes only the height.
    p.LayoutHeight = rflWrapContent;
    addFixed(p, RFParaFillWrap);

    FBgPicList = std::make_unique<TRFPictureList>(1600);
    FAvaPicList = std::make_unique<TRFPictureList>(92);
    // The measurer must exist before the canvas is validated, because ValidateFormatCanvas ends by
    // giving it the font of the new canvas.
    FMeasurer = NewFontTextMeasurer();
    ValidateFormatCanvas();
}

TRFStyles::~TRFStyles() = default;

// The state is mixed again after each value, so the order of the fields counts and the same
// numbers in other places usually hash apart. The last shift folds the high bits into the low ones
// that pick a bucket.
size_t TRFStyles::TStyleKeyHash::operator()(const std::vector<Int64> &aKey) const noexcept
{
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (Int64 v : aKey) {
        h ^= static_cast<uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
    }
    return static_cast<size_t>(h ^ (h >> 33));
}

// Indexes only the styles added since the last call; FTextIndexed counts those already done.
// try_emplace keeps the entry that is there, so of several equal styles the lowest id wins. If
// styles 0 and 5 differ only in colour, both get an entry by key, but their shared shape leads to
// 0.
void TRFStyles::IndexTextStyles()
{
    for (; FTextIndexed < FTextStyles.size(); ++FTextIndexed) {
        const TRFTextStyle &st = FTextStyles[FTextIndexed];
        const Integer id = static_cast<Integer>(FTextIndexed);
        FTextIndex.try_emplace(TextStyleKey(st), id);
        FTextShapeIndex.try_emplace(TextShapeKey(st), id);
    }
}

void TRFStyles::IndexParaStyles()
{
    for (; FParaIndexed < FParaStyles.size(); ++FParaIndexed)
        FParaIndex.try_emplace(ParaStyleKey(FParaStyles[FParaIndexed]), static_cast<Integer>(FParaIndexed));
}

// Stands in for a new style once the table is full. An existing style with the same font, size and
// font styles keeps the text as wide as asked and only the colours may differ; without one the
// answer is style 0. The message is logged once per table, since a full table would bring one for
// each further style.
Integer TRFStyles::TextStyleFallback(const TRFTextStyle &aStyleRec)
{
    if (!FFullLogged) {
        FFullLogged = true;
        Log(QStringLiteral("TRFStyles: the table holds %1 text styles; new styles fall back to existing ones")
                .arg(FTextStyles.size()));
    }
    IndexTextStyles();
    const auto it = FTextShapeIndex.find(TextShapeKey(aStyleRec));
    return it != FTextShapeIndex.end() ? it->second : 0;
}

// The search for an equal style comes before the limit, so a style already in the table is still
// found when the table is full. With aCheckEqual off a second copy is appended on purpose.
Integer TRFStyles::AddTextStyle(const TRFTextStyle &aStyleRec, bool aCheckEqual)
{
    if (aCheckEqual) {
        IndexTextStyles();
        const auto it = FTextIndex.find(TextStyleKey(aStyleRec));
        if (it != FTextIndex.end())
            return it->second;
    }
    if (FTextStyles.size() >= static_cast<size_t>(RFMaxTextStyles))
        return TextStyleFallback(aStyleRec);
    TRFTextStyle s = aStyleRec;
    // Zero metrics mean "not measured yet" to SetCurrStyleNo and GetTextStyle. Values copied from
    // the source record would be trusted there though they may belong to another size or font.
    s.tmBaseLine = 0;
    s.tmHeight = 0;
    FTextStyles.push_back(s);
    return static_cast<Integer>(FTextStyles.size()) - 1;
}

Integer TRFStyles::AddTextStyle2(TColor aFontColor, unsigned aFontStyles, Integer aRootStyle, Integer aFontSizeDh, bool aCheckEqual)
{
    TRFTextStyle s = GetTextStyleRec(aRootStyle);
    // aFontStyles replaces the styles of the root and is not merged with them, while the size is
    // relative: a root of 13 with aFontSizeDh -2 gives 11. The font and the background stay those
    // of the root.
    s.Color = aFontColor;
    s.Style = aFontStyles;
    s.Size += aFontSizeDh;
    s.tmBaseLine = 0;
    s.tmHeight = 0;
    return AddTextStyle(s, aCheckEqual);
}

// aLastTextNo is a cache held by the caller. Once it is 0 or more the other arguments are not
// looked at, so the caller must set it negative to have a changed colour or size take effect.
Integer TRFStyles::getTextStyleNo(Integer &aLastTextNo, TColor aFontColor, unsigned aFontStyles, Integer aRootStyle, Integer aFontSizeDh)
{
    if (aLastTextNo >= 0)
        return aLastTextNo;
    aLastTextNo = AddTextStyle2(aFontColor, aFontStyles, aRootStyle, aFontSizeDh, true);
    return aLastTextNo;
}

// With aCheckEqual a style that differs from an existing one only in layout or size limits gets
// the existing id, since the key leaves those out. Callers that depend on them must pass false. A
// full table answers with style 0.
Integer TRFStyles::AddParaStyle(const TRFParaStyle &aStyleRec, bool aCheckEqual)
{
    if (aCheckEqual) {
        IndexParaStyles();
        const auto it = FParaIndex.find(ParaStyleKey(aStyleRec));
        if (it != FParaIndex.end())
            return it->second;
    }
    if (FParaStyles.size() >= static_cast<size_t>(RFMaxParaStyles))
        return 0;
    FParaStyles.push_back(aStyleRec);
    return static_cast<Integer>(FParaStyles.size()) - 1;
}

Integer TRFStyles::AddBackground(const TRFBackground &aBrRec, bool)
{
    FBackgrounds.push_back(aBrRec);
    return static_cast<Integer>(FBackgrounds.size()) - 1;
}

TRFTextStyle TRFStyles::GetTextStyleRec(Integer aStyleID) const
{
    if (aStyleID < 0 || aStyleID >= static_cast<Integer>(FTextStyles.size()))
        aStyleID = 0;
    return FTextStyles[static_cast<size_t>(aStyleID)];
}

void TRFStyles::CopyTextStyle(Integer aStyleID, TRFTextStyle &outRec) const
{
    outRec = GetTextStyleRec(aStyleID);
}

// An id out of range gives paragraph style 0 here, with its border colour and text margin, while
// GetParaStyle gives a freshly initialised record for the same id.
void TRFStyles::CopyParaStyle(Integer aParaStyleID, TRFParaStyle &outRec) const
{
    if (aParaStyleID < 0 || aParaStyleID >= static_cast<Integer>(FParaStyles.size()))
        aParaStyleID = 0;
    outRec = FParaStyles[static_cast<size_t>(aParaStyleID)];
}

TRFParaStyle TRFStyles::GetParaStyle(Integer aParaID) const
{
    if (aParaID < 0 || aParaID >= static_cast<Integer>(FParaStyles.size())) {
        TRFParaStyle s;
        InitParaStyle(s);
        return s;
    }
    return FParaStyles[static_cast<size_t>(aParaID)];
}

TRFBackground TRFStyles::GetBackground(Integer aBgIndex) const
{
    if (aBgIndex < 0 || aBgIndex >= static_cast<Integer>(FBackgrounds.size()))
        return TRFBackground();
    return FBackgrounds[static_cast<size_t>(aBgIndex)];
}

// Returns false only for a negative id, with the record still initialised. An id past the end also
// gives an initialised record, but the result is true.
bool TRFStyles::defFillRecParaStyle(Integer aParaID, TRFParaStyle &aParaStyleRec) const
{
    if (aParaID < 0) {
        InitParaStyle(aParaStyleRec);
        return false;
    }
    aParaStyleRec = GetParaStyle(aParaID);
    // The content offsets of a nine-patch background are added to the text margin so that text
    // stays inside its frame: a left margin of 4 and an offset of 6 give 10. The record is a copy,
    // so repeated calls do not add up.
    if (TNinePatchDrawer *d = getNinePatchDrawerFrom(aParaStyleRec)) {
        const TRect &o = d->contentOffsets();
        aParaStyleRec.TextMargin.Left += o.Left;
        aParaStyleRec.TextMargin.Top += o.Top;
        aParaStyleRec.TextMargin.Right += o.Right;
        aParaStyleRec.TextMargin.Bottom += o.Bottom;
    }
    return true;
}

TNinePatchDrawer *TRFStyles::getNinePatchDrawer(Integer aParaID) const
{
    if (aParaID < 0 || aParaID >= static_cast<Integer>(FParaStyles.size()))
        return nullptr;
    return getNinePatchDrawerFrom(FParaStyles[static_cast<size_t>(aParaID)]);
}

// Returns nullptr whenever the style has no usable nine-patch: another border style, a background
// index out of range, a picture of another kind, or an exception while the picture is fetched. The
// pointer is not the caller's to delete.
TNinePatchDrawer *TRFStyles::getNinePatchDrawerFrom(const TRFParaStyle &aParaStyle) const
{
    try {
        if (aParaStyle.BorderStyle != rfbs9Png || !FBgPicList)
            return nullptr;
        if (aParaStyle.Background < 0 || aParaStyle.Background >= static_cast<Integer>(FBackgrounds.size()))
            return nullptr;
        const TRFBackground &bg = FBackgrounds[static_cast<size_t>(aParaStyle.Background)];
        return dynamic_cast<TNinePatchDrawer *>(FBgPicList->getPicture(bg.ImageIndex));
    } catch (...) {
        return nullptr;
    }
}

// The id is a place in the list. Names are compared without case and new ones go to the end, so
// ids already stored in styles keep their meaning.
Integer TRFStyles::GetFontID(const QString &aFontName)
{
    for (qsizetype i = 0; i < FFontNames.size(); ++i)
        if (FFontNames[i].compare(aFontName, Qt::CaseInsensitive) == 0)
            return static_cast<Integer>(i);
    FFontNames << aFontName;
    return static_cast<Integer>(FFontNames.size()) - 1;
}

QString TRFStyles::GetFirstExistFontName(const QString &aNames)
{
    for (const QString &name : SplitCommaText(aNames))
        if (!name.isEmpty() && FontFamilyExists(name))
            return name;
    return QString();
}

// Brings the canvas font to the FLast fields and passes it to the measurer only when something
// that affects metrics changed, or when the measurer may be on another face. A negative
// FLastStyleNo forces the pass, which is how SetTextStyle and SetMeasurer make sure of it.
void TRFStyles::SyncCanvasFont()
{
    TFont &f = FBitmap->Canvas().Font();
    bool changed = false;
    // The name is read where it is kept (a pass switches fonts at every run).
    const qsizetype id = FLastFontID >= 0 && FLastFontID < FFontNames.size() ? FLastFontID : 0;
    const QString none;
    const QString &name = id < FFontNames.size() ? FFontNames.at(id) : none;
    if (f.Name() != name) {
        f.SetName(name);
        changed = true;
    }
    if (f.Height() != FLastFontHeight) {
        f.SetHeight(FLastFontHeight);
        changed = true;
    }
    // Underline and strike-out do not change the metrics: the font stays as it is.
    const unsigned metricStyles = fsBold | fsItalic;
    if ((f.Style() & metricStyles) != (FLastFontStyles & metricStyles)) {
        f.SetStyle(FLastFontStyles);
        changed = true;
    }
    // A canvas left behind a kept face may hold the font the measurer had before it.
    if (changed || FLastStyleNo < 0 || FCanvasStale)
        FMeasurer->SetFont(f);
    FCanvasStale = false;
    FLastStyleNo = FCurrStyleNo;
}

// The quick way to a style: switches the measurer to the face kept for this style and density
// without touching the canvas font. False means nothing is kept for that pair, or the measurer
// refused the index, and the caller must sync in full. aStyleID must already be in range.
bool TRFStyles::SelectKeptFace(Integer aStyleID, Integer aPPI)
{
    const size_t i = static_cast<size_t>(aStyleID);
    if (i >= FStyleFaces.size() || FStyleFaces[i].PPI != aPPI || !FMeasurer->SelectFace(FStyleFaces[i].Face))
        return false;
    // The canvas still holds an earlier font. Say style A was synced, B came from its kept face,
    // and then a new style C differs from A only in colour: the canvas font needs no change, yet
    // the measurer is on B. This flag makes SyncCanvasFont set the font anyway.
    FCanvasStale = true;
    FLastStyleNo = FCurrStyleNo;
    return true;
}

void TRFStyles::KeepFace(Integer aStyleID, Integer aPPI)
{
    // A measurer that has no face to name answers below 0; nothing is kept then and the style goes
    // through the full sync each time.
    const Integer face = FMeasurer->CurrentFace();
    if (face < 0)
        return;
    const size_t i = static_cast<size_t>(aStyleID);
    // Grows to the whole style table at once, so that selecting style after style does not resize
    // the list each time.
    if (i >= FStyleFaces.size())
        FStyleFaces.resize(std::max(i + 1, FTextStyles.size()));
    FStyleFaces[i] = {aPPI, face};
}

// Selects a style for measuring. A style with metrics goes straight to the scaled font, by its
// kept face if there is one. A style without them is first measured at its 96 dpi size and then,
// if the density asks for another size, set again: with a scaler that doubles, size 13 is measured
// at 13 and then selected at 26. An invalid id selects style 0.
void TRFStyles::SetCurrStyleNo(const TScaled *aScaler, Integer aValue)
{
    if (aValue < 0 || aValue >= static_cast<Integer>(FTextStyles.size()))
        aValue = 0;
    const Integer ppi = aScaler ? aScaler->getCurrentDPI() : 96;
    if (aValue == FCurrStyleNo && ppi == FCurrPPI)
        return;
    // Set before any sync, because SyncCanvasFont and SelectKeptFace copy it into FLastStyleNo.
    FCurrStyleNo = aValue;
    FCurrPPI = ppi;
    TRFTextStyle &st = FTextStyles[static_cast<size_t>(aValue)];
    FLastFontID = st.FontID;
    FLastFontStyles = st.Style;
    const Integer size = StyleTextSize(st);
    const Integer scaled = ScaledBy(aScaler, size);
    if (st.tmBaseLine != 0 && st.tmHeight != 0) {
        FLastFontHeight = -scaled;
        if (SelectKeptFace(aValue, ppi))
            return;
        SyncCanvasFont();
        KeepFace(aValue, ppi);
        return;
    }
    FLastFontHeight = -size;
    SyncCanvasFont();
    const TTextMetric m = FMeasurer->GetTextMetrics();
    st.tmHeight = static_cast<uint16_t>(ClampToWord(m.tmHeight));
    // The base line is the distance from the top of the line: a height of 16 with a descent of 3
    // gives 13. Both values are clamped because the record holds them in 16 bits.
    st.tmBaseLine = static_cast<uint16_t>(ClampToWord(m.tmHeight - m.tmDescent));
    if (scaled != size) {
        FLastFontHeight = -scaled;
        SyncCanvasFont();
    }
    // Must come after the last sync, so that the face kept is the scaled one and not the one the
    // metrics were taken from.
    KeepFace(aValue, ppi);
}

// Makes the next SetCurrStyleNo run even for the style and density already current. Metrics and
// kept faces stay.
void TRFStyles::Changed()
{
    FCurrStyleNo = -1;
}

void TRFStyles::NewLayoutStamp()
{
    // static: process-wide (an id: stamps of every table, of any set, never meet)
    static std::atomic<uint32_t> stamps{0};
    // Incremented before use, so the first stamp is 1.
    FLayoutStamp = ++stamps;
}

void TRFStyles::SetTextStyle(Integer aStyleID, const TRFTextStyle &aStyleRec)
{
    if (aStyleID < 0 || aStyleID >= static_cast<Integer>(FTextStyles.size()))
        return;
    NewLayoutStamp();
    TRFTextStyle &st = FTextStyles[static_cast<size_t>(aStyleID)];
    st = aStyleRec;
    st.tmBaseLine = 0;
    st.tmHeight = 0;
    FLastStyleNo = -1;
    // Kept faces are found by style id, and this id may now stand for another font. The other
    // styles get theirs back when next selected.
    FStyleFaces.clear();
    // The style's fields changed: the indexes are built again when next asked.
    FTextIndex.clear();
    FTextShapeIndex.clear();
    // Goes with the clearing of both maps. If the count stayed, IndexTextStyles would take the old
    // styles as done and equal ones would no longer be found.
    FTextIndexed = 0;
}

TRFTextStyle TRFStyles::GetTextStyle(const TScaled *aScaler, Integer aStyleID, Integer &atmLineHeight, Integer &atmBaseLine)
{
    if (aStyleID < 0 || aStyleID >= static_cast<Integer>(FTextStyles.size()))
        aStyleID = 0;
    const TRFTextStyle &cur = FTextStyles[static_cast<size_t>(aStyleID)];
    if (cur.tmHeight == 0 || cur.tmBaseLine == 0) {
        // Without this SetCurrStyleNo would return at once when the style is already current, as
        // it can be after SetTextStyle has zeroed its metrics. Note that measuring here leaves
        // aStyleID as the current style.
        FCurrStyleNo = -1;
        SetCurrStyleNo(aScaler, aStyleID);
    }
    const TRFTextStyle &st = FTextStyles[static_cast<size_t>(aStyleID)];
    atmLineHeight = ScaledBy(aScaler, st.tmHeight);
    atmBaseLine = ScaledBy(aScaler, st.tmBaseLine);
    return st;
}

Integer TRFStyles::GetTextBaseLine(const TScaled *aScaler, Integer aStyleID)
{
    Integer lh = 0;
    Integer bl = 0;
    GetTextStyle(aScaler, aStyleID, lh, bl);
    return bl;
}

// The height comes from the font at its scaled size, while GetTextStyle scales the height measured
// at 96 dpi, so the two can differ by rounding. The style stays selected afterwards.
TSize TRFStyles::GetTextExtent(const TScaled *aScaler, const QString &aText, Integer aStyleID)
{
    SetCurrStyleNo(aScaler, aStyleID);
    return TSize(FMeasurer->TextWidth(aText), FMeasurer->GetTextMetrics().tmHeight);
}

QSizeF TRFStyles::GPGetTextExtent(const TScaled *aScaler, const QString &aText, Integer aStyleID)
{
    SetCurrStyleNo(aScaler, aStyleID);
    return QSizeF(FMeasurer->TextWidthF(aText), FMeasurer->GetTextMetrics().tmHeight);
}

// Measures in whatever style was selected last, at the density given then; this holds for the fit
// methods below as well.
Integer TRFStyles::GetTextWidth(QStringView aText)
{
    return FMeasurer->TextWidth(aText);
}

// aPos counts from 1: position 3 and length 2 of "abcdef" measure "cd". A length past the end is
// cut to the text, and a position outside it gives 0.
Integer TRFStyles::GetPartTextWidth(const QString &aText, Integer aPos, Integer aLen)
{
    if (aPos <= 0 || aLen <= 0 || aPos > aText.size())
        return 0;
    return FMeasurer->TextWidth(QStringView(aText).mid(aPos - 1, aLen));
}

Integer TRFStyles::GetTextFit(QStringView aText, Integer aMaxExtent, Integer &aFitWidth)
{
    return FMeasurer->TextFit(aText, aMaxExtent, aFitWidth);
}

Integer TRFStyles::GetTextFitF(QStringView aText, Integer aMaxExtent, double &aFitWidth)
{
    return FMeasurer->TextFitF(aText, aMaxExtent, aFitWidth);
}

double TRFStyles::GetTextWidthF(QStringView aText)
{
    return FMeasurer->TextWidthF(aText);
}

// Works from the table alone and leaves the current style and the measurer as they are. A font id
// without a name falls back to the first font.
void TRFStyles::ApplyTextStyleToFontObject(const TScaled *aScaler, Integer aStyleNo, TFont &aFont) const
{
    const TRFTextStyle st = GetTextStyleRec(aStyleNo);
    aFont.SetName(FFontNames.value(st.FontID, FFontNames.value(0)));
    aFont.SetColor(st.Color);
    aFont.SetStyle(st.Style);
    aFont.SetHeight(-ScaledBy(aScaler, StyleTextSize(st)));
}

void TRFStyles::ApplyTextStyle(const TRFItem *aItem, TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink)
{
    if (aStyleNo < 0 || aStyleNo >= static_cast<Integer>(FTextStyles.size()))
        aStyleNo = 0;
    const TRFTextStyle st = FTextStyles[static_cast<size_t>(aStyleNo)];
    TRFOwner *view = nullptr;
    // The view gives the focus and the link look. An item that is itself a list knows its owner;
    // any other one is asked through its parent. Without a view the text is drawn as unfocused and
    // links look like plain text.
    if (aItem) {
        if (auto *c = dynamic_cast<const TRFItems *>(aItem))
            view = c->Owner();
        else if (aItem->Parent())
            view = aItem->Parent()->Owner();
    }
    bool focused = false;
    bool hasLinkColor = false;
    TColor linkColor = st.Color;
    unsigned styles = st.Style;
    if (view) {
        focused = view->getHasFocus();
        const TRFDrawLinkInfo info = view->getDrawLinkInfo();
        // A value of -1 lets text of any style take the link look; otherwise only text in that one
        // style does.
        if (aIsLink && (info.onlyTextStyle == -1 || info.onlyTextStyle == aStyleNo)) {
            linkColor = BlendColorsRounded(st.Color, info.unActiveColor, info.useFadeColorPercent);
            hasLinkColor = true;
            if (info.addUnderline)
                styles |= fsUnderline;
        }
    }
    TFont &f = aCanvas.Font();
    f.SetName(FFontNames.value(st.FontID, FFontNames.value(0)));
    f.SetStyle(styles);
    f.SetHeight(-ScaledBy(aItem ? aItem->Scaler() : nullptr, StyleTextSize(st)));
    if (aSelected) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(focused ? FFocSelBgColor : FUnfocSelBgColor);
    } else if (st.BackColor == clNone) {
        aCanvas.Brush().SetStyle(bsClear);
    } else {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(st.BackColor);
    }
    // Selection wins over the link colour. Without focus a selection font colour of clNone means
    // the text keeps the colour of its style, also in a link, though a link's underline remains.
    if (aSelected && focused)
        f.SetColor(FFocSelFontColor);
    else if (aSelected)
        f.SetColor(FUnfocSelFontColor == clNone ? st.Color : FUnfocSelFontColor);
    else if (hasLinkColor)
        f.SetColor(linkColor);
    else
        f.SetColor(st.Color);
}

void TRFStyles::ValidateFormatCanvas()
{
    // A working measurer gives "W" some width, so 0 is taken as a sign that the canvas no longer
    // works. On the first call there is no bitmap, and the measurer is not asked.
    if (FBitmap && FMeasurer->TextWidth(u"W") > 0)
        return;
    if (FBitmap) {
        Log(QStringLiteral("WARNING!!!!!FORMAT CANVAS IS NOT VALID. Handle=%1; RECREATING...!")
                .arg(reinterpret_cast<quintptr>(FBitmap.get())),
            0);
        try {
            FBitmap.reset();
        } catch (const Exception &e) {
            Log(QStringLiteral("ERROR!!!!!FORMAT CANVAS.Free not done!") + e.Message(), 0);
        }
    }
    // One pixel is enough: the bitmap is there for its canvas font and nothing is drawn on it
    // here.
    FBitmap = std::make_unique<TBitmap>(1, 1);
    FStyleFaces.clear();
    FCanvasStale = false;
    // These values match no style, density or font id, so the next SetCurrStyleNo cannot return
    // early and sets the new canvas up in full.
    FCurrStyleNo = -1;
    FLastStyleNo = -1;
    FLastFontID = -1;
    FCurrLinkID = -1;
    FCurrPPI = -1;
    FLastFontStyles = FBitmap->Canvas().Font().Style();
    FLastFontHeight = FBitmap->Canvas().Font().Height();
    FMeasurer->SetFont(FBitmap->Canvas().Font());
}

// Replaces the measurer, which must not be null. Everything learned from the old one goes with it:
// the new stamp marks existing layouts as outdated, the metrics are zeroed to be measured again,
// and the kept faces are dropped because their indexes point into the old measurer's list.
void TRFStyles::SetMeasurer(std::unique_ptr<TRFTextMeasurer> aMeasurer)
{
    NewLayoutStamp();
    const TFont &font = Canvas().Font(); // in the current style's font
    FMeasurer = std::move(aMeasurer);
    for (TRFTextStyle &s : FTextStyles) {
        s.tmBaseLine = 0;
        s.tmHeight = 0;
    }
    FCurrStyleNo = -1;
    FLastStyleNo = -1;
    FStyleFaces.clear();
    FMeasurer->SetFont(font);
}

void TRFStyles::SetSelectionColors(TColor aFocBg, TColor aFocFont, TColor aUnfocBg, TColor aUnfocFont)
{
    FFocSelBgColor = aFocBg;
    FFocSelFontColor = aFocFont;
    FUnfocSelBgColor = aUnfocBg;
    FUnfocSelFontColor = aUnfocFont;
}

// ---------------------------------------------------------------- groups and tags

void TRFStyles::MakeCurrent(Integer aStyleID)
{
    // Markup styles are chosen without a scaler, at 96 dpi. Whoever measures the text afterwards
    // selects the style again with its own scaler.
    SetCurrStyleNo(nullptr, aStyleID);
    // The group remembers the style so that EndGroup can return to it after an inner group.
    // FCurrStyleNo is stored instead of aStyleID because an invalid id has become 0 by then.
    if (PGroupStyleRec g = pCurrGroup())
        g->StyleID = FCurrStyleNo;
}

Integer TRFStyles::AddDerived(const TRFTextStyle &aStyle)
{
    // Equal styles are looked up, so a text with a hundred bold runs of one look adds one style
    // and not a hundred.
    return AddTextStyle(aStyle, true);
}

// The new group starts with the look and link of the moment. BaseStyleID stays fixed for the life
// of the group and supplies the colours and size that end tags fall back to, while StyleID follows
// the tags.
void TRFStyles::StartGroup()
{
    TGroupStyleRec g;
    const Integer cur = FCurrStyleNo < 0 ? 0 : FCurrStyleNo;
    g.BaseStyleID = cur;
    g.StyleID = cur;
    g.LinkID = FCurrLinkID;
    FGroupStyles.push_back(std::move(g));
}

void TRFStyles::EndGroup()
{
    if (FGroupStyles.empty())
        return;
    FGroupStyles.pop_back();
    // The group now on top gives back the style and link it had when the inner one was opened.
    // After the last group this is style 0 and no link. An end without a start has already
    // returned above.
    if (PGroupStyleRec g = pCurrGroup()) {
        SetCurrStyleNo(nullptr, g->StyleID);
        FCurrLinkID = g->LinkID;
    } else {
        SetCurrStyleNo(nullptr, 0);
        FCurrLinkID = -1;
    }
}

void TRFStyles::EndAllGroup()
{
    FGroupStyles.clear();
    SetCurrStyleNo(nullptr, 0);
    FCurrLinkID = -1;
}

void TRFStyles::StartTag(TStyleTagKind aTagKind, Integer aValue)
{
    try {
        PGroupStyleRec g = pCurrGroup();
        // Tags count only inside a group; outside one they are ignored.
        if (!g)
            return;
        TRFTextStyle s = GetTextStyleRec(FCurrStyleNo);
        switch (aTagKind) {
        case stkBold:
            s.Style |= fsBold;
            // Counted and not just set, so that nested tags of one kind end one by one in EndTag.
            ++g->BoldCount;
            break;
        case stkItalic:
            s.Style |= fsItalic;
            ++g->ItalicCount;
            break;
        case stkUnderline:
            s.Style |= fsUnderline;
            ++g->UnderlineCount;
            break;
        case stkStrike:
            s.Style |= fsStrikeOut;
            ++g->StrikeoutCount;
            break;
        case stkColor:
            // The values are stacked, so that the end of an inner colour returns to the outer one.
            // Background colours and sizes work the same way.
            g->FontColors.push_back(aValue);
            s.Color = static_cast<TColor>(aValue);
            break;
        case stkBgColor:
            g->BgColors.push_back(aValue);
            s.BackColor = static_cast<TColor>(aValue);
            break;
        case stkSize:
            g->FontSizes.push_back(aValue);
            s.Size = aValue;
            break;
        }
        MakeCurrent(AddDerived(s));
    } catch (...) {
        LogException(QStringLiteral("TRFStyles.StartTag"), std::current_exception());
    }
}

void TRFStyles::EndTag(TStyleTagKind aTagKind)
{
    try {
        PGroupStyleRec g = pCurrGroup();
        if (!g)
            return;
        TRFTextStyle s = GetTextStyleRec(FCurrStyleNo);
        const TRFTextStyle base = GetTextStyleRec(g->BaseStyleID);
        // With bold opened twice the first end takes the count from 2 to 1 and the text stays
        // bold; the second takes it to 0 and clears the flag. A surplus end stays at 0.
        auto endFlag = [&s](Integer &aCount, unsigned aFlag) {
            aCount = std::max(0, aCount - 1);
            if (aCount == 0)
                s.Style &= ~aFlag;
        };
        // Drops the innermost value and returns the one below it, or the base when none is left.
        // Sizes 20 and 30 opened over a base of 13 give 20 after the first end and 13 after the
        // second.
        auto popValue = [](std::vector<Integer> &aValues, Integer aBase) {
            if (!aValues.empty())
                aValues.pop_back();
            return aValues.empty() ? aBase : aValues.back();
        };
        switch (aTagKind) {
        case stkBold:
            endFlag(g->BoldCount, fsBold);
            break;
        case stkItalic:
            endFlag(g->ItalicCount, fsItalic);
            break;
        case stkUnderline:
            endFlag(g->UnderlineCount, fsUnderline);
            break;
        case stkStrike:
            endFlag(g->StrikeoutCount, fsStrikeOut);
            break;
        case stkColor:
            s.Color = static_cast<TColor>(popValue(g->FontColors, static_cast<Integer>(base.Color)));
            break;
        case stkBgColor:
            s.BackColor = static_cast<TColor>(popValue(g->BgColors, static_cast<Integer>(base.BackColor)));
            break;
        case stkSize:
            s.Size = popValue(g->FontSizes, base.Size);
            break;
        }
        MakeCurrent(AddDerived(s));
    } catch (...) {
        LogException(QStringLiteral("TRFStyles.EndTag"), std::current_exception());
    }
}

void TRFStyles::StartFontTag(const QString &aNames, Integer aSize, TColor aColor)
{
    try {
        // The tag opens a group of its own, so EndFontTag undoes font, size and colour in one
        // step. It has to come first: MakeCurrent writes the new style into the top group, which
        // would otherwise be the enclosing one.
        StartGroup();
        TRFTextStyle s = GetTextStyleRec(FCurrStyleNo);
        const QString name = GetFirstExistFontName(aNames);
        // Each part is optional. If none of the names is installed the current font stays, and a
        // size of 0 or less or the colour clNone leaves that part unchanged.
        if (!name.isEmpty())
            s.FontID = GetFontID(name);
        if (aSize > 0)
            s.Size = aSize;
        if (aColor != clNone)
            s.Color = aColor;
        MakeCurrent(AddDerived(s));
    } catch (...) {
        LogException(QStringLiteral("TRFStyles.StartFontTag"), std::current_exception());
    }
}

void TRFStyles::EndFontTag()
{
    EndGroup();
}

TRFStyles *GetDefRFStyles()
{
    // The default set is created on first request and belongs to the services object; callers must
    // not delete it.
    std::unique_ptr<TRFStyles> &styles = TRichViewServices::Required().DefaultStyles;
    if (!styles)
        styles = std::make_unique<TRFStyles>();
    return styles.get();
}
