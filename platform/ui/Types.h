/*
 * Plain value types for integer geometry, with points and rectangles converting to and from their
 * Qt counterparts. The free functions build a value, ask the rectangle's own methods, or change a
 * rectangle passed by reference. Nothing puts swapped edges in order: such a rectangle is kept as
 * it is, counts as empty and contains no point.
 */
#pragma once
// Points, sizes and rectangles as the window layer passes them: a rectangle holds its
// edges, the right and bottom ones just outside it, so its width is Right - Left.
#include "platform/WinTypes.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>

struct TPoint
{
    Integer X = 0;
    Integer Y = 0;
    constexpr TPoint() = default;
    constexpr TPoint(Integer aX, Integer aY) : X(aX), Y(aY) {}
    friend constexpr bool operator==(const TPoint &, const TPoint &) = default;
    QPoint ToQPoint() const { return QPoint(X, Y); }
    static TPoint FromQPoint(const QPoint &aPoint) { return TPoint(aPoint.x(), aPoint.y()); }
};

struct TSize
{
    Integer cx = 0;
    Integer cy = 0;
    constexpr TSize() = default;
    constexpr TSize(Integer aCx, Integer aCy) : cx(aCx), cy(aCy) {}
    friend constexpr bool operator==(const TSize &, const TSize &) = default;
};

struct TRect
{
    Integer Left = 0;
    Integer Top = 0;
    Integer Right = 0;
    Integer Bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(Integer aLeft, Integer aTop, Integer aRight, Integer aBottom)
        : Left(aLeft), Top(aTop), Right(aRight), Bottom(aBottom)
    {
    }
    friend constexpr bool operator==(const TRect &, const TRect &) = default;

    constexpr Integer Width() const { return Right - Left; }
    // Negative when Bottom lies above Top, so test IsEmpty before using it as a size.
    constexpr Integer Height() const { return Bottom - Top; }
    constexpr TPoint TopLeft() const { return TPoint(Left, Top); }
    constexpr TPoint BottomRight() const { return TPoint(Right, Bottom); }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    // Left and top edges inside, right and bottom outside.
    constexpr bool Contains(const TPoint &aPoint) const
    {
        return aPoint.X >= Left && aPoint.X < Right && aPoint.Y >= Top && aPoint.Y < Bottom;
    }
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    static TRect FromQRect(const QRect &aRect)
    {
        // Adds the width to the left edge because QRect's right() is the last column inside: left
        // 2 and width 10 give right() 11, but Right must be 12. The same holds for the bottom.
        return TRect(aRect.left(), aRect.top(), aRect.left() + aRect.width(), aRect.top() + aRect.height());
    }
};

constexpr TPoint Point(Integer aX, Integer aY) { return TPoint(aX, aY); }
constexpr TRect Rect(Integer aLeft, Integer aTop, Integer aRight, Integer aBottom)
{
    return TRect(aLeft, aTop, aRight, aBottom);
}
constexpr TRect Bounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    // Takes a size where Rect takes edges: Bounds(5, 5, 10, 20) is Rect(5, 5, 15, 25).
    return TRect(aLeft, aTop, aLeft + aWidth, aTop + aHeight);
}
constexpr bool PtInRect(const TRect &aRect, const TPoint &aPoint) { return aRect.Contains(aPoint); }
constexpr bool IsRectEmpty(const TRect &aRect) { return aRect.IsEmpty(); }

constexpr void OffsetRect(TRect &aRect, Integer aDX, Integer aDY)
{
    aRect.Left += aDX;
    aRect.Right += aDX;
    aRect.Top += aDY;
    aRect.Bottom += aDY;
}

constexpr void InflateRect(TRect &aRect, Integer aDX, Integer aDY)
{
    // Each side moves, so the width grows by twice aDX. Negative values shrink, and shrinking too
    // far swaps the edges: a width of 4 with aDX -3 becomes -2, which is empty.
    aRect.Left -= aDX;
    aRect.Right += aDX;
    aRect.Top -= aDY;
    aRect.Bottom += aDY;
}

// The common part; false (and an all-zero rectangle) when they do not meet.
constexpr bool IntersectRect(TRect &aDest, const TRect &aA, const TRect &aB)
{
    // Built in a local, so aDest may be the same object as aA or aB. Rectangles that only touch do
    // not meet: spans 0 to 10 and 10 to 20 give Left 10 and Right 10, which is empty.
    TRect r(std::max(aA.Left, aB.Left), std::max(aA.Top, aB.Top), std::min(aA.Right, aB.Right),
            std::min(aA.Bottom, aB.Bottom));
    if (r.IsEmpty()) {
        aDest = TRect();
        return false;
    }
    aDest = r;
    return true;
}

// The smallest rectangle holding both; an empty one does not count.
constexpr bool UnionRect(TRect &aDest, const TRect &aA, const TRect &aB)
{
    // When both are empty aDest becomes a copy of aB, not necessarily all zeros, and the result is
    // false.
    if (aA.IsEmpty())
        aDest = aB;
    else if (aB.IsEmpty())
        aDest = aA;
    else
        aDest = TRect(std::min(aA.Left, aB.Left), std::min(aA.Top, aB.Top), std::max(aA.Right, aB.Right),
                      std::max(aA.Bottom, aB.Bottom));
    return !aDest.IsEmpty();
}
