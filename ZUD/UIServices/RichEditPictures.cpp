/*
 * Reaches an edit purely through its window handle: one message fetches the memo behind the
 * window, another reads plain text. Pictures are added to and listed from that memo.
 * RichEditRangeToText walks the listed pictures and fills the gaps between them with
 * RichEditGetTextRange. Exceptions raised by the memo or the messages are caught here, so a
 * failing edit costs a picture or some text but does not interrupt the caller.
 */
#include "ZUD/UIServices/RichEditPictures.h"

#include "SDK/Log.h"
#include "platform/Messages.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Memo.h"

namespace {

TCustomMemo *RichEditPictureHost(HWND aWnd)
{
    if (!aWnd)
        return nullptr;
    TCustomMemo *memo = nullptr;
    // The window writes the memo's pointer into the variable whose address is sent; a zero answer
    // means it has none to offer.
    if (SendMessage(aWnd, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&memo)) == 0)
        return nullptr;
    return memo;
}

} // namespace

void InsertBitmapIntoRichEdit(HWND aWnd, const TBitmap *aBitmap, Integer aUserValue)
{
    try {
        TCustomMemo *memo = RichEditPictureHost(aWnd);
        if (!memo || !aBitmap || aBitmap->Empty())
            return;
        // The edit keeps its own copy: the caller frees or reuses its bitmap.
        memo->InsertPicture(aBitmap->Image().copy(), static_cast<qint32>(aUserValue));
    } catch (...) {
        LogException(QStringLiteral("InsertBitmapIntoRichEdit"), std::current_exception());
    }
}

void RichEditGetTextRange(HWND aWnd, Integer aStart, Integer aLength, QString &aText)
{
    aText.clear();
    try {
        if (!aWnd)
            return;
        QString text;
        TMemoTextRange range;
        range.cpMin = aStart;
        range.cpMax = aLength < 0 ? -1 : aStart + aLength;
        range.Text = &text;
        SendMessage(aWnd, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
        aText = text;
    } catch (...) {
        aText.clear();
    }
}

void RichEditRangeToText(HWND aWnd, Integer aStart, Integer aLength, QString &aText, TRichEditObjectText aObjectText)
{
    aText.clear();
    Integer pos = aStart;
    Integer end = aStart + aLength;
    // A negative length needs the real end as a number, because picture positions are compared
    // with it below.
    if (aLength < 0) {
        QString all;
        RichEditGetTextRange(aWnd, 0, -1, all);
        end = static_cast<Integer>(all.size());
    }
    auto plain = [&](Integer aFrom, Integer aTo) {
        QString part;
        RichEditGetTextRange(aWnd, aFrom, aTo - aFrom, part);
        aText += part;
    };
    if (aObjectText) {
        std::vector<TCustomMemo::TPlacedPicture> pictures;
        try {
            if (TCustomMemo *memo = RichEditPictureHost(aWnd))
                pictures = memo->Pictures();
        } catch (...) {
            LogException(QStringLiteral("REOOGetTextRange oleinter except"), std::current_exception());
            // Without the list the whole range is still read below, as plain text.
            pictures.clear();
        }
        for (const auto &placed : pictures) {
            const Integer cp = placed.Pos;
            // Stopping here relies on pictures listed in ascending position. For start 2 and
            // length 3, end is 5: with pictures at 3 and 5 the result is character 2, the first
            // picture's text, character 4, then the second picture's text.
            if (cp > end)
                break;
            if (cp < pos)
                continue;
            if (pos < cp)
                plain(pos, cp);
            aText += aObjectText(placed.Picture->UserValue);
            pos = cp + 1;
            if (pos >= end)
                break;
        }
    }
    if (pos < end)
        plain(pos, end);
}
