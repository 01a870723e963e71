#pragma once
// Every question, warning, error and short input a window puts before the user.
//
// One message form of our own (TMessageForm) serves two looks: the classic message form
// (icon, wrapped text, a centred row of buttons, the kind's caption as title) and the task
// look (the kind's caption as title, the text as the main instruction on a white field,
// buttons at the right of a grey strip). The task look is used unless the user asked for
// the old style (UseOldStyleDialogs), the caller forbids it, or the program is closing
// everything (TotalCloseCounter above 0: questions of a total close are plain forms).
//
// The functions are modal: each makes its form, shows it and frees it before it returns.
// Button texts, captions and the countdown are Russian. Lengths are 96-dpi values in
// TMessageFormLooks, scaled to the form's density when laid out.
#include "SDK/Controls/HookList.h"
#include "SDK/Controls/WTButton.h"
#include "platform/HookRegistration.h"
#include "platform/MainThread.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"

#include <exception>
#include <functional>
#include <vector>

class THookComponent;
class TWTCheckBox;
class TFSEdit;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
constexpr int kMsgDlgButtonCount = 12;
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons MsgDlgBtn(TMsgDlgBtn aButton) { return 1u << aButton; }
constexpr TMsgDlgButtons mbOKOnly = 1u << mbOK;
constexpr TMsgDlgButtons mbYesNo = (1u << mbYes) | (1u << mbNo);
constexpr TMsgDlgButtons mbOKCancel = (1u << mbOK) | (1u << mbCancel);
constexpr TMsgDlgButtons mbYesNoCancel = (1u << mbYes) | (1u << mbNo) | (1u << mbCancel);

// The title of a kind; empty for the custom kind, which takes the program's title.
QString MsgDlgCaption(TMsgDlgType aType);
// What the user reads on a button, and the modal result it gives.
QString MsgDlgButtonCaption(TMsgDlgBtn aButton);
// The same on the plain message form, whose OK is spelt "ОК" in Cyrillic letters.
QString MsgFormButtonCaption(TMsgDlgBtn aButton);
TModalResult MsgDlgButtonResult(TMsgDlgBtn aButton);
// The result of the default button of a set: Yes, else Retry, else OK (which may match no
// button of the set: then the first button is the default).
TModalResult MsgDlgDefaultResult(TMsgDlgButtons aButtons);
// The title a dialog of the kind shows: the kind's caption, or for the custom kind the main
// form's caption, else the program's title.
QString MsgDlgTitle(TMsgDlgType aType);

// Set from the user's setting "ModalDialogsOldStyle": message dialogs never take the task
// look. Main thread only.
bool &UseOldStyleDialogs(); // the controls set's
// Raised while the program closes every window (and lowered after); while above zero no
// task look is used. Main thread only.
Integer &TotalCloseCounter(); // the controls set's
// Whether the task look can be shown here: always, it is a form of our own.
bool IsTaskDialogAvailable();

struct TMessageFormLooks
{
    TColor Background = clBtnFace;
    // The task look: the white field of the instruction and the grey strip of the buttons.
    TColor TaskField = clWindow;
    TColor TaskStrip = clBtnFace;
    TColor TaskStripLine = 0xDFDFDF;
    TColor InstructionColor = 0x993300;
    // The instruction's font against the body font, in percent.
    Integer InstructionScale = 125;
    QString FontName = QStringLiteral("Open Sans");
    Integer FontHeight = -12;
    // 96-dpi lengths.
    Integer Margin = 12;
    Integer IconSize = 32;
    Integer IconTextSpace = 12;
    // The text wraps at this width.
    Integer TextMaxWidth = 360;
    Integer TextButtonsSpace = 20;
    Integer ButtonWidth = 80;
    Integer ButtonHeight = 26;
    Integer ButtonPadding = 12;
    Integer ButtonSpace = 8;
    Integer StripPadding = 10;
    Integer MinClientWidth = 240;
    // The check box stands this far above the buttons.
    Integer CheckBoxSpace = 8;
    // The icons: a filled round (triangle for a warning) with a white sign.
    TColor WarningIcon = 0x00B8F5;
    TColor WarningSign = clBlack;
    TColor ErrorIcon = 0x2B39E0;
    TColor InformationIcon = 0xD77800;
    TColor QuestionIcon = 0xD77800;
    TColor IconSign = clWhite;
};
const TMessageFormLooks &MessageFormLooks();

// The wrapped text of a message form (the platform label draws one line).
class TMessageLabel : public TLabel
{
public:
    explicit TMessageLabel(TComponent *aOwner = nullptr);
    // The height the text needs at aWidth, and its widest line (device pixels).
    TSize MeasureText(Integer aMaxWidth);

protected:
    void Paint() override;
};

