#pragma once
// The message composer: the input area under a conversation, a notice feed or a task. One
// composer serves one target at a time (an editor type and an element); what is typed is
// kept as a draft per type and element, a private message tells its addressee that the user
// types, the height the user dragged it to is remembered per editor type, and the text to
// send comes out as BBCode with the picture block in front. Sending is the host's: it reads
// getTextForSend and calls the sending road, then ClearAll.
//
// Main thread only.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFOutSideControl.h"
#include "SDK/Controls/WTRichEdit.h"
#include "ZUD/Messages/Data/ActionExtInfo.h"
#include "ZUD/Messages/Data/ComposerLinks.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/UIServices/InlineComposer.h"
#include "platform/Events.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class TBaseElement;
class TCustomImageList;
class TIPMRichEditCOMDrop;
class TRFIButton;
class TRFICaption;
class TRFIDiv;
class TRFIPictureSlider;
class TForm;
class TPicturePickerButton;
class TSplitterInfo;

// Editor types: what is written, to whom.
constexpr Integer kEditorTypeMsg = 1;
constexpr Integer kEditorTypeBoard = 2;
constexpr Integer kEditorTypeMark = 3;
constexpr Integer kEditorTypeTask = 5;
// "MSG", "BRD", "MRK", "TSK", else the number followed by "TBL".
QString EditorTypeKey(Integer aEditorType);

// Messages the composer posts to itself.
constexpr UINT WM_COMPOSER_FOCUS = 0x0400 + 3140;
constexpr UINT WM_COMPOSER_AUTO_HEIGHT = 0x0400 + 3141;
constexpr UINT_PTR kComposerStoreHeightTimer = 3143;
// The draft is stored this long after the last change: a run ended hard loses no more.
constexpr UINT_PTR kComposerSaveDraftTimer = 3144;
constexpr UINT kComposerSaveDraftMs = 3000;

// The attach menu's entries.
struct TComposerAttachEntry
{
    const char *Name;
    const char *Caption;
    Integer Id;
    const char *Filter;
};
const std::vector<TComposerAttachEntry> &ComposerAttachEntries();
// The hint under the entries (BBCode).
QString ComposerAttachHint();
// The warning shown when a link to a file on a local disk is inserted.
QString ComposerLocalFileWarning();
// Whether a file lies on a disk of this computer rather than on a network mount (its
// file system's type decides).
bool IsFileOnLocalDisk(const QString &aFileName);

// The links of the messages set (none without the set); filled through the set.
const TComposerLinks &ComposerLinks();

class TDarvoNewMessageEditor;

// The rich edit inside the composer's layout, sized to its text between a few lines.
class TRFIRichEdit : public TRFIOutSideControl
{
public:
    TRFIRichEdit(TRFItems *aParent, TWTRichEdit *aEdit);
    QString ClassName() const override { return QStringLiteral("TRFIRichEdit"); }

    void initConstraint(Integer aMinLines, Integer aMaxLines);
    void init();
    Integer getHeightFor(Integer aLines, bool aClamp) const;
    // The height the edit's text takes with the frame: rows of text at the text's height,
    // a row with a picture at the picture's.
    Integer getHeightForText() const;
    // The edit asks for a client height (its rows' height): kept within the bounds while
    // automatic; true when the height changed.
    bool RequestHeight(Integer aRequested);
    void Format(TRFFormatObj &aFObj) override;

    TWTRichEdit *RichEdit() const { return FRichEdit; }
    Integer FClWidth = 320;
    Integer FClHeight = 38;
    bool FAutoHeight = true;
    Integer FLineHeight = -1;
    Integer FTopBottomExHeight = -1;
    Integer FMinLinesConstraint = 2;
    Integer FMaxLinesConstraint = 8;
    Integer FMinHeight = 2;
    Integer FMaxHeight = 12;
    // Width kept free on the right of the edit for the tools and the send button.
    Integer ReservedRight = 0;

private:
    TWTRichEdit *FRichEdit;
};

class TDarvoNewMessageEditor : public TRFControl
{
public:
    explicit TDarvoNewMessageEditor(TComponent *aOwner, bool aOnMainWindow = false);
    ~TDarvoNewMessageEditor() override;

