/*
 * Shows the user's notes one desktop at a time, as icons in a grid of sectors or as a sortable
 * table, and turns menu, key, mouse and drop commands into calls on the notes controller. Both
 * views keep note IDs, and handlers look the note up again through FNotes. SetDesktopMode clears
 * both views, switches desktop and mode, and fills the visible one through RefreshNotes, where
 * changes announced by the controller arrive too. Position changes are gathered into one posted
 * message that HandleMessage turns into a store. FTabsReloading keeps tab changes made by the code
 * from being taken for the user's.
 */
#include "ZUD/Marks/FormNotepad.h"

#include "SDK/Controls/HelpSystem.h"

#include "ZUD/Marks/Data/NoteShellLink.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/DesktopControl.h"
#include "ZUD/Marks/NoteIcons.h"
#include "ZUD/Marks/WTTabBar.h"
#include "ZUD/UIServices/KYTManager.h"
#include "platform/Messages.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screen.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QDateTime>
#include <QDir>
#include "platform/ui/FileDialogs.h"
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr Integer kNotepadWidth = 786;
constexpr Integer kNotepadHeight = 573;
constexpr TColor kNotepadViewColor = 0xF3FFFF;
// In column 0 this role holds the note's ID, by which rows are matched to notes; in column 1 the
// same role holds whether the alarm picture was shown when the row was last filled.
constexpr int kNoteIDRole = Qt::UserRole + 1;
// The archive query stops reading once this number of rows has been taken.
constexpr size_t kArchiveItemsShown = 10;
const QString kNotepadSection = QStringLiteral("FormNotepad");

// The index in this array and the next one is the colour byte handed to SetFocusedColor and
// CreateNote, so the captions must stay in the order of the colour values.
const char *const kColorCaptions[] = {"Синий", "Желтый", "Зеленый", "Красный", "Белый"};
const char *const kCreateCaptions[] = {"Заметку синего цвета", "Заметку желтого цвета", "Заметку зеленого цвета",
                                       "Заметку красного цвета", "Заметку белого цвета"};
// The index is cast straight to TNoteColumns here and for the table's columns below, so both
// arrays must follow the order of that enumeration, as must the widths.
const char *const kSortCaptions[] = {"названию", "дате создания", "дате изменения", "дате напоминания", "размеру"};
const char *const kColumnCaptions[] = {"Название", "Создана", "Изменена", "Напомнить", "Размер"};
// The date columns hold a short date with its time ("06.01.10  12:00") whole.
const int kColumnWidths[] = {250, 100, 100, 100, 70};

// Note times are seconds counted from kNoteTimeBase. Zero stands for "no date" and gives an empty
// text, so that a note without a reminder does not show the base date itself.
QString NoteTimeText(Cardinal aNoteTime)
{
    if (aNoteTime == 0)
        return QString();
    // The short friendly form the other lists show ("hh:nn", "Вчера hh:nn", "dd.mm  hh:nn").
    return DateTimeToFriendlyText(UTCUnixToLocalDateTime(kNoteTimeBase + aNoteTime), false);
}

// Packs the ID into the pointer-sized data field of a desktop item. The result is a number in
// disguise and must not be dereferenced; DataNoteID turns it back. Keeping the ID instead of the
// note means that an item which outlives its note yields a failed lookup, not a dangling pointer.
void *NoteData(Cardinal aID)
{
    return reinterpret_cast<void *>(static_cast<std::uintptr_t>(aID));
}

Cardinal DataNoteID(const void *aData)
{
    return static_cast<Cardinal>(reinterpret_cast<std::uintptr_t>(aData));
}

// Appends an item to aParent and returns it, so that callers can keep the ones whose state changes
// at popup.
TMenuItem *AddItem(TComponent *aOwner, TMenuItem *aParent, const QString &aCaption, std::intptr_t aTag,
                   std::function<void()> aClick)
{
    auto *item = new TMenuItem(aOwner);
    item->SetCaption(aCaption);
    item->Tag = aTag;
    // Separators and submenu headings pass nullptr for the click; their OnClick stays unset
    // instead of wrapping an empty function, which would throw when called.
    if (aClick)
        item->OnClick = [click = std::move(aClick)](TComponent *) { click(); };
    aParent->Add(item);
    return item;
}

// TColor keeps red in the lowest byte and blue in the third, the reverse of the usual RGB
// notation. For kNotepadViewColor, 0xF3FFFF, this gives red 255, green 255 and blue 243, a pale
// yellow.
QColor BgrColor(TColor aColor)
{
    return QColor(aColor & 0xFF, (aColor >> 8) & 0xFF, (aColor >> 16) & 0xFF);
}

} // namespace

// ---------------------------------------------------------------- free functions

QString GetNoteColumnText(const TOneNote &aNote, TNoteColumns aColumn)
{
    // The same texts fill the table cells; sorting does not use them but compares the raw values
    // in CompareNotesForSort, since "10 KB" and "9 KB" would sort wrongly as text.
    switch (aColumn) {
    case ncCaption:
        return aNote.Caption();
    case ncDateAdd:
        return NoteTimeText(aNote.GetDateAdd10());
    case ncDateMod:
        return NoteTimeText(aNote.DateMod10());
    case ncDateRemind:
        return NoteTimeText(aNote.DateRemind());
    case ncSize:
        return FormatFileSize(aNote.Size());
    }
    return QString();
}

// Returns -1, 0 or 1. Equal values are decided by the note ID, so the order stays the same from
// one refresh to the next. The direction turns the tie-break as well: two notes of equal size with
// IDs 7 and 9 compare as -1, and with direction -1 that becomes 1, so 9 comes first. A direction
// of 0 counts as ascending.
int CompareNotesForSort(const TOneNote &aLeft, const TOneNote &aRight, TNoteColumns aColumn, int aDirection)
{
    auto cmp = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
    int result = 0;
    switch (aColumn) {
    case ncCaption:
        result = QString::localeAwareCompare(aLeft.Caption().toLower(), aRight.Caption().toLower());
        // The locale comparison promises just a sign, not a size, so it is reduced to the same
        // three values as the other columns give.
        result = result < 0 ? -1 : (result > 0 ? 1 : 0);
        break;
    case ncDateAdd:
        // The result stays 0, so this column is ordered by the ID comparison below.
        break;
    case ncDateMod:
        result = cmp(aLeft.DateMod10(), aRight.DateMod10());
        break;
    case ncDateRemind:
        result = cmp(aLeft.DateRemind(), aRight.DateRemind());
        break;
    case ncSize:
        result = cmp(aLeft.Size(), aRight.Size());
        break;
    }
    if (result == 0)
        result = cmp(aLeft.ID(), aRight.ID());
    return result * (aDirection < 0 ? -1 : 1);
}

// ---------------------------------------------------------------- the table

class TBgImageListView : public TWinControl
{
public:
    explicit TBgImageListView(TComponent *aOwner) : TWinControl(aOwner) {}
    // Null until CreateWidget has run. BuildViews uses the result without a check, right after
    // giving the list its parent.
    QTreeWidget *Tree() const { return FTree; }
    // A key the tree gets first; the handler sets the flag when it took the key.
    TEvent<QKeyEvent *, bool &> OnTreeKey;
    // The point is in screen coordinates, ready for a popup menu.
    TEvent<QPoint> OnTreeContext;
    // With an item the point is left empty. A null item means a double click on free space, and
    // then the point is in the coordinates of the tree's viewport.
    TEvent<QTreeWidgetItem *, QPoint> OnTreeDblClick;

protected:
    // Wraps the tree in the plain widget of the base class, with a layout that keeps it filling
    // the host. The tree is a child of the host and is freed with it; the connections use the tree
    // as their context, so they end at the same time.
    QWidget *CreateWidget() override
    {
        QWidget *host = TWinControl::CreateWidget();
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        FTree = new TTree(this, host);
        layout->addWidget(FTree);
        FTree->setRootIsDecorated(false);
        FTree->setFrameShape(QFrame::NoFrame);
        FTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        FTree->setContextMenuPolicy(Qt::CustomContextMenu);
        // Lets Qt measure one row instead of all of them, which holds because the rows have one
        // line of text and icons of one size.
        FTree->setUniformRowHeights(true);
        FTree->header()->setSectionsClickable(true);
        // Just the arrow is switched on. The tree's own sorting stays off, because SortTable
        // orders the rows by the notes' values and would otherwise be undone.
        FTree->header()->setSortIndicatorShown(true);
        QPalette pal = FTree->palette();
        pal.setColor(QPalette::Base, BgrColor(kNotepadViewColor));
        FTree->setPalette(pal);
        // Qt gives this position relative to the viewport, not to the tree with its header, so the
        // viewport has to do the mapping; mapping through the tree would shift the menu by the
        // header's height.
        QObject::connect(FTree, &QTreeWidget::customContextMenuRequested, FTree, [this](const QPoint &aAt) {
            if (OnTreeContext)
                OnTreeContext(FTree->viewport()->mapToGlobal(aAt));
        });
        QObject::connect(FTree, &QTreeWidget::itemDoubleClicked, FTree, [this](QTreeWidgetItem *aItem, int) {
            if (OnTreeDblClick)
                OnTreeDblClick(aItem, QPoint());
        });
        return host;
    }

private:
    // A subclass is needed for two things the tree's signals do not offer: seeing a key before the
    // tree acts on it, and a double click where there is no item.
    class TTree : public QTreeWidget
    {
    public:
        TTree(TBgImageListView *aOwner, QWidget *aParent) : QTreeWidget(aParent), FOwner(aOwner) {}

    protected:
        // A key the handler took does not reach QTreeWidget, so Enter or Space does not also
        // trigger the tree's own action on the current row.
        void keyPressEvent(QKeyEvent *aEvent) override
        {
            bool taken = false;
            if (FOwner->OnTreeKey)
                FOwner->OnTreeKey(aEvent, taken);
            if (taken)
                return;
            QTreeWidget::keyPressEvent(aEvent);
        }
        void mouseDoubleClickEvent(QMouseEvent *aEvent) override
        {
            // Free space is reported from here and ends here; a click on a row goes on to the base
            // class, which emits itemDoubleClicked. Each double click is thus reported once.
            if (!itemAt(aEvent->position().toPoint()) && FOwner->OnTreeDblClick) {
                FOwner->OnTreeDblClick(nullptr, aEvent->position().toPoint());
                return;
            }
            QTreeWidget::mouseDoubleClickEvent(aEvent);
        }

