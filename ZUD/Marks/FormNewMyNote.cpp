/*
 * Edits one note in a window of its own, or shows an archived version of it read-only.
 * OpenNoteEditor reuses a matching window or builds, sizes and cascades a new one; InitForm and
 * LoadContent then fill it from TControlNotepad. The window holds the note's ID, not a pointer,
 * and looks the note up through Note(). FLastRtfCnt and FLastMod remember the text and time last
 * loaded or saved, and drive the decisions to save, ask or reload. InstallNoteEditor connects the
 * notes' hooks to these windows.
 */
#include "ZUD/Marks/FormNewMyNote.h"

#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/HelpSystem.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/RtfBBCode.h"
#include "ZUD/Marks/NoteRichEdit.h"
#include "ZUD/Marks/RTFPanel.h"
#include "ZUD/UIServices/AttentionPicker.h"
#include "ZUD/UIServices/ChooseColor.h"
#include "ZUD/UIServices/FormScaling.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "platform/SysUtils.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

#include <QDateTime>
#include <QTimeZone>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace {

constexpr Integer kNoteFormWidth = 452;
constexpr Integer kNoteFormHeight = 394;
constexpr Integer kNoteToolHeight = 30;
constexpr Integer kNoteBottomHeight = 34;
constexpr Integer kNoteTextMinSize = 200;
// Length of the BBCode text from which UpdateSizeDisplay shows the size; below it the label stays
// empty.
constexpr Int64 kNoteSizeShown = 10240;
constexpr Integer kReadOnlyLineHeight = 22;
constexpr TColor kSizeWarningColor = 0x0000FF; // red
const QString kNotesSection = QStringLiteral("Notes");
const QString kNotesHelpSection = QStringLiteral("::/3.Application_Notes/Title_3.htm");

// The editor's help topic; a new note's editor shows another until the note is first saved.
Integer NoteEditorHelpContext()
{
    return RegisterHelpContext(QStringLiteral("::/3.Application_Notes/4.Note_name_window.htm"), kNotesHelpSection, true, 0,
                               hftChm);
}

Integer NewNoteHelpContext()
{
    return RegisterHelpContext(QStringLiteral("::/3.Application_Notes/5.New_note_number_window.htm"), kNotesHelpSection,
                               true, 0, hftChm);
}

// Colours above 4 fall back to image 0: colour 2 with attention gives ZZZ_NOTE_CA2, colour 7
// without it gives ZZZ_NOTE_C0.
QString NoteImageName(Byte aColor, bool aAttention)
{
    return (aAttention ? QStringLiteral("ZZZ_NOTE_CA") : QStringLiteral("ZZZ_NOTE_C")) + QString::number(aColor > 4 ? 0 : aColor);
}

TWTSpeedButton *AddStyleButton(TPanel *aParent, const QString &aName, const QString &aCaption, TFontStyles aStyle,
                               Integer aLeft, Integer aGroup, const QString &aHint)
{
    auto *b = new TWTSpeedButton(aParent);
    b->Name = aName;
    b->SetParent(aParent);
    b->SetCaption(aCaption);
    b->SetBounds(aLeft, 3, 24, 24);
    b->SetFlat(true);
    // Each caller passes a group of its own, which together with AllowAllUp lets the style buttons
    // stay down independently of each other and all be up at once.
    b->SetGroupIndex(aGroup);
    b->AllowAllUp = true;
    b->Font().SetStyle(aStyle | fsBold);
    b->Hint = aHint;
    b->ShowHint = true;
    return b;
}

TPanel *AddDivider(TPanel *aParent, Integer aLeft)
{
    // A panel one pixel wide with no bevel serves as the line.
    auto *d = new TPanel(aParent);
    d->SetParent(aParent);
    d->SetBounds(aLeft, 5, 1, 20);
    d->SetBevelOuter(bvNone);
    d->SetCaption(QString());
    d->SetColor(static_cast<TColor>(0x808080));
    return d;
}

// The size of the last editor closed, read from the settings once per run.
TMarksDataServices::TNoteEditorSize &SharedEditorSize()
{
    TMarksDataServices &set = TMarksDataServices::Required();
    TMarksDataServices::TNoteEditorSize &size = set.NoteEditorSize;
    // Marked as read before the attempt, so a failing settings file is logged once and not tried
    // again for every editor. The -1 defaults mean no stored size; OpenNoteEditor uses sizes above
    // 0.
    if (!size.Read) {
        size.Read = true;
        try {
            TIniFileEx *ini = AcquireIniFileEx();
            size.Width = ini->ReadInteger(kNotesSection, QStringLiteral("typeFormWidth"), -1);
            size.Height = ini->ReadInteger(kNotesSection, QStringLiteral("typeFormHeight"), -1);
            size.Maximized = ini->ReadBool(kNotesSection, QStringLiteral("typeFormMaximized"), false);
            ReleaseIniFileEx();
        } catch (...) {
            LogException(QStringLiteral("TFormNewMyNote size"), std::current_exception());
        }
    }
    return size;
}

} // namespace

// Takes the first line of the text as the note's name. Whichever of CR and LF comes first ends the
// line, so "Milk\nBread" gives "Milk". A text without a line break, or one that starts with it,
// keeps the old caption.
QString NoteNameFromText(const QString &aText, const QString &aOldCaption)
{
    qsizetype cr = aText.indexOf(QLatin1Char('\r'));
    const qsizetype lf = aText.indexOf(QLatin1Char('\n'));
    if (cr < 0 || (lf >= 0 && lf < cr))
        cr = lf;
    if (cr <= 0)
        return aOldCaption;
    const QString line = aText.left(cr);
    // A line of 28 characters stays whole; one of 29 is cut to 25 plus three dots, which makes 28
    // again.
    if (line.size() > 28)
        return line.left(25) + QStringLiteral("...");
    return line;
}

