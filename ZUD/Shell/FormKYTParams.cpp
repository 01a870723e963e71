/*
 * Turns a table of option rows into a window of settings pages: each row becomes a control on its
 * page, normally bound to an option object that loads and stores one key. The constructor builds
 * the pages, then the options, and loads the values last, so that the loaded state decides what is
 * enabled and how tall the window is. An edit travels from the control through its option
 * container to the window, which recomputes the "Применить" button. Applying stores the user's
 * container first and the program-wide one second, and each saved value is then handed to the
 * running objects it concerns. The functions at the end reach the one open window through the
 * shell services.
 */
#include "ZUD/Shell/FormKYTParams.h"

#include "SDK/Controls/ControlPlacement.h"

#include "SDK/AppPaths.h"
#include "SDK/AppSystem.h"
#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ImageListBox.h"
#include "SDK/Controls/ListColors.h"
#include "SDK/IniFileEx.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UserPresence.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/FormAbout.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/LogReport.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Shell/Data/WebSignIn.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/OnlineClient.h"
#include "platform/ui/Dialogs.h"
#include "SDK/Controls/ProgressView.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Shell/Data/SecretStore.h"
#include "ZUD/Shell/Data/ServerList.h"
#include "ZUD/Shell/ServersOptions.h"
#include "ZUD/Shell/VoiceOptions.h"
#include "ZUD/Shell/VoiceVolume.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/HotBar.h"
#include "platform/IniFile.h"
#include "platform/OneWindow.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/StdCtrls.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace {

// Table cells such as PageKey or Default may be null; they come out as an empty string here, so
// the callers need no null checks of their own.
QString ParamsText(const char *aText)
{
    return aText ? QString::fromUtf8(aText) : QString();
}

// A reference on the shared settings object while it lives.
struct TParamsIniRef
{
    // Taken on construction and released in the destructor, so the reference is given back on an
    // exception too. Copying is deleted because a copy would release a reference it had not taken.
    TIniFileEx *Ini = AcquireIniFileEx();
    TParamsIniRef() = default;
    TParamsIniRef(const TParamsIniRef &) = delete;
    TParamsIniRef &operator=(const TParamsIniRef &) = delete;
    ~TParamsIniRef() { ReleaseIniFileEx(); }
};

} // namespace

// ---------------------------------------------------------------- value tables

const std::vector<TParamsNamedValue> &DisplayUserNameForms()
{
    // The position in this table is the value itself: ApplySaved casts the index to
    // TDisplayUserNameSet, and AddFieldRowControl picks the offered forms by number. A new form
    // therefore has to go where its enumerator stands, and moving a row changes what the stored
    // names mean.
    static const std::vector<TParamsNamedValue> forms = { // static: constant
        {"Псевдоним", "dunsNick"},
        {"Псевдоним, Компания", "dunsNickCompany"},
        {"Фамилия Имя", "dunsFI"},
        {"Имя Фамилия", "dunsIF"},
        {"Фамилия Имя Отчество", "dunsFIO"},
        {"Фамилия Инициалы", "dunsFInitials"},
        {"Псевдоним, Фамилия Инициалы", "dunsNickFInitials"},
        {"Фамилия Инициалы, Псевдоним", "dunsFInitialsNick"},
        {"Фамилия Имя, Компания", "dunsFICompany"}};
    return forms;
}

const std::vector<TParamsNamedValue> &UserDesktopPCTypes()
{
    // Here too the index is cast to an enumeration, TUserDesktopPCType, in ApplySaved. Entry 0 is
    // the fallback used by TUserDesktopTypeOption and by ApplySaved.
    static const std::vector<TParamsNamedValue> kinds = { // static: constant
        {"Рабочий компьютер", "udptStandard"},
        {"Домашний компьютер", "udptHome"},
        {"Ноутбук", "udptLaptop"}};
    return kinds;
}

namespace {

// Finds a value by its caption or by its identifier, so both spellings in a settings file give the
// same index: "Фамилия Имя" and "dunsFI" are both 2. The comparison is exact, with case and outer
// spaces counting; blank or unknown text gives aDefault, which is returned without a range check.
int ParamsNamedIndex(const std::vector<TParamsNamedValue> &aValues, const QString &aText, int aDefault)
{
    if (aText.trimmed().isEmpty())
        return aDefault;
    for (size_t i = 0; i < aValues.size(); ++i)
        if (aText == QString::fromUtf8(aValues[i].Caption) || aText == QString::fromUtf8(aValues[i].Ident))
            return static_cast<int>(i);
    return aDefault;
}

} // namespace

int StrToDisplayUserNameType(const QString &aText, int aDefault)
{
    return ParamsNamedIndex(DisplayUserNameForms(), aText, aDefault);
}

int StrToUserDesktopPCType(const QString &aText, int aDefault)
{
    return ParamsNamedIndex(UserDesktopPCTypes(), aText, aDefault);
}

namespace {

// The program-wide rows, then the contacts and messages pages of the user's file.
std::vector<TParamsOptionRow> ParamsRowsFirstPages()
{
    // Row order matters twice. Controls are stacked on their page in table order, and BuildOptions
    // adds the "Connecting" options to the groups of earlier rows: "ConnectingUseProxy" has to
    // come before the other rows of its section, and "ProxyAuth" before the login and the
    // password.
    return {
        // program-wide file
        {tfpsConnect, nullptr, pfPublic, "KYT_Settings", "AutoSetKytServers", "Настраивать серверы автоматически", pckCheck, "1"},
        {tfpsConnectProxy, nullptr, pfPublic, "Connecting", "ConnectingUseProxy", "Использовать прокси сервер", pckCheck, "0"},
        {tfpsConnectProxy, nullptr, pfPublic, "Connecting", "ConnectionType", "Тип прокси-сервера", pckComboText, "Socks4",
         false, false, -1, "Socks4|Socks5|HTTPS"},
        {tfpsConnectProxy, nullptr, pfPublic, "Connecting", "ProxyAdres", "Адрес", pckEdit, ""},
        {tfpsConnectProxy, nullptr, pfPublic, "Connecting", "ProxyPort", "Порт", pckEdit, ""},
        {tfpsConnectProxy, nullptr, pfPublic, "Connecting", "ProxyAuth", "Авторизация", pckCheck, "0"},
        {tfpsConnectProxy, nullptr, pfPublic, "Connecting", "ProxyLogin", "Пользователь", pckEdit, ""},
        {tfpsConnectProxy, nullptr, pfPublic, "Connecting", "ProxyPasswd", "Пароль", pckPassword, ""},
        // the user's "profile.ini": contacts
        {tfpsContacts, nullptr, pfUser, "Options", "ChDontShowFormAtStart", "Скрывать окно Контакты при запуске", pckCheck, "0"},
        {tfpsContacts, nullptr, pfUser, "Options", "ContactFormOnTop", "Поверх всех окон", pckCheck, "1"},
        {tfpsContacts, nullptr, pfUser, "Options", "ChShowWarningDelContact", "Выводить предупреждение перед удалением",
         pckCheck, "1", true},
        {tfpsContacts, nullptr, pfUser, "Options", "NotUseOneClickAsDblClickAndPaintContactsAsLink",
         "Открытие переписки двойным щелчком", pckCheck, "0"},
        {tfpsContacts, nullptr, pfUser, "Options", "chAllowSortContactsByStatus", "Сортировать контакты по статусу (в сети)",
         pckCheck, "0", true},
        {tfpsContacts, nullptr, pfUser, "Options", "chShowCountInGroups", "Отображать количество контактов в группе",
         pckCheck, "0", true},
        {tfpsContacts, nullptr, pfUser, "Options", "ContactMinimizeBtn", "Добавить кнопку минимизации формы", pckCheck, "0",
         true},
        {tfpsContacts, nullptr, pfUser, "Options", "ChContactFormTransparent", "Прозрачная форма контактов", pckCheck, "0"},
        {tfpsContacts, nullptr, pfUser, "Options", "speActiveFormTransparency", "Видимость активной формы:", pckTrackBar, "80"},
        {tfpsContacts, nullptr, pfUser, "Options", "speNonActiveFormTransparency", "Видимость неактивной формы:", pckTrackBar,
         "20"},
        {tfpsContacts, nullptr, pfUser, "Options", "chAutoRestoreCntForm", "Восстанавливать форму когда мышь у края экрана",
         pckCheck, "0"},
        {tfpsContacts, nullptr, pfUser, "Options", "ChContactUserName", "Отображение пользователя в списке контактов",
         pckDisplayName, "Фамилия Имя", false, true},
        {tfpsContacts, nullptr, pfUser, "Options", "ChMiddleClickByContactShowMarks",
         "Открывать пометки по клику средней кнопки по контакту", pckCheck, "1"},
        // messages
        {tfpsMsgs, nullptr, pfUser, "Options", "ChShowWarningDelMsg", "Выводить предупреждение перед удалением из истории",
         pckCheck, "1", true},
        {tfpsMsgs, nullptr, pfUser, "Options", "ChMsgFormAsLineStatus",
         "Отображать статус пользователя в заголовке формы переписки ", pckCheck, "0", true},
        {tfpsMsgs, nullptr, pfUser, "Options", "EnsureNewMsgFormExsist",
         "Создавать окно переписки при поступлении нового сообщения", pckCheck, "1", false, true},
        {tfpsMsgs, nullptr, pfUser, "Options", "chBoldMsgHeader", "Отображать время и имя жирным шрифтом", pckCheck, "1", true},
        {tfpsMsgs, nullptr, pfUser, "Options", "chOtherLineMsgHeader", "Отображать время и имя в отдельной строке", pckCheck,
         "0", true},
        {tfpsMsgs, nullptr, pfUser, "Options", "msgformHistoryViewCountStyle", "История сообщений в окне переписки", pckRadio,
         "0", true, false, -1,
         "Показывать всегда|Показывать, если обмен сообщениями с контактом был сегодня|Не показывать"},
        {tfpsMsgs, nullptr, pfUser, "Options", "ChMessageHotkey", "Отправка сообщения по нажатию", pckCombo, "0", false, false,
         -1, "Ctrl+Enter|Enter|Двойной Enter"},
        {tfpsMsgs, nullptr, pfUser, "Options", "ChMsgShowSmiles", "Отображать \"смайлы\" в виде картинок", pckCheck, "1", true},
        {tfpsMsgs, nullptr, pfUser, "Options", "ChTabInMemoMsg", "Разрешить Tab в окне ввода сообщения", pckCheck, "0", false,
         true},
    };
}

// The feeds, shared files, sound, status, colours and general pages of the user's file.
std::vector<TParamsOptionRow> ParamsRowsOtherPages()
{
    // Rows with tfpsUnknown are placed by their page key instead of the page value. A null default
    // is worked out in ParamsRowDefault when the window is built, and an empty caption on an edit
    // row means that no label is made and the field starts at the left margin.
    return {
        // feeds
        {tfpsBoard, nullptr, pfUser, "Options", "ChShowWarningDelNotice", "Выводить предупреждение перед удалением", pckCheck,
         "1"},
        {tfpsBoard, nullptr, pfUser, "Options", "chAllowUnreadNotices", "Извещать о новых сообщениях", pckCheck, "1"},
        {tfpsBoard, nullptr, pfUser, "Options", "ChLetUnderMouseFocus",
         "\"Подсвечивать\" сообщение при совмещении с ним курсора", pckCheck, "0", false, false, 1},
        // shared files
        {tfpsUnknown, "files", pfUser, "Options", "chPubFilesLocalBindPath", "Использовать локальный путь к общим папкам",
         pckCheck, "0"},
        {tfpsUnknown, "files", pfUser, "Options", "ePubFilesLocalBindPath", "", pckEdit, ""},
        // voice (the device combos come between the rejection switches and the unmute switch)
        {tfpsSipPhone, nullptr, pfUser, "Options", "ChAllowVoiceConnect", "Разрешить голосовую связь", pckCheck, "1"},
        {tfpsSipPhone, nullptr, pfUser, "Options", "ChAutoDenyCallsUnknUsers",
         "Автоматически отклонять звонки от пользователей вне контактов", pckCheck, "0"},
        {tfpsSipPhone, nullptr, pfUser, "Options", "ChAutoDenyCallsInDND",
         "Автоматически отклонять звонки в статусе \"Не беспокоить\"", pckCheck, "1"},
        {tfpsSipPhone, nullptr, pfUser, "Options", "ChAutoUnMuteOut", "Автоматически включать звук на период звонка",
         pckCheck, "1"},
        // USB handset (its mode and melody follow, kept by the handset)
        {tfpsUSBPhone, nullptr, pfUser, "Options", "chApplyUsbPhone", "Подключать USB-телефон (skypemate)", pckCheck, "1"},
        // sound
        {tfpsUnknown, "sound", pfUser, "Options", "PlaySoundOnRcvMsg", "При поступлении нового сообщения", pckCheck, "1"},
        {tfpsUnknown, "sound", pfUser, "Options", "SoundMsgRcvFileName", "", pckSoundFile, nullptr},
        {tfpsUnknown, "sound", pfUser, "Options", "PlaySoundOnRcvMsgVoice", "В режиме разговора", pckCheck, "1"},
        {tfpsUnknown, "sound", pfUser, "Options", "SoundMsgVoiceRcvFileName", "", pckSoundFile, nullptr},
        // status (a page without a node)
        {tfpsUnknown, "status", pfUser, "Options", "ChAutoAwayOnTime", "При бездействии в течение", pckCheck, "1"},
        {tfpsUnknown, "status", pfUser, "Options", "speAutoAwayOnTimeInterval", "мин.", pckEdit, "7"},
        {tfpsUnknown, "status", pfUser, "Options", "ChAutoAwayOnWLock", "При блокировке экрана", pckCheck, "0"},
        {tfpsUnknown, "status", pfUser, "Options", "ChAutoNAOnTime", "\"Отошел надолго\" при бездействии в течение", pckCheck,
         "1"},
        {tfpsUnknown, "status", pfUser, "Options", "speAutoNAOnTimeInterval", "мин.", pckEdit, "30"},
        {tfpsUnknown, "status", pfUser, "Options", "ChAllowReconnect", "Восстанавливать соединение каждые", pckCheck, "1"},
        {tfpsUnknown, "status", pfUser, "Options", "speReconnectTimeOut", "сек.", pckEdit, "20"},
        {tfpsUnknown, "status", pfUser, "Options", "ChDontGoOnlineAtStart", "Не выходить в сеть при запуске", pckCheck, "0"},
        {tfpsUnknown, "status", pfUser, "Options", "ChDontGoOnlineAtUnlock", "Не выходить в сеть после разблокировки",
         pckCheck, "0"},
        // list colours (a page without a node): the defaults are the colours in force
        {tfpsUnknown, "colors", pfPublic, "Colors", "COLOR_EVEN_LINE", "Четные", pckColor, nullptr},
        {tfpsUnknown, "colors", pfPublic, "Colors", "COLOR_ODD_LINE", "Нечетные", pckColor, nullptr},
        {tfpsUnknown, "colors", pfPublic, "Colors", "COLOR_MSG_RCV_1_HOUR", "до 1 часа", pckColor, nullptr},
        {tfpsUnknown, "colors", pfPublic, "Colors", "COLOR_MSG_RCV_2_HOUR", "от 1 до 2 часов", pckColor, nullptr},
        {tfpsUnknown, "colors", pfPublic, "Colors", "COLOR_MSG_RCV_4_HOUR", "от 2 до 4 часов", pckColor, nullptr},
        {tfpsUnknown, "colors", pfPublic, "Colors", "COLOR_MSG_RCV_8_HOUR", "от 4 до 8 часов", pckColor, nullptr},
        // general
        {tfpsPublicSettings, nullptr, pfPublic, "Main", "AllowRunAtSturtup", "Разрешить автозапуск при входе в систему",
         pckAutorun, "0"},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "ShowStstusBar", "Отображать строку статуса", pckCheck, "1", true},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "RunAllAttOnAtStart", "Открыть \"Не забыть\" при старте", pckCheck,
         "1", true},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "ewdtSilentTimeStart", "Режим тишины с ", pckEdit, "22:00"},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "ewdtSilentTimeEnd", " по ", pckEdit, "08:00"},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "ewdtRemindDefTime", "Время по умолчанию для напоминаний", pckEdit,
         "10:00"},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "usevpn", "Открывать VPN соединение в статусе \"В сети\"", pckCheck,
         "1", false, true},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "CutCptFile", "Компактное отображение файлов", pckCheck, "0", true},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "CommonFilesCentered", "Кнопка \"Общие файлы\" по центру", pckCheck,
         "1", true, false, -1, nullptr, true},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "ModalDialogsOldStyle", "Модальные диалоги в старом стиле", pckCheck,
         "0", true},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "ChUserDesktopTypeName", "Расположение", pckDesktopType,
         "Рабочий компьютер"},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "DefaultSortDirectionIsDescended",
         "Показывать последние сообщения сверху", pckCheck, "0", true},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "ShowElipsisInView", "Показывать многоточие при обрыве строки",
         pckCheck, "0", true},
        {tfpsPublicSettings, nullptr, pfUser, "Options", "ChMenuByOneClick",
         "Меню по клику левой кнопкой \"мыши\" на иконке приложения", pckCheck, "0", false, true},
    };
}

} // namespace

