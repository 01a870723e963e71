/*
 * Edits marks in windows with one tab per open mark, each tab naming an editor panel that reads
 * its mark from the marks database and writes changes back through ControlMarks(). Opening finds
 * or makes a window, then a tab; SetMark and Load must run before the tab is added, because its
 * caption comes from the loaded text. Change messages call Load again, which asks before replacing
 * typed text and does nothing while FUpdateCount is above zero. Editors report through
 * OnMarkInfoChanged, and the window redraws tab, icon and caption. Closing asks about unsaved
 * marks, and a closed tab's editor is deleted only after the running handler returns.
 */
#include "ZUD/Marks/FormOneMarkEdit.h"

#include "SDK/AppTime.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/Windows/KytFindDialog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/WTTabs.h"
#include "platform/MainThread.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "platform/Messages.h"
#include "platform/ui/Menus.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QWidget>

#include <algorithm>

namespace {

// Looks of the editor, at 96 dpi.
constexpr TColor kMarkHeaderColor = static_cast<TColor>(16049884);
constexpr TColor kMarkRemindPanelColor = static_cast<TColor>(14546673);
constexpr TColor kMarkRemindTextColor = static_cast<TColor>(6911347);
constexpr TColor kMarkCancelRemindColor = static_cast<TColor>(7697919);
constexpr TColor kMarkTextFrameColor = static_cast<TColor>(11775403);
constexpr Integer kMarkHeaderHeight = 30;
// The timer ticks every 60 seconds, but AutoSaveTick saves only once the idle time has reached 300
// seconds, so one typed change can wait through several ticks.
constexpr Cardinal kMarkAutoSaveIntervalMs = 60000;
constexpr Int64 kMarkAutoSaveIdleMs = 300000;
constexpr Integer kMarkRemindPanelHeight = 26;
const QString kMarkDeletedText = QStringLiteral("Пометка удалена");

// A failed lookup gives -1, the index that means no image, so a missing picture costs an icon and
// not the whole window.
Integer MarkEditImage(const QString &aName)
{
    try {
        return GetResourceImageIndex(aName, 0, 16);
    } catch (...) {
        return -1;
    }
}

// Null when the list can't be had; AddHeaderButton then leaves the button without a picture.
TCustomImageList *MarkEditImages()
{
    try {
        return GetResourceImageList16(16);
    } catch (...) {
        return nullptr;
    }
}

// One window with a tab per mark, or a window per mark.
bool MarkEditAllInTabs()
{
    // Without data services the mode falls back to tabs.
    TMarksDataServices *set = TMarksDataServices::Current();
    return set ? set->MarkEditAllInTabs : true;
}

// Gives the marks database only while it is open, otherwise null. Callers treat null as having no
// data: no archive entries in the menu, nothing read by Load, no window from OpenMarkEditor.
TADOSimpleBridge *MarkEditBridge()
{
    TControlMarks *marks = ControlMarks();
    TADOSimpleBridge *b = marks ? marks->MarksBridge() : nullptr;
    return TADOSimpleBridge::GetIsOpened(b) ? b : nullptr;
}

// The parent is also the owner, so a button made here is freed with its panel unless it is deleted
// earlier, as ClearFolderPath does. The width is taken as given: callers that add buttons after
// the window was scaled must scale it themselves.
TWTSpeedButton *AddHeaderButton(TWinControl *aParent, const QString &aCaption, const QString &aImage, Integer aWidth)
{
    auto *b = new TWTSpeedButton(aParent);
    // Left-aligned buttons keep the order they are made in.
    b->SetLeft(1000000 + aParent->ControlCount());
    b->SetParent(aParent);
    b->SetAlign(alLeft);
    b->SetWidth(aWidth);
    b->SetFlat(true);
    b->SetCaption(aCaption);
    if (TCustomImageList *images = MarkEditImages()) {
        b->SetImages(images);
        b->SetImageIndex(MarkEditImage(aImage));
    }
    return b;
}

} // namespace

// Colours run from 0 to 4, and anything outside falls back to entry 0. So 3 gives the fourth
// caption, while -1 and 9 both give the first.
QString MarkFlagCaption(Integer aColor)
{
    static const char *const kCaptions[] = {"Серый", "Синий", "Черный", "Желтый", "Красный"}; // static: constant
    return QString::fromUtf8(kCaptions[aColor >= 0 && aColor <= 4 ? aColor : 0]);
}

// Keeps the same order and the same fallback as MarkFlagCaption, so caption and picture agree for
// one colour. UpdateFormIcon appends "_IN_WHITE" to this name for the focused tab.
QString MarkFlagPickerImage(Integer aColor)
{
    static const char *const kImages[] = {"SVG_FLAG_GRAY", "SVG_FLAG_BLUE", "SVG_FLAG_BLACK", "SVG_FLAG_YELLOW",
                                          "SVG_FLAG_RED"}; // static: constant
    return QString::fromLatin1(kImages[aColor >= 0 && aColor <= 4 ? aColor : 0]);
}

// ---------------------------------------------------------------- TRFEditMark

namespace {
// The height of the pictures' strip under the text, at 96 dpi.
constexpr Integer kMarkImagesHeight = 140;
} // namespace

// Builds the header first, then the body rows, then the timer and the reminder picker. The picker
// is attached to FBtnRemind, which exists only after BuildHeader. No mark is loaded here: the
// panel stays empty until SetMark and Load.
TRFEditMark::TRFEditMark(TComponent *aOwner) : TPanel(aOwner)
{
    SetBevelOuter(bvNone);
    SetCaption(QString());
    SetColor(clWhite);
    BuildHeader();

    // The pictures' view draws with the default styles.
    InitDefRFStyles();
    using T = TRFEditMark;
    // These numbers are the positions of the first five rows below and serve twice: as a row's
    // parent and as the index into the made controls. rTextBox is 4, the fifth row, and both
    // FRichEdit and FImagesView name it as parent. A row inserted among the first five needs its
    // enumerator at the same place.
    enum : int { rCancelRemind, rCancelBox, rLabelRemind, rTextArea, rTextBox };
    const TControlRow<T> rows[] = {
        {RowMember<&T::FPanelCancelRemind>, kRowOnWindow, alTop, kRowKeeps, kMarkHeaderHeight, kRowKeeps, kMarkRemindPanelHeight, u""},
        // "Снять": white on its own colour, at the right.
        {RowOf<TPanel>, rCancelRemind, alRight, kRowKeeps, kRowKeeps, 70, kRowKeeps, u""},
        {RowMember<&T::FLabelRemind>, rCancelRemind, alClient, kRowKeeps, kRowKeeps, kRowKeeps, kRowKeeps, u"Напоминание активно"},
        // The text box: a framed white area with a margin round it.
        {RowOf<TPanel>, kRowOnWindow, alClient, kRowKeeps, kRowKeeps, kRowKeeps, kRowKeeps, u""},
        {RowOf<TBrdPanel>, rTextArea, alClient, kRowKeeps, kRowKeeps, kRowKeeps, kRowKeeps, u""},
        {RowMember<&T::FRichEdit>, rTextBox, alClient},
        // The pictures under the text, each with its delete button; hidden while there are none.
        {RowMember<&T::FImagesView>, rTextBox, alBottom, kRowKeeps, kRowKeeps, kRowKeeps, kMarkImagesHeight},
    };
    // The result follows the row order, and the casts below rely on the class given in each row:
    // changing a row's class means changing its cast.
    const auto made = MakeControls(*this, rows);
    auto *cancelBox = static_cast<TPanel *>(made[rCancelBox]);
    auto *textArea = static_cast<TPanel *>(made[rTextArea]);
    auto *textBox = static_cast<TBrdPanel *>(made[rTextBox]);

    for (TPanel *panel : {FPanelCancelRemind, cancelBox, textArea})
        panel->SetBevelOuter(bvNone);
    FPanelCancelRemind->SetColor(kMarkRemindPanelColor);
    FPanelCancelRemind->SetVisible(false);
    cancelBox->SetColor(kMarkCancelRemindColor);
    // AddHeaderButton aligns to the left, so the alignment is changed afterwards to let the button
    // fill its coloured box.
    FBtnCancelRemind = AddHeaderButton(cancelBox, QStringLiteral("Снять"), QString(), 70);
    FBtnCancelRemind->SetAlign(alClient);
    FBtnCancelRemind->Font().SetColor(clWhite);
    FBtnCancelRemind->OnClick = TNotifyEvent(FLifetime, this, &TRFEditMark::CancelRemindClick);
    FLabelRemind->Font().SetStyle(fsBold);
    FLabelRemind->Font().SetColor(kMarkRemindTextColor);
    FLabelRemind->SetLeft(6);
    textArea->SetColor(clWhite);
    textArea->SetBorderWidth(6);
    textBox->SetColor(clWhite);
    textBox->SetFrameColor(kMarkTextFrameColor);
    textBox->SetBorderSides(kAllSides);
    textBox->SetBorderWidth(4);
    FRichEdit->BorderStyle = bsNone;
    FRichEdit->WordWrap = true;
    // Only plain text is kept, since the mark is stored as one string; pictures live in the strip
    // and are joined to the text by GetCurrentText.
    FRichEdit->SetOnlyPlaneText(true);
    FRichEdit->SetAutoDetectURL(true);
    FRichEdit->SetColor(clWhite);
    FRichEdit->ChangeDelay = 0;
    FRichEdit->OnChange = TNotifyEvent(FLifetime, this, &TRFEditMark::TextChanged);
    FRichEdit->OnKeyDownEx = TOnKeyDownEx(FLifetime, this, &TRFEditMark::EditKeyDown);
    FRichEdit->AlloowPasteImages = true;
    FRichEdit->OnWmPaste = TNotifyPasteEventWithConfirm(FLifetime, this, &TRFEditMark::RichEditPaste);
    FImagesView->SetColor(clWhite);
    FImagesPanel = new TRFIPictureSlider(FImagesView->Items());
    FImagesView->Items()->AddItem(FImagesPanel, true);
    FImagesPanel->setBreakLineInfo(true, true);
    FImagesPanel->setLayoutWH(rflFillParent, rflWrapContent);
    FImagesPanel->makeActionButtonDel();
    FImagesPanel->OnChanged = TNotifyEvent(FLifetime, this, &TRFEditMark::ImagesChanged);
    FImagesPanel->setVisible(false);
    FImagesView->SetVisible(false);

    // The timer starts switched off. TextChanged starts it, and AutoSaveTick or a successful Save
    // stops it.
    FTimerAutoSave = std::make_unique<TTimer>(nullptr);
    FTimerAutoSave->SetEnabled(false);
    FTimerAutoSave->SetInterval(kMarkAutoSaveIntervalMs);
    FTimerAutoSave->OnTimer = TNotifyEvent(FLifetime, this, &TRFEditMark::AutoSaveTick);

    // The reminder picker on the reminder button: UTC, no text, on the light header.
    FReminderCmp = std::make_unique<TReminderCmp>(nullptr);
    // The stored reminder is in UTC as well, so Load and Save pass the picker's value through
    // without converting it.
    FReminderCmp->DateInGMT = true;
    FReminderCmp->HideRemindText = true;
    FReminderCmp->SetIsOnWhiteBg(true);
    FReminderCmp->SetButton(FBtnRemind);
    FReminderCmp->OnDateChanged = TNotifyEvent(FLifetime, this, &TRFEditMark::ReminderChanged);
    FReminderCmp->OnBlinkingStateChanged = TNotifyEvent(FLifetime, this, &TRFEditMark::ReminderBlinkChanged);
    // A failure here is only logged: the editor still opens, and the destructor undoes the setting
    // under the same kind of guard.
    try {
        FReminderCmp->SetSyncBlinkRef(true);
    } catch (...) {
        LogException(QStringLiteral("TRFEditMark blink clock"), std::current_exception());
    }
}

