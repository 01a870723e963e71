/*
 * Builds the sign-in window, sends the typed login and password as one request and turns the
 * server's reply into the program's active account. OK leads to StartRequest; the finished request
 * posts WM_LOGIN_REPLY to the window, and WndProc passes the reply to ParseLoginReply, which shows
 * an error, offers a choice of communities, counts down a wait or goes straight to
 * ActivateAccount. FConnecting ties these steps together: it is set when a request starts, and a
 * reply that arrives after it was cleared is ignored. The window is registered in the shell's
 * services, where the free functions at the end find it, create it or skip it when a saved account
 * can sign in by itself. Closing it while no account is active ends the program.
 */
#include "ZUD/Shell/UnitLogin.h"

#include "SDK/AppPaths.h"
#include "SDK/AppSystem.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/Log.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/UIServices/KytLinks.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/ui/GraphicControl.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinMessages.h"

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Length in milliseconds of one tick of the wait a reply may ask for: a reply with a wait of 3
// activates the account after three ticks, about 3000 ms at the default.
int gWaitSecondMs = 1000;                                      // static: test hook
// The constructor reads this name once per window. When it yields no picture, the window gets the
// plain layout with the logo instead of the picture layout.
QString gBackgroundPictureName = QStringLiteral("JPG_LOGIN"); // static: test hook

// The sign-in window's pictures are drawn at twice their size in the window, so that they
// stay sharp when the window is scaled up for a dense screen.
constexpr int kLoginPictureScale = 2;

// The layout over the background picture, at 96 dpi: the picture's shape, the rows' width
// and the gaps between them, and the room the picture keeps free above the rows.
struct TLoginPictureLooks
{
    // Of a picture 223 units high: scaled with the picture's height.
    static constexpr Integer FreeTop = 48;
    // The free top keeps its share of the picture: an image 892 pixels high is shown 446 high, and
    // 48 * 446 / 223 leaves 96 above the rows.
    static constexpr Integer FreeTopOf = 223;
    static constexpr Integer RowWidth = 165;
    static constexpr Integer LabelGap = 7;
    static constexpr Integer RowGap = 7;
    static constexpr Integer GroupGap = 14;
    static constexpr Integer SendLogsGap = 10;
};

// A picture stretched over the control's bounds, blended over what lies below it.
class TLoginPicture : public TGraphicControl
{
public:
    explicit TLoginPicture(const QImage &aPicture) : FPicture(aPicture) {}
    const QImage &Picture() const { return FPicture; }

protected:
    void Paint() override
    {
        // The source rectangle is the whole picture and the target the whole client area, so the
        // picture follows whatever bounds the layout gives it, without keeping its proportions by
        // itself.
        BLENDFUNCTION blend;
        // The picture's own alpha channel decides how much of the ground shows through.
        blend.AlphaFormat = AC_SRC_ALPHA;
        Canvas().AlphaBlendImage(ClientRect(), FPicture, TRect(0, 0, FPicture.width(), FPicture.height()), blend);
    }

private:
    QImage FPicture;
};

// An empty name and data that cannot be decoded both give a null image. Callers test for that and
// choose another layout, so a missing picture is not an error.
QImage LoginPicture(const QString &aName)
{
    QImage picture;
    if (!aName.isEmpty())
        picture.loadFromData(LoadResourceData(aName, RT_RCDATA));
    return picture;
}

// The layout at 96 dpi.
struct TLoginLooks
{
    static constexpr Integer Margin = 12;
    static constexpr Integer FieldWidth = 200;
    static constexpr Integer FieldHeight = 23;
    static constexpr Integer LoginTop = 14;
    static constexpr Integer RowGap = 8;
    static constexpr Integer ButtonWidth = 80;
    static constexpr Integer ButtonHeight = 25;
    static constexpr Integer ButtonGap = 6;
    static constexpr Integer LinkGap = 8;
    static constexpr TColor LinkColor = 0xCC6600; // 00BBGGRR: a calm blue
    static constexpr TColor ChoiceColor = clWindowText;
    static constexpr TColor WrongChoiceColor = clRed;
};

TLabel *LoginLabel(TWinControl *aParent, const QString &aCaption, Integer aLeft, Integer aTop)
{
    auto *l = new TLabel();
    l->SetParent(aParent);
    l->SetAutoSize(true);
    l->SetCaption(aCaption);
    l->SetLeft(aLeft);
    l->SetTop(aTop);
    return l;
}

QString LoginVersionText()
{
    return GetFileVersionText(QCoreApplication::applicationFilePath());
}

// An address of the default server file's "Connecting" section (the registration and
// password-restore pages).
QString LoginFallbackUrl(const QString &aKey)
{
    TIniFile ini(GetCommonConnectIniPath());
    return ini.ReadString(QStringLiteral("Connecting"), aKey, QString());
}

// The address of a page of the sign-in window: the organisation's "REALTY_URLS" setting, else
// the default server file's key, with the platform tag filled in.
QString LoginPageUrl(TRegContainer *aRegContainer, const QString &aTag, const QString &aFallbackKey)
{
    QString url;
    // Without a register or a catalog client there is no organisation setting to ask, and the
    // address comes from the server file.
    if (TBaseCatalogClient *client = aRegContainer ? aRegContainer->CatalogClient() : nullptr)
        url = GetSettingsTagValue(client, QStringLiteral("REALTY_URLS"), aTag, QString());
    if (url.isEmpty())
        url = LoginFallbackUrl(aFallbackKey);
    // Replacing the tag leaves an empty address empty, which callers rely on: the constructor
    // hides the registration link then, and OnEvent opens nothing.
    url.replace(QLatin1String("__PLATFORMS__"), AddProductAppTag());
    return url;
}

// The sign-in window is found through the shell's set; it frees itself.
void ForgetFormLogin(const TFormLogin *aForm)
{
    // The entry is cleared only while it still points to this form. A closed window is forgotten
    // in DoClose and again in its destructor; by then a newer window may be registered, and that
    // one must stay.
    TShellServices *shell = TShellServices::Current();
    if (shell && aForm && shell->FormLogin == aForm)
        shell->FormLogin = nullptr;
}

} // namespace

