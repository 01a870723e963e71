#pragma once
// Drop targets: files from the file manager, links from a browser and text from other
// programs dropped onto our controls. A drop target stands in front of its control's window
// procedure and reads what is dragged once, when the drag enters: plain text, a list of
// files, or a link (the URL plus the page title as its caption).
// - TIPMRichEditCOMDrop inserts into an edit or memo at the caret, each file as "<path>",
//   moves the caret of a memo with the pointer while dragging (never into a "<...>"
//   reference) and warns when local files are dropped (others cannot open them).
// - TIPMFilesAndUrlsCOMDrop hands what is dropped to an event.
// - TCOMDropFilesExpandHelper adds hover-to-open for trees: the object under the pointer
//   is opened after it stayed there for 700 ms (times from the delayed events' tick counter).
// Main thread only.
#include "platform/ui/Controls.h"
#include "platform/ui/WinMessages.h"

#include <QStringList>

#include <memory>
#include <vector>

class QMimeData;
class TDelayEvent;
class THookComponent;
class TMyDropTarget;
class TCOMDropFilesExpandHelper;

enum TMyDragDropOperation { mddoEnter, mddoOver, mddoDrop, mddoLeave };
enum TDragTypes { dtUnknown, dtPlainText, dtFiles, dtLink };

// The result codes of a drag call: taken, or not taken.
constexpr Integer DROP_OK = 0;
constexpr Integer DROP_FALSE = 1;

// Sender, the pointer in screen coordinates, whether the drop may happen (in-out).
using TDropOverEvent = TEvent<TMyDropTarget *, TPoint, bool &>;
// Sender, the pointer in screen coordinates.
using TDropPosEvent = TEvent<TMyDropTarget *, TPoint>;
// Sender, the pointer in screen coordinates, the effect (in-out, DRAG_EFFECT_*), the stage,
// the result code (in-out).
using TDragDropAllEvent = TEvent<TMyDropTarget *, TPoint, unsigned &, TMyDragDropOperation, Integer &>;

// The dragged data as it was read when the drag entered, and the answers to the drag calls.
class TMyDropTarget
{
public:
    explicit TMyDropTarget(TWinControl *aControl) : FControl(aControl) {}
    virtual ~TMyDropTarget() = default;

    // One drag call from the control's window (enter, over, drop or leave).
    void DragCall(TExternalDrag &aDrag);
    void clear();

    bool CanDrop() const { return FCanDrop; }
    const QString &PlainText() const { return FPlainText; }
    const QString &LinkCaption() const { return FLinkCaption; }
    const QStringList &Files() const { return FFiles; }
    QStringList &Files() { return FFiles; }
    bool HasImage() const { return FHasImage; }
    TDragTypes DragType() const { return FDragType; }
    TShiftState shiftState() const { return FShiftState; }

    TDropOverEvent OnDragOverEvent;
    TDropPosEvent OnDroppedEvent;
    TDragDropAllEvent OnDragDropAllEvent;

protected:
    // Reads the data on enter; later stages answer from what was read.
    virtual Integer ProcessDragData(const QMimeData *aData, TPoint aPt, unsigned &aEffect, TMyDragDropOperation aOperation);

private:
    TWinControl *FControl;
    bool FCanDrop = false;
    QString FPlainText;
    QString FLinkCaption;
    bool FHasImage = false;
    TDragTypes FDragType = dtUnknown;
    QStringList FFiles;
    TShiftState FShiftState = 0;
    // The effect chosen while moving, which the drop keeps.
    unsigned FLastEffect = DRAG_EFFECT_NONE;
};

class TIPMBaseCOMDrop : public TComponent
{
public:
    explicit TIPMBaseCOMDrop(TComponent *aOwner = nullptr);
    ~TIPMBaseCOMDrop() override;

    TWinControl *Target() const { return FTarget; }
    void SetTarget(TWinControl *aTarget);
    HWND TargetHandle() const { return FTarget ? FTarget->Handle() : 0; }
    // The control of a window handle becomes the target (none for 0 or an unknown handle).
    void SetTargetHandle(HWND aHandle);
    TDropOverEvent OnDragOverEvent() const { return FOnDragOverEvent; }
    void SetOnDragOverEvent(const TDropOverEvent &aEvent);
    TNotifyEvent OnBeforeDropFilesEvent;
    TMyDropTarget *IMyDropTarget() const { return FMyDropTarget.get(); }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    virtual void DoDragDropAll(TMyDropTarget *aSender, TPoint aPt, unsigned &aEffect, TMyDragDropOperation aOperation, Integer &aResult);
    virtual void DoDropped(TMyDropTarget *aSender, TPoint aPos);

private:
    void Register();
    void Unregister();
    void HookProc(THookComponent *aSender, TComponent *aOwner, Integer aCallID, TMessage &aMessage, const TEvent<Integer, TMessage &> &aNext);

