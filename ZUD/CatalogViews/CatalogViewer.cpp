/*
 * Runs the single catalogue window and keeps the phone book behind it in step with its server
 * object. EnsureForm makes the window when an ActiveForm call needs it and sizes it from the
 * settings file; FormClosing writes the sizes back and forgets the pointer, so a later call makes
 * a new window. Requests arrive as direct calls, as named actions through DetectAction, and as
 * program messages through OnKYTMessage, which also passes links to RunUrl. Messages about the
 * phone book object lead to RebuildPhoneBook, and a change message for that catalogue reloads the
 * window's phone tree.
 */
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/ui/Clipboard.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDEPreview.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/NamedActions.h"
#include "SDK/Windows/LogForm.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Menus.h"
#include "platform/DateTime.h"
#include "platform/ui/ExtCtrls.h"

namespace {

const QString kSection = QStringLiteral("FormCatalogue");


// The actions this controller registers and answers for ("actRunActiveJobsInfo" is only
// registered: nothing here runs it).
const char *const kViewerActions[] = {"actRunInformationByElementOldForm", "actRunActiveElementInfo", "actRunActiveJobsInfo",
                                      "actShowLogForm", "actAppMainFormVisibility", "actRunInformationForm",
                                      "actAddUserToContactList", "actEditPhoneContact"};

// The catalogues the window opens on.
bool IsCatalogueWindowCatalog(Integer aCatID)
{
    return aCatID == CatalogIDValue(cidOrgs) || aCatID == CatalogIDValue(cidUsers) || aCatID == CatalogIDValue(cidRegions) ||
           aCatID == CatalogIDValue(cidSections) || aCatID == CatalogIDValue(cidPhoneContacts);
}

// Holds the settings file while one step reads or writes it.
class TViewerIniHold
{
public:
    // The destructor gives the settings file back even when an exception ends the step. Copying is
    // barred because each copy would release the file once more.
    TViewerIniHold() : FIni(AcquireIniFileEx()) {}
    ~TViewerIniHold() { ReleaseIniFileEx(); }
    TViewerIniHold(const TViewerIniHold &) = delete;
    TViewerIniHold &operator=(const TViewerIniHold &) = delete;
    TIniFileEx *operator->() const { return FIni; }

private:
    TIniFileEx *FIni;
};

bool StartsWithNoCase(const QString &aText, QLatin1String aPrefix)
{
    return aText.startsWith(aPrefix, Qt::CaseInsensitive);
}

} // namespace

// Publishes itself in the data services set, where CatalogViewer() finds it. Asking for the phone
// book object here takes hold of it early; if there is no object container yet,
// PhoneContactsObject tries again on its next call.
TCatalogViewer::TCatalogViewer(TBaseCatContainer *aContainer, TComponent *aOwner)
    : TComponent(aOwner), FContainer(aContainer)
{
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(this, &TCatalogViewer::OnKYTMessage));
    if (TCatalogViewsDataServices *set = TCatalogViewsDataServices::Current())
        set->Viewer = this;
    PhoneContactsObject();
    FExActionList = AcquireNamedActions(this, kViewerActions, TDetectActionEvent(this, &TCatalogViewer::DetectAction));
}

TCatalogViewer *CatalogViewer()
{
    TCatalogViewsDataServices *set = TCatalogViewsDataServices::Current();
    return set ? set->Viewer : nullptr;
}

// Stops incoming calls before anything else goes: first the published pointer, unless a later
// controller has replaced it, then the messages, then the action subscription, and the window
// last.
TCatalogViewer::~TCatalogViewer()
{
    if (TCatalogViewsDataServices *set = TCatalogViewsDataServices::Current(); set && set->Viewer == this)
        set->Viewer = nullptr;
    FKytEvents.reset();
    if (FExActionList) {
        FExActionList->DetectEvents().UnSubscribeEvent(this);
        ReleaseExActionList(this);
        FExActionList = nullptr;
    }
    // The member is emptied and OnClosing cut before the window is deleted, so its closing can't
    // call back into a controller that is going away.
    if (TFormCatalogue *form = FForm) {
        FForm = nullptr;
        form->OnClosing = nullptr;
        try {
            std::unique_ptr<TFormCatalogue> owned(form);
        } catch (...) {
            // Freeing a window at the end of the run: nothing is left to tell.
        }
    }
}