// Zero or a negative value restores the normal 1000 ms. A wait already running keeps the interval
// its timer was started with.
void TFormLogin::SetWaitSecondMs(int aMs)
{
    gWaitSecondMs = aMs > 0 ? aMs : 1000;
}

// Takes effect for windows created afterwards, because the layout is chosen in the constructor.
void TFormLogin::SetBackgroundPictureName(const QString &aName)
{
    gBackgroundPictureName = aName;
}

// The picture layout hides chSavePwd and puts its own box in its place. Code that reads or sets
// the choice goes through here, so that it reaches the box the user sees.
TWTCheckBox *TFormLogin::SavePwdBox() const
{
    return FPwdCheckBox ? FPwdCheckBox : chSavePwd;
}

// Works at 96 dpi throughout: the controls are made from a table, dressed, measured and placed,
// then one of the two layouts rearranges them. Scaling and centring come last because they need
// the final size.
TFormLogin::TFormLogin(TComponent *aOwner, TRegContainer *aRegContainer)
    : TBaseForm(aOwner), FRegContainer(aRegContainer), FRequest(std::make_unique<TSignInRequest>())
{
    using L = TLoginLooks;
    // Taken before DressLoginControls fetches the 16-pixel image list, and given back in the
    // destructor; the two calls must stay paired.
    AcquireResourceImages(16);
    SetCaption(QStringLiteral("Сменить пользователя"));
    SetBorderStyle(bsDialog);
    KeyPreview = true;

    // Rows at their known places; a field's left edge, the right edge and the buttons' row
    // follow the labels' measured sizes, so a 0 there is set after the walk.
    using T = TFormLogin;
    // With the values of TLoginLooks the rows come out at 14 + 23 + 8 = 45 for the password, 76
    // for the check box and 101 for the links.
    constexpr Integer passwdTop = L::LoginTop + L::FieldHeight + L::RowGap;
    constexpr Integer checkTop = passwdTop + L::FieldHeight + L::RowGap;
    constexpr Integer linkTop = checkTop + 17 + L::LinkGap;
    constexpr TControlRow<T> kRows[] = {
        {RowMember<&T::LUser, false>, kRowOnWindow, alNone, L::Margin, L::LoginTop + 4, kRowKeeps, kRowKeeps, u"Пользователь"},
        {RowMember<&T::LPasswd, false>, kRowOnWindow, alNone, L::Margin, passwdTop + 4, kRowKeeps, kRowKeeps, u"Пароль"},
        {RowMember<&T::cbLogin>, kRowOnWindow, alNone, 0, L::LoginTop, L::FieldWidth, L::FieldHeight},
        {RowMember<&T::ePasswd>, kRowOnWindow, alNone, 0, passwdTop, L::FieldWidth, L::FieldHeight},
        {RowMember<&T::chSavePwd>, kRowOnWindow, alNone, 0, checkTop, L::FieldWidth, 17, u"Сохранять пароль"},
        {RowMember<&T::LReg, false>, kRowOnWindow, alNone, L::Margin, linkTop, kRowKeeps, kRowKeeps, u"Новая Регистрация"},
        {RowMember<&T::lPwdRestroe, false>, kRowOnWindow, alNone, kRowKeeps, linkTop, kRowKeeps, kRowKeeps, u"Забыли пароль?"},
        {RowMember<&T::bCancel>, kRowOnWindow, alNone, 0, 0, L::ButtonWidth, L::ButtonHeight, u"Отмена"},
        {RowMember<&T::BOk>, kRowOnWindow, alNone, 0, 0, L::ButtonWidth, L::ButtonHeight, u"OK"},
        {RowMember<&T::sbProxySettings>, kRowOnWindow, alNone, L::Margin, 0, L::ButtonHeight + 5, L::ButtonHeight},
        {RowMember<&T::FChooseOrgLabel, false>, kRowOnWindow, alNone, L::Margin, L::LoginTop + 4, kRowKeeps, kRowKeeps,
         u"Выберите организацию для работы"},
        {RowMember<&T::FChooseOrgCombo>, kRowOnWindow, alNone, L::Margin, passwdTop, 0, L::FieldHeight},
    };
    // Fills the member pointers named in the table, so nothing above this call may touch a
    // control.
    MakeControls(*this, kRows);

    // Must come before the measuring below: font styles and automatic widths change the label
    // sizes from which the positions are computed.
    DressLoginControls();

    // The measured step: the fields start at three margins plus the longer label, the link
    // and the buttons end at the fields' right edge, the buttons stand under the links.
    const Integer fieldLeft = 2 * L::Margin + std::max(LUser->Width(), LPasswd->Width()) + L::Margin;
    // With a longer label of 80 the fields start at 24 + 80 + 12 = 116 and end at 316. With links
    // 13 high the buttons then stand at 101 + 13 + 16 = 130.
    const Integer right = fieldLeft + L::FieldWidth;
    const Integer buttonsTop = linkTop + LReg->Height() + 2 * L::LinkGap;
    for (TControl *field : std::initializer_list<TControl *>{cbLogin, ePasswd, chSavePwd})
        field->SetLeft(fieldLeft);
    lPwdRestroe->SetLeft(right - lPwdRestroe->Width());
    bCancel->SetBounds(right - L::ButtonWidth, buttonsTop, L::ButtonWidth, L::ButtonHeight);
    // For a right edge of 316, OK starts at 316 - 160 - 6 = 150 and ends at 230, which leaves the
    // gap of 6 before Cancel at 236.
    BOk->SetBounds(right - 2 * L::ButtonWidth - L::ButtonGap, buttonsTop, L::ButtonWidth, L::ButtonHeight);
    sbProxySettings->SetTop(buttonsTop);
    // The list starts at the left margin, so this width brings it to the same right edge as the
    // fields.
    FChooseOrgCombo->SetWidth(right - L::Margin);

    cbLogin->SetTabOrder(0);
    ePasswd->SetTabOrder(1);
    BOk->SetTabOrder(2);
    bCancel->SetTabOrder(3);
    sbProxySettings->SetTabOrder(4);
    chSavePwd->SetTabOrder(5);
    FChooseOrgCombo->SetTabOrder(6);

    // One handler serves the buttons, the links and the login field; OnEvent tells them apart by
    // the sender. A new control needs both this binding and a branch there.
    const TNotifyEvent onEvent(FLifetime, this, &TFormLogin::OnEvent);
    BOk->OnClick = onEvent;
    bCancel->OnClick = onEvent;
    sbProxySettings->OnClick = onEvent;
    cbLogin->OnChange = onEvent;
    lPwdRestroe->OnClick = onEvent;
    LReg->OnClick = onEvent;
    FRequest->OnDone = TEvent<TSignInRequest *>(FLifetime, this, &TFormLogin::RequestDone);

    // Without a registration page there is nothing to register on.
    if (LoginPageUrl(FRegContainer, QStringLiteral("reg_url"), QStringLiteral("RegUrl")).isEmpty())
        LReg->SetVisible(false);

    // Size of the plain rows. BuildPlainLayout widens it for the logo, while BuildPictureLayout
    // replaces it, so it has to be set before either runs.
    SetClientSize(right + L::Margin, buttonsTop + L::ButtonHeight + L::Margin);
    const QImage background = LoginPicture(gBackgroundPictureName);
    FLoginImageExists = !background.isNull();
    if (FLoginImageExists) {
        // BuildPictureLayout reads the picture's size back from FBackground, so the control must
        // exist before the call.
        FBackground = new TLoginPicture(background);
        FBackground->SetParent(this);
        BuildPictureLayout();
    } else {
        BuildPlainLayout();
    }
    // Both layouts compute in 96 dpi units, so scaling waits until the last control has been made
    // and placed. The centring below then uses the scaled size.
    ApplyFormDPI(this);
    Integer left = 0, top = 0;
    CenterInWorkArea(Width(), Height(), left, top);
    SetBounds(left, top, Width(), Height());
    Log(QStringLiteral("TFormLogin created"));
}

