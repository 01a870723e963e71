/*
 * Shows a scrollable desktop of icons laid out in sectors over a wallpaper, with selection,
 * dragging and an in-place hint for captions that don't fit. FModel keeps items, layout, selection
 * and scroll offsets; the control feeds it mouse and keyboard input and serves as its View and
 * Measure, so the model calls back for repaints and text sizes. Model rectangles are unscrolled,
 * and subtracting ScrollX and ScrollY gives client coordinates. Changes of size, font or layout
 * pass through UpdateScrollBars, which settles the bars, the offsets and the model's client size
 * together. FUpdating marks that time, so that callbacks and bar signals raised within it are
 * ignored.
 */
#include "ZUD/Marks/DesktopControl.h"

#include "SDK/Log.h"
#include "platform/Colors.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WinMessages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

// Shared by the hint window and the drag picture. DT_NOPREFIX keeps an ampersand in a caption as a
// plain character.
constexpr UINT kCaptionFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | DT_EDITCONTROL;

// Goes by width and height because QRect's right() and bottom() lie one pixel inside the edges a
// TRect stores.
QRect ToQ(const TRect &r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// Asked of the style at each call, so a changed style takes effect at the next layout.
Integer BarExtent()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// The sector frame: a fifth of the active border's colour over the window's.
TColor MixSectorColor()
{
    // System colours have to be resolved to real RGB first, since the mix works on single
    // channels. The weights add up to 1, so a channel stays within 0..255: 180 over 255 gives 36 +
    // 204 = 240.
    const TColor a = ColorToRGB(clActiveBorder);
    const TColor w = ColorToRGB(clWindow);
    auto mix = [](int x, int y) { return static_cast<int>(std::lround(0.2 * x + 0.8 * y)); };
    return RGBColor(mix(GetRValue(a), GetRValue(w)), mix(GetGValue(a), GetGValue(w)), mix(GetBValue(a), GetBValue(w)));
}

} // namespace

// ---- TDesktopHintWindow ----

void TDesktopHintWindow::Paint()
{
    TCanvas &c = Canvas();
    const TRect r = ClientRect();
    c.Brush().SetColor(clInfoBk);
    c.Pen().SetColor(clBlack);
    c.Rectangle(r);
    // With a clear brush the text goes over the filled frame without a background of its own.
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(clInfoText);
    // A copy, because DrawText takes the rectangle by reference and can change it, as
    // WrappedTextRect relies on.
    TRect text = FHintData.HintTextRect;
    c.DrawText(FHintData.HintText, text, kCaptionFormat);
}

// ---- TDesktopControl ----

TDesktopControl::TDesktopControl(TComponent *aOwner) : TCustomControl(aOwner)
{
    FColor = clWindow;
    TabStop = true;
    ShowHint = true;
    ParentShowHint = false;
    DragMode = dmManual;
    SetBounds(0, 0, 200, 200);
    // Both links are set before UpdateCellSize, so that calls the model makes back into the
    // control have a target. The scroll bars don't exist yet; a layout callback at this point ends
    // at the null test in UpdateScrollBars.
    FModel.View = this;
    FModel.Measure = this;
    FModel.UpdateCellSize(false);
    // The bars are children of the widget, so it must exist before they are made.
    EnsureWidget();
    FHorzBar = new QScrollBar(Qt::Horizontal, Widget());
    FVertBar = new QScrollBar(Qt::Vertical, Widget());
    FHorzBar->hide();
    FVertBar->hide();
    FHorzBar->setSingleStep(10);
    FVertBar->setSingleStep(10);
    // The widget is the context object, so Qt drops the connection when the widget is destroyed.
    QObject::connect(FHorzBar, &QScrollBar::valueChanged, Widget(), [this](int) { ScrollBarMoved(); });
    QObject::connect(FVertBar, &QScrollBar::valueChanged, Widget(), [this](int) { ScrollBarMoved(); });
}

TDesktopControl::~TDesktopControl()
{
    // FModel is a member and outlives this body; without its links it can't call into a control
    // that is being torn down.
    FModel.View = nullptr;
    FModel.Measure = nullptr;
}

TDesktopItem *TDesktopControl::AddDesktopItem(Integer aSector, Integer aRow, Integer aCol)
{
    TDesktopItem *item = FModel.AddDesktopItem(aSector, aRow, aCol);
    Invalidate();
    return item;
}

// Empties the desktop completely: the wallpaper is released along with the items, and a hint or
// selection band in progress is dropped first.
void TDesktopControl::ClearDesktop()
{
    HideItemHint();
    FDrawingSelection = false;
    // A negative X means that there is no band; SelectionBand tests for it.
    FStartSelPlace = FEndSelPlace = Point(-1, -1);
    FBackgroundImage.reset();
    FModel.ClearDesktop();
    UpdateScrollBars();
    Invalidate();
}

// The area left beside the bars, never negative. isHidden is used rather than isVisible because it
// gives the bar's own state even while the parent window isn't shown. With a width of 200 and a 17
// pixel vertical bar the result is 183 wide. The null tests cover calls made before the
// constructor has created the bars.
TRect TDesktopControl::ClientRect() const
{
    Integer w = FWidth, h = FHeight;
    if (FVertBar && !FVertBar->isHidden())
        w -= FVertBar->width();
    if (FHorzBar && !FHorzBar->isHidden())
        h -= FHorzBar->height();
    return Rect(0, 0, std::max(0, w), std::max(0, h));
}

