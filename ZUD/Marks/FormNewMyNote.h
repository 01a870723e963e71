#pragma once
// The note editor: one top-level window per open note, with a formatting bar over the note's
// formatted text, the attention and reminder pickers, a size indicator and the buttons to
// save, delete and close. The text comes from the notes store (BBCode, or RTF for notes of
// the old format) and goes back as BBCode; the note's name follows its first line. An
// archived version of a note opens read-only in a window of its own. A window frees itself
// when closed. Main thread only.
#include "platform/HookRegistration.h"
#include "platform/MainThread.h"
#include "platform/ui/Forms.h"

#include <QString>

#include <vector>

class TAttentionOnCmp;
class TButton;
class TChooseColor;
class TComboBox;
class TControlNotepad;
class TFormIconChanger;
class TLabel;
class TNoteRichEdit;
class TOneNote;
class TPanel;
class TReminderCmp;
class TRTFPanel;
class TWTSpeedButton;
class TWTSplitButton;

// The longest text a note may be saved with (characters of BBCode).
constexpr Int64 kNoteMaxSize = 63897;

// The name a text gives its note: the first line (cut to 25 characters and "..." when longer
// than 28); aOldCaption when the text has a single line or starts with a line break.
QString NoteNameFromText(const QString &aText, const QString &aOldCaption);

// Where a new editor goes: the first free step of the cascade inside the desktop, else
// (40, 40). aTaken: the left-top corners of the open windows.
TPoint NoteEditorCascadePos(Integer aDeskWidth, Integer aDeskHeight, Integer aFormWidth, Integer aFormHeight,
                            const std::vector<TPoint> &aTaken);

// The toolbar colour of a note colour.
TColor NoteToolbarColor(Byte aColor);

class TFormNewMyNote : public TForm
{
public:
    explicit TFormNewMyNote(TComponent *aOwner);
    ~TFormNewMyNote() override;

    void InitForm(TOneNote *aNote, TControlNotepad *aNotes, bool aPreviewMode, Cardinal aArchDate);
    // Stores the text (only when changed, with aCheckNeedSave); false when the store failed.
    bool Save(bool aCheckNeedSave);
    // The note changed in the store: a newer version reloads (after a question when the
    // text holds edits), a deleted note closes the window.
    void NoteParamsChanged();
    void UpdateFormIcon();
    void GoOnTop();
    // Shows the editor minimized without taking the focus, for a reminder that came due.
    void ShowForReminder();
    bool OpenedForReminder() const { return FOpenedForReminder; }
    bool GetIsFormActive() const;
    // The text's name or BBCode differ from the note's.
    bool IsNoteChanged() const;
    // The size check of saving: false (the user told) above the limit.
    bool CheckSize();
    // Recomputes the size and the save button (what a pause after typing does).
    void UpdateSizeDisplay();

    TOneNote *Note() const;
    Cardinal NoteID() const { return FNoteID; }
    bool PreviewMode() const { return FPreviewMode; }
    Cardinal ArchDate() const { return FArchDate; }
    Int64 CurrentSize() const { return FCurrentSize; }
    TNoteRichEdit *RichEdit() const { return reRTFText; }
    TRTFPanel *RTFPanel() const { return FRTFPanel; }
    TPanel *ToolPanel() const { return BrdPTool; }
    TPanel *BottomPanel() const { return BPBottom; }
    // An archived version's read-only line over the text (none for the current version).
    TPanel *ReadOnlyPanel() const { return pnlReadOnly; }
    TWTSpeedButton *BoldButton() const { return sbBold; }
    TWTSpeedButton *ItalicButton() const { return sbItalic; }
    TWTSpeedButton *UnderlineButton() const { return sbUnderLine; }
    TWTSpeedButton *StrikeButton() const { return sbStrikeOut; }
    TWTSplitButton *FontColorButton() const { return sbFontColor; }
    TWTSplitButton *BgColorButton() const { return sbBgColor; }
    TChooseColor *FontColorPicker() const { return FFontColor; }
    TComboBox *FontSizeBox() const { return cFontSize; }
    TWTSpeedButton *SaveButton() const { return sbSave; }
    TWTSpeedButton *DeleteButton() const { return sbDelete; }
    TWTSpeedButton *AttentionButton() const { return sbAttentionOn; }
    TWTSpeedButton *RemindButton() const { return sbRemind; }
    TAttentionOnCmp *AttentionPicker() const { return FAttOnCmp; }
    TReminderCmp *ReminderPicker() const { return FReminderCmp; }
    TLabel *SizeLabel() const { return lSize; }
    TButton *OkButton() const { return bOk; }

protected:
    void Resize() override;

private:
    void HookTextLinksAndDrops();
    void BuildToolbar();
    void BuildBottom();
    void LoadContent();
    void TextChanged(TComponent *aSender);
    void TextEdited(TComponent *aSender);
    void SaveClick(bool aClose);
    void DeleteClick(TComponent *aSender);
    void EditorKey(TComponent *aSender, Word &aKey, TShiftState aShift);
    void AttentionChanged(TComponent *aSender);
    void ReminderChanged(TComponent *aSender);
    void FormCloseQuery(TComponent *aSender, bool &aCanClose);
    void FormClose(TComponent *aSender, TCloseAction &aAction);
    void FormActivate(TComponent *aSender);
    // Takes the note's due-reminder notice off the tray.
    void RemoveTrayReminder();
    void ToggleStyle(TWTSpeedButton *aButton);
    QString CurrentName() const;

