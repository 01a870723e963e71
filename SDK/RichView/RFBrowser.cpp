/*
 * Decodes the bytes of an HTML page and loads them into a view with its own style table, and
 * implements an auto-height view, a round label and a stretched hosted control. A page goes from
 * LoadFromFile through DecodeHtmlPageBytes to LoadHtml, where a parser fills the view's items;
 * clicks on its controls come back through DoOnClickHandler to OnControlClick. The stretched
 * control depends on the order of layout: Format makes it ask for a small size, ApplyAlign records
 * the width the line gives it, and RePos ends the wait and sizes the real control.
 */
#include "SDK/RichView/RFBrowser.h"

#include "SDK/Log.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/TextEncoding.h"
#include "platform/SysUtils.h"
#include "platform/ui/WinControl.h"

#include <QFile>

namespace {

// Text size of a page's two base styles.
constexpr Integer BrowserTextSize = 12;
// A round label's extra room each side of its text, and its corner (96-dpi pixels).
constexpr Integer RoundLabelTextPad = 3;
constexpr Integer RoundLabelCorner = 40;
// How much shorter than its height a label may be.
constexpr Integer RoundLabelWidthSlack = 4;
// What a stretched control asks for while its line is being laid out.
constexpr Integer FullParentWaitSize = 10;

// Moves the control into the view's host window. Without a control or a host it does nothing, and
// the factories below still create their item. Alignment is cleared first so that the new parent
// does not lay the control out by itself; the item places it.
void HostInViewOf(TRFItems *aParent, TControl *aControl)
{
    TRFOwner *view = aParent->OwnerControl();
    TWinControl *host = view ? view->HostWindow() : nullptr;
    if (!aControl || !host)
        return;
    aControl->SetAlign(alNone);
    aControl->SetParent(host);
    // The view hears when the control is freed and drops it from its item.
    aControl->FreeNotification(host);
}

// Joins byte pairs from aFrom on into UTF-16 units; surrogate pairs pass through as two units. An
// odd last byte is dropped: 7 bytes from offset 2 give (7 - 2) / 2 = 2 characters. In big endian,
// 00 41 gives lo 0x41 and hi 0, the letter A.
QString DecodeUtf16PageBytes(const QByteArray &aBytes, qsizetype aFrom, bool aBigEndian)
{
    const qsizetype count = (aBytes.size() - aFrom) / 2;
    QString out(count, Qt::Uninitialized);
    const auto *b = reinterpret_cast<const unsigned char *>(aBytes.constData()) + aFrom;
    for (qsizetype i = 0; i < count; ++i) {
        const unsigned lo = b[2 * i + (aBigEndian ? 1 : 0)];
        const unsigned hi = b[2 * i + (aBigEndian ? 0 : 1)];
        out[i] = QChar(static_cast<char16_t>(lo | (hi << 8)));
    }
    return out;
}

} // namespace

// A byte-order mark decides first and is left out of the text. Only without one are the bytes
// themselves examined.
QString DecodeHtmlPageBytes(const QByteArray &aBytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(aBytes.constData());
    const qsizetype n = aBytes.size();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return DecodeUtf16PageBytes(aBytes, 2, false);
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return DecodeUtf16PageBytes(aBytes, 2, true);
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return QString::fromUtf8(aBytes.constData() + 3, n - 3);
    // Without a mark: markup is mostly ASCII, so UTF-16 shows zero bytes, in the odd places
    // for little endian and in the even ones for big endian; UTF-8 has none.
    qsizetype zeroOdd = 0;
    qsizetype zeroEven = 0;
    // The first 4096 bytes are enough to decide and keep the cost flat for large pages.
    const qsizetype probe = std::min<qsizetype>(n, 4096);
    for (qsizetype i = 0; i < probe; ++i)
        if (b[i] == 0)
            ++((i & 1) ? zeroOdd : zeroEven);
    // The bytes 3C 00 70 00 have zeros at 1 and 3, so zeroOdd is 2, zeroEven is 0 and the page is
    // read as little endian. A tie also goes to little endian.
    if (zeroOdd + zeroEven > 0)
        return DecodeUtf16PageBytes(aBytes, 0, zeroEven > zeroOdd);
    return QString::fromUtf8(aBytes);
}

