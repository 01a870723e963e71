// The string tree: cells that show the owner's text, cut with an ellipsis when it does not
// fit, with an optional static text after it.
#include "SDK/Tree/VirtualTrees.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

// Asks the owner for a cell's text whenever it is needed and keeps no copy of it, so painting,
// measuring, editing, type-ahead and the empty-cell test all end in DoGetText. Painting and width
// measuring share one order: fetch the text, set up the canvas with PrepareTextCanvas, let the
// owner adjust it in DoPaintText, and measure after that, because the owner may have changed the
// font. Text and StaticText, which serve callers outside painting, initialise the node before
// asking.
TCustomVirtualStringTree::TCustomVirtualStringTree(TComponent *aOwner) : TBaseVirtualTree(aOwner) {}

QString TCustomVirtualStringTree::Text(PVirtualNode aNode, TColumnIndex aColumn)
{
    if (!aNode || aNode == RootNode())
        return QString();
    // The owner's init handler must have run for this node before its text handler is asked about
    // it.
    InitNode(aNode);
    // Normal text starts as DefaultText, so a handler that leaves the string alone shows that;
    // static text starts empty instead.
    QString text = DefaultText;
    DoGetText(aNode, aColumn, ttNormal, text);
    return text;
}

QString TCustomVirtualStringTree::StaticText(PVirtualNode aNode, TColumnIndex aColumn)
{
    if (!aNode || aNode == RootNode())
        return QString();
    InitNode(aNode);
    QString text;
    DoGetText(aNode, aColumn, ttStatic, text);
    return text;
}

void TCustomVirtualStringTree::DoGetText(PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aTextType,
                                         QString &aText)
{
    if (OnGetText)
        OnGetText(this, aNode, aColumn, aTextType, aText);
}

void TCustomVirtualStringTree::DoPaintText(PVirtualNode aNode, TCanvas &aCanvas, TColumnIndex aColumn,
                                           TVSTTextType aTextType)
{
    if (OnPaintText)
        OnPaintText(this, aCanvas, aNode, aColumn, aTextType);
}

