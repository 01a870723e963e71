/*
 * Runs the message composer: header rows, a picture strip, a text edit and buttons laid out as
 * items of one control, with drafts, attachments and file drops. showEditor binds it to a target
 * (editor type and element) and loads that target's draft. User edits pass through CountChange,
 * which counts them and starts a timer; saveDraft writes the text back while the count is not
 * zero. FSettingText is raised while code fills the editor, so its own changes are not counted.
 * Relayout carries the edit item's height to the edit control and then to the composer.
 */
#include "ZUD/Messages/NewMessageEditor.h"

#include "ZUD/Messages/MsgSendKey.h"

#include "ZUD/Messages/Data/DraftController.h"
#include "ZUD/Messages/Data/LocalStoreData.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Messages/Data/TypingHelper.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/RichEditPictures.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/PanelLayout.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Scaled.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStatic.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/Messages.h"
#include "platform/ui/Forms.h"
#include "platform/ui/WinMessages.h"

#include <QBuffer>
#include <QClipboard>
#include "platform/ui/FileDialogs.h"
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

#include <sys/vfs.h>

namespace {

// The hex digits run blue, green, red: E6 is blue 230, D6 green 214 and BB red 187.
constexpr TColor kComposerBg = static_cast<TColor>(0xE6D6BB); // RGB (187, 214, 230)
constexpr TColor kPriorityBg = static_cast<TColor>(0xDDDDFF); // RGB (255, 221, 221)
// The paste handler compares this with the strip's count: with three pictures already there, a
// pasted picture is left to the edit.
constexpr Integer kMaxPictures = 3;

// The composer's drop targets warn about local files the composer's way.
class TNewMessageEditorDrop : public TIPMRichEditCOMDrop
{
public:
    explicit TNewMessageEditorDrop(TDarvoNewMessageEditor *aComposer) : FComposer(aComposer) {}

protected:
    void ShowLocalFilesWarning(TWinControl *) override { FComposer->ShowWarning(ComposerLocalFileWarning()); }

private:
    TDarvoNewMessageEditor *FComposer;
};

// "Caption|*.a;*.b" as the file dialog takes it: "Caption (*.a *.b)".
QString ChooseFileInDialog(QWidget *aParent, const QString &aFilter)
{
    const QString patterns = aFilter.section(QLatin1Char('|'), 1).replace(QLatin1Char(';'), QLatin1Char(' '));
    return AskOpenFileName(aParent, QString(), QString(),
                                        aFilter.section(QLatin1Char('|'), 0, 0) + QStringLiteral(" (") + patterns +
                                            QLatin1Char(')'));
}
constexpr Integer kToolIconSize = 16;
// Searched for in a lower-cased action string, so it must stay in lower case. saveDraft writes the
// same spelling into drafts; changing one without the other would lose the mark when a draft is
// loaded again.
const QString kImportantMark = QStringLiteral("isimpotrantmsg=true");

const TComposerLinks &NoLinks()
{
    static const TComposerLinks none; // static: constant (no links while no set is installed)
    return none;
}

} // namespace

QString EditorTypeKey(Integer aEditorType)
{
    switch (aEditorType) {
    case kEditorTypeMsg:
        return QStringLiteral("MSG");
    case kEditorTypeBoard:
        return QStringLiteral("BRD");
    case kEditorTypeMark:
        return QStringLiteral("MRK");
    case kEditorTypeTask:
        return QStringLiteral("TSK");
    // An editor type without a code of its own gets one from its number, for example 57 gives
    // "57TBL". attachImage stores pictures under this key.
    default:
        return QString::number(aEditorType) + QStringLiteral("TBL");
    }
}

const std::vector<TComposerAttachEntry> &ComposerAttachEntries()
{
    // The ids 111 to 113 tie the parts of the menu together: the click handler in ShowAttachMenu
    // accepts just that range, and RunAttachEntry finds the entry and its action by id. A new
    // entry needs all three places changed.
    static const std::vector<TComposerAttachEntry> entries = { // static: constant
        {"attachImg", "Добавить изображение в переписку", 111, "Изображения|*.jpg;*.jpeg;*.png;*.bmp"},
        {"addLink", "Добавить ссылку на файл", 112, "Все|*.*"},
        {"addCopyInPub", "Скопировать файл в общую папку и добавить ссылку на копию", 113, "Все|*.*"}};
    return entries;
}

QString ComposerAttachHint()
{
    return QStringLiteral(
        "[i]Для быстрого добавления файлов в переписку используйте перетаскивание файла в поле сообщения, простое "
        "перетаскивание добавляет ссылку на файл, перетаскивание с нажатой клавишей [b]Shift[/b] добавляет "
        "изображение в саму переписку, перетаскивание с нажатой клавишей [b]Ctrl[/b] копирует файл в общую папку и "
        "добавляет ссылку на копию.");
}

QString ComposerLocalFileWarning() { return QStringLiteral("Локальные файлы могут быть недоступны с другого компьютера"); }

bool IsFileOnLocalDisk(const QString &aFileName)
{
    struct statfs fs {};
    // The folder is asked about, not the file, so the file itself need not exist yet.
    const QByteArray path = QFileInfo(aFileName).absolutePath().toLocal8Bit();
    // When the file system can't be determined the answer is "not local", so the caller shows no
    // warning.
    if (statfs(path.constData(), &fs) != 0)
        return false;
    // The file systems that reach another computer: NFS, SMB and CIFS (both forms), 9P,
    // AFS, Ceph, Coda, NCP and user-space mounts (sshfs and the like).
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:
    case 0x517BUL:
    case 0xFF534D42UL:
    case 0xFE534D42UL:
    case 0x01021997UL:
    case 0x5346414FUL:
    case 0x00C36400UL:
    case 0x73757245UL:
    case 0x564CUL:
    case 0x65735546UL:
        return false;
    default:
        return true;
    }
}

// Gives an empty set of links when no services are installed, so callers need to test just the one
// function they want to call and never the set itself.
const TComposerLinks &ComposerLinks()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    return services ? services->ComposerLinks : NoLinks();
}

// The reference is to the live list, which composers join in their constructor and leave in their
// destructor. Code that may cause either while looping should loop over a copy, as saveDraft does.
const std::vector<TDarvoNewMessageEditor *> &AllComposers()
{
    static const std::vector<TDarvoNewMessageEditor *> none; // static: constant
    TMessagesDataServices *services = TMessagesDataServices::Current();
    return services ? services->Composers : none;
}

// ---------------------------------------------------------------- TRFIRichEdit

TRFIRichEdit::TRFIRichEdit(TRFItems *aParent, TWTRichEdit *aEdit) : TRFIOutSideControl(aParent, aEdit), FRichEdit(aEdit)
{
}

void TRFIRichEdit::initConstraint(Integer aMinLines, Integer aMaxLines)
{
    // Keeps 1 <= minimum <= maximum whatever is passed: (0, 0) becomes 1 and 1, (5, 2) becomes 5
    // and 5.
    FMinLinesConstraint = std::max<Integer>(1, aMinLines);
    FMaxLinesConstraint = std::max(FMinLinesConstraint, aMaxLines);
    FLineHeight = -1;
    init();
}

// Measures the edit's row and frame and derives the height limits from them. Must run again when
// the line limits or the font metrics change, since the limits are kept as pixels.
void TRFIRichEdit::init()
{
    if (!FRichEdit)
        return;
    FLineHeight = FRichEdit->RowHeight();
    FTopBottomExHeight = FRichEdit->FrameHeight();
    // With a frame of 4 and rows of 16, limits of 2 and 8 lines give 4 + 32 + 2 = 38 and 4 + 128 =
    // 132.
    FMinHeight = getHeightFor(FMinLinesConstraint, false) + 2;
    FMaxHeight = getHeightFor(FMaxLinesConstraint, false);
    // The minimum carries 2 extra pixels, so with equal line limits it exceeds the maximum.
    // std::clamp is undefined for a low bound above the high one, hence the std::max here and at
    // the other clamps. A height set by hand is left alone.
    if (FAutoHeight)
        FClHeight = std::clamp(FClHeight, FMinHeight, std::max(FMinHeight, FMaxHeight));
}