// Finds the first free place for a new window. Each run goes down a diagonal, 12 right and 24 down
// per step: (40,40), (52,64), (64,88). When a diagonal is full the next one starts 24 further
// right, at (64,40). A desk of 1920 x 1040 and a form of 452 x 394 give 59 columns and 25 rows.
TPoint NoteEditorCascadePos(Integer aDeskWidth, Integer aDeskHeight, Integer aFormWidth, Integer aFormHeight,
                            const std::vector<TPoint> &aTaken)
{
    const Integer columns = (aDeskWidth - aFormWidth - 40) / 24;
    const Integer rows = (aDeskHeight - aFormHeight - 40) / 24;
    for (Integer i = 0; i < columns; ++i)
        for (Integer a = 0; a < rows; ++a) {
            const TPoint p{40 + 24 * i + 12 * a, 40 + 24 * a};
            // A place is taken when a window stands exactly on it; one moved by a single pixel
            // frees it.
            if (std::none_of(aTaken.begin(), aTaken.end(), [&](const TPoint &t) { return t.X == p.X && t.Y == p.Y; }))
                return p;
        }
    // Also reached when the form is too large for the desk, as the counts are then zero or
    // negative and the loops do not run.
    return TPoint{40, 40};
}

// The values are laid out as 0xBBGGRR: 0xF3B7A7 is blue F3, green B7, red A7, a light blue. An
// unlisted colour gives the standard button face.
TColor NoteToolbarColor(Byte aColor)
{
    switch (aColor) {
    case ncBlue: return static_cast<TColor>(0xF3B7A7);
    case ncYellow: return static_cast<TColor>(0xA6F6FF);
    case ncGreen: return static_cast<TColor>(0x96E296);
    case ncRed: return static_cast<TColor>(0xA7A7FF);
    default: return clBtnFace;
    }
}

// ---------------------------------------------------------------- the window

TFormNewMyNote::TFormNewMyNote(TComponent *aOwner) : TForm(aOwner)
{
    Log(QStringLiteral("FormNewMyNote created"), 0, LogClassOf<TFormLogObject>());
    // Without the images the editor still opens; the flag tells the destructor whether there is
    // something to release.
    try {
        AcquireResourceImages(16);
        FImagesAcquired = true;
    } catch (...) {
        LogException(QStringLiteral("TFormNewMyNote images"), std::current_exception());
    }
    KeyPreview = true;
    HelpContext = NoteEditorHelpContext();
    SetBounds(0, 0, kNoteFormWidth, kNoteFormHeight);
    FFormIconChanger = new TFormIconChanger(this);

    // The tool bar over the text, the bottom bar under it; each bar's buttons follow the walk.
    using T = TFormNewMyNote;
    // The index of the bpMsg row in kRows, counted from 0, which makes bpMsg the parent of the
    // text. It has to follow when a row is added or moved above it.
    enum : int { rMsg = 2 };
    constexpr TControlRow<T> kRows[] = {
        {RowMember<&T::BrdPTool>, kRowOnWindow, alTop, kRowKeeps, kRowKeeps, kRowKeeps, kNoteToolHeight, u""},
        {RowMember<&T::BPBottom>, kRowOnWindow, alBottom, kRowKeeps, kRowKeeps, kRowKeeps, kNoteBottomHeight, u""},
        {RowMember<&T::bpMsg>, kRowOnWindow, alClient, kRowKeeps, kRowKeeps, kRowKeeps, kRowKeeps, u""},
        {RowMember<&T::reRTFText>, rMsg, alClient},
    };
    MakeControls(*this, kRows);
    for (TPanel *panel : {BrdPTool, BPBottom, bpMsg})
        panel->SetBevelOuter(bvNone);
    BPBottom->SetBorderWidth(4);
    // The colour tools, the formatting panel and the pickers made further down take these buttons
    // by pointer, so both bars must be built before them.
    BuildToolbar();
    BuildBottom();
    reRTFText->Font().SetHeight(-13);
    // The full comparison of the text hangs on OnChange, which this delay holds back; OnEdit does
    // the cheap work at the first key.
    reRTFText->ChangeDelay = 1000;
    reRTFText->OnChange = TNotifyEvent(FLifetime, this, &TFormNewMyNote::TextChanged);
    reRTFText->OnEdit = TNotifyEvent(FLifetime, this, &TFormNewMyNote::TextEdited);
    reRTFText->OnEditorKeyDown = TKeyEvent(FLifetime, this, &TFormNewMyNote::EditorKey);
    HookTextLinksAndDrops();

    FFontColor = new TChooseColor(this);
    FFontColor->ChooseColorType = ccFontColor;
    FFontColor->SetColorTool(static_cast<TColor>(0x008000));
    FFontColor->SetButton(sbFontColor);
    FBgColor = new TChooseColor(this);
    FBgColor->ChooseColorType = ccBgColor;
    FBgColor->SetColorTool(static_cast<TColor>(0x0000FF));
    FBgColor->SetButton(sbBgColor);
    FRTFPanel = new TRTFPanel(this);
    FRTFPanel->Init(reRTFText, sbBold, sbItalic, sbUnderLine, sbStrikeOut, FFontColor, FBgColor, cFontSize);

    FAttOnCmp = new TAttentionOnCmp(this);
    FAttOnCmp->SetEmptyCaption(QStringLiteral("Не забыть"));
    FAttOnCmp->SetButton(sbAttentionOn);
    // Also fires when InitForm loads the picker, if the picker reports that; FLoadingPickers keeps
    // such a call from writing to the notes.
    FAttOnCmp->OnChanged = TNotifyEvent(FLifetime, this, &TFormNewMyNote::AttentionChanged);
    FReminderCmp = new TReminderCmp(this);
    FReminderCmp->SetButton(sbRemind);
    FReminderCmp->OnDateChanged = TNotifyEvent(FLifetime, this, &TFormNewMyNote::ReminderChanged);

    OnCloseQuery = TCloseQueryEvent([this](TComponent *aSender, bool &aCanClose) { FormCloseQuery(aSender, aCanClose); });
    OnClose = TCloseEvent([this](TComponent *aSender, TCloseAction &aAction) { FormClose(aSender, aAction); });
    ApplyFormDPI(this);
    // Asked for after ApplyFormDPI, as the limits and the font below are worked out for the form's
    // current screen.
    const Integer ppi = std::max<Integer>(96, GetControlCurrentPPI(this));
    // The text keeps at least 200 x 200 (at 96 dpi) between the two bars.
    TConstraintsRec limits;
    limits.MinWidth = kNoteTextMinSize * ppi / 96;
    // The bars' heights are taken as they stand and not multiplied again. At 96 dpi the sum is 200
    // + 30 + 34 = 264.
    limits.MinHeight = kNoteTextMinSize * ppi / 96 + BrdPTool->Height() + BPBottom->Height();
    SetFormConstraints(this, limits);
    // Coming to the front, by the user or the program, takes the note's due reminder off the tray.
    OnActivate = TNotifyEvent(FLifetime, this, &TFormNewMyNote::FormActivate);
    // The text's own font: 13 pixels at 96 dpi, as tall on the window's screen.
    reRTFText->SetDefaultFontPixels(13 * ppi / 96);
    FRTFPanel->Refresh();
    SetActiveControl(reRTFText);
}

