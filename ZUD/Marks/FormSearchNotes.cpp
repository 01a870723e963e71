/*
 * Runs a modeless search over the user's notes and lists the hits in a tree from which a note can
 * be opened. The work is cut into short timer slices on the thread of the window, so typing,
 * scrolling and stopping stay possible while it runs. A click on the search button creates the
 * search object, the timer feeds it and adds hits, and one common ending restores the button, the
 * tree and the progress bar. Rows hold note ids rather than pointers, and each use looks the note
 * up again in the list given at initialisation. That initialisation must come before the first
 * search.
 */
#include "ZUD/Marks/FormSearchNotes.h"

#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "SDK/Tree/VirtualTrees.h"
#include "SDK/ui/SafeFocus.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "ZUD/Marks/Data/NoteSearch.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/NoteIcons.h"
#include "ZUD/UIServices/FormScaling.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timer.h"
#include "platform/ui/WinMessages.h"

#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace {

constexpr Integer kSearchClientWidth = 365;
constexpr Integer kSearchClientHeight = 205;
// The background of the result list: a pale yellow.
constexpr TColor kResultsColor = static_cast<TColor>(0xF3FFFF);

// The node's data slot holds the id itself, widened to pointer size by SearchSlice, so the value
// must never be dereferenced. A node without data gives 0.
Cardinal NodeNoteID(TBaseVirtualTree *aTree, PVirtualNode aNode)
{
    void **data = aTree->GetNodeData<void *>(aNode);
    return data ? static_cast<Cardinal>(reinterpret_cast<std::uintptr_t>(*data)) : 0;
}

// A height of 0 leaves the panel's own height alone, which suits alClient, where the alignment
// decides the size.
TPanel *MakePanel(TWinControl *aParent, TAlign aAlign, Integer aHeight)
{
    auto *p = new TPanel(aParent);
    p->SetParent(aParent);
    p->SetAlign(aAlign);
    if (aHeight > 0)
        p->SetHeight(aHeight);
    p->ShowCaption = false;
    p->SetBevelOuter(bvNone);
    return p;
}

TWTButton *MakeButton(TWinControl *aParent, const QString &aName, const QString &aCaption, Integer aLeft, Integer aTop)
{
    auto *b = new TWTButton(aParent);
    b->Name = aName;
    b->SetParent(aParent);
    b->SetBounds(aLeft, aTop, 75, 25);
    b->SetCaption(aCaption);
    return b;
}

} // namespace

// ---------------------------------------------------------------- the window

TFormSearchNotes::TFormSearchNotes(TComponent *aOwner) : TForm(aOwner)
{
    Name = QStringLiteral("FormSearchNotes");
    SetCaption(QStringLiteral("Поиск по заметкам"));
    SetBorderStyle(bsDialog);
    // Lets the form see keys before the focused control does, so FormKeyDown gets Escape from the
    // edit and the tree alike.
    KeyPreview = true;
    Font().SetName(QStringLiteral("MS Sans Serif"));
    Font().SetHeight(-11);
    SetClientSize(kSearchClientWidth, kSearchClientHeight);
    BuildControls();
    CreateResultsTree();
    // The timer has no owner and belongs to the unique_ptr alone. It stays off until FindNotes has
    // a search for it to drive.
    FSliceTimer = std::make_unique<TTimer>(nullptr);
    FSliceTimer->SetEnabled(false);
    FSliceTimer->SetInterval(1);
    FSliceTimer->OnTimer = TNotifyEvent(FLifetime, this, &TFormSearchNotes::SearchSlice);
    OnKeyDown = TKeyEvent(FLifetime, this, &TFormSearchNotes::FormKeyDown);
    OnActivate = TNotifyEvent(FLifetime, this, &TFormSearchNotes::FormActivate);
    OnClose = TCloseEvent(FLifetime, this, &TFormSearchNotes::FormClose);
    Log(QStringLiteral("FormSearchNotes created"), 0, LogClassOf<TFormLogObject>());
    // FitResultColumns returns at once while this flag is set, so it has to be clear before the
    // window is used.
    FHeaderUpdating = false;
    ApplyFormDPI(this);
}

