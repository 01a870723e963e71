/*
 * Lets the user put together an ordered list of catalogue elements, picked from a tree on the left
 * into a list box on the right, with a strip of arrows between them that also works as a splitter.
 * A container reaches the dialog through the factory and its launcher, which keep a single
 * instance in TCatalogViewsDataServices. InitForm must run before the dialog is used: it fills the
 * tree, FList and the box. From then on each edit changes FList and the box together, so that row
 * and list position stay the same. Saving passes the result to FOnDone or else to the container,
 * and closing frees the form.
 */
#include "ZUD/CatalogViews/FormGroupEdit.h"

#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ImageListBox.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

#include <QCursor>
#include <QWidget>

#include <algorithm>

namespace {

// These sizes go into the controls unscaled while the form is built; ApplyFormDPI follows once
// they all exist.
constexpr Integer kClientWidth = 562;
constexpr Integer kClientHeight = 447;
constexpr Integer kBorderWidth = 5;
constexpr Integer kBottomHeight = 28;
constexpr Integer kGeButtonWidth = 65;
constexpr Integer kGeButtonHeight = 22;
constexpr Integer kRightWidth = 300;
constexpr Integer kSplitterWidth = 33;
constexpr Integer kArrowWidth = 23;
constexpr Integer kArrowHeight = 22;

// For InitForm of the launcher, which cannot work without the service set. The other places use
// Current() and accept a null, since they may run when the set is already gone.
TCatalogViewsDataServices &GroupEditSet()
{
    return TCatalogViewsDataServices::Required();
}

// The container's way to the editor: it opens the one dialog, or re-initialises the open
// one, with the favourites of the view's catalogues.
class TGroupEditLauncher : public TOwnElementsEditor
{
public:
    explicit TGroupEditLauncher(TComponent *aOwner) : FOwner(aOwner) {}
    // The dialog's own destructor clears the shared pointer, so nothing is left dangling after the
    // delete. With no dialog open the delete does nothing.
    ~TGroupEditLauncher() override
    {
        // The container goes: so does its editor.
        if (TCatalogViewsDataServices *set = TCatalogViewsDataServices::Current())
            delete set->GroupEdit;
    }
    // Passes no start list and no callback. InitForm of the form therefore reads the favourites
    // through the tree, and saving ends in the container's ProcessChangingOwnList.
    void InitForm(TBaseCatContainer *aContainer, const TOwnElementsEditParams &aParams, bool aShow) override
    {
        // A reference to the shared slot, so the assignment below also publishes the new dialog to
        // GroupEditInstance. FOwner matters only at that moment; a dialog already open keeps the
        // owner it was made with.
        TFormGroupEdit *&editor = GroupEditSet().GroupEdit;
        if (!editor)
            editor = new TFormGroupEdit(FOwner);
        editor->SetCaption(aParams.Caption);
        editor->InitForm(aContainer, CatalogIDsOf(aParams.CataloguesAllowed), CatalogIDsOf(aParams.CataloguesDefault),
                             CatalogIDsOf(aParams.CataloguesShowBtn), aParams.OwnImageIndex, nullptr, TNotifyEvent(), aShow);
    }

private:
    TComponent *FOwner;
};

// Each call makes a new launcher that belongs to the caller, yet all launchers work on the same
// dialog slot.
class TGroupEditFactory : public TOwnElementsEditorFactory
{
public:
    std::unique_ptr<TOwnElementsEditor> MakeOwnElementsEditor(TComponent *aOwner) override
    {
        return std::make_unique<TGroupEditLauncher>(aOwner);
    }
};

} // namespace

// Turns numeric catalogue ids into a set of kinds. An id without a known kind is dropped silently,
// a repeated id sets the same bit again, and an empty vector gives an empty set.
TCatalogIDs CatalogIDsOf(const std::vector<Integer> &aIDs)
{
    TCatalogIDs r;
    for (Integer id : aIDs) {
        TCatalogID kind;
        if (CatalogKindOfID(id, kind))
            r.set(static_cast<size_t>(kind));
    }
    return r;
}

// Null both when there is no service set and when no dialog is open, so callers have to test the
// result.
TFormGroupEdit *GroupEditInstance()
{
    TCatalogViewsDataServices *set = TCatalogViewsDataServices::Current();
    return set ? set->GroupEdit : nullptr;
}