    void showEditor(Integer aEditorType, TBaseElement *aSelectedElement, const QString &aActionInfo);
    void changeEditor(Integer aEditorType, TBaseElement *aSelectedElement, bool aHideIfEmpty);
    void closeEditor();
    void ClearAll(bool aNeedFocus);
    QString getTextForSend(bool addDelimiter) const;
    bool getIsSendingTextEmpty() const;
    bool getIsMarkImportant() const;
    bool getIsSaved() const;
    bool getForumReplyIDs(Integer &aRootSerID, Integer &aRootNumID, Integer &aSerID, Integer &aNumID) const;
    void saveDraft();
    void setText(const QString &aText);
    bool tryAttachImageFromFile(const QString &aFileName, bool aCheckFileExtention);
    // Stores a picture as a pending attachment of the target and shows it in the strip.
    bool attachImage(const QImage &aImage);
    void doSafeFocus();
    TWTRichEdit *GetRichEdit() const { return FRichEdit; }
    void SetEditorActionExtInfoObj(std::unique_ptr<TActionExtInfo> aValue);

    // The clipboard paste: a picture when the clipboard holds no text and fewer than three
    // are attached; otherwise the text.
    void OnRichEditPaste(TComponent *aSender, TMessage &aMessage, bool &aDone);
    // The attach menu (a drop-up form over the attach button) and its entries.
    void ShowAttachMenu();
    void HideAttachMenu();
    TForm *AttachMenu() const { return FAttachMenu.get(); }
    // The smiley or emoji picker over its button; the choice goes into the rich edit.
    void ShowPicturePicker(bool aEmoji);
    TPicturePickerButton *SmilePicker() const { return FSmilePicker.get(); }
    TPicturePickerButton *EmojiPicker() const { return FEmojiPicker.get(); }
    void RunAttachEntry(Integer aId);
    // The height store's settings key.
    QString HeightKey() const;

    void WndProc(TMessage &aMessage) override;
    void SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight) override;

    // The grip along the top edge: dragged to a composer height, the edit takes a fixed
    // height (stored a moment later); a double click returns to the automatic height.
    TSplitterInfo *SplitterInfo() const { return FSplitterInfo.get(); }
    void GripResize(Integer aNewHeight);

    // The drop targets of text and files on the edit and on the whole composer: what is
    // dropped goes into the edit at the caret, files as "<path>" links; files dropped with
    // Shift that are pictures go into the strip instead. A host may set their before-drop
    // event (OnBeforeDropFilesEvent) in place of the composer's own.
    TIPMRichEditCOMDrop *reCOMDropObj() const { return FDropPlainTextAndFiles.get(); }
    TIPMRichEditCOMDrop *reCOMDropObj2() const { return FDropPlainTextAndFiles2.get(); }
    // The composer's own before-drop step: with Shift each file it attaches as a picture
    // leaves the list (the rest go in as links).
    void OnBeforeDropFiles(TComponent *aSender);
    // A warning for the user (the links' when filled, else a message box over the composer).
    void ShowWarning(const QString &aText);

    TRFIButton *SendButton() const { return FSendButton; }
    TRFIButton *AttachButton() const { return FAttachButton; }
    TRFIButton *BtnIsImportantMsg() const { return FBtnIsImportantMsg; }
    TRFIButton *BtnNewNews() const { return FBtnNewNews; }
    TRFIButton *BtnSmile() const { return FBtnSmile; }
    TRFIButton *BtnEmoji() const { return FBtnEmoji; }
    TRFIButton *BtnClose() const { return FBtnClose; }
    TRFIButton *HdrPriorityClose() const { return FHdrPriorityClose; }
    TRFIDiv *HdrPriority() const { return FRFIHdrPriority; }
    TRFIDiv *HdrReplyTo() const { return FRFIHdrReplyTo; }
    TRFIPictureSlider *Images() const { return FRFIImages; }
    TRFIRichEdit *RFIRichEdit() const { return FRFIRichEdit; }
    TWTRichEdit *RichEdit() const { return FRichEdit; }
    Integer EditorType() const { return FEditorType; }
    TBaseElement *EditorElement() const { return FEditorElement; }
    const QString &EditorActionInfo() const { return FEditorActionInfo; }
    TActionExtInfo *EditorActionExtInfoObj() const { return FEditorActionExtInfoObj.get(); }
    TComposerActions AllowActions() const { return FAllowActions; }
    Integer EditorChangeCount() const { return FEditorChangeCount; }
    // The host scrolls its view to a message (server id, number id, date).
    TEvent<Integer, Integer, Int64> OnNeedScrollToMsg;
    // The host sends (the send button or the send key).
    TNotifyEvent OnSend;

    // The layout again and the control's height from its content.
    void Relayout();

