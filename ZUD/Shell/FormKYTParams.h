#pragma once
// The settings window ("Настройки"): a tree of pages on the left, the page on the right and
// "ОК", "Применить", "Отмена" below. Two option containers bind the controls: one to the
// program-wide settings file (servers, proxy, automatic servers), one to the signed-in
// user's "profile.ini" (everything else; none while no real user is signed in). "Применить"
// is enabled exactly while something differs from what was loaded; applying writes the
// changed options, announces them on the application bus and, after a change of servers or
// proxy, makes the main form reload its server list. One window at a time, made on first
// request and freed when closed. Main thread only.
#include "SDK/AppPaths.h"
#include "ZUD/Shell/OptionContainer.h"
#include "platform/ui/CustomControl.h"
#include "platform/ui/Forms.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TAboutPicture;
class TBaseElement;
class TBaseVirtualTree;
class TCheckBox;
class TComboBox;
class TEdit;
class TIdleWatcher;
class TKYTEvents;
class TLabel;
class TPanel;
class TRadioButton;
class TSoundFileRow;
class TVoicePage;
class TVoiceVolume;
class TVoiceVolumeBlock;
class TWinControl;
class TServerListView;
class TServersOptions;
class TVirtualStringTree;
class TWTButton;
struct TMessage;
struct TVirtualNode;

// The item values by which callers ask for a page are TFormParamsSet (SDK/AppPaths.h).

// The display forms of a user's name and the computer kinds, as the combos list them.
struct TParamsNamedValue
{
    const char *Caption;
    const char *Ident;
};
const std::vector<TParamsNamedValue> &DisplayUserNameForms();
const std::vector<TParamsNamedValue> &UserDesktopPCTypes();
// The index of the first form whose caption or identifier equals aText exactly; aDefault for
// a blank text or one that names none.
int StrToDisplayUserNameType(const QString &aText, int aDefault);
int StrToUserDesktopPCType(const QString &aText, int aDefault);

// An option (a check box) with member options: changed when it or any member is.
class TGroupOption : public TOption
{
public:
    using TOption::TOption;
    bool GetIsOptionChanged() override;
    void AddMember(TOption *aOption) { FGroupObj.push_back(aOption); }
    const std::vector<TOption *> &Members() const { return FGroupObj; }

private:
    std::vector<TOption *> FGroupObj;
};

// A combo (tag 1) that shows a stored caption or identifier of aValues as its caption; a
// text that names none shows aDefault's caption; a form the combo does not list selects
// nothing. Another tag: the plain combo option.
class TNamedComboOption : public TOption
{
public:
    TNamedComboOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName, const QString &aDefValue,
                      TControl *aControl, const std::vector<TParamsNamedValue> &aValues, int aDefault);
    void SetValueNow(const QString &aValue) override;

private:
    const std::vector<TParamsNamedValue> &FValues;
    int FDefault;
};

// The contact list's display form of a person ("ChContactUserName"): a text that names no form
// shows form 2.
class TDisplayUserNameOption : public TNamedComboOption
{
public:
    TDisplayUserNameOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName,
                           const QString &aDefValue, TControl *aControl);
};

// The kind of this computer ("ChUserDesktopTypeName"): a text that names no kind shows kind 0.
class TUserDesktopTypeOption : public TNamedComboOption
{
public:
    TUserDesktopTypeOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName,
                           const QString &aDefValue, TControl *aControl);
};

// The proxy password: kept in the secret keeper beside the settings file, never in the file.
class TProxyPasswordOption : public TOption
{
public:
    using TOption::TOption;
    bool StoreToIni(TIniFile *aIni, QString &aError) override;
    void LoadFromIni(TIniFile *aIni) override;
};

// The program's start at the user's sign-in to the desktop: an XDG autostart entry in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
QString AutostartEntryPath();
// One argument of an entry's Exec line by the desktop-entry rules: quoted when it holds a
// reserved character (with '"', '`', '$' and '\' escaped inside), '%' doubled, and every
// backslash doubled again for the file's string escapes.
QString DesktopExecArgument(const QString &aArgument);
// Whether the entry exists, is not hidden and starts aProgram.
bool AutostartEnabled(const QString &aProgram);
// Writes the entry for aProgram (true) or removes it (false); raises on a failed write.
void SetAutostartEnabled(bool aOn, const QString &aProgram);

