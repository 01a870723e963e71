#pragma once
// What the shell holds of the program's feature links (ZUD/Shell/Data/ShellFeatureLinks.h):
// for each feature the provider put in, or nothing where a part is not in this build (a
// library's own test); a call of an absent feature does nothing and answers as "not there"
// (no window, no update, -1). The program puts in one provider of every feature
// (TAllShellLinks, checked when it builds); a test puts in the fake of the few it watches.
#include "ZUD/Shell/Data/ShellFeatureLinks.h"

#include <memory>
#include <tuple>
#include <type_traits>

// What the shell holds: for each feature the provider put in, or nothing.
class TShellLinks
{
    // Each feature's place, in one list: the constructor fills them, Complete asks them.
    template <class TSelf>
    static auto SlotsOf(TSelf &aSelf)
    {
        return std::tie(aSelf.StartUp, aSelf.Support, aSelf.Actions, aSelf.Update, aSelf.Usage, aSelf.Tray, aSelf.Windows,
                        aSelf.ContactsParts, aSelf.Contacts, aSelf.Features);
    }
    // A provider goes into the places of the features it implements.
    template <class TFeature, class T>
    static void PutIn(TFeature *&aSlot, T *aProvider)
    {
        if constexpr (std::is_base_of_v<TFeature, T>)
            aSlot = aProvider;
    }

public:
    TShellLinks() = default;
    // Puts aProvider in for every feature it implements and keeps it.
    template <class T>
    explicit TShellLinks(std::unique_ptr<T> aProvider)
    {
        T *p = aProvider.get();
        std::apply([p](auto *&...aSlot) { (PutIn(aSlot, p), ...); }, SlotsOf(*this));
        FOwner = std::shared_ptr<void>(std::move(aProvider));
    }
    // Every feature has its provider (the program's links).
    bool Complete() const
    {
        return std::apply([](auto *...aSlot) { return (... && (aSlot != nullptr)); }, SlotsOf(*this));
    }

    TStartUpLinks *StartUp = nullptr;
    TSupportLinks *Support = nullptr;
    TActionLinks *Actions = nullptr;
    TUpdateLinks *Update = nullptr;
    TUsageLinks *Usage = nullptr;
    TTrayLinks *Tray = nullptr;
    TShellWindowLinks *Windows = nullptr;
    TContactsWindowPartsLinks *ContactsParts = nullptr;
    TContactsLinks *Contacts = nullptr;
    TFeatureWindowLinks *Features = nullptr;

