/*
 * A window for writing a new feed notice, editing an existing one or replying to one.
 * OpenNoticeEditor creates the form, Fill loads the ids and texts of the notice it concerns, and
 * Send checks the input, builds a TNoticeDraft and hands it to the notice board link. The outcome
 * comes back later through SendDone, which closes the window or lets the user try again. The
 * enabled state of BSave is shared by all of this: while it is disabled a send is under way, so a
 * second send is refused and closing asks nothing. InstallNoticeEditor registers the entry points
 * through which the rest of the program opens and closes these windows.
 */
#include "ZUD/Marks/FormNewNotice.h"

#include "ZUD/Marks/FormForward.h"
#include "ZUD/UIServices/EditSendKey.h"

#include "SDK/AppTime.h"
#include "SDK/BBCodeStyleRec.h"
#include "SDK/Log.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTRichEdit.h"
#include "TCPClient/KYTJobs.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

#include <QDateTime>
#include <QWidget>

namespace {

// How the window looks, at 96 dpi.
constexpr Integer kNoticeWidth = 577;
constexpr Integer kNoticeHeight = 324;
constexpr Integer kNoticeBorder = 4;
constexpr Integer kNoticeTopHeight = 30;
constexpr Integer kNoticeBottomHeight = 34;
constexpr Integer kNoticeSaveWidth = 100;
constexpr TColor kNoticeFrameColor = static_cast<TColor>(7552000);
constexpr TColor kNoticeTopColor = static_cast<TColor>(15516348);

const QString kNoticeNoText = QStringLiteral("Укажите текст сообщения.");

// Each prefix ends with a space because Fill appends the feed's name in quotes. A new notice takes
// the default branch.
QString NoticeCaptionOf(TNewNoticeType aType)
{
    switch (aType) {
    case nntModify:
        return QStringLiteral("Редактирование сообщения в ленте: ");
    case nntReply:
        return QStringLiteral("Ответ на сообщение в ленте: ");
    default:
        return QStringLiteral("Новое сообщение в ленту: ");
    }
}

// The result is the picture number that Fill passes to the icon changer together with
// FORUM_IMAGES.
Integer NoticeIconOf(TNewNoticeType aType)
{
    return aType == nntModify ? 6 : aType == nntReply ? 8 : 5;
}

// Only spaces, tabs and line breaks.
bool IsBlankSubject(const QString &aText)
{
    // An empty string never enters the loop and so counts as blank. Any other character, a
    // non-breaking space included, makes the text non-blank.
    for (QChar c : aText)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            return false;
    return true;
}

// The time of a replied notice: "hh:nn" today, else "hh:nn dd.mm.yy".
QString ReplyTimeText(Cardinal aDateUts)
{
    // The stamp is in UTC seconds and is turned into local time first, so "today" means the user's
    // own calendar day. In Qt formats "mm" is minutes and "MM" is the month: 14:07 on 5 March 2024
    // gives "14:07" that day and "14:07 05.03.24" later.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(aDateUts).toLocalTime();
    return at.date() == QDate::currentDate() ? at.toString(QStringLiteral("hh:mm"))
                                             : at.toString(QStringLiteral("hh:mm dd.MM.yy"));
}

} // namespace

// Returns the message to show the user, or an empty string when the notice may go out. The checks
// run in order and the first failure wins. aFocusSubject tells the caller where to put the cursor:
// it becomes true just for an overlong subject, and in the other cases the text is the field to
// correct.
QString CheckNoticeToSend(TNewNoticeType aType, bool aSubjectUsed, const QString &aSubject, const QString &aText,
                          const QString &aSourceText, bool &aFocusSubject)
{
    aFocusSubject = false;
    const bool textBlank = IsBBCodeTextBlank(aText);
    // A reply needs text of its own, so text equal to the source apart from outer whitespace is
    // refused like a blank one, whatever the subject holds.
    if (aType == nntReply && (aText.trimmed() == aSourceText.trimmed() || textBlank))
        return kNoticeNoText;
    if (!aSubjectUsed && textBlank)
        return kNoticeNoText;
    // Reached with a blank text only when the subject field is in use, so a subject alone is
    // enough for a notice that is not a reply.
    if (IsBlankSubject(aSubject) && textBlank)
        return QStringLiteral("Необходимо заполнить тему или тело сообщения.");
    // The limit itself is allowed: a subject of exactly kNoticeSubjectMax characters passes, one
    // more does not. The text limit below works the same way.
    if (aSubject.size() > kNoticeSubjectMax) {
        aFocusSubject = true;
        return QStringLiteral("Тема сообщения не может превышать\r\n%1 символов.").arg(kNoticeSubjectMax);
    }
    if (aText.size() > kNoticeTextMax)
        return QStringLiteral("Текст сообщения не может \r\nпревышать %1 символов.").arg(kNoticeTextMax);
    return QString();
}