    private:
        TBgImageListView *FOwner;
    };
    QTreeWidget *FTree = nullptr;
};

// ---------------------------------------------------------------- the window

TFormNotepad::TFormNotepad(TComponent *aOwner, TControlNotepad *aNotes) : TForm(aOwner), FNotes(aNotes)
{
    Name = QStringLiteral("FormNotepad");
    SetCaption(QStringLiteral("Заметки"));
    // Sizes are written for 96 pixels per inch and scaled from there; the lower limit of 1 guards
    // against a screen that reports zero. At 144 the width of 786 becomes 786 * 144 / 96 = 1179.
    // These bounds are the defaults, set before the stored settings are restored below.
    const Integer ppi = std::max<Integer>(1, Screen().PixelsPerInch());
    SetBounds(Left(), Top(), MulDiv(kNotepadWidth, ppi, 96), MulDiv(kNotepadHeight, ppi, 96));
    SetBorderWidth(MulDiv(4, ppi, 96));
    // The window lays itself out for the screen's density by hand; its text follows it.
    Font().SetHeight(MulDiv(Font().Height(), ppi, 96));
    KeyPreview = true;
    HelpContext = RegisterHelpContext(QStringLiteral("::/3.Application_Notes/3.Note_window.htm"),
                                      QStringLiteral("::/3.Application_Notes/Title_3.htm"), true, 0, hftChm);
    // Made before BuildViews, which hands this list to the desktop control.
    FRes32 = new TResourceImages(this, MulDiv(32, ppi, 96), true, true);
    LoadLargeNotePictures();
    // The alignment is changed after the note pictures are in and before the alarm picture is
    // first asked for, whose clock sits in the lower left corner. The index is not kept here; the
    // drawing code asks for it by the same name.
    FRes32->ResDrawAlign = rdaLeftBottom;
    FRes32->GetImageIndex(QStringLiteral("BTN_ALARMS"), 1);
    // Paired with the release in the destructor.
    AcquireResourceImages(16);
    FBuffer = std::make_unique<TNoteDesktopBuffer>(this, FNotes);
    // The order matters: the header and the views attach the menus made here, and the views'
    // selection handler uses the buttons made by BuildHeader.
    BuildMenus();
    BuildHeader();
    BuildViews();
    // The reminder blink follows the program's one blink clock (WM_NOTEPAD_REMIND_BLINK).
    // It runs while a reminder is due (the controller's last reminder check says so).
    FRemindBlink = std::make_unique<TSyncWndBlink>(Handle());
    FRemindBlink->SetEnabled(FNotes && FNotes->RemindBlinking());
    OnClose = [this](TComponent *aSender, TCloseAction &aAction) { FormClose(aSender, aAction); };
    // A failure with the settings is logged and the window still opens.
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->RestoreObjectSettings(this, kNotepadSection);
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFormNotepad settings"), std::current_exception());
    }
    // At this point no desktop is active, so this just creates the tabs. SetDesktopMode then finds
    // the default desktop's tab among them and selects it; the other way round there would be no
    // tab to select.
    RebuildTabs();
    TNoteDesktop *def = FNotes ? FNotes->Desktops().DefDesktop() : nullptr;
    if (def)
        SetDesktopMode(def->FActiveMode == tdmReport ? tdmReport : tdmSectors, def);
    // Comes last, so that full screen is laid over the normal bounds restored above.
    if (NotepadStoredFullScreen())
        SetFullScreen(true);
    Log(QStringLiteral("FormNotepad created"), 0, LogClassOf<TFormLogObject>());
}

TFormNotepad::~TFormNotepad()
{
    // A desk freed full screen (the user changed) takes its tray icon with it.
    if (FFullScreen)
        ShowDeskTrayIcon(false);
    // The blink clock was given this window's handle, so it stops before the window is taken
    // apart.
    FRemindBlink.reset();
    // The desktop control belongs to this form and is freed after this body has run. Its callback
    // captures the form, so it is cut off first and cannot reach back into a half-destroyed
    // window.
    if (FDesktopControl)
        FDesktopControl->Model().OnStoreDeskPosition = nullptr;
    ReleaseResourceImages(16);
    Log(QStringLiteral("FormNotepad destroyed"), 0, LogClassOf<TFormLogObject>());
}