    // The calls of the shell, each to its feature's provider.
    void CreateCatViewContainer() { if (StartUp) StartUp->CreateCatViewContainer(); }
    void BindCatViewContainer(TBaseCatalogClient *aClient) { if (StartUp) StartUp->BindCatViewContainer(aClient); }
    void FreeCatViewContainer() { if (StartUp) StartUp->FreeCatViewContainer(); }
    TBaseCatContainer *CatViewContainer() const { return StartUp ? StartUp->CatViewContainer() : nullptr; }
    void CreateUserCallBack() { if (StartUp) StartUp->CreateUserCallBack(); }
    void FreeUserCallBack() { if (StartUp) StartUp->FreeUserCallBack(); }
    void AcquireUnreadMsgsIndicator() { if (StartUp) StartUp->AcquireUnreadMsgsIndicator(); }
    void ReleaseUnreadMsgsIndicator() { if (StartUp) StartUp->ReleaseUnreadMsgsIndicator(); }
    void AcquireHungChecker() { if (StartUp) StartUp->AcquireHungChecker(); }
    void RemoveRefHungChecker() { if (StartUp) StartUp->RemoveRefHungChecker(); }
    bool SendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError)
    {
        if (Support)
            return Support->SendLogsToServer(aLogin, aSubject, aError);
        aError = QStringLiteral("Отправка журнала недоступна");
        return false;
    }
    void RunSupportMailer() { if (Support) Support->RunSupportMailer(); }
    bool SendSupportMailIfAsked() { return Support && Support->SendSupportMailIfAsked(); }

    void AcquireExActionList() { if (Actions) Actions->AcquireExActionList(); }
    void ReleaseExActionList() { if (Actions) Actions->ReleaseExActionList(); }
    bool RunExActionOnFocus(const QString &aAction) { return Actions && Actions->RunExActionOnFocus(aAction); }
    void AcquireKYTMDarvoManager() { if (Actions) Actions->AcquireKYTMDarvoManager(); }
    void ReleaseKYTMDarvoManager() { if (Actions) Actions->ReleaseKYTMDarvoManager(); }

    void AcquireAutoUpdater(const QString &aIniPath, TBaseCatalogClient *aClient) { if (Update) Update->AcquireAutoUpdater(aIniPath, aClient); }
    void ReleaseAutoUpdater() { if (Update) Update->ReleaseAutoUpdater(); }
    bool GetAppHasUpdate() const { return Update && Update->GetAppHasUpdate(); }
    QString AppUpdVerCaption() const { return Update ? Update->AppUpdVerCaption() : QString(); }
    QString AppUpdateCheckFailure() const { return Update ? Update->AppUpdateCheckFailure() : QString(); }
    void StartAppVersionCheck() { if (Update) Update->StartAppVersionCheck(); }
    // Without an updater the result is known at once: there is nothing to wait for.
    bool CheckAppVersionNow(TControl *aControl, TCustomForm *aForm, bool aShowResult)
    {
        return !Update || Update->CheckAppVersionNow(aControl, aForm, aShowResult);
    }
    void ShowAppUpdateDialog(TControl *aControl, TCustomForm *aForm) { if (Update) Update->ShowAppUpdateDialog(aControl, aForm); }
    void RunAppUpdate(TCustomForm *aExceptForm) { if (Update) Update->RunAppUpdate(aExceptForm); }
    void RefreshParamsFormUpdateInfo() { if (Update) Update->RefreshParamsFormUpdateInfo(); }

    void CreateUsageStatistics() { if (Usage) Usage->CreateUsageStatistics(); }
    void FreeUsageStatistics() { if (Usage) Usage->FreeUsageStatistics(); }
    void StoreLastGoodRun() { if (Usage) Usage->StoreLastGoodRun(); }
    void UsageCounterUserChanging() { if (Usage) Usage->UsageCounterUserChanging(); }
    void TryRunUsageCounter() { if (Usage) Usage->TryRunUsageCounter(); }
    void SetAutoAwayEnabled(bool aValue) { if (Usage) Usage->SetAutoAwayEnabled(aValue); }

    void AcquireInformers(const TNotifyEvent &aClick, const TNotifyEvent &aClickNoWait, const TNotifyEvent &aDblClick)
    {
        if (Tray)
            Tray->AcquireInformers(aClick, aClickNoWait, aDblClick);
    }
    void ReleaseInformers() { if (Tray) Tray->ReleaseInformers(); }
    void SetTrayHint(const QString &aHint) { if (Tray) Tray->SetTrayHint(aHint); }
    QString TrayHint() const { return Tray ? Tray->TrayHint() : QString(); }
    void ReAddTrayIcon() { if (Tray) Tray->ReAddTrayIcon(); }
    void HideTrayBalloonHint() { if (Tray) Tray->HideTrayBalloonHint(); }
    void ShowTrayBalloonHint(const QString &aTitle, const QString &aText, TTrayBalloonIcon aIcon, Integer aSeconds)
    {
        if (Tray)
            Tray->ShowTrayBalloonHint(aTitle, aText, aIcon, aSeconds);
    }
    void SetTrayAnimate(bool aValue) { if (Tray) Tray->SetTrayAnimate(aValue); }

    void CloseParamsForm() { if (Windows) Windows->CloseParamsForm(); }
    void ShowParamsForm(Integer aPage, Integer aSubPage) { if (Windows) Windows->ShowParamsForm(aPage, aSubPage); }
    bool PlayTestSound(const QString &aFileName, const QString &aDevice) { return Windows && Windows->PlayTestSound(aFileName, aDevice); }
    void ShowAboutForm() { if (Windows) Windows->ShowAboutForm(); }
    void SetLogFormScaling(bool aValue) { if (Windows) Windows->SetLogFormScaling(aValue); }
    void ShowLogForm() { if (Windows) Windows->ShowLogForm(); }

    bool FormContactExists() const { return Contacts && Contacts->FormContactExists(); }
    void EnsureFormContact() { if (Contacts) Contacts->EnsureFormContact(); }
    void FreeFormContact() { if (Contacts) Contacts->FreeFormContact(); }
    void CreateContactsWindowService(TContactsWindowService aService) { if (ContactsParts) ContactsParts->CreateContactsWindowService(aService); }
    void FreeContactsWindowService(TContactsWindowService aService) { if (ContactsParts) ContactsParts->FreeContactsWindowService(aService); }
    std::unique_ptr<TCatalogViewerLink> MakeCatalogViewer() { return ContactsParts ? ContactsParts->MakeCatalogViewer() : nullptr; }
    std::unique_ptr<TContactsHotBar> MakeContactsHotBar() { return ContactsParts ? ContactsParts->MakeContactsHotBar() : nullptr; }
    void AcquirePublicFiles(TBaseCatalogClient *aClient) { if (ContactsParts) ContactsParts->AcquirePublicFiles(aClient); }
    void ReleasePublicFiles() { if (ContactsParts) ContactsParts->ReleasePublicFiles(); }
    void OpenContactConversation(Integer aUserID) { if (Contacts) Contacts->OpenContactConversation(aUserID); }
    bool PhoneItemsShown() const { return Contacts && Contacts->PhoneItemsShown(); }
    void DialOnPhone(const QString &aNumber, TBaseElement *aElement) { if (Contacts) Contacts->DialOnPhone(aNumber, aElement); }
    void ContactListUserChanged(Cardinal aUserID, const QString &aUserFolder) { if (Contacts) Contacts->ContactListUserChanged(aUserID, aUserFolder); }
    void AppProcessCurrentCmdLine(bool aFromOtherInstance) { if (Contacts) Contacts->AppProcessCurrentCmdLine(aFromOtherInstance); }
    void PostCmdLineToFormContact() { if (Contacts) Contacts->PostCmdLineToFormContact(); }
    void PrepareContactListForExit() { if (Contacts) Contacts->PrepareContactListForExit(); }
    TContactList *FormContactContactList() const { return Contacts ? Contacts->FormContactContactList() : nullptr; }
    TComponent *FormContactForm() const { return Contacts ? Contacts->FormContactForm() : nullptr; }
    bool FormContactOneClickMode() const { return Contacts && Contacts->FormContactOneClickMode(); }
    bool FormContactTopMost() const { return Contacts && Contacts->FormContactTopMost(); }
    bool FormContactVisible() const { return Contacts && Contacts->FormContactVisible(); }
    void SetFormContactVisible(bool aValue) { if (Contacts) Contacts->SetFormContactVisible(aValue); }
    void FormContactTrayClick() { if (Contacts) Contacts->FormContactTrayClick(); }
    HWND FormContactCoveredBy() const { return Contacts ? Contacts->FormContactCoveredBy() : HWND{}; }

    void MainWindowsStartUpSwitches(const QString &aCmdLine) { if (Features) Features->MainWindowsStartUpSwitches(aCmdLine); }
    void ShowNoteDesktop() { if (Features) Features->ShowNoteDesktop(); }
    void EditNote(Integer aNoteID) { if (Features) Features->EditNote(aNoteID); }
    void ShowSearchNotes() { if (Features) Features->ShowSearchNotes(); }
    void ShowSipPhone() { if (Features) Features->ShowSipPhone(); }
    void ShowCatalogWindow() { if (Features) Features->ShowCatalogWindow(); }
    void NewMainWindowGoOnTop() { if (Features) Features->NewMainWindowGoOnTop(); }
    void ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, TBaseElement *aElement,
                          const QString &aParams, bool aKeepState)
    {
        if (Features)
            Features->ShowMainFormPage(aMainState, aSubState, aElement, aParams, aKeepState);
    }
    Integer ForumIndicationsImage(Integer aFirstCount, Integer aSecondCount, bool aLarge)
    {
        return Features ? Features->ForumIndicationsImage(aFirstCount, aSecondCount, aLarge) : -1;
    }
    Integer UnreadNoticesFor(TBaseElement *aChannel) { return Features ? Features->UnreadNoticesFor(aChannel) : -1; }

private:
    std::shared_ptr<void> FOwner;
};

// The holder of a provider of some features (a test's fake, the program's links).
template <class T>
std::unique_ptr<TShellLinks> MakeShellLinks(std::unique_ptr<T> aProvider)
{
    return std::make_unique<TShellLinks>(std::move(aProvider));
}

// What the program's provider does with the shell's own means: the log upload to the
// administration host and the support mailer.
bool ShellSendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError);
void ShellRunSupportMailer();

// The program-wide current command line: the program's own parameters, or those a later
// start handed over. Main thread.
QString CurrentCmdLine();
void SetCurrentCmdLine(const QString &aValue);