// Separates the attachment block, tags included, from the text around it.
// "Hi[attachment]a[/attachment]!" gives the text "Hi!" and the block "[attachment]a[/attachment]".
// Without a complete block aText is the whole content and aAttachments is empty.
void SplitNoticeAttachments(const QString &aContent, QString &aText, QString &aAttachments)
{
    aText = aContent;
    aAttachments.clear();
    // Both spellings of the block are read; the first found is cut out.
    for (const auto &[open, close] : {std::pair{QStringLiteral("[attachment]"), QStringLiteral("[/attachment]")},
                                      std::pair{QStringLiteral("[attachments]"), QStringLiteral("[/attachments]")}}) {
        const qsizetype from = aContent.indexOf(open);
        if (from < 0)
            continue;
        const qsizetype to = aContent.indexOf(close, from + open.size());
        // An opening tag without its closing tag is left in the text, and the other spelling is
        // still tried.
        if (to < 0)
            continue;
        const qsizetype end = to + close.size();
        // With the example above, from is 2 and end is 28, so 26 characters are cut and the text
        // resumes at the "!".
        aAttachments = aContent.mid(from, end - from);
        aText = aContent.left(from) + aContent.mid(end);
        return;
    }
}

TFormNewNotice::TFormNewNotice(TComponent *aOwner) : TForm(aOwner)
{
    Log(QStringLiteral("FormNewNotice created"), 0, LogClassOf<TFormLogObject>());
    try {
        // A failure to load the images is logged and the window still opens. The flag keeps the
        // release in the destructor paired with a successful acquire.
        AcquireResourceImages(16);
        FImagesAcquired = true;
    } catch (...) {
        LogException(QStringLiteral("TFormNewNotice images"), std::current_exception());
    }
    // Lets the form's KeyDown see keys before the focused control does, which the Escape and send
    // key handling depend on.
    KeyPreview = true;
    SetBorderWidth(kNoticeBorder);
    SetBounds(0, 0, kNoticeWidth, kNoticeHeight);
    FFormIconChanger = new TFormIconChanger(this);

    // The subject: hidden from the start, it still carries an edited notice's subject.
    BPTop = new TPanel(this);
    BPTop->SetParent(this);
    BPTop->SetAlign(alTop);
    BPTop->SetHeight(kNoticeTopHeight);
    BPTop->SetCaption(QString());
    BPTop->SetColor(kNoticeTopColor);
    BPTop->Font().SetStyle(fsBold);
    lCaption = new TLabel(this);
    lCaption->SetParent(BPTop);
    lCaption->SetCaption(QStringLiteral("Тема (необязательно):"));
    lCaption->SetBounds(6, 8, 160, 16);
    eSubject = new TFSEdit(this);
    eSubject->SetParent(BPTop);
    eSubject->MaxLength = kNoticeSubjectMax;
    eSubject->SetBounds(170, 4, 300, 22);
    BPTop->SetVisible(false);

    BPBottom = new TPanel(this);
    BPBottom->SetParent(this);
    BPBottom->SetAlign(alBottom);
    BPBottom->SetHeight(kNoticeBottomHeight);
    BPBottom->SetBevelOuter(bvNone);
    BPBottom->SetCaption(QString());
    BPBottom->SetBorderWidth(4);
    chPriority = new TCheckBox(this);
    chPriority->SetParent(BPBottom);
    chPriority->SetCaption(QStringLiteral("Важное! Оповестить подписчиков"));
    chPriority->Font().SetStyle(fsBold);
    chPriority->SetBounds(4, 8, 260, 20);
    chPriority->SetVisible(false);
    BSave = new TButton(this);
    BSave->SetParent(BPBottom);
    BSave->Name = QStringLiteral("BSave");
    BSave->SetCaption(QStringLiteral("Записать"));
    BSave->Font().SetStyle(fsBold);
    BSave->SetDefault(true);
    BSave->SetAlign(alRight);
    BSave->SetWidth(kNoticeSaveWidth);
    BSave->OnClick = TNotifyEvent([this](TComponent *) { Send(); });

    bpMsg = new TPanel(this);
    bpMsg->SetParent(this);
    bpMsg->SetAlign(alClient);
    bpMsg->SetCaption(QString());
    bpMsg->SetBevelOuter(bvNone);
    // The one-pixel border leaves the panel's colour visible around the editor, which has no
    // border of its own, and so draws the frame.
    bpMsg->SetBorderWidth(1);
    bpMsg->SetColor(kNoticeFrameColor);
    MemoMsg = new TWTRichEdit(this);
    MemoMsg->SetParent(bpMsg);
    MemoMsg->SetAlign(alClient);
    MemoMsg->BorderStyle = bsNone;
    MemoMsg->MaxLength = kNoticeTextMax;
    MemoMsg->WordWrap = true;
    MemoMsg->SetOnlyPlaneText(true);
    MemoMsg->Font().SetHeight(-13);

    OnCloseQuery = TCloseQueryEvent([this](TComponent *aSender, bool &aCanClose) { FormCloseQuery(aSender, aCanClose); });
    OnClose = TCloseEvent([this](TComponent *aSender, TCloseAction &aAction) { FormClose(aSender, aAction); });
    // The sizes above are for 96 dpi. Scaling comes after all controls exist and before centring,
    // so that the position is worked out from the scaled width and height.
    ApplyFormDPI(this);
    Integer left = 0, top = 0;
    CenterInWorkArea(Width(), Height(), left, top);
    SetBounds(left, top, Width(), Height());
    SetActiveControl(MemoMsg);
}