// The factory is a static object that lasts until the program ends; the caller must not delete the
// pointer.
TOwnElementsEditorFactory *GroupEditFactory()
{
    static TGroupEditFactory factory; // static: constant
    return &factory;
}

// Outlives the form, which is freed on every close, because the number is kept in the service set.
// InitForm ignores anything not above 0, so 0 serves as "nothing remembered".
Integer TFormGroupEdit::RememberedRightWidth()
{
    TCatalogViewsDataServices *set = TCatalogViewsDataServices::Current();
    return set ? set->GroupEditRightWidth : 0;
}

TFormGroupEdit::TFormGroupEdit(TComponent *aOwner) : TForm(aOwner)
{
    SetBorderStyle(bsDialog);
    Font().SetName(QStringLiteral("Tahoma"));
    Font().SetHeight(-11);
    // Lets the form's KeyDown see F1 and Escape before the focused tree or list does.
    KeyPreview = true;
    // The border is added on both sides to keep the inner area at full size: 562 + 2 * 5 = 572
    // wide and 447 + 2 * 5 = 457 high.
    SetClientSize(kClientWidth + 2 * kBorderWidth, kClientHeight + 2 * kBorderWidth);
    MakeControls();
    ApplyFormDPI(this);
}

// Clears the shared pointer only if it still names this form, so that another dialog stored there
// would not be lost.
TFormGroupEdit::~TFormGroupEdit()
{
    if (TCatalogViewsDataServices *set = TCatalogViewsDataServices::Current(); set && set->GroupEdit == this)
        set->GroupEdit = nullptr;
    // The tree leaves the container before the form's children go.
    if (FCatTree)
        FCatTree->SetCatalogContainer(nullptr);
    // Gives the pictures back only if MakeControls really acquired them.
    if (FImagesHeld)
        ReleaseResourceImages(16);
}

// Converts a size meant for 96 ppi to the form's resolution: 6 becomes 9 at 144 ppi. A resolution
// that is not positive counts as 96, which leaves the value as it is.
Integer TFormGroupEdit::Scaled(Integer aValue) const
{
    const Integer ppi = PixelsPerInch() > 0 ? PixelsPerInch() : 96;
    return MulDiv(aValue, ppi, 96);
}

// The splitter between the tree and the list, with the arrows that move elements.
void TFormGroupEdit::MakeSplitter(TCustomImageList *images)
{
    // The strip sits inside the right panel, at its left edge. The panel's width thus covers strip
    // and list together, 33 + 267 = 300 at first, and changing that width moves the strip along.
    FPanelSplitter = new TPanel(this);
    FPanelSplitter->Name = QStringLiteral("PanelSplitter");
    FPanelSplitter->SetParent(FPanelRight);
    FPanelSplitter->SetAlign(alLeft);
    FPanelSplitter->SetWidth(kSplitterWidth);
    FPanelSplitter->SetBevelOuter(bvNone);
    FPanelSplitter->SetCaption(QString());
    FPanelSplitter->SetCursor(crHSplit);
    FPanelSplitter->OnMouseDown = TMouseEvent(this, &TFormGroupEdit::SplitterMouseDown);
    FPanelSplitter->OnMouseMove = TMouseMoveEvent(this, &TFormGroupEdit::SplitterMouseMove);
    FPanelSplitter->OnMouseUp = TMouseEvent(this, &TFormGroupEdit::SplitterMouseUp);
    // Makes one arrow button, centred in the strip with (33 - 23) / 2 = 5 pixels on either side.
    // aShift selects the picture within BTN_ARROWS. If the images could not be loaded, the button
    // still works and keeps its hint.
    const auto arrow = [&](const char *aName, Integer aTop, Integer aShift, const QString &aHint) {
        auto *b = new TWTSpeedButton(this);
        b->Name = QString::fromLatin1(aName);
        b->SetParent(FPanelSplitter);
        b->SetBounds((kSplitterWidth - kArrowWidth) / 2, aTop, kArrowWidth, kArrowHeight);
        b->SetFlat(true);
        b->Hint = aHint;
        b->ShowHint = true;
        if (images) {
            b->SetImages(images);
            b->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_ARROWS"), aShift, 16));
        }
        b->OnClick = TNotifyEvent(this, &TFormGroupEdit::sbClick);
        return b;
    };
    FsbTop = arrow("sbTop", 120, 1, QStringLiteral("Выше"));
    FsbRight = arrow("sbRight", 152, 6, QStringLiteral("Добавить в список"));
    FsbLeft = arrow("sbLeft", 184, 7, QStringLiteral("Удалить из списка"));
    FsbBottom = arrow("sbBottom", 216, 0, QStringLiteral("Ниже"));
}