// Returns the open window or builds one. Order matters: the callbacks are in place before
// InitForm, DPI is applied before the stored sizes are read because reading them uses the window's
// PixelsPerInch, and FForm is set last, once the window is ready.
TFormCatalogue *TCatalogViewer::EnsureForm()
{
    if (FForm)
        return FForm;
    auto *form = new TFormCatalogue(nullptr);
    try {
        form->Name = QStringLiteral("FormCatalogue") + QString::number(GetTickCount64());
    } catch (...) {
        // Only a name: the window works without it.
    }
    form->OnCanUserBeAdded = OnCanUserBeAdded;
    form->OnAddToContacts = OnAddToContacts;
    form->OnClosing = TEvent<TFormCatalogue *>(this, &TCatalogViewer::FormClosing);
    form->InitForm(FContainer);
    ApplyFormDPI(form);
    try {
        TViewerIniHold ini;
        RestoreObjectSettingsFromIni(form, kSection);
        const Integer dpi = form->PixelsPerInch();
        FSplitterPosition = ini->reStoreIntWithDPI(dpi, QStringLiteral("Splitter"), 0, kSection);
        // The current value doubles as the default, so a missing key keeps what was read earlier,
        // or the initial value from the class.
        FCommentSplitH = ini->reStoreIntWithDPI(dpi, QStringLiteral("SplitCmH"), FCommentSplitH, kSection);
        FPhoneBookSplitH = ini->reStoreIntWithDPI(dpi, QStringLiteral("SplitPhBH"), FPhoneBookSplitH, kSection);
    } catch (...) {
        LogException(QStringLiteral("TCatalogViewer.RestoreSettings"), std::current_exception());
    }
    if (FSplitterPosition > 0) {
        form->PanelLeft()->SetWidth(FSplitterPosition);
        form->FitTopButtons();
    }
    if (FPhoneBookSplitH > 0)
        form->CatTreePhones()->SetHeight(FPhoneBookSplitH);
    FForm = form;
    return form;
}

// The window calls this through OnClosing. A window that isn't the current one is ignored, so it
// can neither overwrite the stored sizes nor clear FForm.
void TCatalogViewer::FormClosing(TFormCatalogue *aForm)
{
    if (aForm != FForm)
        return;
    try {
        TViewerIniHold ini;
        StoreObjectSettingsToIni(aForm, kSection);
        const Integer dpi = aForm->PixelsPerInch();
        ini->storeIntWithDPI(dpi, QStringLiteral("Splitter"), aForm->PanelLeft()->Width(), kSection);
        ini->storeIntWithDPI(dpi, QStringLiteral("SplitCmH"), FCommentSplitH, kSection);
        ini->storeIntWithDPI(dpi, QStringLiteral("SplitPhBH"), aForm->CatTreePhones()->Height(), kSection);
    } catch (...) {
        // A failed save costs only the sizes: FForm is still cleared below, as it must be, because
        // the window frees itself and the pointer would dangle.
        LogException(QStringLiteral("TCatalogViewer.StoreSettings"), std::current_exception());
    }
    // The window frees itself once closed; a new opening makes a new one.
    FForm = nullptr;
}

void TCatalogViewer::ActiveForm()
{
    EnsureForm()->ActiveForm();
}

void TCatalogViewer::ActiveForm(Integer aUserID)
{
    EnsureForm()->ActiveForm(aUserID);
}

void TCatalogViewer::ActiveForm(Integer aID, Integer aCatID)
{
    EnsureForm()->ActiveForm(aID, aCatID, true);
}

TBaseCatalog *TCatalogViewer::PhoneContactsCatalog() const
{
    TBaseCatalogClient *client = FContainer ? FContainer->CatalogClient() : nullptr;
    return client ? client->GetCatalogByID(PHONE_CONTACTS_CAT_ID) : nullptr;
}