// Cuts the links from the buttons to the menus and the picker. Those helpers have no owner and die
// with this object's members, which happens before the base class frees the buttons, so a button
// left attached would point at a destroyed menu.
TRFEditMark::~TRFEditMark()
{
    if (FReminderCmp) {
        try {
            FReminderCmp->SetSyncBlinkRef(false);
        } catch (...) {
            LogException(QStringLiteral("TRFEditMark.Destroy"), std::current_exception());
        }
        FReminderCmp->SetButton(TDropButton());
    }
    if (FBtnFlag)
        FBtnFlag->SetDropDownMenu(nullptr);
    if (FBtnMenu)
        FBtnMenu->SetDropDownMenu(nullptr);
    // Only the pointers are dropped. The path buttons belong to the header and are freed with it.
    FPathControls.clear();
}

// Makes the header's buttons from left to right in the order of the calls, since each new one
// lands to the right of those already there. The folder path buttons come later, from
// RebuildFolderPath, and so stand after the menu button.
void TRFEditMark::BuildHeader()
{
    FHeader = new TPanel(this);
    FHeader->SetParent(this);
    FHeader->SetAlign(alTop);
    FHeader->SetHeight(kMarkHeaderHeight);
    FHeader->SetBevelOuter(bvNone);
    FHeader->SetCaption(QString());
    FHeader->SetColor(kMarkHeaderColor);
    FHeader->SetBorderWidth(2);

    // The flag picker: a drop-down of the five colours.
    FFlagMenu = std::make_unique<TPopupMenu>(nullptr);
    FFlagMenu->SetImages(MarkEditImages());
    for (Integer color = 0; color <= 4; ++color) {
        auto *item = new TMenuItem(FFlagMenu.get());
        item->Name = QStringLiteral("miMarkFlag%1").arg(color);
        item->SetCaption(MarkFlagCaption(color));
        item->SetImageIndex(MarkEditImage(MarkFlagPickerImage(color)));
        // The tag carries the colour: FlagItemClick hands it to ChooseFlag, and UpdateFlagButton
        // compares it to place the check mark.
        item->Tag = color;
        item->OnClick = TNotifyEvent(FLifetime, this, &TRFEditMark::FlagItemClick);
        FFlagMenu->Items()->Add(item);
    }
    FBtnFlag = AddHeaderButton(FHeader, MarkFlagCaption(0), MarkFlagPickerImage(0), 96);
    FBtnFlag->SetDropDownMenu(FFlagMenu.get());

    FBtnRemind = AddHeaderButton(FHeader, QString(), QString(), 150);
    FBtnSave = AddHeaderButton(FHeader, QStringLiteral("Сохранить"), QStringLiteral("SVG_BTN_FILE_SAVE"), 100);
    FBtnSave->SetImageIndexDsbl(MarkEditImage(QStringLiteral("SVG_BTN_FILE_SAVE$disable")));
    // Enabled again by UpdateSaveButton, which follows NeedSave.
    FBtnSave->SetEnabled(false);
    FBtnSave->OnClick = TNotifyEvent(FLifetime, this, &TRFEditMark::SaveClick);
    // Searching the mark's text: the find dialog over the text box.
    FBtnSearch = AddHeaderButton(FHeader, QString(), QStringLiteral("SVG_SEARCH_MENU_WHITE"), 28);
    FBtnSearch->Hint = QStringLiteral("Поиск");
    FBtnSearch->OnClick = TNotifyEvent(FLifetime, this, &TRFEditMark::SearchClick);

    // The window menu, filled as it drops down.
    FWindowMenu = std::make_unique<TPopupMenu>(nullptr);
    FWindowMenu->OnPopup = TNotifyEvent(FLifetime, this, &TRFEditMark::WindowMenuPopup);
    FBtnShowAllMarks = AddHeaderButton(FHeader, QString(), QStringLiteral("SVG_TAB_MARKS"), 28);
    FBtnShowAllMarks->Hint = QStringLiteral("Открыть все пометки");
    FBtnShowAllMarks->OnClick = TNotifyEvent(FLifetime, this, &TRFEditMark::ShowAllMarksClick);
    FBtnMenu = AddHeaderButton(FHeader, QString(), QStringLiteral("SVG_DOTS_MENU_WHITE"), 28);
    FBtnMenu->SetDropDownMenu(FWindowMenu.get());
}

void TRFEditMark::ShowAllMarksClick(TComponent *)
{
    // The main window's marks list of all elements, through the shared named action.
    try {
        if (TExActionList *list = ExActionList())
            list->RunAction(QStringLiteral("actOpenMarks"));
    } catch (...) {
        LogException(QStringLiteral("TRFEditMark.ShowAllMarks"), std::current_exception());
    }
}

// Deletes the path buttons and slashes at once and forgets the elements, which come from the
// catalogue client and are not freed here. All three lists are emptied together because a button's
// tag is an index into FPathElements.
void TRFEditMark::ClearFolderPath()
{
    for (TWTSpeedButton *b : FPathControls)
        std::unique_ptr<TWTSpeedButton> gone(b);
    FPathControls.clear();
    FPathButtons.clear();
    FPathElements.clear();
}

