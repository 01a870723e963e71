#pragma once
// The main window of the new interface: the navigation's left panel (main-state buttons and
// the element list) and one content view at a time on the right. A top-level window of its
// own with its own task-bar entry; one per process, never freed while the program runs:
// closing it hides it and every later request shows the same window again. Main thread only.
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "platform/ui/Forms.h"

#include <memory>

class TDarvoManager;

// The message that asks the main window for an element's default action (its conversation).
constexpr UINT WMU_RUN_DEF_ACTION_FOR_ELEMENT = WM_USER + 1987;

class TFormDarvoMain : public TForm
{
public:
    explicit TFormDarvoMain(TComponent *aOwner = nullptr);
    ~TFormDarvoMain() override;

    TDarvoNavigation *DarvoNavi() const { return FDarvoNavi.get(); }
    // Shows the window (normal unless maximised), restores it from the task bar, raises and
    // activates it. A desktop that refuses the activation (Wayland) is written to the log.
    void GoOnTop();
    // The bounds of a first start: centred in the work area of the monitor under the cursor.
    void SetDefaultPosition();
    // Puts the window where the user left it (its bounds and maximised state under its own
    // section of the signed-in user's settings file), or at the default bounds when the file
    // has no such section; reads "msgtabs" (section "Options", default true): whether
    // conversations open in tabs.
    void RestoreSettings();
    // Keeps the window's bounds for the next run.
    void StoreSettings();
    // The settings file's section of the window.
    static constexpr const char *kSettingsSection = "FormDarvoMain";
    bool TabsAllowed() const { return FTabsAllowed; }
    // Asks the desktop to draw attention to the window (the task bar's alert); activation
    // stops it.
    void StartBlinking();
    bool Blinking() const { return FBlinking; }
    HWND LastHwnd() const { return FLastHwnd; }

    // Resolves the element's default action: a user's conversation opens.
    void RunDefaultActionForElement(TBaseElement *aElement);

    static constexpr Integer kClientWidth = 892;
    static constexpr Integer kClientHeight = 629;

    void WndProc(TMessage &aMessage) override;

private:
    std::unique_ptr<TDarvoNavigation> FDarvoNavi;
    HWND FLastHwnd = 0;
    bool FBlinking = false;
    bool FTabsAllowed = true;
};