// What a row of the controls' table cannot say: the kinds' own properties.
void TFormLogin::DressLoginControls()
{
    using L = TLoginLooks;
    cbLogin->SetStyle(csDropDown);
    cbLogin->DropDownCount = 10;
    ePasswd->PasswordChar = QLatin1Char('*');
    ePasswd->SetEmptyText(QStringLiteral("пароль"));
    chSavePwd->SetAutoWidth(true);
    chSavePwd->SetChecked(true);
    // The constructor measures this link's height to place the buttons, and the other link's width
    // to align it to the right, both with these styles applied.
    LReg->Font().SetStyle(fsBold | fsUnderline);
    lPwdRestroe->Font().SetStyle(fsUnderline);
    for (TLabel *link : {LReg, static_cast<TLabel *>(lPwdRestroe)}) {
        link->Font().SetColor(L::LinkColor);
        link->SetCursor(crHandPoint);
    }
    sbProxySettings->SetImages(GetResourceImageList16(16));
    sbProxySettings->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_SETTINGS"), 0, 16));
    sbProxySettings->Hint = QStringLiteral("Настроить прокси");
    sbProxySettings->ShowHint = true;
    // OnEvent closes the window for this button as well, since the window is also shown without
    // being modal.
    bCancel->ModalResult = mrCancel;
    BOk->SetDefault(true);
    FChooseOrgLabel->Font().SetStyle(fsUnderline);
    // The choice of a community stays hidden until a reply asks for it. StartRequest takes the
    // list's visibility as the sign that a choice was offered.
    FChooseOrgLabel->SetVisible(false);
    FChooseOrgCombo->SetStyle(csDropDownList);
    FChooseOrgCombo->DropDownCount = 10;
    FChooseOrgCombo->SetVisible(false);
}

void TFormLogin::BuildPlainLayout()
{
    using L = TLoginLooks;
    // The logo stands at the left of the rows, which move right to make room for it.
    const QImage logo = LoginPicture(QStringLiteral("JPG_LOGO"));
    // The logo gets a square as high as half its picture. One 200 pixels high takes 100 by 100,
    // moves the rows by 112 and makes the window 112 wider.
    const Integer side = logo.isNull() ? 0 : logo.height() / kLoginPictureScale;
    if (side > 0) {
        const Integer shift = side + L::Margin;
        // Runs before the logo becomes a child of the window, so just the rows move, the hidden
        // community choice included.
        for (int i = 0; i < ControlCount(); ++i) {
            TControl *c = Controls(i);
            c->SetLeft(c->Left() + shift);
        }
        Image1 = new TLoginPicture(logo);
        Image1->SetParent(this);
        Image1->SetBounds(L::Margin, L::LoginTop, side, side);
        SetClientSize(ClientWidth() + shift, ClientHeight());
    }
}

// Adapts the controls of the plain window for the picture: some are restyled, while the settings
// button and the check box are replaced by new ones and hidden. It must run before
// BuildPictureLayout measures, because captions and bold type change the widths.
void TFormLogin::MakePictureLayoutControls()
{
    LUser->SetCaption(QStringLiteral("E-mail или ID:"));
    LPasswd->SetCaption(QStringLiteral("Пароль:"));
    LUser->Font().SetStyle(fsBold);
    LPasswd->Font().SetStyle(fsBold);

    FParamsButton = new TWTButton();
    FParamsButton->SetParent(this);
    // Images, index and hint are copied from the button being replaced, so DressLoginControls
    // remains the one place that sets them.
    FParamsButton->SetImages(sbProxySettings->Images());
    FParamsButton->SetImageIndex(sbProxySettings->ImageIndex());
    FParamsButton->Hint = sbProxySettings->Hint;
    FParamsButton->ShowHint = true;
    sbProxySettings->SetVisible(false);

    FSendLogsLabel = LoginLabel(this, QStringLiteral("Отправить лог"), 0, 0);
    FSendLogsLabel->Font().SetColor(clBlue);
    FSendLogsLabel->Font().SetStyle(fsUnderline);
    FSendLogsLabel->SetCursor(crHandPoint);

    FPwdCheckBox = new TWTCheckBox();
    FPwdCheckBox->SetParent(this);
    FPwdCheckBox->Transparent = true;
    FPwdCheckBox->SetCaption(chSavePwd->Caption());
    FPwdCheckBox->SetAutoWidth(true);
    FPwdCheckBox->SetHeight(chSavePwd->Height());
    // From here on SavePwdBox answers with the new box, so the state must be carried over before
    // the old one disappears.
    FPwdCheckBox->SetChecked(chSavePwd->Checked());
    chSavePwd->SetVisible(false);

    LReg->SetCaption(QStringLiteral("Зарегистрироваться"));
    // Drops the bold style that DressLoginControls gave this link.
    LReg->Font().SetStyle(fsUnderline);
    FChooseOrgLabel->Font().SetStyle(fsUnderline);

    BOk->SetTabOrder(2);
    bCancel->SetTabOrder(3);
    FParamsButton->SetTabOrder(4);
    FPwdCheckBox->SetTabOrder(5);

    const TNotifyEvent onEvent(FLifetime, this, &TFormLogin::OnEvent);
    FParamsButton->OnClick = onEvent;
    FSendLogsLabel->OnClick = onEvent;
}