// Rebuilds the row of path buttons from scratch each time a mark is loaded. Without a catalogue
// client, or when neither folder nor element is found, the row stays empty.
void TRFEditMark::RebuildFolderPath()
{
    ClearFolderPath();
    TControlMarks *marks = ControlMarks();
    TBaseCatalogClient *client = marks ? marks->CatalogClient() : nullptr;
    if (!client)
        return;
    // The folder's path from its root element, or the marked element alone.
    TElementPtrList path;
    // A folder is looked up only for a positive id, and an element that is not a folder gives null
    // through the cast. In both cases the marked element is tried instead.
    auto *folder = FMarkFolderID > 0 ? dynamic_cast<TFolderElement *>(client->GetElementByID(FMarkFolderID, MARK_FOLDER_CATALOG))
                                     : nullptr;
    if (folder)
        folder->pathToRoot(&path);
    else if (FMarkCatID > 0 && FMarkElID > 0)
        if (TBaseElement *element = client->EnsureElementByIDAndCatID(FMarkElID, FMarkCatID))
            path.append(element);
    // These buttons are made after the window may have been scaled, so their sizes are scaled
    // here. At 144 dpi the 16 pixel margin becomes 24 and the slash is 21 wide instead of 14. An
    // unknown density counts as 96.
    const Integer ppi = CurrentPPI() > 0 ? CurrentPPI() : 96;
    for (TBaseElement *element : path) {
        if (!element)
            continue;
        // A slash goes before every name except the first. Testing FPathButtons and not the loop
        // position keeps a skipped null element from leaving a leading slash.
        if (!FPathButtons.empty()) {
            TWTSpeedButton *slash = AddHeaderButton(FHeader, QStringLiteral("/"), QString(), MulDiv(14, ppi, 96));
            slash->SetEnabled(false);
            FPathControls.push_back(slash);
        }
        const QString name = element->GetViewName();
        const Integer width = TextWidthDifference(QString(), name, &FHeader->Font()) + MulDiv(16, ppi, 96);
        TWTSpeedButton *b = AddHeaderButton(FHeader, name, QString(), width);
        // The tag is the list's size before this element is added, so it equals the element's
        // index: the first button gets 0, the second 1.
        b->Tag = static_cast<Integer>(FPathElements.size());
        b->OnClick = TNotifyEvent(FLifetime, this, &TRFEditMark::PathButtonClick);
        FPathControls.push_back(b);
        FPathButtons.push_back(b);
        FPathElements.push_back(element);
    }
}

void TRFEditMark::PathButtonClick(TComponent *aSender)
{
    auto *b = dynamic_cast<TWTSpeedButton *>(aSender);
    // A tag outside the current list is ignored, so the index below is always within
    // FPathElements.
    if (!b || b->Tag < 0 || b->Tag >= static_cast<Integer>(FPathElements.size()))
        return;
    // The main window shows the marks of that element.
    AskRunActionWithElement(FPathElements[b->Tag], 7);
}

// Rebuilds the whole menu at every drop-down, so the enabled states, the archive list and the mode
// caption match the editor at that moment.
void TRFEditMark::WindowMenuPopup(TComponent *)
{
    FWindowMenu->Items()->Clear();
    // Makes one item, appends it to the given parent and returns it for further settings. A null
    // handler is for entries that do nothing themselves: the separators and the archive's parent
    // item.
    const auto add = [this](TMenuItem *aParent, const QString &aName, const QString &aCaption, bool aEnabled,
                            void (TRFEditMark::*aClick)(TComponent *)) {
        auto *item = new TMenuItem(FWindowMenu.get());
        item->Name = aName;
        item->SetCaption(aCaption);
        item->SetEnabled(aEnabled);
        if (aClick)
            item->OnClick = TNotifyEvent(FLifetime, this, aClick);
        aParent->Add(item);
        return item;
    };
    TMenuItem *root = FWindowMenu->Items();
    if (!getIsPreview()) {
        TMenuItem *save = add(root, QStringLiteral("miSave"), QStringLiteral("Сохранить"), NeedSave(), &TRFEditMark::SaveClick);
        // EditKeyDown handles the same keys inside the text box.
        save->SetShortCut(ShortCut('S', ssCtrl));
    }
    // The latest 20 earlier versions, newest first.
    TMenuItem *archive = add(root, QStringLiteral("miArchib"), QStringLiteral("Архив"), false, nullptr);
    if (TADOSimpleBridge *b = MarkEditBridge()) {
        // The dates are collected first and the items made afterwards, so the database guard is
        // held only for the query and not while the menu is built.
        std::vector<Integer> dates;
        {
            THistoryDBGuard guard;
            b->ForEachRow(QStringLiteral("SELECT MRKCL_DATEMOD FROM MARKS_CHANGELOG WHERE MRKCL_INCREMENT_ID=? "
                                         "ORDER BY MRKCL_DATEMOD DESC LIMIT 20"),
                          {FMarkID}, [&dates](const TBridgeRow &aRow) {
                              dates.push_back(aRow.GetIntField(0));
                              return true;
                          });
        }
        for (Integer date : dates) {
            TMenuItem *item = add(archive, QStringLiteral("miArchib_%1").arg(date),
                                  QStringLiteral("Копия от ") +
                                      DateTimeToFriendlyText(UTCUnixToLocalDateTime(date), false),
                                  true, &TRFEditMark::ArchiveItemClick);
            // The version's date is the second half of its key: ArchiveItemClick opens it with
            // this mark's id and the tag as archive date.
            item->Tag = date;
        }
        // The item is made disabled and opens up only if at least one version was found, so it
        // also stays grey when the database is closed.
        archive->SetEnabled(!dates.empty());
    }
    add(root, QStringLiteral("miDelLine"), QStringLiteral("-"), true, nullptr);
    add(root, QStringLiteral("miDelete"), QStringLiteral("Удалить"),
        FMarkState == kMarkStateLoaded && !getIsPreview() && FMarkNumID != 0, &TRFEditMark::DeleteClick);
    // The mode: the item names the other one.
    const bool inTabs = MarkEditAllInTabs();
    add(root, QStringLiteral("miAllInTabsLine"), QStringLiteral("-"), true, nullptr);
    add(root, QStringLiteral("miAllMarksInTabs"),
        inTabs ? QStringLiteral("Пометки в отдельных формах") : QStringLiteral("Все пометки во вкладках"), true,
        &TRFEditMark::ModeClick);
    if (inTabs)
        add(root, QStringLiteral("miCloseAllTabs"), QStringLiteral("Закрыть все вкладки"), true,
            &TRFEditMark::CloseAllTabsClick);
}

// Goes through the owner window because the switch closes and reopens all mark windows, not just
// this editor.
void TRFEditMark::ModeClick(TComponent *)
{
    if (auto *form = dynamic_cast<TFormOneMarkEdit *>(Owner()))
        form->setAllMarksInTabs(!MarkEditAllInTabs());
}

void TRFEditMark::CloseAllTabsClick(TComponent *)
{
    if (auto *form = dynamic_cast<TFormOneMarkEdit *>(Owner()))
        form->CloseAllTabs();
}

// An archived version opens in a tab of its own beside the current one, since tabs are told apart
// by id and date together.
void TRFEditMark::ArchiveItemClick(TComponent *aSender)
{
    if (auto *item = dynamic_cast<TMenuItem *>(aSender))
        OpenMarkEditor(FMarkID, static_cast<Integer>(item->Tag));
}

// Checks the state again, because the method must hold without relying on the menu's enabled
// state. The tab is not closed here: the window removes it when a later Load finds the mark
// deleted.
void TRFEditMark::DeleteClick(TComponent *)
{
    if (FMarkState != kMarkStateLoaded || getIsPreview())
        return;
    if (ShowMessageDlgEx(dynamic_cast<TCustomForm *>(Owner()), QStringLiteral("Удалить пометку?"), mtConfirmation, mbYesNo,
                         false, false) != mrYes)
        return;
    if (TControlMarks *marks = ControlMarks())
        marks->DeleteMark(FMarkID);
}

void TRFEditMark::EditKeyDown(TComponent *, Word &aKey, TShiftState aShift, bool &aHandled)
{
    // The shift state must be Ctrl alone, so Ctrl+Shift+S passes through. Setting the key to zero
    // keeps the text box from acting on it too.
    if (aKey == 'S' && aShift == ssCtrl) {
        Save();
        aKey = 0;
        aHandled = true;
    }
}

// Only notes which mark and version to show. Nothing is read until Load, and the pair is also what
// getIndexOfMarkTab searches by, so it has to be set before the tab is added.
void TRFEditMark::SetMark(Integer aMarkID, Integer aDateArhib)
{
    FMarkID = aMarkID;
    FMarkDateArhib = aDateArhib;
}