// The list of the chosen elements on the right.
void TFormGroupEdit::MakeList()
{
    FPanelList = new TPanel(this);
    FPanelList->SetParent(FPanelRight);
    FPanelList->SetAlign(alClient);
    FPanelList->SetBevelOuter(bvLowered);
    FPanelList->SetCaption(QString());
    FLBox = new TImageListBox(this);
    FLBox->Name = QStringLiteral("LBox");
    FLBox->SetParent(FPanelList);
    FLBox->SetAlign(alClient);
    FLBox->SetStyle(lbOwnerDrawFixed);
    FLBox->SetItemHeight(18);
    // The box can reorder its rows by dragging; LBoxMoveIndex is what carries such a move over to
    // FList.
    FLBox->SetAllowDragMoving(true);
    FLBox->DragMode = dmAutomatic;
    FLBox->OnKeyDown = TKeyEvent(this, &TFormGroupEdit::LBoxKeyDown);
    FLBox->OnDblClick = TNotifyEvent(this, &TFormGroupEdit::LBoxDblClick);
    FLBox->OnMouseDown = TMouseEvent(this, &TFormGroupEdit::LBoxMouseDown);
    FLBox->OnNotifyMoveIndex = TNotifyMoveIndexEvent(this, &TFormGroupEdit::LBoxMoveIndex);
    FLBox->OnGetImageIndex = TGetImageIndexEvent(this, &TFormGroupEdit::LBoxGetImageIndex);
    FLBox->OnDragOver = TDragOverEvent(this, &TFormGroupEdit::LBoxDragOver);
    FLBox->OnDragDrop = TDragDropEvent(this, &TFormGroupEdit::LBoxDragDrop);
    // Its own reordering drag while it has the focus, a drag of the framework's kind else.
    FLBox->OnEnter = [this](TComponent *) { FLBox->DragMode = dmManual; };
    FLBox->OnExit = [this](TComponent *) { FLBox->DragMode = dmAutomatic; };
}