// The controls stand on the background picture, in the places its free ground leaves them.
void TFormLogin::BuildPictureLayout()
{
    using P = TLoginPictureLooks;
    // First, since the sizes read below are those of the restyled captions and the new controls.
    MakePictureLayoutControls();

    // The window's size: the picture's, unless the rows would crowd the picture's free top;
    // then the window grows, keeping the picture's shape, and the picture is stretched.
    const Integer buttonHeight = BOk->Height();
    // Total height of the block; it must match the positions set below. The second buttonHeight is
    // the check box row. With fields of 23, links of 13 and buttons of 25 it is 23 + 23 + 13 + 13
    // + 25 + 21 + 28 + 25 = 171.
    const Integer rows = cbLogin->Height() + ePasswd->Height() + lPwdRestroe->Height() + LReg->Height() + buttonHeight +
                         3 * P::RowGap + 2 * P::GroupGap + buttonHeight;
    const QImage &picture = static_cast<TLoginPicture *>(FBackground)->Picture();
    // At least 1, because the height is a divisor below and a picture one pixel high would halve
    // to 0.
    const Integer pictureHeight = std::max(1, picture.height() / kLoginPictureScale);
    const Integer pictureWidth = std::max(1, picture.width() / kLoginPictureScale);
    const Integer freeTop = MulDiv(P::FreeTop, pictureHeight, P::FreeTopOf);
    Integer height = pictureHeight, width = pictureWidth;
    // Four fifths of the spare height go above the rows and one fifth below. A picture 223 high
    // with rows of 171 would leave 4 * 52 / 5, about 42, above them, which is less than the 48 to
    // keep free, so the window must grow.
    if (std::lround((4.0 * pictureHeight - 4.0 * rows) / 5.0) < freeTop) {
        // Solves 4/5 * (height - rows) = the free top, which itself grows with the height. For
        // 223, 48 and 171 this is 171 / (1 - 48 / 223 * 5 / 4), about 234; the rows then start at
        // 50, and the scaled free top is also about 50.
        height = std::max<Integer>(pictureHeight, std::lround(rows / (1.0 - double(freeTop) / pictureHeight * 5.0 / 4.0)));
        width = std::lround(double(height) * pictureWidth / pictureHeight);
        FExtraSize = true;
    }
    SetClientSize(width, height);
    FBackground->SetBounds(0, 0, width, height);
    // The picture was added after the first rows, so it is moved behind them to serve as their
    // ground.
    FBackground->SendToBack();

    // The login and password rows, centred as a block with their labels.
    const Integer labelWidth = std::max({LUser->Width(), LPasswd->Width()});
    // With labels of 90 the block is 90 + 7 + 165 = 262 wide. In a window of 315 it runs from 26
    // to 288, and the fields start at 123.
    const Integer blockWidth = labelWidth + P::LabelGap + P::RowWidth;
    const Integer blockLeft = (width - blockWidth) / 2;
    const Integer blockRight = blockLeft + blockWidth;
    const Integer fieldLeft = blockLeft + labelWidth + P::LabelGap;
    // The same four-fifths split that decided the window's size above; the two formulas have to
    // change together.
    const Integer loginTop = std::lround(4.0 * (height - rows) / 5.0);
    cbLogin->SetBounds(fieldLeft, loginTop, P::RowWidth, cbLogin->Height());
    LUser->SetLeft(blockLeft);
    LUser->SetTop(loginTop + (cbLogin->Height() - LUser->Height()) / 2);
    const Integer passwdTop = loginTop + cbLogin->Height() + P::RowGap;
    ePasswd->SetBounds(fieldLeft, passwdTop, P::RowWidth, ePasswd->Height());
    LPasswd->SetLeft(blockLeft);
    LPasswd->SetTop(passwdTop + (ePasswd->Height() - LPasswd->Height()) / 2);
    // The community choice takes the places of the login rows.
    FChooseOrgLabel->SetLeft(blockLeft);
    // Uses the label's top just computed, so the login row has to be placed first.
    FChooseOrgLabel->SetTop(LUser->Top());
    FChooseOrgCombo->SetBounds(blockLeft, passwdTop, blockRight - blockLeft, FChooseOrgCombo->Height());

    // OK, Cancel and the settings button: the latter at the block's right edge, the two
    // others sharing the rest.
    const Integer buttonsTop = passwdTop + ePasswd->Height() + P::GroupGap;
    // Keeps a 30 to 23 shape: a button 25 high becomes 33 wide.
    const Integer paramsWidth = std::lround(buttonHeight * 30.0 / 23.0);
    FParamsButton->SetBounds(blockRight - paramsWidth, buttonsTop, paramsWidth, buttonHeight);
    // In a block of 262 with a settings button of 33, the others get (262 - 33 - 14) / 2 = 107.
    // The pixel lost in the division widens the gap before the settings button to 8.
    const Integer buttonWidth = (blockWidth - paramsWidth - 2 * P::RowGap) / 2;
    BOk->SetBounds(blockLeft, buttonsTop, buttonWidth, buttonHeight);
    bCancel->SetBounds(blockLeft + buttonWidth + P::RowGap, buttonsTop, buttonWidth, buttonHeight);

    const Integer checkTop = buttonsTop + buttonHeight + P::GroupGap;
    FPwdCheckBox->SetLeft(blockLeft);
    FPwdCheckBox->SetTop(checkTop);
    // Follows the check box's automatic width, so a longer caption pushes the link to the right.
    FSendLogsLabel->SetLeft(FPwdCheckBox->Left() + FPwdCheckBox->Width() + P::SendLogsGap);
    FSendLogsLabel->SetTop(checkTop + (FPwdCheckBox->Height() - FSendLogsLabel->Height()) / 2);
    // The check box row counts as one button height whatever the box measures, as in the sum of
    // the rows above.
    const Integer restoreTop = checkTop + buttonHeight + P::RowGap;
    lPwdRestroe->SetLeft(blockLeft);
    lPwdRestroe->SetTop(restoreTop);
    LReg->SetLeft(blockLeft);
    LReg->SetTop(restoreTop + lPwdRestroe->Height() + P::RowGap);
}

