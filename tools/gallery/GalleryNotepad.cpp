/*
 * Draws the notepad window over a made-up set of notes into an image, one picture for each page
 * value. RenderNotepad sets up services and a temporary database, fills a note store, opens the
 * window on it, brings it into the state the page asks for and paints the visible windows onto one
 * canvas. The order matters: the bridge is set before notes are added, hooks are installed before
 * the window is shown, and both are let go while the store and database still exist.
 */
#include "tools/gallery/GalleryNotepad.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "ZUD/Marks/DesktopControl.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/Messages.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

// Selects the branches in RenderNotepad: npTable switches to the report mode, npNoteMenu opens the
// popup and its submenu, npFullScreen adds a monitor and a contacts window, and npSectors keeps
// the window's own mode with a second note selected.
enum TNotepadPage { npSectors, npTable, npNoteMenu, npFullScreen };

// Places a top-level widget by its screen position relative to aOrigin: a window at (140, 90) with
// origin (100, 80) is drawn at (40, 10). A null or hidden widget is skipped.
void PaintAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    if (aWidget && aWidget->isVisible())
        aWidget->render(&aPainter, aWidget->geometry().topLeft() - aOrigin);
}

struct TNotepadSample
{
    // One counter both answers NoteClock and stamps the content of each note, so the picture does
    // not follow the real time.
    Int64 Clock = 500000;
    TControlNotepad *Notes;
    TOneNote *Add(const QString &aCaption, Byte aColor, TDesktopCoord aCell, int aSize)
    {
        // Stepping first gives each note its own stamp: the first gets 500001, the fifth 500005.
        ++Clock;
        TOneNote *n = Notes->OnCreateNewNote(aColor, 0, nullptr, nullptr, &aCell, false, QString(), QString());
        // The body is only filler of aSize letters, so the caller sets the content length
        // directly.
        Notes->ADOStoreNoteContent(n, static_cast<Cardinal>(Clock), kNoteContentBBCode, aCaption, QString(aSize, QLatin1Char('x')),
                                   true);
        return n;
    }
};