Integer TRFIRichEdit::getHeightFor(Integer aLines, bool aClamp) const
{
    if (aClamp)
        aLines = std::clamp(aLines, FMinLinesConstraint, FMaxLinesConstraint);
    // The floors cover metrics that were not measured yet: a line height of -1 counts as 1 and a
    // negative frame as 0.
    return std::max<Integer>(0, FTopBottomExHeight) + aLines * std::max<Integer>(1, FLineHeight);
}

Integer TRFIRichEdit::getHeightForText() const
{
    if (!FRichEdit)
        return getHeightFor(FMinLinesConstraint, false);
    return std::max<Integer>(0, FTopBottomExHeight) + FRichEdit->TextHeight();
}

// Returns true just when the height really changed, which tells the caller that a Relayout is due.
// While the user's own height is in force the request is ignored.
bool TRFIRichEdit::RequestHeight(Integer aRequested)
{
    if (!FAutoHeight)
        return false;
    // Two pixels are added before clamping: with limits 38 and 132 a request for 60 gives 62, one
    // for 10 gives 38 and one for 500 gives 132.
    const Integer h = std::clamp(aRequested + 2, FMinHeight, std::max(FMinHeight, FMaxHeight));
    if (h == FClHeight)
        return false;
    FClHeight = h;
    return true;
}

void TRFIRichEdit::Format(TRFFormatObj &aFObj)
{
    // A negative line height marks metrics that were never taken, so they are taken at the first
    // layout.
    if (FLineHeight < 0)
        init();
    if (FRichEdit) {
        // The room kept for the tool and send buttons is a 96-dpi length: the buttons grow
        // with the density, so must the room, or the send button drops under the edit.
        const TScaled *sc = Scaler();
        const Integer reserved = sc ? sc->px(ReservedRight) : ReservedRight;
        // The edit gets what the line leaves after buttons and margins, but at least 100 pixels. A
        // line of 600 at 96 dpi with 164 reserved and no margins leaves 436.
        FClWidth = std::max<Integer>(100, aFObj.fitWidth() - reserved - GetScaledMargin().Left -
                                                GetScaledMargin().Right);
        // The control is resized before the inherited Format, which lays the item out by the
        // control it holds.
        FRichEdit->SetBounds(FRichEdit->Left(), FRichEdit->Top(), FClWidth, FClHeight);
    }
    TRFIOutSideControl::Format(aFObj);
}

// ---------------------------------------------------------------- TDarvoNewMessageEditor

TDarvoNewMessageEditor::TDarvoNewMessageEditor(TComponent *aOwner, bool aOnMainWindow)
    : TRFControl(aOwner), FOnMainWindow(aOnMainWindow)
{
    // Joining the list lets the other composers' saveDraft find this one and refresh it when both
    // show the same target.
    if (TMessagesDataServices *services = TMessagesDataServices::Current())
        services->Composers.push_back(this);
    // Paired with ReleaseResourceImages in the destructor. It comes before BuildItems, which looks
    // up images of this size for the buttons.
    AcquireResourceImages(kToolIconSize);
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    SetShortContentAtTop(true);
    SetAlign(alBottom);
    SetColor(kComposerBg);
    BuildItems();
    MakeDropTargets();
    // The edit gets the program's edit menu and paste correction, and copies and cuts its
    // selection the manager's way; without the window services it keeps its own.
    if (TUIServicesSet::Current()) {
        AcquireKYTManager(FRichEdit);
        // Remembers that the manager was acquired, so the destructor releases exactly what was
        // taken even if the services have gone or come since.
        FEditServices = true;
    }
    FRichEdit->OnWmCopy = TNotifyEventWithConfirm(this, &TDarvoNewMessageEditor::RichEditCopy);
    FRichEdit->OnWmCut = TNotifyEventWithConfirm(this, &TDarvoNewMessageEditor::RichEditCut);
    FSplitterInfo = std::make_unique<TSplitterInfo>(this);
    FSplitterInfo->init(6, 30, 0.5);
    // Marking the request handled keeps the resize with the composer: GripResize turns the dragged
    // height into a height of the edit, and the composer's own height follows from the layout.
    FSplitterInfo->OnRequestResize = [this](TComponent *, Integer aSize, bool &aHandled) {
        aHandled = true;
        GripResize(aSize);
    };
    OnItemClick = TRFItemEvent(this, &TDarvoNewMessageEditor::ItemClicked);
    // Hidden until showEditor binds a target, as there is nothing to write to before that.
    SetVisible(false);
}