// Reads the row, then takes one of three ways: an archived version is shown read only, a deleted
// mark shows a notice, and a live mark fills path, flag, reminder and text. With aReload set,
// unsaved typing is protected; a first load replaces the text without asking. Afterwards the save
// button and the window's tab are brought up to date.
void TRFEditMark::Load(bool aReload)
{
    // The counter is also raised while the editor writes its own change, so a message about that
    // change doesn't reload the mark being saved. It is up while the question about another
    // version is open too, which keeps a second reload from asking again.
    if (FUpdateCount > 0) {
        Log(QStringLiteral("IGNORE RELOADING MARK id=%1, cpt=%2").arg(FMarkID).arg(getMarkCaption()));
        return;
    }
    // From here until the end, change events from the text, the flag and the reminder return
    // early, so values put in by loading are not taken for the user's edits.
    ++FUpdateCount;
    try {
        TADOSimpleBridge *b = MarkEditBridge();
        bool found = false;
        Integer sendState = 0;
        QString text;
        if (b) {
            THistoryDBGuard guard;
            // The archive query reads no flag, reminder, folder or element, so those fields keep
            // their earlier values for an archived version.
            if (getIsPreview())
                b->ForEachRow(QStringLiteral("SELECT MRKCL_SERID, MRKCL_NUMID, MRK_TEXT FROM MARKS_CHANGELOG WHERE "
                                             "MRKCL_INCREMENT_ID=? AND MRKCL_DATEMOD=?"),
                              {FMarkID, FMarkDateArhib}, [&](const TBridgeRow &aRow) {
                                  found = true;
                                  FMarkSerID = aRow.GetIntField(0);
                                  FMarkNumID = aRow.GetIntField(1);
                                  text = aRow.GetStrField(2);
                                  return false;
                              });
            else
                b->ForEachRow(QStringLiteral("SELECT MRK_SERID, MRK_NUMID, MRK_FLAG_COLOR, MRK_DATEREMIND, MRK_TEXT, "
                                             "MRK_SEND_STATUS, MRK_FOLDER_ID, MRK_CAT_ID, MRK_EL_ID FROM MARKS WHERE "
                                             "MRK_INCREMENT_ID=?"),
                              {FMarkID}, [&](const TBridgeRow &aRow) {
                                  found = true;
                                  FMarkSerID = aRow.GetIntField(0);
                                  FMarkNumID = aRow.GetIntField(1);
                                  FMarkFlag = aRow.GetIntField(2);
                                  FMarkDateRemind = aRow.GetCardinalField(3);
                                  text = aRow.GetStrField(4);
                                  sendState = aRow.GetIntField(5);
                                  FMarkFolderID = aRow.GetIntField(6);
                                  FMarkCatID = aRow.GetIntField(7);
                                  FMarkElID = aRow.GetIntField(8);
                                  return false;
                              });
        }
        // This is tested before the deleted state, since an archived version is shown whatever
        // became of the live mark.
        if (getIsPreview()) {
            // An archived version is read only, without the header.
            FHeader->SetVisible(false);
            FRichEdit->ReadOnly = true;
            LoadText(text);
            FMarkState = kMarkStateLoaded;
        } else if (found && sendState < 0) {
            // A negative send status means the mark is deleted. The state makes NeedSave false, so
            // the notice can't be saved as the mark's text, and callers of Load use it to remove
            // the tab.
            FMarkState = kMarkStateDeleted;
            FRichEdit->SetText(kMarkDeletedText);
            FRichEdit->ReadOnly = true;
            FRichEdit->Modified = false;
            FBtnSave->SetEnabled(false);
        } else {
            if (found) {
                // Path, flag and reminder are refreshed even when the typed text is kept, so a
                // colour changed elsewhere appears without touching the edit.
                RebuildFolderPath();
                UpdateFlagButton();
                // The stored date is put in as the picker's starting value and not as a choice.
                // ReminderChanged would also return, since FUpdateCount is raised.
                FReminderCmp->BeginUpdate();
                FReminderCmp->SetDateRemindGMT(FMarkDateRemind);
                FReminderCmp->CancelChanges();
                FReminderCmp->EndUpdate();
                // A reload never drops typed text silently: the same stored text keeps it
                // (a flag or reminder changed elsewhere), another one is loaded only when
                // the user says so.
                if (!aReload || !NeedSave())
                    LoadText(text);
                else if (text != FMarkLastMsgInDB && !DeferOtherVersion() && AskLoadOtherVersion())
                    LoadText(text);
            }
            FMarkState = kMarkStateLoaded;
        }
    } catch (...) {
        LogException(QStringLiteral("TRFEditMark.Load"), std::current_exception());
    }
    // Stands after the handler so that a failed read lowers the counter as well; otherwise every
    // later reload and edit event would be ignored.
    --FUpdateCount;
    UpdateSaveButton();
    MarkInfoChanged();
}

// Answers true when the question is put off, which makes Load keep the typed text for now.
// TabFocusedChanged later sees the flag and calls Load again with the tab in front, where this
// method answers false and the user is asked.
bool TRFEditMark::DeferOtherVersion()
{
    // A tab in the back is asked when the user turns to it; meanwhile it blinks.
    auto *form = dynamic_cast<TFormOneMarkEdit *>(Owner());
    if (!form || form->RFControl() == this)
        return false;
    FReloadWhenActivate = true;
    form->UpdateFormIcon(this);
    return true;
}

bool TRFEditMark::AskLoadOtherVersion()
{
    // The window is brought up first so that the question appears over the mark it is about.
    auto *form = dynamic_cast<TFormOneMarkEdit *>(Owner());
    if (form)
        form->GoOnTop();
    return ShowMessageDlgEx(form,
                            QStringLiteral("Получена другая версия пометки. Загрузить ее?\r\nВнимание - после загрузки "
                                           "текущие изменения будут утеряны!"),
                            mtConfirmation, mbYesNo, false, false) == mrYes;
}

// Splits the stored text into a leading picture block, shown in the strip, and the rest, shown in
// the text box. FMarkLastMsgInDB keeps the full string for the caption and for telling whether a
// reload brings another text. Called only from Load, with FUpdateCount raised, so filling the
// controls starts no autosave.
void TRFEditMark::LoadText(const QString &aText)
{
    FMarkLastMsgInDB = aText;
    // A picture block at the very start stays as it is; the text after it is edited.
    FAttachmentsBlock.clear();
    QString shown = aText;
    const QLatin1String open("[attachments]"), close("[/attachments]");
    if (aText.startsWith(open)) {
        // For "[attachments]a[/attachments]hi" the closing tag is found at 14 and is 14 long, so
        // the cut is at 28 and "hi" is edited. Without a closing tag the whole text counts as the
        // block and the box stays empty, but nothing is lost on saving, as the block is written
        // back unchanged.
        const qsizetype end = aText.indexOf(close, open.size());
        const qsizetype cut = end < 0 ? aText.size() : end + close.size();
        FAttachmentsBlock = aText.left(cut);
        shown = aText.mid(cut);
    }
    FRichEdit->SetText(shown);
    FRichEdit->Modified = false;
    // The block's pictures in the strip.
    QString inside = FAttachmentsBlock;
    // The strip takes the content without its tags, so both are cut from a copy; FAttachmentsBlock
    // keeps them.
    if (inside.startsWith(open)) {
        inside = inside.mid(open.size());
        if (inside.endsWith(close))
            inside.chop(close.size());
    }
    FImagesPanel->LoadFromBBContent(inside);
    FImagesPanel->setVisible(FImagesPanel->Count() > 0);
    // Cleared after filling, so that the loaded pictures don't count as an edit in NeedSave.
    FImagesPanel->SetModified(false);
    FImagesView->SetVisible(FImagesPanel->Count() > 0);
    FImagesView->Format(false);
}

// While the strip is untouched the stored block is returned letter for letter, so saving a text
// edit doesn't rewrite the pictures. Once changed, the block is built from the strip, and an empty
// strip gives an empty string, which drops the block from the mark.
QString TRFEditMark::CurrentAttachmentsBlock() const
{
    if (!FImagesPanel->Modified())
        return FAttachmentsBlock;
    return FImagesPanel->Count() > 0 ? FImagesPanel->getBBCodeAttachContent(true) : QString();
}

// A changed picture takes the same way as typed text: the save button is updated and the autosave
// wait begins. The strip hides itself when its last picture goes.
void TRFEditMark::ImagesChanged(TComponent *)
{
    FImagesView->SetVisible(FImagesPanel->Count() > 0);
    FImagesView->Format(false);
    TextChanged(this);
}

