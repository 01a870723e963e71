/*
 * Keeps a set of formatting controls and one rich text in step, in both directions. A click, a
 * picked colour or a size goes through ApplyFormat or ClearColor, which change the selection or
 * the word at the caret and end in Refresh; a selection change calls Refresh directly. Refresh
 * gathers what is uniform over the selection and pushes it into the controls under FLock, so that
 * the handlers this may trigger do not write back into the text. Init must run before anything
 * reacts, since it binds the controls and their handlers.
 */
#include "ZUD/Marks/RTFPanel.h"

#include "ZUD/Marks/NoteRichEdit.h"
#include "ZUD/UIServices/ChooseColor.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/StdCtrls.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

#include <cmath>
#include <optional>

namespace {

// Only the sizes offered in the list; ApplyFormat also accepts a typed whole number above 0, such
// as 13.
constexpr const char16_t *kFontSizes[] = {u"8", u"9", u"10", u"11", u"12", u"14", u"18", u"20",
                                          u"22", u"24", u"26", u"28", u"36", u"48", u"72"};

// What is uniform over a range of the text.
struct TUniform
{
    // Empty when the range disagrees about the attribute.
    std::optional<bool> Bold, Italic, Underline, Strike;
    std::optional<qreal> Size;
    std::optional<QColor> Fore, Back; // invalid colour: automatic
    // True until Take has seen one format; that format is adopted without comparison.
    bool First = true;
};

// Folds one more value into a running result. Once two values differ the result stays empty for
// the rest of the range: sizes 10, 12, 10 give 10, then empty, and the last 10 does not bring it
// back.
template <typename T>
void Meet(std::optional<T> &aValue, const T &aNew, bool &aMixed, bool aFirst)
{
    if (aFirst)
        aValue = aNew;
    else if (!aMixed && aValue != aNew) {
        aMixed = true;
        aValue.reset();
    }
}

struct TMixed
{
    bool Bold = false, Italic = false, Underline = false, Strike = false, Size = false, Fore = false, Back = false;
};

// Adds one character format to the result. A missing colour becomes an invalid QColor, so
// automatic text matches other automatic text but differs from text explicitly set to black. A
// missing size counts as aDefaultSize, so unsized text and text set to that size are uniform.
void Take(TUniform &u, TMixed &m, const QTextCharFormat &f, qreal aDefaultSize)
{
    const QColor fore = f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
    const QColor back = f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color() : QColor();
    const qreal size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : aDefaultSize;
    // Weights above Bold also count as bold; lighter ones, DemiBold included, do not.
    Meet(u.Bold, f.fontWeight() >= QFont::Bold, m.Bold, u.First);
    Meet(u.Italic, f.fontItalic(), m.Italic, u.First);
    Meet(u.Underline, f.fontUnderline(), m.Underline, u.First);
    Meet(u.Strike, f.fontStrikeOut(), m.Strike, u.First);
    Meet(u.Size, size, m.Size, u.First);
    Meet(u.Fore, fore, m.Fore, u.First);
    Meet(u.Back, back, m.Back, u.First);
    u.First = false;
}

} // namespace

// Takes 0xRRGGBB and ignores higher bits: 0xFF8000 becomes red 255, green 128, blue 0.
TColor ColorFromRgb(unsigned aRgb)
{
    return RGBColor(static_cast<int>((aRgb >> 16) & 0xFF), static_cast<int>((aRgb >> 8) & 0xFF),
                    static_cast<int>(aRgb & 0xFF));
}

// Resolves system colours to real ones first, because their values hold no red, green and blue
// parts. The result is 0xRRGGBB without alpha.
unsigned RgbFromColor(TColor aColor)
{
    const TColor c = ColorToRGB(aColor);
    return (static_cast<unsigned>(GetRValue(c)) << 16) | (static_cast<unsigned>(GetGValue(c)) << 8)
           | static_cast<unsigned>(GetBValue(c));
}

TRTFPanel::TRTFPanel(TComponent *aOwner) : TComponent(aOwner) {}

// Only controls that still exist are touched, as Notification has already set the pointers of the
// others to null.
TRTFPanel::~TRTFPanel()
{
    for (TComponent *c : std::initializer_list<TComponent *>{FBoldBtn, FItalicBtn, FUnderlineBtn, FStrikeoutBtn,
                                                              FFontSizeBtn, FRichEdit, FFontColorChoose, FBgColorChoose})
        if (c)
            c->RemoveFreeNotification(this);
}

