/*
 * Keeps icons in the cells of a desktop made of sector pairs, and works out layout, hit testing,
 * caption wrapping, selection and keyboard movement. The model owns items and sectors; a sector
 * keeps plain pointers to the items in its cells, while an item carries its own sector, row and
 * column, so both sides must change together. Moves go through TakeOut and PlaceInto, and
 * EndUpdate repaints and hands the places to OnStoreDeskPosition. Rectangles are in desktop
 * pixels, so the scroll offset is added to client points before they are compared. View and
 * Measure may be null.
 */
#include "ZUD/Marks/Data/DesktopModel.h"

#include "SDK/Log.h"
#include "platform/WinTypes.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

// ---- TDesktopItem ----

void TDesktopItem::SetCaption(const QString &aValue)
{
    if (aValue == FCaption)
        return;
    // The display text falls back to the raw caption and its key to 0, so neither still belongs to
    // the old caption. The owner is told last, when the three fields agree.
    FCaption = aValue;
    FTextToShow = aValue;
    FTextKey = 0;
    FOwner->ItemChanged(this);
}

// Notifies even when the pointer is the same, unlike the caption and the two flags, which return
// early when nothing changes.
void TDesktopItem::SetData(void *aValue)
{
    FData = aValue;
    FOwner->ItemChanged(this);
}

// Sets the item's own flag and tells the view, but does not touch the model's FSelectedItems. The
// model's selection methods change list and flag together; calling this alone would leave the two
// out of step.
void TDesktopItem::SetSelected(bool aValue)
{
    if (aValue == FSelected)
        return;
    FSelected = aValue;
    if (FOwner->View)
        FOwner->View->DesktopItemSelected(this, aValue);
    FOwner->ItemChanged(this);
}

void TDesktopItem::SetFocused(bool aValue)
{
    if (aValue == FFocused)
        return;
    FFocused = aValue;
    FOwner->ItemChanged(this);
}

// ---- TDesktopSector ----

void TDesktopSector::SetTopLeft(const QPoint &aValue)
{
    if (aValue == FTopLeft)
        return;
    // The rectangle is shifted by the same offset, so the cell table stays as it is. The items'
    // own pixel corners are not updated here; the model refreshes them after moving its sectors.
    // An empty rectangle is left alone because Rebuild takes the new corner itself.
    const QPoint d = aValue - FTopLeft;
    FTopLeft = aValue;
    if (!FSectorRect.isEmpty())
        FSectorRect.translate(d);
}

void TDesktopSector::SetColCount(Integer aValue)
{
    if (aValue != FColCount) {
        FColCount = aValue;
        Rebuild(false);
    }
}

void TDesktopSector::SetRowCount(Integer aValue)
{
    if (aValue != FRowCount) {
        FRowCount = aValue;
        Rebuild(false);
    }
}

void TDesktopSector::SetCellWidth(Integer aValue)
{
    if (aValue != FCellWidth) {
        FCellWidth = aValue;
        Rebuild(false);
    }
}

void TDesktopSector::SetCellHeight(Integer aValue)
{
    if (aValue != FCellHeight) {
        FCellHeight = aValue;
        Rebuild(false);
    }
}

// Recomputes the rectangle and the cell table. With aClear the table is emptied without resetting
// the items' coordinates, which suits a new sector or items already destroyed. Without it, a
// change of cell size alters the rectangle and leaves the table alone, since the number of cells
// is the same.
void TDesktopSector::Rebuild(bool aClear)
{
    if (FColCount < 1 || FRowCount < 1 || FCellWidth < 1 || FCellHeight < 1)
        FSectorRect = QRect();
    else
        FSectorRect = QRect(FTopLeft, QSize(FColCount * FCellWidth, FRowCount * FCellHeight));
    const size_t cells = static_cast<size_t>(std::max(0, FColCount) * std::max(0, FRowCount));
    if (aClear) {
        FItems.clear();
        FPosArray.assign(cells, nullptr);
        FFreePosCount = static_cast<Integer>(cells);
    } else if (FPosArray.size() != cells) {
        // A changed grid keeps what still fits; icons whose cell went are taken out.
        std::vector<TDesktopItem *> old = FPosArray;
        FPosArray.assign(cells, nullptr);
        for (TDesktopItem *item : old) {
            if (!item)
                continue;
            // Row and column are kept while the index follows the new column count: going from 3
            // to 4 columns, the item at row 1, column 2 moves from index 5 to index 6.
            if (IsPosValid(item->SectorRow(), item->SectorColumn()))
                FPosArray[static_cast<size_t>(item->SectorColumn() + item->SectorRow() * FColCount)] = item;
            else {
                FItems.erase(std::remove(FItems.begin(), FItems.end(), item), FItems.end());
                // An item whose cell went is marked as not placed; the model still owns it, so it
                // can be given a cell again.
                item->SetSectorIndex(-1);
                item->SetSectorRow(-1);
                item->SetSectorColumn(-1);
            }
        }
        FFreePosCount = static_cast<Integer>(std::count(FPosArray.begin(), FPosArray.end(), nullptr));
    }
}

bool TDesktopSector::IsPosValid(Integer aRow, Integer aCol) const
{
    return aRow >= 0 && aCol >= 0 && aRow < FRowCount && aCol < FColCount;
}

TDesktopItem *TDesktopSector::ItemAt(Integer aRow, Integer aCol) const
{
    if (!IsPosValid(aRow, aCol))
        return nullptr;
    return FPosArray[static_cast<size_t>(aCol + aRow * FColCount)];
}

QRect TDesktopSector::CellRect(Integer aRow, Integer aCol) const
{
    if (!IsPosValid(aRow, aCol))
        return QRect();
    return QRect(FTopLeft.x() + aCol * FCellWidth, FTopLeft.y() + aRow * FCellHeight, FCellWidth, FCellHeight);
}

// Puts the item in the wanted cell, or in the first free one when row and column lie outside the
// grid. An item already listed here is not moved and its present coordinate comes back, so a move
// inside one sector has to take the item out first.
TDesktopCoord TDesktopSector::AddItem(TDesktopItem *aItem, Integer aRow, Integer aCol)
{
    const TDesktopCoord none;
    if (!aItem)
        return none;
    if (std::find(FItems.begin(), FItems.end(), aItem) != FItems.end())
        return aItem->DesktopCoord();
    FItems.push_back(aItem);
    if (IsPosValid(aRow, aCol)) {
        if (ItemAt(aRow, aCol))
            return none;
    } else {
        const auto it = std::find(FPosArray.begin(), FPosArray.end(), nullptr);
        if (it == FPosArray.end())
            return none;
        // Cells are numbered row by row: with 5 columns, free index 7 gives row 1, column 2.
        const Integer index = static_cast<Integer>(it - FPosArray.begin());
        aRow = index / FColCount;
        aCol = index % FColCount;
    }
    // The item must leave its old sector before the new coordinate is written, because RemoveItem
    // finds the old cell through the item's own fields and then resets them to -1.
    if (aItem->SectorIndex() != FSectorId && OnNeedItemToRemoveFromSector)
        OnNeedItemToRemoveFromSector(aItem);
    FPosArray[static_cast<size_t>(aCol + aRow * FColCount)] = aItem;
    --FFreePosCount;
    aItem->SetSectorIndex(FSectorId);
    aItem->SetSectorRow(aRow);
    aItem->SetSectorColumn(aCol);
    aItem->SetTopLeft(CellRect(aRow, aCol).topLeft());
    return aItem->DesktopCoord();
}

