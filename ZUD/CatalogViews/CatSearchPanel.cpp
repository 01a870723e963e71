/*
 * Two drop-down panels for searching are built and opened here. The catalogue panel passes the
 * typed text to its source view, keeps the hits in FSearchedList and reloads its own result tree,
 * whose list hook puts those hits in place of the loaded elements. The element chosen there goes
 * back to the source view and the form closes. The smaller panel only offers a text field and
 * calls OnGoSearch. In both, Init creates the controls, and Notification clears the pointers to
 * them, so the handlers test these for null before use.
 */
#include "ZUD/CatalogViews/CatSearchPanel.h"

#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KeyboardLayout.h"
#include "SDK/Log.h"
#include "SDK/Tree/TreeUtils.h"
#include "SDK/ui/SafeFocus.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/CodePage1251.h"
#include "platform/ui/WinMessages.h"

#include <algorithm>

namespace {

// The panel's face: RGB(241, 240, 237), blue in the high byte.
constexpr TColor kCatSearchPanelColor = static_cast<TColor>(0xEDF0F1);
constexpr Integer kCatSearchGap = 6;
constexpr Integer kCatSearchMargin = 10;
constexpr Integer kCatSearchWidth = 230;
constexpr Integer kCatSearchRows = 9;

// The panel is both owner and parent of the button. The caption is set here because callers size
// the button from AdjustedWidth and AdjustedHeight straight afterwards.
TWTButton *MakeCatSearchButton(TWinControl *aParent, const QString &aCaption, const TNotifyEvent &aOnClick)
{
    auto *b = new TWTButton(aParent);
    b->SetParent(aParent);
    b->SetCaption(aCaption);
    b->OnClick = aOnClick;
    return b;
}

} // namespace

// ---------------------------------------------------------------- TCatSearchPanel

TCatSearchPanel::TCatSearchPanel(TBaseCatView *aOwner) : TDropPanel(aOwner), FCatSource(aOwner)
{
    // FCatSource is a plain pointer, so the panel asks to be told when the view is freed;
    // Notification then clears it.
    if (FCatSource)
        FCatSource->FreeNotification(this);
}

TCatSearchPanel::~TCatSearchPanel()
{
    Destroying();
    if (FCatSource)
        FCatSource->RemoveFreeNotification(this);
    // The hook is a method of this panel that reads FSearchedList, so it is detached before the
    // list and the panel go.
    if (FCatResult)
        FCatResult->OnCorrectElementList = nullptr;
    FSearchedList.clear();
}

void TCatSearchPanel::Notification(TComponent *aComponent, TOperation aOperation)
{
    TDropPanel::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FCatSource) {
        // The view goes first (its form closes): nothing to search or choose for any more.
        FCatSource = nullptr;
        FSearchedList.clear();
    }
    if (aComponent == FCatResult)
        FCatResult = nullptr;
    if (aComponent == FPMenuEl)
        FPMenuEl = nullptr;
    if (aComponent == FESearch)
        FESearch = nullptr;
    if (aComponent == FBOK)
        FBOK = nullptr;
    if (aComponent == FBCancel)
        FBCancel = nullptr;
    if (aComponent == FBSearch)
        FBSearch = nullptr;
}