// The handlers bound through FLifetime are cut off first, then the timer goes, then the search
// that its slices use. The images are released only if InitFormSearchNotes managed to acquire
// them, which keeps the two calls paired.
TFormSearchNotes::~TFormSearchNotes()
{
    FLifetime.Close();
    FSliceTimer.reset();
    FSearch.reset();
    if (FResImages)
        ReleaseResourceImages(16);
}

// The positions here are unscaled design values. InitFormSearchNotes later places the search row
// and the bottom buttons anew from the real panel widths.
void TFormSearchNotes::BuildControls()
{
    pnlTop = MakePanel(this, alTop, 35);
    eSearch = new TFSEdit(pnlTop);
    eSearch->Name = QStringLiteral("eSearch");
    eSearch->SetParent(pnlTop);
    eSearch->SetBounds(8, 8, 265, 19);
    eSearch->SetColor(pnlTop->Color());
    eSearch->SetTabOrder(0);
    eSearch->OnKeyDown = TKeyEvent(FLifetime, this, &TFormSearchNotes::SearchKeyDown);
    btnSearch = MakeButton(pnlTop, QStringLiteral("btnSearch"), QStringLiteral("Поиск"), 288, 5);
    btnSearch->OnClick = TNotifyEvent(FLifetime, this, &TFormSearchNotes::btnSearchClick);

    pnlControl = MakePanel(this, alBottom, 35);
    bOk = MakeButton(pnlControl, QStringLiteral("bOk"), QStringLiteral("Выбрать"), 100, 5);
    bOk->OnClick = TNotifyEvent(FLifetime, this, &TFormSearchNotes::bOkClick);
    bCancel = MakeButton(pnlControl, QStringLiteral("bCancel"), QStringLiteral("Закрыть"), 185, 5);
    bCancel->OnClick = TNotifyEvent([this](TComponent *) { Close(); });

    pnlProgress = MakePanel(this, alBottom, 24);
    pnlProgress->SetBevelInner(bvLowered);
    pnlProgress->SetBorderWidth(3);
    pnlProgress->SetVisible(false);
    progressSearch = new TProgressBar(pnlProgress);
    progressSearch->SetParent(pnlProgress);
    progressSearch->SetAlign(alClient);
    progressSearch->SetMax(100);

    pnlResult = MakePanel(this, alClient, 0);
    pnlResult->SetBevelOuter(bvLowered);
}

void TFormSearchNotes::CreateResultsTree()
{
    FvtreeResults = new TVirtualStringTree(pnlResult);
    TVirtualStringTree *t = FvtreeResults;
    t->Name = QStringLiteral("FvtreeResults");
    t->SetParent(pnlResult);
    t->SetBounds(1, 1, 363, 109);
    t->SetAlign(alClient);
    t->SetBorderStyle(bsNone);
    t->SetColor(kResultsColor);
    t->Header().SetOptions(hoColumnResize | hoDrag);
    t->Header().SetAutoSizeIndex(0);
    // These are only starting widths, as FitResultColumns replaces them for resizable columns.
    // Column 0 shows the note's caption and column 1 the desktop it lies on.
    for (const Integer width : {363, 50}) {
        TVirtualTreeColumn *c = t->Header().Columns().Add();
        c->SetWidth(width);
    }
    t->TreeOptions().SetPaintOptions(toShowButtons | toShowDropmark | toThemeAware);
    t->TreeOptions().SetSelectionOptions(toFullRowSelect);
    t->TreeOptions().SetMiscOptions(t->TreeOptions().MiscOptions() & ~(toEditOnClick | toToggleOnDblClick));
    // Without automatic sorting the hits stay in the order in which the search delivers them.
    t->TreeOptions().SetAutoOptions(t->TreeOptions().AutoOptions() & ~toAutoSort);
    t->TreeOptions().SetStringOptions(toSaveCaptions);
    t->SetTabOrder(0);
    t->OnGetText = [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType, QString &aText) {
        aText.clear();
        TOneNote *note = NoteOf(aNode);
        if (!note)
            return;
        if (aColumn == 0)
            aText = note->Caption();
        else if (aColumn == 1 && FDesktopList)
            if (TNoteDesktop *desk = FDesktopList->GetDesktopByID(note->DesktopID()))
                aText = desk->FCaption;
    };
    // An index of -1 means no picture. Only column 0 has one, which is why FitResultColumns adds
    // the image width to that column alone.
    t->OnGetImageIndex = [this](TBaseVirtualTree *, PVirtualNode aNode, TVTImageKind aKind, TColumnIndex aColumn, bool &,
                                Integer &aIndex) {
        aIndex = -1;
        TOneNote *note = NoteOf(aNode);
        if (aColumn != 0 || !note || !FResImages || (aKind != ikNormal && aKind != ikSelected))
            return;
        TNotePictureKey key;
        key.IsLink = note->NoteIsLink();
        key.Link = note->LinkRec();
        key.Color = note->Color();
        aIndex = GetNoteImageIndexEx(key, false, FResImages);
    };
    t->OnFocusChanged = [this](TBaseVirtualTree *, PVirtualNode, TColumnIndex) { UpdateSelectButton(); };
    t->OnNodeDblClick = [this](TBaseVirtualTree *, const THitInfo &aHit) { OpenNode(aHit.HitNode); };
    t->OnKeyDown = TKeyEvent(FLifetime, this, &TFormSearchNotes::TreeKeyDown);
    t->OnResize = TNotifyEvent([this](TComponent *) { FitResultColumns(); });
    // Column widths are measured from the rows on screen, so scrolling other rows into view calls
    // for a new fit just as resizing does.
    t->OnScroll = TNotifyEvent([this](TComponent *) { FitResultColumns(); });
}

