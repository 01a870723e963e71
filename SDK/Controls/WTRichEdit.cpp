/*
 * Drives a memo that shows and opens links, carries pictures through the clipboard and reports
 * changes late. Messages enter WndProc, which guards DoWndProc; that offers each one to
 * HandleClipboard first, then handles mouse, timer, scroll and focus itself and leaves the rest to
 * the memo. The clipboard keys only send the matching clipboard message, so keys and outside
 * messages share one path and the same events. Painting, hovering and clicking all take their
 * ranges from Links, which keeps its last result until the text changes. A click is split in two:
 * the press records the address in FCurrentUrl and posts a message, and its arrival opens the
 * link.
 */
#include "SDK/Controls/WTRichEdit.h"

#include "SDK/KeyboardLayout.h"
#include "SDK/Log.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SafeFocus.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"

#include <QBuffer>
#include <QDataStream>
#include <QFontMetrics>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Web and mail addresses and the network's own schemes as a person types them; whether a
// found link may be opened is decided by the link opener, not here.
const QRegularExpression &RichEditLinkPattern()
{
    // The lookbehind stops a match from starting right after a word character, an @ or a dot, so
    // the tail of a mail address or of a longer name is not taken for a link. The match then runs
    // to the first space, angle bracket, quote or U+FFFC. Built once, as painting asks for it
    // often.
    static const QRegularExpression re(
        QStringLiteral(R"((?<![\w@.])(?:[a-z][a-z0-9+.\-]*://|mailto:|www\.)[^\s<>"«»\x{FFFC}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Trailing punctuation ends a sentence rather than the address.
qsizetype RichEditTrimmedLinkEnd(const QString &aText, qsizetype aStart, qsizetype aEnd)
{
    // Takes off one character at a time, so a match from 5 to 20 that ends in ")," comes back as
    // 18. A slash is not in the set and stays part of the address.
    while (aEnd > aStart && QStringLiteral(".,;:!?)]}'").contains(aText.at(aEnd - 1)))
        --aEnd;
    return aEnd;
}

} // namespace

TWTRichEdit::TWTRichEdit(TComponent *aOwner) : TCustomMemo(aOwner)
{
    // HandleClipboard asks AcceptsPictures before it reads a copied piece, so without this a paste
    // would bring plain text only.
    SetAcceptsPictures(true);
}

void TWTRichEdit::CopySelection()
{
    if (SelLength() <= 0)
        return;
    const QString text = SelText();
    QString clip;
    const TMemoPictures pictures = PicturesIn(SelStart(), SelLength());
    // PicturesIn lists pictures in text order, so k moves on at every object character, even one
    // without a picture; otherwise later pictures would get the wrong text. With a handler that
    // answers ":)", the selection "a", picture, "b" gives "a:)b"; with no handler it gives "ab".
    size_t k = 0;
    for (const QChar c : text) {
        if (c != QChar(MemoObjectChar)) {
            clip += c;
            continue;
        }
        const TMemoPicture *p = k < pictures.size() ? pictures[k].get() : nullptr;
        ++k;
        QString code;
        if (p && OnPictureText)
            OnPictureText(p->UserValue, code);
        clip += code;
    }
    CopySelectionAs(clip);
}

void TWTRichEdit::CopySelectionAs(const QString &aText)
{
    if (SelLength() <= 0)
        return;
    const QString piece = SelText();
    const TMemoPictures pictures = PicturesIn(SelStart(), SelLength());
    const bool anyPicture = std::any_of(pictures.begin(), pictures.end(), [](const auto &p) { return p != nullptr; });
    // Without a picture the piece would add nothing to the text, so only text is put on the
    // clipboard.
    if (!anyPicture) {
        SetClipboardText(aText);
        return;
    }
    SetClipboardTextAndData(aText, QString::fromLatin1(RichEditPiecesMimeType), EncodeRichEditPiece(piece, pictures));
}

namespace {

constexpr quint32 kPieceMagic = 0x4B595450; // "KYTP"
constexpr quint16 kPieceVersion = 1;
// These bounds are checked by the decoder alone; the encoder writes whatever it is given, and a
// piece past them is refused when it is pasted.
constexpr qsizetype kPieceMaxText = 1024 * 1024;
constexpr quint32 kPieceMaxPictures = 4096;
constexpr int kPieceMaxSide = 256;

} // namespace

QByteArray EncodeRichEditPiece(const QString &aText, const TMemoPictures &aPictures)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // Reader and writer must name the same stream version, since it settles how strings and byte
    // arrays are laid out. A change to the layout below needs a new kPieceVersion, so that older
    // data is refused instead of misread.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << kPieceMagic << kPieceVersion << aText << static_cast<quint32>(aPictures.size());
    for (const auto &p : aPictures) {
        QByteArray png;
        if (p) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            p->Image.save(&buffer, "PNG");
        }
        stream << static_cast<qint32>(p ? p->UserValue : 0) << png;
    }
    return out;
}