const std::vector<TParamsOptionRow> &ParamsOptionRows()
{
    // static: constant
    static const std::vector<TParamsOptionRow> rows = [] {
        // Joined once, on first use, and then kept for the life of the program, so the returned
        // reference and the text pointers in the rows stay valid for the callers that walk the
        // table.
        std::vector<TParamsOptionRow> all = ParamsRowsFirstPages();
        std::vector<TParamsOptionRow> other = ParamsRowsOtherPages();
        all.insert(all.end(), other.begin(), other.end());
        return all;
    }();
    return rows;
}

// The five keys the idle watcher may take over. ShowLockedAutoAway and ApplySavedAutoAway both end
// in a catch-all branch for the long-absence values, so a key added here without a branch of its
// own there would be treated as one of those.
bool IsAutoAwayKey(const QString &aKey)
{
    return aKey == QStringLiteral("ChAutoAwayOnTime") || aKey == QStringLiteral("speAutoAwayOnTimeInterval") ||
           aKey == QStringLiteral("ChAutoAwayOnWLock") || aKey == QStringLiteral("ChAutoNAOnTime") ||
           aKey == QStringLiteral("speAutoNAOnTimeInterval");
}

// The default of a row at this moment. List colours and sound files are asked from the running
// program, so their defaults depend on when the window is built; the other rows use the text in
// the table.
QString ParamsRowDefault(const TParamsOptionRow &aRow)
{
    const QString key = ParamsText(aRow.Key);
    // ListColorField gives a pointer to the member of TListColors that the key names, or null. On
    // null the row falls through to its table default, which is empty for the colour rows.
    if (aRow.Kind == pckColor)
        if (TColor TListColors::*field = ListColorField(key))
            return OptionColorToString(ListColors().*field);
    if (key == QStringLiteral("SoundMsgRcvFileName"))
        return GetMsgSoundFile();
    if (key == QStringLiteral("SoundMsgVoiceRcvFileName"))
        return GetVoiceMsgSoundFile();
    return ParamsText(aRow.Default);
}

// ---------------------------------------------------------------- track bar

TParamsTrackBar::TParamsTrackBar(TComponent *aOwner) : TCustomControl(aOwner)
{
    FWidth = 200;
    FHeight = 24;
    FColor = clBtnFace;
    // Lets Tab bring the focus to the bar; the arrow keys in KeyDown and the highlighted thumb in
    // Paint depend on having it.
    TabStop = true;
}

// Mouse, keyboard and option loading all go through here, so the range holds for each of them.
// OnChange fires for changes made from code as well, but not when the clamped value equals the
// present one.
void TParamsTrackBar::SetPosition(Integer aValue)
{
    // std::clamp requires its bounds in order, hence the inner max: should Max be below Min, the
    // position simply stays at Min.
    aValue = std::clamp(aValue, Min, std::max(Min, Max));
    if (aValue == FPosition)
        return;
    FPosition = aValue;
    Invalidate();
    if (OnChange)
        OnChange(this);
}

// The inverse of the thumb placement in Paint, with the same margin of 6 pixels at each end. On a
// bar 200 wide with the range 0 to 100 the track is 188, and a click at 100 gives x = 94 and (94 *
// 100 + 94) / 188 = 50.
Integer TParamsTrackBar::PositionAt(Integer aX) const
{
    // At least 1, because a bar of 12 pixels or less would otherwise make the division below
    // divide by zero.
    const Integer track = std::max<Integer>(1, Width() - 12);
    const Integer x = std::clamp<Integer>(aX - 6, 0, track);
    // Half the track is added before dividing, which rounds to the nearest position instead of
    // down. The product is taken in 64 bits so that a wide range cannot overflow it.
    return Min + static_cast<Integer>((static_cast<Int64>(x) * (Max - Min) + track / 2) / track);
}

void TParamsTrackBar::Paint()
{
    TCanvas &c = Canvas();
    const TRect r = Rect(0, 0, Width(), Height());
    c.Brush().SetColor(FColor);
    c.FillRect(r);
    const Integer mid = Height() / 2;
    TRect groove = Rect(6, mid - 2, Width() - 6, mid + 2);
    Frame3D(c, groove, clBtnShadow, clBtnHighlight, 1);
    const Integer track = std::max<Integer>(1, Width() - 12);
    // An empty range puts the thumb at the left end instead of dividing by zero. For position 80
    // in 0 to 100 on a bar 200 wide, x = 6 + 188 * 80 / 100 = 156, and the thumb covers 151 to
    // 161.
    const Integer x = 6 + (Max > Min ? static_cast<Integer>(static_cast<Int64>(track) * (FPosition - Min) / (Max - Min)) : 0);
    TRect thumb = Rect(x - 5, 2, x + 5, Height() - 2);
    c.Brush().SetColor(Focused() ? clHighlight : clBtnFace);
    c.FillRect(thumb);
    Frame3D(c, thumb, clBtnHighlight, clBtnShadow, 1);
}

void TParamsTrackBar::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
    // The thumb jumps straight to the click. MouseMove goes on from there while the left button is
    // held, using the same PositionAt, so a click and a drag to the same point agree.
    if (aButton == mbLeft && Enabled())
        SetPosition(PositionAt(aX));
}

void TParamsTrackBar::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseMove(aShift, aX, aY);
    if ((aShift & ssLeft) && Enabled())
        SetPosition(PositionAt(aX));
}

void TParamsTrackBar::KeyDown(Word &aKey, TShiftState aShift)
{
    // Page Up and Page Down move by a tenth of the range, 10 for 0 to 100, and by at least 1, so
    // that they still work on a range shorter than ten.
    const Integer page = std::max<Integer>(1, (Max - Min) / 10);
    switch (aKey) {
    case VK_LEFT:
    case VK_DOWN: SetPosition(FPosition - 1); break;
    case VK_RIGHT:
    case VK_UP: SetPosition(FPosition + 1); break;
    case VK_PRIOR: SetPosition(FPosition - page); break;
    case VK_NEXT: SetPosition(FPosition + page); break;
    case VK_HOME: SetPosition(Min); break;
    case VK_END: SetPosition(Max); break;
    // A key the bar doesn't use goes to the ancestor with its code intact; the early return skips
    // the line that marks the key as handled.
    default: TCustomControl::KeyDown(aKey, aShift); return;
    }
    // Zero tells the caller that the key has been used, also when the bar was already at its end
    // and did not move.
    aKey = 0;
}

TTrackBarOption::TTrackBarOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName,
                                 const QString &aDefValue, TParamsTrackBar *aBar)
    : TOption(aOwner, aSection, aTagName, aDefValue, nullptr), FBar(aBar)
{
    // The base was given no control, since virtual calls made in its constructor cannot reach the
    // overrides of this class and FBar is not set by then. The bar is attached here instead, then
    // linked, then given its default.
    FControl = aBar;
    LinkControl();
    SetValueNow(aDefValue);
}

QString TTrackBarOption::GetValueNow()
{
    return QString::number(FBar->Position());
}

void TTrackBarOption::SetValueNow(const QString &aValue)
{
    bool ok = false;
    const int value = aValue.trimmed().toInt(&ok);
    // Text that is no number falls back to the default, so an empty value with the default "80"
    // shows 80. A number outside the range is clamped by SetPosition.
    FBar->SetPosition(ok ? value : FDefValue.toInt());
}

void TTrackBarOption::LinkControl()
{
    if (!FBar)
        return;
    // The bar's earlier handler is kept before it is replaced, so this has to be read before the
    // assignment below.
    FOldEvent = FBar->OnChange;
    FBar->OnChange = TNotifyEvent(this, &TOption::OnOptionChangedHandler);
}

// ---------------------------------------------------------------- options

bool TGroupOption::GetIsOptionChanged()
{
    // A group is changed when its own value or that of a member is. ApplyParams relies on it:
    // asking the proxy switch alone also tells it about the type, address, port and credentials
    // that BuildOptions added as members.
    if (TOption::GetIsOptionChanged())
        return true;
    return std::any_of(FGroupObj.begin(), FGroupObj.end(), [](TOption *aMember) { return aMember->GetIsOptionChanged(); });
}

TNamedComboOption::TNamedComboOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName,
                                     const QString &aDefValue, TControl *aControl,
                                     const std::vector<TParamsNamedValue> &aValues, int aDefault)
    : TOption(aOwner, aSection, aTagName, aDefValue, aControl), FValues(aValues), FDefault(aDefault)
{
    // The base showed the default before the table was known.
    SetValueNow(aDefValue);
}

void TNamedComboOption::SetValueNow(const QString &aValue)
{
    auto *combo = dynamic_cast<TCustomComboBox *>(FControl);
    // The base constructor calls this before FValues is bound: the plain combo then.
    if (!combo || combo->Tag != 1 || FDefault < 0 || FValues.empty()) {
        // Also the way taken for a box whose Tag isn't 1, and for a table without a usable
        // default; the value then gets no translation through the table.
        TOption::SetValueNow(aValue);
        return;
    }
    const int form = ParamsNamedIndex(FValues, aValue, FDefault);
    // The caption is looked up in the box because its item numbers differ from the table's: the
    // name box leaves out two forms, so "dunsIF" is 3 in the table but the third item, index 2, in
    // the list.
    combo->SetItemIndex(combo->Items().IndexOf(QString::fromUtf8(FValues[static_cast<size_t>(form)].Caption)));
    // Reports the value to the owner from here, so that a selection set by code reaches the
    // window's change handler like one made by the user.
    if (FOwner)
        FOwner->DoOptionChanged(FControl);
}

TDisplayUserNameOption::TDisplayUserNameOption(TOptionContainer *aOwner, const QString &aSection,
                                               const QString &aTagName, const QString &aDefValue, TControl *aControl)
    : TNamedComboOption(aOwner, aSection, aTagName, aDefValue, aControl, DisplayUserNameForms(), 2)
{
}

TUserDesktopTypeOption::TUserDesktopTypeOption(TOptionContainer *aOwner, const QString &aSection,
                                               const QString &aTagName, const QString &aDefValue, TControl *aControl)
    : TNamedComboOption(aOwner, aSection, aTagName, aDefValue, aControl, UserDesktopPCTypes(), 0)
{
}

bool TProxyPasswordOption::StoreToIni(TIniFile *aIni, QString &aError)
{
    (void)aIni;
    // The password goes through SaveProxyPassword, keyed by the settings file's name, and aIni is
    // left alone. FValueStored is updated only after that call has returned, so a failed save does
    // not pass for a stored value.
    const QString value = GetValueNow();
    try {
        SaveProxyPassword(value, FOwner ? FOwner->IniFileName() : QString());
        FValueStored = value;
        if (FOwner && FOwner->OnOptionSaved)
            FOwner->OnOptionSaved(this);
        return true;
    } catch (const std::exception &e) {
        // The value itself never goes into the text: it is a password.
        aError = QStringLiteral("Не удалось сохранить параметр \"%1@%2\". Ошибка: \"%3\"")
                     .arg(FSection, FTagName, QString::fromUtf8(e.what()));
        return false;
    }
}