// From model to client coordinates: with ScrollY 120 a top of 300 becomes 180.
TRect TDesktopControl::NormalizeRect(const TRect &aRect) const
{
    TRect r = aRect;
    OffsetRect(r, -FModel.ScrollX, -FModel.ScrollY);
    return r;
}

// The band in client coordinates, empty when none is being drawn. The corners are sorted, so
// dragging in any direction works: from (90,40) to (30,70) gives (30,40)-(90,70). It is clipped
// because the mouse can leave the control during the drag.
TRect TDesktopControl::SelectionBand() const
{
    if (!FDrawingSelection || FStartSelPlace.X < 0)
        return TRect();
    TRect r = Rect(std::min(FStartSelPlace.X, FEndSelPlace.X), std::min(FStartSelPlace.Y, FEndSelPlace.Y),
                   std::max(FStartSelPlace.X, FEndSelPlace.X), std::max(FStartSelPlace.Y, FEndSelPlace.Y));
    TRect clipped;
    IntersectRect(clipped, r, ClientRect());
    return clipped;
}

// The image list isn't owned here. SetImages registers for this notice, and dropping the pointer
// keeps DrawItem from using a destroyed list.
void TDesktopControl::Notification(TComponent *aComponent, TOperation aOperation)
{
    TCustomControl::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FImages) {
        FImages = nullptr;
        Invalidate();
    }
}

void TDesktopControl::SetImages(TCustomImageList *aImages)
{
    // Unregisters from the former list only when it is really replaced, so setting the same list
    // again keeps the registration.
    if (FImages && FImages != aImages)
        FImages->RemoveFreeNotification(this);
    FImages = aImages;
    if (aImages)
        aImages->FreeNotification(this);
    // Without a list the icons count as 32 by 32. The sizes must be in place before
    // UpdateCellSize, which is followed by the bars because the extent may have changed.
    FModel.ImageWidth = aImages ? aImages->Width() : 32;
    FModel.ImageHeight = aImages ? aImages->Height() : 32;
    FModel.UpdateCellSize(true);
    UpdateScrollBars();
    Invalidate();
}

// Takes ownership of aImage; null removes the wallpaper.
void TDesktopControl::SetBackgroundImage(QImage *aImage)
{
    // Passing the pointer already held must stop here, as reset would delete the very image it is
    // about to keep.
    if (aImage == FBackgroundImage.get())
        return;
    FBackgroundImage.reset(aImage);
    Invalidate();
}

void TDesktopControl::SetBgPicStretchType(TStretchType aValue)
{
    if (aValue == FBgPicStretchType)
        return;
    FBgPicStretchType = aValue;
    if (FBackgroundImage)
        Invalidate();
}

TColor TDesktopControl::SectorBorderColor() const
{
    return MixSectorColor();
}

// ---- text measuring ----

const QFontMetrics &TDesktopControl::Metrics() const
{
    // Built on first use and kept until FontChanged or ChangeScale drops it, so a reference from
    // here must not be held across those calls.
    if (!FMetrics)
        FMetrics = std::make_unique<QFontMetrics>(const_cast<TFont &>(FFont).ToQFont());
    return *FMetrics;
}

int TDesktopControl::TextWidth(const QString &aText) const
{
    return Metrics().horizontalAdvance(aText);
}

int TDesktopControl::AverageCharWidth() const
{
    return Metrics().averageCharWidth();
}

// Breaks the caption into at most aLines lines of aWidth pixels and stores the result in the item,
// so that repainting doesn't measure again. Words are packed greedily, and an ellipsis marks text
// that was left out.
QString TDesktopControl::LaidOutCaption(TDesktopItem *aItem, int aWidth, int aLines)
{
    // The key packs the font stamp from bit 40 up, the line count in bits 32 to 39 and the width
    // in the low 32 bits. The caption isn't part of it, so this relies on the item dropping its
    // key when its caption changes.
    const quint64 key = (quint64(FFontStamp) << 40) | (quint64(std::max(0, aLines) & 0xFF) << 32) | quint32(aWidth);
    if (aItem->TextKey() == key)
        return aItem->TextToShow();
    const QFontMetrics &fm = Metrics();
    QStringList lines;
    bool more = false;
    // The pair \r\n comes first in the pattern, so that it counts as one break and not as two.
    const QStringList paragraphs = aItem->Caption().split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (qsizetype p = 0; p < paragraphs.size() && !more; ++p) {
        // Runs of spaces collapse to one. An empty paragraph yields no words, but still adds its
        // empty line below, so blank lines survive.
        const QStringList words = paragraphs.at(p).split(u' ', Qt::SkipEmptyParts);
        QString line;
        for (qsizetype w = 0; w < words.size(); ++w) {
            QString word = words.at(w);
            const QString joined = line.isEmpty() ? word : line + u' ' + word;
            if (fm.horizontalAdvance(joined) <= aWidth) {
                line = joined;
                continue;
            }
            if (!line.isEmpty()) {
                lines << line;
                line.clear();
            }
            // A word wider than the line is broken between characters.
            while (fm.horizontalAdvance(word) > aWidth && word.size() > 1) {
                // The whole word is known to be too wide, so the search starts one character
                // shorter. It stops at one character even if that is too wide, which guarantees
                // progress. With room for three letters "abcdefgh" gives "abc" and "def", and "gh"
                // begins the next line.
                qsizetype n = word.size() - 1;
                while (n > 1 && fm.horizontalAdvance(word.left(n)) > aWidth)
                    --n;
                lines << word.left(n);
                word = word.mid(n);
            }
            line = word;
        }
        // The paragraph's last line. Once there are more lines than fit, further paragraphs can't
        // show and the loop ends.
        lines << line;
        if (lines.size() > aLines)
            more = true;
    }
    // With aLines at 0 or below nothing is left, and the caption is stored as an empty string.
    if (lines.size() > aLines) {
        more = true;
        lines = lines.mid(0, std::max(0, aLines));
    }
    // elidedText leaves a text that fits unchanged, so the ellipsis is appended first to show that
    // lines are missing. For two lines, "a", "b", "c" becomes "a" and "b …"; a last line that is
    // then too wide is cut on the right.
    if (more && !lines.isEmpty())
        lines.last() = fm.elidedText(lines.last() + QStringLiteral(" \u2026"), Qt::ElideRight, aWidth);
    aItem->SetTextToShow(lines.join(u'\n'), key);
    return aItem->TextToShow();
}