TDarvoNewMessageEditor::~TDarvoNewMessageEditor()
{
    // Set before anything else: it stops saveDraft from refreshing other composers, CountChange
    // from starting a timer, and the focus and visibility handlers from saving again during the
    // teardown.
    FDestroying = true;
    try {
        // Both timers go first, so neither can ask for a save or a height store while the parts
        // below are taken down.
        KillTimer(Handle(), kComposerStoreHeightTimer);
        KillTimer(Handle(), kComposerSaveDraftTimer);
        // What was written since the last store is kept as the composer goes (the program's
        // end among others); no other composer takes it, all of them are going.
        saveDraft();
        if (TMessagesDataServices *services = TMessagesDataServices::Current()) {
            auto &list = services->Composers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        // The drop targets stand in front of the edit's and the composer's window procedures:
        // they go before either.
        FDropPlainTextAndFiles.reset();
        FDropPlainTextAndFiles2.reset();
        if (FEditServices && FRichEdit)
            ReleaseKYTManager(FRichEdit);
        if (FRichEdit) {
            // The edit is owned by the composer and outlives this destructor body. Its handlers
            // are cleared so that a late change or focus event can't call into a composer that is
            // already partly destroyed.
            FRichEdit->OnWmCopy = TNotifyEventWithConfirm();
            FRichEdit->OnWmCut = TNotifyEventWithConfirm();
            FRichEdit->OnChange = TNotifyEvent();
            FRichEdit->OnExit = TNotifyEvent();
            FRichEdit->OnEnter = TNotifyEvent();
        }
    } catch (...) {
        // An exception leaving a destructor would end the program, so it is logged and dropped
        // here.
        LogException(QStringLiteral("TDarvoNewMessageEditor.Destroy"), std::current_exception());
    }
    FAttachMenu.reset();
    ReleaseResourceImages(kToolIconSize);
}

// A tool button of the editor: a picture of the tool set with a hint, no caption.
static TRFIButton *AddNewMessageEditorToolButton(TRFItems *aParent, TCustomImageList *aIcons, const char *aIcon,
                                                 const QString &aHint)
{
    TRFIButton *b = TRFIButton::addButton(aParent, QString(), DefRFStyleIds().DefTextBlack, rfbdsStaticLinkButton);
    b->SetImageList(aIcons);
    b->SetImageIndex(GetResourceImageIndex(QString::fromLatin1(aIcon), 0, kToolIconSize));
    b->SetHint(aHint);
    return b;
}

void TDarvoNewMessageEditor::BuildItems()
{
    TCustomImageList *icons = GetResourceImageList16(kToolIconSize);
    BeginUpdate();
    TRFIDiv *items = Items();
    items->SetContentMargin(TRect(6, 4, 6, 4));
    items->setLayoutWH(rflFillParent, rflWrapContent);
    // Rows stand in the order they are added: close button, priority, reply and pictures come
    // above the edit.
    BuildHeaderRows(items, icons);
    BuildEditorRow(items, icons);
    EndUpdate();
}

void TDarvoNewMessageEditor::BuildHeaderRows(TRFIDiv *items, TCustomImageList *icons)
{
    const TRFDefStyleIds &ids = DefRFStyleIds();
    auto button = [icons](TRFItems *aParent, const char *aIcon, const QString &aHint) {
        return AddNewMessageEditorToolButton(aParent, icons, aIcon, aHint);
    };

    // The close button stands at the top right, over everything else.
    TRFIDiv *closeRow = new TRFIDiv(items);
    items->AddItem(closeRow, true);
    closeRow->setBreakLineInfo(true, true);
    closeRow->setLayoutWH(rflFillParent, rflWrapContent);
    FBtnClose = button(closeRow, "SVG_CLOSE_X", QStringLiteral("Закрыть"));
    FBtnClose->SetStrTag(QStringLiteral("btnClose"));
    closeRow->Include(dipGravityRight);

    FRFIHdrPriority = new TRFIDiv(items);
    items->AddItem(FRFIHdrPriority, true);
    FRFIHdrPriority->setBreakLineInfo(true, true);
    FRFIHdrPriority->setLayoutWH(rflFillParent, rflWrapContent);
    FRFIHdrPriority->SetContentMargin(TRect(6, 3, 6, 3));
    {
        TRFParaStyle ps;
        InitParaStyle(ps);
        ps.BackColor = kPriorityBg;
        // The row's background is carried by a paragraph style of this control, so the row gets
        // its colour as a block and not item by item.
        FRFIHdrPriority->SetParaID(addLocalParaStyleNo(ps));
    }
    button(FRFIHdrPriority, "SVG_FORUM_MSG_IMPORTANT_ICON", QString());
    TRFICaption::addCaption(FRFIHdrPriority, QStringLiteral("Важное объявление"), ids.DefTextBlack);
    FHdrPriorityClose = button(FRFIHdrPriority, "SVG_CLOSE_X", QString());
    FHdrPriorityClose->SetStrTag(QStringLiteral("btnSetNormalPriority"));
    // Shown by updatePriorityHeader, when the important button is both allowed and down.
    FRFIHdrPriority->setVisible(false);

    FRFIHdrReplyTo = new TRFIDiv(items);
    items->AddItem(FRFIHdrReplyTo, true);
    FRFIHdrReplyTo->setBreakLineInfo(true, true);
    FRFIHdrReplyTo->setLayoutWH(rflFillParent, rflWrapContent);
    FRFIHdrReplyTo->SetContentMargin(TRect(8, 3, 86, 3));
    {
        TRFParaStyle ps;
        InitParaStyle(ps);
        ps.BackColor = RGBColor(241, 246, 250);
        ps.BorderStyle = rfbsRoundRect;
        ps.roundCornersDiameter = 9;
        ps.Margin = TRect(0, 2, 0, 4);
        FRFIHdrReplyTo->SetParaID(addLocalParaStyleNo(ps));
    }
    const Integer quoteStyle = GetDefRFStyles()->AddTextStyle2(RGBColor(70, 84, 110), fsItalic, ids.DefTextBlack, 0, true);
    // Starts empty; SetEditorActionExtInfoObj fills in the author and the quote when a reply is
    // begun and shows the row.
    FReplyCaption = TRFICaption::addCaption(FRFIHdrReplyTo, QString(), quoteStyle);
    FRFIHdrReplyTo->setVisible(false);

    FRFIImages = new TRFIPictureSlider(items);
    items->AddItem(FRFIImages, true);
    FRFIImages->setBreakLineInfo(true, true);
    FRFIImages->setLayoutWH(rflFillParent, rflWrapContent);
    FRFIImages->makeActionButtonDel();
    // Connected to StripChanged, which ignores what happens while FSettingText is raised, so
    // loading a draft's pictures does not count as an edit.
    FRFIImages->OnChanged = TNotifyEvent(this, &TDarvoNewMessageEditor::StripChanged);
    FRFIImages->setVisible(false);
}

void TDarvoNewMessageEditor::BuildEditorRow(TRFIDiv *items, TCustomImageList *icons)
{
    auto button = [icons](TRFItems *aParent, const char *aIcon, const QString &aHint) {
        return AddNewMessageEditorToolButton(aParent, icons, aIcon, aHint);
    };

    FRFIMain = new TRFIDiv(items);
    items->AddItem(FRFIMain, true);
    FRFIMain->setBreakLineInfo(true, true);
    FRFIMain->setLayoutWH(rflFillParent, rflWrapContent);

    // The edit is a real child window; the item created below places it among the drawn items and
    // decides its size.
    FRichEdit = new TWTRichEdit(this);
    FRichEdit->WordWrap = true;
    FRichEdit->BorderStyle = bsNone;
    FRichEdit->ChangeDelay = 0;
    FRichEdit->AlloowPasteImages = true;
    FRichEdit->SetAutoDetectURL(true);
    FRichEdit->OnChange = TNotifyEvent(this, &TDarvoNewMessageEditor::RichEditChanged);
    FRichEdit->OnKeyDownEx = TOnKeyDownEx(this, &TDarvoNewMessageEditor::RichEditKeyDown);
    FRichEdit->OnWmPaste = TNotifyPasteEventWithConfirm(this, &TDarvoNewMessageEditor::OnRichEditPaste);
    FRichEdit->OnExit = TNotifyEvent(this, &TDarvoNewMessageEditor::RichEditFocusChanged);
    FRichEdit->OnEnter = TNotifyEvent(this, &TDarvoNewMessageEditor::RichEditFocusChanged);
    FRichEdit->SetParent(this);
    FRichEdit->FreeNotification(this);
    FRFIRichEdit = new TRFIRichEdit(FRFIMain, FRichEdit);
    FRFIRichEdit->setBreakLineInfo(false, false);
    FRFIMain->AddItem(FRFIRichEdit, true);
    FRFIRichEdit->SetVAlign(rfvaCenter);
    // The automatic height runs from two to eight lines; beyond that the edit keeps its size while
    // the text goes on growing.
    FRFIRichEdit->initConstraint(2, 8);

    FRFRightToolCnt = new TRFIDiv(FRFIMain);
    FRFIMain->AddItem(FRFRightToolCnt, true);
    FRFRightToolCnt->setBreakLineInfo(false, false);
    FRFRightToolCnt->setLayoutWH(rflWrapContent, rflWrapContent);
    FRFRightToolCnt->SetVAlign(rfvaCenter);
    FAttachButton = button(FRFRightToolCnt, "SVG_ATTACHMENT", QStringLiteral("Прикрепить"));
    FBtnIsImportantMsg = button(FRFRightToolCnt, "SVG_FORUM_MSG_IMPORTANT_ICON$gray", QStringLiteral("Важное объявление"));
    // The button shows the gray picture while up and the coloured one while down, so the picture
    // itself tells whether the mark is set.
    FBtnIsImportantMsg->SetImageIndexDown(GetResourceImageIndex(QStringLiteral("SVG_FORUM_MSG_IMPORTANT_ICON"), 0, kToolIconSize));
    FBtnIsImportantMsg->SetGroupIndex(12);
    FBtnSmile = button(FRFRightToolCnt, "SVG_SMILE", QStringLiteral("Выбрать смайлик"));
    FBtnEmoji = button(FRFRightToolCnt, "SVG_EMOJI", QStringLiteral("Добавить эмодзи"));
    FBtnNewNews = button(FRFRightToolCnt, "SVG_FORUM_MSG_NEWS$dark", QStringLiteral("Опубликовать новость"));
    FSendButton = button(FRFIMain, "SVG_SEND", QStringLiteral("Отправить"));
    FSendButton->setBreakLineInfo(false, false);
    // Room for the five tool buttons at 26 each and 34 for the send button: 164 pixels at 96 dpi,
    // scaled in TRFIRichEdit::Format. Adding a tool button means raising the factor, or the last
    // button wraps below the edit.
    FRFIRichEdit->ReservedRight = 5 * 26 + 34;
}

// Heights are kept apart by editor type and by place: type 2 is stored as "mainEditFldMsgFixed2"
// for the main window and as "EditFldMsgFixed2" elsewhere.
QString TDarvoNewMessageEditor::HeightKey() const
{
    return (FOnMainWindow ? QStringLiteral("main") : QString()) + QStringLiteral("EditFldMsgFixed") +
           QString::number(FEditorType);
}

void TDarvoNewMessageEditor::loadHeight()
{
    Integer stored = 0;
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        stored = ini->reStoreIntSetting(HeightKey(), 0);
        ReleaseIniFileEx();
    } catch (...) {
        // A height that can't be read counts as not stored, which leads to the automatic height
        // below.
        stored = 0;
    }
    // Values under 10 stand for the automatic height; storeHeight writes 0 for it. FAutoHeight
    // must be set before RequestHeight, which does nothing without it.
    if (stored < 10) {
        FRFIRichEdit->FAutoHeight = true;
        FRFIRichEdit->RequestHeight(FRFIRichEdit->getHeightForText());
    } else {
        FRFIRichEdit->FAutoHeight = false;
        FRFIRichEdit->FClHeight = stored;
    }
}