TFormNewMyNote::~TFormNewMyNote()
{
    // Closed first, so that events bound to this lifetime no longer reach the window while its
    // controls are being destroyed.
    FLifetime.Close();
    Log(QStringLiteral("FormNewMyNote %1 destroyed").arg(QStringLiteral("note%1").arg(FNoteID)), 0,
        LogClassOf<TFormLogObject>());
    if (FImagesAcquired)
        ReleaseResourceImages(16);
}

void TFormNewMyNote::HookTextLinksAndDrops()
{
    // A clicked link goes to the program's one link opener.
    reRTFText->OnLinkClick = TEvent<const QString &>([this](const QString &aUrl) {
        // A link that cannot be opened is logged and the editor goes on.
        try {
            TKYTManager *manager = AcquireKYTManager();
            manager->OpenUrl(this, aUrl);
            ReleaseKYTManager();
        } catch (...) {
            LogException(QStringLiteral("TFormNewMyNote link"), std::current_exception());
        }
    });
    // The program's own objects dragged onto the text (people, a selected message text) go
    // in as the text the program makes of them, at the drop point; not into an archived
    // version.
    reRTFText->OnDragOver = TDragOverEvent([this](TComponent *, TComponent *aSource, Integer, Integer, TDragState, bool &aAccept) {
        TMarksDataServices *marks = TMarksDataServices::Current();
        // The tests run from left to right, so the hook is called when the window is not a
        // preview, the services exist and a hook is installed.
        aAccept = !FPreviewMode && marks && marks->NoteEditorDropAccepts && marks->NoteEditorDropAccepts(reRTFText, aSource);
    });
    reRTFText->OnDragDrop = TDragDropEvent([this](TComponent *, TComponent *aSource, Integer aX, Integer aY) {
        TMarksDataServices *marks = TMarksDataServices::Current();
        // Checked again at the drop itself, since the services or the hook may have gone after the
        // last drag-over.
        if (FPreviewMode || !marks || !marks->NoteEditorDropText)
            return;
        try {
            reRTFText->InsertDroppedText(marks->NoteEditorDropText(aSource), aX, aY);
        } catch (...) {
            LogException(QStringLiteral("TFormNewMyNote drop"), std::current_exception());
        }
    });
}

void TFormNewMyNote::BuildToolbar()
{
    sbBold = AddStyleButton(BrdPTool, QStringLiteral("sbBold"), QStringLiteral("Ж"), 0, 4, 1, QStringLiteral("Жирный (Ctrl+B)"));
    sbItalic = AddStyleButton(BrdPTool, QStringLiteral("sbItalic"), QStringLiteral("К"), fsItalic, 29, 2,
                              QStringLiteral("Курсив (Ctrl+I)"));
    sbUnderLine = AddStyleButton(BrdPTool, QStringLiteral("sbUnderLine"), QStringLiteral("Ч"), fsUnderline, 54, 3,
                                 QStringLiteral("Подчеркнутый (Ctrl+U)"));
    sbStrikeOut = AddStyleButton(BrdPTool, QStringLiteral("sbStrikeOut"), QStringLiteral("З"), fsStrikeOut, 79, 4,
                                 QStringLiteral("Зачеркнутый"));
    AddDivider(BrdPTool, 107);
    const auto split = [this](const QString &aName, const QString &aCaption, Integer aLeft, const QString &aHint) {
        auto *b = new TWTSplitButton(this);
        b->Name = aName;
        b->SetParent(BrdPTool);
        b->SetCaption(aCaption);
        b->SetBounds(aLeft, 3, 40, 24);
        b->Font().SetStyle(fsBold);
        b->Hint = aHint;
        b->ShowHint = true;
        return b;
    };
    sbFontColor = split(QStringLiteral("sbFontColor"), QStringLiteral("A"), 113, QStringLiteral("Цвет текста"));
    sbBgColor = split(QStringLiteral("sbBgColor"), QStringLiteral("a "), 155, QStringLiteral("Цвет фона"));
    AddDivider(BrdPTool, 199);
    cFontSize = new TComboBox(this);
    cFontSize->Name = QStringLiteral("cFontSize");
    cFontSize->SetParent(BrdPTool);
    cFontSize->SetStyle(csDropDown);
    cFontSize->SetBounds(205, 4, 48, 22);
    cFontSize->SetText(QStringLiteral("12"));
    cFontSize->DropDownCount = 15;
    const auto rightButton = [this](const QString &aName, const QString &aCaption, const QString &aImage, Integer aShift) {
        auto *b = new TWTSpeedButton(BrdPTool);
        b->Name = aName;
        b->SetParent(BrdPTool);
        b->SetCaption(aCaption);
        b->SetFlat(true);
        b->SetAlign(alRight);
        b->SetWidth(96);
        b->SetImages(GetResourceImageList16(16));
        b->SetImageIndex(GetResourceImageIndex(aImage, aShift, 16));
        b->Hint = aCaption;
        b->ShowHint = true;
        return b;
    };
    sbDelete = rightButton(QStringLiteral("sbDelete"), QStringLiteral("Удалить"), QStringLiteral("MARK_UNDER"), 3);
    sbSave = rightButton(QStringLiteral("sbSave"), QStringLiteral("Сохранить"), QStringLiteral("ACT_SOUND_FILE"), 2);
    // Off until there is something to save: TextEdited turns it on at the first key,
    // UpdateSizeDisplay settles it by comparing.
    sbSave->SetEnabled(false);
    // False keeps the window open after saving; the OK button in BuildBottom passes true.
    sbSave->OnClick = TNotifyEvent([this](TComponent *) { SaveClick(false); });
    sbDelete->OnClick = TNotifyEvent(FLifetime, this, &TFormNewMyNote::DeleteClick);
}

