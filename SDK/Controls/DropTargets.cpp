/*
 * Turns external drag calls into accept or refuse answers, inserted text or events. Each call
 * arrives as CM_EXTERNALDRAG in TIPMBaseCOMDrop::HookProc, which hands it to
 * TMyDropTarget::DragCall; that sorts the data on enter, calls back DoDragDropAll at each of the
 * four stages and DoDropped on a drop. The subclasses put their behaviour into these two
 * overrides. What enter read stays in TMyDropTarget until the next enter or a leave, so over and
 * drop rely on an enter before them. A new target control gets a new TMyDropTarget.
 */
#include "SDK/Controls/DropTargets.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/DelayEvent.h"
#include "SDK/Controls/HookList.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Log.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"

#include <QFileInfo>
#include <QMimeData>
#include <QStorageInfo>
#include <QUrl>
#include <QWidget>

#include <exception>

namespace {

// Held as UTF-8 bytes, so it has to be read with QString::fromUtf8, as ShowLocalFilesWarning does.
const char *const DropLocalFilesWarning = "Локальные файлы могут быть недоступны с другого компьютера";

// The link a browser drags: its URL and page title as UTF-16 lines.
constexpr const char *MozUrlMime = "text/x-moz-url";

// A null control gives false, because a dynamic_cast of null is null; DoDropped relies on that
// when there is neither a paste control nor a target.
bool DropTargetIsEdit(const TWinControl *aControl)
{
    return dynamic_cast<const TCustomEdit *>(aControl) || dynamic_cast<const TCustomMemo *>(aControl);
}

Integer DropTargetCaret(const TWinControl *aControl)
{
    if (auto *e = dynamic_cast<const TCustomEdit *>(aControl))
        return e->SelStart();
    if (auto *m = dynamic_cast<const TCustomMemo *>(aControl))
        return m->SelStart();
    return 0;
}

} // namespace

// The suffix is what follows the last dot, compared in lower case: "scan.old.PNG" is looked up as
// ".png" and matches, while "scan.png.zip" is looked up as ".zip" and does not.
bool IsImageFileName(const QString &aFileName)
{
    // Whole extensions only: ".j" or ".pn" are not images.
    static const QStringList images{".jpg", ".jpeg", ".png", ".bmp", ".tiff"};
    const QFileInfo info(aFileName);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return false;
    return images.contains(QLatin1Char('.') + suffix.toLower());
}

// The cheap tests on the name come first: a path with two leading slashes of either kind is a
// share, and a relative one is not taken as local. Only then is the volume asked for its file
// system.
bool IsLocalFile(const QString &aFileName)
{
    if (aFileName.startsWith(QLatin1String("\\\\")) || aFileName.startsWith(QLatin1String("//")))
        return false;
    const QFileInfo info(aFileName);
    if (!info.isAbsolute())
        return false;
    const QStorageInfo storage(info.absoluteFilePath());
    if (!storage.isValid())
        return true; // not mounted from anywhere we know: it is on this computer
    // Matched whole and case-sensitively against the mount's type; a file on a type not listed
    // here counts as local.
    static const QStringList network{"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p", "afs", "ceph", "glusterfs", "davfs", "fuse.davfs2"};
    return !network.contains(QString::fromLatin1(storage.fileSystemType()));
}

// The unnamed flag has no effect. Without a current controls set, or with the hook empty, the text
// is left untouched.
void vpnCorrectURL(QString &aText, bool)
{
    TControlsServices *set = TControlsServices::Current();
    if (set && set->CorrectUrl)
        set->CorrectUrl(aText);
}

void vpnCorrectPasteText(QString &aText, bool)
{
    TControlsServices *set = TControlsServices::Current();
    if (set && set->CorrectPasteText)
        set->CorrectPasteText(aText);
}

// ---- TMyDropTarget ----

void TMyDropTarget::clear()
{
    FHasImage = false;
    FFiles.clear();
    FPlainText.clear();
    // With the type unknown, ProcessDragData answers DROP_FALSE for the later stages until an
    // enter finds something usable.
    FDragType = dtUnknown;
    FCanDrop = false;
}

