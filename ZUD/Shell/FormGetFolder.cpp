/*
 * Asks which contact group a set of people should go to and puts them there. CollectPeople turns
 * elements and users into one list without duplicates, and InitForm takes that list, fills the
 * controls and works out a proposed group. Then it either shows the dialog or, when the contact
 * list does not show groups, applies the choice at once and releases the form. Both ways end in
 * ApplyChoice, which finds or creates the group and moves or adds the people. The form frees
 * itself on closing, so a caller must not rely on its pointer after InitForm.
 */
#include "ZUD/Shell/FormGetFolder.h"

#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinMessages.h"

#include <algorithm>
#include <set>

namespace {

// The layout at 96 dpi.
struct TGetFolderLooks
{
    static constexpr Integer ClientWidth = 290;
    static constexpr Integer ClientHeight = 115;
    // ClientHeight minus ButtonsTop, 35 here, is the gap to the bottom edge that PlaceButtons
    // keeps, so changing either constant also moves the buttons when an error is shown.
    static constexpr Integer ButtonsTop = 80;
    static constexpr Integer ButtonHeight = 25;
    static constexpr TColor ErrorColor = clRed;
};

// The error under the choice: bold red words wrapped at the label's width.
class TGetFolderErrorLabel : public TLabel
{
public:
    using TLabel::TLabel;

protected:
    // The draw flags must match those ShowError measures with, otherwise the words could wrap
    // differently from the height reserved for them.
    void Paint() override
    {
        TCanvas &c = Canvas();
        TRect r = ClientRect();
        c.Brush().SetStyle(bsClear);
        c.Font().Assign(Font());
        c.DrawText(Caption(), r, DT_WORDBREAK | DT_NOPREFIX);
    }
};

} // namespace

TFormGetFolder::TFormGetFolder(TComponent *aOwner) : TBaseForm(aOwner)
{
    SetCaption(QStringLiteral("Выберите группу"));
    SetBorderStyle(bsDialog);
    SetClientSize(TGetFolderLooks::ClientWidth, TGetFolderLooks::ClientHeight);

    rbExsisted = NewControl<TRadioButton>(this, 8, 16, 121, 17);
    rbExsisted->SetCaption(QStringLiteral("из списка"));
    rbExsisted->SetChecked(true);
    cbFolder = NewControl<TComboBox>(this, 136, 16, 145, 21);
    cbFolder->SetStyle(csDropDownList);
    rbNew = NewControl<TRadioButton>(this, 8, 48, 121, 17);
    rbNew->SetCaption(QStringLiteral("альтернативная"));
    eFolder = NewControl<TEdit>(this, 136, 48, 145, 21);
    bOk = NewControl<TWTButton>(this, 64, TGetFolderLooks::ButtonsTop, 75, TGetFolderLooks::ButtonHeight);
    bOk->SetCaption(QStringLiteral("OK"));
    bOk->SetDefault(true);
    bCancel = NewControl<TWTButton>(this, 144, TGetFolderLooks::ButtonsTop, 75, TGetFolderLooks::ButtonHeight);
    bCancel->SetCaption(QStringLiteral("Отмена"));
    rbExsisted->SetTabOrder(0);
    cbFolder->SetTabOrder(1);
    rbNew->SetTabOrder(2);
    eFolder->SetTabOrder(3);
    bOk->SetTabOrder(4);
    bCancel->SetTabOrder(5);

    FErrorLabel = new TGetFolderErrorLabel();
    FErrorLabel->SetParent(this);
    FErrorLabel->SetAutoSize(false);
    FErrorLabel->SetVisible(false);

    eFolder->OnEnter = [this](TComponent *) {
        rbNew->SetChecked(true);
        ShowError(QString());
    };
    eFolder->OnChange = [this](TComponent *) { ShowError(QString()); };
    cbFolder->OnChange = [this](TComponent *) {
        rbExsisted->SetChecked(true);
        ShowError(QString());
    };
    rbExsisted->OnClick = [this](TComponent *) { ShowError(QString()); };
    rbNew->OnClick = [this](TComponent *) { ShowError(QString()); };
    // A refused choice leaves the dialog open with the error visible, so the user can pick another
    // group.
    bOk->OnClick = [this](TComponent *) {
        if (ApplyChoice())
            Close();
    };
    bCancel->OnClick = [this](TComponent *) { Close(); };

    // The height is read only after the DPI pass, because ShowError and PlaceButtons calculate in
    // current pixels. The 6 pixel gap becomes 9 at 144 dpi.
    ApplyFormDPI(this);
    FInitialHeight = ClientHeight();
    FAddDeltaHeightForError = MulDiv(6, CurrentPPI(), 96);
    Integer left = 0, top = 0;
    CenterInWorkArea(Width(), Height(), left, top);
    SetBounds(left, top, Width(), Height());
}