void TFormNewMyNote::BuildBottom()
{
    const auto picker = [this](const QString &aName, const QString &aCaption, Integer aLeft) {
        auto *b = new TWTSpeedButton(BPBottom);
        b->Name = aName;
        b->SetParent(BPBottom);
        b->SetCaption(aCaption);
        b->SetBounds(aLeft, 4, 110, 26);
        b->SetFlat(true);
        b->SetImages(GetResourceImageList16(16));
        return b;
    };
    sbAttentionOn = picker(QStringLiteral("sbAttentionOn"), QStringLiteral("Не забыть"), 4);
    sbRemind = picker(QStringLiteral("sbRemind"), QStringLiteral("Напомнить"), 118);
    bOk = new TButton(this);
    bOk->Name = QStringLiteral("bOk");
    bOk->SetParent(BPBottom);
    bOk->SetCaption(QStringLiteral("OK"));
    bOk->SetAlign(alRight);
    bOk->SetWidth(80);
    bOk->OnClick = TNotifyEvent([this](TComponent *) { SaveClick(true); });
    lSize = new TLabel(this);
    lSize->Name = QStringLiteral("lSize");
    lSize->SetParent(BPBottom);
    // With a fixed box the centred size text keeps its place while its length changes.
    lSize->SetAutoSize(false);
    lSize->Alignment = taCenter;
    lSize->SetBounds(232, 10, 140, 16);
    lSize->SetCaption(QString());
}

// Looked up anew at each call, so a note removed in the meantime gives nullptr instead of a stale
// pointer. Callers test the result.
TOneNote *TFormNewMyNote::Note() const
{
    return FNotes ? FNotes->Notes().GetNoteByID(FNoteID) : nullptr;
}

void TFormNewMyNote::InitForm(TOneNote *aNote, TControlNotepad *aNotes, bool aPreviewMode, Cardinal aArchDate)
{
    // The window's identity is set before anything is loaded, because Note(), LoadContent and the
    // reminder calls read these fields.
    FNotes = aNotes;
    FNoteID = aNote ? aNote->ID() : 0;
    FPreviewMode = aPreviewMode;
    FArchDate = aArchDate;
    Log(QStringLiteral("FormNewMyNote for note %1").arg(FNoteID), 0, LogClassOf<TFormLogObject>());
    // Without a note the window stays empty, with the fields above still set.
    if (!aNote)
        return;
    if (FPreviewMode) {
        BrdPTool->SetVisible(false);
        BPBottom->SetVisible(false);
        bpMsg->SetBorderWidth(1);
        // The archive date counts seconds from kNoteTimeBase; adding the base gives seconds since
        // 1970. It is shown in UTC, with no shift to the local zone.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(kNoteTimeBase + aArchDate, QTimeZone::utc());
        const QString version = QStringLiteral("Архив от ") + when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        SetCaption(version + QStringLiteral(" (только чтение) ") + aNote->Caption());
        // The title is not all there is of it: the window says it over the text as well.
        pnlReadOnly = new TPanel(this);
        pnlReadOnly->SetParent(this);
        pnlReadOnly->SetAlign(alTop);
        // This panel is made after the constructor has scaled the form, so its height is scaled by
        // hand: 22 at 96 dpi, 33 at 144.
        pnlReadOnly->SetHeight(kReadOnlyLineHeight * std::max<Integer>(96, GetControlCurrentPPI(this)) / 96);
        pnlReadOnly->SetBevelOuter(bvNone);
        pnlReadOnly->Alignment = taLeftJustify;
        pnlReadOnly->SetCaption(QStringLiteral("  ") + version + QStringLiteral(" — только чтение"));
    } else {
        SetCaption(aNote->Caption());
        BrdPTool->SetColor(NoteToolbarColor(aNote->Color()));
        // The pickers show what the notes keep; what the user picks goes back through the notes.
        FLoadingPickers = true;
        // While FLoadingPickers is set, AttentionChanged and ReminderChanged do not store
        // anything, so showing the kept values is not taken for a choice of the user.
        try {
            if (aNotes) {
                Byte attention = 0;
                QString attentionText;
                aNotes->NoteAttention(aNote, attention, attentionText);
                FAttOnCmp->SetAttention(attention, attentionText, false);
                Int64 remind = 0;
                QString remindText;
                aNotes->NoteReminder(aNote, remind, remindText);
                FReminderCmp->SetRemind(remindText, remind);
            }
        } catch (...) {
            LogException(QStringLiteral("TFormNewMyNote.InitForm pickers"), std::current_exception());
        }
        // Reached after an error too, as the catch does not rethrow; left set, the flag would keep
        // the user's later choices from being stored.
        FLoadingPickers = false;
    }
    UpdateFormIcon();
    LoadContent();
}

// Reads the current or the archived content and makes it the new baseline. It also serves as the
// reload in NoteParamsChanged, where it replaces the text in the window.
void TFormNewMyNote::LoadContent()
{
    TOneNote *note = Note();
    if (!note || !FNotes)
        return;
    // NoteParamsChanged acts when the note's time is above this value.
    FLastMod = note->DateMod10();
    Byte type = kNoteContentBBCode;
    QString content;
    const bool read = FPreviewMode ? FNotes->ADOGetNoteArchContent(FNoteID, FArchDate, type, content)
                                   : FNotes->ADOGetNoteContent(FNoteID, type, content);
    if (read) {
        // In a preview a link is put in angle brackets at size 10. RTF is converted to BBCode, and
        // other content goes to the editor as it was read.
        if (FPreviewMode && type == kNoteContentLink)
            content = QStringLiteral("[size=10]<") + content + QStringLiteral(">[/size]");
        else if (type == kNoteContentRtf)
            content = RTFToBBCode(content);
        reRTFText->LoadBBCode(content);
        sbSave->SetEnabled(false);
    }
    reRTFText->SetReadOnly(FPreviewMode);
    if (!FPreviewMode) {
        // The baseline is the text as the editor writes it back, not the string that was loaded,
        // so a mere difference in how the tags are written does not count as an edit.
        FLastRtfCnt = reRTFText->BBCode();
        UpdateSizeDisplay();
        // UpdateSizeDisplay turns the button on when the stored caption differs from the name made
        // of the first line. A note just loaded starts with it off all the same.
        sbSave->SetEnabled(false);
    }
}