// "AllowRunAtSturtup": its value is the autostart entry's presence, never the file's text.
class TAutorunOption : public TOption
{
public:
    using TOption::TOption;
    bool StoreToIni(TIniFile *aIni, QString &aError) override;
    void LoadFromIni(TIniFile *aIni) override;
    // The program the entry starts (the running program's file unless a test sets it).
    QString ProgramPath;
};

// A group of radio buttons (those directly in aContainer when made): the value is the tag of
// the first checked one, else the default; a value checks the first button with that tag.
class TRadioOption : public TOption
{
public:
    TRadioOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName, const QString &aDefValue,
                 TWinControl *aContainer);
    QString GetValueNow() override;
    void SetValueNow(const QString &aValue) override;
    void LinkControl() override;

private:
    std::vector<TRadioButton *> FArrRadioButtons;
};

// "Сохранить пароль" and the password edit: the edit shows 25 asterisks until the user types;
// the state is the saved-account answer for the active account. Storing checks the typed
// password on the server for that account, which then keeps or forgets it; a refusal clears
// the box and is the store's error.
class TSavePWDOption : public TOption
{
public:
    TSavePWDOption(TOptionContainer *aOwner, TCheckBox *aCheckBox, TEdit *aEdit);
    bool StoreToIni(TIniFile *aIni, QString &aError) override;
    bool GetIsOptionChanged() override;
    void LoadFromIni(TIniFile *aIni) override;
    static QString Asterisks() { return QString(25, QLatin1Char('*')); }
    TEdit *Edit() const { return FEdit; }
    // Whether an account is active, whether it is saved (the sign-in's answer), and the
    // check on the server (false with the error text); the window fills them in.
    std::function<bool()> HasAccount;
    std::function<bool()> IsSaved;
    std::function<bool(const QString &aPassword, bool aSave, QString &aError)> CheckPassword;

private:
    TCheckBox *FCheckBox;
    TEdit *FEdit;
    bool FSavePasswd = false;
    QString FLastStr;
};

// One row of the option tables: where the option lives, its control and its default.
enum TParamsControlKind
{
    pckCheck,
    pckEdit,
    pckCombo,      // the item index is stored
    pckComboText,  // the item text is stored (tag 1)
    pckDisplayName,
    pckDesktopType,
    pckPassword,
    pckAutorun,
    pckTrackBar,   // a track bar 0..100 with its value label ("80 %")
    pckColor,      // a colour panel; a click opens the colour dialog
    pckSoundFile,  // a caption panel with a sound file's path
    pckRadio       // radio buttons, tags 0, 1, ... in the order of Items
};

enum TParamsFile
{
    pfPublic,
    pfUser
};

struct TParamsOptionRow
{
    TFormParamsSet Page; // the page by its item value; shared files and sound by their key below
    const char *PageKey;
    TParamsFile File;
    const char *Section;
    const char *Key;
    const char *Caption;
    TParamsControlKind Kind;
    const char *Default;
    bool Hidden = false;
    bool Grey = false;       // shown grey for group 5789, else hidden
    int TerToolCatID = -1;   // announced with RM_TERMINAL_PARAMS_CHANGED when written
    const char *Items = nullptr; // combo items, '|' between them
    bool PublicFilesOnly = false; // added only while public folders are allowed and enabled
};
const std::vector<TParamsOptionRow> &ParamsOptionRows();
// A row's default: its table text, or for the colours the colour in force now and for the
// sound files the built-in sound.
QString ParamsRowDefault(const TParamsOptionRow &aRow);
// One of the five idle options (time, interval, lock, not-available time and interval).
bool IsAutoAwayKey(const QString &aKey);

// A horizontal track bar: the position follows a click or a drag on it and the arrow, Home,
// End and page keys; every change of position reaches OnChange.
class TParamsTrackBar : public TCustomControl
{
public:
    explicit TParamsTrackBar(TComponent *aOwner = nullptr);
    Integer Position() const { return FPosition; }
    void SetPosition(Integer aValue);
    Integer Min = 0;
    Integer Max = 100;
    TNotifyEvent OnChange;

protected:
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;

private:
    Integer PositionAt(Integer aX) const;
    Integer FPosition = 0;
};