void TFormSearchNotes::InitFormSearchNotes(TNoteList *aList, TNoteDeskTops *aDeskList)
{
    // Both pointers are kept as they are and not owned. The list is used on every row lookup, so
    // it must live as long as the window uses it.
    FNoteList = aList;
    FDesktopList = aDeskList;
    // The edit's left offset serves as the margin everywhere. With a panel 365 wide, a button 75
    // wide and an offset of 8, the button goes to 365 - 75 - 8 = 282 and the edit gets 282 - 16 =
    // 266, ending at 274, again 8 short of the button.
    btnSearch->SetLeft(pnlTop->Width() - btnSearch->Width() - eSearch->Left());
    eSearch->SetWidth(btnSearch->Left() - 2 * eSearch->Left());
    // A failure to get the pictures is only logged. The window then works without them, since the
    // image handler checks FResImages.
    try {
        FResImages = AcquireResourceImages(16);
        FvtreeResults->SetImages(GetResourceImageList16(16));
    } catch (...) {
        LogException(QStringLiteral("TFormSearchNotes images"), std::current_exception());
    }
    FStopSearch = false;
    CenterControlsRow(10, {bOk, bCancel});
}

// Callers must be ready for nullptr: there may be no node or no list, and a note can change or go
// between the search and the click.
TOneNote *TFormSearchNotes::NoteOf(PVirtualNode aNode) const
{
    if (!aNode || !FNoteList)
        return nullptr;
    return FNoteList->GetNoteByID(NodeNoteID(FvtreeResults, aNode));
}

std::vector<Cardinal> TFormSearchNotes::ResultIDs() const
{
    std::vector<Cardinal> ids;
    for (PVirtualNode n = FvtreeResults->GetFirst(); n; n = FvtreeResults->GetNextSibling(n))
        ids.push_back(NodeNoteID(FvtreeResults, n));
    return ids;
}

bool TFormSearchNotes::Searching() const
{
    return FSearch != nullptr;
}

// During a search this is the live counter. Afterwards it is the figure EndSearch saved before
// dropping the search object.
int TFormSearchNotes::ContentsRead() const
{
    return FSearch ? FSearch->ContentsRead() : FLastContentsRead;
}

void TFormSearchNotes::GoOnTop()
{
    // A hidden window gets its normal state before it is shown. A visible one is changed only when
    // minimised, so a maximised window stays maximised.
    if (!Visible()) {
        SetWindowState(wsNormal);
        Show();
    } else if (WindowState() == wsMinimized) {
        SetWindowState(wsNormal);
    }
    if (QWidget *w = Widget()) {
        w->raise();
        w->activateWindow();
    }
    UpdateSelectButton();
    FitResultColumns();
}

