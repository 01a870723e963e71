#pragma once
// The style table of the rich-item views: text and paragraph styles named by small integer
// ids, the fonts they use, backgrounds, selection colours, the picture lists for
// backgrounds and avatars, and a measuring canvas whose text metrics are cached per style
// at 96 dpi. Items keep only ids; the table turns them into fonts, colours and margins.
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFTypes.h"
#include "platform/ui/Graphics.h"

#include <QSizeF>
#include <QStringView>

#include <memory>
#include <unordered_map>
#include <vector>

class TScaled;
class TNinePatchDrawer;
class TRFItem;

// Measures text in one selected font. The table measures only through this, so a test can
// put in a measurer with fixed metrics.
class TRFTextMeasurer
{
public:
    virtual ~TRFTextMeasurer() = default;
    virtual void SetFont(const TFont &aFont) = 0;
    // Height, ascent and descent of the selected font.
    virtual TTextMetric GetTextMetrics() = 0;
    virtual Integer TextWidth(QStringView aText) = 0;
    virtual double TextWidthF(QStringView aText) { return TextWidth(aText); }
    // How many characters from the start fit within aMaxExtent (their width in aFitWidth).
    virtual Integer TextFit(QStringView aText, Integer aMaxExtent, Integer &aFitWidth) = 0;
    // The same with the width unrounded, so that a part of it can be taken off exactly.
    virtual Integer TextFitF(QStringView aText, Integer aMaxExtent, double &aFitWidth)
    {
        Integer w = 0;
        const Integer n = TextFit(aText, aMaxExtent, w);
        aFitWidth = w;
        return n;
    }
    // The selected font as a number SelectFace takes back, so that a caller switching among
    // a few fonts selects one without describing it again; -1 when the measurer keeps none.
    virtual Integer CurrentFace() const { return -1; }
    // Selects the font CurrentFace named; false when it names none (the caller sets the font).
    virtual bool SelectFace(Integer) { return false; }
};

// The measurer of the fonts as drawn: advances per character, kept per font.
std::unique_ptr<TRFTextMeasurer> NewFontTextMeasurer();

struct TGroupStyleRec
{
    Integer BaseStyleID = 0;
    Integer StyleID = 0;
    Integer LinkID = -1;
    Integer BoldCount = 0;
    Integer ItalicCount = 0;
    Integer UnderlineCount = 0;
    Integer StrikeoutCount = 0;
    std::vector<Integer> FontColors;
    std::vector<Integer> BgColors;
    std::vector<Integer> FontSizes;
};
using PGroupStyleRec = TGroupStyleRec *;

enum TStyleTagKind { stkBold, stkItalic, stkUnderline, stkStrike, stkColor, stkBgColor, stkSize };

// The bounds of a table's text and paragraph styles. Received markup derives a style for
// every new colour, size or look it meets; once a table is full, a style it does not hold
// falls back to one it does (a text style to the first of the same font, size and weight,
// else the default style 0; a paragraph style to style 0), so that no page can grow the
// shared table without end.
constexpr Integer RFMaxTextStyles = 4096;
constexpr Integer RFMaxParaStyles = 1024;

// Paragraph style ids every table holds from its construction (the same in every table: it
// adds them in this order after its three first styles).
constexpr Integer RFParaFillWrapPad2 = 3;
constexpr Integer RFParaPlain = 4;
constexpr Integer RFParaRedBack = 5;
constexpr Integer RFParaFill = 6;
constexpr Integer RFParaFillWrap = 7;

class TRFStyles
{
public:
    TRFStyles();
    ~TRFStyles();
    TRFStyles(const TRFStyles &) = delete;
    TRFStyles &operator=(const TRFStyles &) = delete;

