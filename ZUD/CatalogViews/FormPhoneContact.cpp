/*
 * Builds and runs the phone book contact dialog. The Show functions and AddPhoneToContactForm open
 * a form, fill it and leave it to the user, while DeletePhoneContact works without one. Positions
 * are laid out once for 96 dpi in MakeControls, and Resize stretches them to the window. OK,
 * Cancel and Escape end in Close, which asks FormCloseQuery and then frees the form in DoClose.
 * FCloseAnyWay is the flag they share: once it is set, closing asks nothing. FModElement ties the
 * form to its element and decides in Save between updating a contact and adding one.
 */
#include "ZUD/CatalogViews/FormPhoneContact.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/UIServices/FormScaling.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

#include <QFontMetrics>

namespace {

// Sizes in pixels at 96 dpi; Resize scales them to the window's own resolution.
constexpr Integer kPcMargin = 8;
constexpr Integer kPcEditHeight = 21;
constexpr Integer kPcButtonWidth = 75;
constexpr Integer kPcButtonHeight = 25;

// Null for a null element and for one of another catalogue, so callers need a single test for "not
// a phone book contact".
TPhoneCntElement *AsBookContact(TBaseElement *aElement)
{
    return aElement && aElement->CatID() == PHONE_CONTACTS_CAT_ID ? dynamic_cast<TPhoneCntElement *>(aElement) : nullptr;
}

} // namespace

// The result points into the current set, so callers fetch it anew for each use and test both it
// and the handler they want to call.
TPhoneContactLinks *PhoneContactLinks()
{
    TCatalogViewsDataServices *set = TCatalogViewsDataServices::Current();
    return set ? &set->PhoneContacts : nullptr;
}

TFormPhoneContact::TFormPhoneContact(TComponent *aOwner) : TForm(aOwner)
{
    SetCaption(QStringLiteral("Новый контакт"));
    Font().SetName(QStringLiteral("Tahoma"));
    Font().SetHeight(-11);
    // Lets the form's KeyDown see Escape before the focused edit or memo does.
    KeyPreview = true;
    SetBounds(0, 0, 360, 420);
    MakeControls();
    OnCloseQuery = TCloseQueryEvent(this, &TFormPhoneContact::FormCloseQuery);
    const Integer ppi = ApplyFormDPI(this);
    TConstraintsRec limits = GetFormConstraints(this);
    // Limits are raised to at least 200 before scaling, so at 120 dpi the smallest possible limit
    // is 200 * 120 / 96 = 250.
    limits.MinWidth = MulDiv(std::max<Integer>(200, limits.MinWidth), ppi > 0 ? ppi : 96, 96);
    limits.MinHeight = MulDiv(std::max<Integer>(200, limits.MinHeight), ppi > 0 ? ppi : 96, 96);
    SetFormConstraints(this, limits);
}