// Builds every control in code. The right panel has to exist before MakeSplitter and MakeList,
// which put their panels into it, and the list box before the popup menu is attached to it.
void TFormGroupEdit::MakeControls()
{
    TCustomImageList *images = nullptr;
    try {
        AcquireResourceImages(16);
        // Set straight after the acquisition, so that the destructor still releases the images if
        // fetching the list on the next line throws. Either failure is only logged, and the dialog
        // opens without arrow pictures.
        FImagesHeld = true;
        images = GetResourceImageList16(16);
    } catch (...) {
        LogException(QStringLiteral("TFormGroupEdit images"), std::current_exception());
    }

    // The frame round the client area stands for the dialog's border width.
    auto *frame = new TPanel(this);
    frame->SetParent(this);
    frame->SetAlign(alClient);
    frame->SetBevelOuter(bvNone);
    frame->SetCaption(QString());
    frame->SetBorderWidth(kBorderWidth);

    FPanel1 = new TPanel(this);
    FPanel1->Name = QStringLiteral("Panel1");
    FPanel1->SetParent(frame);
    FPanel1->SetAlign(alBottom);
    FPanel1->SetHeight(kBottomHeight);
    FPanel1->SetBevelOuter(bvNone);
    FPanel1->SetCaption(QString());
    const auto button = [this](const char *aName, const QString &aCaption, void (TFormGroupEdit::*aClick)(TComponent *)) {
        auto *b = new TButton(this);
        b->Name = QString::fromLatin1(aName);
        b->SetParent(FPanel1);
        b->SetCaption(aCaption);
        // All three buttons start at left 0; CenterControlsRow in InitForm spreads them. The top
        // is (28 - 22) / 2 + 2 = 5.
        b->SetBounds(0, (kBottomHeight - kGeButtonHeight) / 2 + 2, kGeButtonWidth, kGeButtonHeight);
        b->OnClick = TNotifyEvent(this, aClick);
        return b;
    };
    FsbSave = button("sbSave", QStringLiteral("Сохранить"), &TFormGroupEdit::sbSaveClick);
    FbCancel = button("bCancel", QStringLiteral("Отменить"), &TFormGroupEdit::bCancelClick);
    FHelpButton = button("HelpButton", QStringLiteral("Справка"), &TFormGroupEdit::HelpButtonClick);

    FPanelRight = new TPanel(this);
    FPanelRight->Name = QStringLiteral("PanelRight");
    FPanelRight->SetParent(frame);
    FPanelRight->SetAlign(alRight);
    FPanelRight->SetWidth(kRightWidth);
    FPanelRight->SetBevelOuter(bvNone);
    FPanelRight->SetCaption(QString());

    MakeSplitter(images);
    MakeList();

    FCatTree = new TCatTree(this);
    FCatTree->Name = QStringLiteral("CatTree");
    FCatTree->SetParent(frame);
    FCatTree->SetAlign(alClient);
    FCatTree->OwnShowEditCommand = false;
    TExVSTree *tree = FCatTree->VirtualTree();
    TStringTreeOptions &o = tree->TreeOptions();
    // A double click adds the node to the list, so it must not open or close the node as well.
    o.SetMiscOptions(o.MiscOptions() & ~toToggleOnDblClick);
    o.SetPaintOptions(o.PaintOptions() & ~toShowDropmark);
    o.SetAutoOptions(o.AutoOptions() | toAutoScrollOnExpand);
    // A right click selects the node under the cursor, and the menu commands work on the selected
    // node.
    o.SetSelectionOptions(o.SelectionOptions() | toRightClickSelect);
    // The framework's own drag kind, which brings the tree as aSource to LBoxDragOver and
    // LBoxDragDrop. Both handlers compare against it.
    tree->DragType = dtVCL;
    tree->DragMode = dmAutomatic;
    tree->OnNodeDblClick = TVTNodeClickEvent(this, &TFormGroupEdit::TreeDblClick);
    tree->OnKeyUp = TKeyEvent(this, &TFormGroupEdit::TreeKeyUp);

    // One menu serves the tree and the list box. PopupMenu1Popup decides at each opening which of
    // the two commands applies.
    FPopupMenu1 = new TPopupMenu(this);
    FPopupMenu1->Name = QStringLiteral("PopupMenu1");
    FNAddElement = new TMenuItem(this);
    FNAddElement->Name = QStringLiteral("NAddElement");
    FNAddElement->SetCaption(QStringLiteral("Добавить в список"));
    FNAddElement->SetShortCut(ShortCut(VK_INSERT, 0));
    FNAddElement->OnClick = [this](TComponent *) { AddSelected(); };
    FPopupMenu1->Items()->Add(FNAddElement);
    FNDelElement = new TMenuItem(this);
    FNDelElement->Name = QStringLiteral("NDelElement");
    FNDelElement->SetCaption(QStringLiteral("Удалить из списка"));
    FNDelElement->SetShortCut(ShortCut(VK_DELETE, 0));
    FNDelElement->OnClick = [this](TComponent *) { RemoveSelected(); };
    FPopupMenu1->Items()->Add(FNDelElement);
    FPopupMenu1->OnPopup = TNotifyEvent(this, &TFormGroupEdit::PopupMenu1Popup);
    tree->SetPopupMenu(FPopupMenu1);
    FLBox->SetPopupMenu(FPopupMenu1);
}