// Stores the picture through the data services and shows it in the strip. Returns false, with
// nothing added, if the picture is null, there is no store, the mark is archived or not loaded, or
// storing fails. The mark itself isn't written yet: the new picture only makes the strip modified.
bool TRFEditMark::PastePicture(const QImage &aImage)
{
    TMarksDataServices *set = TMarksDataServices::Current();
    if (aImage.isNull() || !set || !set->StoreMarkPicture || getIsPreview() || FMarkState != kMarkStateLoaded)
        return false;
    try {
        // Each buffer lives in its own block, so it is closed before its bytes are used. JPEG has
        // no transparency, hence the conversion to RGB32.
        QByteArray jpeg, preview;
        {
            QBuffer b(&jpeg);
            b.open(QIODevice::WriteOnly);
            aImage.convertToFormat(QImage::Format_RGB32).save(&b, "JPG", 90);
        }
        {
            QBuffer b(&preview);
            b.open(QIODevice::WriteOnly);
            // The preview fits into 128 by 128 with the proportions kept: a 1024 by 512 picture
            // becomes 128 by 64. Smaller pictures are enlarged to that box.
            aImage.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32)
                .save(&b, "JPG", 85);
        }
        QString error;
        // An empty key means the store refused, and the error text says why.
        const QString key = set->StoreMarkPicture(jpeg, preview, FMarkCatID, FMarkElID, error);
        if (key.isEmpty()) {
            Log(QStringLiteral("Exception.OnPasteImage:") + error);
            return false;
        }
        // Shown at once from memory under its local key.
        FImagesView->NormalPicList()->Add(key, std::make_unique<TRFImagePicture>(aImage));
        FImagesPanel->AddImgFromUrl(key, true);
        return true;
    } catch (const std::exception &e) {
        Log(QStringLiteral("Exception.OnPasteImage:") + QString::fromUtf8(e.what()));
        return false;
    }
}

void TRFEditMark::RichEditPaste(TComponent *, TMessage &, bool &aDone)
{
    // Text is the rich edit's own; a picture alone becomes one of the mark's pictures.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // A clipboard with both text and an image, as copied from many programs, is left to the text
    // box.
    if (!data || data->hasText() || !data->hasImage())
        return;
    // Marked as done only when the picture was taken; otherwise the paste goes on in the usual
    // way.
    if (PastePicture(qvariant_cast<QImage>(data->imageData())))
        aDone = true;
}

// The one test for unsaved work, used by the save button, reloads and closing. Text and pictures
// count; flag and reminder do not, because ChooseFlag and ReminderChanged write them at once.
bool TRFEditMark::NeedSave() const
{
    return FMarkState == kMarkStateLoaded && !getIsPreview() && (FRichEdit->Modified || FImagesPanel->Modified());
}

// Line ends are stored as a single "\n", so "a\r\nb" becomes "a\nb". The picture block goes in
// front, where LoadText looks for it.
QString TRFEditMark::GetCurrentText() const
{
    QString text = FRichEdit->Text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return CurrentAttachmentsBlock() + text;
}

// Returns true when nothing is left unsaved, including when there was nothing to save, so closing
// code can use the result as leave to go on. On false the text and its modified marks stay, and a
// later call tries again.
bool TRFEditMark::Save()
{
    if (!NeedSave())
        return true;
    TControlMarks *marks = ControlMarks();
    if (!marks)
        return false;
    // Only a mark that is still there takes the text: otherwise the user is told and the
    // typed text stays in the editor.
    Integer state = -100;
    if (TADOSimpleBridge *b = MarkEditBridge()) {
        THistoryDBGuard guard;
        state = b->ExecuteGetOneInt(QStringLiteral("SELECT MRK_SEND_STATUS FROM MARKS WHERE MRK_INCREMENT_ID=?"), -100,
                                    {FMarkID});
    }
    const QString text = GetCurrentText();
    int changed = 0;
    if (state >= 0) {
        // While the counter is up, a reload caused by this write is ignored by Load.
        ++FUpdateCount;
        // Text, flag and reminder are written together, so a colour or date set just before goes
        // along. A negative flag is stored as 0.
        changed = marks->UpdateMarkContent(FMarkID, FMarkSerID, FMarkNumID, text, -1, std::max(FMarkFlag, 0),
                                           FReminderCmp->DateRemindGMT());
        --FUpdateCount;
    }
    if (changed <= 0) {
        Log(QStringLiteral("TRFEditMark.Save: mark %1 not stored (state %2)").arg(FMarkID).arg(state));
        ShowMessageDlgEx(dynamic_cast<TCustomForm *>(Owner()),
                         QStringLiteral("Пометка не сохранена: ее больше нет в списке пометок."), mtWarning, mbOKOnly,
                         false, false);
        return false;
    }
    FMarkLastMsgInDB = text;
    // Must come before the strip's modified mark is cleared: after that CurrentAttachmentsBlock
    // would return the old block, and the next save would bring back the earlier pictures.
    FAttachmentsBlock = CurrentAttachmentsBlock();
    FRichEdit->Modified = false;
    FImagesPanel->SetModified(false);
    FTimerAutoSave->SetEnabled(false);
    UpdateSaveButton();
    MarkInfoChanged();
    return true;
}

// Built from the last stored text, not from what is being typed, so the tab's caption changes on
// saving or loading. GetMessagePreviewLine shortens the string to one line.
QString TRFEditMark::getMarkCaption() const
{
    QString text = FMarkState == kMarkStateDeleted ? kMarkDeletedText : FMarkLastMsgInDB;
    bool attachments = false;
    GetMessagePreviewLine(text, attachments);
    if (getIsPreview())
        return QStringLiteral("Архив ") + DateTimeToFriendlyText(UTCUnixToLocalDateTime(FMarkDateArhib), false) +
               QStringLiteral(" (только чтение) ") + text;
    return text;
}

// Shows FMarkFlag on the button and checks the item whose tag matches. A negative flag appears as
// colour 0.
void TRFEditMark::UpdateFlagButton()
{
    const Integer color = FMarkFlag < 0 ? 0 : FMarkFlag;
    FBtnFlag->SetCaption(MarkFlagCaption(color));
    FBtnFlag->SetImageIndex(MarkEditImage(MarkFlagPickerImage(color)));
    for (Integer i = 0; i < FFlagMenu->Items()->Count(); ++i)
        FFlagMenu->Items()->Items(i)->SetChecked(FFlagMenu->Items()->Items(i)->Tag == color);
}

void TRFEditMark::UpdateSaveButton()
{
    FBtnSave->SetEnabled(NeedSave());
}

void TRFEditMark::FlagItemClick(TComponent *aSender)
{
    if (auto *item = dynamic_cast<TMenuItem *>(aSender))
        ChooseFlag(static_cast<Integer>(item->Tag));
}

// Takes effect at once, without the save button. Choosing the colour already set does nothing, and
// so does a choice on an archived or deleted mark.
void TRFEditMark::ChooseFlag(Integer aColor)
{
    if (FUpdateCount > 0 || FMarkState != kMarkStateLoaded || getIsPreview() || aColor == FMarkFlag)
        return;
    // Set before anything is written, because Save takes the colour from this field.
    FMarkFlag = aColor;
    UpdateFlagButton();
    ++FUpdateCount;
    try {
        // Unsaved text goes with the colour; otherwise only the colour changes.
        if (NeedSave()) {
            --FUpdateCount;
            Save();
            return;
        }
        if (TControlMarks *marks = ControlMarks())
            marks->SetMarkFlagColor(FMarkID, aColor);
    } catch (...) {
        LogException(QStringLiteral("TRFEditMark.ChooseFlag"), std::current_exception());
    }
    --FUpdateCount;
    MarkInfoChanged();
}

// Writes the new date at once, or together with the text if that is unsaved. The first test keeps
// the date put in by Load from being written back.
void TRFEditMark::ReminderChanged(TComponent *)
{
    if (FUpdateCount > 0 || FMarkState != kMarkStateLoaded || getIsPreview())
        return;
    FMarkDateRemind = static_cast<Cardinal>(FReminderCmp->DateRemindGMT());
    if (NeedSave()) {
        Save();
        return;
    }
    ++FUpdateCount;
    try {
        if (TControlMarks *marks = ControlMarks())
            marks->SetMarkRemindDate(FMarkID, FMarkDateRemind);
    } catch (...) {
        LogException(QStringLiteral("TRFEditMark.ReminderChanged"), std::current_exception());
    }
    --FUpdateCount;
}

void TRFEditMark::ReminderBlinkChanged(TComponent *)
{
    // The panel for removing the reminder is visible only while the picker says the reminder is
    // blinking.
    FPanelCancelRemind->SetVisible(FReminderCmp->IsBlinkDateRemind());
    // The tab's alarm follows.
    if (OnMarkInfoChanged)
        OnMarkInfoChanged(this);
}

void TRFEditMark::CancelRemindClick(TComponent *)
{
    // Clearing the picker reports the change like a choice in it.
    FReminderCmp->CancelReminder();
}

// Runs for typing and, through ImagesChanged, for picture changes. The counter test leaves out
// text put in by Load.
void TRFEditMark::TextChanged(TComponent *)
{
    if (FUpdateCount > 0)
        return;
    UpdateSaveButton();
    // A typed change is saved by itself once the user has left the machine.
    if (!getIsPreview() && ControlAutoAway()) {
        // Switching the timer off and on starts its interval afresh, so the first tick comes a
        // full minute after the latest change.
        FTimerAutoSave->SetEnabled(false);
        FTimerAutoSave->SetEnabled(true);
    }
}