// Creates the controls from top to bottom, with y as the running top edge. Only tops and heights
// are final here; the closing Resize call sets the left edges and widths of the edits, and places
// the memo and the buttons.
void TFormPhoneContact::MakeControls()
{
    // A negative font height is the character height in pixels, so its negation gives a QFont of
    // the same size to measure the captions with.
    QFont font(Font().Name());
    font.setPixelSize(-Font().Height());
    const QFontMetrics metrics(font);
    const auto label = [&](const QString &aCaption, Integer aTop, TWinControl *aParent) {
        auto *l = new TLabel();
        l->SetParent(aParent);
        l->SetCaption(aCaption);
        l->SetLeft(kPcMargin);
        l->SetTop(aTop + 3);
        return l;
    };
    const auto edit = [&](const QString &aName, TWinControl *aParent) {
        auto *e = new TEdit();
        e->Name = aName;
        e->SetParent(aParent);
        e->SetHeight(kPcEditHeight);
        return e;
    };

    // The edits start right of the widest radio button, with the labels' margin twice.
    Integer widest = 0;
    for (TPhoneType type : kRowTypes)
        widest = std::max<Integer>(widest, metrics.horizontalAdvance(GetPhoneTypeCaption(type)));
    widest += 13 + 8; // the mark and the gap to its caption
    // Kept in 96 dpi units and scaled in Resize. With a widest caption of 70 pixels the radio
    // buttons are 70 + 21 = 91 wide and the edits start at 91 + 16 = 107.
    FEditLeft = widest + 2 * kPcMargin;

    Integer y = kPcMargin;
    lName = label(QStringLiteral("Название"), y, this);
    eName = edit(QStringLiteral("eName"), this);
    eName->SetTop(y);
    y += kPcEditHeight + 6;

    PanelPhones = new TPanel();
    PanelPhones->SetParent(this);
    PanelPhones->SetBevelOuter(bvNone);
    PanelPhones->SetCaption(QString());
    PanelPhones->SetTop(y);
    Integer rowY = 4;
    // FRadios and FEdits run parallel to kRowTypes: index i is the same phone type in all three,
    // and the lookups, FillFrom and Save rely on it.
    for (size_t i = 0; i < kRowTypes.size(); ++i) {
        const TPhoneType type = kRowTypes[i];
        auto *radio = new TRadioButton();
        radio->SetParent(PanelPhones);
        radio->SetCaption(GetPhoneTypeCaption(type));
        radio->Tag = type;
        radio->SetBounds(kPcMargin, rowY + 2, widest, kPcEditHeight - 4);
        FRadios[i] = radio;
        TEdit *e = edit(QStringLiteral("e") + PhoneTypeName(type), PanelPhones);
        // Save and PhoneEditChange read the phone type back from the edit's tag.
        e->Tag = type;
        e->SetTop(rowY);
        e->OnChange = TNotifyEvent(this, &TFormPhoneContact::PhoneEditChange);
        FEdits[i] = e;
        rowY += kPcEditHeight + 6;
    }
    PanelPhones->SetHeight(rowY);
    y += rowY;

    lEmail = label(QStringLiteral("E-mail"), y, this);
    eEmail = edit(QStringLiteral("eEmail"), this);
    eEmail->SetTop(y);
    y += kPcEditHeight + 6;
    lUrl = label(QStringLiteral("Ссылка"), y, this);
    eUrl = edit(QStringLiteral("eUrl"), this);
    eUrl->SetTop(y);
    y += kPcEditHeight + 6;
    // The label helper adds 3 to align a caption with an edit beside it; this caption stands above
    // the memo, so the 3 is taken off again.
    lComment = label(QStringLiteral("Комментарий"), y - 3, this);
    y += metrics.height() + 4;
    mComment = new TMemo();
    mComment->Name = QStringLiteral("mComment");
    mComment->SetParent(this);
    mComment->SetTop(y);
    mComment->MaxLength = 2000;
    mComment->WordWrap = true;

    bOk = new TButton();
    bOk->SetParent(this);
    bOk->SetCaption(QStringLiteral("OK"));
    bOk->SetDefault(true);
    bOk->OnClick = TNotifyEvent(this, &TFormPhoneContact::bOkClick);
    bCancel = new TButton();
    bCancel->SetParent(this);
    bCancel->SetCaption(QStringLiteral("Отмена"));
    bCancel->OnClick = TNotifyEvent(this, &TFormPhoneContact::bCancelClick);

    TConstraintsRec limits;
    // Leaves 190 pixels below the phone rows for the e-mail, the link, the memo and the buttons.
    // The panel's top is 8 + 21 + 6 = 35 and its five rows take 4 + 5 * 27 = 139, which gives 364.
    limits.MinHeight = PanelPhones->Top() + rowY + 190;
    limits.MinWidth = 2 * FEditLeft;
    SetFormConstraints(this, limits);
    Resize();
}