// Acts only when the item's fields and this sector's table agree that it sits here, so a repeated
// call cannot raise the free count twice.
void TDesktopSector::RemoveItem(TDesktopItem *aItem)
{
    if (!aItem || aItem->SectorIndex() != FSectorId || ItemAt(aItem->SectorRow(), aItem->SectorColumn()) != aItem)
        return;
    FItems.erase(std::remove(FItems.begin(), FItems.end(), aItem), FItems.end());
    // The cell is emptied before the fields are reset, as its index is computed from them.
    FPosArray[static_cast<size_t>(aItem->SectorColumn() + aItem->SectorRow() * FColCount)] = nullptr;
    ++FFreePosCount;
    aItem->SetSectorIndex(-1);
    aItem->SetSectorRow(-1);
    aItem->SetSectorColumn(-1);
}

// ---- scroll bars ----

TDesktopScrollDecision DecideDesktopScrollBars(const TDesktopScrollInput &aIn)
{
    // Showing a bar costs the other axis its thickness and hiding one gives it back. The sums
    // therefore subtract sh or sv for a bar about to appear and add it for a shown one that may
    // go.
    TDesktopScrollDecision d;
    const int a = aIn.ClientWidth;
    const int b = aIn.ClientHeight;
    const int W = aIn.ExtentWidth;
    const int H = aIn.ExtentHeight;
    const int sv = aIn.VertBarWidth;
    const int sh = aIn.HorzBarHeight;
    const bool needH = a < W;
    const bool needV = b < H;
    d.HorzPage = a;
    d.VertPage = b;
    // Both extents overflow, so both bars are needed. A page shrinks only by a bar not shown yet,
    // since the client size already lacks the room of a shown one.
    if (needH && needV) {
        d.Horz = d.Vert = true;
        if (!aIn.HorzShown)
            d.VertPage = b - sh;
        if (!aIn.VertShown)
            d.HorzPage = a - sv;
    } else if (needH) {
        // A new horizontal bar can itself create the need for a vertical one. With a client of 100
        // by 100, bars of 17 and an extent of 110 by 95, the height fits at first, but 100 - 17 =
        // 83 is less than 95, so both bars come and VertPage is 83.
        if (!aIn.HorzShown && !aIn.VertShown) {
            d.Horz = true;
            if (b - sh < H) {
                d.Vert = true;
                d.VertPage = b - sh;
            }
        } else if (!aIn.HorzShown && aIn.VertShown) {
            d.Horz = a + sv < W;
            if (d.Horz && b - sh < H) {
                d.Vert = true;
                d.VertPage = b - sh;
            }
        } else if (aIn.HorzShown && aIn.VertShown) {
            // The height fits, so the vertical bar goes and its width returns. With a client width
            // of 100, a bar of 17 and an extent of 110, 117 is enough and both bars disappear;
            // with an extent of 120 the horizontal one stays.
            d.Horz = a + sv < W;
        } else {
            d.Horz = true;
        }
    } else if (needV) {
        // The same reasoning with the axes swapped: the new vertical bar may take the width that
        // the content needed.
        if (!aIn.HorzShown && !aIn.VertShown) {
            d.Vert = true;
            if (a - sv < W) {
                d.Horz = true;
                d.HorzPage = a - sv;
            }
        } else if (aIn.HorzShown && !aIn.VertShown) {
            d.Vert = b + sh < H;
            if (d.Vert && a - sv < W) {
                d.Horz = true;
                d.HorzPage = a - sv;
            }
        } else {
            d.Vert = true;
        }
    }
    // A bar thicker than the client would give a negative page, such as 10 - 17 = -7; it becomes
    // 0.
    d.HorzPage = std::max(0, d.HorzPage);
    d.VertPage = std::max(0, d.VertPage);
    return d;
}

// ---- caption wrapping ----

namespace {

// Breaks a paragraph into lines of about aMaxCol characters at spaces and tabs; a word
// longer than that stays whole.
QStringList PreWrap(const QString &aText, int aMaxCol)
{
    // A separator stays attached to the word before it and counts towards its length; the caller
    // trims it later. With aMaxCol 8, "one two three" gives "one two " and "three", because 4 + 4
    // is not over 8 but 8 + 5 is.
    QStringList lines;
    QString line;
    QString word;
    auto flushWord = [&]() {
        if (word.isEmpty())
            return;
        if (!line.isEmpty() && line.size() + word.size() > aMaxCol) {
            lines << line;
            line.clear();
        }
        line += word;
        word.clear();
    };
    for (const QChar ch : aText) {
        word += ch;
        if (ch == u' ' || ch == u'\t')
            flushWord();
    }
    flushWord();
    // Empty text still yields one empty line, so the caller can use first() without a check and a
    // blank paragraph survives as a blank line.
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    return lines;
}

} // namespace

// Works in two passes: PreWrap splits roughly by average character width, then measured widths
// decide which lines are joined and which are cut. aRect stays empty when the caption is blank,
// the width is below one average character or an exception ended the work. In the first two cases
// the trimmed caption comes back unwrapped.
QString WrapDesktopCaption(const QString &aCaption, int aWidth, const TDesktopTextMeasure &aMeasure, QRect *aRect)
{
    const QString caption = aCaption.trimmed();
    if (aRect)
        *aRect = QRect();
    const int avg = aMeasure.AverageCharWidth();
    if (caption.isEmpty() || aWidth <= 0 || avg <= 0 || aWidth / avg == 0)
        return caption;
    const int maxCol = aWidth / avg;
    QStringList out;
    try {
        // The two-character break is the first alternative, so it counts as one break; matched
        // singly, it would add a blank line.
        const QStringList paragraphs = caption.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        for (const QString &paragraph : paragraphs) {
            const QStringList pre = PreWrap(paragraph.trimmed(), maxCol);
            QString result;
            qsizetype next = 1;
            QString cur = pre.first().trimmed();
            for (;;) {
                // Rough lines are joined while the measured result stays within aWidth, so narrow
                // letters can fill a line beyond maxCol characters. next is the index of the first
                // rough line not yet used.
                if (aMeasure.TextWidth(cur) < aWidth) {
                    while (next < pre.size()) {
                        const QString joined = cur + u' ' + pre.at(next).trimmed();
                        if (aMeasure.TextWidth(joined) > aWidth)
                            break;
                        cur = joined;
                        ++next;
                    }
                }
                // A line still too wide is cut at the longest prefix that fits; the rest
                // is the current line again (and may take the following lines).
                if (cur.size() > 1 && aMeasure.TextWidth(cur) > aWidth) {
                    // Cutting starts one character short of the whole line and goes down to 1 at
                    // the lowest, so a pass uses up at least one character and the loop ends. A
                    // single character wider than aWidth is kept as it is.
                    qsizetype n = cur.size() - 1;
                    while (n > 1 && aMeasure.TextWidth(cur.left(n)) > aWidth)
                        --n;
                    result += cur.left(n) + u'\n';
                    cur = cur.mid(n).trimmed();
                    if (!cur.isEmpty())
                        continue;
                }
                result += cur;
                if (next >= pre.size())
                    break;
                result += u'\n';
                cur = pre.at(next).trimmed();
                ++next;
            }
            out << result;
        }
    } catch (const std::exception &e) {
        // The paragraphs finished before the exception are still returned; the failing one and
        // those after it are left out.
        Log(QStringLiteral("text=\"%1\" err=%2").arg(caption, QString::fromUtf8(e.what())));
        return out.join(u'\n');
    }
    const QString text = out.join(u'\n');
    if (aRect)
        *aRect = aMeasure.WrappedTextRect(text, aWidth);
    return text;
}