bool DecodeRichEditPiece(const QByteArray &aData, QString &aText, TMemoPictures &aPictures)
{
    // Both results are emptied first and filled only after the last check, so a refusal at any
    // point leaves them empty, never half read.
    aText.clear();
    aPictures.clear();
    if (aData.isEmpty())
        return false;
    QDataStream stream(aData);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, count = 0;
    quint16 version = 0;
    stream >> magic >> version;
    if (stream.status() != QDataStream::Ok || magic != kPieceMagic || version != kPieceVersion)
        return false;
    // A text's size is read before the text: a claimed size past the data is refused by
    // the stream, a claimed size past our bound by us.
    QString text;
    stream >> text;
    stream >> count;
    // Each object character in the text must have its picture: a text with two of them and a count
    // of 3 is refused, because the pictures could not be matched to their places.
    if (stream.status() != QDataStream::Ok || text.size() > kPieceMaxText || count > kPieceMaxPictures ||
        text.count(QChar(MemoObjectChar)) != static_cast<qsizetype>(count))
        return false;
    TMemoPictures pictures;
    pictures.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        qint32 value = 0;
        QByteArray png;
        stream >> value >> png;
        if (stream.status() != QDataStream::Ok)
            return false;
        QBuffer buffer(&png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "PNG");
        // The size comes from the image header, so a picture that is too large is refused before
        // its pixels are decoded. An empty block or one that is no PNG has no valid size and
        // refuses the whole piece.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kPieceMaxSide || size.height() > kPieceMaxSide)
            return false;
        QImage image = reader.read();
        if (image.isNull() || image.size() != size)
            return false;
        auto picture = std::make_shared<TMemoPicture>();
        picture->Image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        picture->UserValue = value;
        pictures.push_back(std::move(picture));
    }
    // Bytes left over mean that the data is not the form written by EncodeRichEditPiece.
    if (!stream.atEnd())
        return false;
    aText = std::move(text);
    aPictures = std::move(pictures);
    return true;
}

TWTRichEdit::~TWTRichEdit()
{
    // Set before anything else, so that a message arriving during the teardown goes straight to
    // the memo and not through the handlers here. A change still waiting for its timer is dropped,
    // not reported.
    FDestroying = true;
    StopChangeTimer();
}

std::vector<TCharRange> TWTRichEdit::Links() const
{
    if (!FAutoDetectUrl)
        return {};
    // Painting asks once for every line: the text is searched again only when it changed.
    // The kept copy shares the text's buffer until the text changes, so the same buffer
    // means the same text.
    if (FLinksFound && FLinksText.constData() == FCaption.constData() && FLinksText.size() == FCaption.size())
        return FLinks;
    std::vector<TCharRange> result;
    auto it = RichEditLinkPattern().globalMatch(FCaption);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype end = RichEditTrimmedLinkEnd(FCaption, m.capturedStart(), m.capturedEnd());
        // A scheme alone ("http://") is no link.
        const QString text = FCaption.mid(m.capturedStart(), end - m.capturedStart());
        if (text.endsWith(QLatin1String("://")) || text.compare(QLatin1String("mailto:"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("www."), Qt::CaseInsensitive) == 0)
            continue;
        result.push_back({static_cast<Integer>(m.capturedStart()), static_cast<Integer>(end)});
    }
    // Holding this copy keeps the searched buffer alive, so an edit must move FCaption to another
    // buffer and the address cannot be reused for a different text. That is what makes the pointer
    // comparison above valid.
    FLinksText = FCaption;
    FLinks = result;
    FLinksFound = true;
    return result;
}