// The one-pixel bitmap merely lends a canvas: DT_CALCRECT draws nothing and sizes the rectangle to
// the text wrapped at aWidth.
QRect TDesktopControl::WrappedTextRect(const QString &aText, int aWidth) const
{
    TBitmap measure(1, 1);
    measure.Canvas().Font().Assign(FFont);
    TRect r = Rect(0, 0, aWidth, 0);
    measure.Canvas().DrawText(aText, r, DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    return ToQ(r);
}

int TDesktopControl::LineHeight() const
{
    TBitmap measure(1, 1);
    measure.Canvas().Font().Assign(FFont);
    return measure.Canvas().TextHeight(QStringLiteral("Ag"));
}

// Measured as two real lines, so that the spacing between them is included; this need not be twice
// LineHeight.
int TDesktopControl::TwoLineHeight() const
{
    TBitmap measure(1, 1);
    measure.Canvas().Font().Assign(FFont);
    TRect r = Rect(0, 0, 1000, 0);
    measure.Canvas().DrawText(QStringLiteral("A\ng"), r, DT_CALCRECT | DT_LEFT);
    return r.Height();
}

void TDesktopControl::FontChanged()
{
    TCustomControl::FontChanged();
    // The cached metrics go before UpdateCellSize, because the model measures through this control
    // and would otherwise get the old font's sizes. The new stamp makes the keys of stored
    // captions outdated, so they are laid out again when next drawn.
    FMetrics.reset();
    ++FFontStamp;
    FModel.UpdateCellSize(false);
    UpdateScrollBars();
    Invalidate();
}

void TDesktopControl::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    TCustomControl::ChangeScale(aM, aD, aIsDpiChange);
    FMetrics.reset();
    ++FFontStamp;
    // The model's metrics are scaled once: the flag is cleared by the first real DPI change. A
    // call with aM equal to aD leaves it set for a later one.
    if (aIsDpiChange && FNeedToScale && aM != aD) {
        FNeedToScale = false;
        FModel.ScaleMetrics(aM, aD);
        UpdateScrollBars();
        Invalidate();
    }
}

// ---- view callbacks ----

void TDesktopControl::DesktopInvalidate(const QRect &)
{
    // The rectangle is ignored and the whole control is repainted. While FUpdating is set nothing
    // is needed here, since the callers of UpdateScrollBars invalidate afterwards themselves.
    if (!FUpdating)
        Invalidate();
}

void TDesktopControl::DesktopItemChanged(TDesktopItem *)
{
    if (!FUpdating)
        Invalidate();
}

void TDesktopControl::DesktopItemSelected(TDesktopItem *aItem, bool aSelected)
{
    if (OnSelectedItem)
        OnSelectedItem(this, aItem, aSelected);
}

void TDesktopControl::DesktopMakeVisible(TDesktopItem *aItem)
{
    MakeItemVisible(aItem);
}

void TDesktopControl::DesktopLayoutChanged()
{
    UpdateScrollBars();
    Invalidate();
}

// Repaints the whole control, not just the item's cell; a null item does nothing.
void TDesktopControl::RepaintItem(TDesktopItem *aItem)
{
    if (aItem)
        Repaint();
}

// ---- scrolling ----