// ---- TDesktopModel ----

TDesktopModel::TDesktopModel()
{
    // Two pairs give the four sectors below which CompactSectors does not go.
    for (Integer i = 0; i < 2; ++i)
        AddSectorPair();
}

TDesktopModel::~TDesktopModel() = default;

// The view receives desktop pixels; the scroll offset has not been subtracted.
void TDesktopModel::Invalidate(const QRect &aRect)
{
    if (View && !aRect.isEmpty())
        View->DesktopInvalidate(aRect);
}

void TDesktopModel::ItemChanged(TDesktopItem *aItem)
{
    if (View)
        View->DesktopItemChanged(aItem);
}

// A cell holds the picture with its margins and two caption lines below it. With a margin of 4, a
// spacing of 2 and a picture 32 wide, the width is 8 + 4 + 32 = 44. Without Measure the text
// heights keep their previous values. aOnlyGrow takes the larger of old and new for each axis.
void TDesktopModel::UpdateCellSize(bool aOnlyGrow)
{
    if (Measure) {
        TextHeight = Measure->TwoLineHeight();
        LineHeight = Measure->LineHeight();
    }
    const Integer w = 2 * ImageMargin + 2 * ImageSpacing + ImageWidth;
    const Integer h = TopImageOffset + BottomImageOffset + TextHeight + ImageHeight;
    if (aOnlyGrow)
        SetCellSize(std::max(w, FCellWidth), std::max(h, FCellHeight));
    else
        SetCellSize(w, h);
}

// Takes effect once: the fields then hold scaled values, and scaling them again would multiply the
// factors. A margin of 4 going from 96 to 144 becomes 6. The picture size is not scaled here, and
// the cell size is recomputed from the new margins.
void TDesktopModel::ScaleMetrics(Integer aNewPPI, Integer aOldPPI)
{
    if (FMetricsScaled || aOldPPI <= 0 || aNewPPI == aOldPPI)
        return;
    FMetricsScaled = true;
    ImageMargin = MulDiv(ImageMargin, aNewPPI, aOldPPI);
    ImageSpacing = MulDiv(ImageSpacing, aNewPPI, aOldPPI);
    TopImageOffset = MulDiv(TopImageOffset, aNewPPI, aOldPPI);
    BottomImageOffset = MulDiv(BottomImageOffset, aNewPPI, aOldPPI);
    TextMargin = MulDiv(TextMargin, aNewPPI, aOldPPI);
    UpdateCellSize(false);
}

void TDesktopModel::SetCellSize(Integer aWidth, Integer aHeight)
{
    if (aWidth == FCellWidth && aHeight == FCellHeight)
        return;
    FCellWidth = aWidth;
    FCellHeight = aHeight;
    // Sectors keep their order and cells; their places follow the new size.
    const Integer sw = FSectorColCount * FCellWidth;
    const Integer sh = FSectorRowCount * FCellHeight;
    // Sector i stands in column i % 2 of pair i / 2, so sector 3 starts at (sw, sh). The sectors
    // are packed without gaps first; ArrangeSectors spreads them at the end.
    for (size_t i = 0; i < FSectors.size(); ++i) {
        TDesktopSector &s = *FSectors[i];
        s.SetCellWidth(FCellWidth);
        s.SetCellHeight(FCellHeight);
        s.SetTopLeft(QPoint((i % 2) * sw, static_cast<Integer>(i / 2) * sh));
    }
    FMinWidth = std::max(FMinWidth, 2 * sw);
    FMinHeight = std::max(FMinHeight, static_cast<Integer>(FSectors.size() / 2) * sh);
    // Items hold their own pixel corner, so it is refreshed once the sectors have moved. Items
    // without a cell have no cell rectangle to take it from.
    for (auto &item : FItems)
        if (item->Placed())
            item->SetTopLeft(CellRect(item->DesktopCoord()).topLeft());
    ArrangeSectors();
}

// Appends a left and a right sector below the last pair. The layout and the step methods rely on
// even indices being left and odd ones right, so sectors must come in twos. The id given here is
// the sector's index in FSectors, which lets an item's SectorIndex be used directly as a
// subscript.
void TDesktopModel::AddSectorPair()
{
    const Integer sw = FSectorColCount * FCellWidth;
    const Integer sh = FSectorRowCount * FCellHeight;
    // bottom() is y + height - 1, so one more gives the first free pixel row: a sector at 0 with
    // height 300 ends at 299 and the next starts at 300.
    const Integer top = FSectors.empty() ? 0 : FSectors.back()->SectorRect().bottom() + 1;
    for (Integer k = 0; k < 2; ++k) {
        auto s = std::make_unique<TDesktopSector>(static_cast<Integer>(FSectors.size()));
        s->SetTopLeft(QPoint(k * sw, top));
        s->SetColCount(FSectorColCount);
        s->SetRowCount(FSectorRowCount);
        s->SetCellWidth(FCellWidth);
        s->SetCellHeight(FCellHeight);
        s->Rebuild(true);
        // Called by the sector before it takes an item that names another sector or none. TakeOut
        // frees the old cell, or returns at once when the item has no cell.
        s->OnNeedItemToRemoveFromSector = [this](TDesktopItem *aItem) {
            CountPosChange();
            TakeOut(aItem);
        };
        FSectors.push_back(std::move(s));
    }
    FMinWidth = 2 * sw;
    FMinHeight = static_cast<Integer>(FSectors.size() / 2) * sh;
    ArrangeSectors();
}

// Empties the cell tables without resetting the items' coordinates, so the items must be gone
// first, as they are in ClearDesktop.
void TDesktopModel::ResetSectors()
{
    const Integer sw = FSectorColCount * FCellWidth;
    const Integer sh = FSectorRowCount * FCellHeight;
    for (size_t i = 0; i < FSectors.size(); ++i) {
        FSectors[i]->SetTopLeft(QPoint((i % 2) * sw, static_cast<Integer>(i / 2) * sh));
        FSectors[i]->Rebuild(true);
    }
}