// The order follows the sizes: the search button's caption decides how much width is left for the
// field, the tree starts under the taller of the two, and the button row goes under the tree. The
// width is fixed and only the height is found along the way.
void TCatSearchPanel::Init(TControl *)
{
    // Sizes are 96-dpi pixels: the drop-down form scales the panel to its monitor after this.
    const Integer g6 = kCatSearchGap;
    const Integer g10 = kCatSearchMargin;
    SetColor(kCatSearchPanelColor);
    SetClientSize(kCatSearchWidth, ClientHeight());
    // One handler serves the field and the buttons and tells them apart by sender. The field gets
    // it only at the end, when the result tree that a search needs exists.
    const TNotifyEvent click(this, &TCatSearchPanel::ButtonClick);

    FESearch = new TFSEdit(this);
    FESearch->SetParent(this);
    FESearch->SetParentFont(true);
    FESearch->NewAdjustHeight();
    FESearch->SetLeft(g10);
    FESearch->AllowAutoSelectLBtn = true;
    FESearch->OnKeyDown = TKeyEvent(this, &TCatSearchPanel::SearchKeyDown);

    FBSearch = MakeCatSearchButton(this, QStringLiteral("Поиск"), click);
    FBSearch->SetEnabled(false);
    const Integer searchW = std::max<Integer>(57, FBSearch->AdjustedWidth() + 2);
    // With the least width of 57 the button starts at 230 - 10 - 57 = 163, and the field gets 163
    // - 6 - 10 = 147. A wider caption takes its extra width from the field.
    FBSearch->SetBounds(kCatSearchWidth - g10 - searchW, g6, searchW, FBSearch->AdjustedHeight());
    FESearch->SetBounds(g10, FBSearch->Top() + (FBSearch->Height() - FESearch->Height()) / 2,
                        FBSearch->Left() - g6 - g10, FESearch->Height());

    FPMenuEl = new TExPopupMenu(this);
    FPMenuEl->SetImages(GetResourceImageList16(16));
    FPMenuEl->OnPopup = TNotifyEvent(this, &TCatSearchPanel::MenuPopup);

    FCatResult = new TCatTree(this);
    FCatResult->SetParent(this);
    if (FCatSource) {
        FCatResult->SetCatalogContainer(FCatSource->CatalogContainer());
        FCatResult->SetFilterArrayFromOther(FCatSource);
    }
    // The hook puts the search's hits in place of the catalogues' elements: the results are
    // loaded, and shown, at once.
    FCatResult->OnCorrectElementList = TNotifyListEvent(this, &TCatSearchPanel::CorrectElementList);
    // RunSearch expands and scrolls the tree right after loading it, so the load has to be
    // finished when it returns.
    FCatResult->CollectInSlices = false;
    FCatResult->TopPanel()->SetVisible(false);
    FCatResult->NeedToCheckUniqueNames = true;
    TExVSTree *tree = FCatResult->VirtualTree();
    const Integer top = std::max(FESearch->Top() + FESearch->Height(), FBSearch->Top() + FBSearch->Height()) + g6;
    FCatResult->SetBounds(g10, top, kCatSearchWidth - 2 * g10, kCatSearchRows * tree->DefaultNodeHeight());
    tree->OnKeyDown = TKeyEvent(this, &TCatSearchPanel::TreeKeyDown);
    tree->OnNodeDblClick = TVTNodeClickEvent(this, &TCatSearchPanel::TreeDblClick);
    tree->SetPopupMenu(FPMenuEl);
    // A group picker's check boxes work on the results while the panel is open.
    if (auto *group = dynamic_cast<TCatGroup *>(FCatSource)) {
        group->CheckCnt()->SetTree(nullptr);
        group->CheckCnt()->SetTree(tree);
    }

    FBCancel = MakeCatSearchButton(this, QStringLiteral("Отмена"), click);
    FBOK = MakeCatSearchButton(this, QStringLiteral("Выбрать"), click);
    const Integer rowTop = FCatResult->Top() + FCatResult->Height() + g6;
    // The left edge of 0 is provisional: CenterControlsRow places the pair in the row.
    for (TWTButton *b : {FBCancel, FBOK})
        b->SetBounds(0, rowTop, std::max<Integer>(65, b->AdjustedWidth() + 2), b->AdjustedHeight());
    CenterControlsRow(g6, {FBCancel, FBOK});
    SetClientSize(kCatSearchWidth, FBOK->Top() + FBOK->Height() + g6);
    // The text typed changes the search at once.
    FESearch->OnChange = click;
    // The field is the first control of the drop-down: it has the keys when the form shows.
    try {
        FESearch->SetFocus();
    } catch (...) {
        // The panel works without the focus.
    }
}

// Without a source view the list stays empty and the tree is reloaded with nothing. An empty text
// is still passed to the view, but is not retried in the other layout.
void TCatSearchPanel::RunSearch()
{
    if (!FCatResult || !FESearch)
        return;
    FCatResult->VirtualTree()->ClearSelection();
    FSearchedList.clear();
    if (FCatSource) {
        const QString text = FESearch->Text();
        FCatSource->SearchElements(text, FSearchedList);
        if (FSearchedList.isEmpty() && !text.isEmpty()) {
            // Typed on the other keyboard layout: the same keys in the other alphabet.
            QString retyped;
            // For example, "ghbdtn" becomes "привет". If the conversion fails or gives nothing,
            // the result stays empty.
            if (SwapKeyboardLayoutAnsi(WideToCP1251(text.toLower()), retyped, false) && !retyped.isEmpty())
                FCatSource->SearchElements(retyped, FSearchedList);
        }
    }
    // The reload calls CorrectElementList, which is how FSearchedList reaches the tree, so the
    // list must be complete by now.
    FCatResult->LoadFromCatalog();
    FCatResult->ExpandAll();
    FCatResult->VirtualTree()->SetOffsetY(0);
}