// Only a successful lookup is kept. While there is no container the member stays null and each
// call asks again, so callers must check the result.
TOnlineObjInfo *TCatalogViewer::PhoneContactsObject()
{
    if (!FOOPhoneContacts)
        if (TOnlineObjContainer *objects = GetOnlineObjContainer())
            FOOPhoneContacts = objects->GetRefOnlineObj(kPhoneContactsObjID, stXml, false);
    return FOOPhoneContacts;
}

// Brings the phone catalogue in line with the object's tags in two passes: the first fills a
// contact for each usable tag and notes its id in kept, the second deletes the contacts whose id
// isn't there. With tag "5" holding text and tag "7" emptied, 5 is filled and kept, while 7 is
// skipped and then deleted if the catalogue had it.
void TCatalogViewer::RebuildPhoneBook()
{
    TBaseCatalog *catalog = PhoneContactsCatalog();
    TOnlineObjInfo *object = PhoneContactsObject();
    if (!catalog || !object)
        return;
    catalog->BeginUpdate();
    try {
        QSet<Integer> kept;
        TSyncTags &tags = object->Tags();
        for (int i = 0; i < tags.Count(); ++i) {
            const TSyncTag *tag = tags.GetItemByIndex(i);
            bool ok = false;
            const Integer id = tag->FTagName.toInt(&ok);
            // An emptied tag is a deleted contact.
            if (!ok || id == 0 || tag->Value.isEmpty())
                continue;
            // The contact's text travels in Windows-1251 (see the dialog's save).
            const QString content = CP1251ToWide(Base64Decode(tag->Value));
            // A known contact is refilled in the same object; an unknown id gets an element
            // without a name, which SetDBContent then fills.
            TBaseElement *element = catalog->GetElementByID(id);
            if (!element)
                element = catalog->AddElement(id, QString(), QString(), 0);
            if (auto *contact = dynamic_cast<TPhoneCntElement *>(element)) {
                contact->SetDBContent(content);
                kept.insert(id);
            }
        }
        // Runs only after the whole tag list was read, so an exception in the first pass leaves
        // before any contact is removed. Elements already deleted are passed over.
        for (int i = 0; i < catalog->CountElements(); ++i) {
            TBaseElement *element = catalog->ElementAt(i);
            if (!kept.contains(element->ElID()) && !element->IsDeleted())
                element->Delete();
        }
    } catch (...) {
        catalog->EndUpdate();
        throw;
    }
    catalog->EndUpdate();
}

// Rewrites aTagValue in place, from element references to view names joined by commas. Without a
// catalogue client the text stays as it came.
void TCatalogViewer::OnGetElementsNames(TDESkin *, const QString &, QString &aTagValue)
{
    TBaseCatalogClient *client = FContainer ? FContainer->CatalogClient() : nullptr;
    if (!client)
        return;
    TElementPtrList elements;
    client->ExtractElementsFromStr(aTagValue, elements);
    QStringList names;
    for (TBaseElement *e : elements)
        if (e)
            names.append(e->ViewName());
    aTagValue = names.join(QStringLiteral(", "));
}