// On enter the kind is chosen by rank: files first, then a link with a title, then plain text. The
// other stages ignore aData, which may be null, and answer from the kind found on enter. Whatever
// the stage, OnDragDropAllEvent gets the last word, since it receives the result and the effect by
// reference.
Integer TMyDropTarget::ProcessDragData(const QMimeData *aData, TPoint aPt, unsigned &aEffect, TMyDragDropOperation aOperation)
{
    Integer result = DROP_FALSE;
    if (aOperation == mddoEnter) {
        FDragType = dtUnknown;
        FLinkCaption.clear();
        QString linkUrl;
        if (aData && aData->hasFormat(QString::fromLatin1(MozUrlMime))) {
            const QByteArray raw = aData->data(QString::fromLatin1(MozUrlMime));
            // The size is in bytes and fromUtf16 wants 16-bit units, so 40 bytes are 20 units;
            // without the explicit length a missing terminator would let it read past the data.
            const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2);
            const QStringList lines = text.split(QLatin1Char('\n'));
            linkUrl = lines.value(0).trimmed();
            // Cut at the first zero character, so a terminator inside the data does not end up in
            // the caption; trimming removes a trailing carriage return.
            FLinkCaption = lines.value(1).section(QChar(0), 0, 0).trimmed();
            // Only a link with a title becomes dtLink. An untitled one falls through to the file
            // and text checks below.
            if (!FLinkCaption.isEmpty())
                FDragType = dtLink;
        }
        QStringList files;
        if (aData && aData->hasUrls())
            for (const QUrl &url : aData->urls())
                if (url.isLocalFile())
                    files << url.toLocalFile();
        // Files win over a link in the same drag, so a caption read above is dropped with it.
        if (!files.isEmpty()) {
            FFiles = files;
            FLinkCaption.clear();
            FDragType = dtFiles;
            result = DROP_OK;
        }
        // Only the first file decides, whatever else is dragged along.
        FHasImage = !FFiles.isEmpty() && IsImageFileName(FFiles.first());
        // The text the source offers is preferred to the URL even for a link, which keeps its kind
        // and caption; the URL from the link data stands in when there is no text.
        if (FDragType != dtFiles) {
            if (aData && aData->hasText()) {
                FPlainText = aData->text().section(QChar(0), 0, 0);
                if (FDragType != dtLink)
                    FDragType = dtPlainText;
                result = DROP_OK;
            } else if (FDragType == dtLink) {
                FPlainText = linkUrl;
                result = DROP_OK;
            }
        }
    } else {
        result = FDragType != dtUnknown ? DROP_OK : DROP_FALSE;
    }
    if (OnDragDropAllEvent) {
        // A throwing handler is logged and the drag goes on with whatever result and effect it had
        // set by then.
        try {
            OnDragDropAllEvent(this, aPt, aEffect, aOperation, result);
        } catch (...) {
            LogException("TMyDropTarget.OnDragDropAllEvent", std::current_exception());
        }
    }
    return result;
}

