/*
 * Creates the sign-in window in several states by setting its controls directly, with no sign-in
 * taking place. The empty, filled and community variants start from the same subclass, while the
 * error and the support mail question come from the functions that create those windows. Each
 * builder hands a new form to its caller.
 */
#include "tools/gallery/GalleryLogin.h"

#include "ZUD/Shell/LogReport.h"
#include "ZUD/Shell/Data/SupportMail.h"
#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/StdCtrls.h"

namespace kytgallery {

namespace {

// The window without an account container: it only shows.
class TLoginFixtureForm : public TFormLogin
{
public:
    TLoginFixtureForm() : TFormLogin(nullptr, nullptr)
    {
        SetCaption(QStringLiteral("Вход в Ombrelia (v.1.0.0.0 b)"));
        BOk->SetCaption(QStringLiteral("Вход"));
        bCancel->SetCaption(QStringLiteral("Выход"));
        // As where the organisation publishes its registration page.
        LReg->SetVisible(true);
    }
};

} // namespace

TCustomForm *BuildLoginEmpty()
{
    return new TLoginFixtureForm();
}

TCustomForm *BuildLoginFilled()
{
    auto *f = new TLoginFixtureForm();
    f->cbLogin->Items().Add(QStringLiteral("ivan.petrov@example.ru"));
    // The login has to be in the list before index 0 can select it.
    f->cbLogin->SetItemIndex(0);
    f->ePasswd->SetText(QStringLiteral("secret12"));
    return f;
}

TCustomForm *BuildLoginError()
{
    return TFormLogin::MakeMessageForm(nullptr, QStringLiteral("Неверно указан пользователь или его пароль"), QString());
}

TCustomForm *BuildLoginCommunities()
{
    auto *f = new TLoginFixtureForm();
    // The choice is fed through the reply parser instead of being filled by hand. The count of 3
    // matches the entries group_0 to group_2, each written as an identifier, a semicolon and a
    // name; main_group repeats the identifier of the second entry.
    f->ShowCommunityChoice(ParseSignInReply(QStringLiteral("<status>WRONG_ORG</status><group_count>3</group_count>"
                                                           "<group_0>288000000001;Демонстрационная организация</group_0>"
                                                           "<group_1>288000000002;Второе сообщество</group_1>"
                                                           "<group_2>288000000003;Клуб выпускников</group_2>"
                                                           "<main_group>288000000002</main_group>")));
    return f;
}

TCustomForm *BuildSupportMailQuestion()
{
    // The message text is looked up by error code, so the picture follows the wording in
    // GetMapiErrorText.
    return CreateSupportMailQuestion(GetMapiErrorText(26), SUPPORT_MAIL_DEFAULT_ADDRESS);
}

} // namespace kytgallery