void TDesktopControl::UpdateScrollBars()
{
    // Setting a bar's value raises valueChanged, and the model may report a layout change, both of
    // which lead back here; the flag ends such a nested call.
    if (FUpdating || !FHorzBar || !FVertBar)
        return;
    FUpdating = true;
    const bool hShown = !FHorzBar->isHidden();
    const bool vShown = !FVertBar->isHidden();
    // This size is already reduced by the bars now shown, which is why their present state is
    // handed over with it.
    const TRect client = ClientRect();
    TDesktopScrollInput in;
    in.ClientWidth = client.Width();
    in.ClientHeight = client.Height();
    in.ExtentWidth = FModel.MinWidth();
    in.ExtentHeight = FModel.MinHeight();
    in.VertBarWidth = BarExtent();
    in.HorzBarHeight = BarExtent();
    in.HorzShown = hShown;
    in.VertShown = vShown;
    const TDesktopScrollDecision d = DecideDesktopScrollBars(in);
    Integer sx = FModel.ScrollX, sy = FModel.ScrollY;
    // pageStep still holds the former page here. When the page grows and the view would pass the
    // end, the offset moves back by the growth: with extent 1000, page 400 to 500 and offset 550,
    // 550 + 500 exceeds 1000 and the offset becomes 450. A direction without a bar returns to 0.
    if (!d.Horz)
        sx = 0;
    else if (d.HorzPage != FHorzBar->pageStep() && sx > 0 && sx + d.HorzPage > in.ExtentWidth)
        sx = std::max(0, sx - std::max(0, d.HorzPage - FHorzBar->pageStep()));
    if (!d.Vert)
        sy = 0;
    else if (d.VertPage != FVertBar->pageStep() && sy > 0 && sy + d.VertPage > in.ExtentHeight)
        sy = std::max(0, sy - std::max(0, d.VertPage - FVertBar->pageStep()));
    // The upper limit is kept at 0 or more, as std::clamp requires it not to be below the lower
    // one.
    sx = std::clamp(sx, 0, std::max(0, in.ExtentWidth - d.HorzPage));
    sy = std::clamp(sy, 0, std::max(0, in.ExtentHeight - d.VertPage));
    FModel.ScrollX = sx;
    FModel.ScrollY = sy;
    const Integer ext = BarExtent();
    // When both bars show, each stops short of the corner they would share.
    FHorzBar->setGeometry(0, FHeight - ext, FWidth - (d.Vert ? ext : 0), ext);
    FVertBar->setGeometry(FWidth - ext, 0, ext, FHeight - (d.Horz ? ext : 0));
    // The range comes before the value, because QScrollBar limits a value to its current range.
    // Extent 1000 with page 400 gives 0..600, so the last position shows the end exactly.
    FHorzBar->setRange(0, std::max(0, in.ExtentWidth - d.HorzPage));
    FHorzBar->setPageStep(d.HorzPage);
    FHorzBar->setValue(sx);
    FVertBar->setRange(0, std::max(0, in.ExtentHeight - d.VertPage));
    FVertBar->setPageStep(d.VertPage);
    FVertBar->setValue(sy);
    FHorzBar->setVisible(d.Horz);
    FVertBar->setVisible(d.Vert);
    // Read again now that the bars' visibility is final, so that the model gets the area really
    // left to it.
    const TRect now = ClientRect();
    FModel.SetClientSize(now.Width(), now.Height());
    FUpdating = false;
}

// Handles moves made by the user; changes made by UpdateScrollBars itself are filtered out by the
// flag.
void TDesktopControl::ScrollBarMoved()
{
    if (FUpdating)
        return;
    ScrollTo(FHorzBar->isHidden() ? 0 : FHorzBar->value(), FVertBar->isHidden() ? 0 : FVertBar->value());
}

// Moves the view to an offset limited to the content and returns false when that changes nothing.
// UpdateScrollBars then carries the new offset over to the bars.
bool TDesktopControl::ScrollTo(Integer aX, Integer aY)
{
    const TRect client = ClientRect();
    // The inner minimum turns negative when the content is smaller than the client area, and the
    // outer maximum brings it back to 0: content 300 in 400 gives -100, hence 0.
    const Integer x = std::max(0, std::min(aX, FModel.MinWidth() - client.Width()));
    const Integer y = std::max(0, std::min(aY, FModel.MinHeight() - client.Height()));
    if (x == FModel.ScrollX && y == FModel.ScrollY)
        return false;
    FModel.ScrollX = x;
    FModel.ScrollY = y;
    // The hint lies over an item's old place and would stay behind.
    HideItemHint();
    UpdateScrollBars();
    Invalidate();
    return true;
}

void TDesktopControl::MakeItemVisible(TDesktopItem *aItem)
{
    if (!aItem)
        return;
    const QRect cell = FModel.ItemRect(aItem);
    // The visible part in model coordinates, to compare with the unscrolled cell.
    QRect visible(FModel.ScrollX, FModel.ScrollY, FWidth, FHeight);
    if (!FVertBar->isHidden())
        visible.setWidth(visible.width() - BarExtent());
    if (!FHorzBar->isHidden())
        visible.setHeight(visible.height() - BarExtent());
    if (visible.contains(cell))
        return;
    const TRect client = ClientRect();
    // Moves as little as possible along one axis. A cell starting before the view is aligned to
    // its start, otherwise its end is brought inside: cell 300..400, offset 0 and page 350 give
    // 50. The maximum leaves an axis that already fits alone: cell 100..200 at offset 50 stays at
    // 50.
    auto axis = [](Integer aStart, Integer aEnd, Integer aOffset, Integer aPage) {
        if (aStart < aOffset)
            return aStart;
        return std::max(aOffset, aEnd - aPage);
    };
    ScrollTo(axis(cell.x(), cell.x() + cell.width(), FModel.ScrollX, client.Width()),
             axis(cell.y(), cell.y() + cell.height(), FModel.ScrollY, client.Height()));
}