QString TFormNewMyNote::CurrentName() const
{
    TOneNote *note = Note();
    // Without a note the fallback name is empty.
    return NoteNameFromText(reRTFText->PlainText(), note ? note->Caption() : QString());
}

bool TFormNewMyNote::IsNoteChanged() const
{
    TOneNote *note = Note();
    if (!note)
        return false;
    // Either difference is enough: a caption that does not match the first line counts as a change
    // even with the text untouched. The whole text is written out as BBCode for this, which is why
    // it is not done at each key.
    return CurrentName() != note->Caption() || reRTFText->BBCode() != FLastRtfCnt;
}

void TFormNewMyNote::UpdateSizeDisplay()
{
    // The size is the length of the tagged text in UTF-16 units, not in bytes, so tags count and a
    // Cyrillic letter counts as one.
    FCurrentSize = reRTFText->BBCode().size();
    const int ok = GetResourceImageIndex(QStringLiteral("ACT_SOUND_FILE"), 2, 16);
    // Three ranges: up to 10239 the label is empty, from 10240 to kNoteMaxSize the size is black,
    // and above that it is red with a mark over the save button's image.
    if (FCurrentSize < kNoteSizeShown) {
        lSize->SetCaption(QString());
        sbSave->SetImageIndexOverload(-1);
    } else {
        lSize->SetCaption(QStringLiteral("Размер: ") + FormatFileSize(FCurrentSize));
        const bool over = FCurrentSize > kNoteMaxSize;
        lSize->Font().SetColor(over ? kSizeWarningColor : clBlack);
        sbSave->SetImageIndexOverload(over ? GetResourceImageIndex(QStringLiteral("MARK_UNDER"), 4, 16) : -1);
    }
    sbSave->SetImageIndex(ok);
    // Corrects what TextEdited did at the first key: a letter typed and deleted again leaves the
    // button off.
    sbSave->SetEnabled(!FPreviewMode && IsNoteChanged());
}

void TFormNewMyNote::TextEdited(TComponent *)
{
    if (FPreviewMode)
        return;
    // Typing in the note is taking notice of its reminder.
    if (FOpenedForReminder) {
        FOpenedForReminder = false;
        RemoveTrayReminder();
    }
    // The save button comes at the first key; whether the note really differs from what
    // was stored is worked out with the size display, a moment after the last key.
    if (!sbSave->Enabled())
        sbSave->SetEnabled(true);
}

void TFormNewMyNote::TextChanged(TComponent *)
{
    if (!FPreviewMode)
        UpdateSizeDisplay();
}

// Gate before saving. A text of exactly kNoteMaxSize passes, and a preview passes because it is
// never stored.
bool TFormNewMyNote::CheckSize()
{
    if (FPreviewMode)
        return true;
    // Measured again here, as the value from the delayed UpdateSizeDisplay may be behind the last
    // keys.
    FCurrentSize = reRTFText->BBCode().size();
    if (FCurrentSize <= kNoteMaxSize)
        return true;
    UpdateSizeDisplay();
    GoOnTop();
    ShowMessageDlgEx(this, QStringLiteral("Размер заметки превышает ") + FormatFileSize(kNoteMaxSize), mtWarning,
                     MsgDlgBtn(mbOK), false, true);
    return false;
}

// Stores name and text. True also means there was nothing to do (no note, a preview, or no change
// when aCheckNeedSave is set), so callers may go on and close. False means the text is still
// unsaved.
bool TFormNewMyNote::Save(bool aCheckNeedSave)
{
    TOneNote *note = Note();
    if (!note || !FNotes || FPreviewMode || (aCheckNeedSave && !IsNoteChanged()))
        return true;
    try {
        const auto now = static_cast<Cardinal>(FNotes->NoteClock());
        const QString name = CurrentName();
        const QString content = reRTFText->BBCode();
        // The store tells the editors of the change: this one already shows it.
        const Cardinal lastMod = FLastMod;
        const QString lastContent = FLastRtfCnt;
        // Moved before the store call because NoteParamsChanged may run inside it. With FLastMod
        // at 100 and a save at 160, the note's 160 would look newer and start a reload; with
        // FLastMod already 160 it does not.
        FLastMod = now;
        FLastRtfCnt = content;
        if (!FNotes->ADOStoreNoteContent(note, now, kNoteContentBBCode, name, content, true)) {
            // The old baseline comes back, so IsNoteChanged still sees the text as unsaved.
            FLastMod = lastMod;
            FLastRtfCnt = lastContent;
            return false;
        }
        SetCaption(note->Caption());
        return true;
    } catch (...) {
        LogException(QStringLiteral("TFormNewMyNote.Save"), std::current_exception());
        return false;
    }
}

void TFormNewMyNote::SaveClick(bool aClose)
{
    if (FPreviewMode || !CheckSize())
        return;
    // Either the argument or the flag that EditorKey raises closes the window after a successful
    // save.
    const bool closeAfter = aClose || FCloseFormAfterSave;
    // An unchanged note counts as saved, so OK closes the window without writing.
    if (Save(true)) {
        HelpContext = NoteEditorHelpContext();
        sbSave->SetEnabled(false);
        reRTFText->SetModified(false);
        // Close goes through FormCloseQuery, which compares with the baseline that Save has just
        // moved.
        if (closeAfter)
            Close();
        return;
    }
    // Nothing is lost: the window stays with its text.
    ShowMessageDlgEx(this, QStringLiteral("Не удалось сохранить заметку"), mtError, MsgDlgBtn(mbOK), false, true);
}