// ---------------------------------------------------------------- browser

TRFBrowser::TRFBrowser(TComponent *aOwner) : TRFControl(aOwner), FOwnStyles(std::make_unique<TRFStyles>())
{
    for (Integer id : {0, 1}) {
        // The record is changed as a copy and stored back under the same number.
        TRFTextStyle t = FOwnStyles->GetTextStyleRec(id);
        t.Size = BrowserTextSize;
        FOwnStyles->SetTextStyle(id, t);
    }
    SetStyles(FOwnStyles.get());
    ShowHint = true;
    ParentShowHint = false;
}

// FOwnStyles is destroyed before the base class destructor runs, so the items have to be cleared
// in this body. The qualified call runs just the base's clear, without the style and background
// resets of TRFBrowser::Clear.
TRFBrowser::~TRFBrowser()
{
    // The items go before the table they name styles in.
    TRFControl::Clear();
}

void TRFBrowser::Clear()
{
    TRFControl::Clear();
    FOwnStyles->SetCurrStyleNo(nullptr, 0);
    if (TRFIDiv *root = Items())
        root->SetBgColor(clNone);
}

// The parser lives only for this call, so its click event is bound to the view, which outlives it.
void TRFBrowser::LoadHtml(const QString &aContent, TTagAttribs *aValues)
{
    Clear();
    TRFHtmlParser parser;
    parser.SetRFControl(this);
    parser.SetItems(Items());
    parser.SetValues(aValues);
    parser.OnClick = TNotifyEvent(this, &TRFBrowser::DoOnClickHandler);
    parser.LoadHtml(aContent, true);
}

void TRFBrowser::LoadFromFile(const QString &aFileName)
{
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(aFileName, file.errorString()));
    // The file is read completely before LoadHtml clears the view, so a file that fails to open or
    // read leaves the current page in place.
    const QByteArray bytes = file.readAll();
    // readAll() has no way to report an error in its result; a partly read file is noticed only
    // here.
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(aFileName, file.errorString()));
    LoadHtml(DecodeHtmlPageBytes(bytes), nullptr);
}

void TRFBrowser::DoOnClickHandler(TComponent *aSender)
{
    if (OnControlClick)
        OnControlClick(aSender);
}

// ---------------------------------------------------------------- auto height

TRFControlAutoH::TRFControlAutoH(TComponent *aOwner) : TRFControl(aOwner)
{
    Items()->setLayoutWH(rflFillParent, rflWrapContent);
}

Integer TRFControlAutoH::doFormatting(bool aForResize)
{
    // Done at the first format and not in the constructor, so that limits the caller sets after
    // construction count.
    if (!AutoHeightInfo())
        setAutoHeightInfo(MaxLineCount, MaxHeight, PostponeAutoHeight);
    return TRFControl::doFormatting(aForResize);
}

// ---------------------------------------------------------------- round label

TRFIILabelRoundCorners::TRFIILabelRoundCorners(TRFItems *aParent) : TRFIStatic(aParent)
{
    FParaID = -1;
    Include(dipSameAsPrew);
    Exclude(dipLineStarted);
    Exclude(dipLineBreak);
}

void TRFIILabelRoundCorners::SetText(const QString &aValue)
{
    if (FText == aValue)
        return;
    FText = aValue;
    Changed();
}

void TRFIILabelRoundCorners::SetDrawTextLen(Integer aValue)
{
    if (FDrawTextLen == aValue)
        return;
    FDrawTextLen = aValue;
    Changed();
}

