#pragma once
// The sign-in: the saved account of the local user signs in at once (automatic sign-in);
// otherwise the sign-in window asks for a login and a password and sends them to the
// network's sign-in service (WebSignIn.h), which answers with the account, a community to
// choose, a wait, or an error that the window shows. A successful sign-in saves the account
// (with its key when the box is checked) and makes it the active one, which moves the
// program to that user. Closing the window while no account is active ends the program.
// Main thread only; at most one window exists.
#include "ZUD/Shell/Data/WebSignIn.h"
#include "ZUD/UIServices/BaseForm.h"

#include <QString>
#include <QStringList>

#include <memory>

class QTimer;
class TGraphicControl;
class TCustomForm;
class TFSAltComboBox;
class TFSEdit;
class TLabel;
class TMessageForm;
class TRegContainer;
class TUrlLinkLabel;
class TWTButton;
class TWTCheckBox;

// Posted to the window when the request's reply is in.
constexpr UINT WM_LOGIN_REPLY = WM_USER + 1241;

class TFormLogin : public TBaseForm
{
public:
    TFormLogin(TComponent *aOwner, TRegContainer *aRegContainer);
    ~TFormLogin() override;

    // Sign-in at start: "Вход" and "Выход", the saved login, the password field focused.
    void ShowLogin();
    // Change of user: "Войти" and "Отмена", the login list focused.
    void ChangeUser(Integer aUserID);
    void GoOnTop();
    // The account was refused: it is marked unset and the window asks again.
    void WrongPwd();
    // The password field shows no placeholder (the user-change start mode).
    void ClearPasswordHint();

    // The save-password box in use (FPwdCheckBox over a picture, else chSavePwd).
    TWTCheckBox *SavePwdBox() const;
    bool Connecting() const { return FConnecting; }
    bool Waiting() const { return FWaitLeft > 0; }
    // The message shown last (empty when none is open).
    QString ShownMessage() const;
    TMessageForm *MessageForm() const { return FMessage.get(); }
    // Offers the communities of a reply in place of the login rows (an error reply: the
    // caption says so).
    void ShowCommunityChoice(const TSignInReply &aReply);
    // The message the window shows for an error (no button caption) or for a page to open.
    static TMessageForm *MakeMessageForm(TCustomForm *aOwner, const QString &aText, const QString &aButtonCaption);
    // Milliseconds of one second of a wait the reply asks for (tests shorten it).
    static void SetWaitSecondMs(int aMs);
    // The resource the background picture is read from (an empty name: the window goes
    // without one and shows the plain layout with the logo); windows made later use it.
    static void SetBackgroundPictureName(const QString &aName);

    TLabel *LUser = nullptr;
    TFSAltComboBox *cbLogin = nullptr;
    TLabel *LPasswd = nullptr;
    TFSEdit *ePasswd = nullptr;
    TWTCheckBox *chSavePwd = nullptr;
    TUrlLinkLabel *lPwdRestroe = nullptr;
    TLabel *LReg = nullptr;
    TWTButton *BOk = nullptr;
    TWTButton *bCancel = nullptr;
    TWTButton *sbProxySettings = nullptr;
    TLabel *FChooseOrgLabel = nullptr;
    TFSAltComboBox *FChooseOrgCombo = nullptr;
    // The logo of the plain layout (hidden over a background picture).
    TGraphicControl *Image1 = nullptr;

    // The background picture was found: the rows stand on it.
    bool FLoginImageExists = false;
    // The window is larger than the picture, which is stretched over it.
    bool FExtraSize = false;
    // Over the picture, a push button and a check box whose ground lets the picture through
    // take the places of the flat settings button and of the save-password box.
    TWTButton *FParamsButton = nullptr;
    TWTCheckBox *FPwdCheckBox = nullptr;
    TLabel *FSendLogsLabel = nullptr;
    // The control the background picture is painted by (nullptr without one).
    TGraphicControl *FBackground = nullptr;

protected:
    void WndProc(TMessage &aMessage) override;
    void DoClose(TCloseAction &aAction) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;

private:
    void OnEvent(TComponent *aSender);
    void StartRequest();
    void RequestDone(TSignInRequest *aRequest);
    void ParseLoginReply(const QString &aReply, const QString &aLogin);
    void ShowLoginError(const QString &aText, const QString &aLogText = QString());
    void ShowDlgWithUrl(const QString &aMessage, const QString &aLogText, const QString &aButtonCaption, const QString &aUrl);
    // Focus back on the password field with its text selected (after a message box).
    void ReturnToPassword();
    // An error, or with aInformation a plain notice; with aUrl its first button opens it.
    void ShowMessageForm(const QString &aText, const QString &aButtonCaption, const QString &aUrl, bool aInformation = false);
    void SetConnecting(bool aValue);
    void FillLoginList();
    void WaitTick();
    void ActivateAccount();
    void OpenServerUrl(const QString &aUrl);
    void DressLoginControls();
    void MakePictureLayoutControls();
    void BuildPictureLayout();
    void BuildPlainLayout();
    void SendLogs();

    TRegContainer *FRegContainer;
    bool FConnecting = false;
    QStringList FZarirazs;
    std::unique_ptr<TSignInRequest> FRequest;
    // The login of the request under way (never its password).
    QString FRequestLogin;
    TSignInReply FAccepted;
    Integer FWaitLeft = 0;
    std::unique_ptr<QTimer> FWaitTimer;
    std::unique_ptr<TMessageForm> FMessage;
    QString FMessageText;
    TLifetime FLifetime;
};

// Brings an open sign-in window to the front; otherwise activates the saved account, or
// opens the window.
void ShowLoginOrAutoLogin(TRegContainer *aRegContainer);
// Opens the window for a change of user.
void ShowChangeUserDialog(TRegContainer *aRegContainer);
// The server refused the account's password: the account is marked unset, its saved
// password deleted and the sign-in window opened.
void ForgetPasswordAndShowLogin(TRegContainer *aRegContainer);
// The sign-in window, which a total close never closes.
bool IsLoginForm(const TCustomForm *aForm);
// The open sign-in window, nullptr when none.
TFormLogin *FormLogin();
// Frees the window without ending the program (the end of the program; tests).
void FreeFormLogin();
// Always true: saved logins are kept per local user.
bool IsSavedLoginOfThisUser();
