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
class TWTCustomTabs;
class TRFControl;
class TRFIPictureSlider;
class QImage;

// The five flag colours of a mark: caption and picture of the flag picker's rows (codes 0..4).
QString MarkFlagCaption(Integer aColor);
QString MarkFlagPickerImage(Integer aColor);

// Asked of a mark window's tab strip, passed straight to its window procedure: wParam a tab,
// the answer that tab's mark's reminder time (UTC Unix seconds), 0 when the tab has no editor.
constexpr UINT WM_MARKTAB_REMIND_DATE = WM_USER + 3040;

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
    // Stores the text, colour and reminder when NeedSave; false (the user told, the text
    // kept) when the mark is no longer there to take it.
    bool Save();
    // The text to store: the picture block the stored text began with, then the edit's
    // plain text with "\n" line ends.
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
    // The pictures of the mark under its text (hidden while there are none), and the view
    // that holds them.
    TRFIPictureSlider *ImagesPanel() const { return FImagesPanel; }
    TRFControl *ImagesView() const { return FImagesView; }
    // A picture pasted into the text: kept as a pending attachment of the mark's element
    // (TMarksDataServices::StoreMarkPicture) and shown under the text; false (logged) when
    // it could not be kept.
    bool PastePicture(const QImage &aImage);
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
    // Another stored version came while the editor was in the back with unsaved text.
    bool ReloadWhenActivate() const { return FReloadWhenActivate; }
    void ClearReloadWhenActivate() { FReloadWhenActivate = false; }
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
    void ModeClick(TComponent *aSender);
    void CloseAllTabsClick(TComponent *aSender);
    void DeleteClick(TComponent *aSender);
    void ShowAllMarksClick(TComponent *aSender);
    void PathButtonClick(TComponent *aSender);
    void RebuildFolderPath();
    void ClearFolderPath();
    void EditKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift, bool &aHandled);
    void LoadText(const QString &aText);
    // The picture block the text is stored with: as loaded, or the pictures' own when the
    // user changed them.
    QString CurrentAttachmentsBlock() const;
    void RichEditPaste(TComponent *aSender, TMessage &aMessage, bool &aDone);
    void ImagesChanged(TComponent *aSender);
    bool AskLoadOtherVersion();
    bool DeferOtherVersion();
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
    QString FAttachmentsBlock;
    Integer FUpdateCount = 0;
    bool FReloadWhenActivate = false;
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
    TRFControl *FImagesView = nullptr;
    TRFIPictureSlider *FImagesPanel = nullptr;
    TLifetime FLifetime;
};

class TFormOneMarkEdit : public TBaseForm
{
public:
    explicit TFormOneMarkEdit(TComponent *aOwner = nullptr);
    ~TFormOneMarkEdit() override;

    // The editor shown (the focused tab's).
    TRFEditMark *RFControl() const { return FRFControl; }
    // Restores a minimised window and brings it to the front, or shows it; the tab strip
    // shows in tab mode only.
    void GoOnTop();
    // The tab's caption and picture from its editor (aSender), and the window's caption and
    // icon from the editor shown.
    void UpdateFormIcon(TComponent *aSender = nullptr);
    bool CloseQuery() override;

    // --- tabs: one per mark version the window holds
    TWTCustomTabs *MarkTabs() const { return FMarkTabs; }
    // The tab of that version, made (with an editor that loads it) when missing; focused
    // when aSetActive.
    TRFEditMark *ensureTabByMarkID(Integer aMarkID, Integer aDateArchiveOr0, bool aSetActive);
    Integer getIndexOfMarkTab(Integer aMarkID, Integer aDateArchiveOr0) const;
    TRFEditMark *getRFControlByIndex(Integer aIndex) const;
    // The editors in tab order.
    std::vector<TRFEditMark *> Editors() const;
    // Takes an editor's tab away without a question (a deleted mark); the window closes
    // with its last tab.
    void RemoveEditor(TRFEditMark *aEditor);
    // One window with a tab per mark (true) or a window per mark: every mark window is
    // closed (unsaved text saved) and its marks opened again in the new mode.
    void setAllMarksInTabs(bool aValue);
    // Closes the window without keeping its tabs for the next window.
    void CloseAllTabs();
    // Not closing: a mark may be opened here.
    bool Usable() const { return !FClosing; }

private:
    friend TFormOneMarkEdit *OpenMarkEditor(Integer aMarkID, Integer aDateArchiveOr0);
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void FormClose(TComponent *aSender, TCloseAction &aAction);
    TRFEditMark *NewEditor();
    void TabFocusedChanged(TComponent *aSender);
    void CanCloseTab(TComponent *aSender, Integer aIndex, bool &aAllow);
    void EditorClosed(TRFEditMark *aEditor);

    TWTCustomTabs *FMarkTabs = nullptr;
    TRFEditMark *FRFControl = nullptr;
    bool FClosing = false;
    bool FIgnoreSaveTabsForNextSession = false;
    bool FSilentRemove = false;
    bool FOpening = false;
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
