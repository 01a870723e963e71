#pragma once
// How popup menu windows look when the menu does not draw its items itself: the classic
// desktop menu. Lengths are 96-dpi values scaled to the window's density, except the frame,
// which is three device pixels wide at every density (menus that measure themselves count
// on it).
#include "platform/Colors.h"
#include "platform/WinTypes.h"

struct TMenuLooks
{
    // The frame: a line in FrameColor, then padding in the menu's window colour.
    Integer FrameWidth = 3;
    TColor FrameColor = clGray;
    TColor WindowColor = clMenu;
    TColor TextColor = clMenuText;
    TColor DisabledTextColor = clGrayText;
    TColor SelectedColor = clHighlight;
    TColor SelectedTextColor = clHighlightText;
    // The etched separator line: shadow above, highlight below.
    TColor SeparatorShadow = clBtnShadow;
    TColor SeparatorLight = clBtnHighlight;

    // A row: the caption's height plus padding above and below, at least the image's.
    Integer RowPadding = 4;
    Integer SeparatorHeight = 9;
    // The column of check marks and images at the left, the gap before the caption, the
    // gap before a shortcut text and the column of submenu arrows at the right.
    Integer CheckColumn = 24;
    Integer CaptionGap = 4;
    Integer ShortCutGap = 24;
    Integer ArrowColumn = 18;
    // The submenu arrow: a triangle ArrowHeight high, its tip ArrowRight from the row's end.
    Integer ArrowHeight = 7;
    Integer ArrowRight = 8;
    // The check mark: a tick ArrowHeight wide drawn with CheckStroke lines.
    Integer CheckStroke = 2;

    // How long the pointer rests on an item before its submenu opens (or another closes).
    Integer SubMenuDelayMs = 400;

    // A menu taller than the work area shows a strip with an arrow at its top and bottom;
    // the pointer resting on one scrolls the rows a step each ScrollIntervalMs.
    Integer ScrollerHeight = 12;
    Integer ScrollIntervalMs = 50;
};

inline const TMenuLooks &MenuLooks()
{
    static const TMenuLooks looks;
    return looks;
}