TFormLogin::~TFormLogin()
{
    // The lifetime the events are bound to is closed first, before the timer, the request and the
    // message go.
    FLifetime.Close();
    ForgetFormLogin(this);
    FWaitTimer.reset();
    FRequest.reset();
    FMessage.reset();
    ReleaseResourceImages(16);
    Log(QStringLiteral("TFormLogin destroyed"));
}

void TFormLogin::ClearPasswordHint()
{
    ePasswd->SetEmptyText(QString());
}

// Offers at most one login: that of the active account if there is one, else the saved one. The
// saved choice to keep the password sets the check box, which is why ChangeUser overrides it only
// after this call.
void TFormLogin::FillLoginList()
{
    QString login;
    QByteArray key;
    Integer id = 0;
    bool save = true;
    LoadSavedAccount(login, key, id, save);
    if (TTrader *active = FRegContainer ? FRegContainer->ActiveTrader() : nullptr)
        login = active->Login();
    cbLogin->Items().Clear();
    if (!login.isEmpty()) {
        cbLogin->Items().Add(login);
        cbLogin->SetItemIndex(0);
    }
    // Set even when the login is empty, so that text left from an earlier showing disappears.
    cbLogin->SetText(login);
    SavePwdBox()->SetChecked(save);
}

void TFormLogin::ShowLogin()
{
    SetCaption(QStringLiteral("Вход в Ombrelia (") + LoginVersionText() + QStringLiteral(" b)"));
    BOk->SetCaption(QStringLiteral("Вход"));
    bCancel->SetCaption(QStringLiteral("Выход"));
    FillLoginList();
    // The field is disabled while a request runs; showing the window again then leaves its text
    // alone.
    if (ePasswd->Enabled())
        ePasswd->SetText(QString());
    GoOnTop();
    // With a login filled in, just the password is missing and gets the focus. With no login, or
    // in the user-change start mode, the user begins at the login field.
    if (!cbLogin->Text().isEmpty() && !UserChangeStartMode() && ePasswd->CanFocus())
        ePasswd->SetFocus();
    else if (cbLogin->CanFocus())
        cbLogin->SetFocus();
}

// The user id has no effect: the login shown comes from the active or saved account. Unlike
// ShowLogin, this starts with the check box ticked and the login field focused.
void TFormLogin::ChangeUser(Integer aUserID)
{
    Q_UNUSED(aUserID);
    SetCaption(QStringLiteral("Сменить пользователя (") + LoginVersionText() + QStringLiteral(" b)"));
    BOk->SetCaption(QStringLiteral("Войти"));
    bCancel->SetCaption(QStringLiteral("Отмена"));
    FillLoginList();
    if (ePasswd->Enabled())
        ePasswd->SetText(QString());
    GoOnTop();
    SavePwdBox()->SetChecked(true);
    if (cbLogin->CanFocus())
        cbLogin->SetFocus();
}

void TFormLogin::GoOnTop()
{
    Log(QStringLiteral("FormLogin.GoOnTop started"));
    // A window already on screen is not shown again, just raised and activated, so repeated calls
    // keep what the user has typed.
    if (!Visible()) {
        Log(QStringLiteral("FormLogin.GoOnTop wind not vis"));
        Log(QStringLiteral("FormLogin.GoOnTop form not vis"));
        Show();
    }
    BringToFront();
    // Raising and activating need the underlying Qt widget; without one the attempt is merely
    // logged.
    if (Widget()) {
        Widget()->raise();
        Widget()->activateWindow();
        Log(QStringLiteral("FormLogin.GoOnTop setforeground"));
    } else {
        Log(QStringLiteral("FormLogin.GoOnTop not setforeground!"));
    }
    Log(QStringLiteral("FormLogin.GoOnTop ended"));
    Log(QStringLiteral("FormLogin.GoOnTop active form = ") + Caption());
}

void TFormLogin::WrongPwd()
{
    if (FRegContainer)
        FRegContainer->SetActiveTraderSeted(false);
    ShowLogin();
}

// A dismissed message is hidden but kept until the next one replaces it, so its existence alone
// does not mean it is on screen.
QString TFormLogin::ShownMessage() const
{
    return FMessage && FMessage->Visible() ? FMessageText : QString();
}

// Locks the input while a request is under way. Cancel stays enabled, so the user can leave during
// a slow request. A call with the current value changes nothing, not even a control that was
// enabled or disabled elsewhere.
void TFormLogin::SetConnecting(bool aValue)
{
    if (FConnecting == aValue)
        return;
    FConnecting = aValue;
    cbLogin->SetEnabled(!aValue);
    ePasswd->SetEnabled(!aValue);
    BOk->SetEnabled(!aValue);
}