void TFormPhoneContact::Resize()
{
    TForm::Resize();
    // A resize can arrive while the form is still being constructed, before the controls exist.
    if (!bOk)
        return;
    const Integer ppi = CurrentPPI() > 0 ? CurrentPPI() : 96;
    const auto px = [ppi](Integer aValue) { return MulDiv(aValue, ppi, 96); };
    const Integer width = ClientWidth();
    const Integer height = ClientHeight();
    const Integer editLeft = px(FEditLeft);
    // The lower bound of 20 keeps the width positive when the window is narrower than the edits'
    // left edge.
    const Integer editWidth = std::max<Integer>(px(20), width - editLeft - px(kPcMargin));
    for (TEdit *e : {eName, eEmail, eUrl})
        e->SetBounds(editLeft, e->Top(), editWidth, e->Height());
    PanelPhones->SetBounds(0, PanelPhones->Top(), width, PanelPhones->Height());
    for (TEdit *e : FEdits)
        e->SetBounds(editLeft, e->Top(), editWidth, e->Height());
    // "OK" and "Отмена" centred with 4 pixels between them; the memo takes the rest.
    const Integer bw = px(kPcButtonWidth), bh = px(kPcButtonHeight), gap = px(4);
    // The buttons hang from the bottom edge and the memo ends above them. In a client width of 360
    // at 96 dpi "OK" starts at (360 - 150 - 4) / 2 = 103 and "Отмена" at 103 + 75 + 4 = 182.
    const Integer bTop = height - bh - px(kPcMargin);
    const Integer bLeft = (width - 2 * bw - gap) / 2;
    bOk->SetBounds(bLeft, bTop, bw, bh);
    bCancel->SetBounds(bLeft + bw + gap, bTop, bw, bh);
    mComment->SetBounds(px(kPcMargin), mComment->Top(), std::max<Integer>(px(20), width - 2 * px(kPcMargin)),
                        std::max<Integer>(px(20), bTop - px(kPcMargin) - mComment->Top() - 2));
}

TEdit *TFormPhoneContact::PhoneEdit(TPhoneType aType) const
{
    for (size_t i = 0; i < kRowTypes.size(); ++i)
        if (kRowTypes[i] == aType)
            return FEdits[i];
    return nullptr;
}

TRadioButton *TFormPhoneContact::PhoneRadio(TPhoneType aType) const
{
    for (size_t i = 0; i < kRowTypes.size(); ++i)
        if (kRowTypes[i] == aType)
            return FRadios[i];
    return nullptr;
}

// Leaves the name alone: ShowPhoneContactEdit sets it from the element's view name, which also
// works for elements of other catalogues.
void TFormPhoneContact::FillFrom(TBaseElement *aElement)
{
    TPhoneCntElement *contact = AsBookContact(aElement);
    if (!contact)
        return;
    eEmail->SetText(contact->Email());
    eUrl->SetText(contact->Url());
    if (const TPhoneContactLinks *links = PhoneContactLinks(); links && links->GetComment)
        mComment->SetText(links->GetComment(contact->ElID(), contact->CatID()));
    const TPhoneNumbers &phones = contact->Phones();
    for (size_t i = 0; i < kRowTypes.size(); ++i) {
        QStringList numbers;
        for (int k = 0; k < phones.GetCount(); ++k)
            if (phones.GetPhoneNumbByIndex(k).pType == kRowTypes[i])
                numbers.append(phones.GetPhoneNumbByIndex(k).Number);
        // Several numbers of one type share an edit, separated by commas; Save splits the text at
        // the same commas.
        FEdits[i]->SetText(numbers.join(QStringLiteral(", ")));
    }
    // Comes after the edits are filled, so the contact's stored default type wins over any radio
    // button PhoneEditChange checked meanwhile.
    if (phones.GetCount() > 0)
        if (TRadioButton *radio = PhoneRadio(contact->DefPhoneType()))
            radio->SetChecked(true);
}

// Keeps the default type on a row that has a number. The choice moves to the edited row only while
// the checked row is empty or nothing is checked, so typing a second number doesn't take the
// default away from the first.
void TFormPhoneContact::PhoneEditChange(TComponent *aSender)
{
    auto *edit = dynamic_cast<TEdit *>(aSender);
    if (!edit || edit->Text().isEmpty())
        return;
    for (size_t i = 0; i < kRowTypes.size(); ++i)
        if (FRadios[i]->Checked() && !FEdits[i]->Text().isEmpty())
            return;
    if (TRadioButton *radio = PhoneRadio(static_cast<TPhoneType>(edit->Tag)))
        radio->SetChecked(true);
}