bool TWTRichEdit::GetAutoDetectUrl() const
{
    return FAutoDetectUrl;
}

void TWTRichEdit::SetAutoDetectURL(bool aValue)
{
    if (FAutoDetectUrl == aValue)
        return;
    FAutoDetectUrl = aValue;
    // Links returns nothing while detection is off, so a repaint is enough to make the links
    // appear or vanish; the text itself is not touched.
    Invalidate();
}

void TWTRichEdit::ScrollDown()
{
    // Posted, not sent, so the move happens after the message now being handled. DoWndProc answers
    // it by putting the caret at the end of the text.
    if (HandleAllocated())
        PostMessage(Handle(), WM_VSCROLL, SB_BOTTOM, 0);
}

void TWTRichEdit::ScrollUp()
{
    if (HandleAllocated())
        PostMessage(Handle(), WM_VSCROLL, SB_TOP, 0);
}

void TWTRichEdit::DoSafeFocus()
{
    SetSafeFocus(this);
}

void TWTRichEdit::SelectAll()
{
    SetSelStart(0);
    SetSelLength(static_cast<Integer>(FCaption.size()));
}

void TWTRichEdit::ReplaceSelection(const QString &aText)
{
    ReplaceText(SelStart(), SelLength(), aText);
}

void TWTRichEdit::ChangeRusEngLayout()
{
    if (ReadOnly)
        return;
    // Must be read before SelectAll below, which would make the selection non-empty.
    const bool whole = SelLength() == 0;
    const QString text = whole ? FCaption : SelText();
    QString retyped;
    // The layout is told by the letters alone: pictures are neither Latin nor Russian.
    const QString letters = QString(text).remove(QChar(MemoObjectChar));
    if (!SwapKeyboardLayout(text, retyped, DetectTextLayout(letters)))
        return;
    // Selecting everything lets the whole-text case go through the same replacement as a
    // selection.
    if (whole)
        SelectAll();
    const Integer start = SelStart();
    // Pictures are no letters: they stay where they were.
    ReplaceWithPictures(start, SelLength(), retyped, PicturesIn(start, SelLength()));
    // The retyped text stays selected, so that a second Ctrl+R turns it back.
    SetSelStart(start);
    SetSelLength(static_cast<Integer>(retyped.size()));
}

void TWTRichEdit::Change()
{
    // Each change restarts the wait: with a delay of 200, changes at 0, 100 and 150 ms give one
    // report at about 350 ms. Without a window there is nothing to carry a timer, so the change is
    // reported at once.
    if (ChangeDelay > 0 && HandleAllocated()) {
        StopChangeTimer();
        StartChangeTimer();
    } else {
        TCustomMemo::Change();
    }
}

void TWTRichEdit::StartChangeTimer()
{
    // A nonzero FTimerID means a timer is already running; Change stops it first to begin the wait
    // anew.
    if (!HandleAllocated() || FTimerID != 0)
        return;
    if (SetTimer(Handle(), WTRichEditChangeTimerID, static_cast<UINT>(ChangeDelay)))
        FTimerID = WTRichEditChangeTimerID;
}

void TWTRichEdit::StopChangeTimer()
{
    if (!HandleAllocated() || FTimerID == 0)
        return;
    KillTimer(Handle(), FTimerID);
    FTimerID = 0;
}

void TWTRichEdit::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // For a DPI change aM is the new density. When it is already in effect, scaling again would
    // resize the control a second time.
    if (aIsDpiChange && aM == FCurrentPPI)
        return;
    TCustomMemo::ChangeScale(aM, aD, aIsDpiChange);
}