private:
    void BuildItems();
    // The rows above the text (close, priority, reply-to, pictures) and the text's row with its tools.
    void BuildHeaderRows(TRFIDiv *items, TCustomImageList *icons);
    void BuildEditorRow(TRFIDiv *items, TCustomImageList *icons);
    void ItemClicked(TRFItem *aItem);
    void RichEditChanged(TComponent *aSender);
    void RichEditKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift, bool &aHandled);
    void RichEditFocusChanged(TComponent *aSender);
    void RichEditCopy(TComponent *aSender, bool &aDone);
    void RichEditCut(TComponent *aSender, bool &aDone);
    void MakeDropTargets();
    void StripChanged(TComponent *aSender);
    void CountChange();
    void updateAllowActions();
    void updatePriorityHeader();
    void loadHeight();
    void storeHeight();
    void EndTyping();
    void ReportTyping(bool aEmptyBefore);
    void DoSend();
    bool RichEditEmpty() const;

    TRFIDiv *FRFIHdrPriority = nullptr;
    TRFIButton *FHdrPriorityClose = nullptr;
    TRFIDiv *FRFIHdrReplyTo = nullptr;
    TRFICaption *FReplyCaption = nullptr;
    TRFIPictureSlider *FRFIImages = nullptr;
    TRFIDiv *FRFIMain = nullptr;
    TRFIRichEdit *FRFIRichEdit = nullptr;
    TWTRichEdit *FRichEdit = nullptr;
    // The pending first Enter of a double Enter.
    TEditControlRec FSendKeyRec;
    TRFIDiv *FRFRightToolCnt = nullptr;
    TRFIButton *FAttachButton = nullptr;
    TRFIButton *FSendButton = nullptr;
    TRFIButton *FBtnSmile = nullptr;
    TRFIButton *FBtnEmoji = nullptr;
    TRFIButton *FBtnIsImportantMsg = nullptr;
    TRFIButton *FBtnNewNews = nullptr;
    TRFIButton *FBtnClose = nullptr;
    std::unique_ptr<TForm> FAttachMenu;
    std::unique_ptr<TPicturePickerButton> FSmilePicker;
    std::unique_ptr<TPicturePickerButton> FEmojiPicker;
    std::unique_ptr<TIPMRichEditCOMDrop> FDropPlainTextAndFiles;
    std::unique_ptr<TIPMRichEditCOMDrop> FDropPlainTextAndFiles2;
    // Registered with the edit-services manager (its menu, paste correction, copy and cut).
    bool FEditServices = false;
    std::unique_ptr<TSplitterInfo> FSplitterInfo;
    TComposerActions FAllowActions = cmaNewMsg;
    Integer FEditorType = -1;
    TBaseElement *FEditorElement = nullptr;
    QString FEditorActionInfo;
    Integer FEditorChangeCount = 0;
    std::unique_ptr<TActionExtInfo> FEditorActionExtInfoObj;
    Integer FRealignLock = 0;
    bool FOnMainWindow = false;
    bool FDestroying = false;
    bool FSettingText = false;
    bool FWasFocused = false;
};

// Every composer alive, oldest first.
const std::vector<TDarvoNewMessageEditor *> &AllComposers();

// The composer as the content views take it (TUIServicesSet::MakeInlineComposer): one on
// aParent, on the main window.
TInlineComposer *MakeMessageComposer(TWinControl *aParent);
// Whether a draft waits for the pair (TUIServicesSet::InlineComposerHasDraft).
bool MessageComposerHasDraft(Integer aEditorType, TBaseElement *aElement);
