#pragma once
// The vertical scroll bar of a windowed control. It sits at the control's right edge and,
// while shown, takes its width from the control's client area (the control gets WM_SIZE
// when that happens, as its client size changed). It never moves by itself: every user
// request reaches the control as WM_VSCROLL (SB_ codes), and the control sets the position
// it decides on with SetScrollInfo.
#include "platform/MainThread.h"
#include "platform/ui/Types.h"

#include <QPointer>
#include <QScrollBar>

#include <memory>

class TWinControl;
class TScrollBarFilter;

struct TScrollInfo
{
    Integer Min = 0;
    Integer Max = 0;
    // The visible part of the range; the thumb can travel up to Max - Page + 1 so that the
    // whole page fits before Max.
    Integer Page = 0;
    Integer Pos = 0;
};

class TControlScrollBar
{
public:
    // A vertical bar stands at the control's right edge and asks WM_VSCROLL; a horizontal
    // one along its bottom edge (left of a shown vertical bar) and asks WM_HSCROLL.
    explicit TControlScrollBar(TWinControl *aControl, bool aHorizontal = false);
    ~TControlScrollBar();
    TControlScrollBar(const TControlScrollBar &) = delete;
    TControlScrollBar &operator=(const TControlScrollBar &) = delete;

    // Range, page and position at once; the position is kept inside the thumb's travel.
    // aRedraw false defers the repaint of the bar to the next one.
    void SetScrollInfo(const TScrollInfo &aInfo, bool aRedraw = true);
    TScrollInfo ScrollInfo() const { return FInfo; }
    Integer Position() const { return FInfo.Pos; }
    // Where the thumb is while the user drags it (the position otherwise).
    Integer TrackPos() const { return FTrackPos; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool aVisible);
    // The width (the height for a horizontal bar) it takes from the client area when shown.
    Integer Width() const;
    bool Horizontal() const { return FHorizontal; }
    // Pixels kept free between the bar and the control's edges, so that a frame the control
    // draws along them stays seen around the bar.
    void SetEdgeInset(Integer aPixels);
    QScrollBar *Widget() const { return FBar; }

private:
    friend class TScrollBarFilter;
    void Place();
    void Request(int aCode, Integer aTrackPos);
    Integer MaxPos() const;

    TWinControl *FControl;
    Integer FEdgeInset = 0;
    QPointer<QScrollBar> FBar;
    TScrollBarFilter *FFilter = nullptr;
    TScrollInfo FInfo;
    Integer FTrackPos = 0;
    bool FVisible = false;
    bool FSetting = false;
    bool FHorizontal = false;
    // Ends with this object: a request may free the control and with it the bar, and the
    // bar's signals must not reach it afterwards.
    TLifetime FLifetime;
};
