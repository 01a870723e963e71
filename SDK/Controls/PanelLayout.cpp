/*
 * Builds nested panels docked to the sides of a parent, draws their border strips and lets the
 * user drag an inner edge to resize them. The panel forwards its mouse events to an optional
 * splitter helper, which measures the drag in screen coordinates, limits the new size and sets it
 * on its owner unless a handler takes over. Border widths are scaled on use, both for painting and
 * for the client rectangle that child alignment starts from, so the two stay in step. The splitter
 * and border objects exist only after initSplitter or setBorders has been called.
 */
#include "SDK/Controls/PanelLayout.h"

#include "SDK/Log.h"
#include "platform/ui/ExtCtrls.h"

#include <cmath>
#include <cstdlib>

namespace {

// Finds the scaler through the two DPI-aware base classes. Any other owner yields null, and
// getRect then uses the strip thickness unscaled.
const TScaled *LayoutOwnerScaler(TControl *aOwner)
{
    if (auto *c = dynamic_cast<TDPIAwareCustomControl *>(aOwner))
        return c->Scaler();
    if (auto *p = dynamic_cast<TDPIAwarePanel *>(aOwner))
        return p->Scaler();
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- TSplitterInfo

TSplitterInfo::TSplitterInfo(TCustomControl *aOwner)
    : FMinSize(PanelLayoutLooks().DefaultMinSize), FMaxParentPart(PanelLayoutLooks().DefaultMaxParentPart),
      FOwner(aOwner)
{
}

void TSplitterInfo::init(Integer aSize, Integer aMinSize, double aMaxPartOfParent)
{
    FSize = aSize;
    FMinSize = aMinSize;
    FMaxParentPart = aMaxPartOfParent;
}

// An alLeft owner 200 wide with a strip of 4 at 144 dpi gets s = 6, so the strip runs from x 194
// to 200 over the full height.
TRect TSplitterInfo::getRect() const
{
    const TScaled *scaler = LayoutOwnerScaler(FOwner);
    const Integer s = scaler ? scaler->px(FSize) : FSize;
    const Integer w = FOwner->Width();
    const Integer h = FOwner->Height();
    switch (FOwner->Align()) {
    case alTop: return Rect(0, h - s, w, h);
    case alBottom: return Rect(0, 0, w, s);
    case alLeft: return Rect(w - s, 0, w, h);
    case alRight: return Rect(0, 0, s, h);
    default: return TRect();
    }
}

TCursor TSplitterInfo::getCursor() const
{
    switch (FOwner->Align()) {
    case alLeft:
    case alRight: return crHSplit;
    case alTop:
    case alBottom: return crVSplit;
    default: return crDefault;
    }
}

void TSplitterInfo::MouseDown(TMouseButton aButton, TShiftState, Integer X, Integer Y)
{
    // Only a left press inside the strip starts a drag. Dragging() tests FDownPoint.X, which
    // becomes non-negative here and goes back to -1 in Cancel.
    if (aButton != mbLeft || !getRect().Contains(Point(X, Y)))
        return;
    FDownPoint = Point(X, Y);
    // Kept in screen coordinates because resizing an owner docked right or bottom moves its
    // origin, which would distort distances measured in client coordinates.
    FAbsDownPoint = FOwner->ClientToScreen(FDownPoint);
    FMaxDelta = Point(0, 0);
    FStartWidth = FOwner->Width();
    FStartHeight = FOwner->Height();
}

void TSplitterInfo::MouseMove(TShiftState, Integer X, Integer Y)
{
    TWinControl *parent = FOwner->Parent();
    if (!Dragging() || !parent) {
        FOwner->SetCursor(getRect().Contains(Point(X, Y)) ? getCursor() : crDefault);
        return;
    }
    const TPoint p = FOwner->ClientToScreen(Point(X, Y));
    // The farthest distance so far, not the current one: once a drag has reached DragStart it
    // keeps acting even when the pointer returns to where it began.
    FMaxDelta.X = std::max(FMaxDelta.X, std::abs(p.X - FAbsDownPoint.X));
    FMaxDelta.Y = std::max(FMaxDelta.Y, std::abs(p.Y - FAbsDownPoint.Y));
    const TAlign align = FOwner->Align();
    // Right and bottom owners grow as the pointer moves towards smaller coordinates. An alRight
    // owner 200 wide, dragged from x 500 to 470, gets -30 * -1 + 200 = 230.
    const Integer sign = (align == alTop || align == alLeft) ? 1 : -1;
    const Integer dragStart = PanelLayoutLooks().DragStart;
    // The new size kept between the least size and the parent's share.
    const auto limit = [this](Integer aSize, Integer aParentSize) {
        // With FMinSize 100 a wanted 90 becomes 100. With a parent of 801 and a share of 0.5 the
        // cap is trunc(400.5) = 400, so a wanted 450 becomes 400.
        if (aSize < FMinSize)
            return FMinSize;
        return std::min(aSize, static_cast<Integer>(std::trunc(aParentSize * FMaxParentPart)));
    };
    const auto apply = [this](Integer aSize, Integer aCurrent, bool aVertical) {
        // Nothing is asked or set while the owner already has the limited size, as when the
        // pointer moves on past a limit.
        if (aSize == aCurrent)
            return;
        bool handled = false;
        // The handler may do the resize itself; setting handled leaves the owner's size untouched
        // here.
        if (OnRequestResize)
            OnRequestResize(FOwner, aSize, handled);
        if (handled)
            return;
        if (aVertical)
            FOwner->SetHeight(aSize);
        else
            FOwner->SetWidth(aSize);
    };
    if (align == alTop || align == alBottom) {
        if (FMaxDelta.Y < dragStart)
            return;
        apply(limit((p.Y - FAbsDownPoint.Y) * sign + FStartHeight, parent->Height()), FOwner->Height(), true);
    } else if (align == alLeft || align == alRight) {
        if (FMaxDelta.X < dragStart)
            return;
        apply(limit((p.X - FAbsDownPoint.X) * sign + FStartWidth, parent->Width()), FOwner->Width(), false);
    }
}

void TSplitterInfo::MouseUp(TMouseButton, TShiftState, Integer, Integer)
{
    Cancel();
}

// Ends the drag but leaves the owner at the size last applied; the starting width and height are
// not restored.
void TSplitterInfo::Cancel()
{
    FDownPoint = Point(-1, -1);
    FAbsDownPoint = Point(-1, -1);
    FMaxDelta = Point(0, 0);
    FOwner->SetCursor(crDefault);
}

// ---------------------------------------------------------------- TPanelLayout

TPanelLayout::TPanelLayout(TComponent *aOwner, TWinControl *aParent) : TDPIAwareCustomControl(aOwner)
{
    SetParent(aParent);
    SetColor(clNone);
}

TPanelLayout::~TPanelLayout() = default;

void TPanelLayout::WndProc(TMessage &aMessage)
{
    try {
        // Erasing is reported as done without drawing anything, since Paint fills the strips and
        // the client area itself.
        if (aMessage.Msg == WM_ERASEBKGND) {
            aMessage.Result = 1;
            return;
        }
        TDPIAwareCustomControl::WndProc(aMessage);
        if (aMessage.Msg == WM_PANELLAYOUT_SETWIDTH)
            SetWidth(static_cast<Integer>(aMessage.WParam));
    } catch (const std::exception &) {
        LogException(QStringLiteral("TPanelLayout.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

TRect TPanelLayout::ClientRect() const
{
    TRect r = TDPIAwareCustomControl::ClientRect();
    if (FBorderInfo) {
        const TRect w = Scaler()->pxOffsets(FBorderInfo->SidesWidth);
        r.Left += w.Left;
        r.Top += w.Top;
        r.Right -= w.Right;
        r.Bottom -= w.Bottom;
    }
    return r;
}

void TPanelLayout::AdjustClientRect(TRect &aRect)
{
    // The incoming rectangle is replaced, not narrowed: children go inside the border strips and
    // then inside BorderWidth on each side.
    aRect = ClientRect();
    InflateRect(aRect, -BorderWidth(), -BorderWidth());
}

TPanelLayout *TPanelLayout::getClildLayout(TAlign aAlign) const
{
    // The first match in control order wins if several children share an alignment; children of
    // other classes are passed over.
    for (Integer i = 0; i < ControlCount(); ++i)
        if (auto *l = dynamic_cast<TPanelLayout *>(Controls(i)); l && l->Align() == aAlign)
            return l;
    return nullptr;
}

TPanelLayout *TPanelLayout::ensureClildLayout(TAlign aAlign)
{
    if (TPanelLayout *l = getClildLayout(aAlign))
        return l;
    // The panel is both owner and parent of the new child, so the next call with the same
    // alignment finds this one instead of making another.
    auto *l = new TPanelLayout(this, this);
    l->SetAlign(aAlign);
    return l;
}

TPanelLayout *TPanelLayout::ensureLeftClildLayout(Integer aWidth, bool aVisible)
{
    TPanelLayout *l = ensureClildLayout(alLeft);
    l->SetWidth(aWidth);
    l->SetVisible(aVisible);
    return l;
}

TPanelLayout *TPanelLayout::ensureRightClildLayout(Integer aWidth, bool aVisible)
{
    TPanelLayout *l = ensureClildLayout(alRight);
    l->SetWidth(aWidth);
    l->SetVisible(aVisible);
    return l;
}

TPanelLayout *TPanelLayout::ensureTopClildLayout(Integer aHeight, bool aVisible)
{
    TPanelLayout *l = ensureClildLayout(alTop);
    l->SetHeight(aHeight);
    l->SetVisible(aVisible);
    return l;
}

TPanelLayout *TPanelLayout::ensureBottomLayout(Integer aHeight, bool aVisible)
{
    TPanelLayout *l = ensureClildLayout(alBottom);
    l->SetHeight(aHeight);
    l->SetVisible(aVisible);
    return l;
}

void TPanelLayout::setBorders(const TRect &aBorderSides, TColor aColor)
{
    if (!FBorderInfo)
        FBorderInfo = std::make_unique<TBorderInfo>();
    FBorderInfo->BorderColor = aColor;
    FBorderInfo->SidesWidth = aBorderSides;
    // Borders shrink the client rectangle, so the children have to be placed again. The Invalidate
    // below also covers a change of colour alone.
    if (Parent())
        Realign();
    Invalidate();
}

void TPanelLayout::initSplitter(Integer aSize, Integer aMinSize, double aMaxPartOfParent)
{
    // A repeated call changes the limits in place, so an OnRequestResize handler already set on
    // the splitter stays connected.
    if (!FSplitterInfo)
        FSplitterInfo = std::make_unique<TSplitterInfo>(this);
    FSplitterInfo->init(aSize, aMinSize, aMaxPartOfParent);
}

void TPanelLayout::SetCustomVerticalLayout(bool aValue)
{
    if (aValue == FCustomVerticalLayout)
        return;
    FCustomVerticalLayout = aValue;
    Realign();
}

void TPanelLayout::AlignControls(TControl *aControl, TRect &aRect)
{
    if (!FCustomVerticalLayout) {
        TDPIAwareCustomControl::AlignControls(aControl, aRect);
        return;
    }
    // Top children stack down from y and bottom children up from bottom, in control order, so the
    // first alBottom child lies lowest. Non-windowed children join the top stack whatever their
    // alignment; hidden ones get bounds but use no room.
    Integer y = aRect.Top;
    Integer bottom = aRect.Bottom;
    TControl *client = nullptr;
    for (Integer i = 0; i < ControlCount(); ++i) {
        TControl *c = Controls(i);
        const bool windowed = c->IsWindowed();
        if (!windowed || c->Align() == alTop) {
            c->SetBounds(aRect.Left, y, aRect.Width(), c->Height());
            if (c->Visible())
                y += c->Height();
        } else if (c->Align() == alBottom) {
            c->SetBounds(aRect.Left, bottom - c->Height(), aRect.Width(), c->Height());
            if (c->Visible())
                bottom -= c->Height();
        } else if (c->Align() == alClient && c->Visible()) {
            // Placed after the loop, since its room is known only once all children have been
            // counted; of several visible alClient children the last is used. In a height of 100
            // with 60 taken above and 20 below, it gets 30 at 96 dpi instead of 20 and overlaps
            // the bottom child by 10.
            client = c;
        }
    }
    // The client child keeps a least height even where the others leave less room.
    if (client)
        client->SetBounds(aRect.Left, y, aRect.Width(), std::max(bottom - y, Scaler()->px(PanelLayoutLooks().MinClientHeight)));
}

void TPanelLayout::Paint()
{
    TCanvas &c = Canvas();
    c.Brush().SetStyle(bsSolid);
    if (FBorderInfo) {
        const TRect w = Scaler()->pxOffsets(FBorderInfo->SidesWidth);
        const Integer W = Width(), H = Height();
        c.Brush().SetColor(FBorderInfo->BorderColor);
        if (w.Left > 0)
            c.FillRect(Rect(0, 0, w.Left, H));
        if (w.Top > 0)
            c.FillRect(Rect(0, 0, W, w.Top));
        if (w.Right > 0)
            c.FillRect(Rect(W - w.Right, 0, W, H));
        if (w.Bottom > 0)
            c.FillRect(Rect(0, H - w.Bottom, W, H));
    }
    // With clNone, which the constructor sets, the area inside the strips is left undrawn.
    if (Color() != clNone) {
        c.Brush().SetColor(Color());
        c.FillRect(ClientRect());
    }
}

void TPanelLayout::DoDPIChanged()
{
    TDPIAwareCustomControl::DoDPIChanged();
    // The vertical layout needs this even without borders, because its least client height is
    // scaled too.
    if (FBorderInfo || FCustomVerticalLayout)
        Realign();
}

void TPanelLayout::MouseDown(TMouseButton aButton, TShiftState aShift, Integer X, Integer Y)
{
    TDPIAwareCustomControl::MouseDown(aButton, aShift, X, Y);
    if (FSplitterInfo)
        FSplitterInfo->MouseDown(aButton, aShift, X, Y);
}

void TPanelLayout::MouseMove(TShiftState aShift, Integer X, Integer Y)
{
    TDPIAwareCustomControl::MouseMove(aShift, X, Y);
    if (FSplitterInfo)
        FSplitterInfo->MouseMove(aShift, X, Y);
}

void TPanelLayout::MouseUp(TMouseButton aButton, TShiftState aShift, Integer X, Integer Y)
{
    TDPIAwareCustomControl::MouseUp(aButton, aShift, X, Y);
    if (FSplitterInfo)
        FSplitterInfo->MouseUp(aButton, aShift, X, Y);
}

// Splits the rectangle into quadrants at its centre, so a point is compared only with the two
// edges of its own quadrant. For 0, 0, 100, 80 and a margin of 8, (3, 3) gives HTTOPLEFT, (3, 20)
// HTLEFT and (30, 2) HTTOP. Past the side margin the y value no longer counts, so an inner point
// would also be reported as an edge.
LRESULT GetBorderHitTest(const TRect &aRect, const TPoint &aPoint, Integer aMargin)
{
    const Integer cx = (aRect.Left + aRect.Right) / 2;
    const Integer cy = (aRect.Top + aRect.Bottom) / 2;
    const Integer x = aPoint.X, y = aPoint.Y, m = aMargin;
    if (x < cx && y < cy)
        return x > aRect.Left + m ? HTTOP : (y > aRect.Top + m ? HTLEFT : HTTOPLEFT);
    if (x < cx)
        return x > aRect.Left + m ? HTBOTTOM : (y < aRect.Bottom - m ? HTLEFT : HTBOTTOMLEFT);
    if (y < cy)
        return x < aRect.Right - m ? HTTOP : (y > aRect.Top + m ? HTRIGHT : HTTOPRIGHT);
    return x < aRect.Right - m ? HTBOTTOM : (y < aRect.Bottom - m ? HTRIGHT : HTBOTTOMRIGHT);
}