// Prepares the dialog for one editing session and may be called again while it is open, so it
// resets everything left by the session before. The unnamed Integer, the launcher's own image
// index, is not used.
void TFormGroupEdit::InitForm(TBaseCatContainer *aCatContainer, const TCatalogIDs &aCataloguesAllowed,
                              const TCatalogIDs &aCataloguesDefault, const TCatalogIDs &aCataloguesShowBtn, Integer,
                              const TElementPtrList *aStartList, const TNotifyEvent &aOnDone, bool aShow)
{
    // Switches off the expansion of groups in AddElement. A caller that wants it has to set
    // MinimumCatID after this call.
    MinimumCatID = -1;
    FToSave = true;
    FContainer = aCatContainer;
    FCatTree->SetCatalogContainer(aCatContainer);
    // While the lists are filled every allowed catalogue is in effect.
    FCatTree->SetCataloguesAllowed(aCataloguesAllowed);
    // FillOwnElements below works under these wide defaults. The real ones are set after it and
    // before LoadFromCatalog, so this order must stay.
    FCatTree->SetCataloguesDefault(aCataloguesAllowed);
    FCatTree->InvalidateFilterArray();
    FCatTree->SetOwnImageIndex(-1);
    FCatTree->OwnShowEditCommand = false;
    CenterControlsRow(Scaled(6), {FsbSave, FbCancel, FHelpButton});

    // The pointer decides, not the content: an empty start list is taken as given and opens an
    // empty box, while null reads the favourites from the tree.
    if (aStartList) {
        FList = *aStartList;
        FStartList = *aStartList;
    } else {
        FCatTree->FillOwnElements(FList, true);
        // FStartList stays as it is during editing, so saving can hand over the lists from before
        // and after.
        FStartList = FList;
    }

    FCatTree->SetCataloguesDefault(aCataloguesDefault);
    FCatTree->SetCataloguesShowBtn(aCataloguesShowBtn);
    FCatTree->LoadFromCatalog();

    FLBox->SetImageList(aCatContainer ? aCatContainer->CatalogImageList() : nullptr);
    FLBox->SetAllowOddColor(true);
    FLBox->Items().BeginUpdate();
    FLBox->Items().Clear();
    // A null element still gets a row, with an empty name, because rows and FList entries are
    // matched by position.
    for (TBaseElement *e : FList)
        FLBox->Items().AddObject(e ? e->ViewName() : QString(), e);
    FLBox->Items().EndUpdate();

    FOnDone = aOnDone;

    // Centres the dialog over its owner but keeps its left edge at 10 or more: a 572 wide form
    // over a 400 wide owner at 0 would start at -86 and is put at 10. If the owner is no form, the
    // position is left alone.
    if (auto *owner = dynamic_cast<TCustomForm *>(Owner())) {
        SetLeft(std::max<Integer>(10, owner->Left() + (owner->Width() - Width()) / 2));
        SetTop(owner->Top() + (owner->Height() - Height()) / 2);
    }
    if (const Integer width = RememberedRightWidth(); width > 0)
        FPanelRight->SetWidth(width);
    if (aShow) {
        if (WindowState() == wsMinimized)
            SetWindowState(wsNormal);
        Show();
    }
}

// ---------------------------------------------------------------- the list

TBaseElement *TFormGroupEdit::AddableTreeElement() const
{
    TBaseElement *e = FCatTree->SelectedElement();
    return e && !IsListed(e) ? e : nullptr;
}

// Adds to the end of FList and of the box in one step and selects the new row. Elements already
// listed are skipped here, so callers can pass them without checking.
void TFormGroupEdit::AppendElement(TBaseElement *aElement)
{
    if (!aElement || IsListed(aElement))
        return;
    FList.append(aElement);
    const Integer index = FLBox->Items().AddObject(aElement->ViewName(), aElement);
    FLBox->SetItemIndex(index);
}

void TFormGroupEdit::AddSelected()
{
    AddElement(FCatTree->SelectedElement());
}

// With MinimumCatID above 0 and a catalogue client present, the element is replaced by what the
// client extracts from it: if that is A, B and C and B is listed already, A and C are appended. If
// nothing is extracted, nothing is added, not even the element itself. Otherwise the element goes
// in as it is.
void TFormGroupEdit::AddElement(TBaseElement *e)
{
    if (!e)
        return;
    TBaseCatalogClient *client = FContainer ? FContainer->CatalogClient() : nullptr;
    if (MinimumCatID > 0 && client) {
        TElementPtrList members;
        client->ExtractMinimumElementsFromGroup(MinimumCatID, TElementPtrList{e}, members, true);
        for (TBaseElement *m : members)
            AppendElement(m);
    } else {
        AppendElement(e);
    }
}

