/*
 * Shows a note's BBCode as formatted text in a text editor and writes it back as BBCode. Loading
 * puts the raw text into the document and lets the tag code turn tags into formatting; saving
 * walks the document's blocks and fragments and wraps each run of text in tags made from its
 * format. Document changes go through TextChanged, which reports OnEdit at once and OnChange after
 * a pause, and stays quiet while a text is loading. An event filter offers key presses and link
 * clicks to the owner's handlers.
 */
#include "ZUD/Marks/NoteRichEdit.h"

#include "SDK/Controls/DropTargets.h"
#include "ZUD/Marks/NoteFormatting.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/Timer.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <cmath>

namespace {

// The text editor of a note: text dropped or pasted from elsewhere comes in as plain text;
// dropped files come in as references, each "<path>" (the path as the other machines of the
// organisation reach it), joined by ", " and ended by a line break.
class TNoteTextEdit : public QTextEdit
{
public:
    using QTextEdit::QTextEdit;

protected:
    // Keeps only URLs that name local files. Web addresses alone therefore give an empty list, and
    // the callers fall back to the editor's usual handling.
    static QStringList DroppedFiles(const QMimeData *aSource)
    {
        QStringList files;
        if (aSource && aSource->hasUrls())
            for (const QUrl &url : aSource->urls())
                if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                    files << url.toLocalFile();
        return files;
    }
    bool canInsertFromMimeData(const QMimeData *aSource) const override
    {
        return !DroppedFiles(aSource).isEmpty() || QTextEdit::canInsertFromMimeData(aSource);
    }
    // Two files dropped behind existing text become " <a>, <b>" and a line break; at the very
    // start of the document the leading space is left out. Inserting through the cursor replaces a
    // selection.
    void insertFromMimeData(const QMimeData *aSource) override
    {
        const QStringList files = DroppedFiles(aSource);
        if (files.isEmpty()) {
            QTextEdit::insertFromMimeData(aSource);
            return;
        }
        QStringList parts;
        for (QString name : files) {
            vpnCorrectPasteText(name);
            parts << QLatin1Char('<') + name + QLatin1Char('>');
        }
        QTextCursor cursor = textCursor();
        QString text = parts.join(QLatin1String(", ")) + QLatin1Char('\n');
        if (cursor.position() > 0)
            text.prepend(QLatin1Char(' '));
        cursor.insertText(text);
        setTextCursor(cursor);
    }
};

// Alpha is dropped, which leaves the "#RRGGBB" form that ParseNoteTagColor reads.
QString ColorText(const QColor &aColor)
{
    return aColor.name(QColor::HexRgb).toUpper();
}

// Opening tags are appended while closing tags are put in front, so they nest: bold italic text
// gets "[b][i]" and "[/i][/b]". aClose has to come in empty.
QString OpenTags(const QTextCharFormat &aFormat, QString &aClose)
{
    QString open;
    const auto add = [&](const QString &aName, const QString &aValue = QString()) {
        open += QLatin1Char('[') + aName + (aValue.isEmpty() ? QString() : QLatin1Char('=') + aValue) + QLatin1Char(']');
        aClose.prepend(QStringLiteral("[/") + aName + QLatin1Char(']'));
    };
    if (aFormat.fontWeight() >= QFont::Bold)
        add(QStringLiteral("b"));
    if (aFormat.fontItalic())
        add(QStringLiteral("i"));
    if (aFormat.fontUnderline() && !aFormat.isAnchor())
        add(QStringLiteral("u"));
    if (aFormat.fontStrikeOut())
        add(QStringLiteral("s"));
    // Only text with a point size of its own gets the tag; the document's default font leaves
    // none. Sizes are rounded to whole points, 10.5 to 11.
    if (aFormat.hasProperty(QTextFormat::FontPointSize))
        add(QStringLiteral("size"), QString::number(std::lround(aFormat.fontPointSize())));
    // The property can be present with an empty brush, which is no colour and gets no tag.
    if (aFormat.hasProperty(QTextFormat::ForegroundBrush) && !aFormat.isAnchor()
        && aFormat.foreground().style() != Qt::NoBrush)
        add(QStringLiteral("color"), ColorText(aFormat.foreground().color()));
    if (aFormat.hasProperty(QTextFormat::BackgroundBrush) && aFormat.background().style() != Qt::NoBrush)
        add(QStringLiteral("bgcolor"), ColorText(aFormat.background().color()));
    return open;
}

} // namespace

