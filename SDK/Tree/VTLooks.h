#pragma once
// How the tree and list controls look: their default sizes (96-dpi values, scaled by the
// control's density when used) and colours. Paint code reads these, never a literal.
#include "platform/Colors.h"
#include "platform/WinTypes.h"

// Colours of a tree; each tree holds a copy that its owner may change.
struct TVTColors
{
    TColor BorderColor = clBtnFace;
    // Text of disabled nodes.
    TColor DisabledColor = clBtnShadow;
    TColor DropMarkColor = clHighlight;
    TColor DropTargetColor = clHighlight;
    TColor DropTargetBorderColor = clHighlight;
    TColor FocusedSelectionColor = clHighlight;
    TColor FocusedSelectionBorderColor = clHighlight;
    TColor GridLineColor = clBtnFace;
    TColor HeaderColor = clBtnFace;
    TColor HeaderTextColor = clBtnText;
    TColor HeaderHighlightColor = clBtnHighlight;
    TColor HeaderShadowColor = clBtnShadow;
    // Text of the hot node (hot tracking).
    TColor HotColor = clWindowText;
    TColor SelectionTextColor = clHighlightText;
    TColor TreeLineColor = clBtnShadow;
    TColor UnfocusedSelectionColor = clBtnFace;
    TColor UnfocusedSelectionBorderColor = clBtnFace;
    // The expand button: its frame, face and sign.
    TColor ButtonFrameColor = clGray;
    TColor ButtonFaceColor = clWindow;
    TColor ButtonSignColor = clWindowText;
    // Check boxes and radio buttons: frame, face (also of a pressed or disabled box), mark.
    TColor CheckFrameColor = RGBColor(0x70, 0x70, 0x70);
    TColor CheckFaceColor = clWindow;
    TColor CheckPressedFaceColor = clBtnFace;
    TColor CheckMarkColor = clWindowText;
    TColor CheckMixedColor = clGray;
};

// Sizes of a tree at 96 dpi.
namespace vtlooks {
constexpr Integer DefaultNodeHeight = 18;
constexpr Integer Indent = 18;
constexpr Integer Margin = 4;
constexpr Integer TextMargin = 4;
constexpr Integer HeaderHeight = 19;
// The header text's distance from a column's edges.
constexpr Integer HeaderTextMargin = 4;
// The side of the square expand button with its plus or minus.
constexpr Integer ButtonSize = 9;
// The side of a check box or radio button, and the gap after it and after each image.
constexpr Integer CheckSize = 13;
constexpr Integer ImageSpacing = 2;
// The sort arrow of the header: width and the gap before it.
constexpr Integer SortGlyphSize = 8;
// A new column's width and the narrowest a user can drag a column to.
constexpr Integer ColumnWidth = 50;
constexpr Integer ColumnMinWidth = 10;
constexpr Integer ColumnMaxWidth = 10000;
// How near a column's right edge the pointer must be to resize it.
constexpr Integer ColumnResizeZone = 3;
// A single-line border around the tree (bsSingle).
constexpr Integer BorderSize = 2;
// The drop mark line's thickness.
constexpr Integer DropMarkSize = 2;
// Rows scrolled by one notch of the mouse wheel.
constexpr Integer WheelRows = 3;
// Type-ahead: time after the last key before a new search text starts (milliseconds).
constexpr Integer IncrementalSearchTimeout = 1000;
} // namespace vtlooks
