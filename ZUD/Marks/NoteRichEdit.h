#pragma once
// The formatted text of the note editor: a windowed control that holds the toolkit's rich
// text editor filling it. The text is a formatted document (bold, italic, underline,
// strike-out, size, text and background colour, links); it comes in as BBCode through the
// note formatting and goes out as BBCode again. Main thread only.
#include "SDK/Windows/SearchableText.h"
#include "platform/ui/WinControl.h"

#include <QString>

class QTextDocument;
class QTextEdit;
class TTimer;

// The size, in points, of text without a size of its own.
constexpr int kNoteDefaultPoints = 10;

// The document as BBCode: per run of equal formatting "[b]", "[i]", "[u]", "[s]",
// "[size=N]" (N points, only where a size was set), "[color=#RRGGBB]",
// "[bgcolor=#RRGGBB]" (only where set), closed at the end of the run; paragraphs joined by
// CR LF. Object characters are left out. The text's own brackets are marked as text
// (EscapeNoteText): only formatting the user applied becomes tags.
QString DocumentToBBCode(const QTextDocument *aDoc);

class TNoteRichEdit : public TWinControl, public TSearchableText
{
public:
    explicit TNoteRichEdit(TComponent *aOwner = nullptr);
    ~TNoteRichEdit() override;

    QTextEdit *Editor() const { return FEditor; }
    QTextDocument *Document() const;
    // The text as plain text (paragraphs joined by "\n").
    QString PlainText() const;
    // Puts a BBCode text in, formatted; the caret at the start, no undo, not modified.
    void LoadBBCode(const QString &aText);
    QString BBCode() const;
    bool ReadOnly() const;
    void SetReadOnly(bool aValue);
    bool Modified() const;
    void SetModified(bool aValue);
    // Milliseconds from the last change to OnChange (0: at once).
    Integer ChangeDelay = 1000;
    // The text changed (a moment after the last of a burst of changes).
    TNotifyEvent OnChange;
    // At every change of the text by the user, before the delay of OnChange.
    TNotifyEvent OnEdit;
    // The selection or the caret moved, or its formatting changed.
    TNotifyEvent OnSelectionChange;
    // A clicked link (its address).
    TEvent<const QString &> OnLinkClick;
    // Keys reach the window first: aKey cleared means taken.
    TKeyEvent OnEditorKeyDown;
    void SetFocusToText();
    // Puts a text dropped at (aX, aY) of the control in at the character there, set off by a
    // space from the text before it (none at the start); the caret after it; one undo step.
    // Nothing goes into a read-only text.
    void InsertDroppedText(const QString &aText, Integer aX, Integer aY);
    // The height of text without a size of its own, in pixels; it counts as kNoteDefaultPoints
    // points wherever sizes are read or written.
    void SetDefaultFontPixels(Integer aPixels);
    // The find dialog's search (Ctrl+F, F3) in the note's text.
    QString SearchableText() const override;
    qsizetype SearchFrom() const override;
    void SelectFound(qsizetype aStart, qsizetype aLength) override;

protected:
    QWidget *CreateWidget() override;
    void Resize() override;

private:
    class TFilter;
    void PlaceEditor();
    void TextChanged();
    std::unique_ptr<TTimer> FChangeTimer;
    QTextEdit *FEditor = nullptr;
    TFilter *FFilter = nullptr;
    bool FLoading = false;
};