// Returns true only when the link was acted on, which OnKYTMessage reports back as a result of 1.
// The offsets given to mid are the prefix lengths, 6 for "about:" and 13 for "?clipbrdcopy:", so a
// changed prefix needs its offset changed too.
bool TCatalogViewer::RunUrl(const QString &aUrl)
{
    if (StartsWithNoCase(aUrl, QLatin1String("about:"))) {
        // A spreadsheet-style reference: the letters are the catalogue (A = 1), the digits
        // the element; digits alone name a person.
        Integer cat = 0, id = 0;
        ParseCellName(aUrl.mid(6), cat, id);
        if (cat <= 0)
            cat = CatalogIDValue(cidUsers);
        TBaseCatalogClient *client = FContainer ? FContainer->CatalogClient() : nullptr;
        // The numbers come straight from the link text, so an id of zero or a catalogue above
        // kMaxCatalogID ends here as not handled.
        if (!client || id <= 0 || cat > kMaxCatalogID)
            return false;
        TBaseElement *element = client->EnsureElementByIDAndCatID(id, cat);
        if (!element)
            return false;
        AskRunActionWithElement(element, 1);
        return true;
    }
    if (StartsWithNoCase(aUrl, QLatin1String("?clipbrdcopy:"))) {
        SetClipboardText(aUrl.mid(13));
        return true;
    }
    if (StartsWithNoCase(aUrl, QLatin1String("?search:cat"))) {
        // The window must exist before its button can be used. The search then starts through the
        // button's own OnClick, just as a click would start it.
        ActiveForm();
        TWTSpeedButton *search = FForm ? FForm->CatTree()->ButtonSearch() : nullptr;
        if (search && search->OnClick)
            search->OnClick(search);
        return true;
    }
    return false;
}

// Serves two kinds of call: with aRunNow false it refreshes how the action looks, with true it
// carries the action out. Branches with a condition work it out on both calls, so a run doesn't
// rely on an earlier update. aHandled is set only for the names matched here.
void TCatalogViewer::DetectAction(TBasicAction *aAction, TComponent *, TDragBaseObj *aDragObj, bool aRunNow, bool &aHandled)
{
    if (!aAction)
        return;
    const QString name = aAction->Name;
    const auto is = [&](const char *aName) { return name.compare(QLatin1String(aName), Qt::CaseInsensitive) == 0; };
    TBaseElement *active = GetActiveElementOf(aDragObj);
    auto *action = dynamic_cast<TCustomAction *>(aAction);
    // A null image gives index -1 and a null shortcut gives 0, which clears whatever the action
    // had before. Actions that aren't TCustomAction are left alone.
    const auto update = [&](const QString &aCaption, const char *aImage, Integer aShift, const char *aShortCut, bool aEnabled) {
        if (!action)
            return;
        action->SetCaption(aCaption);
        action->SetImageIndex(aImage ? GetResourceImageIndex(QLatin1String(aImage), aShift, 16) : -1);
        action->SetShortCut(aShortCut ? TextToShortCut(QLatin1String(aShortCut)) : 0);
        action->SetEnabled(aEnabled);
        action->SetVisible(true);
    };
    if (is("actRunInformationByElementOldForm")) {
        aHandled = true;
        TBaseElement *first = nullptr;
        for (Integer i = 0; aDragObj && i < aDragObj->CountElements() && !first; ++i)
            if (TBaseElement *e = aDragObj->GetElementByIndex(i); e && IsCatalogueWindowCatalog(e->CatID()))
                first = e;
        // The set's default catalogue counts only when no element is active. A set with no active
        // or matching element but with users as its default still enables the action and opens the
        // plain window, while an active element of a foreign catalogue disables it.
        const bool byDefault = !active && aDragObj && IsCatalogueWindowCatalog(aDragObj->DefaultCatalog);
        const bool enabled = active ? IsCatalogueWindowCatalog(active->CatID()) : byDefault;
        if (!aRunNow) {
            update(QStringLiteral("Справочник"), "DARVO_MAIN_MENU", 9, "Ctrl+F1", enabled);
        } else if (enabled) {
            if (first)
                ActiveForm(first->ElID(), first->CatID());
            else
                ActiveForm();
        }
    } else if (is("actRunInformationForm")) {
        aHandled = true;
        if (aRunNow)
            ActiveForm();
        else
            update(QStringLiteral("Справочник"), "DARVO_MAIN_MENU", 9, "Ctrl+F1", true);
    } else if (is("actEditPhoneContact")) {
        aHandled = true;
        const bool contact = active && active->CatID() == PHONE_CONTACTS_CAT_ID;
        if (!aRunNow)
            update(QStringLiteral("Редактировать контакт"), "CATALOG_MAIN", 0, nullptr, contact);
        else if (contact)
            ShowPhoneContactEdit(active);
    } else if (is("actRunActiveElementInfo")) {
        aHandled = true;
        if (!aRunNow) {
            update(QStringLiteral("отчет об активном элементе"), nullptr, 0, nullptr, true);
        } else {
            Log(QStringLiteral("[b]") + (active ? active->GetReport() : QStringLiteral("nil")));
            ShowLogForm();
        }
    } else if (is("actShowLogForm")) {
        aHandled = true;
        if (aRunNow)
            ShowLogForm();
        else
            update(QStringLiteral("Показать Лог"), nullptr, 0, nullptr, true);
    } else if (is("actAppMainFormVisibility")) {
        aHandled = true;
        if (aRunNow)
            Log(QString());
        else
            update(QStringLiteral("Информация по видимости основной формы приложения"), nullptr, 0, nullptr, true);
    } else if (is("actAddUserToContactList")) {
        aHandled = true;
        // The outside handler is asked only about people and can refuse one by changing can
        // through the reference. With no handler set, being a person is enough.
        bool can = active && active->CatID() == CatalogIDValue(cidUsers);
        if (can && OnCanUserBeAdded)
            OnCanUserBeAdded(active, can);
        if (!aRunNow)
            update(QStringLiteral("Добавить в Контакты"), "BTN_CONTACTLIST_MANAGE", 0, nullptr, can);
        else if (can && OnAddToContacts)
            OnAddToContacts(active);
    }
}