    TPanel *BrdPTool = nullptr;
    TWTSpeedButton *sbBold = nullptr;
    TWTSpeedButton *sbItalic = nullptr;
    TWTSpeedButton *sbUnderLine = nullptr;
    TWTSpeedButton *sbStrikeOut = nullptr;
    TWTSplitButton *sbFontColor = nullptr;
    TWTSplitButton *sbBgColor = nullptr;
    TComboBox *cFontSize = nullptr;
    TWTSpeedButton *sbSave = nullptr;
    TWTSpeedButton *sbDelete = nullptr;
    TPanel *bpMsg = nullptr;
    // An archived version's line over its text: which version, and that it is read-only
    // (a desktop without a window manager shows no title).
    TPanel *pnlReadOnly = nullptr;
    TPanel *BPBottom = nullptr;
    TWTSpeedButton *sbAttentionOn = nullptr;
    TWTSpeedButton *sbRemind = nullptr;
    TLabel *lSize = nullptr;
    TButton *bOk = nullptr;
    TNoteRichEdit *reRTFText = nullptr;
    TRTFPanel *FRTFPanel = nullptr;
    TChooseColor *FFontColor = nullptr;
    TChooseColor *FBgColor = nullptr;
    TAttentionOnCmp *FAttOnCmp = nullptr;
    TReminderCmp *FReminderCmp = nullptr;
    TFormIconChanger *FFormIconChanger = nullptr;
    TControlNotepad *FNotes = nullptr;
    Cardinal FNoteID = 0;
    bool FPreviewMode = false;
    // While the pickers are filled from the notes, their changes are not written back.
    bool FLoadingPickers = false;
    Cardinal FArchDate = 0;
    bool FCloseFormAfterSave = false;
    Int64 FCurrentSize = 0;
    Cardinal FLastMod = 0;
    QString FLastRtfCnt;
    bool FImagesAcquired = false;
    bool FAsking = false;
    // Opened minimized by a due reminder: its tray notice stays until the user turns to
    // the note (brings the editor up, types in it), not when the desktop activates the
    // window the program showed.
    bool FOpenedForReminder = false;
    TLifetime FLifetime;
};

// The open editors.
std::vector<TFormNewMyNote *> NoteEditorWindows();
// Opens (or brings up) the editor of a note; see the window's description.
TFormNewMyNote *OpenNoteEditor(TOneNote *aNote, TControlNotepad *aNotes, bool aMinimized, Cardinal aArchDate,
                               bool aPreviewMode, const QString &aInitialText);
// Closes every editor without a question (a typed text is saved first when it may be).
void CloseAllNoteEditors();
// The notes controller opens its editors here and tells them of changed notes, while the
// registration lives; when it ends, the editors close.
[[nodiscard]] THookRegistrations InstallNoteEditor(TControlNotepad *aNotes);