// The picture of the kind at the left of the text.
class TMessageIcon : public TGraphicControl
{
public:
    explicit TMessageIcon(TComponent *aOwner = nullptr);
    TMsgDlgType Kind = mtInformation;

protected:
    void Paint() override;
};

class TMessageForm : public TForm
{
public:
    TMessageForm(const QString &aText, TMsgDlgType aType, TMsgDlgButtons aButtons, bool aTaskLook);

    // Lays the form out at its density: icon, wrapped text, the check box and the buttons,
    // the client size to fit.
    void Arrange();
    TMsgDlgType Kind() const { return FKind; }
    bool TaskLook() const { return FTaskLook; }
    TMessageLabel *Message() const { return FMessage; }
    TMessageIcon *IconControl() const { return FIcon; }
    const std::vector<TWTButton *> &Buttons() const { return FButtons; }
    TWTButton *FindButton(TModalResult aResult) const;
    TWTButton *DefaultButton() const;
    // Adds the "do not show again" check box above the first button.
    TWTCheckBox *AddCheckBox(const QString &aCaption, bool aChecked);
    TWTCheckBox *CheckBox() const { return FCheckBox; }

protected:
    void DoShow() override;
    void Resize() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;

private:
    Integer Px(Integer aValue96) const;
    // Places the row of buttons (and the check box over the first one) for the client size.
    void PlaceButtons();
    TMsgDlgType FKind;
    bool FTaskLook;
    TMessageIcon *FIcon = nullptr;
    TMessageLabel *FMessage = nullptr;
    TControl *FStrip = nullptr;
    TWTCheckBox *FCheckBox = nullptr;
    std::vector<TWTButton *> FButtons;
    bool FArranging = false;
};

// Counts a message form down: its label shows the time left, and when the time is up the
// form gets the default result. The ticks come from the platform timer; tests call Tick.
class TAutoCloseTimer : public TTimer
{
public:
    explicit TAutoCloseTimer(TComponent *aOwner);
    void Init(TLabel *aNotifyLabel, Cardinal aTotalInterv, Cardinal aDeltaNotify);
    // The label reads its first text followed by the seconds left ("13 с").
    void SetCurrentTime();
    // One tick of the countdown (what the timer does when its interval has passed).
    void Tick();
    Cardinal TimeLeft() const { return FInitialInterval; }
    TModalResult DefModalResult = mrOk;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    QString FInitialLabelText;
    TLabel *FNotifyLabel = nullptr;
    Cardinal FDeltaNotify = 1000;
    Cardinal FInitialInterval = 0;
};

// The dialog functions. aOwner (may be null) is the form the dialog is centred over and
// tied to.
TModalResult ShowMessageDlgEx(TCustomForm *aOwner, const QString &aText, TMsgDlgType aType, TMsgDlgButtons aButtons,
                              bool aStayOnTop, bool aTaskDialogAllowed);
TModalResult ShowMessageDlgOnControl(TControl *aOwner, const QString &aText, TMsgDlgType aType, TMsgDlgButtons aButtons);
void ShowWarningMessage(TControl *aControl, const QString &aText);
// Logs the exception first, then shows the message as an error.
TModalResult ShowExceptionMessage(const QString &aLogText, const std::exception_ptr &aError, TComponent *aSender,
                                  TControl *aOwner, const QString &aText);
TModalResult ShowMessageDlgAutoClose(TCustomForm *aOwner, const QString &aText, TMsgDlgType aType,
                                     TMsgDlgButtons aButtons, Cardinal aTotalTimeMs, TModalResult aDefaultResult);
// aChecked holds the box's state before and after; an empty aOkCaption keeps "OK".
TModalResult ShowMessageDlgWithCheckBox(TCustomForm *aOwner, const QString &aText, const QString &aCheckCaption,
                                        TMsgDlgType aType, TMsgDlgButtons aButtons, bool &aChecked,
                                        const QString &aOkCaption);
// One line of input, at most 255 characters; true (and the entry in aText) on OK.
bool InputQueryEx(TCustomForm *aOwner, const QString &aCaption, const QString &aPrompt, QString &aText);
// Several lines; aMaxLength 0 allows any length; aFitOwnerWidth makes the dialog as wide as
// the owner's client area.
bool InputQueryMemo(TCustomForm *aOwner, const QString &aCaption, const QString &aPrompt, const QString &aHint,
                    QString &aText, Integer aMaxLength, bool aFitOwnerWidth);

