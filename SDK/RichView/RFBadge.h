#pragma once
// Small companions of the rich items: the counter badge an item carries (a normal and an
// important count, the important one blinking), the pair of images a blinking image
// alternates between, and the leaf that shows one decoded picture at its own size (an
// inline "data:" picture of received content, say).
#include "SDK/RichView/RFBlink.h"
#include "SDK/RichView/RFItems.h"

#include <QString>

#include <memory>

class TRFGraphic;

enum TRFBadgeOption : unsigned { rfbOnlyDot = 1, rfbAutoBlinkImportant = 2, rfbWhiteBg = 4 };
using TRFBadgeOptions = unsigned;

// How a badge looks in each of its states (platform colours; widths in pixels).
struct TRFBadgeColors
{
    float StrokeWidth = 1;
    TColor StrokeColor = clWhite;
    TColor FillColor = clNone;
    TColor FontColor = clWhite;
};

// What a badge shows in one state: the main text (empty: a dot), whether the count was
// shortened (a plus follows it), and a second text that only sets the badge's width, so
// that the badge keeps its size while it alternates between its counts.
struct TRFBadgeTexts
{
    QString Main;
    bool Plus = false;
    QString Second;
    bool SecondPlus = false;
};

// The colours of the two states of a badge on a rich item: the important count shown, and
// the normal count shown.
struct TRFBadgeLooks
{
    TRFBadgeColors Important{1, RGBColor(255, 165, 0), RGBColor(254, 254, 0), RGBColor(80, 45, 24)};
    TRFBadgeColors Normal{1, RGBColor(255, 255, 255), RGBColor(24, 45, 80), RGBColor(255, 255, 255)};
};
inline const TRFBadgeLooks kRFBadgeLooks;

// A counter badge drawn at a point of an item (plus its offsets). While the important
// count is above 0 and rfbAutoBlinkImportant is set, the item is marked dipBlinkBadge and
// the badge alternates every blink phase between the important count in the important
// colours and the normal count in the normal colours.
class TRFBadgeInfo : public TRFBlinkDirectDrawer
{
public:
    explicit TRFBadgeInfo(Integer aXOffs = 0, Integer aYOffs = 0);
    ~TRFBadgeInfo() override = default;

    void setOffset(Integer aXOffs, Integer aYOffs);
    // Both counts clamped to 16 bits; nothing happens when neither changes. With an item,
    // its blink mark follows the counts and it is re-formatted (unless it already waits).
    void setBadgeInfo(Integer aBadgeValue, Integer aBadgeValueImportant, TRFItem *aItem);
    void setBadgeOptions(TRFItem *aItem, TRFBadgeOptions aNewBadgeOptions);
    // dipBlinkBadge on the item exactly while the important count is above 0 and the
    // important count blinks.
    void updateBadgeBlinking(TRFItem *aItem) const;
    // Draws the badge round aCenterPoint plus the offsets (as it is in a blink step, where
    // the recorded point already holds them), kept inside apBoundRect when one is given.
    // A normal paint of an item marked dipBlinkBadge registers the badge for blinking.
    void DrawBadge(TRFItem *aItem, TCanvas &aCanvas, const TDrawRec &aRec, const TPoint &aCenterPoint,
                   const TRect *apBoundRect);
    // The blink step: the badge with the counts recorded in the entry; false when the count
    // shown in this phase is 0 or less.
    bool DrawDirectly(TRFItem *aItem, TCanvas &aCanvas, TDrawRec &aRec, const TRFBlinkImgRec &aBlinkInfo) override;

    // Whether the important count is shown in the given blink phase, and the count shown.
    bool getImportantShown(bool aBlinkOn) const;
    Integer getShownCount(bool aBlinkOn) const;
    // What the badge shows and how it is coloured in a phase (descendants change them).
    virtual TRFBadgeTexts getBadgeTexts(bool aImportantShown) const;
    virtual TRFBadgeColors getBadgeColors(bool aImportantShown) const;

    TRFBadgeOptions BadgeOptions() const { return FBadgeOptions; }
    int8_t BadgeXOffset() const { return FBadgeXOffset; }
    int8_t BadgeYOffset() const { return FBadgeYOffset; }
    int16_t BadgeValue() const { return FBadgeValue; }
    int16_t BadgeValueImportant() const { return FBadgeValueImportant; }

private:
    TRFBadgeOptions FBadgeOptions = rfbAutoBlinkImportant;
    int8_t FBadgeXOffset = 0;
    int8_t FBadgeYOffset = 0;
    int16_t FBadgeValue = 0;
    int16_t FBadgeValueImportant = 0;
};

// The shared badge settings of items that show a count with the default look (no offsets,
// a borderless pill); owned by the installed rich-view services.
TRFBadgeInfo *DefaultBadgeInfo();

// The two images a blinking image alternates between: ImgIndex in the shown half of the
// blink period, ImgIndex2 in the hidden half (-1: nothing).
class TRFBlinkImgInfo
{
public:
    TRFBlinkImgInfo(Integer aImgIndex, Integer aImgIndex2) : FImgBlinkIndex(aImgIndex), FImgBlinkIndex2(aImgIndex2) {}
    Integer ImgIndex() const { return FImgBlinkIndex; }
    void SetImgIndex(Integer aValue) { FImgBlinkIndex = aValue; }
    Integer ImgIndex2() const { return FImgBlinkIndex2; }
    void SetImgIndex2(Integer aValue) { FImgBlinkIndex2 = aValue; }

private:
    Integer FImgBlinkIndex;
    Integer FImgBlinkIndex2;
};

// A leaf showing one picture at its own size; without a picture it takes the base size,
// at least 16 x 16, and draws nothing.
class TRFIGPImage : public TRFItem
{
public:
    explicit TRFIGPImage(TRFItems *aParent);
    ~TRFIGPImage() override;
    QString ClassName() const override { return QStringLiteral("TRFIGPImage"); }

    // Appends an item showing the picture of a "data:...;base64," text (none when the text
    // is empty or cannot be decoded).
    static TRFIGPImage *addGPImageFromSourceData(TRFItems *aParent, const QString &aSourceData);
    // Appends an item showing aGraphic, which it then owns.
    static TRFIGPImage *addGraphicImageFromSourceData(TRFItems *aParent, std::unique_ptr<TRFGraphic> aGraphic);
    // Replace (and free) the picture and re-format.
    void loadFromSourceData(const QString &aSourceData);
    void setGraphic(std::unique_ptr<TRFGraphic> aGraphic);
    TRFGraphic *Graphic() const { return FGPImage.get(); }

    Integer GetWidth() const override;
    Integer GetHeight() const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;

private:
    std::unique_ptr<TRFGraphic> FGPImage;
};