void TRFEditMark::AutoSaveTick(TComponent *)
{
    TIdleWatcher *idle = ControlAutoAway();
    // Not idle long enough: the timer keeps running and asks again at the next tick. With 240
    // seconds of idle time nothing is saved; a minute later, with 300, it is.
    if (!idle || idle->GetIdleTime(0) < kMarkAutoSaveIdleMs)
        return;
    // Stopped before saving, because a failed Save opens a message box and returns, and a running
    // timer would raise it again every minute.
    FTimerAutoSave->SetEnabled(false);
    Save();
}

void TRFEditMark::SaveClick(TComponent *)
{
    Save();
}

void TRFEditMark::SearchClick(TComponent *)
{
    // The dialog searches this window from the text box's caret.
    auto *form = dynamic_cast<TFormOneMarkEdit *>(Owner());
    if (!form)
        return;
    // The focus goes to the text box before the dialog opens, so the search starts from the mark's
    // text and not from the button just pressed.
    form->GoOnTop();
    if (FRichEdit->CanFocus())
        FRichEdit->SetFocus();
    if (!ShowFindDialogOn(form))
        Log(QStringLiteral("TRFEditMark: nothing to search"));
}

void TRFEditMark::MarkInfoChanged()
{
    if (OnMarkInfoChanged)
        OnMarkInfoChanged(this);
}

// ---------------------------------------------------------------- TFormOneMarkEdit

namespace {

// A tab of a mark window: its editor, and the white picture while it is the focused one.
class TWTOneMarkTab : public TWTCustomTab
{
public:
    // The init object arrives as a plain pointer and is cast back, so AddTab must be given exactly
    // a TRFEditMark pointer. The tab doesn't own the editor; the window does.
    TWTOneMarkTab(TWTCustomTabs *aOwner, Integer aImageIndex, void *aInitObj)
        : TWTCustomTab(aOwner, aImageIndex, aInitObj), FRFMarkEdit(static_cast<TRFEditMark *>(aInitObj))
    {
    }
    Integer GetDrawImageIndex() const override
    {
        const bool focused = Owner() && Owner()->FocusedItemIndex() == ItemIndex();
        // Falls back to the normal picture if the tab isn't focused or no white one was found.
        return focused && FSelectedImageIndex >= 0 ? FSelectedImageIndex : ImageIndex();
    }
    // Called while the tab is still in the strip; EditorClosed counts on that when it tests for
    // the last tab.
    void DoBeforeClose() override
    {
        if (OnClosed && FRFMarkEdit)
            OnClosed(FRFMarkEdit);
    }
    // The reminder time of the tab's mark, as its strip answers it.
    Cardinal RemindUTCDate()
    {
        TMessage m;
        m.Msg = WM_MARKTAB_REMIND_DATE;
        m.WParam = reinterpret_cast<WPARAM>(this);
        if (Owner())
            Owner()->WndProc(m);
        return static_cast<Cardinal>(m.Result);
    }
    // The alarm blinks while the mark's reminder is due.
    void UpdateAlarm()
    {
        const Cardinal remind = RemindUTCDate();
        const bool due = remind != 0 && static_cast<Int64>(remind) < GetUTCUnixNow();
        SetBlinkTypes(due ? BlinkTypes() | tbtAlarm : BlinkTypes() & ~static_cast<TTabBlinkTypes>(tbtAlarm));
    }
    TRFEditMark *FRFMarkEdit = nullptr;
    Integer FSelectedImageIndex = -1;
    TEvent<TRFEditMark *> OnClosed;
};

// The tab strip of a mark window: it tells a tab the reminder time of its mark.
class TWTMarksTabs : public TWTCustomTabs
{
public:
    using TWTCustomTabs::TWTCustomTabs;
    void WndProc(TMessage &aMessage) override
    {
        // The tab is found by comparing pointer values and is never reached through WParam itself,
        // so an unknown pointer simply gives 0.
        if (aMessage.Msg == WM_MARKTAB_REMIND_DATE) {
            aMessage.Result = 0;
            for (Integer i = 0; i < Count(); ++i)
                if (auto *tab = dynamic_cast<TWTOneMarkTab *>(GetTabByIndex(i));
                    tab && reinterpret_cast<WPARAM>(tab) == aMessage.WParam && tab->FRFMarkEdit)
                    aMessage.Result = static_cast<LRESULT>(tab->FRFMarkEdit->MarkDateRemind());
            return;
        }
        TWTCustomTabs::WndProc(aMessage);
    }
};

TWTOneMarkTab *MarkTabAt(TWTCustomTabs *aTabs, Integer aIndex)
{
    return aTabs ? dynamic_cast<TWTOneMarkTab *>(aTabs->GetTabByIndex(aIndex)) : nullptr;
}

} // namespace

// Makes the strip before the first editor, because NewEditor looks at the tab count. That editor
// has no mark yet and is given to the first mark opened. It is scaled with the rest of the form by
// ApplyFormDPI at the end.
TFormOneMarkEdit::TFormOneMarkEdit(TComponent *aOwner)
    : TBaseForm(aOwner, GetBaseFormInfo(QStringLiteral("Marks"), 43, 41, 500, 500))
{
    try {
        AcquireResourceImages(16);
        // Remembered so that the destructor gives the images back only if they were really taken.
        FImagesAcquired = true;
    } catch (...) {
        LogException(QStringLiteral("TFormOneMarkEdit images"), std::current_exception());
    }
    SetCaption(QStringLiteral("Пометка"));
    FFormIconChanger = new TFormIconChanger(this);
    FMarkTabs = new TWTMarksTabs(this);
    FMarkTabs->SetParent(this);
    FMarkTabs->SetAlign(alTop);
    FMarkTabs->SetShowCloseButtons(true);
    FMarkTabs->SetImages(MarkEditImages());
    // The strip makes its tabs through this function, which ties each tab's closing to
    // EditorClosed before the tab is in use.
    FMarkTabs->TabClass = [this](TWTCustomTabs *aOwner, Integer aImage, void *aInit) {
        auto tab = std::make_unique<TWTOneMarkTab>(aOwner, aImage, aInit);
        tab->OnClosed = [this](TRFEditMark *aEditor) { EditorClosed(aEditor); };
        return std::unique_ptr<TWTCustomTab>(std::move(tab));
    };
    FMarkTabs->OnFocusedChanged = TNotifyEvent(FLifetime, this, &TFormOneMarkEdit::TabFocusedChanged);
    FMarkTabs->OnCanCloseTab = [this](TComponent *aSender, Integer aIndex, bool &aAllow) {
        CanCloseTab(aSender, aIndex, aAllow);
    };
    FMarkTabs->SetVisible(MarkEditAllInTabs());
    FRFControl = NewEditor();
    OnClose = TCloseEvent(FLifetime, this, &TFormOneMarkEdit::FormClose);
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TFormOneMarkEdit::OnKYTMessage));
    ApplyFormDPI(this);
}

// Stops the message receiver first, so no change message reaches a window that is being taken
// down. The strip's and tabs' handlers are then emptied, so removing the tabs asks no questions
// and schedules no deletions.
TFormOneMarkEdit::~TFormOneMarkEdit()
{
    FKytEvents.reset();
    // The tabs go before the editors they name.
    if (FMarkTabs) {
        FMarkTabs->OnFocusedChanged = TNotifyEvent();
        FMarkTabs->OnCanCloseTab = nullptr;
        for (Integer i = 0; i < FMarkTabs->Count(); ++i)
            if (TWTOneMarkTab *tab = MarkTabAt(FMarkTabs, i))
                tab->OnClosed = nullptr;
    }
    if (FImagesAcquired)
        ReleaseResourceImages(16);
}

TRFEditMark *TFormOneMarkEdit::NewEditor()
{
    auto *editor = new TRFEditMark(this);
    editor->SetParent(this);
    editor->SetAlign(alClient);
    // An editor made after the window took its density takes it too.
    if (FRFControl || FMarkTabs->Count() > 0)
        ApplyControlDPI(editor);
    editor->OnMarkInfoChanged = TNotifyEvent(FLifetime, this, &TFormOneMarkEdit::UpdateFormIcon);
    return editor;
}

// Id and date together name a tab: mark 5 with date 0 is the current version, and mark 5 with an
// archive date is another tab. Returns -1 if there is none.
Integer TFormOneMarkEdit::getIndexOfMarkTab(Integer aMarkID, Integer aDateArchiveOr0) const
{
    for (Integer i = 0; i < FMarkTabs->Count(); ++i)
        if (TRFEditMark *e = getRFControlByIndex(i); e && e->MarkID() == aMarkID && e->MarkDateArhib() == aDateArchiveOr0)
            return i;
    return -1;
}

