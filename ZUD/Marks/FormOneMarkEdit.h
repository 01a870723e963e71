#pragma once
// The mark editor: a top-level window in which the user reads and edits one of his marks:
// the text, the flag colour (a drop-down of the five colours) and the reminder (the reminder
// picker, in UTC, without a text). It reads the mark tables directly and changes them only
// through the marks controller's routines, so every change travels to the user's other
// machines. A window frees itself when closed; opening a mark that a window already shows
// brings that window to the front. Main thread only.
#include "ZUD/UIServices/BaseForm.h"
#include "platform/ui/ExtCtrls.h"

#include <QString>

#include <memory>
#include <vector>

class TFormIconChanger;
class TKYTEvents;
class TPopupMenu;
class TReminderCmp;
class TWTRichEdit;
class TWTSpeedButton;
class TLabel;
class TTimer;
class TBaseElement;

// The five flag colours of a mark: caption and picture of the flag picker's rows (codes 0..4).
QString MarkFlagCaption(Integer aColor);
QString MarkFlagPickerImage(Integer aColor);

// Loading states of an editor.
constexpr Integer kMarkStateNone = 0;
constexpr Integer kMarkStateLoaded = 3;
constexpr Integer kMarkStateDeleted = 10;

// The editor of one mark version (the current one, or an archived one read-only).
class TRFEditMark : public TPanel
{
public:
    explicit TRFEditMark(TComponent *aOwner);
    ~TRFEditMark() override;

    void SetMark(Integer aMarkID, Integer aDateArhib);
    // Reads the version from the tables; a reload keeps unsaved text.
    void Load(bool aReload);
    // State 3, the current version, and the text changed since the last load or save.
    bool NeedSave() const;
    // Stores the text, colour and reminder when NeedSave.
    void Save();
    // The text to store: the edit's plain text with "\n" line ends.
    QString GetCurrentText() const;
    bool getIsPreview() const { return FMarkDateArhib != 0; }
    QString getMarkCaption() const;
    // A choice of the flag picker (the row's code), as a click on it does.
    void ChooseFlag(Integer aColor);