TFormGetFolder::~TFormGetFolder() = default;

// A null element gives a default record instead of failing.
TGetFolderPerson TFormGetFolder::DescribePerson(const TUserElement *aElement)
{
    TGetFolderPerson p;
    if (!aElement)
        return p;
    p.ID = static_cast<Cardinal>(aElement->ElID());
    p.Department = aElement->SectionElement();
    p.FirstParent = aElement->FirstParent();
    if (aElement->IsOrgDetected())
        p.Organisation = aElement->TraderOrgName();
    return p;
}

// Elements are taken before users and the first record for an ID wins: elements 5 and 7 with users
// 7 and 9 give 5, 7, 9, where 7 keeps the element's data. Zero IDs are dropped. The order matters
// later, since InitForm takes the organisation proposal from the first person.
std::vector<TGetFolderPerson> TFormGetFolder::CollectPeople(const std::vector<TUserElement *> &aElements,
                                                            const std::vector<TBaseUser *> &aUsers)
{
    std::vector<TGetFolderPerson> people;
    std::set<Cardinal> seen;
    const auto take = [&](const TGetFolderPerson &aPerson) {
        if (aPerson.ID != 0 && seen.insert(aPerson.ID).second)
            people.push_back(aPerson);
    };
    for (const TUserElement *e : aElements)
        take(DescribePerson(e));
    for (const TBaseUser *u : aUsers) {
        if (!u)
            continue;
        // A user whose element is not loaded still goes in, without proposals of his own.
        if (const TUserElement *e = u->Element())
            take(DescribePerson(e));
        else
            take(TGetFolderPerson{static_cast<Cardinal>(u->ID()), nullptr, nullptr, QString()});
    }
    return people;
}

// The proposal is tried in order: the given parent, a shared department, a shared first parent,
// then an organisation or the list's expected group. The people's department and parent pointers
// are kept as they are, not owned. With a null aCL the form is still shown, with no names to
// choose from.
void TFormGetFolder::InitForm(TBaseContactList *aCL, const TBaseElement *aParentEl,
                              std::vector<TGetFolderPerson> aPeople)
{
    ShowError(QString());
    FContactList = aCL;
    FListToAdd = std::move(aPeople);
    QStringList names;
    if (FContactList)
        FContactList->FillGroupNames(names, false);
    cbFolder->Items().Clear();
    for (const QString &n : names)
        cbFolder->Items().Add(n);

    // One department shared by everyone who has one proposes it.
    if (!aParentEl) {
        // People without a department are skipped, and one mismatch rules the proposal out for
        // good: A, none, A proposes A, while A, B, B proposes nothing.
        const TBaseElement *department = nullptr;
        bool same = true;
        for (const TGetFolderPerson &p : FListToAdd) {
            if (!p.Department)
                continue;
            if (department && department != p.Department)
                same = false;
            department = p.Department;
        }
        if (department && same) {
            aParentEl = department;
            SetExpectedGroup(GetElementViewName(department));
        }
    }
    // Then one first parent shared by all of them.
    bool groupFound = false;
    if (!aParentEl && !FListToAdd.empty()) {
        // Stricter than the department test: a single person with a different or missing parent
        // clears the proposal, and once null it stays null.
        const TBaseElement *parent = FListToAdd.front().FirstParent;
        for (const TGetFolderPerson &p : FListToAdd)
            if (p.FirstParent != parent)
                parent = nullptr;
        if (parent) {
            aParentEl = parent;
            const QString parentName = GetElementViewName(parent);
            if (FContactList && !FContactList->GetGroupByName(parentName)) {
                // No group bears the parent's name yet. The first call offers that name in the
                // edit box, the second selects the group found if it is listed, and the radio
                // button is then set back to the list because the first call switched it to the
                // new name.
                if (TBaseGroup *most = FContactList->GetGroupWhereMoreChildUsers(parent)) {
                    SetExpectedGroup(parentName);
                    SetExpectedGroup(most->ElName());
                    rbExsisted->SetChecked(true);
                    groupFound = true;
                }
            }
        }
    }
    if (!aParentEl) {
        const QString expected = FContactList ? FContactList->ExpectedGroup() : QString();
        QString proposal = !expected.isEmpty() ? expected : SystemGroupName();
        if (!FListToAdd.empty() && !FListToAdd.front().Organisation.isEmpty())
            proposal = FListToAdd.front().Organisation;
        // Two calls can fill both controls. If the organisation is not listed but the expected
        // group is, the edit box gets the organisation and the combo box then moves to the
        // expected group. An empty expected name changes nothing more.
        SetExpectedGroup(proposal);
        SetExpectedGroup(expected);
    } else if (!groupFound) {
        SetExpectedGroup(GetElementViewName(aParentEl));
    }

    if (!FContactList || FContactList->ShowGroups()) {
        Show();
        return;
    }
    // With groups not shown there is nothing to ask, and FolderName answers with the system group.
    // Exceptions are logged here so that Release is still reached; the form was never shown, so
    // DoClose will not free it.
    try {
        ApplyChoice();
    } catch (...) {
        LogException(QStringLiteral("TFormGetFolder.InitForm"), std::current_exception());
    }
    Release();
}

