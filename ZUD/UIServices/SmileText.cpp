/*
 * Converts between text with codes and edits with pictures, in both directions. For insertion,
 * FindNextSmileCode is called repeatedly from the end of the previous match, and the text between
 * matches goes in as plain text. For reading, RichEditRangeToText calls back SmileCodeOfPicture
 * for each picture, and the line breaks are then made uniform. The number stored with a picture is
 * what links the two directions.
 */
#include "ZUD/UIServices/SmileText.h"

#include "SDK/Controls/WTRichEdit.h"
#include "SDK/TextEncoding.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/RichEditPictures.h"
#include "ZUD/UIServices/Smiles.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"

#include <array>

namespace {

// Replaces the selection by plain text and leaves the caret right after it.
void InsertPlainSmileText(TControl *aEdit, const QString &aText)
{
    // Generic over the control's type, since memo and edit offer the same selection calls. The
    // start is read before the replacement, and the caret is moved only if it did not already land
    // at start plus the text's length: three characters put at 5 leave it at 8.
    auto put = [&](auto *aControl) {
        if (aText.isEmpty() && aControl->SelLength() == 0)
            return;
        const Integer start = aControl->SelStart();
        aControl->SetSelText(aText);
        const Integer end = start + static_cast<Integer>(aText.size());
        if (aControl->SelStart() != end || aControl->SelLength() != 0) {
            aControl->SetSelStart(end);
            aControl->SetSelLength(0);
        }
    };
    if (auto *memo = dynamic_cast<TCustomMemo *>(aEdit))
        put(memo);
    else if (auto *edit = dynamic_cast<TCustomEdit *>(aEdit))
        put(edit);
}

QString SmileCodeOfPicture(qint32 aUserValue)
{
    // The space keeps the words on either side of an unknown picture apart.
    const QString code = SmileOrEmojiText(aUserValue);
    return code.isEmpty() ? QStringLiteral(" ") : code;
}

} // namespace

TSmileTables SmileTablesFor(bool aSmileys, bool aEmoji)
{
    // A table left null switches its codes off in FindNextSmileCode, so they stay in the text as
    // typed.
    TSmileTables t;
    if (aSmileys && ShowSmiles())
        t.Smiles = GetSmiles();
    if (aEmoji && ShowEmojis())
        t.Emojis = GetEmojis();
    return t;
}

bool FindNextSmileCode(QStringView aText, qsizetype aFrom, const TSmileTables &aTables, qsizetype &aPos,
                       qsizetype &aLen, Integer &aSmile, Integer &aEmoji)
{
    aSmile = aEmoji = -1;
    aLen = 0;
    // Which characters begin a code: a table per call of the few first characters, so each
    // position of the text costs one look-up.
    std::array<bool, 128> asciiFirst{};
    QString otherFirst;
    const QString smileFirst = aTables.Smiles ? aTables.Smiles->FirstChars() : QString();
    for (const QChar c : smileFirst) {
        if (c.unicode() < 128)
            asciiFirst[c.unicode()] = true;
        else
            otherFirst += c;
    }
    if (aTables.Emojis)
        asciiFirst['['] = true;
    for (qsizetype i = std::max<qsizetype>(aFrom, 0); i < aText.size(); ++i) {
        const QChar c = aText[i];
        // Characters below 128 are answered by the array; others are searched in otherFirst, which
        // is normally empty because the built-in smiley codes begin with ASCII characters.
        if (c.unicode() < 128 ? !asciiFirst[c.unicode()] : (otherFirst.isEmpty() || !otherFirst.contains(c)))
            continue;
        // A character that begins a smiley is not tried as an emoji, even if no smiley matches
        // there. The scan then simply moves on to the next position.
        if (smileFirst.contains(c)) {
            const Integer s = aTables.Smiles->FindSmileAt(aText, i);
            if (s >= 0) {
                aPos = i;
                aLen = aTables.Smiles->GetSmileByIndex(s)->Len();
                aSmile = s;
                return true;
            }
        } else if (aTables.Emojis) {
            qsizetype len = 0;
            const Integer e = aTables.Emojis->FindEmojiAt(aText, i, len);
            if (e >= 0) {
                aPos = i;
                aLen = len;
                aEmoji = e;
                return true;
            }
        }
    }
    return false;
}

void InsertTextWithSmiles(TControl *aRichEdit, const QString &aText)
{
    const TSmileTables tables = SmileTablesFor(true, true);
    if (!tables.Any() || !dynamic_cast<TWTRichEdit *>(aRichEdit)) {
        InsertPlainSmileText(aRichEdit, aText);
        return;
    }
    QString text = aText;
    // The positions found below refer to this normalised copy, so the pieces must be cut from it
    // and not from aText.
    NormalizeEmojiText(text);
    qsizetype from = 0, pos = 0, len = 0;
    Integer smile = -1, emoji = -1;
    // For "Hi :-) ok" the first match has position 3 and length 3: "Hi " goes in as text, then the
    // picture, and from becomes 6. The next search finds nothing, and " ok" is inserted after the
    // loop.
    while (FindNextSmileCode(text, from, tables, pos, len, smile, emoji)) {
        if (pos > from)
            InsertPlainSmileText(aRichEdit, text.mid(from, pos - from));
        if (smile >= 0)
            InsertSmile(aRichEdit, smile, tables.Smiles, false);
        else
            InsertEmoji(aRichEdit, emoji, tables.Emojis, false);
        from = pos + len;
    }
    if (from < text.size())
        InsertPlainSmileText(aRichEdit, text.mid(from));
}

void GetEditTextRange(TControl *aEdit, Integer aStart, Integer aCount, QString &aText)
{
    aText.clear();
    if (!aEdit || aCount == 0)
        return;
    // The rich edit is tested first because only this branch turns pictures back into codes; the
    // other two cut the range straight from the control's text.
    if (auto *rich = dynamic_cast<TWTRichEdit *>(aEdit)) {
        RichEditRangeToText(rich->Handle(), aStart, aCount < 0 ? -1 : aCount, aText, SmileCodeOfPicture);
    } else if (auto *memo = dynamic_cast<TCustomMemo *>(aEdit)) {
        aText = memo->Text().mid(aStart, aCount < 0 ? -1 : aCount);
    } else if (auto *edit = dynamic_cast<TCustomEdit *>(aEdit)) {
        aText = edit->Text().mid(aStart, aCount < 0 ? -1 : aCount);
    } else {
        return;
    }
    // CR LF for every break, whatever the edit keeps.
    QString out;
    out.reserve(aText.size() + aText.size() / 16);
    // A CR takes a directly following LF with it, so a pair is not counted as two breaks. "a", CR,
    // LF, "b", LF, "c" becomes a, b and c with one CR LF between neighbours.
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const QChar c = aText[i];
        if (c == QLatin1Char('\r')) {
            out += QLatin1String("\r\n");
            if (i + 1 < aText.size() && aText[i + 1] == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else if (c == QLatin1Char('\t') || c.unicode() >= 0x20) {
            out += c;
        }
    }
    aText = out;
}