TFormNewNotice::~TFormNewNotice()
{
    // Closed first, so that a send finishing after the window is gone finds its reference closed
    // and does not touch the freed form.
    FLifetime.Close();
    if (FImagesAcquired)
        ReleaseResourceImages(16);
}

// Prepares a freshly created form for one task. aRec is the notice being edited or replied to; for
// a new notice, or when it is null, the ids and texts are left as they were. Values are copied out
// of aRec and the pointer is not kept, so the record may be a local of the caller.
void TFormNewNotice::Fill(TNewNoticeType aType, TForumElement *aForum, const TFVBRec *aRec)
{
    FFormType = aType;
    FForumEl = aForum;
    SetCaption(NoticeCaptionOf(aType) + QLatin1Char('"') + GetElementViewName(aForum) + QLatin1Char('"'));
    try {
        FFormIconChanger->SetIcon(QStringLiteral("FORUM_IMAGES"), NoticeIconOf(aType), true);
    } catch (...) {
        LogException(QStringLiteral("TFormNewNotice icon"), std::current_exception());
    }
    if (aRec && aType == nntModify) {
        FModSerID = aRec->SerID;
        FModNumID = aRec->NumID;
        chPriority->SetChecked(aRec->IsImportant);
        FParentSerID = aRec->ParentSerID;
        FParentNumID = aRec->ParentNumID;
        // A record whose root ids are both zero is itself the root of its thread, so its own ids
        // are used: record 3/40 with root 0/0 gives root 3/40.
        const bool ownRoot = aRec->RootSerID == 0 && aRec->RootNumID == 0;
        FRootSerID = ownRoot ? aRec->SerID : aRec->RootSerID;
        FRootNumID = ownRoot ? aRec->NumID : aRec->RootNumID;
        QString subject, content;
        if (TNoticeBoardLink *link = NoticeBoardLink())
            link->GetFullMsg(aRec->SerID, aRec->NumID, subject, content);
        QString text;
        // The attachment block is kept out of the editor and waits in FAttachments; Send puts it
        // back into the draft, so editing the text does not lose it.
        SplitNoticeAttachments(content, text, FAttachments);
        eSubject->SetText(subject);
        MemoMsg->SetText(text);
        // A notice with a parent is a reply, and its subject is not open to editing.
        if (FParentSerID != 0 || FParentNumID != 0) {
            eSubject->SetEnabled(false);
            lCaption->SetEnabled(false);
        }
    } else if (aRec && aType == nntReply) {
        // The reply joins the thread of the notice it answers, or starts one under that notice if
        // it is a root. The answered notice itself becomes the parent.
        const bool ownRoot = aRec->RootSerID == 0 && aRec->RootNumID == 0;
        FRootSerID = ownRoot ? aRec->SerID : aRec->RootSerID;
        FRootNumID = ownRoot ? aRec->NumID : aRec->RootNumID;
        FParentSerID = aRec->SerID;
        FParentNumID = aRec->NumID;
        QString first, family;
        if (TCatalogUsers *users = UsersCatalog())
            if (auto *author = dynamic_cast<TUserElement *>(users->GetElementByID(aRec->SenderID))) {
                first = author->FirstName();
                family = author->FamilyName();
                // An author with neither name filled in is shown by the catalogue's view name. If
                // the author is not found, both parts stay empty.
                if (first.isEmpty() && family.isEmpty())
                    first = GetElementViewName(author);
            }
        lCaption->SetCaption(QStringLiteral("Ответ на сообщение от %1 %2 %3").arg(first, family, ReplyTimeText(aRec->DateUts)));
        eSubject->SetVisible(false);
        eSubject->SetEnabled(false);
    }
    chPriority->SetVisible(aForum && aForum->CanBeeImportant());
    // Taken after the fields are filled and read back from the controls, so that later comparisons
    // set control text against control text. NothingEntered and the reply check in Send rely on
    // these two values.
    FSourceText = MemoMsg->Text();
    FSourceSubj = eSubject->Text();
}

