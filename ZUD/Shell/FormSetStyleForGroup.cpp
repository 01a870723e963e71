/*
 * Lets the user choose a contact group's font styles, its three colours and the element it is
 * bound to, with a live sample of the result. ShowGroupStyleDialog finds or makes the dialog for a
 * group and loads the group's current values into the controls. From then on the check boxes and
 * pickers themselves hold the state, and OnChanged redraws the sample from them. Nothing reaches
 * the group until OK, which looks it up again by its id and writes the settings in one call.
 * FChangeLock keeps OnChanged quiet while controls are being made or set in bulk.
 */
#include "ZUD/Shell/FormSetStyleForGroup.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/UIServices/ChooseColor.h"
#include "ZUD/UIServices/FormScaling.h"
#include "ZUD/UIServices/WTGroupBox.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

namespace {

// The design at 96 dpi: the client, the split buttons and check boxes in the group box.
constexpr Integer kStyleClientWidth = 297;
// This height leaves out the bound-element row, which the constructor measures and adds later.
constexpr Integer kStyleClientHeight = 177;
constexpr Integer kStyleBindBorder = 5;

} // namespace

TFormSetStyleForGroup::TFormSetStyleForGroup(TComponent *aOwner) : TForm(aOwner)
{
    // The check boxes report their first state before the pickers exist.
    FChangeLock = 1;
    SetCaption(QStringLiteral("Стиль группы"));
    SetBorderStyle(bsDialog);
    SetBorderWidth(4);
    SetClientSize(kStyleClientWidth, kStyleClientHeight);
    // Closing frees the dialog, so a pointer to it is good only while it is open;
    // FindGroupStyleDialog searches the screen's forms instead of relying on a stored one.
    OnClose = [](TComponent *, TCloseAction &aAction) { aAction = caFree; };

    using T = TFormSetStyleForGroup;
    // These are positions in kRows, counted from 0, by which child rows name their parent: the
    // bind panel is the fourth row, hence 3, and the group box the seventh, hence 6. Inserting or
    // moving a row means adjusting them.
    enum : int { rPanel2, rSelBindElem = 3, rGroupBox = 6 };
    constexpr TControlRow<T> kRows[] = {
        {RowMember<&T::Panel2>, kRowOnWindow, alBottom, kRowKeeps, kRowKeeps, kRowKeeps, 34},
        {RowMember<&T::bOk>, rPanel2, alNone, 0, 5, 75, 25, u"OK"},
        {RowMember<&T::bCancel>, rPanel2, alNone, 80, 5, 75, 25, u"Отмена"},
        {RowMember<&T::pnlSelBindElem>, kRowOnWindow, alTop},
        {RowMember<&T::catBindedElement>, rSelBindElem, alBottom},
        {RowMember<&T::bpResult>, kRowOnWindow, alTop, kRowKeeps, 100, kRowKeeps, 28},
        {RowMember<&T::WTGroupBox1>, kRowOnWindow, alClient, kRowKeeps, kRowKeeps, kRowKeeps, kRowKeeps,
         u"Выбор цвета и начертания"},
        {RowMember<&T::sbFontColor>, rGroupBox, alNone, 15, 20, 116, 25, u"Цвет шрифта"},
        {RowMember<&T::sbBgColor>, rGroupBox, alNone, 15, 48, 116, 25, u"Цвет фона"},
        {RowMember<&T::sbBgCntColor>, rGroupBox, alNone, 15, 76, 116, 25, u"Фон контактов"},
        {RowMember<&T::chBold>, rGroupBox, alNone, 157, 19, 120, 17, u"Утолщенный"},
        {RowMember<&T::chItalic>, rGroupBox, alNone, 157, 40, 120, 17, u"Наклонный"},
        {RowMember<&T::chUnderline>, rGroupBox, alNone, 157, 60, 120, 17, u"Подчеркнутый"},
        {RowMember<&T::chStrikeOut>, rGroupBox, alNone, 157, 81, 120, 17, u"Зачеркнутый"},
    };
    MakeControls(*this, kRows);

    for (TPanel *panel : {Panel2, pnlSelBindElem}) {
        panel->SetBevelOuter(bvNone);
        panel->ShowCaption = false;
    }
    bOk->OnClick = [this](TComponent *aSender) { bOkClick(aSender); };
    bCancel->OnClick = [this](TComponent *aSender) { bCancelClick(aSender); };
    pnlSelBindElem->SetBorderWidth(kStyleBindBorder);
    // Hidden until the label exists and the row's height can be worked out below.
    pnlSelBindElem->SetVisible(false);
    catBindedElement->SetStyle(csDropDownList);
    bpResult->SetBorderSides(kAllSides);
    bpResult->SetColor(clWindow);
    bpResult->Font().SetStyle(fsBold);
    for (TWTSplitButton *button : {sbFontColor, sbBgColor, sbBgCntColor})
        button->MainPartIsDropDown = true;
    const std::pair<TWTCheckBox *, TFontStyle> checks[] = {
        {chBold, fsBold}, {chItalic, fsItalic}, {chUnderline, fsUnderline}, {chStrikeOut, fsStrikeOut}};
    for (const auto &[box, style] : checks) {
        box->Font().SetStyle(style);
        box->OnClick = [this](TComponent *aSender) { OnChanged(aSender); };
    }
    chBold->SetChecked(true);

    // The form's own set-up: equal margins, the three pickers, the bound-element row.
    sbFontColor->SetAdjustAddSpace(2);
    // The right margin is made equal to the left one. With the table's numbers that is 157 + 120 +
    // 15 = 292 instead of the designed 297.
    SetClientSize(chBold->Left() + chBold->Width() + sbFontColor->Left(), ClientHeight());
    // Each picker is tied to its split button and starts at its "nothing chosen" colour: black for
    // the font, clNone for the two backgrounds. A picker's cancel goes to the same handler as the
    // Cancel button, which tells them apart by the sender.
    const std::pair<TChooseColor **, TWTSplitButton *> pickers[] = {
        {&FChooseColor, sbFontColor}, {&FChooseBgColor, sbBgColor}, {&FChooseBgCntColor, sbBgCntColor}};
    for (const auto &[picker, button] : pickers) {
        *picker = new TChooseColor(this);
        (*picker)->SetButton(button);
        (*picker)->SetColorTool(button == sbFontColor ? clBlack : clNone);
        (*picker)->OnApplyColor = [this](TComponent *aSender) { OnChanged(aSender); };
        (*picker)->OnCancelColor = [this](TComponent *aSender) { bCancelClick(aSender); };
    }
    FSelBindElemLabel = new TLabel(this);
    FSelBindElemLabel->SetParent(pnlSelBindElem);
    // The label above the choice, so that the element's name has the row's whole width.
    FSelBindElemLabel->SetAlign(alTop);
    FSelBindElemLabel->SetCaption(QStringLiteral("Выбор связанной группы: "));
    FSelBindElemLabel->SetAutoSize(true);
    // Label, a gap of 4, the combo and the border above and below: a label of 13 and a combo of 21
    // would give 13 + 4 + 21 + 10 = 48. The client area grows by the same amount further down, so
    // the row does not take its space from the group box. These are design pixels, so this has to
    // come before the scaling.
    const Integer rowHeight = FSelBindElemLabel->Height() + 4 + catBindedElement->Height() + 2 * kStyleBindBorder;
    pnlSelBindElem->SetHeight(rowHeight);
    pnlSelBindElem->SetTop(0);
    pnlSelBindElem->SetVisible(true);
    SetClientSize(ClientWidth(), ClientHeight() + rowHeight);
    // The pickers exist now, so OnChanged may read them from here on.
    FChangeLock = 0;
    ScaleFormToCurrentDPI(this);
    Integer left = 0;
    Integer formTop = 0;
    // Centring uses the scaled size, so it must follow ScaleFormToCurrentDPI.
    CenterInWorkArea(Width(), Height(), left, formTop);
    SetBounds(left, formTop, Width(), Height());
}