// Grows the desktop and ignores smaller values. An odd value is rounded up, and pairs are added
// until the highest sector index reaches it: with 4 sectors, 5 becomes 6 and growth stops at 8
// sectors, with indices 0 to 7.
void TDesktopModel::SetMaxNumberOfSectors(Integer aValue)
{
    if (aValue < MaxNumberOfSectors())
        return;
    const Integer want = aValue % 2 ? aValue + 1 : aValue;
    while (MaxNumberOfSectors() - 1 < want)
        AddSectorPair();
    if (View)
        View->DesktopLayoutChanged();
}

// Drops trailing pairs while both halves are empty and more than four sectors remain. One icon in
// the last pair stops it even if pairs above are empty; removing from the middle would shift the
// sector indices that items hold.
void TDesktopModel::CompactSectors()
{
    const Integer sh = FSectorRowCount * FCellHeight;
    while (FSectors.size() > 4 && FSectors[FSectors.size() - 1]->Items().empty() &&
           FSectors[FSectors.size() - 2]->Items().empty()) {
        FSectors.pop_back();
        FSectors.pop_back();
        FMinHeight -= sh;
    }
    ArrangeSectors();
    if (View)
        View->DesktopLayoutChanged();
}

void TDesktopModel::SetClientSize(Integer aWidth, Integer aHeight)
{
    FClientWidth = std::max(0, aWidth);
    FClientHeight = std::max(0, aHeight);
    ArrangeSectors();
}

void TDesktopModel::SetAvailableWidth(Integer aValue)
{
    FAvailableWidth = aValue;
    ArrangeSectors();
}

void TDesktopModel::SetAvailableHeight(Integer aValue)
{
    FAvailableHeight = aValue;
    ArrangeSectors();
}

// The preset width counts only between the minimum and the client width. With a minimum of 800 and
// a client of 1000, 900 is used, while 700 or 1200 gives 1000. AvailableHeight follows the same
// rule.
Integer TDesktopModel::AvailableWidth() const
{
    if (FAvailableWidth > 0 && FAvailableWidth >= FMinWidth && FAvailableWidth <= FClientWidth)
        return FAvailableWidth;
    return std::max(FMinWidth, FClientWidth);
}

Integer TDesktopModel::AvailableHeight() const
{
    if (FAvailableHeight > 0 && FAvailableHeight >= FMinHeight && FAvailableHeight <= FClientHeight)
        return FAvailableHeight;
    return std::max(FMinHeight, FClientHeight);
}

// Spreads the sectors over the available area: the right column goes to the right edge, the last
// pair to the bottom, and pairs between them are spaced out. Sector 0 is the fixed point. The loop
// must run upwards, because a sector takes its place from its left partner or from the sector
// above, both already placed in this pass.
void TDesktopModel::ArrangeSectors()
{
    const Integer n = MaxNumberOfSectors();
    if (n == 0 || n % 2)
        return;
    const Integer W = AvailableWidth();
    const Integer H = AvailableHeight();
    const QRect last = FSectors.back()->SectorRect();
    // If the last sector already ends in the far corner, nothing is moved or repainted.
    if (last.x() + last.width() == W && last.y() + last.height() == H)
        return;
    const Integer pairs = n / 2;
    const Integer sw = FSectorColCount * FCellWidth;
    const Integer sh = FSectorRowCount * FCellHeight;
    Integer gap = 0;
    // The spare height is shared by whole-number division. With 3 pairs of 300 and a height of
    // 1000, the gap is 50 and the tops are 0, 350 and 700. At 1001 the gap is still 50, and the
    // last pair, set from the bottom, starts at 701. The test for n > 2 keeps pairs - 1 from being
    // zero.
    if (last.y() + last.height() < H && n > 2)
        gap = (H - pairs * sh) / (pairs - 1);
    for (Integer i = 1; i < n; ++i) {
        TDesktopSector &s = *FSectors[static_cast<size_t>(i)];
        Integer x = 0;
        if (i % 2) {
            const QRect partner = FSectors[static_cast<size_t>(i - 1)]->SectorRect();
            x = FMinWidth < W ? W - sw : partner.x() + partner.width();
        }
        Integer y = 0;
        if (i >= n - 2 && FMinHeight < H)
            y = H - sh;
        else if (i >= 2) {
            const QRect above = FSectors[static_cast<size_t>(i - 2)]->SectorRect();
            y = above.y() + above.height() + gap;
        } else
            y = FSectors[0]->SectorRect().y();
        s.SetTopLeft(QPoint(x, y));
    }
    for (auto &item : FItems)
        if (item->Placed())
            item->SetTopLeft(CellRect(item->DesktopCoord()).topLeft());
    if (View)
        View->DesktopInvalidate(QRect(0, 0, std::max(W, FMinWidth), std::max(H, FMinHeight)));
}

// The checks come before the icon is created, so a null result leaves the desktop unchanged. A
// taken cell in a named sector is refused, not pushed aside. With -1 for the three arguments the
// icon goes to the first free cell of the first sector that has room.
TDesktopItem *TDesktopModel::AddDesktopItem(Integer aSector, Integer aRow, Integer aCol)
{
    TDesktopSector *sector = nullptr;
    if (aSector >= 0 && aSector < MaxNumberOfSectors()) {
        sector = FSectors[static_cast<size_t>(aSector)].get();
        if (sector->FreePosCount() == 0)
            return nullptr;
        if (sector->IsPosValid(aRow, aCol) && sector->ItemAt(aRow, aCol))
            return nullptr;
    } else {
        for (auto &s : FSectors)
            if (s->FreePosCount() > 0) {
                sector = s.get();
                break;
            }
        if (!sector)
            return nullptr;
    }
    auto item = std::make_unique<TDesktopItem>(this);
    // The plain pointer stays good after the move into FItems, since the vector moves the owning
    // pointer and not the icon. It ends with DeleteItem, ClearDesktop or the model itself.
    TDesktopItem *raw = item.get();
    raw->SetCaption(QStringLiteral("desktop item %1").arg(FUniqId++));
    FItems.push_back(std::move(item));
    sector->AddItem(raw, aRow, aCol);
    Invalidate(ItemRealRect(raw));
    return raw;
}

// Destroys the icon, so the plain pointers the model keeps to it in the selection, focus, range
// ends, update list and sector cell must be dropped first. Null or an icon not in FItems is
// ignored. The caller's pointer must not be used afterwards.
void TDesktopModel::DeleteItem(TDesktopItem *aItem)
{
    const Integer index = IndexOfItem(aItem);
    if (index < 0)
        return;
    if (aItem->Selected() || std::find(FSelectedItems.begin(), FSelectedItems.end(), aItem) != FSelectedItems.end())
        SelectItem(aItem, false, false, false);
    if (FFocusedItem == aItem)
        FFocusedItem = nullptr;
    if (FSelStartItem == aItem)
        FSelStartItem = nullptr;
    if (FSelEndItem == aItem)
        FSelEndItem = nullptr;
    if (ClickedItem == aItem)
        ClickedItem = nullptr;
    const auto upd = std::find(FUpdatedItemsList.begin(), FUpdatedItemsList.end(), aItem);
    if (upd != FUpdatedItemsList.end()) {
        // The two lists run in parallel. The old position is erased first because its index is
        // computed from upd, which the second erase invalidates.
        FOldItemsPos.erase(FOldItemsPos.begin() + (upd - FUpdatedItemsList.begin()));
        FUpdatedItemsList.erase(upd);
    }
    // The area is read while the icon still exists and has its cell; after RemoveItem its
    // coordinate would be -1.
    const QRect area = ItemRealRect(aItem);
    if (aItem->Placed())
        FSectors[static_cast<size_t>(aItem->SectorIndex())]->RemoveItem(aItem);
    FItems.erase(FItems.begin() + index);
    Invalidate(area);
}