// The forms the functions show (the caller frees them), centred over the owner: the one
// ShowMessageDlgEx shows, the classic message form, the counting-down form (its timer not
// started), and the two input forms (their input control is named "Edit" or "Memo").
TMessageForm *CreateMessageDlgForm(TCustomForm *aOwner, const QString &aText, TMsgDlgType aType, TMsgDlgButtons aButtons,
                                   bool aStayOnTop, bool aTaskDialogAllowed);
// Asks where to save an export as a text file: a save dialog named aDialogName (for the
// tests) over aDialogParent, opened in aFolder (the home folder when empty) on aFileName.
// aFolder keeps the folder chosen; aWrite writes the file, and a write that fails is told
// in an error box owned by aBoxOwner. Nothing happens when the user cancels.
void AskAndSaveTextExport(QWidget *aDialogParent, TCustomForm *aBoxOwner, const QString &aDialogName, const QString &aFilter,
                          QString &aFolder, const QString &aFileName, const std::function<bool(const QString &)> &aWrite);
TMessageForm *CreateMessageFormAutoClose(TCustomForm *aOwner, const QString &aText, TMsgDlgType aType,
                                         TMsgDlgButtons aButtons, Cardinal aTotalTimeMs, TModalResult aDefaultResult);
TForm *CreateInputQueryForm(TCustomForm *aOwner, const QString &aCaption, const QString &aPrompt, const QString &aText);
TForm *CreateInputQueryMemoForm(TCustomForm *aOwner, const QString &aCaption, const QString &aPrompt,
                                const QString &aHint, const QString &aText, Integer aMaxLength, bool aFitOwnerWidth);
TMessageForm *CreateMessageForm(TCustomForm *aOwner, const QString &aText, TMsgDlgType aType, TMsgDlgButtons aButtons);
TMessageForm *CreateMessageFormWithCheckBox(TCustomForm *aOwner, const QString &aText, const QString &aCheckCaption,
                                            TMsgDlgType aType, TMsgDlgButtons aButtons, bool aChecked);
// Gives the first button with the result a new caption, widening it and keeping the row
// centred; controls before it and check boxes after it move left with it.
void ReplaceButtonCaption(TCustomForm *aForm, TModalResult aResult, const QString &aCaption);
// The dialog base units of the canvas's font: the average letter width (of A..Z, a..z) and
// the text height.
TSize GetAverageCharWidth(TCanvas &aCanvas);

// The memo of the several-lines input: refuses characters beyond MaxLength (0: no limit).
class TInputMemo : public TMemo
{
public:
    using TMemo::TMemo;
    Integer MaxLength = 0;

protected:
    void KeyPress(QChar &aKey) override;
};

// Keeps a warning form in front of one owner form without blocking the rest of the
// program: the form shows modeless, centred over the owner, and whenever the owner moves
// or is activated the warning comes to the front again (flashing when activated). Owned by
// the form it serves.
class TTaskModalFormControl : public TComponent
{
public:
    explicit TTaskModalFormControl(TCustomForm *aMainForm);
    ~TTaskModalFormControl() override;

    // Shows aText as a warning with OK; OK closes it.
    void ShowWarning(const QString &aText);
    void CloseDialog();
    TCustomForm *DialogForm() const { return FDialogForm; }
    // Replaces the dialog (the previous one is freed) and shows the new one over the owner.
    void SetDialogForm(TCustomForm *aForm);
    bool AutoFreeWhenDlgClose() const { return FAutoFreeWhenDlgClose; }
    void SetAutoFreeWhenDlgClose(bool aValue) { FAutoFreeWhenDlgClose = aValue; }
    bool Active() const { return FActive; }
    // How often the dialog was brought to the front, and flashed, for the owner.
    Integer FrontCount() const { return FFrontCount; }
    Integer FlashCount() const { return FFlashCount; }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void Hook();
    void Unhook();
    void OwnerHook(THookComponent *aSender, TComponent *aOwner, Integer aCallID, TMessage &aMessage,
                   const TNextWndMethod &aNext);
    void DialogClose(TComponent *aSender, TCloseAction &aAction);
    void BringDialogToFront(bool aFlash);
    void FreeDialog();
    bool FActive = false;
    bool FAutoFreeWhenDlgClose = false;
    bool FOwnDlg = false;
    TCustomForm *FDialogForm = nullptr;
    // The dialog's OnClose while it is ours; not written back once the dialog has gone.
    THookRegistration FDialogCloseHook;
    TCustomForm *FOwnerForm = nullptr;
    Integer FFrontCount = 0;
    Integer FFlashCount = 0;
    TLifetime FLifetime;
};