void TFormLogin::OnEvent(TComponent *aSender)
{
    // Exceptions end here in the log, so a failed action leaves the window open and usable.
    try {
        if (aSender == BOk) {
            StartRequest();
        } else if (aSender == bCancel) {
            Close();
        } else if (aSender == cbLogin) {
            // A password belongs to one login; once the login is edited the typed one no longer
            // applies.
            ePasswd->SetText(QString());
        } else if (aSender == sbProxySettings || (FParamsButton && aSender == FParamsButton)) {
            ShellLinks().ShowParamsForm(10, 0);
        } else if (FSendLogsLabel && aSender == FSendLogsLabel) {
            SendLogs();
        } else if (aSender == lPwdRestroe || aSender == LReg) {
            const QString url = aSender == lPwdRestroe
                                    ? LoginPageUrl(FRegContainer, QStringLiteral("pwdrestore_url"), QStringLiteral("pwdrestore_url"))
                                    : LoginPageUrl(FRegContainer, QStringLiteral("reg_url"), QStringLiteral("RegUrl"));
            if (!url.isEmpty())
                OpenServerUrl(NormaliseSignInUrl(url));
        }
    } catch (...) {
        LogException(QStringLiteral("TFormLogin.OnEvent "), std::current_exception());
    }
}

void TFormLogin::SendLogs()
{
    QString error;
    if (ShellLinks().SendLogsToServer(cbLogin->Text(), QStringLiteral("from login form"), error)) {
        ShowMessageForm(QStringLiteral("Отправка лога прошла успешно!"), QString(), QString(), true);
        return;
    }
    // The user learns why before the mail fallback takes over.
    ShowMessageForm(QStringLiteral("Ошибка отправки лога - ") + error, QString(), QString());
    // The message above is not modal, so the mail program is started while the message is still on
    // screen.
    ShellLinks().RunSupportMailer();
}

void TFormLogin::StartRequest()
{
    // Going through false first forces the controls to be disabled again, since SetConnecting
    // returns early when the value is unchanged.
    SetConnecting(false);
    SetConnecting(true);
    QString code = SignInCommunityCode();
    // A community picked from the offered ones signs in to that community.
    if (FChooseOrgCombo->Visible()) {
        // The list's index is also the index into FZarirazs. With nothing picked the index is -1
        // and the default community code stays.
        const Integer i = FChooseOrgCombo->ItemIndex();
        if (i >= 0 && i < FZarirazs.size())
            code = FZarirazs[i];
    }
    // Kept for ActivateAccount, which creates and saves the account under the login that was sent,
    // not under whatever the field holds by then.
    FRequestLogin = cbLogin->Text().trimmed();
    const QString url = NormaliseSignInUrl(MakeSignInUrl(SignInHost(), FRequestLogin, ePasswd->Text(), code));
    // The address carries the typed password, so it goes into the log through MaskSignInUrl and
    // not as it stands.
    Log(QStringLiteral("TFormLogin request ") + MaskSignInUrl(url));
    FRequest->Start(url);
}

// Only posts a message, so the reply is handled after the request's own callback has returned.
// Handling can close the window, and DoClose destroys the request object, which must not happen
// while that object is still calling.
void TFormLogin::RequestDone(TSignInRequest *aRequest)
{
    if (FConnecting && aRequest == FRequest.get())
        PostMessage(Handle(), WM_LOGIN_REPLY, 0, 0);
}

void TFormLogin::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WM_LOGIN_REPLY) {
        try {
            // Checked again because the window may have been closed between the posting of the
            // message and its arrival.
            if (!FConnecting)
                return;
            if (FRequest->Failed())
                ShowLoginError(SignInConnectionErrorText(FRequest->Error()));
            else
                ParseLoginReply(FRequest->Content(), FRequestLogin);
        } catch (...) {
            LogException(QStringLiteral("TFormLogin.WndProc "), std::current_exception());
        }
        // The message is the window's own and ends here; others go on to the base class.
        return;
    }
    TBaseForm::WndProc(aMessage);
}

void TFormLogin::ParseLoginReply(const QString &aReply, const QString &aLogin)
{
    Q_UNUSED(aLogin);
    const TSignInReply reply = ParseSignInReply(aReply);
    // Three of the outcomes end the attempt here and unlock the input; soSignedIn alone goes on to
    // the activation below the switch.
    switch (reply.Outcome) {
    case soError:
        ShowLoginError(reply.Message, reply.LogText);
        return;
    case soErrorWithUrl:
        ShowDlgWithUrl(reply.Message, reply.LogText, reply.ButtonCaption, reply.Url);
        return;
    case soChooseCommunity:
        Log(reply.LogText);
        ShowCommunityChoice(reply);
        return;
    case soSignedIn:
        break;
    }
    // Stored because the activation may run many ticks later, when the local reply is gone.
    FAccepted = reply;
    Log(QStringLiteral("darvo_one_elm_id => ") + QString::number(reply.OrgElementID));
    Log(QStringLiteral("darvo_one_elm_cat_id => ") + QString::number(reply.OrgCatalogID));
    if (reply.HasWait)
        Log(QStringLiteral("lets start"));
    // Zero or a negative wait activates the account at once. Otherwise FConnecting stays set for
    // the whole countdown, so the fields remain locked.
    if (reply.Wait > 0) {
        // The wait runs on a timer: the window keeps painting and answering meanwhile.
        Log(QStringLiteral("wait for server ") + QString::number(reply.Wait) + QStringLiteral(" sec"));
        FWaitLeft = reply.Wait;
        Screen().SetCursor(crHourGlass);
        BOk->SetEnabled(false);
        // Escape looks at this button too, so neither it nor Cancel can close the window during
        // the countdown.
        bCancel->SetEnabled(false);
        // Created at the first wait and reused by later ones; start sets the interval afresh.
        if (!FWaitTimer) {
            FWaitTimer = std::make_unique<QTimer>();
            QObject::connect(FWaitTimer.get(), &QTimer::timeout, FWaitTimer.get(), [this] { WaitTick(); });
        }
        FWaitTimer->start(gWaitSecondMs);
        return;
    }
    ActivateAccount();
}

void TFormLogin::WaitTick()
{
    Log(QStringLiteral("waiting...."));
    // For a wait of 3 the counter goes 2, 1, 0, and the third tick falls through to the
    // activation.
    if (--FWaitLeft > 0)
        return;
    // The timer repeats, so it is stopped before the activation; another tick would activate the
    // account a second time.
    FWaitTimer->stop();
    Screen().SetCursor(crDefault);
    BOk->SetEnabled(true);
    bCancel->SetEnabled(true);
    try {
        ActivateAccount();
    } catch (...) {
        LogException(QStringLiteral("TFormLogin.WaitTick "), std::current_exception());
    }
}