void TDesktopModel::ClearDesktop()
{
    FFocusedItem = nullptr;
    FSelStartItem = FSelEndItem = ClickedItem = nullptr;
    // The view is told about the deselection while the icons still exist; FItems.clear() destroys
    // them below.
    for (TDesktopItem *item : FSelectedItems)
        item->SetSelected(false);
    FSelectedItems.clear();
    // An open batch is dropped as well, because its lists point to icons about to be destroyed.
    // The EndUpdate that belongs to it then finds a count of 0.
    FUpdateCount = 0;
    FPosChangedCount = 0;
    FUpdatedItemsList.clear();
    FOldItemsPos.clear();
    FItems.clear();
    ResetSectors();
    ArrangeSectors();
    Invalidate(QRect(0, 0, std::max(FMinWidth, FClientWidth), std::max(FMinHeight, FClientHeight)));
}

TDesktopItem *TDesktopModel::GetItem(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= ItemsCount())
        return nullptr;
    return FItems[static_cast<size_t>(aIndex)].get();
}

Integer TDesktopModel::IndexOfItem(const TDesktopItem *aItem) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == aItem)
            return static_cast<Integer>(i);
    return -1;
}

bool TDesktopModel::IsSectorPosValid(const TDesktopCoord &aCoord) const
{
    return aCoord.Sector >= 0 && aCoord.Sector < MaxNumberOfSectors() &&
           FSectors[static_cast<size_t>(aCoord.Sector)]->IsPosValid(aCoord.Row, aCoord.Column);
}

bool TDesktopModel::IsSectorPosFree(const TDesktopCoord &aCoord) const
{
    return IsSectorPosValid(aCoord) && !GetItemFromCell(aCoord);
}

TDesktopItem *TDesktopModel::GetItemFromCell(const TDesktopCoord &aCoord) const
{
    if (!IsSectorPosValid(aCoord))
        return nullptr;
    return FSectors[static_cast<size_t>(aCoord.Sector)]->ItemAt(aCoord.Row, aCoord.Column);
}

bool TDesktopModel::IsDesktopFull() const
{
    return std::all_of(FSectors.begin(), FSectors.end(), [](const auto &s) { return s->FreePosCount() == 0; });
}

// Frees the icon's cell. During a batch the place is noted the first time only, so an icon moved
// three times is still recorded with the cell it started from. The repaint comes before
// RemoveItem, which wipes the coordinate the rectangle depends on.
void TDesktopModel::TakeOut(TDesktopItem *aItem)
{
    if (!aItem->Placed())
        return;
    if (FUpdateCount > 0 &&
        std::find(FUpdatedItemsList.begin(), FUpdatedItemsList.end(), aItem) == FUpdatedItemsList.end()) {
        FUpdatedItemsList.push_back(aItem);
        FOldItemsPos.push_back(aItem->DesktopCoord());
    }
    Invalidate(ItemRealRect(aItem));
    FSectors[static_cast<size_t>(aItem->SectorIndex())]->RemoveItem(aItem);
}

// The sector in aPos must exist, as it is not checked here. The icon must have left its old cell,
// since AddItem answers with the old coordinate for an icon still listed in that sector. The
// result tells whether the icon landed exactly at aPos.
bool TDesktopModel::PlaceInto(TDesktopItem *aItem, const TDesktopCoord &aPos)
{
    TDesktopSector &s = *FSectors[static_cast<size_t>(aPos.Sector)];
    const TDesktopCoord c = s.AddItem(aItem, aPos.Row, aPos.Column);
    ItemChanged(aItem);
    Invalidate(ItemRealRect(aItem));
    return SameDesktopCoord(c, aPos);
}

// Pushing fills one whole sector before the next. With 5 columns and 4 rows, row 1, column 4 is
// followed by row 2, column 0, and row 3, column 4 of sector 0 by the first cell of sector 1.
// Selection uses a different order, given by PrevCellInReadingOrder.
TDesktopCoord TDesktopModel::NextCellForPush(const TDesktopCoord &aCoord) const
{
    TDesktopCoord c = aCoord;
    if (++c.Column >= FSectorColCount) {
        c.Column = 0;
        if (++c.Row >= FSectorRowCount) {
            c.Row = 0;
            ++c.Sector;
        }
    }
    if (!IsSectorPosValid(c))
        return TDesktopCoord();
    return c;
}

// An occupied target sends its icon to the next cell, and the recursion repeats this until a free
// cell takes the last one. With X dropped on A in the row A, B, free, the result is X, A, B.
// Dropping an icon on its own cell succeeds without a change.
bool TDesktopModel::MoveItemAtPos(TDesktopItem *aItem, const TDesktopCoord &aPos)
{
    if (!aItem || IndexOfItem(aItem) < 0 || !IsSectorPosValid(aPos))
        return false;
    TDesktopItem *occupant = GetItemFromCell(aPos);
    if (!occupant) {
        CountPosChange();
        TakeOut(aItem);
        return PlaceInto(aItem, aPos);
    }
    if (occupant == aItem)
        return true;
    CountPosChange();
    // Is there a free cell at or after the target (the moving icon's own cell counts)?
    bool found = false;
    // This look ahead runs before any icon is taken out; otherwise a push could pass the last cell
    // and leave an icon without a place. Cells before the target are not searched, so a move can
    // be refused on a desktop that still has room.
    for (TDesktopCoord c = aPos; IsSectorPosValid(c); c = NextCellForPush(c)) {
        TDesktopItem *at = GetItemFromCell(c);
        if (!at || at == aItem) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    // Both cells are freed before anything is placed, so the pushed icons may also use the cell
    // the moving icon came from.
    TakeOut(aItem);
    TakeOut(occupant);
    PlaceInto(aItem, aPos);
    return MoveItemAtPos(occupant, NextCellForPush(aPos));
}

// Batches can nest; the lists of moved icons are cleared only when the outermost one opens.
void TDesktopModel::BeginUpdate()
{
    if (FUpdateCount == 0) {
        FUpdatedItemsList.clear();
        FOldItemsPos.clear();
    }
    FPosChangedCount = 0;
    ++FUpdateCount;
}

// When the outermost batch closes, the old and new places are repainted and the icon recorded last
// is brought into view. A surplus call cannot take the count below zero.
void TDesktopModel::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        for (size_t i = 0; i < FUpdatedItemsList.size(); ++i) {
            Invalidate(CellRect(FOldItemsPos[i]));
            Invalidate(ItemRealRect(FUpdatedItemsList[i]));
        }
        if (!FUpdatedItemsList.empty() && View)
            View->DesktopMakeVisible(FUpdatedItemsList.back());
        FUpdatedItemsList.clear();
        FOldItemsPos.clear();
    }
    // The place of each icon is handed over, not just that of the one moved, since a single push
    // can shift many. An icon without a cell is reported with -1 in its fields.
    if (FPosChangedCount > 0) {
        FPosChangedCount = 0;
        if (OnStoreDeskPosition)
            for (auto &item : FItems)
                OnStoreDeskPosition(item->Data(), tdmSectors, item->DesktopCoord());
    }
}