// The option of a track bar: the position as a decimal; an unreadable text shows aDefault's.
class TTrackBarOption : public TOption
{
public:
    TTrackBarOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName, const QString &aDefValue,
                    TParamsTrackBar *aBar);
    QString GetValueNow() override;
    void SetValueNow(const QString &aValue) override;
    void LinkControl() override;

private:
    TParamsTrackBar *FBar;
};

// Lays the visible children of aContainer out in rows from top to bottom, keeping their left
// edges: children that overlap vertically (by their first places) share a row, each placed
// 8/11 of the row's spare height below the row's top; rows are 8 pixels apart, the first
// aTop below the container's top. A first child that is a picture, or that sits less than 4
// pixels from the top of a group box, stays and the rows start 8 pixels below it. Group boxes
// among the children are laid out first (margins 20 and 8) and take their rows' height.
// Answers the height the rows take with aBottom below the last.
int CompactLayout(TWinControl *aContainer, int aTop, int aBottom);

// The group id for which the grey-rule controls are shown (greyed).
constexpr Integer kParamsGreyGroupID = 5789;

// What the window is made for: the two files and the signed-in user's kind.
struct TParamsSetup
{
    QString PublicIni;
    QString UserIni;
    bool Demo = true;
    Integer UserGroupID = 0;
    // The sign-in's account container (the saved-password option checks against it).
    class TRegContainer *Registration = nullptr;
    // Run after a change of servers or proxy was written (the main form's server reload).
    std::function<void()> ReloadServers;
    // Run for every option written, after the window's own action on the live objects it
    // reaches (the contacts window, its list, the users catalogue, the session): the program
    // applies the options of its message manager and history window here.
    std::function<void(const QString &aKey, const QString &aValue)> OptionSaved;
    // Whether the web settings page of an element is known (1); aAsk starts the request when
    // it is not (the window hears RM_ELEMENT_EXPROPERTY_CHANGED when it comes).
    std::function<Integer(TBaseElement *aElement, bool aAsk)> ElementEditPage;
    // Whether public folders are both allowed and enabled (false without their controller).
    bool PublicFilesOn = false;
    // Whether a phone controller exists and allows the phone (unset: none). Asked at creation
    // and on RM_USER_CHANGED and RM_PHONE_ALLOWED_CHANGED: the voice pages go while it is false.
    std::function<bool()> PhoneAllowed;
    // The program's idle watcher (unset or nullptr: none). The five idle options are written
    // to it; while the organisation fixes them they show its values and are not written.
    std::function<TIdleWatcher *()> AutoAway;
    // The phone's volume control, shown and changed on the voice page (unset: the page's
    // volume lines stay grey).
    std::shared_ptr<TVoiceVolume> Volume;
};

class TFormKYTParams : public TForm
{
public:
    explicit TFormKYTParams(const TParamsSetup &aSetup, TComponent *aOwner = nullptr);
    ~TFormKYTParams() override;

    // Selects the page with item value aItemValue (no change when none has it), shows the
    // window and brings it forward. The value 1 addresses hidden tabs and changes nothing.
    void GoOnTop(Integer aItemValue, Integer aTagPage);
    // Writes the changed options and applies them; false when a write failed (its error shown).
    bool ApplyParams();
    // The page captions of the tree in its order (a child after its parent).
    QStringList PageCaptions() const;
    QString CurrentPageCaption() const;
    // Selects a page by its node's caption (for pages whose item value is 0).
    void SelectPage(const QString &aCaption);
    // The page shown for a caption (nullptr: no such node).
    TPanel *PageOf(const QString &aCaption) const;
    // The tree row's rectangle of a caption's node, in the tree's client coordinates.
    TRect PageNodeRect(const QString &aCaption) const;

    TOptionContainer *PublicOptions() const { return FOptionContainerPublic.get(); }
    TOptionContainer *UserOptions() const { return FOptionContainerUser.get(); }
    // The control bound to a key of either file (nullptr: none).
    TControl *ControlOf(const QString &aKey) const;