// Turns the stored reply into the active account: community first, then the account object, the
// saved record, and finally the hand-over to the register. It runs directly from the reply or from
// the last tick of the wait.
void TFormLogin::ActivateAccount()
{
    const TSignInReply &r = FAccepted;
    // The account signs in to the community of the reply from now on.
    SetOneOrgIDs(r.OrgElementID, r.OrgCatalogID);
    SetCurrentUserGUID(MakeElementGUID(r.OrgElementID, r.OrgCatalogID));
    // The account is created and saved with this key, made from the password in the server's
    // reply; the text typed in the password field is not used here.
    const QByteArray key = StoredKeyForPassword(r.ServerPwd);
    std::unique_ptr<TTrader> trader = TTrader::Create_(r.KytID, FRequestLogin, QString(), key);
    Log(QStringLiteral("Trader created"));
    const bool save = SavePwdBox()->Checked();
    SaveAccount(FRequestLogin, key, r.KytID, save);
    // Set while the account object is still owned here, so the register receives it with its
    // rights already in place.
    trader->SetRightStr(r.Rights);
    Log(QStringLiteral("Write to ini"));
    Hide();
    Log(QStringLiteral("SetActiveTrader"));
    // release gives the account up to the register. A standard exception is logged and the window
    // closes all the same; if no account is active by then, DoClose ends the program.
    try {
        if (FRegContainer)
            FRegContainer->SetActiveTrader(trader.release(), save);
    } catch (const std::exception &e) {
        Log(QString::fromUtf8(e.what()) + QStringLiteral(" RegContainer.SetActiveTrader error"));
    }
    SetConnecting(false);
    Close();
}

void TFormLogin::ShowLoginError(const QString &aText, const QString &aLogText)
{
    // Unlocks the fields before the message appears, because ReturnToPassword does nothing while
    // the password field is disabled.
    SetConnecting(false);
    Log(aText + QLatin1Char(';') + aLogText);
    ShowMessageForm(aText, QString(), QString());
}

void TFormLogin::ShowDlgWithUrl(const QString &aMessage, const QString &aLogText, const QString &aButtonCaption,
                                const QString &aUrl)
{
    // Without an address there is nothing for the extra button to open, so the reply is shown as
    // an ordinary error.
    if (aUrl.isEmpty()) {
        ShowLoginError(aMessage, aLogText);
        return;
    }
    SetConnecting(false);
    Log(aMessage + QLatin1Char(';') + aLogText);
    ShowMessageForm(aMessage, aButtonCaption.isEmpty() ? QStringLiteral("Перейти") : aButtonCaption, aUrl);
}

void TFormLogin::ShowMessageForm(const QString &aText, const QString &aButtonCaption, const QString &aUrl, bool aInformation)
{
    // The previous message goes (never from inside its own events: those end before a new
    // request can be answered).
    FMessage.reset(aInformation ? CreateMessageForm(this, aText, mtInformation, mbOKOnly)
                                : MakeMessageForm(this, aText, aUrl.isEmpty() ? QString() : aButtonCaption));
    FMessageText = aText;
    TMessageForm *form = FMessage.get();
    // Not modal: the buttons close the message themselves.
    for (TWTButton *b : form->Buttons()) {
        // Copied into the handler together with the form pointer and the address, since the
        // handler runs long after this method has returned.
        const TModalResult result = b->ModalResult;
        b->OnClick = TNotifyEvent(FLifetime, [this, form, result, aUrl](TComponent *) {
            form->SetModalResult(result);
            form->Hide();
            if (result == mrOk && !aUrl.isEmpty())
                OpenServerUrl(aUrl);
            else
                ReturnToPassword();
        });
    }
    // The form is owned by FMessage, so closing it must hide it and not free it. Closing it this
    // way skips the button handlers, so no address is opened.
    form->OnClose = [](TComponent *, TCloseAction &aAction) { aAction = caHide; };
    form->Show();
}

// Does nothing while the community choice is showing, as the password field is hidden then.
void TFormLogin::ReturnToPassword()
{
    // After the box the user types the password again: it is selected, so typing replaces it.
    if (!Visible() || !ePasswd || !ePasswd->Visible() || !ePasswd->Enabled())
        return;
    if (QWidget *w = Widget())
        w->activateWindow();
    ePasswd->SetFocus();
    ePasswd->SelectAll();
}

// With a caption the box offers that button and Cancel. The renamed button keeps the result mrOk,
// which ShowMessageForm tests before opening the address.
TMessageForm *TFormLogin::MakeMessageForm(TCustomForm *aOwner, const QString &aText, const QString &aButtonCaption)
{
    if (aButtonCaption.isEmpty())
        return CreateMessageForm(aOwner, aText, mtError, mbOKOnly);
    TMessageForm *form = CreateMessageForm(aOwner, aText, mtInformation, mbOKCancel);
    ReplaceButtonCaption(form, mrOk, aButtonCaption);
    return form;
}

void TFormLogin::OpenServerUrl(const QString &aUrl)
{
    QString url = aUrl.trimmed();
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) && !url.startsWith(QLatin1String("www"), Qt::CaseInsensitive))
        url.prepend(QStringLiteral("http://"));
    else if (url.startsWith(QLatin1String("www"), Qt::CaseInsensitive))
        url.prepend(QStringLiteral("http://"));
    // An address from the server opens only as a web page, never as a file or a program.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || parsed.host().isEmpty()) {
        Log(QStringLiteral("TFormLogin: address refused: ") + MaskSignInUrl(url));
        return;
    }
    OpenKytUrl(this, url);
}