// ---------------------------------------------------------------- searching

void TFormSearchNotes::btnSearchClick(TComponent *)
{
    // Tag is the button's mode: 0 starts a search, 1 stops the running one. Enter in the search
    // box comes through here too, so a second Enter stops the search.
    if (btnSearch->Tag == 0) {
        btnSearch->Tag = 1;
        btnSearch->SetCaption(QStringLiteral("Стоп"));
        FindNotes(eSearch->Text());
        // FindNotes may decline, for example on empty text. No slice would then ever reset the
        // button, so it is done here.
        if (!FSearch)
            ResetSearchState();
    } else {
        // Stops before the next note; the hits so far stay.
        FStopSearch = true;
        if (FSearch)
            EndSearch();
        else
            ResetSearchState();
    }
    UpdateSelectButton();
}

void TFormSearchNotes::ResetSearchState()
{
    btnSearch->Tag = 0;
    btnSearch->SetCaption(QStringLiteral("Поиск"));
    FStopSearch = false;
}

void TFormSearchNotes::FindNotes(const QString &aSearchStr)
{
    if (aSearchStr.isEmpty() || !FNoteList || FSearch)
        return;
    if (FStopSearch) {
        ResetSearchState();
        return;
    }
    // Only the search object is set up here; the notes are looked at in SearchSlice, after control
    // has returned to the message loop.
    FSearch = std::make_unique<TNoteSearch>(*FNoteList, aSearchStr);
    // The list shows that a search runs; the stop button keeps its arrow.
    pnlResult->SetCursor(crHourGlass);
    FvtreeResults->Clear();
    // The tree stays in update mode across all slices, and EndSearch makes the matching EndUpdate
    // call.
    FvtreeResults->BeginUpdate();
    progressSearch->SetPosition(0);
    // An empty note list would give a maximum of 0, so at least 1 is used.
    progressSearch->SetMax(std::max(1, FSearch->Count()));
    pnlProgress->SetVisible(true);
    FSliceTimer->SetEnabled(true);
}

// Each tick handles batches of NotesPerLook notes until SliceMs has passed. The clock is read
// after a batch, so a tick makes at least one step forward and may overrun by the length of one
// batch. The next tick goes on where the search object stopped.
void TFormSearchNotes::SearchSlice(TComponent *)
{
    if (!FSearch)
        return;
    try {
        QElapsedTimer clock;
        clock.start();
        while (!FSearch->Finished() && !FStopSearch) {
            // The id is stored directly in the pointer-sized node data, the form that NodeNoteID
            // reads back.
            for (const Cardinal id : FSearch->Step(NotesPerLook))
                FvtreeResults->AddChild(nullptr, reinterpret_cast<void *>(static_cast<std::uintptr_t>(id)));
            progressSearch->SetPosition(FSearch->Done());
            if (clock.elapsed() >= SliceMs)
                break;
        }
    } catch (...) {
        LogException(QStringLiteral("TFormSearchNotes.FindNotes"), std::current_exception());
        // Ending the search here stops the timer, so the failure does not repeat on every tick,
        // and hits already added stay listed.
        EndSearch();
        return;
    }
    if (FSearch->Finished() || FStopSearch)
        EndSearch();
}

// Shared ending for a finished, stopped or failed search. The timer is stopped before the search
// object goes, and the count of contents read is saved while that object still exists.
void TFormSearchNotes::EndSearch()
{
    FSliceTimer->SetEnabled(false);
    if (FSearch) {
        FLastContentsRead = FSearch->ContentsRead();
        progressSearch->SetPosition(progressSearch->Max());
    }
    FSearch.reset();
    ResetSearchState();
    pnlProgress->SetVisible(false);
    if (FvtreeResults->IsUpdating())
        FvtreeResults->EndUpdate();
    // Fitting waits until updating is over and the progress panel is hidden, so it measures the
    // rows area the user will see.
    FitResultColumns();
    pnlResult->SetCursor(crDefault);
    UpdateSelectButton();
}

