#include "ZUD/CatalogViews/CatalogViewer.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/ui/Clipboard.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "platform/DateTime.h"
#include "platform/ui/ExtCtrls.h"

namespace {

const QString kSection = QStringLiteral("FormCatalogue");

// Holds the settings file while one step reads or writes it.
class TViewerIniHold
{
public:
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

TCatalogViewer::TCatalogViewer(TBaseCatContainer *aContainer, TComponent *aOwner)
    : TComponent(aOwner), FContainer(aContainer)
{
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(this, &TCatalogViewer::OnKYTMessage));
}

TCatalogViewer::~TCatalogViewer()
{
    FKytEvents.reset();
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
        FCommentSplitH = ini->reStoreIntWithDPI(dpi, QStringLiteral("SplitCmH"), FCommentSplitH, kSection);
        FPhoneBookSplitH = ini->reStoreIntWithDPI(dpi, QStringLiteral("SplitPhBH"), FPhoneBookSplitH, kSection);
    } catch (...) {
        LogException(QStringLiteral("TCatalogViewer.RestoreSettings"), std::current_exception());
    }
    if (FSplitterPosition > 0)
        form->PanelLeft()->SetWidth(FSplitterPosition);
    if (FPhoneBookSplitH > 0)
        form->CatTreePhones()->SetHeight(FPhoneBookSplitH);
    FForm = form;
    return form;
}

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
        if (!client || id <= 0 || cat > kMaxCatalogID)
            return false;
        TBaseElement *element = client->EnsureElementByIDAndCatID(id, cat);
        if (!element)
            return false;
        PostKYTMessage(RM_RUN_ACTION_WITH_ELEMENT, reinterpret_cast<WPARAM>(element), 1);
        return true;
    }
    if (StartsWithNoCase(aUrl, QLatin1String("?clipbrdcopy:"))) {
        SetClipboardText(aUrl.mid(13));
        return true;
    }
    if (StartsWithNoCase(aUrl, QLatin1String("?search:cat"))) {
        ActiveForm();
        TWTSpeedButton *search = FForm ? FForm->CatTree()->ButtonSearch() : nullptr;
        if (search && search->OnClick)
            search->OnClick(search);
        return true;
    }
    return false;
}

void TCatalogViewer::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    try {
        switch (aMsg.Msg) {
        case RM_RUN_URL:
            if (aMsg.Result == 0 && aMsg.WParam != 0 &&
                RunUrl(QString::fromUtf16(reinterpret_cast<const char16_t *>(aMsg.WParam))))
                aMsg.Result = 1;
            break;
        case RM_CATALOG_CHANGED:
            if (aMsg.WParam == static_cast<WPARAM>(CatalogIDValue(cidPhoneContacts)) && FForm)
                FForm->CatTreePhones()->LoadFromCatalog();
            break;
        case 6037: // the phone's permissions changed
            if (aMsg.LParam == 0 && FForm)
                FForm->ArrangeTopButtons();
            break;
        default: break;
        }
    } catch (...) {
        LogException(QStringLiteral("TCatalogViewer.OnKYTMessage"), std::current_exception());
    }
}