void TWTRichEdit::KeyDown(Word &aKey, TShiftState aShift)
{
    if (ShortCutMode) {
        TCustomMemo::KeyDown(aKey, aShift);
        return;
    }
    bool handled = false;
    // The handler sees the key before the shortcuts below and may change it; setting handled also
    // keeps the key from the memo.
    if (OnKeyDownEx) {
        OnKeyDownEx(this, aKey, aShift, handled);
        if (handled)
            return;
    }
    const bool ctrl = (aShift & ssCtrl) != 0;
    // Shift is tested first, so Ctrl+Shift with a letter is no shortcut here and goes on to the
    // memo.
    if (aShift & ssShift) {
        if (aKey == VK_INSERT && !ctrl && !ReadOnly) {
            PasteFromClipboard();
            aKey = 0;
            return;
        }
    } else if (ctrl) {
        switch (aKey) {
        case VK_INSERT:
        case 'C':
            CopyToClipboard();
            aKey = 0;
            return;
        case 'A':
            SelectAll();
            aKey = 0;
            return;
        case 'V':
        case 'L':
            // On a read-only edit the key is left as it is and passes to the memo's own handling.
            if (ReadOnly)
                break;
            PasteFromClipboard();
            aKey = 0;
            return;
        case 'X':
            if (ReadOnly)
                break;
            CutToClipboard();
            aKey = 0;
            return;
        case 'R':
            if (ReadOnly)
                break;
            ChangeRusEngLayout();
            // Unlike the other shortcuts this one still reaches the memo, but with the key cleared
            // to 0.
            aKey = 0;
            break;
        default: break;
        }
    }
    TCustomMemo::KeyDown(aKey, aShift);
}

bool TWTRichEdit::HandleClipboard(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_COPY: {
        bool done = false;
        if (OnWmCopy)
            OnWmCopy(this, done);
        // A handler that sets done has filled the clipboard itself, and the standard copy must not
        // overwrite it.
        if (!done)
            CopySelection();
        return true;
    }
    case WM_CUT: {
        // Answered as handled, so that the memo does not get to cut from a read-only edit.
        if (ReadOnly)
            return true;
        bool done = false;
        if (OnWmCut)
            OnWmCut(this, done);
        if (!done && SelLength() > 0) {
            // The copy must come first, since it reads the selection that the next step removes.
            CopySelection();
            ReplaceSelection(QString());
        }
        return true;
    }
    case WM_PASTE: {
        if (ReadOnly)
            return true;
        const bool hasText = ClipboardHasText();
        bool done = false;
        if (OnWmPaste)
            OnWmPaste(this, aMessage, done);
        if (!done && (FOnlyPlaneText || hasText)) {
            QString text = hasText ? GetClipboardText() : QString();
            // Pairs are replaced before single returns; the other way round "a\r\nb" would become
            // two line breaks instead of one.
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            // A piece copied from a rich edit of the program brings its pictures, unless the
            // text was changed on its way in (then the changed text goes in as it is).
            QString pieceText;
            TMemoPictures pictures;
            if (!FOnlyPlaneText && AcceptsPictures() &&
                !DecodeRichEditPiece(GetClipboardData(QString::fromLatin1(RichEditPiecesMimeType), 64 * 1024 * 1024),
                                     pieceText, pictures))
                pieceText.clear();
            // Taken after the line breaks are unified, so the later comparison shows only what
            // OnCorrectPasteText changed. It is not compared with pieceText, which holds object
            // characters where this text has the pictures' codes.
            const QString clipText = text;
            if (OnCorrectPasteText)
                OnCorrectPasteText(this, text);
            if (OnBeforePaste)
                OnBeforePaste(this);
            if (!pieceText.isEmpty() && text == clipText)
                ReplaceWithPictures(SelStart(), SelLength(), pieceText, pictures);
            else
                ReplaceSelection(text);
            if (OnAfterPaste)
                OnAfterPaste(this);
        }
        return true;
    }
    default: return false;
    }
}