void TFormLogin::ShowCommunityChoice(const TSignInReply &aReply)
{
    // The login fields are hidden but keep their contents: the next press of OK sends the same
    // login and password, this time with the code of the picked community.
    LUser->SetVisible(false);
    LPasswd->SetVisible(false);
    ePasswd->SetVisible(false);
    cbLogin->SetVisible(false);
    FChooseOrgLabel->SetCaption(QStringLiteral("Выберите сообщество для работы"));
    // The warning colour marks a reply that reports a wrong community; otherwise the label has the
    // normal text colour.
    FChooseOrgLabel->Font().SetColor(aReply.WrongOrg ? TLoginLooks::WrongChoiceColor : TLoginLooks::ChoiceColor);
    FChooseOrgCombo->Items().Clear();
    FZarirazs.clear();
    FChooseOrgLabel->SetVisible(true);
    FChooseOrgCombo->SetVisible(true);
    if (aReply.Outcome == soError) {
        FChooseOrgLabel->Font().SetColor(TLoginLooks::WrongChoiceColor);
        FChooseOrgLabel->SetCaption(aReply.Message);
        ShowLoginError(aReply.Message, aReply.LogText);
        return;
    }
    // Enables OK again, which the user needs to send the choice.
    SetConnecting(false);
    // Codes and captions are read in parallel, so the reply must hold a caption for each code.
    // Filling both lists in one loop keeps the index used by StartRequest valid.
    for (int i = 0; i < aReply.Codes.size(); ++i) {
        FZarirazs << aReply.Codes[i];
        FChooseOrgCombo->Items().Add(aReply.Captions[i]);
    }
    FChooseOrgCombo->SetItemIndex(aReply.Selected);
    if (FChooseOrgCombo->CanFocus())
        FChooseOrgCombo->SetFocus();
}

void TFormLogin::KeyDown(Word &aKey, TShiftState aShift)
{
    if (aKey == VK_ESCAPE) {
        // Escape is consumed even when Cancel is disabled, so during a wait it cannot reach the
        // base form and close the window there.
        aKey = 0;
        if (bCancel->Enabled())
            Close();
        return;
    }
    // Enter presses the default button, except on a button (which presses itself) and in an
    // open list.
    if (aKey == VK_RETURN && BOk->Visible() && BOk->Enabled()) {
        TWinControl *focused = ActiveControl();
        const bool onButton = dynamic_cast<TWTButton *>(focused) != nullptr;
        const auto *combo = dynamic_cast<TFSAltComboBox *>(focused);
        if (!onButton && !(combo && combo->DroppedDown())) {
            // Clearing the key keeps Enter from being handled a second time; the call below then
            // takes the same path as a click on OK.
            aKey = 0;
            OnEvent(BOk);
            return;
        }
    }
    TForm::KeyDown(aKey, aShift);
}

// Ends the attempt in progress and lets the window free itself. It is forgotten at once, so a
// sign-in asked for before it is really freed gets a new window.
void TFormLogin::DoClose(TCloseAction &aAction)
{
    TForm::DoClose(aAction);
    // Set after the base class has run, so that its choice of action does not win over freeing the
    // window.
    aAction = caFree;
    ForgetFormLogin(this);
    SetConnecting(false);
    // Replacing the request destroys one that may still be running, while FRequest stays non-null
    // for the methods that use it.
    FRequest = std::make_unique<TSignInRequest>();
    if (FWaitTimer)
        FWaitTimer->stop();
    // Cancelling the first sign-in leaves the program without an account, so it ends. When a user
    // change is cancelled, the earlier account is still active and the program goes on.
    if (!FRegContainer || !FRegContainer->ActiveTrader()) {
        Log(QStringLiteral("TFormLogin.FormClose ActiveTrader=nil => app terminate"));
        Application().Terminate();
    }
}

TFormLogin *FormLogin()
{
    TShellServices *shell = TShellServices::Current();
    return shell ? shell->FormLogin : nullptr;
}

namespace {

// One window exists at a time. If it is already there it is returned with the register it was
// created with, and the argument is ignored.
TFormLogin *EnsureFormLogin(TRegContainer *aRegContainer)
{
    TShellServices &shell = TShellServices::Required();
    if (!shell.FormLogin)
        shell.FormLogin = new TFormLogin(nullptr, aRegContainer);
    return shell.FormLogin;
}

} // namespace

// An open window is brought forward; otherwise a saved account signs in without a window, and the
// sign-in window appears if that is not possible.
void ShowLoginOrAutoLogin(TRegContainer *aRegContainer)
{
    if (TFormLogin *open = FormLogin()) {
        open->GoOnTop();
        return;
    }
    if (!aRegContainer)
        return;
    bool save = true;
    if (!aRegContainer->ActiveTrader()) {
        QString login;
        QByteArray key;
        Integer id = 0;
        LoadSavedAccount(login, key, id, save);
        // Both the id and the key are needed. A login saved without its key opens the window
        // instead, with that login filled in.
        if (id != 0 && !key.isEmpty()) {
            Log(QStringLiteral("ShowLoginOrAutoLogin: the saved account ") + QString::number(id) + QStringLiteral(" signs in"));
            aRegContainer->SetActiveTrader(TTrader::Create_(id, login, QStringLiteral("auto"), key).release(), true);
            return;
        }
    }
    TFormLogin *form = EnsureFormLogin(aRegContainer);
    if (UserChangeStartMode())
        form->ClearPasswordHint();
    form->ShowLogin();
}

void ShowChangeUserDialog(TRegContainer *aRegContainer)
{
    TFormLogin *form = EnsureFormLogin(aRegContainer);
    form->ChangeUser(aRegContainer ? aRegContainer->ActiveTraderID() : 0);
}

void ForgetPasswordAndShowLogin(TRegContainer *aRegContainer)
{
    if (aRegContainer)
        aRegContainer->SetActiveTraderSeted(false);
    // Must come before the next call, which could otherwise sign in again with the saved id and
    // key without asking for the password.
    DeleteSavedPassword();
    ShowLoginOrAutoLogin(aRegContainer);
}

bool IsLoginForm(const TCustomForm *aForm)
{
    // The first test matters when no sign-in window exists: a null argument would otherwise equal
    // the null window and count as a match.
    return aForm && aForm == FormLogin();
}

void FreeFormLogin()
{
    // Deletes the window directly, without DoClose, so the check that ends the program when no
    // account is active does not run. With no window open both lines do nothing.
    std::unique_ptr<TFormLogin> form(FormLogin());
    ForgetFormLogin(form.get());
}

bool IsSavedLoginOfThisUser()
{
    return true;
}