QString TRFIILabelRoundCorners::GetDrawText() const
{
    // With "Hello" a length of 3 gives "Hel"; 0, a negative length, or 5 and more give the whole
    // text.
    if (FDrawTextLen > 0 && FDrawTextLen < FText.size())
        return FText.left(FDrawTextLen);
    return FText;
}

bool TRFIILabelRoundCorners::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFIStatic::FillParaStyle(aStyle);
    const TScaled *sc = Scaler();
    auto px = [sc](Integer aValue) { return sc ? sc->px(aValue) : aValue; };
    aStyle.TextMargin.Left += px(RoundLabelTextPad);
    aStyle.TextMargin.Right += px(RoundLabelTextPad);
    if (TRFStyles *styles = getStyles())
        aStyle.BackColor = styles->GetTextStyleRec(FStyleNo).BackColor;
    // The field has 8 bits. Without the clamp a scaled value of 280 would wrap to 24 and make the
    // corners almost square; it becomes 255 instead.
    aStyle.roundCornersDiameter = static_cast<uint8_t>(std::clamp<Integer>(px(RoundLabelCorner), 0, 255));
    aStyle.BorderStyle = rfbsRoundRect;
    return true;
}

void TRFIILabelRoundCorners::ApplyTextStyle(TCanvas &aCanvas, Integer aStyleNo, bool aSelected, bool aIsLink)
{
    // The base call comes first because it may set the brush. Selected text keeps the base's brush
    // so that the selection stays visible.
    TRFIStatic::ApplyTextStyle(aCanvas, aStyleNo, aSelected, aIsLink);
    // The round background shows behind the text.
    if (!aSelected)
        aCanvas.Brush().SetStyle(bsClear);
}

void TRFIILabelRoundCorners::DrawBackgrnd(TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec,
                                          const TRFParaStyle &aParaStyle)
{
    TRFIStatic::DrawBackgrnd(aCanvas, aRect, aRec, aParaStyle);
    if (OnAfterPaint) {
        // An exception from the handler is logged and stopped here, so it cannot break off the
        // painting of the view.
        try {
            OnAfterPaint(this, aCanvas, aRect);
        } catch (...) {
            LogException(QStringLiteral("TRFIILabelRoundCorners.DrawBackgrnd"), std::current_exception());
        }
    }
}

// Widens a narrow label to its height less the slack: 9 wide and 20 high becomes 16 wide, while a
// width of 30 stays.
TSize TRFIILabelRoundCorners::getAdjustedSize() const
{
    TSize s = TRFIStatic::getAdjustedSize();
    // Short texts come out round.
    s.cx = std::max(s.cx, s.cy - RoundLabelWidthSlack);
    return s;
}

// ---------------------------------------------------------------- stretched control

TRFIFullParentVCLControl *TRFIFullParentVCLControl::makeInstance(TRFItems *aParent, TControl *aVCLControl)
{
    // The item gets both fill marks, so GetWidth and GetHeight both ask for the small waiting size
    // during layout.
    HostInViewOf(aParent, aVCLControl);
    auto *item = new TRFIFullParentVCLControl(aParent, aVCLControl);
    item->SetVAlign(rfvaClient);
    for (TDrawItemProp p : {dipLineStarted, dipLineBreak, dipFillParent, dipFillVParent})
        item->Include(p);
    aParent->AddItem(item, true);
    return item;
}

// dipFillVParent is left out here, which makes GetHeight report the control's own height even
// while the item waits.
TRFIFullParentVCLControl *TRFIFullParentVCLControl::makeAlTopPlace(TRFItems *aParent, TControl *aVCLControl)
{
    HostInViewOf(aParent, aVCLControl);
    auto *item = new TRFIFullParentVCLControl(aParent, aVCLControl);
    for (TDrawItemProp p : {dipLineStarted, dipLineBreak, dipFillParent})
        item->Include(p);
    item->SetIndent(0);
    aParent->AddItem(item, true);
    return item;
}