bool TDesktopControl::DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos)
{
    if (TCustomControl::DoMouseWheel(aShift, aWheelDelta, aMousePos))
        return true;
    // Content lower than the view has nothing to scroll, so the wheel is reported as not handled.
    if (FModel.MinHeight() < ClientHeight())
        return false;
    Integer lines = QApplication::wheelScrollLines();
    if (lines <= 0)
        lines = 3;
    // A positive delta scrolls up. A delta of 120 with 3 lines moves 120 * 3 / 120 * 13 = 39
    // pixels; ScrollTo limits the result.
    ScrollTo(FModel.ScrollX, FModel.ScrollY - aWheelDelta * lines / 120 * 13);
    return true;
}

void TDesktopControl::Resize()
{
    TCustomControl::Resize();
    UpdateScrollBars();
    Invalidate();
}

TPoint TDesktopControl::GetMouseDownPt() const
{
    // On request, a press inside a cell is reported as the cell's top left corner. The scroll
    // offset is added for the test because cells are unscrolled. Without a press (X below 0), or
    // with one outside the cell, the stored point is returned as it is.
    if (CorrectMouseDownPoint && FMouseDownPt.X >= 0) {
        const TDesktopCoord c = FModel.GetClosestCoordToPoint(FMouseDownPt.ToQPoint());
        const QRect cell = FModel.CellRect(c);
        const QPoint p = FMouseDownPt.ToQPoint() + QPoint(FModel.ScrollX, FModel.ScrollY);
        if (cell.contains(p))
            return Point(cell.x(), cell.y());
    }
    return FMouseDownPt;
}

// The full outer size, scroll bars included, unlike ClientRect.
TRect TDesktopControl::GetOwnRectInScreenCoords() const
{
    const TPoint tl = ClientToScreen(Point(0, 0));
    return Bounds(tl.X, tl.Y, FWidth, FHeight);
}

// ---- painting ----

void TDesktopControl::DrawWallpaper(TCanvas &aCanvas, const TRect &aClient)
{
    if (!FBackgroundImage || FBackgroundImage->isNull())
        return;
    const QImage &img = *FBackgroundImage;
    TRects rects;
    // The rectangles come in pairs, the target on the canvas first and then its source.
    GetStretchRects(Rect(0, 0, img.width(), img.height()), aClient, FBgPicStretchType, rects);
    if (FBgPicStretchType == tstFullSize) {
        if (rects.size() < 2 || rects[0].IsEmpty())
            return;
        // For the full size the second rectangle says where the picture lies on a transparent
        // sheet: (50,20)-(250,120) makes a sheet of 250 by 120 with the picture at (50,20). The
        // part of the sheet as large as the target is then copied, so the margin lets the
        // background through.
        QImage canvas(std::max(1, rects[1].Right), std::max(1, rects[1].Bottom), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            // The inner block ends the painter before the sheet is read.
            QPainter p(&canvas);
            p.drawImage(QPoint(rects[1].Left, rects[1].Top), img);
        }
        aCanvas.CopyImage(rects[0], canvas, Rect(0, 0, rects[0].Width(), rects[0].Height()));
        return;
    }
    for (size_t i = 0; i + 1 < rects.size(); i += 2)
        if (!rects[i].IsEmpty() && !rects[i + 1].IsEmpty())
            aCanvas.CopyImage(rects[i], img, rects[i + 1]);
}

void TDesktopControl::DrawItem(TCanvas &aCanvas, TDesktopItem *aItem)
{
    // The handler runs before the index is read, so it can set the item's picture just in time.
    if (OnGetImageIndex)
        OnGetImageIndex(this, aItem);
    const TRect image = NormalizeRect(ItemImageRect(aItem));
    if (FImages && aItem->ImageIndex() >= 0 && aItem->ImageIndex() < FImages->Count()) {
        FImages->Draw(aCanvas, image.Left, image.Top, aItem->ImageIndex());
        // The highlight is laid at half strength over a copy of the picture. SourceAtop keeps the
        // picture's own alpha, so transparent parts stay transparent.
        if (aItem->Selected()) {
            QPainter *p = aCanvas.Painter();
            QImage pic = FImages->GetImage(aItem->ImageIndex());
            QPainter pp(&pic);
            pp.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            pp.setOpacity(0.5);
            pp.fillRect(pic.rect(), TColorToQColor(ColorToRGB(clHighlight)));
            pp.end();
            if (p)
                p->drawImage(QPoint(image.Left, image.Top), pic);
        }
    }
    TRect text = NormalizeRect(ItemTextRect(aItem, false));
    if (aItem->Selected()) {
        aCanvas.Brush().SetColor(clHighlight);
        aCanvas.FillRect(text);
        // The text colour is set in both branches, because the canvas is shared and would carry
        // the colour over to the next item.
        aCanvas.Font().SetColor(clHighlightText);
    } else
        aCanvas.Font().SetColor(FFont.Color());
    if (aItem->Focused()) {
        QPainter *p = aCanvas.Painter();
        if (p) {
            QPen pen(TColorToQColor(aItem->Selected() ? ColorToRGB(clHighlightText) : ColorToRGB(clWindowText)));
            pen.setStyle(Qt::DotLine);
            p->save();
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            // One pixel less each way, because drawRect with a thin pen reaches one pixel beyond
            // the given width and height.
            p->drawRect(QRect(text.Left, text.Top, text.Width() - 1, text.Height() - 1));
            p->restore();
        }
    }
    aCanvas.Brush().SetStyle(bsClear);
    TRect inner = text;
    InflateRect(inner, -FModel.TextMargin, 0);
    // Only whole lines count: 30 pixels at 13 a line give 2. A height of 0 is kept from dividing.
    const int lineHeight = Metrics().ascent() + Metrics().descent();
    const QString shown = LaidOutCaption(aItem, inner.Width(), lineHeight > 0 ? inner.Height() / lineHeight : 0);
    // The breaks are already in the text, so no DT_WORDBREAK: a second wrapping could differ from
    // the stored lines.
    aCanvas.DrawText(shown, inner, DT_CENTER | DT_NOPREFIX);
    aCanvas.Brush().SetStyle(bsSolid);
    if (OnPostDrawItem)
        OnPostDrawItem(this, aItem);
}