void TFormNewMyNote::DeleteClick(TComponent *)
{
    if (FPreviewMode || !Note())
        return;
    if (ShowMessageDlgEx(this, QStringLiteral("Удалить заметку?"), mtConfirmation, mbYesNo, false, true) != mrYes)
        return;
    // The window leaves the screen at once but is not closed here; NoteParamsChanged closes it
    // when told that the note is no longer live.
    Hide();
    // Done while the note still exists, so that a change the picker reports can reach it through
    // ReminderChanged.
    FReminderCmp->CancelReminder();
    // Looked up again, as the note may have gone while the question was on the screen.
    if (TOneNote *note = Note(); note && FNotes)
        FNotes->DeleteNote(note);
}

void TFormNewMyNote::ToggleStyle(TWTSpeedButton *aButton)
{
    // A shortcut does not press the button, so its state is flipped by hand first; ApplyFormat
    // then gets it as it would stand after a click.
    aButton->SetDown(!aButton->Down());
    FRTFPanel->ApplyFormat(aButton);
}

// Handles the editor's shortcuts. Setting aKey to 0 marks a key as used up; keys that are not ours
// leave with their value unchanged. Escape works in a preview too, the rest does not.
void TFormNewMyNote::EditorKey(TComponent *, Word &aKey, TShiftState aShift)
{
    if (aKey == VK_ESCAPE && aShift == 0) {
        aKey = 0;
        Close();
        return;
    }
    if (FPreviewMode)
        return;
    if (aKey == VK_RETURN && aShift == ssCtrl) {
        aKey = 0;
        FCloseFormAfterSave = true;
        SaveClick(true);
        FCloseFormAfterSave = false;
        return;
    }
    // The shift state must be Ctrl alone, so Ctrl+Shift+B passes through untouched.
    if (aShift != ssCtrl)
        return;
    switch (aKey) {
    case 'B': ToggleStyle(sbBold); break;
    case 'I': ToggleStyle(sbItalic); break;
    case 'U': ToggleStyle(sbUnderLine); break;
    case 'S':
        // The button's state may lag behind the last key, so it is brought up to date before it
        // decides whether there is something to save.
        UpdateSizeDisplay();
        if (sbSave->Enabled())
            SaveClick(false);
        break;
    // Returns before the key is cleared, so other Ctrl combinations such as Ctrl+C still reach the
    // text.
    default: return;
    }
    aKey = 0;
}

void TFormNewMyNote::AttentionChanged(TComponent *)
{
    if (TOneNote *note = Note(); note && FNotes && !FLoadingPickers)
        FNotes->SetNoteAttention(note, FAttOnCmp->AttentionOn(), FAttOnCmp->TextAttOn());
    // The icon shows the attention state, so it is redrawn on each change, loading included.
    UpdateFormIcon();
}

void TFormNewMyNote::ReminderChanged(TComponent *)
{
    // The icon does not depend on the reminder, so it is left alone here.
    if (TOneNote *note = Note(); note && FNotes && !FLoadingPickers)
        FNotes->SetNoteReminder(note, FReminderCmp->DateRemind(), FReminderCmp->TextOfRemind());
}

// Brings the window in line after its note was changed or removed elsewhere. InstallNoteEditor
// calls it for each editor whose note ID is in the reported list.
void TFormNewMyNote::NoteParamsChanged()
{
    TOneNote *note = Note();
    if (!note || !note->IsLive()) {
        // The text in the window becomes the baseline and the ID is cleared, which detaches the
        // window from the note, so closing raises no question about saving. RemoveTrayReminder
        // skips an ID of 0 as well.
        reRTFText->SetModified(false);
        FLastRtfCnt = reRTFText->BBCode();
        FNoteID = 0;
        Close();
        return;
    }
    if (!FPreviewMode && note->DateMod10() > FLastMod && !FAsking) {
        // Another machine's newer version: unsaved edits are not thrown away unasked.
        bool reload = true;
        if (IsNoteChanged()) {
            // The dialog lets further change reports in while it is open; the flag keeps a second
            // question from appearing over the first.
            FAsking = true;
            reload = ShowMessageDlgEx(this,
                                      QStringLiteral("Заметка изменена на другом компьютере. Загрузить новую версию? "
                                                     "Ваши изменения будут потеряны."),
                                      mtConfirmation, mbYesNo, false, true)
                     == mrYes;
            FAsking = false;
        }
        // Declining keeps the edits and notes the newer time, so the same version is not asked
        // about twice, while a later one is. FLastRtfCnt stays as it was, and the text still
        // counts as unsaved.
        if (reload)
            LoadContent();
        else
            FLastMod = note->DateMod10();
    }
    if (!FPreviewMode) {
        BrdPTool->SetColor(NoteToolbarColor(note->Color()));
        SetCaption(note->Caption());
    }
    UpdateFormIcon();
}

void TFormNewMyNote::UpdateFormIcon()
{
    TOneNote *note = Note();
    if (!note)
        return;
    try {
        // The attention image is used when the attention is exactly 1 and the window is not a
        // preview; an archived version shows the plain colour.
        FFormIconChanger->SetIcon(NoteImageName(note->Color(), !FPreviewMode && note->Attention() == 1), 0, true);
    } catch (...) {
        LogException(QStringLiteral("TFormNewMyNote.UpdateFormIcon"), std::current_exception());
    }
}

void TFormNewMyNote::GoOnTop()
{
    if (WindowState() == wsMinimized)
        SetWindowState(wsNormal);
    if (!Visible())
        Show();
    if (QWidget *w = Widget()) {
        w->raise();
        w->activateWindow();
    }
    // The user can type at once. Being brought up on purpose also counts as noticing the reminder,
    // so the flag and the tray entry go.
    reRTFText->SetFocusToText();
    FOpenedForReminder = false;
    RemoveTrayReminder();
}