void TProxyPasswordOption::LoadFromIni(TIniFile *aIni)
{
    (void)aIni;
    // Cleared first, so that a store without the secret, or one whose reading fails, leaves an
    // empty field instead of an earlier password. A failure is logged and loading goes on.
    FValueStored.clear();
    try {
        std::unique_ptr<TSecretStore> secrets = MakeFileSecretStoreFor(FOwner ? FOwner->IniFileName() : QString());
        if (secrets->Contains(kProxyPasswordSecret))
            FValueStored = secrets->Read(kProxyPasswordSecret);
    } catch (...) {
        LogException(QStringLiteral("TProxyPasswordOption.LoadFromIni "), std::current_exception());
    }
    if (FOwner && FOwner->OnOptionLoaded)
        FOwner->OnOptionLoaded(this);
    // The field is filled last, after FValueStored is settled and the load has been announced, so
    // a change notice raised by filling it already finds the stored value in place.
    SetValueNow(FValueStored);
}

// ---------------------------------------------------------------- radio group

TRadioOption::TRadioOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName,
                           const QString &aDefValue, TWinControl *aContainer)
    : TOption(aOwner, aSection, aTagName, aDefValue, nullptr)
{
    // Collects the radio buttons that are direct children of the container at this moment. The
    // buttons must therefore exist before the option is made, as AddRadioRowControl sees to; one
    // added later would be neither linked nor read.
    for (Integer i = 0; i < aContainer->ControlCount(); ++i)
        if (auto *button = dynamic_cast<TRadioButton *>(aContainer->Controls(i)))
            FArrRadioButtons.push_back(button);
    FControl = aContainer;
    LinkControl();
    SetValueNow(aDefValue);
}

// The stored value is the Tag of the checked button, which AddRadioRowControl sets to the item's
// index: the second item of a row is stored as "1". With no button checked the default is
// reported.
QString TRadioOption::GetValueNow()
{
    for (TRadioButton *button : FArrRadioButtons)
        if (button->Checked())
            return QString::number(button->Tag);
    return FDefValue;
}

void TRadioOption::SetValueNow(const QString &aValue)
{
    for (TRadioButton *button : FArrRadioButtons)
        if (QString::number(button->Tag) == aValue) {
            button->SetChecked(true);
            return;
        }
    // No button has the wanted value: all are unchecked, so nothing false is shown, and
    // GetValueNow then answers with the default.
    for (TRadioButton *button : FArrRadioButtons)
        button->SetChecked(false);
}

void TRadioOption::LinkControl()
{
    // Replaces each button's OnClick. The handler holds this option by plain pointer, so it may be
    // called only while the option lives.
    for (TRadioButton *button : FArrRadioButtons)
        button->OnClick = [this](TComponent *aSender) {
            if (FOwner)
                FOwner->DoOptionChanged(aSender);
        };
}

// ---------------------------------------------------------------- saved password

TSavePWDOption::TSavePWDOption(TOptionContainer *aOwner, TCheckBox *aCheckBox, TEdit *aEdit)
    : TOption(aOwner, QString(), QStringLiteral("SavePassword"), QString(), aCheckBox), FCheckBox(aCheckBox), FEdit(aEdit)
{
    // The field starts with a row of asterisks in place of a password. The same text goes into
    // FLastStr, so an untouched field does not count as a change.
    FEdit->SetCaption(Asterisks());
    FLastStr = Asterisks();
    FEdit->OnChange = [this](TComponent *aSender) {
        if (FOwner)
            FOwner->DoOptionChanged(aSender);
    };
}

bool TSavePWDOption::GetIsOptionChanged()
{
    // Two independent signs of a change: the box differs from the saved state, or the text differs
    // from what the option itself last put or accepted there.
    return FCheckBox->Checked() != FSavePasswd || FEdit->Text() != FLastStr;
}

void TSavePWDOption::LoadFromIni(TIniFile *aIni)
{
    (void)aIni;
    // Both hooks may be unset, which counts as no. Without an account nothing can be saved, so the
    // box is shown unchecked and both controls are disabled. The hooks therefore have to be
    // assigned before the container is loaded.
    const bool account = HasAccount && HasAccount();
    FSavePasswd = account && IsSaved && IsSaved();
    FCheckBox->SetChecked(FSavePasswd);
    FCheckBox->SetEnabled(account);
    FEdit->SetEnabled(account);
    if (FOwner && FOwner->OnOptionLoaded)
        FOwner->OnOptionLoaded(this);
}

bool TSavePWDOption::StoreToIni(TIniFile *aIni, QString &aError)
{
    (void)aIni;
    QString error;
    const QString password = FEdit->Text();
    const bool save = FCheckBox->Checked();
    // Nothing is accepted without a successful check, and a missing hook counts as a refusal. The
    // box is then unchecked, and the reason given by the check is returned, or a general text when
    // it gave none.
    if (!CheckPassword || !CheckPassword(password, save, error)) {
        FCheckBox->SetChecked(false);
        aError = error.isEmpty() ? QStringLiteral("Не удалось сохранить пароль") : error;
        return false;
    }
    FSavePasswd = save;
    // Once the password is saved the typed text is replaced by the asterisks. When it isn't to be
    // saved the text stays in the field.
    if (save && FEdit->Enabled())
        FEdit->SetCaption(Asterisks());
    // Has to follow the replacement above: it records what the field shows now, so that
    // GetIsOptionChanged answers no until the next edit.
    FLastStr = FEdit->Text();
    if (FOwner && FOwner->OnOptionSaved)
        FOwner->OnOptionSaved(this);
    return true;
}

// ---------------------------------------------------------------- autorun

QString AutostartEntryPath()
{
    // The XDG base directory rules ask for an absolute path in this variable and for a relative
    // one to be ignored, so an empty or relative value falls back to ".config" in the home folder.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/KYT-Center.desktop");
}