// Tells whether this window already serves the given task, so that OpenNoticeEditor can reuse it.
// A reply is recognised by its parent ids, since Fill stores the answered notice there. New
// notices never match, so several can be open at once.
bool TFormNewNotice::IsSameAs(TNewNoticeType aType, const TForumElement *aForum, const TFVBRec *aRec) const
{
    if (!aRec || FFormType != aType || FForumEl != aForum)
        return false;
    if (aType == nntModify)
        return FModSerID == aRec->SerID && FModNumID == aRec->NumID;
    if (aType == nntReply)
        return FParentSerID == aRec->SerID && FParentNumID == aRec->NumID;
    return false;
}

bool TFormNewNotice::SubjectUsed() const
{
    return eSubject->Visible() && eSubject->Enabled() && BPTop->Visible();
}

void TFormNewNotice::Tell(const QString &aText)
{
    ShowMessageDlgEx(this, aText, mtWarning, mbOKOnly, false, false);
}

// Returns true when the link has accepted the notice, which does not yet mean it was delivered;
// that is reported to SendDone. False means nothing was handed over and the window stays open.
bool TFormNewNotice::Send()
{
    if (!BSave->Enabled())
        return false;
    const QString text = MemoMsg->Text();
    const QString subject = SubjectUsed() ? eSubject->Text() : QString();
    bool focusSubject = false;
    const QString problem = CheckNoticeToSend(FFormType, SubjectUsed(), subject, text, FSourceText, focusSubject);
    if (!problem.isEmpty()) {
        Tell(problem);
        if (focusSubject)
            eSubject->SetFocus();
        else
            MemoMsg->SetFocus();
        return false;
    }
    if (!FForumEl) {
        Tell(QStringLiteral("Внутренняя ошибка структуры лент. Сообщение не отправлено"));
        return false;
    }
    TNoticeBoardLink *link = NoticeBoardLink();
    if (!link) {
        Tell(QStringLiteral("Внутренняя ошибка структуры лент. Сообщение не отправлено"));
        return false;
    }
    TNoticeDraft draft;
    draft.Forum = FForumEl;
    draft.Subject = subject;
    draft.Content = text;
    draft.Attachments = FAttachments;
    // A hidden box counts as unchecked, so a feed that does not allow important notices never gets
    // one, even when the edited record carried the mark.
    draft.Important = chPriority->Visible() && chPriority->Checked();
    draft.RootSerID = FRootSerID;
    draft.RootNumID = FRootNumID;
    draft.ParentSerID = FParentSerID;
    draft.ParentNumID = FParentNumID;
    if (FFormType == nntModify) {
        draft.ModSerID = FModSerID;
        draft.ModNumID = FModNumID;
    }
    // Marks the send as under way before the link is called. It stays disabled on success, which
    // lets the Close in SendDone pass FormCloseQuery without a question.
    BSave->SetEnabled(false);
    // The callback captures this reference along with the form pointer, because the user may close
    // the window before the jobs end.
    const TLifetime::TRef alive = FLifetime.Ref();
    QString error;
    const bool queued = link->SendNotice(
        draft,
        [this, alive](const std::shared_ptr<TGroupOfJobs> &aGroup) {
            if (alive.IsOpen())
                SendDone(aGroup);
        },
        error);
    if (!queued) {
        BSave->SetEnabled(true);
        // Errors that already read as a full internal error message are shown as they are, others
        // are wrapped in a sentence. With an empty error text the user is told nothing and can
        // press the button again.
        if (!error.isEmpty())
            Tell(error.startsWith(QStringLiteral("Внутренняя"))
                     ? error
                     : QStringLiteral("Не удалось отправить сообщение. \r\nОшибка \"") + error + QLatin1Char('"'));
        return false;
    }
    Log(QStringLiteral("TFormNewNotice: notice handed over"));
    return true;
}