// Finds the cut by bisection on the measured width of the whole prefix, not by adding up single
// characters. Returns nothing when the ellipsis alone would fill the width, and the bare ellipsis
// when there is room for it but not for one character more.
QString TCustomVirtualStringTree::ShortenString(TCanvas &aCanvas, const QString &aText, Integer aWidth)
{
    if (aWidth <= 0)
        return QString();
    if (aCanvas.TextWidth(aText) <= aWidth)
        return aText;
    static const QString ellipsis = QStringLiteral("...");
    const Integer room = aWidth - aCanvas.TextWidth(ellipsis);
    if (room <= 0)
        return QString();
    // The longest start of the text that fits before the ellipsis.
    qsizetype lo = 0, hi = aText.size();
    // mid is rounded up so that lo = mid moves forward: with lo 3 and hi 4, mid is 4. Rounded down
    // it would be 3 and the loop would not end.
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (aCanvas.TextWidth(aText.left(mid)) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    return aText.left(lo) + ellipsis;
}

// The owner's result counts when it sets done, even if that result is empty; otherwise the plain
// cut is used.
QString TCustomVirtualStringTree::DoShortenString(TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                                                  const QString &aText, Integer aWidth)
{
    bool done = false;
    QString result;
    if (OnShortenString)
        OnShortenString(this, aCanvas, aNode, aColumn, aText, aWidth, result, done);
    return done ? result : ShortenString(aCanvas, aText, aWidth);
}

TCanvas &TCustomVirtualStringTree::MeasureCanvas()
{
    if (!FMeasureBitmap)
        FMeasureBitmap = std::make_unique<TBitmap>(1, 1);
    return FMeasureBitmap->Canvas();
}

// The first rule that applies wins: disabled, then selected, then the static and hot colours.
// Assigning the tree's font first wipes the colour, underline or font left by the previous cell.
void TCustomVirtualStringTree::PrepareTextCanvas(TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex,
                                                 TVSTTextType aTextType, bool aSelected)
{
    aCanvas.Font().Assign(Font());
    aCanvas.Brush().SetStyle(bsClear);
    if (aNode->States & vsDisabled) {
        aCanvas.Font().SetColor(Colors.DisabledColor);
        return;
    }
    if (aSelected && DrawsAsFocused()) {
        aCanvas.Font().SetColor(Colors.SelectionTextColor);
        return;
    }
    if (aTextType == ttStatic)
        aCanvas.Font().SetColor(clGrayText);
    // Comes after the static grey, so static text of the hot node takes the hot colour too.
    if (aNode == HotNode() && (TreeOptions().PaintOptions() & toHotTrack)) {
        aCanvas.Font().SetColor(Colors.HotColor);
        aCanvas.Font().SetStyle(aCanvas.Font().Style() | fsUnderline);
    }
}

namespace {

// One line of text in the canvas's font and colour, centred vertically in aRect and placed
// by the column's alignment (0 left, 1 right, 2 centre). Rows are painted by the screenful,
// so the text goes to the painter straight, measured once.
void TreeDrawCellText(TCanvas &aCanvas, const QFont &aFont, const QFontMetrics &aMetrics, const QString &aText,
                      Integer aWidth, const TRect &aRect, Integer aAlignment)
{
    QPainter *p = aCanvas.Painter();
    if (!p)
        return;
    Integer x = aRect.Left;
    if (aAlignment == 1)
        x = aRect.Right - aWidth;
    else if (aAlignment == 2)
        x = aRect.Left + (aRect.Width() - aWidth) / 2;
    // drawText takes the baseline, not the top. A row from 0 to 20 with ascent 12 and descent 4
    // gives (20 - 16) / 2 + 12 = 14.
    const Integer y = aRect.Top + (aRect.Height() - (aMetrics.ascent() + aMetrics.descent())) / 2 + aMetrics.ascent();
    p->setFont(aFont);
    p->setPen(TColorToQColor(aCanvas.Font().Color()));
    p->drawText(QPoint(x, y), aText);
}

} // namespace

void TCustomVirtualStringTree::PaintNode(TVTPaintInfo &aPaintInfo)
{
    TCanvas &c = *aPaintInfo.Canvas;
    PVirtualNode n = aPaintInfo.Node;
    const TColumnIndex column = aPaintInfo.Column;
    QString text = DefaultText;
    DoGetText(n, column, ttNormal, text);
    const bool showStatic = TreeOptions().StringOptions() & toShowStaticText;
    // An empty normal text still goes on when static text is shown, as the cell may have that
    // alone.
    if (text.isEmpty() && !showStatic)
        return;
    PrepareTextCanvas(c, n, column, ttNormal, aPaintInfo.Selected);
    DoPaintText(n, c, column, ttNormal);
    const Integer margin = TextMargin();
    const TRect r = Rect(aPaintInfo.ContentRect.Left + margin, aPaintInfo.RowRect.Top,
                         aPaintInfo.CellRect.Right - margin, aPaintInfo.RowRect.Bottom);
    const Integer room = r.Width();
    // Taken after DoPaintText, so the width, the cut and the drawing all use the font the owner
    // chose.
    const QFont font = c.Font().ToQFont();
    const QFontMetrics metrics(font);
    Integer width = metrics.horizontalAdvance(text);
    if (width > room) {
        text = DoShortenString(c, n, column, text, room);
        width = metrics.horizontalAdvance(text);
    }
    const TVirtualTreeColumn *col = Header().Columns().Items(column);
    if (!text.isEmpty())
        TreeDrawCellText(c, font, metrics, text, width, r, col ? col->Alignment : 0);
    if (!showStatic)
        return;
    QString st;
    DoGetText(n, column, ttStatic, st);
    if (st.isEmpty())
        return;
    // After the normal text, as far as the cell goes.
    const TRect sr = Rect(r.Left + std::min(width, room) + 2 * margin, r.Top, r.Right, r.Bottom);
    // With r.Left 10, a text 40 wide and a margin of 4, the static text starts at 58. A text that
    // filled the cell leaves no width here.
    if (sr.Width() <= 0)
        return;
    PrepareTextCanvas(c, n, column, ttStatic, aPaintInfo.Selected);
    DoPaintText(n, c, column, ttStatic);
    const QFont staticFont = c.Font().ToQFont();
    const QFontMetrics staticMetrics(staticFont);
    if (staticMetrics.horizontalAdvance(st) > sr.Width())
        st = ShortenString(c, st, sr.Width());
    TreeDrawCellText(c, staticFont, staticMetrics, st, staticMetrics.horizontalAdvance(st), sr, 0);
}

// The width of the normal text and both margins, measured as unselected; static text is not
// counted.
Integer TCustomVirtualStringTree::DoGetNodeWidth(PVirtualNode aNode, TColumnIndex aColumn, TCanvas *aCanvas)
{
    if (!aNode || aNode == RootNode())
        return 0;
    TCanvas &c = aCanvas ? *aCanvas : MeasureCanvas();
    QString text = DefaultText;
    DoGetText(aNode, aColumn, ttNormal, text);
    PrepareTextCanvas(c, aNode, aColumn, ttNormal, false);
    DoPaintText(aNode, c, aColumn, ttNormal);
    return c.TextWidth(text) + 2 * TextMargin();
}

// Zero means a match, as with the owner's handler, so startsWith is turned into 0 or 1.
Integer TCustomVirtualStringTree::DoIncrementalSearch(PVirtualNode aNode, const QString &aText)
{
    if (OnIncrementalSearch)
        return TBaseVirtualTree::DoIncrementalSearch(aNode, aText);
    // Without the owner's rule: the text of the focused (or main) column starts with it.
    TColumnIndex column = FocusedColumn();
    if (!Header().Columns().IsValidColumn(column))
        column = Header().MainColumn();
    return Text(aNode, column).startsWith(aText, Qt::CaseInsensitive) ? 0 : 1;
}

// An empty tooltip means the text ends inside its cell and needs none.
QString TCustomVirtualStringTree::DoGetNodeTooltip(PVirtualNode aNode, TColumnIndex aColumn)
{
    const TRect cell = GetDisplayRect(aNode, aColumn, false);
    const TRect text = GetDisplayRect(aNode, aColumn, true, true);
    if (text.Right <= cell.Right)
        return QString();
    return Text(aNode, aColumn);
}

void TCustomVirtualStringTree::DoNewText(PVirtualNode aNode, TColumnIndex aColumn, const QString &aText)
{
    if (OnNewText)
        OnNewText(this, aNode, aColumn, aText);
}

QString TCustomVirtualStringTree::DoGetEditText(PVirtualNode aNode, TColumnIndex aColumn)
{
    return Text(aNode, aColumn);
}

void TCustomVirtualStringTree::DoGetCellIsEmpty(PVirtualNode aNode, TColumnIndex aColumn, bool &aIsEmpty)
{
    aIsEmpty = Text(aNode, aColumn).isEmpty();
}