TRFEditMark *TFormOneMarkEdit::getRFControlByIndex(Integer aIndex) const
{
    TWTOneMarkTab *tab = MarkTabAt(FMarkTabs, aIndex);
    return tab ? tab->FRFMarkEdit : nullptr;
}

// Gives a copy, so callers can remove tabs while walking through it.
std::vector<TRFEditMark *> TFormOneMarkEdit::Editors() const
{
    std::vector<TRFEditMark *> out;
    for (Integer i = 0; i < FMarkTabs->Count(); ++i)
        if (TRFEditMark *e = getRFControlByIndex(i))
            out.push_back(e);
    return out;
}

// Returns the editor for a mark and version, adding a tab only when there is none, so one version
// never gets two tabs in this window. An existing tab is not reloaded here.
TRFEditMark *TFormOneMarkEdit::ensureTabByMarkID(Integer aMarkID, Integer aDateArchiveOr0, bool aSetActive)
{
    Integer index = getIndexOfMarkTab(aMarkID, aDateArchiveOr0);
    if (index < 0) {
        // The window's first editor serves the first mark.
        TRFEditMark *editor = FRFControl && FRFControl->MarkID() == 0 && FMarkTabs->Count() == 0 ? FRFControl : NewEditor();
        // Hidden until its tab gets the focus, since all editors fill the same area.
        editor->SetVisible(false);
        editor->SetMark(aMarkID, aDateArchiveOr0);
        editor->Load(false);
        FMarkTabs->BeginUpdate();
        index = FMarkTabs->AddTab(editor->getMarkCaption(), -1, editor);
        FMarkTabs->EndUpdate();
        // Load has already reported a change, but the tab did not exist then; this call gives it
        // its flag picture and alarm.
        UpdateFormIcon(editor);
    }
    if (aSetActive || FMarkTabs->FocusedItemIndex() < 0) {
        // The tab may already have the focus, for instance right after being added, and then no
        // focus change is to be expected. The handler is called directly so that the editor is
        // shown in any case.
        if (FMarkTabs->FocusedItemIndex() == index)
            TabFocusedChanged(FMarkTabs);
        else
            FMarkTabs->SetFocusedItemIndex(index);
    }
    return getRFControlByIndex(index);
}

// Swaps the visible editor: the others are hidden first, then FRFControl moves to the focused
// tab's editor. With no focused tab all editors are hidden and the method ends there.
void TFormOneMarkEdit::TabFocusedChanged(TComponent *)
{
    Log(QStringLiteral("OneMark.OnActiveTabChaning()"));
    TRFEditMark *shown = getRFControlByIndex(FMarkTabs->FocusedItemIndex());
    for (TRFEditMark *e : Editors())
        if (e != shown)
            e->SetVisible(false);
    if (!shown)
        return;
    // Must be set before the reload below: DeferOtherVersion compares with it, and with the old
    // value it would put the question off again.
    FRFControl = shown;
    shown->SetVisible(true);
    // Another version came while the tab was in the back: loaded now, after the question.
    if (shown->ReloadWhenActivate()) {
        // Cleared before Load, since Load leads to UpdateFormIcon, which sets the tab's blinking
        // from this flag.
        shown->ClearReloadWhenActivate();
        shown->Load(true);
    }
    UpdateFormIcon(shown);
    // A tab the user turns to counts as an opening (OpenMarkEditor records its own).
    if (FOpening)
        Log(QStringLiteral("ignore DoActivateTab"));
    else if (TControlMarks *marks = ControlMarks())
        marks->LogMarkViewed(shown->MarkSerID(), shown->MarkNumID(), shown->MarkID(), shown->MarkDateArhib());
    Log(QStringLiteral("OneMark.OnActiveTabChanged() done"));
}

// Decides on closing a single tab. "Yes" lets it go only if Save succeeds, "No" leaves aAllow as
// it came in, and anything else keeps the tab.
void TFormOneMarkEdit::CanCloseTab(TComponent *, Integer aIndex, bool &aAllow)
{
    if (FSilentRemove)
        return;
    TRFEditMark *editor = getRFControlByIndex(aIndex);
    if (!editor || !editor->NeedSave())
        return;
    switch (ShowMessageDlgEx(this, QStringLiteral("Сохранить пометку?"), mtConfirmation, mbYesNoCancel, false, false)) {
    case mrYes:
        aAllow = editor->Save();
        break;
    case mrNo:
        break;
    default:
        aAllow = false;
        break;
    }
}

// Follows the closing of any tab. FRFControl is cleared at once so that nothing works with an
// editor that is about to be deleted.
void TFormOneMarkEdit::EditorClosed(TRFEditMark *aEditor)
{
    if (FRFControl == aEditor)
        FRFControl = nullptr;
    aEditor->SetVisible(false);
    // Freed once the handler running now (maybe the editor's own) has returned.
    RunOnMain(FLifetime, [aEditor] { delete aEditor; });
    // The closing tab is still counted here, so 1 means it is the last. The count is taken again
    // in the delayed call, because another mark may have been opened in between. FClosing keeps a
    // window already on its way out from closing twice.
    if (FMarkTabs->Count() <= 1 && !FClosing) {
        // The last tab goes: so does the window.
        FIgnoreSaveTabsForNextSession = false;
        RunOnMain(FLifetime, [this] {
            if (FMarkTabs->Count() == 0)
                Close();
        });
    }
}

// Takes away the tab of a mark that no longer exists, without asking. For the only editor the
// whole window is closed instead.
void TFormOneMarkEdit::RemoveEditor(TRFEditMark *aEditor)
{
    const auto editors = Editors();
    const auto it = std::find(editors.begin(), editors.end(), aEditor);
    if (it == editors.end())
        return;
    if (editors.size() == 1) {
        Close();
        return;
    }
    // Makes CanCloseTab return without a question for this one removal.
    FSilentRemove = true;
    // The position in Editors() serves as the tab index, which holds as long as every tab names an
    // editor.
    FMarkTabs->Remove(static_cast<Integer>(it - editors.begin()));
    FSilentRemove = false;
}

// Shows, restores or raises the window as needed, and also brings the strip's visibility in line
// with the current mode.
void TFormOneMarkEdit::GoOnTop()
{
    FMarkTabs->SetVisible(MarkEditAllInTabs());
    if (WindowState() == wsMinimized)
        SetWindowState(wsNormal);
    if (Visible()) {
        if (QWidget *w = Widget()) {
            w->raise();
            w->activateWindow();
        }
    } else {
        doCreateDoneAndShow();
    }
}

// Refreshes the sender's tab, then the window itself if the sender is the editor in front. An
// editor in the back changes only its tab. A sender that is no editor leaves the tabs alone.
void TFormOneMarkEdit::UpdateFormIcon(TComponent *aSender)
{
    // The tab of the editor that changed: its caption and flag.
    if (auto *editor = dynamic_cast<TRFEditMark *>(aSender)) {
        const Integer index = getIndexOfMarkTab(editor->MarkID(), editor->MarkDateArhib());
        if (TWTOneMarkTab *tab = MarkTabAt(FMarkTabs, index)) {
            const QString image = MarkFlagPickerImage(editor->MarkFlag() < 0 ? 0 : editor->MarkFlag());
            tab->SetCaption(editor->getMarkCaption());
            tab->Hint = editor->getMarkCaption();
            tab->FSelectedImageIndex = MarkEditImage(image + QStringLiteral("_IN_WHITE"));
            tab->SetImageIndex(MarkEditImage(image));
            // This assignment replaces all blink reasons, so the alarm has to be added after it.
            tab->SetBlinkTypes(editor->ReloadWhenActivate() ? tbtUnreadMsg : 0);
            tab->UpdateAlarm();
        }
        if (editor != FRFControl)
            return;
    }
    if (!FRFControl)
        return;
    // The window's icon is the flag of the mark's colour.
    try {
        FFormIconChanger->SetIcon(GetMarkFlagImageName(FRFControl->MarkFlag()), 0, true);
    } catch (...) {
        LogException(QStringLiteral("TFormOneMarkEdit.UpdateFormIcon"), std::current_exception());
    }
    const QString caption = FRFControl->getMarkCaption();
    SetCaption(caption.isEmpty() ? QStringLiteral("Пометка") : caption);
}