    // Styles.
    Integer AddTextStyle(const TRFTextStyle &aStyleRec, bool aCheckEqual);
    Integer AddTextStyle2(TColor aFontColor, unsigned aFontStyles, Integer aRootStyle, Integer aFontSizeDh, bool aCheckEqual);
    Integer getTextStyleNo(Integer &aLastTextNo, TColor aFontColor, unsigned aFontStyles, Integer aRootStyle, Integer aFontSizeDh);
    Integer AddParaStyle(const TRFParaStyle &aStyleRec, bool aCheckEqual);
    Integer AddBackground(const TRFBackground &aBrRec, bool aCheckEqual);
    TRFTextStyle GetTextStyleRec(Integer aStyleID) const;
    // Replaces an existing text style (its cached metrics are measured again); ids outside
    // the table change nothing.
    void SetTextStyle(Integer aStyleID, const TRFTextStyle &aStyleRec);
    void CopyTextStyle(Integer aStyleID, TRFTextStyle &outRec) const;
    void CopyParaStyle(Integer aParaStyleID, TRFParaStyle &outRec) const;
    TRFParaStyle GetParaStyle(Integer aParaID) const;
    TRFBackground GetBackground(Integer aBgIndex) const;
    bool defFillRecParaStyle(Integer aParaID, TRFParaStyle &aParaStyleRec) const;
    TNinePatchDrawer *getNinePatchDrawer(Integer aParaID) const;
    TNinePatchDrawer *getNinePatchDrawerFrom(const TRFParaStyle &aParaStyle) const;

    const std::vector<TRFParaStyle> &ParaStyles() const { return FParaStyles; }
    const std::vector<TRFTextStyle> &TextStyles() const { return FTextStyles; }
    const std::vector<TRFBackground> &Backgrounds() const { return FBackgrounds; }
    const QStringList &FontNames() const { return FFontNames; }

    // Fonts and measuring.
    Integer GetFontID(const QString &aFontName);
    static QString GetFirstExistFontName(const QString &aNames);
    void SetCurrStyleNo(const TScaled *aScaler, Integer aValue);
    Integer CurrStyleNo() const { return FCurrStyleNo; }
    Integer CurrPPI() const { return FCurrPPI; }
    Integer CurrLinkID() const { return FCurrLinkID; }
    TRFTextStyle CurrTextStyle() const { return GetTextStyleRec(FCurrStyleNo); }
    // Forces the current style to be applied again.
    void Changed();
    // Names this table's state for the layouts measured with it: it is new for every table
    // and changes whenever a style that items may already use changes (adding styles does
    // not change the ones in use), so a layout kept from a pass with another stamp is
    // measured again.
    uint32_t LayoutStamp() const { return FLayoutStamp; }
    TRFTextStyle GetTextStyle(const TScaled *aScaler, Integer aStyleID, Integer &atmLineHeight, Integer &atmBaseLine);
    Integer GetTextBaseLine(const TScaled *aScaler, Integer aStyleID);
    TSize GetTextExtent(const TScaled *aScaler, const QString &aText, Integer aStyleID);
    QSizeF GPGetTextExtent(const TScaled *aScaler, const QString &aText, Integer aStyleID);
    Integer GetTextWidth(QStringView aText);
    Integer GetPartTextWidth(const QString &aText, Integer aPos, Integer aLen);
    // With the current font: how many characters of the text fit into aMaxExtent.
    Integer GetTextFit(QStringView aText, Integer aMaxExtent, Integer &aFitWidth);
    Integer GetTextFitF(QStringView aText, Integer aMaxExtent, double &aFitWidth);
    double GetTextWidthF(QStringView aText);
    void ApplyTextStyleToFontObject(const TScaled *aScaler, Integer aStyleNo, TFont &aFont) const;
    void ApplyTextStyle(const TRFItem *aItem, TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink);
    void ValidateFormatCanvas();
    // The measuring canvas, its font that of the current style.
    TCanvas &Canvas()
    {
        if (FCanvasStale)
            SyncCanvasFont();
        return FBitmap->Canvas();
    }
    // Puts another measurer in (tests use fixed metrics); forgets cached metrics.
    void SetMeasurer(std::unique_ptr<TRFTextMeasurer> aMeasurer);