bool TWTRichEdit::LinkAt(Integer aX, Integer aY, TCharRange &aLink)
{
    const TRect r = TextRect();
    if (aX < r.Left || aY < r.Top || aX >= r.Right || aY >= r.Bottom)
        return false;
    // Measured within the row under the point: a wrapped line's later rows start at their
    // soft break, not at the line's start.
    Integer rowStart = 0, rowLength = 0;
    if (!RowAt(aY, rowStart, rowLength))
        return false;
    const Integer rowEnd = rowStart + rowLength;
    const QFontMetrics fm(Font().ToQFont());
    for (const TCharRange &link : Links()) {
        // Cuts the link down to this row. A link from 15 to 30 on a row covering 10 to 20 is
        // tested as 15 to 20 here, and as 20 to 30 on the next row.
        const Integer from = std::max(link.cpMin, rowStart);
        const Integer to = std::min(link.cpMax, rowEnd);
        if (from >= to)
            continue;
        // Over the link's own characters, not beside its end.
        const Integer x0 = r.Left + SpanWidth(fm, rowStart, from - rowStart);
        const Integer x1 = x0 + SpanWidth(fm, from, to - from);
        if (aX >= x0 && aX < x1) {
            aLink = link;
            return true;
        }
    }
    return false;
}

void TWTRichEdit::LinkPress(Integer aX, Integer aY)
{
    // Cleared even when the press misses, because a non-empty FCurrentUrl tells DoWndProc that
    // this press hit a link.
    FCurrentUrl.clear();
    TCharRange link;
    if (!LinkAt(aX, aY, link))
        return;
    // The link is selected only so that SelText can read its address; the selection start is set
    // again afterwards.
    SetSelStart(link.cpMin);
    SetSelLength(link.cpMax - link.cpMin);
    FLastRcharRange = link;
    FCurrentUrl = SelText();
    SetSelStart(link.cpMin);
    // The range travels with the message, but LinkClicked works from FCurrentUrl, so clearing that
    // field before the message arrives cancels the opening.
    PostMessage(Handle(), WTM_LINKCLICK, static_cast<WPARAM>(link.cpMin), static_cast<LPARAM>(link.cpMax));
}

void TWTRichEdit::LinkClicked()
{
    if (!FCurrentUrl.isEmpty()) {
        bool done = false;
        if (OnLinkClickEvent)
            OnLinkClickEvent(this, done);
        if (!done) {
            try {
                // OpenLink refuses local files, programs and unknown schemes.
                OpenLink(FCurrentUrl);
            } catch (...) {
                LogException(QStringLiteral("TWTRichEdit.LinkClicked"), std::current_exception());
            }
        }
    }
    // Reached after a failed opening too, so that the same address is not opened by a later
    // message.
    FCurrentUrl.clear();
    FLastRcharRange = {};
}

void TWTRichEdit::WndProc(TMessage &aMessage)
{
    if (FDestroying) {
        TCustomMemo::WndProc(aMessage);
        return;
    }
    // An Exception from a handler ends here: it is logged with its message, and the control goes
    // on with a result of 0.
    try {
        DoWndProc(aMessage);
    } catch (const Exception &e) {
        Log(QStringLiteral("WTRichEdit msg=") + MessageToLogText(aMessage) + QStringLiteral(" exception=") + e.Message(),
            0);
        aMessage.Result = 0;
    }
}

