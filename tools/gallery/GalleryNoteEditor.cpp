/*
 * Pictures the note editor in three states: the text colour palette open, a text over the size
 * limit, and an archived version. The public functions only choose the state; one shared function
 * creates a yellow note in a temporary history database, opens the editor on it, brings it into
 * the state and paints the open windows into one image. The services and the database outlive the
 * notepad, and the notepad outlives the editor; the teardown at the end keeps to that order.
 */
#include "tools/gallery/GalleryNoteEditor.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/NoteRichEdit.h"
#include "ZUD/UIServices/ChooseColor.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

enum TNoteEditorPage { nepPanel, nepTooBig, nepArchived };

// Unites the windows' screen rectangles and paints each at its offset from the common corner.
// Later ones land on top, so the editor stands before its palette in the list. Null and hidden
// windows count neither for the area nor for the painting.
QImage GrabNoteWindows(const std::vector<QWidget *> &aWindows)
{
    QRect area;
    for (QWidget *w : aWindows)
        if (w && w->isVisible())
            area |= w->geometry();
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&img);
    for (QWidget *w : aWindows)
        if (w && w->isVisible())
            w->render(&p, w->geometry().topLeft() - area.topLeft());
    return img;
}

// The editor of a yellow note: with the formatting bar and the text colour palette open, a
// text over the size limit, or an archived version read-only.
QImage RenderNoteEditor(TNoteEditorPage aPage)
{
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TMarksDataServices marksSet;
    QTemporaryDir tmp;
    THistoryDatabase db;
    db.OnUserChanged(tmp.path(), 1001, false);
    QImage img;
    {
        TControlNotepad notes;
        notes.SetBridge(db.Bridge());
        TOneNote *note = notes.OnCreateNewNote(ncYellow, 0, nullptr, nullptr, nullptr, true, QString(), QStringLiteral("Покупки"));
        const QString text = QStringLiteral("Покупки на неделю\r\n[b]Молоко[/b], хлеб, [i]сыр[/i]\r\n"
                                            "[color=#C00000]Не забыть[/color] [u]кофе[/u] и [s]чай[/s]\r\n"
                                            "[size=16]Подарок Анне[/size] — [bgcolor=#FFFF00]до пятницы[/bgcolor]");
        notes.ADOStoreNoteContent(note, 4000, kNoteContentBBCode, QStringLiteral("Покупки на неделю"), text, true);
        if (aPage == nepArchived) {
            // The archive date 3000 is also what OpenNoteEditor is given below to name this
            // version, so the two have to change together.
            db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO NOTE_ARCHIVE (NT_ID, NT_DATEARCH, NT_DATEMOD, NT_STATE, "
                                                   "NT_CNTTYPE, NT_SIZE, NT_NAME, NT_CONTENT) VALUES (?, 3000, 2000, 2, 1, 9, ?, ?)"),
                                    QString(),
                                    {static_cast<qint64>(note->ID()), QStringLiteral("Покупки"),
                                     QStringLiteral("Покупки\r\n[b]Молоко[/b], хлеб")});
        }
        std::unique_ptr<TFormNewMyNote> form(
            OpenNoteEditor(note, &notes, false, aPage == nepArchived ? 3000 : 0, aPage == nepArchived, QString()));
        QApplication::processEvents();
        std::vector<QWidget *> windows{form->Widget()};
        if (aPage == nepPanel) {
            QTextEdit *edit = form->RichEdit()->Editor();
            QTextCursor c = edit->textCursor();
            // A cursor stands between characters, so 19 to 25 selects six of them. textCursor()
            // returns a copy, which is why it is set back on the editor.
            c.setPosition(19);
            c.setPosition(25, QTextCursor::KeepAnchor);
            edit->setTextCursor(c);
            form->FontColorPicker()->showDropDown();
            QApplication::processEvents();
            if (TFormDropDown *drop = form->FontColorPicker()->DropForm())
                windows.push_back(drop->Widget());
        } else if (aPage == nepTooBig) {
            QTextEdit *edit = form->RichEdit()->Editor();
            QTextCursor end(edit->document());
            end.movePosition(QTextCursor::End);
            // The added letters alone come to kNoteMaxSize, so with the line break and the note's
            // own text the limit is passed however short that text is. The empty format keeps them
            // from taking on the style before them.
            end.insertText(QStringLiteral("\n") + QString(kNoteMaxSize, QLatin1Char('x')), QTextCharFormat());
            form->UpdateSizeDisplay();
            edit->moveCursor(QTextCursor::Start);
        }
        QApplication::processEvents();
        img = GrabNoteWindows(windows);
        // Cleared so that the editor is not closed with its text still marked as changed.
        form->RichEdit()->SetModified(false);
        // Each other editor still listed is deleted at once by its short-lived owner. The
        // fixture's own is left out, because form deletes it next.
        for (TFormNewMyNote *w : NoteEditorWindows())
            if (w != form.get())
                std::unique_ptr<TFormNewMyNote> gone(w);
        form.reset();
        // The bridge comes from db, so the notepad lets go of it while db is still there.
        notes.SetBridge(nullptr);
    }
    FreeResourceImages();
    return img;
}

} // namespace

QImage RenderNoteEditorPanelFixture(int aPPI)
{
    (void)aPPI;
    return RenderNoteEditor(nepPanel);
}

QImage RenderNoteEditorTooBigFixture(int aPPI)
{
    (void)aPPI;
    return RenderNoteEditor(nepTooBig);
}

QImage RenderNoteEditorArchivedFixture(int aPPI)
{
    (void)aPPI;
    return RenderNoteEditor(nepArchived);
}

} // namespace kytgallery