// The sender is tested for null in each branch because a freed control's pointer is null too, and
// a null sender would otherwise match it. Exceptions are logged and go no further than this
// handler.
void TCatSearchPanel::ButtonClick(TComponent *aSender)
{
    try {
        if (aSender && aSender == FESearch) {
            if (FBSearch)
                FBSearch->SetEnabled(!FESearch->Text().isEmpty());
            RunSearch();
        } else if (aSender && aSender == FBSearch) {
            RunSearch();
        } else if (aSender && aSender == FBOK) {
            // With nothing selected the form still closes, and the source view keeps its
            // selection.
            TBaseElement *element = FCatResult ? FCatResult->SelectedElement() : nullptr;
            if (element && FCatSource) {
                if (FCatSource->CatalogContainer())
                    FCatSource->CatalogContainer()->SetElementAsLastOpened(element);
                FCatSource->SelectFromButton(this, element);
            }
            CloseParentFormWithResult(this, 0);
        } else if (aSender && aSender == FBCancel) {
            CloseParentFormWithResult(this, mrCancel);
        } else if (aSender && aSender == FPMenuEl) {
            // The element is set before the menu is filled, as the filling call is not given one
            // itself.
            SetExActionElement(FCatResult ? FCatResult->SelectedElement() : nullptr);
            FillElementActionsMenu(FPMenuEl->Items(), false, 0);
        }
    } catch (...) {
        LogException(QStringLiteral("TCatSearchPanel.ButtonClick"), std::current_exception());
    }
}

void TCatSearchPanel::MenuPopup(TComponent *)
{
    // The menu is passed as the sender so that its branch in ButtonClick is taken, with the same
    // exception handling.
    ButtonClick(FPMenuEl);
}

void TCatSearchPanel::CorrectElementList(TComponent *, TElementPtrList &aList)
{
    // The list is copied, not moved, so a further reload shows the same hits until the next
    // search.
    aList = FSearchedList;
}

void TCatSearchPanel::TreeDblClick(TBaseVirtualTree *aSender, const THitInfo &aHitInfo)
{
    if (!aHitInfo.HitNode || !(aHitInfo.HitPositions & (hiOnItem | hiOnItemRight)))
        return;
    // The node is selected first because ButtonClick takes the tree's selected element. Double
    // clicks elsewhere than on an item or to its right were dropped above.
    FocusAndSelectNode(aSender, aHitInfo.HitNode);
    if (FBOK)
        ButtonClick(FBOK);
}

// Shared by the field and the tree. Enter counts as a choice only while the results have a focused
// node; otherwise the key is left as it was. A handled key is zeroed so that nothing else acts on
// it.
bool TCatSearchPanel::HandleEnter(Word &aKey)
{
    if (aKey != VK_RETURN || !FCatResult || !FCatResult->VirtualTree()->FocusedNode() || !FBOK)
        return false;
    aKey = 0;
    ButtonClick(FBOK);
    return true;
}

void TCatSearchPanel::SearchKeyDown(TComponent *, Word &aKey, TShiftState)
{
    if (!FCatResult)
        return;
    TExVSTree *tree = FCatResult->VirtualTree();
    if (aKey == VK_DOWN) {
        aKey = 0;
        SetSafeFocus(tree);
        // A node that already has the focus keeps it, so going back to the field and down again
        // does not lose the place.
        if (!tree->FocusedNode())
            FocusAndSelectNode(tree, tree->GetFirstVisible());
        return;
    }
    HandleEnter(aKey);
}

void TCatSearchPanel::TreeKeyDown(TComponent *, Word &aKey, TShiftState)
{
    if (!FCatResult)
        return;
    TExVSTree *tree = FCatResult->VirtualTree();
    // Up leaves the tree only from its first node; from other nodes the key is left to the tree.
    if (aKey == VK_UP && tree->FocusedNode() && tree->FocusedNode() == tree->GetFirstVisible()) {
        aKey = 0;
        SetSafeFocus(FESearch);
        return;
    }
    HandleEnter(aKey);
}