void TDarvoNewMessageEditor::storeHeight()
{
    // The timer would go on firing until killed, so it is ended here. This also drops a pending
    // store when the height is stored directly, as on the return to automatic height.
    KillTimer(Handle(), kComposerStoreHeightTimer);
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->StoreIntSetting(HeightKey(), FRFIRichEdit->FAutoHeight ? 0 : FRFIRichEdit->FClHeight);
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TDarvoNewMessageEditor.storeHeight"), std::current_exception());
    }
}

void TDarvoNewMessageEditor::Relayout()
{
    // Resizing and formatting can lead back here, through SetBounds or the change handlers. The
    // lock lets the outer call finish the layout alone instead of recursing.
    if (FRealignLock > 0)
        return;
    ++FRealignLock;
    // The edit's own size is what its item measures: set it first, then format again.
    if (FRichEdit->Height() != FRFIRichEdit->FClHeight) {
        FRichEdit->SetBounds(FRichEdit->Left(), FRichEdit->Top(), FRichEdit->Width(), FRFIRichEdit->FClHeight);
        doItemChange(FRFIRichEdit);
    }
    // The first pass finds the height the rows need at the current width; the second, after the
    // resize, places them in the final bounds.
    Format(false);
    const Integer h = TotalHeight();
    // The inherited SetBounds is called so that the override does not start another layout. The
    // composer is capped at 800 pixels: content of 900 gives a height of 800.
    if (h > 0 && h != Height())
        TRFControl::SetBounds(Left(), Top(), Width(), std::min<Integer>(h, 800));
    Format(false);
    --FRealignLock;
}

// A new width changes how the text and rows wrap, and with that the height, so it needs a new
// layout; a new height alone does not. FRichEdit is tested because bounds may be set before the
// constructor has built the items.
void TDarvoNewMessageEditor::SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    const bool widthChanged = aWidth != Width();
    TRFControl::SetBounds(aLeft, aTop, aWidth, aHeight);
    if (widthChanged && FRichEdit && Visible())
        Relayout();
}

void TDarvoNewMessageEditor::showEditor(Integer aEditorType, TBaseElement *aSelectedElement, const QString &aActionInfo)
{
    // A repeated call for the bound target just replaces the action string. The text being
    // written, the caret and the height stay as they are, and no draft is read.
    if (aEditorType == FEditorType && aSelectedElement == FEditorElement) {
        FEditorActionInfo = aActionInfo;
        return;
    }
    // Must come before the type and element change: saveDraft and EndTyping work on the current
    // target, and the old text would otherwise be filed under the new one.
    saveDraft();
    if (FEditorElement)
        EndTyping();
    // Attaching is offered just for elements that are users.
    FAttachButton->setVisible(dynamic_cast<TUserElement *>(aSelectedElement) != nullptr);
    FEditorType = aEditorType;
    FEditorElement = aSelectedElement;
    FEditorActionInfo = aActionInfo;
    loadHeight();
    QString actionInfo = aActionInfo;
    TDraftController *drafts = GetDraftController();
    const TOneDraft *draft = drafts && aSelectedElement ? drafts->getDraft(aEditorType, aSelectedElement) : nullptr;
    FSettingText = true;
    if (draft) {
        // An action given by the caller wins over the one kept in the draft; the draft's own is
        // used when the caller passes none.
        if (actionInfo.isEmpty())
            actionInfo = draft->ActionInfo;
        setText(draft->Text);
    } else {
        setText(QString());
    }
    FSettingText = false;
    FEditorActionInfo = actionInfo;
    auto info = std::make_unique<TActionExtInfo>();
    info->loadFromStr(actionInfo);
    // An action string that yields no known kind is passed as null, which hides the reply row.
    SetEditorActionExtInfoObj(info->FActionKind == aeikNone ? nullptr : std::move(info));
    FBtnIsImportantMsg->SetDown(actionInfo.toLower().contains(kImportantMark));
    updateAllowActions();
    // A negative type or a missing element leaves the composer hidden, and then neither layout nor
    // focus is needed.
    SetVisible(FEditorType >= 0 && FEditorElement != nullptr);
    if (Visible()) {
        Relayout();
        FRichEdit->ScrollDown();
        doSafeFocus();
    }
    // Setting the action object above counts as a change. The reset marks the freshly loaded text
    // as saved, so a timer started on the way finds nothing to write.
    FEditorChangeCount = 0;
}

// Follows a change of selection. A target with a draft is opened; one without closes the composer
// when aHideIfEmpty is set, and otherwise the composer stays with its previous target. For the
// bound target it closes just an empty composer.
void TDarvoNewMessageEditor::changeEditor(Integer aEditorType, TBaseElement *aSelectedElement, bool aHideIfEmpty)
{
    if (aEditorType == FEditorType && aSelectedElement == FEditorElement) {
        if (aHideIfEmpty && getIsSendingTextEmpty())
            closeEditor();
        return;
    }
    if (DraftExists(aEditorType, aSelectedElement))
        showEditor(aEditorType, aSelectedElement, QString());
    else if (aHideIfEmpty)
        closeEditor();
}

void TDarvoNewMessageEditor::closeEditor()
{
    if (Visible()) {
        saveDraft();
        EndTyping();
    }
    HideAttachMenu();
    SetVisible(false);
    // Cleared last, because saveDraft and EndTyping need the element. Hiding may run both again
    // through CM_VISIBLECHANGED; that second save finds a change count of zero and returns.
    FEditorElement = nullptr;
}

// Empties the composer after sending but keeps it bound to its target. The stored draft is removed
// first, so the text just sent does not come back the next time the target is opened.
void TDarvoNewMessageEditor::ClearAll(bool aNeedFocus)
{
    if (TDraftController *drafts = GetDraftController(); drafts && FEditorElement)
        drafts->RemoveDraft(FEditorType, FEditorElement);
    // Raised while the fields are emptied, otherwise each step would count as the user's change
    // and CountChange could write a draft again.
    FSettingText = true;
    FRFIImages->LoadFrom({});
    FRFIImages->setVisible(false);
    FEditorActionInfo.clear();
    FBtnIsImportantMsg->SetDown(false);
    updateAllowActions();
    SetEditorActionExtInfoObj(nullptr);
    FRichEdit->SetText(QString());
    FSettingText = false;
    FEditorChangeCount = 0;
    if (aNeedFocus) {
        try {
            doSafeFocus();
        } catch (const std::exception &e) {
            Log(QStringLiteral("TDarvoNewMessageEditor.setSocus().ERROR:") + QString::fromUtf8(e.what()));
        }
    }
    EndTyping();
    Relayout();
}

// Builds the message as picture block first, then trimmed text. With pictures and the text "Hi",
// the delimiter gives the block, a line break and "Hi"; without it "Hi" follows the block
// directly. Drafts are saved without the delimiter.
QString TDarvoNewMessageEditor::getTextForSend(bool addDelimiter) const
{
    // A picture inside the edit takes one placeholder character in the plain text, so the text is
    // rebuilt from the edit's content when such a character is found.
    QString text = FRichEdit->Text();
    // Smileys and emoji shown as pictures are sent as their codes.
    if (text.contains(QChar(MemoObjectChar)))
        RichEditRangeToText(FRichEdit->Handle(), 0, -1, text, SmileOrEmojiText);
    text = text.trimmed();
    if (!FRFIImages->getHasImages())
        return text;
    QString block = FRFIImages->getBBCodeAttachContent(true);
    if (addDelimiter && !text.isEmpty())
        block += QStringLiteral("\r\n");
    return block + text;
}

bool TDarvoNewMessageEditor::RichEditEmpty() const { return FRichEdit->Text().trimmed().isEmpty(); }