// Answers one stage by writing Effect and Accepted back into aDrag. Handlers get the point in
// screen coordinates, while aDrag brings it relative to the control.
void TMyDropTarget::DragCall(TExternalDrag &aDrag)
{
    FShiftState = aDrag.Keys & (ssShift | ssCtrl | ssAlt);
    const TPoint pt = FControl ? FControl->ClientToScreen(TPoint(aDrag.X, aDrag.Y)) : TPoint(aDrag.X, aDrag.Y);
    unsigned effect = aDrag.Effect;
    Integer result = DROP_FALSE;
    switch (aDrag.Stage) {
    case edsEnter:
        clear();
        result = ProcessDragData(aDrag.Data, pt, effect, mddoEnter);
        // Remembered as the starting answer that OnDragOverEvent gets at each move.
        FCanDrop = result == DROP_OK;
        FLastEffect = DRAG_EFFECT_NONE;
        break;
    case edsOver:
        result = ProcessDragData(nullptr, pt, effect, mddoOver);
        if (result != DROP_OK)
            break;
        // A handler for this event decides alone: yes means a move, no refuses, and the keys are
        // not looked at. Otherwise files choose their effect by the keys, and text or a link keeps
        // the effect that came in.
        if (OnDragOverEvent) {
            bool canDrop = FCanDrop;
            OnDragOverEvent(this, pt, canDrop);
            if (canDrop)
                effect = DRAG_EFFECT_MOVE;
            else
                result = DROP_FALSE;
        } else if (!FFiles.isEmpty()) {
            // The key state must match exactly: Ctrl alone copies, but Ctrl with Shift links.
            // Shift moves only when the first file is an image; for other files it links too.
            if (FHasImage && FShiftState == ssShift)
                effect = DRAG_EFFECT_MOVE;
            else if (FShiftState == ssCtrl)
                effect = DRAG_EFFECT_COPY;
            else
                effect = DRAG_EFFECT_LINK;
        }
        FLastEffect = effect;
        break;
    case edsDrop:
        // The effect chosen while moving holds for the drop.
        if (FLastEffect != DRAG_EFFECT_NONE)
            effect = FLastEffect;
        // Runs before OnDroppedEvent, so DoDragDropAll has ended the drag's own state by the time
        // DoDropped inserts or reports the data.
        result = ProcessDragData(aDrag.Data, pt, effect, mddoDrop);
        if (OnDroppedEvent)
            OnDroppedEvent(this, pt);
        break;
    case edsLeave:
        clear();
        result = ProcessDragData(nullptr, pt, effect, mddoLeave);
        FLastEffect = DRAG_EFFECT_NONE;
        break;
    }
    aDrag.Effect = effect;
    aDrag.Accepted = result == DROP_OK;
}

// ---- TIPMBaseCOMDrop ----

TIPMBaseCOMDrop::TIPMBaseCOMDrop(TComponent *aOwner) : TComponent(aOwner) {}

// The hook is bound to this object, so it has to come off before the object goes; Unregister still
// needs FTarget, which is therefore cleared last.
TIPMBaseCOMDrop::~TIPMBaseCOMDrop()
{
    if (FTarget) {
        Unregister();
        FTarget->RemoveFreeNotification(this);
        FTarget = nullptr;
    }
}

// The old control is unhooked while FTarget still points to it, and the new one is hooked only
// after FTarget is set, because Register and Unregister both work on that field. The free
// notification lets Notification forget a control that is freed first.
void TIPMBaseCOMDrop::SetTarget(TWinControl *aTarget)
{
    if (aTarget == FTarget)
        return;
    if (FTarget) {
        Unregister();
        FTarget->RemoveFreeNotification(this);
    }
    FTarget = aTarget;
    if (FTarget) {
        FTarget->FreeNotification(this);
        Register();
    }
}

void TIPMBaseCOMDrop::SetTargetHandle(HWND aHandle)
{
    SetTarget(aHandle ? FindControl(aHandle) : nullptr);
}

// Kept here as well as passed on, because Register makes a fresh TMyDropTarget for each target and
// copies the event into it.
void TIPMBaseCOMDrop::SetOnDragOverEvent(const TDropOverEvent &aEvent)
{
    FOnDragOverEvent = aEvent;
    if (FMyDropTarget)
        FMyDropTarget->OnDragOverEvent = aEvent;
}

// The drop target is complete with its events before the hook goes in, so the first drag message
// finds it ready. A failure is logged and FTarget stays set.
void TIPMBaseCOMDrop::Register()
{
    try {
        FMyDropTarget = std::make_unique<TMyDropTarget>(FTarget);
        FMyDropTarget->OnDragOverEvent = FOnDragOverEvent;
        FMyDropTarget->OnDroppedEvent = TDropPosEvent(this, &TIPMBaseCOMDrop::DoDropped);
        FMyDropTarget->OnDragDropAllEvent = TDragDropAllEvent(this, &TIPMBaseCOMDrop::DoDragDropAll);
        HookWndProc(this, FTarget, TOnHookWndProc(this, &TIPMBaseCOMDrop::HookProc));
        if (QWidget *w = FTarget->Widget())
            w->setAcceptDrops(true);
    } catch (...) {
        LogException("TIPMBaseCOMDrop.Register", std::current_exception(), this);
    }
}