void TFormGroupEdit::RemoveSelected()
{
    const Integer index = FLBox->ItemIndex();
    if (index < 0 || index >= FLBox->Items().Count())
        return;
    // The pointer is read from the row, so this must come before the row is deleted. Removing by
    // pointer matches removing one row as long as an element is listed once, which AppendElement
    // sees to for the ones it adds.
    FList.removeAll(static_cast<TBaseElement *>(FLBox->Items().Objects(index)));
    FLBox->Items().Delete(index);
    const Integer count = FLBox->Items().Count();
    // Selects the row above, so repeated removal works its way up: after row 3 comes row 2, after
    // row 0 the new row 0, and -1 once the box is empty.
    FLBox->SetItemIndex(count == 0 ? -1 : std::max<Integer>(0, index - 1));
}

// Moves the selected row and its FList entry by the same step. With five rows, row 4 plus 1 gives
// 5 and is refused.
void TFormGroupEdit::MoveSelected(Integer aDelta)
{
    const Integer index = FLBox->ItemIndex();
    const Integer to = index + aDelta;
    // Testing the target alone is not enough: with no selection, -1 plus 1 would give the valid
    // row 0.
    if (index < 0 || to < 0 || to >= FLBox->Items().Count())
        return;
    FList.move(index, to);
    FLBox->Items().Move(index, to);
    FLBox->SetItemIndex(to);
}

// ---------------------------------------------------------------- buttons and keys

void TFormGroupEdit::sbClick(TComponent *aSender)
{
    if (aSender == FsbTop)
        MoveSelected(-1);
    else if (aSender == FsbBottom)
        MoveSelected(1);
    else if (aSender == FsbLeft)
        RemoveSelected();
    else if (aSender == FsbRight)
        AddSelected();
}

// A callback, if given, replaces the container's saving. It runs before Close, while the form it
// receives is still there to be read.
void TFormGroupEdit::sbSaveClick(TComponent *)
{
    if (FOnDone)
        FOnDone(this);
    else if (FContainer)
        FContainer->ProcessChangingOwnList(FStartList, FList);
    Close();
}

// Edits live only in FList and the box until sbSaveClick hands them over, so closing is enough to
// drop them.
void TFormGroupEdit::bCancelClick(TComponent *)
{
    FToSave = false;
    Close();
}

void TFormGroupEdit::HelpButtonClick(TComponent *)
{
    if (FContainer && FContainer->OnHelpRequest)
        FContainer->OnHelpRequest(FContainer, this);
}

// A handled key is set to 0 so that nothing after this acts on it too. Escape closes without
// handing over the list.
void TFormGroupEdit::KeyDown(Word &aKey, TShiftState aShift)
{
    if (aKey == VK_F1) {
        aKey = 0;
        HelpButtonClick(this);
        return;
    }
    if (aKey == VK_ESCAPE) {
        aKey = 0;
        Close();
        return;
    }
    TForm::KeyDown(aKey, aShift);
}

void TFormGroupEdit::DoClose(TCloseAction &aAction)
{
    if (TCatalogViewsDataServices *set = TCatalogViewsDataServices::Current())
        set->GroupEditRightWidth = MulDiv(FPanelRight->Width(), 96, PixelsPerInch() > 0 ? PixelsPerInch() : 96);
    // The form is destroyed after closing, and the next opening builds a new one. What should
    // survive has to be in the service set by now.
    aAction = caFree;
    TForm::DoClose(aAction);
}

// A double click that hits no node with an element object adds nothing.
void TFormGroupEdit::TreeDblClick(TBaseVirtualTree *, const THitInfo &aHitInfo)
{
    // The node double-clicked is added, whichever node the tree had selected before.
    if (const TTreeElementObject *obj = GetTreeElementObject(FCatTree->VirtualTree(), aHitInfo.HitNode))
        AddElement(obj->Element());
}

void TFormGroupEdit::TreeKeyUp(TComponent *, Word &aKey, TShiftState)
{
    if (aKey == VK_RETURN || aKey == VK_SPACE)
        AddSelected();
}

// Shift with Up or Down moves the row itself. Clearing the key keeps the box from moving the
// selection a second time.
void TFormGroupEdit::LBoxKeyDown(TComponent *, Word &aKey, TShiftState aShift)
{
    if ((aShift & ssShift) && (aKey == VK_UP || aKey == VK_DOWN)) {
        MoveSelected(aKey == VK_UP ? -1 : 1);
        aKey = 0;
    } else if (aKey == VK_DELETE) {
        RemoveSelected();
        aKey = 0;
    }
}