// Asks one question for all unsaved tabs. FClosing records the outcome, which CloseAllTabs and
// EditorClosed read.
bool TFormOneMarkEdit::CloseQuery()
{
    if (!TBaseForm::CloseQuery())
        return false;
    std::vector<TRFEditMark *> unsaved;
    for (TRFEditMark *e : Editors())
        if (e->NeedSave())
            unsaved.push_back(e);
    if (unsaved.empty()) {
        FClosing = true;
        return true;
    }
    GoOnTop();
    switch (ShowMessageDlgEx(this, QStringLiteral("Сохранить пометки?"), mtConfirmation, mbYesNoCancel, false, false)) {
    case mrYes: {
        bool saved = true;
        // Save stands before the "&&", so every mark is tried even after one has failed; the other
        // way round the first failure would skip the rest.
        for (TRFEditMark *e : unsaved)
            saved = e->Save() && saved;
        // A text that could not be stored keeps its window.
        FClosing = saved;
        if (!saved)
            FIgnoreSaveTabsForNextSession = false;
        return saved;
    }
    case mrNo:
        FClosing = true;
        return true;
    default:
        FClosing = false;
        FIgnoreSaveTabsForNextSession = false;
        return false;
    }
}

// Remembers the open tabs for the next window. Archived, deleted and empty editors are left out,
// so after the last tab was closed by itself an empty list is stored. In separate-window mode
// nothing is remembered.
void TFormOneMarkEdit::FormClose(TComponent *, TCloseAction &aAction)
{
    FClosing = true;
    // A tab-mode window leaves its marks (current versions) for the next one.
    if (MarkEditAllInTabs() && !FIgnoreSaveTabsForNextSession) {
        std::vector<Integer> ids;
        for (TRFEditMark *e : Editors())
            if (!e->getIsPreview() && e->MarkState() == kMarkStateLoaded && e->MarkID() > 0)
                ids.push_back(e->MarkID());
        if (TMarksDataServices *set = TMarksDataServices::Current())
            set->MarkLastOpenedTabs = ids;
        StoreMarkLastOpenedTabs(ids);
    } else if (FIgnoreSaveTabsForNextSession) {
        // The next window of this sign-in starts with its own mark alone; the stored list stays.
        if (TMarksDataServices *set = TMarksDataServices::Current())
            set->MarkLastOpenedTabs.clear();
    }
    aAction = caFree;
}

void TFormOneMarkEdit::CloseAllTabs()
{
    // Set before Close, because FormClose reads it to decide whether the tabs are remembered.
    FIgnoreSaveTabsForNextSession = true;
    Close();
    // Kept open (the question cancelled): the flag goes with the attempt.
    if (!FClosing)
        FIgnoreSaveTabsForNextSession = false;
}

// Switches the mode by closing all mark windows and opening the same marks again. Nothing happens
// if the mode is already set or no editor is in front.
void TFormOneMarkEdit::setAllMarksInTabs(bool aValue)
{
    if (aValue == MarkEditAllInTabs() || !FRFControl)
        return;
    // Copied before the windows close, since the editors that hold these values go with them.
    const std::pair<Integer, Integer> current{FRFControl->MarkID(), FRFControl->MarkDateArhib()};
    std::vector<std::pair<Integer, Integer>> open;
    for (TFormOneMarkEdit *w : MarkEditorWindows()) {
        if (!w->Usable())
            continue;
        for (TRFEditMark *e : w->Editors()) {
            open.emplace_back(e->MarkID(), e->MarkDateArhib());
            e->Save();
        }
        w->FIgnoreSaveTabsForNextSession = true;
        w->Close();
    }
    // Stored before the marks are opened again, because OpenMarkEditor reads the mode to choose
    // between a shared window and one per mark.
    StoreMarkEditAllInTabs(aValue);
    if (TMarksDataServices *set = TMarksDataServices::Current())
        set->MarkLastOpenedTabs.clear();
    for (const auto &[id, arch] : open)
        if (std::pair{id, arch} != current)
            OpenMarkEditor(id, arch);
    // The version that was in front ends in front.
    OpenMarkEditor(current.first, current.second);
}

void TFormOneMarkEdit::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_MARK_CONTENT_CHANGED:
    case RM_MARK_FLAG_CHANGED:
    case RM_MARK_REMIND_CHANGED:
    case RM_MARK_DELETED:
    case RM_MARKS_CHANGED: {
        // A change made elsewhere (another machine, the marks view) shows here too.
        const Integer mark = aMsg.Msg == RM_MARKS_CHANGED ? 0 : static_cast<Integer>(aMsg.WParam);
        // Works on a copy of the list. RemoveEditor takes a tab out at once but the editor is
        // deleted later, so the pointers stay good for the loop.
        for (TRFEditMark *e : Editors()) {
            // An archived version doesn't change, so it is never reloaded.
            if ((mark != 0 && e->MarkID() != mark) || e->getIsPreview())
                continue;
            e->Load(true);
            // A deleted mark's tab goes (its window with its last tab).
            if (e->MarkState() == kMarkStateDeleted)
                RemoveEditor(e);
        }
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------- opening

std::vector<TFormOneMarkEdit *> MarkEditorWindows()
{
    std::vector<TFormOneMarkEdit *> out;
    for (TCustomForm *f : Screen().Forms())
        if (auto *w = dynamic_cast<TFormOneMarkEdit *>(f))
            out.push_back(w);
    return out;
}

// A window that already has this very version wins; next comes, in tab mode, any usable window;
// otherwise a new one is made. Returns null only if the database is not open. The mark ends
// focused, in front and recorded as viewed.
TFormOneMarkEdit *OpenMarkEditor(Integer aMarkID, Integer aDateArchiveOr0)
{
    if (!MarkEditBridge())
        return nullptr;
    const bool inTabs = MarkEditAllInTabs();
    TFormOneMarkEdit *form = nullptr;
    for (TFormOneMarkEdit *w : MarkEditorWindows())
        if (w->Usable() && w->getIndexOfMarkTab(aMarkID, aDateArchiveOr0) >= 0) {
            form = w;
            break;
        }
    // In tab mode every mark joins the window there is.
    if (!form && inTabs)
        for (TFormOneMarkEdit *w : MarkEditorWindows())
            if (w->Usable()) {
                form = w;
                break;
            }
    if (!form) {
        form = new TFormOneMarkEdit(nullptr);
        // While this is set, TabFocusedChanged records no views, so restoring old tabs doesn't
        // count as opening them and the requested mark is recorded just once, at the end.
        form->FOpening = true;
        // A new tabbed window first takes back the remembered marks. The requested mark is skipped
        // here if its current version is wanted, so it is added last. If an archived version is
        // wanted, the current one is restored as its own tab.
        if (inTabs)
            if (TMarksDataServices *set = TMarksDataServices::Current())
                for (Integer id : std::vector<Integer>(set->MarkLastOpenedTabs))
                    if (id != aMarkID || aDateArchiveOr0 != 0)
                        form->ensureTabByMarkID(id, 0, false);
    }
    form->FOpening = true;
    form->ensureTabByMarkID(aMarkID, aDateArchiveOr0, true);
    form->FOpening = false;
    form->GoOnTop();
    TRFEditMark *editor = form->RFControl();
    if (!editor)
        return form;
    // The caret goes only into a text that can be edited.
    if (!editor->getIsPreview() && editor->MarkState() == kMarkStateLoaded)
        editor->RichEdit()->DoSafeFocus();
    if (TControlMarks *marks = ControlMarks())
        marks->LogMarkViewed(editor->MarkSerID(), editor->MarkNumID(), aMarkID, aDateArchiveOr0);
    return form;
}

// Translates the pair of serial and number ids into the local id that the editors work with.
// Returns null, with a log entry, if no such mark is stored.
TFormOneMarkEdit *OpenFormEditMarkWith(Integer aSerID, Integer aNumID)
{
    TADOSimpleBridge *b = MarkEditBridge();
    if (!b)
        return nullptr;
    Integer inc = 0;
    {
        THistoryDBGuard guard;
        b->ForEachRow(QStringLiteral("SELECT MRK_INCREMENT_ID FROM MARKS WHERE MRK_SERID=? AND MRK_NUMID=?"),
                      {aSerID, aNumID}, [&inc](const TBridgeRow &aRow) {
                          inc = aRow.GetIntField(0);
                          return false;
                      });
    }
    if (inc <= 0) {
        Log(QStringLiteral("ERROR OpenFormEditMarkWith(..)->0=SELECT MRK_INCREMENT_ID FROM MARKS WHERE MRK_SERID=%1 "
                           "AND MRK_NUMID=%2")
                .arg(aSerID)
                .arg(aNumID));
        return nullptr;
    }
    return OpenMarkEditor(inc, 0);
}

// Reloads the open editors of one mark, or of all marks for 0, in every window. It keeps the same
// rules as OnKYTMessage: archived versions are skipped, typed text is asked about, and deleted
// marks lose their tab.
void RefreshMarkEditors(Integer aMarkID)
{
    for (TFormOneMarkEdit *w : MarkEditorWindows())
        for (TRFEditMark *editor : w->Editors()) {
            if ((aMarkID != 0 && editor->MarkID() != aMarkID) || editor->getIsPreview())
                continue;
            editor->Load(true);
            if (editor->MarkState() == kMarkStateDeleted)
                w->RemoveEditor(editor);
        }
}