void TIPMBaseCOMDrop::Unregister()
{
    try {
        UnHookWndProc(this, FTarget, TOnHookWndProc(this, &TIPMBaseCOMDrop::HookProc));
        if (QWidget *w = FTarget->Widget())
            w->setAcceptDrops(false);
    } catch (...) {
        LogException("TIPMBaseCOMDrop.Unregister", std::current_exception(), this);
    }
    // Outside the try, so the drop target goes even when unhooking fails; HookProc then passes
    // drag messages on.
    FMyDropTarget.reset();
}

// LParam carries a pointer to the TExternalDrag that DragCall fills with the answer. A handled
// drag message ends here, even after an exception; everything else goes to the next procedure in
// the chain.
void TIPMBaseCOMDrop::HookProc(THookComponent *, TComponent *, Integer aCallID, TMessage &aMessage, const TNextWndMethod &aNext)
{
    if (aMessage.Msg == CM_EXTERNALDRAG && FMyDropTarget && aMessage.LParam) {
        try {
            FMyDropTarget->DragCall(*reinterpret_cast<TExternalDrag *>(aMessage.LParam));
        } catch (...) {
            LogException("TIPMBaseCOMDrop.DragCall", std::current_exception(), this);
        }
        return;
    }
    aNext(aCallID, aMessage);
}

void TIPMBaseCOMDrop::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FTarget) {
        // The hook goes with the control; only our side is left to drop.
        FMyDropTarget.reset();
        FTarget = nullptr;
    }
}

// Empty on purpose in effect: the base accepts the drags TMyDropTarget recognises but does nothing
// with them, and subclasses override what they need.
void TIPMBaseCOMDrop::DoDragDropAll(TMyDropTarget *, TPoint, unsigned &, TMyDragDropOperation, Integer &) {}
void TIPMBaseCOMDrop::DoDropped(TMyDropTarget *, TPoint) {}

// ---- TIPMRichEditCOMDrop ----

void TIPMRichEditCOMDrop::SetPasteControl(TWinControl *aControl)
{
    if (aControl == FPasteControl)
        return;
    if (FPasteControl)
        FPasteControl->RemoveFreeNotification(this);
    FPasteControl = aControl;
    if (FPasteControl)
        FPasteControl->FreeNotification(this);
}

void TIPMRichEditCOMDrop::Notification(TComponent *aComponent, TOperation aOperation)
{
    TIPMBaseCOMDrop::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FPasteControl)
        FPasteControl = nullptr;
}

// The control that hears the drag and the one that gets the text may differ; without a separate
// paste control they are the same.
TWinControl *TIPMRichEditCOMDrop::GetPasteControl() const
{
    return FPasteControl ? FPasteControl : Target();
}

void TIPMRichEditCOMDrop::InsertText(Integer aPos, const QString &aText)
{
    TWinControl *c = GetPasteControl();
    if (auto *m = dynamic_cast<TCustomMemo *>(c)) {
        m->SetSelStart(aPos);
        m->SetSelText(aText);
    } else if (auto *e = dynamic_cast<TCustomEdit *>(c)) {
        e->SetSelText(aText);
    }
}

void TIPMRichEditCOMDrop::ShowLocalFilesWarning(TWinControl *aEdit)
{
    ShowMessageDlgOnControl(aEdit, QString::fromUtf8(DropLocalFilesWarning), mtWarning, mbOKOnly);
}