// Writes to three places in turn: the phone book element, the server-kept object and the comment
// store. Null comes back without a phone book or when no element could be made; an exception from
// the phone book part goes on to the caller.
TBaseElement *TFormPhoneContact::Save()
{
    TCatalogViewer *viewer = CatalogViewer();
    TBaseCatalog *catalog = viewer ? viewer->PhoneContactsCatalog() : nullptr;
    if (!catalog)
        return nullptr;
    QString name = eName->Text();
    // The OK button refuses a blank name, so this default serves the other way in, a "yes" to the
    // question on closing.
    if (name.trimmed().isEmpty()) {
        name = QStringLiteral("Новый контакт");
        eName->SetText(name);
    }
    TPhoneCntElement *element = nullptr;
    catalog->BeginUpdate();
    try {
        // An element of another catalogue counts as none here: a new contact is added to the phone
        // book and the original stays untouched.
        element = AsBookContact(FModElement);
        if (!element)
            element = AsBookContact(catalog->AddElement(catalog->GetUniqID(), name, QString(), 0));
        if (element) {
            // Numbers of types without a row (inner, network) are not kept.
            TPhoneNumbers numbers;
            // "12, 34" in the mobile row becomes two mobile numbers, "12" and "34".
            for (TEdit *e : FEdits)
                for (const QString &piece : e->Text().split(QLatin1Char(',')))
                    numbers.AddPhoneNumbUniq(piece.trimmed(), static_cast<TPhoneType>(e->Tag));
            TPhoneType defType = ptOther;
            // A checked radio button counts only if its row has text; otherwise the default type
            // stays ptOther.
            for (size_t i = 0; i < kRowTypes.size(); ++i)
                if (FRadios[i]->Checked() && !FEdits[i]->Text().isEmpty())
                    defType = kRowTypes[i];
            const QString content = MakePhoneContactXML(name, eEmail->Text(), eUrl->Text(), numbers, defType);
            element->SetDBContent(content);
            // From here on the form belongs to the saved element, so another Save updates it
            // instead of adding a second contact.
            FModElement = element;
            if (TOnlineObjInfo *object = viewer->PhoneContactsObject()) {
                // A failure here is only logged: the contact is already in the phone book, and the
                // comment must still be stored.
                try {
                    // The object carries the contact in Windows-1251, as every other client
                    // of the network reads it: characters outside that code page are lost
                    // on the way (they come back as "?").
                    object->Tags().SetTagValue(QString::number(element->ElID()), Base64Encode(WideToCP1251(content)));
                } catch (...) {
                    LogException(QStringLiteral("TFormPhoneContact.Save object"), std::current_exception());
                }
            }
        }
    } catch (...) {
        // Each way out of the try block needs its own EndUpdate to match BeginUpdate, this one
        // before the exception goes on.
        catalog->EndUpdate();
        throw;
    }
    catalog->EndUpdate();
    if (const TPhoneContactLinks *links = PhoneContactLinks(); element && links && links->StoreComment) {
        QString comment = mComment->Text();
        // Only trailing white space and line breaks are cut; indentation at the start of the
        // comment stays.
        while (!comment.isEmpty() && comment.back().isSpace())
            comment.chop(1);
        links->StoreComment(element->ElID(), element->CatID(), comment);
    }
    return element;
}

void TFormPhoneContact::GoOnTop()
{
    if (WindowState() == wsMinimized)
        SetWindowState(wsNormal);
    Show();
}

// Decides whether closing asks a question. A form tied to an element always asks, changed or not;
// a new contact asks once it has a name or a number.
bool TFormPhoneContact::SomethingToLose() const
{
    if (FModElement)
        return true;
    if (!eName->Text().trimmed().isEmpty())
        return true;
    for (TEdit *e : FEdits)
        if (!e->Text().trimmed().isEmpty())
            return true;
    return false;
}

void TFormPhoneContact::bOkClick(TComponent *)
{
    if (eName->Text().trimmed().isEmpty()) {
        ShowMessageDlgEx(this, QStringLiteral("Укажите Имя контакта"), mtInformation, mbOKOnly, false, false);
        eName->SetFocus();
        return;
    }
    // Save runs while the form is still visible, so if it throws, the form stays open with what
    // was typed.
    TBaseElement *saved = Save();
    Hide();
    if (const TPhoneContactLinks *links = PhoneContactLinks(); saved && FAddToFavorites && links && links->AddFavorite)
        links->AddFavorite(saved);
    // Without the flag FormCloseQuery would ask about the contact that has just been saved.
    FCloseAnyWay = true;
    Close();
}

void TFormPhoneContact::bCancelClick(TComponent *)
{
    FCloseAnyWay = true;
    Close();
}