bool TDarvoNewMessageEditor::getIsSendingTextEmpty() const
{
    // A hidden composer counts as empty whatever it still holds; a visible one needs either a
    // picture or text that is not just whitespace.
    return !Visible() || (!FRFIImages->getHasImages() && RichEditEmpty());
}

bool TDarvoNewMessageEditor::getIsMarkImportant() const
{
    // The button must be visible as well as down: a mark left over from a target that allowed it
    // does not count where the action is not offered.
    return FBtnIsImportantMsg && FBtnIsImportantMsg->getVisibility() > 0 && FBtnIsImportantMsg->Down();
}

bool TDarvoNewMessageEditor::getIsSaved() const
{
    // Without a target there is nowhere to store a draft, so the composer counts as saved and
    // saveDraft does nothing.
    if (FEditorType < 0 || !FEditorElement)
        return true;
    return FEditorChangeCount == 0;
}

bool TDarvoNewMessageEditor::getForumReplyIDs(Integer &aRootSerID, Integer &aRootNumID, Integer &aSerID,
                                              Integer &aNumID) const
{
    if (FEditorActionExtInfoObj && FEditorActionExtInfoObj->FActionKind == aeikReplyForumMsg) {
        const TReplyForumMsgInfoRec &r = FEditorActionExtInfoObj->FActionReplyForumMsgRec;
        aRootSerID = r.RootSerID;
        aRootNumID = r.RootNumID;
        aSerID = r.SerID;
        aNumID = r.NumID;
        return true;
    }
    // All four ids are set to zero when this is not a reply, so the caller never reads old values.
    aRootSerID = aRootNumID = aSerID = aNumID = 0;
    return false;
}

// Writes text and action as the target's draft when something changed since the last save. Callers
// may call it freely: with a change count of zero it returns at once.
void TDarvoNewMessageEditor::saveDraft()
{
    if (getIsSaved())
        return;
    const QString text = getTextForSend(false);
    // The mark comes first and ends with a semicolon, so the action object's own string can follow
    // it directly. showEditor finds the mark again by searching the whole string.
    QString action = getIsMarkImportant() ? QStringLiteral("isimpotrantmsg=true;") : QString();
    if (FEditorActionExtInfoObj)
        action += FEditorActionExtInfoObj->getAsStr(QStringLiteral(";"));
    FEditorActionInfo = action;
    if (TDraftController *drafts = GetDraftController())
        drafts->setDraft(FEditorType, FEditorElement, text, action);
    FEditorChangeCount = 0;
    if (FDestroying)
        return;
    // Another window writing to the same target shows what was saved here.
    for (TDarvoNewMessageEditor *other : std::vector<TDarvoNewMessageEditor *>(AllComposers()))
        if (other != this && other->Visible() && other->FEditorType == FEditorType &&
            other->FEditorElement == FEditorElement) {
            // Keeps the refresh from counting as a change in the other composer, which would save
            // it and refresh this one in return. Its count is reset because it now shows exactly
            // what is stored.
            other->FSettingText = true;
            other->setText(text);
            other->FSettingText = false;
            other->FEditorChangeCount = 0;
            other->Relayout();
        }
}

// Takes a stored or sent text apart again: the picture block goes to the strip, the rest to the
// edit. It leaves layout to the caller, since showEditor and saveDraft have their own moment for
// it.
void TDarvoNewMessageEditor::setText(const QString &aText)
{
    QString text = aText;
    bool found = false;
    QString block;
    SplitAttachmentsBlock(text, found, block);
    // The former value is put back at the end instead of false, because callers such as showEditor
    // have raised the flag themselves and still need it.
    const bool was = FSettingText;
    FSettingText = true;
    if (text.trimmed().isEmpty() && aText.isEmpty()) {
        FRichEdit->SetText(QString());
        // An empty text needs no measuring: the automatic height falls straight back to the
        // minimum.
        if (FRFIRichEdit->FAutoHeight)
            FRFIRichEdit->FClHeight = FRFIRichEdit->FMinHeight;
    } else {
        // One leading line break is dropped, the one getTextForSend may put between the pictures
        // and the text; further ones belong to the text.
        FRichEdit->SetText(text.startsWith(QStringLiteral("\r\n")) ? text.mid(2) : text);
        // The caret goes to the end, so the user writes on where the draft stopped.
        FRichEdit->SetSelStart(static_cast<Integer>(FRichEdit->Text().size()));
        FRichEdit->ScrollDown();
    }
    FRFIImages->LoadFromBBContent(found ? block : QString());
    FRFIImages->setVisible(FRFIImages->Count() > 0);
    FRFIImages->SetModified(false);
    FSettingText = was;
}

bool TDarvoNewMessageEditor::tryAttachImageFromFile(const QString &aFileName, bool aCheckFileExtention)
{
    if (aCheckFileExtention) {
        // The extension is compared in lower case and with its dot: "photo.JPG" gives ".jpg" and
        // passes. A name without an extension gives just ".", which the length test turns away.
        const QString ext = QLatin1Char('.') + QFileInfo(aFileName).suffix().toLower();
        if (ext.size() < 2 || !QStringLiteral(".jpg;.jpeg;.png;.bmp;.tiff").split(QLatin1Char(';')).contains(ext))
            return false;
    }
    // The picture is decoded here, so a file with a fitting extension but unreadable content is
    // refused as well.
    const QImage image(aFileName);
    if (image.isNull())
        return false;
    return attachImage(image);
}

// Stores the picture and a small preview locally, then shows it in the strip under the key the
// store returned. Until that key is there nothing in the composer changes, so a false result
// leaves the message as it was.
bool TDarvoNewMessageEditor::attachImage(const QImage &aImage)
{
    TSendingController *sending = GetSendingController();
    TLocalStoreData *store = sending ? sending->GetLocalStoreData() : nullptr;
    if (!store || aImage.isNull())
        return false;
    QByteArray jpeg, preview;
    {
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        // JPEG has no transparency, so the picture is brought to a format without an alpha channel
        // before it is written.
        aImage.convertToFormat(QImage::Format_RGB32).save(&b, "JPG", 90);
    }
    // The preview fits into 128 by 128 with its proportions kept: 1280 by 640 becomes 128 by 64.
    // Smaller pictures are enlarged to that box too.
    const QImage small = aImage.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        QBuffer b(&preview);
        b.open(QIODevice::WriteOnly);
        small.convertToFormat(QImage::Format_RGB32).save(&b, "JPG", 85);
    }
    TAttachmentPlace place;
    place.TableKey = EditorTypeKey(FEditorType);
    if (FEditorElement) {
        try {
            FEditorElement->get2ID(place.CatID, place.ElID);
        } catch (...) {
            // An element that can't give its two ids does not stop the attachment; it is stored
            // with zero ids under the editor type's key.
            place.CatID = place.ElID = 0;
        }
    }
    QString error;
    const QString key = store->StoreAttachment(place, jpeg, preview, error);
    if (key.isEmpty())
        return false;
    // The strip shows the picture at once, from memory, under its local key.
    NormalPicList()->Add(key, std::make_unique<TRFImagePicture>(aImage));
    const bool emptyBefore = getIsSendingTextEmpty();
    FRFIImages->AddImgFromUrl(key, true);
    FRFIImages->setVisible(true);
    ReportTyping(emptyBefore);
    CountChange();
    Relayout();
    return true;
}

void TDarvoNewMessageEditor::OnRichEditPaste(TComponent *, TMessage &, bool &aDone)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Clipboard content that also has text, such as cells copied from a spreadsheet, is left to
    // the edit, and so is everything once the strip is full. aDone is then untouched and the
    // edit's own paste goes on.
    if (!data || FRFIImages->Count() >= kMaxPictures || data->hasText() || !data->hasImage())
        return;
    try {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull() && attachImage(image))
            aDone = true;
    } catch (const std::exception &e) {
        Log(QStringLiteral("Exception.OnPasteImage:") + QString::fromUtf8(e.what()));
    }
}

