#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"

#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "platform/ui/Screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

TFormDarvoMain::TFormDarvoMain(TComponent *aOwner) : TForm(aOwner)
{
    SetClientSize(MulDiv(kClientWidth, CurrentPPI(), 96), MulDiv(kClientHeight, CurrentPPI(), 96));
    if (QWidget *w = Widget())
        w->setMinimumSize(MulDiv(256, CurrentPPI(), 96), MulDiv(256, CurrentPPI(), 96));
    TDarvoManager *manager = DarvoManager();
    TDarvoManagerLinks *links = manager ? &manager->Links() : nullptr;
    FDarvoNavi = std::make_unique<TDarvoNavigation>(this, TDarvoNavigation::dnvMainWindow, false,
                                                    links ? links->ViewFactory() : nullptr,
                                                    links ? links->NaviData() : nullptr);
    FDarvoNavi->OnDefaultActionForElement = [this](TBaseElement *aElement) { RunDefaultActionForElement(aElement); };
    SetCaption(QStringLiteral("Коммуникатор Darvonet"));
    Name = QLatin1String(kSettingsSection);
    // Closing hides the window; the next request shows the same one again.
    OnClose = [](TComponent *, TCloseAction &aAction) { aAction = caHide; };
}

TFormDarvoMain::~TFormDarvoMain()
{
    // The navigation goes before the form it laid out.
    FDarvoNavi.reset();
}

void TFormDarvoMain::GoOnTop()
{
    if (!Visible()) {
        if (WindowState() != wsMaximized)
            SetWindowState(wsNormal);
        Show();
    } else if (WindowState() == wsMinimized) {
        SetWindowState(wsNormal);
    }
    QWidget *w = Widget();
    if (!w)
        return;
    w->raise();
    w->activateWindow();
    // A Wayland compositor decides itself which window gets the focus; say so when it said no.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && !w->isActiveWindow())
        Log(QStringLiteral("TFormDarvoMain.GoOnTop: activation refused by the desktop"));
}

TRect GetDefaultMainWindowBounds(const TRect &aWorkArea, Integer aPPI)
{
    const auto s = [aPPI](Integer n) { return MulDiv(n, aPPI, 96); };
    const Integer workW = aWorkArea.Right - aWorkArea.Left;
    const Integer workH = aWorkArea.Bottom - aWorkArea.Top;
    const Integer width = std::min(s(1084), workW - s(40));
    const Integer height = std::min(s(834), workH - s(40));
    const Integer left = aWorkArea.Left + (workW - width) / 2;
    const Integer top = aWorkArea.Top + (workH - height) / 2;
    return Rect(left, top, left + width, top + height);
}

void TFormDarvoMain::SetDefaultPosition()
{
    TMonitor monitor;
    if (!Screen().MonitorFromPoint(Screen().CursorPos(), monitor, mdPrimary))
        return;
    const TRect r = GetDefaultMainWindowBounds(monitor.WorkareaRect, monitor.PixelsPerInch);
    SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

void TFormDarvoMain::RestoreSettings()
{
    FTabsAllowed = IniReadBool(QStringLiteral("msgtabs"), true, QStringLiteral("Options"));
    const QString section = QLatin1String(kSettingsSection);
    bool stored = false;
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        try {
            stored = ini->SectionExists(section);
        } catch (...) {
            ReleaseIniFileEx();
            throw;
        }
        ReleaseIniFileEx();
    } catch (...) {
        // No settings file (no user signed in yet): the default place.
    }
    // The store puts the window back inside a work area that still exists.
    if (!stored || !RestoreObjectSettingsFromIni(this, section))
        SetDefaultPosition();
}

void TFormDarvoMain::StoreSettings()
{
    StoreObjectSettingsToIni(this, QLatin1String(kSettingsSection));
}

void TFormDarvoMain::StartBlinking()
{
    FBlinking = true;
    if (QWidget *w = Widget())
        QApplication::alert(w);
}

void TFormDarvoMain::RunDefaultActionForElement(TBaseElement *aElement)
{
    if (!dynamic_cast<TUserElement *>(aElement))
        return;
    if (TDarvoManager *manager = DarvoManager())
        manager->Links().OpenConversation(aElement);
}

void TFormDarvoMain::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WMU_RUN_DEF_ACTION_FOR_ELEMENT) {
        if (aMessage.Result != 0)
            return;
        aMessage.Result = 1;
        try {
            RunDefaultActionForElement(reinterpret_cast<TBaseElement *>(aMessage.WParam));
        } catch (...) {
            LogException(QStringLiteral("TFormDarvoMain.WMU_RUN_DEF_ACTION_FOR_ELEMENT exception="), std::current_exception());
        }
        TForm::WndProc(aMessage);
        return;
    }
    TForm::WndProc(aMessage);
    if (aMessage.Msg == WM_ACTIVATE && aMessage.WParam != 0) {
        try {
            FLastHwnd = static_cast<HWND>(aMessage.LParam);
            if (TDarvoManager *manager = DarvoManager())
                manager->OnFormActivated(this);
            FBlinking = false;
        } catch (...) {
            LogException(QStringLiteral("TFormDarvoMain.WMACTIVATE exception="), std::current_exception());
        }
    }
}

// ---------------------------------------------------------------- the set

TMainWindowsServices::TMainWindowsServices() = default;

TMainWindowsServices::~TMainWindowsServices()
{
    // The conversation windows' navigations leave the manager before it goes.
    TabsForms.FreeAll();
    MainForm.reset();
    Manager.reset();
    HomePage.reset();
}

TDarvoManager *TMainWindowsServices::EnsureManager(const TDarvoManagerLinks &aLinks)
{
    if (!HomePage)
        HomePage = std::make_unique<TDarvoHomePageInfo>();
    if (!Manager)
        Manager = std::make_unique<TDarvoManager>(aLinks, HomePage.get());
    return Manager.get();
}

TDarvoManager *DarvoManager()
{
    TMainWindowsServices *set = TMainWindowsServices::Current();
    return set ? set->Manager.get() : nullptr;
}

TFormDarvoMain *DarvoMainForm()
{
    TMainWindowsServices *set = TMainWindowsServices::Current();
    return set ? set->MainForm.get() : nullptr;
}

TFormDarvoMain *EnsureDarvoMainForm()
{
    TMainWindowsServices *set = TMainWindowsServices::Current();
    if (!set)
        return nullptr;
    if (!set->MainForm) {
        set->MainForm = std::make_unique<TFormDarvoMain>();
        set->MainForm->RestoreSettings();
        Log(QStringLiteral("TFormDarvoMain created"));
        // The counts its buttons show are recounted for it.
        if (TDarvoManager *manager = DarvoManager()) {
            manager->Links().MainWindowCreated();
            manager->mainWindowCreated();
        }
    }
    return set->MainForm.get();
}