    // Selection colours.
    TColor FocSelBgColor() const { return FFocSelBgColor; }
    TColor FocSelFontColor() const { return FFocSelFontColor; }
    TColor UnfocSelBgColor() const { return FUnfocSelBgColor; }
    TColor UnfocSelFontColor() const { return FUnfocSelFontColor; }
    void SetSelectionColors(TColor aFocBg, TColor aFocFont, TColor aUnfocBg, TColor aUnfocFont);

    TRFPictureList *BgPicList() const { return FBgPicList.get(); }
    TRFPictureList *avaPicList() const { return FAvaPicList.get(); }
    bool AutoUnderlineLinks() const { return FAutoUnderlineLinks; }
    void SetAutoUnderlineLinks(bool aValue) { FAutoUnderlineLinks = aValue; }

    // Group and tag stack of nested character formatting.
    void StartGroup();
    void EndGroup();
    void EndAllGroup();
    void StartTag(TStyleTagKind aTagKind, Integer aValue);
    void EndTag(TStyleTagKind aTagKind);
    void StartFontTag(const QString &aNames, Integer aSize, TColor aColor);
    void EndFontTag();
    PGroupStyleRec pCurrGroup() { return FGroupStyles.empty() ? nullptr : &FGroupStyles.back(); }
    void SetCurrLinkID(Integer aLinkID) { FCurrLinkID = aLinkID; }

private:
    // A new stamp for a changed table (from one counter for every table).
    void NewLayoutStamp();
    uint32_t FLayoutStamp = 0;
    // Styles are found by a hash of the compared fields (the first id of equal ones).
    struct TStyleKeyHash
    {
        size_t operator()(const std::vector<Int64> &aKey) const noexcept;
    };
    using TStyleIndex = std::unordered_map<std::vector<Int64>, Integer, TStyleKeyHash>;
    // Brings the indexes up to the styles appended since they were last looked at.
    void IndexTextStyles();
    void IndexParaStyles();
    Integer TextStyleFallback(const TRFTextStyle &aStyleRec);

    TStyleIndex FTextIndex;
    TStyleIndex FTextShapeIndex;
    size_t FTextIndexed = 0;
    TStyleIndex FParaIndex;
    size_t FParaIndexed = 0;
    bool FFullLogged = false;

    void SyncCanvasFont();
    // A style selected before at this density selects the measurer's face it had then; the
    // canvas takes its font when next asked for (a pass switches styles at every run and
    // draws nothing on it).
    bool SelectKeptFace(Integer aStyleID, Integer aPPI);
    void KeepFace(Integer aStyleID, Integer aPPI);
    void MakeCurrent(Integer aStyleID);
    Integer AddDerived(const TRFTextStyle &aStyle);

    std::vector<TRFParaStyle> FParaStyles;
    std::vector<TRFTextStyle> FTextStyles;
    TColor FFocSelBgColor;
    TColor FFocSelFontColor;
    TColor FUnfocSelBgColor;
    TColor FUnfocSelFontColor;
    QStringList FFontNames;
    Integer FCurrStyleNo = -1;
    Integer FCurrPPI = 96;
    Integer FCurrLinkID = -1;
    std::unique_ptr<TRFPictureList> FBgPicList;
    std::unique_ptr<TRFPictureList> FAvaPicList;
    std::vector<TRFBackground> FBackgrounds;
    bool FAutoUnderlineLinks = true;
    std::unique_ptr<TBitmap> FBitmap;
    std::vector<TGroupStyleRec> FGroupStyles;
    Integer FLastStyleNo = -1;
    Integer FLastFontID = -1;
    Integer FLastFontHeight = 0;
    unsigned FLastFontStyles = 0;
    std::unique_ptr<TRFTextMeasurer> FMeasurer;
    struct TStyleFace
    {
        Integer PPI = -1;
        Integer Face = -1;
    };
    std::vector<TStyleFace> FStyleFaces; // by text style
    bool FCanvasStale = false;
};

// The application-wide table of the installed rich-view services
// (SDK/RichView/RichViewServices.h), made on first use; raises when none are installed.
TRFStyles *GetDefRFStyles();