void TFormNewNotice::SendDone(const std::shared_ptr<TGroupOfJobs> &aGroup)
{
    // A missing group is treated like one that ended without errors.
    if (!aGroup || aGroup->ErrorCode() == 0) {
        Close();
        return;
    }
    // Some jobs succeeded and another failed, which the user is told as the source notice not
    // being deleted. The window closes instead of offering a retry, since sending again would
    // repeat the part that went through.
    if (aGroup->CountDoneNoneError() > 0) {
        Tell(QStringLiteral("Не удалось удалить исходное сообщение. \r\nОшибка \"") + aGroup->FirstError() + QLatin1Char('"'));
        Close();
        return;
    }
    Tell(QStringLiteral("Не удалось отправить сообщение. \r\nОшибка \"") + aGroup->FirstError() + QLatin1Char('"'));
    // Nothing went through, so the text stays and the button is enabled for another attempt.
    BSave->SetEnabled(true);
}

// Decides whether closing would lose anything. Blank fields count as nothing for every kind of
// notice, so an edited notice whose text and subject were emptied closes without a question. Outer
// whitespace is ignored: "Hello" with an added line break is still unchanged.
bool TFormNewNotice::NothingEntered() const
{
    const QString text = MemoMsg->Text();
    const QString subject = eSubject->Text();
    if (IsBlankSubject(subject) && IsBBCodeTextBlank(text))
        return true;
    if (FFormType == nntModify)
        return text.trimmed() == FSourceText.trimmed() && subject.trimmed() == FSourceSubj.trimmed();
    if (FFormType == nntReply)
        return text.trimmed() == FSourceText.trimmed() || IsBBCodeTextBlank(text);
    return false;
}

void TFormNewNotice::FormCloseQuery(TComponent *, bool &aCanClose)
{
    // A send under way, or nothing to lose: no question.
    if (!BSave->Enabled() || NothingEntered()) {
        aCanClose = true;
        return;
    }
    const QString question = FFormType == nntModify ? QStringLiteral("Отменить редактирование?")
                                                    : QStringLiteral("Текст сообщения будет утерян. Продолжить?");
    aCanClose = ShowMessageDlgEx(this, question, mtConfirmation, mbYesNo, false, false) == mrYes;
}

void TFormNewNotice::FormClose(TComponent *, TCloseAction &aAction)
{
    // The form is created without an owner, so freeing on close is what releases it. Pointers to
    // it must not be used after it has closed.
    aAction = caFree;
}