// Writes one argument for the Exec key of a desktop entry. A plain path stays as it is; "/opt/My
// App/run" gets quotes around it; in "/opt/a$b" the dollar sign is escaped inside quotes and that
// backslash is then doubled, which gives "/opt/a\\$b" within quotes in the file.
QString DesktopExecArgument(const QString &aArgument)
{
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`"); // static: constant
    // An empty argument needs quotes too, otherwise it would vanish from the command line.
    bool quote = aArgument.isEmpty();
    for (QChar ch : aArgument)
        if (kReserved.contains(ch))
            quote = true;
    QString arg;
    for (QChar ch : aArgument) {
        // Inside double quotes these four characters keep a special meaning and need a backslash.
        // The other reserved characters are covered by the quotes alone.
        if (quote && (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') || ch == QLatin1Char('\\')))
            arg += QLatin1Char('\\');
        // A single percent sign starts a field code in Exec, so a literal one is written twice,
        // quoted or not.
        if (ch == QLatin1Char('%'))
            arg += QLatin1Char('%');
        arg += ch;
    }
    if (quote)
        arg = QLatin1Char('"') + arg + QLatin1Char('"');
    // The value is a string of the file too: its backslashes are escaped once more.
    arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return arg;
}

// Autostart counts as on when the entry has an Exec line for exactly this program and is not
// hidden. An entry that starts the program from another path reads as off, and so does a file that
// is missing or cannot be opened.
bool AutostartEnabled(const QString &aProgram)
{
    QFile file(AutostartEntryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool starts = false;
    bool hidden = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Compared as written text, built by the same function that SetAutostartEnabled uses. A
        // change to the quoting rules therefore makes entries written earlier read as off.
        if (line == QStringLiteral("Exec=") + DesktopExecArgument(aProgram))
            starts = true;
        if (line.compare(QStringLiteral("Hidden=true"), Qt::CaseInsensitive) == 0)
            hidden = true;
    }
    return starts && !hidden;
}

// Creates or removes the entry and throws with a readable text on failure;
// TAutorunOption::StoreToIni turns that into its error result.
void SetAutostartEnabled(bool aOn, const QString &aProgram)
{
    const QString path = AutostartEntryPath();
    if (!aOn) {
        // A file that is already gone is what was asked for, so only a failed removal of an
        // existing one is an error.
        if (QFile::exists(path) && !QFile::remove(path))
            throw Exception(QStringLiteral("Не удалось удалить файл %1").arg(path));
        return;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Exception(QStringLiteral("Не удалось создать папку %1").arg(QFileInfo(path).absolutePath()));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure half way
    // leaves the earlier entry whole.
    QSaveFile file(path);
    const QByteArray text = QStringLiteral("[Desktop Entry]\nType=Application\nName=KYT-Center\nExec=%1\nTerminal=false\n")
                                .arg(DesktopExecArgument(aProgram))
                                .toUtf8();
    // The three steps run in this order and stop at the first failure. The written length is
    // compared with the size of the UTF-8 text in bytes, not in characters, as the path may hold
    // non-ASCII letters.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw Exception(QStringLiteral("Не удалось записать файл %1").arg(path));
}

bool TAutorunOption::StoreToIni(TIniFile *aIni, QString &aError)
{
    (void)aIni;
    const QString value = GetValueNow();
    try {
        // The desktop's autostart entry is the store here, and aIni isn't written. An exception
        // from it skips the update of FValueStored and ends up in aError.
        SetAutostartEnabled(value == QStringLiteral("1"), ProgramPath);
        FValueStored = value;
        if (FOwner && FOwner->OnOptionSaved)
            FOwner->OnOptionSaved(this);
        return true;
    } catch (const std::exception &e) {
        aError = OptionStoreError(FSection, FTagName, value, e);
        return false;
    }
}

void TAutorunOption::LoadFromIni(TIniFile *aIni)
{
    (void)aIni;
    // Read from the desktop entry each time, so a change made outside the program shows up too.
    // ProgramPath must be set before loading; BuildOptions does so right after creating the
    // option.
    FValueStored = AutostartEnabled(ProgramPath) ? QStringLiteral("1") : QStringLiteral("0");
    if (FOwner && FOwner->OnOptionLoaded)
        FOwner->OnOptionLoaded(this);
    SetValueNow(FValueStored);
}

// ---------------------------------------------------------------- the window

// The window's questions and messages to the user, each over the window.
void TFormKYTParams::MakeDialogHooks()
{
    // The window's methods put their questions through these members instead of opening dialogs
    // themselves. Each lambda holds this window, so a hook must not outlive it.
    ShowError = [this](const QString &aText) { ShowMessageDlgEx(this, aText, mtError, MsgDlgBtn(mbOK), false, false); };
    ShowInfo = [this](const QString &aText) {
        ShowMessageDlgEx(this, aText, mtInformation, MsgDlgBtn(mbOK), false, false);
    };
    AskYesNo = [this](const QString &aText) {
        return ShowMessageDlgEx(this, aText, mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), false, false) == mrYes;
    };
    // Returns whether a colour was chosen and touches aColor only then, so a cancelled dialog
    // leaves the caller's colour as it was.
    PickColor = [this](TColor &aColor) {
        // The dialog's custom colours live in the shared settings file between uses.
        const QString section = QStringLiteral("FormKYTParams.ColorDialog");
        TColorDialog dialog(this);
        dialog.Color = aColor;
        try {
            const TParamsIniRef ini;
            // The custom colours are kept as one string with ":" between them, split here and
            // joined again below. The reference on the settings object is held for this short
            // block and not while the dialog is open.
            const QString text = ini.Ini->RestoreStrSetting(QStringLiteral("CustomColors"), QString(), section);
            dialog.CustomColors = text.isEmpty() ? QStringList() : text.split(QLatin1Char(':'));
        } catch (...) {
            LogException(QStringLiteral("TFormKYTParams.PickColor "), std::current_exception());
        }
        const bool chosen = dialog.Execute();
        try {
            const TParamsIniRef ini;
            // Stored after a cancelled dialog as well, since the user may have edited the custom
            // colours before cancelling. A failure is logged and does not affect the choice made.
            ini.Ini->StoreStrSetting(QStringLiteral("CustomColors"), dialog.CustomColors.join(QLatin1Char(':')), section);
        } catch (...) {
            LogException(QStringLiteral("TFormKYTParams.PickColor "), std::current_exception());
        }
        if (chosen)
            aColor = dialog.Color;
        return chosen;
    };
    AskLogComment = [this](QString &aComment) {
        const QString prompt = QStringLiteral("Опишите, пожалуйста, причину отправки отчета (необязательно)");
        return InputQueryMemo(this, QStringLiteral("Комментарий к отчету"), prompt, prompt, aComment, 0, false);
    };
    SendLog = [this] { SendLogReport(this); };
}

TFormKYTParams::TFormKYTParams(const TParamsSetup &aSetup, TComponent *aOwner) : TForm(aOwner), FSetup(aSetup)
{
    // The one open window: set here, cleared by the destructor.
    if (TShellServices *shell = TShellServices::Current())
        shell->ParamsForm = this;
    Log(QStringLiteral("FormKYTParams created"), 0, LogClassOf<TFormLogObject>());
    SetCaption(QStringLiteral("Настройки"));
    SetBorderStyle(bsDialog);
    // Lets the form see keys before the focused control does; the Escape handling in KeyDown
    // depends on it.
    KeyPreview = true;
    // Closing frees the window, so nobody may use the pointer after Close; the destructor then
    // withdraws it from the shell services.
    OnClose = [](TComponent *, TCloseAction &aAction) { aAction = caFree; };
    MakeDialogHooks();

    using T = TFormKYTParams;
    // "ОК", "Применить" and "Отмена" on their panel at the bottom (placed by LayoutButtons),
    // the pages' tree at the left, the shown page beside it.
    enum : int { rButtons };
    constexpr TControlRow<T> kRows[] = {
        {RowMember<&T::FButtons>, kRowOnWindow, alBottom, kRowKeeps, kRowKeeps, kRowKeeps, 40},
        {RowMember<&T::FBtnOK>, rButtons, alNone, 0, 8, 90, 25, u"ОК"},
        {RowMember<&T::FBtnApply>, rButtons, alNone, 0, 8, 90, 25, u"Применить"},
        {RowMember<&T::FBtnCancel>, rButtons, alNone, 0, 8, 90, 25, u"Отмена"},
        {RowMember<&T::FTree>, kRowOnWindow, alLeft, kRowKeeps, kRowKeeps, 170},
        {RowMember<&T::FPageHost>, kRowOnWindow, alClient},
    };
    MakeControls(*this, kRows);
    for (TPanel *panel : {FButtons, FPageHost}) {
        panel->SetBevelOuter(bvNone);
        panel->ShowCaption = false;
    }
    for (TWTButton *button : {FBtnOK, FBtnApply, FBtnCancel})
        button->OnClick = TNotifyEvent(this, &TFormKYTParams::OnButton);
    FTree->TreeOptions().SetMiscOptions(FTree->TreeOptions().MiscOptions() & ~toEditOnClick);
    // Automatic sorting is switched off so that the nodes keep the order of the page table.
    FTree->TreeOptions().SetAutoOptions(FTree->TreeOptions().AutoOptions() & ~toAutoSort);
    FTree->TreeOptions().SetSelectionOptions(FTree->TreeOptions().SelectionOptions() | toFullRowSelect);
    // Each node's data is the address of its page in FPages, as put there by BuildPages; a node
    // without one shows no text.
    FTree->OnGetText = [](TBaseVirtualTree *aTree, PVirtualNode aNode, TColumnIndex, TVSTTextType, QString &aText) {
        TPage *page = *aTree->GetNodeData<TPage *>(aNode);
        aText = page ? page->Caption : QString();
    };
    FTree->OnFocusChanged = TVTFocusChangeEvent(this, &TFormKYTParams::OnTreeFocusChanged);

    // A page area of 554 beside the tree of 170. FitToTallestPage sets the final size once the
    // contents are known.
    SetClientSize(554 + 170, 400);
    BuildPages();
    BuildOptions();

    // Subscribed after the pages and options exist, because the handler works on the tree's nodes,
    // the links and the voice page.
    FKytEvents = std::make_unique<TKYTEvents>();
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(this, &TFormKYTParams::OnKYTMessage));

    // Loading comes after BuildOptions has hooked up the change events, so filling the controls
    // raises them just as editing does.
    FOptionContainerPublic->LoadAllFromIni();
    if (FOptionContainerUser)
        FOptionContainerUser->LoadAllFromIni();
    // Loading may have enabled the button through those events, while freshly loaded values are no
    // changes of the user's.
    FBtnApply->SetEnabled(false);
    // The percentages are filled in by hand here: a bar whose loaded value equals the default it
    // already shows raises no change, and its label would stay empty.
    for (auto &[key, value] : FValueLabels)
        if (auto *bar = dynamic_cast<TParamsTrackBar *>(ControlOf(key)))
            value->SetCaption(QStringLiteral("%1 %").arg(bar->Position()));
    // Sets what depends on the loaded check boxes and on the phone permission. Both come before
    // the layout below, which leaves hidden controls out.
    UpdateDependent();
    UpdateVoiceNode();
    for (TPage &page : FPages)
        CompactLayout(page.Panel, 8, 8);
    FitToTallestPage();
    // BuildAboutPage gave the logo no width. It can be set only now that the page has its final
    // width: the parent's width less the left margin on both sides.
    if (FLogo && FLogo->Parent())
        FLogo->SetWidth(FLogo->Parent()->ClientWidth() - 2 * FLogo->Left());
    LayoutButtons();
    // Focusing the first node raises OnTreeFocusChanged, which shows its page; no page is visible
    // before that.
    if (!FPages.empty())
        FTree->SetFocusedNode(FPages.front().Node);
}

TFormKYTParams::~TFormKYTParams()
{
    Log(QStringLiteral("FormKYTParams destroyed"), 0, LogClassOf<TFormLogObject>());
    // Dropped first, so that no program message reaches a window whose options are already gone.
    FKytEvents.reset();
    // The options unhook from their controls' events before the controls go.
    FOptionContainerUser.reset();
    FOptionContainerPublic.reset();
    // Cleared only while it still points here: CloseParamsForm may already have withdrawn this
    // window and another may have been registered since.
    if (TShellServices *shell = TShellServices::Current(); shell && shell->ParamsForm == this)
        shell->ParamsForm = nullptr;
}

void TFormKYTParams::BuildPages()
{
    constexpr int kNoNode = -2;
    struct TNodeRow
    {
        const char *Caption;
        TFormParamsSet ItemValue;
        const char *Key;
        // The index of the parent's row in the same table, -1 for the top level, or kNoNode. The
        // handset names 5, the voice row, and the proxy page names 8, the servers row, so
        // inserting a row above them means changing these numbers.
        int Parent;
    };
    // The voice node and its handset child go again at once when the phone is not allowed.
    static const TNodeRow kRealUser[] = { // static: constant
        {"Общие", tfpsPublicSettings, "", -1},   {"Контакты", tfpsContacts, "", -1},
        {"Сообщения", tfpsMsgs, "", -1},         {"Ленты", tfpsBoard, "", -1},
        {"Файлы", tfpsUnknown, "files", -1},     {"Голосовая связь", tfpsSipPhone, "", -1},
        {"USB Гарнитура", tfpsUSBPhone, "", 5},  {"Звуковое оповещение", tfpsUnknown, "sound", -1},
        {"Серверы", tfpsConnect, "", -1},        {"Прокси", tfpsConnectProxy, "proxy", 8},
        {"О программе", tfpsUpdates, "", -1},
        // Pages without a node: never shown, their options loaded and written all the same.
        {"Статус", tfpsUnknown, "status", kNoNode}, {"Цвета", tfpsUnknown, "colors", kNoNode},
        {"Пароль", tfpsUnknown, "password", kNoNode}, {"Задачи", tfpsTasks, "", kNoNode}};
    static const TNodeRow kDemo[] = { // static: constant
        {"Серверы", tfpsConnect, "", -1},
        {"Прокси", tfpsConnectProxy, "proxy", 0},
        {"Цвета", tfpsUnknown, "colors", kNoNode}};
    const TNodeRow *rows = FSetup.Demo ? kDemo : kRealUser;
    const size_t count = FSetup.Demo ? std::size(kDemo) : std::size(kRealUser);
    // Nodes and FCurrent keep addresses of elements of FPages. The vector is filled completely in
    // this loop and must not grow after the nodes have been made.
    FPages.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        TPage page;
        page.Caption = QString::fromUtf8(rows[i].Caption);
        page.ItemValue = rows[i].ItemValue;
        page.Key = QString::fromUtf8(rows[i].Key);
        page.Parent = rows[i].Parent;
        page.Panel = new TPanel(this);
        page.Panel->SetParent(FPageHost);
        page.Panel->SetAlign(alClient);
        page.Panel->SetBevelOuter(bvNone);
        page.Panel->ShowCaption = false;
        page.Panel->SetVisible(false);
        FPages.push_back(page);
    }
    // A second pass, because the addresses are final only now. A parent has to stand above its
    // child in the table, as its Node is read here when the child is added.
    for (TPage &page : FPages) {
        if (page.Parent == kNoNode)
            continue;
        TPage *self = &page;
        PVirtualNode parent = page.Parent >= 0 ? FPages[static_cast<size_t>(page.Parent)].Node : nullptr;
        page.Node = FTree->AddChild(parent, self);
    }
    FTree->FullExpand();
    // This page is built by hand, as it has no rows in the option table. The demo set lacks it, so
    // its labels and button may be null.
    for (TPage &page : FPages)
        if (page.ItemValue == tfpsUpdates)
            BuildAboutPage(page);
}

// NextTop is the page's running position: each control is placed at it and then moves it down by
// its own height and a gap. The option rows fill their pages in the same way.
void TFormKYTParams::BuildAboutPage(TPage &aPage)
{
    QString version = GetFileVersionText(QCoreApplication::applicationFilePath());
    // A version such as "v.1.2" is shown as "1.2".
    if (version.startsWith(QStringLiteral("v.")))
        version = version.mid(2);
    VersionText = version;
    // The logo heads the page across its width (the picture centred in it).
    FLogo = new TAboutPicture(this);
    FLogo->SetParent(aPage.Panel);
    FLogo->Picture = LoadAboutPicture(QStringLiteral("JPG_LOGO"));
    const int ppi = CurrentPPI() > 0 ? CurrentPPI() : 96;
    // The height follows the screen's density: a picture 100 high becomes 150 at 144 ppi. Without
    // a picture the height is 0 and the logo is hidden.
    FLogo->SetBounds(12, aPage.NextTop, 0, FLogo->Picture.isNull() ? 0 : MulDiv(FLogo->Picture.height(), ppi, 96));
    FLogo->SetVisible(!FLogo->Picture.isNull());
    aPage.NextTop += FLogo->Height() + 8;
    FVersionLabel = new TLabel(this);
    FVersionLabel->SetParent(aPage.Panel);
    FVersionLabel->SetLeft(12);
    FVersionLabel->SetTop(aPage.NextTop);
    aPage.NextTop += 24;
    FUpdateLabel = new TLabel(this);
    FUpdateLabel->SetParent(aPage.Panel);
    FUpdateLabel->SetLeft(12);
    FUpdateLabel->SetTop(aPage.NextTop);
    aPage.NextTop += 28;
    FUpdateButton = new TWTButton(this);
    FUpdateButton->SetParent(aPage.Panel);
    FUpdateButton->SetBounds(12, aPage.NextTop, 180, 25);
    FUpdateButton->OnClick = TNotifyEvent(this, &TFormKYTParams::OnUpdateClick);
    aPage.NextTop += 41;
    FLogLink = new TLabel(this);
    FLogLink->SetParent(aPage.Panel);
    FLogLink->SetLeft(12);
    FLogLink->SetTop(aPage.NextTop);
    FLogLink->SetCaption(QStringLiteral("Отправить журнал событий"));
    FLogLink->Font().SetColor(clBlue);
    FLogLink->Font().SetStyle(TFontStyles{fsUnderline});
    FLogLink->SetCursor(crHandPoint);
    FLogLink->OnClick = TNotifyEvent(this, &TFormKYTParams::OnLogLinkClick);
    aPage.NextTop += 24;
    // Fills the texts of the labels and the button, so all of them have to exist by now:
    // RefreshUpdateInfo checks the update label alone.
    RefreshUpdateInfo();
}

// Shows one of three states: an update is waiting, the check failed, or there is nothing new.
// Without the shell services it behaves as if there were nothing new.
void TFormKYTParams::RefreshUpdateInfo()
{
    if (!FUpdateLabel)
        return;
    FVersionLabel->SetCaption(QStringLiteral("Текущая версия приложения: %1").arg(VersionText));
    const bool has = TShellServices::Current() && ShellLinks().GetAppHasUpdate();
    if (has) {
        FUpdateLabel->SetCaption(QStringLiteral("Доступно обновление"));
        FUpdateLabel->Font().SetColor(static_cast<TColor>(0x008000));
        FUpdateButton->SetCaption(QStringLiteral("Обновить приложение"));
        // The Tag tells OnUpdateClick what the button does at present: 1 runs the update, 0 asks
        // for a check. It has to change together with the caption.
        FUpdateButton->Tag = 1;
    } else {
        // "No new versions" only when the server said so.
        const bool failed = TShellServices::Current() && !ShellLinks().AppUpdateCheckFailure().isEmpty();
        FUpdateLabel->SetCaption(failed ? QStringLiteral("Не удалось проверить обновления")
                                        : QStringLiteral("На данный момент новых версий нет"));
        FUpdateLabel->Font().SetColor(clRed);
        FUpdateButton->SetCaption(QStringLiteral("Проверить обновления"));
        FUpdateButton->Tag = 0;
    }
}

void TFormKYTParams::OnUpdateClick(TComponent *aSender)
{
    (void)aSender;
    if (!TShellServices::Current())
        return;
    TShellLinks &links = ShellLinks();
    if (FUpdateButton->Tag == 1) {
        links.RunAppUpdate(this);
        return;
    }
    // A false result leaves the button disabled under the progress view until
    // kParamsVersionChecked arrives; WndProc is where both are undone.
    if (!links.CheckAppVersionNow(FUpdateButton, this, true)) {
        // The check runs in the background: the updater tells the window when it is done.
        FUpdateCheckWaiting = true;
        FUpdateButton->SetEnabled(false);
        ShowProgressViewOnForm(this, true, 0);
    }
}

// The end of a background version check arrives as a message: the progress view goes, the result
// is shown, the texts are refreshed and the button works again. That message stops here, the
// others go on to the form. For WM_ACTIVATE the low word of WParam is zero when the window loses
// activity, so the volume is re-read only on gaining it.
void TFormKYTParams::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == kParamsVersionChecked) {
        FUpdateCheckWaiting = false;
        ShowProgressViewOnForm(this, false, 0);
        if (TShellServices::Current())
            ShellLinks().ShowAppUpdateDialog(FUpdateButton, this);
        RefreshUpdateInfo();
        if (FUpdateButton)
            FUpdateButton->SetEnabled(true);
        return;
    }
    // The volume may have been changed in the phone window or the desktop meanwhile.
    if (aMessage.Msg == WM_ACTIVATE && (aMessage.WParam & 0xFFFF) != 0 && FVolumeBlock)
        FVolumeBlock->Refresh();
    TForm::WndProc(aMessage);
}

// With a key the page value isn't looked at; without one the page is found by value, and
// tfpsUnknown then matches nothing because several pages share it. The row tfpsUnknown with
// "sound" is thus found by its key, while the proxy rows, which have no key, are found by their
// value. Null when the present page set lacks it, and BuildOptions then skips the row.
TFormKYTParams::TPage *TFormKYTParams::FindPage(TFormParamsSet aItemValue, const QString &aKey)
{
    for (TPage &page : FPages)
        if (aKey.isEmpty() ? page.ItemValue == aItemValue && aItemValue != tfpsUnknown : page.Key == aKey)
            return &page;
    return nullptr;
}

// A row with its caption on the left and an edit or a list box to its right.
TControl *TFormKYTParams::AddFieldRowControl(TPage &aPage, const TParamsOptionRow &aRow, const QString &caption, int left)
{
    int x = left;
    if (!caption.trimmed().isEmpty()) {
        TLabel *label = AddRowLabel(aPage, aRow, caption, left, aPage.NextTop + 3);
        // Fields line up at left + 250 unless the caption is longer. With left = 12 that is 262,
        // but a label 300 wide pushes its field to 12 + 300 + 8 = 320.
        x = std::max(left + 250, label->Left() + label->Width() + 8);
    }
    if (aRow.Kind == pckEdit || aRow.Kind == pckPassword) {
        auto *edit = new TEdit(this);
        edit->SetParent(aPage.Panel);
        edit->SetBounds(x, aPage.NextTop, 200, 22);
        if (aRow.Kind == pckPassword)
            edit->PasswordChar = QLatin1Char('*');
        return edit;
    } else {
        auto *combo = new TComboBox(this);
        combo->SetParent(aPage.Panel);
        combo->SetStyle(csDropDownList);
        combo->SetBounds(x, aPage.NextTop, 200, 22);
        if (aRow.Kind == pckDisplayName) {
            // Forms 1 and 8, the two with the company, are not offered. TNamedComboOption
            // therefore finds its item by caption and not by table index.
            for (int form : {0, 2, 3, 4, 5, 6, 7})
                combo->Items().Add(QString::fromUtf8(DisplayUserNameForms()[static_cast<size_t>(form)].Caption));
            // Marks the box as one whose value is text; TNamedComboOption translates through its
            // table only when it sees this mark.
            combo->Tag = 1;
        } else if (aRow.Kind == pckDesktopType) {
            for (const TParamsNamedValue &kind : UserDesktopPCTypes())
                combo->Items().Add(QString::fromUtf8(kind.Caption));
            combo->Tag = 1;
        } else {
            for (const QString &item : ParamsText(aRow.Items).split(QLatin1Char('|')))
                combo->Items().Add(item);
            // A pckComboText row has text as its value, such as "Socks4", while a pckCombo row has
            // a number, such as "0" for the first way of sending a message. The Tag carries that
            // difference to the option.
            combo->Tag = aRow.Kind == pckComboText ? 1 : 0;
        }
        return combo;
    }
}

// The caption of a row on its page, kept by the row's key.
TLabel *TFormKYTParams::AddRowLabel(TPage &aPage, const TParamsOptionRow &aRow, const QString &aCaption, int aLeft, int aTop)
{
    auto *label = new TLabel(this);
    label->SetParent(aPage.Panel);
    // Kept by key so that the label can be disabled or hidden together with its control in
    // UpdateDependent, ShowLockedAutoAway and BuildOptions.
    FLabels[QString::fromUtf8(aRow.Key)] = label;
    label->SetCaption(aCaption);
    label->SetLeft(aLeft);
    label->SetTop(aTop);
    return label;
}

// A caption over a column of radio buttons, one per item.
TControl *TFormKYTParams::AddRadioRowControl(TPage &aPage, const TParamsOptionRow &aRow, const QString &caption, int left)
{
    auto *group = new TPanel(this);
    group->SetParent(aPage.Panel);
    group->SetBevelOuter(bvNone);
    group->ShowCaption = false;
    AddRowLabel(aPage, aRow, caption, left, aPage.NextTop);
    const QStringList items = ParamsText(aRow.Items).split(QLatin1Char('|'));
    group->SetBounds(left + 12, aPage.NextTop + 20, 500, 24 * static_cast<int>(items.size()));
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new TRadioButton(this);
        button->SetParent(group);
        button->SetCaption(items[i]);
        // The index is what TRadioOption reads and stores, so the order of the items in the table
        // must not change, or saved values would mean other choices.
        button->Tag = i;
        button->SetBounds(0, 24 * i, 490, 20);
    }
    // Unlike AddFieldRowControl, this method moves the running position itself. Three items give a
    // group 72 high and a step of 28 + 72 = 100.
    aPage.NextTop += 28 + 24 * static_cast<int>(items.size());
    return group;
}

// Makes the control for a row at the page's running position and returns the one the option is to
// be bound to. A hidden row gets its control as well, so its option can still be loaded and
// stored.
TControl *TFormKYTParams::AddRowControl(TPage &aPage, const TParamsOptionRow &aRow, bool aShown, TOptionContainer *aOptions)
{
    const int top = aPage.NextTop;
    const QString caption = ParamsText(aRow.Caption);
    const int left = 12;
    TControl *control = nullptr;
    switch (aRow.Kind) {
    case pckCheck:
    case pckAutorun: {
        auto *box = new TWTCheckBox(this);
        box->SetParent(aPage.Panel);
        box->SetCaption(caption);
        box->SetBounds(left, aPage.NextTop, 520, 20);
        aPage.NextTop += 24;
        control = box;
        break;
    }
    case pckTrackBar: {
        AddRowLabel(aPage, aRow, caption, left + 20, aPage.NextTop + 4);
        auto *bar = new TParamsTrackBar(this);
        bar->SetParent(aPage.Panel);
        bar->SetBounds(left + 220, aPage.NextTop, 200, 24);
        auto *value = new TLabel(this);
        value->SetParent(aPage.Panel);
        value->SetLeft(left + 428);
        value->SetTop(aPage.NextTop + 4);
        // Kept by the row's key. OnOptionChanged finds it again by the bar's name, which is set to
        // the same key after the switch.
        FValueLabels[QString::fromUtf8(aRow.Key)] = value;
        aPage.NextTop += 28;
        control = bar;
        break;
    }
    case pckColor: {
        AddRowLabel(aPage, aRow, caption, left, aPage.NextTop + 3);
        auto *panel = new TBrdPanel(this);
        panel->SetParent(aPage.Panel);
        panel->ShowCaption = false;
        panel->SetBounds(left + 150, aPage.NextTop, 60, 20);
        panel->SetCursor(crHandPoint);
        panel->OnClick = TNotifyEvent(this, &TFormKYTParams::OnColorPanelClick);
        aPage.NextTop += 26;
        control = panel;
        break;
    }
    case pckRadio: {
        control = AddRadioRowControl(aPage, aRow, caption, left);
        break;
    }
    case pckSoundFile: {
        // The path panel is the option's control; its row adds "Открыть файл" and
        // "Проиграть выбранный файл".
        auto *row = new TSoundFileRow(aOptions, this);
        row->SetParent(aPage.Panel);
        row->SetLeft(left + 20);
        row->SetTop(aPage.NextTop);
        row->SetRowWidth(500);
        row->Name = QString::fromUtf8(aRow.Key) + QStringLiteral("Row");
        FSoundFileRows[QString::fromUtf8(aRow.Key)] = row;
        aPage.NextTop += 32;
        // The option is bound to the panel with the path and not to the whole row; the row is kept
        // in FSoundFileRows for SoundFileRow.
        control = row->pFileName;
        break;
    }
    case pckEdit:
    case pckPassword:
    case pckCombo:
    case pckComboText:
    case pckDisplayName:
    case pckDesktopType: {
        control = AddFieldRowControl(aPage, aRow, caption, left);
        aPage.NextTop += 28;
        break;
    }
    }
    // The pointer is used without a check, so a new kind of row needs its case in the switch
    // above.
    control->Name = QString::fromUtf8(aRow.Key);
    // A control that is never shown takes no room on its page.
    if (!aShown)
        aPage.NextTop = top;
    return control;
}

void TFormKYTParams::BuildServersPage(TPage &aPage)
{
    FServerGroup = new TPanel(this);
    FServerGroup->SetParent(aPage.Panel);
    FServerGroup->SetBevelOuter(bvNone);
    FServerGroup->ShowCaption = false;
    // 200 high, with a step of 208 that leaves a gap of 8 below. The list and its buttons sit on
    // one panel, so UpdateDependent can hide them together.
    FServerGroup->SetBounds(12, aPage.NextTop, 520, 200);
    FServerList = new TServerListView();
    FServerList->SetParent(FServerGroup);
    FServerList->SetBounds(0, 0, 400, 200);
    int top = 0;
    // The three buttons stand at 0, 33 and 66, each 25 high with 8 between them. They get no
    // handler here; BuildOptions passes them to TServersOptions.
    for (auto [button, caption] : {std::pair{&FServerAdd, "Добавить"}, std::pair{&FServerEdit, "Редактировать"},
                                   std::pair{&FServerDel, "Удалить"}}) {
        *button = new TWTButton(this);
        (*button)->SetParent(FServerGroup);
        (*button)->SetCaption(QString::fromUtf8(caption));
        (*button)->SetBounds(408, top, 108, 25);
        top += 33;
    }
    aPage.NextTop += 208;
}

void TFormKYTParams::BuildOptions()
{
    // The demo window has no container for the user's file, so each row of that file is skipped
    // below, and code that uses the user's container has to allow for null.
    FOptionContainerPublic = std::make_unique<TOptionContainer>(FSetup.PublicIni);
    if (!FSetup.Demo)
        FOptionContainerUser = std::make_unique<TOptionContainer>(FSetup.UserIni);
    const bool greyShown = FSetup.UserGroupID == kParamsGreyGroupID;
    TIdleWatcher *idle = FSetup.AutoAway ? FSetup.AutoAway() : nullptr;
    // When the watcher locks its settings, the rows only display the watcher's values and take no
    // part in loading or storing.
    const bool idleLocked = idle && idle->LockUserChangeSettings;
    if (idleLocked)
        SetAwayToNAInterval(idle->NASeconds);
    for (const TParamsOptionRow &row : ParamsOptionRows()) {
        TOptionContainer *owner = row.File == pfPublic ? FOptionContainerPublic.get() : FOptionContainerUser.get();
        // Skipped altogether, without a control: rows whose file is not used in this window, and
        // rows for shared files when those are off.
        if (!owner || (row.PublicFilesOnly && !FSetup.PublicFilesOn))
            continue;
        TPage *page = FindPage(row.Page, ParamsText(row.PageKey));
        if (!page)
            continue;
        // A grey row is shown only to the group kParamsGreyGroupID. It is otherwise built like a
        // hidden one, with its value still loaded and stored.
        const bool shown = !row.Hidden && (!row.Grey || greyShown);
        // The devices are built just before this row's own control, which puts them above it on
        // the page. This also creates FVoicePage, on which the volume block and the handset
        // controls after the loop depend.
        if (ParamsText(row.Key) == QStringLiteral("ChAutoUnMuteOut"))
            BuildVoiceDevices(*page);
        TControl *control = AddRowControl(*page, row, shown, owner);
        const QString section = ParamsText(row.Section);
        const QString key = ParamsText(row.Key);
        if (idleLocked && IsAutoAwayKey(key)) {
            ShowLockedAutoAway(control, key, *idle);
            // No option is made for a locked row, so its control is in no container; ControlOf
            // finds it through FUnboundControls.
            continue;
        }
        const QString def = ParamsRowDefault(row);
        TOption *option = nullptr;
        if (key == QStringLiteral("ConnectingUseProxy")) {
            option = FProxyOpt = new TGroupOption(owner, section, key, def, control);
        } else if (key == QStringLiteral("ProxyAuth")) {
            option = FProxyAuthOpt = new TGroupOption(owner, section, key, def, control);
        } else if (row.Kind == pckAutorun) {
            auto *autorun = new TAutorunOption(owner, section, key, def, control);
            autorun->ProgramPath = QCoreApplication::applicationFilePath();
            option = autorun;
        } else if (row.Kind == pckRadio) {
            option = new TRadioOption(owner, section, key, def, static_cast<TPanel *>(control));
        } else if (row.Kind == pckTrackBar) {
            option = new TTrackBarOption(owner, section, key, def, static_cast<TParamsTrackBar *>(control));
        } else if (row.Kind == pckPassword) {
            option = new TProxyPasswordOption(owner, section, key, def, control);
        } else if (row.Kind == pckDisplayName) {
            option = new TDisplayUserNameOption(owner, section, key, def, control);
        } else if (row.Kind == pckDesktopType) {
            option = new TUserDesktopTypeOption(owner, section, key, def, control);
        } else {
            option = new TOption(owner, section, key, def, control);
        }
        option->SetTerToolCatID(row.TerToolCatID);
        if (section == QStringLiteral("Connecting") && option != FProxyOpt) {
            // Each later option of the section joins the proxy group, so that a change in any of
            // them counts as a change of the proxy. FProxyOpt is used without a check, as its row
            // comes first.
            FProxyOpt->AddMember(option);
            // The login and the password belong to the authorisation group too, and are thus
            // members of both groups.
            if (FProxyAuthOpt && option != FProxyAuthOpt && (key == QStringLiteral("ProxyLogin") || row.Kind == pckPassword))
                FProxyAuthOpt->AddMember(option);
        }
        if (key == QStringLiteral("AutoSetKytServers")) {
            FAutoKYTServers = option;
            // The server list goes directly under the switch that shows or hides it, and
            // TServersOptions can be made only once the list and its buttons exist.
            BuildServersPage(*page);
            FKYTSrvOpt = new TServersOptions(owner, FServerAdd, FServerEdit, FServerDel, FServerList,
                                             QStringLiteral("KYT_Servers"));
        }
        if (row.Hidden)
            option->SetVisible(false);
        else if (row.Grey)
            ShowControlsGrayed(greyShown, {option}, {});
        if (row.Grey || row.Hidden) {
            // The label of a combo row goes with it.
            if (auto it = FLabels.find(key); it != FLabels.end())
                it->second->SetVisible(option->Visible());
        }
        // Comes after the option is made, because it wraps whatever handler the control has by
        // then; an option created later could replace the wrapper.
        HookDependentControl(row, control);
    }
    // The idle-time boxes mean something only where the desktop tells the idle time.
    if (idle && !idle->AutoAwayFunctPresent())
        for (const char *key : {"ChAutoAwayOnTime", "ChAutoNAOnTime"})
            if (TControl *box = ControlOf(QString::fromUtf8(key)))
                box->SetEnabled(false);
    if (TPage *voice = FindPage(tfpsSipPhone, QString()); voice && FVoicePage)
        BuildVoiceVolume(*voice);
    if (TPage *handset = FindPage(tfpsUSBPhone, QString()))
        PlaceHandsetControls(*handset);
    if (TPage *colors = FindPage(tfpsUnknown, QStringLiteral("colors")))
        BuildColorsPage(*colors);
    if (TPage *general = FindPage(tfpsPublicSettings, QString()))
        BuildMySettingsLinks(*general);
    if (TPage *password = FindPage(tfpsUnknown, QStringLiteral("password")))
        BuildSavePasswordPage(*password);
    // Assigned after everything is built. Options set their defaults while being constructed, and
    // these handlers would otherwise run on a half-built window.
    FOptionContainerPublic->OnOptionChanged = TOptionChangedEvent(this, &TFormKYTParams::OnOptionChanged);
    FOptionContainerPublic->OnOptionSaved = TOptionEvent(this, &TFormKYTParams::OnOptionSaved);
    if (FOptionContainerUser) {
        FOptionContainerUser->OnOptionChanged = TOptionChangedEvent(this, &TFormKYTParams::OnOptionChanged);
        FOptionContainerUser->OnOptionSaved = TOptionEvent(this, &TFormKYTParams::OnOptionSaved);
    }
}

void TFormKYTParams::HookDependentControl(const TParamsOptionRow &aRow, TControl *aControl)
{
    // Adds OnEvent to the controls that others depend on: every program-wide check box, three
    // named boxes of the user's file and the shared-folder path.
    const QString key = ParamsText(aRow.Key);
    // Check boxes whose state enables others, and the shared-folder path.
    if (dynamic_cast<TCheckBox *>(aControl) && (aRow.File == pfPublic || key == QStringLiteral("chPubFilesLocalBindPath") ||
                                                key == QStringLiteral("ChContactFormTransparent") ||
                                                key == QStringLiteral("ChAllowVoiceConnect")))
        static_cast<TCheckBox *>(aControl)->OnClick = [this, old = static_cast<TCheckBox *>(aControl)->OnClick](TComponent *aSender) {
            // The earlier handler runs first, so that the option still hears of the click;
            // replacing it outright would leave the change unnoticed.
            if (old)
                old(aSender);
            OnEvent(aSender);
        };
    if (key == QStringLiteral("ePubFilesLocalBindPath"))
        static_cast<TEdit *>(aControl)->OnChange = [this, old = static_cast<TEdit *>(aControl)->OnChange](TComponent *aSender) {
            if (old)
                old(aSender);
            OnEvent(aSender);
        };
}

// Searches the options of both files by key and then the locked controls. Null when this window
// has no such row, as for the user's keys in the demo window, so callers check the result.
TControl *TFormKYTParams::ControlOf(const QString &aKey) const
{
    for (TOptionContainer *options : {FOptionContainerPublic.get(), FOptionContainerUser.get()}) {
        if (!options)
            continue;
        for (int i = 0; i < options->Count(); ++i)
            if (options->GetOptionByIndex(i)->TagName() == aKey)
                return options->GetOptionByIndex(i)->OptionControl();
    }
    const auto it = FUnboundControls.find(aKey);
    return it != FUnboundControls.end() ? it->second : nullptr;
}

void TFormKYTParams::ShowLockedAutoAway(TControl *aControl, const QString &aKey, const TIdleWatcher &aWatcher)
{
    // Registered here because no option will hold the control; without this entry ControlOf would
    // not find it.
    FUnboundControls[aKey] = aControl;
    aControl->SetEnabled(false);
    if (auto *box = dynamic_cast<TCheckBox *>(aControl)) {
        box->SetChecked(aKey == QStringLiteral("ChAutoAwayOnTime")   ? aWatcher.AutoAwayOnTime
                        : aKey == QStringLiteral("ChAutoAwayOnWLock") ? aWatcher.AutoAwayOnWLock
                                                                      : aWatcher.AutoNAOnTime);
    } else if (auto *edit = dynamic_cast<TEdit *>(aControl)) {
        const Integer seconds = aKey == QStringLiteral("speAutoAwayOnTimeInterval") ? aWatcher.AwaySeconds : aWatcher.NASeconds;
        // The watcher counts in seconds and the field shows whole minutes: 420 gives "7", and 90
        // gives "1", as the rest is dropped.
        edit->SetText(QString::number(seconds / 60));
        edit->SetColor(clBtnFace);
    }
    // The "мин." label after the interval goes grey with it.
    if (auto it = FLabels.find(aKey); it != FLabels.end())
        it->second->SetEnabled(false);
}

// Hands a saved idle setting to the running watcher, and does nothing without a watcher or for
// another key.
void TFormKYTParams::ApplySavedAutoAway(const QString &aKey, const QString &aValue)
{
    TIdleWatcher *idle = FSetup.AutoAway ? FSetup.AutoAway() : nullptr;
    if (!idle || !IsAutoAwayKey(aKey))
        return;
    const bool on = aValue == QStringLiteral("1");
    bool ok = false;
    const Integer minutes = aValue.trimmed().toInt(&ok);
    if (aKey == QStringLiteral("ChAutoAwayOnTime"))
        idle->AutoAwayOnTime = on;
    else if (aKey == QStringLiteral("ChAutoAwayOnWLock"))
        idle->AutoAwayOnWLock = on;
    else if (aKey == QStringLiteral("ChAutoNAOnTime"))
        idle->AutoNAOnTime = on;
    else if (aKey == QStringLiteral("speAutoAwayOnTimeInterval"))
        idle->AwaySeconds = (ok && minutes > 0 ? minutes : 7) * 60;
    else
        idle->NASeconds = (ok && minutes > 0 ? minutes : 30) * 60;
    // Called after the field has its new value, so the watcher does not act on the old one.
    idle->InvalidateParamsChanged();
}

// Swaps the visible panel and brings the tree into line with it. It is called both from the tree's
// focus event and directly, with a null or already shown page being ignored.
void TFormKYTParams::ShowPage(TPage *aPage)
{
    if (!aPage || aPage == FCurrent)
        return;
    if (FCurrent)
        FCurrent->Panel->SetVisible(false);
    // Has to be set before the node is focused below: that raises OnTreeFocusChanged, which calls
    // this method again, and the nested call ends at the first check because the page is already
    // current.
    FCurrent = aPage;
    FCurrent->Panel->SetVisible(true);
    if (FVolumeBlock && aPage->ItemValue == tfpsSipPhone)
        FVolumeBlock->Refresh();
    // A page without a node has nothing to select, so the tree keeps its earlier selection.
    if (!aPage->Node)
        return;
    if (FTree->FocusedNode() != aPage->Node)
        FTree->SetFocusedNode(aPage->Node);
    FTree->ClearSelection();
    FTree->SetSelected(aPage->Node, true);
}

void TFormKYTParams::OnTreeFocusChanged(TBaseVirtualTree *aSender, TVirtualNode *aNode, int aColumn)
{
    (void)aColumn;
    if (!aNode)
        return;
    ShowPage(*aSender->GetNodeData<TPage *>(aNode));
}

QStringList TFormKYTParams::PageCaptions() const
{
    // Walks the tree and not FPages, so pages without a node are left out and a child follows its
    // parent.
    QStringList captions;
    for (PVirtualNode node = FTree->GetFirst(); node; node = FTree->GetNext(node))
        captions << (*FTree->GetNodeData<TPage *>(node))->Caption;
    return captions;
}

QString TFormKYTParams::CurrentPageCaption() const
{
    return FCurrent ? FCurrent->Caption : QString();
}

void TFormKYTParams::SelectPage(const QString &aCaption)
{
    for (TPage &page : FPages)
        if (page.Caption == aCaption) {
            if (page.Node)
                FTree->SetFocusedNode(page.Node);
            // Focusing the node normally shows the page already and this call then returns at
            // once. It matters for a page without a node.
            ShowPage(&page);
        }
}

TPanel *TFormKYTParams::PageOf(const QString &aCaption) const
{
    for (const TPage &page : FPages)
        if (page.Caption == aCaption)
            return page.Panel;
    return nullptr;
}

TRect TFormKYTParams::PageNodeRect(const QString &aCaption) const
{
    // Empty for an unknown caption and for a page that has no node in the tree.
    for (const TPage &page : FPages)
        if (page.Caption == aCaption && page.Node)
            return FTree->GetDisplayRect(page.Node, NoColumn, false);
    return TRect();
}

void TFormKYTParams::GoOnTop(Integer aItemValue, Integer aTagPage)
{
    (void)aTagPage; // the hidden top-level tabs: nothing visible changes
    // The tag tfpsTrminalPageTag leaves the current page alone. So does a value for which no page
    // with a node is found, as the loop then selects nothing.
    if (aItemValue != tfpsTrminalPageTag) {
        for (TPage &page : FPages)
            if (page.ItemValue == aItemValue && aItemValue != tfpsUnknown && page.Node) {
                FTree->SetFocusedNode(page.Node);
                ShowPage(&page);
                break;
            }
    }
    if (!Visible()) {
        // The window is placed once, before it is first shown. Later calls leave it where the user
        // has moved it.
        if (!FPlaced) {
            TRect area;
            GetMainWorkArea(area);
            Integer left = 0, top = 0;
            CenterInWorkArea(Width(), Height(), left, top);
            // A window larger than the work area would be centred with its top left corner
            // outside. The max keeps that corner, and with it the caption, inside the area.
            SetBounds(std::max(left, area.Left), std::max(top, area.Top), Width(), Height());
            FPlaced = true;
        }
        Show();
    }
    if (WindowState() == wsMinimized)
        SetWindowState(wsNormal);
    BringToFront();
}

// Runs for each change of a control, by the user or by code. The sender may be null, as SyncSounds
// passes none, in which case only the button is recomputed.
void TFormKYTParams::OnOptionChanged(TComponent *aSender)
{
    // The save-password box was switched while the field still holds the asterisks, so no real
    // password is there to be checked. The user is asked for one and the field gets the focus.
    if (FSavePwdOpt && aSender == FSavePwdOpt->OptionControl() && FSavePwdOpt->IsOptionChanged() &&
        FSavePwdOpt->Edit()->Text() == TSavePWDOption::Asterisks()) {
        ShowInfo(QStringLiteral("Для изменения параметра необходимо ввести пароль"));
        FSavePwdOpt->Edit()->SetFocus();
    }
    if (auto *bar = dynamic_cast<TParamsTrackBar *>(aSender))
        if (TLabel *value = ValueLabel(bar->Name))
            value->SetCaption(QStringLiteral("%1 %").arg(bar->Position()));
    // Asked from the containers afresh each time instead of simply switching the button on, so it
    // goes off again when the values are back at their stored state.
    FBtnApply->SetEnabled(FOptionContainerPublic->GetIsOptionsChanged() ||
                          (FOptionContainerUser && FOptionContainerUser->GetIsOptionsChanged()));
}

void TFormKYTParams::OnEvent(TComponent *aSender)
{
    if (auto *edit = dynamic_cast<TEdit *>(aSender)) {
        // A path typed in means the user wants it used.
        if (!edit->Text().trimmed().isEmpty())
            if (auto *box = dynamic_cast<TCheckBox *>(ControlOf(QStringLiteral("chPubFilesLocalBindPath"))))
                if (!box->Checked())
                    box->SetChecked(true);
        return;
    }
    UpdateDependent();
}

// Enables, disables or hides controls according to the check boxes that govern them, judged by
// what the boxes show now and not by what is stored. A missing box counts as unchecked and a
// missing control is passed over, so the demo window can use this too.
void TFormKYTParams::UpdateDependent()
{
    auto checked = [this](const char *aKey) {
        auto *box = dynamic_cast<TCheckBox *>(ControlOf(QString::fromUtf8(aKey)));
        return box && box->Checked();
    };
    auto enable = [this](const char *aKey, bool aOn) {
        if (TControl *control = ControlOf(QString::fromUtf8(aKey))) {
            control->SetEnabled(aOn);
            if (auto it = FLabels.find(QString::fromUtf8(aKey)); it != FLabels.end())
                it->second->SetEnabled(aOn);
        }
    };
    const bool proxy = checked("ConnectingUseProxy");
    for (const char *key : {"ConnectionType", "ProxyAdres", "ProxyPort", "ProxyAuth"})
        enable(key, proxy);
    // The login and the password need both switches: with the proxy off they stay disabled even if
    // authorisation is ticked.
    const bool auth = proxy && checked("ProxyAuth");
    for (const char *key : {"ProxyLogin", "ProxyPasswd"})
        enable(key, auth);
    // The user's own server list makes sense only while the servers are not set up automatically.
    if (FServerGroup)
        FServerGroup->SetVisible(!checked("AutoSetKytServers"));
    const bool voice = checked("ChAllowVoiceConnect");
    for (const char *key : {"ChAutoDenyCallsUnknUsers", "ChAutoDenyCallsInDND"})
        enable(key, voice);
    const bool transparent = checked("ChContactFormTransparent");
    for (const char *key : {"speActiveFormTransparency", "speNonActiveFormTransparency"}) {
        enable(key, transparent);
        if (TLabel *value = ValueLabel(QString::fromUtf8(key)))
            value->SetEnabled(transparent);
    }
}

// Stores what has changed and tells the rest of the program. The program-wide file is written only
// when the user's file went well; on failure the error is shown and kept in LastError, and false
// keeps the window open after "ОК".
bool TFormKYTParams::ApplyParams()
{
    bool result = true;
    QString error;
    if (FOptionContainerUser) {
        // Collected before storing, because a stored option no longer counts as changed. Each
        // category is taken once, so several changed options of the same category send one
        // message.
        std::vector<int> ids;
        for (int i = 0; i < FOptionContainerUser->Count(); ++i) {
            TOption *option = FOptionContainerUser->GetOptionByIndex(i);
            if (option->TerToolCatID() > 0 && option->TerSendChanged() && option->IsOptionChanged() &&
                std::find(ids.begin(), ids.end(), option->TerToolCatID()) == ids.end())
                ids.push_back(option->TerToolCatID());
        }
        result = FOptionContainerUser->ApplyAllStoreToIni(error);
        if (!result) {
            LastError = error;
            ShowError(error);
        }
        for (int id : ids)
            SendKYTMessage(RM_TERMINAL_PARAMS_CHANGED, static_cast<WPARAM>(id), 0);
        // Sent after the user's options have been dealt with, also when none had changed or
        // storing failed, and after the messages for the single categories.
        SendKYTMessage(RM_LOAD_SETTINGS, 0, 0);
    }
    if (result && FOptionContainerPublic->GetIsOptionsChanged()) {
        // Decided before storing, for the same reason as the categories above: afterwards the
        // options no longer show that they were changed. The proxy switch answers for its whole
        // group.
        const bool reload = (FKYTSrvOpt && FKYTSrvOpt->IsOptionChanged()) ||
                            (FAutoKYTServers && FAutoKYTServers->IsOptionChanged()) ||
                            (FProxyOpt && FProxyOpt->IsOptionChanged());
        result = FOptionContainerPublic->ApplyAllStoreToIni(error);
        if (!result) {
            LastError = error;
            ShowError(error);
        }
        if (reload && FSetup.ReloadServers)
            FSetup.ReloadServers();
    }
    // Recomputed from the options and not just switched off, so the button stays usable for values
    // that could not be stored.
    FBtnApply->SetEnabled(FOptionContainerPublic->GetIsOptionsChanged() ||
                          (FOptionContainerUser && FOptionContainerUser->GetIsOptionsChanged()));
    return result;
}

void TFormKYTParams::OnOptionSaved(TOption *aOption)
{
    ApplySaved(aOption->TagName(), aOption->GetValueNow());
}

// Brings a value just saved into force without a restart. The contacts window, its list, the
// session and the catalogue may each be absent, and what belongs to a missing one is skipped.
void TFormKYTParams::ApplySaved(const QString &aKey, const QString &aValue)
{
    // Has a meaning for check box keys only; for the other keys aValue or number() is used.
    const bool on = aValue == QStringLiteral("1");
    auto number = [&aValue](int aDefault) {
        bool ok = false;
        // Text that cannot be read as a number gives the default named at the call, for example
        // 100 for the two transparency values.
        const int value = aValue.trimmed().toInt(&ok);
        return ok ? value : aDefault;
    };
    TShellLinks *links = TShellServices::Current() ? &ShellLinks() : nullptr;
    auto *contacts = links ? dynamic_cast<TFormContact *>(links->FormContactForm()) : nullptr;
    TContactList *list = links ? links->FormContactContactList() : nullptr;
    if (contacts) {
        if (aKey == QStringLiteral("ContactFormOnTop"))
            contacts->SetisTopMost(on);
        else if (aKey == QStringLiteral("ContactMinimizeBtn"))
            contacts->SetExButtonVisible(on);
        else if (aKey == QStringLiteral("ChContactFormTransparent"))
            contacts->SetIsTransparent(on);
        else if (aKey == QStringLiteral("speActiveFormTransparency"))
            contacts->SetActiveFormTransparency(number(100));
        else if (aKey == QStringLiteral("speNonActiveFormTransparency"))
            contacts->SetNonActiveFormTransparency(number(100));
        else if (aKey == QStringLiteral("chAutoRestoreCntForm"))
            contacts->SetAutoRestoreFormBoundMouse(on);
        else if (aKey == QStringLiteral("chAllowUnreadNotices"))
            contacts->SetNeedShowUnreadNoticesPresent(on);
        else if (aKey == QStringLiteral("ChMenuByOneClick"))
            contacts->FOpenByLeftClickOnTray = on;
    }
    if (list) {
        if (aKey == QStringLiteral("chAllowSortContactsByStatus"))
            list->SetAllowSortContactsByStatus(on);
        else if (aKey == QStringLiteral("chShowCountInGroups"))
            list->SetShowCountInGroup(on);
        else if (aKey == QStringLiteral("PlaySoundOnRcvMsg"))
            list->Options.Set(coPlaySound, on);
        else if (aKey == QStringLiteral("PlaySoundOnRcvMsgVoice"))
            list->Options.Set(coPlaySoundVoice, on);
        else if (aKey == QStringLiteral("SoundMsgRcvFileName"))
            list->MSG_PLAY_SOUND_FILE = aValue;
        else if (aKey == QStringLiteral("SoundMsgVoiceRcvFileName"))
            list->MSG_VOICE_PLAY_SOUND_FILE = aValue;
        else if (aKey == QStringLiteral("ChMsgShowSmiles"))
            list->MsgShowSmiles = on;
        else if (aKey == QStringLiteral("EnsureNewMsgFormExsist"))
            list->EnsureNewMsgFormExsist = on;
        else if (TOnlineClient *session = list->KYTCenter()) {
            // Reached only for keys that no branch above has taken, and only while the list has a
            // session.
            if (aKey == QStringLiteral("ChAllowReconnect"))
                session->SetAllowReconnect(on);
            else if (aKey == QStringLiteral("speReconnectTimeOut"))
                session->SetReconnectTimeOut(number(20));
        }
    }
    if (contacts && (aKey == QStringLiteral("ChContactUserName") || aKey == QStringLiteral("ChUserDesktopTypeName"))) {
        if (TCatalogUsers *users = UsersCatalog()) {
            if (aKey == QStringLiteral("ChContactUserName")) {
                // Asked before the new form is set. On "no" the renamed contacts keep their given
                // names and the form is changed all the same.
                if (list && list->GetIsAnyOneRenamed() &&
                    AskYesNo(QStringLiteral("Некоторые контакты были переименованы. Отменить переименование?")))
                    AskRenameBack();
                users->SetDisplayUserNameType(static_cast<TDisplayUserNameSet>(StrToDisplayUserNameType(aValue, 2)));
            } else {
                users->SetUserDesktopPCType(static_cast<TUserDesktopPCType>(StrToUserDesktopPCType(aValue, 0)));
            }
            // The contacts window is told last, once the catalogue has the new form or computer
            // type.
            contacts->OnUserInfoStatusChanged();
        }
    }
    if (TColor TListColors::*field = ListColorField(aKey)) {
        TColor color = 0;
        // Text that is not a colour leaves the colour in force untouched; the conversion goes into
        // a local variable first for that reason.
        if (TControlsServices *set = TControlsServices::Current(); set && OptionStringToColor(aValue, color))
            set->ListColors.*field = color;
    }
    // The bar's sounds-off button shows the switch as the contacts window now reports it.
    if (contacts && (aKey == QStringLiteral("PlaySoundOnRcvMsg") || aKey == QStringLiteral("PlaySoundOnRcvMsgVoice")))
        SetHotButtonChecked(hbMuteAll, !contacts->IsSoundsEnabled());
    ApplySavedAutoAway(aKey, aValue);
    // The owner of the window hears of the value last, when it is already in force here. An
    // exception from it is logged and goes no further, so it cannot make a finished save look like
    // a failed one.
    if (FSetup.OptionSaved) {
        try {
            FSetup.OptionSaved(aKey, aValue);
        } catch (...) {
            LogException(QStringLiteral("TFormKYTParams.OptionSaved %1 ").arg(aKey), std::current_exception());
        }
    }
}

void TFormKYTParams::AskRenameBack()
{
    // The users' own names come back: in one batch of the catalogue, ended even on failure.
    if (TCatalogUsers *users = UsersCatalog()) {
        users->BeginUpdate();
        try {
            users->CancelRenamed();
        } catch (...) {
            users->EndUpdate();
            throw;
        }
        users->EndUpdate();
    }
    TShellLinks *links = TShellServices::Current() ? &ShellLinks() : nullptr;
    if (TContactList *list = links ? links->FormContactContactList() : nullptr) {
        // The list's own names are reset after the catalogue's batch is closed, and the tree is
        // rebuilt after both, so that it reads the restored names.
        list->CancelRenamed();
        if (auto *contacts = dynamic_cast<TFormContact *>(links->FormContactForm()))
            if (contacts->View())
                contacts->View()->ReinitTree();
    }
}

void TFormKYTParams::BuildColorsPage(TPage &aPage)
{
    FColorDefaults = new TWTButton(this);
    FColorDefaults->SetParent(aPage.Panel);
    FColorDefaults->SetCaption(QStringLiteral("Установить цвета по умолчанию"));
    FColorDefaults->SetBounds(12, aPage.NextTop + 8, 240, 25);
    FColorDefaults->OnClick = TNotifyEvent(this, &TFormKYTParams::OnColorDefaultsClick);
    // The button takes 8 above it, its height of 25 and 8 below.
    aPage.NextTop += 41;
}

void TFormKYTParams::BuildSavePasswordPage(TPage &aPage)
{
    auto *box = new TWTCheckBox(this);
    box->SetParent(aPage.Panel);
    box->SetCaption(QStringLiteral("Сохранить пароль"));
    box->SetBounds(12, aPage.NextTop, 200, 20);
    box->Name = QStringLiteral("SavePassword");
    auto *edit = new TEdit(this);
    edit->SetParent(aPage.Panel);
    edit->SetBounds(220, aPage.NextTop, 200, 22);
    edit->PasswordChar = QLatin1Char('*');
    aPage.NextTop += 28;
    // Put into the program-wide container, so it is loaded and stored along with that file's
    // options although it doesn't use the file itself.
    FSavePwdOpt = new TSavePWDOption(FOptionContainerPublic.get(), box, edit);
    // The lambdas below keep this plain pointer, so the registration has to outlive the window. A
    // null one counts as having no account.
    TRegContainer *registration = FSetup.Registration;
    FSavePwdOpt->HasAccount = [registration] { return registration && registration->ActiveTrader(); };
    FSavePwdOpt->IsSaved = [] { return IsSavedLoginOfThisUser(); };
    FSavePwdOpt->CheckPassword = [registration](const QString &aPassword, bool aSave, QString &aError) {
        // The check answers later; the store waits for it here (the check has its own time limit).
        bool done = false;
        // The callback writes to these locals by reference. That holds because this function does
        // not return before the answer has come, and the check object stays alive in the variable
        // below until then.
        bool ok = false;
        QEventLoop loop;
        std::unique_ptr<TPasswordCheck> check = CheckPasswordOnServer(
            registration, aPassword, aSave, SignInCommunityCode(),
            [&](bool aOk, const QString &aText) {
                done = true;
                ok = aOk;
                aError = aText;
                loop.quit();
            },
            aError);
        // No check was started. The reason, if any, is in aError, which was passed along for it.
        if (!check)
            return false;
        // The answer may already have come during the call above. Calling quit on a loop that
        // isn't running has no effect, so entering it then would wait for an answer that never
        // comes again.
        if (!done)
            loop.exec();
        return ok;
    };
    // The group is never shown.
    box->SetVisible(false);
    edit->SetVisible(false);
}

void TFormKYTParams::BuildMySettingsLinks(TPage &aPage)
{
    // Both links share a line, at 12 and 212, and one handler. They stay hidden until
    // UpdateMySettingsLinks finds an element for them.
    int left = 12;
    for (TLabel **link : {&FMySettings, &FOrgSettings}) {
        *link = new TLabel(this);
        (*link)->SetParent(aPage.Panel);
        (*link)->SetLeft(left);
        (*link)->SetTop(aPage.NextTop + 8);
        (*link)->SetVisible(false);
        (*link)->OnClick = TNotifyEvent(this, &TFormKYTParams::OnMySettingsClick);
        left += 200;
    }
    aPage.NextTop += 32;
    UpdateMySettingsLinks();
}

void TFormKYTParams::UpdateMySettingsLinks()
{
    if (!FMySettings)
        return;
    // Everything is reset first, so that after a change of user no link is left that leads to the
    // former user's elements. The method runs again on each of the messages named in OnKYTMessage.
    FMySettingsElement = nullptr;
    FOrgSettingsElement = nullptr;
    FMySettings->SetVisible(false);
    FOrgSettings->SetVisible(false);
    TCatalogUsers *users = UsersCatalog();
    TUserElement *user = users ? users->CurrUserElement() : nullptr;
    if (!user)
        return;
    auto style = [this](TLabel *aLink, TBaseElement *aElement) {
        // A link while the page's address is known; asking starts the request otherwise.
        const bool known = FSetup.ElementEditPage && FSetup.ElementEditPage(aElement, true) == 1;
        aLink->Font().SetColor(known ? clBlue : clGrayText);
        aLink->Font().SetStyle(known ? TFontStyles{fsUnderline} : TFontStyles{});
        aLink->SetCursor(known ? crHandPoint : crDefault);
        aLink->SetEnabled(known);
        aLink->SetVisible(true);
    };
    FMySettingsElement = user;
    FMySettings->SetCaption(QStringLiteral("Мои настройки"));
    style(FMySettings, user);
    // The second link needs a recognised organisation with an element of its own; otherwise it
    // stays hidden.
    if (user->IsOrgDetected())
        if (TBaseElement *org = user->OrgElement()) {
            FOrgSettingsElement = org;
            FOrgSettings->SetCaption(QStringLiteral("Настройки ") + org->GetViewName());
            style(FOrgSettings, org);
        }
}

void TFormKYTParams::OnMySettingsClick(TComponent *aSender)
{
    // The sender decides which element is meant. A link whose page address is not known yet is
    // disabled, and a click on it does nothing.
    TBaseElement *element = aSender == FMySettings ? FMySettingsElement : aSender == FOrgSettings ? FOrgSettingsElement : nullptr;
    if (element && static_cast<TControl *>(aSender)->Enabled())
        AskRunActionWithElement(element, 5);
}

void TFormKYTParams::OnColorPanelClick(TComponent *aSender)
{
    auto *panel = dynamic_cast<TBrdPanel *>(aSender);
    if (!panel)
        return;
    TColor color = panel->Color();
    if (!PickColor(color))
        return;
    panel->SetColor(color);
    // Setting the colour from code is announced by hand here, so that whoever listens to the panel
    // learns of it.
    if (panel->OnColorChanged)
        panel->OnColorChanged(panel);
    auto *hour1 = dynamic_cast<TBrdPanel *>(ControlOf(QStringLiteral("COLOR_MSG_RCV_1_HOUR")));
    auto *hour2 = dynamic_cast<TBrdPanel *>(ControlOf(QStringLiteral("COLOR_MSG_RCV_2_HOUR")));
    auto *hour4 = dynamic_cast<TBrdPanel *>(ControlOf(QStringLiteral("COLOR_MSG_RCV_4_HOUR")));
    auto *hour8 = dynamic_cast<TBrdPanel *>(ControlOf(QStringLiteral("COLOR_MSG_RCV_8_HOUR")));
    // Only a new colour for the last age band leads to the question below. The panels are also
    // checked for null, as they come from a search by key.
    if (panel != hour8 || !hour1 || !hour2 || !hour4)
        return;
    if (!AskYesNo(QStringLiteral("Установить градиент для промежуточных цветов?")))
        return;
    // The two bands in between get mixtures of the first and the last colour, with 33 and 66 as
    // the percentages, so the four ages form even steps. Each is announced like a colour picked by
    // hand.
    for (auto [target, percent] : {std::pair{hour2, 33}, std::pair{hour4, 66}}) {
        target->SetColor(BlendColors(hour1->Color(), hour8->Color(), percent));
        if (target->OnColorChanged)
            target->OnColorChanged(target);
    }
}

void TFormKYTParams::OnColorDefaultsClick(TComponent *aSender)
{
    (void)aSender;
    // Taken from the option table, so a colour row added there is included without a change here.
    // Options that are not colours are left alone.
    std::vector<TControl *> panels;
    for (const TParamsOptionRow &row : ParamsOptionRows())
        if (row.Kind == pckColor)
            if (TControl *panel = ControlOf(ParamsText(row.Key)))
                panels.push_back(panel);
    try {
        FOptionContainerPublic->RestoreDefaultFor(panels);
    } catch (...) {
        LogException(QStringLiteral("TFormKYTParams.OnColorDefaultsClick "), std::current_exception());
    }
}

void TFormKYTParams::OnLogLinkClick(TComponent *aSender)
{
    (void)aSender;
    QString comment;
    // Cancelled: nothing is sent.
    if (!AskLogComment(comment))
        return;
    // Written to the log before the log is sent; the other way round the comment would miss the
    // report it belongs to.
    Log(QStringLiteral("SENDLOGCOMMENT>>>\r\n%1\r\n<<<").arg(comment));
    SendLog();
}

TLabel *TFormKYTParams::ValueLabel(const QString &aKey) const
{
    auto it = FValueLabels.find(aKey);
    return it == FValueLabels.end() ? nullptr : it->second;
}

// The height a page needs for what is visible on it, measured from the panel's top. Hidden
// controls don't count, so the result changes with the visibility set by UpdateDependent. An
// unknown page or one without a node gives 0.
int TFormKYTParams::PageContentHeight(const QString &aCaption) const
{
    for (const TPage &page : FPages) {
        if (!page.Node || page.Caption != aCaption)
            continue;
        // The lowest visible control plus the page's bottom margin.
        int bottom = 0;
        for (Integer i = 0; i < page.Panel->ControlCount(); ++i) {
            const TControl *control = page.Panel->Controls(i);
            if (control->Visible())
                bottom = std::max(bottom, control->Top() + control->Height());
        }
        return bottom + 8;
    }
    return 0;
}

// Closes the gaps that hidden controls leave, and returns the height the contents need. Visible
// children are grouped into rows by their old places and the rows are stacked 8 apart. With aTop =
// 8, a control 20 high at 10 and one 15 high at 13 form a row: they move to 8 and to 8 + 5 * 8 /
// 11 = 11, and the next row starts at 36.
int CompactLayout(TWinControl *aContainer, int aTop, int aBottom)
{
    constexpr int kRowGap = 8;
    std::vector<TControl *> children;
    for (Integer i = 0; i < aContainer->ControlCount(); ++i) {
        TControl *child = aContainer->Controls(i);
        if (!child->Visible())
            continue;
        // An inner group is compacted before it is measured, so that its row is laid out with the
        // new height.
        if (auto *group = dynamic_cast<TGroupBox *>(child))
            group->SetHeight(CompactLayout(group, 20, 8));
        children.push_back(child);
    }
    // Top to bottom, then left to right, since the row search below expects rising tops. The
    // stable sort keeps the container's order for controls at the same place.
    std::stable_sort(children.begin(), children.end(), [](const TControl *a, const TControl *b) {
        return a->Top() != b->Top() ? a->Top() < b->Top() : a->Left() < b->Left();
    });
    size_t next = 0;
    int y = aTop;
    if (!children.empty() && (dynamic_cast<TAboutPicture *>(children.front()) ||
                              (dynamic_cast<TGroupBox *>(aContainer) && children.front()->Top() < 4))) {
        // A logo at the head, or a control at the very top of a group box, keeps its place. The
        // rows start below it and aTop isn't used.
        y = children.front()->Top() + children.front()->Height() + kRowGap;
        next = 1;
    }
    // The bottom if no row follows. For an empty container it lies above aTop, and the max in the
    // return corrects that: with 8 and 8 the result is 16.
    int bottom = y - kRowGap;
    while (next < children.size()) {
        // A row: the children whose first places start above the lowest bottom so far.
        size_t end = next + 1;
        int rowBottom = children[next]->Top() + children[next]->Height();
        int rowHeight = children[next]->Height();
        // The limit grows with each control taken in, so a tall one can pull later controls into
        // its row. Old places are compared throughout, as the children of a row are moved only
        // after it is complete.
        while (end < children.size() && children[end]->Top() < rowBottom) {
            rowBottom = std::max(rowBottom, children[end]->Top() + children[end]->Height());
            rowHeight = std::max(rowHeight, children[end]->Height());
            ++end;
        }
        for (size_t i = next; i < end; ++i)
            children[i]->SetTop(y + (rowHeight - children[i]->Height()) * 8 / 11);
        bottom = y + rowHeight;
        y = bottom + kRowGap;
        next = end;
    }
    return std::max(aTop, bottom) + aBottom;
}

void TFormKYTParams::FitToTallestPage()
{
    // Only pages with a tree node are ever shown.
    int tallest = 0;
    for (const TPage &page : FPages)
        if (page.Node)
            tallest = std::max(tallest, PageContentHeight(page.Caption));
    const int ppi = CurrentPPI() > 0 ? CurrentPPI() : 96;
    // At least 554 by 400 beside the tree, scaled to the screen's density, and taller when a page
    // needs it: at 96 ppi a page of 450 with buttons of 40 gives 500.
    SetClientSize(FTree->Width() + MulDiv(554, ppi, 96),
                  std::max(MulDiv(400, ppi, 96), tallest + FButtons->Height() + 10));
}

TSoundFileRow *TFormKYTParams::SoundFileRow(const QString &aKey) const
{
    auto it = FSoundFileRows.find(aKey);
    return it == FSoundFileRows.end() ? nullptr : it->second;
}

// Follows a sound switch made elsewhere in the program while the window is open. Nothing is
// written to the file from here.
void TFormKYTParams::SyncSounds(bool aOn)
{
    if (!FOptionContainerUser)
        return;
    const QString value = aOn ? QStringLiteral("1") : QStringLiteral("0");
    for (int i = 0; i < FOptionContainerUser->Count(); ++i) {
        TOption *option = FOptionContainerUser->GetOptionByIndex(i);
        if (option->TagName() == QStringLiteral("PlaySoundOnRcvMsg") ||
            option->TagName() == QStringLiteral("PlaySoundOnRcvMsgVoice")) {
            // The stored value is set before the shown one, and both to the same. A change notice
            // raised by the second call then finds no difference, and the options don't wait to be
            // applied.
            option->SetValueStored(value);
            option->SetValueNow(value);
        }
    }
    OnOptionChanged(nullptr);
}

void TFormKYTParams::OnButton(TComponent *aSender)
{
    if (aSender == FBtnOK) {
        // The window stays open when something could not be stored, so the user can correct it.
        // "Применить" ignores the result, because the window stays open anyway.
        if (ApplyParams())
            Close();
    } else if (aSender == FBtnApply) {
        ApplyParams();
    } else if (aSender == FBtnCancel) {
        Close();
    }
}

void TFormKYTParams::KeyDown(Word &aKey, TShiftState aShift)
{
    if (aKey == VK_ESCAPE) {
        // Marked as handled before closing, and the method returns straight afterwards without
        // passing Escape on to the form.
        aKey = 0;
        Close();
        return;
    }
    TForm::KeyDown(aKey, aShift);
}

void TFormKYTParams::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    (void)aSender;
    // A change to an element's extra properties may mean that the address of its settings page is
    // now known, and a change of user alters whose pages are offered.
    if (aMsg.Msg == RM_ELEMENT_EXPROPERTY_CHANGED || aMsg.Msg == RM_USER_CHANGED)
        UpdateMySettingsLinks();
    if (aMsg.Msg == RM_USER_CHANGED || aMsg.Msg == RM_PHONE_ALLOWED_CHANGED)
        UpdateVoiceNode();
    if (aMsg.Msg == RM_USB_PHONE_CHANGED && FVoicePage && FVoicePage->USBOption) {
        try {
            // A handset was plugged in or removed, so its option is read again. An exception is
            // logged, as there is no caller to deal with it in a message handler.
            FVoicePage->USBOption->Reload(true);
        } catch (...) {
            LogException(QStringLiteral("TFormKYTParams.USBReload "), std::current_exception());
        }
    }
}

void TFormKYTParams::BuildVoiceDevices(TPage &aPage)
{
    // Created with the user's container, which exists here because the row that leads to this call
    // belongs to the user's file.
    FVoicePage = new TVoicePage(FOptionContainerUser.get(), this);
    FVoicePage->SetParent(aPage.Panel);
    FVoicePage->ShowCaption = false;
    FVoicePage->SetBounds(4, aPage.NextTop, 520, 190);
    aPage.NextTop += 194;
}

void TFormKYTParams::BuildVoiceVolume(TPage &aPage)
{
    FVolumeBlock = new TVoiceVolumeBlock(this);
    FVolumeBlock->SetParent(aPage.Panel);
    FVolumeBlock->SetLeft(12);
    FVolumeBlock->SetTop(aPage.NextTop + 8);
    FVolumeBlock->SetVolume(FSetup.Volume);
    // The block's own height is used instead of a fixed one, plus 8 above it and 4 below.
    aPage.NextTop += 8 + FVolumeBlock->Height() + 4;
}

void TFormKYTParams::PlaceHandsetControls(TPage &aPage)
{
    if (!FVoicePage)
        return;
    TUSBControls &usb = FVoicePage->USB;
    // The controls were made by the voice page and are moved to the handset's page, one below
    // another: the caption takes 26 and each panel 32. They remain reachable through
    // FVoicePage->USB.
    for (TControl *control : {static_cast<TControl *>(usb.Caption), static_cast<TControl *>(usb.ModePanel),
                              static_cast<TControl *>(usb.MelodyPanel)}) {
        control->SetParent(aPage.Panel);
        control->SetLeft(12);
        control->SetTop(aPage.NextTop + (control == usb.Caption ? 4 : 0));
        aPage.NextTop += control == usb.Caption ? 26 : 32;
    }
}

// Takes the voice node away when the phone is not allowed; an unset hook counts as not allowed. It
// only removes: a node once deleted does not come back in this window. The pages themselves
// remain, and their options are still loaded and stored.
void TFormKYTParams::UpdateVoiceNode()
{
    if (FSetup.PhoneAllowed && FSetup.PhoneAllowed())
        return;
    for (TPage &page : FPages) {
        if (page.ItemValue != tfpsSipPhone || !page.Node)
            continue;
        // Both this and the neighbour are taken before the deletion, which invalidates the node
        // and may move the tree's focus.
        const bool selected = FCurrent == &page || (FCurrent && FCurrent->ItemValue == tfpsUSBPhone);
        TVirtualNode *before = FTree->GetPrevious(page.Node);
        FTree->DeleteNode(page.Node); // the handset child goes with it
        page.Node = nullptr;
        // The child's node was deleted along with its parent, so its pointer is cleared too;
        // ShowPage and GoOnTop would otherwise use a node that no longer exists.
        for (TPage &child : FPages)
            if (child.ItemValue == tfpsUSBPhone)
                child.Node = nullptr;
        // If the voice or the handset page was open, the page of the preceding node takes its
        // place, so no page stays open without a node.
        if (selected && before) {
            FTree->SetFocusedNode(before);
            ShowPage(*FTree->GetNodeData<TPage *>(before));
        }
        break;
    }
}

void TFormKYTParams::LayoutButtons()
{
    const int gap = 8;
    const int width = FBtnOK->Width() + FBtnApply->Width() + FBtnCancel->Width() + 2 * gap;
    // The three buttons are centred as one block. At 90 wide each the block is 286, and on a panel
    // of 724 they stand at 219, 317 and 415.
    int x = (FButtons->ClientWidth() - width) / 2;
    for (TWTButton *button : {FBtnOK, FBtnApply, FBtnCancel}) {
        button->SetLeft(x);
        x += button->Width() + gap;
    }
}

// ---------------------------------------------------------------- unit operations

TFormKYTParams *FindParamsForm()
{
    return OneWindowOf(&TShellServices::ParamsForm);
}

TFormKYTParams *ShowParamsForm(const TParamsSetup &aSetup, Integer aItemValue, Integer aTagPage)
{
    // aSetup is used only when a window has to be created; one that is already open keeps the
    // setup it was built with and is just brought forward.
    TFormKYTParams *form = OneWindowOrNew(&TShellServices::ParamsForm, [&aSetup] {
        // Asked for before construction, as the window registers itself with the shell services in
        // its constructor. It has no owner: closing it frees it.
        TShellServices::Required();
        return new TFormKYTParams(aSetup, nullptr);
    });
    form->GoOnTop(aItemValue, aTagPage);
    return form;
}

void RefreshParamsFormUpdateInfo()
{
    // Failures are logged and do not reach the caller, for whom the window is a side matter.
    // Without an open window there is nothing to do.
    try {
        if (TFormKYTParams *form = FindParamsForm())
            form->RefreshUpdateInfo();
    } catch (...) {
        LogException(QStringLiteral("RefreshParamsFormUpdateInfo "), std::current_exception());
    }
}

void CloseParamsForm()
{
    TFormKYTParams *form = FindParamsForm();
    if (!form)
        return;
    try {
        form->Close();
    } catch (...) {
        LogException(QStringLiteral("CloseParamsForm "), std::current_exception());
    }
    // Withdrawn here as well, in case closing failed or the form is freed later, so that the next
    // request does not get a window on its way out. The pointer is only compared, not followed,
    // because the form may already be gone.
    if (TShellServices *shell = TShellServices::Current(); shell && shell->ParamsForm == form)
        shell->ParamsForm = nullptr;
}

void SyncParamsFormSounds(bool aOn)
{
    // The sounds were switched elsewhere, so a failure to show that in this window is logged and
    // does not disturb the switch itself.
    try {
        if (TFormKYTParams *form = FindParamsForm())
            form->SyncSounds(aOn);
    } catch (...) {
        LogException(QStringLiteral("SyncParamsFormSounds "), std::current_exception());
    }
}
