/*
 * Builds the note search window over a throwaway notes database and returns a picture of it. One
 * routine does the work for both entry points: it fills a database in a temporary folder, loads
 * the notes into a notepad, spreads them over desktops, runs a search and grabs the window. The
 * flag picks between a finished search with its hits and one stopped part way. Window, notepad,
 * bridge and resource images are let go in that order, since each leans on the next.
 */
#include "tools/gallery/GallerySearchNotes.h"

#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/VirtualTrees.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "ZUD/Marks/FormSearchNotes.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Timer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>

namespace kytgallery {

namespace {

// The search window over a dozen notes on two desktops: the hits of "отчёт" listed (one on
// a desktop that no longer exists), or a search over many notes caught half way.
QImage RenderNoteSearch(bool aProgress)
{
    // The services are declared first so that they are destroyed last, after the database and
    // everything built on it.
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TMarksDataServices marksSet;
    QTemporaryDir tmp;
    THistoryDatabase db;
    // The database is declared after the folder, so it is gone before the folder is removed.
    db.OnUserChanged(tmp.path(), 1001, false);
    QImage img;
    {
        TADOSimpleBridge *b = db.Bridge();
        const QStringList captions = {QStringLiteral("Отчёт за ноябрь"), QStringLiteral("Покупки"),
                                      QStringLiteral("Звонки клиентам"), QStringLiteral("Квартальный отчёт для бухгалтерии"),
                                      QStringLiteral("Идеи"), QStringLiteral("Отчёт по складу")};
        // Six notes are enough for the list of hits. The progress picture needs a search that is
        // still running when the bar reaches 900, hence 3000.
        const int count = aProgress ? 3000 : static_cast<int>(captions.size());
        // The captions repeat every six notes: note 6 gets the caption of note 0 again. Note 2 has
        // the searched word only in its content, so that a hit by text is on show beside hits by
        // caption.
        for (int i = 0; i < count; ++i)
            b->ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NT_ID, NT_DATEADD, NT_DATEMOD, NT_STATE, NT_CNTTYPE, NT_SIZE, "
                                         "NT_NAME, NT_LOC_SETTINGS, NT_CONTENT) VALUES (?, ?, ?, 2, 1, 10, ?, '', ?)"),
                          QString(),
                          {100 + i, 100 + i, 100 + i, captions[i % captions.size()],
                           i == 2 ? QStringLiteral("отправить отчёт") : QStringLiteral("текст заметки")});
        TControlNotepad notes;
        notes.SetBridge(b);
        TNoteDesktop *work = notes.Desktops().EnsureDesktopByID(7, QStringLiteral("Работа"));
        // Index 5 goes to desktop 99, which was never created here; the other odd indexes go to
        // the work desktop and the even ones to 0.
        for (int i = 0; i < notes.Notes().Count(); ++i)
            notes.Notes().GetItem(i)->SetDesktopID(i == 5 ? 99 : i % 2 ? work->FID : 0);
        TFormSearchNotes *w = ShowNoteSearch(&notes.Notes(), &notes.Desktops());
        w->eSearch->SetText(QStringLiteral("отчёт"));
        if (aProgress) {
            w->SliceMs = 0;
            // Enter in the edit starts it, as the user does.
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(w->eSearch->Widget(), &key);
            }
            QElapsedTimer clock;
            clock.start();
            // Three ways out: the bar reached 900, the search ended by itself, or 20 seconds
            // passed, so a stalled search cannot hang the run.
            while (w->progressSearch->Position() < 900 && w->Searching() && clock.elapsed() < 20000)
                QApplication::processEvents();
            // Caught there: the slices still due look at nothing more.
            w->NotesPerLook = 0;
        } else {
            // The search goes on in slices run by the event loop, so events must be pumped until
            // it reports its end.
            w->FindNotes(w->eSearch->Text());
            while (w->Searching())
                QApplication::processEvents();
            w->Results()->SetFocusedNode(w->Results()->GetFirst());
            w->Results()->SetSelected(w->Results()->GetFirst(), true);
        }
        QApplication::processEvents();
        img = w->Widget()->grab().toImage();
        // The window holds pointers to the notes and desktops of the local notepad, so it has to
        // go before them.
        delete w;
        notes.SetBridge(nullptr);
    }
    // Runs after the block, when the window that draws with these images no longer exists.
    FreeResourceImages();
    return img;
}

} // namespace

QImage RenderNoteSearchResultsFixture(int aPPI)
{
    (void)aPPI;
    return RenderNoteSearch(false);
}

QImage RenderNoteSearchProgressFixture(int aPPI)
{
    (void)aPPI;
    return RenderNoteSearch(true);
}

} // namespace kytgallery