void TRTFPanel::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    // The loop does not stop at a match, so a control bound in two roles is forgotten in both.
    for (TComponent **ref : {reinterpret_cast<TComponent **>(&FBoldBtn), reinterpret_cast<TComponent **>(&FItalicBtn),
                             reinterpret_cast<TComponent **>(&FUnderlineBtn), reinterpret_cast<TComponent **>(&FStrikeoutBtn),
                             reinterpret_cast<TComponent **>(&FFontSizeBtn), reinterpret_cast<TComponent **>(&FRichEdit),
                             reinterpret_cast<TComponent **>(&FFontColorChoose),
                             reinterpret_cast<TComponent **>(&FBgColorChoose)})
        if (*ref == aComponent)
            *ref = nullptr;
}

void TRTFPanel::Init(TNoteRichEdit *aRich, TSpeedButton *aBold, TSpeedButton *aItalic, TSpeedButton *aUnderline,
                     TSpeedButton *aStrikeout, TChooseColor *aFontColor, TChooseColor *aBgColor, TComboBox *aFontSize)
{
    FRichEdit = aRich;
    FBoldBtn = aBold;
    FItalicBtn = aItalic;
    FUnderlineBtn = aUnderline;
    FStrikeoutBtn = aStrikeout;
    FFontColorChoose = aFontColor;
    FBgColorChoose = aBgColor;
    FFontSizeBtn = aFontSize;
    for (TComponent *c : std::initializer_list<TComponent *>{aRich, aBold, aItalic, aUnderline, aStrikeout, aFontColor,
                                                              aBgColor, aFontSize})
        if (c)
            c->FreeNotification(this);
    // This takes over the text's only handler here, so a handler set on it before is replaced.
    if (FRichEdit)
        FRichEdit->OnSelectionChange = TNotifyEvent([this](TComponent *) { Refresh(); });
    for (TSpeedButton *b : {aBold, aItalic, aUnderline, aStrikeout})
        if (b)
            b->OnClick = TNotifyEvent([this](TComponent *aSender) { ApplyFormat(aSender); });
    for (TChooseColor *p : {aFontColor, aBgColor})
        if (p) {
            p->OnApplyColor = TNotifyEvent([this](TComponent *aSender) { ApplyFormat(aSender); });
            p->OnCancelColor = TNotifyEvent([this](TComponent *aSender) { ClearColor(aSender); });
        }
    if (FFontSizeBtn) {
        // Clearing first keeps the sizes from doubling when Init runs again.
        FFontSizeBtn->Items().Clear();
        for (const char16_t *s : kFontSizes)
            FFontSizeBtn->Items().Add(QString::fromUtf16(s));
        // Without a text Refresh returns early, and the "12" set here is what the box keeps
        // showing.
        FFontSizeBtn->SetText(FRichEdit ? QString::number(kNoteDefaultPoints) : QStringLiteral("12"));
        FFontSizeBtn->OnSelect = TNotifyEvent([this](TComponent *aSender) { ApplyFormat(aSender); });
        FFontSizeBtn->OnChange = TNotifyEvent([this](TComponent *aSender) { SizeBoxChange(aSender); });
        if (TEdit *edit = FFontSizeBtn->EditControl())
            edit->OnKeyDown = TKeyEvent([this](TComponent *aSender, Word &aKey, TShiftState aShift) {
                SizeBoxKey(aSender, aKey, aShift);
            });
    }
    Refresh();
}

// Returns the range that formatting applies to. textCursor() hands out a copy, so selecting the
// word here does not move the visible caret. With no word at the caret the cursor comes back
// without a selection, which callers must test. FRichEdit and its editor must exist.
QTextCursor TRTFPanel::Scope() const
{
    QTextCursor cursor = FRichEdit->Editor()->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    return cursor;
}

// Merging changes only the properties set in aFormat, so making a word bold leaves its italics and
// colours as they are.
void TRTFPanel::MergeFormat(const QTextCharFormat &aFormat)
{
    QTextCursor cursor = Scope();
    if (cursor.hasSelection())
        cursor.mergeCharFormat(aFormat);
    // With no word at the caret the next typed text takes the format.
    FRichEdit->Editor()->mergeCurrentCharFormat(aFormat);
}