// The notepad over a sample of notes on two desktops: yellow, green, red and white notes,
// one due reminder (in its shown phase) and one to come, two notes selected.
QImage RenderNotepad(TNotepadPage aPage)
{
    // These services and the database sit outside the inner block so that they outlive the notes
    // and the window that use them.
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TMarksDataServices marksSet;
    QTemporaryDir tmp;
    // Declared after tmp, so it is destroyed before the temporary directory is removed.
    THistoryDatabase db;
    db.OnUserChanged(tmp.path(), 1001, false);
    QImage img;
    {
        TControlNotepad notes;
        notes.SetBridge(db.Bridge());
        TNotepadSample sample{500000, &notes};
        // Captured by reference, so the store sees the clock move as notes are added.
        notes.NoteClock = [&sample] { return sample.Clock; };
        TNoteDesktop *projects = notes.Desktops().EnsureDesktopByID(1500, QStringLiteral("Проекты"));
        projects->FCaption = QStringLiteral("Проекты");
        TOneNote *shop = sample.Add(QStringLiteral("Покупки на неделю"), ncYellow, MakeDesktopCoord(0, 0, 0), 120);
        TOneNote *call = sample.Add(QStringLiteral("Позвонить в банк"), ncRed, MakeDesktopCoord(0, 0, 1), 40);
        TOneNote *plan = sample.Add(QStringLiteral("План отпуска и список вещей в дорогу"), ncGreen, MakeDesktopCoord(0, 1, 0), 2300);
        sample.Add(QStringLiteral("Пароль от Wi-Fi у администратора"), ncWhite, MakeDesktopCoord(0, 1, 2), 75);
        sample.Add(QStringLiteral("Идеи"), ncBlue, MakeDesktopCoord(1, 0, 0), 800);
        // After five notes the clock stands at 500005, so this reminder is at 496405, an hour past
        // due. The next one is at 759205, three days ahead.
        call->SetDateRemind(static_cast<Cardinal>(sample.Clock - 3600));
        plan->SetDateRemind(static_cast<Cardinal>(sample.Clock + 86400 * 3));
        // Twelve archive rows for the shopping note, a day apart, running from 535000000 to
        // 535950400. They are written before the window opens; this is also the note selected on
        // the menu page.
        for (int i = 0; i < 12; ++i)
            db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO NOTE_ARCHIVE (NT_ID, NT_DATEARCH, NT_DATEMOD, NT_STATE, "
                                                   "NT_CNTTYPE, NT_SIZE, NT_NAME, NT_CONTENT) VALUES (?, ?, 1, 2, 1, 1, 'v', 'v')"),
                                    QString(), {static_cast<qint64>(shop->ID()), static_cast<qint64>(535000000 + i * 86400)});
        THookRegistrations notepadHooks = InstallNotepadWindow(&notes);
        TFormNotepad *w = ShowNoteDesktop(&notes);
        // With the blinking off, the phase is set only by the message sent below and cannot change
        // before the painting.
        w->RemindBlink()->SetEnabled(false);
        // Only the position is fixed; the size stays what the form chose.
        w->SetBounds(40, 40, w->Width(), w->Height());
        if (aPage == npTable)
            w->SetDesktopMode(tdmReport, nullptr);
        std::unique_ptr<TForm> contacts;
        if (aPage == npFullScreen) {
            // The desk brought up from the hot bar: the contacts window beside it at the right.
            contacts = std::make_unique<TForm>(nullptr);
            contacts->SetCaption(QStringLiteral("Контакты"));
            contacts->SetColor(clWhite);
            auto *label = new TLabel(contacts.get());
            label->SetParent(contacts.get());
            label->SetCaption(QStringLiteral("Контакты"));
            label->SetBounds(12, 12, 200, 20);
            marksSet.ContactsWindow = [&contacts] { return contacts.get(); };
            // A screen of 800 by 600 points at the density asked for.
            auto screen = std::make_shared<TFixedScreenProvider>();
            TMonitor m;
            // Scales the monitor with the density: 800 by 600 at 96, 1200 by 900 at 144.
            m.BoundsRect = Rect(0, 0, MulDiv(800, Screen().PixelsPerInch(), 96), MulDiv(600, Screen().PixelsPerInch(), 96));
            m.WorkareaRect = m.BoundsRect;
            m.PixelsPerInch = Screen().PixelsPerInch();
            m.Primary = true;
            screen->FMonitors = {m};
            screen->FPixelsPerInch = m.PixelsPerInch;
            // Must be in place before SetFullScreen, so that the window fills this monitor and not
            // the machine's own.
            SetScreenProvider(screen);
            w->SetFullScreen(true);
            const TRect area = w->BoundsRect();
            const Integer ppi = Screen().PixelsPerInch();
            // For an area of 800 by 600 at 96 this gives left 616, top 100, width 176 and height
            // 440, leaving 8 free at the right and 60 below.
            contacts->SetBounds(area.Right - MulDiv(184, ppi, 96), area.Top + MulDiv(100, ppi, 96), MulDiv(176, ppi, 96),
                                area.Height() - MulDiv(160, ppi, 96));
            ShowNoteDesktop(&notes, true);
        }
        QApplication::processEvents();
        SendMessage(w->Handle(), WM_NOTEPAD_REMIND_BLINK, 0, 1);
        TDesktopControl *desk = w->DesktopControl();
        std::vector<QWidget *> windows{w->Widget()};
        if (contacts)
            windows.push_back(contacts->Widget());
        TPopupMenuWindow *menu = nullptr;
        TPopupMenuWindow *sub = nullptr;
        if (aPage == npTable) {
            QTreeWidget *tree = w->ListView();
            // Rows count from zero, so this is the second row, both selected and current.
            tree->topLevelItem(1)->setSelected(true);
            tree->setCurrentItem(tree->topLevelItem(1));
        } else {
            for (Integer i = 0; i < desk->ItemsCount(); ++i) {
                TDesktopItem *item = desk->GetItem(i);
                // The data pointer carries the note's ID as a number. It is not an address and
                // must not be dereferenced.
                const Cardinal id = static_cast<Cardinal>(reinterpret_cast<std::uintptr_t>(item->Data()));
                // The sectors page selects two notes, the other desktop pages only the shopping
                // note. The last argument is true for the shopping note alone.
                if (id == shop->ID() || (aPage == npSectors && id == plan->ID()))
                    desk->Model().SelectItem(item, true, true, id == shop->ID());
            }
        }
        QApplication::processEvents();
        if (aPage == npNoteMenu) {
            const TPoint at = desk->ClientToScreen(Point(60, 60));
            w->NoteMenu()->PopupComponent = desk;
            w->NoteMenu()->Popup(at.X, at.Y);
            menu = w->NoteMenu()->Window();
            if (menu) {
                // The archive row is selected first because OpenSubMenu takes no row of its own.
                menu->Select(menu->RowOf(w->ArchiveMenuItem()));
                menu->OpenSubMenu(false);
                sub = menu->SubMenuWindow();
            }
        }
        QApplication::processEvents();
        // The picture covers the union of the main window, menu and submenu. The full-screen page
        // gets no margin, so it shows exactly the window's area; the others get 8 pixels of
        // desktop colour around them.
        QRect area = w->Widget()->geometry();
        if (menu)
            area |= menu->Widget()->geometry();
        if (sub)
            area |= sub->Widget()->geometry();
        if (aPage != npFullScreen)
            area.adjust(-8, -8, 8, 8);
        img = QImage(area.size(), QImage::Format_ARGB32);
        img.fill(QColor(0x3A, 0x6E, 0xA5));
        QPainter p(&img);
        // The painting order is the stacking order: later windows cover earlier ones.
        PaintAt(p, w->Widget(), area.topLeft());
        if (menu)
            PaintAt(p, menu->Widget(), area.topLeft());
        if (sub)
            PaintAt(p, sub->Widget(), area.topLeft());
        if (contacts)
            PaintAt(p, contacts->Widget(), area.topLeft());
        p.end();
        if (menu)
            w->NoteMenu()->CloseMenu();
        if (contacts)
            w->SetFullScreen(false);
        // Taken down before the block ends: the hooks refer to notes, and ContactsWindow refers to
        // the local contacts pointer.
        notepadHooks.Reset();
        marksSet.ContactsWindow = nullptr;
        notes.SetBridge(nullptr);
    }
    // Waits for the inner block to end, when the controls that draw with these images are gone.
    FreeResourceImages();
    return img;
}

} // namespace

// The density comes from Screen(), so aPPI is not read; the same holds for the three functions
// below.
QImage RenderNotepadSectorsFixture(int aPPI)
{
    (void)aPPI;
    return RenderNotepad(npSectors);
}

QImage RenderNotepadTableFixture(int aPPI)
{
    (void)aPPI;
    return RenderNotepad(npTable);
}

QImage RenderNotepadNoteMenuFixture(int aPPI)
{
    (void)aPPI;
    return RenderNotepad(npNoteMenu);
}

QImage RenderNotepadFullScreenFixture(int aPPI)
{
    (void)aPPI;
    return RenderNotepad(npFullScreen);
}

} // namespace kytgallery