TFormSetStyleForGroup::~TFormSetStyleForGroup() = default;

void TFormSetStyleForGroup::Resize()
{
    TForm::Resize();
    // The constructor sets the client size before MakeControls runs, so a resize can arrive while
    // there are no buttons to centre.
    if (bOk && bCancel)
        CenterControlsRow(6, {bOk, bCancel});
}

// Refills the choice of bound element and selects aBindedElement. Row 0 carries nullptr and stands
// for the automatic choice; the organisation and the section follow when they are known. An
// element that is null or not among the rows selects row 0.
void TFormSetStyleForGroup::Init(TBaseElement *aBindedElement)
{
    catBindedElement->Items().Clear();
    catBindedElement->Items().AddObject(QStringLiteral("Автоматически"), nullptr);
    // Only the user's own organisation and his section may be bound; a user whose
    // organisation is not known has nothing to choose.
    TCatalogUsers *users = UsersCatalog();
    TUserElement *own = users ? users->CurrUserElement() : nullptr;
    if (own && own->IsOrgDetected()) {
        if (TBaseElement *org = own->OrgElement())
            catBindedElement->Items().AddObject(org->GetViewName(), org);
        if (TBaseElement *section = own->SectionElement())
            catBindedElement->Items().AddObject(section->GetViewName(), section);
    }
    Integer index = 0;
    // Starts at 1 because row 0 has no element. Elements are matched by pointer, not by name.
    for (Integer i = 1; i < catBindedElement->Items().Count(); ++i)
        if (aBindedElement && catBindedElement->Items().Objects(i) == aBindedElement)
            index = i;
    catBindedElement->SetItemIndex(index);
}

TBaseElement *TFormSetStyleForGroup::SelectedBindedElement() const
{
    const Integer index = catBindedElement->ItemIndex();
    // Both the automatic row (0) and no selection (-1) give nullptr.
    return index > 0 ? static_cast<TBaseElement *>(catBindedElement->Items().Objects(index)) : nullptr;
}

