#pragma once
// The composer a content view shows under itself, as the views see it: bound to an editor
// type and an element, its text to send, emptied after a send, and the user's wish to send.
// The messages feature makes the real one; a view asks the window services' maker
// (TUIServicesSet::MakeInlineComposer, filled by the program) and keeps a stand-in of its
// own while none is installed.
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>

class TBaseElement;
class TPopupMenu;
class TWinControl;

class TInlineComposer
{
public:
    virtual ~TInlineComposer() = default;
    // The control, aligned to the bottom of the parent it was made on.
    virtual TWinControl *Control() = 0;
    virtual Integer EditorType() const = 0;
    virtual TBaseElement *Element() const = 0;
    // Shows the pair's draft (or nothing) and makes it the target.
    virtual void Bind(Integer aEditorType, TBaseElement *aElement) = 0;
    virtual QString Text() const = 0;
    // After a successful send: the text, the pictures and the pair's draft go.
    virtual void ClearText() = 0;
    virtual bool HasDraft(Integer aEditorType, TBaseElement *aElement) const = 0;
    virtual bool IsEmpty() const = 0;
    // Where text and files dropped on the view go: the composer's edit (the control itself
    // when it has none of its own).
    virtual TWinControl *PasteControl() { return Control(); }
    // Attaches a picture file to what is written (a drop with Shift); false when not taken.
    virtual bool AttachImageFile(const QString &) { return false; }
    // The menu the send button offers besides sending (its right click); not owned.
    virtual void SetSendMenu(TPopupMenu *) {}
    // The user sends (the send button, Ctrl+Enter).
    TNotifyEvent OnSend;
};

// Makes a composer on aParent; the parent frees its control, the caller the object.
using TInlineComposerMaker = TInlineComposer *(*)(TWinControl *aParent);