// Each fragment is closed before the next one starts, so no tag spans a line break: two bold lines
// give "[b]a[/b]", a line break and "[b]b[/b]". Breaks go between blocks, with none after the
// last.
QString DocumentToBBCode(const QTextDocument *aDoc)
{
    QString out;
    if (!aDoc)
        return out;
    bool first = true;
    for (QTextBlock block = aDoc->begin(); block.isValid(); block = block.next()) {
        if (!first)
            out += QStringLiteral("\r\n");
        first = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            // The text is escaped before the tags are added around it, so only the note's own
            // brackets are marked and the tags stay readable to the loader.
            QString text = EscapeNoteText(fragment.text());
            // A picture is held in the text as this character. A fragment of pictures alone ends
            // up empty and is skipped, which avoids an empty pair of tags.
            text.remove(QChar::ObjectReplacementCharacter);
            // A soft break inside a block is saved like a block break, so it comes back as a
            // separate block after loading.
            text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
            if (text.isEmpty())
                continue;
            QString close;
            const QString open = OpenTags(fragment.charFormat(), close);
            out += open + text + close;
        }
    }
    return out;
}

// Installed on both the editor, where key presses arrive, and its viewport, where mouse events
// arrive.
class TNoteRichEdit::TFilter : public QObject
{
public:
    explicit TFilter(TNoteRichEdit *aOwner) : FOwner(aOwner) {}

protected:
    bool eventFilter(QObject *aObject, QEvent *aEvent) override
    {
        if (aEvent->type() == QEvent::KeyPress && FOwner->OnEditorKeyDown) {
            auto *key = static_cast<QKeyEvent *>(aEvent);
            Word vk = static_cast<Word>(QtKeyToVirtualKey(key->key()));
            TShiftState shift = 0;
            if (key->modifiers() & Qt::ShiftModifier)
                shift |= ssShift;
            if (key->modifiers() & Qt::ControlModifier)
                shift |= ssCtrl;
            if (key->modifiers() & Qt::AltModifier)
                shift |= ssAlt;
            if (vk != 0) {
                // The handler can set the key to 0 to consume it; the editor then never sees the
                // press.
                FOwner->OnEditorKeyDown(FOwner, vk, shift);
                if (vk == 0)
                    return true;
            }
        }
        // Acting on the release and only without a selection lets the user drag across a link to
        // select its text without opening it.
        if (aEvent->type() == QEvent::MouseButtonRelease && FOwner->FEditor && FOwner->OnLinkClick) {
            auto *mouse = static_cast<QMouseEvent *>(aEvent);
            const QString anchor = FOwner->FEditor->anchorAt(mouse->position().toPoint());
            if (!anchor.isEmpty() && mouse->button() == Qt::LeftButton && !FOwner->FEditor->textCursor().hasSelection()) {
                FOwner->OnLinkClick(anchor);
                return true;
            }
        }
        return QObject::eventFilter(aObject, aEvent);
    }

private:
    TNoteRichEdit *FOwner;
};

TNoteRichEdit::TNoteRichEdit(TComponent *aOwner) : TWinControl(aOwner)
{
    TabStop = true;
    // The timer has to exist before the widget does, because CreateWidget connects the document to
    // TextChanged, which uses it.
    FChangeTimer = std::make_unique<TTimer>(nullptr);
    FChangeTimer->SetEnabled(false);
    FChangeTimer->OnTimer = TNotifyEvent([this](TComponent *) {
        // Stopping first makes the timer fire once per pause. Stopping after OnChange would cancel
        // the restart caused by an edit made in the handler.
        FChangeTimer->SetEnabled(false);
        if (OnChange)
            OnChange(this);
    });
    EnsureWidget();
}