void TFormNotepad::LoadLargeNotePictures()
{
    // The strips are drawn for 16 pixels; the large pictures come from their vector
    // drawings at the list's size (the small cell scaled up when there is none).
    const Integer size = FRes32->ImageSize();
    for (const bool attention : {false, true})
        for (int c = 0; c < 5; ++c) {
            // With FRes32 the index refers to the large list; further down the same call with
            // nullptr gives the index in the small list. A picture the large list lacks is
            // skipped.
            const Integer index = GetNoteColorImageIndex(c, attention, FRes32);
            if (index < 0)
                continue;
            // For colour 3 the names are "ZZZ_NOTE_C3" and, for a note that wants attention,
            // "ZZZ_NOTE_CA3".
            const QString name = (attention ? QStringLiteral("ZZZ_NOTE_CA") : QStringLiteral("ZZZ_NOTE_C")) + QString::number(c);
            QByteArray svg = LoadResourceData(name, QStringLiteral("BITMAP_SVG"));
            QBuffer buffer(&svg);
            QImageReader reader(&buffer, "svg");
            reader.setScaledSize(QSize(size, size));
            QImage picture = reader.read();
            // A missing or unreadable drawing gives a null image, and the enlarged small picture
            // takes its place.
            if (picture.isNull()) {
                const QImage small = GetResourceImageList16(16)->GetImage(GetNoteColorImageIndex(c, attention, nullptr));
                picture = small.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
            // The picture is replaced under its existing index, so indexes handed out for note
            // colours stay valid.
            if (!picture.isNull())
                FRes32->ImageList()->Replace(index, picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
}

// Null until BuildViews has made the list.
QTreeWidget *TFormNotepad::ListView() const
{
    return FListView ? FListView->Tree() : nullptr;
}

void TFormNotepad::BuildMenus()
{
    pMenuCreate = new TPopupMenu(this);
    // The loop variable is captured by value; each item keeps the colour it was made with.
    for (int c = 0; c < 5; ++c)
        AddItem(this, pMenuCreate->Items(), QString::fromUtf8(kCreateCaptions[c]), c,
                [this, c] { CreateNote(static_cast<Byte>(c)); });
    AddItem(this, pMenuCreate->Items(), QStringLiteral("-"), 0, nullptr);
    AddItem(this, pMenuCreate->Items(), QStringLiteral("Стол заметок"), 0, [this] { CreateDesktop(); });
    BuildViewMenu();
    BuildNoteMenu();
    BuildDeskMenu();
}

void TFormNotepad::BuildViewMenu()
{
    pMenuViewStyle = new TPopupMenu(this);
    TMenuItem *root = pMenuViewStyle->Items();
    // The null desktop means "stay on the active one and change just the view".
    FmiSectors = AddItem(this, root, QStringLiteral("Сектора"), 1, [this] { SetDesktopMode(tdmSectors, nullptr); });
    FmiTable = AddItem(this, root, QStringLiteral("Таблица"), 2, [this] { SetDesktopMode(tdmReport, nullptr); });
    AddItem(this, root, QStringLiteral("-"), 0, nullptr);
    FmiSortMenu = AddItem(this, root, QStringLiteral("Сортировать по..."), 0, nullptr);
    for (int i = 0; i < 5; ++i)
        FSortItems.push_back(AddItem(this, FmiSortMenu, QString::fromUtf8(kSortCaptions[i]), i + 1,
                                     [this, i] { SortBy(static_cast<TNoteColumns>(i)); }));
    AddItem(this, root, QStringLiteral("-"), 0, nullptr);
    FmiReverse = AddItem(this, root, QStringLiteral("Обратный порядок сортировки"), 0, [this] { ReverseSort(); });
    // Checks, captions and enabled states are not kept current between openings; they are worked
    // out when the menu pops up.
    pMenuViewStyle->OnPopup = [this](TComponent *aSender) { ViewMenuPopup(aSender); };
}

void TFormNotepad::BuildNoteMenu()
{
    pMenuNote = new TPopupMenu(this);
    TMenuItem *root = pMenuNote->Items();
    FmiOpen = AddItem(this, root, QStringLiteral("Открыть"), 0, [this] { OpenSelected(); });
    FmiOpen->SetDefault(true);
    FmiOpenLocation = AddItem(this, root, QStringLiteral("Открыть папку файла"), 0, [this] { OpenLocation(); });
    FmiCopyLink = AddItem(this, root, QStringLiteral("Копировать ссылку"), 0, [this] { CopyLink(); });
    FmiCopy = AddItem(this, root, QStringLiteral("Копировать"), 0, [this] { FBuffer->FillBuffer(ndboCopy); });
    FmiCopy->SetShortCut(ShortCut('C', ssCtrl));
    FmiCut = AddItem(this, root, QStringLiteral("Вырезать"), 1, [this] { FBuffer->FillBuffer(ndboCut); });
    FmiCut->SetShortCut(ShortCut('X', ssCtrl));
    // Pasted notes get cells in the view, so their positions are put down for storing afterwards,
    // as in ViewKey, which handles the same keys.
    FmiPaste = AddItem(this, root, QStringLiteral("Вставить"), 2, [this] {
        FBuffer->PasteBuffer();
        PostStorePositions();
    });
    FmiPaste->SetShortCut(ShortCut('V', ssCtrl));
    FmiDelete = AddItem(this, root, QStringLiteral("Удалить"), 0, [this] { DeleteSelected(); });
    AddItem(this, root, QStringLiteral("-"), 0, nullptr);
    for (int c = 0; c < 5; ++c)
        FColorItems.push_back(AddItem(this, root, QString::fromUtf8(kColorCaptions[c]), c,
                                      [this, c] { SetFocusedColor(static_cast<Byte>(c)); }));
    AddItem(this, root, QStringLiteral("-"), 0, nullptr);
    // Has no action of its own. FillArchiveMenu fills it anew at each popup and hides it when
    // there is nothing to list.
    FmiNoteArchive = AddItem(this, root, QStringLiteral("Архив"), 0, nullptr);
    FmiLauncher = AddItem(this, root, QStringLiteral("Создать ярлык..."), 0, [this] { CreateLauncher(); });
    pMenuNote->OnPopup = [this](TComponent *) { PrepareNoteMenu(); };
}

void TFormNotepad::BuildDeskMenu()
{
    pMenuDesk = new TPopupMenu(this);
    TMenuItem *root = pMenuDesk->Items();
    FmiRenameDesk = AddItem(this, root, QStringLiteral("Переименовать"), 0, [this] { RenameDesktop(); });
    AddItem(this, root, QStringLiteral("-"), 0, nullptr);
    AddItem(this, root, QStringLiteral("Создать стол заметок"), 0, [this] { CreateDesktop(); });
    AddItem(this, root, QStringLiteral("-"), 0, nullptr);
    FmiDeleteDesk = AddItem(this, root, QStringLiteral("Удалить"), 0, [this] { DeleteDesktop(); });
    // The popup handler also records which tab was clicked; renaming and deleting rely on it
    // having run.
    pMenuDesk->OnPopup = [this](TComponent *aSender) { DeskMenuPopup(aSender); };
}

void TFormNotepad::BuildHeader()
{
    const Integer ppi = std::max<Integer>(1, Screen().PixelsPerInch());
    auto px = [ppi](Integer aValue) { return MulDiv(aValue, ppi, 96); };
    FTopPanel = new TPanel(this);
    FTopPanel->SetParent(this);
    FTopPanel->SetAlign(alTop);
    FTopPanel->SetHeight(px(24));
    FTopPanel->SetBevelOuter(bvNone);
    FTopPanel->SetCaption(QString());
    BuildFullScreenButton();
    FTabBar = new TWTTabBar(this);
    FTabBar->SetParent(FTopPanel);
    FTabBar->SetAlign(alClient);
    FTabBar->SetCloseButton(false);
    FTabBar->SetPopupMenu(pMenuDesk);
    // Tabs are two pixels lower than the bar whatever the density: a bar of 24 pixels gives tabs
    // of 22.
    FTabBar->OnGetTabHeight = [this](TComponent *, TWTTabBarItem *, TSizeTypes, Integer &aValue) {
        aValue = FTabBar->Height() - 2;
    };
    FTabBar->OnTabSelected = [this](TComponent *aSender, TWTTabBarItem *aTab) { TabSelected(aSender, aTab); };
    FTabBar->OnTabMoved = [this](TComponent *aSender, TWTTabBarItem *aTab) { TabMoved(aSender, aTab); };
    FTabBar->OnDragOver = [this](TComponent *s, TComponent *src, Integer x, Integer y, TDragState st, bool &a) {
        TabDragOver(s, src, x, y, st, a);
    };
    FTabBar->OnDragDrop = [this](TComponent *s, TComponent *src, Integer x, Integer y) { TabDragDrop(s, src, x, y); };

    panelHeader = new TPanel(this);
    panelHeader->SetParent(this);
    panelHeader->SetAlign(alTop);
    panelHeader->SetHeight(px(30));
    panelHeader->SetBevelOuter(bvNone);
    panelHeader->SetCaption(QString());
    TCustomImageList *images16 = GetResourceImageList16(16);
    bCreate = new TWTSplitButton(this);
    bCreate->SetParent(panelHeader);
    bCreate->SetCaption(QStringLiteral("Создать"));
    bCreate->SetImages(images16);
    bCreate->SetImageIndex(GetNoteColorImageIndex(ncBlue, false, nullptr));
    bCreate->SetImageIndexOverload(GetResourceImageIndex(QStringLiteral("MARK_UNDER"), 0, 16));
    bCreate->SetDropDownMenu(pMenuCreate);
    // The header is laid out by hand with gaps of 4: this button ends at 4 + 96 = 100, the next
    // starts at 104 and ends at 174, the search button starts at 178. A changed width has to be
    // carried through to the buttons on its right.
    bCreate->SetBounds(px(4), px(3), px(96), px(24));
    bCreate->OnClick = [this](TComponent *) { CreateNote(ncBlue); };
    // This button and the next start hidden, but SelectionChanged sets their state without a
    // check, so they must exist before the views can report a selection.
    sbOpenNote = new TWTSpeedButton(this);
    sbOpenNote->SetParent(panelHeader);
    sbOpenNote->SetCaption(QStringLiteral("Открыть"));
    sbOpenNote->SetVisible(false);
    sbOpenNote->OnClick = [this](TComponent *) { OpenSelected(); };
    sbDelNote = new TWTSpeedButton(this);
    sbDelNote->SetParent(panelHeader);
    sbDelNote->SetCaption(QStringLiteral("Удалить"));
    sbDelNote->SetVisible(false);
    sbDelNote->OnClick = [this](TComponent *) { DeleteSelected(); };
    sbViewStyle = new TWTSplitButton(this);
    sbViewStyle->SetParent(panelHeader);
    sbViewStyle->SetCaption(QStringLiteral("Вид"));
    // The whole button opens the menu, which is why no click handler is set.
    sbViewStyle->MainPartIsDropDown = true;
    sbViewStyle->SetDropDownMenu(pMenuViewStyle);
    sbViewStyle->SetBounds(px(104), px(3), px(70), px(24));
    sbSearch = new TWTSpeedButton(this);
    sbSearch->SetParent(panelHeader);
    sbSearch->SetCaption(QStringLiteral("Поиск"));
    sbSearch->SetFlat(true);
    sbSearch->SetBounds(px(178), px(3), px(70), px(24));
    sbSearch->OnClick = [this](TComponent *) { OpenSearch(); };
}

void TFormNotepad::BuildViews()
{
    FListView = new TBgImageListView(this);
    FListView->SetParent(this);
    FListView->SetAlign(alClient);
    QTreeWidget *tree = FListView->Tree();
    tree->setColumnCount(5);
    QStringList headers;
    for (const char *c : kColumnCaptions)
        headers << QString::fromUtf8(c);
    tree->setHeaderLabels(headers);
    const Integer ppi = std::max<Integer>(1, Screen().PixelsPerInch());
    for (int i = 0; i < 5; ++i)
        tree->setColumnWidth(i, MulDiv(kColumnWidths[i], ppi, 96));
    tree->setIconSize(QSize(MulDiv(16, ppi, 96), MulDiv(16, ppi, 96)));
    tree->setFont(Font().ToQFont());
    tree->header()->setFont(Font().ToQFont());
    // A header click does not sort by itself; HeaderClicked changes the column or direction and
    // has the rows put in order.
    QObject::connect(tree->header(), &QHeaderView::sectionClicked, tree, [this](int aSection) { HeaderClicked(aSection); });
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree, [this] { SelectionChanged(); });
    FListView->OnTreeDblClick = [this](QTreeWidgetItem *aItem, QPoint aAt) { ListDblClick(aItem, aAt); };
    FListView->OnTreeContext = [this](QPoint aAt) { pMenuNote->Popup(aAt.x(), aAt.y()); };
    // Translates Qt's key and modifiers into the form ViewKey takes, so that the table and the
    // desktop obey the same keys. ViewKey reports a handled key by setting it to 0.
    FListView->OnTreeKey = [this](QKeyEvent *aEvent, bool &aTaken) {
        Word key = QtKeyToVirtualKey(aEvent->key());
        TShiftState shift = 0;
        if (aEvent->modifiers() & Qt::ShiftModifier)
            shift |= ssShift;
        if (aEvent->modifiers() & Qt::ControlModifier)
            shift |= ssCtrl;
        ViewKey(FListView, key, shift);
        aTaken = key == 0;
    };
    // Both views fill the same client area. SetDesktopMode shows one and hides the other.
    FListView->SetVisible(false);

    FDesktopControl = new TDesktopControl(this);
    FDesktopControl->SetParent(this);
    FDesktopControl->SetAlign(alClient);
    FDesktopControl->SetColor(kNotepadViewColor);
    FDesktopControl->SetImages(FRes32->ImageList());
    // The cells' margins follow the screen's density as the rest of the window does.
    if (const Integer ppi = std::max<Integer>(1, Screen().PixelsPerInch()); ppi != 96) {
        // The margins are scaled first and the cell size is then worked out from them. At 96
        // pixels per inch nothing would change, so the step is left out.
        FDesktopControl->Model().ScaleMetrics(ppi, 96);
        FDesktopControl->Model().UpdateCellSize(false);
    }
    FDesktopControl->SetPopupMenu(pMenuNote);
    // The data is the packed note ID. A note removed in the meantime is not found, and its
    // position is dropped.
    FDesktopControl->Model().OnStoreDeskPosition = [this](void *aData, TDesktopMode aMode, const TDesktopCoord &aCell) {
        if (TOneNote *note = FNotes ? FNotes->Notes().GetNoteByID(DataNoteID(aData)) : nullptr)
            note->SetDeskPosition(aMode, aCell);
    };
    // The picture is worked out when the control asks for it, so a changed colour or link shows up
    // on the next repaint without the item being updated.
    FDesktopControl->OnGetImageIndex = [this](TComponent *, TDesktopItem *aItem) {
        if (TOneNote *note = NoteOf(aItem))
            aItem->SetImageIndex(ImageIndexOf(*note, true));
    };
    FDesktopControl->OnPostDrawItem = [this](TComponent *, TDesktopItem *aItem) {
        TOneNote *note = NoteOf(aItem);
        if (!note || !AlarmShown(*note))
            return;
        // The alarm clock cell (its clock drawn in the lower left corner) over the picture.
        const Integer alarm = FRes32->GetImageIndex(QStringLiteral("BTN_ALARMS"), 1);
        // The overlay is stretched over the whole picture; since the alarm cell holds its clock in
        // one corner, the note stays visible around it.
        const TRect image = FDesktopControl->NormalizeRect(FDesktopControl->ItemImageRect(aItem));
        QPainter *p = FDesktopControl->Canvas().Painter();
        const QImage clock = alarm >= 0 ? FRes32->ImageList()->GetImage(alarm) : QImage();
        if (p && !clock.isNull())
            p->drawImage(QRect(image.Left, image.Top, image.Width(), image.Height()), clock);
    };
    FDesktopControl->OnSelectedItem = [this](TComponent *, TDesktopItem *, bool) { SelectionChanged(); };
    FDesktopControl->OnDblClick = [this](TComponent *aSender) { DesktopDblClick(aSender); };
    FDesktopControl->OnKeyDown = [this](TComponent *aSender, Word &aKey, TShiftState aShift) { ViewKey(aSender, aKey, aShift); };
    FDesktopControl->OnDragOver = [this](TComponent *s, TComponent *src, Integer x, Integer y, TDragState st, bool &a) {
        DesktopDragOver(s, src, x, y, st, a);
    };
    FDesktopControl->OnDragDrop = [this](TComponent *s, TComponent *src, Integer x, Integer y) {
        DesktopDragDrop(s, src, x, y);
    };
    FDropFilesForDesktop = new TIPMFilesAndUrlsCOMDrop(this);
    FDropFilesForDesktop->SetTarget(FDesktopControl);
    // A caption that comes with the drop is passed on for the desktop view; the table's handler
    // below replaces it with an empty one.
    FDropFilesForDesktop->OnDrop = [this](TComponent *, const QStringList &aNames, TPoint aPt, bool aLocal,
                                          const QString &aCaption) { DropLinks(aNames, aPt, aLocal, aCaption); };
    FDropFilesForListView = new TIPMFilesAndUrlsCOMDrop(this);
    FDropFilesForListView->SetTarget(FListView);
    FDropFilesForListView->OnDrop = [this](TComponent *, const QStringList &aNames, TPoint aPt, bool aLocal,
                                           const QString &) { DropLinks(aNames, aPt, aLocal, QString()); };
}

// ---------------------------------------------------------------- desktops and tabs

void TFormNotepad::RebuildTabs()
{
    // The counter stops this method from entering itself and makes TabSelected ignore the
    // selections made below.
    if (FTabsReloading > 0 || !FNotes)
        return;
    ++FTabsReloading;
    TNoteDeskTops &desks = FNotes->Desktops();
    // Tabs are not tied to desktops: their number is adjusted at the end of the bar, then captions
    // and IDs are written afresh by position. With five tabs and three desktops the last two tabs
    // go and the first three are relabelled.
    while (FTabBar->TabCount() > desks.GetCount())
        FTabBar->DeleteTab(FTabBar->Tab(FTabBar->TabCount() - 1));
    while (FTabBar->TabCount() < desks.GetCount())
        FTabBar->AddTab(QString());
    bool activeLive = false;
    for (int i = 0; i < desks.GetCount(); ++i) {
        TNoteDesktop *d = desks.GetNoteDeskTopByIndex(i);
        TWTTabBarItem *tab = FTabBar->Tab(i);
        tab->SetCaption(d->FCaption);
        tab->SetTag(d->FID);
        // Compares the pointers without reading FActiveDesktop, which may point to a desktop that
        // no longer exists after a reload.
        if (d == FActiveDesktop) {
            activeLive = true;
            FTabBar->SetSelectedTab(tab);
        }
    }
    --FTabsReloading;
    // The active desktop is gone from the list, so its pointer is dropped unread and the default
    // desktop takes its place. This waits until the counter is back down and the tabs are up to
    // date, because SetDesktopMode selects a tab.
    if (!activeLive && FActiveDesktop) {
        TNoteDesktop *def = desks.DefDesktop();
        FActiveDesktop = nullptr;
        SetDesktopMode(def->FActiveMode == tdmReport ? tdmReport : tdmSectors, def);
    }
}

// Shows aDesktop, or the active desktop when null, in the given mode. A call with nothing changed
// still empties and refills the view.
void TFormNotepad::SetDesktopMode(TDesktopMode aMode, TNoteDesktop *aDesktop)
{
    if (!FNotes)
        return;
    // There are two views, so a mode other than the table is treated as sectors.
    if (aMode != tdmReport)
        aMode = tdmSectors;
    // Both views are emptied, not just the one about to be shown: lookups such as FindListItem
    // must not find rows left from another desktop or mode.
    FDesktopControl->ClearDesktop();
    FListView->Tree()->clear();
    FDesktopControl->SetVisible(aMode == tdmSectors);
    FListView->SetVisible(aMode == tdmReport);
    FCurrentDesktopMode = aMode;
    if (aDesktop && aDesktop != FActiveDesktop) {
        FActiveDesktop = aDesktop;
        // Selecting the tab would otherwise come back through TabSelected as if the user had
        // clicked it.
        ++FTabsReloading;
        for (Integer i = 0; i < FTabBar->TabCount(); ++i)
            if (FTabBar->Tab(i)->Tag() == aDesktop->FID)
                FTabBar->SetSelectedTab(FTabBar->Tab(i));
        --FTabsReloading;
    }
    if (!FActiveDesktop)
        FActiveDesktop = FNotes->Desktops().DefDesktop();
    // The mode belongs to the desktop and is saved with it, but just when it really changes;
    // moving between tabs writes nothing.
    if (FActiveDesktop->FActiveMode != aMode) {
        FActiveDesktop->FActiveMode = aMode;
        FNotes->SaveDesktops(FActiveDesktop);
    }
    // Sorting belongs to the desktop too, so it is taken over before the refill, whose SortTable
    // uses it. A stored direction of 0 becomes 1.
    FSortColumn = FActiveDesktop->FSortColumn;
    FSortDirection = FActiveDesktop->FSortDirection < 0 ? -1 : 1;
    RefreshAllNotes();
}

void TFormNotepad::TabSelected(TComponent *, TWTTabBarItem *aTab)
{
    // The tab's tag is the desktop's ID. The desktop is looked up anew, and a click on the tab
    // already shown does nothing.
    if (FTabsReloading > 0 || !aTab || !FNotes)
        return;
    TNoteDesktop *d = FNotes->Desktops().GetDesktopByID(static_cast<Integer>(aTab->Tag()));
    if (d && d != FActiveDesktop)
        SetDesktopMode(d->FActiveMode, d);
}

// The order of the desktops is the order of the tags in the desktops object. With tabs 0, 5, 8 and
// the last one dragged to the middle, name is "8" and after is "0"; a tab moved to the front has
// no tab before it, and after stays empty. Loading the desktops again brings their list into the
// new order.
void TFormNotepad::TabMoved(TComponent *, TWTTabBarItem *aTab)
{
    TOnlineObjInfo *obj = FNotes ? FNotes->DesktopsObject() : nullptr;
    if (!aTab || !obj)
        return;
    const Integer index = FTabBar->IndexOf(aTab);
    const QString name = QString::number(aTab->Tag());
    const QString after = index > 0 ? QString::number(FTabBar->Tab(index - 1)->Tag()) : QString();
    obj->BeginUpdate();
    obj->Tags().PutTagAfter(name, after);
    obj->EndUpdate();
    FNotes->LoadDesktops();
}

void TFormNotepad::CreateDesktop()
{
    if (!FNotes)
        return;
    QString name;
    // Both a cancelled dialog and a name of nothing but spaces end the command.
    if (!InputQueryEx(this, QStringLiteral("Новый стол заметок"), QStringLiteral("Введите название"), name)
        || name.trimmed().isEmpty())
        return;
    // Local wall-clock time in seconds: at UTC+3 it is 10800 more than the Unix time. It is the
    // starting value from which GetUniqID derives the new desktop's ID.
    const Int64 now = QDateTime::currentDateTime().toSecsSinceEpoch() + QDateTime::currentDateTime().offsetFromUtc();
    TNoteDesktop *d = FNotes->Desktops().EnsureDesktopByID(FNotes->Desktops().GetUniqID(now), name);
    d->FCaption = name;
    FNotes->SaveDesktops(d);
    // The tab has to exist before SetDesktopMode looks for it by ID.
    RebuildTabs();
    SetDesktopMode(d->FActiveMode, d);
}

void TFormNotepad::DeskMenuPopup(TComponent *)
{
    // The menu can be opened over a tab that is not the active one, so the tab under the popup
    // point is remembered for RenameDesktop and DeleteDesktop. Beside the tabs there is none, and
    // both commands are hidden.
    const TPoint at = FTabBar->ScreenToClient(pMenuDesk->PopupPoint);
    FMenuTab = FTabBar->TabAt(at.X, at.Y);
    TNoteDesktop *d = FMenuTab && FNotes ? FNotes->Desktops().GetDesktopByID(static_cast<Integer>(FMenuTab->Tag())) : nullptr;
    FmiRenameDesk->SetVisible(d != nullptr);
    FmiDeleteDesk->SetVisible(d != nullptr);
    // ID 0 is the default desktop. It can be renamed but not deleted, as the other code falls back
    // on it.
    const bool isDefault = d && d->FID == 0;
    FmiDeleteDesk->SetEnabled(d && !isDefault);
    FmiDeleteDesk->SetCaption(d && !isDefault ? QStringLiteral("Удалить \"%1\"").arg(d->FCaption) : QStringLiteral("Удалить"));
}

void TFormNotepad::RenameDesktop()
{
    TNoteDesktop *d = FMenuTab && FNotes ? FNotes->Desktops().GetDesktopByID(static_cast<Integer>(FMenuTab->Tag())) : nullptr;
    if (!d)
        return;
    QString name = d->FCaption;
    if (!InputQueryEx(this, QStringLiteral("Переименовать"), QStringLiteral("Укажите новое название"), name))
        return;
    // A blank name is accepted in one case: for the default desktop while its caption differs from
    // DefaultDesktopCaption(). The blank is then saved and the desktops are loaded again before
    // the tabs are rebuilt.
    if (name.trimmed().isEmpty() && (d->FID != 0 || d->FCaption == DefaultDesktopCaption()))
        return;
    d->FCaption = name;
    FNotes->SaveDesktops(d);
    if (name.trimmed().isEmpty())
        FNotes->LoadDesktops();
    RebuildTabs();
}

void TFormNotepad::DeleteDesktop()
{
    TNoteDesktop *d = FMenuTab && FNotes ? FNotes->Desktops().GetDesktopByID(static_cast<Integer>(FMenuTab->Tag())) : nullptr;
    // Repeats the menu's rule for the default desktop, so the method does not depend on the item
    // having been disabled.
    if (!d || d->FID == 0)
        return;
    // A desktop that still holds notes is not deleted. It is brought into view first, so the user
    // sees the notes he is asked to move or delete.
    if (FNotes->Notes().CountByDeskID(d->FID) >= 1) {
        SetDesktopMode(d->FActiveMode, d);
        ShowMessageDlgEx(this, QStringLiteral("Удалите или переместите заметки стола"), mtInformation, MsgDlgBtn(mbOK),
                         false, true);
        return;
    }
    if (ShowMessageDlgEx(this, QStringLiteral("Удалить стол \"%1\"?").arg(d->FCaption), mtConfirmation, mbYesNo, false,
                         true)
        != mrYes)
        return;
    TNoteDesktop *def = FNotes->Desktops().DefDesktop();
    // The window leaves the desktop before it is deleted; otherwise FActiveDesktop would point to
    // a freed object.
    if (d == FActiveDesktop)
        SetDesktopMode(def->FActiveMode, def);
    // Rebuilding removes surplus tabs, and the remembered one may be among them.
    FMenuTab = nullptr;
    FNotes->DeleteDesktop(d);
    RebuildTabs();
}

// ---------------------------------------------------------------- showing notes

TOneNote *TFormNotepad::NoteOf(const TDesktopItem *aItem) const
{
    // Null for an empty item, without a controller, and for an item whose note no longer exists;
    // callers test for that instead of assuming a note.
    return aItem && FNotes ? FNotes->Notes().GetNoteByID(DataNoteID(aItem->Data())) : nullptr;
}

TDesktopItem *TFormNotepad::FindDesktopItem(Cardinal aID) const
{
    for (Integer i = 0; i < FDesktopControl->ItemsCount(); ++i)
        if (DataNoteID(FDesktopControl->GetItem(i)->Data()) == aID)
            return FDesktopControl->GetItem(i);
    return nullptr;
}

QTreeWidgetItem *TFormNotepad::FindListItem(Cardinal aID) const
{
    QTreeWidget *tree = FListView->Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, kNoteIDRole).toUInt() == aID)
            return tree->topLevelItem(i);
    return nullptr;
}