// Builds a format holding just the property that aSender stands for, then merges it and refreshes
// the bar. It does nothing for an unknown sender, for a read-only text, or while Refresh is
// setting the controls.
void TRTFPanel::ApplyFormat(TComponent *aSender)
{
    if (FLock || !FRichEdit || !FRichEdit->Editor() || FRichEdit->ReadOnly())
        return;
    QTextCharFormat format;
    auto *button = dynamic_cast<TSpeedButton *>(aSender);
    if (button && button == FBoldBtn)
        format.setFontWeight(button->Down() ? QFont::Bold : QFont::Normal);
    else if (button && button == FItalicBtn)
        format.setFontItalic(button->Down());
    else if (button && button == FUnderlineBtn)
        format.setFontUnderline(button->Down());
    else if (button && button == FStrikeoutBtn)
        format.setFontStrikeOut(button->Down());
    else if (aSender && (aSender == FFontColorChoose || aSender == FBgColorChoose)) {
        auto *picker = static_cast<TChooseColor *>(aSender);
        const QColor tool = QColor::fromRgb(RgbFromColor(picker->ColorTool()));
        // Picking the colour the selection already has takes it off again. ColorSel and
        // ColorSelPresent come from the last Refresh, so this does not happen over mixed or
        // automatic colours.
        if (picker->ColorSelPresent && picker->ColorSel == picker->ColorTool()) {
            ClearColor(picker);
            return;
        }
        if (picker == FFontColorChoose)
            format.setForeground(tool);
        else
            format.setBackground(tool);
    } else if (aSender && aSender == FFontSizeBtn) {
        bool ok = false;
        const int size = FFontSizeBtn->Text().trimmed().toInt(&ok);
        // Text such as "abc" or "0" is marked as an error and leaves the document alone; an empty
        // box is ignored without a mark, since Refresh blanks it for mixed sizes.
        if (!ok || size <= 0) {
            SetSizeError(!FFontSizeBtn->Text().trimmed().isEmpty());
            return;
        }
        format.setFontPointSize(size);
    } else {
        return;
    }
    MergeFormat(format);
    Refresh();
}

// Returns text to the automatic colour by removing the property, which a merge cannot do. Any
// picker other than the background one means the text colour.
void TRTFPanel::ClearColor(TComponent *aPicker)
{
    if (FLock || !FRichEdit || !FRichEdit->Editor() || FRichEdit->ReadOnly() || !aPicker)
        return;
    const QTextFormat::Property property =
        aPicker == FBgColorChoose ? QTextFormat::BackgroundBrush : QTextFormat::ForegroundBrush;
    QTextCursor cursor = Scope();
    if (cursor.hasSelection()) {
        // Each run loses the colour property (automatic colour), keeping the rest.
        const int start = cursor.selectionStart();
        const int end = cursor.selectionEnd();
        QTextCursor walk(FRichEdit->Document());
        // The edit block makes the runs one undo step.
        walk.beginEditBlock();
        for (int pos = start; pos < end;) {
            walk.setPosition(pos);
            walk.setPosition(pos + 1, QTextCursor::KeepAnchor);
            QTextCharFormat f = walk.charFormat();
            int runEnd = pos + 1;
            // Extends the run while the next character has the same format. charFormat() describes
            // the character before the cursor's position, hence the selection from runEnd to
            // runEnd + 1. For a range 3 to 9 whose format changes at 6, the first run is 3 to 6
            // and the second 6 to 9.
            while (runEnd < end) {
                QTextCursor probe(FRichEdit->Document());
                probe.setPosition(runEnd);
                probe.setPosition(runEnd + 1, QTextCursor::KeepAnchor);
                if (probe.charFormat() != f)
                    break;
                ++runEnd;
            }
            walk.setPosition(pos);
            walk.setPosition(runEnd, QTextCursor::KeepAnchor);
            f.clearProperty(property);
            walk.setCharFormat(f);
            pos = runEnd;
        }
        walk.endEditBlock();
    }
    QTextCharFormat current = FRichEdit->Editor()->currentCharFormat();
    current.clearProperty(property);
    FRichEdit->Editor()->setCurrentCharFormat(current);
    Refresh();
}