void TFormNewMyNote::ShowForReminder()
{
    // Set before Show, because showing may activate the window; FormActivate then sees the flag
    // and the minimised state and leaves the tray reminder in place.
    FOpenedForReminder = true;
    SetWindowState(wsMinimized);
    if (QWidget *w = Widget())
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    Show();
    // The attribute is meant for this one Show; later ones should activate the window as usual.
    if (QWidget *w = Widget())
        w->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void TFormNewMyNote::RemoveTrayReminder()
{
    // The hook is optional. A detached window (ID 0) and a preview do not touch the reminder.
    // Typing, activation, GoOnTop and closing all call this, so it may run several times for one
    // note.
    if (FNotes && FNotes->RemoveReminderInformer && FNoteID != 0 && !FPreviewMode)
        FNotes->RemoveReminderInformer(FNoteID);
}

void TFormNewMyNote::FormActivate(TComponent *)
{
    try {
        // A desktop without a window manager maps and activates even a window shown
        // minimized; only an activation of the editor the user brought up counts.
        if (FOpenedForReminder && WindowState() == wsMinimized)
            return;
        FOpenedForReminder = false;
        RemoveTrayReminder();
    } catch (...) {
        Log(QStringLiteral("TFormNewMyNote.WMACTIVATE exception=") + ExceptionMessage(std::current_exception()));
    }
}

bool TFormNewMyNote::GetIsFormActive() const
{
    // A minimised window does not count as active, even if the platform reports it so.
    return Widget() && Widget()->isActiveWindow() && WindowState() != wsMinimized;
}

void TFormNewMyNote::Resize()
{
    TForm::Resize();
    // A resize can arrive while the constructor is still building the bars.
    if (!sbDelete || !cFontSize || !sbSave || !BrdPTool)
        return;
    // The two buttons drop their captions once they would come closer than 4 pixels to the
    // size box.
    const Integer ppi = std::max<Integer>(1, GetControlCurrentPPI(this));
    const Integer full = 96 * ppi / 96;
    const Integer narrowWidth = 28 * ppi / 96;
    // At 96 dpi the size box ends at 205 + 48 = 253, and 4 more make 257. The two full buttons
    // take 192, so a bar of 449 keeps the captions and one of 448 drops them.
    const bool narrow = BrdPTool->ClientWidth() - 2 * full < cFontSize->Left() + cFontSize->Width() + 4 * ppi / 96;
    sbDelete->SetCaption(narrow ? QString() : QStringLiteral("Удалить"));
    sbSave->SetCaption(narrow ? QString() : QStringLiteral("Сохранить"));
    sbDelete->SetWidth(narrow ? narrowWidth : full);
    sbSave->SetWidth(narrow ? narrowWidth : full);
}

// Decides whether the window may close, in this order: an empty new note is dropped, an unchanged
// one closes, a text that is too large holds the window open, and otherwise the user is asked.
void TFormNewMyNote::FormCloseQuery(TComponent *, bool &aCanClose)
{
    aCanClose = true;
    TOneNote *note = Note();
    if (FPreviewMode || !note || !FNotes)
        return;
    // A note still in state nsNone with a blank text, no attention and no reminder holds nothing
    // worth keeping, so it is deleted without a question.
    if (note->State() == nsNone && IsBlankText(reRTFText->PlainText()) && note->Attention() == 0
        && FReminderCmp->DateRemind() == 0) {
        FNotes->DeleteNote(note);
        return;
    }
    if (!IsNoteChanged())
        return;
    // Checked before the question, since a Yes could not be carried out for such a text.
    if (!CheckSize()) {
        aCanClose = false;
        return;
    }
    GoOnTop();
    const TModalResult answer =
        ShowMessageDlgEx(this, QStringLiteral("Сохранить заметку?"), mtConfirmation, mbYesNoCancel, false, true);
    if (answer == mrYes) {
        // The change is already established, so Save need not check again. If it fails, the window
        // stays open with its text.
        aCanClose = Save(false);
        if (!aCanClose)
            ShowMessageDlgEx(this, QStringLiteral("Не удалось сохранить заметку"), mtError, MsgDlgBtn(mbOK), false, true);
    } else if (answer == mrNo) {
        // Answering No to a note in state nsNone removes the note itself; for other notes the
        // edits alone are dropped.
        if (note->State() == nsNone)
            FNotes->DeleteNote(note);
    } else {
        // Any other answer, Cancel included, keeps the window open.
        aCanClose = false;
    }
}

void TFormNewMyNote::FormClose(TComponent *, TCloseAction &aAction)
{
    aAction = caFree;
    // The user closes the note he was reminded of: the reminder has done its work, whether
    // or not the editor was ever activated (a desktop without a window manager shows an
    // editor opened for a reminder at once).
    RemoveTrayReminder();
    // Neither a preview nor a minimised window says anything about the size the user wants for
    // editors.
    if (!FPreviewMode && WindowState() != wsMinimized) {
        TMarksDataServices::TNoteEditorSize &size = SharedEditorSize();
        const Integer ppi = std::max<Integer>(1, GetControlCurrentPPI(this));
        size.Maximized = WindowState() == wsMaximized;
        // A maximised window keeps the width and height remembered before, so the normal size is
        // not replaced by the screen's.
        if (!size.Maximized) {
            // Kept as at 96 dpi, so the size carries over between screens: 678 wide at 144 dpi is
            // stored as 452.
            size.Width = Width() * 96 / ppi;
            size.Height = Height() * 96 / ppi;
        }
        const auto editors = NoteEditorWindows();
        // The settings file is written when no other editor is visible; until then the shared size
        // in memory is enough.
        if (std::none_of(editors.begin(), editors.end(), [this](TFormNewMyNote *w) { return w != this && w->Visible(); })) {
            try {
                TIniFileEx *ini = AcquireIniFileEx();
                ini->WriteInteger(kNotesSection, QStringLiteral("typeFormWidth"), size.Width);
                ini->WriteInteger(kNotesSection, QStringLiteral("typeFormHeight"), size.Height);
                ini->WriteBool(kNotesSection, QStringLiteral("typeFormMaximized"), size.Maximized);
                ReleaseIniFileEx();
            } catch (...) {
                LogException(QStringLiteral("TFormNewMyNote size"), std::current_exception());
            }
        }
    }
    Log(QStringLiteral("FormNewMyNote %1 closed").arg(QStringLiteral("note%1").arg(FNoteID)), 0,
        LogClassOf<TFormLogObject>());
    // Hidden at once, so that another editor closing before this one is destroyed does not count
    // it as visible.
    Hide();
}

// ---------------------------------------------------------------- opening

std::vector<TFormNewMyNote *> NoteEditorWindows()
{
    // A list of its own, taken from the screen's forms, because callers close or destroy editors
    // while they go through it. Hidden editors are in it too.
    std::vector<TFormNewMyNote *> out;
    for (TCustomForm *f : Screen().Forms())
        if (auto *w = dynamic_cast<TFormNewMyNote *>(f))
            out.push_back(w);
    return out;
}

TFormNewMyNote *OpenNoteEditor(TOneNote *aNote, TControlNotepad *aNotes, bool aMinimized, Cardinal aArchDate,
                               bool aPreviewMode, const QString &aInitialText)
{
    if (!aNote)
        return nullptr;
    // The archive date matters in a preview alone; with 0 for ordinary editors, the comparison
    // below finds an open one whatever date was passed.
    const Cardinal archDate = aPreviewMode ? aArchDate : 0;
    // Note, mode and archive date must all agree, so two archived versions of one note, or a
    // version and the note itself, get separate windows. A window found here is returned as it is;
    // a minimised request does not bring it forward.
    for (TFormNewMyNote *w : NoteEditorWindows())
        if (w->NoteID() == aNote->ID() && w->PreviewMode() == aPreviewMode && w->ArchDate() == archDate) {
            if (!aMinimized)
                w->GoOnTop();
            return w;
        }
    auto *form = new TFormNewMyNote(nullptr);
    const TMarksDataServices::TNoteEditorSize &size = SharedEditorSize();
    const Integer ppi = std::max<Integer>(1, GetControlCurrentPPI(form));
    // The stored size is scaled back to this screen, 452 becoming 678 at 144 dpi, and does not go
    // below 200. Without a stored size the constructor's own remains.
    if (size.Width > 0 && size.Height > 0)
        form->SetBounds(form->Left(), form->Top(), std::max<Integer>(200, size.Width * ppi / 96),
                        std::max<Integer>(200, size.Height * ppi / 96));
    // Every other visible window of the program counts as taking a place, not just the editors.
    std::vector<TPoint> taken;
    for (TCustomForm *f : Screen().Forms())
        if (f != form && f->Visible())
            taken.push_back(TPoint{f->Left(), f->Top()});
    const TRect desk = Screen().WorkAreaRect();
    const TPoint at = NoteEditorCascadePos(desk.Width(), desk.Height(), form->Width(), form->Height(), taken);
    form->SetBounds(desk.Left + at.X, desk.Top + at.Y, form->Width(), form->Height());
    form->InitForm(aNote, aNotes, aPreviewMode, archDate);
    // Inserted after LoadContent has set the baseline, so the text counts as an unsaved edit and
    // the save button comes on at once.
    if (!aPreviewMode && !aInitialText.isEmpty() && form->RichEdit()->Editor()) {
        form->RichEdit()->Editor()->textCursor().insertText(aInitialText);
        form->UpdateSizeDisplay();
    }
    // A reminder opens the note minimised, whatever the remembered state; otherwise the window is
    // maximised after its normal bounds have been set.
    if (aMinimized) {
        form->ShowForReminder();
    } else {
        if (size.Maximized)
            form->SetWindowState(wsMaximized);
        form->Show();
        form->GoOnTop();
    }
    return form;
}

void CloseAllNoteEditors()
{
    // Saves without asking: Save(true) passes over unchanged notes and previews, and an error in
    // one editor is logged and does not stop the others.
    for (TFormNewMyNote *w : NoteEditorWindows()) {
        try {
            if (w->CurrentSize() <= kNoteMaxSize)
                w->Save(true);
        } catch (...) {
            LogException(QStringLiteral("TFormNewMyNote save on close"), std::current_exception());
        }
        // Destroys the window on the spot, without going through FormCloseQuery or FormClose, so
        // no question is asked and no size is stored. No pointer to an editor may be used after
        // this function.
        std::unique_ptr<TFormNewMyNote> gone(w);
    }
}

THookRegistrations InstallNoteEditor(TControlNotepad *aNotes)
{
    THookRegistrations hooks;
    // Without notes there is nothing to hook into, and the returned set is empty.
    if (!aNotes)
        return hooks;
    // The editors close once the notes no longer open them.
    hooks += THookRegistration([] { CloseAllNoteEditors(); });
    hooks += InstallHook(aNotes->OpenEditorOf,
                         [aNotes](TOneNote *aNote, bool aMinimized, Cardinal aArchDate, bool aPreviewMode) -> TComponent * {
                             return OpenNoteEditor(aNote, aNotes, aMinimized, aArchDate, aPreviewMode, QString());
                         });
    hooks += InstallHook(aNotes->OpenNoteEditor, [aNotes](TOneNote *aNote) {
        // Replaces the topic the constructor chose; SaveClick puts the usual one back after a
        // successful save.
        if (TFormNewMyNote *form = OpenNoteEditor(aNote, aNotes, false, 0, false, QString()))
            form->HelpContext = NewNoteHelpContext();
    });
    hooks += InstallHook(aNotes->OnEditorsNotesChanged, [](const std::vector<Cardinal> &aIDs) {
        // NoteParamsChanged may close its window, which the list copied by NoteEditorWindows
        // allows.
        for (TFormNewMyNote *w : NoteEditorWindows())
            if (std::find(aIDs.begin(), aIDs.end(), w->NoteID()) != aIDs.end())
                w->NoteParamsChanged();
    });
    // The editors save through the notes and look their note up there, so they have to go before
    // those notes are dropped.
    hooks += InstallHook(aNotes->BeforeForgetUser, [] { CloseAllNoteEditors(); });
    hooks += InstallHook(aNotes->ShowInfo, [](const QString &aText) {
        ShowMessageDlgEx(nullptr, aText, mtInformation, MsgDlgBtn(mbOK), false, true);
    });
    return hooks;
}