// A load rebuilds the phone book, a change does so only while the object is merging, and the
// remaining message is just logged. A failure after a load goes up to OnKYTMessage, which logs it.
void TCatalogViewer::OnPhoneContactsObject(Cardinal aMsg)
{
    TOnlineObjInfo *object = PhoneContactsObject();
    if (!object)
        return;
    if (aMsg == RM_ONLINEOBJ_LOADED) {
        Log(QStringLiteral("Загружен объект телефонных контактов"));
        RebuildPhoneBook();
    } else if (aMsg == RM_ONLINEOBJ_CHANGED) {
        Log(QStringLiteral("Список телефонных контактов изменился"));
        if (object->ObjActions().Contains(ooaMerging)) {
            try {
                RebuildPhoneBook();
            } catch (...) {
                // The next change rebuilds it again.
            }
        }
    } else {
        Log(QStringLiteral("Список телефонных контактов не изменился"));
    }
}

void TCatalogViewer::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    try {
        switch (aMsg.Msg) {
        case RM_RUN_URL:
            // WParam points to zero-terminated UTF-16 text. A non-zero Result means the link was
            // already answered, so it isn't run again.
            if (aMsg.Result == 0 && aMsg.WParam != 0 &&
                RunUrl(QString::fromUtf16(reinterpret_cast<const char16_t *>(aMsg.WParam))))
                aMsg.Result = 1;
            break;
        case RM_CATALOG_CHANGED:
            if (aMsg.WParam == static_cast<WPARAM>(CatalogIDValue(cidPhoneContacts)) && FForm)
                FForm->CatTreePhones()->LoadFromCatalog();
            break;
        case RM_ONLINEOBJ_LOADED:
        case RM_ONLINEOBJ_CHANGED:
        case RM_ONLINEOBJ_RCVED_NOTMOD:
            if (static_cast<Cardinal>(aMsg.WParam) == kPhoneContactsObjID)
                OnPhoneContactsObject(aMsg.Msg);
            break;
        case RM_IMAGE_CHANGED:
            // Sent while the users catalogue still holds the people whose status changed.
            if (aMsg.WParam == static_cast<WPARAM>(CatalogIDValue(cidUsers)) && FForm)
                if (TCatalogUsers *users = UsersCatalog())
                    FForm->StatusesChanged(users->StatusChangeList());
            break;
        case RM_PHONE_ALLOWED_CHANGED:
            if (aMsg.LParam == 0 && FForm)
                FForm->ArrangeTopButtons();
            break;
        default: break;
        }
    } catch (...) {
        LogException(QStringLiteral("TCatalogViewer.OnKYTMessage"), std::current_exception());
    }
}