TRFControl *TRFIFullParentVCLControl::makeAlClientInstance(TControl *aVCLControl)
{
    // The parent is read before makeInstance moves the control into the new view. Without a
    // control or a parent the answer is null and nothing is created.
    TWinControl *window = aVCLControl ? aVCLControl->Parent() : nullptr;
    if (!window)
        return nullptr;
    auto *view = new TRFControl(window);
    view->SetParent(window);
    view->SetAlign(alClient);
    view->Items()->SetParaID(RFParaFill);
    view->Items()->setLayoutWH(rflFillParent, rflFillParent);
    view->BeginUpdate();
    TRFIFullParentVCLControl *item = makeInstance(view->Items(), aVCLControl);
    for (TDrawItemProp p : {dipLineStarted, dipLineBreak, dipFillParent, dipFillVParent})
        item->Include(p);
    view->EndUpdate();
    return view;
}

// Margins are added in both states. With side margins of 3 the item asks for 10 + 6 = 16 while
// waiting, and for 206 afterwards with a control 200 wide.
Integer TRFIFullParentVCLControl::GetWidth() const
{
    const TScaled *sc = Scaler();
    const Integer wait = sc ? sc->px(FullParentWaitSize) : FullParentWaitSize;
    TControl *control = Control();
    if (!control)
        return wait;
    const TRect m = GetScaledMargin();
    return (Has(dipWaitParentBounds) ? wait : control->Width()) + m.Left + m.Right;
}

Integer TRFIFullParentVCLControl::GetHeight() const
{
    const TScaled *sc = Scaler();
    const Integer wait = sc ? sc->px(FullParentWaitSize) : FullParentWaitSize;
    TControl *control = Control();
    if (!control)
        return wait;
    const TRect m = GetScaledMargin();
    // Only a control that fills its container's height waits for it; any other keeps its
    // own height (there are no size constraints to hold it up).
    const bool waits = Has(dipWaitParentBounds) && Has(dipFillVParent);
    return (waits ? wait : control->Height()) + m.Top + m.Bottom;
}

void TRFIFullParentVCLControl::Format(TRFFormatObj &aFObj)
{
    // Set before the base formats, so that the measuring already sees the waiting size; the mark
    // stays until RePos.
    Include(dipWaitParentBounds);
    TRFIOutSideControl::Format(aFObj);
}

// GetWidth still answers the waiting size here: 16 plus 184 of free room gives 200, from which
// RePos takes the margins off again, leaving 194 for the control. Negative free room counts as 0.
void TRFIFullParentVCLControl::ApplyAlign(Integer aDX, Integer aReserved, Integer aFree, Integer aReserved2,
                                          Integer aParentWidth)
{
    TRFIOutSideControl::ApplyAlign(aDX, aReserved, aFree, aReserved2, aParentWidth);
    // The line's free room is this item's to fill.
    FfrmtWidth = GetWidth() + std::max(0, aFree);
}

void TRFIFullParentVCLControl::RePos(Integer aScrollY, Integer aClientHeight)
{
    TControl *control = Control();
    // The base places the control (or parks it when scrolled away) and marks it placed.
    TRFIOutSideControl::RePos(aScrollY, aClientHeight);
    Exclude(dipWaitParentBounds);
    // Placing the control can have side effects, so the pointer taken before the base call is
    // compared again; a control that went away or was replaced is not touched.
    if (!control || control != Control())
        return;
    const TRect m = GetScaledMargin();
    TRect r = ItemRect(false);
    OffsetRect(r, 0, -aScrollY);
    // Falls back to the item's own width when no line has handed one over yet. Margins larger than
    // the room give 0, not a negative size.
    const Integer width = std::max(0, (FfrmtWidth > 0 ? FfrmtWidth : r.Width()) - m.Left - m.Right);
    const Integer height = std::max(0, r.Height() - m.Top - m.Bottom);
    if (r.Bottom < 0 || r.Top > aClientHeight)
        return; // scrolled away: stays parked
    PlaceControl(r.Left + m.Left, r.Top + m.Top, width, height);
}