    std::unique_ptr<TMyDropTarget> FMyDropTarget;
    TWinControl *FTarget = nullptr;
    TDropOverEvent FOnDragOverEvent;
};

class TIPMRichEditCOMDrop : public TIPMBaseCOMDrop
{
public:
    using TIPMBaseCOMDrop::TIPMBaseCOMDrop;

    bool ShowWarningDropLocalFiles = true;
    // Cleared at each file drop and not consulted: local files are what others cannot open.
    bool ShowWarningDropNetFiles = false;
    TWinControl *PasteControl() const { return FPasteControl; }
    void SetPasteControl(TWinControl *aControl);
    // The "<...>" ranges of the text read when the drag entered: start and end (just after
    // the ">") of each.
    const std::vector<TPoint> &IgnorePoints() const { return FIgnorePoints; }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    void DoDragDropAll(TMyDropTarget *aSender, TPoint aPt, unsigned &aEffect, TMyDragDropOperation aOperation, Integer &aResult) override;
    void DoDropped(TMyDropTarget *aSender, TPoint aPos) override;
    virtual TWinControl *GetPasteControl() const;
    virtual void InsertText(Integer aPos, const QString &aText);
    // The local-files warning over the edit.
    virtual void ShowLocalFilesWarning(TWinControl *aEdit);

private:
    TWinControl *FPasteControl = nullptr;
    std::vector<TPoint> FIgnorePoints;
};

// Sender, the dropped entries, the point in the target's client coordinates, whether a local
// file is among them, the caption of a dropped link.
using TFilesDropEvent = TEvent<TComponent *, const QStringList &, TPoint, bool, const QString &>;

class TIPMFilesAndUrlsCOMDrop : public TIPMBaseCOMDrop
{
public:
    using TIPMBaseCOMDrop::TIPMBaseCOMDrop;
    TFilesDropEvent OnDrop;

protected:
    void DoDropped(TMyDropTarget *aSender, TPoint aPos) override;
};

// The helper, the drop target, the target control, the pointer in screen coordinates, the
// answer (in-out).
using TMyDragEventRefFunct = TEvent<TCOMDropFilesExpandHelper *, TMyDropTarget *, TWinControl *, TPoint, bool &>;

class TCOMDropFilesExpandHelper : public TIPMRichEditCOMDrop
{
public:
    static constexpr Integer ExpandDelayMs = 700;
    explicit TCOMDropFilesExpandHelper(TComponent *aOwner = nullptr);
    ~TCOMDropFilesExpandHelper() override;

    // Sets OverObject to what is under the pointer and may refuse the drop there.
    TMyDragEventRefFunct refFuncDragOverGetObject;
    // Opens OverObject (a collapsed group, say).
    TMyDragEventRefFunct refFuncDragOverExpandObject;
    void *OverObject() const { return FOverObject; }
    // A new object restarts the wait; none stops it.
    void SetOverObject(void *aObject);

protected:
    void DoDragDropAll(TMyDropTarget *aSender, TPoint aPt, unsigned &aEffect, TMyDragDropOperation aOperation, Integer &aResult) override;
    virtual void DoGetObject(TPoint aPt, bool &aResult);
    virtual void DoExpandObject(TPoint aPt, bool &aResult);

private:
    void TimerFired(TComponent *aSender);
    void StopTimer();
    void *FOverObject = nullptr;
    TPoint FLastPoint;
    TDelayEvent *FTimer = nullptr; // owned by this component
};

// Whether a file name is an image by its extension (".jpg", ".jpeg", ".png", ".bmp", ".tiff").
bool IsImageFileName(const QString &aFileName);
// Whether a file lives on this computer (not on a network share), so others cannot open it.
bool IsLocalFile(const QString &aFileName);

// The shared folders' routes: a path turned into the form that reaches it from this machine
// (vpnCorrectURL), and a pasted or dropped path turned into the organisation-wide form
// (vpnCorrectPasteText). The rewrites are the controls set's hooks, filled by the program;
// without them, or when no shared-folder root applies, the text stays as it is. Any thread.
void vpnCorrectURL(QString &aText, bool aFlag = false);
void vpnCorrectPasteText(QString &aText, bool aFlag = false);