// ---------------------------------------------------------------- results

void TFormSearchNotes::UpdateSelectButton()
{
    bOk->SetEnabled(FvtreeResults->FocusedNode() || FvtreeResults->GetFirstSelected());
}

// Does nothing for a missing note or one that is not live. A link goes to the controller and is
// skipped when there is none; any other note opens in the note editor.
void TFormSearchNotes::OpenNode(PVirtualNode aNode)
{
    TOneNote *note = NoteOf(aNode);
    if (!note || !note->IsLive())
        return;
    TControlNotepad *notes = FNoteList->Controller();
    if (note->NoteIsLink()) {
        if (notes)
            notes->OpenNoteLink(note);
        return;
    }
    OpenNoteEditor(note, notes, false, 0, false, QString());
}

void TFormSearchNotes::bOkClick(TComponent *)
{
    // The focused row wins over the first selected one. The window closes even if nothing could be
    // opened, whereas Enter or a double click in the tree leaves it open.
    if (FvtreeResults->RootNodeCount() > 0) {
        PVirtualNode node = FvtreeResults->FocusedNode();
        if (!node)
            node = FvtreeResults->GetFirstSelected();
        OpenNode(node);
    }
    Close();
}

// Shares the visible width among the resizable columns by the needs of the rows on screen. Fixed
// columns keep their width, which is taken off first.
void TFormSearchNotes::FitResultColumns()
{
    if (FHeaderUpdating || !FvtreeResults)
        return;
    // Setting widths can bring the tree's resize or scroll handler back here, and the flag makes
    // such a nested call return. Every way out below must clear it, or fitting would stop for
    // good.
    FHeaderUpdating = true;
    TVirtualTreeColumns &columns = FvtreeResults->Header().Columns();
    std::vector<TColumnIndex> fitted;
    Integer available = FvtreeResults->RowsRect().Width();
    for (const TColumnIndex c : columns.GetVisibleColumns()) {
        if (columns[c]->Options() & coResizable)
            fitted.push_back(c);
        else
            available -= columns[c]->Width();
    }
    if (fitted.empty() || available <= 0) {
        FHeaderUpdating = false;
        return;
    }
    // Indexed by column number, not by position in the fitted list, so it has room for the hidden
    // and fixed columns as well.
    std::vector<Integer> needed(static_cast<size_t>(columns.Count()), 0);
    const TRect rows = FvtreeResults->RowsRect();
    const Integer imageWidth = FvtreeResults->Images() ? FvtreeResults->Images()->Width() : 0;
    for (PVirtualNode n = FvtreeResults->TopNode(); n; n = FvtreeResults->GetNextVisible(n)) {
        for (const TColumnIndex c : fitted) {
            const TVirtualTreeColumn *col = columns[c];
            // A negative column margin means that the tree's own margin applies.
            const Integer margin = col->Margin >= 0 ? col->Margin : FvtreeResults->Margin();
            const Integer text = FvtreeResults->GetDisplayRect(n, c, true, true).Width();
            const Integer w = c == 0 ? text + imageWidth + margin + col->Spacing + 2 : text + margin + col->Spacing;
            needed[static_cast<size_t>(c)] = std::max(needed[static_cast<size_t>(c)], w);
        }
        // Stops after the row that reaches the lower edge, so the cost depends on the window
        // height and not on the number of hits.
        if (FvtreeResults->GetDisplayRect(n, NoColumn, false).Bottom >= rows.Bottom)
            break;
    }
    Integer sum = 0;
    TColumnIndex widest = fitted.front();
    for (const TColumnIndex c : fitted) {
        sum += needed[static_cast<size_t>(c)];
        if (needed[static_cast<size_t>(c)] > needed[static_cast<size_t>(widest)])
            widest = c;
    }
    for (const TColumnIndex c : fitted) {
        // Too wide: needs of 400 and 50 in 300 pixels become 400 / 451 * 300 = 266 and 33.
        // Dividing by sum + 1 and cutting the fraction keeps the total below the available width.
        // Enough room: needs of 200 and 50 in 300 leave 50 over, which the widest column takes,
        // giving 250 and 50. Without rows all needs are 0 and the first fitted column is given
        // everything.
        const Integer need = needed[static_cast<size_t>(c)];
        if (sum > available)
            columns[c]->SetWidth(static_cast<Integer>(static_cast<double>(need) / (sum + 1) * available));
        else
            columns[c]->SetWidth(need + (c == widest ? available - sum : 0));
    }
    FHeaderUpdating = false;
}