void TWTRichEdit::DoWndProc(TMessage &aMessage)
{
    if (HandleClipboard(aMessage))
        return;
    switch (aMessage.Msg) {
    case WM_RBUTTONDOWN:
        // A right press moves neither the caret nor the selection and opens nothing.
        FCurrentUrl.clear();
        return;
    case WM_LBUTTONDOWN:
        // Runs before the memo's own handling, which moves the caret; the caret is therefore put
        // back at the link's start afterwards.
        if (FAutoDetectUrl)
            LinkPress(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam));
        TCustomMemo::WndProc(aMessage);
        // The press put the caret where it fell; a link press leaves it at the link's start.
        if (!FCurrentUrl.isEmpty())
            SetSelStart(FLastRcharRange.cpMin);
        return;
    case WTM_LINKCLICK:
        LinkClicked();
        return;
    case WM_MOUSEMOVE: {
        TCharRange link;
        // Only the cursor is chosen here; the message still goes on to the memo, which may be
        // extending a selection.
        SetCursor(FAutoDetectUrl && LinkAt(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam), link)
                      ? crHandPoint
                      : crIBeam);
        break;
    }
    case WM_TIMER:
        if (aMessage.WParam == WTRichEditChangeTimerID) {
            // A window timer repeats until it is killed, so it is stopped before the report. The
            // memo's Change is called directly, because this class's own Change would start the
            // wait again and never report.
            StopChangeTimer();
            TCustomMemo::Change();
            return;
        }
        break;
    case WM_VSCROLL:
        // The scroll request is in the low word. Only the two jumps to the ends are handled here,
        // by moving the caret; other requests go to the memo.
        if ((aMessage.WParam & 0xFFFF) == SB_BOTTOM) {
            SetSelStart(static_cast<Integer>(FCaption.size()));
            return;
        }
        if ((aMessage.WParam & 0xFFFF) == SB_TOP) {
            SetSelStart(0);
            return;
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The memo handles the focus message first, so OnBeforeFocusedChanged runs after that.
        TCustomMemo::WndProc(aMessage);
        if (OnBeforeFocusedChanged)
            OnBeforeFocusedChanged(this);
        return;
    default: break;
    }
    TCustomMemo::WndProc(aMessage);
}

void TWTRichEdit::PaintLineText(TCanvas &aCanvas, Integer aX, Integer aY, Integer aRowHeight, const QString &aLine,
                                Integer aLineStart)
{
    TCustomMemo::PaintLineText(aCanvas, aX, aY, aRowHeight, aLine, aLineStart);
    const Integer lineEnd = aLineStart + static_cast<Integer>(aLine.size());
    // Kept so that each link can put the font back; otherwise the underline and colour would
    // spread to whatever is drawn next.
    const TColor textColor = aCanvas.Font().Color();
    const TFontStyles style = aCanvas.Font().Style();
    for (const TCharRange &link : Links()) {
        // A link wrapped over several lines is drawn piece by piece, each call taking only the
        // part inside its own line.
        const Integer from = std::max(link.cpMin, aLineStart);
        const Integer to = std::min(link.cpMax, lineEnd);
        if (from >= to)
            continue;
        const QString part = aLine.mid(from - aLineStart, to - from);
        const QFontMetrics fm(aCanvas.Font().ToQFont());
        const Integer x = aX + SpanWidth(fm, aLineStart, from - aLineStart);
        // Text stands at the bottom of its row, which can be taller than the font: a row height of
        // 40 with a font height of 16 puts it 24 below aY.
        const Integer textY = aY + aRowHeight - FontHeight();
        // The plain text under the link is covered before the link is drawn over it.
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(FColor);
        aCanvas.FillRect(Rect(x, textY, x + aCanvas.TextWidth(part), aY + aRowHeight));
        aCanvas.Brush().SetStyle(bsClear);
        // On a disabled edit a link keeps the text's colour and shows only its underline.
        if (FEnabled)
            aCanvas.Font().SetColor(Looks.LinkColor);
        aCanvas.Font().SetStyle(style | fsUnderline);
        aCanvas.TextOut(x, textY, part);
        aCanvas.Font().SetStyle(style);
        aCanvas.Font().SetColor(textColor);
    }
}

Integer GetLinesHeight(TControl *aControl, Integer aCount)
{
    if (!aControl || aCount < 1)
        return 0;
    const QFontMetrics fm(aControl->Font().ToQFont());
    // One measured height times the count, with nothing added between lines: 3 lines at 15 pixels
    // give 45. Borders and margins are not included.
    return aCount * fm.boundingRect(QStringLiteral("Ag")).height();
}
