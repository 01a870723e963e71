#pragma once
// How the program's drawn popup menus look: the defaults a menu starts with (it may change
// them) and the fixed geometry of its rows. Lengths marked "96 dpi" are scaled to the menu's
// density; the others are device pixels as a caller would set them.
#include "platform/Colors.h"
#include "platform/WinTypes.h"

struct TExPopupMenuLooks
{
    // Defaults of a new menu (device pixels and colours).
    Integer MenuItemHeight = 26;
    Integer SeparatorHeight = 3;
    Integer BarWidth = 27;
    TColor BarColor = clBtnFace;
    TColor Color = clWhite;
    TColor SeparatorColor = 0x808080;
    TColor SelectedBorderColor = clHighlight;
    TColor SelectedColor = 13811126; // red 0xB6, green 0xBD, blue 0xD2
    TColor SelectedFontColor = clBlack;
    TColor FontColor = clBlack;
    TColor BorderColor = 0x808080;
    const char *FontName = "Tahoma";
    Integer FontSize = 10; // points

    // Rows (96 dpi unless said otherwise).
    Integer IconBox = 16;            // the least icon size
    Integer CaptionPadding = 13;     // added to the caption's height
    Integer WidthPadding = 40;       // added to caption and shortcut widths (device pixels)
    Integer BarBaseWidth = 27;       // the side bar for larger icons: icons - 15 + extra + this (device pixels)
    Integer BarIconAllowance = 15;   // subtracted from the icon width for the side bar
    Integer BadgeAllowanceMany = 8;  // side bar room for a badge over 9 at an icon
    Integer BadgeAllowanceFew = 4;   // side bar room for a badge of 1 to 9
    Integer CaptionIndent = 4;       // from the side bar (device pixels)
    Integer ShortCutRight = 16;      // from the row's end to the shortcut text (device pixels)
    Integer ImageLeftShift = 2;      // the icon column starts this far left of the bar's centre (device pixels)
    Integer ImageOffset = 2;         // the image inside the icon column
    TColor DisabledFontColor = 0x808080;
    TColor CheckedImageFrame = clBlack;
    // The tick of a checked item without an image: three strokes.
    Integer CheckLeft = 2;
    Integer CheckDown = 2;
    Integer CheckRise = 4;
    Integer CheckStrokes = 3;
    // The dark backdrop some icons stand on.
    TColor BackdropColor = 0x9E7965; // red 0x65, green 0x79, blue 0x9E
    Byte BackdropAlpha = 200;
    Integer BackdropInset = 3;
    // Badges: at the icon, the bounds end this far right of the icon and the badge's centre
    // is to the right and above it; after the caption, the centre is this far from it.
    Integer BadgeBoundsRight = 4;
    Integer BadgeAtIconRight = 13;
    Integer BadgeAtIconUp = 2;
    Integer BadgeAfterCaption = 14;
    Integer BadgeAfterCaptionDown = 8;
    // The separator line stops this far from the row's end (device pixels).
    Integer SeparatorRightGap = 2;
    // The window round the rows: three device pixels: GetAllHeight counts them.
    Integer WindowFrame = 3;
};

inline const TExPopupMenuLooks &ExPopupMenuLooks()
{
    static const TExPopupMenuLooks looks;
    return looks;
}
