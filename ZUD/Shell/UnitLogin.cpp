#include "ZUD/Shell/UnitLogin.h"

#include "SDK/Log.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Shell/Data/SavedAccounts.h"

void ShowLoginOrAutoLogin(TRegContainer *aRegContainer)
{
    if (!aRegContainer)
        return;
    QString login;
    if (TTrader *active = aRegContainer->ActiveTrader()) {
        login = active->Login();
    } else {
        QByteArray serverPwd;
        Integer id = 0;
        bool save = true;
        LoadSavedAccount(login, serverPwd, id, save);
        if (id != 0 && !serverPwd.isEmpty()) {
            Log(QStringLiteral("ShowLoginOrAutoLogin: the saved account ") + QString::number(id) + QStringLiteral(" signs in"));
            aRegContainer->SetActiveTrader(TTrader::Create_(id, login, QStringLiteral("auto"), serverPwd).release(), true);
            return;
        }
    }
    Log(QStringLiteral("ShowLoginOrAutoLogin: the sign-in window is not part of this build yet (login \"") + login +
        QStringLiteral("\")"));
}

void ForgetPasswordAndShowLogin(TRegContainer *aRegContainer)
{
    if (aRegContainer)
        aRegContainer->SetActiveTraderSeted(false);
    DeleteSavedPassword();
    ShowLoginOrAutoLogin(aRegContainer);
}

bool IsLoginForm(const TCustomForm *)
{
    return false;
}