// Finds a cell even for a point outside the sectors: the nearest sector is chosen, then the offset
// is limited to its grid. On equal distances the earlier sector stays.
TDesktopCoord TDesktopModel::GetClosestCoordToPoint(const QPoint &aClientPoint) const
{
    const QPoint p = aClientPoint + QPoint(ScrollX, ScrollY);
    const TDesktopSector *best = nullptr;
    double bestDist = 0;
    for (const auto &s : FSectors) {
        const QRect r = s->SectorRect();
        const int l = r.x(), t = r.y(), rr = r.x() + r.width(), b = r.y() + r.height();
        // The distance along one axis is 0 inside the sector, otherwise the number of pixels to
        // its nearest edge pixel. With l 100 and a width of 200, rr is 300, so x 90 gives 10 and x
        // 300 gives 1.
        const int dx = p.x() < l ? l - p.x() : (p.x() >= rr ? p.x() - rr + 1 : 0);
        const int dy = p.y() < t ? t - p.y() : (p.y() >= b ? p.y() - b + 1 : 0);
        const double dist = dx == 0 ? dy : (dy == 0 ? dx : std::hypot(double(dx), double(dy)));
        if (dist == 0) {
            best = s.get();
            break;
        }
        if (!best || dist < bestDist) {
            best = s.get();
            bestDist = dist;
        }
    }
    if (!best || best->CellWidth() <= 0 || best->CellHeight() <= 0)
        return TDesktopCoord();
    const QPoint off = p - best->TopLeft();
    // With 5 columns of 80 pixels, an offset of 170 gives column 2, while 450 gives 5 and is
    // limited to 4.
    const Integer col = std::clamp(off.x() < 0 ? 0 : off.x() / best->CellWidth(), 0, best->ColCount() - 1);
    const Integer row = std::clamp(off.y() < 0 ? 0 : off.y() / best->CellHeight(), 0, best->RowCount() - 1);
    return MakeDesktopCoord(best->SectorId(), row, col);
}

QRect TDesktopModel::CellRect(const TDesktopCoord &aCoord) const
{
    if (!IsSectorPosValid(aCoord))
        return QRect();
    return FSectors[static_cast<size_t>(aCoord.Sector)]->CellRect(aCoord.Row, aCoord.Column);
}

QRect TDesktopModel::ItemRect(const TDesktopItem *aItem) const
{
    if (!aItem)
        return QRect();
    if (aItem->Placed())
        return CellRect(aItem->DesktopCoord());
    // An icon without a cell is drawn where its place in the list puts it; its indices stay
    // "not placed" so that no other icon's cell is ever reported for it.
    const Integer index = std::max(0, IndexOfItem(aItem));
    const Integer perSector = FSectorColCount * FSectorRowCount;
    // With 5 columns and 4 rows a sector has 20 cells, so list index 27 falls in sector 1, row 7 /
    // 5 = 1, column 27 % 5 = 2.
    const TDesktopCoord c =
        MakeDesktopCoord(index / perSector, (index % perSector) / FSectorColCount, index % FSectorColCount);
    if (IsSectorPosValid(c))
        return CellRect(c);
    // Past the last cell the icon gets a cell-sized place at the origin, so callers still have a
    // rectangle that is not empty.
    return QRect(QPoint(0, 0), QSize(FCellWidth, FCellHeight));
}

// In a cell of exactly the width UpdateCellSize computes, the width left is ImageWidth; a wider
// cell gives a wider picture area.
QRect TDesktopModel::ItemImageRect(const TDesktopItem *aItem) const
{
    const QRect cell = ItemRect(aItem);
    if (cell.isEmpty())
        return QRect();
    const Integer inset = ImageMargin + ImageSpacing;
    return QRect(cell.x() + inset, cell.y() + TopImageOffset, cell.width() - 2 * inset, ImageHeight);
}

// At rest the caption area has the fixed TextHeight. For a focused or selected icon, or with
// aAsFocused, it takes the measured height up to three lines: with lines of 16, a wrapped height
// of 64 is cut to 48. A blank caption measures as empty and gives height 0.
QRect TDesktopModel::ItemTextRect(const TDesktopItem *aItem, bool aAsFocused) const
{
    const QRect cell = ItemRect(aItem);
    if (cell.isEmpty())
        return QRect();
    const Integer top = cell.y() + TopImageOffset + BottomImageOffset + ImageHeight;
    Integer height = TextHeight;
    if ((aAsFocused || aItem->Focused() || aItem->Selected()) && Measure) {
        QRect r;
        WrapDesktopCaption(aItem->Caption(), cell.width() - 2 * TextMargin, *Measure, &r);
        height = std::min(r.height(), 3 * LineHeight);
    }
    return QRect(cell.x(), top, cell.width(), height);
}

// Uses the expanded caption height whatever the icon's state, so a repaint also covers text left
// over from a focus or selection just lost.
QRect TDesktopModel::ItemRealRect(const TDesktopItem *aItem) const
{
    return ItemImageRect(aItem).united(ItemTextRect(aItem, true));
}

// Tests the picture and caption areas, not the whole cell, so a click in the margin beside a
// picture misses. Where areas overlap, the icon earlier in FItems wins.
TDesktopItem *TDesktopModel::GetItemAt(Integer aX, Integer aY) const
{
    const QPoint p(aX + ScrollX, aY + ScrollY);
    for (const auto &item : FItems)
        if (ItemImageRect(item.get()).contains(p) || ItemTextRect(item.get(), false).contains(p))
            return item.get();
    return nullptr;
}

// ---- selection ----

void TDesktopModel::SetFocusedItem(TDesktopItem *aItem)
{
    // FFocusedItem changes before the flags, so a view called from SetFocused already reads the
    // new focus. Null just removes the focus.
    if (aItem == FFocusedItem)
        return;
    TDesktopItem *old = FFocusedItem;
    FFocusedItem = aItem;
    if (old)
        old->SetFocused(false);
    if (aItem)
        aItem->SetFocused(true);
}

// Orders by pixel position, row first, so the front is the topmost and leftmost icon. SelectItem
// and SelectAll rely on this when they pick range ends from front and back.
void TDesktopModel::SortSelection()
{
    std::stable_sort(FSelectedItems.begin(), FSelectedItems.end(), [this](TDesktopItem *a, TDesktopItem *b) {
        const QRect ra = ItemRect(a), rb = ItemRect(b);
        if (ra.y() != rb.y())
            return ra.y() < rb.y();
        return ra.x() < rb.x();
    });
}