// ---------------------------------------------------------------- TSearchStrPanel

TSearchStrPanel::TSearchStrPanel(TComponent *aOwner) : TDropPanel(aOwner) {}

void TSearchStrPanel::Notification(TComponent *aComponent, TOperation aOperation)
{
    TDropPanel::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FEdit)
        FEdit = nullptr;
    if (aComponent == FBOk)
        FBOk = nullptr;
}

void TSearchStrPanel::Init(TControl *)
{
    FEdit = new TFSEdit(this);
    FEdit->SetParent(this);
    FEdit->Font().SetName(QStringLiteral("Tahoma"));
    FEdit->Font().SetHeight(-13);
    FEdit->NewAdjustHeight();
    FEdit->OnKeyDown = TKeyEvent(this, &TSearchStrPanel::EditKeyDown);
    FBOk = MakeCatSearchButton(this, QStringLiteral("Искать"), TNotifyEvent(this, &TSearchStrPanel::ButtonClick));
    // The field takes 100 pixels with 3 on either side, so the button starts at 106. It is sized
    // before the field, which is centred on its height.
    FBOk->SetBounds(3 + 100 + 3, 4, FBOk->AdjustedWidth() + 4, FBOk->AdjustedHeight());
    FEdit->SetBounds(3, FBOk->Top() + (FBOk->Height() - FEdit->Height()) / 2, 100, FEdit->Height());
    SetClientSize(FBOk->Left() + FBOk->Width() + 3, FBOk->Top() + FBOk->Height() + 4);
    try {
        FEdit->SetFocus();
    } catch (...) {
        // The panel works without the focus.
    }
}

void TSearchStrPanel::ButtonClick(TComponent *)
{
    try {
        // The callback runs before the form closes, while the sender's field still holds the text.
        if (FEdit && !FEdit->Text().isEmpty() && OnGoSearch)
            OnGoSearch(this);
    } catch (...) {
        LogException(QStringLiteral("TSearchStrPanel.ButtonClick"), std::current_exception());
    }
    // This is outside the try block, so the form closes after an empty text or a failed search as
    // well.
    CloseParentFormWithResult(this, mrOk);
}

void TSearchStrPanel::EditKeyDown(TComponent *, Word &aKey, TShiftState)
{
    if (aKey != VK_RETURN)
        return;
    // Enter is consumed even when the field is empty, but then the panel stays open, unlike after
    // a click on the button.
    aKey = 0;
    if (FEdit && !FEdit->Text().isEmpty() && FBOk)
        ButtonClick(FBOk);
}

// ---------------------------------------------------------------- opening

namespace {

// The form comes to the front once shown; until then losing the activation does not close it.
TFormDropDown *FinishCatSearchOpening(TFormDropDown *aForm)
{
    if (aForm) {
        aForm->LockClose();
        // The message is posted, not sent, so it is handled when the message loop next runs, after
        // the opening code has returned.
        PostMessage(aForm->Handle(), WM_DROPDOWN_AFTEROPEN, 0, 0);
    }
    return aForm;
}

} // namespace

TFormDropDown *ShowCatSearchDropDown(TBaseCatView *aView)
{
    // The checks come before the panel is created, so a refused opening leaves nothing behind.
    // Callers must expect null.
    if (!aView || !aView->ButtonSearch() || !IsNotSameDropButton(aView->ButtonSearch()))
        return nullptr;
    // The view owns the panel while it lives, so it hears when the panel goes.
    auto *panel = new TCatSearchPanel(aView);
    // Init is handed over instead of being called here, because the form scales the panel after it
    // has run.
    return FinishCatSearchOpening(
        ShowDropDownForm(aView, aView->ButtonSearch(), panel, TDropPanelInit(panel, &TCatSearchPanel::Init), ddaLeft));
}

TFormDropDown *ShowSearchStrDropDown(TWTSpeedButton *aButton, const TNotifyEvent &aOnGoSearch)
{
    if (!aButton || !IsNotSameDropButton(aButton))
        return nullptr;
    auto *panel = new TSearchStrPanel();
    // The callback is set before the form opens, so the panel has it as soon as the user can press
    // a key.
    panel->OnGoSearch = aOnGoSearch;
    return FinishCatSearchOpening(
        ShowDropDownForm(nullptr, aButton, panel, TDropPanelInit(panel, &TSearchStrPanel::Init), ddaLeft));
}