    Integer MarkState() const { return FMarkState; }
    Integer MarkID() const { return FMarkID; }
    Integer MarkSerID() const { return FMarkSerID; }
    Integer MarkNumID() const { return FMarkNumID; }
    Integer MarkFlag() const { return FMarkFlag; }
    Cardinal MarkDateRemind() const { return FMarkDateRemind; }
    Integer MarkDateArhib() const { return FMarkDateArhib; }
    TWTRichEdit *RichEdit() const { return FRichEdit; }
    TWTSpeedButton *BtnFlag() const { return FBtnFlag; }
    TWTSpeedButton *BtnRemind() const { return FBtnRemind; }
    TWTSpeedButton *BtnSave() const { return FBtnSave; }
    TWTSpeedButton *BtnSearch() const { return FBtnSearch; }
    TPanel *PanelCancelRemind() const { return FPanelCancelRemind; }
    TReminderCmp *ReminderCmp() const { return FReminderCmp.get(); }
    TPopupMenu *FlagMenu() const { return FFlagMenu.get(); }
    TWTSpeedButton *BtnMenu() const { return FBtnMenu; }
    TPopupMenu *WindowMenu() const { return FWindowMenu.get(); }
    TWTSpeedButton *BtnShowAllMarks() const { return FBtnShowAllMarks; }
    // The folder path after the header's buttons, root first (the "/" between them left out).
    const std::vector<TWTSpeedButton *> &PathButtons() const { return FPathButtons; }
    // The auto-save timer (runs while a typed change waits and the idle watcher exists).
    TTimer *TimerAutoSave() const { return FTimerAutoSave.get(); }
    // One tick of it: saves when the user has been idle for 5 minutes or more.
    void AutoSaveTick(TComponent *aSender = nullptr);
    // Told after each load and save (the window's caption and icon follow).
    TNotifyEvent OnMarkInfoChanged;

private:
    void BuildHeader();
    void UpdateFlagButton();
    void UpdateSaveButton();
    void FlagItemClick(TComponent *aSender);
    void ReminderChanged(TComponent *aSender);
    void ReminderBlinkChanged(TComponent *aSender);
    void CancelRemindClick(TComponent *aSender);
    void TextChanged(TComponent *aSender);
    void SaveClick(TComponent *aSender);
    void SearchClick(TComponent *aSender);
    void WindowMenuPopup(TComponent *aSender);
    void ArchiveItemClick(TComponent *aSender);
    void DeleteClick(TComponent *aSender);
    void ShowAllMarksClick(TComponent *aSender);
    void PathButtonClick(TComponent *aSender);
    void RebuildFolderPath();
    void ClearFolderPath();
    void EditKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift, bool &aHandled);
    void LoadText(const QString &aText);
    bool AskLoadOtherVersion();
    void MarkInfoChanged();

    Integer FMarkState = kMarkStateNone;
    Integer FMarkID = 0;
    Integer FMarkSerID = 0;
    Integer FMarkNumID = 0;
    Integer FMarkFlag = -1;
    Integer FMarkFolderID = 0;
    Cardinal FMarkDateRemind = 0;
    Integer FMarkDateArhib = 0;
    QString FMarkLastMsgInDB;
    Integer FUpdateCount = 0;
    std::unique_ptr<TReminderCmp> FReminderCmp;
    std::unique_ptr<TPopupMenu> FFlagMenu;
    std::unique_ptr<TPopupMenu> FWindowMenu;
    std::unique_ptr<TTimer> FTimerAutoSave;
    TWTSpeedButton *FBtnMenu = nullptr;
    TWTSpeedButton *FBtnShowAllMarks = nullptr;
    Integer FMarkCatID = 0;
    Integer FMarkElID = 0;
    std::vector<TWTSpeedButton *> FPathButtons;
    std::vector<TWTSpeedButton *> FPathControls; // the path buttons and the "/" between them
    std::vector<TBaseElement *> FPathElements;
    TPanel *FHeader = nullptr;
    TWTSpeedButton *FBtnFlag = nullptr;
    TWTSpeedButton *FBtnRemind = nullptr;
    TWTSpeedButton *FBtnSave = nullptr;
    TWTSpeedButton *FBtnSearch = nullptr;
    TPanel *FPanelCancelRemind = nullptr;
    TLabel *FLabelRemind = nullptr;
    TWTSpeedButton *FBtnCancelRemind = nullptr;
    TWTRichEdit *FRichEdit = nullptr;
    TLifetime FLifetime;
};

class TFormOneMarkEdit : public TBaseForm
{
public:
    explicit TFormOneMarkEdit(TComponent *aOwner = nullptr);
    ~TFormOneMarkEdit() override;

    TRFEditMark *RFControl() const { return FRFControl; }
    // Restores a minimised window and brings it to the front, or shows it.
    void GoOnTop();
    // Caption (and icon) from the editor.
    void UpdateFormIcon(TComponent *aSender = nullptr);
    bool CloseQuery() override;

private:
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void FormClose(TComponent *aSender, TCloseAction &aAction);

    TRFEditMark *FRFControl = nullptr;
    TFormIconChanger *FFormIconChanger = nullptr; // a component of the form
    std::unique_ptr<TKYTEvents> FKytEvents;
    bool FImagesAcquired = false;
    TLifetime FLifetime;
};

// Shows the mark (or its archived version) in its window, made when none shows it, and
// records the opening; the window, nullptr without an open history database.
TFormOneMarkEdit *OpenMarkEditor(Integer aMarkID, Integer aDateArchiveOr0);
// The increment id of the mark with these server ids opened as above; nullptr (logged) when
// no row has them.
TFormOneMarkEdit *OpenFormEditMarkWith(Integer aSerID, Integer aNumID);
// Every editor of that mark (every editor for 0) reads its mark again.
void RefreshMarkEditors(Integer aMarkID);
// The mark windows open now.
std::vector<TFormOneMarkEdit *> MarkEditorWindows();