// Holds back Refresh until the matching EndUpdateSelChange; calls may nest. Formatting commands
// still reach the text meanwhile, only the controls lag behind.
void TRTFPanel::BeginUpdateSelChange()
{
    ++FUpdateSelChangeCount;
}

// The outermost end runs one Refresh however many were asked for, and none if nobody asked. A
// surplus call leaves the count at 0.
void TRTFPanel::EndUpdateSelChange()
{
    if (FUpdateSelChangeCount > 0)
        --FUpdateSelChangeCount;
    if (FUpdateSelChangeCount == 0 && FSelChangeCount > 0) {
        FSelChangeCount = 0;
        Refresh();
    }
}

void TRTFPanel::Refresh()
{
    if (FUpdateSelChangeCount > 0) {
        ++FSelChangeCount;
        return;
    }
    if (!FRichEdit || !FRichEdit->Editor())
        return;
    QTextEdit *edit = FRichEdit->Editor();
    const QTextCursor cursor = edit->textCursor();
    TUniform u;
    TMixed m;
    const qreal defSize = kNoteDefaultPoints;
    if (!cursor.hasSelection()) {
        // The current format, not that of a neighbouring character, so a style chosen at the caret
        // shows before anything is typed.
        Take(u, m, edit->currentCharFormat(), defSize);
    } else {
        QTextCursor walk(edit->document());
        // Visits the selection one character at a time, so the cost grows with its length.
        for (int pos = cursor.selectionStart(); pos < cursor.selectionEnd(); ++pos) {
            walk.setPosition(pos);
            walk.setPosition(pos + 1, QTextCursor::KeepAnchor);
            Take(u, m, walk.charFormat(), defSize);
        }
    }
    // Held while the controls are set, because their change handlers would otherwise apply these
    // values to the text or judge the size box.
    FLock = true;
    const auto setDown = [](TSpeedButton *aButton, const std::optional<bool> &aValue) {
        if (aButton)
            aButton->SetDown(aValue.value_or(false));
    };
    setDown(FBoldBtn, u.Bold);
    setDown(FItalicBtn, u.Italic);
    setDown(FUnderlineBtn, u.Underline);
    setDown(FStrikeoutBtn, u.Strike);
    if (FFontSizeBtn) {
        // Mixed sizes leave the box empty; a fractional size is shown rounded, 10.5 as 11.
        FFontSizeBtn->SetText(u.Size ? QString::number(std::lround(*u.Size)) : QString());
        SetSizeError(false);
    }
    const auto setPicker = [](TChooseColor *aPicker, const std::optional<QColor> &aColor) {
        if (!aPicker)
            return;
        // Mixed and automatic colours look the same to the picker: no colour present.
        aPicker->ColorSelPresent = aColor && aColor->isValid();
        aPicker->ColorSel = aPicker->ColorSelPresent ? ColorFromRgb(aColor->rgb() & 0xFFFFFF) : clNone;
    };
    setPicker(FFontColorChoose, u.Fore);
    setPicker(FBgColorChoose, u.Back);
    FLock = false;
}

void TRTFPanel::SetSizeError(bool aValue)
{
    FFontSizeError = aValue;
    if (FFontSizeBtn)
        FFontSizeBtn->SetColor(aValue ? static_cast<TColor>(0xC0C0FF) : clWindow);
}

// Only judges the typed text. Nothing is applied until Enter or a choice from the list, so typing
// "12" does not pass through size 1.
void TRTFPanel::SizeBoxChange(TComponent *)
{
    if (FLock || !FFontSizeBtn)
        return;
    const QString text = FFontSizeBtn->Text().trimmed();
    bool ok = false;
    const int size = text.toInt(&ok);
    SetSizeError(!text.isEmpty() && (!ok || size <= 0));
}

// Enter applies the box and Escape puts the selection's size back, clearing the error mark; both
// return the focus to the text. Setting aKey to 0 swallows the key so that it is not handled
// further.
void TRTFPanel::SizeBoxKey(TComponent *, Word &aKey, TShiftState)
{
    if (aKey == VK_RETURN) {
        aKey = 0;
        ApplyFormat(FFontSizeBtn);
        if (FRichEdit)
            FRichEdit->SetFocusToText();
    } else if (aKey == VK_ESCAPE) {
        aKey = 0;
        Refresh();
        if (FRichEdit)
            FRichEdit->SetFocusToText();
    }
}