// "Yes" saves and lets the form close, "no" closes without saving, and any other answer keeps the
// form open.
void TFormPhoneContact::FormCloseQuery(TComponent *, bool &aCanClose)
{
    if (FCloseAnyWay || !SomethingToLose())
        return;
    // The close may come while the form is minimised; the question should appear over a visible
    // contact.
    GoOnTop();
    const TModalResult answer = ShowMessageDlgEx(this, QStringLiteral("Сохранить контакт \"") + eName->Text() + QStringLiteral("\"?"),
                                                 mtConfirmation, mbYesNoCancel, false, false);
    if (answer == mrYes) {
        Save();
        return;
    }
    // Asked once: a later close goes without the question.
    FCloseAnyWay = true;
    if (answer != mrNo)
        aCanClose = false;
}

void TFormPhoneContact::KeyDown(Word &aKey, TShiftState aShift)
{
    // Unlike the Cancel button, Escape leaves FCloseAnyWay as it is, so unsaved input still brings
    // up the question. Zeroing the key marks it as handled.
    if (aKey == VK_ESCAPE) {
        aKey = 0;
        Close();
        return;
    }
    TForm::KeyDown(aKey, aShift);
}

void TFormPhoneContact::DoClose(TCloseAction &aAction)
{
    // The form frees itself, so pointers returned by the Show functions are invalid once it has
    // closed.
    aAction = caFree;
    TForm::DoClose(aAction);
}

TFormPhoneContact *ShowPhoneContactEdit(TBaseElement *aElement)
{
    // A null element must not match: forms for new contacts hold null in FModElement too, and each
    // request for a new contact gets its own form.
    for (TCustomForm *f : Screen().Forms())
        if (auto *open = dynamic_cast<TFormPhoneContact *>(f); open && aElement && open->FModElement == aElement) {
            open->GoOnTop();
            return open;
        }
    auto *form = new TFormPhoneContact(nullptr);
    form->FModElement = aElement;
    form->FillFrom(aElement);
    if (aElement) {
        form->eName->SetText(aElement->ViewName());
        form->SetCaption(QStringLiteral("Редактирование контакта ") + GetElementQuotedViewName(aElement));
    }
    form->GoOnTop();
    return form;
}

TFormPhoneContact *ShowNewPhoneContact(bool aAddToFavorites)
{
    auto *form = new TFormPhoneContact(nullptr);
    form->SetAddToFavorites(aAddToFavorites);
    form->GoOnTop();
    return form;
}

// Only fills in the edit; nothing is stored until the user saves. For a type without a row the
// form opens without the number. A number joins existing ones after a comma, the separator Save
// splits at.
TFormPhoneContact *AddPhoneToContactForm(TBaseElement *aElement, const QString &aNumber, TPhoneType aType)
{
    TFormPhoneContact *form = aElement ? ShowPhoneContactEdit(aElement) : ShowNewPhoneContact(false);
    if (TEdit *edit = form->PhoneEdit(aType)) {
        if (edit->Text().trimmed().isEmpty())
            edit->SetText(aNumber);
        else
            edit->SetText(edit->Text() + QStringLiteral(", ") + aNumber);
    }
    return form;
}

bool DeletePhoneContact(TBaseElement *aElement)
{
    TCatalogViewer *viewer = CatalogViewer();
    TBaseCatalog *catalog = viewer ? viewer->PhoneContactsCatalog() : nullptr;
    if (!aElement || !catalog)
        return false;
    // The object and the comment are found by the element's ids, so both are emptied before the
    // element is deleted. A failure on the object is logged and the deletion goes on.
    if (TOnlineObjInfo *object = viewer->PhoneContactsObject()) {
        try {
            object->Tags().SetTagValue(QString::number(aElement->ElID()), QString());
        } catch (...) {
            LogException(QStringLiteral("DeletePhoneContact object"), std::current_exception());
        }
    }
    if (const TPhoneContactLinks *links = PhoneContactLinks(); links && links->StoreComment)
        links->StoreComment(aElement->ElID(), aElement->CatID(), QString());
    aElement->Delete();
    catalog->NotifyChangedElements();
    PostKYTMessage(RM_CATALOG_CHANGED, static_cast<WPARAM>(PHONE_CONTACTS_CAT_ID), 0);
    return true;
}
