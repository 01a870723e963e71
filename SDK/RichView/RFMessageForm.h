#pragma once
// A message box whose text is BBCode laid out by a rich-item view (bold runs, colours,
// links) with its buttons in a second view below. It sizes itself to its content, centres
// on the form that owns it, stays inside the monitor's work area, comes to the front when
// its owner is activated, frees itself when closed and tells the pressed button by its
// modal result and an optional callback. The module's routines that centre forms on a
// point or a control serve other windows too.
#include "SDK/Controls/MessageDialogs.h"
#include "platform/Events.h"
#include "platform/HookRegistration.h"
#include "platform/ui/Forms.h"

class TRFControl;
class TRFIDiv;
class TRFIDialogButtons;
class TRFMessageForm;

// Run with the form when a button was pressed (after its modal result is set).
using TRFRunnableRefFunct = TEvent<TRFMessageForm *>;

class TRFMessageForm : public TForm
{
public:
    // A form without a form resource; takes a reference on the shared services of the
    // rich views while it lives.
    explicit TRFMessageForm(TComponent *aOwner);
    ~TRFMessageForm() override;

    void SetupDialog(const QString &aMsg, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, TMsgDlgBtn aDefaultButton,
                     TRFRunnableRefFunct aCallback);
    // Builds the message and the button row; the dialog type shows no icon.
    void initDlg(const QString &aMsg, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, TMsgDlgBtn aDefaultButton);
    // Measures both views within aDef96Width (96-dpi pixels) and places the form.
    void AdjustBounds(Integer aDef96Width);
    virtual void UpdateDPI();

    TRFControl *RFControl() const { return FRFControl; }
    TRFControl *RFFooter() const { return FRFFooter; }
    TRFIDialogButtons *RFIDlgButtons() const { return FRFIDlgButtons; }
    Integer ShowCount() const { return FShowCount; }
    TRFRunnableRefFunct runBntClick;
    bool autoCloseByLinkClick = true;
    TNotifyEvent OnBeforeClose;

protected:
    void DoShow() override;
    void DoClose(TCloseAction &aAction) override;

private:
    void FormKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift);
    void ButtonClick(TComponent *aSender);
    void LinkClick(TComponent *aSender, class TRFItem *aItem);
    void UnhookOwner();

    Integer FShowCount = 0;
    bool FDlgInited = false;
    TRFControl *FRFControl = nullptr;
    TRFControl *FRFFooter = nullptr;
    // The owning window's OnActivate, wrapped while the dialog lives.
    THookRegistration FOwnerActivateHook;
    TRFIDiv *FRFIMsgDiv = nullptr;
    TRFIDialogButtons *FRFIDlgButtons = nullptr;
    bool FClosing = false;
};

// Made with the owner and set up, not shown: the caller may rename buttons and shows it.
TRFMessageForm *ShowRFMessageDlg(TComponent *aOwner, const QString &aMsg, TMsgDlgType aDlgType,
                                 TMsgDlgButtons aButtons, TMsgDlgBtn aDefaultButton, TRFRunnableRefFunct aCallback);
// The form's modal result; 0 for anything that is not a form.
TModalResult GetFormModalResult(TComponent *aForm);
bool IsFormModalResult(TModalResult aValue, TComponent *aForm);
// Literal "\n" and "[br]" (any case) become CR LF, literal "\t" a tab.
QString PrepareDlgText(const QString &aText);
// Centres a rectangle of the given size on the point, cut to and kept inside the work area
// of the monitor nearest to the point.
void FitRectInWorkArea(const TPoint &aCenter, Integer &aLeft, Integer &aTop, Integer &aWidth, Integer &aHeight);
void CenterFormAtPoint(const TPoint &aPoint, TCustomForm *aForm);
// Over the centre of a control, else of the work area of the form's monitor.
void CenterFormOver(TComponent *aComponent, TCustomForm *aForm);
