#pragma once
// Window message numbers, their parameter packing and the virtual key codes that the
// window layer turns Qt's events into, plus the control messages (CM_) it sends itself.
#include "platform/WinTypes.h"

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_CONTEXTMENU = 0x007B;
// Asks a form to change what keyboard cues it shows (wParam: action | flags << 16).
constexpr UINT WM_CHANGEUISTATE = 0x0127;
constexpr WPARAM UIS_CLEAR = 2;
constexpr WPARAM UISF_HIDEFOCUS = 1;
constexpr WPARAM UISF_HIDEACCEL = 2;
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_UNDO = 0x0304;
// Whether an edit can undo its last change (Result 1).
constexpr UINT EM_CANUNDO = 0x00C6;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_DPICHANGED = 0x02E0;

// Control messages: sent by the window layer to its controls.
constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 2;
constexpr UINT CM_COLORCHANGED = CM_BASE + 3;
constexpr UINT CM_FONTCHANGED = CM_BASE + 4;
constexpr UINT CM_DIALOGKEY = CM_BASE + 5;
constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;
constexpr UINT CM_VISIBLECHANGED = CM_BASE + 11;
constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
constexpr UINT CM_HINTSHOW = CM_BASE + 48;
// A drag from another program (or another widget) passing over the control: LParam points
// at a TExternalDrag. The control (or a hook in front of it) sets Accepted and Effect.
constexpr UINT CM_EXTERNALDRAG = CM_BASE + 90;

// WM_GETDLGCODE answers: keys a control wants for itself instead of dialog navigation.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;

// WM_VSCROLL request codes (low word of wParam; the high word carries the thumb position
// of SB_THUMBPOSITION and SB_THUMBTRACK, cut to 16 bits: TControlScrollBar::TrackPos has it whole).
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_ENDSCROLL = 8;

// Mouse message wParam bits.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;

// Menu item flags of WM_MENUSELECT (high word of wParam; 0xFFFF with no menu: the menu
// closed).
constexpr Word MF_GRAYED = 0x0001;
constexpr Word MF_DISABLED = 0x0002;
constexpr Word MF_CHECKED = 0x0008;
constexpr Word MF_POPUP = 0x0010;
constexpr Word MF_HILITE = 0x0080;
constexpr Word MF_OWNERDRAW = 0x0100;
constexpr Word MF_SEPARATOR = 0x0800;

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

constexpr Word VK_LBUTTON = 0x01;
constexpr Word VK_BACK = 0x08;
constexpr Word VK_TAB = 0x09;
constexpr Word VK_RETURN = 0x0D;
constexpr Word VK_SHIFT = 0x10;
constexpr Word VK_CONTROL = 0x11;
constexpr Word VK_MENU = 0x12;
constexpr Word VK_PAUSE = 0x13;
constexpr Word VK_CAPITAL = 0x14;
constexpr Word VK_ESCAPE = 0x1B;
constexpr Word VK_SPACE = 0x20;
constexpr Word VK_PRIOR = 0x21;
constexpr Word VK_NEXT = 0x22;
constexpr Word VK_END = 0x23;
constexpr Word VK_HOME = 0x24;
constexpr Word VK_LEFT = 0x25;
constexpr Word VK_UP = 0x26;
constexpr Word VK_RIGHT = 0x27;
constexpr Word VK_DOWN = 0x28;
constexpr Word VK_INSERT = 0x2D;
constexpr Word VK_DELETE = 0x2E;
constexpr Word VK_F1 = 0x70;
constexpr Word VK_F2 = 0x71;
constexpr Word VK_F3 = 0x72;
constexpr Word VK_F4 = 0x73;
constexpr Word VK_F12 = 0x7B;
constexpr Word VK_APPS = 0x5D;

constexpr LPARAM MAKELPARAM(int aLow, int aHigh)
{
    return static_cast<LPARAM>(static_cast<std::uint32_t>((aLow & 0xFFFF) | ((aHigh & 0xFFFF) << 16)));
}
constexpr WPARAM MAKEWPARAM(int aLow, int aHigh)
{
    return static_cast<WPARAM>(static_cast<std::uint32_t>((aLow & 0xFFFF) | ((aHigh & 0xFFFF) << 16)));
}
// Signed coordinates of a mouse message.
constexpr int GET_X_LPARAM(LPARAM aL) { return static_cast<std::int16_t>(aL & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM aL) { return static_cast<std::int16_t>((aL >> 16) & 0xFFFF); }
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM aW) { return static_cast<std::int16_t>((aW >> 16) & 0xFFFF); }
constexpr int LOWORD(std::uintptr_t aV) { return static_cast<int>(aV & 0xFFFF); }
constexpr int HIWORD(std::uintptr_t aV) { return static_cast<int>((aV >> 16) & 0xFFFF); }

// Hit-test codes of a window's edges and corners (what a borderless window answers to turn
// a point near its edge into a resize zone).
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;

class QMimeData;

// What an outside drag does to the dropped data: bits of the effects offered and the one
// chosen.
constexpr unsigned DRAG_EFFECT_NONE = 0;
constexpr unsigned DRAG_EFFECT_COPY = 1;
constexpr unsigned DRAG_EFFECT_MOVE = 2;
constexpr unsigned DRAG_EFFECT_LINK = 4;

enum TExternalDragStage { edsEnter, edsOver, edsDrop, edsLeave };

struct TExternalDrag
{
    TExternalDragStage Stage = edsEnter;
    const QMimeData *Data = nullptr; // nullptr on leave
    int X = 0;                       // client coordinates of the pointer
    int Y = 0;
    unsigned Keys = 0;               // ssShift | ssCtrl | ssAlt held
    unsigned Effect = DRAG_EFFECT_NONE; // in: the effects offered; out: the one chosen
    bool Accepted = false;
};
