#pragma once
// The program-wide objects of the telephony windows: the incoming-call popups on screen, in
// the order they came, and the key pictures every phone key shares (AcquirePhoneKeyTheme).
// The program's application object holds one set; a test makes its own for its scope. Main
// thread.
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <memory>
#include <vector>

class TFormPhonePopup;
class TFormRedirectDlg;
class TWTKYTPhoneKeyTheme;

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
};