// Builds the set from the check boxes on every call, so there is no second copy to keep in step:
// bold and underline ticked give fsBold | fsUnderline.
TFontStyles TFormSetStyleForGroup::FontStyles() const
{
    TFontStyles styles = 0;
    if (chBold->Checked())
        styles |= fsBold;
    if (chItalic->Checked())
        styles |= fsItalic;
    if (chUnderline->Checked())
        styles |= fsUnderline;
    if (chStrikeOut->Checked())
        styles |= fsStrikeOut;
    return styles;
}

void TFormSetStyleForGroup::SetFontStyles(TFontStyles aValue)
{
    // Each box that changes may report a click; the lock folds these into the single refresh at
    // the end. It is a counter, so it also nests inside a lock already held, and it must be
    // released before OnChanged, which would otherwise return at once.
    ++FChangeLock;
    chBold->SetChecked((aValue & fsBold) != 0);
    chItalic->SetChecked((aValue & fsItalic) != 0);
    chUnderline->SetChecked((aValue & fsUnderline) != 0);
    chStrikeOut->SetChecked((aValue & fsStrikeOut) != 0);
    --FChangeLock;
    OnChanged(this);
}

void TFormSetStyleForGroup::OnChanged(TComponent *)
{
    if (FChangeLock > 0)
        return;
    bpResult->Font().SetStyle(FontStyles());
    bpResult->Font().SetColor(FChooseColor->ColorTool());
    // clNone means that no background was chosen, and the sample then shows the ordinary window
    // colour.
    const TColor bg = FChooseBgColor->ColorTool();
    // The contacts' background is not previewed.
    bpResult->SetColor(bg == clNone ? clWindow : bg);
    bpResult->Invalidate();
}

// Serves four senders. The Cancel button closes the dialog without writing anything, while a
// picker's cancel clears that one colour to its starting value, not to the one the group had, and
// refreshes the sample.
void TFormSetStyleForGroup::bCancelClick(TComponent *aSender)
{
    if (aSender == bCancel) {
        Close();
    } else if (aSender == FChooseColor) {
        FChooseColor->SetColorTool(clBlack);
        OnChanged(aSender);
    } else if (aSender == FChooseBgColor || aSender == FChooseBgCntColor) {
        static_cast<TChooseColor *>(aSender)->SetColorTool(clNone);
        OnChanged(aSender);
    }
}

void TFormSetStyleForGroup::bOkClick(TComponent *)
{
    try {
        // The group is looked up at this moment because it may have gone while the dialog was
        // open; in that case nothing is written and the dialog still closes.
        TBaseGroup *group = FContactList ? FContactList->GetGroupByID(FGroupID) : nullptr;
        if (group)
            group->SetExtraParams(FChooseColor->ColorTool(), FChooseBgColor->ColorTool(), SelectedBindedElement(),
                                  static_cast<TContactFontStyles>(FontStyles()), FChooseBgCntColor->ColorTool());
    } catch (...) {
        // A failure is logged and goes no further, so the dialog closes after it too.
        LogException(QStringLiteral("TFormSetStyleForGroup.bOkClick"), std::current_exception());
    }
    Close();
}

void TFormSetStyleForGroup::GoOnTop()
{
    ShowFormOnTop(this);
}

TFormSetStyleForGroup *FindGroupStyleDialog(Integer aGroupID)
{
    // The forms on screen are of many classes, so the cast picks out the style dialogs before the
    // group id is compared.
    for (TCustomForm *form : Screen().Forms())
        if (auto *dialog = dynamic_cast<TFormSetStyleForGroup *>(form); dialog && dialog->FGroupID == aGroupID)
            return dialog;
    return nullptr;
}

// Keeps one dialog per group, while different groups may have theirs open side by side. A dialog
// already open is reused and loaded again from the group, which replaces choices not yet
// confirmed. A null group gives nullptr.
TFormSetStyleForGroup *ShowGroupStyleDialog(TBaseGroup *aGroup, TBaseContactList *aContactList)
{
    if (!aGroup)
        return nullptr;
    TFormSetStyleForGroup *dialog = FindGroupStyleDialog(aGroup->ID());
    if (!dialog) {
        dialog = new TFormSetStyleForGroup();
        dialog->FGroupID = aGroup->ID();
    }
    dialog->FContactList = aContactList;
    dialog->bpResult->SetCaption(aGroup->ElName());
    dialog->SetFontStyles(aGroup->FontStyles());
    dialog->FChooseColor->SetColorTool(aGroup->FontColor());
    dialog->FChooseBgColor->SetColorTool(aGroup->BgColor());
    dialog->FChooseBgCntColor->SetColorTool(aGroup->BgCntColor());
    dialog->Init(aGroup->BindedElement());
    // SetFontStyles refreshed the sample before the group's colours were loaded, so it is drawn
    // once more with the final values.
    dialog->OnChanged(nullptr);
    dialog->GoOnTop();
    return dialog;
}