// The editor belongs to its host widget and is not deleted here, so handlers, filters and
// connections are cut first; later signals would otherwise reach a half-destroyed object. A change
// still waiting in the timer is dropped.
TNoteRichEdit::~TNoteRichEdit()
{
    OnChange = TNotifyEvent();
    OnEdit = TNotifyEvent();
    OnSelectionChange = TNotifyEvent();
    if (FEditor) {
        FEditor->removeEventFilter(FFilter);
        FEditor->viewport()->removeEventFilter(FFilter);
        QObject::disconnect(FEditor, nullptr, nullptr, nullptr);
        if (FEditor->document())
            QObject::disconnect(FEditor->document(), nullptr, nullptr, nullptr);
    }
    delete FFilter;
}

QWidget *TNoteRichEdit::CreateWidget()
{
    QWidget *host = TWinControl::CreateWidget();
    FEditor = new TNoteTextEdit(host);
    FEditor->setFrameShape(QFrame::NoFrame);
    FEditor->setAcceptRichText(false);
    FEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FEditor->document()->setUndoRedoEnabled(true);
    FFilter = new TFilter(this);
    FEditor->installEventFilter(FFilter);
    FEditor->viewport()->installEventFilter(FFilter);
    FEditor->viewport()->setMouseTracking(true);
    // This signal also comes for formatting changes, not just typing, which is why LoadBBCode
    // needs FLoading.
    QObject::connect(FEditor->document(), &QTextDocument::contentsChanged, [this] { TextChanged(); });
    QObject::connect(FEditor, &QTextEdit::cursorPositionChanged, [this] {
        if (OnSelectionChange)
            OnSelectionChange(this);
    });
    // A cursor move that alters the selection can raise both signals, so OnSelectionChange may
    // come twice for one action.
    QObject::connect(FEditor, &QTextEdit::selectionChanged, [this] {
        if (OnSelectionChange)
            OnSelectionChange(this);
    });
    FEditor->show();
    // The control's focus is its editor's (a click, the find dialog's match, Tab).
    host->setFocusProxy(FEditor);
    return host;
}

void TNoteRichEdit::PlaceEditor()
{
    if (FEditor)
        FEditor->setGeometry(0, 0, std::max<Integer>(0, ClientWidth()), std::max<Integer>(0, ClientHeight()));
}

void TNoteRichEdit::Resize()
{
    TWinControl::Resize();
    PlaceEditor();
}

QTextDocument *TNoteRichEdit::Document() const
{
    return FEditor ? FEditor->document() : nullptr;
}

QString TNoteRichEdit::PlainText() const
{
    return FEditor ? FEditor->toPlainText() : QString();
}

// Replaces the whole text and leaves it unmodified, with the cursor at the start and no undo
// history. FLoading holds back OnEdit and OnChange meanwhile, but not OnSelectionChange.
void TNoteRichEdit::LoadBBCode(const QString &aText)
{
    if (!FEditor)
        return;
    FLoading = true;
    QString text = aText;
    // Pairs go first; otherwise "a\r\nb" would turn into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FEditor->document()->setUndoRedoEnabled(false);
    // Nothing of the text shown before carries over, its formatting neither.
    FEditor->document()->clear();
    FEditor->setCurrentCharFormat(QTextCharFormat());
    FEditor->setPlainText(text);
    // The tags have to be applied while the guards are still in place, or the note's own brackets
    // could be taken for tags. The character count includes the closing paragraph separator, 4 for
    // "abc", so the range covers everything.
    ApplyBBCodeFormatting(FEditor->document(), 0, FEditor->document()->characterCount());
    RemoveNoteBracketGuards(FEditor->document());
    FEditor->document()->setUndoRedoEnabled(true);
    FEditor->moveCursor(QTextCursor::Start);
    FEditor->document()->setModified(false);
    FLoading = false;
    // A change of the previous text may still be waiting; without this it would be reported for
    // the new one.
    FChangeTimer->SetEnabled(false);
}