    TVirtualStringTree *Tree() const { return FTree; }
    TWTButton *BtnOK() const { return FBtnOK; }
    TWTButton *BtnApply() const { return FBtnApply; }
    TWTButton *BtnCancel() const { return FBtnCancel; }
    TServerListView *ServerList() const { return FServerList; }
    TWTButton *ServerAdd() const { return FServerAdd; }
    TPanel *ServerGroup() const { return FServerGroup; }
    // The update labels and button of the "О программе" page, from the updater's answer.
    void RefreshUpdateInfo();
    TLabel *UpdateLabel() const { return FUpdateLabel; }
    TLabel *VersionLabel() const { return FVersionLabel; }
    TAboutPicture *Logo() const { return FLogo; }
    TWTButton *UpdateButton() const { return FUpdateButton; }
    // The version text of the program file ("v." prefix removed); tests set it.
    QString VersionText;
    // Where the last error box's text went (tests read it; the box is shown too).
    QString LastError;
    // Shows the error box (tests replace it).
    std::function<void(const QString &)> ShowError;
    // Shows an information box (tests replace it).
    std::function<void(const QString &)> ShowInfo;
    // A Yes/No question; true for Yes (tests replace it).
    std::function<bool(const QString &)> AskYesNo;
    // The colour dialog on aColor; true when one was chosen (tests replace it).
    std::function<bool(TColor &aColor)> PickColor;
    // The comment prompt of the log report; true when confirmed (tests replace it).
    std::function<bool(QString &aComment)> AskLogComment;
    // Sends the log (tests replace it).
    std::function<void()> SendLog;
    // The colour panels of the colours page, and its defaults button.
    TControl *ColorPanel(const QString &aKey) const { return ControlOf(aKey); }
    TWTButton *ColorDefaults() const { return FColorDefaults; }
    // The log report's link, the transparency value labels.
    TLabel *LogLink() const { return FLogLink; }
    TLabel *ValueLabel(const QString &aKey) const;
    // The height a page's visible controls take with the bottom margin (0: no such node).
    int PageContentHeight(const QString &aCaption) const;
    // The form takes the tallest page plus the button panel plus 10 pixels, at least
    // 554 by 400 pixels (at 96 dpi) beside the page tree.
    void FitToTallestPage();
    TPanel *ButtonPanel() const { return FButtons; }
    // The row of a sound file's key (its path panel is the key's control); nullptr: none.
    TSoundFileRow *SoundFileRow(const QString &aKey) const;
    TSavePWDOption *SavePwdOption() const { return FSavePwdOpt; }
    // The links to the user's and his organisation's web settings (hidden while unknown).
    TLabel *MySettingsLink() const { return FMySettings; }
    TLabel *OrgSettingsLink() const { return FOrgSettings; }
    void UpdateMySettingsLinks();
    // The two sound switches set from outside (the contacts window's sound button).
    void SyncSounds(bool aOn);
    // The device combos, tests and handset controls of the voice pages.
    TVoicePage *VoicePage() const { return FVoicePage; }
    // The phone's volume lines of the voice page (nullptr without a voice page).
    TVoiceVolumeBlock *VolumeBlock() const { return FVolumeBlock; }
    // Removes the voice node and its handset child when the phone is not allowed (no way
    // back while the window lives); a selected voice page gives way to the page before it.
    void UpdateVoiceNode();

protected:
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void WndProc(TMessage &aMessage) override;

private:
    struct TPage
    {
        QString Caption;
        TFormParamsSet ItemValue;
        QString Key;
        int Parent;
        TPanel *Panel = nullptr;
        TVirtualNode *Node = nullptr;
        int NextTop = 8;
    };