void TFormNotepad::RefreshAllNotes()
{
    RefreshNotes({});
}

// Brings the given notes in the view into line with the controller: adds, updates or removes them.
// An empty list means all notes, which is how RefreshAllNotes uses it.
void TFormNotepad::RefreshNotes(const std::vector<Cardinal> &aIDs)
{
    if (!FNotes || !FActiveDesktop)
        return;
    std::vector<Cardinal> ids = aIDs;
    if (ids.empty())
        for (int i = 0; i < FNotes->Notes().Count(); ++i)
            ids.push_back(FNotes->Notes().GetItem(i)->ID());
    // Notes without a usable cell wait here until the others are in place; placed at once, they
    // could take a cell that belongs to a note later in the list.
    std::vector<TOneNote *> unplaced;
    const bool sectors = FCurrentDesktopMode == tdmSectors;
    if (sectors)
        FDesktopControl->BeginUpdate();
    try {
        for (Cardinal id : ids) {
            TOneNote *note = FNotes->Notes().GetNoteByID(id);
            // Three cases leave the view: the note no longer exists, it is deleted, or it lies on
            // another desktop. The ID is enough for the removal, so it works even when there is no
            // note to ask.
            if (!note || !note->IsLive() || note->DesktopID() != FActiveDesktop->FID) {
                RemoveNoteFromView(id);
                // Only a deleted note leaves the buffer: a note cut or copied here stays in
                // it while another desktop is shown, so that it can be pasted there.
                if (note && !note->IsLive())
                    FBuffer->DeleteNoteFromBuffer(note);
                continue;
            }
            const bool shown = sectors ? FindDesktopItem(id) != nullptr : FindListItem(id) != nullptr;
            ShowNoteInView(note, !shown, unplaced);
        }
        for (TOneNote *note : unplaced) {
            // A full desktop grows by two sectors, so there is a free cell for the next item. The
            // coordinates of -1 leave the choice of cell to the control.
            if (FDesktopControl->IsDesktopFull())
                FDesktopControl->SetMaxNumberOfSectors(FDesktopControl->MaxNumberOfSectors() + 2);
            if (TDesktopItem *item = FDesktopControl->AddDesktopItem(-1, -1, -1))
                FillDesktopItem(item, note, false);
        }
    } catch (...) {
        LogException(QStringLiteral("TFormNotepad.RefreshNotes"), std::current_exception());
    }
    // Stands after the catch so that BeginUpdate is matched even when a note failed; without it
    // the control would stay locked against updates.
    if (sectors) {
        FDesktopControl->EndUpdate();
        FDesktopControl->CompactSectors();
        FDesktopControl->Invalidate();
    } else {
        SortTable();
    }
    // Items may have gone together with their selection, so the buttons are brought up to date.
    SelectionChanged();
}