void TDesktopControl::Paint()
{
    TCanvas &c = Canvas();
    const TRect client = ClientRect();
    // Painted from back to front: colour, wallpaper, sector frames, icons, selection band.
    c.Brush().SetColor(FColor);
    c.FillRect(client);
    DrawWallpaper(c, client);
    c.Brush().SetStyle(bsClear);
    c.Pen().SetColor(MixSectorColor());
    c.Pen().SetWidth(1);
    for (Integer i = 0; i < FModel.MaxNumberOfSectors(); ++i) {
        const QRect r = FModel.Sector(i)->SectorRect().translated(-FModel.ScrollX, -FModel.ScrollY);
        c.Rectangle(Rect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()));
    }
    c.Brush().SetStyle(bsSolid);
    for (Integer i = 0; i < FModel.ItemsCount(); ++i) {
        TDesktopItem *item = FModel.GetItem(i);
        // The cell and the third text line a selected icon may show below it.
        QRect cell = FModel.ItemRect(item);
        cell.setHeight(cell.height() + FModel.LineHeight);
        TRect real;
        // Items outside the client area are skipped, and with them their OnGetImageIndex call.
        if (!IntersectRect(real, NormalizeRect(TRect::FromQRect(cell)), client))
            continue;
        DrawItem(c, item);
    }
    // The band is kept in client coordinates already and isn't shifted by the scroll offsets.
    const TRect band = SelectionBand();
    if (!band.IsEmpty()) {
        if (QPainter *p = c.Painter()) {
            QPen pen(TColorToQColor(ColorToRGB(clWindowText)));
            pen.setStyle(Qt::DotLine);
            p->save();
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            p->drawRect(QRect(band.Left, band.Top, band.Width() - 1, band.Height() - 1));
            p->restore();
        }
    }
}

// ---- input ----