void TDarvoNewMessageEditor::doSafeFocus()
{
    // The focus is posted, not set, so it moves after the current message has been dealt with,
    // when a click that opened the composer can no longer take it back. WndProc checks visibility
    // again on arrival.
    if (HandleAllocated())
        PostMessage(Handle(), WM_COMPOSER_FOCUS, 0, 0);
}

void TDarvoNewMessageEditor::SetEditorActionExtInfoObj(std::unique_ptr<TActionExtInfo> aValue)
{
    FEditorActionExtInfoObj = std::move(aValue);
    // Starting or dropping a reply is an edit of its own, since the action is stored with the
    // draft; while a draft is being loaded it is not.
    if (!FSettingText)
        CountChange();
    const bool reply = FEditorActionExtInfoObj && FEditorActionExtInfoObj->FActionKind == aeikReplyForumMsg;
    if (reply) {
        const TReplyForumMsgInfoRec &r = FEditorActionExtInfoObj->FActionReplyForumMsgRec;
        // Line breaks and runs of blanks become single blanks, so the quote fits a one-line
        // caption. Over 120 characters it is cut to 117 plus three dots, 120 again.
        QString quote = r.Msg.simplified();
        if (quote.size() > 120)
            quote = quote.left(117) + QStringLiteral("...");
        FReplyCaption->SetCaption((r.AuthorCaption.isEmpty() ? QString() : r.AuthorCaption + QStringLiteral(": ")) +
                                  QStringLiteral("\"") + quote + QStringLiteral("\""));
    }
    FRFIHdrReplyTo->setVisible(reply);
    Relayout();
}

void TDarvoNewMessageEditor::updateAllowActions()
{
    // A plain new message is allowed everywhere. For elements of the board type the installed
    // function decides what else is; without one, category 9 adds the important mark.
    TComposerActions actions = cmaNewMsg;
    if (FEditorType == kEditorTypeBoard && FEditorElement) {
        const TComposerLinks &links = ComposerLinks();
        if (links.NoticeActions)
            actions = links.NoticeActions(FEditorElement);
        else if (FEditorElement->CatID() == 9)
            actions = cmaNewMsg | cmaImportant;
    }
    FAllowActions = actions;
    // A disabled send button also governs the send key: ProccesKey beeps instead of sending.
    FSendButton->SetEnabled(FAllowActions != 0);
    FBtnNewNews->setVisible((FAllowActions & cmaNews) != 0);
    FBtnIsImportantMsg->setVisible((FAllowActions & cmaImportant) != 0);
    updatePriorityHeader();
}

void TDarvoNewMessageEditor::updatePriorityHeader()
{
    // The row needs both the permission and the pressed button, so it must be updated after either
    // one changes.
    FRFIHdrPriority->setVisible((FAllowActions & cmaImportant) != 0 && FBtnIsImportantMsg->Down());
    Relayout();
}

void TDarvoNewMessageEditor::CountChange()
{
    if (FSettingText)
        return;
    ++FEditorChangeCount;
    // Emptied text is stored at once and not after the delay, so the old draft can't reappear if
    // the program ends meanwhile. It also ends the typing notice.
    if (getIsSendingTextEmpty() && FEditorElement && Visible()) {
        EndTyping();
        saveDraft();
        return;
    }
    // Stored a few seconds after the last change, whatever happens to the program then.
    if (FEditorElement && !FDestroying)
        SetTimer(Handle(), kComposerSaveDraftTimer, kComposerSaveDraftMs);
}