// Tries both views, since an ID is in at most the one being shown. Deleting a tree item takes it
// out of its tree, and deleting null does nothing.
void TFormNotepad::RemoveNoteFromView(Cardinal aID)
{
    if (TDesktopItem *item = FindDesktopItem(aID))
        FDesktopControl->DeleteItem(item);
    delete FindListItem(aID);
}

void TFormNotepad::ShowNoteInView(TOneNote *aNote, bool aIsNew, std::vector<TOneNote *> &aUnplaced)
{
    if (FCurrentDesktopMode == tdmReport) {
        // A new row goes to the end of the table; RefreshNotes sorts the rows once after the whole
        // batch.
        QTreeWidgetItem *item = aIsNew ? new QTreeWidgetItem(FListView->Tree()) : FindListItem(aNote->ID());
        FillListItem(item, aNote);
        return;
    }
    if (!aIsNew) {
        FillDesktopItem(FindDesktopItem(aNote->ID()), aNote, true);
        return;
    }
    const TDesktopCoord cell = aNote->Cell();
    // A negative coordinate means the note has no place yet. It is handed back to RefreshNotes,
    // which places it after the others.
    if (cell.Sector < 0 || cell.Row < 0 || cell.Column < 0) {
        aUnplaced.push_back(aNote);
        return;
    }
    // Sectors count from 0, so a note stored in sector 4 needs at least 5 of them. The desktop is
    // enlarged before the cell is tested, or a valid place would be rejected.
    if (FDesktopControl->MaxNumberOfSectors() < cell.Sector + 1)
        FDesktopControl->SetMaxNumberOfSectors(cell.Sector + 1);
    // The stored cell is used if it exists in the grid and nobody holds it. Otherwise the note
    // gets a cell of the control's choosing, so two notes with the same stored place both stay
    // visible.
    TDesktopItem *item = FDesktopControl->IsSectorPosValid(cell) && FDesktopControl->IsSectorPosFree(cell)
                             ? FDesktopControl->AddDesktopItem(cell.Sector, cell.Row, cell.Column)
                             : nullptr;
    if (!item) {
        if (FDesktopControl->IsDesktopFull())
            FDesktopControl->SetMaxNumberOfSectors(FDesktopControl->MaxNumberOfSectors() + 2);
        item = FDesktopControl->AddDesktopItem(-1, -1, -1);
    }
    if (item)
        FillDesktopItem(item, aNote, false);
}

// aPlace is true for an item already on the desktop, whose note may have been given another cell.
// A newly added item passes false: it may stand in a substitute cell and must not be pulled back
// to the occupied one.
void TFormNotepad::FillDesktopItem(TDesktopItem *aItem, TOneNote *aNote, bool aPlace)
{
    if (!aItem)
        return;
    aItem->SetCaption(aNote->Caption());
    aItem->SetData(NoteData(aNote->ID()));
    aItem->SetImageIndex(ImageIndexOf(*aNote, true));
    const TDesktopCoord cell = aNote->Cell();
    // An unchanged or invalid cell causes no move, so a refresh leaves the item where it is.
    if (aPlace && FDesktopControl->IsSectorPosValid(cell) && !SameDesktopCoord(cell, aItem->DesktopCoord()))
        FDesktopControl->MoveItemAtPos(aItem, cell);
    FDesktopControl->RepaintItem(aItem);
}

void TFormNotepad::FillListItem(QTreeWidgetItem *aItem, TOneNote *aNote)
{
    if (!aItem)
        return;
    aItem->setData(0, kNoteIDRole, aNote->ID());
    for (int c = 0; c < 5; ++c)
        aItem->setText(c, GetNoteColumnText(*aNote, static_cast<TNoteColumns>(c)));
    aItem->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    TCustomImageList *list = GetResourceImageList16(16);
    QImage pic = list ? list->GetImage(ImageIndexOf(*aNote, false)) : QImage();
    if (!pic.isNull() && AlarmShown(*aNote)) {
        const QImage alarm = list->GetImage(GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 2, 16));
        // QImage copies its pixels on the first write, so the alarm is painted on this row's
        // picture and not on the one shared through the list. The painter ends with this block,
        // before the picture is turned into an icon.
        QPainter p(&pic);
        if (!alarm.isNull())
            p.drawImage(QRect(QPoint(0, 0), pic.size()), alarm);
    }
    aItem->setIcon(0, QIcon(QPixmap::fromImage(pic)));
    aItem->setData(1, kNoteIDRole, AlarmShown(*aNote));
}

Integer TFormNotepad::ImageIndexOf(const TOneNote &aNote, bool aLarge)
{
    TNotePictureKey key;
    key.IsLink = aNote.NoteIsLink();
    key.Link = aNote.LinkRec();
    key.Color = aNote.Color();
    // The list argument decides which list the index is for: FRes32 for the desktop's large
    // pictures, null for the small ones in the table. An index from one must not be used with the
    // other.
    return GetNoteImageIndexEx(key, aNote.Attention() == 1, aLarge ? FRes32 : nullptr);
}