// Selects a listed name in the combo box, or puts an unlisted one in the edit box and switches to
// it. It never checks rbExsisted, so a caller that wants the list chosen after an unlisted name
// must do that itself. An empty name only applies the defaults: the first item, or the edit box
// when the list is empty.
void TFormGetFolder::SetExpectedGroup(const QString &aName)
{
    if (cbFolder->Items().Count() == 0)
        rbNew->SetChecked(true);
    else if (cbFolder->ItemIndex() < 0)
        cbFolder->SetItemIndex(0);
    if (aName.isEmpty())
        return;
    const Integer i = cbFolder->Items().IndexOf(aName);
    if (i >= 0) {
        cbFolder->SetItemIndex(i);
    } else {
        eFolder->SetText(aName);
        rbNew->SetChecked(true);
    }
}

// Trimming turns a name of spaces into an empty one, which ApplyChoice treats as the system group.
QString TFormGetFolder::FolderName() const
{
    if (FContactList && !FContactList->ShowGroups())
        return SystemGroupName();
    return (rbExsisted->Checked() ? cbFolder->Text() : eFolder->Text()).trimmed();
}

// Returns false when nothing was applied, with no list or a refused group. Exceptions from the
// list reach the caller after the update is closed.
bool TFormGetFolder::ApplyChoice()
{
    if (!FContactList)
        return false;
    const QString name = FolderName();
    TBaseGroup *group = FContactList->GetGroupByName(name);
    // The system group keeps its own id however it is reached.
    if (!group && (name.isEmpty() || name == SystemGroupName()))
        group = FContactList->GetSystemGroup();
    // Tested by ID after the lookup, so it holds for typed and selected names alike, and before
    // BeginUpdate, so a refusal leaves the list untouched.
    if (group && group->ID() == CONTACT_GROUP_OTHERS) {
        ShowError(QStringLiteral("Нельзя добавлять пользователя в группу \"%1\"").arg(UnknownContactsGroupName()));
        return false;
    }
    FContactList->BeginUpdate();
    try {
        if (!group)
            group = FContactList->AddGroup(name, FContactList->GetNewGroupID());
        for (const TGetFolderPerson &p : FListToAdd) {
            // Someone who cannot be added is passed over; the others still go in and the result is
            // still true.
            if (!FContactList->CanUserBeeAdded(p.ID, group))
                continue;
            // A user known to the list (even one left without a group) is moved, never made twice.
            if (TBaseUser *user = FContactList->GetUserByID(p.ID))
                FContactList->MoveUser(user, group);
            else
                FContactList->AddUser(static_cast<Integer>(p.ID), QString(), group, QString());
        }
    } catch (...) {
        FContactList->EndUpdate();
        throw;
    }
    FContactList->EndUpdate();
    return true;
}

