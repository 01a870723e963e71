#pragma once
// The program-wide objects of the telephony windows: the incoming-call popups on screen, in
// the order they came, and the key pictures every phone key shares (AcquirePhoneKeyTheme).
// The program's application object holds one set; a test makes its own for its scope. Main
// thread.
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <functional>
#include <memory>
#include <vector>

class TFormPhonePopup;
class TBaseCatContainer;
class TBaseCatalogClient;
class TFormKYTSIPPhone;
class TOnlineObjInfo;
class TRedirectCallLink;
class TFormRedirectDlg;
class TWTKYTPhoneKeyTheme;

// What the window is opened with besides the controller (nothing owned; any may be null).
struct TPhoneWindowContext
{
    // The phone's favourites (online object of subtype 70) and where elements are found.
    TOnlineObjInfo *Favourites = nullptr;
    TBaseCatalogClient *CatalogClient = nullptr;
    // The catalogue container the number chooser looks contacts up in.
    TBaseCatContainer *CatalogContainer = nullptr;
    // Opens the program's settings on the voice page.
    std::function<void()> ShowVoiceSettings;
};

class TTelephonyServices : public TServiceSet<TTelephonyServices>
{
public:
    static constexpr const char *kName = "telephony services";
    TTelephonyServices();
    ~TTelephonyServices();

    std::vector<TFormPhonePopup *> Popups;
    std::unique_ptr<TWTKYTPhoneKeyTheme> KeyTheme;
    Integer KeyThemeRefs = 0;
    // The open call transfer dialog (at most one).
    TFormRedirectDlg *RedirectDlg = nullptr;
    // The open phone window (at most one) and what a new one is opened with.
    TFormKYTSIPPhone *PhoneWindow = nullptr;
    TPhoneWindowContext PhoneContext;
    // The active call as the transfer dialog opened from the phone window reaches it.
    std::unique_ptr<TRedirectCallLink> CallLink;
};