// aFocus wins over aAsEnd and makes the icon the start of the range. Without a start, any newly
// selected icon becomes it. Deselecting does not take the focus away.
void TDesktopModel::SelectItem(TDesktopItem *aItem, bool aSelect, bool aAsEnd, bool aFocus)
{
    if (!aItem)
        return;
    const auto it = std::find(FSelectedItems.begin(), FSelectedItems.end(), aItem);
    if (aSelect) {
        if (it == FSelectedItems.end())
            FSelectedItems.push_back(aItem);
        aItem->SetSelected(true);
        if (aFocus) {
            SetFocusedItem(aItem);
            FSelStartItem = aItem;
        } else if (aAsEnd)
            FSelEndItem = aItem;
        if (!FSelStartItem)
            FSelStartItem = aItem;
    } else {
        // Read before the erase, which invalidates the iterator. With A, B, C, D selected,
        // removing the range end D makes C the new end; if A was the end, removing it makes B the
        // end.
        const bool wasFirst = it == FSelectedItems.begin();
        if (it != FSelectedItems.end())
            FSelectedItems.erase(it);
        aItem->SetSelected(false);
        if (FSelStartItem == aItem)
            FSelStartItem = FSelectedItems.empty() ? nullptr : FSelectedItems.front();
        if (FSelEndItem == aItem)
            FSelEndItem = FSelectedItems.empty() ? nullptr : (wasFirst ? FSelectedItems.front() : FSelectedItems.back());
    }
    SortSelection();
}

void TDesktopModel::ClearSelection()
{
    // The list is emptied before the flags drop, so a view called from SetSelected does not meet a
    // half-cleared list. The focus stays where it is.
    const std::vector<TDesktopItem *> items = std::move(FSelectedItems);
    FSelectedItems.clear();
    for (TDesktopItem *item : items)
        item->SetSelected(false);
    FSelStartItem = FSelEndItem = nullptr;
}

// Reading order crosses both sectors of a pair before it goes up a row. With 5 columns, row 2,
// column 0 of sector 3 is preceded by row 2, column 4 of sector 2, and row 2, column 0 of sector 2
// by row 1, column 4 of sector 3. The first cell of sector 2 leads to the last of sector 1; the
// first of sector 0 has none before it.
TDesktopCoord TDesktopModel::PrevCellInReadingOrder(const TDesktopCoord &aCoord) const
{
    TDesktopCoord c = aCoord;
    const Integer lastCol = FSectorColCount - 1;
    if (c.Column > 0) {
        --c.Column;
        return c;
    }
    const bool right = c.Sector % 2 == 1;
    if (right)
        return MakeDesktopCoord(c.Sector - 1, c.Row, lastCol);
    if (c.Row > 0)
        return MakeDesktopCoord(c.Sector + 1, c.Row - 1, lastCol);
    if (c.Sector >= 2)
        return MakeDesktopCoord(c.Sector - 1, FSectorRowCount - 1, lastCol);
    return TDesktopCoord();
}

// Selects the icons between two cells, both included, whichever comes first. The ends are ordered
// by pixel position, then the walk goes back from the later one. If either has no rectangle,
// nothing changes. Icons already selected are kept, so callers clear first.
void TDesktopModel::SelectRange(const TDesktopCoord &aStart, const TDesktopCoord &aEnd)
{
    const QRect rs = CellRect(aStart), re = CellRect(aEnd);
    if (rs.isEmpty() || re.isEmpty())
        return;
    const bool endLater = re.y() > rs.y() || (re.y() == rs.y() && re.x() >= rs.x());
    const TDesktopCoord later = endLater ? aEnd : aStart;
    const TDesktopCoord earlier = endLater ? aStart : aEnd;
    TDesktopCoord c = later;
    // The walk is bounded by the number of cells, whatever the layout.
    Integer steps = MaxNumberOfSectors() * FSectorColCount * FSectorRowCount + 1;
    while (IsSectorPosValid(c) && steps-- > 0) {
        if (TDesktopItem *item = GetItemFromCell(c)) {
            const bool isStart = SameDesktopCoord(c, aStart);
            // The icon at aStart becomes focus and range start, the one at aEnd the range end,
            // whatever the direction of the walk. When both cells are the same, the end is set
            // separately, because aFocus rules out aAsEnd.
            SelectItem(item, true, !isStart && SameDesktopCoord(c, aEnd), isStart);
            if (isStart && SameDesktopCoord(c, aEnd))
                FSelEndItem = item;
        }
        if (SameDesktopCoord(c, earlier))
            break;
        c = PrevCellInReadingOrder(c);
    }
}

// The pointers are passed by value, so a caller can hand in FSelStartItem although ClearSelection
// sets that member to null. A single icon becomes selected, focused and range start; with two
// nulls the selection is just cleared.
void TDesktopModel::SetSelectionByItems(TDesktopItem *aStartItem, TDesktopItem *aEndItem)
{
    ClearSelection();
    if (aStartItem && aEndItem) {
        SelectRange(aStartItem->DesktopCoord(), aEndItem->DesktopCoord());
    } else if (aStartItem || aEndItem) {
        SelectItem(aStartItem ? aStartItem : aEndItem, true, false, true);
    }
}

// A click on a selected icon changes nothing, so a group stays selected, with Ctrl too. Shift
// selects from the range start, or just the clicked icon when there is no start.
void TDesktopModel::ClickSelect(TDesktopItem *aItem, bool aCtrl, bool aShift)
{
    if (!aItem || aItem->Selected())
        return;
    if (aCtrl)
        SelectItem(aItem, true, true, false);
    else if (aShift)
        SetSelectionByItems(FSelStartItem, aItem);
    else {
        ClearSelection();
        SelectItem(aItem, true, false, true);
    }
}

void TDesktopModel::SelectByBand(const QRect &aClientBand, const QPoint &aMovingCorner)
{
    const QRect band = aClientBand.translated(ScrollX, ScrollY);
    const QPoint corner = aMovingCorner + QPoint(ScrollX, ScrollY);
    // The loop needs a copy, because SelectItem erases from FSelectedItems while it runs.
    const std::vector<TDesktopItem *> selected = FSelectedItems;
    for (TDesktopItem *item : selected)
        if (!ItemRect(item).intersects(band))
            SelectItem(item, false, false, false);
    TDesktopItem *nearest = nullptr;
    double nearestDist = 0;
    for (const auto &owned : FItems) {
        TDesktopItem *item = owned.get();
        const QRect cell = ItemRect(item);
        if (item->Selected() || !cell.intersects(band))
            continue;
        SelectItem(item, true, false, false);
        double dist = 0;
        if (!cell.contains(corner)) {
            const QPoint d = cell.center() - corner;
            dist = std::hypot(double(d.x()), double(d.y()));
        }
        // Among the icons newly caught by the band, the one nearest the moving corner becomes the
        // range end; a cell containing the corner counts as distance 0. If none is new, this step
        // leaves the range end as it was.
        if (!nearest || dist < nearestDist) {
            nearest = item;
            nearestDist = dist;
        }
    }
    if (nearest)
        FSelEndItem = nearest;
}

// Goes by pixel position and not by list order, so icons without a cell take part through their
// substitute place from ItemRect. LastItem mirrors this.
TDesktopItem *TDesktopModel::FirstItem() const
{
    TDesktopItem *best = nullptr;
    QRect bestRect;
    for (const auto &item : FItems) {
        const QRect r = ItemRect(item.get());
        if (!best || r.y() < bestRect.y() || (r.y() == bestRect.y() && r.x() < bestRect.x())) {
            best = item.get();
            bestRect = r;
        }
    }
    return best;
}