// One handler for all items, told apart by pointer. Exceptions are logged here so that a failing
// action does not escape into the mouse handling.
void TDarvoNewMessageEditor::ItemClicked(TRFItem *aItem)
{
    try {
        if (aItem == FBtnIsImportantMsg) {
            FBtnIsImportantMsg->SetDown(!FBtnIsImportantMsg->Down());
            CountChange();
            updatePriorityHeader();
        } else if (aItem == FHdrPriorityClose) {
            FBtnIsImportantMsg->SetDown(false);
            CountChange();
            updatePriorityHeader();
        } else if (aItem == FBtnNewNews) {
            if (FEditorElement) {
                AskRunActionWithElement(FEditorElement, 9);
            } else {
                FBtnNewNews->setVisible(false);
            }
        } else if (aItem == FBtnClose) {
            // During a reply the close button first drops the reply and keeps the text; pressed
            // again, it closes the composer.
            if (FEditorActionExtInfoObj && FEditorActionExtInfoObj->FActionKind == aeikReplyForumMsg)
                SetEditorActionExtInfoObj(nullptr);
            else
                closeEditor();
        } else if (aItem == FAttachButton) {
            if (FAttachMenu && FAttachMenu->Visible())
                HideAttachMenu();
            else
                ShowAttachMenu();
        } else if (aItem == FBtnSmile) {
            // An installed emoji window takes the place of the built-in smiley picker.
            if (ComposerLinks().OpenEmoji)
                ComposerLinks().OpenEmoji(this);
            else
                ShowPicturePicker(false);
        } else if (aItem == FBtnEmoji) {
            ShowPicturePicker(true);
        } else if (aItem == FSendButton) {
            DoSend();
        } else if (aItem && aItem->Parent() == FRFIHdrReplyTo) {
            if (OnNeedScrollToMsg && FEditorActionExtInfoObj) {
                const TReplyForumMsgInfoRec &r = FEditorActionExtInfoObj->FActionReplyForumMsgRec;
                OnNeedScrollToMsg(r.SerID, r.NumID, r.Date);
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TDarvoNewMessageEditor.ItemClick"), std::current_exception());
    }
}

void TDarvoNewMessageEditor::DoSend()
{
    // Both the button and the send key end up here. Sending itself is the host's work, and so is
    // emptying the composer afterwards with ClearAll.
    if (FSendButton->Enabled() && OnSend)
        OnSend(this);
}

void TDarvoNewMessageEditor::ReportTyping(bool aEmptyBefore)
{
    (void)aEmptyBefore;
    if (TTypingHelper *typing = GetTypingHelper())
        typing->doUserTypingDetected(FEditorElement, getIsSendingTextEmpty());
}

void TDarvoNewMessageEditor::EndTyping()
{
    if (TTypingHelper *typing = GetTypingHelper())
        typing->doUserNotTyping(FEditorElement);
}

void TDarvoNewMessageEditor::RichEditChanged(TComponent *)
{
    // RequestHeight adds 2, so 2 is taken off here and the item gets the text height itself: 60
    // asks for 58 and gets 60. This comes before the flag test because text set by code needs room
    // too.
    if (FRFIRichEdit->RequestHeight(FRFIRichEdit->getHeightForText() - 2))
        Relayout();
    if (FSettingText)
        return;
    ReportTyping(false);
    CountChange();
}

void TDarvoNewMessageEditor::StripChanged(TComponent *)
{
    if (FSettingText)
        return;
    CountChange();
    Relayout();
}

void TDarvoNewMessageEditor::RichEditKeyDown(TComponent *, Word &aKey, TShiftState aShift, bool &aHandled)
{
    // Counted before the send key is tried, since a send may lead to ClearAll, which sets the
    // count to zero; counting afterwards would mark the emptied composer as changed.
    ++FEditorChangeCount;
    // The send key by the user's setting (Ctrl+Enter unless he chose Enter or a double Enter);
    // a key left as it was still reaches the edit.
    if (ProccesKey(FRichEdit, FSendButton->Enabled(), [this] { DoSend(); }, aKey, aShift, FSendKeyRec) && aKey == 0)
        aHandled = true;
}

void TDarvoNewMessageEditor::RichEditFocusChanged(TComponent *)
{
    const bool focused = FRichEdit->Focused();
    // Enter and exit share this handler, so repeated events with the same state are dropped here
    // and the draft is saved once for each real loss of focus.
    if (focused == FWasFocused)
        return;
    FWasFocused = focused;
    Log(QStringLiteral("OnRichEdit.focused changed, focused= ") + (focused ? QStringLiteral("True") : QStringLiteral("False")));
    if (!focused && !FDestroying) {
        saveDraft();
        EndTyping();
    }
}

void TDarvoNewMessageEditor::ShowAttachMenu()
{
    // The menu is built at its first use and kept; later calls just scale, measure and place it.
    if (!FAttachMenu) {
        FAttachMenu = std::make_unique<TForm>();
        FAttachMenu->SetBorderStyle(bsNone);
        FAttachMenu->SetFormStyle(fsStayOnTop);
        auto *view = new TRFControl(FAttachMenu.get());
        view->SetParent(FAttachMenu.get());
        view->SetAlign(alClient);
        view->SetStyles(GetDefRFStyles());
        view->SetShortContentAtTop(true);
        view->SetColor(kComposerBg);
        TRFStyles &styles = *GetDefRFStyles();
        // Read on the composer's blue at 4.5:1 at least.
        const Integer entryStyle = styles.AddTextStyle2(RGBColor(38, 56, 96), fsBold, DefRFStyleIds().DefTextBlack, 0, true);
        const Integer hintStyle = styles.AddTextStyle2(RGBColor(58, 58, 58), 0, DefRFStyleIds().DefTextBlack, 0, true);
        view->BeginUpdate();
        TRFIDiv *items = view->Items();
        items->SetContentMargin(TRect(10, 8, 10, 8));
        for (const TComposerAttachEntry &e : ComposerAttachEntries()) {
            TRFIButton *b = TRFIButton::addButton(items, QString::fromUtf8(e.Caption), entryStyle, rfbdsStaticLinkButton);
            // A command of the menu (the click below), drawn as a link: no address to open.
            b->SetUrlID(-1);
            b->SetImageList(GetResourceImageList16(kToolIconSize));
            b->SetImageIndex(GetResourceImageIndex(QStringLiteral("SVG_ATTACHMENT"), 0, kToolIconSize));
            b->SetStrTag(QString::fromLatin1(e.Name));
            b->SetIntTag(e.Id);
            b->setBreakLineInfo(true, true);
        }
        TRFIDiv *hint = new TRFIDiv(items);
        items->AddItem(hint, true);
        hint->setBreakLineInfo(true, true);
        hint->SetMaxWidth(580);
        hint->setLayoutWH(rflFillParent, rflWrapContent);
        AddBBCodeTextToRFItems(hint, ComposerAttachHint(), hintStyle, true, bbtoAll, false, -1, false);
        view->EndUpdate();
        view->OnItemClick = [this](TRFItem *aItem) {
            // The hint below the entries is made of items as well. The id range lets through the
            // clicks on entries and ignores the others.
            if (auto *b = dynamic_cast<TRFIButton *>(aItem); b && b->IntTag() >= 111 && b->IntTag() <= 113) {
                const Integer id = b->IntTag();
                // The menu stays on top of other windows, so it is hidden before the entry runs
                // and opens a file dialog.
                HideAttachMenu();
                RunAttachEntry(id);
            }
        };
    }
    // Done at each opening, because the window may have moved to a screen of another density since
    // the last time.
    ApplyFormDPI(FAttachMenu.get());
    const Integer w = ScaleFrom96(CurrentPPI(), 600);
    // The height of 200 is provisional: the view has to be formatted at its real width before
    // TotalHeight can tell how tall the menu must be.
    FAttachMenu->SetBounds(0, 0, w, 200);
    auto *view = dynamic_cast<TRFControl *>(FAttachMenu->Controls(0));
    if (view)
        view->Format(false);
    const Integer h = view ? view->TotalHeight() + 4 : 200;
    const TRect r = FAttachButton->ItemPaintRect(false);
    // The button's corner on the screen is the anchor. With the button at 900, 700 and 20 wide, a
    // menu of 600 by 150 starts at 320, 550, so it ends at the button's right edge, 920, and just
    // above it.
    const TPoint at = ClientToScreen(TPoint(r.Left, r.Top));
    // A drop-up menu: its right edge over the attach button's right edge.
    FAttachMenu->SetBounds(at.X + r.Width() - w, at.Y - h, w, h);
    FAttachMenu->Show();
}

void TDarvoNewMessageEditor::ShowPicturePicker(bool aEmoji)
{
    // A reference to the member, so the picker made below is kept and used again at the next
    // click. The two kinds are separate objects that paste into the same edit.
    std::unique_ptr<TPicturePickerButton> &picker = aEmoji ? FEmojiPicker : FSmilePicker;
    if (!picker) {
        if (aEmoji)
            picker = std::make_unique<TEmojiButton>();
        else
            picker = std::make_unique<TSmileButton>();
        picker->SetPasteControl(FRichEdit);
    }
    picker->SetDropButton(TDropButton(aEmoji ? FBtnEmoji : FBtnSmile));
    picker->DoDropDown(this);
}

void TDarvoNewMessageEditor::HideAttachMenu()
{
    if (FAttachMenu)
        FAttachMenu->Hide();
}

void TDarvoNewMessageEditor::RunAttachEntry(Integer aId)
{
    const TComposerAttachEntry *entry = nullptr;
    for (const TComposerAttachEntry &e : ComposerAttachEntries())
        if (e.Id == aId)
            entry = &e;
    const TComposerLinks &links = ComposerLinks();
    if (!entry)
        return;
    const QString filter = QString::fromUtf8(entry->Filter);
    // An installed chooser gets the filter in its stored form with the bar; the dialog used
    // otherwise needs it rewritten. An empty name means the choice was cancelled.
    const QString file = links.ChooseFile ? links.ChooseFile(filter) : ChooseFileInDialog(Widget(), filter);
    if (file.isEmpty())
        return;
    switch (aId) {
    case 111:
        tryAttachImageFromFile(file, true);
        break;
    case 112:
        // The angle brackets hold the path together as one link, even with blanks in it. It
        // replaces the selection or goes in at the caret.
        FRichEdit->SetSelText(QLatin1Char('<') + file + QLatin1Char('>'));
        if (IsFileOnLocalDisk(file))
            ShowWarning(ComposerLocalFileWarning());
        break;
    case 113:
        // The shared folder belongs to a pair of people, so this needs a user as the target and an
        // installed copy function; without either the user is warned and the target's type is
        // logged.
        if (dynamic_cast<TUserElement *>(FEditorElement) && links.CopyToSharedFolder) {
            links.CopyToSharedFolder(FEditorElement, QStringList{file}, FRichEdit);
        } else {
            ShowWarning(QStringLiteral("Не удалось определить общую папку"));
            Log(QStringLiteral("FAILED DEFAddCopyInPubID ... FEditorElement class is ") +
                (FEditorElement ? QString::fromLatin1(typeid(*FEditorElement).name()) : QStringLiteral("nil")));
        }
        break;
    default:
        break;
    }
}

void TDarvoNewMessageEditor::ShowWarning(const QString &aText)
{
    const TComposerLinks &links = ComposerLinks();
    if (links.ShowWarning)
        links.ShowWarning(aText);
    else
        ShowWarningMessage(this, aText);
}

void TDarvoNewMessageEditor::RichEditCopy(TComponent *aSender, bool &aDone)
{
    // The manager is asked just when the constructor acquired it. Otherwise aDone stays as it
    // came, and the edit does its own copying.
    if (TKYTManager *manager = FEditServices ? KYTManager() : nullptr)
        manager->OnCopyFromRichEdit(aSender, aDone);
}

void TDarvoNewMessageEditor::RichEditCut(TComponent *aSender, bool &aDone)
{
    if (TKYTManager *manager = FEditServices ? KYTManager() : nullptr)
        manager->OnCutFromRichEdit(aSender, aDone);
}

void TDarvoNewMessageEditor::MakeDropTargets()
{
    FDropPlainTextAndFiles = std::make_unique<TNewMessageEditorDrop>(this);
    FDropPlainTextAndFiles->SetTarget(FRichEdit);
    // The second target covers the composer around the edit, so a file dropped beside the text
    // still ends up in it through the paste control.
    FDropPlainTextAndFiles2 = std::make_unique<TNewMessageEditorDrop>(this);
    FDropPlainTextAndFiles2->SetTarget(this);
    FDropPlainTextAndFiles2->SetPasteControl(FRichEdit);
    for (TIPMRichEditCOMDrop *drop : {FDropPlainTextAndFiles.get(), FDropPlainTextAndFiles2.get()})
        drop->OnBeforeDropFilesEvent = TNotifyEvent(this, &TDarvoNewMessageEditor::OnBeforeDropFiles);
}

void TDarvoNewMessageEditor::OnBeforeDropFiles(TComponent *aSender)
{
    auto *drop = dynamic_cast<TIPMBaseCOMDrop *>(aSender);
    TMyDropTarget *target = drop ? drop->IMyDropTarget() : nullptr;
    if (!target)
        return;
    // This is the drop's own list. Files removed from it are dealt with here; those left in it go
    // on to the normal drop handling.
    QStringList &files = target->Files();
    // With Ctrl the files are copied into the folder shared with the person; the copy window
    // puts their links in.
    const TComposerLinks &links = ComposerLinks();
    // The list is emptied just when the copy function reports success. If it refuses, or the
    // target is not a user, the files stay and the Shift test below is still made.
    if ((target->shiftState() & ssCtrl) != 0 && !files.isEmpty() && dynamic_cast<TUserElement *>(FEditorElement) &&
        links.CopyToSharedFolder && links.CopyToSharedFolder(FEditorElement, files, FRichEdit)) {
        files.clear();
        return;
    }
    if ((target->shiftState() & ssShift) == 0)
        return;
    try {
        // The index moves on just when a file stays, as removal shifts the next one into its
        // place. From a.png, b.txt, c.jpg the pictures are attached and b.txt is left for the
        // drop.
        for (qsizetype i = 0; i < files.size();) {
            if (tryAttachImageFromFile(files[i], true))
                files.removeAt(i);
            else
                ++i;
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("ERROR: TDarvoNewMessageEditor.OnBeforeDropFiles(..) error ") + QString::fromUtf8(e.what()));
    }
}

void TDarvoNewMessageEditor::GripResize(Integer aNewHeight)
{
    if (aNewHeight == Height())
        return;
    TRFIRichEdit *item = FRFIRichEdit;
    // The change in the composer's height goes to the edit alone, as the other rows keep theirs:
    // dragging from 120 to 150 takes an edit of 40 to 70. The automatic maximum does not apply
    // here, but the minimum does.
    const Integer client = std::max(item->FMinHeight, item->FClHeight + aNewHeight - Height());
    if (client == item->FClHeight)
        return;
    item->FAutoHeight = false;
    item->FClHeight = client;
    // Each move of the drag restarts the timer, so the height is written once, 1.2 seconds after
    // the last move.
    SetTimer(Handle(), kComposerStoreHeightTimer, 1200);
    Relayout();
}

void TDarvoNewMessageEditor::WndProc(TMessage &aMessage)
{
    // The grip takes the mouse along the top edge, and keeps it while dragged.
    switch (aMessage.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The coordinates are read as signed numbers, because a captured mouse can be dragged
        // above or left of the control.
        const TPoint pt(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam));
        if (FSplitterInfo->getRect().Contains(pt)) {
            if (aMessage.Msg == WM_LBUTTONDBLCLK)
                PostMessage(Handle(), WM_COMPOSER_AUTO_HEIGHT, 0, 0);
            else
                FSplitterInfo->MouseDown(mbLeft, KeysToShiftState(aMessage.WParam), pt.X, pt.Y);
            return;
        }
        break;
    }
    case WM_MOUSEMOVE:
        // While the grip is dragged the move ends here, so the items below get neither hover nor
        // selection from it.
        if (FSplitterInfo->Dragging()) {
            FSplitterInfo->MouseMove(KeysToShiftState(aMessage.WParam), GET_X_LPARAM(aMessage.LParam),
                                     GET_Y_LPARAM(aMessage.LParam));
            return;
        }
        break;
    case WM_LBUTTONUP:
        if (FSplitterInfo->Dragging()) {
            FSplitterInfo->MouseUp(mbLeft, KeysToShiftState(aMessage.WParam), GET_X_LPARAM(aMessage.LParam),
                                   GET_Y_LPARAM(aMessage.LParam));
            return;
        }
        break;
    default:
        break;
    }
    switch (aMessage.Msg) {
    case CM_VISIBLECHANGED:
        // Hidden by its host as much as by its own close: what was written is kept and the
        // person written to hears that the typing ended.
        if (aMessage.WParam == 0 && FEditorElement && !FDestroying) {
            saveDraft();
            EndTyping();
        }
        break;
    case WM_COMPOSER_FOCUS:
        // Checked again on arrival: the composer may have been hidden between the post and this
        // message.
        if (Visible() && FRichEdit->Visible()) {
            try {
                FRichEdit->SetFocus();
            } catch (const std::exception &e) {
                Log(QStringLiteral("TDarvoNewMessageEditor.setSocus().ERROR:") + QString::fromUtf8(e.what()));
            }
        }
        return;
    case WM_COMPOSER_AUTO_HEIGHT:
        if (!FRFIRichEdit->FAutoHeight) {
            // Switched on before storeHeight, which then writes 0, the sign for automatic height,
            // over the height set by hand.
            FRFIRichEdit->FAutoHeight = true;
            storeHeight();
            FRFIRichEdit->FClHeight = std::clamp(FRFIRichEdit->getHeightForText() + 2,
                                                 FRFIRichEdit->FMinHeight,
                                                 std::max(FRFIRichEdit->FMinHeight, FRFIRichEdit->FMaxHeight));
            Relayout();
        }
        return;
    case WM_TIMER:
        if (aMessage.WParam == kComposerStoreHeightTimer) {
            storeHeight();
            return;
        }
        if (aMessage.WParam == kComposerSaveDraftTimer) {
            // Ended before the save, since the timer repeats; the next change starts it again.
            KillTimer(Handle(), kComposerSaveDraftTimer);
            saveDraft();
            return;
        }
        break;
    default:
        break;
    }
    TRFControl::WndProc(aMessage);
}