// Builds one string and puts it at the caret. Two files a and b dropped with the caret at 5 give "
// <a>, <b>" and a line break; with the caret at 0 the leading space is left out.
void TIPMRichEditCOMDrop::DoDropped(TMyDropTarget *aSender, TPoint)
{
    TWinControl *edit = GetPasteControl();
    if (!aSender || !DropTargetIsEdit(edit))
        return;
    QString text;
    bool localFound = false;
    switch (aSender->DragType()) {
    case dtPlainText:
    case dtLink: text = aSender->PlainText(); break;
    case dtFiles: {
        ShowWarningDropNetFiles = false;
        // The handler can edit the list through IMyDropTarget()->Files(), so it is checked for
        // being empty only afterwards.
        if (OnBeforeDropFilesEvent)
            OnBeforeDropFilesEvent(this);
        if (aSender->Files().isEmpty())
            return;
        QStringList parts;
        for (const QString &file : aSender->Files()) {
            QString name = file;
            vpnCorrectPasteText(name);
            parts << QLatin1Char('<') + name + QLatin1Char('>');
            // Asks about the path as dragged, not the corrected one, and stops asking once a local
            // file is found.
            if (ShowWarningDropLocalFiles && !localFound)
                localFound = IsLocalFile(file);
        }
        text = parts.join(QLatin1String(", ")) + QLatin1Char('\n');
        break;
    }
    case dtUnknown: return;
    }
    const Integer p = DropTargetCaret(edit);
    if (aSender->DragType() == dtFiles && p > 0)
        text.prepend(QLatin1Char(' '));
    InsertText(p, text);
    // Shown after the insertion, so the text is already in place when the message appears.
    if (localFound && ShowWarningDropLocalFiles)
        ShowLocalFilesWarning(edit);
}

void TIPMRichEditCOMDrop::DoDragDropAll(TMyDropTarget *, TPoint aPt, unsigned &, TMyDragDropOperation aOperation, Integer &aResult)
{
    // The drag is over (no leave follows a drop): the ranges go whatever the result (it
    // always fails once the data is cleared).
    if (aOperation == mddoLeave || aOperation == mddoDrop) {
        FIgnorePoints.clear();
        return;
    }
    // Caret tracking is for memos only; a single-line edit keeps its caret where it was.
    auto *memo = dynamic_cast<TCustomMemo *>(GetPasteControl());
    if (aResult != DROP_OK || !memo)
        return;
    switch (aOperation) {
    case mddoEnter: {
        FIgnorePoints.clear();
        const QString text = memo->Text();
        qsizetype from = 0;
        while (true) {
            const qsizetype open = text.indexOf(QLatin1Char('<'), from);
            if (open < 0)
                break;
            const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
            if (close < 0)
                break;
            // For "see <a> x" the brackets are at 4 and 6, which gives the range 4 to 7. An
            // opening bracket without a closing one ends the scan.
            FIgnorePoints.emplace_back(static_cast<Integer>(open), static_cast<Integer>(close + 1));
            from = close + 1;
        }
        break;
    }
    case mddoOver: {
        const TPoint client = memo->ScreenToClient(aPt);
        Integer index = memo->CharFromPos(client.X, client.Y);
        if (index > 0)
            for (const TPoint &range : FIgnorePoints)
                if (range.X <= index && index <= range.Y) {
                    // Snaps to the nearer end. In the range 4 to 7 the middle is 11 / 2 = 5, so
                    // index 4 stays at 4 and index 5 or 6 becomes 7.
                    index = index >= (range.X + range.Y) / 2 ? range.Y : range.X;
                    break;
                }
        // Nothing is touched while the caret is already there without a selection, as moves arrive
        // over and over at the same spot.
        if (index != memo->SelStart() || memo->SelLength() > 0) {
            memo->SetSelStart(index);
            try {
                if (memo->CanFocus())
                    memo->SetFocus();
            } catch (...) {
                LogException(QStringLiteral("TIPMRichEditCOMDrop.DoDragDropAll"), std::current_exception());
            }
        }
        break;
    }
    case mddoLeave:
    case mddoDrop: break;
    }
}