void TDesktopControl::WndProc(TMessage &aMessage)
{
    // Exceptions from handlers are logged here and go no further, so one failed message doesn't
    // unwind into the event loop.
    try {
        switch (aMessage.Msg) {
        case WM_GETDLGCODE:
            // Asks for the arrow keys and characters as input, so that KeyDown gets them instead
            // of dialog navigation.
            aMessage.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
            return;
        case CM_HINTSHOW: {
            auto *info = reinterpret_cast<THintInfo *>(aMessage.LParam);
            // The in-place hint is the control's own; the platform's hint stays away.
            if (info)
                ShowItemHint(ScreenToClient(info->CursorPos));
            aMessage.Result = 1;
            return;
        }
        case WM_CONTEXTMENU: {
            if (CanFocus())
                SetFocus();
            // The halves are read as signed numbers: screens left of or above the main one have
            // negative coordinates, and 0xFFFF has to become -1 for the keyboard test.
            const Integer x = static_cast<int16_t>(LOWORD(aMessage.LParam));
            const Integer y = static_cast<int16_t>(HIWORD(aMessage.LParam));
            // Called up by the keyboard there is no mouse position, so the menu gets the centre of
            // the selection's start item. Otherwise a pressed but unselected item under the mouse
            // becomes the sole selection, so that the menu applies to it. The inherited handler
            // runs afterwards with the changed position.
            if (x == -1 && y == -1 && FModel.SelStartItem()) {
                const QRect cell = FModel.ItemRect(FModel.SelStartItem());
                const TPoint centre =
                    ClientToScreen(Point(cell.center().x() - FModel.ScrollX, cell.center().y() - FModel.ScrollY));
                aMessage.LParam = MAKELPARAM(centre.X, centre.Y);
            } else if (FModel.ClickedItem && !FModel.ClickedItem->Selected()) {
                const TPoint at = ScreenToClient(Point(x, y));
                if (FModel.GetItemAt(at.X, at.Y) == FModel.ClickedItem)
                    FModel.SetSelectionByItems(FModel.ClickedItem, nullptr);
            }
            break;
        }
        default:
            break;
        }
        TCustomControl::WndProc(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TDesktopControl.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TDesktopControl::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    // State left from an earlier press is cleared before the inherited handler and the hit test
    // run.
    HideItemHint();
    FCanStartDrag = false;
    FDragging = false;
    FMouseDownPt = Point(aX, aY);
    FDrawingSelection = false;
    FStartSelPlace = FEndSelPlace = Point(-1, -1);
    FModel.ClickedItem = nullptr;
    if (!(aShift & ssDouble) && CanFocus() && !Focused())
        SetFocus();
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
    TDesktopItem *item = FModel.GetItemAt(aX, aY);
    if (!item) {
        // A left press on empty space drops the selection and starts a band; the other buttons
        // leave the selection as it is.
        if (aButton == mbLeft) {
            FModel.ClearSelection();
            FDrawingSelection = true;
            FStartSelPlace = FEndSelPlace = Point(aX, aY);
            Invalidate();
        }
        return;
    }
    if (aButton != mbLeft && aButton != mbRight)
        return;
    FModel.ClickedItem = item;
    // Pressing a selected item keeps the whole selection, so that the group can be dragged. If no
    // drag follows, MouseUp applies the click.
    if (!item->Selected())
        FModel.ClickSelect(item, (aShift & ssCtrl) != 0, (aShift & ssShift) != 0);
    else
        FModel.SetFocusedItem(item);
    FCanStartDrag = aButton == mbLeft && DragMode == dmManual && FModel.SelCount() > 0;
}

void TDesktopControl::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseMove(aShift, aX, aY);
    if (FHintWindow && FHintWindow->Showing() && !FHintCursorRect.Contains(Point(aX, aY)))
        HideItemHint();
    // The selection follows the band with each move while the left button is held.
    if (FDrawingSelection && (aShift & ssLeft)) {
        FEndSelPlace = Point(aX, aY);
        const TRect band = SelectionBand();
        FModel.SelectByBand(ToQ(band), QPoint(aX, aY));
        Invalidate();
        return;
    }
    if (FCanStartDrag && (aShift & ssLeft)) {
        const Integer t = DragThreshold();
        // Either axis is enough: with a threshold of 4, moving from (100,100) to (104,101) starts
        // the drag.
        if (std::abs(aX - FMouseDownPt.X) >= t || std::abs(aY - FMouseDownPt.Y) >= t)
            StartDrag();
    }
}

void TDesktopControl::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseUp(aButton, aShift, aX, aY);
    if (FDrawingSelection) {
        FDrawingSelection = false;
        FStartSelPlace = FEndSelPlace = Point(-1, -1);
        Invalidate();
    }
    // The release that ends a drag isn't a click and must not change the selection.
    if (FDragging) {
        FDragging = false;
        return;
    }
    FCanStartDrag = false;
    // A click counts when the button is released over the item it was pressed on.
    if (aButton == mbLeft && FModel.ClickedItem && FModel.GetItemAt(aX, aY) == FModel.ClickedItem)
        FModel.ClickSelect(FModel.ClickedItem, (aShift & ssCtrl) != 0, (aShift & ssShift) != 0);
}

void TDesktopControl::MouseLeave()
{
    TCustomControl::MouseLeave();
    HideItemHint();
}

void TDesktopControl::KeyDown(Word &aKey, TShiftState aShift)
{
    // The inherited handler comes first; the key is passed by reference, so the switch sees what
    // it leaves.
    TCustomControl::KeyDown(aKey, aShift);
    // Ctrl takes precedence when Shift is held too.
    const TDesktopKeyMode mode = (aShift & ssCtrl) ? tdkCtrl : ((aShift & ssShift) ? tdkShift : tdkPlain);
    switch (aKey) {
    case VK_HOME:
        FModel.KeyHome(mode);
        break;
    case VK_END:
        FModel.KeyEnd(mode);
        break;
    case VK_LEFT:
        FModel.KeyArrow(tmdLeft, mode);
        break;
    case VK_RIGHT:
        FModel.KeyArrow(tmdRight, mode);
        break;
    case VK_UP:
        FModel.KeyArrow(tmdTop, mode);
        break;
    case VK_DOWN:
        FModel.KeyArrow(tmdBottom, mode);
        break;
    case 'A':
        if (mode == tdkCtrl)
            FModel.SelectAll();
        break;
    // Keys without a meaning here return without a repaint.
    default:
        return;
    }
    Invalidate();
}

void TDesktopControl::DoEnter()
{
    TCustomControl::DoEnter();
    Invalidate();
}

void TDesktopControl::DoExit()
{
    TCustomControl::DoExit();
    Invalidate();
}

// ---- drag ----

QImage TDesktopControl::GetBitmapForDrag(TDesktopItem *aItem)
{
    // Drawn directly instead of through DrawItem, so the dragged icon shows neither highlight nor
    // focus frame.
    if (OnGetImageIndex)
        OnGetImageIndex(this, aItem);
    const QRect cell = FModel.ItemRect(aItem);
    TBitmap bmp(std::max(1, cell.width()), std::max(1, cell.height()));
    TCanvas &c = bmp.Canvas();
    c.Brush().SetColor(FColor);
    c.FillRect(Rect(0, 0, bmp.Width(), bmp.Height()));
    c.Font().Assign(FFont);
    // Moves the text from model coordinates to those of the cell's own bitmap.
    QRect text = FModel.ItemTextRect(aItem, false).translated(-cell.topLeft());
    TRect tr = Rect(text.x() + FModel.TextMargin, text.y(), text.x() + text.width() - FModel.TextMargin,
                    text.y() + text.height());
    c.Brush().SetStyle(bsClear);
    c.DrawText(aItem->Caption(), tr, kCaptionFormat);
    c.Brush().SetStyle(bsSolid);
    if (FImages && aItem->ImageIndex() >= 0 && aItem->ImageIndex() < FImages->Count()) {
        const QRect image = FModel.ItemImageRect(aItem).translated(-cell.topLeft());
        FImages->Draw(c, image.x(), image.y(), aItem->ImageIndex());
    }
    // The canvas lets go of the bitmap before its image is read, and the copy doesn't depend on
    // bmp, which ends with this method.
    c.Release();
    return bmp.Image().copy();
}

