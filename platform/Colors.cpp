/*
 * Turns colour texts into TColor values and TColor values into plain RGB. TryStringToColor tries
 * the name table first and then reads a number. Its result may still be a system colour or a
 * special value, which ColorToRGB resolves through a fixed table instead of asking the desktop.
 */
#include "platform/Colors.h"

#include <cstdint>
#include <iterator>

namespace {

struct TColorName
{
    // Compared as Latin-1, without regard to case.
    const char *Name;
    TColor Color;
};

// Searched from the top and the first match wins, so a second entry with the same name would never
// be reached.
const TColorName kColorNames[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clLtGray", clLtGray},
    {"clDkGray", clDkGray},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clScrollBar", clScrollBar},
    {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText},
    {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder},
    {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},
    {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk},
    {"clHotLight", clHotLight},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuBar", clMenuBar},
};

} // namespace

bool IdentToColor(const QString &aIdent, TColor &aColor)
{
    // The whole text must match: surrounding spaces make a name unknown. On failure aColor keeps
    // its value.
    for (const TColorName &c : kColorNames) {
        if (aIdent.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0) {
            aColor = c.Color;
            return true;
        }
    }
    return false;
}

bool TryStringToColor(const QString &aText, TColor &aColor)
{
    if (IdentToColor(aText, aColor))
        return true;
    // Only the number form is trimmed, so " 255 " is accepted. Both "$" and "0x" mean hexadecimal;
    // other text is read as decimal.
    const QString text = aText.trimmed();
    bool ok = false;
    qlonglong v = 0;
    if (text.startsWith(QLatin1Char('$')))
        v = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toLongLong(&ok, 16);
    else
        v = text.toLongLong(&ok, 10);
    // The range covers signed and unsigned spellings of the same 32 bits: "$FF00000F" and
    // "-16777201" give the same colour. A larger number is refused rather than cut short.
    if (!ok || v < INT32_MIN || v > UINT32_MAX)
        return false;
    aColor = static_cast<TColor>(static_cast<std::uint32_t>(v));
    return true;
}

namespace {

// Indexed by the system colour number.
const TColor kSystemColors[] = {
    RGBColor(200, 200, 200), // scroll bar
    RGBColor(0, 0, 0),       // desktop
    RGBColor(153, 180, 209), // active caption
    RGBColor(191, 205, 219), // inactive caption
    RGBColor(240, 240, 240), // menu
    RGBColor(255, 255, 255), // window
    RGBColor(100, 100, 100), // window frame
    RGBColor(0, 0, 0),       // menu text
    RGBColor(0, 0, 0),       // window text
    RGBColor(0, 0, 0),       // caption text
    RGBColor(180, 180, 180), // active border
    RGBColor(244, 247, 252), // inactive border
    RGBColor(171, 171, 171), // application work space
    RGBColor(0, 120, 215),   // highlight
    RGBColor(255, 255, 255), // highlight text
    RGBColor(240, 240, 240), // button face
    RGBColor(160, 160, 160), // button shadow
    RGBColor(109, 109, 109), // grey text
    RGBColor(0, 0, 0),       // button text
    RGBColor(0, 0, 0),       // inactive caption text
    RGBColor(255, 255, 255), // button highlight
    RGBColor(105, 105, 105), // 3D dark shadow
    RGBColor(227, 227, 227), // 3D light
    RGBColor(0, 0, 0),       // info text
    RGBColor(255, 255, 225), // info background
    RGBColor(0, 0, 0),       // (unused)
    RGBColor(0, 102, 204),   // hot light
    RGBColor(185, 209, 234), // gradient active caption
    RGBColor(215, 228, 242), // gradient inactive caption
    RGBColor(0, 120, 215),   // menu highlight
    RGBColor(240, 240, 240), // menu bar
};

} // namespace

TColor ColorToRGB(TColor aColor)
{
    // Handled first, because the steps below would read the bits of these special values as a
    // table index or as RGB.
    if (aColor == clNone || aColor == clDefault)
        return clBlack;
    // A top byte of FF marks a system colour and the low byte is its number: FF00000F gives index
    // 15, button face, RGB(240, 240, 240). The table has entries 0 to 30, so its order must not
    // change; a higher index gives black.
    if ((static_cast<std::uint32_t>(aColor) & 0xFF000000u) == 0xFF000000u) {
        const unsigned index = static_cast<std::uint32_t>(aColor) & 0xFFu;
        return index < std::size(kSystemColors) ? kSystemColors[index] : clBlack;
    }
    // Any other top byte is dropped, so 02123456 becomes 00123456.
    return aColor & 0x00FFFFFF;
}