// ---- TIPMFilesAndUrlsCOMDrop ----

void TIPMFilesAndUrlsCOMDrop::DoDropped(TMyDropTarget *aSender, TPoint aPos)
{
    if (!Target() || !aSender)
        return;
    // OnDrop gets a point relative to the target, while the drop event carries screen coordinates.
    const TPoint client = Target()->ScreenToClient(aPos);
    QStringList list;
    bool warn = false;
    QString caption;
    switch (aSender->DragType()) {
    case dtPlainText: list << aSender->PlainText(); break;
    case dtFiles:
        for (const QString &file : aSender->Files()) {
            QString local = file;
            // The local check looks at the path as this machine reaches it, while the list gets
            // the original one; only a "\\\\" path is rewritten for the list.
            vpnCorrectURL(local);
            if (!warn)
                warn = IsLocalFile(local);
            QString entry = file;
            if (entry.startsWith(QLatin1String("\\\\")))
                vpnCorrectPasteText(entry);
            list << entry;
        }
        break;
    case dtLink:
        list << aSender->PlainText();
        caption = aSender->LinkCaption();
        break;
    case dtUnknown: return;
    }
    if (OnDrop)
        OnDrop(this, list, client, warn, caption);
}

// ---- TCOMDropFilesExpandHelper ----

TCOMDropFilesExpandHelper::TCOMDropFilesExpandHelper(TComponent *aOwner) : TIPMRichEditCOMDrop(aOwner) {}

TCOMDropFilesExpandHelper::~TCOMDropFilesExpandHelper() = default;

void TCOMDropFilesExpandHelper::StopTimer()
{
    if (FTimer)
        FTimer->SetEnabled(false);
}

// The same object again leaves a running wait alone; otherwise each move over it would start the
// wait afresh and it would never open.
void TCOMDropFilesExpandHelper::SetOverObject(void *aObject)
{
    if (aObject == FOverObject)
        return;
    FOverObject = aObject;
    StopTimer();
    if (!aObject)
        return;
    if (!FTimer)
        FTimer = new TDelayEvent(this, TNotifyEvent(this, &TCOMDropFilesExpandHelper::TimerFired), ExpandDelayMs);
    FTimer->restart();
}

void TCOMDropFilesExpandHelper::TimerFired(TComponent *)
{
    // Stopped before opening, so one wait opens the object at most once.
    StopTimer();
    if (!FOverObject)
        return;
    bool result = false;
    DoExpandObject(FLastPoint, result);
}

// Without a handler aResult stays as the caller set it, which for DoDragDropAll means the drop is
// allowed.
void TCOMDropFilesExpandHelper::DoGetObject(TPoint aPt, bool &aResult)
{
    if (refFuncDragOverGetObject)
        refFuncDragOverGetObject(this, IMyDropTarget(), Target(), aPt, aResult);
}

void TCOMDropFilesExpandHelper::DoExpandObject(TPoint aPt, bool &aResult)
{
    StopTimer();
    if (refFuncDragOverExpandObject)
        refFuncDragOverExpandObject(this, IMyDropTarget(), Target(), aPt, aResult);
}

void TCOMDropFilesExpandHelper::DoDragDropAll(TMyDropTarget *aSender, TPoint aPt, unsigned &aEffect, TMyDragDropOperation aOperation, Integer &aResult)
{
    // The base goes first because it moves the memo's caret and keeps the ranges; on over, the
    // answer from DoGetObject then replaces its result.
    TIPMRichEditCOMDrop::DoDragDropAll(aSender, aPt, aEffect, aOperation, aResult);
    if (aOperation == mddoOver) {
        // The pointer is where the group opens once the wait is over.
        FLastPoint = aPt;
        bool result = true;
        DoGetObject(aPt, result);
        aResult = result ? DROP_OK : DROP_FALSE;
    } else if (aOperation == mddoLeave || aOperation == mddoDrop) {
        // No leave follows a drop: the wait ends either way.
        SetOverObject(nullptr);
        StopTimer();
    }
}
