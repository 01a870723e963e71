/*
 * A search bar for contacts: an edit with a drop-down list, a search button and a close button.
 * While the edit filters, FillteringList collects matches through AddMatches and stores them as
 * rows with an element but no text; DrawEntry asks EntryText for the caption when a row is
 * painted. FDuplicateNames links the two: filtering rebuilds it, and painting reads it to tell
 * namesakes apart. The choice, or nullptr on closing, leaves through OnSelectElement.
 */
#include "ZUD/Shell/FindContacts.h"

#include "SDK/Controls/DDEdit.h"
#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/KeyboardLayout.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/CodePage1251.h"

const QString kFindContactsNothingFound = QStringLiteral("контакты не найдены");

namespace {

// The card text searched: what follows the first "<edit " marker when there is one (the
// part before it is markup the user never sees).
QString FindContactsContentText(const QString &aContent)
{
    static const QString kMarker = QStringLiteral("<edit "); // static: constant
    const qsizetype at = aContent.indexOf(kMarker);
    return at >= 0 ? aContent.mid(at + kMarker.size()) : aContent;
}

} // namespace

TFindContacts::TFindContacts(TComponent *aOwner) : TBrdPanel(aOwner)
{
    SetBorderWidth(1);
    SetBorderSides(SideBit(sdBottom));
    SetBevelSides(0);
    SetColor(clWindow);
    ShowCaption = false;
    FSearchBtn = new TWTSpeedButton(this);
    FSearchBtn->Name = QStringLiteral("FSearchBtn");
    FSearchBtn->SetParent(this);
    FSearchBtn->SetAlign(alRight);
    FSearchBtn->SetFlat(true);
    FSearchBtn->SetTransparent(true);
    // Sizes are given for 96 dpi and scaled: 22 becomes 33 at 144 dpi.
    FSearchBtn->SetWidth(MulDiv(22, CurrentPPI(), 96));
    try {
        FSearchBtn->SetImages(AcquireResourceImages(16)->ImageList16x16());
        // Records that there is something for the destructor to release. If loading fails, the
        // button stays usable without a picture.
        FImagesAcquired = true;
        FSearchBtn->SetImageIndex(GetResourceImageIndex(QStringLiteral("DARVO_MAIN_MENU"), 10, 16));
    } catch (...) {
        LogException(QStringLiteral("TFindContacts.Create images"), std::current_exception());
    }
    FSearchBtn->OnClick = TNotifyEvent(this, &TFindContacts::SearchClick);
    FCloseBtn = new TWTSystemButton(this);
    FCloseBtn->Name = QStringLiteral("FCloseBtn");
    FCloseBtn->SetParent(this);
    FCloseBtn->SetSysBtnType(sbtTooltipClose);
    FCloseBtn->SetAlign(alRight);
    FCloseBtn->SetWidth(MulDiv(18, CurrentPPI(), 96));
    // Right of the search button: aligned right after it.
    FCloseBtn->SetLeft(FSearchBtn->Left() + FSearchBtn->Width());
    FCloseBtn->OnClick = TNotifyEvent(this, &TFindContacts::CloseClick);
    FEdit = new TDDEdit(this);
    FEdit->Name = QStringLiteral("FEdit");
    FEdit->SetParent(this);
    FEdit->SetAlign(alClient);
    FEdit->Font().SetName(QStringLiteral("Tahoma"));
    FEdit->Font().SetHeight(MulDiv(-13, CurrentPPI(), 96));
    FEdit->OnPopupCreated = TNotifyEvent(this, &TFindContacts::PopupCreated);
    FEdit->OnFilteringItems = TFilteringItemsEvent(this, &TFindContacts::FillteringList);
    FEdit->OnSelectedItem = TNotifySelectedDropItemEvent(this, &TFindContacts::ItemSelected);
    FEdit->OnKeyDown = TKeyEvent(this, &TFindContacts::EditKeyDown);
    // The edit's height, a border of 1 above and below, and one more pixel: an edit of 21 gives
    // 24. Read after the font is set.
    SetHeight(FEdit->Height() + 2 * BorderWidth() + 1);
}

TFindContacts::~TFindContacts()
{
    // The edit is owned by this panel and freed later by the base class, when this part of the
    // object is already gone; a handler still set could then call into it.
    if (FEdit) {
        FEdit->OnFilteringItems = nullptr;
        FEdit->OnSelectedItem = nullptr;
        FEdit->OnKeyDown = nullptr;
    }
    if (FImagesAcquired) {
        // The button lets go of the image list before the list's owner is released.
        if (FSearchBtn)
            FSearchBtn->SetImages(nullptr);
        ReleaseResourceImages(16);
    }
}

void TFindContacts::Notification(TComponent *aComponent, TOperation aOperation)
{
    TBrdPanel::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    // A child may be freed before the panel. Its pointer is cleared here, and the other methods
    // test for nullptr before they use it.
    if (aComponent == FEdit)
        FEdit = nullptr;
    else if (aComponent == FSearchBtn)
        FSearchBtn = nullptr;
    else if (aComponent == FCloseBtn)
        FCloseBtn = nullptr;
}

void TFindContacts::Activate()
{
    SetVisible(true);
    try {
        if (FEdit && FEdit->CanFocus())
            FEdit->SetFocus();
    } catch (...) {
        // The edit may not take the focus yet (a hidden window): the panel is shown anyway.
    }
}

void TFindContacts::CloseClick(TComponent *)
{
    if (FEdit)
        FEdit->DoCloseUp(false);
    SetVisible(false);
    // nullptr says that the search ended without a contact, so the handler must accept it.
    if (OnSelectElement)
        OnSelectElement(nullptr);
}