// A reminder still ahead shows a steady alarm, one that is due follows the blink. With a reminder
// at 5000 and the clock at 4000 the alarm is on; at 5000 it is no longer ahead and FBlinkPhase
// decides. Without a clock the time counts as 0, so a set reminder looks like one to come.
bool TFormNotepad::AlarmShown(const TOneNote &aNote) const
{
    if (aNote.DateRemind() == 0 || !FNotes)
        return false;
    const Int64 now = FNotes->NoteClock ? FNotes->NoteClock() : 0;
    if (static_cast<Int64>(aNote.DateRemind()) > now)
        return true;
    return FBlinkPhase;
}

void TFormNotepad::SetBlinkPhase(bool aOn)
{
    FBlinkPhase = aOn;
    UpdateImages();
}

// Runs on each blink, so it touches just the notes with a reminder. The desktop redraws its items,
// while a table row has to be filled again because its alarm is part of the icon.
void TFormNotepad::UpdateImages()
{
    if (!FNotes)
        return;
    if (FCurrentDesktopMode == tdmSectors) {
        for (Integer i = 0; i < FDesktopControl->ItemsCount(); ++i) {
            TDesktopItem *item = FDesktopControl->GetItem(i);
            if (TOneNote *note = NoteOf(item); note && note->DateRemind() != 0)
                FDesktopControl->RepaintItem(item);
        }
        return;
    }
    QTreeWidget *tree = FListView->Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        TOneNote *note = FNotes->Notes().GetNoteByID(item->data(0, kNoteIDRole).toUInt());
        if (note && note->DateRemind() != 0)
            FillListItem(item, note);
    }
}

std::vector<TOneNote *> TFormNotepad::ShownNotes() const
{
    std::vector<TOneNote *> out;
    if (!FNotes)
        return out;
    // Just the current view is read; the other one is empty. Items whose note is gone are left
    // out.
    if (FCurrentDesktopMode == tdmSectors) {
        for (Integer i = 0; i < FDesktopControl->ItemsCount(); ++i)
            if (TOneNote *n = NoteOf(FDesktopControl->GetItem(i)))
                out.push_back(n);
        return out;
    }
    QTreeWidget *tree = FListView->Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (TOneNote *n = FNotes->Notes().GetNoteByID(tree->topLevelItem(i)->data(0, kNoteIDRole).toUInt()))
            out.push_back(n);
    return out;
}

// The notes come in the order the desktop control gives its selection, or from top to bottom in
// the table. The vector is a copy, so callers may change the view while going through it, but the
// pointers hold no longer than the notes do.
std::vector<TOneNote *> TFormNotepad::SelectedNotes() const
{
    std::vector<TOneNote *> out;
    if (!FNotes)
        return out;
    if (FCurrentDesktopMode == tdmSectors) {
        for (Integer i = 0; i < FDesktopControl->SelCount(); ++i)
            if (TOneNote *n = NoteOf(FDesktopControl->GetSelectedItem(i)))
                out.push_back(n);
        return out;
    }
    QTreeWidget *tree = FListView->Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->isSelected())
            if (TOneNote *n = FNotes->Notes().GetNoteByID(tree->topLevelItem(i)->data(0, kNoteIDRole).toUInt()))
                out.push_back(n);
    return out;
}

// The focused note need not be selected; PrepareNoteMenu checks that separately.
TOneNote *TFormNotepad::FocusedNote() const
{
    if (!FNotes)
        return nullptr;
    if (FCurrentDesktopMode == tdmSectors)
        return NoteOf(FDesktopControl->FocusedItem());
    QTreeWidgetItem *item = FListView->Tree()->currentItem();
    return item ? FNotes->Notes().GetNoteByID(item->data(0, kNoteIDRole).toUInt()) : nullptr;
}

void TFormNotepad::SelectionChanged()
{
    const bool any = !SelectedNotes().empty();
    sbOpenNote->SetEnabled(any);
    sbDelNote->SetEnabled(any);
}

// ---------------------------------------------------------------- sorting

void TFormNotepad::SortTable()
{
    if (FCurrentDesktopMode != tdmReport)
        return;
    QTreeWidget *tree = FListView->Tree();
    std::vector<QTreeWidgetItem *> items;
    // Taking a row out of the tree also loses its selection and the current row, so both are noted
    // first and put back at the end.
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    QTreeWidgetItem *current = tree->currentItem();
    while (tree->topLevelItemCount() > 0)
        items.push_back(tree->takeTopLevelItem(0));
    auto noteOf = [this](QTreeWidgetItem *aItem) { return FNotes->Notes().GetNoteByID(aItem->data(0, kNoteIDRole).toUInt()); };
    std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        TOneNote *na = noteOf(a);
        TOneNote *nb = noteOf(b);
        // Rows whose note is gone go to the end. Two such rows compare as equal, which keeps the
        // ordering consistent, as the sort requires.
        if (!na || !nb)
            return na != nullptr;
        return CompareNotesForSort(*na, *nb, FSortColumn, FSortDirection) < 0;
    });
    for (QTreeWidgetItem *item : items)
        tree->addTopLevelItem(item);
    for (QTreeWidgetItem *item : selected)
        item->setSelected(true);
    // NoUpdate moves the current row without touching the selection restored just above.
    if (current)
        tree->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    tree->header()->setSortIndicator(static_cast<int>(FSortColumn),
                                     FSortDirection < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TFormNotepad::StoreSort()
{
    // The sorting is saved when it differs from what the desktop holds, so repeating the same
    // choice writes nothing.
    if (FActiveDesktop
        && (FActiveDesktop->FSortColumn != FSortColumn || FActiveDesktop->FSortDirection != FSortDirection)) {
        FActiveDesktop->FSortColumn = FSortColumn;
        FActiveDesktop->FSortDirection = FSortDirection;
        if (FNotes)
            FNotes->SaveDesktops(FActiveDesktop);
    }
    if (FCurrentDesktopMode == tdmSectors)
        PostStorePositions();
    else
        SortTable();
}

// Choosing the current column again turns the direction round, 1 to -1 and back, with 0 taken as
// the start and going to 1. Another column keeps the direction in use.
void TFormNotepad::SortBy(TNoteColumns aColumn)
{
    if (aColumn == FSortColumn)
        FSortDirection = FSortDirection == 0 ? 1 : -FSortDirection;
    else
        FSortColumn = aColumn;
    StoreSort();
}

void TFormNotepad::ReverseSort()
{
    FSortDirection = FSortDirection < 0 ? 1 : -1;
    StoreSort();
}

// The header moves its arrow by itself on a click. Either branch leads to SortTable while the
// table is shown, which sets the arrow back to the column and direction really in use.
void TFormNotepad::HeaderClicked(int aSection)
{
    if (aSection >= 0 && aSection < 5)
        SortBy(static_cast<TNoteColumns>(aSection));
    else
        SortTable();
}

void TFormNotepad::ViewMenuPopup(TComponent *)
{
    const bool table = FCurrentDesktopMode == tdmReport;
    FmiSectors->SetChecked(!table);
    FmiTable->SetChecked(table);
    FmiSortMenu->SetCaption(table ? QStringLiteral("Сортировать по...") : QStringLiteral("Упорядочить по..."));
    // The check marks the sort column just for the table; in the sector view these items are
    // commands to arrange by something, not a state.
    for (size_t i = 0; i < FSortItems.size(); ++i)
        FSortItems[i]->SetChecked(table && static_cast<size_t>(FSortColumn) == i);
    FmiReverse->SetChecked(FSortDirection == -1);
    FmiReverse->SetEnabled(table);
}

// ---------------------------------------------------------------- the note menu

TOneNote *TFormNotepad::LinkNoteOfSelection(Byte aKind) const
{
    // Returns the selected note if it is the single one and a link of the wanted kind: 1 for a web
    // address, another value for a file. For a file link isUrl is false, so aKind 0 gives false ==
    // false and the note is returned.
    const std::vector<TOneNote *> selected = SelectedNotes();
    if (selected.size() != 1 || !selected.front()->NoteIsLink())
        return nullptr;
    TOneNote *note = selected.front();
    const bool isUrl = note->LinkRec().IsUrl;
    return (aKind == 1) == isUrl ? note : nullptr;
}

void TFormNotepad::PrepareNoteMenu()
{
    const std::vector<TOneNote *> selected = SelectedNotes();
    TOneNote *focused = FocusedNote();
    // The focus can rest on a note that is not selected. Opening, deleting and making a launcher
    // are offered just when both agree, while copying and cutting need no more than some
    // selection.
    const bool focusedSelected = focused && std::find(selected.begin(), selected.end(), focused) != selected.end();
    FmiOpen->SetEnabled(focusedSelected);
    FmiDelete->SetEnabled(focusedSelected);
    FmiLauncher->SetEnabled(focusedSelected);
    FmiCopy->SetEnabled(!selected.empty());
    FmiCut->SetEnabled(!selected.empty());
    FmiPaste->SetEnabled(FBuffer->CanPaste());
    FmiOpenLocation->SetVisible(LinkNoteOfSelection(0) != nullptr);
    FmiCopyLink->SetVisible(LinkNoteOfSelection(1) != nullptr);
    NoteColorItemsPopup(focused, focusedSelected, static_cast<int>(selected.size()));
    // Earlier copies belong to one note, so several selected notes show no archive.
    FillArchiveMenu(selected.size() == 1 ? selected.front() : nullptr);
}

// A link has no colour to choose, so the items disappear for it. The check relies on the items
// standing in the order of the colour values.
void TFormNotepad::NoteColorItemsPopup(TOneNote *aFocused, bool aFocusedSelected, int)
{
    const bool link = aFocused && aFocused->NoteIsLink();
    for (size_t c = 0; c < FColorItems.size(); ++c) {
        FColorItems[c]->SetVisible(!link);
        FColorItems[c]->SetEnabled(aFocusedSelected);
        FColorItems[c]->SetChecked(aFocused && aFocused->Color() == c);
    }
}

void TFormNotepad::FillArchiveMenu(TOneNote *aNote)
{
    FmiNoteArchive->Clear();
    if (aNote && FNotes && FNotes->Bridge()) {
        try {
            std::vector<Cardinal> dates;
            // The rows come newest first, and the callback asks for more as long as it returns
            // true. After the tenth row the test is 10 < 10, so the reading ends with the ten
            // latest copies.
            FNotes->Bridge()->ForEachRow(
                QStringLiteral("SELECT NT_DATEARCH FROM NOTE_ARCHIVE WHERE NT_ID=? ORDER BY NT_DATEARCH DESC"),
                {static_cast<qint64>(aNote->ID())}, [&dates](const TBridgeRow &aRow) {
                    dates.push_back(static_cast<Cardinal>(aRow.GetIntField(0)));
                    return dates.size() < kArchiveItemsShown;
                });
            for (const Cardinal date : dates) {
                const QDateTime when = QDateTime::fromSecsSinceEpoch(kNoteTimeBase + date, QTimeZone::utc());
                // The ID is copied into the click handler instead of the note pointer, as the note
                // may be gone by the time the item is clicked.
                const Cardinal id = aNote->ID();
                TMenuItem *item = AddItem(this, FmiNoteArchive,
                                          QStringLiteral("Копия от ") + when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                                          0, [this, id, date] {
                                              if (FNotes)
                                                  FNotes->OpenNoteByID(id, false, true, date, true);
                                          });
                item->Name = QStringLiteral("miOpenNoteArchByDate_%1_%2").arg(id).arg(date);
            }
        } catch (...) {
            LogException(QStringLiteral("TFormNotepad archive menu"), std::current_exception());
        }
    }
    FmiNoteArchive->SetVisible(FmiNoteArchive->Count() > 0);
}

// ---------------------------------------------------------------- commands

void TFormNotepad::CreateNote(Byte aColor)
{
    if (FNotes && FActiveDesktop)
        FNotes->OnCreateNewNote(aColor, FActiveDesktop->FID, nullptr, nullptr, nullptr, false, QString(), QString());
}

void TFormNotepad::OpenSelected()
{
    if (!FNotes)
        return;
    const std::vector<TOneNote *> selected = SelectedNotes();
    // Goes from the last selected note to the first. A link ends the command, so one command opens
    // at most one link.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        TOneNote *note = *it;
        if (note->NoteIsLink()) {
            FNotes->OpenNoteLink(note);
            return;
        }
        if (FNotes->OpenEditorOf)
            FNotes->OpenEditorOf(note, false, 0, false);
    }
}