// ---------------------------------------------------------------- as the views take it

namespace {

// Adapts the composer to the interface the conversation views work with; each call is passed on.
// The composer is created with aParent as its owner, so the adapter holds a plain pointer and does
// not delete it.
class TMessageInlineComposer : public TInlineComposer
{
public:
    explicit TMessageInlineComposer(TWinControl *aParent) : FComposer(new TDarvoNewMessageEditor(aParent, true))
    {
        FComposer->SetParent(aParent);
        FComposer->OnSend = TNotifyEvent(FLifetime, this, &TMessageInlineComposer::Send);
    }
    TWinControl *Control() override { return FComposer; }
    Integer EditorType() const override { return FComposer->EditorType(); }
    TBaseElement *Element() const override { return FComposer->EditorElement(); }
    // Passes no action of its own, so a draft's stored reply or important mark comes back with its
    // text.
    void Bind(Integer aEditorType, TBaseElement *aElement) override { FComposer->showEditor(aEditorType, aElement, QString()); }
    QString Text() const override { return FComposer->getTextForSend(true); }
    void ClearText() override { FComposer->ClearAll(true); }
    bool HasDraft(Integer aEditorType, TBaseElement *aElement) const override { return DraftExists(aEditorType, aElement); }
    bool IsEmpty() const override { return FComposer->getIsSendingTextEmpty(); }
    TWinControl *PasteControl() override { return FComposer->RichEdit(); }
    bool AttachImageFile(const QString &aFileName) override { return FComposer->tryAttachImageFromFile(aFileName, true); }
    void SetSendMenu(TPopupMenu *aMenu) override { FComposer->SendButton()->SetPopupMenu(aMenu); }

private:
    void Send(TComponent *)
    {
        // The composer, not the adapter, is reported as the sender.
        if (OnSend)
            OnSend(FComposer);
    }
    TDarvoNewMessageEditor *FComposer;
    TLifetime FLifetime;
};

} // namespace

TInlineComposer *MakeMessageComposer(TWinControl *aParent) { return new TMessageInlineComposer(aParent); }

bool MessageComposerHasDraft(Integer aEditorType, TBaseElement *aElement)
{
    // The element and the controller are tested first, so asking before the message services are
    // up simply gives false.
    return aElement && GetDraftController() && DraftExists(aEditorType, aElement);
}