void TFindContacts::SearchClick(TComponent *)
{
    try {
        if (!FEdit)
            return;
        if (FEdit->CanFocus())
            FEdit->SetFocus();
        FEdit->RunDropDown();
    } catch (...) {
        // A list that cannot open leaves the edit as it is.
    }
}

void TFindContacts::EditKeyDown(TComponent *, Word &aKey, TShiftState)
{
    // The list's own Escape closes the list and never comes here.
    if (aKey != VK_ESCAPE || (FEdit && FEdit->ListVisible()))
        return;
    // Zero marks the key as handled, so it is not processed further.
    aKey = 0;
    CloseClick(FCloseBtn);
}

void TFindContacts::PopupCreated(TComponent *aSender)
{
    auto *list = dynamic_cast<TPopupListbox *>(aSender);
    if (!list)
        return;
    list->SetWidth(Width());
    // The matched rows have empty strings, so without owner drawing and DrawEntry they would
    // appear blank.
    list->SetStyle(lbOwnerDrawFixed);
    list->OnDrawItem = TDrawItemEvent(this, &TFindContacts::DrawEntry);
}

// Expects aSearch in lower case and trimmed, as names and card text are lowered before the
// comparison. Returns whether anything was added. The rows keep plain pointers, so the elements
// must outlive the list.
bool TFindContacts::AddMatches(const QString &aSearch, TDropItems &aItems)
{
    std::vector<TBaseElement *> candidates;
    if (OnFillElements)
        OnFillElements(candidates);
    bool isNumber = false;
    const qlonglong number = aSearch.toLongLong(&isNumber);
    // A number also matches inside the id: "12" finds 12, 120 and 312. Text such as "-5" parses
    // too, but no search by id is made for it.
    isNumber = isNumber && number >= 0;
    QStringList names;
    bool any = false;
    for (TBaseElement *e : candidates) {
        auto *user = dynamic_cast<TUserElement *>(e);
        if (!user || !user->Visible())
            continue;
        const bool match = user->ElName().toLower().contains(aSearch) ||
                           FindContactsContentText(user->Content()).toLower().contains(aSearch) ||
                           (isNumber && QString::number(user->ElID()).contains(aSearch));
        if (!match)
            continue;
        // The text stays empty because the caption is not settled yet: the first of two namesakes
        // is added before the second one is seen.
        aItems.Add(QString(), user);
        any = true;
        // The second element of a name puts it into FDuplicateNames; a third changes nothing.
        if (names.contains(user->ElName())) {
            if (!FDuplicateNames.contains(user->ElName()))
                FDuplicateNames << user->ElName();
        } else {
            names << user->ElName();
        }
    }
    return any;
}

void TFindContacts::FillteringList(TComponent *, TDropItems &aItems)
{
    FDuplicateNames.clear();
    const QString search = FEdit ? FEdit->Text().toLower().trimmed() : QString();
    Log(QStringLiteral("TFindContacts.FillteringList ss=\"") + search + QStringLiteral("\""));
    if (search.isEmpty())
        return;
    // The other layout is tried only when the text as typed found nothing, so the results of the
    // two are not mixed.
    if (!AddMatches(search, aItems)) {
        // Typed with the other keyboard layout: the same keys in it.
        QString retyped;
        if (SwapKeyboardLayoutAnsi(WideToCP1251(search), retyped, false) && !retyped.isEmpty() && retyped != search)
            AddMatches(retyped, aItems);
    }
    if (aItems.Count() == 0)
        aItems.Add(kFindContactsNothingFound);
}

void TFindContacts::ItemSelected(TComponent *, Integer aIndex, const TDropItems &aItems)
{
    if (OnSelectElement)
        OnSelectElement(static_cast<TBaseElement *>(aItems.Object(aIndex)));
}

QString TFindContacts::EntryText(const QString &aText, const TBaseElement *aElement) const
{
    // A row with its own text, such as the one for no contacts, is shown as it is. Otherwise the
    // name is used, and a namesake gets its id: "Anna (17)".
    if (!aText.isEmpty() || !aElement)
        return aText;
    if (FDuplicateNames.contains(aElement->ElName()))
        return aElement->ElName() + QStringLiteral(" (%1)").arg(aElement->ElID());
    return aElement->ElName();
}

void TFindContacts::DrawEntry(TComponent *aSender, Integer aIndex, TRect aRect, unsigned)
{
    auto *list = dynamic_cast<TPopupListbox *>(aSender);
    if (!list)
        return;
    TCanvas &c = list->Canvas();
    // Filled before the index is checked, so a row without an entry is still cleared.
    c.FillRect(aRect);
    if (aIndex < 0 || aIndex >= list->Items().Count())
        return;
    const QString text = EntryText(list->Items().Strings(aIndex),
                                   static_cast<const TBaseElement *>(list->Items().Objects(aIndex)));
    TRect r = aRect;
    r.Left += MulDiv(2, list->CurrentPPI(), 96);
    c.Brush().SetStyle(bsClear);
    // The text as typed is marked, so a row found by card text, by id or through the other
    // keyboard layout may show nothing in bold.
    const QString search = FEdit ? FEdit->Text().trimmed() : QString();
    // The matches stand out in bold in the row's own colour, readable on the selection too.
    DrawSearchResult(search, text, c, r, c.Font().Color(), fsBold);
    // The canvas is shared by the rows; with the brush left clear, the FillRect of the next one
    // would paint nothing.
    c.Brush().SetStyle(bsSolid);
}