void TFormNotepad::DeleteSelected()
{
    if (!FNotes)
        return;
    const std::vector<TOneNote *> selected = SelectedNotes();
    if (selected.empty())
        return;
    const QString question = selected.size() == 1 ? QStringLiteral("Удалить заметку?") : QStringLiteral("Удалить заметки?");
    if (ShowMessageDlgEx(this, question, mtConfirmation, mbYesNo, false, true) != mrYes)
        return;
    // The deletion works from IDs and looks up each note just before deleting it, so a note that
    // disappeared along the way is skipped.
    std::vector<Cardinal> ids;
    for (TOneNote *n : selected)
        ids.push_back(n->ID());
    FNotes->BeginUpdate();
    try {
        for (Cardinal id : ids)
            if (TOneNote *n = FNotes->Notes().GetNoteByID(id))
                FNotes->DeleteNote(n);
    } catch (...) {
        LogException(QStringLiteral("TFormNotepad.DeleteSelected"), std::current_exception());
    }
    // Stands outside the try block, so the update bracket is closed after a failure as well.
    FNotes->EndUpdate();
}

void TFormNotepad::SetFocusedColor(Byte aColor)
{
    TOneNote *note = FocusedNote();
    // Works on the focused note, not the whole selection. Choosing the colour the note already has
    // stores nothing.
    if (!note || !FNotes || note->Color() == aColor)
        return;
    FNotes->BeginUpdate();
    note->SetColor(aColor);
    // The colour is kept in an object of its own, under the note's ID, with a second tag for the
    // link. For note 42 the tags are "42" and "42_as_link"; the second has an empty value when the
    // note is not a link.
    if (TOnlineObjInfo *obj = FNotes->ColorObject()) {
        const QString id = QString::number(note->ID());
        obj->Tags().SetTagCrdValue(id, aColor);
        obj->Tags().SetTagValue(id + QStringLiteral("_as_link"),
                                note->NoteIsLink() ? LinkRecToText(note->LinkRec()) : QString());
    }
    FNotes->EndUpdate();
    // Repainting is enough for the desktop, because its items ask for their picture again when
    // drawn.
    FDesktopControl->Invalidate();
}

void TFormNotepad::OpenLocation()
{
    TOneNote *note = LinkNoteOfSelection(0);
    if (!note || !FNotes)
        return;
    Byte type = 0;
    QString content;
    // The content is read afresh and its type tested again, since the stored note has the final
    // say on whether it holds a link.
    if (!FNotes->ADOGetNoteContent(note->ID(), type, content) || type != kNoteContentLink || content.trimmed().isEmpty())
        return;
    QString path = content.trimmed();
    // An installed route turns the stored path into one that works on this machine; without it the
    // general correction is applied.
    if (TMarksDataServices *set = TMarksDataServices::Current(); set && set->PrepareNoteLinkPath)
        path = set->PrepareNoteLinkPath(path);
    else
        vpnCorrectURL(path);
    // The folder is what comes before the last separator; a path of another system's form
    // (a share name the route did not rewrite) is no folder here.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // In "/srv/docs/plan.txt" the last separator is at 9, which gives "/srv/docs". With no
    // separator, or just one at the very start, the whole path is tried.
    const QString dir = cut > 0 ? path.left(cut) : path;
    if (QDir::isAbsolutePath(dir) && !dir.contains(QLatin1Char('\\')) && QDir(dir).exists()) {
        TKYTManager *manager = AcquireKYTManager();
        manager->OpenUrl(this, dir);
        ReleaseKYTManager();
        return;
    }
    ShowMessageDlgEx(this, QStringLiteral("Папка \"%1\" не найдена").arg(dir), mtError, MsgDlgBtn(mbOK), false, true);
    Log(QStringLiteral("miOpenLocation no dir %1 from filename=%2 note_id=%3").arg(dir, path).arg(note->ID()));
}

// The text goes to the clipboard as stored, trimmed but without the path correction OpenLocation
// applies.
void TFormNotepad::CopyLink()
{
    TOneNote *note = LinkNoteOfSelection(1);
    Byte type = 0;
    QString content;
    if (note && FNotes && FNotes->ADOGetNoteContent(note->ID(), type, content) && type == kNoteContentLink)
        SetClipboardText(content.trimmed());
}

void TFormNotepad::CreateLauncher()
{
    TOneNote *note = FocusedNote();
    TMarksDataServices *set = TMarksDataServices::Current();
    if (!note || !set || !set->CreateNoteLauncher)
        return;
    QString path = NoteShellLinkName(note->Caption()) + QStringLiteral(".desktop");
    // AskLauncherPath, when set, takes the place of the file dialog. Either way path carries the
    // suggested name in and the chosen one out, and a cancelled choice ends the command.
    const bool chosen = AskLauncherPath ? AskLauncherPath(path) : [&] {
        path = AskSaveFileName(Widget(), QStringLiteral("Укажите имя ярлыка"),
                                            QDir::home().filePath(path), QStringLiteral("Ярлык (*.desktop)"));
        return !path.isEmpty();
    }();
    if (!chosen)
        return;
    // The user may type a name without the ending: "plan" becomes "plan.desktop".
    if (!path.endsWith(QStringLiteral(".desktop")))
        path += QStringLiteral(".desktop");
    if (!set->CreateNoteLauncher(path, note->ID(), note->Color()))
        ShowMessageDlgEx(this, QStringLiteral("Не удалось создать ярлык \"%1\"").arg(path), mtError, MsgDlgBtn(mbOK),
                         false, true);
}

void TFormNotepad::MoveSelectedToDesktop(Integer aDesktopID)
{
    if (!FNotes)
        return;
    // The selection is copied before the first move, because moved notes leave the view and the
    // selection shrinks with them.
    const std::vector<TOneNote *> selected = SelectedNotes();
    FNotes->BeginUpdate();
    for (TOneNote *n : selected)
        FNotes->MoveNoteToDesktop(n, aDesktopID);
    FNotes->EndUpdate();
    PostStorePositions();
}

void TFormNotepad::DropLinks(const QStringList &aNames, TPoint aClientPt, bool aLocalFiles, const QString &aCaption)
{
    if (!FNotes || !FActiveDesktop || aNames.isEmpty())
        return;
    // The warning does not stop the drop; links to local files are still created. The window is
    // shown first so that the message has a visible parent.
    if (aLocalFiles) {
        Show();
        ShowMessageDlgEx(this, QStringLiteral("Локальные файлы могут быть недоступны с другого компьютера"), mtWarning,
                         MsgDlgBtn(mbOK), false, true);
    }
    const bool sectors = FCurrentDesktopMode == tdmSectors;
    const QPoint at = aClientPt.ToQPoint();
    // The notes of one drop are created inside a single update bracket, so several names count as
    // one change.
    FNotes->BeginUpdate();
    for (const QString &name : aNames) {
        QString text = name;
        vpnCorrectPasteText(text);
        // The table has no cells, so just the point is passed on.
        if (!sectors) {
            FNotes->OnCreateNewNote(ncBlue, FActiveDesktop->FID, &at, &at, nullptr, true, text, QString());
            continue;
        }
        // Without this a full desktop would have no free cell near the point to offer.
        if (FDesktopControl->IsDesktopFull())
            FDesktopControl->SetMaxNumberOfSectors(FDesktopControl->MaxNumberOfSectors() + 2);
        const TDesktopCoord cell = FDesktopControl->GetClosestCoordToPoint(aClientPt);
        // If the nearest cell is taken, neither point nor cell is given, and the note's place is
        // left open.
        const bool free = FDesktopControl->IsSectorPosFree(cell);
        FNotes->OnCreateNewNote(ncBlue, FActiveDesktop->FID, free ? &at : nullptr, nullptr, free ? &cell : nullptr, true,
                                text, aCaption);
    }
    FNotes->EndUpdate();
    PostStorePositions();
}