QString TFormGetFolder::ErrorText() const
{
    return FErrorLabel->Visible() ? FErrorLabel->Caption() : QString();
}

// Empty text hides the error and restores the first height. At 96 dpi a text 26 pixels high makes
// the form 115 + 26 + 6 = 147 high.
void TFormGetFolder::ShowError(const QString &aText)
{
    if (aText.isEmpty()) {
        if (!FErrorLabel->Visible())
            return;
        FErrorLabel->SetVisible(false);
        FErrorLabel->SetCaption(QString());
        SetClientSize(ClientWidth(), FInitialHeight);
        PlaceButtons();
        return;
    }
    FErrorLabel->SetCaption(aText);
    // The form's font as it is now (set or rescaled after creation), bold and red.
    FErrorLabel->Font().Assign(Font());
    FErrorLabel->Font().SetStyle(fsBold);
    FErrorLabel->Font().SetColor(TGetFolderLooks::ErrorColor);
    // DT_CALCRECT draws nothing and only grows the rectangle, using the canvas font, so the bold
    // font must be assigned first.
    TCanvas &c = FErrorLabel->Canvas();
    c.Font().Assign(FErrorLabel->Font());
    const Integer width = eFolder->Left() + eFolder->Width() - rbExsisted->Left();
    TRect calc = Rect(0, 0, width, 0);
    c.DrawText(aText, calc, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    const Integer height = calc.Height();
    // The label takes its top from the OK button, so this must come before PlaceButtons moves the
    // buttons down.
    FErrorLabel->SetBounds(rbExsisted->Left(), bOk->Top(), width, height);
    SetClientSize(ClientWidth(), FInitialHeight + height + FAddDeltaHeightForError);
    PlaceButtons();
    FErrorLabel->SetVisible(true);
}

// Works from the current client height, so the form must be resized first. At 192 dpi the gap is
// 70 pixels.
void TFormGetFolder::PlaceButtons()
{
    // The buttons keep their distance to the bottom edge; the label sits where they were.
    const Integer bottomGap = MulDiv(TGetFolderLooks::ClientHeight - TGetFolderLooks::ButtonsTop, CurrentPPI(), 96);
    const Integer top = ClientHeight() - bottomGap;
    bOk->SetTop(top);
    bCancel->SetTop(top);
}

// With no names the list choice is disabled, which agrees with SetExpectedGroup having switched to
// the edit box.
void TFormGetFolder::DoShow()
{
    const bool hasNames = cbFolder->Items().Count() > 0;
    rbExsisted->SetEnabled(hasNames);
    cbFolder->SetEnabled(hasNames);
    TForm::DoShow();
}

// Set after the inherited call, so caFree replaces whatever action was chosen there.
void TFormGetFolder::DoClose(TCloseAction &aAction)
{
    TForm::DoClose(aAction);
    aAction = caFree;
}

void TFormGetFolder::WndProc(TMessage &aMessage)
{
    // WParam 0 means the window is being deactivated, 1 and 2 that it is activated; larger values
    // carry the minimized flag in the high word. Losing activation therefore closes the dialog
    // without applying anything.
    if (aMessage.Msg == WM_ACTIVATE && (aMessage.WParam == 0 || aMessage.WParam > 2)) {
        try {
            TBaseForm::WndProc(aMessage);
            // Closing hides the form, and a deactivation that arrives once it is hidden must not
            // call Close again.
            if (Visible())
                Close();
        } catch (const std::exception &e) {
            LogException(QStringLiteral("TFormGetFolder.WMACTIVATE exception=") + QString::fromUtf8(e.what()),
                         std::current_exception());
        } catch (...) {
            LogException(QStringLiteral("TFormGetFolder.WMACTIVATE exception="), std::current_exception());
        }
        return;
    }
    TBaseForm::WndProc(aMessage);
}