void TFormGroupEdit::LBoxDblClick(TComponent *)
{
    // The double-click event brings no coordinates, so the cursor position is used. A double click
    // below the last row finds no item and removes nothing.
    const QPoint at = FLBox->Widget()->mapFromGlobal(QCursor::pos());
    if (FLBox->ItemAtPos(TPoint(at.x(), at.y()), true) >= 0)
        RemoveSelected();
}

// Prepares the box for the popup menu: PopupMenu1Popup looks at its focus and at the selected row,
// and neither need be right yet at a right click. Below the last row the selection stays.
void TFormGroupEdit::LBoxMouseDown(TComponent *, TMouseButton aButton, TShiftState, Integer aX, Integer aY)
{
    if (aButton != mbRight)
        return;
    if (FLBox->CanFocus())
        FLBox->SetFocus();
    const Integer index = FLBox->ItemAtPos(TPoint(aX, aY), true);
    if (index >= 0)
        FLBox->SetItemIndex(index);
}

// Keeps FList in step when the box reorders its own rows. A position outside FList is refused
// through aAllow, so that neither side moves alone.
void TFormGroupEdit::LBoxMoveIndex(TComponent *, Integer aOld, Integer aNew, bool &aAllow)
{
    if (aOld < 0 || aOld >= FList.size() || aNew < 0 || aNew >= FList.size()) {
        aAllow = false;
        return;
    }
    FList.move(aOld, aNew);
}

// The object of each row is the element pointer stored with AddObject. Asking the tree gives the
// row the picture the tree uses.
void TFormGroupEdit::LBoxGetImageIndex(TComponent *, void *aObject, Integer &aIndex)
{
    aIndex = FCatTree->GetImageIndexForElement(static_cast<TBaseElement *>(aObject));
}

// Accepts only drags from this dialog's tree, and only while its selected element is not yet
// listed.
void TFormGroupEdit::LBoxDragOver(TComponent *, TComponent *aSource, Integer, Integer, TDragState, bool &aAccept)
{
    aAccept = aSource == FCatTree->VirtualTree() && AddableTreeElement();
}

void TFormGroupEdit::LBoxDragDrop(TComponent *, TComponent *aSource, Integer, Integer)
{
    if (aSource == FCatTree->VirtualTree() && AddableTreeElement())
        AddSelected();
}

// Focus tells which side the menu was opened for: with the box focused only removal can be
// enabled, otherwise only adding.
void TFormGroupEdit::PopupMenu1Popup(TComponent *)
{
    if (FLBox->Focused()) {
        FNAddElement->SetEnabled(false);
        FNDelElement->SetEnabled(FLBox->ItemIndex() >= 0);
    } else {
        FNDelElement->SetEnabled(false);
        FNAddElement->SetEnabled(AddableTreeElement() != nullptr);
    }
}

// ---------------------------------------------------------------- the splitter strip

void TFormGroupEdit::SplitterMouseDown(TComponent *, TMouseButton aButton, TShiftState, Integer aX, Integer aY)
{
    if (aButton != mbLeft)
        return;
    FSplitting = true;
    // Kept in screen coordinates, because the strip moves under the mouse during the drag and its
    // own coordinates shift with it.
    FSplitPoint = FPanelSplitter->ClientToScreen(TPoint(aX, aY));
    FSplitStartWidth = FPanelRight->Width();
}

void TFormGroupEdit::SplitterMouseMove(TComponent *, TShiftState, Integer aX, Integer aY)
{
    if (!FSplitting)
        return;
    const TPoint at = FPanelSplitter->ClientToScreen(TPoint(aX, aY));
    // Moving left widens the right panel: pressed at 500 with a width of 300, the mouse at 460
    // asks for 300 + 500 - 460 = 340. The result is then held between the two limits, scaled to
    // the form's resolution. Counting from the start width keeps errors from adding up over many
    // moves.
    const Integer width = std::clamp<Integer>(FSplitStartWidth + FSplitPoint.X - at.X, Scaled(kRightMinWidth), Scaled(kRightMaxWidth));
    if (width != FPanelRight->Width())
        FPanelRight->SetWidth(width);
}

// The release of whichever button ends the drag; the width reached stays.
void TFormGroupEdit::SplitterMouseUp(TComponent *, TMouseButton, TShiftState, Integer, Integer)
{
    FSplitting = false;
}