    void BuildPages();
    void BuildOptions();
    // The idle options while the organisation fixes them: the watcher's values, greyed.
    // Check boxes that enable other rows, and the shared-folder path, tell OnEvent.
    void HookDependentControl(const TParamsOptionRow &aRow, TControl *aControl);
    void ShowLockedAutoAway(TControl *aControl, const QString &aKey, const TIdleWatcher &aWatcher);
    void ApplySavedAutoAway(const QString &aKey, const QString &aValue);
    void BuildServersPage(TPage &aPage);
    void BuildAboutPage(TPage &aPage);
    void OnUpdateClick(TComponent *aSender);
    TControl *AddRowControl(TPage &aPage, const TParamsOptionRow &aRow, bool aShown, TOptionContainer *aOptions);
    void MakeDialogHooks();
    TLabel *AddRowLabel(TPage &aPage, const TParamsOptionRow &aRow, const QString &aCaption, int aLeft, int aTop);
    TControl *AddRadioRowControl(TPage &aPage, const TParamsOptionRow &aRow, const QString &caption, int left);
    TControl *AddFieldRowControl(TPage &aPage, const TParamsOptionRow &aRow, const QString &caption, int left);
    TPage *FindPage(TFormParamsSet aItemValue, const QString &aKey);
    void ShowPage(TPage *aPage);
    void OnTreeFocusChanged(TBaseVirtualTree *aSender, TVirtualNode *aNode, int aColumn);
    void OnOptionChanged(TComponent *aSender);
    void OnEvent(TComponent *aSender);
    void UpdateDependent();
    void OnButton(TComponent *aSender);
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void LayoutButtons();
    void OnOptionSaved(TOption *aOption);
    void ApplySaved(const QString &aKey, const QString &aValue);
    void AskRenameBack();
    void OnColorPanelClick(TComponent *aSender);
    void OnColorDefaultsClick(TComponent *aSender);
    void OnLogLinkClick(TComponent *aSender);
    void BuildColorsPage(TPage &aPage);
    void BuildMySettingsLinks(TPage &aPage);
    void BuildSavePasswordPage(TPage &aPage);
    void BuildVoiceDevices(TPage &aPage);
    void PlaceHandsetControls(TPage &aPage);
    void BuildVoiceVolume(TPage &aPage);
    void OnMySettingsClick(TComponent *aSender);

    TParamsSetup FSetup;
    std::unique_ptr<TOptionContainer> FOptionContainerPublic;
    std::unique_ptr<TOptionContainer> FOptionContainerUser;
    std::unique_ptr<TKYTEvents> FKytEvents;
    TGroupOption *FProxyOpt = nullptr;
    TGroupOption *FProxyAuthOpt = nullptr;
    TOption *FAutoKYTServers = nullptr;
    TServersOptions *FKYTSrvOpt = nullptr;
    std::vector<TPage> FPages;
    TPage *FCurrent = nullptr;
    TVirtualStringTree *FTree = nullptr;
    TPanel *FPageHost = nullptr;
    TPanel *FButtons = nullptr;
    TWTButton *FBtnOK = nullptr;
    TWTButton *FBtnApply = nullptr;
    TWTButton *FBtnCancel = nullptr;
    TServerListView *FServerList = nullptr;
    TWTButton *FServerAdd = nullptr;
    TWTButton *FServerEdit = nullptr;
    TWTButton *FServerDel = nullptr;
    TPanel *FServerGroup = nullptr;
    std::map<QString, TLabel *> FLabels;
    // Controls of rows that have no option (the fixed idle settings).
    std::map<QString, TControl *> FUnboundControls;
    TAboutPicture *FLogo = nullptr;
    TLabel *FVersionLabel = nullptr;
    TLabel *FUpdateLabel = nullptr;
    TWTButton *FUpdateButton = nullptr;
    bool FUpdateCheckWaiting = false;
    // Placed in the middle of the work area when first shown (not at the screen's corner).
    bool FPlaced = false;
    TWTButton *FColorDefaults = nullptr;
    TLabel *FLogLink = nullptr;
    TSavePWDOption *FSavePwdOpt = nullptr;
    TLabel *FMySettings = nullptr;
    TLabel *FOrgSettings = nullptr;
    TBaseElement *FMySettingsElement = nullptr;
    TBaseElement *FOrgSettingsElement = nullptr;
    std::map<QString, TLabel *> FValueLabels;
    std::map<QString, TSoundFileRow *> FSoundFileRows;
    TVoicePage *FVoicePage = nullptr;
    TVoiceVolumeBlock *FVolumeBlock = nullptr;
};


// The message the updater posts to the window when a version check it started has ended.
constexpr UINT kParamsVersionChecked = WM_USER + 1013;

// The open window (nullptr: none).
TFormKYTParams *FindParamsForm();
// Refreshes the open window's update labels; nothing without a window.
void RefreshParamsFormUpdateInfo();
// Makes the window on first use with aSetup, then GoOnTop(aItemValue, aTagPage).
TFormKYTParams *ShowParamsForm(const TParamsSetup &aSetup, Integer aItemValue, Integer aTagPage);
// Closes the open window; the pointer is cleared even when closing fails.
void CloseParamsForm();
// The contacts window switched the sounds on or off: the open window's two sound switches
// show it, as stored and as shown; nothing without a window or a profile.
void SyncParamsFormSounds(bool aOn);