// ---------------------------------------------------------------- keys, activation, close

void TFormSearchNotes::FormKeyDown(TComponent *, Word &aKey, TShiftState aShift)
{
    // Only a plain Escape closes the window; with a modifier held the key passes on. Setting aKey
    // to 0 marks it as used, here and in the other key handlers.
    if (aKey == VK_ESCAPE && aShift == 0) {
        aKey = 0;
        Close();
    }
}

void TFormSearchNotes::SearchKeyDown(TComponent *, Word &aKey, TShiftState)
{
    if (aKey == VK_RETURN) {
        aKey = 0;
        btnSearchClick(btnSearch);
    } else if (aKey == VK_DOWN && FvtreeResults->RootNodeCount() > 0) {
        aKey = 0;
        // The first row is focused and selected before the tree takes the keyboard, so the arrow
        // keys and Enter have a row to work from.
        PVirtualNode first = FvtreeResults->GetFirst();
        FvtreeResults->SetFocusedNode(first);
        FvtreeResults->SetSelected(first, true);
        SetSafeFocus(FvtreeResults);
    }
}

void TFormSearchNotes::TreeKeyDown(TComponent *, Word &aKey, TShiftState)
{
    PVirtualNode focused = FvtreeResults->FocusedNode();
    // Index counts among siblings, so the test for a missing grandparent limits this to the first
    // top-level row. Up from there returns to the search box, the reverse of Down in
    // SearchKeyDown.
    if (aKey == VK_UP && focused && focused->Index == 0 && !focused->Parent->Parent) {
        aKey = 0;
        SetSafeFocus(eSearch);
    } else if (aKey == VK_RETURN) {
        aKey = 0;
        OpenNode(focused);
    }
}

// Every activation puts the keyboard back in the search box, even if the result list had it
// before.
void TFormSearchNotes::FormActivate(TComponent *)
{
    // A failure to focus is logged by SetSafeFocus and goes no further.
    SetSafeFocus(eSearch);
}

void TFormSearchNotes::FormClose(TComponent *, TCloseAction &aAction)
{
    Log(QStringLiteral("FormSearchNotes closed"), 0, LogClassOf<TFormLogObject>());
    // A running search ends with the window: nothing of it runs after this.
    FSliceTimer->SetEnabled(false);
    FSearch.reset();
    aAction = caFree;
    Hide();
    // The form may still be among the screen's forms after closing. This mark makes
    // NoteSearchWindow pass over it, so the next call to ShowNoteSearch builds a new window.
    FClosed = true;
}

// ---------------------------------------------------------------- the single window

TFormSearchNotes *NoteSearchWindow()
{
    for (TCustomForm *f : Screen().Forms())
        if (auto *w = dynamic_cast<TFormSearchNotes *>(f); w && !w->Closed())
            return w;
    return nullptr;
}

TFormSearchNotes *ShowNoteSearch(TNoteList *aList, TNoteDeskTops *aDeskList)
{
    // When a window is already open it is only brought forward. It keeps the lists it was first
    // given, and the arguments of this call are not used.
    TFormSearchNotes *w = NoteSearchWindow();
    if (!w) {
        w = new TFormSearchNotes(Application().MainForm);
        w->InitFormSearchNotes(aList, aDeskList);
        ScaleFormToCurrentDPI(w);
        Integer left = 0;
        Integer top = 0;
        // Centring needs the final size, so it comes after the scaling.
        CenterInWorkArea(w->Width(), w->Height(), left, top);
        w->SetBounds(left, top, w->Width(), w->Height());
    }
    w->GoOnTop();
    return w;
}

void CloseNoteSearch()
{
    if (TFormSearchNotes *w = NoteSearchWindow()) {
        w->Close();
        if (w->Closed())
            delete w;
    }
}
