#pragma once
// How the program's flat panels look: the bordered panel and its image label and splitter,
// the image panel with its drop mark, the layout panel and the page list. Lengths marked
// "96 dpi" are scaled to the control's density when used; the others are device pixels.
#include "platform/Colors.h"
#include "platform/WinTypes.h"

struct TBrdPanelLooks
{
    // The design frame colour and light fill that follow the desktop theme while it is in
    // use: the frame becomes the desktop colour, the fill this share of the way from the
    // frame towards the window colour.
    TColor ThemedFrameColor = 0x733C00;
    TColor ThemedLightFill = 0xECC2BC;
    Integer ThemedLightFillBlend = 70;
    // The soft band under the top edge starts from this grey.
    TColor ShadowColor = 0x808080;
    // The caption keeps this far from the left and right edges.
    Integer CaptionIndent = 2;
    // Defaults of a new panel.
    TColor DefaultColorEnd = clWhite;
    TColor DefaultFrameColor = clBlack;
};

struct TLabelWithImageLooks
{
    Integer DefaultImageMargin = 2;
    // How long each picture of a blinking image stays.
    Cardinal BlinkIntervalMs = 500;
};

struct TWTSplitterLooks
{
    // The grip: DotCount raised dots DotStep pixels apart along the middle, the first
    // FirstDotOffset before the centre. Each dot is a DotSize square in Dark, the same
    // square moved one pixel right and down in Light, and the corner pixel of that one
    // in Mid.
    Integer DotCount = 10;
    Integer DotStep = 4;
    Integer DotSize = 2;
    Integer FirstDotOffset = 20;
    TColor Dark = static_cast<TColor>(0xFF000000u | 21); // 3D dark shadow
    TColor Light = clWhite;
    TColor Mid = 0xD8E9EC;
};

struct TImageBrdPanelLooks
{
    // Defaults of a new panel (96 dpi).
    Integer Height = 20;
    Integer TextMargin = 2;
    Integer Indent = 2;
    TColor FrameColor = 0x733C00;
    // The drop mark's width (96 dpi) for a menu opening below and beside.
    Integer MarkWidthBottom = 13;
    Integer MarkWidthRight = 15;
    // Downward chevrons: half width and thickness (96 dpi), the first this many device
    // pixels above the centre, the second ChevronGap (96 dpi) below the first.
    Integer ChevronHalfWidth = 2;
    Integer ChevronThickness = 1;
    Integer ChevronRaise = 2;
    Integer ChevronGap = 4;
    // Mark colours: pressed (or its menu open), hovered, at rest.
    TColor PressedBack = static_cast<TColor>(0xFF000000u | 10); // active border
    TColor PressedGlyph = clWhite;
    TColor HotBack = static_cast<TColor>(0xFF000000u | 13);  // highlight
    TColor HotGlyph = static_cast<TColor>(0xFF000000u | 14); // highlight text
    TColor RestGlyph = static_cast<TColor>(0xFF000000u | 7); // menu text
};

struct TPanelLayoutLooks
{
    // A client child of a vertical layout keeps at least this height (96 dpi).
    Integer MinClientHeight = 30;
    // A drag acts only once the pointer has moved this far along the splitter's axis.
    Integer DragStart = 2;
    // Defaults of a splitter.
    Integer DefaultMinSize = 100;
    double DefaultMaxParentPart = 0.5;
};

struct TWTPageListLooks
{
    Integer DefaultWidth = 300;
    Integer DefaultHeight = 200;
    // The designer's caption keeps this far inside the page.
    Integer DesignCaptionInset = 4;
};

const TBrdPanelLooks &BrdPanelLooks();
const TLabelWithImageLooks &LabelWithImageLooks();
const TWTSplitterLooks &WTSplitterLooks();
const TImageBrdPanelLooks &ImageBrdPanelLooks();
const TPanelLayoutLooks &PanelLayoutLooks();
const TWTPageListLooks &WTPageListLooks();