void TFormNotepad::OpenSearch()
{
    if (TMarksDataServices *set = TMarksDataServices::Current(); set && set->ShowNoteSearch)
        set->ShowNoteSearch();
}

void TFormNotepad::Beep()
{
    QApplication::beep();
}

void TFormNotepad::RelayoutView()
{
    RefreshAllNotes();
}

// ---------------------------------------------------------------- mouse, keys, drag

void TFormNotepad::ViewKey(TComponent *, Word &aKey, TShiftState aShift)
{
    const bool ctrl = (aShift & ssCtrl) != 0;
    const bool shift = (aShift & ssShift) != 0;
    // The order of the tests matters: Shift+Delete cuts and is tested before plain Delete, whose
    // condition it would satisfy too. The user would then be asked about deleting instead.
    bool taken = true;
    if (aKey == VK_ESCAPE && !ctrl && !shift)
        Close();
    else if ((aKey == VK_RETURN || aKey == VK_SPACE) && !ctrl)
        OpenSelected();
    else if (aKey == VK_DELETE && shift)
        FBuffer->FillBuffer(ndboCut);
    else if (aKey == VK_DELETE && !ctrl)
        DeleteSelected();
    else if (aKey == VK_INSERT && ctrl)
        FBuffer->FillBuffer(ndboCopy);
    else if (aKey == VK_INSERT && shift) {
        FBuffer->PasteBuffer();
        PostStorePositions();
    } else if (ctrl && aKey == 'C')
        FBuffer->FillBuffer(ndboCopy);
    else if (ctrl && aKey == 'X')
        FBuffer->FillBuffer(ndboCut);
    else if (ctrl && aKey == 'V') {
        FBuffer->PasteBuffer();
        PostStorePositions();
    } else if (ctrl && aKey == 'F')
        OpenSearch();
    else
        taken = false;
    // Zero tells the caller that the key is used up; the table's tree then does not get it.
    if (taken)
        aKey = 0;
}

void TFormNotepad::DesktopDblClick(TComponent *)
{
    if (!FNotes || !FActiveDesktop)
        return;
    // The press point is used because the double-click event itself brings no coordinates.
    const TPoint at = FDesktopControl->GetMouseDownPt();
    if (FDesktopControl->GetItemAt(at.X, at.Y)) {
        OpenSelected();
        return;
    }
    if (FDesktopControl->IsDesktopFull())
        FDesktopControl->SetMaxNumberOfSectors(FDesktopControl->MaxNumberOfSectors() + 2);
    const TDesktopCoord cell = FDesktopControl->GetClosestCoordToPoint(at);
    const QPoint pos = at.ToQPoint();
    const bool free = FDesktopControl->IsSectorPosFree(cell);
    FNotes->OnCreateNewNote(ncBlue, FActiveDesktop->FID, free ? &pos : nullptr, nullptr, &cell, false, QString(), QString());
}

// An item opens the selection; free space creates a note there, and then aAt holds the viewport
// point passed on by the tree.
void TFormNotepad::ListDblClick(QTreeWidgetItem *aItem, QPoint aAt)
{
    if (aItem) {
        OpenSelected();
        return;
    }
    if (!FNotes || !FActiveDesktop)
        return;
    FNotes->OnCreateNewNote(ncBlue, FActiveDesktop->FID, &aAt, &aAt, nullptr, false, QString(), QString());
}

// The desktop takes drags from itself alone; files and links from outside arrive through the drop
// targets and DropLinks.
void TFormNotepad::DesktopDragOver(TComponent *, TComponent *aSource, Integer, Integer, TDragState, bool &aAccept)
{
    aAccept = aSource == FDesktopControl && FDesktopControl->Visible();
}

void TFormNotepad::DesktopDragDrop(TComponent *, TComponent *aSource, Integer X, Integer Y)
{
    if (aSource != FDesktopControl)
        return;
    const TPoint press = FDesktopControl->GetMouseDownPt();
    // Every dragged item moves by the distance between press and drop, so a group keeps its shape.
    // Pressed at (100, 80) and dropped at (260, 80), the offset is (160, 0), and an item whose
    // left edge is 90 looks for the cell nearest to 250.
    const QPoint offset(X - press.X, Y - press.Y);
    // The selection is copied first, as moving items could change what the control reports as
    // selected.
    std::vector<TDesktopItem *> items;
    for (Integer i = 0; i < FDesktopControl->SelCount(); ++i)
        items.push_back(FDesktopControl->GetSelectedItem(i));
    FDesktopControl->BeginUpdate();
    for (TDesktopItem *item : items) {
        const TRect r = FDesktopControl->NormalizeRect(FDesktopControl->ItemRect(item));
        const TDesktopCoord cell = FDesktopControl->GetClosestCoordToPoint(Point(r.Left + offset.x(), r.Top + offset.y()));
        // The first item that cannot go to its cell ends the move. Those already moved keep their
        // new places and are stored below.
        if (!FDesktopControl->MoveItemAtPos(item, cell)) {
            Beep();
            break;
        }
    }
    FDesktopControl->EndUpdate();
    FDesktopControl->Invalidate();
    PostStorePositions();
}

void TFormNotepad::TabDragOver(TComponent *, TComponent *aSource, Integer X, Integer Y, TDragState, bool &aAccept)
{
    TWTTabBarItem *tab = FTabBar->TabAt(X, Y);
    // Dropping on the selected tab would move the notes to the desktop they are on, so that tab is
    // refused.
    aAccept = (aSource == FDesktopControl || aSource == FListView) && tab && tab != FTabBar->SelectedTab();
}

void TFormNotepad::TabDragDrop(TComponent *, TComponent *aSource, Integer X, Integer Y)
{
    TWTTabBarItem *tab = FTabBar->TabAt(X, Y);
    // The same test as while dragging, made again because the target is decided by the point of
    // the drop.
    if ((aSource == FDesktopControl || aSource == FListView) && tab && tab != FTabBar->SelectedTab())
        MoveSelectedToDesktop(static_cast<Integer>(tab->Tag()));
}

// ---------------------------------------------------------------- messages and closing

void TFormNotepad::PostStorePositions()
{
    // However many changes ask for it, just one message is under way at a time. Posting lets the
    // current action finish, so the positions are stored once and in their final state.
    if (FStorePosted)
        return;
    FStorePosted = true;
    PostMessage(Handle(), WM_NOTEPAD_STORE_POSITIONS, 0, 0);
}

void TFormNotepad::HandleMessage(TMessage &aMessage)
{
    if (aMessage.Msg == WM_NOTEPAD_STORE_POSITIONS) {
        // Cleared before the storing, so that a change made during it can post a new message
        // instead of being lost.
        FStorePosted = false;
        if (FNotes)
            FNotes->StorePosition();
        return;
    }
    // WndProc lets just two messages through to this method, so what is left is the blink, with
    // the phase in LParam.
    SetBlinkPhase(aMessage.LParam == 1);
}

void TFormNotepad::WndProc(TMessage &aMessage)
{
    // A WParam of 0 means the window loses activation. The message is not used up here and still
    // goes to the form below.
    if (aMessage.Msg == WM_ACTIVATE && FFullScreen)
        DeskActivated(aMessage.WParam != 0);
    if (aMessage.Msg != WM_NOTEPAD_STORE_POSITIONS && aMessage.Msg != WM_NOTEPAD_REMIND_BLINK) {
        TForm::WndProc(aMessage);
        return;
    }
    // A failure in the storing or the blink is logged here and does not escape into the message
    // loop.
    try {
        HandleMessage(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TFormNotepad.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TFormNotepad::FormClose(TComponent *, TCloseAction &aAction)
{
    aAction = caFree;
    // A desk closed full screen opens full screen next time; the bounds kept are the normal ones.
    const bool fullScreen = FFullScreen;
    // Full screen is left before the settings are written, and the remembered flag is stored after
    // the change, so it has the last word.
    SetFullScreen(false);
    StoreFullScreenFlag(fullScreen);
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->StoreObjectSettings(this, kNotepadSection);
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFormNotepad settings"), std::current_exception());
    }
    // A posted store would find no window any more once this one is freed, so pending positions
    // are stored right away.
    if (FStorePosted && FNotes) {
        FStorePosted = false;
        FNotes->StorePosition();
    }
    Log(QStringLiteral("FormNotepad closed"), 0, LogClassOf<TFormLogObject>());
    Hide();
}

// ---------------------------------------------------------------- opening

TFormNotepad *NotepadWindow()
{
    // The window is searched for among the open forms instead of being kept in a variable, so a
    // window that was closed and freed cannot be handed out.
    for (TCustomForm *f : Screen().Forms())
        if (auto *w = dynamic_cast<TFormNotepad *>(f))
            return w;
    return nullptr;
}

// Connects the controller's events to whatever notes window is open at that moment. Each handler
// looks the window up when called and does nothing if there is none, so the window can be opened
// and closed freely while the hooks stay in place. The caller keeps the returned registrations;
// without a controller the set is empty.
THookRegistrations InstallNotepadWindow(TControlNotepad *aNotes)
{
    THookRegistrations hooks;
    if (!aNotes)
        return hooks;
    // The window goes once the notes no longer reach it.
    hooks += THookRegistration([] { delete NotepadWindow(); });
    hooks += InstallHook(aNotes->OnNotesChanged, [](const std::vector<Cardinal> &aIDs) {
        if (TFormNotepad *w = NotepadWindow())
            w->RefreshNotes(aIDs);
    });
    hooks += InstallHook(aNotes->OnDesktopsChanged, [] {
        if (TFormNotepad *w = NotepadWindow())
            w->RebuildTabs();
    });
    hooks += InstallHook(aNotes->SetRemindBlinking, [](bool aOn) {
        if (TFormNotepad *w = NotepadWindow(); w && w->RemindBlink())
            w->RemindBlink()->SetEnabled(aOn);
    });
    // The handler installed earlier is kept and runs first. The window is deleted afterwards
    // because it holds a pointer to one of the user's desktops; deleting null, when no window is
    // open, has no effect.
    auto before = aNotes->BeforeForgetUser;
    hooks += InstallHook(aNotes->BeforeForgetUser, [before] {
        if (before)
            before();
        delete NotepadWindow();
    });
    return hooks;
}