void TDesktopControl::StartDrag()
{
    FCanStartDrag = false;
    // Tells MouseUp that the coming release belongs to a drag.
    FDragging = true;
    HideItemHint();
    if (FModel.SelCount() == 0)
        return;
    auto drag = std::make_unique<TDesktopDragObject>();
    drag->Desktop = this;
    // Encloses the selected cells in client coordinates. Cells of 80 by 90 at (10,10) and (100,10)
    // give 170 by 90 from (10,10), and the second is drawn at (90,0).
    QRect bounds;
    for (Integer i = 0; i < FModel.SelCount(); ++i)
        bounds = bounds.united(FModel.NormalizeRect(FModel.ItemRect(FModel.GetSelectedItem(i))));
    QImage picture(bounds.size(), QImage::Format_ARGB32);
    picture.fill(TColorToQColor(ColorToRGB(FColor)));
    {
        QPainter p(&picture);
        for (Integer i = 0; i < FModel.SelCount(); ++i) {
            TDesktopItem *item = FModel.GetSelectedItem(i);
            const QRect r = FModel.NormalizeRect(FModel.ItemRect(item));
            p.drawImage(r.topLeft() - bounds.topLeft(), GetBitmapForDrag(item));
        }
    }
    // The control colour is the transparent one.
    const QRgb key = TColorToQColor(ColorToRGB(FColor)).rgba();
    // Exact matches alone become transparent; blended edges of the text keep their colour.
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
    }
    drag->Picture = picture;
    // The press point within the picture, so that it keeps its place under the mouse: a press at
    // (50,40) with the bounds at (10,10) gives (40,30).
    drag->HotSpot = FMouseDownPt.ToQPoint() - bounds.topLeft();
    FDragObject = std::move(drag);
    // No click for the press that started the drag.
    const TNotifyEvent click = OnClick;
    OnClick = nullptr;
    BeginDrag(true);
    OnClick = click;
}

// ---- hint ----

bool TDesktopControl::ShowItemHint(const TPoint &aClientPos)
{
    // Returns true when a hint is shown; an empty place or a caption that fits hides the current
    // one.
    TDesktopItem *item = FModel.GetItemAt(aClientPos.X, aClientPos.Y);
    if (!item) {
        HideItemHint();
        return false;
    }
    const QRect text = FModel.NormalizeRect(FModel.ItemTextRect(item, false));
    const int width = text.width() - 2 * FModel.TextMargin;
    const QRect need = WrappedTextRect(item->Caption(), width);
    // The caption is wrapped at the same inner width as in DrawItem; a hint is needed only if it
    // comes out taller than the item's text area.
    if (need.height() <= text.height()) {
        HideItemHint();
        return false;
    }
    QRect wrappedRect;
    const QString wrapped = WrapDesktopCaption(item->Caption(), width, *this, &wrappedRect);
    QRect hint = text;
    // As tall as the wrapped text inside the frame, so that no line is lost.
    hint.moveTopLeft(QPoint(0, 0));
    // Two pixels for the frame above and below: wrapped text 39 high makes a hint of 41, with the
    // text from 1 to 40.
    hint.setHeight(wrappedRect.height() + 2);
    FHintData.HintRect = TRect::FromQRect(hint);
    // The text keeps the whole width it was wrapped at, so that it breaks into the same lines.
    FHintData.HintTextRect = Rect(2 * FModel.TextMargin, 1, 2 * FModel.TextMargin + width, 1 + wrappedRect.height());
    FHintData.HintText = wrapped;
    if (!FHintWindow) {
        FHintWindow = std::make_unique<TDesktopHintWindow>();
        FHintWindow->Font().Assign(FFont);
    }
    // The window is kept between hints, so the font is assigned again to follow a change.
    FHintWindow->Font().Assign(FFont);
    FHintWindow->SetHintData(FHintData);
    const TPoint at = ClientToScreen(Point(text.x(), text.y()));
    FHintWindow->ActivateHint(Bounds(at.X, at.Y, hint.width(), hint.height()), wrapped);
    const QRect cell = FModel.NormalizeRect(FModel.ItemRect(item));
    // The area in which the hint stays up, tested by MouseMove. It is extended downwards when the
    // hint ends below the cell: cell 0..80, text at 50 and hint 41 give 91.
    FHintCursorRect = Rect(cell.x(), cell.y(), cell.x() + cell.width(), std::max(cell.y() + cell.height(), text.y() + hint.height()));
    return true;
}

// Closes the hint but keeps the window object for the next one; without a showing hint nothing
// happens.
void TDesktopControl::HideItemHint()
{
    if (FHintWindow && FHintWindow->Showing())
        FHintWindow->ReleaseHandle();
}