// Makes NothingEntered true, so that the Close that follows asks no question. Whatever was typed
// is dropped.
void TFormNewNotice::ClearTexts()
{
    MemoMsg->SetText(QString());
    eSubject->SetText(QString());
}

void TFormNewNotice::GoOnTop()
{
    BringFormForward(*this);
    MemoMsg->SetFocus();
}

void TFormNewNotice::Resize()
{
    TForm::Resize();
    // The form can be resized while the constructor is still building it, before these controls
    // exist. The field fills the panel up to a margin of 20 but is never narrower than 20: a
    // client width of 500 with the field at 170 gives 310.
    if (eSubject && BPTop)
        eSubject->SetWidth(std::max<Integer>(20, BPTop->ClientWidth() - eSubject->Left() - 20));
}

void TFormNewNotice::KeyDown(Word &aKey, TShiftState aShift)
{
    // Plain Escape closes the window through the usual close question. The key is zeroed so that
    // nothing else handles it.
    if (aKey == VK_ESCAPE && aShift == 0) {
        aKey = 0;
        Close();
        return;
    }
    // Keys in the text go through the messages' send key first ("Записать" is the send
    // button).
    if (MemoMsg && ActiveControl() == MemoMsg) {
        // A key that was used up comes back as zero and must not reach the base class.
        // FSendKeyState carries what the handler has to remember from one key to the next.
        ProcessEditSendKey(MemoMsg, BSave && BSave->Enabled(), TNotifyEvent([this](TComponent *) { Send(); }), aKey, aShift,
                           FSendKeyState);
        if (aKey == 0)
            return;
    }
    TForm::KeyDown(aKey, aShift);
}

// Returns a separate list, so a caller may close windows while walking it without disturbing the
// screen's own list. The pointers are not owned by the caller.
std::vector<TFormNewNotice *> NoticeEditorWindows()
{
    std::vector<TFormNewNotice *> out;
    for (TCustomForm *f : Screen().Forms())
        if (auto *w = dynamic_cast<TFormNewNotice *>(f))
            out.push_back(w);
    return out;
}

TFormNewNotice *OpenNoticeEditor(TNewNoticeType aType, TForumElement *aForum, const TFVBRec *aRec)
{
    // Asking again for the same edit or reply brings up the window already open, with the text
    // typed so far, instead of starting a second one.
    if (aRec && aType != nntNew)
        for (TFormNewNotice *w : NoticeEditorWindows())
            if (w->IsSameAs(aType, aForum, aRec)) {
                w->GoOnTop();
                return w;
            }
    auto *form = new TFormNewNotice(nullptr);
    form->Fill(aType, aForum, aRec);
    form->Show();
    form->Memo()->SetFocus();
    // Puts the cursor at the start of the loaded text.
    form->Memo()->SetSelStart(0);
    return form;
}

// Opens an edit window for a notice known only by its server ids. Returns null when there is no
// link or the notice's feed is not found.
TFormNewNotice *EditNoticeBySrvID(Cardinal aSerID, Cardinal aNumID)
{
    TNoticeBoardLink *link = NoticeBoardLink();
    if (!link)
        return nullptr;
    TFVBRec rec;
    TForumElement *forum = link->ReadNotice(aSerID, aNumID, rec);
    if (!forum)
        return nullptr;
    return OpenNoticeEditor(nntModify, forum, &rec);
}

void CloseAllNoticeEditors()
{
    for (TFormNewNotice *w : NoticeEditorWindows()) {
        // The texts go first so that no window can hold up the closing with a question.
        w->ClearTexts();
        w->Close();
    }
}

// Hands the entry points to the registry as plain functions; the window pointers they return are
// dropped here, as the windows free themselves.
void InstallNoticeEditor()
{
    TNoticeEditorHooks hooks;
    hooks.Open = [](TNewNoticeType aType, TForumElement *aForum, const TFVBRec *aRec) { OpenNoticeEditor(aType, aForum, aRec); };
    hooks.EditBySrvID = [](Cardinal aSerID, Cardinal aNumID) { EditNoticeBySrvID(aSerID, aNumID); };
    hooks.CloseAll = [] { CloseAllNoticeEditors(); };
    RegisterNoticeEditor(std::move(hooks));
}