// Inserts at the drop point, not at the caret, and counts as a user edit. The point is relative to
// this control, hence the mapping to the viewport. A space separates the text from what precedes
// it, except at position 0.
void TNoteRichEdit::InsertDroppedText(const QString &aText, Integer aX, Integer aY)
{
    if (!FEditor || aText.isEmpty() || FEditor->isReadOnly())
        return;
    QTextCursor cursor = FEditor->cursorForPosition(FEditor->viewport()->mapFrom(Widget(), QPoint(aX, aY)));
    cursor.insertText(cursor.position() > 0 ? QLatin1Char(' ') + aText : aText);
    FEditor->setTextCursor(cursor);
}

QString TNoteRichEdit::BBCode() const
{
    return DocumentToBBCode(Document());
}

bool TNoteRichEdit::ReadOnly() const
{
    return FEditor && FEditor->isReadOnly();
}

void TNoteRichEdit::SetReadOnly(bool aValue)
{
    if (FEditor) {
        // setReadOnly sets interaction flags of its own, so ours have to follow it. Link clicks do
        // not depend on them, as the event filter finds the anchor itself.
        FEditor->setReadOnly(aValue);
        // Links stay clickable in a read-only text.
        FEditor->setTextInteractionFlags(aValue ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                : Qt::TextEditorInteraction);
    }
}

bool TNoteRichEdit::Modified() const
{
    return FEditor && FEditor->document()->isModified();
}

void TNoteRichEdit::SetModified(bool aValue)
{
    if (FEditor)
        FEditor->document()->setModified(aValue);
}

void TNoteRichEdit::SetDefaultFontPixels(Integer aPixels)
{
    if (!FEditor)
        return;
    QFont font = FEditor->document()->defaultFont();
    font.setPixelSize(std::max<Integer>(6, aPixels));
    FEditor->document()->setDefaultFont(font);
}

QString TNoteRichEdit::SearchableText() const
{
    // One position per character of the editor (a line break and a picture count one each).
    return FEditor ? FEditor->document()->toPlainText() : QString();
}

// Searching goes on behind the last match: after SelectFound(5, 3) the selection ends at 8 and the
// next search starts there. Without a selection this is the caret.
qsizetype TNoteRichEdit::SearchFrom() const
{
    return FEditor ? FEditor->textCursor().selectionEnd() : 0;
}

// Takes positions as counted in SearchableText. Both ends have to lie within the document, since
// the cursor does not move to a position outside it.
void TNoteRichEdit::SelectFound(qsizetype aStart, qsizetype aLength)
{
    if (!FEditor)
        return;
    QTextCursor c(FEditor->document());
    c.setPosition(static_cast<int>(aStart));
    c.setPosition(static_cast<int>(aStart + aLength), QTextCursor::KeepAnchor);
    FEditor->setTextCursor(c);
    FEditor->ensureCursorVisible();
}

void TNoteRichEdit::SetFocusToText()
{
    if (FEditor)
        FEditor->setFocus(Qt::OtherFocusReason);
}

// OnEdit comes with each change, OnChange only once the edits pause. With a ChangeDelay of 500,
// edits at 0 and 300 ms give one OnChange at about 800 ms; a delay of 0 or less reports at once.
void TNoteRichEdit::TextChanged()
{
    if (FLoading)
        return;
    if (OnEdit)
        OnEdit(this);
    if (ChangeDelay <= 0) {
        if (OnChange)
            OnChange(this);
        return;
    }
    // Switching off and on again restarts the wait from this edit.
    FChangeTimer->SetEnabled(false);
    FChangeTimer->SetInterval(ChangeDelay);
    FChangeTimer->SetEnabled(true);
}