TDesktopItem *TDesktopModel::LastItem() const
{
    TDesktopItem *best = nullptr;
    QRect bestRect;
    for (const auto &item : FItems) {
        const QRect r = ItemRect(item.get());
        if (!best || r.y() > bestRect.y() || (r.y() == bestRect.y() && r.x() > bestRect.x())) {
            best = item.get();
            bestRect = r;
        }
    }
    return best;
}

// Fills the list directly and sorts once at the end. An existing focus is kept; otherwise the
// first icon gets it. Start and end are read after the sort, so they are the outermost icons.
void TDesktopModel::SelectAll()
{
    for (const auto &item : FItems) {
        if (std::find(FSelectedItems.begin(), FSelectedItems.end(), item.get()) == FSelectedItems.end())
            FSelectedItems.push_back(item.get());
        item->SetSelected(true);
    }
    SortSelection();
    if (!FFocusedItem)
        SetFocusedItem(FirstItem());
    FSelStartItem = FSelectedItems.empty() ? nullptr : FSelectedItems.front();
    FSelEndItem = FSelectedItems.empty() ? nullptr : FSelectedItems.back();
}

// Takes one step on the grid as it looks on screen. Leaving the last column of a left sector leads
// to the same row of its partner, and leaving the bottom row leads two sectors on, to the same
// column. Going up from sector 0 gives sector -2, which the final check turns into "not placed".
TDesktopCoord TDesktopModel::StepCell(const TDesktopCoord &aCoord, TMoveDirection aDirection) const
{
    TDesktopCoord c = aCoord;
    const bool left = c.Sector % 2 == 0;
    switch (aDirection) {
    case tmdRight:
        if (c.Column + 1 < FSectorColCount)
            ++c.Column;
        else if (left)
            c = MakeDesktopCoord(c.Sector + 1, c.Row, 0);
        else
            return TDesktopCoord();
        break;
    case tmdLeft:
        if (c.Column > 0)
            --c.Column;
        else if (!left)
            c = MakeDesktopCoord(c.Sector - 1, c.Row, FSectorColCount - 1);
        else
            return TDesktopCoord();
        break;
    case tmdBottom:
        if (c.Row + 1 < FSectorRowCount)
            ++c.Row;
        else
            c = MakeDesktopCoord(c.Sector + 2, 0, c.Column);
        break;
    case tmdTop:
        if (c.Row > 0)
            --c.Row;
        else
            c = MakeDesktopCoord(c.Sector - 2, FSectorRowCount - 1, c.Column);
        break;
    }
    return IsSectorPosValid(c) ? c : TDesktopCoord();
}

// Searches a cone that widens by one cell on both sides with each step forward. Going right from
// row 2, column 1, it looks at column 2 in rows 2, 1, 3, then at column 3 in row 2, 1, 3 and so on
// outwards. An icon without a cell, or null, starts from the first cell.
TDesktopItem *TDesktopModel::FindItemInDirection(TDesktopItem *aItem, TMoveDirection aDirection) const
{
    TDesktopCoord start = aItem && aItem->Placed() ? aItem->DesktopCoord() : MakeDesktopCoord(0, 0, 0);
    if (!IsSectorPosValid(start))
        return nullptr;
    const bool horizontal = aDirection == tmdLeft || aDirection == tmdRight;
    const TMoveDirection side1 = horizontal ? tmdTop : tmdLeft;
    const TMoveDirection side2 = horizontal ? tmdBottom : tmdRight;
    if (!IsSectorPosValid(StepCell(start, side1)) && !IsSectorPosValid(StepCell(start, side2)))
        return nullptr;
    TDesktopCoord forward = start;
    for (Integer k = 1;; ++k) {
        forward = StepCell(forward, aDirection);
        if (!IsSectorPosValid(forward))
            return nullptr;
        if (TDesktopItem *item = GetItemFromCell(forward))
            return item;
        TDesktopCoord a = forward, b = forward;
        // At equal distance the upper or left side is tried first. A side that has left the
        // desktop stays invalid and finds nothing more, while the other goes on. The outer loop
        // ends when the forward cell leaves the desktop.
        for (Integer d = 1; d <= k; ++d) {
            if (IsSectorPosValid(a))
                a = StepCell(a, side1);
            if (IsSectorPosValid(b))
                b = StepCell(b, side2);
            if (TDesktopItem *item = GetItemFromCell(a))
                return item;
            if (TDesktopItem *item = GetItemFromCell(b))
                return item;
        }
    }
}

// Ctrl moves the focus and leaves the selection alone, Shift selects from the range start to the
// first icon, and no modifier selects that icon by itself. KeyEnd does the same with the last
// icon.
void TDesktopModel::KeyHome(TDesktopKeyMode aMode)
{
    TDesktopItem *first = FirstItem();
    if (!first)
        return;
    if (aMode == tdkCtrl)
        SetFocusedItem(first);
    else if (aMode == tdkShift)
        SetSelectionByItems(FSelStartItem, first);
    else
        SetSelectionByItems(first, nullptr);
    if (View)
        View->DesktopMakeVisible(first);
}

void TDesktopModel::KeyEnd(TDesktopKeyMode aMode)
{
    TDesktopItem *last = LastItem();
    if (!last)
        return;
    if (aMode == tdkCtrl)
        SetFocusedItem(last);
    else if (aMode == tdkShift)
        SetSelectionByItems(FSelStartItem, last);
    else
        SetSelectionByItems(last, nullptr);
    if (View)
        View->DesktopMakeVisible(last);
}

void TDesktopModel::KeyArrow(TMoveDirection aDirection, TDesktopKeyMode aMode)
{
    // With no selection, focus or range there is nothing to move from, so the first arrow key just
    // selects the first icon without focusing it.
    if (FSelectedItems.empty() && !FFocusedItem && !FSelStartItem && !FSelEndItem) {
        if (TDesktopItem *first = FirstItem())
            SelectItem(first, true, false, false);
        return;
    }
    // Ctrl moves on from the focus. Otherwise the range end comes first, so repeated Shift steps
    // stretch or shrink the range at its moving end while its start stays put.
    TDesktopItem *from = nullptr;
    if (aMode == tdkCtrl)
        from = FFocusedItem;
    else if (FSelEndItem)
        from = FSelEndItem;
    else if (FSelStartItem)
        from = FSelStartItem;
    else if (FFocusedItem)
        from = FFocusedItem;
    else if (!FSelectedItems.empty())
        from = FSelectedItems.front();
    // Without an icon in that direction, selection, focus and scroll position stay as they are.
    TDesktopItem *next = FindItemInDirection(from, aDirection);
    if (!next)
        return;
    if (aMode == tdkCtrl)
        SetFocusedItem(next);
    else if (aMode == tdkShift)
        SetSelectionByItems(FSelStartItem, next);
    else
        SetSelectionByItems(next, nullptr);
    if (View)
        View->DesktopMakeVisible(next);
}
